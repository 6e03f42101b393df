// The user operation on a presentation scene of one empty block (every walk
// cell free unless a test walls it), with a recording client host and a
// remote sender that keeps the bytes sent.
#include "present_user_operation.h"

#include "game_scene.h"
#include "game_test_fixture.h"
#include "game_user.h"
#include "kbxb_block.h"
#include "kbxb_path_node.h"
#include "object_action.h"
#include "present.h"
#include "present_camera.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_remote.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qvm_camera.h"
#include "recording_actors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Advanced by hand, so tests can place events exactly on either side of a time limit.
uint32_t s_operationNow = 0;
uint32_t OperationClock() { return s_operationNow; }

// Writes each request as one line of text, so a test compares both the requests and their order in
// a single check.
class CRecordingHost final : public IUserOperationHost {
public:
    void SendUserAction(CGameCreature*, CAction* action) override {
        if (action->m_cType == ACT_MoveTo) {
            // The cast relies on the type just tested. Coordinates are cut to whole numbers to
            // keep the expected lines short.
            auto* move = static_cast<CActionMoveTo*>(action);
            lines.push_back("move " + std::to_string(int(move->m_fDestX)) + " " + std::to_string(int(move->m_fDestY)));
        } else {
            lines.push_back("action " + std::to_string(action->m_cType));
        }
    }
    // Left out of the lines, so a started move shows up as a single entry.
    void ClearAttackTarget() override {}
    void UseSkill(int32_t skill, CGameCreature* target) override {
        // A null target is written as 0.
        lines.push_back("skill " + std::to_string(skill) + " on " + std::to_string(target ? target->GetId() : 0));
    }
    void UseSkill(int32_t skill, float x, float y) override {
        lines.push_back("skill " + std::to_string(skill) + " at " + std::to_string(int(x)) + " " + std::to_string(int(y)));
    }
    // Finds nobody, so replayed target skills are recorded with "on 0" whatever id was cached.
    CGameCreature* FindCreature(int32_t) override { return nullptr; }
    void SystemMessage(const char* key, int32_t flags) override {
        lines.push_back(std::string("message ") + key + " " + std::to_string(flags));
    }
    bool IsLeftButtonHeld() const override { return leftHeld; }
    std::vector<std::string> lines;
    bool leftHeld = false;
};

// Stores the shape like a plain variable, which lets a test both set the cursor the code reads and
// check the one it leaves behind.
class COperationFakeInput final : public IPresentInput {
public:
    int32_t GetCursorShape() const override { return shape; }
    void SetCursorShape(int32_t value) override { shape = value; }
    int32_t GetCursorRadius() const override { return 0; }
    bool GetWidgetUnderMouse(uint32_t, ui::QvUiWidgetContainer*) const override { return false; }
    bool IsRightButtonHeld() const override { return false; }
    bool IsDraggingWidget() const override { return false; }
    int32_t shape = CURSOR_NORMAL;
};

// Keeps the bytes of each event sent.
class CCaptureSender final : public qv_base::QvEventRemoteSender {
public:
    explicit CCaptureSender(qv_base::QvEventSet* set) : QvEventRemoteSender(set) {}
    // Hands out the same packet each time; BeginWrite restarts it, so the bytes of an earlier
    // event do not remain in front.
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        m_packet.BeginWrite();
        return &m_packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, qv_base::QvMemPacket* packet) override {
        // The bytes must be copied here because the next GetPacket reuses the buffer.
        sent.push_back({event->GetName(),
                        std::vector<uint8_t>(packet->GetBuffer(), packet->GetBuffer() + packet->GetBytePos())});
        return true;
    }
    qv_base::QvMemPacket m_packet;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> sent;
};

// A creature whose interaction bits a test chooses.
class CFlaggedCreature : public CGameCreature {
public:
    // Ignores the viewer's id, so the mask is the same whoever asks.
    int32_t GetInteractiveFlags(int32_t) const override { return flags; }
    int32_t flags = 0;
};

// Listens to the events the user operation sends out, as opposed to the host, which gets direct
// calls. Both kinds go into one list, so their order can be checked.
class CEventLines : public qv_base::QvObject {
public:
    std::vector<std::string> lines;
    void OnTarget(int32_t id) { lines.push_back("target " + std::to_string(id)); }
    void OnAttack(int32_t value) { lines.push_back("attack " + std::to_string(value)); }
};

// Wires a real present, scene and broadcast around the operation under test, so most tests drive
// it by sending events as the client would. Only the host, input, sender, clock and actors are
// replaced.
struct UserOperationTest : game_test::GameTest {
    present_harness::CRecordingActors actors;
    present_harness::CRecordingGround ground;
    std::unique_ptr<CPresentScene> scene;
    CGameScene gameScene;
    std::unique_ptr<CGameUser> user;
    qv_base::QvIni settings;
    qv_base::QvCameraGame engineCamera;
    CCamera camera;
    CUserOperation op;
    CRecordingHost host;
    COperationFakeInput input;
    CEventLines events;
    std::unique_ptr<CCaptureSender> sender;
    std::unique_ptr<CPresent> present;

    void SetUp() override {
        GameTest::SetUp();
        // The start lies 4096 ms before the 32-bit wrap, so a first step of 5000 ms brings the
        // clock round to 904.
        s_operationNow = 0xFFFFF000u;   // the timings run across the clock's wrap
        scene = std::make_unique<CPresentScene>(actors, ground);
        ASSERT_TRUE(scene->Attach(nullptr));
        ASSERT_TRUE(scene->AllocBlockMaps(1, 1, 0, 0));
        KbxBlockMap* record = scene->GetBlockMapByIndex(0, 0);
        // The automatic walk looks up path nodes by this id, so nodes meant to be found must carry
        // block id 1.
        record->m_byId = 1;
        record->m_pBlock = scene->KbxScene::CreateBlock(record);   // the walk cells only
        (void)record->m_pBlock->CreateEmpty(0, 0, 0);   // answers whether it was modified before
        present = std::make_unique<CPresent>();
        SPresentInitEnv env;
        env.pBroadcast = &broadcast;
        env.pUserSettings = &settings;
        env.strCommonDir = QV_TESTDATA_DIR "/common/";
        env.pStartTimer = [](uint32_t, int32_t, qv_base::QvObject*, int32_t value) { return 100 + value; };
        env.pStopTimer = [](int32_t) {};
        env.pEngineCamera = &engineCamera;
        env.pCamera = &camera;
        env.pUserOperation = &op;
        env.pUserOperationHost = &host;
        // Init hands the operation its broadcast and host through env, so both must be filled in
        // before this call.
        ASSERT_TRUE(present->Init(env));
        present->SetInput(&input);
        op.SetClock(&OperationClock);
        sender = std::make_unique<CCaptureSender>(GetServerClientEventSet());
        op.SetRemoteSender(sender.get());
        ASSERT_TRUE(scene->Init(present.get()));
        ASSERT_TRUE(present->SetScene(scene.get()));
        user = std::make_unique<CGameUser>();
        user->SetId(1);
        // A walk cell is 20 units wide here: 210 / 20 gives cell 10.
        user->SetPos(qv_base::QvVector3(210, 210, 0));   // walk cell (10, 10)
        present->SetLocalUser(user.get());
        broadcast.AddListener(&g_evTargetCreature, &events, &CEventLines::OnTarget);
        broadcast.AddListener(&g_evAttackTarget, &events, &CEventLines::OnAttack);
    }
    // The present is shut down and destroyed before the user, whose plain pointer it was given by
    // SetLocalUser. The block was created by hand in SetUp, so it is unloaded by hand before the
    // scene is released.
    void TearDown() override {
        present->SetScene(nullptr);
        present->Shutdown();
        present.reset();
        scene->Shutdown();
        if (KbxBlockMap* record = scene->GetBlockMapByIndex(0, 0)) record->UnloadBlock();
        scene->Release();
        scene.reset();
        user.reset();
        GameTest::TearDown();
    }
    void Mouse(int32_t kind, float x, float y) {
        // The array lives only during this call, which is enough because listeners run before
        // SendEvent returns.
        float point[3] = {x, y, 0};
        broadcast.SendEvent(&g_evMouse, kind, MOUSE_HIT_GROUND, static_cast<void*>(point));
    }
    void Mouse(int32_t kind, CGameCreature* cre) {
        broadcast.SendEvent(&g_evMouse, kind, MOUSE_HIT_CREATURE, static_cast<void*>(cre));
    }
};

TEST_F(UserOperationTest, GroundClicksMoveAndReleasesAreThrottled) {
    struct Case {
        float apart;
        std::vector<std::string> moves;
    };
    const Case cases[] = {
        {100, {"move 300 300", "move 300 300", "move 400 300"}},                 // second release: too near, too soon
        {300, {"move 300 300", "move 300 300", "move 600 300", "move 600 300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apart);
        host.lines.clear();
        // Moves past the 512 ms window of the previous case. Otherwise the first release here, on
        // the same spot as the last one let through, would be skipped.
        s_operationNow += 5000;
        Mouse(MOUSE_LDOWN, 300, 300);
        Mouse(MOUSE_LUP, 300, 300);
        // Stays inside the 512 ms window, so distance alone decides: 100 squared is under 65536,
        // 300 squared is not. Presses are not throttled, hence the third move in both cases.
        s_operationNow += 300;
        Mouse(MOUSE_LDOWN, 300 + c.apart, 300);
        Mouse(MOUSE_LUP, 300 + c.apart, 300);
        EXPECT_EQ(host.lines, c.moves);
    }
}

TEST_F(UserOperationTest, ReleasesSelectOnlyTheCreaturePressedAndNeverThePlayer) {
    CFlaggedCreature a, b;
    a.SetId(20);
    b.SetId(21);
    // Three pairs that must do nothing: released on another creature, on the player, and on the
    // ground after a press on a creature.
    Mouse(MOUSE_LDOWN, &a);
    Mouse(MOUSE_LUP, &b);
    Mouse(MOUSE_LDOWN, user.get());
    Mouse(MOUSE_LUP, user.get());
    Mouse(MOUSE_LDOWN, &a);
    Mouse(MOUSE_LUP, 300, 300);   // released on the ground: no move
    EXPECT_TRUE(events.lines.empty());
    EXPECT_TRUE(host.lines.empty());
    // The same creature for press and release: the one pair that selects, which also shows the
    // earlier mismatches left no stale press behind.
    Mouse(MOUSE_LDOWN, &a);
    Mouse(MOUSE_LUP, &a);
    EXPECT_EQ(events.lines, std::vector<std::string>{"target 20"});
}

TEST_F(UserOperationTest, RightClickAttacksOrAsksForInteractionByTheCreaturesBits) {
    struct Case {
        int32_t flags;
        std::vector<std::string> events;
        bool interaction;
    };
    // 0x11 holds an attack bit and an offer bit and must only attack. With no bits set the
    // creature is still selected, but nothing follows.
    const Case cases[] = {
        {0x11, {"target 30", "attack 5"}, false},
        {0x10, {"target 30"}, true},
        {0x40, {"target 30"}, true},
        {0x00, {"target 30"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        CFlaggedCreature cre;
        cre.SetId(30);
        cre.flags = c.flags;
        events.lines.clear();
        sender->sent.clear();
        Mouse(MOUSE_RDOWN, &cre);
        Mouse(MOUSE_RUP, &cre);
        EXPECT_EQ(events.lines, c.events);
        ASSERT_EQ(sender->sent.size(), c.interaction ? 1u : 0u);
        if (c.interaction) {
            EXPECT_EQ(sender->sent[0].first, "QV_C2S_Interactive");
            const std::vector<uint8_t>& bytes = sender->sent[0].second;
            ASSERT_GE(bytes.size(), 4u);
            // Compares only the last four bytes, the creature id 30 as a little-endian integer, so
            // whatever precedes the argument does not matter.
            EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{30, 0, 0, 0}));
        }
    }
}

TEST_F(UserOperationTest, TheCursorOverACreatureFollowsWhatItOffersAndALootableCorpseIsWalkedTo) {
    struct Case {
        int32_t flags;
        int32_t shape;
    };
    // 0x11 shows that attack beats the other bits, and 0x4 and 0x8 that any leftover bit means
    // talk. The last two are the masks that must keep the normal cursor.
    const Case cases[] = {
        {0x1, CURSOR_ATTACK},       {0x11, CURSOR_ATTACK}, {0x2, CURSOR_LOOT},   {0x4, CURSOR_TALK},
        {0x8, CURSOR_TALK},         {0x30, CURSOR_TALK},   {0x0, CURSOR_NORMAL}, {0x10000000, CURSOR_NORMAL},
    };
    CFlaggedCreature cre;
    cre.SetId(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        cre.flags = c.flags;
        // Starts each case from a shape that hovering may change, so one case cannot affect the
        // next.
        input.shape = CURSOR_NORMAL;
        broadcast.SendEvent(&g_evMouseMoveOnCre, static_cast<void*>(&cre));
        EXPECT_EQ(input.shape, c.shape);
        broadcast.SendEvent(&g_evMouseMoveLeaveCre, static_cast<void*>(&cre));
        EXPECT_EQ(input.shape, CURSOR_NORMAL);
    }
    // An area cursor stays over a creature.
    cre.flags = 0x1;
    // Only the normal, attack, talk and loot shapes may be replaced by hovering, so this one must
    // stay although the creature can be attacked.
    input.shape = CURSOR_AREA;
    broadcast.SendEvent(&g_evMouseMoveOnCre, static_cast<void*>(&cre));
    EXPECT_EQ(input.shape, CURSOR_AREA);

    // A right click on a corpse the player may loot walks to it to see its drops.
    cre.flags = 0x2;
    input.shape = CURSOR_NORMAL;
    Mouse(MOUSE_RDOWN, &cre);
    Mouse(MOUSE_RUP, &cre);
    // The cast is unchecked, so the null test must come before the fields are read; the arrival
    // action then confirms which command was queued.
    const auto* walk = static_cast<const SACMoveTo_XX*>(user->GetAi()->GetCurrentCommand());
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->m_nArrivalAction, SACMoveTo_XX::ARRIVE_VIEW_DROPS);
    EXPECT_EQ(walk->m_nTargetId, 30);
    // The click itself sends nothing: the drops are left to the arrival action.
    EXPECT_TRUE(sender->sent.empty());
}

TEST_F(UserOperationTest, TheCacheReplaysItsBestEntryOnceThePlayerIsFree) {
    // Uses x for both coordinates and the same target id for each entry. Types are given as
    // numbers: 1 a move, 2 a skill on a target, 3 a skill at a position.
    auto entry = [](int32_t type, int32_t skill, float x = 0) {
        SActionCache e;
        e.eType = type;
        e.nSkillId = skill;
        e.nTargetId = 77;
        e.fX = x;
        e.fY = x;
        return e;
    };
    struct Case {
        std::vector<SActionCache> pushed;
        uint32_t age;
        std::vector<std::string> replayed;
    };
    // The move wins in the first case although it was pushed second. In the next two a skill under
    // 200 leads and the highest id is taken, 1205 and then 5, which need not be 200 or more. The
    // last two cases sit on either side of the 10000 ms limit.
    const Case cases[] = {
        {{entry(2, 3), entry(1, 0, 500), entry(2, 1205)}, 0, {"move 500 500"}},
        {{entry(2, 3), entry(2, 1205)}, 0, {"skill 1205 on 0"}},
        {{entry(2, 3), entry(2, 5)}, 0, {"skill 5 on 0"}},
        {{entry(3, 44, 70)}, 9999, {"skill 44 at 70 70"}},
        {{entry(1, 0, 500)}, 10000, {}},   // too old: dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushed.size());
        host.lines.clear();
        for (const SActionCache& e : c.pushed) ASSERT_TRUE(op.PushAction(e));
        // Added after the pushes, so each entry has exactly this age at the Tick.
        s_operationNow += c.age;
        ASSERT_TRUE(op.Tick(16));
        EXPECT_EQ(host.lines, c.replayed);
        // The cache is emptied even when the entry was too old to be replayed.
        EXPECT_TRUE(op.GetActionCache().empty());
        // A replayed move leaves the player walking; without stopping it, the next case would find
        // the player busy and replay nothing.
        user->GetObjectAction()->Stop();
    }
}

TEST_F(UserOperationTest, TheCacheIsOrderedOnPushBoundedAndRefusesBadTypes) {
    SActionCache e;
    for (int32_t i = 0; i < 10; ++i) {
        // Cycles through the types: skills 0, 3, 6, 9 are moves, 1, 4, 7 target skills and 2, 5, 8
        // position skills.
        e.eType = 1 + i % 3;
        e.nSkillId = i;
        // Gives each entry its own time, so which one is oldest is never a tie.
        s_operationNow += 1;
        ASSERT_TRUE(op.PushAction(e));
    }
    const std::vector<SActionCache>& cache = op.GetActionCache();
    ASSERT_EQ(cache.size(), CUserOperation::MAX_ACTION_CACHE);
    // The two oldest (skills 0 and 1) went; highest priority first, then push order.
    std::vector<int32_t> order;
    for (const SActionCache& c : cache) order.push_back(c.nSkillId);
    // Moves 3, 6, 9 come first, then 4, 7, then 2, 5, 8, each group in push order.
    EXPECT_EQ(order, (std::vector<int32_t>{3, 6, 9, 4, 7, 2, 5, 8}));
    // The first value past the valid types; together with -1 it covers both ends of the range.
    e.eType = action_cache_total;
    EXPECT_FALSE(op.PushAction(e));
    e.eType = -1;
    EXPECT_FALSE(op.PushAction(e));
    // A refused push must leave the full cache alone, so the type has to be checked before
    // anything is evicted.
    EXPECT_EQ(cache.size(), CUserOperation::MAX_ACTION_CACHE);
}

TEST_F(UserOperationTest, HoldingTheLeftButtonLatchesAWalkAfterTwoSeconds) {
    // One time on each side of the 2000 ms limit. The latch forms in Tick while the button is held
    // and must still be there after the release.
    for (uint32_t held : {1900u, 2100u}) {
        SCOPED_TRACE(held);
        Mouse(MOUSE_LDOWN, 300, 300);   // also ends a latched walk
        EXPECT_FALSE(op.IsContinuousWalk());
        host.leftHeld = true;
        s_operationNow += held;
        // Only 16 ms are added to the follow interval, so no follow-up move is made here; the
        // latch goes by the clock instead.
        ASSERT_TRUE(op.Tick(16));
        host.leftHeld = false;
        Mouse(MOUSE_LUP, 300, 300);
        EXPECT_EQ(op.IsContinuousWalk(), held > 2000);
        EXPECT_EQ(input.shape, held > 2000 ? CURSOR_KEEP_WALK : CURSOR_NORMAL);
    }
    host.lines.clear();
    Mouse(MOUSE_LDOWN, 300, 300);
    EXPECT_FALSE(op.IsContinuousWalk());
    EXPECT_EQ(input.shape, CURSOR_NORMAL);
    // The press sends its own move first, and only then does StopContinuousWalk send its clear
    // action, recorded as 6.
    EXPECT_EQ(host.lines, (std::vector<std::string>{"move 300 300", "action 6"}));   // moved, then stopped
}

TEST_F(UserOperationTest, AutoWalkSendsTheNearestReachableNodeOrTellsThePlayer) {
    gameScene.SetSceneId(9);
    gameScene.AttachSceneData(scene.get());
    user->EnterScene(&gameScene, 210, 210, 0);
    QvPathNodeMgr nodes;
    auto add = [&](int32_t id, int32_t x, int32_t y) {
        QvPathNode node;
        node.m_iId = id;
        node.m_iX = x;
        node.m_iY = y;
        // Matches the id SetUp gave the single block, so the lookup by the player's block returns
        // all four nodes.
        node.m_iBlockId = 1;
        ASSERT_TRUE(nodes.AddNode(node));
    };
    // Seen from cell (10, 10) the squared distances are 8, 900, 900 and 72200.
    add(5, 12, 12);    // nearest, but walled in
    add(6, 40, 10);    // squared distance 900
    add(7, 10, 40);    // the same distance, later
    add(8, 200, 200);  // farther
    ASSERT_TRUE(nodes.BuildIndex());
    // Walls the eight cells around (12, 12) but not that cell itself, so node 5 is free yet out of
    // reach.
    for (int32_t x = 11; x <= 13; ++x)
        for (int32_t y = 11; y <= 13; ++y)
            if (x != 12 || y != 12) *scene->GetCell(x, y) = 1;
    // 1020 cells is still under NEAR_WALK_CELLS, so it is the short path search that has to fail
    // before the nodes are tried.
    const float farX = 1030.0f * 20.0f, farY = 215.0f;   // 1020 cells east: not near
    EXPECT_FALSE(op.Event_UserAutoWalk(farX, farY));   // no manager for the scene yet
    EXPECT_EQ(host.lines, (std::vector<std::string>{"message msg_atuo_walk2 18"}));
    g_mapPathNodeMgr[9] = &nodes;
    host.lines.clear();
    // Node 5 is nearest but has no path, 6 is taken, 7 only equals its distance and 8 is farther,
    // so id 6 must be sent.
    ASSERT_TRUE(op.Event_UserAutoWalk(farX, farY));
    EXPECT_TRUE(host.lines.empty());
    ASSERT_EQ(sender->sent.size(), 1u);
    EXPECT_EQ(sender->sent[0].first, "user_auto_walk");
    // Three arguments of four bytes each: the node id, then the destination x and y as floats. The
    // destination is sent as given, not replaced by the node's position.
    std::vector<uint8_t> expected(12);
    const int32_t id = 6;
    std::memcpy(&expected[0], &id, 4);
    std::memcpy(&expected[4], &farX, 4);
    std::memcpy(&expected[8], &farY, 4);
    const std::vector<uint8_t>& bytes = sender->sent[0].second;
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 12, bytes.end()), expected);
    // A near destination is walked by the client itself.
    sender->sent.clear();
    // Cell (20, 10) is ten cells east along row 10, which the walls do not touch, so the direct
    // path is found and no node is needed.
    ASSERT_TRUE(op.Event_UserAutoWalk(400, 210));
    EXPECT_TRUE(sender->sent.empty());
    EXPECT_EQ(host.lines, (std::vector<std::string>{"move 400 210"}));
    // The map is global while the manager is a local of this test, so its pointer must not stay
    // behind for other tests.
    g_mapPathNodeMgr.clear();
    user->LeaveScene();
}

}  // namespace
