// The head-up display on real toolkit widgets (made by the headless edit
// harness, whose font is 8 pixels a byte): the widget stack and its undoing,
// the show rules of the kinds, name, level and speech refreshes, the guild
// line, the template, and the screen placement from a projected head point.
#include "hud.h"

#include "game_creature.h"
#include "game_user.h"
#include "gs_shared.h"
#include "present.h"
#include "present_creature.h"
#include "present_scene.h"
#include "recording_actors.h"
#include "res_npc.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_memory_archive.h"
#include "qv_test_allocations.h"
#include "qv_test_log.h"
#include "qvg_device_null.h"
#include "qvm_camera.h"
#include "qvm_image.h"
#include "qvm_matrix.h"
#include "qvui_edit_harness.h"
#include "qvui_editbox.h"
#include "qvui_progress_bar.h"
#include "qvui_recording_image.h"
#include "qvui_widget.h"
#include "qvui_widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Widgets from the harness's factory; texts 8 pixels a byte.
class CTestHudUi final : public IHudUi {
public:
    explicit CTestHudUi(ui::QvUiEditHarness& harness) : m_Harness(harness) {}
    int32_t live = 0;
    int32_t failAt = -1;   // the n-th CreateWidget answers null
    int32_t made = 0;
    ui::QvUiWidget* CreateWidget(int32_t type) override {
        if (made++ == failAt) return nullptr;
        ui::QvUiWidget* w = m_Harness.Factory().CreateWidget(type, "");
        if (w) ++live;
        return w;
    }
    void ReleaseWidget(ui::QvUiWidget* widget) override {
        --live;
        widget->Release();
    }
    int32_t GetTextWidth(const std::string&, int32_t, const char* text) override {
        return int32_t(strlen(text)) * 8;
    }
    bool GetViewport(ui::SUiRect* out) const override {
        if (bounded) *out = viewport;
        return bounded;
    }
    bool bounded = false;   // whether the viewport is told
    ui::SUiRect viewport;
    ui::IUiImage* LoadImage(const char* name) override {
        ui::IUiImage* image = new ui::QvUiRecordingImage(name);
        image->AddRef();   // the caller's
        return image;
    }
    void DrawRect3D(const float origin[3], const float[3], const float[3], float width, float height,
                    uint32_t colour) override {
        if (!record) return;
        calls.push_back("quad " + Pt(origin) + " " + std::to_string(int(width)) + "x" + std::to_string(int(height)) +
                        " " + std::to_string(colour));
    }
    void DrawImage3D(ui::IUiImage*, const float origin[3], const float[3], const float[3], float width, float height,
                     float) override {
        if (!record) return;
        calls.push_back("image " + Pt(origin) + " " + std::to_string(int(width)) + "x" + std::to_string(int(height)));
    }
    void DrawText3D(const std::string&, const char* text, const float origin[3], const float[3], const float[3],
                    uint32_t, int32_t size) override {
        ++texts;
        if (!record) return;
        calls.push_back(std::string("text ") + text + " " + Pt(origin) + " " + std::to_string(size));
    }
    static std::string Pt(const float p[3]) {
        return std::to_string(int(std::lround(p[0]))) + "," + std::to_string(int(std::lround(p[1]))) + "," +
               std::to_string(int(std::lround(p[2])));
    }
    std::vector<std::string> calls;
    bool record = true;   // false: draws are only counted (a frame allocates nothing here)
    int32_t texts = 0;

private:
    ui::QvUiEditHarness& m_Harness;
};

// A presentation creature standing for a game creature, fully faded in.
class CHudTestCre final : public CPresentCreature {
public:
    explicit CHudTestCre(CGameCreature* cre, CPresentScene* scene = nullptr) {
        m_pGameCre = cre;
        m_pScene = scene;
        m_fAlpha = 1.0f;
    }
    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    void SetGraph(std::unique_ptr<IPresentActor> graph) { m_pGraph = std::move(graph); }
    void SetDir(float x, float y) { m_vDir[0] = x, m_vDir[1] = y, m_vDir[2] = 0.0f; }
    ~CHudTestCre() override { m_pGameCre = nullptr; }
};

struct SGuildRow {
    std::string name, title;
    int32_t rank = 0;
};
SGuildRow s_Guild;
bool TestGuild(CGameCreature*, std::string* name, std::string* title, int32_t* rank) {
    *name = s_Guild.name;
    *title = s_Guild.title;
    *rank = s_Guild.rank;
    return true;
}
struct SWarRow {
    int32_t side = 0;
    int64_t war = 0;
};
SWarRow s_War[3];   // by object id; id 0 in no war
bool TestWar(CGameCreature* cre, int32_t* side, int64_t* war) {
    const SWarRow& row = s_War[cre->GetId() >= 0 && cre->GetId() < 3 ? cre->GetId() : 0];
    if (row.war == 0) return false;
    *side = row.side;
    *war = row.war;
    return true;
}
uint32_t s_dwNow = 10000;
uint32_t TestNow() { return s_dwNow; }
const char* TestText(const char* key) {
    if (strcmp(key, "GUILD_OFFICIAL_LEADER") == 0) return "Leader";
    if (strcmp(key, "msg_pet") == 0) return "'s pet";
    return key;
}

struct HudTest : qv_test::EventSystemTest {
    ui::QvUiEditHarness harness;
    CTestHudUi hudUi{harness};
    SHudEnv env;
    CPresent present;
    CGameUser user;
    CGameUser other;
    std::unique_ptr<qv_test::ScopedLogRecorder> rootLog;
    qv_base::QvFile* previousFiles = nullptr;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        ASSERT_GT(ui::UiLinkWidgets(), 0);   // the label's class, before the object system starts
        EventSystemTest::SetUp();
        previousFiles = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        rootLog = std::make_unique<qv_test::ScopedLogRecorder>(*qv_base::GetLogger());
        rootLog->Recorder().onAppend = [this](const qv_base::QvLogRecord& record) { logText += record.m_strMessage; };
        user.SetId(1);
        other.SetId(2);
        user.GetAttr().Level = 50;
        present.SetLocalUser(&user);
        env.pUi = &hudUi;
        env.pPresent = &present;
        env.pNow = &TestNow;
        env.pMessageText = &TestText;
        env.game.pGuild = &TestGuild;
        env.game.pWar = &TestWar;
        SetHudEnv(&env);
        g_dwDisplayFlags = DISPLAY_ALWAYS | 0x1 | 0x8 | 0x10 | 0x20 | 0x40 | 0x200 | 0x400 | 0x800;
        g_bUse3DHud = false;
        s_Guild = {};
        for (SWarRow& row : s_War) row = {};
    }
    void TearDown() override {
        SetHudEnv(nullptr);
        g_dwDisplayFlags = DISPLAY_ALWAYS;
        present.SetLocalUser(nullptr);
        rootLog.reset();
        qv_base::qvSetEngineFileSystem(previousFiles);
        EventSystemTest::TearDown();
    }
    static bool Shown(const CHud& hud, EHudWidget w) { return hud.GetWidget(w) && hud.GetWidget(w)->IsVisible(); }
};

// A user's display over a head at (0, 0, 50) on an 800 x 600 null device,
// seen from 100 units south at the head's height: the head is at the
// screen's centre. A test sets what the display reads first, then starts it.
struct HudOnScreenTest : HudTest {
    qv_graph::QvgDeviceNull device;
    qv_base::QvCamera camera;
    CHudTestCre cre{&other};
    std::unique_ptr<CHudUser> hud;
    const float head[3] = {0, 0, 50};

    void SetUp() override {
        HudTest::SetUp();
        if (HasFatalFailure()) return;
        device.SetBackBufferSize(800, 600);
        ASSERT_TRUE(device.CreateDevice());
        camera.SetProjection(1.0f, 800.0f / 600.0f, 1.0f, 1000.0f);
        camera.LookAt({0, -100, 50}, {0, 0, 50}, {0, 0, 1});
        device.SetCamera(&camera);
    }
    void TearDown() override {
        hud.reset();   // its widgets go while the display's environment is set
        HudTest::TearDown();
    }
    // The display made for the creature and placed at the head.
    [[nodiscard]] bool StartHud() {
        hud = std::make_unique<CHudUser>();
        if (!hud->Init(&cre, 0)) return false;
        hud->SetPos(head);
        return true;
    }
};

TEST_F(HudTest, InitBuildsTheStackBottomUpAndExitReleasesIt) {
    CHudTestCre cre(&other);
    {
        CHudUser hud;
        ASSERT_TRUE(hud.Init(&cre, 0)) << logText;
        ASSERT_EQ(hud.GetLines().size(), 6u);
        EXPECT_EQ(hud.GetLines()[0].front(), hud.GetWidget(HUD_BLOOD));
        EXPECT_EQ(hud.GetLines()[1].front(), hud.GetWidget(HUD_GUILD));
        ASSERT_EQ(hud.GetLines()[2].size(), 3u);
        EXPECT_EQ(hud.GetLines()[2].front(), hud.GetWidget(HUD_NAME));
        EXPECT_EQ(hud.GetLines()[5].front(), hud.GetWidget(HUD_SLOGAN));
        EXPECT_EQ(hudUi.live, 8);
        // Nothing but the slogan takes the mouse.
        for (const auto& line : hud.GetLines())
            for (ui::QvUiWidget* w : line)
                EXPECT_EQ(w->TestFlag(ui::Flag::MouseEvent, false), w == hud.GetWidget(HUD_SLOGAN));
        EXPECT_TRUE(hud.Exit(0));
        EXPECT_EQ(hudUi.live, 0);
    }
    // A widget that cannot be made leaves none behind, whichever it is.
    for (int32_t failAt = 0; failAt < 8; ++failAt) {
        hudUi.made = 0;
        hudUi.failAt = failAt;
        CHudUser hud;
        EXPECT_FALSE(hud.Init(&cre, 0)) << failAt;
        EXPECT_EQ(hudUi.live, 0) << failAt;
    }
    hudUi.failAt = -1;
    // No game creature: refused before any widget is made.
    CHudTestCre empty(nullptr);
    CHudNpc npc;
    logText.clear();
    EXPECT_FALSE(npc.Init(&empty, 0));
    EXPECT_TRUE(Logged("LOG_PROCESS_ERROR(pGameCre)"));
    EXPECT_EQ(hudUi.live, 0);
}

// A display kind that stacks lines of its own.
class CHudStacker final : public CHud {
public:
    CHudStacker() : CHud(EKind::User) {}
    [[nodiscard]] bool Push(std::initializer_list<EHudWidget> roles) { return PushLineFront(roles); }
};

// The stack refuses a line it cannot hold, with a logged error, and keeps
// the lines it has (it used to drop them from its frame's walk silently).
TEST_F(HudTest, AFullStackOrAnOverlongLineIsRefusedAndLogged) {
    CHudTestCre cre(&other);
    CHudStacker hud;
    ASSERT_TRUE(hud.Init(&cre, 0)) << logText;
    const auto made = hud.GetLines();
    ASSERT_EQ(made.size(), 6u);
    logText.clear();
    EXPECT_FALSE(hud.Push({HUD_NAME, HUD_LEVEL, HUD_MURDER, HUD_GUILD}));
    EXPECT_TRUE(Logged("a line of 4 widgets refused"));
    EXPECT_FALSE(hud.Push({}));
    EXPECT_EQ(hud.GetLines(), made);
    EXPECT_TRUE(hud.Push({HUD_GUILD}));
    EXPECT_TRUE(hud.Push({HUD_SPEAK, HUD_LEVEL}));   // the eighth
    const auto full = hud.GetLines();
    ASSERT_EQ(full.size(), 8u);
    EXPECT_EQ(full.front(), (std::vector<ui::QvUiWidget*>{hud.GetWidget(HUD_SPEAK), hud.GetWidget(HUD_LEVEL)}));
    EXPECT_EQ(std::vector(full.begin() + 2, full.end()), made);
    logText.clear();
    EXPECT_FALSE(hud.Push({HUD_BLOOD}));
    EXPECT_TRUE(Logged("8 of 8 lines held"));
    EXPECT_EQ(hud.GetLines(), full);
    EXPECT_TRUE(hud.Exit(0));
    EXPECT_TRUE(hud.GetLines().empty());
}

TEST_F(HudTest, ShowRulesOfTheKinds) {
    CHudTestCre self(&user), someone(&other);
    CHudUser selfHud, otherHud;
    ASSERT_TRUE(selfHud.Init(&self, 0));
    ASSERT_TRUE(otherHud.Init(&someone, 0));
    s_Guild = {"Swords", "", 4};
    // "ShowName" on, "ShowSelfName" off: the own display shows no name, level or guild.
    EXPECT_TRUE(selfHud._CheckShowFlag());
    EXPECT_TRUE(otherHud._CheckShowFlag());
    for (EHudWidget w : {HUD_NAME, HUD_LEVEL, HUD_GUILD}) {
        EXPECT_FALSE(Shown(selfHud, w)) << w;
        EXPECT_TRUE(Shown(otherHud, w)) << w;
    }
    EXPECT_EQ(otherHud.GetWidget(HUD_GUILD)->GetText(), "< Swords[Leader] >");
    s_Guild = {"Swords", "Elder", 1};
    EXPECT_TRUE(otherHud._CheckShowFlag());
    EXPECT_EQ(otherHud.GetWidget(HUD_GUILD)->GetText(), "< Swords - Elder >");
    // Without "ShowNpcBlood" users keep their bar by "ShowBlood" alone.
    g_dwDisplayFlags &= ~0x800u;
    EXPECT_TRUE(otherHud._CheckShowFlag());
    EXPECT_TRUE(Shown(otherHud, HUD_BLOOD));
    CGameCreature monster;
    monster.SetId(9);
    CHudTestCre npcCre(&monster);
    CHudNpc npc;
    ASSERT_TRUE(npc.Init(&npcCre, 0));
    EXPECT_TRUE(npc._CheckShowFlag());
    EXPECT_FALSE(Shown(npc, HUD_BLOOD));
    EXPECT_FALSE(Shown(npc, HUD_WAR_ICON));
    // A pet's master line sits under its bar.
    CHudPet pet;
    ASSERT_TRUE(pet.Init(&npcCre, 0));
    EXPECT_EQ(pet.GetLines().front().front(), pet.GetWidget(HUD_MASTER));
    EXPECT_EQ(pet.GetWidget(HUD_MASTER)->GetText(), "<'s pet>");
    g_dwDisplayFlags &= ~0x400u;
    EXPECT_TRUE(pet._CheckShowFlag());
    EXPECT_FALSE(Shown(pet, HUD_MASTER));
}

// The guild client's filter: masks "bad" and counts its calls.
int32_t s_nFilterCalls = 0;
void TestGuildFilter(const std::string& text, std::string* out) {
    ++s_nFilterCalls;
    *out = text;
    for (size_t at = out->find("bad"); at != std::string::npos; at = out->find("bad", at)) out->replace(at, 3, "***");
}

TEST_F(HudTest, GuildLinePassesTheGuildFilterWhenItChanges) {
    env.game.pGuildFilter = &TestGuildFilter;
    s_nFilterCalls = 0;
    CHudTestCre someone(&other);
    CHudUser hud;
    ASSERT_TRUE(hud.Init(&someone, 0));
    struct Case {
        SGuildRow row;
        const char* line;
    };
    const Case cases[] = {
        {{"badlands", "bad boy", 1}, "< ***lands - *** boy >"},
        {{"badlands", "", 4}, "< ***lands[Leader] >"},
        {{"Swords", "abad", 2}, "< Swords[GUILD_OFFICIAL_MANAGER] - a*** >"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        s_Guild = c.row;
        const int32_t before = s_nFilterCalls;
        ASSERT_TRUE(hud._CheckShowFlag());
        EXPECT_EQ(hud.GetWidget(HUD_GUILD)->GetText(), c.line);
        EXPECT_EQ(s_nFilterCalls - before, 2);   // the name and the title
        // The same facts again: nothing is filtered or formatted again.
        ASSERT_TRUE(hud._CheckShowFlag());
        EXPECT_EQ(s_nFilterCalls - before, 2);
    }
    env.game.pGuildFilter = nullptr;
}

// The task tests as sets of ids the local user can take and hand in.
class CTestTasks final : public CGameSystemTask {
public:
    std::set<int32_t> accept, finish;
    bool CanAcceptTask(int32_t id, CGameUser*, int32_t) override { return accept.count(id) != 0; }
    bool CanFinishTask(int32_t id, CGameUser*, int32_t) override { return finish.count(id) != 0; }
};
CTestTasks* s_pTasks = nullptr;
SNpc* s_pNpcRow = nullptr;
CGameSystemTask* TestTaskSystem() { return s_pTasks; }
const SNpc* TestNpcRow(CGameCreature*) { return s_pNpcRow; }

TEST_F(HudTest, TaskMarksOverNpcsFollowTheTaskTests) {
    present_harness::CRecordingActors actors;
    present_harness::CRecordingGround ground;
    CPresentScene scene(actors, ground);
    CTestTasks tasks;
    SNpc row;
    row.acceptTask = {1, 2};
    row.finishTask = {3};
    s_pTasks = &tasks;
    s_pNpcRow = &row;
    env.game.pTaskSystem = &TestTaskSystem;
    env.game.pNpcRow = &TestNpcRow;
    CGameCreature monster;
    monster.SetId(9);
    CHudTestCre npcCre(&monster, &scene);
    CHudNpc hud;
    // The creature's own actor stands at (100, 200, 0): the head is above it.
    std::unique_ptr<IPresentActor> body = actors.CreateInstance("npc_body");
    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 200, 0, 1};
    body->SetMatrix(at);
    npcCre.SetGraph(std::move(body));
    ASSERT_TRUE(hud.Init(&npcCre, 0));
    EXPECT_EQ(hud.GetCur3DHud(), npc_3dhud_none);
    EXPECT_EQ(actors.LiveCount(), 1u);   // the body only

    struct Step {
        std::set<int32_t> accept, finish;
        int32_t mark;
        const char* effect;   // the one live instance, or null
    };
    const Step steps[] = {
        {{2}, {}, npc_3dhud_can_accept_task, "eff_task_get"},
        {{1, 2}, {3}, npc_3dhud_can_finish_task, "eff_task_finish"},   // finishing wins
        {{1}, {}, npc_3dhud_can_accept_task, "eff_task_get"},          // handed in, another to take
        {{}, {}, npc_3dhud_none, nullptr},
        {{}, {4}, npc_3dhud_none, nullptr},                              // not one of this NPC's tasks
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mark);
        tasks.accept = step.accept;
        tasks.finish = step.finish;
        // Within a second the mark follows.
        ASSERT_TRUE(hud.Tick(400));
        ASSERT_TRUE(hud.Tick(600));
        EXPECT_EQ(hud.GetCur3DHud(), step.mark);
        EXPECT_EQ(actors.LiveCount(), step.effect ? 2u : 1u);
        if (step.effect) {
            auto* live = actors.FindLive(step.effect);
            ASSERT_NE(live, nullptr);
            EXPECT_STREQ(live->GetCurrentPose(), "effect");
        }
    }

    // Placed at the head, turned as the model; drawn with the creature's fade
    // even while the widgets are hidden.
    tasks.accept = {1};
    ASSERT_TRUE(hud._Refresh3DHud());
    npcCre.SetDir(0.0f, 1.0f);
    npcCre.SetAlpha(0.5f);
    ASSERT_TRUE(hud.Tick(16));
    auto* mark = actors.FindLive("eff_task_get");
    ASSERT_NE(mark, nullptr);
    float head[3];
    npcCre.GetBodyPos(head, 1.0f, false);
    EXPECT_GT(head[2], 0.0f);
    const float* m = mark->GetMatrixRows();
    // Its first axis follows the facing (0, 1) the way the model's does.
    qv_base::QvMatrix16 turned;
    turned.SetIdentity();
    turned.SetOrientation(qv_base::QvVector3(0, 1, 0), qv_base::QvVector3(0, 0, 1));
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(m[i], turned.m[i]) << i;
    EXPECT_FLOAT_EQ(m[12], head[0]);
    EXPECT_FLOAT_EQ(m[13], head[1]);
    EXPECT_FLOAT_EQ(m[14], head[2]);
    ASSERT_TRUE(hud.Hide());
    actors.lines.clear();
    ASSERT_TRUE(hud.Render(nullptr, nullptr, 1));
    // Both passes: the mark's particles are drawn in the transparent one.
    EXPECT_EQ(actors.lines, std::vector<std::string>{"draw eff_task_get flags 1"});
    EXPECT_FLOAT_EQ(mark->GetAlpha(), 0.5f);
    // A mark wholly out of view is not drawn (its fade still follows).
    mark->SetOutsideView(true);
    npcCre.SetAlpha(0.25f);
    actors.lines.clear();
    ASSERT_TRUE(hud.Render(nullptr, nullptr, 1));
    EXPECT_TRUE(actors.lines.empty());
    EXPECT_FLOAT_EQ(mark->GetAlpha(), 0.25f);
    mark->SetOutsideView(false);
    // Hidden, the marks are not refreshed.
    tasks.accept.clear();
    ASSERT_TRUE(hud._Refresh3DHud());
    EXPECT_EQ(hud.GetCur3DHud(), npc_3dhud_can_accept_task);
    ASSERT_TRUE(hud.Show());

    // An effect that cannot be made is reported and leaves no instance.
    actors.m_setMissing.insert("eff_task_finish");
    tasks.finish = {3};
    EXPECT_FALSE(hud._Refresh3DHud());
    EXPECT_NE(logText.find("m_aNpc3DHud[npc_3dhud_can_finish_task].pGraph"), std::string::npos);
    EXPECT_EQ(actors.FindLive("eff_task_finish"), nullptr);
    // Without a row the display says why.
    s_pNpcRow = nullptr;
    EXPECT_FALSE(hud._Refresh3DHud());
    EXPECT_NE(logText.find("pNpcInfo"), std::string::npos);

    ASSERT_TRUE(hud.Exit(0));
    EXPECT_EQ(actors.LiveCount(), 1u);
    env.game.pTaskSystem = nullptr;
    env.game.pNpcRow = nullptr;
    s_pTasks = nullptr;
}

bool TestMurdering(CGameCreature* cre) {
    auto* user = dynamic_cast<CGameUser*>(cre);
    return user != nullptr && user->GetMurderFlag();
}

TEST_F(HudOnScreenTest, MurderMarkFollowsTheUsersBountyMarkInBothForms) {
    env.game.pIsMurdering = &TestMurdering;
    ASSERT_TRUE(StartHud());
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    EXPECT_FALSE(Shown(*hud, HUD_MURDER));
    // Marked: shown left of the name, in its own colour, with its text.
    other.SetMurderFlag(true);
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    ASSERT_TRUE(Shown(*hud, HUD_MURDER));
    EXPECT_EQ(hud->GetWidget(HUD_MURDER)->GetText(), "msg_murder_hud");
    EXPECT_EQ(hud->GetWidget(HUD_MURDER)->GetTextColor(), 0xFFCC3322u);
    // In the scene form its text is drawn beside the name.
    g_bUse3DHud = true;
    hudUi.calls.clear();
    hud->SetPos(head);
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    const bool drawn = std::any_of(hudUi.calls.begin(), hudUi.calls.end(),
                                   [](const std::string& c) { return c.rfind("text msg_murder_hud ", 0) == 0; });
    EXPECT_TRUE(drawn);
    g_bUse3DHud = false;
    // Cleared when the bounty ends.
    other.SetMurderFlag(false);
    hud->SetPos(head);
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    EXPECT_FALSE(Shown(*hud, HUD_MURDER));
    env.game.pIsMurdering = nullptr;
}

TEST_F(HudTest, NameLevelBloodAndSpeech) {
    CHudTestCre cre(&other);
    other.SetName("Wanderer");
    other.GetAttr().Level = 55;
    other.GetAttr().MaxHp.m_nBase = 200;
    other.GetAttr().Hp = 50;
    CHudUser hud;
    ASSERT_TRUE(hud.Init(&cre, 0));
    // "Wanderer" is 64 pixels: the box ends 4 pixels after it.
    EXPECT_EQ(hud.GetWidget(HUD_NAME)->GetText(), "Wanderer");
    EXPECT_EQ(hud.GetWidget(HUD_NAME)->GetRect().right - hud.GetWidget(HUD_NAME)->GetRect().left, 68);
    EXPECT_EQ(hud.GetWidget(HUD_NAME)->GetTextColor(), HUD_NAME_WHITE);
    auto* bar = dynamic_cast<ui::QvUiProgressBar*>(hud.GetWidget(HUD_BLOOD));
    ASSERT_NE(bar, nullptr);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.25);
    EXPECT_TRUE(hud._SetLevel());
    EXPECT_EQ(hud.GetWidget(HUD_LEVEL)->GetText(), "55");
    EXPECT_EQ(hud.GetWidget(HUD_LEVEL)->GetTextColor(), HUD_LEVEL_RED);
    // A long name fills the box to 241 pixels.
    other.SetName(std::string(40, 'W'));
    ASSERT_TRUE(hud.RefreshName());
    EXPECT_EQ(hud.GetWidget(HUD_NAME)->GetRect().right - hud.GetWidget(HUD_NAME)->GetRect().left, 240);

    // A speech stays three seconds, shown as plain text.
    s_dwNow = 20000;
    ASSERT_TRUE(hud.SetSpeakContent("hi\nthere"));
    EXPECT_EQ(hud.GetWidget(HUD_SPEAK)->GetText(), "hi there");
    s_dwNow = 22999;
    EXPECT_TRUE(hud._CheckSpeakTimeout());
    EXPECT_TRUE(Shown(hud, HUD_SPEAK));
    s_dwNow = 23000;
    EXPECT_TRUE(hud._CheckSpeakTimeout());
    EXPECT_FALSE(Shown(hud, HUD_SPEAK));
    EXPECT_EQ(hud.GetWidget(HUD_SPEAK)->GetText(), "");
    // With the scene form a chat text is ignored, and the call still succeeds.
    g_bUse3DHud = true;
    EXPECT_TRUE(hud.SetSpeakContent("ignored"));
    EXPECT_EQ(hud.GetSpeakTime(), 20000u);
    g_bUse3DHud = false;
    EXPECT_FALSE(hud.SetSpeakContent(nullptr));
}

TEST_F(HudTest, StallSloganHugsItsText) {
    CHudTestCre cre(&other);
    CHudUser hud;
    ASSERT_TRUE(hud.Init(&cre, 0));
    other.SetStallState(true);
    EXPECT_TRUE(hud._SetStallSlogan());
    EXPECT_FALSE(Shown(hud, HUD_SLOGAN));   // the flag without a slogan shows nothing
    other.SetStallSlogan("Cheap swords");   // 96 pixels
    EXPECT_TRUE(hud._SetStallSlogan());
    EXPECT_TRUE(Shown(hud, HUD_SLOGAN));
    const ui::SUiRect r = hud.GetWidget(HUD_SLOGAN)->GetRect();
    EXPECT_EQ(r.right - r.left, 96 + 4);
    EXPECT_EQ((r.left + r.right + 1) / 2, 90);
    // The signboard frames the label from outside, so its translucent fill is
    // what shows under the text, never covered by the board.
    const ui::QvUiWidget& slogan = *hud.GetWidget(HUD_SLOGAN);
    EXPECT_EQ(slogan.GetBackgroundImage(), nullptr);
    ASSERT_NE(slogan.GetBorderImage(), nullptr);
    EXPECT_TRUE(slogan.IsBorderRenderOut());
    const ui::SUiBorderWidths widths = slogan.GetBorderImageWidths();
    EXPECT_EQ(std::vector<int>({widths.left, widths.right, widths.top, widths.bottom}), std::vector<int>({26, 26, 4, 4}));
    EXPECT_EQ(slogan.GetBackgroundColor(), 0x804C4C4Cu);
}

TEST_F(HudOnScreenTest, ScreenPlacementStacksLinesOverTheHead) {
    ASSERT_TRUE(StartHud());
    g_dwDisplayFlags &= ~0x40u;   // the guild line hidden
    g_dwDisplayFlags &= ~0x10u;   // and the level
    other.SetName(std::string(40, 'W'));
    ASSERT_TRUE(hud->RefreshName());
    int32_t sx = 0, sy = 0;
    device.WorldToScreen({0, 0, 50}, &sx, &sy);
    ASSERT_EQ(sx, 400);
    ASSERT_EQ(sy, 300);
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    EXPECT_EQ(hud->GetWidget(HUD_BLOOD)->GetRect().left, 367);
    EXPECT_EQ(hud->GetWidget(HUD_BLOOD)->GetRect().top, 294);
    EXPECT_EQ(hud->GetWidget(HUD_NAME)->GetRect().left, 280);
    EXPECT_EQ(hud->GetWidget(HUD_NAME)->GetRect().top, 276);
    // Behind the camera every widget is hidden for the frame.
    const float behind[3] = {0, -200, 50};
    hud->SetPos(behind);
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    for (const auto& line : hud->GetLines())
        for (ui::QvUiWidget* w : line) EXPECT_FALSE(w->IsVisible());
    // Just in front of the camera and far aside, the head projects past the
    // screen's coordinate limit: each line is hidden whole, the level and the
    // murder mark with the name (left shown, they stood where the name was
    // last placed, with no creature under them).
    env.game.pIsMurdering = &TestMurdering;
    other.SetMurderFlag(true);
    g_dwDisplayFlags |= 0x10u;
    hud->SetPos(head);
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    ASSERT_TRUE(Shown(*hud, HUD_NAME) && Shown(*hud, HUD_LEVEL) && Shown(*hud, HUD_MURDER));
    const float aside[3] = {1000, -99, 50};
    device.WorldToScreen({aside[0], aside[1], aside[2]}, &sx, &sy);
    ASSERT_GE(std::abs(sx), 32768);
    hud->SetPos(aside);
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    for (const auto& line : hud->GetLines())
        for (ui::QvUiWidget* w : line) EXPECT_FALSE(w->IsVisible());
    env.game.pIsMurdering = nullptr;
    // A hidden display does nothing.
    EXPECT_TRUE(hud->Hide());
    hud->SetPos(head);
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    EXPECT_FALSE(Shown(*hud, HUD_BLOOD));
}

// Told the screen, a display parks a line placed wholly off it: hidden and
// left where it was, its roles still shown, so that it comes back at the
// head's place with what changed while it was away. A line with a part on
// screen (the level beside a name box past the edge) stays.
TEST_F(HudOnScreenTest, LinesOffScreenAreParkedAndComeBackCurrent) {
    hudUi.bounded = true;
    hudUi.viewport = ui::SUiRect{0, 0, 799, 599};
    other.SetName("Wanderer");
    other.GetAttr().Level = 52;
    other.GetAttr().MaxHp.m_nBase = 200;
    other.GetAttr().Hp = 200;
    ASSERT_TRUE(StartHud());
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    ASSERT_TRUE(Shown(*hud, HUD_BLOOD) && Shown(*hud, HUD_NAME) && Shown(*hud, HUD_LEVEL));
    const ui::SUiRect nameBefore = hud->GetWidget(HUD_NAME)->GetRect();
    const ui::SUiRect bloodBefore = hud->GetWidget(HUD_BLOOD)->GetRect();

    // Aside in front of the camera: off the right edge, well inside the limit.
    const float aside[3] = {300, 0, 50};
    int32_t sx = 0, sy = 0;
    device.WorldToScreen({aside[0], aside[1], aside[2]}, &sx, &sy);
    ASSERT_GT(sx, 1200);
    ASSERT_LT(sx, 32768);
    hud->SetPos(aside);
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(hud->Render(&camera, &device, 1));
        for (const auto& line : hud->GetLines())
            for (ui::QvUiWidget* w : line) EXPECT_FALSE(w->IsVisible());
        // Not moved (a new name sizes the box from its left edge).
        EXPECT_EQ(hud->GetWidget(HUD_NAME)->GetRect().TopLeft(), nameBefore.TopLeft());
        EXPECT_EQ(hud->GetWidget(HUD_BLOOD)->GetRect(), bloodBefore);
        // Life, name and level change while it is away.
        other.GetAttr().Hp = 50;
        ASSERT_TRUE(hud->RefreshBlood());
        other.SetName("Wayfarer of the East");
        ASSERT_TRUE(hud->RefreshName());
        other.GetAttr().Level = 53;
    }

    // Back at the head: shown where it belongs, with the current life, name and level.
    hud->SetPos(head);
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    ASSERT_TRUE(Shown(*hud, HUD_BLOOD) && Shown(*hud, HUD_NAME) && Shown(*hud, HUD_LEVEL));
    EXPECT_EQ(hud->GetWidget(HUD_BLOOD)->GetRect().TopLeft(), (ui::SUiPoint{367, 294}));
    const auto* bar = dynamic_cast<const ui::QvUiProgressBar*>(hud->GetWidget(HUD_BLOOD));
    ASSERT_NE(bar, nullptr);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.25);
    const ui::SUiRect& name = hud->GetWidget(HUD_NAME)->GetRect();
    EXPECT_EQ(hud->GetWidget(HUD_NAME)->GetText(), "Wayfarer of the East");
    EXPECT_EQ(name.top, 276);
    EXPECT_LE(std::abs((name.left + name.right + 1) / 2 - 400), 2);
    EXPECT_EQ(hud->GetWidget(HUD_LEVEL)->GetText(), "53");
    EXPECT_EQ(hud->GetWidget(HUD_LEVEL)->GetRect().TopLeft(), (ui::SUiPoint{name.right, name.top}));

    // Just past the left edge: the name box is off screen, the level beside it is not.
    other.SetName("Wanderer");
    ASSERT_TRUE(hud->RefreshName());
    float edge[3] = {head[0], head[1], head[2]};
    for (sx = 400; sx > -40 && edge[0] > -300.0f;) {
        edge[0] -= 1.0f;
        device.WorldToScreen({edge[0], edge[1], edge[2]}, &sx, &sy);
    }
    hud->SetPos(edge);
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    ASSERT_LT(hud->GetWidget(HUD_NAME)->GetRect().right, 0);
    EXPECT_GE(hud->GetWidget(HUD_LEVEL)->GetRect().right, 0);
    EXPECT_TRUE(Shown(*hud, HUD_NAME) && Shown(*hud, HUD_LEVEL) && Shown(*hud, HUD_BLOOD));
}

// The name box is sized to its text: the text must be laid out in the box
// as sized (a box centres its text when the text is set), and the level and
// the murder mark sit on its right and left edges wherever the head goes,
// also when the name changes length; in the scene form they are parked with it.
TEST_F(HudOnScreenTest, NameTextAndMarksFollowTheSizedNameBox) {
    env.game.pIsMurdering = &TestMurdering;
    other.SetMurderFlag(true);
    g_dwDisplayFlags &= ~0x40u;   // no guild line
    auto expectBeside = [&](const char* name) {
        SCOPED_TRACE(name);
        const ui::SUiRect box = hud->GetWidget(HUD_NAME)->GetRect();
        auto* edit = dynamic_cast<ui::QvUiEditBox*>(hud->GetWidget(HUD_NAME));
        ASSERT_NE(edit, nullptr);
        ASSERT_EQ(edit->GetLineCount(), 1);
        ASSERT_EQ(edit->GetLine(0)->items.size(), 1u);
        const ui::SUiRect text = edit->GetLine(0)->items[0].rect;
        EXPECT_GE(text.left, box.left);
        EXPECT_LE(text.right, box.right);
        EXPECT_GT(text.right, text.left);
        const ui::SUiRect level = hud->GetWidget(HUD_LEVEL)->GetRect();
        const ui::SUiRect mark = hud->GetWidget(HUD_MURDER)->GetRect();
        EXPECT_EQ(level.left, box.right);
        EXPECT_EQ(level.top, box.top);
        EXPECT_EQ(mark.right, box.left);
        EXPECT_EQ(mark.top, box.top);
        EXPECT_EQ(level.right - level.left + 1, 25);   // moved, never resized
        EXPECT_EQ(mark.right - mark.left + 1, 64);
    };
    other.SetName("Wanderer");
    ASSERT_TRUE(StartHud());
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    ASSERT_TRUE(Shown(*hud, HUD_LEVEL) && Shown(*hud, HUD_MURDER));
    expectBeside("Wanderer");
    const float aside[3] = {20, 0, 60};
    hud->SetPos(aside);
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    expectBeside("Wanderer");
    other.SetName("Al");
    ASSERT_TRUE(hud->RefreshName());
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    expectBeside("Al");
    other.SetName("Wandering Swordsman");
    ASSERT_TRUE(hud->RefreshName());
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    expectBeside("Wandering Swordsman");
    g_bUse3DHud = true;
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    g_bUse3DHud = false;
    EXPECT_EQ(hud->GetWidget(HUD_NAME)->GetRect().top, -1000);
    EXPECT_EQ(hud->GetWidget(HUD_LEVEL)->GetRect().top, -1000);
    EXPECT_EQ(hud->GetWidget(HUD_MURDER)->GetRect().top, -1000);
    env.game.pIsMurdering = nullptr;
}

// The display keeps what it set (which widgets it shows, the levels its
// level label was made for) and touches a widget only when that changes:
// frame after frame, each change of what the display reads must still reach
// the widgets, and what the display believes it shows must be what is shown.
TEST_F(HudOnScreenTest, KeptShowFlagsAndLevelFollowEveryChangeFrameByFrame) {
    env.game.pIsMurdering = &TestMurdering;
    s_dwNow = 100000;
    other.GetAttr().Level = 55;
    ASSERT_TRUE(StartHud());
    const float behind[3] = {0, -200, 50};
    constexpr uint32_t kName = 1u << HUD_NAME, kLevel = 1u << HUD_LEVEL, kMurder = 1u << HUD_MURDER;
    constexpr uint32_t kSpeak = 1u << HUD_SPEAK, kSlogan = 1u << HUD_SLOGAN;
    constexpr uint32_t kBase = (1u << HUD_BLOOD) | kName | kLevel;
    struct Step {
        const char* what;
        std::function<void()> change;
        uint32_t shown;           // a bit a role
        const char* level;        // the level label's text and colour
        uint32_t levelColour;
    };
    const Step steps[] = {
        {"the first frame", [] {}, kBase, "55", HUD_LEVEL_RED},
        {"the creature ten above", [&] { other.GetAttr().Level = 60; }, kBase, "??", HUD_LEVEL_RED},
        {"the user rises", [&] { user.GetAttr().Level = 58; }, kBase, "60", HUD_LEVEL_DARK_RED},
        {"the user at the same level", [&] { user.GetAttr().Level = 60; }, kBase, "60", HUD_LEVEL_YELLOW},
        {"both change", [&] { user.GetAttr().Level = 50, other.GetAttr().Level = 45; }, kBase, "45", HUD_LEVEL_GREEN},
        {"the level hidden while it changes", [&] { g_dwDisplayFlags &= ~0x10u, other.GetAttr().Level = 42; },
         (kBase & ~kLevel), "45", HUD_LEVEL_GREEN},
        {"the level shown again", [&] { g_dwDisplayFlags |= 0x10u; }, kBase, "42", HUD_LEVEL_GREY},
        {"marked a murderer", [&] { other.SetMurderFlag(true); }, kBase | kMurder, "42", HUD_LEVEL_GREY},
        {"speaking", [&] { (void)hud->SetSpeakContent("hi"); }, kBase | kMurder | kSpeak, "42",
         HUD_LEVEL_GREY},
        {"the speech over", [&] { s_dwNow += CHud::SPEAK_KEEP_MS; }, kBase | kMurder, "42", HUD_LEVEL_GREY},
        {"the mark gone", [&] { other.SetMurderFlag(false); }, kBase, "42", HUD_LEVEL_GREY},
        {"speaking again", [&] { (void)hud->SetSpeakContent("again"); }, kBase | kSpeak, "42", HUD_LEVEL_GREY},
        {"names off", [&] { g_dwDisplayFlags &= ~0x1u; }, (kBase & ~(kName | kLevel)) | kSpeak,
         "42", HUD_LEVEL_GREY},
        {"names on", [&] { g_dwDisplayFlags |= 0x1u; }, kBase | kSpeak, "42", HUD_LEVEL_GREY},
        {"behind the camera", [&] { hud->SetPos(behind); }, 0, "42", HUD_LEVEL_GREY},
        {"in front again", [&] { hud->SetPos(head); }, kBase | kSpeak, "42", HUD_LEVEL_GREY},
        {"the display hidden", [&] { (void)hud->Hide(); }, 0, "42", HUD_LEVEL_GREY},
        {"and shown", [&] { (void)hud->Show(); }, kBase | kSpeak, "42", HUD_LEVEL_GREY},
        {"a stall", [&] { other.SetStallState(true), other.SetStallSlogan("Ore"); },
         kBase | kSpeak | kSlogan, "42", HUD_LEVEL_GREY},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        ASSERT_TRUE(hud->Render(&camera, &device, 1));
        for (int32_t role = 0; role < HUD_WIDGET_COUNT; ++role)
            EXPECT_EQ(Shown(*hud, EHudWidget(role)), (step.shown >> role & 1u) != 0) << "role " << role;
        EXPECT_EQ(hud->GetWidget(HUD_LEVEL)->GetText(), step.level);
        EXPECT_EQ(hud->GetWidget(HUD_LEVEL)->GetTextColor(), step.levelColour);
        if (step.shown != 0) {
            EXPECT_EQ(hud->GetWidget(HUD_BLOOD)->GetRect().TopLeft(), (ui::SUiPoint{367, 294}));
            if ((step.shown & kSpeak) == 0) {
                EXPECT_EQ(hud->GetWidget(HUD_SPEAK)->GetText(), "");
            }
        }
    }
    env.game.pIsMurdering = nullptr;
}

TEST_F(HudOnScreenTest, SceneFormDrawsQuadsAndTextsAndParksTheWidgets) {
    ASSERT_NEAR(device.GetInverseViewMatrix().Get(0, 0), 1.0f, 1e-5);   // right is +x
    other.SetName("Wanderer");
    other.GetAttr().MaxHp.m_nBase = 100;
    other.GetAttr().Hp = 50;
    ASSERT_TRUE(StartHud());
    g_dwDisplayFlags &= ~(0x40u | 0x10u);   // no guild line, no level
    ASSERT_TRUE(hud->SetSpeakContent("hello"));
    g_bUse3DHud = true;
    hud->SetPos(head);
    hudUi.calls.clear();
    ASSERT_TRUE(hud->Render(&camera, &device, 1));
    // The bar (67 x 6) is drawn 40 x 4 from 4 units over the head, its image
    // over half of it; the name 8 + 2 units over the bar's top; the speech not at all.
    const std::vector<std::string> expect = {
        "quad -20,0,58 40x4 " + std::to_string(0x66111111u),
        "image -20,0,58 20x4",
        "text Wanderer -32,0,68 8",
    };
    EXPECT_EQ(hudUi.calls, expect);
    EXPECT_EQ(hud->GetWidget(HUD_BLOOD)->GetRect().left, -1000);
    EXPECT_EQ(hud->GetWidget(HUD_NAME)->GetRect().top, -1000);
    g_bUse3DHud = false;
}

TEST_F(HudTest, TemplateGivesSizesAndRefusesBadFiles) {
    SHudTemplate layout;
    std::string error;
    ASSERT_TRUE(layout.Load("<HudTemplate><Widget Role=\"Blood\" Size=\"80,8\" BackgroundColor=\"#80102030\"/>"
                            "<Widget Role=\"Name\" TextSize=\"14\" TextFont=\"fntTitle\"/></HudTemplate>",
                            &error))
        << error;
    EXPECT_EQ(layout.aWidget[HUD_BLOOD].nWidth, 80);
    EXPECT_EQ(layout.aWidget[HUD_BLOOD].dwBackColor, 0x80102030u);
    EXPECT_EQ(layout.aWidget[HUD_NAME].nTextSize, 14);
    EXPECT_EQ(layout.aWidget[HUD_NAME].nWidth, 241);   // the default where the file is silent
    const char* bad[] = {
        "<Other/>",
        "<HudTemplate><Widget Role=\"Nose\"/></HudTemplate>",
        "<HudTemplate><Widget Role=\"Blood\" Size=\"0,6\"/></HudTemplate>",
        "<HudTemplate><Widget Role=\"Blood\" Size=\"67\"/></HudTemplate>",
        "<HudTemplate><Widget Role=\"Blood\" TextColor=\"#zz\"/></HudTemplate>",
        "<HudTemplate><Widget Role=\"Blood\" TextSize=\"-3\"/></HudTemplate>",
        "<HudTemplate><Widget",
    };
    for (const char* text : bad) {
        SHudTemplate kept;
        kept.aWidget[HUD_BLOOD].nWidth = 5;
        EXPECT_FALSE(kept.Load(text, &error)) << text;
        EXPECT_EQ(kept.aWidget[HUD_BLOOD].nWidth, 5) << text;   // unchanged
    }
    SHudTemplate shipped;
    ASSERT_TRUE(shipped.LoadFromFile(QV_DATA_DIR "/ui/layout/hud.xml", &error)) << error;
    EXPECT_EQ(shipped.aWidget[HUD_BLOOD].nWidth, 67);
    EXPECT_EQ(shipped.aWidget[HUD_BLOOD].nHeight, 6);
    EXPECT_EQ(shipped.aWidget[HUD_NAME].nWidth, 241);
}

// The bar takes its picture by relation from three rectangles of "progress1":
// each must lie inside the shipped picture and be opaque, or the bar shows
// wrapped strips or nothing.
TEST(HudData, BarSheetHoldsEveryRelationsBar) {
    std::vector<uint8_t> file;
    {
        FILE* f = std::fopen(QV_DATA_DIR "/ui/progress1.tga", "rb");
        ASSERT_NE(f, nullptr);
        uint8_t chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) file.insert(file.end(), chunk, chunk + n);
        std::fclose(f);
    }
    qv_base::QvMemoryArchive stream(file.data(), int32_t(file.size()));
    qv_base::QvmImage sheet;
    ASSERT_TRUE(qv_base::qvmReadTga(&stream, &sheet));
    struct SBar {
        const char* what;
        int32_t left, top, right, bottom;
    };
    for (const SBar& bar : {SBar{"self", 7, 58, 235, 68}, SBar{"hostile", 6, 106, 234, 116},
                            SBar{"neutral", 7, 122, 235, 131}}) {
        ASSERT_LT(bar.right, sheet.width) << bar.what;
        ASSERT_LT(bar.bottom, sheet.height) << bar.what;
        int32_t clear = 0;
        for (int32_t y = bar.top; y <= bar.bottom; ++y)
            for (int32_t x = bar.left; x <= bar.right; ++x)
                clear += sheet.data[(size_t(y) * size_t(sheet.width) + size_t(x)) * 4 + 3] != 255;
        EXPECT_EQ(clear, 0) << bar.what;
    }
}

TEST_F(HudOnScreenTest, SceneFormTextsFollowChanges) {
    other.SetName("Wanderer");
    other.GetAttr().Level = 50;
    other.GetAttr().MaxHp.m_nBase = 100;
    other.GetAttr().Hp = 100;
    s_Guild = {"Swords", "Elder", 1};
    ASSERT_TRUE(StartHud());
    g_bUse3DHud = true;
    auto frame = [&] {
        hud->SetPos(head);
        hudUi.calls.clear();
        EXPECT_TRUE(hud->Render(&camera, &device, 1));
        return hudUi.calls;
    };
    // Each text is centred by its own width (8 pixels a byte); the level
    // follows the name 8 units after its end.
    const std::vector<std::string> first = {
        "quad -20,0,58 40x4 " + std::to_string(0x66111111u),
        "image -20,0,58 40x4",
        "text < Swords - Elder > -72,0,68 8",
        "text Wanderer -32,0,78 8",
        "text 50 40,0,78 8",
    };
    EXPECT_EQ(frame(), first);
    EXPECT_EQ(frame(), first);   // an unchanged frame draws the same
    // New name, level and title: the next frames show them, measured anew.
    other.SetName("Bo");
    ASSERT_TRUE(hud->RefreshName());
    other.GetAttr().Level = 61;
    s_Guild = {"Swords", "", 1};
    const std::vector<std::string> second = {
        "quad -20,0,58 40x4 " + std::to_string(0x66111111u),
        "image -20,0,58 40x4",
        "text < Swords > -40,0,68 8",
        "text Bo -8,0,78 8",
        "text ?? 16,0,78 8",
    };
    EXPECT_EQ(frame(), second);
    EXPECT_EQ(hud->GetWidget(HUD_NAME)->GetText(), "Bo");
    EXPECT_EQ(hud->GetWidget(HUD_LEVEL)->GetText(), "??");
    EXPECT_EQ(hud->GetWidget(HUD_GUILD)->GetText(), "< Swords >");
    // Back to the first facts: the first frame again.
    other.SetName("Wanderer");
    ASSERT_TRUE(hud->RefreshName());
    other.GetAttr().Level = 50;
    s_Guild = {"Swords", "Elder", 1};
    EXPECT_EQ(frame(), first);
    g_bUse3DHud = false;
}

}  // namespace

#if QV_TEST_COUNTS_ALLOCATIONS
namespace {

using qv_test::CountAllocations;

TEST_F(HudOnScreenTest, FrameWithoutChangeAllocatesNothing) {
    // Every line in use, with texts longer than a string keeps in place.
    other.SetName("A wanderer of the western roads");
    other.SetStallState(true);
    other.SetStallSlogan("Cheap swords and sturdy armour for sale");
    s_Guild = {"The Swords of the Northern Gate", "Keeper of the western stores", 4};
    s_War[1] = {1, 5};   // the local user attacks
    s_War[2] = {2, 5};   // in the war this user defends (the harness loads no picture: the flag stays hidden)
    ASSERT_TRUE(StartHud());
    hudUi.record = false;
    for (const bool scene : {false, true}) {
        SCOPED_TRACE(scene ? "scene form" : "screen form");
        g_bUse3DHud = scene;
        auto frame = [&] {
            hud->SetPos(head);
            EXPECT_TRUE(hud->Render(&camera, &device, 1));
        };
        frame();   // the first frame makes the texts
        frame();
        hudUi.texts = 0;
        EXPECT_EQ(CountAllocations([&] {
                      for (int i = 0; i < 10; ++i) frame();
                  }),
                  0);
        // In the scene form slogan, guild line and name are drawn every frame.
        EXPECT_GE(hudUi.texts, scene ? 30 : 0);
    }
    EXPECT_EQ(hud->GetWidget(HUD_GUILD)->GetText(),
              "< The Swords of the Northern Gate[Leader] - Keeper of the western stores >");
    g_bUse3DHud = false;
}

}  // namespace
#endif
