// The team search client in the client-system harness on the sample
// interface: the wire of its commands, publishing at most once per two
// seconds and not while in a team, the search button's pause, the result
// list read until a record does not read, and the result actions.
#include "gs_harness.h"
#include "gs_team_build_clt.h"

#include "game_user.h"
#include "qv_mem_packet.h"
#include "qvui_check_button.h"
#include "qvui_combobox.h"
#include "qvui_listbox.h"
#include "misc_formatter.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace team_build_test {

// A text as the client looks it up (the sample interface brings the sample
// texts), and the result line for a count.
std::string T(const char* key) { return GetMessageText(key); }
std::string Found(int32_t count) {
    char text[256];
    return FormatText(text, sizeof text, GetMessageText("msg_tbtxt_search_result"), count) >= 0 ? text : "";
}

CGameUser* s_pUser = nullptr;
CGameUser* TestUser() { return s_pUser; }

struct TeamBuildTest : gs_harness::GsHarnessTest {
    CGameSystemTeamBuildClt* system = nullptr;

    void SetUp() override {
        GsHarnessTest::SetUp();
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        for (const char* layer : {"layLogin", "laySelectChar", "layCreateChar"})
            if (ui::QvUiWidget* widget = Widget(layer)) widget->Hide();
        Widget("layWorld")->Show();
        ResShowMissingKeys() = true;
        // Fifth, as a server that numbers it 5 has it.
        ASSERT_TRUE(Start("a = CHarnessIdleSystem\nb = CHarnessIdleSystem\nc = CHarnessIdleSystem\n"
                          "d = CHarnessIdleSystem\nteam_build = CGameSystemTeamBuildClt"));
        system = dynamic_cast<CGameSystemTeamBuildClt*>(System("team_build"));
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(system->GetIndex(), 5);
        s_pUser = user;
        CGameSystemTeamBuildClt::SetUserLookup(&TestUser);
    }
    void TearDown() override {
        GsHarnessTest::TearDown();
        ResShowMissingKeys() = false;
        CGameSystemTeamBuildClt::SetUserLookup(nullptr);
        s_pUser = nullptr;
    }
    ui::QvUiComboBox* Combo(const char* path) { return dynamic_cast<ui::QvUiComboBox*>(Widget(path)); }
    ui::QvUiListBox* List() { return dynamic_cast<ui::QvUiListBox*>(Widget("layWorld.frmNewTeam.frmFindPlayer.lstNeed")); }
    // The player picks a line of a combo box's list.
    void Choose(ui::QvUiComboBox* combo, int32_t index) {
        ASSERT_NE(combo, nullptr);
        ui::QvUiListBox* list = combo->GetDropList();
        list->SelectLine(index);
        ui::SUiEventArgs args(0);
        list->EventLButtonDown.Fire(list, &args);
    }
    void Expect(const std::string& line) {
        std::string error;
        EXPECT_TRUE(RunLine(line, error)) << line << ": " << error;
    }
    std::string Label() { return Widget("layWorld.frmNewTeam.frmFindPlayer.lbSearchNumber")->GetText(); }
};

TEST_F(TeamBuildTest, TheFormSaysWhenItOpensAndSearchesAtMostEveryTwoSeconds) {
    EXPECT_EQ(Widget("layWorld.frMove.History4")->GetText(), T("msg_tb_name"));
    ASSERT_TRUE(Click("layWorld.frMove.History4"));
    Expect("expect send 01 00 05 65 00");
    ASSERT_TRUE(Click("layWorld.frmNewTeam.btUser"));
    EXPECT_TRUE(Widget("layWorld.frmNewTeam.frmFindPlayer")->IsVisible());
    EXPECT_FALSE(Widget("layWorld.frmNewTeam.frmNeedTeam")->IsVisible());
    EXPECT_TRUE(dynamic_cast<ui::QvUiCheckButton*>(Widget("layWorld.frmNewTeam.btUser"))->IsChecked());

    // Without a kind and a case: a box, nothing sent.
    ASSERT_TRUE(Click("layWorld.frmNewTeam.frmFindPlayer.btRenovate"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, T("msg_tb_select_type"));
    Expect("expect nosend");

    // Kind 1 (dungeons; the harness has no dungeon table, so the case is the test's own), case 7.
    Choose(Combo("layWorld.frmNewTeam.frmFindPlayer.cmbTeamNeed"), 0);
    ui::QvUiComboBox* cases = Combo("layWorld.frmNewTeam.frmFindPlayer.cmbCaseName");
    ASSERT_TRUE(cases->AddItem("case seven", 7));
    Choose(cases, 0);
    ASSERT_TRUE(Click("layWorld.frmNewTeam.frmFindPlayer.btRenovate"));
    Expect("expect send 01 00 05 68 00 01 00 00 00 07 00 00 00");
    EXPECT_EQ(Label(), T("msg_tbtxt_search"));
    EXPECT_FALSE(Widget("layWorld.frmNewTeam.frmFindPlayer.btRenovate")->IsEnabled());
    // The button comes back three seconds after the search.
    Tick(2000);
    EXPECT_FALSE(Widget("layWorld.frmNewTeam.frmFindPlayer.btRenovate")->IsEnabled());
    Tick(1000);
    EXPECT_TRUE(Widget("layWorld.frmNewTeam.frmFindPlayer.btRenovate")->IsEnabled());
    ASSERT_TRUE(Click("layWorld.frmNewTeam.frmFindPlayer.btRenovate"));
    Expect("expect send 01 00 05 68 00 01 00 00 00 07 00 00 00");

    Widget("layWorld.frmNewTeam")->Hide();
    Expect("expect send 01 00 05 66 00");
    Expect("expect nosend");
}

TEST_F(TeamBuildTest, PublishingNeedsAWholeRowAndGoesOncePerTwoSeconds) {
    Widget("layWorld.frmNewTeam")->Show();
    Expect("expect send 01 00 05 65 00");
    // A kind alone in every row.
    Choose(Combo("layWorld.frmNewTeam.frmNeedTeam.cmbNeed1"), 1);
    ASSERT_TRUE(Click("layWorld.frmNewTeam.frmNeedTeam.btSendInfo"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, T("msg_tb_select_type"));
    Expect("expect nosend");
    // Row 2: a dungeon wish of case 12.
    Choose(Combo("layWorld.frmNewTeam.frmNeedTeam.cmbNeed2"), 0);
    ASSERT_TRUE(Combo("layWorld.frmNewTeam.frmNeedTeam.cmbInfo2")->AddItem("twelve", 12));
    Choose(Combo("layWorld.frmNewTeam.frmNeedTeam.cmbInfo2"), 0);
    ASSERT_TRUE(Click("layWorld.frmNewTeam.frmNeedTeam.btSendInfo"));
    Expect("expect send 01 00 05 67 00 02 00 00 00 00 00 00 00 01 00 00 00 0c 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_FALSE(Widget("layWorld.frmNewTeam.frmNeedTeam.btSendInfo")->IsEnabled());
    EXPECT_FALSE(Widget("layWorld.frmNewTeam.frmNeedTeam.cmbNeed2")->IsEnabled());
    // A second publish in the same or the next second sends nothing.
    system->ResetNeedTeam();
    ASSERT_TRUE(Combo("layWorld.frmNewTeam.frmNeedTeam.cmbInfo2")->AddItem("twelve", 12));
    Choose(Combo("layWorld.frmNewTeam.frmNeedTeam.cmbInfo2"), 0);
    ASSERT_TRUE(Click("layWorld.frmNewTeam.frmNeedTeam.btSendInfo"));
    Tick(1000);
    ASSERT_TRUE(Click("layWorld.frmNewTeam.frmNeedTeam.btSendInfo"));
    Expect("expect nosend");
    // "s2c_tb_finish" opens the rows again; withdrawing sends 105.
    EXPECT_EQ(Command(5, CGameSystemTeamBuildClt::TB_RECV_FINISH, {}), 0);
    EXPECT_TRUE(Widget("layWorld.frmNewTeam.frmNeedTeam.btSendInfo")->IsEnabled());
    EXPECT_EQ(Combo("layWorld.frmNewTeam.frmNeedTeam.cmbInfo2")->GetDropList()->getLineCount(), 0);
    ASSERT_TRUE(Click("layWorld.frmNewTeam.frmNeedTeam.btAllDelt"));
    Expect("expect send 01 00 05 69 00");
}

// An entry of the result list's wire form.
std::vector<uint8_t> Entry(uint32_t id, const std::string& name, const std::string& area, int16_t level, uint8_t party) {
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    (void)out.WriteValue(id);
    (void)out.WriteValue(int64_t(0));
    (void)out.WriteString(name.c_str());
    (void)out.WriteString(area.c_str());
    (void)out.WriteValue(level);
    (void)out.WriteValue(party);
    return {out.GetBuffer(), out.GetBuffer() + out.GetContentBytes()};
}

TEST_F(TeamBuildTest, TheResultListReadsRecordsUntilOneDoesNotRead) {
    Widget("layWorld.frmNewTeam")->Show();
    std::vector<uint8_t> payload = Entry(31, "Ann", "east", 20, 1);
    const std::vector<uint8_t> second = Entry(32, "Bob", "west", 33, 2);
    payload.insert(payload.end(), second.begin(), second.end());
    // A third record cut short is not listed.
    const std::vector<uint8_t> third = Entry(33, "Cid", "north", 40, 3);
    payload.insert(payload.end(), third.begin(), third.begin() + 9);
    EXPECT_EQ(Command(5, CGameSystemTeamBuildClt::TB_RECV_LIST, payload), 0);
    ASSERT_EQ(system->GetResults().size(), 2u);
    ASSERT_EQ(List()->getLineCount(), 2);
    EXPECT_EQ(List()->GetCellText(1, 0), "Bob");
    EXPECT_EQ(List()->GetCellText(1, 1), "33");
    EXPECT_EQ(List()->GetCellText(1, 3), "west");
    EXPECT_EQ(Label(), Found(2));

    // No selection: the actions ask for one.
    ASSERT_TRUE(Click("layWorld.frmNewTeam.btUser"));
    ASSERT_TRUE(Click("layWorld.frmNewTeam.frmFindPlayer.btAddTeam"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, T("msg_tb_nouser"));
    List()->SelectLine(1);
    ASSERT_TRUE(Click("layWorld.frmNewTeam.frmFindPlayer.btSendMessage"));
    EXPECT_EQ(boxes.size(), 1u);

    // An empty list clears it and says 0.
    EXPECT_EQ(Command(5, CGameSystemTeamBuildClt::TB_RECV_LIST, {}), 0);
    EXPECT_TRUE(system->GetResults().empty());
    EXPECT_EQ(List()->getLineCount(), 0);
    EXPECT_EQ(Label(), Found(0));
}

}  // namespace team_build_test
