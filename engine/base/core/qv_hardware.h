#pragma once
// The high-resolution counter used for frame, engine and profiler timing, the
// processor description detected once at start-up, and a collector of machine
// facts for reports (QvSystemInfo). Counters may be read from any thread; a
// QvSystemInfo is used on one thread at a time.
#include <cstdint>
#include <memory>

namespace qv_base {

// The platform's counter ticks (monotonic, nanosecond resolution) and ticks
// per second. Code that must run on a given clock reads its QvClock instead.
uint64_t qvGetPerfCounter();
double qvGetPerfCounterF();
double qvGetPerfFrequency();

struct QvCpuInfo {
    int32_t m_iMMX = 0;
    int32_t m_iReserved[3] = {};
    int32_t m_i3DNow = 0;
    int32_t m_iSSE = 0;
    int32_t m_iSSE2 = 0;
    int32_t m_iMHz = 0;   // 0 when unknown

    void Detect();
};
static_assert(sizeof(QvCpuInfo) == 32);

constexpr int32_t MAX_DRIVE_COUNT = 26;
constexpr int32_t QV_MAX_DRIVES_LISTED = 20;

struct QvHardwareInfo {
    char szOS[64];
    char szCpuName[64];
    int32_t nCpuMHz;
    int32_t nTotalPhysMB;
    int32_t nAvailPhysMB;
    char szLocale[32];
    char szComputerName[64];
    char szUserName[64];
    char szDisplayDesc[64];
    char szDisplayDriver[32];
    int32_t nTotalVideoMB;
    int32_t nFreeVideoMB;
    char szDisplayMode[32];
    uint8_t macAddress[8];
    char szIP[16];
    char szIPMask[16];
    int32_t nDriveCount;
    char szDriveName[MAX_DRIVE_COUNT][4];
    int32_t nDriveType[MAX_DRIVE_COUNT];
    int32_t nDriveTotalMB[MAX_DRIVE_COUNT];
    int32_t nDriveFreeMB[MAX_DRIVE_COUNT];
};
static_assert(sizeof(QvHardwareInfo) == 896);

// The sixteen summary entries, in order; texts point into the collector.
struct QvSystemSummary {
    const char* szOS = nullptr;
    const char* szCpuName = nullptr;
    int32_t nCpuMHz = 0;
    int32_t nTotalPhysMB = 0;
    int32_t nAvailPhysMB = 0;
    const char* szLocale = nullptr;
    const char* szComputerName = nullptr;
    const char* szUserName = nullptr;
    const char* szDisplayDesc = nullptr;
    const char* szDisplayDriver = nullptr;
    int32_t nTotalVideoMB = 0;
    int32_t nFreeVideoMB = 0;
    const char* szDisplayMode = nullptr;
    const uint8_t* pMacAddress = nullptr;   // null without an adapter
    const char* szIP = nullptr;
    const char* szIPMask = nullptr;
};

class IQvSystemInfoImpl {
public:
    virtual ~IQvSystemInfoImpl() = default;
    virtual bool Collect() = 0;
    virtual void GetSummary(QvSystemSummary& out) = 0;
    virtual int32_t GetDriveCount() = 0;
    // Index outside the list: engine assertion.
    virtual const char* GetDriveName(int32_t index) = 0;
    virtual int32_t GetDriveType(int32_t index) = 0;
    virtual int32_t GetDriveTotalMB(int32_t index) = 0;
    virtual int32_t GetDriveFreeMB(int32_t index) = 0;
};

// The collector of this system (Linux sources).
std::unique_ptr<IQvSystemInfoImpl> qvCreateSystemInfoImpl();

class QvSystemInfo {
public:
    QvSystemInfo();
    // For tests and other hosts: a given collector (may be null).
    explicit QvSystemInfo(std::unique_ptr<IQvSystemInfoImpl> impl);
    ~QvSystemInfo();
    QvSystemInfo(const QvSystemInfo&) = delete;
    QvSystemInfo& operator=(const QvSystemInfo&) = delete;

    // Collects afresh and copies the facts into the record; false without a
    // collector or when it fails.
    [[nodiscard]] bool Refresh();
    const QvHardwareInfo& GetInfo() const { return m_info; }

private:
    QvHardwareInfo m_info{};
    std::unique_ptr<IQvSystemInfoImpl> m_pImpl;
};

}  // namespace qv_base
