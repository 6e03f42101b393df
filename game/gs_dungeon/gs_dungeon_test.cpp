/*
 * Runs the dungeon rules against the fixture's scratch world: who counts as an enemy, which
 * dungeons run, what loading accepts, and who may create, destroy, invite to or enter. The rule
 * checks answer with a bool and leave their reason in GetErrorText, so the tests read that text
 * right after the call, before another check replaces it. The fixture's message table maps most
 * keys to themselves, which is why expected texts look like keys; two formatted texts differ.
 * Dungeons and teams are registered by pointer to locals of the test, while users and NPCs are
 * created in the world and mostly passed on by id.
 */
#include "gs_dungeon_test_util.h"

#include "qv_clock.h"
#include "qv_expression.h"
#include "qv_object.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using dungeon_test::DungeonTest;

// Plugged in as the noncombatantPet lookup. The walker below is created with row 77, while the
// other NPCs get the fixture's default row 1 and so stay outside this rule.
bool NoncombatantRow(int32_t npcId) { return npcId == 77; }

// Both rows leave fields empty, which loading has to accept: Arena has no revive position, Cave
// has two but no script.
const char* const TABLE =
    "ID,Name,bOpen,PvType,ScriptFile,ActorEnterPos1,ActorRevivePos1,ActorRevivePos2\r\n"
    "3,Arena,1,1,,100 200 3,,\r\n"
    "4,Cave,1,0,,10 20 1,30 40 0,50 60 0\r\n";

// Two values take effect and two have the wrong type. The mistyped ones must leave the defaults
// alone, so the member count stays 10 and the debug switch stays false.
const char* const SETTINGS =
    "DungeonEnable = true\n"
    "DungeonTeamCreateNeedLevel = 25\n"
    "DungeonTeamMaxMemberCount = \"12\"\n"   // a numeric text is not a number
    "DungeonDebug = 1\n";                    // a number is not a boolean

// CheckEnemy takes two object ids and gives 0 when either creature can't be found, 1 for enemies
// and 2 for a pair that exists but may not fight.
TEST_F(DungeonTest, EnemyRuleInsideADungeon) {
    SUserResLookups lookups;
    lookups.noncombatantPet = &NoncombatantRow;
    SetUserResLookups(lookups);
    // The arguments are object id, serial and class. A user belongs to a dungeon through the
    // object id, so User(5, 1) is inside the first one.
    CDungeon running(5, 500, 1), ended(7, 700, 1);
    // An end time other than zero marks the dungeon as over. That alone turns factions 1 and 2
    // from enemies in dungeon 5 into a 2 in dungeon 7.
    ended.SetEndTime(1234);
    dungeons.AddDungeon(&running);
    dungeons.AddDungeon(&ended);
    auto id = [](CGameCreature* c) { return c->GetId(); };
    const int32_t u1 = id(User(5, 1)), u1b = id(User(5, 1)), u2 = id(User(5, 2)), u4 = id(User(5, 4));
    const int32_t u8 = id(User(5, 8)), u2b = id(User(5, 2));
    // Dungeon id 0 means being in none. Ids 6 and 9 are never registered here, which gives the
    // "other dungeon" and "unknown dungeon" cases.
    const int32_t uNone = id(User(5, CGsDungeon::FACTION_NONE)), uOut = id(User(0, 2)), uOther = id(User(6, 2));
    const int32_t e1 = id(User(7, 1)), e2 = id(User(7, 2)), x1 = id(User(9, 1)), x2 = id(User(9, 2));
    // These two differ in the attack flag alone, so the differing answers for them can come from
    // nothing else.
    const int32_t peaceful = id(Npc(1006, 5, 2, 0)), hostile = id(Npc(1006, 5, 2, 1));
    const int32_t walker = id(Npc(1006, 5, 2, 1, 77));
    // Faction and attack flag equal those of the hostile NPC; the class ids 1008 to 1010 are what
    // make the answer 2 instead of 1.
    const int32_t door = id(Npc(1008, 5, 2, 1)), pick = id(Npc(1009, 5, 2, 1)), flag = id(Npc(1010, 5, 2, 1));
    struct Case {
        const char* name;
        int32_t a, b, relation;
    };
    const Case cases[] = {
        {"missing second", u1, 999999, 0},
        {"missing first", 999999, u1, 0},
        {"first outside", uOut, u2, 2},
        {"second outside", u1, uOut, 2},
        {"other dungeon", u1, uOther, 2},
        {"unknown dungeon", x1, x2, 2},
        {"ended dungeon", e1, e2, 2},
        {"factions 1 and 2", u1, u2, 1},
        {"factions 1 and 8", u1, u8, 1},
        {"factions 8 and 2", u8, u2, 1},
        {"faction 4 never", u1, u4, 2},
        {"two of faction 2", u2, u2b, 2},
        {"no faction", uNone, u2, 2},
        {"faction 1 and none", u1, uNone, 2},
        {"same faction", u1, u1b, 2},
        {"NPC with attack flag 0", u1, peaceful, 2},
        {"NPC with attack flag 0 first", peaceful, u1, 2},
        {"hostile NPC", u1, hostile, 1},
        {"noncombatant pet row", u1, walker, 2},
        {"door", u1, door, 2},
        {"pick-up NPC", pick, u1, 2},
        {"flag NPC", u1, flag, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dungeons.CheckEnemy(c.a, c.b), c.relation);
    }
    // The lookups are set through a free function and the fixture's TearDown does not reset them,
    // so they would otherwise reach the next test.
    SetUserResLookups({});
}

TEST_F(DungeonTest, RunningDungeonsAreReferredToAndCounted) {
    // The clashes are deliberate input: the second shares object id 5 with the first, and the
    // third shares serial 42 with it.
    CDungeon first(5, 42, 3), again(5, 43, 3), sameSerial(6, 42, 3), other(8, 44, 4);
    dungeons.AddDungeon(&first);
    dungeons.AddDungeon(&again);   // object id known: nothing happens
    dungeons.AddDungeon(&sameSerial);
    dungeons.AddDungeon(&other);
    EXPECT_EQ(dungeons.GetDungeon(5), &first);
    EXPECT_EQ(dungeons.GetDungeon(0), nullptr);
    EXPECT_EQ(dungeons.FindDungeonBySerial(42), &sameSerial);   // the later one of an equal serial
    // Serial 43 came with the refused duplicate of id 5, so a refused add must not leave its
    // serial behind either.
    EXPECT_EQ(dungeons.FindDungeonBySerial(43), nullptr);
    EXPECT_EQ(dungeons.FindDungeonBySerial(0), nullptr);
    // Class 0 counts every dungeon, begun or not; a class counts those begun.
    first.SetBeginTime(10);
    // Three are registered: ids 5, 6 and 8. Class 3 holds ids 5 and 6 but just id 5 has a begin
    // time, giving 1; class 4 holds id 8, not begun, giving 0.
    EXPECT_EQ(dungeons.CountDungeons(0), 3);
    EXPECT_EQ(dungeons.CountDungeons(3), 1);
    EXPECT_EQ(dungeons.CountDungeons(4), 0);
    CGameUser* inside = User(6, 1);
    EXPECT_EQ(dungeons.GetDungeonByCreature(inside->GetId()), &sameSerial);
    EXPECT_EQ(dungeons.GetDungeonByCreature(User(0, 1)->GetId()), nullptr);
    // Removal goes by object id, not by pointer: this object was never stored, yet passing it
    // drops the first dungeon, which has the same id 5.
    dungeons.RemoveDungeon(&again);   // a known object id: that dungeon is forgotten
    EXPECT_EQ(dungeons.GetDungeon(5), nullptr);
    // The serial entry now belongs to dungeon 6, so removing dungeon 5, which also carries serial
    // 42, must leave it in place.
    EXPECT_EQ(dungeons.FindDungeonBySerial(42), &sameSerial);
    dungeons.RemoveDungeon(&sameSerial);
    dungeons.RemoveDungeon(&other);
    EXPECT_EQ(dungeons.FindDungeonBySerial(42), nullptr);
    EXPECT_EQ(dungeons.CountDungeons(0), 0);
}

TEST_F(DungeonTest, InitReadsTheTableAndTheSettingsKeepingDefaultsOfOtherTypes) {
    Write("common/table/dungeon.csv", TABLE);
    // Both folders set this key, 99 here and 25 in the locale's file; reading 25 below shows which
    // one wins.
    Write("common/config/dungeon.lua", "DungeonTeamCreateNeedLevel = 99\n");
    Write("cn/config/dungeon.lua", SETTINGS);   // the locale's comes first
    ASSERT_TRUE(dungeons.Init(nullptr)) << logText;
    const SDungeonSettings& s = GetDungeonSettings();
    EXPECT_TRUE(s.DungeonEnable);
    EXPECT_FALSE(s.DungeonDebug);
    EXPECT_EQ(s.DungeonTeamCreateNeedLevel, 25);
    EXPECT_EQ(s.DungeonTeamMaxMemberCount, 10);
    EXPECT_EQ(s.DungeonTeamWeekBonusCount_PvE, 10);
    EXPECT_TRUE(Logged("'DungeonTeamMaxMemberCount' missing or not a number")) << logText;
    EXPECT_TRUE(Logged("'DungeonTeamScoreClearClock' missing"));
    EXPECT_EQ(GetDungeonSystem(), &dungeons);
    ASSERT_NE(dungeons.GetDungeonClass(4), nullptr);
    EXPECT_EQ(dungeons.FindDungeonClassByName("Arena"), dungeons.GetDungeonClass(3));
    EXPECT_EQ(dungeons.FindDungeonClassByName("arena"), nullptr);
    EXPECT_EQ(dungeons.GetDungeonClasses().size(), 2u);
    EXPECT_EQ(dungeons.GetDungeonClasses().front()->m_nId, 3);
    EXPECT_EQ(std::distance(dungeons.DungeonClassBegin(), dungeons.DungeonClassEnd()), 2);

    // Another table while a dungeon runs is refused; the old one stays.
    CDungeonClass* arena = dungeons.GetDungeonClass(3);
    CDungeon running(5, 1, 3);
    dungeons.AddDungeon(&running);
    EXPECT_FALSE(dungeons.LoadDungeonTable());
    EXPECT_EQ(dungeons.GetDungeonClass(3), arena);
    dungeons.RemoveDungeon(&running);
    EXPECT_TRUE(dungeons.LoadDungeonTable());
    // Shutdown drops the classes and the script. TearDown calls it again, so a second call has to
    // be harmless.
    dungeons.Shutdown();
    EXPECT_EQ(dungeons.GetDungeonClass(3), nullptr);
    EXPECT_EQ(dungeons.GetScript(), nullptr);
    EXPECT_EQ(dungeons.DungeonClassBegin(), dungeons.DungeonClassEnd());
}

// Init is retried with one obstacle removed at a time: no table, then a table without a script,
// then a script that doesn't parse.
TEST_F(DungeonTest, InitFailsOnAMissingTableOrScript) {
    EXPECT_FALSE(dungeons.Init(nullptr));
    EXPECT_TRUE(Logged("[Dungeon]"));
    Write("common/table/dungeon.csv", TABLE);
    // Emptied so that the next expected line can come from the second Init alone.
    logText.clear();
    EXPECT_FALSE(dungeons.Init(nullptr));
    EXPECT_TRUE(Logged("[CGsDungeon::Init] Load dungeon.lua ERROR!"));
    Write("common/config/dungeon.lua", "this is not lua (");
    EXPECT_FALSE(dungeons.Init(nullptr));
}

TEST_F(DungeonTest, TheSystemIsAbstractAndItsAbsenceIsLogged) {
    logText.clear();
    // The class is registered by name but abstract, so creating it through the type system gives
    // null and a log line instead of an object.
    EXPECT_EQ(qv_base::QvClassType::Find("CGsDungeon")->CreateObject(), nullptr);
    EXPECT_TRUE(Logged("Cannot instanciate abstract class CGsDungeon.")) << logText;
    SetDungeonSystem(nullptr);
    logText.clear();
    // Asked twice on purpose of the count below: both calls give null, but the absence is logged a
    // single time.
    EXPECT_EQ(GetDungeonSystem(), nullptr);
    EXPECT_EQ(GetDungeonSystem(), nullptr);
    EXPECT_EQ(CountLogged("no dungeon system"), 1);   // once
    EXPECT_EQ(GetDungeonSystem(&world), nullptr);
}

TEST_F(DungeonTest, CreatingATeamChecksMembershipLevelAndName) {
    GetDungeonSettings().DungeonTeamCreateNeedLevel = 30;
    CGameUser* user = User(0, 255);
    // Exactly the needed level, which passes; 29 further down is the first level refused.
    user->GetAttr().Level = 30;
    CDungeonTeam taken;
    taken.m_qwId = 8;
    taken.m_strName = "Taken";
    dungeons.AddDungeonTeam(&taken);
    struct Case {
        const char* name;
        const char* text;
        bool ok;
    } cases[] = {
        {"abcdefghijklmnop", "", true},
        {"abcdefghijklmnopq", "dteam_create_nameinvalid", false},
        {"", "dteam_create_nameinvalid", false},
        {"a b", "dteam_create_nameinvalid", false},
        {"a-b", "dteam_create_nameinvalid", false},
        {"a.b", "dteam_create_nameinvalid", false},
        {"under_score9", "", true},
        {"\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1", "", true},   // 8 double-byte
        {"ab\xB0\xA1", "", true},
        {"ab\xB0", "dteam_create_nameinvalid", false},   // a lone lead byte at the end
        {"Taken", "dteam_create_namesame", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dungeons.CanCreateDungeonTeam(c.name, user), c.ok);
        // An accepted name expects an empty text, so a success must clear the reason left by the
        // refusal before it, as with "under_score9" after "a.b".
        EXPECT_EQ(dungeons.GetErrorText(), c.text);
    }
    user->GetAttr().Level = 29;
    EXPECT_FALSE(dungeons.CanCreateDungeonTeam("ok", user));
    EXPECT_EQ(dungeons.GetErrorText(), "need level 30");
    // The level is still 29 here, yet the membership text is reported: that test comes before the
    // level.
    user->SetDungeonTeam(8);
    EXPECT_FALSE(dungeons.CanCreateDungeonTeam("ok", user));
    EXPECT_EQ(dungeons.GetErrorText(), "dteam_already_joined_one");
    EXPECT_FALSE(dungeons.CanCreateDungeonTeam("ok", nullptr));
    EXPECT_EQ(dungeons.GetErrorText(), "");
    dungeons.RemoveDungeonTeam(8);
}

TEST_F(DungeonTest, DestroyingAndInvitingFollowTheLeaderTheClockAndTheMembers) {
    CDungeonTeam team;
    team.m_qwId = 3;
    team.m_qwBoss = 100;
    // A team can be destroyed from 600 seconds after its creation: at 5599 the age is 599 and the
    // leader is refused, at 5600 he may.
    team.m_dwCreateTime = 5000;
    dungeons.AddDungeonTeam(&team);
    CGameUser* boss = User(0, 255);
    boss->SetDbId(100);
    boss->SetDungeonTeam(3);
    CGameUser* deputy = User(0, 255);
    deputy->SetDbId(101);
    deputy->SetDungeonTeam(3);
    CGameUser* mass = User(0, 255);
    mass->SetDbId(102);
    mass->SetDungeonTeam(3);
    CGameUser* stranger = User(0, 255);
    stranger->SetDbId(200);
    // The second number is the rank: 20 for the leader, 10 for a deputy who may invite but not
    // destroy, 0 for a plain member who may do neither.
    for (auto [id, official] : {std::pair{100, 20}, std::pair{101, 10}, std::pair{102, 0}}) {
        auto* record = new SDungeonTeamMember;
        record->m_qwId = uint64_t(id);
        record->m_byOfficial = uint8_t(official);
        team.AddMember(record, false);
    }
    qv_base::qvNowSeconds = 5599;
    EXPECT_FALSE(dungeons.CanDestroyDungeonTeam(deputy));
    EXPECT_EQ(dungeons.GetErrorText(), "dteam_error1");   // the leader test comes first
    EXPECT_FALSE(dungeons.CanDestroyDungeonTeam(boss));
    EXPECT_EQ(dungeons.GetErrorText(), "msg_dungeonteam_destroy_err1");
    qv_base::qvNowSeconds = 5600;
    EXPECT_TRUE(dungeons.CanDestroyDungeonTeam(boss));
    EXPECT_EQ(dungeons.GetErrorText(), "");
    // Team records hold just database ids, so the member must be registered in the world under 102
    // before his dungeon can be seen.
    world.AddUser(mass->GetId(), 102, mass);   // online
    mass->SetDungeon(9, 1);                    // and inside a dungeon
    EXPECT_FALSE(dungeons.CanDestroyDungeonTeam(boss));
    EXPECT_EQ(dungeons.GetErrorText(), "dteam_destroy_error1");
    EXPECT_FALSE(dungeons.CanDestroyDungeonTeam(stranger));
    EXPECT_EQ(dungeons.GetErrorText(), "dteam_no_team");

    EXPECT_TRUE(dungeons.CanInviteDungeonTeamMember(deputy, stranger));
    EXPECT_FALSE(dungeons.CanInviteDungeonTeamMember(mass, stranger));
    EXPECT_EQ(dungeons.GetErrorText(), "dteam_error1");
    EXPECT_FALSE(dungeons.CanInviteDungeonTeamMember(boss, deputy));
    EXPECT_EQ(dungeons.GetErrorText(), "dteam_other_alr_joinedone");
    // The invited user has a team as well, but the inviter's missing team is reported first.
    EXPECT_FALSE(dungeons.CanInviteDungeonTeamMember(stranger, boss));
    EXPECT_EQ(dungeons.GetErrorText(), "dteam_no_team");
    dungeons.RemoveDungeonTeam(3);
}

// The answer of each condition, by its compiled instance; others give no result.
std::map<qv_base::QvExpr*, int32_t>& Answers() {
    // Keyed by the address of compiled conditions and kept between tests, so a test using it must
    // assign the whole map afresh.
    static std::map<qv_base::QvExpr*, int32_t> answers;
    return answers;
}
// Despite the name, the lookup is by pointer. The -1 for an unknown condition stands for "no
// result", which entering treats as a refusal, like 0.
int32_t ConditionByText(qv_base::QvExpr* condition, CGameCreature*) {
    const auto it = Answers().find(condition);
    return it == Answers().end() ? -1 : it->second;
}

TEST_F(DungeonTest, EnteringNeedsTheEntrySceneNoDungeonAndEveryCondition) {
    // Conditions are split at the semicolon and paired by position with EnterError1 and
    // EnterError2, so "no" failing in row 2 reports "second".
    Write("common/table/dungeon.csv",
          "ID,Name,ActorEnterPos1,CreatureEnterContidion,EnterError1,EnterError2\r\n"
          "1,Free,1 1 1,,,\r\n"
          "2,Guarded,1 1 1,yes;no,first,second\r\n"
          "3,Unknowable,1 1 1,maybe,first,\r\n");
    ASSERT_TRUE(dungeons.LoadDungeonTable()) << logText;
    CGameUser* walker = User(0, 255, true);
    CGameUser* away = User(0, 255, false);
    CGameUser* inside = User(4, 1, true);
    const CDungeonClass* open = dungeons.GetDungeonClass(1);
    const CDungeonClass* guarded = dungeons.GetDungeonClass(2);
    const CDungeonClass* unknowable = dungeons.GetDungeonClass(3);
    EXPECT_TRUE(dungeons.CanEnterDungeon(open, walker->GetId()));
    EXPECT_FALSE(dungeons.CanEnterDungeon(nullptr, walker->GetId()));
    EXPECT_FALSE(dungeons.CanEnterDungeon(open, 0));
    EXPECT_EQ(dungeons.GetErrorText(), "");
    EXPECT_FALSE(dungeons.CanEnterDungeon(open, away->GetId()));
    // The general refusal is a format with a %s that is filled with nothing here, hence the
    // trailing space.
    EXPECT_EQ(dungeons.GetErrorText(), "cannot enter: ");
    EXPECT_FALSE(dungeons.CanEnterDungeon(open, inside->GetId()));
    EXPECT_EQ(dungeons.GetErrorText(), "cannot enter: ");
    // Asserted, not expected, because the next line indexes both conditions.
    ASSERT_EQ(guarded->m_listEnterConditions.size(), 2u);
    Answers() = {{guarded->m_listEnterConditions[0], 1}, {guarded->m_listEnterConditions[1], 0}};
    CGsDungeon::SetConditionRunner(&ConditionByText);
    EXPECT_FALSE(dungeons.CanEnterDungeon(guarded, walker->GetId()));
    EXPECT_EQ(dungeons.GetErrorText(), "second");
    EXPECT_FALSE(dungeons.CanEnterDungeon(unknowable, walker->GetId()));   // no result: refused
    EXPECT_EQ(dungeons.GetErrorText(), "first");
    // Without an expression engine no condition holds.
    CGsDungeon::SetConditionRunner(nullptr);
    // The first condition held a moment ago; without a runner it already fails, so the text
    // changes from "second" to "first".
    EXPECT_FALSE(dungeons.CanEnterDungeon(guarded, walker->GetId()));
    EXPECT_EQ(dungeons.GetErrorText(), "first");
}

}  // namespace
