#include "kbx_scene_graph.h"

#include "kbx_block_graph.h"
#include "kbx_obj_kinds.h"
#include "kbx_terrain_buffers.h"
#include "kbx_weather.h"
#include "qv_object.h"
#include "qv_sound.h"
#include "qvm_bounds.h"
#include "qvm_frustum.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

namespace {

using V = qv_base::QvVector3;
using Heights = std::function<uint8_t(int32_t gx, int32_t gy)>;   // grid vertex -> height byte

class KbxSceneGraphTest : public testing::Test {
protected:
    void SetUp() override {
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        ASSERT_TRUE(mgr.Init(nullptr));
    }
    void TearDown() override {
        scene.Release();
        mgr.Shutdown();
    }
    void Grid(int32_t width, int32_t height, int32_t originX = 0, int32_t originY = 0) {
        ASSERT_TRUE(scene.Attach(nullptr));
        ASSERT_TRUE(scene.AllocBlockMaps(width, height, originX, originY));
    }
    // Loads the block at grid (column, row) with heights from the grid-wide function.
    KbxBlockGraph* Load(int32_t column, int32_t row, const Heights& heights) {
        KbxBlockMap* record = scene.GetBlockMapByIndex(column, row);
        record->m_byId = uint8_t(1 + row * scene.GetWidth() + column);
        record->m_pBlock = scene.CreateBlock(record);
        auto* block = static_cast<KbxBlockGraph*>(record->m_pBlock);
        (void)block->CreateEmpty(0, column - scene.GetOriginX(), row - scene.GetOriginY());
        for (int32_t r = 0; r < KBX_VERTS_PER_SIDE; ++r) {
            for (int32_t c = 0; c < KBX_VERTS_PER_SIDE; ++c) {
                uint8_t* pair = block->GetHeightPair(c, r);
                pair[0] = heights(column * 128 + c, row * 128 + r);
                pair[1] = pair[0];
            }
        }
        block->Build(false, true);
        return block;
    }
    KbxObjLight* AddLight(KbxBlockGraph* block, float x, float y, float z, float range) {
        auto* light = new KbxObjLight();
        light->m_dwUid = block->GetObjects().NewUid();
        light->SetPosition(x, y, z);
        light->m_light.m_aPosition[0] = x, light->m_light.m_aPosition[1] = y, light->m_light.m_aPosition[2] = z;
        light->m_light.m_fRange = range;
        EXPECT_TRUE(block->GetObjects().Add(light));
        const int32_t cx = int32_t((x - block->GetOriginX()) / 320.0f), cy = int32_t((y - block->GetOriginY()) / 320.0f);
        block->GetMapCell(cx, cy).m_vecObjects.push_back(light);
        return light;
    }

    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    KbxSceneGraph scene;
};

const Heights FLAT_HEIGHTS = [](int32_t, int32_t) { return uint8_t(10); };

TEST_F(KbxSceneGraphTest, NeighboursShareTheirEdgesAndGetThemBackOnDetach) {
    Grid(2, 2);
    // Each block its own level: a seam shows whose vertices a tile reads.
    KbxBlockGraph* a = Load(0, 0, [](int32_t gx, int32_t gy) { return uint8_t(gx <= 128 && gy <= 128 ? 10 : 0); });
    float h = 0;
    ASSERT_TRUE(a->GetGroundHeight(5119.0f, 100.0f, &h));
    EXPECT_FLOAT_EQ(h, 80.0f);   // alone: its own edge
    KbxBlockGraph* b = Load(1, 0, [](int32_t gx, int32_t) { return uint8_t(gx >= 128 ? 30 : 0); });
    KbxBlockGraph* c = Load(0, 1, [](int32_t, int32_t) { return uint8_t(50); });
    KbxBlockGraph* d = Load(1, 1, [](int32_t, int32_t) { return uint8_t(70); });
    // The block with the higher coordinate owns the seam.
    EXPECT_EQ(a->GetTile(127, 5)->m_apCorner[1], &b->GetVertex(0, 5));
    EXPECT_EQ(a->GetTile(127, 5)->m_apCorner[3], &b->GetVertex(0, 6));
    EXPECT_EQ(a->GetTile(5, 127)->m_apCorner[2], &c->GetVertex(5, 0));
    EXPECT_EQ(a->GetTile(127, 127)->m_apCorner[3], &d->GetVertex(0, 0));
    EXPECT_EQ(b->GetTile(3, 127)->m_apCorner[3], &d->GetVertex(4, 0));
    EXPECT_EQ(c->GetTile(127, 3)->m_apCorner[1], &d->GetVertex(0, 3));
    // Both sides see the same heights on the seam, and a's last tile slopes up to it.
    float ha = 0, hb = 0;
    ASSERT_TRUE(a->GetGroundHeight(5120.0f, 100.0f, &ha));
    ASSERT_TRUE(b->GetGroundHeight(5120.0f, 100.0f, &hb));
    EXPECT_FLOAT_EQ(ha, 240.0f);
    EXPECT_FLOAT_EQ(hb, 240.0f);
    ASSERT_TRUE(a->GetGroundHeight(5100.0f, 100.0f, &h));
    EXPECT_FLOAT_EQ(h, 160.0f);
    EXPECT_FLOAT_EQ(a->GetVertex(128, 5).m_aPos[2], 240.0f);   // own copy holds the shared value
    // Unloading b gives a its own edge back, keeping the shared values.
    scene.GetBlockMapByIndex(1, 0)->UnloadBlock();
    EXPECT_EQ(a->GetTile(127, 5)->m_apCorner[1], &a->GetVertex(128, 5));
    ASSERT_TRUE(a->GetGroundHeight(5120.0f, 100.0f, &h));
    EXPECT_FLOAT_EQ(h, 240.0f);
    // c and d keep their own join.
    EXPECT_EQ(c->GetTile(127, 3)->m_apCorner[1], &d->GetVertex(0, 3));
}

// Cell and block bounds cover every vertex of the block, its last row and
// column included: a peak or a pit there widens the last cells and the block.
TEST_F(KbxSceneGraphTest, BoundsCoverTheEdgeRowAndColumn) {
    Grid(1, 1);
    struct Case {
        const char* what;
        int32_t c, r, cellX, cellY;
        uint8_t height;
    };
    const Case cases[] = {{"peak on the last column", 128, 40, 15, 5, 200},
                          {"pit on the last row", 17, 128, 2, 15, 1},
                          {"peak on the far corner", 128, 128, 15, 15, 90}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        KbxBlockGraph* block = Load(0, 0, [&](int32_t gx, int32_t gy) {
            return gx == t.c && gy == t.r ? t.height : uint8_t(50);
        });
        const float z = float(t.height) * 8.0f;
        const KbxMapCell& cell = block->GetMapCell(t.cellX, t.cellY);
        EXPECT_FLOAT_EQ(t.height > 50 ? cell.m_fMaxZ : cell.m_fMinZ, z);
        EXPECT_FLOAT_EQ(t.height > 50 ? block->m_fMaxZ : block->m_fMinZ, z);
        EXPECT_FLOAT_EQ(t.height > 50 ? block->m_fMinZ : block->m_fMaxZ, 400.0f);
        scene.GetBlockMapByIndex(0, 0)->UnloadBlock();
    }
}

TEST_F(KbxSceneGraphTest, NormalsAreSmoothedAcrossSeams) {
    Grid(2, 1);
    // A slope rising along x over both blocks: one normal everywhere.
    const Heights slope = [](int32_t gx, int32_t) { return uint8_t(gx % 256); };
    KbxBlockGraph* a = Load(0, 0, slope);
    Load(1, 0, slope);
    const float* inner = a->GetVertex(40, 40).m_aNormal;
    // Rise 8 per 40 units: n ~ (-8, 0, 40) normalised.
    const float expect = -8.0f / std::sqrt(8.0f * 8.0f + 40.0f * 40.0f);
    EXPECT_NEAR(inner[0], expect, 1e-4f);
    EXPECT_NEAR(inner[1], 0.0f, 1e-4f);
    EXPECT_NEAR(std::sqrt(inner[0] * inner[0] + inner[1] * inner[1] + inner[2] * inner[2]), 1.0f, 1e-4f);
    // The seam vertex, smoothed over both blocks' tiles, lies on the same slope.
    const float* seam = a->GetTile(127, 40)->m_apCorner[1]->m_aNormal;
    EXPECT_NEAR(seam[0], expect, 1e-4f);
    EXPECT_NEAR(seam[2], inner[2], 1e-4f);
    // A flat block alone points straight up.
    KbxBlockGraph lone;
    lone.Build(false, false);
    EXPECT_FLOAT_EQ(lone.GetVertex(64, 64).m_aNormal[2], 1.0f);
}

// Build smooths a block's inner corners from its own tiles and the first row
// and column through the graph: every normal is the one the graph-wide
// smoothing of the same corner gives, on uneven ground with neighbours
// before the block on both axes.
TEST_F(KbxSceneGraphTest, BuiltNormalsMatchTheGraphWideSmoothing) {
    Grid(2, 2);
    const Heights bumpy = [](int32_t gx, int32_t gy) { return uint8_t((gx * 37 + gy * 11 + (gx * gy) % 29) % 200); };
    Load(0, 0, bumpy);
    Load(1, 0, bumpy);
    Load(0, 1, bumpy);
    KbxBlockGraph* last = Load(1, 1, bumpy);
    std::vector<float> built;
    for (int32_t row = 0; row < KBX_TILES_PER_BLOCK; ++row)
        for (int32_t column = 0; column < KBX_TILES_PER_BLOCK; ++column) {
            const float* n = last->GetTile(column, row)->m_apCorner[0]->m_aNormal;
            built.insert(built.end(), n, n + 3);
        }
    for (int32_t row = 0; row < KBX_TILES_PER_BLOCK; ++row)
        for (int32_t column = 0; column < KBX_TILES_PER_BLOCK; ++column)
            scene.SmoothTileNormal(last->GetTileX() + column, last->GetTileY() + row);
    size_t i = 0, different = 0;
    for (int32_t row = 0; row < KBX_TILES_PER_BLOCK; ++row)
        for (int32_t column = 0; column < KBX_TILES_PER_BLOCK; ++column, i += 3) {
            const float* n = last->GetTile(column, row)->m_apCorner[0]->m_aNormal;
            different += n[0] != built[i] || n[1] != built[i + 1] || n[2] != built[i + 2];
        }
    EXPECT_EQ(different, 0u);
    EXPECT_LT(built[size_t(3 * (40 * KBX_TILES_PER_BLOCK + 40) + 2)], 1.0f);   // the ground is not flat there
}

TEST_F(KbxSceneGraphTest, VerticesAreLitByTheLightsNearAndTheSun) {
    Grid(1, 1);
    scene.env.m_aSunAngles[0] = 180.0f;   // the sun straight above
    scene.UpdateLightDirection();
    KbxBlockGraph* block = Load(0, 0, FLAT_HEIGHTS);
    AddLight(block, 400.0f, 400.0f, 180.0f, 300.0f);   // 100 above vertex (10, 10)
    KbxObjLight* far = AddLight(block, 3000.0f, 3000.0f, 80.0f, 50.0f);
    // Flags 5: the sun, then the light in reach.
    KbxLightEntry* list = scene.GetLightsNear(V(400, 400, 80), 1000.0f, 0.0f, 5, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->m_pLight, &scene.GetSunLight());
    ASSERT_NE(list->m_pNext, nullptr);
    EXPECT_FLOAT_EQ(list->m_pNext->m_fDistance2, 10000.0f);
    EXPECT_EQ(list->m_pNext->m_pNext, nullptr);
    // Nearest first; extra range brings a far light in.
    KbxLightEntry* two = scene.GetLightsNear(V(2990, 2990, 80), 3000.0f, 5000.0f, 1, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->m_pLight, &far->m_light);
    ASSERT_NE(two->m_pNext, nullptr);
    EXPECT_EQ(two->m_pNext->m_pNext, nullptr);
    // A light linked twice into a cell is listed once.
    block->GetMapCell(9, 9).m_vecObjects.push_back(far);
    two = scene.GetLightsNear(V(2990, 2990, 80), 3000.0f, 5000.0f, 1, nullptr);
    EXPECT_EQ(two->m_pNext->m_pNext, nullptr);

    block->LightAllVertices();
    // Straight under the light: full diffuse; out of every light's reach: 0.
    EXPECT_EQ(block->GetVertex(10, 10).m_dwColor, 0xFFFFFFFFu);
    EXPECT_EQ(block->GetVertex(100, 20).m_dwColor, 0u);
    // The walk surface takes the sun (straight down) as well.
    EXPECT_EQ(block->GetVertex(100, 20).m_dwWalkColor, 0xFFFFFFFFu);
    // Beside the light: N.L below 1.
    const uint32_t side = block->GetVertex(15, 10).m_dwColor;
    EXPECT_GT(side & 0xFF, 0u);
    EXPECT_LT(side & 0xFF, 255u);
    EXPECT_EQ(scene.LightTerrainVertex(-1, 0, nullptr), 0);
}

TEST_F(KbxSceneGraphTest, HeightImageRowsRunBottomUp) {
    KbxBlockGraph block;
    for (int32_t r = 0; r < KBX_VERTS_PER_SIDE; ++r)
        for (int32_t c = 0; c < KBX_VERTS_PER_SIDE; ++c) block.GetHeightPair(c, r)[0] = uint8_t(r + c);
    std::vector<uint32_t> pixels(size_t(KBX_VERTEX_COUNT), 0xDEADBEEF);
    EXPECT_EQ(block.GetHeightImage(pixels.data(), 0, 0, 0, 0), KBX_VERTEX_COUNT);
    EXPECT_EQ(pixels[size_t(128 * 129)], 0x000000u);   // grid row 0 is the last image row
    EXPECT_EQ(pixels[0], 0x808080u);                   // grid (0, 128)
    // A rectangle clipped at the far edges.
    EXPECT_EQ(block.GetHeightImage(pixels.data(), 127, 10, 5, 2), 4);
    EXPECT_EQ(pixels[0], 0x8A8A8Au);   // (127, 11)
    EXPECT_EQ(pixels[1], 0x8B8B8Bu);   // (128, 11)
    EXPECT_EQ(pixels[2], 0x898989u);   // (127, 10)
    EXPECT_EQ(block.GetHeightImage(pixels.data(), 129, 0, 1, 1), 0);
}

TEST_F(KbxSceneGraphTest, GroundQueriesAnswerInSceneCoordinates) {
    Grid(2, 1, 1, 0);   // grid column 0 is world block -1
    Load(0, 0, [](int32_t, int32_t) { return uint8_t(20); });
    float h = 0;
    int32_t tx = 0, ty = 0;
    ASSERT_TRUE(scene.GetTerrainHeight(-5100.0f, 50.0f, &h, &tx, &ty));
    EXPECT_FLOAT_EQ(h, 160.0f);
    EXPECT_EQ(tx, -128);
    EXPECT_EQ(ty, 1);
    h = 0.0f;   // an input height below 1 searches from 2040
    EXPECT_TRUE(scene.GetGroundHeight(-10.0f, 10.0f, &h, &tx, &ty, false));
    EXPECT_FLOAT_EQ(h, 160.0f);
    V normal;
    h = 0.5f;
    ASSERT_TRUE(scene.GetTerrainHeightAndNormal(-2000.0f, 2000.0f, &h, &normal));
    EXPECT_FLOAT_EQ(h, 160.0f);
    V point(0, 0, 0);
    ASSERT_TRUE(scene.GetTerrainHeightAtTile(-128, 0, &point));
    EXPECT_FLOAT_EQ(point.x, -5100.0f);
    EXPECT_FLOAT_EQ(point.z, 160.0f);
    V cell(0, 0, 0);
    ASSERT_TRUE(scene.GetWalkHeightAtCell(-1, 3, &cell));
    EXPECT_FLOAT_EQ(cell.x, -10.0f);
    EXPECT_FLOAT_EQ(cell.y, 70.0f);
    EXPECT_FLOAT_EQ(cell.z, 160.0f);
    // The unloaded block and outside the grid: nothing.
    EXPECT_FALSE(scene.GetTerrainHeight(100.0f, 100.0f, &h, &tx, &ty));
    EXPECT_FALSE(scene.GetTerrainHeight(-6000.0f, 100.0f, &h, &tx, &ty));
    EXPECT_EQ(scene.GetTileColorPacked(100.0f, 100.0f), 0xFF000000u);

    KbxBlockGraph* block = static_cast<KbxBlockGraph*>(scene.GetBlockMapByIndex(0, 0)->m_pBlock);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 2; ++c) block->GetVertex(c, r).m_dwColor = 0xFF804020;
    block->GetVertex(0, 0).m_dwColor = 0xFFFF0000;
    EXPECT_EQ(scene.GetTileColorPacked(-5120.0f, 0.0f), 0xFFFF0000u);   // the corner's own colour
    float color[3];
    scene.GetTileColor(-5100.0f, 20.0f, color);   // the middle of the tile
    EXPECT_NEAR(color[0] * 255.0f, 159.75f, 1e-3f);
    EXPECT_NEAR(color[1] * 255.0f, 48.0f, 1e-3f);
    EXPECT_EQ(scene.GetVertexByte(-128, 0, true), 20);
    ASSERT_NE(scene.SetVertexByte(-128, 0, true, false, 7), nullptr);
    EXPECT_EQ(scene.GetVertexByte(-128, 0, false), 7);
    EXPECT_EQ(scene.GetVertexByte(-128, 0, true), 20);
    EXPECT_EQ(scene.GetVertexBytes(5, 0), nullptr);
}

TEST_F(KbxSceneGraphTest, PicksTakeTheNearestBlockAndSegmentsStopAtTheirEnd) {
    Grid(2, 1);
    KbxBlockGraph* low = Load(0, 0, FLAT_HEIGHTS);                                      // z 80
    KbxBlockGraph* high = Load(1, 0, [](int32_t, int32_t) { return uint8_t(20); });   // z 160
    float distance = 0;
    int32_t x = 0, y = 0;
    // Nothing searched before a culling saw the blocks.
    EXPECT_EQ(scene.PickRay(V(100, 100, 500), V(0, 0, -1), &distance, &x, &y, KbxBlockGraph::QUERY_TERRAIN), 0);
    scene.SetVisibleBlocks({high, low});
    // A slanted ray that meets both blocks' ground: the nearer hit wins.
    const float s = std::sqrt(0.5f);
    ASSERT_EQ(scene.PickRay(V(5000, 100, 300), V(s, 0, -s), &distance, &x, &y, KbxBlockGraph::QUERY_TERRAIN), -1);
    EXPECT_NEAR(distance, 140.0f * std::sqrt(2.0f), 0.01f);
    EXPECT_EQ(x, 128 + 0);   // scene tile of x 5140 in block 1
    EXPECT_EQ(y, 2);
    ASSERT_EQ(scene.PickRay(V(5000, 100, 300), V(s, 0, -s), &distance, &x, &y, KbxBlockGraph::QUERY_WALK), -1);
    EXPECT_EQ(x, 256 + 1);   // walk cell
    // A segment whose end is exactly on the ground does not hit.
    EXPECT_EQ(scene.PickSegment(V(100, 100, 180), V(100, 100, 80), &distance, &x, &y, KbxBlockGraph::QUERY_TERRAIN), 0);
    EXPECT_EQ(scene.PickSegment(V(100, 100, 180), V(100, 100, 79), &distance, &x, &y, KbxBlockGraph::QUERY_TERRAIN), -1);
    EXPECT_FLOAT_EQ(distance, 100.0f);
}

TEST_F(KbxSceneGraphTest, RayTrackAsksEveryBlockTheSegmentCrosses) {
    Grid(3, 3);
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 3; ++column)
            // A wall in the middle of the centre block only.
            Load(column, row, [](int32_t gx, int32_t gy) {
                return uint8_t(gx == 192 && gy >= 128 && gy <= 256 ? 255 : 10);
            });
    float distance = 0;
    // Same row, ends in blocks (0, 1) and (2, 1): the wall between them blocks.
    EXPECT_EQ(scene.RayTrack(V(1000, 7000, 200), V(14000, 7000, 200), KbxBlockGraph::QUERY_TERRAIN, &distance), 0.0f);
    EXPECT_NEAR(distance, 7680.0f - 40.0f * (1.0f - 120.0f / 1960.0f) - 1000.0f, 2.0f);
    // Diagonal, ends in (0, 0) and (2, 2), through the centre block.
    EXPECT_EQ(scene.RayTrack(V(1000, 1000, 200), V(14000, 14000, 200), KbxBlockGraph::QUERY_TERRAIN, nullptr), 0.0f);
    // Clear above the wall and beside it.
    EXPECT_EQ(scene.RayTrack(V(1000, 7000, 2100), V(14000, 7000, 2100), KbxBlockGraph::QUERY_TERRAIN, nullptr), 1.0f);
    EXPECT_EQ(scene.RayTrack(V(1000, 1000, 200), V(14000, 1000, 200), KbxBlockGraph::QUERY_TERRAIN, nullptr), 1.0f);
    // Wholly outside the grid.
    EXPECT_EQ(scene.RayTrack(V(-9000, -9000, 200), V(-100, -100, 200), KbxBlockGraph::QUERY_TERRAIN, nullptr), 1.0f);
}

TEST_F(KbxSceneGraphTest, GatherGeometryStopsAtItsCapacities) {
    Grid(2, 1);
    Load(0, 0, FLAT_HEIGHTS);
    Load(1, 0, FLAT_HEIGHTS);
    const float centre[3] = {100, 100, 0};
    const float half[3] = {30, 30, 0};
    std::vector<float> vertices(3 * 16);
    std::vector<uint16_t> indices(64);
    struct Case {
        int32_t vcap, icap, vertices, indices;
    };
    for (const Case& c : {Case{6, 64, 4, 6}, Case{16, 11, 4, 6}, Case{16, 64, 16, 24}, Case{3, 64, 0, 0}}) {
        int32_t vcount = c.vcap, icount = c.icap;
        ASSERT_TRUE(scene.GatherGeometry(centre, half, vertices.data(), &vcount, indices.data(), &icount, 1.0f));
        EXPECT_EQ(vcount, c.vertices) << c.vcap << "/" << c.icap;
        EXPECT_EQ(icount, c.indices) << c.vcap << "/" << c.icap;
    }
    // Tile (1, 1) first: corners at 40/80, walk height + lift.
    int32_t vcount = 4, icount = 6;
    ASSERT_TRUE(scene.GatherGeometry(centre, half, vertices.data(), &vcount, indices.data(), &icount, 1.0f));
    EXPECT_FLOAT_EQ(vertices[0], 40.0f);
    EXPECT_FLOAT_EQ(vertices[2], 81.0f);
    EXPECT_FLOAT_EQ(vertices[9], 80.0f);
    EXPECT_EQ(indices[3], 1);
    EXPECT_EQ(indices[4], 3);
    // Over two whole blocks the 16-bit indices end the list at 65536 vertices.
    const float wide[3] = {5120, 2560, 0}, wideHalf[3] = {5119, 2559, 0};
    vcount = 1 << 20, icount = 1 << 20;
    ASSERT_TRUE(scene.GatherGeometry(wide, wideHalf, nullptr, &vcount, nullptr, &icount, 0.0f));
    EXPECT_EQ(vcount, 65536);
    EXPECT_EQ(icount, 16384 * 6);
}

TEST_F(KbxSceneGraphTest, ObjectsAreVisitedOncePerPassAndKeptInTheirStateList) {
    Grid(1, 1);
    KbxObjPos a, b;
    a.m_pScene = &scene;
    const int32_t pass = scene.NextPickPass();
    EXPECT_TRUE(a.MarkVisited());
    EXPECT_FALSE(a.MarkVisited());
    EXPECT_EQ(a.m_iPassStamp, pass);
    scene.NextPickPass();
    EXPECT_TRUE(a.MarkVisited());
    EXPECT_TRUE(b.MarkVisited());   // no scene graph: always accepted
    EXPECT_TRUE(b.MarkVisited());

    // New objects wait in the not-loaded list; SetLoaded moves them to the end of the other.
    auto contains = [](KbxObject* first, KbxObject* wanted) {
        for (KbxObject* o = first; o != nullptr; o = o->NextInState())
            if (o == wanted) return true;
        return false;
    };
    EXPECT_TRUE(contains(KbxObject::FirstNotLoaded(), &a));
    EXPECT_FALSE(contains(KbxObject::FirstLoaded(), &a));
    a.SetLoaded(true);
    b.SetLoaded(true);
    EXPECT_TRUE(contains(KbxObject::FirstLoaded(), &a));
    EXPECT_EQ(a.NextInState(), &b);
    EXPECT_FALSE(contains(KbxObject::FirstNotLoaded(), &a));
    a.SetLoaded(false);
    EXPECT_TRUE(contains(KbxObject::FirstNotLoaded(), &a));
    {
        KbxObjPos gone;
        gone.SetLoaded(true);
    }
    EXPECT_EQ(KbxObject::FirstLoaded(), &b);
    EXPECT_EQ(b.NextInState(), nullptr);
}

TEST_F(KbxSceneGraphTest, SunWaterAndWeatherFollowTheSceneSettings) {
    // The default angles (250, 0, 0): row 2 of a rotation of 250 degrees about x.
    const float* sun = scene.GetSunLight().m_aDirection;
    const float a = 250.0f * 3.14159265f / 180.0f;
    EXPECT_NEAR(sun[0], 0.0f, 1e-5f);
    EXPECT_NEAR(std::abs(sun[1]), std::abs(std::sin(a)), 1e-5f);
    EXPECT_NEAR(sun[2], std::cos(a), 1e-5f);
    scene.env.m_aSunAngles[0] = 180.0f;
    scene.UpdateLightDirection();
    EXPECT_NEAR(sun[2], -1.0f, 1e-5f);   // straight down

    // Water scroll: 0.001 per ms moves the offset by 1 in 1000 ms; 0 ms changes nothing.
    KbxWaterDef* water = scene.env.m_water.GetWater(3);
    water->m_dwId = 3;
    water->m_fScrollU = 0.001f;
    const float start = water->m_texMatrix.m[2][0];
    scene.UpdateWater(0);
    EXPECT_FLOAT_EQ(water->m_texMatrix.m[2][0], start);
    for (int32_t i = 0; i < 10; ++i) scene.UpdateWater(100);
    EXPECT_NEAR(water->m_texMatrix.m[2][0], start + 1.0f, 1e-4f);

    // Weather: areas reach the blocks they overlap with their group's range.
    Grid(2, 1);
    KbxWeatherGroup* rain = scene.env.m_weather.AddGroup("rain");
    rain->m_fRange = 500.0f;
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    std::copy(grey, grey + 3, rain->m_aEnv);
    scene.env.m_weather.AddArea(rain, 100.0f, 100.0f, 4700.0f, 4700.0f);   // ends 420 before block 1
    KbxBlockGraph* left = Load(0, 0, FLAT_HEIGHTS);
    KbxBlockGraph* right = Load(1, 0, FLAT_HEIGHTS);
    left->RebuildWeatherAreas();
    right->RebuildWeatherAreas();
    EXPECT_EQ(left->GetWeatherAreas().size(), 1u);
    EXPECT_EQ(right->GetWeatherAreas().size(), 1u);   // within its fringe
    KbxWeatherGroup* at = scene.GetWeatherGroupsAt(350.0f, 2000.0f);   // 250 inside: weight 0.5
    ASSERT_EQ(at, rain);
    EXPECT_FLOAT_EQ(at->m_fWeight, 0.5f);
    EXPECT_EQ(scene.GetWeatherGroupsAt(20000.0f, 100.0f), nullptr);
    scene.env.m_dwTerrainAmbient = 0xFF000000;
    EXPECT_FLOAT_EQ(scene.GetEnvironmentAt(350.0f, 2000.0f).m_aEnv[0], 0.25f);
    rain->m_fRange = 100.0f;
    right->RebuildWeatherAreas();
    EXPECT_TRUE(right->GetWeatherAreas().empty());
}

TEST_F(KbxSceneGraphTest, PicksObjectsByTheirGroupsOncePerPass) {
    Grid(1, 1);
    KbxBlockGraph* block = Load(0, 0, FLAT_HEIGHTS);   // ground at 80
    auto file = [&](KbxObjSerial* object, std::initializer_list<int32_t> cells) {
        object->m_dwUid = block->GetObjects().NewUid();
        EXPECT_TRUE(block->GetObjects().Add(object));
        for (int32_t cx : cells) block->GetMapCell(cx, 3).m_vecObjects.push_back(object);
    };
    auto model = [&](float x, float z, uint16_t modelFlags) {
        auto* m = new KbxObjModel();
        m->m_wModelFlags = modelFlags;
        for (int32_t i = 0; i < 3; ++i) m->m_aMatrix[i][i] = 20.0f;   // a 40-unit box
        m->SetPosition(x, 1000.0f, z);
        return m;
    };
    KbxObjModel* tree = model(1000.0f, 100.0f, 0);
    KbxObjModel* plant = model(1200.0f, 100.0f, KbxObjModel::FLAG_PLANT);
    KbxObjModel* buried = model(900.0f, -50.0f, 0);
    auto* sound = new KbxObjAudio();
    sound->SetPosition(1500.0f, 1000.0f, 100.0f);
    file(tree, {3});
    file(plant, {3});
    file(buried, {2});
    file(sound, {4, 3});   // filed twice, taken once
    block->UpdateAllCellBounds();   // the models raise their cells' boxes
    EXPECT_FLOAT_EQ(block->GetMapCell(3, 3).m_fMaxZ, 120.0f);
    scene.SetVisibleBlocks({block});

    struct Case {
        uint32_t flags;
        KbxObject* expect;
        float distance;
        size_t listed;
    };
    const V level(800.0f, 1000.0f, 100.0f), east(1, 0, 0);
    for (const Case& c : {Case{0x2 | 0x20 | 0x8, tree, 180.0f, 2}, Case{0x20, sound, 680.0f, 1},
                          Case{0x40, plant, 380.0f, 1}, Case{0x2 | 0x40, tree, 180.0f, 2}}) {
        SCOPED_TRACE(c.flags);
        KbxPickNode* list = nullptr;
        KbxObject* hit = nullptr;
        float distance = 0;
        int32_t x = 0, y = 0;
        ASSERT_EQ(scene.PickRay(level, east, &distance, &x, &y, c.flags, &list, &hit), 1);
        EXPECT_EQ(hit, c.expect);
        EXPECT_NEAR(distance, c.distance, 0.01f);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->m_pObject, c.expect);   // the nearest heads the list
        size_t count = 0;
        for (KbxPickNode* n = list; n != nullptr; n = n->m_pNext) ++count;
        EXPECT_EQ(count, c.listed);
        scene.FreePickList(list);
    }
    // Ground nearer than an object: the ground answers, the object still joins the list.
    KbxPickNode* list = nullptr;
    float distance = 0;
    int32_t x = 0, y = 0;
    const V down(0.6f, 0.0f, -0.8f);
    ASSERT_EQ(scene.PickRay(level, down, &distance, &x, &y, 0x2 | 0x8, &list, nullptr), -1);
    EXPECT_NEAR(distance, 25.0f, 0.01f);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->m_pObject, buried);
    scene.FreePickList(list);
    // Terrain only: objects are ignored.
    EXPECT_EQ(scene.PickRay(level, east, &distance, &x, &y, 0x8, nullptr, nullptr), 0);

    // With the debug path on, each tile crossed leaves its stretch and the hit its distance.
    scene.SetDebugPath(true);
    ASSERT_EQ(scene.PickRay(V(810, 1010, 100), V(0.6f, 0.0f, -0.8f), &distance, &x, &y, 0x8, nullptr, nullptr), -1);
    const auto& points = scene.GetDebugPoints();
    ASSERT_EQ(points.size(), 2u);   // the ground is hit in the first tile (x 800..840)
    EXPECT_FLOAT_EQ(points[0].x, 810.0f);
    EXPECT_NEAR(points[1].x, 840.0f, 0.01f);
    ASSERT_EQ(scene.GetDebugValues().size(), 1u);
    EXPECT_NEAR(scene.GetDebugValues()[0], 25.0f, 0.01f);
    scene.ClearDebugPath();
    scene.SetDebugPath(false);
}

TEST_F(KbxSceneGraphTest, DetachObjectLeavesEveryCellItWasFiledIn) {
    Grid(1, 1);
    KbxBlockGraph* block = Load(0, 0, FLAT_HEIGHTS);
    auto* wide = new KbxObjModel();
    wide->m_dwUid = block->GetObjects().NewUid();
    ASSERT_TRUE(block->GetObjects().Add(wide));
    wide->m_aMatrix[0][0] = 200.0f;   // 400 units along x: cells 0..2 of row 1 hold it
    wide->SetPosition(500.0f, 400.0f, 80.0f);
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_TRUE(wide->GetCellRect(&x0, &y0, &x1, &y1));
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 2);
    for (int32_t cx = 0; cx <= 2; ++cx) block->GetMapCell(cx, 1).m_vecObjects.push_back(wide);
    float half[3], centre[3], axes[3][3];
    wide->GetOrientedBox(half, centre, axes);
    EXPECT_FLOAT_EQ(half[0], 200.0f);   // half extents times the scale of row 0
    EXPECT_FLOAT_EQ(centre[0], 500.0f);
    EXPECT_FLOAT_EQ(axes[0][0], 1.0f);

    EXPECT_EQ(scene.DetachObject(wide), 3);
    for (int32_t cx = 0; cx <= 2; ++cx) EXPECT_TRUE(block->GetMapCell(cx, 1).m_vecObjects.empty());
    EXPECT_EQ(scene.DetachObject(wide), 0);   // nowhere any more
    KbxObjPos loose;
    EXPECT_EQ(scene.DetachObject(&loose), 1);   // uid 0: nothing to do
}

TEST_F(KbxSceneGraphTest, SoundObjectsNearTheListenerGetTheirEntities) {
    Grid(1, 1);
    KbxBlockGraph* block = Load(0, 0, FLAT_HEIGHTS);
    auto place = [&](float x, float y, uint8_t repeat) {
        auto* audio = new KbxObjAudio();
        audio->m_dwUid = block->GetObjects().NewUid();
        audio->SetSoundFile("wind.wav");
        audio->SetRepeat(repeat);
        audio->SetVolume(50);
        audio->SetPosition(x, y, 100.0f);
        EXPECT_TRUE(block->GetObjects().Add(audio));
        block->GetMapCell(int32_t(x / 320.0f), int32_t(y / 320.0f)).m_vecObjects.push_back(audio);
        return audio;
    };
    KbxObjAudio* near = place(1000.0f, 1000.0f, 4);
    KbxObjAudio* far = place(4000.0f, 4000.0f, 0);
    scene.UpdateListener(V(1000, 1000, 0));   // no sound service: nothing
    EXPECT_EQ(near->GetEntity(), nullptr);
    {
        qv_audio::QvSound sound(qv_audio::QvSoundOutput::Manual);
        ASSERT_TRUE(sound.Init(nullptr));
        scene.UpdateListener(V(1100, 900, 0));
        ASSERT_NE(near->GetEntity(), nullptr);
        EXPECT_EQ(far->GetEntity(), nullptr);
        EXPECT_EQ(near->GetEntity()->GetParams().vPosition.x, 1000.0f);
        EXPECT_EQ(sound.GetEntityCount(), 1);
        near->SetPosition(1010.0f, 1000.0f, 100.0f);   // the entity follows the object
        EXPECT_EQ(near->GetEntity()->GetParams().vPosition.x, 1010.0f);
        scene.UpdateListener(V(1100, 900, 0));   // registered again, not made again
        EXPECT_EQ(sound.GetEntityCount(), 1);
        // The objects go (and free their entities) while the service is up.
        scene.GetBlockMapByIndex(0, 0)->UnloadBlock();
        EXPECT_EQ(sound.GetEntityCount(), 0);
    }
}

TEST_F(KbxSceneGraphTest, VisibleCellsAreThoseTheFrustumReaches) {
    KbxBlockGraph block;
    block.Build(false, true);   // flat at 0: every cell's box is 0..0 high
    qv_base::QvFrustum frustum;
    // From high above cell (3, 3), fitted around that cell's box.
    const qv_base::QvBox target(V(960, 960, 0), V(1280, 1280, 0));
    ASSERT_TRUE(frustum.SetEnclosingBox(target, V(1120, 1120, 3000), 5000.0f));
    KbxMapCell* head = nullptr;
    block.CollectVisibleCells(frustum, &head);
    std::vector<const KbxMapCell*> seen;
    for (const KbxMapCell* cell = head; cell != nullptr; cell = cell->m_pNextVisible) seen.push_back(cell);
    EXPECT_NE(std::find(seen.begin(), seen.end(), &block.GetMapCell(3, 3)), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), &block.GetMapCell(10, 10)), seen.end());
    EXPECT_LT(seen.size(), 16u);
}

// Everything a scene pick answers, and the tiles its walks crossed.
struct PickAnswer {
    int32_t code = 0;
    float distance = 0.0f;
    int32_t x = 0, y = 0;
    KbxObject* object = nullptr;
    std::vector<KbxObject*> listed;
    std::vector<V> path;   // the debug path: two points a tile
};

PickAnswer Pick(KbxSceneGraph& scene, const V& origin, const V& direction, uint32_t flags) {
    PickAnswer a;
    KbxPickNode* list = nullptr;
    scene.ClearDebugPath();
    a.code = scene.PickRay(origin, direction, &a.distance, &a.x, &a.y, flags, &list, &a.object);
    for (KbxPickNode* n = list; n != nullptr; n = n->m_pNext) a.listed.push_back(n->m_pObject);
    scene.FreePickList(list);
    a.path = scene.GetDebugPoints();
    return a;
}

// The answer of a pick whose walks end where nothing more can be met, and
// of the same pick walked to the blocks' edges.
std::pair<PickAnswer, PickAnswer> PickBothWays(KbxSceneGraph& scene, const std::vector<KbxBlockGraph*>& blocks,
                                               const V& origin, const V& direction, uint32_t flags) {
    PickAnswer bounded = Pick(scene, origin, direction, flags);
    for (KbxBlockGraph* block : blocks) block->SetBoundedPicks(false);
    PickAnswer whole = Pick(scene, origin, direction, flags);
    for (KbxBlockGraph* block : blocks) block->SetBoundedPicks(true);
    return {bounded, whole};
}

void ExpectSameAnswer(const PickAnswer& bounded, const PickAnswer& whole, bool oneBlock = true) {
    EXPECT_EQ(bounded.code, whole.code);
    EXPECT_EQ(bounded.distance, whole.distance);
    EXPECT_EQ(bounded.x, whole.x);
    EXPECT_EQ(bounded.y, whole.y);
    EXPECT_EQ(bounded.object, whole.object);
    EXPECT_EQ(bounded.listed, whole.listed);
    // The debug path shows the tiles walked: in one block the whole walk's first ones.
    ASSERT_LE(bounded.path.size(), whole.path.size());
    if (oneBlock) {
        EXPECT_TRUE(std::equal(bounded.path.begin(), bounded.path.end(), whole.path.begin()));
    }
}

// Two blocks of hills, the right one far higher, a walk surface with raised
// stretches, and models, plants and sounds of every height (some filed in
// several cells, one buried, a sound high in a tower's cell): every ray of a
// seeded set - rising like the camera's, falling, level, straight up and
// down, along an axis, grazing a row of tiles, from inside, outside, above
// and below - answers the same with the walk bounded as walked whole, for
// each block alone and for both.
TEST_F(KbxSceneGraphTest, BoundedPicksAnswerAsTheWholeWalk) {
    Grid(2, 1);
    const Heights hills = [](int32_t gx, int32_t gy) {
        const double wave = std::sin(gx * 0.13) * std::cos(gy * 0.09);
        return uint8_t(gx < 128 ? 30.0 + 25.0 * wave : 140.0 + 100.0 * wave);
    };
    KbxBlockGraph* left = Load(0, 0, hills);
    KbxBlockGraph* right = Load(1, 0, hills);
    for (KbxBlockGraph* block : {left, right}) {
        for (int32_t r = 0; r < KBX_VERTS_PER_SIDE; ++r)
            for (int32_t c = 0; c < KBX_VERTS_PER_SIDE; ++c) {
                uint8_t* pair = block->GetHeightPair(c, r);
                pair[1] = (r / 16) % 3 == 0 ? uint8_t(std::min(255, pair[0] + 20)) : uint8_t(pair[0] / 2);
            }
        block->Build(false, true);
    }
    std::mt19937 random(20261218u);
    auto uniform = [&random](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto file = [](KbxBlockGraph* block, KbxObjSerial* object, int32_t cx, int32_t cy, int32_t cells) {
        object->m_dwUid = block->GetObjects().NewUid();
        EXPECT_TRUE(block->GetObjects().Add(object));
        for (int32_t k = 0; k < cells; ++k) block->GetMapCell(std::min(cx + k, 15), cy).m_vecObjects.push_back(object);
    };
    std::vector<V> targets;   // near the objects' centres, for rays aimed at them
    for (KbxBlockGraph* block : {left, right}) {
        for (int32_t k = 0; k < 40; ++k) {
            const int32_t cx = int32_t(random() % 16), cy = int32_t(random() % 16);
            const float x = block->GetOriginX() + 320.0f * float(cx) + uniform(20, 300);
            const float y = block->GetOriginY() + 320.0f * float(cy) + uniform(20, 300);
            float ground = 0.0f;
            ASSERT_TRUE(block->GetGroundHeight(x, y, &ground));
            if (k % 5 == 4) {
                auto* sound = new KbxObjAudio();
                sound->SetPosition(x, y, ground + uniform(-30, 400));
                file(block, sound, cx, cy, 1);
                continue;
            }
            auto* model = new KbxObjModel();
            model->m_wModelFlags = k % 3 == 0 ? KbxObjModel::FLAG_PLANT : 0;
            const float half = uniform(10, 150), tall = k % 7 == 0 ? uniform(300, 900) : uniform(10, 120);
            model->m_aMatrix[0][0] = half, model->m_aMatrix[1][1] = half, model->m_aMatrix[2][2] = tall;
            model->SetPosition(x, y, ground + (k % 11 == 0 ? -200.0f : tall * 0.6f));
            targets.push_back(V(x, y, ground + tall * 0.6f));
            file(block, model, cx, cy, half > 100 ? 2 : 1);
        }
        // A sound high up in a tower's cell: met only through that cell's box.
        auto* tower = new KbxObjModel();
        tower->m_aMatrix[0][0] = 30, tower->m_aMatrix[1][1] = 30, tower->m_aMatrix[2][2] = 1000;
        tower->SetPosition(block->GetOriginX() + 2600, block->GetOriginY() + 2600, 1800);
        file(block, tower, 8, 8, 1);
        auto* bell = new KbxObjAudio();
        bell->SetPosition(block->GetOriginX() + 2700, block->GetOriginY() + 2600, 2500);
        file(block, bell, 8, 8, 1);
        targets.push_back(V(bell->m_fX, bell->m_fY, bell->m_fZ));
        block->UpdateAllCellBounds();
    }
    scene.SetDebugPath(true);

    const uint32_t flagSets[] = {0x8, 0x1, 0x88, 0x2 | 0x8, 0x20 | 0x40 | 0x2, 0x1E2 | 0x1, 0x22 | 0x8};
    const std::vector<std::vector<KbxBlockGraph*>> views = {{left}, {right}, {left, right}};
    int32_t codes[3] = {}, boundedTiles = 0, wholeTiles = 0;
    for (int32_t k = 0; k < 900; ++k) {
        V origin(uniform(-1500, 11740), uniform(-1500, 6620), uniform(-300, 3500));
        const float yaw = uniform(0, 6.2832f);
        float pitch = uniform(-1.5f, 1.5f);
        V direction;
        switch (k % 9) {
        case 0:   // the camera's: from just over the ground, rising
        case 1: {
            float ground = 0.0f;
            origin = V(uniform(0, 10240), uniform(0, 5120), 0);
            KbxBlockGraph* under = origin.x < 5120 ? left : right;
            if (under->GetGroundHeight(origin.x, origin.y, &ground)) origin.z = ground + uniform(40, 250);
            pitch = uniform(0.02f, 1.0f);
            direction = V(std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch));
            break;
        }
        case 2:   // level
            direction = V(std::cos(yaw), std::sin(yaw), 0);
            break;
        case 3:   // along an axis
            direction = k % 2 == 0 ? V(0, std::cos(pitch), std::sin(pitch)) : V(-std::cos(pitch), 0, std::sin(pitch));
            break;
        case 4:   // grazing a row of tiles: along a tile edge, barely off it
            origin.y = 40.0f * float(int32_t(uniform(1, 127)));
            direction = V(std::cos(pitch), 1e-4f, std::sin(pitch));
            break;
        case 5:   // straight up or down
            direction = V(0, 0, k % 2 == 0 ? 1.0f : -1.0f);
            break;
        case 6:   // at an object, from over the ground anywhere
        case 7:
            origin.z = uniform(500, 3500);
            direction = targets[random() % targets.size()] + V(uniform(-40, 40), uniform(-40, 40), 0) - origin;
            break;
        default:   // anywhere
            direction = V(std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch));
            break;
        }
        direction = direction * (1.0f / std::sqrt(direction.Dot(direction)));
        const uint32_t flags = flagSets[size_t(k) % std::size(flagSets)];
        for (const auto& view : views) {
            SCOPED_TRACE(testing::Message() << "ray " << k << " flags " << flags << " blocks " << view.size()
                                            << (view[0] == left ? " left" : " right"));
            scene.SetVisibleBlocks(view);
            const auto [bounded, whole] = PickBothWays(scene, view, origin, direction, flags);
            ExpectSameAnswer(bounded, whole, view.size() == 1);
            ++codes[whole.code + 1];
            boundedTiles += int32_t(bounded.path.size() / 2);
            wholeTiles += int32_t(whole.path.size() / 2);
        }
    }
    // Objects, ground and misses all answered, and the bounded walks much shorter.
    EXPECT_GT(codes[0], 300);
    EXPECT_GT(codes[1], 300);
    EXPECT_GT(codes[2], 100);
    
    EXPECT_LT(boundedTiles, wholeTiles * 2 / 3);
    scene.SetDebugPath(false);
}

// The heights a pick can meet follow the terrain and the cells' boxes after
// loading: ground raised through the height pairs or written into a vertex
// (with the terrain change announced), a neighbour's shared edge raised, a
// tall model filed and the cells' bounds taken again - each is met by a ray
// that passed over everything before.
TEST_F(KbxSceneGraphTest, BoundedPicksFollowHeightsChangedAfterLoading) {
    Grid(2, 1);
    KbxBlockGraph* left = Load(0, 0, FLAT_HEIGHTS);   // ground at 80
    KbxBlockGraph* right = Load(1, 0, FLAT_HEIGHTS);
    scene.SetVisibleBlocks({left});
    scene.SetDebugPath(true);
    const V origin(1000, 1010, 100);
    const V rising = [] {
        const V d(1.0f, 0.0f, 0.1f);
        return d * (1.0f / std::sqrt(d.Dot(d)));
    }();
    auto expectHit = [&](uint32_t flags, int32_t code, float fromX, float toX) {
        const auto [bounded, whole] = PickBothWays(scene, {left}, origin, rising, flags);
        ExpectSameAnswer(bounded, whole);
        ASSERT_EQ(bounded.code, code);
        const float hitX = origin.x + rising.x * bounded.distance;
        EXPECT_GE(hitX, fromX);
        EXPECT_LE(hitX, toX);
    };
    // Over flat ground the ray starts above everything: no tile is walked.
    PickAnswer first = Pick(scene, origin, rising, KbxBlockGraph::QUERY_TERRAIN);
    EXPECT_EQ(first.code, 0);
    EXPECT_TRUE(first.path.empty());

    // Through the height pairs and a build: a peak of 480 at vertex (60, 25).
    left->GetHeightPair(60, 25)[0] = 60;
    left->Build(false, true);
    expectHit(KbxBlockGraph::QUERY_TERRAIN, -1, 2360, 2400);
    left->GetHeightPair(60, 25)[0] = 10;
    left->Build(false, true);
    EXPECT_EQ(Pick(scene, origin, rising, KbxBlockGraph::QUERY_TERRAIN).code, 0);

    // Written into the vertex, the change announced.
    left->GetVertex(90, 25).m_aPos[2] = 600.0f;
    KbxTerrainChanged();
    expectHit(KbxBlockGraph::QUERY_TERRAIN, -1, 3560, 3600);
    left->GetVertex(90, 25).m_aPos[2] = 80.0f;
    KbxTerrainChanged();

    // The walk surface alone raised: terrain picks pass, walk picks stop.
    left->GetHeightPair(70, 25)[1] = 70;
    left->Build(false, true);
    EXPECT_EQ(Pick(scene, origin, rising, KbxBlockGraph::QUERY_TERRAIN).code, 0);
    expectHit(KbxBlockGraph::QUERY_WALK, -1, 2760, 2800);
    left->GetHeightPair(70, 25)[1] = 10;
    left->Build(false, true);

    // The right neighbour's first column is the left block's far edge: its
    // tiles there read the neighbour's vertex, not their own copy.
    right->GetVertex(0, 25).m_aPos[2] = 960.0f;   // over the ray's 515 there
    KbxTerrainChanged();
    expectHit(KbxBlockGraph::QUERY_TERRAIN, -1, 5080, 5120);

    // A tall model filed after loading counts once the cells' bounds are taken again.
    auto* tower = new KbxObjModel();
    tower->m_dwUid = left->GetObjects().NewUid();
    ASSERT_TRUE(left->GetObjects().Add(tower));
    tower->m_aMatrix[0][0] = 20, tower->m_aMatrix[1][1] = 20, tower->m_aMatrix[2][2] = 300;
    tower->SetPosition(2000, 1010, 380);   // up to 680
    left->GetMapCell(6, 3).m_vecObjects.push_back(tower);
    EXPECT_EQ(Pick(scene, origin, rising, KbxBlockGraph::QUERY_MODEL_BOX).code, 0);   // its cell's box is low yet
    left->UpdateAllCellBounds();
    expectHit(KbxBlockGraph::QUERY_MODEL_BOX, 1, 1979.9f, 1980.1f);
    scene.SetDebugPath(false);
}

// The camera's rays rise from the player: past the block's highest point
// their walks stop, so they cross a small share of the tiles they did.
TEST_F(KbxSceneGraphTest, RisingPicksWalkFewTiles) {
    Grid(2, 1);
    const Heights hills = [](int32_t gx, int32_t gy) {
        return uint8_t(20.0 + 30.0 * std::sin(gx * 0.1) * std::cos(gy * 0.1) + 30.0);
    };
    KbxBlockGraph* left = Load(0, 0, hills);
    KbxBlockGraph* right = Load(1, 0, hills);
    scene.SetVisibleBlocks({left, right});
    scene.SetDebugPath(true);
    const float pitch = 0.35f;   // 20 degrees
    const V origin(300, 2000, 500), back(std::cos(pitch), 0.0f, std::sin(pitch));
    const auto [bounded, whole] =
        PickBothWays(scene, {left, right}, origin, back, KbxBlockGraph::QUERY_TERRAIN | 0x80);
    ExpectSameAnswer(bounded, whole);
    EXPECT_EQ(bounded.code, 0);
    EXPECT_GT(whole.path.size() / 2, 200u);   // every tile of both blocks on its way
    EXPECT_LT(bounded.path.size() / 2, 25u);
    scene.SetDebugPath(false);
}

}  // namespace
