/*
 * Checks the sky without a graphics context: a null device records the calls made to it and a fake
 * texture manager hands out handles. Every test gets a fresh sky from the fixture and calls Render
 * before it looks at shapes, because the first Render is what builds them. The tests then read
 * back matrices, recorded call texts, vertices and texture handles.
 */
#include "kbx_sky.h"

#include "qvg_device_null.h"
#include "qvg_shape.h"
#include "qvg_texture_fake.h"
#include "qvm_camera.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <memory>

using namespace qv_graph;
using qv_base::QvVector3;

namespace {

// The sky is declared after the device and is therefore destroyed before it; its destructor still
// releases textures through the device, so this order must stay.
struct SkyFixture : ::testing::Test {
    SkyFixture() {
        auto textures = std::make_unique<qv_test::FakeTexture>();
        // The raw pointer is taken before ownership moves to the device, and stays usable only
        // while the device keeps the manager.
        fake = textures.get();
        device.SetTextureManager(std::move(textures));
        // The eye has a different value on each axis, so a mixed-up translation component would
        // show; the view runs along +y with z up.
        camera.LookAt(QvVector3(100.0f, 200.0f, 300.0f), QvVector3(100.0f, 300.0f, 300.0f), QvVector3(0, 0, 1));
    }
    // The next handle the fake hands out counts the textures made so far.
    int32_t TexturesMade() { return fake->Add(0, 1, 1) - 1; }

    QvgDeviceNull device;
    qv_test::FakeTexture* fake = nullptr;
    qv_base::QvCamera camera;
    KbxEnvSkyBox sky;
};

uint32_t ColorOf(const QvgShapeBlock* shape, int32_t i) {
    uint32_t color = 0;
    shape->GetColor(i, color);
    return color;
}

}  // namespace

TEST_F(SkyFixture, TurnsByElapsedTimeWhateverTheFrameRate) {
    // 100 s as 400 frames of 0.25 s, then the eye moves: the turn is kept,
    // the translation replaced.
    device.SetFrameTime(0.0, 0.25f);
    // 400 x 0.25 s x 0.01 gives 1 radian for the box and, at 0.02, 2 radians for the clouds; both
    // lie below pi, so atan2 returns them unwrapped.
    for (int i = 0; i < 400; ++i) sky.Render(&camera, &device, 0);
    // These are references into the sky, so the checks after the later Render see its new values
    // without fetching them again.
    const auto& a = sky.GetTransformA();
    const auto& b = sky.GetTransformB();
    EXPECT_NEAR(std::atan2(a.Get(0, 1), a.Get(0, 0)), 1.0f, 1e-3f);
    EXPECT_NEAR(std::atan2(b.Get(0, 1), b.Get(0, 0)), 2.0f, 1e-3f);
    EXPECT_FLOAT_EQ(a.Get(3, 0), 100.0f);
    EXPECT_FLOAT_EQ(b.Get(3, 2), 300.0f);

    camera.LookAt(QvVector3(-50.0f, 0.0f, 10.0f), QvVector3(0, 0, 10.0f), QvVector3(0, 0, 1));
    // With no time elapsed the turn must stand still, which leaves the new eye position as the
    // only change.
    device.SetFrameTime(0.0, 0.0f);
    sky.Render(&camera, &device, 0);
    EXPECT_NEAR(std::atan2(a.Get(0, 1), a.Get(0, 0)), 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(a.Get(3, 0), -50.0f);
    EXPECT_FLOAT_EQ(a.Get(3, 2), 10.0f);
}

TEST_F(SkyFixture, DrawsThreeShapesWithDepthLightAndFogOffThenRestores) {
    // All three start switched on, so both the switching off and the restoring can be seen.
    device.SetRenderState(QVGRS_ZWRITEENABLE, 1);
    device.SetRenderState(QVGRS_LIGHTING, 1);
    device.EnableFog(true);
    // Drops the setup calls above, so the counts and the order below concern Render alone.
    device.ClearCalls();
    sky.Render(&camera, &device, 0);
    EXPECT_EQ(device.CallsNamed("DrawIndexPrimitive").size(), 3u);
    const auto shaders = device.CallsNamed("SetShader");
    ASSERT_EQ(shaders.size(), 3u);
    EXPECT_EQ(shaders[0].args, "0 1 0 4 5 0xFFFFFFFF 1");   // box: no culling
    EXPECT_EQ(shaders[1].args, "0 1 1 4 5 0xFFFFFFFF 1");   // cone: blended
    EXPECT_EQ(shaders[2].args, "0 1 1 4 5 0xFFFFFFFF 1");   // band: blended
    const auto texts = device.CallTexts();
    const auto first = std::find(texts.begin(), texts.end(), "SetRenderState 1 0");
    const auto draw = std::find(texts.begin(), texts.end(), device.CallsNamed("DrawIndexPrimitive")[0].Text());
    // Had the state call not been recorded, first would be the end iterator and this comparison
    // would fail too.
    EXPECT_LT(first, draw);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "EnableFog 0"), texts.end());
    EXPECT_EQ(device.GetRenderState(QVGRS_ZWRITEENABLE), 1u);
    EXPECT_EQ(device.GetRenderState(QVGRS_LIGHTING), 1u);
    EXPECT_TRUE(device.m_bFogEnable);
}

TEST_F(SkyFixture, GeometryFollowsTheShapeRules) {
    sky.Render(&camera, &device, 0);
    const QvgShapeBlock* cone = sky.GetCone();
    const QvgShapeBlock* band = sky.GetCylinder();
    ASSERT_NE(cone, nullptr);
    ASSERT_NE(band, nullptr);
    float lowest = 1e9f, highest = -1e9f;
    QvVector3 p;
    for (int32_t i = 0; i < cone->iVertexCount; ++i) {
        cone->GetPosition(i, p);
        lowest = std::fmin(lowest, p.z);
        highest = std::fmax(highest, p.z);
    }
    // A centred cone of height 4000 reaches from -2000 to 2000, and the lift of 1000 gives these
    // bounds.
    EXPECT_FLOAT_EQ(lowest, -1000.0f);
    EXPECT_FLOAT_EQ(highest, 3000.0f);
    float u = 0, v = 0, smallestV = 1.0f;
    for (int32_t i = 0; i < band->iVertexCount; ++i) {
        band->GetTexCoord(i, u, v);
        smallestV = std::fmin(smallestV, v);
    }
    // The smallest v would be 0 if the top ring had not been moved.
    EXPECT_FLOAT_EQ(smallestV, 0.01f);
    sky.GetBox()->GetPosition(0, p);
    // Half of 6200 and half of 9100; the absolute values make it irrelevant which corner vertex 0
    // is.
    EXPECT_FLOAT_EQ(std::fabs(p.x), 3100.0f);
    EXPECT_FLOAT_EQ(std::fabs(p.z), 4550.0f);
}

TEST_F(SkyFixture, ColoursFollowTheLastCallThatReachesEachShape) {
    sky.Render(&camera, &device, 0);
    sky.SetSkyColor(0x00102030);
    EXPECT_EQ(sky.GetSkyColor(), 0xFF102030u);
    EXPECT_EQ(ColorOf(sky.GetBox(), 5), 0xFF102030u);

    sky.SetFogColor(0x80AABBCC);
    sky.SetCloudColor(0x00445566);
    // The cloud colour came last and reaches the band too, replacing the fog colour there.
    EXPECT_EQ(ColorOf(sky.GetCylinder(), 0), 0xFF445566u);
    EXPECT_EQ(ColorOf(sky.GetCone(), 0), 0xFF445566u);
    // Unlike a repeated texture name, a repeated colour is not skipped: it is written to the band
    // again, and the cone keeps the cloud colour.
    sky.SetFogColor(0x80AABBCC);
    EXPECT_EQ(ColorOf(sky.GetCylinder(), 3), 0x80AABBCCu);
    EXPECT_EQ(ColorOf(sky.GetCone(), 3), 0xFF445566u);
}

TEST_F(SkyFixture, TexturesLoadOncePerNameAndAgainAfterTheDeviceGoes) {
    sky.SetBackgroundTexture("sky\\sky_background.bmp");   // no device yet: stored only
    sky.SetCloudTexture("sky\\sky_cloud1.bmp");
    EXPECT_EQ(sky.GetBackgroundState().aStages[0].iTexture, 0);
    sky.Render(&camera, &device, 0);
    const int32_t background = sky.GetBackgroundState().aStages[0].iTexture;
    EXPECT_NE(background, 0);
    EXPECT_NE(sky.GetCloudState().aStages[0].iTexture, 0);
    EXPECT_EQ(sky.GetFogState().aStages[0].iTexture, 0);   // no name, no texture
    sky.SetBackgroundTexture("sky\\sky_background.bmp");
    // An unchanged handle shows that the repeated name was not loaded a second time.
    EXPECT_EQ(sky.GetBackgroundState().aStages[0].iTexture, background);
    sky.SetFogTexture("sky\\sky_fog.tga");   // device known: loaded at once
    EXPECT_NE(sky.GetFogState().aStages[0].iTexture, 0);

    sky.ReleaseDeviceObjects();
    EXPECT_EQ(sky.GetBox(), nullptr);
    EXPECT_EQ(sky.GetBackgroundState().aStages[0].iTexture, 0);
    const int32_t before = TexturesMade();
    sky.Render(&camera, &device, 0);
    EXPECT_NE(sky.GetBox(), nullptr);
    // If the first probe took handle n, the reloads take n+1 to n+3 and the second probe n+4,
    // hence a difference of 4.
    EXPECT_EQ(TexturesMade() - before, 4);   // three names again, plus the probe
}
