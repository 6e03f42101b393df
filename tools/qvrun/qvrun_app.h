#pragma once
// The command line of qvrun: the switches it knows, its usage text, and the
// reading of the arguments into run options. The arguments form the engine's
// parameter string (entries name[=value] separated by ";", one argument or
// several). Nothing here starts the engine, so tests can read any line.
#include <optional>
#include <span>
#include <string>
#include <vector>

// One switch of the command line.
struct QvRunSwitch {
    const char* szName;
    const char* szHelp;   // one line; empty for the client's switches
    bool bReadHere;       // false: kept for the client, not read by qvrun
};

// Every switch a qvrun command line may hold, qvrun's own first.
std::span<const QvRunSwitch> qvRunSwitches();

// What the arguments ask for. Of two entries with one name the later wins,
// so a switch given after scripts/run's "data=" replaces it.
struct QvRunOptions {
    bool m_bHelp = false;   // "-h" or "--help": print the usage text, run nothing
    long m_nTicks = 10;
    long m_nTickMs = 16;
    std::string m_strDataDir;   // empty: the current directory
    std::string m_strConfig = "client_engine.ini";
    std::string m_strExec;
    long m_nFrames = -1;   // -1: not given (0 with a display, 100 headless)
    bool m_bHeadless = false;          // headless even with a display
    std::string m_strShots = "log";    // folder of the headless screenshots
    long m_nShotEvery = 50;            // headless: a screenshot every this many frames
    std::vector<std::string> m_vecUnknown;   // switches nothing reads, in line order
};

// Reads the arguments (the program name excluded). On a fault: nothing, and
// the reason, one line without a newline, in error.
std::optional<QvRunOptions> qvRunReadArguments(std::span<const char* const> args, std::string& error);

// The switches of the arguments that neither qvrun nor the client reads, in
// line order, each once, as written; empty also when the line does not parse.
std::vector<std::string> qvRunUnknownSwitches(std::span<const char* const> args);

// One line naming the unknown switches and listing the known ones.
std::string qvRunUnknownSwitchWarning(const std::vector<std::string>& unknown);

// The usage text, ending with a newline.
std::string qvRunUsage();
