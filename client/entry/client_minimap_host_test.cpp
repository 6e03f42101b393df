// The client's minimap host: on a world fixture (the presentation harness's
// creatures, the world stage's player, a scene graph for the walk cells) it
// answers what the minimap asks and the minimap builds its marks from it; on
// the real world layer it fills the position label, shows and places the
// hover hint and hands the minimap panel its view.
#include "client_minimap_host.h"

#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "kbxb_scene.h"
#include "pk_area_mgr.h"
#include "present_harness.h"
#include "qv_decl_client_events.h"
#include "qv_declarations.h"
#include "qv_event_broadcast.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qvui_editbox.h"
#include "ui_layer_world.h"
#include "ui_minimap_hint.h"
#include "ui_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// -- The world fixture ------------------------------------------------------

struct MinimapHostWorldTest : qv_test::EventSystemTest {
    std::unique_ptr<present_harness::CPresentHarness> world;
    std::unique_ptr<CGameStageGame> stage;
    std::unique_ptr<CClientMinimapHost> host;
    KbxScene graph;
    CGameScene scene;
    std::vector<std::string> out;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        world = std::make_unique<present_harness::CPresentHarness>(broadcast);
        stage = std::make_unique<CGameStageGame>(nullptr);
        host = std::make_unique<CClientMinimapHost>(world->Present());
        scene.AttachSceneData(&graph);
    }
    void TearDown() override {
        host.reset();
        stage.reset();
        world.reset();
        CPkAreaMgr::s_bPkEnable = true;
        EventSystemTest::TearDown();
    }
    void Run(const char* line) { ASSERT_TRUE(world->RunLine(line, out)) << line; }
    CGameUser& Player() { return *static_cast<CGameUser*>(world->Creature(1)); }
    std::vector<int32_t> Visited() {
        std::vector<int32_t> ids;
        host->VisitCreatures([&](CGameCreature& c) { ids.push_back(c.GetId()); });
        return ids;
    }
};

TEST_F(MinimapHostWorldTest, AnswersForThePlayerTheShownCreaturesAndThePlayersScene) {
    EXPECT_EQ(host->GetPlayer(), nullptr);
    EXPECT_EQ(host->GetControl(), nullptr);
    float x = 0, y = 0;
    int32_t cx = 0, cy = 0;
    EXPECT_FALSE(host->CellToWorld(3, 4, x, y)) << "no player, no scene";
    EXPECT_FALSE(host->WorldToCell(10, 10, cx, cy));

    Run("enter 1");
    Run("enter 7");
    Run("enter 1001");
    broadcast.SendEvent(&g_evSetUser, static_cast<void*>(&Player()));
    broadcast.SendEvent(&g_evSetControl, static_cast<void*>(&Player()));
    EXPECT_EQ(host->GetPlayer(), &Player());
    EXPECT_EQ(host->GetControl(), &Player());
    EXPECT_EQ(Visited(), (std::vector<int32_t>{1, 7, 1001}));
    // A creature that left is fading out: the minimap no longer asks about it.
    Run("leave 1001");
    EXPECT_EQ(Visited(), (std::vector<int32_t>{1, 7}));

    // Walk cells are the player's scene's.
    Player().EnterScene(&scene, 100.0f, 200.0f, 0.0f);
    ASSERT_TRUE(host->CellToWorld(3, 4, x, y));
    float gx = 0, gy = 0;
    graph.CellToWorld(3, 4, &gx, &gy);
    EXPECT_FLOAT_EQ(x, gx);
    EXPECT_FLOAT_EQ(y, gy);
    ASSERT_TRUE(host->WorldToCell(x, y, cx, cy));
    EXPECT_EQ(cx, 3);
    EXPECT_EQ(cy, 4);

    // Without a task client in the world no NPC offers or takes back a task.
    EXPECT_FALSE(host->CanAcceptTask(1, Player()));
    EXPECT_FALSE(host->CanFinishTask(1, Player()));
    // The battle dungeon the user is in (its own dungeon word) counts as war;
    // an ectype (instance) entered, or a dungeon team alone, does not: the
    // label shows those in the colour of a protected place.
    struct Case {
        const char* what;
        int32_t userDungeon, ectype;
        int64_t dungeonTeam;
        bool war;
    };
    const Case cases[] = {{"nothing", 0, 0, 0, false},
                          {"battle dungeon", 8, 0, 0, true},
                          {"ectype only", 0, 4, 0, false},
                          {"dungeon team only", 0, 0, 77, false},
                          {"battle dungeon inside an ectype", 8, 4, 77, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player().SetUserDungeon(c.userDungeon);
        Player().SetDungeon(c.ectype, 0);
        Player().SetDungeonTeam(c.dungeonTeam);
        EXPECT_EQ(host->IsPlayerInWar(Player()), c.war);
    }
    Player().SetDungeon(0, 0);
    Player().SetDungeonTeam(0);
    Player().SetUserDungeon(8);
    // Without a presentation scene there are no areas to name.
    EXPECT_EQ(host->GetAreaScene(), nullptr);
}

TEST_F(MinimapHostWorldTest, TheMinimapBuildsThePlayersMarksFromTheHost) {
    Run("enter 1");
    Run("enter 1001");
    broadcast.SendEvent(&g_evSetUser, static_cast<void*>(&Player()));
    CSceneMinimap minimap(*host);
    minimap.UpdateMarks();
    int arrows = 0, others = 0;
    for (const SMinimapMark& mark : minimap.GetMarks()) {
        if (mark.nIcon == SMinimapMark::ICON_ARROW || mark.nIcon == SMinimapMark::ICON_ARROW_TOP)
            ++arrows;
        else
            ++others;
    }
    EXPECT_EQ(arrows, 2) << "the player's arrow and upper arrow";
    EXPECT_EQ(others, 1) << "the other player";
    Run("leave 1001");
    minimap.UpdateMarks();
    EXPECT_EQ(minimap.GetMarks().size(), 2u);
}

TEST_F(MinimapHostWorldTest, PkEnableOfTheGameSettingsReachesThePkAreas) {
    struct Case {
        const char* ini;   // null: no settings
        bool enabled;
    };
    const Case cases[] = {
        {nullptr, true},
        {"[game]\nname = x\n", true},
        {"[game]\nPkEnable = 0\n", false},
        {"[game]\nPkEnable = 1\n", true},
        {"[game]\nPkEnable = false\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "(none)");
        CPkAreaMgr::s_bPkEnable = !c.enabled;
        qv_base::QvIni ini;
        if (c.ini) {
            ASSERT_TRUE(ini.LoadFromString(c.ini));
        }
        CClientMinimapHost::ApplySettings(c.ini ? &ini : nullptr, nullptr);
        EXPECT_EQ(CPkAreaMgr::s_bPkEnable, c.enabled);
    }
}

// -- The real world layer ---------------------------------------------------

class CRecordingView final : public IUiMinimapView {
public:
    void Draw(qv_graph::QvgDevice*, int32_t, int32_t, int32_t, int32_t, float, float, float) override { ++draws; }
    void OnMouseMove(qv_graph::QvgDevice*, int32_t, int32_t, int32_t, int32_t, float, float, float) override {}
    int draws = 0;
};

class MinimapHostUiTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        m_pLayer = GetWorldLayer();
        ASSERT_NE(m_pLayer, nullptr);
        m_host = std::make_unique<CClientMinimapHost>(m_present);
        m_host->Attach();
    }
    void TearDown() override {
        m_host.reset();
        ClientUiTest::TearDown();
    }
    static SMinimapHintLine Line(const char* text) { return {text, "", 0, 0xffffffff}; }

    UiLayerWorld* m_pLayer = nullptr;
    CPresent m_present;
    std::unique_ptr<CClientMinimapHost> m_host;
};

TEST_F(MinimapHostUiTest, AttachGivesThePanelItsViewAndDetachTakesItBack) {
    EXPECT_EQ(m_pLayer->GetMap().GetMinimapView(), &m_host->GetView());
    m_host->Detach();
    EXPECT_EQ(m_pLayer->GetMap().GetMinimapView(), nullptr);
    m_host->Detach();   // twice is harmless
    // Another view installed meanwhile is left alone.
    CRecordingView other;
    m_host->Attach();
    m_pLayer->GetMap().SetMinimapView(&other);
    m_host->Detach();
    EXPECT_EQ(m_pLayer->GetMap().GetMinimapView(), &other);
    m_pLayer->GetMap().SetMinimapView(nullptr);
}

TEST_F(MinimapHostUiTest, APanelOfTheCallersTakesTheViewInsteadOfTheWorldLayers) {
    m_host->Detach();
    CUiMap map;
    CUiMinimapHint hint;
    ASSERT_TRUE(map.Init());
    ASSERT_TRUE(hint.Init());
    m_host->Attach(map, hint);
    EXPECT_EQ(map.GetMinimapView(), &m_host->GetView());
    EXPECT_EQ(m_pLayer->GetMap().GetMinimapView(), nullptr) << "the world layer's panel is left alone";
    m_host->SetPositionLabel("Town [3,4]", 170, false, 0);
    EXPECT_EQ(W("layWorld.frmMap.lbUserPos")->GetText(), "Town [3,4]") << "the label is bound as well";
    m_host->Detach();
    EXPECT_EQ(map.GetMinimapView(), nullptr);
    EXPECT_EQ(m_pLayer->GetMap().GetMinimapView(), nullptr);
}

TEST_F(MinimapHostUiTest, ThePositionLabelKeepsItsRightEdgeAndTakesTheColour) {
    ui::QvUiWidget* label = W("layWorld.frmMap.lbUserPos");
    const ui::SUiRect before = label->GetRect();
    // The test fonts measure 8 pixels a byte.
    EXPECT_EQ(m_host->GetLabelTextWidth("Town [3,4]"), 80);

    m_host->SetPositionLabel("Town [3,4]", 170, true, 0xFF33EE33);
    ui::SUiRect r = label->GetRect();
    EXPECT_EQ(label->GetText(), "Town [3,4]");
    EXPECT_EQ(r.right, before.right);
    EXPECT_EQ(r.top, before.top);
    EXPECT_EQ(r.bottom, before.bottom);
    EXPECT_EQ(r.right - r.left + 1, 170);
    EXPECT_EQ(label->GetTextColor(), 0xFF33EE33u);

    m_host->SetPositionLabel("A far longer place name [120,340]", 280, false, 0);
    r = label->GetRect();
    EXPECT_EQ(r.right, before.right);
    EXPECT_EQ(r.right - r.left + 1, 280);
    EXPECT_EQ(label->GetTextColor(), 0xFF33EE33u) << "no colour given: the last one stays";
}

TEST_F(MinimapHostUiTest, HintLinesShowTheHintAtThePointerAndNoLinesHideIt) {
    CUiMinimapHint& hint = m_pLayer->GetMinimapHint();
    (void)m_desktop->OnMouseMove(700, 120);
    m_host->ShowHint({Line("Wolf"), Line("Merchant Lee")});
    ASSERT_TRUE(hint.IsVisible());
    auto* edit = dynamic_cast<ui::QvUiEditBox*>(hint.GetTextBox());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetLineCount(), 2);
    const ui::SUiRect r = hint.GetFrame()->GetRect();
    EXPECT_EQ(r.right, 700);
    EXPECT_EQ(r.bottom, 120);
    EXPECT_GT(r.right - r.left, 8 * 12) << "as wide as the longer line and its margin";

    m_host->ShowHint({Line("Wolf")});
    EXPECT_EQ(edit->GetLineCount(), 1) << "the earlier text is replaced";
    m_host->ShowHint({});
    EXPECT_FALSE(hint.IsVisible());

    m_host->ShowHint({Line("Wolf")});
    m_host->Detach();
    EXPECT_FALSE(hint.IsVisible()) << "a detached minimap leaves no hint behind";
}

TEST_F(MinimapHostUiTest, TheLinesShownAgainAreNotLaidOutAgainAndFollowThePointer) {
    CUiMinimapHint& hint = m_pLayer->GetMinimapHint();
    ui::QvUiWidget* box = hint.GetTextBox();
    (void)m_desktop->OnMouseMove(700, 120);
    const std::vector<SMinimapHintLine> lines{Line("Wolf"), Line("Merchant Lee")};
    m_host->ShowHint(lines);
    ASSERT_EQ(m_host->GetHintLayouts(), 1);
    const ui::SUiRect frame = hint.GetFrame()->GetRect(), text = box->GetRect();
    // The minimap gives the same lines tick after tick.
    for (int tick = 0; tick < 3; ++tick) m_host->ShowHint(lines);
    EXPECT_EQ(m_host->GetHintLayouts(), 1);
    EXPECT_TRUE(hint.IsVisible());
    EXPECT_EQ(hint.GetFrame()->GetRect().left, frame.left);
    EXPECT_EQ(hint.GetFrame()->GetRect().top, frame.top);

    // The pointer moves: the hint follows it, its size and text box kept.
    (void)m_desktop->OnMouseMove(500, 300);
    m_host->ShowHint(lines);
    EXPECT_EQ(m_host->GetHintLayouts(), 1);
    const ui::SUiRect moved = hint.GetFrame()->GetRect(), movedText = box->GetRect();
    EXPECT_EQ(moved.right, 500);
    EXPECT_EQ(moved.bottom, 300);
    EXPECT_EQ(moved.right - moved.left, frame.right - frame.left);
    EXPECT_EQ(moved.bottom - moved.top, frame.bottom - frame.top);
    EXPECT_EQ(movedText.left - moved.left, text.left - frame.left);
    EXPECT_EQ(movedText.top - moved.top, text.top - frame.top);
    EXPECT_EQ(movedText.right - movedText.left, text.right - text.left);
    EXPECT_EQ(movedText.bottom - movedText.top, text.bottom - text.top);

    // Hidden by something else, it comes back with its text.
    hint.Hide();
    m_host->ShowHint(lines);
    EXPECT_TRUE(hint.IsVisible());
    EXPECT_EQ(m_host->GetHintLayouts(), 1);

    // Any change of a line is laid out anew: its colour, its text, the count.
    SMinimapHintLine red = Line("Wolf");
    red.dwColor = 0xFFFF0000;
    m_host->ShowHint({red, Line("Merchant Lee")});
    EXPECT_EQ(m_host->GetHintLayouts(), 2);
    m_host->ShowHint({red, Line("Merchant Li")});
    EXPECT_EQ(m_host->GetHintLayouts(), 3);
    m_host->ShowHint({red});
    EXPECT_EQ(m_host->GetHintLayouts(), 4);
    auto* edit = dynamic_cast<ui::QvUiEditBox*>(box);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetLineCount(), 1);
    // Once hidden, the same lines are laid out again when they come back.
    m_host->ShowHint({});
    m_host->ShowHint({red});
    EXPECT_EQ(m_host->GetHintLayouts(), 5);
    EXPECT_TRUE(hint.IsVisible());
    // As after a detach and an attach.
    m_host->Detach();
    m_host->Attach();
    m_host->ShowHint({red});
    EXPECT_EQ(m_host->GetHintLayouts(), 6);
    EXPECT_TRUE(hint.IsVisible());
}

TEST_F(MinimapHostUiTest, TheReviewButtonWithoutAMinimapDoesNothing) {
    Click("layWorld.frmMiniMap.btReview");
    EXPECT_EQ(m_present.GetMinimap(), nullptr);
}

}  // namespace
