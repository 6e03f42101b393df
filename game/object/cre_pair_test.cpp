/*
 * Checks how two creatures share one pair record: reasons are added and taken away from either
 * side, the pair turns seen or unseen, and the recorded "see" and "unsee" lines are compared in
 * order. Most tests call IncPair and DecPair on creatures outside any scene; the last two let the
 * grid keeper, SetBoss and DestroyObject do the work. The view limit, the pool and the pending
 * list are global, so the fixture resets the limit and the list and takes a baseline of the pool
 * count.
 */
#include "cre_pair.h"

#include "game_grid_pairs.h"
#include "game_scene_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct CrePairTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        SetMaxViewCre(50);
        // Finished pairs on the pending list still count as used, so the list is emptied before
        // the baseline is read; emptied later, it could push the count below usedBefore.
        CrePairPool::ClearPending();
        usedBefore = CrePairPool::GetUsedCount();
    }
    void TearDown() override {
        SetMaxViewCre(50);
        SceneTest::TearDown();
        CrePairPool::ClearPending();
    }
    // Creatures outside any scene: pairs do not need one.
    CTestCre* Free(int32_t kind, int32_t param = 0) { return Make(kind, 0, 0, param, false); }
    std::string See(CGameCreature* a, CGameCreature* b) {
        return "see:" + std::to_string(a->GetId()) + "," + std::to_string(b->GetId());
    }
    int32_t usedBefore = 0;
};

TEST_F(CrePairTest, GridReasonsAreCountedOnOnePairRecord) {
    CTestCre* a = Free(CTestCre::USER);
    CTestCre* b = Free(CTestCre::NPC, 9);
    // IncPair answers whether this call made the pair seen, not whether a reason was added: the
    // second call returns false, yet InGrid goes from 1 to 2.
    EXPECT_TRUE(a->IncPair(b, 0, true));
    EXPECT_FALSE(b->IncPair(a, 0, true));   // the same pair, from the other side
    EXPECT_FALSE(a->IncPair(a, 0, true));
    ASSERT_EQ(a->FindPair(b), b->FindPair(a));
    EXPECT_EQ(a->FindPair(b)->InGrid, 2);
    EXPECT_EQ(CrePairPool::GetUsedCount(), usedBefore + 1);
    // One of the two grid reasons is left, so the record stays; DecPair answers true for the call
    // that takes the last one, whichever side makes it.
    EXPECT_FALSE(a->DecPair(b, 0, true));
    EXPECT_NE(a->FindPair(b), nullptr);
    EXPECT_TRUE(b->DecPair(a, 0, true));
    EXPECT_EQ(a->FindPair(b), nullptr);
    EXPECT_EQ(a->GetPairCount() + b->GetPairCount(), 0);
    EXPECT_EQ(CrePairPool::GetUsedCount(), usedBefore);
    // Four accepted calls give two lines, one at the first reason and one at the last. The second
    // names b first, the side whose call ended the pair.
    EXPECT_EQ(Lines(), (std::vector<std::string>{See(a, b), "unsee:" + std::to_string(b->GetId()) + "," +
                                                                  std::to_string(a->GetId())}));
    // A reason that is not there is refused with a log line, not counted below 0.
    a->IncPair(b, 1, true);
    EXPECT_FALSE(a->DecPair(b, 0, true));
    EXPECT_TRUE(Logged("p->pPair->InGrid"));
    EXPECT_EQ(a->FindPair(b)->InCombat, 1);
    EXPECT_TRUE(a->DecPair(b, 1, true));
}

TEST_F(CrePairTest, WhoSeesWhomThroughAGridPair) {
    CTestCre* user = Free(CTestCre::USER);
    CTestCre* user2 = Free(CTestCre::USER);
    CTestCre* master = Free(CTestCre::USER);
    CTestCre* pet = Free(CTestCre::PET, master->GetId());
    CTestCre* pet2 = Free(CTestCre::PET, user2->GetId());
    CTestCre* npc = Free(CTestCre::NPC, 1);
    struct Case { CTestCre* a; CTestCre* b; bool seen; const char* what; };
    const Case cases[] = {
        {user, npc, true, "user and a masterless NPC"},
        {user, pet, false, "user without a pair with the pet's master"},
        {pet, pet2, false, "two pets of users"},
        {user, user2, true, "two users below the limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a->IncPair(c.b, 0, true), c.seen);
        EXPECT_EQ(c.a->FindPair(c.b)->seen, c.seen);
    }
    // The user now sees an NPC and user2, but only the other user counts as a view; the one shared
    // pair adds a view on both sides.
    EXPECT_EQ(user->GetViewUsers(), 1);
    EXPECT_EQ(user2->GetViewUsers(), 1);
    // Once the user has a pair with the master, a new grid pair with the pet is seen.
    user->DecPair(pet, 0, true);
    user->IncPair(master, 0, true);
    EXPECT_TRUE(user->IncPair(pet, 0, true));
    EXPECT_TRUE(pet->IncPair(user, 0, false) == false && pet->FindPair(user)->seen);
    // A combat reason makes an unseen pair seen and announces it, whatever notify says.
    Lines().clear();
    pet->IncPair(pet2, 1, false);
    EXPECT_TRUE(pet->FindPair(pet2)->seen);
    EXPECT_EQ(Lines(), std::vector<std::string>{See(pet, pet2)});
}

TEST_F(CrePairTest, UsersSeeAtMostMaxViewCreOtherUsersThroughGridPairs) {
    SetMaxViewCre(3);
    CTestCre* a = Free(CTestCre::USER);
    CTestCre* b = Free(CTestCre::USER);
    std::vector<CTestCre*> others;
    for (int32_t i = 0; i < 3; ++i) {
        others.push_back(Free(CTestCre::USER));
        a->IncPair(others.back(), 0, true);
        b->IncPair(Free(CTestCre::USER), 0, true);
    }
    EXPECT_EQ(a->GetViewUsers(), 3);
    // Both sides are at the limit of 3, so the pair is recorded with its grid reason but stays
    // unseen and takes no view.
    EXPECT_FALSE(a->IncPair(b, 0, true));
    EXPECT_FALSE(a->FindPair(b)->seen);
    EXPECT_EQ(a->GetViewUsers(), 3);
    int32_t count = 0;
    CGameCreature** seen = a->GetSeenCreatures(count, true, true);
    // The creature itself at index 0 plus the three seen users make 4; b is left out although a
    // has a pair with it.
    ASSERT_EQ(count, 4);
    EXPECT_EQ(seen[0], a);
    // A combat reason makes them seen regardless of the limit.
    Lines().clear();
    b->IncPair(a, 1, true);
    EXPECT_TRUE(a->FindPair(b)->seen);
    // A view gained through combat is still counted, so the number can pass the limit: 3 + 1 = 4.
    EXPECT_EQ(a->GetViewUsers(), 4);
    EXPECT_EQ(Lines(), std::vector<std::string>{See(a, b)});
    // Losing a seen user pair gives its view back.
    a->DecPair(others[0], 0, true);
    EXPECT_EQ(a->GetViewUsers(), 3);
    EXPECT_EQ(others[0]->GetViewUsers(), 0);
}

TEST_F(CrePairTest, NotificationsWithoutNotifyWaitOnThePendingList) {
    CTestCre* a = Free(CTestCre::USER);
    CTestCre* b = Free(CTestCre::NPC, 3);
    CTestCre* c = Free(CTestCre::NPC, 4);
    // The pair counts as seen at once; notify false holds back the notification, not the state.
    EXPECT_TRUE(a->IncPair(b, 0, false));
    EXPECT_TRUE(Lines().empty());
    ASSERT_EQ(CrePairPool::GetFirstPending(), a->FindPair(b));
    EXPECT_TRUE(a->IncPair(c, 0, true));
    EXPECT_EQ(CrePairPool::GetFirstPending()->m_pPendingNext, nullptr);
    // A seen pair that loses its last reason without notify waits, out of both lists.
    CrePair* finished = a->FindPair(c);
    EXPECT_TRUE(a->DecPair(c, 0, false));
    EXPECT_EQ(a->FindPair(c), nullptr);
    EXPECT_EQ(CrePairPool::GetFirstPending()->m_pPendingNext, finished);
    EXPECT_EQ(Lines(), std::vector<std::string>{See(a, c)});
    // Both records are in use here, a-c too, as a finished pair keeps its record while it waits.
    const int32_t used = CrePairPool::GetUsedCount();
    CrePairPool::ClearPending();
    EXPECT_EQ(CrePairPool::GetFirstPending(), nullptr);
    EXPECT_EQ(CrePairPool::GetUsedCount(), used - 1);   // the live pair a-b stays
    EXPECT_NE(a->FindPair(b), nullptr);
}

TEST_F(CrePairTest, OwnersShareTheReasonsOfTheirUnderlingsAndPets) {
    CTestCre* master = Free(CTestCre::USER);
    CTestCre* pet = Free(CTestCre::PET, master->GetId());
    CTestCre* user = Free(CTestCre::USER);
    CTestCre* npc = Free(CTestCre::NPC, 2);
    CTestCre* npc2 = Free(CTestCre::NPC, 3);
    pet->IncPairWithOwners(user, 0, true);   // master-user, pet-user
    EXPECT_NE(master->FindPair(user), nullptr);
    EXPECT_NE(pet->FindPair(user), nullptr);
    pet->IncPairWithOwners(master, 0, true);   // the same owner: nothing
    EXPECT_EQ(pet->FindPair(master), nullptr);
    npc->IncPairWithOwners(npc2, 0, true);   // no user and no dungeon: nothing
    EXPECT_EQ(npc->FindPair(npc2), nullptr);
    // A dungeon on one of the two NPCs is enough for the pair to be made.
    npc->SetDungeon(4, 0);
    npc->IncPairWithOwners(npc2, 0, true);
    EXPECT_NE(npc->FindPair(npc2), nullptr);
    EXPECT_TRUE(pet->DecPairWithOwners(user, 0, true));
    EXPECT_EQ(master->FindPair(user), nullptr);
    EXPECT_EQ(pet->FindPair(user), nullptr);
}

TEST_F(CrePairTest, GridKeeperCountsPairsAsCreaturesComeAndGo) {
    CGridPairKeeper keeper;
    keeper.Listen(broadcast);
    CTestCre* user = Make(CTestCre::USER, 450, 450);
    CTestCre* near = Make(CTestCre::NPC, 700, 450, 1);   // the next cell
    CTestCre* far = Make(CTestCre::NPC, 1500, 450, 2);   // four cells away
    EXPECT_NE(user->FindPair(near), nullptr);
    EXPECT_EQ(user->FindPair(far), nullptr);
    // Counting the user's first cell as 0, near is in 1 and far in 4; the move to cell 3 puts near
    // two cells off and far one.
    EXPECT_TRUE(user->SetPosition(1250, 450));            // now next to far, two cells from near
    EXPECT_EQ(user->FindPair(near), nullptr);
    EXPECT_NE(user->FindPair(far), nullptr);
    EXPECT_EQ(user->FindPair(far)->InGrid, 1);
    far->LeaveScene();
    EXPECT_EQ(user->GetPairCount(), 0);
    const std::string u = std::to_string(user->GetId());
    EXPECT_EQ(std::count(Lines().begin(), Lines().end(), "unsee:" + u + "," + std::to_string(near->GetId())), 1);
    // A user enters next to two users when it may see only one more.
    SetMaxViewCre(1);
    CTestCre* other = Make(CTestCre::USER, 1250, 460);
    EXPECT_TRUE(user->FindPair(other)->seen);
    CTestCre* third = Make(CTestCre::USER, 1250, 470);
    // The user's one view went to other, so the pair with third is recorded but not seen.
    EXPECT_FALSE(third->FindPair(user)->seen);
    // Stops while the keeper still exists, since the fixture's broadcast lives on after this local
    // object.
    keeper.Stop();
}

TEST_F(CrePairTest, BossBondIsACombatReasonAndDestroyDropsEveryPair) {
    CTestCre* boss = Make(CTestCre::NPC, 450, 450, 1);
    // Far from the boss and with no keeper listening, so the bond is the only reason for a pair.
    CTestCre* underling = Make(CTestCre::NPC, 9000, 9000, 2);
    underling->SetBoss(boss, true);
    ASSERT_NE(underling->FindPair(boss), nullptr);
    EXPECT_EQ(underling->FindPair(boss)->InCombat, 1);
    EXPECT_TRUE(underling->FindPair(boss)->seen);
    CTestCre* user = Free(CTestCre::USER);
    user->IncPair(underling, 2, true);
    user->IncPair(underling, 5, true);
    // Kinds 2 and above share the touch reason; the record keeps 5, the later kind, not a sum of
    // both.
    EXPECT_EQ(user->FindPair(underling)->m_dwTouchKind, 5u);
    const int32_t used = CrePairPool::GetUsedCount();
    world.DestroyObject(underling, true);
    EXPECT_EQ(boss->GetPairCount(), 0);
    EXPECT_EQ(user->GetPairCount(), 0);
    // Two records go back: the bond with the boss and the user's pair, which held both touch
    // reasons in one record.
    EXPECT_EQ(CrePairPool::GetUsedCount(), used - 2);
}

}  // namespace
