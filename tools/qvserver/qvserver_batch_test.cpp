// The shared move batch against the plain way of writing a view's 103s
// (every record written into the message in turn, its bits one by one): the
// same messages, byte for byte and bit for bit, for records of odd bit
// lengths, views with creatures of their own, the viewer's own record left
// out, and messages split at the record count, the byte part and the bit part.
#include "qvserver_batch.h"

#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// A record as the test made it. Its bit part keeps a whole uint32_t for each bit because
// SerializeBits takes its value through such a pointer, so bits.size() is the length in bits.
struct Record {
    int32_t id = 0;
    int32_t owner = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> bits;   // one value a bit
};

// One message as it would leave. bitCount is compared along with the bytes because 9 bits and 16
// bits both fill two bytes and would otherwise look alike.
struct Sent {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> bits;
    int32_t bitCount = 0;
    bool operator==(const Sent&) const = default;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Sent.
// A mismatch then prints sizes instead of raw bytes.
void PrintTo(const Sent& s, std::ostream* os) {
    *os << s.bytes.size() << " bytes, " << s.bitCount << " bits";
}

Sent Capture(const QvMemPacket& p) {
    Sent s;
    s.bytes.assign(p.GetBuffer(), p.GetBuffer() + p.GetContentBytes());
    s.bitCount = p.GetContentBits();
    // Rounds up to whole bytes: 9 bits copy (9 + 7) / 8 = 2 bytes, 0 bits copy none. The unused
    // high bits of the last byte are compared as well.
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
        // Without this a view that holds no record would yield a message with a bare header.
        if (count == 0) return;
        // Patches the count into the header's last byte, at offset 5, once the number of records
        // is known.
        p.GetBuffer()[HEADER.size() - 1] = uint8_t(count);
        out.push_back(Capture(p));
        count = 0;
    };
    for (const Record& r : records) {
        // The viewer's own record is dropped first, even when the viewer is also its owner.
        if (r.id == viewer || (r.owner != 0 && r.owner != viewer)) continue;
        // The limits are tested only after the first record, so a record too large by itself still
        // goes out in a message of its own. The byte position includes the header: a limit of 700
        // leaves 694 bytes for records.
        if (count > 0 && (count == max || p.GetBytePos() + int32_t(r.bytes.size()) > limitBytes ||
                          p.GetBitPos() + int32_t(r.bits.size()) > limitBits)) {
            send();
        }
        // The packet is rewound only when a record is there to be written. This overwrites the
        // message before it, which Capture has already copied.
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
    // WriteView loads each message into the same out packet, so the callback has to copy it before
    // returning.
    batch.WriteView(viewer, header, max, limitBytes, limitBits, out, [&] { sent.push_back(Capture(out)); });
    return sent;
}

TEST(MoveBatch, EveryViewGetsTheMessagesThePlainWayWrites) {
    // The seed is fixed, so a failure comes back with the same records on the next run.
    std::mt19937 random(7);
    struct Case {
        const char* what;
        int32_t records;
        int32_t max;
        int32_t limitBytes;
        int32_t limitBits;
        int32_t maxBits;   // bits a record has, 0 to this
    };
    // The limits are chosen so that each split has a case of its own; with a bit limit of 100, two
    // records of 60 bits cannot share a message. The last case has bit parts of up to 130 bits,
    // longer than two 64-bit words.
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
        // The batch is reused across the cases, so this also checks that nothing of the previous
        // case survives Clear.
        batch.Clear();
        QvMemPacket scratch(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        for (int32_t i = 0; i < c.records; ++i) {
            Record r;
            r.id = 1 + int32_t(random() % 60);   // users 1..60 (the viewers below among them)
            // About a third of the records belong to one of the users 1 to 4. Owner 4 is never a
            // viewer below, so its records must appear in no view.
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
        // Viewers 1 to 3 can have owned records and records of themselves, 5 only the latter, and
        // 61 neither, which leaves it the shared records alone.
        for (int32_t viewer : {1, 2, 3, 5, 61}) {
            SCOPED_TRACE(viewer);
            const std::vector<Sent> expected = Plain(records, viewer, c.max, c.limitBytes, c.limitBits);
            // Two empty lists would compare equal and prove nothing.
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(Shared(batch, viewer, c.max, c.limitBytes, c.limitBits), expected);
        }
    }
}

TEST(MoveBatch, AppendedBitsLandAtAnyOffsetAndLeaveTheRestAlone) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        // The highest source bit read is 99 + 198 = 297, in byte 37, so 48 bytes leave the 8 spare
        // ones that qvServerAppendBits requires.
        std::vector<uint8_t> src(48, 0), dst(48, 0);
        for (size_t i = 0; i < 40; ++i) src[i] = uint8_t(random());
        const int32_t srcPos = int32_t(random() % 100), dstPos = int32_t(random() % 100);
        const int32_t count = int32_t(random() % 200);
        qvServerAppendBits(dst.data(), dstPos, src.data(), srcPos, count);
        // Looks at bits on both sides of the target range too, where want stays false, so a stray
        // write fails the test.
        for (int32_t bit = 0; bit < 320; ++bit) {
            const bool got = dst[size_t(bit / 8)] & (1u << (bit % 8));
            bool want = false;
            if (bit >= dstPos && bit < dstPos + count) {
                // With srcPos 10 and dstPos 3, bit 4 of dst must equal bit 11 of src, which is bit
                // 3 of byte 1.
                const int32_t from = srcPos + bit - dstPos;
                want = src[size_t(from / 8)] & (1u << (from % 8));
            }
            ASSERT_EQ(got, want) << "round " << round << " bit " << bit;
        }
    }
}

}  // namespace
