// Culling and the render list: terrain level of detail and the crack fix,
// texture layers, water quads, model fades, the render list's order, the
// "render" switches and the scene manager's commands.
#include "kbx_block_graph.h"
#include "kbx_object_library.h"
#include "kbx_scene_graph.h"
#include "kbx_scene_graph_mgr.h"
#include "kbx_terrain_buffers.h"
#include "kbx_terrain_manager.h"
#include "qv_object.h"
#include "qv_test_log.h"
#include "qv_base_events.h"
#include "qv_event_broadcast.h"
#include "qv_event_queue.h"
#include "qv_memory.h"
#include "qv_test_allocations.h"
#include "qvg_device_null.h"
#include "qvm_camera.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using V = qv_base::QvVector3;

// Answers true to both questions about models, so the tests can file bare KbxObjModel objects and
// see them listed without installing a drawer that really loads anything.
class ListingScene : public KbxSceneGraph {
public:
    bool HasActorInstance(const KbxObject&) const override { return true; }
    bool LoadModel(KbxObject&) override { return true; }
};

class KbxSceneCullTest : public testing::Test {
protected:
    // The object system is shared by the whole test program and an earlier test may have started
    // it, hence the check. It is left running afterwards, while the manager is initialised and
    // shut down for each test.
    void SetUp() override {
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        ASSERT_TRUE(mgr.Init(nullptr));
    }
    // The scene goes before the manager, the reverse of the set-up. A test that makes a scene of
    // its own has to release that one itself, since this reaches just the fixture's member.
    void TearDown() override {
        scene.Release();
        mgr.Shutdown();
    }
    // A grid of width x 1 loaded blocks; height byte per grid vertex.
    void Grid(int32_t width, const std::function<uint8_t(int32_t, int32_t)>& heights) {
        // The ASSERT macros return from the enclosing function without a value, so this helper has
        // to return void. Attach comes before the block maps are allocated, and the records filled
        // below exist only after AllocBlockMaps.
        ASSERT_TRUE(scene.Attach(nullptr));
        ASSERT_TRUE(scene.AllocBlockMaps(width, 1, 0, 0));
        for (int32_t column = 0; column < width; ++column) {
            KbxBlockMap* record = scene.GetBlockMapByIndex(column, 0);
            // Ids start at 1, so with two columns the records carry 1 and 2. The block is then
            // hung on the record by hand, which makes it count as loaded without any map file
            // being read.
            record->m_byId = uint8_t(1 + column);
            record->m_pBlock = scene.CreateBlock(record);
            auto* block = static_cast<KbxBlockGraph*>(record->m_pBlock);
            (void)block->CreateEmpty(0, column, 0);
            for (int32_t r = 0; r < KBX_VERTS_PER_SIDE; ++r)
                for (int32_t c = 0; c < KBX_VERTS_PER_SIDE; ++c) {
                    // Both bytes of the pair get the same value. The column passed to the callback
                    // runs on across blocks in steps of 128 tiles, so vertex 128 of block 0 and
                    // vertex 0 of block 1 both ask for heights(128, r) and the shared edge
                    // matches.
                    uint8_t* pair = block->GetHeightPair(c, r);
                    pair[0] = pair[1] = heights(column * 128 + c, r);
                }
            // Has to follow the height loop: the tests read vertex positions afterwards and expect
            // them to reflect the bytes just written.
            block->Build(false, true);
        }
    }
    // The cast is unchecked and relies on CreateBlock having made the block, as Grid does. Call it
    // after Grid, and not for a column that has been unloaded.
    KbxBlockGraph* Block(int32_t column) { return static_cast<KbxBlockGraph*>(scene.GetBlockByIndex(column, 0)); }
    // A camera high above (x, y) that sees the whole grid; its eye's tile
    // decides the level of detail.
    void Look(float x, float y) {
        camera.SetProjection(2.6f, 1.0f, 1.0f, 1.0e6f);
        // The eye is straight above its target, so the view runs along z. The up vector must
        // therefore be y, because one parallel to the view direction would leave the camera's
        // orientation undefined.
        camera.LookAt(V(x, y, 20000.0f), V(x, y, 0.0f), V(0.0f, 1.0f, 0.0f));
        // The planes depend on both the projection and the view, so they are refreshed last.
        // Culling copies these planes, and without this step it would work with those of the
        // previous view.
        camera.UpdateFrustum();
    }
    // Finds a visible cell by its block and its cell coordinates. The frame stores the cell's
    // first tile, hence the factor 8: cell 15 starts at tile 120. The result is null when the cell
    // was not seen, and it points into the frame's vector, so it must not be used after the next
    // Cull.
    const KbxVisibleCell* Cell(int32_t column, int32_t cx, int32_t cy) const {
        for (const KbxVisibleCell& cell : scene.GetFrame().m_vecCells)
            if (cell.m_pBlock == const_cast<KbxSceneCullTest*>(this)->Block(column) && cell.m_iTileX == cx * 8 &&
                cell.m_iTileY == cy * 8)
                return &cell;
        return nullptr;
    }
    // The index counts from the cell's own first quad, since the quads of all cells share one
    // pool. It must be below the cell's m_iQuadCount, or it lands in another cell's quads.
    KbxTerrainQuad* Quad(const KbxVisibleCell& cell, int32_t index) {
        return scene.GetFrame().m_quads.At(size_t(cell.m_iFirstQuad + index));
    }
    // Taking the lines also clears the recorder, so each call returns just what was logged since
    // the previous one. Calling it and ignoring the result discards earlier output.
    std::vector<std::string> Said() {
        std::vector<std::string> lines = capture.Messages();
        capture.Recorder().Clear();
        return lines;
    }

    // Members are destroyed in reverse order of declaration. With the capture first and the scene
    // after the manager, the scene goes before the manager and the capture still listens while
    // both are destroyed.
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    ListingScene scene;
    qv_base::QvCamera camera;
};

const auto FLAT = [](int32_t, int32_t) { return uint8_t(10); };

TEST_F(KbxSceneCullTest, TerrainLevelFollowsTheDistanceToTheCellCentre) {
    Grid(2, FLAT);
    // Cell 15 of block 0 has its centre at tile 124; the camera's tile row is 4.
    const struct {
        int32_t cameraTileX;
        int32_t level;
        // The steps lie at 30, 70 and 120 tiles, each belonging to the coarser level: 29 tiles
        // away gives level 0, 30 gives level 1. Each level doubles the side of a quad, so a cell
        // of 8 x 8 tiles needs 64, 16, 4 and finally 1.
        int32_t quads;
    } cases[] = {{124 - 29, 0, 64}, {124 - 30, 1, 16}, {124 - 69, 1, 16}, {124 - 70, 2, 4}, {124 - 119, 2, 4},
                 {124 - 120, 3, 1}};
    for (const auto& c : cases) {
        // A tile is 40 units wide and the added 20 puts the eye in its middle, away from rounding
        // at the edge: tile 95 gives 3820, and 3820 / 40 is 95 again. Row 4 is also the centre row
        // of cell row 0, so only the x distance counts.
        Look(float(c.cameraTileX) * 40.0f + 20.0f, 4 * 40.0f + 20.0f);
        scene.Cull(camera);
        ASSERT_EQ(scene.GetFrame().m_iCameraTileX, c.cameraTileX);
        const KbxVisibleCell* cell = Cell(0, 15, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->m_iLevel, c.level) << "camera tile " << c.cameraTileX;
        EXPECT_EQ(cell->m_iQuadCount, c.quads) << "camera tile " << c.cameraTileX;
        // Every quad is in exactly one (the default) layer list here.
        int32_t total = 0;
        for (const KbxVisibleCell& v : scene.GetFrame().m_vecCells) total += v.m_iQuadCount;
        EXPECT_EQ(scene.GetFrame().m_iQuadCount, total);
        EXPECT_EQ(int32_t(scene.GetFrame().m_defaultLayer.m_vecQuads.size()), total);
    }
    // Both blocks' 256 cells, the last found first.
    EXPECT_EQ(scene.GetFrame().m_vecCells.size(), 512u);
    EXPECT_EQ(scene.GetFrame().m_vecCells.front().m_pBlock, Block(0));
}

TEST_F(KbxSceneCullTest, CrackFixPutsTheFineEdgeVerticesOnTheCoarseEdge) {
    // Along tile x = 40 (the edge between map cells 4 and 5) heights zig-zag.
    Grid(1, [](int32_t gx, int32_t gy) { return uint8_t(gx == 40 ? 10 + (gy % 2) * 20 : 10); });
    // With the camera on tile 7, cell 4 is 36 - 7 = 29 tiles away, the last distance of level 0,
    // and cell 5 is 44 - 7 = 37 away, which is level 1. The zig-zag column is thus the border
    // between two levels.
    Look(7 * 40.0f + 20.0f, 4 * 40.0f + 20.0f);   // cell 4 (centre 36) level 0, cell 5 (centre 44) level 1
    scene.Cull(camera);
    const KbxVisibleCell* fine = Cell(0, 4, 0);
    const KbxVisibleCell* coarse = Cell(0, 5, 0);
    ASSERT_NE(fine, nullptr);
    ASSERT_NE(coarse, nullptr);
    ASSERT_EQ(fine->m_iLevel, 0);
    ASSERT_EQ(coarse->m_iLevel, 1);
    KbxBlockGraph* block = Block(0);
    const float low = block->GetVertex(40, 0).m_aPos[2], high = block->GetVertex(40, 1).m_aPos[2];
    // If both heights were equal, the comparisons below would hold even with no crack fix at all.
    ASSERT_NE(low, high);
    // The east column of the fine cell: quad (7, y) is quad index y * 8 + 7.
    for (int32_t y = 0; y < 8; ++y) {
        // Quads lie row by row, and corners are numbered 0 (x, y), 1 (x + 1, y), 2 (x, y + 1), 3
        // (x + 1, y + 1). Corners 1 and 3 are therefore the two on the east edge.
        KbxTerrainQuad* quad = Quad(*fine, y * 8 + 7);
        const float nearEdge = quad->m_afHeight[1], farEdge = quad->m_afHeight[3];
        // Even rows start on a coarse vertex and move their far corner; odd
        // rows move their near corner: both land on the mean of the span.
        EXPECT_FLOAT_EQ(y % 2 == 0 ? nearEdge : farEdge, low) << "row " << y;
        // In row 0 the far corner is vertex (40, 1), a peak. The coarse edge there runs from
        // vertex (40, 0) to (40, 2), both low, so the mean is low as well. Row 1 meets the same
        // peak with its near corner and must arrive at the same height, or the two quads would
        // part.
        EXPECT_FLOAT_EQ(y % 2 == 0 ? farEdge : nearEdge, low) << "row " << y;
        // The vertex itself keeps its height.
        EXPECT_FLOAT_EQ(quad->m_apCorner[y % 2 == 0 ? 3 : 1]->m_aPos[2], high);
    }
    // The west edge of the fine cell borders a fine cell: unchanged.
    KbxTerrainQuad* west = Quad(*fine, 8);
    EXPECT_FLOAT_EQ(west->m_afHeight[0], west->m_apCorner[0]->m_aPos[2]);
}

TEST_F(KbxSceneCullTest, QuadsAreDrawnInTheirLayersTheFirstOpaque) {
    Grid(1, FLAT);
    KbxGroundTexture layer2, layer5;
    KbxBlockGraph* block = Block(0);
    block->m_apLayers[2] = &layer2;
    block->m_apLayers[5] = &layer5;
    const uint8_t alphas[4] = {10, 20, 30, 40};
    // Tile (0, 0)'s corners: vertices (0,0), (1,0), (0,1), (1,1).
    const int32_t at[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Both layers get the same vertex alphas, so any difference between them in the finished quad
    // comes from the layer order and not from the paint.
    for (int32_t c = 0; c < 4; ++c) {
        block->GetVertex(at[c][0], at[c][1]).m_aAlpha[2] = alphas[c];
        block->GetVertex(at[c][0], at[c][1]).m_aAlpha[5] = alphas[c];
    }
    // The eye over tile (0, 0) keeps the first cell at level 0, where a quad is a single tile. At
    // a coarser level the corners would skip vertex (1, 1) and the count of four would not hold.
    Look(20.0f, 20.0f);
    scene.Cull(camera);
    const KbxSceneFrame& frame = scene.GetFrame();
    const KbxBlockLayers& layers = frame.m_vecBlockLayers.at(0);
    // The four tiles around vertex (1, 1) touch the painted corners.
    ASSERT_EQ(layers.m_aLists[2].m_vecQuads.size(), 4u);
    ASSERT_EQ(layers.m_aLists[5].m_vecQuads.size(), 4u);
    const KbxTerrainQuad* quad = layers.m_aLists[2].m_vecQuads[0];
    ASSERT_EQ(quad->m_apCorner[0], &block->GetVertex(0, 0));
    // Both lists hold the same quad record, which carries a set of corner alphas for each layer.
    // Changing a quad through one list is therefore seen through the other.
    EXPECT_EQ(quad, layers.m_aLists[5].m_vecQuads[0]);
    for (int32_t c = 0; c < 4; ++c) {
        // Layer 2 is the lowest layer this quad has, so it is drawn solid with 255 at each corner
        // although the vertices say 10 to 40. Layer 5 lies over it and keeps the painted values to
        // blend with.
        EXPECT_EQ(quad->m_aAlpha[2][c], 255);
        EXPECT_EQ(quad->m_aAlpha[5][c], alphas[c]);
    }
    // All other quads are in the default layer; the quad count counts layers.
    EXPECT_EQ(std::count(frame.m_defaultLayer.m_vecQuads.begin(), frame.m_defaultLayer.m_vecQuads.end(), quad), 0);
    // The 8 is four painted quads counted once in each of two layers. The cells count each quad
    // once, which is why the default layer below comes to the cells' total minus 4.
    EXPECT_EQ(frame.m_iQuadCount, int32_t(frame.m_defaultLayer.m_vecQuads.size()) + 8);
    int32_t total = 0;
    for (const KbxVisibleCell& cell : frame.m_vecCells) total += cell.m_iQuadCount;
    EXPECT_EQ(int32_t(frame.m_defaultLayer.m_vecQuads.size()), total - 4);
    // Drawing order: default layer, then layers 2 and 5 of the block.
    ASSERT_EQ(frame.m_vecLayerChain.size(), 3u);
    // Layers without quads are not in the chain, so position 1 holds layer 2 rather than layer 1.
    // Position 0 is the default layer.
    EXPECT_EQ(frame.m_vecLayerChain[1]->m_iLayer, 2);
    EXPECT_EQ(frame.m_vecLayerChain[2]->m_pTexture, &layer5);
}

TEST_F(KbxSceneCullTest, WaterCellsGetOneQuadWhenDeepAndOnePerTileOtherwise) {
    Grid(1, FLAT);
    KbxBlockGraph* block = Block(0);
    const float ground = block->GetVertex(0, 0).m_aPos[2];
    // Water height bytes count in steps of 8. The cast cuts off the fraction and the added 1 makes
    // up for it, so the surface ends up more than 40 and at most 48 above the ground. Two steps
    // less, as in the second cell, leaves more than 24 and at most 32.
    const uint8_t deep = uint8_t((ground + 40.0f) / 8.0f + 1.0f);   // at least 40 above every corner
    block->GetMapCell(0, 0).m_byWaterId = 1;
    block->GetMapCell(0, 0).m_byWaterHeight = deep;
    block->GetMapCell(1, 0).m_byWaterId = 1;
    block->GetMapCell(1, 0).m_byWaterHeight = uint8_t(deep - 2);   // less than 40 above
    block->GetMapCell(2, 0).m_byWaterId = 2;
    block->GetMapCell(2, 0).m_byWaterHeight = deep;
    Look(20.0f, 20.0f);
    scene.Cull(camera);
    // Cull has to come first, because the water quads are made from the visible cells of the
    // current frame.
    scene.BuildWaterQuads();
    const auto& water = scene.GetFrame().m_vecWater;
    ASSERT_EQ(water.size(), 2u);
    // The lists are told apart by their water and not by position, so the test does not depend on
    // the order in which the cells were met.
    const KbxWaterQuadList& first = water[0].m_pWater == scene.env.m_water.GetWater(1) ? water[0] : water[1];
    // Water 1 fills two cells: the deep one gives 1 quad and the shallow one 8 x 8 = 64, all in a
    // single list.
    EXPECT_EQ(first.m_vecQuads.size(), 65u);
    const KbxWaterQuadList& second = &first == &water[0] ? water[1] : water[0];
    ASSERT_EQ(second.m_vecQuads.size(), 1u);
    // The drawn height comes from the cell's water byte, while the corner pointers still refer to
    // ground vertices and supply just the position in the plane. Reading the height through the
    // corner would give the ground instead.
    EXPECT_FLOAT_EQ(second.m_vecQuads[0]->m_afHeight[3], float(deep) * 8.0f);
    // The one quad spans the cell: its corner 3 is vertex (24, 8).
    EXPECT_EQ(second.m_vecQuads[0]->m_apCorner[3], &block->GetVertex(24, 8));
}

TEST_F(KbxSceneCullTest, ModelsFadeBetweenTheFadeAndTheViewDistance) {
    Grid(1, FLAT);
    KbxObjectEntry entry;
    // Once added to the block's object collection the model is not deleted here. The dummy in a
    // later test is never added and has to be deleted by hand.
    auto* model = new KbxObjModel();
    model->m_bIsModel = 1;
    model->m_pEntry = &entry;
    model->m_dwUid = Block(0)->GetObjects().NewUid();
    // Row 3 of the matrix is the position, and UpdateTransform must follow any change to it. The
    // model stands 3850 - 100 = 3750 from the viewer along x.
    model->m_aMatrix[3][0] = 3850.0f, model->m_aMatrix[3][1] = 100.0f, model->m_aMatrix[3][2] = 80.0f;
    model->UpdateTransform();
    ASSERT_TRUE(Block(0)->GetObjects().Add(model));
    // Culling finds models through the map cells, so being in the collection is not enough. A cell
    // is 320 units wide, and 3850 / 320 is a little over 12.
    Block(0)->GetMapCell(12, 0).m_vecObjects.push_back(model);
    // Fading is measured from this position and not from the camera, whose eye is 20000 units up
    // and would put every model out of range.
    scene.SetViewPosition(V(100.0f, 100.0f, 0.0f));
    Look(100.0f, 100.0f);
    const struct {
        bool image;
        float nearFactor;
        int32_t opacity;
        bool listed;
    } cases[] = {{false, 1.0f, 50, true}, {true, 1.0f, 100, true}, {false, 2.0f, 100, true}, {false, 0.5f, 0, false}};
    for (const auto& c : cases) {
        entry.m_bHasFarImage = c.image;
        entry.m_fNearFactor = c.nearFactor;
        // No case expects -1, so an opacity left over from the previous case cannot pass for a
        // fresh result.
        model->m_chOpacityPercent = -1;
        // The last argument picks the pass: 2 is the opaque one, which culls and fills the lists,
        // and 1 the transparent one, which draws from what the opaque call left.
        EXPECT_TRUE(scene.Render(&camera, nullptr, 2));
        EXPECT_EQ(scene.IsInRenderList(model), c.listed) << c.image << " " << c.nearFactor;
        if (c.listed) {
            EXPECT_EQ(model->m_chOpacityPercent, c.opacity) << c.image << " " << c.nearFactor;
        }
    }
    // Near factor 0.5 with an image: drawn far, faded over the far span
    // (far factor 1.5: 3750 < 6000 x 1.5 ... listed whole below 5250).
    entry.m_bHasFarImage = true;
    EXPECT_TRUE(scene.Render(&camera, nullptr, 2));
    ASSERT_TRUE(scene.IsInRenderList(model));
    EXPECT_EQ(scene.GetFrame().m_renderList.Entries()[0].m_bDrawFar, 1);
    EXPECT_EQ(model->m_chOpacityPercent, 100);
    // Switched off, models are not listed.
    scene.m_switches.m_iModel = 0;
    EXPECT_TRUE(scene.Render(&camera, nullptr, 2));
    EXPECT_FALSE(scene.IsInRenderList(model));
}

// A library model at (x, 100) in block 0, filed in its map cell.
KbxObjModel* AddModel(KbxBlockGraph* block, float x, KbxObjectEntry* entry) {
    auto* model = new KbxObjModel();
    model->m_bIsModel = 1;
    model->m_pEntry = entry;
    model->m_dwUid = block->GetObjects().NewUid();
    model->m_aMatrix[3][0] = x, model->m_aMatrix[3][1] = 100.0f, model->m_aMatrix[3][2] = 80.0f;
    model->UpdateTransform();
    EXPECT_TRUE(block->GetObjects().Add(model));
    block->GetMapCell(int32_t(x / 320.0f), 0).m_vecObjects.push_back(model);
    return model;
}

TEST_F(KbxSceneCullTest, SharedModelsAreBatchedFirstThenNewestFirst) {
    Grid(1, FLAT);
    KbxObjectEntry shared, other;
    shared.m_bSharedInstance = 1;
    // Batching depends on this switch together with the entry's shared flag. The models of one
    // entry then make one batch.
    scene.m_switches.m_iPlantBatch = 1;
    // Cells are culled from the last to the first: x 1000 is seen before 700 and 100.
    KbxObjModel* a = AddModel(Block(0), 100.0f, &shared);
    KbxObjModel* b = AddModel(Block(0), 700.0f, &shared);
    KbxObjModel* c = AddModel(Block(0), 1000.0f, &shared);
    KbxObjModel* alone = AddModel(Block(0), 1300.0f, &other);
    scene.SetViewPosition(V(100.0f, 100.0f, 0.0f));
    Look(100.0f, 100.0f);
    EXPECT_TRUE(scene.Render(&camera, nullptr, 2));
    const auto& batches = scene.GetFrame().m_vecPlantBatches;
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].m_pFirst, c);
    // The batch keeps the order of culling. Cells 3, 2 and 0 are met in that order, so the model
    // at 1000 leads and those at 700 and 100 follow.
    EXPECT_EQ(batches[0].m_vecOthers, (std::vector<KbxObject*>{b, a}));
    EXPECT_TRUE(scene.IsInRenderList(alone));
    // A batched model is left out of the render list, since being in both would draw it twice.
    EXPECT_FALSE(scene.IsInRenderList(a));
}

TEST_F(KbxSceneCullTest, DummiesResolveOnlyIntoBlocksInMemory) {
    Grid(2, FLAT);
    KbxObjectEntry entry;
    KbxObjModel* target = AddModel(Block(1), 5120.0f + 100.0f, &entry);
    Block(1)->GetMapCell(0, 0).m_vecObjects.clear();   // reached through the dummy only
    // The target is 5120 units from the viewer, so the range is widened to make sure that distance
    // cannot be what keeps it off the list.
    scene.env.m_fViewDistance = 100000.0f;
    // A stand-in in block 0's first cell for the model of block 1.
    auto* dummy = new KbxObjDummy();
    // The uid is the dummy's link to its target. Culling has to look it up again in each frame,
    // which lets the second half of the test remove the target's block.
    dummy->m_dwUid = target->m_dwUid;
    Block(0)->GetMapCell(0, 0).m_vecObjects.push_back(dummy);
    scene.SetViewPosition(V(100.0f, 100.0f, 0.0f));
    Look(100.0f, 100.0f);
    EXPECT_TRUE(scene.Render(&camera, nullptr, 2));
    EXPECT_TRUE(scene.IsInRenderList(target));
    // With block 1 gone culling skips the dummy and loads nothing.
    scene.GetBlockMapByIndex(1, 0)->UnloadBlock();
    EXPECT_TRUE(scene.Render(&camera, nullptr, 2));
    // Resolving the dummy must not bring the block back: culling runs in every frame, and a map
    // load inside it would stall drawing.
    EXPECT_FALSE(scene.GetBlockMapByIndex(1, 0)->IsLoaded());
    EXPECT_TRUE(scene.GetFrame().m_renderList.Empty());
    // The dummy belongs to the test, not to the block's collection. It has to leave the cell
    // before it is deleted, or the cell would keep a dangling pointer until the scene is released.
    Block(0)->GetMapCell(0, 0).m_vecObjects.clear();
    delete dummy;
}

TEST_F(KbxSceneCullTest, SeeThroughFadesTheModelsBetweenFocusAndCamera) {
    Grid(1, FLAT);
    KbxObjectEntry entry;
    KbxObjModel* far = AddModel(Block(0), 3000.0f, &entry);
    KbxObjModel* blocking = AddModel(Block(0), 1000.0f, &entry);
    KbxObjModel* clear = AddModel(Block(0), 400.0f, &entry);
    // The odd value 7 marks the models as untouched, so the 100 expected for two of them shows
    // that the test really wrote it.
    for (KbxObjModel* model : {far, blocking, clear}) model->m_bOcclusionTest = 1, model->m_byOcclusionPercent = 7;
    struct Hits : public KbxSceneGraph {};
    class Drawer final : public IKbxSceneDrawer {
    public:
        bool Init(KbxSceneGraph&, qv_graph::QvgDevice&) override { return true; }
        void Shutdown(KbxSceneGraph&, qv_graph::QvgDevice*) override {}
        void OnDeviceLost(KbxSceneGraph&) override {}
        void OnDeviceDestroy(KbxSceneGraph&) override {}
        void OnSkyChanged(KbxSceneGraph&) override {}
        void SetSkyFogColor(uint32_t) override {}
        void UpdateShadows(KbxSceneGraph&, qv_base::QvCamera&) override {}
        bool RenderPass(KbxSceneGraph&, qv_base::QvCamera*, qv_graph::QvgDevice*, uint32_t, int32_t) override {
            return true;
        }
        bool HasActorInstance(const KbxObject&) const override { return true; }
        void SetActorActive(KbxObject&, bool) override {}
        bool LoadModel(KbxObject&) override { return true; }
        // Stands in for the ray test and reports a hit for the model at x 1000. The exact
        // comparison works because 1000 has an exact float value and reaches m_fX unchanged.
        bool HitCameraCollision(const KbxObject& object, const V&, const V&, float* distance) const override {
            *distance = 123.0f;
            return object.m_fX == 1000.0f;
        }
        int32_t GetLoadedModelCount() const override { return 0; }
        bool ToggleActorHelp() override { return false; }
    };
    scene.SetDrawer(std::make_unique<Drawer>());
    scene.m_bSeeThrough = 1;
    scene.SetViewPosition(V(100.0f, 100.0f, 0.0f));
    // The camera over x 100 at height 20000: the focus at x 2000 is farther than 1000 and 400.
    Look(100.0f, 100.0f);
    scene.Cull(camera);
    KbxObject focus;
    focus.m_fX = 2000.0f, focus.m_fY = 100.0f;
    // The final true makes this object the focus, the one that should stay visible. Models farther
    // from the camera than the focus cannot hide it.
    scene.AddToRenderList(V(2000.0f, 100.0f, 0.0f), &focus, true);
    scene.TestSeeThrough(camera.GetEye());
    // The model at 3000 lies beyond the focus at 2000 and stays whole. The one at 1000 is nearer
    // and hit, so it drops to 50. The one at 400 is nearer too but not hit, which shows that
    // distance alone does not fade a model.
    EXPECT_EQ(far->m_byOcclusionPercent, 100);
    EXPECT_EQ(blocking->m_byOcclusionPercent, 50);
    EXPECT_EQ(clear->m_byOcclusionPercent, 100);
    // The focus is a local of this test and the frame holds its address. The frame is emptied here
    // because the fixture's TearDown runs after the local is gone.
    scene.ResetFrame();
    (void)scene.SetDrawer(nullptr);
}

TEST_F(KbxSceneCullTest, ModelsThatFailToLoadNearTheViewerAreDetachedAtTheNextCulling) {
    KbxObjectEntry entry;
    // Refuses each load and marks the object for deletion, counting the attempts. The mark alone
    // changes no list; the detaching is left to the next Cull.
    class Failing : public ListingScene {
    public:
        bool LoadModel(KbxObject& object) override {
            object.m_bPendingDelete = 1;   // what a model without its library entry does
            ++loads;
            return false;
        }
        int loads = 0;
    };
    Failing failing;
    ASSERT_TRUE(failing.Attach(nullptr));
    ASSERT_TRUE(failing.AllocBlockMaps(1, 1, 0, 0));
    KbxBlockMap* record = failing.GetBlockMapByIndex(0, 0);
    record->m_byId = 1;
    record->m_pBlock = failing.CreateBlock(record);
    auto* block = static_cast<KbxBlockGraph*>(record->m_pBlock);
    (void)block->CreateEmpty(0, 0, 0);
    KbxObjModel* mine = AddModel(block, 400.0f, &entry);   // within 500 of the viewer
    (void)AddModel(block, 1500.0f, &entry);                // beyond: not asked to load
    failing.SetViewPosition(V(100.0f, 100.0f, 0.0f));
    // Setting the view position is what asks nearby models to load. The first is 400 - 100 = 300
    // away and within 500; the second is 1400 away and is not asked, so a single attempt is
    // counted.
    EXPECT_EQ(failing.loads, 1);
    // The model is still in its cell although the load has failed. Taking it out during the load
    // could disturb whoever is walking the cell's vector at that moment.
    EXPECT_EQ(block->GetMapCell(1, 0).m_vecObjects.size(), 1u);
    Look(100.0f, 100.0f);
    failing.Cull(camera);
    // Detached from its cell and off the render list.
    EXPECT_TRUE(block->GetMapCell(1, 0).m_vecObjects.empty());
    EXPECT_FALSE(failing.IsInRenderList(mine));
    EXPECT_EQ(block->GetMapCell(4, 0).m_vecObjects.size(), 1u);
    // The fixture releases its own scene and knows nothing of this one.
    failing.Release();
}

// The render list as the farthest-first insertion would build it.
std::vector<int> InsertionOrder(const std::vector<float>& distances) {
    std::list<int> list;
    for (int i = 0; i < int(distances.size()); ++i) {
        const float d = distances[size_t(i)];
        // The empty test must come first, as front() on an empty list is undefined. Writing the
        // comparison as not less sends equal distances to the front, and -0 and 0 count as equal.
        if (list.empty() || !(d < distances[size_t(list.front())])) {
            list.push_front(i);
            continue;
        }
        // The head is known to be farther at this point, so the walk can start on it and look one
        // element ahead. It stops at the last entry that is not nearer, and the new one goes right
        // behind that.
        auto it = list.begin();
        while (std::next(it) != list.end() && !(distances[size_t(*std::next(it))] < d)) ++it;
        list.insert(std::next(it), i);
    }
    return {list.begin(), list.end()};
}

TEST(KbxRenderListTest, SortedOnceWithTheTieRuleOfInsertionFromTheFarthestEnd) {
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    std::vector<KbxObject> objects(200);
    // The fixed seed makes each run try the same lists, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        // Few distinct distances, so ties are common; odd rounds mix signs,
        // zeros of both signs, fractions, large values and infinity.
        static const float MIXED[] = {-3.5f, -0.0f, 0.0f, 0.25f, 1.0e-30f, 7.0f, 7.0f, 1.0e6f, 70000.5f,
                                      std::numeric_limits<float>::infinity()};
        // Between 1 and 200 entries, never more than the 200 objects made above, and never an
        // empty list.
        std::vector<float> distances(size_t(1 + random() % 200));
        // Even rounds draw from just six values, 0 to 50 in steps of 10, so long lists are full of
        // ties.
        for (float& d : distances) d = round % 2 ? MIXED[random() % 10] : float(random() % 6) * 10.0f;
        KbxRenderList list;
        for (size_t i = 0; i < distances.size(); ++i) list.Add(&objects[i], distances[i], false);
        std::vector<int> got;
        // The objects lie in one vector, so subtracting its start turns a pointer back into the
        // index that InsertionOrder uses.
        for (const KbxRenderEntry& entry : list.Entries()) got.push_back(int(entry.m_pObject - objects.data()));
        ASSERT_EQ(got, InsertionOrder(distances)) << "round " << round;
    }
    // The Part's two cases: equal to the head goes first; else after the earlier.
    KbxRenderList list;
    list.Add(&objects[0], 5.0f, false);
    list.Add(&objects[1], 5.0f, false);
    EXPECT_EQ(list.Entries()[0].m_pObject, &objects[1]);
    list.Clear();
    list.Add(&objects[0], 9.0f, false);
    list.Add(&objects[1], 5.0f, false);
    list.Add(&objects[2], 5.0f, false);
    EXPECT_EQ(list.Entries()[2].m_pObject, &objects[2]);
}

TEST(KbxRenderListTest, RemovalKeepsTheOrderAndClearsTheFocus) {
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    std::vector<KbxObject> objects(4);
    for (uint32_t i = 0; i < 4; ++i) objects[i].m_dwUid = 100 + i;
    KbxRenderList list;
    // The distance equals the index, so the list reads 3, 2, 1, 0 from the farthest to the
    // nearest.
    for (int i = 0; i < 4; ++i) list.Add(&objects[size_t(i)], float(i), false);
    list.SetFocus(&objects[2]);
    EXPECT_TRUE(list.Remove(&objects[2]));
    // A focus left pointing at a removed object would dangle once that object is deleted, so
    // removal has to clear it.
    EXPECT_EQ(list.GetFocus(), nullptr);
    EXPECT_FALSE(list.Remove(&objects[2]));
    EXPECT_TRUE(list.RemoveByUid(103));   // the farthest
    EXPECT_FALSE(list.ContainsUid(103));
    // A new object as far as the new farthest (1) goes before it.
    KbxObject late;
    list.Add(&late, 1.0f, false);
    ASSERT_EQ(list.Size(), 3u);
    // Objects 1 and 0 remain, at distances 1 and 0. The late one ties with the head and so goes in
    // front, which shows that the tie rule uses the current farthest and not the removed one.
    EXPECT_EQ(list.Entries()[0].m_pObject, &late);
    EXPECT_EQ(list.Entries()[1].m_pObject, &objects[1]);
    // A NaN distance counts as 0 and the list stays sortable.
    list.Add(&objects[3], std::nanf(""), false);
    // Counted as 0, it ties with object 0, which is not the head, and so goes behind it to the
    // very end. Left as NaN it would compare false with everything and break the ordering that
    // sorting needs.
    EXPECT_EQ(list.Entries().back().m_pObject, &objects[3]);
}

TEST_F(KbxSceneCullTest, RenderSwitchesAnswerTheirLines) {
    Grid(1, FLAT);
    // Sends the words as one command line and returns what the scene logged for it. The casts are
    // there because the parameters hold plain char pointers; the words are literals and must not
    // be written to.
    auto run = [&](std::vector<const char*> words) {
        qv_base::QvCommandParams params;
        params.count = int32_t(words.size());
        for (size_t i = 0; i < words.size(); ++i) params.params[i] = const_cast<char*>(words[i]);
        (void)scene.OnCommand(params, KbxSceneLog());
        return Said();
    };
    using L = std::vector<std::string>;
    EXPECT_EQ(run({"sky"}), L{"render sky 1"});
    EXPECT_EQ(run({"sky"}), L{"render sky 0"});
    EXPECT_EQ(run({"plantopt"}), L{"render plant optimize 1"});
    EXPECT_EQ(run({"shadow"}), L{"render shadow 0"});
    // The number picks a bit: 3 gives 1 << 3, shown as 08 in hexadecimal, and naming it again
    // clears it.
    EXPECT_EQ(run({"attr", "3"}), L{"render attr 1 [08]"});
    EXPECT_EQ(run({"attr", "3"}), L{"render attr 0 [00]"});
    // A number above 7 is held to 7, the top bit of the byte: 9 gives 1 << 7, shown as 80.
    EXPECT_EQ(run({"attr", "9"}), L{"render attr 1 [80]"});
    EXPECT_EQ(run({"attr", "clear"}), L{"render attr 0 [00]"});
    EXPECT_EQ(run({"attr"}), L{"render attr [clear|num]"});
    // Kept for the comparison below: a word that is no switch answers with the list of switches
    // and must leave each of them as it was.
    const KbxRenderSwitches before = scene.m_switches;
    EXPECT_EQ(run({"grid"}), (L{"wireframe, boundbox, water, sky, flicker, model, plant, plantopt, terrain, icon, shadow",
                                "    path, help, attr, grid"}));
    EXPECT_EQ(std::memcmp(&before, &scene.m_switches, sizeof(before)), 0);
    EXPECT_EQ(run({"sky", "on", "now"}), L{});

    scene.SetSkyColor(0x00801020);
    EXPECT_EQ(scene.GetSkyColor(), 0x00801020u);
    // The second colour doubles each channel, stops at FF and is fully opaque: 80 would become 100
    // and is held at FF, 10 becomes 20 and 20 becomes 40.
    EXPECT_EQ(scene.GetSkyColor2(), 0xFFFF2040u);
}

TEST_F(KbxSceneCullTest, StatisticsLineFollowsSstat) {
    Grid(1, FLAT);
    Look(20.0f, 20.0f);
    qv_graph::QvgDeviceNull device;
    // Runs one command, draws one transparent pass and returns how many statistics lines reached
    // the device. Clearing the calls first keeps the count to this pass.
    auto sstat = [&](std::vector<const char*> words) {
        qv_base::QvCommandParams params;
        params.count = int32_t(words.size());
        for (size_t i = 0; i < words.size(); ++i) params.params[i] = const_cast<char*>(words[i]);
        EXPECT_TRUE(KbxSceneGraphMgr::HandleStat(&params, {}));
        device.ClearCalls();
        (void)scene.Render(&camera, &device, 1);
        return device.CallsNamed("AddStatText").size();
    };
    EXPECT_EQ(sstat({"actor", "on"}), 1u);
    EXPECT_EQ(sstat({"other", "off"}), 1u);                     // another word changes nothing
    // Any second word other than "on" switches the line off.
    EXPECT_EQ(sstat({"actor", "yes"}), 0u);
    EXPECT_EQ(sstat({"actor", "on"}), 1u);
    Said();
    EXPECT_EQ(sstat({"actor"}), 0u);   // alone: off, with the usage line
    EXPECT_EQ(Said(), std::vector<std::string>{"sstat [actor] [on/off]"});
    // The opaque call alone never shows it.
    EXPECT_EQ(sstat({"actor", "on"}), 1u);
    device.ClearCalls();
    (void)scene.Render(&camera, &device, 2);
    EXPECT_EQ(device.CallsNamed("AddStatText").size(), 0u);
    // The flag is static and outlives the scene, so it is put back for the tests that follow.
    KbxSceneGraph::s_bActorStats = false;
}

TEST_F(KbxSceneCullTest, CrashCommandRaisesTheAssertionAndIsLeftOutOfReleaseBuilds) {
    qv_base::QvCommandParams params;
    params.count = 1;
    params.params[0] = const_cast<char*>("1");
    // The handler is called directly, so it raises the assertion in either kind of build. Only
    // whether the command is offered depends on NDEBUG.
    EXPECT_ANY_THROW(KbxSceneGraphMgr::HandleCrash(&params, {}));
#ifdef NDEBUG
    EXPECT_FALSE(KbxSceneGraphMgr::HasCrashCommand());
#else
    EXPECT_TRUE(KbxSceneGraphMgr::HasCrashCommand());
#endif
    // Without a scene manager service "render" does nothing and answers true.
    EXPECT_TRUE(KbxSceneGraphMgr::HandleRender(&params, {}));
}

TEST_F(KbxSceneCullTest, DetachedBlocksAndObjectsLeaveTheFrame) {
    Grid(2, FLAT);
    Look(20.0f, 20.0f);
    KbxObject marker;
    scene.Cull(camera);
    scene.AddToRenderList(V(0, 0, 0), &marker, true);
    ASSERT_FALSE(scene.GetFrame().m_vecBlocks.empty());
    ASSERT_TRUE(scene.IsInRenderList(&marker));
    // Only block 1 goes, yet the whole frame is emptied, block 0's cells included. Cells, quads
    // and listed objects refer to blocks by plain pointers, so dropping everything leaves none of
    // them dangling until the next culling.
    scene.GetBlockMapByIndex(1, 0)->UnloadBlock();
    EXPECT_TRUE(scene.GetFrame().m_vecBlocks.empty());
    EXPECT_TRUE(scene.GetFrame().m_vecCells.empty());
    EXPECT_FALSE(scene.IsInRenderList(&marker));
    EXPECT_EQ(scene.GetFrame().m_renderList.GetFocus(), nullptr);
    // A transparent call after that draws from the empty lists and culls nothing.
    EXPECT_TRUE(scene.Render(&camera, nullptr, 1));
    EXPECT_TRUE(scene.GetFrame().m_vecCells.empty());
}

// Everything a frame's terrain is: each visible cell's level and quads
// (corners, drawn heights, alphas) and each drawn list's quads in order.
std::string TerrainOf(const KbxSceneFrame& frame) {
    std::string out;
    auto put = [&out](const void* bytes, size_t size) { out.append(static_cast<const char*>(bytes), size); };
    for (const KbxVisibleCell& cell : frame.m_vecCells) {
        put(&cell.m_iLevel, sizeof(cell.m_iLevel));
        put(&cell.m_iQuadCount, sizeof(cell.m_iQuadCount));
        for (int32_t i = 0; i < cell.m_iQuadCount; ++i) {
            // The pool's At is not const, hence the cast; nothing is changed through the pointer.
            const KbxTerrainQuad* quad = const_cast<KbxSceneFrame&>(frame).m_quads.At(size_t(cell.m_iFirstQuad + i));
            put(&quad->m_pBlock, sizeof(quad->m_pBlock));
            put(quad->m_apCorner, sizeof(quad->m_apCorner));
            put(quad->m_afHeight, sizeof(quad->m_afHeight));
            put(quad->m_aAlpha, sizeof(quad->m_aAlpha));
        }
    }
    for (const KbxTerrainLayerList* list : frame.m_vecLayerChain) {
        put(&list->m_pTexture, sizeof(list->m_pTexture));
        const size_t count = list->m_vecQuads.size();
        // The length marks where each list ends, so quads that moved from one list to the next
        // cannot yield the same bytes.
        put(&count, sizeof(count));
        put(list->m_vecQuads.data(), count * sizeof(KbxTerrainQuad*));
    }
    put(&frame.m_iQuadCount, sizeof(frame.m_iQuadCount));
    return out;
}

TEST_F(KbxSceneCullTest, KeptCellQuadsEqualAFreshBuildAfterEveryChange) {
    // Heights vary, so that a stale quad shows in its heights and the crack fix.
    Grid(2, [](int32_t gx, int32_t gy) { return uint8_t(10 + (gx * 7 + gy * 13) % 50); });
    KbxGroundTexture rock;
    // One vertex in five along each row carries paint, so some quads touch layer 3 and others do
    // not. The layer has no texture yet; a later case supplies it and must move those quads.
    for (int32_t column = 0; column < 2; ++column)
        for (int32_t y = 0; y < KBX_VERTS_PER_SIDE; ++y)
            for (int32_t x = 0; x < KBX_VERTS_PER_SIDE; ++x)
                Block(column)->GetVertex(x, y).m_aAlpha[3] = uint8_t((x + y) % 5 == 0 ? 120 : 0);
    // The alphas were written straight into the vertices, which tells nobody about the change, so
    // kept quads have to be dropped explicitly.
    KbxTerrainChanged();
    // Near block 0's east edge, so that fine cells meet coarser ones on both blocks.
    const float nearX = 125 * 40.0f + 20.0f, nearY = 20 * 40.0f + 20.0f;
    Look(nearX, nearY);
    scene.Cull(camera);
    auto cellCount = [&] { return int32_t(scene.GetFrame().m_vecCells.size()); };
    // Deliberately does without KbxTerrainChanged: the cases expect that Build alone is enough to
    // make the affected cells stale.
    auto setHeight = [&](int32_t column, int32_t x, int32_t y, uint8_t height) {
        Block(column)->GetHeightPair(x, y)[0] = height;
        Block(column)->Build(false, true);
    };
    // The cases run in order and each starts from the state the one before left, so the reload
    // needs the unload ahead of it. A shift of 10 from the middle of a 40 unit tile stays on that
    // tile and keeps every cell, while a shift of 8 tiles changes distances and levels.
    const struct {
        const char* name;
        std::function<void()> change;
        bool allKept;   // every visible cell reuses its quads
    } cases[] = {
        {"nothing changed", [] {}, true},
        {"a height of the block", [&] { setHeight(0, 120, 20, 200); }, false},
        {"a height of the neighbour on the shared edge", [&] { setHeight(1, 0, 21, 3); }, false},
        {"a height of the neighbour the crack fix reads", [&] { setHeight(1, 5, 16, 250); }, false},
        {"the camera moved within its tile", [&] { Look(nearX + 10.0f, nearY - 10.0f); }, true},
        {"the camera moved a cell", [&] { Look(nearX - 8 * 40.0f, nearY); }, false},
        {"the distances of detail", [&] { scene.m_aLodDistances[0] = 400; }, false},
        {"a layer got its texture", [&] { Block(0)->m_apLayers[3] = &rock; }, false},
        {"the neighbour unloaded", [&] { scene.GetBlockMapByIndex(1, 0)->UnloadBlock(); }, false},
        {"the neighbour loaded again",
         [&] {
             KbxBlockMap* record = scene.GetBlockMapByIndex(1, 0);
             // The reloaded block is a new object with other heights. Quads kept from the old one,
             // or from its neighbour's edge, would show up in the comparison.
             record->m_pBlock = scene.CreateBlock(record);
             auto* block = static_cast<KbxBlockGraph*>(record->m_pBlock);
             (void)block->CreateEmpty(0, 1, 0);
             for (int32_t r = 0; r < KBX_VERTS_PER_SIDE; ++r)
                 for (int32_t c = 0; c < KBX_VERTS_PER_SIDE; ++c) block->GetHeightPair(c, r)[0] = uint8_t(60 + r % 7);
             block->Build(false, true);
         },
         false},
        {"nothing changed after all that", [] {}, true},
    };
    // Each round culls once after the change, possibly reusing quads, and then once with
    // everything dropped. Equal bytes prove that no reused quad was stale. The third culling fills
    // the kept quads again, or the next case would have nothing to reuse.
    for (const auto& c : cases) {
        c.change();
        scene.Cull(camera);
        // With no visible cells the kept count would match trivially at 0.
        ASSERT_GT(cellCount(), 0) << c.name;
        const int32_t kept = scene.GetFrame().m_iKeptCells;
        if (c.allKept)
            EXPECT_EQ(kept, cellCount()) << c.name;
        else
            EXPECT_LT(kept, cellCount()) << c.name;
        const std::string culled = TerrainOf(scene.GetFrame());
        KbxTerrainChanged();   // nothing kept: every quad is built again
        scene.Cull(camera);
        EXPECT_EQ(scene.GetFrame().m_iKeptCells, 0) << c.name;
        // Compared inside EXPECT_TRUE so that a failure prints the message and not two long
        // strings of raw bytes.
        EXPECT_TRUE(culled == TerrainOf(scene.GetFrame())) << c.name << ": a kept quad differs from a fresh build";
        scene.Cull(camera);    // and kept again for the next case
    }
}

}  // namespace

namespace {

// The counters live outside the drawer because the scene owns the drawer. The test can so still
// read them after the scene has shut it down.
struct DrawerLog {
    int init = 0, shutdown = 0, lost = 0, destroyed = 0, sky = 0, shadows = 0, passes = 0;
    uint32_t fog = 1;
};

// Counts the calls it gets and draws nothing. It keeps a reference to the log, which must
// therefore be declared before the scene and outlive it. It reports no actor instances and loads
// no models.
class RecordingDrawer final : public IKbxSceneDrawer {
public:
    explicit RecordingDrawer(DrawerLog& log) : m_log(log) {}
    bool Init(KbxSceneGraph&, qv_graph::QvgDevice&) override { return ++m_log.init > 0; }
    void Shutdown(KbxSceneGraph&, qv_graph::QvgDevice*) override { ++m_log.shutdown; }
    void OnDeviceLost(KbxSceneGraph&) override { ++m_log.lost; }
    void OnDeviceDestroy(KbxSceneGraph&) override { ++m_log.destroyed; }
    void OnSkyChanged(KbxSceneGraph&) override { ++m_log.sky; }
    void SetSkyFogColor(uint32_t color) override { m_log.fog = color; }
    void UpdateShadows(KbxSceneGraph&, qv_base::QvCamera&) override { ++m_log.shadows; }
    bool RenderPass(KbxSceneGraph&, qv_base::QvCamera*, qv_graph::QvgDevice*, uint32_t, int32_t) override {
        return ++m_log.passes > 0;
    }
    bool HasActorInstance(const KbxObject&) const override { return false; }
    void SetActorActive(KbxObject&, bool) override {}
    bool LoadModel(KbxObject&) override { return false; }
    bool HitCameraCollision(const KbxObject&, const V&, const V&, float*) const override { return false; }
    int32_t GetLoadedModelCount() const override { return 0; }
    bool ToggleActorHelp() override { return true; }

private:
    DrawerLog& m_log;
};

TEST(KbxSceneGraphLifeTest, InitTakesTheDeviceAndFollowsItsEventsUntilShutdown) {
    // The event system is shut down at the end only if this test started it, so that one started
    // elsewhere keeps running.
    const bool events = !qv_base::qvEventSystemStarted();
    if (events) qv_base::qvEventSystemStartup();
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    qv_test::ScopedLogCapture capture;
    qv_base::QvEventBroadcast broadcast;
    broadcast.Init();
    qv_base::qvSetEngineBroadcast(&broadcast);
    qv_graph::QvgDeviceNull device;
    // The current device is global and Attach picks it up, so it has to be set before the scene is
    // attached. The same holds for the broadcast, on which the scene registers its listeners.
    qv_graph::QvgDevice::SetDevice(&device);
    DrawerLog log;
    {
        // The inner scope destroys the scene while the device, the broadcast and the log capture
        // are still there. The check after it can then see a complaint from the destructor.
        KbxSceneGraph scene;
        scene.SetDrawer(std::make_unique<RecordingDrawer>(log));
        ASSERT_TRUE(scene.Attach(nullptr));
        EXPECT_EQ(log.init, 1);
        EXPECT_EQ(scene.GetDevice(), &device);
        EXPECT_EQ(device.CallsNamed("SetAmbient").size(), 1u);
        // The device reports no bump mapping: shader water goes off.
        EXPECT_EQ(scene.m_bShaderWater, 0);
        EXPECT_EQ(scene.GetSkyTexture(), "sky\\sky_background.bmp");
        EXPECT_EQ(broadcast.GetListenerCount(&qv_base::g_evDeviceLost), 1);
        broadcast.SendEvent(&qv_base::g_evDeviceLost, static_cast<void*>(&device));
        broadcast.SendEvent(&qv_base::g_evDeviceDestroy, static_cast<void*>(&device));
        broadcast.SendEvent(&qv_base::g_evDeviceReset, static_cast<void*>(&device));
        EXPECT_EQ(log.lost, 1);
        EXPECT_EQ(log.destroyed, 1);

        // Without weather the defaults are in force: the fog goes to the
        // device and the sky with alpha 0.
        ASSERT_TRUE(scene.AllocBlockMaps(1, 1, 0, 0));
        scene.SetViewPosition(V(100, 100, 0));
        ASSERT_EQ(device.CallsNamed("SetFog").size(), 1u);
        EXPECT_EQ(log.fog >> 24, 0u);
        EXPECT_EQ(scene.GetLighting().m_fFogEnd, 3000.0f);
        scene.m_bFog = 0;
        scene.SetViewPosition(V(100, 100, 0));
        // The device's calls add up over the whole test, so a count still at 1 means that the
        // second update, with fog switched off, sent nothing.
        EXPECT_EQ(device.CallsNamed("SetFog").size(), 1u);
        // Earlier steps may have reported sky changes already, so just the difference is checked.
        const int before = log.sky;
        scene.SetSkyColor(0x00102030);
        EXPECT_EQ(log.sky, before + 1);

        scene.Release();
        EXPECT_EQ(log.shutdown, 1);
        // A listener left behind would be called on a scene that no longer exists.
        EXPECT_EQ(broadcast.GetListenerCount(&qv_base::g_evDeviceLost), 0);
        EXPECT_EQ(scene.GetDevice(), nullptr);
    }
    EXPECT_FALSE(capture.Recorder().Contains("without Shutdown"));
    // Both globals point to locals of this test and must be cleared before those go out of scope.
    qv_graph::QvgDevice::SetDevice(nullptr);
    qv_base::qvSetEngineBroadcast(nullptr);
    broadcast.Shutdown();
    if (events) qv_base::qvEventSystemShutdown();
}

// The warm-up draws the blocks within its radius of the viewer's block and
// leaves streaming as it was: on a 7 x 7 grid, 16 blocks from block (1, 1).
class WarmUpScene final : public KbxSceneGraph {
public:
    // Replaces loading from disk with an empty block and notes the id that was asked for.
    // CreateEmpty takes positions within the grid, so the origin is subtracted from the record's
    // coordinates.
    bool LoadBlockForView(KbxBlockMap* record) override {
        asked.insert(record->m_byId);
        record->m_pBlock = CreateBlock(record);
        if (record->m_pBlock == nullptr) return false;
        (void)record->m_pBlock->CreateEmpty(0, record->m_iX - GetOriginX(), record->m_iY - GetOriginY());
        return true;
    }
    std::set<uint8_t> asked;
};

TEST(KbxSceneGraphWarmUpTest, DrawsOnlyTheBlocksAroundTheViewer) {
    const bool events = !qv_base::qvEventSystemStarted();
    if (events) qv_base::qvEventSystemStartup();
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    qv_test::ScopedLogCapture capture;
    qv_graph::QvgDeviceNull device;
    qv_graph::QvgDevice::SetDevice(&device);
    DrawerLog log;
    {
        constexpr int32_t SIDE = 7;
        WarmUpScene scene;
        scene.SetDrawer(std::make_unique<RecordingDrawer>(log));
        ASSERT_TRUE(scene.Attach(nullptr));
        ASSERT_TRUE(scene.AllocBlockMaps(SIDE, SIDE, 0, 0));
        for (int32_t row = 0; row < SIDE; ++row)
            for (int32_t column = 0; column < SIDE; ++column)
                scene.GetBlockMapByIndex(column, row)->m_byId = uint8_t(1 + row * SIDE + column);
        const float centre = 1.5f * float(KBX_BLOCK_SIZE);
        scene.SetViewPosition(V(centre, centre, 0));
        // Setting the view position has already loaded some blocks. Their state is noted now and
        // must be the same after the warm-up.
        std::vector<bool> before;
        for (int32_t id = 0; id < SIDE * SIDE; ++id) before.push_back(scene.GetBlockMapByIndex(id % SIDE, id / SIDE)->IsLoaded());
        // From here on the set holds just what the warm-up itself asks for.
        scene.asked.clear();

        // The radius is two blocks. Around block (1, 1) that spans columns -1 to 3, of which 0 to
        // 3 exist, and the same for rows: 4 x 4 = 16.
        EXPECT_EQ(scene.WarmUpDrawing(&device), 16);
        for (int32_t row = 0; row < SIDE; ++row)
            for (int32_t column = 0; column < SIDE; ++column) {
                const uint8_t id = uint8_t(1 + row * SIDE + column);
                const bool near = column <= 3 && row <= 3;
                // Blocks the streaming had not loaded were loaded for it (and only near ones).
                if (!near) {
                    EXPECT_EQ(scene.asked.count(id), 0u) << column << "," << row;
                }
                // Blocks loaded for the warm-up have to be gone again, and those that were there
                // before have to remain.
                EXPECT_EQ(scene.GetBlockMapByIndex(column, row)->IsLoaded(), bool(before[size_t(row * SIDE + column)]));
            }
        // Without a single load the check that loads stay near the viewer would prove nothing.
        EXPECT_FALSE(scene.asked.empty());
        EXPECT_EQ(scene.GetViewPosition().x, centre);
        scene.Release();
    }
    qv_graph::QvgDevice::SetDevice(nullptr);
    if (events) qv_base::qvEventSystemShutdown();
}

// -- Pools of the culling walk ------------------------------------------------

TEST_F(KbxSceneCullTest, FrustumNodesComeBackFromTheFreeListFrameAfterFrame) {
    KbxFrustumNode* first = scene.AllocFrustumNode();
    first->m_iZone = 5;
    float planes[6][4];
    // Each value tells its place: plane p, component k holds p * 4 + k, so plane 5 ends with 23
    // and plane 1 has 6 at component 2. A swapped row or column would show.
    for (int32_t i = 0; i < 24; ++i) planes[i / 4][i % 4] = float(i);
    KbxFrustumNode* second = scene.PushFrustum(7, planes);
    // New nodes join at the tail, so the head stays the first one made.
    EXPECT_EQ(scene.GetFrustumNodes(), first);
    EXPECT_EQ(first->m_pNext, second);
    EXPECT_EQ(second->m_pNext, nullptr);
    EXPECT_EQ(second->m_iZone, 0);   // zones are not used
    EXPECT_EQ(second->m_frustum.m_fPlanes[5][3], 23.0f);
    EXPECT_EQ(second->m_frustum.m_fPlanes[1][2], 6.0f);

    scene.ReleaseFrustumNodes();
    EXPECT_EQ(scene.GetFrustumNodes(), nullptr);
    // Both come back (the list's head first) with zone 0 and no link.
    KbxFrustumNode* again = scene.AllocFrustumNode();
    KbxFrustumNode* again2 = scene.AllocFrustumNode();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again2, second);
    EXPECT_EQ(again->m_iZone, 0);
    EXPECT_EQ(again2->m_pNext, nullptr);
    // The count covers the nodes that exist, in use or free. Two releases and two requests leave
    // it at 2, and the third request finds the free list empty and makes a new one.
    // FreeFrustumNodes then gives up the nodes themselves.
    EXPECT_EQ(scene.GetFrustumNodeCount(), 2);
    (void)scene.AllocFrustumNode();
    EXPECT_EQ(scene.GetFrustumNodeCount(), 3);
    scene.FreeFrustumNodes();
    EXPECT_EQ(scene.GetFrustumNodes(), nullptr);
    EXPECT_EQ(scene.GetFrustumNodeCount(), 0);

    // Culling walks one node, the camera's planes, and makes no more nodes.
    Grid(1, FLAT);
    Look(100.0f, 100.0f);
    for (int32_t frame = 0; frame < 3; ++frame) {
        scene.Cull(camera);
        const KbxFrustumNode* node = scene.GetFrustumNodes();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_pNext, nullptr);
        // Six planes of four floats lie one after another, 24 values in all, so they compare as
        // one range.
        EXPECT_TRUE(std::equal(camera.GetPlanes(), camera.GetPlanes() + 24, &node->m_frustum.m_fPlanes[0][0]));
        EXPECT_EQ(scene.GetFrustumNodeCount(), 1);
    }
    // A frustum node's box test is the camera's.
    const KbxFrustumNode& node = *scene.GetFrustumNodes();
    const struct {
        V lo, hi;
    } boxes[] = {{V(0, 0, 0), V(40, 40, 10)}, {V(90000, 0, 0), V(90040, 40, 10)}, {V(-50, -50, -10), V(50, 50, 10)}};
    // The expected answer is the camera's own and not a constant, so the two tests have to agree
    // on each box whichever way it falls.
    for (const auto& box : boxes) EXPECT_EQ(node.m_frustum.IsBoxVisible(box.lo, box.hi), camera.IsBoxVisible(box.lo, box.hi));
    scene.ResetFrame();
    EXPECT_EQ(scene.GetFrustumNodes(), nullptr);
}

TEST_F(KbxSceneCullTest, LayerAndWaterListsKeepTheirStorageAcrossFrames) {
    // A list grows in steps of 500 records.
    std::vector<KbxTerrainQuad*> list;
    // The first 500 entries fill one step and the 501st asks for the next, which makes the
    // capacity exactly 1000. Growth by doubling from a small size would end elsewhere.
    for (int32_t i = 0; i < 501; ++i) scene.AllocLayerNode(list, nullptr);
    EXPECT_EQ(list.size(), 501u);
    EXPECT_EQ(list.capacity(), 1000u);
    Grid(2, [](int32_t gx, int32_t gy) { return uint8_t(10 + (gx * 7 + gy * 3) % 11); });
    KbxGroundTexture grass;
    for (int32_t column = 0; column < 2; ++column) {
        Block(column)->m_apLayers[3] = &grass;
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 60; ++x) Block(column)->GetVertex(x, y).m_aAlpha[3] = 200;
        Block(column)->GetMapCell(1, 1).m_byWaterId = 1;
        Block(column)->GetMapCell(1, 1).m_byWaterHeight = 200;
    }
    Look(100.0f, 100.0f);
    scene.Cull(camera);
    scene.BuildWaterQuads();
    const size_t layered = scene.GetFrame().m_vecBlockLayers.at(1).m_aLists[3].m_vecQuads.size();
    ASSERT_GT(layered, 0u);
    ASSERT_EQ(scene.GetFrame().m_vecWater.size(), 1u);
    const size_t water = scene.GetFrame().m_vecWater[0].m_vecQuads.size();
    // The water byte 200 stands for 1600 units, far above the ground, so each block's cell gives
    // one quad. Both use water 1 and share a list.
    ASSERT_EQ(water, 2u);
    // The same view again: the same lists, each as long as before, made
    // from the storage the last frame gave back.
    std::vector<const void*> storage;
    for (const KbxBlockLayers& layers : scene.GetFrame().m_vecBlockLayers)
        storage.push_back(layers.m_aLists[3].m_vecQuads.data());
    storage.push_back(scene.GetFrame().m_vecWater[0].m_vecQuads.data());
    // Sorted because a frame may hand the returned buffers out in another order. What counts is
    // that it is the same set of buffers and that none was newly allocated.
    std::sort(storage.begin(), storage.end());
    scene.Cull(camera);
    scene.BuildWaterQuads();
    std::vector<const void*> again;
    for (const KbxBlockLayers& layers : scene.GetFrame().m_vecBlockLayers)
        again.push_back(layers.m_aLists[3].m_vecQuads.data());
    ASSERT_EQ(scene.GetFrame().m_vecWater.size(), 1u);
    again.push_back(scene.GetFrame().m_vecWater[0].m_vecQuads.data());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, storage);
    EXPECT_EQ(scene.GetFrame().m_vecBlockLayers.at(1).m_aLists[3].m_vecQuads.size(), layered);
    EXPECT_EQ(scene.GetFrame().m_vecWater[0].m_vecQuads.size(), water);
}

// Heap allocations of the calling thread while counting is on: the C heap
// through the address sanitizer's hooks (new and malloc), the engine's debug
// heap through its statistics.
struct HeapCount {
    HeapCount() {
#if QV_TEST_COUNTS_ALLOCATIONS
        hooked = heap.IsCounting();
#endif
        qv_base::QvMemoryStats frees;
        qv_base::qvGetMemoryStats(&engineBefore, &frees);
    }
    void Stop() {
#if QV_TEST_COUNTS_ALLOCATIONS
        heap.Stop();
#endif
    }
    // Gives 0 in a build without the hooks, so the result means something only while hooked is
    // true.
    int64_t Malloc() const {
#if QV_TEST_COUNTS_ALLOCATIONS
        return heap.Count();
#else
        return 0;
#endif
    }
    // Reads the engine's statistics at the moment of the call. Stop ends only the C heap count, so
    // this has to be asked before anything else uses the engine's heap.
    int64_t Engine() const {
        qv_base::QvMemoryStats allocs, frees;
        qv_base::qvGetMemoryStats(&allocs, &frees);
        return allocs.num - engineBefore.num;
    }
#if QV_TEST_COUNTS_ALLOCATIONS
    qv_test::CAllocationCount heap;   // counting from the start, before the engine's figures are read
#endif
    bool hooked = false;
    qv_base::QvMemoryStats engineBefore;
};

TEST_F(KbxSceneCullTest, WarmFramesAllocateNothing) {
    // Two blocks with a painted layer, water, listed models, batched plants
    // and a visible light: every list of the frame has work.
    Grid(2, [](int32_t gx, int32_t gy) { return uint8_t(10 + (gx * 5 + gy * 3) % 13); });
    KbxGroundTexture grass, rock;
    for (int32_t column = 0; column < 2; ++column) {
        KbxBlockGraph* block = Block(column);
        block->m_apLayers[1] = &grass;
        block->m_apLayers[4] = &rock;
        for (int32_t y = 0; y < KBX_VERTS_PER_SIDE; ++y)
            for (int32_t x = 0; x < KBX_VERTS_PER_SIDE; ++x) {
                block->GetVertex(x, y).m_aAlpha[1] = uint8_t((x + y) % 3 == 0 ? 0 : 90);
                block->GetVertex(x, y).m_aAlpha[4] = uint8_t(x % 4 == 0 ? 255 : 0);
            }
        // Cells 0 to 2 have deep water with one quad each, and cells 3 to 5 a low level that gives
        // one per tile. The two waters alternate, so both lists see both kinds.
        for (int32_t c = 0; c < 6; ++c) {
            block->GetMapCell(c, 2).m_byWaterId = uint8_t(1 + c % 2);
            block->GetMapCell(c, 2).m_byWaterHeight = uint8_t(c < 3 ? 200 : 2);
        }
    }
    KbxObjectEntry tree, bush;
    bush.m_bSharedInstance = 1;
    // The last model stands at 60 + 340 * 13 = 4480, still within block 0's 5120 units. Odd ones
    // share an instance and are batched, even ones go to the render list.
    for (int32_t i = 0; i < 14; ++i) (void)AddModel(Block(0), 60.0f + 340.0f * float(i), i % 2 ? &bush : &tree);
    scene.m_switches.m_iPlantBatch = 1;
    scene.m_switches.m_iIcon = 1;
    // Wide enough to keep the models in range from every point of the path; otherwise the asserts
    // on the lists below could fail at its far end.
    scene.env.m_fViewDistance = 100000.0f;
    // A camera path over both blocks, at heights that change the levels.
    const V path[] = {V(100, 100, 0), V(2600, 300, 0), V(5200, 100, 0), V(7800, 2000, 0), V(3000, 4000, 0)};
    // Walks the path with both passes at each stop. The asserts make sure that quads, water,
    // render list and batches all had work, since an empty frame would allocate nothing and prove
    // nothing.
    auto walk = [&]() {
        for (const V& p : path) {
            scene.SetViewPosition(p);
            Look(p.x, p.y);
            ASSERT_TRUE(scene.Render(&camera, nullptr, 2));
            ASSERT_TRUE(scene.Render(&camera, nullptr, 1));
            ASSERT_GT(scene.GetFrame().m_iQuadCount, 0);
            ASSERT_FALSE(scene.GetFrame().m_vecWater.empty());
            ASSERT_FALSE(scene.GetFrame().m_renderList.Empty());
            ASSERT_FALSE(scene.GetFrame().m_vecPlantBatches.empty());
        }
    };
    walk();   // warms the pools
    // This walk starts where the first one ended, as the counted one does, so the step from the
    // last stop back to the first is warmed up too.
    walk();
    HeapCount count;
    walk();
    // Counting ends before the checks, which may allocate memory of their own.
    count.Stop();
    EXPECT_EQ(count.Engine(), 0);
    // The engine's figure has been checked by now in any build. Without the hooks the C heap check
    // is reported as skipped and not as passed.
    if (!count.hooked) GTEST_SKIP() << "no count of C heap allocations in this build";
    EXPECT_EQ(count.Malloc(), 0);
}

}  // namespace

