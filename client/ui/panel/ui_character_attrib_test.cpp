/*
 * Runs the character window inside a real world layer and checks it from outside, by reading
 * widgets back through their layout paths. The fixture writes small resource tables, starts the
 * UI, creates a world with one player and points the window's lookup at that player. A test then
 * changes the player's attributes or credits, calls Show so the window reads them, and compares
 * texts, bars, colours and flags. Commands travel the other way: clicks and shortcut events go in,
 * and what the window raises is collected in m_actions, in order. The tables must be loaded before
 * the UI starts, and the lookups must be cleared before the fixture goes away.
 */
#include "ui_character_attrib.h"

#include "game_user.h"
#include "game_world.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qvui_check_button.h"
#include "qvui_progress_bar.h"
#include "qvui_richtext.h"
#include "qvui_scrollbar.h"
#include "qvui_widget.h"
#include "res_loader.h"
#include "res_test_util.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"
#include "ui_text.h"

#include <string>
#include <vector>

namespace {

// The player commands the window raised.
struct ActionLog : qv_base::QvObject {
    // Each handler records its event's name with the trigger number it received, so one comparison
    // of the list proves which commands came, in what order and with which trigger.
    void OnSit(int32_t t) { calls.push_back("SitOrStand(" + std::to_string(t) + ")"); }
    void OnPractice(int32_t t) { calls.push_back("Practice(" + std::to_string(t) + ")"); }
    void OnAttack(int32_t t) { calls.push_back("AttackTarget(" + std::to_string(t) + ")"); }
    std::vector<std::string> calls;
};

class UiCharacterAttribTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        // Forces: 1 of credit 1000, 2 of credit 5 (a step under 1), 3 to 7 for the list.
        m_res.Write("force.csv", "ID,name,credit\r\n1,East,1000\r\n2,Tiny,5\r\n3,F3,100\r\n4,F4,100\r\n5,F5,100\r\n"
                                 "6,F6,100\r\n7,F7,100\r\n");
        // The world layer's system menu needs its help table, the world map its tables.
        m_res.Write("table/help.csv", "helpreference,contentfile\r\n");
        CopySampleMapTables(m_res.Dir());
        SResLoadOptions options;
        // Only the few tables these tests need are written, so loading has to carry on past the
        // absent ones. The overall result is ignored for the same reason, and the check on force 1
        // below shows that the written table was really read.
        options.bKeepGoing = true;
        (void)LoadAllResTables("local/cn/language/", m_res.Dir().c_str(), m_res.Dir().c_str(), options);
        ASSERT_NE(GetForceRes(1), nullptr);
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        // The window is a member of the world layer, so its address can be taken only once the
        // layer exists. The pointer is borrowed and must not be deleted.
        m_pWin = &GetWorldLayer()->GetAttrib();
        m_pWorld = new CGameWorld();
        SetGameWorld(m_pWorld);
        m_pUser = m_pWorld->CreateUser();
        ASSERT_NE(m_pUser, nullptr);
        m_pUser->GetAttr().Name = "Hero";
        // The lambda reads m_pUser when it is called, not now, and it holds the fixture's address.
        // That is why TearDown takes it out again.
        m_pWin->SetUserLookup([this]() { return m_pUser; });
        m_pWin->SetItemWindowsOpener([this]() { m_actions.calls.push_back("item windows"); });
        qv_base::QvEventBroadcast* b = qv_base::qvGetEngineBroadcast();
        b->AddListener(&g_evSitOrStand, &m_actions, &ActionLog::OnSit);
        b->AddListener(&g_evPractice, &m_actions, &ActionLog::OnPractice);
        b->AddListener(&g_evAttackTarget, &m_actions, &ActionLog::OnAttack);
    }
    void TearDown() override {
        // The check covers a SetUp that stopped at a failed assertion before the window was found.
        // The lookup goes first, so nothing during the base tear-down can call back into the
        // fixture, and the tables go last, after the UI that reads them.
        if (m_pWin != nullptr) m_pWin->SetUserLookup(nullptr);
        ClientUiTest::TearDown();
        ReleaseAllResTables();
    }
    std::string Text(const std::string& path) { return W(path.c_str())->GetText(); }
    // Only the level label carries the row number in its own name: row 2 reads
    // "lbRpt2.lbReputationStr2" for it, but "lbRpt2.lbRepName" for the force's name.
    std::string Row(int row, const char* child) {
        const std::string n = std::to_string(row);
        return Text("layWorld.frmAll.frmReputation.lbRpt" + n + "." +
                    (std::string(child) == "lbReputationStr" ? child + n : std::string(child)));
    }
    double RowBar(int row) {
        auto* bar = dynamic_cast<ui::QvUiProgressBar*>(
            W(("layWorld.frmAll.frmReputation.lbRpt" + std::to_string(row) + ".pgReputation").c_str()));
        // -1 is a value no test expects, so a widget of the wrong type fails the comparison
        // instead of passing for an empty bar.
        return bar ? bar->GetValue() : -1.0;
    }
    bool Checked(const char* tab) {
        auto* button = dynamic_cast<ui::QvUiCheckButton*>(W((std::string("layWorld.frmAll.") + tab).c_str()));
        return button && button->IsChecked();
    }
    // The widget's own show flag (its page may be hidden).
    bool Shown(const char* path) { return (W(path)->GetFlag() & ui::Flag::Show) != 0; }
    // Asks IsVisible, unlike Shown above, because the page tests want what the player sees and not
    // just the widget's own flag.
    bool PageShown(const char* page) { return W((std::string("layWorld.frmAll.") + page).c_str())->IsVisible(); }
    // Builds the hint the way hovering does and returns its items joined by "|". The old hint is
    // dropped first, so a label whose handler sets nothing gives an empty string and not the text
    // of an earlier call.
    std::string HintOf(const char* label) {
        ui::QvUiWidget* widget = W((std::string("layWorld.frmAll.frmUser.") + label).c_str());
        widget->SetHintRichText(nullptr);
        widget->OnHint();
        const ui::QvUiRichText* hint = widget->GetHintRichText();
        std::string text;
        if (hint)
            for (const auto& line : hint->Lines())
                for (const auto& item : line.items) text += item.text + "|";
        return text;
    }

    ResFiles m_res;
    CUiCharacterAttrib* m_pWin = nullptr;
    CGameWorld* m_pWorld = nullptr;
    CGameUser* m_pUser = nullptr;
    ActionLog m_actions;
};

TEST_F(UiCharacterAttribTest, CreditRowsShowLevelsNextLevelsAndProgressWithoutDividingByZero) {
    // Force 1 has a full credit of 1000, so a level takes 100: a value of 250 is level 2 with 50
    // of 100 done, and the bar stands at 0.5. Force 3 has steps of 10, so 100 reaches level 10.
    // Force 2 would have a step of 5 / 10, which is 0 in whole numbers and must not be divided by.
    m_pUser->SetCredits({{1, 250}, {2, 3}, {3, 100}, {4, 0}});
    m_pWin->Show();
    EXPECT_EQ(Row(1, "lbRepName"), "East");
    EXPECT_EQ(Row(1, "lbReputationStr"), UiText("msg_credit_show_2"));
    EXPECT_EQ(Row(1, "lbReputation"), UiText("msg_credit_show_3"));
    EXPECT_DOUBLE_EQ(RowBar(1), 0.5);
    EXPECT_EQ(Text("layWorld.frmAll.frmReputation.lbRpt1.pgReputation"), "50/100");
    // A force of credit 5: no step, level 0 and an empty bar.
    EXPECT_EQ(Row(2, "lbReputationStr"), UiText("msg_credit_show_0"));
    EXPECT_DOUBLE_EQ(RowBar(2), 0.0);
    EXPECT_EQ(Text("layWorld.frmAll.frmReputation.lbRpt2.pgReputation"), "");
    // At level 10: a full bar, no bar text, no next level.
    EXPECT_EQ(Row(3, "lbReputationStr"), UiText("msg_credit_show_10"));
    EXPECT_EQ(Row(3, "lbReputation"), "");
    EXPECT_DOUBLE_EQ(RowBar(3), 1.0);
    EXPECT_EQ(Text("layWorld.frmAll.frmReputation.lbRpt3.pgReputation"), "");
    // Level 0 with value 0: "0/step" and the next level's name.
    EXPECT_EQ(Text("layWorld.frmAll.frmReputation.lbRpt4.pgReputation"), "0/10");
    EXPECT_EQ(Row(4, "lbReputation"), UiText("msg_credit_show_1"));
    EXPECT_TRUE(Shown("layWorld.frmAll.frmReputation.lbRpt4"));
    // Four credits fill four of the five rows; a row without an entry has to be hidden, not left
    // with old text.
    EXPECT_FALSE(Shown("layWorld.frmAll.frmReputation.lbRpt5"));
    EXPECT_FALSE(Shown("layWorld.frmAll.frmReputation.scrRpt")) << "five or fewer: no scroll bar";
}

TEST_F(UiCharacterAttribTest, SixCreditsScrollByOne) {
    // Six entries in five rows leave one hidden entry, so the scroll bar's maximum is 6 - 5 = 1.
    // At position 1 the first entry shown is 1 × 1 / 1 = 1, which puts F4 in row 1 and the last
    // entry, East, in row 5.
    m_pUser->SetCredits({{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {1, 6}});
    m_pWin->Show();
    auto* bar = dynamic_cast<ui::QvUiScrollBar*>(W("layWorld.frmAll.frmReputation.scrRpt"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(Shown("layWorld.frmAll.frmReputation.scrRpt"));
    EXPECT_EQ(bar->GetMaxValue(), 1);
    EXPECT_EQ(Row(1, "lbRepName"), "F3");
    bar->SetValue(1);   // fires the scroll event, which refreshes
    EXPECT_EQ(Row(1, "lbRepName"), "F4");
    EXPECT_EQ(Row(5, "lbRepName"), "East");
}

TEST_F(UiCharacterAttribTest, HintsExplainValuesAndOnlyTheSchoolsMainStatistic) {
    SCreatureAttr& a = m_pUser->GetAttr();
    a.Party = 2;
    a.Level = 10;
    a.Dex.m_nBase = 100;
    a.Dodge.m_nBase = 500;
    // Strength gets a value although its hint is expected to stay empty: the missing hint then
    // comes from the school and not from a zero statistic.
    a.Str.m_nBase = 40;
    a.Con.m_nBase = 30;
    m_pWin->Show();
    // Dodge: dexterity 100, dodge 500 at level 10 is 40.2157 %.
    EXPECT_NE(HintOf("labDodgeRate").find("40.2157"), std::string::npos) << HintOf("labDodgeRate");
    EXPECT_EQ(HintOf("labDodgeRate"), HintOf("4335")) << "a caption explains its value";
    EXPECT_NE(HintOf("labCon").find("150"), std::string::npos) << "constitution x 5";
    EXPECT_FALSE(HintOf("labDex").empty());
    EXPECT_TRUE(HintOf("labStr").empty()) << "school 2's main statistic is dexterity";
    EXPECT_TRUE(HintOf("labWit").empty());
    // These hints are only checked for being there; their figures are not pinned by this test.
    for (const char* label : {"labZhaoJiaRate", "labCritical", "labPhyArmor", "labFireArmor", "labWatorArmor",
                              "labFoArmor", "labPoisonArmor", "labLightArmor"})
        EXPECT_FALSE(HintOf(label).empty()) << label;
    EXPECT_EQ(Text("layWorld.frmAll.frmUser.labDex"), "100");
    EXPECT_EQ(Text("layWorld.frmAll.frmUser.1677"), "(+20.00)");
}

TEST_F(UiCharacterAttribTest, NameColourFollowsThePkThresholdsAndBarsSurviveMissingRows) {
    const SGameSpecialSettings& pk = GetGameSpecialSettings();
    // The values sit exactly on the thresholds, so the test fixes that reaching a threshold is
    // enough to change the colour.
    const std::pair<int32_t, uint32_t> cases[] = {{0, CUiCharacterAttrib::NAME_GREY},
                                                  {pk.nPkYellow, CUiCharacterAttrib::NAME_YELLOW},
                                                  {pk.nPkRed, CUiCharacterAttrib::NAME_RED}};
    m_pUser->GetAttr().Level = 99;   // no experience row in these tables: an empty bar, no division
    for (const auto& [value, colour] : cases) {
        m_pUser->GetAttr().Pk = value;
        // From the second round on the window is already open, so this also checks that Show
        // repaints an open window.
        m_pWin->Show();
        EXPECT_EQ(W("layWorld.frmAll.frmUser.labCharName")->GetTextColor(), colour) << value;
    }
    EXPECT_EQ(Text("layWorld.frmAll.frmUser.labCharName"), "Hero");
    EXPECT_DOUBLE_EQ(dynamic_cast<ui::QvUiProgressBar*>(W("layWorld.frmAll.frmUser.pgbExp"))->GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(dynamic_cast<ui::QvUiProgressBar*>(W("layWorld.frmAll.frmUser.pgbNimbus"))->GetValue(), 0.0);
}

// The damage range is 0.95 and 1.05 times the damage, the least at least 1;
// a damage below 1 (a role the server sent none, rates taken to nothing)
// never shows its maximum under that least.
TEST_F(UiCharacterAttribTest, TheDamageRangeNeverShowsAMaximumBelowItsMinimum) {
    // For 100 the expected text is 94-104, where exact arithmetic would give 95-105, so a change
    // of precision or rounding in the window fails here. For 2, the products 1.9 and 2.1 are cut
    // to 1 and 2. The last three cases have no positive damage: a zero base, an addition that
    // outweighs the base, and a rate of 0.
    const struct {
        SAttrValue dps;
        const char* shown;
    } cases[] = {
        {{100, 0, 100}, "94-104"},
        {{1, 0, 100}, "1-1"},   // the base of a new role at level 1
        {{2, 0, 100}, "1-2"},
        {{0, 0, 100}, "1-1"},
        {{5, -9, 100}, "1-1"},
        {{40, 0, 0}, "1-1"},
    };
    for (const auto& c : cases) {
        m_pUser->GetAttr().Dps = c.dps;
        m_pWin->Show();
        EXPECT_EQ(Text("layWorld.frmAll.frmUser.labPhyDmg"), c.shown) << c.dps.Get();
    }
}

TEST_F(UiCharacterAttribTest, ToggleOpensOnTheUserPageAndTheGodTabChecksTheLevel) {
    qv_base::QvEventBroadcast* b = qv_base::qvGetEngineBroadcast();
    b->SendEvent(&g_evToggleAttribute, int32_t(2));
    EXPECT_FALSE(m_pWin->IsShown()) << "a key release does nothing";
    b->SendEvent(&g_evToggleAttribute, int32_t(1));
    ASSERT_TRUE(m_pWin->IsShown());
    // The window is closed with the action page chosen, so the reopening below can tell a reset to
    // the user page from a page that merely stayed.
    Click("layWorld.frmAll.btAction");
    EXPECT_TRUE(PageShown("frmAction"));
    EXPECT_TRUE(Checked("btAction"));
    b->SendEvent(&g_evToggleAttribute, int32_t(4));
    EXPECT_FALSE(m_pWin->IsShown());
    b->SendEvent(&g_evToggleAttribute, int32_t(1));
    EXPECT_TRUE(PageShown("frmUser")) << "opening always shows the user page";
    EXPECT_FALSE(PageShown("frmAction"));
    // Without a god system the god page needs level 0: it opens.
    Click("layWorld.frmAll.btGod");
    EXPECT_TRUE(PageShown("frmGod"));
    EXPECT_TRUE(Checked("btGod"));
    EXPECT_FALSE(Checked("btUser"));
}

TEST_F(UiCharacterAttribTest, ActionsFromButtonsAndFromTheBars) {
    m_pWin->Show();
    Click("layWorld.frmAll.btAction");
    Click("layWorld.frmAll.frmAction.btNormal1");
    Click("layWorld.frmAll.frmAction.btNormal3");
    EXPECT_TRUE(m_pWin->IsShown());
    // Practice is clicked last because it hides the window, and the two other buttons have to be
    // clicked while it is still open.
    Click("layWorld.frmAll.frmAction.btNormal2");
    EXPECT_FALSE(m_pWin->IsShown()) << "practice from the window hides it";
    EXPECT_EQ(m_actions.calls, (std::vector<std::string>{"SitOrStand(4)", "AttackTarget(4)", "Practice(4)"}));

    // From the bars: kinds 1, 2 and 6 use, 3 and 4 do nothing; practice keeps the window.
    m_actions.calls.clear();
    m_pWin->Show();
    // Shortcut records as the bars would send them: type 4 marks an action and the id says which
    // one. The skill record keeps id 2 but has type 1, so a window that looked only at the id
    // would practise once more.
    SShortcut practice;
    practice.wType = 4;
    practice.dwId = 2;
    SShortcut fuse = practice;
    fuse.dwId = 4;
    SShortcut skill = practice;
    skill.wType = 1;
    qv_base::QvEventBroadcast* b = qv_base::qvGetEngineBroadcast();
    // Five kinds are sent but just three may act, which gives the three "Practice(4)" entries
    // expected below.
    for (int32_t kind : {1, 2, 3, 4, 6}) b->SendEvent(&g_evOnShortcut, kind, int32_t(4), static_cast<void*>(&practice), nullptr);
    b->SendEvent(&g_evOnShortcut, int32_t(1), int32_t(1), static_cast<void*>(&skill), nullptr);
    EXPECT_TRUE(m_pWin->IsShown());
    // Fuse hides the window even when used from a bar, unlike practice, and reaches the other
    // windows through the opener set in SetUp.
    b->SendEvent(&g_evOnShortcut, int32_t(6), int32_t(4), static_cast<void*>(&fuse), nullptr);
    EXPECT_FALSE(m_pWin->IsShown());
    EXPECT_EQ(m_actions.calls,
              (std::vector<std::string>{"Practice(4)", "Practice(4)", "Practice(4)", "item windows"}));
    // A hint kind gives the slot's button the action's hint.
    ui::QvUiWidget* slot = W("layWorld.frSystemButton.btMainShortcut0");
    b->SendEvent(&g_evOnShortcut, int32_t(5), int32_t(4), static_cast<void*>(&fuse), static_cast<void*>(slot));
    ASSERT_NE(slot->GetHintRichText(), nullptr);
    EXPECT_EQ(slot->GetHintRichText()->Lines().at(0).items.at(0).text, UiText("hint_fuse"));
}

TEST_F(UiCharacterAttribTest, AnActionButtonDraggedOntoTheBarBecomesAnActionShortcut) {
    CUiShortcut& bar = GetWorldLayer()->GetShortcut();
    // The shortcut bar has a lookup of its own, apart from the one SetUp gave the window. TearDown
    // does not clear it, so the test does so at its end.
    bar.SetUserLookup([this]() { return m_pUser; });
    ui::QvUiWidget* button = W("layWorld.frmAll.frmAction.btNormal3");
    // Starting the drag makes the window attach a shortcut record to the button; that record, not
    // the button's name, tells the bar what was dropped.
    m_desktop->BeginDrag(button);
    const SShortcut* record = GetDragData(button);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->wType, 4);
    EXPECT_EQ(record->dwId, 3u);
    EXPECT_EQ(record->wSource, CUiCharacterAttrib::SOURCE_ACTION_BUTTON);
    m_desktop->BeginDrag(nullptr);
    // The drop event carries the dragged widget as an integer, and the receiving slot turns it
    // back into a pointer, so the button must still exist at this moment.
    ui::SUiEventArgs drop(ui::UI_EVENT_DRAG_IN, reinterpret_cast<intptr_t>(button));
    W("layWorld.frSystemButton.btMainShortcut5")->OnDragIn(&drop);
    // Slot 5 of bar 0 belongs to the widget "btMainShortcut5" that took the drop.
    EXPECT_EQ(bar.MainSlot(0, 5).wType, 4);
    EXPECT_EQ(bar.MainSlot(0, 5).dwId, 3u);
    bar.SetUserLookup(nullptr);
}

}  // namespace
