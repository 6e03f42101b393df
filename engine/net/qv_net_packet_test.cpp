/*
 * Checks the wire frames of QV_NetPacket byte for byte, together with the session key, the XOR
 * copy and the sequence numbers. Most tests make a frame by hand or with helpers such as MakeFrame
 * and ScrambleFrame, parse it from a buffer, change or unpack it, and compare the bytes with a
 * frame made independently. A parsed frame may go on reading its buffer, so each buffer outlives
 * the reads, and several tests also compare it with a copy to show that it was only read. The XOR
 * version in use is shared state that one test switches and then restores.
 */
#include "qv_net_packet.h"
#include "qv_net_packet_impl.h"

#include "qv_mem_packet.h"
#include "qv_net_test_peer.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <vector>

using namespace qv_net_test;
using qv_base::QvMemPacket;

namespace {

// The const reference picks the const GetData, which unscrambles a waiting payload but does not
// copy a plain frame in. The other overload would go through Own and end the reading in place that
// some tests are about.
Bytes FrameBytes(const QV_NetPacket& frame) { return Bytes(frame.GetData(), frame.GetData() + frame.GetLength()); }

}  // namespace

// The 9 bits take (9 + 7) / 8 = 2 bytes, so the data size is 2 + 3 = 5 and the byte part starts at
// offset 9. 0x1A5 lies low byte first, as A5 01.
TEST(QV_NetPacket, BuildPutsBitPartBeforeBytePart) {
    QvMemPacket packet(64000, 2040);
    packet.BeginWrite();
    uint32_t bits = 0x1A5;   // 9 bits
    packet.SerializeBits(&bits, 9);
    packet.WriteValue(uint16_t(0x0B0A));
    packet.WriteValue(uint8_t(0xCC));

    QV_NetPacket frame;
    ASSERT_TRUE(frame.Build(packet));
    // This has to follow Build, which writes sequence number 0.
    frame.SetSequence(0x0102);
    EXPECT_EQ(FrameBytes(frame), (Bytes{0x40, 9, 0, 5, 0, 0x02, 0x01, 0xA5, 0x01, 0x0A, 0x0B, 0xCC}));

    QvMemPacket out(64000, 2040);
    ASSERT_TRUE(frame.Unpack(out));
    EXPECT_EQ(out.GetMode(), QvMemPacket::MODE_READ);
    EXPECT_EQ(out.GetContentBits(), 9);
    EXPECT_EQ(BytePart(out), (Bytes{0x0A, 0x0B, 0xCC}));
    uint32_t back = 0;
    // Unpack left the packet in read mode, so the call that wrote the bits above now fills back
    // from them.
    out.SerializeBits(&back, 9);
    EXPECT_EQ(back, 0x1A5u);
}

// With a bit size of 0 nothing is reserved for bits: the data size is the 4 bytes of the value,
// lowest byte first right behind the header.
TEST(QV_NetPacket, BuildWithoutBitsStartsBytePartAtOffsetSeven) {
    QvMemPacket packet(64000, 2040);
    packet.BeginWrite();
    packet.WriteValue(uint32_t(0xDDCCBBAA));
    QV_NetPacket frame;
    ASSERT_TRUE(frame.Build(packet));
    EXPECT_EQ(FrameBytes(frame), (Bytes{0x40, 0, 0, 4, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD}));
}

// The payload is a 16-bit type and two 32-bit values, 2 + 4 + 4 = 10 bytes, and SetSystem turns
// flags 0x40 into 0x44. The frame is compared with the helper's and also with literal bytes, so a
// mistake shared by Build and the helper would still show.
TEST(QV_NetPacket, SystemFramesMatchTheWireForm) {
    QvMemPacket packet(64000, 2040);
    packet.BeginWrite();
    packet.WriteValue(uint16_t(11));
    packet.WriteValue(uint32_t(110));
    packet.WriteValue(uint32_t(0x12345678));
    QV_NetPacket frame;
    ASSERT_TRUE(frame.Build(packet));
    frame.SetSystem();
    EXPECT_EQ(FrameBytes(frame), MakeSeedFrame(110, 0x12345678, 0));
    EXPECT_EQ(FrameBytes(frame),
              (Bytes{0x44, 0, 0, 10, 0, 0, 0, 11, 0, 110, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));
}

// Expected is what ParseHeader returns: 0 to wait for more bytes, -1 for a bad header, else the
// frame's length. A null log means that nothing may be logged.
TEST(QV_NetPacket, HeaderChecks) {
    struct Case {
        const char* name;
        Bytes bytes;
        int expected;
        const char* log;
    };
    const Bytes body(64255, 0x11);
    // The announced size and the bytes really present (have, at most the 64255 of body) are
    // separate, so a case can announce more than it delivers.
    auto withData = [&](uint8_t flags, uint16_t bits, uint16_t size, size_t have) {
        Bytes b{flags, uint8_t(bits), uint8_t(bits >> 8), uint8_t(size), uint8_t(size >> 8), 0, 0};
        b.insert(b.end(), body.begin(), body.begin() + long(have));
        return b;
    };
    // The version is the top three flag bits: 0x20 is 1, 0x40 is 2 and 0x60 is 3. The limits are
    // tried on both sides; 2040 bits fill 255 bytes, giving 7 + 255 = 262. The case of size 64256
    // has one payload byte too few as well, so its -1 shows that a bad size is refused at once
    // instead of waited for.
    const Case cases[] = {
        {"six bytes wait", {0x40, 0, 0, 1, 0, 0}, 0, nullptr},
        {"plain ok", withData(0x40, 0, 1, 1), 8, nullptr},
        {"scrambled version 2 ok", withData(0x41, 0, 1, 1), 8, nullptr},
        {"all flag bits ok", withData(0x47, 0, 1, 1), 8, nullptr},
        {"version 1 fails", withData(0x20, 0, 1, 1), -1, "QvNet: net packet flag error\n"},
        {"version 3 fails", withData(0x60, 0, 1, 1), -1, "QvNet: net packet flag error\n"},
        {"zero flags fail", withData(0x00, 0, 1, 1), -1, "QvNet: net packet flag error\n"},
        {"bits 2040 ok", withData(0x40, 2040, 255, 255), 262, nullptr},
        {"bits 2041 fail", withData(0x40, 2041, 256, 256), -1, "QvNet: net packet bit size error (2041)\n"},
        {"size 0 fails", withData(0x40, 0, 0, 0), -1, "QvNet: net packet size error (0)\n"},
        {"size 64255 ok", withData(0x40, 0, 64255, 64255), 64262, nullptr},
        {"size 64256 fails", withData(0x40, 0, 64256, 64255), -1, "QvNet: net packet size error (64256)\n"},
        {"announced more than present waits", withData(0x40, 0, 100, 99), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        QV_NetPacket frame;
        EXPECT_EQ(frame.ParseHeader(c.bytes.data(), int(c.bytes.size())), c.expected);
        if (c.log) {
            EXPECT_EQ(log.Text(), c.log);
        } else {
            EXPECT_EQ(log.Text(), "");
        }
        // Only a positive result stands for a parsed frame; after 0 or -1 there is no frame to
        // compare.
        if (c.expected > 0) {
            EXPECT_EQ(frame.GetLength(), c.expected);
            EXPECT_EQ(FrameBytes(frame), Bytes(c.bytes.begin(), c.bytes.begin() + c.expected));
        }
    }
}

// The buffer holds 10 + 8 bytes. The result 10 is what a caller skips to reach the second frame,
// and the frame's length must stop there too.
TEST(QV_NetPacket, ParseTakesOnlyTheFirstOfCoalescedFrames) {
    Bytes two = MakeMessage(0, {1, 2, 3});
    const Bytes second = MakeMessage(1, {4});
    two.insert(two.end(), second.begin(), second.end());
    QV_NetPacket frame;
    ASSERT_EQ(frame.ParseHeader(two.data(), int(two.size())), 10);
    EXPECT_EQ(FrameBytes(frame), MakeMessage(0, {1, 2, 3}));
}

TEST(QV_NetPacket, SessionKeyFollowsTheSeed) {
    uint8_t key[QV_NET_KEY_SIZE];
    // Zero, both ends of the int32_t range and negative seeds are included because both ends of a
    // connection must derive the same key from any seed.
    for (int32_t seed : {0, 1, 12345, 0x7FFFFFFF, -1, -1000000, int32_t(0x80000000)}) {
        SCOPED_TRACE(seed);
        qvNetMakeSessionKey(seed, key);
        EXPECT_EQ(Bytes(key, key + QV_NET_KEY_SIZE), KeyOfSeed(seed));
    }
    qvNetMakeSessionKey(1000, key);
    // 1000 % 251 = 247 -> 248; 500 % 251 = 249 -> 250; 250 -> 251; 125 -> 126.
    EXPECT_EQ(Bytes(key, key + 5), (Bytes{248, 250, 251, 126, 63}));
    // Seed 0 stays 0 through all the halving and each byte is the remainder plus 1, so the key is
    // 32 ones, not zeros that would leave a frame unchanged when XORed.
    qvNetMakeSessionKey(0, key);
    EXPECT_EQ(Bytes(key, key + QV_NET_KEY_SIZE), Bytes(QV_NET_KEY_SIZE, 1));
}

// Key byte 0 falls on offset 5, the sequence number. The 32-byte key is therefore used up at
// offset 36, and offset 37 takes key byte 0 again.
TEST(QV_NetPacket, ScrambleCoversSequenceAndPayloadAndWrapsTheKey) {
    const Bytes message = MakeMessage(0x0203, Pattern(40));
    QV_NetPacket frame;
    ASSERT_EQ(frame.ParseHeader(message.data(), int(message.size())), 47);
    uint8_t key[QV_NET_KEY_SIZE];
    qvNetMakeSessionKey(987654321, key);

    frame.Scramble(key, QV_NET_KEY_SIZE);
    Bytes expected = message;
    ScrambleFrame(expected, 987654321);
    EXPECT_EQ(FrameBytes(frame), expected);
    EXPECT_TRUE(frame.IsScrambled());
    EXPECT_EQ(frame.GetData()[37], uint8_t(message[37] ^ key[0]));   // the key starts over
    // The sizes must stay readable, since a receiver needs them to find the end of a frame.
    EXPECT_EQ(Bytes(frame.GetData() + 1, frame.GetData() + 5), Bytes(message.begin() + 1, message.begin() + 5));

    // XOR with the same key bytes undoes itself, so the message comes back exactly, with the
    // scrambled flag cleared.
    frame.Unscramble(key, QV_NET_KEY_SIZE);
    EXPECT_EQ(FrameBytes(frame), message);
    EXPECT_FALSE(frame.IsScrambled());
}

// The copy that scrambles on the way must give the bytes the in-place
// scramble gives, at every start phase and length around the key's length.
TEST(QV_NetPacket, XorCopyMatchesTheKeyAtEveryPhase) {
    uint8_t key[QV_NET_KEY_SIZE];
    qvNetMakeSessionKey(0x13579BD, key);
    // 615 bytes: enough 64-byte steps for the widest version's unrolled loop, an odd block and a tail.
    const Bytes source = Pattern(615, 3);
    // Every version the processor runs, not only the one chosen at load.
    int versions = 0;
    for (QvNetXorVersion version : {QvNetXorVersion::Plain16, QvNetXorVersion::Wide32, QvNetXorVersion::Wide64}) {
        // A version the processor cannot run is refused and leaves the former one in use, so going
        // on would only test that one again.
        if (!qvNetUseXorVersion(version)) continue;
        ++versions;
        SCOPED_TRACE(testing::Message() << "version " << int(version));
        for (int keyLength : {1, 7, QV_NET_KEY_SIZE}) {
            // Every phase of the session key: each turns the key for whole blocks differently.
            std::vector<int> phases = {0, 1, keyLength / 2 + 3, keyLength - 1};
            // The four phases above do for the short keys; the session key gets all 32.
            if (keyLength == QV_NET_KEY_SIZE) {
                phases.clear();
                for (int phase = 0; phase < QV_NET_KEY_SIZE; ++phase) phases.push_back(phase);
            }
            for (int phase : phases) {
                for (int length : {0, 1, keyLength - 1, keyLength, keyLength + 1, 3 * keyLength + 5, 200, 615}) {
                    // The lists are made by formula and can leave the allowed range: key length 1
                    // gives phases 1 and 3, but qvNetXorCopy requires a phase below the key
                    // length.
                    if (phase < 0 || phase >= keyLength || length < 0 || length > int(source.size())) continue;
                    SCOPED_TRACE(testing::Message() << keyLength << "/" << phase << "/" << length);
                    Bytes expected(source.begin(), source.begin() + length);
                    for (int i = 0; i < length; ++i) expected[size_t(i)] ^= key[(phase + i) % keyLength];
                    // One byte more than asked for, so that a block write running over the end
                    // changes the 0xEE.
                    Bytes copied(size_t(length) + 1, 0xEE);
                    qvNetXorCopy(copied.data(), source.data(), length, key, keyLength, phase);
                    EXPECT_EQ(Bytes(copied.begin(), copied.begin() + length), expected);
                    EXPECT_EQ(copied[size_t(length)], 0xEE);   // nothing past the end
                    Bytes inPlace(source.begin(), source.begin() + length);
                    // Target and source may be the same bytes, so a version must not read a source
                    // byte again after writing over it.
                    qvNetXorCopy(inPlace.data(), inPlace.data(), length, key, keyLength, phase);
                    EXPECT_EQ(inPlace, expected);
                }
            }
        }
    }
    // The choice of version outlasts this test, so without this later tests would run with the
    // last version set here.
    qvNetUseWidestXor();
    EXPECT_GE(versions, 1);   // the plain version runs everywhere
}

// Parsing with the session key unscrambles while copying; a frame that is
// not scrambled, or no key, leaves the bytes as they came.
TEST(QV_NetPacket, ParseWithKeyUnscramblesOnTheWayIn) {
    constexpr int32_t SEED = 987654321;
    uint8_t key[QV_NET_KEY_SIZE];
    qvNetMakeSessionKey(SEED, key);
    const Bytes plain = MakeMessage(0x0203, Pattern(70));
    Bytes scrambled = plain;
    ScrambleFrame(scrambled, SEED);
    // ParseHeader tells a scrambled frame by this bit; the key alone does not make it unscramble
    // anything.
    scrambled[0] |= QV_NET_FLAG_SCRAMBLED;

    QV_NetPacket frame;
    ASSERT_EQ(frame.ParseHeader(scrambled.data(), int(scrambled.size()), key, QV_NET_KEY_SIZE), int(plain.size()));
    EXPECT_FALSE(frame.IsScrambled());
    // Only the header is unscrambled by the parse; reading the bytes here makes GetData unscramble
    // the payload.
    EXPECT_EQ(FrameBytes(frame), plain);

    // The same object now takes a plain frame with the key still given. Without the scrambled bit
    // the key must be ignored, and nothing of the former frame may remain.
    ASSERT_EQ(frame.ParseHeader(plain.data(), int(plain.size()), key, QV_NET_KEY_SIZE), int(plain.size()));
    EXPECT_EQ(FrameBytes(frame), plain);

    ASSERT_EQ(frame.ParseHeader(scrambled.data(), int(scrambled.size()), nullptr, 0), int(plain.size()));
    EXPECT_TRUE(frame.IsScrambled());
    EXPECT_EQ(FrameBytes(frame), scrambled);
    // Incomplete and bad headers answer as without a key.
    EXPECT_EQ(frame.ParseHeader(scrambled.data(), int(scrambled.size()) - 1, key, QV_NET_KEY_SIZE), 0);
    // Version 1 with the scrambled bit set: the version check must come out the same whether or
    // not there is a key.
    Bytes bad = scrambled;
    bad[0] = 0x20 | QV_NET_FLAG_SCRAMBLED;
    EXPECT_EQ(frame.ParseHeader(bad.data(), int(bad.size()), key, QV_NET_KEY_SIZE), -1);
}

// A scrambled frame parsed with its key is unscrambled on its way into the
// packet: what Unpack gives, and the frame's bytes when read afterwards, are
// byte for byte those of the plain frame, whatever the lengths of its parts,
// its place in the receive buffer and the key's length; the buffer is only read.
TEST(QV_NetPacket, UnpackOfAFrameParsedWithItsKeyEqualsUnpackOfThePlainFrame) {
    struct Sizes {
        int bits;
        int bytes;
    };
    // The sizes cover a missing bit part, a missing byte part, the largest of each, and byte parts
    // that start at different key bytes. The sequence number uses key bytes 0 and 1, so after 2040
    // bits (255 bytes) the byte part starts at 2 + 255 = 257, which is byte 1 of a 32-byte key, 5
    // of a 7-byte key and 17 of a 40-byte key.
    const Sizes sizes[] = {{0, 1}, {1, 0}, {9, 31}, {13, 33}, {64, 95}, {2040, 63}, {7, 16384 + 5}, {0, 64000}};
    Bytes longKey(40);
    // Since 37 is odd, the 40 bytes all differ (11, 48, 85, ...), so a wrong key position shows.
    // The key is longer than the 32 bytes m_scrambleKey holds, and the frame must still read as
    // the plain one.
    for (size_t i = 0; i < longKey.size(); ++i) longKey[i] = uint8_t(i * 37 + 11);
    const Bytes sessionKey = KeyOfSeed(0x2468ACE);
    const Bytes keys[] = {sessionKey, Bytes(sessionKey.begin(), sessionKey.begin() + 7), longKey};
    QvMemPacket plainOut(64000, 2040);
    QvMemPacket out(64000, 2040);
    QV_NetPacket reference;
    QV_NetPacket frame;
    for (const Sizes& size : sizes) {
        const int bitBytes = (size.bits + 7) / 8;
        const Bytes plain = MakeFrame(0x40, uint16_t(size.bits), 0x0A0B, Pattern(size_t(bitBytes + size.bytes), 5));
        // The plain frame is unpacked without any key, and its packet is the measure for every
        // scrambled variant below.
        ASSERT_GT(reference.ParseHeader(plain.data(), int(plain.size())), 0);
        ASSERT_TRUE(reference.Unpack(plainOut));
        for (const Bytes& key : keys) {
            Bytes scrambled = plain;
            scrambled[0] |= QV_NET_FLAG_SCRAMBLED;
            // Scrambled by hand, because the keys here are not all 32-byte session keys: offset 5
            // takes key byte 0, and the key wraps at its own length.
            for (size_t i = QV_NET_SCRAMBLE_START; i < scrambled.size(); ++i) {
                scrambled[i] ^= key[(i - QV_NET_SCRAMBLE_START) % key.size()];
            }
            // Different starts in the buffer vary the alignment of the source.
            for (size_t at : {0, 1, 3, 8}) {
                SCOPED_TRACE(testing::Message() << size.bits << " bits, " << size.bytes << " bytes, key of "
                                                << key.size() << ", at " << at);
                Bytes buffer(at, 0x5A);
                buffer.insert(buffer.end(), scrambled.begin(), scrambled.end());
                const Bytes before = buffer;
                ASSERT_EQ(frame.ParseHeader(buffer.data() + at, int(scrambled.size()), key.data(), int(key.size())),
                          int(plain.size()));
                EXPECT_FALSE(frame.IsScrambled());
                EXPECT_EQ(frame.GetSequence(), 0x0A0B);
                // Unpack must come before FrameBytes: reading the bytes first would unscramble the
                // payload into the frame, and Unpack would then no longer unscramble on the way
                // into the packet.
                ASSERT_TRUE(frame.Unpack(out));
                EXPECT_EQ(out.GetContentBits(), size.bits);
                EXPECT_EQ(Bytes(out.GetBitBuffer(), out.GetBitBuffer() + bitBytes),
                          Bytes(plainOut.GetBitBuffer(), plainOut.GetBitBuffer() + bitBytes));
                EXPECT_EQ(BytePart(out), BytePart(plainOut));
                // Unpacking must not use the frame up; its bytes still read as the plain frame.
                EXPECT_EQ(FrameBytes(frame), plain);
                EXPECT_EQ(buffer, before);
            }
        }
    }
}

// Every way of reading or changing a frame whose payload still waits
// scrambled in the buffer sees it unscrambled, and leaves the buffer alone.
TEST(QV_NetPacket, AFrameParsedWithItsKeyReadsUnscrambledEveryWay) {
    constexpr int32_t SEED = 97531;
    uint8_t key[QV_NET_KEY_SIZE];
    qvNetMakeSessionKey(SEED, key);
    // 300 equal bytes, so that Compress is sure to make the frame smaller.
    const Bytes message = MakeMessage(0x0203, Bytes(300, 'q'));
    QV_NetPacket packer;
    ASSERT_GT(packer.ParseHeader(message.data(), int(message.size())), 0);
    ASSERT_TRUE(packer.Compress());
    const Bytes compressed = FrameBytes(packer);
    Bytes resequenced = message;
    resequenced[QV_NET_OFFSET_SEQUENCE] = 9;
    resequenced[QV_NET_OFFSET_SEQUENCE + 1] = 0;
    // The lambdas capture nothing, so they convert to plain function pointers. An ASSERT inside
    // one leaves only that lambda; the comparisons after the call still run.
    struct Case {
        const char* name;
        Bytes plain;
        void (*change)(QV_NetPacket& frame);
        Bytes expected;
    };
    const Case cases[] = {
        {"decompress", compressed, [](QV_NetPacket& f) { ASSERT_TRUE(f.Decompress()); }, message},
        {"sequence", message, [](QV_NetPacket& f) { f.SetSequence(9); }, resequenced},
        {"compress and back", message,
         [](QV_NetPacket& f) {
             ASSERT_TRUE(f.Compress());
             ASSERT_TRUE(f.Decompress());
         },
         message},
        {"twice unpacked", message,
         [](QV_NetPacket& f) {
             // A second Unpack must not XOR bytes that are already unscrambled, which would
             // scramble them again.
             QvMemPacket out(64000, 2040);
             ASSERT_TRUE(f.Unpack(out));
             ASSERT_TRUE(f.Unpack(out));
             EXPECT_EQ(BytePart(out), Bytes(300, 'q'));
         },
         message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer = c.plain;
        ScrambleFrame(buffer, SEED);
        const Bytes before = buffer;
        QV_NetPacket frame;
        ASSERT_EQ(frame.ParseHeader(buffer.data(), int(buffer.size()), key, QV_NET_KEY_SIZE), int(buffer.size()));
        c.change(frame);
        EXPECT_EQ(buffer, before);
        EXPECT_EQ(FrameBytes(frame), c.expected);
    }
}

// A parsed plain frame is read where it lies; whatever changes the frame
// must copy it in first and leave the receive buffer as it was.
TEST(QV_NetPacket, ChangingAFrameReadInPlaceLeavesTheReceiveBufferAlone) {
    const Bytes message = MakeMessage(0x0203, Bytes(300, 'q'));
    uint8_t key[QV_NET_KEY_SIZE];
    qvNetMakeSessionKey(4242, key);
    Bytes scrambled = message;
    ScrambleFrame(scrambled, 4242);
    Bytes resequenced = message;
    resequenced[QV_NET_OFFSET_SEQUENCE] = 9;
    resequenced[QV_NET_OFFSET_SEQUENCE + 1] = 0;
    Bytes system = message;
    system[QV_NET_OFFSET_FLAGS] |= QV_NET_FLAG_SYSTEM;
    // The payload's first byte changes from 'q' (0x71) to 0x8E, written through the pointer from
    // the non-const GetData, which must therefore point to the frame's own copy.
    Bytes poked = message;
    poked[QV_NET_HEADER_SIZE] ^= 0xFF;
    struct Case {
        const char* name;
        void (*change)(QV_NetPacket& frame, const uint8_t* key);
        Bytes expected;
    };
    const Case cases[] = {
        {"scramble", [](QV_NetPacket& f, const uint8_t* k) { f.Scramble(k, QV_NET_KEY_SIZE); }, scrambled},
        {"sequence", [](QV_NetPacket& f, const uint8_t*) { f.SetSequence(9); }, resequenced},
        {"system", [](QV_NetPacket& f, const uint8_t*) { f.SetSystem(); }, system},
        {"bytes", [](QV_NetPacket& f, const uint8_t*) { f.GetData()[QV_NET_HEADER_SIZE] ^= 0xFF; }, poked},
        {"compress and back",
         [](QV_NetPacket& f, const uint8_t*) {
             ASSERT_TRUE(f.Compress());
             ASSERT_TRUE(f.Decompress());
         },
         message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer = message;
        QV_NetPacket frame;
        ASSERT_EQ(frame.ParseHeader(buffer.data(), int(buffer.size())), int(message.size()));
        c.change(frame, key);
        EXPECT_EQ(buffer, message);
        EXPECT_EQ(FrameBytes(frame), c.expected);
    }

    // A compressed frame decompresses from the buffer into the frame's own bytes.
    QV_NetPacket packer;
    ASSERT_GT(packer.ParseHeader(message.data(), int(message.size())), 0);
    ASSERT_TRUE(packer.Compress());
    const Bytes compressed = FrameBytes(packer);
    Bytes buffer = compressed;
    QV_NetPacket frame;
    ASSERT_EQ(frame.ParseHeader(buffer.data(), int(buffer.size())), int(compressed.size()));
    ASSERT_TRUE(frame.Decompress());
    EXPECT_EQ(buffer, compressed);
    EXPECT_EQ(FrameBytes(frame), message);
    QvMemPacket out(64000, 2040);
    // Assigning the same size keeps the vector's storage, so a frame still reading there would see
    // zeros and fail the comparison below.
    buffer.assign(buffer.size(), 0);   // the frame no longer reads the buffer
    ASSERT_TRUE(frame.Unpack(out));
    EXPECT_EQ(BytePart(out), Bytes(300, 'q'));
}

TEST(QV_NetPacket, CompressOnlyWhenSmallerAndRestoreExactly) {
    QV_NetPacket frame;
    const Bytes compressible = MakeFrame(0x40, 16, 7, Bytes(3000, 'a'));
    ASSERT_GT(frame.ParseHeader(compressible.data(), int(compressible.size())), 0);
    ASSERT_TRUE(frame.Compress());
    EXPECT_TRUE(frame.IsCompressed());
    EXPECT_EQ(frame.GetBitSize(), 16);   // still the uncompressed bit part
    EXPECT_EQ(frame.GetSequence(), 7);
    EXPECT_LT(frame.GetDataSize(), 200);
    EXPECT_EQ(frame.GetLength(), frame.GetDataSize() + 7);
    ASSERT_TRUE(frame.Decompress());
    EXPECT_EQ(FrameBytes(frame), compressible);

    Bytes noise(200);
    // A fixed start gives the same noise on every run. The multiplication wraps at 32 bits, and
    // the top byte is taken because the low bits of such a generator repeat after short periods.
    uint32_t x = 12345;
    for (auto& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    const Bytes incompressible = MakeMessage(1, noise);
    ASSERT_GT(frame.ParseHeader(incompressible.data(), int(incompressible.size())), 0);
    EXPECT_FALSE(frame.Compress());
    EXPECT_FALSE(frame.IsCompressed());
    EXPECT_EQ(FrameBytes(frame), incompressible);
}

TEST(QV_NetPacket, DecompressRefusesBrokenStreamsWithoutTouchingTheFrame) {
    QV_NetPacket frame;
    const Bytes compressible = MakeMessage(0, Bytes(5000, 'z'));
    ASSERT_GT(frame.ParseHeader(compressible.data(), int(compressible.size())), 0);
    ASSERT_TRUE(frame.Compress());
    const Bytes good = FrameBytes(frame);

    struct Case {
        const char* name;
        Bytes frame;
    };
    // An LZO1X stream ends with a 3-byte end marker, and this cuts it off. The data size is
    // rewritten to match, so that ParseHeader accepts the frame and the fault is left for
    // Decompress to find.
    Bytes truncated(good.begin(), good.end() - 3);
    truncated[3] = uint8_t(truncated.size() - 7);
    truncated[4] = uint8_t((truncated.size() - 7) >> 8);
    // The stream itself is whole, but one byte is left over after its end marker, which must count
    // as broken too.
    Bytes trailing = good;
    trailing.push_back(0);
    trailing[3] = uint8_t(trailing.size() - 7);
    trailing[4] = uint8_t((trailing.size() - 7) >> 8);
    // A valid stream that expands past the largest payload: an unbounded decoder would overrun.
    const Bytes huge(QV_NET_MAX_PAYLOAD + 1000, 'q');
    // LZO's worst case for n bytes is n + n / 16 + 64 + 3, here 65261 + 4078 + 67 = 69406 bytes.
    Bytes stream(huge.size() + huge.size() / 16 + 67);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint streamLength = 0;
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    ASSERT_EQ(lzo1x_1_compress(huge.data(), huge.size(), stream.data(), &streamLength, work.data()), LZO_E_OK);
    // Cut to the length really written, so that the frame announces the stream's true size.
    stream.resize(streamLength);
    const Bytes bomb = MakeFrame(0x42, 0, 0, stream);
    Bytes garbage = MakeFrame(0x42, 0, 0, Pattern(64));

    for (const Case& c : {Case{"truncated", truncated}, Case{"trailing byte", trailing}, Case{"overflowing", bomb},
                          Case{"garbage", garbage}}) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(frame.ParseHeader(c.frame.data(), int(c.frame.size())), 0);
        EXPECT_FALSE(frame.Decompress());
        EXPECT_TRUE(frame.IsCompressed());
        EXPECT_EQ(FrameBytes(frame), c.frame);
    }
}

TEST(QV_NetPacket, UnpackRefusesInconsistentSizes) {
    QV_NetPacket frame;
    QvMemPacket packet(64000, 2040);
    // ParseHeader accepts this frame, as both sizes are within their limits; only Unpack compares
    // the bit part with the payload.
    const Bytes shortBits = MakeFrame(0x40, 24, 0, {1, 2});   // 3 bytes of bit part announced
    ASSERT_GT(frame.ParseHeader(shortBits.data(), int(shortBits.size())), 0);
    EXPECT_FALSE(frame.Unpack(packet));
    // 64001 bytes are a valid data size (up to 64255), but without bits they are all byte part,
    // one over its limit.
    const Bytes tooManyBytes = MakeMessage(0, Bytes(64001, 1));
    ASSERT_GT(frame.ParseHeader(tooManyBytes.data(), int(tooManyBytes.size())), 0);
    EXPECT_FALSE(frame.Unpack(packet));
    // Both parts at their limits: 255 + 64000 = 64255, the largest data size.
    const Bytes largest = MakeFrame(0x40, 2040, 0, Bytes(255 + 64000, 2));
    ASSERT_GT(frame.ParseHeader(largest.data(), int(largest.size())), 0);
    ASSERT_TRUE(frame.Unpack(packet));
    EXPECT_EQ(packet.GetContentBytes(), 64000);
    EXPECT_EQ(packet.GetContentBits(), 2040);
}

TEST(QV_NetPacket, SequenceNumbersSkipZeroAfterTheWrap) {
    EXPECT_EQ(qvNetNextSequence(0), 1);
    EXPECT_EQ(qvNetNextSequence(64999), 65000);
    EXPECT_EQ(qvNetNextSequence(65000), 1);
    uint16_t seq = 0;
    // The first 65000 steps lead from 0 to 65000 and the last one wraps to 1.
    for (int i = 0; i < 65001; ++i) seq = qvNetNextSequence(seq);
    EXPECT_EQ(seq, 1);   // the 65002nd frame
}
