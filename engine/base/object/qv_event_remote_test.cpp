/*
 * Drives events over an in-memory wire. An object sends or posts an event, RecordingSender keeps
 * the packet it was written into, and the same bytes are loaded into a second packet for
 * ReceiveEvent, which calls the target's handler or, for a null target, the engine broadcast.
 * Other tests compare written bytes directly or feed hand-built ones to the readers. The event
 * sets are globals shared between tests, so side, filter and numbering have to be put back. Counts
 * of free events and live objects show that nothing stays behind.
 */
#include "qv_event.h"

#include "qv_archive.h"
#include "qv_event_test_util.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qv_base;
using qv_test::EventSystemTest;

namespace {

// Constant initialization has the set ready before the definitions below add themselves to it.
constinit QvEventSet g_setWire("test_wire_set");
// Carries both direction flags because the tests write and read it with the same set on the same
// side, and each direction is checked against that side.
QvEventDef g_evWireNote("test_wire_note", "dsS", ED_C2S | ED_S2C, &g_setWire);
QvEventDef g_evWirePacket("test_wire_packet", "m", ED_C2S | ED_S2C, &g_setWire);
QvEventDef g_evWireObject("test_wire_object", "o", ED_C2S | ED_S2C, &g_setWire);
QvEventDef g_evWireUp("test_wire_up", "d", ED_C2S, &g_setWire);
// Has neither a set nor a network flag, so it gets no remote ID; the tests use it for the refusals
// of sending, posting and table reading.
QvEventDef g_evWireLocal("test_wire_local", "d");

// Renumbered by its test through a peer's table.
constinit QvEventSet g_setTable("test_table_set");
QvEventDef g_evTableA("test_table_a", "", ED_S2C, &g_setTable);
QvEventDef g_evTableB("test_table_b", "", ED_S2C, &g_setTable);

// What the handlers of CWireTarget last received. objectCount starts at -1 so that "no item
// arrived" differs from an item whose count is 0.
struct Received {
    int value = 0;
    std::string shortText, longText;
    int32_t packetValue = 0;
    int32_t objectCount = -1;
    const QvClassType* objectType = nullptr;
};

class CWireTarget : public QvObject {
    QV_OBJECT_DECLARE(CWireTarget)
public:
    void OnNote(int value, const char* s, const char* S) {
        m_received.value = value;
        m_received.shortText = s;
        m_received.longText = S;
        ++m_iCalls;
    }
    void OnPacket(QvMemPacket* packet) { packet->ReadValue(m_received.packetValue); }
    void OnObject(QvObject* object);
    Received m_received;
    int m_iCalls = 0;
};
QV_EVENT_MAP_BEGIN(CWireTarget)
QV_EVENT_HANDLER(g_evWireNote, &CWireTarget::OnNote)
QV_EVENT_HANDLER(g_evWirePacket, &CWireTarget::OnPacket)
QV_EVENT_HANDLER(g_evWireObject, &CWireTarget::OnObject)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CWireTarget, QvObject, 0);

class CWireItem : public QvObject {
    QV_OBJECT_DECLARE(CWireItem)
public:
    int Serialize(QvArchive* archive) override {
        archive->Serialize(m_iCount);
        return 1;
    }
    int32_t m_iCount = 0;
};
QV_EVENT_MAP_NONE(CWireItem)
QV_OBJECT_IMPLEMENT(CWireItem, QvObject, 1010);

// Adds nothing to its base; it exists to show that the filter is asked about the exact class and
// not about its ancestors.
class CWireTool : public CWireItem {
    QV_OBJECT_DECLARE(CWireTool)
};
QV_EVENT_MAP_NONE(CWireTool)
QV_OBJECT_IMPLEMENT(CWireTool, CWireItem, 0);

// Defined here because it needs the complete CWireItem. The object is deleted on return, so only
// its count and its static class descriptor are kept; a null object leaves the type null.
void CWireTarget::OnObject(QvObject* object) {
    std::unique_ptr<QvObject> owned(object);   // the handler keeps what it receives
    m_received.objectType = object ? object->GetClassType() : nullptr;
    if (object && object->IsKindOf(&CWireItem::s_classType)) {
        m_received.objectCount = static_cast<CWireItem*>(object)->m_iCount;
    }
}

// The exact comparison refuses CWireTool although it is a CWireItem.
bool OnlyWireItems(const QvClassType* type) { return type == &CWireItem::s_classType; }

// Stands in for the network. GetPacket restarts the one packet each time, so after a send it holds
// the latest event only, and Send merely counts and remembers the target word.
class RecordingSender final : public QvEventRemoteSender {
public:
    explicit RecordingSender(QvEventSet* set) : QvEventRemoteSender(set) {}
    QvMemPacket* GetPacket(QvArgWord, const QvEventDef*) override {
        // Lets a test take the path where the sender has no packet to offer.
        if (m_bNoPacket) return nullptr;
        m_packet.BeginWrite();
        return &m_packet;
    }
    bool Send(QvArgWord target, const QvEventDef*, QvMemPacket*) override {
        ++m_iSends;
        m_lastTarget = target;
        return true;
    }
    std::vector<uint8_t> Bytes() const { return {m_packet.GetBuffer(), m_packet.GetBuffer() + m_packet.GetBytePos()}; }
    // The sent bytes as a received packet.
    void Received(QvMemPacket& in) const {
        // Loading leaves m_packet as it was, so one sent event can be received several times.
        EXPECT_TRUE(in.LoadData(m_packet.GetBuffer(), m_packet.GetBytePos(), nullptr, 0));
    }
    QvMemPacket m_packet;
    int m_iSends = 0;
    QvArgWord m_lastTarget = 0;
    bool m_bNoPacket = false;
};

std::vector<uint8_t> Bytes(const QvMemPacket& packet) {
    return {packet.GetBuffer(), packet.GetBuffer() + packet.GetBytePos()};
}

struct RemoteTest : EventSystemTest {
    // Side and filter live in a global set and would carry over from the test before, for example
    // a filter that lets CWireItem through where the next test expects a refusal.
    void SetUp() override {
        EventSystemTest::SetUp();
        g_setWire.SetSide(0);
        g_setWire.SetObjectFilter(nullptr);
    }
};

}  // namespace

TEST(QvEventSet, NumbersByAdditionThenByName) {
    // A local table keeps these names out of the engine's own table, while the set can still be
    // found by name through QvEvent::FindEventSet.
    QvEventDefTable table;
    QvEventSet set("test_numbering");
    QvEventDef a(table, "daz_skill_update", "", ED_S2C, &set);
    QvEventDef b(table, "action", "", ED_S2C, &set);
    QvEventDef c(table, "daz_bank_data", "", ED_S2C, &set);
    QvEventDef local(table, "local_only", "", 0, &set);   // no network flag: not numbered
    EXPECT_EQ(a.GetRemoteID(), 1);
    EXPECT_EQ(b.GetRemoteID(), 2);
    EXPECT_EQ(c.GetRemoteID(), 3);
    EXPECT_EQ(local.GetRemoteID(), 0);
    EXPECT_EQ(set.GetEventCount(), 3);
    // Renumbers by name: action becomes 1, daz_bank_data 2 and daz_skill_update 3. After this the
    // set is closed to new names, as the late event shows; an ID handed out later would break the
    // sorted order.
    set.SortAndNumber();
    EXPECT_EQ(a.GetRemoteID(), 3);
    EXPECT_EQ(b.GetRemoteID(), 1);
    EXPECT_EQ(c.GetRemoteID(), 2);
    EXPECT_EQ(set.GetEvent(1), &b);
    // An ID outside the numbering gives null instead of reaching outside the set.
    EXPECT_EQ(set.GetEvent(-1), nullptr);
    EXPECT_EQ(QvEvent::FindEventSet("test_numbering"), &set);
    QvEventDef late(table, "zz_late", "", ED_S2C, &set);
    EXPECT_STREQ(table.GetErrorText(), "\xCA\xC2\xBC\xFE\xBC\xAF\xD2\xD1\xBE\xAD\xC5\xC5\xD0\xF2\xB9\xFD\xC1\xCB\xA3\xAC\xB2\xBB\xD4\xCA\xD0\xED\xD4\xD9\xCC\xED\xBC\xD3");
    // A repeated declaration follows the numbering of the first.
    QvEventDef again(table, "action", "", ED_S2C, &set);
    EXPECT_EQ(again.GetRemoteID(), 1);
}

TEST_F(RemoteTest, WireFormOfArguments) {
    QvEventDefTable table;
    QvEventSet set("test_wire_bytes");
    std::vector<std::unique_ptr<QvEventDef>> fillers;
    const char* names[] = {"f1", "f2", "f3", "f4", "f5", "f6"};
    // The six fillers take IDs 1 to 6, so cw gets 7 and the expected bytes can be written out in
    // full.
    for (const char* name : names) fillers.push_back(std::make_unique<QvEventDef>(table, name, "", ED_C2S, &set));
    QvEventDef cw(table, "cw", "cw", ED_C2S, &set);
    QvEventDef texts(table, "texts", "Ss", ED_C2S, &set);
    QvEventDef vectors(table, "vectors", "bvVI", ED_C2S, &set);
    ASSERT_EQ(cw.GetRemoteID(), 7);

    QvMemPacket packet;
    packet.BeginWrite();
    // The ID comes first as two bytes, low byte first, then the arguments without padding: 7 is 07
    // 00, the char is 05 and 0x1234 is 34 12.
    ASSERT_TRUE(QvEvent::WriteToPacket(&packet, &cw, 2, std::vector<QvArg>{char(5), uint16_t(0x1234)}.data()));
    EXPECT_EQ(Bytes(packet), (std::vector<uint8_t>{0x07, 0x00, 0x05, 0x34, 0x12}));

    packet.BeginWrite();
    // A text is written as a two-byte length that counts the closing zero, then the characters and
    // the zero. "ab" therefore has length 3, and a null text is sent as an empty one with length
    // 1.
    const QvArg textArgs[] = {QvArg::Text(nullptr), QvArg("ab")};
    ASSERT_TRUE(QvEvent::WriteToPacket(&packet, &texts, 2, textArgs));
    EXPECT_EQ(Bytes(packet), (std::vector<uint8_t>{0x08, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 'a', 'b', 0x00}));

    packet.BeginWrite();
    const float v[3] = {1.0f, 0, 0};
    const int64_t wide = 0x0102030405060708LL;
    // The bool argument 7 goes out as 1, the vector as three floats, the null pair as eight zero
    // bytes and the wide integer low byte first. With the ID that makes 2 + 1 + 12 + 8 + 8 = 31
    // bytes.
    const QvArg vectorArgs[] = {QvArg('b', 7), QvArg::Vector(v), QvArg::Pair(nullptr), QvArg(&wide)};
    ASSERT_TRUE(QvEvent::WriteToPacket(&packet, &vectors, 4, vectorArgs));
    const std::vector<uint8_t> expected = {0x09, 0x00, 0x01, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0,    0,    0,    0,    0,    0,    0,    0, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(Bytes(packet), expected);

    // Silently refused: wrong count, wrong letter, wrong direction.
    packet.BeginWrite();
    EXPECT_FALSE(QvEvent::WriteToPacket(&packet, &cw, 1, std::vector<QvArg>{char(5)}.data()));
    EXPECT_FALSE(QvEvent::WriteToPacket(&packet, &cw, 2, std::vector<QvArg>{1.0f, uint16_t(1)}.data()));
    // On side 1 a client-to-server event goes the wrong way, so arguments of the right types are
    // now refused too.
    set.SetSide(1);
    EXPECT_FALSE(QvEvent::WriteToPacket(&packet, &cw, 2, std::vector<QvArg>{char(5), uint16_t(1)}.data()));
    // A refused event must leave no bytes behind, not even its ID, or they would be read as the
    // start of the next event.
    EXPECT_EQ(packet.GetBytePos(), 0);
    EXPECT_EQ(logText, "");
}

TEST_F(RemoteTest, SendingChecksTheEventAndTheSender) {
    // The object starts without a sender, so the first message shows that the event's flags are
    // checked before the sender is looked for. Each further step removes one obstacle: first the
    // sender, then the packet.
    QvObject object;
    EXPECT_FALSE(object.SendRemoteEvent(0, &g_evWireLocal, 1));
    EXPECT_TRUE(Logged("\xCA\xC2\xBC\xFE 'test_wire_local' \xB7\xA2\xCB\xCD\xB4\xED\xCE\xF3\xA3\xAC\xCE\xDE ED_? \xCD\xF8\xC2\xE7\xCF\xE0\xB9\xD8\xB1\xEA\xBC\xC7\xB5\xC4\xCA\xC2\xBC\xFE\xB2\xBB\xC4\xDC\xD3\xC3\xD3\xDA\xCD\xF8\xC2\xE7\xB7\xA2\xCB\xCD"));
    EXPECT_FALSE(object.SendRemoteEvent(0, &g_evWireUp, 1));
    EXPECT_TRUE(Logged("\xCE\xDE\xB7\xA8\xB7\xA2\xCB\xCD\xCA\xC2\xBC\xFE 'test_wire_up'\xA3\xAC\xCE\xB4\xC9\xE8\xD6\xC3 QvObject \xB5\xC4 m_pRemoteSender \xD6\xB8\xD5\xEB"));
    RecordingSender sender(&g_setWire);
    object.SetRemoteSender(&sender);
    sender.m_bNoPacket = true;
    EXPECT_FALSE(object.SendRemoteEvent(0, &g_evWireUp, 1));
    EXPECT_TRUE(Logged("\xCE\xDE\xB7\xA8\xB7\xA2\xCB\xCD\xCA\xC2\xBC\xFE 'test_wire_up'\xA3\xAC\xC8\xA1\xB5\xC3 QvMemPacket \xB4\xED\xCE\xF3"));
    sender.m_bNoPacket = false;
    EXPECT_TRUE(object.SendRemoteEvent(0, &g_evWireUp, 0x0A0B0C0D));
    EXPECT_EQ(sender.m_iSends, 1);
    // The ID is asked for instead of written down, as it depends on the order of the declarations
    // in the set. The argument follows low byte first.
    const uint16_t id = g_evWireUp.GetRemoteID();
    EXPECT_EQ(sender.Bytes(), (std::vector<uint8_t>{uint8_t(id), uint8_t(id >> 8), 0x0D, 0x0C, 0x0B, 0x0A}));
}

TEST_F(RemoteTest, PostedRemoteEventsGoOutThroughTheSenderWhenDue) {
    RecordingSender sender(&g_setWire);
    CWireTarget target;
    target.SetRemoteSender(&sender);
    EXPECT_FALSE(target.PostRemoteEvent(0, &g_evWireLocal, 0.0f, 1));   // does not travel
    // The delay of 0.25 holds the event back: the first ServiceEvents sends nothing, and the one
    // after the clock is moved sends it. The target word 42 has to survive the wait and reach
    // Send.
    ASSERT_TRUE(target.PostRemoteEvent(42, &g_evWireNote, 0.25f, 9, "short", QvArg::Text("a longer text")));
    QvEvent::ServiceEvents();
    EXPECT_EQ(sender.m_iSends, 0);
    qvBaseClock = {1000, 250};
    QvEvent::ServiceEvents();
    ASSERT_EQ(sender.m_iSends, 1);
    EXPECT_EQ(sender.m_lastTarget, 42u);
    EXPECT_EQ(target.m_iCalls, 0);   // sent, not delivered here
    QvMemPacket in;
    sender.Received(in);
    ASSERT_TRUE(sender.ReceiveEvent(&in, &target));
    EXPECT_EQ(target.m_received.value, 9);
    EXPECT_EQ(target.m_received.shortText, "short");
    EXPECT_EQ(target.m_received.longText, "a longer text");

    // An object argument is written from the instance's copy, which then goes.
    CWireItem item;
    item.m_iCount = 3;
    // Counted while item is alive but before posting. Posting makes a copy, so an equal count
    // after the send means that the copy is gone and item was left alone.
    const int32_t live = QvObject::GetLiveObjectCount();
    ASSERT_TRUE(target.PostRemoteEvent(0, &g_evWireObject, 0.0f, QvArg::Object(&item)));
    QvEvent::ServiceEvents();
    EXPECT_EQ(sender.m_iSends, 2);
    EXPECT_EQ(QvObject::GetLiveObjectCount(), live);
    // A full pool shows that each posted instance was returned after it was sent.
    EXPECT_EQ(QvEvent::GetFreeCount(), QV_EVENT_POOL_SIZE);
}

TEST_F(RemoteTest, ReceivedEventsReachTheTargetOrTheBroadcast) {
    RecordingSender sender(&g_setWire);
    CWireTarget target, listener;
    target.SetRemoteSender(&sender);
    // Well over a short slot, to show that the long text is not cut. The short text of 200
    // characters arrives as 127, because its slot of 128 bytes must also hold the zero.
    const std::string longText(300, 'L');
    ASSERT_TRUE(target.SendRemoteEvent(0, &g_evWireNote, -5, std::string(200, 's').c_str(),
                                       QvArg::Text(longText.c_str())));
    QvMemPacket in;
    sender.Received(in);
    ASSERT_TRUE(sender.ReceiveEvent(&in, &target));
    EXPECT_EQ(target.m_received.value, -5);
    EXPECT_EQ(target.m_received.shortText, std::string(127, 's'));
    EXPECT_EQ(target.m_received.longText, longText);

    broadcast.AddListener(&g_evWireNote, &listener, &CWireTarget::OnNote);
    // The first ReceiveEvent has used up the packet, so the same bytes are loaded again, this time
    // for the broadcast.
    sender.Received(in);
    ASSERT_TRUE(sender.ReceiveEvent(&in, nullptr));
    EXPECT_EQ(listener.m_iCalls, 1);
    EXPECT_EQ(QvEvent::GetFreeCount(), QV_EVENT_POOL_SIZE);
    // The short text was cut to its slot both times, and each cut was logged.
    EXPECT_EQ(CountLogged("'test_wire_note' \xB5\xC4\xD7\xD6\xB7\xFB\xB4\xAE\xB2\xCE\xCA\xFD\xB3\xA4\xB6\xC8 200 "), 2) << logText;
}

TEST_F(RemoteTest, PacketArgumentsTravelInFlatForm) {
    RecordingSender sender(&g_setWire);
    CWireTarget target;
    target.SetRemoteSender(&sender);
    QvMemPacket payload;
    payload.BeginWrite();
    payload.WriteValue(int32_t(77));
    uint32_t bits = 5;
    // Adds three loose bits after the whole bytes, so the flat form must carry both parts. Its
    // block length is 2 for the byte count, 4 for the int, 2 for the bit count and 1 for the bits,
    // which makes 9.
    payload.SerializeBits(&bits, 3);
    ASSERT_TRUE(target.SendRemoteEvent(0, &g_evWirePacket, &payload));
    const uint16_t id = g_evWirePacket.GetRemoteID();
    // Block of 9: byte count 4, the int, bit count 3, one bit byte.
    EXPECT_EQ(sender.Bytes(), (std::vector<uint8_t>{uint8_t(id), uint8_t(id >> 8), 9, 0, 4, 0, 77, 0, 0, 0, 3, 0, 5}));
    QvMemPacket in;
    sender.Received(in);
    ASSERT_TRUE(sender.ReceiveEvent(&in, &target));
    EXPECT_EQ(target.m_received.packetValue, 77);
}

TEST_F(RemoteTest, ObjectArgumentsCreateOnlyAllowedClasses) {
    RecordingSender sender(&g_setWire);
    CWireTarget target;
    target.SetRemoteSender(&sender);
    CWireItem item;
    item.m_iCount = 12;
    CWireTool tool;
    // Taken after item and tool exist. At the end it must be unchanged: the accepted object was
    // deleted by its handler and the refused ones were never left alive.
    const int32_t live = QvObject::GetLiveObjectCount();

    ASSERT_TRUE(target.SendRemoteEvent(0, &g_evWireObject, QvArg::Object(&item)));
    QvMemPacket in;
    sender.Received(in);
    EXPECT_FALSE(sender.ReceiveEvent(&in, &target));   // no filter: no class may be made
    EXPECT_TRUE(Logged("\xCA\xC2\xBC\xFE 'test_wire_object' \xB5\xC4\xB6\xD4\xCF\xF3\xC0\xE0 'CWireItem' \xB2\xBB\xD4\xCA\xD0\xED\xB4\xD3\xCD\xF8\xC2\xE7\xB4\xB4\xBD\xA8"));
    EXPECT_EQ(target.m_received.objectType, nullptr);

    // The same bytes that were just refused are now accepted, so the filter alone makes the
    // difference.
    g_setWire.SetObjectFilter(&OnlyWireItems);
    sender.Received(in);
    ASSERT_TRUE(sender.ReceiveEvent(&in, &target));
    EXPECT_EQ(target.m_received.objectType, &CWireItem::s_classType);
    EXPECT_EQ(target.m_received.objectCount, 12);

    // Clears the result of the accepted item; otherwise the null check after the refusal would see
    // the old type.
    target.m_received = {};
    ASSERT_TRUE(target.SendRemoteEvent(0, &g_evWireObject, QvArg::Object(&tool)));
    sender.Received(in);
    EXPECT_FALSE(sender.ReceiveEvent(&in, &target));   // a derived class is not the allowed one
    EXPECT_EQ(target.m_received.objectType, nullptr);
    EXPECT_EQ(QvObject::GetLiveObjectCount(), live);
    EXPECT_EQ(QvEvent::GetFreeCount(), QV_EVENT_POOL_SIZE);
}

// An object made from the wire that reaches no handler is deleted, whether
// it was meant for a target without a handler or for a broadcast nobody hears.
TEST_F(RemoteTest, ObjectArgumentsNobodyReceivesAreDeleted) {
    RecordingSender sender(&g_setWire);
    CWireTarget source;
    source.SetRemoteSender(&sender);
    CWireItem item;
    item.m_iCount = 5;
    g_setWire.SetObjectFilter(&OnlyWireItems);
    ASSERT_TRUE(source.SendRemoteEvent(0, &g_evWireObject, QvArg::Object(&item)));

    // Its event map is empty, so an event sent to it finds no handler.
    CWireItem noHandler;
    struct Case {
        const char* name;
        QvObject* target;
        bool withBroadcast;
    };
    // The three ways an object argument can end without an owner. ReceiveEvent still returns true
    // in each, because the event was read correctly, and the live count must return to its value
    // from before the read.
    const Case cases[] = {
        {"target without a handler", &noHandler, true},
        {"broadcast without listeners", nullptr, true},
        {"no engine broadcast", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes a global pointer, so it is set back after the loop; the listener part below
        // needs the broadcast again.
        qvSetEngineBroadcast(c.withBroadcast ? &broadcast : nullptr);
        const int32_t live = QvObject::GetLiveObjectCount();
        QvMemPacket in;
        sender.Received(in);
        EXPECT_TRUE(sender.ReceiveEvent(&in, c.target));
        EXPECT_EQ(QvObject::GetLiveObjectCount(), live);
    }
    qvSetEngineBroadcast(&broadcast);

    // A listener keeps what it receives.
    CWireTarget listener;
    ASSERT_NE(broadcast.AddListener(&g_evWireObject, &listener, &CWireTarget::OnObject), nullptr);
    QvMemPacket in;
    sender.Received(in);
    EXPECT_TRUE(sender.ReceiveEvent(&in, nullptr));
    EXPECT_EQ(listener.m_received.objectCount, 5);
    EXPECT_EQ(QvEvent::GetFreeCount(), QV_EVENT_POOL_SIZE);
}

// Feeds broken bytes to ReadFromPacket and expects null, a log entry and no event instance taken
// from the pool.
TEST_F(RemoteTest, MalformedEventsAreRefused) {
    const uint16_t noteId = g_evWireNote.GetRemoteID();
    const uint16_t upId = g_evWireUp.GetRemoteID();
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // In order: one byte where the ID needs two; FF FF, which reads as -1; ID 0; F0 07, which is
    // 2032 and unused; an event for the other direction with a complete argument, so only its
    // direction is wrong; an int cut after two of its four bytes; a text length of 0, which leaves
    // no room for the closing zero; and a length of 2 with one byte left.
    const Case cases[] = {
        {{0x01}, "QvEvent::ReadFromPacket : \xB6\xC1\xC8\xA1\xD4\xB6\xB3\xCCID\xCA\xB1\xB3\xF6\xB4\xED\xA1\xA3\n"},
        {{0xFF, 0xFF}, "\xCA\xC2\xBC\xFE\xBC\xAF 'test_wire_set' \xD6\xD0\xD5\xD2\xB2\xBB\xB5\xBD\xD4\xB6\xB3\xCCID\xCE\xAA -1 \xB5\xC4\xCA\xC2\xBC\xFE\xA1\xA3\n"},
        {{0x00, 0x00}, "\xCA\xC2\xBC\xFE\xBC\xAF 'test_wire_set' \xD6\xD0\xD5\xD2\xB2\xBB\xB5\xBD\xD4\xB6\xB3\xCCID\xCE\xAA 0 \xB5\xC4\xCA\xC2\xBC\xFE\xA1\xA3\n"},
        {{0xF0, 0x07}, "\xCA\xC2\xBC\xFE\xBC\xAF 'test_wire_set' \xD6\xD0\xD5\xD2\xB2\xBB\xB5\xBD\xD4\xB6\xB3\xCCID\xCE\xAA 2032 \xB5\xC4\xCA\xC2\xBC\xFE\xA1\xA3\n"},
        {{uint8_t(upId), uint8_t(upId >> 8), 1, 0, 0, 0}, "\xCA\xC2\xBC\xFE 'test_wire_up' \xB2\xBB\xD4\xCA\xD0\xED\xB7\xA2\xCB\xCD\xB5\xBD\xBF\xCD\xBB\xA7\xB6\xCB\xA1\xA3\n"},
        {{uint8_t(noteId), uint8_t(noteId >> 8), 1, 0}, "\xCA\xC2\xBC\xFE 'test_wire_note' \xB5\xC4QvMemPacket\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3\xA1\xA3\n"},
        {{uint8_t(noteId), uint8_t(noteId >> 8), 1, 0, 0, 0, 0, 0}, "\xCA\xC2\xBC\xFE 'test_wire_note' \xB5\xC4QvMemPacket\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3\xA1\xA3\n"},
        {{uint8_t(noteId), uint8_t(noteId >> 8), 1, 0, 0, 0, 2, 0, 'a'}, "\xB5\xC4QvMemPacket\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3\xA1\xA3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // Clears the log so that a message from the case before cannot satisfy this one.
        logText.clear();
        QvMemPacket in;
        ASSERT_TRUE(in.LoadData(c.bytes.data(), int32_t(c.bytes.size()), nullptr, 0));
        EXPECT_EQ(QvEvent::ReadFromPacket(&in, &g_setWire), nullptr);
        EXPECT_TRUE(Logged(c.text)) << logText;
        EXPECT_EQ(QvEvent::GetFreeCount(), QV_EVENT_POOL_SIZE);
    }
    // A server-side set refuses what only the server sends.
    QvEventDefTable table;
    QvEventSet serverSet("test_server_side");
    QvEventDef down(table, "down_only", "", ED_S2C, &serverSet);
    serverSet.SetSide(1);
    // ID 1 is the only event of the set, so it is found and then refused for its direction.
    const uint8_t bytes[] = {0x01, 0x00};
    QvMemPacket in;
    ASSERT_TRUE(in.LoadData(bytes, 2, nullptr, 0));
    EXPECT_EQ(QvEvent::ReadFromPacket(&in, &serverSet), nullptr);
    EXPECT_TRUE(Logged("\xCA\xC2\xBC\xFE 'down_only' \xB2\xBB\xD4\xCA\xD0\xED\xB7\xA2\xCB\xCD\xB5\xBD\xB7\xFE\xCE\xF1\xB6\xCB\xA1\xA3\n"));
}

TEST_F(RemoteTest, InitPacketChecksTheCount) {
    QvMemPacket packet;
    packet.BeginWrite();
    ASSERT_TRUE(QvEvent::WriteInitPacket(&g_setWire, &packet, false));
    const int count = g_setWire.GetEventCount();
    // The name is written like a text argument: "test_wire_set" has 13 letters and the zero makes
    // 14. The event count follows in two bytes.
    std::vector<uint8_t> expected = {14, 0};
    for (char ch : std::string("test_wire_set")) expected.push_back(uint8_t(ch));
    expected.insert(expected.end(), {0, uint8_t(count), 0});
    EXPECT_EQ(Bytes(packet), expected);
    packet.BeginRead();
    EXPECT_TRUE(QvEvent::ReadInitPacket(&packet, false));

    // One event more on the other side: refused without reading further.
    expected[expected.size() - 2] = uint8_t(count + 1);
    // A marker byte behind the count. The position afterwards is one short of the end, which shows
    // that reading stopped right after the count did not match.
    expected.push_back(0xAB);
    ASSERT_TRUE(packet.LoadData(expected.data(), int32_t(expected.size()), nullptr, 0));
    EXPECT_FALSE(QvEvent::ReadInitPacket(&packet, false));
    EXPECT_TRUE(Logged("QvEventSet::ReadFromPacket : \xD4\xB6\xB3\xCC\xCA\xC2\xBC\xFE\xCA\xFD\xC1\xBF\xB2\xBB\xB7\xFB.\n"));
    EXPECT_EQ(packet.GetBytePos(), int32_t(expected.size()) - 1);

    packet.BeginWrite();
    // This packet holds a set name and nothing else, as the lookup fails before a count is needed.
    packet.WriteString("no_such_set");
    packet.BeginRead();
    EXPECT_FALSE(QvEvent::ReadInitPacket(&packet, false));
    EXPECT_TRUE(Logged("QvEvent::ReadInitPacket : \xB1\xBE\xB5\xD8\xD5\xD2\xB2\xBB\xB5\xBD\xCA\xC2\xBC\xFE\xBC\xAF\xBA\xCF 'no_such_set'.\n"));
    // Announces five bytes of text and supplies one.
    const uint8_t truncated[] = {5, 0, 'a'};
    ASSERT_TRUE(packet.LoadData(truncated, 3, nullptr, 0));
    EXPECT_FALSE(QvEvent::ReadInitPacket(&packet, false));
    EXPECT_TRUE(Logged("QvEvent::ReadInitPacket : \xB4\xD3QvMemPacket\xB6\xC1\xC8\xA1\xCA\xA7\xB0\xDC.\n"));
}

TEST_F(RemoteTest, InitPacketTableRenumbers) {
    QvMemPacket packet;
    packet.BeginWrite();
    ASSERT_TRUE(QvEvent::WriteInitPacket(&g_setTable, &packet, true));
    std::vector<uint8_t> expected = {15, 0};
    for (char ch : std::string("test_table_set")) expected.push_back(uint8_t(ch));
    // After the name's zero come the count of 2 and the entries, each a name with its length and a
    // two-byte ID. "test_table_a" has 12 letters, hence 13, and name[11] is the last letter, which
    // decides between ID 1 and 2.
    expected.insert(expected.end(), {0, 2, 0});
    for (const char* name : {"test_table_a", "test_table_b"}) {
        expected.insert(expected.end(), {13, 0});
        for (const char* at = name; *at; ++at) expected.push_back(uint8_t(*at));
        expected.insert(expected.end(), {0, uint8_t(name[11] == 'a' ? 1 : 2), 0});
    }
    EXPECT_EQ(Bytes(packet), expected);

    struct Case {
        std::vector<std::pair<std::string, uint16_t>> entries;
        const char* error;   // null: accepted
    };
    // Refused are an ID that is too large, a name nobody defined, an event outside this set, an ID
    // that reads as -1 and an ID used twice. The last case is accepted with 4 and 3, so the IDs
    // may leave gaps and need not follow the order of declaration. One-entry tables fail on their
    // entry and not on their count.
    const Case cases[] = {
        {{{"test_table_a", 0x7FFF}}, "QvEventSet::ReadFromPacket : \xCA\xC2\xBC\xFE'test_table_a'\xB5\xC4\xD4\xB6\xB3\xCCID\xB4\xED\xCE\xF3 '32767'.\n"},
        {{{"test_nothing", 3}}, "QvEventSet::ReadFromPacket : \xB1\xBE\xB5\xD8\xCE\xB4\xD5\xD2\xB5\xBD\xCA\xC2\xBC\xFE 'test_nothing'.\n"},
        {{{"test_wire_local", 3}}, "QvEventSet::ReadFromPacket : \xCA\xC2\xBC\xFE'test_wire_local'\xB5\xC4\xBC\xAF\xBA\xCF\xB4\xED\xCE\xF3 (''!='test_table_set').\n"},
        {{{"test_table_a", 0xFFFF}}, "QvEventSet::ReadFromPacket : \xCA\xC2\xBC\xFE'test_table_a'\xB5\xC4\xD4\xB6\xB3\xCCID\xB4\xED\xCE\xF3 '-1'.\n"},
        {{{"test_table_a", 9}, {"test_table_b", 9}},
         "QvEventSet::ReadFromPacket : \xB6\xC1\xC8\xA1\xB5\xBD'test_table_a'\xBA\xCD'test_table_b'\xB5\xC4\xD4\xB6\xB3\xCCID\xD6\xD8\xB8\xB4 '9'.\n"},
        {{{"test_table_a", 4}, {"test_table_b", 3}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries[0].first);
        logText.clear();
        packet.BeginWrite();
        // ReadFromPacket is called on the set itself, so these packets begin with the count and
        // not with the set's name.
        packet.WriteValue(uint16_t(c.entries.size()));
        for (const auto& [entryName, id] : c.entries) {
            packet.WriteString(entryName.c_str());
            packet.WriteValue(id);
        }
        packet.BeginRead();
        EXPECT_EQ(g_setTable.ReadFromPacket(&packet, true), c.error == nullptr);
        if (c.error) {
            EXPECT_TRUE(Logged(c.error)) << logText;
        }
    }
    EXPECT_EQ(g_evTableA.GetRemoteID(), 4);
    EXPECT_EQ(g_evTableB.GetRemoteID(), 3);
    EXPECT_EQ(g_setTable.GetEvent(3), &g_evTableB);
    // The old number 1 must no longer lead to an event once the table has moved both.
    EXPECT_EQ(g_setTable.GetEvent(1), nullptr);
    // Back to the set's own numbering.
    packet.BeginWrite();
    // The set is global, so IDs 1 and 2 are put back; otherwise a second run in the same process
    // would fail at the expected bytes above.
    packet.WriteValue(uint16_t(2));
    packet.WriteString("test_table_a");
    packet.WriteValue(uint16_t(1));
    packet.WriteString("test_table_b");
    packet.WriteValue(uint16_t(2));
    packet.BeginRead();
    EXPECT_TRUE(g_setTable.ReadFromPacket(&packet, true));
}
