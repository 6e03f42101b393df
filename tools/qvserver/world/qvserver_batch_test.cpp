// The shared move batch against the plain way of writing a view's 103s
// (every record written into the message in turn, its bits one by one): the
// same messages, byte for byte and bit for bit, for records of odd bit
// lengths, views with creatures of their own, the viewer's own record left
// out, and messages split at the record count, the byte part and the bit part.
#include "qvserver_batch.h"

#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <ostream>
#include <random>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

struct Record {
    int32_t id = 0;
    int32_t owner = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> bits;   // one value a bit
};

struct Sent {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> bits;
    int32_t bitCount = 0;
    bool operator==(const Sent&) const = default;
};

void PrintTo(const Sent& s, std::ostream* os) {
    *os << s.bytes.size() << " bytes, " << s.bitCount << " bits";
}

Sent Capture(const QvMemPacket& p) {
    Sent s;
    s.bytes.assign(p.GetBuffer(), p.GetBuffer() + p.GetContentBytes());
    s.bitCount = p.GetContentBits();
    s.bits.assign(p.GetBitBuffer(), p.GetBitBuffer() + (s.bitCount + 7) / 8);
    return s;
}

const std::vector<uint8_t> HEADER = {1, 0, 1, 103, 0, 0};   // a command's bytes, its count byte last

// The view written record by record.
std::vector<Sent> Plain(const std::vector<Record>& records, int32_t viewer, int32_t max, int32_t limitBytes,
                        int32_t limitBits) {
    std::vector<Sent> out;
    QvMemPacket p(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    int32_t count = 0;
    auto send = [&] {
        if (count == 0) return;
        p.GetBuffer()[HEADER.size() - 1] = uint8_t(count);
        out.push_back(Capture(p));
        count = 0;
    };
    for (const Record& r : records) {
        if (r.id == viewer || (r.owner != 0 && r.owner != viewer)) continue;
        if (count > 0 && (count == max || p.GetBytePos() + int32_t(r.bytes.size()) > limitBytes ||
                          p.GetBitPos() + int32_t(r.bits.size()) > limitBits)) {
            send();
        }
        if (count == 0) {
            p.BeginWrite();
            p.WriteData(HEADER.data(), int32_t(HEADER.size()));
        }
        p.WriteData(r.bytes.data(), int32_t(r.bytes.size()));
        for (uint32_t bit : r.bits) p.SerializeBits(&bit, 1);
        ++count;
    }
    send();
    return out;
}

std::vector<Sent> Shared(CQvMoveBatch& batch, int32_t viewer, int32_t max, int32_t limitBytes, int32_t limitBits) {
    QvMemPacket header(64, 8), out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    header.BeginWrite();
    header.WriteData(HEADER.data(), int32_t(HEADER.size()));
    std::vector<Sent> sent;
    batch.WriteView(viewer, header, max, limitBytes, limitBits, out, [&] { sent.push_back(Capture(out)); });
    return sent;
}

TEST(MoveBatch, EveryViewGetsTheMessagesThePlainWayWrites) {
    std::mt19937 random(7);
    struct Case {
        const char* what;
        int32_t records;
        int32_t max;
        int32_t limitBytes;
        int32_t limitBits;
        int32_t maxBits;   // bits a record has, 0 to this
    };
    const Case cases[] = {
        {"a few records", 9, 127, QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS, 6},
        {"split at the count", 400, 127, QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS, 5},
        {"split at the byte part", 300, 127, 700, QvMemPacket::MAX_BITS, 7},
        {"split at the bit part", 300, 127, QvMemPacket::MAX_BYTES, 100, 70},
        {"records longer than a bit step", 40, 127, QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS, 130},
    };
    CQvMoveBatch batch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Record> records;
        batch.Clear();
        QvMemPacket scratch(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        for (int32_t i = 0; i < c.records; ++i) {
            Record r;
            r.id = 1 + int32_t(random() % 60);   // users 1..60 (the viewers below among them)
            r.owner = random() % 3 == 0 ? 1 + int32_t(random() % 4) : 0;
            r.bytes.resize(1 + random() % 40);
            for (uint8_t& b : r.bytes) b = uint8_t(random());
            r.bits.resize(random() % (c.maxBits + 1));
            for (uint32_t& b : r.bits) b = random() & 1;
            scratch.BeginWrite();
            scratch.WriteData(r.bytes.data(), int32_t(r.bytes.size()));
            for (uint32_t bit : r.bits) scratch.SerializeBits(&bit, 1);
            ASSERT_TRUE(batch.Add(r.id, r.owner, scratch));
            records.push_back(std::move(r));
        }
        batch.Seal();
        for (int32_t viewer : {1, 2, 3, 5, 61}) {
            SCOPED_TRACE(viewer);
            const std::vector<Sent> expected = Plain(records, viewer, c.max, c.limitBytes, c.limitBits);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(Shared(batch, viewer, c.max, c.limitBytes, c.limitBits), expected);
        }
    }
}

// A record the test can find again in a message: its byte part starts with
// its number (two bytes) and the lengths of its byte and bit parts.
struct Decoded {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> bits;   // one value a bit
    bool operator==(const Decoded&) const = default;
};

void PrintTo(const Decoded& d, std::ostream* os) {
    *os << "record " << (d.bytes.size() > 1 ? d.bytes[0] | d.bytes[1] << 8 : -1);
}

// The records of a view's messages in the order they came; each message is
// checked against the header and the limits on the way.
std::vector<Decoded> DecodeView(const std::vector<Sent>& messages, int32_t max, int32_t limitBytes, int32_t limitBits) {
    std::vector<Decoded> records;
    for (const Sent& m : messages) {
        EXPECT_LE(int32_t(m.bytes.size()), limitBytes);
        EXPECT_LE(m.bitCount, limitBits);
        if (m.bytes.size() < HEADER.size()) {
            ADD_FAILURE() << "a message shorter than its header";
            continue;
        }
        EXPECT_TRUE(std::equal(HEADER.begin(), HEADER.end() - 1, m.bytes.begin()));
        const int32_t count = m.bytes[HEADER.size() - 1];
        EXPECT_GE(count, 1);
        EXPECT_LE(count, max);
        size_t at = HEADER.size();
        int32_t bit = 0;
        for (int32_t r = 0; r < count; ++r) {
            if (at + 4 > m.bytes.size()) {
                ADD_FAILURE() << "the count is more than the records";
                break;
            }
            Decoded d;
            const size_t byteCount = m.bytes[at + 2];
            const int32_t bitCount = m.bytes[at + 3];
            d.bytes.assign(m.bytes.begin() + ptrdiff_t(at), m.bytes.begin() + ptrdiff_t(std::min(at + byteCount, m.bytes.size())));
            for (int32_t i = 0; i < bitCount && bit < m.bitCount; ++i, ++bit) d.bits.push_back((m.bits[size_t(bit / 8)] >> (bit % 8)) & 1);
            at += byteCount;
            records.push_back(std::move(d));
        }
        EXPECT_EQ(at, m.bytes.size()) << "the message ends with its last record";
        EXPECT_EQ(bit, m.bitCount);
    }
    return records;
}

// Every view sent the shared way carries the records the plain way sends it,
// in the same order, in messages within the count and the limits; and what a
// view frames itself stays small: the rest is framed once for many views.
TEST(MoveBatch, SharedViewsCarryTheRecordsOfThePlainWay) {
    std::mt19937 random(23);
    struct Case {
        const char* what;
        int32_t users;       // users 1..users, each with a record (a crowd all moving)
        int32_t creatures;   // creatures 1001.., every third shown to user 1, 2 or 3 alone
        int32_t limitBytes;
        int32_t limitBits;
        int32_t maxBits;
        bool twice;          // user 5's record twice
        bool oversized;      // a creature's record fits no message
    };
    const Case cases[] = {
        {"a crowd all moving", 200, 0, QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS, 6, false, false},
        {"a crowd among creatures, some shown to one user", 60, 90, QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS, 9,
         false, false},
        {"split at the byte part, creatures last", 120, 20, 900, QvMemPacket::MAX_BITS, 7, false, false},
        {"split at the bit part", 120, 0, QvMemPacket::MAX_BYTES, 150, 40, false, false},
        {"a record twice and one too big", 40, 10, 600, QvMemPacket::MAX_BITS, 5, true, true},
        {"fewer users than a chunk", 5, 0, QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS, 3, false, false},
    };
    const int32_t max = 127;
    CQvMoveBatch batch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Record> records;
        auto add = [&](int32_t id, int32_t owner, size_t byteCount) {
            Record r;
            r.id = id;
            r.owner = owner;
            r.bytes.resize(byteCount);
            for (uint8_t& b : r.bytes) b = uint8_t(random());
            r.bits.resize(random() % (c.maxBits + 1));
            for (uint32_t& b : r.bits) b = random() & 1;
            const uint32_t number = uint32_t(records.size());
            r.bytes[0] = uint8_t(number);
            r.bytes[1] = uint8_t(number >> 8);
            r.bytes[2] = uint8_t(byteCount);
            r.bytes[3] = uint8_t(r.bits.size());
            records.push_back(std::move(r));
        };
        // Users and creatures taking turns, or (a crowd of more users than
        // creatures) the creatures after the last user.
        const bool creaturesLast = c.users >= 2 * c.creatures;
        for (int32_t users = 0, creatures = 0; users < c.users || creatures < c.creatures;) {
            if (creatures == c.creatures || (users < c.users && (creaturesLast || users <= creatures))) {
                add(1 + users++, 0, 4 + random() % 30);
            } else {
                const int32_t id = 1001 + creatures++;
                add(id, id % 3 == 0 ? 1 + int32_t(random() % 3) : 0, 4 + random() % 30);
            }
        }
        if (c.twice) add(5, 0, 12);
        std::vector<Record> fitting = records;   // the plain way below knows no record too big
        if (c.oversized) add(2001, 0, 700);      // over the byte part
        batch.Clear();
        QvMemPacket scratch(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        for (const Record& r : records) {
            scratch.BeginWrite();
            scratch.WriteData(r.bytes.data(), int32_t(r.bytes.size()));
            for (uint32_t bit : r.bits) scratch.SerializeBits(&bit, 1);
            ASSERT_TRUE(batch.Add(r.id, r.owner, scratch));
        }
        batch.Seal();
        QvMemPacket header(64, 8), out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        header.BeginWrite();
        header.WriteData(HEADER.data(), int32_t(HEADER.size()));
        batch.Frame(header, max, c.limitBytes, c.limitBits);
        // A third of the users' views (at every place in a chunk), the last
        // user's, and the view of somebody not in the batch.
        for (int32_t viewer = 1; viewer <= c.users + 1; viewer += viewer + 3 > c.users ? 1 : 3) {
            SCOPED_TRACE(viewer);
            std::vector<Sent> sent;
            int32_t ownRecords = 0;
            batch.WriteSharedView(
                viewer, out,
                [&] {
                    sent.push_back(Capture(out));
                    ownRecords += sent.back().bytes[HEADER.size() - 1];
                },
                [&](int frame) {
                    const QV_NetSharedFrames& frames = batch.GetFrames();
                    ASSERT_GE(frame, 0);
                    ASSERT_LT(frame, frames.GetCount());
                    const uint8_t* payload = frames.GetPayload(frame);
                    Sent s;
                    s.bitCount = frames.GetBitCount(frame);
                    const int32_t bitBytes = (s.bitCount + 7) / 8;
                    s.bits.assign(payload, payload + bitBytes);
                    s.bytes.assign(payload + bitBytes, payload + frames.GetPayloadLength(frame));
                    sent.push_back(std::move(s));
                });
            std::vector<Decoded> expected;
            for (const Sent& m : Plain(fitting, viewer, max, c.limitBytes, c.limitBits)) {
                for (Decoded& d : DecodeView({m}, max, c.limitBytes, c.limitBits)) expected.push_back(std::move(d));
            }
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(DecodeView(sent, max, c.limitBytes, c.limitBits), expected);
            const bool ownsCreatures = c.creatures > 0 && viewer <= 3;
            if (!ownsCreatures && !(c.twice && viewer == 5)) {
                EXPECT_LT(ownRecords, 16) << "framed by the view itself";
            }
        }
    }
}

TEST(MoveBatch, AppendedBitsLandAtAnyOffsetAndLeaveTheRestAlone) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> src(48, 0), dst(48, 0);
        for (size_t i = 0; i < 40; ++i) src[i] = uint8_t(random());
        const int32_t srcPos = int32_t(random() % 100), dstPos = int32_t(random() % 100);
        const int32_t count = int32_t(random() % 200);
        qvServerAppendBits(dst.data(), dstPos, src.data(), srcPos, count);
        for (int32_t bit = 0; bit < 320; ++bit) {
            const bool got = dst[size_t(bit / 8)] & (1u << (bit % 8));
            bool want = false;
            if (bit >= dstPos && bit < dstPos + count) {
                const int32_t from = srcPos + bit - dstPos;
                want = src[size_t(from / 8)] & (1u << (from % 8));
            }
            ASSERT_EQ(got, want) << "round " << round << " bit " << bit;
        }
    }
}

}  // namespace
