/*
 * Runs the parsers on small fixture texts and compares exact values, then calls the live readers
 * on the host. The live checks stay loose, because adapters, drives and sizes differ between
 * machines.
 */
#include "qv_sys_info.h"

#include <gtest/gtest.h>

TEST(QvSysInfo, ParsesTheFirstProcessorOfCpuInfo) {
    // The second processor has a lower rate and fewer flags, so reading past the first would
    // change the results checked below.
    const char* text =
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
        "model name\t: Intel(R) Core(TM) CPU @ 3.00GHz\nstepping\t: 10\ncpu MHz\t\t: 2999.998\n"
        "flags\t\t: fpu mmx sse sse2 ssse3\n\nprocessor\t: 1\ncpu MHz\t\t: 800.000\nflags\t\t: fpu\n";
    const QvSysCpuFacts f = qvSysParseCpuInfo(text);
    EXPECT_EQ(f.vendor, "GenuineIntel");
    EXPECT_EQ(f.name, "Intel(R) Core(TM) CPU @ 3.00GHz");
    EXPECT_EQ(f.identifier, "family 6 model 158 stepping 10");
    EXPECT_EQ(f.mhz, 2999);
    EXPECT_TRUE(f.mmx && f.sse && f.sse2);
    EXPECT_FALSE(f.amd3dnow);
    // Without a rate the rate is 0; garbage yields nothing.
    EXPECT_EQ(qvSysParseCpuInfo("processor: 0\nflags: sse\n").mhz, 0);
    // One long line of colons splits into an empty key and a long value, which match no field.
    EXPECT_EQ(qvSysParseCpuInfo(std::string(5000, ':')).name, "");
}

TEST(QvSysInfo, ParsesMemInfo) {
    QvSysMemoryFacts m;
    ASSERT_TRUE(qvSysParseMemInfo("MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 250 kB\nSwapTotal: 8 kB\n", m));
    EXPECT_EQ(m.totalPhys, 1024000u);
    EXPECT_EQ(m.availPhys, 256000u);
    EXPECT_EQ(m.totalSwap, 8192u);
    // (1000 - 250) * 100 / 1000 = 75.
    EXPECT_EQ(m.load, 75);
    // Older kernels without MemAvailable: free + buffers + cached.
    ASSERT_TRUE(qvSysParseMemInfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 50 kB\n", m));
    EXPECT_EQ(m.availPhys, 204800u);
    EXPECT_FALSE(qvSysParseMemInfo("nonsense", m));
    // m still held figures from the call before, so this shows that a failed parse clears them.
    EXPECT_EQ(m.totalPhys, 0u);
}

TEST(QvSysInfo, ListsDeviceMountsOnceUpToTheLimit) {
    const char* text =
        "proc /proc proc rw 0 0\n/dev/sda1 / ext4 rw 0 0\n/dev/sda2 /my\\040data ext4 rw 0 0\n"
        "/dev/sda1 / ext4 rw 0 0\ntmpfs /tmp tmpfs rw 0 0\n/dev/sdb1 /b ext4 rw 0 0\n";
    // proc and tmpfs are not backed by a device, and the second "/" is a duplicate.
    EXPECT_EQ(qvSysParseMounts(text, 10), (std::vector<std::string>{"/", "/my data", "/b"}));
    EXPECT_EQ(qvSysParseMounts(text, 2).size(), 2u);
    // A device with no mount point after it is skipped.
    EXPECT_TRUE(qvSysParseMounts("/dev/x", 10).empty());
}

TEST(QvSysInfo, ReadsThisMachine) {
    EXPECT_NE(qvSysOsText(), "");
    QvSysMemoryFacts m;
    EXPECT_TRUE(qvSysMemoryFacts(m));
    for (const QvSysDrive& d : qvSysDrives(20)) EXPECT_FALSE(d.root.empty());
    for (const QvSysAdapter& a : qvSysAdapters()) EXPECT_FALSE(a.name.empty());
}
