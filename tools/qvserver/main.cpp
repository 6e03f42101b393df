// qvserver: the scripted list, login and game server for the client's tests
// and for playing on loopback.
//   qvserver --accounts FILE --roles FILE [--host H] [--list-port P] [--login-port P]
//            [--game-port P] [--scenario FILE] [--path-map FILE] [--world NAME]
//            [--hostile MODE] [--record FILE] [--idle-ms MS] [--silent-ms MS] [--items DATA_DIR]
//   qvserver adduser NAME --accounts FILE [--pin]
#include "qvserver_app.h"

#include "qv_net_device.h"
#include "qv_sys.h"
#include "qv_tool_cli.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Set by OnSignal and polled by the loop in Serve. A volatile sig_atomic_t is the kind of object
// that the language lets a signal handler write while other code reads it.
volatile std::sig_atomic_t g_stop = 0;

// Only the flag is set here, because printing or closing sockets is not allowed for in a signal
// handler. The stopping itself happens in Serve once its loop sees the flag.
void OnSignal(int) { g_stop = 1; }

// Also handed to CQvServer as its line callback. The charset is looked up on the first call and
// kept. The flush makes each line appear at once even when stdout is a pipe or a file, where it
// would otherwise sit in the buffer.
void PrintLine(const std::string& line) {
    static const std::string charset = qvSysConsoleCharset();
    std::printf("%s\n", qvSysConsoleText(line, charset.c_str()).c_str());
    std::fflush(stdout);
}

void PrintError(const std::string& line) {
    static const std::string charset = qvSysConsoleCharset();
    std::fprintf(stderr, "%s\n", qvSysConsoleText(line, charset.c_str()).c_str());
}

constexpr std::string_view USAGE_LINES =
    "usage: qvserver --accounts FILE --roles FILE [--host H] [--list-port P] [--login-port P]\n"
    "                [--game-port P] [--scenario FILE] [--path-map FILE] [--world NAME]\n"
    "                [--hostile MODE] [--record FILE] [--idle-ms MS] [--silent-ms MS]\n"
    "                [--items DATA_DIR]\n"
    "       qvserver adduser NAME --accounts FILE [--pin]\n";

constexpr std::string_view HELP_TEXT =
    "Serves the client on one host: the list server answers the query with the\n"
    "login server's address; the login server checks accounts (FILE holds each\n"
    "account's name and the MD5 digests of its password and PIN), sends the world\n"
    "list and redirects to the game server with a one-time ticket; the game server\n"
    "lists, creates and deletes roles (kept in the roles FILE) and lets a role into\n"
    "the world, where the Lua scenario's creatures appear and walk the routes of the\n"
    "path map and fight; users see each other walk, sit and pose, and chat reaches\n"
    "every user. Each role's warehouse and mails are kept in FILE.economy beside\n"
    "the roles; the scenario's mail(user, sender, title, content, money) drops a\n"
    "mail. Ports 0 (the default) take free ports; the\n"
    "chosen ones are printed.\n"
    "  --hostile MODE   misbehave on the same road: broken, counts, strings,\n"
    "                   classes, stage, flood, worlds, events, record, chat or items\n"
    "  --record FILE    every message both ways as frames in FILE.server and\n"
    "                   FILE.client (read them with qvnet decode --file)\n"
    "  --idle-ms MS     close a connection that takes no step of the road for MS\n"
    "                   (default 120000; in the world the keep-alive rules)\n"
    "  --silent-ms MS   close a connection that sends no message within MS of\n"
    "                   connecting (default 30000; 0: only --idle-ms); every\n"
    "                   connection waiting is taken at once, so silent ones\n"
    "                   hold up nobody\n"
    "  --items DATA_DIR every role enters with the sample bags and equipment made\n"
    "                   from the item tables of DATA_DIR, and the scenario's\n"
    "                   spawn_class makes NPCs from DATA_DIR's NPC table, and\n"
    "                   dungeon opens dungeons of DATA_DIR's dungeon table\n"
    "The accounts FILE is read again within a second of a change on disk (its\n"
    "time or size), so `qvserver adduser` works while the server runs; a file\n"
    "that is missing or does not read leaves the accounts as they were. A file\n"
    "that is missing or holds no account at start is named in a warning.\n"
    "Each role's tasks are kept in the roles FILE with \".tasks\" added.\n"
    "Each role's friend, block and enemy lists are kept with \".friends\" added.\n"
    "adduser asks for the password (and with --pin a PIN of digits) twice,\n"
    "without echo, and adds the account.\n"
    "  -h, --help       this text\n";

// Handed to qvToolFrontDoor by main. The values are parsed in Serve and AddUser, so a new switch
// needs a branch there too. --pin belongs to adduser alone, and Serve refuses it.
constexpr std::string_view SWITCHES[] = {"--accounts", "--roles",    "--host",   "--list-port", "--login-port",
                                         "--game-port", "--scenario", "--path-map", "--world",    "--hostile",
                                         "--record",   "--idle-ms",  "--silent-ms", "--items",   "--pin"};

// Returns 2 so that callers can write "return Usage(...)"; a failed start returns 1 instead. An
// empty reason prints the usage alone. The length is passed to %.*s because a string_view does not
// promise a terminating zero.
int Usage(const std::string& reason) {
    if (!reason.empty()) PrintError("qvserver: " + reason);
    std::fprintf(stderr, "%.*s", int(USAGE_LINES.size()), USAGE_LINES.data());
    return 2;
}

// The length and digit checks come first so that std::stoi cannot throw: five digits give at most
// 99999. The range is tested after the store, so "70000" returns false but leaves 70000 in out;
// use out only on true.
bool ParsePort(const std::string& text, int& out) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoi(text);
    return out <= 65535;
}

// Milliseconds: up to nine digits (under 12 days).
bool ParseMs(const std::string& text, uint32_t& out) {
    // Nine digits give at most 999999999, which fits both a 32-bit unsigned long and uint32_t, so
    // the conversion neither throws nor truncates. "0" is accepted.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = uint32_t(std::stoul(text));
    return true;
}

// Takes the arguments after the word adduser, in any order. The first bare word becomes the name;
// a second one ends in Usage because name is already filled. If --accounts is repeated, the last
// file wins.
int AddUser(const std::vector<std::string>& args) {
    std::string name, accounts;
    bool pin = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--pin") {
            pin = true;
        } else if (args[i] == "--accounts" && i + 1 < args.size()) {
            // Stepping i here consumes the value. With {"bob", "--accounts", "a.txt"}, index 1
            // reads index 2 and the loop ends.
            accounts = args[++i];
        } else if (name.empty() && !qvToolIsSwitch(args[i])) {
            name = args[i];
        } else {
            return Usage("adduser: unexpected '" + args[i] + "'");
        }
    }
    if (name.empty() || accounts.empty()) return Usage("adduser needs a NAME and --accounts FILE");
    // The result on standard output, refusals on standard error.
    return qvServerAddUser(accounts, name, pin, [](const std::string& line) {
        // With a start position of 0, rfind can match only at the front, so this is a prefix test:
        // "error: x" goes to stderr, while "no error: x" goes to stdout.
        if (line.rfind("error:", 0) == 0) PrintError(line);
        else PrintLine(line);
    });
}

// Returns 2 for a bad command line, 1 if the engine or the server does not start, and 0 after a
// stop by signal.
int Serve(const std::vector<std::string>& args) {
    QvServerOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& key = args[i];
        // Arguments are read as switch and value pairs. This test comes before the key is
        // recognised, so an unknown word in last place is also reported as needing a value.
        if (i + 1 >= args.size()) return Usage(key + " needs a value");
        const std::string& value = args[++i];
        bool ok = true;
        if (key == "--accounts") options.accountsFile = value;
        else if (key == "--roles") options.rolesFile = value;
        else if (key == "--host") options.host = value;
        else if (key == "--list-port") ok = ParsePort(value, options.listPort);
        else if (key == "--login-port") ok = ParsePort(value, options.loginPort);
        else if (key == "--game-port") ok = ParsePort(value, options.gamePort);
        else if (key == "--scenario") options.scenarioFile = value;
        else if (key == "--path-map") options.pathMapFile = value;
        else if (key == "--world") options.worldName = value;
        else if (key == "--hostile") ok = qvServerParseHostile(value, options.hostile);
        else if (key == "--record") options.recordFile = value;
        else if (key == "--items") options.itemDataDir = value;
        else if (key == "--idle-ms") ok = ParseMs(value, options.idleMs);
        else if (key == "--silent-ms") ok = ParseMs(value, options.silentMs);
        else {
            return Usage("unexpected '" + key + "'");
        }
        if (!ok) return Usage("bad value '" + value + "' for " + key);
    }
    // Checked after the loop so that the switches may come in any order. An empty value given for
    // either file is refused here too.
    if (options.accountsFile.empty() || options.rolesFile.empty()) return Usage("--accounts and --roles are needed");

    // Nothing below names this object; it is held for its lifetime. Being declared first, it is
    // destroyed after both the server and the device.
    CQvServerSystems systems;
    QV_NetDeviceStd device;
    if (!device.Init(nullptr)) {
        PrintError("error: the network engine did not start");
        return 1;
    }
    int status = 0;
    {
        // The inner block ends the server's life before device.Shutdown, since the server is built
        // on that device.
        CQvServer server(device, &PrintLine);
        std::string error;
        if (!server.Start(options, error)) {
            PrintError("error: " + error);
            status = 1;
        } else {
            // Installed only after a successful start, so until then an interrupt keeps the
            // handling it had before.
            std::signal(SIGINT, &OnSignal);
            std::signal(SIGTERM, &OnSignal);
            // Between updates the loop waits on the sockets, up to the
            // world's next step (the engine bounds the wait).
            while (!g_stop) {
                // The wait is asked for after both updates, so it reflects the state they leave.
                // The flag is tested once a pass, between one wait and the next update.
                device.Update(0);
                server.Update();
                device.Wait(server.GetWaitMs());
            }
            server.Stop();
            PrintLine("stopped");
        }
        // Reached after a stop and after a failed start alike, while the server still exists.
        device.Update(0);
    }
    device.Shutdown();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> all(argv + 1, argv + argc);
    {
        // The block destroys the console streams before AddUser or Serve begins to print through
        // stdio.
        const std::string usage = std::string(USAGE_LINES) + std::string(HELP_TEXT);
        QvConsoleStream out(std::cout);
        QvConsoleStream err(std::cerr);
        // An empty optional means carry on; a value is the exit status, and neither AddUser nor
        // Serve runs.
        if (const std::optional<int> status = qvToolFrontDoor({"qvserver", usage, SWITCHES}, all, out, err))
            return *status;
    }
    // The word adduser counts only as the first argument; anywhere later it is left to Serve's
    // switch parsing.
    if (!all.empty() && all[0] == "adduser") return AddUser({all.begin() + 1, all.end()});
    return Serve(all);
}
