/*
 * Checks the plant-group manager through its public methods: how ids are given out, how models are
 * stored, how picks are weighted and how groups pass through an XML file. Tests build their own
 * managers, so no group carries over from one to the next. The file tests write into a scratch
 * directory, and the last one runs between Init and Shutdown of a KbxSceneMgr while the log is
 * captured.
 */
#include "kbx_plant.h"

#include "kbxb_scene.h"
#include "qv_math.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KbxPlantManager, GroupsHandOutIdsUpTo99) {
    KbxPlantManager plants;
    EXPECT_TRUE(plants.IsModified());
    KbxPlantGroup* first = plants.AddGroup("grass");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_byId, 1);
    for (int i = 2; i <= 99; ++i) ASSERT_NE(plants.AddGroup("g" + std::to_string(i)), nullptr);
    EXPECT_EQ(plants.AddGroup("one too many"), nullptr);
    EXPECT_EQ(plants.GetGroupCount(), 99);
    EXPECT_TRUE(plants.RemoveGroup(50));
    EXPECT_FALSE(plants.RemoveGroup(50));
    EXPECT_FALSE(plants.RemoveGroup(0));
    EXPECT_FALSE(plants.RemoveGroup(100));
    // With 99 groups made and number 50 removed, 50 is the one free id, so the new group has to
    // take it.
    EXPECT_EQ(plants.AddGroup("again")->m_byId, 50);
    EXPECT_EQ(plants.FindGroupByName("g7")->m_byId, 7);
    // Names are matched with case, so "G7" does not find "g7".
    EXPECT_EQ(plants.FindGroupByName("G7"), nullptr);
    int count = 0;
    // FirstGroup and NextGroup keep their position inside the manager, so a second walk started
    // within this loop would disturb it.
    for (KbxPlantGroup* g = plants.FirstGroup(); g != nullptr; g = plants.NextGroup()) ++count;
    EXPECT_EQ(count, 99);
}

TEST(KbxPlantManager, ModelsGrowByTenAndRemoveInOrder) {
    KbxPlantManager plants;
    const int32_t id = plants.AddGroup("trees")->m_byId;
    // Eleven models go past ten slots, so the capacity has to reach 20, two steps of GROW_BY,
    // while the count stays 11.
    for (uint32_t m = 1; m <= 11; ++m) ASSERT_NE(plants.AddModel(id, m), nullptr);
    EXPECT_EQ(plants.AddModel(id, 5), nullptr);    // already there
    EXPECT_EQ(plants.AddModel(42, 5), nullptr);    // no such group
    const KbxPlantGroup* group = plants.GetGroup(id);
    EXPECT_EQ(group->m_byCapacity, 20);
    EXPECT_EQ(group->m_byCount, 11);
    // Model 3 was stored before the array passed ten slots and model 11 after, so both old and new
    // entries are checked for their default values.
    EXPECT_EQ(plants.FindModel(id, 3)->m_fRadius, 20.0f);
    EXPECT_EQ(plants.FindModel(id, 11)->m_fMaxScale, 1.5f);

    KbxPlantManager three;
    const int32_t g = three.AddGroup("x")->m_byId;
    (void)three.AddModel(g, 10);
    (void)three.AddModel(g, 20);
    (void)three.AddModel(g, 30);
    EXPECT_TRUE(three.RemoveModel(g, 20));
    EXPECT_FALSE(three.RemoveModel(g, 20));
    ASSERT_EQ(three.GetGroup(g)->m_byCount, 2);
    // The models behind the removed one move up and keep their order, so 30 now stands at index 1.
    EXPECT_EQ(three.GetGroup(g)->m_pModels[0].m_dwModelId, 10u);
    EXPECT_EQ(three.GetGroup(g)->m_pModels[1].m_dwModelId, 30u);
}

TEST(KbxPlantManager, PicksByWeightLessWhatIsPlaced) {
    // A fixed seed makes the sequence of picks repeatable, which the counts below depend on.
    qv_base::qvmSRand(1234);
    KbxPlantManager plants;
    const int32_t g = plants.AddGroup("mix")->m_byId;
    KbxPlantModel* a = plants.AddModel(g, 1);
    KbxPlantModel* b = plants.AddModel(g, 2);
    // The weight is density less placed: a has 3 - 1 = 2 and b has 2 - 2 = 0, so every pick must
    // be a.
    a->m_iDensity = 3;
    a->m_iPlaced = 1;
    b->m_iDensity = 2;
    b->m_iPlaced = 2;
    for (int i = 0; i < 200; ++i) {
        uint32_t model = 0;
        float scale = 0.0f;
        ASSERT_EQ(plants.PickModel(g, &model, &scale), a);
        EXPECT_EQ(model, 1u);
        EXPECT_GE(scale, 1.0f);
        // 1.4995 is 1.0 + 0.5 x 0.999, so the scale is expected to stay just short of the maximum
        // of 1.5.
        EXPECT_LE(scale, 1.4995f);
    }
    a->m_iPlaced = 3;
    EXPECT_EQ(plants.PickModel(g, nullptr, nullptr), nullptr);   // nothing left to place
    b->m_iPlaced = 0;
    b->m_iDensity = 1;
    a->m_iPlaced = 0;
    int firsts = 0;
    for (int i = 0; i < 400; ++i) firsts += plants.PickModel(g, nullptr, nullptr) == a ? 1 : 0;
    // Of 400 picks about 300 should be a; the bounds leave 60 on either side.
    EXPECT_GT(firsts, 240);   // weights 3 : 1
    EXPECT_LT(firsts, 360);
    EXPECT_EQ(plants.PickModel(99, nullptr, nullptr), nullptr);
}

TEST(KbxPlantManager, SavesAndLoadsPlantXml) {
    qv_test::ScratchDir dir("qv_scene");
    const std::string path = dir / "plant.xml";
    KbxPlantManager plants;
    // Quotes and an ampersand need escaping in XML, and the bytes above 0x7F must come back
    // unchanged.
    const int32_t g = plants.AddGroup("grass \"&\" \xB2\xDD")->m_byId;
    KbxPlantModel* m = plants.AddModel(g, 0x2A);
    m->m_iDensity = 26;
    m->m_fMinScale = 0.5f;
    (void)plants.AddModel(g, 7)->m_fRadius;
    plants.AddGroup("empty");
    ASSERT_TRUE(plants.Save(path.c_str()));
    EXPECT_FALSE(plants.IsModified());
    const std::string text = qv_test::ReadFileText(path);
    EXPECT_NE(text.find("id=\"0x2A\""), std::string::npos);
    EXPECT_NE(text.find("density=\"0x1A\""), std::string::npos);
    EXPECT_NE(text.find("min=\"0.500\""), std::string::npos);

    KbxPlantManager read;
    ASSERT_TRUE(read.Load(path.c_str()));
    EXPECT_FALSE(read.IsModified());
    EXPECT_EQ(read.GetGroupCount(), 2);
    const KbxPlantGroup* group = read.FindGroupByName("grass \"&\" \xB2\xDD");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->m_byCount, 2);
    EXPECT_EQ(group->m_pModels[0].m_dwModelId, 0x2Au);
    EXPECT_EQ(group->m_pModels[0].m_iDensity, 26);
    // 0.5 survives three decimals and is exact in binary, so a plain comparison works.
    EXPECT_EQ(group->m_pModels[0].m_fMinScale, 0.5f);
    EXPECT_EQ(group->m_pModels[1].m_fRadius, 20.0f);
    // Unmodified: a second load reads nothing.
    ASSERT_TRUE(qv_test::WriteFile(path, std::string("<plant/>")));
    EXPECT_TRUE(read.Load(path.c_str()));
    EXPECT_EQ(read.GetGroupCount(), 2);
}

TEST(KbxPlantManager, LoadReadsDecimalHexAndDefaultsAndFailsOnBadFiles) {
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    ASSERT_TRUE(mgr.Init(nullptr));
    qv_test::ScratchDir dir("qv_scene");
    const std::string path = dir / "plant.xml";
    ASSERT_TRUE(qv_test::WriteFile(path, std::string(
        "<plant><group name=\"a\"><model id=\"12\" density=\"0X10\" min=\"1\" max=\"2\" radius=\"0\"/>"
        "<model id=\"12\" density=\"5\"/><other id=\"3\"/><model id=\"0x0d\"/></group>"
        "<Group name=\"ignored\"/><group name=\"b\"/></plant>")));
    KbxPlantManager plants;
    ASSERT_TRUE(plants.Load(path.c_str()));
    EXPECT_EQ(plants.GetGroupCount(), 2);
    const KbxPlantGroup* a = plants.GetGroup(1);
    ASSERT_EQ(a->m_byCount, 2);   // the second model 12 is skipped
    EXPECT_EQ(a->m_pModels[0].m_iDensity, 16);
    // A radius of 0 in the file is read as 100, not as the struct's default of 20.
    EXPECT_EQ(a->m_pModels[0].m_fRadius, 100.0f);
    EXPECT_EQ(a->m_pModels[1].m_dwModelId, 13u);
    // A missing density is read as 0, although a new KbxPlantModel starts with 1.
    EXPECT_EQ(a->m_pModels[1].m_iDensity, 0);
    EXPECT_EQ(plants.GetGroup(2)->m_strName, "b");

    // The second text breaks off inside an open group, so a partly read file must not leave that
    // group behind.
    for (const char* text : {"", "<plant><group name=\"x\">"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(qv_test::WriteFile(path, std::string(text)));
        KbxPlantManager bad;
        EXPECT_FALSE(bad.Load(path.c_str()));
        EXPECT_EQ(bad.GetGroupCount(), 0);
        // The manager still counts as modified, so a later Load will try the file again.
        EXPECT_TRUE(bad.IsModified());
    }
    KbxPlantManager missing;
    EXPECT_FALSE(missing.Load((dir / "none.xml").c_str()));
    EXPECT_TRUE(capture.Contains("KbxPlantManager::Load: cannot read"));
    mgr.Shutdown();
}

}  // namespace
