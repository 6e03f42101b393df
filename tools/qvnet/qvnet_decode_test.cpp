/*
 * Feeds captured bytes to the decoder and compares the lines it prints, and tests the argument
 * parser and the capture file reader beside it. Captures are either spelled out byte by byte or
 * made by the server's own writers and QV_NetPacket, which holds writer and decoder to one wire
 * layout. A decoding test builds its frames, scrambles them where the case needs it and calls
 * Decode, which gathers the lines through the shared g_lines and returns them with the verdict.
 * Two tests also build a game world, and for that the event and object systems must be running;
 * whichever of the two comes first starts them.
 */
#include "qvnet_decode.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_sync_commands.h"
#include "gs_sync_formats.h"
#include "qv_event_broadcast.h"
#include "qv_event_queue.h"
#include "qv_mem_packet.h"
#include "qv_object.h"
#include "qv_net_packet.h"
#include "qv_net_test_peer.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace qv_net_test;

namespace {

// Global because QvNetDecodePrint is a plain function pointer: Record has no object or capture
// through which it could reach a local list.
std::vector<std::string> g_lines;
void Record(const std::string& line) { g_lines.push_back(line); }

// Joins the parts in the given order with nothing between them, so a message can be written as its
// id, its event id and its arguments.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Remote ids of the catalogue's numbering (byte order of the names).
const Bytes TEAM_DISMISS = {99, 0};
const Bytes S2C_CHAT = {0x10, 0x01};   // 272
const Bytes CRE_DIE = {124, 0};

// Holds its own copy of the lines, so a result stays readable after a later Decode has emptied
// g_lines.
struct Decoded {
    bool ok;
    std::vector<std::string> lines;
};

// Options come by value on purpose: a seed frame in the capture stores its seed in the options,
// and the copy keeps that seed from reaching the caller's next decode. g_lines is emptied first,
// so the result holds the lines of this capture alone.
Decoded Decode(const Bytes& capture, QvNetDecodeOptions options) {
    g_lines.clear();
    const bool ok = qvNetDecodeCapture(capture, options, &Record);
    return {ok, g_lines};
}

// Builds one compressed frame around the payload. The sequence number goes in before Compress, and
// the caller scrambles the returned bytes afterwards, because the decoder undoes the two in the
// opposite order: first the scrambling, then the compression.
Bytes Compressed(const Bytes& payload, uint16_t sequence) {
    qv_base::QvMemPacket packet(64000, 2040);
    packet.BeginWrite();
    packet.WriteData(payload.data(), int32_t(payload.size()));
    QV_NetPacket frame;
    EXPECT_TRUE(frame.Build(packet));
    frame.SetSequence(sequence);
    EXPECT_TRUE(frame.Compress());
    return Bytes(frame.GetData(), frame.GetData() + frame.GetLength());
}

}  // namespace

// Frame offsets follow from the sizes: the first upward frame is a 7 byte header and 4 message
// bytes (F8 03 63 00), so the second is reported at 11. Message 1017 carries one more byte than
// 1016, the system id 4 between the message id and the event id.
TEST(QvNetDecode, PrintsEventsOfBothDirectionsByName) {
    // The client's side: a request of the client object (1016) and of game system 4 (1017).
    const Bytes upward = Concat({MakeMessage(0, Concat({{0xF8, 0x03}, TEAM_DISMISS})),
                                 MakeMessage(1, Concat({{0xF9, 0x03, 4}, TEAM_DISMISS}))});
    QvNetDecodeOptions fromClient;
    fromClient.fromServer = false;
    const Decoded client = Decode(upward, fromClient);
    EXPECT_TRUE(client.ok);
    EXPECT_EQ(client.lines, (std::vector<std::string>{
                                "frame 0 at 0: flags 40 seq 0, message 1016 event c2s_team_dismiss()",
                                "frame 1 at 11: flags 40 seq 1, message 1017 system 4 event c2s_team_dismiss()",
                            }));

    // A bare message, as a log shows it.
    fromClient.message = true;
    // With message set the four bytes are the message itself, so no header is looked for and the
    // printed line has no frame number, flags or sequence.
    const Decoded bare = Decode({0xF8, 0x03, 99, 0}, fromClient);
    EXPECT_TRUE(bare.ok);
    EXPECT_EQ(bare.lines, std::vector<std::string>{"message 1016 event c2s_team_dismiss()"});

    // The server's side: the seed frame keys the rest, which is scrambled and partly compressed.
    const int32_t seed = 0x1234567;
    // Read in order: F5 03 is message 1013, 10 01 event 272, then c 2, c -1 (FF as a signed byte),
    // d 7 in four bytes, and two texts, each with a two byte length that counts its terminating
    // zero: 3 for "hi", 4 for C4 E3 'x'. The bytes outside ASCII must come out as \x escapes.
    const Bytes chat = Concat({{0xF5, 0x03}, S2C_CHAT, {2, 0xFF, 7, 0, 0, 0, 3, 0, 'h', 'i', 0, 4, 0, 0xC4, 0xE3, 'x', 0}});
    Bytes chatFrame = MakeMessage(1, chat);
    ScrambleFrame(chatFrame, seed);
    // Message 1014 for system 9. The 20 zero bytes after the event id are exactly its eight
    // arguments, so whatever is appended behind them has to be reported as left over.
    const Bytes die = Concat({{0xF6, 0x03, 9}, CRE_DIE, Bytes(12, 0), {0, 0, 0, 0, 0, 0, 0, 0}});
    // The 64 extra zeros give the compressor a long run to shrink and also test the "left over"
    // remark, which must not make the decode fail.
    Bytes dieFrame = Compressed(Concat({die, Bytes(64, 0)}), 2);
    ScrambleFrame(dieFrame, seed);
    // Text length 13 is "ServerClient" and its zero; B2 01 is 434 (0xB2 + 256). The local
    // catalogue has 435 events, so the line says "refused", yet the frame itself was readable and
    // the overall result stays true.
    Bytes enter = MakeMessage(3, {0xEB, 0x03, 13, 0, 'S', 'e', 'r', 'v', 'e', 'r', 'C', 'l', 'i', 'e', 'n', 't', 0, 0xB2, 0x01});
    ScrambleFrame(enter, seed);
    // 89 13 is 5001, a message without a decoding of its own: its three remaining bytes are
    // expected as a plain hex dump.
    Bytes other = MakeMessage(4, {0x89, 0x13, 1, 2, 3});
    ScrambleFrame(other, seed);
    // The seed frame has to stand first: the options carry no seed, and the four frames after it
    // can be read only with the one it announces.
    const Decoded server = Decode(Concat({MakeSeedFrame(110, uint32_t(seed)), chatFrame, dieFrame, enter, other}), {});
    // An assertion rather than an expectation, because the checks below index the lines and would
    // read past the end of a shorter list.
    ASSERT_EQ(server.lines.size(), 5u);
    EXPECT_TRUE(server.ok);
    // Compared from the colon on, which leaves out the frame's number and offset; 19088743 is
    // 0x1234567 in decimal.
    EXPECT_EQ(server.lines[0].substr(server.lines[0].find(':')), ": flags 44 seq 0, seed frame: version 110, seed 19088743");
    EXPECT_NE(server.lines[1].find("seq 1, message 1013 event s2c_chat(c 2, c -1, d 7, s \"hi\", S \"\\xC4\\xE3x\")"),
              std::string::npos) << server.lines[1];
    EXPECT_NE(server.lines[2].find("message 1014 system 9 event daz_cre_die(d 0, d 0, c 0, i 0, i 0, b 0, b 0, b 0) "
                                   "(64 bytes left over)"),
              std::string::npos) << server.lines[2];
    EXPECT_NE(server.lines[3].find("message 1003 enter game: set \"ServerClient\" with 434 events (435 here, refused)"),
              std::string::npos) << server.lines[3];
    EXPECT_NE(server.lines[4].find("message 5001, 3 bytes: 01 02 03"), std::string::npos) << server.lines[4];
}

TEST(QvNetDecode, NamesSyncCommands) {
    QvNetDecodeOptions oneMessage;
    oneMessage.message = true;
    // The bytes are message 1, system 5 and command 103 in two bytes; the one byte left, 0x80,
    // reads as a count of 0.
    const Decoded grid = Decode({0x01, 0x00, 5, 103, 0, 0x80}, oneMessage);
    ASSERT_EQ(grid.lines.size(), 1u);
    EXPECT_NE(grid.lines[0].find("system 5 command 103 (sync: s2c_grid_changed): count 0"), std::string::npos)
        << grid.lines[0];
    // Command 114 has no entry among the sync names, so the line must not claim one.
    const Decoded other = Decode({0x01, 0x00, 5, 114, 0}, oneMessage);
    ASSERT_EQ(other.lines.size(), 1u);
    EXPECT_EQ(other.lines[0].find("sync:"), std::string::npos) << other.lines[0];
}

// Every sync command's fields, from frames written by the server's writers.
TEST(QvNetDecode, PrintsSyncCommandsFieldByField) {
    // Static, so the address handed to the engine stays good after this test returns. The start-up
    // check makes the block run once for the process: the user record test has the same block, and
    // either test can run first or alone.
    static qv_base::QvEventBroadcast broadcast;
    if (!qv_base::qvEventSystemStarted()) {
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        broadcast.Init();
        qv_base::qvSetEngineBroadcast(&broadcast);
    }
    using Writer = std::function<void(qv_base::QvMemPacket*)>;
    CGameWorld server;
    // The first object of a fresh world gets id 1, and the expected text of command 103 relies on
    // it; another object created before this one would change the printed id.
    auto* npc = static_cast<CGameNpc*>(server.CreateObject(1006, 0, 0, 0));
    ASSERT_NE(npc, nullptr);
    npc->GetAttr().Name = "Wolf";
    npc->SetNpcId(31);
    npc->SetPos({300, 400, 0});
    SGsRareShowAttrib rare;
    rare.m_nId = 9;
    // The mask has two bits set, and two fields are expected behind it: the move speed and the
    // name.
    rare.m_wMask = 0x14;
    rare.m_MoveSpeed = SAttrValue{120, 0, 100};
    rare.m_strName = "Swift";
    SGsWalkBlock block;
    block.m_nX = 10;
    block.m_nY = 20;
    block.m_sN = 1;
    // Nine cells with three of them set, which the decoder sums up as "cells 9, blocked 3" instead
    // of listing them.
    block.m_cells = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const struct {
        uint16_t command;
        Writer write;
        const char* expect;
        bool ok;
    } cases[] = {
        {101, [](auto* p) { GsSyncWriteEnterScene(p, SGsEnterScene{500, 0, 7, "hills", 100, 100.5f, 0}); },
         "s2c_user_enter_scene): scene object 500, flags 0, scene 7, name \"hills\", position 100,100.5,0", true},
        {103,
         [&](auto* p) {
             GsSyncWriteGridCount(p, 1);
             GsSyncWriteCreatureInView(p, npc, CGameCreature::SYNC_STATE, false, false);
         },
         "count 1, [0] class CGameNpc, [0] id 1, [0] name \"Wolf\", [0] position 300,400, [0] level 1, [0] npc 31, "
         "[0] dialogue 0, [0] action 0",
         true},
        {104, [](auto* p) { GsSyncWriteGridLeave(p, std::vector<int32_t>{4, 5}); }, "count 2, [0] id 4, [1] id 5",
         true},
        {107, [](auto* p) { GsSyncWriteShowAttrib(p, SGsShowAttrib{9, 50, -1, 3}); },
         "id 9, hp percent 50, second percent -1, attribute 3", true},
        {112, [&](auto* p) { GsSyncWriteRareShowAttrib(p, rare); },
         "id 9, mask 0x0014, move speed 120+0x100%, name \"Swift\"", true},
        {113, [&](auto* p) { GsSyncWriteWalkBlock(p, block); }, "x 10, y 20, n 1, cells 9, blocked 3", true},
        {115, [](auto* p) { GsSyncWriteCredits(p, {SGsCredit{3, 250}}); }, "count 1, credit 3 250", true},
        {116,
         [](auto* p) {
             GsSyncWritePetIds(p, SGsPetIds{8, 0});
             GsPutU8(p, 1);
             GsSyncWritePetData(p, SGsPetData{0, 2, 40, 900});
             GsPutU8(p, 0);
         },
         "combat pet 8, non-combat pet 0, combat data 1, combat pet mode 0 kind 2 enjoy 40 close 900, non-combat data 0",
         true},
        {119, [](auto* p) { GsSyncWriteWarAreas(p, {5, 9}); }, "count 2, [0] 5, [1] 9", true},
        {121, [](auto* p) { GsSyncWriteIdString(p, 9, "cheap \"swords\""); },
         "id 9, slogan \"cheap \\x22swords\\x22\"", true},
        {123, [](auto* p) { GsSyncWriteObjectId(p, 9); }, "s2c_cre_scale_changed): id 9", true},
        {124, [](auto* p) { GsSyncWriteSetPosition(p, 9, 1.5f, 2, 1); }, "id 9, position 1.5,2, stop 1", true},
        // A cut command shows what it read and where it broke.
        {124, [](auto* p) { GsSyncWriteObjectId(p, 9); }, "s2c_creature_set_position): error: the command ends", false},
        {113,
         [](auto* p) {
             GsPutU32(p, 1);
             GsPutU32(p, 2);
             GsPutU16(p, 0xFFFF);   // n = -1
         },
         "s2c_walk_block): error", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        SCOPED_TRACE(c.expect);
        qv_base::QvMemPacket p(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        GsSyncBeginCommand(&p, 5, c.command);
        c.write(&p);
        // A packet that failed while being written would make the decoder look wrong for the
        // writer's mistake, so the case stops here.
        ASSERT_FALSE(p.IsError());
        QV_NetPacket frame;
        ASSERT_TRUE(frame.Build(p));
        const Decoded decoded = Decode(Bytes(frame.GetData(), frame.GetData() + frame.GetLength()), {});
        ASSERT_EQ(decoded.lines.size(), 1u);
        EXPECT_EQ(decoded.ok, c.ok);
        EXPECT_NE(decoded.lines[0].find(c.expect), std::string::npos) << decoded.lines[0];
        // Nothing may be left over even when the text matches: a field added to a writer but not
        // to the decoder shows up here.
        EXPECT_EQ(decoded.lines[0].find("left over"), std::string::npos) << decoded.lines[0];
    }
    server.Shutdown();
}

TEST(QvNetDecode, ReportsWhatCannotBeRead) {
    // Scrambled with seed 77, which the options below do not carry, so the decoder has no means to
    // undo it.
    Bytes scrambled = MakeMessage(0, Concat({{0xF5, 0x03}, S2C_CHAT}));
    ScrambleFrame(scrambled, 77);
    struct Case {
        const char* what;
        Bytes capture;
        bool fromServer;
        const char* said;
    };
    // Each capture breaks one thing. The incomplete frame announces 9 message bytes and holds 1,
    // so all its 8 bytes are left. FF 7F is event 32767. TEAM_DISMISS is a client event put into a
    // server message. The unterminated text has length 2 and just 'a' and 'b'. The last case sets
    // the compression flag on a plain payload.
    const Case cases[] = {
        {"scrambled without a seed", scrambled, true, "scrambled, and no seed is known"},
        {"bad header", {0x00, 0, 0, 1, 0, 0, 0, 9}, true, "bad frame header"},
        {"incomplete", {0x40, 0, 0, 9, 0, 0, 0, 1}, true, "incomplete frame, 8 bytes left"},
        {"unknown event", MakeMessage(0, {0xF5, 0x03, 0xFF, 0x7F}), true, "no event 32767"},
        {"wrong direction", MakeMessage(0, Concat({{0xF5, 0x03}, TEAM_DISMISS})), true, "does not travel this way"},
        {"text without zero", MakeMessage(0, Concat({{0xF5, 0x03}, S2C_CHAT, {1, 2, 3, 0, 0, 0, 2, 0, 'a', 'b'}})), true,
         "without its terminating zero"},
        {"system id missing", MakeMessage(0, {0xF9, 0x03}), false, "system id past the end"},
        {"broken compression", [] { Bytes f = MakeMessage(0, {1, 2, 3, 4}); f[0] |= 0x02; return f; }(), true,
         "broken compressed payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QvNetDecodeOptions options;
        options.fromServer = c.fromServer;
        const Decoded decoded = Decode(c.capture, options);
        EXPECT_FALSE(decoded.ok);
        ASSERT_FALSE(decoded.lines.empty());
        // The reason is looked for in the last line, so readable frames before the broken one
        // would not disturb the check.
        EXPECT_NE(decoded.lines.back().find(c.said), std::string::npos) << decoded.lines.back();
    }
}

// The entry message's user record, from a user written by the server's writer.
TEST(QvNetDecode, PrintsTheUserRecordFieldByField) {
    static qv_base::QvEventBroadcast broadcast;
    if (!qv_base::qvEventSystemStarted()) {
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        broadcast.Init();
        qv_base::qvSetEngineBroadcast(&broadcast);
    }
    // Declared outside the block, so the record is decoded from bytes alone after the world and
    // its user are gone.
    Bytes message;
    {
        CGameWorld world;
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        ASSERT_NE(user, nullptr);
        user->GetAttr().Name = "Blade";
        user->GetAttr().Level = 12;
        user->SetPos({100, 200, 0});
        SGsUserRecordTail tail;
        tail.m_nDbId = 77;
        tail.m_cLastInWar = 1;
        tail.m_dwPrivilege = 3;
        tail.m_dwClockA = 1000;
        tail.m_dwClockB = 2000;
        tail.m_cPrivLevel = 2;
        tail.m_dwFurther = 9;
        qv_base::QvMemPacket p(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        p.BeginWrite();
        p.WriteValue(uint16_t(1003));
        p.WriteString("ServerClient", 12);
        // The event count of the local catalogue; with 434 the entry line says "refused", as the
        // first test shows.
        p.WriteValue(uint16_t(435));
        ASSERT_TRUE(GsSyncWriteUserRecord(&p, user, 0xFF, tail));
        QV_NetPacket frame;
        ASSERT_TRUE(frame.Build(p));
        message.assign(frame.GetData(), frame.GetData() + frame.GetLength());
        world.Shutdown();
    }
    const Decoded whole = Decode(message, {});
    EXPECT_TRUE(whole.ok);
    ASSERT_EQ(whole.lines.size(), 1u);
    for (const char* field : {"user record: class 1005 CGameUser, id 1, params 0,0, dbid 77, war flag 1, flags 255, "
                              "name \"Blade\", level 12,",
                              "position 100,200,0", "pv 3, clock A 1000, clock B 2000, privilege level 2, further 9"}) {
        EXPECT_NE(whole.lines[0].find(field), std::string::npos) << whole.lines[0];
    }
    // Cut before the last value (the frame's byte count made to match): the
    // fields read are shown, then where it broke.
    message.resize(message.size() - 2);
    // Bytes 3 and 4 of the header are the message's byte count, low byte first. It must shrink
    // with the data, or the decoder would report an incomplete frame and not reach the record. A
    // count of 300 (2C 01), for instance, becomes 298 (2A 01).
    const uint16_t bytes = uint16_t((message[3] | message[4] << 8) - 2);
    message[3] = uint8_t(bytes);
    message[4] = uint8_t(bytes >> 8);
    const Decoded cut = Decode(message, {});
    EXPECT_FALSE(cut.ok);
    ASSERT_EQ(cut.lines.size(), 1u);
    EXPECT_NE(cut.lines[0].find("privilege level 2 error: the record ends or cannot be read after privilege level"),
              std::string::npos)
        << cut.lines[0];
}

TEST(QvNetDecode, ParsesItsArguments) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool fromServer;
        Bytes bytes;
        const char* error;
    };
    // "6300" shows that one word may hold several bytes, "abc" that half a byte is refused, and
    // 99999999999 does not fit a 32 bit seed. A missing file passes here because parsing only
    // keeps the path; opening it is left to qvNetReadCapture.
    const Case cases[] = {
        {{"F8", "03", "6300"}, true, true, {0xF8, 0x03, 0x63, 0x00}, ""},
        {{"--from", "client", "--seed", "0x10", "--message", "ab"}, true, false, {0xAB}, ""},
        {{"--from", "both", "ab"}, false, true, {}, "--from is client or server"},
        {{"abc"}, false, true, {}, "not hex bytes"},
        {{"zz"}, false, true, {}, "not hex bytes"},
        {{"--seed"}, false, true, {}, "needs a value"},
        {{"--seed", "99999999999", "00"}, false, true, {}, "bad --seed"},
        {{}, false, true, {}, "no bytes"},
        {{"--file", "/nonexistent/capture.bin"}, true, true, {}, ""},
        {{"--file", "x", "00"}, false, true, {}, "either --file or hex"},
    };
    for (const Case& c : cases) {
        // Fresh options for every case, since the parser changes only what the arguments mention
        // and a direction would otherwise carry over.
        QvNetDecodeOptions options;
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_EQ(qvNetParseDecode(c.args, options, bytes, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes);
            EXPECT_EQ(options.fromServer, c.fromServer);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    QvNetDecodeOptions options;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(qvNetParseDecode({"--message", "--file", "capture.bin"}, options, bytes, error)) << error;
    EXPECT_EQ(options.file, "capture.bin");
    EXPECT_TRUE(bytes.empty());
}

TEST(QvNetDecode, ReadsOnlyRegularCaptureFilesWithinTheLimit) {
    qv_test::ScratchDir dir{"qvnet_decode"};
    const std::string good = dir / "good.bin";
    ASSERT_TRUE(qv_test::WriteFile(good, Bytes{0xF8, 0x03, 0x63, 0x00}));
    const std::string empty = dir / "empty.bin";
    ASSERT_TRUE(qv_test::WriteFile(empty, Bytes{}));
    // Sparse: its size says too large without a byte on the disk.
    const std::string huge = dir / "huge.bin";
    ASSERT_TRUE(qv_test::WriteFile(huge, Bytes{1}));
    // One byte over 64 * 1024 * 1024 = 67108864, the smallest size that must be refused.
    std::filesystem::resize_file(huge, QV_NET_CAPTURE_LIMIT + 1);
    struct Case {
        std::string path;
        uint64_t limit;
        const char* error;
    };
    const Case cases[] = {
        {dir.Path().string(), QV_NET_CAPTURE_LIMIT, "is not a regular file"},
        {"/dev/zero", QV_NET_CAPTURE_LIMIT, "is not a regular file"},
        {"/nonexistent/capture.bin", QV_NET_CAPTURE_LIMIT, "cannot open"},
        {empty, QV_NET_CAPTURE_LIMIT, "is empty"},
        {huge, QV_NET_CAPTURE_LIMIT, "is larger than 67108864 bytes"},
        {good, 3, "is larger than 3 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts with a byte in it, so the check for an empty result proves that a failed read
        // clears the buffer.
        std::vector<uint8_t> bytes{9};
        std::string error;
        EXPECT_FALSE(qvNetReadCapture(c.path, bytes, error, c.limit));
        EXPECT_TRUE(bytes.empty());
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    // Four bytes pass with a limit of 4 and were refused above with 3, so the limit itself is
    // still allowed.
    ASSERT_TRUE(qvNetReadCapture(good, bytes, error, 4)) << error;
    EXPECT_EQ(bytes, (Bytes{0xF8, 0x03, 0x63, 0x00}));
}
