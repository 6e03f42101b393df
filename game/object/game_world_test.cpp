/*
 * Exercises the world from outside: compact integers and object headers on the wire, system
 * start-up from the ini, object creation and deletion, user timers and creation from packets.
 * Small test classes are registered with the object macros, so the world can make them by name or
 * id just like real ones. The test systems write each call into one shared list, which is then
 * compared in order. The fixture empties that list and loads the ini before each test that uses
 * it. Log text serves as evidence wherever a refusal leaves no other trace.
 */
#include "game_world.h"

#include "game_creature.h"
#include "game_system.h"
#include "game_test_fixture.h"
#include "game_user.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace game_test {
// One list for both test systems, so the order of calls between systems can be checked as well as
// the calls themselves. Entries read like "tick a 16": the call, the system's name, then its value
// if it has one.
std::vector<std::string> g_systemCalls;
// Makes CTestSysB::Init fail. The fixture resets it, so a test that sets it does not affect the
// next one.
bool g_bFailInitB = false;
}  // namespace game_test

using game_test::g_systemCalls;

// Logs its calls under the name the world gave it, so one class can stand behind several ini
// entries and still be told apart.
class CTestSysA : public CGameSystemImp {
    QV_OBJECT_DECLARE(CTestSysA)
public:
    bool Init(qv_base::QvIni*) override {
        // Logged before the command is registered, so an attempt shows up even when registration
        // makes Init return false.
        g_systemCalls.push_back("init " + GetSystemName());
        return RegisterCmd(7, this, &CTestSysA::OnSeven, "seven", "d");
    }
    void Tick(int32_t ms) override { g_systemCalls.push_back("tick " + GetSystemName() + " " + std::to_string(ms)); }
    void Shutdown() override { g_systemCalls.push_back("shutdown " + GetSystemName()); }
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    // Answers 1 when the packet was too short for the value and 0 otherwise. The value starts at 0
    // so that the log entry is defined in both cases.
    int OnSeven(QvMemPacket* packet) {
        int32_t value = 0;
        packet->ReadValue(value);
        g_systemCalls.push_back("seven " + GetSystemName() + " " + std::to_string(value));
        return packet->IsError() ? 1 : 0;
    }
};
QV_EVENT_MAP_NONE(CTestSysA);
QV_OBJECT_IMPLEMENT(CTestSysA, CGameSystemImp, 0);

class CTestSysB : public CTestSysA {
    QV_OBJECT_DECLARE(CTestSysB)
public:
    // The base Init runs first, so a forced failure still logs "init b" and registers the command;
    // only the result changes.
    bool Init(qv_base::QvIni* ini) override { return CTestSysA::Init(ini) && !game_test::g_bFailInitB; }
};
QV_EVENT_MAP_NONE(CTestSysB);
QV_OBJECT_IMPLEMENT(CTestSysB, CTestSysA, 0);

// A game object whose creation fails, and one with an id of its own.
class CTestRefused : public CGameObject {
    QV_OBJECT_DECLARE(CTestRefused)
public:
    // Refusing here must make CreateObject answer null, although the class itself is registered
    // and is a game object.
    bool OnCreate(int32_t, int32_t) override { return false; }
};
QV_EVENT_MAP_NONE(CTestRefused);
QV_OBJECT_IMPLEMENT(CTestRefused, CGameObject, 1901);

class CTestThing : public CGameObject {
    QV_OBJECT_DECLARE(CTestThing)
public:
    void OnDestroy() override { ++destroyed; }
    // Counted across all instances and not reset by the fixture, so a test that reads it must set
    // it to 0 first.
    static inline int destroyed = 0;
};
QV_EVENT_MAP_NONE(CTestThing);
QV_OBJECT_IMPLEMENT(CTestThing, CGameObject, 1902);

// A class that is no game object.
class CTestPlain : public qv_base::QvObject {
    QV_OBJECT_DECLARE(CTestPlain)
};
QV_EVENT_MAP_NONE(CTestPlain);
// Registered under an id like the others, so a lookup by id does find it; the world has to refuse
// it by its type.
QV_OBJECT_IMPLEMENT(CTestPlain, qv_base::QvObject, 1903);

namespace {

// Gives each test a fresh ini and an empty call list. The assertion is fatal, so when the ini
// cannot be loaded the test body is not run at all.
struct GameWorldTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        g_systemCalls.clear();
        game_test::g_bFailInitB = false;
        ASSERT_TRUE(ini.LoadFromFile(QV_TESTDATA_DIR "/two_systems.ini"));
    }
    qv_base::QvIni ini;
};

std::vector<uint8_t> PacketBytes(const QvMemPacket& packet) {
    return std::vector<uint8_t>(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
}
// Rounds up to whole bytes: 4 bits give (4 + 7) / 8 = 1 byte.
std::vector<uint8_t> Bits(const QvMemPacket& packet) {
    return std::vector<uint8_t>(packet.GetBitBuffer(), packet.GetBitBuffer() + (packet.GetContentBits() + 7) / 8);
}

// Each width is tried at its lowest and highest value, because an error of one in a limit shows
// only there: 254 still takes one byte and 255 takes two, 65534 takes two and 65535 takes four.
TEST(CompactUInt, TagsAndWidthsAtEachBoundary) {
    const struct {
        uint32_t value;
        uint32_t tag;
        int32_t bytes;
    } cases[] = {
        {0, 0, 0},     {1, 1, 1},     {254, 1, 1},     {255, 2, 2},          {65534, 2, 2},
        {65535, 3, 4}, {65536, 3, 4}, {300, 2, 2},     {0xFFFFFFFFu, 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A new packet for each value, since the bit and byte counts below are totals for the
        // whole packet.
        QvMemPacket packet(64, 16);
        packet.BeginWrite();
        WriteCompactUInt(&packet, c.value);
        EXPECT_EQ(packet.GetContentBits(), 2);
        EXPECT_EQ(packet.GetBitBuffer()[0] & 3, c.tag);
        EXPECT_EQ(packet.GetContentBytes(), c.bytes);
        QvMemPacket in;
        ASSERT_TRUE(in.LoadData(packet.GetBuffer(), packet.GetContentBytes(), packet.GetBitBuffer(), 2));
        EXPECT_EQ(ReadCompactUInt(&in), c.value);
        EXPECT_FALSE(in.IsError());
    }
    // The reader takes any tag with its width, and fails on a short packet.
    const uint8_t wide[4] = {5, 0, 0, 0}, tag3 = 3;
    QvMemPacket in;
    ASSERT_TRUE(in.LoadData(wide, 4, &tag3, 2));
    EXPECT_EQ(ReadCompactUInt(&in), 5u);
    // Tag 3 asks for four bytes and only three are there. The returned number is ignored; the
    // error flag is what counts.
    ASSERT_TRUE(in.LoadData(wide, 3, &tag3, 2));
    ReadCompactUInt(&in);
    EXPECT_TRUE(in.IsError());
}

TEST(ObjectHeader, BytesOfAUserHeader) {
    QvMemPacket packet(64, 16);
    packet.BeginWrite();
    WriteObjectHeader(&packet, 1005, 42, 0, 300);
    // Numbers are stored low byte first: 1005 is 0x03ED, 42 is 0x2A in four bytes and 300 is
    // 0x012C. The first parameter is 0 and takes no byte, so 2 + 4 + 0 + 2 = 8 bytes.
    EXPECT_EQ(PacketBytes(packet), (std::vector<uint8_t>{0xED, 0x03, 0x2A, 0, 0, 0, 0x2C, 0x01}));
    EXPECT_EQ(packet.GetContentBits(), 4);
    // The first tag sits in the lowest two bits and the next one above it, so 0 + (2 << 2) = 8.
    EXPECT_EQ(Bits(packet), std::vector<uint8_t>{0x08});   // tags 0 and 2
}

// Two worlds are made one after the other from the same ini. The second must number from 1 again,
// which fails if the counter outlives its world.
TEST_F(GameWorldTest, SystemsAreNumberedFromOneInSectionOrderForEveryWorld) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        g_systemCalls.clear();
        CGameWorld world;
        ASSERT_TRUE(world.Init(&ini));
        ASSERT_EQ(world.GetSystemCount(), 2);
        EXPECT_EQ(world.GetGameSystem("a")->GetIndex(), 1);
        EXPECT_EQ(world.GetGameSystem("b")->GetIndex(), 2);
        EXPECT_EQ(world.GetGameSystemByIndex(2), world.GetGameSystem("b"));
        // System names are matched with regard to case.
        EXPECT_EQ(world.GetGameSystem("A"), nullptr);
        EXPECT_NE(world.FindTimer(CGameWorld::TIMER_STAT), nullptr);
        EXPECT_NE(world.FindTimer(CGameWorld::TIMER_SECOND), nullptr);
        world.Tick(16);
        world.Shutdown();
        // Start and tick follow the section order and shutdown runs backwards, so a system may
        // rely on the earlier ones until its own shutdown.
        EXPECT_EQ(g_systemCalls, (std::vector<std::string>{"init a", "init b", "tick a 16", "tick b 16",
                                                             "shutdown b", "shutdown a"}));
        EXPECT_TRUE(Logged("Game System [a] Init ok...\n"));
    }
}

// Contrasts two kinds of trouble: a system that fails its Init stops the world's Init, while an
// entry that cannot be made is logged and passed over.
TEST_F(GameWorldTest, InitStopsAtAFailingSystemAndSkipsUnknownClasses) {
    game_test::g_bFailInitB = true;
    CGameWorld world;
    EXPECT_FALSE(world.Init(&ini));
    EXPECT_TRUE(Logged("Game System [b] Init Failed\n"));
    // The world's own timers are armed only when Init succeeds, so a failed one leaves none
    // behind.
    EXPECT_EQ(world.FindTimer(CGameWorld::TIMER_STAT), nullptr);
    // Shutdown must also cope with a world whose Init stopped halfway.
    world.Shutdown();

    qv_base::QvIni odd;
    // Three ways an entry can be unusable: an unknown class, an abstract one, and a class that
    // exists but is no game system. The last entry is good and must still be reached.
    ASSERT_TRUE(odd.LoadFromString("[game system]\nx = CNoSuchSystem\ny = CGameSystemImp\nz = CTestThing\nb = CTestSysA\n"));
    game_test::g_bFailInitB = false;
    CGameWorld other;
    ASSERT_TRUE(other.Init(&odd));
    EXPECT_TRUE(Logged("create game system failed, x = CNoSuchSystem\n"));
    EXPECT_TRUE(Logged("create game system failed, y = CGameSystemImp\n"));
    EXPECT_TRUE(Logged("Cannot instanciate abstract class CGameSystemImp."));
    EXPECT_TRUE(Logged("create game system failed, z = CTestThing\n"));
    ASSERT_EQ(other.GetSystemCount(), 1);
    // Numbers count the systems made, not the ini entries: b is fourth in the section but gets
    // index 1.
    EXPECT_EQ(other.GetGameSystem("b")->GetIndex(), 1);
    other.Shutdown();

    qv_base::QvIni empty;
    ASSERT_TRUE(empty.LoadFromString("[other]\nk = 1\n"));
    CGameWorld none;
    // An ini without the "game system" section makes Init fail rather than start a world with no
    // systems.
    EXPECT_FALSE(none.Init(&empty));
}

// Object id 0 asks the world for the next free number; any other id is taken as given and refused
// if it is in use.
TEST_F(GameWorldTest, CreateObjectNumbersIdsAndRefusesWhatIsNoGameObject) {
    CGameWorld world;
    CGameObject* first = world.CreateObject(1902, 0, 5, 6);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetId(), 1);
    EXPECT_EQ(first->GetCreateParam1(), 5);
    EXPECT_EQ(world.CreateObject(1901, 0, 0, 0), nullptr);   // OnCreate refused: id 2 used up
    EXPECT_EQ(world.CreateObject(1902, 0, 0, 0)->GetId(), 3);
    EXPECT_EQ(world.CreateObject(1902, 3, 0, 0), nullptr);
    EXPECT_TRUE(Logged("CreateObject: object already exit!\n"));
    EXPECT_EQ(world.CreateObject(1903, 0, 0, 0), nullptr);   // a QvObject, not a game object
    EXPECT_EQ(world.CreateObject(4242, 0, 0, 0), nullptr);
    // Only ids 1 and 3 remain; the refused attempts must not leave entries in the object map.
    EXPECT_EQ(world.GetObjectCount(), 2);
    CGameObject* creature = world.CreateObject(1004, 0, 0, 0);
    ASSERT_NE(creature, nullptr);
    EXPECT_EQ(world.FindCreature(creature->GetId()), creature);
    // A plain game object is found by FindObject but not as a creature, although both share one id
    // range.
    EXPECT_EQ(world.FindCreature(first->GetId()), nullptr);
    world.Shutdown();
}

TEST_F(GameWorldTest, CreateUserMakesAUserWithItsTimers) {
    CGameWorld world;
    CGameUser* user = world.CreateUser();
    ASSERT_NE(user, nullptr);
    // A user is a creature too, so it must also be found through the creature lookup.
    EXPECT_EQ(world.FindCreature(user->GetId()), user);
    EXPECT_EQ(user->GetClassType()->GetClassTypeID(), 1005);
    const std::pair<int32_t, int32_t> timers[] = {{102, 2000}, {103, 60000}, {104, 3000}, {105, 3000},
                                                  {106, 60000}, {107, 1000},  {108, 60000}};
    // The exact count catches an extra timer, which the loop over the expected ids would miss.
    EXPECT_EQ(user->GetTimerCount(), 7);
    for (const auto& [id, interval] : timers) {
        SCOPED_TRACE(id);
        const SGameTimer* timer = user->FindTimer(id);
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->m_nInterval, interval);
        EXPECT_TRUE(timer->m_bRunning);
    }
    EXPECT_NE(world.CreateUser()->GetId(), user->GetId());
    world.Shutdown();
}

// Follows an object through deferred deletion. The ids are handed out in order, so the thing is 1
// and the creature is 2.
TEST_F(GameWorldTest, DestroyDefersDeletionAndShutdownDeletesLeftovers) {
    CTestThing::destroyed = 0;
    CGameWorld world;
    CGameObject* thing = world.CreateObject(1902, 0, 0, 0);
    auto* creature = static_cast<CGameCreature*>(world.CreateObject(1004, 0, 0, 0));
    world.DestroyObject(creature, false);
    EXPECT_EQ(world.FindObject(creature->GetId()), creature);   // destroyed, still listed
    // A destroyed creature is hidden from FindCreature at once, while FindObject still answers it
    // until the queue is flushed.
    EXPECT_EQ(world.FindCreature(creature->GetId()), nullptr);
    // A second destroy is logged and ignored; queueing the object twice would delete it twice.
    world.DestroyObject(creature, false);
    EXPECT_TRUE(Logged("DestroyObject: object already destroy! [CGameCreature]\n"));
    world.Tick(10);
    // The id is written out because the tick has deleted the creature, so its pointer may no
    // longer be read.
    EXPECT_EQ(world.FindObject(2), nullptr);
    EXPECT_EQ(world.GetCreatureCount(), 0);

    world.LeaveWorld(thing, 3);
    // LeaveWorld stores the reason on the object and defers the deletion, which is why the object
    // can still be read here.
    EXPECT_EQ(thing->GetRuntimeDict().Find("LeaveWorldReason")->GetInt(), 3);
    world.FlushDestroyed();
    EXPECT_EQ(CTestThing::destroyed, 1);

    world.CreateObject(1902, 0, 0, 0);
    world.CreateObject(1004, 0, 0, 0);
    world.Shutdown();
    // One thing and one creature were never destroyed, hence 2. The counter below proves that the
    // leftover thing went through OnDestroy as well.
    EXPECT_TRUE(Logged("object leak 2\n"));
    EXPECT_EQ(world.GetObjectCount(), 0);   // and deleted, not kept
    EXPECT_EQ(CTestThing::destroyed, 2);
}

// Changes the creature list while the world is walking it. Creature a is still running its own
// tick, so it has to be deferred; b comes later in creation order and is deleted at once, leaving
// a hole the walk must skip.
TEST_F(GameWorldTest, CreatureDestroyedDuringItsOwnTickStaysUntilTheEndOfTheTick) {
    CGameWorld world;
    auto* a = static_cast<CGameCreature*>(world.CreateObject(1004, 0, 0, 0));
    auto* b = static_cast<CGameCreature*>(world.CreateObject(1004, 0, 0, 0));
    // a's hook destroys a (deferred) and b (at once) in a's tick.
    struct Hook : ICreatureHook {
        CGameWorld* world;
        CGameCreature *a, *b;
        void Tick(CGameCreature* self) override {
            // Keeps the two destroy calls to a's tick, should the hook be called for another
            // creature.
            if (self != a) return;
            world->DestroyObject(a, false);
            world->DestroyObject(b, true);
        }
        void OnTimer(CGameCreature*, int32_t) override {}
        bool CanMove(CGameCreature*) override { return true; }
        bool CanAttack(CGameCreature*) override { return true; }
        bool CanRangeAttack(CGameCreature*) override { return true; }
    } hook;
    hook.world = &world;
    hook.a = a;
    hook.b = b;
    a->SetHook(&hook);
    world.Tick(5);
    // Both are gone after a single tick: b inside the walk, a when the queue is flushed at its
    // end.
    EXPECT_EQ(world.GetObjectCount(), 0);
    EXPECT_EQ(world.GetCreatureCount(), 0);
    world.Shutdown();
}

TEST_F(GameWorldTest, ObjectFromPacketCreatesOnlyAllowedClassesAndRefusesAMismatchedId) {
    CGameWorld world;
    world.AllowWireClass(1004);
    // Writes a header and loads it into a second packet for reading. The check inside is EXPECT
    // because a fatal ASSERT cannot be used in a function that returns a value.
    const auto header = [](uint16_t classId, int32_t id, uint32_t p1, uint32_t p2) {
        QvMemPacket out(64, 16);
        out.BeginWrite();
        WriteObjectHeader(&out, classId, id, p1, p2);
        auto packet = std::make_unique<QvMemPacket>();
        EXPECT_TRUE(packet->LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
        return packet;
    };
    bool created = false;
    CGameObject* made = world.CreateObjectFromPacket(header(1004, 77, 1, 300).get(), &created);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(created);
    EXPECT_EQ(made->GetId(), 77);
    EXPECT_EQ(made->GetCreateParam2(), 300);
    // Same id and same class: the existing object comes back and created turns false, so the
    // caller knows nothing was made.
    EXPECT_EQ(world.CreateObjectFromPacket(header(1004, 77, 0, 0).get(), &created), made);
    EXPECT_FALSE(created);

    // Code may create any game object class; the list of allowed classes applies only to packets.
    // The id is then asked for as a 1004, which is allowed, so the mismatch with the existing
    // object is what refuses it.
    world.CreateObject(1902, 78, 0, 0);
    world.AllowWireClass(1902);
    EXPECT_EQ(world.CreateObjectFromPacket(header(1004, 78, 0, 0).get(), &created), nullptr);   // a thing, not a creature
    EXPECT_TRUE(Logged("object 78 is a CTestThing, not a CGameCreature"));
    world.AllowWireClass(1903);
    EXPECT_EQ(world.CreateObjectFromPacket(header(1903, 79, 0, 0).get(), &created), nullptr);   // no game object
    EXPECT_EQ(world.CreateObjectFromPacket(header(1002, 80, 0, 0).get(), &created), nullptr);   // not allowed
    // Allowed here and a game object, but no id the protocol may create.
    EXPECT_EQ(world.CreateObjectFromPacket(header(1902, 81, 0, 0).get(), &created), nullptr);
    EXPECT_TRUE(Logged("class 1902 may not be created here"));
    EXPECT_EQ(world.FindObject(79), nullptr);
    EXPECT_EQ(world.FindObject(80), nullptr);
    EXPECT_EQ(world.FindObject(81), nullptr);

    // A queued object of the same id is deleted first and made again.
    world.DestroyObject(made, false);
    // The old object still holds id 77 in the queue. Its pointer must not be used after this call,
    // so the check compares the new object with the lookup instead.
    CGameObject* again = world.CreateObjectFromPacket(header(1004, 77, 0, 0).get(), &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(world.FindObject(77), again);

    // Truncated headers are refused at every length.
    auto full = header(1004, 90, 70000, 0);
    for (int32_t length = 0; length < full->GetByteLimit(); ++length) {
        SCOPED_TRACE(length);
        QvMemPacket cut;
        ASSERT_TRUE(cut.LoadData(full->GetBuffer(), length, full->GetBitBuffer(), full->GetBitLimit()));
        EXPECT_EQ(world.CreateObjectFromPacket(&cut, &created), nullptr);
        EXPECT_FALSE(created);
    }
    // A refused header must not leave a half-made object under its id.
    EXPECT_EQ(world.FindObject(90), nullptr);
    world.Shutdown();
}

TEST_F(GameWorldTest, StatTimerLogsUsersAndObjects) {
    CGameWorld world;
    ASSERT_TRUE(world.Init(&ini));
    world.CreateObject(1902, 0, 0, 0);
    // Only the timers are advanced, by 60 s in one step, without a full world tick. Init has to
    // come first because it arms the statistics timer.
    world.TickTimers(60000);
    // Systems are not counted as objects: two are running, yet obj is 1.
    EXPECT_TRUE(Logged("STAT:user=0 obj=1\n"));
    world.Shutdown();
}

}  // namespace
