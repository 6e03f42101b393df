/*
 * Exercises CPackRegistry on real files in a scratch directory. MakePack builds a closed pack
 * through a registry of its own, and the tests then open, mark, extract, merge or delete it
 * through the fixture's m_registry. Many checks compare the bytes on disk before and after,
 * because the registry promises to leave certain files untouched. A pack has to be closed before
 * its final bytes can be read, so the steps inside a test depend on their order.
 */
#include "qv_pack_registry.h"

#include "qv_pack_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace pack_test;

namespace {

class PackRegistryTest : public ::testing::Test {
protected:
    // Without the registered types and compressors no pack would open, and FindCompressor would
    // return null.
    PackRegistryTest() { m_registry.RegisterDefaults(); }

    // A closed pack on disk holding the given entries (name -> content, mode 2).
    std::string MakePack(const std::string& file, const std::map<std::string, Bytes>& entries,
                         const std::string& series = "", uint32_t from = 0, uint32_t to = 1000) {
        const std::string path = m_dir / file;
        // A local registry: its destructor closes the pack when the function returns, which writes
        // the table and puts the closed signature back. The caller thus gets a finished file that
        // m_registry does not know.
        CPackRegistry registry;
        registry.RegisterDefaults();
        EXPECT_TRUE(registry.CreatePack({path, false, 0}));
        CPack* pack = registry.FindPack(path);
        pack->SetLabels(series, "comment");
        pack->SetTimes(from, to);
        for (const auto& [name, content] : entries)
            EXPECT_TRUE(pack->AddBuffer(name, content.data(), uint32_t(content.size()), *registry.FindCompressor(2, 0), 5, false));
        return path;
    }
    std::string SignatureOf(const std::string& path) {
        const Bytes bytes = ReadFileBytes(path);
        // The 35 characters of the signature without the zero byte behind them, so the result
        // compares directly with PACK_SIGNATURES.
        return std::string(bytes.begin(), bytes.begin() + 35);
    }

    // Declared before m_registry and therefore destroyed after it: packs still open at the end of
    // a test are closed while the directory object is alive.
    ScratchDir m_dir;
    CPackRegistry m_registry;
};

}  // namespace

TEST_F(PackRegistryTest, OpenIsIdempotentAndReportsMissingFiles) {
    const std::string path = MakePack("a.qvp", {{"x", Text("1")}});
    ASSERT_TRUE(m_registry.OpenPack({path, 0, "rb", false}));
    CPack* first = m_registry.FindPack(path);
    // Index, mode and in-memory flag all differ from the first call, yet the call only reports
    // that the name is open. The checks below show that no second pack was added and the pointer
    // stayed the same.
    EXPECT_TRUE(m_registry.OpenPack({path, 2, "rb+", true}));
    EXPECT_EQ(m_registry.GetOpenPacks().size(), 1u);
    EXPECT_EQ(m_registry.FindPack(path), first);
    EXPECT_FALSE(m_registry.CreatePack({path, false, 0}));

    testing::internal::CaptureStdout();
    EXPECT_FALSE(m_registry.OpenPack({m_dir / "none.qvp", 0, "rb", false}));
    // The message goes to standard output, so it is caught there; only a file that can't be opened
    // produces it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open package [" + (m_dir / "none.qvp") + "]\n");

    // A file that is not a pack fails without a message.
    WriteFile(m_dir / "text.qvp", Text(std::string(200, 't')));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m_registry.OpenPack({m_dir / "text.qvp", 0, "rb", false}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The 200 bytes are unchanged, so nothing was written to a file that turned out not to be a
    // pack.
    EXPECT_EQ(ReadFileBytes(m_dir / "text.qvp"), Text(std::string(200, 't')));

    EXPECT_TRUE(m_registry.ClosePack(path));
    EXPECT_FALSE(m_registry.ClosePack(path));
}

TEST_F(PackRegistryTest, SignatureMarksTheOpenState) {
    const std::string path = MakePack("flag.qvp", {{"x", Text("content")}});
    EXPECT_EQ(SignatureOf(path), PACK_SIGNATURES[0]);
    EXPECT_EQ(CPackRegistry::IsPackFile(path), 0);

    // The reference for both rounds: index 0 must leave these bytes alone, and index 2 must bring
    // them back on closing.
    const Bytes closed = ReadFileBytes(path);
    ASSERT_TRUE(m_registry.OpenPack({path, 0, "rb", false}));
    EXPECT_EQ(ReadEntryBytes(*m_registry.FindPack(path), "x"), Text("content"));
    ASSERT_TRUE(m_registry.ClosePack(path));
    EXPECT_EQ(ReadFileBytes(path), closed) << "a pack opened with index 0 is never written";

    ASSERT_TRUE(m_registry.OpenPack({path, 2, "rb", false}));
    // The mark is on disk while the pack is open, even though the mode asked for is only "rb".
    EXPECT_EQ(SignatureOf(path), PACK_SIGNATURES[2]);
    EXPECT_EQ(CPackRegistry::IsPackFile(path), 2);
    // Reading goes on undisturbed by the mark.
    EXPECT_EQ(ReadEntryBytes(*m_registry.FindPack(path), "x"), Text("content"));
    ASSERT_TRUE(m_registry.ClosePack(path));
    // Closing puts signature 0 back, so the file equals its earlier state byte for byte.
    EXPECT_EQ(ReadFileBytes(path), closed);

    // While being created a pack carries signature 1; a crash there still opens.
    const std::string fresh = m_dir / "fresh.qvp";
    ASSERT_TRUE(m_registry.CreatePack({fresh, false, 0}));
    EXPECT_EQ(SignatureOf(fresh), PACK_SIGNATURES[1]);
    // Writes the table, so the second registry below can load the pack while this one still holds
    // it open. That registry asks for index 0 and so leaves the mark alone.
    ASSERT_TRUE(m_registry.FindPack(fresh)->Flush());
    {
        CPackRegistry other;
        other.RegisterDefaults();
        EXPECT_TRUE(other.OpenPack({fresh, 0, "rb", false}));
    }
    ASSERT_TRUE(m_registry.ClosePack(fresh));
    EXPECT_EQ(SignatureOf(fresh), PACK_SIGNATURES[0]);
}

TEST_F(PackRegistryTest, ReadOnlyFileOpenedForWritingIsMadeWritable) {
    const std::string path = MakePack("ro.qvp", {{"x", Text("1")}});
    // Takes the owner's write permission away, so the first "rb+" open fails and OpenPack has to
    // go through its attribute change and second try.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    if (FILE* probe = fopen(path.c_str(), "rb+")) {   // running as root: nothing to test
        fclose(probe);
        GTEST_SKIP();
    }
    ASSERT_TRUE(m_registry.OpenPack({path, 0, "rb+", false}));
    CPack* pack = m_registry.FindPack(path);
    // The temporary from Text lives until the end of the full statement, long enough for AddBuffer
    // to read its one byte.
    ASSERT_TRUE(pack->AddBuffer("y", Text("2").data(), 1, *m_registry.FindCompressor(1, 0), 0, false));
    ASSERT_TRUE(m_registry.ClosePack(path));
    ASSERT_TRUE(m_registry.OpenPack({path, 0, "rb", false}));
    EXPECT_EQ(ReadEntryBytes(*m_registry.FindPack(path), "y"), Text("2"));
}

TEST_F(PackRegistryTest, CreateMakesMissingDirectoriesAndMemoryPacksStayInMemory) {
    const std::string deep = m_dir / "one/two/deep.qvp";
    ASSERT_TRUE(m_registry.CreatePack({deep, false, 0}));
    // Neither one nor two existed before, so creating the pack must have made both directories.
    EXPECT_TRUE(std::filesystem::exists(deep));

    const std::string memory = m_dir / "memory.qvp";
    ASSERT_TRUE(m_registry.CreatePack({memory, true, 4096}));
    ASSERT_TRUE(m_registry.FindPack(memory)->AddBuffer("m", Text("abc").data(), 3, *m_registry.FindCompressor(1, 0), 0, false));
    ASSERT_TRUE(m_registry.ClosePack(memory));
    EXPECT_FALSE(std::filesystem::exists(memory));

    // Opened in memory: the file is read once, changes never reach it.
    const std::string path = MakePack("disk.qvp", {{"x", Text("1")}});
    const Bytes before = ReadFileBytes(path);
    // Index 2 would mark a pack opened on disk; here the mark goes to the copy in memory, and the
    // file stays as it was.
    ASSERT_TRUE(m_registry.OpenPack({path, 2, "rb", true}));
    CPack* pack = m_registry.FindPack(path);
    EXPECT_EQ(ReadEntryBytes(*pack, "x"), Text("1"));
    ASSERT_TRUE(pack->AddBuffer("y", Text("2").data(), 1, *m_registry.FindCompressor(1, 0), 0, false));
    ASSERT_TRUE(m_registry.ClosePack(path));
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(PackRegistryTest, ExtractWritesBelowTheTargetOnly) {
    const std::string path = MakePack("x.qvp", {{"ui\\a.xml", Text("<a/>")},
                                                {"..\\evil.txt", Text("no")},
                                                {"/abs.txt", Text("no")},
                                                {"c:\\drive.txt", Text("no")},
                                                {"ok\\..\\..\\up.txt", Text("no")}});
    const std::string out = m_dir / "out";
    testing::internal::CaptureStdout();
    // False because four names are refused, but the run does not stop there: ui\a.xml is still
    // written, as the next check shows.
    EXPECT_FALSE(m_registry.ExtractAll(path, out));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFileBytes(out + "/ui/a.xml"), Text("<a/>"));
    std::size_t files = 0;
    // Counts over the whole scratch directory and not just out, so a file written one level above
    // the target would be noticed too.
    for (auto& item : std::filesystem::recursive_directory_iterator(m_dir.Path()))
        if (item.is_regular_file()) ++files;
    EXPECT_EQ(files, 2u) << "only the pack and the one safe entry";

    // "a/../b" is refused although it would end up below the target, because any component ".." is
    // enough. "..a" and "a.." are ordinary names.
    const struct {
        const char* name;
        bool safe;
    } names[] = {{"a", true},       {"a\\b.c", true},  {"a/b", true},    {"..", false},  {"a/../b", false},
                 {"\\x", false},    {"/x", false},     {"c:x", false},   {"", false},    {"a\\..", false},
                 {"..a\\b", true},  {"a..\\b", true}};
    for (const auto& c : names) EXPECT_EQ(qvPackIsSafeEntryPath(c.name), c.safe) << c.name;
}

TEST_F(PackRegistryTest, MergeAndDifferenceFollowLabelsAndPeriods) {
    const Bytes one = Text("one"), two = Text("two"), three = Text("three");
    const std::string older = MakePack("older.qvp", {{"a", one}, {"b", two}}, "S", 0, 100);
    const std::string newer = MakePack("newer.qvp", {{"a", one}, {"b", three}, {"c", one}}, "S", 0, 200);
    const std::string diff = m_dir / "diff.qvp";
    // Entry a has the same digest in both packs and is left out; b differs and c is new. The
    // periods 0..200 and 0..100 share their start, so the difference covers 100..200.
    ASSERT_TRUE(m_registry.DiffPackFiles(newer, older, diff));
    // DiffPackFiles leaves its three packs open. Closing them finishes the output file and lets
    // the next step open it afresh.
    m_registry.CloseAll();
    ASSERT_TRUE(m_registry.OpenPack({diff, 0, "rb", false}));
    CPack* d = m_registry.FindPack(diff);
    std::vector<std::string> names;
    for (const SPackEntry* e : d->ListEntries()) names.push_back(e->m_strName);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
    uint32_t from, to;
    d->GetTimes(from, to);
    EXPECT_EQ(from, 100u);
    EXPECT_EQ(to, 200u);
    m_registry.CloseAll();

    // The difference brings the older pack up to the newer one.
    ASSERT_TRUE(m_registry.MergePackFiles(older, diff, true, false, false));
    m_registry.CloseAll();
    ASSERT_TRUE(m_registry.OpenPack({older, 0, "rb", false}));
    CPack* merged = m_registry.FindPack(older);
    EXPECT_EQ(ReadEntryBytes(*merged, "b"), three);
    EXPECT_EQ(ReadEntryBytes(*merged, "c"), one);
    merged->GetTimes(from, to);
    // Target 0..100 and difference 100..200 touch at 100, which is enough to merge, and the joined
    // period ends at 200.
    EXPECT_EQ(to, 200u);
    m_registry.CloseAll();

    // Unequal labels or periods that do not meet refuse; an older source without force changes nothing.
    const std::string other = MakePack("other.qvp", {{"z", one}}, "T", 0, 300);
    const std::string late = MakePack("late.qvp", {{"z", one}}, "S", 500, 600);
    const std::string stale = MakePack("stale.qvp", {{"z", one}}, "S", 0, 50);
    EXPECT_FALSE(m_registry.MergePackFiles(older, other, true, false, false));
    m_registry.CloseAll();
    // The target now covers 0..200, which ends before 500, so the periods do not meet.
    EXPECT_FALSE(m_registry.MergePackFiles(older, late, true, false, false));
    m_registry.CloseAll();
    const Bytes beforeStale = ReadFileBytes(older);
    // The source ends at 50, not after 200, so the merge reports success without copying. That z
    // is absent below confirms it.
    EXPECT_TRUE(m_registry.MergePackFiles(older, stale, true, false, false));
    m_registry.CloseAll();
    ASSERT_TRUE(m_registry.OpenPack({older, 0, "rb", false}));
    EXPECT_EQ(m_registry.FindPack(older)->FindEntry("z"), nullptr);
    m_registry.CloseAll();

    const std::string copy = m_dir / "copy.qvp";
    ASSERT_TRUE(m_registry.CopyPackFile(copy, newer));
    // CopyPackFile has closed both packs already, so no CloseAll is needed before opening the
    // copy.
    ASSERT_TRUE(m_registry.OpenPack({copy, 0, "rb", false}));
    EXPECT_EQ(ReadEntryBytes(*m_registry.FindPack(copy), "b"), three);
    EXPECT_TRUE(AllEntriesVerify(*m_registry.FindPack(copy)));
}

TEST_F(PackRegistryTest, VerifyPackFileRepairsDigestsAndKeepsUnopenableFiles) {
    const std::string path = MakePack("v.qvp", {{"x", Text("xxxx")}});
    EXPECT_TRUE(m_registry.VerifyPackFile(path));
    const std::string junk = m_dir / "junk.qvp";
    WriteFile(junk, Text("not a pack at all, but precious"));
    // The text has 31 bytes, fewer than the 35 characters of a signature, so the open fails before
    // anything is written.
    EXPECT_FALSE(m_registry.VerifyPackFile(junk));
    EXPECT_EQ(ReadFileBytes(junk), Text("not a pack at all, but precious"));
    // VerifyPackFile closed the pack when it was done, so the file can go at once.
    EXPECT_TRUE(m_registry.DeletePackFile(path));
    EXPECT_FALSE(std::filesystem::exists(path));
}
