#include "gs_skill_clt.h"

#include "gs_skill_clt_test_util.h"
#include "gs_skill_instance.h"
#include "gs_skill_operator_clt.h"
#include "object_action.h"
#include "object_ai.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"

#include <gtest/gtest.h>

#include <algorithm>

using qv_base::QvMemPacket;
using namespace skill_clt_test;

namespace {

constexpr int32_t SLASH = 301;
constexpr int32_t HALT = 302;    // stops attacks
constexpr int32_t RIDE = 2901;   // the mount's effect
constexpr int32_t HASTE = 2902;

// Writes server events as the server's side of the catalogue does.
class CServerWriter : public qv_base::QvObject {
public:
    explicit CServerWriter(CRecordingSender& sender) { SetRemoteSender(&sender); }
};

class CRefreshCounter : public qv_base::QvObject {
public:
    void OnRefresh() { ++count; }
    int count = 0;
};

struct EventsTest : SkillCltTest {
    void SetUp() override {
        SkillCltTest::SetUp();
        AddRow(SLASH, 2, 1, 0);
        AddRow(HALT, 2, 1, 0)->IsStopAttack = true;
        AddEffect(RIDE, EFF_TYPE_RIDER);
        AddEffect(HASTE, 0);
        ASSERT_TRUE(user->GetSkills()->AddSkillById(SLASH, false));
        broadcast.AddListener(&g_evUserSkillRefresh, &refreshes, &CRefreshCounter::OnRefresh);
    }
    void AddEffect(int32_t id, uint16_t type) {
        auto row = std::make_unique<CEffectClass>();
        row->ID = uint16_t(id);
        row->Name = "Effect" + std::to_string(id);
        row->m_Type = type;
        row->m_ReleaseParam.m_bHasLoading = true;
        GetSkillSystem()->AddEffectClass(std::move(row));
    }
    // An effect instance in its network form: the field mask (1 parameter 0,
    // 2 parameter 1, 4 the remaining time), the id, then the fields.
    QvMemPacket EffectForm(int32_t id, int32_t remain, int32_t param0, int32_t param1) {
        QvMemPacket out = Writing();
        out.WriteValue(uint8_t(1 | 2 | 4));
        out.WriteValue(uint16_t(id));
        out.WriteValue(param0);
        out.WriteValue(param1);
        out.WriteValue(remain);
        return Reading(out);
    }
    bool Called(const std::string& call) const {
        return std::find(host.calls.begin(), host.calls.end(), call) != host.calls.end();
    }

    CRefreshCounter refreshes;
};

// Server events arrive through the system's own event table, as message
// 1014 hands them on.
TEST_F(EventsTest, ServerEventsReachTheSystemThroughItsEventTable) {
    CRecordingSender wire;
    CServerWriter server(wire);
    GetServerClientEventSet()->SetSide(1);
    const bool written = server.SendRemoteEvent(0, &g_evdaz_skill_cdtime_update, int16_t(SLASH), int32_t(4000));
    GetServerClientEventSet()->SetSide(0);
    ASSERT_TRUE(written);
    QvMemPacket in = Reading(wire.packet);
    ASSERT_TRUE(sender.ReceiveEvent(&in, &system));
    EXPECT_EQ(user->GetSkills()->GetSkill(SLASH)->m_dwCDEnd, host.now + 4000);
}

// A use the server begins on a valid target takes the user's attack ability
// until the server's data gives it back; an unknown target takes nothing.
TEST_F(EventsTest, UseBeginTakesTheAttackAbilityForAValidTarget) {
    auto targetForm = [&](int32_t id) {
        QvMemPacket out = Writing();
        out.WriteValue(uint8_t(1));
        out.WriteValue(uint32_t(id));
        return Reading(out);
    };
    QvMemPacket unknown = targetForm(777777);
    system.Event_SkillUseBegin(SLASH, &unknown);
    EXPECT_TRUE(system.IsUseInProgress());
    EXPECT_TRUE(user->CanAttack());
    for (int i = 0; i < 2; ++i) {
        QvMemPacket valid = targetForm(wolf->GetId());
        system.Event_SkillUseBegin(SLASH, &valid);
        EXPECT_FALSE(user->CanAttack());
    }
    user->SetSpecialState(0xF);
    EXPECT_TRUE(user->CanAttack());
}

// Every server event of the table reaches a handler taking its arguments, and
// every one the system answers is listed.
TEST_F(EventsTest, EventTableCoversTheServerEventsWithTheirArguments) {
    std::vector<std::string> names;
    for (const qv_base::QvEventMapEntry* e = CGsSkillClt::s_aEventMap; e->m_pEvent != nullptr; ++e) {
        SCOPED_TRACE(e->m_pEvent->GetName());
        EXPECT_EQ(e->m_handler.m_iArgs, e->m_pEvent->GetArgCount()) << e->m_pEvent->GetFormat();
        EXPECT_TRUE(e->m_pEvent->IsNetwork());
        names.push_back(e->m_pEvent->GetName());
    }
    EXPECT_EQ(names.size(), 24u);
}

TEST_F(EventsTest, CooldownUpdateTouchesOnlySkillsTheUserHas) {
    system.Event_SkillCdTimeUpdate(HALT, 4000);
    EXPECT_EQ(user->GetSkills()->GetSkill(HALT), nullptr);
    system.Event_SkillCdTimeUpdate(SLASH, 2500);
    EXPECT_EQ(user->GetSkills()->GetSkill(SLASH)->m_dwCDEnd, host.now + 2500);
}

// The end of a use: the battle state follows the server; a skill that stops
// attacks leaves no queued attack (the casting bar's part: ui_progress_test).
TEST_F(EventsTest, UseEndSetsTheBattleAndTheQueue) {
    struct Case {
        int16_t skill;
        int8_t reason;
        bool inBattle;
        bool clears;
    };
    const Case cases[] = {{SLASH, 1, true, false}, {SLASH, 3, false, false}, {HALT, 1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.skill << " reason " << int(c.reason));
        host.calls.clear();
        host.cacheClears = 0;
        user->GetAi()->AddFollow(wolf->GetId());
        system.Event_SkillUseBegin(c.skill, nullptr);
        ASSERT_TRUE(system.IsUseInProgress());
        system.Event_SkillUseEnd(c.skill, c.reason, c.inBattle);
        EXPECT_FALSE(system.IsUseInProgress());
        EXPECT_EQ(user->IsInBattle(), c.inBattle);
        EXPECT_EQ(host.cacheClears, c.clears ? 1 : 0);
        EXPECT_EQ(user->GetAi()->GetQueue().empty(), c.clears);
        user->GetAi()->Clear();
    }
}

// A move of the user breaks what it was doing (and hides the casting bar:
// ui_progress_test); a move of another creature, or another action of the
// user, does nothing.
TEST_F(EventsTest, UsersMoveBreaksTheUseAndHidesTheBar) {
    CAction move;
    move.m_cType = ACT_MoveTo;
    CAction sit;
    sit.m_cType = ACT_Sit;
    system.Event_CreatureActionBegin(wolf, &move);
    system.Event_CreatureActionBegin(user, &sit);
    EXPECT_TRUE(host.calls.empty());
    system.Event_CreatureActionBegin(user, &move);
    const std::vector<std::string> expected = {"break item 3", "stop practice"};
    EXPECT_EQ(host.calls, expected);
}

TEST_F(EventsTest, SkillsAddedUpdatedAndRemovedRefreshTheWindows) {
    CSkillInstance halt(HALT, 4, GetSkillSystem()->FindSkillClass(HALT));
    QvMemPacket out = Writing();
    ASSERT_TRUE(halt.SerializeNet(&out));
    QvMemPacket in = Reading(out);
    system.Event_SkillAdded(&in);
    ASSERT_NE(user->GetSkills()->GetSkill(HALT), nullptr);
    EXPECT_EQ(user->GetSkills()->GetSkill(HALT)->m_cLevel, 4);
    EXPECT_EQ(refreshes.count, 1);

    halt.m_cLevel = 6;
    QvMemPacket updated = Writing();
    ASSERT_TRUE(halt.SerializeNet(&updated));
    QvMemPacket updatedIn = Reading(updated);
    system.Event_SkillUpdate(HALT, &updatedIn);
    EXPECT_EQ(user->GetSkills()->GetSkill(HALT)->m_cLevel, 6);
    EXPECT_EQ(refreshes.count, 2);
    // A short update leaves the skill as it was and still refreshes.
    QvMemPacket shortIn = Reading(Writing());
    system.Event_SkillUpdate(HALT, &shortIn);
    EXPECT_EQ(user->GetSkills()->GetSkill(HALT)->m_cLevel, 6);
    EXPECT_EQ(refreshes.count, 3);
    // An update of a skill the user lacks still refreshes.
    system.Event_SkillUpdate(999, &shortIn);
    EXPECT_EQ(refreshes.count, 4);

    system.Event_SkillRemoved(HALT);
    EXPECT_EQ(user->GetSkills()->GetSkill(HALT), nullptr);
    EXPECT_EQ(refreshes.count, 5);
    // A form of a skill without a row is ignored.
    CSkillInstance unknown(4444, 1, nullptr);
    QvMemPacket bad = Writing();
    ASSERT_TRUE(unknown.SerializeNet(&bad));
    QvMemPacket badIn = Reading(bad);
    system.Event_SkillAdded(&badIn);
    EXPECT_EQ(user->GetSkills()->GetSkill(4444), nullptr);
    EXPECT_EQ(refreshes.count, 5);
}

// A ride effect starts its release on the client and marks the user riding;
// its removal clears the queued actions.
TEST_F(EventsTest, RideEffectMarksTheUserAndItsRemovalClearsTheQueue) {
    QvMemPacket ride = EffectForm(RIDE, 60000, 2, 77);
    system.Event_EffectAdded(&ride, 1, 0);
    CEffectInstance* effect = user->GetSkills()->FindEffect(RIDE);
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect->GetRelease(), nullptr);
    EXPECT_TRUE(user->IsRiding());
    EXPECT_EQ(user->GetRideItemId(), 77);

    QvMemPacket update = EffectForm(RIDE, 1234, 2, 77);
    system.Event_EffectUpdate(&update);
    EXPECT_EQ(effect->m_nRemainTime, 1234);
    system.Tick(1000);
    EXPECT_EQ(effect->m_nRemainTime, 234);
    system.Tick(1000);
    EXPECT_EQ(effect->m_nRemainTime, 0);

    system.Event_EffectRemovedLocal(user, HASTE);
    system.Event_EffectRemovedLocal(wolf, RIDE);
    EXPECT_EQ(host.cacheClears, 0);
    system.Event_EffectRemovedLocal(user, RIDE);
    EXPECT_EQ(host.cacheClears, 1);

    logText.clear();
    system.Event_EffectRemoved(RIDE);
    EXPECT_NE(logText.find("[Effect Removed] Creature=Hero, Effect=Effect2901"), std::string::npos) << logText;
    logText.clear();
    system.Event_EffectRemoved(HASTE);   // not on the user
    EXPECT_EQ(logText.find("[Effect Removed]"), std::string::npos);
}

TEST_F(EventsTest, PetSkillEndCoolsEverySkillOfTheTypeCooldown) {
    for (int32_t id : {SLASH, HALT}) ASSERT_TRUE(pet->GetSkills()->AddSkillById(id, false));
    GetSkillSystem()->FindSkillClass(SLASH)->m_ReleaseParam.TypeCDId = 0;
    system.Event_PetUseSkillEnd(SLASH, 0);
    EXPECT_EQ(pet->GetSkills()->GetSkill(SLASH)->m_dwCDEnd, host.now);
    EXPECT_EQ(pet->GetSkills()->GetSkill(HALT)->m_dwCDEnd, 0u);
    host.now += 500;
    GetSkillSystem()->FindSkillClass(SLASH)->m_ReleaseParam.TypeCDId = 3;
    system.Event_PetUseSkillEnd(SLASH, 0);
    EXPECT_EQ(pet->GetSkills()->GetSkill(HALT)->m_dwCDEnd, host.now);
    // Without a combat pet nothing happens.
    user->SetCombatPetId(0);
    host.now += 500;
    system.Event_PetUseSkillEnd(SLASH, 0);
    EXPECT_NE(pet->GetSkills()->GetSkill(SLASH)->m_dwCDEnd, host.now);
}

// The two questions: OK sends the answer, with the skill id the box kept.
TEST_F(EventsTest, QuestionsSendTheirAnswerOnOk) {
    system.Event_LifeSkillConfirm(4444);
    EXPECT_TRUE(host.questions.empty());
    system.Event_LifeSkillConfirm(SLASH);
    ASSERT_EQ(host.questions.size(), 1u);
    ASSERT_TRUE(host.ok);
    host.ok();
    system.Event_UserReviveRequest("Healer");
    ASSERT_EQ(host.questions.size(), 2u);
    host.ok();
    const std::vector<std::string> sent = {"vuv_skill_lifeskill_study", "vuv_user_revive_response"};
    EXPECT_EQ(sender.sent, sent);
}

TEST_F(EventsTest, LeavingBattleForgetsTheAttackTarget) {
    system.SetAutoAttackTargetId(wolf->GetId());
    system.Event_CreatureLeaveBattle(wolf);
    EXPECT_EQ(system.GetAutoAttackTargetId(), wolf->GetId());
    system.Event_CreatureLeaveBattle(user);
    EXPECT_EQ(system.GetAutoAttackTargetId(), 0);
}

TEST_F(EventsTest, EnteringTheWorldResetsTheCountdownForTheUserOnly) {
    host.countdown = 5;
    system.Event_CreatureEnterWorld(wolf);
    EXPECT_EQ(host.countdown, 5);
    system.Event_CreatureEnterWorld(user);
    EXPECT_EQ(host.countdown, 0);
}

TEST_F(EventsTest, UltraUpdateReplacesTheModifierRecord) {
    SSkillModifier modifier;
    modifier.m_nAddCdTime = -500;
    modifier.m_sAddUseMp = 7;
    QvMemPacket out = Writing();
    ASSERT_TRUE(modifier.Serialize(&out));
    QvMemPacket in = Reading(out);
    system.Event_SkillUltraUpdate(SLASH, &in);
    SSkillModifier* stored = user->GetSkills()->FindSkillModifier(SLASH);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, modifier);
    // A short record changes nothing.
    QvMemPacket shortIn = Reading(Writing());
    system.Event_SkillUltraUpdate(HALT, &shortIn);
    EXPECT_EQ(user->GetSkills()->FindSkillModifier(HALT), nullptr);
}

}  // namespace
