/*
 * Drives the client dungeon system through its event handlers and reads the results back through
 * its lookups. Dungeon packets come from serializing a real CDungeon, so the tests follow the
 * packet form as it stands instead of holding fixed bytes. The fixture puts a plain pointer and a
 * fixed clock in place of the client's player and server time. Those hooks and the registered
 * system are static, so TearDown undoes them for the next test.
 */
#include "gs_dungeon_clt.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "qv_dict.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Null until a test sets it, so a test runs without a local player unless it makes one.
CGameUser* s_pUser = nullptr;
CGameUser* TestUser() { return s_pUser; }
// A constant, so the end time that OnDungeonEnd stamps can be compared exactly.
uint32_t TestClock() { return 4321; }

struct DungeonClientTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        dungeons.SetWorld(&world);
        SetDungeonSystem(&dungeons);
        CGsDungeonClt::SetUserLookup(&TestUser);
        CGsDungeonClt::SetServerClock(&TestClock);
    }
    // The hooks go first, then the dungeon system, and the world last, because the system was
    // given a pointer to that world.
    void TearDown() override {
        CGsDungeonClt::SetUserLookup(nullptr);
        CGsDungeonClt::SetServerClock(nullptr);
        s_pUser = nullptr;
        dungeons.Shutdown();
        SetDungeonSystem(nullptr);
        world.Shutdown();
        GameTest::TearDown();
    }
    // The packet form of a dungeon with one actor in faction 1.
    static std::vector<uint8_t> Data(uint32_t objectId, int32_t actorId, uint32_t begin) {
        // The second argument is the serial: object 7 gets 507, the number the first test looks it
        // up by.
        CDungeon dungeon(objectId, 500 + objectId, 2);
        dungeon.SetBeginTime(int32_t(begin));
        dungeon.GetFaction(1)->m_listActors.push_back(SDungeonActor(0, uint32_t(actorId), "x"));
        qv_base::QvMemPacket out;
        out.BeginWrite();
        EXPECT_TRUE(dungeon.Serialize(&out));
        return {out.GetBuffer(), out.GetBuffer() + out.GetBytePos()};
    }
    // LoadData gets the exact byte count, so a shortened vector makes a packet that ends early.
    void Send(int32_t objectId, const std::vector<uint8_t>& bytes) {
        qv_base::QvMemPacket in;
        ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
        dungeons.OnDungeonData(objectId, &in);
    }

    CGameWorld world;
    // Declared after the world, so it is destroyed before the world it points to.
    CGsDungeonClt dungeons;
};

TEST_F(DungeonClientTest, DataMakesAndRefreshesDungeonsTheSystemOwns) {
    Send(7, Data(7, 9, 100));
    CDungeon* first = dungeons.GetDungeon(7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dungeons.FindDungeonBySerial(507), first);
    EXPECT_EQ(first->GetBeginTime(), 100);
    Send(7, Data(7, 9, 200));   // a known dungeon reads into itself
    EXPECT_EQ(dungeons.GetDungeon(7), first);
    EXPECT_EQ(first->GetBeginTime(), 200);
    EXPECT_EQ(dungeons.GetOwnedCount(), 1);

    // A packet naming another object id, or one that runs short, is refused
    // and the dungeon it was for is dropped from the maps and deleted.
    logText.clear();
    Send(8, Data(9, 9, 1));
    EXPECT_EQ(dungeons.GetDungeon(8), nullptr);
    EXPECT_EQ(dungeons.GetDungeon(9), nullptr);
    EXPECT_TRUE(Logged("daz_dungeon_data refused"));
    std::vector<uint8_t> cut = Data(7, 9, 300);
    cut.resize(20);
    Send(7, cut);
    EXPECT_EQ(dungeons.GetDungeon(7), nullptr);
    EXPECT_EQ(dungeons.FindDungeonBySerial(507), nullptr);
    EXPECT_EQ(dungeons.GetOwnedCount(), 0);

    Send(7, Data(7, 9, 100));
    dungeons.OnDungeonEnd(7, 2);
    dungeons.OnDungeonEnd(99, 1);   // unknown: nothing
    ASSERT_NE(dungeons.GetDungeon(7), nullptr);
    EXPECT_EQ(dungeons.GetDungeon(7)->GetWinner(), 2);
    EXPECT_EQ(dungeons.GetDungeon(7)->GetEndTime(), 4321);
    EXPECT_EQ(dungeons.GetDungeon(7)->GetWinnerFaction(), dungeons.GetDungeon(7)->GetFaction(2));
    // TearDown calls Shutdown once more after this, so a second call must find nothing left to do.
    dungeons.Shutdown();   // the owned dungeons leave the maps and go
    EXPECT_EQ(dungeons.GetDungeon(7), nullptr);
    EXPECT_EQ(dungeons.GetOwnedCount(), 0);
}

TEST_F(DungeonClientTest, DataUpdatesReachTheLocalPlayersDungeonAndActors) {
    auto* me = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    // The dungeon id must match the packet sent below, since the dictionary updates find their
    // dungeon through the local player and carry no dungeon id.
    me->SetDungeon(7, 1);
    s_pUser = me;
    Send(7, Data(7, me->GetId(), 1));
    qv_base::QvMemPacket value;
    // Only the value is written; its key travels as a separate argument of the event.
    value.BeginWrite();
    qv_base::QvDictValue five;
    five.SetInt(5);
    ASSERT_TRUE(five.Serialize(&value));
    const std::vector<uint8_t> bytes(value.GetBuffer(), value.GetBuffer() + value.GetBytePos());
    qv_base::QvMemPacket in;
    ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    dungeons.OnDungeonActorDictUpdate(me->GetId(), &in, "kills");
    EXPECT_EQ(dungeons.GetDungeon(7)->FindActor(uint32_t(me->GetId()))->GetDataInt("kills"), 5);
    // The first update has read the packet to its end, so the bytes are loaded again.
    ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    dungeons.OnDungeonDictUpdate(0, &in, "round");
    EXPECT_EQ(dungeons.GetDungeon(7)->GetDataInt("round"), 5);
    s_pUser = nullptr;
    dungeons.OnDungeonDictUpdate(0, &in, "other");   // no local player: nothing
}

TEST_F(DungeonClientTest, TheClientClassIsMadeByNameTheSharedOneIsNot) {
    qv_base::QvObject* made = qv_base::QvClassType::CreateObjectByName("CGsDungeonClt");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CGsDungeon*>(made), nullptr);
    // The caller owns an object made by name.
    delete made;
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGsDungeon"), nullptr);
}

}  // namespace
