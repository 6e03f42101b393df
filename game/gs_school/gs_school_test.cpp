/*
 * Tests the page formats, the settings load, the script's lifetime and the NPC entries. Page tests
 * write bytes by hand or through Serialize, load them into a second packet and read them back.
 * SchoolTest gives each test a scratch directory and a real script manager, and leaves Init to the
 * test, so each one chooses which scripts exist first. Log captures let the tests check failures
 * by their messages as well as by results.
 */
#include "gs_school.h"

#include "gs_config_test_util.h"
#include "gs_npc_entry_registry.h"
#include "qv_ini.h"
#include "qv_event_test_util.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using qv_base::QvMemPacket;

namespace {

// Loads the written bytes into a new packet, which Serialize then reads from. EXPECT is used
// because ASSERT cannot return from a function that has a result.
std::unique_ptr<QvMemPacket> SchoolReread(const QvMemPacket& written) {
    auto in = std::make_unique<QvMemPacket>(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in->LoadData(written.GetBuffer(), written.GetContentBytes(), nullptr, 0));
    return in;
}

void WriteSchoolLine(QvMemPacket& out, int32_t i, const std::string& name) {
    out.WriteValue(int64_t(1000 + i));
    out.WriteString(name.c_str());
    for (int32_t v = 0; v < 7; ++v) out.WriteValue(int32_t(i * 10 + v));
}

// A teacher page on the wire with the count as sent and `lines` lines.
std::unique_ptr<QvMemPacket> SchoolPageBytes(int32_t count, int32_t lines) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    out.WriteValue(int64_t(77));
    out.WriteString("teacher");
    // Level, party, total report grade and teacher point, in wire order.
    for (int32_t v : {40, 2, 9, 15}) out.WriteValue(v);
    // The count is written as given, whatever number of lines follows, so a test can send a count
    // that does not match.
    out.WriteValue(count);
    for (int32_t i = 0; i < lines; ++i) WriteSchoolLine(out, i, "s" + std::to_string(i));
    return SchoolReread(out);
}

TEST(SchoolPages, TeacherPageClampsItsCount) {
    gs_config_test::SystemLogCapture log{CGSSchool::LOG_NAME};
    struct Case { int32_t count; int32_t sent; int32_t kept; int result; };
    // In order: too many lines are cut to 256, the exact limit passes, a small page passes, a
    // negative count reads as an empty page, and 40 lines claimed with three sent is refused.
    const Case cases[] = {{300, 300, 256, 1}, {256, 256, 256, 1}, {2, 2, 2, 1}, {-1, 0, 0, 1}, {40, 3, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        auto in = SchoolPageBytes(c.count, c.sent);
        auto page = std::make_unique<SSchoolPage>();
        EXPECT_EQ(page->Serialize(in.get()), c.result);
        EXPECT_EQ(page->nLineCount, c.kept);
        // The header comes before the count on the wire, so it is kept even for the refused page.
        EXPECT_EQ(page->llId, 77);
        EXPECT_EQ(page->nTeacherPoint, 15);
        if (c.kept > 0) {
            // Checking the last kept line shows that the lines before it were read in step. For
            // 256 kept, it has id 1255 and nSecondTime 2556.
            const SSchoolLine& last = page->lines[c.kept - 1];
            EXPECT_EQ(last.llId, 1000 + c.kept - 1);
            EXPECT_EQ(last.nSecondTime, (c.kept - 1) * 10 + 6);
        }
    }
    EXPECT_TRUE(log.Contains("in SSchoolPage::Serialize"));
}

TEST(SchoolPages, RequestPageRoundTripSendsTheCountItWrites) {
    auto page = std::make_unique<SReqTeacherPage>();
    // More than the array holds, on purpose: the writer must cut both the count and the loop to
    // 256.
    page->nLineCount = 300;
    for (int32_t i = 0; i < SCHOOL_PAGE_LINES; ++i) {
        page->lines[i].llId = i;
        page->lines[i].nTime = i * 3;
        page->lines[i].szName[0] = 'a';
    }
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_EQ(page->Serialize(&out), 1);
    int32_t sent = 0;
    // A request page starts with its count, so the first four bytes of the buffer are the number
    // sent.
    std::memcpy(&sent, out.GetBuffer(), 4);
    EXPECT_EQ(sent, 256);
    auto in = SchoolReread(out);
    auto read = std::make_unique<SReqTeacherPage>();
    ASSERT_EQ(read->Serialize(in.get()), 1);
    EXPECT_EQ(read->nLineCount, 256);
    EXPECT_EQ(read->lines[255].nTime, 255 * 3);
    EXPECT_STREQ(read->lines[255].szName, "a");
}

TEST(SchoolPages, LongNameIsStoredAsItsFirst31Bytes) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    WriteSchoolLine(out, 1, std::string(40, 'x'));
    auto in = SchoolReread(out);
    SSchoolLine line;
    ASSERT_EQ(line.Serialize(in.get()), 1);
    EXPECT_EQ(std::string(line.szName), std::string(31, 'x'));
}

// Adds nothing, so the tests run the shared class's own code.
struct SchoolSystem final : CGSSchool {};

struct SchoolTest : testing::Test {
    void SetUp() override {
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = true\n"));
        ASSERT_TRUE(scripts.Init(&ini));
        school.SetScriptMgr(&scripts);
        // Both directories end in a slash because the config file's relative path is appended to
        // them.
        school.SetDirs(Dir() + "cn/", Dir() + "common/");
    }
    std::string Dir() const { return dir.Path().string() + "/"; }
    void Write(const std::string& name, const std::string& text) { qv_test::WriteFile(dir / name, text); }

    // Members are destroyed in reverse order: the school goes before the manager that holds its
    // script, and the log capture goes last.
    gs_config_test::SystemLogCapture log{CGSSchool::LOG_NAME};
    qv_test::ScratchDir dir{"qv_game_gs_school"};
    qv_base::QvScriptMgr scripts;
    SchoolSystem school;
};

TEST_F(SchoolTest, SettingsKeepTheirDefaultsForWrongTypes) {
    // GraduateLev is a string and stays 30, MinTeacherLev is cut from 35.9 to 35, and NPC type 4
    // has no rate, so its second number is 0. Type 5 is absent and gives the logged (0, 0).
    Write("common/config/school.lua",
          "OpenFlag = 0\nGraduateLev = \"40\"\nMinTeacherLev = 35.9\nTeacherAwardExpRate = 0.5\n"
          "TeacherPointToCredit = { [3] = { CreditId = 7, PerTeacherPointToCredit = 20 }, [4] = { CreditId = 8 } }\n");
    ASSERT_TRUE(school.Init(nullptr));
    EXPECT_EQ(school.GetOpenFlag(), 0);
    EXPECT_EQ(school.GetGraduateLev(), 30);
    EXPECT_EQ(school.GetMinTeacherLev(), 35);
    EXPECT_FLOAT_EQ(school.GetTeacherAwardExpRate(), 0.5f);
    EXPECT_FLOAT_EQ(school.GetStudentAwardExpRate(), 0.05f);
    EXPECT_EQ(school.GetUserForbidTimeDuration(), 86400);
    EXPECT_TRUE(log.Contains("\"GraduateLev\" is missing or not a number"));
    EXPECT_TRUE(log.Contains("\"MaxStduentReqLev\" is missing or not a number"));
    EXPECT_EQ(school.GetTeacherPointToCredit(3), std::make_pair(7, 20));
    EXPECT_EQ(school.GetTeacherPointToCredit(4), std::make_pair(8, 0));
    EXPECT_EQ(school.GetTeacherPointToCredit(5), std::make_pair(0, 0));
    EXPECT_TRUE(log.Contains("Can not find the npc type 5.\r\n"));
}

TEST_F(SchoolTest, LocaleScriptWinsAndShutdownUnloadsOnce) {
    Write("common/config/school.lua", "GraduateLev = 31\n");
    ASSERT_TRUE(school.Init(nullptr));
    EXPECT_EQ(school.GetGraduateLev(), 31);
    // The common script is still there with 31, so reading 32 shows that the locale file is
    // preferred.
    Write("cn/config/school.lua", "GraduateLev = 32\n");
    ASSERT_TRUE(school.Init(nullptr));   // the first script is unloaded before the second loads
    EXPECT_EQ(school.GetGraduateLev(), 32);
    EXPECT_EQ(scripts.GetScriptCount(), 1);
    // The second call finds nothing loaded and must do no harm.
    school.Shutdown();
    school.Shutdown();
    EXPECT_EQ(scripts.GetScriptCount(), 0);
    EXPECT_FALSE(school.IsScriptLoaded());
}

TEST_F(SchoolTest, MissingScriptFailsWithItsLine) {
    EXPECT_FALSE(school.Init(nullptr));
    EXPECT_TRUE(log.Contains("LOG_PROCESS_ERROR(m_pScript && \"Can not load the school.lua script\") at line"));
    EXPECT_TRUE(log.Contains("in CGSSchool::_LoadCfg."));
    // A failed load leaves the built-in defaults in place.
    EXPECT_EQ(school.GetGraduateLev(), 30);
}

TEST(SchoolEntries, EachLinksItsCommand) {
    RegisterSchoolEntries();
    const std::pair<const char*, const char*> entries[] = {{"rtl", "String:rtl:"}, {"graduate", "String:graduate:"},
                                                           {"tptc", "String:tptc:"}};
    for (const auto& entry : entries) {
        auto made = CreateNpcEntry(entry.first);
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->CanAutoSelect());
        char buffer[512];
        // A null creature and user 0 are fine here because these entries ignore both.
        ASSERT_TRUE(made->GetEntryText(nullptr, 0, buffer, sizeof buffer));
        EXPECT_NE(std::string(buffer).find(std::string(entry.second) + "NA?NA=0\" />"), std::string::npos) << buffer;
    }
}

}  // namespace

namespace {

struct CGSSchoolRegistry : qv_test::EventSystemTest {};

// Creation by name must answer null and log the reason.
TEST_F(CGSSchoolRegistry, IsAbstractByName) {
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGSSchool"), nullptr);
    EXPECT_TRUE(Logged("Cannot instanciate abstract class CGSSchool."));
}

}  // namespace
