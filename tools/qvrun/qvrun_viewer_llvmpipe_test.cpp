// The viewer's sample creatures on llvmpipe: the sample world with the
// creatures stood around the character's start, each seen from a camera of
// its own. Where a creature stands its pixels differ from the empty ground
// drawn at the same place with the creatures hidden; away from every creature
// (the sky above them) nothing changes.
#include "kbx_block_graph.h"
#include "kbx_scene_graph.h"
#include "kbx_scene_graph_mgr.h"
#include "qv_actor_instance.h"
#include "qv_engine_actor.h"
#include "qv_event_test_util.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvg_texture.h"
#include "qvm_camera.h"
#include "qvrun_viewer_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int WIDTH = 96, HEIGHT = 72;

struct ViewerCreaturesLlvmpipe : qv_test::EventSystemTest {
    qv_graph::QvWin32Window window;
    std::unique_ptr<qv_graph_dx8::QvgDeviceD3D8> device;
    qv_base::QvFile* previousFiles = nullptr;
    qv_base::QvEngineActor actors;
    KbxSceneGraphMgr scenes;
    std::unique_ptr<QvRunViewerWorld> world;

    void SetUp() override {
        EventSystemTest::SetUp();
        previousFiles = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        window.m_rcClient = {0, 0, WIDTH, HEIGHT};
        device = std::make_unique<qv_graph_dx8::QvgDeviceD3D8>();
        device->SetEventBroadcast(&broadcast);
        device->SetRenderWindow(&window);
        if (!device->CreateDevice()) GTEST_SKIP() << "no GL context can be made here";
        ASSERT_TRUE(device->GetTextureManager()->Init(device.get(), nullptr));
        qv_graph::QvgDevice::SetDevice(device.get());
        ASSERT_TRUE(actors.Init(nullptr));
        ASSERT_TRUE(scenes.Init(nullptr));
        world = std::make_unique<QvRunViewerWorld>(5);
        ASSERT_TRUE(world->LoadScene(scenes, *device, QV_DATA_DIR "/scene/sample/sample.scn")) << logText;
    }
    void TearDown() override {
        world.reset();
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
    std::vector<uint32_t> Frame(bool creatures) {
        world->SetCreaturesShown(creatures);
        EXPECT_TRUE(device->BeginScene());
        EXPECT_TRUE(device->Clear(false, true, true, 0xff000000, 1.0f, 0));
        world->Draw(*device);
        (void)device->EndScene();
        std::vector<uint32_t> out;
        EXPECT_TRUE(device->m_pd3dDevice->ReadBackBuffer(out));
        EXPECT_EQ(out.size(), size_t(WIDTH) * HEIGHT);
        for (uint32_t& p : out) p &= 0xffffff;
        return out;
    }
    static bool Differs(uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 8) return true;
        return false;
    }
    // The window pixel a world point projects to (y down), from the world's camera.
    void Project(const qv_base::QvVector3& p, int* x, int* y) {
        const float* m = world->GetCamera().GetViewProjection().m;
        float clip[4];
        for (int j = 0; j < 4; ++j) clip[j] = p.x * m[j] + p.y * m[4 + j] + p.z * m[8 + j] + m[12 + j];
        *x = int((clip[0] / clip[3] + 1.0f) * 0.5f * float(WIDTH));
        *y = int((1.0f - clip[1] / clip[3]) * 0.5f * float(HEIGHT));
    }
};

TEST_F(ViewerCreaturesLlvmpipe, EveryCreatureCoversTheGroundWhereItStands) {
    ASSERT_EQ(world->LoadCreatures(), 4) << logText;
    for (const QvRunCreature& creature : world->GetCreatures()) {
        SCOPED_TRACE(creature.name);
        // From a little south of the creature and above it, looking at its middle.
        const qv_base::SFrameBox& box = creature.actor->GetWorldRestBox();
        const qv_base::QvVector3 middle = box.m_vCentre;
        const float size = std::max(box.m_vSize.z, std::max(box.m_vSize.x, box.m_vSize.y));
        qv_base::QvCamera& camera = world->GetCamera();
        camera.SetProjection(0.7f, float(WIDTH) / float(HEIGHT), 5.0f, 5000.0f);
        camera.LookAt(middle + qv_base::QvVector3(0.0f, -6.0f * size, 2.0f * size), middle, qv_base::QvVector3(0, 0, 1));
        const std::vector<uint32_t> with = Frame(true);
        const std::vector<uint32_t> without = Frame(false);
        ASSERT_EQ(with.size(), without.size());
        int cx = 0, cy = 0;
        Project(middle, &cx, &cy);
        ASSERT_TRUE(cx >= 2 && cx < WIDTH - 2 && cy >= 2 && cy < HEIGHT - 2) << cx << " " << cy;
        // The creature's middle: most of the 5 x 5 pixels about it change.
        int changed = 0;
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x) changed += Differs(with[size_t(y * WIDTH + x)], without[size_t(y * WIDTH + x)]);
        EXPECT_GE(changed, 13) << "at " << cx << ", " << cy;
        // The top rows of the frame look over the creature: they stay as they are.
        for (int x = 0; x < WIDTH; ++x) EXPECT_FALSE(Differs(with[size_t(x)], without[size_t(x)])) << x;
    }
}

}  // namespace
