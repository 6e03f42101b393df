// The device's stream managers behind the Direct3D 8 device: ids resolve to
// buffer, offset and stride, stale ones to nothing, and a quad locked into
// the rings at padded offsets draws where it should on llvmpipe; kept index
// lists are made once, shared, given back safely and made again after a reset.
#include "qvg_stream_device.h"

#include "qv_base_events.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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
    // Makes a headless 16 x 16 device; false when no GL context can be made.
    bool CreateDevice(QvgDeviceD3D8& device) {
        window.m_rcClient = {0, 0, 16, 16};
        device.SetEventBroadcast(&broadcast);
        device.SetRenderWindow(&window);
        return device.CreateDevice();
    }
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    QvEventBroadcast broadcast;
    QvWin32Window window;
};

TEST_F(StreamDrawTest, QuadAtPaddedOffsetsDraws) {
    QvgDeviceD3D8 device;
    if (!CreateDevice(device)) GTEST_SKIP() << "no GL context can be made here";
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

// Draws the left-half quad from the ring's vertices with the indices of entry
// `indices`; answers whether the left half came out green and the right black.
bool DrawsLeftHalf(QvgDeviceD3D8& device, QvgDeviceStreams& streams, uint32_t indices) {
    uint32_t vertices = 0;
    auto* v = static_cast<RhwVertex*>(streams.Vertices().Lock(&vertices, 4 * sizeof(RhwVertex), 20, nullptr, nullptr));
    if (!v) return false;
    const RhwVertex quad[4] = {{0, 0, 0.5f, 1, 0xFF00FF00}, {8, 0, 0.5f, 1, 0xFF00FF00},
                               {8, 16, 0.5f, 1, 0xFF00FF00}, {0, 16, 0.5f, 1, 0xFF00FF00}};
    std::memcpy(v, quad, sizeof quad);
    (void)streams.Vertices().Unlock(vertices);
    (void)device.SetRenderState(QVGRS_CULLMODE, QVD3DCULL_NONE);
    (void)device.SetRenderState(QVGRS_ZENABLE, 0);
    (void)device.SetRenderState(QVGRS_LIGHTING, 0);
    if (!device.BeginScene()) return false;
    (void)device.Clear(false, true, true, 0xFF000000, 1.0f, 0);
    const bool drawn = device.SetVertexFormat(QVG_VERTEX_SCREEN) && device.SetStream(0, vertices) &&
                       device.SetIndices(indices) && device.DrawIndexPrimitiveVB(QVGPT_TRIANGLELIST, 0, 4, 0, 2);
    (void)device.EndScene();
    std::vector<uint32_t> pixels;
    return drawn && device.m_pd3dDevice->ReadBackBuffer(pixels) && pixels.size() == 256 &&
           (pixels[size_t(8) * 16 + 3] & 0xFFFFFF) == 0x00FF00u && (pixels[size_t(8) * 16 + 12] & 0xFFFFFF) == 0u;
}

TEST_F(StreamDrawTest, KeptIndicesAreMadeOnceSharedAndMadeAgainAfterAReset) {
    QvgDeviceD3D8 device;
    if (!CreateDevice(device)) GTEST_SKIP() << "no GL context can be made here";
    try {
        QvgDeviceStreams* streams = device.GetDeviceStreams();
        ASSERT_NE(streams, nullptr);
        const std::vector<uint16_t> quad = {0, 1, 2, 0, 2, 3}, stray = {3, 2, 1};
        const uint32_t statics = streams->Indices().GetStaticCount();
        auto keeper = std::make_unique<QvgKeptIndices>();
        const uint32_t id = keeper->Find(*streams, 1, quad);
        ASSERT_NE(id, 0u);
        const uint32_t other = keeper->Find(*streams, 0, stray);
        ASSERT_NE(other, 0u);
        EXPECT_NE(other, id);
        // Every later draw of the list, by any instance, gets the same entry.
        EXPECT_EQ(keeper->Find(*streams, 1, quad), id);
        EXPECT_EQ(streams->GetKeptCount(), 2u);
        EXPECT_EQ(streams->Indices().GetStaticCount(), statics + 2);
        EXPECT_EQ(streams->Indices().GetHandedOut(), 0u) << "nothing copied into the ring";
        ASSERT_NE(streams->FindIndexEntry(id), nullptr);
        EXPECT_EQ(streams->FindIndexEntry(id)->dwOffset, 0u);
        EXPECT_TRUE(DrawsLeftHalf(device, *streams, id));
        // A list whose length changed is kept anew.
        const std::vector<uint16_t> longer = {3, 2, 1, 0, 1, 2};
        const uint32_t relisted = keeper->Find(*streams, 0, longer);
        EXPECT_NE(relisted, 0u);
        EXPECT_EQ(streams->GetKeptCount(), 2u);
        EXPECT_EQ(streams->Indices().GetStaticCount(), statics + 2);

        // A reset releases what was kept; the next use makes it again.
        const uint64_t epoch = streams->GetKeptEpoch();
        ASSERT_TRUE(device.ResetDevice(false, 20, 20, 32));
        ASSERT_TRUE(device.ResetDevice(false, 16, 16, 32));
        ASSERT_EQ(device.GetDeviceStreams(), streams);
        EXPECT_NE(streams->GetKeptEpoch(), epoch);
        EXPECT_EQ(streams->GetKeptCount(), 0u);
        EXPECT_EQ(streams->Indices().GetStaticCount(), statics);
        EXPECT_EQ(streams->FindIndexEntry(id), nullptr) << "the old entry is stale";
        const uint32_t again = keeper->Find(*streams, 1, quad);
        ASSERT_NE(again, 0u);
        EXPECT_EQ(streams->GetKeptCount(), 1u);
        EXPECT_TRUE(DrawsLeftHalf(device, *streams, again));

        // Given back while the device has it set (the last draw's), a buffer
        // waits until the device has set another one.
        keeper.reset();
        EXPECT_EQ(streams->GetKeptCount(), 0u);
        EXPECT_EQ(streams->Indices().GetStaticCount(), statics + 1) << "the set one waits";
        QvgKeptIndices second;
        const uint32_t next = second.Find(*streams, 0, stray);
        ASSERT_NE(next, 0u);
        EXPECT_EQ(streams->Indices().GetStaticCount(), statics + 2);
        ASSERT_TRUE(device.SetIndices(next));
        second.Release();
        EXPECT_EQ(streams->Indices().GetStaticCount(), statics + 1) << "now this one waits, the first went";

        // A keeper that outlives the device's streams gives nothing back to them.
        EXPECT_NE(second.Find(*streams, 0, quad), 0u);
        device.DestroyDevice();
        EXPECT_EQ(device.GetDeviceStreams(), nullptr);
        second.Release();
    } catch (const char* text) {
        ADD_FAILURE() << text;
    }
    if (device.m_bCreated) device.DestroyDevice();
}

}  // namespace
}  // namespace qv_graph_dx8
