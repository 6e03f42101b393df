/*
 * Pins down the behaviour of the weather, water and terrain managers with small literal inputs and
 * hand-computed results. The weather cases follow the order of use: areas give weighted groups,
 * the weights drive the blend, and groups go through a file and back. The water and terrain cases
 * write a table into a memory archive, read it into a fresh manager, then feed hand-built or
 * altered bytes that must be refused. Tests that touch files or archives keep a scene manager
 * between Init and Shutdown and capture the log meanwhile.
 */
#include "kbx_terrain_manager.h"
#include "kbx_water_manager.h"
#include "kbx_weather.h"

#include "kbxb_scene.h"
#include "qv_memory_archive.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(KbxWeather, WeightsOfPointsAroundAnArea) {
    KbxWeather weather;
    KbxWeatherGroup* rain = weather.AddGroup("rain");
    KbxWeatherArea* area = weather.AddArea(rain, 0, 0, 1000, 1000);
    const std::vector<KbxWeatherArea*> areas = {area};
    struct Case {
        float x, y;
        bool listed;
        float weight;
    };
    // The group keeps its default range of 100. At x = 50 the nearest edge is 50 away, so 50 / 100
    // = 0.5; at (990, 995) it is 5 away, so 0.05; at the centre 500 / 100 is capped at 1. x = -50
    // lies in the fringe and is listed with weight 0, while x = -150 is beyond it and not listed.
    const Case cases[] = {
        {50, 500, true, 0.5f},   {-50, 500, true, 0.0f}, {500, 500, true, 1.0f},
        {0, 500, true, 0.0f},    {-150, 500, false, 0},  {990, 995, true, 0.05f},
    };
    for (const Case& c : cases) {
        KbxWeatherGroup* result = KbxWeather::GetGroupsAt(areas, c.x, c.y);
        EXPECT_EQ(result != nullptr, c.listed) << c.x << "," << c.y;
        if (result != nullptr) { EXPECT_NEAR(result->m_fWeight, c.weight, 1e-5f) << c.x << "," << c.y; }
    }
    // Two areas of one group: listed once, with the larger weight.
    KbxWeatherArea* second = weather.AddArea(rain, 0, 0, 2000, 2000);
    // Both areas start at x = 0, so each gives 50 / 100 = 0.5 here. A group has a single
    // m_pNextInResult, so it can stand in the list only once.
    KbxWeatherGroup* result = KbxWeather::GetGroupsAt({area, second}, 50, 500);
    ASSERT_EQ(result, rain);
    EXPECT_EQ(result->m_pNextInResult, nullptr);
    EXPECT_FLOAT_EQ(result->m_fWeight, 0.5f);
}

TEST(KbxWeather, BlendMovesTheDefaultsTowardTheGroups) {
    KbxWeather weather;
    const float white[3] = {1, 1, 1};
    // With no groups the defaults come back unchanged, each colour word unpacked to its own field:
    // terrain ambient to m_aEnv, object ambient to m_aEnvObj. The fog word 0x000000FF is pure
    // blue, hence 1 at index 2.
    const KbxWeatherGroup& none = weather.Blend(0xFF000000, white, 0xFFFF0000, white, 0x000000FF, 100, 200, nullptr);
    EXPECT_EQ(none.m_aEnv[0], 0.0f);
    EXPECT_EQ(none.m_aEnvObj[0], 1.0f);
    EXPECT_EQ(none.m_aFog[2], 1.0f);
    EXPECT_EQ(none.m_fFogFar, 200.0f);

    KbxWeatherGroup first;
    KbxWeatherGroup second;
    const float red[3] = {1, 0, 0};
    const float green[3] = {0, 1, 0};
    std::memcpy(first.m_aEnv, red, sizeof(red));
    std::memcpy(second.m_aEnv, green, sizeof(green));
    first.m_fFogNear = 1000.0f;
    second.m_fFogNear = 0.0f;
    first.m_fWeight = 0.5f;
    second.m_fWeight = 0.5f;
    first.m_pNextInResult = &second;
    // Groups apply one after another, each to the result so far. Ambient starts as (0, 0, 1),
    // becomes (0.5, 0, 0.5) after the first and (0.25, 0.5, 0.25) after the second. Fog near goes
    // 100, 550, 275. Swapping the groups would change the outcome, because the later one weighs
    // more.
    const KbxWeatherGroup& both = weather.Blend(0xFF0000FF, white, 0, white, 0, 100, 200, &first);
    EXPECT_FLOAT_EQ(both.m_aEnv[0], 0.25f);   // a quarter of the first
    EXPECT_FLOAT_EQ(both.m_aEnv[1], 0.5f);    // half of the second
    EXPECT_FLOAT_EQ(both.m_aEnv[2], 0.25f);   // a quarter of the defaults
    EXPECT_FLOAT_EQ(both.m_fFogNear, 275.0f);

    // A weight of 1 replaces the default entirely, so fog near goes from 100 to 1000. The link is
    // cut so that the second group takes no part.
    first.m_fWeight = 1.0f;
    first.m_pNextInResult = nullptr;
    EXPECT_FLOAT_EQ(weather.Blend(0, white, 0, white, 0, 100, 200, &first).m_fFogNear, 1000.0f);
}

TEST(KbxWeather, FileRoundTripAndItsReadingRules) {
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    ASSERT_TRUE(mgr.Init(nullptr));
    qv_test::ScratchDir dir("qv_scene");
    const std::string path = dir / "weather.xml";
    // Each oddity in this text stands for a reading rule: numbers may be hexadecimal with either
    // case of prefix or decimal, the area's edges are reversed, and the unknown element and the
    // capitalised Group are passed over. That leaves two groups, dusk and bare.
    ASSERT_TRUE(qv_test::WriteFile(path, std::string(
        "<weather GroupCnt=\"0x2\"><group name=\"dusk\" range=\"50\" desc=\"late\" colors=\"FALSE\" env=\"0xFF102030\" "
        "sun=\"255\" fog=\"0X00FF00\" fornear=\"10\" forfar=\"20\"><area left=\"100\" top=\"5\" right=\"50\" "
        "bottom=\"1\"/><other/></group><Group name=\"skipped\"/><group name=\"bare\"/></weather>")));
    KbxWeather weather;
    ASSERT_TRUE(weather.Load(path.c_str()));
    ASSERT_EQ(weather.GetGroupCount(), 2);
    KbxWeatherGroup* dusk = weather.FindGroup("dusk");
    ASSERT_NE(dusk, nullptr);
    EXPECT_FALSE(dusk->m_bColors);
    EXPECT_FLOAT_EQ(dusk->m_aEnv[0], 0x10 / 255.0f);
    // The file gives no separate object colours for dusk, so they take the values of env and sun.
    EXPECT_EQ(std::memcmp(dusk->m_aEnvObj, dusk->m_aEnv, sizeof(dusk->m_aEnv)), 0);
    EXPECT_EQ(std::memcmp(dusk->m_aSunObj, dusk->m_aSun, sizeof(dusk->m_aSun)), 0);
    // Decimal 255 is the colour word 0x0000FF, so only blue is full.
    EXPECT_FLOAT_EQ(dusk->m_aSun[2], 1.0f);
    EXPECT_FLOAT_EQ(dusk->m_aFog[1], 1.0f);
    KbxWeatherArea* area = KbxWeather::GetArea(dusk, 0);
    ASSERT_NE(area, nullptr);
    // The file has left 100 and right 50, top 5 and bottom 1; loading swaps each pair so that left
    // <= right and top <= bottom.
    EXPECT_EQ(area->m_fLeft, 50.0f);
    EXPECT_EQ(area->m_fRight, 100.0f);
    EXPECT_EQ(area->m_fTop, 1.0f);
    EXPECT_EQ(area->m_fBottom, 5.0f);
    EXPECT_EQ(weather.FindGroup("bare")->m_fRange, 0.0f);   // a missing number reads 0

    const std::string copyPath = dir / "copy.xml";
    ASSERT_TRUE(weather.Save(copyPath.c_str()));
    EXPECT_FALSE(weather.IsModified());
    // Unchanged since the save: a load does nothing.
    EXPECT_TRUE(weather.Load("missing.xml"));
    // Had the missing file really been opened, the groups would be gone.
    EXPECT_EQ(weather.GetGroupCount(), 2);
    // A new manager starts out modified, so its first Load does read the file.
    KbxWeather copy;
    ASSERT_TRUE(copy.Load(copyPath.c_str()));
    ASSERT_NE(copy.FindGroup("dusk"), nullptr);
    EXPECT_FLOAT_EQ(copy.FindGroup("dusk")->m_aEnv[2], dusk->m_aEnv[2]);
    EXPECT_EQ(copy.FindGroup("dusk")->m_listAreas.size(), 1u);
    // An unreadable file gives no groups and still succeeds.
    EXPECT_TRUE(copy.Load((dir / "none.xml").c_str()));
    EXPECT_EQ(copy.GetGroupCount(), 0);
    mgr.Shutdown();
}

TEST(KbxWeather, UniqueNamesAndLongNames) {
    KbxWeather weather;
    weather.AddGroup("fog01");
    weather.AddGroup("fog02");
    // The buffer must have 100 bytes even for a short stem, as the new name is written back into
    // it.
    char text[100] = "fog";
    weather.MakeUniqueName(text);
    EXPECT_STREQ(text, "fog03");
    // A name that does not fit the group's 28 characters is cut, not overrun.
    KbxWeatherGroup* group = weather.AddGroup("abcdefghijklmnopqrstuvwxyz0123456789");
    // 27 characters and the terminator fill the 28 bytes.
    EXPECT_EQ(std::strlen(group->m_szName), 27u);
}

TEST(KbxWeather, ColourModifiers) {
    struct Case {
        uint32_t base, modifier, result;
    };
    // The modifier's top two bits pick the operation and the next six the amount. 0x3F is
    // operation 0 with amount 63 / 63, 0x7F is operation 1 and 0xBF operation 2, both at full
    // amount. 0xC0 is operation 3 with amount 0, yet the colour is taken whole, so the amount
    // plays no part there. In the last case 0xF0 + 0x80 = 0x170 is held at 0xFF.
    const Case cases[] = {
        {0x00102030, 0x3F010203, 0xFF112233},   // add all
        {0x00102030, 0x7F010203, 0xFF0F1E2D},   // subtract all
        {0x00000000, 0xBF204060, 0xFF204060},   // blend fully to the second colour
        {0x00FFFFFF, 0xC0123456, 0xFF123456},   // take the second colour
        {0x00F0F0F0, 0x3F808080, 0xFFFFFFFF},   // clamped
    };
    for (const Case& c : cases) EXPECT_EQ(KbxApplyColorModifier(c.base, c.modifier), c.result) << std::hex << c.modifier;
}

TEST(KbxWaterManager, ScrollAndUpdate) {
    KbxWaterManager water;
    KbxWaterDef* def = water.GetWater(4);
    ASSERT_NE(def, nullptr);
    def->m_dwId = 4;
    def->m_fScrollU = 0.001f;
    const float start = def->m_texMatrix.m[2][0];
    water.Update(0);
    EXPECT_EQ(def->m_texMatrix.m[2][0], start);
    // Ten steps of 100 at 0.001 per unit of time add up to 1.0; the tolerance covers the rounding
    // of repeated addition.
    for (int32_t i = 0; i < 10; ++i) water.Update(100);
    EXPECT_NEAR(def->m_texMatrix.m[2][0] - start, 1.0f, 1e-4f);
    EXPECT_EQ(def->m_aStageMatrix[2][0], def->m_texMatrix.m[2][0]);
    EXPECT_EQ(def->m_aStageMatrix[3][3], 1.0f);
    EXPECT_EQ(def->GetStageCount(), 1);
    def->m_strReflection = "env.bmp";
    EXPECT_EQ(def->GetStageCount(), 2);
    // Valid ids run from 1 to 19, so the values just outside give null.
    EXPECT_EQ(water.GetWater(0), nullptr);
    EXPECT_EQ(water.GetWater(20), nullptr);
    EXPECT_EQ(water.NextSerial(), 0);
    EXPECT_EQ(water.NextSerial(), 1);
}

// Builds a one-entry table by hand: the version byte, the count in four bytes with the lowest
// first, the id, then zeroed fields. Version 1 ends there at 74 bytes, later ones add an alpha
// byte of 200, and from version 4 eight more bytes follow, giving 83.
std::vector<uint8_t> WaterTable(uint8_t version, uint8_t id) {
    std::vector<uint8_t> b = {version, 1, 0, 0, 0, id};
    for (int32_t s = 0; s < 3; ++s) b.insert(b.end(), {0, 0, 0, 0});
    b.resize(b.size() + 20 + 36, 0);
    if (version > 1) b.push_back(200);
    if (version >= 4) b.resize(b.size() + 8, 0);
    return b;
}

TEST(KbxWaterManager, TableVersionsAndDamage) {
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    ASSERT_TRUE(mgr.Init(nullptr));
    KbxWaterManager water;
    // Only entries with a non-zero id are written, hence the count of 3 at byte 1 and the first
    // id, 2, at byte 5.
    for (uint32_t id : {2u, 5u, 19u}) water.GetWater(id)->m_dwId = id;
    water.GetWater(19)->m_fScrollV = 2.0f;
    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(64));
    ASSERT_TRUE(water.Serialize(&out));
    const std::vector<uint8_t> bytes(out.GetStart(), out.GetStart() + out.GetSize());
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(bytes[1], 3);
    EXPECT_EQ(bytes[5], 2);
    KbxWaterManager copy;
    qv_base::QvMemoryArchive in(bytes.data(), int32_t(bytes.size()));
    ASSERT_TRUE(copy.Serialize(&in));
    EXPECT_EQ(copy.GetWater(19)->m_dwId, 19u);
    EXPECT_EQ(copy.GetWater(19)->m_fScrollV, 2.0f);
    EXPECT_EQ(copy.GetWater(3)->m_dwId, 0u);

    struct Case {
        uint8_t version;
        bool ok;
        uint8_t alpha;
    };
    // Version 1 carries no alpha byte, so the entry reads as 128 rather than 200.
    for (const Case& c : {Case{1, true, 128}, Case{3, true, 200}, Case{5, true, 200}}) {
        const std::vector<uint8_t> table = WaterTable(c.version, 7);
        KbxWaterManager read;
        qv_base::QvMemoryArchive t(table.data(), int32_t(table.size()));
        ASSERT_EQ(read.Serialize(&t), c.ok) << int(c.version);
        EXPECT_EQ(read.GetWater(7)->m_byAlpha, c.alpha);
        EXPECT_EQ(read.GetWater(7)->m_fScrollU, 0.0f);
    }
    for (uint8_t id : {uint8_t(0), uint8_t(20), uint8_t(255)}) {
        const std::vector<uint8_t> table = WaterTable(5, id);
        KbxWaterManager read;
        qv_base::QvMemoryArchive t(table.data(), int32_t(table.size()));
        EXPECT_FALSE(read.Serialize(&t)) << int(id);
    }
    std::vector<uint8_t> cut = WaterTable(5, 7);
    // Leaves 80 of 83 bytes, so the last field is incomplete; the read must fail and leave the
    // entry's id at 0.
    cut.erase(cut.end() - 3, cut.end());
    KbxWaterManager read;
    qv_base::QvMemoryArchive t(cut.data(), int32_t(cut.size()));
    EXPECT_FALSE(read.Serialize(&t));
    EXPECT_EQ(read.GetWater(7)->m_dwId, 0u);
    mgr.Shutdown();
}

TEST(KbxTerrainManager, TexturesAndTheirTable) {
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    ASSERT_TRUE(mgr.Init(nullptr));
    KbxTerrainManager terrain;
    EXPECT_EQ(terrain.Find(0), nullptr);
    KbxGroundTexture* a = terrain.AddTexture();
    KbxGroundTexture* b = terrain.AddTexture();
    EXPECT_EQ(a->m_dwId, 1u);
    EXPECT_EQ(b->m_dwId, 2u);
    EXPECT_EQ(a->GetStageCount(), 1);
    b->m_strDetail = "d.bmp";
    EXPECT_EQ(b->GetStageCount(), 2);
    EXPECT_EQ(a->GetTexturePath(), "scene\\texture\\terrain\\terrain00.bmp");
    EXPECT_FLOAT_EQ(a->m_texMatrix.m[2][0], 0.49f);
    EXPECT_EQ(a->m_material.m_fPower, 20.0f);
    EXPECT_TRUE(terrain.RemoveTexture(1));
    EXPECT_FALSE(terrain.RemoveTexture(1));

    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(64));
    ASSERT_TRUE(terrain.Serialize(&out));
    KbxTerrainManager copy;
    qv_base::QvMemoryArchive in(out.GetStart(), out.GetSize());
    ASSERT_TRUE(copy.Serialize(&in));
    ASSERT_EQ(copy.GetCount(), 1);
    EXPECT_EQ(copy.Find(2)->m_strDetail, "d.bmp");
    // The next id continues after the highest one loaded, 2, so a new texture cannot take an id in
    // use.
    EXPECT_EQ(copy.GetNextId(), 3u);
    // A lying count or string length is refused.
    std::vector<uint8_t> bytes(out.GetStart(), out.GetStart() + out.GetSize());
    // Byte 1 is the low byte of the count: the table now claims nine textures but holds one.
    bytes[1] = 9;
    KbxTerrainManager bad;
    qv_base::QvMemoryArchive lying(bytes.data(), int32_t(bytes.size()));
    EXPECT_FALSE(bad.Serialize(&lying));
    // Restores the true count so that only the name's length is wrong in the second trial.
    bytes[1] = 1;
    bytes[9] = 0x7F;   // the name's length
    KbxTerrainManager bad2;
    qv_base::QvMemoryArchive lying2(bytes.data(), int32_t(bytes.size()));
    EXPECT_FALSE(bad2.Serialize(&lying2));
    mgr.Shutdown();
}

}  // namespace
