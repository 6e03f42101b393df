/*
 * Checks sampling, list order and unlinking through the public calls of groups and manager. The
 * manager is shared by the whole process, so the fixture turns sorting off and empties the list
 * before and after each test. Groups are locals, and their entries leave the list with them. Order
 * reads the current list from front to back as keys.
 */
#include "net_stat.h"

#include "qv_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> Order() {
    std::vector<int32_t> keys;
    CNetStatManager& manager = GetNetStatManager();
    for (SNetStatItem* item = manager.First(); item && item != manager.GetHead(); item = item->m_pNext)
        keys.push_back(item->m_nKey);
    return keys;
}

struct NetStatTest : ::testing::Test {
    void SetUp() override {
        GetNetStatManager().SetSortMode(CNetStatManager::SORT_NONE);
        ClearNetStat();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(NetStatTest, SamplesAreCountedAndOnlyTheFirstAsksForAName) {
    CNetStatGroup group(true);
    qv_base::qvNowTick = 500;
    SNetStatItem* item = group.Record(3, 10);
    ASSERT_NE(item, nullptr);
    item->SetName("s2c_a_rather_long_event_name_that_is_cut_at_forty_bytes");
    // The 40 bytes hold 39 characters and the terminator.
    EXPECT_EQ(std::string(item->m_szName).size(), 39u);
    EXPECT_EQ(item->m_nCount, 1);
    EXPECT_EQ(item->m_nTotal, 10);
    EXPECT_EQ(item->m_nMin, 10);
    EXPECT_EQ(item->m_nMax, 10);
    qv_base::qvNowTick = 600;
    EXPECT_EQ(group.Record(3, 4), nullptr);
    group.Record(4, 30);
    EXPECT_EQ(item->m_nMin, 4);
    EXPECT_EQ(item->m_dwLastTime, 600u);
    EXPECT_EQ(group.GetTotal()->m_nCount, 3);
    // 10 + 4 + 30, summed over keys 3 and 4.
    EXPECT_EQ(group.GetTotal()->m_nTotal, 44);
    EXPECT_EQ(group.GetTotal()->m_nMax, 30);
}

TEST_F(NetStatTest, CountOrderMovesAnEntryOnlyPastSmallerCounts) {
    CNetStatManager& manager = GetNetStatManager();
    manager.SetSortMode(CNetStatManager::SORT_COUNT);
    CNetStatGroup group;
    for (int i = 0; i < 3; ++i) group.Record(1, 1);   // three samples
    for (int i = 0; i < 2; ++i) group.Record(2, 1);   // two
    for (int i = 0; i < 2; ++i) group.Record(3, 1);   // two
    group.Record(4, 1);
    // Keys 2 and 3 tie at two samples, and key 3, placed later, stays behind.
    EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2, 3, 4}));
    group.Record(3, 1);   // third sample: before the twos, behind the three
    EXPECT_EQ(Order(), (std::vector<int32_t>{1, 3, 2, 4}));
    manager.SetSortMode(CNetStatManager::SORT_COUNT);   // unchanged: nothing moves
    EXPECT_EQ(Order(), (std::vector<int32_t>{1, 3, 2, 4}));

    manager.SetSortMode(CNetStatManager::SORT_TIME);
    EXPECT_TRUE(Order().empty());   // entries join again at their next sample
    group.Record(2, 1);
    group.Record(4, 1);
    // The newest sample comes first. Keys 1 and 3 were not sampled since the mode changed, so they
    // are absent.
    EXPECT_EQ(Order(), (std::vector<int32_t>{4, 2}));
    manager.Command(CNetStatManager::SORT_TOTAL);
    // The display starts switched off, so one Command turns it on.
    EXPECT_TRUE(manager.IsDisplayed());
}

TEST_F(NetStatTest, ADestroyedGroupLeavesTheOrder) {
    GetNetStatManager().SetSortMode(CNetStatManager::SORT_TOTAL);
    {
        // The inner scope ends the group while the manager lives on.
        CNetStatGroup group;
        group.Record(1, 5);
        EXPECT_EQ(Order().size(), 1u);
    }
    EXPECT_TRUE(Order().empty());
}

}  // namespace
