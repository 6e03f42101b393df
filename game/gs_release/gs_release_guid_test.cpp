/*
 * Checks the bit layout of a guid and the generator's serials and waits. The clock and the wait
 * are fakes sharing two globals, which the generator tests set before use: time stands still until
 * a test or the fake wait moves it, so the number of waits is exact and no real time passes.
 */
#include "gs_release_guid.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

uint32_t g_dwFakeSeconds = 0;
int32_t g_nFakeWaits = 0;
uint32_t FakeSeconds() { return g_dwFakeSeconds; }
// Moves the clock itself, since Make asks it again after each wait and would loop for ever on a
// still one.
void FakeWait() {
    ++g_nFakeWaits;
    ++g_dwFakeSeconds;
}

}  // namespace

TEST(SGuid, FieldsKeepTheirWidthsAndPlaces) {
    SGuid guid;
    guid.SetKind(9);   // three bits: 1
    EXPECT_EQ(guid.GetKind(), 1u);
    EXPECT_EQ(guid.Get64(), 1ull << 61);
    // This value and the next two are one bit too wide, so the top bit must be dropped and not
    // reach the next field.
    guid.SetGroup(0x1F);
    guid.SetOrigin(0x7FF);
    guid.SetSerial(0x3FFFF);
    guid.SetFlag(true);
    EXPECT_EQ(guid.GetGroup(), 0xFu);
    EXPECT_EQ(guid.GetOrigin(), 0x3FFu);
    EXPECT_EQ(guid.GetSerial(), 0x1FFFFu);
    EXPECT_TRUE(guid.GetFlag());
    EXPECT_EQ(guid.GetTime(), 0u) << "no field spills into the time";

    // Stored as the low word, then the high word.
    SGuid all;
    all.SetAll(2, 3, 4, SGuid::TIME_BASE + 5, 6);
    EXPECT_EQ(all.Get64(), (2ull << 61) | (3ull << 57) | (4ull << 47) | (5ull << 18) | 6u);
    EXPECT_EQ(all.m_dwLow, uint32_t(all.Get64()));
    EXPECT_EQ(all.m_dwHigh, uint32_t(all.Get64() >> 32));

    struct Case {
        uint32_t seconds, field;
    };
    // TIME_BASE - TIME_OFFSET is 2^30, which is 0 modulo 2^29, so the base gives field 0. A time
    // before it is taken as 0, and 0 - 125374976 modulo 2^29 is 411495936.
    const Case times[] = {
        {SGuid::TIME_BASE, 0},
        {SGuid::TIME_BASE + 5, 5},
        {1199116800u - 86400u * 365u, SGuid::TIME_BEFORE_BASE},   // 2007
        {0, SGuid::TIME_BEFORE_BASE},
        {SGuid::TIME_BASE + (1u << 29) + 7, 7},   // wraps after 2^29 seconds
    };
    for (const Case& c : times) {
        SCOPED_TRACE(c.seconds);
        SGuid t = all;
        t.SetTime(c.seconds);
        EXPECT_EQ(t.GetTime(), c.field);
        EXPECT_EQ(t.GetKind(), 2u);
        EXPECT_EQ(t.GetSerial(), 6u);
    }
    all.SetFlag(true);
    all.ClearTime();
    EXPECT_EQ(all.GetTime(), SGuid::TIME_BEFORE_BASE);
    EXPECT_EQ(all.GetSerial(), 0u);
    EXPECT_TRUE(all.GetFlag());
    EXPECT_EQ(all.GetOrigin(), 4u);
}

TEST(CGuidGenerator, CountsSerialsAndTakesThePrefix) {
    g_dwFakeSeconds = SGuid::TIME_BASE + 5;
    g_nFakeWaits = 0;
    CGuidGenerator generator(&FakeSeconds, &FakeWait);
    SGuid first, second;
    generator.Make(first);
    // Time field 5 shifted left by 18 is 1310720.
    EXPECT_EQ(first.Get64(), 1310720u) << "time 5, serial 0, no prefix";
    generator.Make(second);
    EXPECT_EQ(second.Get64(), first.Get64() + 1);

    SGuid prefix;
    prefix.SetAll(5, 6, 7, SGuid::TIME_BASE + 99, 1234);
    prefix.SetFlag(true);
    generator.SetPrefix(prefix);
    SGuid third;
    generator.Make(third);
    EXPECT_EQ(third.GetKind(), 5u);
    EXPECT_EQ(third.GetGroup(), 6u);
    EXPECT_EQ(third.GetOrigin(), 7u);
    EXPECT_TRUE(third.GetFlag());
    EXPECT_EQ(third.GetTime(), 5u) << "the template's time is not used";
    EXPECT_EQ(third.GetSerial(), 2u);

    // Past the top the counter restarts at 0.
    generator.SetSerialCounter(CGuidGenerator::SERIAL_COUNTER_MAX + 1);
    // A new second, as serial 0 was already used in the old one and would cost a wait.
    ++g_dwFakeSeconds;
    generator.Make(third);
    EXPECT_EQ(third.GetSerial(), 0u);
    EXPECT_EQ(g_nFakeWaits, 0);
}

TEST(CGuidGenerator, NoSerialRepeatsWithinOneSecondAcrossTheWrap) {
    g_dwFakeSeconds = SGuid::TIME_BASE + 100;
    g_nFakeWaits = 0;
    CGuidGenerator generator(&FakeSeconds, &FakeWait);
    generator.SetSerialCounter(261990);
    std::unordered_set<uint64_t> seen;   // (time, serial) pairs
    uint32_t lastTime = 0;
    // The first 11 guids carry serials 130918 to 130928, the low 17 bits of 261990 to 262000.
    // After the wrap 0 to 130917 follow, so the guid with i = 130929 meets 130918 again and forces
    // the wait; the 9071 guids from there on fit into the new second.
    for (int32_t i = 0; i < 140000; ++i) {
        SGuid guid;
        generator.Make(guid);
        const uint64_t key = (uint64_t(guid.GetTime()) << 32) | guid.GetSerial();
        ASSERT_TRUE(seen.insert(key).second) << "guid " << i << " repeats serial " << guid.GetSerial();
        ASSERT_GE(guid.GetTime(), lastTime);
        lastTime = guid.GetTime();
    }
    // 11 serials before the wrap, then 0..261989's low bits up to the first repeat.
    EXPECT_EQ(g_nFakeWaits, 1);
}
