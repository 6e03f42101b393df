/*
 * Checks the scene's conversions, cell and line queries, block names and block files, and the
 * manager's life cycle. Most cases build a small grid with KbxTestScene, set single cell bytes and
 * compare the answers. The file tests write into a scratch folder, then read back through a second
 * scene so that nothing can come from memory. Tests that expect log lines put a capture in place
 * and call the manager's Init first, since the module has no logger before that; they call
 * Shutdown at the end because that logger is shared by all tests.
 */
#include "kbxb_scene.h"

#include "kbxb_block_doc.h"
#include "kbxb_test_scene.h"
#include "qv_memory_archive.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(KbxScene, ConvertsWorldAndCellCoordinates) {
    struct Case {
        int32_t originX, originY;
        float wx, wy;
        int32_t cx, cy;
    };
    // With origin 1, x -0.5 becomes 5119.5 in grid space, cell 255, and minus 256 gives -1. With
    // origin 0, x -10 is -0.5 cells and truncates to 0, so cell 0 also takes in positions just
    // below the grid.
    const Case cases[] = {
        {2, 2, -30.0f, 50.0f, -2, 2},
        {0, 0, 0.0f, 0.0f, 0, 0},
        {0, 0, 19.9f, 20.0f, 0, 1},
        {0, 0, -10.0f, -19.0f, 0, 0},     // truncation toward zero at origin 0
        {0, 0, -25.0f, 45.0f, -1, 2},
        {1, 1, -0.5f, 5119.0f, -1, 255},  // below the origin the grid offset floors
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.originX << "," << c.originY << " (" << c.wx << "," << c.wy << ")");
        KbxTestScene t(4, 4, c.originX, c.originY, false);
        // Starts from 99 so that an output left unwritten fails the comparison.
        int32_t cx = 99, cy = 99;
        t.scene.WorldToCell(c.wx, c.wy, &cx, &cy);
        EXPECT_EQ(cx, c.cx);
        EXPECT_EQ(cy, c.cy);
    }
    KbxTestScene origin2(4, 4, 2, 2, false);
    float x = 0, y = 0;
    // The way back returns the cell centre, which is the very position the first case started
    // from.
    origin2.scene.CellToWorld(-2, 2, &x, &y);
    EXPECT_FLOAT_EQ(x, -30.0f);
    EXPECT_FLOAT_EQ(y, 50.0f);
    KbxTestScene origin0(1, 1, 0, 0, false);
    origin0.scene.CellToWorld(0, 0, &x, &y);
    EXPECT_FLOAT_EQ(x, 10.0f);
    EXPECT_FLOAT_EQ(y, 10.0f);
    int32_t tx = 0, ty = 0;
    // Tiles are 40 units wide: (-30 + 10240) / 40 truncates to 255, minus 256 is -1, and 10290 /
    // 40 truncates to 257, giving 1.
    origin2.scene.WorldToTile(-30.0f, 50.0f, &tx, &ty);
    EXPECT_EQ(tx, -1);
    EXPECT_EQ(ty, 1);
    origin0.scene.TileToWorld(0, 1, &x, &y);
    EXPECT_FLOAT_EQ(x, 20.0f);
    EXPECT_FLOAT_EQ(y, 60.0f);
}

TEST(KbxScene, ClampsBlocksAndRefusesNegativeMapCells) {
    KbxTestScene t(3, 2, 1, 1, false);
    int32_t column = -1, row = -1;
    // Both positions lie before the grid even after the origin is added, so both axes clamp to 0.
    t.scene.WorldToBlock(-20000.0f, -1.0e9f, &column, &row);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 0);
    // 1.0e30 / 5120 does not fit an int; it saturates first and is then clamped to the last row.
    t.scene.WorldToBlock(1.0e6f, 1.0e30f, &column, &row);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(row, 1);
    t.scene.WorldToBlock(0.0f, 0.0f, &column, &row);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 1);
    int32_t mx = 0, my = 0;
    // x lands exactly on the grid's edge, which still counts as inside. y is 5120 units into the
    // grid, and 5120 / 320 is map cell 16.
    EXPECT_TRUE(t.scene.WorldToMapCell(-5120.0f, 0.0f, &mx, &my));
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(my, 16);
    // -5500 + 5120 is -380, more than one map cell below the edge, so truncation gives -1 and not
    // 0.
    EXPECT_FALSE(t.scene.WorldToMapCell(-5500.0f, 0.0f, &mx, &my));
    // Absurd positions saturate instead of overflowing.
    int32_t cx = 0, cy = 0;
    t.scene.WorldToCell(3.0e38f, -3.0e38f, &cx, &cy);
    // The quotient saturates before the origin's 256 cells are subtracted, so the result lies
    // slightly under the int maximum; hence a bound and not an exact value.
    EXPECT_GT(cx, 1 << 30);
    EXPECT_LT(cy, -(1 << 30));
    float fx = 0, fy = 0;
    t.scene.CellToWorld(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), &fx, &fy);
    // The int maximum times 20 units is about 4.29e10. Adding the origin in 32 bits would have
    // overflowed and flipped the sign.
    EXPECT_GT(fx, 4.0e10f);
    EXPECT_LT(fy, -4.0e10f);
    int32_t gx = std::numeric_limits<int32_t>::max(), gy = std::numeric_limits<int32_t>::min();
    t.scene.CellToGridCell(&gx, &gy);
    // Adding 256 to the maximum sticks at the maximum, while the minimum has room and moves by
    // exactly 256.
    EXPECT_EQ(gx, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(gy, std::numeric_limits<int32_t>::min() + 256);
}

TEST(KbxScene, FindsCellsAcrossBlocksAndAnswersOutsideSafely) {
    KbxTestScene t(2, 2, 1, 1);
    // Scene cell -1 lies in the block before the origin block on that axis.
    EXPECT_EQ(t.scene.GetCell(-1, 0), t.scene.GetBlockByIndex(0, 1)->GetCell(255, 0));
    // -256 + 256 is grid cell 0, the first row of the block above the origin block.
    EXPECT_EQ(t.scene.GetCell(0, -256), t.scene.GetBlockByIndex(1, 0)->GetCell(0, 0));
    // One cell past either edge: -257 gives grid cell -1, and 256 gives 512, which is block 2 of a
    // grid 2 wide.
    EXPECT_EQ(t.scene.GetCell(-257, 0), nullptr);
    EXPECT_EQ(t.scene.GetCell(256, 0), nullptr);
    // 30 units below the edge is -1.5 cells and truncates to -1, which is outside. A position less
    // than one cell below the edge would still land in the first cell.
    EXPECT_EQ(t.scene.GetCellAt(-5150.0f, 0.0f), nullptr);
    ASSERT_NE(t.scene.GetCellAtSafe(-5150.0f, 0.0f), nullptr);
    EXPECT_EQ(*t.scene.GetCellAtSafe(-5150.0f, 0.0f), 0);
    // Outside the grid the test reads the shared zero byte, so the answer is walkable.
    EXPECT_EQ(t.scene.IsWalkableAt(-5150.0f, 0.0f, 255), 1);
    EXPECT_TRUE(t.scene.IsCellOutside(-257, 0));
    EXPECT_FALSE(t.scene.IsCellOutside(-1, 0));
    EXPECT_EQ(t.scene.GetBlockAtWorld(-1.0f, -1.0f), t.scene.GetBlockByIndex(0, 0));
    // One unit below the edge is refused here, unlike in the cell conversion, because
    // GetBlockAtWorld checks the sign before it truncates.
    EXPECT_EQ(t.scene.GetBlockAtWorld(qv_base::QvVector3(-5121.0f, 0.0f, 9.0f)), nullptr);
    int32_t tx = 0, ty = 0;
    // x 10239 in grid space is block 1 and tile 255, less 128 is 127; y 5119 is block 0 and tile
    // 127, which becomes -1.
    EXPECT_EQ(t.scene.GetBlockAndTile(qv_base::QvVector3(5119.0f, -1.0f, 0.0f), &tx, &ty), t.scene.GetBlockByIndex(1, 0));
    EXPECT_EQ(tx, 127);
    EXPECT_EQ(ty, -1);
    int32_t column = -1, row = -1;
    // Tile -1 is grid tile 127 in column 0, and tile 127 is grid tile 255 in row 1.
    EXPECT_EQ(t.scene.GetBlock(-1, 127, &column, &row), t.scene.GetBlockByIndex(0, 1));
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(t.scene.GetBlock(-129, 0), nullptr);
    EXPECT_EQ(t.scene.GetBlockMap(-1, -1), t.scene.GetBlockMapByIndex(0, 0));
    EXPECT_EQ(t.scene.GetBlockMap(1, 0), nullptr);
}

TEST(KbxScene, WalkabilityFollowsTheObstacleAndReleaseBits) {
    struct Case {
        uint8_t flags, mask;
        int32_t walkable;
    };
    // 0x41 and 0xFF are walkable because the release bit lifts the obstacle. 0x01 under mask 0x02
    // is walkable because the mask drops the obstacle bit, while 0x21 under mask 0x01 keeps it.
    const Case cases[] = {
        {0x00, 255, 1}, {0x01, 255, 0}, {0x41, 255, 1}, {0x80, 255, 1},
        {0x03, 255, 0}, {0x01, 0x02, 1}, {0x21, 0x01, 0}, {0xFF, 255, 1},
    };
    KbxTestScene t(1, 1, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.flags) << " mask " << int(c.mask));
        t.Set(5, 5, c.flags);
        EXPECT_EQ(t.scene.IsWalkable(5, 5, c.mask), c.walkable);
        // 110 / 20 is 5.5, so the world form must reach the same cell (5, 5).
        EXPECT_EQ(t.scene.IsWalkableAt(110.0f, 110.0f, c.mask), c.walkable);
    }
}

TEST(KbxScene, LineTestWalksFourConnected) {
    // (0,0) -> (2,1) visits (0,0), (1,0), (1,1), (2,1).
    struct Case {
        int32_t bx, by;
        uint8_t flags;
        uint8_t mask;
        bool exemptEnd;
        bool passable;
    };
    const Case cases[] = {
        {-1, -1, 0, 255, false, true},      // nothing blocked
        {1, 0, 0x01, 255, false, false},     // the cell beside the diagonal step
        {1, 1, 0x01, 255, false, false},
        {2, 0, 0x01, 255, false, true},      // off the walk
        {0, 1, 0x01, 255, false, true},
        {0, 0, 0x01, 255, false, true},      // the start never blocks
        {2, 1, 0x01, 255, false, false},     // the end blocks ...
        {2, 1, 0x01, 255, true, true},       // ... unless exempt
        {1, 0, 0x01, 0x22, true, true},      // sight mask ignores walking obstacles
        {1, 0, 0x20, 0x22, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.bx << "," << c.by << ") flags " << int(c.flags));
        KbxTestScene t(1, 1, 0, 0);
        // A negative bx stands for "block nothing".
        if (c.bx >= 0) t.Set(c.bx, c.by, c.flags);
        EXPECT_EQ(t.scene.IsLinePassable(0, 0, 2, 1, c.mask, c.exemptEnd), c.passable);
    }
    // Passing diagonally between two blocked cells enters one of them.
    KbxTestScene t(1, 1, 0, 0);
    t.Set(6, 5, 0x01);
    t.Set(5, 6, 0x01);
    // A four-connected walk from (5,5) to (6,6) has to step through (6,5) or (5,6), so the result
    // does not depend on which axis moves first. The exempt end does not help, as the blocked cell
    // comes before it.
    EXPECT_FALSE(t.scene.IsLinePassable(5, 5, 6, 6, 255, true));
    EXPECT_FALSE(t.scene.IsLinePassable(10, 10, 4, 4, 255, true));
    // The blocked cell (5,6) lies just behind the start and is not visited.
    EXPECT_TRUE(t.scene.IsLinePassable(5, 7, 5, 9, 255, false));
    t.Set(5, 8, 0x01);
    // The same column walked in the other direction, now with its middle cell blocked.
    EXPECT_FALSE(t.scene.IsLinePassable(5, 9, 5, 7, 255, false));
    // Outside the grid cells read 0 and never block.
    EXPECT_TRUE(t.scene.IsLinePassable(-50, 3, 300, 40, 255, false));
}

TEST(KbxScene, HandsOutAndFindsBlockIds) {
    // 256 records are more than the ids available. The fixture numbers them row by row from 1, so
    // the record at (3,0) has id 4 and the one at (0,1) has id 17.
    KbxTestScene t(16, 16, 0, 0, false);
    EXPECT_EQ(t.scene.FindBlockMapById(0), nullptr);
    t.scene.GetBlockMapByIndex(15, 15)->m_byId = 0;
    t.scene.GetBlockMapByIndex(14, 15)->m_byId = 0;   // ids 1..254 all used
    EXPECT_EQ(t.scene.NewBlockMapId(), 0);
    t.scene.GetBlockMapByIndex(3, 0)->m_byId = 0;     // id 4 freed
    // The lowest free id is handed out, even though the last two records have none either.
    EXPECT_EQ(t.scene.NewBlockMapId(), 4);
    EXPECT_EQ(t.scene.FindBlockMapById(17), t.scene.GetBlockMapByIndex(0, 1));
    // The block id is the top byte of the uid: 0x11 is 17. The low bits play no part in the
    // lookup.
    EXPECT_EQ(t.scene.FindBlockMapByUid(0x11000005u), t.scene.GetBlockMapByIndex(0, 1));
}

TEST(KbxScene, RefusesBadGrids) {
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    // Without Init the refusals would go unlogged and the count below would be 0.
    ASSERT_TRUE(mgr.Init(nullptr));
    KbxScene scene;
    EXPECT_FALSE(scene.AllocBlockMaps(0, 3, 0, 0));
    EXPECT_FALSE(scene.AllocBlockMaps(3, 5000, 0, 0));
    // An origin equal to the width is already outside, as columns run from 0 to 2.
    EXPECT_FALSE(scene.AllocBlockMaps(3, 3, 3, 0));
    EXPECT_FALSE(scene.AllocBlockMaps(3, 3, 0, -1));
    EXPECT_EQ(capture.Count("KbxScene::AllocBlockMaps"), 4);
    // No refused call may leave a grid behind, not even a partial one.
    EXPECT_EQ(scene.GetBlockMapByIndex(0, 0), nullptr);
    mgr.Shutdown();
}

TEST(KbxScene, SetFileNameRenamesBlocksAndRefusesLongTitles) {
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    ASSERT_TRUE(mgr.Init(nullptr));
    KbxTestScene t(2, 1, 0, 0, false);
    ASSERT_TRUE(t.scene.SetFileName("maps/Town/TOWN.scn"));
    // The title is lowered for the set name and the file name, while the directory keeps its
    // capitals.
    EXPECT_STREQ(t.scene.GetBlockSetName(), "town");
    EXPECT_STREQ(t.scene.GetFileName(), "town.scn");
    EXPECT_EQ(t.scene.GetDirectory(), "maps/Town/");
    t.scene.GetBlockMapByIndex(0, 0)->SetName("town_0_0");
    t.scene.GetBlockMapByIndex(1, 0)->SetName("town_1_0");
    t.scene.GetBlockMapByIndex(1, 0)->m_byId = 0;   // records without id keep their names
    // Only the directory changes here, so the names must survive untouched.
    ASSERT_TRUE(t.scene.SetFileName("other/town.scn"));
    EXPECT_STREQ(t.scene.GetBlockMapByIndex(0, 0)->GetName(), "town_0_0");
    ASSERT_TRUE(t.scene.SetFileName("other/field.scn"));
    EXPECT_STREQ(t.scene.GetBlockMapByIndex(0, 0)->GetName(), "field_0_0");
    EXPECT_STREQ(t.scene.GetBlockMapByIndex(1, 0)->GetName(), "town_1_0");
    EXPECT_EQ(t.scene.GetDirectory(), "other/");

    EXPECT_FALSE(t.scene.SetFileName("other/ninechars.scn"));
    // The title fits in 8 characters, but 5 + 1 + 17 makes a file name of 23, over the limit of
    // 19.
    EXPECT_FALSE(t.scene.SetFileName("other/eight.abcdefghijklmnopq"));
    EXPECT_TRUE(capture.Contains("ninechars"));
    // After two refusals the set name and the block names are still those of the last accepted
    // call.
    EXPECT_STREQ(t.scene.GetBlockSetName(), "field");
    EXPECT_STREQ(t.scene.GetBlockMapByIndex(0, 0)->GetName(), "field_0_0");
    mgr.Shutdown();
}

TEST(KbxBlockMap, RecordIs121BytesAndCutsNames) {
    KbxBlockMap record;
    EXPECT_STREQ(record.GetName(), "\xCE\xB4\xC3\xFC\xC3\xFB");
    record.SetName("abcdefghijklmnopqrstuvwxy");   // 25 characters
    // 19 characters remain because the 20th byte of the field holds the terminator.
    EXPECT_STREQ(record.GetName(), "abcdefghijklmnopqrs");
    record.SetFileName("blk_1_2");
    record.m_byId = 7;
    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(16));
    ASSERT_TRUE(record.Serialize(&out));
    ASSERT_EQ(out.GetSize(), KBX_BLOCK_MAP_RECORD_SIZE);
    std::vector<uint8_t> bytes(out.GetStart(), out.GetStart() + out.GetSize());
    // The layout is 20 bytes of file name, 20 of name, 80 reserved and the id at offset 120.
    // Comparing all bytes also proves that unused name bytes and the reserved part are written as
    // zeros.
    std::vector<uint8_t> expected(121, 0);
    std::memcpy(expected.data(), "blk_1_2", 7);
    std::memcpy(expected.data() + 20, "abcdefghijklmnopqrs", 19);
    expected[120] = 7;
    EXPECT_EQ(bytes, expected);

    // The reserved texts are skipped whatever they hold; unterminated names are cut.
    std::memset(bytes.data() + 40, 'x', 80);
    // All 20 bytes are filled, leaving no terminator, so the reader has to give up the last
    // character to end the string.
    std::memset(bytes.data() + 20, 'n', 20);
    qv_base::QvMemoryArchive in(bytes.data(), int32_t(bytes.size()));
    KbxBlockMap read;
    ASSERT_TRUE(read.Serialize(&in));
    EXPECT_STREQ(read.GetFileName(), "blk_1_2");
    EXPECT_EQ(std::string(read.GetName()), std::string(19, 'n'));
    EXPECT_EQ(read.m_byId, 7);

    // One byte short, so just the id is missing; the read must fail and the id stay 0.
    qv_base::QvMemoryArchive shortIn(bytes.data(), 120);
    KbxBlockMap partial;
    EXPECT_FALSE(partial.Serialize(&shortIn));
    EXPECT_EQ(partial.m_byId, 0);
}

// Gives each file test its own initialised manager, log capture and scratch folder. The capture is
// declared first, so it is built before the manager and outlives it, and the manager's Shutdown
// runs in TearDown while both still exist.
class KbxBlockFileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mgr.Init(nullptr)); }
    void TearDown() override { mgr.Shutdown(); }

    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    qv_test::ScratchDir dir{"qv_scene"};
};

TEST_F(KbxBlockFileTest, SavesAndLoadsTheBaseFileAtItsGridPlace) {
    {
        // The inner scope destroys the writing scene before the reading one is built. With origin
        // 3, column 0 is scene block -3 and its cells run from -768 to -513.
        KbxTestScene t(4, 1, 3, 0);
        ASSERT_TRUE(t.scene.SetFileName((dir / "w.scn").c_str()));
        KbxBlockMap* record = t.scene.GetBlockMapByIndex(0, 0);
        record->SetFileName("w_0_0");
        t.Set(-768, 0, 0x01);
        t.Set(-513, 255, 0x82);
        ASSERT_TRUE(record->SaveBlockMap());
    }
    // The last argument leaves the blocks unloaded, so cell values found later must come from the
    // file.
    KbxTestScene t(4, 1, 3, 0, false);
    ASSERT_TRUE(t.scene.SetFileName((dir / "w.scn").c_str()));
    KbxBlockMap* record = t.scene.GetBlockMapByIndex(0, 0);
    record->SetFileName("w_0_0");
    ASSERT_TRUE(record->LoadBlockMap(true, false, false, false));
    ASSERT_TRUE(record->IsLoaded());
    // All three positions follow from block -3: times 5120 units, and times 128 tiles.
    EXPECT_EQ(record->m_pBlock->GetBlockX(), -3);
    EXPECT_FLOAT_EQ(record->m_pBlock->GetOriginX(), -15360.0f);
    EXPECT_EQ(record->m_pBlock->GetTileX(), -384);
    EXPECT_NE(record->m_dwLastLoadTime, 0u);
    EXPECT_EQ(*t.scene.GetCell(-768, 0), 0x01);
    EXPECT_EQ(*t.scene.GetCell(-513, 255), 0x82);
    EXPECT_EQ(t.scene.IsWalkable(-768, 0, 255), 0);
    // A second load reads nothing again.
    std::filesystem::remove(dir / "w_0_0.blb");
    // With the file gone, success shows that an already loaded block is not read from disk again.
    EXPECT_TRUE(record->LoadBlockMap(true, false, false, false));
}

// A logical block saves its base file coded (version 1286; a zero block is
// 1052 bytes: 512 runs of 128) and an empty extra file, but no graph file,
// which would replace a renderable block's terrain; the old raw form of
// version 259 still reads.
TEST_F(KbxBlockFileTest, SavesTheCodedBaseFileAndAnEmptyExtraFile) {
    {
        KbxTestScene t(1, 1, 0, 0);
        ASSERT_TRUE(t.scene.SetFileName((dir / "z.scn").c_str()));
        t.scene.GetBlockMapByIndex(0, 0)->SetFileName("z");
        ASSERT_TRUE(t.scene.GetBlockMapByIndex(0, 0)->SaveBlockMap());
    }
    const std::vector<uint8_t> zero = qv_test::ReadFileBytes(dir / "z.blb");
    ASSERT_EQ(zero.size(), 1052u);
    uint32_t version = 0;
    // The version is the second 32-bit field, after the 4 magic bytes.
    std::memcpy(&version, zero.data() + 4, 4);
    EXPECT_EQ(version, 1286u);
    ASSERT_TRUE(std::filesystem::exists(dir / "z.ble"));
    EXPECT_EQ(std::filesystem::file_size(dir / "z.ble"), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "z.blc"));

    KbxBlock source;
    *source.GetCell(3, 4) = 0x81;
    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(70000));
    ASSERT_TRUE(KbxSerializeBaseFile(&out, &source, KBX_BLB_RAW_VERSION));
    // 65536 cell bytes plus 24 bytes of headers and end mark.
    ASSERT_EQ(out.GetSize(), 65560);
    // Overwrites the coded file with the raw one under the same name, so the reader has to tell
    // the forms apart by the version inside.
    ASSERT_TRUE(qv_test::WriteFile(dir / "z.blb", std::vector<uint8_t>(out.GetStart(), out.GetStart() + out.GetSize())));
    KbxTestScene t(1, 1, 0, 0, false);
    ASSERT_TRUE(t.scene.SetFileName((dir / "z.scn").c_str()));
    KbxBlockMap* record = t.scene.GetBlockMapByIndex(0, 0);
    record->SetFileName("z");
    ASSERT_TRUE(record->LoadBlockMap(true, false, true, false));
    EXPECT_EQ(*t.scene.GetCell(3, 4), 0x81);
}

TEST_F(KbxBlockFileTest, ReadsTheCodedBaseFileOfTheRenderableBlock) {
    // The renderable block's writer codes the cells (version 1286); the
    // logical scene reads that form through the same reader.
    KbxBlock source;
    *source.GetCell(7, 9) = 0x41;
    *source.GetCell(255, 255) = 0x02;
    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(1024));
    ASSERT_TRUE(KbxSerializeBaseFile(&out, &source, KBX_BLOCK_FILE_VERSION));
    const std::vector<uint8_t> bytes(out.GetStart(), out.GetStart() + out.GetSize());
    // The raw form takes 65560 bytes, so a size below 2000 shows that the cells really were coded.
    ASSERT_LT(bytes.size(), 2000u);
    ASSERT_TRUE(qv_test::WriteFile(dir / "c.blb", bytes));
    KbxTestScene t(1, 1, 0, 0, false);
    ASSERT_TRUE(t.scene.SetFileName((dir / "c.scn").c_str()));
    KbxBlockMap* record = t.scene.GetBlockMapByIndex(0, 0);
    record->SetFileName("c");
    ASSERT_TRUE(record->LoadBlockMap(true, false, false, false));
    EXPECT_EQ(*t.scene.GetCell(7, 9), 0x41);
    EXPECT_EQ(*t.scene.GetCell(255, 255), 0x02);
    // The neighbour of a lone set cell must stay 0, which catches a run decoded one cell too long.
    EXPECT_EQ(*t.scene.GetCell(8, 9), 0x00);
}

TEST_F(KbxBlockFileTest, MissingOrBadBlockFilesLeaveCellsNotLoaded) {
    // The raw form of version 259, whose fields sit at fixed places.
    const std::vector<uint8_t> good = [&] {
        KbxBlock block;
        *block.GetCell(1, 1) = 1;
        qv_base::QvMemoryArchive out;
        EXPECT_TRUE(out.BeginWrite(70000));
        EXPECT_TRUE(KbxSerializeBaseFile(&out, &block, KBX_BLB_RAW_VERSION));
        return std::vector<uint8_t>(out.GetStart(), out.GetStart() + out.GetSize());
    }();
    // Magic, version, two chunk headers of 6 bytes each, the cells and the end mark. The offsets
    // patched below depend on this layout.
    ASSERT_EQ(good.size(), 4u + 4 + 6 + 6 + 65536 + 4);
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Values are little-endian. Version 259 is 03 01, so byte 4 set to 06 gives 262 and byte 5 set
    // to 06 gives 1539. The cell length 65536 has its single set byte at offset 18: 00 makes it 0,
    // and 02 makes it 131072, longer than the file.
    const Case cases[] = {
        // "Cannot open the block [...]."
        {"missing", {}, "\xB4\xF2\xBF\xAA\xB3\xA1\xBE\xB0\xBF\xE9["},
        {"magic", with(0, 0xC4), "not a base file"},
        {"version", with(4, 0x06), "run-length code of the walk cells"},   // 262: coded cells
        {"newer", with(5, 0x06), "version 1539 above 1286"},
        {"tag", with(8, 0x12), "chunk 0x0212 where 0x0211"},
        {"length", with(18, 0x00), "raw walk cells"},       // length 0
        {"past end", with(18, 0x02), "runs past the end"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 3), "end mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case has no bytes and needs the file to be absent, so it removes one instead
        // of writing.
        if (!c.bytes.empty()) ASSERT_TRUE(qv_test::WriteFile(dir / "bad.blb", c.bytes));
        else std::filesystem::remove(dir / "bad.blb");
        // Clears the messages of the previous case, which could otherwise satisfy the checks
        // below.
        capture.Clear();
        KbxTestScene t(1, 1, 0, 0, false);
        (void)t.scene.SetFileName((dir / "b.scn").c_str());
        KbxBlockMap* record = t.scene.GetBlockMapByIndex(0, 0);
        record->SetFileName("bad");
        EXPECT_FALSE(record->LoadBlockMap(true, false, false, false));
        EXPECT_TRUE(capture.Contains(c.message)) << capture.Text();
        EXPECT_TRUE(capture.Contains("Load map block ["));
        EXPECT_FALSE(record->IsLoaded());
        // The block object is made before its file is read and stays on the record after a
        // failure. That is why lookups ask IsLoaded and do not stop at the pointer.
        EXPECT_NE(record->m_pBlock, nullptr);
        EXPECT_EQ(t.scene.GetCell(1, 1), nullptr);
        // A block that failed to load reads as walkable and lies inside the grid, yet the path
        // finder returns no path over it.
        EXPECT_EQ(t.scene.IsWalkable(1, 1, 255), 1);
        EXPECT_FALSE(t.scene.IsCellOutside(1, 1));
        EXPECT_EQ(t.scene.GetPathFind().FindPath(0, 0, 3, 3, 60, false, true, 255).Get(), nullptr);
    }
}

TEST_F(KbxBlockFileTest, RefusesBlockNamesThatLeaveTheSceneFolder) {
    KbxTestScene t(1, 1, 0, 0, false);
    (void)t.scene.SetFileName((dir / "s.scn").c_str());
    KbxBlockMap* record = t.scene.GetBlockMapByIndex(0, 0);
    for (const char* name : {"../escape", "/etc/blk", "a/../../b", ""}) {
        SCOPED_TRACE(name);
        record->SetFileName(name);
        EXPECT_FALSE(record->LoadBlockMap(true, false, false, false));
    }
    EXPECT_TRUE(capture.Contains("leaves the scene's folder"));
    // A record without an id is refused even with a plain file name, and unlike a damaged file
    // this leaves no block object.
    record->m_byId = 0;
    record->SetFileName("fine");
    EXPECT_FALSE(record->LoadBlockMap(true, false, false, false));
    EXPECT_EQ(record->m_pBlock, nullptr);
}

// The manager loads a logical scene from its scene file: the grid, the block
// records and, when asked, every block's walk cells; a failed load leaves no scene.
TEST_F(KbxBlockFileTest, ManagerLoadsALogicalSceneFromItsFile) {
    const std::string file = dir / "town.scn";
    {
        KbxTestScene t(2, 1, 1, 0);
        ASSERT_TRUE(t.scene.SetFileName(file.c_str()));
        t.scene.m_dwVersion = 1286;
        std::snprintf(t.scene.m_fileInfo.m_szName, sizeof(t.scene.m_fileInfo.m_szName), "town");
        for (int32_t column = 0; column < 2; ++column)
            t.scene.GetBlockMapByIndex(column, 0)->SetFileName(column == 0 ? "town_0_0" : "town_1_0");
        // With origin 1, cell -256 is the first column of block 0 and cell 255 the last column of
        // block 1, so each block file carries one marked cell.
        t.Set(-256, 3, 0x01);
        t.Set(255, 0, 0x82);
        ASSERT_TRUE(t.scene.SaveScene(file.c_str()));
        // SaveScene writes the grid and the records; the cells live in the block files and are
        // saved one by one.
        for (int32_t column = 0; column < 2; ++column) ASSERT_TRUE(t.scene.GetBlockMapByIndex(column, 0)->SaveBlockMap());
    }
    KbxScene* scene = mgr.LoadScene(file.c_str(), true, false);
    ASSERT_NE(scene, nullptr) << capture.Text();
    EXPECT_EQ(mgr.GetSceneCount(), 1);
    EXPECT_EQ(scene->GetWidth(), 2);
    EXPECT_EQ(scene->GetOriginX(), 1);
    EXPECT_STREQ(scene->GetBlockSetName(), "town");
    EXPECT_STREQ(scene->m_fileInfo.m_szName, "town");
    EXPECT_EQ(scene->m_iBlockCount, 2);
    ASSERT_NE(scene->GetCell(-256, 3), nullptr) << "the blocks were loaded with the scene";
    EXPECT_EQ(*scene->GetCell(-256, 3), 0x01);
    EXPECT_EQ(*scene->GetCell(255, 0), 0x82);
    EXPECT_EQ(scene->IsWalkable(-256, 3, 255), 0);
    mgr.DeleteScene(scene);

    // Without the options the grid is read and no block is loaded.
    scene = mgr.LoadScene(file.c_str(), false, false);
    ASSERT_NE(scene, nullptr);
    // The record exists, but without a loaded block its cells give null.
    EXPECT_EQ(scene->GetCell(-256, 3), nullptr);
    mgr.DeleteScene(scene);

    const std::vector<uint8_t> bytes = qv_test::ReadFileBytes(file);
    // 20 bytes cut the scene file short, so reading fails after the scene was already linked.
    ASSERT_TRUE(qv_test::WriteFile(dir / "cut.scn", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20)));
    EXPECT_EQ(mgr.LoadScene((dir / "cut.scn").c_str(), true, false), nullptr);
    // The failed scene must have been unlinked and deleted, and the earlier two were deleted by
    // hand.
    EXPECT_EQ(mgr.GetSceneCount(), 0);
}

TEST(KbxSceneMgr, ReportsScenesLeftAtShutdown) {
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    EXPECT_STREQ(mgr.GetName(), "Kestrilon");
    // Holds only if every earlier test shut its manager down, because the logger is shared.
    EXPECT_EQ(KbxSceneLog(), nullptr);
    ASSERT_TRUE(mgr.Init(nullptr));
    ASSERT_NE(KbxSceneLog(), nullptr);
    EXPECT_EQ(KbxSceneLog()->GetName(), "Scene");
    // The logical scene cannot create itself, nor load a file that is not there.
    EXPECT_EQ(mgr.CreateScene(0), nullptr);
    EXPECT_EQ(mgr.LoadScene("none.scn", false, false), nullptr);
    EXPECT_EQ(mgr.GetSceneCount(), 0);

    // Allocated with new because DeleteScene deletes them at the end.
    auto* a = new KbxScene();
    auto* b = new KbxScene();
    ASSERT_TRUE(mgr.AdoptScene(a));
    ASSERT_TRUE(mgr.AdoptScene(b));
    ASSERT_TRUE(a->SetFileName("a/first.scn"));
    ASSERT_TRUE(b->SetFileName("b/second.scn"));
    EXPECT_EQ(mgr.GetSceneCount(), 2);
    // Scenes are appended at the tail, so the first one adopted stays in front.
    EXPECT_EQ(mgr.GetFirstScene(), a);
    EXPECT_TRUE(a->GetPathFind().HasNodes());
    capture.Clear();
    mgr.Shutdown();
    // An exact comparison: one heading, then the live scenes by file name, oldest first.
    EXPECT_EQ(capture.Text(),
              "\xC9\xD0\xD3\xD0\xD2\xD4\xCF\xC2\xB3\xA1\xBE\xB0\xCE\xB4\xB1\xBB\xC9\xBE\xB3\xFD\xA3\xAC"
              "\xC7\xEB\xBC\xEC\xB2\xE9\n  -> first.scn\n  -> second.scn\n");
    EXPECT_EQ(KbxSceneLog(), nullptr);
    // Shutdown reported the scenes but left them linked, so they can still be deleted after the
    // logger is gone.
    mgr.DeleteScene(a);
    mgr.DeleteScene(b);

    // The manager can be started again after Shutdown, and with no scenes left it must close
    // without a word.
    ASSERT_TRUE(mgr.Init(nullptr));
    capture.Clear();
    mgr.Shutdown();
    EXPECT_EQ(capture.Text(), "");
}

}  // namespace
