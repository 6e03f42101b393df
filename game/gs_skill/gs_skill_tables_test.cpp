/*
 * Checks how csv lines become skill and effect rows, and how the skill system loads its files,
 * links talents and keeps old rows through a reload. The first group feeds csv text straight into
 * tables of its own. The second writes small files to a scratch directory and runs Init on the
 * process-wide system, so its fixture has to point that system at the directory first.
 */
#include "gs_skill_test_util.h"

#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

using skill_test::SkillTest;

namespace {

// These tables belong to the fixture and not to the skill system, so loading them links no
// talents.
struct SkillTablesTest : SkillTest {
    CGameResTableSkill skills;
    CGameResTableEffect effects;
};

TEST_F(SkillTablesTest, SkillLineReadsItsCellsByTheirRules) {
    ASSERT_TRUE(LoadText(skills,
                         "ID,SkillType,IsPassive,IsTalent,Talents,ReleaseCondition,ReleaseType,UseMp,Icon\n"
                         "5,2,,1,12;;15,a > 1&&b < 2,2,30,ic_5\n"
                         "6,0,1,0,12;15,,3,,\n",
                         0));
    const CSkillClass* talent = skills.Find(5);
    ASSERT_NE(talent, nullptr);
    EXPECT_FALSE(talent->IsPassive);   // an empty cell is 0
    // "12;;15" is split at the semicolons and the empty middle part is kept as 0, giving three
    // entries.
    EXPECT_EQ(talent->Talents, (std::vector<int32_t>{12, 0, 15}));
    // The cell "a > 1&&b < 2" is cut at "&&" into two conditions.
    EXPECT_EQ(talent->ReleaseCondition.size(), 2u);
    EXPECT_NE(talent->UseMp, nullptr);
    EXPECT_EQ(talent->Icon, "ic_5");
    EXPECT_TRUE(talent->m_ReleaseParam.m_bHasPreAct && talent->m_ReleaseParam.m_bHasLaunch);
    const CSkillClass* plain = skills.Find(6);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->Talents.empty());   // only talents read the list
    EXPECT_TRUE(plain->IsPassive);

    // A language line touches only the texts.
    ASSERT_TRUE(LoadText(skills, "ID,Name,Desc,TalentDesc,SkillType\n5,Blade,Cuts,More,9\n", 1));
    EXPECT_EQ(talent->Name, "Blade");
    EXPECT_EQ(talent->TalentDesc, "More");
    // The language line carries SkillType 9, yet the 2 from the data line stays. The row is
    // changed in place, so the pointer found earlier still serves.
    EXPECT_EQ(talent->SkillType, 2);
}

TEST_F(SkillTablesTest, LinesFailOnlyThroughTheirIdOrReleaseParameters) {
    qv_test::ScopedLogCapture log;
    // A Special of 16 is refused as a release parameter; the ids 65535 and -3 below are refused as
    // ids. None of the failed skill lines leaves a row behind.
    EXPECT_FALSE(LoadText(skills, "ID,Special\n5,16\n", 0));
    EXPECT_TRUE(log.Contains("ReleaseParam Special Error!\n"));
    EXPECT_TRUE(log.Contains("Res Table 'test.csv': Error, line = 1, id = '5'\n"));
    EXPECT_FALSE(LoadText(skills, "ID\n65535\n", 0));
    EXPECT_FALSE(LoadText(effects, "ID\n-3\n", 0));
    EXPECT_EQ(skills.GetRowCount(), 0u);
}

TEST_F(SkillTablesTest, LanguageLinesForUnknownIdsAreReportedAndSkipped) {
    ASSERT_TRUE(LoadText(skills, "ID,ReleaseType\n5,1\n", 0));
    // Capturing starts after the data load, so the message checked below comes from the language
    // pass.
    qv_test::ScopedLogCapture log;
    EXPECT_TRUE(LoadText(skills, "ID,Name\n5,Blade\n6,Ghost\n", 1, true));
    EXPECT_TRUE(log.Contains("Res Table 'test.csv': ID lan text '6' not found.\n"));
    EXPECT_EQ(skills.Find(6), nullptr);   // no row without its data
    EXPECT_EQ(skills.Find(5)->Name, "Blade");
}

TEST_F(SkillTablesTest, EffectLineIsLoadingOnlyAndReadsTriggersOnlyWithACount) {
    ASSERT_TRUE(LoadText(effects,
                         "ID,m_Type,ReleaseType,m_Trigger_Total,m_bTrigger_CountMiss,m_pTrigger_SelfAttack,"
                         "m_pTrigger_TargetDie,m_bDieDisappear,m_bHide\n"
                         "3,7,2,0,0,x,y,0,1\n"
                         "4,7,1,2,0,x,y,1,0\n",
                         0));
    const CEffectClass* quiet = effects.Find(3);
    ASSERT_NE(quiet, nullptr);
    // Row 3 has a trigger total of 0, so its trigger cells are not read: CountMiss is true
    // although the cell says 0, and the x cell yields no expression. Row 4 has a total of 2, so
    // its 0 makes CountMiss false and both expressions exist.
    EXPECT_TRUE(quiet->m_bTrigger_CountMiss);
    EXPECT_EQ(quiet->m_pTrigger_Self[2], nullptr);
    EXPECT_FALSE(quiet->m_bDieDisappear);
    EXPECT_TRUE(quiet->m_bHide);
    // Release types 2 and 1 both end as loading alone, whereas type 2 on a skill gave a pre-act
    // and a launch.
    for (const CEffectClass* row : {quiet, static_cast<const CEffectClass*>(effects.Find(4))}) {
        const SReleaseParam& p = row->m_ReleaseParam;
        EXPECT_TRUE(!p.m_bHasPreAct && p.m_bHasLoading && !p.m_bHasLaunch);
    }
    const CEffectClass* trigger = effects.Find(4);
    EXPECT_FALSE(trigger->m_bTrigger_CountMiss);
    EXPECT_NE(trigger->m_pTrigger_Self[2], nullptr);
    EXPECT_NE(trigger->m_pTrigger_Target[6], nullptr);
}

// Skill 10 is the target, 11 and 12 replace it and 13 adds to it. There are no local files at the
// start, so a plain Init also covers the skipping of optional ones.
struct SkillLoadTest : SkillTest {
    qv_test::ScratchDir dir{"gs_skill"};
    qv_base::QvFileAnsi files;
    void SetUp() override {
        SkillTest::SetUp();
        qv_base::qvSetEngineFileSystem(&files);
        SSkillResDirs dirs;
        dirs.common = dir / "common/";
        dirs.local = dir / "local/";
        dirs.language = dir / "lang/";
        GetSkillSystem()->SetResDirs(dirs);
        Write("common/table/skill.csv",
              "ID,ReleaseType,IsTalent,m_bInherenceNotOverlay,Talents\n"
              "10,1,0,0,\n11,1,1,0,10\n12,1,1,0,10\n13,1,1,1,10\n");
        Write("lang/skill_desc.csv", "ID,Name\n10,Blade\n11,First\n12,Second\n13,Plus\n");
        Write("common/table/effect.csv", "ID,m_Type\n20,3\n");
        Write("lang/effect_desc.csv", "ID,Name\n20,Burn\n");
    }
    void TearDown() override {
        // The engine holds a pointer to the member files, which is about to be destroyed.
        qv_base::qvSetEngineFileSystem(nullptr);
        SkillTest::TearDown();
    }
    // A failed ASSERT_TRUE leaves just this function: the test is marked failed, but its caller
    // carries on.
    void Write(const std::string& name, const std::string& text) { ASSERT_TRUE(qv_test::WriteFile(dir / name, text)); }
};

TEST_F(SkillLoadTest, LoadsTheFilesAndLinksTalents) {
    ASSERT_TRUE(GetSkillSystem()->Init());
    const CSkillClass* blade = GetSkillSystem()->FindSkillClass(10);
    ASSERT_NE(blade, nullptr);
    EXPECT_EQ(blade->Name, "Blade");
    ASSERT_NE(blade->m_pReplaceTalent, nullptr);
    EXPECT_EQ(blade->m_pReplaceTalent->ID, 12);   // the later replacing talent wins
    ASSERT_EQ(blade->m_AddTalents.size(), 1u);
    EXPECT_EQ(blade->m_AddTalents[0]->ID, 13);
    EXPECT_EQ(GetSkillSystem()->FindEffectClass(20)->Name, "Burn");
    int rows = 0;
    for (auto it = GetSkillSystem()->SkillClassBegin(); it != GetSkillSystem()->SkillClassEnd(); ++it) ++rows;
    EXPECT_EQ(rows, 4);
}

// Loading again (a second world's start in the same process) leaves the rows
// that instances made before still point at: a skill learned from the first
// load is read and removed after the second (under the address checker a
// freed row would stop the test).
TEST_F(SkillLoadTest, RowsOfAnEarlierLoadOutliveALaterOne) {
    ASSERT_TRUE(GetSkillSystem()->Init());
    CSkillInstance* skill = GetSkillSystem()->CreateSkillInstance(10, 1);
    ASSERT_NE(skill, nullptr);
    const CSkillClass* first = GetSkillSystem()->FindSkillClass(10);
    Write("lang/skill_desc.csv", "ID,Name\n10,Edge\n11,First\n12,Second\n13,Plus\n");
    ASSERT_TRUE(GetSkillSystem()->Init());
    EXPECT_EQ(GetSkillSystem()->FindSkillClass(10)->Name, "Edge");
    ASSERT_EQ(skill->GetSkillClass(), first);
    EXPECT_EQ(skill->GetSkillClass()->Name, "Blade");
    // Deleted by hand because TearDown destroys containers only, and before it clears the tables
    // this row lives in.
    CGsSkill::DeleteSkillInstance(&skill);
}

TEST_F(SkillLoadTest, LocaleFilesAreOptionalButMustReadWhenPresent) {
    Write("local/table/skill.csv", "ID,Special\n10,99\n");
    qv_test::ScopedLogCapture log;
    EXPECT_FALSE(GetSkillSystem()->Init());
    EXPECT_TRUE(log.Contains("\xB3\xF5\xCA\xBC\xBB\xAF Local [Skill] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"));
    // The retry also shows that a failed Init does not block a later one. The local files are read
    // last of their kind, so "Edge" wins over "Blade", while the text for 77 makes no row.
    Write("local/table/skill.csv", "ID,ReleaseType\n10,3\n");
    Write("local/table/skill_desc.csv", "ID,Name\n10,Edge\n77,Nobody\n");
    ASSERT_TRUE(GetSkillSystem()->Init());
    EXPECT_EQ(GetSkillSystem()->FindSkillClass(10)->Name, "Edge");
    EXPECT_TRUE(GetSkillSystem()->FindSkillClass(10)->m_ReleaseParam.m_bHasLoading);
    EXPECT_EQ(GetSkillSystem()->FindSkillClass(77), nullptr);
}

TEST_F(SkillLoadTest, TalentNamingAMissingSkillFailsInit) {
    // In "10;;15" skill 10 is found, then the empty part is looked up as 0 and fails before 15 is
    // reached, hence ID=0 in the message. The name First in it shows that texts are loaded before
    // linking.
    Write("common/table/skill.csv", "ID,ReleaseType,IsTalent,Talents\n10,1,0,\n11,1,1,10;;15\n");
    qv_test::ScopedLogCapture log;
    EXPECT_FALSE(GetSkillSystem()->Init());
    // "天赋[First]所增强的技能[ID=0]不存在"
    EXPECT_TRUE(log.Contains("\xCC\xEC\xB8\xB3[First]\xCB\xF9\xD4\xF6\xC7\xBF\xB5\xC4\xBC\xBC\xC4\xDC[ID=0]"));
}

TEST(SkillMarkup, EscapesWhatRichTextReads) {
    EXPECT_EQ(SkillEscapeMarkup("a<b>&\"c\""), "a&lt;b&gt;&amp;&quot;c&quot;");
    EXPECT_EQ(SkillEscapeMarkup("plain"), "plain");
}

}  // namespace
