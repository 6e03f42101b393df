/*
 * Runs QvDepSearch on small real files in a scratch directory, with the plain file system set as
 * the engine's. The fixture makes that directory current, so tests name files relatively, and
 * registers five extensions before a directory is added. Conflicts are checked through the
 * captured log text. The last test stands outside the fixture because it needs a search with no
 * extensions registered.
 */
#include "qv_dep_search.h"

#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace qv_base;

namespace {


// Texture folders in a scratch directory, found through the engine's file system.
class DepSearchTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::path(testing::TempDir()) / ("qvdep_" + std::string(info->name()));
        // Leftovers of an earlier run would be indexed too and upset the counts.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        m_oldDir = QvFileAnsi::GetInstance().GetCurrentDir();
        ASSERT_TRUE(QvFileAnsi::GetInstance().ChangeDir(m_root.string().c_str()));
        m_pOldEngineFs = qvGetEngineFileSystem();
        qvSetEngineFileSystem(&QvFileAnsi::GetInstance());
        for (const char* ext : {"bmp", "tga", "dds", "ifl", "jpg"}) m_search.AddExtension(ext);
    }
    void TearDown() override {
        qvSetEngineFileSystem(m_pOldEngineFs);
        // The scratch directory must stop being the current one before it is removed, since some
        // platforms refuse to delete a directory in use.
        QvFileAnsi::GetInstance().ChangeDir(m_oldDir.c_str());
        std::error_code error;
        // The error_code overload reports a failed removal without throwing out of TearDown.
        std::filesystem::remove_all(m_root, error);
    }
    static void Touch(const std::string& name) {
        std::filesystem::create_directories(std::filesystem::path(name).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a scan sees it.
        std::ofstream(name) << "x";
    }

    QvDepSearch m_search;
    std::filesystem::path m_root;
    std::string m_oldDir;
    QvFile* m_pOldEngineFs = nullptr;
    qv_test::ScopedLogCapture m_capture{qv_test::ScopedLogCapture::Where::BaseOnly};
};

TEST_F(DepSearchTest, IndexesRegisteredExtensionsByBareName) {
    Touch("tex/Wall.DDS");
    Touch("tex/floor.jpg");
    Touch("tex/notes.txt");
    Touch("tex2/sky.tga");
    m_search.AddSearchDir("Tex");
    m_search.AddSearchDir("tex2/");
    // Four files exist, but notes.txt has no registered extension.
    EXPECT_EQ(m_search.GetCount(), 3);
    // Directory and extension of the request differ from the file's; only the key "wall" has to
    // match. The record's path keeps the spelling of the file, while its name and extension are
    // lowered.
    const SDepSearchEntry* wall = m_search.Find("textures/Wall.TGA");
    ASSERT_NE(wall, nullptr);
    EXPECT_STREQ(wall->m_szName, "wall");
    EXPECT_STREQ(wall->m_szExt, "dds");
    EXPECT_STREQ(wall->m_szPath, "tex/Wall.DDS");
    EXPECT_STREQ(m_search.FindPath("SKY"), "tex2/sky.tga");
    // Probing does not find it either: each of the two directories is tried bare and with five
    // extensions, 12 names in all, and none of them ends in txt.
    EXPECT_EQ(m_search.Find("notes"), nullptr);
    EXPECT_EQ(m_search.Find("nothing.dds"), nullptr);
    EXPECT_EQ(&m_search.GetEntry(wall->m_iIndex), wall);
}

TEST_F(DepSearchTest, SecondFileOfOneNameIsAConflict) {
    Touch("tex/wall.dds");
    Touch("tex/wall.tga");
    m_search.AddSearchDir("tex");
    EXPECT_EQ(m_search.GetCount(), 1);
    // The listing order is not fixed, so either extension may come first and the checks stop at
    // the dot.
    EXPECT_EQ(m_capture.Text().find("dep search file name 'tex/wall."), 0u) << m_capture.Text();
    EXPECT_NE(m_capture.Text().find("'\n    and 'tex/wall."), std::string::npos) << m_capture.Text();
}

TEST_F(DepSearchTest, ADirectoryAddedTwiceIsIndexedOnce) {
    Touch("tex/wall.dds");
    m_search.AddSearchDir("tex");
    m_search.AddSearchDir("TEX/");
    EXPECT_EQ(m_search.GetCount(), 1);
    EXPECT_EQ(m_capture.Text(), "") << "no conflict of a file with itself";
}

TEST_F(DepSearchTest, UnindexedFileIsProbedAndAdded) {
    Touch("tex/a.bmp");
    m_search.AddSearchDir("tex");
    Touch("tex/late.tga");   // made after the scan
    // The scan missed this file, so Find probes "tex/late" and "tex/late.bmp" before it hits
    // "tex/late.tga".
    const SDepSearchEntry* late = m_search.Find("late.dds");
    ASSERT_NE(late, nullptr);
    EXPECT_STREQ(late->m_szPath, "tex/late.tga");
    EXPECT_STREQ(late->m_szExt, "dds");   // the extension asked for
    EXPECT_EQ(&m_search.GetEntry(m_search.GetCount() - 1), late);
    // The bare name reduces to the same key, so no second entry is made.
    EXPECT_EQ(m_search.Find("late"), late);
}

TEST_F(DepSearchTest, RescanForgetsRemovedFilesAndReusesEntries) {
    Touch("tex/a.bmp");
    Touch("tex/b.bmp");
    m_search.AddSearchDir("tex");
    const SDepSearchEntry* before = &m_search.GetEntry(0);
    // Found before the rescan (and so remembered by these texts): forgotten with it.
    ASSERT_NE(m_search.Find("a"), nullptr);
    ASSERT_NE(m_search.Find("tex/A.BMP"), nullptr);
    std::filesystem::remove("tex/a.bmp");
    std::filesystem::remove("tex/b.bmp");
    Touch("tex/c.bmp");
    m_search.Rescan();
    EXPECT_EQ(m_search.GetCount(), 1);
    // The record that held one of the removed files is filled again for c.bmp, at the same
    // address.
    EXPECT_EQ(&m_search.GetEntry(0), before);
    EXPECT_STREQ(m_search.GetEntry(0).m_szName, "c");
    // A null here needs both the remembered answer dropped and the new probe to fail on the
    // deleted file.
    EXPECT_EQ(m_search.Find("a"), nullptr);
    EXPECT_EQ(m_search.Find("tex/A.BMP"), nullptr);
}

TEST_F(DepSearchTest, OutOfRangeIndexAsserts) {
    Touch("tex/a.bmp");
    m_search.AddSearchDir("tex");
    // The throw is what keeps GetEntry from going on to index the list out of range.
    EXPECT_THROW(m_search.GetEntry(1), const char*);
    EXPECT_THROW(m_search.GetEntry(-1), const char*);
}

TEST_F(DepSearchTest, NamesTooLongForTheRecordAreLeftOut) {
    // Seventy characters exceed the 59 that m_szName can hold.
    const std::string longName = std::string(70, 'n');
    Touch("tex/" + longName + ".dds");
    Touch("tex/ok.dds");
    m_search.AddSearchDir("tex");
    EXPECT_EQ(m_search.GetCount(), 1);
    // Find goes on to probe and does meet the file on disk, but MakeEntry refuses it again.
    EXPECT_EQ(m_search.Find(longName.c_str()), nullptr);
    EXPECT_NE(m_search.Find("ok"), nullptr);
}

TEST(QvDepSearch, WithoutExtensionsTheWholeNameIsTheKey) {
    QvDepSearch search;
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "qvdep_plain";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Read.Me") << "x";
    QvFile* old = qvGetEngineFileSystem();
    qvSetEngineFileSystem(&QvFileAnsi::GetInstance());
    search.AddSearchDir(dir.string().c_str());
    // Restored before the assertions, because a failing ASSERT leaves the test at once.
    qvSetEngineFileSystem(old);
    ASSERT_EQ(search.GetCount(), 1);
    // With no extension registered the listed name is taken unchanged, case and dot included, and
    // the extension stays empty.
    EXPECT_STREQ(search.GetEntry(0).m_szName, "Read.Me");
    EXPECT_STREQ(search.GetEntry(0).m_szExt, "");
    std::filesystem::remove_all(dir);
}

}  // namespace
