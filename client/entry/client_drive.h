#pragma once
// A drive script: the steps a test (or a demonstration) takes through the
// client's interface without a person, read from a text file (the switch
// "drive=FILE") and run on the main thread, some each frame:
//   wait PATH [SECONDS]   until the widget at the dotted PATH is visible
//   gone PATH [SECONDS]   until it is hidden or gone
//   box [SECONDS]         until a message box is shown; its text is logged
//   boxok                 presses the shown message box's OK button
//   pause SECONDS         lets the client run that long
//   shot NAME             saves a JPEG of the last frame to screenshots/NAME.jpg
//                         and reports its full path
//   quit                  closes the window as its close button would (in the
//                         world the client asks first: "box" and "boxok")
//   click PATH [BUTTON]   the interface's test hook: a click on the visible
//                         widget at PATH (1 left, 2 right, 4 middle); fails
//                         when there is none
//   type TEXT             each byte of TEXT as a typed character
//   key CODE              a virtual key pressed and released (to the interface)
//   press CODE            a key pressed and released as the window brings it
//                         to the client (the interface, then key bindings)
//   ready NAME            prints "drive: ready NAME" on standard output (and
//                         logs it): the cue for a program outside, such as
//                         one typing through the display's real keys
//   holds PATH TEXT       until the edit box at PATH holds TEXT (the rest of
//                         the line) exactly; a password box's text is never
//                         logged, only that it matched (masked)
//   console [TEXT]        until the in-game console is open, or with TEXT
//                         until it shows TEXT as a line (TEXT in UTF-8, as
//                         the script is written, or in the engine's GBK)
//   heard SECONDS TEXT    until the in-game console shows TEXT as a line,
//                         waiting up to SECONDS (another client's chat line)
//   until SECONDS LINE    the console LINE tried again (every quarter second)
//                         until the console accepts it, for up to SECONDS
//                         ("until 45 pointnpc 39": as soon as that NPC is
//                         on the screen and not under a window, however
//                         long the world takes)
//   noconsole             until the in-game console is closed
//   framecpu SECONDS      lets the client run that long and reports the main
//                         thread's processor time per frame over it (what a
//                         frame costs, which a loaded machine does not stretch)
//   anything else         a console line ("gstat fps on")
// Blank lines and lines starting with '#' are skipped. A wait that does not
// hold within its time (default 20 s) or a step that fails stops the script,
// logs why with the script's line number and ends the window's loop at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SDriveStep {
    enum class Kind { Wait, Gone, Box, BoxOk, Pause, Shot, Quit, Line, Ready, Holds, Console, NoConsole, Until, FrameCpu };
    Kind kind = Kind::Line;
    std::string text;      // the path, the shot's or cue's name, the console line or the text awaited
    std::string path;      // Holds: the edit box
    double seconds = 0;    // how long a wait may take, or the pause
    int32_t line = 0;      // 1-based line of the script
};

// The steps of a script; nothing and the reason ("line N: ...") on a fault.
std::optional<std::vector<SDriveStep>> ParseDriveScript(std::string_view text, std::string& error);

// Whether the console's line `shown` (engine text, GBK) is the script's
// `wanted`: byte for byte, or as UTF-8, in which a script names Chinese.
bool ConsoleLineMatches(std::string_view wanted, std::string_view shown);

// What a drive line reports: a step's progress (the log only), a step's
// result the person running the script wants to see (a screenshot's path, a
// message box's text: the terminal too), or the fault that stopped it.
enum class EDriveReport { Progress, Result, Error };

// What the steps act on: the running client, or a fake in tests.
class IDriveHost {
public:
    virtual ~IDriveHost() = default;
    virtual bool IsWidgetVisible(const std::string& path) = 0;
    // The text of the widget at path, nothing when there is none; secret is
    // set for a password box.
    virtual std::optional<std::string> WidgetText(const std::string& path, bool& secret) = 0;
    // Whether the in-game console is open, and the console's own line (engine
    // text) that matches this one (ConsoleLineMatches), if it shows one.
    virtual bool ConsoleOpen() = 0;
    virtual std::optional<std::string> ConsoleShows(const std::string& line) = 0;
    // The console's newest lines (engine text), at most `count`, the oldest
    // first: what a failed wait for a line reports.
    virtual std::vector<std::string> ConsoleNewestLines(int count) = 0;
    // A line on standard output, at once (and in the log).
    virtual void Announce(const std::string& text) = 0;
    // The text of a shown message box, if one is shown.
    virtual std::optional<std::string> ShownMessageBox() = 0;
    virtual bool PressMessageBoxOk() = 0;
    // False when the console refuses the line.
    virtual bool RunLine(const std::string& line) = 0;
    virtual bool SaveShot(const std::string& file) = 0;
    // The close button's request, and the window's loop ended without asking.
    virtual void Quit() = 0;
    virtual void Abort() = 0;
    virtual void Log(EDriveReport kind, const std::string& text) = 0;
    // Seconds of processor time the client's main thread has used.
    virtual double ThreadCpuSeconds() = 0;
    // The part of it spent presenting frames to the display (0 when unknown).
    virtual double PresentCpuSeconds() = 0;
    // The draws and graphics calls made so far (0 when unknown): what a frame
    // asks of the renderer, to set beside a benchmark's.
    struct SDrawCounts {
        uint64_t draws = 0;
        uint64_t calls = 0;
    };
    virtual SDrawCounts DrawCounts() { return {}; }
};

class CClientDrive final {
public:
    enum class State { Running, Done, Failed };
    explicit CClientDrive(std::vector<SDriveStep> steps) : m_steps(std::move(steps)) {}

    // Runs the steps that are ready at `now` (seconds on any steady clock)
    // and stops at the first one still waiting. After the last step the
    // client keeps running; after a failure the window's loop ends.
    State Advance(IDriveHost& host, double now);
    State GetState() const { return m_state; }
    // The script line of the step that runs or waits now (0 when none is left).
    int32_t GetCurrentLine() const { return m_nNext < m_steps.size() ? m_steps[m_nNext].line : 0; }

private:
    // True when the step is over (done or failed).
    bool RunStep(IDriveHost& host, const SDriveStep& step, double now);
    void Fail(IDriveHost& host, const SDriveStep& step, const std::string& why);

    std::vector<SDriveStep> m_steps;
    size_t m_nNext = 0;
    double m_fStepStart = -1;   // when the current step began waiting
    double m_fLastTry = -1;     // when an "until" step last tried its line
    double m_fCpuStart = -1;    // a "framecpu" step: the thread's processor time at its start,
    double m_fPresentStart = 0; // the part of it spent presenting
    IDriveHost::SDrawCounts m_drawsStart; // the renderer's counts then
    int64_t m_nFrames = 0;      // and the frames since
    State m_state = State::Running;
};

// The host over the running client: the "Ui" engine's desktop, the console
// and the graphics device; `abort` ends the window's loop. Main thread only.
std::unique_ptr<IDriveHost> MakeClientDriveHost(std::function<void()> abort);
