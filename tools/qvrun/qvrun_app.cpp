/*
 * Turns the program's arguments into run options and produces the usage and warning texts. The
 * arguments are joined into one line, parsed into name and value entries, and each entry is
 * checked and stored, with the first bad one ending the read. One switch table drives the
 * known-name check, the help and the warning. It does not drive the reading: a new switch needs a
 * table row and also a branch in qvRunReadArguments, or its value is accepted and silently
 * dropped.
 */
#include "qvrun_app.h"

#include "qv_text_util.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

using qv_base::QvParamString;

namespace {

// The engine base reads no switch of its own: it only keeps the command line
// for the log. The client's switches are known so that one command line can
// serve both programs.
constexpr QvRunSwitch SWITCHES[] = {
    {"data", "data=DIR       directory to run in (default: the current one)", true},
    {"config", "config=FILE    engine configuration (default client_engine.ini); a text starting\n"
               "                 with \"+\" is the configuration itself",
     true},
    {"ticks", "ticks=N        engine ticks to run, 0 to 1000000 (default 10)", true},
    {"tickms", "tickms=N       milliseconds to wait between ticks, 0 to 10000 (default 16)", true},
    {"exec", "exec=LINE      a console line, such as \"exec=gstat fps\", run after the first\n"
             "                 frame (once the viewer has loaded the world; without a window,\n"
             "                 once the engine has started); what it answers is printed",
     true},
    {"frames", "frames=N       with a main window: frames to run before quitting, 0 to 1000000; 0\n"
               "                 runs until the window is closed or Esc is pressed (default 0, and\n"
               "                 100 without a display, where the window runs headless)",
     true},
    {"headless", "headless=1     with a main window: run headless even with a display (the viewer's\n"
                 "                 fixed camera path, with screenshots)",
     true},
    {"shots", "shots=DIR      folder of the headless screenshots (default log, in the data\n"
              "                 directory); each one's path is printed",
     true},
    {"shotevery", "shotevery=N    headless: a screenshot every N frames, 0 to 1000000, and always\n"
                  "                 of the last frame (default 50; 0: the last only)",
     true},
    {"ur", "", false},
    {"ra", "", false},
    {"ip", "", false},
    {"port", "", false},
};

// Makes one parameter line of all arguments: "data=x", "" and "ticks=5" become "data=x;ticks=5".
// An argument that itself contains ";" simply adds several entries.
std::string JoinArguments(std::span<const char* const> args) {
    std::string line;
    for (const char* arg : args) {
        // Skipping empty arguments keeps empty entries out of the line.
        if (!arg || !*arg) continue;
        if (!line.empty()) line += ';';
        line += arg;
    }
    return line;
}

// The null test comes first because a string_view must not be built from a null pointer.
bool IsHelp(const char* arg) { return arg && (std::string_view(arg) == "-h" || std::string_view(arg) == "--help"); }

// Names compare without regard to case, and the client's switches count as known too, which keeps
// them out of the warning.
bool IsKnown(const char* name) {
    for (const QvRunSwitch& s : SWITCHES)
        if (strcasecmp(s.szName, name) == 0) return true;
    return false;
}

// The entries of the arguments; on a fault the reason names the argument
// that cannot be read, or the whole line when each argument alone is fine.
bool Parse(std::span<const char* const> args, QvParamString& params, std::string& error) {
    const std::string line = JoinArguments(args);
    // The joined line is what counts; single arguments are parsed again only to find the one to
    // blame.
    if (params.Parse(line.c_str()) && !params.HasError()) return true;
    // Stays the whole line when no argument fails on its own.
    std::string culprit = line;
    for (const char* arg : args) {
        if (!arg || !*arg) continue;
        const QvParamString single(arg);
        if (single.HasError()) {
            culprit = arg;
            break;
        }
    }
    error = "cannot read '" + culprit + "': switches are name=value entries separated by \";\" (see --help)";
    return false;
}

// Accepts a whole decimal number from 0 to maximum and leaves out untouched otherwise. With a
// maximum of 10000, "16" gives 16, while "16ms", "-1", "10001" and an empty text are refused.
bool ReadCount(const char* name, const char* text, long maximum, long& out, std::string& error) {
    char* end = nullptr;
    // strtol reports overflow only through errno and never clears it, so an older value would look
    // like a fault.
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno || end == text || *end || value < 0 || value > maximum) {
        error = std::string(name) + " must be a number from 0 to " + std::to_string(maximum) + ", not '" + text + "'";
        return false;
    }
    out = value;
    return true;
}

// Lists each unknown name once, in the spelling met first: "Foo=1;foo=2" yields just "Foo".
std::vector<std::string> Unknown(const QvParamString& params) {
    std::vector<std::string> unknown;
    for (int i = 0; i < params.GetCount(); ++i) {
        const char* name = nullptr;
        if (!params.GetAt(i, &name, nullptr) || IsKnown(name)) continue;
        bool seen = false;
        for (const std::string& u : unknown) seen = seen || strcasecmp(u.c_str(), name) == 0;
        if (!seen) unknown.emplace_back(name);
    }
    return unknown;
}

}  // namespace

// The span looks at the static table, so it stays valid for the whole run.
std::span<const QvRunSwitch> qvRunSwitches() { return SWITCHES; }

// No value means a fault, with the reason in error. Unknown switches are no fault; they are
// collected for the caller to warn about.
std::optional<QvRunOptions> qvRunReadArguments(std::span<const char* const> args, std::string& error) {
    QvRunOptions options;
    for (const char* arg : args) {
        // Help is looked for before anything is parsed, so it works even beside unreadable
        // arguments. The other options then keep their defaults.
        if (IsHelp(arg)) {
            options.m_bHelp = true;
            return options;
        }
    }
    QvParamString params;
    if (!Parse(args, params, error)) return std::nullopt;
    // Entries are applied in order, each assigning over the one before, which is how the later of
    // two equal names wins.
    for (int i = 0; i < params.GetCount(); ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        if (!params.GetAt(i, &name, &value)) continue;
        if (strcasecmp(name, "data") == 0) {
            options.m_strDataDir = value;
        } else if (strcasecmp(name, "config") == 0) {
            // An empty value falls back to the default configuration.
            options.m_strConfig = *value ? value : "client_engine.ini";
        } else if (strcasecmp(name, "exec") == 0) {
            options.m_strExec = value;
        } else if (strcasecmp(name, "ticks") == 0) {
            if (!ReadCount("ticks", value, 1000000, options.m_nTicks, error)) return std::nullopt;
        } else if (strcasecmp(name, "tickms") == 0) {
            if (!ReadCount("tickms", value, 10000, options.m_nTickMs, error)) return std::nullopt;
        } else if (strcasecmp(name, "frames") == 0) {
            if (!ReadCount("frames", value, 1000000, options.m_nFrames, error)) return std::nullopt;
        } else if (strcasecmp(name, "headless") == 0) {
            long on = 0;
            // A bare "headless=" means on; with a maximum of 1, anything but 0 or 1 is refused.
            if (!ReadCount("headless", *value ? value : "1", 1, on, error)) return std::nullopt;
            options.m_bHeadless = on != 0;
        } else if (strcasecmp(name, "shots") == 0) {
            if (!*value) {
                error = "shots needs a folder (shots=DIR)";
                return std::nullopt;
            }
            options.m_strShots = value;
        } else if (strcasecmp(name, "shotevery") == 0) {
            if (!ReadCount("shotevery", value, 1000000, options.m_nShotEvery, error)) return std::nullopt;
        }
    }
    options.m_vecUnknown = Unknown(params);
    return options;
}

// An unreadable line gives an empty list and its reason is dropped, so an empty result does not
// prove that the arguments parse.
std::vector<std::string> qvRunUnknownSwitches(std::span<const char* const> args) {
    QvParamString params;
    std::string error;
    if (!Parse(args, params, error)) return {};
    return Unknown(params);
}

// Meant for a list with at least one name. For "foo" and "bar" it starts "ignoring unknown
// switches 'foo', 'bar' (known:" and goes on with every name in the table, the client's included.
std::string qvRunUnknownSwitchWarning(const std::vector<std::string>& unknown) {
    std::string line = unknown.size() == 1 ? "ignoring unknown switch " : "ignoring unknown switches ";
    for (size_t i = 0; i < unknown.size(); ++i) line += (i ? ", '" : "'") + unknown[i] + "'";
    line += " (known:";
    for (const QvRunSwitch& s : SWITCHES) line += std::string(" ") + s.szName;
    line += ")";
    return line;
}

std::string qvRunUsage() {
    std::string text =
        "usage: qvrun [name=value ...]\n"
        "Starts the engine base from an engine configuration and runs some engine ticks\n"
        "or, when the configuration makes a main window, pumps that window (each frame is\n"
        "one engine tick); then shuts it down and prints where its log went. The sample\n"
        "configuration's window is the viewer: the sample world with its character walking\n"
        "along found paths, the camera following (drag or A/D and the arrows turn it, the\n"
        "wheel or W/S zoom, a left click sends the character there, Esc quits). Switches are\n"
        "name=value entries, one or more per argument, separated by \";\"; of two with one\n"
        "name the later wins.\n";
    // Only switches read here have a help text; the client's have an empty one and are listed by
    // name further down.
    for (const QvRunSwitch& s : SWITCHES)
        if (s.bReadHere) text += std::string("  ") + s.szHelp + "\n";
    text += "  -h, --help     this text\n";
    text += "Kept for the client and not read here:";
    for (const QvRunSwitch& s : SWITCHES)
        if (!s.bReadHere) text += std::string(" ") + s.szName;
    text += ".\n";
    return text;
}
