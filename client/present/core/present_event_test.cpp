// The presentation events and the bridge's creature events, each raised
// through the headless world with what it should show (actor calls, floating
// numbers, looks), and speech on a display with real widgets.
#include "present_event.h"

#include "game_user.h"
#include "hud.h"
#include "present_harness.h"
#include "qv_declarations.h"
#include "qv_decl_client_events.h"
#include "qv_event_test_util.h"
#include "qv_test_log.h"
#include "qvui_edit_harness.h"
#include "qvui_recording_image.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "qvui_widgets.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

// Runs each script in a headless world and gathers the root logger's messages in logText, so a
// test can compare both what was shown and what was logged.
struct EventWorldTest : qv_test::EventSystemTest {
    std::unique_ptr<present_harness::CPresentHarness> world;
    std::unique_ptr<qv_test::ScopedLogRecorder> rootLog;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        rootLog = std::make_unique<qv_test::ScopedLogRecorder>(*qv_base::GetLogger());
        // The callback captures this and appends to logText. Tests clear logText just before the
        // step they examine, otherwise messages from building the world would match as well.
        rootLog->Recorder().onAppend = [this](const qv_base::QvLogRecord& record) { logText += record.m_strMessage; };
        // These two are globals and outlive a fixture, so they are reset to keep one test's target
        // and point set out of the next.
        g_dwTargetCreId = 0;
        g_setPointCreId.clear();
        world = std::make_unique<present_harness::CPresentHarness>(broadcast);
    }
    // Takes things down in the reverse of SetUp: the world goes while the recorder and the event
    // system are still there for it.
    void TearDown() override {
        world.reset();
        rootLog.reset();
        EventSystemTest::TearDown();
    }
    // The output of the script, one line each.
    std::string Run(const std::string& script) {
        std::istringstream in(script);
        std::vector<std::string> out;
        // A failing script is reported with its text but does not stop the test, so the output up
        // to then can still be compared.
        EXPECT_EQ(world->RunScript(in, out), 0) << script;
        std::string text;
        // Every line gets its newline back, and After depends on that to find where a command line
        // ends.
        for (const std::string& line : out) text += line + "\n";
        return text;
    }
};

// The output lines between the line of the event ("> raise ...") and the next command.
std::string After(const std::string& text, const std::string& command) {
    const size_t start = text.find("> " + command + "\n");
    // The marker makes a missing command differ from a command that printed nothing, so a case
    // expecting an empty string cannot pass by accident.
    if (start == std::string::npos) return "(no " + command + ")";
    // The 3 stands for "> " before the command and the newline after it. With "enter 7" at
    // position 0 the body starts at 0 + 7 + 3 = 10.
    const size_t body = start + command.size() + 3;
    // The search begins at the newline that ends the command line itself. If the next command
    // follows at once, that newline matches, end is body - 1, and the result has length end + 1 -
    // body = 0. Starting at body would miss this and run on into later commands' output.
    const size_t end = text.find("\n> ", body - 1);
    return text.substr(body, end == std::string::npos ? std::string::npos : end + 1 - body);
}

// A world with the local user (1), another user (1000) with a sword, a wolf
// (7), a door (4), a flag (5), and three effect classes.
constexpr const char* kWorld =
    "enter 1\n"
    "enter 1000\n"
    "equip 1000 0 600 sword_a -\n"
    "look 4 model 4\n"
    "enter 4\n"
    "look 5 model 5\n"
    "enter 5\n"
    "enter 7\n"
    "raise effclass 301 Shield eff_shield 0 0\n"
    "raise effclass 302 Stun eff_stun 0 4\n"
    "raise effclass 303 Horse - 2001 0\n";

// Raises one event per case in a fresh world and compares the printed lines exactly, so an
// additional actor call fails the case just as a missing one does.
TEST_F(EventWorldTest, EachEventShowsItsEffect) {
    const std::string enter = std::string(GetMessageText("float_msg_enter_battle"));
    const std::string leave = std::string(GetMessageText("float_msg_leave_battle"));
    const std::string removed = std::string(GetMessageText("msg_float_info4"));
    struct Case {
        const char* before;   // script run first (after the world)
        const char* event;    // the event line
        std::string shows;    // the lines it prints, exactly
    };
    // The event line must not also occur in the case's own before script, because After takes the
    // first match. That is why the repeated stun is raised with a different last argument.
    const Case cases[] = {
        {"", "raise enterbattle 1",
         "  number kind 0x20 display 1 colour 0xFF00FF00 at 0 0 40 glyph 9x12 " + enter + "\n"},
        {"", "raise enterbattle 7", ""},   // another creature: nothing
        {"", "raise leavebattle 1",
         "  number kind 0x20 display 1 colour 0xFF00FF00 at 0 0 40 glyph 9x12 " + leave + "\n"},
        {"", "raise leavebattle 1000", ""},
        {"", "raise levelup 7", "  create eff_levelup\n  attach eff_levelup to m_wolf at root\n  pose eff_levelup effect\n"},
        {"", "raise tamed 7", "  create eff_levelup\n  attach eff_levelup to m_wolf at root\n  pose eff_levelup effect\n"},
        {"", "raise equipped 1000 0",
         "  create sword_a\n  attach sword_a to m_user at B_rhand\n  detach sword_a from m_user\n"
         "  attach sword_a to m_user at B_back\n  pose sword_a wait loop\n"},
        {"raise equipped 1000 0\nequip 1000 0 601 sword_c -\n", "raise equipchanged 1000 0",
         "  release sword_a\n  create sword_c\n  attach sword_c to m_user at B_rhand\n  detach sword_c from m_user\n"
         "  attach sword_c to m_user at B_back\n  pose sword_c wait loop\n"},
        {"raise equipped 1000 0\n", "raise unequipped 1000 0", "  release sword_a\n"},
        {"", "raise dooropened 4", "  pose m_door open\n"},
        {"", "raise doorclosed 4", ""},
        {"", "raise stickflag 5", "  pose m_flag stick\n"},
        {"", "raise presenteffect 1 301 1",
         "  number kind 0x8 display 2 colour 0xFF00FF00 at 0 0 40 glyph 6x8 <Shield>\n"},
        {"", "raise presenteffect 1 301 0", ""},      // not shown: nothing
        {"", "raise presenteffect 1000 301 1", ""},   // another creature: nothing
        {"", "raise effectremoved 1 301",
         "  number kind 0x10 display 2 colour 0xFF00FF00 at 0 0 40 glyph 6x8 <Shield>" + removed + "\n"},
        {"", "raise creeffect 7 eff_buff B_head",
         "  create eff_buff\n  attach eff_buff to m_wolf at B_head\n  pose eff_buff effect\n"},
        {"", "raise dazcreeffect 7 eff_buff root",
         "  create eff_buff\n  attach eff_buff to m_wolf at root\n  pose eff_buff effect\n"},
        {"", "raise sceneeffect eff_fire 5 5", "  create eff_fire\n  pose eff_fire effect\n"},
        {"", "raise dazsceneeffect eff_fire 5 5", "  create eff_fire\n  pose eff_fire effect\n"},
        {"", "raise dazsceneeffect eff_fire 5000 5", ""},   // no ground there
        {"", "raise dazcreeffect 7 ../eff_buff root", ""},   // refused name
        // The bridge's skill effects: a stun shows and ends, a replacement shows nothing new.
        {"", "raise effectadded 7 302 0",
         "  pose m_wolf wait\n  pose m_wolf stun loop\n  pose w_claw stun loop\n  create eff_stun\n"
         "  attach eff_stun to m_wolf at root\n  pose eff_stun effect loop\n"},
        {"raise effectadded 7 302 0\n", "raise effectadded 7 302 1", ""},
        {"raise effectadded 7 302 0\n", "raise effectremoved 7 302",
         "  end eff_stun\n  stop m_wolf stun\n  stop w_claw stun\n"},
        {"look 1000 ride horse\nraise effectadded 1000 303 0\n", "raise effectremoved 1000 303",
         "  detach m_user from horse\n  release horse\n  pose m_user wait\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // The framework has already called SetUp once, so every round tears down first and sets up
        // again. The pairs stay balanced, and the last world is left for the framework's own
        // TearDown. Without the fresh world, effects and equipment of one case would leak into the
        // next.
        TearDown();
        SetUp();
        logText.clear();
        const std::string text = Run(std::string(kWorld) + c.before + c.event + "\n");
        std::string shows = After(text, c.event);
        // Skins are the creatures' business, not the event's.
        std::string kept;
        // getline strips the newlines, so the loop adds one to every line it keeps. The text then
        // has the same form as the expected strings, which end each line with a newline.
        std::istringstream lines(shows);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("  skin ", 0) != 0) kept += line + "\n";
        EXPECT_EQ(kept, c.shows) << logText;
    }
}

// Events whose effect is a look rather than an actor call.
TEST_F(EventWorldTest, ShowHideAndScaleChangeTheLook) {
    Run(kWorld);
    CGameCreature* user = world->Creature(1);
    CPresentCreature* userCre = world->Present().GetPresentCreature(1);
    ASSERT_NE(userCre, nullptr);
    Run("raise showhide 0\n");
    // Both halves of the handler are checked: the flag stored on the game user, and the alpha
    // target of its presentation, which is 0.5 when hidden and 1.0 when shown.
    EXPECT_FALSE(static_cast<CGameUser*>(user)->IsGmShow());
    EXPECT_FLOAT_EQ(userCre->GetAlphaTarget(), 0.5f);
    Run("raise showhide 1\n");
    EXPECT_TRUE(static_cast<CGameUser*>(user)->IsGmShow());
    EXPECT_FLOAT_EQ(userCre->GetAlphaTarget(), 1.0f);

    CPresentCreature* wolf = world->Present().GetPresentCreature(7);
    ASSERT_NE(wolf, nullptr);
    Run("raise scale 7 2\n");
    // The handler just sets a target, so time has to pass: 40 ticks of 50 add up to 2000. The
    // tolerance of 0.05 allows for a scale that has not quite arrived.
    for (int i = 0; i < 40; ++i) Run("tick 50\n");
    EXPECT_NEAR(wolf->GetScale(), 2.0f, 0.05f) << "the scale follows the game creature's";
    logText.clear();
    Run("raise scale 9 2\n");   // no presentation
    EXPECT_NE(logText.find("LOG_PROCESS_ERROR(pPresentCre)"), std::string::npos) << logText;
}

// The checks the handlers log, and the handlers that stay silent.
TEST_F(EventWorldTest, FailedChecksAreLoggedAndShowNothing) {
    // One world serves all the cases below, as none of them should change it; just the log is
    // cleared between them.
    Run(kWorld);
    struct Case {
        const char* event;
        const char* logged;   // null: nothing logged
    };
    const Case cases[] = {
        {"raise chat 0 hello", "LOG_PROCESS_ERROR(dwCreatureId) at line"},
        {"raise presenteffect 1 999 1", "LOG_PROCESS_ERROR(pEffectClass)"},   // no such class: null
        {"raise effectremoved 1 999", "LOG_PROCESS_ERROR(pEffectClass)"},
        {"raise creeffect 99 eff_buff root", "LOG_PROCESS_ERROR(pPresentCre)"},
        {"raise dazsceneeffect eff_fire 5000 5", "LOG_PROCESS_ERROR(nRetCode)"},
        {"raise dazcreeffect 7 a/b root", "refused effect name"},
        {"raise enterbattle 99", "LOG_PROCESS_ERROR(pPresentCre)"},
        {"raise blood 0", "LOG_PROCESS_ERROR(dwCreatureId)"},
        {"raise levelup 99", nullptr},   // no presentation: nothing
        {"raise tamed 99", nullptr},
        {"raise dooropened 99", nullptr},
        {"raise blood 7", nullptr},
        {"raise showattrib 7", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        logText.clear();
        // The event runs as a script of its own, so its output reaches to the end of the text.
        // Looking for "create " and "number " covers both ways a handler could show something
        // here, a new actor or a floating text.
        const std::string shows = After(Run(std::string(c.event) + "\n"), c.event);
        EXPECT_EQ(shows.find("create "), std::string::npos) << shows;
        EXPECT_EQ(shows.find("number "), std::string::npos) << shows;
        if (c.logged == nullptr) {
            // Rules out failed checks alone, so other messages in the log do not break a silent
            // case.
            EXPECT_EQ(logText.find("LOG_PROCESS_ERROR"), std::string::npos) << logText;
        } else {
            EXPECT_NE(logText.find(c.logged), std::string::npos) << logText;
        }
    }
    // An equipment change on a fading creature is refused aloud; equip and unequip skip it.
    Run("raise equipped 1000 0\nleave 1000\n");
    // Cleared after the creature has begun to leave, so whatever equipping and leaving logged is
    // not blamed on the two events that follow.
    logText.clear();
    Run("raise equipped 1000 0\nraise unequipped 1000 0\n");
    EXPECT_EQ(logText.find("LOG_PROCESS_ERROR"), std::string::npos) << logText;
    Run("raise equipchanged 1000 0\n");
    EXPECT_NE(logText.find("LOG_PROCESS_ERROR(pPresentCre->IsActive())"), std::string::npos) << logText;
    // After Shutdown the handlers log the missing root; the unequip stays silent.
    (void)world->Events().Shutdown();
    // Shows that Init succeeds again after a Shutdown. The second Shutdown then leaves the
    // handlers with a null root for the checks below.
    ASSERT_TRUE(world->Events().Init(&world->Present(), &broadcast));
    (void)world->Events().Shutdown();
    logText.clear();
    // Called directly, because the subscriptions are gone and a raised event would no longer reach
    // the handler.
    EXPECT_TRUE(world->Events().Event_ItemEquipmentUnequiped(world->Creature(1000), 0));
    EXPECT_EQ(logText.find("LOG_PROCESS_ERROR"), std::string::npos);
    EXPECT_FALSE(world->Events().Event_DoorOpened(world->Creature(4)));
    EXPECT_NE(logText.find("LOG_PROCESS_ERROR(m_pPresent)"), std::string::npos) << logText;
}

// Speech over a head: plain and rich text reach the display's bubble.
class CSpeechUi final : public IHudUi {
public:
    explicit CSpeechUi(ui::QvUiEditHarness& harness) : m_Harness(harness) {}
    ui::QvUiWidget* CreateWidget(int32_t type) override { return m_Harness.Factory().CreateWidget(type, ""); }
    void ReleaseWidget(ui::QvUiWidget* widget) override { widget->Release(); }
    // Counts 8 units per byte, which keeps widths predictable without a font: "well met" is 8
    // bytes and so 64 wide.
    int32_t GetTextWidth(const std::string&, int32_t, const char* text) override {
        return int32_t(strlen(text)) * 8;
    }
    ui::IUiImage* LoadImage(const char* name) override {
        ui::IUiImage* image = new ui::QvUiRecordingImage(name);
        image->AddRef();   // the caller's
        return image;
    }
    // The drawing calls do nothing, since the speech test reads the widget's text and never looks
    // at drawn output.
    void DrawRect3D(const float*, const float*, const float*, float, float, uint32_t) override {}
    void DrawImage3D(ui::IUiImage*, const float*, const float*, const float*, float, float, float) override {}
    void DrawText3D(const std::string&, const char*, const float*, const float*, const float*, uint32_t,
                    int32_t) override {}

private:
    ui::QvUiEditHarness& m_Harness;
};

struct SpeechTest : qv_test::EventSystemTest {
    ui::QvUiEditHarness uiHarness;
    // Must stay declared after uiHarness: members are built in declaration order, and this one
    // takes a reference to the harness.
    CSpeechUi speechUi{uiHarness};
    SHudEnv env;
    std::unique_ptr<present_harness::CPresentHarness> world;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        ASSERT_GT(ui::UiLinkWidgets(), 0);
        EventSystemTest::SetUp();
        g_bUse3DHud = false;
        env.pUi = &speechUi;
        // The environment is installed before the world is built, so displays created by the world
        // can find their widget source. Its presentation pointer has to wait until the world
        // exists.
        SetHudEnv(&env);
        world = std::make_unique<present_harness::CPresentHarness>(broadcast);
        env.pPresent = &world->Present();
    }
    void TearDown() override {
        // The world is destroyed while the display environment is still installed, and the global
        // pointer is cleared before env itself goes away with the fixture.
        world.reset();
        SetHudEnv(nullptr);
        EventSystemTest::TearDown();
    }
};

TEST_F(SpeechTest, PlainAndRichTextReachTheBubble) {
    std::vector<std::string> out;
    ASSERT_TRUE(world->RunLine("enter 1", out));
    ASSERT_TRUE(world->RunLine("enter 1000", out));
    // Taken while the creature is active. After the creature leaves, the test asks for the display
    // again instead of using this pointer.
    CHud* hud = world->Present().GetPresentCreature(1000)->GetHud();
    ASSERT_NE(hud, nullptr);
    ASSERT_NE(hud->GetWidget(HUD_SPEAK), nullptr);
    broadcast.SendEvent(&g_evChatPlainText, int32_t(1000), qv_base::QvArg::Text("well met"));
    EXPECT_EQ(hud->GetWidget(HUD_SPEAK)->GetText(), "well met");
    ui::SRichTextLine line;
    ui::SRichTextItem item;
    item.text = "rich ";
    line.items.push_back(item);
    ui::SRichTextItem picture;
    picture.type = ui::SRichTextItem::IMAGE;
    line.items.push_back(picture);
    // The same item object is used again with new text. push_back stored a copy, so the first
    // entry still reads "rich ".
    item.text = "words";
    line.items.push_back(item);
    broadcast.SendEvent(&g_evChatRichText, int32_t(1000), &line);
    // The picture between the two texts contributes nothing, and the one space comes from the end
    // of "rich ".
    EXPECT_EQ(hud->GetWidget(HUD_SPEAK)->GetText(), "rich words");
    // A fading creature says nothing more: its display went with it.
    ASSERT_TRUE(world->RunLine("leave 1000", out));
    // The presentation creature is still found after leaving, but its display is gone. The
    // plain-text event below must therefore end quietly in the handler and must not bring a
    // display back.
    EXPECT_EQ(world->Present().GetPresentCreature(1000)->GetHud(), nullptr);
    broadcast.SendEvent(&g_evChatPlainText, int32_t(1000), qv_base::QvArg::Text("gone"));
    EXPECT_EQ(world->Present().GetPresentCreature(1000)->GetHud(), nullptr);
}

}  // namespace
