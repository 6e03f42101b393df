/*
 * Builds server messages by hand and feeds them to the world stage, through Dispatch by number or
 * straight to a handler when the exact result code matters. The effects are then read from the
 * shared fixture: creature positions and actions, interface calls, log text and broadcast events
 * caught by small listeners. Further tests drive Enter, SetActive and Leave and check the settings
 * files, the layers and the global player, control and world pointers. Most message tests need
 * EnterUser first, because the stage refuses movement while there is no local player.
 */
#include "game_stage_game.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_scene_test_util.h"
#include "game_user.h"
#include "login_messages.h"
#include "object_action.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_mem_packet.h"
#include "qv_test_files.h"
#include "world_stage_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// Records what three differently shaped events deliver, so one type serves several tests. A null
// text is stored as "(null)", since building a std::string from a null pointer is undefined.
struct NotFoundListener : qv_base::QvObject {
    void On(int32_t id) { ids.push_back(id); }
    void OnText(const char* text) { texts.emplace_back(text ? text : "(null)"); }
    void OnDisconnect() { ++disconnects; }
    std::vector<int32_t> ids;
    std::vector<std::string> texts;
    int disconnects = 0;
};

using WorldStageTest = world_test::WorldStageTest;

// The packet carries values without names, so the order and the width of each value are the
// format: id, current position, destination, then one byte. The cast on the last value matters,
// because a plain 0 would be written as an int.
QvMemPacket MoveTo(int32_t id, float x, float y, float destX, float destY) {
    QvMemPacket out = world_test::Writing();
    out.WriteValue(id);
    out.WriteValue(x);
    out.WriteValue(y);
    out.WriteValue(destX);
    out.WriteValue(destY);
    out.WriteValue(uint8_t(0));
    return world_test::Reading(out);
}

TEST_F(WorldStageTest, AReportedPositionMovesOnlyOtherCreaturesBeyondTheTolerance) {
    CGameUser* user = EnterUser(1000, 1000);
    struct Case {
        float offset;
        bool moved;
    };
    for (const Case& c : {Case{256.0f, false}, Case{256.01f, true}, Case{10.0f, false}}) {
        SCOPED_TRACE(c.offset);
        // A new creature for each case keeps a correction made in one case from changing the
        // distance measured in the next.
        CTestCre* cre = Make(CTestCre::PLAIN, 3000, 3000);
        QvMemPacket in = MoveTo(cre->GetId(), 3000 + c.offset, 3000, 3500, 3000);
        EXPECT_TRUE(stage->Dispatch(1018, &in));
        EXPECT_FLOAT_EQ(cre->GetPos().x, c.moved ? 3000 + c.offset : 3000);
    }
    // The local player's own position is its own business in 1018.
    QvMemPacket mine = MoveTo(user->GetId(), 5000, 1000, 5100, 1000);
    // The report is 4000 units off, far beyond the tolerance, and Dispatch still counts the
    // message as handled although the position is ignored.
    EXPECT_TRUE(stage->Dispatch(1018, &mine));
    EXPECT_FLOAT_EQ(user->GetPos().x, 1000);
}

// The same dead creature is used twice, so only the arrival of a local player can explain the
// different outcome. The handler is called directly because the test needs its result code and not
// just whether a message was dispatched.
TEST_F(WorldStageTest, MoveToRevivesADeadCreatureFirstAndWantsAUser) {
    CTestCre* cre = Make(CTestCre::PLAIN, 3000, 3000);
    cre->RestoreDeathState(true, 0, 0, false, false, false);
    QvMemPacket early = MoveTo(cre->GetId(), 3000, 3000, 3100, 3000);
    EXPECT_EQ(stage->OnRecvMoveTo(&early), -1) << "no local player yet";
    EXPECT_EQ(early.GetBytePos(), 0) << "nothing read";
    EXPECT_TRUE(cre->IsDead());

    // Must come after the early message; with a user present from the start the refusal could not
    // be seen.
    EnterUser(1000, 1000);
    QvMemPacket in = MoveTo(cre->GetId(), 3000, 3000, 3100, 3000);
    EXPECT_EQ(stage->OnRecvMoveTo(&in), 0);
    EXPECT_FALSE(cre->IsDead());
    ASSERT_NE(cre->GetObjectAction(), nullptr);
    EXPECT_EQ(cre->GetObjectAction()->GetActionType(), ACT_MoveTo);
}

// Separates the event from the log: three moves and one action give four events for id 4242 but a
// single log line, so the log limit holds across message types while the server is asked each
// time.
TEST_F(WorldStageTest, MessagesForAnUnknownCreatureAskTheServerAndAreLoggedOnce) {
    EnterUser(1000, 1000);
    NotFoundListener listener;
    broadcast.AddListener(&g_evvuv_cre_not_find, &listener, &NotFoundListener::On);
    for (int i = 0; i < 3; ++i) {
        QvMemPacket in = MoveTo(4242, 0, 0, 1, 1);
        EXPECT_EQ(stage->OnRecvMoveTo(&in), -1);
    }
    // A complete message with a one-byte record. Unlike the move, which returns -1 for an unknown
    // creature, this handler returns 0.
    QvMemPacket action = world_test::Writing();
    action.WriteValue(int32_t(4242));
    action.WriteValue(1.0f);
    action.WriteValue(2.0f);
    const uint8_t record[] = {0};
    action.WriteBlock(record, 1);
    QvMemPacket actionIn = world_test::Reading(action);
    EXPECT_EQ(stage->OnRecvActionBegin(&actionIn), 0) << "the message is fine; the action is not applied";
    EXPECT_EQ(listener.ids, (std::vector<int32_t>{4242, 4242, 4242, 4242}));
    EXPECT_EQ(CountLogged("creature 4242"), 1);
}

// The position in the message is applied as well as the action: 3500 is 500 units from the
// creature's 3000, so it is moved there and then holds a walk action.
TEST_F(WorldStageTest, ActionBeginCopiesTheRecordAndStartsTheAction) {
    EnterUser(1000, 1000);
    CTestCre* cre = Make(CTestCre::PLAIN, 3000, 3000);
    // The record as the server's object action writes it: a walk to (3400, 3000).
    CTestCre* twin = Make(CTestCre::PLAIN, 3000, 3000);
    // The twin only produces the record. Starting the walk on the receiving creature itself would
    // make the check on its action pass without the message doing anything.
    ASSERT_NE(twin->GetObjectAction()->MoveTo(3400, 3000, 0), nullptr);
    QvMemPacket record = world_test::Writing();
    ASSERT_TRUE(twin->GetObjectAction()->Serialize(&record));

    QvMemPacket out = world_test::Writing();
    out.WriteValue(cre->GetId());
    out.WriteValue(3500.0f);   // beyond the tolerance: put there first
    out.WriteValue(3000.0f);
    out.WriteBlock(record.GetBuffer(), record.GetContentBytes());
    QvMemPacket in = world_test::Reading(out);
    EXPECT_EQ(stage->OnRecvActionBegin(&in), 0);
    EXPECT_FLOAT_EQ(cre->GetPos().x, 3500);
    EXPECT_EQ(cre->GetObjectAction()->GetActionType(), ACT_MoveTo);

    // A message cut short gives 1, which sets it apart from the 0 that a whole message for an
    // unknown creature gets.
    QvMemPacket shortOut = world_test::Writing();
    shortOut.WriteValue(cre->GetId());
    shortOut.WriteValue(1.0f);
    shortOut.WriteValue(uint16_t(40));   // a block length past the end
    QvMemPacket shortIn = world_test::Reading(shortOut);
    EXPECT_EQ(stage->OnRecvActionBegin(&shortIn), 1);
}

// Here the message does move the local player, unlike 1018, but only beyond the tolerance. The
// server position is stored in both cases, even when the player is left in place.
TEST_F(WorldStageTest, DataChangeMovesTheLocalPlayerAndKeepsTheServerPosition) {
    CGameUser* user = EnterUser(1000, 1000);
    user->GetAttr().Points = 77;
    struct Case {
        float x;
        float expectX;
    };
    // Both distances are measured from 1000: the report of 1200 is 200 away and leaves the player
    // there, so the next report of 1300 is 300 away and moves the player.
    for (const Case& c : {Case{1200, 1000}, Case{1300, 1300}}) {
        SCOPED_TRACE(c.x);
        user->GetAttr().Points += 1;
        QvMemPacket out = world_test::Writing();
        (void)user->SerializeAttrChange(&out);
        // The position follows the attribute record directly, so the handler has to consume
        // exactly that record before it can read x and y.
        out.WriteValue(c.x);
        out.WriteValue(1000.0f);
        QvMemPacket in = world_test::Reading(out);
        EXPECT_EQ(stage->Dispatch(110, &in), true);
        EXPECT_FLOAT_EQ(user->GetServerX(), c.x);
        EXPECT_FLOAT_EQ(user->GetPos().x, c.expectX);
    }
    // Ends after x. The missing y has to make the handler return 1.
    QvMemPacket cut = world_test::Writing();
    (void)user->SerializeAttrChange(&cut);
    cut.WriteValue(1.0f);
    QvMemPacket cutIn = world_test::Reading(cut);
    EXPECT_EQ(stage->OnRecvDataChange(&cutIn), 1);
}

// Events travel as a number, not a name. A known number must reach the listener with its argument,
// and an unknown one must return -1 and leave a log entry.
TEST_F(WorldStageTest, EventsAndSystemEventsByIndex) {
    NotFoundListener listener;
    broadcast.AddListener(&g_evuser_defhome_changed, &listener, &NotFoundListener::OnText);
    QvMemPacket good = world_test::Writing();
    // The number is asked of the event itself, so the test does not depend on how the event table
    // is ordered.
    good.WriteValue(g_evuser_defhome_changed.GetRemoteID());
    good.WriteString("home");
    QvMemPacket goodIn = world_test::Reading(good);
    EXPECT_EQ(stage->OnRecvEvent(&goodIn), 0);
    EXPECT_EQ(listener.texts, std::vector<std::string>{"home"});

    QvMemPacket bad = world_test::Writing();
    bad.WriteValue(uint16_t(60000));
    QvMemPacket badIn = world_test::Reading(bad);
    EXPECT_EQ(stage->OnRecvEvent(&badIn), -1);
    EXPECT_TRUE(Logged("\xBF\xCD\xBB\xA7\xB6\xCB\xB0\xE6\xB1\xBE\xB4\xED\xCE\xF3"));

    // A system id that names no game system: 1014 refuses without a word, 1 ignores it.
    logText.clear();
    QvMemPacket sys = world_test::Writing();
    sys.WriteValue(uint8_t(99));
    sys.WriteValue(uint16_t(1));
    sys.WriteValue(uint16_t(1));
    QvMemPacket sysIn = world_test::Reading(sys);
    EXPECT_EQ(stage->OnRecvSysEvent(&sysIn), 1);
    // Makes a second reading packet from the same written one, because the first handler has
    // already moved the read position of its own.
    QvMemPacket cmdIn = world_test::Reading(sys);
    EXPECT_EQ(stage->OnRecvGameSystem(&cmdIn), 0);
    EXPECT_EQ(logText, "");
}

// The source creature lives in a separate world, so the receiving world does not know the object
// until the message creates it. Class ids need sixteen bits: 1004 is 3 * 256 + 236 and would
// arrive as 236 in one byte.
TEST_F(WorldStageTest, SerializeModeCreatesOnlyGameObjectClassesWithTheirSixteenBitIds) {
    CGameWorld server;
    auto* source = static_cast<CGameCreature*>(server.CreateObject(1004, 0, 0, 0));
    source->GetAttr().Name = "Wolf";
    // The body is the same creature's record whatever id and class the header claims, so a refusal
    // can only come from the header.
    auto message = [&](int32_t id, uint16_t classId) {
        QvMemPacket out = world_test::Writing();
        out.WriteValue(id);
        out.WriteValue(classId);
        out.WriteValue(int32_t(CGameCreature::FULL_ALL));
        source->SerializeFull(&out, CGameCreature::FULL_ALL);
        return world_test::Reading(out);
    };
    QvMemPacket create = message(700, 1004);
    EXPECT_EQ(stage->OnRecvSerializeMode(&create), 0);
    auto* made = dynamic_cast<CGameCreature*>(world.FindObject(700));
    ASSERT_NE(made, nullptr) << "class 1004 does not fit in a byte";
    EXPECT_EQ(made->GetAttr().Name, "Wolf");

    source->GetAttr().Name = "Old wolf";
    QvMemPacket again = message(700, 1004);
    EXPECT_EQ(stage->OnRecvSerializeMode(&again), 0);
    EXPECT_EQ(world.FindObject(700), made) << "an existing object is only read";
    EXPECT_EQ(made->GetAttr().Name, "Old wolf");

    struct Refused {
        int32_t id;
        uint16_t classId;
    };
    // Three different reasons to refuse: a class that exists only for tests, class 1007, and an id
    // that already belongs to an object of class 1004 but is announced as 1006.
    for (const Refused& r : {Refused{701, CTestCre::CLASS_ID}, Refused{702, 1007}, Refused{700, 1006}}) {
        SCOPED_TRACE(r.classId);
        QvMemPacket in = message(r.id, r.classId);
        EXPECT_EQ(stage->OnRecvSerializeMode(&in), 1);
    }
    EXPECT_EQ(world.FindObject(701), nullptr);
    EXPECT_EQ(world.FindObject(702), nullptr);

    // Stops before the flags. The handler has to return 1 without leaving an empty object 703 in
    // the world.
    QvMemPacket header = world_test::Writing();
    header.WriteValue(int32_t(703));
    header.WriteValue(uint16_t(1004));
    QvMemPacket headerIn = world_test::Reading(header);
    EXPECT_EQ(stage->OnRecvSerializeMode(&headerIn), 1);
    EXPECT_EQ(world.FindObject(703), nullptr);
}

TEST_F(WorldStageTest, BulletinsShortcutsAndLayersGoToTheInterface) {
    QvMemPacket out = world_test::Writing();
    out.WriteString("news");
    out.WriteValue(int16_t(3));
    out.WriteValue(uint32_t(0xFF00FF00));
    QvMemPacket in = world_test::Reading(out);
    EXPECT_EQ(stage->OnRecvBulletin(&in), 0);
    EXPECT_EQ(ui->calls, std::vector<std::string>{"bulletin news 3 ff00ff00"});

    const uint8_t bars[] = {0, 0};
    QvMemPacket shortcut = world_test::Writing();
    shortcut.WriteBlock(bars, 2);
    QvMemPacket shortcutIn = world_test::Reading(shortcut);
    EXPECT_EQ(stage->OnRecvShortcut(&shortcutIn), 0);
    EXPECT_EQ(ui->shortcuts.loads, 1);

    // The bulletin call is still in the list and would break the exact comparison below.
    ui->calls.clear();
    stage->SetActive(true);
    stage->SetActive(false);
    EXPECT_EQ(ui->calls, (std::vector<std::string>{"show 4", "hide 4"}));
}

// The world must come from new, because Leave deletes it. The player and control pointers have to
// go with it, or they would point at a deleted creature.
TEST_F(WorldStageTest, LeavingTheWorldClearsItAll) {
    // The world of this test is the fixture's; the stage deletes whatever world is current.
    auto* own = new CGameWorld();
    SetGameWorld(own);
    NotFoundListener listener;
    broadcast.AddListener(&g_evDisconnectServer, &listener, &NotFoundListener::OnDisconnect);
    auto* user = static_cast<CGameUser*>(own->CreateObject(1005, 0, 0, 0));
    broadcast.SendEvent(&g_evSetUser, static_cast<CGameCreature*>(user));
    broadcast.SendEvent(&g_evSetControl, static_cast<CGameCreature*>(user));
    EXPECT_EQ(GetUser(), user);
    EXPECT_EQ(GetControl(), user);
    stage->Leave();
    EXPECT_EQ(GetGameWorld(), nullptr);
    EXPECT_EQ(GetUser(), nullptr);
    EXPECT_EQ(GetControl(), nullptr);
    EXPECT_EQ(listener.disconnects, 1);
}

// When one creature leaves, only the pointers that name it are cleared. The other creature was
// merely controlled, so the player survives; the player was both, so both become null.
TEST_F(WorldStageTest, LeavingTheWorldForgetsThePlayerAndTheControlledCreature) {
    CGameUser* user = EnterUser(1000, 1000);
    CTestCre* other = Make(CTestCre::PLAIN, 3000, 3000);
    broadcast.SendEvent(&g_evSetControl, static_cast<CGameCreature*>(other));
    broadcast.SendEvent(&g_evcre_leave_world, static_cast<CGameCreature*>(other));
    EXPECT_EQ(GetUser(), user);
    EXPECT_EQ(GetControl(), nullptr);
    broadcast.SendEvent(&g_evSetControl, static_cast<CGameCreature*>(user));
    broadcast.SendEvent(&g_evcre_leave_world, static_cast<CGameCreature*>(user));
    EXPECT_EQ(GetUser(), nullptr);
    EXPECT_EQ(GetControl(), nullptr);
}

}  // namespace

namespace {

struct ConfigListener : qv_base::QvObject {
    void On(const char* text) { texts.emplace_back(text ? text : "(null)"); }
    std::vector<std::string> texts;
};

// Checks the folder path, the layering of two settings files and the record of the last login.
// Unsafe names are used on purpose: a raw ".." would climb a folder and a raw slash would add one.
TEST_F(WorldStageTest, EnteringReadsTheCharactersSettingsUnderSafeFolderNames) {
    qv_test::ScratchDir dir{"qv_world_enter"};
    const std::filesystem::path old = std::filesystem::current_path();
    // The settings paths are relative, so the current folder is moved into the scratch folder for
    // the duration of Enter.
    std::filesystem::current_path(dir.Path());
    client->SetAccount("../acc");
    client->SetWorldName("East/1");
    client->SetRoleName("Li");
    // Only the server item is created beforehand. Enter must update it to the world's name, while
    // the role item, which does not exist, must stay absent.
    ASSERT_TRUE(client->GetUserConfig().SetString("User", "LastLoginServer", "old", true));
    const std::string path = "misc/account/" + SafeFolderName("../acc") + "/" + SafeFolderName("East/1") + "/" +
                             SafeFolderName("Li") + "/client_user.ini";
    ASSERT_TRUE(qv_test::WriteFile("config/client_user.ini", "[view]\nx = 1\ny = 1\n"));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The character's file holds only y, so x = 1 can come only from the shared file and y = 2
    // only from this one.
    ASSERT_TRUE(qv_test::WriteFile(path, "[view]\ny = 2\n"));
    ConfigListener listener;
    broadcast.AddListener(&g_evConfigChange, &listener, &ConfigListener::On);

    stage->Enter();
    std::filesystem::current_path(old);
    EXPECT_EQ(client->GetRoleConfigPath(), path);
    int32_t components = 0;
    for (const auto& part : std::filesystem::path(path)) {
        EXPECT_NE(part, "..");
        ++components;
    }
    EXPECT_EQ(components, 6) << "one folder per name";
    EXPECT_EQ(client->GetRoleConfig().GetStringValue("view", "x"), "1");
    EXPECT_EQ(client->GetRoleConfig().GetStringValue("view", "y"), "2") << "the character's own value wins";
    EXPECT_EQ(client->GetUserConfig().GetStringValue("User", "LastLoginServer"), "East/1");
    EXPECT_EQ(client->GetUserConfig().GetString("User", "LastLoginRole"), nullptr) << "items are not created";
    EXPECT_EQ(listener.texts, std::vector<std::string>{""});
}

}  // namespace
