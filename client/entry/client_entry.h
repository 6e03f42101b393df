#pragma once
// The client program's entry: the launcher check, the crash handler, the
// file system (plain files before the pack "data.qvp"), the engine started
// from its configuration, the one outgoing packet buffer, the client's start,
// the window's loop and the tear-down in a fixed order. Every failure shows a
// message box (stderr without a display), is logged when the log exists, and
// ends the program with a non-zero code. Main thread only.
#include <optional>
#include <span>
#include <string>

// What the command line asks for; entries are name[=value] separated by ";",
// one or several per argument, names without regard to case.
struct SClientOptions {
    bool bHelp = false;
    bool bStartedByLauncher = false;   // "ur"
    std::string strConfig = "client_engine.ini";
    std::string strLauncher;           // empty: "game" beside the program
    std::string strExec;               // a console line run once the client runs
    std::string strDrive;              // a drive script (client_drive.h) run once the client runs
    long nFrames = 0;                  // > 0: the window closes itself after this many frames
    long nFrameMs = 0;                 // > 0: a frame at most every this many milliseconds (0: as fast as it draws)
    std::string strLine;               // the whole line, for the engine's parameter string
};

// Reads the arguments (program name excluded). On a fault: nothing, and the
// reason (one line) in error; an unknown switch is a fault.
std::optional<SClientOptions> ReadClientOptions(std::span<const char* const> args, std::string& error);
std::string ClientUsage();

// Starts the launcher (an argument vector, no shell; not waited for). On
// failure shows "Please run [scripts/run]" titled "Information"; false then.
bool RunLauncher(const std::string& path);

namespace qv_graph {
class QvGraph;
}
// The engine "Graph", when it is the graph service; null otherwise.
qv_graph::QvGraph* FindGraph();

// The program: 0 after a clean run, 1 after a failed start, 2 for a bad command
// line or drive script, 3 when a step of the drive script failed.
int WinMain(int argc, char** argv);
