/*
 * Drives CGameSystemSyncClt with packets and broadcast events and checks the client world it
 * leaves behind. Creatures are made in a second world, written with the GsSync writers, copied
 * into a reading packet and handed to one handler; the client's copy then has the same id as the
 * sender's, so one id finds both. Calls to the layers above end up in CTestHost, raised events in
 * the recorders and log lines in logText. A user must enter the game before a scene, and a scene
 * before creatures come into view. The clock stands still until a test sets host.now, and left
 * creatures are timed out only when sync.Tick runs.
 */
#include "gs_sync_clt.h"

#include "game_scene_test_util.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_npc.h"
#include "gs_npc_door.h"
#include "gs_npc_pick.h"
#include "gs_npc_war_flag.h"
#include "gs_skill_class.h"
#include "gs_skill_system.h"
#include "gs_sync_formats.h"
#include "object_action.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"
#include "res_loader.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// Refers to CGameNpc's class data so that the linker keeps the object file defining it. The
// attribute stops the compiler from dropping a constant that nothing else reads.
[[gnu::used]] const qv_base::QvClassType* const NPC_CLASS = &CGameNpc::s_classType;

// Both buffers get the largest size, so a test need not work out how long its record will be. The
// packet is already in write mode and can go straight to a GsSyncWrite function.
QvMemPacket Writing() {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    return packet;
}

// Copies the byte part and the bit part with their own lengths, so the reader's limits are exactly
// what was written. Tests of messages that end too early do not use this helper: they call
// LoadData themselves with a smaller byte count.
QvMemPacket Reading(const QvMemPacket& written) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a packet.
    EXPECT_TRUE(in.LoadData(written.GetBuffer(), written.GetContentBytes(), written.GetBitBuffer(),
                            written.GetContentBits()));
    return in;
}

// The harness of the layers above: the fixture's scene, a settable clock and
// a record of what would go to the server.
class CTestHost : public ISyncClientHost {
public:
    // Hands out the same scene for every id, so a test can compare sync.GetScene() with the
    // fixture's pointer.
    CGameScene* CreateScene(CGameWorld*, int32_t) override { return scene; }
    // Only counts. The scene belongs to the fixture and must outlive a leave, as the fixture still
    // has to take it down.
    void DestroyScene(CGameWorld*, CGameScene*) override { ++destroyed; }
    bool LoadSceneFile(CGameScene*) override { return true; }
    void SetPresentScene(CGameScene* s) override { presented.push_back(s); }
    void SendRequestCreature(int32_t id) override { requested.push_back(id); }
    void SendUserAction(const SGsUserAction& action) override { sent.push_back(action); }
    uint32_t NowTick() override { return now; }
    bool LoadMinimap(const std::string& file) override {
        // The name is kept before the result is given, so a test of a failing load can still see
        // which file was asked for.
        minimaps.push_back(file);
        return minimapOk;
    }
    void SetSceneView(CGameScene*, float x, float y) override { views.emplace_back(x, y); }
    void RefreshEquipment(CGameCreature* c) override { refreshed.push_back(c->GetId()); }
    // Replaces each '*' by '#', a visible mark that a text went through the filter: "cheap
    // *swords*" comes out as "cheap #swords#".
    void FilterChatText(std::string& text) override {
        for (char& ch : text)
            if (ch == '*') ch = '#';
    }
    // Key and name are joined with nothing between them, so the key "MSG_NEW_SKILL_" with the name
    // "Swallow Cut" is kept as "MSG_NEW_SKILL_Swallow Cut".
    void SetPromptMsg(const char* key, const std::string& name) override { prompts.push_back(std::string(key) + name); }
    void RefreshPetWindow(bool combat) override {
        ++petRefreshes;
        lastPetRefreshCombat = combat;
    }
    void SystemChatKey(const char* key) override { chats.push_back(key); }
    void SyncServerClocks(uint32_t a, uint32_t b) override { clocks.emplace_back(a, b); }
    // Pairs in the order the two clocks were passed. An empty list shows that no clock was synced
    // at all.
    std::vector<std::pair<uint32_t, uint32_t>> clocks;
    std::vector<std::string> chats;

    // Borrowed from the fixture and filled in by SetUp; CreateScene returns null until then.
    CGameScene* scene = nullptr;
    std::vector<std::string> minimaps;
    // Set this to false before the user enters the scene: the minimap is loaded during the entry,
    // so a later change has no effect on it.
    bool minimapOk = true;
    std::vector<std::pair<float, float>> views;
    std::vector<int32_t> refreshed;
    std::vector<std::string> prompts;
    int petRefreshes = 0;
    bool lastPetRefreshCombat = false;
    int destroyed = 0;
    // Holds one entry per call, including the null that detaches the presentation when the user
    // leaves the scene.
    std::vector<CGameScene*> presented;
    std::vector<int32_t> requested;
    std::vector<SGsUserAction> sent;
    // Milliseconds, moved by hand. The start is well above zero, so the waits of a few seconds can
    // be counted from it without coming near the wrap.
    uint32_t now = 100000;
};

// Writes into a list owned by someone else. SetUp points it at the fixture recorder's lines, so
// speed events and the fixture's own events stand in one list and their order can be checked.
class CMoveSpeedRecorder : public qv_base::QvObject {
public:
    void OnMoveSpeed(CGameCreature* c) { lines->push_back("move_speed:" + std::to_string(c->GetId())); }
    // Must be set before the listener is added, since OnMoveSpeed uses it without a check.
    std::vector<std::string>* lines = nullptr;
};

// The local events the listeners raise for the windows and the presentation.
class CLocalRecorder : public qv_base::QvObject {
public:
    // Each event writes its own prefix, so one list shows which events came, for whom and in what
    // order, and an event that should not have come makes the comparison fail.
    void Listen(qv_base::QvEventBroadcast& b) {
        b.AddListener(&g_evVUV_NPC_DROP_ITEM, this, &CLocalRecorder::OnDrop);
        b.AddListener(&g_evVUV_ATTACK_FLAG_CHG, this, &CLocalRecorder::OnFlag);
        b.AddListener(&g_evNpcBeGrasped, this, &CLocalRecorder::OnGrasped);
        b.AddListener(&g_evQV_DoorOpened, this, &CLocalRecorder::OnDoor);
        b.AddListener(&g_evQV_DoorClosed, this, &CLocalRecorder::OnDoorClosed);
        b.AddListener(&g_evQV_StickFlag, this, &CLocalRecorder::OnStick);
    }
    void OnDrop(CGameCreature* c) { lines.push_back("drop:" + std::to_string(c->GetId())); }
    void OnFlag(CGameCreature* c) { lines.push_back("flag:" + std::to_string(c->GetId())); }
    void OnGrasped(CGameCreature* c, CGameCreature* by) {
        // The creature grasped comes first and its grasper second: NPC 7 grasped by user 1 gives
        // "grasped:7,1".
        lines.push_back("grasped:" + std::to_string(c->GetId()) + "," + std::to_string(by->GetId()));
    }
    void OnDoor(CGameCreature* c) { lines.push_back("door:" + std::to_string(c->GetId())); }
    void OnDoorClosed(CGameCreature* c) { lines.push_back("door closed:" + std::to_string(c->GetId())); }
    void OnStick(CGameCreature* c) { lines.push_back("stick:" + std::to_string(c->GetId())); }
    std::vector<std::string> lines;
};

// Joins the two ends of the connection in one process: the base fixture's world is the client's,
// and the member server makes the creatures whose records are sent. Changing a creature in server
// has no effect on the client until a record of it is written and handled, which is what the tests
// rely on.
struct SyncCltTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        // The classes the client world may make from a record: 1005 the user, 1006 a plain NPC,
        // 1008 a door, 1009 a pick-up NPC, 1010 a flag, 1011 and 1012 the attacker and control
        // flags of the city war. The server world makes its objects directly and needs no such
        // list. A test with a further class has to add it here.
        for (uint16_t id : {1005, 1006, 1008, 1009, 1010, 1011, 1012}) world.AllowWireClass(id);
        // The host needs its scene before any entry, since CreateScene passes on whatever is
        // stored here.
        host.scene = scene;
        sync.SetWorld(&world);
        sync.SetHost(&host);
        // Comes after the world and the host are set. ASSERT ends the set-up here, as nothing
        // below makes sense with a system that did not start.
        ASSERT_TRUE(sync.Init(nullptr));
        // Set before the next line adds the listener, because the recorder follows this pointer at
        // the first event.
        speed.lines = &recorder.lines;
        broadcast.AddListener(&g_evmove_speed_changed, &speed, &CMoveSpeedRecorder::OnMoveSpeed);
        local.Listen(broadcast);
    }
    void TearDown() override {
        // Goes first, while the world, the scene and the broadcast that the system works with
        // still exist; the base class then takes those down.
        sync.Shutdown();
        SceneTest::TearDown();
    }

    // The user record of "s2c_enter_game", then command 101 at (100, 100).
    CGameUser* EnterGameAndScene() {
        // This is the sender's user. The client builds its own object from the record, and that
        // one is returned; the two share an id but not their state.
        CGameUser* made = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
        made->SetName("Hero");
        QvMemPacket out = Writing();
        EXPECT_TRUE(GsSyncWriteUserRecord(&out, made, 0, SGsUserRecordTail{}));
        QvMemPacket in = Reading(out);
        // Has no result to check. If the record were refused, sync.GetUser() would stay null,
        // which is why callers test the returned pointer.
        sync.OnUserEnterGame(&in);
        QvMemPacket scenePacket = Writing();
        // The user arrives at (100, 100), and the same point becomes the confirmed position that
        // the test of sent actions measures from.
        GsSyncWriteEnterScene(&scenePacket, SGsEnterScene{500, 0, 7, "hills", 100, 100, 0});
        QvMemPacket sceneIn = Reading(scenePacket);
        // The handlers return 0 for a message that was taken and 1 for one that was refused.
        EXPECT_EQ(sync.OnUserEnterScene(&sceneIn), 0);
        return sync.GetUser();
    }

    // An NPC (or a door, a flag) of the server world near the user, sent in a 103 of its own.
    int32_t SendNpcInView(float x, float y, uint16_t classId = 1006) {
        // Every call makes a new creature with a new id, so a test can send several. The sender's
        // copy stays in server after the client has dropped its own and can be sent again from
        // there.
        CGameCreature* npc = static_cast<CGameCreature*>(server.CreateObject(classId, 0, 0, 0));
        npc->SetPos({x, y, 0});
        QvMemPacket out = Writing();
        // The count stands before the records in the message; here it announces a single creature.
        GsSyncWriteGridCount(&out, 1);
        EXPECT_TRUE(GsSyncWriteCreatureInView(&out, npc, CGameCreature::SYNC_STATE, false, false));
        QvMemPacket in = Reading(out);
        EXPECT_EQ(sync.OnGridChanged(&in), 0);
        // The id is valid in both worlds: world.FindCreature gives the object the system made,
        // server.FindCreature the one it was written from.
        return npc->GetId();
    }

    // Goes straight to the event, without the packet of command 104, and starts the wait before
    // the delete at the present host.now.
    void Leave(int32_t id) { sync.Event_CreatureLeaveView(id); }

    CGameWorld server;
    CTestHost host;
    // Declared after host and server and therefore destroyed before them: it was given a pointer
    // to host.
    CGameSystemSyncClt sync;
    CMoveSpeedRecorder speed;
    CLocalRecorder local;
};

// Takes the user through one whole stay: the record, the scene, a second entry that is refused,
// and the leave. The refused entry is tried while the first scene is held, so the checks after it
// show that a refusal leaves that scene in place.
TEST_F(SyncCltTest, EnteringTheGameAndASceneMakesTheUserControlled) {
    CGameUser* user = EnterGameAndScene();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(sync.GetScene(), scene);
    EXPECT_EQ(user->GetScene(), scene);
    EXPECT_FLOAT_EQ(user->GetPos().x, 100);
    // Exactly one call: the scene is presented once on entry.
    EXPECT_EQ(host.presented, std::vector<CGameScene*>{scene});

    // Wire-reached assertions of the original are refused messages here.
    QvMemPacket out = Writing();
    // A well-formed message with another scene id and place, so the refusal can only come from the
    // scene that is still held.
    GsSyncWriteEnterScene(&out, SGsEnterScene{501, 0, 8, "again", 1, 1, 0});
    QvMemPacket in = Reading(out);
    EXPECT_EQ(sync.OnUserEnterScene(&in), 1) << "101 without 111 first";
    EXPECT_NE(logText.find("refused"), std::string::npos);
    EXPECT_EQ(sync.GetScene(), scene);

    // 111 for the user drops the scene and detaches the presentation.
    QvMemPacket leave = Writing();
    // The message names who leaves; with the user's own id the whole scene goes, not just one
    // creature.
    GsSyncWriteUserLeaveScene(&leave, user->GetId());
    QvMemPacket leaveIn = Reading(leave);
    EXPECT_EQ(sync.OnUserLeaveScene(&leaveIn), 0);
    EXPECT_EQ(sync.GetScene(), nullptr);
    // The user object outlives the scene and only loses its link to it, so the pointer may still
    // be used here.
    EXPECT_EQ(user->GetScene(), nullptr);
    EXPECT_EQ(host.destroyed, 1);
    EXPECT_EQ(host.presented.back(), nullptr);
}

// Both messages are well formed and only come at the wrong time: a scene before there is a user,
// then a second user while the first is in the game.
TEST_F(SyncCltTest, EnterSceneBeforeTheUserAndASecondEnterGameAreRefused) {
    QvMemPacket out = Writing();
    GsSyncWriteEnterScene(&out, SGsEnterScene{500, 0, 7, "hills", 1, 1, 0});
    QvMemPacket in = Reading(out);
    EXPECT_EQ(sync.OnUserEnterScene(&in), 1);
    EXPECT_EQ(sync.GetScene(), nullptr);

    CGameUser* user = EnterGameAndScene();
    ASSERT_NE(user, nullptr);
    // The sender's world already holds the first user, so this one has another id. Had the second
    // record been taken, GetUser() would give a different object.
    CGameUser* other = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
    QvMemPacket again = Writing();
    GsSyncWriteUserRecord(&again, other, 0, SGsUserRecordTail{});
    QvMemPacket againIn = Reading(again);
    // Returns nothing, so the refusal shows only in the unchanged user and in the log.
    sync.OnUserEnterGame(&againIn);
    EXPECT_EQ(sync.GetUser(), user);
    EXPECT_NE(logText.find("entered already"), std::string::npos);
}

// A creature that leaves is not deleted but put on a waiting list, and a record that arrives
// during the wait takes the same object back. Pointers held elsewhere stay good over such a short
// absence, which is why the object itself is compared and not just its id.
TEST_F(SyncCltTest, ViewRecordsCreateCreaturesAndKeepTheirObjectWhenTheyReturn) {
    EnterGameAndScene();
    const int32_t id = SendNpcInView(120, 130);
    CGameCreature* npc = world.FindCreature(id);
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->GetScene(), scene);
    EXPECT_FLOAT_EQ(npc->GetPos().y, 130);

    Leave(id);
    EXPECT_EQ(sync.GetWaitDeleteList().count(id), 1u);
    // Two seconds are less than the shortest wait of three, so this Tick must not delete the
    // creature.
    host.now += 2000;
    sync.Tick(0);
    // Back within the wait: the same object, the entry gone.
    QvMemPacket out = Writing();
    GsSyncWriteGridCount(&out, 1);
    GsSyncWriteCreatureInView(&out, server.FindCreature(id), CGameCreature::SYNC_STATE, false, false);
    QvMemPacket in = Reading(out);
    EXPECT_EQ(sync.OnGridChanged(&in), 0);
    EXPECT_EQ(world.FindCreature(id), npc);
    EXPECT_EQ(sync.GetWaitDeleteList().count(id), 0u);

    // Leaving twice without coming back destroys at the second notice.
    Leave(id);
    // The clock is not moved and no Tick runs between the two calls, so the delete comes from the
    // second notice itself and not from the wait running out.
    Leave(id);
    EXPECT_EQ(world.FindCreature(id), nullptr);
    EXPECT_TRUE(sync.GetWaitDeleteList().empty());
}

// The name a record carries (its attribute block) becomes the creature's own,
// which the view lines log; a record without a name keeps the one it had.
TEST_F(SyncCltTest, RecordsNameTheirCreaturesAndTheViewLinesLogIt) {
    CGameUser* made = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
    // Set in the attribute block, since that is the part the record carries; the client has to
    // copy it to the creature's own name.
    made->GetAttr().Name = "Wanderer";
    QvMemPacket out = Writing();
    // Flags 1: the state part of the full form, which holds the attribute view.
    ASSERT_TRUE(GsSyncWriteUserRecord(&out, made, 1, SGsUserRecordTail{}));
    QvMemPacket in = Reading(out);
    sync.OnUserEnterGame(&in);
    ASSERT_NE(sync.GetUser(), nullptr);
    EXPECT_EQ(sync.GetUser()->GetName(), "Wanderer");
    QvMemPacket scenePacket = Writing();
    GsSyncWriteEnterScene(&scenePacket, SGsEnterScene{500, 0, 7, "hills", 100, 100, 0});
    QvMemPacket sceneIn = Reading(scenePacket);
    ASSERT_EQ(sync.OnUserEnterScene(&sceneIn), 0);

    const int32_t id = SendNpcInView(120, 130);
    CGameCreature* sent = server.FindCreature(id);
    sent->GetAttr().Name = "Grey Wolf";   // only the attribute block travels
    // Writes the sender's creature as it stands at the moment of the call, so a test changes the
    // sent object first and then resends.
    auto resend = [&] {
        QvMemPacket view = Writing();
        GsSyncWriteGridCount(&view, 1);
        EXPECT_TRUE(GsSyncWriteCreatureInView(&view, sent, CGameCreature::SYNC_STATE, false, false));
        QvMemPacket viewIn = Reading(view);
        EXPECT_EQ(sync.OnGridChanged(&viewIn), 0);
    };
    resend();
    CGameCreature* npc = world.FindCreature(id);
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->GetName(), "Grey Wolf");
    // An empty name in a record means that none was given. Taking it over would wipe the name the
    // client already shows.
    sent->GetAttr().Name.clear();
    resend();
    EXPECT_EQ(npc->GetName(), "Grey Wolf");
    Leave(id);
    // The escapes keep the source plain ASCII while the log is compared byte for byte. The leave
    // line carries another prefix than the enter line below.
    EXPECT_NE(logText.find("CGameStageGame: Grey Wolf \xC0\xEB\xBF\xAA\xCA\xD3\xD2\xB0"), std::string::npos)
        << logText;
    // Back into the view: the line names it.
    resend();
    // The creature was waiting for its delete, so this record counts as an entry and writes the
    // line; a record for a creature still in view writes none.
    EXPECT_NE(logText.find("CGameSystemSyncClt: Grey Wolf \xBD\xF8\xC8\xEB\xCA\xD3\xD2\xB0"), std::string::npos)
        << logText;
}

// Notes the creatures whose figure has to be made again. An id appears once per event, so repeats
// can be counted.
class CDataChangeRecorder : public qv_base::QvObject {
public:
    void OnDataChange(CGameCreature* c) { changed.push_back(c->GetId()); }
    std::vector<int32_t> changed;
};

// A creature enters the view once: the records that follow while it is in
// view (its moves in command 103) bring it up to date without entering it
// again, and its figure is made again only when a record brings its looks.
TEST_F(SyncCltTest, RecordsOfACreatureInViewUpdateItWithoutEnteringItAgain) {
    EnterGameAndScene();
    CDataChangeRecorder changes;
    broadcast.AddListener(&g_evCreatureDataChange, &changes, &CDataChangeRecorder::OnDataChange);
    const std::string enterLine = "\xBD\xF8\xC8\xEB\xCA\xD3\xD2\xB0";
    // Counts how often the line occurs in the whole log so far. The log is never cleared in this
    // test, so the numbers add up: 1 after the first entry, still 1 after the moves, 2 after the
    // return.
    auto enters = [&] {
        size_t count = 0;
        for (size_t at = logText.find(enterLine); at != std::string::npos; at = logText.find(enterLine, at + 1)) ++count;
        return count;
    };
    const int32_t id = SendNpcInView(120, 130);
    EXPECT_EQ(enters(), 1u);
    CGameCreature* sent = server.FindCreature(id);
    auto resend = [&](uint8_t flags) {
        QvMemPacket view = Writing();
        GsSyncWriteGridCount(&view, 1);
        EXPECT_TRUE(GsSyncWriteCreatureInView(&view, sent, flags, false, false));
        QvMemPacket viewIn = Reading(view);
        EXPECT_EQ(sync.OnGridChanged(&viewIn), 0);
    };
    for (int step = 1; step <= 3; ++step) {
        // Steps of 300 from 120 give 420, 720 and 1020. The last is checked below, so the moves
        // were really applied although nothing was announced.
        sent->SetPos({120.0f + 300.0f * float(step), 130, 0});
        resend(CGameCreature::SYNC_STATE);
    }
    EXPECT_EQ(enters(), 1u);
    // The recorder has listened since before the creature came, so neither its first entry nor the
    // three moves raised the event.
    EXPECT_TRUE(changes.changed.empty());
    EXPECT_FLOAT_EQ(world.FindCreature(id)->GetPos().x, 1020);
    // With the equipment part in the record the looks may have changed, so the figure is made
    // again, still without a new entry.
    resend(CGameCreature::SYNC_STATE | CGameCreature::SYNC_EQUIP);
    EXPECT_EQ(enters(), 1u);
    EXPECT_EQ(changes.changed, std::vector<int32_t>{id});
    // Out of the view and back before its delete: it enters again.
    Leave(id);
    resend(CGameCreature::SYNC_STATE);
    EXPECT_EQ(enters(), 2u);
    // The return raises the event once more, although this record holds only the state part: a
    // creature taken back from the waiting list has its figure made again.
    EXPECT_EQ(changes.changed, (std::vector<int32_t>{id, id}));
}

// Leave timing on the fake clock, including a leave just before the clock's
// wrap: nothing may go at the wrap itself.
TEST_F(SyncCltTest, LeftCreaturesWaitThreeSecondsOrFiveWhileActing) {
    EnterGameAndScene();
    struct Case {
        const char* what;
        uint32_t leaveAt;
        bool moving;
        uint32_t keptAt;   // still present at leave + keptAt
    };
    // The last case leaves 1024 ms before the 32-bit tick wraps. At +2999 the clock reads 1975,
    // less than the tick of the leave, and only an unsigned difference of the two still gives
    // 2999. Comparing against a stored end time would delete the creature too early.
    const Case cases[] = {
        {"clear action", 200000, false, 3000},
        {"moving", 300000, true, 5000},
        {"clear across the wrap", 0xFFFFF000u, false, 3000},
        {"moving across the wrap", 0xFFFFFC00u, true, 5000},
    };
    for (const Case& c : cases) {
        const int32_t id = SendNpcInView(140, 140);
        CGameCreature* npc = world.FindCreature(id);
        ASSERT_NE(npc, nullptr) << c.what;
        // What the creature is doing when it leaves decides the wait: a walk under way gives five
        // seconds, the clear action three.
        if (c.moving) ASSERT_NE(npc->GetObjectAction()->MoveTo(900, 900, 0), nullptr) << c.what;
        else npc->GetObjectAction()->Set(ACT_Clear, 0);
        host.now = c.leaveAt;
        Leave(id);
        // The last step is the limit itself, where the creature must still be there. For a moving
        // one that is 5000, so it also has to outlive the 3000 at which an idle one goes.
        for (uint32_t step : {1u, 1000u, 2999u, c.keptAt}) {
            host.now = c.leaveAt + step;
            sync.Tick(0);
            ASSERT_EQ(world.FindCreature(id), npc) << c.what << " at +" << step;
        }
        // One millisecond past the limit is enough: the delete asks for more than 3000 or 5000 ms,
        // not for exactly that many.
        host.now = c.leaveAt + c.keptAt + 1;
        sync.Tick(0);
        EXPECT_EQ(world.FindCreature(id), nullptr) << c.what;
        EXPECT_TRUE(sync.GetWaitDeleteList().empty()) << c.what;
    }
}

TEST_F(SyncCltTest, OwnActionsAreSentOnlyNearTheConfirmedPosition) {
    CGameUser* user = EnterGameAndScene();
    ASSERT_NE(user, nullptr);
    struct Case {
        float standX;
        bool sent;
    };
    // The confirmed position is (100, 100) from the entry. Standing at 1380 the user is 1280 away
    // and the move is sent; at 1400 it is 1300 away and is not. The limit lies between the two.
    for (const Case& c : {Case{100 + 1280, true}, Case{100 + 1300, false}}) {
        host.sent.clear();
        user->SetPos({c.standX, 100, 0});
        CActionMoveTo* move = user->GetObjectAction()->MoveTo(50, 60, 9);
        ASSERT_NE(move, nullptr);
        // Only an action with this flag set is considered for sending, so the test sets it by hand
        // after each new action.
        move->m_bSend = 1;
        sync.SendUserAction(user, move);
        // ASSERT, because the next lines read the first entry and must not do so on an empty list.
        ASSERT_EQ(host.sent.size(), c.sent ? 1u : 0u) << c.standX;
        if (c.sent) {
            // The fields are the event, the target, the pose id and its argument, and the
            // sequence. A move leaves the pose fields at 0, and a pose below leaves the target at
            // 0.
            EXPECT_EQ(host.sent[0], (SGsUserAction{EGsUserEvent::MoveTo, 50, 60, 0, 0, 9}));
        } else {
            // An action refused for its distance loses the flag, so it is not tried again once the
            // user is nearer.
            EXPECT_EQ(move->m_bSend, 0) << "the send flag is cleared";
        }
    }
    // A position report moves the reference: far from the entry point but
    // near the confirmed position the move is sent, and far from it not.
    for (const Case& c : {Case{5000 + 1280, true}, Case{5000 + 1300, false}}) {
        host.sent.clear();
        // Only this call moves the reference. SetPos on the next line moves the user alone, which
        // lets the test choose the distance between the two: 6280 is 1280 away, 6300 is 1300.
        user->SetServerPos(5000, 100);
        user->SetPos({c.standX, 100, 0});
        CActionMoveTo* move = user->GetObjectAction()->MoveTo(50, 60, 9);
        ASSERT_NE(move, nullptr);
        move->m_bSend = 1;
        sync.SendUserAction(user, move);
        EXPECT_EQ(host.sent.size(), c.sent ? 1u : 0u) << "confirmed at 5000, standing at " << c.standX;
    }
    // Back to the entry point, so the pose below is sent from no distance at all and the later
    // refusals have other causes.
    user->SetServerPos(100, 100);
    // A pose sends its id and argument before the sequence; a creature that
    // is not the user, an action without the send flag and a negative
    // sequence send nothing.
    user->SetPos({100, 100, 0});
    host.sent.clear();
    CActionPlayPose* pose = user->GetObjectAction()->PlayPose(12, 1, 5);
    ASSERT_NE(pose, nullptr);
    pose->m_bSend = 1;
    sync.SendUserAction(user, pose);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0], (SGsUserAction{EGsUserEvent::PlayPose, 0, 0, 12, 1, 5}));
    // As a signed byte 0x80 is -128, the negative sequence that must not be sent. It is put back
    // to 5 before the flag is tested, so each refusal has one cause.
    pose->m_cSequence = 0x80;
    sync.SendUserAction(user, pose);
    pose->m_cSequence = 5;
    pose->m_bSend = 0;
    sync.SendUserAction(user, pose);
    EXPECT_EQ(host.sent.size(), 1u);
}

// A count byte with the top bit set stands for no entries, and the message still counts as good.
// Commands 103 and 104 follow the same rule.
TEST_F(SyncCltTest, GridCountsOf0x80ReadNothing) {
    EnterGameAndScene();
    const int32_t id = SendNpcInView(150, 150);
    for (uint8_t command : {103, 104}) {
        // Behind the count stands the id of a creature that is present, low byte first. A handler
        // that read on would find it and change it, which the checks at the end would show.
        const std::vector<uint8_t> bytes = {0x80, uint8_t(id), uint8_t(id >> 8), 0, 0};
        QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
        const int result = command == 103 ? sync.OnGridChanged(&in) : sync.OnGridLeave(&in);
        EXPECT_EQ(result, 0);
        // Only the count byte has been read; the four bytes of the id are left alone.
        EXPECT_EQ(in.GetBytePos(), 1) << int(command);
    }
    EXPECT_TRUE(sync.GetWaitDeleteList().empty());
    // The user and the NPC: nobody was added and nobody was lost.
    EXPECT_EQ(world.GetCreatureCount(), 2);
}

TEST_F(SyncCltTest, RareMask0x14ReadsSpeedBeforeNameThenRaisesBoth) {
    EnterGameAndScene();
    const int32_t id = SendNpcInView(150, 150);
    // Drops what the NPC's arrival raised, so the list holds only the events of this message.
    recorder.lines.clear();
    SGsRareShowAttrib v;
    v.m_nId = id;
    // 0x14 is 0x10 and 0x04 together: two parts in one message, the speed triple and the name.
    v.m_wMask = 0x0014;
    v.m_MoveSpeed = {150, 10, 100};
    v.m_strName = "Swift";
    QvMemPacket out = Writing();
    GsSyncWriteRareShowAttrib(&out, v);
    QvMemPacket in = Reading(out);
    EXPECT_EQ(sync.OnRareShowAttribChanged(&in), 0);
    CGameCreature* npc = world.FindCreature(id);
    EXPECT_EQ(npc->GetAttr().Speed, (SAttrValue{150, 10, 100}));
    EXPECT_EQ(npc->GetName(), "Swift");
    // The speed event comes first and the event for the whole message last, with the mask written
    // in decimal: 0x14 is 20.
    const std::vector<std::string> expect = {"move_speed:" + std::to_string(id), "rare:" + std::to_string(id) + ",20"};
    EXPECT_EQ(recorder.lines, expect);

    // Cut short after the triple: the speed event still comes, the rare one not.
    recorder.lines.clear();
    QvMemPacket cut(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // 6 bytes for the id and the mask, 10 for the speed triple and one byte of the name, so the
    // message breaks off inside its second part.
    ASSERT_TRUE(cut.LoadData(out.GetBuffer(), 6 + 10 + 1, nullptr, 0));
    // The message is bad, yet the speed part was whole and is already applied, so its event has
    // been raised. The event for the message as a whole waits until everything is read.
    EXPECT_EQ(sync.OnRareShowAttribChanged(&cut), 1);
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"move_speed:" + std::to_string(id)});
}

// The link part fills the NPC's boss or a pet's master with the NPC values
// and flag; the guild and flag parts fill a user; a link of the wrong kind
// is a bad message.
TEST_F(SyncCltTest, RareLinkAndGuildPartsFillTheNpcAndTheUser) {
    CGameUser* user = EnterGameAndScene();
    const int32_t bossId = SendNpcInView(150, 150);
    const int32_t npcId = SendNpcInView(160, 150);
    auto* npc = dynamic_cast<CGameNpc*>(world.FindCreature(npcId));
    ASSERT_NE(npc, nullptr);
    // Returns the handler's result, so one line of the test shows whether a link was taken (0) or
    // refused (1).
    auto send = [&](const SGsRareShowAttrib& v) {
        QvMemPacket out = Writing();
        EXPECT_TRUE(GsSyncWriteRareShowAttrib(&out, v));
        QvMemPacket in = Reading(out);
        return sync.OnRareShowAttribChanged(&in);
    };
    SGsRareShowAttrib boss;
    boss.m_nId = npcId;
    boss.m_wMask = GS_RARE_BOSS_MASTER;
    // The kind says what the linked id is: 1 the NPC's boss, 2 its master.
    boss.m_wLinkKind = 1;
    boss.m_nLinkId = bossId;
    boss.m_dwNpcValue = 7;
    boss.m_cNpcFlag = 1;
    boss.m_dwNpcValue2 = 8;
    EXPECT_EQ(send(boss), 0);
    EXPECT_EQ(npc->GetBoss(), world.FindCreature(bossId));
    EXPECT_EQ(npc->GetNpcValue(0), 7u);
    EXPECT_EQ(npc->GetNpcValue(1), 8u);
    EXPECT_EQ(npc->GetNpcFlag(), 1);

    // Keeps the target, the mask, the flag and the second value and changes only the kind, the
    // linked creature and the first value, so that value tells which of the two messages was
    // applied.
    SGsRareShowAttrib master = boss;
    master.m_wLinkKind = 2;
    master.m_nLinkId = user->GetId();
    master.m_dwNpcValue = 3;
    EXPECT_EQ(send(master), 1) << "an NPC that is no pet takes no master";
    // Still the boss message's 7 and not 3: the link is judged before the values are stored, so a
    // refused message leaves no part of itself behind.
    EXPECT_EQ(npc->GetNpcValue(0), 7u);
    // Having a master is what makes the NPC a pet here; the very same message is taken afterwards.
    npc->SetMaster(user, 0);
    EXPECT_EQ(send(master), 0);
    EXPECT_EQ(npc->GetMaster(), user);
    EXPECT_EQ(npc->GetNpcValue(0), 3u);

    SGsRareShowAttrib guild;
    guild.m_nId = user->GetId();
    // Two bits in one mask, so both parts travel in one message and have to be read in the
    // writer's order.
    guild.m_wMask = GS_RARE_GUILD | GS_RARE_USER_FLAG;
    guild.m_strGuild = "Cloud Hall";
    guild.m_strGuild2 = "Elder";
    guild.m_cGuildRank = 2;
    guild.m_dwGuildContrib = 640;
    guild.m_cUserFlag = 1;
    EXPECT_EQ(send(guild), 0);
    EXPECT_EQ(user->GetGuildName(), "Cloud Hall");
    EXPECT_EQ(user->GetGuildTitle(), "Elder");
    EXPECT_EQ(user->GetGuildRank(), 2);
    EXPECT_EQ(user->GetGuildContrib(), 640);
    EXPECT_TRUE(user->GetShowFlag());
    // The message that was good for the NPC, aimed at the user: only the kind of the target
    // differs.
    boss.m_nId = user->GetId();
    EXPECT_EQ(send(boss), 1) << "a user is no NPC";
}

TEST_F(SyncCltTest, ServerMovesSnapFarCreaturesAndDeathIsIdempotent) {
    CGameUser* user = EnterGameAndScene();
    const int32_t id = SendNpcInView(150, 150);
    CGameCreature* npc = world.FindCreature(id);
    // The server's start is x = 350 and the client has the NPC at 150. A gap of 200 is within 256,
    // so it walks on from where it stands instead of jumping.
    sync.Event_CreatureActionMoveTo(id, 150 + 200, 150, 600, 600, 0);
    EXPECT_FLOAT_EQ(npc->GetPos().x, 150) << "within 256 it keeps its place";
    // Now the start is x = 450, 300 away, and the NPC is put there. No Tick runs between the
    // calls, so the first walk has not moved it from 150.
    sync.Event_CreatureActionMoveTo(id, 150 + 300, 150, 600, 600, 0);
    EXPECT_FLOAT_EQ(npc->GetPos().x, 450) << "farther it is placed on the start";
    EXPECT_EQ(npc->GetObjectAction()->GetActionType(), ACT_MoveTo);

    recorder.lines.clear();
    // The two numbers 1000 and 1030 are the time of death and the time from which a revival is
    // possible, as the checks below read them back.
    sync.Event_CreatureDie(id, user->GetId(), 1, 1000, 1030, true, false, false);
    EXPECT_TRUE(npc->IsDead());
    EXPECT_EQ(npc->GetAttr().Hp, 0);
    EXPECT_EQ(npc->GetCanReviveTime(), 1030);
    const size_t lines = recorder.lines.size();
    // Other times and flags than the first death, so if any of it were applied the die time would
    // read 2000 or a new event would be recorded.
    sync.Event_CreatureDie(id, user->GetId(), 1, 2000, 2030, false, false, false);
    EXPECT_EQ(recorder.lines.size(), lines) << "a second death changes nothing";
    EXPECT_EQ(npc->GetDieTime(), 1000);

    // No creature has this id: the request is passed to the host all the same, since asking for
    // unknown creatures is its purpose.
    sync.RequestCreature(4242);
    EXPECT_EQ(host.requested, std::vector<int32_t>{4242});
}

TEST_F(SyncCltTest, SmallStateCommandsApplyAndUnknownIdsAreComplete) {
    EnterGameAndScene();
    const int32_t id = SendNpcInView(150, 150);
    CGameCreature* npc = world.FindCreature(id);
    QvMemPacket out = Writing();
    GsSyncWriteIdByte(&out, id, 1);
    QvMemPacket in = Reading(out);
    EXPECT_EQ(sync.OnStallStateChanged(&in), 0);
    EXPECT_TRUE(npc->IsStall());

    QvMemPacket scale = Writing();
    GsSyncWriteIdFloat(&scale, id, 1.5f);
    QvMemPacket scaleIn = Reading(scale);
    EXPECT_EQ(sync.OnScaleChanged(&scaleIn), 0);
    EXPECT_NEAR(npc->GetScale(), 1.5f, 0.01f);   // the wire keeps a scale byte
    // For an unknown creature the message ends after the id.
    QvMemPacket unknown = Writing();
    // Only the id is written. A handler that read the float before looking for the creature would
    // run past the end and set the error flag checked below.
    GsSyncWriteObjectId(&unknown, 999999);
    QvMemPacket unknownIn = Reading(unknown);
    EXPECT_EQ(sync.OnScaleChanged(&unknownIn), 0);
    EXPECT_FALSE(unknownIn.IsError());

    QvMemPacket walk = Writing();
    GsPutU32(&walk, 5);
    GsPutU32(&walk, 6);
    GsPutU16(&walk, 200);
    QvMemPacket walkIn = Reading(walk);
    EXPECT_EQ(sync.OnWalkBlock(&walkIn), 1);
}

// The NPC events of the server reach the NPC of the user's scene through the
// broadcast; what cannot be read changes nothing.
TEST_F(SyncCltTest, NpcServerEventsApplyToTheNpcOfTheScene) {
    CGameUser* user = EnterGameAndScene();
    const int32_t id = SendNpcInView(150, 150);
    auto* npc = dynamic_cast<CGameNpc*>(world.FindCreature(id));
    ASSERT_NE(npc, nullptr);

    CNpcDropList corpse;
    // Two items and 45 are told apart easily from the values of the second list, so the later
    // checks show which list the corpse holds.
    corpse.m_nItemCount = 2;
    corpse.m_nBodyDuration = 45;
    // The owner is named by the database id and by the id in the world. Without an owner entry for
    // this user, IsOwnerWithItems below would not hold.
    ASSERT_TRUE(corpse.AddOwner(uint64_t(user->GetDbId()), user->GetId()));
    QvMemPacket drops = Writing();
    ASSERT_TRUE(corpse.Serialize(&drops));
    QvMemPacket dropsIn = Reading(drops);
    // The system has listened since Init, so the event reaches it without a direct call. The
    // packet is passed by pointer and read while SendEvent runs.
    broadcast.SendEvent(&g_evQV_S2C_DropItem, id, &dropsIn);
    ASSERT_NE(sync.GetDropList(id), nullptr);
    EXPECT_EQ(sync.GetDropList(id), npc->GetDropList()) << "the corpse holds its list";
    EXPECT_EQ(npc->GetDropList()->m_nBodyDuration, 45);
    EXPECT_TRUE(npc->GetDropList()->IsOwnerWithItems(user));
    // An owner count that lies about the bytes behind it keeps the old list.
    const std::vector<uint8_t> lying = {60, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 40, 1, 0};
    QvMemPacket lyingIn(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    ASSERT_TRUE(lyingIn.LoadData(lying.data(), int32_t(lying.size()), nullptr, 0));
    broadcast.SendEvent(&g_evQV_S2C_DropItem, id, &lyingIn);
    // Both values are still those of the first list: a list that cannot be read to its end must
    // not replace the old one, nor any part of it.
    EXPECT_EQ(npc->GetDropList()->m_nItemCount, 2);
    EXPECT_EQ(npc->GetDropList()->m_nBodyDuration, 45);
    EXPECT_NE(logText.find("drop list cannot be read"), std::string::npos);

    QvMemPacket flag = Writing();
    GsSyncWriteU32Packet(&flag, 1);
    QvMemPacket flagIn = Reading(flag);
    broadcast.SendEvent(&g_evQV_S2C_NpcAttackFlagChanged, id, &flagIn);
    EXPECT_EQ(npc->GetAttackFlag(), 1);

    QvMemPacket grasp = Writing();
    GsSyncWriteU32Packet(&grasp, uint32_t(user->GetId()));
    QvMemPacket graspIn = Reading(grasp);
    broadcast.SendEvent(&g_evQV_S2C_NpcBeGrasped, id, &graspIn);
    EXPECT_EQ(npc->GetBoss(), user);

    // This event has no packet: the NPC and its new master come as plain arguments.
    broadcast.SendEvent(&g_evQV_NpcBeTamedShow, id, user->GetId());
    EXPECT_EQ(npc->GetMaster(), user);
    // An NPC is no door: the door event shows nothing.
    broadcast.SendEvent(&g_evQV_S2C_DoorOpened, id);

    const std::string sid = std::to_string(id);
    // Three lines only. The unreadable drop list and the door event for an NPC raised nothing for
    // the windows.
    const std::vector<std::string> expect = {"drop:" + sid, "flag:" + sid,
                                             "grasped:" + sid + "," + std::to_string(user->GetId())};
    EXPECT_EQ(local.lines, expect);

    // The drop list goes with the creature.
    Leave(id);
    // One millisecond past the three-second wait, so the next Tick deletes the NPC.
    host.now += 3001;
    sync.Tick(0);
    // Asked through the system by id, since npc points to a deleted object from here on.
    EXPECT_EQ(sync.GetDropList(id), nullptr);
}

// A grasp registers the NPC with its grasper, and a new grasp takes it from
// the former one: a grasper that goes before the NPC leaves it with no boss.
TEST_F(SyncCltTest, AGrasperThatGoesFirstLeavesTheNpcWithoutABoss) {
    CGameUser* user = EnterGameAndScene();
    const int32_t npcId = SendNpcInView(150, 150);
    const int32_t grasperId = SendNpcInView(160, 150);
    CGameCreature* npc = world.FindCreature(npcId);
    CGameCreature* grasper = world.FindCreature(grasperId);
    ASSERT_NE(npc, nullptr);
    ASSERT_NE(grasper, nullptr);
    // Sends the grasp event for the same NPC with a changing grasper, so the second call has to
    // undo the first.
    auto grasp = [&](int32_t by) {
        QvMemPacket out = Writing();
        GsSyncWriteU32Packet(&out, uint32_t(by));
        QvMemPacket in = Reading(out);
        broadcast.SendEvent(&g_evQV_S2C_NpcBeGrasped, npcId, &in);
    };
    grasp(user->GetId());
    EXPECT_EQ(user->GetUnderlings(), std::vector<int32_t>{npcId});
    grasp(grasperId);
    ASSERT_EQ(npc->GetBoss(), grasper);
    EXPECT_EQ(grasper->GetUnderlings(), std::vector<int32_t>{npcId});
    // Both sides of the link have to change. If the user still listed the NPC, the user's own end
    // could later clear a boss that is no longer the user.
    EXPECT_TRUE(user->GetUnderlings().empty()) << "the first grasper let go";

    // Destroyed directly in the client world, without a notice from the server, so the clearing of
    // the link depends only on the grasper's own list of underlings.
    world.DestroyObject(grasper, true);
    EXPECT_EQ(npc->GetBoss(), nullptr);
    EXPECT_EQ(npc->GetBossId(), 0);
}

// The server's special states reach the local user as one mask: without the
// move bit its walk stops; the attack bit follows the mask.
TEST_F(SyncCltTest, SpecialStatesFromTheServerStopTheUsersWalk) {
    CGameUser* user = EnterGameAndScene();
    ASSERT_NE(user->GetObjectAction()->MoveTo(400, 100, 1), nullptr);
    // 0x0D is 1101 in binary: bit 0, moving, is set, so the walk goes on; bit 1, attacking, is
    // clear.
    broadcast.SendEvent(&g_evdaz_cre_special_state_changed, int8_t(0x0D));
    EXPECT_EQ(user->GetObjectAction()->GetActionType(), ACT_MoveTo);
    EXPECT_FALSE(user->CanAttack());
    // 0x0E is 1110: now the move bit is clear and the walk stops at once, while the attack bit is
    // back.
    broadcast.SendEvent(&g_evdaz_cre_special_state_changed, int8_t(0x0E));
    EXPECT_EQ(user->GetObjectAction()->GetActionType(), ACT_Clear);
    EXPECT_TRUE(user->CanAttack());
    EXPECT_FALSE(user->CanMove());
}

// Pick-up NPCs and the city-war flags come into view as their own classes
// with their parts, and the next view record renews those parts; the user's
// war state from the server makes the attacker flag take it for a foe.
TEST_F(SyncCltTest, PickNpcsAndWarFlagsComeIntoViewWithTheirParts) {
    CGameUser* user = EnterGameAndScene();
    const int32_t herbId = SendNpcInView(150, 150, 1009);
    const int32_t attackerId = SendNpcInView(160, 150, 1011);
    const int32_t controlId = SendNpcInView(170, 150, 1012);
    EXPECT_NE(dynamic_cast<CGamePickNpc*>(world.FindCreature(herbId)), nullptr);
    auto* attacker = dynamic_cast<CGameWarAttackerFlagNpc*>(world.FindCreature(attackerId));
    auto* control = dynamic_cast<CGameWarControlFlagNpc*>(world.FindCreature(controlId));
    ASSERT_NE(attacker, nullptr);
    ASSERT_NE(control, nullptr);
    // The state the control flag arrives with; the 3 seen later can therefore only come from the
    // second record.
    EXPECT_EQ(control->GetState(), 1);

    // The sender's copies are changed here. The client's flags learn of it only through the
    // records in the loop below.
    auto* serverAttacker = static_cast<CGameWarAttackerFlagNpc*>(server.FindCreature(attackerId));
    serverAttacker->SetGuild(77, "Red Lotus");
    serverAttacker->SetTerritoryId(5);
    static_cast<CGameWarControlFlagNpc*>(server.FindCreature(controlId))->SetState(3);
    // The cast gives both entries of the braced list one type, without which the loop would not
    // compile.
    for (CGameCreature* c : {static_cast<CGameCreature*>(serverAttacker), server.FindCreature(controlId)}) {
        QvMemPacket out = Writing();
        GsSyncWriteGridCount(&out, 1);
        ASSERT_TRUE(GsSyncWriteCreatureInView(&out, c, CGameCreature::SYNC_STATE, false, false));
        QvMemPacket in = Reading(out);
        EXPECT_EQ(sync.OnGridChanged(&in), 0);
        // Each record has to be read to its last byte. In a grid with several creatures, bytes
        // left over from one would be taken for the start of the next.
        EXPECT_EQ(in.GetBytePos(), in.GetByteLimit());
    }
    EXPECT_EQ(attacker->GetGuildName(), "Red Lotus");
    EXPECT_EQ(attacker->GetTerritoryId(), 5);
    EXPECT_EQ(control->GetState(), 3);

    EXPECT_EQ(attacker->GetRelation(user->GetId()), 2) << "no war yet";
    // The war flag 5 is the territory set on the attacker flag above, and camp 2 is the defending
    // side. Together they turn the relation from 2 to 1.
    broadcast.SendEvent(&g_evQV_S2C_UpdateUserWarState, user->GetId(), 5, 2);
    EXPECT_EQ(user->GetWarFlag(), 5);
    EXPECT_EQ(user->GetWarCamp(), 2);
    EXPECT_EQ(attacker->GetRelation(user->GetId()), 1) << "a defender of the territory";
    // The interaction follows from the relation: a defender may attack this flag.
    EXPECT_EQ(attacker->GetInteractiveFlags(user->GetId()), CGameWarAttackerFlagNpc::ATTACKABLE);
}

// Doors and flags come into view with their state and change it on the
// server's word; the word for a creature of another kind changes nothing.
TEST_F(SyncCltTest, DoorsAndFlagsFollowTheServer) {
    EnterGameAndScene();
    const int32_t doorId = SendNpcInView(150, 150, 1008);
    const int32_t flagId = SendNpcInView(160, 150, 1010);
    const int32_t npcId = SendNpcInView(170, 150);
    auto* door = dynamic_cast<CGameDoor*>(world.FindCreature(doorId));
    auto* flag = dynamic_cast<CGameFlagNpc*>(world.FindCreature(flagId));
    ASSERT_NE(door, nullptr);
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(door->IsOpened());
    // Leaves out anything the arrivals raised, so the list holds only what the server's words
    // below cause.
    local.lines.clear();

    broadcast.SendEvent(&g_evQV_S2C_DoorOpened, doorId);
    // The state is read after each event, since the close that follows would hide an opening that
    // never took place.
    EXPECT_TRUE(door->IsOpened());
    broadcast.SendEvent(&g_evQV_S2C_DoorClosed, doorId);
    EXPECT_FALSE(door->IsOpened());
    broadcast.SendEvent(&g_evQV_S2C_StickFlag, flagId);
    EXPECT_TRUE(flag->IsStuck());
    // Wrong kinds: a flag is no door, a door no flag, an NPC neither.
    broadcast.SendEvent(&g_evQV_S2C_DoorOpened, flagId);
    broadcast.SendEvent(&g_evQV_S2C_StickFlag, doorId);
    broadcast.SendEvent(&g_evQV_S2C_DoorOpened, npcId);
    broadcast.SendEvent(&g_evQV_S2C_StickFlag, npcId);
    EXPECT_FALSE(door->IsOpened());
    // Three events for seven words from the server: the four sent to creatures of the wrong kind
    // raised none.
    const std::vector<std::string> expect = {"door:" + std::to_string(doorId), "door closed:" + std::to_string(doorId),
                                             "stick:" + std::to_string(flagId)};
    EXPECT_EQ(local.lines, expect);

    // An open door seen again arrives open.
    auto* again = dynamic_cast<CGameDoor*>(server.FindCreature(doorId));
    ASSERT_NE(again, nullptr);
    // Opens the sender's door only. The client's was closed above, so it can be open at the end
    // only through the record.
    again->OnOpen();
    QvMemPacket out = Writing();
    GsSyncWriteGridCount(&out, 1);
    ASSERT_TRUE(GsSyncWriteCreatureInView(&out, again, CGameCreature::SYNC_STATE, false, false));
    QvMemPacket in = Reading(out);
    EXPECT_EQ(sync.OnGridChanged(&in), 0);
    EXPECT_TRUE(door->IsOpened());
}

TEST_F(SyncCltTest, UserEventsKeepTheLocalUsersRecord) {
    CGameUser* user = EnterGameAndScene();
    broadcast.SendEvent(&g_evuser_defhome_changed, "Willow Inn");
    EXPECT_EQ(user->GetHome(), "Willow Inn");

    QvMemPacket names = Writing();
    ASSERT_TRUE(GsSyncWritePkAttackers(&names, {"Ruffian", "Bandit"}));
    QvMemPacket namesIn = Reading(names);
    broadcast.SendEvent(&g_evuser_pkattackers_changed, &namesIn);
    EXPECT_EQ(sync.GetPkAttackers(), (std::vector<std::string>{"Ruffian", "Bandit"}));
    // Cut inside the second name: the list stays as it was.
    QvMemPacket cut(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // Three bytes short, so the first name is still whole. The list must not shrink to that one
    // name.
    ASSERT_TRUE(cut.LoadData(names.GetBuffer(), names.GetContentBytes() - 3, nullptr, 0));
    broadcast.SendEvent(&g_evuser_pkattackers_changed, &cut);
    EXPECT_EQ(sync.GetPkAttackers().size(), 2u);

    // An id next to the user's own. The event names whom it is for, and the system keeps the state
    // of the local user alone.
    broadcast.SendEvent(&g_evQV_S2C_UpdateUserWarState, user->GetId() + 1, 7, 8);
    EXPECT_EQ(sync.GetWarState(0), 0) << "another user's state is not ours";
    broadcast.SendEvent(&g_evQV_S2C_UpdateUserWarState, user->GetId(), 7, 8);
    EXPECT_EQ(sync.GetWarState(0), 7);
    EXPECT_EQ(sync.GetWarState(1), 8);

    // Without the move flag a walk in progress stops.
    ASSERT_NE(user->GetObjectAction()->MoveTo(400, 400, 3), nullptr);
    // 2 is the attack bit alone: the user may strike but not walk, and the walk just started ends
    // in the clear action.
    broadcast.SendEvent(&g_evdaz_cre_special_state_changed, int8_t(2));
    EXPECT_FALSE(user->CanMove());
    EXPECT_TRUE(user->CanAttack());
    EXPECT_EQ(user->GetObjectAction()->GetActionType(), ACT_Clear);
    // 0x0F sets the move bit again, which shows that the ban follows each new mask and does not
    // stay.
    broadcast.SendEvent(&g_evdaz_cre_special_state_changed, int8_t(0x0F));
    EXPECT_TRUE(user->CanMove());

    // Battle: the user is told; another creature is not announced.
    const int32_t other = SendNpcInView(150, 150);
    broadcast.SendEvent(&g_evdaz_cre_enter_battle, user->GetId());
    broadcast.SendEvent(&g_evdaz_cre_enter_battle, other);
    broadcast.SendEvent(&g_evdaz_cre_leave_battle, user->GetId());
    // Two lines for three events: the other creature went into battle without a message, though
    // its own state changed, as the next check shows.
    EXPECT_EQ(host.chats, (std::vector<std::string>{"msg_enter_battle", "msg_leave_battle"}));
    EXPECT_TRUE(world.FindCreature(other)->IsInBattle());

    // Events that carry nothing for this system are taken and ignored.
    broadcast.SendEvent(&g_evDisconnectServer);
    broadcast.SendEvent(&g_evdaz_cre_shadow_die);
    broadcast.SendEvent(&g_evConfigChange, "Graph");
    EXPECT_EQ(sync.GetUser(), user);
}

// A weapon's level-up grows the practice step and tells the user of the
// skills and talents the new level opens, and only those.
TEST_F(SyncCltTest, WeaponLevelUpPromptsTheSkillsOfTheNewLevel) {
    CGsItem items;
    // Items are made and looked up through this global pointer. It points to a local object and
    // has to be reset before the test ends.
    SetItemSystem(&items);
    auto row = std::make_unique<CItemClass>();
    row->ID = 50;
    row->m_Type = 3;
    row->m_ItemLevel = 10;
    row->m_ItemMaxLevel = 99;
    // Skills and talents stand in separate lists of the weapon's class, and the list decides which
    // of the two prompts is used.
    row->arrTrumpSkills = {301, 303};
    row->arrTrumpTalents = {302};
    items.AddItemClass(std::move(row));

    CGameUser* user = EnterGameAndScene();
    ASSERT_NE(user->GetItems(), nullptr);
    // The bag has to exist before the weapon can be added to it.
    user->GetItems()->AddBag(0, 36);
    std::unique_ptr<CItemInstance> weapon = items.CreateItem(50);
    ASSERT_NE(weapon, nullptr);
    // Level and id are read now, because AddItem takes the pointer by reference and weapon may be
    // empty afterwards.
    const int32_t level = weapon->GetItemLevel();
    const uint32_t itemId = weapon->m_RuntimeId;
    ASSERT_TRUE(user->GetItems()->AddItem(weapon));

    struct Skill {
        int32_t id;
        const char* name;
        int32_t active;
    };
    // Two of the three open exactly at the weapon's level and one a level later. The third must
    // stay silent, which shows that the level is compared and not just the list.
    for (const Skill& s : {Skill{301, "Swallow Cut", level}, Skill{302, "Iron Wrist", level},
                           Skill{303, "Later Cut", level + 1}}) {
        auto skill = std::make_unique<CSkillClass>();
        skill->ID = uint16_t(s.id);
        skill->Name = s.name;
        skill->ActiveLevel = s.active;
        GetSkillSystem()->AddSkillClass(std::move(skill));
    }

    // The level-up counts only while the user is practising, so this action has to be set before
    // the event.
    auto* practice = static_cast<CActionPractice*>(user->GetObjectAction()->Set(ACT_Practice, 0));
    ASSERT_NE(practice, nullptr);
    broadcast.SendEvent(&g_evweapon_level_up, user->GetId(), int32_t(itemId));
    EXPECT_EQ(practice->m_cPracticeLevel, 1);
    // Skills are told before talents, and "Later Cut" is missing because its level is one higher.
    EXPECT_EQ(host.prompts, (std::vector<std::string>{"MSG_NEW_SKILL_Swallow Cut", "MSG_NEW_TALENT_Iron Wrist"}));

    // Not practising: nothing happens.
    host.prompts.clear();
    user->GetObjectAction()->Set(ACT_Clear, 0);
    broadcast.SendEvent(&g_evweapon_level_up, user->GetId(), int32_t(itemId));
    EXPECT_TRUE(host.prompts.empty());

    // The skill system is shared by the whole process, so classes left in it would be seen by
    // later tests. The bags are emptied while the item system they were filled from is still set.
    GetSkillSystem()->ClearClasses();
    user->GetItems()->RemoveAllBags();
    SetItemSystem(nullptr);
}

TEST_F(SyncCltTest, EnteringASceneLoadsTheMinimapAndRefreshesTheEquipment) {
    // Set before the entry, which is when the load is tried.
    host.minimapOk = false;
    CGameUser* user = EnterGameAndScene();
    ASSERT_EQ(host.minimaps.size(), 1u);
    EXPECT_NE(host.minimaps[0].find(".xml"), std::string::npos);
    EXPECT_NE(logText.find(host.minimaps[0]), std::string::npos) << "a minimap that cannot be opened is logged";
    // The view is placed on the user's arrival point even though the minimap could not be loaded.
    EXPECT_EQ(host.views, (std::vector<std::pair<float, float>>{{100, 100}}));
    EXPECT_EQ(host.refreshed, std::vector<int32_t>{user->GetId()});
    EXPECT_EQ(user->GetScene(), scene) << "the game goes on without the minimap";
}

// 105 reads another creature's equipment in brief form; the user's own
// message changes nothing.
class CEquipRecorder : public qv_base::QvObject {
public:
    void OnSetUser(CGameCreature* c) { lines.push_back("SetUser:" + std::to_string(c->GetId())); }
    void OnEquipped(CGameCreature* c, int32_t slot, int32_t) {
        // An event without a creature is written as "nobody". An announcement from a holder that
        // has no owner would then show up in the list instead of being lost.
        lines.push_back("equipped:" + (c != nullptr ? std::to_string(c->GetId()) : std::string("nobody")) + "," +
                        std::to_string(slot));
    }
    std::vector<std::string> lines;
};

// The user record's equipment is read quietly and tells of each worn item
// once, after the record is whole and the user is known.
// The record's tail reaches the user and the client core's clocks; a record
// cut anywhere in it makes no user and syncs no clock.
TEST_F(SyncCltTest, TheUserRecordsTailReachesTheUserAndTheServerClocks) {
    auto* made = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
    SGsUserRecordTail tail;
    // Each byte differs from the others, so swapped halves or a wrong byte order would change the
    // value. The other fields also have values of their own, which shows up any mix-up between
    // them.
    tail.m_nDbId = 0x0102030405060708;
    tail.m_cLastInWar = 1;
    tail.m_dwPrivilege = 5;
    tail.m_dwClockA = 1000;
    tail.m_dwClockB = 1700000000;
    tail.m_cPrivLevel = 2;
    tail.m_dwFurther = 9;
    QvMemPacket out = Writing();
    ASSERT_TRUE(GsSyncWriteUserRecord(&out, made, 0, tail));

    QvMemPacket cut(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // One byte short, so only the last field of the tail is broken. Everything before it could be
    // read, and still no user may be made from it.
    ASSERT_TRUE(cut.LoadData(out.GetBuffer(), out.GetContentBytes() - 1, out.GetBitBuffer(), out.GetContentBits()));
    sync.OnUserEnterGame(&cut);
    EXPECT_EQ(sync.GetUser(), nullptr);
    EXPECT_TRUE(host.clocks.empty());
    EXPECT_NE(logText.find("the user record cannot be read"), std::string::npos);

    // The same record whole, given to the same system: a failed attempt must not leave anything
    // behind that blocks the next one.
    QvMemPacket in = Reading(out);
    sync.OnUserEnterGame(&in);
    CGameUser* user = sync.GetUser();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetDbId(), 0x0102030405060708);
    EXPECT_TRUE(user->IsLastInWar());
    EXPECT_EQ(user->GetPrivilegeValue(), 5u);
    EXPECT_EQ(user->GetPrivLevel(), 2);
    EXPECT_EQ(user->GetRecordFurtherValue(), 9u);
    EXPECT_EQ(host.clocks, (std::vector<std::pair<uint32_t, uint32_t>>{{1000u, 1700000000u}}));
    // The record is little-endian whatever the host: the database id's low byte comes first.
    const uint8_t* bytes = out.GetBuffer();
    // Counted from the end: 4 for the privilege value, 4 for each of the two clocks, 1 for the
    // level and 4 for the further value, 17 bytes in all. The index is then the privilege's first
    // byte, and 4 further on the first clock begins.
    const int32_t at = out.GetContentBytes() - (4 + 4 + 4 + 1 + 4);   // the clocks, the levels, the further value
    EXPECT_EQ(bytes[at], 5);   // "pv", low byte first
    EXPECT_EQ(bytes[at + 4], 0xE8);   // 1000 = 0x03E8
}

TEST_F(SyncCltTest, TheUserRecordsEquipmentIsAnnouncedOnceAfterTheRecord) {
    CGsItem items;
    SetItemSystem(&items);
    auto row = std::make_unique<CItemClass>();
    row->ID = 60;
    row->m_Type = 3;
    row->m_ItemLevel = 1;
    row->m_ItemMaxLevel = 99;
    items.AddItemClass(std::move(row));
    CEquipRecorder equip;
    broadcast.AddListener(&g_evSetUser, &equip, &CEquipRecorder::OnSetUser);
    broadcast.AddListener(&g_evequipment_item_equiped, &equip, &CEquipRecorder::OnEquipped);

    auto* made = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
    // The containers have to be made before the equipment can be asked for.
    made->CreateContainers();
    made->GetEquipments()->SetEquipment(0, items.CreateItem(60));
    ASSERT_NE(made->GetEquipments()->GetEquipment(0), nullptr);
    QvMemPacket out = Writing();
    // The full form, as the short one used elsewhere in these tests would not bring the equipment
    // along.
    ASSERT_TRUE(GsSyncWriteUserRecord(&out, made, uint8_t(CGameCreature::FULL_ALL), SGsUserRecordTail{}));
    // Drops whatever dressing the sender's user raised, so the list holds only what the client
    // does with the record.
    equip.lines.clear();
    QvMemPacket in = Reading(out);
    sync.OnUserEnterGame(&in);
    CGameUser* user = sync.GetUser();
    ASSERT_NE(user, nullptr);
    ASSERT_NE(user->GetEquipments()->GetEquipment(0), nullptr);
    const std::string id = std::to_string(user->GetId());
    // The order matters to listeners: they learn who the user is before they hear of an item that
    // this user wears.
    EXPECT_EQ(equip.lines, (std::vector<std::string>{"SetUser:" + id, "equipped:" + id + ",0"}));
    // Later changes tell of themselves again.
    equip.lines.clear();
    std::unique_ptr<CItemInstance> second = items.CreateItem(60);
    ASSERT_TRUE(user->GetEquipments()->Equip(second, 1, false, 0));
    EXPECT_EQ(equip.lines, (std::vector<std::string>{"equipped:" + id + ",1"}));
    // A holder with no creature (a refreshed form read aside before it
    // replaces what is worn) tells no one.
    equip.lines.clear();
    // The cast picks the constructor for an owner pointer and passes none, as for equipment that
    // is read on its own first.
    CCreatureEquipments aside(static_cast<IItemOwner*>(nullptr));
    aside.SetEffectsEnabled(false);
    std::unique_ptr<CItemInstance> third = items.CreateItem(60);
    ASSERT_TRUE(aside.Equip(third, 0, false, 0));
    std::unique_ptr<CItemInstance> back;
    // Taking the item off again hands it over in back. The next line then puts that item on the
    // user, which is the one step here that may be announced.
    ASSERT_TRUE(aside.Unequip(0, false, true, 0, &back));
    ASSERT_TRUE(user->GetEquipments()->Equip(back, 2, false, 0));
    EXPECT_EQ(equip.lines, (std::vector<std::string>{"equipped:" + id + ",2"}));

    // The items go while the item system they came from still exists; afterwards the global
    // pointer can be cleared.
    user->GetEquipments()->ReleaseAll();
    made->GetEquipments()->ReleaseAll();
    SetItemSystem(nullptr);
}

TEST_F(SyncCltTest, EquipmentChangesReachOtherCreaturesOnly) {
    CGsItem items;
    SetItemSystem(&items);
    auto row = std::make_unique<CItemClass>();
    row->ID = 60;
    row->m_Type = 3;
    row->m_ItemLevel = 1;
    row->m_ItemMaxLevel = 99;
    items.AddItemClass(std::move(row));
    CGameUser* user = EnterGameAndScene();
    const int32_t id = SendNpcInView(150, 150);
    CGameCreature* serverNpc = server.FindCreature(id);
    // Only the sender's NPC wears the item, so anything the client's creatures wear later came
    // through a message.
    serverNpc->GetEquipments()->SetEquipment(0, items.CreateItem(60));
    ASSERT_NE(serverNpc->GetEquipments()->GetEquipment(0), nullptr);

    // The same list of equipment is sent twice, first under the user's id and then under the
    // NPC's. Only the addressee differs, so it alone decides the outcome.
    for (CGameCreature* target : {static_cast<CGameCreature*>(user), world.FindCreature(id)}) {
        host.refreshed.clear();
        QvMemPacket out = Writing();
        // Command 105 is put together by hand here, the id followed by the brief list, so that one
        // creature's equipment can be sent under another's id.
        GsSyncWriteObjectId(&out, target->GetId());
        ASSERT_TRUE(serverNpc->GetEquipments()->SerializeBrief(&out));
        QvMemPacket in = Reading(out);
        EXPECT_EQ(sync.OnEquipmentChanged(&in), 0);
        CItemInstance* worn = target->GetEquipments()->GetEquipment(0);
        if (target == user) {
            // The message is accepted with 0 but not applied: the user's own equipment does not
            // change through this command.
            EXPECT_EQ(worn, nullptr);
            EXPECT_TRUE(host.refreshed.empty());
        } else {
            ASSERT_NE(worn, nullptr);
            EXPECT_EQ(worn->GetItemClass()->ID, 60);
            EXPECT_EQ(host.refreshed, std::vector<int32_t>{id});
        }
    }
    // Cut inside the item: a bad message.
    QvMemPacket out = Writing();
    GsSyncWriteObjectId(&out, id);
    serverNpc->GetEquipments()->SerializeBrief(&out);
    QvMemPacket cut(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // 4 bytes of id and 3 of the list, so the creature is found and the reading fails inside its
    // equipment.
    ASSERT_TRUE(cut.LoadData(out.GetBuffer(), 4 + 3, nullptr, 0));
    EXPECT_EQ(sync.OnEquipmentChanged(&cut), 1);

    // 106 with an empty list empties the shown effects; cut after the id it is bad.
    QvMemPacket effects = Writing();
    GsSyncWriteObjectId(&effects, id);
    // A count of 0 is a complete list. The message below without this byte lacks its list
    // altogether and is refused.
    GsPutU8(&effects, 0);
    QvMemPacket effectsIn = Reading(effects);
    EXPECT_EQ(sync.OnBufferChanged(&effectsIn), 0);
    QvMemPacket idOnly = Writing();
    GsSyncWriteObjectId(&idOnly, id);
    QvMemPacket idOnlyIn = Reading(idOnly);
    EXPECT_EQ(sync.OnBufferChanged(&idOnlyIn), 1);

    // A level-up takes the user's weapon off and puts it on again: still worn.
    user->GetEquipments()->SetEquipment(0, items.CreateItem(60));
    CItemInstance* weapon = user->GetEquipments()->GetEquipment(0);
    ASSERT_NE(weapon, nullptr);
    broadcast.SendEvent(&g_evlevel_up, user->GetId(), int8_t(5));
    EXPECT_EQ(user->GetAttr().Level, 5);
    // The same object and not a copy: the weapon taken off for the level change has to come back
    // to its slot.
    EXPECT_EQ(user->GetEquipments()->GetEquipment(0), weapon);

    // All three holders let go of their items before the item system is reset and the local one
    // ends.
    user->GetEquipments()->ReleaseAll();
    serverNpc->GetEquipments()->ReleaseAll();
    world.FindCreature(id)->GetEquipments()->ReleaseAll();
    SetItemSystem(nullptr);
}

TEST_F(SyncCltTest, PetDataIsReadOnlyForAPetTheUserHas) {
    CGameUser* user = EnterGameAndScene();
    const int32_t id = SendNpcInView(150, 150);
    auto* pet = dynamic_cast<CGameNpc*>(world.FindCreature(id));
    ASSERT_NE(pet, nullptr);
    // The pet has to belong to the user before its data arrives, since the data of a creature that
    // is not the user's pet is not taken.
    pet->SetMaster(user, 0);
    // The mode, the kind, the enjoyment and the closeness, in the order the checks below read them
    // back.
    const SGsPetData data{0, 3, 40, 900};
    QvMemPacket out = Writing();
    GsSyncWritePetIds(&out, SGsPetIds{id, 0});
    // The flag byte says that the data of the combat pet follows; the ids before it name the
    // combat pet first and the other pet, 0 for none, second.
    GsPutU8(&out, 1);
    GsSyncWritePetData(&out, data);
    GsPutU8(&out, 1);   // no non-combat pet: its flag carries nothing
    QvMemPacket in = Reading(out);
    EXPECT_EQ(sync.OnUpdatePetData(&in), 0);
    // Reading to the end matters here because the last flag is set although its pet is missing:
    // the handler has to take that byte and expect no data behind it.
    EXPECT_EQ(in.GetBytePos(), in.GetByteLimit()) << "the message is read to its end";
    EXPECT_EQ(user->GetCombatPet(), pet);
    EXPECT_EQ(pet->GetPetMode(), 0);
    EXPECT_EQ(pet->GetPetKind(), 3);
    EXPECT_EQ(pet->GetEnjoy(), 40);
    EXPECT_EQ(pet->GetClose(), 900);
    EXPECT_EQ(host.petRefreshes, 1);
    EXPECT_TRUE(host.lastPetRefreshCombat) << "the combat pet's window";

    // A mode other than 0 or 1 is a bad message (rates beyond range are held to it).
    QvMemPacket bad = Writing();
    GsSyncWritePetIds(&bad, SGsPetIds{id, 0});
    GsPutU8(&bad, 1);
    // The mode 2 spoils the message. The enjoyment of 101 would show if the values were stored
    // before the mode is judged.
    GsSyncWritePetData(&bad, SGsPetData{2, 3, 101, 0});
    GsPutU8(&bad, 0);
    QvMemPacket badIn = Reading(bad);
    EXPECT_EQ(sync.OnUpdatePetData(&badIn), 1);
    // Still the value of the good message, so nothing of the bad one was kept.
    EXPECT_EQ(pet->GetEnjoy(), 40);
}

TEST_F(SyncCltTest, StallSloganPassesTheChatFilter) {
    EnterGameAndScene();
    const int32_t id = SendNpcInView(150, 150);
    QvMemPacket out = Writing();
    GsSyncWriteIdString(&out, id, "cheap *swords*");
    QvMemPacket in = Reading(out);
    EXPECT_EQ(sync.OnStallSloganChanged(&in), 0);
    // The stored text is already the filtered one, so whatever shows the slogan later need not
    // filter it again.
    EXPECT_EQ(world.FindCreature(id)->GetStallSlogan(), "cheap #swords#");
}

// An NPC whose table row is marked "LeaveViewUncache" goes at once; others wait.
TEST_F(SyncCltTest, UncachedNpcsLeaveAtOnce) {
    ResFiles files;
    // The two rows differ in the last column apart from id and name, so the different outcome
    // below comes from that mark.
    files.Write("table/npc.csv", "ID,Type,Name,LeaveViewUncache\r\n5,1,Ghost,1\r\n6,1,Guard,0\r\n");
    SResLoadOptions options;
    // The folder holds the NPC table alone, so the result of loading all tables is set aside and
    // the row that matters is checked instead.
    options.bKeepGoing = true;
    (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
    ASSERT_NE(GetNpcRes(5), nullptr);
    EnterGameAndScene();
    for (const int32_t npcId : {5, 6}) {
        const int32_t id = SendNpcInView(150, 150);
        // The table id is set on the client's creature after it arrived, which is enough because
        // the row is looked up when the creature leaves.
        world.FindCreature(id)->SetNpcId(npcId);
        Leave(id);
        // No Tick and no change of the clock: the marked NPC is gone when the call returns, and
        // the other one waits on the list.
        EXPECT_EQ(world.FindCreature(id) == nullptr, npcId == 5) << npcId;
        EXPECT_EQ(sync.GetWaitDeleteList().count(id), npcId == 5 ? 0u : 1u) << npcId;
    }
    // The tables are global, so rows left in them would change how NPCs leave the view in later
    // tests.
    ReleaseAllResTables();
}

}  // namespace
