#include "gs_sync_formats.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "object_action.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <vector>

using qv_base::QvMemPacket;

namespace {

// The NPC class registers with its own code, which this reference links in.
[[maybe_unused]] const qv_base::QvClassType* const NPC_CLASS = &CGameNpc::s_classType;

QvMemPacket Writing() {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    return packet;
}

// The written content as a reader gets it, optionally cut to fewer bytes.
QvMemPacket Reading(const QvMemPacket& written, int32_t bytes = -1) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    const int32_t length = bytes < 0 ? written.GetContentBytes() : bytes;
    EXPECT_TRUE(in.LoadData(written.GetBuffer(), length, written.GetBitBuffer(), written.GetContentBits()));
    return in;
}

struct SyncFormatsTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        client.AllowWireClass(1005);
        client.AllowWireClass(1006);
    }
    CGameWorld server;
    CGameWorld client;
};

TEST_F(SyncFormatsTest, UserRecordRoundTripsThroughTheWorld) {
    CGameUser* user = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
    ASSERT_NE(user, nullptr);
    user->SetName("Blade");
    user->GetAttr().Name = "Blade";
    user->GetAttr().Party = 3;
    user->GetAttr().Level = 7;
    user->SetDbId(42);
    SGsUserRecordTail tail;
    tail.m_nDbId = 42;
    tail.m_cLastInWar = 1;
    tail.m_dwPrivilege = 5;
    tail.m_dwClockA = 1000;
    tail.m_dwClockB = 2000;
    tail.m_cPrivLevel = 2;
    tail.m_dwFurther = 0xDEADBEEF;
    QvMemPacket out = Writing();
    ASSERT_TRUE(GsSyncWriteUserRecord(&out, user, 0xFF, tail));
    // Identity first: class 1005, then the object id.
    ASSERT_GE(out.GetContentBytes(), 6);
    EXPECT_EQ(out.GetBuffer()[0] | out.GetBuffer()[1] << 8, 1005);

    QvMemPacket in = Reading(out);
    SGsUserRecordTail read;
    CGameCreature* made = GsSyncReadUserRecord(&client, &in, &read);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->IsUser());
    EXPECT_EQ(made->GetId(), user->GetId());
    EXPECT_EQ(made->GetAttr().Name, "Blade");
    EXPECT_EQ(made->GetAttr().Party, 3);
    EXPECT_EQ(read.m_nDbId, 42);
    EXPECT_EQ(read.m_cLastInWar, 1);
    EXPECT_EQ(read.m_dwPrivilege, 5u);
    EXPECT_EQ(read.m_dwClockA, 1000u);
    EXPECT_EQ(read.m_dwClockB, 2000u);
    EXPECT_EQ(read.m_cPrivLevel, 2);
    EXPECT_EQ(read.m_dwFurther, 0xDEADBEEFu);
    EXPECT_EQ(in.GetBytePos(), in.GetContentBytes());

    // Cut anywhere, the read fails and the tail is not taken.
    for (int32_t length = 0; length < out.GetContentBytes(); length += 7) {
        CGameWorld fresh;
        fresh.AllowWireClass(1005);
        QvMemPacket cut = Reading(out, length);
        SGsUserRecordTail untouched;
        EXPECT_EQ(GsSyncReadUserRecord(&fresh, &cut, &untouched), nullptr) << length;
        EXPECT_EQ(untouched.m_nDbId, 0) << length;
    }
}

TEST_F(SyncFormatsTest, UserRecordOfAClassTheWireMayNotCreateIsRefused) {
    CGameUser* user = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
    QvMemPacket out = Writing();
    ASSERT_TRUE(GsSyncWriteUserRecord(&out, user, 0, {}));
    out.GetBuffer()[0] = 0xE9;   // class 1001, the abstract base
    out.GetBuffer()[1] = 0x03;
    QvMemPacket in = Reading(out);
    EXPECT_EQ(GsSyncReadUserRecord(&client, &in, nullptr), nullptr);
    EXPECT_EQ(client.GetObjectCount(), 0);
}

TEST_F(SyncFormatsTest, CommandsCarryTheSystemIdAndTheirFields) {
    QvMemPacket out = Writing();
    GsSyncBeginCommand(&out, 9, GS_SYNC_USER_ENTER_SCENE);
    SGsEnterScene scene;
    scene.m_nSceneObjectId = 77;
    scene.m_cFlags = 3;
    scene.m_nSceneId = 5;
    scene.m_strSceneName = "scene/a.scn";
    scene.m_fX = 1.5f;
    scene.m_fY = -2.0f;
    scene.m_fZ = 8.0f;
    ASSERT_TRUE(GsSyncWriteEnterScene(&out, scene));
    const std::vector<uint8_t> head(out.GetBuffer(), out.GetBuffer() + 5);
    EXPECT_EQ(head, (std::vector<uint8_t>{1, 0, 9, 101, 0}));
    EXPECT_EQ(out.GetContentBytes(), 5 + 4 + 1 + 4 + 2 + 12 + 12);

    QvMemPacket in = Reading(out);
    uint16_t message = 0;
    ASSERT_TRUE(in.ReadValue(message));
    uint8_t system = 0;
    uint16_t command = 0;
    ASSERT_TRUE(GsSyncReadCommand(&in, &system, &command));
    EXPECT_EQ(system, 9);
    EXPECT_EQ(command, GS_SYNC_USER_ENTER_SCENE);
    SGsEnterScene read;
    ASSERT_TRUE(GsSyncReadEnterScene(&in, &read));
    EXPECT_EQ(read.m_nSceneObjectId, 77);
    EXPECT_EQ(read.m_strSceneName, "scene/a.scn");
    EXPECT_EQ(read.m_fZ, 8.0f);
    for (int32_t length = 5; length < out.GetContentBytes(); ++length) {
        QvMemPacket cut = Reading(out, length);
        cut.ReadValue(message);
        GsSyncReadCommand(&cut, &system, &command);
        SGsEnterScene untouched;
        EXPECT_FALSE(GsSyncReadEnterScene(&cut, &untouched)) << length;
        EXPECT_EQ(untouched.m_nSceneObjectId, 0);
    }
}

TEST_F(SyncFormatsTest, GridLeaveCountsAreSignedBytes) {
    const std::vector<int32_t> ids = {4, 5, 6};
    QvMemPacket out = Writing();
    ASSERT_TRUE(GsSyncWriteGridLeave(&out, ids));
    QvMemPacket in = Reading(out);
    std::vector<int32_t> read;
    ASSERT_TRUE(GsSyncReadGridLeave(&in, &read));
    EXPECT_EQ(read, ids);

    QvMemPacket tooMany = Writing();
    EXPECT_FALSE(GsSyncWriteGridLeave(&tooMany, std::vector<int32_t>(128, 1)));
    EXPECT_EQ(tooMany.GetContentBytes(), 0);
    // A count byte of 128 or more reads no ids.
    QvMemPacket lying = Writing();
    lying.WriteValue(uint8_t(200));
    QvMemPacket lyingIn = Reading(lying);
    ASSERT_TRUE(GsSyncReadGridLeave(&lyingIn, &read));
    EXPECT_TRUE(read.empty());
    // A count above what follows fails.
    QvMemPacket short_ = Writing();
    short_.WriteValue(uint8_t(3));
    short_.WriteValue(int32_t(1));
    QvMemPacket shortIn = Reading(short_);
    EXPECT_FALSE(GsSyncReadGridLeave(&shortIn, &read));
}

TEST_F(SyncFormatsTest, CreatureInViewRecordReadsIntoANewCreatureAndStopsAtTheLocalUser) {
    CGameObject* made = server.CreateObject(1006, 0, 0, 0);
    ASSERT_NE(made, nullptr) << logText;
    CGameCreature* npc = static_cast<CGameCreature*>(made);
    npc->GetAttr().Name = "Wolf";
    npc->SetPosition(100.0f, 200.0f);
    QvMemPacket out = Writing();
    ASSERT_TRUE(GsSyncWriteCreatureInView(&out, npc, 0xFF, false, false));
    QvMemPacket in = Reading(out);
    bool created = false, dialogue = true;
    CGameCreature* read = GsSyncReadCreatureInViewHead(&client, &in, nullptr, &created, &dialogue);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(created);
    EXPECT_FALSE(dialogue);
    EXPECT_EQ(read->GetAttr().Name, "Wolf");
    ASSERT_TRUE(GsSyncReadCreatureAction(&in, read));
    EXPECT_EQ(in.GetBytePos(), in.GetContentBytes());

    // For the receiver's own user only the identity goes out and is read.
    CGameObject* user = server.CreateObject(1005, 0, 0, 0);
    QvMemPacket own = Writing();
    ASSERT_TRUE(GsSyncWriteCreatureInView(&own, static_cast<CGameCreature*>(user), 0xFF, false, true));
    CGameObject* mine = client.CreateObject(1005, user->GetId(), 0, 0);
    ASSERT_NE(mine, nullptr);
    QvMemPacket again = Reading(own);
    EXPECT_EQ(GsSyncReadCreatureInViewHead(&client, &again, static_cast<CGameCreature*>(mine), &created, nullptr), mine);
    EXPECT_FALSE(created);
    // Read as anyone else's record it is short.
    QvMemPacket other = Reading(own);
    EXPECT_EQ(GsSyncReadCreatureInViewHead(&client, &other, nullptr, &created, nullptr), nullptr);
    EXPECT_EQ(again.GetBytePos(), again.GetContentBytes());
}

TEST_F(SyncFormatsTest, SetPositionAndRequestRoundTrip) {
    QvMemPacket out = Writing();
    ASSERT_TRUE(GsSyncWriteSetPosition(&out, 12, 3.0f, 4.0f, 1));
    ASSERT_TRUE(GsSyncWriteRequestCreature(&out, 99));
    QvMemPacket in = Reading(out);
    int32_t id = 0, wanted = 0;
    float x = 0, y = 0;
    uint8_t stop = 0;
    ASSERT_TRUE(GsSyncReadSetPosition(&in, &id, &x, &y, &stop));
    ASSERT_TRUE(GsSyncReadRequestCreature(&in, &wanted));
    EXPECT_EQ(id, 12);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 4.0f);
    EXPECT_EQ(stop, 1);
    EXPECT_EQ(wanted, 99);
    EXPECT_FALSE(GsSyncReadRequestCreature(&in, &wanted));
}

}  // namespace
