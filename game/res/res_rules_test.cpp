/*
 * Checks the dungeon, war area, death punishment and IP range tables by loading short CSV texts
 * and reading back rows, lookups and logged refusals. Mixed files hold good and bad lines
 * together, which shows that a refused line makes the load return false while the good ones stay
 * usable. The dungeon tests also look at the list in file order and at the expression pool, whose
 * use must return to its earlier level once a table is gone. The last test calls the address
 * parser directly, without a table.
 */
#include "res_rules.h"

#include "qv_expression.h"
#include "qv_test_log.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

namespace {

// Names only some of the columns the loader asks for; the others read as empty or 0. The spelling
// of each title has to match the one used in LoadLine.
const char* const ECTYPE_TITLE = "ID,SceneResID,Name,BornPos,ExitPos,Limit,ReqItem,EnterContidion,EnterError1,Event\r\n";

TEST(CGameResTableEctype, ReadsPositionsLimitEventsAndConditions) {
    struct Case {
        const char* event;
        uint32_t flags;
    };
    // Flags are combined whatever the order of the names: 4 | 1 = 5 and 2 | 8 = 10. The unknown
    // Foo is ignored and leaves 4.
    const Case cases[] = {{"OnTimer;OnEnterBattle", 5},
                          {"OnTimer;Foo", 4},
                          {"OnLeaveBattle;OnLaunchSelfScript", 10},
                          {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        qv_test::ScopedLogCapture log;
        ResFiles files;
        CGameResTableEctype table;
        // Positions and items contain commas, so they are quoted. The conditions are separated by
        // semicolons, with an empty piece between them on purpose.
        const std::string line = std::string("3,101,Cave,\"10,20,30\",\"1,2,3\",15,\"7,8\",Level > 1;;Money > 2,E1,") +
                                 c.event + "\r\n";
        ASSERT_TRUE(table.LoadResTable(files.Write("ectype.csv", ECTYPE_TITLE + line).c_str()));
        const SEctypeInfo& row = *table.Find(3);
        EXPECT_EQ(row.sceneResId, 101);
        // Each coordinate is multiplied by 20, so 10,20,30 becomes 200,400,600.
        EXPECT_EQ(std::vector<int32_t>(row.bornPos, row.bornPos + 3), (std::vector<int32_t>{200, 400, 600}));
        EXPECT_EQ(row.exitPos[2], 60);
        // 15 in the cell times 60.
        EXPECT_EQ(row.limit, 900);
        EXPECT_EQ(row.reqItem[1], 8);
        EXPECT_EQ(row.reqItem[2], 0);
        EXPECT_EQ(row.eventFlags, c.flags);
        // The empty piece between the two semicolons compiles to nothing and is not counted.
        EXPECT_EQ(row.enterConditions.size(), 2u);
        // There are six texts even though the title line names only EnterError1; the absent
        // columns give empty ones.
        ASSERT_EQ(row.enterErrors.size(), 6u);
        EXPECT_EQ(row.enterErrors[0], "E1");
        EXPECT_EQ(row.enterErrors[5], "");
    }
}

// Id 2 appears twice, so its second copy holds the condition of the first line as well as its own.
// The shared pointer must be released once: a second release or a missed one would upset the pool
// counts compared at the end.
TEST(CGameResTableEctype, KeepsFileOrderAndReleasesSharedConditionsOnce) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    // Taken before the table exists, so that any difference afterwards comes from the table.
    const qv_base::QvExprPoolUse before = qv_base::qvExprPoolInUse();
    {
        // The inner scope destroys the table, and with it the conditions, before the pool is
        // measured again.
        CGameResTableEctype table;
        ASSERT_TRUE(table.LoadResTable(files.Write("ectype.csv",
                                                   std::string(ECTYPE_TITLE) +
                                                       "2,1,B,\"0,0,0\",\"0,0,0\",1,,Level > 1,,\r\n"
                                                       "1,1,A,\"0,0,0\",\"0,0,0\",1,,,,\r\n"
                                                       "2,1,B2,\"0,0,0\",\"0,0,0\",1,,Money > 1,,\r\n")
                                           .c_str()));
        const auto& ordered = table.GetOrderedRows();
        ASSERT_EQ(ordered.size(), 3u);
        EXPECT_EQ(ordered[0].name, "B");
        EXPECT_EQ(ordered[1].name, "A");
        EXPECT_EQ(ordered[2].name, "B2");
        EXPECT_EQ(ordered[2].enterConditions.size(), 2u);   // the row read twice kept both
        // Compares addresses: the lookup returns the entry of the ordered list itself, not the row
        // in the map.
        EXPECT_EQ(table.FindByName("A"), &ordered[1]);
        EXPECT_EQ(table.FindByName("C"), nullptr);
    }
    const qv_base::QvExprPoolUse after = qv_base::qvExprPoolInUse();
    EXPECT_EQ(after.nodes, before.nodes);
    EXPECT_EQ(after.values, before.values);
}

TEST(CGameResTableEctype, RefusesPositionsWithoutThreeNumbers) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    CGameResTableEctype table;
    EXPECT_FALSE(table.LoadResTable(files.Write("ectype.csv", std::string(ECTYPE_TITLE) +
                                                                  "1,1,A,\"10,20\",\"0,0,0\",1,,,,\r\n"
                                                                  "2,1,B,\"1,2,3\",\"0,0\",1,,,,\r\n"
                                                                  "3,1,C,\"1,2,3\",\"1,2,3\",1,,,,\r\n")
                                        .c_str()));
    EXPECT_TRUE(log.Contains("CGameResTableEctype: parse \xB3\xF6\xC9\xFA\xB5\xE3 error.\n"));
    EXPECT_TRUE(log.Contains("CGameResTableEctype: parse \xCD\xCB\xB3\xF6\xB5\xE3 error.\n"));
    EXPECT_EQ(table.Find(1), nullptr);
    EXPECT_EQ(table.Find(2), nullptr);
    EXPECT_NE(table.Find(3), nullptr);
    // Refused lines must not leave a copy behind, so the list holds only row 3.
    EXPECT_EQ(table.GetOrderedRows().size(), 1u);
}

TEST(CGameResTableWarArea, NodesNeedTwoNumbers) {
    struct Case {
        const char* reborn;
        const char* trans;
        bool ok;
    };
    // Two numbers are the minimum and a third is ignored. The cell ";" has only empty pieces,
    // which are skipped, so it counts as having none.
    const Case cases[] = {{"5;7", "1;2;3", true}, {"5", "1;2", false}, {"", "1;2", false}, {"5;7", ";", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reborn) + " / " + c.trans);
        qv_test::ScopedLogCapture log;
        ResFiles files;
        CGameResTableWarArea table("common/");
        const bool loaded = table.LoadResTable(
            files.Write("war_area.csv", std::string("ID,Name,Areas,NpcAssign,RebornNode,TransNode\r\n4,W,1;;2,a.csv,") +
                                            c.reborn + "," + c.trans + "\r\n")
                .c_str());
        EXPECT_EQ(loaded, c.ok);
        if (!c.ok) {
            EXPECT_TRUE(log.Contains("needs two numbers")) << log.Text();
            // A refused line leaves no row, so the checks below would have nothing to read.
            continue;
        }
        const SWarAreaInfo& row = *table.Find(4);
        // 5 and 7 times 20 give 100 and 140, and the third coordinate is fixed at 0.
        EXPECT_FLOAT_EQ(row.rebornNode[0], 100.0f);
        EXPECT_FLOAT_EQ(row.rebornNode[1], 140.0f);
        EXPECT_FLOAT_EQ(row.rebornNode[2], 0.0f);
        EXPECT_FLOAT_EQ(row.transNode[1], 40.0f);
        EXPECT_EQ(row.areas, (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(row.npcAssign, "common/a.csv");
        // CommonNpcAssign is not among the titles, so its empty text leaves just the folder.
        EXPECT_EQ(row.commonNpcAssign, "common/");
    }
}

TEST(CGameResTableDeadPunish, EachListHoldsExactlyThreeValues) {
    struct Case {
        const char* cell;
        bool ok;
        float values[3];
    };
    // An empty piece in the middle counts as 0, so "0.1;;0.3" has three values and "0.1;;0.3;0.4"
    // has four. A trailing separator adds no value. Only the first list varies; the other three
    // are valid, so a refusal must come from the first.
    const Case cases[] = {{"0.1;0.2;0.3", true, {0.1f, 0.2f, 0.3f}},
                          {"0.1;;0.3", true, {0.1f, 0.0f, 0.3f}},
                          {"0.1;0.2;0.3;", true, {0.1f, 0.2f, 0.3f}},
                          {"0.1;0.2", false, {}},
                          {"0.1;;0.3;0.4", false, {}},
                          {"", false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        qv_test::ScopedLogCapture log;
        ResFiles files;
        CGameResTableDeadPunish table;
        const bool loaded = table.LoadResTable(
            files.Write("dead_punish.csv",
                        std::string("ID,PkState,PkDeadPunish,SkillDeadPunish,AutoDeadPunish,MurderDeadPunish\r\n"
                                    "1,2,") +
                            c.cell + ",0;0;0,0;0;0,0;0;0\r\n")
                .c_str());
        EXPECT_EQ(loaded, c.ok);
        if (!c.ok) continue;
        const SDeadPunish* row = table.FindByPkState(2);
        ASSERT_NE(row, nullptr);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(row->pkDeadPunish[i], c.values[i]);
        // The row has id 1 and state 2, so this fails if the lookup ever goes by id.
        EXPECT_EQ(table.FindByPkState(1), nullptr);
    }
}

// Rows 1 and 2 are valid. Row 3 has no start, row 4 a host name as its end, row 5 three parts, and
// row 6 a last part above 255.
TEST(CGameResTableIpSpecial, RangesAndRefusedAddresses) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    CGameResTableIpSpecial table;
    EXPECT_FALSE(table.LoadResTable(files.Write("ip_special.csv",
                                                "ID,IpStart,IpEnd,ExpRate\r\n"
                                                "1,10.0.0.1,,1.5\r\n"
                                                "2,100.0.0.0,200.0.0.0,2\r\n"
                                                "3,,,3\r\n"
                                                "4,201.0.0.0,host.example,4\r\n"
                                                "5,1.2.3,,5\r\n"
                                                "6,7.7.7.7,7.7.7.256,6\r\n")
                                        .c_str()));
    // Addresses are given highest byte first, so 0x0A000001 is 10.0.0.1. Row 1 has no end and
    // covers that address alone, which is why the next one up gets 1.0.
    EXPECT_DOUBLE_EQ(table.GetFactor(0x0A000001), 1.5);
    EXPECT_DOUBLE_EQ(table.GetFactor(0x0A000002), 1.0);
    EXPECT_DOUBLE_EQ(table.GetFactor(0x96010203), 2.0);   // 150.1.2.3
    // An invalid end would otherwise cover every address above its start.
    EXPECT_DOUBLE_EQ(table.GetFactor(0xFA000000), 1.0);
    for (int id : {3, 4, 5, 6}) EXPECT_EQ(table.Find(id), nullptr) << id;
    EXPECT_TRUE(log.Contains("column 'IpStart' refused: ''"));
    EXPECT_TRUE(log.Contains("column 'IpEnd' refused: 'host.example'"));
    EXPECT_TRUE(log.Contains("column 'IpStart' refused: '1.2.3'"));
    EXPECT_TRUE(log.Contains("column 'IpEnd' refused: '7.7.7.256'"));
}

TEST(ResParseIpAddress, AcceptsOnlyFourDecimalParts) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    // Each refused text breaks one rule: a trailing dot, five parts, an empty part, letters, a
    // part of four digits, a leading blank, and no text at all.
    const Case cases[] = {{"10.1.2.3", true, 0x0A010203}, {"255.255.255.255", true, 0xFFFFFFFF},
                          {"0.0.0.0", true, 0},           {"1.2.3.", false, 0},
                          {"1.2.3.4.5", false, 0},        {"1..3.4", false, 0},
                          {"a.b.c.d", false, 0},          {"1.2.3.1000", false, 0},
                          {" 1.2.3.4", false, 0},         {"", false, 0}};
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(ResParseIpAddress(c.text, &value), c.ok) << c.text;
        // The value is compared only on success, because a refused text leaves it unwritten.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
