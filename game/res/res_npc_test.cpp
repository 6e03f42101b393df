/*
 * Drives the npc, force and rebirth table loaders with small CSV files written through ResFiles,
 * then compares the rows found by id and the logged messages. NpcCsv and RebirthCsv put a fixed
 * title line over the rows, so a case states little beyond the cells it is about. The npc table
 * takes a drop class table, which loading can also change, and the folder that talk files are read
 * from. A log capture has to exist before the load whose messages are checked. Refused rows are
 * recognised by three signs together: a false result, no row under the id and a message.
 */
#include "res_npc.h"
#include "res_npc_rebirth.h"

#include "res_drop.h"
#include "qv_test_log.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

namespace {

// One NPC row: the named cells over a row of type 1, the rest empty.
struct NpcCells {
    // Raw cell texts, exactly as they should stand between the quotes. A double quote inside one
    // would end the cell early, because NpcCsv does not double it.
    std::string skills, dropItems, levAdjust, aloneDrop, aloneRate, aloneLev, resist, elemArm, coor, defTalk;
    // Types 0 and 9 are refused, so the default must be a valid type for an otherwise untouched
    // NpcCells to load.
    std::string type = "1";
    std::string attrRate, credit;
};

// Builds the whole file, rows in the order of the vector, which matters where a later row
// overrides an earlier one. The cells below must be joined in the same order as the titles: a
// column added to one and not to the other shifts every cell after it.
std::string NpcCsv(const std::vector<std::pair<int, NpcCells>>& rows) {
    std::string text =
        "ID,Type,Skills,DropItems,LevAdjust,AloneDropItems,AloneDropRate,AloneLevAdjust,EffectResist,elemArm,Coor,"
        "DefTalk,AttrRate,CreditReward,Name\r\n";
    // Quoting keeps a cell with commas in one piece: without it "1,10;11,20" would spread over
    // three columns.
    auto quote = [](const std::string& cell) { return "\"" + cell + "\""; };
    for (const auto& [id, c] : rows) {
        text += std::to_string(id) + "," + c.type + "," + quote(c.skills) + "," + quote(c.dropItems) + "," +
                quote(c.levAdjust) + "," + quote(c.aloneDrop) + "," + quote(c.aloneRate) + "," + quote(c.aloneLev) +
                "," + quote(c.resist) + "," + quote(c.elemArm) + "," + quote(c.coor) + "," + quote(c.defTalk) + "," +
                quote(c.attrRate) + "," + quote(c.credit) + ",\xD5\xC5\r\n";
    }
    return text;
}

// Each refused case spoils one rule of the row and expects both the message and the column that is
// blamed, which need not be the column first filled in: a drop list without a matching level list
// is reported under LevAdjust.
TEST(CGameResTableNpc, RefusesMalformedCellsWithTheirMessages) {
    struct Case {
        const char* name;
        NpcCells cells;
        const char* message;   // null: the row loads
        const char* column;
    };
    // Runs a setter on a default NpcCells and returns it, so that a case can name just the cells
    // it changes inside the array below.
    auto make = [](auto setter) {
        NpcCells c;
        setter(c);
        return c;
    };
    // The drop cases follow the order of the checks. "5;6" names two classes against the one pair
    // "1,10", so the counts differ; "5" against "1" agrees in count but lacks the second number of
    // the pair. A lone class first misses its rate, and once the rate is given it misses its level
    // pair. The resist cases sit one step outside 0 to 15 on either side.
    const Case cases[] = {
        {"two skills", make([](NpcCells& c) { c.skills = "1001,0.5;1002,1"; }), nullptr, nullptr},
        {"skill without rate", make([](NpcCells& c) { c.skills = "1001"; }), "npc.csv col [Skills] error. \n",
         "Skills"},
        {"drop count differs", make([](NpcCells& c) { c.dropItems = "5;6"; c.levAdjust = "1,10"; }),
         "npc.csv drop class not matched. \n", "LevAdjust"},
        {"bad lev adjust", make([](NpcCells& c) { c.dropItems = "5"; c.levAdjust = "1"; }),
         "npc.csv LevAdjust format error. \n", "LevAdjust"},
        {"alone rate missing", make([](NpcCells& c) { c.aloneDrop = "5"; }),
         "npc.csv alone drop class and alone drop rate not match.\n", "AloneDropRate"},
        {"alone lev missing", make([](NpcCells& c) { c.aloneDrop = "5"; c.aloneRate = "0.5"; }),
         "npc.csv Alone drop class not matched. \n", "AloneLevAdjust"},
        {"credit without value", make([](NpcCells& c) { c.credit = "3"; }), "npc.csv CreditReward Error. \n",
         "CreditReward"},
        {"attr rate not a number", make([](NpcCells& c) { c.attrRate = "x"; }),
         "npc.csv item color format error\n", "AttrRate"},
        {"resist index 16", make([](NpcCells& c) { c.resist = "0;16"; }), "EffectResist index 16", "EffectResist"},
        {"resist index -1", make([](NpcCells& c) { c.resist = "-1"; }), "EffectResist index -1", "EffectResist"},
        {"type 0", make([](NpcCells& c) { c.type = "0"; }), "npc.csv Type 0", "Type"},
        {"type 9", make([](NpcCells& c) { c.type = "9"; }), "npc.csv Type 9", "Type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv_test::ScopedLogCapture log;
        ResFiles files;
        CGameResTableItemDropClass drops;
        // The drop class table stays empty, as these cases are about the form of the cells and not
        // about which classes exist.
        CGameResTableNpc table(&drops, files.Dir());
        const bool loaded = table.LoadResTable(files.Write("npc.csv", NpcCsv({{7, c.cells}})).c_str());
        // A null message stands for a row that loads, so the result of the load and the presence
        // of row 7 must both agree with it.
        EXPECT_EQ(loaded, c.message == nullptr);
        EXPECT_EQ(table.Find(7) != nullptr, c.message == nullptr);
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
            EXPECT_TRUE(log.Contains(std::string("line 1, column '") + c.column + "'")) << log.Text();
        }
    }
}

// The resist cell has two forms: 100 alone sets every resistance, anything else is a list of
// indexes to set. The loop covers the resist forms with one set of other cells, and the part after
// it loads the shorter and longer forms of elemArm and coor.
TEST(CGameResTableNpc, ReadsListsResistancesAndCoordinates) {
    struct Case {
        const char* resist;
        std::vector<int> set;
    };
    // An empty piece inside the list counts as index 0, so "3;;5" sets 0, 3 and 5, while a wholly
    // empty cell sets nothing.
    const Case cases[] = {{"100", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
                          {"0;3", {0, 3}},
                          {"3;;5", {0, 3, 5}},
                          {"", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resist);
        qv_test::ScopedLogCapture log;
        ResFiles files;
        NpcCells cells;
        cells.resist = c.resist;
        cells.skills = "1001,0.5;1002,1";
        cells.elemArm = "1;2;3;4;5;6";
        cells.coor = "10";
        // No drop class table is needed here, because no row names a drop class.
        CGameResTableNpc table(nullptr, files.Dir());
        ASSERT_TRUE(table.LoadResTable(files.Write("npc.csv", NpcCsv({{7, cells}})).c_str()));
        const SNpc& npc = *table.Find(7);
        // Walks all indexes and not just the expected ones, so a resistance set by mistake fails
        // too.
        for (int i = 0; i < NPC_EFFECT_RESIST_COUNT; ++i) {
            const bool set = std::find(c.set.begin(), c.set.end(), i) != c.set.end();
            EXPECT_FLOAT_EQ(npc.effectResist[i], set ? 1.0f : 0.0f) << i;
        }
        ASSERT_EQ(npc.skills.size(), 2u);
        EXPECT_EQ(npc.skills[1].skillId, 1002);
        EXPECT_FLOAT_EQ(npc.skills[0].rate, 0.5f);
        // The cell holds six numbers and the first five must arrive in order.
        EXPECT_EQ(std::vector<int32_t>(npc.elemArm, npc.elemArm + 5), (std::vector<int32_t>{1, 2, 3, 4, 5}));
        // A coordinate needs both numbers: the lone 10 is not stored as x, and both stay 0.
        EXPECT_EQ(npc.coor[0], 0);
        EXPECT_EQ(npc.coor[1], 0);
        EXPECT_EQ(npc.name, "\xD5\xC5");
    }
    ResFiles files;
    NpcCells cells;
    cells.elemArm = "7";
    cells.coor = "10;20";
    CGameResTableNpc table(nullptr, files.Dir());
    ASSERT_TRUE(table.LoadResTable(files.Write("npc.csv", NpcCsv({{7, cells}})).c_str()));
    // One number fills the first place and leaves the other four at 0.
    EXPECT_EQ(std::vector<int32_t>(table.Find(7)->elemArm, table.Find(7)->elemArm + 5),
              (std::vector<int32_t>{7, 0, 0, 0, 0}));
    // Npc coordinates are kept as written, without the factor of 20 that patrol points get.
    EXPECT_EQ(table.Find(7)->coor[1], 20);
}

// The level pair is stored in the drop class, which npc rows share, and not in the npc. Row 2
// therefore replaces the 1,10 that row 1 gave class 5 with 30,40, while class 6, named by row 1
// alone, keeps 11,20.
TEST(CGameResTableNpc, LastRowNamingADropClassSetsItsLevelPair) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    CGameResTableItemDropClass drops;
    // The drop classes have to be loaded first, since the npc load looks them up to set their
    // pairs.
    ASSERT_TRUE(drops.LoadResTable(files.Write("drop.csv", "ID,DropItems\r\n5,\r\n6,\r\n").c_str()));
    NpcCells first;
    first.dropItems = "5;6";
    first.levAdjust = "1,10;11,20";
    NpcCells second;
    second.dropItems = "5;9";
    second.levAdjust = "30,40;1,2";
    CGameResTableNpc table(&drops, files.Dir());
    ASSERT_TRUE(table.LoadResTable(files.Write("npc.csv", NpcCsv({{1, first}, {2, second}})).c_str()));
    EXPECT_EQ(drops.Find(5)->levelPair[0], 30);
    EXPECT_EQ(drops.Find(5)->levelPair[1], 40);
    EXPECT_EQ(drops.Find(6)->levelPair[0], 11);
    EXPECT_EQ(drops.Find(6)->levelPair[1], 20);
    // Class 9 does not exist: that is logged, but the load above still succeeds.
    EXPECT_TRUE(log.Contains("can not find drop class, ID=9\n"));
}

// A talk cell that yields no text never costs the row: all six rows load, and those with a
// missing, overlong or outside file just have an empty talk.
TEST(CGameResTableNpc, DefaultTalkComesFromAFileInsideTheDataFolder) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    // The call takes no table, so it acts on state outside any single one. Calling it at both ends
    // keeps this test apart from those around it.
    ReleaseNpcTalkTexts();
    files.Write("talk/a.txt", "hello");
    files.Write("talk/long.txt", std::string(5121, 'x'));
    struct Case {
        int id;
        const char* cell;
        const char* text;
    };
    // The last two paths leave the data folder in different ways, one by climbing up and one by
    // being absolute.
    const Case cases[] = {{1, "talk/a.txt", "hello"}, {2, "", ""}, {3, "talk/missing.txt", ""},
                          {4, "talk/long.txt", ""},   {5, "../escape.txt", ""}, {6, "/etc/passwd", ""}};
    std::vector<std::pair<int, NpcCells>> rows;
    for (const Case& c : cases) {
        NpcCells cells;
        cells.defTalk = c.cell;
        rows.emplace_back(c.id, cells);
    }
    CGameResTableNpc table(nullptr, files.Dir());
    ASSERT_TRUE(table.LoadResTable(files.Write("npc.csv", NpcCsv(rows)).c_str()));
    for (const Case& c : cases) EXPECT_EQ(table.Find(c.id)->defTalk, c.text) << c.cell;
    EXPECT_TRUE(log.Contains("<==too long\n"));
    EXPECT_TRUE(log.Contains("../escape.txt"));
    ReleaseNpcTalkTexts();
}

// The id field holds 16 bits but the row is still filed under the full number: 65539 is 65536 + 3,
// so its id reads 3. Find(3) must go on returning the first row with its credit of 500.
TEST(CGameResTableForce, CutsTheIdTo16Bits) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    CGameResTableForce table;
    ASSERT_TRUE(table.LoadResTable(files.Write("force.csv", "ID,name,credit\r\n3,Li,500\r\n65539,X,1\r\n").c_str()));
    EXPECT_EQ(table.Find(3)->credit, 500);
    EXPECT_EQ(table.Find(65539)->id, 3);
}

// The rows bring their own line ends and must fill the seven columns in this order.
std::string RebirthCsv(const std::string& rows) {
    return "ID,npcId,IsPatrol,PatrolPath,Underling,SpecialEvent,RelatedNpc\r\n" + rows;
}

TEST(CNpcRebirthTable, ReadsPathsEventsAndRelatedNpcs) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    CNpcRebirthTable table;
    const std::string longWord(128, 'w');
    // Row 1 has well-formed cells, row 2 asks for a patrol without a path and gives ten event
    // arguments, row 3 ends its list with a separator and row 4 has an empty first argument.
    ASSERT_TRUE(table.Load(files.Write("npc_rebirth.csv",
                                       RebirthCsv("1,1,1,10 20;30 40,5 6,OnDie 1|2|3;OnSee 7,\r\n"
                                                  "2,2,1,,,OnTimer 1|2|3|4|5|6|7|8|9|10;OnHit,5;;6\r\n"
                                                  "3,3,0,,,,5;6;\r\n"
                                                  "4,4,0,,,OnDie |4,\r\n"))
                               .c_str()));
    const SNpcRebirth* one = table.Find(1);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->patrolPath.size(), 2u);
    // Patrol points are scaled by 20, so "10 20" becomes 200 and 400, and their order counts from
    // 1.
    EXPECT_EQ(one->patrolPath[0].x, 200);
    EXPECT_EQ(one->patrolPath[0].y, 400);
    EXPECT_EQ(one->patrolPath[0].order, 1);
    EXPECT_EQ(one->patrolPath[1].x, 600);
    EXPECT_EQ(one->patrolPath[1].y, 800);
    EXPECT_EQ(one->patrolPath[1].order, 2);
    EXPECT_TRUE(one->isPatrol);
    ASSERT_EQ(one->underlings.size(), 1u);
    EXPECT_EQ(one->underlings[0], std::make_pair(5, 6));
    ASSERT_EQ(one->specialEvents.size(), 2u);
    EXPECT_EQ(one->specialEvents[0].name, "OnDie");
    EXPECT_EQ(one->specialEvents[0].argCount, 3);
    EXPECT_EQ(one->specialEvents[0].args[2], 3);
    EXPECT_EQ(one->specialEvents[1].argCount, 1);
    EXPECT_EQ(one->specialEvents[1].args[0], 7);
    // An empty cell gives one related npc of id 0, not an empty list.
    EXPECT_EQ(one->relatedNpc, std::vector<int32_t>{0});

    const SNpcRebirth* two = table.Find(2);
    // IsPatrol is 1 in the file, but without a path the flag is taken back and logged, and the row
    // stays.
    EXPECT_FALSE(two->isPatrol);
    EXPECT_TRUE(log.Contains("Npc [2] is Patrol Type, Path Not Found\n"));
    // Arguments past NPC_SPECIAL_EVENT_ARGS are dropped, so 9 and 10 are gone and the count is 8.
    EXPECT_EQ(two->specialEvents[0].argCount, 8);
    EXPECT_EQ(two->specialEvents[0].args[7], 8);
    EXPECT_EQ(two->specialEvents[1].argCount, 1);   // no argument word: one argument 0
    EXPECT_EQ(two->specialEvents[1].args[0], 0);
    // An empty piece between separators counts as 0, but the trailing separator of row 3 adds
    // nothing.
    EXPECT_EQ(two->relatedNpc, (std::vector<int32_t>{5, 0, 6}));
    EXPECT_EQ(table.Find(3)->relatedNpc, (std::vector<int32_t>{5, 6}));
    // The empty word before the bar is argument 0, which puts the 4 second.
    EXPECT_EQ(table.Find(4)->specialEvents[0].argCount, 2);
    EXPECT_EQ(table.Find(4)->specialEvents[0].args[1], 4);
}

TEST(CNpcRebirthTable, RefusesBadLinesAndGoesOn) {
    struct Case {
        const char* name;
        std::string row;
        std::string message;
    };
    // The event cases exceed NPC_SPECIAL_EVENT_WORD_MAX: a name of 128 characters is one too long,
    // and the limit applies to the argument text as a whole, here 200 digits.
    const Case cases[] = {
        {"one number in the path", "1,1,1,10,,,",
         "\xB1\xED" "npc_rebirth.csv[\xD1\xB2\xC2\xDF\xC2\xB7\xBE\xB6]\xD7\xF8\xB1\xEA\xB8\xF1\xCA\xBD\xB3\xF6\xB4\xED, line=1\n"},
        {"one number in an underling", "1,1,0,,7,,",
         "\xB1\xED" "npc_rebirth.csv[\xCB\xE6\xB4\xD3]\xD7\xF8\xB1\xEA\xB8\xF1\xCA\xBD\xB3\xF6\xB4\xED, line=1\n"},
        {"event name over 127", "1,1,0,,," + std::string(128, 'n') + " 1,", "over 127 characters"},
        {"event arguments over 127", "1,1,0,,,OnDie " + std::string(200, '1') + ",", "over 127 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv_test::ScopedLogCapture log;
        ResFiles files;
        CNpcRebirthTable table;
        // The good second row shows that a bad line makes the result false without ending the
        // load.
        EXPECT_FALSE(table.Load(files.Write("npc_rebirth.csv", RebirthCsv(c.row + "\r\n2,2,0,,,,\r\n")).c_str()));
        EXPECT_EQ(table.Find(1), nullptr);
        EXPECT_NE(table.Find(2), nullptr);   // the load went on
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    }
}

// A line of commas has an empty npcId, which reads as 0. The first such line is stored under 0 and
// the second is then a repeated id, which fails the load.
TEST(CNpcRebirthTable, BlankLinesAreRowsOfIdZeroAndRepeat) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    CNpcRebirthTable table;
    EXPECT_FALSE(table.Load(files.Write("npc_rebirth.csv", RebirthCsv("1,1,0,,,,\r\n,,,,,,\r\n,,,,,,\r\n")).c_str()));
    EXPECT_NE(table.Find(0), nullptr);
    EXPECT_TRUE(log.Contains("npc_rebirth.csv Error: ID [0] \xD6\xD8\xB8\xB4\n"));
    EXPECT_FALSE(table.Load(files.Path("missing.csv").c_str()));
    // The title line must contain "ID" even though rows are keyed by npcId.
    EXPECT_FALSE(table.Load(files.Write("no_id.csv", "npcId\r\n1\r\n").c_str()));
}

}  // namespace
