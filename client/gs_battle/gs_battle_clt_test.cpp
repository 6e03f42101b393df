// The battle client in the client-system harness: the duel countdown on the
// fake clock, invitations as a box (closing after 10 s unanswered) or a
// reminder, the partner linked again when he comes back into view, the
// popup entries and the PK mode requests, and the PK mode window on the
// sample interface (its boxes, the player frame's indicator, and a picture
// on llvmpipe).
#include "gs_battle_clt.h"
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "ui_pk_select.h"

#include "gs_misc_clt.h"
#include "misc_formatter.h"

#include "client_popmenu.h"
#include "game_user.h"
#include "game_world.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qvui_check_button.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "res_loader.h"

#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGsBattleClt::s_classType,
                                                               &CGameSystemMiscClt::s_classType};

// The popup menu as the battle client sees it: each entry as "KEY PARAM1".
class CRecordingPopmenu final : public IUiPopmenu {
public:
    void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject*, const std::string& text,
                         const std::string& cmd, int32_t order, uint32_t, uint32_t, const std::string& param1,
                         const std::string&) override {
        entries.push_back((param1.empty() ? text : text + " " + param1) + " @" + std::to_string(order));
        EXPECT_EQ(cmd, "builtin");
        listeners.push_back(std::move(listener));
    }
    bool GetItemConfig(SPopmenuObject*, SPopmenuItem*, const std::string&) override { return true; }
    bool CopyText(const std::string&) override { return false; }

    std::vector<std::string> entries;
    std::vector<std::unique_ptr<CPopmenuListener>> listeners;
};

const char* const BATTLE_LAN =
    "STRID,LAN\n"
    "MSG_DUEL_INVITE,%s challenges you\n"
    "MSG_DUEL_AGREE,%s agreed\n"
    "MSG_DUEL_DISAGREE,%s refused\n"
    "MSG_DUEL_BEGIN,duel in %d\n"
    "MSG_DUEL_OVER,duel over\n"
    "MSG_DUEL_CANCELED,duel cancelled\n"
    "MSG_PK_MODE_IS,mode: %s\n"
    "MSG_PK_RED_DROP_TIP,red tip\n"
    "MSG_PK_MONSTER,monster\n"
    "MSG_PK_ENEMY,enemy\n"
    "MSG_PK_TEAM,team\n"
    "MSG_PK_GUILD,guild\n"
    "MSG_PK_FREE,free\n"
    "MSG_ITEM_TYPE_ERROR,bad mode\n"
    "msg_user_dead,already dead\n";

const char* const BATTLE_LUA =
    "PkPunish_GoldRate = {0, 10, 30}\nPkPunish_ExpRate = {0, 5, 20}\n"
    "PkPunish_NimbusRate = {0, 5, 10}\nPkPunish_DropEquipmentRate = {0, 5, 25}\n";

struct BattleHarnessTest : gs_harness::GsHarnessTest {
    // Before the world starts: a desktop for the window tests.
    virtual void BeforeStart() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        BeforeStart();
        if (HasFatalFailure() || IsSkipped()) return;
        if (m_pDir == nullptr) {
            m_pDir = std::make_unique<qv_test::ScratchDir>("gs_battle");
            m_cwd.emplace(m_pDir->Path());
        }
        std::ofstream("battle_lan.csv") << BATTLE_LAN;
        const std::filesystem::path script = std::filesystem::path(GetCommonDir()) / "config" / "battle.lua";
        std::filesystem::create_directories(script.parent_path());
        std::ofstream(script) << BATTLE_LUA;
        std::filesystem::create_directories("table");
        std::ofstream("table/actor.csv") << "ID,AddShortcut\n1,\n";
        ASSERT_TRUE(AddLanguageTable("battle_lan.csv", nullptr));
        SetUiPopmenu(&menu);
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nmisc = CGameSystemMiscClt\nbattle = CGsBattleClt"));
        battle = dynamic_cast<CGsBattleClt*>(System("battle"));
        ASSERT_NE(battle, nullptr);
        user->SetName("me");
        broadcast.SendEvent(&g_evSetUser, static_cast<CGameCreature*>(user));
    }
    void TearDown() override {
        SetUiPopmenu(nullptr);
        GsHarnessTest::TearDown();
        ReleaseLanguageTables();
    }
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "battle")) ADD_FAILURE() << failure;
    }
    // Another player in view at (x, y).
    CGameUser* Other(int32_t id, const char* name, float x = 1100.0f, float y = 1000.0f) {
        auto* other = static_cast<CGameUser*>(world.CreateObject(1005, id, 0, 0));
        EXPECT_NE(other, nullptr);
        if (other == nullptr) return nullptr;
        other->SetName(name);
        other->EnterScene(scene, x, y, 0.0f);
        return other;
    }
    // The events sent since the last call, each "EVENT | payload hex".
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (; sentRead < sent.size(); ++sentRead) {
            const gs_harness::SSentMessage& m = sent[sentRead];
            std::string name = std::to_string(m.id);
            if (m.id == 1017 && m.bytes.size() >= 5) {
                const uint16_t event = uint16_t(m.bytes[3] | m.bytes[4] << 8);
                for (const qv_base::QvEventDef* def :
                     {&g_evvuv_duel_invite, &g_evvuv_duel_response, &g_evvuv_pkmode_change})
                    if (def->GetRemoteID() == event) name = def->GetName();
                name += " | " + gs_harness::ToHex(m.bytes.data() + 5, m.bytes.size() - 5);
            }
            out.push_back(name);
        }
        return out;
    }
    std::vector<std::string> PopupOn(const std::string& name, int32_t objectId) {
        menu.entries.clear();
        menu.listeners.clear();
        target = {};
        target.nId = objectId;
        target.strName = name;
        target.nType = SPopmenuObject::TYPE_PLAYER;
        target.bOnline = true;
        broadcast.SendEvent(&g_evPopmenuAddItem, &target);
        return menu.entries;
    }
    RecordingClientUi& Ui() { return *static_cast<RecordingClientUi*>(client->GetUi()); }
    int32_t CloseCalls() {
        int32_t n = 0;
        for (const std::string& call : Ui().calls) n += call == "close boxes";
        return n;
    }

    CRecordingPopmenu menu;
    SPopmenuObject target;
    CGsBattleClt* battle = nullptr;
};

TEST_F(BattleHarnessTest, TheCountdownAnnouncesThreeTwoOneASecondApartAndRestartsOnASecondBegin) {
    CGameUser* other = Other(50, "Bo");
    ASSERT_NE(other, nullptr);
    Run("sysevent battle daz_duel_begin " + std::to_string(user->GetId()) + " 50\n"
        "expect chat 7 18 duel in 3\nexpect nochat\n"
        "tick 900\nexpect nochat\ntick 100\nexpect chat 7 18 duel in 2\nexpect nochat\n"
        "tick 1000\nexpect chat 7 18 duel in 1\n"
        "tick 1000\nexpect nochat\ntick 5000\nexpect nochat\n");
    EXPECT_EQ(user->GetDuelTarget(), other);
    EXPECT_EQ(other->GetDuelTarget(), user);
    EXPECT_EQ(battle->FindTimer(CGsBattleClt::TIMER_COUNTDOWN), nullptr);
    // A second begin while counting starts again at 3.
    Run("sysevent battle daz_duel_begin " + std::to_string(user->GetId()) + " 50\nexpect chat 7 18 duel in 3\n"
        "tick 1000\nexpect chat 7 18 duel in 2\n"
        "sysevent battle daz_duel_begin " + std::to_string(user->GetId()) + " 50\nexpect chat 7 18 duel in 3\n"
        "tick 1000\nexpect chat 7 18 duel in 2\ntick 1000\nexpect chat 7 18 duel in 1\ntick 3000\nexpect nochat\n");
    // The end unlinks both and names how it ended.
    Run("sysevent battle daz_duel_end 1 " + std::to_string(user->GetId()) + " 50\nexpect chat 7 18 duel over\n"
        "sysevent battle daz_duel_end 0 " + std::to_string(user->GetId()) + " 77\nexpect chat 7 18 duel cancelled\n");
    EXPECT_EQ(user->GetDuelTarget(), nullptr);
    EXPECT_EQ(other->GetDuelTarget(), nullptr);
}

TEST_F(BattleHarnessTest, AnInvitationBoxAnswersOnceAndClosesUnansweredAfterTenSeconds) {
    ASSERT_NE(Other(51, "Cy"), nullptr);
    // Answered: the response carries the inviter and the choice.
    Run("sysevent battle daz_duel_other_invite 51\nexpect box Cy challenges you\nexpect others keep\nbox ok\n");
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_duel_response | 33 00 00 00 01"});
    Run("sysevent battle daz_duel_other_invite 51\nbox cancel\n");
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_duel_response | 33 00 00 00 00"});
    EXPECT_EQ(battle->GetInvitationTime(), 0u);

    // Left alone: closed after 10 s, no answer sent, not even when the
    // interface reports the closing as a Cancel.
    Run("sysevent battle daz_duel_other_invite 51\nexpect box Cy challenges you\n");
    EXPECT_NE(battle->GetInvitationTime(), 0u);
    Run("tick 9000\n");
    EXPECT_EQ(CloseCalls(), 0);
    Run("tick 1000\n");
    EXPECT_EQ(CloseCalls(), 1);
    EXPECT_EQ(battle->GetInvitationTime(), 0u);
    Run("box cancel\n");   // the closed box's late Cancel
    EXPECT_TRUE(Sent().empty());
    Run("tick 20000\n");
    EXPECT_EQ(CloseCalls(), 1);

    // An inviter out of view opens nothing.
    Run("sysevent battle daz_duel_other_invite 99\n");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(battle->GetInvitationTime(), 0u);
}

TEST_F(BattleHarnessTest, WithTouchSmallTheInvitationWaitsAndItsTimeoutStartsWhenTheReminderIsUsed) {
    ASSERT_TRUE(client->GetRoleConfig().LoadFromString("[interface.advanced.messagebox]\nTouchSmall = 1\n"));
    ASSERT_NE(Other(52, "Di"), nullptr);
    Run("sysevent battle daz_duel_other_invite 52\nexpect reminders 1\n");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(battle->GetInvitationTime(), 0u);
    Run("tick 30000\n");
    EXPECT_EQ(CloseCalls(), 0);
    IRemindQueue* queue = FindRemindQueue(&world);
    ASSERT_NE(queue, nullptr);
    ASSERT_TRUE(queue->Execute(0));
    Run("expect box Di challenges you\ntick 9000\n");
    EXPECT_EQ(CloseCalls(), 0);
    Run("tick 1000\n");
    EXPECT_EQ(CloseCalls(), 1);
    EXPECT_TRUE(Sent().empty());
    // Logging out drops a parked invitation.
    Run("sysevent battle daz_duel_other_invite 52\nexpect reminders 1\n");
    battle->Shutdown();
    Run("expect reminders 0\n");
}

TEST_F(BattleHarnessTest, TheAnswerToTheOwnInvitationIsAnnouncedWithTheResponderName) {
    ASSERT_NE(Other(53, "Ed"), nullptr);
    Run("sysevent battle daz_duel_other_response 53 1\nexpect chat 7 18 Ed agreed\n"
        "sysevent battle daz_duel_other_response 53 0\nexpect chat 7 18 Ed refused\n"
        "sysevent battle daz_duel_other_response 54 1\nexpect nochat\n");
}

TEST_F(BattleHarnessTest, APartnerWhoLeavesViewIsLinkedAgainOnReturnUntilTheDuelEnds) {
    CGameUser* other = Other(60, "Fa");
    ASSERT_NE(other, nullptr);
    Run("sysevent battle daz_duel_begin " + std::to_string(user->GetId()) + " 60\n");
    ASSERT_EQ(user->GetDuelTarget(), other);
    broadcast.SendEvent(&g_evcre_leave_world, static_cast<CGameCreature*>(other));
    EXPECT_EQ(user->GetDuelTarget(), nullptr);
    EXPECT_EQ(other->GetDuelTarget(), nullptr);
    EXPECT_EQ(battle->GetRememberedPartner(), 60u);
    broadcast.SendEvent(&g_evcre_enter_world, static_cast<CGameCreature*>(other));
    EXPECT_EQ(user->GetDuelTarget(), other);
    EXPECT_EQ(other->GetDuelTarget(), user);
    // Out again; the duel ends meanwhile (the partner unknown to the world
    // view): he is not linked when he comes back.
    broadcast.SendEvent(&g_evcre_leave_world, static_cast<CGameCreature*>(other));
    Run("sysevent battle daz_duel_end 1 " + std::to_string(user->GetId()) + " 60\n");
    EXPECT_EQ(battle->GetRememberedPartner(), 0u);
    broadcast.SendEvent(&g_evcre_enter_world, static_cast<CGameCreature*>(other));
    EXPECT_EQ(user->GetDuelTarget(), nullptr);
    EXPECT_EQ(other->GetDuelTarget(), nullptr);
    // A stranger entering links nothing.
    CGameUser* third = Other(61, "Gu");
    broadcast.SendEvent(&g_evcre_enter_world, static_cast<CGameCreature*>(third));
    EXPECT_EQ(user->GetDuelTarget(), nullptr);
}

TEST_F(BattleHarnessTest, PopupEntriesAndTheDuelRequest) {
    CGameUser* other = Other(70, "Ha");
    ASSERT_NE(other, nullptr);
    user->SetPkMode(3);
    EXPECT_EQ(PopupOn("me", user->GetId()), std::vector<std::string>{"BattlePkMode guild @0"});
    EXPECT_EQ(PopupOn("Ha", 70), std::vector<std::string>{"BattleDuel @100"});
    EXPECT_TRUE(PopupOn("Ha", 0).empty());   // a name from a list: no id
    target.nType = SPopmenuObject::TYPE_NPC;
    broadcast.SendEvent(&g_evPopmenuAddItem, &target);
    EXPECT_TRUE(menu.entries.empty());

    PopupOn("Ha", 70);
    menu.listeners[0]->Invoke(&target, IUiPopmenu::PM_ENTER, "builtin");
    EXPECT_TRUE(Sent().empty());
    menu.listeners[0]->Invoke(&target, IUiPopmenu::PM_CLICK, "builtin");
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_duel_invite | 46 00 00 00"});
    // A dead player: the refusal in the chat, nothing sent.
    other->RestoreDeathState(true, 0, 0, false, false, false);
    menu.listeners[0]->Invoke(&target, IUiPopmenu::PM_CLICK, "builtin");
    Run("expect chat 7 17 already dead\n");
    EXPECT_TRUE(Sent().empty());
    // Gone from view: nothing at all.
    target.nId = 71;
    menu.listeners[0]->Invoke(&target, IUiPopmenu::PM_CLICK, "builtin");
    Run("expect nochat\n");
    EXPECT_TRUE(Sent().empty());
}

TEST_F(BattleHarnessTest, TheKeyRequestsTheNextModeAndOnlyTheServerChangesIt) {
    struct SCase {
        int8_t current;
        const char* sent;
    };
    for (const SCase& c : {SCase{0, "vuv_pkmode_change | 01"}, SCase{3, "vuv_pkmode_change | 04"},
                           SCase{4, "vuv_pkmode_change | 00"}}) {
        user->SetPkMode(c.current);
        broadcast.SendEvent(&g_evChangePkMode, 1);
        EXPECT_EQ(Sent(), std::vector<std::string>{c.sent}) << int(c.current);
        EXPECT_EQ(user->GetPkMode(), c.current);
    }
    broadcast.SendEvent(&g_evChangePkMode, 0);   // the key's release
    EXPECT_TRUE(Sent().empty());
    Run("sysevent battle daz_pkmode_changed 2\nexpect chat 7 18 mode: team\n");
    EXPECT_EQ(user->GetPkMode(), 2);
    Run("sysevent battle daz_pkmode_changed 7\nexpect chat 7 18 mode: bad mode\n");
    EXPECT_EQ(user->GetPkMode(), 7);
}

TEST_F(BattleHarnessTest, SetUserShowsTheStoredModeSilentlyAndTipsOnlyAboveTheRedThreshold) {
    const int32_t red = CGameUser::GetPkRed();
    user->SetPkMode(1);
    user->GetAttr().Pk = red;
    broadcast.SendEvent(&g_evSetUser, static_cast<CGameCreature*>(user));
    Run("expect nochat\n");
    EXPECT_EQ(user->GetPkMode(), 1);
    user->GetAttr().Pk = red + 1;
    broadcast.SendEvent(&g_evSetUser, static_cast<CGameCreature*>(user));
    Run("expect chat 7 18 red tip\nexpect nochat\n");
}

// The window on the sample interface.
struct PkWindowTest : BattleHarnessTest {
    virtual void OnDesktopStarted() {}
    void BeforeStart() override {
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(ShowWorldLayer());
    }
    void SetUp() override {
        BattleHarnessTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_NE(Widget("layWorld.frmMainChar"), nullptr);
        Widget("layWorld.frmMainChar")->Show();
    }
    ui::QvUiCheckButton* Box(const char* name) {
        return dynamic_cast<ui::QvUiCheckButton*>(Widget((std::string("layWorld.frmPkMode.") + name).c_str()));
    }
    // "ckbGuild lbGuild": the checked boxes and the shown labels.
    std::string Indicator() {
        std::string out;
        for (const char* name : {"ckbMonster", "ckbEnemy", "ckbTeam", "ckbGuild", "ckbFree"})
            if (Box(name) != nullptr && Box(name)->IsChecked()) out += std::string(out.empty() ? "" : " ") + name;
        for (const char* name : {"lbNormal", "lbTrueOrFalse", "lbTeam", "lbGuild", "lbAllPk"}) {
            ui::QvUiWidget* label = Widget((std::string("layWorld.frmMainChar.") + name).c_str());
            if (label != nullptr && label->IsVisible()) out += std::string(out.empty() ? "" : " ") + name;
        }
        return out;
    }
};

TEST_F(PkWindowTest, TheServerAnswerSetsOneBoxAndOneLabelAndABoxOnlyAsks) {
    EXPECT_FALSE(battle->GetPkSelect()->IsShown());
    EXPECT_EQ(Indicator(), "ckbMonster lbNormal");   // SetUser with mode 0
    // The sample language's texts.
    const auto announced = [](const char* key) {
        CFormatter formatter(GetMessageText("MSG_PK_MODE_IS"));
        formatter.Arg(GetMessageText(key));
        return "expect chat 7 18 " + formatter.Str() + "\n";
    };
    Run("expect nochat\nsysevent battle daz_pkmode_changed 3\n" + announced("MSG_PK_GUILD"));
    EXPECT_EQ(Indicator(), "ckbGuild lbGuild");
    // The player's own menu entry opens the window; a box asks and hides it.
    PopupOn("me", user->GetId());
    ASSERT_EQ(menu.listeners.size(), 1u);
    menu.listeners[0]->Invoke(&target, IUiPopmenu::PM_ENTER, "builtin");
    EXPECT_TRUE(battle->GetPkSelect()->IsShown());
    ASSERT_TRUE(Click("layWorld.frmPkMode.ckbFree"));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_pkmode_change | 04"});
    EXPECT_FALSE(battle->GetPkSelect()->IsShown());
    EXPECT_EQ(Indicator(), "ckbGuild lbGuild");
    EXPECT_EQ(user->GetPkMode(), 3);
    // Leaving the entry or closing the menu hides it.
    menu.listeners[0]->Invoke(&target, IUiPopmenu::PM_ENTER, "builtin");
    menu.listeners[0]->Invoke(&target, IUiPopmenu::PM_LEAVE, "builtin");
    EXPECT_FALSE(battle->GetPkSelect()->IsShown());
    menu.listeners[0]->Invoke(&target, IUiPopmenu::PM_ENTER, "builtin");
    menu.listeners[0]->Invoke(&target, IUiPopmenu::PM_CLOSE, "builtin");
    EXPECT_FALSE(battle->GetPkSelect()->IsShown());
    // A mode past the last shows nothing and names it as an error.
    Run("sysevent battle daz_pkmode_changed 7\n" + announced("MSG_ITEM_TYPE_ERROR"));
    EXPECT_EQ(Indicator(), "");
}

// The player frame with the free-mode indicator and the chooser open beside
// it, drawn by the real UI render device on llvmpipe and compared with the
// reviewed reference testdata/pk_window.ppm (every second pixel of both
// rectangles; each channel may differ by 3; the test fonts draw no glyphs).
// After a reviewed change of the layout it is made again with
//   QV_PK_WINDOW_REFERENCE=$PWD/client/gs_battle/testdata/pk_window.ppm
//   qv_client_gs_battle_tests --gtest_filter='PkWindowLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder).
using PkWindowLlvmpipe = gs_harness::LlvmpipeDesktopTest<PkWindowTest>;

TEST_F(PkWindowLlvmpipe, TheChooserAndTheIndicatorLookAsTheReferenceShows) {
    Run("sysevent battle daz_pkmode_changed 4\n");
    ui::QvUiWidget* frame = Widget("layWorld.frmPkMode");
    ASSERT_NE(frame, nullptr);
    battle->GetPkSelect()->Show();
    ASSERT_TRUE(frame->IsVisible());
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    // The free-mode label is red, the others are hidden.
    const ui::SUiRect label = Widget("layWorld.frmMainChar.lbAllPk")->GetRect();
    const uint32_t red = pixels[size_t(label.top + 4) * WIDTH + size_t(label.left + 4)] & 0xffffff;
    EXPECT_GT(red >> 16, 0xa0u) << std::hex << red;
    EXPECT_LT((red >> 8) & 0xff, 0x60u) << std::hex << red;

    const ui::SUiRect a = Widget("layWorld.frmMainChar")->GetRect();
    const ui::SUiRect b = frame->GetRect();
    const present_harness::SPixelSamples samples = present_harness::SampleRects(
        pixels, WIDTH, {{a.left, a.top, a.right, a.bottom}, {b.left, b.top, b.right, b.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_BATTLE_TESTDATA "/pk_window.ppm",
                                                        "QV_PK_WINDOW_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace
