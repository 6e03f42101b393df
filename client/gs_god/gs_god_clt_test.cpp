// The god client in the client-system harness: its requests on the wire, the
// server's events, and the god page and practice form on the sample
// interface (texts and model by god level, the skill pages, the bars, the
// model's turn and the practice parameters).
#include "gs_god_clt.h"
#include "gs_god_clt_ui.h"
#include "gs_god_model_view.h"
#include "gs_harness.h"

#include "gs_config.h"
#include "qv_test_log.h"

#include "client_drag.h"
#include "client_globals.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "present_actor.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_event.h"
#include "qvui_progress_bar.h"
#include "res_language.h"
#include "res_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace god_client_test {

// The window gets the player through a plain function pointer, so the player has to be reachable
// from a static. It is null until SetUp has finished the start.
CGameUser* s_pUser = nullptr;
CGameUser* TestUser() { return s_pUser; }

// The bytes of message 1017 for an event of the god system (system id 1).
std::string Sent(const qv_base::QvEventDef& event, const std::string& argumentsHex) {
    // 1017 is 0x03F9, sent low byte first as f9 03, followed by the system id 01 and the event id,
    // again low byte first. An id of 0x0102 would give "f9 03 01 02 01", and the arguments follow
    // after a space.
    const uint16_t id = event.GetRemoteID();
    return gs_harness::ToHex(std::vector<uint8_t>{0xf9, 0x03, 0x01, uint8_t(id), uint8_t(id >> 8)}.data(), 5) +
           (argumentsHex.empty() ? "" : " " + argumentsHex);
}

// An actor that records what the model view asks of it.
struct FakeActor final : IPresentActor {
    // With false, Build fails as it would on a device that refuses the model.
    explicit FakeActor(bool builds) : builds(builds) {}
    bool Build() override { return builds; }
    void SetPoseNotify(QV_PoseNotify*) override {}
    bool PlayPose(const char* name, bool loop, float speed) override {
        // std::to_string writes six decimals, so a looped "wait" at speed 1 is recorded as "wait
        // loop 1.000000".
        pose = std::string(name) + (loop ? " loop " : " once ") + std::to_string(speed);
        return true;
    }
    bool HasCurrentPose() const override { return !pose.empty(); }
    void Start() override {}
    bool IsEnding() const override { return false; }
    bool IsFinished() const override { return false; }
    // Only the height is kept, and of the scale only x; these are the values the tests compare.
    void SetPlacement(const float pos[3], const float[3]) override { z = pos[2]; }
    void SetScale(float x, float, float) override { scale = x; }
    void Render(uint32_t) override {}
    bool builds;
    std::string pose;
    float z = 0.0f;
    float scale = 0.0f;
};

// What the actor factory was asked and what it gives: "" for no instance,
// "unbuilt" for one that does not build on the device.
std::vector<std::string> s_Asked;
// Any text other than "" and "unbuilt" gives an actor that builds, so "ok" is just the normal
// case.
std::string s_Kind = "ok";

// Starts the god system on the sample interface with its own script, experience table and texts,
// so that every expected value below can be worked out from what SetUp writes.
struct GodClientTest : gs_harness::GsHarnessTest {
    CGSGodClt* god = nullptr;
    CGSGodCltUI* ui = nullptr;
    // The skill instances point into this vector, so it must keep its size. SetUp numbers the rows
    // 9001 to 9020.
    std::vector<CSkillClass> rows = std::vector<CSkillClass>(20);
    // The god system's own log (it passes nothing to the root log).
    std::unique_ptr<qv_test::ScopedLogRecorder> godLog;
    // Item classes the bags' items are of (they outlive the player).
    CGsItem items;

    void SetUp() override {
        GsHarnessTest::SetUp();
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        ASSERT_TRUE(ShowWorldLayer());
        // Made before Start so that messages logged during the start are recorded as well and can
        // be shown if it fails.
        godLog = std::make_unique<qv_test::ScopedLogRecorder>(*gs_config::SystemLog(CGSGod::LOG_NAME, nullptr), "god");
        const std::filesystem::path res = m_pDir->Path() / "res";
        std::filesystem::create_directories(res);
        std::filesystem::create_directories(m_pDir->Path() / "config");
        // God skills 9001 to 9012; the gains follow the levels so a test sees them move.
        std::ofstream(m_pDir->Path() / "config" / "god.lua")
            << "OpenFlag = 1\nPractiseConsumeGodPowerPerHour = 25\n"
               "GodSkillSet = { 9001, 9002, 9003, 9004, 9005, 9006, 9007, 9008, 9009, 9010, 9011, 9012 }\n"
               "function GetGodTitle(g) return \"t_\" .. g end\n"
               "function GetGodModel(g) return \"god_\" .. g end\n"
               "function GetGodHint(g, s) return \"h_\" .. s end\n"
               "function GetGodExpInc(l, g) return l * 10 + g end\n"
               "function GetGodNimbusInc(l, g) return l * 20 + g end\n"
               "function GetZiXuanGuoExpIncPerHour(l, g) return 1 end\n"
               "function GetZiXuanGuoNimbusIncPerHour(l, g) return 2 end\n"
               "function GetZiXuanGuoExpandPerHour(l, g) return 3 end\n"
               "function GetYuanLingJingHunNimbusIncPerHour(l, g) return 4 end\n"
               "function GetYuanLingJingHunExpandPerHour(l, g) return 5 end\n";
        // God level 1 has an "exp" of 0: its bar shows empty.
        std::ofstream(res / "god_exp.csv") << "ID,lev,exp\r\n1,1,0\r\n2,2,1000\r\n";

        // The statics outlive a single test, so what an earlier one recorded or chose is reset.
        s_Asked.clear();
        s_Kind = "ok";
        // The lambda captures nothing and works on the statics, which is why the record and the
        // choice of actor are not members. The name is noted before the choice, so a refused
        // request is recorded too.
        CGodModelView::SetActorFactory([](const char* name) -> std::unique_ptr<IPresentActor> {
            s_Asked.push_back(name);
            if (s_Kind.empty()) return nullptr;
            return std::make_unique<FakeActor>(s_Kind != "unbuilt");
        });
        // No player during the start: the window has to come up without one. The player is set at
        // the end of SetUp.
        s_pUser = nullptr;
        CGSGodCltUI::SetUserLookup(&TestUser);
        // The god script runs on the client's script manager.
        SetEntryObjects(GetMemPacket(), GetGameClient(), &m_uiScripts);
        ASSERT_TRUE(Start("god = CGSGodClt")) << logText << godLog->Text("\n");
        // The god experience rows, loaded once the world runs (its start
        // wants more of the tables than this test writes).
        SResLoadOptions options;
        // Only the god experience table is written here, so loading has to go on past the tables
        // that are absent.
        options.bKeepGoing = true;
        const std::string dir = res.string() + "/";
        (void)LoadAllResTables("local/cn/language/", dir.c_str(), dir.c_str(), options);
        // The result of the load is ignored above; this row proves that the one needed table was
        // read.
        ASSERT_NE(GetGodExpRes(2), nullptr);
        // Only this test's texts, so the sample texts of the same keys do not win.
        ReleaseLanguageTables();
        // The keys t_ and h_ are those the script's GetGodTitle and GetGodHint build: god level 3
        // gives t_3, "Sage", and state 2 gives h_2, "busy". The msg_god texts show their numbers
        // bare, so the tests can read them off.
        std::ofstream(m_pDir->Path() / "god_message.csv")
            << "STRID,LAN\r\nt_3,Sage\r\nt_2,Adept\r\nh_0,rest\r\nh_2,busy\r\n"
               "msg_god12,item1 %d %d %d\r\nmsg_god13,item2 %d %d\r\nmsg_god14,will %d %d %d\r\n"
               "msg_god16,%d/%d\r\nmsg_god17,%d/%d\r\nmsg_god18,%d/%d\r\nmsg_god19,%d/%d\r\n";
        ASSERT_TRUE(AddLanguageTable((m_pDir->Path() / "god_message.csv").string().c_str(), nullptr));
        god = GetGodClient(&world);
        ASSERT_NE(god, nullptr);
        // This is the system id that Sent writes as its third byte.
        ASSERT_EQ(god->GetIndex(), 1);
        ui = god->GetUi();
        ASSERT_NE(ui, nullptr);
        s_pUser = user;
        // The level enters the script's gains: at god level 2 the experience is 50 * 10 + 2 = 502
        // and the nimbus 50 * 20 + 2 = 1002.
        user->GetAttr().Level = 50;
        for (size_t i = 0; i < rows.size(); ++i) rows[i].ID = int32_t(9001 + i);
    }
    void TearDown() override {
        // The harness goes first, while the item system, the actor factory, the user lookup and
        // the tables that its objects may use are still in place. The hooks are withdrawn after it
        // so that the next test starts without them.
        GsHarnessTest::TearDown();
        SetItemSystem(nullptr);
        SetEntryObjects(GetMemPacket(), GetGameClient(), nullptr);
        godLog.reset();
        CGodModelView::SetActorFactory(nullptr);
        CGSGodCltUI::SetUserLookup(nullptr);
        s_pUser = nullptr;
        ReleaseAllResTables();
        ReleaseLanguageTables();
    }
    void ExpectSent(const std::string& hex) {
        std::string error;
        EXPECT_TRUE(RunLine("expect send " + hex, error)) << error;
    }
    // Fails if a packet is left that no ExpectSent has accounted for.
    void ExpectNothingSent() {
        std::string error;
        EXPECT_TRUE(RunLine("expect nosend", error)) << error;
    }
    std::string Text(const char* path) {
        ui::QvUiWidget* widget = Widget(path);
        // Tells a widget the layout lacks from one whose text is empty, since several tests expect
        // "".
        return widget != nullptr ? widget->GetText() : "<missing>";
    }
    double Bar(const char* name) {
        auto* bar = dynamic_cast<ui::QvUiProgressBar*>(Widget((std::string("layWorld.frmAll.frmGod.") + name).c_str()));
        // A bar's value lies between 0 and 1, so -1 can only mean that the bar was not found.
        return bar != nullptr ? bar->GetValue() : -1.0;
    }
    ui::QvUiCheckButton* Box(int n) {
        return dynamic_cast<ui::QvUiCheckButton*>(
            Widget(("layWorld.frmGodOffline.ckbUseItem" + std::to_string(n)).c_str()));
    }
    void SetUser() { broadcast.SendEvent(&g_evSetUser, static_cast<void*>(user)); }
    void AddSkill(int32_t id) {
        // The row is found by its distance from 9001, so ids must lie between 9001 and 9020.
        auto* skill = new CSkillInstance(uint16_t(id), 1, &rows[size_t(id - 9001)]);
        ASSERT_TRUE(user->GetSkills()->AddSkill(&skill, false)) << id;
    }
    // The skill ids the page's ten buttons hold (0 for an empty one), and
    // whether the held ones carry hint and drag.
    std::vector<int32_t> PageSkills(bool* flagsRight = nullptr) {
        std::vector<int32_t> ids;
        bool right = true;
        for (int i = 1; i <= 10; ++i) {
            char path[96];
            // Two digits, so the names run from btGodSkill01 to btGodSkill10.
            std::snprintf(path, sizeof path, "layWorld.frmAll.frmGod.frmGodSkill.btGodSkill%02d", i);
            ui::QvUiWidget* button = Widget(path);
            // The page keeps the address of the skill's class row in the button's first parameter;
            // 0 marks an empty button.
            const auto* row = button != nullptr ? reinterpret_cast<const CSkillClass*>(button->GetParam1()) : nullptr;
            ids.push_back(row != nullptr ? row->ID : 0);
            // All bits of SKILL_FLAGS must be set to count as flagged. A held button without them
            // and an empty button that still has them both make the result false.
            const bool flagged = button != nullptr && (button->GetFlag() & CGSGodCltUI::SKILL_FLAGS) == CGSGodCltUI::SKILL_FLAGS;
            if (flagged != (row != nullptr)) right = false;
        }
        if (flagsRight != nullptr) *flagsRight = right;
        return ids;
    }
};

TEST_F(GodClientTest, RequestsGoOutAsTheirEvents) {
    EXPECT_TRUE(god->RequestStoredExp());
    ExpectSent(Sent(g_evvuv_get_god_stored_exp, ""));
    EXPECT_TRUE(god->RequestStoredNimbus());
    ExpectSent(Sent(g_evvuv_get_god_stored_nimbus, ""));
    EXPECT_TRUE(god->SetPractiseParam(true, false, true));
    // Each bool travels as one byte in the order of the parameters: true, false, true gives 01 00
    // 01.
    ExpectSent(Sent(g_evvuv_set_practise_param, "01 00 01"));
    // The take buttons send the same.
    ASSERT_TRUE(Widget("layWorld.frmAll"));
    // The character window and its god page are both shown before the clicks, since the buttons
    // lie on them.
    Widget("layWorld.frmAll")->Show();
    Widget("layWorld.frmAll.frmGod")->Show();
    EXPECT_TRUE(Click("layWorld.frmAll.frmGod.7465"));
    ExpectSent(Sent(g_evvuv_get_god_stored_exp, ""));
    EXPECT_TRUE(Click("layWorld.frmAll.frmGod.8011"));
    ExpectSent(Sent(g_evvuv_get_god_stored_nimbus, ""));
    // Each click sent exactly one event; a second one would still be waiting here.
    ExpectNothingSent();
}

// At god level 0 the page shows neither title, level nor hint and asks for no model. The second
// half raises the level by OnGodLevelUp alone, without setting the player anew, so that event must
// refresh the page by itself.
TEST_F(GodClientTest, GodLevelZeroKeepsEmptyTextsAndNoModel) {
    user->GetAttr().GodLevel = 0;
    SetUser();
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.lbGodFeel"), "");
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.lbGodLevel"), "");
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.edbGodHelp"), "");
    EXPECT_FALSE(ui->HasModel());
    EXPECT_TRUE(s_Asked.empty()) << "no actor is asked for at god level 0";

    // A god level fills the texts from the script and makes its model.
    user->GetAttr().GodLevel = 3;
    user->SetGodState(0);
    user->OnGodLevelUp();
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.lbGodFeel"), "Sage");
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.lbGodLevel"), "3");
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.edbGodHelp"), "rest");
    ASSERT_TRUE(ui->HasModel());
    // A single request: the level-up does not make the model twice.
    EXPECT_EQ(s_Asked, std::vector<std::string>{"god_3"});
    auto* actor = dynamic_cast<FakeActor*>(ui->GetModelView()->GetActor());
    ASSERT_NE(actor, nullptr);
    // The values the model view gives a new actor: the looped waiting pose, a height of -40 and a
    // scale of 1.
    EXPECT_EQ(actor->pose, "wait loop 1.000000");
    EXPECT_FLOAT_EQ(actor->z, -40.0f);
    EXPECT_FLOAT_EQ(actor->scale, 1.0f);
}

TEST_F(GodClientTest, AModelThatCannotBeMadeIsLoggedAndNotShown) {
    struct Case {
        const char* kind;
        const char* logged;
    };
    // The log names the expression whose check failed: the model pointer when the factory gives
    // nothing, the return code when the actor does not build.
    for (const Case& c : {Case{"", "m_pGodModel"}, Case{"unbuilt", "nRetCode"}}) {
        s_Kind = c.kind;
        user->GetAttr().GodLevel = 2;
        SetUser();
        EXPECT_FALSE(ui->HasModel()) << c.logged;
        EXPECT_TRUE(godLog->Contains(c.logged)) << godLog->Text("\n");
        // The texts are shown all the same.
        EXPECT_EQ(Text("layWorld.frmAll.frmGod.lbGodFeel"), "Adept");
    }
}

// Of the 14 skills, 9013 and 9014 are not in the script's GodSkillSet. The remaining twelve fill
// the ten buttons of page 0 and leave two for page 1.
TEST_F(GodClientTest, TwelveGodSkillsShowTenOnPageZeroAndTwoOnPageOne) {
    // Two skills that are not god skills walk in between and are not counted.
    for (int32_t id : {9001, 9002, 9003, 9004, 9005, 9006, 9007, 9008, 9009, 9010, 9011, 9012, 9013, 9014}) AddSkill(id);
    user->GetAttr().GodLevel = 1;
    Widget("layWorld.frmAll")->Show();
    Widget("layWorld.frmAll.frmGod")->Show();
    SetUser();
    bool flags = false;
    EXPECT_EQ(PageSkills(&flags), (std::vector<int32_t>{9001, 9002, 9003, 9004, 9005, 9006, 9007, 9008, 9009, 9010}));
    EXPECT_TRUE(flags);
    // The label counts from 1 while GetSkillPage counts from 0.
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.lbGodSkillNumber"), "1");

    EXPECT_TRUE(Click("layWorld.frmAll.frmGod.btGodRight"));
    EXPECT_EQ(ui->GetSkillPage(), 1);
    // The eight buttons left over must be cleared, or they would still hold the skills 9003 to
    // 9010 of page 0.
    EXPECT_EQ(PageSkills(&flags), (std::vector<int32_t>{9011, 9012, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(flags) << "the emptied buttons lose hint and drag";
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.lbGodSkillNumber"), "2");
    // Page 1 is the last: right does nothing.
    EXPECT_TRUE(Click("layWorld.frmAll.frmGod.btGodRight"));
    EXPECT_EQ(ui->GetSkillPage(), 1);
    EXPECT_EQ(PageSkills(), (std::vector<int32_t>{9011, 9012, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Click("layWorld.frmAll.frmGod.btGodLeft"));
    // The first click goes back to page 0 and the second must have no effect there.
    EXPECT_TRUE(Click("layWorld.frmAll.frmGod.btGodLeft"));
    EXPECT_EQ(ui->GetSkillPage(), 0);
    EXPECT_EQ(PageSkills()[0], 9001);

    // A page outside 0 and 1 is ignored.
    ui->RefreshGodSkillPage(user, 2);
    // Refused in both directions: neither the page number nor the buttons change.
    ui->RefreshGodSkillPage(user, -1);
    EXPECT_EQ(ui->GetSkillPage(), 0);
    EXPECT_EQ(PageSkills()[0], 9001);

    // A refresh of the player's skills keeps the page.
    EXPECT_TRUE(Click("layWorld.frmAll.frmGod.btGodRight"));
    // The refresh comes while page 1 is shown; falling back to page 0 would bring 9001 into the
    // first button.
    broadcast.SendEvent(&g_evUserSkillRefresh);
    EXPECT_EQ(PageSkills(), (std::vector<int32_t>{9011, 9012, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The drag slot's last record and the widget it came from.
struct RecordingDragSlot final : IUiDragSlot {
    // Keeps the last record only; the count shows whether there was more than one drag.
    void SetDragData(const SShortcut& r, ui::QvUiWidget* source) override {
        record = r;
        from = source;
        ++count;
    }
    // Nothing is ever offered for a drop, since only the beginning of a drag is tested.
    const SShortcut* GetDragData(const ui::QvUiWidget*) override { return nullptr; }
    SShortcut record;
    ui::QvUiWidget* from = nullptr;
    int count = 0;
};

// Two skills are learned, so button 2 holds 9002 and button 3 is empty. Both get the same drag
// event, and only the held one may reach the slot.
TEST_F(GodClientTest, AGodSkillIsDraggedAsAShortcutOfTheGodPage) {
    AddSkill(9001);
    AddSkill(9002);
    ui->RefreshGodSkillPage(user, 0);
    RecordingDragSlot slot;
    SetUiDragSlot(&slot);
    ui::QvUiWidget* second = Widget("layWorld.frmAll.frmGod.frmGodSkill.btGodSkill02");
    ui::QvUiWidget* empty = Widget("layWorld.frmAll.frmGod.frmGodSkill.btGodSkill03");
    ui::SUiEventArgs args(ui::UI_EVENT_DRAG_BEGIN);
    second->OnDragBegin(&args);
    empty->OnDragBegin(&args);
    // The slot is a local object, so it is withdrawn before the checks, where an ASSERT could
    // leave the function early.
    SetUiDragSlot(nullptr);
    ASSERT_EQ(slot.count, 1) << "an empty button starts no drag";
    EXPECT_EQ(slot.from, second);
    // The compared fields are slot 0, type 1, id 9002, class id 0 and source 12. The skill is
    // carried in dwId, and dwClassId stays 0.
    EXPECT_EQ((std::vector<uint32_t>{slot.record.wSlot, slot.record.wType, slot.record.dwId, slot.record.dwClassId,
                                     slot.record.wSource}),
              (std::vector<uint32_t>{0, 1, 9002, 0, 12}));
}

TEST_F(GodClientTest, BarsWithAMaximumOfZeroShowEmpty) {
    // The bar's value is the quotient held between 0 and 1: 5/10 gives 0.5, 50/10 is cut to 1 and
    // -5/10 to 0. A maximum of 0 or less gives 0 without a division.
    EXPECT_DOUBLE_EQ(CGSGodCltUI::BarValue(5, 0), 0.0);
    EXPECT_DOUBLE_EQ(CGSGodCltUI::BarValue(5, -3), 0.0);
    EXPECT_DOUBLE_EQ(CGSGodCltUI::BarValue(5, 10), 0.5);
    EXPECT_DOUBLE_EQ(CGSGodCltUI::BarValue(50, 10), 1.0);
    EXPECT_DOUBLE_EQ(CGSGodCltUI::BarValue(-5, 10), 0.0);

    // The server's pairs, one with a maximum of 0.
    std::string error;
    // The four numbers are two pairs of value and maximum: 5 of 0 for the first bar and 3 of 6 for
    // the second. The text shows the pair as it came, even when the bar is empty.
    ASSERT_TRUE(RunLine("sysevent god daz_refresh_god_stored_info 5 0 3 6", error)) << error;
    EXPECT_DOUBLE_EQ(Bar("6673"), 0.0);
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.6673"), "5/0");
    EXPECT_DOUBLE_EQ(Bar("7178"), 0.5);
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.7178"), "3/6");

    // The tick's bars: god level 1's "exp" is 0, and no god-power maximum is known.
    Widget("layWorld.frmAll")->Show();
    Widget("layWorld.frmAll.frmGod")->Show();
    user->GetAttr().GodLevel = 1;
    user->GetAttr().GodExp = 70;
    user->GetAttr().MiscValue = 40;
    // These two bars are filled by the tick from the player's attributes and not by an event.
    Tick(10);
    EXPECT_DOUBLE_EQ(Bar("3976"), 0.0);
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.3976"), "70/0");
    EXPECT_DOUBLE_EQ(Bar("4229"), 0.0);
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.4229"), "40/0");
    // God level 2 ("exp" 1000) and a maximum of (100 + 60) x 50 % = 80.
    user->GetAttr().GodLevel = 2;
    user->GetAttr().Misc9 = SAttrValue{100, 60, 50};
    Tick(10);
    // 70 of 1000 experience is 0.07, and 40 of the maximum of 80 is 0.5.
    EXPECT_DOUBLE_EQ(Bar("3976"), 0.07);
    EXPECT_DOUBLE_EQ(Bar("4229"), 0.5);
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.4229"), "40/80");
    // A god level the table lacks keeps the bars and logs.
    user->GetAttr().GodLevel = 7;
    Tick(10);
    // The table has rows for god levels 1 and 2 only, so the value computed for level 2 stays.
    EXPECT_DOUBLE_EQ(Bar("3976"), 0.07);
    EXPECT_TRUE(godLog->Contains("pGodExpInfo")) << godLog->Text("\n");
}

TEST_F(GodClientTest, TheStateEventSetsThePlayersStateAndItsHint) {
    user->GetAttr().GodLevel = 2;
    SetUser();
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.edbGodHelp"), "rest");
    std::string error;
    // Goes the whole way: the system's handler sets the player's state, and the player's own event
    // then refreshes the hint from h_0 to h_2.
    ASSERT_TRUE(RunLine("sysevent god daz_god_state_changed 2", error)) << error;
    EXPECT_EQ(user->GetGodState(), 2);
    EXPECT_EQ(Text("layWorld.frmAll.frmGod.edbGodHelp"), "busy");
    // A state outside 0..4 is not taken.
    ASSERT_TRUE(RunLine("sysevent god daz_god_state_changed 9", error)) << error;
    // State 9 is refused by the player's setter, so the 2 from before remains.
    EXPECT_EQ(user->GetGodState(), 2);
}

TEST_F(GodClientTest, TheModelTurnsWhileATurnButtonHoldsTheCaptureAndHidesOffScreen) {
    user->GetAttr().GodLevel = 2;
    Widget("layWorld.frmAll")->Show();
    Widget("layWorld.frmAll.frmGod")->Show();
    SetUser();
    ASSERT_TRUE(ui->HasModel());
    // Moves the pointer just inside the button before pressing, and leaves the mouse button down
    // so that the capture lasts until OnMouseUp.
    const auto press = [&](const char* path) {
        const ui::SUiRect r = Widget(path)->GetRect();
        (void)desktop->OnMouseMove(r.left + 2, r.top + 2);
        (void)desktop->OnMouseDown(1);
    };
    press("layWorld.frmAll.frmGod.bt3DRight");
    Tick(100);
    // The turn is 0.002 per millisecond, so 100 ms give 0.2.
    EXPECT_NEAR(ui->GetAngle(), 0.2f, 1e-5f);
    (void)desktop->OnMouseUp(1);
    Tick(100);
    EXPECT_NEAR(ui->GetAngle(), 0.2f, 1e-5f) << "released: no turn";
    press("layWorld.frmAll.frmGod.bt3DLeft");
    Tick(250);
    (void)desktop->OnMouseUp(1);
    // 250 ms to the left are -0.5, counted from the 0.2 reached before: 0.2 - 0.5 = -0.3.
    EXPECT_NEAR(ui->GetAngle(), -0.3f, 1e-5f);

    // The character window moved so the view leaves the screen, and back.
    ui::QvUiWidget* frame = Widget("layWorld.frmAll");
    const ui::SUiRect at = frame->GetRect();
    // With its left edge at -100 the window takes the model view partly off the screen. The view
    // is hidden by the next tick and not by the move itself, hence the Tick before each check.
    frame->MoveTo({-100, at.top}, false, false);
    Tick(10);
    EXPECT_FALSE(Widget("layWorld.frmAll.frmGod.mdvGod")->IsVisible());
    frame->MoveTo({at.left, at.top}, false, false);
    Tick(10);
    EXPECT_TRUE(Widget("layWorld.frmAll.frmGod.mdvGod")->IsVisible());
}

TEST_F(GodClientTest, PracticeWithoutItemsShowsBothDisabledPicturesAndItsTexts) {
    user->GetAttr().GodLevel = 2;
    ui::QvUiWidget* form = Widget("layWorld.frmGodOffline");
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->IsVisible()) << "the form starts hidden";
    // Both boxes start checked, which is also why the first start in the last test sends 01 01.
    EXPECT_TRUE(Box(1)->IsChecked());
    EXPECT_TRUE(Box(2)->IsChecked());
    Widget("layWorld.frmAll")->Show();
    Widget("layWorld.frmAll.frmGod")->Show();
    EXPECT_TRUE(Click("layWorld.frmAll.frmGod.btOffline"));
    EXPECT_TRUE(form->IsVisible());
    EXPECT_EQ(ui->GetItemPicture(0), "dis_zixuanguo");
    EXPECT_EQ(ui->GetItemPicture(1), "dis_yuanlingjinghun");
    EXPECT_EQ(Text("layWorld.frmGodOffline.lbGodFeel2"), "Adept");
    // 25 is the configured consumption per hour. The gains follow from level 50 and god level 2:
    // 50 * 10 + 2 = 502 and 50 * 20 + 2 = 1002.
    EXPECT_EQ(Text("layWorld.frmGodOffline.edbWill"), "will 25 502 1002");
    EXPECT_EQ(Text("layWorld.frmGodOffline.edbWillItemInfo1"), "item1 1 2 3");
    EXPECT_EQ(Text("layWorld.frmGodOffline.edbWillItemInfo2"), "item2 4 5");
    // Showing again recomputes from the current levels.
    EXPECT_TRUE(Click("layWorld.frmAll.frmGod.btOffline"));
    // The button toggles: this click hides the form, and the next one shows it again and computes
    // the texts anew.
    EXPECT_FALSE(form->IsVisible());
    user->GetAttr().Level = 60;
    EXPECT_TRUE(Click("layWorld.frmAll.frmGod.btOffline"));
    // With level 60 the gains are 60 * 10 + 2 = 602 and 60 * 20 + 2 = 1202.
    EXPECT_EQ(Text("layWorld.frmGodOffline.edbWill"), "will 25 602 1202");
}

TEST_F(GodClientTest, PracticeItemsInTheBagsShowTheirPictures) {
    SetItemSystem(&items);
    user->GetItems()->InitDefaultBags();
    // Registers a class of the wanted type and puts one item of it into the bag. The class has to
    // be added before CreateItem, which finds it by its id.
    const auto give = [&](int32_t id, int32_t type, int32_t bag, int32_t row) {
        auto cls = std::make_unique<CItemClass>();
        cls->ID = id;
        cls->m_Type = type;
        cls->m_InitCount = 1;
        cls->m_MaxCount = 1;
        (void)items.AddItemClass(std::move(cls));
        std::unique_ptr<CItemInstance> item = items.CreateItem(id);
        ASSERT_NE(item, nullptr);
        item->m_RuntimeId = uint32_t(id);
        ASSERT_TRUE(user->GetItems()->AddItemAt(item, bag, row, 0, 0));
    };
    // Only the first item is there, so the second picture must stay the disabled one: each item is
    // looked up by its own type.
    give(2851, CGSGodCltUI::PRACTISE_ITEM1_TYPE, 0, 0);
    ui->ShowGodPractise(user);
    EXPECT_EQ(ui->GetItemPicture(0), "zixuanguo");
    EXPECT_EQ(ui->GetItemPicture(1), "dis_yuanlingjinghun");
    // Row 1, because row 0 already holds the first item.
    give(2852, CGSGodCltUI::PRACTISE_ITEM2_TYPE, 0, 1);
    ui->ShowGodPractise(user);
    EXPECT_EQ(ui->GetItemPicture(0), "zixuanguo");
    EXPECT_EQ(ui->GetItemPicture(1), "yuanlingjinghun");
}

// The boxes are only a local choice until the start button has been pressed; from then on each
// change is sent at once with the start mark set.
TEST_F(GodClientTest, TheBoxesSendOnlyAfterThePracticeStarted) {
    ui::QvUiWidget* form = Widget("layWorld.frmGodOffline");
    form->Show();
    // Before the start a box toggles without traffic.
    EXPECT_TRUE(Click("layWorld.frmGodOffline.ckbUseItem1"));
    EXPECT_FALSE(Box(1)->IsChecked());
    ExpectNothingSent();
    // Checks the first box again, so that the start sends both choices as 01.
    EXPECT_TRUE(Click("layWorld.frmGodOffline.ckbUseItem1"));
    EXPECT_TRUE(Click("layWorld.frmGodOffline.6169"));
    ExpectSent(Sent(g_evvuv_set_practise_param, "01 01 01"));
    // The start button goes off after the click, so the practice cannot be started twice from the
    // form.
    EXPECT_FALSE(Widget("layWorld.frmGodOffline.6169")->IsEnabled());
    // Started: unchecking the second box sends (1, 0, 1) at once.
    EXPECT_TRUE(Click("layWorld.frmGodOffline.ckbUseItem2"));
    ExpectSent(Sent(g_evvuv_set_practise_param, "01 00 01"));
    ExpectNothingSent();
}

}  // namespace god_client_test
