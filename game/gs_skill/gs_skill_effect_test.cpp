/*
 * Checks how effects enter, trigger in and leave a skill container. The fixture loads the effect
 * rows and labels their end and trigger actions by address, so host.runs shows which ones ran and
 * in what order. The tests add effects by id or as instances, move the clock or call Tick, and
 * read back the list, the releases and that log.
 */
#include "gs_skill_test_util.h"

#include "qv_math.h"

#include <gtest/gtest.h>

using skill_test::FakeCreature;
using skill_test::SkillTest;

namespace {

// Type 7 overlays by level (1: 70, 2: 71, 3: 72); type 8 does not (80, 81);
// 90 triggers on attacks twice; 95 is a debuff of weak type 4 lasting 1000 ms.
const char* const EFFECT_TABLE =
    "ID,m_Type,m_Level,m_bOverlayOnSameLevel,m_DeBuffWeakType,ReleaseType,LoadingTime,LoadingCount,Special,"
    "m_Trigger_Total,m_bTrigger_CountMiss,m_pTrigger_SelfAttack,m_pEffectEndAction\n"
    "70,7,1,1,0,3,,0,0,0,0,,ended\n"
    "71,7,2,1,0,3,,0,2,0,0,,ended\n"
    "72,7,3,1,0,3,,0,0,0,0,,ended\n"
    "80,8,1,0,0,3,,0,0,0,0,,\n"
    "81,8,1,0,0,3,,0,0,0,0,,\n"
    "90,0,0,0,0,3,,0,0,2,1,hit,\n"
    "95,0,0,0,4,3,1000,1,0,0,0,,\n";

struct EffectTest : SkillTest {
    FakeCreature* owner = nullptr;
    CSkillContainer* skills = nullptr;
    void SetUp() override {
        SkillTest::SetUp();
        ASSERT_TRUE(LoadEffects(EFFECT_TABLE));
        owner = &Make(1);
        skills = owner->skills.get();
        for (const auto& [id, row] : GetSkillSystem()->GetEffectTable()->GetRows()) {
            if (row->m_pEffectEndAction) host.labels[row->m_pEffectEndAction.get()] = "end" + std::to_string(id);
            // Slot 2 holds the self-attack trigger, the same number the tests pass to
            // SetCombatEvent.
            if (row->m_pTrigger_Self[2]) host.labels[row->m_pTrigger_Self[2].get()] = "trigger";
        }
    }
    std::vector<int32_t> Ids() const {
        std::vector<int32_t> ids;
        for (const auto& effect : skills->GetEffects()) ids.push_back(effect->GetId());
        return ids;
    }
};

// Refusal and replacement go by m_Type and m_Level: rows 70, 71 and 72 share type 7 at levels 1, 2
// and 3. A newcomer that is not lower takes the old one's place, so one of them is listed at a
// time.
TEST_F(EffectTest, SameTypeEffectsReplaceByLevel) {
    ASSERT_TRUE(skills->AddEffect(71, nullptr, 0, 0, 0, 1));
    CReleaseAction* first = skills->FindEffect(71)->GetRelease();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsRunning());
    EXPECT_FALSE(skills->AddEffect(70, nullptr, 0, 0, 0, 1));   // a lower level is refused
    EXPECT_EQ(Ids(), std::vector<int32_t>{71});
    ASSERT_TRUE(skills->AddEffect(71, nullptr, 0, 0, 0, 1));    // same id and level: replaced
    EXPECT_EQ(Ids(), std::vector<int32_t>{71});
    ASSERT_TRUE(skills->AddEffect(72, nullptr, 0, 0, 0, 1));    // higher level of another id
    EXPECT_EQ(Ids(), std::vector<int32_t>{72});
    EXPECT_TRUE(host.runs.empty());   // replaced effects leave without their end action
}

// Rows 80 and 81 share type 8 and level 1 but have m_bOverlayOnSameLevel 0, so here only a
// repeated id clashes.
TEST_F(EffectTest, DuplicatesAreToldApartFromAdditions) {
    CEffectInstance* first = GetSkillSystem()->CreateEffectInstance(80, nullptr, 0, 0, 0);
    EXPECT_EQ(skills->AddEffectInstance(first, 1), EEffectAdd::Added);
    CEffectInstance* copy = GetSkillSystem()->CreateEffectInstance(80, nullptr, 0, 0, 0);
    EXPECT_EQ(skills->AddEffectInstance(copy, 1), EEffectAdd::Duplicate);
    delete copy;   // the caller still owns what was not added
    CEffectInstance* other = GetSkillSystem()->CreateEffectInstance(81, nullptr, 0, 0, 0);
    EXPECT_EQ(skills->AddEffectInstance(other, 1), EEffectAdd::Added);   // same type, no overlay: both stay
    EXPECT_EQ(Ids(), (std::vector<int32_t>{80, 81}));
    EXPECT_EQ(skills->AddEffectInstance(nullptr, 1), EEffectAdd::Refused);
    EXPECT_TRUE(skills->AddEffect(80, nullptr, 0, 0, 0, 1));   // a duplicate is no failure
    EXPECT_EQ(skills->GetEffects().size(), 2u);
}

TEST_F(EffectTest, RemovalRunsTheEndActionAndBreaksLeaveUntilTheNextTick) {
    ASSERT_TRUE(skills->AddEffect(71, nullptr, 0, 0, 0, 1));
    ASSERT_TRUE(skills->AddEffect(80, nullptr, 0, 0, 0, 1));
    // Breaking marks the release of 71, whose Special is 2, with end reason 3 and leaves the list
    // alone; Tick then removes the effect and runs its end action.
    EXPECT_TRUE(skills->BreakEffectsBySpecial(2));
    EXPECT_EQ(skills->FindEffect(71)->GetRelease()->GetEndReason(), 3);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{71, 80}));
    skills->Tick(10);
    EXPECT_EQ(Ids(), std::vector<int32_t>{80});
    EXPECT_EQ(host.runs, std::vector<std::string>{"end71+@1"});
    EXPECT_TRUE(skills->RemoveEffect(80));
    EXPECT_FALSE(skills->RemoveEffect(80));
    EXPECT_FALSE(skills->BreakEffectsBySpecial(0));
}

TEST_F(EffectTest, TriggersFireOncePerFrameUntilTheirCountRunsOut) {
    ASSERT_TRUE(skills->AddEffect(90, nullptr, 0, 0, 0, 1));
    // The count comes from m_Trigger_Total and each firing takes one: 2, 1, then 0 ends the
    // effect.
    EXPECT_EQ(skills->FindEffect(90)->m_nRemainTrigger, 2);
    skills->Tick(10);   // no event: nothing fires
    EXPECT_TRUE(host.runs.empty());
    skills->SetCombatEvent(2, 0);
    skills->Tick(10);
    EXPECT_EQ(host.runs, std::vector<std::string>{"trigger+@1"});
    skills->SetCombatEvent(2, 0);
    skills->Tick(10);   // the second firing breaks the release and the same tick removes it
    EXPECT_EQ(host.runs.size(), 2u);
    EXPECT_EQ(skills->FindEffect(90), nullptr);
}

TEST_F(EffectTest, RepeatedDebuffBetweenPlayersIsHalvedThenRefused) {
    FakeCreature& caster = Make(2);
    // The weakening is for casts between players, so both creatures get the user flag. Row 95 then
    // lasts 1000 ms, 500 ms, and is refused the third time.
    caster.user = owner->user = true;
    auto cast = [&] { return skills->AddEffect(95, caster.Cre(), 0, 0, 0, 1); };
    ASSERT_TRUE(cast());
    EXPECT_EQ(skills->FindEffect(95)->GetRelease()->GetLoadingTime(), 1000u);
    // Removed first so that the next cast makes a new release whose time can be read.
    ASSERT_TRUE(skills->RemoveEffect(95));
    ASSERT_TRUE(cast());
    EXPECT_EQ(skills->FindEffect(95)->GetRelease()->GetLoadingTime(), 500u);
    ASSERT_TRUE(skills->RemoveEffect(95));
    EXPECT_FALSE(cast());   // refused inside the window
    // One millisecond past the window of 30000 that the test restores at its end.
    clock.Step(30001);
    ASSERT_TRUE(cast());    // the window has passed: a full one again
    EXPECT_EQ(skills->FindEffect(95)->GetRelease()->GetLoadingTime(), 1000u);
    ASSERT_TRUE(skills->RemoveEffect(95));

    // Without the window, nothing is weakened.
    CSkillContainer::SetDebuffWeakWindow(0);
    // The clock has not moved since the last full cast, which inside a window would have halved
    // this one.
    ASSERT_TRUE(cast());
    EXPECT_EQ(skills->FindEffect(95)->GetRelease()->GetLoadingTime(), 1000u);
    // The window is static and outlives the test, so 30000 is put back for later ones.
    CSkillContainer::SetDebuffWeakWindow(30000);
}

TEST_F(EffectTest, DestroyRemovesEverythingWithEndActions) {
    ASSERT_TRUE(skills->AddEffect(70, nullptr, 0, 0, 0, 1));
    ASSERT_TRUE(skills->AddEffect(80, nullptr, 0, 0, 0, 1));
    skills->Destroy();
    EXPECT_TRUE(skills->GetEffects().empty());
    // Both effects are gone, but row 80 names no end action, so only 70 leaves a trace.
    EXPECT_EQ(host.runs, std::vector<std::string>{"end70+@1"});
}

}  // namespace
