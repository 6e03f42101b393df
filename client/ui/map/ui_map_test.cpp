/*
 * Tests the minimap panel and its hover hint inside a running world layer, with a recording chat
 * and a recording view in place of the real ones. The fixture builds stage, interface and layer in
 * that order, borrows the layer's own panel and installs a chat world for its system lines. The
 * tests then click widgets by path, move the pointer or render the desktop, and compare what the
 * recorders or the frame rectangles show. The player enters by a separate call, so a test can also
 * look at the panel without one.
 */
#include "ui_map.h"

#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_richtext.h"
#include "qvui_widgetcontainer.h"
#include "res_language.h"
#include "ui_layer_world.h"
#include "ui_minimap_hint.h"
#include "ui_test_util.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The world's chat as the panel's system lines reach it.
class CRecordingChat final : public CGameSystemChatShared {
public:
    // Channel and flags are kept unsigned, the type of the panel's constants, though the chat
    // interface passes them signed.
    struct SLine {
        uint32_t channel;
        std::string text;
        uint32_t flags;
    };
    void SendSystemMsg(int32_t channel, const std::string& text, CGameCreature*, CGameCreature*, SChatItemPacket*,
                       int32_t flags) override {
        lines.push_back({uint32_t(channel), text, uint32_t(flags)});
    }
    // Messages with item ids are dropped, so they never count among the recorded lines.
    void SendSystemMsgWithItemIds(int32_t, const std::string&, intptr_t, intptr_t, int32_t, const int32_t*,
                                  int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    std::vector<SLine> lines;
};

// One call to the view: the screen rectangle, then the span and centre in world units. Drawing and
// pointer calls share it because they carry the same arguments.
struct SDrawCall {
    int32_t left, top, right, bottom;
    float span, x, y;
};

// Ignores the device and only stores the arguments, so the number of entries is the number of
// calls.
class CRecordingView final : public IUiMinimapView {
public:
    void Draw(qv_graph::QvgDevice*, int32_t l, int32_t t, int32_t r, int32_t b, float span, float x,
              float y) override {
        draws.push_back({l, t, r, b, span, x, y});
    }
    void OnMouseMove(qv_graph::QvgDevice*, int32_t l, int32_t t, int32_t r, int32_t b, float span, float x,
                     float y) override {
        moves.push_back({l, t, r, b, span, x, y});
    }
    std::vector<SDrawCall> draws, moves;
};

// Keeps every state in order, so an event sent twice shows as a second entry.
struct WorldMapLog : qv_base::QvObject {
    void OnToggleWorldMap(int32_t state) { states.push_back(state); }
    std::vector<int32_t> states;
};

class UiMapTest : public ClientUiTest {
protected:
    // The panel belongs to the world layer, so it can be fetched only after the interface has
    // started and the layer exists.
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        m_pMap = &GetWorldLayer()->GetMap();
        // The chat world takes the recorder over; m_pChat only borrows it to read the lines.
        m_pChat = static_cast<CRecordingChat*>(m_chatWorld.AddGameSystem("chat", std::make_unique<CRecordingChat>()));
        SetChatWorld(&m_chatWorld);
    }
    void TearDown() override {
        // The chat world is uninstalled before it shuts down, so no system line can reach a chat
        // that is going away.
        SetChatWorld(nullptr);
        m_chatWorld.Shutdown();
        ClientUiTest::TearDown();
    }
    // Puts the player in the world as the client does, by an event. The three coordinates differ,
    // so a swapped axis or the height in place of y would show. A failed assertion here ends this
    // helper only, not the test that called it.
    void EnterWorld() {
        m_user.SetPos(qv_base::QvVector3(310.5f, -42.25f, 7.0f));
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(&m_user));
        ASSERT_EQ(GetUser(), &m_user);
    }

    CUiMap* m_pMap = nullptr;
    CGameWorld m_chatWorld;   // holds the chat system the panel's lines reach
    CRecordingChat* m_pChat = nullptr;
    // The event passes the address of this object, so it is a member and lives through the whole
    // test body.
    CGameUser m_user;
};

TEST_F(UiMapTest, ZoomButtonsWalkTheSpanTableAndStopAtItsEndsWithASystemLine) {
    // Each value is the one before times 1.304, for example 1335.296 times 1.304 is about
    // 1741.226.
    const float expected[CUiMap::ZOOM_LEVELS] = {1024.0f, 1335.296f, 1741.2261f, 2270.5588f, 2960.8088f};
    for (int i = 0; i < CUiMap::ZOOM_LEVELS; ++i) EXPECT_FLOAT_EQ(m_pMap->GetSpanTable()[size_t(i)], expected[i]) << i;
    EXPECT_EQ(m_pMap->GetZoomLevel(), CUiMap::START_ZOOM);

    struct Case {
        const char* button;
        // The level expected after the click, which is also the index into the expected spans.
        int32_t level;
        const char* line;   // the system line's key, null when none
    };
    // From level 2, two clicks reach 4 and a third stays there with a line; four clicks back reach
    // 0 and a fifth stays with the other line. The last click shows that the panel leaves the
    // lower end again.
    const Case cases[] = {
        {"layWorld.frmMiniMap.btZoomIn", 3, nullptr},  {"layWorld.frmMiniMap.btZoomIn", 4, nullptr},
        {"layWorld.frmMiniMap.btZoomIn", 4, "msg_minimap_max_size"},
        {"layWorld.frmMiniMap.btZoomOut", 3, nullptr}, {"layWorld.frmMiniMap.btZoomOut", 2, nullptr},
        {"layWorld.frmMiniMap.btZoomOut", 1, nullptr}, {"layWorld.frmMiniMap.btZoomOut", 0, nullptr},
        {"layWorld.frmMiniMap.btZoomOut", 0, "msg_minimap_min_size"},
        {"layWorld.frmMiniMap.btZoomIn", 1, nullptr},
    };
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << step++ << " " << c.button);
        // Emptied before each click, so a line left by an earlier step cannot pass for this one's.
        m_pChat->lines.clear();
        Click(c.button);
        EXPECT_EQ(m_pMap->GetZoomLevel(), c.level);
        EXPECT_FLOAT_EQ(m_pMap->GetSpan(), expected[c.level]);
        if (!c.line) {
            EXPECT_TRUE(m_pChat->lines.empty());
            continue;
        }
        ASSERT_EQ(m_pChat->lines.size(), 1u);
        EXPECT_EQ(m_pChat->lines[0].text, GetMessageText(c.line));
        // Guards the comparison above, which would also hold if the lookup merely gave the key
        // back.
        EXPECT_NE(m_pChat->lines[0].text, c.line) << "the sample texts hold the key";
        // Written as plain numbers, so a change to the panel's constants fails here.
        EXPECT_EQ(m_pChat->lines[0].channel, 7u);
        EXPECT_EQ(m_pChat->lines[0].flags, 17u);
    }
}

TEST_F(UiMapTest, TheCheckBoxHidesAndShowsTheMinimapAndTheButtonTogglesTheWorldMap) {
    ui::QvUiWidget* frame = W("layWorld.frmMiniMap");
    auto* box = dynamic_cast<ui::QvUiCheckButton*>(W("layWorld.frmMap.cbMiniMap"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsChecked()) << "ticked while the minimap shows";
    Click("layWorld.frmMap.cbMiniMap");
    EXPECT_FALSE(frame->IsVisible());
    Click("layWorld.frmMap.cbMiniMap");
    EXPECT_TRUE(frame->IsVisible());
    // Another sender changes nothing.
    m_pMap->OnMiniMapCheck(W("layWorld.frmMap.btWorldMap"), nullptr);
    ui::SUiEventArgs args(ui::UI_EVENT_CLICK);
    // Unticked by hand, so a handler that ignored the sender would now hide the frame. The call
    // before ended at its null arguments; this one has some and gets as far as the sender
    // comparison.
    box->SetChecked(false);
    m_pMap->OnMiniMapCheck(W("layWorld.frmMap.btWorldMap"), &args);
    EXPECT_TRUE(frame->IsVisible());

    WorldMapLog log;
    qv_base::qvGetEngineBroadcast()->AddListener(&g_evToggleWorldMap, &log, &WorldMapLog::OnToggleWorldMap);
    Click("layWorld.frmMap.btWorldMap");
    // The whole list is compared, so one click must send exactly one event.
    EXPECT_EQ(log.states, std::vector<int32_t>{4}) << "as a click, the state bound keys give 1 and 2";
}

TEST_F(UiMapTest, ThePictureAreaDrawsTheMinimapAroundThePlayerOnlyInTheWorld) {
    CRecordingView view;
    m_pMap->SetMinimapView(&view);
    // The view is already installed here, so only the missing player can keep it from being
    // called.
    m_desktop->Render();
    EXPECT_TRUE(view.draws.empty()) << "no player, no minimap";

    EnterWorld();
    m_desktop->Render();
    // One rendering of the desktop asks the view for one picture.
    ASSERT_EQ(view.draws.size(), 1u);
    const ui::SUiRect r = W("layWorld.frmMiniMap.lbMapBg")->GetRect();
    const SDrawCall& d = view.draws[0];
    EXPECT_EQ((std::vector<int32_t>{d.left, d.top, d.right, d.bottom}),
              (std::vector<int32_t>{r.left, r.top, r.right, r.bottom}));
    // The zoom was not touched, so this is level 2, about 1741.2 units.
    EXPECT_FLOAT_EQ(d.span, m_pMap->GetSpanTable()[CUiMap::START_ZOOM]);
    EXPECT_FLOAT_EQ(d.x, 310.5f);
    EXPECT_FLOAT_EQ(d.y, -42.25f);

    // The pointer over the picture reaches the view's hook with the same arguments.
    (void)m_desktop->OnMouseMove(r.left + 70, r.top + 60);
    (void)m_desktop->OnMouseMove(r.left + 72, r.top + 61);
    // Only the last call is examined; how many calls two pointer moves cause is left open.
    ASSERT_FALSE(view.moves.empty());
    EXPECT_FLOAT_EQ(view.moves.back().x, 310.5f);

    // Hidden with its frame, the picture draws nothing.
    Click("layWorld.frmMap.cbMiniMap");
    // Cleared after the click, so only the rendering that follows is judged.
    view.draws.clear();
    m_desktop->Render();
    EXPECT_TRUE(view.draws.empty());
    // The panel only borrows the view, which is a local of this test, so it is taken out before it
    // goes.
    m_pMap->SetMinimapView(nullptr);
}

TEST_F(UiMapTest, AReleasedPanelLeavesNoHandlerOnTheWidgets) {
    auto second = std::make_unique<CUiMap>();
    // Binds the same widgets as the layer's own panel, so for now each of their events has two
    // receivers.
    ASSERT_TRUE(second->Init());
    CRecordingView view;
    second->SetMinimapView(&view);
    // Without a player no panel would draw, and the empty list at the end would prove nothing.
    EnterWorld();
    ASSERT_TRUE(second->Release());
    // The destructor releases a second time, which must do no harm.
    second.reset();
    // The widgets outlive the panel: clicks and drawing reach only the live one.
    Click("layWorld.frmMiniMap.btZoomIn");
    m_desktop->Render();
    // One step up from 2 to 3: the live panel still answers, and it answers once.
    EXPECT_EQ(m_pMap->GetZoomLevel(), CUiMap::START_ZOOM + 1);
    // Only the released panel was given this view, so any entry would come from a handler left
    // behind.
    EXPECT_TRUE(view.draws.empty());
}

// The hover hint: a line of 11 bytes in the test fonts (8 pixels a byte).
class UiMinimapHintTest : public UiMapTest {
protected:
    CUiMinimapHint& Hint() { return GetWorldLayer()->GetMinimapHint(); }
    // Builds one text line with a single item for each string, so the line count of the edit box
    // can be compared with the number of strings.
    static ui::QvUiRichText Text(const std::vector<std::string>& lines) {
        ui::QvUiRichText text;
        for (const std::string& line : lines) {
            ui::SRichTextItem item;
            item.type = ui::SRichTextItem::TEXT;
            item.text = line;
            item.color = 0xffffffff;
            text.Lines().emplace_back();
            text.Lines().back().items.push_back(item);
        }
        return text;
    }
};

TEST_F(UiMinimapHintTest, IsBoundHiddenAndDrawnAboveEverything) {
    EXPECT_FALSE(Hint().IsVisible());
    ASSERT_NE(Hint().GetFrame(), nullptr);
    // One match anywhere in the list is enough; the place within it is not checked.
    bool top = false;
    for (ui::QvUiWidget* widget : *m_desktop->GetTopRenderWidgets()) top |= widget == Hint().GetFrame();
    EXPECT_TRUE(top);
}

TEST_F(UiMinimapHintTest, ShowPutsTheBottomRightCornerOnThePointerAndKeepsTheTopOnScreen) {
    auto* edit = dynamic_cast<ui::QvUiEditBox*>(Hint().GetTextBox());
    ASSERT_NE(edit, nullptr);
    struct Case {
        std::vector<std::string> lines;
        int32_t mx, my;
    };
    // The first text is 11 bytes, about 88 pixels, so its frame is about 100 wide and starts near
    // x 400 for a pointer at 500. The longer name is 25 bytes, about 200 pixels, which gives a
    // frame of about 212.
    const Case cases[] = {
        {{"Wolf Leader"}, 500, 400},
        {{"Wolf Leader"}, 300, 10},                              // above the screen: moved down
        {{"Merchant", "A much longer second name"}, 700, 300},   // the widest line counts
        {{"Merchant", "A much longer second name"}, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines[0] << " at " << c.mx << "," << c.my);
        Hint().SetHintText(Text(c.lines));
        // Setting the text first gives the frame its wide layout size, so the lines are measured
        // before Show fits the frame to them.
        EXPECT_EQ(Hint().GetFrame()->GetRect().right - Hint().GetFrame()->GetRect().left, CUiMinimapHint::LAYOUT_SIZE);
        ASSERT_EQ(edit->GetLineCount(), int32_t(c.lines.size())) << "laid out without wrapping, old text replaced";
        // Copied before Show resizes the frame, as the expected size is worked out from this
        // layout.
        const ui::SUiRect box = edit->GetRect();
        int32_t right = -1, bottom = -1;
        for (int32_t i = 0; i < edit->GetLineCount(); ++i) {
            right = std::max(right, edit->GetLine(i)->rect.right);
            bottom = std::max(bottom, edit->GetLine(i)->rect.bottom);
        }
        // The frame is expected 12 pixels larger than the text in both directions.
        const int32_t w = right - box.left + 12, h = bottom - box.top + 12;
        size_t widest = 0;
        for (const std::string& line : c.lines) widest = std::max(widest, line.size());
        EXPECT_NEAR(right - box.left, 8 * int32_t(widest), 1) << "the widest line sets the width";
        (void)m_desktop->OnMouseMove(c.mx, c.my);
        // Show places the frame by the desktop's pointer, so the pointer has to be moved first.
        Hint().Show();
        EXPECT_TRUE(Hint().IsVisible());
        const ui::SUiRect r = Hint().GetFrame()->GetRect();
        // With room above the pointer the bottom edge sits on it. For the pointer heights 10 and 0
        // the frame would start above the screen, so its top is held at 0 and its bottom falls to
        // h, while left and right stay as they were.
        if (c.my - h >= 0) {
            EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
                      (std::vector<int32_t>{c.mx - w, c.my - h, c.mx, c.my}));
        } else {
            EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
                      (std::vector<int32_t>{c.mx - w, 0, c.mx, h}));
        }
        // Show has narrowed the frame by now; a width too small for the text would wrap a line and
        // raise the count.
        EXPECT_EQ(edit->GetLineCount(), int32_t(c.lines.size())) << "the placed text still fits";
        Hint().Hide();
        EXPECT_FALSE(Hint().IsVisible());
    }
}

}  // namespace
