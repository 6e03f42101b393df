/*
 * Writes configuration texts to a scratch directory, loads them into a root logger and compares
 * the return value, the exact report and the resulting outputs. One test follows a full logger
 * tree down to the bytes in the log file, one covers the priority lists and one runs through
 * refusals and tolerated mistakes. The fixture's Load and Enabled carry most of the work, and
 * tests that load repeatedly clear the root's outputs first.
 */
#include "qv_log_config.h"

#include "qv_file_ansi.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_sys.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace qv_base;

namespace {

// The reader's own texts sit in an unnamed namespace and cannot be reached from here, so the bytes
// are repeated; a change to a message must be made in both places.
constexpr char BAD_FORMAT[] = "Log\xC5\xE4\xD6\xC3: \xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3\n";
constexpr char ROOT_NOT_LOG[] = "Log\xC5\xE4\xD6\xC3: \xB8\xF9\xB5\xC4\xC3\xFB\xD7\xD6\xB1\xD8\xD0\xEB\xCE\xAAlog\n";
constexpr char BAD_ITEM[] = "Log\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xCF\xEE\xB4\xED\xCE\xF3\n";
constexpr char NO_NAME[] = "Log\xC5\xE4\xD6\xC3: \xCA\xE4\xB3\xF6\xB1\xD8\xD0\xEB\xB0\xFC\xBA\xACname\xCA\xF4\xD0\xD4\n";
constexpr char SAME_NAME[] =
    "Log\xC5\xE4\xD6\xC3: \xB4\xE6\xD4\xDA\xC1\xBD\xB8\xF6\xCF\xE0\xCD\xAC\xC3\xFB\xD7\xD6\xB5\xC4\xCA\xE4\xB3\xF6\n";
// Split before "file" so that its f is not taken as a further digit of the hex escape.
constexpr char NO_FILE[] =
    "Log\xC5\xE4\xD6\xC3: file\xCA\xE4\xB3\xF6\xB1\xD8\xD0\xEB\xB0\xFC\xBA\xAC" "file\xCA\xF4\xD0\xD4\n";
constexpr char NO_LOGNAME[] =
    "Log\xC5\xE4\xD6\xC3: syslog\xCA\xE4\xB3\xF6\xB1\xD8\xD0\xEB\xB0\xFC\xBA\xAClogname\xCA\xF4\xD0\xD4\n";
constexpr char TOP_NOT_ROOT[] =
    "Log\xC5\xE4\xD6\xC3: \xB6\xA5\xB2\xE3\xCA\xE4\xB3\xF6\xB5\xC4\xC3\xFB\xD7\xD6\xB1\xD8\xD0\xEB\xCE\xAAroot\n";
// "Log配置: 找不到root的输出nope\n"
constexpr char NO_OUTPUT_ROOT_NOPE[] =
    "Log\xC5\xE4\xD6\xC3: \xD5\xD2\xB2\xBB\xB5\xBDroot\xB5\xC4\xCA\xE4\xB3\xF6nope\n";
// "Log配置错误: 文件[" ... "]不能打开\n"
constexpr char FILE_NOT_OPEN_HEAD[] = "Log\xC5\xE4\xD6\xC3\xB4\xED\xCE\xF3: \xCE\xC4\xBC\xFE[";
// Joined with the head around the path, which is known only at run time.
constexpr char FILE_NOT_OPEN_TAIL[] = "]\xB2\xBB\xC4\xDC\xB4\xF2\xBF\xAA\n";

class QvLogConfigTest : public testing::Test {
protected:
    void TearDown() override {
        m_root->RemoveAllOutputs();   // closes the files before they go
        m_root->RemoveAllChildren();
    }

    // Writes the configuration text and reads it into m_root.
    bool Load(const std::string& text) {
        // Each load overwrites the same file, so a test can call this repeatedly.
        const std::string path = m_dir + "log.xml";
        EXPECT_TRUE(qv_test::WriteFile(path, text));
        // The reader appends to the report, so complaints from an earlier load would otherwise
        // remain.
        m_report.clear();
        return qvLoadLogConfig(path.c_str(), *m_root, &m_report);
    }

    std::string Enabled(const char* output) const {
        const SmartPtr<QvLogOutput> found = m_root->FindOutput(output);
        if (found.IsNull()) return "<none>";
        std::string flags;
        for (int32_t i = 0; i < 8; ++i) flags += found->IsEnabled(i) ? char('0' + i) : '.';
        return flags;
    }

    // Declared first because m_dir is built from it. Members are destroyed in reverse order, so
    // the scratch directory also outlives m_root.
    qv_test::ScratchDir m_scratch{"qvlogcfg"};
    std::string m_dir = m_scratch.Path().string() + "/";
    std::string m_report;
    SmartPtr<QvLog> m_root{new QvLog("root")};
};

using qv_test::ReadFileText;

}  // namespace

// Covers nesting, an output shared by two loggers, and elements that must be passed over without
// complaint: syslog, an unknown kind, and whatever follows the logger tree. The layout attribute
// contains a real newline, which has to survive parsing because it ends each line in the log file.
TEST_F(QvLogConfigTest, DefinesOutputsAndAttachesThemDownTheLoggerTree) {
    const std::string text =
        "<log>\n"
        "  <outputdef>\n"
        "    <console name=\"con\" color=\"12\" priority=\"WARN\"/>\n"
        "    <file name=\"main\" file=\"" + m_dir + "logs/[Y]/run_[D].log\" layout=\"%p|%c|%m\n\"/>\n"
        "    <syslog name=\"sys\" logname=\"game\" facility=\"3\"/>\n"
        "    <unknown name=\"skipped\"/>\n"
        "  </outputdef>\n"
        "  <logger name=\"root\">\n"
        "    <addoutput name=\"con\"/>\n"
        "    <logger name=\"net\" toparent=\"false\">\n"
        "      <addoutput name=\"main\"/>\n"
        "      <logger name=\"udp\" toparent=\"yes\"/>\n"
        "    </logger>\n"
        "    <logger name=\"game\"><addoutput name=\"main\"/></logger>\n"
        "  </logger>\n"
        "  <ignored/>\n"
        "</log>\n";
    ASSERT_TRUE(Load(text)) << m_report;
    EXPECT_EQ(m_report, "");
    EXPECT_EQ(m_root->GetOutputCount(), 1u);
    // The console was given WARN, which covers levels 0 to 4.
    EXPECT_EQ(Enabled("con"), "01234...");
    ASSERT_TRUE(m_root->HasChild("net"));
    ASSERT_TRUE(m_root->HasChild("game"));
    SmartPtr<QvLog> net = m_root->GetChild("net");
    EXPECT_FALSE(net->GetToParent());
    ASSERT_TRUE(net->HasChild("udp"));
    EXPECT_FALSE(net->GetChild("udp")->GetToParent());   // only "true" says yes
    // Its one output is the file; the console belongs to the root.
    EXPECT_EQ(net->GetOutputCount(), 1u);
    EXPECT_EQ(m_root->GetChild("game")->GetOutputCount(), 1u);
    EXPECT_TRUE(m_root->FindOutput("sys").IsNull());

    // The file name took the date; its directories were made. Both loggers share the one file.
    QvSysLocalTime now = qvSysLocalNow();
    // Rebuilds the expected name: [Y] becomes the year less 2000 in two digits, and [D] becomes
    // year, month and day in two digits each. A year of 2031 therefore puts the file under
    // logs/31.
    char name[64];
    snprintf(name, sizeof name, "logs/%02d/run_%02d%02d%02d.log", now.year - 2000, now.year - 2000, now.month,
             now.day);
    net->Write(QV_LOG_ERRO, "lost", "net.cpp", 1);
    m_root->GetChild("game")->Write(QV_LOG_INFO, "start", "game.cpp", 2);
    // Both loggers refer to the file output, so both must let go of it before the text is read
    // back.
    m_root->GetChild("game")->RemoveAllOutputs();
    net->RemoveAllOutputs();
    // The lines stand in the order of the calls, although they came through different loggers.
    EXPECT_EQ(ReadFileText(m_dir + name), "ERRO|net|lost\nINFO|game|start\n");
}

TEST_F(QvLogConfigTest, PriorityTokens) {
    struct Case {
        const char* priority;
        const char* enabled;
    };
    // The pairs cover a bare name with an addition, "*" with mixed separators, a list of
    // separators alone, and single additions and removals. "-FATAL" leaves nothing enabled, as it
    // removes from an empty set, while an unknown bare name is expected to enable all eight
    // levels.
    const Case cases[] = {
        {"ERRO +DEBUG", "0123...7"},  {"*, -INFO;-DEBUG", "012345.."}, {"\t ;,", "01234567"},
        {"WARN", "01234..."},        {"bogus", "01234567"},           {"-FATAL", "........"},
        {"+CRIT", "..2....."},       {"INFO,-ALERT", "0.23456."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        // Every case names its output "c", so the previous one has to go or FindOutput could
        // return it.
        m_root->RemoveAllOutputs();
        ASSERT_TRUE(Load(std::string("<log><outputdef><console name=\"c\" priority=\"") + c.priority +
                         "\"/></outputdef><logger name=\"root\"><addoutput name=\"c\"/></logger></log>"));
        EXPECT_EQ(Enabled("c"), c.enabled);
    }
}

TEST_F(QvLogConfigTest, RefusalsAndComplaints) {
    // "plain" is created below as an ordinary file, so neither making the directory nor opening
    // the log inside it can succeed.
    const std::string unopenable = m_dir + "plain/x.log";
    {
        FILE* f = fopen((m_dir + "plain").c_str(), "wb");   // a file where a directory is needed
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    // rootOutputs is the number of outputs on the root after the load, which tells a tolerated
    // mistake from one that also lost an attachment.
    struct Case {
        std::string text;
        bool result;
        std::string report;
        size_t rootOutputs;
    };
    // The first cases are fatal and return false with one message. The later ones return true,
    // some with a complaint: when the file cannot be opened, the report holds two messages in
    // order and the console after it is still attached.
    const Case cases[] = {
        {"<log><a>", false, BAD_FORMAT, 0},
        {"", false, ROOT_NOT_LOG, 0},
        {"<logs/>", false, ROOT_NOT_LOG, 0},
        {"<log><other/></log>", false, BAD_ITEM, 0},
        {"<log><outputdef><console color=\"1\"/></outputdef></log>", false, NO_NAME, 0},
        {"<log><outputdef><console name=\"a\"/><console name=\"a\"/></outputdef></log>", false, SAME_NAME, 0},
        {"<log><outputdef><console name=\"a\"/></outputdef><outputdef><file name=\"a\" file=\"x\"/></outputdef>"
         "</log>",
         false, SAME_NAME, 0},
        {"<log><outputdef><file name=\"f\"/></outputdef></log>", false, NO_FILE, 0},
        {"<log><outputdef><syslog name=\"s\"/></outputdef></log>", false, NO_LOGNAME, 0},
        {"<log><logger name=\"main\"/></log>", false, TOP_NOT_ROOT, 0},
        {"<log><outputdef><console name=\"a\"/></outputdef></log>", true, "", 0},
        {"<log><outputdef><console name=\"a\" color=\"12x\"/></outputdef></log>", true,
         "Log config: output a: color '12x' is not a 32-bit integer; the default colour is used\n", 0},
        {"<log><outputdef><file name=\"f\" file=\"" + m_dir + "ok.log\" append=\"yes\"/></outputdef></log>", true,
         "Log config: output f: append 'yes' is not true, false or an integer; the file is not appended to\n", 0},
        {"<log><logger name=\"root\"><addoutput name=\"nope\"/></logger></log>", true, NO_OUTPUT_ROOT_NOPE, 0},
        {"<log><outputdef><file name=\"f\" file=\"" + unopenable + "\"/><console name=\"c\"/></outputdef>"
         "<logger name=\"root\"><addoutput name=\"f\"/><addoutput name=\"c\"/></logger></log>",
         true, FILE_NOT_OPEN_HEAD + unopenable + FILE_NOT_OPEN_TAIL + NO_OUTPUT_ROOT_NOPE, 1},
        {"<log><outputdef><console name=\"c\"/></outputdef><logger name=\"root\"><addoutput name=\"c\"/>"
         "</logger><other/></log>",
         true, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_root->RemoveAllOutputs();
        EXPECT_EQ(Load(c.text), c.result);
        std::string expected = c.report;
        // The unopenable file's complaint names the output it could not attach.
        const size_t at = expected.find("nope");
        // Of the cases whose report contains "nope", just the unopenable file has one root output,
        // so this condition picks it out and the plain "nope" case stays unchanged.
        if (c.rootOutputs == 1 && at != std::string::npos) expected.replace(at, 4, "f");
        // Compares the whole report, so an extra, missing or reordered complaint fails the case.
        EXPECT_EQ(m_report, expected);
        EXPECT_EQ(m_root->GetOutputCount(), c.rootOutputs);
    }
    // A null name, an empty name and a file that does not exist must each give false.
    EXPECT_FALSE(qvLoadLogConfig(nullptr, *m_root, &m_report));
    EXPECT_FALSE(qvLoadLogConfig("", *m_root, &m_report));
    EXPECT_FALSE(qvLoadLogConfig((m_dir + "missing.xml").c_str(), *m_root, &m_report));
}
