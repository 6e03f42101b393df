// The drive script: what its lines become, which lines are refused, and how
// the steps run against a host on a fake clock (waits that hold or time
// out, pauses, failures that end the run).
#include "client_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Kind = SDriveStep::Kind;

TEST(ClientDriveParse, EachLineBecomesItsStep) {
    std::string error;
    const auto steps = ParseDriveScript(
        "# a comment\n"
        "\n"
        "wait layLogin.frmLogin.btOK\n"
        "  gone laySelectChar.frServies 2.5  \r\n"
        "box\n"
        "box 3\n"
        "boxok\n"
        "pause 0.25\n"
        "shot stage-1_a\n"
        "click layLogin.btReturn 2\n"
        "type hero with spaces\n"
        "key 13\n"
        "gstat fps on\n"
        "quit\n"
        "ready account\n"
        "holds layLogin.frmLogin.edtUsername  a name with spaces\n"
        "holds layA.edt\n"
        "console > SnapShot 0\n"
        "console\n"
        "heard 90 [near] Bo: hi there",
        error);
    ASSERT_TRUE(steps) << error;
    struct Expected {
        Kind kind;
        std::string text;
        double seconds;
        int32_t line;
    };
    const std::vector<Expected> expected = {
        {Kind::Wait, "layLogin.frmLogin.btOK", 20, 3},
        {Kind::Gone, "laySelectChar.frServies", 2.5, 4},
        {Kind::Box, "", 20, 5},
        {Kind::Box, "", 3, 6},
        {Kind::BoxOk, "", 0, 7},
        {Kind::Pause, "", 0.25, 8},
        {Kind::Shot, "stage-1_a", 0, 9},
        {Kind::Line, "click layLogin.btReturn 2", 0, 10},
        {Kind::Line, "type hero with spaces", 0, 11},
        {Kind::Line, "key 13", 0, 12},
        {Kind::Line, "gstat fps on", 0, 13},
        {Kind::Quit, "", 0, 14},
        {Kind::Ready, "account", 0, 15},
        {Kind::Holds, "a name with spaces", 20, 16},
        {Kind::Holds, "", 20, 17},   // an empty box
        {Kind::Console, "> SnapShot 0", 20, 18},
        {Kind::Console, "", 20, 19},   // until it is open
        {Kind::Console, "[near] Bo: hi there", 90, 20},
    };
    ASSERT_EQ(steps->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*steps)[i].kind, expected[i].kind);
        EXPECT_EQ((*steps)[i].text, expected[i].text);
        EXPECT_DOUBLE_EQ((*steps)[i].seconds, expected[i].seconds);
        EXPECT_EQ((*steps)[i].line, expected[i].line);
    }
}

TEST(ClientDriveParse, RefusesBadLinesNamingThem) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"wait\n", "line 1: wait needs a widget path"},
        {"\nwait a.b -1\n", "line 2: a time is seconds from 0 to 3600, after the path"},
        {"wait a.b 3601", "line 1: a time is seconds from 0 to 3600, after the path"},
        {"gone a.b 1 2", "line 1: a time is seconds from 0 to 3600, after the path"},
        {"box soon", "line 1: a time is seconds from 0 to 3600"},
        {"pause", "line 1: pause needs seconds from 0 to 3600"},
        {"pause nan", "line 1: pause needs seconds from 0 to 3600"},
        {"shot ../escape", "line 1: a shot's name is 1 to 64 letters, digits, '-' or '_'"},
        {"shot", "line 1: a shot's name is 1 to 64 letters, digits, '-' or '_'"},
        {"shot a/b", "line 1: a shot's name is 1 to 64 letters, digits, '-' or '_'"},
        {"quit now", "line 1: quit takes nothing more"},
        {"boxok 1", "line 1: boxok takes nothing more"},
        {"ready", "line 1: a cue's name is 1 to 64 letters, digits, '-' or '_'"},
        {"ready a b", "line 1: a cue's name is 1 to 64 letters, digits, '-' or '_'"},
        {"holds", "line 1: holds needs a widget path and the text"},
        {"heard 5", "line 1: heard needs seconds from 0 to 3600 and the line"},
        {"until 5", "line 1: until needs seconds from 0 to 3600 and the line"},
        {"until soon pointnpc 39", "line 1: until needs seconds from 0 to 3600 and the line"},
        {"heard soon hello", "line 1: heard needs seconds from 0 to 3600 and the line"},
        {"framecpu", "line 1: framecpu needs seconds above 0, up to 3600"},
        {"framecpu 0", "line 1: framecpu needs seconds above 0, up to 3600"},
        {"framecpu 5 more", "line 1: framecpu needs seconds above 0, up to 3600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(ParseDriveScript(c.text, error));
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    EXPECT_FALSE(ParseDriveScript(std::string_view("key 1\0x", 7), error));
    EXPECT_EQ(error, "line 1: a NUL byte");
    // Nothing at all is an empty script, not a fault.
    const auto none = ParseDriveScript("", error);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// A host whose widgets, boxes and console the test sets; it records what
// the steps did.
class FakeHost final : public IDriveHost {
public:
    bool IsWidgetVisible(const std::string& path) override { return visible.count(path) != 0; }
    std::optional<std::string> WidgetText(const std::string& path, bool& secret) override {
        const auto found = texts.find(path);
        if (found == texts.end()) return std::nullopt;
        secret = secrets.count(path) != 0;
        return found->second;
    }
    bool ConsoleOpen() override { return !console.empty(); }
    std::optional<std::string> ConsoleShows(const std::string& line) override {
        for (const std::string& shown : console)
            if (ConsoleLineMatches(line, shown)) return shown;
        return std::nullopt;
    }
    std::vector<std::string> ConsoleNewestLines(int count) override {
        return {console.end() - std::min<std::ptrdiff_t>(count, std::ssize(console)), console.end()};
    }
    void Announce(const std::string& text) override { done.push_back("announce " + text); }
    std::optional<std::string> ShownMessageBox() override { return box; }
    bool PressMessageBoxOk() override {
        done.push_back("boxok");
        const bool had = box.has_value();
        box.reset();
        return had;
    }
    bool RunLine(const std::string& line) override {
        done.push_back("line " + line);
        if (refuseFirst > 0) {
            --refuseFirst;
            return false;
        }
        return line != "refused";
    }
    bool SaveShot(const std::string& file) override {
        done.push_back("shot " + file);
        return shotsWork;
    }
    void Quit() override { done.push_back("quit"); }
    void Abort() override { done.push_back("abort"); }
    double ThreadCpuSeconds() override { return cpu; }
    double PresentCpuSeconds() override { return present; }
    SDrawCounts DrawCounts() override { return counts; }
    void Log(EDriveReport kind, const std::string& text) override {
        (kind == EDriveReport::Error ? errors : kind == EDriveReport::Result ? results : infos).push_back(text);
    }

    std::set<std::string> visible;
    std::map<std::string, std::string> texts;
    std::set<std::string> secrets;
    std::vector<std::string> console;
    std::optional<std::string> box;
    bool shotsWork = true;
    int refuseFirst = 0;   // how many lines the console refuses first
    double cpu = 0;        // the main thread's processor time
    double present = 0;    // the part of it spent presenting
    SDrawCounts counts;    // the renderer's draws and calls so far
    std::vector<std::string> done, errors, infos, results;
};

CClientDrive Drive(const char* text) {
    std::string error;
    auto steps = ParseDriveScript(text, error);
    EXPECT_TRUE(steps) << error;
    return CClientDrive(steps ? std::move(*steps) : std::vector<SDriveStep>{});
}

TEST(ClientDriveRun, StepsWaitForWidgetsPausesAndBoxesInOrder) {
    FakeHost host;
    CClientDrive drive = Drive(
        "wait layA.btOK 5\n"
        "click layA.btOK\n"
        "pause 1\n"
        "gone layA\n"
        "box\n"
        "boxok\n"
        "shot a\n"
        "quit\n");
    EXPECT_EQ(drive.Advance(host, 10.0), CClientDrive::State::Running);
    EXPECT_TRUE(host.done.empty());   // the widget is not there yet
    host.visible = {"layA.btOK", "layA"};
    EXPECT_EQ(drive.Advance(host, 12.0), CClientDrive::State::Running);
    EXPECT_EQ(host.done, std::vector<std::string>{"line click layA.btOK"});
    // The pause began at 12: not over at 12.9, over at 13.
    (void)drive.Advance(host, 12.9);
    EXPECT_EQ(host.done.size(), 1u);
    (void)drive.Advance(host, 13.0);
    (void)drive.Advance(host, 14.0);   // layA still shown
    EXPECT_EQ(host.done.size(), 1u);
    host.visible.clear();
    host.box = "connection lost";
    EXPECT_EQ(drive.Advance(host, 15.0), CClientDrive::State::Done);
    EXPECT_EQ(host.done, (std::vector<std::string>{"line click layA.btOK", "boxok", "shot screenshots/a.jpg", "quit"}));
    EXPECT_TRUE(host.errors.empty());
    // The box's text and the shot's full path are the run's results (on the
    // terminal); that a widget showed is progress (the log only).
    const std::string shot = (std::filesystem::current_path() / "screenshots/a.jpg").lexically_normal().string();
    EXPECT_EQ(host.results, (std::vector<std::string>{"drive: message box: connection lost", "drive: screenshot " + shot}));
    EXPECT_EQ(host.infos, std::vector<std::string>{"drive: 'layA.btOK' shown"});
    // Done stays done: nothing runs twice.
    EXPECT_EQ(drive.Advance(host, 16.0), CClientDrive::State::Done);
    EXPECT_EQ(host.done.size(), 4u);
}

// A script names a Chinese console line in UTF-8, as it is written; the
// console holds it in GBK, and the log gets the console's own line. Lines
// that only look alike (question marks, the bytes of a cut character, the
// GBK bytes themselves read as another code page) do not match.
TEST(ClientDriveRun, AChineseConsoleLineIsNamedInUtf8) {
    const std::string gbk = "> \xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4";    // zhong wen ce shi
    const std::string utf8 = "> \xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95";
    FakeHost host;
    host.console = {"> SnapShot 0", gbk, "Failed, Unsupported cmd."};
    CClientDrive drive = Drive(("console " + utf8 + "\nconsole " + gbk + "\n").c_str());
    EXPECT_EQ(drive.Advance(host, 0.0), CClientDrive::State::Done);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(host.infos, (std::vector<std::string>{"drive: the console shows '" + gbk + "'",
                                                    "drive: the console shows '" + gbk + "'"}));

    const struct {
        const char* shown;
        bool match;
    } cases[] = {
        {"> \xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4", true},
        {"> ????????", false},
        {"> ????", false},
        {"> \xD6\xD0\xCE\xC4\xB2\xE2\xCA", false},   // the last character cut
        {"> \xD6\xD0\xCE\xC4\xB2\xE2", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(ConsoleLineMatches(utf8, c.shown), c.match);
    }
    EXPECT_TRUE(ConsoleLineMatches("> SnapShot 0", "> SnapShot 0"));
    EXPECT_FALSE(ConsoleLineMatches("> SnapShot 0", "> SnapShot 1"));

    // A line that never comes: the wait names the newest three lines, in
    // UTF-8 as the script names them, so a lost character shows.
    FakeHost lost;
    lost.console = {"> SnapShot 0", "screenshot saved", "> \xD6\xD0\xB2\xE2", "Failed, Unsupported cmd."};
    CClientDrive waiting = Drive(("console " + utf8).c_str());
    EXPECT_EQ(waiting.Advance(lost, 0.0), CClientDrive::State::Running);
    EXPECT_EQ(waiting.Advance(lost, 20.0), CClientDrive::State::Failed);
    EXPECT_EQ(lost.errors, std::vector<std::string>{"drive: line 1: the console line '" + utf8 +
                                                    "' not within 20 s: its newest lines are 'screenshot saved', '> "
                                                    "\xE4\xB8\xAD\xE6\xB5\x8B', 'Failed, Unsupported cmd.'"});
}

// What a program outside types arrives between the cue and the checks: the
// steps wait for the boxes' texts and the console's line, and a password is
// never written to the log, matched or not.
TEST(ClientDriveRun, CuesThenWaitsForTypedTextAndTheConsoleLine) {
    FakeHost host;
    host.texts = {{"lay.account", ""}, {"lay.password", ""}};
    host.secrets = {"lay.password"};
    CClientDrive drive = Drive(
        "ready keys\n"
        "holds lay.account hero\n"
        "holds lay.password s3cret word\n"
        "console\n"
        "console > SnapShot 0\n"
        "noconsole\n");
    EXPECT_EQ(drive.Advance(host, 0.0), CClientDrive::State::Running);
    EXPECT_EQ(host.done, std::vector<std::string>{"announce drive: ready keys"});
    host.texts["lay.account"] = "hero";
    host.texts["lay.password"] = "s3cret wor";
    EXPECT_EQ(drive.Advance(host, 1.0), CClientDrive::State::Running);
    host.texts["lay.password"] = "s3cret word";
    host.console = {"> SnapShot", "> SnapShot 0"};
    EXPECT_EQ(drive.Advance(host, 2.0), CClientDrive::State::Running);   // until the console closes
    host.console.clear();
    EXPECT_EQ(drive.Advance(host, 3.0), CClientDrive::State::Done);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(host.infos, (std::vector<std::string>{"drive: 'lay.account' holds 'hero'",
                                                    "drive: 'lay.password' holds what was typed (masked)",
                                                    "drive: the console shows '> SnapShot 0'"}));

    // Text that never comes: the reason names what the box holds, for a
    // password only its length.
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"holds lay.account hero", "drive: line 1: 'lay.account' holding the text awaited not within 20 s: it holds 'her'"},
        {"holds lay.password s3cret", "drive: line 1: 'lay.password' holding the text awaited not within 20 s: it holds other text"},
        {"holds lay.none x", "drive: line 1: 'lay.none' holding the text awaited not within 20 s: there is no such widget"},
        {"console > gstat", "drive: line 1: the console line '> gstat' not within 20 s: it has no line"},
        {"console", "drive: line 1: the console open not within 20 s"},
        {"noconsole", "drive: line 1: the console closed not within 20 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        FakeHost late;
        late.texts = {{"lay.account", "her"}, {"lay.password", "s3c"}};
        late.secrets = {"lay.password"};
        if (std::string(c.script) == "noconsole") late.console = {"> SnapShot"};   // open, never closing
        CClientDrive waiting = Drive(c.script);
        EXPECT_EQ(waiting.Advance(late, 0.0), CClientDrive::State::Running);
        EXPECT_EQ(waiting.Advance(late, 20.0), CClientDrive::State::Failed);
        ASSERT_EQ(late.errors.size(), 1u);
        EXPECT_EQ(late.errors[0], c.error);
        for (const std::string& line : late.errors) EXPECT_EQ(line.find("s3c"), std::string::npos);
    }
}

TEST(ClientDriveRun, AFailedStepEndsTheRunNamingItsLine) {
    const struct {
        const char* script;
        double until;   // the clock of the last Advance
        const char* error;
    } cases[] = {
        {"pause 0\nwait layNone 2\nquit", 2.0, "drive: line 2: 'layNone' shown not within 2 s"},
        {"gone layAlways 0.5", 0.5, "drive: line 1: 'layAlways' hidden not within 0.5 s"},
        {"box 1", 1.0, "drive: line 1: a message box not within 1 s"},
        {"boxok", 0.0, "drive: line 1: no message box with an OK button is shown"},
        {"refused\nquit", 0.0, "drive: line 1: the console refused 'refused'"},
        {"shot late", 0.0, "drive: line 1: the screenshot 'late' could not be saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        FakeHost host;
        host.visible = {"layAlways"};
        host.shotsWork = false;
        CClientDrive drive = Drive(c.script);
        // A wait's time starts when it is reached; just before its limit it still runs.
        if (c.until > 0) {
            EXPECT_EQ(drive.Advance(host, 0.0), CClientDrive::State::Running);
            EXPECT_EQ(drive.Advance(host, c.until - 0.01), CClientDrive::State::Running);
        }
        EXPECT_EQ(drive.Advance(host, c.until), CClientDrive::State::Failed);
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(host.errors[0], c.error);
        // The run is ended without asking, and no later step runs.
        ASSERT_FALSE(host.done.empty());
        EXPECT_EQ(host.done.back(), "abort");
        EXPECT_EQ(std::count(host.done.begin(), host.done.end(), "quit"), 0);
        EXPECT_EQ(drive.Advance(host, c.until + 100), CClientDrive::State::Failed);
        EXPECT_EQ(host.errors.size(), 1u);
    }
}

}  // namespace

// "until" tries its line again, a quarter second apart, until the console
// takes it (an NPC that comes on the screen late), and fails at its time.
TEST(ClientDriveRun, UntilTriesTheLineAgainUntilItIsTaken) {
    FakeHost host;
    host.refuseFirst = 2;
    CClientDrive drive = Drive("until 5 pointnpc 39\nquit\n");
    EXPECT_EQ(drive.Advance(host, 0.0), CClientDrive::State::Running);
    EXPECT_EQ(drive.Advance(host, 0.1), CClientDrive::State::Running);   // too soon for another try
    EXPECT_EQ(host.done.size(), 1u);
    EXPECT_EQ(drive.Advance(host, 0.3), CClientDrive::State::Running);
    EXPECT_EQ(drive.Advance(host, 0.6), CClientDrive::State::Done);
    EXPECT_EQ(host.done, (std::vector<std::string>{"line pointnpc 39", "line pointnpc 39", "line pointnpc 39", "quit"}));
    EXPECT_EQ(host.infos, std::vector<std::string>{"drive: the console accepted 'pointnpc 39'"});
    EXPECT_TRUE(host.errors.empty());

    FakeHost never;
    never.refuseFirst = 1000;
    CClientDrive late = Drive("until 1 pointnpc 39\nquit\n");
    EXPECT_EQ(late.Advance(never, 0.0), CClientDrive::State::Running);
    EXPECT_EQ(late.Advance(never, 0.99), CClientDrive::State::Running);
    EXPECT_EQ(late.Advance(never, 1.0), CClientDrive::State::Failed);
    ASSERT_EQ(never.errors.size(), 1u);
    EXPECT_EQ(never.errors[0], "drive: line 1: the console accepting 'pointnpc 39' not within 1 s");
    EXPECT_EQ(std::count(never.done.begin(), never.done.end(), "quit"), 0);
}

// The frame cost is the thread's processor time from the step's first frame
// to its last, over the frames between: neither the clock's seconds nor the
// frame the step began in.
TEST(ClientDriveRun, FrameCpuReportsTheThreadsTimePerFrameOverItsSpan) {
    FakeHost host;
    CClientDrive drive = Drive("framecpu 2\nline after\n");
    host.cpu = 100.0;
    host.present = 7.0;
    (void)drive.Advance(host, 50.0);   // the start: no frame counted yet
    for (int frame = 1; frame <= 4; ++frame) {
        host.cpu += 0.004;   // 4 ms each, 1.5 of it presenting
        host.present += 0.0015;
        EXPECT_EQ(drive.Advance(host, 50.0 + 0.5 * frame), frame < 4 ? CClientDrive::State::Running
                                                                       : CClientDrive::State::Done);
        if (frame < 4) {
            EXPECT_TRUE(host.results.empty()) << "reported before its time";
        }
    }
    ASSERT_EQ(host.results.size(), 1u);
    EXPECT_EQ(host.results[0], "drive: frame cpu 4.00 ms a frame over 4 frames in 2.0 s (2.0 a second), 1.50 ms of it the present");
    EXPECT_EQ(host.done, std::vector<std::string>{"line line after"});

    // A renderer that counts its draws has them said per frame of the span.
    CClientDrive counted = Drive("framecpu 1\n");
    host.results.clear();
    host.counts = {1000, 9000};
    (void)counted.Advance(host, 60.0);
    for (int frame = 1; frame <= 2; ++frame) {
        host.cpu += 0.002;
        host.counts.draws += 45 + frame;   // 46 and 47
        host.counts.calls += 600;
        (void)counted.Advance(host, 60.0 + 0.5 * frame);
    }
    ASSERT_EQ(host.results.size(), 1u);
    EXPECT_NE(host.results[0].find("of it the present; 46.5 draws and 600 graphics calls a frame"), std::string::npos)
        << host.results[0];
}
