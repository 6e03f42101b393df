// The sample world drawn by the scene graph and its drawing half on the
// graphics device (llvmpipe, headless) from four fixed cameras, compared with
// reviewed images in testdata/golden. Lighting, fog and blending make a CPU
// reference of these views impractical, so the references are images of this
// drawing that were looked at and accepted; the test never writes them. When
// a view differs (or its reference is missing) the drawn image is saved as
// <build dir>/qvscene_<view>.actual.pam for review; accepting it is copying
// that file over testdata/golden/<view>.pam.
#include "kbx_scene_doc.h"
#include "kbx_scene_render_drawer.h"
#include "qv_base.h"
#include "qv_d3d8_golden.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvm_camera.h"
#include "qvscene.h"
#include "qvworld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using qv_base::QvVector3;

namespace {

constexpr int32_t WIDTH = 64;
constexpr int32_t HEIGHT = 48;

struct View {
    const char* name;
    QvVector3 eye;
    QvVector3 target;
};

// Across the lake, over the hills from the south-west corner, low in the
// north-east block and high over the middle block.
const View VIEWS[] = {
    {"lake", QvVector3(2600, 200, 700), QvVector3(2600, 2400, 80)},
    {"hills", QvVector3(-4500, -4500, 1500), QvVector3(0, 0, 300)},
    {"low", QvVector3(6000, 6000, 1400), QvVector3(7500, 7500, 600)},
    {"above", QvVector3(2560, -1500, 3500), QvVector3(2560, 2560, 0)},
};

// Pixels of the drawn view that differ from the reference by more than the
// tolerance on some channel.
int32_t CountDifferent(const QvD3DImage& a, const QvD3DImage& b, int32_t tolerance) {
    int32_t different = 0;
    for (size_t i = 0; i < a.argb.size(); ++i) {
        bool off = false;
        for (int32_t shift = 0; shift < 24; shift += 8)
            off |= std::abs(int32_t((a.argb[i] >> shift) & 0xFF) - int32_t((b.argb[i] >> shift) & 0xFF)) > tolerance;
        different += off;
    }
    return different;
}

}  // namespace

TEST(QvSceneDraw, SampleWorldFromFourCamerasMatchesReviewedImages) {
    qv_test::ScopedLogCapture log;
    qv_base::qvEventSystemStartup();
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    qv_base::QvEventBroadcast broadcast;
    broadcast.Init();
    KbxSceneMgr mgr;
    ASSERT_TRUE(mgr.Init(nullptr));
    qv_test::ScratchDir dir{"qv_scene_draw"};
    std::string error;
    ASSERT_TRUE(qvWriteSampleWorld(dir.Path().string(), &error)) << error;
    ASSERT_TRUE(qvWriteSampleScene(dir.Path().string(), &error)) << error;
    const std::string world = (dir.Path() / "scene" / "sample").string();
    {
        qv_graph::QvWin32Window window;
        window.m_rcClient = {0, 0, WIDTH, HEIGHT};
        qv_graph_dx8::QvgDeviceD3D8 device;
        device.SetEventBroadcast(&broadcast);
        device.SetRenderWindow(&window);
        // The texture manager starts with the device, as the engine starts it:
        // without it no texture reaches a stage, and the shadow quads drew
        // their lit colour opaque over the ground.
        ASSERT_TRUE(device.Init(nullptr));
        if (!device.CreateDevice()) {
            mgr.Shutdown();
            broadcast.Shutdown();
            GTEST_SKIP() << "no GL context can be made here";
        }
        qv_graph::QvgDevice::SetDevice(&device);

        QvSceneWorld scene;
        ASSERT_TRUE(scene.Attach(nullptr));
        {
            KbxSceneDocGraph doc(&scene, &scene.env);
            ASSERT_TRUE(doc.LoadSceneFile((world + "/sample.scn").c_str(), false, false));
        }
        for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i)
            ASSERT_TRUE(
                scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE)->LoadBlockMap(true, true, true, true));
        scene.SetDrawer(std::make_unique<KbxSceneRenderDrawer>());
        ASSERT_TRUE(scene.Init());
        scene.m_switches.m_iSky = 1;
        scene.m_bFog = 0;   // the views reach past the fog end

        const char* keep = std::getenv("QV_KEEP_DRAWN");   // a folder for every drawn view (review)
        for (const View& view : VIEWS) {
            SCOPED_TRACE(view.name);
            qv_base::QvCamera camera;
            camera.LookAt(view.eye, view.target, QvVector3(0, 0, 1));
            camera.SetProjection(1.0f, float(WIDTH) / float(HEIGHT), 10.0f, 20000.0f);
            camera.UpdateFrustum();
            device.SetCamera(&camera);
            scene.UpdateLightDirection();
            scene.UpdateEnvironment(view.target);
            ASSERT_TRUE(device.BeginScene());
            ASSERT_TRUE(device.Clear(false, true, true, 0xFF000000, 1.0f, 0));
            EXPECT_TRUE(scene.Render(&camera, &device, 2));
            EXPECT_TRUE(scene.Render(&camera, &device, 1));
            (void)device.EndScene();
            QvD3DImage drawn;
            drawn.width = WIDTH;
            drawn.height = HEIGHT;
            ASSERT_TRUE(device.m_pd3dDevice->ReadBackBuffer(drawn.argb));
            ASSERT_EQ(drawn.argb.size(), size_t(WIDTH * HEIGHT));
            if (keep) qvD3DWritePam(std::string(keep) + "/" + view.name + ".pam", drawn);

            const std::string referencePath = std::string(QV_TESTDATA_DIR) + "/golden/" + view.name + ".pam";
            const std::vector<uint8_t> bytes = qv_test::ReadFileBytes(referencePath);
            QvD3DImage reference;
            std::string readError;
            const bool haveReference = !bytes.empty() && qvD3DReadPam(bytes, reference, readError);
            const int32_t different = haveReference && reference.argb.size() == drawn.argb.size()
                                          ? CountDifferent(drawn, reference, 6)
                                          : WIDTH * HEIGHT;
            // A few pixels along edges may fall either way between rasterisers.
            if (different > WIDTH * HEIGHT / 50) {
                const std::string actual = std::string("qvscene_") + view.name + ".actual.pam";
                qvD3DWritePam(actual, drawn);
                ADD_FAILURE() << different << " pixels differ from " << referencePath << " (" << readError
                              << "); drawn image saved as " << actual;
            }
        }
        scene.Shutdown();
        for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i)
            scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE)->UnloadBlock();
        scene.Release();
        qv_graph::QvgDevice::SetDevice(nullptr);
        device.DestroyDevice();
    }
    mgr.Shutdown();
    broadcast.Shutdown();
}

namespace {

// A walk of the viewer east over the boundary x = 5120 between two blocks,
// streaming on and the camera behind it, on a fresh device; answers the
// pipelines the walk drew with for the first time (and the programs it
// built). warm: the scene's warm-up draws first.
struct WalkCounts {
    uint64_t pipelines = 0, programs = 0;
    int32_t warmed = 0, loads = 0;
};

WalkCounts WalkAcrossBlocks(const std::string& world, bool warm) {
    WalkCounts counts;
    qv_base::QvEventBroadcast broadcast;
    broadcast.Init();
    KbxSceneMgr mgr;
    EXPECT_TRUE(mgr.Init(nullptr));
    {
        qv_graph::QvWin32Window window;
        window.m_rcClient = {0, 0, WIDTH, HEIGHT};
        qv_graph_dx8::QvgDeviceD3D8 device;
        device.SetEventBroadcast(&broadcast);
        device.SetRenderWindow(&window);
        if (device.CreateDevice()) {
            qv_graph::QvgDevice::SetDevice(&device);
            QvSceneWorld scene;
            EXPECT_TRUE(scene.Attach(nullptr));
            {
                KbxSceneDocGraph doc(&scene, &scene.env);
                EXPECT_TRUE(doc.LoadSceneFile((world + "/sample.scn").c_str(), false, false));
            }
            scene.SetDrawer(std::make_unique<KbxSceneRenderDrawer>());
            EXPECT_TRUE(scene.Init());
            scene.m_switches.m_iSky = 1;
            scene.UpdateLightDirection();
            const float y = 700.0f;
            scene.SetViewPosition(QvVector3(3400.0f, y, 0.0f));
            auto loaded = [&scene] {
                std::vector<int32_t> ids;
                for (int32_t i = 0; i < scene.GetWidth() * scene.GetHeight(); ++i)
                    if (scene.GetBlockMapByIndex(i % scene.GetWidth(), i / scene.GetWidth())->IsLoaded()) ids.push_back(i);
                return ids;
            };
            if (warm) {
                const std::vector<int32_t> before = loaded();
                qv_base::QvCamera* const camera = device.GetCamera();
                counts.warmed = scene.WarmUpDrawing(&device);
                // Streaming's state is as it was.
                EXPECT_EQ(loaded(), before);
                EXPECT_EQ(scene.GetViewPosition().x, 3400.0f);
                EXPECT_EQ(device.GetCamera(), camera);
            }
            const QvD3DGlStats start = device.m_pd3dDevice->GlStats();
            size_t blocks = loaded().size();
            for (float x = 3400.0f; x <= 5800.0f; x += 80.0f) {
                scene.SetViewPosition(QvVector3(x, y, 0.0f));
                const size_t now = loaded().size();
                counts.loads += now > blocks ? int32_t(now - blocks) : 0;
                blocks = now;
                qv_base::QvCamera camera;
                camera.LookAt(QvVector3(x - 800.0f, y, 600.0f), QvVector3(x + 400.0f, y, 100.0f), QvVector3(0, 0, 1));
                camera.SetProjection(1.0f, float(WIDTH) / float(HEIGHT), 10.0f, 20000.0f);
                camera.UpdateFrustum();
                device.SetCamera(&camera);
                EXPECT_TRUE(device.BeginScene());
                EXPECT_TRUE(device.Clear(false, true, true, 0xFF000000, 1.0f, 0));
                EXPECT_TRUE(scene.Render(&camera, &device, 2));
                EXPECT_TRUE(scene.Render(&camera, &device, 1));
                (void)device.EndScene();
                device.SetCamera(nullptr);
            }
            counts.pipelines = device.m_pd3dDevice->GlStats().pipelinesFirstDrawn - start.pipelinesFirstDrawn;
            counts.programs = device.m_pd3dDevice->GlStats().programsBuilt - start.programsBuilt;
            scene.Shutdown();
            scene.ResetFrame();
            for (int32_t i = 0; i < scene.GetWidth() * scene.GetHeight(); ++i)
                if (KbxBlockMap* record = scene.GetBlockMapByIndex(i % scene.GetWidth(), i / scene.GetWidth());
                    record->IsLoaded())
                    record->UnloadBlock();
            scene.Release();
            qv_graph::QvgDevice::SetDevice(nullptr);
            device.DestroyDevice();
        } else {
            counts.warmed = -1;
        }
    }
    mgr.Shutdown();
    broadcast.Shutdown();
    return counts;
}

}  // namespace

// Without the warm-up, the walk draws with pipelines new to the device (a
// software rasteriser compiles each in the frame that first shows it);
// after it, none and no program: the warm-up drew every block of the world.
TEST(QvSceneDraw, WarmUpLeavesNoFirstDrawForAWalkAcrossBlocks) {
    qv_test::ScopedLogCapture log;
    qv_base::qvEventSystemStartup();
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    qv_test::ScratchDir dir{"qv_scene_warm"};
    std::string error;
    ASSERT_TRUE(qvWriteSampleWorld(dir.Path().string(), &error)) << error;
    ASSERT_TRUE(qvWriteSampleScene(dir.Path().string(), &error)) << error;
    const std::string world = (dir.Path() / "scene" / "sample").string();

    const WalkCounts cold = WalkAcrossBlocks(world, false);
    if (cold.warmed < 0) GTEST_SKIP() << "no GL context can be made here";
    EXPECT_GT(cold.loads, 0);
    EXPECT_GT(cold.pipelines, 0u);

    const WalkCounts warm = WalkAcrossBlocks(world, true);
    EXPECT_EQ(warm.warmed, QV_WORLD_SIDE * QV_WORLD_SIDE);
    EXPECT_EQ(warm.loads, cold.loads);
    EXPECT_EQ(warm.pipelines, 0u);
    EXPECT_EQ(warm.programs, 0u);
}

namespace {

// The lake drawn on a fresh device with the sample textures found in the data
// folder, which is the current folder as in the viewer; shaderWater answers
// whether the scene kept its bump-mapped water on this device.
QvD3DImage DrawLakeWithTextures(const std::filesystem::path& data, bool* shaderWater) {
    QvD3DImage drawn;
    qv_base::QvEventBroadcast broadcast;
    broadcast.Init();
    KbxSceneMgr mgr;
    EXPECT_TRUE(mgr.Init(nullptr));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(data);
    {
        qv_graph::QvWin32Window window;
        window.m_rcClient = {0, 0, WIDTH, HEIGHT};
        qv_graph_dx8::QvgDeviceD3D8 device;
        device.SetEventBroadcast(&broadcast);
        device.SetRenderWindow(&window);
        EXPECT_TRUE(device.Init(nullptr));
        if (device.CreateDevice()) {
            qv_graph::QvgDevice::SetDevice(&device);
            EXPECT_TRUE(device.GetTextureManager()->AddSearchPath("./"));
            EXPECT_TRUE(device.GetTextureManager()->AddSearchPath("scene/ortex/"));   // as the viewer adds it
            QvSceneWorld scene;
            EXPECT_TRUE(scene.Attach(nullptr));
            {
                KbxSceneDocGraph doc(&scene, &scene.env);
                EXPECT_TRUE(doc.LoadSceneFile("scene/sample/sample.scn", false, false));
            }
            for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i)
                EXPECT_TRUE(
                    scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE)->LoadBlockMap(true, true, true, true));
            scene.SetDrawer(std::make_unique<KbxSceneRenderDrawer>());
            EXPECT_TRUE(scene.Init());
            *shaderWater = scene.m_bShaderWater != 0;
            scene.m_bFog = 0;
            qv_base::QvCamera camera;
            camera.LookAt(QvVector3(2600, 1900, 300), QvVector3(2600, 2500, 96), QvVector3(0, 0, 1));
            camera.SetProjection(1.0f, float(WIDTH) / float(HEIGHT), 10.0f, 20000.0f);
            camera.UpdateFrustum();
            device.SetCamera(&camera);
            scene.UpdateLightDirection();
            scene.UpdateEnvironment(QvVector3(2600, 2400, 80));
            EXPECT_TRUE(device.BeginScene());
            EXPECT_TRUE(device.Clear(false, true, true, 0xFF000000, 1.0f, 0));
            EXPECT_TRUE(scene.Render(&camera, &device, 2));
            EXPECT_TRUE(scene.Render(&camera, &device, 1));
            (void)device.EndScene();
            drawn.width = WIDTH;
            drawn.height = HEIGHT;
            EXPECT_TRUE(device.m_pd3dDevice->ReadBackBuffer(drawn.argb));
            device.SetCamera(nullptr);
            scene.Shutdown();
            for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i)
                scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE)->UnloadBlock();
            scene.Release();
            qv_graph::QvgDevice::SetDevice(nullptr);
            device.DestroyDevice();
        }
    }
    std::filesystem::current_path(previous);
    mgr.Shutdown();
    broadcast.Shutdown();
    return drawn;
}

}  // namespace

// The device draws bump-environment mapping, so the scene keeps its shader
// water; with the sample's bump map "scene/ortex/waterbmp01.tga" in the data
// the reflected sky on the lake is moved by it (against a reviewed image),
// where without the file the blank bump texture leaves it unmoved.
TEST(QvSceneDraw, LakeShowsTheWaterBumpMap) {
    qv_test::ScopedLogCapture log;
    qv_base::qvEventSystemStartup();
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    qv_test::ScratchDir dir{"qv_scene_bump"};
    std::string error;
    ASSERT_TRUE(qvWriteSampleWorld(dir.Path().string(), &error)) << error;
    ASSERT_TRUE(qvWriteSampleScene(dir.Path().string(), &error)) << error;
    ASSERT_TRUE(qvWriteSampleTextures(dir.Path().string(), &error)) << error;
    ASSERT_TRUE(std::filesystem::exists(dir.Path() / "scene" / "ortex" / "waterbmp01.tga"));

    bool shaderWater = false;
    const QvD3DImage bumped = DrawLakeWithTextures(dir.Path(), &shaderWater);
    if (bumped.argb.empty()) GTEST_SKIP() << "no GL context can be made here";
    EXPECT_TRUE(shaderWater) << "the device reports the bump-environment operations";

    const std::string referencePath = std::string(QV_TESTDATA_DIR) + "/golden/lake_bump.pam";
    const std::vector<uint8_t> bytes = qv_test::ReadFileBytes(referencePath);
    QvD3DImage reference;
    std::string readError;
    const bool haveReference = !bytes.empty() && qvD3DReadPam(bytes, reference, readError);
    const int32_t different = haveReference && reference.argb.size() == bumped.argb.size()
                                  ? CountDifferent(bumped, reference, 6)
                                  : WIDTH * HEIGHT;
    if (different > WIDTH * HEIGHT / 50) {
        qvD3DWritePam("qvscene_lake_bump.actual.pam", bumped);
        ADD_FAILURE() << different << " pixels differ from " << referencePath << " (" << readError
                      << "); drawn image saved as qvscene_lake_bump.actual.pam";
    }

    std::filesystem::remove(dir.Path() / "scene" / "ortex" / "waterbmp01.tga");
    const QvD3DImage flat = DrawLakeWithTextures(dir.Path(), &shaderWater);
    ASSERT_EQ(flat.argb.size(), bumped.argb.size());
    EXPECT_GT(CountDifferent(bumped, flat, 6), WIDTH * HEIGHT / 20) << "the bump map moves the reflection";
}
