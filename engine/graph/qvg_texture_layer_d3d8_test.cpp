// The texture manager, the stream managers and texture render targets joined
// to the Direct3D 8-style device, checked by reading back what GL holds.
#include "qvg_texture_layer_d3d8.h"

#include "qv_base_events.h"
#include "qv_d3d8_device.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvg_stream_device.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qv_graph_dx8 {
namespace {

using namespace qv_graph;
using namespace qv_base;

using Bytes = std::vector<uint8_t>;

// Matches the 20 bytes of a screen-space vertex: four floats, then the packed colour. Positions
// are target pixels and rhw stays 1, so no transform is involved.
struct LayerRhwVertex {
    float x, y, z, rhw;
    uint32_t color;
};

// Writes in the machine's own byte order and does not grow the buffer, so at + 4 must lie within
// it.
void LayerPut32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A one-level 4 x 4 DDS file holding one block.
Bytes DdsFile(uint32_t fourCC, const Bytes& block) {
    // Four magic bytes and a 124-byte header make 128. Offsets below count from the start of the
    // file, so they are 4 more than the offsets within the header, and the block's data begins at
    // byte 128.
    Bytes b(128, 0);
    std::memcpy(b.data(), "DDS ", 4);
    LayerPut32(b, 4, 124);
    LayerPut32(b, 8, 0x1007);
    LayerPut32(b, 12, 4);
    LayerPut32(b, 16, 4);
    LayerPut32(b, 28, 1);
    LayerPut32(b, 76, 32);
    LayerPut32(b, 80, 0x4);
    LayerPut32(b, 84, fourCC);
    LayerPut32(b, 108, 0x1000);
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

// Colour half of a block: red (0xF800) and blue (0x001F); row 0 takes red,
// row 1 blue, rows 2 and 3 the two mixes.
const Bytes COLOR_BLOCK = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};

// Builds a fresh device on a 32 x 24 window for each test, with helpers that go from a manager
// handle to its item and on to the texels GL holds. Tests must begin with REQUIRE_DEVICE, because
// SetUp lets a failed CreateDevice pass.
class DeviceJoinTest : public testing::Test {
protected:
    void SetUp() override {
        qvEventSystemStartup();
        qvObjectSystemInit();
        broadcast.Init();
        // The client size is set before the device is made; the render target test counts on a
        // back buffer 32 pixels wide.
        window.m_rcClient = {0, 0, 32, 24};
        device = std::make_unique<QvgDeviceD3D8>();
        device->SetEventBroadcast(&broadcast);
        device->SetRenderWindow(&window);
        ASSERT_TRUE(device->Init(nullptr));
        // Kept rather than asserted, so a machine without a GL context skips the tests instead of
        // failing them.
        created = device->CreateDevice();
    }
    void TearDown() override {
        // Device code reports some errors by throwing a text. Caught here, it becomes a test
        // failure and the shutdown calls below still run.
        try {
            if (device) device->Shutdown();
            device.reset();
        } catch (const char* text) {
            ADD_FAILURE() << text;
        }
        // The device is gone by now, so the broadcast and the two systems go down after their
        // user, in the reverse of the order in SetUp.
        broadcast.Shutdown();
        qvObjectSystemShutdown();
        qvEventSystemShutdown();
    }
    // The cast gives null when the manager is of another type; the first test checks that, the
    // others use the result directly.
    QvgTextureDev* Textures() { return dynamic_cast<QvgTextureDev*>(device->GetTextureManager()); }
    QvgTextureItem* Item(int32_t handle) { return Textures()->GetItem(Textures()->FindSlot(handle)); }
    // Level 0 as GL holds it: R, G, B, A floats per texel, row 0 at the top.
    std::vector<float> Read(void* handle) {
        std::vector<float> rgba;
        QvD3DTexture* texture = QvgTextureLayerD3D8::TextureOf(handle);
        // A surface handle or a failed read both give an empty vector, which ExpectTexel then
        // reports through its size check.
        if (!texture || !texture->ReadLevel(0, rgba)) rgba.clear();
        return rgba;
    }
    void ExpectTexel(const std::vector<float>& rgba, uint32_t width, uint32_t x, uint32_t y,
                     std::array<float, 4> want, float tolerance = 0.02f) {
        // Guards the indexing below: texel (7, 7) of an 8-wide picture needs 4 x 64 = 256 floats.
        // A failure leaves only this helper, and the test carries on.
        ASSERT_GE(rgba.size(), size_t(4) * (y * width + x + 1));
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(rgba[4 * (y * width + x) + size_t(c)], want[size_t(c)], tolerance)
                << "texel (" << x << ", " << y << ") channel " << c;
    }
    void DrawLeftHalf(float width, float height, uint32_t color) {
        // The corners run around the rectangle, so a fan of 4 vertices gives 2 triangles. With
        // width 16 it covers x 0 to 8.
        const LayerRhwVertex quad[4] = {{0, 0, 0.5f, 1, color}, {width / 2, 0, 0.5f, 1, color},
                                   {width / 2, height, 0.5f, 1, color}, {0, height, 0.5f, 1, color}};
        ASSERT_TRUE(device->SetVertexFormat(QVG_VERTEX_SCREEN));
        ASSERT_TRUE(device->DrawPrimitive(QVGPT_TRIANGLEFAN, quad, 4, 2));
    }

    // Declared first, so it is built before the device and destroyed after it, and messages from
    // both ends of the device's life are captured.
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    QvEventBroadcast broadcast;
    QvWin32Window window;
    std::unique_ptr<QvgDeviceD3D8> device;
    bool created = false;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper the test body
// would run on without a device.
#define REQUIRE_DEVICE() \
    if (!created) GTEST_SKIP() << "no GL context can be made here"

TEST_F(DeviceJoinTest, CreationJoinsTheManagersToTheDevice) {
    REQUIRE_DEVICE();
    ASSERT_NE(Textures(), nullptr) << "the device gets a device texture manager";
    ASSERT_NE(device->GetTextureLayer(), nullptr);
    EXPECT_EQ(Textures()->GetLayer(), device->GetTextureLayer());
    EXPECT_EQ(Textures()->GetOpaqueChoice(), 1) << "a 32-bit back buffer takes the opaque 32-bit entry";
    ASSERT_NE(device->GetDeviceStreams(), nullptr);
    uint32_t id = 0;
    ASSERT_NE(device->GetDeviceStreams()->Vertices().Lock(&id, 64, 20, nullptr, nullptr), nullptr);
    ASSERT_TRUE(device->GetDeviceStreams()->Vertices().Unlock(id));
    EXPECT_TRUE(device->SetStream(0, id)) << "SetStream resolves ids through the device's own managers";
}

TEST_F(DeviceJoinTest, DxtBlocksReadBackAsTheirTexels) {
    REQUIRE_DEVICE();
    // Four bits of alpha per texel, two bytes per row, placed ahead of the colour half. 15 reads
    // back as 15 / 15 = 1.
    Bytes dxt3 = {0xFF, 0xFF, 0x00, 0x00, 0x88, 0x88, 0x00, 0x00};   // rows of alpha 15, 0, 8, 0
    dxt3.insert(dxt3.end(), COLOR_BLOCK.begin(), COLOR_BLOCK.end());
    // The two end values come first, then three index bits per texel. Rows 0 and 1 are 24 zero
    // bits, picking 200; 0x49, 0x92, 0x24 read low byte first are 001 eight times, picking 40.
    Bytes dxt5 = {200, 40, 0x00, 0x00, 0x00, 0x49, 0x92, 0x24};       // rows 0-1 alpha 200, rows 2-3 alpha 40
    dxt5.insert(dxt5.end(), COLOR_BLOCK.begin(), COLOR_BLOCK.end());
    struct Case {
        const char* name;
        uint32_t fourCC;
        Bytes block;
        float alphaRow0, alphaRow1, alphaRow3;
    };
    // The first colour, 0xF800, is larger than the second, 0x001F, which selects the four-colour
    // form of dxt1. Index 3 in row 3 is therefore a mix with alpha 1 and not transparent black.
    const Case cases[] = {
        {"dxt1", 0x31545844u, COLOR_BLOCK, 1, 1, 1},
        {"dxt3", 0x33545844u, dxt3, 1, 0, 0},
        {"dxt5", 0x35545844u, dxt5, 200 / 255.0f, 200 / 255.0f, 40 / 255.0f},
    };
    qv_test::ScratchDir dir{"qvg_texture_layer_d3d8"};
    for (const Case& c : cases)
        ASSERT_TRUE(qv_test::WriteFile(dir.Path() / (std::string(c.name) + ".dds"), DdsFile(c.fourCC, c.block)));
    ASSERT_TRUE(Textures()->AddSearchPath(dir.Path().string().c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name goes in without its extension; the file is found through the search path added
        // above, so the files must be written and the path added first.
        const int32_t handle = device->CreateTexture(c.name, 2, true, 1, 0, true);
        ASSERT_NE(handle, 0);
        ASSERT_NE(Item(handle)->pTexture, nullptr);
        const std::vector<float> rgba = Read(Item(handle)->pTexture);
        ExpectTexel(rgba, 4, 0, 0, {1, 0, 0, c.alphaRow0});
        ExpectTexel(rgba, 4, 3, 1, {0, 0, 1, c.alphaRow1});
        // Row 3: one third red, two thirds blue.
        ExpectTexel(rgba, 4, 2, 3, {1 / 3.0f, 0, 2 / 3.0f, c.alphaRow3}, 0.03f);
        EXPECT_TRUE(device->ReleaseTexture(handle));
    }
}

// Pixels are R, G, B, A bytes; each 16-bit format keeps its bits of them.
TEST_F(DeviceJoinTest, SixteenBitFormatsReadBackTheirBits) {
    REQUIRE_DEVICE();
    // Expected values keep the top bits of each byte. 0x80 gives 8 of 15 in four bits, 16 of 31 in
    // five and 32 of 63 in six; 0x88 gives 8 and 17 in four and five bits.
    const uint8_t rgba[2][4] = {{0xFF, 0x80, 0x10, 0xFF}, {0x08, 0xF0, 0x88, 0x00}};
    struct Case {
        const char* name;
        uint8_t formatType, alphaKind;
        std::array<float, 4> first, second;
    };
    // R5G6B5 has no alpha bits, so the second pixel's alpha of 0 reads back as 1.
    const Case cases[] = {
        {"A4R4G4B4", 2, 0, {1, 8 / 15.f, 1 / 15.f, 1}, {0, 1, 8 / 15.f, 0}},
        {"A1R5G5B5", 3, 0, {1, 16 / 31.f, 2 / 31.f, 1}, {1 / 31.f, 30 / 31.f, 17 / 31.f, 0}},
        {"R5G6B5", 0, 1, {1, 32 / 63.f, 2 / 31.f, 1}, {1 / 31.f, 60 / 63.f, 17 / 31.f, 1}},
    };
    // The 16-bit choices must be in force before the textures are made; the last line of the test
    // puts the 32-bit ones back.
    ASSERT_TRUE(Textures()->ChooseFormats(16));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvmImage image;
        ASSERT_TRUE(image.Create(2, 1, true));
        std::memcpy(image.data, rgba, 8);
        QvgTextureItem item;
        item.iWidth = 2;
        item.iHeight = 1;
        item.iMipMapCount = 1;
        item.byFormatType = c.formatType;
        item.byAlphaKind = c.alphaKind;
        ASSERT_TRUE(Textures()->CreateTextureByImageDev(&item, image));
        const std::vector<float> texels = Read(item.pTexture);
        ExpectTexel(texels, 2, 0, 0, c.first, 0.01f);
        ExpectTexel(texels, 2, 1, 0, c.second, 0.01f);
        // The item is a local filled in by hand rather than one fetched by handle, so its texture
        // is deleted explicitly before the item goes out of scope.
        ASSERT_TRUE(Textures()->DeleteTextureDev(&item));
    }
    ASSERT_TRUE(Textures()->ChooseFormats(32));
}

// The layer draws both bump-environment operations, so the device's abilities
// say so and bump maps are made on it in both forms.
TEST_F(DeviceJoinTest, BumpMapTexelsAreSignedOnTheDevice) {
    REQUIRE_DEVICE();
    EXPECT_TRUE(device->GetAbility().bBumpEnvMap);
    EXPECT_TRUE(device->GetAbility().bTexOpBumpEnvMap);
    EXPECT_TRUE(device->GetAbility().bTexOpBumpEnvMapLuminance);
    // The abilities alone could be set while a warning was still logged, so the log is checked as
    // well.
    EXPECT_FALSE(log.Contains("Unsupported D3DTOP_BUMPENVMAP"));
    const int32_t plain = device->CreateBumpMap(8, 8, 1);
    ASSERT_NE(plain, 0);
    const std::vector<float> rgba = Read(Item(plain)->pTexture);
    // Row 0, x = 0..3: quarter turns of (cos, sin) at 64 / 127; (7, 7) is (-64, 0).
    const float q = 64 / 127.0f;
    // U is read in red and V in green; blue is 0 and alpha 1 because the format has neither.
    ExpectTexel(rgba, 8, 0, 0, {q, 0, 0, 1}, 0.02f);
    ExpectTexel(rgba, 8, 1, 0, {0, q, 0, 1}, 0.02f);
    ExpectTexel(rgba, 8, 2, 0, {-q, 0, 0, 1}, 0.02f);
    ExpectTexel(rgba, 8, 3, 0, {0, -q, 0, 1}, 0.02f);
    ExpectTexel(rgba, 8, 7, 7, {-q, 0, 0, 1}, 0.02f);
    EXPECT_EQ(Item(plain)->byFormatType, 4);

    // The luminance form: U and V in five signed bits, the luminance
    // (U + V + 32) & 63 in six. The fill's full +1 is 16, which five bits hold as -16.
    const int32_t lum = device->CreateBumpMap(8, 8, 2);
    ASSERT_NE(lum, 0);
    EXPECT_EQ(Item(lum)->byFormatType, 5);
    EXPECT_FALSE(log.Contains("BumpMapLuminance"));
    const std::vector<float> l = Read(Item(lum)->pTexture);
    // a = ((x + y) / 8 - 1) x 4 pi: (0, 0) -4 pi, (1, 0) -3.5 pi, (2, 0) and (1, 1) -3 pi.
    ExpectTexel(l, 8, 0, 0, {-1, 0, 48 / 63.0f, 1}, 0.02f);
    ExpectTexel(l, 8, 1, 0, {0, -1, 48 / 63.0f, 1}, 0.02f);
    // Red is -1 here just as at (0, 0), and only the luminance tells them apart. At (0, 0) U is
    // +16 before it wraps, giving 16 + 0 + 32 = 48; here it is -16, giving -16 + 0 + 32 = 16.
    ExpectTexel(l, 8, 2, 0, {-1, 0, 16 / 63.0f, 1}, 0.02f);
    ExpectTexel(l, 8, 1, 1, {-1, 0, 16 / 63.0f, 1}, 0.02f);
    EXPECT_TRUE(device->ReleaseTexture(plain));
    EXPECT_TRUE(device->ReleaseTexture(lum));
}

TEST_F(DeviceJoinTest, RenderTargetRoundTripIsDrawnAndReadBack) {
    REQUIRE_DEVICE();
    try {
        // With culling, depth test and lighting off, the quad's winding and depth cannot hide it
        // and its vertex colour arrives unchanged.
        ASSERT_TRUE(device->SetRenderState(QVGRS_CULLMODE, QVD3DCULL_NONE));
        ASSERT_TRUE(device->SetRenderState(QVGRS_ZENABLE, 0));
        ASSERT_TRUE(device->SetRenderState(QVGRS_LIGHTING, 0));
        const int32_t target = device->CreateRenderTarget(16, 16, true);
        ASSERT_NE(target, 0);
        ASSERT_TRUE(device->BeginScene());
        ASSERT_TRUE(device->Clear(false, true, true, 0xFF102030, 1.0f, 0));
        // Twice, so the back buffer is saved once and the inner push re-applies the outer.
        ASSERT_TRUE(device->PushRenderTarget(target, QVG_DEPTH_BACKBUFFER));
        ASSERT_TRUE(device->PushRenderTarget(target, QVG_DEPTH_NONE));
        QvD3DViewport viewport;
        ASSERT_EQ(device->m_pd3dDevice->GetViewport(viewport), QVD3D_OK);
        EXPECT_EQ(viewport.Width, 16u) << "the viewport is the target's";
        ASSERT_TRUE(device->Clear(false, true, true, 0xFF0000FF, 1.0f, 0));
        DrawLeftHalf(16, 16, 0xFF00FF00);
        // Two pops for two pushes; only after the second does the viewport return to the window's
        // 32 pixels.
        ASSERT_TRUE(device->PopRenderTarget());
        ASSERT_TRUE(device->PopRenderTarget());
        ASSERT_EQ(device->m_pd3dDevice->GetViewport(viewport), QVD3D_OK);
        EXPECT_EQ(viewport.Width, 32u);
        (void)device->EndScene();

        std::vector<uint32_t> back;
        ASSERT_TRUE(device->m_pd3dDevice->ReadBackBuffer(back));
        // Pixel (4, 12) lies where the quad would have landed had it been drawn to the back buffer
        // by mistake. The mask drops alpha from the comparison.
        EXPECT_EQ(back[size_t(12) * 32 + 4] & 0xFFFFFF, 0x102030u) << "the back buffer kept its clear";

        QvgTextureLock lock;
        ASSERT_TRUE(device->LockTexture(target, &lock));
        ASSERT_EQ(lock.iWidth, 16);
        // The step to row 8 is in bytes and uses the pitch, which need not equal 16 x 4.
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lock.pBits) + 8 * lock.iPitch);
        // Column 3 is under the quad, which ends at x 8, so it is green; column 12 still shows the
        // target's blue clear.
        EXPECT_EQ(row[3] & 0xFFFFFF, 0x00FF00u);
        EXPECT_EQ(row[12] & 0xFFFFFF, 0x0000FFu);
        device->UnlockTexture(&lock);
        EXPECT_FALSE(device->ResetRenderTarget()) << "nothing saved once the stack is empty";
        EXPECT_TRUE(device->ReleaseTexture(target));
    } catch (const char* text) {
        ADD_FAILURE() << text;
    }
}

// One rectangle of a dynamic texture goes to GL alone (its rows stepped over
// in the kept level) and reads back as a whole refill with the same texels
// does; the whole refill that follows still reads its rows as they are, so
// the row length went back.
TEST_F(DeviceJoinTest, DynamicRectangleReadsBackAsAWholeRefill) {
    REQUIRE_DEVICE();
    constexpr int32_t W = 8, H = 6;
    std::vector<uint32_t> first(W * H), second(W * H);
    for (uint32_t i = 0; i < uint32_t(W * H); ++i) {
        // With i at most 47 the largest byte is 47 x 5 = 235, so nothing carries between channels
        // and every texel is distinct. Alpha is 0xff here and 0x80 in the second picture, so the
        // two differ everywhere.
        first[i] = 0xff000000u | i * 0x050301u;
        second[i] = 0x80000000u | (i * 0x030507u ^ 0x00ff00u);
    }
    const int32_t texture = device->CreateDynamicTexture(W, H, true);
    ASSERT_NE(texture, 0);
    ASSERT_TRUE(device->UpdateDynamicTexture(texture, first.data()));
    // The counter is a running total, so the rectangle's share is the difference: 3 x 2 = 6
    // texels, against 48 for a whole refill.
    const uint64_t before = device->GetD3DDevice()->GlStats().texelsUploaded;
    // (2,1)-(5,3) from the second picture.
    ASSERT_TRUE(device->UpdateDynamicTextureRect(texture, 2, 1, 3, 2, &second[W + 2], W));
    EXPECT_EQ(device->GetD3DDevice()->GlStats().texelsUploaded - before, 6u) << "only the rectangle went to GL";

    // Builds by hand what the texture should now hold: the first picture with columns 2 to 4 of
    // rows 1 and 2 taken from the second.
    std::vector<uint32_t> want = first;
    for (int y = 1; y < 3; ++y)
        for (int x = 2; x < 5; ++x) want[size_t(y * W + x)] = second[size_t(y * W + x)];
    const int32_t reference = device->CreateDynamicTexture(W, H, true);
    ASSERT_TRUE(device->UpdateDynamicTexture(reference, want.data()));
    const std::vector<float> got = Read(Item(texture)->pTexture);
    ASSERT_FALSE(got.empty());
    // Compared exactly, with no tolerance: both textures were created alike and hold the same
    // bytes, so their floats must match.
    EXPECT_EQ(got, Read(Item(reference)->pTexture));
    // Texel (3,2) is the second picture's, (1,2) still the first's: R, G, B, A bytes.
    const uint32_t inside = second[size_t(2 * W + 3)], outside = first[size_t(2 * W + 1)];
    ExpectTexel(got, W, 3, 2, {(inside & 0xff) / 255.f, ((inside >> 8) & 0xff) / 255.f, ((inside >> 16) & 0xff) / 255.f,
                               (inside >> 24) / 255.f}, 0.002f);
    ExpectTexel(got, W, 1, 2, {(outside & 0xff) / 255.f, ((outside >> 8) & 0xff) / 255.f,
                               ((outside >> 16) & 0xff) / 255.f, (outside >> 24) / 255.f}, 0.002f);
    EXPECT_TRUE(device->ReleaseTexture(texture));
    EXPECT_TRUE(device->ReleaseTexture(reference));
}

TEST_F(DeviceJoinTest, ResetWithBoundStreamsAndATargetSet) {
    REQUIRE_DEVICE();
    try {
        QvgDeviceStreams* streams = device->GetDeviceStreams();
        ASSERT_NE(streams, nullptr);
        uint32_t vertices = 0, indices = 0;
        ASSERT_NE(streams->Vertices().Lock(&vertices, 80, 20, nullptr, nullptr), nullptr);
        ASSERT_TRUE(streams->Vertices().Unlock(vertices));
        ASSERT_NE(streams->Indices().Lock(&indices, 12, 2, nullptr, nullptr), nullptr);
        ASSERT_TRUE(streams->Indices().Unlock(indices));
        ASSERT_TRUE(device->SetStream(0, vertices));
        ASSERT_TRUE(device->SetIndices(indices));
        const int32_t target = device->CreateRenderTarget(8, 8, false);
        // Left pushed on purpose, so the reset meets a target in use as well as bound vertex and
        // index buffers.
        ASSERT_TRUE(device->PushRenderTarget(target, QVG_DEPTH_NONE));

        // A resize resets the device: everything bound lets go first and the rings come back.
        log.Clear();
        window.m_rcClient = {0, 0, 40, 30};
        device->ResizeToWindow();
        EXPECT_EQ(device->GetWidth(), 40);
        EXPECT_FALSE(log.Contains("stream buffers")) << log.Text();
        // The same streams pointer is used again, so this also needs the managers themselves to
        // survive the reset and not just their buffers.
        ASSERT_NE(streams->Vertices().Lock(&vertices, 80, 20, nullptr, nullptr), nullptr);
        ASSERT_TRUE(streams->Vertices().Unlock(vertices));
        EXPECT_TRUE(device->SetStream(0, vertices));
        EXPECT_FALSE(device->PopRenderTarget()) << "the reset forgot the saved back buffer: nothing to go back to";
    } catch (const char* text) {
        ADD_FAILURE() << text;
    }
}

TEST_F(DeviceJoinTest, RestoreRefusesAnOpaqueFormatNoTargetCanHave) {
    REQUIRE_DEVICE();
    // Only entries without a back-buffer format offer no alpha: R8G8B8 becomes the opaque choice.
    for (int32_t entry : {1, 5, 6}) Textures()->SetFormatSupported(entry, false);
    Textures()->SetFormatSupported(2, true);
    log.Clear();
    EXPECT_EQ(device->InvalidateDeviceObjects(), 0);
    // These two calls return 0 for success, so a nonzero result is the refusal being tested.
    EXPECT_NE(device->RestoreDeviceObjects(), 0);
    EXPECT_EQ(Textures()->GetOpaqueChoice(), 2);
    EXPECT_TRUE(log.Contains("Device unsupport any RenderTarget format\n")) << log.Text();
    for (int32_t entry : {1, 5, 6}) Textures()->SetFormatSupported(entry, true);
    // A refused restore can be tried again: once the entries are back it succeeds without another
    // InvalidateDeviceObjects.
    EXPECT_EQ(device->RestoreDeviceObjects(), 0);
}

TEST_F(DeviceJoinTest, PixelShadersOnlyForKnownPrograms) {
    REQUIRE_DEVICE();
    // Zero is the failure value, for unknown text and for null alike.
    EXPECT_EQ(device->CreatePixelShader("ps.1.0\nmov r0, c7\n"), 0u) << "unknown text is refused";
    EXPECT_EQ(device->CreatePixelShader(nullptr), 0u);
    const uint32_t handle =
        device->CreatePixelShader("ps.1.0\ndef c0, 0.27f, 0.67f, 0.06f, 0.0f\ntex t0\ndp3 r0, c0, t0\nmul r0, r0, c1\n");
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(device->SetPixelShader(handle));
    EXPECT_EQ(device->m_pd3dDevice->GetPixelShader(), handle);
    // Zero is accepted as "no shader", while 77, a handle never handed out here, is refused. The
    // shader is also unbound before it is deleted.
    EXPECT_TRUE(device->SetPixelShader(0));
    EXPECT_FALSE(device->SetPixelShader(77));
    EXPECT_EQ(device->DeletePixelShader(handle), QVD3D_OK);
}

TEST_F(DeviceJoinTest, StatisticsLinesFollowTheSwitches) {
    REQUIRE_DEVICE();
    // The lines are copied before DrawStatText, which empties the text. Each call thus starts from
    // nothing and returns only its own lines.
    auto lines = [this] {
        device->ComposeStatText();
        std::vector<std::string> out = device->GetStatText().Lines();
        device->DrawStatText();
        EXPECT_TRUE(device->GetStatText().Empty());
        return out;
    };
    EXPECT_TRUE(lines().empty()) << "all switches start off";
    ASSERT_TRUE(device->SetStat("fps", true));
    EXPECT_TRUE(device->GetStat("fps"));
    std::vector<std::string> fps = lines();
    ASSERT_EQ(fps.size(), 1u);
    EXPECT_EQ(fps[0], std::string(device->GetFrameStats()) + " F: 0");

    // A frame move and two frames: the tick and present lines carry what was measured.
    ASSERT_TRUE(device->SetStat("all", false));
    ASSERT_TRUE(device->SetStat("render", true));
    ASSERT_TRUE(device->SetStat("vbuf", true));
    device->RenderScene();
    device->FrameMove();
    device->RenderScene();
    // One, although two scenes were rendered: the last count covers a single frame and is not a
    // running total.
    EXPECT_EQ(qvgStatCounter(QVGSTAT_TICK).dwLastCount, 1u);
    EXPECT_EQ(qvgStatCounter(QVGSTAT_PRESENT).dwLastCount, 1u);
    EXPECT_GT(qvgStatCounter(QVGSTAT_PRESENT).qwLastTicks, 0u);
    const std::vector<std::string> text = lines();
    // A line matches only if the text stands at its very start. Most figures after it vary from
    // run to run, so they are left out of the prefixes.
    auto has = [&text](const std::string& start) {
        for (const std::string& line : text)
            if (line.rfind(start, 0) == 0) return true;
        return false;
    };
    // Spaces are part of the match, and where a prefix includes a figure, as in the Clear line's
    // 1, that count is checked too.
    for (const char* start : {"--------------", "   GTick:      ", " Present:      ", "   Clear:   1, ", "VB Static: ",
                              "IB Static: ", "IBDynamic: 4 ", "SetStaRl: "})
        EXPECT_TRUE(has(start)) << start;
    EXPECT_FALSE(has("Available  : ")) << "vmem is off";
}

}  // namespace
}  // namespace qv_graph_dx8

#undef REQUIRE_DEVICE
