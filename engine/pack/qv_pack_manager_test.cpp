/*
 * Checks both pack managers against real pack files built in a scratch directory. MakePack writes
 * a pack through a registry of its own and closes it, so the manager under test starts from the
 * finished file. Most tests then go through the fixture's combined manager, comparing what it
 * returns with the known content while files on disk are added, changed or removed. The others
 * open packs directly to cover the in-memory copy, the in-use mark and refused input, and the last
 * one drives the archive reader without a pack. The fixture changes the current directory, and
 * relative names in the tests depend on that.
 */
#include "qv_pack_manager.h"

#include "qv_file_ansi.h"
#include "qv_pack_test_util.h"
#include "qv_preload_thread.h"
#include "qv_unpack_file_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace pack_test;
using qv_base::CQvPackAndAnsiManager;
using qv_base::CQvPackManager;
using qv_base::QvArchive;
using qv_base::QvFile;
using qv_base::QvFileAnsi;

namespace {

// An item given as just a name and content is stored uncompressed, because of the default mode.
struct PackItem {
    std::string name;
    Bytes content;
    uint32_t mode = PACK_MODE_STORED;
};

// Names go to AddBuffer as given, so tests write them in the form the manager searches for, small
// letters and "\". The result of ClosePack is returned so that a failure while finishing the file
// fails the test too.
bool MakePack(const std::string& path, const std::vector<PackItem>& items) {
    CPackRegistry registry;
    if (!registry.RegisterDefaults() || !registry.CreatePack({path, false, 0})) return false;
    CPack* pack = registry.FindPack(path);
    for (const PackItem& item : items) {
        CCompress* compressor = registry.FindCompressor(item.mode, 0);
        if (!compressor ||
            !pack->AddBuffer(item.name, item.content.data(), uint32_t(item.content.size()), *compressor, 0, true))
            return false;
    }
    return registry.ClosePack(path);
}

// The whole content of an opened archive, which is then deleted.
Bytes ReadAll(QvArchive* archive) {
    Bytes out;
    // A null archive gives the same empty result as an empty file, so tests that expect a refusal
    // compare the pointer with nullptr instead.
    if (!archive) return out;
    EXPECT_TRUE(qvReadWhole(*archive, out));
    delete archive;
    return out;
}

// Runs each test inside its own scratch directory, the way the client runs
// inside its data directory, and builds the combined manager over data.qvp.
class PackManagers : public testing::Test {
protected:
    void SetUp() override {
        // The old directory must be noted before the change, as TearDown needs it to go back.
        m_oldDir = std::filesystem::current_path();
        ASSERT_TRUE(QvFileAnsi::GetInstance().ChangeDir(m_dir.Path().string().c_str()));
    }
    void TearDown() override {
        // The manager goes first, so its pack is closed while the scratch directory is still
        // current and before m_dir is destroyed.
        m_combined.reset();
        (void)QvFileAnsi::GetInstance().ChangeDir(m_oldDir.string().c_str());
    }
    // Uses EXPECT rather than ASSERT because googletest's fatal assertions need a function
    // returning void. The reference stays valid until TearDown or a second call, which replaces
    // the manager.
    CQvPackAndAnsiManager& Combined(const std::vector<PackItem>& items) {
        EXPECT_TRUE(MakePack("data.qvp", items));
        auto pack = std::make_unique<CQvPackManager>();
        EXPECT_TRUE(pack->Open("data.qvp", false, false));
        m_combined = std::make_unique<CQvPackAndAnsiManager>(std::move(pack), QvFileAnsi::GetInstance());
        return *m_combined;
    }

    ScratchDir m_dir;
    std::filesystem::path m_oldDir;
    std::unique_ptr<CQvPackAndAnsiManager> m_combined;
};

TEST(CQvPackManager, NormalisesNames) {
    // Only a leading "./" or ".\" is dropped: "./" becomes empty, "." is too short to lose
    // anything, and "../a/B" and "a/./b" keep their dots.
    const std::pair<const char*, const char*> cases[] = {
        {"./Data/Map/A.blb", "data\\map\\a.blb"},
        {".\\DATA\\x.TXT", "data\\x.txt"},
        {"../a/B", "..\\a\\b"},
        {".", "."},
        {"./", ""},
        {"a/./b", "a\\.\\b"},
        {"\xD6\xD0/\xCE\xC4.LUA", "\xD6\xD0\\\xCE\xC4.lua"},   // GBK bytes pass unchanged
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(CQvPackManager::NormaliseName(in), out);
    }
}

TEST_F(PackManagers, PlainFileWinsOverEntryUntilItIsDeleted) {
    CQvPackAndAnsiManager& fs = Combined({{"data\\ui\\a.xml", Text("from pack")}});
    WriteFile(m_dir / "data/ui/a.xml", Text("on disk"));
    EXPECT_EQ(ReadAll(fs.OpenRead("data/ui/a.xml", 0)), Text("on disk"));
    // The size shows which side answered: "on disk" has 7 characters and "from pack" has 9.
    // Removing the file switches the very next call to the pack, since the disk is asked each
    // time.
    EXPECT_EQ(fs.GetFileSize("data/ui/a.xml"), 7);
    std::filesystem::remove(m_dir / "data/ui/a.xml");
    EXPECT_EQ(ReadAll(fs.OpenRead("data/ui/a.xml", 0)), Text("from pack"));
    EXPECT_EQ(fs.GetFileSize("data/ui/a.xml"), 9);
}

TEST_F(PackManagers, MixedCaseAndBackslashNamesFindTheEntry) {
    CQvPackAndAnsiManager& fs = Combined({{"data\\ui\\a.xml", Text("entry")}});
    // The four spellings normalise to the same key, including the one that mixes both separators,
    // and with no such file on disk the pack has to answer.
    for (const char* name : {"./Data/UI/A.XML", ".\\data\\ui\\a.xml", "DATA\\UI/a.xml", "data\\ui\\a.xml"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs.FileExists(name));
        EXPECT_EQ(fs.GetFileSize(name), 5);
        EXPECT_EQ(ReadAll(fs.OpenRead(name, QvFile::READ_DIRECT)), Text("entry"));
    }
    EXPECT_FALSE(fs.FileExists("data/ui/b.xml"));
}

TEST_F(PackManagers, DirectoryOnDiskHidesTheEntry) {
    CQvPackAndAnsiManager& fs = Combined({{"data\\a.xml", Text("entry")}});
    // The disk side counts a directory as an existing name, so the combined manager chooses the
    // disk, whose open fails, and the pack entry stays hidden.
    std::filesystem::create_directories(m_dir.Path() / "data/a.xml");
    EXPECT_EQ(fs.OpenRead("data/a.xml", QvFile::READ_SILENT), nullptr);
}

TEST_F(PackManagers, OnlyDiskFilesAreListed) {
    CQvPackAndAnsiManager& fs = Combined({{"data\\packed.txt", Text("p")}});
    WriteFile(m_dir / "data/plain.txt", Text("d"));
    // The entry data\packed.txt would match the pattern as well, so its absence shows that the
    // listing comes from the disk.
    EXPECT_EQ(fs.ListDir("data/*.*", true, false), std::vector<std::string>{"plain.txt"});
    EXPECT_TRUE(fs.GetPackManager().ListDir("data/*.*", true, true).empty());
}

TEST_F(PackManagers, SizeOfAMissingFile) {
    CQvPackAndAnsiManager& fs = Combined({});
    EXPECT_EQ(fs.GetFileSize("nowhere.txt"), 0);
    EXPECT_EQ(fs.GetPackManager().GetFileSize("nowhere.txt"), 0);
    // The disk alone answers -1 here, while the combined manager above turns the same missing name
    // into 0.
    EXPECT_EQ(QvFileAnsi::GetInstance().GetFileSize("nowhere.txt"), -1);
}

TEST_F(PackManagers, DeleteReachesThePackOnlyWhenAsked) {
    CQvPackAndAnsiManager& fs = Combined({{"only\\in\\pack.txt", Text("x")}});
    // Without failIfMissing the disk reports success for the missing file, so the pack is not
    // reached and the entry survives. With it the disk fails and the pack deletes the entry; a
    // third attempt finds nothing on either side.
    EXPECT_TRUE(fs.DeleteFile("only/in/pack.txt", false, false));
    EXPECT_TRUE(fs.FileExists("only/in/pack.txt"));
    EXPECT_TRUE(fs.DeleteFile("only/in/pack.txt", true, false));
    EXPECT_FALSE(fs.FileExists("only/in/pack.txt"));
    EXPECT_FALSE(fs.DeleteFile("only/in/pack.txt", true, false));
}

TEST_F(PackManagers, StdinIsNeverAPackEntry) {
    // The pack really holds an entry of this name, so the nulls below come from the check on the
    // name and not from a failed search.
    CQvPackAndAnsiManager& fs = Combined({{"stdin", Text("x")}});
    EXPECT_EQ(fs.GetPackManager().OpenPackEntry("StdIn"), nullptr);
    EXPECT_EQ(fs.OpenRead("stdin", QvFile::READ_SILENT), nullptr);
    WriteFile(m_dir / "stdin", Text("disk"));
    EXPECT_EQ(fs.FileExists("stdin"), true);
}

TEST_F(PackManagers, EveryCompressionModeReadsBackWithSeeks) {
    const Bytes text = MakeContent(70000, 1, true);
    const Bytes noise = MakeContent(5000, 2, false);
    CQvPackAndAnsiManager& fs = Combined({{"stored.bin", noise, PACK_MODE_STORED},
                                          {"lzo.bin", text, PACK_MODE_LZO},
                                          {"zlib.bin", text, PACK_MODE_ZLIB},
                                          {"empty.bin", {}, PACK_MODE_ZLIB}});
    const std::pair<const char*, const Bytes*> cases[] = {
        {"stored.bin", &noise}, {"lzo.bin", &text}, {"zlib.bin", &text}};
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        QvArchive* reader = fs.OpenRead(name, 0);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->GetSize(), int32_t(content->size()));
        // Ten bytes remain after this seek, so the request for 16 below returns 10 and leaves the
        // reader at its end. For the 5000-byte stored entry the position is 4990.
        reader->Seek(-10, QvArchive::ORIGIN_END);
        EXPECT_EQ(reader->Tell(), int32_t(content->size()) - 10);
        uint8_t tail[16] = {};
        EXPECT_EQ(reader->Serialize(tail, 16), 10);
        EXPECT_TRUE(std::equal(tail, tail + 10, content->end() - 10));
        EXPECT_TRUE(reader->IsEof());
        // Going back after the end makes the compressed entries deliver their content again from
        // the first byte, and the whole of it is compared.
        reader->Seek(0, QvArchive::ORIGIN_BEGIN);
        Bytes all(content->size());
        EXPECT_EQ(reader->Serialize(all.data(), int32_t(all.size())), int32_t(all.size()));
        EXPECT_EQ(all, *content);
        EXPECT_TRUE(reader->Close());
        delete reader;
    }
    // An archive that could not be opened would also read as empty, so FileExists confirms that
    // the entry is there.
    EXPECT_TRUE(ReadAll(fs.OpenRead("empty.bin", 0)).empty());
    EXPECT_TRUE(fs.FileExists("empty.bin"));
}

TEST_F(PackManagers, InMemoryPackNoLongerNeedsTheFile) {
    const Bytes text = MakeContent(3000, 3, true);
    ASSERT_TRUE(MakePack("Res.QVP", {{"a\\one.txt", text, PACK_MODE_ZLIB}, {"two.txt", Text("2"), PACK_MODE_LZO}}));
    CQvPackManager pack;
    // The name differs from the file's in case and has a leading ".\", so this also covers
    // resolving the normalised name on disk.
    ASSERT_TRUE(pack.Open(".\\res.qvp", false, true));
    // With the file gone, the reads below can only be served from the copy in memory.
    std::filesystem::remove(m_dir / "Res.QVP");
    EXPECT_EQ(ReadAll(pack.OpenRead("A/One.txt", 0)), text);
    EXPECT_EQ(ReadAll(pack.OpenRead("two.txt", 0)), Text("2"));
    // One open pack is left because Open closes the disk pack after copying; its zlib entry is now
    // held as stored.
    ASSERT_EQ(pack.GetRegistry().GetOpenPacks().size(), 1u);
    const SPackEntry* entry = pack.FindPackEntry("a/one.txt");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_dwCompressMode, PACK_MODE_STORED);
}

TEST_F(PackManagers, OptionMarksThePackInUseWhileOpen) {
    ASSERT_TRUE(MakePack("data.qvp", {{"a", Text("a")}}));
    // Reads the file afresh on each call and leaves out the last byte of the signature field, so
    // that the rest compares equal to the PACK_SIGNATURES text.
    auto signature = [&] {
        const Bytes bytes = ReadFileBytes(m_dir / "data.qvp");
        return std::string(bytes.begin(), bytes.begin() + PACK_SIGNATURE_SIZE - 1);
    };
    {
        // The manager lives only in this block; its destruction closes the pack, which puts the
        // first signature back before the last check.
        CQvPackManager pack;
        ASSERT_TRUE(pack.Open("DATA.QVP", true, false));
        EXPECT_EQ(signature(), PACK_SIGNATURES[2]);
        EXPECT_EQ(ReadAll(pack.OpenRead("A", 0)), Text("a"));
    }
    EXPECT_EQ(signature(), PACK_SIGNATURES[0]);
}

TEST_F(PackManagers, OpeningWhatIsNoPackFails) {
    WriteFile(m_dir / "junk.qvp", MakeContent(300, 4, false));
    CQvPackManager pack;
    EXPECT_FALSE(pack.Open("missing.qvp", false, false));
    EXPECT_FALSE(pack.Open("junk.qvp", false, false));
    // With inMemory set the call fails at the same point, when the disk pack is opened, before a
    // memory pack is created.
    EXPECT_FALSE(pack.Open("junk.qvp", false, true));
    EXPECT_EQ(pack.OpenRead("anything", 0), nullptr);
    EXPECT_FALSE(pack.FileExists("anything"));
}

// The entry claims 4227858197 stored bytes in a file of 137. Opening still succeeds in all three
// ways, but the entry is left out, so it is neither found nor given a size. The intact pack opened
// beforehand must go on serving its own entry.
TEST_F(PackManagers, EntryPastTheEndIsRefusedWithoutHugeBuffers) {
    const Bytes good = MakeContent(3000, 7, true);
    ASSERT_TRUE(MakePack("good.qvp", {{"ok.txt", good, PACK_MODE_ZLIB}}));
    WriteFile(m_dir / "overlong.qvp", OverlongEntryPack());
    struct Case {
        const char* what;
        bool option, inMemory;
    };
    const Case cases[] = {{"disk file", false, false}, {"marked in use", true, false}, {"copied into memory", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both guards are declared before the manager and so are destroyed after it, which keeps
        // them in force while the packs close.
        ScopedPackErrors errors;
        ScopedReadCap cap(1u << 20);
        CQvPackManager pack;
        ASSERT_TRUE(pack.Open("good.qvp", c.option, c.inMemory));
        ASSERT_TRUE(pack.Open("overlong.qvp", c.option, c.inMemory));
        EXPECT_FALSE(pack.FileExists("a"));
        EXPECT_EQ(pack.OpenRead("a", 0), nullptr);
        EXPECT_EQ(pack.GetFileSize("a"), 0);
        EXPECT_EQ(ReadAll(pack.OpenRead("ok.txt", 0)), good);
        EXPECT_NE(errors.Text().find("entry [a] at offset 0 with 4227858197 stored bytes runs past the end of the "
                                     "file (137 bytes)"),
                  std::string::npos)
            << errors.Text();
        // No read went over the 1 MiB cap, so the claimed length was rejected before it was used
        // as a request size.
        EXPECT_EQ(qvPackGetReadStats().m_nRefused, 0u);
        EXPECT_LE(qvPackGetReadStats().m_nLargestRequest, 1u << 20);
    }
}

// The client reads ahead through the combined manager: a disk file's copy is
// handed over by the disk side; a pack entry's copy is never taken and only
// waits to be released.
TEST_F(PackManagers, ReadingAheadThroughTheCombinedManager) {
    CQvPackAndAnsiManager& fs = Combined({{"map\\b.blb", Text("packed")}});
    WriteFile(m_dir / "map/a.blb", Text("disk"));
    // The previous file system is kept and put back at the end, because fs is destroyed in
    // TearDown and must not stay installed.
    QvFile* old = qv_base::qvGetEngineFileSystem();
    qv_base::qvSetEngineFileSystem(&fs);
    fs.Preload("map/a.blb");
    fs.Preload("Map/B.blb");
    qv_base::CPreloadThread::Find()->WaitUntilIdle();
    EXPECT_EQ(fs.GetPreloadFileCount(), 2);
    // The file changes after it was read ahead: the first open still gives the old text from the
    // copy, and the second gives the new text, so a copy is handed out once.
    WriteFile(m_dir / "map/a.blb", Text("changed"));
    EXPECT_EQ(ReadAll(fs.OpenRead("map/a.blb", 0)), Text("disk"));
    EXPECT_EQ(ReadAll(fs.OpenRead("map/a.blb", 0)), Text("changed"));
    EXPECT_EQ(ReadAll(fs.OpenRead("Map/B.blb", 0)), Text("packed"));
    // Two files were read ahead and one copy was taken; the one left is the pack entry's, even
    // though that entry has been opened since.
    EXPECT_EQ(qv_base::CPreloadThread::Find()->GetLoadedCount(), 1u);
    qv_base::qvSetEngineFileSystem(old);
    qv_base::CPreloadThread::Destroy();
}

TEST(CUnpackFileReader, TextModeDropsReturnsAndStopsAtEndMark) {
    CMemoryUnpackFile* raw = nullptr;
    SPackEntry entry;
    entry.m_strName = "t";
    entry.m_dwOriginSize = 8;
    // The plain pointer is taken before ownership moves into the reader, so the test can still
    // watch the position of the raw stream.
    auto stream = std::make_unique<CMemoryUnpackFile>(Bytes{'a', 13, 10, 'b', 255, 'c', 'd', 'e'}, &entry);
    raw = stream.get();
    qv_base::CUnpackFileReader reader(std::move(stream), true);
    uint8_t buffer[8] = {};
    // Six raw bytes are taken: 13 is dropped and 255 ends the text, leaving 'a', 10 and 'b'. The
    // raw position is still 6, so 'c' behind the mark is skipped and the next read begins at 'd',
    // returning the last two bytes although 8 were asked for.
    EXPECT_EQ(reader.Serialize(buffer, 6), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{'a', 10, 'b'}));
    EXPECT_EQ(raw->Tell(), 6);
    EXPECT_EQ(reader.Serialize(buffer, 8), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{'d', 'e'}));
    EXPECT_EQ(reader.Serialize(buffer, 0), 0);
    EXPECT_TRUE(reader.Close());
}

}  // namespace
