// The sky drawn by the graphics device on llvmpipe leaves out what is out of
// view, so every picture must be the one its three whole shapes make: for
// cameras looking up, at the horizon, down as the game's camera does and
// straight down, the sky's own draw is compared pixel for pixel with the
// shapes drawn whole in the same states.
#include "kbx_sky.h"
#include "qv_base.h"
#include "qv_event_broadcast.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvg_shape.h"
#include "qvm_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qv_graph;
using qv_base::QvVector3;

namespace {

constexpr int32_t WIDTH = 64;
constexpr int32_t HEIGHT = 48;
constexpr uint32_t CLEAR = 0xFF000000;

class SkyPixels : public testing::Test {
protected:
    void SetUp() override {
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        broadcast.Init();
        window.m_rcClient = {0, 0, WIDTH, HEIGHT};
        device.SetEventBroadcast(&broadcast);
        device.SetRenderWindow(&window);
        if (!device.CreateDevice()) GTEST_SKIP() << "no GL context can be made here";
        created = true;
        // Three colours, the band's half clear: no textures, the vertex colours show.
        sky.SetSkyColor(0xFF3060C0);
        sky.SetCloudColor(0xFFE0E0E0);
        sky.SetFogColor(0x80C08040);
    }
    void TearDown() override {
        if (created) {
            sky.ReleaseDeviceObjects();
            device.DestroyDevice();
        }
        broadcast.Shutdown();
        qv_base::qvObjectSystemShutdown();
        qv_base::qvEventSystemShutdown();
    }

    std::vector<uint32_t> Picture() {
        (void)device.EndScene();
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(device.m_pd3dDevice->ReadBackBuffer(pixels));
        return pixels;
    }
    void Begin() {
        ASSERT_TRUE(device.BeginScene());
        ASSERT_TRUE(device.Clear(false, true, true, CLEAR, 1.0f, 0));
    }
    // The three shapes whole, placed and drawn as the sky's last Render did.
    void DrawWhole() {
        device.SetRenderState(QVGRS_ZWRITEENABLE, 0);
        device.SetRenderState(QVGRS_LIGHTING, 0);
        device.EnableFog(false);
        const struct {
            const qv_base::QvMatrix16* world;
            QvgRenderState state;
            const QvgShapeBlock* shape;
        } draws[3] = {{&sky.GetTransformA(), sky.GetBackgroundState(), sky.GetBox()},
                      {&sky.GetTransformB(), sky.GetCloudState(), sky.GetCone()},
                      {&sky.GetTransformA(), sky.GetFogState(), sky.GetCylinder()}};
        for (auto draw : draws) {
            ASSERT_NE(draw.shape, nullptr);
            device.SetTransform(QVGTS_WORLD, draw.world);
            device.SetShader(&draw.state);
            QvgShapeBuilder::DrawShapeBlock(*draw.shape, device);
            device.EndShader(&draw.state);
        }
    }

    qv_base::QvEventBroadcast broadcast;
    QvWin32Window window;
    qv_graph_dx8::QvgDeviceD3D8 device;
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    bool created = false;
    KbxEnvSkyBox sky;
};

}  // namespace

TEST_F(SkyPixels, PicturesAreThoseOfTheWholeShapes) {
    for (const float degrees : {0.0f, 50.0f, -50.0f, -90.0f, 15.0f, -25.0f}) {
        SCOPED_TRACE(degrees);
        const float pitch = degrees * 3.14159265f / 180.0f;
        // Turned off the box's axes, so that walls are seen edge on and cut.
        const QvVector3 eye(1000.0f, -400.0f, 250.0f);
        const QvVector3 ahead(0.6f * std::cos(pitch), 0.8f * std::cos(pitch), std::sin(pitch));
        qv_base::QvCamera camera;
        camera.LookAt(eye, eye + ahead * 100.0f, degrees == -90.0f ? QvVector3(0, 1, 0) : QvVector3(0, 0, 1));
        camera.SetProjection(45.0f * 3.14159265f / 180.0f, float(WIDTH) / float(HEIGHT), 10.0f, 5000.0f);
        device.SetCamera(&camera);

        Begin();
        sky.Render(&camera, &device, 0);
        const std::vector<uint32_t> drawn = Picture();
        Begin();
        DrawWhole();
        const std::vector<uint32_t> whole = Picture();
        ASSERT_EQ(drawn.size(), size_t(WIDTH * HEIGHT));
        ASSERT_EQ(drawn.size(), whole.size());
        int32_t differing = 0, coloured = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            differing += drawn[i] != whole[i] ? 1 : 0;
            coloured += (whole[i] & 0xFFFFFF) != (CLEAR & 0xFFFFFF) ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
        // The box is around the eye: most of the view is sky (looking down,
        // part of its floor lies beyond the far plane).
        EXPECT_GT(coloured, WIDTH * HEIGHT / 2);
    }
}
