// The terrain pass drawn by the graphics device on llvmpipe, looked at from
// above: one quad over a whole block, textures of one colour each, lighting
// cut down to the vertex colour (emissive) and the sun's specular, so every
// expected pixel is worked out from the pass's rules (no stored image).
#include "kbx_block_graph.h"
#include "kbx_scene_render.h"
#include "kbx_scene_render_drawer.h"
#include "kbx_terrain_buffers.h"
#include "kbx_terrain_manager.h"
#include "qv_base.h"
#include "qv_event_broadcast.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvg_stream_device.h"
#include "qvm_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

using namespace qv_graph;
using qv_base::QvVector3;

namespace {

constexpr int32_t SIDE = 64;
constexpr float BLOCK = float(KBX_BLOCK_SIZE);

float Channel(uint32_t argb, int shift) { return float((argb >> shift) & 0xFF) / 255.0f; }

class TerrainPixels : public testing::Test {
protected:
    void SetUp() override {
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        broadcast.Init();
        window.m_rcClient = {0, 0, SIDE, SIDE};
        device.SetEventBroadcast(&broadcast);
        device.SetRenderWindow(&window);
        // The device's texture manager starts with the device, as the engine starts it.
        ASSERT_TRUE(device.Init(nullptr));
        initialised = true;
        if (!device.CreateDevice()) GTEST_SKIP() << "no GL context can be made here";
        created = true;
        camera.LookAt(QvVector3(BLOCK / 2, BLOCK / 2, 1000), QvVector3(BLOCK / 2, BLOCK / 2, 0), QvVector3(0, 1, 0));
        camera.SetOrthographic(-BLOCK / 2, -BLOCK / 2, BLOCK / 2, BLOCK / 2, 1, 2000);
        device.SetCamera(&camera);

        // One quad over the block, its vertices in the vertex colour.
        const int32_t corners[4][2] = {{0, 0}, {128, 0}, {0, 128}, {128, 128}};
        for (int32_t k = 0; k < 4; ++k) {
            KbxTerrainVertex& v = block.GetVertex(corners[k][0], corners[k][1]);
            v.m_aPos[0] = float(corners[k][0]) * 40.0f;
            v.m_aPos[1] = float(corners[k][1]) * 40.0f;
            v.m_aPos[2] = 0.0f;
            quad.m_apCorner[k] = &v;
            quad.m_aAlpha[0][k] = 255;
        }
        quad.m_pBlock = &block;
        list.m_pTexture = &ground;
        list.m_pBlock = &block;
        list.m_vecQuads.push_back(&quad);
        frame.m_vecLayerChain.push_back(&list);

        // Lighting leaves the emissive vertex colour as the diffuse output
        // and the sun's specular as the specular output.
        KbxPassSettings& settings = passes.Settings();
        settings.m_aTerrainSun[0] = settings.m_aTerrainSun[1] = settings.m_aTerrainSun[2] = 0.0f;
        settings.m_dwTerrainAmbient = 0xFF000000;
        settings.m_sun.iType = QVGLIGHT_DIRECTIONAL;
        settings.m_sun.vDirection = QvVector3(0, 0, -1);
        settings.m_sun.fSpecularR = settings.m_sun.fSpecularG = settings.m_sun.fSpecularB = SPECULAR;
        settings.m_bShadow = false;
        ground.m_material.m_dwAmbient = 0;
        // Power 0: the specular output is the sun's specular wherever the sun
        // reaches the ground, whatever the half-way vector.
        ground.m_material.m_fPower = 0.0f;
    }
    void TearDown() override {
        if (created) {
            device.ReleaseShader(&ground.m_draw.m_renderState);
            passes.ReleaseDeviceObjects(&device);
            const uint32_t shader = passes.Settings().m_dwPixelShader;
            if (shader != 0) (void)device.DeletePixelShader(shader);
        }
        if (initialised) device.Shutdown();
        broadcast.Shutdown();
        qv_base::qvObjectSystemShutdown();
        qv_base::qvEventSystemShutdown();
    }

    void SetVertexColour(uint32_t argb) {
        for (KbxTerrainVertex* v : quad.m_apCorner) v->m_dwColor = argb;
        KbxTerrainChanged();
    }
    // A texture of one colour.
    int32_t Uniform(uint32_t argb) {
        const int32_t texture = device.CreateDynamicTexture(8, 8, true);
        EXPECT_NE(texture, 0);
        // The manager takes R, G, B, A bytes.
        const uint32_t rgba = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
        const std::vector<uint32_t> pixels(64, rgba);
        EXPECT_TRUE(device.UpdateDynamicTexture(texture, pixels.data()));
        return texture;
    }
    // The ground texture's render state with one-colour textures in its stages.
    void PrepareGround(uint32_t base, uint32_t detail) {
        ground.Prepare(&device, false);
        QvgRenderState& state = ground.m_draw.m_renderState;
        const uint32_t colours[2] = {base, detail};
        for (int32_t s = 0; s < state.iStageCount; ++s) {
            if (state.aStages[s].iTexture != 0) device.ReleaseTexture(state.aStages[s].iTexture);
            state.aStages[s].iTexture = Uniform(colours[s]);
        }
    }
    std::vector<uint32_t> Draw() {
        EXPECT_TRUE(device.BeginScene());
        EXPECT_TRUE(device.Clear(false, true, true, 0xFF000000, 1.0f, 0));
        EXPECT_EQ(passes.RenderTerrain(&device, frame), 1);
        (void)device.EndScene();
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(device.m_pd3dDevice->ReadBackBuffer(pixels));
        EXPECT_EQ(pixels.size(), size_t(SIDE * SIDE));
        return pixels;
    }
    // The pixel at world point (x, y) on the ground against an expected colour.
    void ExpectAt(const std::vector<uint32_t>& pixels, float x, float y, const float rgb[3]) {
        int32_t sx = 0, sy = 0;
        device.WorldToScreen(QvVector3(x, y, 0), &sx, &sy);
        ASSERT_TRUE(sx >= 0 && sx < SIDE && sy >= 0 && sy < SIDE) << x << "," << y;
        const uint32_t got = pixels[size_t(sy) * SIDE + size_t(sx)];
        for (int c = 0; c < 3; ++c) {
            const int want = int(std::lround(std::clamp(rgb[c], 0.0f, 1.0f) * 255.0f));
            EXPECT_NEAR(int((got >> (16 - 8 * c)) & 0xFF), want, 3)
                << "channel " << c << " at (" << x << "," << y << ") got " << std::hex << got;
        }
    }

    static constexpr float SPECULAR = 0.5f;
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    qv_base::QvEventBroadcast broadcast;
    QvWin32Window window;
    qv_graph_dx8::QvgDeviceD3D8 device;
    bool initialised = false;
    bool created = false;
    qv_base::QvCamera camera;
    KbxBlockGraph block;
    KbxTerrainQuad quad;
    KbxGroundTexture ground;
    KbxTerrainLayerList list;
    KbxSceneFrame frame;
    KbxScenePasses passes;
};

// A layer with a detail texture: through the pixel program the detail adds
// specular x detail to diffuse x base; without the program (a device that
// cannot make it) the stages draw with specular off, so only diffuse x base
// is left.
TEST_F(TerrainPixels, TwoStageLayerWithAndWithoutThePixelProgram) {
    const uint32_t colour = 0xFF806040, base = 0xFFFF8040, detail = 0xFF4080FF;
    SetVertexColour(colour);
    ground.m_strDetail = "detail.bmp";
    PrepareGround(base, detail);
    ASSERT_EQ(ground.m_draw.m_renderState.iStageCount, 2);
    float withProgram[3], fixed[3];
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        fixed[c] = Channel(colour, shift) * Channel(base, shift);
        withProgram[c] = fixed[c] + SPECULAR * Channel(detail, shift);
    }

    passes.Settings().m_dwPixelShader = device.CreatePixelShader(KBX_TERRAIN_PIXEL_SHADER);
    ASSERT_NE(passes.Settings().m_dwPixelShader, 0u);
    std::vector<uint32_t> pixels = Draw();
    for (const float at : {0.2f, 0.5f, 0.8f}) ExpectAt(pixels, at * BLOCK, (1.0f - at) * BLOCK, withProgram);

    (void)device.DeletePixelShader(passes.Settings().m_dwPixelShader);
    passes.Settings().m_dwPixelShader = 0;
    pixels = Draw();
    for (const float at : {0.2f, 0.5f, 0.8f}) ExpectAt(pixels, at * BLOCK, (1.0f - at) * BLOCK, fixed);
}

// A one-stage layer never uses the program: diffuse x base either way.
TEST_F(TerrainPixels, OneStageLayerIgnoresTheProgram) {
    const uint32_t colour = 0xFF808080, base = 0xFF40C0FF;
    SetVertexColour(colour);
    PrepareGround(base, 0);
    ASSERT_EQ(ground.m_draw.m_renderState.iStageCount, 1);
    passes.Settings().m_dwPixelShader = device.CreatePixelShader(KBX_TERRAIN_PIXEL_SHADER);
    float want[3];
    for (int c = 0; c < 3; ++c) want[c] = Channel(colour, 16 - 8 * c) * Channel(base, 16 - 8 * c);
    const std::vector<uint32_t> pixels = Draw();
    ExpectAt(pixels, BLOCK / 2, BLOCK / 2, want);
}

// The shadow cache's texture of the block darkens the ground by the shadow
// map's value: a quarter of the map each at 0, 100, 200 and 255, so the
// block's quarters keep 1, 155/255, 55/255 and none of the ground colour.
// The map's rows run along y, its columns along x.
TEST_F(TerrainPixels, ShadowTextureDarkensTheGroundByItsMap) {
    const uint32_t colour = 0xFFC0C0C0;
    SetVertexColour(colour);
    PrepareGround(0xFFFFFFFF, 0);
    block.m_vecMaps.assign(size_t(KBX_MAP_SIZE) * 3, 0);
    uint8_t* map = block.GetMap(0);
    const uint8_t quarters[2][2] = {{0, 100}, {200, 255}};   // [row half][column half]
    for (int32_t row = 0; row < KBX_MAP_SIDE; ++row)
        for (int32_t column = 0; column < KBX_MAP_SIDE; ++column)
            map[row * KBX_MAP_SIDE + column] = quarters[row * 2 / KBX_MAP_SIDE][column * 2 / KBX_MAP_SIDE];

    KbxShadowTextureCache& cache = passes.ShadowCache();
    cache.CreateTextures(&device);
    ASSERT_TRUE(cache.IsCreated());
    ASSERT_EQ(cache.Update(&device, {&block}, QvVector3(BLOCK / 2, BLOCK / 2, 0)), 1);
    passes.Settings().m_bShadow = true;

    const std::vector<uint32_t> pixels = Draw();
    for (int32_t half = 0; half < 4; ++half) {
        const int32_t rowHalf = half / 2, columnHalf = half % 2;
        const float keep = 1.0f - float(quarters[rowHalf][columnHalf]) / 255.0f;
        const float want[3] = {Channel(colour, 16) * keep, Channel(colour, 8) * keep, Channel(colour, 0) * keep};
        SCOPED_TRACE(half);
        // The middle of each quarter, away from the filtered edges.
        ExpectAt(pixels, (float(columnHalf) + 0.5f) * BLOCK / 2, (float(rowHalf) + 0.5f) * BLOCK / 2, want);
    }

    // Without the shadow switch the ground keeps its colour.
    passes.Settings().m_bShadow = false;
    const float full[3] = {Channel(colour, 16), Channel(colour, 8), Channel(colour, 0)};
    ExpectAt(Draw(), BLOCK * 0.75f, BLOCK * 0.75f, full);
}

// Whatever the ground drew with before it (one stage, two stages through the
// pixel program, two fixed stages), the shadow quads draw in their own one
// stage: a map of 0 leaves every pixel of the ground as it was, 255 takes
// all of it, 128 about half.
TEST_F(TerrainPixels, ShadowDarkensEveryKindOfGroundOnlyByItsMap) {
    const uint32_t colour = 0xFFC0C0C0;
    SetVertexColour(colour);
    block.m_vecMaps.assign(size_t(KBX_MAP_SIZE) * 3, 0);
    KbxShadowTextureCache& cache = passes.ShadowCache();
    cache.CreateTextures(&device);
    ASSERT_TRUE(cache.IsCreated());
    const uint32_t program = device.CreatePixelShader(KBX_TERRAIN_PIXEL_SHADER);
    ASSERT_NE(program, 0u);

    struct Ground {
        const char* name;
        const char* detail;
        bool program;
    };
    const Ground grounds[] = {{"one stage", "", true}, {"two stages, pixel program", "detail.bmp", true},
                              {"two fixed stages", "detail.bmp", false}};
    for (const Ground& kind : grounds) {
        SCOPED_TRACE(kind.name);
        ground.m_strDetail = kind.detail;
        device.ReleaseShader(&ground.m_draw.m_renderState);
        ground.m_draw = KbxDrawState{};
        PrepareGround(0xFFFFFFFF, 0xFF404040);
        passes.Settings().m_dwPixelShader = kind.program ? program : 0;
        passes.Settings().m_bShadow = false;
        const std::vector<uint32_t> bare = Draw();
        passes.Settings().m_bShadow = true;
        for (const int value : {0, 128, 255}) {
            SCOPED_TRACE(value);
            std::fill_n(block.GetMap(0), KBX_MAP_SIZE, uint8_t(value));
            cache.Invalidate();
            ASSERT_EQ(cache.Update(&device, {&block}, QvVector3(BLOCK / 2, BLOCK / 2, 0)), 1);
            const std::vector<uint32_t> shaded = Draw();
            ASSERT_EQ(shaded.size(), bare.size());
            if (value == 0) {
                EXPECT_EQ(shaded, bare);
                continue;
            }
            const float keep = 1.0f - float(value) / 255.0f;
            int32_t wrong = 0;
            for (size_t i = 0; i < bare.size(); ++i)
                for (int shift = 0; shift < 24; shift += 8) {
                    const float want = float((bare[i] >> shift) & 0xFF) * keep;
                    if (std::abs(float((shaded[i] >> shift) & 0xFF) - want) > 2.0f) ++wrong;
                }
            EXPECT_EQ(wrong, 0) << "centre " << std::hex << bare[bare.size() / 2 + SIDE / 2] << " became "
                                << shaded[bare.size() / 2 + SIDE / 2];
        }
    }
    passes.Settings().m_dwPixelShader = 0;
    (void)device.DeletePixelShader(program);
}

// A slot whose texture the device cannot put on the stage (here a handle the
// texture manager no longer holds; a manager never started fails the same
// way) draws nothing: its quads would paint the lit colour opaque, or with
// whatever texture the stage kept from the ground.
TEST_F(TerrainPixels, ShadowSlotWhoseTextureCannotBeBoundLeavesTheGround) {
    SetVertexColour(0xFFC0C0C0);
    PrepareGround(0xFFFFFFFF, 0);
    block.m_vecMaps.assign(size_t(KBX_MAP_SIZE) * 3, 255);
    KbxShadowTextureCache& cache = passes.ShadowCache();
    cache.CreateTextures(&device);
    ASSERT_EQ(cache.Update(&device, {&block}, QvVector3(BLOCK / 2, BLOCK / 2, 0)), 1);
    passes.Settings().m_bShadow = false;
    const std::vector<uint32_t> bare = Draw();
    passes.Settings().m_bShadow = true;
    ASSERT_NE(Draw(), bare);   // bound, the map of 255 darkens the ground

    KbxShadowTextureCache::Slot& slot = cache.GetSlot(0);
    ASSERT_TRUE(slot.m_bUsed);
    device.ReleaseTexture(slot.m_iTexture);
    EXPECT_EQ(Draw(), bare);
    EXPECT_TRUE(log.Contains("is not held"));
    slot.m_renderState.aStages[0].iTexture = 0;   // already given back
}

// The shadow pass leaves out the quads its texture cannot darken. One shadow
// texel sits just west of a quad edge, where the filter carries it a little
// way into the quad east of it: the ground cut into tile-sized quads must
// look as it does drawn as one quad (which holds the texel, so it is drawn
// whole), and fewer quads must reach the shadow pass. Then a map with no
// shadow at all draws no shadow quad.
TEST_F(TerrainPixels, ShadowPassLeavesOutOnlyQuadsItCannotDarken) {
    const uint32_t colour = 0xFFC0C0C0;
    PrepareGround(0xFFFFFFFF, 0);
    // A 160-unit square (4 x 4 tiles) seen over the whole view, 4 pixels a texel.
    constexpr int32_t FIRST = 60, TILES = 4;
    constexpr float LOW = float(FIRST) * 40.0f, HIGH = float(FIRST + TILES) * 40.0f, MIDDLE = (LOW + HIGH) / 2;
    camera.LookAt(QvVector3(MIDDLE, MIDDLE, 1000), QvVector3(MIDDLE, MIDDLE, 0), QvVector3(0, 1, 0));
    camera.SetOrthographic(-(HIGH - LOW) / 2, -(HIGH - LOW) / 2, (HIGH - LOW) / 2, (HIGH - LOW) / 2, 1, 2000);
    device.SetCamera(&camera);
    for (int32_t ty = FIRST; ty <= FIRST + TILES; ++ty) {
        for (int32_t tx = FIRST; tx <= FIRST + TILES; ++tx) {
            KbxTerrainVertex& v = block.GetVertex(tx, ty);
            v.m_aPos[0] = float(tx) * 40.0f;
            v.m_aPos[1] = float(ty) * 40.0f;
            v.m_aPos[2] = 0.0f;
            v.m_dwColor = colour;
        }
    }
    const auto quadOver = [this](int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1) {
        KbxTerrainQuad q;
        q.m_pBlock = &block;
        const int32_t corners[4][2] = {{tx0, ty0}, {tx1, ty0}, {tx0, ty1}, {tx1, ty1}};
        for (int32_t k = 0; k < 4; ++k) {
            q.m_apCorner[k] = &block.GetVertex(corners[k][0], corners[k][1]);
            q.m_aAlpha[0][k] = 255;
        }
        return q;
    };
    std::vector<KbxTerrainQuad> tiles;
    for (int32_t ty = FIRST; ty < FIRST + TILES; ++ty)
        for (int32_t tx = FIRST; tx < FIRST + TILES; ++tx) tiles.push_back(quadOver(tx, ty, tx + 1, ty + 1));
    KbxTerrainQuad whole = quadOver(FIRST, FIRST, FIRST + TILES, FIRST + TILES);

    // The texel west of the edge x = 2480 (texels are 10 units), in the middle of a tile row.
    block.m_vecMaps.assign(size_t(KBX_MAP_SIZE) * 3, 0);
    block.GetMap(0)[246 * KBX_MAP_SIDE + 247] = 255;
    KbxShadowTextureCache& cache = passes.ShadowCache();
    cache.CreateTextures(&device);
    ASSERT_EQ(cache.Update(&device, {&block}, QvVector3(BLOCK / 2, BLOCK / 2, 0)), 1);
    passes.Settings().m_bShadow = true;

    const auto drawQuads = [&](const std::vector<KbxTerrainQuad*>& quads, uint64_t* primitives) {
        list.m_vecQuads = quads;
        const uint64_t before = device.m_pd3dDevice->GlStats().primitivesDrawn;
        std::vector<uint32_t> pixels = Draw();
        *primitives = device.m_pd3dDevice->GlStats().primitivesDrawn - before;
        return pixels;
    };
    uint64_t wholePrimitives = 0, tilePrimitives = 0;
    const std::vector<uint32_t> one = drawQuads({&whole}, &wholePrimitives);
    std::vector<KbxTerrainQuad*> pointers;
    for (KbxTerrainQuad& q : tiles) pointers.push_back(&q);
    const std::vector<uint32_t> cut = drawQuads(pointers, &tilePrimitives);
    EXPECT_EQ(wholePrimitives, 4u) << "the whole quad, then its shadow";
    EXPECT_GT(tilePrimitives, 2u * TILES * TILES + 2u * 2u) << "the shadow reaches the quads either side of the edge";
    EXPECT_LT(tilePrimitives, 2u * TILES * TILES * 2u) << "quads out of the shadow's reach were drawn";

    // The shadow darkens pixels east of the edge, and both frames agree everywhere.
    int32_t sx = 0, sy = 0;
    device.WorldToScreen(QvVector3(2482.0f, 2465.0f, 0), &sx, &sy);
    ASSERT_TRUE(sx >= 0 && sx < SIDE && sy >= 0 && sy < SIDE);
    EXPECT_LT((one[size_t(sy) * SIDE + size_t(sx)] >> 16) & 0xFF, 0xC0u) << "the scene does not show the filtered edge";
    int32_t differing = 0;
    for (size_t i = 0; i < one.size(); ++i)
        for (int c = 0; c < 24; c += 8)
            differing += std::abs(int((one[i] >> c) & 0xFF) - int((cut[i] >> c) & 0xFF)) > 2;
    EXPECT_EQ(differing, 0);

    // No shadow anywhere: the pass draws no quad.
    block.GetMap(0)[246 * KBX_MAP_SIDE + 247] = 0;
    cache.Invalidate();
    ASSERT_EQ(cache.Update(&device, {&block}, QvVector3(BLOCK / 2, BLOCK / 2, 0)), 1);
    (void)drawQuads(pointers, &tilePrimitives);
    EXPECT_EQ(tilePrimitives, 2u * TILES * TILES);
}

}  // namespace

// The block's terrain is written once into kept device buffers and drawn from
// them frame after frame; a change of the terrain data writes it again (the
// picture follows), a reset device makes the buffers again, and the block
// gives them back when it is detached from its scene.
TEST_F(TerrainPixels, BlockTerrainIsKeptInDeviceBuffersUntilItChanges) {
    const uint32_t first = 0xFF806040, second = 0xFF2080C0, base = 0xFFFFFFFF;
    SetVertexColour(first);
    PrepareGround(base, 0);
    qv_graph_dx8::QvgDeviceStreams* streams = device.GetDeviceStreams();
    ASSERT_NE(streams, nullptr);
    const size_t keptBefore = streams->GetKeptCount();

    const std::vector<uint32_t> drawn = Draw();
    const KbxTerrainBuffers* buffers = block.FindTerrainBuffers();
    ASSERT_NE(buffers, nullptr);
    EXPECT_TRUE(buffers->IsKept());
    EXPECT_EQ(buffers->GetBuildCount(), 1);
    EXPECT_EQ(buffers->GetVertexCount(), 4);
    EXPECT_EQ(streams->GetKeptCount(), keptBefore + 2);   // vertices and indices
    float rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = Channel(first, 16 - 8 * c);
    ExpectAt(drawn, BLOCK / 4, BLOCK / 4, rgb);

    for (int i = 0; i < 3; ++i) EXPECT_EQ(Draw(), drawn) << "frame " << i;
    EXPECT_EQ(buffers->GetBuildCount(), 1);
    EXPECT_EQ(streams->GetKeptCount(), keptBefore + 2);

    // Other quads (the crack fix moved a corner) are written again.
    quad.m_afHeight[3] = 10.0f;
    (void)Draw();
    EXPECT_EQ(buffers->GetBuildCount(), 2);
    quad.m_afHeight[3] = 0.0f;
    EXPECT_EQ(Draw(), drawn);
    EXPECT_EQ(buffers->GetBuildCount(), 3);
    EXPECT_EQ(streams->GetKeptCount(), keptBefore + 2);   // the old buffers went back

    SetVertexColour(second);
    const std::vector<uint32_t> recoloured = Draw();
    EXPECT_EQ(buffers->GetBuildCount(), 4);
    for (int c = 0; c < 3; ++c) rgb[c] = Channel(second, 16 - 8 * c);
    ExpectAt(recoloured, BLOCK / 4, BLOCK / 4, rgb);

    // A lost device releases every kept buffer; after its reset the next
    // frame makes them again.
    EXPECT_EQ(device.InvalidateDeviceObjects(), 0);
    EXPECT_EQ(streams->GetKeptCount(), 0u);
    EXPECT_EQ(device.RestoreDeviceObjects(), 0);
    streams = device.GetDeviceStreams();
    ASSERT_NE(streams, nullptr);
    const size_t keptAfterReset = streams->GetKeptCount();
    EXPECT_EQ(Draw(), recoloured);
    EXPECT_EQ(buffers->GetBuildCount(), 5);
    EXPECT_EQ(streams->GetKeptCount(), keptAfterReset + 2);

    block.OnDetach();
    EXPECT_EQ(block.FindTerrainBuffers(), nullptr);
    EXPECT_EQ(streams->GetKeptCount(), keptAfterReset);
}

// The kept terrain writes a corner its quads of a layer share once (the same
// terrain vertex, height and alpha), and each quad's triangles index it: a
// grid of 4 x 4 quads is 25 vertices, not 64, plus one for the corner a quad
// blends with another alpha. The picture is the one the quads give drawn
// each with its own four vertices (the frame's streamed path).
TEST_F(TerrainPixels, KeptTerrainSharesTheCornersOfItsQuads) {
    PrepareGround(0xFFFFFFFF, 0);
    constexpr int32_t STEP = 32, TILES = 4;
    for (int32_t ty = 0; ty <= TILES; ++ty) {
        for (int32_t tx = 0; tx <= TILES; ++tx) {
            KbxTerrainVertex& v = block.GetVertex(tx * STEP, ty * STEP);
            v.m_aPos[0] = float(tx * STEP) * 40.0f;
            v.m_aPos[1] = float(ty * STEP) * 40.0f;
            v.m_aPos[2] = 0.0f;
            // Each corner its own colour: a quad indexing a wrong corner shows.
            v.m_dwColor = 0xFF000000u | uint32_t(40 + 50 * tx) << 16 | uint32_t(40 + 50 * ty) << 8 | uint32_t(200 - 30 * tx);
        }
    }
    std::vector<KbxTerrainQuad> tiles;
    for (int32_t ty = 0; ty < TILES; ++ty) {
        for (int32_t tx = 0; tx < TILES; ++tx) {
            KbxTerrainQuad q;
            q.m_pBlock = &block;
            const int32_t corners[4][2] = {{tx, ty}, {tx + 1, ty}, {tx, ty + 1}, {tx + 1, ty + 1}};
            for (int32_t k = 0; k < 4; ++k) {
                q.m_apCorner[k] = &block.GetVertex(corners[k][0] * STEP, corners[k][1] * STEP);
                q.m_aAlpha[0][k] = 255;
            }
            tiles.push_back(q);
        }
    }
    // The quad at (1, 1) fades at its first corner, which three others show whole.
    tiles[5].m_aAlpha[0][0] = 128;
    list.m_vecQuads.clear();
    for (KbxTerrainQuad& q : tiles) list.m_vecQuads.push_back(&q);
    KbxTerrainChanged();

    const std::vector<uint32_t> kept = Draw();
    const KbxTerrainBuffers* buffers = block.FindTerrainBuffers();
    ASSERT_NE(buffers, nullptr);
    ASSERT_TRUE(buffers->IsKept());
    EXPECT_EQ(buffers->GetVertexCount(), (TILES + 1) * (TILES + 1) + 1);
    ASSERT_EQ(buffers->GetParts().size(), 1u);
    EXPECT_EQ(buffers->GetParts()[0].m_iIndexCount, TILES * TILES * 6);

    // The same quads drawn from the frame's own vertices, four a quad.
    list.m_pBlock = nullptr;
    const std::vector<uint32_t> streamed = Draw();
    list.m_pBlock = &block;
    EXPECT_EQ(kept, streamed);
    // The faded corner is darker than the whole corner beside it.
    int32_t sx = 0, sy = 0;
    device.WorldToScreen(QvVector3(float(STEP) * 40.0f + 60.0f, float(STEP) * 40.0f + 60.0f, 0), &sx, &sy);
    ASSERT_TRUE(sx >= 0 && sx < SIDE && sy >= 0 && sy < SIDE);
    int32_t wx = 0, wy = 0;
    device.WorldToScreen(QvVector3(float(STEP) * 40.0f - 60.0f, float(STEP) * 40.0f + 60.0f, 0), &wx, &wy);
    ASSERT_TRUE(wx >= 0 && wx < SIDE && wy >= 0 && wy < SIDE);
    EXPECT_LT((kept[size_t(sy) * SIDE + size_t(sx)] >> 8) & 0xFF, (kept[size_t(wy) * SIDE + size_t(wx)] >> 8) & 0xFF);
}
