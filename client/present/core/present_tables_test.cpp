/*
 * Feeds small tables written in the tests to the loaders and checks which rows reach the globals,
 * then loads the sample data files from disk. The globals outlive a test, so the tests on written
 * tables clear what they check first, and those that load rides empty the map again at the end.
 */
#include "present_tables.h"

#include "qv_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

bool Parse(qv_base::QvTable& table, const char* text) { return table.LoadFromText(text, strlen(text)); }

// Needed because a load overwrites just the cells it has rows for; the rest would keep an earlier
// test's strings.
void TablesClearAppearance() {
    for (auto& party : g_aRoleHair)
        for (auto& sex : party)
            for (auto& cell : sex) cell = {};
    for (auto& party : g_aRoleHead)
        for (auto& sex : party)
            for (auto& cell : sex) cell = {};
}

TEST(PresentTables, HairRowsInsideTheTableOnly) {
    TablesClearAppearance();
    qv_base::QvTable table(',');
    // The line above the header shows that the header need not come first. The last five rows each
    // break one limit: party -1, 5 and 260, sex 2, hair 5.
    ASSERT_TRUE(Parse(table,
                      "comment line,,,,\n"
                      "party,sex,hair,hairSkin,hairName\n"
                      "0,0,0,h000,first\n"
                      "4,1,4,h414,last\n"
                      "0,0,0,h000b,again\n"
                      "-1,0,0,neg,bad\n"
                      "5,0,0,big,bad\n"
                      "260,0,0,wrap,bad\n"
                      "0,2,0,sex,bad\n"
                      "0,0,5,hair,bad\n"));
    ASSERT_TRUE(LoadHairTable(table));
    EXPECT_EQ(g_aRoleHair[4][1][4].strSkin, "h414");   // the last cell
    EXPECT_EQ(g_aRoleHair[4][1][4].strName, "last");
    EXPECT_EQ(g_aRoleHair[0][0][0].strSkin, "h000b");  // a later row replaces
    // Cut to eight bits, 260 would be 4 (260 - 256) and the "wrap" row would land here.
    EXPECT_EQ(g_aRoleHair[4][0][0].strSkin, "");       // 260 is not party 4
    EXPECT_EQ(g_aRoleHair[0][0][1].strSkin, "");
}

TEST(PresentTables, RideRefusesASpeedThatIsNoNumber) {
    // The first four are read as not-a-number or infinity, while 1e39 is past the largest float,
    // about 3.4e38, and overflows to infinity.
    for (const char* speed : {"nan", "-nan", "inf", "-infinity", "1e39", "-1e39"}) {
        SCOPED_TRACE(speed);
        ClearRideTable();
        qv_base::QvTable table(',');
        const std::string text = std::string("model,ride_pose,speed\nhorse,ride1,") + speed + "\ncrane,ride2,90\n";
        ASSERT_TRUE(Parse(table, text.c_str()));
        ASSERT_TRUE(LoadRideTable(table));
        EXPECT_EQ(g_mapRideInfo.count("horse"), 0u);
        // Asserted before the lookup, since operator[] would insert a default row for a missing
        // model. The crane row also shows that reading goes on after a refused one.
        ASSERT_EQ(g_mapRideInfo.count("crane"), 1u);
        EXPECT_FLOAT_EQ(g_mapRideInfo["crane"].fSpeed, 90.0f);
    }
    ClearRideTable();
}

TEST(PresentTables, HeadTableAndMissingHeader) {
    TablesClearAppearance();
    qv_base::QvTable table(',');
    ASSERT_TRUE(Parse(table, "party,sex,head,headSkin,headName\n2,1,3,skin,name\n"));
    ASSERT_TRUE(LoadHeadTable(table));
    EXPECT_EQ(g_aRoleHead[2][1][3].strSkin, "skin");
    qv_base::QvTable none(',');
    // No cell reads "party" or "model", so neither loader finds a header.
    ASSERT_TRUE(Parse(none, "a,b,c\n1,2,3\n"));
    EXPECT_FALSE(LoadHeadTable(none));
    EXPECT_FALSE(LoadRideTable(none));
}

TEST(PresentTables, RideFirstRowOfAModelWins) {
    ClearRideTable();
    qv_base::QvTable table(',');
    ASSERT_TRUE(Parse(table, "model,ride_pose,speed\nhorse,ride1,220.5\nhorse,ride2,90\ncrane,,\n"));
    ASSERT_TRUE(LoadRideTable(table));
    ASSERT_EQ(g_mapRideInfo.size(), 2u);
    EXPECT_EQ(g_mapRideInfo["horse"].strRidePose, "ride1");
    EXPECT_FLOAT_EQ(g_mapRideInfo["horse"].fSpeed, 220.5f);
    EXPECT_EQ(g_mapRideInfo["crane"].strRidePose, "");
    EXPECT_FLOAT_EQ(g_mapRideInfo["crane"].fSpeed, 0.0f);   // an empty cell reads 0
    // The default of 150 belongs to a fresh SRideInfo; a loaded row gets its speed from the cell.
    EXPECT_FLOAT_EQ(SRideInfo{}.fSpeed, 150.0f);
    ClearRideTable();
}

}  // namespace

// The directory ends with a separator because the loader appends "table/..." directly. "hair_414"
// is the skin of party 4, sex 1, number 4.
TEST(PresentTables, TheSampleDataTablesLoadWhole) {
    ASSERT_TRUE(LoadPresentTables(QV_DATA_DIR "/local/common/"));
    EXPECT_EQ(g_aRoleHair[4][1][4].strSkin, "hair_414");
    EXPECT_EQ(g_aRoleHead[0][0][0].strSkin, "head_000");
    ASSERT_EQ(g_mapRideInfo.count("horse"), 1u);
    EXPECT_EQ(g_mapRideInfo["horse"].strRidePose, "ride_horse");
    EXPECT_FLOAT_EQ(g_mapRideInfo["horse"].fSpeed, 220.0f);
    // A horse left behind would win over the row of a later load.
    ClearRideTable();
}
