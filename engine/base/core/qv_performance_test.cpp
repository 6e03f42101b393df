/*
 * Checks the profiler against a stepped clock, so every time, share and dumped text is exact. The
 * trees are global and outlast a single test, which is why the fixture installs the clock, empties
 * the tree below Root and clears the free-standing counters before each one. Most tests drive the
 * current node through the free functions, while others fetch nodes and time them directly. Ticks
 * last one millisecond, so 100 ticks read as 0.1 seconds.
 */
#include "qv_performance.h"

#include "qv_clock.h"
#include "qv_test_files.h"
#include "qv_var.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace qv_base;

namespace {

QvSteppedClock g_perfClock(1, 0);
// Puts the counter at that many ticks of one millisecond each.
void At(uint64_t ticks) { g_perfClock.SetCounter(ticks, 1000.0); }

using qv_test::ReadFileText;

struct ProfileTest : ::testing::Test {
    void SetUp() override {
        qvProfileSetClock(&g_perfClock);
        At(0);
        qvProfileFree();
        qvProfileGetAloneRoot()->ResetCounters();   // its nodes live for the program
    }
    void TearDown() override {
        qvProfileFree();
        // Null brings back the platform's clock, so code running after the test is not timed by
        // the stepped one.
        qvProfileSetClock(nullptr);
    }
};

// Names are matched by pointer: each piece of code has its own.
const char* const FRAME = "Frame";
const char* const LOGIC = "Logic";
const char* const RENDER = "Render";
const char* const SYSTEM = "SysChat";

// Frame 100 ticks; Logic 30 and Render 50 of it; an alone node of 25.
void RecordSampleFrame() {
    qvProfileBegin(FRAME);
    At(10);
    qvProfileBegin(LOGIC);
    At(40);
    qvProfileEnd();
    qvProfileBegin(RENDER);
    At(90);
    qvProfileEnd();
    At(100);
    qvProfileEnd();
    // Fetching the node does not open it; its owner calls Begin and End. It runs from 200 to 225,
    // after the frame closed, so the frame keeps its 100 ticks.
    QvProfileNode* alone = qvProfileGetAloneNode(SYSTEM, nullptr);
    At(200);
    alone->Begin();
    At(225);
    alone->End();
}

}  // namespace

TEST_F(ProfileTest, NestingMovesTheCurrentNodeAndSharesAddUp) {
    RecordSampleFrame();
    QvProfileNode* root = qvProfileGetRoot();
    EXPECT_EQ(qvProfileGetCurrent(), root);
    QvProfileNode* frame = root->GetChild(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetChildCount(), 2);
    EXPECT_EQ(frame->GetChild(0)->GetName(), RENDER);   // new children go to the front
    EXPECT_EQ(frame->GetChild(2), nullptr);
    EXPECT_FLOAT_EQ(frame->GetSeconds(), 0.1f);
    // Logic was created first and Render was put in front of it, so Logic is child 1: 30 of the
    // parent's 100 ticks.
    EXPECT_FLOAT_EQ(frame->GetChild(1)->GetParentPercent(), 30.0f);
    EXPECT_FLOAT_EQ(frame->GetChild(0)->GetTotalPercent(), 50.0f);
    EXPECT_FLOAT_EQ(frame->GetTimePerCall(), 100.0f);
}

TEST_F(ProfileTest, ReopeningTheSameNameDeepensOneNode) {
    qvProfileBegin(FRAME);
    At(5);
    // The depth goes 1, 2, 1, 0. The inner pair at 5 and 8 leaves the time alone, and the current
    // node stays on Frame until the last end.
    qvProfileBegin(FRAME);
    At(8);
    qvProfileEnd();
    At(20);
    qvProfileEnd();
    QvProfileNode* frame = qvProfileGetRoot()->GetChild(0);
    EXPECT_EQ(qvProfileGetRoot()->GetChildCount(), 1);
    EXPECT_EQ(frame->GetCount(), 2);
    EXPECT_EQ(frame->GetTime(), 20);   // the outer pair only
    EXPECT_EQ(qvProfileGetCurrent(), qvProfileGetRoot());
    // Equal texts at different addresses are different nodes.
    static const char other[] = "Frame";
    qvProfileBegin(other);
    qvProfileEnd();
    EXPECT_EQ(qvProfileGetRoot()->GetChildCount(), 2);
}

TEST_F(ProfileTest, SharesAreCappedAndAnIdleParentGivesAHundred) {
    // Nodes fetched this way are not opened, so the current node stays Root and the parent can
    // stay idle while its child is timed.
    QvProfileNode* top = qvProfileGetNode(FRAME, nullptr);
    QvProfileNode* child = top->FindOrCreateChild(LOGIC, nullptr);
    child->Begin();
    At(10);
    child->End();
    EXPECT_FLOAT_EQ(child->GetParentPercent(), 100.0f);   // the parent spent nothing
    top->Begin();
    At(15);
    top->End();
    EXPECT_FLOAT_EQ(child->GetParentPercent(), 100.0f);   // 10 of 5: capped
    // Resetting clears the counters but keeps the nodes, so both pointers are still valid below.
    qvProfileReset();
    EXPECT_EQ(child->GetCount(), 0);
    EXPECT_EQ(top->GetTime(), 0);
}

TEST_F(ProfileTest, DumpsMatchTheirFixtures) {
    RecordSampleFrame();
    const qv_test::ScratchDir dir("qv_profile");
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        const auto out = dir.Path() / ("dump" + std::to_string(kind) + ".txt");
        ASSERT_TRUE(qvProfileDump(out.string().c_str(), kind));
        const std::string fixture = qv_test::FixturePath("profile_kind" + std::to_string(kind) + ".txt");
        // The comparison covers the whole text, so a change to spacing, precision or column order
        // in the dump needs new fixtures.
        EXPECT_EQ(ReadFileText(out), ReadFileText(fixture));
    }
    EXPECT_FALSE(qvProfileDump("/nonexistent_dir_for_profile/x.xml", 0));
}

TEST_F(ProfileTest, DumpCountsAnOpenNodeUpToNowAndLeavesItOpen) {
    qvProfileBegin(FRAME);
    At(40);
    const qv_test::ScratchDir dir("qv_profile");
    const auto path = dir.Path() / "open.csv";
    ASSERT_TRUE(qvProfileDump(path.string().c_str(), 2));
    const std::string text = ReadFileText(path);
    // The frame opened at 0 and the dump ran at 40: 40 ticks over one call. Its parent Root has no
    // time of its own and it is itself the top node, so each share is 100.
    EXPECT_NE(text.find("\"Frame\",\"100.000%\",\"100.000 %\",\"100.000 %\",\"40.000ms\",\"0.040s\",\"1\"\n"),
              std::string::npos)
        << text;
    At(50);
    qvProfileEnd();
    // The dump added 40 and took it off again; had it stayed, this would be 90.
    EXPECT_EQ(qvProfileGetRoot()->GetChild(0)->GetTime(), 50);
}

TEST_F(ProfileTest, BindsANewNodeToAFloatVariable) {
    QvVarRegistry registry;
    QvVar published("gstat_test", QvVar::VF_FLOAT | QvVar::LevelBits(0), 1.0f, 0.0f, -1.0f);
    QvVar wrong("gstat_int", QvVar::VF_INT | QvVar::LevelBits(0), 1, 0, -1);
    registry.RegisterPending();
    QvProfileNode* node = qvProfileGetNode(LOGIC, "gstat_test");
    *node->GetPublishedValue() = 2.5f;
    // The variable is bound to the node's own field, so a value written there is read back through
    // the variable.
    EXPECT_FLOAT_EQ(published.GetFloat(), 2.5f);
    auto assertText = [](const char* var) {
        try {
            // The name serves as node and variable alike, so each call makes a new node; an
            // existing one would skip the variable checks. A failed check arrives here as a thrown
            // text.
            qvProfileGetNode(var, var);
        } catch (const char* text) {
            return std::string(text);
        }
        return std::string();
    };
    EXPECT_NE(assertText("missing").find("pVar!=NULL"), std::string::npos);
    EXPECT_NE(assertText("gstat_int").find("pVar->GetType()==QvVar::VF_FLOAT"), std::string::npos);
}
