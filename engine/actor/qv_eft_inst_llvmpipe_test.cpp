// Effects drawn through the Direct3D 8-style device on llvmpipe, compared
// with images computed on the CPU from the drawing rules (a sprite square of
// one colour added over a grey background; a dynamic-ribbon quad whose alpha
// runs linearly from its older to its newer sample; a texture projected onto
// the projector's ground grid). Pixels within a pixel of an edge are left
// out: the rasteriser's tie rule and the texture filter decide them. Also
// skins drawn with their indices kept in the device, before and after a reset.
#include "qv_actor.h"
#include "qv_actor_inst_test_util.h"
#include "qv_base.h"
#include "qv_base_events.h"
#include "qv_eft_inst_dyn_ribbon.h"
#include "qv_eft_inst_emitter.h"
#include "qv_eft_inst_projector.h"
#include "qv_eft_inst_ribbon.h"
#include "qv_event_broadcast.h"
#include "qv_math.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvg_stream_device.h"
#include "qvg_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qv_base {
namespace {

using namespace qv_graph;

constexpr int SIZE = 64;             // back buffer width and height
constexpr float HALF_VIEW = 32.0f;   // world units from the centre to each side
constexpr uint32_t BACKGROUND = 0xFF404040;

class StillOwner final : public QV_EffectOwner {
public:
    StillOwner() { m_world.SetIdentity(); }
    QvMatrix12 GetWorldMatrix() const override { return m_world; }
    QvVector3 GetAccumulatedScale() const override { return {1, 1, 1}; }
    bool IsClockRunning() const override { return false; }
    float GetPoseFrame() const override { return 0; }
    const QvMatrix12* FindBoneMatrix(const std::string& name) const override {
        auto it = m_bones.find(name);
        return it == m_bones.end() ? nullptr : &it->second;
    }
    const QV_Actor* GetActorData() const override { return m_pActor; }
    QvMatrix12 m_world;
    const QV_Actor* m_pActor = nullptr;
    std::map<std::string, QvMatrix12> m_bones;
};

// A headless device with an orthographic view of x and y in -32 .. 32.
struct Llvmpipe : ::testing::Test {
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    QvEventBroadcast broadcast;
    QvWin32Window window;
    std::unique_ptr<qv_graph_dx8::QvgDeviceD3D8> device;

    void SetUp() override {
        qvEventSystemStartup();
        qvObjectSystemInit();
        broadcast.Init();
        window.m_rcClient = {0, 0, SIZE, SIZE};
        device = std::make_unique<qv_graph_dx8::QvgDeviceD3D8>();
        device->SetEventBroadcast(&broadcast);
        device->SetRenderWindow(&window);
        if (!device->CreateDevice()) GTEST_SKIP() << "no GL context can be made here";
    }
    void TearDown() override {
        if (device && device->m_bCreated) device->DestroyDevice();
        device.reset();
        broadcast.Shutdown();
        qvObjectSystemShutdown();
        qvEventSystemShutdown();
    }
    // Draws one frame; answers the back buffer.
    std::vector<uint32_t> Frame(const std::function<void()>& draw) {
        EXPECT_TRUE(device->BeginScene());
        EXPECT_TRUE(device->Clear(false, true, true, BACKGROUND, 1.0f, 0));
        QvMatrix16 view, projection;
        view.SetIdentity();
        projection.SetIdentity();
        projection.Set(0, 0, 1 / HALF_VIEW);
        projection.Set(1, 1, 1 / HALF_VIEW);
        projection.Set(2, 2, -0.001f);
        projection.Set(3, 2, 0.5f);
        device->SetTransform(QVGTS_VIEW, &view);
        device->SetTransform(QVGTS_PROJECTION, &projection);
        device->SetRenderState(QVGRS_CULLMODE, 1);
        draw();
        (void)device->EndScene();
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(device->m_pd3dDevice->ReadBackBuffer(pixels));
        return pixels;
    }
};

// Screen position of a world coordinate (x to the right, y up).
float ScreenX(float x) { return x + HALF_VIEW; }
float ScreenY(float y) { return HALF_VIEW - y; }

// Compares every pixel whose centre lies more than a pixel inside or outside
// the rectangle [x0, x1] x [y0, y1] (screen units) with expect(x, y).
int CountMismatches(const std::vector<uint32_t>& pixels, float x0, float x1, float y0, float y1,
                    const std::function<uint32_t(float, float)>& inside, int tolerance, std::string& report) {
    int bad = 0;
    for (int py = 0; py < SIZE; ++py) {
        for (int px = 0; px < SIZE; ++px) {
            const float cx = float(px) + 0.5f, cy = float(py) + 0.5f;
            const float margin = std::min({std::fabs(cx - x0), std::fabs(cx - x1), std::fabs(cy - y0), std::fabs(cy - y1)});
            const bool in = cx > x0 && cx < x1 && cy > y0 && cy < y1;
            if (margin <= 1.0f && (in || (cx > x0 - 1 && cx < x1 + 1 && cy > y0 - 1 && cy < y1 + 1))) continue;
            const uint32_t expected = in ? inside(cx, cy) : BACKGROUND;
            const uint32_t got = pixels[size_t(py) * SIZE + size_t(px)];
            bool off = false;
            for (int shift = 0; shift < 24; shift += 8)
                off |= std::abs(int((got >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance;
            if (off && ++bad <= 6) {
                char line[96];
                std::snprintf(line, sizeof line, "  (%d,%d) expected %06X got %06X\n", px, py, expected & 0xFFFFFF,
                              got & 0xFFFFFF);
                report += line;
            }
        }
    }
    return bad;
}

uint32_t AddClamped(uint32_t base, int r, int g, int b) {
    auto channel = [&](int shift, int add) { return uint32_t(std::min(255, int((base >> shift) & 0xFF) + add)) << shift; };
    return 0xFF000000 | channel(16, r) | channel(8, g) | channel(0, b);
}

TEST_F(Llvmpipe, AdditiveSpriteMatchesItsCpuImage) {
    StillOwner owner;
    QV_EffectEmitter data;
    SEmitterParams& d = data.m_param;
    d.m_iFacing = 0;
    d.m_iBlendKind = 3;
    d.m_aSizeMin[0] = d.m_aSizeMax[0] = 12;   // half width
    d.m_aSizeMin[1] = d.m_aSizeMax[1] = 8;    // half height
    d.m_aBoxMin[0] = d.m_aBoxMax[0] = -6;     // centred at (-6, 4)
    d.m_aBoxMin[1] = d.m_aBoxMax[1] = 4;
    std::fill_n(d.m_aVelocityMin, 3, 0.0f);
    std::fill_n(d.m_aVelocityMax, 3, 0.0f);
    for (float* c : {d.m_aColorStart, d.m_aColorMiddle, d.m_aColorEnd}) c[0] = 1, c[1] = 0.5f, c[2] = 0;
    std::fill_n(d.m_aAlpha, 3, 0.5f);
    QV_EftInstEmitter inst;
    inst.Attach(&data);
    ASSERT_TRUE(inst.Init(device.get(), &owner));
    inst.Tick(100);   // one sprite
    ASSERT_EQ(inst.LiveCount(), 1);
    const auto pixels = Frame([&] { inst.Render(device.get(), 1); });
    inst.Detach();

    // Vertex colour (255, 127, 0) with alpha 127, added with source alpha.
    const int alpha = 127;
    const uint32_t lit = AddClamped(BACKGROUND, 255 * alpha / 255, 127 * alpha / 255, 0);
    ASSERT_EQ(pixels.size(), size_t(SIZE * SIZE));
    EXPECT_EQ(pixels[size_t(ScreenY(4)) * SIZE + size_t(ScreenX(-6))] & 0xFFFFFF, lit & 0xFFFFFF);
    std::string report;
    const int bad = CountMismatches(pixels, ScreenX(-18), ScreenX(6), ScreenY(12), ScreenY(-4),
                                    [&](float, float) { return lit; }, 2, report);
    EXPECT_EQ(bad, 0) << report;
}

TEST_F(Llvmpipe, DynamicRibbonQuadFadesFromItsOlderSample) {
    StillOwner owner;
    QvMatrix12 a, b;
    a.SetIdentity();
    b.SetIdentity();
    a.Row(3).Set(0, -10, 0);
    b.Row(3).Set(0, 10, 0);
    owner.m_bones["a"] = a;
    owner.m_bones["b"] = b;
    QV_EffectDynRibbon data;
    SDynRibbonParams& d = data.m_param;
    d.m_strBoneA = "a";
    d.m_strBoneB = "b";
    d.m_iBlend1 = 2;   // alpha blend
    d.m_iFadeIn = 0;
    d.m_iHold = 0;
    d.m_iFadeOut = 100;
    d.m_iSampleInterval = 30;
    QV_EftInstDynRibbon inst;
    inst.Attach(&data);
    ASSERT_TRUE(inst.Init(device.get(), &owner));
    for (int tick = 1; tick <= 4; ++tick) {
        owner.m_world.Row(3).Set(tick <= 2 ? -20.0f : 20.0f, 0, 0);
        inst.Tick(16);   // samples at 32 ms (x = -20) and 64 ms (x = 20)
    }
    ASSERT_EQ(inst.Samples().size(), 2u);
    const auto pixels = Frame([&] { inst.Render(device.get(), 1); });
    inst.Detach();

    // Alpha 1 - 32 / 100 at the older sample, 1 at the newer; white over grey.
    const float older = float(int(0.68f * 255.0f)), newer = 255.0f;
    auto expect = [&](float cx, float) {
        const float t = (cx - ScreenX(-20)) / 40.0f;
        const float alpha = (older + (newer - older) * t) / 255.0f;
        const int grey = 0x40;
        const int v = int(std::lround(255.0f * alpha + float(grey) * (1 - alpha)));
        return 0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v);
    };
    ASSERT_EQ(pixels.size(), size_t(SIZE * SIZE));
    const uint32_t left = pixels[size_t(SIZE / 2) * SIZE + size_t(ScreenX(-18))] & 0xFF;
    const uint32_t right = pixels[size_t(SIZE / 2) * SIZE + size_t(ScreenX(18))] & 0xFF;
    EXPECT_LT(left + 30, right);   // the older side is fainter
    std::string report;
    const int bad = CountMismatches(pixels, ScreenX(-20), ScreenX(20), ScreenY(10), ScreenY(-10), expect, 4, report);
    EXPECT_EQ(bad, 0) << report;
}

TEST_F(Llvmpipe, BakedRibbonStripFadesWithTheAgeOfItsFrames) {
    // Frame m of both bones holds one sample at x = 10 m - 30 (model space),
    // bone A at y = -10 and bone B at y = 10; the owner stands at (4, 2).
    QV_Actor actor;
    for (int bone = 0; bone < 2; ++bone) {
        SBone& b = actor.m_vecBones.emplace_back();
        b.m_strName = bone == 0 ? "a" : "b";
        for (int m = 0; m < 8; ++m) {
            SBoneTrailFrame& frame = b.m_vecTrailFrames.emplace_back();
            frame.m_vecSamples.push_back({int16_t((10 * m - 30) * 100), int16_t(bone == 0 ? -1000 : 1000), 0});
        }
    }
    StillOwner owner;
    owner.m_pActor = &actor;
    owner.m_world.Row(3).Set(4, 2, 0);
    QV_EffectRibbon data;
    SRibbonParams& d = data.m_param;
    d.m_strBoneA = "a";
    d.m_strBoneB = "b";
    d.m_iBlend1 = 2;
    SRibbonKey key;
    key.m_dwFrame = 0;
    key.m_iEnd = 100;
    key.m_iFadeStart = 1000;   // no fade by frame
    key.m_iFadeIn = key.m_iHold = 0;
    key.m_iFadeOut = 300;
    d.m_track.Keys().push_back(key);
    QV_EftInstRibbon inst;
    inst.Attach(&data);
    ASSERT_TRUE(inst.Init(device.get(), &owner));
    inst.SetFrame(1);   // spawned at frame 1
    inst.SetFrame(5);   // draws frames 5 down to 1
    const auto pixels = Frame([&] { inst.Render(device.get(), 1); });
    inst.Detach();

    // Frame 1 is 133 ms old: alpha 1 - 133.3 / 300; frame 5 is new: alpha 1.
    const float older = float(int((1.0f - (4 * 1000.0f / 30.0f) / 300.0f) * 255.0f)), newer = 255.0f;
    auto expect = [&](float cx, float) {
        const float t = (cx - ScreenX(-16)) / 40.0f;
        const float alpha = (older + (newer - older) * t) / 255.0f;
        const int v = int(std::lround(255.0f * alpha + 64.0f * (1 - alpha)));
        return 0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v);
    };
    ASSERT_EQ(pixels.size(), size_t(SIZE * SIZE));
    EXPECT_NE(pixels[size_t(ScreenY(2)) * SIZE + size_t(ScreenX(4))] & 0xFFFFFF, BACKGROUND & 0xFFFFFF);
    std::string report;
    const int bad = CountMismatches(pixels, ScreenX(-16), ScreenX(24), ScreenY(12), ScreenY(-8), expect, 4, report);
    EXPECT_EQ(bad, 0) << report;
}

// A 24-bit BMP file of a width x width picture; pixel(column, row) gives the
// RGB colour, row 0 at the top.
qv_test::Bytes BmpFile(int width, const std::function<uint32_t(int, int)>& pixel) {
    const int rowBytes = (width * 3 + 3) & ~3;
    const uint32_t size = uint32_t(54 + rowBytes * width);
    qv_test::Bytes out(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(width));
    out[26] = 1;
    out[28] = 24;
    for (int row = 0; row < width; ++row) {
        uint8_t* line = out.data() + 54 + size_t(width - 1 - row) * size_t(rowBytes);   // bottom row first
        for (int column = 0; column < width; ++column) {
            const uint32_t c = pixel(column, row);
            line[column * 3 + 0] = uint8_t(c);
            line[column * 3 + 1] = uint8_t(c >> 8);
            line[column * 3 + 2] = uint8_t(c >> 16);
        }
    }
    return out;
}

TEST_F(Llvmpipe, ProjectedTextureCoversTheGroundGridAboveTheOwner) {
    // The decal: a blue ring two texels wide round four coloured quadrants.
    constexpr int TEXELS = 16;
    auto texel = [](int column, int row) -> uint32_t {
        if (column < 2 || column >= 14 || row < 2 || row >= 14) return 0x0000FF;
        if (row < 8) return column < 8 ? 0xFF0000 : 0x00FF00;
        return column < 8 ? 0xFFFF00 : 0xFFFFFF;
    };
    qv_test::ScratchDir dir{"qv_actor_projector"};
    ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "decal.bmp", BmpFile(TEXELS, texel)));
    QvgTexture* textures = device->GetTextureManager();
    ASSERT_NE(textures, nullptr);
    ASSERT_TRUE(textures->Init(device.get(), nullptr));
    ASSERT_TRUE(textures->AddSearchPath(dir.Path().string().c_str()));

    // Looking straight down from 19 above the owner, 90 degrees wide: the
    // grid (3 above the owner) is 16 away, so the texture spans x and y in
    // -16 .. 16 there; the view volume's box, and with it the grid, reaches
    // out to the far rectangle at +-24. Clamped addressing repeats the edge
    // texels (the ring's blue) out there, where wrapping would start the
    // quadrants again.
    StillOwner owner;
    QV_EffectProjector data;
    SProjectorParams& d = data.m_param;
    d.m_fFov = 90;
    d.m_fAspect = 1;
    d.m_fNear = 1;
    d.m_fFar = 24;
    d.m_aPosition[2] = 19;
    d.m_render.m_iBlendMode = 0;
    d.m_strTexture1 = "decal.bmp";
    d.m_byClamp = 1;
    d.m_byDiffuseStage = 0;
    d.m_byOntoOwner = 0;
    SProjectorKey key;
    key.m_aTexFactor[1] = 0.5f;   // the projected colour halves green
    d.m_track.Keys().push_back(key);
    key.m_dwFrame = 30;
    d.m_track.Keys().push_back(key);
    QV_EftInstProjector inst;
    inst.Attach(&data);
    ASSERT_TRUE(inst.Init(device.get(), &owner));
    inst.SetFrame(10);
    inst.Tick(16);
    EXPECT_EQ(inst.TextureFactor(), 0xFFFF7FFFu);
    EXPECT_NEAR(inst.BoxMax().x, 24.0f, 1e-3f);
    EXPECT_NEAR(inst.BoxMin().y, -24.0f, 1e-3f);
    const auto pixels = Frame([&] {
        device->SetRenderState(QVGRS_LIGHTING, 0);
        inst.Render(device.get(), 1);
    });
    inst.Detach();
    textures->Shutdown();

    // World (x, y) -> texture (0.5 + x / 32, 0.5 - y / 32), clamped.
    auto expect = [&](float x, float y) -> uint32_t {
        if (std::fabs(x) > 24 || std::fabs(y) > 24) return BACKGROUND;
        const float u = std::clamp(0.5f + x / 32, 0.0f, 0.999f), v = std::clamp(0.5f - y / 32, 0.0f, 0.999f);
        const uint32_t c = texel(int(u * TEXELS), int(v * TEXELS));
        const uint32_t green = ((c >> 8) & 0xFF) * 127 / 255;
        return 0xFF000000u | (c & 0xFF00FF) | green << 8;
    };
    ASSERT_EQ(pixels.size(), size_t(SIZE * SIZE));
    int bad = 0;
    std::string report;
    for (int py = 0; py < SIZE; ++py) {
        for (int px = 0; px < SIZE; ++px) {
            const float x = float(px) + 0.5f - HALF_VIEW, y = HALF_VIEW - (float(py) + 0.5f);
            bool nearEdge = false;
            for (const float edge : {-24.0f, -12.0f, 0.0f, 12.0f, 24.0f})
                nearEdge |= std::fabs(x - edge) <= 1.0f || std::fabs(y - edge) <= 1.0f;
            if (nearEdge) continue;
            const uint32_t expected = expect(x, y), got = pixels[size_t(py) * SIZE + size_t(px)];
            bool off = false;
            for (int shift = 0; shift < 24; shift += 8)
                off |= std::abs(int((got >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > 3;
            if (off && ++bad <= 6) {
                char line[96];
                std::snprintf(line, sizeof line, "  (%d,%d) expected %06X got %06X\n", px, py, expected & 0xFFFFFF,
                              got & 0xFFFFFF);
                report += line;
            }
        }
    }
    EXPECT_EQ(bad, 0) << report;
}

// Two instances of one skin draw its subsets from one kept index buffer per
// subset (nothing copied into the index ring), and after a device reset, which
// releases the kept buffers, they are made again and the picture is the same.
TEST_F(Llvmpipe, SkinInstancesShareKeptIndicesThatOutliveAReset) {
    QvEngineActor engine;
    ASSERT_TRUE(engine.Init(nullptr));
    QV_VaSkin* skin = qv_actor_test::MakeQuadSkin("cape", {"left", "right"}, 2);
    skin->m_vecSubsets[0].m_vecIndices = {0, 1, 2};   // the lower right half of the quad
    skin->m_vecSubsets[1].m_vecIndices = {0, 2, 3};   // the upper left half
    for (const char* name : {"left", "right"}) qv_actor_test::AddMaterial(skin, qv_actor_test::MakeStandard(name, 0, 1.0f));
    auto actor = qv_actor_test::MakeActor(skin);
    QV_ActorInstance* instances[2] = {};
    for (int i = 0; i < 2; ++i) {
        instances[i] = dynamic_cast<QV_ActorInstance*>(engine.CreateInstanceFromData(0, actor.get()));
        ASSERT_NE(instances[i], nullptr);
        ASSERT_TRUE(instances[i]->Create(device.get(), nullptr));
        // 12 units square, its corner at (-20, -6) or (4, -6): the position is scaled with the skin.
        instances[i]->SetScale(12, 12, 12);
        instances[i]->SetPosition((i == 0 ? -20.0f : 4.0f) / 12, -6.0f / 12, 0.0f);
        instances[i]->UpdateTransform();
        instances[i]->UpdateBones(0.0f);
    }
    qv_graph_dx8::QvgDeviceStreams* streams = device->GetDeviceStreams();
    ASSERT_NE(streams, nullptr);
    auto draw = [&] {
        for (QV_ActorInstance* instance : instances) instance->Render(device.get(), 2);
    };
    const auto before = Frame(draw);
    EXPECT_EQ(streams->GetKeptCount(), 2u) << "one buffer per subset for both instances";
    EXPECT_EQ(streams->Indices().GetHandedOut(), 0u) << "no index copied into the ring";
    ASSERT_EQ(before.size(), size_t(SIZE * SIZE));
    EXPECT_GT(std::count_if(before.begin(), before.end(), [](uint32_t p) { return p != BACKGROUND; }), 2 * 100)
        << "both quads drawn";

    ASSERT_TRUE(device->ResetDevice(false, SIZE + 8, SIZE, 32));
    EXPECT_EQ(streams->GetKeptCount(), 0u);
    ASSERT_TRUE(device->ResetDevice(false, SIZE, SIZE, 32));
    const auto after = Frame(draw);
    EXPECT_EQ(streams->GetKeptCount(), 2u);
    EXPECT_EQ(streams->Indices().GetHandedOut(), 0u);
    EXPECT_TRUE(after == before) << "the picture changed across the reset";
    for (QV_ActorInstance* instance : instances) engine.ReleaseInstance(instance);
    engine.Shutdown();
}

}  // namespace
}  // namespace qv_base
