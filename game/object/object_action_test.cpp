/*
 * Drives a creature's action controller in a test scene and checks packet bytes, acceptance rules,
 * movement and end conditions. The fixture supplies a creature at (210, 210), its controller and
 * two skill classes; a typical test sets an action, fills its fields, ticks, then looks at
 * position, current type and log. The order matters: the start step runs on the tick after Set, so
 * fields must be filled between the two. Time comes from two separate sources, the milliseconds
 * handed to Tick and the engine clock qvNowTick, which the tests move by hand. The packet helpers
 * build, load and capture raw bytes for the tests of the wire form.
 */
#include "object_action.h"

#include "game_scene_test_util.h"
#include "gs_skill_release.h"
#include "gs_skill_system.h"
#include "qv_clock.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using qv_base::QvMemPacket;

namespace {

// Builds expected packet bytes by chained appends with no padding between values. Put copies the
// value's memory as it stands, so the result matches the little-endian packet form on a
// little-endian host.
struct Bytes {
    std::vector<uint8_t> v;
    template <class T>
    Bytes& Put(T value) {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        v.insert(v.end(), raw, raw + sizeof(T));
        return *this;
    }
    // The named wrappers fix the width. U8(1) appends one byte, while Put(1) would deduce int and
    // append four.
    Bytes& U8(uint8_t x) { return Put(x); }
    Bytes& U16(uint16_t x) { return Put(x); }
    Bytes& I32(int32_t x) { return Put(x); }
    Bytes& F32(float x) { return Put(x); }
};

// EXPECT is used because gtest's ASSERT macros need a function returning void. An empty vector is
// a valid argument here: one refused form below has no bytes at all, and its load must still
// succeed so that the failure comes from the read.
QvMemPacket Reading(const std::vector<uint8_t>& bytes) {
    QvMemPacket packet;
    EXPECT_TRUE(packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    return packet;
}

// Captures what the callback wrote, even when the callback fails. A caller that leaves out ok
// drops the callback's result and checks the bytes alone.
std::vector<uint8_t> Written(const std::function<bool(QvMemPacket*)>& write, bool* ok = nullptr) {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    const bool result = write(&packet);
    if (ok) *ok = result;
    return std::vector<uint8_t>(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
}

// Starts each test with the clear action of the scene entry still current and already started.
// Tests that need a creature without an action call Stop first.
struct ActionTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        // A fixed engine clock lets the knock-back test step over the 1000 ms limit exactly. Tick
        // does not advance this clock.
        qv_base::qvNowTick = 50000;
        // Cells are 20 units wide, so 210 = 10 * 20 + 10 is the centre of cell 10 on both axes.
        cre = Make(CTestCre::PLAIN, 210, 210);
        ctl = cre->GetObjectAction();
        ctl->Tick(1);   // the clear action of the scene entry starts
        // Skill 77 carries the movement value that gives a melee dash; 78 carries one that the
        // melee start refuses. Id 79 is deliberately left out, so the melee test can use it for
        // missing parameters. The row is filled before its ownership moves to the skill system.
        for (uint16_t id : {uint16_t(77), uint16_t(78)}) {
            auto row = std::make_unique<CSkillClass>();
            row->ID = id;
            SReleaseParam& param = row->m_ReleaseParam;
            param.PoseTime = 500;
            param.TargetRange = 60;
            param.graph_Param2 = id == 77 ? 7 : 3;
            GetSkillSystem()->AddSkillClass(std::move(row));
        }
    }
    void TearDown() override {
        // The classes were added through a global accessor and not to a member of the fixture, so
        // they are taken out here before the next SetUp adds the same ids again.
        GetSkillSystem()->ClearClasses();
        SceneTest::TearDown();
    }
    // Ticks in steps of ms until the current action ends (at most limit steps); the number of steps.
    int32_t RunOut(int32_t ms, int32_t limit) {
        // The step on which the action ends is counted, so an action ending on the fifth tick
        // gives 5. The limit keeps an action that does not end from hanging the test; -1 then
        // reports it.
        for (int32_t i = 1; i <= limit; ++i) {
            ctl->Tick(ms);
            if (ctl->GetActionType() == ACT_None) return i;
        }
        return -1;
    }
    float X() const { return cre->GetPos().x; }
    float Y() const { return cre->GetPos().y; }

    CTestCre* cre = nullptr;
    CObjectAction* ctl = nullptr;
};

// Goes from fields to bytes, from bytes to a fresh action, and from that action to bytes again.
// The actions come straight from _CreateAction and are not made current, so neither the acceptance
// rules nor a start step can interfere.
TEST_F(ActionTest, PacketFormsAreByteExactBothWays) {
    struct Case {
        int32_t type;
        std::function<void(CAction*)> fill;
        Bytes bytes;
    };
    const Case cases[] = {
        {ACT_Practice, [](CAction* a) {
             auto* p = static_cast<CActionPractice*>(a);
             p->m_wItemClassId = 0x1234;
             p->m_cItemLevel = 7;
             // The level is a signed byte: -2 goes out as 0xFE.
             p->m_cPracticeLevel = -2;
         }, Bytes().U8(ACT_Practice).U8(9).U16(0x1234).U8(7).U8(0xFE)},
        {ACT_Sit, [](CAction*) {}, Bytes().U8(ACT_Sit).U8(9)},
        {ACT_Clear, [](CAction*) {}, Bytes().U8(ACT_Clear).U8(9)},
        {ACT_PlayPose, [](CAction* a) {
             static_cast<CActionPlayPose*>(a)->m_wPoseId = 12;
             static_cast<CActionPlayPose*>(a)->m_bEndless = 1;
         }, Bytes().U8(ACT_PlayPose).U8(9).U16(12).U8(1)},
        {ACT_PrePose, [](CAction* a) {
             auto* p = static_cast<CActionPrePose*>(a);
             p->m_cSourceKind = 1;
             p->m_wId = 300;
             // A target id other than 0 selects the form byte 1, followed by the id alone. The
             // next case leaves the id at 0 and gets form byte 0 followed by the two floats of the
             // point.
             p->m_nTargetId = 4242;
         }, Bytes().U8(ACT_PrePose).U8(9).U8(1).U16(300).U8(1).I32(4242)},
        {ACT_PrePose, [](CAction* a) {
             auto* p = static_cast<CActionPrePose*>(a);
             p->m_cSourceKind = 3;
             p->m_wId = 301;
             p->m_fTargetX = 1.5f;
             p->m_fTargetY = -2.0f;
         }, Bytes().U8(ACT_PrePose).U8(9).U8(3).U16(301).U8(0).F32(1.5f).F32(-2.0f)},
        {ACT_Melee, [](CAction* a) {
             auto* r = static_cast<CActionRelease*>(a);
             r->m_cSourceKind = 1;
             r->m_wId = 77;
             r->m_fTargetX = 10.0f;
             r->m_fTargetY = 20.0f;
             // A result takes five bytes, four for the id and one for the flags. The third
             // initialiser is the sequence, which is not sent.
             r->m_listResults = {{5, 0x81, 0}, {6, 2, 0}};
         }, Bytes().U8(ACT_Melee).U8(9).U8(1).U16(77).F32(10).F32(20).U8(2).I32(5).U8(0x81).I32(6).U8(2)},
        {ACT_Range, [](CAction* a) { static_cast<CActionRelease*>(a)->m_wId = 5; },
         Bytes().U8(ACT_Range).U8(9).U8(0).U16(5).F32(0).F32(0).U8(0)},
        {ACT_Lead, [](CAction* a) { static_cast<CActionRelease*>(a)->m_cSourceKind = 3; },
         Bytes().U8(ACT_Lead).U8(9).U8(3).U16(0).F32(0).F32(0).U8(0)},
        {ACT_MoveTo, [](CAction* a) {
             static_cast<CActionMoveTo*>(a)->m_fDestX = 100.25f;
             static_cast<CActionMoveTo*>(a)->m_fDestY = 7.0f;
         }, Bytes().U8(ACT_MoveTo).U8(9).F32(100.25f).F32(7.0f)},
        {ACT_SetPos, [](CAction* a) {
             static_cast<CActionSetPos*>(a)->m_fX = -3.0f;
             static_cast<CActionSetPos*>(a)->m_fY = 4.0f;
         }, Bytes().U8(ACT_SetPos).U8(9).F32(-3.0f).F32(4.0f)},
        {ACT_BeatenDown, [](CAction* a) {
             auto* b = static_cast<CActionBeatenDown*>(a);
             b->m_nAttackerId = -7;
             b->m_fTargetX = 1.0f;
             b->m_fTargetY = 2.0f;
         }, Bytes().U8(ACT_BeatenDown).U8(9).I32(-7).F32(1.0f).F32(2.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CAction* action = ctl->_CreateAction(c.type, 9);
        c.fill(action);
        bool ok = false;
        const std::vector<uint8_t> out = Written(
            [&](QvMemPacket* p) {
                // An action's own form begins at the sequence byte, so the type byte is written
                // separately, as the controller's form has it.
                uint8_t type = action->m_cType;
                p->Serialize(type);
                return action->Serialize(p);
            },
            &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(out, c.bytes.v);
        // Read back into a fresh action of the type, then write again.
        CAction* read = ctl->_CreateAction(c.type, 1);
        // Skips the type byte, which in a controller read has already served to choose the
        // action's class.
        QvMemPacket in = Reading(std::vector<uint8_t>(c.bytes.v.begin() + 1, c.bytes.v.end()));
        EXPECT_TRUE(read->Serialize(&in));
        // The read must consume the form exactly; stopping short or running over would misplace
        // whatever follows in a larger packet.
        EXPECT_EQ(in.GetBytePos(), int32_t(c.bytes.v.size()) - 1);
        EXPECT_EQ(read->m_cSequence, 9);
        const std::vector<uint8_t> again = Written([&](QvMemPacket* p) {
            uint8_t type = read->m_cType;
            p->Serialize(type);
            return read->Serialize(p);
        });
        EXPECT_EQ(again, c.bytes.v);
        if (c.type == ACT_Melee) {
            auto* release = static_cast<CActionRelease*>(read);
            ASSERT_EQ(release->m_listResults.size(), 2u);
            EXPECT_EQ(release->m_listResults[1].m_cSequence, 9);   // from the carrying action
        }
        // The controller does not hold these two actions, so its sweep would not find them and the
        // test returns them to the pool itself.
        DestroyAction(action);
        DestroyAction(read);
    }
}

// The count byte is read as signed, so 200 becomes -56 and fails the check for a count of at least
// 0. The limit is tested from both sides on writing too: 128 results are refused, 127 go through.
TEST_F(ActionTest, ReleaseCountAbove127IsRefusedWithNoResults) {
    // A count byte of 200, followed by what a careless writer would have sent.
    Bytes bytes;
    // There is no type byte, since the action is read directly: 4 is the sequence, 1 the source
    // kind and 77 the id.
    bytes.U8(4).U8(1).U16(77).F32(0).F32(0).U8(200);
    for (int32_t i = 0; i < 200; ++i) bytes.I32(i).U8(1);
    CAction* action = ctl->_CreateAction(ACT_Range, 1);
    auto* release = static_cast<CActionRelease*>(action);
    // One old result is put in beforehand to show that a refused read also empties the list.
    release->m_listResults = {{1, 1, 1}};
    QvMemPacket in = Reading(bytes.v);
    EXPECT_FALSE(action->Serialize(&in));
    EXPECT_TRUE(release->m_listResults.empty());
    EXPECT_TRUE(Logged("nResultCount >= 0"));
    // A list that the count byte cannot carry is not written.
    release->m_listResults.assign(128, SActionResult{});
    bool ok = true;
    Written([&](QvMemPacket* p) { return action->Serialize(p); }, &ok);
    EXPECT_FALSE(ok);
    release->m_listResults.assign(127, SActionResult{});
    const std::vector<uint8_t> out = Written([&](QvMemPacket* p) { return action->Serialize(p); }, &ok);
    EXPECT_TRUE(ok);
    // Sequence, source kind, id, point and count take 13 bytes, and the results 127 * 5 = 635,
    // which makes 648.
    EXPECT_EQ(out.size(), 1u + 1 + 2 + 8 + 1 + 127 * 5);
    DestroyAction(action);
}

// A refused form must leave the current action as it was and must not keep a pooled action.
TEST_F(ActionTest, ShortFormsAndBadBytesAreRefused) {
    const int32_t before = GetActionPoolUsed(ACT_MoveTo);
    // The type byte 12 equals ACT_Max, the first value past the valid range. The two forms with a
    // NaN or an infinite coordinate have their full length, so it is the value check that stops
    // them.
    struct Case { std::vector<uint8_t> bytes; const char* logged; };
    const Case cases[] = {
        {Bytes().U8(ACT_MoveTo).U8(1).F32(1).v, "nRetCode"},                         // one float short
        {Bytes().U8(12).U8(1).v, "(eActID > ACT_None) && (eActID < ACT_Max)"},     // no such type
        {Bytes().U8(ACT_PrePose).U8(1).U8(1).U16(2).U8(2).I32(0).v, "(byForm == 0) || (byForm == 1)"},
        {{}, "!(pPacket->IsError())"},
        {Bytes().U8(ACT_MoveTo).U8(1).F32(NAN).F32(1).v, "std::isfinite(position)"},
        {Bytes().U8(ACT_BeatenDown).U8(1).I32(3).F32(1).F32(INFINITY).v, "std::isfinite(position)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // Cleared for each case, so that a message logged by an earlier one cannot satisfy the
        // check.
        logText.clear();
        QvMemPacket in = Reading(c.bytes);
        EXPECT_FALSE(ctl->Serialize(&in));
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_EQ(ctl->GetActionType(), ACT_Clear);
    }
    // No tick has run since the first count, so this does not depend on the sweep: a walk action
    // taken for a refused form is already back in its pool.
    EXPECT_EQ(GetActionPoolUsed(ACT_MoveTo), before);
    // A pre-pose read with a target id keeps the point it had.
    CAction* action = ctl->_CreateAction(ACT_PrePose, 1);
    auto* pre = static_cast<CActionPrePose*>(action);
    pre->m_fTargetX = 5.0f;
    pre->m_fTargetY = 6.0f;
    QvMemPacket in = Reading(Bytes().U8(1).U8(1).U16(2).U8(1).I32(99).v);
    EXPECT_TRUE(action->Serialize(&in));
    EXPECT_EQ(pre->m_nTargetId, 99);
    EXPECT_EQ(pre->m_fTargetX, 5.0f);
    EXPECT_EQ(pre->m_fTargetY, 6.0f);
    DestroyAction(action);
}

TEST_F(ActionTest, ControllerFormWritesTheCurrentActionAndReadsThroughTheRules) {
    // The clear action from the scene entry took the creature's first sequence number, 1.
    EXPECT_EQ(Written([&](QvMemPacket* p) { return ctl->Serialize(p); }), Bytes().U8(ACT_Clear).U8(1).v);
    ASSERT_NE(ctl->MoveTo(610, 210, 40), nullptr);
    // Type byte 0 leaves the walk alone.
    QvMemPacket none = Reading({0});
    EXPECT_TRUE(ctl->Serialize(&none));
    EXPECT_EQ(ctl->GetActionType(), ACT_MoveTo);
    QvMemPacket pose = Reading(Bytes().U8(ACT_PlayPose).U8(33).U16(4).U8(0).v);
    EXPECT_TRUE(ctl->Serialize(&pose));
    EXPECT_EQ(ctl->GetActionType(), ACT_PlayPose);
    EXPECT_EQ(ctl->GetAction()->m_cSequence, 33);
    EXPECT_EQ(ctl->GetAction()->m_nPrevType, ACT_MoveTo);
    cre->OnDie(nullptr, 0);
    // The result of Serialize tells whether the form could be read, not whether the action was
    // accepted. Callers have to look at the current action to learn that.
    QvMemPacket walk = Reading(Bytes().U8(ACT_MoveTo).U8(34).F32(1).F32(1).v);
    EXPECT_TRUE(ctl->Serialize(&walk));   // read, then refused by the rules
    EXPECT_EQ(ctl->GetActionType(), ACT_Clear);
}

// A knock-back read from a packet is parked as pending and leaves the current action running.
// Three ways to release it are checked: an explicit flush, the matching attacker's hit, and the
// tick once the wait is over.
TEST_F(ActionTest, KnockbackFromTheServerWaitsUntilItShouldShow) {
    const Bytes knock = Bytes().U8(ACT_BeatenDown).U8(5).I32(71).F32(410).F32(210);
    ctl->Stop();
    QvMemPacket in = Reading(knock.v);
    EXPECT_TRUE(ctl->Serialize(&in));
    EXPECT_EQ(ctl->GetActionType(), ACT_None);
    ASSERT_NE(ctl->GetPending(), nullptr);
    qv_base::qvNowTick += 5000;
    ctl->Tick(10);   // no current action: the pending one is not looked at
    EXPECT_EQ(ctl->GetActionType(), ACT_None);
    ctl->FlushPending();   // the creature comes into view
    EXPECT_EQ(ctl->GetActionType(), ACT_BeatenDown);
    EXPECT_EQ(ctl->GetAction()->m_bView, 1);

    // During another action: the wrong attacker's hit does not release it, the right one does.
    ctl->Stop();
    ASSERT_NE(ctl->Set(ACT_Sit, 0), nullptr);
    QvMemPacket again = Reading(knock.v);
    EXPECT_TRUE(ctl->Serialize(&again));
    ctl->ApplyPendingKnockback(70, 0);
    EXPECT_EQ(ctl->GetActionType(), ACT_Sit);
    ctl->ApplyPendingKnockback(71, 0);
    EXPECT_EQ(ctl->GetActionType(), ACT_BeatenDown);

    // After more than 1000 ms of the engine clock it is applied by the tick.
    ctl->Stop();
    ASSERT_NE(ctl->Set(ACT_Sit, 0), nullptr);
    QvMemPacket third = Reading(knock.v);
    EXPECT_TRUE(ctl->Serialize(&third));
    // Exactly 1000 ms is not enough, as the limit is a strict "more than"; the one extra
    // millisecond below tips it.
    qv_base::qvNowTick += 1000;
    ctl->Tick(10);
    EXPECT_EQ(ctl->GetActionType(), ACT_Sit);
    qv_base::qvNowTick += 1;
    ctl->Tick(10);
    EXPECT_EQ(ctl->GetActionType(), ACT_BeatenDown);
    EXPECT_EQ(ctl->GetPending(), nullptr);
}

// Each case uses a new creature outside any scene and does not tick it. What is tested is
// therefore the decision made inside Set, without the start step, which for a walk would need a
// scene.
TEST_F(ActionTest, AcceptanceRules) {
    struct Case {
        const char* what;
        int32_t current;
        std::function<void(CGameCreature*)> state;
        int32_t type;
        bool accepted;
    };
    auto none = [](CGameCreature*) {};
    auto dead = [](CGameCreature* c) { c->OnDie(nullptr, 0); };
    auto riding = [](CGameCreature* c) { c->SetRideItem(3, 1500, 1); };
    auto battle = [](CGameCreature* c) { c->OnEnterBattle(); };
    auto stuck = [](CGameCreature* c) { c->AddMovable(false, false); };
    const Case cases[] = {
        {"dead: set position", ACT_None, dead, ACT_SetPos, true},
        {"dead: knock-back", ACT_None, dead, ACT_BeatenDown, true},
        {"dead: walk", ACT_None, dead, ACT_MoveTo, false},
        {"riding: walk", ACT_None, riding, ACT_MoveTo, true},
        {"riding: clear", ACT_None, riding, ACT_Clear, true},
        {"riding: sit", ACT_None, riding, ACT_Sit, false},
        {"riding: pose", ACT_None, riding, ACT_PlayPose, false},
        {"riding: melee", ACT_None, riding, ACT_Melee, false},
        {"knocked back: walk", ACT_BeatenDown, none, ACT_MoveTo, false},
        {"knocked back: set position", ACT_BeatenDown, none, ACT_SetPos, true},
        {"knocked back: knock-back", ACT_BeatenDown, none, ACT_BeatenDown, false},
        {"set position: knock-back", ACT_SetPos, none, ACT_BeatenDown, false},
        {"practising: sit", ACT_Practice, none, ACT_Sit, false},
        {"sitting: sit", ACT_Sit, none, ACT_Sit, false},
        {"in battle: sit", ACT_None, battle, ACT_Sit, false},
        {"sitting: practice", ACT_Sit, none, ACT_Practice, true},
        {"clear: clear", ACT_Clear, none, ACT_Clear, false},
        {"walking: walk", ACT_MoveTo, none, ACT_MoveTo, true},
        {"cannot move: walk", ACT_None, stuck, ACT_MoveTo, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTestCre* free = Make(CTestCre::PLAIN, 0, 0, 0, false);
        CObjectAction* own = free->GetObjectAction();
        if (c.current != ACT_None) {
            ASSERT_NE(own->Set(c.current, 0), nullptr);
        }
        c.state(free);
        // Read after the state is applied, because the state change may itself replace the action:
        // death, for one, leaves a creature with the clear action.
        const int32_t before = own->GetActionType();
        CAction* made = own->Set(c.type, 0);
        EXPECT_EQ(made != nullptr, c.accepted);
        EXPECT_EQ(own->GetActionType(), c.accepted ? c.type : before);
        // The creature's activity has to follow the controller, 1 with a current action and 0
        // without, after a refusal as well.
        EXPECT_EQ(free->GetActivity(), own->GetActionType() != ACT_None ? 1 : 0);
    }
    EXPECT_FALSE(Logged("LOG_PROCESS_ERROR"));   // refusals are not logged
}

TEST_F(ActionTest, SittingRaisesRegenerationUntilReplaced) {
    SAttrValue& hp = cre->GetAttr().HpReg;
    ASSERT_NE(ctl->Set(ACT_Sit, 0), nullptr);
    // Set alone changes nothing; the bonus belongs to the start step, so the rate goes from 100 to
    // 200 on the tick.
    EXPECT_EQ(hp.m_sRate, 100);
    ctl->Tick(10);
    EXPECT_EQ(hp.m_sRate, 200);
    EXPECT_EQ(cre->GetAttr().MpReg.m_sRate, 200);
    // The bonus is taken back within Set, when the sit is ended for its successor, without waiting
    // for a tick.
    ASSERT_NE(ctl->Set(ACT_Practice, 0), nullptr);
    EXPECT_EQ(hp.m_sRate, 100);
    EXPECT_EQ(cre->GetAttr().MpReg.m_sRate, 100);
    // A sit replaced before its first tick gives nothing back.
    ctl->Stop();
    ASSERT_NE(ctl->Set(ACT_Sit, 0), nullptr);
    ctl->Stop();
    EXPECT_EQ(hp.m_sRate, 100);
}

TEST_F(ActionTest, WalkArrivesOnTheDestinationCellCentre) {
    ASSERT_NE(ctl->MoveTo(610, 210, 0), nullptr);
    ctl->Tick(1000);   // 0.1 units per ms: 100 units along the first (and only) segment
    EXPECT_NEAR(X(), 310.0f, 0.01f);
    EXPECT_FLOAT_EQ(Y(), 210.0f);
    EXPECT_EQ(ctl->GetActionType(), ACT_MoveTo);
    // 300 units remain at 100 a tick: 410, 510, 610. The walk ends on the same tick that reaches
    // the destination.
    EXPECT_EQ(RunOut(1000, 10), 3);
    EXPECT_FLOAT_EQ(X(), 610.0f);
    EXPECT_FLOAT_EQ(Y(), 210.0f);
    EXPECT_EQ(cre->GetActivity(), 0);
}

TEST_F(ActionTest, OneLongTickWalksEverySegmentAroundTheWall) {
    // From cell (35, 55) to cell (45, 55): the wall on column 40 (rows 0..60) is in the way.
    ASSERT_TRUE(cre->SetPosition(35 * 20 + 10, 55 * 20 + 10));
    ASSERT_NE(ctl->MoveTo(45 * 20 + 10, 55 * 20 + 10, 0), nullptr);
    // The path search is part of the start step, so m_pPath can be looked at after this tick.
    ctl->Tick(1);
    ASSERT_EQ(ctl->GetActionType(), ACT_MoveTo);
    auto* walk = static_cast<CActionMoveTo*>(ctl->GetAction());
    // More than two points means the route bends and has several segments. A straight line would
    // not test the carrying of time from one segment to the next.
    EXPECT_GT(walk->m_pPath->CountPoints(), 2);
    // At 0.1 units per ms this is enough for 100000 units, far more than the detour. The tick must
    // spend its time segment by segment and stop at the destination. The walk is over afterwards,
    // so the pointer is not used again.
    ctl->Tick(1000000);
    EXPECT_EQ(ctl->GetActionType(), ACT_None);
    EXPECT_FLOAT_EQ(X(), 910.0f);
    EXPECT_FLOAT_EQ(Y(), 1110.0f);
}

TEST_F(ActionTest, WalkWithoutAPathFailsOnItsFirstTick) {
    // A closed box of cells around cell (100, 100).
    kbx.Row(98, 98, 102, 1);
    kbx.Row(102, 98, 102, 1);
    kbx.Column(98, 98, 102, 1);
    kbx.Column(102, 98, 102, 1);
    // Set accepts the walk although no path exists, because the search waits for the first tick. A
    // result from MoveTo is no promise that the creature will get there.
    ASSERT_NE(ctl->MoveTo(100 * 20 + 10, 100 * 20 + 10, 0), nullptr);
    ctl->Tick(100);
    EXPECT_EQ(ctl->GetActionType(), ACT_None);
    // The failure is reported with the start cell (10, 10) and the destination cell (100, 100),
    // not with positions in units.
    EXPECT_EQ(cre->pathFailures, (std::vector<std::vector<int32_t>>{{10, 10, 100, 100}}));
    EXPECT_FLOAT_EQ(X(), 210.0f);

    // Without a scene the start logs and fails.
    CTestCre* outside = Make(CTestCre::PLAIN, 0, 0, 0, false);
    ASSERT_NE(outside->GetObjectAction()->MoveTo(100, 100, 0), nullptr);
    outside->GetObjectAction()->Tick(10);
    EXPECT_EQ(outside->GetObjectAction()->GetActionType(), ACT_None);
    EXPECT_TRUE(Logged("LOG_PROCESS_ERROR(m_pGameCre->m_scene) at line"));
}

TEST_F(ActionTest, KnockbackSlidesToAStopWithinItsDuration) {
    auto* knock = static_cast<CActionBeatenDown*>(ctl->Set(ACT_BeatenDown, 0));
    ASSERT_NE(knock, nullptr);
    knock->m_fTargetX = 610;
    knock->m_fTargetY = 210;
    // A tick of 0 ms runs the start step without moving the creature, which leaves speed and
    // duration to be checked on their own.
    ctl->Tick(0);
    // Stopping from speed v over distance d needs v * v = 2 * a * d. With a = 0.00128 and d = 400
    // that is 1.024, so v is about 1.012 units per ms. The duration 2 * d / v is about 790.6 ms,
    // cut to 790.
    const float speed = std::sqrt(400.0f * 0.00256f);
    EXPECT_FLOAT_EQ(knock->m_fSpeed, speed);
    EXPECT_EQ(knock->m_dwDuration, uint32_t(2.0f * 400.0f / speed));
    const int32_t steps = RunOut(10, 1000);
    ASSERT_GT(steps, 0);
    EXPECT_LE(steps * 10, int32_t(2.0f * 400.0f / speed) + 20);
    // The slide advances in steps of 10 ms, so the end may miss the target by up to one step at
    // full speed, about 10 units.
    EXPECT_NEAR(X(), 610.0f, speed * 10.0f);

    // Behind the wall: the start fails and the creature stays.
    ASSERT_TRUE(cre->SetPosition(35 * 20, 20 * 20));
    knock = static_cast<CActionBeatenDown*>(ctl->Set(ACT_BeatenDown, 0));
    knock->m_fTargetX = 45 * 20;
    knock->m_fTargetY = 20 * 20;
    ctl->Tick(10);
    EXPECT_EQ(ctl->GetActionType(), ACT_None);
    EXPECT_FLOAT_EQ(X(), 700.0f);

    // A target outside the scene is not walked to (the line of cells would be endless).
    knock = static_cast<CActionBeatenDown*>(ctl->Set(ACT_BeatenDown, 0));
    knock->m_fTargetX = 1.0e30f;
    knock->m_fTargetY = 400;
    ctl->Tick(10);
    EXPECT_EQ(ctl->GetActionType(), ACT_None);
    EXPECT_FLOAT_EQ(X(), 700.0f);

    // Distance 0 ends at once, with no speed or duration from a division by zero.
    knock = static_cast<CActionBeatenDown*>(ctl->Set(ACT_BeatenDown, 0));
    knock->m_fTargetX = X();
    knock->m_fTargetY = Y();
    ctl->Tick(10);
    EXPECT_EQ(ctl->GetActionType(), ACT_None);
    EXPECT_FLOAT_EQ(X(), 700.0f);
    EXPECT_FALSE(std::isnan(cre->GetPos().x));
}

// An endless pose outlives the default duration of 6000 ms, here by ticking 20000 ms. The second
// pose ends once 6000 ms are reached, not passed, and the tick that starts it counts towards the
// total.
TEST_F(ActionTest, PosesEndAfterTheirDurationUnlessEndless) {
    ASSERT_NE(ctl->PlayPose(3, 1, 0), nullptr);
    for (int32_t i = 0; i < 20; ++i) ctl->Tick(1000);
    EXPECT_EQ(ctl->GetActionType(), ACT_PlayPose);
    ASSERT_NE(ctl->PlayPose(3, 0, 0), nullptr);
    ctl->Tick(5999);
    EXPECT_EQ(ctl->GetActionType(), ACT_PlayPose);
    ctl->Tick(1);
    EXPECT_EQ(ctl->GetActionType(), ACT_None);
}

TEST_F(ActionTest, MeleeDashIsCutOffAfterTwoSecondsAndPutsTheCreatureOnTheTarget) {
    auto* melee = static_cast<CActionMelee*>(ctl->Set(ACT_Melee, 0));
    melee->m_cSourceKind = CActionRelease::SOURCE_SKILL;
    melee->m_wId = 77;
    melee->m_fTargetX = 1210;
    melee->m_fTargetY = 210;
    // The start step looks up the skill's parameters: the movement value 7 gives the dash, and
    // PoseTime gives the duration of 500.
    ctl->Tick(0);
    EXPECT_EQ(melee->m_nMoveKind, CActionMelee::MOVE_DASH);
    EXPECT_EQ(melee->m_dwDuration, 500u);
    // The dash would need over 3300 ms for its 1000 units, so the limit of 2000 ms comes first.
    // The wall on column 40 does not hold it back: at x = 810 the creature is in that column.
    for (int32_t i = 0; i < 20; ++i) ctl->Tick(100);   // 30 units a tick, 600 of 1000
    EXPECT_NEAR(X(), 810.0f, 0.1f);
    EXPECT_EQ(melee->m_nMovePhase, CActionMelee::PHASE_MOVING);
    ctl->Tick(100);   // more than 2000 ms: on the target, the pose time starts
    EXPECT_EQ(melee->m_nMovePhase, CActionMelee::PHASE_DONE);
    EXPECT_FLOAT_EQ(X(), 1210.0f);
    // The elapsed time restarts when the movement is done, so the pose gets its full 500 ms, five
    // ticks of 100, however long the dash took.
    EXPECT_EQ(melee->m_dwElapsed, 0u);
    EXPECT_EQ(RunOut(100, 10), 5);

    // An unknown movement or missing parameters fail the start.
    struct Case { uint16_t skill; const char* logged; };
    for (const Case& c : {Case{78, "LOG_PROCESS_ERROR(false)"}, Case{79, "pActionRelease->m_pReleaseParam"}}) {
        auto* bad = static_cast<CActionMelee*>(ctl->Set(ACT_Melee, 0));
        bad->m_cSourceKind = CActionRelease::SOURCE_SKILL;
        bad->m_wId = c.skill;
        ctl->Tick(10);
        EXPECT_EQ(ctl->GetActionType(), ACT_None);
        EXPECT_TRUE(Logged(c.logged));
    }
}

// Ended actions wait in a set until the sweep. Ending one again finds it there and logs, and the
// single entry means it goes back to its pool once. After the sweep the pointer must not be used.
TEST_F(ActionTest, EndingAnActionTwiceIsLoggedOnce) {
    CAction* action = ctl->_CreateAction(ACT_Clear, 1);
    ctl->_EndAction(action, nullptr);
    ctl->_EndAction(action, nullptr);
    EXPECT_EQ(CountLogged("has been deleted twice"), 1);
    EXPECT_EQ(ctl->GetEndedCount(), 1);
    ctl->_DeleteEndedActions();
    EXPECT_EQ(ctl->GetEndedCount(), 0);
}

TEST_F(ActionTest, BoundCreaturesFollowAWalkAndASetPosition) {
    CTestCre* bound = Make(CTestCre::PLAIN, 210, 100);
    // Bound creatures are listed by id and looked up in the world, which is how an entry whose
    // creature is gone can be noticed and removed.
    cre->GetBound().push_back(bound->GetId());
    cre->GetBound().push_back(987654);   // gone from the world: dropped
    ASSERT_NE(ctl->MoveTo(610, 210, 0), nullptr);
    ctl->Tick(2000);   // 200 units: the bound creature is farther than 80 and is pulled along
    EXPECT_EQ(cre->GetBound().size(), 1u);
    const float dx = bound->GetPos().x - X(), dy = bound->GetPos().y - Y();
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 80.0f, 0.01f);
    // Unlike a walk, which leaves a slack of 80 units, a set position puts the bound creature on
    // the very same point. The action starts and ends within one tick.
    ASSERT_NE(ctl->SetPos(300, 300, 0), nullptr);
    ctl->Tick(10);
    EXPECT_FLOAT_EQ(bound->GetPos().x, 300.0f);
    EXPECT_FLOAT_EQ(bound->GetPos().y, 300.0f);
    EXPECT_EQ(ctl->GetActionType(), ACT_None);
}

}  // namespace
