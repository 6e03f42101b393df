// The skill and effect tooltips as rich-text dumps: the duration keys, the
// lines an active, a passive and an overridden skill show, the phase line,
// the cut of an over-long line, and the effect's temporary release that lends
// its parameters to the description and gives the engine's current release
// back.
#include "gs_skill_tip.h"

#include "game_expression.h"
#include "game_formula.h"
#include "gs_release_expr.h"
#include "gs_skill_clt_test_util.h"
#include "gs_skill_release_action.h"
#include "qvui_richtext.h"
#include "qvui_richtext_dump.h"

#include <map>

namespace {

using skill_clt_test::SkillCltTest;

// The table is a function-local static that is never changed after it is built, so the c_str()
// pointers Lookup hands out stay valid for the whole run.
const std::map<std::string, std::string>& Texts() {
    static const std::map<std::string, std::string> texts = {
        {"font_title", "fntTitle"}, {"font_s_18", "18"}, {"msg_level", "Level"}, {"msg_energy", "Energy"},
        {"msg_mp", "Mana"}, {"MSG_DISTANCE", "Range"}, {"MSG_SKILL_TYPE", "Type: %s"}, {"msg_fire", "fire"},
        {"MSG_RELEASE", "Instant"}, {"MSG_ULTRA_DMG", "True damage %d%%"},
        {"MSG_PRETIME_5", "Prepare %d s"}, {"MSG_LOADTIME_6", "Channel %.1f s"},
        {"MSG_CD_2", "cd2 %d %d"}, {"MSG_CD_3", "cd3 %d %d"}, {"MSG_CD_4", "cd4 %d"}, {"MSG_CD_5", "cd5 %d"},
        {"MSG_CD_6", "cd6 %.1f"}, {"MSG_CDLEFT_5", "left5 %d"}, {"MSG_CDLEFT_3", "left3 %d %d"},
    };
    return texts;
}
// An unknown key comes back as itself, so a tooltip that asks for a key outside the table shows
// the key's name in the dump and the comparison fails visibly.
const char* Lookup(const char* key) {
    const auto it = Texts().find(key);
    return it != Texts().end() ? it->second.c_str() : key;
}

// Fixture for the tooltip tests: the message lookup is installed after the base set-up and taken
// out before the base tear-down, so the language texts are in place for the whole test body. Rows
// are made first, then learned; a test may still edit a row afterwards, because BuildSkillTip
// reads it again on every call.
struct SkillTipTest : SkillCltTest {
    void SetUp() override {
        SkillCltTest::SetUp();
        SetMessageTextLookup(&Lookup);
    }
    void TearDown() override {
        SetMessageTextLookup(nullptr);
        SkillCltTest::TearDown();
    }
    // An active skill row with a cost of 30, range 100 and no phase times.
    CSkillClass* Row(int32_t id, const char* name) {
        CSkillClass* row = AddRow(id, 2, 1, 0);
        row->Name = name;
        row->UseMp = ReleaseCompile("30");
        return row;
    }
    // Hands back the instance the user's container holds, not a copy, so a level or cooldown end
    // written through the pointer is what the container sees too.
    CSkillInstance* Learn(int32_t id) {
        EXPECT_TRUE(user->GetSkills()->AddSkillById(id, false));
        return user->GetSkills()->GetSkill(id);
    }
    // Builds at host.now, so a cooldown end set relative to host.now gives the same remaining time
    // on every run.
    std::string Dump(CSkillInstance* skill) {
        ui::QvUiRichText text;
        BuildSkillTip(text, user, skill, host.now);
        return ui::DumpRichText(text);
    }
};

// Checks which key and arguments a duration picks. 90000 ms is 1 min 30 s and gives "cd3 1 30";
// 61000 ms left is 1 min 1 s and gives "left3 1 1". The families differ below a second: 1500 ms is
// "cd6 1.5" as a cooldown but "left5 1" as remaining time.
TEST_F(SkillTipTest, DurationsTakeTheirFamilysKeys) {
    struct Case {
        int32_t cooldown;
        uint32_t leftMs;   // 0: not cooling
        const char* lines;
    };
    const Case cases[] = {
        {90000, 0, "cd3 1 30"},
        {1500, 0, "cd6 1.5"},
        {60000, 0, "cd4 1"},
        {5000, 0, "cd5 5"},
        {3600000, 0, "cd2 1 0"},   // whole hours: suffix 2 with (h, 0)
        {90000, 1500, "cd3 1 30|left5 1"},
        {90000, 61000, "cd3 1 30|left3 1 1"},
        {0, 1500, ""},             // no cooldown: neither line
    };
    CSkillClass* row = Row(10, "Bolt");
    CSkillInstance* skill = Learn(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cooldown) + " left " + std::to_string(c.leftMs));
        // The learned skill uses this same row, so swapping the expression is enough to change the
        // next tooltip; a null expression stands for no cooldown.
        row->m_ReleaseParam.CDTime = c.cooldown > 0 ? ReleaseCompile(std::to_string(c.cooldown)) : nullptr;
        // An end of 0 means not cooling, which the builder tests separately from the signed
        // difference to now.
        skill->m_dwCDEnd = c.leftMs > 0 ? host.now + c.leftMs : 0;
        ui::QvUiRichText text;
        BuildSkillTip(text, user, skill, host.now);
        std::string lines;
        // The row has no damage type, talent flag, real damage or description, so whatever follows
        // the first four lines belongs to the cooldown.
        for (size_t i = 4; i < text.Lines().size(); ++i) {   // after title, cost, range, phase
            if (!lines.empty()) lines += "|";
            lines += text.Lines()[i].items.at(0).text;
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(SkillTipTest, ActiveSkillShowsEveryLineInOrder) {
    CSkillClass* row = Row(11, "Fire Seal");
    row->m_ReleaseParam.DmgType = 1;
    row->m_ReleaseParam.m_bHasPreAct = true;
    row->m_ReleaseParam.PreTime = ReleaseCompile("2000");
    row->m_ReleaseParam.CDTime = ReleaseCompile("7000");
    // Counted in thousandths: 1500 * 100 / 1000 gives the 150% of line L8.
    row->m_ReleaseParam.RealDmgTime = 1500;
    // The field is filled before the text is split at the line feed, so "$2*3$" becomes 6 and the
    // two halves become lines L9 and L10.
    row->Desc = "Burns $2*3$ foes.\nSecond line";
    CSkillInstance* skill = Learn(11);
    skill->m_dwCDEnd = host.now + 2000;
    EXPECT_EQ(Dump(skill),
              "L1: text \"Fire Seal\" font \"fntTitle\" size 18 color ff77aa00\n"
              "L2: text \"Type: fire\" font - size - color ffe0e0e0\n"
              "L3: text \"Energy: 30\" font - size - color ffe0e0e0\n"
              "L4: text \"Range: 100\" font - size - color ffe0e0e0\n"
              "L5: text \"Prepare 2 s\" font - size - color ffe0e0e0\n"
              "L6: text \"cd5 7\" font - size - color ffe0e0e0\n"
              "L7: text \"left5 2\" font - size - color ffddcc11\n"
              "L8: text \"True damage 150%\" font - size - color ffe0e0e0\n"
              "L9: text \"Burns 6 foes.\" font - size - color ff00aadd\n"
              "L10: text \"Second line\" font - size - color ff00aadd\n");
    // Another school pays mana.
    user->GetAttr().Party = 0;
    // Only schools 1 and 2 select the energy label; the amount is still the row's cost of 30.
    EXPECT_NE(Dump(skill).find("text \"Mana: 30\""), std::string::npos);
}

// The damage type and cooldown are set on purpose: a passive row must suppress both lines, and
// TalentDesc must win over Desc because the row is a talent.
TEST_F(SkillTipTest, PassiveTalentShowsTitleLevelAndDescription) {
    CSkillClass* row = Row(12, "Inner Calm");
    row->IsPassive = true;
    row->IsTalent = true;
    row->SkillMaxLevel = 5;
    row->m_ReleaseParam.DmgType = 1;
    row->m_ReleaseParam.CDTime = ReleaseCompile("9000");
    row->Desc = "Own text";
    row->TalentDesc = "Talent text";
    CSkillInstance* skill = Learn(12);
    // The current level comes from the instance, the maximum from the row, hence "Level 3/5".
    skill->m_cLevel = 3;
    EXPECT_EQ(Dump(skill),
              "L1: text \"Inner Calm\" font \"fntTitle\" size 18 color ff77aa00\n"
              "L2: text \"Level 3/5\" font - size - color ffe0e0e0\n"
              "L3: text \"Talent text\" font - size - color ff00aadd\n");
}

// The flags choose the line, not the times: a pre-act of 0 ms still shows "Prepare 0 s", and with
// both flags set the pre-act wins because it is tested first.
TEST_F(SkillTipTest, PhaseLineFollowsTheReleaseFlags) {
    struct Case {
        bool preAct, loading;
        const char* line;
    };
    const Case cases[] = {
        {false, false, "Instant"},   // a pre-act of 0 without loading
        {true, false, "Prepare 0 s"},
        {false, true, "Channel 1.5 s"},
        {true, true, "Prepare 0 s"},
    };
    CSkillClass* row = Row(13, "Rain");
    row->m_ReleaseParam.PreTime = ReleaseCompile("0");
    row->m_ReleaseParam.LoadingTime = ReleaseCompile("1500");
    CSkillInstance* skill = Learn(13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        row->m_ReleaseParam.m_bHasPreAct = c.preAct;
        row->m_ReleaseParam.m_bHasLoading = c.loading;
        ui::QvUiRichText text;
        BuildSkillTip(text, user, skill, host.now);
        ASSERT_GE(text.Lines().size(), 4u);
        EXPECT_EQ(text.Lines()[3].items.at(0).text, c.line);
    }
}

// Naming an override in the row changes nothing until the user holds it. The first dump, taken
// before skill 15 is learned, keeps range 100 and the plain text; the second takes both from skill
// 15.
TEST_F(SkillTipTest, OverrideTheUserHoldsGivesTheValuesAndDescription) {
    CSkillClass* row = Row(14, "Cleave");
    row->Desc = "Plain cleave";
    CSkillClass* swift = Row(15, "Swift Cleave");
    swift->m_ReleaseParam.TargetRange = 160;
    swift->Desc = "Swift text";
    row->m_pReplaceTalent = swift;
    CSkillInstance* skill = Learn(14);
    std::string without = Dump(skill);
    EXPECT_NE(without.find("\"Range: 100\""), std::string::npos);
    EXPECT_NE(without.find("\"Plain cleave\""), std::string::npos);
    Learn(15);
    const std::string with = Dump(skill);
    EXPECT_NE(with.find("\"Cleave\" font \"fntTitle\""), std::string::npos);   // the title stays the skill's own
    EXPECT_NE(with.find("\"Range: 160\""), std::string::npos);
    EXPECT_NE(with.find("\"Swift text\""), std::string::npos);
}

TEST_F(SkillTipTest, OverlongLineIsCutAtAWholeCharacter) {
    CSkillClass* row = Row(16, "Long");
    // The limit is 4095 bytes, one less than the buffer. 4094 + 2 = 4096 exceeds it, so the cut
    // falls before the double-byte character and the tail goes with it.
    row->IsPassive = true;
    // 4094 ASCII bytes and a double-byte character straddling the 4095th.
    row->Desc = std::string(4094, 'a') + "\xB7\xA8" + "tail";
    CSkillInstance* skill = Learn(16);
    ui::QvUiRichText text;
    BuildSkillTip(text, user, skill, host.now);
    ASSERT_EQ(text.Lines().size(), 2u);
    EXPECT_EQ(text.Lines()[1].items.at(0).text, std::string(4094, 'a'));
}

TEST_F(SkillTipTest, MissingSkillOrRowLeavesTheTextEmpty) {
    ui::QvUiRichText text;
    // A stale line is put in first, to prove the text is cleared even when there is no skill to
    // show.
    text.Lines().emplace_back();
    BuildSkillTip(text, user, nullptr, host.now);
    EXPECT_TRUE(text.Lines().empty());
    CSkillInstance orphan(999, 1, nullptr);
    BuildSkillTip(text, user, &orphan, host.now);
    EXPECT_TRUE(text.Lines().empty());
    CEffectInstance effect(998, nullptr);
    BuildEffectTip(text, user, &effect);
    EXPECT_TRUE(text.Lines().empty());
}

struct EffectTipTest : SkillTipTest {
    // The skill system takes ownership of the row; the returned pointer is borrowed.
    CEffectClass* EffectRow(int32_t id, const char* desc) {
        auto made = std::make_unique<CEffectClass>();
        made->ID = uint16_t(id);
        made->Name = "Burning";
        made->Desc = desc;
        return GetSkillSystem()->AddEffectClass(std::move(made));
    }
};

// The outer release carries 77 and 78, so a field evaluated against the wrong release would show
// those numbers. Two fields in one text also check that the temporary release is set again before
// the second, and {0, 4} that one non-zero parameter is enough to lend both.
TEST_F(EffectTipTest, ParametersFillEveryFieldAndTheCurrentReleaseComesBack) {
    CEffectClass* row = EffectRow(900, "Loses $EffParam1$ and $EffParam2$ life.");
    CGameExpression* engine = GetGameExpression();
    CReleaseAction outer;
    outer.m_nEffectParam[0] = 77;
    outer.m_nEffectParam[1] = 78;
    struct Case {
        int32_t p0, p1;
        const char* line;
    };
    const Case cases[] = {
        {8, -9, "Loses 8 and -9 life."},
        {0, 4, "Loses 0 and 4 life."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CEffectInstance effect(900, row);
        if (c.p0 != 0) effect.SetParam(0, c.p0);
        if (c.p1 != 0) effect.SetParam(1, c.p1);
        engine->m_pRelease = &outer;
        ui::QvUiRichText text;
        BuildEffectTip(text, user, &effect);
        EXPECT_EQ(engine->m_pRelease, &outer);
        EXPECT_EQ(ui::DumpRichText(text), "L1: text \"Burning\" font \"fntTitle\" size 18 color ff77aa00\n"
                                          "L2: text \"" + std::string(c.line) + "\" font - size - color ff00aadd\n");
    }
    // No parameters: no temporary release; the engine's release is still put back.
    CEffectInstance plain(900, row);
    ui::QvUiRichText text;
    // With no parameters and no current release the fields come out as 0.
    engine->m_pRelease = nullptr;
    BuildEffectTip(text, user, &plain);
    EXPECT_EQ(text.Lines().at(1).items.at(0).text, "Loses 0 and 0 life.");
    engine->m_pRelease = &outer;
    BuildEffectTip(text, user, &plain);
    EXPECT_EQ(engine->m_pRelease, &outer);
    // The engine outlives this test while outer is a local, so the pointer must not be left
    // behind.
    engine->m_pRelease = nullptr;
}

// A single "$" makes the count odd, so the text stays unfilled but is still split at its line
// feed. Parameter 5 forces the path with the temporary release, which must be gone afterwards.
TEST_F(EffectTipTest, OddFieldMarksLeaveTheTextAndRestoreTheRelease) {
    CEffectClass* row = EffectRow(901, "Broken $EffParam1 text\nnext");
    CEffectInstance effect(901, row);
    effect.SetParam(0, 5);
    CGameExpression* engine = GetGameExpression();
    engine->m_pRelease = nullptr;
    ui::QvUiRichText text;
    BuildEffectTip(text, nullptr, &effect);
    EXPECT_EQ(engine->m_pRelease, nullptr);
    ASSERT_EQ(text.Lines().size(), 3u);
    EXPECT_EQ(text.Lines()[1].items.at(0).text, "Broken $EffParam1 text");
    EXPECT_EQ(text.Lines()[2].items.at(0).text, "next");
}

}  // namespace
