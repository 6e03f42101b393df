// CPresent's mouse: the right click's timing, the hover hit test, the
// area-cursor marks, the ground under the mouse and the camera's follow, on
// a presentation scene over recording actors seen by a camera on the null
// device.
#include "present.h"

#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "kbxb_block.h"
#include "present_camera.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_effect_draw.h"
#include "qv_eft_inst_emitter.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qv_unicode.h"
#include "qv_test_files.h"
#include "qvg_device_null.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"
#include "qvui_recording_device.h"
#include "qvui_widget.h"
#include "qvui_widgetcontainer.h"
#include "qvm_camera.h"
#include "recording_actors.h"
#include "plain_creatures.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

uint32_t s_mouseNow = 0;
uint32_t Clock() { return s_mouseNow; }

class CFakeInput final : public IPresentInput {
public:
    int32_t GetCursorShape() const override { return shape; }
    void SetCursorShape(int32_t value) override { shape = value; }
    int32_t GetCursorRadius() const override { return radius; }
    bool GetWidgetUnderMouse(uint32_t mask, ui::QvUiWidgetContainer*) const override {
        return overUi && mask == UI_BLOCKS_WORLD_MASK;
    }
    bool IsRightButtonHeld() const override { return rightHeld; }
    bool IsDraggingWidget() const override { return false; }
    int32_t shape = CURSOR_NORMAL;
    int32_t radius = 100;
    bool overUi = false;
    bool rightHeld = false;
};

// "Mouse", "MouseMoveOnCre" and "MouseMoveLeaveCre" as lines.
class CMouseRecorder : public qv_base::QvObject {
public:
    std::vector<std::string> lines;
    void OnMouse(int32_t kind, int32_t hit, void* target) {
        std::string line = "mouse " + std::to_string(kind) + " " + std::to_string(hit);
        if (hit == MOUSE_HIT_CREATURE) line += " cre " + std::to_string(static_cast<CGameCreature*>(target)->GetId());
        lines.push_back(line);
    }
    void OnCre(CGameCreature* cre) { lines.push_back("on " + std::to_string(cre->GetId())); }
    void OnLeave(CGameCreature* cre) { lines.push_back("leave " + std::to_string(cre->GetId())); }
};

struct MouseTest : qv_test::EventSystemTest {
    // Creatures read a plain model row (the game creatures here have none) and
    // fade on timers this test does not run; first, so it outlives the presentation.
    present_harness::CPlainCreatures plainCreatures;
    present_harness::CRecordingActors actors;
    present_harness::CRecordingGround ground;
    qv_graph::QvgDeviceNull device;
    qv_base::QvCameraGame engineCamera;
    qv_base::QvCamera view;
    CCamera camera;
    std::unique_ptr<CPresentScene> scene;
    CGameScene gameScene;
    CGameUser user;
    std::vector<std::unique_ptr<CGameCreature>> creatures;
    qv_base::QvIni settings;
    CFakeInput input;
    CMouseRecorder recorder;
    std::unique_ptr<CPresent> present;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        g_setPointCreId.clear();
        SetPresentCreatureFactory(nullptr);
        device.SetBackBufferSize(200, 100);
        ASSERT_TRUE(device.CreateDevice());
        qv_graph::QvgDevice::SetDevice(&device);
        // The eye 1000 above the origin's south, looking north along +y.
        view.SetProjection(0.8f, 2.0f, 1.0f, 5000.0f);
        view.LookAt(qv_base::QvVector3(0, -1000, 50), qv_base::QvVector3(0, 0, 50), qv_base::QvVector3(0, 0, 1));
        device.SetCamera(&view);
        s_mouseNow = 0xFFFFFF00u;
        present = std::make_unique<CPresent>();
        SPresentInitEnv env;
        env.pBroadcast = &broadcast;
        env.pUserSettings = &settings;
        env.strCommonDir = QV_TESTDATA_DIR "/common/";
        env.pStartTimer = [](uint32_t, int32_t, qv_base::QvObject*, int32_t user) { return 100 + user; };
        env.pStopTimer = [](int32_t) {};
        env.pEngineCamera = &engineCamera;
        env.pCamera = &camera;
        ASSERT_TRUE(present->Init(env));
        present->SetInput(&input);
        present->SetClock(&Clock);
        user.SetId(1);
        present->SetLocalUser(&user);
        scene = std::make_unique<CPresentScene>(actors, ground);
        ASSERT_TRUE(scene->Init());   // takes the device
        ASSERT_TRUE(scene->Init(present.get()));
        ASSERT_TRUE(present->SetScene(scene.get()));
        broadcast.AddListener(&g_evMouse, &recorder, &CMouseRecorder::OnMouse);
        broadcast.AddListener(&g_evMouseMoveOnCre, &recorder, &CMouseRecorder::OnCre);
        broadcast.AddListener(&g_evMouseMoveLeaveCre, &recorder, &CMouseRecorder::OnLeave);
        present->SetMousePos(100, 50, 0, 0);   // the middle of the view
    }
    void TearDown() override {
        present->SetScene(nullptr);
        present->Shutdown();
        present.reset();
        scene->Shutdown();
        qv_graph::QvgDevice::SetDevice(nullptr);
        EventSystemTest::TearDown();
    }
    CGameCreature* Enter(int32_t id, float x, float y) {
        creatures.push_back(std::make_unique<CGameCreature>());
        CGameCreature* cre = creatures.back().get();
        cre->SetId(id);
        cre->SetPos(qv_base::QvVector3(x, y, 0));
        broadcast.SendEvent(&g_evcre_enter_scene, cre, &gameScene);
        return cre;
    }
};

TEST_F(MouseTest, RightReleaseWithin500MsIsAClickAcrossTheClockWrap) {
    Enter(5, 0, 0);
    ASSERT_TRUE(present->_HitTest());
    recorder.lines.clear();
    struct Case {
        uint32_t gap;
        std::vector<std::string> lines;
        int32_t cursor;
    };
    const Case cases[] = {
        // The hover announced again puts back the cursor of what the creature offers (a plain one: attack).
        {500, {"mouse 3 1 cre 5", "mouse 4 1 cre 5", "on 5"}, CURSOR_ATTACK},
        {501, {"mouse 3 1 cre 5"}, CURSOR_NORMAL},   // the end of a camera drag: no "Mouse"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        recorder.lines.clear();
        ASSERT_TRUE(present->_OnMouse(MOUSE_RDOWN));
        EXPECT_EQ(input.shape, CURSOR_DRAG);
        s_mouseNow += c.gap;   // the first press wraps the clock
        ASSERT_TRUE(present->_OnMouse(MOUSE_RUP));
        EXPECT_EQ(recorder.lines, c.lines);
        EXPECT_EQ(input.shape, c.cursor);
    }
    // A release without a press raises nothing.
    recorder.lines.clear();
    ASSERT_TRUE(present->_OnMouse(MOUSE_RUP));
    EXPECT_TRUE(recorder.lines.empty());
}

TEST_F(MouseTest, HitTestHoversTheNearestAndMovesTheMark) {
    CGameCreature* far = Enter(3, 0, 200);
    Enter(9, 0, 100);     // in front of 3
    Enter(12, 400, 0);    // off the ray
    ASSERT_TRUE(present->_HitTest());
    EXPECT_EQ(present->GetMouseOnCre(), present->GetPresentCreature(9));
    EXPECT_EQ(present->GetPresentCreature(9)->CountEffects("eff_point"), 1u);
    // The nearer one leaves the scene: the farther is hovered next.
    broadcast.SendEvent(&g_evcre_leave_scene, creatures[1].get(), &gameScene);
    ASSERT_TRUE(present->_HitTest());
    EXPECT_EQ(present->GetMouseOnCre(), present->GetPresentCreature(3));
    EXPECT_EQ(present->GetPresentCreature(3)->GetGameCreature(), far);
    // Over the interface nothing is hovered.
    input.overUi = true;
    ASSERT_TRUE(present->_HitTest());
    EXPECT_EQ(present->GetMouseOnCre(), nullptr);
    EXPECT_EQ(present->GetPresentCreature(3)->CountEffects("eff_point"), 0u);
    const std::vector<std::string> expected = {"on 9", "leave 9", "on 3", "leave 3"};
    EXPECT_EQ(recorder.lines, expected);
}

// A view whose creatures answer fixed world distances: a hit mesh near the
// eye and a box entered half-way along the 2000-unit segment.
class CDistanceView final : public IPresentCreatureView {
public:
    bool HitTest(const CPresentCreature& cre, const qv_base::QvVector3&, const qv_base::QvVector3&, float,
                 float* distance) const override {
        auto it = distances.find(cre.m_dwCreatureId);
        if (it == distances.end()) return false;
        *distance = it->second;
        return true;
    }
    void Render(CPresentCreature&, qv_graph::QvgDevice&, uint32_t) override {}
    std::map<uint32_t, float> distances;
};

TEST_F(MouseTest, TheNearerWorldDistanceWinsWhateverTheHitKind) {
    CDistanceView view;
    present->SetCreatureView(&view);
    Enter(4, 0, 0);    // the box creature, the lower id
    Enter(8, 0, 0);    // the mesh creature
    view.distances = {{4, 0.5f * 2000.0f}, {8, 5.0f}};
    ASSERT_TRUE(present->_HitTest());
    EXPECT_EQ(present->GetMouseOnCre(), present->GetPresentCreature(8));
    view.distances = {{4, 4.0f}, {8, 5.0f}};
    ASSERT_TRUE(present->_HitTest());
    EXPECT_EQ(present->GetMouseOnCre(), present->GetPresentCreature(4));
    present->SetCreatureView(nullptr);
}

TEST_F(MouseTest, EqualDistancesHoverTheLowerId) {
    Enter(21, 0, 100);
    Enter(20, 0, 100);
    ASSERT_TRUE(present->_HitTest());
    EXPECT_EQ(present->GetMouseOnCre(), present->GetPresentCreature(20));
}

TEST_F(MouseTest, AreaCursorMarksByTruncatedDistance) {
    Enter(1001, 100.9f, 0);
    Enter(1002, 101.0f, 0);
    Enter(1003, 0, 30);
    input.shape = CURSOR_AREA;
    input.radius = 100;
    present->_UpdatePointMarks();   // no ground under the mouse: the origin
    EXPECT_EQ(g_setPointCreId, (std::set<uint32_t>{1001, 1003}));
    EXPECT_EQ(present->GetPresentCreature(1001)->CountEffects("eff_point"), 1u);
    EXPECT_EQ(present->GetPresentCreature(1002)->CountEffects("eff_point"), 0u);
    present->_UpdatePointMarks();   // marked once only
    EXPECT_EQ(present->GetPresentCreature(1001)->CountEffects("eff_point"), 1u);
    input.shape = CURSOR_NORMAL;
    present->_UpdatePointMarks();
    EXPECT_TRUE(g_setPointCreId.empty());
    EXPECT_EQ(present->GetPresentCreature(1001)->CountEffects("eff_point"), 0u);
}

TEST_F(MouseTest, WithoutSceneOrGroundTheMouseFindsNothing) {
    qv_base::QvVector3 point(7, 8, 9);
    EXPECT_FALSE(present->GetMouseGroundPos(&point, GROUND_PICK_MASK));   // a scene of no blocks
    present->SetScene(nullptr);
    EXPECT_FALSE(present->GetMouseGroundPos(&point, GROUND_PICK_MASK));
    EXPECT_EQ(point.x, 7.0f);
    EXPECT_FALSE(present->IsWalkable(point));
    EXPECT_TRUE(present->_OnMouse(MOUSE_LDOWN));
    EXPECT_TRUE(recorder.lines.empty());
}

TEST_F(MouseTest, CameraFollowsTheUserOverGroundAndStaysOverNone) {
    user.SetPos(qv_base::QvVector3(40, 50, 0));
    ground.m_fHeight = 12.0f;
    ASSERT_TRUE(present->_CameraTick(33));
    // Near: a fifth of the way to the ground point under the user.
    EXPECT_FLOAT_EQ(camera.GetLookAt().x, 8.0f);
    EXPECT_FLOAT_EQ(camera.GetLookAt().z, 12.0f * 0.2f);
    user.SetPos(qv_base::QvVector3(5000, 50, 0));   // beyond the ground
    const qv_base::QvVector3 before = camera.GetLookAt();
    EXPECT_FALSE(present->_CameraTick(33));
    EXPECT_FLOAT_EQ(camera.GetLookAt().x, before.x);
    EXPECT_FLOAT_EQ(camera.GetLookAt().z, before.z);
}

}  // namespace

// The toolkit's test windows on a running desktop: "layWorld.frmBag" (moved
// over the middle of the view) and "layWorld.frmMap" at (200, 150)-(399, 299).
class CTestDesktop {
public:
    bool Start() {
        if (!qv_base::qvSetDefaultCodePage("GBK")) return false;
        qv_base::QvIni ini;
        if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !m_scripts.Init(&ini)) return false;
        m_desktop = std::make_unique<ui::QvUiDesktop>();
        m_desktop->SetScriptManager(&m_scripts);
        m_desktop->SetClock(&m_clock);
        const std::string start = m_dir / "start.xml";
        const char* const text =
            "<Ui>\n"
            "  <Config><Fonts><Font TextFace=\"Test Sans\" Name=\"fntMain\" Size=\"12\" RenderSize=\"16\"/></Fonts></Config>\n"
            "  <Loader><File Name=\"world.xml\"/></Loader>\n"
            "</Ui>\n";
        if (!qv_test::WriteFile(start, text)) return false;
        return m_desktop->Init(std::make_unique<ui::QvUiRecordingDevice>(), std::make_unique<ui::QvUiNoImageFactory>(),
                               std::make_unique<ui::QvUiTestFontManager>(), QV_UI_TESTDATA_DIR "/", "",
                               QV_UI_TESTDATA_DIR "/theme/", start.c_str());
    }
    ~CTestDesktop() { Stop(); }
    void Stop() {
        if (m_desktop && m_desktop->GetState() == ui::QvUiDesktop::dsRun) (void)m_desktop->Shutdown();
        m_desktop.reset();
        m_scripts.Shutdown();
    }
    ui::QvUiDesktop& Get() { return *m_desktop; }

private:
    qv_base::QvSteppedClock m_clock{100000, 0};
    qv_base::QvScriptMgr m_scripts;
    qv_test::ScratchDir m_dir{"present_desktop"};
    std::unique_ptr<ui::QvUiDesktop> m_desktop;
};

// The client's answer: the running desktop's widget under the mouse.
class CDesktopInput final : public IPresentInput {
public:
    int32_t GetCursorShape() const override { return CURSOR_NORMAL; }
    void SetCursorShape(int32_t) override {}
    int32_t GetCursorRadius() const override { return 0; }
    bool GetWidgetUnderMouse(uint32_t mask, ui::QvUiWidgetContainer* excluded) const override {
        ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
        return desktop != nullptr && desktop->GetWidgetUnderMouse(nullptr, nullptr, mask, nullptr, excluded);
    }
    bool IsRightButtonHeld() const override { return false; }
    bool IsDraggingWidget() const override { return false; }
};

struct MouseOverWindowsTest : MouseTest {
    CTestDesktop desktop;
    CDesktopInput desktopInput;

    void SetUp() override {
        MouseTest::SetUp();
        ASSERT_TRUE(desktop.Start());
        // The game information box lets the mouse through, as the world's does.
        SPresentInitEnv env;
        env.pBroadcast = &broadcast;
        env.pUserSettings = &settings;
        env.strCommonDir = QV_TESTDATA_DIR "/common/";
        env.pStartTimer = [](uint32_t, int32_t, qv_base::QvObject*, int32_t value) { return 100 + value; };
        env.pStopTimer = [](int32_t) {};
        env.pEngineCamera = &engineCamera;
        env.pCamera = &camera;
        env.pFindWidget = [](const char* path, ui::QvUiWidget** out) {
            const std::string wanted = std::string(path) == "layWorld.edbGameInfo" ? "layWorld.frmMap" : path;
            return ui::QvUiDesktop::GetRunning()->FindWidget(wanted.c_str(), out);
        };
        present->SetScene(nullptr);
        present->Shutdown();
        ASSERT_TRUE(present->Init(env));
        present->SetInput(&desktopInput);
        present->SetClock(&Clock);
        ASSERT_TRUE(present->SetScene(scene.get()));
        // "frmBag" over the middle of the view, where the creature stands.
        desktop.Get().FindWidget("layWorld.frmBag")->SetRect(ui::SUiRect{50, 20, 249, 169}, true, false, false);
        Enter(5, 0, 0);
    }
    void TearDown() override {
        // The presentation lets the desktop's widgets go before the desktop stops.
        present->SetScene(nullptr);
        present->Shutdown();
        desktop.Stop();
        MouseTest::TearDown();
    }
    // The client's routing: the interface first, the world what it leaves.
    void Click(int32_t x, int32_t y) {
        (void)desktop.Get().OnMouseMove(x, y);
        present->SetMousePos(x, y, 0, 0);
        ASSERT_TRUE(present->_HitTest());
        if (!desktop.Get().OnMouseDown(ui::QvUiDesktop::BUTTON_LEFT)) {
            ASSERT_TRUE(present->_OnMouse(MOUSE_LDOWN));
        }
        if (!desktop.Get().OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT)) {
            ASSERT_TRUE(present->_OnMouse(MOUSE_LUP));
        }
    }
};

TEST_F(MouseOverWindowsTest, AClickOnAWindowStaysOffTheWorld) {
    const std::vector<std::string> world = {"on 5", "mouse 1 1 cre 5", "mouse 2 1 cre 5", "on 5"};
    struct Case {
        uint32_t removeFlags;   // taken from "frmBag" over the creature
        std::vector<std::string> lines;
        const char* why;
    };
    const Case cases[] = {
        {0, {}, "the window takes the click and hides the creature"},
        {ui::Flag::MouseEvent, world, "a window that takes no mouse lets it through"},
        {ui::Flag::Pick, world, "so does one that cannot be picked"},
    };
    ui::QvUiWidget* bag = desktop.Get().FindWidget("layWorld.frmBag");
    ASSERT_NE(bag, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        bag->ModifyFlag(0, c.removeFlags);
        recorder.lines.clear();
        Click(100, 50);
        EXPECT_EQ(recorder.lines, c.lines);
        bag->ModifyFlag(c.removeFlags, 0);
        present->SetMouseOnCre(nullptr);
        present->GetPresentCreature(5)->RemoveEffect("eff_point", 0);
    }
}

TEST_F(MouseOverWindowsTest, AReleaseOverAWindowAfterAPressInTheWorldIsNotTheWorlds) {
    // Pressed on the creature in the open world (the window moved away) ...
    ui::QvUiWidget* bag = desktop.Get().FindWidget("layWorld.frmBag");
    bag->SetRect(ui::SUiRect{300, 0, 399, 49}, true, false, false);
    (void)desktop.Get().OnMouseMove(100, 50);
    present->SetMousePos(100, 50, 0, 0);
    ASSERT_TRUE(present->_HitTest());
    ASSERT_FALSE(desktop.Get().OnMouseDown(ui::QvUiDesktop::BUTTON_LEFT));
    ASSERT_TRUE(present->_OnMouse(MOUSE_LDOWN));
    // ... and released over a window that takes no clicks it did not see begin.
    bag->SetRect(ui::SUiRect{50, 20, 249, 169}, true, false, false);
    (void)desktop.Get().OnMouseMove(100, 50);
    if (!desktop.Get().OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT)) {
        ASSERT_TRUE(present->_OnMouse(MOUSE_LUP));
    }
    const std::vector<std::string> expected = {"on 5", "mouse 1 1 cre 5", "on 5"};   // no "Mouse" 2
    EXPECT_EQ(recorder.lines, expected);
}

TEST_F(MouseOverWindowsTest, TheWidgetsLetThroughDoNotHideTheWorld) {
    ASSERT_NE(CPresent::s_pUnpickUiWidgetContainer, nullptr);
    EXPECT_EQ(CPresent::s_pUnpickUiWidgetContainer->GetCount(), 1) << "the two others are not in this layout";
    // "frmMap" stands in for the game information box: the creature under it is hovered.
    (void)desktop.Get().OnMouseMove(300, 200);   // inside frmMap only
    present->SetMousePos(100, 50, 0, 0);        // the creature's place on the view
    ASSERT_TRUE(present->_HitTest());
    EXPECT_EQ(present->GetMouseOnCre(), present->GetPresentCreature(5));
    (void)desktop.Get().OnMouseMove(100, 50);    // inside frmBag
    ASSERT_TRUE(present->_HitTest());
    EXPECT_EQ(present->GetMouseOnCre(), nullptr);
    // Shutdown lets the widgets go.
    present->SetScene(nullptr);
    present->Shutdown();
    EXPECT_EQ(CPresent::s_pUnpickUiWidgetContainer, nullptr);
}

int s_sweeps = 0;

TEST_F(MouseTest, TheModelSweepRunsOnTheEighthRenderedFrameThenEverySeventh) {
    s_sweeps = 0;
    present->SetModelSweep([] { ++s_sweeps; });
    std::vector<int> sweptAt;
    for (int frame = 1; frame <= 22; ++frame) {
        const int before = s_sweeps;
        present->Render(&device);
        if (s_sweeps != before) sweptAt.push_back(frame);
    }
    EXPECT_EQ(sweptAt, (std::vector<int>{8, 15, 22}));
    // Frames that draw nothing (no local user, or the scene switched off) do not count.
    present->SetLocalUser(nullptr);
    for (int frame = 0; frame < 20; ++frame) present->Render(&device);
    present->SetLocalUser(&user);
    g_abRenderSwitch[0] = 0;
    for (int frame = 0; frame < 20; ++frame) present->Render(&device);
    g_abRenderSwitch[0] = 1;
    EXPECT_EQ(s_sweeps, 3);
    for (int frame = 0; frame < 7; ++frame) present->Render(&device);
    EXPECT_EQ(s_sweeps, 4);
    present->SetModelSweep(nullptr);
}

// Draws nothing; keeps "<id> <pass>" for each creature it is asked to draw.
class CPassView final : public IPresentCreatureView {
public:
    bool HitTest(const CPresentCreature&, const qv_base::QvVector3&, const qv_base::QvVector3&, float,
                 float*) const override {
        return false;
    }
    void Render(CPresentCreature& cre, qv_graph::QvgDevice&, uint32_t flags) override {
        lines.push_back(std::to_string(cre.m_dwCreatureId) + " " + std::to_string(flags));
    }
    std::vector<std::string> lines;
};

// One empty block under the view, so the scene builds its render list.
struct RenderListTest : MouseTest {
    CPassView view;
    void SetUp() override {
        MouseTest::SetUp();
        ASSERT_TRUE(scene->AllocBlockMaps(1, 1, 0, 0));
        KbxBlockMap* record = scene->GetBlockMapByIndex(0, 0);
        record->m_byId = 1;
        record->m_pBlock = scene->KbxScene::CreateBlock(record);
        (void)record->m_pBlock->CreateEmpty(0, 0, 0);
        present->SetCreatureView(&view);
    }
    void TearDown() override {
        g_bOnlyShowNpc = false;
        g_abRenderSwitch[0] = g_abRenderSwitch[1] = 1;
        present->SetCreatureView(nullptr);
        present->SetScene(nullptr);
        if (KbxBlockMap* record = scene->GetBlockMapByIndex(0, 0)) record->UnloadBlock();
        MouseTest::TearDown();
    }
    std::vector<std::string> Frame() {
        view.lines.clear();
        present->Render(&device);
        return view.lines;
    }
};

// Each creature drawn shows the same spark of sprites (an emitter of its
// own, at its place); keeps the draws the device had made when it was asked.
class CSparkView final : public IPresentCreatureView {
public:
    struct Owner final : qv_base::QV_EffectOwner {
        qv_base::QvMatrix12 GetWorldMatrix() const override { return world; }
        qv_base::QvVector3 GetAccumulatedScale() const override { return {1, 1, 1}; }
        bool IsClockRunning() const override { return false; }
        float GetPoseFrame() const override { return 0; }
        const qv_base::QvMatrix12* FindBoneMatrix(const std::string&) const override { return nullptr; }
        qv_base::QvMatrix12 world;
    };
    explicit CSparkView(qv_graph::QvgDeviceNull& device) : m_device(device) {
        data.m_param.m_iLifetime = 1000000;
        data.m_param.m_iBlendKind = 2;
        data.m_param.m_strTexture.clear();   // one state for every spark
    }
    ~CSparkView() override {
        for (auto& [id, spark] : sparks) spark->Detach();
    }
    bool HitTest(const CPresentCreature&, const qv_base::QvVector3&, const qv_base::QvVector3&, float,
                 float*) const override {
        return false;
    }
    void Render(CPresentCreature& cre, qv_graph::QvgDevice& device, uint32_t flags) override {
        drawsSeen.push_back(m_device.CallsNamed("DrawIndexPrimitiveVB").size());
        auto& spark = sparks[cre.m_dwCreatureId];
        if (!spark) {
            owners[cre.m_dwCreatureId].world.SetIdentity();
            spark = std::make_unique<qv_base::QV_EftInstEmitter>();
            spark->Attach(&data);
            if (!spark->Init(&device, &owners[cre.m_dwCreatureId])) return;
            spark->Tick(300);   // three sprites
        }
        spark->Render(&device, int(flags));
    }
    qv_graph::QvgDeviceNull& m_device;
    qv_base::QV_EffectEmitter data;
    std::map<uint32_t, Owner> owners;
    std::map<uint32_t, std::unique_ptr<qv_base::QV_EftInstEmitter>> sparks;
    std::vector<size_t> drawsSeen;
};

TEST_F(RenderListTest, APassDrawsItsCreaturesSpritesTogetherAfterThem) {
    Enter(30, 0, 100);
    Enter(20, 50, 300);
    user.SetPos(qv_base::QvVector3(0, 50, 0));
    broadcast.SendEvent(&g_evcre_enter_scene, static_cast<CGameCreature*>(&user), &gameScene);
    CSparkView sparks(device);
    present->SetCreatureView(&sparks);
    device.ClearCalls();
    present->Render(&device);
    present->SetCreatureView(&view);
    // Three creatures in each pass; none of their sprites is drawn while
    // the pass goes on, all of them (three each) at its end.
    ASSERT_EQ(sparks.drawsSeen.size(), 6u);
    EXPECT_EQ(sparks.drawsSeen, (std::vector<size_t>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(device.CallsNamed("DrawIndexPrimitiveVB").size(), 2u);
    for (const auto& call : device.CallsNamed("DrawIndexPrimitiveVB")) EXPECT_EQ(call.args, "0 0 36 0 18");
}

TEST_F(RenderListTest, CreaturesAreDrawnAfterEachScenePassInIdOrderAndOnlyNpcsHideOtherUsers) {
    Enter(30, 0, 100);    // an NPC in front of the eye
    Enter(20, 50, 300);   // another, farther
    Enter(40, 0, -2000);  // behind the eye: never drawn
    creatures.push_back(std::make_unique<CGameUser>());   // another player, in front
    CGameCreature* other = creatures.back().get();
    other->SetId(25);
    other->SetPos(qv_base::QvVector3(-50, 200, 0));
    broadcast.SendEvent(&g_evcre_enter_scene, other, &gameScene);
    user.SetPos(qv_base::QvVector3(0, 50, 0));
    broadcast.SendEvent(&g_evcre_enter_scene, static_cast<CGameCreature*>(&user), &gameScene);
    struct Case {
        bool onlyNpc;
        int32_t creatureSwitch;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {false, 1, {"1 2", "20 2", "25 2", "30 2", "1 1", "20 1", "25 1", "30 1"}},
        {true, 1, {"1 2", "20 2", "30 2", "1 1", "20 1", "30 1"}},   // the local user stays
        {false, 0, {}},                                              // "present creoff"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.onlyNpc << " " << c.creatureSwitch);
        g_bOnlyShowNpc = c.onlyNpc;
        g_abRenderSwitch[1] = c.creatureSwitch;
        EXPECT_EQ(Frame(), c.lines);
    }
    // "present sceneoff" skips the whole presentation.
    g_abRenderSwitch[1] = 1;
    g_abRenderSwitch[0] = 0;
    EXPECT_TRUE(Frame().empty());
}
