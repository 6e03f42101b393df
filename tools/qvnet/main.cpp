// qvnet: a loopback echo server and a sender that checks the echoes, built on
// the network engine alone.
//   qvnet serve --port P [--seed S] [--compress 0|1]
//   qvnet send --host H --port P --count N --size B [--compress 0|1] [--timeout MS]
//   qvnet decode [--from client|server] [--seed S] [--message] (--file PATH | HEX ...)
#include "qvnet_app.h"
#include "qvnet_decode.h"

#include "qv_net_device.h"
#include "qv_sys.h"
#include "qv_tool_cli.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Decoded strings are engine text: the terminal gets them in its own charset.
void PrintLine(const std::string& line) {
    static const std::string charset = qvSysConsoleCharset();
    std::printf("%s\n", qvSysConsoleText(line, charset.c_str()).c_str());
    std::fflush(stdout);
}

constexpr std::string_view USAGE_LINES =
    "usage: qvnet serve --port P [--seed S] [--compress 0|1]\n"
    "       qvnet send --host H --port P --count N --size B [--compress 0|1] [--timeout MS]\n"
    "       qvnet decode [--from client|server] [--seed S] [--message] (--file PATH | HEX ...)\n";

constexpr std::string_view HELP_TEXT =
    "Checks the network engine end to end: serve runs an echo server on port P until\n"
    "interrupted; send connects to it, sends N packets of B bytes and checks every\n"
    "echo. decode prints captured frames (or, with --message, one message) with\n"
    "their network events by name and arguments.\n"
    "  -h, --help     this text\n";

constexpr std::string_view SWITCHES[] = {"--port",  "--seed",    "--compress", "--host",    "--count",
                                         "--size",  "--timeout", "--from",     "--message", "--file"};

int Usage() {
    std::fprintf(stderr, "%.*s", int(USAGE_LINES.size()), USAGE_LINES.data());
    return 2;
}

int Serve(const std::vector<std::string>& args) {
    QvNetServeOptions options;
    std::string error;
    if (!qvNetParseServe(args, options, error)) {
        std::fprintf(stderr, "qvnet serve: %s\n", error.c_str());
        return Usage();
    }
    QV_NetDeviceStd device;
    if (!device.Init(nullptr)) {
        PrintLine("error network engine did not start");
        return 1;
    }
    QvNetEchoServer server(device, &PrintLine);
    if (!server.Start(options)) return 1;
    std::signal(SIGINT, &OnSignal);
    std::signal(SIGTERM, &OnSignal);
    // The server has no timer of its own: between updates it waits on its
    // sockets (bounded by the engine), and a stop signal ends the wait.
    while (!g_stop) {
        device.Update(0);
        device.Wait(QV_NET_WAIT_LIMIT_MS);
    }
    server.Stop();
    device.Update(0);
    device.Shutdown();
    PrintLine("stopped");
    return 0;
}

int Send(const std::vector<std::string>& args) {
    QvNetSendOptions options;
    std::string error;
    if (!qvNetParseSend(args, options, error)) {
        std::fprintf(stderr, "qvnet send: %s\n", error.c_str());
        return Usage();
    }
    QV_NetDeviceStd device;
    if (!device.Init(nullptr)) {
        PrintLine("error network engine did not start");
        return 1;
    }
    QvNetSender sender(device, &PrintLine);
    if (sender.Start(options)) {
        int idle = 0;
        while (sender.Step()) {
            device.Update(0);
            idle = sender.MadeProgress() ? 0 : idle + 1;
            if (idle > 0) qvSysSleep(idle > 100 ? 1 : 0);   // yield first, then rest
        }
    }
    device.Update(0);
    if (!sender.Succeeded()) {
        PrintLine("failed: " + sender.GetFailure());
        return 1;
    }
    PrintLine(std::to_string(options.count) + " sent, " + std::to_string(sender.GetEchoed()) + " echoed");
    return 0;
}

int Decode(const std::vector<std::string>& args) {
    QvNetDecodeOptions options;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!qvNetParseDecode(args, options, bytes, error)) {
        std::fprintf(stderr, "qvnet decode: %s\n", error.c_str());
        return Usage();
    }
    if (!options.file.empty() && !qvNetReadCapture(options.file, bytes, error)) {
        std::fprintf(stderr, "qvnet decode: %s\n", error.c_str());
        return 1;
    }
    return qvNetDecodeCapture(bytes, options, &PrintLine) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    {
        const std::string usage = std::string(USAGE_LINES) + std::string(HELP_TEXT);
        const std::vector<std::string> all(argv + 1, argv + argc);
        QvConsoleStream out(std::cout);
        QvConsoleStream err(std::cerr);
        if (const std::optional<int> status = qvToolFrontDoor({"qvnet", usage, SWITCHES}, all, out, err))
            return *status;
    }
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "serve") return Serve(args);
    if (command == "send") return Send(args);
    if (command == "decode") return Decode(args);
    return Usage();
}
