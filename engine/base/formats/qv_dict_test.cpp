/*
 * Checks the dictionary's byte layouts, merging rules, refusals and number conversions by running
 * it over packets and archives. The round trips write a dictionary, rewind the same packet and
 * read it into a second dictionary, which is then compared with the first or counted. Hand-written
 * byte arrays supply input that the writer would not produce, such as lying counts and excessive
 * nesting. Packets are reused between steps, so the order of BeginWrite, BeginRead and LoadData
 * matters.
 */
#include "qv_dict.h"

#include "qv_memory_archive.h"

#include "qv_mem_block.h"
#include "qv_mem_packet.h"
#include "qv_mem_packet_archive.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qv_base;

namespace {
using Bytes = std::vector<uint8_t>;

// Returns a copy of what lies before the packet's current position, so it stays usable after the
// packet is loaded again.
Bytes Written(const QvMemPacket& p) { return Bytes(p.GetBuffer(), p.GetBuffer() + p.GetBytePos()); }

// One entry of every type, and a nested dictionary holding some of them.
void FillAllTypes(QvDict& d, bool withBlob) {
    d.GetOrAdd("byte")->SetByte(0xA5);
    d.GetOrAdd("int")->SetInt(-123456);
    d.GetOrAdd("int64")->SetInt64(-0x123456789ALL);
    d.GetOrAdd("float")->SetFloat(2.5f);
    d.GetOrAdd("text")->SetString("\xC4\xE3\xBA\xC3 text");
    uint8_t raw[64];
    // Multiplying by 7 gives 64 different byte values, so the raw entries that start at offsets 1
    // and 2 would expose data copied from the wrong place.
    for (int i = 0; i < 64; ++i) raw[i] = uint8_t(i * 7);
    d.GetOrAdd("raw8")->SetRaw(QvDictValue::TYPE_RAW8, raw);
    d.GetOrAdd("raw12")->SetRaw(QvDictValue::TYPE_RAW12, raw + 1);
    d.GetOrAdd("raw16")->SetRaw(QvDictValue::TYPE_RAW16, raw + 2);
    d.GetOrAdd("raw64")->SetRaw(QvDictValue::TYPE_RAW64, raw);
    d.GetOrAdd("empty");
    if (withBlob) d.GetOrAdd("blob")->SetBlob("\x01\x00\x02", 3);
    QvDict& sub = d.GetOrAdd("sub")->SetDict();
    sub.GetOrAdd("x")->SetInt(7);
    sub.GetOrAdd("deeper")->SetDict().GetOrAdd("y")->SetString("z");
}

// Equal counts plus finding each key of a in b prove that the key sets match. Blocks and
// dictionaries have their own cases, because Equals is false for those types. The parameters are
// not const, since a walk moves the cursor. A failed ASSERT leaves this helper but not the calling
// test.
void ExpectSame(QvDict& a, QvDict& b, int depth = 0) {
    ASSERT_EQ(a.GetCount(), b.GetCount());
    std::string key;
    for (QvDictValue* v = a.GetFirst(&key); v; v = a.GetNext(&key)) {
        SCOPED_TRACE(key);
        QvDictValue* w = b.Find(key.c_str());
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(v->GetType(), w->GetType());
        switch (v->GetType()) {
            case QvDictValue::TYPE_EMPTY: break;
            case QvDictValue::TYPE_DICT: {
                QvDict* sa = v->GetDict();
                ExpectSame(*sa, *w->GetDict(), depth + 1);
                break;
            }
            case QvDictValue::TYPE_BLOB: {
                const void *da, *db;
                int32_t la, lb;
                ASSERT_TRUE(v->GetBinary(&da, &la));
                ASSERT_TRUE(w->GetBinary(&db, &lb));
                ASSERT_EQ(la, lb);
                EXPECT_EQ(std::memcmp(da, db, size_t(la)), 0);
                break;
            }
            default: EXPECT_TRUE(v->Equals(*w));
        }
    }
}
}  // namespace

TEST(QvDict, PacketFormBytes) {
    QvMemPacket p;
    p.BeginWrite();
    QvDict empty;
    ASSERT_TRUE(empty.Serialize(&p));
    EXPECT_EQ(Written(p), (Bytes{1, 0, 0, 0, 0}));

    p.BeginWrite();
    QvDict one;
    one.GetOrAdd("a")->SetInt(5);
    ASSERT_TRUE(one.Serialize(&p));
    // After the version and the count 1, the key "a" has a two-byte length of 2, which includes
    // its terminating zero. Then come the type 2 and the number 5 in four bytes, lowest byte
    // first.
    EXPECT_EQ(Written(p), (Bytes{1, 1, 0, 0, 0, 2, 0, 'a', 0, 2, 5, 0, 0, 0}));
}

TEST(QvDict, PacketFormRoundTripAllTypesAndOverwrites) {
    QvDict src;
    FillAllTypes(src, true);
    QvMemPacket p(64000, 0);
    p.BeginWrite();
    ASSERT_TRUE(src.Serialize(&p));

    QvDict dst;
    dst.GetOrAdd("kept")->SetInt(1);
    // A string under a key that the packet holds as an integer shows that reading replaces type
    // and payload together.
    dst.GetOrAdd("int")->SetString("replaced");
    p.BeginRead();
    ASSERT_TRUE(dst.Serialize(&p));
    p.BeginRead();
    ASSERT_TRUE(dst.Serialize(&p));   // twice: still one entry per key
    // The source has 12 entries and "kept" is the extra one, so 13 are expected.
    EXPECT_EQ(dst.GetCount(), src.GetCount() + 1);
    EXPECT_EQ(dst.Find("kept")->GetInt(), 1);
    dst.Remove("kept");
    ExpectSame(src, dst);
    EXPECT_EQ(dst.Find("sub")->GetSub("x")->GetInt(), 7);
}

TEST(QvDict, ArchiveFormRoundTripAndBlobWithoutBytes) {
    QvDict src;
    FillAllTypes(src, true);
    QvMemPacket p(64000, 0);
    p.BeginWrite();
    QvMemPacketArchive out(p, false);
    ASSERT_TRUE(src.SerializeArchive(out));

    QvDict dst;
    dst.GetOrAdd("int")->SetInt(99);   // present keys are kept
    p.BeginRead();
    QvMemPacketArchive in(p, true);
    ASSERT_TRUE(dst.SerializeArchive(in));
    EXPECT_EQ(dst.Find("int")->GetInt(), 99);
    // The kept 99 is put back to the source's number so that the comparison at the end can match.
    dst.GetOrAdd("int")->SetInt(-123456);
    const QvDictValue* blob = dst.Find("blob");
    ASSERT_NE(blob, nullptr);
    const void* data = nullptr;
    int32_t length = -1;
    ASSERT_TRUE(blob->GetBinary(&data, &length));
    EXPECT_EQ(length, 0);   // the archive form keeps no block bytes
    // Removed on both sides, because the copy's block is empty while the source's has 3 bytes.
    src.Remove("blob");
    dst.Remove("blob");
    ExpectSame(src, dst);
}

TEST(QvDict, ArchiveFormBytesAndMarker) {
    QvMemPacket p;
    p.BeginWrite();
    QvDict one;
    one.GetOrAdd("k")->SetString("ab");
    QvMemPacketArchive out(p, false);
    ASSERT_TRUE(one.SerializeArchive(out));
    // Here strings have a four-byte length and no terminator: marker 1, count 1, length 1 and 'k',
    // then type 5, length 2 and "ab", 20 bytes in total.
    EXPECT_EQ(Written(p), (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'k', 5, 2, 0, 0, 0, 'a', 'b'}));

    const Bytes badMarker{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 1, 0, 0, 0, 'k', 0};
    ASSERT_TRUE(p.LoadData(badMarker.data(), int32_t(badMarker.size()), nullptr, 0));
    QvDict d;
    QvMemPacketArchive in(p, true);
    EXPECT_FALSE(d.SerializeArchive(in));
    EXPECT_EQ(d.GetCount(), 0);
    // Just the four marker bytes were consumed; the count after them was not read.
    EXPECT_EQ(p.GetBytePos(), 4);
}

TEST(QvDict, HundredEntriesAreRefusedOnWriteAndRead) {
    QvDict d;
    // Keys "0" to "98" make 99 entries, the largest count that the packet form takes.
    for (int i = 0; i < 99; ++i) d.GetOrAdd(std::to_string(i).c_str())->SetInt(i);
    QvMemPacket p(64000, 0);
    p.BeginWrite();
    ASSERT_TRUE(d.Serialize(&p));   // 99 round-trip
    QvDict back;
    p.BeginRead();
    ASSERT_TRUE(back.Serialize(&p));
    EXPECT_EQ(back.GetCount(), 99);

    d.GetOrAdd("99")->SetInt(99);
    p.BeginWrite();
    EXPECT_FALSE(d.Serialize(&p));
    EXPECT_TRUE(p.IsError());
    EXPECT_EQ(p.GetBytePos(), 0);   // nothing unreadable was written

    // The lowest refused count, 100, and then -1. Both arrays end after the header, since the
    // refusal comes before an entry is read.
    const Bytes counts[] = {{1, 100, 0, 0, 0}, {1, 0xFF, 0xFF, 0xFF, 0xFF}};
    for (const Bytes& bytes : counts) {
        ASSERT_TRUE(p.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
        QvDict r;
        EXPECT_FALSE(r.Serialize(&p));
        EXPECT_TRUE(p.IsError());
        EXPECT_EQ(r.GetCount(), 0);
    }
}

TEST(QvDict, OversizedBlobSetsPacketError) {
    QvDict d;
    // One byte more than the 64000 the packet below is made with.
    std::vector<uint8_t> big(64001, 1);
    d.GetOrAdd("b")->SetBlob(big.data(), int32_t(big.size()));
    QvMemPacket p(64000, 0);
    p.BeginWrite();
    EXPECT_FALSE(d.Serialize(&p));
    EXPECT_TRUE(p.IsError());
}

TEST(QvDict, TruncatedAndDeepInputIsRefused) {
    QvDict src;
    FillAllTypes(src, true);
    QvMemPacket p(64000, 0);
    p.BeginWrite();
    ASSERT_TRUE(src.Serialize(&p));
    const Bytes full = Written(p);
    // Each proper prefix of the written bytes is tried, starting with an empty input. None may
    // pass as complete, because the leading count promises more than the cut leaves.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        ASSERT_TRUE(p.LoadData(full.data(), int32_t(cut), nullptr, 0));
        QvDict d;
        EXPECT_FALSE(d.Serialize(&p)) << cut;
    }

    // Nesting of 200 levels: each level is a one-entry dictionary under "d".
    Bytes deep;
    // Ten bytes a level: version 1, count 1, key length 2, 'd' and its zero, then type 10 for the
    // next dictionary. Depths 0 to 63 are read, and the dictionary at depth 64 is refused after
    // 640 bytes.
    for (int i = 0; i < 200; ++i) deep.insert(deep.end(), {1, 1, 0, 0, 0, 2, 0, 'd', 0, 10});
    deep.insert(deep.end(), {1, 0, 0, 0, 0});
    ASSERT_TRUE(p.LoadData(deep.data(), int32_t(deep.size()), nullptr, 0));
    QvDict d;
    EXPECT_FALSE(d.Serialize(&p));

    // A lying count in the archive form stops at the end of the input.
    const Bytes lying{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 'k', 2, 5, 0, 0, 0};
    // The count is 0x7FFFFFFF, or 2147483647, with one real entry behind it.
    ASSERT_TRUE(p.LoadData(lying.data(), int32_t(lying.size()), nullptr, 0));
    QvMemPacketArchive in(p, true);
    QvDict a;
    EXPECT_FALSE(a.SerializeArchive(in));
    EXPECT_EQ(a.Find("k")->GetInt(), 5);

    // The same over a memory archive, whose short reads set no error: it must
    // still stop at the end instead of walking two billion empty entries.
    QvMemoryArchive memory(lying.data(), int32_t(lying.size()));
    QvDict m;
    EXPECT_FALSE(m.SerializeArchive(memory));
    EXPECT_EQ(m.GetCount(), 1);
}

TEST(QvDictValue, CopyEqualsAndAccessors) {
    QvDictValue a;
    a.SetString("x");
    QvDictValue b(a);
    EXPECT_TRUE(a.Equals(b));
    b.SetString("y");
    EXPECT_FALSE(a.Equals(b));
    QvDictValue f1, f2, i1;
    f1.SetFloat(0.0f);
    f2.SetFloat(-0.0f);
    i1.SetInt(0);
    EXPECT_TRUE(f1.Equals(f2));
    EXPECT_FALSE(f1.Equals(i1));
    QvDictValue e1, e2, d1;
    EXPECT_FALSE(e1.Equals(e2));   // empty values never compare equal
    d1.SetDict();
    EXPECT_FALSE(d1.Equals(d1));

    // A value copied from its own nested entry.
    QvDictValue tree;
    tree.SetDict().GetOrAdd("leaf")->SetInt(3);
    // The source is owned by the value being assigned, so CopyFrom must finish its copy before it
    // frees the tree.
    tree = *tree.GetDict()->Find("leaf");
    EXPECT_EQ(tree.GetInt(), 3);

    const void* data = nullptr;
    int32_t length = 0;
    EXPECT_FALSE(a.GetBinary(&data, &length));
    QvDictValue blob;
    blob.SetBlob("abc", 3);
    EXPECT_FALSE(blob.GetBinary(nullptr, &length));
    QvMemBlock block("wxyz", 4);
    blob.CopyBlock(block);
    ASSERT_TRUE(blob.GetBinary(&data, &length));
    EXPECT_EQ(length, 4);
}

TEST(QvDictValue, GetSubOfMissingKeyOrNonDictionary) {
    QvDictValue v;
    v.SetDict().GetOrAdd("a")->SetInt(1);
    EXPECT_EQ(v.GetSub("a")->GetInt(), 1);
    QvDictValue* missing = v.GetSub("nope");
    EXPECT_EQ(missing->GetType(), QvDictValue::TYPE_EMPTY);
    missing->SetInt(9);   // a careless write does not leak into later lookups
    // The second lookup returns the same shared object, which is cleared on the way out.
    EXPECT_EQ(v.GetSub("nope2")->GetType(), QvDictValue::TYPE_EMPTY);
    QvDictValue notDict;
    notDict.SetInt(1);
    {
        qv_test::ScopedLogCapture log(qv_test::ScopedLogCapture::Where::BaseOnly);
        EXPECT_EQ(notDict.GetSub("a")->GetType(), QvDictValue::TYPE_EMPTY);
        EXPECT_EQ(log.Text(), "Key 'a' \xB2\xBB\xCA\xC7\xD2\xBB\xB8\xF6QvDict\n");   // GBK, as every engine text
    }
    QvDict d;
    EXPECT_EQ(d.Get("none")->GetType(), QvDictValue::TYPE_EMPTY);
}

// The map gives no fixed order, so the test matches each key with its number, then checks the
// count 20 and the sum of 0 to 19, which is 190. A skipped or repeated entry would upset these.
TEST(QvDict, WalkVisitsEveryEntryOnce) {
    QvDict d;
    for (int i = 0; i < 20; ++i) d.GetOrAdd(("k" + std::to_string(i)).c_str())->SetInt(i);
    int sum = 0, n = 0;
    std::string key;
    for (QvDictValue* v = d.GetFirst(&key); v; v = d.GetNext(&key)) {
        EXPECT_EQ(key, "k" + std::to_string(v->GetInt()));
        sum += v->GetInt();
        ++n;
    }
    EXPECT_EQ(n, 20);
    EXPECT_EQ(sum, 190);
    QvDict copy(d);
    d.Clear();
    EXPECT_EQ(d.GetFirst(&key), nullptr);
    EXPECT_EQ(copy.GetCount(), 20);
}

TEST(QvArchive, StringLengthChecks) {
    QvMemPacket p;
    const Bytes cases[] = {
        {0xFF, 0xFF, 0xFF, 0xFF},           // negative
        {0xFF, 0xFF, 0xFF, 0x7F, 'a'},     // far past any input
        {3, 0, 0, 0, 'a', 'b'},            // one short
    };
    // A refused length has to mark the archive as failed and leave the former text in place. The
    // dictionary reads its keys and string values through this same call, so it depends on that
    // failure to stop.
    for (const Bytes& bytes : cases) {
        ASSERT_TRUE(p.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
        QvMemPacketArchive in(p, true);
        std::string text = "old";
        in.SerializeString(text);
        EXPECT_TRUE(qvArchiveFailed(in));
        EXPECT_EQ(text, "old");
    }
    const Bytes zero{4, 0, 0, 0, 'a', 0, 'b', 'c'};
    ASSERT_TRUE(p.LoadData(zero.data(), int32_t(zero.size()), nullptr, 0));
    QvMemPacketArchive in(p, true);
    std::string text;
    in.SerializeString(text);
    EXPECT_EQ(text, "a");   // cut at the first zero
}

TEST(QvDict, TypedReadsConvertEachKind) {
    struct Case {
        const char* key;
        int8_t c;
        int16_t s;
        int32_t i;
        int64_t i64;
    };
    QvDict d;
    d.GetOrAdd("empty");
    d.GetOrAdd("byte")->SetByte(0xFE);
    d.GetOrAdd("int")->SetInt(0x12345678);
    d.GetOrAdd("negative")->SetInt(-2);
    d.GetOrAdd("int64")->SetInt64(0x1122334455667788LL);
    // Truncates to 70000, which is 0x11170; the low 16 bits are 0x1170, so GetShort gives 4464.
    d.GetOrAdd("float")->SetFloat(70000.5f);
    d.GetOrAdd("negfloat")->SetFloat(-3.9f);
    d.GetOrAdd("nan")->SetFloat(std::nanf(""));
    // Saturates to INT64_MAX, whose low 16 and 32 bits are all ones, hence the -1 expected from
    // GetShort and GetInt.
    d.GetOrAdd("huge")->SetFloat(1e30f);
    d.GetOrAdd("text")->SetString("123");
    d.GetOrAdd("raw")->SetRaw(QvDictValue::TYPE_RAW8, "\x01\x02\x03\x04\x05\x06\x07\x08");
    d.GetOrAdd("blob")->SetBlob("ab", 2);
    d.GetOrAdd("dict")->SetDict();
    const Case cases[] = {
        {"empty", 0, 0, 0, 0},
        {"byte", int8_t(0xFE), 0xFE, 0xFE, 0xFE},
        {"int", 0x78, 0x5678, 0x12345678, 0x12345678},
        {"negative", -2, -2, -2, -2},   // kinds 0-2 are sign-extended to 64 bits
        {"int64", int8_t(0x88), int16_t(0x7788), 0x55667788, 0x1122334455667788LL},
        {"float", 0, int16_t(70000), 70000, 70000},   // truncated, then cut to 16 bits
        {"negfloat", 0, -3, -3, -3},
        {"nan", 0, 0, 0, 0},
        {"huge", 0, -1, -1, INT64_MAX},
        {"text", 0, 0, 0, 0},
        {"raw", 0, 0, 0, 0},
        {"blob", 0, 0, 0, 0},
        {"dict", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The default 9 matches no expected value in the table, so a default returned for a
        // present key would show up.
        EXPECT_EQ(d.GetChar(c.key, 9), c.c);
        EXPECT_EQ(d.GetShort(c.key, 9), c.s);
        EXPECT_EQ(d.GetInt(c.key, 9), c.i);
        EXPECT_EQ(d.GetUInt(c.key, 9), uint32_t(c.i));
        EXPECT_EQ(d.GetInt64(c.key, 9), c.i64);
        EXPECT_EQ(d.Find(c.key)->ToShort(), c.s);
    }
    // A missing key gives the default.
    EXPECT_EQ(d.GetChar("missing", -5), -5);
    EXPECT_EQ(d.GetShort("missing", 1234), 1234);
    EXPECT_EQ(d.GetInt("missing", -7), -7);
    EXPECT_EQ(d.GetUInt("missing", 7u), 7u);
    EXPECT_EQ(d.GetInt64("missing", -1LL << 40), -1LL << 40);
    // One entry per table row; the lookups of "missing" did not create another.
    EXPECT_EQ(d.GetCount(), 13);   // reads add no key
}

TEST(QvDict, BlobReadsOnlyGiveMemoryBlocks) {
    QvDict d;
    d.SetBinary("blob", "wxyz", 4);
    d.GetOrAdd("int")->SetInt(0x1000);
    d.GetOrAdd("text")->SetString("not a block");
    const QvMemBlock fallback("d", 1);

    const QvMemBlock* block = d.GetBlob("blob");
    ASSERT_NE(block, nullptr);
    // The text is built from pointer and size, since the four bytes stored have no terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->GetData()), size_t(block->GetSize())), "wxyz");
    // Another kind is never taken for a block, whatever its payload.
    EXPECT_EQ(d.GetBlob("int", &fallback), &fallback);
    EXPECT_EQ(d.GetBlob("text"), nullptr);
    EXPECT_EQ(d.GetBlob("missing", &fallback), &fallback);

    const void* data = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(d.GetBinary("blob", &data, &length));
    EXPECT_EQ(length, 4);
    EXPECT_FALSE(d.GetBinary("int", &data, &length));
    EXPECT_FALSE(d.GetBinary("missing", &data, &length));
    // SetBinary replaces a value of any kind.
    d.SetBinary("int", "q", 1);
    ASSERT_TRUE(d.GetBinary("int", &data, &length));
    EXPECT_EQ(length, 1);
}
