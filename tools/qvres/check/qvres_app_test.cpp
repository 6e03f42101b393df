/*
 * Tests the resource table load and the qvres commands against sample tables that generators write
 * into a scratch folder. The fixture's tests load those tables and read them back through free
 * accessor functions, whose tables are shared by the whole process and so have to be released
 * after use. The other tests mostly hand an argument list to qvResMain and compare exit status,
 * output and error text. Their statuses follow one scheme: 0 for an answer, 1 for a problem in the
 * data or an id without a row, 2 for arguments that make no sense. The usual order is to write
 * good tables, see them pass, break one file and see that break named. Further tests, built when
 * QV_DATA_DIR is defined, hold the committed data to what the generators write.
 */
#include "item_sample_data.h"
#include "qvres_app.h"
#include "qvres_configured.h"
#include "qvres_economy.h"
#include "qvres_guild.h"
#include "qvres_chat.h"

#include "gs_release_param.h"
#include "gs_skill_class.h"
#include "gs_skill_system.h"
#include "present_actions_data.h"
#include "qv_actor.h"
#include "qv_object_data.h"
#include "qv_table.h"

#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvminimap.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_sample_data.h"
#include "world_map_sample_data.h"
#include "skill_sample_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <set>
#include <sstream>

namespace {

// The committed creatures' files beside scratch tables: "check" reads them too.
void CopyCreatureFiles(const std::filesystem::path& dataDir) {
    // The parent has to exist first: a recursive copy creates model/actor itself but not the model
    // folder above it.
    std::filesystem::create_directories(dataDir / "model");
    // This overload throws on an error, and without an overwrite option a file that already exists
    // is one. Call the helper once per scratch folder.
    std::filesystem::copy(std::filesystem::path(QV_DATA_DIR) / "model/actor", dataDir / "model/actor",
                          std::filesystem::copy_options::recursive);
}

// The sample tables in a scratch folder, loaded and released per test.
class ResLoadTest : public testing::Test {
protected:
    // Also called by hand in the broken-table test, to put good tables back over broken ones. The
    // region must be the same for the writer and for ResDirsFor, or the load would look in a
    // folder nobody filled. An ASSERT that fails here only leaves SetUp.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(WriteSampleResTables(m_dir.Path().string(), &error)) << error;
        m_dirs = ResDirsFor(m_dir.Path().string(), SAMPLE_RES_REGION);
    }
    // The loaded tables outlive the test object, so without this the next test could find rows it
    // never loaded. It runs before the members are destroyed, while the scratch folder object and
    // the log capture still exist.
    void TearDown() override { ReleaseAllResTables(); }

    // By default the load stops at the first table that fails. With keepGoing it goes on to the
    // later tables and still returns false, so one run can collect the messages of many broken
    // files.
    bool Load(bool keepGoing = false) {
        SResLoadOptions options;
        options.bKeepGoing = keepGoing;
        return LoadAllResTables(m_dirs.language.c_str(), m_dirs.local.c_str(), m_dirs.common.c_str(), options);
    }
    // The ASSERT returns from this helper, not from the test that calls it: after a failed write
    // the test is marked failed but runs on with the old file.
    void Replace(const std::string& path, const std::string& text) { ASSERT_TRUE(qv_test::WriteFile(path, text)); }
    std::string Read(const std::string& path) { return qv_test::ReadFileText(path); }
    // Removing a file that is not there is no error, so a misspelt path shows up only in the
    // expectations that follow.
    void Remove(const std::string& path) { std::filesystem::remove(path); }

    // Declared first and therefore destroyed last: it captures from before the scratch folder is
    // made until after the other members are gone.
    qv_test::ScopedLogCapture log;
    qv_test::ScratchDir m_dir{"qvres"};
    SResDirs m_dirs;
};

// The sample's beasts are named for their figures (model 11 a wolf, model
// 15 a tiger), without a number, and every task that sends the player to
// fell beasts names each of them in its description: the task window shows
// those names beside the counts.
TEST_F(ResLoadTest, SampleBeastsAreNamedForTheirFiguresAndTasksNameTheirTargets) {
    ASSERT_TRUE(Load()) << log.Text();
    const std::string wolf = "\xC0\xC7";
    const std::string tiger = "\xBB\xA2";
    // Twenty monster rows, 5 to 24. SCOPED_TRACE adds the id to a failure inside the loop, which
    // would otherwise not say which row it came from.
    for (int32_t id = 5; id <= 24; ++id) {
        SCOPED_TRACE(id);
        const SNpc* npc = GetNpcRes(id);
        ASSERT_NE(npc, nullptr);
        // An ASSERT, because the checks below treat whatever is not model 11 as a tiger: a third
        // model would be judged by the wrong name.
        ASSERT_TRUE(npc->modelId == 11 || npc->modelId == 15) << npc->modelId;
        EXPECT_NE(npc->name.find(npc->modelId == 11 ? wolf : tiger), std::string::npos) << npc->name;
        // The opposite name must be missing too. A row whose model was switched from 11 to 15
        // without renaming it fails both this check and the one before.
        EXPECT_EQ(npc->name.find(npc->modelId == 11 ? tiger : wolf), std::string::npos) << npc->name;
        // Besides digits, a '$' left in the name counts as a failure.
        EXPECT_EQ(npc->name.find_first_of("0123456789$"), std::string::npos) << npc->name;
    }
    int targets = 0;
    for (int32_t id = 1; id <= 15; ++id) {
        const STaskInfo* task = GetTaskRes(id);
        // Gaps in the numbering are allowed here. The exact total after the loop is what notices a
        // task that lost its row or its targets.
        if (task == nullptr) continue;
        SCOPED_TRACE(id);
        for (const std::string* text : {&task->name, &task->desc, &task->talkPre, &task->talkFinish})
            EXPECT_EQ(text->find_first_of("0123456789"), std::string::npos) << *text;
        for (int32_t target : task->killNpcId) {
            if (target == 0) continue;   // no row: a count the rules skip
            const SNpc* npc = GetNpcRes(target);
            // The name is read through this pointer in the next check, so a target without an NPC
            // row ends the test here.
            ASSERT_NE(npc, nullptr) << target;
            EXPECT_NE(task->desc.find(npc->name), std::string::npos) << target;
            ++targets;
        }
    }
    // Five single targets from tasks 1, 3, 5, 7 and 9, two from 13, one from 14 and one from 15
    // make 5 + 2 + 1 + 1 = 9. Adding a beast to a sample task means raising this number.
    EXPECT_EQ(targets, 9);   // tasks 1, 3, 5, 7 and 9, both of 13, 14 and the errand
    // The errand asks for the wild wolves of a new player's level.
    ASSERT_NE(GetTaskRes(15), nullptr);
    // Compares the whole list: a second target, or even a 0 entry that the loop above would skip,
    // fails here.
    EXPECT_EQ(GetTaskRes(15)->killNpcId, std::vector<int32_t>{8});
    EXPECT_EQ(GetNpcRes(8)->lev, 5);
}

// Walks through the accessors after one good load, including the arguments just outside their
// ranges, then releases the tables and asks again. The spot values are those of the sample
// generator, so changing a sample row can mean changing a line here.
TEST_F(ResLoadTest, LoadsTheSampleSetAndAnswersEveryAccessor) {
    ASSERT_TRUE(Load()) << log.Text();
    // A good load is silent, without even a warning. This has to come before the calls with bad
    // arguments below, since those write to the log.
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(GetCommonDir(), m_dirs.common);
    EXPECT_NE(GetModelRes(1), nullptr);
    // Levels are counted from 1 and the sample table ends at 99, so 100 is the first level without
    // a row.
    for (int level = 1; level <= 99; ++level) ASSERT_NE(GetExpRes(level), nullptr) << level;
    EXPECT_EQ(GetExpRes(100), nullptr);
    // Pose numbers run from 1 to POSE_COUNT - 1. Zero means no pose and has no entry, as the next
    // check shows.
    for (int pose = 1; pose < POSE_COUNT; ++pose) ASSERT_NE(GetPoseInfo(pose), nullptr) << pose;
    EXPECT_EQ(GetPoseInfo(0), nullptr);
    EXPECT_NE(GetPoseResByName("run"), nullptr);
    // A null name is allowed and finds nothing.
    EXPECT_EQ(GetPoseResByName(nullptr), nullptr);

    const SActor* actor = GetActorRes(2, 1);
    ASSERT_NE(actor, nullptr);
    // The row is found by the pair of party and second argument, not by its id: the pair (2, 1)
    // leads to row 6.
    EXPECT_EQ(actor->id, 6);
    // Language markers of the actor table came through the table category.
    EXPECT_EQ(actor->careerName, "\xC7\xE0\xB3\xC7\xC5\xAE");
    // Parties 0 to 4 exist in the sample, so 5 is one past the end. This call, the one with 2 as
    // second argument and the one with a negative party each give null instead of reading outside
    // the table, and party 5 also leaves a log line.
    EXPECT_EQ(GetActorRes(5, 0), nullptr);
    EXPECT_EQ(GetActorRes(0, 2), nullptr);
    EXPECT_EQ(GetActorRes(-1, 0), nullptr);
    EXPECT_TRUE(log.Contains("GetActorRes: party 5"));

    // Common tasks, region tasks and their texts; NPC 1 offers and ends task 1.
    const STaskInfo* task = GetTaskRes(1);
    // Ends the test on a missing row, because the checks that follow read through the pointer.
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->name, "\xCC\xD6\xB7\xA5\xBB\xA2\xCD\xF5");   // fell the tiger king (row 6)
    EXPECT_EQ(task->acceptNpc, 1);
    EXPECT_EQ(task->finishNpc, 1);
    EXPECT_FALSE(task->acceptReqExprs.empty());
    ASSERT_NE(GetTaskRes(11), nullptr);
    EXPECT_EQ(GetTaskRes(11)->acceptParty, 2);
    EXPECT_EQ(GetTaskRes(5)->partyRewards.size(), 2u);

    // Level 0 has an entry as well, and its rate of 1.0 leaves damage as it is.
    EXPECT_FLOAT_EQ(GetSmithLevelCache(0).dmgRate, 1.0f);
    EXPECT_EQ(GetSmithLevelCache(20).level, 20);
    // The prefix of level 9 tells the file from the built-in settings: priv_cfg.csv gives [ADMIN],
    // while the defaults used without that file give [GM], as a later test shows.
    EXPECT_EQ(GetPrivCfg(9).namePrefix, "[ADMIN]");
    EXPECT_EQ(GetPrivCfg(3).namePrefix, "[GM]");
    EXPECT_TRUE(GetPrivCfg(0).worldChatLimit);
    EXPECT_EQ(GetDropColorGroups().size(), 8u);
    // Index 7 is the last of eight groups, the count that the test of the committed drop tables
    // asserts.
    EXPECT_EQ(GetGoodItemGroups()[7].items.size(), 5u);
    EXPECT_TRUE(GetItemDropClassTable()->Find(1)->hasLevelPair);
    EXPECT_FALSE(GetNpcRes(1)->defTalk.empty());
    EXPECT_NE(GetNpcRebirthRes(24), nullptr);
    // The literal is split on purpose. A hex escape takes as many hex digits as follow it, so with
    // the 1 written directly after \xBE the compiler would read \xBE1 as a single escape that fits
    // no char.
    EXPECT_NE(GetEctypeResByName("\xB8\xB1\xB1\xBE" "1"), nullptr);
    EXPECT_NE(GetPetRes(1)->hp, nullptr);
    EXPECT_NE(GetWarAreaRes(2), nullptr);
    EXPECT_NE(GetForceRes(1), nullptr);
    EXPECT_NE(GetAiPriorityRes(1), nullptr);
    EXPECT_NE(GetGodExpRes(10), nullptr);
    EXPECT_NE(GetSmallPetRes(10), nullptr);
    ASSERT_NE(GetDeadPunishRes(2), nullptr);
    // The argument is not the row's id: asking with 2 gives the row whose id is 3.
    EXPECT_EQ(GetDeadPunishRes(2)->id, 3);
    // The address is one 32-bit number. The next two calls differ only in the lowest byte, 0x0A
    // against 0x0B, and mark the edge of a range: the factor falls from 2.0 to 1.0 between them.
    EXPECT_DOUBLE_EQ(GetIpSpecialFactor(0x0A010203), 1.5);
    EXPECT_DOUBLE_EQ(GetIpSpecialFactor(0xC0A8010A), 2.0);
    EXPECT_DOUBLE_EQ(GetIpSpecialFactor(0xC0A8010B), 1.0);
    EXPECT_STREQ(GetMessageText("MSG_ITEM_FULL"), "\xB0\xFC\xB9\xFC\xD2\xD1\xC2\xFA");

    // After the release the accessors answer null or empty rather than with stale rows. TearDown
    // releases once more, so releasing with nothing loaded has to work.
    ReleaseAllResTables();
    EXPECT_EQ(GetModelRes(1), nullptr);
    EXPECT_EQ(GetTaskRes(1), nullptr);
    EXPECT_EQ(GetNpcRebirthRes(24), nullptr);
    EXPECT_TRUE(GetDropColorGroups().empty());
}

// The town NPCs a new player meets: names in the interface's language that
// say what they do (no "<word><row>" of the monsters), levels a level-1
// player reads (not "??"), figures and portraits of their own, and the
// merchant's errand among his functions, so a mark over his head offers it.
TEST_F(ResLoadTest, SampleTownNpcsHaveTheirOwnNamesLevelsFiguresAndTheMerchantsErrand) {
    ASSERT_TRUE(Load()) << log.Text();
    const struct {
        int id;
        const char* name;
        int model;
    } town[] = {
        {1, "\xD4\xD3\xBB\xF5\xC9\xCC", 17},           // the merchant
        {2, "\xC5\xE3\xC1\xB7\xCE\xE4\xCA\xA6", 18},   // the sparring master
        {3, "\xBC\xF8\xB6\xA8\xCA\xA6", 19},             // the appraiser
        {4, "\xCC\xFA\xBD\xB3", 12},                       // the smith
    };
    // Collect the figures and portraits seen so far; insert reports false in its second member
    // when the value is already there, which is how two NPCs sharing one are caught.
    std::set<std::string> acts, icons;
    for (const auto& npc : town) {
        SCOPED_TRACE(npc.id);
        const SNpc* row = GetNpcRes(npc.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->name, npc.name);
        // The range 1 to 3 is what keeps the level readable for a level-1 player; level 0 is
        // refused as well.
        EXPECT_GE(row->lev, 1);
        EXPECT_LE(row->lev, 3);
        EXPECT_EQ(row->modelId, npc.model);
        const SModel* model = GetModelRes(npc.model);
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(acts.insert(model->act).second) << model->act << " is another town NPC's figure";
        EXPECT_TRUE(icons.insert(model->headIcon).second) << model->headIcon;
        // Each of the four must list the task function, not just the merchant.
        EXPECT_NE(std::find(row->func.begin(), row->func.end(), "task"), row->func.end());
    }
    // The monsters keep their figure: none of the town NPCs' is a beast's.
    EXPECT_EQ(acts.count(GetModelRes(11)->act), 0u);
    // Needs no null check: the loop above has already ended the test if row 1 is missing.
    const SNpc* merchant = GetNpcRes(1);
    // Task 15 must stand in both lists. With only the first he would hand out the errand and could
    // not take it back.
    for (const std::vector<int32_t>* tasks : {&merchant->acceptTask, &merchant->finishTask})
        EXPECT_NE(std::find(tasks->begin(), tasks->end(), 15), tasks->end()) << "the first errand";
    ASSERT_NE(GetTaskRes(15), nullptr);
    EXPECT_LE(GetTaskRes(15)->acceptMinLev, 1) << "a new player may take it";
    // The other service NPCs the scenario places are near a new player's level
    // too, and so are its friendly placed NPCs (the door, the herb and the flag).
    for (int id : {25, 26, 27, 39, 40, 69, 70, 71, 79}) {
        SCOPED_TRACE(id);
        ASSERT_NE(GetNpcRes(id), nullptr);
        EXPECT_LE(GetNpcRes(id)->lev, 3);
    }
}

// The language files are read before the tables, so a missing one ends the load while even the
// model table is still empty.
TEST_F(ResLoadTest, MissingLanguageFileStopsBeforeAnyTable) {
    Remove(m_dirs.language + "message_xml.csv");
    EXPECT_FALSE(Load());
    EXPECT_TRUE(log.Contains("Add language table '" + m_dirs.language + "message_xml.csv' FAILED\n"));
    EXPECT_EQ(GetModelRes(1), nullptr);
    // The failure does not take the message texts away: this one reads the same as after a full
    // load.
    EXPECT_STREQ(GetMessageText("MSG_ITEM_FULL"), "\xB0\xFC\xB9\xFC\xD2\xD1\xC2\xFA");
}

TEST_F(ResLoadTest, MissingSmithLevelAndPrivilegeFileAreNoFailures) {
    const std::string smith = m_dirs.local + "table/data_itemsmith.csv";
    std::string text = Read(smith);
    // The search includes the line break before the number, so 7 is matched as the start of a row
    // and not inside another cell or as the end of 17.
    const size_t at = text.find("\r\n7,");
    ASSERT_NE(at, std::string::npos);
    // Cuts from the line break before row 7 up to the one after it, so no blank line stays behind.
    // In "6,a\r\n7,b\r\n8,c" the row is found at 3, the next break at 8, and the 5 characters
    // removed leave "6,a\r\n8,c".
    text.erase(at, text.find("\r\n", at + 2) - at);
    Replace(smith, text);
    Remove(m_dirs.local + "priv_cfg.csv");
    ASSERT_TRUE(Load()) << log.Text();
    EXPECT_TRUE(log.Contains("can't find smith lev [7]\n"));
    // The defaults of level 3: GM rights and the [GM] prefix, but not shown in the client and with
    // no limit on world chat.
    const SPrivCfg& three = GetPrivCfg(3);
    EXPECT_EQ(three.priv, 3);
    EXPECT_EQ(three.namePrefix, "[GM]");
    EXPECT_FALSE(three.showInClient);
    EXPECT_FALSE(three.worldChatLimit);
    EXPECT_TRUE(three.isGM);
    // With the file in place the same level reads [ADMIN], so this shows the defaults are in use.
    EXPECT_EQ(GetPrivCfg(9).namePrefix, "[GM]");
}

// Row 10 asks for the prefix [X] and IsGM 0. Level 10 still has an empty prefix and GM rights, so
// neither cell was taken, while row 4 in the same file is applied: one row out of range does not
// spoil the others.
TEST_F(ResLoadTest, PrivilegeRowsOutsideOneToNineChangeNothing) {
    Replace(m_dirs.local + "priv_cfg.csv", "ID,priv,NamePrefix,IsGM\r\n10,10,[X],0\r\n4,4,[Four],1\r\n");
    ASSERT_TRUE(Load());
    EXPECT_EQ(GetPrivCfg(10).namePrefix, "");
    EXPECT_TRUE(GetPrivCfg(10).isGM);
    EXPECT_EQ(GetPrivCfg(4).namePrefix, "[Four]");
}

// The region's task file is read on top of the common one. For an id in both, a single value such
// as force is replaced by the region's line, while a list such as the fixed rewards grows by it,
// so a region row cannot shorten a common list.
TEST_F(ResLoadTest, RegionTaskOverridesTheCommonRow) {
    Replace(m_dirs.local + "table/task.csv",
            Read(m_dirs.local + "table/task.csv") + "3,9,,AddExp(1),40,1,99,xq,0,0\r\n");
    // A text row for a task that does not exist is logged and dropped; it neither creates task 77
    // nor fails the load. Appending like this relies on the file ending in a line break.
    Replace(m_dirs.language + "task_desc.csv", Read(m_dirs.language + "task_desc.csv") + "77,x,,,,,,\r\n");
    ASSERT_TRUE(Load());
    EXPECT_EQ(GetTaskRes(3)->force, 9);
    EXPECT_EQ(GetTaskRes(3)->acceptParty, 4);
    EXPECT_EQ(GetTaskRes(3)->rewardFix.size(), 3u);   // both lines' lists
    EXPECT_TRUE(log.Contains("ID '3' dup.\n"));
    EXPECT_EQ(GetTaskRes(77), nullptr);
    EXPECT_TRUE(log.Contains("ID lan text '77' not found.\n"));
}

// One broken file per table: each is reported with its table's message and
// the keep-going load reaches every one of them.
TEST_F(ResLoadTest, BrokenTablesAreEachRefusedWithTheirMessage) {
    // One damaged file and the piece of log text that must answer it. An empty message marks
    // damage that is no failure, and both loops below treat such a row differently.
    struct Break {
        std::string file;
        std::string text;   // replaces the file; empty removes it
        std::string message;
    };
    // Short names for the two folders. The paths in the list are built as strings of their own,
    // and SetUp later writes to the same scratch folder, so they stay right through the second
    // half.
    const std::string& L = m_dirs.local;
    const std::string& C = m_dirs.common;
    // The texts break the tables in different ways: missing files, unknown titles, values out of
    // range, references to something absent. The pose table is well formed but stops after pose 1,
    // so the report is about pose 2. The two task.csv files are separate entries because the
    // common and the region file have messages of their own.
    const std::vector<Break> breaks = {
        {C + "table/model.csv", "nothing,here\r\n", "\xB3\xF5\xCA\xBC\xBB\xAF [\xC4\xA3\xD0\xCD]"},
        {L + "item_drop_class.csv", "ID,DropItems\r\n1,101\r\n", "[item_drop_class.csv]"},
        {L + "item_drop_color.csv", "ID,Type\r\n1,12\r\n", "[item_drop_color.csv]"},
        {L + "good_item_drop.csv", "", "[good_item_drop.csv]"},
        {L + "table/data_itemsmith.csv", "Level,Note\r\n1,x\r\n", "[data_itemsmith.csv]"},
        {C + "table/npc.csv", "ID,Type\r\n1,0\r\n", "[NPC]"},
        {L + "force.csv", "", "[Force]"},
        {C + "table/task.csv", "ID,accept_party\r\n1,xx\r\n", "\xB3\xF5\xCA\xBC\xBB\xAF [Task]"},
        {L + "table/task.csv", "ID,accept_party,kill_npc_id\r\n30,all,4\r\n", "\xB5\xD8\xC7\xF8 [Task]"},
        {m_dirs.language + "task_desc.csv", "", "[Task] \xD3\xEF\xD1\xD4"},
        {L + "exp.csv", "", "[exp]"},
        {L + "god_exp.csv", "", "[god_exp]"},
        {L + "small_pet.csv", "", "[small_pet]"},
        {C + "table/actor.csv", "", "[Actor]"},
        {C + "table/pose_info.csv", "ID,Name,Time\r\n1,stand,100\r\n", "pose 2 is missing"},
        {C + "table/ai_cmd_info.csv", "", "[AI"},
        {C + "table/ectype.csv", "ID,BornPos\r\n1,1\r\n", "[ECTYPE]"},
        {C + "table/npc_rebirth.csv", "ID,npcId,PatrolPath\r\n1,1,5\r\n", "[npc_rebirth.csv]"},
        {C + "table/pet.csv", "", "[\xB3\xE8\xCE\xEF]"},
        {L + "ip_special.csv", "ID,IpStart,IpEnd\r\n1,1.2.3.4,1.2.3.999\r\n", "the IP special table did not load"},
        {L + "war_area.csv", "ID,RebornNode,TransNode\r\n1,5,1;2\r\n", "[war_area.csv]"},
        {L + "dead_punish.csv", "ID,PkDeadPunish\r\n1,0.1\r\n", "[dead_punish.csv]"},
        {L + "priv_cfg.csv", "broken\r\n", ""},   // no failure: the defaults stay
        {C + "table/scenes.csv", "", "table/scenes.csv': Cannot open."},
    };
    // First half: all files are damaged at once, for a single load that keeps going.
    for (const Break& b : breaks) {
        if (b.text.empty()) {
            Remove(b.file);
        } else {
            Replace(b.file, b.text);
        }
    }
    // Going on past failures does not turn the result into success.
    EXPECT_FALSE(Load(true));
    for (const Break& b : breaks) {
        if (!b.message.empty()) {
            EXPECT_TRUE(log.Contains(b.message)) << b.file;
        }
    }
    // Beyond the table's own message, a refused cell is reported with its column and text. These
    // two stand for the drop type 12 and the address whose last part is above 255.
    EXPECT_TRUE(log.Contains("column 'Type' refused: '12'"));
    EXPECT_TRUE(log.Contains("column 'IpEnd' refused: '1.2.3.999'"));

    // Each broken table alone stops the ordinary load.
    for (const Break& b : breaks) {
        // The damaged privilege file does not stop a load, so it has no place in the loop that
        // expects a refusal.
        if (b.message.empty()) continue;
        SCOPED_TRACE(b.file);
        // Each round starts from a full good set: the release empties what the previous load left,
        // and SetUp rewrites the file the previous round damaged or removed. Without this the
        // earlier damage would stop the load before the current file was reached.
        ReleaseAllResTables();
        SetUp();
        if (b.text.empty()) {
            Remove(b.file);
        } else {
            Replace(b.file, b.text);
        }
        // Emptied just before the load, so a message found afterwards comes from this round and
        // not from an earlier one.
        log.Clear();
        EXPECT_FALSE(Load());
        EXPECT_TRUE(log.Contains(b.message)) << log.Text();
    }
}

#ifdef QV_DATA_DIR
// A scene without usable path data is no load failure. Its accessor answers null, and the other
// scenes in the list still get theirs.
TEST_F(ResLoadTest, ScenePathsLoadTheWaypointsOfEachListedScene) {
    // Scene 1 holds the sample world's waypoints; scene 2's directory is
    // refused; scene 3 has no path data; scene 4's is no node set; scene 5
    // is listed twice, the second time without data, and keeps the first.
    const qv_test::Bytes sample = qv_test::ReadFileBytes(std::string(QV_DATA_DIR) + "/scene/sample/path.dat");
    // Guards the whole test: with an unreadable sample file the scratch scenes would hold nothing
    // and the null checks below would pass for the wrong reason.
    ASSERT_FALSE(sample.empty());
    ASSERT_TRUE(qv_test::WriteFile(m_dirs.common + "scene/a/path.dat", sample));
    ASSERT_TRUE(qv_test::WriteFile(m_dirs.common + "scene/e/path.dat", sample));
    Replace(m_dirs.common + "scene/d/path.dat", "not a node set");
    Replace(m_dirs.common + "table/scenes.csv",
            "ID,Directory\r\n1,scene/a/\r\n2,../scene/a/\r\n3,scene/c/\r\n4,scene/d/\r\n5,scene/e/\r\n5,scene/c/\r\n");
    ASSERT_TRUE(Load());
    // The path is refused for its ".." and not for lack of data: a file was written to scene/a,
    // which scene 1 loads without trouble.
    EXPECT_TRUE(log.Contains("column 'Directory' refused: '../scene/a/'"));
    EXPECT_EQ(GetScenePathRes(2), nullptr);
    EXPECT_EQ(GetScenePathRes(3), nullptr);
    EXPECT_EQ(GetScenePathRes(4), nullptr);
    // Scene 5 is listed first with data and then with a folder that has none; the second line must
    // not wipe out the first.
    EXPECT_NE(GetScenePathRes(5), nullptr);

    // The sample world: one waypoint per block of its 3 x 3 grid, each
    // reachable from every other through the next-hop table.
    QvPathNodeMgr* nodes = GetScenePathRes(1);
    ASSERT_NE(nodes, nullptr);
    ASSERT_NE(nodes->GetSet(), nullptr);
    const int32_t count = int32_t(nodes->GetSet()->m_listNodes.size());
    ASSERT_EQ(count, 9);
    // Waypoint ids are taken to run from 1 to count without gaps. The two loops try each ordered
    // pair, 9 x 8 = 72 walks.
    for (int32_t from = 1; from <= count; ++from) {
        for (int32_t to = 1; to <= count; ++to) {
            if (from == to) continue;
            SCOPED_TRACE(std::to_string(from) + "->" + std::to_string(to));
            int32_t at = from;
            // Follows the table one hop at a time. Among 9 points a walk without repeats needs at
            // most 8 hops, so the limit of count steps is ample and still ends a table that sends
            // the walker round in a circle.
            for (int32_t steps = 0; at != to && steps < count; ++steps) {
                QvPathNode* next = nodes->NextHop(at, to);
                ASSERT_NE(next, nullptr);
                at = next->m_iId;
            }
            EXPECT_EQ(at, to);
        }
    }
    const QvPathNode* first = nodes->FindById(1);
    ASSERT_NE(first, nullptr);
    // Asked for the point nearest to a waypoint's own position, the set must give back that very
    // object, hence the comparison of pointers.
    EXPECT_EQ(nodes->FindNearest(first->m_iBlockId, first->m_iX, first->m_iY), first);

    ReleaseAllResTables();
    EXPECT_EQ(GetScenePathRes(1), nullptr);
    EXPECT_EQ(GetScenePathRes(5), nullptr);
}
#endif

// Starts from a complete folder and damages it in steps, reading the report after each. A full
// check needs all five generators and the creature files; leave one out and the first expectation
// of status 0 no longer holds.
TEST(QvRes, CheckReportsProblemsWithFileLineAndColumn) {
    qv_test::ScratchDir dir("qvres");
    std::string error;
    CopyCreatureFiles(dir.Path());
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error));
    ASSERT_TRUE(WriteSampleItemTables(dir.Path().string(), SAMPLE_RES_REGION, &error));
    ASSERT_TRUE(WriteSampleSkillTables(dir.Path().string(), SAMPLE_RES_REGION, &error));
    ASSERT_TRUE(WriteSampleChatConfig(dir.Path().string(), &error));
    ASSERT_TRUE(qvWriteSampleMinimap(dir.Path().string(), &error)) << error;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(qvResMain({"check", dir.Path().string()}, out, err), 0) << out.str();
    EXPECT_NE(out.str().find("without a problem"), std::string::npos);

    // The scene tables and the minimap are part of the check.
    std::filesystem::remove(dir.Path() / "minimap/sample/sample_2_2_3.bmp");
    // The row uses region 9, which scene 3 does not have. The missing tile and this row must both
    // appear in the one report, so the check may not stop at the first problem.
    qv_test::WriteFile(dir.Path() / "local/common/table/reborn_sample.csv", "ID,Name,area\n9,x,0 0 1 1\n");
    std::ostringstream scenes;
    EXPECT_EQ(qvResMain({"check", dir.Path().string()}, scenes, err), 1);
    EXPECT_NE(scenes.str().find("tile minimap/sample/sample_2_2_3.bmp is missing"), std::string::npos) << scenes.str();
    EXPECT_NE(scenes.str().find("Can not find the region 9 in the scene 3."), std::string::npos) << scenes.str();
    // Puts the removed tile back. The reborn table stays damaged, so from here on status 1 alone
    // says little and the text has to be read.
    ASSERT_TRUE(qvWriteSampleMinimap(dir.Path().string(), &error)) << error;

    const SResDirs dirs = ResDirsFor(dir.Path().string(), SAMPLE_RES_REGION);
    ASSERT_TRUE(qv_test::WriteFile(dirs.common + "table/npc.csv", "ID,Type,EffectResist\r\n1,1,0;3\r\n2,1,17\r\n"));
    std::ostringstream bad;
    EXPECT_EQ(qvResMain({"check", dir.Path().string()}, bad, err), 1);
    EXPECT_NE(bad.str().find("Res Table '" + dirs.common + "table/npc.csv': line 2, column 'EffectResist' refused: '17'"),
              std::string::npos)
        << bad.str();
    // The summary distinguishes damage that stops the load from problems found around tables that
    // do load; the next test meets the other wording.
    EXPECT_NE(bad.str().find("the load FAILS"), std::string::npos);

    std::ostringstream usage;
    // An unknown command is wrong usage, status 2, not a data problem.
    EXPECT_EQ(qvResMain({"nope"}, usage, err), 2);
}

// Each broken name of the model, ride and appearance tables is one line that
// says which row and which file; the folder missing altogether is one line.
TEST(QvRes, CheckFindsEveryCreatureFileTheTablesNameAndReportsWhatIsMissing) {
    qv_test::ScratchDir dir("qvres_models");
    std::string error;
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error));
    ASSERT_TRUE(WriteSampleItemTables(dir.Path().string(), SAMPLE_RES_REGION, &error));
    ASSERT_TRUE(WriteSampleSkillTables(dir.Path().string(), SAMPLE_RES_REGION, &error));
    ASSERT_TRUE(WriteSampleChatConfig(dir.Path().string(), &error));
    ASSERT_TRUE(qvWriteSampleMinimap(dir.Path().string(), &error)) << error;
    std::ostringstream none, err;
    // Without the creature folder the exit status is 1 although the tables load. The summary
    // counts exactly one problem, so the models do not each add a line for their missing file.
    EXPECT_EQ(qvResMain({"check", dir.Path().string()}, none, err), 1);
    EXPECT_NE(none.str().find("ERRO: model/actor: no such folder"), std::string::npos) << none.str();
    EXPECT_NE(none.str().find("qvres: 1 problem(s); the load succeeds"), std::string::npos) << none.str();

    // Only now are the files copied in, after the run that needed them absent.
    CopyCreatureFiles(dir.Path());
    const SResDirs dirs = ResDirsFor(dir.Path().string(), SAMPLE_RES_REGION);
    const std::string header = qv_test::ReadFileText(dirs.common + "table/model.csv").substr(0, 400);
    // Keeps the generated title line and drops its rows, so the handmade rows below follow the
    // real column order. The line has to end within the 400 characters read: if no line break is
    // found, npos + 1 wraps to 0 and the titles come out empty.
    const std::string columns = header.substr(0, header.find('\n') + 1);
    // Rows by column: ID,dynamic,waitingPoseCount,modelScale,visible,act,hitPoint,dotHitPoint,replaceSkin,
    // replaceMat,hairSkin,headSkin,bodySkin,handSkin,footSkin,party,weapon1,weapon1Link,weapon1DrawInLink,
    // weapon2,weapon2Link,weapon2DrawInLink,modelRadius,moveType,moveSpeed,vanishType,deadModel,...
    const std::string rows =
        "1,1,2,1;1;1,1,user_em,chest,head,,,user_em_hair,no_head,user_em_body,,,0,,r_hand,back,,,,0.5,0,100,0,,,,,,1\r\n"
        "2,0,2,1;1;1,1,wolf,tail_tip,,,,,,,,,0,weapon_none,,,,,,0.5,2,90,4,,,,,,0\r\n"
        "3,0,3,1;1;1,1,door,root,,,,,,,,,0,,,,,,,0.5,0,90,0,,,eff_none,root,,0\r\n"
        "4,0,0,1;1;1,1,..\\..\\etc\\wolf,,,,,,,,,,0,,,,,,,0.5,0,90,0,,,,,,0\r\n"
        "5,0,0,1;1;1,1,no_such_body,,,,,,,,,,0,,,,,,,0.5,0,90,0,,,,,,0\r\n"
        "6,0,0,1;1;1,1,user_fm,,,,,,,user_em_body,,,0,,,,,,,0.5,0,90,0,,,,,,0\r\n";
    // The damage sits in single cells. Row 2 has vanishType 4 beside an empty deadModel, row 3 a
    // waitingPoseCount of 3 on a door that has no waiting pose, and row 4 an act that climbs out
    // with "..".
    ASSERT_TRUE(qv_test::WriteFile(dirs.common + "table/model.csv", columns + rows));
    // One sound mount and one broken one. The horse should pass; the door is at fault both as a
    // mount, for its seat bone and its walk pose, and for model 1, which has no pose to ride it.
    ASSERT_TRUE(qv_test::WriteFile(dirs.common + "table/ride.csv", "model,ride_pose,speed\nhorse,ride_horse,220\ndoor,ride_door,200\n"));
    // Again a good and a bad row: hair_000 must not be mentioned at all, hair_999 must be.
    ASSERT_TRUE(qv_test::WriteFile(dirs.common + "table/new_role_hair.csv", "party,sex,hair,hairSkin,hairName\n0,0,0,hair_000,a\n0,0,1,hair_999,b\n"));
    std::ostringstream out;
    EXPECT_EQ(qvResMain({"check", dir.Path().string()}, out, err), 1);
    const std::string text = out.str();
    const char* const expected[] = {
        "ERRO: model.csv: model 1: no skin \"no_head\"",
        "ERRO: model.csv: model 1 riding door: the actor has no pose \"ride_door\"",
        "ERRO: model.csv: model 2: hitPoint names bone \"tail_tip\", which the actor lacks",
        "ERRO: model.csv: model 2: no actor \"weapon_none\"",
        "ERRO: model.csv: model 2: \"vanishType\" 4 without a \"deadModel\"",
        "ERRO: model.csv: model 3: the actor has no pose \"waiting\"",
        "ERRO: model.csv: model 3: no actor \"eff_none\"",
        "ERRO: model.csv: model 4: the name \"..\\..\\etc\\wolf\" leaves the data folder",
        "ERRO: model.csv: model 5: no actor \"no_such_body\"",
        "ERRO: ride.csv: mount door: the rider's seat names bone \"B_ride\", which the actor lacks",
        "ERRO: ride.csv: mount door: the actor has no pose \"walk\"",
        "ERRO: new_role_hair.csv: hair_999: no skin \"hair_999\"",
    };
    for (const char* line : expected) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // A skin made for another school's body uses bones that body has too: the
    // check is by bone, so it passes; a pose the door lacks is not asked of it.
    EXPECT_EQ(text.find("model 6: the skin"), std::string::npos) << text;
    // Which poses are required depends on the role. As a mount the door is reported for having no
    // walk, as a plain model it is not.
    EXPECT_EQ(text.find("model 3: the actor has no pose \"walk\""), std::string::npos) << text;
    // Guards against a check that simply complains about each row.
    EXPECT_EQ(text.find("hair_000"), std::string::npos) << text;
    // A name that would leave the folder is not looked for.
    EXPECT_EQ(text.find("etc/wolf.qva"), std::string::npos) << text;
}

// The check prints the chat settings' list and fails on broken settings.
TEST(QvRes, CheckLoadsTheChatSettingsAndPrintsTheirList) {
    qv_test::ScratchDir dir("qvres_chat");
    std::string error;
    CopyCreatureFiles(dir.Path());
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error));
    ASSERT_TRUE(WriteSampleItemTables(dir.Path().string(), SAMPLE_RES_REGION, &error));
    ASSERT_TRUE(WriteSampleSkillTables(dir.Path().string(), SAMPLE_RES_REGION, &error));
    ASSERT_TRUE(WriteSampleChatConfig(dir.Path().string(), &error));
    ASSERT_TRUE(qvWriteSampleMinimap(dir.Path().string(), &error)) << error;
#ifdef QV_DATA_DIR
    // The generator and the committed file are kept equal, so a change to one has to be made in
    // the other.
    EXPECT_EQ(qv_test::ReadFileText(dir.Path() / "local/common/config/chat.lua"),
              qv_test::ReadFileText(std::filesystem::path(QV_DATA_DIR) / "local/common/config/chat.lua"))
        << "the committed chat settings are what the generator writes";
#endif
    std::ostringstream out, err;
    EXPECT_EQ(qvResMain({"check", dir.Path().string()}, out, err), 0) << out.str();
    EXPECT_NE(out.str().find("chat: Frequency 0, 30, -1 "), std::string::npos) << out.str();

    // Broken settings, checked alone (the whole check runs the same function).
    const SResDirs dirs = ResDirsFor(dir.Path().string(), SAMPLE_RES_REGION);
    // A chat.lua text, or null for no file at all, with a part of the message it must give.
    struct Case {
        const char* script;   // null: none
        const char* line;
    };
    const Case cases[] = {
        {nullptr, "[CGameSystemChatShared::Init] Load chat.lua ERROR!"},
        {"Frequency = {", "[CGameSystemChatShared::Init] Load chat.lua ERROR!"},
        {"Frequency = {}", "config/chat.lua: the \"Frequency\" table of the chat settings is empty"},
        {"Other = 1", "has no \"Frequency\" table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Clears the previous case's file first, so the null case really runs without one. The
        // first case finds the generated file here.
        std::filesystem::remove(dirs.common + "config/chat.lua");
        if (c.script) {
            ASSERT_TRUE(qv_test::WriteFile(dirs.common + "config/chat.lua", c.script));
        }
        // A capture of its own for each case, so a line logged by an earlier case cannot satisfy
        // this one.
        qv_test::ScopedLogCapture log;
        std::ostringstream broken;
        EXPECT_FALSE(CheckChatSettings(dirs, broken));
        // The problems go to the log; the stream is for the settings' list and stays empty when
        // there is none to print.
        EXPECT_EQ(broken.str(), "");
        EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    }
    // A missing table is reported once, by the start itself.
    qv_test::ScopedLogCapture log;
    std::ostringstream missing;
    EXPECT_FALSE(CheckChatSettings(dirs, missing));
    // The file of the last case, "Other = 1", is still in place. One mention in the whole log
    // means the caller does not repeat what the start has already said.
    EXPECT_EQ(log.Count("Frequency"), 1) << log.Text();
}

// The title line is not taken to be the first one: it is the line that holds the key text in a
// cell. That lets a table carry notes above its titles, and the position of the key cell gives the
// key column.
TEST(QvRes, CsvPrintsAGameCsvTableAsTheLoaderSeesIt) {
    qv_test::ScratchDir dir("qvres_csv");
    const std::string file = dir / "t.csv";
    ASSERT_TRUE(qv_test::WriteFile(file, "note,,\n,,\nName,ID,Cost\n\"a,b\",1,5\nx,2,\n"));
    // Titles without data: a valid table, reported with 0 data lines and no line to start from.
    ASSERT_TRUE(qv_test::WriteFile(dir / "titles.csv", "ID,Name\n"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"csv", file, "ID"}, 0,
         file + ": title line 2, key column 1 (\"ID\"), 2 data line(s) from line 3\n2: Name,ID,Cost\n3: \"a,b\",1,5\n"
                "4: x,2,\n",
         ""},
        {{"csv", file, "Cost", "table"}, 0,
         file + ": title line 2, key column 2 (\"Cost\"), 2 data line(s) from line 3\n2: Name,ID,Cost\n3: \"a,b\",1,5\n"
                "4: x,2,\n",
         ""},
        {{"csv", dir / "titles.csv", "ID"}, 0, dir / "titles.csv" + ": title line 0, key column 0 (\"ID\"), 0 data line(s)\n0: ID,Name\n", ""},
        {{"csv", file, "Weight"}, 1, "", "qvres: no cell of " + file + " is \"Weight\"\n"},
        {{"csv", dir / "none.csv", "ID"}, 1, "", "qvres: no file " + dir / "none.csv" + "\n"},
        {{"csv", file}, 2, "", "usage: qvres csv FILE KEY [CATEGORY] (qvres --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::ostringstream out, err;
        // Output and error text are compared whole, so a failing case must also leave standard
        // output empty.
        EXPECT_EQ(qvResMain(c.args, out, err), c.status);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

// These answers come without any table to read: a folder that is absent, one that lacks the
// region's folder, a request for help, and a switch the command does not know. The unknown switch
// gives 2 even though a folder follows it.
TEST(QvRes, AFolderWithoutTablesIsOneLineAndHelpAndUnknownSwitchesAnswer) {
    qv_test::ScratchDir dir("qvres_missing");
    const std::string missing = (dir.Path() / "no_such_folder").string();
    const std::string empty = dir.Path().string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;   // start of standard output
        std::string err;   // the whole of standard error
    };
    const Case cases[] = {
        {{"check", missing}, 1, "", "qvres: no folder " + missing + "\n"},
        {{"check", empty}, 1, "", "qvres: " + empty + " is no data folder: it has no local/cn/\n"},
        {{"--help"}, 0, "usage: qvres check DIR [REGION]\n", ""},
        {{"check", "-h"}, 0, "usage: qvres check DIR [REGION]\n", ""},
        {{"check", "--all", empty}, 2, "", "qvres: unknown switch '--all' (qvres --help lists them)\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(qvResMain(c.args, out, err), c.status) << c.args.back();
        // Compares only as many characters as the case gives, since the help text goes on after
        // its first line. For an empty expectation this compares two empty strings, so it speaks
        // only for the help cases.
        EXPECT_EQ(out.str().substr(0, c.out.size()), c.out) << c.args.back();
        EXPECT_EQ(err.str(), c.err) << c.args.back();
    }
}

// One command looks an id up among the skills and the effects. The second half shows that the
// check follows references between rows and does not merely parse them.
TEST(QvRes, SkillPrintsARowsParametersAndCheckCoversTheSkillTables) {
    qv_test::ScratchDir dir("qvres_skill");
    std::string error;
    CopyCreatureFiles(dir.Path());
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error));
    ASSERT_TRUE(WriteSampleItemTables(dir.Path().string(), SAMPLE_RES_REGION, &error));
    ASSERT_TRUE(WriteSampleSkillTables(dir.Path().string(), SAMPLE_RES_REGION, &error));
    std::ostringstream out, err;
    ASSERT_EQ(qvResMain({"skill", "102", dir.Path().string()}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("skill 102 \"\xBB\xF0\xD3\xA1\""), std::string::npos) << out.str();   // the fire seal
    EXPECT_NE(out.str().find("phases: pre-act launch"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("adding talent: 203"), std::string::npos) << out.str();
    std::ostringstream effect;
    // The same command with an effect's id; the word at the start of the output tells which kind
    // of row was found.
    ASSERT_EQ(qvResMain({"skill", "901", dir.Path().string()}, effect, err), 0);
    EXPECT_NE(effect.str().find("effect 901 \"\xD7\xC6\xC9\xD5\""), std::string::npos) << effect.str();
    std::ostringstream none, noneErr;
    EXPECT_EQ(qvResMain({"skill", "4444", dir.Path().string()}, none, noneErr), 1);
    EXPECT_NE(noneErr.str().find("no skill or effect 4444"), std::string::npos);
    std::ostringstream bad, badErr;
    // "12x" starts with a number but is not one, so it counts as wrong usage; 4444 above is a
    // proper id that merely has no row.
    EXPECT_EQ(qvResMain({"skill", "12x", dir.Path().string()}, bad, badErr), 2);

    // A talent naming a skill that is not there fails the check.
    const SResDirs dirs = ResDirsFor(dir.Path().string(), SAMPLE_RES_REGION);
    // Skill 5 is a talent that points at skill 77, and 5 is the only row left in the table.
    ASSERT_TRUE(qv_test::WriteFile(dirs.common + "table/skill.csv", "ID,ReleaseType,IsTalent,Talents\r\n5,1,1,77\r\n"));
    std::ostringstream broken;
    EXPECT_EQ(qvResMain({"check", dir.Path().string()}, broken, err), 1);
    // Status 1 could come from any problem in the folder. The id in the text is what ties it to
    // the talent.
    EXPECT_NE(broken.str().find("[ID=77]"), std::string::npos) << broken.str();
}

TEST(QvRes, NpcPrintsEachSampleKindWithItsEntriesAndMask) {
    qv_test::ScratchDir dir("qvres_npc");
    std::string error;
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error)) << error;
    // An NPC id and the pieces of text its printout must contain.
    struct Case {
        const char* id;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"1", {"class CGameNpc, creature type 2", "entries: talk task identify smithing bank rtl graduate tptc\n", "mask for a sample player: 0x150,"}},
        {"5", {"class CGameNpc, creature type 2", "entries: none", "mask for a sample player: 0x1,"}},
        {"25", {"class CGameDoor, creature type 4", "mask for a sample player: 0x4,"}},
        {"26", {"class CGamePickNpc, creature type 5", "related tasks: 2"}},
        {"27", {"class CGameFlagNpc, creature type 6", "mask for a sample player: 0x10000000"}},
        {"28", {"class CGameWarAttackerFlagNpc, creature type 7"}},
        {"29", {"class CGameWarControlFlagNpc, creature type 8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::ostringstream out, err;
        ASSERT_EQ(qvResMain({"npc", c.id, dir.Path().string()}, out, err), 0) << err.str();
        // Some pieces end in a comma or a line break for a reason: "0x1," cannot match the start
        // of 0x150, and the break after the last entry shows that no further entry follows.
        for (const std::string& line : c.lines) EXPECT_NE(out.str().find(line), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find("FAILS"), std::string::npos) << out.str();
    }
    std::ostringstream none, noneErr, bad, badErr;
    EXPECT_EQ(qvResMain({"npc", "999", dir.Path().string()}, none, noneErr), 1);
    EXPECT_NE(noneErr.str().find("no NPC 999"), std::string::npos);
    // A negative id is refused as an argument, unlike 999, which is well formed but has no row.
    EXPECT_EQ(qvResMain({"npc", "-3", dir.Path().string()}, bad, badErr), 2);
}

// "qvres pet": a tameable sample monster as a pet, and one that is not.
TEST(QvRes, PetPrintsATameableRowAndTheNewPet) {
    qv_test::ScratchDir dir("qvres_pet");
    std::string error;
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error)) << error;
    std::ostringstream out, err;
    // NPC 8 is the level 5 wolf of the first errand, and the new pet starts at that same level 5.
    ASSERT_EQ(qvResMain({"pet", "8", dir.Path().string()}, out, err), 0) << err.str();
    for (const char* line : {"tame type 3", "foods: 0", "pet skills: 1008", "pet row 3: type 3",
                             "a new pet: slot 1, carried, enjoy 50, close 0, level 5", "energy 100/100",
                             "skills 1008 0 0 0 0"})
        EXPECT_NE(out.str().find(line), std::string::npos) << line << "\n" << out.str();
    std::ostringstream wild, wildErr;
    // An NPC that cannot be tamed is still an answer, so the status is 0 and only the text says
    // no.
    ASSERT_EQ(qvResMain({"pet", "1", dir.Path().string()}, wild, wildErr), 0);
    EXPECT_NE(wild.str().find("cannot be tamed"), std::string::npos) << wild.str();
    std::ostringstream bad, badErr;
    EXPECT_EQ(qvResMain({"pet", "x", dir.Path().string()}, bad, badErr), 2);
}

// The command shows single classes, the check covers the dungeon scripts as a whole: the script
// broken at the end is not the one class 1 was printed with.
TEST(QvRes, DungeonPrintsAClassAndCheckStartsTheDungeonSystem) {
    qv_test::ScratchDir dir("qvres_dungeon");
    std::string error;
    CopyCreatureFiles(dir.Path());
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error));
    ASSERT_TRUE(WriteSampleItemTables(dir.Path().string(), SAMPLE_RES_REGION, &error));
    ASSERT_TRUE(WriteSampleSkillTables(dir.Path().string(), SAMPLE_RES_REGION, &error));
    std::ostringstream out, err;
    ASSERT_EQ(qvResMain({"dungeon", "1", dir.Path().string()}, out, err), 0) << err.str() << out.str();
    EXPECT_NE(out.str().find("against the environment"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("revive cells (42, 42, 0) and (62, 62, 0)"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("script script/dungeon/trial.lua (loaded)"), std::string::npos) << out.str();
    std::ostringstream pvp;
    ASSERT_EQ(qvResMain({"dungeon", "2", dir.Path().string()}, pvp, err), 0);
    EXPECT_NE(pvp.str().find("between players"), std::string::npos) << pvp.str();
    std::ostringstream none, noneErr;
    EXPECT_EQ(qvResMain({"dungeon", "9", dir.Path().string()}, none, noneErr), 1);
    EXPECT_NE(noneErr.str().find("no dungeon class 9"), std::string::npos);
    std::ostringstream bad, badErr;
    EXPECT_EQ(qvResMain({"dungeon", "x", dir.Path().string()}, bad, badErr), 2);

    // A class script that does not load fails the check.
    const SResDirs dirs = ResDirsFor(dir.Path().string(), SAMPLE_RES_REGION);
    // An unfinished function is a syntax error, so the script fails when it is loaded, before
    // anything in it could run.
    ASSERT_TRUE(qv_test::WriteFile(dirs.common + "script/dungeon/arena.lua", "function ("));
    std::ostringstream broken;
    EXPECT_EQ(qvResMain({"check", dir.Path().string()}, broken, err), 1);
    EXPECT_NE(broken.str().find("script/dungeon/arena.lua] FAILED"), std::string::npos)
        << broken.str();
}

// The same kind of text goes through different chains. In the system chain #R sets a colour, #r
// ends the line and #12 is a face, so only "hix" is left as plain text. In the player chain #R
// sets no colour and just its letter stays, while GM turns into two stars.
TEST(QvRes, ChatPrintsAChainsControlsAndRichtextALine) {
    qv_test::ScratchDir dir("qvres_chat");
    std::string error;
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error)) << error;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;
    };
    const std::string data = dir.Path().string();
    const Case cases[] = {
        {{"chat", "system", "#Rhi#r#12x", data}, 0,
         {"  Colour FFFF0000\n  \"hi\"\n  EndLine\n  Face 12\n  \"x\"\n", "plain: hix\n"}},
        {{"chat", "player", "#Ra GM", data}, 0, {"  \"Ra \"\n  \"**\"\n", "plain: Ra **\n"}},
        {{"chat", "filtered", "GM#r", data}, 0, {"plain: **\n"}},
        {{"chat", "send", "/t hello", data}, 0, {"  NetFlag 2\n  Content \"hello\"\n", "sent: channel 2, content \"hello\""}},
        {{"chat", "send", "/ hug", data}, 0, {"  Talk \"$N", "sent: channel 1, content \"", "<target>"}},
        {{"richtext", "#Rabc#n d<"}, 0,
         {"<Line><Items><Item text=\"abc\" color=\"#ffe01111\" /><Item text=\" d&lt;\" color=\"#ffe0e0e0\" />"
          "</Items></Line>\n"}},
    };
    for (const Case& c : cases) {
        // Labels a failure with the text under test. The chat cases have 4 arguments, so index 2
        // is the text; the richtext case has 2, where index 2 would be past the end, and 2 % 2 = 0
        // falls back to the command's name.
        SCOPED_TRACE(c.args[2 % c.args.size()]);
        std::ostringstream out, err;
        EXPECT_EQ(qvResMain(c.args, out, err), c.status) << err.str();
        // The pieces contain line breaks and indents, so they also fix the order of neighbouring
        // controls: after the colour comes "hi", then the end of the line.
        for (const std::string& line : c.lines) EXPECT_NE(out.str().find(line), std::string::npos) << out.str();
    }
    std::ostringstream out, err;
    // A wrong chain name is wrong usage and gives 2, while a data folder that cannot be read gives
    // 1 below.
    EXPECT_EQ(qvResMain({"chat", "loud", "x", data}, out, err), 2);
    EXPECT_NE(err.str().find("'loud' is no chat chain"), std::string::npos);
    std::ostringstream none, noneErr;
    EXPECT_EQ(qvResMain({"chat", "system", "x", (dir.Path() / "nowhere").string()}, none, noneErr), 1);
    EXPECT_NE(noneErr.str().find("do not load"), std::string::npos) << noneErr.str();
}

// Shops are asked for by the NPC who owns them, not by their own id. The test then damages the two
// files that belong to trade, one after the other.
TEST(QvRes, ShopPrintsAShopWithItsPricesAndCheckCoversTheShopTables) {
    qv_test::ScratchDir dir("qvres_shop");
    std::string error;
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error)) << error;
    ASSERT_TRUE(WriteSampleItemTables(dir.Path().string(), SAMPLE_RES_REGION, &error)) << error;
#ifdef QV_DATA_DIR
    for (const char* file : {"local/common/table/npc_shop.csv", "local/cn/point_shop.csv",
                             "local/common/config/battle.lua"}) {
        EXPECT_EQ(qv_test::ReadFileText(dir.Path() / file),
                  qv_test::ReadFileText(std::filesystem::path(QV_DATA_DIR) / file))
            << file << ": the committed file is what the generator writes";
    }
#endif
    // The PK, duel and NPC link texts are rows of the message table.
    const std::string messages = qv_test::ReadFileText(dir.Path() / "local/cn/language/message.csv");
    // Looks for the complete row, from the line break before the key to the one after the text, so
    // a key that is only the tail of a longer one does not count.
    for (const auto& [key, text] : SampleEconomyTexts())
        EXPECT_NE(messages.find("\n" + key + "," + text + "\r\n"), std::string::npos) << key;
    std::ostringstream out, err;
    // The argument 2 is the NPC: the printout is shop 1, which NPC 2 owns.
    ASSERT_EQ(qvResMain({"shop", "2", dir.Path().string()}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("shop 1 \"Sample store\" of NPC 2, sale rate 2\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("  limited 2003 "), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("; up to 5, one every 60 s\n"), std::string::npos) << out.str();
    std::ostringstream none, noneErr;
    EXPECT_EQ(qvResMain({"shop", "9", dir.Path().string()}, none, noneErr), 1);
    EXPECT_NE(noneErr.str().find("NPC 9 owns no shop"), std::string::npos) << noneErr.str();
    // Shares its streams with the call before, which is fine because only the status is looked at.
    EXPECT_EQ(qvResMain({"shop", "x", dir.Path().string()}, none, noneErr), 2);
    const SResDirs dirs = ResDirsFor(dir.Path().string(), SAMPLE_RES_REGION);
    // Calls the check function directly, so that the result speaks for this file and not for the
    // rest of the folder.
    ASSERT_TRUE(qv_test::WriteFile(dirs.common + "config/battle.lua", "PkPunish_GoldRate = {1, 2}\n"));
    EXPECT_FALSE(CheckEconomyData(dirs));
    ASSERT_TRUE(qv_test::WriteFile(dirs.common + "table/npc_shop.csv", "ID,OwnerID,SaleItems\n1,1,\"1,2\"\n"));
    // Shop 1 is now wanted from a table that is refused. The error names the shop tables, although
    // battle.lua is still damaged as well.
    EXPECT_EQ(qvResMain({"shop", "1", dir.Path().string()}, none, noneErr), 1);
    EXPECT_NE(noneErr.str().find("the shop tables"), std::string::npos) << noneErr.str();
}

// Prints one building class with what it needs and costs, then damages the guild settings and
// expects both the check and the command to refuse.
TEST(QvRes, GuildBuildingPrintsAClassWithItsCostsAndCheckCoversTheGuildFiles) {
    qv_test::ScratchDir dir("qvres_guild");
    std::string error;
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error)) << error;
#ifdef QV_DATA_DIR
    for (const char* file : {"local/cn/guild_building.csv", "local/common/config/guild.lua"}) {
        EXPECT_EQ(qv_test::ReadFileText(dir.Path() / file),
                  qv_test::ReadFileText(std::filesystem::path(QV_DATA_DIR) / file))
            << file << ": the committed file is what the generator writes";
    }
#endif
    std::ostringstream out, err;
    ASSERT_EQ(qvResMain({"guild-building", "2", dir.Path().string()}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("NPC 72, 0 friend NPC(s), built from rank 3, 5 level(s)\n  needs building 1 at level 1\n"),
              std::string::npos)
        << out.str();
    // Costs belong to a step between two levels, so a class of 5 levels lists them as pairs such
    // as 2 -> 3.
    EXPECT_NE(out.str().find("  level 2 -> 3: 240 min, 20 gold, 300 points, 5 member(s) of level 30\n"),
              std::string::npos)
        << out.str();
    std::ostringstream none, noneErr;
    EXPECT_EQ(qvResMain({"guild-building", "9", dir.Path().string()}, none, noneErr), 1);
    EXPECT_NE(noneErr.str().find("no building class 9"), std::string::npos) << noneErr.str();
    EXPECT_EQ(qvResMain({"guild-building", "x", dir.Path().string()}, none, noneErr), 2);
    const SResDirs dirs = ResDirsFor(dir.Path().string(), SAMPLE_RES_REGION);
    // The same call has to succeed before the damage; otherwise the refusal after it would prove
    // nothing about guild.lua.
    EXPECT_TRUE(CheckGuildData(dirs));
    ASSERT_TRUE(qv_test::WriteFile(dirs.common + "config/guild.lua", "MainToTerrPos = {1, 2}\n"));
    EXPECT_FALSE(CheckGuildData(dirs));
    // Class 2 was printed without trouble above. Its own table is unchanged, yet the command
    // refuses while the settings do not load.
    EXPECT_EQ(qvResMain({"guild-building", "2", dir.Path().string()}, none, noneErr), 1);
    EXPECT_NE(noneErr.str().find("do not load"), std::string::npos) << noneErr.str();
}

// A station can be named or numbered: "town" and "2" are both found. An unknown station gives 1
// and an empty argument 2.
TEST(QvRes, TrafficPrintsAStationsRoutesAndCheckCoversTheRouteTables) {
    qv_test::ScratchDir dir("qvres_traffic");
    std::string error;
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error)) << error;
    std::ostringstream out, err;
    ASSERT_EQ(qvResMain({"traffic", "town", dir.Path().string()}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("station 1 \"town\""), std::string::npos) << out.str();
    // The two routes show both forms of the level limit: 30-60 with a lower and an upper end, and
    // a single 1.
    EXPECT_NE(out.str().find("-> 3 \"lake\": fare 250 copper, levels 30-60\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("-> 2 \"field\": fare 100 copper, levels 1\n"), std::string::npos) << out.str();
    // The link stands inside a markup attribute, so the & between its parameters has to appear
    // escaped as &amp;.
    EXPECT_NE(out.str().find("hlink=\"String:traffic:Station?from=1&amp;to=3\""), std::string::npos) << out.str();
    std::ostringstream byId;
    EXPECT_EQ(qvResMain({"traffic", "2", dir.Path().string()}, byId, err), 0);
    EXPECT_NE(byId.str().find("station 2 \"field\""), std::string::npos) << byId.str();
    std::ostringstream none, noneErr;
    EXPECT_EQ(qvResMain({"traffic", "9", dir.Path().string()}, none, noneErr), 1);
    EXPECT_NE(noneErr.str().find("no station '9'"), std::string::npos) << noneErr.str();
    EXPECT_EQ(qvResMain({"traffic", "", dir.Path().string()}, none, noneErr), 2);

    const SResDirs dirs = ResDirsFor(dir.Path().string(), SAMPLE_RES_REGION);
    ASSERT_TRUE(qv_test::WriteFile(dirs.common + "table/traffic_lev.csv",
                                   "From,town,field,lake,pass\ntown,0,30;40;50,,\nfield,,0,,\nlake,,,0,\npass,,,,0\n"));
    std::ostringstream broken;
    EXPECT_EQ(qvResMain({"check", dir.Path().string()}, broken, err), 1);
    EXPECT_NE(broken.str().find("Traffic  Error!(line = 1, col = 2)"), std::string::npos) << broken.str();
    // The command reads the same tables, so it cannot answer for a station either, even one whose
    // row it printed before.
    EXPECT_EQ(qvResMain({"traffic", "town", dir.Path().string()}, none, noneErr), 1);
}

// The task command takes a task and a user level, the inherence command an inherence and a level.
// The first two calls differ only in the level, 20 against 5, and show the accept rule turning.
TEST(QvRes, TaskAndInherencePrintTheTextsAndTheSkillAndCheckCoversTheInherenceTables) {
    qv_test::ScratchDir dir("qvres_task");
    std::string error;
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error)) << error;
    std::ostringstream out, err;
    ASSERT_EQ(qvResMain({"task", "13", "20", dir.Path().string()}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("a user of level 20 may accept it"), std::string::npos) << out.str();
    // 1 hour, 2 minutes and 5 seconds: three different parts below 10, so a swapped or unpadded
    // one would show.
    EXPECT_NE(out.str().find(" 01:02:05\""), std::string::npos) << out.str();   // the time limit
    EXPECT_NE(out.str().find("(200%)"), std::string::npos) << out.str();         // the day rate on experience
    std::ostringstream low;
    // A level too low is an answer and not a failure, so the status is still 0.
    ASSERT_EQ(qvResMain({"task", "13", "5", dir.Path().string()}, low, err), 0);
    EXPECT_NE(low.str().find("may not accept"), std::string::npos) << low.str();

    std::ostringstream skill;
    ASSERT_EQ(qvResMain({"inherence", "301", "2", dir.Path().string()}, skill, err), 0) << err.str();
    EXPECT_NE(skill.str().find("school 1\nlevel 2 of 2: skill 11, series points 3\n"), std::string::npos) << skill.str();
    std::ostringstream need;
    ASSERT_EQ(qvResMain({"inherence", "102", "1", dir.Path().string()}, need, err), 0);
    EXPECT_NE(need.str().find("needs inherence 101 at level 1"), std::string::npos) << need.str();
    std::ostringstream none, noneErr;
    // Level 0 is a number but no level of the inherence, so it gives 1, the same as an unknown
    // task, and not 2.
    EXPECT_EQ(qvResMain({"inherence", "101", "0", dir.Path().string()}, none, noneErr), 1);
    EXPECT_EQ(qvResMain({"task", "999", "1", dir.Path().string()}, none, noneErr), 1);
    EXPECT_EQ(qvResMain({"task", "x", "1", dir.Path().string()}, none, noneErr), 2);

    const SResDirs dirs = ResDirsFor(dir.Path().string(), SAMPLE_RES_REGION);
    // BelowParty 9 lies outside the allowed 0 to 5, and the other cells are filled in, so the
    // complaint should be about this one.
    ASSERT_TRUE(qv_test::WriteFile(dirs.common + "table/inherence_series.csv",
                                   "ID,Name,DisplayLine,Icon,Readme,BelowParty\n1,a,1,i,r,9\n"));
    std::ostringstream broken;
    EXPECT_EQ(qvResMain({"check", dir.Path().string()}, broken, err), 1);
    EXPECT_NE(broken.str().find("BelowParty outside 0..5"), std::string::npos) << broken.str();
}

#ifdef QV_DATA_DIR
// The committed sample skill tables are what the generator writes.
TEST(QvRes, CommittedSampleSkillTablesMatchTheGenerator) {
    qv_test::ScratchDir dir("qvres_skill_data");
    std::string error;
    ASSERT_TRUE(WriteSampleSkillTables(dir.Path().string(), SAMPLE_RES_REGION, &error));
    int files = 0;
    // Goes through what the generator wrote and looks for each file in the committed data. A
    // committed file that is not generated goes unnoticed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (!entry.is_regular_file()) continue;
        const auto relative = std::filesystem::relative(entry.path(), dir.Path());
        // Compares bytes, so a changed line ending counts as a difference too.
        EXPECT_EQ(qv_test::ReadFileBytes(entry.path()), qv_test::ReadFileBytes(std::filesystem::path(QV_DATA_DIR) / relative))
            << relative;
        ++files;
    }
    // Keeps the loop from passing on an empty folder, and asks for a conscious change here when
    // the generator gains a file.
    EXPECT_EQ(files, 4);
}

// The skills a sample fight shows, loaded as the client and the server load
// the skill table: the normal attack of the sample sword (skill 1, which the
// scripted server's beasts strike with too), the NPC classes' strikes and
// casts, and the action presentation's rows. Every pose a row plays is a pose
// of the sample bodies that use it, every effect an actor of the data set.
TEST(QvRes, SampleSkillRowsShowPosesAndEffectsOfTheSampleActors) {
    qv_test::ScratchDir dir("qvres_skill_show");
    std::string error;
    ASSERT_TRUE(WriteSampleSkillTables(dir.Path().string(), SAMPLE_RES_REGION, &error)) << error;
    const SResDirs dirs = ResDirsFor(dir.Path().string(), SAMPLE_RES_REGION);
    CGsSkill skills;
    // The order here is common, local, language, the reverse of the order in which
    // LoadAllResTables takes them. The folders have to be set before Init, which reads from them.
    skills.SetResDirs({dirs.common, dirs.local, dirs.language});
    ASSERT_TRUE(skills.Init());
    const std::filesystem::path actors = std::filesystem::path(QV_DATA_DIR) / "model/actor";
    // Collects the pose names of one body from its .qva file. The names are copied into the set
    // because the loaded object is freed on return. A file that does not load, or that holds
    // something other than an actor, gives an empty set.
    auto poses = [&](const char* body) {
        std::unique_ptr<qv_base::QV_ObjectData> object(
            qv_base::qvLoadObjectData((actors / (std::string(body) + ".qva")).string().c_str()));
        auto* actor = dynamic_cast<qv_base::QV_Actor*>(object.get());
        std::set<std::string> names;
        if (actor != nullptr) {
            for (const auto& [name, pose] : actor->m_mapPoses) names.insert(name);
        }
        return names;
    };
    const std::set<std::string> wolf = poses("wolf"), tiger = poses("tiger"), user = poses("user_em");
    // An empty set means the body's file was not read, and each pose check below would fail
    // without saying so.
    ASSERT_FALSE(wolf.empty() || tiger.empty() || user.empty());
    struct SCase {
        int32_t id;
        // Pointers to the three sets above, which stay alive for the whole test.
        std::vector<const std::set<std::string>*> bodies;   // who plays its poses
    };
    const SCase cases[] = {{1, {&user, &wolf, &tiger}}, {11, {&user}},   {101, {&user}},  {102, {&user}},
                           {1008, {&wolf}},             {1018, {&tiger}}, {1108, {&wolf}}, {1124, {&tiger}}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.id);
        const CSkillClass* row = skills.FindSkillClass(c.id);
        ASSERT_NE(row, nullptr);
        const SReleaseParam& param = row->m_ReleaseParam;
        EXPECT_GT(param.PoseTime, 0);
        for (const std::string& pose : {param.graph_PrePose, param.graph_StartPose, param.graph_LoadingPose}) {
            // The pre-pose and the loading pose are optional. The start pose is not, which is
            // checked separately after the loop.
            if (pose.empty()) continue;
            // A pose must exist on each body that plays the skill: skill 1 is used by the user,
            // the wolf and the tiger, so its poses are looked up three times.
            for (const std::set<std::string>* body : c.bodies) EXPECT_EQ(body->count(pose), 1u) << pose;
        }
        EXPECT_FALSE(param.graph_StartPose.empty());
        for (const std::string& effect :
             {param.graph_PreEff, param.graph_StartEff, param.graph_LoadingEff, param.graph_FlyEff, param.graph_HitEff}) {
            // An effect cell may be empty. If it is filled, it names an actor file, so the
            // extension is added here.
            EXPECT_TRUE(effect.empty() || std::filesystem::exists(actors / (effect + ".qva"))) << effect;
        }
    }
    // The presentation's rows are in the same table, with their release parameters.
    qv_base::QvCsv present;
    const std::string text = PresentActionSkillRows();
    ASSERT_TRUE(present.LoadFromText(text.c_str(), text.size()));
    ASSERT_GT(present.GetLineCount(), 1);
    for (int32_t line = 1; line < present.GetLineCount(); ++line) {
        SReleaseParam expected;
        // The generator's row is parsed by the same function that fills a release parameter, then
        // compared field by field with what the skill system loaded. Comparing texts would not do,
        // since the skill table has other columns.
        ASSERT_TRUE(expected.LoadFromLine(present.GetRow(line)));
        const int32_t id = std::atoi(present.GetCellByName(line, "ID"));
        SCOPED_TRACE(id);
        const CSkillClass* row = skills.FindSkillClass(id);
        // A presentation row that never reached the skill table ends the test here, before the
        // pointer is used.
        ASSERT_NE(row, nullptr);
        const SReleaseParam& param = row->m_ReleaseParam;
        EXPECT_EQ(param.PoseTime, expected.PoseTime);
        EXPECT_EQ(param.TargetRange, expected.TargetRange);
        EXPECT_EQ(param.graph_StartPose, expected.graph_StartPose);
        EXPECT_EQ(param.graph_FlyEff, expected.graph_FlyEff);
        EXPECT_EQ(param.graph_MissileType, expected.graph_MissileType);
        EXPECT_EQ(param.graph_MissileParam, expected.graph_MissileParam);
        EXPECT_EQ(param.graph_SceneEff, expected.graph_SceneEff);
        EXPECT_EQ(param.graph_FlyMWPath, expected.graph_FlyMWPath);
        EXPECT_EQ(param.graph_FlyMWEff, expected.graph_FlyMWEff);
        EXPECT_EQ(param.graph_LoadingEffTick, expected.graph_LoadingEffTick);
        EXPECT_EQ(param.graph_LoadingEndPath, expected.graph_LoadingEndPath);
        EXPECT_EQ(param.graph_HitEffLink, expected.graph_HitEffLink);
    }
    // Ends what Init started.
    skills.Shutdown();
}

// The ids of the committed item table's rows (its first column).
std::set<int32_t> SampleItemIds() {
    std::set<int32_t> ids;
    std::istringstream in(qv_test::ReadFileText(std::string(QV_DATA_DIR) + "/local/common/table/item.csv"));
    std::string line;
    std::getline(in, line);   // the titles
    // Stopping at a bare "\r" matters because the file may have two-character line ends, and
    // getline takes off only the "\n". atoi reads the digits up to the first comma.
    while (std::getline(in, line))
        if (!line.empty() && line != "\r") ids.insert(std::atoi(line.c_str()));
    return ids;
}

// The committed language file's rows by id: the cells after the id.
std::map<int32_t, std::vector<std::string>> SampleTextRows(const char* file) {
    std::map<int32_t, std::vector<std::string>> rows;
    std::istringstream in(qv_test::ReadFileText(std::string(QV_DATA_DIR) + "/local/cn/language/" + file));
    std::string line;
    std::getline(in, line);   // the titles
    while (std::getline(in, line)) {
        // The carriage return would otherwise stick to the last cell and make an empty description
        // look filled.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        std::istringstream split(line);
        // An empty cell at the end of a line is lost, because getline finds nothing left to read:
        // "5,a," gives just "5" and "a". Callers therefore check the size before they use index 1.
        for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
        if (cells.size() >= 2) rows[std::atoi(cells[0].c_str())].assign(cells.begin() + 1, cells.end());
    }
    return rows;
}

// The skill window shows the chosen trump's description: each sample trump's
// is a text of its own (not the English placeholder) that names the skills
// the trump gives, as the skill texts name them, and every player skill has
// a description of its own.
TEST(QvRes, CommittedTrumpDescriptionsNameTheirSkills) {
    const auto items = SampleTextRows("item_desc.csv");
    const auto skills = SampleTextRows("skill_desc.csv");
    // An unknown skill gives "?" rather than throwing from at(), so the search further down fails
    // with the id in its message.
    const auto name = [&](int32_t id) { return skills.count(id) ? skills.at(id).at(0) : std::string("?"); };
    for (int32_t id : {1, 11, 12, 101, 102, 103, 104, 105, 106, 301, 302, 303}) {
        ASSERT_TRUE(skills.count(id)) << id;
        // Must come before index 1 is read: a row whose description is empty at the end of its
        // line has only one cell here.
        ASSERT_GE(skills.at(id).size(), 2u) << id;
        EXPECT_NE(skills.at(id)[1], "") << id;
        EXPECT_EQ(skills.at(id)[1].find(" skill."), std::string::npos) << id;   // the English placeholder
    }
    // One trump per school, in the order of the school numbers: index 3 is trump 1101. The order
    // matters because the same index picks the school's own skills below.
    const int32_t trumps[SAMPLE_SCHOOL_COUNT] = {1001, 1002, 1003, 1101, 1102};
    for (int32_t school = 0; school < SAMPLE_SCHOOL_COUNT; ++school) {
        SCOPED_TRACE(trumps[school]);
        ASSERT_TRUE(items.count(trumps[school]));
        ASSERT_GE(items.at(trumps[school]).size(), 2u);
        const std::string& desc = items.at(trumps[school])[1];
        EXPECT_EQ(desc.find("A sample"), std::string::npos) << desc;   // the English placeholder
        // Skills 11 and 12 are expected in each trump's text; the last two ids step with the
        // school, so school 3 needs the final skill and the talent that lie 3 above the first
        // ones.
        for (int32_t skill : {11, 12, SAMPLE_SCHOOL_FINAL_SKILL + school, SAMPLE_SCHOOL_TALENT + school})
            EXPECT_NE(desc.find(name(skill)), std::string::npos) << skill;
    }
}

// Every item the committed drop classes and good item drops hand out is a row
// of the committed item table: a beast never drops an item the item system
// cannot make.
TEST(QvRes, CommittedDropTablesNameOnlyItemsOfTheItemTable) {
    qv_test::ScopedLogCapture log;
    const std::set<int32_t> items = SampleItemIds();
    // With an empty or tiny item set the failures below would point at the drop tables instead of
    // at the item file.
    ASSERT_GT(items.size(), 20u);
    const SResDirs dirs = ResDirsFor(QV_DATA_DIR, SAMPLE_RES_REGION);
    // Loads the committed folder itself, not a generated copy, since its drop rows are what is
    // being judged.
    ASSERT_TRUE(LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str(), SResLoadOptions{}))
        << log.Text();
    size_t named = 0;
    for (const auto& [id, dropClass] : GetItemDropClassTable()->GetRows()) {
        EXPECT_FALSE(dropClass->dropItems.empty()) << "drop class " << id;
        for (const SItemDropEntry& entry : dropClass->dropItems) {
            EXPECT_TRUE(items.count(entry.first)) << "drop class " << id << " names item " << entry.first;
            ++named;
        }
    }
    // A lower limit, so that the test cannot pass by finding hardly any drops to look at.
    EXPECT_GE(named, 18u);
    ASSERT_EQ(GetGoodItemGroups().size(), 8u);
    for (const SGoodItemGroup& group : GetGoodItemGroups())
        for (const SGoodItemEntry& entry : group.items)
            EXPECT_TRUE(items.count(entry.itemId)) << "good item group " << group.group << " names item " << entry.itemId;
    // The generators share their lists: the item generator's drops are its rows.
    for (int32_t item : SampleDropItems()) EXPECT_TRUE(items.count(item)) << item;
    for (int32_t item : SampleGoodDropItems()) EXPECT_TRUE(items.count(item)) << item;
    // This test does not use the fixture, so nothing else releases the tables for it.
    ReleaseAllResTables();
}

// The committed world map data is what its generator writes; the map's
// opacity joins the characters' default settings, whatever else they hold.
TEST(QvRes, CommittedWorldMapDataMatchesTheGenerator) {
    qv_test::ScratchDir dir("qvres_world_map");
    // Settings that exist before the generator runs: a foreign section, a foreign key, and an old
    // opacity of 5. They show whether the generator merges into the file or overwrites it.
    qv_test::WriteFile(dir.Path() / "local/cn/config/client_user.ini",
                       "[camera]\nDistance = 450\n\n[interface.basic.misc]\nOther = 1\nMapVisible = 5\n");
    std::string error;
    ASSERT_TRUE(WriteSampleWorldMapData(dir.Path().string(), &error)) << error;
    int files = 0;
    for (const char* relative :
         {"local/common/table/map_continent.csv", "local/common/table/map_zone.csv", "local/common/table/map_region.csv",
          "ui/layout/world_map.xml", "ui/wmap_continent001.jpg", "ui/wmap_zone001.jpg", "ui/wmap_zone002.jpg",
          "ui/wmap_zone003.jpg", "ui/map_teammate.tga", "ui/map_teammateh.tga", "ui/Wmap011.tga", "ui/Wmap011h.tga",
          "ui/ky_npcdian.tga", "ui/ky_npcdianh.tga", "model/actor/ui_mapself.qva", "audio/world_map_open.wav",
          "audio/world_map_close.wav"}) {
        EXPECT_EQ(qv_test::ReadFileBytes(dir.Path() / relative),
                  qv_test::ReadFileBytes(std::filesystem::path(QV_DATA_DIR) / relative))
            << relative;
        ++files;
    }
    // The opacity is replaced, 5 by 100, and appears once; [camera] and Other keep their values.
    // The expected text also fixes the new key's place at the head of its section.
    EXPECT_EQ(qv_test::ReadFileText(dir.Path() / "local/cn/config/client_user.ini"),
              "[camera]\nDistance = 450\n\n[interface.basic.misc]\nMapVisible = 100\nOther = 1\n");
    // The player's mark has a box per frame that rises and falls with the
    // bobbing root.
    std::unique_ptr<qv_base::QV_ObjectData> mark(
        qv_base::qvLoadObjectData((dir.Path() / "model/actor/ui_mapself.qva").string().c_str()));
    const auto* actor = dynamic_cast<const qv_base::QV_Actor*>(mark.get());
    ASSERT_NE(actor, nullptr);
    // The loop below uses one index for the boxes and for the bone's frames, so the counts are
    // settled first.
    ASSERT_EQ(actor->m_vecFrameBoxes.size(), size_t(actor->m_iFrameCount));
    ASSERT_EQ(actor->m_vecBones.size(), 1u);
    for (size_t f = 0; f < actor->m_vecFrameBoxes.size(); ++f) {
        const qv_base::SFrameBox& box = actor->m_vecFrameBoxes[f];
        // Row 3 of the bone's matrix is its position, so z is the height of the root in this
        // frame.
        const float bob = actor->m_vecBones[0].m_vecFrames[f].Row(3).z;
        // The size is measured from the centre to the side, so centre minus size is the bottom and
        // centre plus size the top. With the root at 2, a centre at 9 and a size of 7 give 2 and
        // 16: the box is 14 high and moves with the root.
        EXPECT_FLOAT_EQ(box.m_vCentre.z - box.m_vSize.z, bob) << "frame " << f;
        EXPECT_FLOAT_EQ(box.m_vCentre.z + box.m_vSize.z, bob + 14.0f) << "frame " << f;
    }
    // Every zone the tables name has its frame in the layout, every region its label.
    const std::string layout = qv_test::ReadFileText(dir.Path() / "ui/layout/world_map.xml");
    for (const SSampleMapNode& zone : SampleMapZones()) {
        char name[32];
        // The quotes are part of the search text, so the whole name has to match: zone 1 becomes
        // "frmZone001" and is not found inside a longer name. Regions below are padded to four
        // digits instead of three.
        std::snprintf(name, sizeof name, "\"frmZone%03d\"", zone.id);
        EXPECT_NE(layout.find(name), std::string::npos) << name;
    }
    for (const SSampleMapNode& region : SampleMapRegions()) {
        char name[32];
        std::snprintf(name, sizeof name, "\"lbRegion%04d\"", region.id);
        EXPECT_NE(layout.find(name), std::string::npos) << name;
    }
}

// The committed sample tables are what the generator writes.
TEST(QvRes, CommittedSampleTablesMatchTheGenerator) {
    qv_test::ScratchDir dir("qvres");
    std::string error;
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error));
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (!entry.is_regular_file()) continue;
        const auto relative = std::filesystem::relative(entry.path(), dir.Path());
        EXPECT_EQ(qv_test::ReadFileBytes(entry.path()), qv_test::ReadFileBytes(std::filesystem::path(QV_DATA_DIR) / relative))
            << relative;
        ++files;
    }
    // A lower limit rather than an exact count: new sample files need no change here, but a
    // generator that writes next to nothing is noticed.
    EXPECT_GT(files, 25);
}
// The sample guard's first minute on its patrol path, as reviewed: the 10 s
// freeze, Idle, then the path 1, 2, 3, 2, 1, ... with "OnArrive" at each
// point (the last flag at point 3), walking at its row's speed.
TEST(QvRes, AiSimOfTheSampleGuardMatchesTheReviewedRun) {
    std::ostringstream out, err;
    // NPC 41 for 60 seconds with seed 1. The whole output is compared with a stored text, which
    // works only as long as the same seed gives the same run.
    ASSERT_EQ(qvResMain({"ai-sim", "41", "60", "1", QV_DATA_DIR}, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), qv_test::ReadFileText(std::filesystem::path(QV_DATA_DIR) / "../tools/qvres/testdata/ai_sim_guard_60s.txt"));
    struct Bad {
        std::vector<std::string> args;
        int status;
        const char* error;
    };
    const Bad bad[] = {
        {{"ai-sim", "41", "0"}, 2, "no number of seconds"},
        {{"ai-sim", "0", "10"}, 2, "no NPC id"},
        {{"ai-sim", "41", "10", "seed"}, 2, "no seed"},
        {{"ai-sim", "999", "10", "1", QV_DATA_DIR}, 1, "no NPC and rebirth row 999"},
    };
    for (const Bad& b : bad) {
        std::ostringstream o, e;
        // Zero seconds, NPC 0 and a seed that is no number are refused as arguments with 2. NPC
        // 999 passes that stage and fails with 1 for lack of a row.
        EXPECT_EQ(qvResMain(b.args, o, e), b.status) << b.args[1];
        EXPECT_NE(e.str().find(b.error), std::string::npos) << e.str();
    }
}

// The sample AI script has every callback the sample rows subscribe to and
// calls only functions that exist; a script without them is told so.
TEST(QvRes, AiScriptChecksCallbacksAndCalledGlobals) {
    std::ostringstream out, err;
    EXPECT_EQ(qvResMain({"ai-script", "", QV_DATA_DIR}, out, err), 0) << out.str() << err.str();
    qv_test::ScratchDir dir("qvres_ai_script");
    const std::string file = (dir.Path() / "broken.lua").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the command reads it. The script mixes one real mistake, NoSuchFunction, with
    // look-alikes: a local function, a call in a comment, a call inside a string and a library
    // member.
    std::ofstream(file) << "local function helper() return 1 end\n"
                           "function Init() helper() end\n"
                           "-- Commented(1) is no call\n"
                           "function OnDead(id) Say(id, 'Quoted(2)'); NoSuchFunction(id); string.len('a') end\n";
    std::ostringstream broken, brokenErr;
    EXPECT_EQ(qvResMain({"ai-script", file, QV_DATA_DIR}, broken, brokenErr), 1) << brokenErr.str();
    // The line break in the search text keeps OnHpLower apart from OnHpLower_toRelated, which is
    // asked for on its own below.
    EXPECT_NE(broken.str().find("missing callback OnHpLower\n"), std::string::npos) << broken.str();
    EXPECT_NE(broken.str().find("missing callback OnHpLower_toRelated\n"), std::string::npos) << broken.str();
    EXPECT_EQ(broken.str().find("missing callback OnDead\n"), std::string::npos) << broken.str();
    EXPECT_NE(broken.str().find("calls undefined global NoSuchFunction\n"), std::string::npos) << broken.str();
    // The look-alikes must not appear anywhere in the output. A search for name and bracket alone
    // would report Commented and Quoted as calls.
    EXPECT_EQ(broken.str().find("helper"), std::string::npos) << broken.str();
    EXPECT_EQ(broken.str().find("Say"), std::string::npos) << broken.str();
    EXPECT_EQ(broken.str().find("Commented"), std::string::npos) << broken.str();
    EXPECT_EQ(broken.str().find("Quoted"), std::string::npos) << broken.str();
    std::ostringstream none, noneErr;
    EXPECT_EQ(qvResMain({"ai-script", (dir.Path() / "none.lua").string(), QV_DATA_DIR}, none, noneErr), 1);
    EXPECT_NE(noneErr.str().find("cannot read"), std::string::npos);
}
#endif

}  // namespace

// Prints the god command's answer for good settings, then damages two settings files in turn. The
// check function is tried before and after, so its refusal can be put down to the change between.
TEST(QvRes, GodPrintsTheGettersAndCheckCoversTheConfiguredSystems) {
    qv_test::ScratchDir dir("qvres_god");
    std::string error;
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error)) << error;
#ifdef QV_DATA_DIR
    for (const char* file : {"local/common/config/rank.ini", "local/common/config/school.lua",
                             "local/common/config/stall.lua", "local/common/config/murder.lua",
                             "local/common/config/god.lua", "local/common/config/insult.lua",
                             "local/common/config/world_event/world_event.lua"}) {
        EXPECT_EQ(qv_test::ReadFileText(dir.Path() / file),
                  qv_test::ReadFileText(std::filesystem::path(QV_DATA_DIR) / file))
            << file << ": the committed file is what the generator writes";
    }
#endif
    const SResDirs dirs = ResDirsFor(dir.Path().string(), SAMPLE_RES_REGION);
    EXPECT_TRUE(CheckConfiguredData(dirs));
    std::ostringstream out, err;
    ASSERT_EQ(qvResMain({"god", "30", "12", dir.Path().string()}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("needs level 60"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("god skills: 9001 9002 9003\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("model \"tiger\""), std::string::npos) << out.str();
    std::ostringstream none, noneErr;
    EXPECT_EQ(qvResMain({"god", "30", "x", dir.Path().string()}, none, noneErr), 2);
    // The assignment has no value, which is a syntax error, so the file as a whole does not load.
    ASSERT_TRUE(qv_test::WriteFile(dirs.common + "config/school.lua", "GraduateLev = \n"));
    EXPECT_FALSE(CheckConfiguredData(dirs));
    std::filesystem::remove(dirs.common + "config/god.lua");
    // The error names god.lua although school.lua is still damaged from the step before.
    EXPECT_EQ(qvResMain({"god", "30", "1", dir.Path().string()}, none, noneErr), 1);
    EXPECT_NE(noneErr.str().find("config/god.lua"), std::string::npos) << noneErr.str();
}

// The demo command lists the presets and start points of a folder, and one missing table makes it
// refuse with status 1 and that table's name.
TEST(QvRes, DemoPrintsThePresetsWithTheirPlacesAndRefusesAMissingTable) {
    qv_test::ScratchDir dir("qvres_demo");
    std::string error;
    ASSERT_TRUE(WriteSampleResTables(dir.Path().string(), &error)) << error;
    std::ostringstream out, err;
    ASSERT_EQ(qvResMain({"demo", dir.Path().string()}, out, err), 0) << err.str();
    // In "point 2 (ID 3)" the first number is the place in the list counted from 0, so the third
    // of the 3 points is number 2 and has the id 3.
    for (const char* line : {": 3 preset(s)\n", "  dress 1101;1102, glove 1201;1202, shoes 1203;1204, weapon 1001;1002\n",
                             "    item 2001 on page 1 slot 4\n", ": 3 point(s)\n", "point 2 (ID 3): 116, 108\n"}) {
        EXPECT_NE(out.str().find(line), std::string::npos) << line << out.str();
    }
    // Every actor row has its default shortcuts.
    const std::string actor = qv_test::ReadFileText(dir.Path() / "local/common/table/actor.csv");
    // Both searches end in the line break, which pins AddShortcut as the last column and the
    // shortcuts as the last cell of a row.
    EXPECT_NE(actor.find(",Readme,AddShortcut\r\n"), std::string::npos);
    EXPECT_NE(actor.find(",1;11;misc:1;item:2001\r\n"), std::string::npos);
    std::filesystem::remove(dir.Path() / "local/common/table/demo_point.csv");
    std::ostringstream none, noneErr;
    EXPECT_EQ(qvResMain({"demo", dir.Path().string()}, none, noneErr), 1);
    EXPECT_NE(noneErr.str().find("demo_point.csv does not load"), std::string::npos) << noneErr.str();
}
