/*
 * Checks the base and graph files byte by byte, then the height, colour and ray queries of a block
 * built from such data. Blocks are saved to byte vectors, which are compared, cut short or changed
 * at known offsets and loaded again, so the tests depend on the exact layout of header, chunks and
 * end mark. Layouts the writer no longer makes are put together by hand. The ray tests set only
 * height pairs, build the block and compare with worked distances or with a plain search over all
 * tiles.
 */
#include "kbx_block_doc_graph.h"

#include "kbx_block_graph.h"
#include "kbx_block_rle.h"
#include "kbx_obj_kinds.h"
#include "kbx_scene_doc.h"
#include "kbxb_scene.h"
#include "qv_memory_archive.h"
#include "qv_object.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvm_collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes because a number in these files may lie at an odd or unaligned offset, such as
// 10. The caller keeps at + 4 within the buffer.
uint32_t U32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Appends the value's bytes as they lie in memory, so the argument's type decides the width in the
// file. That is why callers cast to uint16_t or uint32_t.
template <class T>
void Append(Bytes& b, T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    b.insert(b.end(), p, p + sizeof(T));
}

Bytes SaveBase(KbxBlock& block) {
    qv_base::QvMemoryArchive out;
    EXPECT_TRUE(out.BeginWrite(1024));
    EXPECT_TRUE(KbxSerializeBaseFile(&out, &block));
    // The bytes are copied out, since the archive ends with this function.
    return Bytes(out.GetStart(), out.GetStart() + out.GetSize());
}

// Calls the same routine as SaveBase; the archive made over existing bytes turns it into a read.
bool LoadBase(KbxBlock& block, const Bytes& bytes) {
    qv_base::QvMemoryArchive in(bytes.data(), int32_t(bytes.size()));
    return KbxSerializeBaseFile(&in, &block);
}

// Gives each test a scene manager and an environment, and the helpers that fill, save and load a
// graph block in memory.
class KbxBlockFilesTest : public testing::Test {
protected:
    void SetUp() override {
        // The object system is shared by the whole process, so only the first test to get here
        // starts it.
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        ASSERT_TRUE(mgr.Init(nullptr));
    }
    void TearDown() override { mgr.Shutdown(); }

    // A block with every array filled from a seed, objects and linked cells.
    void Fill(KbxBlockGraph& block, uint32_t seed) {
        // A fixed seed makes the same block in every run, so a failure can be repeated.
        std::mt19937 random(seed);
        // Slow steps with a little noise, 0 or 1, give the coder both runs and changing values.
        for (size_t i = 0; i < block.m_vecHeights.size(); ++i) block.m_vecHeights[i] = uint8_t(i / 700 + random() % 2);
        for (KbxTerrainVertex& v : block.m_vecVertices) {
            v.m_dwColor = 0xFF000000 | (random() % 4) * 0x111111;
            v.m_dwWalkColor = 0xFF808080;
            v.m_aAlpha[0] = 255;
            v.m_aAlpha[3] = uint8_t(random() % 2 * 100);
        }
        // The value changes every 8192 entries: i >> 9 reaches 16 there, and the mask drops the
        // smaller steps. The maps are therefore long runs.
        for (size_t i = 0; i < block.m_vecMaps.size(); ++i) block.m_vecMaps[i] = uint8_t((i >> 9) & 0xF0);
        block.m_fMinZ = 8.0f;
        block.m_fMaxZ = 640.0f;
        // The test must have added two textures to env before calling Fill. The slots not set here
        // stay null, which covers id 0 in the file.
        block.m_apLayers[0] = env.m_terrain.GetAt(0);
        block.m_apLayers[5] = env.m_terrain.GetAt(1);
        auto* tree = new KbxObjModel();
        tree->m_dwUid = 3;
        tree->m_dwModelId = 0;   // no library entry: kept, marked on reading
        tree->m_vecVertexColors = {1, 2, 3};
        ASSERT_TRUE(block.GetObjects().Add(tree));
        auto* lamp = new KbxObjLight();
        lamp->m_dwUid = 17;
        lamp->SetPosition(100, 200, 30);
        ASSERT_TRUE(block.GetObjects().Add(lamp));
        KbxMapCell& cell = block.GetMapCell(2, 1);
        // Bit 0 must be set, or the portal number below would not be written.
        cell.m_wFlags = 1;
        cell.m_wPortal = 9;
        cell.m_vecValues = {4, 5};
        cell.m_byWaterId = 3;
        cell.m_byWaterHeight = 40;
        cell.m_vecObjects = {tree, lamp};
        // The lamp stands in two cells, so reading has to link both to one object by its uid. This
        // last cell holds exactly one object, which the water damage test counts on for its
        // offset.
        block.GetMapCell(15, 15).m_vecObjects = {lamp};
        // The stored next number follows the highest uid, as a read sets it.
        while (block.GetObjects().GetNextNumber() < 18) (void)block.GetObjects().NewUid();
    }

    // The two flags do not matter here, because storing writes the whole file.
    Bytes SaveGraph(KbxBlockGraph& block) {
        qv_base::QvMemoryArchive out;
        EXPECT_TRUE(out.BeginWrite(4096));
        KbxBlockDocGraph doc(&block);
        EXPECT_TRUE(doc.SerializeGraph(&out, true, true));
        return Bytes(out.GetStart(), out.GetStart() + out.GetSize());
    }

    bool LoadGraph(KbxBlockGraph& block, const Bytes& bytes, bool terrain = true, bool detail = true) {
        qv_base::QvMemoryArchive in(bytes.data(), int32_t(bytes.size()));
        KbxBlockDocGraph doc(&block);
        return doc.SerializeGraph(&in, terrain, detail);
    }

    // Collects the logged errors so that a test can look for a file name in them. As the first of
    // these members it is destroyed last and still listens while the others go.
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    KbxSceneEnv env;
};

TEST_F(KbxBlockFilesTest, ZeroBaseFileIs1052BytesAndReadsBack) {
    KbxBlock zero;
    const Bytes file = SaveBase(zero);
    // The size adds up as 8 for the header, 6 for the empty first chunk, 6 for the second chunk's
    // head, 4 for the code size, 1024 for the code and 4 for the end magic.
    ASSERT_EQ(file.size(), 1052u);
    EXPECT_EQ(U32(file, 0), KBX_BLB_MAGIC);
    EXPECT_EQ(U32(file, 4), 1286u);
    EXPECT_EQ(file[8] | file[9] << 8, 0x0211);
    EXPECT_EQ(U32(file, 10), 0u);
    EXPECT_EQ(file[14] | file[15] << 8, 0x0212);
    // A coded chunk's length includes the four-byte code size that stands before the code.
    EXPECT_EQ(U32(file, 16), 4u + 1024u);
    EXPECT_EQ(U32(file, 20), 1024u);
    EXPECT_EQ(U32(file, 1048), KBX_BLB_MAGIC);

    KbxBlock block;
    *block.GetCell(5, 5) = 0x11;
    std::mt19937 random(7);
    // Every third cell gets 0 to 3 and the others stay as they were, which breaks the zeros into
    // short runs.
    for (int32_t i = 0; i < KBX_BLOCK_CELL_COUNT; i += 3) block.GetCells()[i] = uint8_t(random() % 4);
    KbxBlock copy;
    ASSERT_TRUE(LoadBase(copy, SaveBase(block)));
    EXPECT_EQ(std::memcmp(copy.GetCells(), block.GetCells(), KBX_BLOCK_CELL_COUNT), 0);
    EXPECT_TRUE(copy.m_bBaseLoaded);
}

TEST_F(KbxBlockFilesTest, BaseFileVersionsAndDamage) {
    // Version 259 holds the cells raw.
    Bytes raw;
    Append(raw, KBX_BLB_MAGIC);
    Append(raw, uint32_t(259));
    Append(raw, uint16_t(0x0211));
    Append(raw, uint32_t(0));
    Append(raw, uint16_t(0x0212));
    // Raw cells have no code size before them, so the chunk length is just the number of cells.
    Append(raw, uint32_t(KBX_BLOCK_CELL_COUNT));
    for (int32_t i = 0; i < KBX_BLOCK_CELL_COUNT; ++i) raw.push_back(uint8_t(i));
    Append(raw, KBX_BLB_MAGIC);
    KbxBlock block;
    ASSERT_TRUE(LoadBase(block, raw));
    // A row has 256 cells, so cell (3, 1) is number 256 + 3 = 259, and its byte wrapped to 3.
    EXPECT_EQ(*block.GetCell(3, 1), uint8_t(259));

    // Saving the block again gives the current, coded form; the cuts and damages below start from
    // it.
    const Bytes good = SaveBase(block);
    // Every cut inside the header and the trailer, and a stride through the
    // coded cells (each cut there fails the same way; all of them is minutes
    // under the sanitizers).
    for (size_t size = 0; size < good.size(); size += (size < 64 || size + 64 > good.size()) ? 1 : 61) {
        // A new block for every cut shows that the loaded flag was not set by that cut.
        KbxBlock cut;
        EXPECT_FALSE(LoadBase(cut, Bytes(good.begin(), good.begin() + long(size)))) << size;
        EXPECT_FALSE(cut.m_bBaseLoaded);
    }
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
    };
    // The offsets are those of a saved file: version at 4, first tag at 8, second chunk's length
    // at 16 and code size at 20. The lambdas capture nothing, so they fit the plain function
    // pointer.
    const Case cases[] = {
        {"version above 1286", [](Bytes& b) { Put32(b, 4, 1287); }},
        {"code size past the chunk", [](Bytes& b) { Put32(b, 20, U32(b, 20) + 1); }},
        {"code size past the scratch", [](Bytes& b) { Put32(b, 20, 300000); }},
        {"code one byte short", [](Bytes& b) { Put32(b, 20, U32(b, 20) - 1); }},
        {"one element more than the cells",
         [](Bytes& b) {
             // Two more code bytes go in before the end magic, and both lengths grow by 2. The
             // sizes still agree with each other, and only the decoded count is one too many.
             b.insert(b.end() - 4, {0x80, 0x00});
             Put32(b, 16, U32(b, 16) + 2);
             Put32(b, 20, U32(b, 20) + 2);
         }},
        {"wrong tag", [](Bytes& b) { b[8] = 0x12; }},
        {"end magic", [](Bytes& b) { b[b.size() - 4] ^= 0xFF; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a copy of the good file, so damages do not add up.
        Bytes bad = good;
        c.damage(bad);
        KbxBlock target;
        EXPECT_FALSE(LoadBase(target, bad)) << c.what;
    }
}

TEST_F(KbxBlockFilesTest, GraphFileRoundTripsEveryArray) {
    // Fill uses the textures at 0 and 1. The copy must share this env, because the file holds only
    // texture ids and reading looks them up there.
    env.m_terrain.AddTexture();
    env.m_terrain.AddTexture();
    KbxBlockGraph block(&env);
    Fill(block, 11);
    const Bytes file = SaveGraph(block);
    EXPECT_EQ(U32(file, 0), KBX_BLC_MAGIC);
    EXPECT_EQ(U32(file, 4), 1286u);

    KbxBlockGraph copy(&env);
    ASSERT_TRUE(LoadGraph(copy, file));
    EXPECT_TRUE(copy.m_bTerrainLoaded);
    EXPECT_TRUE(copy.m_bDetailLoaded);
    EXPECT_EQ(copy.m_vecHeights, block.m_vecHeights);
    EXPECT_EQ(copy.m_vecMaps, block.m_vecMaps);
    EXPECT_EQ(copy.GetVertex(7, 9).m_dwColor, block.GetVertex(7, 9).m_dwColor);
    EXPECT_EQ(copy.GetVertex(128, 128).m_aAlpha[3], block.GetVertex(128, 128).m_aAlpha[3]);
    EXPECT_EQ(copy.m_fMaxZ, 640.0f);
    EXPECT_EQ(copy.m_apLayers[0], env.m_terrain.GetAt(0));
    EXPECT_EQ(copy.m_apLayers[5], env.m_terrain.GetAt(1));
    EXPECT_EQ(copy.m_apLayers[1], nullptr);
    const KbxMapCell& cell = copy.GetMapCell(2, 1);
    EXPECT_EQ(cell.m_wPortal, 9);
    EXPECT_EQ(cell.m_vecValues, (std::vector<uint16_t>{4, 5}));
    EXPECT_EQ(cell.m_byWaterId, 3);
    EXPECT_EQ(cell.m_byWaterHeight, 40);
    ASSERT_EQ(cell.m_vecObjects.size(), 2u);
    EXPECT_EQ(cell.m_vecObjects[1]->m_dwUid, 17u);
    // The highest uid is 17, so the next number is 18.
    EXPECT_EQ(copy.GetObjects().GetNextNumber(), 18u);
    // Every chunk but the objects' is written again byte for byte; the object
    // list's order follows the object manager's table, so its chunk is
    // compared by size and content above.
    const Bytes again = SaveGraph(copy);
    ASSERT_EQ(again.size(), file.size());
    // Walks the chunks from behind the eight header bytes: each step is 2 for the tag, 4 for the
    // length and the payload. The bounds chunk at 8 holds two floats, so the next one starts at 8
    // + 6 + 8 = 22.
    size_t objects = 8;
    while (objects + 6 < file.size() && (file[objects] | file[objects + 1] << 8) != KBX_BLC_TAG_OBJECTS)
        objects += 6 + U32(file, objects + 2);
    ASSERT_LT(objects, file.size());
    // Covers the header and all chunks that come before the objects.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + long(objects), again.begin()));
}

// A graph file of an older version, written field by field: heights h(i),
// no colours or alphas worth checking, zero maps, no layers, no objects and
// one cell with water.
Bytes OldGraphFile(uint32_t version) {
    // The values are even, from 0 to 198, so the halving done for older versions loses nothing.
    auto height = [](int32_t i) { return uint8_t(2 * (i % 100)); };
    Bytes b;
    Append(b, KBX_BLC_MAGIC);
    Append(b, version);
    Bytes body;
    // Closes the chunk being gathered: writes the tag, the length of body and body itself, then
    // empties it for the next. Contents are therefore appended before the tag is named.
    auto chunk = [&](uint16_t tag) {
        Append(b, tag);
        Append(b, uint32_t(body.size()));
        b.insert(b.end(), body.begin(), body.end());
        body.clear();
    };
    Append(body, 0.0f);
    Append(body, 100.0f);
    chunk(0x0221);
    if (version < 257 || version > 3083) {
        // The two 7s are the part of each four-byte record that reading drops; they must not show
        // up among the heights.
        for (int32_t i = 0; i < KBX_VERTEX_COUNT * 2; i += 2) body.insert(body.end(), {height(i), height(i + 1), 7, 7});
    } else {
        for (int32_t i = 0; i < KBX_VERTEX_COUNT * 2; ++i) body.push_back(height(i));
    }
    // From version 260 on the planes and maps are coded.
    auto plane = [&](int32_t count, int32_t width, uint8_t value) {
        std::vector<uint8_t> raw(size_t(count) * size_t(width), value);
        if (version <= 259) {
            body.insert(body.end(), raw.begin(), raw.end());
            return;
        }
        std::vector<uint8_t> code(size_t(KbxBlockRle::MaxCodeSize(count, width)));
        const int32_t n = KbxBlockRle::Encode(raw.data(), count, width, code.data(), int64_t(code.size()));
        // The size of the code goes first, as the reader needs it to know where the code ends.
        Append(body, uint32_t(n));
        body.insert(body.end(), code.begin(), code.begin() + n);
    };
    // Two planes of eight bytes for each vertex, first colours, then alphas. A fill of 0x22 makes
    // every colour read 0x22222222.
    plane(KBX_VERTEX_COUNT, 8, 0x22);
    plane(KBX_VERTEX_COUNT, 8, 0x22);
    chunk(0x0222);
    for (int32_t i = 0; i < (version <= 259 ? 1 : 3); ++i) plane(KBX_MAP_SIZE, 1, 0x33);
    chunk(0x0225);
    // 32 zero bytes are eight layer ids of 0, so no layer is set and the test needs no textures.
    body.resize(32, 0);
    chunk(0x0223);
    Append(body, uint8_t(1));
    Append(body, uint32_t(1));
    Append(body, uint32_t(0));
    for (int32_t i = 0; i < KBX_MAP_CELL_COUNT; ++i) {
        // One cell in the order the reader takes it: two floats, a byte, flags without the portal
        // bit, no values, the water pair where the version has it, and no objects.
        Append(body, 0.0f);
        Append(body, 0.0f);
        body.push_back(0);
        Append(body, uint16_t(0));
        body.push_back(0);
        if (version > 257) body.insert(body.end(), {uint8_t(i == 0 ? 2 : 0), uint8_t(i == 0 ? 60 : 0)});
        Append(body, uint32_t(0));
    }
    chunk(0x0224);
    Append(b, KBX_BLC_MAGIC);
    return b;
}

TEST_F(KbxBlockFilesTest, OlderGraphFilesFollowTheirVersionRules) {
    struct Case {
        uint32_t version;
        bool halved;
        uint8_t waterId;
        uint8_t waterHeight;
    };
    // Versions 256 and 4000 take the four-byte height records, the others plain pairs, and 4000
    // also has coded planes. Water begins with 258, where 60 is halved to 30; from 259 on it stays
    // 60.
    const Case cases[] = {
        {256, true, 0, 0}, {257, true, 0, 0}, {258, true, 2, 30}, {259, false, 2, 60}, {4000, false, 2, 60},
    };
    for (const Case& c : cases) {
        KbxBlockGraph block(&env);
        ASSERT_TRUE(LoadGraph(block, OldGraphFile(c.version))) << c.version;
        // Index 99 stores 198 and must read 99 when halved; index 33281 stores 2 * 81 = 162 and
        // must read 81.
        for (int32_t i : {0, 1, 99, 33281}) {
            const uint8_t stored = uint8_t(2 * (i % 100));
            EXPECT_EQ(block.m_vecHeights[size_t(i)], c.halved ? stored >> 1 : stored) << c.version << " " << i;
        }
        EXPECT_EQ(block.GetVertex(0, 0).m_dwColor, 0x22222222u);
        // Map 2 is checked because files up to version 259 hold one map only, and reading must
        // have copied it.
        EXPECT_EQ(block.GetMap(2)[1000], 0x33);
        EXPECT_EQ(block.GetMapCell(0, 0).m_byWaterId, c.waterId) << c.version;
        EXPECT_EQ(block.GetMapCell(0, 0).m_byWaterHeight, c.waterHeight) << c.version;
    }
}

TEST_F(KbxBlockFilesTest, DamagedGraphFilesAreRefused) {
    env.m_terrain.AddTexture();
    env.m_terrain.AddTexture();
    KbxBlockGraph block(&env);
    Fill(block, 5);
    const Bytes good = SaveGraph(block);
    // Truncations at a spread of lengths, including every chunk head.
    for (size_t size = 0; size < good.size(); size += 1 + size / 8) {
        KbxBlockGraph cut(&env);
        EXPECT_FALSE(LoadGraph(cut, Bytes(good.begin(), good.begin() + long(size)))) << size;
        EXPECT_FALSE(cut.m_bDetailLoaded);
    }
    // Water id 20 in the last cell: just before its object count and uid.
    Bytes water = good;
    const size_t lastCell = good.size() - 4 - 4 - 4 - 2;   // end magic, uid, count, water pair
    // Confirms that the offset really hits the water id, which is 0 in that cell; a change of the
    // layout fails here and not in the check below.
    ASSERT_EQ(water[lastCell], 0);
    water[lastCell] = 20;
    KbxBlockGraph target(&env);
    // The refused file leaves the loaded flags unset, so the same target does read the next one.
    EXPECT_FALSE(LoadGraph(target, water));
    // A lying chunk length.
    Bytes lying = good;
    // Offset 10 is the length of the first chunk: eight header bytes and a two-byte tag stand
    // before it.
    Put32(lying, 10, 0x7FFFFF00);
    EXPECT_FALSE(LoadGraph(target, lying));
}

TEST_F(KbxBlockFilesTest, LoadReadsOnlyWhatIsAskedAndNotLoaded) {
    qv_test::ScratchDir dir("qv_scene");
    const std::string stem = dir / "b00";
    env.m_terrain.AddTexture();
    env.m_terrain.AddTexture();
    KbxBlockGraph block(&env);
    Fill(block, 3);
    KbxBlockDocGraph save(&block);
    ASSERT_TRUE(KbxSaveBlockFiles(save, stem.c_str()));
    // The extra file is written although it is empty, and the end of this test shows that loading
    // asks for it.
    EXPECT_EQ(std::filesystem::file_size(stem + ".ble"), 0u);

    KbxBlockGraph loaded(&env);
    KbxBlockDocGraph doc(&loaded);
    // Detail alone reads the terrain too.
    ASSERT_TRUE(KbxLoadBlockFiles(doc, stem.c_str(), false, false, false, true));
    EXPECT_TRUE(loaded.m_bTerrainLoaded);
    EXPECT_TRUE(loaded.m_bDetailLoaded);
    EXPECT_FALSE(loaded.m_bBaseLoaded);
    // Vertex (1, 0) has its pair at indices 2 and 3, and a height counts 8 units. The position
    // holds this only because loading also built the block.
    EXPECT_EQ(loaded.GetVertex(1, 0).m_aPos[2], float(loaded.m_vecHeights[2]) * 8.0f);
    // Loaded parts are not read again: the files may be gone.
    std::filesystem::remove(stem + ".blc");
    // Succeeds without the graph file because terrain and detail are both loaded.
    EXPECT_TRUE(KbxLoadBlockFiles(doc, stem.c_str(), false, true, false, true));
    ASSERT_TRUE(KbxLoadBlockFiles(doc, stem.c_str(), true, false, false, false));
    EXPECT_TRUE(loaded.m_bBaseLoaded);
    // The extra part needs its file although it holds nothing.
    std::filesystem::remove(stem + ".ble");
    // The extra part has no data to read, yet its missing file makes the load fail, and the log
    // must name it.
    EXPECT_FALSE(KbxLoadBlockFiles(doc, stem.c_str(), false, false, true, false));
    EXPECT_NE(capture.Text().find("b00.ble"), std::string::npos);
}

TEST_F(KbxBlockFilesTest, GroundHeightsColoursAndShadowsOverTheBlockData) {
    KbxBlockGraph block(&env);
    block.SetPosition(1, 0);   // origin (5120, 0)
    *block.GetHeightPair(0, 0) = 10;
    *block.GetHeightPair(1, 0) = 20;
    *block.GetHeightPair(0, 1) = 30;
    *block.GetHeightPair(1, 1) = 40;
    // The second byte of a pair is the walk height: 255 * 8 = 2040, checked below.
    block.GetHeightPair(0, 0)[1] = 255;
    block.GetVertex(0, 0).m_dwColor = 0xFF0000FF;
    block.GetVertex(1, 0).m_dwColor = 0xFF0000FF;
    // A row of the map covers 5120 units with 512 entries, ten units each, so entry 511 answers
    // for x offsets from 5110 up to the edge.
    block.GetMap(0)[511] = 77;
    // The queries read the built block, so heights and colours must be set before this call.
    block.Build(false, false);
    float h = 0;
    struct Case {
        float x, y, height;
    };
    // Tiles are 40 units wide and heights count 8, so the corners stand at 80, 160, 240 and 320.
    // Halfway along the first edge gives 120. At three quarters both ways the height is 80 + 0.75
    // * 80 + 0.75 * 160 = 260.
    for (const Case& c : {Case{5120, 0, 80}, Case{5160, 0, 160}, Case{5120, 40, 240}, Case{5160, 40, 320},
                          Case{5140, 0, 120}, Case{5150, 30, 260}}) {
        ASSERT_TRUE(block.GetGroundHeight(c.x, c.y, &h)) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(h, c.height) << c.x << "," << c.y;
    }
    ASSERT_TRUE(block.GetWalkHeight(5120, 0, &h));
    EXPECT_FLOAT_EQ(h, 2040.0f);
    // Both sides are tried: one unit before the origin and one past the far edge are outside,
    // while the far edge itself still has ground.
    EXPECT_FALSE(block.GetGroundHeight(5119, 0, &h));
    EXPECT_FALSE(block.GetGroundHeight(5120 + 5121, 0, &h));
    EXPECT_TRUE(block.GetGroundHeight(5120 + 5120, 40, &h));
    float color[3];
    block.GetTileColor(5120, 0, color);
    // Index 2 is blue, the low byte of the colour: 255 becomes 1.0.
    EXPECT_FLOAT_EQ(color[2], 1.0f);
    EXPECT_EQ(block.GetShadowColor(5120 + 5119, 0), 77u);
    // Unlike the ground height, the shadow map ends before the far edge, where the answer is 0.
    EXPECT_EQ(block.GetShadowColor(5120 + 5120, 0), 0u);
}

}  // namespace

namespace {

// A flat block at z 80 with a wall (z 2040) along vertex column 60, walk surface at z 40.
void FlatWithWall(KbxBlockGraph& block) {
    for (int32_t row = 0; row < KBX_VERTS_PER_SIDE; ++row) {
        for (int32_t column = 0; column < KBX_VERTS_PER_SIDE; ++column) {
            uint8_t* pair = block.GetHeightPair(column, row);
            // Column 60 lies at x 2400, so the wall climbs from 2360 and falls again to 2440.
            pair[0] = column == 60 ? 255 : 10;
            // The walk surface has no wall, so walk queries pass where terrain queries are
            // blocked.
            pair[1] = 5;
        }
    }
    block.Build(false, false);
}

TEST(KbxBlockGraphQueries, RayTracksAndPicksOverTheTerrain) {
    KbxBlockGraph block;
    FlatWithWall(block);
    using V = qv_base::QvVector3;
    float distance = -1.0f;
    // Down into the flat ground: hit at 60 percent of the way.
    const V start(400, 400, 200), end(1400, 1100, 0);
    const V d = end - start;
    const float length = std::sqrt(d.Dot(d));
    // RayTrack answers 0 for a blocked segment and 1 for a clear one. The segment falls from 200
    // to 0 and the ground is at 80, so the hit is at 120 / 200 = 0.6 of its length.
    EXPECT_EQ(block.RayTrack(start, end, KbxBlockGraph::QUERY_TERRAIN, &distance), 0.0f);
    EXPECT_NEAR(distance, 0.6f * length, 0.01f);
    // Ending above the ground, or passing outside the block: clear.
    EXPECT_EQ(block.RayTrack(start, V(1400, 1100, 100), KbxBlockGraph::QUERY_TERRAIN, nullptr), 1.0f);
    EXPECT_EQ(block.RayTrack(V(-900, 10, 100), V(-10, 5000, 100), KbxBlockGraph::QUERY_TERRAIN, nullptr), 1.0f);
    // Level segments across the wall at every slope are blocked, even along one row or column.
    for (const V& to : {V(2800, 2000, 100), V(2800, 2810, 100), V(2800, 400, 100), V(2800, 4900, 100)}) {
        EXPECT_EQ(block.RayTrack(V(2000, 2000, 100), to, KbxBlockGraph::QUERY_TERRAIN, &distance), 0.0f)
            << to.x << "," << to.y;
        // The hit lies on the wall's slope, between x 2360 and 2400.
        const V along = to - V(2000, 2000, 100);
        // Turns the distance along the segment back into an x coordinate. At z 100 the slope from
        // 80 to 2040 is met just behind 2360.
        const float hitX = 2000.0f + along.x * distance / std::sqrt(along.Dot(along));
        EXPECT_GE(hitX, 2360.0f);
        EXPECT_LE(hitX, 2400.0f);
    }
    // Coming back across it the wall's other face is hit too; one short of it is clear.
    EXPECT_EQ(block.RayTrack(V(2800, 2000, 100), V(2000, 2010, 100), KbxBlockGraph::QUERY_TERRAIN, nullptr), 0.0f);
    // The segment ends at x 2350, ten units before the slope begins, and stays above the ground at
    // 80.
    EXPECT_EQ(block.RayTrack(V(2000, 2000, 100), V(2350, 2900, 100), KbxBlockGraph::QUERY_TERRAIN, nullptr), 1.0f);

    int32_t x = -1, y = -1;
    const V down(0.6f, 0.0f, -0.8f);
    // A result of -1 means the ground was hit, 0 that nothing was. The direction has length 1, so
    // the fall from 280 to 80 takes 200 / 0.8 = 250 and moves x by 150 to 1150, in tile 1150 / 40
    // = 28.
    ASSERT_EQ(block.PickRay(V(1000, 1010, 280), down, &distance, &x, &y, KbxBlockGraph::QUERY_TERRAIN), -1);
    EXPECT_NEAR(distance, 250.0f, 0.01f);
    EXPECT_EQ(x, 28);   // tile of (1150, 1010)
    EXPECT_EQ(y, 25);
    // The walk surface is at 40, so the way is 240 / 0.8 = 300 and x reaches 1180. Walk cells are
    // 20 units wide, which gives 59 and 50.
    ASSERT_EQ(block.PickRay(V(1000, 1010, 280), down, &distance, &x, &y, KbxBlockGraph::QUERY_WALK), -1);
    EXPECT_NEAR(distance, 300.0f, 0.01f);
    EXPECT_EQ(x, 59);   // walk cell of (1180, 1010)
    EXPECT_EQ(y, 50);
    // Neither ray can meet the ground: the first points up, the second falls beside the block.
    EXPECT_EQ(block.PickRay(V(1000, 1010, 280), V(0, 0, 1), &distance, &x, &y, KbxBlockGraph::QUERY_TERRAIN), 0);
    EXPECT_EQ(block.PickRay(V(-100, -100, 280), V(0, 0, -1), &distance, &x, &y, KbxBlockGraph::QUERY_TERRAIN), 0);

    float height = 0.5f;
    qv_base::QvVector3 normal;
    ASSERT_TRUE(block.GetGroundHeightAndNormal(100, 100, &height, &normal));
    EXPECT_FLOAT_EQ(height, 80.0f);
    // The normal is not scaled to length 1: on flat ground its z is the product of the tile's
    // edges, 40 * 40.
    EXPECT_FLOAT_EQ(normal.z, 1600.0f);
    height = 50.0f;   // starting below the ground finds nothing
    EXPECT_FALSE(block.GetGroundHeightAndNormal(100, 100, &height, &normal));
}

// Picks over hilly ground skip the tiles they pass well above: every pick
// (from above and beside the block, steep and grazing, aimed just over the
// hilltops as the camera's probes pass them) answers the nearest front face
// of all the block's triangles, as testing every tile on the way did.
TEST(KbxBlockGraphQueries, PicksFindTheNearestGroundWhateverTilesTheySkip) {
    KbxBlockGraph block;
    uint32_t seed = 12345u;
    // A small generator with a fixed start. It wraps at 32 bits on purpose, and the low 8 bits are
    // dropped because they repeat after few steps.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int32_t row = 0; row < KBX_VERTS_PER_SIDE; ++row)
        for (int32_t column = 0; column < KBX_VERTS_PER_SIDE; ++column) {
            uint8_t* pair = block.GetHeightPair(column, row);
            // The hills lie between 30 and 150 and the noise adds up to 8, so the highest ground
            // is at 158 * 8 = 1264.
            const double hill = 90.0 + 60.0 * std::sin(column * 0.21) * std::cos(row * 0.17);
            pair[0] = uint8_t(std::clamp(hill + double(next() % 9), 0.0, 255.0));
            pair[1] = uint8_t(next() % 12);
        }
    block.Build(false, false);
    using V = qv_base::QvVector3;
    // The reference: the nearest front-facing hit over every tile.
    auto nearest = [&block](const V& origin, const V& direction, bool walk, float* t) {
        bool found = false;
        for (int32_t row = 0; row < KBX_TILES_PER_BLOCK; ++row)
            for (int32_t column = 0; column < KBX_TILES_PER_BLOCK; ++column) {
                const KbxTile* tile = block.GetTile(column, row);
                V c[4];
                for (int32_t i = 0; i < 4; ++i) {
                    const KbxTerrainVertex& v = *tile->m_apCorner[i];
                    // The walk surface shares x and y with the terrain and differs only in height.
                    c[i] = V(v.m_aPos[0], v.m_aPos[1], walk ? v.m_fWalkZ : v.m_aPos[2]);
                }
                // The two triangles meet along the edge from corner 1 to corner 2. The reference
                // has to split tiles as the block does, or heights inside a tile would differ.
                for (const auto& tri : {std::array<V, 3>{c[0], c[1], c[2]}, std::array<V, 3>{c[1], c[3], c[2]}}) {
                    float hit = 0.0f;
                    // A negative hit lies behind the origin and does not count.
                    if (!qv_base::qvmIntersectRayTriangle(origin, direction, tri[0], tri[1], tri[2], &hit) || hit < 0.0f)
                        continue;
                    // The first hit is taken whatever *t held before, so the caller's start value
                    // does not matter.
                    if (!found || hit < *t) *t = hit;
                    found = true;
                }
            }
        return found;
    };
    int32_t hits = 0, misses = 0;
    for (int32_t k = 0; k < 160; ++k) {
        // Odd rounds take the walk surface, and two of every four aim at a corner of the ground,
        // so both surfaces get both kinds of ray.
        const bool walk = k % 2 == 1;
        // Origins run from -950 to 6049 in x and y, over and beside the block, and start at 1300
        // or higher, above every hilltop.
        V origin(float(next() % 7000) - 950.0f, float(next() % 7000) - 950.0f, 1300.0f + float(next() % 1200));
        V direction;
        if (k % 4 < 2) {
            // Toward a corner of the ground, passing 0 to 3 units over it on the way.
            const int32_t column = int32_t(next() % KBX_TILES_PER_BLOCK), row = int32_t(next() % KBX_TILES_PER_BLOCK);
            const KbxTerrainVertex& v = *block.GetTile(column, row)->m_apCorner[0];
            const V peak(v.m_aPos[0], v.m_aPos[1], (walk ? v.m_fWalkZ : v.m_aPos[2]) + float(next() % 31) / 10.0f);
            direction = peak - origin;
        } else {
            // z runs from 200 down to -799, so most of these rays fall and some climb and miss.
            direction = V(float(next() % 2001) - 1000.0f, float(next() % 2001) - 1000.0f, 200.0f - float(next() % 1000));
        }
        // A direction of length zero cannot be scaled to 1 below, so the round is left out.
        if (!(direction.Dot(direction) > 0.0f)) continue;
        // With length 1 the reference's hit value is a distance in units and can be compared with
        // the pick's.
        direction = direction * (1.0f / std::sqrt(direction.Dot(direction)));
        SCOPED_TRACE(k);
        float expected = 0.0f, distance = -1.0f;
        int32_t x = 0, y = 0;
        const bool found = nearest(origin, direction, walk, &expected);
        const uint32_t flags = walk ? KbxBlockGraph::QUERY_WALK : KbxBlockGraph::QUERY_TERRAIN;
        const int32_t code = block.PickRay(origin, direction, &distance, &x, &y, flags);
        // Beyond the picks' reach (10,000) nothing is met.
        if (!found || expected > 10000.0f) {
            EXPECT_EQ(code, 0);
            ++misses;
            continue;
        }
        // Stops the test on a wrong answer, since without a hit there is no distance to compare.
        ASSERT_EQ(code, -1);
        // Where the ray meets an edge or corner the tiles beside it agree to rounding.
        EXPECT_NEAR(distance, expected, 0.01f);
        ++hits;
    }
    // Makes sure that the loop met enough rays of both kinds; otherwise it could pass having
    // compared next to nothing.
    EXPECT_GT(hits, 60);
    EXPECT_GT(misses, 5);
}

}  // namespace
