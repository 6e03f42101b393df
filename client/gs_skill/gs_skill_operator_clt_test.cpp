#include "gs_skill_operator_clt.h"

#include "gs_skill_clt_test_util.h"
#include "object_action.h"
#include "qv_decl_client_events.h"
#include "object_ai.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <bit>

using namespace skill_clt_test;

namespace {

constexpr int32_t STRIKE = 201;    // harmful, on a creature, public cooldown
constexpr int32_t HEAL = 202;      // beneficial, on a creature
constexpr int32_t QUAKE = 203;     // on the ground
constexpr int32_t CRAFT = 204;     // a life skill, no target

struct OperatorTest : SkillCltTest {
    void SetUp() override {
        SkillCltTest::SetUp();
        AddRow(STRIKE, 2, 1, 0);
        AddRow(HEAL, 1, 1, 1);
        AddRow(QUAKE, 2, 2, 0)->m_ReleaseParam.TargetRadius.reset();
        AddRow(CRAFT, 4, 0, 0);
        for (int32_t id : {STRIKE, HEAL, QUAKE, CRAFT}) ASSERT_TRUE(user->GetSkills()->AddSkillById(id, false));
        op = system.GetOperator();
        ASSERT_NE(op, nullptr);
    }
    SACAttack* QueuedAttack() const {
        const auto& queue = user->GetAi()->GetQueue();
        return queue.empty() ? nullptr : dynamic_cast<SACAttack*>(queue.back());
    }
    void Use(int32_t skillId, bool direct = true) { op->UseSkill(skillId, 0, 0, 0, 0, direct); }

    CSkillOperator_Clt* op = nullptr;
};

TEST_F(OperatorTest, HarmfulSkillOnTheSelectedCreatureGoesToTheAi) {
    host.selected = wolf->GetId();
    Use(STRIKE);
    SACAttack* attack = QueuedAttack();
    ASSERT_NE(attack, nullptr) << user->GetSkills()->m_strLastError;
    EXPECT_EQ(attack->m_wId, STRIKE);
    EXPECT_EQ(attack->m_nTargetMode, SACAttack::TARGET_CREATURE);
    EXPECT_EQ(attack->m_nTargetId, wolf->GetId());
    EXPECT_EQ(attack->m_dwRange, 100u);
    EXPECT_EQ(attack->m_bRepeat, 1);   // an attack skill repeats
    // School 1 goes on attacking the creature with normal attacks.
    EXPECT_EQ(system.GetAutoAttackTargetId(), wolf->GetId());
}

// How the target of a creature skill is filled, and when the operator waits
// for a click instead.
TEST_F(OperatorTest, FillsTheTargetByTheSkillsTargetType) {
    struct Case {
        const char* name;
        int32_t skill;
        bool alt;
        bool selectWolf;
        int32_t aiTarget;       // -1: no AI command
        int32_t cursor;         // 0: none
    };
    const int32_t self = user->GetId();
    const Case cases[] = {
        {"alt targets the user", HEAL, true, true, self, 0},
        {"beneficial without a selection picks", HEAL, false, false, -1, CSkillOperator_Clt::CURSOR_PICK_CREATURE},
        {"harmful without a selection is refused", STRIKE, false, false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user->GetAi()->Clear();
        host.cursors.clear();
        op->m_nPickTargetSkillId = 0;
        host.alt = c.alt;
        host.selected = c.selectWolf ? wolf->GetId() : 0;
        Use(c.skill);
        SACAttack* attack = QueuedAttack();
        if (c.aiTarget < 0) {
            EXPECT_EQ(attack, nullptr);
        } else {
            ASSERT_NE(attack, nullptr) << user->GetSkills()->m_strLastError;
            EXPECT_EQ(attack->m_nTargetId, c.aiTarget);
        }
        if (c.cursor == 0) {
            EXPECT_TRUE(host.cursors.empty());
        } else {
            ASSERT_EQ(host.cursors.size(), 1u);
            EXPECT_EQ(host.cursors[0].first, c.cursor);
            EXPECT_EQ(op->m_nPickTargetSkillId, c.skill);
        }
    }
}

TEST_F(OperatorTest, BeneficialSkillOnAHostileSelectionRaisesThePickCursor) {
    host.selected = wolf->GetId();
    ASSERT_EQ(user->GetRelation(wolf->GetId()), 1);
    Use(HEAL);
    EXPECT_EQ(QueuedAttack(), nullptr);
    ASSERT_EQ(host.cursors.size(), 1u);
    EXPECT_EQ(host.cursors[0].first, CSkillOperator_Clt::CURSOR_PICK_CREATURE);
    EXPECT_EQ(op->m_nPickTargetSkillId, HEAL);
}

// A ground skill raises the ground cursor once it has cooled down; the click
// comes back as a use at the position, which goes to the AI.
TEST_F(OperatorTest, GroundSkillWaitsForItsCooldownThenForTheClick) {
    CSkillInstance* quake = user->GetSkills()->GetSkill(QUAKE);
    quake->m_dwCDEnd = host.now + 5000;
    Use(QUAKE);
    EXPECT_TRUE(host.cursors.empty());
    EXPECT_EQ(op->m_nGroundSkillId, 0);
    quake->m_dwCDEnd = host.now - 1;
    Use(QUAKE);
    ASSERT_EQ(host.cursors.size(), 1u);
    EXPECT_EQ(host.cursors[0].first, CSkillOperator_Clt::CURSOR_GROUND);
    EXPECT_EQ(op->m_nGroundSkillId, QUAKE);
    EXPECT_EQ(QueuedAttack(), nullptr);

    op->UseSkill(QUAKE, 2, std::bit_cast<int32_t>(2050.0f), std::bit_cast<int32_t>(2010.0f), 0, true);
    SACAttack* attack = QueuedAttack();
    ASSERT_NE(attack, nullptr) << user->GetSkills()->m_strLastError;
    EXPECT_EQ(attack->m_nTargetMode, SACAttack::TARGET_POINT);
    EXPECT_FLOAT_EQ(attack->m_fTargetX, 2050.0f);
    EXPECT_FLOAT_EQ(attack->m_fTargetY, 2010.0f);
    EXPECT_EQ(attack->m_fTargetRadius, 0.0f);
}

// "AttackTarget" uses the weapon's normal attack on the selection, on every
// trigger but a key press; with nothing selected it does nothing.
TEST_F(OperatorTest, AttackTargetIsTheWeaponsNormalAttack) {
    const int32_t normal = user->GetWeaponType();
    AddRow(normal, 1, 1, 0);
    ASSERT_TRUE(user->GetSkills()->AddSkillById(normal, false));
    struct Case {
        int32_t trigger;
        bool selected;
        bool attacks;
    };
    for (const Case& c : {Case{1, true, false}, Case{2, false, false}, Case{2, true, true}, Case{4, true, true}}) {
        SCOPED_TRACE(testing::Message() << "trigger " << c.trigger << " selected " << c.selected);
        user->GetAi()->Clear();
        host.selected = c.selected ? wolf->GetId() : 0;
        broadcast.SendEvent(&g_evAttackTarget, c.trigger);
        SACAttack* attack = QueuedAttack();
        ASSERT_EQ(attack != nullptr, c.attacks) << user->GetSkills()->m_strLastError;
        if (attack == nullptr) continue;
        EXPECT_EQ(attack->m_wId, normal);
        EXPECT_EQ(attack->m_nTargetId, wolf->GetId());
        EXPECT_EQ(attack->m_bRepeat, 1);
    }
}

TEST_F(OperatorTest, RidingRefusesEveryUseWithItsMessage) {
    user->SetRideItem(1, 77, 1);
    host.selected = wolf->GetId();
    Use(STRIKE);
    EXPECT_EQ(QueuedAttack(), nullptr);
    ASSERT_EQ(host.chats.size(), 1u);
    EXPECT_EQ(host.chats[0], GetMessageText("MSG_RIDE_OPERROR"));
    EXPECT_FALSE(op->CheckPrecondition(user->GetSkills()->GetSkill(STRIKE)));
    EXPECT_FALSE(op->CheckUseSkill(user->GetSkills()->GetSkill(STRIKE), SReleaseTarget{}, 10000, 0));
    EXPECT_EQ(user->GetSkills()->m_strLastError, GetMessageText("MSG_RIDE_OPERROR"));
}

TEST_F(OperatorTest, BattleCountdownStopsEveryUse) {
    host.countdown = 3;
    host.selected = wolf->GetId();
    Use(STRIKE);
    EXPECT_EQ(QueuedAttack(), nullptr);
    EXPECT_FALSE(op->CheckPrecondition(user->GetSkills()->GetSkill(STRIKE)));
}

// While the server runs a use, a new attack skill is not handed to the AI:
// it is queued, or replaced by a normal attack for the schools that keep
// attacking.
TEST_F(OperatorTest, UseInProgressQueuesInsteadOfHandingToTheAi) {
    system.Event_SkillUseBegin(STRIKE, nullptr);
    ASSERT_TRUE(system.IsUseInProgress());
    host.selected = wolf->GetId();
    Use(STRIKE, false);   // an automatic use: a normal attack on the target
    EXPECT_EQ(QueuedAttack(), nullptr);
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0].nType, 2);
    EXPECT_EQ(host.actions[0].nSkillId, user->GetWeaponType());
    EXPECT_EQ(host.actions[0].nTargetId, wolf->GetId());

    // A school that does not keep attacking queues nothing for an automatic use.
    host.actions.clear();
    user->GetAttr().Party = 3;
    Use(STRIKE, false);
    EXPECT_TRUE(host.actions.empty());

    // A skill already in use on the client: the use itself is queued.
    user->GetSkills()->BeginSkillUse(HEAL, nullptr);
    Use(STRIKE, true);
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0].nSkillId, STRIKE);
    EXPECT_EQ(host.actions[0].nTargetId, wolf->GetId());
}

// The AI's call back into the operator starts the local release; an item use
// less than 500 ms ago makes it fail so the AI drops the attack.
TEST_F(OperatorTest, ReleaseSkillStartsTheUseUnlessAnItemWasJustUsed) {
    SReleaseTarget target;
    target.m_nKind = 1;
    target.m_pCreature = wolf;
    host.itemUsed = true;
    host.itemUseTick = host.now - 499;
    EXPECT_FALSE(op->ReleaseSkill(user, STRIKE, target, false, 0));
    EXPECT_EQ(user->GetSkills()->GetSkillInUse(), 0);
    host.itemUseTick = host.now - 500;
    EXPECT_TRUE(op->ReleaseSkill(user, STRIKE, target, false, 0));
    // No skill, no container, a creature kind without a creature: refused.
    EXPECT_FALSE(op->ReleaseSkill(user, 999, target, false, 0));
    EXPECT_FALSE(op->ReleaseSkill(nullptr, STRIKE, target, false, 0));
    SReleaseTarget empty;
    empty.m_nKind = 1;
    EXPECT_FALSE(op->ReleaseSkill(user, STRIKE, empty, false, 0));
}

// After a released skill the user goes on with normal attacks on the target
// it keeps attacking, unless the skill stops attacks.
TEST_F(OperatorTest, ReleaseQueuesTheFollowUpNormalAttackUnlessTheSkillStopsIt) {
    SReleaseTarget target;
    target.m_nKind = 1;
    target.m_pCreature = wolf;
    for (bool stops : {false, true}) {
        SCOPED_TRACE(stops);
        host.actions.clear();
        GetSkillSystem()->FindSkillClass(STRIKE)->IsStopAttack = stops;
        system.SetAutoAttackTargetId(wolf->GetId());
        ASSERT_TRUE(op->ReleaseSkill(user, STRIKE, target, false, 0));
        if (stops) {
            EXPECT_TRUE(host.actions.empty());
        } else {
            ASSERT_EQ(host.actions.size(), 1u);
            EXPECT_EQ(host.actions[0].nSkillId, user->GetWeaponType());
            EXPECT_EQ(host.actions[0].nTargetId, wolf->GetId());
        }
    }
}

TEST_F(OperatorTest, StopRequestNamesTheSkillInUse) {
    op->SendStopUseSkill();
    EXPECT_TRUE(sender.sent.empty());
    user->GetSkills()->BeginSkillUse(STRIKE, nullptr);
    op->SendStopUseSkill();
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0], "vuv_stop_use_a_skill");
}

// The PK mode decides whether a harmful creature skill may hit a player.
TEST_F(OperatorTest, TargetRelationFollowsThePkMode) {
    auto* rival = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    ASSERT_NE(rival, nullptr);
    rival->GetAttr().Name = "Rival";
    const SReleaseParam& harmful = GetSkillSystem()->FindSkillClass(STRIKE)->m_ReleaseParam;
    const SReleaseParam& friendly = GetSkillSystem()->FindSkillClass(HEAL)->m_ReleaseParam;
    struct Case {
        int8_t mode;
        int32_t pk;
        bool player;
        bool npc;
    };
    // Mode 0 spares players, mode 1 only players from the yellow PK value up.
    const Case cases[] = {{0, 0, false, true}, {1, 0, false, true}, {1, 5, true, true}, {2, 0, true, true},
                          {3, 0, true, true},  {9, 0, true, true}};
    CGameUser::SetPkThresholds(10, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " pk " << c.pk);
        user->SetPkMode(c.mode);
        rival->GetAttr().Pk = c.pk;
        EXPECT_EQ(op->CheckTargetRelation(&harmful, rival), c.player);
        EXPECT_EQ(op->CheckTargetRelation(&harmful, wolf), c.npc);
        EXPECT_TRUE(op->CheckTargetRelation(&friendly, rival));
    }
    // A name the user counts as hostile may always be hit.
    user->SetPkMode(0);
    user->AddEnemyName("Rival");
    EXPECT_TRUE(op->CheckTargetRelation(&harmful, rival));
    world.DestroyObject(rival, true);
}

}  // namespace
