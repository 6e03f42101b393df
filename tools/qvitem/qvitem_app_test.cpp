/*
 * Drives the tool through qvItemMain with string streams and checks exit status and text, then
 * uses the sample tables to test the real item system. The first two tests decode without a data
 * folder; the last writes the samples to a scratch folder, loads them and builds bags, equipment
 * and an item from them. Its steps depend on that order, since the sample user items need the
 * tables already loaded. It clears the global item system at the end.
 */
#include "qvitem_app.h"

#include "gs_item_containers.h"
#include "item_sample_data.h"
#include "qv_dict.h"
#include "qv_mem_block.h"

#include "gs_item_system.h"
#include "qv_mem_packet.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace {

// Returns the exit status; out and err are overwritten, not appended to, so a test can reuse the
// same strings.
int RunItem(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    std::ostringstream o, e;
    const int code = qvItemMain(args, o, e);
    if (out) *out = o.str();
    if (err) *err = e.str();
    return code;
}

}  // namespace

TEST(QvItem, DecodesTheThreeForms) {
    std::string out;
    // Numbers are little-endian: 64 00 is class 100, and the last eight bytes, 08 down to 01, read
    // as guid 0x0102030405060708.
    ASSERT_EQ(RunItem({"decode", "db", "07 20 00 64 00 00 05 00 00 00 00 00 08 07 06 05 04 03 02 01"}, &out), 0);
    EXPECT_NE(out.find("class 100"), std::string::npos) << out;
    EXPECT_NE(out.find("guid 0x0102030405060708"), std::string::npos) << out;
    EXPECT_NE(out.find("level 5, upgrade 1"), std::string::npos) << out;

    // The last four bytes, 44 33 22 11, are 0x11223344, which prints as 287454020.
    ASSERT_EQ(RunItem({"decode", "net", "4000640000050000000000 44332211"}, &out), 0);
    EXPECT_NE(out.find("runtime id 287454020"), std::string::npos) << out;
    // The short form here is three bytes: class 100, then smithing level 7.
    ASSERT_EQ(RunItem({"decode", "brief", "640007"}, &out), 0);
    EXPECT_NE(out.find("smithing 7"), std::string::npos) << out;
}

TEST(QvItem, RefusesBadInputByName) {
    std::string out, err;
    EXPECT_EQ(RunItem({"decode", "xml", "00"}, &out, &err), 2);
    EXPECT_NE(err.find("unknown form 'xml'"), std::string::npos);
    // An odd character fails in the hex parser with status 2, while well-formed bytes that make no
    // item give status 1.
    EXPECT_EQ(RunItem({"decode", "db", "0g"}, &out, &err), 2);
    EXPECT_EQ(RunItem({"decode", "db", "08 00 00"}, &out, &err), 1);
    EXPECT_NE(out.find("Invalid Item Version"), std::string::npos) << out;
    EXPECT_EQ(RunItem({"--bogus"}, &out, &err), 2);
    EXPECT_NE(err.find("unknown switch '--bogus'"), std::string::npos);
    EXPECT_EQ(RunItem({"--help"}, &out, &err), 0);
    EXPECT_NE(out.find("usage: qvitem"), std::string::npos);
}

TEST(QvItem, SampleTablesStartTheItemSystem) {
    qv_test::ScratchDir dir("qvitem");
    const std::string data = dir.Path().string();
    ASSERT_EQ(RunItem({"sample", data}), 0);
    std::ostringstream log;
    ASSERT_TRUE(qvItemLoadTables(data, "cn", log)) << log.str();
    // The loader writes to this stream only when the system does not start.
    EXPECT_EQ(log.str(), "");
    CGsItem* items = GetItemSystem();
    const CItemClass* pill = items->FindItemClass(2001);
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->Name, "\xBD\xF0\xB4\xB4\xD2\xA9");  // 金创药 (GBK)
    EXPECT_TRUE(pill->m_ReleaseParam.IsValid());
    ASSERT_NE(items->FindItemClass(1211), nullptr);
    EXPECT_NE(items->FindItemClass(1211)->m_pSuit, nullptr);
    EXPECT_EQ(GetItemSmithingSettings().GetPlusAttrib(true, 1), 101);
    EXPECT_NE(items->GetSmithingMgr()->Find(9), nullptr);
    EXPECT_NE(items->GetEggRewardMgr()->Find(2), nullptr);

    // The same bytes on every run, and the committed sample set is this output.
    qv_test::ScratchDir again("qvitem");
    ASSERT_EQ(RunItem({"sample", again.Path().string()}), 0);
    for (const char* file : {"local/common/table/item.csv", "local/common/table/attrib.csv",
                             "local/cn/config/item.lua"}) {
        // Each file must match both the second run and the copy under QV_DATA_DIR, so a change to
        // the generator needs those copies written anew.
        const auto first = qv_test::ReadFileBytes(dir.Path() / file);
        EXPECT_EQ(first, qv_test::ReadFileBytes(again.Path() / file)) << file;
        EXPECT_EQ(first, qv_test::ReadFileBytes(std::filesystem::path(QV_DATA_DIR) / file)) << file;
    }

    // A user record with sample bags and equipment reads back whole.
    qv_base::QvDict record;
    std::string why;
    ASSERT_TRUE(FillSampleUserItems(&record, &why)) << why;
    CItemContainer bags(nullptr, nullptr);
    ASSERT_TRUE(bags.Load(&record));
    EXPECT_EQ(bags.CountItems(2001), 5);
    EXPECT_EQ(bags.CountItems(2601), 1);
    EXPECT_NE(bags.GetBag(1)->GetItemById(bags.FindItemByClassId(2601)->m_RuntimeId), nullptr);   // the task bag
    CCreatureEquipments worn(nullptr, nullptr);
    ASSERT_TRUE(worn.Load(&record));
    EXPECT_EQ(worn.GetEquipment(0)->m_ClassId, 1001);
    EXPECT_EQ(worn.GetEquipment(9)->m_ClassId, 1301);
    // A new item starts at upgrade level 1, so one upgrade makes 2.
    EXPECT_EQ(worn.GetEquipment(0)->m_UpgradeLevel, 2);
    bags.Destroy();
    worn.UnequipAll(true, false, 0);
    // A role of another school wears its school's trump, upgraded once.
    struct SchoolCase {
        int32_t school, slot, trump;
    };
    // School 2 wears its trump in main slot 0, schools 3 and 4 in sub slot 1.
    for (const SchoolCase& c : {SchoolCase{2, 0, 1003}, SchoolCase{3, 1, 1101}, SchoolCase{4, 1, 1102}}) {
        qv_base::QvDict own;
        ASSERT_TRUE(FillSampleUserItems(&own, &why, c.school)) << why;
        CCreatureEquipments school(nullptr, nullptr);
        ASSERT_TRUE(school.Load(&own));
        ASSERT_NE(school.GetEquipment(c.slot), nullptr) << c.school;
        EXPECT_EQ(school.GetEquipment(c.slot)->m_ClassId, c.trump);
        EXPECT_EQ(school.GetEquipment(c.slot)->m_UpgradeLevel, 2);
        // The final skills are consecutive, so schools 2, 3 and 4 expect 112, 113 and 114.
        EXPECT_TRUE(school.GetEquipment(c.slot)->GetItemClass()->HasTrumpFinalSkill(SAMPLE_SCHOOL_FINAL_SKILL + c.school));
        school.UnequipAll(true, false, 0);
    }

    // A created item prints its creation text.
    std::unique_ptr<CItemInstance> sword = items->CreateItem(1001, 0, 1, 20, 0);
    ASSERT_NE(sword, nullptr);
    qv_base::QvMemPacket packet;
    packet.BeginWrite();
    ASSERT_TRUE(sword->SerializeDatabase(&packet));
    std::string hex;
    // Two hex digits and the terminating zero.
    char digits[3];
    for (int32_t i = 0; i < packet.GetContentBytes(); ++i) {
        std::snprintf(digits, sizeof(digits), "%02x", packet.GetBuffer()[i]);
        hex += digits;
    }
    std::string out;
    // Passing the folder makes the tool load the tables again, which restarts the same static item
    // system.
    ASSERT_EQ(RunItem({"decode", "db", hex, data}, &out), 0);
    EXPECT_NE(out.find("creation text i=1001;L=20;upL=1;b=1;"), std::string::npos) << out;
    // The system is a static that outlives this test, so the global pointer is cleared to keep its
    // tables from reaching tests that run later.
    SetItemSystem(nullptr);
}
