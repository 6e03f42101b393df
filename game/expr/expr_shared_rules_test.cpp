// The skill checks the client makes before a use (the release's benefit
// check through the game's skill host), on the production shared rules: in a
// dungeon the other side is an enemy, and in PK mode "team" a team mate is a
// friend who may be healed while anybody else is hostile.
#include "expr_test_fixture.h"

#include "gs_skill_release_action.h"
#include "gs_team.h"
#include "gs_user_rules.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t HOSTILE = 0, BENEFICIAL = 1;

struct SharedRulesTeams final : CGameSystemTeamShared {
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    CTeam* GetTeamOf(const CGameCreature*) override { return &team; }
    CTeam* GetTeamOfMember(int64_t) override { return &team; }
    CTeam team;
};

struct SharedRulesSkillTest : expr_test::ExprTest {
    void SetUp() override {
        ExprTest::SetUp();
        dungeons.SetWorld(&world);
        dungeons.AddDungeon(&running);
    }
    void TearDown() override {
        SetUserRules(nullptr);
        SetTeamSystem(nullptr);
        ExprTest::TearDown();
    }
    // A user of the world, its object id 100 above its database id.
    CGameUser* Player(int64_t dbId) {
        auto* made = static_cast<CGameUser*>(world.CreateObject(1005, int32_t(100 + dbId), 0, 0));
        EXPECT_NE(made, nullptr) << logText;
        if (!made) return nullptr;
        made->SetDbId(dbId);
        made->GetAttr().Hp = 100;
        return made;
    }

    CDungeon running{5, 50, 2};
    CGameUserRules rules;
};

TEST_F(SharedRulesSkillTest, InADungeonTheOtherSideIsAnEnemyOfHostileSkills) {
    CGameUser* me = Player(1);
    CGameUser* enemy = Player(2);
    CGameUser* ally = Player(3);
    me->SetDungeon(5, 1);
    enemy->SetDungeon(5, 2);
    ally->SetDungeon(5, 1);
    // The base rules know no dungeon: no relation, every hostile use refused.
    EXPECT_FALSE(CheckReleaseBenefit(me, enemy, HOSTILE));
    SetUserRules(&rules);
    EXPECT_TRUE(CheckReleaseBenefit(me, enemy, HOSTILE));
    EXPECT_FALSE(CheckReleaseBenefit(me, enemy, BENEFICIAL));
    EXPECT_FALSE(CheckReleaseBenefit(me, ally, HOSTILE));
    EXPECT_TRUE(CheckReleaseBenefit(me, ally, BENEFICIAL));
}

TEST_F(SharedRulesSkillTest, InPkModeTeamAMateIsHealedAndNotAttacked) {
    CGameUser* me = Player(1);
    CGameUser* mate = Player(2);
    CGameUser* stranger = Player(3);
    SharedRulesTeams teams;
    SetTeamSystem(&teams);
    for (const CGameUser* member : {me, mate}) {
        ASSERT_TRUE(teams.team.AddMember(member->GetDbId()));
        teams.team.GetRecord(teams.team.GetMemberCount() - 1)->m_nObjectId = member->GetId();
    }
    me->SetPkMode(2);
    // The base rules know no team: the mate is as hostile as anybody.
    EXPECT_FALSE(CheckReleaseBenefit(me, mate, BENEFICIAL));
    SetUserRules(&rules);
    EXPECT_TRUE(CheckReleaseBenefit(me, mate, BENEFICIAL));
    EXPECT_FALSE(CheckReleaseBenefit(me, mate, HOSTILE));
    EXPECT_TRUE(CheckReleaseBenefit(me, stranger, HOSTILE));
    EXPECT_FALSE(CheckReleaseBenefit(me, stranger, BENEFICIAL));
}

}  // namespace
