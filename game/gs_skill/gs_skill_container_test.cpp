/*
 * Checks the skill container against a fake creature, host and clock. The fixture loads the skill
 * rows and keeps pointers to creature 1 and its container. The tests then call the container and
 * compare its return values, the error text it leaves in m_strLastError and the actions the host
 * logged in host.runs. Steps within a test build on one another, so their order matters.
 */
#include "gs_skill_test_util.h"

#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using skill_test::FakeCreature;
using skill_test::SkillTest;

namespace {

// Skill 40 with an AddTmpAction, its replacing talent 41 and adding talents
// 42 and 43; skill 50 without expressions; life skills 60..62.
const char* const CONTAINER_SKILLS =
    "ID,Name,SkillType,SkillMaxLevel,IsPassive,IsTalent,m_bInherenceNotOverlay,Talents,AddTmpAction,"
    "ReleaseType,TargetCount,TargetRange,LoadingTime,CDTime,ExecuteMissRate,UseMp,TargetType\n"
    "40,Sword,2,10,0,0,0,,grant,3,2,150,800,3000,1.7,20,1\n"
    "41,Swift,0,10,1,1,0,40,,1,3,90,200,500,-0.2,5,1\n"
    "42,Reach,0,10,1,1,1,40,,0,1,50,100,-1000,,,1\n"
    "43,Wide,0,10,1,1,1,40,,0,4,0,,,,,1\n"
    "50,Plain,0,10,0,0,0,,,1,0,0,,,,,0\n"
    "60,Herb,3,10,0,0,0,,,1,0,0,,,,,0\n"
    "61,Ore,4,10,0,0,0,,,1,0,0,,,,,0\n"
    "62,Silk,5,10,0,0,0,,,1,0,0,,,,,0\n";

// The network form of a skill carries the whole seconds of cooldown left.
void QvMemPacketRoundTrip(CSkillInstance* skill, uint32_t secondsLeft) {
    qv_base::QvMemPacket out(64, 0);
    out.BeginWrite();
    ASSERT_TRUE(skill->SerializeNet(&out));
    // The seconds fill four bytes from offset 3, so the form must hold at least 3 + 4 = 7.
    ASSERT_GE(out.GetContentBytes(), 7);
    uint32_t seconds = 0;
    std::memcpy(&seconds, out.GetBuffer() + 3, 4);
    EXPECT_EQ(seconds, secondsLeft);
}

struct ContainerTest : SkillTest {
    FakeCreature* owner = nullptr;
    CSkillContainer* skills = nullptr;
    void SetUp() override {
        SkillTest::SetUp();
        ASSERT_TRUE(LoadSkills(CONTAINER_SKILLS));
        ASSERT_TRUE(LoadText(*GetSkillSystem()->GetSkillTable(), "ID,Name\n40,Sword\n50,Plain\n", 1));
        owner = &Make(1);
        // A plain pointer into the creature's unique_ptr: it stays good while that container
        // lives, even if the unique_ptr is moved elsewhere and back.
        skills = owner->skills.get();
        // The label is tied to the action's address; the host then logs a run as label, sign and
        // creature id, such as grant+@1 when done and grant-@1 when undone.
        host.labels[GetSkillSystem()->FindSkillClass(40)->AddTmpAction.get()] = "grant";
    }
    CSkillInstance* Skill(int32_t id) { return skills->GetSkill(id); }
};

// The flag tells a saved source (true) from an unsaved one (false); two unsaved and one saved give
// 3. The skill stays held until both kinds are used up, but its temporary action is undone as soon
// as the unsaved ones run out.
TEST_F(ContainerTest, SourcesAreCountedAndTheLastOneRemovesTheSkill) {
    ASSERT_TRUE(skills->AddSkillById(40, false));
    ASSERT_TRUE(skills->AddSkillById(40, false));
    ASSERT_TRUE(skills->AddSkillById(40, true));
    int32_t sources = 0;
    ASSERT_NE(skills->GetSkill(40, &sources), nullptr);
    EXPECT_EQ(sources, 3);
    EXPECT_EQ(host.runs, std::vector<std::string>{"grant+@1"});   // run once, when it joined

    EXPECT_TRUE(skills->RemoveUnsavedSkill(40));   // 2 -> 1
    EXPECT_EQ(host.runs.size(), 1u);
    EXPECT_TRUE(skills->RemoveUnsavedSkill(40));   // unsaved gone: undone, still held
    EXPECT_EQ(host.runs.back(), "grant-@1");
    ASSERT_NE(skills->GetSkill(40, &sources), nullptr);
    EXPECT_EQ(sources, 1);
    EXPECT_TRUE(skills->RemoveSavedSkill(40));
    EXPECT_EQ(skills->GetSkill(40), nullptr);
    EXPECT_FALSE(skills->RemoveSavedSkill(40));

    // A second instance of a held id is deleted; the held one keeps its values.
    ASSERT_TRUE(skills->AddSkillById(50, true));
    Skill(50)->m_wExp = 77;
    CSkillInstance* copy = GetSkillSystem()->CreateSkillInstance(50, 9);
    // The pointer goes in by address and comes back null, because the instance passed in no longer
    // exists. Level 1 rather than the copy's 9 shows which one survived.
    ASSERT_TRUE(skills->AddSkill(&copy, false));
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(Skill(50)->m_cLevel, 1);
    EXPECT_EQ(Skill(50)->m_wExp, 77);
    EXPECT_TRUE(skills->RemoveSkillCompletely(50));
    EXPECT_FALSE(skills->AddSkillById(999, true));   // no row, no skill
}

TEST_F(ContainerTest, ExperienceRaisesAtMostOneLevelUpToTheOwnersCap) {
    struct Case {
        int32_t ownerLevel;
        uint8_t level;
        uint16_t exp;
        uint16_t amount;
        uint8_t levelAfter;
        uint16_t expAfter;
    };
    // At level 4 the next level costs 1200: 1100 + 200 = 1300 leaves level 5 with 100. An owner at
    // 35 may not take the skill past 4, so its experience stops at 1199. At level 10, the row's
    // maximum, the 100 is dropped. At level 6 the step costs 1600, and the other 63935 stay as
    // experience.
    const Case cases[] = {
        {50, 4, 1100, 200, 5, 100},  {35, 4, 1100, 200, 4, 1199}, {50, 1, 0, 299, 1, 299},
        {50, 1, 0, 300, 2, 0},       {50, 10, 5, 100, 10, 5},      {90, 6, 0, 65535, 7, 63935},
    };
    ASSERT_TRUE(skills->AddSkillById(40, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "owner " << c.ownerLevel << " level " << int(c.level) << " exp " << c.exp);
        owner->level = c.ownerLevel;
        Skill(40)->m_cLevel = c.level;
        Skill(40)->m_wExp = c.exp;
        skills->AddSkillExp(40, c.amount);
        EXPECT_EQ(Skill(40)->m_cLevel, c.levelAfter);
        EXPECT_EQ(Skill(40)->m_wExp, c.expAfter);
    }
}

TEST_F(ContainerTest, InherencesGrantSkillsAndTalentPoints) {
    EXPECT_FALSE(skills->AddInherence(1, 1));   // no inherence system yet
    // Inherence 1 maps to skill 60 at level 1 and 61 at level 2; 0 means no skill. The lookup is
    // static, which is why the test clears it at its end.
    CSkillContainer::SetInherenceSkillLookup([](int32_t id, int32_t level) { return id == 1 ? 59 + level : 0; });
    owner->level = 9;
    EXPECT_EQ(skills->GetFreeTalentPoints(), 0);
    owner->level = 30;
    EXPECT_TRUE(skills->AddInherence(1, 1));
    EXPECT_TRUE(skills->AddInherence(1, 2));
    EXPECT_FALSE(skills->AddInherence(1, 2));   // not above the recorded level
    EXPECT_TRUE(skills->AddInherence(2, 3));    // no skill for it: only recorded
    EXPECT_EQ(skills->GetInherenceLevel(1), 2);
    EXPECT_EQ(skills->GetInherenceLevel(7), -1);
    // Level 30 gives 30 - 9 = 21 points, less the recorded levels: 2 for inherence 1, whose level
    // 1 was overwritten, and 3 for inherence 2. That leaves 16.
    EXPECT_EQ(skills->GetFreeTalentPoints(), 30 - 9 - 5);
    EXPECT_NE(Skill(60), nullptr);   // the earlier level's skill stays
    EXPECT_NE(Skill(61), nullptr);
    EXPECT_TRUE(skills->ClearInherences());
    EXPECT_NE(Skill(60), nullptr);
    // Clearing takes back the skill of the level on record, here 2, so 61 goes and 60 stays.
    EXPECT_EQ(Skill(61), nullptr);
    EXPECT_EQ(skills->GetFreeTalentPoints(), 21);
    CSkillContainer::SetInherenceSkillLookup(nullptr);
}

// Row 41 has m_bInherenceNotOverlay 0 and replaces the skill's values; 42 and 43 have 1 and add to
// them. All three name skill 40 in their Talents column.
TEST_F(ContainerTest, TalentsReplaceOrAddToTheSkillsValues) {
    ASSERT_TRUE(skills->AddSkillById(40, true));
    CSkillInstance* sword = Skill(40);
    EXPECT_EQ(skills->UseSkill_TargetCount(sword), 2);
    EXPECT_EQ(skills->UseSkill_LoadingTime(sword), 800);
    EXPECT_EQ(skills->UseSkill_CDTime(sword), 3000);
    EXPECT_EQ(skills->UseSkill_MissRate(sword), 1.0);   // 1.7 limited
    EXPECT_EQ(skills->UseSkill_UseMp(sword), 20);

    ASSERT_TRUE(skills->AddSkillById(42, true));   // adding talent
    ASSERT_TRUE(skills->AddSkillById(43, true));
    EXPECT_EQ(skills->UseSkill_TargetCount(sword), 2 + 1 + 4);
    // The cells of 42 are summed as signed values: 150 + 50 range, 800 + 100 loading, 3000 - 1000
    // cooldown. The empty cells of 43 add nothing.
    EXPECT_EQ(skills->UseSkill_TargetRange(sword), 200);
    EXPECT_EQ(skills->UseSkill_LoadingTime(sword), 900);
    EXPECT_EQ(skills->UseSkill_CDTime(sword), 2000);
    bool pre = true, loading = false, launch = true;
    skills->GetReleaseFlags(sword, &pre, &loading, &launch);
    EXPECT_TRUE(!pre && loading && !launch);   // adding talents without flags change nothing

    ASSERT_TRUE(skills->AddSkillById(41, true));   // replacing talent hides all the rest
    EXPECT_EQ(skills->UseSkill_TargetCount(sword), 3);
    EXPECT_EQ(skills->UseSkill_LoadingTime(sword), 200);
    EXPECT_EQ(skills->UseSkill_MissRate(sword), 0.0);   // -0.2 limited
    skills->GetReleaseFlags(sword, &pre, &loading, &launch);
    EXPECT_TRUE(!pre && !loading && launch);
    // The modifier still applies on top of the replacing talent: 3 - 5 = -2, held at 0.
    skills->GetSkillModifier(40)->m_sAddMaxTargetCount = -5;
    EXPECT_EQ(skills->UseSkill_TargetCount(sword), 0);
}

TEST_F(ContainerTest, FormulasApplyModifiersOnlyAfterAnExpression) {
    ASSERT_TRUE(skills->AddSkillById(50, true));
    CSkillInstance* plain = Skill(50);
    SSkillModifier* m = skills->GetSkillModifier(50);
    m->m_nAddLoadingTime = 500;
    m->m_nAddCdTime = 700;
    EXPECT_EQ(skills->UseSkill_LoadingTime(plain), 0);   // no expression: the modifier is not added
    EXPECT_EQ(skills->UseSkill_CDTime(plain), 700);      // the cooldown still takes it
    m->m_nAddCdTime = -700;
    EXPECT_EQ(skills->UseSkill_CDTime(plain), 0);

    // A failed own expression gives 0 at once and is logged with the skill's name.
    ASSERT_TRUE(skills->AddSkillById(40, true));
    ASSERT_TRUE(skills->AddSkillById(42, true));
    // The host fails expressions by address, so only the loading time of row 40 breaks. Talent 42
    // would add 100, yet the result is 0: the skill's own failure ends the sum.
    host.failing.insert(GetSkillSystem()->FindSkillClass(40)->m_ReleaseParam.LoadingTime.get());
    qv_test::ScopedLogCapture log;
    EXPECT_EQ(skills->UseSkill_LoadingTime(Skill(40)), 0);
    EXPECT_TRUE(log.Contains("[CSkillContainer::UseSkill_LoadingTime] Expr Error! (Skill = Sword)\n")) << log.Text();
    int32_t low = -1, high = -1;
    skills->UseSkill_DamageRange(Skill(40), &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
}

TEST_F(ContainerTest, RecipesAreListedOnceAndCollectedBySkill) {
    host.recipes = {{1, 301}, {2, 302}, {3, 301}};
    EXPECT_TRUE(skills->AddRecipeById(1));
    EXPECT_TRUE(skills->AddRecipeById(2));
    EXPECT_TRUE(skills->AddRecipeById(3));
    EXPECT_TRUE(skills->AddRecipeById(1));   // already listed: no change
    EXPECT_FALSE(skills->AddRecipeById(9));
    std::vector<const SItemCompose*> found;
    EXPECT_EQ(skills->CollectRecipes(301, found), 2);
    EXPECT_EQ(host.GetRecipeId(found[0]), 1);
    EXPECT_EQ(host.GetRecipeId(found[1]), 3);
    skills->RemoveRecipe(1);
    EXPECT_FALSE(skills->HasRecipe(1));
    EXPECT_EQ(skills->CollectRecipes(301, found), 1);
    skills->ClearRecipes();
    EXPECT_EQ(skills->CollectRecipes(302, found), 0);
}

TEST_F(ContainerTest, CooldownsHoldAcrossTheClockWrap) {
    clock.Set(0xFFFFF000u, clock.TimeSeconds());   // 4096 ms before the tick wraps
    ASSERT_TRUE(skills->AddSkillById(50, true));
    CSkillInstance* plain = Skill(50);
    // In 32 bits 0xFFFFF000 + 10000 gives 5904, which is less than the current tick. The container
    // must therefore judge the distance between the two ticks; a plain comparison would call the
    // cooldown over already.
    plain->m_dwCDEnd = clock.TickMs() + 10000;     // wraps to 5904
    EXPECT_FALSE(skills->CanUseSkill(plain, nullptr, 0, 0));
    EXPECT_EQ(skills->m_strLastError, "<MSG_USESKILL_ERROR2>");
    QvMemPacketRoundTrip(plain, 10);
    clock.Step(10000);
    // The clock now stands at 5904, exactly the end tick, and that already counts as over.
    EXPECT_TRUE(skills->CanUseSkill(plain, nullptr, 0, 0)) << skills->m_strLastError;
}

TEST_F(ContainerTest, HoldAndCooldownTypes) {
    skills->SetTypeCooldown(40, 5000);
    uint32_t end = 0;
    EXPECT_TRUE(skills->GetTypeCooldown(40, &end));
    EXPECT_EQ(end, 5000u);
    EXPECT_FALSE(skills->GetTypeCooldown(50, &end));
    skills->SetPublicCD(1500);
    EXPECT_EQ(skills->GetPublicCDEnd(), clock.TickMs() + 1500);
}

TEST_F(ContainerTest, LifeSkillStudyAndAttackChecks) {
    EXPECT_TRUE(skills->CanStudyLifeSkill(60));
    ASSERT_TRUE(skills->AddSkillById(60, true));
    EXPECT_FALSE(skills->CanStudyLifeSkill(60));
    EXPECT_EQ(skills->m_strLastError, "<MSG_LIFESKILL_EXIST>");
    ASSERT_TRUE(skills->AddSkillById(61, true));
    // Skills 60 and 61 are held, and two life skills are the limit: a third of another type is
    // refused.
    EXPECT_FALSE(skills->CanStudyLifeSkill(62));
    EXPECT_EQ(skills->m_strLastError, "<MSG_LIFESKILL_ERROR5>");
    EXPECT_FALSE(skills->CanStudyLifeSkill(999));
    EXPECT_EQ(skills->m_strLastError, "");

    EXPECT_FALSE(skills->CanAttackWithSkill(999));
    // Skill 40 was not added here: the check goes by the class row, not by what the creature
    // holds.
    EXPECT_TRUE(skills->CanAttackWithSkill(40));
    owner->canRangeAttack = false;
    auto ranged = std::make_unique<CSkillClass>();
    ranged->ID = 70;
    ranged->m_ReleaseParam.TargetRange = 200;
    GetSkillSystem()->AddSkillClass(std::move(ranged));
    EXPECT_FALSE(skills->CanAttackWithSkill(70));
    EXPECT_EQ(skills->m_strLastError, "<MSG_RANGEATT_INVALID>");
}

TEST_F(ContainerTest, CanUseSkillChecksInItsOrder) {
    ASSERT_TRUE(skills->AddSkillById(40, true));
    CSkillInstance* sword = Skill(40);
    FakeCreature& foe = Make(2);
    SReleaseTarget aim;
    aim.m_nKind = 1;
    aim.m_pCreature = foe.Cre();
    // A case changes the state through arrange, then names the expected result and exact error
    // text. A refusal may leave the text empty.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool ok;
        const char* text;
    };
    const uint32_t now = clock.TickMs();
    CSkillClass* row = GetSkillSystem()->FindSkillClass(40);
    // Mana 19 and energy 19 each fall one short of the UseMp of 20 in row 40; a foe at 500 lies
    // beyond its reach of 150.
    const Case cases[] = {
        {"allowed", [] {}, true, ""},
        {"another skill in use", [&] { skills->BeginSkillUse(40, nullptr); }, false, ""},
        {"pk at the limit", [&] { owner->pk = 360; }, false, "<MSG_PK_DISABLE_USE>"},
        {"item in use", [&] { owner->itemInUse = true; }, false, "<MSG_USESKILL_ERROR1>"},
        {"dead", [&] { owner->dead = true; }, false, ""},
        {"cooling down", [&] { sword->m_dwCDEnd = now + 400; }, false, "<MSG_USESKILL_ERROR2>"},
        {"cooldowns off", [&] { sword->m_dwCDEnd = now + 400, owner->cooldowns = false; }, true, ""},
        {"no trump listing it", [&] { row->ActiveLevel = 3; }, true, ""},
        {"trump too low", [&] { row->ActiveLevel = 3, owner->trumpLevel = 2; }, false, "<MSG_USESKILL_ERROR3>"},
        {"trump high enough", [&] { row->ActiveLevel = 3, owner->trumpLevel = 3; }, true, ""},
        {"public cooldown", [&] { skills->SetPublicCD(1000); }, false, ""},
        {"cannot attack", [&] { owner->canAttack = false; }, false, "<MSG_USESKILL_ERROR4>"},
        {"no mana", [&] { owner->mp = 19; }, false, "<MSG_USESKILL_ERROR6>"},
        {"no energy", [&] { owner->energyPayer = true, owner->energy = 19; }, false, "<MSG_USESKILL_ERROR5>"},
        {"within the cooldown tolerance", [&] { sword->m_dwCDEnd = now + 400; }, true, ""},
        {"out of reach", [&] { foe.pos[0] = 500; }, false, "<MSG_USESKILL_ERROR9>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The same 400 ms left that is refused at tolerance 0 passes at 500.
        const uint32_t tolerance = std::string(c.name) == "within the cooldown tolerance" ? 500 : 0;
        EXPECT_EQ(skills->CanUseSkill(sword, &aim, 120, tolerance), c.ok);
        EXPECT_EQ(skills->m_strLastError, c.text);
        // Back to a usable state for the next case.
        skills->EndSkillUse(0);
        skills->SetPublicCD(0);
        // The container is moved out first: assigning a fresh creature would destroy it and leave
        // skills and sword dangling. The creature object itself stays at its address, so owner
        // remains valid.
        std::unique_ptr<CSkillContainer> keep = std::move(owner->skills);
        *owner = FakeCreature{};
        owner->id = 1;
        owner->skills = std::move(keep);
        // Row, skill and foe live outside the creature, so the reset above does not reach them.
        row->ActiveLevel = 0;
        sword->m_dwCDEnd = 0;
        foe.pos[0] = 0;
    }
}

}  // namespace
