#include "gs_battle.h"

#include "game_world.h"
#include "object_ai.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

namespace {

// The side's system the world makes by name.
class CTestBattle final : public CGsBattle {
    QV_OBJECT_DECLARE(CTestBattle)
};

struct BattleTest : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        SetAiPriorityLookup([](int32_t id, SAiCmdPriority* out) {
            *out = {id, 1, 1, false};
            return true;
        });
        ASSERT_TRUE(ini.LoadFromString("[game system]\nbattle = CTestBattle\n"));
        ASSERT_TRUE(world.Init(&ini));
    }
    void TearDown() override {
        world.Shutdown();
        EventSystemTest::TearDown();
    }
    CGameCreature* Make(int32_t maxHp, int32_t hp) {
        auto* c = static_cast<CGameCreature*>(world.CreateObject(1004, 0, 0, 0));
        c->GetAttr().MaxHp.m_nBase = maxHp;
        c->GetAttr().SetHp(hp);
        c->OnEnterBattle();
        return c;
    }
    qv_base::QvIni ini;
    CGameWorld world;
};

QV_EVENT_MAP_NONE(CTestBattle);
QV_OBJECT_IMPLEMENT(CTestBattle, CGsBattle, 0);

TEST_F(BattleTest, TheSharedSystemIsNotCreatedByName) {
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGsBattle"), nullptr);
    EXPECT_EQ(capture.Count("Cannot instanciate abstract class CGsBattle."), 1);
    EXPECT_TRUE(CTestBattle::s_classType.IsDerivedFrom(&CGsBattle::s_classType));
    EXPECT_NE(dynamic_cast<CTestBattle*>(world.GetGameSystem("battle")), nullptr);
}

TEST_F(BattleTest, AHitThatLeavesAtMostOnePercentEndsTheDuelAndNobodyDies) {
    const struct {
        int32_t damage;
        int32_t hpAfter;
        bool ended;
    } cases[] = {{4, 11, false}, {5, 10, true}, {15, 1, true}, {40, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        CGameCreature* a = Make(1000, 15);
        CGameCreature* b = Make(1000, 1000);
        a->SetDuelTarget(b);
        b->SetDuelTarget(a);
        EXPECT_EQ(a->RecvDamage(c.damage, 0, b, 0, false), c.damage);
        EXPECT_EQ(a->GetAttr().Hp, c.hpAfter);
        EXPECT_FALSE(a->IsDead());
        EXPECT_EQ(a->GetDuelTarget() == nullptr, c.ended);
        EXPECT_EQ(b->GetDuelTarget() == nullptr, c.ended);
        EXPECT_EQ(a->IsInBattle(), !c.ended);
        EXPECT_EQ(b->IsInBattle(), !c.ended);
    }
}

TEST_F(BattleTest, AKillBySomeoneElseEndsTheDuelThroughTheBattleSystem) {
    CGameCreature* a = Make(100, 10);
    CGameCreature* b = Make(100, 100);
    CGameCreature* stranger = Make(100, 100);
    a->SetDuelTarget(b);
    b->SetDuelTarget(a);
    a->RecvDamage(10, 0, stranger, 0, false);
    EXPECT_TRUE(a->IsDead());
    EXPECT_EQ(a->GetDuelTarget(), nullptr);
    EXPECT_EQ(b->GetDuelTarget(), nullptr);
}

}  // namespace
