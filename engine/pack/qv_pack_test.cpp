/*
 * Pins down the pack format and the behavior of CNormalPack, mostly on packs held in memory.
 * HeaderBytes and BuildPack write pack files by hand, which lets the tests check the layout byte
 * for byte and feed in tables that the library would not write. From there the tests go through
 * round trips in each mode, reuse of space, damaged input, limits on memory, reading from two
 * threads, digest repair and trace output. Snapshot turns a pack in memory back into bytes, which
 * are complete only after a Flush has written the table.
 */
#include "qv_pack.h"

#include "qv_pack_compress.h"
#include "qv_pack_file.h"
#include "qv_pack_registry.h"
#include "qv_pack_test_util.h"
#include "qv_test_log.h"
#include "qv_unpack_file.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

using namespace pack_test;

namespace {

// The bytes a pack starts with: a signature and the header naming a table.
Bytes HeaderBytes(int signature, uint32_t tableOffset, uint32_t tableSize, uint32_t files, uint32_t frees) {
    // The offsets that later tests patch follow from this order: signature and zero byte fill
    // 0..35, the name length is at 36, the name at 40, the version at 56, the table offset at 60,
    // its size at 64, the entry count at 68 and the gap count at 72. Data starts at 76.
    Bytes b(PACK_SIGNATURES[signature], PACK_SIGNATURES[signature] + 35);
    b.push_back(0);
    PutString(b, "NORMAL_PACK_TYPE");
    PutU32(b, 100);
    PutU32(b, tableOffset);
    PutU32(b, tableSize);
    PutU32(b, files);
    PutU32(b, frees);
    return b;
}

// What one table record says about an entry. The tests set these values freely, so they need not
// fit the data; the digest is all zero unless given.
struct EntrySpec {
    std::string name;
    uint32_t offset, sizeInPack, originSize, mode;
    Bytes digest = Bytes(16, 0);
};

// A whole pack file: header at 36, data from 76, then a table naming the entries.
Bytes BuildPack(const Bytes& data, const std::vector<EntrySpec>& entries, const std::vector<SFreeBlock>& gaps = {}) {
    Bytes table;
    // Two empty labels and two times, 4 bytes each, so a table without entries is 16 bytes long.
    PutString(table, "");
    PutString(table, "");
    PutU32(table, 0);
    PutU32(table, 0);
    for (const EntrySpec& e : entries) {
        PutString(table, e.name);
        // Offset, stored size, content size and mode, then zeros for compressor version and write
        // time. With the name's length field and the 16-byte digest a record takes 44 bytes plus
        // the name.
        for (uint32_t v : {e.offset, e.sizeInPack, e.originSize, e.mode, 0u, 0u}) PutU32(table, v);
        table.insert(table.end(), e.digest.begin(), e.digest.end());
    }
    for (const SFreeBlock& g : gaps) {
        PutU32(table, g.m_dwOffset);
        PutU32(table, g.m_dwSize);
    }
    // The table follows the data directly: with 8 bytes of data its offset is 84.
    Bytes file = HeaderBytes(0, uint32_t(76 + data.size()), uint32_t(table.size()), uint32_t(entries.size()),
                             uint32_t(gaps.size()));
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), table.begin(), table.end());
    return file;
}

// Gets the digest by storing the content in a throwaway pack in memory and reading it off the
// entry. Tests that use it compare the library with itself; the known values in IsMd5OfTheContent
// anchor it.
Bytes Md5Of(const Bytes& content) {
    CPackRegistry registry;
    registry.RegisterDefaults();
    EXPECT_TRUE(registry.CreatePack({"md5.qvp", true, 0}));
    CPack* pack = registry.FindPack("md5.qvp");
    EXPECT_TRUE(pack->AddBuffer("x", content.data(), uint32_t(content.size()), *registry.FindCompressor(1, 0), 0, false));
    const SPackEntry* entry = pack->FindEntry("x");
    // Copied out because the entry belongs to the pack, which dies with the local registry on
    // return.
    return Bytes(entry->m_digest, entry->m_digest + 16);
}

class PackTest : public ::testing::Test {
protected:
    PackTest() { m_registry.RegisterDefaults(); }
    // Dereferences without a check, so it is only for modes that RegisterDefaults covers with
    // version 0: 1, 2 and 3.
    CCompress& Mode(uint32_t mode) { return *m_registry.FindCompressor(mode, 0); }
    // The reference is valid until the registry closes the pack. Two packs in one test need
    // different names, since CreatePack refuses one that is open.
    CPack& CreateMemory(const std::string& name = "new.qvp") {
        EXPECT_TRUE(m_registry.CreatePack({name, true, 0}));
        return *m_registry.FindPack(name);
    }
    // An unchecked cast that holds because CreatePack makes a CNormalPack each time.
    CNormalPack& Normal(CPack& pack) { return static_cast<CNormalPack&>(pack); }
    // The bytes of an in-memory pack as they stand.
    Bytes Snapshot(CPack& pack) {
        // Only for packs in memory, as the cast is not checked. The buffer may be larger than the
        // file, so the copy stops at GetSize.
        auto* file = static_cast<CMemoryPackFile*>(pack.GetFile());
        return Bytes(file->GetBuffer().begin(), file->GetBuffer().begin() + file->GetSize());
    }

    ScratchDir m_dir;
    CPackRegistry m_registry;
};

}  // namespace

// Known MD5 values for 0, 3, 80 and 64 bytes. MD5 works on blocks of 64, so 80 bytes cross a block
// boundary, and 64 fill one exactly and leave the padding to a block of its own.
TEST(CNormalPackDigest, IsMd5OfTheContent) {
    const struct {
        std::string text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        const Bytes digest = Md5Of(Text(c.text));
        char hex[33];
        // Each call writes two digits and a zero byte, and the next call overwrites that zero;
        // after 16 rounds the last one sits at hex[32].
        for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[size_t(i)]);
        EXPECT_STREQ(hex, c.hex);
    }
}

TEST_F(PackTest, EmptyPackIsHeaderAndSixteenByteTable) {
    const std::string path = m_dir / "empty.qvp";
    // The end time is set by the library while closing, so the test takes the clock before and
    // after and expects a value in between.
    const uint32_t before = uint32_t(time(nullptr));
    ASSERT_TRUE(m_registry.CreatePack({path, false, 0}));
    ASSERT_TRUE(m_registry.ClosePack(path));
    const uint32_t after = uint32_t(time(nullptr));

    const Bytes file = ReadFileBytes(path);
    // 76 bytes of signature and header plus the 16-byte table.
    ASSERT_EQ(file.size(), 92u);
    // The last number of the table: 76 plus two label lengths and the start time, 12 bytes in all,
    // gives 88. The value is read back because it can't be predicted.
    const uint32_t toTime = GetU32(file, 88);
    EXPECT_GE(toTime, before);
    EXPECT_LE(toTime, after);
    Bytes expected = HeaderBytes(0, 76, 16, 0, 0);
    for (uint32_t v : {0u, 0u, 0u, toTime}) PutU32(expected, v);
    EXPECT_EQ(file, expected);

    ASSERT_TRUE(m_registry.OpenPack({path, 0, "rb", false}));
    CPack* pack = m_registry.FindPack(path);
    EXPECT_TRUE(pack->ListEntries().empty());
    uint32_t from, to;
    pack->GetTimes(from, to);
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, toTime);
}

TEST_F(PackTest, OneStoredEntryIsLaidOutByteForByte) {
    const std::string path = m_dir / "one.qvp";
    ASSERT_TRUE(m_registry.CreatePack({path, false, 0}));
    const Bytes hello = Text("hello");
    ASSERT_TRUE(m_registry.FindPack(path)->AddBuffer("a.txt", hello.data(), 5, Mode(1), 1234, false));
    ASSERT_TRUE(m_registry.ClosePack(path));

    const Bytes file = ReadFileBytes(path);
    // 76 bytes up to the data, 5 of content and a table of 65. The table has 16 fixed bytes and a
    // record of 49: 4 for the name length, 5 for the name, 24 for six numbers and 16 for the
    // digest.
    ASSERT_EQ(file.size(), 146u);
    Bytes expected = HeaderBytes(0, 81, 65, 1, 0);
    expected.insert(expected.end(), hello.begin(), hello.end());
    // Both labels are empty and the start is 0. The end time sits 12 bytes into the table at 81,
    // hence offset 93, and is taken from the file since it depends on the clock.
    for (uint32_t v : {0u, 0u, 0u, GetU32(file, 93)}) PutU32(expected, v);
    PutString(expected, "a.txt");
    for (uint32_t v : {76u, 5u, 5u, 1u, 0u, 1234u}) PutU32(expected, v);
    const uint8_t md5Hello[16] = {0x5d, 0x41, 0x40, 0x2a, 0xbc, 0x4b, 0x2a, 0x76,
                                  0xb9, 0x71, 0x9d, 0x91, 0x10, 0x17, 0xc5, 0x92};
    expected.insert(expected.end(), md5Hello, md5Hello + 16);
    EXPECT_EQ(file, expected);
}

TEST_F(PackTest, EveryModeRoundTripsThroughReopen) {
    const std::string path = m_dir / "modes.qvp";
    struct Case {
        std::string name;
        uint32_t mode;
        Bytes content;
    };
    std::vector<Case> cases;
    // Each mode gets empty, one-byte, well compressible and random content, because the ends of
    // the size range and data that does not shrink are where a compressor is most likely to go
    // wrong.
    for (uint32_t mode : {1u, 2u, 3u}) {
        const std::string m = std::to_string(mode);
        cases.push_back({"empty" + m, mode, {}});
        cases.push_back({"byte" + m, mode, Text("x")});
        cases.push_back({"text" + m, mode, MakeContent(200000, mode, true)});
        cases.push_back({"noise" + m, mode, MakeContent(70000, mode, false)});
    }
    ASSERT_TRUE(m_registry.CreatePack({path, false, 0}));
    CPack* pack = m_registry.FindPack(path);
    for (const Case& c : cases)
        ASSERT_TRUE(pack->AddBuffer(c.name, c.content.data(), uint32_t(c.content.size()), Mode(c.mode), 0xFFFFFFFFu, false));
    ASSERT_TRUE(m_registry.ClosePack(path));

    ASSERT_TRUE(m_registry.OpenPack({path, 0, "rb", false}));
    pack = m_registry.FindPack(path);
    EXPECT_TRUE(AllEntriesVerify(*pack));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SPackEntry* entry = pack->FindEntry(c.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_dwCompressMode, c.mode);
        EXPECT_EQ(entry->m_dwOriginSize, c.content.size());
        // The digest is taken over the unpacked content, so it does not depend on the mode.
        EXPECT_EQ(Bytes(entry->m_digest, entry->m_digest + 16), Md5Of(c.content));
        if (c.mode == 1) {
            EXPECT_EQ(entry->m_dwSizeInPack, entry->m_dwOriginSize);
        }
        // Only the text contents are sure to shrink; noise and tiny contents may come out larger
        // than they went in.
        if (c.mode != 1 && c.name.starts_with("text")) {
            EXPECT_LT(entry->m_dwSizeInPack, c.content.size());
        }
        EXPECT_EQ(ReadEntryBytes(*pack, c.name), c.content);
        // One byte more than the content, filled with 0xEE. ReadEntry gets no buffer size, so this
        // guard byte shows whether it wrote too far.
        Bytes direct(c.content.size() + 1, 0xEE);
        ASSERT_TRUE(pack->ReadEntry(*entry, direct.data()));
        EXPECT_EQ(Bytes(direct.begin(), direct.end() - 1), c.content);
        EXPECT_EQ(direct.back(), 0xEE) << "wrote past the entry's size";
    }
}

TEST_F(PackTest, SignatureDecidesWhetherAFileOpens) {
    // No data and no entries: 76 bytes plus the 16-byte table. Each case below changes one thing
    // in a copy of it.
    const Bytes valid = BuildPack({}, {});
    struct Case {
        const char* what;
        Bytes bytes;
        bool opens;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 4; ++i) {
        Bytes b = valid;
        // Replaces the 35 characters only, so the zero byte at 35 keeps ending the text.
        memcpy(b.data(), PACK_SIGNATURES[i], 35);
        cases.push_back({PACK_SIGNATURES[i], b, true});
    }
    Bytes other = valid;
    // The literal has 34 characters, so the 35 bytes copied include its own zero.
    memcpy(other.data(), "Some other file format, not a pack", 35);
    cases.push_back({"fifth text", other, false});
    Bytes longer = valid;
    // Offset 35 held the zero that ends the signature. Without it the text runs on and no longer
    // equals a known one.
    longer[35] = 'x';
    cases.push_back({"signature followed by more bytes", longer, false});
    Bytes badType = valid;
    // First character of the type name, after the 36 bytes of signature and the 4-byte name
    // length.
    badType[40] = 'X';
    cases.push_back({"other type name", badType, false});
    Bytes badVersion = valid;
    // The version field; the normal type accepts 100.
    SetU32(badVersion, 56, 101);
    cases.push_back({"other version", badVersion, false});
    cases.push_back({"shorter than a signature", Bytes(valid.begin(), valid.begin() + 20), false});
    // 60 bytes still hold signature, type name and version, so the type is found and the refusal
    // has to come from Load, which lacks the table offset.
    cases.push_back({"header cut short", Bytes(valid.begin(), valid.begin() + 60), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A registry per case, so that the count of open packs is 0 or 1 and shows that a refused
        // file leaves no entry in the list.
        CPackRegistry registry;
        registry.RegisterDefaults();
        EXPECT_EQ(OpenBytes(registry, c.bytes), c.opens);
        EXPECT_EQ(registry.GetOpenPacks().size(), c.opens ? 1u : 0u);
    }
}

TEST_F(PackTest, DamagedTablesAreRefusedOrTamed) {
    const Bytes data = Text("abcdefgh");
    const EntrySpec a{"a", 76, 4, 4, 1, Md5Of(Text("abcd"))};
    const EntrySpec b{"b", 80, 4, 4, 1, Md5Of(Text("efgh"))};
    struct Case {
        const char* what;
        Bytes bytes;
        bool opens;
        size_t entries;
    };
    std::vector<Case> cases;
    // Eight bytes of data put the table at 84. The cases below patch the header fields at 60, 68
    // and 72 or bytes within the table.
    Bytes good = BuildPack(data, {a, b});
    cases.push_back({"intact", good, true, 2});
    Bytes beyond = good;
    SetU32(beyond, 60, 100000);
    cases.push_back({"table offset past the end", beyond, false, 0});
    Bytes manyFiles = good;
    SetU32(manyFiles, 68, 0x7FFFFFFF);
    cases.push_back({"file count far over the table", manyFiles, false, 0});
    Bytes manyFree = good;
    SetU32(manyFree, 72, 0xFFFFFFFF);
    cases.push_back({"free count far over the table", manyFree, false, 0});
    Bytes longName = good;
    // The first record starts after the 16 fixed bytes of the table, so its name length is at 100.
    // Adding 0xFFFFFFF0 to a position in 32 bits would wrap, which the range check has to
    // withstand.
    SetU32(longName, 84 + 16, 0xFFFFFFF0);
    cases.push_back({"name length past the table", longName, false, 0});
    // The header keeps naming the full table size, which now ends 10 bytes past the file.
    const Bytes cut(good.begin(), good.end() - 10);
    cases.push_back({"table cut short", cut, false, 0});
    EntrySpec dup = a;
    // The second "a" points at "efgh", so reading "abcd" below proves that the first record was
    // kept.
    dup.offset = 80;
    cases.push_back({"duplicate name: the first counts", BuildPack(data, {a, dup}), true, 1});
    // A table offset of 0 opens as an empty pack, and the two counts of 3 are not followed.
    Bytes noTable = HeaderBytes(1, 0, 0, 3, 3);
    cases.push_back({"creation never closed", noTable, true, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPackRegistry registry;
        registry.RegisterDefaults();
        ASSERT_EQ(OpenBytes(registry, c.bytes), c.opens);
        if (!c.opens) continue;
        CPack& pack = *registry.GetOpenPacks()[0];
        EXPECT_EQ(pack.ListEntries().size(), c.entries);
        if (c.entries) {
            EXPECT_EQ(ReadEntryBytes(pack, "a"), Text("abcd"));
        }
    }
}

TEST_F(PackTest, FreeBlocksThatTouchMergeAndOverlappingOnesAreDropped) {
    const Bytes data = MakeContent(40, 1, false);
    // The data covers 76 to 116 and the entry its second half, 96 to 116, which leaves 76 to 96
    // for gaps.
    const EntrySpec keep{"keep", 96, 20, 20, 1, Md5Of(Bytes(data.begin() + 20, data.end()))};
    {
        CPackRegistry registry;
        registry.RegisterDefaults();
        // 76 to 86 and 86 to 96 touch, so they load as one gap of 20 bytes.
        ASSERT_TRUE(OpenBytes(registry, BuildPack(data, {keep}, {{76, 10}, {86, 10}})));
        const auto& free = static_cast<CNormalPack*>(registry.GetOpenPacks()[0])->GetFreeList();
        ASSERT_EQ(free.size(), 1u);
        EXPECT_EQ(free[0].m_dwOffset, 76u);
        EXPECT_EQ(free[0].m_dwSize, 20u);
    }
    {
        // Gaps over the entry, over each other, over the header and past the end.
        CPackRegistry registry;
        registry.RegisterDefaults();
        // Only 76 to 84 survives. 90 to 100 reaches into the entry at 96, 80 to 88 overlaps the
        // gap that is kept, 10 to 30 lies in the header, and 200 to 4200 runs past the file, which
        // ends at 220.
        ASSERT_TRUE(OpenBytes(registry, BuildPack(data, {keep}, {{90, 10}, {76, 8}, {80, 8}, {10, 20}, {200, 4000}})));
        CNormalPack& pack = *static_cast<CNormalPack*>(registry.GetOpenPacks()[0]);
        ASSERT_EQ(pack.GetFreeList().size(), 1u);
        EXPECT_EQ(pack.GetFreeList()[0].m_dwOffset, 76u);
        EXPECT_EQ(pack.GetFreeList()[0].m_dwSize, 8u);
        // Adding now never lands on the live entry.
        const Bytes add = MakeContent(30, 2, false);
        // 30 bytes do not fit into the gap of 8, so the entry has to go elsewhere without touching
        // keep.
        ASSERT_TRUE(pack.AddBuffer("new", add.data(), 30, *registry.FindCompressor(1, 0), 0, false));
        EXPECT_EQ(ReadEntryBytes(pack, "keep"), Bytes(data.begin() + 20, data.end()));
        EXPECT_EQ(ReadEntryBytes(pack, "new"), add);
    }
}

TEST_F(PackTest, SpaceIsAllocatedBestFitAndMerged) {
    CPack& pack = CreateMemory();
    CNormalPack& normal = Normal(pack);
    const Bytes ten = MakeContent(10, 1, false), twenty = MakeContent(20, 2, false), thirty = MakeContent(30, 3, false);
    // Fills the space without gaps: a at 76 to 106, b to 116, c to 136, d to 146 and e to 156. The
    // gap sizes further down follow from these numbers.
    for (auto [name, content] : {std::pair{"a", &thirty}, {"b", &ten}, {"c", &twenty}, {"d", &ten}, {"e", &ten}})
        ASSERT_TRUE(pack.AddBuffer(name, content->data(), uint32_t(content->size()), Mode(1), 0, false));
    EXPECT_EQ(pack.FindEntry("a")->m_dwOffset, 76u);
    EXPECT_EQ(pack.FindEntry("b")->m_dwOffset, 106u);
    ASSERT_TRUE(pack.Flush());

    ASSERT_TRUE(pack.DeleteEntry("a"));   // gap of 30 at 76
    ASSERT_TRUE(pack.DeleteEntry("c"));   // gap of 20 at 116
    ASSERT_TRUE(pack.DeleteEntry("d"));   // touches c's: one gap of 30 at 116
    // Deleted space stays reserved until the header that forgets it is written.
    EXPECT_TRUE(normal.GetFreeList().empty());
    const Bytes fifteen = MakeContent(15, 4, false);
    ASSERT_TRUE(pack.AddBuffer("f", fifteen.data(), 15, Mode(1), 0, false));
    // The entries ended at 156, so an offset from there on means that f took none of the three
    // deleted places.
    EXPECT_GE(pack.FindEntry("f")->m_dwOffset, 156u) << "reused space the file's table still names";
    // Writes a table that no longer names a, c and d, and only this releases their space.
    ASSERT_TRUE(pack.Flush());

    // Now the gaps are free: 30 at 76 and 30 at 116 (c and d merged), plus
    // the old table's space. A request of 25 takes the first smallest fit and
    // leaves the remainder where its size puts it.
    const auto& free = normal.GetFreeList();
    ASSERT_GE(free.size(), 2u);
    EXPECT_TRUE(std::is_sorted(free.begin(), free.end(), [](auto& x, auto& y) { return x.m_dwSize < y.m_dwSize; }));
    const Bytes twentyFive = MakeContent(25, 5, false);
    ASSERT_TRUE(pack.AddBuffer("g", twentyFive.data(), 25, Mode(1), 0, false));
    const uint32_t g = pack.FindEntry("g")->m_dwOffset;
    // Both gaps have 30 bytes, so the fit is equally good and either place is right.
    EXPECT_TRUE(g == 76u || g == 116u);
    // A copy, unlike the reference above, so the check works on the list as it stood right after
    // the add.
    const auto after = normal.GetFreeList();
    // 30 bytes minus the 25 taken leave a gap of 5 directly behind g.
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](auto& b) { return b.m_dwOffset == g + 25 && b.m_dwSize == 5; }));
    EXPECT_TRUE(AllEntriesVerify(pack));
    ASSERT_TRUE(pack.Flush());

    // Deleting the entry between two gaps leaves one gap over all three.
    CPack& second = CreateMemory("second.qvp");
    // p, q, r and s take 10 bytes each from 76 on, so p, q and r together cover 76 to 106.
    for (auto name : {"p", "q", "r", "s"}) ASSERT_TRUE(second.AddBuffer(name, ten.data(), 10, Mode(1), 0, false));
    ASSERT_TRUE(second.Flush());
    ASSERT_TRUE(second.DeleteEntry("p"));
    ASSERT_TRUE(second.DeleteEntry("r"));
    // Turns the places of p and r into real gaps first, so that the deletion of q has to join with
    // a neighbor on both sides.
    ASSERT_TRUE(second.Flush());
    ASSERT_TRUE(second.DeleteEntry("q"));
    ASSERT_TRUE(second.Flush());
    const auto& merged = Normal(second).GetFreeList();
    EXPECT_TRUE(std::any_of(merged.begin(), merged.end(), [](auto& b) { return b.m_dwOffset == 76 && b.m_dwSize >= 30; }));
}

TEST_F(PackTest, UnchangedPackFlushWritesNothing) {
    const std::string path = m_dir / "same.qvp";
    ASSERT_TRUE(m_registry.CreatePack({path, false, 0}));
    const Bytes content = MakeContent(1000, 3, true);
    ASSERT_TRUE(m_registry.FindPack(path)->AddBuffer("x", content.data(), 1000, Mode(2), 0, false));
    ASSERT_TRUE(m_registry.ClosePack(path));
    const Bytes before = ReadFileBytes(path);
    // Opened for writing on purpose: the file could be changed, so equal bytes at the end mean
    // that the library chose not to write. Index 0 keeps the signature out of it.
    ASSERT_TRUE(m_registry.OpenPack({path, 0, "rb+", false}));
    CPack* pack = m_registry.FindPack(path);
    EXPECT_FALSE(Normal(*pack).IsDirty());
    ASSERT_TRUE(pack->Flush());
    // False means that no digest needed changing, not that the check failed; the pack therefore
    // stays unmodified.
    EXPECT_FALSE(pack->VerifyDigests());
    EXPECT_FALSE(Normal(*pack).IsDirty());
    ASSERT_TRUE(m_registry.ClosePack(path));
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(PackTest, AddRespectsReplaceAndAFailedReplaceKeepsTheOldEntry) {
    CPack& pack = CreateMemory();
    const Bytes one = Text("first"), two = Text("second!");
    ASSERT_TRUE(pack.AddBuffer("n", one.data(), 5, Mode(1), 0, false));
    EXPECT_FALSE(pack.AddBuffer("n", two.data(), 7, Mode(1), 0, false));
    EXPECT_EQ(ReadEntryBytes(pack, "n"), one);
    // Replaces content, size and mode at once, so the entry must take over the new compressor too.
    ASSERT_TRUE(pack.AddBuffer("n", two.data(), 7, Mode(3), 0, true));
    EXPECT_EQ(ReadEntryBytes(pack, "n"), two);

    // A stream shorter than it claims makes the add fail; the entry it was to
    // replace is still there.
    SPackEntry liar;
    liar.m_strName = "liar";
    liar.m_dwOriginSize = 100;
    liar.m_dwSizeInPack = 100;
    // The stream is told of 100 bytes but holds 10. The add can notice this only while it reads,
    // after it has been asked to replace n.
    CMemoryUnpackFile shortStream(Bytes(10, 'z'), &liar);
    EXPECT_FALSE(pack.AddStream("n", shortStream, Mode(1), true));
    EXPECT_EQ(ReadEntryBytes(pack, "n"), two);

    // The name is looked up before the buffer matters, so a null pointer does no harm for an entry
    // that does not exist.
    EXPECT_FALSE(pack.ReadEntryByName("missing", nullptr));
    EXPECT_EQ(pack.OpenEntryByName("missing"), nullptr);
    EXPECT_FALSE(pack.DeleteEntry("missing"));
    // Names are bytes: case and slash kind make different entries.
    ASSERT_TRUE(pack.AddBuffer("Dir\\A", one.data(), 5, Mode(1), 0, false));
    ASSERT_TRUE(pack.AddBuffer("dir\\a", two.data(), 7, Mode(1), 0, false));
    ASSERT_TRUE(pack.AddBuffer("dir/a", one.data(), 5, Mode(1), 0, false));
    // The replaced n and three spellings of the directory name; the failed add has left nothing
    // behind.
    EXPECT_EQ(pack.ListEntries().size(), 4u);
}

TEST_F(PackTest, AddFromChunksStreamsAndDiskFiles) {
    CPack& pack = CreateMemory();
    const Bytes content = MakeContent(10000, 9, true);
    for (uint32_t mode : {1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        // Chunks of 4096 and two pieces of 5000 bytes, so the content is spread over several
        // chunks with borders that do not match the pieces.
        CPackChunks chunks(4096);
        chunks.Append(std::span(content).first(5000));
        chunks.Append(std::span(content).subspan(5000));
        const std::string name = "chunks" + std::to_string(mode);
        ASSERT_TRUE(pack.AddChunks(name, chunks, Mode(mode), 77, false));
        // AddChunks uses the chunks up: nothing is left to read, and a second add would need a new
        // object.
        EXPECT_EQ(chunks.GetUnreadLength(), 0u);
        EXPECT_EQ(pack.FindEntry(name)->m_dwWriteTime, 77u);
        EXPECT_EQ(ReadEntryBytes(pack, name), content);

        std::unique_ptr<CUnpackFile> source = pack.OpenEntryByName(name);
        const std::string copy = "stream" + std::to_string(mode);
        // Source and destination are the same pack, so the entry is read while the pack takes in a
        // new one.
        ASSERT_TRUE(pack.AddStream(copy, *source, Mode(mode), false));
        // Content from a stream gets the write time 0, while AddChunks stored the 77 it was given.
        EXPECT_EQ(pack.FindEntry(copy)->m_dwWriteTime, 0u);
        EXPECT_EQ(ReadEntryBytes(pack, copy), content);
    }
    const std::string disk = m_dir / "disk.bin";
    WriteFile(disk, content);
    ASSERT_TRUE(pack.AddDiskFile(disk, "disk", Mode(2), false));
    EXPECT_EQ(ReadEntryBytes(pack, "disk"), content);
    EXPECT_NE(pack.FindEntry("disk")->m_dwWriteTime, 0u);
    EXPECT_FALSE(pack.AddDiskFile(m_dir / "missing.bin", "missing", Mode(1), false));
    testing::internal::CaptureStdout();
    // The path is the pack's own name, which is refused with a message of its own. The pack exists
    // only in memory, so the name alone decides.
    EXPECT_FALSE(pack.AddDiskFile(pack.GetName(), "self", Mode(1), false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't add self!\n");
}

TEST_F(PackTest, EntryStreamsStopAtTheContentSize) {
    CPack& pack = CreateMemory();
    const Bytes content = Text("0123456789");
    for (uint32_t mode : {1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        const std::string name = "e" + std::to_string(mode);
        ASSERT_TRUE(pack.AddBuffer(name, content.data(), 10, Mode(mode), 0, false));
        std::unique_ptr<CUnpackFile> s = pack.OpenEntryByName(name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetSize(), 10u);
        char buf[32] = {};
        EXPECT_EQ(s->Read(4, buf), 4);
        // Asks for 32 bytes with 6 left: the read is cut to the content and returns what it
        // delivered.
        EXPECT_EQ(s->Read(32, buf), 6);
        EXPECT_EQ(std::string(buf, 6), "456789");
        EXPECT_EQ(s->Read(32, buf), 0);
        // Origin 2 counts from the end and origin 0 from the start, so this leaves three bytes to
        // read.
        ASSERT_TRUE(s->Seek(-3, 2));
        EXPECT_EQ(s->Read(32, buf), 3);
        ASSERT_TRUE(s->Seek(0, 2));
        EXPECT_EQ(s->Read(1, buf), 0);
        // Going past the end is allowed, but the reads there return 0 bytes; an unknown origin
        // such as 7 is refused.
        ASSERT_TRUE(s->Seek(5, 2));
        EXPECT_EQ(s->Read(1, buf), 0);
        EXPECT_FALSE(s->Seek(0, 7));
        ASSERT_TRUE(s->Seek(0, 0));
        EXPECT_EQ(s->TakeAll(), content);
    }
    // A length-prefixed string is cut to what is left of the content.
    Bytes withString;
    PutString(withString, "hey");
    // A length of 50 with a single byte behind it. ReadString must deliver "z" and not read on
    // past the entry.
    PutU32(withString, 50);
    withString.push_back('z');
    ASSERT_TRUE(pack.AddBuffer("s", withString.data(), uint32_t(withString.size()), Mode(1), 0, false));
    std::unique_ptr<CUnpackFile> s = pack.OpenEntryByName("s");
    std::string text;
    ASSERT_TRUE(s->ReadString(text));
    EXPECT_EQ(text, "hey");
    ASSERT_TRUE(s->ReadString(text));
    EXPECT_EQ(text, "z");
}

TEST_F(PackTest, DamagedCompressedEntriesFailToOpen) {
    const Bytes content = MakeContent(5000, 4, true);
    CPack& source = CreateMemory();
    ASSERT_TRUE(source.AddBuffer("lzo", content.data(), 5000, Mode(2), 0, false));
    ASSERT_TRUE(source.AddBuffer("zlib", content.data(), 5000, Mode(3), 0, false));
    // Copies of the records, as offset and size are needed later to cut the stored bytes out of
    // the snapshot.
    const SPackEntry lzo = *source.FindEntry("lzo");
    const SPackEntry zlib = *source.FindEntry("zlib");
    ASSERT_TRUE(source.Flush());
    const Bytes file = Snapshot(source);
    const Bytes lzoBytes(file.begin() + lzo.m_dwOffset, file.begin() + lzo.m_dwOffset + lzo.m_dwSizeInPack);
    const Bytes zlibBytes(file.begin() + zlib.m_dwOffset, file.begin() + zlib.m_dwOffset + zlib.m_dwSizeInPack);
    Bytes lzoTrailing = lzoBytes;
    lzoTrailing.push_back(0);
    Bytes zlibFlipped = zlibBytes;
    // Changes the middle of the stream, so that the start still looks valid and the damage shows
    // only while unpacking.
    zlibFlipped[zlibFlipped.size() / 2] ^= 0x55;

    struct Case {
        const char* what;
        Bytes stored;
        uint32_t mode, version, originSize;
        bool opens;
    };
    const Case cases[] = {
        {"lzo intact", lzoBytes, 2, 0, 5000, true},
        {"lzo with trailing garbage", lzoTrailing, 2, 0, 5000, false},
        {"lzo one byte short of its content", lzoBytes, 2, 0, 4999, false},
        {"lzo one byte over its content", lzoBytes, 2, 0, 5001, false},
        {"lzo cut short", Bytes(lzoBytes.begin(), lzoBytes.end() - 3), 2, 0, 5000, false},
        {"zlib intact", zlibBytes, 3, 0, 5000, true},
        {"zlib one byte short of its content", zlibBytes, 3, 0, 4999, false},
        {"zlib one byte over its content", zlibBytes, 3, 0, 5001, false},
        {"zlib damaged", zlibFlipped, 3, 0, 5000, false},
        {"zlib claiming a huge size", zlibBytes, 3, 0, 0xFFFFFFF0u, false},
        {"version 1 has no compressor", zlibBytes, 3, 1, 5000, false},
        {"unknown mode", zlibBytes, 9, 0, 5000, false},
        {"stored with sizes that differ", zlibBytes, 1, 0, 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntrySpec spec{"e", 76, uint32_t(c.stored.size()), c.originSize, c.mode};
        Bytes bytes = BuildPack(c.stored, {spec});
        // Counted from the end of the file, since the single record comes last and no gaps follow:
        // 16 bytes of digest, 4 of write time and 4 of version make 24.
        SetU32(bytes, bytes.size() - 24, c.version);   // CompressVersion sits before WriteTime and digest
        CPackRegistry registry;
        registry.RegisterDefaults();
        // The pack itself opens in each case, because loading does not unpack entries; the refusal
        // comes when the entry is opened.
        ASSERT_TRUE(OpenBytes(registry, bytes));
        CPack& pack = *registry.GetOpenPacks()[0];
        std::unique_ptr<CUnpackFile> stream = pack.OpenEntryByName("e");
        EXPECT_EQ(stream != nullptr, c.opens);
        if (stream) {
            EXPECT_EQ(stream->TakeAll(), content);
        }
        // Keeps the test from asking for a 4 GiB buffer in the case with the huge content size.
        if (c.originSize < 10000) {
            Bytes out(c.originSize + 1);
            // Reading straight into a buffer must accept and refuse the same entries as opening a
            // stream.
            EXPECT_EQ(pack.ReadEntryByName("e", out.data()), c.opens);
        }
    }
    // Stored bytes that lie past the end of the file leave the entry out.
    CPackRegistry registry;
    registry.RegisterDefaults();
    ASSERT_TRUE(OpenBytes(registry, BuildPack(Text("abcd"), {{"far", 70000, 10, 10, 1}})));
    EXPECT_EQ(registry.GetOpenPacks()[0]->OpenEntryByName("far"), nullptr);
}

TEST_F(PackTest, EntryPastTheEndOfTheFileIsLeftOutAndTheRestReads) {
    const Bytes data = Text("abcdefgh");
    // The intact neighbor: it has to stay readable whatever the record next to it claims.
    const EntrySpec good{"good", 76, 4, 4, 1, Md5Of(Text("abcd"))};
    struct Case {
        const char* what;
        EntrySpec bad;
        bool kept;
    };
    // BuildPack puts the table after the data, so the file ends well past 84.
    const Case cases[] = {
        {"huge stored size", {"bad", 76, 0xFBFFFF15u, 0xDC, PACK_MODE_ZLIB}, false},
        {"offset past the end", {"bad", 0xFFFFFF00u, 4, 4, PACK_MODE_STORED}, false},
        {"offset plus size wraps 32 bits", {"bad", 0xFFFFFFF0u, 0x20, 0x20, PACK_MODE_STORED}, false},
        {"empty entry far out reads as empty", {"bad", 0xFFFFFF00u, 0, 0, PACK_MODE_STORED}, true},
        {"inside the file", {"bad", 80, 4, 4, PACK_MODE_STORED}, true},
    };
    // In the wrapping case 0xFFFFFFF0 plus 0x20 is 0x10 in 32 bits, which would look like a place
    // inside the file, so the sum needs more than 32 bits. An entry of size 0 takes no bytes from
    // the file and is kept even with an offset far out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = BuildPack(data, {good, c.bad});
        ScopedPackErrors errors;
        CPackRegistry registry;
        registry.RegisterDefaults();
        ASSERT_TRUE(OpenBytes(registry, bytes));
        CPack& pack = *registry.GetOpenPacks()[0];
        EXPECT_EQ(ReadEntryBytes(pack, "good"), Text("abcd"));
        EXPECT_EQ(pack.FindEntry("bad") != nullptr, c.kept);
        if (c.kept) {
            EXPECT_TRUE(pack.GetRefusedEntries().empty());
            EXPECT_TRUE(errors.Text().empty()) << errors.Text();
            continue;
        }
        // A refused entry is gone from the table but stays listed by name, so a caller can tell it
        // from one that was never there.
        EXPECT_EQ(pack.GetRefusedEntries(), std::vector<std::string>{"bad"});
        const std::string expected = "entry [bad] at offset " + std::to_string(c.bad.offset) + " with " +
                                     std::to_string(c.bad.sizeInPack) + " stored bytes runs past the end of the file (" +
                                     std::to_string(bytes.size()) + " bytes)";
        EXPECT_NE(errors.Text().find(expected), std::string::npos) << errors.Text();
        // The next table written no longer names it; the rest survives.
        const Bytes extra = Text("x");
        ASSERT_TRUE(pack.AddBuffer("new", extra.data(), 1, Mode(1), 0, false));
        ASSERT_TRUE(pack.Flush());
        CPackRegistry again;
        again.RegisterDefaults();
        ASSERT_TRUE(OpenBytes(again, Snapshot(pack)));
        CPack& reopened = *again.GetOpenPacks()[0];
        EXPECT_TRUE(reopened.GetRefusedEntries().empty());
        // good and new are left. The refused record was not written again, so the reopened pack
        // has nothing to refuse.
        EXPECT_EQ(reopened.ListEntries().size(), 2u);
        EXPECT_TRUE(AllEntriesVerify(reopened));
    }
}

TEST_F(PackTest, ReadsAllocateOnlyWhatTheFileCanFill) {
    // Content sizes a compressor could not have produced from the stored
    // bytes, and stored bytes past the end, are refused before any buffer of
    // their size is asked for.
    const Bytes content = MakeContent(5000, 4, true);
    CPack& source = CreateMemory();
    ASSERT_TRUE(source.AddBuffer("zlib", content.data(), 5000, Mode(3), 0, false));
    const SPackEntry zlib = *source.FindEntry("zlib");
    ASSERT_TRUE(source.Flush());
    const Bytes file = Snapshot(source);
    const Bytes stored(file.begin() + zlib.m_dwOffset, file.begin() + zlib.m_dwOffset + zlib.m_dwSizeInPack);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The stored bytes are real, only the claimed content size is out of proportion, so the
    // refusal has to come from comparing the two numbers.
    const Case cases[] = {
        {"a 137-byte pack claiming 4 GiB stored", OverlongEntryPack()},
        {"zlib claiming 2 GiB unpacked", BuildPack(stored, {{"e", 76, uint32_t(stored.size()), 0x7FFFFFF0u, 3}})},
        {"lzo claiming 1 GiB unpacked", BuildPack(stored, {{"e", 76, uint32_t(stored.size()), 0x40000000u, 2}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedPackErrors errors;
        // Limits read buffers to 1 MiB for this scope and counts the requests. The checks below
        // want the limit not to be reached at all, so that the refusal is due to the library and
        // not to the cap.
        ScopedReadCap cap(1u << 20);
        CPackRegistry registry;
        registry.RegisterDefaults();
        ASSERT_TRUE(OpenBytes(registry, c.bytes));
        CPack& pack = *registry.GetOpenPacks()[0];
        // Tries both entry names on each pack; a name that a pack lacks gives null as well.
        for (const char* name : {"a", "e"}) {
            EXPECT_EQ(pack.OpenEntryByName(name), nullptr);
            // One byte of room: a read that began to deliver content before it refused would write
            // past it.
            uint8_t one = 0;
            EXPECT_FALSE(pack.ReadEntryByName(name, &one));
        }
        // An entry that can't be read does not count as repaired, so the result is false.
        EXPECT_FALSE(pack.VerifyDigests());
        EXPECT_EQ(qvPackGetReadStats().m_nRefused, 0u);
        // No single request was larger than the file itself, whatever size the table claimed.
        EXPECT_LE(qvPackGetReadStats().m_nLargestRequest, c.bytes.size());
        EXPECT_FALSE(errors.Text().empty());
    }
}

TEST_F(PackTest, ScratchThatGrewForALargeEntryIsGivenBack) {
    const Bytes small = MakeContent(3000, 5, true);
    const Bytes large = MakeContent(3u << 20, 6, false);   // noise: stored size near its content size
    CPack& pack = CreateMemory();
    for (uint32_t mode : {2u, 3u}) {
        SCOPED_TRACE(mode);
        // Replace is on because the second round uses the same two names with the other mode.
        ASSERT_TRUE(pack.AddBuffer("small", small.data(), uint32_t(small.size()), Mode(mode), 0, true));
        ASSERT_TRUE(pack.AddBuffer("large", large.data(), uint32_t(large.size()), Mode(mode), 0, true));
        // A precondition of the test: with a smaller stored size the scratch would not have to
        // grow beyond what is kept, and the checks below would prove nothing.
        ASSERT_GT(pack.FindEntry("large")->m_dwSizeInPack, PACK_SCRATCH_KEEP);
        EXPECT_EQ(ReadEntryBytes(pack, "small"), small);
        const size_t kept = qvPackGetScratchCapacity();
        // Above 0 shows that a small buffer is kept for the next read and not freed each time.
        EXPECT_GT(kept, 0u);
        EXPECT_LE(kept, PACK_SCRATCH_KEEP);
        EXPECT_EQ(ReadEntryBytes(pack, "large"), large);
        EXPECT_LE(qvPackGetScratchCapacity(), PACK_SCRATCH_KEEP);
        Bytes out(large.size());
        EXPECT_TRUE(pack.ReadEntryByName("large", out.data()));
        EXPECT_LE(qvPackGetScratchCapacity(), PACK_SCRATCH_KEEP);
        // Failed opens give it back too.
        SPackEntry cut = *pack.FindEntry("large");
        // One byte less than the real content makes unpacking fail only at its very end, when the
        // scratch has already grown. The change is made to a copy, so the pack is not affected.
        cut.m_dwOriginSize -= 1;
        EXPECT_EQ(pack.OpenEntry(cut), nullptr);
        EXPECT_LE(qvPackGetScratchCapacity(), PACK_SCRATCH_KEEP);
    }
}

TEST_F(PackTest, TwoThreadsReadCompressedEntriesAtOnce) {
    CPack& pack = CreateMemory();
    std::vector<Bytes> contents;
    // All contents are in place before a thread starts, and from then on both the vector and the
    // pack are only read. Modes 2 and 3 take turns by index.
    for (uint32_t i = 0; i < 8; ++i) {
        contents.push_back(MakeContent(20000 + i * 7000, i, true));
        ASSERT_TRUE(pack.AddBuffer("e" + std::to_string(i), contents[i].data(), uint32_t(contents[i].size()),
                                   Mode(2 + i % 2), 0, false));
    }
    auto reader = [&](int start, int* bad) {
        for (int round = 0; round < 40; ++round) {
            // 40 rounds over 8 entries read each one five times per thread. The starts 0 and 3
            // differ by an odd number, so in the same round the threads use different compressors.
            const int i = (start + round) % 8;
            Bytes out(contents[size_t(i)].size());
            if (!pack.ReadEntryByName("e" + std::to_string(i), out.data()) || out != contents[size_t(i)]) ++*bad;
            if (ReadEntryBytes(pack, "e" + std::to_string(i)) != contents[size_t(i)]) ++*bad;
        }
    };
    // One counter per thread, added up after both joins, so neither needs a lock.
    int bad1 = 0, bad2 = 0;
    std::thread t1(reader, 0, &bad1), t2(reader, 3, &bad2);
    t1.join();
    t2.join();
    EXPECT_EQ(bad1 + bad2, 0);
}

TEST_F(PackTest, VerifyDigestsRepairsAStaleDigest) {
    CPack& pack = CreateMemory();
    const Bytes content = Text("payload");
    ASSERT_TRUE(pack.AddBuffer("p", content.data(), 7, Mode(1), 0, false));
    ASSERT_TRUE(pack.Flush());
    Bytes bytes = Snapshot(pack);
    // p is the first entry of a new pack, so its content starts at 76. The stored digest still
    // belongs to "payload".
    bytes[76] = 'P';   // content changes under its digest
    CPackRegistry registry;
    registry.RegisterDefaults();
    ASSERT_TRUE(OpenBytes(registry, bytes));
    CPack& damaged = *registry.GetOpenPacks()[0];
    EXPECT_FALSE(AllEntriesVerify(damaged));
    // True reports that a digest was changed. The new one is computed from the content as it is
    // now; the second call returns false because nothing is left to change.
    EXPECT_TRUE(damaged.VerifyDigests());
    EXPECT_TRUE(AllEntriesVerify(damaged));
    EXPECT_FALSE(damaged.VerifyDigests());
}

TEST_F(PackTest, TraceLinesReachTheEngineLogAsGbk) {
    const std::string path = m_dir / "traced.qvp";
    ASSERT_TRUE(m_registry.CreatePack({path, false, 0}));
    const Bytes hello = Text("hello");
    ASSERT_TRUE(m_registry.FindPack(path)->AddBuffer("a.txt", hello.data(), 5, Mode(1), 0, false));
    ASSERT_TRUE(m_registry.ClosePack(path));

    // The sink is set only after the pack has been made and closed, so the captured lines come
    // from opening and reading. Declared before the guard, trace also outlives it.
    CQvDebug trace("trace");
    struct SinkGuard {
        explicit SinkGuard(CDebugInterface* sink) { qvPackSetTraceSink(sink); }
        // Takes the sink out even when an ASSERT leaves the test early; otherwise the library
        // would keep a pointer to the destroyed trace object.
        ~SinkGuard() { qvPackSetTraceSink(nullptr); }
    } guard(&trace);
    qv_test::ScopedLogCapture log;
    ASSERT_TRUE(m_registry.OpenPack({path, 0, "rb", false}));
    EXPECT_EQ(ReadEntryBytes(*m_registry.FindPack(path), "a.txt"), hello);

    // The expected text is spelled as bytes, so it does not depend on the encoding of the source.
    // A hex escape goes on as long as hex digits follow, and the bracket ends the last one here.
    const std::string opened = "\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE[" + path + "] mode[rb]";
    const std::string tableBegins = "\xB6\xC1\xB3\xF6\xCE\xC4\xBC\xFE\xB1\xED\xD0\xC5\xCF\xA2\xBF\xAA\xCA\xBC\n";
    const std::string entryRead = "\xB4\xD3\xB4\xC5\xC5\xCC\xB6\xC1\xC8\xEB\xCE\xC4\xBC\xFE[a.txt]\n";
    for (const std::string& line : {opened, tableBegins, entryRead})
        EXPECT_NE(log.Text().find(line), std::string::npos) << line << "\nin\n" << log.Text();
}
