// The viewer's sample creatures on llvmpipe: the sample world with the
// creatures stood around the character's start, each seen from a camera of
// its own. Where a creature stands its pixels differ from the empty ground
// drawn at the same place with the creatures hidden; away from every creature
// (the sky above them) nothing changes.
#include "kbx_block_graph.h"
#include "kbx_scene_graph.h"
#include "kbx_scene_graph_mgr.h"
#include "llvmpipe_device.h"
#include "qv_actor_instance.h"
#include "qv_engine_actor.h"
#include "qv_event_test_util.h"
#include "qvg_device_d3d8.h"
#include "qvm_camera.h"
#include "qvrun_viewer_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 96, HEIGHT = 72;

struct ViewerCreaturesLlvmpipe : qv_test::EventSystemTest {
    present_harness::CLlvmpipeDevice gl;
    qv_base::QvEngineActor actors;
    KbxSceneGraphMgr scenes;
    std::unique_ptr<QvRunViewerWorld> world;

    void SetUp() override {
        EventSystemTest::SetUp();
        present_harness::SLlvmpipeOptions options;
        options.nWidth = WIDTH;
        options.nHeight = HEIGHT;
        std::string error;
        const present_harness::CLlvmpipeDevice::EStart started = gl.Start(broadcast, options, error);
        if (started == present_harness::CLlvmpipeDevice::EStart::NoContext) GTEST_SKIP() << error;
        ASSERT_EQ(started, present_harness::CLlvmpipeDevice::EStart::Started) << error;
        ASSERT_TRUE(actors.Init(nullptr));
        ASSERT_TRUE(scenes.Init(nullptr));
        world = std::make_unique<QvRunViewerWorld>(5);
        ASSERT_TRUE(world->LoadScene(scenes, gl.Device(), QV_DATA_DIR "/scene/sample/sample.scn")) << logText;
    }
    void TearDown() override {
        world.reset();
        scenes.Shutdown();
        actors.Shutdown();
        gl.Stop();
        EventSystemTest::TearDown();
    }
    std::vector<uint32_t> Frame(bool creatures) {
        world->SetCreaturesShown(creatures);
        std::vector<uint32_t> out;
        EXPECT_TRUE(gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8& device) {
            world->Draw(device);
            return true;
        }, out));
        return out;
    }
    static bool Differs(uint32_t a, uint32_t b) { return !present_harness::PixelsClose(a, b, 8); }
    // The window pixel a world point projects to (y down), from the world's camera.
    void Project(const qv_base::QvVector3& p, int* x, int* y) {
        const float point[3] = {p.x, p.y, p.z};
        float fx = 0.0f, fy = 0.0f;
        gl.Project(world->GetCamera(), point, &fx, &fy);
        *x = int(fx);
        *y = int(fy);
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
