/*
 * Checks the model, actor, pose, AI priority and drop tables by writing small CSV files, loading
 * them through the real tables and comparing rows and log messages. The maximum model id and the
 * two drop group lists are shared by the whole process, so tests that use them set them up first,
 * clean them up afterwards, or both. Tests with refused lines also show that a load returning
 * false still keeps the good rows.
 */
#include "res_drop.h"
#include "res_model.h"

#include "qv_test_log.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

namespace {

// Each case loads a one-line table of its own. The cases cover a complete scale, scales with one
// or two parts, an empty scale, speeds below 1 that become 80, and an empty dotHitPoint that takes
// over hitPoint.
TEST(CGameResTableModel, ReadsScaleSpeedAndDotHitPoint) {
    struct Case {
        const char* line;   // "ID,modelScale,moveSpeed,hitPoint,dotHitPoint"
        float scale[3];
        int32_t speed;
        const char* dotHitPoint;
        bool scaleMessage;
    };
    const Case cases[] = {
        {"1,2;3;4,1,hp,dot", {2, 3, 4}, 1, "dot", false},
        {"2,2,0,hp,", {2, 1, 1}, 80, "hp", true},
        {"3,,-5,hp,", {1, 1, 1}, 80, "hp", true},
        {"4,1.5;0.5,120,,", {1.5f, 0.5f, 1}, 120, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        qv_test::ScopedLogCapture log;
        ResFiles files;
        const std::string path =
            files.Write("model.csv", std::string("ID,modelScale,moveSpeed,hitPoint,dotHitPoint\r\n") + c.line + "\r\n");
        CGameResTableModel table;
        ASSERT_TRUE(table.LoadResTable(path.c_str()));
        ASSERT_EQ(table.GetRowCount(), 1u);
        const SModel& row = *table.GetRows().begin()->second;
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(row.modelScale[i], c.scale[i]);
        EXPECT_EQ(row.moveSpeed, c.speed);
        EXPECT_EQ(row.dotHitPoint, c.dotHitPoint);
        // Contains must equal scaleMessage, so the complete scale in the first case also proves
        // that no message is logged for good input.
        EXPECT_EQ(log.Contains("CGameResTableModel::Load: parse \xC4\xA3\xD0\xCD\xCB\xF5\xB7\xC5 error.\n"),
                  c.scaleMessage);
    }
    // Loading the cases raised the shared maximum to 4, which would otherwise lengthen the pose
    // arrays of a later test.
    ResetResMaxModelId();
}

TEST(CGameResTablePose, TimeArraysCoverTheModelIdsReadBefore) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    ResetResMaxModelId();
    CGameResTableModel models;
    // The ids are out of order, so the result 9 shows that the maximum is kept and not the last
    // id. 40000 wraps to a negative number and does not count.
    ASSERT_TRUE(models.LoadResTable(files.Write("model.csv", "ID\r\n3\r\n9\r\n5\r\n40000\r\n").c_str()));
    EXPECT_EQ(GetResMaxModelId(), 9);
    ASSERT_NE(models.Find(40000), nullptr);   // found under the id as read, row keeps 16 bits
    EXPECT_EQ(models.Find(40000)->id, int16_t(40000 - 65536));

    CGameResTablePose poses;
    ASSERT_TRUE(poses.LoadResTable(
        files.Write("pose.csv", "ID,Name,Time\r\n1,run,500\r\n2,run,700\r\n3,stand,300\r\n").c_str()));
    const SPoseInfo* run = poses.FindByName("run");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->ePoseID, 1);   // the first of two rows named "run"
    EXPECT_STREQ(run->szName, "run");
    // Ids 0 to 9 need ten entries, including ids such as 4 for which no model was read.
    EXPECT_EQ(run->times, std::vector<int32_t>(10, 500));
    // Model ids outside the array read as 0 instead of past its end.
    EXPECT_EQ(run->GetTime(9), 500);
    // 10 and 40000 fail the size check in GetTime, while -1 and -25536 fail its check for negative
    // ids.
    for (int32_t outside : {10, 40000, -1, int32_t(int16_t(40000 - 65536))}) EXPECT_EQ(run->GetTime(outside), 0);
    EXPECT_EQ(poses.FindByName(nullptr), nullptr);
    EXPECT_EQ(poses.FindByName("fly"), nullptr);
    ResetResMaxModelId();
}

// With the maximum at 0 the pose reader does not apply the Time cell, so the 500 in the file must
// not show up in the array.
TEST(CGameResTablePose, NoModelsGiveOneUnsetEntry) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    ResetResMaxModelId();
    CGameResTablePose poses;
    ASSERT_TRUE(poses.LoadResTable(files.Write("pose.csv", "ID,Name,Time\r\n1,run,500\r\n").c_str()));
    EXPECT_EQ(poses.Find(1)->times, std::vector<int32_t>{0});
}

TEST(CGameResTableActor, BornPositionNeedsExactlyTwoNumbers) {
    struct Case {
        const char* cell;
        int32_t x, y;
    };
    // "10;;20" counts as two numbers because the empty piece is skipped. One, three or no numbers
    // leave both coordinates at their default of 0.
    const Case cases[] = {{"10;20", 10, 20}, {"10;20;30", 0, 0}, {"10;;20", 10, 20}, {"10", 0, 0}, {"", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        qv_test::ScopedLogCapture log;
        ResFiles files;
        CGameResTableActor table;
        ASSERT_TRUE(table.LoadResTable(
            files.Write("actor.csv", std::string("ID,ModelID,BornPosition\r\n6,3,") + c.cell + "\r\n").c_str()));
        const SActor* actor = table.Find(6);
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor->modelId, 3);
        EXPECT_EQ(actor->bornPosX, c.x);
        EXPECT_EQ(actor->bornPosY, c.y);
    }
}

TEST(CGameResTableAiPriority, ReadsItsFourColumns) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    CGameResTableAiPriority table;
    ASSERT_TRUE(table.LoadResTable(files.Write("ai.csv", "ID,ExePri,QuePri,OnlyExec\r\n4,7,3,1\r\n").c_str()));
    const SAiPriority* row = table.Find(4);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->iCmdID, 4);
    EXPECT_EQ(row->exePri, 7);
    EXPECT_EQ(row->quePri, 3);
    EXPECT_TRUE(row->onlyExec);
}

// The third row has a piece without a comma, which makes the load return false and drops that row
// alone. Row 2 shows that an empty list is valid.
TEST(CGameResTableItemDropClass, ReadsPairsAndRefusesAPieceWithoutComma) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    CGameResTableItemDropClass table;
    const std::string path = files.Write("item_drop_class.csv",
                                         "ID,DropItems\r\n"
                                         "1,\"101,5;102,7\"\r\n"
                                         "2,\r\n"
                                         "3,\"101,5;101\"\r\n");
    EXPECT_FALSE(table.LoadResTable(path.c_str()));
    ASSERT_NE(table.Find(1), nullptr);
    ASSERT_EQ(table.Find(1)->dropItems.size(), 2u);
    EXPECT_EQ(table.Find(1)->dropItems[1].first, 102);
    EXPECT_EQ(table.Find(1)->dropItems[1].second, 7);
    EXPECT_TRUE(table.Find(2)->dropItems.empty());
    EXPECT_FALSE(table.Find(2)->hasLevelPair);
    EXPECT_EQ(table.Find(3), nullptr);
    EXPECT_TRUE(log.Contains("item_drop_class.csv format error.\n"));
    EXPECT_TRUE(log.Contains("line 3, column 'DropItems'"));
}

TEST(CGameResTableDropColorClass, FilesRowsIntoTheirTypeGroup) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    // The groups are laid out before the load because the rows are filed into this shared list and
    // not only into the table.
    GetDropColorGroups().assign(DROP_GROUP_COUNT, SCRateGroup{});
    CGameResTableDropColorClass table;
    const std::string path = files.Write("item_drop_color.csv",
                                         "ID,Type,White,Levl,Levh\r\n"
                                         "1,3,0.5,1,10\r\n"
                                         "2,3,0.6,11,20\r\n"
                                         "3,8,0.7,1,99\r\n"
                                         "4,9,0.1,1,99\r\n"
                                         "5,0,0.1,1,99\r\n");
    EXPECT_FALSE(table.LoadResTable(path.c_str()));   // types 9 and 0 are refused, not asserted
    const auto& groups = GetDropColorGroups();
    ASSERT_EQ(groups.size(), 8u);
    for (size_t i = 0; i < groups.size(); ++i) {
        // A type goes to the group at index type - 1: the two rows of type 3 land at index 2 and
        // the one of type 8 at index 7.
        const size_t expected = i == 2 ? 2 : i == 7 ? 1 : 0;
        EXPECT_EQ(groups[i].rates.size(), expected) << i;
    }
    EXPECT_EQ(groups[2].type, 3);
    // Level 15 lies in the second range, 11 to 20, and so finds 0.6. Level 21 is above both ranges
    // and finds nothing.
    EXPECT_FLOAT_EQ(groups[2].FindForLevel(15)->white, 0.6f);
    EXPECT_EQ(groups[2].FindForLevel(21), nullptr);
    EXPECT_EQ(table.Find(4), nullptr);
    EXPECT_TRUE(log.Contains("line 4, column 'Type' refused: '9'"));
    EXPECT_TRUE(log.Contains("line 5, column 'Type' refused: '0'"));
    GetDropColorGroups().clear();
}

TEST(CGameResTableGoodItemDrop, OneRowEntersAllEightGroups) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    // Unlike the color groups, this list starts empty, and the load itself must bring it to eight
    // groups.
    GetGoodItemGroups().clear();
    CGameResTableGoodItemDrop table;
    ASSERT_TRUE(table.LoadResTable(files.Write("good.csv",
                                               "ID,item_id,t1,t2,t3,t4,t5,t6,t7,t8,minlev,maxlev\r\n"
                                               "1,5001,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0,10,40\r\n")
                                       .c_str()));
    const auto& groups = GetGoodItemGroups();
    ASSERT_EQ(groups.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(groups[size_t(i)].items.size(), 1u);
        EXPECT_EQ(groups[size_t(i)].group, i + 1);
        EXPECT_EQ(groups[size_t(i)].items[0].itemId, 5001);
        // Column t1 feeds group 1, t2 group 2 and so on. The rate of 0 in t8 still creates an
        // entry, which is why each group must hold exactly one item.
        EXPECT_FLOAT_EQ(groups[size_t(i)].items[0].rate, i == 7 ? 0.0f : 0.1f * float(i + 1));
        EXPECT_EQ(groups[size_t(i)].items[0].maxLev, 40);
    }
    GetGoodItemGroups().clear();
}

}  // namespace
