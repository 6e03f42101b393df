/*
 * Drives the in-game layer inside a running client UI and checks what comes out: the events it
 * raises, the visibility of its widgets and the size of its ESC set. The fixture shows the world
 * layer and subscribes a recorder to the engine broadcast, which turns events into text, so one
 * list comparison covers order, arguments and count. The log grows through a test, so a later
 * check must clear it or list the earlier entries too. Escape tests send g_evSetUser first,
 * because without a local user the layer answers the key and does nothing else.
 */
#include "ui_layer_world.h"

#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvui_desktop.h"
#include "qvui_messagebox.h"
#include "qvui_widgetfactory.h"
#include "ui_test_util.h"

#include <string>
#include <vector>

namespace {

// What the world layer raised: event name and its integer arguments.
struct RaisedLog : qv_base::QvObject {
    void OnMainShortcut(int32_t a, int32_t b) { calls.push_back("MainShortcut(" + N(a) + "," + N(b) + ")"); }
    void OnToggleItem(int32_t a) { calls.push_back("ToggleItem(" + N(a) + ")"); }
    void OnToggleGuild(int32_t a) { calls.push_back("ToggleGuild(" + N(a) + ")"); }
    void OnShortcut(int32_t a, int32_t b, int32_t c) {
        calls.push_back("Shortcut(" + N(a) + "," + N(b) + "," + N(c) + ")");
    }
    void OnClearTarget(int32_t a) { calls.push_back("ClearTarget(" + N(a) + ")"); }
    // A null argument is logged under a different text, so a test expecting plain "ESCKeyDown"
    // also proves that the event carried a pointer.
    void OnEsc(void* handled) { calls.push_back(handled ? "ESCKeyDown" : "ESCKeyDown(null)"); }
    static std::string N(int32_t v) { return std::to_string(v); }
    std::vector<std::string> calls;
};

class UiLayerWorldTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        m_pWorld = GetWorldLayer();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use m_pWorld
        // without checking it.
        ASSERT_NE(m_pWorld, nullptr);
        // The recorder subscribes after the layer is shown, so events raised during start-up do
        // not reach the log.
        qv_base::QvEventBroadcast* b = qv_base::qvGetEngineBroadcast();
        b->AddListener(&g_evMainShortcut, &m_log, &RaisedLog::OnMainShortcut);
        b->AddListener(&g_evToggleItem, &m_log, &RaisedLog::OnToggleItem);
        b->AddListener(&g_evToggleGuild, &m_log, &RaisedLog::OnToggleGuild);
        b->AddListener(&g_evShortcut, &m_log, &RaisedLog::OnShortcut);
        b->AddListener(&g_evClearTarget, &m_log, &RaisedLog::OnClearTarget);
        b->AddListener(&g_evESCKeyDown, &m_log, &RaisedLog::OnEsc);
    }
    UiLayerWorld* m_pWorld = nullptr;
    RaisedLog m_log;
};

TEST_F(UiLayerWorldTest, ExecuteEventRaisesTheNamedEventWithTheKeyStateFirst) {
    struct Case {
        int state;
        const char* command;
        bool ok;
        const char* raised;   // empty: nothing raised
    };
    // The key state fills the first parameter and the text fills the rest: state 1 with
    // "Shortcut(1,2)" gives Shortcut(1,1,2). ToggleItem takes the state alone, so it works with or
    // without brackets, while "Shortcut(1)" is one argument short and is refused.
    const Case cases[] = {
        {1, "MainShortcut(3)", true, "MainShortcut(1,3)"},
        {1, "ToggleItem", true, "ToggleItem(1)"},
        {2, "ToggleItem()", true, "ToggleItem(2)"},
        {1, "Shortcut(1,2)", true, "Shortcut(1,1,2)"},
        {1, "Shortcut(1)", false, ""},
        {1, "Shortcut", false, ""},
        {1, "MainShortcut()", false, ""},
        {1, "NoSuchEvent()", false, ""},
        {1, "", false, ""},
        {1, "(3)", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        m_log.calls.clear();
        EXPECT_EQ(m_pWorld->ExecuteEvent(c.state, c.command), c.ok);
        // A refused command must leave the log empty as well as return false; an event raised with
        // missing arguments would fail here.
        EXPECT_EQ(m_log.calls, *c.raised ? std::vector<std::string>{c.raised} : std::vector<std::string>{});
    }
    // A text longer than the working copy is cut, never overrun.
    EXPECT_FALSE(m_pWorld->ExecuteEvent(1, (std::string(3000, 'A') + "()").c_str()));
}

TEST_F(UiLayerWorldTest, SystemButtonsRaiseTheirToggleAsAClick) {
    Click("layWorld.frSystemButton.cbItem");
    Click("layWorld.frSystemButton.cbGuild");
    // A button click arrives with state 4, where the command cases above pass 1 or 2.
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"ToggleItem(4)", "ToggleGuild(4)"}));
}

TEST_F(UiLayerWorldTest, EscapeClosesBoxesFirstThenEscWindows) {
    CGameUser user;
    EXPECT_EQ(m_pWorld->OnKeyDown(27), 1);
    EXPECT_TRUE(m_log.calls.empty()) << "nothing happens without a local user";
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(&user));

    ui::QvUiMessageBox* box = ShowMessageBox(false);
    ASSERT_NE(box, nullptr);
    box->ShowModal("hello", "", true, false);
    ui::QvUiWidget* map = W("layWorld.frmMiniMap");
    // Counts are compared with this starting value, because the layer has already put windows of
    // its own into the set.
    const size_t windows = m_pWorld->GetEscWidgetCount();   // the layer's own (the key settings)
    m_pWorld->AddEscWidget(map);
    // Adding the same frame twice must keep one entry, so the single RemoveEscWidget at the end
    // brings the count back to the start.
    m_pWorld->AddEscWidget(map);
    EXPECT_EQ(m_pWorld->GetEscWidgetCount(), windows + 1);

    m_pWorld->OnKeyDown(27);   // the box only
    EXPECT_EQ(VisibleBoxes(), 0);
    EXPECT_TRUE(map->IsVisible());
    EXPECT_TRUE(m_log.calls.empty());

    m_pWorld->OnKeyDown(27);   // then the ESC windows
    EXPECT_FALSE(map->IsVisible());
    EXPECT_EQ(m_log.calls, std::vector<std::string>{"ESCKeyDown"});

    m_pWorld->OnKeyDown(27);   // nothing left to close: no target either
    // The log was not cleared, so the first entry is from the previous press. No ClearTarget
    // appears because no target was set.
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"ESCKeyDown", "ESCKeyDown"}));
    m_pWorld->RemoveEscWidget(map);
    EXPECT_EQ(m_pWorld->GetEscWidgetCount(), windows);
}

TEST_F(UiLayerWorldTest, EscapeWithNothingLeftToCloseOpensTheSystemMenu) {
    // The sample key table binds Escape to the system menu, after the
    // Escape order: boxes, windows and the target come first.
    CGameUser user;
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(&user));
    ui::QvUiWidget* menu = W("layWorld.frmSystemMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->IsVisible());
    // Each press is paired with its release, so the key is not left down between the steps.
    const auto escape = [&] {
        m_pWorld->OnKeyDown(27);
        m_pWorld->OnKeyUp(27);
    };
    ui::QvUiWidget* map = W("layWorld.frmMiniMap");
    m_pWorld->AddEscWidget(map);
    escape();
    EXPECT_FALSE(map->IsVisible()) << "a window goes first";
    EXPECT_FALSE(menu->IsVisible());
    escape();
    EXPECT_TRUE(menu->IsVisible()) << "then Escape opens the system menu";
    escape();
    EXPECT_FALSE(menu->IsVisible()) << "and closes it, as a window of the Escape set";
    escape();
    EXPECT_TRUE(menu->IsVisible());
    // Takes out the entry this test added, and with it the reference the set holds on the map.
    m_pWorld->RemoveEscWidget(map);
}

// The level changes at round trips of 1000 and 2000 ms, which is 500 and 1000 ms one way. 999 is
// still good and 1999 still fair, and UINT32_MAX must stay poor without wrapping round.
TEST_F(UiLayerWorldTest, NetworkIconHasThreeDistinctPicturesByHalfTheRoundTrip) {
    const struct {
        uint32_t rtt;
        int level;
    } cases[] = {{0, 0}, {998, 0}, {999, 0}, {1000, 1}, {1999, 1}, {2000, 2}, {UINT32_MAX, 2}};
    for (const auto& c : cases) EXPECT_EQ(UiLayerWorld::NetStatusLevel(c.rtt), c.level) << c.rtt;
    const auto same = [](const UiLayerWorld::SImageRect& a, const UiLayerWorld::SImageRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    EXPECT_FALSE(same(UiLayerWorld::NET_GOOD, UiLayerWorld::NET_FAIR));
    EXPECT_FALSE(same(UiLayerWorld::NET_FAIR, UiLayerWorld::NET_POOR));
    // Without a connection the round trip counts as endless.
    m_pWorld->UpdateNetStatusIcon();
    EXPECT_EQ(m_pWorld->GetNetStatusLevel(), 2);
}

// The cases sit on both edges: 17:59 (64740 s) is still day and 18:00 (64800 s) is night, 05:59:59
// (21599 s) is night and 06:00 (21600 s) is day.
TEST_F(UiLayerWorldTest, SunShowsFromSixToSeventeenOClockServerTime) {
    const struct {
        uint32_t seconds;
        bool sun;
    } cases[] = {{17 * 3600 + 59 * 60, true}, {18 * 3600, false}, {6 * 3600, true}, {5 * 3600 + 3599, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        m_client->SyncServerTime(0, c.seconds);
        // Called directly, since the layer's own timer would refresh the icons only once a minute.
        m_pWorld->UpdateDayNight();
        EXPECT_EQ(W("layWorld.frmMiniMap.lbSun")->IsVisible(), c.sun);
        EXPECT_EQ(W("layWorld.frmMiniMap.lbNight")->IsVisible(), !c.sun);
    }
}

TEST_F(UiLayerWorldTest, EveryWindowIsBuiltSoNoneIsSaidToBeMissing) {
    // The check goes by the log text, so if that message is reworded it must change here too, or
    // the count stays 0 without proving anything.
    EXPECT_EQ(m_pLog->Count("the world layer runs without these windows"), 0);
}

}  // namespace

namespace {

TEST_F(UiLayerWorldTest, TheEscSetDropsAWindowThatWasDestroyed) {
    CGameUser user;
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(&user));
    ui::QvUiWidget* frame = m_desktop->GetFactory()->CreateWidget(ui::UI_TYPE_FORM, "frmGone");
    ASSERT_NE(frame, nullptr);
    const size_t windows = m_pWorld->GetEscWidgetCount();   // the layer's own (the key settings)
    m_pWorld->AddEscWidget(frame);
    frame->Destroy();    // its window went away ...
    frame->Release();    // ... and let it go: the set's reference keeps the memory
    EXPECT_EQ(m_pWorld->GetEscWidgetCount(), windows + 1);
    m_pWorld->OnKeyDown(27);
    // The destroyed frame leaves the set during the Escape pass and not at Destroy(), which is why
    // the count was still one higher before the key.
    EXPECT_EQ(m_pWorld->GetEscWidgetCount(), windows);
    EXPECT_EQ(m_log.calls, std::vector<std::string>{"ESCKeyDown"}) << "a destroyed window is not hidden";
}

}  // namespace
