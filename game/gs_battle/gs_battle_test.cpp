/*
 * Runs the battle system inside a real world: reading its script, judging, starting and ending
 * duels, PK mode names and colours, and the lookup by world. BattleTest writes a script to a
 * scratch folder and lets the world create CTestBattle from an ini, so the system has already
 * started once when a test body begins. DuelTest adds message texts and an event recorder on top,
 * while BattleInitTest restarts the same system on scripts of its own.
 */
#include "gs_battle.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_shared.h"
#include "object_ai.h"
#include "qv_declarations.h"
#include "qv_decl_shared_events.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The gold rates are written out of key order to show that they are read by key, and
// PkPunish_DropSubTrump is left out so that its default can be checked.
constexpr const char* GOOD_SCRIPT =
    "PkPunish_DropMainTrump = true\nDeBuffWeakTime = 12000\nEctype_MinRiderLevel = 40\n"
    "PkPunish_GoldRate = {[3] = 30, [1] = 10, [2] = 20}\nPkPunish_ExpRate = {1, 2, 3}\n"
    "PkPunish_NimbusRate = {4, 5, 6}\nPkPunish_DropEquipmentRate = {7, 8, 9}\n";

// Where the world's battle system reads its script.
std::string g_configDir;

// The side's system the world makes by name.
class CTestBattle final : public CGsBattle {
    QV_OBJECT_DECLARE(CTestBattle)

public:
    // The world creates this class by name and passes no arguments, so the folder comes from a
    // global that must be filled before the world's Init.
    CTestBattle() { SetConfigDirs(g_configDir + "/locale/", g_configDir + "/common/"); }
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// Gives each test a started world whose "battle" system is CTestBattle. The script has to be on
// disk before world.Init, because the system reads it as it starts.
struct BattleTest : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        // Answers every command id with the same figures, so the tests need no priority data of
        // their own.
        SetAiPriorityLookup([](int32_t id, SAiCmdPriority* out) {
            *out = {id, 1, 1, false};
            return true;
        });
        g_configDir = config.Path();
        ASSERT_TRUE(qv_test::WriteFile(config / "common/config/battle.lua", GOOD_SCRIPT));
        ASSERT_TRUE(ini.LoadFromString("[game system]\nbattle = CTestBattle\n"));
        ASSERT_TRUE(world.Init(&ini));
    }
    void TearDown() override {
        // The world goes down first, while what the base fixture set up is still there.
        world.Shutdown();
        EventSystemTest::TearDown();
    }
    // Makes a creature that is not a user, with the given health and already in battle, so a test
    // can see whether the end of a duel takes it out again.
    CGameCreature* Make(int32_t maxHp, int32_t hp) {
        auto* c = static_cast<CGameCreature*>(world.CreateObject(1004, 0, 0, 0));
        c->GetAttr().MaxHp.m_nBase = maxHp;
        c->GetAttr().SetHp(hp);
        c->OnEnterBattle();
        return c;
    }
    // Declared before the world, so the folder is removed only after the world is destroyed.
    qv_test::ScratchDir config{"qv_battle_config"};
    qv_base::QvIni ini;
    CGameWorld world;
};

QV_EVENT_MAP_NONE(CTestBattle);
QV_OBJECT_IMPLEMENT(CTestBattle, CGsBattle, 0);

TEST_F(BattleTest, TheSharedSystemIsNotCreatedByName) {
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGsBattle"), nullptr);
    EXPECT_EQ(capture.Count("Cannot instanciate abstract class CGsBattle."), 1);
    EXPECT_TRUE(CTestBattle::s_classType.IsDerivedFrom(&CGsBattle::s_classType));
    EXPECT_NE(dynamic_cast<CTestBattle*>(world.GetGameSystem("battle")), nullptr);
}

// One percent of 1000 is 10. From 15 health a hit of 4 leaves 11 and the duel goes on, while 5
// leaves exactly 10 and ends it. Hits of 15 and 40 would kill, but the partner's blow stops at 1
// health.
TEST_F(BattleTest, AHitThatLeavesAtMostOnePercentEndsTheDuelAndNobodyDies) {
    const struct {
        int32_t damage;
        int32_t hpAfter;
        bool ended;
    } cases[] = {{4, 11, false}, {5, 10, true}, {15, 1, true}, {40, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        CGameCreature* a = Make(1000, 15);
        CGameCreature* b = Make(1000, 1000);
        a->SetDuelTarget(b);
        b->SetDuelTarget(a);
        // The return value is the full damage, even where only 14 of 40 could be taken off.
        EXPECT_EQ(a->RecvDamage(c.damage, 0, b, 0, false), c.damage);
        EXPECT_EQ(a->GetAttr().Hp, c.hpAfter);
        EXPECT_FALSE(a->IsDead());
        EXPECT_EQ(a->GetDuelTarget() == nullptr, c.ended);
        EXPECT_EQ(b->GetDuelTarget() == nullptr, c.ended);
        // Make put both creatures in battle, so false here means that the end of the duel took
        // them out.
        EXPECT_EQ(a->IsInBattle(), !c.ended);
        EXPECT_EQ(b->IsInBattle(), !c.ended);
    }
}

// The floor of 1 health holds only against the duel partner: 10 damage from a stranger kills a
// creature with 10 health, and both sides are still unpaired.
TEST_F(BattleTest, AKillBySomeoneElseEndsTheDuelThroughTheBattleSystem) {
    CGameCreature* a = Make(100, 10);
    CGameCreature* b = Make(100, 100);
    CGameCreature* stranger = Make(100, 100);
    a->SetDuelTarget(b);
    b->SetDuelTarget(a);
    a->RecvDamage(10, 0, stranger, 0, false);
    EXPECT_TRUE(a->IsDead());
    EXPECT_EQ(a->GetDuelTarget(), nullptr);
    EXPECT_EQ(b->GetDuelTarget(), nullptr);
}

// What the duel events carried, one line each.
class CDuelRecorder : public qv_base::QvObject {
public:
    void OnDisagreed(CGameCreature* c) { lines.push_back("disagreed:" + std::to_string(c->GetId())); }
    void OnBegin(CGameCreature* a, CGameCreature* b) {
        lines.push_back("begin:" + std::to_string(a->GetId()) + "," + std::to_string(b->GetId()));
    }
    void OnEnd(int8_t result, CGameCreature* a, CGameCreature* b) {
        // std::to_string promotes the int8_t to int, so the line holds a number and not a
        // character.
        lines.push_back("end:" + std::to_string(result) + ":" + std::to_string(a->GetId()) + "," +
                        std::to_string(b->GetId()));
    }
    std::vector<std::string> lines;
};

// Adds a language table with a distinct short text for each duel refusal, so the error text shows
// which check refused, and records the three duel events.
struct DuelTest : BattleTest {
    void SetUp() override {
        BattleTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
        ASSERT_TRUE(qv_test::WriteFile(dir / "lan.csv",
                                       "STRID,LAN\nMSG_DUEL_ERROR1,busy1\nMSG_DUEL_ERROR2,busy2\n"
                                       "MSG_DUEL_ERROR3,paired3\nMSG_DUEL_ERROR4,paired4\nMSG_DUEL_ERROR5,far5\n"
                                       "msg_user_dead,dead\nMSG_PK_FREE,free\nMSG_PK_MONSTER,monster\n"
                                       "MSG_ITEM_TYPE_ERROR,bad mode\n"));
        ASSERT_TRUE(AddLanguageTable((dir / "lan.csv").c_str(), nullptr));
        battle = dynamic_cast<CGsBattle*>(world.GetGameSystem("battle"));
        ASSERT_NE(battle, nullptr);
        broadcast.AddListener(&g_evevent_cre_duel_disagreed, &recorder, &CDuelRecorder::OnDisagreed);
        broadcast.AddListener(&g_evevent_cre_duel_begin, &recorder, &CDuelRecorder::OnBegin);
        broadcast.AddListener(&g_evevent_cre_duel_end, &recorder, &CDuelRecorder::OnEnd);
    }
    void TearDown() override {
        // Takes back the table that SetUp added, so later tests do not find its texts.
        ReleaseLanguageTables();
        BattleTest::TearDown();
    }
    // Makes a user with a fresh id, 101 onwards, at height 7; the midpoint test relies on that
    // height.
    CGameUser* User(float x, float y) {
        auto* u = static_cast<CGameUser*>(world.CreateObject(1005, ++lastId, 0, 0));
        u->SetPos({x, y, 7});
        return u;
    }
    qv_test::ScratchDir dir{"qv_battle_duel"};
    CGsBattle* battle = nullptr;
    CDuelRecorder recorder;
    int32_t lastId = 100;
};

// Each refused case sets up one reason, except the inviter who is both in battle and paired:
// "busy1" shows that the battle check comes first. The two distances pin the limit, 300 being
// accepted and 300.5 refused.
TEST_F(DuelTest, TheDuelChecksRefuseInTheirOrder) {
    struct Case {
        const char* name;
        float distance;
        bool inviterInBattle, inviteeInBattle, inviterPaired, inviteePaired, inviteeDead;
        bool ok;
        const char* error;
    };
    const Case cases[] = {
        {"300 apart", 300.0f, false, false, false, false, false, true, ""},
        {"300.5 apart", 300.5f, false, false, false, false, false, false, "far5"},
        {"inviter in battle and paired", 10, true, false, true, false, false, false, "busy1"},
        {"invitee in battle", 10, false, true, false, false, false, false, "busy2"},
        {"inviter paired", 10, false, false, true, false, false, false, "paired3"},
        {"invitee paired", 10, false, false, false, true, false, false, "paired4"},
        {"invitee dead", 10, false, false, false, false, true, false, "dead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New users for every case, so no battle, pairing or death carries over from the one
        // before.
        CGameUser* a = User(0, 0);
        CGameUser* b = User(c.distance, 0);
        CGameUser* third = User(0, 0);
        if (c.inviterInBattle) a->OnEnterBattle();
        if (c.inviteeInBattle) b->OnEnterBattle();
        // Only this side is paired; the check looks at the duellist's own target, not at whether
        // the third user points back.
        if (c.inviterPaired) a->SetDuelTarget(third);
        if (c.inviteePaired) b->SetDuelTarget(third);
        if (c.inviteeDead) b->RestoreDeathState(true, 0, 0, false, false, false);
        EXPECT_EQ(battle->CanDuel(a, b), c.ok);
        EXPECT_EQ(battle->GetErrorText(), c.error);
    }
    // Refusals without a message leave the text empty, even after one with.
    CGameUser* a = User(0, 0);
    CGameCreature* monster = Make(100, 100);
    // Too far apart, so this leaves "far5" behind; the empty text after the next call shows that
    // CanDuel clears it first.
    EXPECT_FALSE(battle->CanDuel(a, User(1000, 0)));
    EXPECT_FALSE(battle->CanDuel(a, a));
    EXPECT_EQ(battle->GetErrorText(), "");
    EXPECT_FALSE(battle->CanDuel(a, nullptr));
    // The monster is in battle, yet no "busy2" appears, because the test for being a user comes
    // earlier.
    EXPECT_FALSE(battle->CanDuel(a, monster));
    EXPECT_EQ(battle->GetErrorText(), "");
}

TEST_F(DuelTest, ADuelBeginsAroundTheMidpointAndEndsWithItsEvents) {
    CGameUser* a = User(0, 10);
    CGameUser* b = User(100, 30);
    // Raises b above the 7 that User gives, so the centre's height shows whose was taken.
    b->SetPos({100, 30, 50});
    // Leftovers from before the duel, an invitation and a duel value, which BeginDuel must clear
    // on both sides.
    a->SetDuelInviter(b);
    b->SetDuelValue(9);
    battle->BeginDuel(a, b);
    EXPECT_EQ(a->GetDuelTarget(), b);
    EXPECT_EQ(b->GetDuelTarget(), a);
    EXPECT_EQ(a->GetDuelInviter(), nullptr);
    EXPECT_EQ(b->GetDuelValue(), 0);
    for (CGameUser* u : {a, b}) {
        EXPECT_FLOAT_EQ(u->GetDuelCentre().x, 50);
        EXPECT_FLOAT_EQ(u->GetDuelCentre().y, 20);
        EXPECT_FLOAT_EQ(u->GetDuelCentre().z, 7);   // the first one's height
    }
    // One side gone: the other is freed and nothing is announced.
    battle->EndDuel(2, a, nullptr);
    EXPECT_EQ(a->GetDuelTarget(), nullptr);
    EXPECT_EQ(b->GetDuelTarget(), a);
    battle->BeginDuel(a, b);
    // The arguments are swapped and the result is 3, to show that the event passes on both the
    // order and the number unchanged.
    battle->EndDuel(3, b, a);
    EXPECT_EQ(b->GetDuelTarget(), nullptr);
    b->SetDuelInviter(a);
    battle->RefuseDuel(b);
    // A null creature is ignored and adds no line.
    battle->RefuseDuel(nullptr);
    EXPECT_EQ(b->GetDuelInviter(), nullptr);
    const std::string ida = std::to_string(a->GetId()), idb = std::to_string(b->GetId());
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"begin:" + ida + "," + idb, "begin:" + ida + "," + idb,
                                                        "end:3:" + idb + "," + ida, "disagreed:" + idb}));
}

// Mode 4 is the last valid one; 5 and the largest unsigned value both get the error text instead
// of reading past the key table.
TEST_F(DuelTest, PkModesAndColours) {
    EXPECT_EQ(battle->GetPkModeName(4), "free");
    EXPECT_EQ(battle->GetPkModeName(0), "monster");
    EXPECT_EQ(battle->GetPkModeName(5), "bad mode");
    EXPECT_EQ(battle->GetPkModeName(0xFFFFFFFFu), "bad mode");
    EXPECT_TRUE(IsValidPkMode(4));
    EXPECT_FALSE(IsValidPkMode(5));
    CGameUser* u = User(0, 0);
    // With the thresholds in force at the start, 0 gives colour 0, 1 to 120 give 1, and 121 gives
    // 2; each threshold belongs to the colour it opens.
    const int32_t pks[] = {0, 1, 120, 121}, colours[] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        u->GetAttr().Pk = pks[i];
        EXPECT_EQ(GetPkColor(u), colours[i]) << pks[i];
    }
    CGameUser::SetPkThresholds(10, 5);
    u->GetAttr().Pk = 7;
    EXPECT_EQ(GetPkColor(u), 1);
    u->GetAttr().Pk = 10;
    EXPECT_EQ(GetPkColor(u), 2);
    // The thresholds are static and outlast this test, so they go back to 121 and 1, the figures
    // the first four cases agree with.
    CGameUser::SetPkThresholds(121, 1);
    EXPECT_EQ(GetPkColor(nullptr), 0);
}

// The settings script in a common folder.
struct BattleInitTest : BattleTest {
    qv_test::ScratchDir dir{"qv_battle_init"};
    // Built before SetUp starts the world, so Init clears it to leave only the lines of the start
    // being tested.
    qv_test::ScopedLogRecorder rootLog{*qv_base::GetLogger()};
    bool Init(const char* script) {
        // Removes what an earlier call wrote; otherwise a case without a script would find the old
        // one.
        std::filesystem::remove_all(dir.Path());
        if (script) {
            // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns
            // void.
            EXPECT_TRUE(qv_test::WriteFile(dir / "common/config/battle.lua", script));
        }
        auto* battle = dynamic_cast<CGsBattle*>(world.GetGameSystem("battle"));
        // Nothing is written to the locale folder, so the start has to fall back on the common
        // one.
        battle->SetConfigDirs(dir / "locale/", dir / "common/");
        rootLog.Clear();
        const bool ok = battle->Init(nullptr);
        // Runs after a failed start too, since one refused for its list sizes still holds its
        // script.
        battle->Shutdown();
        return ok;
    }
};

TEST_F(BattleInitTest, TheScriptFillsTheSettingsAndASecondStartReadsThemAfresh) {
    // The world's own start has already filled the shared settings from the same script; resetting
    // them proves that the calls below do the reading.
    GetBattleSettings() = SBattleSettings{};
    ASSERT_TRUE(Init(GOOD_SCRIPT));
    // Without the clearing in Init this second start would find six values in each list and fail.
    ASSERT_TRUE(Init(GOOD_SCRIPT));
    const SBattleSettings& s = GetBattleSettings();
    EXPECT_TRUE(s.PkPunish_DropMainTrump);
    EXPECT_FALSE(s.PkPunish_DropSubTrump);
    EXPECT_EQ(s.DeBuffWeakTime, 12000u);
    EXPECT_EQ(s.Ectype_MinRiderLevel, 40);
    EXPECT_EQ(s.PkPunish_GoldRate, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(s.PkPunish_DropEquipmentRate, (std::vector<int32_t>{7, 8, 9}));
    EXPECT_EQ(rootLog.Text(), "");
    EXPECT_EQ(GetGsBattle(&world), world.GetGameSystem("battle"));
}

// A file that is absent and one that does not parse give the same load error. In "four values" the
// appended line assigns PkPunish_ExpRate again and the later assignment wins; in "a list missing"
// the three unnamed lists stay empty after being cleared.
TEST_F(BattleInitTest, BrokenScriptsFailTheStart) {
    const struct {
        const char* name;
        std::string script;   // empty: no file
        const char* logged;
    } cases[] = {
        {"no file", "", "[CGsBattle::Init] Load battle.lua ERROR!\n"},
        {"broken", "PkPunish_GoldRate = {", "[CGsBattle::Init] Load battle.lua ERROR!\n"},
        {"four values", std::string(GOOD_SCRIPT) + "PkPunish_ExpRate = {1, 2, 3, 4}\n",
         "[CGsBattle::Init] Script Error! Check the size of values.\n"},
        {"a list missing", "PkPunish_GoldRate = {1, 2, 3}\n",
         "[CGsBattle::Init] Script Error! Check the size of values.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Init(c.script.empty() ? nullptr : c.script.c_str()));
        EXPECT_EQ(rootLog.Recorder().Count(c.logged), 1) << rootLog.Text();
    }
}

// Each world answers its own "battle" system whichever started last; the
// program's world answers without an argument; a world without one (or a
// system gone) answers null, said once until a system is found again.
TEST_F(BattleTest, TheLookupAnswersTheWorldsOwnSystemByName) {
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
    CGameWorld other;
    auto* second = static_cast<CGsBattle*>(other.AddGameSystem("battle", std::make_unique<CTestBattle>()));
    ASSERT_TRUE(second->Init(nullptr));
    auto* first = dynamic_cast<CGsBattle*>(world.GetGameSystem("battle"));
    EXPECT_EQ(GetGsBattle(&world), first);
    EXPECT_EQ(GetGsBattle(&other), second);
    // Asking for the other world in between must not change this answer.
    EXPECT_EQ(GetGsBattle(&world), first);
    EXPECT_EQ(GetGsBattle(), nullptr);   // no program world yet
    SetMainGameWorld(&world);
    EXPECT_EQ(GetGsBattle(), first);
    SetMainGameWorld(&other);
    EXPECT_EQ(GetGsBattle(), second);
    other.Shutdown();
    CGameWorld empty;
    EXPECT_EQ(GetGsBattle(&empty), nullptr);
    EXPECT_EQ(GetGsBattle(nullptr), nullptr);
    {
        CGameWorld gone;
        SetMainGameWorld(&gone);
        gone.AddGameSystem("battle", std::make_unique<CTestBattle>());
        // Finding a system again re-arms the log line, so the absence after this block is reported
        // once more.
        EXPECT_NE(GetGsBattle(), nullptr);
    }
    EXPECT_EQ(GetMainGameWorld(), nullptr);
    EXPECT_EQ(GetGsBattle(), nullptr);
    // Once before the program's world, once for the empty world (the null one
    // follows it), once after the system went.
    EXPECT_EQ(capture.Count("GetGsBattle: the world has no \"battle\" system"), 3);
}

}  // namespace
