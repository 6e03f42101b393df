// The catalogue's network events on the wire: every argument format written
// and read back, the example frames, the entry count check and the init
// packet through the independent network peer.
#include "qv_declarations.h"

#include "qv_decl_shared_events.h"
#include "qv_event_test_util.h"
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_packet.h"
#include "qv_net_test_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qv_base;
using qv_net_test::Bytes;

namespace {

// This number stands for three things at once: the network events counted in the catalogue, the
// set's own event count and the 16-bit count in the init packet, where 435 (0x01B3) is sent as B3
// 01. A network event added to or taken from the catalogue needs a change here.
constexpr int WIRE_NETWORK_EVENTS = 435;

// Sorts and numbers the shared set at first need, so later tests in the same process find the
// remote ids already given. When the set is already sorted its side is left as it is, so the
// fixture sets the side itself.
QvEventSet* WireSortedSet() {
    QvEventSet* set = GetServerClientEventSet();
    if (!set->IsSorted()) {
        set->SetSide(0);
        set->SortAndNumber();
    }
    return set;
}

Bytes Written(const QvMemPacket& packet) {
    return Bytes(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
}

// Low byte first, as the id stands at the head of a written event: id 99 gives 99, 0.
Bytes Id(const QvEventDef& event) {
    return {uint8_t(event.GetRemoteID()), uint8_t(event.GetRemoteID() >> 8)};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Arguments of every letter the catalogue uses, distinct per place, and the
// storage they point to.
struct ArgumentSet {
    QvArg args[QvArg::MAX_ARG];
    // The letter 'I' passes its 64-bit value by address, so the value needs a place that lives as
    // long as the arguments.
    int64_t wide[QvArg::MAX_ARG] = {};
    std::string texts[QvArg::MAX_ARG];
    QvMemPacket packet{64, 16};

    // The words for 'I', 's', 'S' and 'm' are addresses of this object's own members. A copy would
    // still point into the original, so build the set in place and keep it alive until the
    // read-back is done.
    explicit ArgumentSet(const QvEventDef& event) {
        packet.BeginWrite();
        // The inner packet gets both a whole value and loose bits, so that an 'm' argument losing
        // either part is noticed. 0x2D is 101101 in binary and fills the six bits exactly.
        packet.WriteValue(int32_t(0x5A5A1234));
        uint32_t bits = 0x2D;
        packet.SerializeBits(&bits, 6);
        for (int i = 0; i < event.GetArgCount(); ++i) {
            const char letter = event.GetArgType(i);
            QvArgWord word = 0;
            switch (letter) {
            case 'b': word = 1; break;
            // 0xF0 + i as int8_t is negative (-16 for the first place) and is widened with its
            // sign, so a reader that fills the upper bits with zeros fails the whole-word
            // comparison.
            case 'c': word = QvArgWord(int64_t(int8_t(0xF0 + i))); break;
            // The top bit of the 16-bit value is set, which shows up a reader that treats it as
            // signed.
            case 'w': word = 0xBEE0 + i; break;
            case 'd':
            // These lie just above the smallest 32-bit integer, so the sign has to survive the
            // widening to a word.
            case 'i': word = QvArgWord(int64_t(int32_t(0x80000001u + i))); break;
            // 1.5 plus a small whole number is exact in a float, so the read-back can compare bits
            // instead of allowing a tolerance.
            case 'f': word = QvArg::FloatWord(1.5f + float(i)); break;
            case 'I':
                wide[i] = int64_t(0x1122334455667788) + i;
                word = reinterpret_cast<QvArgWord>(&wide[i]);
                break;
            case 's':   // a full slot: 127 characters
                texts[i] = std::string(127, char('a' + i));
                word = reinterpret_cast<QvArgWord>(texts[i].c_str());
                break;
            case 'S':   // far longer than a slot
                // 600 letters and four bytes above 0x7F: the text must come back whole, with the
                // high bytes unchanged.
                texts[i] = std::string(600, char('A' + i)) + "\xC4\xE3\xBA\xC3";
                word = reinterpret_cast<QvArgWord>(texts[i].c_str());
                break;
            case 'm': word = reinterpret_cast<QvArgWord>(&packet); break;
            // A letter new to the catalogue fails here instead of going out with a zero word; it
            // then needs a case in this switch and one in ExpectReadBack.
            default: ADD_FAILURE() << "letter " << letter; break;
            }
            args[i] = QvArg(letter, word);
        }
    }

    // Follows the pointer words into what was read, so it has to run before the event instance is
    // freed.
    void ExpectReadBack(const QvEventDef& event, const QvArgWord* words) const {
        for (int i = 0; i < event.GetArgCount(); ++i) {
            SCOPED_TRACE(std::string("argument ") + std::to_string(i) + " '" + event.GetArgType(i) + "'");
            const QvArgWord sent = args[i].m_word;
            switch (event.GetArgType(i)) {
            case 'b':
            case 'c':
            case 'd':
            // The entire word is compared, sign extension included, while 'w' and 'f' below are
            // held only to their low 32 bits.
            case 'i': EXPECT_EQ(words[i], sent); break;
            case 'w':
            case 'f': EXPECT_EQ(uint32_t(words[i]), uint32_t(sent)); break;
            // The word is an address; memcmp compares the eight bytes there without asking for any
            // alignment.
            case 'I': EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(words[i]), &wide[i], 8), 0); break;
            case 's':
            // With a std::string on one side this compares the characters, not the addresses.
            case 'S': EXPECT_EQ(reinterpret_cast<const char*>(words[i]), texts[i]); break;
            case 'm': {
                auto* got = reinterpret_cast<QvMemPacket*>(words[i]);
                int32_t value = 0;
                uint32_t bits = 0;
                // Reading moves the inner packet's position, so this case works once per received
                // event. A failed ASSERT leaves only this function; the calling test goes on.
                ASSERT_TRUE(got->ReadValue(value));
                got->SerializeBits(&bits, 6);
                EXPECT_EQ(value, 0x5A5A1234);
                EXPECT_EQ(bits, 0x2Du);
                EXPECT_FALSE(got->IsError());
                break;
            }
            }
        }
    }
};

// Holds the shared event set and switches its side, 0 for the client and 1 for the server. The
// side decides which direction may be written or read, so a test sets it before each such step.
struct CatalogueWireTest : qv_test::EventSystemTest {
    QvEventSet* set = nullptr;
    void SetUp() override {
        // The events have to be declared before WireSortedSet sorts and numbers them.
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        set = WireSortedSet();
        set->SetSide(0);
    }
    void TearDown() override {
        // The set outlives the test, so a side left at 1 would carry over into the next one.
        set->SetSide(0);
        EventSystemTest::TearDown();
    }
    // Writes as one side and reads as the other; answers the words read.
    QvEvent* RoundTrip(const QvEventDef& event, const ArgumentSet& values, QvMemPacket& packet) {
        // The event's direction picks the writer: ED_C2S is written on side 0 and read on side 1,
        // and an event without that flag goes the other way round.
        const bool fromClient = (event.GetFlags() & ED_C2S) != 0;
        set->SetSide(fromClient ? 0 : 1);
        packet.BeginWrite();
        if (!QvEvent::WriteToPacket(&packet, &event, event.GetArgCount(), values.args)) return nullptr;
        // The side must change between writing and reading, because ReadFromPacket refuses an
        // event travelling in the wrong direction for the current side.
        set->SetSide(fromClient ? 1 : 0);
        const Bytes bytes = Written(packet);
        QvMemPacket received(64000, 2040);
        // No bit buffer is handed over, so everything the event carries, even the six loose bits
        // inside an 'm' argument, has to come out of the plain bytes.
        if (!received.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return nullptr;
        QvEvent* instance = QvEvent::ReadFromPacket(&received, set);
        // Catches a reader that takes fewer bytes than the writer produced, which matching values
        // alone would not show. The instance goes to the caller, who frees it.
        EXPECT_EQ(received.GetBytePos(), received.GetContentBytes()) << "bytes left over";
        return instance;
    }
};

}  // namespace

TEST_F(CatalogueWireTest, EveryNetworkEventRoundTripsWithItsFormat) {
    int checked = 0;
    for (const SDeclaredEvent& declared : qvDeclaredEvents()) {
        const QvEventDef& event = *declared.m_pEvent;
        // Local events have no wire form and do not count towards the total.
        if (!event.IsNetwork()) continue;
        SCOPED_TRACE(event.GetName());
        const ArgumentSet values(event);
        QvMemPacket packet(64000, 2040);
        QvEvent* instance = RoundTrip(event, values, packet);
        ASSERT_NE(instance, nullptr);
        QvArgWord words[QvArg::MAX_ARG];
        const QvEventDef* read = nullptr;
        ASSERT_TRUE(QvEvent::GetEventArgs(instance, words, &read));
        // Compares addresses: the id must lead back to the very definition that was written, not
        // to one with the same format.
        EXPECT_EQ(read, &event);
        values.ExpectReadBack(event, words);
        QvEvent::Free(instance);
        ++checked;
    }
    // Guards against a loop that skipped events, which would otherwise pass without having tested
    // them.
    EXPECT_EQ(checked, WIRE_NETWORK_EVENTS);
    // Nothing may be logged on the way, not even for the 127-character texts that just fill a
    // slot.
    EXPECT_EQ(logText, "");
}

TEST_F(CatalogueWireTest, ExampleFramesHaveTheirBytes) {
    struct Case {
        const char* name;
        std::vector<QvArg> args;
        Bytes after;   // bytes after the 16-bit remote id
    };
    // Eight different bytes make the order visible: 8 goes first and 1 last. The argument holds
    // this variable's address, so it has to outlive the cases.
    const int64_t playerId = 0x0102030405060708;
    // Numbers travel low byte first. The float 1.0 is 0x3F800000 and becomes 0, 0, 0x80, 0x3F;
    // -2.0 is 0xC0000000 and becomes 0, 0, 0, 0xC0. A bool takes one byte, and the integer -1 four
    // bytes of 0xFF.
    const Case cases[] = {
        {"c2s_team_dismiss", {}, {}},
        {"user_accept_revive", {}, {}},
        {"vuv_divide_a_item", {int8_t(1), int8_t(2), int8_t(3), int8_t(4), int8_t(5), int8_t(6), int8_t(7)}, {1, 2, 3, 4, 5, 6, 7}},
        {"c2s_team_invite_by_id", {QvArg('I', reinterpret_cast<QvArgWord>(&playerId))}, {8, 7, 6, 5, 4, 3, 2, 1}},
        // "s" travels like "S": a 16-bit length counting the zero, the bytes, the zero.
        {"c2s_team_invite_by_name", {QvArg("ab")}, {3, 0, 'a', 'b', 0}},
        {"c2s_chat", {QvArg::Int(5), QvArg("hi"), QvArg::Text("yo")}, {5, 0, 0, 0, 3, 0, 'h', 'i', 0, 3, 0, 'y', 'o', 0}},
        {"user_move_to", {1.0f, -2.0f, int8_t(3)}, {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 3}},
        {"vuv_update_bank_item", {true, QvArg::Int(1), QvArg::Int(2), QvArg::Int(3), false, QvArg::Int(-1), QvArg::Int(0),
                                  QvArg::Int(0x01020304)},
         {1, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QvEventDef& event = *qvFindDeclaredEvent(c.name)->m_pEvent;
        QvMemPacket packet(64000, 2040);
        packet.BeginWrite();
        ASSERT_TRUE(QvEvent::WriteToPacket(&packet, &event, int(c.args.size()), c.args.data()));
        // The id is taken from the definition, so these cases pin down only the argument bytes and
        // survive a renumbering.
        EXPECT_EQ(Written(packet), Concat({Id(event), c.after}));
    }

    // The client object's sender frames an event as message 1016: F8 03, then the event.
    QvMemPacket message(64000, 2040);
    message.BeginWrite();
    message.WriteValue(uint16_t(1016));
    ASSERT_TRUE(QvEvent::WriteToPacket(&message, &g_evc2s_team_dismiss, 0, nullptr));
    // Here the id is spelled out: 99 belongs to c2s_team_dismiss and has to be changed if the
    // numbering moves.
    EXPECT_EQ(Written(message), (Bytes{0xF8, 0x03, 99, 0}));
    QV_NetPacket frame;
    ASSERT_TRUE(frame.Build(message));
    // Seven header bytes stand before the four bytes of the message, whose length matches the 4 in
    // the header.
    EXPECT_EQ(Bytes(frame.GetData(), frame.GetData() + frame.GetLength()),
              (Bytes{0x40, 0, 0, 4, 0, 0, 0, 0xF8, 0x03, 99, 0}));
}

TEST_F(CatalogueWireTest, EventsOfTheWrongKindOrDirectionAreNotWritten) {
    QvMemPacket packet(64000, 2040);
    packet.BeginWrite();
    const QvArg chat[] = {QvArg(int8_t(1)), QvArg(int8_t(2)), QvArg(3), QvArg("a"), QvArg::Text("b")};
    EXPECT_FALSE(QvEvent::WriteToPacket(&packet, &g_evs2c_chat, 5, chat));   // a server event, client side
    const QvArg one[] = {QvArg(1)};
    EXPECT_FALSE(QvEvent::WriteToPacket(&packet, qvFindDeclaredEvent("cre die")->m_pEvent, 0, nullptr));
    EXPECT_FALSE(QvEvent::WriteToPacket(&packet, qvFindDeclaredEvent("PetShortcut")->m_pEvent, 1, one));
    // Wrong number or kind of arguments.
    EXPECT_FALSE(QvEvent::WriteToPacket(&packet, &g_evc2s_team_dismiss, 1, one));
    // The count is right this time, but an integer stands where the event takes a text.
    EXPECT_FALSE(QvEvent::WriteToPacket(&packet, &g_evc2s_team_invite_by_name, 1, one));
    // Five refusals after a single BeginWrite leave the packet empty, so a refused event does not
    // even leave its id behind.
    EXPECT_EQ(packet.GetContentBytes(), 0);

    // Read on the client, a client-to-server event is refused.
    set->SetSide(1);
    packet.BeginWrite();
    // The same arguments that were refused above are accepted on side 1, which proves that the
    // direction was the reason.
    ASSERT_TRUE(QvEvent::WriteToPacket(&packet, &g_evs2c_chat, 5, chat));
    set->SetSide(0);
    // c2s_team_dismiss has no arguments, so its two id bytes are a complete event and only the
    // direction can get it refused.
    Bytes upward = Concat({Id(g_evc2s_team_dismiss)});
    QvMemPacket in(64000, 2040);
    ASSERT_TRUE(in.LoadData(upward.data(), int32_t(upward.size()), nullptr, 0));
    EXPECT_EQ(QvEvent::ReadFromPacket(&in, set), nullptr);
    // An id outside the set is refused.
    const Bytes outside = {uint8_t(WIRE_NETWORK_EVENTS + 1), uint8_t((WIRE_NETWORK_EVENTS + 1) >> 8)};
    ASSERT_TRUE(in.LoadData(outside.data(), 2, nullptr, 0));
    EXPECT_EQ(QvEvent::ReadFromPacket(&in, set), nullptr);
}

TEST_F(CatalogueWireTest, IncomingTextsAreCheckedForTheirZeroAndTheirSlot) {
    // "c2s_team_invite_by_name" ("s") as the server reads it.
    set->SetSide(1);
    const Bytes id = Id(g_evc2s_team_invite_by_name);
    struct Case {
        const char* name;
        Bytes text;       // the stored form after the id
        bool accepted;
        std::string read;
        // Null means that no particular text is expected; for an accepted case the log must then
        // stay empty.
        const char* logged;
    };
    // 201 counts the 200 letters and the zero. Being longer than the slot is no error: the reader
    // keeps the first 127 letters and logs it.
    Bytes longText = {201, 0};
    for (int i = 0; i < 200; ++i) longText.push_back('x');
    longText.push_back(0);
    // The length of 4 covers exactly the four letters, so the last counted byte is 'd' where the
    // zero should stand.
    Bytes unterminated = {4, 0, 'a', 'b', 'c', 'd'};
    // A full slot is length 128, 127 letters and the zero. The last two cases break the length
    // itself: 0 leaves no room even for the zero, and 9 promises more than the two bytes that
    // follow.
    const Case cases[] = {
        {"exact", {3, 0, 'a', 'b', 0}, true, "ab", nullptr},
        {"slot size", [] { Bytes b = {128, 0}; b.insert(b.end(), 127, 'y'); b.push_back(0); return b; }(), true,
         std::string(127, 'y'), nullptr},
        {"longer than the slot", longText, true, std::string(127, 'x'),
         "\xB3\xAC\xB9\xFD 127 \xD7\xD6\xBD\xDA"},
        {"no terminating zero", unterminated, false, "", "\xC8\xB1\xC9\xD9\xBD\xE1\xCE\xB2\xB5\xC4 0"},
        {"zero length", {0, 0}, false, "", nullptr},
        {"length past the end", {9, 0, 'a', 0}, false, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logText.clear();
        const Bytes bytes = Concat({id, c.text});
        QvMemPacket in(64000, 2040);
        ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
        QvEvent* instance = QvEvent::ReadFromPacket(&in, set);
        EXPECT_EQ(instance != nullptr, c.accepted);
        if (instance != nullptr) {
            QvArgWord words[QvArg::MAX_ARG];
            ASSERT_TRUE(QvEvent::GetEventArgs(instance, words));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(words[0])), c.read);
            QvEvent::Free(instance);
        } else {
            // Each refusal has to name the reading function in the log, also where the case lists
            // no text of its own.
            EXPECT_TRUE(Logged("QvEvent::ReadFromPacket"));
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(Logged(c.logged)) << logText;
        }
        if (c.accepted && c.logged == nullptr) {
            EXPECT_EQ(logText, "");
        }
    }
}

// Message 1003 carries the set's name and the server's count; only the count is checked.
TEST_F(CatalogueWireTest, EnteringTheWorldChecksTheServersEventCount) {
    const char* mismatch = "QvEventSet::ReadFromPacket : \xD4\xB6\xB3\xCC\xCA\xC2\xBC\xFE\xCA\xFD\xC1\xBF\xB2\xBB\xB7\xFB.\n";
    struct Case {
        const char* setName;
        int count;
        bool accepted;
    };
    // The counts one below, one above and zero show that only equality passes. The last case has
    // the right count but a name in lower case, and is refused for the name.
    const Case cases[] = {
        {"ServerClient", WIRE_NETWORK_EVENTS, true},
        {"ServerClient", WIRE_NETWORK_EVENTS - 1, false},
        {"ServerClient", WIRE_NETWORK_EVENTS + 1, false},
        {"ServerClient", 0, false},
        {"serverclient", WIRE_NETWORK_EVENTS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setName) + " " + std::to_string(c.count));
        logText.clear();
        QvMemPacket packet(64000, 2040);
        packet.BeginWrite();
        packet.WriteString(c.setName);
        packet.WriteValue(uint16_t(c.count));
        // Turns the packet just written back to reading, so no copy has to be loaded.
        packet.BeginRead();
        EXPECT_EQ(QvEvent::ReadInitPacket(&packet, false), c.accepted);
        // The mismatch text belongs to a wrong count alone: it must be missing both on success and
        // when the name was the reason.
        const bool countRefused = !c.accepted && std::strcmp(c.setName, "ServerClient") == 0;
        EXPECT_EQ(Logged(mismatch), countRefused) << logText;
        // The client keeps its own numbering whatever the server sent.
        EXPECT_EQ(g_evTestRemote.GetRemoteID(), 67);
        EXPECT_EQ(set->GetEventCount(), WIRE_NETWORK_EVENTS);
    }
}

// The init packet made by the client's event system crosses a real connection
// to the independent peer, which checks its bytes and sends it back.
TEST_F(CatalogueWireTest, InitPacketRoundTripsThroughTheNetworkPeer) {
    using namespace qv_net_test;
    FakeClock clock;
    QV_NetDeviceStd device{clock.Function()};
    ClientEvents events;
    TestPeer peer;
    ASSERT_TRUE(device.Init(nullptr));
    ASSERT_TRUE(peer.Listen());
    QV_NetClientTcp* client = device.CreateClient(QV_NET_KIND_TCP);
    ASSERT_TRUE(client->Open(nullptr, 0, &events));
    ASSERT_TRUE(client->Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    // Each step updates the device and lets the peer receive, because both ends live in this test
    // and neither moves without being called.
    auto until = [&](const std::function<bool()>& done) {
        return PumpUntil([&] { device.Update(0); peer.Receive(0); }, done, {peer.Handle()});
    };
    // The client first waits for a seed, and it reports the connection only after the peer's seed
    // frame has come in.
    ASSERT_TRUE(until([&] { return client->GetState() == QV_NET_STATE_WAIT_SEED; }));
    const int32_t seed = 0x13579BD;
    peer.Send(MakeSeedFrame(110, uint32_t(seed)));
    ASSERT_TRUE(until([&] { return !events.connects.empty(); }));

    QvMemPacket init(64000, 2040);
    init.BeginWrite();
    ASSERT_TRUE(QvEvent::WriteInitPacket(set, &init, false));
    ASSERT_TRUE(client->Send(init));
    // 7 bytes of frame header and 17 of content: 2 for the text length, 13 for "ServerClient" with
    // its zero, 2 for the count.
    ASSERT_TRUE(until([&] { return peer.Received().size() >= 7 + 17; }));
    Bytes expectedFrame = MakeMessage(0, {13, 0, 'S', 'e', 'r', 'v', 'e', 'r', 'C', 'l', 'i', 'e', 'n', 't', 0,
                                          uint8_t(WIRE_NETWORK_EVENTS), uint8_t(WIRE_NETWORK_EVENTS >> 8)});
    // The peer keeps the bytes as they came, so the expected frame is scrambled with the same seed
    // before the comparison.
    ScrambleFrame(expectedFrame, seed);
    EXPECT_EQ(peer.Received(), expectedFrame);

    // Back from the peer: the same count enters, a count one short does not.
    const Bytes good = {13, 0, 'S', 'e', 'r', 'v', 'e', 'r', 'C', 'l', 'i', 'e', 'n', 't', 0,
                        uint8_t(WIRE_NETWORK_EVENTS), uint8_t(WIRE_NETWORK_EVENTS >> 8)};
    Bytes bad = good;
    // Bytes 0 and 1 are the length and 2 to 14 the name with its zero, so 15 is the low byte of
    // the count. B3 becomes B2 and the count 434; the high byte stays 1.
    bad[15] = uint8_t(WIRE_NETWORK_EVENTS - 1);
    std::vector<bool> results;
    events.onReceive = [&](QV_NetClientTcp&, QvMemPacket& packet) {
        results.push_back(QvEvent::ReadInitPacket(&packet, false));
    };
    Bytes first = MakeMessage(1, good);
    ScrambleFrame(first, seed);
    Bytes second = MakeMessage(2, bad);
    ScrambleFrame(second, seed);
    // Both frames go out in one send, so the client has to find the border between them itself.
    peer.Send(Concat({first, second}));
    ASSERT_TRUE(until([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
    // A refused count is only the result of ReadInitPacket; the connection reports no error for
    // it.
    EXPECT_EQ(events.errors, 0);
    // Closed and shut down while events is still alive: it was declared after the device and would
    // be destroyed before it.
    client->Close(0);
    device.Shutdown();
}
