/*
 * Steps Tick by hand and reads the queue through GetQueue, so no real time passes. The tests cover
 * the limits on plays, the time and speed of one pass, and the handover from one bulletin to the
 * next.
 */
#include "ui_bulletin.h"

#include "ui_test_util.h"

namespace {

using CBulletinManagerTest = ClientUiTest;

// The passes a bulletin runs before it leaves, counted on the stepped ticks.
int PassesOf(CBulletinManager& bulletins, const char* text, int plays) {
    bulletins.AddBulletin(text, plays, 0);
    int passes = 0;
    int32_t last = -1;
    // The frame limit turns a bulletin that never leaves into a result of -1 instead of an endless
    // loop.
    for (int frame = 0; frame < 100000 && !bulletins.GetQueue().empty(); ++frame) {
        const SBulletin& head = bulletins.GetQueue().front();
        // Within a pass the remaining time only falls, so a new pass shows as a value that rose or
        // as the first one after a negative. The initial -1 in last makes the first pass count
        // too.
        if (head.nRemaining >= 0 && (last < 0 || head.nRemaining > last)) ++passes;
        last = head.nRemaining;
        bulletins.Tick(250);
    }
    return bulletins.GetQueue().empty() ? passes : -1;
}

TEST_F(CBulletinManagerTest, PlaysAreKeptFromOneToFive) {
    CBulletinManager bulletins(m_desktop.get());
    const struct {
        int plays;
        int passes;
    } cases[] = {{1, 1}, {3, 3}, {5, 5}, {9, 5}, {0, 1}, {-4, 1}};
    // One manager serves all the cases because each run empties the queue, so the next bulletin
    // starts at once.
    for (const auto& c : cases) EXPECT_EQ(PassesOf(bulletins, "news", c.plays), c.passes) << c.plays;
}

TEST_F(CBulletinManagerTest, APassCrossesTheScreenAtSixtyPixelsASecond) {
    CBulletinManager bulletins(m_desktop.get());
    bulletins.AddBulletin("abcd", 1, 0x12345678);   // 32 pixels wide with the test font
    const SBulletin& head = bulletins.GetQueue().front();
    // (1023 + 2 * 32 - 0 + 1) * 1000 / 60 + 3000
    EXPECT_EQ(head.nRemaining, 1088 * 1000 / 60 + 3000);
    EXPECT_EQ(head.fX, 1023.0f);
    EXPECT_EQ(head.fY, 170.0f);
    EXPECT_EQ(head.dwColor, 0x12345678u);
    bulletins.Tick(1000);
    // 1000 ms at 60 pixels a second is 60 pixels: 1023 - 60 = 963.
    EXPECT_EQ(head.fX, 963.0f);
    EXPECT_EQ(head.nRemaining, 1088 * 1000 / 60 + 2000);
}

TEST_F(CBulletinManagerTest, LaterBulletinsWaitAndStartAtTheRightEdge) {
    CBulletinManager bulletins(m_desktop.get());
    bulletins.AddBulletin("first", 1, 0);
    bulletins.AddBulletin("second", 2, 0);
    ASSERT_EQ(bulletins.GetQueue().size(), 2u);
    EXPECT_EQ(bulletins.GetQueue().front().dwColor, CBulletinManager::DEFAULT_COLOR);
    // The waiting bulletin still has the defaults of SBulletin, as StartPass hasn't reached it.
    EXPECT_EQ(bulletins.GetQueue().back().nRemaining, -1);
    EXPECT_EQ(bulletins.GetQueue().back().fX, 0.0f);
    // Copied, because the ticks below change the front bulletin's own value.
    const int32_t first = bulletins.GetQueue().front().nRemaining;
    bulletins.Tick(first);       // the pass ends at 0
    bulletins.Tick(1);           // now negative
    bulletins.Tick(1);           // removed, the next starts
    ASSERT_EQ(bulletins.GetQueue().size(), 1u);
    EXPECT_EQ(bulletins.GetQueue().front().strText, "second");
    EXPECT_EQ(bulletins.GetQueue().front().fX, 1023.0f);
    EXPECT_EQ(bulletins.GetQueue().front().nPlaysDone, 0);
}

}  // namespace
