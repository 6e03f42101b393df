// The walk-cell overlay drawn by the graphics device on llvmpipe, looked at
// from above: the expected pixel of a walk cell's inside is its flat colour at
// the overlay's alpha over the cleared black, worked out from the pass's rules
// (no stored image); pixels on the wireframe lines are not sampled.
#include "kbx_block_graph.h"
#include "kbx_scene_render.h"
#include "qv_base.h"
#include "qv_event_broadcast.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvm_camera.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace qv_graph;
using qv_base::QvVector3;

TEST(KbxScenePassesPixels, CellOverlayOnLlvmpipe) {
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    qv_base::QvEventBroadcast broadcast;
    broadcast.Init();
    {
        QvWin32Window window;
        window.m_rcClient = {0, 0, 64, 64};
        qv_graph_dx8::QvgDeviceD3D8 device;
        device.SetEventBroadcast(&broadcast);
        device.SetRenderWindow(&window);
        if (!device.CreateDevice()) {
            broadcast.Shutdown();
            qv_base::qvObjectSystemShutdown();
            qv_base::qvEventSystemShutdown();
            GTEST_SKIP() << "no GL context can be made here";
        }
        // One tile (40 x 40 units: 2 x 2 walk cells) fills the view.
        qv_base::QvCamera camera;
        camera.LookAt(QvVector3(20, 20, 1000), QvVector3(20, 20, 0), QvVector3(0, 1, 0));
        camera.SetOrthographic(-20, -20, 20, 20, 1, 2000);
        device.SetCamera(&camera);

        KbxBlockGraph block;
        for (int32_t row = 0; row < KBX_VERTS_PER_SIDE; ++row)
            for (int32_t column = 0; column < KBX_VERTS_PER_SIDE; ++column) {
                KbxTerrainVertex& v = block.GetVertex(column, row);
                v.m_aPos[0] = float(column) * 40.0f;
                v.m_aPos[1] = float(row) * 40.0f;
                v.m_fWalkZ = 10.0f;
            }
        *block.GetCell(1, 0) = 0x02;   // walk cell x 20..40, y 0..20
        *block.GetCell(0, 1) = 0x01;   // not in the mask
        KbxSceneFrame frame;
        frame.m_vecCells.push_back({&block, &block.GetMapCell(0, 0), 0, 0, 0});
        KbxScenePasses passes;

        ASSERT_TRUE(device.BeginScene());
        ASSERT_TRUE(device.Clear(false, true, true, 0xFF000000, 1.0f, 0));
        device.SetRenderState(QVGRS_CULLMODE, 1);
        passes.RenderCellAttributes(&device, frame, 0x02, 0xFF88FF88, 0xFFFF0000, 0.5f, 0.5f);
        (void)device.EndScene();
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(device.m_pd3dDevice->ReadBackBuffer(pixels));
        ASSERT_EQ(pixels.size(), 64u * 64u);

        // Inside points of the four walk cells, away from every edge and diagonal.
        const struct {
            float x, y;
            uint32_t rgb;
        } samples[] = {{5, 5, 0x447F44}, {25, 5, 0x7F0000}, {5, 25, 0x447F44}, {35, 35, 0x447F44},
                       {26, 4, 0x7F0000}, {14, 36, 0x447F44}};
        for (const auto& s : samples) {
            int32_t x = 0, y = 0;
            device.WorldToScreen(QvVector3(s.x, s.y, 10.5f), &x, &y);
            ASSERT_TRUE(x >= 0 && x < 64 && y >= 0 && y < 64) << s.x << "," << s.y;
            const uint32_t got = pixels[size_t(y) * 64 + size_t(x)];
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int((got >> shift) & 0xFF), int((s.rgb >> shift) & 0xFF), 3)
                    << "(" << s.x << "," << s.y << ") got " << std::hex << got;
        }
        device.DestroyDevice();
    }
    broadcast.Shutdown();
    qv_base::qvObjectSystemShutdown();
    qv_base::qvEventSystemShutdown();
}
