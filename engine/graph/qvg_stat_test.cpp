/*
 * Checks the frame statistics from the bottom up: the switches, the column layout of the text, the
 * counters with their scope timers, and then the groups of lines that the Direct3D 8 device
 * composes from them. The counters and the operation-timing flag are process-wide, so the counter
 * tests begin with qvgStatResetAll instead of assuming zeros. The tests on DeviceStatTest run with
 * the event and object systems started; the tests before them need neither a window nor a
 * CreateDevice call. Where other tests may have moved a counter, the expected line is built from
 * its live value.
 */
#include "qvg_stat.h"

#include "qv_engine.h"
#include "qv_event_broadcast.h"
#include "qv_file_ansi.h"
#include "qv_hardware.h"
#include "qv_object.h"
#include "qv_var.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace qv_graph {
namespace {

TEST(QvgStatSwitches, ReadAndSetNames) {
    QvgStatSwitches s;
    EXPECT_FALSE(s.Any());
    EXPECT_TRUE(s.Set("tex", true));
    EXPECT_TRUE(s.Get("texture"));
    // The switch is on at this point, so the false result comes from the name and not from the
    // state.
    EXPECT_FALSE(s.Get("tex")) << "the texture switch is read as \"texture\"";
    EXPECT_FALSE(s.Set("texture", true)) << "and set as \"tex\"";
    EXPECT_TRUE(s.Any());
    for (const char* bad : {"FPS", "fp", "fpss", "", "all"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(s.Get(bad));
    }
    EXPECT_FALSE(s.Set("FPS", true));
    EXPECT_FALSE(s.Set(nullptr, true));
    EXPECT_FALSE(s.Get("fps")) << "a refused name changes nothing";

    EXPECT_TRUE(s.Set("all", true));
    for (const char* name : {"fps", "vmem", "vbuf", "render", "texture", "coll", "mem", "file", "engine"})
        EXPECT_TRUE(s.Get(name)) << name;
    // All nine switches are on here, which shows that "all" is a name for Set alone.
    EXPECT_FALSE(s.Get("all"));
    // Switching all nine off must also drop the master flag, or Any would keep reporting
    // statistics with nothing to show.
    EXPECT_TRUE(s.Set("all", false));
    EXPECT_FALSE(s.Any());
    EXPECT_FALSE(s.Get("engine"));
}

TEST(QvgStatText, ThousandsSeparators) {
    // 999 and 1000 sit on either side of the first comma. 12345678901 exceeds 32 bits: a value cut
    // to 32 bits would print as "3,755,744,309".
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {4294967295u, "4,294,967,295"},
        {12345678901ull, "12,345,678,901"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(qvgThousands(value), text) << value;
}

TEST(QvgStatText, LinesGoInColumnsOf35OnA480PixelBackBuffer) {
    QvgStatText text;
    // The long line becomes entry 4 once "first" is put in front, so it lies in the first column
    // and sets that column's width.
    for (int i = 0; i < 40; ++i) text.Add(i == 3 ? "a longer line" : "x");
    text.AddFirst("first");
    std::vector<QvgStatText::Placed> shadows, lines;
    std::vector<std::string> order;
    // Draw hands over the shadow and the text of a line as two calls, told apart here by colour.
    // Placed::text points into the list that Draw empties before it returns, so the text is copied
    // into order during the call; the stored Placed values are good for position and colour only.
    text.Draw(480, [&](const QvgStatText::Placed& p) {
        (p.color == 0xFF000000u ? shadows : lines).push_back(p);
        if (p.color != 0xFF000000u) order.push_back(p.text);
    });
    EXPECT_TRUE(text.Empty()) << "drawn lines leave the list";
    ASSERT_EQ(lines.size(), 41u);
    ASSERT_EQ(shadows.size(), 41u);
    EXPECT_EQ(order.front(), "first");
    for (size_t i = 0; i < 35; ++i) {
        EXPECT_EQ(lines[i].x, 5) << i;
        EXPECT_EQ(lines[i].y, 15 + 13 * int32_t(i)) << i;
        EXPECT_EQ(shadows[i].x, 6);
        EXPECT_EQ(shadows[i].y, lines[i].y + 1);
        EXPECT_EQ(lines[i].color, 0xFFFF00FFu);
    }
    EXPECT_EQ(lines[34].y, 457);
    // The widest of the first column is "a longer line" (13 characters).
    EXPECT_EQ(lines[35].x, 5 + 13 * 8 + 8);
    // A later column starts at 2 instead of 15, so its second line lands on 15, the height of the
    // first line of column one.
    EXPECT_EQ(lines[35].y, 2);
    EXPECT_EQ(lines[36].y, 15);
}

TEST(QvgStatText, LongLinesAreCutAtTheEntrySize) {
    QvgStatText text;
    const std::string longLine(400, 'a');
    text.Add(longLine.c_str());
    text.AddFirst(longLine.c_str());
    text.AddFormat("%s", longLine.c_str());
    // A null text still makes a line, an empty one, so the list grows to four.
    text.Add(nullptr);
    ASSERT_EQ(text.Lines().size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(text.Lines()[i], std::string(255, 'a')) << i;
    EXPECT_EQ(text.Lines()[3], "");
}

TEST(QvgStatCounter, TimersCountEvenWhenTheOperationThrowsAndRollKeepsTotals) {
    qvgStatResetAll();
    { QvgStatTimer t(QVGSTAT_DRAW); }
    // Unwinding destroys the timer before the handler runs, so the failed operation is counted
    // like the scope above it, giving 2.
    try {
        QvgStatTimer t(QVGSTAT_DRAW);
        throw 1;
    } catch (int) {
    }
    { QvgStatTimer t(QVGSTAT_GRAPH); }
    EXPECT_EQ(qvgStatCounter(QVGSTAT_DRAW).dwFrameCount, 2u);
    qvgStatRollFrame();
    // The roll moves the 2 from the frame value to the total and leaves the frame value at 0 for
    // the next frame.
    EXPECT_EQ(qvgStatCounter(QVGSTAT_DRAW).dwFrameCount, 0u);
    EXPECT_EQ(qvgStatCounter(QVGSTAT_DRAW).dwTotalCount, 2u);
    EXPECT_EQ(qvgStatCounter(QVGSTAT_DRAW).qwFrameTicks, 0u);
    EXPECT_EQ(qvgStatCounter(QVGSTAT_GRAPH).dwFrameCount, 1u) << "Graph and Render roll at the frame's start";
    EXPECT_GE(qvgStatCounter(QVGSTAT_DRAW).FrameMilliseconds(), 0.0);
    qvgStatResetAll();
}

// Spins until the performance counter has moved on, so a timed scope lasts at least one tick.
void SpinOneTick() {
    const uint64_t start = qv_base::qvGetPerfCounter();
    while (qv_base::qvGetPerfCounter() == start) {
    }
}

TEST(QvgStatCounter, OperationsAreTimedOnlyWhileSwitchedOnAndFrameCountersAlways) {
    // The flag outlives this test, so its value is kept and put back at the end.
    const bool was = qvgStatOperationsTimed();
    qvgStatResetAll();
    qvgStatSetOperationsTimed(false);
    {
        // Draw and SetState stand for the per-operation counters, Graph and Present for those
        // timed once a frame. All four timers span the spin below, so a tick count of 0 means that
        // timing was off, not that the scope was too short to measure.
        QvgStatTimer draw(QVGSTAT_DRAW);
        QvgStatTimer state(QVGSTAT_SET_STATE);
        QvgStatTimer graph(QVGSTAT_GRAPH);
        QvgStatTimer present(QVGSTAT_PRESENT);
        SpinOneTick();
    }
    EXPECT_EQ(qvgStatCounter(QVGSTAT_DRAW).dwFrameCount, 1u) << "an untimed operation is still counted";
    EXPECT_EQ(qvgStatCounter(QVGSTAT_DRAW).qwFrameTicks, 0u);
    EXPECT_EQ(qvgStatCounter(QVGSTAT_SET_STATE).qwFrameTicks, 0u);
    EXPECT_GT(qvgStatCounter(QVGSTAT_GRAPH).qwFrameTicks, 0u) << "the frame's own times are always measured";
    EXPECT_GT(qvgStatCounter(QVGSTAT_PRESENT).qwFrameTicks, 0u);

    qvgStatSetOperationsTimed(true);
    {
        QvgStatTimer draw(QVGSTAT_DRAW);
        SpinOneTick();
    }
    // The count runs on from the untimed scope, while the ticks checked next come from this second
    // scope alone.
    EXPECT_EQ(qvgStatCounter(QVGSTAT_DRAW).dwFrameCount, 2u);
    EXPECT_GT(qvgStatCounter(QVGSTAT_DRAW).qwFrameTicks, 0u);
    // Switched off mid-scope: the scope that started timed still adds its ticks.
    const uint64_t before = qvgStatCounter(QVGSTAT_DRAW).qwFrameTicks;
    {
        // The constructor decides whether a scope is timed by what it stores in m_qwStart; the
        // destructor goes by that and not by the flag of the moment.
        QvgStatTimer draw(QVGSTAT_DRAW);
        SpinOneTick();
        qvgStatSetOperationsTimed(false);
    }
    EXPECT_GT(qvgStatCounter(QVGSTAT_DRAW).qwFrameTicks, before);
    qvgStatSetOperationsTimed(was);
    qvgStatResetAll();
}

TEST(QvgStatCounter, TheDeviceTimesOperationsWhileALineShowsTheirTicks) {
    const bool was = qvgStatOperationsTimed();
    qvgStatSetOperationsTimed(false);
    qv_graph_dx8::QvgDeviceD3D8 device;   // no GL needed: the switches alone
    struct Step {
        const char* name;
        bool on;
        bool timed;
    };
    // The rows run in order on one device, so each expected value depends on the rows before it.
    // Timing stays on after "render" goes off because "vbuf" is still on, and stops when that goes
    // off too. The refused name in the last row leaves the timing that "vbuf" had just switched
    // on.
    const Step steps[] = {
        {"fps", true, false},   {"tex", true, false},    {"render", true, true}, {"vbuf", true, true},
        {"render", false, true}, {"vbuf", false, false}, {"all", true, true},    {"all", false, false},
        {"vbuf", true, true},   {"nonsense", false, true},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(device.SetStat(step.name, step.on), std::strcmp(step.name, "nonsense") != 0) << step.name;
        EXPECT_EQ(qvgStatOperationsTimed(), step.timed) << step.name << (step.on ? " on" : " off");
    }
    qvgStatSetOperationsTimed(was);
}

// ---- The device's groups of lines -------------------------------------------------------------

class ProbeEngine : public qv_base::QvEngine {
public:
    // The name set here is the one shown in the engine lines; it can differ from the class name
    // that CreateProbe matches, as "Scene" does from "Updating".
    ProbeEngine(const char* name, bool update) : m_bUpdate(update) { SetName(name); }
    bool Init(qv_base::QvIni*) override { return true; }
    void Shutdown() override {}
    bool NeedUpdate() override { return m_bUpdate; }

private:
    bool m_bUpdate;
};

// Makes engines for QvEngineList by class name. A name that matches neither probe gives null with
// found set to false.
qv_base::QvEngine* CreateProbe(const char* className, bool& found) {
    found = true;
    if (std::strcmp(className, "Updating") == 0) return new ProbeEngine("Scene", true);
    if (std::strcmp(className, "Quiet") == 0) return new ProbeEngine("Quiet", false);
    found = false;
    return nullptr;
}

// Starts the event system before the object system and stops them in the reverse order. GoogleTest
// calls TearDown after the test body has ended, so devices and registries local to a body are
// destroyed while both systems still run.
struct DeviceStatTest : ::testing::Test {
    void SetUp() override {
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
    }
    void TearDown() override {
        qv_base::qvObjectSystemShutdown();
        qv_base::qvEventSystemShutdown();
    }
};

using Lines = std::vector<std::string>;

TEST_F(DeviceStatTest, FileGroupShowsTheFileSystemAndTheOpeningCount) {
    qv_graph_dx8::QvgDeviceD3D8 device;
    qv_base::QvFile& files = qv_base::QvFileAnsi::GetInstance();
    (void)files.AddReadBytes(1234567);   // the counters are process-wide: the lines are checked against them
    (void)files.AddWriteBytes(2048);
    qv_base::QvVarRegistry registry;
    device.ComposeFileLines(&files, &registry);
    const Lines expected = {
        "--------------",
        "Read Byte : " + qvgThousands(uint64_t(files.GetReadBytes())),
        "Read File : " + std::to_string(files.GetReadFileCount()),
        "Write Byte: " + qvgThousands(uint64_t(files.GetWriteBytes())),
        "Cache Byte: " + qvgThousands(uint64_t(files.GetBytes())),
        "Cache File: " + std::to_string(files.GetFiles()),
    };
    EXPECT_EQ(device.GetStatText().Lines(), expected);
    // At least the 1234567 bytes added above have been read, so the value must contain a comma.
    EXPECT_NE(device.GetStatText().Lines()[1].find(','), std::string::npos);
    device.DrawStatText();   // empties the list (nothing is drawn without a device)
    ASSERT_TRUE(device.GetStatText().Empty());

    // While "opening_files" exists its value closes the group; without a file system the counters read 0.
    qv_base::QvVar opening("opening_files", qv_base::QvVar::VF_INT, 3, 1, 0);
    registry.Register(&opening);
    device.ComposeFileLines(nullptr, &registry);
    const Lines withOpening = {"--------------", "Read Byte : 0", "Read File : 0", "Write Byte: 0",
                               "Cache Byte: 0", "Cache File: 0", "Opening   : 3"};
    EXPECT_EQ(device.GetStatText().Lines(), withOpening);
    device.DrawStatText();
    // opening is declared after registry and is therefore destroyed first; it is taken out before
    // the registry could be left with its address.
    registry.Unregister(&opening);
}

TEST_F(DeviceStatTest, EngineGroupListsTheUpdatedEnginesWithTheirLastTime) {
    qv_graph_dx8::QvgDeviceD3D8 device;
    qv_base::QvEngineList engines(&CreateProbe);
    // The part after the comma is the class name that reaches CreateProbe.
    ASSERT_TRUE(engines.LoadItems({{"a", "local,Updating"}, {"b", "local,Quiet"}}, nullptr));
    ASSERT_EQ(engines.GetUpdateCount(), 1u);
    // 0.0025 seconds in counter ticks is 2.5 milliseconds, shown below as "2.500". The engine that
    // needs no update gets no line.
    engines.GetUpdated(0)->GetStatistics().m_iTimeThisFrame = int64_t(qv_base::qvGetPerfFrequency() * 0.0025);
    device.ComposeEngineLines(&engines);
    EXPECT_EQ(device.GetStatText().Lines(), (Lines{"--------------", "2.500 Scene"}));
    device.DrawStatText();
    // Without an engine list the group is reduced to its separator.
    device.ComposeEngineLines(nullptr);
    EXPECT_EQ(device.GetStatText().Lines(), Lines{"--------------"});
    device.DrawStatText();
    engines.UnloadAll();
}

TEST_F(DeviceStatTest, FrameTimesGoToTheirEngineVariables) {
    qv_base::QvVarRegistry registry;
    registry.RegisterPending();   // live: the device's variables join it as they are made
    {
        // The inner scope ends the device while the registry lives on, so the last check can see
        // that its variables have left.
        qv_graph_dx8::QvgDeviceD3D8 device;
        EXPECT_EQ(registry.Find("gstat_graph", 127), &device.GetGraphTimeVar());
        EXPECT_EQ(registry.Find("gstat_render", 127), &device.GetRenderTimeVar());
        EXPECT_EQ(device.GetGraphTimeVar().GetFloat(), 0.0f);

        qv_base::QvEventBroadcast broadcast;
        broadcast.Init();
        QvWin32Window window;
        window.m_rcClient = {0, 0, 32, 16};
        device.SetEventBroadcast(&broadcast);
        device.SetRenderWindow(&window);
        // Where no device can be created, the test still covers how the variables join and leave
        // the registry.
        if (device.CreateDevice()) {
            qvgStatResetAll();
            device.RenderScene();
            // A second frame is needed: its start stores the times measured during the first,
            // which the checks below compare with the counters' last values.
            device.RenderScene();
            // Each frame starts by storing the last frame's Graph and Render times, in seconds.
            const double frequency = qv_base::qvGetPerfFrequency();
            const float graph = float(double(qvgStatCounter(QVGSTAT_GRAPH).qwLastTicks) / frequency);
            const float render = float(double(qvgStatCounter(QVGSTAT_RENDER).qwLastTicks) / frequency);
            EXPECT_GT(graph, 0.0f);
            EXPECT_FLOAT_EQ(device.GetGraphTimeVar().GetFloat(), graph);
            EXPECT_FLOAT_EQ(device.GetRenderTimeVar().GetFloat(), render);
            EXPECT_LE(render, graph);
            ASSERT_TRUE(device.SetStat("render", true));
            device.ComposeStatText();
            char line[64];
            // The variable holds seconds and the line shows milliseconds, so 0.0025 would read
            // 2.500.
            std::snprintf(line, sizeof line, "   Graph:      %.3f", double(graph) * 1000.0);
            ASSERT_GE(device.GetStatText().Lines().size(), 2u);
            EXPECT_EQ(device.GetStatText().Lines()[1], line);
            device.DestroyDevice();
        }
        broadcast.Shutdown();
    }
    EXPECT_EQ(registry.Find("gstat_graph", 127), nullptr);   // gone with the device
}

}  // namespace
}  // namespace qv_graph
