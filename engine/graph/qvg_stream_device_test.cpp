// The device's stream managers behind the Direct3D 8 device: ids resolve to
// buffer, offset and stride, stale ones to nothing, and a quad locked into
// the rings at padded offsets draws where it should on llvmpipe.
#include "qvg_stream_device.h"

#include "qv_base_events.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qv_graph_dx8 {
namespace {

using namespace qv_graph;
using namespace qv_base;

TEST(QvgDeviceStreams, LookupAnswersLiveIdsOnly) {
    QvgDeviceNull device;
    QvgDeviceStreams streams(device);
    ASSERT_TRUE(streams.Restore());
    EXPECT_EQ(device.CallsNamed("CreateVertexBuffer").size(), 4u);
    EXPECT_EQ(device.CallsNamed("CreateIndexBuffer").size(), 4u);
    uint32_t a = 0, b = 0;
    (void)streams.Vertices().Lock(&a, 80, 20, nullptr, nullptr);
    (void)streams.Vertices().Lock(&b, 80, 24, nullptr, nullptr);
    const QvgStreamEntry* entry = streams.FindVertexEntry(b);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->dwOffset, 96u);
    EXPECT_EQ(entry->dwStride, 24u);
    EXPECT_EQ(streams.FindVertexEntry(0xFFFF), nullptr) << "a slot never handed out";
    EXPECT_EQ(streams.FindIndexEntry(a), nullptr) << "vertex ids are not index ids";
    ASSERT_TRUE(streams.Invalidate());
    EXPECT_EQ(streams.FindVertexEntry(b), nullptr) << "ids from before a reset are stale";
}

struct RhwVertex {
    float x, y, z, rhw;
    uint32_t color;
};

class StreamDrawTest : public testing::Test {
protected:
    void SetUp() override {
        qvEventSystemStartup();
        qvObjectSystemInit();
        broadcast.Init();
    }
    void TearDown() override {
        broadcast.Shutdown();
        qvObjectSystemShutdown();
        qvEventSystemShutdown();
    }
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    QvEventBroadcast broadcast;
};

TEST_F(StreamDrawTest, QuadAtPaddedOffsetsDraws) {
    QvWin32Window window;
    window.m_rcClient = {0, 0, 16, 16};
    QvgDeviceD3D8 device;
    device.SetEventBroadcast(&broadcast);
    device.SetRenderWindow(&window);
    if (!device.CreateDevice()) GTEST_SKIP() << "no GL context can be made here";
    try {
        QvgDeviceStreams streams(device);
        ASSERT_TRUE(streams.Restore());
        device.SetStreamLookup(&streams);

        // A 36-byte piece first, so the quad's vertices land padded at 40 (base vertex 2)
        // and its indices after one stray index (start 1).
        uint32_t stray = 0, vertices = 0, strayIndex = 0, indices = 0;
        ASSERT_NE(streams.Vertices().Lock(&stray, 36, 1, nullptr, nullptr), nullptr);
        ASSERT_TRUE(streams.Vertices().Unlock(stray));
        auto* v = static_cast<RhwVertex*>(streams.Vertices().Lock(&vertices, 4 * sizeof(RhwVertex), 20, nullptr, nullptr));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(streams.FindVertexEntry(vertices)->dwOffset, 40u);
        // The left half of the target, green.
        const RhwVertex quad[4] = {{0, 0, 0.5f, 1, 0xFF00FF00}, {8, 0, 0.5f, 1, 0xFF00FF00},
                                   {8, 16, 0.5f, 1, 0xFF00FF00}, {0, 16, 0.5f, 1, 0xFF00FF00}};
        std::memcpy(v, quad, sizeof quad);
        ASSERT_TRUE(streams.Vertices().Unlock(vertices));
        auto* s = static_cast<uint16_t*>(streams.Indices().Lock(&strayIndex, 2, 2, nullptr, nullptr));
        ASSERT_NE(s, nullptr);
        *s = 9;
        ASSERT_TRUE(streams.Indices().Unlock(strayIndex));
        auto* i = static_cast<uint16_t*>(streams.Indices().Lock(&indices, 12, 2, nullptr, nullptr));
        ASSERT_NE(i, nullptr);
        const uint16_t list[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(i, list, sizeof list);
        ASSERT_TRUE(streams.Indices().Unlock(indices));

        ASSERT_TRUE(device.SetRenderState(QVGRS_CULLMODE, QVD3DCULL_NONE));
        ASSERT_TRUE(device.SetRenderState(QVGRS_ZENABLE, 0));
        ASSERT_TRUE(device.SetRenderState(QVGRS_LIGHTING, 0));
        ASSERT_TRUE(device.BeginScene());
        ASSERT_TRUE(device.Clear(false, true, true, 0xFF000000, 1.0f, 0));
        ASSERT_TRUE(device.SetVertexFormat(QVG_VERTEX_SCREEN));
        ASSERT_TRUE(device.SetStream(0, vertices));
        ASSERT_TRUE(device.SetIndices(indices));
        ASSERT_TRUE(device.DrawIndexPrimitiveVB(QVGPT_TRIANGLELIST, 0, 4, 0, 2));
        (void)device.EndScene();
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(device.m_pd3dDevice->ReadBackBuffer(pixels));
        EXPECT_EQ(pixels[size_t(8) * 16 + 3] & 0xFFFFFF, 0x00FF00u);
        EXPECT_EQ(pixels[size_t(8) * 16 + 12] & 0xFFFFFF, 0x000000u);
        // The layer holds the bound buffers: they are unbound before the rings let go of them.
        ASSERT_EQ(device.m_pd3dDevice->SetStreamSource(0, nullptr, 0), QVD3D_OK);
        ASSERT_EQ(device.m_pd3dDevice->SetIndices(nullptr, 0), QVD3D_OK);
        device.SetStreamLookup(nullptr);
        ASSERT_TRUE(streams.Invalidate());
    } catch (const char* text) {
        ADD_FAILURE() << text;   // an engine error or assertion text
    }
    device.DestroyDevice();
}

}  // namespace
}  // namespace qv_graph_dx8
