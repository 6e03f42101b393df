// Effects drawn through the Direct3D 8-style device on llvmpipe, compared
// with images computed on the CPU from the drawing rules (a sprite square of
// one colour added over a grey background; a dynamic-ribbon quad whose alpha
// runs linearly from its older to its newer sample). Pixels within a pixel
// of an edge are left out: the rasteriser's tie rule decides them.
#include "qv_actor.h"
#include "qv_base.h"
#include "qv_base_events.h"
#include "qv_eft_inst_dyn_ribbon.h"
#include "qv_eft_inst_emitter.h"
#include "qv_eft_inst_ribbon.h"
#include "qv_event_broadcast.h"
#include "qv_math.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv_base
