/*
 * Reads the platform clock and gathers processor, memory, user, network and drive facts into one
 * fixed-size record. Refresh drives the work: Collect fills the collector's own strings and
 * vectors, GetSummary hands out pointers into them, and the texts are then copied into m_info. The
 * record therefore stays valid whatever the collector does later. Drives come last, asked for one
 * index at a time, and their count is limited before any index is used.
 */
#include "qv_hardware.h"

#include "qv_clock.h"
#include "qv_log.h"
#include "qv_sys.h"
#include "qv_sys_info.h"

#include <cstring>
#include <string>
#include <vector>

namespace qv_base {

// The monotonic counter serves every host alike; the processor's cycle
// counter is not used, since its rate is not stable on current machines.
uint64_t qvGetPerfCounter() { return qvPlatformClock().PerfCounter(); }
double qvGetPerfCounterF() { return double(qvGetPerfCounter()); }
double qvGetPerfFrequency() { return qvPlatformClock().PerfFrequency(); }

// Takes one snapshot of the processor facts and overwrites the fields from it; m_iReserved is left
// alone.
void QvCpuInfo::Detect() {
    const QvSysCpuFacts facts = qvSysCpuFacts();
    m_iMMX = facts.mmx;
    m_i3DNow = facts.amd3dnow;
    m_iSSE = facts.sse;
    m_iSSE2 = facts.sse2;
    m_iMHz = facts.mhz;
}

namespace {

constexpr uint64_t MB = 1048576;

// Copies at most size - 1 bytes and always terminates, so "/home" in a 4-byte field becomes "/ho".
// A null src leaves dst as it was, which reads as empty because Refresh zeroes the record first.
// size must be at least 1, or size - 1 would wrap round.
void CopyText(char* dst, size_t size, const char* src) {
    if (!src) return;
    const size_t n = std::min(strlen(src), size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

class QvSystemInfoImplLinux final : public IQvSystemInfoImpl {
public:
    bool Collect() override {
        m_strOS = qvSysOsText();
        const QvSysCpuFacts cpu = qvSysCpuFacts();
        m_strCpuName = cpu.name.empty() ? "Unknown" : cpu.name;
        m_iCpuMHz = cpu.mhz;
        QvSysMemoryFacts mem;
        // When the memory query fails, both figures keep their earlier values, which are 0 on a
        // first collection.
        if (qvSysMemoryFacts(mem)) {
            // The division is done in 64 bits before narrowing: 8589934592 bytes become 8192,
            // whereas the byte count itself would not fit an int32_t.
            m_iTotalPhysMB = int32_t(mem.totalPhys / MB);
            m_iAvailPhysMB = int32_t(mem.availPhys / MB);
        }
        m_strUser = qvSysUserName();
        if (m_strUser.empty()) m_strUser = "Unknown";
        const std::string host = qvSysHostName();
        // A name of 128 characters or more is replaced, not cut. One of 64 to 127 passes here and
        // is cut to 63 by Refresh.
        m_strComputer = host.empty() || host.size() >= 128 ? "Unknown" : host;
        m_adapters = qvSysAdapters();
        m_drives = qvSysDrives(QV_MAX_DRIVES_LISTED);
        return true;
    }

    // The texts and the MAC pointer refer to this object's members, so they hold until the next
    // Collect replaces those. The two video memory entries are not set and stay 0.
    void GetSummary(QvSystemSummary& out) override {
        out = {};
        out.szOS = m_strOS.c_str();
        out.szCpuName = m_strCpuName.c_str();
        out.nCpuMHz = m_iCpuMHz;
        out.nTotalPhysMB = m_iTotalPhysMB;
        out.nAvailPhysMB = m_iAvailPhysMB;
        out.szLocale = "Chinese (PRC)";
        out.szComputerName = m_strComputer.c_str();
        out.szUserName = m_strUser.c_str();
        out.szDisplayDesc = "Unknown";
        out.szDisplayDriver = "Unknown";
        out.szDisplayMode = "Unknown";
        // The first adapter and its first address stand for the machine. Without them the pointers
        // stay null and Refresh leaves the matching fields zeroed.
        if (!m_adapters.empty()) {
            const QvSysAdapter& a = m_adapters.front();
            out.pMacAddress = a.mac;
            if (!a.addresses.empty()) {
                out.szIP = a.addresses.front().address.c_str();
                out.szIPMask = a.addresses.front().mask.c_str();
            }
        }
    }

    int32_t GetDriveCount() override { return int32_t(m_drives.size()); }
    const char* GetDriveName(int32_t index) override { return Drive(index).root.c_str(); }
    int32_t GetDriveType(int32_t index) override { return Drive(index).type; }
    int32_t GetDriveTotalMB(int32_t index) override {
        const QvSysDrive& d = Drive(index);
        // Sizes are given for type 3 drives; the other types report 0.
        return d.type == 3 ? int32_t(d.totalBytes / MB) : 0;
    }
    int32_t GetDriveFreeMB(int32_t index) override {
        const QvSysDrive& d = Drive(index);
        return d.type == 3 ? int32_t(d.freeBytes / MB) : 0;
    }

private:
    const QvSysDrive& Drive(int32_t index) const {
        if (index < 0 || index >= int32_t(m_drives.size())) qvAssertFailed("index<m_iDrivesCount", __FILE__, __LINE__);
        return m_drives[size_t(index)];
    }

    std::string m_strOS = "Unknown", m_strCpuName = "Unknown", m_strUser = "Unknown", m_strComputer = "Unknown";
    int32_t m_iCpuMHz = 0, m_iTotalPhysMB = 0, m_iAvailPhysMB = 0;
    std::vector<QvSysAdapter> m_adapters;
    std::vector<QvSysDrive> m_drives;
};

}  // namespace

std::unique_ptr<IQvSystemInfoImpl> qvCreateSystemInfoImpl() { return std::make_unique<QvSystemInfoImplLinux>(); }

QvSystemInfo::QvSystemInfo() : m_pImpl(qvCreateSystemInfoImpl()) {}
QvSystemInfo::QvSystemInfo(std::unique_ptr<IQvSystemInfoImpl> impl) : m_pImpl(std::move(impl)) {}
QvSystemInfo::~QvSystemInfo() = default;

bool QvSystemInfo::Refresh() {
    // Collect comes before the record is cleared, so a failed refresh leaves the previous facts
    // readable through GetInfo.
    if (!m_pImpl || !m_pImpl->Collect()) return false;
    m_info = {};
    QvSystemSummary s;
    m_pImpl->GetSummary(s);
    CopyText(m_info.szOS, sizeof m_info.szOS, s.szOS);
    CopyText(m_info.szCpuName, sizeof m_info.szCpuName, s.szCpuName);
    m_info.nCpuMHz = s.nCpuMHz;
    m_info.nTotalPhysMB = s.nTotalPhysMB;
    m_info.nAvailPhysMB = s.nAvailPhysMB;
    CopyText(m_info.szLocale, sizeof m_info.szLocale, s.szLocale);
    CopyText(m_info.szComputerName, sizeof m_info.szComputerName, s.szComputerName);
    CopyText(m_info.szUserName, sizeof m_info.szUserName, s.szUserName);
    CopyText(m_info.szDisplayDesc, sizeof m_info.szDisplayDesc, s.szDisplayDesc);
    CopyText(m_info.szDisplayDriver, sizeof m_info.szDisplayDriver, s.szDisplayDriver);
    m_info.nTotalVideoMB = s.nTotalVideoMB;
    m_info.nFreeVideoMB = s.nFreeVideoMB;
    CopyText(m_info.szDisplayMode, sizeof m_info.szDisplayMode, s.szDisplayMode);
    // Copies all 8 bytes of the field, so a collector must point at no fewer than that.
    if (s.pMacAddress) memcpy(m_info.macAddress, s.pMacAddress, sizeof m_info.macAddress);
    CopyText(m_info.szIP, sizeof m_info.szIP, s.szIP);
    CopyText(m_info.szIPMask, sizeof m_info.szIPMask, s.szIPMask);
    // A collector reporting more drives than the record holds is cut, not trusted.
    int32_t count = m_pImpl->GetDriveCount();
    if (count < 0) count = 0;
    // The cap is one below the array size: a report of 40 drives is stored as 25, and the last
    // slot stays zeroed.
    if (count >= MAX_DRIVE_COUNT) count = MAX_DRIVE_COUNT - 1;
    m_info.nDriveCount = count;
    for (int32_t i = 0; i < count; ++i) {
        CopyText(m_info.szDriveName[i], sizeof m_info.szDriveName[i], m_pImpl->GetDriveName(i));
        m_info.nDriveType[i] = m_pImpl->GetDriveType(i);
        m_info.nDriveTotalMB[i] = m_pImpl->GetDriveTotalMB(i);
        m_info.nDriveFreeMB[i] = m_pImpl->GetDriveFreeMB(i);
    }
    return true;
}

}  // namespace qv_base
