/*
 * Builds small scenes in memory, writes them through the scene documents, and checks the bytes,
 * the scene read back and the error texts. Most tests follow one path: a helper fills a scene, a
 * document writes it to a byte vector, the test may patch bytes at fixed offsets, and a second
 * document reads the result into a fresh scene. KbxSceneDoc takes a file info beside the scene,
 * while KbxSceneDocGraph takes a KbxSceneEnv with the renderable settings. The fixture must have
 * initialised the scene manager before a test body runs. The last test goes through real files in
 * a scratch directory.
 */
#include "kbx_scene_doc.h"

#include "kbxb_block.h"
#include "kbxb_scene.h"
#include "qv_memory_archive.h"
#include "qv_object.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The expected error texts are kept as escaped bytes, so the comparison does not depend on the
// encoding this source is saved or compiled in.
constexpr char BAD_VERSION[] = "\xB3\xA1\xBE\xB0\xCE\xC4\xBC\xFE\xB0\xE6\xB1\xBE\xB4\xED\xCE\xF3";
constexpr char NOT_SCENE[] = "\xB2\xBB\xCA\xC7\xB3\xA1\xBE\xB0\xCE\xC4\xBC\xFE";
constexpr char BAD_BLOCKS[] = "\xB3\xA1\xBE\xB0\xBF\xE9\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr char BAD_INFO[] = "\xB3\xA1\xBE\xB0\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr char BAD_END[] = "\xB3\xA1\xBE\xB0\xBD\xE1\xCA\xF8\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr char NOT_CLOSED[] = "\xB3\xA1\xBE\xB0\xCE\xB4\xB9\xD8\xB1\xD5";

// A scene that never had a grid, released at the end.
struct Scene {
    // A document keeps working on the scene it was given by pointer, so the tests declare the
    // Scene first; locals are destroyed in reverse order and the document goes before Release
    // runs.
    Scene() { (void)scene.Attach(nullptr); }
    ~Scene() { scene.Release(); }
    KbxScene scene;
};

// Copies the bytes out because the archive dies with this function. The checks are EXPECT, since
// gtest's ASSERT macros need a function returning void; a failed write therefore still returns
// whatever the archive holds.
Bytes Write(KbxSceneDoc& doc) {
    qv_base::QvMemoryArchive out;
    EXPECT_TRUE(out.BeginWrite(256));
    EXPECT_TRUE(doc.Write(&out));
    return Bytes(out.GetStart(), out.GetStart() + out.GetSize());
}

// Hands the result back unchecked, because callers expect refusal as often as success.
bool Read(KbxSceneDoc& doc, const Bytes& bytes) {
    qv_base::QvMemoryArchive in(bytes.data(), int32_t(bytes.size()));
    return doc.Read(&in);
}

// Copies through memcpy because fields sit at unaligned offsets such as 6 or 62. The value is in
// host byte order while the tests put tags together low byte first, so both agree on a
// little-endian machine. There is no bounds check: at + 4 must lie within the vector.
uint32_t DocU32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void DocPut32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A 2 x 2 logical scene with one named block at (1, 0).
Bytes OneBlockScene(uint32_t version) {
    // The version comes from the scene's m_dwVersion, not from the document, and ends up at offset
    // 10 of the file. The tests below patch fixed offsets, so changing the names or the grid here
    // may move or change the bytes they rely on.
    Scene s;
    EXPECT_TRUE(s.scene.AllocBlockMaps(2, 2, 1, 0));
    KbxBlockMap* record = s.scene.GetBlockMapByIndex(1, 0);
    record->SetFileName("b01");
    record->SetName("first");
    record->m_byId = 1;
    s.scene.m_dwVersion = version;
    KbxSceneFileInfo info;
    std::strcpy(info.m_szName, "sample");
    KbxSceneDoc doc(&s.scene, &info);
    return Write(doc);
}

class KbxSceneDocTest : public testing::Test {
protected:
    // Scenes are locals of the test bodies, so they are released before TearDown shuts the manager
    // down.
    void SetUp() override { ASSERT_TRUE(mgr.Init(nullptr)); }
    void TearDown() override { mgr.Shutdown(); }
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
};

// The size adds up as 4 for the magic, 6 + 44 for chunk 0x101, 6 for the empty 0x102, 6 + 129 for
// 0x103, 6 for the empty 0x104 and 4 for the end magic: 205. A chunk head is a 2-byte tag followed
// by a 4-byte length that does not count the head.
TEST_F(KbxSceneDocTest, OneBlockSceneIs205BytesAndResavesAs1286) {
    const Bytes file = OneBlockScene(1000);
    ASSERT_EQ(file.size(), 205u);
    EXPECT_EQ(DocU32(file, 0), KBX_SCENE_MAGIC);
    EXPECT_EQ(DocU32(file, 201), KBX_SCENE_MAGIC);
    // Chunk 0x101: tag at 4, length 44 at 6, version at 10.
    EXPECT_EQ(file[4] | file[5] << 8, 0x101);
    EXPECT_EQ(DocU32(file, 6), 44u);
    EXPECT_EQ(DocU32(file, 10), 1000u);
    EXPECT_EQ(DocU32(file, 22), 1u);   // block count
    // Chunk 0x102 empty at 54, 0x103 at 60 with one 129-byte entry, 0x104 empty at 195.
    EXPECT_EQ(DocU32(file, 56), 0u);
    EXPECT_EQ(DocU32(file, 62), 129u);
    EXPECT_EQ(DocU32(file, 66), 1u);   // column
    EXPECT_EQ(DocU32(file, 70), 0u);   // row
    EXPECT_EQ(file[195] | file[196] << 8, 0x104);

    Scene s;
    KbxSceneFileInfo info;
    KbxSceneDoc doc(&s.scene, &info);
    ASSERT_TRUE(Read(doc, file));
    EXPECT_EQ(doc.GetVersion(), 1286u);
    EXPECT_STREQ(info.m_szName, "sample");
    EXPECT_EQ(s.scene.GetWidth(), 2);
    EXPECT_EQ(s.scene.GetOriginX(), 1);
    EXPECT_STREQ(s.scene.GetBlockMapByIndex(1, 0)->GetFileName(), "b01");
    EXPECT_EQ(s.scene.GetBlockMapByIndex(1, 0)->m_byId, 1);

    // Reading raises the version from 1000 to 1286, so the saved copy may differ from the source
    // in that one field; comparing whole vectors catches a change anywhere else.
    Bytes expected = file;
    DocPut32(expected, 10, 1286);
    EXPECT_EQ(Write(doc), expected);
}

TEST_F(KbxSceneDocTest, VersionsUpTo1286AreReadAndAboveRefused) {
    // 1286 and 1287 are the two sides of the limit. 0xFFFFFFFF would be -1 in a signed comparison
    // and slip under it, so it pins the check as unsigned.
    for (uint32_t version : {0u, 514u, 1286u, 1287u, 0xFFFFFFFFu}) {
        Bytes file = OneBlockScene(1286);
        DocPut32(file, 10, version);
        Scene s;
        KbxSceneFileInfo info;
        KbxSceneDoc doc(&s.scene, &info);
        EXPECT_EQ(Read(doc, file), version <= 1286) << version;
        if (version > 1286) { EXPECT_STREQ(doc.GetErrorText(), BAD_VERSION); }
    }
}

TEST_F(KbxSceneDocTest, DamagedFilesAreRefusedWithTheirText) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*damage)(Bytes&);
        const char* text;   // null: refused without a text
    };
    // Offsets follow the 205-byte layout: 6 and 62 are chunk lengths, 22 the block count, 66 and
    // 70 the entry's column and row, 201 the end magic. The two count cases fail for different
    // reasons: 2 blocks fit the 2 x 2 grid but not the 129-byte chunk, while 5 exceed the grid's 4
    // cells. Cutting to 203 bytes leaves half of the end magic.
    const Case cases[] = {
        {"magic", [](Bytes& b) { b[0] ^= 1; }, NOT_SCENE},
        {"wrong chunk tag", [](Bytes& b) { b[54] = 0x07; }, nullptr},
        {"block entry outside the grid", [](Bytes& b) { DocPut32(b, 66, 2); }, BAD_BLOCKS},
        {"block entry row outside", [](Bytes& b) { DocPut32(b, 70, 0x80000000u); }, BAD_BLOCKS},
        {"more blocks than the chunk holds", [](Bytes& b) { DocPut32(b, 22, 2); }, BAD_BLOCKS},
        {"more blocks than the grid", [](Bytes& b) { DocPut32(b, 22, 5); }, BAD_INFO},
        {"grid too large", [](Bytes& b) { DocPut32(b, 14, 100000); }, BAD_INFO},
        {"origin outside the grid", [](Bytes& b) { DocPut32(b, 26, 7); }, BAD_INFO},
        {"chunk length past the end", [](Bytes& b) { DocPut32(b, 62, 0x7FFFFFF0); }, BAD_BLOCKS},
        {"info chunk shorter than its fields", [](Bytes& b) { DocPut32(b, 6, 10); }, BAD_INFO},
        {"end magic", [](Bytes& b) { b[201] ^= 0xFF; }, BAD_END},
        {"truncated", [](Bytes& b) { b.resize(203); }, BAD_END},
    };
    for (const Case& c : cases) {
        // A new file, scene and document per case keep one damage from showing up in the next.
        Bytes file = OneBlockScene(1286);
        c.damage(file);
        Scene s;
        KbxSceneFileInfo info;
        KbxSceneDoc doc(&s.scene, &info);
        EXPECT_FALSE(Read(doc, file)) << c.what;
        if (c.text == nullptr) { EXPECT_EQ(doc.GetErrorText(), nullptr) << c.what; }
        else { EXPECT_STREQ(doc.GetErrorText(), c.text) << c.what; }
    }
}

TEST_F(KbxSceneDocTest, ChunkReaderSkipsWhatItDoesNotUnderstand) {
    // Four unknown bytes appended inside chunk 0x101 (its length raised).
    Bytes file = OneBlockScene(1286);
    // Chunk 0x101 has its 44 bytes at 10 to 53, so 54 is just past them. With the length raised to
    // 48, the following chunks start 4 bytes later, and the reader finds them only if it moves on
    // by the stored length rather than by the fields it knows.
    file.insert(file.begin() + 54, {1, 2, 3, 4});
    DocPut32(file, 6, 48);
    Scene s;
    KbxSceneFileInfo info;
    KbxSceneDoc doc(&s.scene, &info);
    ASSERT_TRUE(Read(doc, file));
    EXPECT_STREQ(s.scene.GetBlockMapByIndex(1, 0)->GetFileName(), "b01");
}

// A renderable scene's settings with one of everything.
void FillEnv(KbxSceneEnv& env) {
    std::strcpy(env.m_szName, "lake");
    env.m_dwTerrainAmbient = 0xFF102030;
    env.m_aTerrainSun[1] = 0.5f;
    env.m_strSkyTexture = "sky\\day.bmp";
    env.m_dwObjectAmbient = 0xFF405060;
    // Ids start at 1, so grass gets 1 and rock 2. Removing id 1 leaves rock alone, with a gap in
    // the ids that a round trip has to preserve.
    KbxGroundTexture* grass = env.m_terrain.AddTexture();
    grass->m_strName = "grass";
    grass->m_strDetail = "detail.bmp";
    env.m_terrain.AddTexture()->m_strName = "rock";
    (void)env.m_terrain.RemoveTexture(1);
    KbxWaterDef* lake = env.m_water.GetWater(3);
    lake->m_dwId = 3;
    lake->m_fScrollU = 0.25f;
    (void)env.m_lights.AddDefinition();
}

TEST_F(KbxSceneDocTest, GraphSceneRoundTripsByteForByte) {
    Bytes file;
    {
        // The inner scope ends the source scene and environment before the reading starts, so what
        // is checked later can come only from the bytes.
        Scene s;
        ASSERT_TRUE(s.scene.AllocBlockMaps(1, 1, 0, 0));
        s.scene.GetBlockMapByIndex(0, 0)->SetFileName("only");
        s.scene.GetBlockMapByIndex(0, 0)->m_byId = 1;
        s.scene.m_dwVersion = 1286;
        KbxSceneEnv env;
        FillEnv(env);
        KbxSceneDocGraph doc(&s.scene, &env);
        file = Write(doc);
    }
    Scene s;
    KbxSceneEnv env;
    KbxSceneDocGraph doc(&s.scene, &env);
    ASSERT_TRUE(Read(doc, file));
    EXPECT_EQ(env.m_dwObjectAmbient, 0xFF405060u);
    EXPECT_EQ(env.m_strSkyTexture, "sky\\day.bmp");
    ASSERT_EQ(env.m_terrain.GetCount(), 1);
    // The remaining texture is at position 0 but keeps id 2, so ids are not renumbered on reading.
    EXPECT_EQ(env.m_terrain.GetAt(0)->m_dwId, 2u);
    EXPECT_EQ(env.m_terrain.GetNextId(), 3u);
    EXPECT_EQ(env.m_water.GetWater(3)->m_fScrollU, 0.25f);
    EXPECT_EQ(env.m_lights.GetDefinitions().size(), 1u);
    // Byte equality also covers the settings that have no check of their own above.
    EXPECT_EQ(Write(doc), file);
}

TEST_F(KbxSceneDocTest, OlderEnvironmentsAreUpgradedOnReading) {
    struct Case {
        uint32_t version;
        float viewDistance;   // as stored
        uint32_t objectAmbient;
    };
    // The two older versions store the view distance squared, so 16000000 must come back as 4000;
    // 1286 stores 4000 as it is. Version 700 lies below 773 and takes its object colours from the
    // terrain, hence 0xFF102030 instead of the 0xFF405060 that FillEnv sets.
    const Case cases[] = {
        {700, 4000.0f * 4000.0f, 0xFF102030},   // no object colours: the terrain ones
        {1000, 4000.0f * 4000.0f, 0xFF405060},
        {1286, 4000.0f, 0xFF405060},
    };
    for (const Case& c : cases) {
        Bytes file;
        {
            Scene s;
            ASSERT_TRUE(s.scene.AllocBlockMaps(1, 1, 0, 0));
            s.scene.m_dwVersion = c.version;
            KbxSceneEnv env;
            FillEnv(env);
            env.m_fViewDistance = c.viewDistance;
            KbxSceneDocGraph doc(&s.scene, &env);
            file = Write(doc);
        }
        Scene s;
        KbxSceneEnv env;
        KbxSceneDocGraph doc(&s.scene, &env);
        ASSERT_TRUE(Read(doc, file)) << c.version;
        EXPECT_FLOAT_EQ(env.m_fViewDistance, 4000.0f) << c.version;
        EXPECT_EQ(env.m_dwObjectAmbient, c.objectAmbient) << c.version;
        // FillEnv sets 0.5 in the terrain sun alone, so finding it in the object sun shows that it
        // was copied.
        if (c.version < 773) { EXPECT_EQ(env.m_aObjectSun[1], 0.5f); }
        EXPECT_EQ(doc.GetVersion(), 1286u);
    }
}

TEST_F(KbxSceneDocTest, ObjectIndexSectionsMustComeInOrder) {
    Bytes file;
    {
        Scene s;
        ASSERT_TRUE(s.scene.AllocBlockMaps(1, 1, 0, 0));
        s.scene.m_dwVersion = 1286;
        KbxSceneEnv env;
        KbxSceneDocGraph doc(&s.scene, &env);
        file = Write(doc);
    }
    // The object index chunk is the last; its first section tag follows its head.
    const size_t chunk = file.size() - 4;
    size_t at = 0;
    // Walks the chunks from just after the magic, moving by the 6-byte head plus the stored
    // length. It searches by tag because the environment makes the earlier chunks' sizes
    // unsuitable for a fixed offset.
    for (size_t i = 4; i + 6 <= chunk; ) {
        const uint16_t tag = uint16_t(file[i] | file[i + 1] << 8);
        if (tag == 0x104) {
            at = i + 6;
            break;
        }
        i += 6 + DocU32(file, i + 2);
    }
    ASSERT_NE(at, 0u);
    file[at] = 2;
    Scene s;
    KbxSceneEnv env;
    KbxSceneDocGraph doc(&s.scene, &env);
    EXPECT_FALSE(Read(doc, file));
}

TEST_F(KbxSceneDocTest, LoadAndSaveSceneFilesWithExtras) {
    qv_test::ScratchDir dir("qv_scene");
    const std::string path = dir / "lake.scn";
    {
        Scene s;
        ASSERT_TRUE(s.scene.AllocBlockMaps(1, 1, 0, 0));
        s.scene.m_dwVersion = 1286;
        KbxSceneEnv env;
        FillEnv(env);
        KbxWeatherGroup* rain = env.m_weather.AddGroup("rain");
        env.m_weather.AddArea(rain, 0, 0, 100, 100);
        ASSERT_TRUE(s.scene.SetFileName(path.c_str()));
        KbxSceneDocGraph doc(&s.scene, &env);
        ASSERT_TRUE(doc.SaveSceneFile(path.c_str()));
    }
    // Saving the scene also writes these two files beside it.
    EXPECT_TRUE(std::filesystem::exists(dir / "weather.xml"));
    EXPECT_TRUE(std::filesystem::exists(dir / "plant.xml"));

    Scene s;
    KbxSceneEnv env;
    KbxSceneDocGraph doc(&s.scene, &env);
    ASSERT_TRUE(doc.LoadSceneFile(path.c_str(), false, false));
    EXPECT_STREQ(env.m_szName, "lake");
    ASSERT_NE(env.m_weather.FindGroup("rain"), nullptr);
    EXPECT_EQ(env.m_weather.FindGroup("rain")->m_listAreas.size(), 1u);

    // A scene that already has a grid takes no second file.
    KbxSceneDocGraph again(&s.scene, &env);
    EXPECT_FALSE(again.LoadSceneFile(path.c_str(), false, false));
    EXPECT_STREQ(again.GetErrorText(), NOT_CLOSED);

    // Extras that cannot be written fail the save.
    std::filesystem::remove(dir / "weather.xml");
    // A directory occupying the file's name makes opening it for writing fail.
    std::filesystem::create_directory(dir / "weather.xml");
    env.m_weather.AddGroup("fog");
    KbxSceneDocGraph save(&s.scene, &env);
    EXPECT_FALSE(save.SaveSceneFile(path.c_str()));
}

}  // namespace
