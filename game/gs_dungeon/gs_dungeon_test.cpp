#include "gs_dungeon.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool NoncombatantRow(int32_t npcId) { return npcId == 77; }

struct DungeonTest : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
        SUserResLookups lookups;
        lookups.noncombatantPet = &NoncombatantRow;
        SetUserResLookups(lookups);
        dungeons.SetWorld(&world);
        SetDungeonSystem(&dungeons);
    }
    void TearDown() override {
        SetDungeonSystem(nullptr);
        SetUserResLookups({});
        world.Shutdown();
        EventSystemTest::TearDown();
    }
    int32_t User(int32_t dungeonId, uint8_t faction) {
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        user->SetDungeon(dungeonId, faction);
        return user->GetId();
    }
    int32_t Npc(int32_t dungeonId, uint8_t faction, int32_t attackFlag, int32_t npcId = 1) {
        auto* npc = static_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
        npc->SetDungeon(dungeonId, faction);
        npc->SetAttackFlag(attackFlag);
        npc->SetNpcId(npcId);
        return npc->GetId();
    }

    CGameWorld world;
    CGsDungeon dungeons;
};

TEST_F(DungeonTest, EnemyRuleInsideADungeon) {
    CDungeon running(5, 500, 1), ended(7, 700, 1);
    ended.SetEndTime(1234);
    dungeons.AddDungeon(&running);
    dungeons.AddDungeon(&ended);
    const int32_t u1 = User(5, 1), u1b = User(5, 1), u2 = User(5, 2), u4 = User(5, 4), u8 = User(5, 8);
    const int32_t uNone = User(5, CGsDungeon::FACTION_NONE), uOut = User(0, 2), uOther = User(6, 2);
    const int32_t e1 = User(7, 1), e2 = User(7, 2), x1 = User(9, 1), x2 = User(9, 2);
    const int32_t peaceful = Npc(5, 2, 0), hostile = Npc(5, 2, 1), walker = Npc(5, 2, 1, 77);
    struct Case {
        const char* name;
        int32_t a, b, relation;
    };
    const Case cases[] = {
        {"missing second", u1, 999999, 0},
        {"missing first", 999999, u1, 0},
        {"first outside", uOut, u2, 2},
        {"second outside", u1, uOut, 2},
        {"other dungeon", u1, uOther, 2},
        {"unknown dungeon", x1, x2, 2},
        {"ended dungeon", e1, e2, 2},
        {"factions 1 and 2", u1, u2, 1},
        {"factions 1 and 8", u1, u8, 1},
        {"factions 8 and 2", u8, u2, 1},
        {"faction 4 never", u1, u4, 2},
        {"no faction", uNone, u2, 2},
        {"same faction", u1, u1b, 2},
        {"NPC with attack flag 0", u1, peaceful, 2},
        {"NPC with attack flag 0 first", peaceful, u1, 2},
        {"hostile NPC", u1, hostile, 1},
        {"noncombatant pet row", u1, walker, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dungeons.CheckEnemy(c.a, c.b), c.relation);
    }
    // Without a world nothing is found.
    dungeons.SetWorld(nullptr);
    EXPECT_EQ(dungeons.CheckEnemy(u1, u2), 0);
}

TEST_F(DungeonTest, RunningDungeonsAndTheirClasses) {
    CDungeon first(5, 42, 3), again(5, 43, 3), sameSerial(6, 42, 3);
    dungeons.AddDungeon(&first);
    dungeons.AddDungeon(&again);   // object id known: nothing happens
    dungeons.AddDungeon(&sameSerial);
    EXPECT_EQ(dungeons.GetDungeon(5), &first);
    EXPECT_EQ(dungeons.GetDungeon(0), nullptr);
    EXPECT_EQ(dungeons.GetDungeonCount(), 2);
    // By serial: the later dungeon of an equal serial replaced the earlier one.
    EXPECT_EQ(dungeons.FindDungeonBySerial(42), &sameSerial);
    EXPECT_EQ(dungeons.FindDungeonBySerial(43), nullptr);
    EXPECT_EQ(dungeons.FindDungeonBySerial(0), nullptr);
    dungeons.RemoveDungeon(&again);   // a known object id: that dungeon is forgotten
    EXPECT_EQ(dungeons.GetDungeon(5), nullptr);
    EXPECT_EQ(dungeons.GetDungeon(6), &sameSerial);
    EXPECT_EQ(dungeons.FindDungeonBySerial(42), &sameSerial);   // its serial entry was the later one's
    dungeons.RemoveDungeon(&sameSerial);
    EXPECT_EQ(dungeons.FindDungeonBySerial(42), nullptr);

    // The class is looked up again until it exists, then remembered.
    EXPECT_EQ(first.GetDungeonClass(), nullptr);
    auto row = std::make_unique<CDungeonClass>();
    row->m_nId = 3;
    row->m_vActorRevivePos2 = {7, 8, 0};
    CDungeonClass* added = row.get();
    ASSERT_TRUE(dungeons.AddDungeonClass(std::move(row)));
    EXPECT_EQ(first.GetDungeonClass(), added);
    auto repeated = std::make_unique<CDungeonClass>();
    repeated->m_nId = 3;
    EXPECT_FALSE(dungeons.AddDungeonClass(std::move(repeated)));   // the first row stays
    EXPECT_EQ(dungeons.GetDungeonClass(3), added);
    SetDungeonSystem(nullptr);
    EXPECT_EQ(first.GetDungeonClass(), added);
}

}  // namespace
