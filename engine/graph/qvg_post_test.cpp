#include "qvg_post.h"

#include "qv_event_broadcast.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace qv_base;
using namespace qv_graph;
using namespace qv_graph_dx8;

// ---- The device-independent pieces ---------------------------------------------------------

TEST(PostEffect, OverdrawColorsByCountAndForTheFont) {
    struct Case { uint32_t count, color, legend; };
    const Case cases[] = {
        {0, 0xFF000000, 0xFF000000}, {1, 0xFF00C800, 0xFF00C800}, {2, 0xFF00E6C8, 0xFFC8E600},
        {3, 0xFFC8C800, 0xFF00C8C8}, {4, 0xFFC80000, 0xFF0000C8}, {5, 0xFFC80088, 0xFF8800C8},
        {6, 0xFFC100C8, 0xFFC800C1}, {7, 0xFF2F00C8, 0xFFC8002F}, {8, 0xFF3C00FF, 0xFFFF003C},
        {12, 0xFF3C00FF, 0xFFFF003C}, {0xFFFFFFFF, 0xFF3C00FF, 0xFFFF003C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(qvgOverdrawColor(c.count), c.color);
        EXPECT_EQ(qvgOverdrawLegendColor(c.count), c.legend);
    }
}

TEST(PostEffect, TintColorsOfTheSevenModes) {
    const float expected[7][4] = {{1, 1, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                                  {1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 1, 0}};
    for (int32_t mode = 1; mode <= 7; ++mode) {
        float c[4] = {-1, -1, -1, -1};
        ASSERT_TRUE(qvgPostTintColor(mode, c)) << mode;
        EXPECT_EQ(std::memcmp(c, expected[mode - 1], sizeof c), 0) << mode;
    }
    float c[4] = {};
    for (int32_t mode : {-1, 0, 8, 9}) EXPECT_FALSE(qvgPostTintColor(mode, c)) << mode;
}

// Counting compares the colour channels only: the fourth byte of an X8R8G8B8
// target is undefined, so magenta with any fourth byte is "not drawn".
TEST(PostEffect, OverdrawCountsColourChannelsOnly) {
    // 3 x 2 pixels with a padded pitch of 16 bytes; words as they lie in memory.
    const uint32_t rows[2][4] = {
        {0x00FF00FF, 0xFFFF00FF, 0x7FFF00FE, 0xDEADBEEF},   // the fourth word is padding
        {0x00000000, 0xFF00FF00, 0x12FF00FF, 0xDEADBEEF},
    };
    uint8_t bits[sizeof rows];
    std::memcpy(bits, rows, sizeof rows);
    std::vector<uint32_t> counts(6, 1);
    ASSERT_TRUE(qvgOverdrawCount(counts, bits, 3, 2, 16));
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 1, 2, 2, 2, 1}));

    // Sizes that do not agree count nothing.
    std::vector<uint32_t> small(5, 0);
    EXPECT_FALSE(qvgOverdrawCount(small, bits, 3, 2, 16));
    EXPECT_FALSE(qvgOverdrawCount(counts, bits, 3, 2, 8));   // pitch shorter than a row
    EXPECT_FALSE(qvgOverdrawCount(counts, nullptr, 3, 2, 16));
    EXPECT_FALSE(qvgOverdrawCount(counts, bits, 0, 2, 16));
    EXPECT_EQ(small, std::vector<uint32_t>(5, 0));
}

TEST(PostEffect, OverdrawColorizeSumsBeforeClamping) {
    std::vector<uint32_t> counts{2, 2, 12, 0};
    EXPECT_EQ(qvgOverdrawColorize(counts), 16u);
    EXPECT_EQ(counts, (std::vector<uint32_t>{0xFF00E6C8, 0xFF00E6C8, 0xFF3C00FF, 0xFF000000}));
    EXPECT_FLOAT_EQ(qvgOverdrawPercent(16, 4), 400.0f);
    EXPECT_FLOAT_EQ(qvgOverdrawPercent(2 * 64 * 32, 64 * 32), 200.0f);
    EXPECT_EQ(qvgOverdrawPercent(5, 0), 0.0f);
}

// ---- On a running headless device ----------------------------------------------------------

namespace {

// A device whose scene pass runs a test's drawing.
class SceneDevice : public QvgDeviceD3D8 {
public:
    std::function<void()> scene;
    void OnRenderScene() override {
        QvgDeviceD3D8::OnRenderScene();
        if (scene) scene();
    }
};

struct PostTest : ::testing::Test {
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    QvEventBroadcast broadcast;
    QvWin32Window window;
    SceneDevice device;
    bool created = false;

    void SetUp() override {
        qvEventSystemStartup();
        qvObjectSystemInit();
        broadcast.Init();
    }
    void TearDown() override {
        if (created) device.DestroyDevice();
        broadcast.Shutdown();
        qvObjectSystemShutdown();
        qvEventSystemShutdown();
    }
    bool Create(int32_t width, int32_t height) {
        window.m_rcClient = {0, 0, width, height};
        device.SetEventBroadcast(&broadcast);
        device.SetRenderWindow(&window);
        EXPECT_TRUE(device.Init(nullptr));   // the texture manager learns its device
        created = device.CreateDevice();
        if (!created) return false;
        device.m_dwClearColor = 0xFF000000;
        EXPECT_TRUE(device.SetRenderState(QVGRS_CULLMODE, QVD3DCULL_NONE));
        EXPECT_TRUE(device.SetRenderState(QVGRS_LIGHTING, 0));
        return true;
    }
    std::vector<uint32_t> BackBuffer() {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(device.m_pd3dDevice->ReadBackBuffer(pixels));
        return pixels;
    }
    // A quad of the given colour covering pixels [x0, x1) x [y0, y1), untextured.
    void Quad(float x0, float y0, float x1, float y1, uint32_t color) {
        struct V { float x, y, z, rhw; uint32_t color; };
        const V v[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, color}, {x1 - 0.5f, y0 - 0.5f, 0.5f, 1, color},
                        {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, color}, {x0 - 0.5f, y1 - 0.5f, 0.5f, 1, color}};
        QvgRenderState plain;
        plain.bTwoSided = true;
        ASSERT_TRUE(device.SetShader(&plain));
        ASSERT_TRUE(device.SetVertexFormat(QVG_VERTEX_SCREEN));
        ASSERT_TRUE(device.DrawPrimitive(QVGPT_TRIANGLEFAN, v, 4, 2));
    }
};

int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

}  // namespace

// Without a layer device the programs cannot be made: effects are no longer
// allowed and the scene is never redirected.
TEST_F(PostTest, WithoutPixelShadersTheEffectIsNeverActive) {
    device.m_bPostEffect = true;
    ASSERT_TRUE(device.m_bPostEffectAllowed);
    device.PreparePostEffect();
    EXPECT_FALSE(device.m_bPostEffectAllowed);
    EXPECT_FALSE(device.IsPostEffectActive());
    EXPECT_EQ(device.GetRenderTargetStackSize(), 0);
    EXPECT_TRUE(log.Contains("post-effect pixel shaders could not be made"));
}

// Tint mode 2 turns a white scene pure red (and leaves black black); with the
// effect off the scene draws straight into the back buffer; the targets go with
// a reset and come back.
TEST_F(PostTest, TintTurnsWhiteIntoRedAndFollowsResets) {
    constexpr int32_t W = 48, H = 32;
    if (!Create(W, H)) GTEST_SKIP() << "no GL context can be made here";
    device.m_dwClearColor = 0xFFFFFFFF;
    int32_t stackInScene = -1;
    device.scene = [&] {
        stackInScene = device.GetRenderTargetStackSize();
        Quad(0, 0, W / 2, H, 0xFF000000);
        device.RenderRedraw();
    };
    device.RenderScene();
    EXPECT_EQ(stackInScene, 0);
    EXPECT_EQ(BackBuffer()[5 * W + W - 5] & 0xFFFFFF, 0xFFFFFFu);

    device.m_bPostEffect = true;
    device.m_iPostEffectMode = 2;
    device.SetMagFilter(QVGTEXF_LINEAR);
    device.RenderScene();
    EXPECT_EQ(stackInScene, 1);
    EXPECT_EQ(device.GetRenderTargetStackSize(), 0);
    EXPECT_EQ(device.m_iMagFilter, QVGTEXF_LINEAR);   // the client's filter is back
    EXPECT_TRUE(log.Contains("Create render target 'post back("));
    EXPECT_TRUE(log.Contains("Create render target 'post front("));
    const std::vector<uint32_t> tinted = BackBuffer();
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const uint32_t p = tinted[size_t(y) * W + x];
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            ASSERT_NEAR(Channel(p, 16), x < W / 2 ? 0 : 255, 1);
            ASSERT_LE(Channel(p, 8), 1);
            ASSERT_LE(Channel(p, 0), 1);
        }

    // A resize releases both targets; the next frame makes them at the new size.
    const int32_t back = device.GetPostBackTarget();
    window.m_rcClient = {0, 0, 40, 24};
    device.ResizeToWindow();
    EXPECT_TRUE(log.Contains("Delete render target 'post back(" + std::to_string(back) + ")'\n"));
    EXPECT_EQ(device.GetPostBackTarget(), 0);
    device.m_iPostEffectMode = 4;   // blue
    device.RenderScene();
    const std::vector<uint32_t> pixels = BackBuffer();
    ASSERT_EQ(pixels.size(), size_t(40 * 24));
    EXPECT_EQ(pixels.back() & 0xFFFFFF, 0x0000FFu);

    // Destruction releases them the same way (the device objects are invalidated first).
    const int32_t front = device.GetPostFrontTarget();
    log.Clear();
    device.DestroyDevice();
    created = false;
    EXPECT_TRUE(log.Contains("Delete render target 'post front(" + std::to_string(front) + ")'\n"));
    EXPECT_EQ(device.GetPostFrontTarget(), 0);
}

// A frame that never composes (the client does not call RenderRedraw, or the
// mode is unknown) still leaves the render-target stack as it found it.
TEST_F(PostTest, FramesWithoutCompositionKeepTheStackBalanced) {
    if (!Create(32, 16)) GTEST_SKIP() << "no GL context can be made here";
    device.m_dwClearColor = 0xFF2040C0;
    device.m_bPostEffect = true;
    device.m_iPostEffectMode = 1;
    for (int frame = 0; frame < 12; ++frame) device.RenderScene();
    EXPECT_EQ(device.GetRenderTargetStackSize(), 0);
    EXPECT_FALSE(log.Contains("stack is full"));

    device.m_iPostEffectMode = 9;
    device.scene = [&] { device.RenderRedraw(); };
    for (int frame = 0; frame < 12; ++frame) device.RenderScene();
    EXPECT_FALSE(device.IsPostEffectActive());
    EXPECT_EQ(log.Count("unknown post-effect mode 9"), 1);
    EXPECT_EQ(BackBuffer()[0] & 0xFFFFFF, 0x2040C0u);   // the scene went to the back buffer
}

// Every pixel covered by two draws: 200.00 % and the colour of 2 everywhere; a
// block covered twelve times counts 12 but shows the colour of 8.
TEST_F(PostTest, OverdrawViewCountsDrawsPerPixel) {
    constexpr int32_t W = 32, H = 16;
    if (!Create(W, H)) GTEST_SKIP() << "no GL context can be made here";
    device.m_bPostEffect = true;
    device.m_iPostEffectMode = QVG_POST_OVERDRAW;
    int extra = 0;
    device.scene = [&] {
        EXPECT_EQ(device.GetRenderMode(), QVG_POST_OVERDRAW);
        Quad(0, 0, W, H, 0xFFFFFFFF);
        Quad(0, 0, W, H, 0xFF000000);   // black counts as drawn
        for (int i = 0; i < extra; ++i) Quad(4, 4, 8, 8, 0xFF808080);
        device.RenderRedraw();
        EXPECT_EQ(device.GetRenderMode(), 0);
    };
    ASSERT_TRUE(device.SetStat("fps", true));
    device.RenderScene();
    EXPECT_FLOAT_EQ(device.GetOverdrawPercent(), 200.0f);
    for (uint32_t c : device.GetRedrawImage()) ASSERT_EQ(c, 0xFF00E6C8u);
    const std::vector<uint32_t> pixels = BackBuffer();
    EXPECT_EQ(pixels[size_t(H - 1) * W + W - 1] & 0xFFFFFF, 0xC8E600u);

    // The statistics line carries the percentage.
    ASSERT_TRUE(device.BeginScene());
    device.ComposeStatText();
    ASSERT_FALSE(device.GetStatText().Empty());
    const std::string line = device.GetStatText().Lines().front();
    device.DrawStatText();
    (void)device.EndScene();
    EXPECT_NE(line.find(" F: "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 9), ", %200.00") << line;

    extra = 10;
    device.RenderScene();
    const std::span<const uint32_t> image = device.GetRedrawImage();
    EXPECT_EQ(image[5 * W + 5], 0xFF3C00FFu);
    EXPECT_EQ(image[3 * W + 3], 0xFF00E6C8u);
    EXPECT_FLOAT_EQ(device.GetOverdrawPercent(), float((2.0 * W * H + 10 * 16) * 100.0 / (W * H)));
}

// The legend of the overdraw view: nine "0" at x = 10 i + 2, y = 20 in the view's colours.
TEST_F(PostTest, OverdrawLegendIsDrawnWithTheStatistics) {
    constexpr int32_t W = 96, H = 40;
    if (!Create(W, H)) GTEST_SKIP() << "no GL context can be made here";
    device.m_bPostEffect = true;
    device.m_iPostEffectMode = QVG_POST_OVERDRAW;
    device.scene = [&] {
        Quad(0, 0, W, H, 0xFFFFFFFF);
        Quad(0, 0, W, H, 0xFFFFFFFF);
        device.RenderRedraw();
    };
    ASSERT_TRUE(device.SetStat("fps", true));
    device.RenderScene();
    const std::vector<uint32_t> pixels = BackBuffer();
    auto countIn = [&](int x0, uint32_t rgb) {
        int n = 0;
        for (int y = 20; y < 34; ++y)
            for (int x = x0; x < x0 + 8; ++x) n += (pixels[size_t(y) * W + x] & 0xFFFFFF) == rgb;
        return n;
    };
    EXPECT_GT(countIn(2, 0x000000), 3);    // count 0: black
    EXPECT_GT(countIn(12, 0x00C800), 3);   // count 1
    EXPECT_GT(countIn(82, 0xFF003C), 3);   // count 8 (red and blue exchanged for the font)
}

// ---- Glow against a reference computed on the processor ----------------------------------------

namespace {

struct Image {
    int w = 0, h = 0;
    std::vector<float> rgb;   // 0..1, three a pixel
    float* At(int x, int y) { return &rgb[3 * (size_t(y) * size_t(w) + size_t(x))]; }
    const float* At(int x, int y) const { return &rgb[3 * (size_t(y) * size_t(w) + size_t(x))]; }
};

Image MakeImage(int w, int h) { return Image{w, h, std::vector<float>(size_t(w) * size_t(h) * 3, 0.0f)}; }

// Linear filtering with clamped addressing at texture coordinates (u, v); pixel
// x of a full-target pass samples at (x + 0.5) / width.
void Sample(const Image& img, float u, float v, float out[3]) {
    const float tx = u * float(img.w) - 0.5f, ty = v * float(img.h) - 0.5f;
    const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
    const float fx = tx - float(x0), fy = ty - float(y0);
    auto clampX = [&](int x) { return std::clamp(x, 0, img.w - 1); };
    auto clampY = [&](int y) { return std::clamp(y, 0, img.h - 1); };
    for (int c = 0; c < 3; ++c) {
        const float a = img.At(clampX(x0), clampY(y0))[c], b = img.At(clampX(x0 + 1), clampY(y0))[c];
        const float d = img.At(clampX(x0), clampY(y0 + 1))[c], e = img.At(clampX(x0 + 1), clampY(y0 + 1))[c];
        out[c] = (a * (1 - fx) + b * fx) * (1 - fy) + (d * (1 - fx) + e * fx) * fy;
    }
}

// 8-bit channels, as a target stores them.
void Quantize(Image& img) {
    for (float& v : img.rgb) v = std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
}

// The device's blur: the 3 x 3 mean of each 8-bit channel (rounded down), edges kept.
Image Blur(const Image& in) {
    Image out = in;
    for (int y = 1; y < in.h - 1; ++y)
        for (int x = 1; x < in.w - 1; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) sum += int(std::lround(in.At(x + dx, y + dy)[c] * 255.0f));
                out.At(x, y)[c] = float(sum / 9) / 255.0f;
            }
    return out;
}

// The glow of a scene on a back buffer of its size: the scene scaled into 256 x 256,
// blurred, and composed as 0.8 x scene + luminance(glow)^2 x glow.
Image GlowReference(const Image& scene) {
    Image front = MakeImage(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) Sample(scene, (x + 0.5f) / 256.0f, (y + 0.5f) / 256.0f, front.At(x, y));
    Quantize(front);
    const Image glow = Blur(front);
    Image out = MakeImage(scene.w, scene.h);
    for (int y = 0; y < scene.h; ++y)
        for (int x = 0; x < scene.w; ++x) {
            float t0[3], t1[3];
            const float u = (x + 0.5f) / float(scene.w), v = (y + 0.5f) / float(scene.h);
            Sample(glow, u, v, t0);
            Sample(scene, u, v, t1);
            const float lum = std::clamp(0.27f * t0[0] + 0.67f * t0[1] + 0.06f * t0[2], -1.0f, 1.0f);
            for (int c = 0; c < 3; ++c) out.At(x, y)[c] = 0.8f * t1[c] + lum * lum * t0[c];
        }
    Quantize(out);
    return out;
}

}  // namespace

// The glow of a white square on black, on back buffers of several sizes.
struct GlowCase {
    int32_t w, h;
    int32_t x0, y0, x1, y1;   // the square
};

struct GlowTest : PostTest, testing::WithParamInterface<GlowCase> {};

// A white square on black, read back after the glow and compared with the
// reference. The pass into the 256 x 256 target covers the whole target
// whatever the back buffer's size, so the glow reaches every part of the frame.
TEST_P(GlowTest, WhiteSquareMatchesTheReference) {
    const GlowCase& c = GetParam();
    const int32_t W = c.w, H = c.h;
    if (!Create(W, H)) GTEST_SKIP() << "no GL context can be made here";
    device.m_bPostEffect = true;
    device.m_iPostEffectMode = QVG_POST_GLOW;
    device.EnableFog(true);
    device.SetMagFilter(QVGTEXF_POINT);
    device.scene = [&] {
        device.EnableFog(false);   // the scene's own pre-transformed quad
        Quad(float(c.x0), float(c.y0), float(c.x1), float(c.y1), 0xFFFFFFFF);
        device.EnableFog(true);
        device.RenderRedraw();
    };
    device.RenderScene();
    // The stack, stage 0's addressing, the client's filter and fog are as they were.
    EXPECT_EQ(device.GetRenderTargetStackSize(), 0);
    uint32_t address = 0;
    ASSERT_EQ(device.m_pd3dDevice->GetTextureStageState(0, QVD3DTSS_ADDRESSU, address), QVD3D_OK);
    EXPECT_EQ(address, uint32_t(QVD3DTADDRESS_WRAP));
    EXPECT_EQ(device.m_iMagFilter, QVGTEXF_POINT);
    EXPECT_TRUE(device.m_bFogEnable);
    device.EnableFog(false);

    Image scene = MakeImage(W, H);
    for (int y = c.y0; y < c.y1; ++y)
        for (int x = c.x0; x < c.x1; ++x) std::fill_n(scene.At(x, y), 3, 1.0f);
    const Image expected = GlowReference(scene);
    const std::vector<uint32_t> pixels = BackBuffer();
    ASSERT_EQ(pixels.size(), size_t(W) * size_t(H));
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const int want = int(std::lround(expected.At(x, y)[ch] * 255.0f));
                const int got = Channel(pixels[size_t(y) * size_t(W) + size_t(x)], 16 - 8 * ch);
                if (std::abs(want - got) > worst) worst = std::abs(want - got), worstX = x, worstY = y;
            }
    EXPECT_LE(worst, 3) << "at " << worstX << ", " << worstY;
    // Inside the square the scene's 0.8 plus a full glow saturates; the far
    // corner away from it stays black; just outside the square the glow alone
    // lights the pixels.
    const int32_t midX = (c.x0 + c.x1) / 2, midY = (c.y0 + c.y1) / 2;
    EXPECT_EQ(pixels[size_t(midY) * size_t(W) + size_t(midX)] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(pixels[size_t(1) * size_t(W) + 1] & 0xFFFFFF, 0u);
    EXPECT_GT(Channel(pixels[size_t(midY) * size_t(W) + size_t(c.x1)], 8), 0);
}

INSTANTIATE_TEST_SUITE_P(
    PostTest, GlowTest,
    testing::Values(GlowCase{96, 64, 20, 12, 44, 28},        // off-centre: a flipped image would not match
                    GlowCase{128, 64, 90, 40, 120, 60},      // bottom right of a frame smaller than the target
                    GlowCase{640, 200, 300, 150, 400, 196}), // the bottom rows of a wide frame
    [](const testing::TestParamInfo<GlowCase>& info) {
        return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
    });
