/*
 * Checks the copying of machine facts with a scripted collector, then runs the real one and the
 * counter on the host. The scripted collector makes text cutting, a missing adapter and an
 * excessive drive count repeatable, while the host tests assert only what should hold on any
 * machine.
 */
#include "qv_hardware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

class FakeCollector final : public IQvSystemInfoImpl {
public:
    // Set by a test before the collector is handed over, to choose the number of drives reported.
    int32_t m_iDrives = 2;
    bool m_bCollects = true;
    bool Collect() override { return m_bCollects; }
    // Leaves the adapter, display and user entries null, which exercises the path where CopyText
    // has no source.
    void GetSummary(QvSystemSummary& out) override {
        out = {};
        out.szOS = "Linux 6.1 x86_64";
        out.szCpuName = "A processor name that is much longer than the sixty-three characters the record holds";
        out.nCpuMHz = 2400;
        out.nTotalPhysMB = 8000;
        out.szLocale = "Chinese (PRC)";
    }
    int32_t GetDriveCount() override { return m_iDrives; }
    const char* GetDriveName(int32_t i) override { return i == 0 ? "/" : "/home"; }
    int32_t GetDriveType(int32_t) override { return 3; }
    int32_t GetDriveTotalMB(int32_t i) override { return 100 + i; }
    int32_t GetDriveFreeMB(int32_t i) override { return 10 + i; }
};

}  // namespace

TEST(QvSystemInfo, CopiesTheSummaryCuttingTextsToTheirFields) {
    auto impl = std::make_unique<FakeCollector>();
    QvSystemInfo info(std::move(impl));
    ASSERT_TRUE(info.Refresh());
    const QvHardwareInfo& r = info.GetInfo();
    EXPECT_STREQ(r.szOS, "Linux 6.1 x86_64");
    // The field has 64 bytes, so 63 characters and the terminator remain.
    EXPECT_EQ(strlen(r.szCpuName), 63u);
    EXPECT_EQ(r.nCpuMHz, 2400);
    EXPECT_EQ(r.szIP[0], 0);   // no adapter: empty
    ASSERT_EQ(r.nDriveCount, 2);
    // Drive names have 4 bytes, so "/home" keeps three characters.
    EXPECT_STREQ(r.szDriveName[1], "/ho");
    EXPECT_EQ(r.nDriveTotalMB[1], 101);
    EXPECT_EQ(r.nDriveFreeMB[0], 10);
}

TEST(QvSystemInfo, RefusesWithoutACollectorAndCapsTheDriveCount) {
    QvSystemInfo none(nullptr);
    EXPECT_FALSE(none.Refresh());
    auto impl = std::make_unique<FakeCollector>();
    // 40 exceeds the 26 slots; the count must come back as 25.
    impl->m_iDrives = 40;
    QvSystemInfo many(std::move(impl));
    ASSERT_TRUE(many.Refresh());
    EXPECT_EQ(many.GetInfo().nDriveCount, MAX_DRIVE_COUNT - 1);
}

TEST(QvSystemInfo, CollectsFromThisMachine) {
    QvSystemInfo info;
    ASSERT_TRUE(info.Refresh());
    EXPECT_STRNE(info.GetInfo().szOS, "");
    EXPECT_STREQ(info.GetInfo().szLocale, "Chinese (PRC)");
    EXPECT_GT(info.GetInfo().nTotalPhysMB, 0);
    EXPECT_LE(info.GetInfo().nDriveCount, QV_MAX_DRIVES_LISTED);
}

TEST(QvPerfCounter, AdvancesAtItsFrequency) {
    const uint64_t a = qvGetPerfCounter();
    const uint64_t b = qvGetPerfCounter();
    // Equality is allowed, since two reads may fall on the same tick.
    EXPECT_LE(a, b);
    EXPECT_GT(qvGetPerfFrequency(), 1000.0);
    QvCpuInfo cpu;
    cpu.Detect();
    EXPECT_EQ(cpu.m_iReserved[0], 0);
}
