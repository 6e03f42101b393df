/*
 * Checks how command lines are parsed and run, with small handlers that record what reaches them.
 * The parser tests read name, parameters and error counts straight from a QvCommandParams. The
 * fixture tests register two commands, send lines through ExecuteLine, either at once or by way of
 * the queue and ProcessQueue, and then look at g_calls, the shared list that Record fills. The
 * fixture clears that list before each test and empties the manager after it.
 */
#include "qv_command.h"

#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

using namespace qv_base;

namespace {

struct Call {
    std::string name;
    std::vector<std::string> params;
    int32_t level;
};
std::vector<Call> g_calls;

bool Record(QvCommandParams* p, SmartPtr<QvLog>) {
    Call c{p->name, {}, p->level};
    for (int i = 0; i < p->count; ++i) c.params.push_back(p->params[i]);
    g_calls.push_back(c);
    return true;
}

bool Refuse(QvCommandParams*, SmartPtr<QvLog>) { return false; }

struct CommandTest : ::testing::Test {
    QvCommandMgrInst mgr;
    SmartPtr<QvLog> log{new QvLog("test")};
    qv_test::ScopedLogRecorder output{*log};   // what handlers and the manager write
    void SetUp() override {
        g_calls.clear();
        mgr.AddCommand("var", &Record, "var name [= value]", 0);
        mgr.AddCommand("other", &Record, "other", 0);
    }
    // A manager destroyed with commands still registered logs an assert, as the last test expects,
    // so the commands are removed first.
    void TearDown() override { mgr.RemoveAll(); }
};

// Turns a parse result into one comparable list. A negative count is an error code and becomes a
// single word such as "<-1>", without reading name or parameters.
std::vector<std::string> Params(const char* line) {
    QvCommandParams p;
    p.Parse(line);
    std::vector<std::string> out;
    if (p.count < 0) return {"<" + std::to_string(p.count) + ">"};
    out.push_back(p.name);
    for (int i = 0; i < p.count; ++i) out.push_back(p.params[i]);
    return out;
}

}  // namespace

TEST(QvCommandParams, ParseTable) {
    struct Case {
        const char* line;
        std::vector<std::string> words;   // the name first
    };
    // The outer braces are removed and inner ones kept, so {x {y} z} gives the one parameter x {y}
    // z; a semicolon inside braces does not end the piece. An unclosed brace gives -1. An empty
    // line is no error: count 0 and an empty name.
    const Case cases[] = {
        {"var a b", {"var", "a", "b"}},
        {"  \t var   a\r\n", {"var", "a"}},
        {"var {a b; c} d", {"var", "a b; c", "d"}},
        {"var {x {y} z}", {"var", "x {y} z"}},
        {"var {}", {"var", ""}},
        {"var a;b c", {"var", "a"}},
        {"var a ;b", {"var", "a"}},
        {"var {", {"<-1>"}},
        {"var {a {b}", {"<-1>"}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Params(c.line), c.words);
    }
}

TEST(QvCommandParams, HoldsAtMost63Parameters) {
    std::string line = "var";
    for (int i = 0; i < 63; ++i) line += " p";
    QvCommandParams p;
    p.Parse(line.c_str());
    EXPECT_EQ(p.count, 63);
    line += " p";
    p.Parse(line.c_str());
    EXPECT_EQ(p.count, -2);
}

TEST(QvCommandParams, ReturnsTheNextPieceAndCutsLongLines) {
    QvCommandParams p;
    const char* line = "var a ;  other b";
    const char* next = p.Parse(line);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next, "other b");
    EXPECT_EQ(p.Parse("var a;   "), nullptr);
    // The kept text is QV_CMD_TEXT_SIZE - 1 characters, of which "var " takes 4. This holds while
    // the constant is at most 5005, since 5000 x's cannot fill more.
    const std::string longLine = "var " + std::string(5000, 'x');
    p.Parse(longLine.c_str());
    EXPECT_EQ(strlen(p.params[0]), size_t(QV_CMD_TEXT_SIZE - 1 - 4));
}

TEST(QvCommandParams, JoinAndAppend) {
    QvCommandParams p;
    p.Parse("cmd a b\\c d");
    // The numbers are the first and last index: -1 as the last means up to the end, and 99 is cut
    // to the last parameter. With true, each parameter is put in braces and its backslashes are
    // doubled.
    EXPECT_STREQ(p.Join(0, -1, false), "a b\\c d");
    EXPECT_STREQ(p.Join(1, 1, true), "{b\\\\c}");
    EXPECT_STREQ(p.Join(0, 99, true), "{a} {b\\\\c} {d}");
    QvCommandParams q;
    q.Append("one");
    q.Append("two");
    ASSERT_EQ(q.count, 2);
    EXPECT_STREQ(q.params[0], "one");
    EXPECT_STREQ(q.params[1], "two");
}

TEST_F(CommandTest, EachPieceOfAnImmediateLineRunsOnceWithItsOwnParameters) {
    // The last argument chooses how the line runs: 0 at once, 1 at the front of the queue, 2 at
    // its end. Run at once, it leaves no queue node allocated.
    EXPECT_TRUE(mgr.ExecuteLine("var a 1; var b 2 ;other c", log, 0));
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].params, (std::vector<std::string>{"a", "1"}));
    EXPECT_EQ(g_calls[1].params, (std::vector<std::string>{"b", "2"}));
    // A later piece runs the first piece's command whatever its first word.
    EXPECT_EQ(g_calls[2].name, "other");
    EXPECT_EQ(g_calls[2].params, (std::vector<std::string>{"c"}));
    EXPECT_EQ(mgr.GetNodeAllocCount(), 0);
}

TEST_F(CommandTest, RefusesUnknownCommandsLowLevelsAndBadFormats) {
    mgr.AddCommand("admin", &Record, "admin", 5);
    EXPECT_FALSE(mgr.ExecuteLine("admin x", log, 0));
    EXPECT_TRUE(mgr.Execute("admin x", 0, 0, 5, log, 0));
    EXPECT_FALSE(mgr.ExecuteLine("nothing here", log, 0));
    EXPECT_FALSE(mgr.ExecuteLine("   \t", log, 0));
    EXPECT_FALSE(mgr.ExecuteLine("var {a", log, 0));
    EXPECT_NE(output.Text().find("Parameters format error\n"), std::string::npos);
    std::string many = "var";
    for (int i = 0; i < 64; ++i) many += " x";
    EXPECT_FALSE(mgr.ExecuteLine(many.c_str(), log, 0));
    EXPECT_NE(output.Text().find("Too many parameters\n"), std::string::npos);
    // A bad piece stops the line, but what ran before counts.
    g_calls.clear();
    // The answer is true because "var ok" ran before the bad piece. Without the clearing above,
    // the earlier admin call would make the size 2.
    EXPECT_TRUE(mgr.ExecuteLine("var ok; var {bad", log, 0));
    EXPECT_EQ(g_calls.size(), 1u);
    mgr.AddCommand("no", &Refuse, "no", 0);
    EXPECT_FALSE(mgr.ExecuteLine("no", log, 0));
    EXPECT_EQ(mgr.GetNodeAllocCount(), 0);
}

TEST_F(CommandTest, QueueOrderLimitAndDeferral) {
    EXPECT_TRUE(mgr.ExecuteLine("var back1", log, 2));
    EXPECT_TRUE(mgr.ExecuteLine("var front", log, 1));
    EXPECT_TRUE(mgr.ExecuteLine("var back2", log, 2));
    EXPECT_TRUE(g_calls.empty());
    // Three commands wait already, so 17 more, for i from 3 to 19, fill the queue to its limit of
    // 20.
    for (int i = 3; i < 20; ++i) EXPECT_TRUE(mgr.ExecuteLine("var more", log, 2));
    EXPECT_EQ(mgr.GetQueueSize(), 20u);
    EXPECT_FALSE(mgr.ExecuteLine("var dropped", log, 2));
    mgr.ProcessQueue();
    ASSERT_EQ(g_calls.size(), 20u);
    EXPECT_EQ(g_calls[0].params[0], "front");
    EXPECT_EQ(g_calls[1].params[0], "back1");
    EXPECT_EQ(g_calls[2].params[0], "back2");
    EXPECT_EQ(mgr.GetQueueSize(), 0u);
    EXPECT_EQ(mgr.GetNodeAllocCount(), 0);
}

namespace {
// Handlers are plain functions without a context argument, so Requeue needs this pointer set
// before its command runs.
QvCommandMgrInst* g_pMgr = nullptr;
int g_iRequeues = 0;
bool Requeue(QvCommandParams*, SmartPtr<QvLog> log) {
    ++g_iRequeues;
    g_pMgr->ExecuteLine("again", log, 2);
    return true;
}
}  // namespace

TEST_F(CommandTest, ACommandThatQueuesItselfRunsOncePerTick) {
    g_pMgr = &mgr;
    g_iRequeues = 0;
    mgr.AddCommand("again", &Requeue, "again", 0);
    mgr.ExecuteLine("again", log, 2);
    // What a handler queues during ProcessQueue waits for the next call. Run in the same pass, a
    // command that queues itself would keep the pass from ending.
    mgr.ProcessQueue();
    EXPECT_EQ(g_iRequeues, 1);
    mgr.ProcessQueue();
    EXPECT_EQ(g_iRequeues, 2);
    EXPECT_EQ(mgr.GetQueueSize(), 1u);
}

TEST_F(CommandTest, RegistryReplacesByNameAndEnumerates) {
    mgr.AddCommand("var", &Refuse, "second help", 3);
    EXPECT_EQ(mgr.GetTypeAllocCount(), 2);
    // The caller's level matches the new level 3, so the false comes from Refuse and not from a
    // level check.
    EXPECT_FALSE(mgr.Execute("var", 0, 0, 3, log, 0));   // the second handler
    EXPECT_EQ(mgr.SetCommandLevel("missing", 1), nullptr);
    ASSERT_NE(mgr.SetCommandHandler("var", &Record), nullptr);
    mgr.SetCommandHelp("var", "help");
    const std::string longName(40, 'n');
    mgr.AddCommand(longName.c_str(), &Record, "x", 0);
    EXPECT_NE(mgr.FindCommand(std::string(31, 'n').c_str()), nullptr);
    std::string name, help;
    int32_t level = -1;
    std::vector<std::string> names;
    for (bool ok = mgr.GetFirstCommand(name, help, level); ok; ok = mgr.GetNextCommand(name, help, level))
        names.push_back(name + ":" + help + ":" + std::to_string(level));
    // Sorted so that the check does not depend on the order of enumeration. Changing the handler
    // and help of var has left its level at 3.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{std::string(31, 'n') + ":x:0", "other:other:0", "var:help:3"}));
    mgr.RemoveCommand("other");
    EXPECT_EQ(mgr.FindCommand("other"), nullptr);
    mgr.ExecuteLine("var queued", log, 2);
    mgr.RemoveAll();
    EXPECT_EQ(mgr.GetTypeAllocCount(), 0);
    EXPECT_EQ(mgr.GetNodeAllocCount(), 0);
    EXPECT_FALSE(mgr.GetFirstCommand(name, help, level));
}

TEST(QvCommandMgrInst, DestructionWithCommandsLeftGivesThemBack) {
    auto* mgr = new QvCommandMgrInst;
    mgr->AddCommand("x", &Record, "x", 0);
    SmartPtr<QvLog> log(new QvLog("t"));
    mgr->ExecuteLine("x", log, 2);
    // Opened after the setup, to catch what the destructor logs. The text is compared whole, the
    // number 192 included.
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::BaseOnly);
    delete mgr;   // no throw from a destructor; the sanitizers see no leak
    EXPECT_EQ(capture.Text(), "File: 'qv_command' Line: 192 \nAssert: m_poolCmdType.GetAllocCount()==0\n");
}
