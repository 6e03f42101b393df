/*
 * Exercises the guild system from its settings script and building table up to the lines and views
 * that players are shown. The base fixture writes a script, a table and a language file to a
 * scratch directory, then starts a world whose ini names a small concrete system built on
 * CGsGuild. Tests fill that system's registries through the fixture's helpers, call the checks and
 * operations, and compare results, error texts, log lines and raised events. The settings, the
 * installed guild system and the clock are process-wide, so SetUp resets the settings and tests
 * that replace the system put the world's one back. A second fixture adds a guild with one member,
 * its territory and two creatures for the entry and view tests.
 */
#include "gs_guild.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_guild_test_util.h"
#include "guild.h"
#include "guild_bank.h"
#include "guild_entries.h"
#include "guild_territory.h"
#include "object_ai.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_dict.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both capacity lists need as many entries as GuildMaxLevel, here five, or Init fails. Other tests
// lean on the first entries: a level 1 guild holds 2 members and 1 household.
// GuildTerrApplyMemberCount is 2, unlike the built-in 1, so a test can tell that the script was
// really read.
constexpr const char* GOOD_SCRIPT =
    "GuildMaxLevel = 5\nGuildCreateNeedMoney = 500000\nGuildTerrApplyMoney = 2000000\n"
    "GuildTerrApplyMemberCount = 2\nMainToTerrPos = {1, 2, 3}\nTerrToMainPos = {4, -5, 6}\n"
    "GuildMemberCapacity = {2, 20, 30, 40, 50}\nGuildHouseHoldCapacity = {1, 2, 3, 4, 5}\n";

// A semicolon separates the values of a list or the two numbers of a position, and a bar separates
// positions or the halves of a member requirement. Each LevelUpNeed list has MaxLevel entries,
// entry 0 being the cost of level 1. The rows differ on purpose: Gate has one level, Hall needs
// Gate at level 1 and has a position of three numbers, Forge needs Hall at level 2 and carries
// markup characters in its description.
constexpr const char* BUILDINGS =
    "ID,Name,Desc,NpcId,NpcPos,NpcDir,FriendNpc,FriendNpcPos,FriendNpcDir,Condition_Need,Condition_NeedLevel,"
    "Condition_Official,MaxLevel,LevelUpNeed_Time,LevelUpNeed_Money,LevelUpNeed_Score,LevelUpNeed_MemberLev\n"
    "1,Gate,the gate,9001,10;20,4,,,,,,2,1,10,1,0,0|0\n"
    "2,Hall,the hall,9002,1;2;3,0,,,,1,1,2,5,60;120;180;240;300,5;10;15;20;25,0;100;200;300;400,"
    "0|0;3|0;10|3;0|5;1|1\n"
    "3,Forge,the <forge>,9003,5;5,8,9011;9012,1;2|3;4,0;8,2,2,3,2,90;95,1;2,0;0,0|0;0|0\n";

// Each key gets a short text that tests can compare as a whole, so an error text shows which rule
// refused. The ampersand in MSG_GUILD is there to be escaped in markup, and the %d and %s places
// show which numbers or names a message receives.
constexpr const char* TEXTS =
    "STRID,LAN\nGUILD_CREATE_ERR1,in a guild\nGUILD_NEED_LEV,low level\nGUILD_NEED_MONEY,no money\n"
    "GUILD_NAME_INVALID,bad name\nGUILD_NAME_EXIST,taken\nGUILD_MEMBER_FULL,full\nGUILD_MEMBER_EXIST,member\n"
    "GUILD_BULL_ERROR1,no right\nGUILD_BULL_ERROR2,too long\nGUILD_OFF_ERR1,at most %d managers\n"
    "GUILD_OFF_ERR2,three senators\nGUILD_OFF_ERR3,one leader\nGUILD_OFF_ERR4,one manager\n"
    "GUILD_HOUSEHOLD_MANAGERUP_OFF1,leave the household\nGUILD_HOUSEHOLD_DEFNAME,House %d\n"
    "GUILD_HOUSEHOLD_ONEMANAGER,has a manager\nGUILD_HOUSEHOLD_NAME_INVALID,bad household\n"
    "GUILD_HOUSEHOLD_SAMENAME,same household\nGUILD_TITLE_INVALID,bad title\nMSG_ITEM_TYPE_ERROR,no such rank\n"
    "GUILD_OFFICIAL_LEADER,Leader\nGUILDTERR_APPLY_ERROR2,need %d members\nGUILDTERR_APPLY_ERROR4,need %d gold\n"
    "GUILDTERR_APPLY_ERROR3,has one\nGUILDTERR_APPLY_ERROR5,not leader\nGUILDTERR_RES_FAIL,poor\n"
    "GUILDTERR_BUILD_COMPLETE,%s done\nGUILDTERR_BUILD_ALREADY,busy\nGUILDTERR_BUILD_OFFICIAL_FAIL,rank\n"
    "MSG_GUILD,Guild & co\nfont_title,Title\nfont_s_17,17\nfont_s_18,18\nGUILDTERR_NAME_LEV,%s level %d\n"
    "GUILDTERR_BUILD_UPDATE_RES,from %d\nGUILDTERR_MEMBER_REACH,%d of level %d\nGUILDTERR_BUILD_UPDATE,Up to \n"
    "GUILDTERR_NEW_BUILD,Build\nGUILDTERR_RES_CURR,Now\nGUILDTERR_YOUR_CONTRIB,yours %d\n"
    "GUILDTERR_NOWBUILD_CURR,Building\nGUILDTERR_NOWBUILD_LEFTTIME,left %d:%d:%d\nGUILDTERR_NOWBUILD_ENDAT,at %d:%d\n"
    "msg_level,L\nGUILDTERR_BUILD_NEED_,need level %d %s\nGUILDTERR_ENTER,Enter\nGUILDTERR_CONTRIBUTE,Give\n"
    "GUILD_BANK,Bank\nGUILDTERR_LEAVE,Leave\nGUILDTERR_BUILD_UPDATE_CHECKFAIL,not now\n";

// The scratch directory of the running test. The system is created from the class name in the ini,
// which leaves no way to pass arguments, so its constructor reads the directory here; SetUp must
// assign it before world.Init.
std::string g_configDir;

// The smallest class that can be instantiated from the abstract CGsGuild: it supplies Tick and
// OnSystemCommand with no behaviour, so whatever the tests observe comes from the shared part.
class CGuildSystemUnderTest final : public CGsGuild {
    QV_OBJECT_DECLARE(CGuildSystemUnderTest)

public:
    // File names are appended directly to these directories, hence the closing slashes: the common
    // directory plus SCRIPT_NAME gives common/config/guild.lua, the path SetUp writes.
    CGuildSystemUnderTest() { SetConfigDirs(g_configDir + "/locale/", g_configDir + "/common/"); }
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

QV_EVENT_MAP_NONE(CGuildSystemUnderTest);
// Registers the class with CGsGuild as its parent. The ini can then name it, and IsDerivedFrom can
// report the relation that the first test checks.
QV_OBJECT_IMPLEMENT(CGuildSystemUnderTest, CGsGuild, 0);

// Gives each test its own world, guild system, files and language table. The helpers put objects
// straight into the registries, as a program's guild system would after hearing from the server,
// and return plain pointers that stay owned by the world, the system, the guild or the territory.
struct GuildTest : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
        // Answers any AI command id with the same priority, so the tests need no priority table.
        SetAiPriorityLookup([](int32_t id, SAiCmdPriority* out) {
            *out = {id, 1, 1, false};
            return true;
        });
        // The settings outlive a test, and a global that the script lacks keeps its value. Without
        // this reset, a changed GuildTerrEnable or a raised member capacity would carry over into
        // the next test.
        GetGuildSettings() = SGuildSettings();
        ResetGuildEntryTexts();
        g_configDir = config.Path();
        // The three files have to exist before world.Init: the guild system reads the script and
        // the building table while it starts.
        ASSERT_TRUE(qv_test::WriteFile(config / "common/config/guild.lua", GOOD_SCRIPT));
        ASSERT_TRUE(qv_test::WriteFile(config / "locale/guild_building.csv", BUILDINGS));
        ASSERT_TRUE(qv_test::WriteFile(config / "lan.csv", TEXTS));
        ASSERT_TRUE(AddLanguageTable((config / "lan.csv").c_str(), nullptr));
        // The key is the system name that GetGameSystem looks up below, and the value is the class
        // to create for it.
        ASSERT_TRUE(ini.LoadFromString("[game system]\nguild = CGuildSystemUnderTest\n"));
        {
            // Log output is held back and printed only if Init fails. The inner block ends the
            // capture before the test body, where tests open captures of their own and count lines
            // in them.
            qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
            ASSERT_TRUE(world.Init(&ini)) << capture.Text();
        }
        system = dynamic_cast<CGsGuild*>(world.GetGameSystem("guild"));
        ASSERT_NE(system, nullptr);
    }
    // The world goes down first, while the language table is still loaded, and the base fixture's
    // part comes last, mirroring the order of SetUp.
    void TearDown() override {
        world.Shutdown();
        ReleaseLanguageTables();
        ResetGuildEntryTexts();
        EventSystemTest::TearDown();
    }
    // Creates a user under a fresh object id, counted up from 101, and registers it under its
    // database id as well. The two ids are separate: guild members and CanApplyTerritory go by the
    // database id, entry viewers by the object id. The default level 30 is exactly CREATE_LEVEL,
    // so a default user lacks only the money to found a guild.
    CGameUser* User(int64_t dbId, int32_t level = 30, uint32_t money = 0) {
        auto* u = static_cast<CGameUser*>(world.CreateObject(1005, ++lastId, 0, 0));
        u->SetDbId(dbId);
        world.AddUser(u->GetId(), dbId, u);
        u->GetAttr().Level = level;
        u->SetMoney(money);
        return u;
    }
    // The plain pointer is taken before ownership moves to the registry. Calling this twice with
    // one id frees the first guild, which leaves earlier pointers to it dangling.
    CGuild* Guild(int64_t id, uint8_t level = 1) {
        auto guild = std::make_unique<CGuild>();
        guild->SetId(id);
        guild->SetLevel(level);
        CGuild* made = guild.get();
        system->AddGuild(std::move(guild));
        return made;
    }
    // A member of the rank, joined to the guild (and to a user when given).
    SGuildMember* Member(CGuild* guild, int64_t id, int32_t rank, CGameUser* user = nullptr, uint8_t level = 1) {
        auto m = std::make_unique<SGuildMember>();
        m->m_llUserId = id;
        m->m_strName = "m" + std::to_string(id);
        m->m_nOfficial = rank;
        m->m_cLevel = level;
        // AddMember takes the record out of m and returns the stored one, owned by the guild.
        // False leaves out the check that other tests request with true; the joined event is
        // raised all the same, as the recorder test shows.
        SGuildMember* added = guild->AddMember(m, false);
        // This link is how checks that receive a user, such as CanDestroyGuild or CanBuildNew,
        // come to the guild and the rank. Members made without a user exist only in the guild's
        // list.
        if (user) user->SetGuild(guild, added);
        return added;
    }
    // The guild id has to be set before the territory is added, because the registry is keyed by
    // it. As with guilds, a second territory for the same id frees the first.
    CGuildTerritory* Territory(int64_t guildId) {
        auto territory = std::make_unique<CGuildTerritory>();
        territory->SetGuildId(guildId);
        CGuildTerritory* made = territory.get();
        system->AddTerritory(std::move(territory));
        return made;
    }
    // Places a building at a given level without any cost or rank check. Level 0 stands for one
    // still under its first construction, and npcId ties the building to the creature whose
    // entries and view it answers for. The row of the building table is not stored here but found
    // through the class id.
    SGuildBuilding* Building(CGuildTerritory* territory, int32_t classId, int32_t level, int32_t npcId = 0) {
        auto b = std::make_unique<SGuildBuilding>();
        b->m_wClassId = uint16_t(classId);
        b->m_nLevel = level;
        b->m_nNpcId = npcId;
        SGuildBuilding* made = b.get();
        EXPECT_TRUE(territory->AddBuilding(b));
        return made;
    }
    qv_test::ScratchDir config{"qv_guild_config"};
    // Declared before the world that receives its address, so it is destroyed after it.
    qv_base::QvIni ini;
    CGameWorld world;
    // Owned by the world and valid until world.Shutdown in TearDown.
    CGsGuild* system = nullptr;
    // The last object id handed out by User. The entry fixture uses the fixed ids 900 and 901, so
    // a test there must stay below them.
    int32_t lastId = 100;
};

// ---- the guild system ----

TEST_F(GuildTest, InitReadsTheSettingsAndTheTableAndIsNotCreatedByName) {
    // The values compared here differ from the built-in defaults, so they can only have come from
    // the script: the member count is 2 instead of 1, and the middle coordinate -5 instead of
    // -534.
    const SGuildSettings& s = GetGuildSettings();
    EXPECT_EQ(s.GuildTerrApplyMemberCount, 2);
    EXPECT_EQ(s.TerrToMainPos[1], -5.0f);
    // Level n reads entry n - 1, so level 1 gives 2 and level 5 gives 50. Levels 0 and 6 lie
    // outside 1 to GuildMaxLevel and answer 0 instead of reading past the list.
    EXPECT_EQ(GetGuildMemberCapacity(1), 2);
    EXPECT_EQ(GetGuildMemberCapacity(5), 50);
    EXPECT_EQ(GetGuildMemberCapacity(0), 0);
    EXPECT_EQ(GetGuildMemberCapacity(6), 0);
    EXPECT_EQ(GetGuildHouseholdCapacity(3), 3);
    EXPECT_EQ(GetGuildSystem(), system);
    ASSERT_NE(system->FindBuildingClass(3), nullptr);
    const CGuildBuildingClass& forge = *system->FindBuildingClass(3);
    // The cell "1;2|3;4" splits into two positions, (1, 2) and (3, 4), one for each of the two
    // friend NPC ids.
    EXPECT_EQ(forge.m_FriendNpcPos.size(), 2u);
    EXPECT_EQ(forge.m_FriendNpcPos[1].x, 3.0f);
    EXPECT_EQ(forge.m_NpcPos.y, 5.0f);
    EXPECT_EQ(system->FindBuildingClass(2)->m_NpcPos.x, 0.0f);   // three numbers: no position
    // Entry 2 is the requirement for reaching level 3. Its cell "10|3" reads as member level 10
    // first, then a count of 3 members.
    EXPECT_EQ(system->FindBuildingClass(2)->m_NeedMember[2], std::make_pair(10, 3));

    // CGsGuild is known by name but cannot be created: the request answers null and logs one line.
    // Only a derived class such as the one under test can be named in the ini.
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGsGuild"), nullptr);
    EXPECT_EQ(capture.Count("Cannot instanciate abstract class CGsGuild."), 1);
    EXPECT_TRUE(CGuildSystemUnderTest::s_classType.IsDerivedFrom(&CGsGuild::s_classType));
}

TEST_F(GuildTest, ScriptsThatInitRefuses) {
    struct Case {
        const char* script;
        const char* log;   // empty: Init passes
    };
    // One script per outcome: a position with two numbers, a script without GuildMaxLevel that
    // passes because the default 5 matches its lists, five capacities against a maximum of 4, an
    // absent household list that counts as size 0, and text that does not parse.
    const Case cases[] = {
        {"MainToTerrPos = {1, 2}\nTerrToMainPos = {1, 2, 3}\nGuildMemberCapacity = {1,2,3,4,5}\n"
         "GuildHouseHoldCapacity = {1,2,3,4,5}\n",
         "[CGsGuild::Init] Load guild.lua ERROR!\n"},
        {"MainToTerrPos = {1, 2, 3}\nTerrToMainPos = {1, 2, 3}\nGuildMemberCapacity = {1,2,3,4,5}\n"
         "GuildHouseHoldCapacity = {1,2,3,4,5}\n",
         ""},
        {"GuildMaxLevel = 4\nMainToTerrPos = {1, 2, 3}\nTerrToMainPos = {1, 2, 3}\n"
         "GuildMemberCapacity = {1,2,3,4,5}\nGuildHouseHoldCapacity = {1,2,3,4}\n",
         "[CGsGuild::Init] GuildMemberCapacity.size() != GuildMaxLevel\n"},
        {"MainToTerrPos = {1, 2, 3}\nTerrToMainPos = {1, 2, 3}\nGuildMemberCapacity = {1,2,3,4,5}\n",
         "[CGsGuild::Init] GuildHouseHoldCapacity.size() != GuildMaxLevel\n"},
        {"this is not lua", "[CGsGuild::Init] Load guild.lua ERROR!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Both capacity lists become empty again. Otherwise the fourth script, which sets no
        // household capacities, would keep the five entries of an earlier script and pass.
        GetGuildSettings() = SGuildSettings();
        ASSERT_TRUE(qv_test::WriteFile(config / "common/config/guild.lua", c.script));
        // A second system beside the world's. Its Init installs it as the answer of
        // GetGuildSystem, and once it is destroyed there is none until the world's system is set
        // again after the loop.
        CGuildSystemUnderTest other;
        qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
        EXPECT_EQ(other.Init(nullptr), *c.log == 0);
        if (*c.log) {
            EXPECT_EQ(capture.Count(c.log), 1);
        }
        // The character at index 7 is the x of "GuildMaxLevel" and tells the third script from the
        // others. Its 4 stays in the settings although Init fails, because values are stored
        // before the list sizes are compared and are not rolled back.
        EXPECT_EQ(GetGuildSettings().GuildMaxLevel, c.script[7] == 'x' ? 4 : 5);
        other.Shutdown();
    }
    // TearDown and the code it runs should find the world's own system, not the absence left by
    // the last local one.
    SetGuildSystem(system);
}

TEST_F(GuildTest, CreationRulesInTheirOrder) {
    Guild(7)->SetName("Taken");
    struct Case {
        std::string name;
        int32_t level;
        uint32_t money;
        bool inGuild;
        const char* error;   // null: allowed
    };
    const std::string sixteen(16, 'a');
    // The name limit is 16 bytes, not characters: 14 letters and one double-byte character make
    // exactly 16 and pass, 15 letters and the same character make 17 and fail. The trail bytes
    // 0x22 and 0x7F fall outside the accepted range. Level 29 and money 499999 are each one short.
    // The last row breaks the rules on name, level and money too, yet reports the guild, which
    // shows that membership is checked first.
    const Case cases[] = {
        {sixteen, 30, 500000, false, nullptr},
        {sixteen + "a", 30, 500000, false, "bad name"},
        {"a b", 30, 500000, false, "bad name"},
        {"a-b", 30, 500000, false, "bad name"},
        {"", 30, 500000, false, "bad name"},
        {std::string(14, 'a') + "\xB0\xA1", 30, 500000, false, nullptr},   // a double-byte character counts two
        {std::string(15, 'a') + "\xB0\xA1", 30, 500000, false, "bad name"},
        {"ab\xB0", 30, 500000, false, "bad name"},        // a lone lead byte at the end
        {"ab\xB0\x22", 30, 500000, false, "bad name"},    // a quote after a lead byte
        {"ab\xB0\x7F", 30, 500000, false, "bad name"},
        {"Taken", 30, 500000, false, "taken"},
        {"ok", 29, 500000, false, "low level"},
        {"ok", 30, 499999, false, "no money"},
        {"a b", 29, 0, true, "in a guild"},
    };
    CGuild* other = Guild(8);
    int64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new user for each row, with database ids from 2 upwards, so no level, money or guild
        // link carries over from the row before.
        CGameUser* user = User(++id, c.level, c.money);
        if (c.inGuild) Member(other, id, 0, user);
        EXPECT_EQ(system->CanCreateGuild(c.name, user), c.error == nullptr);
        // A success also clears the text of the refusal before it: the sixth row passes right
        // after the empty name was refused and must leave an empty error.
        EXPECT_EQ(system->GetErrorText(), c.error ? c.error : "");
    }
    EXPECT_FALSE(system->CanCreateGuild("ok", nullptr));
}

TEST_F(GuildTest, DestroyInviteAndTerritoryApplication) {
    CGuild* guild = Guild(5);
    // One short of the 2000000 that an application costs. The message gives the price in units of
    // 10000, so 2000000 reads as "need 200 gold".
    CGameUser* leader = User(50, 40, 1999999);
    CGameUser* manager = User(51);
    Member(guild, 50, GUILD_OFFICIAL_LEADER, leader);
    Member(guild, 51, GUILD_OFFICIAL_MANAGER, manager);
    guild->SetLeaderId(50);
    CGameUser* outsider = User(60);
    EXPECT_TRUE(system->CanDestroyGuild(leader));
    EXPECT_FALSE(system->CanDestroyGuild(manager));
    EXPECT_EQ(system->GetErrorText(), "no right");
    EXPECT_TRUE(system->CanInvite(manager, outsider));
    // The leader already belongs to a guild, which is enough to refuse the invitation, while the
    // outsider above belongs to none.
    EXPECT_FALSE(system->CanInvite(manager, leader));
    EXPECT_FALSE(system->CanApplyTerritory(51));
    EXPECT_EQ(system->GetErrorText(), "not leader");
    EXPECT_FALSE(system->CanApplyTerritory(50));
    EXPECT_EQ(system->GetErrorText(), "need 200 gold");
    leader->SetMoney(2000000);
    EXPECT_TRUE(system->CanApplyTerritory(50));
    // Leaves one member where the script asks for two. The money is sufficient by now, so the
    // member count is what refuses.
    guild->RemoveMember(51, 0);
    EXPECT_FALSE(system->CanApplyTerritory(50));
    EXPECT_EQ(system->GetErrorText(), "need 2 members");
    // The guild still has one member, yet the answer changes from the member count to "has one":
    // an existing territory is checked before the number of members.
    Territory(5);
    EXPECT_FALSE(system->CanApplyTerritory(50));
    EXPECT_EQ(system->GetErrorText(), "has one");
    // By now the guild has a territory and a delete time, and the leader who was allowed to
    // destroy it at the start is refused.
    guild->SetDeleteTime(99);
    EXPECT_FALSE(system->CanDestroyGuild(leader));
    // The manager's member record was removed from the guild above, so the user's link to it is
    // cleared before the world shuts down.
    manager->SetGuild(nullptr, nullptr);
}

TEST_F(GuildTest, WithoutASystemTheLookupAnswersNullOnce) {
    // Installing null also rearms the log line. The two lookups that follow are one absence and
    // therefore log once, not twice.
    SetGuildSystem(nullptr);
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
    EXPECT_EQ(GetGuildSystem(), nullptr);
    EXPECT_EQ(GetGuildSystem(), nullptr);
    EXPECT_EQ(capture.Count("GetGuildSystem: the world has no \"guild\" system\n"), 1);
    SetGuildSystem(system);
}

// ---- members and ranks ----

TEST_F(GuildTest, MembersRanksAndTheirChecks) {
    CGuild* guild = Guild(1);   // level 1: 2 members, 1 household
    SGuildMember* leader = Member(guild, 1, GUILD_OFFICIAL_LEADER);
    SGuildMember* manager = Member(guild, 2, GUILD_OFFICIAL_MANAGER);
    // Full even for a member that is already there.
    EXPECT_FALSE(guild->CanAddMember(manager));
    EXPECT_EQ(guild->GetErrorText(), "full");
    auto zero = std::make_unique<SGuildMember>();
    EXPECT_EQ(guild->AddMember(zero, true), nullptr);
    EXPECT_NE(zero, nullptr);   // id 0: the record stays with the caller
    auto extra = std::make_unique<SGuildMember>();
    extra->m_llUserId = 3;
    EXPECT_EQ(guild->AddMember(extra, true), nullptr);
    EXPECT_EQ(extra, nullptr);   // refused with the check: deleted

    // SetLevel changes only the number; OnLevelUp creates the households. None exist yet, so all
    // three are made here, named from their index plus one: index 2 becomes "House 3".
    guild->SetLevel(3);   // 30 members, 3 households
    guild->OnLevelUp();
    ASSERT_EQ(guild->GetHouseholdCount(), 3);
    EXPECT_EQ(guild->GetHousehold(2)->m_strName, "House 3");
    SGuildMember* senator = Member(guild, 3, GUILD_OFFICIAL_SENATOR);
    SGuildMember* mass = Member(guild, 4, GUILD_OFFICIAL_MASS);
    SGuildMember* other = Member(guild, 5, GUILD_OFFICIAL_MASS);

    // Bulletins.
    EXPECT_TRUE(guild->CanSetBulletin(senator, std::string(200, 'b')));
    EXPECT_FALSE(guild->CanSetBulletin(senator, std::string(201, 'b')));
    EXPECT_EQ(guild->GetErrorText(), "too long");
    EXPECT_FALSE(guild->CanSetBulletin(manager, "x"));
    EXPECT_EQ(guild->GetErrorText(), "no right");
    EXPECT_TRUE(guild->SetBulletin(senator, "hello", true));
    EXPECT_TRUE(guild->IsDirty());

    // Households.
    EXPECT_FALSE(guild->CanRenameHousehold(manager, 0, "House 1"));
    EXPECT_EQ(guild->GetErrorText(), "");
    EXPECT_FALSE(guild->CanRenameHousehold(manager, 0, "House 2"));
    EXPECT_EQ(guild->GetErrorText(), "bad household");   // a space
    EXPECT_FALSE(guild->CanRenameHousehold(manager, 0, std::string(13, 'h')));
    EXPECT_TRUE(guild->CanRenameHousehold(manager, 0, "Blue"));
    EXPECT_FALSE(guild->CanRenameHousehold(mass, 0, "Blue"));
    // The second argument is the member to move and the third the household index, where -1 takes
    // the member out of the household.
    EXPECT_TRUE(guild->CanSetHousehold(senator, mass, 1));
    // Written straight into the list, since CanSetHousehold only answers whether a move is allowed
    // and changes nothing.
    guild->GetHousehold(1)->m_Members.push_back(4);
    EXPECT_TRUE(guild->CanSetHousehold(manager, mass, -1));
    EXPECT_FALSE(guild->CanSetHousehold(manager, other, 1));   // a manager only takes members out
    EXPECT_EQ(guild->GetErrorText(), "no right");
    // A senator cannot be put into a household, not even by the leader. The next two refusals
    // concern a member who is already in household 1 and an index beyond the three households.
    EXPECT_FALSE(guild->CanSetHousehold(leader, senator, 0));
    EXPECT_EQ(guild->GetErrorText(), "no right");
    EXPECT_FALSE(guild->CanSetHousehold(leader, mass, 1));     // already there
    EXPECT_FALSE(guild->CanSetHousehold(leader, mass, 7));
    // Member 2 is a manager, so household 0 now has one. A household takes a single manager, and
    // the second is refused.
    guild->GetHousehold(0)->m_Members.push_back(2);
    SGuildMember* manager2 = Member(guild, 6, GUILD_OFFICIAL_MANAGER);
    EXPECT_FALSE(guild->CanSetHousehold(leader, manager2, 0));
    EXPECT_EQ(guild->GetErrorText(), "has a manager");

    // Titles and removal.
    EXPECT_TRUE(guild->CanSetTitle(manager, manager, "Elder"));
    EXPECT_FALSE(guild->CanSetTitle(manager, senator, "Elder"));
    EXPECT_FALSE(guild->CanSetTitle(leader, mass, std::string(17, 't')));
    EXPECT_EQ(guild->GetErrorText(), "bad title");
    EXPECT_TRUE(guild->CanRemoveMember(manager, mass));
    EXPECT_FALSE(guild->CanRemoveMember(manager, manager));
    EXPECT_FALSE(guild->CanRemoveMember(mass, other));

    EXPECT_EQ(GetGuildOfficialText(4), "Leader");
    EXPECT_EQ(GetGuildOfficialText(7), "no such rank");
    guild->RemoveMember(6, 1);
    EXPECT_EQ(guild->FindMemberById(6), nullptr);
}

TEST_F(GuildTest, OfficialLimits) {
    CGuild* guild = Guild(1, 1);   // one household
    // The level is moved about to get a guild of level 5 with a single household: OnLevelUp runs
    // at level 1 and creates one, and raising the level afterwards makes room for members without
    // adding households.
    guild->SetLevel(2);
    SGuildMember* leader = Member(guild, 1, GUILD_OFFICIAL_LEADER);
    guild->SetLevel(1);
    guild->OnLevelUp();
    guild->SetLevel(5);
    Member(guild, 2, GUILD_OFFICIAL_MANAGER);
    SGuildMember* a = Member(guild, 3, GUILD_OFFICIAL_MASS);
    ASSERT_EQ(guild->GetHouseholdCount(), 1);
    // The number of managers is limited by the number of households, not by the level: with one
    // household and one manager the next is refused, and the message carries that 1.
    EXPECT_FALSE(guild->CanSetOfficial(leader, a, GUILD_OFFICIAL_MANAGER));
    EXPECT_EQ(guild->GetErrorText(), "at most 1 managers");
    Member(guild, 4, GUILD_OFFICIAL_SENATOR);
    Member(guild, 5, GUILD_OFFICIAL_SENATOR);
    // Two senators are present, and a further one is refused.
    EXPECT_FALSE(guild->CanSetOfficial(leader, a, GUILD_OFFICIAL_SENATOR));
    EXPECT_EQ(guild->GetErrorText(), "three senators");
    // Back to one senator, so the limit no longer refuses, and the next answer can come from the
    // household rule alone: a household member has to leave it before becoming senator.
    guild->RemoveMember(5, 0);
    guild->GetHousehold(0)->m_Members.push_back(3);
    EXPECT_FALSE(guild->CanSetOfficial(leader, a, GUILD_OFFICIAL_SENATOR));
    EXPECT_EQ(guild->GetErrorText(), "leave the household");
    // The leader's own rank cannot be changed this way. Rank 5 lies above the leader's 4 and is
    // refused without a text, while giving a member the rank he already holds passes.
    EXPECT_FALSE(guild->CanSetOfficial(leader, leader, 3));
    EXPECT_EQ(guild->GetErrorText(), "one leader");
    EXPECT_FALSE(guild->CanSetOfficial(leader, a, 5));
    EXPECT_EQ(guild->GetErrorText(), "");
    EXPECT_TRUE(guild->CanSetOfficial(leader, a, GUILD_OFFICIAL_MASS));
}

TEST_F(GuildTest, LevelUpAddsHouseholdsAndTheHallSetsTheLevel) {
    CGuild* guild = Guild(9, 1);
    guild->OnLevelUp();
    ASSERT_EQ(guild->GetHouseholdCount(), 1);
    guild->SetLevel(3);
    guild->OnLevelUp();
    ASSERT_EQ(guild->GetHouseholdCount(), 3);
    EXPECT_EQ(guild->GetHousehold(1)->m_strName, "House 2");
    EXPECT_EQ(guild->GetHousehold(2)->m_strName, "House 3");
    // Lowering the level and calling OnLevelUp again must not discard households, because members
    // may be listed in them.
    guild->SetLevel(1);
    guild->OnLevelUp();
    EXPECT_EQ(guild->GetHouseholdCount(), 3);   // never removed

    // The hall finishing its construction to level 3.
    CGuildTerritory* territory = Territory(9);
    SGuildBuilding* hall = Building(territory, 2, 2);
    // A build end other than 0 marks a running construction. FinishBuilding looks at that and not
    // at the clock, raises the level by one and ends the construction, which is why the second
    // call finds nothing to finish.
    hall->m_dwBuildEnd = 100;
    EXPECT_TRUE(territory->FinishBuilding(hall));
    EXPECT_EQ(hall->m_nLevel, 3);
    // The guild's level was set back to 1 above and now follows the hall to 3. Three households
    // already exist, so none is added.
    EXPECT_EQ(guild->GetLevel(), 3);
    EXPECT_EQ(guild->GetHouseholdCount(), 3);
    EXPECT_FALSE(territory->FinishBuilding(hall));   // nothing running
    // Gate has a single level. Finishing still succeeds and ends the construction, but the level
    // stays at MaxLevel.
    SGuildBuilding* gate = Building(territory, 1, 1);
    gate->m_dwBuildEnd = 5;
    EXPECT_TRUE(territory->FinishBuilding(gate));
    EXPECT_EQ(gate->m_nLevel, 1);   // already at the highest level
    // A table loaded again: the buildings find their rows in the new one.
    ASSERT_NE(hall->GetClass(), nullptr);
    // Shutdown drops the building table but not the registries, so hall is still valid and merely
    // finds no row. Buildings have to look their row up when asked; a kept pointer would dangle
    // after such a reload.
    system->Shutdown();
    EXPECT_EQ(hall->GetClass(), nullptr);
    ASSERT_TRUE(system->Init(nullptr));
    EXPECT_EQ(hall->GetClass(), system->FindBuildingClass(2));
}

TEST_F(GuildTest, MoneyAndContributionCaps) {
    CGuild* guild = Guild(1, 2);
    SGuildMember* m = Member(guild, 1, 0);
    // The counter stops at GUILD_COUNTER_MAX, 2000000000: 1999999990 plus 100 gives the cap, not
    // 2000000090. A single amount above the cap, 2000000001, is ignored entirely and leaves 0, and
    // subtracting more than is there stops at 0.
    m->AddContribution(1999999990);
    m->AddContribution(100);
    EXPECT_EQ(m->m_nContribute, GUILD_COUNTER_MAX);
    m->SubContribution(GUILD_COUNTER_MAX);
    m->AddContribution(2000000001);
    EXPECT_EQ(m->m_nContribute, 0);
    m->SubContribution(5);
    EXPECT_EQ(m->m_nContribute, 0);
    guild->AddGuildMoney(2000000000);
    EXPECT_EQ(guild->GetGuildMoney(), GUILD_COUNTER_MAX);
    guild->SubGuildMoney(2100000000 - 1);
    EXPECT_EQ(guild->GetGuildMoney(), 0);
}

// What the guild and territory events carried, one line each.
class CGuildRecorder : public qv_base::QvObject {
public:
    void OnJoined(CGuild* g, SGuildMember* m) { Add("joined", g->GetId(), m->m_llUserId); }
    // The id of the member who left arrives by pointer, so it is read here during the call and
    // stored as text.
    void OnLeft(CGuild* g, int64_t* id, int8_t reason) { Add("left", g->GetId(), *id, reason); }
    void OnBulletin(CGuild* g) { Add("bulletin", g->GetId()); }
    void OnHousehold(CGuild* g, int32_t index) { Add("household", g->GetId(), index); }
    void OnLevelUp(CGuild* g) { Add("levelup", g->GetId(), g->GetLevel()); }
    void OnContribute(CGuild* g, SGuildMember* m) { Add("contribute", g->GetId(), m->m_nContribute); }
    void OnNewEnd(CGuildTerritory* t, SGuildBuilding* b) { Add("new_end", t->GetGuildId(), b->m_wClassId); }
    void OnMoney(CGuildTerritory* t, int32_t change) { Add("money", t->GetGuildId(), change); }
    // Numbers an event does not carry are written as 0, so each line has the same three fields, as
    // in "bulletin:4,0,0".
    void Add(const char* what, int64_t a, int64_t b = 0, int64_t c = 0) {
        lines.push_back(std::string(what) + ":" + std::to_string(a) + "," + std::to_string(b) + "," +
                        std::to_string(c));
    }
    std::vector<std::string> lines;
};

TEST_F(GuildTest, TheOperationsRaiseTheirEvents) {
    CGuildRecorder recorder;
    broadcast.AddListener(&g_evguild_user_joined, &recorder, &CGuildRecorder::OnJoined);
    broadcast.AddListener(&g_evguild_user_left, &recorder, &CGuildRecorder::OnLeft);
    broadcast.AddListener(&g_evguild_bulletin_udpate, &recorder, &CGuildRecorder::OnBulletin);
    broadcast.AddListener(&g_evguild_household_udpate, &recorder, &CGuildRecorder::OnHousehold);
    broadcast.AddListener(&g_evguild_levelup, &recorder, &CGuildRecorder::OnLevelUp);
    broadcast.AddListener(&g_evguild_user_contribute_changed, &recorder, &CGuildRecorder::OnContribute);
    broadcast.AddListener(&g_evguildterr_building_new_end, &recorder, &CGuildRecorder::OnNewEnd);
    broadcast.AddListener(&g_evguildbank_money_changed, &recorder, &CGuildRecorder::OnMoney);
    CGuild* guild = Guild(4, 2);
    SGuildMember* m = Member(guild, 40, GUILD_OFFICIAL_SENATOR);
    m->AddContribution(12);
    guild->SetBulletin(m, "news", true);
    // At level 2 this creates households 0 and 1 and raises an event for each, then the level
    // event last, so a listener for the level already finds the households in place.
    guild->OnLevelUp();
    guild->RemoveMember(40, 3);
    CGuildTerritory* territory = Territory(4);
    // The last argument decides whether the change is announced: the first 500 raises an event,
    // the second does not. The withdrawal of 2000 finds only 1000, and its event carries the
    // amount really taken, -1000.
    territory->AddMoney(500, true);
    territory->AddMoney(500, false);
    territory->SubMoney(2000, true);
    // Level 0 makes this a first construction, so finishing it raises the event for a new building
    // and leaves the forge at level 1.
    SGuildBuilding* forge = Building(territory, 3, 0);
    forge->m_dwBuildEnd = 9;
    EXPECT_TRUE(territory->FinishBuilding(forge));
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"joined:4,40,0", "contribute:4,12,0", "bulletin:4,0,0",
                                                        "household:4,0,0", "household:4,1,0", "levelup:4,2,0",
                                                        "left:4,40,3", "money:4,500,0", "money:4,-1000,0",
                                                        "new_end:4,3,0"}));
    EXPECT_EQ(forge->m_nLevel, 1);
}

// ---- stored and packet forms ----

TEST_F(GuildTest, TheStoredFormReadsBack) {
    // An id of 2 to the power 40 does not fit in 32 bits, so a stored form that narrowed it would
    // not read back.
    CGuild* guild = Guild(int64_t(1) << 40, 3);
    guild->SetName("Lotus");
    guild->SetLeaderId(11);
    // No member is needed when the check is left out by the last argument. The markup characters
    // must come back exactly as given, not escaped.
    guild->SetBulletin(nullptr, "b & <c>", false);
    SGuildMember* m = Member(guild, 11, GUILD_OFFICIAL_LEADER);
    m->m_strTitle = "Head";
    m->m_nContribute = 77;
    m->m_llContributeDay = 3000000000;   // past 2038
    m->m_wTodayContribute = 9;
    Member(guild, 12, GUILD_OFFICIAL_MASS)->m_strArea = "north";
    // One household of the three that level 3 allows, so that Load has something to fill up.
    guild->AddHousehold("Blue");
    guild->GetHousehold(0)->m_Members = {12};
    guild->GetUserData().GetOrAdd("k")->SetInt(5);
    qv_base::QvDict dict;
    ASSERT_TRUE(guild->Save(&dict));

    CGuild loaded;
    ASSERT_TRUE(loaded.Load(&dict));
    EXPECT_EQ(loaded.GetId(), int64_t(1) << 40);
    EXPECT_EQ(loaded.GetName(), "Lotus");
    EXPECT_EQ(loaded.GetBulletin(), "b & <c>");
    EXPECT_EQ(loaded.GetMemberCount(), 2);
    const SGuildMember* read = loaded.FindMemberById(11);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_strTitle, "Head");
    EXPECT_EQ(read->m_nContribute, 77);
    EXPECT_EQ(read->m_llContributeDay, 3000000000);
    // The back pointer has to name the guild that was loaded, not the one that was saved.
    EXPECT_EQ(read->m_pGuild, &loaded);
    EXPECT_EQ(loaded.FindMemberById(12)->m_strArea, "north");
    ASSERT_EQ(loaded.GetHouseholdCount(), 3);   // the one stored, then level 3's defaults
    EXPECT_EQ(loaded.GetHousehold(0)->m_strName, "Blue");
    EXPECT_EQ(loaded.GetHousehold(2)->m_strName, "House 3");
    EXPECT_EQ(loaded.GetUserData().GetInt("k"), 5);

    // Without the contributions: loads with 0.
    qv_base::QvDict noContrib = dict;
    noContrib.Remove("membercontrib");
    CGuild plain;
    ASSERT_TRUE(plain.Load(&noContrib));
    EXPECT_EQ(plain.FindMemberById(11)->m_nContribute, 0);

    // Without the icon: false without a message, and no default households.
    qv_base::QvDict noIcon = dict;
    noIcon.Remove("icon");
    // The stored household goes too, so any household counted afterwards could only be a default
    // added by Load.
    noIcon.Remove("household");
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
    CGuild partial;
    EXPECT_FALSE(partial.Load(&noIcon));
    EXPECT_EQ(partial.GetHouseholdCount(), 0);
    EXPECT_EQ(capture.Text(), "");

    // A 32-bit guild id of -5.
    dict.GetOrAdd("guildid")->SetInt(-5);
    CGuild negative;
    ASSERT_TRUE(negative.Load(&dict));
    EXPECT_EQ(negative.GetId(), -5);
}

TEST_F(GuildTest, StoredFormsThatDoNotLoad) {
    CGuild* guild = Guild(1, 5);
    for (int64_t id = 1; id <= 3; ++id) Member(guild, id, 0);
    qv_base::QvDict good;
    ASSERT_TRUE(guild->Save(&good));
    // A contribution blob of two records against three.
    CGuild two;
    two.SetLevel(5);
    for (int64_t id = 1; id <= 2; ++id) Member(&two, id, 0);
    // A consistent form of two members, used as a donor: its blobs are placed one at a time into
    // the form of three, which leaves each blob readable by itself and only the counts in
    // disagreement.
    qv_base::QvDict shortDict;
    ASSERT_TRUE(two.Save(&shortDict));
    qv_base::QvDict mixed = good;
    const void* data = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(shortDict.GetBinary("membercontrib", &data, &length));
    mixed.SetBinary("membercontrib", data, length);
    {
        qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
        CGuild loaded;
        EXPECT_FALSE(loaded.Load(&mixed));
        EXPECT_EQ(capture.Count("[CGuild::Load] _LoadDatabase_MemberContribute Error!\n"), 1);
    }
    // Ids and records that disagree.
    mixed = good;
    ASSERT_TRUE(shortDict.GetBinary("member", &data, &length));
    mixed.SetBinary("member", data, length);
    {
        qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
        CGuild loaded;
        EXPECT_FALSE(loaded.Load(&mixed));
        EXPECT_EQ(capture.Count("[CGuild::Load] memberSize Error! (size1 = 2, size2 = 3) \n"), 1);
    }
    // No members at all.
    CGuild empty;
    qv_base::QvDict emptyDict;
    ASSERT_TRUE(empty.Save(&emptyDict));
    {
        qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
        CGuild loaded;
        EXPECT_FALSE(loaded.Load(&emptyDict));
        EXPECT_EQ(capture.Count("[CGuild::Load] _LoadDatabase_Member Error!\n"), 1);
    }
    // 1000 members.
    CGuild big;
    big.SetLevel(5);
    // Entry 4 is the capacity of level 5, normally 50. Raised to 2000 so that 1000 members are
    // within the guild's capacity and the refusal comes from the form itself.
    GetGuildSettings().GuildMemberCapacity[4] = 2000;
    for (int64_t id = 1; id <= 1000; ++id) Member(&big, id, 0);
    qv_base::QvDict bigDict;
    ASSERT_TRUE(big.Save(&bigDict));
    {
        qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
        CGuild loaded;
        EXPECT_FALSE(loaded.Load(&bigDict));
        EXPECT_EQ(capture.Count("[CGuild::Load] _LoadDatabase_Member Error!\n"), 1);
    }
    EXPECT_FALSE(guild->Load(nullptr));
    EXPECT_FALSE(guild->Save(nullptr));
}

TEST_F(GuildTest, ThePacketFormReadsBackAndRefusesLies) {
    CGuild* guild = Guild(77, 4);
    guild->SetName("Pine");
    Member(guild, 5, 2)->m_strTitle = "T";
    Member(guild, 6, 0);
    guild->AddHousehold("Red");
    guild->GetHousehold(0)->m_Members = {5, 6};
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    ASSERT_TRUE(guild->Serialize(&packet));
    // The number of bytes written. The read below and the shortened and altered copies further on
    // all go by this size rather than by the packet's full capacity.
    const int32_t size = packet.GetBytePos();
    packet.BeginRead();
    ASSERT_TRUE(packet.LoadData(packet.GetBuffer(), size, nullptr, 0));
    CGuild read;
    ASSERT_TRUE(read.Serialize(&packet));
    EXPECT_EQ(read.GetName(), "Pine");
    EXPECT_EQ(read.GetLevel(), 4);
    EXPECT_EQ(read.FindMemberById(5)->m_strTitle, "T");
    EXPECT_EQ(read.FindMemberById(5)->m_nOfficial, 2);
    EXPECT_EQ(read.FindMemberById(6)->m_pGuild, &read);
    // The guild has level 4 but only one household was written, and one is read: unlike Load, the
    // packet form adds no default households.
    ASSERT_EQ(read.GetHouseholdCount(), 1);
    EXPECT_EQ(read.GetHousehold(0)->m_Members, (std::vector<int64_t>{5, 6}));

    // Cut short anywhere: refused, the guild unchanged.
    std::vector<uint8_t> bytes(packet.GetBuffer(), packet.GetBuffer() + size);
    for (int32_t cut = 0; cut < size; cut += 7) {
        qv_base::QvMemPacket part(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        ASSERT_TRUE(part.LoadData(bytes.data(), cut, nullptr, 0));
        EXPECT_FALSE(read.Serialize(&part));
        EXPECT_EQ(read.GetName(), "Pine");
    }
    // A member id of 0 and a member count of 999 that the bytes cannot hold.
    const int32_t countAt = 8 + 2 + 5 + 8 + 1 + 2 + 1 + 4;   // after the guild's fields
    std::vector<uint8_t> lying = bytes;
    // The count is stored low byte first: 0xE7 then 0x03 is 0x03E7, which is 999.
    lying[size_t(countAt)] = 0xE7;
    lying[size_t(countAt) + 1] = 0x03;
    qv_base::QvMemPacket lie(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    ASSERT_TRUE(lie.LoadData(lying.data(), size, nullptr, 0));
    EXPECT_FALSE(read.Serialize(&lie));
    std::vector<uint8_t> zero = bytes;
    // Skips the two bytes of the count and clears the next eight, the id of the first member.
    std::fill(zero.begin() + countAt + 2, zero.begin() + countAt + 10, uint8_t(0));
    qv_base::QvMemPacket zeroPacket(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    ASSERT_TRUE(zeroPacket.LoadData(zero.data(), size, nullptr, 0));
    EXPECT_FALSE(read.Serialize(&zeroPacket));
    EXPECT_EQ(read.GetMemberCount(), 2);
}

// ---- territory ----

TEST_F(GuildTest, BuildingTableRowsThatFail) {
    // Leaves out several columns that the fixture's table has, such as Desc and
    // Condition_Official. Rows here must be judged by the columns present, and an absent column is
    // not what makes a case fail.
    const std::string head =
        "ID,Name,NpcPos,FriendNpc,FriendNpcPos,FriendNpcDir,Condition_Need,Condition_NeedLevel,MaxLevel,"
        "LevelUpNeed_Time,LevelUpNeed_Money,LevelUpNeed_Score,LevelUpNeed_MemberLev\n";
    struct Case {
        const char* row;
        const char* log;
    };
    // Each row breaks one rule: two friend NPCs with one position, a position that is not numeric,
    // two required buildings with one level, four build times for five levels, a maximum level of
    // 0, and a member requirement with three parts.
    const Case cases[] = {
        {"4,A,,1;2,1;1,0;0,,,1,1,1,1,0|0", "FriendNpc \xB8\xF6\xCA\xFD\xD3\xEB FriendNpcPos/FriendNpcDir \xB8\xF6\xCA\xFD\xB2\xBB\xD2\xBB\xD6\xC2"},
        {"4,A,,1,1;x,0,,,1,1,1,1,0|0", "a FriendNpcPos piece is not two numbers"},
        {"4,A,,,,,1;2,1,1,1,1,1,0|0", "Condition_Need \xB8\xF6\xCA\xFD\xD3\xEB Condition_NeedLevel \xB8\xF6\xCA\xFD\xB2\xBB\xD2\xBB\xD6\xC2"},
        {"4,A,,,,,,,5,1;2;3;4,1;2;3;4;5,1;2;3;4;5,0|0;0|0;0|0;0|0;0|0", "\xD3\xEB \xD7\xEE\xB4\xF3\xB5\xC8\xBC\xB6 \xB2\xBB\xD2\xBB\xD6\xC2"},
        {"4,A,,,,,,,0,,,,", "MaxLevel 0 is below 1"},
        {"4,A,,,,,,,1,1,1,1,0|0|0", "Error, line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(qv_test::WriteFile(config / "bad.csv", head + c.row + "\n"));
        CGameResTable_GuildBuilding table;
        qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
        EXPECT_FALSE(table.LoadResTable((config / "bad.csv").c_str()));
        EXPECT_NE(capture.Text().find(c.log), std::string::npos) << capture.Text();
        // A refused row is not left behind half filled.
        EXPECT_EQ(table.Find(4), nullptr);
        // The same line after a good one of its id leaves that row as it was.
        ASSERT_TRUE(qv_test::WriteFile(config / "bad.csv", head + "4,Good,,,,,,,2,1;2,3;4,5;6,0|0;1|1\n" + c.row + "\n"));
        // Both lines carry id 4. The second fails, so the load as a whole answers false, but the
        // values of the first must remain, down to the friend NPC list that the bad line might
        // have begun to fill.
        CGameResTable_GuildBuilding twice;
        EXPECT_FALSE(twice.LoadResTable((config / "bad.csv").c_str()));
        const CGuildBuildingClass* kept = twice.Find(4);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->m_strName, "Good");
        EXPECT_EQ(kept->m_nMaxLevel, 2);
        EXPECT_EQ(kept->m_NeedTime, (std::vector<int32_t>{1, 2}));
        EXPECT_TRUE(kept->HasLevelEntry(1));
        EXPECT_TRUE(kept->m_FriendNpcIds.empty());
    }
}

TEST_F(GuildTest, ConstructionChecks) {
    CGuild* guild = Guild(3, 2);
    CGameUser* user = User(30);
    SGuildMember* member = Member(guild, 30, GUILD_OFFICIAL_SENATOR, user, 10);
    CGuildTerritory* territory = Territory(3);
    // Gate at level 1 meets Hall's building requirement, so the refusal that follows is about
    // money alone: 49999 is one short of the 50000 that the table's 5 stands for.
    Building(territory, 1, 1);
    // The hall needs 5 (50000) money for its first level.
    territory->AddMoney(49999, false);
    EXPECT_FALSE(territory->CanBuildNew(user, 2));
    EXPECT_EQ(territory->GetErrorText(), "poor");
    territory->AddMoney(1, false);
    EXPECT_TRUE(territory->CanBuildNew(user, 2));
    // Forge requires building 2 at level 2 and there is no hall yet. An unmet building requirement
    // is refused without a text.
    EXPECT_FALSE(territory->CanBuildNew(user, 3));   // needs the hall at level 2
    EXPECT_EQ(territory->GetErrorText(), "");
    member->m_nOfficial = GUILD_OFFICIAL_MASS;
    EXPECT_FALSE(territory->CanBuildNew(user, 2));
    EXPECT_EQ(territory->GetErrorText(), "rank");
    member->m_nOfficial = GUILD_OFFICIAL_SENATOR;

    // Member requirements of the hall's levels: (0,0) (3,0) (10,3) (0,5).
    SGuildBuilding* hall = Building(territory, 2, 1);
    // More than the dearest level costs, 250000 money and 400 points, so from here on the "poor"
    // answer can only come from the member requirement.
    territory->AddMoney(1000000, false);
    territory->AddGuildPoints(1000);
    EXPECT_TRUE(territory->CanUpgradeBuilding(user, 2));   // level 3, count 0: none
    // The next step is level 3, entry 2, which asks for three members of level 10. Only member 30
    // qualifies; the two added below, of levels 10 and 12, complete the three.
    hall->m_nLevel = 2;
    EXPECT_FALSE(territory->CanUpgradeBuilding(user, 2));  // 3 members of level 10 needed
    EXPECT_EQ(territory->GetErrorText(), "poor");
    Member(guild, 31, 0, nullptr, 10);
    Member(guild, 32, 0, nullptr, 12);
    EXPECT_TRUE(territory->CanUpgradeBuilding(user, 2));
    hall->m_nLevel = 3;
    EXPECT_TRUE(territory->CanUpgradeBuilding(user, 2));   // level 0, count 5: none

    // At the highest level even while something else is built.
    hall->m_nLevel = 5;
    // Starts a construction on the gate. Hall at its highest level still reports completion, so
    // that check comes before the one for a running construction; at level 4 the same state
    // reports "busy".
    territory->FindBuilding(1)->m_dwBuildEnd = 10;
    EXPECT_FALSE(territory->CanUpgradeBuilding(user, 2));
    EXPECT_EQ(territory->GetErrorText(), "%s done");   // the key's text as it is
    hall->m_nLevel = 4;
    EXPECT_FALSE(territory->CanUpgradeBuilding(user, 2));
    EXPECT_EQ(territory->GetErrorText(), "busy");
    // A damaged level beyond the lists.
    territory->FindBuilding(1)->m_dwBuildEnd = 0;
    // A level below 0 would index in front of the cost lists, so the check has to refuse it before
    // reading them.
    hall->m_nLevel = -3;
    EXPECT_FALSE(territory->CanUpgradeBuilding(user, 2));
    // Another guild's user.
    CGameUser* stranger = User(99);
    // This user is a leader, but of guild 4. The territory belongs to guild 3, so rank elsewhere
    // gives no right to build here.
    Member(Guild(4), 99, GUILD_OFFICIAL_LEADER, stranger);
    EXPECT_FALSE(territory->CanUpgradeBuilding(stranger, 1));
    user->SetGuild(nullptr, nullptr);
    stranger->SetGuild(nullptr, nullptr);
}

TEST_F(GuildTest, TerritoryMoneyAndStoredForm) {
    CGuildTerritory* territory = Territory(-5);
    // The methods return the amount really applied. An amount above the cap adds nothing, the next
    // fills the counter to 1999999990, 100 more adds only the last 10, and the withdrawal takes
    // the whole 2000000000. Guild points behave alike: taking 9 of 7 returns 7.
    EXPECT_EQ(territory->AddMoney(2000000001, true), 0);
    EXPECT_EQ(territory->AddMoney(1999999990, true), 1999999990);
    EXPECT_EQ(territory->AddMoney(100, true), 10);
    EXPECT_EQ(territory->SubMoney(2100000000, true), GUILD_COUNTER_MAX);
    EXPECT_EQ(territory->AddGuildPoints(7), 7);
    EXPECT_EQ(territory->SubGuildPoints(9), 7);
    territory->AddMoney(1234, false);
    qv_base::QvDict dict;
    ASSERT_TRUE(territory->Save(&dict));   // no buildings
    CGuildTerritory empty;
    ASSERT_TRUE(empty.Load(&dict));
    EXPECT_EQ(empty.GetGuildId(), -5);
    EXPECT_EQ(empty.GetMoney(), 1234);
    EXPECT_TRUE(empty.GetBuildings().empty());
    EXPECT_EQ(empty.GetBank()->GetBagCount(), 1);

    SGuildBuilding* hall = Building(territory, 2, 3);
    hall->m_dwBuildStart = 10;
    hall->m_dwBuildEnd = 20;
    territory->GetBankHistory()->AddRecord("ann", 0, 500, 1, 2, 3001);
    ASSERT_TRUE(territory->Save(&dict));
    CGuildTerritory loaded;
    ASSERT_TRUE(loaded.Load(&dict));
    ASSERT_EQ(loaded.GetBuildings().size(), 1u);
    EXPECT_EQ(loaded.FindBuilding(2)->m_nLevel, 3);
    EXPECT_EQ(loaded.FindBuilding(2)->m_dwBuildEnd, 20u);
    ASSERT_EQ(loaded.GetBankHistory()->GetRecords().size(), 1u);
    EXPECT_EQ(loaded.GetBankHistory()->GetRecords()[0].m_wItemClassId, 3001);

    // A building count the blob cannot hold.
    const void* data = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(dict.GetBinary("building", &data, &length));
    std::vector<uint8_t> blob(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    // Overwrites a byte of the stored count, so the blob claims more buildings than its length can
    // carry.
    blob[2] = 0xFF;
    dict.SetBinary("building", blob.data(), int32_t(blob.size()));
    CGuildTerritory lying;
    EXPECT_FALSE(lying.Load(&dict));
    // An absent key is refused, while a territory without buildings loaded above: Save writes the
    // key even for an empty list.
    dict.Remove("building");
    EXPECT_FALSE(lying.Load(&dict));
}

// ---- bank ----

TEST_F(GuildTest, BankAndHistory) {
    CGuildTerritory* territory = Territory(1);
    CGuildBank* bank = territory->GetBank();
    // A dictionary without bank data is a valid start: it loads and gives one bag with a capacity
    // of 24.
    qv_base::QvDict none;
    ASSERT_TRUE(bank->Load(&none));
    ASSERT_EQ(bank->GetBagCount(), 1);
    EXPECT_EQ(bank->GetCapacity(true, true), 24);
    // Before a password is set only the empty one matches, and once one is set the empty one no
    // longer does.
    EXPECT_TRUE(bank->CheckPassword(""));
    EXPECT_FALSE(bank->CheckPassword("x"));
    std::string password = "secret";
    bank->SetPassword(password);
    // SetPassword empties the string it was given, so a caller who still needs the text has to
    // keep a copy.
    EXPECT_TRUE(password.empty());
    EXPECT_TRUE(bank->CheckPassword("secret"));
    EXPECT_FALSE(bank->CheckPassword("secres"));
    EXPECT_FALSE(bank->CheckPassword(""));

    CGuildBankHistory* history = territory->GetBankHistory();
    qv_base::QvDict dict;
    ASSERT_TRUE(history->Save(&dict));   // no records: version and count 0
    const void* data = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(dict.GetBinary("bankhistory", &data, &length));
    EXPECT_EQ(length, 2 + 3 + 2);
    ASSERT_TRUE(history->Load(&dict));
    EXPECT_TRUE(history->GetRecords().empty());

    qv_base::qvNowSeconds = 1000;
    // The script does not set GuildBankHistoryCount, so the limit is the default 100. The 101st
    // record pushes out the oldest, u0, and new records go to the front: u100 is first and u1
    // last.
    for (int32_t i = 0; i < 101; ++i) history->AddRecord("u" + std::to_string(i), 0, uint32_t(i), 0, 1, 0);
    ASSERT_EQ(history->GetRecords().size(), 100u);
    EXPECT_EQ(history->GetRecords().front().m_strUserName, "u100");
    EXPECT_EQ(history->GetRecords().back().m_strUserName, "u1");

    // Version 2 loads as a success and changes nothing.
    const uint8_t version2[] = {3, 0, 2, 0, 0, 0, 0};
    dict.SetBinary("bankhistory", version2, sizeof version2);
    ASSERT_TRUE(history->Load(&dict));
    EXPECT_EQ(history->GetRecords().size(), 100u);
    // A count that the blob cannot hold.
    const uint8_t lying[] = {3, 0, 1, 0xFF, 0xFF, 0, 0};
    dict.SetBinary("bankhistory", lying, sizeof lying);
    EXPECT_FALSE(history->Load(&dict));
    EXPECT_EQ(history->GetRecords().size(), 100u);
}

// ---- entries and views ----

struct GuildEntryTest : GuildTest {
    // Adds a senator who is also the guild's leader by id, with a user behind him, and a territory
    // without buildings. The creature npc becomes a building's NPC once a test passes its id to
    // Building; monster serves as a viewer that is not a user.
    void SetUp() override {
        GuildTest::SetUp();
        guild = Guild(8, 3);
        user = User(80);
        member = Member(guild, 80, GUILD_OFFICIAL_SENATOR, user, 20);
        guild->SetLeaderId(80);
        territory = Territory(8);
        npc = static_cast<CGameCreature*>(world.CreateObject(1004, 900, 0, 0));
        monster = static_cast<CGameCreature*>(world.CreateObject(1004, 901, 0, 0));
    }
    void TearDown() override {
        // The link is cleared while the user still exists, before the base TearDown shuts down the
        // world that owns it.
        user->SetGuild(nullptr, nullptr);
        GuildTest::TearDown();
    }
    // Keeps a refusal apart from an empty answer: "<refused>" means that GetEntryText returned
    // false, "" that the entry answered with no line to show. The buffer is filled with x
    // beforehand, so an answer without its closing zero would not read as a clean string.
    std::string Text(CInteractive::CEntry& entry, int32_t viewer, bool* ok = nullptr, int32_t size = 8192) {
        std::vector<char> buffer(size_t(size), 'x');
        const bool answered = entry.GetEntryText(npc, viewer, buffer.data(), size);
        if (ok) *ok = answered;
        return answered ? std::string(buffer.data()) : std::string("<refused>");
    }
    CGuild* guild = nullptr;
    CGameUser* user = nullptr;
    SGuildMember* member = nullptr;
    CGuildTerritory* territory = nullptr;
    CGameCreature* npc = nullptr;
    CGameCreature* monster = nullptr;
};

TEST_F(GuildEntryTest, LinesAndWhenTheyShow) {
    CNpcGuildEntry guildEntry;
    EXPECT_EQ(Text(guildEntry, user->GetId()),
              "<Line/><Line><Items> <Item type=\"TEXT\" text=\"Guild &amp; co\" font=\"Title\" fontsize=\"17\" "
              "color=\"#ffff7733\" hlink=\"String:guild:NA?NA=0\" /> </Items></Line>");
    bool ok = true;
    EXPECT_EQ(Text(guildEntry, user->GetId(), &ok, 20), "<refused>");   // never cut

    CNpcGuildTerrEnterEntry enter;
    CNpcGuildTerrLeaveEntry leave;
    CNpcGuildTerrContributeEntry contribute;
    CNpcGuildTerrUpdateViewEntry view;
    EXPECT_NE(Text(enter, user->GetId()).find("String:guildterrenter:NA?NA=0"), std::string::npos);
    EXPECT_EQ(Text(contribute, user->GetId()), "");   // the NPC is no building of the territory
    // Ties the NPC to a building of the viewer's territory, after which the same entries produce
    // their lines.
    Building(territory, 2, 2, npc->GetId());
    EXPECT_NE(Text(contribute, user->GetId()).find("String:guildterrcontribute:NA?NA=0"), std::string::npos);
    EXPECT_NE(Text(view, user->GetId()).find("Hall level 2"), std::string::npos);
    // The viewer is a creature and not a user, so there is no guild to look up and the entry
    // refuses.
    EXPECT_EQ(Text(contribute, monster->GetId(), &ok), "<refused>");
    EXPECT_EQ(Text(view, monster->GetId(), &ok), "<refused>");

    // With territories switched off, three of the entries answer successfully with an empty text.
    // The monster that was refused above now gets an empty answer as well, so the setting is
    // tested before the viewer. The leave and guild entries do not depend on it.
    GetGuildSettings().GuildTerrEnable = false;
    EXPECT_EQ(Text(enter, user->GetId(), &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Text(contribute, monster->GetId(), &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Text(view, user->GetId(), &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_NE(Text(leave, user->GetId()), "");
    EXPECT_NE(Text(guildEntry, user->GetId()), "");
}

TEST_F(GuildEntryTest, BuildingViews) {
    qv_base::qvNowSeconds = 100000;
    SGuildBuilding* hall = Building(territory, 2, 2, npc->GetId());
    // The end lies ten seconds in the past but FinishBuilding has not run, so the building still
    // counts as under construction. The time left is shown as 0:0:0 and not as a negative value.
    hall->m_dwBuildEnd = 100000 - 10;   // ended, not finished
    territory->AddMoney(1000000, false);
    territory->AddGuildPoints(1000);
    std::string view;
    territory->BuildBuildingNpcView(view, user, npc->GetId());
    // Level 2 of 5 with its upgrade running shows step 4 (entry 3): 300 points, 20 gold, 240 minutes.
    EXPECT_NE(view.find("Hall level 2"), std::string::npos);
    EXPECT_NE(view.find("left 0:0:0"), std::string::npos);
    EXPECT_NE(view.find("Hall(L3)"), std::string::npos);
    EXPECT_NE(view.find("<Item text=\"300 | \"/>"), std::string::npos);
    EXPECT_NE(view.find("<Item text=\"20\"/>"), std::string::npos);
    EXPECT_NE(view.find(" 4:0:0"), std::string::npos);
    EXPECT_NE(view.find("busy"), std::string::npos);

    // Without a construction the view turns to the step to level 3, entry 2, which needs three
    // members of level 10. Only one is there, so the requirement appears in the colour for an
    // unmet one.
    hall->m_dwBuildEnd = 0;
    view.clear();
    territory->BuildBuildingNpcView(view, user, npc->GetId());
    EXPECT_NE(view.find("<Item text=\"3 of level 10\" color=\"#ffe02020\"/>"), std::string::npos);
    EXPECT_NE(view.find("not now"), std::string::npos);   // the upgrade check refuses
    // Levels 10 and 11 join the first member's 20 and make three. The refusal gives way to a link
    // whose parameter is the class id, 2, and the requirement changes colour.
    Member(guild, 81, 0, nullptr, 10);
    Member(guild, 82, 0, nullptr, 11);
    view.clear();
    territory->BuildBuildingNpcView(view, user, npc->GetId());
    EXPECT_NE(view.find("hlink=\"String:guildterrupdate:param?i=2\""), std::string::npos) << view;
    EXPECT_NE(view.find("<Item text=\"3 of level 10\" color=\"#ffe0e0e0\"/>"), std::string::npos);

    // A manager below the class's rank sees the costs but no link and no refusal.
    member->m_nOfficial = GUILD_OFFICIAL_MANAGER;
    view.clear();
    std::string forge;
    // A null building shows the class as not yet built. Forge asks for Condition_Official 3, which
    // the manager does not reach, and its description must come out with the angle brackets
    // escaped.
    territory->AppendBuildingView(forge, user, nullptr, system->FindBuildingClass(3));
    EXPECT_NE(forge.find("the &lt;forge&gt;"), std::string::npos);
    EXPECT_NE(forge.find("ic_guild_time"), std::string::npos);
    EXPECT_EQ(forge.find("hlink"), std::string::npos);
    EXPECT_EQ(forge.find("#ff808080"), std::string::npos);
    member->m_nOfficial = GUILD_OFFICIAL_SENATOR;

    // The new-buildings view lists the classes the territory lacks.
    view.clear();
    // Hall is already built and therefore absent from the list. Gate and Forge appear at level 0,
    // and the link carries the class id of the building to start, here 1.
    territory->BuildNewBuildingsView(view, user);
    EXPECT_NE(view.find("Gate level 0"), std::string::npos);
    EXPECT_NE(view.find("Forge level 0"), std::string::npos);
    EXPECT_EQ(view.find("Hall level"), std::string::npos);
    EXPECT_NE(view.find("hlink=\"String:guildterrnew:param?i=1\""), std::string::npos);

    // A damaged level ends the view after its heading.
    hall->m_nLevel = -7;
    view.clear();
    territory->BuildBuildingNpcView(view, user, npc->GetId());
    EXPECT_EQ(view.find("ic_guild_time"), std::string::npos);
}

}  // namespace
