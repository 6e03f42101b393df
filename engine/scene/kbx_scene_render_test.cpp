/*
 * Drives the scene passes against a recording device and compares what reaches it with values
 * worked out by hand: batch limits, vertex colours and coordinates, draw order, and render states
 * put back afterwards. CaptureDevice copies the geometry of each draw and then forwards the call
 * to the null device, so a test can read both the vertices and the call log. PassFixture supplies
 * flat ground at height 100 and hands quads, layer lists and water lists to the passes through one
 * shared KbxSceneFrame. Quads have to be made before layers or water can use them, and shadow
 * textures created before the cache can fill them.
 */
#include "kbx_scene_render.h"

#include "kbx_block_graph.h"
#include "kbx_obj_kinds.h"
#include "kbx_terrain_manager.h"
#include "kbx_water_manager.h"
#include "qvg_device_null.h"
#include "qvg_texture_fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

using namespace qv_graph;

namespace {

// A recording device that also keeps the geometry of every indexed draw.
class CaptureDevice : public QvgDeviceNull {
public:
    // Vertices are kept as raw bytes because each pass draws its own vertex layout; VerticesOf
    // gives them their type back. The two counts are the ones the caller passed, so a test can
    // compare them with the indices.
    struct Draw {
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        int32_t vertexCount = 0;
        int32_t primitiveCount = 0;
    };
    // The copy is taken during the call, so a pass may reuse its buffers for the next batch. Its
    // size is vertexCount times the stride the device reports at that moment, so the stride must
    // already be that of the vertices being drawn. Forwarding to the base keeps the call in the
    // log.
    bool DrawIndexPrimitive(int32_t type, const void* vertices, int32_t vertexCount, const uint16_t* indices,
                            int32_t indexCount, int32_t primitiveCount) override {
        Draw draw;
        draw.vertices.assign(static_cast<const uint8_t*>(vertices),
                             static_cast<const uint8_t*>(vertices) + size_t(vertexCount) * size_t(GetVertexStride()));
        draw.indices.assign(indices, indices + indexCount);
        draw.vertexCount = vertexCount;
        draw.primitiveCount = primitiveCount;
        draws.push_back(std::move(draw));
        return QvgDeviceNull::DrawIndexPrimitive(type, vertices, vertexCount, indices, indexCount, primitiveCount);
    }
    // Draws without indices go to their own list, so lines and overlays do not disturb the counts
    // of terrain, shadow and water draws.
    bool DrawPrimitive(int32_t type, const void* vertices, int32_t vertexCount, int32_t primitiveCount) override {
        Draw draw;
        draw.vertices.assign(static_cast<const uint8_t*>(vertices),
                             static_cast<const uint8_t*>(vertices) + size_t(vertexCount) * size_t(GetVertexStride()));
        draw.vertexCount = vertexCount;
        draw.primitiveCount = primitiveCount;
        plainDraws.push_back(std::move(draw));
        return QvgDeviceNull::DrawPrimitive(type, vertices, vertexCount, primitiveCount);
    }
    std::vector<Draw> draws;
    std::vector<Draw> plainDraws;
};

// Vertex must be the layout the pass drew, as nothing checks it here. The pointer looks into the
// draw's own bytes and dies with them, so read it before clearing the list.
template <class Vertex>
const Vertex* VerticesOf(const CaptureDevice::Draw& draw) {
    return reinterpret_cast<const Vertex*>(draw.vertices.data());
}

struct PassFixture : ::testing::Test {
    PassFixture() {
        auto textures = std::make_unique<qv_test::FakeTexture>();
        // The raw pointer is taken before the move, since the device owns the texture manager from
        // then on.
        fake = textures.get();
        device.SetTextureManager(std::move(textures));
        // Depth writing starts switched on, so that a test reading 1 after a pass knows the state
        // was put back.
        device.SetRenderState(QVGRS_ZWRITEENABLE, 1);
        block.SetPosition(0, 0);
        for (int32_t row = 0; row < KBX_VERTS_PER_SIDE; ++row)
            for (int32_t column = 0; column < KBX_VERTS_PER_SIDE; ++column) {
                KbxTerrainVertex& v = block.GetVertex(column, row);
                v.m_aPos[0] = float(column) * 40.0f;
                v.m_aPos[1] = float(row) * 40.0f;
                v.m_aPos[2] = 100.0f;
                v.m_fWalkZ = 100.0f;
                v.m_dwColor = 0xFF204060;
                // The column number serves as layer 1's alpha, so a vertex shows where it came
                // from: a corner in column 1 carries alpha 1.
                v.m_aAlpha[1] = uint8_t(column);
            }
    }
    // count quads of tiles along the rows of the block, from the frame's pool.
    void MakeQuads(int32_t count) {
        // Earlier quads are only forgotten here; they stay in the frame's pool. Tiles run along a
        // row of 128 and then move up, so quad 130 is tile (2, 1).
        quads.clear();
        for (int32_t i = 0; i < count; ++i) {
            const KbxTile& tile = *block.GetTile(i % 128, (i / 128) % 128);
            KbxTerrainQuad* quad = frame.m_quads.Alloc();
            for (int32_t k = 0; k < 4; ++k) {
                quad->m_apCorner[k] = tile.m_apCorner[k];
                // The quad has its own copy of the heights beside the corner pointers, which lets
                // a water quad be raised without moving the ground below it.
                quad->m_afHeight[k] = tile.m_apCorner[k]->m_aPos[2];
                for (int32_t l = 0; l < KBX_LAYER_COUNT; ++l) quad->m_aAlpha[l][k] = tile.m_apCorner[k]->m_aAlpha[l];
            }
            quad->m_pBlock = &block;
            quads.push_back(quad);
        }
    }
    // Layer lists for the chain (kept in place: the chain points at them).
    KbxTerrainLayerList* AddLayer(const KbxGroundTexture* texture, int32_t layer) {
        // Each list is allocated on its own, so its address in the frame's chain stays good when
        // the vector of owners grows.
        layers.push_back(std::make_unique<KbxTerrainLayerList>());
        layers.back()->m_pTexture = texture;
        layers.back()->m_iLayer = layer;
        frame.m_vecLayerChain.push_back(layers.back().get());
        return layers.back().get();
    }
    // Copies the first quad and replaces only its heights, so MakeQuads must have run. The corners
    // still point at ground of height 100, which makes the depth level minus 100: 120 gives water
    // 20 deep, 60 gives water 40 below the ground.
    KbxTerrainQuad* WaterQuad(float level) {
        KbxTerrainQuad* quad = frame.m_quads.Alloc();
        *quad = *quads[0];
        for (float& h : quad->m_afHeight) h = level;
        return quad;
    }

    CaptureDevice device;
    qv_test::FakeTexture* fake = nullptr;
    KbxBlockGraph block;
    KbxSceneFrame frame;
    std::vector<KbxTerrainQuad*> quads;
    std::vector<std::unique_ptr<KbxTerrainLayerList>> layers;
    KbxScenePasses passes;
};

}  // namespace

// Sixteen-bit indices reach 65536 vertices, or 16384 quads of four. A device limit counts
// triangles, two a quad and rounded down: 1000 gives 500 and 3 gives 1. A limit of 0 counts as
// none, and larger ones are capped at 16384.
TEST(KbxTerrainBatch, QuadLimitKeepsIndicesInSixteenBits) {
    const struct {
        int32_t primitives;
        int32_t quads;
    } cases[] = {{65535, 16384}, {1000, 500}, {0, 16384}, {1000000, 16384}, {3, 1}};
    for (const auto& c : cases) {
        QvgDeviceNull device;
        device.m_Ability.iMaxPrimitiveCount = c.primitives;
        EXPECT_EQ(KbxBatchQuadLimit(device), c.quads) << c.primitives;
    }
    std::vector<uint16_t> indices(size_t(KBX_MAX_BATCH_QUADS) * 6);
    // The last quad starts at vertex 65532. Its final index is the third corner, 65534, while the
    // highest index used is its fourth corner, 65535, the largest value that fits.
    KbxWriteQuadIndices(indices.data(), 0, KBX_MAX_BATCH_QUADS);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[4], 3);
    EXPECT_EQ(indices[5], 2);
    EXPECT_EQ(indices.back(), 65534);
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 65535);
}

// Alpha grows with depth up to 40 units and is cut to a whole number: 20 / 40 x 255 = 127.5 gives
// 127. The depth share is capped before the opacity is applied, so opacity 0.5 at depth 100 gives
// 127 and not 255. Negative depths and NaN give 0, and an opacity above 1 ends at 255.
TEST(KbxTerrainBatch, WaterAlphaFollowsTheDepth) {
    const struct {
        float opacity;
        float depth;
        int alpha;
    } cases[] = {{1.0f, 20.0f, 127}, {1.0f, 40.0f, 255}, {1.0f, 300.0f, 255}, {1.0f, -0.5f, 0},
                 {0.5f, 100.0f, 127}, {1.0f, 0.0f, 0}, {1.0f, std::numeric_limits<float>::quiet_NaN(), 0},
                 {7.0f, 100.0f, 255}};
    for (const auto& c : cases) EXPECT_EQ(KbxWaterAlpha(c.opacity, c.depth), c.alpha) << c.opacity << " " << c.depth;
}

// The animation is an atlas of four by four frames, each a quarter wide. At 1000 ms frame 15 is
// column 3, row 3, hence 0.75 and 0.75; frame 19 wraps round to 3, which is column 3, row 0.
TEST(KbxTerrainBatch, WaterClockAndAtlasCoordinates) {
    const KbxWaterClock second = KbxWaterClock::At(1000);
    EXPECT_FLOAT_EQ(second.m_fColumn, 0.75f);
    EXPECT_FLOAT_EQ(second.m_fRow, 0.75f);
    EXPECT_FLOAT_EQ(second.m_fScroll, 0.05f);
    const KbxWaterClock later = KbxWaterClock::At(1300);   // frame 19
    EXPECT_FLOAT_EQ(later.m_fColumn, 0.75f);
    EXPECT_FLOAT_EQ(later.m_fRow, 0.0f);

    // One atlas frame spans 320 world units over a width of 0.25. The position is cut to a whole
    // number and wrapped upwards: -80 becomes 240, so 0.1875, and 359.9 becomes 39. On the far
    // side a remainder of 0 means the frame's end, 0.25; taking 0 there would squeeze the whole
    // frame backwards across the last quad.
    const struct {
        float world;
        bool far;
        float u;
    } cases[] = {{0.0f, false, 0.0f}, {0.0f, true, 0.25f}, {640.0f, true, 0.25f}, {160.0f, false, 0.125f},
                 {-80.0f, false, 0.1875f}, {-320.0f, true, 0.25f}, {359.9f, false, 0.125f * 39.0f / 160.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(KbxWaterAtlasCoord(c.world, c.far, 0.0f), c.u) << c.world;
    EXPECT_FLOAT_EQ(KbxWaterAtlasCoord(160.0f, false, 0.5f), 0.625f);
}

TEST_F(PassFixture, TerrainBatchesSplitAtTheLimitAndLayersDrawInOrder) {
    device.m_Ability.iMaxPrimitiveCount = 1000;   // 500 quads a batch
    MakeQuads(1001);
    KbxTerrainManager manager;
    KbxGroundTexture* grass = manager.AddTexture();
    KbxGroundTexture* rock = manager.AddTexture();
    rock->m_strDetail = "detail.bmp";
    KbxTerrainLayerList* grassList = AddLayer(grass, 1);
    KbxTerrainLayerList* rockList = AddLayer(rock, 1);
    // Grass gets 600 quads and rock 401, so the border between the textures falls inside the
    // second batch, 100 quads in.
    for (int32_t i = 0; i < 1001; ++i) (i < 600 ? grassList : rockList)->m_vecQuads.push_back(quads[size_t(i)]);

    EXPECT_EQ(passes.RenderTerrain(&device, frame), 3);
    ASSERT_EQ(device.draws.size(), 4u);   // grass 500 | grass 100, rock 400 | rock 1
    const int32_t primitives[4] = {1000, 200, 800, 2};
    // Both draws of the second batch pass all its 2000 vertices and differ only in their indices,
    // which is why the vertex count does not follow the primitive count.
    const int32_t vertices[4] = {2000, 2000, 2000, 4};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(device.draws[i].primitiveCount, primitives[i]) << i;
        EXPECT_EQ(device.draws[i].vertexCount, vertices[i]) << i;
        for (uint16_t index : device.draws[i].indices) ASSERT_LT(index, device.draws[i].vertexCount);
    }
    EXPECT_EQ(device.draws[2].indices.front(), 400);   // rock starts after grass's 100 quads
    // One render state per ground texture, built once, with one or two stages.
    EXPECT_TRUE(grass->m_draw.m_bPrepared);
    // The detail file named for rock is what adds the second stage; grass has none and stays at
    // one.
    EXPECT_EQ(grass->m_draw.m_renderState.iStageCount, 1);
    EXPECT_EQ(rock->m_draw.m_renderState.iStageCount, 2);
    EXPECT_EQ(rock->m_draw.m_renderState.aStages[1].iColorOp, QVGTOP_MULTIPLYADD);
    EXPECT_EQ(rock->m_draw.m_iFrameMark, 0);
    // Layer 1's alpha and the terrain colour reach the vertices.
    const auto* v = VerticesOf<KbxTerrainDrawVertex>(device.draws[0]);
    // Vertex 1 is the corner in column 1, so its alpha is 1 over white. The terrain colour travels
    // in the specular value, and u is the plain world x of 40.
    EXPECT_EQ(v[1].diffuse, 0x01FFFFFFu);
    EXPECT_EQ(v[1].specular, 0xFF204060u);
    EXPECT_FLOAT_EQ(v[1].u, 40.0f);
}

TEST_F(PassFixture, SwitchesAndWireframe) {
    MakeQuads(4);
    KbxTerrainLayerList* list = AddLayer(nullptr, 0);
    list->m_vecQuads = quads;
    AddLayer(nullptr, 1)->m_vecQuads = {quads[0]};   // a second layer of one quad: still one shadow quad
    block.m_vecMaps.assign(size_t(KBX_MAP_SIZE) * 3, 0);
    std::fill_n(block.GetMap(0), KBX_MAP_SIZE, uint8_t(1));   // shade everywhere: no quad is left out
    // The textures must exist before Update, which otherwise fills nothing, and without a filled
    // slot the block would have no shadow to draw.
    passes.ShadowCache().CreateTextures(&device);
    passes.ShadowCache().Update(&device, {&block}, qv_base::QvVector3(0, 0, 0));

    // Terrain off: nothing drawn but the normals debug.
    passes.Settings().m_bTerrain = false;
    passes.Settings().m_iTerrainNormals = 1;
    EXPECT_EQ(passes.RenderTerrain(&device, frame), 0);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(device.CallsNamed("DrawPrimitive").size(), 4u);   // one line per quad

    // On: the layer and then the shadow of the block in the cache.
    passes.Settings().m_bTerrain = true;
    passes.Settings().m_iTerrainNormals = 0;
    device.draws.clear();
    passes.RenderTerrain(&device, frame);
    ASSERT_EQ(device.draws.size(), 3u);   // two layers, one shadow
    // Four quads of four corners, although the two layer lists hold five entries: a quad listed in
    // several layers is shaded once, since a second shadow would darken it again.
    EXPECT_EQ(device.draws[2].vertexCount, 16);
    const auto* shadow = VerticesOf<KbxShadowDrawVertex>(device.draws[2]);
    // Shadow coordinates run from 0 to 1 over the block's side of 128 tiles x 40 = 5120 units;
    // corner 3 lies at x 40.
    EXPECT_FLOAT_EQ(shadow[3].u, 40.0f / 5120.0f);
    EXPECT_EQ(device.GetRenderState(QVGRS_ZWRITEENABLE), 1u);

    // Wireframe: no shadows, solid again after.
    passes.Settings().m_bWireframe = true;
    device.draws.clear();
    // The log is emptied so that only the fill mode changes of the wireframe pass are counted
    // below.
    device.ClearCalls();
    passes.RenderTerrain(&device, frame);
    EXPECT_EQ(device.draws.size(), 2u);
    const auto fills = device.CallsNamed("SetRenderState");
    std::vector<std::string> fillArgs;
    // Searching backwards from position 0 matches only at the start of the text, and the blank
    // after the number keeps out longer state numbers that begin with the same digits.
    for (const auto& call : fills)
        if (call.args.rfind("14 ", 0) == 0) fillArgs.push_back(call.args);
    ASSERT_EQ(fillArgs.size(), 2u);
    EXPECT_EQ(fillArgs[0], "14 2");
    EXPECT_EQ(fillArgs[1], "14 3");
}

TEST_F(PassFixture, ShaderWaterWritesDepthAlphaAndBuildsItsStateOnce) {
    MakeQuads(1);
    KbxWaterManager manager;
    KbxWaterDef* def = manager.GetWater(3);
    def->m_byAlpha = 255;
    frame.m_vecWater.push_back({def, {WaterQuad(120.0f)}});   // 20 above the ground
    passes.Settings().m_bShaderWater = true;
    // A fixed clock makes the scroll and the atlas frame known: 0.05 and frame 15.
    passes.Settings().m_clock = [] { return 1000u; };

    passes.RenderWater(&device, frame);
    ASSERT_EQ(device.draws.size(), 1u);
    const auto* v = VerticesOf<KbxWaterDrawVertex>(device.draws[0]);
    // Water 20 deep at full opacity gives alpha 127, or 0x7F, over the ground's own colour.
    EXPECT_EQ(v[0].diffuse, 0x7F204060u);
    EXPECT_FLOAT_EQ(v[0].z, 120.0f);
    // Corner 2 lies at y 40: a hundredth of the world position plus the scroll at 1000 ms.
    EXPECT_FLOAT_EQ(v[2].v0, 0.01f * 40.0f + 0.05f);
    EXPECT_TRUE(passes.IsWaterStateBuilt());
    EXPECT_TRUE(passes.IsPlainBump());   // no bump file: a blank texture
    EXPECT_FLOAT_EQ(v[3].u1, v[3].u0);
    EXPECT_EQ(passes.GetWaterState().iStageCount, 3);
    EXPECT_EQ(passes.GetWaterState().aStages[1].iColorOp, QVGTOP_BUMPENVMAP);
    const int32_t bump = passes.GetWaterState().aStages[1].iTexture;
    passes.RenderWater(&device, frame);
    // A second pass must keep the same bump texture; building the state again would make a new one
    // every frame.
    EXPECT_EQ(passes.GetWaterState().aStages[1].iTexture, bump);
    EXPECT_EQ(device.GetRenderState(QVGRS_ZWRITEENABLE), 1u);

    // The "r" bump file selects the atlas.
    KbxScenePasses atlas;
    atlas.Settings().m_bShaderWater = true;
    // Only this exact name is reported as present, so finding the file is what chooses the atlas
    // over the blank texture.
    atlas.Settings().m_fileExists = [](const char* name) { return std::strcmp(name, "scene/ortex/waterbmp01.r.tga") == 0; };
    atlas.Settings().m_clock = [] { return 1000u; };
    device.draws.clear();
    atlas.RenderWater(&device, frame);
    EXPECT_FALSE(atlas.IsPlainBump());
    const auto* w = VerticesOf<KbxWaterDrawVertex>(device.draws[0]);
    EXPECT_FLOAT_EQ(w[0].u1, 0.75f);          // x 0, near side
    // x 40 is an eighth of the 320 units, so an eighth of the frame's 0.25 is added to the
    // column's start at 0.75.
    EXPECT_FLOAT_EQ(w[1].u1, 0.75f + 0.25f * 40.0f / 320.0f);
    passes.ReleaseDeviceObjects(&device);
    atlas.ReleaseDeviceObjects(&device);
}

// The shader water blends by the vertex alpha, 0 where the ground is at or
// above the water: a quad dry at all four corners is left out (it would leave
// every pixel as it was), one wet at a single corner is drawn.
TEST_F(PassFixture, ShaderWaterLeavesOutQuadsDryAtEveryCorner) {
    MakeQuads(1);   // the ground at 100
    KbxWaterManager manager;
    KbxWaterDef* def = manager.GetWater(3);
    def->m_byAlpha = 255;
    KbxTerrainQuad* level = WaterQuad(100.0f);
    KbxTerrainQuad* under = WaterQuad(60.0f);
    KbxTerrainQuad* barely = WaterQuad(100.1f);   // too shallow to show: alpha 0
    KbxTerrainQuad* shore = WaterQuad(100.0f);
    // Only corner 3 is wet, by one unit: 255 / 40 = 6.375, cut to alpha 6. That is enough to keep
    // the whole quad.
    shore->m_afHeight[3] = 101.0f;
    KbxTerrainQuad* deep = WaterQuad(120.0f);
    frame.m_vecWater.push_back({def, {level, shore, under, barely, deep}});
    passes.Settings().m_bShaderWater = true;

    passes.RenderWater(&device, frame);
    ASSERT_EQ(device.draws.size(), 1u);
    // Two of the five quads remain, shore and deep. This check stops the test before vertex 4 is
    // read from a shorter buffer.
    ASSERT_EQ(device.draws[0].vertexCount, 8);
    EXPECT_EQ(device.draws[0].primitiveCount, 4);
    const auto* v = VerticesOf<KbxWaterDrawVertex>(device.draws[0]);
    EXPECT_EQ(v[0].diffuse >> 24, 0u);   // the shore, in the list's order
    EXPECT_EQ(v[3].diffuse >> 24, 6u);
    EXPECT_FLOAT_EQ(v[4].z, 120.0f);

    // A list with no wet quad draws nothing, yet its water counts as drawn this frame.
    device.draws.clear();
    // Set to something other than 0, so that the 0 read after the pass must come from the pass
    // itself.
    def->m_draw.m_iFrameMark = 1;
    frame.m_vecWater[0].m_vecQuads = {level, under};
    passes.RenderWater(&device, frame);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(def->m_draw.m_iFrameMark, 0);
    EXPECT_EQ(device.GetRenderState(QVGRS_ZWRITEENABLE), 1u);
    passes.ReleaseDeviceObjects(&device);
}

TEST_F(PassFixture, SimpleWaterPreparesTheDefinition) {
    MakeQuads(1);
    KbxWaterManager manager;
    KbxWaterDef* def = manager.GetWater(1);
    def->m_dwId = 1;
    def->m_fScrollU = 0.001f;
    manager.Update(1000);
    // This water lies 50 below the ground and is still drawn: the simple path does not leave out
    // quads by depth, and its alpha of 0x80 is not the depth's, which would be 0.
    frame.m_vecWater.push_back({def, {WaterQuad(50.0f)}});

    passes.RenderWater(&device, frame);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(VerticesOf<KbxSimpleWaterVertex>(device.draws[0])[0].diffuse, 0x80204060u);
    EXPECT_TRUE(def->m_draw.m_bPrepared);
    EXPECT_EQ(def->m_draw.m_iFrameMark, 0);
    EXPECT_EQ(def->m_draw.m_renderState.iStageCount, 2);   // the sky reflection added
    EXPECT_EQ(def->m_draw.m_renderState.aStages[1].iTexCoordIndex, KBX_TEXCOORD_REFLECTION);
    // The scroll reaches the texture matrix as rate times time, 0.001 x 1000 = 1, on top of a
    // fixed 0.49.
    EXPECT_NEAR(def->m_draw.m_renderState.aStages[0].matrix.Get(2, 0), 0.49f + 1.0f, 1e-5f);
    // This render state belongs to the water definition and not to the passes, so the test gives
    // it back while the device still exists.
    device.ReleaseShader(&def->m_draw.m_renderState);
}

TEST_F(PassFixture, CellOverlayMarksFlaggedWalkCells) {
    *block.GetCell(1, 0) = 0x02;   // top-right walk cell of tile (0, 0)
    *block.GetCell(0, 0) = 0x01;
    frame.m_vecCells.push_back({&block, &block.GetMapCell(0, 0), 0, 0, 0});
    passes.RenderCellAttributes(&device, frame, 0x02, 0xFF88FF88, 0xFFFF0000, 0.5f, 0.5f);
    ASSERT_EQ(device.plainDraws.size(), 2u);
    // The map cell covers 16 x 16 walk cells; at two triangles each that makes 512 triangles and
    // 1536 vertices. Vertices 6 to 11 are therefore the second walk cell, the only one whose flag
    // is in the mask.
    EXPECT_EQ(device.plainDraws[0].vertexCount, 1536);
    EXPECT_EQ(device.plainDraws[0].primitiveCount, 512);
    const auto* v = VerticesOf<KbxOverlayVertex>(device.plainDraws[0]);
    EXPECT_EQ(v[0].diffuse, 0xFF88FF88u);
    EXPECT_EQ(v[6].diffuse, 0xFFFF0000u);
    EXPECT_EQ(v[11].diffuse, 0xFFFF0000u);
    EXPECT_EQ(v[12].diffuse, 0xFF88FF88u);
    // The overlay sits half a unit above the walk height of 100, which keeps it from fighting with
    // the ground in the depth buffer.
    EXPECT_FLOAT_EQ(v[0].z, 100.5f);
    EXPECT_FLOAT_EQ(v[1].x, 20.0f);   // sample point 1: middle of the top edge
    const auto shaders = device.CallsNamed("SetShader");
    ASSERT_FALSE(shaders.empty());
    EXPECT_EQ(shaders[0].args, "0 0 1 4 5 0x7FFFFFFF 1");
    EXPECT_EQ(device.GetRenderState(QVGRS_FILLMODE), 3u);
}

TEST_F(PassFixture, ShadowCacheKeepsTheNearestFourAndRefillsOnlyChanges) {
    std::vector<std::unique_ptr<KbxBlockGraph>> blocks;
    std::vector<KbxBlockGraph*> chain;
    for (int32_t i = 0; i < 5; ++i) {
        blocks.push_back(std::make_unique<KbxBlockGraph>());
        blocks.back()->SetPosition(i, 0);
        chain.push_back(blocks.back().get());
    }
    KbxShadowTextureCache& cache = passes.ShadowCache();
    // Update returns how many slots it refilled, which is 0 as long as there are no textures to
    // fill.
    EXPECT_EQ(cache.Update(&device, chain, qv_base::QvVector3(0, 0, 0)), 0);   // not created
    cache.CreateTextures(&device);
    EXPECT_EQ(cache.Update(&device, chain, qv_base::QvVector3(0, 0, 0)), 4);
    bool farthest = false;
    for (int32_t s = 0; s < 4; ++s) farthest = farthest || cache.GetSlot(s).m_pBlock == chain[4];
    EXPECT_FALSE(farthest);
    // Moving within the same block refills nothing; moving east frees block 0
    // for block 4, and only that slot refills.
    EXPECT_EQ(cache.Update(&device, chain, qv_base::QvVector3(100, 100, 0)), 0);
    EXPECT_EQ(cache.Update(&device, chain, qv_base::QvVector3(5120 * 3, 0, 0)), 1);
    int32_t holders = 0;
    // Adding up the matches also shows that the block is not held by two slots at once.
    for (int32_t s = 0; s < 4; ++s) holders += cache.GetSlot(s).m_pBlock == chain[4];
    EXPECT_EQ(holders, 1);
    cache.Invalidate();
    EXPECT_EQ(cache.Update(&device, chain, qv_base::QvVector3(5120 * 3, 0, 0)), 4);
    // Losing one texture marks just its own slot for refilling, whereas Invalidate above marks all
    // four.
    cache.OnTextureLost(cache.GetSlot(2).m_iTexture);
    EXPECT_EQ(cache.Update(&device, chain, qv_base::QvVector3(5120 * 3, 0, 0)), 1);
    cache.ReleaseTextures(&device);
    EXPECT_FALSE(cache.IsCreated());
}

// Where a refilled slot's texture can darken the ground: under a texel of
// shadow or within the filter's reach of it, with rectangles past the block
// clamped to its border texels as the texture's addressing clamps them.
TEST_F(PassFixture, ShadowSlotKnowsWhereItsTextureCanDarken) {
    // This block hides the fixture's own, so the maps set here belong to the test alone.
    KbxBlockGraph block;
    block.m_vecMaps.assign(size_t(KBX_MAP_SIZE) * 3, 0);
    uint8_t* map = block.GetMap(0);
    map[100 * KBX_MAP_SIDE + 200] = 9;   // texel column 200 (x 2000-2010), row 100 (y 1000-1010)
    map[511] = 5;                         // the last column of row 0
    KbxShadowTextureCache& cache = passes.ShadowCache();
    cache.CreateTextures(&device);
    ASSERT_EQ(cache.Update(&device, {&block}, qv_base::QvVector3(0, 0, 0)), 1);
    const KbxShadowTextureCache::Slot* slot = nullptr;
    // The slot is looked up by its block, so the test does not depend on which one the cache
    // picks. The refills below read the same slot again.
    for (int32_t s = 0; s < KbxShadowTextureCache::SLOT_COUNT; ++s)
        if (cache.GetSlot(s).m_pBlock == &block) slot = &cache.GetSlot(s);
    ASSERT_NE(slot, nullptr);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A texel is 10 units wide. A rectangle starting at x 2010 begins in column 201, next to the
    // shaded 200, and filtering blends neighbours, so it may darken. Past the east border x is
    // held at column 511, which is shaded in row 0; past the west border it is held at column 0,
    // which is not. Positions that are NaN answer yes, so a shadow is drawn rather than lost.
    const struct {
        const char* what;
        float x0, y0, x1, y1;
        bool shade;
    } cases[] = {
        {"over the texel", 2000, 1000, 2010, 1010, true},
        {"a tile holding it", 1960, 960, 2040, 1040, true},
        {"corners in any order", 2040, 1040, 1960, 960, true},
        {"east, within the filter's reach", 2010, 1000, 2050, 1010, true},
        {"west, within the filter's reach", 1960, 1000, 1999, 1010, true},
        {"south, within the filter's reach", 2000, 960, 2010, 999, true},
        {"far east", 2200, 1000, 2300, 1010, false},
        {"far north", 2000, 1400, 2010, 1500, false},
        {"past the east border, clamped to it", 5200, 0, 5300, 10, true},
        {"past the west border, clamped to it", -300, 0, -200, 10, false},
        {"positions that are not numbers", nan, nan, nan, nan, true},
    };
    for (const auto& c : cases) EXPECT_EQ(slot->MayShade(c.x0, c.y0, c.x1, c.y1), c.shade) << c.what;

    // Refilled from a map without shadow, or from a block without maps, it darkens nothing.
    std::fill(map, map + KBX_MAP_SIZE, uint8_t(0));
    // The map was changed in place while the camera stays put, so the refill has to be asked for.
    cache.Invalidate();
    ASSERT_EQ(cache.Update(&device, {&block}, qv_base::QvVector3(0, 0, 0)), 1);
    EXPECT_FALSE(slot->MayShade(0, 0, 5120, 5120));
    map[5] = 1;
    cache.Invalidate();
    ASSERT_EQ(cache.Update(&device, {&block}, qv_base::QvVector3(0, 0, 0)), 1);
    // Texel 5 covers x 50 to 60, yet a rectangle ending at 10 answers yes. The answer may be
    // generous by some texels; what matters is that a no is right, because the quad's shadow is
    // then left out.
    EXPECT_TRUE(slot->MayShade(0, 0, 10, 10));
    block.m_vecMaps.clear();
    cache.Invalidate();
    ASSERT_EQ(cache.Update(&device, {&block}, qv_base::QvVector3(0, 0, 0)), 1);
    // A slot without shade says no even for NaN, so emptiness is decided before the positions are
    // looked at.
    EXPECT_FALSE(slot->MayShade(nan, nan, nan, nan));
    cache.ReleaseTextures(&device);
}

namespace {

// Stands in for a scene object and writes its name and the pass flags to a shared log, which must
// outlive it. The order of the entries is the order of drawing.
class OrderProbe : public KbxObjAgent {
public:
    OrderProbe(std::vector<std::string>* log, std::string name) : m_pLog(log), m_strName(std::move(name)) {}
    void Render(qv_base::QvCamera*, QvgDevice*, uint32_t passFlags) override {
        m_pLog->push_back(m_strName + std::to_string(passFlags));
    }

private:
    std::vector<std::string>* m_pLog;
    std::string m_strName;
};

}  // namespace

TEST_F(PassFixture, PassesDrawOpaqueFrontToBackAndTransparentBackToFront) {
    std::vector<std::string> order;
    OrderProbe near(&order, "near"), far(&order, "far");
    // The far object is added first, so the near one can only come first in the opaque pass
    // through sorting by distance.
    frame.m_renderList.Add(&far, 500.0f, false);
    frame.m_renderList.Add(&near, 20.0f, false);
    MakeQuads(1);
    AddLayer(nullptr, 0)->m_vecQuads = {quads[0]};
    passes.Settings().m_bWireframe = true;

    EXPECT_TRUE(passes.RenderPass(nullptr, &device, frame, 2, nullptr));
    EXPECT_EQ(device.draws.size(), 1u);   // the terrain after the objects
    EXPECT_TRUE(passes.RenderPass(nullptr, &device, frame, 1, nullptr));
    // Pass 2 draws near before far, letting depth testing reject hidden pixels early; pass 1
    // reverses that, as blending needs what lies behind to be drawn already.
    const std::vector<std::string> expected = {"near2", "far2", "far1", "near1"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(device.GetRenderState(QVGRS_FILLMODE), 3u);
    EXPECT_EQ(device.CallsNamed("SetLight").back().args, "1 null");   // the light after the sun's is off
}

TEST_F(PassFixture, DebugPathDrawsPairsInTurningColours) {
    const std::vector<qv_base::QvVector3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0},
                                                    {1, 2, 0}, {0, 3, 0}, {1, 3, 0}, {9, 9, 9}};   // the odd one out is dropped
    // Lighting is switched on beforehand to show that the path drawing leaves it as it was.
    device.SetRenderState(QVGRS_LIGHTING, 1);
    passes.RenderDebugPath(&device, points);
    ASSERT_EQ(device.plainDraws.size(), 4u);
    // Nine points give four pairs, and the colour is the pair's number modulo three, so the fourth
    // line is red again.
    const uint32_t expected[4] = {0xFFFF0000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(VerticesOf<KbxOverlayVertex>(device.plainDraws[i])[1].diffuse, expected[i]);
    EXPECT_EQ(device.GetRenderState(QVGRS_LIGHTING), 1u);
}
