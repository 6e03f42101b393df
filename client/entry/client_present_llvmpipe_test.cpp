// The client's creature view on llvmpipe: the sample world through the
// client's scene engine, a creature entered through the presentation's bridge
// and drawn by the creature view over its own actor (the sample character),
// seen from a fixed camera. Once faded in, the creature changes the frame
// where it stands (its chest is covered); faded out, it leaves the frame as
// the scene alone draws it; the hover test answers for its actor's box.
// Every channel may differ by 2.
#include "plain_creatures.h"
#include "present.h"
#include "present_camera.h"
#include "present_creature_view.h"
#include "present_engine_actor.h"

#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "qv_actor_instance.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_engine_actor.h"
#include "qv_event_test_util.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_ini.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvg_texture.h"
#include "qvm_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int WIDTH = 96, HEIGHT = 72;
constexpr uint32_t CLEAR = 0xff203040;
constexpr float CRE_X = 1000.0f, CRE_Y = 1040.0f;

struct ClientPresentLlvmpipe : qv_test::EventSystemTest {
    qv_graph::QvWin32Window window;
    std::unique_ptr<qv_graph_dx8::QvgDeviceD3D8> device;
    qv_base::QvFile* previousFiles = nullptr;
    qv_base::QvEngineActor actors;
    CPresentSceneMgr scenes;
    // Every creature shows the sample character where its game creature stands.
    std::optional<present_harness::CPlainCreatures> plain;
    CPresentScene* scene = nullptr;
    qv_base::QvIni settings;
    qv_base::QvCameraGame engineCamera;
    qv_base::QvCamera view;
    CCamera camera;
    CPresent present;
    CPresentCreatureView creatureView;
    CGameScene gameScene;
    CGameUser user;
    CGameCreature creature;
    qv_base::QvVector3 eye, centre;
    float extent = 0.0f;   // the largest half extent of the creature's world box
    bool ready = false;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        previousFiles = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        window.m_rcClient = {0, 0, WIDTH, HEIGHT};
        device = std::make_unique<qv_graph_dx8::QvgDeviceD3D8>();
        device->SetEventBroadcast(&broadcast);
        device->SetRenderWindow(&window);
        if (!device->CreateDevice()) GTEST_SKIP() << "no GL context can be made here";
        ASSERT_TRUE(device->GetTextureManager()->Init(device.get(), nullptr));
        device->GetTextureManager()->AddSearchPath(QV_DATA_DIR "/");
        device->GetTextureManager()->AddSearchPath(QV_DATA_DIR "/scene/ortex/");
        device->GetTextureManager()->AddSearchPath(QV_DATA_DIR "/actor/");
        qv_graph::QvgDevice::SetDevice(device.get());
        ASSERT_TRUE(actors.Init(nullptr));
        for (int32_t kind = 0; kind < qv_base::QvEngineActor::KIND_COUNT; ++kind) {
            actors.AddSearchPath(QV_DATA_DIR "/", kind);
            actors.AddSearchPath(QV_DATA_DIR "/actor/", kind);
        }
        ASSERT_TRUE(scenes.Init(nullptr));
        scene = dynamic_cast<CPresentScene*>(scenes.LoadScene(QV_DATA_DIR "/scene/sample/sample.scn", false, false));
        ASSERT_NE(scene, nullptr) << logText;

        plain.emplace(present_harness::CPlainCreatures::EPlace::FollowGame);
        present_harness::CPlainCreatures::s_Model.act = "hero";

        SPresentInitEnv env;
        env.pBroadcast = &broadcast;
        env.pUserSettings = &settings;
        env.strCommonDir = QV_DATA_DIR "/local/common/";
        env.pStartTimer = [](uint32_t, int32_t, qv_base::QvObject*, int32_t userValue) { return 100 + userValue; };
        env.pStopTimer = [](int32_t) {};
        env.pEngineCamera = &engineCamera;
        env.pCamera = &camera;
        ASSERT_TRUE(present.Init(env)) << logText;
        ASSERT_TRUE(scene->Init(&present));
        ASSERT_TRUE(present.SetScene(scene));
        present.SetCreatureView(&creatureView);

        scene->SetViewPosition(qv_base::QvVector3(CRE_X, CRE_Y, 0.0f));
        float ground = 0.0f;
        ASSERT_TRUE(scene->GetGroundHeight(CRE_X, CRE_Y, &ground));
        user.SetId(1);
        user.SetPos(qv_base::QvVector3(CRE_X, CRE_Y - 400.0f, ground));
        present.SetLocalUser(&user);
        creature.SetId(7);
        creature.SetPos(qv_base::QvVector3(CRE_X, CRE_Y, ground));
        broadcast.SendEvent(&g_evcre_enter_scene, &creature, &gameScene);
        CPresentCreature* cre = present.GetPresentCreature(7);
        ASSERT_NE(cre, nullptr) << logText;
        auto* actor = dynamic_cast<CPresentEngineActor*>(cre->GetActor());
        ASSERT_NE(actor, nullptr) << "the creature's actor is the engine's";
        // Faded in and placed on its timers.
        for (int i = 0; i < 40; ++i) plain->Advance(100);
        (void)present.Tick(0);
        actor->GetInstance().Update(0);

        // From the south, a little above the creature, looking at the centre
        // of its world box from six half extents away.
        const qv_base::SFrameBox& box = actor->GetInstance().GetWorldRestBox();
        centre = box.m_vCentre;
        extent = std::max({box.m_vSize.x, box.m_vSize.y, box.m_vSize.z});
        const float reach = extent * 6.0f;
        eye = qv_base::QvVector3(centre.x, centre.y - reach, centre.z + reach * 0.3f);
        view.SetProjection(0.7f, float(WIDTH) / float(HEIGHT), 1.0f, 20000.0f);
        view.LookAt(eye, centre, qv_base::QvVector3(0, 0, 1));
        device->SetCamera(&view);
        (void)scene->WarmUpDrawing(device.get());
        device->SetCamera(&view);
        ready = true;
    }
    void TearDown() override {
        g_abRenderSwitch[0] = g_abRenderSwitch[1] = 1;
        if (ready || scene != nullptr) {
            (void)present.SetScene(nullptr);
            present.Shutdown();
        }
        if (scene != nullptr) {
            scene->Shutdown();
            for (int32_t row = 0; row < scene->GetHeight(); ++row)
                for (int32_t column = 0; column < scene->GetWidth(); ++column)
                    if (KbxBlockMap* record = scene->GetBlockMapByIndex(column, row)) record->UnloadBlock();
            scenes.DeleteScene(scene);
        }
        plain.reset();
        scenes.Shutdown();
        actors.Shutdown();
        qv_graph::QvgDevice::SetDevice(nullptr);
        if (device && device->m_bCreated) {
            device->GetTextureManager()->Shutdown();
            device->DestroyDevice();
        }
        device.reset();
        qv_base::qvSetEngineFileSystem(previousFiles);
        EventSystemTest::TearDown();
    }
    std::vector<uint32_t> Frame() {
        EXPECT_TRUE(device->BeginScene());
        EXPECT_TRUE(device->Clear(false, true, true, CLEAR, 1.0f, 0));
        present.Render(device.get());
        (void)device->EndScene();
        std::vector<uint32_t> out;
        EXPECT_TRUE(device->m_pd3dDevice->ReadBackBuffer(out));
        EXPECT_EQ(out.size(), size_t(WIDTH) * HEIGHT);
        for (uint32_t& p : out) p &= 0xffffff;
        return out;
    }
    static bool Close(uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 2) return false;
        return true;
    }
    static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int count = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (!Close(a[i], b[i])) ++count;
        return count;
    }
    // The index of the window pixel a world point projects to (y down).
    size_t PixelOf(const qv_base::QvVector3& p) const {
        const float* m = view.GetViewProjection().m;
        float clip[4];
        for (int j = 0; j < 4; ++j) clip[j] = p.x * m[j] + p.y * m[4 + j] + p.z * m[8 + j] + m[12 + j];
        const long x = std::lround((clip[0] / clip[3] + 1.0f) * 0.5f * float(WIDTH));
        const long y = std::lround((1.0f - clip[1] / clip[3]) * 0.5f * float(HEIGHT));
        return size_t(std::clamp(y, 0L, long(HEIGHT - 1))) * WIDTH + size_t(std::clamp(x, 0L, long(WIDTH - 1)));
    }
};

TEST_F(ClientPresentLlvmpipe, TheCreatureDrawsWhereItStandsAndFadesOut) {
    g_abRenderSwitch[1] = 0;   // "present creoff": the scene alone
    const std::vector<uint32_t> sceneOnly = Frame();
    g_abRenderSwitch[1] = 1;

    // Faded in, the creature stands on its game creature's position and
    // covers its chest, three quarters up its box.
    CPresentCreature* cre = present.GetPresentCreature(7);
    ASSERT_NE(cre, nullptr);
    EXPECT_EQ(cre->GetAlpha(), 1.0f);
    EXPECT_NEAR(centre.x, CRE_X, extent);
    EXPECT_NEAR(centre.y, CRE_Y, extent);
    const std::vector<uint32_t> withCreature = Frame();
    EXPECT_GT(Differing(withCreature, sceneOnly), 20);
    const size_t chest = PixelOf(qv_base::QvVector3(centre.x, centre.y, centre.z + extent * 0.5f));
    EXPECT_FALSE(Close(withCreature[chest], sceneOnly[chest])) << std::hex << withCreature[chest];

    // Leaving, it fades out on its timers: at alpha 0 nothing of it shows.
    cre->SetActive(false);
    for (int i = 0; i < 40; ++i) plain->Advance(100);
    EXPECT_EQ(cre->GetAlpha(), 0.0f);
    EXPECT_LE(Differing(Frame(), sceneOnly), 2);
}

TEST_F(ClientPresentLlvmpipe, TheHoverTestAnswersForTheActor) {
    qv_base::QvVector3 toCentre = centre - eye;
    const float length = std::sqrt(toCentre.x * toCentre.x + toCentre.y * toCentre.y + toCentre.z * toCentre.z);
    toCentre = toCentre * (1.0f / length);
    const CPresentCreature& cre = *present.GetPresentCreature(7);
    float distance = 0.0f;
    ASSERT_TRUE(creatureView.HitTest(cre, eye, toCentre, 20000.0f, &distance));
    // The ray enters the actor's box before its centre, and not before the box's near side.
    EXPECT_LT(distance, length);
    EXPECT_GT(distance, length - 2.0f * extent);
    // Straight up from the eye nothing is hit, nor short of the creature.
    EXPECT_FALSE(creatureView.HitTest(cre, eye, qv_base::QvVector3(0, 0, 1), 20000.0f, &distance));
    EXPECT_FALSE(creatureView.HitTest(cre, eye, toCentre, length * 0.5f, &distance));
}

}  // namespace
