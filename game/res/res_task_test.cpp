/*
 * Loads small csv files through the task, pet, exp and small pet tables and checks the rows, the
 * log and the pool of compiled expressions. A test writes its text with ResFiles, loads it and
 * reads the rows back by id. TaskLine turns a TaskCells into one csv line in the column order of
 * TASK_TITLE, so title, struct and line builder have to change together. The log capture starts
 * before the load, because refused or skipped input is judged by what was logged. Pool counts
 * taken around a table's life show whether its expressions were handed back.
 */
#include "res_exp.h"
#include "res_expr.h"
#include "res_task.h"

#include "qv_test_log.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

namespace {

// Seventeen columns: the id, the fifteen cells of TaskCells in the order TaskLine writes them, and
// the mask.
const char* const TASK_TITLE =
    "ID,accept_req,reward_select,party_reward,day_rate,accept_party,kill_npc_id,kill_npc_num,get_item_id,"
    "get_item_num,use_item_id,use_item_num,item_drop_npcid,item_drop_id,item_drop_rate,item_drop_num,mask\r\n";

// The defaults make a line that loads. The school has to be given because an empty accept_party
// refuses the line, while the list cells may stay empty.
struct TaskCells {
    std::string acceptReq, rewardSelect, partyReward, dayRate = "0", party = "all";
    std::string killId, killNum, getId, getNum, useId, useNum, dropNpc, dropId, dropRate, dropNum;
};

std::string TaskLine(int id, const TaskCells& c) {
    // The quotes let a cell hold commas, as in "AddItem(1, 2)", and line breaks between school
    // rewards. A double quote inside a cell is not escaped, so the cells must not contain one.
    auto q = [](const std::string& cell) { return "\"" + cell + "\","; };
    return std::to_string(id) + "," + q(c.acceptReq) + q(c.rewardSelect) + q(c.partyReward) + q(c.dayRate) +
           q(c.party) + q(c.killId) + q(c.killNum) + q(c.getId) + q(c.getNum) + q(c.useId) + q(c.useNum) +
           q(c.dropNpc) + q(c.dropId) + q(c.dropRate) + q(c.dropNum) + "3\r\n";
}

// Each case spoils one rule of a line that would otherwise load, so the refusal can only come from
// that rule.
TEST(CGameResTableTask, RefusesRowsThatBreakTheListRules) {
    struct Case {
        const char* name;
        TaskCells cells;
        const char* message;
    };
    // Starts from the default cells and lets the case change just the ones it names.
    auto make = [](auto setter) {
        TaskCells c;
        setter(c);
        return c;
    };
    // Where the message begins with "[7]", the number is the task id that the loop writes. List
    // pairs fail on unequal lengths: "10;11" has two ids against the single count "5".
    const Case cases[] = {
        {"four selectable rewards", make([](TaskCells& c) { c.rewardSelect = "A;B;C;D"; }), "max sel reward 4 > 3\n"},
        {"empty school", make([](TaskCells& c) { c.party = ""; }), "accept_party"},
        {"unknown school", make([](TaskCells& c) { c.party = "zz"; }), "accept_party"},
        {"kill counts", make([](TaskCells& c) { c.killId = "10;11"; c.killNum = "5"; }),
         "[7] kill npc id != kill npc num \n"},
        {"get counts", make([](TaskCells& c) { c.getId = "10"; }), "[7] get item id != get item num\n"},
        {"use counts", make([](TaskCells& c) { c.useNum = "1"; }), "[7] use item id != use item num\n"},
        {"drop lists", make([](TaskCells& c) { c.dropNpc = "1"; c.dropId = "2"; c.dropRate = "0.5"; }),
         "[7] itemDropId != itemDropRate != itemDropNum\n"},
        {"party reward all", make([](TaskCells& c) { c.partyReward = "all;X"; }), "[7] task partyReward error\n"},
        {"party reward one piece", make([](TaskCells& c) { c.partyReward = "em"; }),
         "[7] task partyReward error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Log and table are new in every pass, so a message or row left by one case cannot satisfy
        // the next.
        qv_test::ScopedLogCapture log;
        ResFiles files;
        CGameResTableTask table;
        EXPECT_FALSE(table.LoadResTable(files.Write("task.csv", TASK_TITLE + TaskLine(7, c.cells)).c_str()));
        EXPECT_EQ(table.Find(7), nullptr);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    }
}

TEST(CGameResTableTask, ReadsSchoolsRatesAndCompiledLists) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    TaskCells full;
    // "(1" stands between two good texts to show that a compile failure drops that one expression
    // and the reading goes on behind it.
    full.acceptReq = "Level >= 5;(1;Money > 3";
    // Three is exactly TASK_MAX_SELECT_REWARD and still allowed. The commas inside the calls do
    // not split the list, only the semicolons do.
    full.rewardSelect = "AddItem(1, 2);AddItem(3, 4);AddItem(5, 6)";
    // A line break separates the schools and the first semicolon parts school from expression.
    // "qc" is a known school with a bad expression, which costs only that reward; an unknown
    // school would refuse the whole task line.
    full.partyReward = "em;AddExp(1)\nxq;AddExp(2)\nqc;(bad";
    // Together with "-1.5" below this pins the rounding: the fraction is cut towards zero, so 2.9
    // gives 2 and -1.5 gives -1, not -2.
    full.dayRate = "2.9";
    full.killId = "10;11";
    full.killNum = "5;6";
    full.dropNpc = "1";
    full.dropId = "2";
    full.dropRate = "0.5";
    full.dropNum = "1";
    TaskCells negative;
    negative.dayRate = "-1.5";
    negative.party = "bh";
    // Taken before the table exists; the inner block ends the table's life before the counts are
    // compared again.
    const qv_base::QvExprPoolUse before = qv_base::qvExprPoolInUse();
    {
        CGameResTableTask table;
        ASSERT_TRUE(table.LoadResTable(files.Write("task.csv", TASK_TITLE + TaskLine(7, full) + TaskLine(8, negative)).c_str()));
        const STaskInfo& task = *table.Find(7);
        EXPECT_EQ(task.acceptParty, 6);
        EXPECT_EQ(task.dayRate, 2);
        EXPECT_EQ(task.mask, 3);
        EXPECT_EQ(task.acceptReq, (std::vector<std::string>{"Level >= 5", "(1", "Money > 3"}));
        EXPECT_EQ(task.acceptReqExprs.size(), 2u);   // "(1" does not compile and is left out
        EXPECT_EQ(task.rewardSelectExprs.size(), 3u);
        ASSERT_EQ(task.partyRewards.size(), 2u);
        EXPECT_EQ(task.partyRewards[0].party, 0);
        // "xq" is second because the order of the text is kept and the failed "qc" line leaves no
        // empty entry.
        EXPECT_EQ(task.partyRewards[1].party, 4);
        // One for "(1" in accept_req and one for "(bad" in party_reward.
        EXPECT_EQ(log.Count("task table AnalyseString error: "), 2);
        EXPECT_TRUE(log.Contains("[7] task partyReward error\n"));
        EXPECT_EQ(task.killNpcNum, (std::vector<int32_t>{5, 6}));
        EXPECT_EQ(table.Find(8)->dayRate, -1);
        EXPECT_EQ(table.Find(8)->acceptParty, 3);
    }
    // Every compiled expression went back to the manager with the table.
    EXPECT_EQ(qv_base::qvExprPoolInUse().nodes, before.nodes);
    EXPECT_EQ(qv_base::qvExprPoolInUse().values, before.values);
}

TEST(CGameResTableTask, ARefusedLineChangesNothing) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    const qv_base::QvExprPoolUse before = qv_base::qvExprPoolInUse();
    {
        CGameResTableTask table;
        TaskCells first;
        first.acceptReq = "Level > 1";
        first.rewardSelect = "AddItem(1, 1);AddItem(2, 1);AddItem(3, 1)";
        first.partyReward = "em;AddExp(1)";
        // A new task whose school reward line is bad: its compiled lists go too.
        TaskCells badParty;
        badParty.acceptReq = "Level > 2;Money > 3";
        badParty.rewardSelect = "AddItem(4, 1)";
        badParty.partyReward = "zz;AddExp(2)";
        // The load answers false because of task 8, yet task 7 stays in the table: a bad line does
        // not undo the good ones.
        ASSERT_FALSE(table.LoadResTable(
            files.Write("task.csv", TASK_TITLE + TaskLine(7, first) + TaskLine(8, badParty)).c_str()));
        EXPECT_EQ(table.Find(8), nullptr);
        // The pool with only row 7 alive, the mark that the refused second file has to come back
        // to.
        const qv_base::QvExprPoolUse oneRow = qv_base::qvExprPoolInUse();

        // The same task read again: a fourth selectable reward or a bad school
        // line refuses the line, and the row keeps exactly what it had.
        TaskCells fourth;
        // The lists of a repeated task add up, so one more reward on top of the three in row 7
        // makes four and breaks the limit. The requirement and the school are valid and would show
        // if the line were applied in part.
        fourth.acceptReq = "Money > 9";
        fourth.rewardSelect = "AddItem(5, 1)";
        fourth.party = "fm";
        TaskCells dupBadParty;
        dupBadParty.acceptReq = "Money > 8";
        // The first school line is good and the second names an unknown school, so the good one
        // must not be left behind in the row.
        dupBadParty.partyReward = "xq;AddExp(3)\nqq;AddExp(4)";
        dupBadParty.party = "qc";
        EXPECT_FALSE(table.LoadResTable(
            files.Write("local_task.csv", TASK_TITLE + TaskLine(7, fourth) + TaskLine(7, dupBadParty)).c_str()));
        const STaskInfo& task = *table.Find(7);
        EXPECT_EQ(task.acceptReq, (std::vector<std::string>{"Level > 1"}));
        EXPECT_EQ(task.acceptReqExprs.size(), 1u);
        EXPECT_EQ(task.rewardSelect.size(), 3u);
        EXPECT_EQ(task.rewardSelectExprs.size(), 3u);
        EXPECT_TRUE(task.partyRewardLines == std::vector<std::string>{"em;AddExp(1)"});
        ASSERT_EQ(task.partyRewards.size(), 1u);
        EXPECT_EQ(task.partyRewards[0].party, 0);
        EXPECT_EQ(task.acceptParty, TASK_PARTY_ALL);
        // Equal counts mean that whatever was compiled for the two refused lines has been released
        // again.
        EXPECT_EQ(qv_base::qvExprPoolInUse().nodes, oneRow.nodes);
        EXPECT_EQ(qv_base::qvExprPoolInUse().values, oneRow.values);
    }
    EXPECT_EQ(qv_base::qvExprPoolInUse().nodes, before.nodes);
    EXPECT_EQ(qv_base::qvExprPoolInUse().values, before.values);
}

TEST(CGameResTableTask, OverlaySetsOnlyTextsOfKnownTasks) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    CGameResTableTask table;
    TaskCells cells;
    cells.acceptReq = "Level > 1";
    ASSERT_TRUE(table.LoadResTable(files.Write("task.csv", TASK_TITLE + TaskLine(7, cells)).c_str()));
    // A region line of the same task: later scalars, lists of both lines.
    TaskCells region;
    region.acceptReq = "Money > 2";
    region.party = "fm";
    ASSERT_TRUE(table.LoadResTable(files.Write("local_task.csv", TASK_TITLE + TaskLine(7, region)).c_str()));
    // The later scalar replaces the earlier one: "all" (6) becomes "fm" (1). The lists grow
    // instead, one requirement from each file making two.
    EXPECT_EQ(table.Find(7)->acceptParty, 1);
    EXPECT_EQ(table.Find(7)->acceptReqExprs.size(), 2u);
    EXPECT_TRUE(log.Contains("ID '7' dup.\n"));

    // "zz" would refuse a line in normal mode, so it proves that the overlay does not read
    // accept_party. Task 9 is in no task file; it is logged and skipped, and the load still
    // answers true.
    const std::string desc = files.Write("task_desc.csv",
                                         "ID,name,desc,talk_pre,talk_accept,talk_doing,talk_finish,talk_failed,"
                                         "accept_party\r\n"
                                         "7,N,D,P,A,I,F,X,zz\r\n"
                                         "9,N,D,P,A,I,F,X,\r\n");
    ASSERT_TRUE(table.LoadResTable(desc.c_str(), true));
    const STaskInfo& task = *table.Find(7);
    EXPECT_EQ(task.name, "N");
    EXPECT_EQ(task.talkFailed, "X");
    EXPECT_EQ(task.acceptParty, 1);   // nothing else read in overlay mode
    EXPECT_EQ(table.Find(9), nullptr);
    EXPECT_TRUE(log.Contains("ID lan text '9' not found.\n"));
}

TEST(CGameResTablePet, FormulasCompileWhenPresent) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    // Row 1 leaves Dam empty, row 2 has an Hp formula that does not compile, so absent and broken
    // formulas can be told apart by the log.
    const std::string path = files.Write("pet.csv",
                                         "ID,Type,Hp,Mp,Att,Dam,Arm,Dodge\r\n"
                                         "1,2,Level * 10,5,6,,Level,0.5\r\n"
                                         "2,2,(bad,5,6,,,0.5\r\n");
    {
        CGameResTablePet table;
        ASSERT_TRUE(table.LoadResTable(path.c_str()));
        const SPetTypeData& pet = *table.Find(1);
        EXPECT_NE(pet.hp, nullptr);
        EXPECT_EQ(pet.dam, nullptr);
        EXPECT_NE(pet.arm, nullptr);
        EXPECT_FLOAT_EQ(pet.dodge, 0.5f);
        EXPECT_EQ(table.Find(2)->hp, nullptr);
        EXPECT_EQ(log.Recorder().Size(), 1u);   // only the formula that does not compile
    }
    log.Clear();
    // The switch is global and not part of a table, so it is set back below for the tests that
    // follow.
    SetResLogCompileErrors(false);
    {
        CGameResTablePet table;
        ASSERT_TRUE(table.LoadResTable(path.c_str()));
        EXPECT_EQ(table.Find(2)->hp, nullptr);
    }
    SetResLogCompileErrors(true);
    EXPECT_EQ(log.Recorder().Size(), 0u);
}

// The values checked sit in the last column of their rows, so a column read one place off would
// show up.
TEST(CGameResTableExp, FindsRowsByLevel) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    CGameResTableExp exp;
    ASSERT_TRUE(exp.LoadResTable(
        files.Write("exp.csv", "ID,lev,exp,next_nimbus,next_gold\r\n1,1,100,5,6\r\n2,2,400,7,8\r\n").c_str()));
    EXPECT_EQ(exp.Find(2)->exp, 400);
    EXPECT_EQ(exp.Find(2)->nextGold, 8);
    EXPECT_EQ(exp.Find(3), nullptr);
    CGameResTableSmallPet small;
    ASSERT_TRUE(small.LoadResTable(
        files.Write("small_pet.csv", "ID,LEV,NEXT_LEV_EXP,NEXT_LEV_TIME\r\n4,4,50,60\r\n").c_str()));
    EXPECT_EQ(small.Find(4)->nextLevTime, 60);
}

}  // namespace
