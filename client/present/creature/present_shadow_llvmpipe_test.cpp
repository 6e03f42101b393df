// The creatures' shadows on the graphics device over llvmpipe: two sample
// wolves on a flat and on a sloped plane at shadow levels 0, 1 and 2 match
// their reviewed references (every channel within 6) with the silhouette
// drawn into a render target and filled on the processor; the real-time shadow
// only darkens the ground, lies on the side away from the light, and leaves
// every device state as it found it; the blob shadow is a dark patch.
#include "present_shadow.h"
#include "present_shadow_device.h"
#include "present_shadow_fill.h"

#include "present.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qvg_device_d3d8.h"
#include "qvm_camera.h"
#include "shadow_golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using present_harness::SHADOW_GOLDEN_SIZE;
using present_harness::SShadowGoldenCase;

constexpr int TOLERANCE = 6;

int ChannelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

struct ShadowLlvmpipe : qv_test::EventSystemTest {
    std::unique_ptr<present_harness::CShadowGolden> golden;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        golden = std::make_unique<present_harness::CShadowGolden>();
        std::string error;
        if (!golden->Start(broadcast, error)) GTEST_SKIP() << error;
    }
    void TearDown() override {
        golden.reset();
        g_nPresentShadowLevel = 1;
        EventSystemTest::TearDown();
    }
    std::vector<uint32_t> Draw(const SShadowGoldenCase& c, bool withShadow = true) {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(golden->Draw(c, pixels, withShadow)) << c.szName;
        return pixels;
    }
    // Runs the check with each shadow device: the render target's, then the
    // processor's fill, which must draw the same picture.
    template <class Check>
    void WithEachDevice(Check check) {
        for (bool fill : {false, true}) {
            SCOPED_TRACE(fill ? "the silhouette filled on the processor" : "the silhouette drawn into a render target");
            golden->UseFill(fill);
            check();
        }
    }
    // The window pixel of a ground point of the case's plane.
    void ProjectGround(float x, float y, float* px, float* py) const {
        const float p[3] = {x, y, golden->GroundZ(x, y)};
        golden->Project(p, px, py);
    }
};

TEST_F(ShadowLlvmpipe, EveryLevelOnFlatAndSlopedGroundMatchesItsReference) {
    WithEachDevice([&] {
        for (const SShadowGoldenCase& c : present_harness::ShadowGoldenCases()) {
            SCOPED_TRACE(c.szName);
            std::vector<uint32_t> reference;
            std::string error;
            ASSERT_TRUE(present_harness::ReadShadowPam(
                std::string(QV_TESTDATA_DIR "/shadow/") + c.szName + ".pam", reference, error))
                << error;
            const std::vector<uint32_t> frame = Draw(c);
            ASSERT_EQ(frame.size(), reference.size());
            int bad = 0;
            size_t first = 0;
            for (size_t i = 0; i < frame.size(); ++i)
                if (ChannelDifference(frame[i], reference[i]) > TOLERANCE && bad++ == 0) first = i;
            EXPECT_EQ(bad, 0) << "first at " << first % SHADOW_GOLDEN_SIZE << "," << first / SHADOW_GOLDEN_SIZE << ": "
                              << std::hex << frame[first] << " against " << reference[first];
        }
    });
}

// Level 1: only the local user's wolf has a real-time shadow. Against the
// same frame without the shadow device, every changed pixel is darker, and
// the darkened ground lies on the side away from the light (the shadow
// camera stands south-east, above): north-west of the wolf, not mirrored
// to any other side.
TEST_F(ShadowLlvmpipe, TheRealTimeShadowDarkensTheGroundAwayFromTheLight) {
    WithEachDevice([&] {
        for (const SShadowGoldenCase& c : present_harness::ShadowGoldenCases()) {
            if (c.nLevel != 1) continue;
            SCOPED_TRACE(c.szName);
            const std::vector<uint32_t> without = Draw(c, false);
            const std::vector<uint32_t> with = Draw(c, true);
            ASSERT_EQ(with.size(), without.size());
            double sx = 0, sy = 0;
            int darker = 0;
            for (size_t i = 0; i < with.size(); ++i) {
                if (with[i] == without[i]) continue;
                // One level of rounding at most: nothing the shadow draws lights a pixel.
                for (int shift = 0; shift < 24; shift += 8)
                    ASSERT_LE((with[i] >> shift) & 0xFF, ((without[i] >> shift) & 0xFF) + 1) << "pixel " << i;
                if (ChannelDifference(with[i], without[i]) < 20) continue;
                ++darker;
                sx += double(i % SHADOW_GOLDEN_SIZE);
                sy += double(i / SHADOW_GOLDEN_SIZE);
            }
            ASSERT_GT(darker, 15);
            const float cx = float(sx / darker), cy = float(sy / darker);
            // The four diagonal sides of the wolf, 40 units out: north-west is nearest.
            const float* at = present_harness::SHADOW_GOLDEN_USER_POS;
            const float sides[4][2] = {{-40, 40}, {40, 40}, {40, -40}, {-40, -40}};
            float distance[4];
            for (int k = 0; k < 4; ++k) {
                float px = 0, py = 0;
                ProjectGround(at[0] + sides[k][0], at[1] + sides[k][1], &px, &py);
                distance[k] = std::hypot(px - cx, py - cy);
            }
            EXPECT_LT(distance[0], distance[1]);
            EXPECT_LT(distance[0], distance[2]);
            EXPECT_LT(distance[0], distance[3]);
        }
    });
}

// The real-time shadow as the player sees it, at level 1 on both planes:
// against the frame without it, the ground under the wolf is a shade of its
// own colour (every channel scaled alike, as a flat grey silhouette gives,
// not tinted by a texture or a light), dark at the core (about half), with
// a soft edge (partly darkened pixels round the core, as the filtered
// target and the edge fade give), and it reaches the wolf's feet.
TEST_F(ShadowLlvmpipe, TheRealTimeShadowIsASoftEvenShadeAtTheCreaturesFeet) {
    WithEachDevice([&] {
        for (const SShadowGoldenCase& c : present_harness::ShadowGoldenCases()) {
            if (c.nLevel != 1) continue;
            SCOPED_TRACE(c.szName);
            const std::vector<uint32_t> without = Draw(c, false);
            const std::vector<uint32_t> with = Draw(c, true);
            ASSERT_EQ(with.size(), without.size());
            float feetX = 0, feetY = 0;
            const float* at = present_harness::SHADOW_GOLDEN_USER_POS;
            ProjectGround(at[0], at[1], &feetX, &feetY);
            int core = 0, edge = 0, tinted = 0;
            float darkest = 1.0f, nearest = 1e9f;
            for (size_t i = 0; i < with.size(); ++i) {
                if (with[i] == without[i] || ChannelDifference(with[i], without[i]) < 4) continue;
                float ratio[3];
                bool measurable = true;
                for (int k = 0; k < 3; ++k) {
                    const int before = int(without[i] >> (8 * k)) & 0xFF, after = int(with[i] >> (8 * k)) & 0xFF;
                    measurable = measurable && before >= 48;
                    ratio[k] = before > 0 ? float(after) / float(before) : 1.0f;
                }
                if (!measurable) continue;
                const float mean = (ratio[0] + ratio[1] + ratio[2]) / 3.0f;
                if (std::max({std::abs(ratio[0] - mean), std::abs(ratio[1] - mean), std::abs(ratio[2] - mean)}) > 0.06f)
                    ++tinted;
                darkest = std::min(darkest, mean);
                if (mean < 0.62f) ++core;
                else if (mean < 0.95f) ++edge;
                const float x = float(i % SHADOW_GOLDEN_SIZE), y = float(i / SHADOW_GOLDEN_SIZE);
                if (mean < 0.8f) nearest = std::min(nearest, std::hypot(x - feetX, y - feetY));
            }
            EXPECT_EQ(tinted, 0) << "a shade of the ground's own colour";
            EXPECT_GT(core, 8);
            EXPECT_NEAR(darkest, 0.5f, 0.08f) << "the core halves the ground";
            EXPECT_GE(edge * 5, core) << "a soft edge round the core";
            EXPECT_LE(nearest, 5.0f) << "the shade reaches the wolf's feet";
        }
    });
}

// Nothing a shadow draws lights the ground: no pixel of any frame is
// brighter than the bare ground in any channel (the creatures are grey and
// darker, the clear colour too). At level 0 only the local user's wolf has a
// shadow, its blob: pixels of the ground's hue (red over green over blue,
// unlike the creatures' grey) darker than the ground can only be that blob,
// and it leaves a patch of them beside the wolf.
TEST_F(ShadowLlvmpipe, TheBlobShadowIsADarkPatchNeverALightOne) {
    constexpr uint32_t ground = present_harness::SHADOW_GOLDEN_GROUND & 0xFFFFFFu;
    for (const SShadowGoldenCase& c : present_harness::ShadowGoldenCases()) {
        SCOPED_TRACE(c.szName);
        const std::vector<uint32_t> frame = Draw(c);
        ASSERT_EQ(frame.size(), size_t(SHADOW_GOLDEN_SIZE) * SHADOW_GOLDEN_SIZE);
        int shaded = 0;
        for (size_t i = 0; i < frame.size(); ++i) {
            const int r = int(frame[i] >> 16) & 0xFF, g = int(frame[i] >> 8) & 0xFF, b = int(frame[i]) & 0xFF;
            ASSERT_LE(r, int(ground >> 16) & 0xFF) << "pixel " << i % SHADOW_GOLDEN_SIZE << "," << i / SHADOW_GOLDEN_SIZE;
            ASSERT_LE(g, int(ground >> 8) & 0xFF) << "pixel " << i % SHADOW_GOLDEN_SIZE << "," << i / SHADOW_GOLDEN_SIZE;
            ASSERT_LE(b, int(ground) & 0xFF) << "pixel " << i % SHADOW_GOLDEN_SIZE << "," << i / SHADOW_GOLDEN_SIZE;
            if (frame[i] != ground && r > g + 4 && g > b + 4 && ChannelDifference(frame[i], ground) >= 20) ++shaded;
        }
        if (c.nLevel == 0) {
            EXPECT_GT(shaded, 15);
        }
    }
}

// The benchmark's crowd: the creatures asked for join the pair on the next
// frame, each level's frame draws with them, and Redraw draws it again the
// same without ticking anything.
TEST_F(ShadowLlvmpipe, ACrowdJoinsThePairAndRedrawsTheSameFrame) {
    golden->SetCrowd(10);
    const SShadowGoldenCase c{"crowd", 2, false};
    const std::vector<uint32_t> first = Draw(c);
    EXPECT_EQ(golden->GetCreatureCount(), 12);
    ASSERT_TRUE(golden->Redraw());
    std::vector<uint32_t> again;
    ASSERT_TRUE(golden->Device().m_pd3dDevice->ReadBackBuffer(again));
    for (uint32_t& p : again) p &= 0xFFFFFFu;
    EXPECT_EQ(again, first);
    // More creatures, more of the frame covered than by the pair alone.
    std::vector<uint32_t> pair;
    std::string error;
    ASSERT_TRUE(present_harness::ReadShadowPam(std::string(QV_TESTDATA_DIR "/shadow/level2_flat.pam"), pair, error))
        << error;
    auto ground = [](const std::vector<uint32_t>& frame) {
        int n = 0;
        for (uint32_t p : frame) n += p == (present_harness::SHADOW_GOLDEN_GROUND & 0xFFFFFFu) ? 1 : 0;
        return n;
    };
    EXPECT_LT(ground(first) + 50, ground(pair));
}

// The silhouette is drawn with the camera's very matrices, into the target,
// and the receiver's drawing puts back every state it changes.
TEST_F(ShadowLlvmpipe, TheShadowLeavesTheDeviceAsItFoundIt) {
    qv_graph_dx8::QvgDeviceD3D8& device = golden->Device();
    CPresentShadowDevice& shadow = golden->Shadow();
    ASSERT_TRUE(device.BeginScene());
    qv_base::QvCamera view;
    view.SetProjection(0.8f, 1.0f, 5.0f, 900.0f);
    view.LookAt(qv_base::QvVector3(10, -300, 200), qv_base::QvVector3(0, 0, 0), qv_base::QvVector3(0, 0, 1));
    device.SetCamera(&view);
    qv_base::QvMatrix16 world;
    world.SetIdentity();
    world.Translate(3.0f, 4.0f, 5.0f);
    ASSERT_TRUE(device.SetTransform(qv_graph::QVGTS_WORLD, &world));
    device.EnableFog(true);
    ASSERT_TRUE(device.SetMaterialColor(0.2f, 0.4f, 0.6f, 0.8f));
    ASSERT_TRUE(device.SetVertexFormat(qv_graph::QVG_VERTEX_DEBUG_TEX));
    device.SetTextureAddress(qv_graph::QVGTADDRESS_MIRROR);
    (void)device.SetRenderState(qv_graph::QVGRS_LIGHTING, 1);
    (void)device.SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, 1);

    struct Snapshot {
        uint32_t states[qv_graph::QVGRS_COUNT];
        qv_base::QvMatrix16 world, view, projection;
        bool fog;
        qv_graph::QvgMaterial material;
        uint32_t format;
        int32_t address, targets;
        qv_base::QvCamera* camera;
    };
    auto take = [&device]() {
        Snapshot s{};
        for (int32_t i = 0; i < qv_graph::QVGRS_COUNT; ++i) s.states[i] = device.GetRenderState(i);
        (void)device.GetTransform(qv_graph::QVGTS_WORLD, &s.world);
        (void)device.GetTransform(qv_graph::QVGTS_VIEW, &s.view);
        (void)device.GetTransform(qv_graph::QVGTS_PROJECTION, &s.projection);
        s.fog = device.m_bFogEnable;
        s.material = device.GetMaterial();
        s.format = device.GetVertexFormat();
        s.address = device.m_iTextureAddress;
        s.targets = device.GetRenderTargetStackSize();
        s.camera = device.GetCamera();
        return s;
    };
    const Snapshot before = take();

    const float pos[3] = {0, 0, 0};
    SShadowCamera camera;
    MakeShadowCamera(pos, 30.0f, camera);
    ASSERT_TRUE(shadow.BeginSilhouette(camera));
    EXPECT_NE(shadow.GetTarget(), 0);
    EXPECT_EQ(device.GetRenderTargetStackSize(), before.targets + 1);
    qv_base::QvMatrix16 m;
    ASSERT_TRUE(device.GetTransform(qv_graph::QVGTS_VIEW, &m));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], camera.view[i], 1e-4f) << "view " << i;
    ASSERT_TRUE(device.GetTransform(qv_graph::QVGTS_PROJECTION, &m));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], camera.projection[i], 1e-4f) << "projection " << i;
    EXPECT_FALSE(device.m_bFogEnable);
    EXPECT_EQ(device.GetMaterial().dwDiffuse, 0xFF7F7F7Fu);
    EXPECT_FALSE(shadow.BeginSilhouette(camera)) << "one silhouette at a time";
    shadow.EndSilhouette();

    ShadowReceiver receiver;
    const float half[3] = {60, 60, 60};
    struct CNoGround final : IPresentGround {
        bool GetGroundHeight(float, float, float*) const override { return false; }
        void DrawBox(const float*, const float*) override {}
    } none;
    BuildShadowReceiver(none, pos, half, receiver);
    std::vector<SShadowVertex> stream(size_t(receiver.nVertexCount));
    ASSERT_EQ(ProjectShadowReceiver(receiver, camera, stream.data()), 9);
    shadow.DrawReceiver(stream.data(), int32_t(stream.size()), receiver.awIndex, receiver.nIndexCount);
    (void)device.EndScene();

    const Snapshot after = take();
    // The blocks' own states are set by each draw's block; every other one is as it was.
    for (int32_t i = 0; i < qv_graph::QVGRS_COUNT; ++i)
        if (!CPresentShadowDevice::IsBlockState(i)) {
            EXPECT_EQ(after.states[i], before.states[i]) << "state " << i;
        }
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(after.world.m[i], before.world.m[i]) << "world " << i;
        EXPECT_EQ(after.view.m[i], before.view.m[i]) << "view " << i;
        EXPECT_EQ(after.projection.m[i], before.projection.m[i]) << "projection " << i;
    }
    EXPECT_EQ(after.fog, before.fog);
    EXPECT_EQ(after.material.dwDiffuse, before.material.dwDiffuse);
    EXPECT_EQ(after.material.dwAmbient, before.material.dwAmbient);
    EXPECT_EQ(after.format, before.format);
    EXPECT_EQ(after.address, before.address);
    EXPECT_EQ(after.targets, before.targets);
    EXPECT_EQ(after.camera, before.camera);
}

// The shadow camera's matrices are the engine camera's for the same eye,
// target and lens: the silhouette and the receiver's coordinates agree.
// The silhouette filled on the processor covers the pixels whose centres
// (integer positions on the picture) lie inside its triangles: an edge
// through a centre gives it to the triangle on its top or left side only, so
// two triangles sharing an edge cover each centre once and a square's right
// and bottom edges take none. Through a texture matrix of identity the
// picture spans -1..1 left to right and 1..-1 top to bottom. The graphics
// device is untouched until the silhouette ends.
TEST_F(ShadowLlvmpipe, TheFilledSilhouetteCoversThePixelCentresInsideItsTriangles) {
    CPresentShadowFill& shadow = golden->Fill();
    SShadowCamera camera;
    for (int i = 0; i < 16; ++i) camera.texture[i] = i % 5 == 0 ? 1.0f : 0.0f;
    camera.fNear = 0.5f;
    // The picture's pixel (x, y) as a world point under that matrix.
    auto at = [](float x, float y) { return std::array<float, 3>{x / 128.0f - 1.0f, 1.0f - y / 128.0f, 0.0f}; };
    auto covered = [&] {
        int count = 0;
        for (uint32_t p : shadow.GetPixels()) count += p == CPresentShadowFill::SILHOUETTE_COLOR ? 1 : 0;
        return count;
    };
    auto square = [&](float x0, float y0, float x1, float y1, bool turned) {
        std::vector<float> xyz;
        for (const auto& corner : {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)})
            xyz.insert(xyz.end(), corner.begin(), corner.end());
        const std::vector<uint32_t> indices =
            turned ? std::vector<uint32_t>{0, 2, 1, 0, 3, 2} : std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
        ASSERT_TRUE(shadow.BeginSilhouette(camera));
        shadow.DrawSilhouette(xyz.data(), 4, indices.data(), 6);
        shadow.EndSilhouette();
    };
    const int targets = golden->Device().GetRenderTargetStackSize();
    const struct {
        const char* what;
        float x0, y0, x1, y1;
        bool turned;
        int covered;
    } cases[] = {
        {"edges on centres: 10..19 by 10..19", 10, 10, 20, 20, false, 100},
        {"either face", 10, 10, 20, 20, true, 100},
        {"edges between centres", 9.5f, 9.5f, 19.5f, 19.5f, false, 100},
        {"narrower than a pixel, between centres", 30.2f, 30.0f, 30.8f, 40.0f, false, 0},
        {"the whole picture", 0, 0, 256, 256, false, 256 * 256},
        {"past every edge", -50, -50, 300, 300, false, 256 * 256},
        {"wholly off the picture", 300, 10, 400, 20, false, 0},
    };
    for (const auto& c : cases) {
        square(c.x0, c.y0, c.x1, c.y1, c.turned);
        EXPECT_EQ(covered(), c.covered) << c.what << " (the last silhouette's pixels are cleared first)";
    }
    EXPECT_EQ(golden->Device().GetRenderTargetStackSize(), targets) << "no render target is pushed";
    square(10, 10, 20, 20, false);
    const auto& pixels = shadow.GetPixels();
    EXPECT_EQ(pixels[10 * 256 + 10], CPresentShadowFill::SILHOUETTE_COLOR);
    EXPECT_EQ(pixels[19 * 256 + 19], CPresentShadowFill::SILHOUETTE_COLOR);
    EXPECT_EQ(pixels[20 * 256 + 19], 0u);
    EXPECT_EQ(pixels[19 * 256 + 20], 0u);

    // Triangles behind the near plane, or with an index past the positions, are dropped.
    const std::array<float, 9> near{-1, -1, 0, 1, -1, 0, 0, 1, 0};
    const uint32_t behind[] = {0, 1, 2};
    camera.fNear = 2.0f;
    ASSERT_TRUE(shadow.BeginSilhouette(camera));
    EXPECT_FALSE(shadow.BeginSilhouette(camera)) << "one silhouette at a time";
    shadow.DrawSilhouette(near.data(), 3, behind, 3);
    shadow.EndSilhouette();
    EXPECT_EQ(covered(), 0);
    camera.fNear = 0.5f;
    ASSERT_TRUE(shadow.BeginSilhouette(camera));
    const uint32_t past[] = {0, 1, 3};
    shadow.DrawSilhouette(near.data(), 3, past, 3);
    shadow.DrawSilhouette(near.data(), 3, behind, 2);
    shadow.EndSilhouette();
    EXPECT_EQ(covered(), 0);
    EXPECT_NE(shadow.GetTarget(), 0);
}

// Random triangles on the subpixel grid (thin, large, past the edges,
// either face) fill exactly the centres a centre-by-centre test of the three
// edges gives, with the top-left rule deciding centres on an edge.
TEST_F(ShadowLlvmpipe, TheFilledSilhouetteMatchesACentreByCentreTest) {
    CPresentShadowFill& shadow = golden->Fill();
    SShadowCamera camera;
    for (int i = 0; i < 16; ++i) camera.texture[i] = i % 5 == 0 ? 1.0f : 0.0f;
    camera.fNear = 0.5f;
    uint32_t seed = 12345u;
    auto next = [&seed](int64_t lo, int64_t hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + int64_t((seed >> 8) % uint32_t(hi - lo + 1));
    };
    for (int round = 0; round < 300; ++round) {
        // Corners in 1/256 of a pixel; a third of them snapped to whole or
        // half pixels, where the edge and tie rules decide.
        const int64_t reach = round % 3 == 0 ? 12 * 256 : 300 * 256;
        const int64_t cx = next(-20 * 256, 276 * 256), cy = next(-20 * 256, 276 * 256);
        int64_t v[3][2];
        for (auto& corner : v)
            for (int64_t& coordinate : corner) {
                coordinate = (&coordinate == &corner[0] ? cx : cy) + next(-reach, reach);
                if (round % 3 == 1) coordinate = coordinate / 128 * 128;
            }
        float xyz[9];
        for (int k = 0; k < 3; ++k) {
            xyz[3 * k] = float(double(v[k][0]) / 32768.0 - 1.0);
            xyz[3 * k + 1] = float(1.0 - double(v[k][1]) / 32768.0);
            xyz[3 * k + 2] = 0.0f;
        }
        const uint32_t indices[3] = {0, 1, 2};
        ASSERT_TRUE(shadow.BeginSilhouette(camera));
        shadow.DrawSilhouette(xyz, 3, indices, 3);
        shadow.EndSilhouette();

        auto edge = [](const int64_t* a, const int64_t* b, int64_t x, int64_t y) {
            return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
        };
        const int64_t *a = v[0], *b = v[1], *c = v[2];
        const int64_t area = edge(a, b, c[0], c[1]);
        if (area < 0) std::swap(b, c);
        auto owns = [](const int64_t* p, const int64_t* q) {
            const int64_t dx = q[0] - p[0], dy = q[1] - p[1];
            return (dy == 0 && dx > 0) || dy < 0;
        };
        int wrong = 0;
        const auto& pixels = shadow.GetPixels();
        for (int64_t y = 0; y < 256; ++y)
            for (int64_t x = 0; x < 256; ++x) {
                const int64_t px = x * 256, py = y * 256;
                auto inside = [&](const int64_t* p, const int64_t* q) {
                    const int64_t e = edge(p, q, px, py);
                    return e > 0 || (e == 0 && owns(p, q));
                };
                const bool want = area != 0 && inside(b, c) && inside(c, a) && inside(a, b);
                const bool got = pixels[size_t(y * 256 + x)] == CPresentShadowFill::SILHOUETTE_COLOR;
                wrong += want != got ? 1 : 0;
            }
        ASSERT_EQ(wrong, 0) << "round " << round << ": (" << v[0][0] << "," << v[0][1] << ") (" << v[1][0] << ","
                            << v[1][1] << ") (" << v[2][0] << "," << v[2][1] << ")";
    }
}

// The fill draws only the receiver's triangles whose texture coordinates
// come within a texel of the silhouette; the frame's colours are the ones
// the whole receiver draws, pixel for pixel, also where the receiver runs
// past the picture and its clamped edge is read. (The back buffer's alpha,
// which no frame shows, is left as it was under the triangles not drawn.)
// An empty silhouette draws nothing.
TEST_F(ShadowLlvmpipe, TheFilledShadowDrawsOnlyTheReceiverThatReachesTheSilhouette) {
    CPresentShadowFill& shadow = golden->Fill();
    qv_graph_dx8::QvgDeviceD3D8& device = golden->Device();
    // The picture spans -100..100 on x (left to right) and 100..-100 on y.
    SShadowCamera camera;
    for (int i = 0; i < 16; ++i) camera.texture[i] = i == 0 || i == 5 ? 0.01f : i == 10 || i == 15 ? 1.0f : 0.0f;
    camera.fNear = 0.5f;
    // The receiver: a flat grid over -140..140 on both axes, 14 x 14 squares.
    constexpr int kSide = 15;
    std::vector<SShadowVertex> grid;
    std::vector<uint16_t> all;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            const float x = -140.0f + 20.0f * float(i), y = -140.0f + 20.0f * float(j);
            const float u = x * 0.005f + 0.5f, v = 0.5f - y * 0.005f;
            grid.push_back({x, y, 0.0f, u, v, u, v});
        }
    for (int j = 0; j + 1 < kSide; ++j)
        for (int i = 0; i + 1 < kSide; ++i) {
            const auto k = uint16_t(j * kSide + i);
            all.insert(all.end(), {k, uint16_t(k + 1), uint16_t(k + kSide), uint16_t(k + 1), uint16_t(k + kSide + 1),
                                   uint16_t(k + kSide)});
        }
    qv_base::QvCamera view;
    view.SetProjection(1.2f, 1.0f, 5.0f, 2000.0f);
    view.LookAt(qv_base::QvVector3(0, -260, 320), qv_base::QvVector3(0, 0, 0), qv_base::QvVector3(0, 0, 1));
    // One frame of the ground with the receiver drawn by `draw`; the
    // triangles it sent to the device.
    auto frame = [&](auto draw, std::vector<uint32_t>& pixels) {
        const uint64_t before = device.m_pd3dDevice->GlStats().primitivesDrawn;
        EXPECT_TRUE(device.BeginScene());
        EXPECT_TRUE(device.Clear(false, true, true, present_harness::SHADOW_GOLDEN_GROUND, 1.0f, 0));
        device.SetCamera(&view);
        draw();
        (void)device.EndScene();
        EXPECT_TRUE(device.m_pd3dDevice->ReadBackBuffer(pixels));
        return device.m_pd3dDevice->GlStats().primitivesDrawn - before;
    };
    const struct {
        const char* what;
        float x0, y0, x1, y1;   // the silhouette's square, in world units
        int drawnAtMost;        // of the 392 triangles
    } cases[] = {
        // Each edge lies a few texels past a grid line: the squares beyond
        // it take that sliver of the silhouette and must be drawn.
        {"a small silhouette in the middle", -23, -18, 22, 24, 72},
        {"a silhouette on the picture's right edge", 78, -42, 130, 38, 96},
        {"no silhouette", 300, 300, 320, 320, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const float xyz[12] = {c.x0, c.y0, 0, c.x1, c.y0, 0, c.x1, c.y1, 0, c.x0, c.y1, 0};
        const uint32_t square[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_TRUE(shadow.BeginSilhouette(camera));
        shadow.DrawSilhouette(xyz, 4, square, 6);
        shadow.EndSilhouette();
        std::vector<uint32_t> whole, culled;
        const uint64_t wholeDrawn = frame(
            [&] {
                DrawShadowReceiver(device, shadow.GetTarget(), shadow.GetAlphaTexture(), shadow.IsTwoStage(),
                                   grid.data(), int32_t(grid.size()), all.data(), int32_t(all.size()));
            },
            whole);
        const uint64_t culledDrawn = frame(
            [&] { shadow.DrawReceiver(grid.data(), int32_t(grid.size()), all.data(), int32_t(all.size())); },
            culled);
        EXPECT_EQ(wholeDrawn, all.size() / 3);
        EXPECT_LE(culledDrawn, uint64_t(c.drawnAtMost));
        ASSERT_EQ(whole.size(), culled.size());
        int darkened = 0, differing = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            darkened += (whole[i] & 0xFFFFFF) != (present_harness::SHADOW_GOLDEN_GROUND & 0xFFFFFF) ? 1 : 0;
            differing += (whole[i] & 0xFFFFFF) != (culled[i] & 0xFFFFFF) ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
        if (c.drawnAtMost > 0) {
            EXPECT_GT(darkened, 0) << "the frame shows the shadow";
        }
    }
}

TEST(ShadowCamera, MatricesAreTheEngineCamerasForTheSameView) {
    const float pos[3] = {120.0f, -40.0f, 15.0f};
    SShadowCamera camera;
    MakeShadowCamera(pos, 20.0f, camera);
    qv_base::QvCamera engine;
    engine.SetProjection(camera.fFovRadians, 1.0f, 10.0f, 3000.0f);
    engine.LookAt(qv_base::QvVector3(220.0f, -140.0f, 255.0f), qv_base::QvVector3(120.0f, -40.0f, 25.0f),
                  qv_base::QvVector3(0, 0, 1));
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(camera.view[i], engine.GetView().m[i], 1e-3f) << i;
        EXPECT_NEAR(camera.projection[i], engine.GetProjection().m[i], 1e-5f) << i;
        EXPECT_NEAR(camera.texture[i], engine.GetViewProjection().m[i], 1e-3f) << i;
    }
}

}  // namespace
