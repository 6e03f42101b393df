/*
 * Tests the logger tree, the assert and error helpers, and the installation of the process-wide
 * loggers. Most logger tests attach a recording output to a root, write through the root or a
 * child, and inspect the records that arrive. Loggers reach their parent's outputs by climbing the
 * tree, so one recorder at the root also sees what children write. The last test changes global
 * state: it needs to start with no root installed and removes its own at the end.
 */
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv_base;

namespace {

using RecordingOutput = qv_test::LogRecorder;

// The root takes ownership of the recorder through the SmartPtr; rootOut is a plain pointer to
// look inside, valid while the root keeps that output. root is declared first and so exists before
// the constructor body attaches the output.
struct Tree {
    SmartPtr<QvLog> root{new QvLog("root")};
    RecordingOutput* rootOut = new RecordingOutput("out");
    Tree() { root->AddOutput(SmartPtr<QvLogOutput>(rootOut)); }
};

}  // namespace

TEST(QvLog, PriorityNamesAndLookup) {
    const char* names[] = {"FATAL", "ALERT", "CRIT", "ERRO", "WARN", "NOTICE", "INFO", "DEBUG"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(qvLogPriorityName(i), names[i]);
        EXPECT_EQ(qvLogPriorityFromName(names[i]), i);
    }
    // Lookup is exact: lower case and the longer "ERROR" do not match, and an unknown or null name
    // falls back to 7, the DEBUG level.
    EXPECT_EQ(qvLogPriorityFromName("warn"), 7);
    EXPECT_EQ(qvLogPriorityFromName("ERROR"), 7);
    EXPECT_EQ(qvLogPriorityFromName(nullptr), 7);
}

TEST(QvLog, FilteringFollowsTheRootPriorityNotTheOwn) {
    Tree t;
    // The root is set to ERRO (3) and the child to the more permissive DEBUG (7). The root's level
    // decides, so the info, debug and warning calls are dropped while error and fatal arrive.
    t.root->SetPriority(QV_LOG_ERRO);
    SmartPtr<QvLog> child = t.root->GetChild("Game");
    child->SetPriority(QV_LOG_DEBUG);
    child->Info("info");
    child->Debug("debug");
    child->Warn("warn");
    child->Error("error %d", 3);
    child->Fatal("fatal");
    // ASSERT instead of EXPECT, because the lines below index into the records.
    ASSERT_EQ(t.rootOut->Records().size(), 2u);
    EXPECT_EQ(t.rootOut->Records()[0].m_strMessage, "error 3");
    EXPECT_EQ(t.rootOut->Records()[0].m_strCategory, "Game");
    EXPECT_EQ(t.rootOut->Records()[0].m_iPriority, QV_LOG_ERRO);
    EXPECT_EQ(t.rootOut->Records()[1].m_iPriority, QV_LOG_FATAL);
    EXPECT_EQ(child->GetEffectivePriority(), QV_LOG_ERRO);
}

TEST(QvLog, GenericLogTestsAgainstErroNotTheGivenPriority) {
    Tree t;
    // With the root at CRIT (2), ERRO (3) is not enabled, and the generic calls are tested against
    // ERRO. Even a FATAL record is dropped that way, while Fatal() is tested by its own priority
    // and gets through.
    t.root->SetPriority(QV_LOG_CRIT);
    t.root->Log(QV_LOG_FATAL, "dropped");
    t.root->LogText(QV_LOG_FATAL, "dropped");
    t.root->LogHex(QV_LOG_FATAL, "x", 1);
    t.root->Fatal("kept");
    ASSERT_EQ(t.rootOut->Records().size(), 1u);
    EXPECT_EQ(t.rootOut->Records()[0].m_strMessage, "kept");

    t.rootOut->Clear();
    // Now ERRO is enabled, so the generic calls pass whatever priority they are given, and the
    // record still carries DEBUG.
    t.root->SetPriority(QV_LOG_ERRO);
    t.root->Log(QV_LOG_DEBUG, "debug via Log %s", "passes");
    // LogString takes finished text, so "%d" is not read as a conversion.
    t.root->LogString(QV_LOG_INFO, std::string("%d stays literal"));
    ASSERT_EQ(t.rootOut->Records().size(), 2u);
    EXPECT_EQ(t.rootOut->Records()[0].m_iPriority, QV_LOG_DEBUG);
    EXPECT_EQ(t.rootOut->Records()[0].m_strMessage, "debug via Log passes");
    EXPECT_EQ(t.rootOut->Records()[1].m_strMessage, "%d stays literal");
}

TEST(QvLog, RecordsClimbWhileToParentHolds) {
    Tree t;
    SmartPtr<QvLog> mid = t.root->GetChild("mid");
    SmartPtr<QvLog> leaf = mid->GetChild("leaf");
    // The outputs may share the name "out" because names need to be unique within one logger, not
    // across the tree.
    auto* midOut = new RecordingOutput("out");
    auto* leafOut = new RecordingOutput("out");
    mid->AddOutput(SmartPtr<QvLogOutput>(midOut));
    leaf->AddOutput(SmartPtr<QvLogOutput>(leafOut));

    leaf->Error("a");
    EXPECT_EQ(leafOut->Records().size(), 1u);
    EXPECT_EQ(midOut->Records().size(), 1u);
    EXPECT_EQ(t.rootOut->Records().size(), 1u);

    // The switch on mid governs the step from mid to root. A record from leaf still reaches mid's
    // output and stops there.
    mid->SetToParent(false);
    leaf->Error("b");
    EXPECT_EQ(leafOut->Records().size(), 2u);
    EXPECT_EQ(midOut->Records().size(), 2u);
    EXPECT_EQ(t.rootOut->Records().size(), 1u);

    // Now the record stops at leaf itself: leaf goes to 3 while mid stays at 2.
    leaf->SetToParent(false);
    leaf->Error("c");
    EXPECT_EQ(leafOut->Records().size(), 3u);
    EXPECT_EQ(midOut->Records().size(), 2u);
    EXPECT_EQ(leafOut->Records()[2].m_strFile, "test");
    EXPECT_EQ(leafOut->Records()[2].m_iLine, 0);
}

TEST(QvLog, ChildrenAndOutputsHaveUniqueNames) {
    SmartPtr<QvLog> root(new QvLog("root"));
    SmartPtr<QvLog> a = root->GetChild("a");
    // A second GetChild with the same name returns the existing logger instead of making a new
    // one.
    EXPECT_EQ(root->GetChild("a").Get(), a.Get());
    EXPECT_FALSE(root->AddChild(SmartPtr<QvLog>(new QvLog("a"))));
    EXPECT_TRUE(root->HasChild("a"));
    EXPECT_EQ(a->GetParent(), root.Get());
    EXPECT_TRUE(root->RemoveChild("a"));
    // The local SmartPtr keeps the removed child alive, so its cleared parent pointer can be
    // checked.
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_FALSE(root->RemoveChild("a"));

    EXPECT_TRUE(root->AddOutput(SmartPtr<QvLogOutput>(new RecordingOutput("x"))));
    EXPECT_FALSE(root->AddOutput(SmartPtr<QvLogOutput>(new RecordingOutput("x"))));
    EXPECT_FALSE(root->FindOutput("x").IsNull());
    EXPECT_TRUE(root->RemoveOutput("x"));
    EXPECT_FALSE(root->RemoveOutput("x"));
    EXPECT_TRUE(root->FindOutput("x").IsNull());
}

TEST(QvLog, DestroyingAParentDetachesItsChildren) {
    SmartPtr<QvLog> child;
    {
        // The inner scope destroys the root while child still holds its logger.
        SmartPtr<QvLog> root(new QvLog("root"));
        child = root->GetChild("c");
    }
    EXPECT_EQ(child->GetParent(), nullptr);
    // With its parent pointer cleared, the child has nowhere to climb, so this write must not
    // touch the destroyed root.
    child->Error("still safe");
}

// The formatted, plain-text and std::string routes must share the same limit, hence three records
// of 1023 characters from 2000.
TEST(QvLog, LongMessagesAreCutTo1023Characters) {
    Tree t;
    const std::string longText(2000, 'x');
    t.root->Error("%s", longText.c_str());
    t.root->LogText(QV_LOG_ERRO, longText.c_str());
    t.root->LogString(QV_LOG_ERRO, longText);
    ASSERT_EQ(t.rootOut->Records().size(), 3u);
    for (const auto& r : t.rootOut->Records()) EXPECT_EQ(r.m_strMessage, std::string(1023, 'x'));
}

TEST(QvLog, LogHexGroupsBytesAndStopsAt340) {
    Tree t;
    std::vector<uint8_t> data(400);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    data[0] = 0xA5;
    t.root->LogHex(QV_LOG_ERRO, data.data(), data.size());
    ASSERT_EQ(t.rootOut->Records().size(), 1u);
    const std::string text = t.rootOut->Records()[0].m_strMessage;
    // A byte takes two hex digits and a space, so 340 bytes give 1020 characters, and the other 60
    // bytes of input are left out.
    EXPECT_EQ(text.size(), 340u * 3);
    EXPECT_EQ(text.substr(0, 9), "A5 01 02 ");
    EXPECT_EQ(text.substr(text.size() - 3), "53 ");   // byte 339 = 0x153 & 0xFF
    // Zero bytes still produce a record, with an empty message.
    t.root->LogHex(QV_LOG_ERRO, data.data(), 0);
    EXPECT_EQ(t.rootOut->Records()[1].m_strMessage, "");
}

TEST(QvLog, AWriteFromInsideAnOutputIsDropped) {
    Tree t;
    // The recorder's callback logs to the very logger that is writing. The nested write has to be
    // dropped: it may neither recurse without end nor wait for a lock the same thread holds.
    t.rootOut->onAppend = [&t](const QvLogRecord&) { t.root->Error("from inside an output"); };
    t.root->Error("outer");
    ASSERT_EQ(t.rootOut->Records().size(), 1u);
    EXPECT_EQ(t.rootOut->Records()[0].m_strMessage, "outer");
}

TEST(QvLog, WriteCarriesFileAndLine) {
    Tree t;
    t.root->Write(QV_LOG_WARN, "text", "src/a.cpp", 42);
    ASSERT_EQ(t.rootOut->Records().size(), 1u);
    EXPECT_EQ(t.rootOut->Records()[0].m_strFile, "src/a.cpp");
    EXPECT_EQ(t.rootOut->Records()[0].m_iLine, 42);
    EXPECT_GT(t.rootOut->Records()[0].m_iTime, 0);
}

TEST(QvAssert, RaisesTheExactText) {
    struct Case {
        const char* expression;
        const char* file;
        int line;
        const char* text;
    };
    // Covers the four combinations of present and null expression and file. The wording and
    // punctuation differ between them, and the comparison is exact, down to the space before the
    // line break.
    const Case cases[] = {
        {"p!=NULL", "qv_log.cpp", 326, "File: 'qv_log.cpp' Line: 326 \nAssert: p!=NULL\n"},
        {"x", nullptr, 7, "File: Unknown. Line: 7 \nAssert: x\n"},
        {nullptr, "a.cpp", 9, "Unknown assert, File: 'a.cpp' Line: 9\n"},
        {nullptr, nullptr, 11, "Unknown assert, File: Unknown Line: 11\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            qvAssertFailed(c.expression, c.file, c.line);
            // Reached only if the call returns instead of throwing the char* that the handler
            // expects.
            FAIL() << "no exception";
        } catch (char* text) {
            EXPECT_STREQ(text, c.text);
        }
    }
}

TEST(QvAssert, MacroAndThrowError) {
    int line = 0;
    try {
        // The + 1 names the line of the macro just below, so nothing may be put between these two
        // lines.
        line = __LINE__ + 1;
        QV_ASSERT(1 + 1 == 3);
    } catch (char* text) {
        const std::string expected =
            std::string("File: '") + __FILE__ + "' Line: " + std::to_string(line) + " \nAssert: 1 + 1 == 3\n";
        EXPECT_EQ(text, expected);
    }
    try {
        qvThrowError("bad %s %d", "value", 5);
    } catch (char* text) {
        EXPECT_STREQ(text, "bad value 5");
    }
    // Text thrown by qvThrowError is cut to 500 characters, so 400 of these 900 are lost.
    const std::string longText(900, 'y');
    try {
        qvThrowError("%s", longText.c_str());
    } catch (char* text) {
        EXPECT_EQ(std::string(text), std::string(500, 'y'));
    }
}

TEST(QvLog, RootAndBaseLoggersAreInstalledAndRemoved) {
    // Fails if an earlier test left a root logger installed; code that installs one has to remove
    // it again.
    EXPECT_EQ(GetLogger(), nullptr);
    SmartPtr<QvLog> root(new QvLog("root"));
    SmartPtr<QvLog> base = root->GetChild("Base");
    qvLogSetRoot(root, base);
    EXPECT_EQ(GetLogger(), root.Get());
    EXPECT_EQ(GetBaseLogger(), base.Get());
    auto* out = new RecordingOutput("out");
    root->AddOutput(SmartPtr<QvLogOutput>(out));
    // The message goes to the "Base" child and climbs to the recorder on the root, keeping the
    // child's name as its category.
    qvLogBaseError("missing %s", "file");
    ASSERT_EQ(out->Records().size(), 1u);
    EXPECT_EQ(out->Records()[0].m_strCategory, "Base");
    qvLogSetRoot({}, {});
    EXPECT_EQ(GetLogger(), nullptr);
    // With no loggers installed the call has to return without doing harm; the recorder is not
    // checked again.
    qvLogBaseError("goes nowhere");
}
