/*
 * Runs a script of steps against the live client, to work its interface and console and report
 * what happened. ParseDriveScript turns the text into steps that remember their line;
 * CClientDrive::Advance, called again and again with the current time, runs them in order and
 * returns when one has to wait. Steps reach the client only through IDriveHost, which
 * CClientDriveHost implements on the desktop, the framework and the graphics device. The start
 * time, the last try and the CPU baselines stay in the drive between calls, so a waiting step goes
 * on where it stopped.
 */
#include "client_drive.h"

#include "client_entry.h"
#include "qv_base.h"
#include "qv_base_events.h"
#include "qv_event_broadcast.h"
#include "qv_framework.h"
#include "qv_graph_service.h"
#include "qv_log.h"
#include "qv_sys.h"
#include "qv_sys_thread_time.h"
#include "qvg_device.h"
#include "qvg_device_d3d8.h"
#include "qvm_image.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_desktop_drive.h"
#include "qvui_editbox.h"
#include "qvui_engine.h"
#include "qvui_messagebox.h"
#include "qvui_widget.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// The limit of a waiting step whose script line gives no time; until, heard, pause and framecpu
// must name theirs.
constexpr double DEFAULT_WAIT_SECONDS = 20;
// How often an "until" step tries its line again.
constexpr double UNTIL_RETRY_SECONDS = 0.25;
// The fault texts in ParseDriveScript spell this number out, so the two have to change together.
constexpr double MAX_SECONDS = 3600;
// How many of the console's newest lines a failed wait for a line names.
constexpr int NEWEST_LINES_REPORTED = 3;

// The '\r' is taken off at the end only, which lets a script with CRLF line ends parse like one
// with LF.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The first word of `text`, which then holds the rest, trimmed.
std::string_view TakeWord(std::string_view& text) {
    text = Trim(text);
    const size_t end = text.find_first_of(" \t");
    // Without a blank, end is npos and the word is the entire text: "quit" leaves an empty rest,
    // "wait a.b 5" leaves "a.b 5".
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : Trim(text.substr(end));
    return word;
}

// The number must fill the whole text: "2.5" gives 2.5, while "5s", "-1" and an empty text give
// nothing. from_chars ignores the locale, so the decimal mark is a point everywhere.
std::optional<double> ReadSeconds(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Written as !(value >= 0) so that a NaN, which from_chars reads from "nan", is refused too;
    // value < 0 would let it through.
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0) || value > MAX_SECONDS)
        return std::nullopt;
    return value;
}

// A shot's name becomes part of "screenshots/NAME.jpg", so separators and dots are refused and the
// file stays in that folder. A cue's name follows the same rule and stays one word on its printed
// line.
bool IsShotName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

// Stops at the first line it cannot read: error then names the line and the reason, and no steps
// are returned, so a script with a fault never runs in part. On success error is left as it was.
std::optional<std::vector<SDriveStep>> ParseDriveScript(std::string_view text, std::string& error) {
    std::vector<SDriveStep> steps;
    int32_t number = 0;
    // An empty text still passes through once and gives an empty list. Blank and comment lines are
    // counted too, so the numbers in messages match those of an editor.
    while (!text.empty() || number == 0) {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            if (text.empty()) break;
            continue;
        }
        const auto fault = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        // Step texts are later passed on as C strings, which would end at the NUL and run
        // something shorter than what was written.
        if (line.find('\0') != std::string_view::npos) return fault("a NUL byte");
        SDriveStep step;
        step.line = number;
        std::string_view rest = line;
        const std::string_view word = TakeWord(rest);
        if (word == "wait" || word == "gone") {
            step.kind = word == "wait" ? SDriveStep::Kind::Wait : SDriveStep::Kind::Gone;
            step.text = std::string(TakeWord(rest));
            if (step.text.empty()) return fault(std::string(word) + " needs a widget path");
            step.seconds = DEFAULT_WAIT_SECONDS;
            if (!rest.empty()) {
                const std::optional<double> seconds = ReadSeconds(TakeWord(rest));
                // TakeWord has already cut the time off, so anything still in rest, as in "wait
                // a.b 5 c", is a fault.
                if (!seconds || !rest.empty()) return fault("a time is seconds from 0 to 3600, after the path");
                step.seconds = *seconds;
            }
        } else if (word == "box") {
            step.kind = SDriveStep::Kind::Box;
            step.seconds = DEFAULT_WAIT_SECONDS;
            if (!rest.empty()) {
                const std::optional<double> seconds = ReadSeconds(rest);
                if (!seconds) return fault("a time is seconds from 0 to 3600");
                step.seconds = *seconds;
            }
        } else if (word == "pause") {
            step.kind = SDriveStep::Kind::Pause;
            const std::optional<double> seconds = ReadSeconds(rest);
            if (!seconds) return fault("pause needs seconds from 0 to 3600");
            step.seconds = *seconds;
        } else if (word == "shot") {
            step.kind = SDriveStep::Kind::Shot;
            step.text = std::string(rest);
            if (!IsShotName(rest)) return fault("a shot's name is 1 to 64 letters, digits, '-' or '_'");
        } else if (word == "ready") {
            step.kind = SDriveStep::Kind::Ready;
            step.text = std::string(rest);
            if (!IsShotName(rest)) return fault("a cue's name is 1 to 64 letters, digits, '-' or '_'");
        } else if (word == "holds") {
            step.kind = SDriveStep::Kind::Holds;
            step.path = std::string(TakeWord(rest));
            if (step.path.empty()) return fault("holds needs a widget path and the text");
            // Blanks inside the text are kept, those at its ends are trimmed. With nothing after
            // the path the step waits for the widget to hold an empty text.
            step.text = std::string(rest);
            step.seconds = DEFAULT_WAIT_SECONDS;
        } else if (word == "console") {
            step.kind = SDriveStep::Kind::Console;
            // An empty text is no fault here: the step then waits for the console to open, not for
            // a line in it.
            step.text = std::string(rest);
            step.seconds = DEFAULT_WAIT_SECONDS;
        } else if (word == "heard") {
            // The console's wait with its own time, for lines another program causes.
            step.kind = SDriveStep::Kind::Console;
            const std::optional<double> seconds = ReadSeconds(TakeWord(rest));
            // "heard 60 done" waits up to 60 s for "done". A bare "heard 60" is a fault, because
            // heard has no form that waits for the console to open.
            if (!seconds || rest.empty()) return fault("heard needs seconds from 0 to 3600 and the line");
            step.seconds = *seconds;
            step.text = std::string(rest);
        } else if (word == "until") {
            step.kind = SDriveStep::Kind::Until;
            const std::optional<double> seconds = ReadSeconds(TakeWord(rest));
            if (!seconds || rest.empty()) return fault("until needs seconds from 0 to 3600 and the line");
            step.seconds = *seconds;
            step.text = std::string(rest);
        } else if (word == "framecpu") {
            step.kind = SDriveStep::Kind::FrameCpu;
            const std::optional<double> seconds = ReadSeconds(rest);
            // 0 is refused here, unlike for pause, because the averages need a span of time to be
            // taken over.
            if (!seconds || *seconds <= 0) return fault("framecpu needs seconds above 0, up to 3600");
            step.seconds = *seconds;
        } else if (word == "noconsole") {
            if (!rest.empty()) return fault("noconsole takes nothing more");
            step.kind = SDriveStep::Kind::NoConsole;
            step.seconds = DEFAULT_WAIT_SECONDS;
        } else if (word == "boxok" || word == "quit") {
            if (!rest.empty()) return fault(std::string(word) + " takes nothing more");
            step.kind = word == "quit" ? SDriveStep::Kind::Quit : SDriveStep::Kind::BoxOk;
        } else {
            // An unknown first word is no fault: the whole line goes to the host's RunLine, which
            // takes click, type, key and press as well as console commands. A misspelt step word
            // therefore shows only when the step runs and is refused.
            step.kind = SDriveStep::Kind::Line;
            step.text = std::string(line);
        }
        steps.push_back(std::move(step));
        if (text.empty()) break;
    }
    return steps;
}

// wanted is the script's UTF-8 text, shown the console's line in the engine's charset. Whole lines
// are compared; a part of a line does not match.
bool ConsoleLineMatches(std::string_view wanted, std::string_view shown) {
    if (wanted == shown) return true;
    // ASCII reads the same in both; only a line with other bytes is converted.
    if (std::all_of(shown.begin(), shown.end(), [](char c) { return uint8_t(c) < 0x80; })) return false;
    return wanted == qvSysConsoleText(shown, "UTF-8");
}

// now is in seconds and must come from one clock that does not run backwards. Steps that finish at
// once run in the same call; an unfinished one ends the call and is asked again in the next.
CClientDrive::State CClientDrive::Advance(IDriveHost& host, double now) {
    while (m_state == State::Running && m_nNext < m_steps.size()) {
        // A negative start means the step has not begun, so its time counts from the first call
        // that reaches it, not from the start of the script.
        if (m_fStepStart < 0) m_fStepStart = now;
        if (!RunStep(host, m_steps[m_nNext], now)) break;
        // A step that failed can still return true; leaving here keeps m_nNext on it.
        if (m_state != State::Running) break;
        ++m_nNext;
        // Both times belong to one step. Without the reset of m_fLastTry, an until step could sit
        // out the retry interval of the one before it.
        m_fStepStart = -1;
        m_fLastTry = -1;
    }
    // An empty script is done on its first call. Once Done or Failed, the state stays so on later
    // calls.
    if (m_state == State::Running && m_nNext == m_steps.size()) m_state = State::Done;
    return m_state;
}

// The message is logged and the state is Failed before the host's Abort runs.
void CClientDrive::Fail(IDriveHost& host, const SDriveStep& step, const std::string& why) {
    host.Log(EDriveReport::Error, "drive: line " + std::to_string(step.line) + ": " + why);
    m_state = State::Failed;
    host.Abort();
}

// True means the step is over, whether it worked or failed, and m_state tells which; false asks
// for another call.
bool CClientDrive::RunStep(IDriveHost& host, const SDriveStep& step, double now) {
    const double waited = now - m_fStepStart;
    // Called after the condition was found unmet, so one that comes true in the very call where
    // the time runs out still passes, and a time of 0 gives one try. With 20 seconds it returns
    // false at 19.9 and fails the step at 20.
    const auto timedOut = [&](const std::string& what, const std::string& detail = std::string()) {
        if (waited < step.seconds) return false;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", step.seconds);
        Fail(host, step, what + " not within " + seconds + " s" + (detail.empty() ? "" : ": " + detail));
        return true;
    };
    switch (step.kind) {
    case SDriveStep::Kind::Wait:
        if (host.IsWidgetVisible(step.text)) {
            host.Log(EDriveReport::Progress, "drive: '" + step.text + "' shown");
            return true;
        }
        return timedOut("'" + step.text + "' shown");
    case SDriveStep::Kind::Gone:
        // In the client's host a path that names no widget is not visible either, so a misspelt
        // path passes at once.
        if (!host.IsWidgetVisible(step.text)) return true;
        return timedOut("'" + step.text + "' hidden");
    case SDriveStep::Kind::Box:
        // The text is only reported, not compared, and the box stays open for a later boxok.
        if (const std::optional<std::string> text = host.ShownMessageBox()) {
            host.Log(EDriveReport::Result, "drive: message box: " + *text);
            return true;
        }
        return timedOut("a message box");
    case SDriveStep::Kind::BoxOk:
        // This step does not wait; when the box may not be up yet, a box step has to come before
        // it.
        if (!host.PressMessageBoxOk()) Fail(host, step, "no message box with an OK button is shown");
        return true;
    case SDriveStep::Kind::Pause: return waited >= step.seconds;
    case SDriveStep::Kind::FrameCpu: {
        // Called once a frame: from the first call to the last, the frames
        // counted are whole frames of the thread's work.
        if (m_fCpuStart < 0) {
            // m_fCpuStart doubles as the mark of a running measurement, negative meaning none. It
            // is set back at the end so that a later framecpu step takes new baselines.
            m_fCpuStart = host.ThreadCpuSeconds();
            m_fPresentStart = host.PresentCpuSeconds();
            m_drawsStart = host.DrawCounts();
            m_nFrames = 0;
            return false;
        }
        // Counted before the time is tested, so m_nFrames is at least 1 in the divisions below,
        // even when a single frame outlasts the whole time.
        ++m_nFrames;
        if (waited < step.seconds) return false;
        const double cpu = host.ThreadCpuSeconds() - m_fCpuStart;
        const double present = host.PresentCpuSeconds() - m_fPresentStart;
        const IDriveHost::SDrawCounts draws = host.DrawCounts();
        m_fCpuStart = -1;
        // The present apart: on a software renderer it is the window
        // system's copy of the frame, not the client's own work.
        char text[260];
        // 0.9 s of CPU time over 300 frames in 5 s prints as 3.00 ms a frame and 60.0 a second.
        int used = std::snprintf(
            text, sizeof text,
            "drive: frame cpu %.2f ms a frame over %lld frames in %.1f s (%.1f a second), %.2f ms of it the present",
            cpu * 1000.0 / double(m_nFrames), static_cast<long long>(m_nFrames), waited,
            waited > 0 ? double(m_nFrames) / waited : 0.0, present * 1000.0 / double(m_nFrames));
        // Left out when no draws were counted, as with a device that gives no figures. snprintf
        // returns the length it wanted, not what it wrote, so used is checked against the buffer
        // before it serves as an offset.
        if (draws.draws > m_drawsStart.draws && used > 0 && size_t(used) < sizeof text)
            std::snprintf(text + used, sizeof text - size_t(used), "; %.1f draws and %.0f graphics calls a frame",
                          double(draws.draws - m_drawsStart.draws) / double(m_nFrames),
                          double(draws.calls - m_drawsStart.calls) / double(m_nFrames));
        host.Log(EDriveReport::Result, text);
        return true;
    }
    case SDriveStep::Kind::Shot: {
        // A relative path, so the picture lands under the working directory; the log gives the
        // full path to find it by.
        const std::string file = "screenshots/" + step.text + ".jpg";
        if (!host.SaveShot(file)) {
            Fail(host, step, "the screenshot '" + step.text + "' could not be saved");
            return true;
        }
        std::error_code ec;
        // Errors come back in ec instead of being thrown; the log then names the relative file.
        const std::filesystem::path full = std::filesystem::absolute(file, ec).lexically_normal();
        host.Log(EDriveReport::Result, "drive: screenshot " + (ec ? file : full.string()));
        return true;
    }
    // The step is over once the request is made, so Advance goes on with steps written after it.
    case SDriveStep::Kind::Quit: host.Quit(); return true;
    case SDriveStep::Kind::Ready:
        host.Announce("drive: ready " + step.text);
        return true;
    case SDriveStep::Kind::Holds: {
        bool secret = false;
        const std::optional<std::string> text = host.WidgetText(step.path, secret);
        // Compared byte for byte without a charset conversion, unlike a console line.
        if (text && *text == step.text) {
            host.Log(EDriveReport::Progress, "drive: '" + step.path + "' holds " + (secret ? "what was typed (masked)" : "'" + *text + "'"));
            return true;
        }
        // What it holds instead helps; of a password box, only whether it is empty.
        const std::string held = !text    ? "there is no such widget"
                                 : secret ? (text->empty() ? "it is empty" : "it holds other text")
                                          : "it holds '" + *text + "'";
        return timedOut("'" + step.path + "' holding the text awaited", held);
    }
    case SDriveStep::Kind::Console:
        if (step.text.empty()) {
            if (host.ConsoleOpen()) return true;
            return timedOut("the console open");
        }
        if (const std::optional<std::string> shown = host.ConsoleShows(step.text)) {
            host.Log(EDriveReport::Progress, "drive: the console shows '" + *shown + "'");
            return true;
        }
        {
            // What came instead, in the script's charset: a line typed on the
            // display's keys may differ from the awaited one by a character.
            std::string newest;
            // The same conversion that ConsoleLineMatches makes, so a line quoted here reads as
            // the script would have to write it.
            for (const std::string& shown : host.ConsoleNewestLines(NEWEST_LINES_REPORTED))
                newest += (newest.empty() ? "'" : ", '") + qvSysConsoleText(shown, "UTF-8") + "'";
            return timedOut("the console line '" + step.text + "'",
                            newest.empty() ? "it has no line" : "its newest lines are " + newest);
        }
    case SDriveStep::Kind::NoConsole:
        if (!host.ConsoleOpen()) return true;
        return timedOut("the console closed");
    case SDriveStep::Kind::Until:
        // A refused try each frame would fill the log with the command's reasons.
        if (m_fLastTry >= 0 && now - m_fLastTry < UNTIL_RETRY_SECONDS && waited < step.seconds) return false;
        m_fLastTry = now;
        if (host.RunLine(step.text)) {
            host.Log(EDriveReport::Progress, "drive: the console accepted '" + step.text + "'");
            return true;
        }
        return timedOut("the console accepting '" + step.text + "'");
    case SDriveStep::Kind::Line:
        // A plain line gets one try, and a refusal ends the run; until is the form that tries
        // again.
        if (!host.RunLine(step.text)) Fail(host, step, "the console refused '" + step.text + "'");
        return true;
    }
    // Each case returns by itself, so only a kind without a case gets here, and it passes as
    // finished.
    return true;
}

namespace {

// Looks up the desktop, the framework, the device and the logger on each call and keeps no pointer
// to them, so a drive may start before they exist or outlast them.
class CClientDriveHost final : public IDriveHost {
public:
    explicit CClientDriveHost(std::function<void()> abort) : m_abort(std::move(abort)) {}

    bool IsWidgetVisible(const std::string& path) override {
        ui::QvUiDesktop* desktop = Desktop();
        ui::QvUiWidget* widget = desktop ? desktop->FindWidget(path.c_str()) : nullptr;
        // The desktop's own visibility counts as well: a widget can be marked visible while the
        // whole desktop is hidden.
        return widget && widget->IsVisible() && desktop->IsVisible();
    }

    std::optional<std::string> WidgetText(const std::string& path, bool& secret) override {
        ui::QvUiDesktop* desktop = Desktop();
        ui::QvUiWidget* widget = desktop ? desktop->FindWidget(path.c_str()) : nullptr;
        // secret is not written on this path, so the caller has to set it beforehand, as RunStep
        // does.
        if (!widget) return std::nullopt;
        const auto* edit = dynamic_cast<const ui::QvUiEditBox*>(widget);
        secret = edit && edit->IsPassword();
        return widget->GetText();
    }

    bool ConsoleOpen() override {
        const qv_graph::QvFramework* framework = Framework();
        return framework && framework->m_bConsoleEnabled && framework->m_bConsoleOpen;
    }

    std::optional<std::string> ConsoleShows(const std::string& line) override {
        const qv_graph::QvFramework* framework = Framework();
        if (!framework) return std::nullopt;
        const qv_graph::QvInGameConsole& console = framework->GetConsole();
        // Goes through all the lines the console holds, so one printed before the step began
        // satisfies it at once.
        for (int i = 0; i < console.GetLineCount(); ++i) {
            const char* shown = console.GetLine(i);
            if (ConsoleLineMatches(line, shown)) return std::string(shown);
        }
        return std::nullopt;
    }

    std::vector<std::string> ConsoleNewestLines(int count) override {
        std::vector<std::string> lines;
        const qv_graph::QvFramework* framework = Framework();
        if (!framework) return lines;
        const qv_graph::QvInGameConsole& console = framework->GetConsole();
        for (int i = std::max(0, console.GetLineCount() - count); i < console.GetLineCount(); ++i)
            lines.emplace_back(console.GetLine(i));
        return lines;
    }

    void Announce(const std::string& text) override {
        std::printf("%s\n", text.c_str());
        // Output to a pipe is buffered in blocks; without the flush a program waiting for the cue
        // could miss it for a long time. Progress goes to the log alone, so the line is not
        // printed twice.
        std::fflush(stdout);
        Log(EDriveReport::Progress, text);
    }

    std::optional<std::string> ShownMessageBox() override {
        ui::QvUiDesktop* desktop = Desktop();
        ui::QvUiMessageBox* box = desktop ? desktop->GetShownMessageBox() : nullptr;
        if (!box) return std::nullopt;
        // A box without a message widget still counts as shown, with an empty text; nullopt is
        // kept for no box.
        return box->GetMessageWidget() ? box->GetMessageWidget()->GetText() : std::string();
    }

    bool PressMessageBoxOk() override {
        ui::QvUiDesktop* desktop = Desktop();
        ui::QvUiMessageBox* box = desktop ? desktop->GetShownMessageBox() : nullptr;
        ui::QvUiWidget* ok = box ? box->GetOkButton() : nullptr;
        // The click below goes by position, so a hidden button, which could not receive it, counts
        // as no button.
        if (!ok || !ok->IsVisible()) return false;
        // A click at the button's middle, through the desktop's mouse input.
        const ui::SUiRect rect = ok->GetRect();
        (void)desktop->OnMouseMove(rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2);
        (void)desktop->OnMouseDown(ui::QvUiDesktop::BUTTON_LEFT);
        (void)desktop->OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT);
        // Says that the click was sent, not that the box has closed.
        return true;
    }

    bool RunLine(const std::string& line) override {
        // The blank is part of each comparison, so a console command that merely begins alike,
        // such as "keys", still goes to the console.
        if (line.rfind("click ", 0) == 0 || line.rfind("type ", 0) == 0 || line.rfind("key ", 0) == 0)
            return RunDrive(line);
        if (line.rfind("press ", 0) == 0) return Press(line.substr(6));
        qv_base::QvBase* base = qv_base::QvBase::GetPublished();
        // Without a published base the line is refused: that fails a plain line, while an until
        // step tries again.
        return base && base->ExecuteCommand(line.c_str(), base->GetLog());
    }

    bool SaveShot(const std::string& file) override {
        qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
        if (!device) return false;
        qv_base::qvmImageSetJpegQuality(100);
        return device->SaveRenderTargetToFile(file.c_str(), true);
    }

    void Quit() override {
        // Asks for the end through the window-close event and returns; without a broadcast nothing
        // happens.
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            broadcast->SendEvent(&qv_base::g_evwnd_close);
    }

    void Abort() override {
        // Calling an empty std::function throws, so a host made without a callback does nothing
        // here.
        if (m_abort) m_abort();
    }

    double ThreadCpuSeconds() override { return qvSysThreadCpuSeconds(); }

    double PresentCpuSeconds() override {
        // The cast gives null for a missing device or one of another class, such as the null
        // device; the time is then 0.
        const auto* device = dynamic_cast<const qv_graph_dx8::QvgDeviceD3D8*>(qv_graph::QvgDevice::GetDevice());
        return device != nullptr && device->m_pd3dDevice != nullptr ? device->m_pd3dDevice->GlStats().presentCpuSeconds
                                                                    : 0.0;
    }

    SDrawCounts DrawCounts() override {
        const auto* device = dynamic_cast<const qv_graph_dx8::QvgDeviceD3D8*>(qv_graph::QvgDevice::GetDevice());
        // These zeros make RunStep leave the draw figures out of its report.
        if (device == nullptr || device->m_pd3dDevice == nullptr) return {};
        const auto& stats = device->m_pd3dDevice->GlStats();
        return {uint64_t(stats.draws), uint64_t(stats.glCalls)};
    }

    // Errors go to stderr and the log, results to stdout and the log, progress to the log alone.
    // The terminal part works without a logger.
    void Log(EDriveReport kind, const std::string& text) override {
        qv_base::QvLog* log = qv_base::GetLogger();
        if (kind == EDriveReport::Error) {
            std::fprintf(stderr, "vireo: %s\n", text.c_str());
            if (log) log->Error("%s\n", text.c_str());
            return;
        }
        if (kind == EDriveReport::Result) {
            // A box's text is engine text (GBK): the terminal gets it in its own charset.
            const std::string shown = qvSysConsoleText(text, qvSysConsoleCharset().c_str());
            std::printf("vireo: %s\n", shown.c_str());
            std::fflush(stdout);
        }
        if (log) log->Info("%s\n", text.c_str());
    }

private:
    static qv_graph::QvFramework* Framework() {
        qv_graph::QvGraph* graph = FindGraph();
        return graph ? graph->GetFramework() : nullptr;
    }

    static ui::QvUiDesktop* Desktop() {
        ui::QvUi* engine = ui::QvUi::GetCurrent();
        return engine ? &engine->GetDesktop() : nullptr;
    }

    // "press CODE": a key's press and release as the window brings them to
    // the client, so the interface, then the world's key bindings see it.
    static bool Press(std::string_view rest) {
        qv_graph::QvFramework* framework = Framework();
        int32_t code = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
        // The number must fill the text, so "press 13x" is refused, and the range is 1 to 255
        // because the framework takes the key as a single char.
        if (!framework || ec != std::errc() || end != rest.data() + rest.size() || code <= 0 || code > 255) return false;
        framework->OnKeyDown(char(code));
        framework->OnKeyUp(char(code));
        return true;
    }

    // "click PATH [BUTTON]", "type TEXT" and "key CODE": the interface's test
    // hook, failing when the widget is not there to click.
    static bool RunDrive(const std::string& line) {
        ui::QvUiDesktop* desktop = Desktop();
        if (!desktop) return false;
        std::string_view rest = line;
        const std::string_view word = TakeWord(rest);
        // The rest goes on as one text, so "type a b" types the blank too.
        if (word == "type") return ui::UiDriveType(*desktop, std::string(rest).c_str());
        int32_t number = 0;
        if (word == "key") {
            const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
            return ec == std::errc() && end == rest.data() + rest.size() && ui::UiDriveKey(*desktop, number);
        }
        const std::string path(TakeWord(rest));
        // The left button holds unless the line names another: "click a.b" uses it, "click a.b N"
        // replaces it with N.
        number = ui::QvUiDesktop::BUTTON_LEFT;
        if (!rest.empty()) {
            const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
            if (ec != std::errc() || end != rest.data() + rest.size()) return false;
        }
        return ui::UiDriveClick(*desktop, path.c_str(), number);
    }

    std::function<void()> m_abort;
};

}  // namespace

// The caller owns the host. The callback is kept inside it and may run at any failed step, so
// whatever it refers to has to live as long as the host.
std::unique_ptr<IDriveHost> MakeClientDriveHost(std::function<void()> abort) {
    return std::make_unique<CClientDriveHost>(std::move(abort));
}
