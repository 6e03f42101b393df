/*
 * Writes sync forms from one world and reads them back in another, checking the values, the exact
 * number of bytes consumed and the outcome when bytes are missing or altered. A test fills a
 * packet from Writing(), passes it through Reading(), which loads the content into a new packet as
 * a receiver would hold it, and gives that to the matching reader. SyncFormatsTest supplies both
 * worlds, and its client world must allow a class before a packet may create it. Bad input is made
 * by shortening the byte part, patching single bytes or writing a count that does not match what
 * follows.
 */
#include "gs_sync_formats.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_instance.h"
#include "gs_npc.h"
#include "gs_sync_commands.h"
#include "object_action.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// The NPC class registers with its own code, which this reference links in.
[[gnu::used]] const qv_base::QvClassType* const NPC_CLASS = &CGameNpc::s_classType;

// The packet has the largest byte and bit parts, so a write that fails in a test was refused by
// the writer and did not run out of room. BeginWrite must come before the first value.
QvMemPacket Writing() {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    return packet;
}

// The written content as a reader gets it, optionally cut to fewer bytes.
QvMemPacket Reading(const QvMemPacket& written, int32_t bytes = -1) {
    // Only the byte part is shortened; the bit part is loaded whole, so a cut read fails on a
    // missing byte, not on a missing bit. The default is negative because 0 is a real cut, an
    // empty byte part. The load is checked with EXPECT_TRUE since gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    const int32_t length = bytes < 0 ? written.GetContentBytes() : bytes;
    EXPECT_TRUE(in.LoadData(written.GetBuffer(), length, written.GetBitBuffer(), written.GetContentBits()));
    return in;
}

// Objects are made directly in the server world and reach the client world through packets.
// AllowWireClass is called on the client alone because it governs what a packet may create; the
// tests' own CreateObject calls on the server work without it.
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
    // The values differ from one another, so two tail fields read in the wrong order show up as a
    // mismatch.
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
    // The low byte comes first: 0xED | 0x03 << 8 is 0x03ED, which is 1005.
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
    // The reader must use up exactly what the writer produced; a byte left over or taken too many
    // would shift whatever is read from the packet next.
    EXPECT_EQ(in.GetBytePos(), in.GetContentBytes());

    // Cut anywhere, the read fails and the tail is not taken.
    for (int32_t length = 0; length < out.GetContentBytes(); length += 7) {
        // Each cut gets a world of its own, so an object that an earlier failed read may have left
        // behind cannot be found by the next one. The lengths tried are 0, 7, 14 and so on, below
        // the full length.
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
    // The two class bytes are patched in the finished record: 0xE9, 0x03 read low byte first give
    // 0x03E9, which is 1001. The rest of the record stays valid, so the class alone causes the
    // refusal.
    out.GetBuffer()[0] = 0xE9;   // class 1001, the abstract base
    out.GetBuffer()[1] = 0x03;
    QvMemPacket in = Reading(out);
    EXPECT_EQ(GsSyncReadUserRecord(&client, &in, nullptr), nullptr);
    // The refusal has to come before anything is created, so the client world stays empty.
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
    // Message id 1 in two bytes, the system id 9 in one, then command 101 in two, each low byte
    // first.
    EXPECT_EQ(head, (std::vector<uint8_t>{1, 0, 9, 101, 0}));
    // After the 5 header bytes come the object id (4), the flags (1), the scene id (4), the
    // 11-character name, which takes 2 + 12 bytes, and three floats (12), 40 bytes in all.
    EXPECT_EQ(out.GetContentBytes(), 5 + 4 + 1 + 4 + 2 + 12 + 12);

    QvMemPacket in = Reading(out);
    uint16_t message = 0;
    // The message id is taken off first because GsSyncReadCommand starts at the system id.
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
    // The cuts start at 5, where the header ends, so the header still reads and the failure falls
    // in the command's body. Every length short of the full 40 is tried, and the caller's scene
    // must keep its object id of 0.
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
    // 128 is one above GS_SYNC_GRID_MAX, the largest value a signed byte holds. The writer has to
    // check the number before it writes the count, or the packet would not stay empty.
    EXPECT_FALSE(GsSyncWriteGridLeave(&tooMany, std::vector<int32_t>(128, 1)));
    EXPECT_EQ(tooMany.GetContentBytes(), 0);
    // A count byte of 128 or more reads no ids.
    QvMemPacket lying = Writing();
    // As a signed byte 200 is -56. The vector still holds 4, 5, 6 from the read above, so finding
    // it empty also shows that the reader clears it.
    lying.WriteValue(uint8_t(200));
    QvMemPacket lyingIn = Reading(lying);
    ASSERT_TRUE(GsSyncReadGridLeave(&lyingIn, &read));
    EXPECT_TRUE(read.empty());
    // A count above what follows fails.
    QvMemPacket short_ = Writing();
    // Three ids are announced but only one follows, so the read of the second runs past the end.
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
    // The dialogue flag starts as true, so finding it false afterwards proves that the reader
    // stored the record's bit.
    bool created = false, dialogue = true;
    CGameCreature* read = GsSyncReadCreatureInViewHead(&client, &in, nullptr, &created, &dialogue);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(created);
    EXPECT_FALSE(dialogue);
    EXPECT_EQ(read->GetAttr().Name, "Wolf");
    // The action follows the head directly here because the dialogue bit is clear; with the bit
    // set, the dialogue entries would have to be read first. Only after the action is the record
    // used up.
    ASSERT_TRUE(GsSyncReadCreatureAction(&in, read));
    EXPECT_EQ(in.GetBytePos(), in.GetContentBytes());

    // For the receiver's own user only the identity goes out and is read.
    CGameObject* user = server.CreateObject(1005, 0, 0, 0);
    QvMemPacket own = Writing();
    ASSERT_TRUE(GsSyncWriteCreatureInView(&own, static_cast<CGameCreature*>(user), 0xFF, false, true));
    // The client's user is given the server user's id, so the identity in the packet finds this
    // object and created comes back false.
    CGameObject* mine = client.CreateObject(1005, user->GetId(), 0, 0);
    ASSERT_NE(mine, nullptr);
    QvMemPacket again = Reading(own);
    EXPECT_EQ(GsSyncReadCreatureInViewHead(&client, &again, static_cast<CGameCreature*>(mine), &created, nullptr), mine);
    EXPECT_FALSE(created);
    // Read as anyone else's record it is short.
    QvMemPacket other = Reading(own);
    // With no local user given, the head reader goes on to the flags after the identity, finds no
    // byte there and returns null.
    EXPECT_EQ(GsSyncReadCreatureInViewHead(&client, &other, nullptr, &created, nullptr), nullptr);
    EXPECT_EQ(again.GetBytePos(), again.GetContentBytes());
}

TEST_F(SyncFormatsTest, SetPositionAndRequestRoundTrip) {
    QvMemPacket out = Writing();
    // Two bodies are written back to back without headers. The second reads correctly only if the
    // first reader stops exactly where its own body ends, and a third read then finds nothing
    // left.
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

namespace {

// Returns the first field of that name. The placeholder for an absent field makes a failed
// comparison say that the field was never listed, instead of showing an empty value.
std::string FieldOf(const std::vector<SGsRecordField>& fields, const std::string& name) {
    for (const SGsRecordField& f : fields)
        if (f.m_strName == name) return f.m_strValue;
    return "<missing>";
}

// The decoder reads the record's numbers little-endian whatever the host: a
// record whose every number has distinct bytes decodes to the written values,
// and the same identity bytes swapped (what a big-endian read would take for
// 1005) name another class, which is refused.
TEST_F(SyncFormatsTest, DescribedUserRecordReadsItsNumbersLittleEndian) {
    // The id is given explicitly so that its four bytes differ: 0x01020304 is 16909060 and goes
    // out as 04 03 02 01.
    CGameUser* user = static_cast<CGameUser*>(server.CreateObject(1005, 0x01020304, 0, 0));
    ASSERT_NE(user, nullptr);
    user->SetName("Blade");
    user->GetAttr().Name = "Blade";
    user->GetAttr().Level = 0x0102;
    SGsUserRecordTail tail;
    tail.m_nDbId = 0x0102030405060708;
    tail.m_dwPrivilege = 0x11223344;
    tail.m_dwClockA = 0x0A0B0C0D;
    tail.m_dwClockB = 0x01000000;
    tail.m_cPrivLevel = 3;
    // The top bit is set, so the value must be printed as unsigned: 2147483649 and not a negative
    // number.
    tail.m_dwFurther = 0x80000001u;
    QvMemPacket out = Writing();
    ASSERT_TRUE(GsSyncWriteUserRecord(&out, user, 0xFF, tail));
    const std::vector<uint8_t> head(out.GetBuffer(), out.GetBuffer() + 6);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xED, 0x03, 0x04, 0x03, 0x02, 0x01})) << "class, then object id, low byte first";

    QvMemPacket in = Reading(out);
    std::vector<SGsRecordField> fields;
    ASSERT_TRUE(GsSyncDescribeUserRecord(&in, &fields));
    EXPECT_EQ(FieldOf(fields, "class"), "1005 CGameUser");
    EXPECT_EQ(FieldOf(fields, "id"), "16909060");
    EXPECT_EQ(FieldOf(fields, "dbid"), "72623859790382856");
    EXPECT_EQ(FieldOf(fields, "level"), "258");
    EXPECT_EQ(FieldOf(fields, "pv"), "287454020");
    EXPECT_EQ(FieldOf(fields, "clock A"), "168496141");
    EXPECT_EQ(FieldOf(fields, "clock B"), "16777216");
    EXPECT_EQ(FieldOf(fields, "privilege level"), "3");
    EXPECT_EQ(FieldOf(fields, "further"), "2147483649");

    QvMemPacket swapped = Reading(out);
    // Read low byte first, 0x03, 0xED is 0xED03, which is 60675. The description fails at the
    // class, yet the class stays listed, as its bare number without a name.
    swapped.GetBuffer()[0] = 0x03;
    swapped.GetBuffer()[1] = 0xED;
    fields.clear();
    EXPECT_FALSE(GsSyncDescribeUserRecord(&swapped, &fields));
    EXPECT_EQ(FieldOf(fields, "class"), "60675");
}

// The scripted server's drops (money and items) reach the corpse whole; what
// cannot be written is refused, and a list that cannot be read whole leaves
// the corpse's list as it was.
TEST_F(SyncFormatsTest, DropListReachesTheCorpseWithItsDrops) {
    client.AllowWireClass(1006);
    auto* corpse = static_cast<CGameNpc*>(client.CreateObject(1006, 0, 0, 0));
    corpse->SetNpcId(40);
    QvMemPacket out = Writing();
    // An entry with class id 0 is money and its second number the amount, here 120; any other id
    // is an item class with its count, here three of class 501. The drops come out numbered 1 and
    // 2 in the order written.
    ASSERT_TRUE(GsSyncWriteDropList(&out, {SGsDropEntry{0, 120}, SGsDropEntry{501, 3}}));
    QvMemPacket in = Reading(out);
    ASSERT_TRUE(GsSyncReadDropList(&in, corpse));
    EXPECT_EQ(in.GetBytePos(), in.GetByteLimit());
    const CNpcDropList* list = corpse->GetDropList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(corpse->HasDropList());
    // The writer is given no NPC id, so the 40 can only come from the corpse itself.
    EXPECT_EQ(list->m_nNpcId, 40);
    EXPECT_EQ(list->m_nItemCount, 2);
    ASSERT_EQ(list->GetItems().size(), 2u);
    EXPECT_EQ(list->GetItems()[0]->m_nId, 1);
    EXPECT_EQ(list->GetItems()[0]->m_wKind, SDropItem::KIND_MONEY);
    EXPECT_EQ(list->GetItems()[0]->m_nAmount, 120);
    EXPECT_EQ(list->GetItems()[1]->m_nId, 2);
    ASSERT_NE(list->GetItems()[1]->m_pItem, nullptr);
    EXPECT_EQ(list->GetItems()[1]->m_pItem->GetClassId(), 501);
    EXPECT_EQ(list->GetItems()[1]->m_pItem->m_Count, 3);

    const struct {
        const char* name;
        std::vector<SGsDropEntry> entries;
    } refused[] = {
        {"an item count over its stack byte", {SGsDropEntry{501, 256}}},
        {"no item class id", {SGsDropEntry{70000, 1}}},
        {"more drops than a corpse takes", std::vector<SGsDropEntry>(GS_DROP_MAX + 1, SGsDropEntry{0, 1})},
    };
    for (const auto& c : refused) {
        QvMemPacket bad = Writing();
        EXPECT_FALSE(GsSyncWriteDropList(&bad, c.entries)) << c.name;
    }

    // A negative drop count: the corpse keeps its two drops.
    std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    // The drop count sits behind 17 bytes of leading fields. The assertion checks that the byte
    // there is 2 before it is overwritten, so a change of layout fails here instead of patching
    // some other field. 0x80 as a signed byte is -128.
    const size_t countAt = 4 + 4 + 4 + 1 + 2 + 2;
    ASSERT_EQ(bytes[countAt], 2);
    bytes[countAt] = 0x80;
    QvMemPacket negative(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    ASSERT_TRUE(negative.LoadData(bytes.data(), int32_t(bytes.size()), out.GetBitBuffer(), out.GetContentBits()));
    EXPECT_FALSE(GsSyncReadDropList(&negative, corpse));
    // The pointer is compared as well as the size: the corpse must keep the very same list object,
    // not receive a new one with equal content.
    EXPECT_EQ(corpse->GetDropList(), list);
    EXPECT_EQ(list->GetItems().size(), 2u);
    // A corpse without a list gets none from a list it cannot read.
    auto* other = static_cast<CGameNpc*>(client.CreateObject(1006, 0, 0, 0));
    // The cut leaves 22 bytes, the count and four bytes after it, so the read gets into the drops
    // before it fails.
    QvMemPacket cut = Reading(out, countAt + 5);
    EXPECT_FALSE(GsSyncReadDropList(&cut, other));
    EXPECT_FALSE(other->HasDropList());
    EXPECT_FALSE(GsSyncReadDropList(&cut, nullptr));
}

}  // namespace
