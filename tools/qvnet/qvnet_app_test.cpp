/*
 * Runs the echo server and the sender against each other over loopback, and checks the pattern
 * functions and the option parsers by themselves. Server, sender and engine share the test's
 * thread, so nothing moves unless the test steps it: Step hands messages over and Update gives the
 * engine its turn. The stepping loops are capped by a count, so a stalled run ends as a failed
 * check instead of a hang. The device is declared before the server and sender that hold a
 * reference to it, so it is destroyed after them.
 */
#include "qvnet_app.h"

#include "qv_net_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// QvNetPrint is a plain function pointer and can carry no state, so the printed lines go to a
// global. A test that reads it has to clear it first, or lines of an earlier run would satisfy its
// checks.
std::vector<std::string> g_lines;
void Record(const std::string& line) { g_lines.push_back(line); }

struct EchoResult {
    bool ok = false;
    int echoed = 0;
    std::string failure;
};

// Server and sender side by side on one engine, stepped until the sender ends.
EchoResult EchoRun(const QvNetServeOptions& serve, QvNetSendOptions send) {
    g_lines.clear();
    QV_NetDeviceStd device;
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function returning
    // EchoResult cannot do.
    EXPECT_TRUE(device.Init(nullptr));
    QvNetEchoServer server(device, &Record);
    EXPECT_TRUE(server.Start(serve));
    // The options leave the server's port at 0, so the port to connect to is known only after
    // Start. This is why send is taken by value.
    send.port = server.GetPort();
    QvNetSender sender(device, &Record);
    EchoResult run;
    if (sender.Start(send)) {
        for (int i = 0; i < 200000 && sender.Step(); ++i) device.Update(0);
    }
    // The loop ends on Step's false without another Update, so these are the engine's last turns
    // before the results are copied out.
    device.Update(0);
    device.Update(0);
    run.ok = sender.Succeeded();
    run.echoed = sender.GetEchoed();
    run.failure = sender.GetFailure();
    return run;
}

bool HasLineStarting(const std::string& prefix) {
    for (const std::string& line : g_lines) {
        // Searching backwards from position 0 can match only at position 0, which makes this a
        // prefix test.
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace

// The block-wise fill gives qvNetPatternByte's bytes across block edges, and
// the check finds the first byte that differs, or none.
TEST(QvNetTool, PatternFillAndCheckAgreeWithTheByteRule) {
    for (int message : {0, 1, 19, 255, 70001}) {
        // 255, 256 and 257 lie around one block edge; 16387 is 64 blocks of 256 and 3 bytes more.
        for (int size : {0, 1, 255, 256, 257, 1024, 16387}) {
            SCOPED_TRACE(testing::Message() << message << "/" << size);
            // One guard byte follows the message, which also keeps the buffer non-empty for size
            // 0.
            std::vector<uint8_t> bytes(size_t(size) + 1, 0xEE);
            qvNetFillPattern(message, bytes.data(), size);
            for (int i = 0; i < size; ++i) ASSERT_EQ(bytes[size_t(i)], qvNetPatternByte(message, i)) << i;
            EXPECT_EQ(bytes[size_t(size)], 0xEE);   // nothing past the end
            EXPECT_EQ(qvNetCheckPattern(message, bytes.data(), size), size);
            for (int wrong : {0, 255, 256, size - 1, size / 2}) {
                // Small sizes drop out here: size 0 tests no position at all, since size - 1 is -1
                // and 0 is not below 0.
                if (wrong < 0 || wrong >= size) continue;
                std::vector<uint8_t> changed(bytes);
                changed[size_t(wrong)] ^= 0x10;
                // 300 bytes further on is always in a later block, so a check that reports the
                // last differing block would fail.
                if (wrong + 300 < size) changed[size_t(wrong + 300)] ^= 1;   // a later difference too
                EXPECT_EQ(qvNetCheckPattern(message, changed.data(), size), wrong);
            }
            if (size > 0) {
                // Neighbouring messages must differ in their very first byte, so an echo in the
                // wrong order shows at index 0.
                EXPECT_EQ(qvNetCheckPattern(message + 1, bytes.data(), size), 0);
            }
        }
    }
}

TEST(QvNetTool, EchoesEveryMessageIntact) {
    struct Case {
        std::optional<int32_t> seed;
        bool compress;
        int count;
        int size;
    };
    // The last case sends no messages: the run must still connect and succeed, with zero echoes.
    const Case cases[] = {
        {0, false, 50, 100}, {0, true, 50, 100}, {123456, false, 20, 3000},
        {123456, true, 20, 3000}, {std::nullopt, true, 5, 64000}, {7, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed.value_or(-1) << " compress " << c.compress << " size "
                                        << c.size);
        QvNetServeOptions serve;
        serve.seed = c.seed;
        serve.compress = c.compress;
        QvNetSendOptions send;
        send.count = c.count;
        send.size = c.size;
        send.compress = c.compress;
        const EchoResult run = EchoRun(serve, send);
        EXPECT_TRUE(run.ok) << run.failure;
        EXPECT_EQ(run.echoed, c.count);
        EXPECT_TRUE(HasLineStarting("listening on 127.0.0.1:"));
        EXPECT_TRUE(HasLineStarting("connect 127.0.0.1:"));
    }
}

// An echo's room in the window is refilled from the receive notify, so the
// run goes on through engine updates alone once the first window has left,
// and the next Step counts the echoes that came back as progress.
TEST(QvNetTool, SenderRefillsItsWindowAsEchoesArrive) {
    g_lines.clear();
    QV_NetDeviceStd device;
    ASSERT_TRUE(device.Init(nullptr));
    QvNetEchoServer server(device, &Record);
    QvNetServeOptions serve;
    serve.seed = 99;
    ASSERT_TRUE(server.Start(serve));
    QvNetSender sender(device, &Record);
    QvNetSendOptions send;
    send.port = server.GetPort();
    send.size = 16000;   // a window of four
    // With a window of four, at least eight of the twelve must leave from the receive notify, as
    // Step is not called again once something was sent.
    send.count = 12;
    send.compress = false;
    ASSERT_TRUE(sender.Start(send));
    bool sent = false;
    for (int i = 0; i < 1000 && !sent; ++i) {
        ASSERT_TRUE(sender.Step());
        sent = sender.MadeProgress();
        device.Update(0);
        device.Wait(5);
    }
    ASSERT_TRUE(sent);
    for (int i = 0; i < 1000 && sender.GetEchoed() < send.count; ++i) {
        device.Update(0);
        device.Wait(5);
    }
    EXPECT_EQ(sender.GetEchoed(), send.count);
    // The run is over, so Step answers false, yet it still reports progress because echoes arrived
    // since the previous Step.
    EXPECT_FALSE(sender.Step());
    EXPECT_TRUE(sender.MadeProgress());
    EXPECT_TRUE(sender.Succeeded()) << sender.GetFailure();
}

TEST(QvNetTool, SenderReportsARefusedConnection) {
    g_lines.clear();
    QV_NetDeviceStd device;
    ASSERT_TRUE(device.Init(nullptr));
    int port = 0;
    {
        // The inner scope destroys the server, which leaves a port number that was just in use but
        // has no listener.
        QvNetEchoServer server(device, &Record);
        QvNetServeOptions serve;
        ASSERT_TRUE(server.Start(serve));
        port = server.GetPort();
    }
    device.Update(0);
    QvNetSender sender(device, &Record);
    QvNetSendOptions send;
    send.port = port;
    // The refusal may show in Start or in a later Step; either way a reason must be set.
    if (sender.Start(send)) {
        for (int i = 0; i < 100000 && sender.Step(); ++i) device.Update(0);
    }
    EXPECT_FALSE(sender.Succeeded());
    EXPECT_FALSE(sender.GetFailure().empty());
}

TEST(QvNetTool, ParsesOptions) {
    QvNetServeOptions serve;
    std::string error;
    EXPECT_TRUE(qvNetParseServe({"--port", "0", "--seed", "-5", "--compress", "0"}, serve, error));
    EXPECT_EQ(serve.seed, -5);
    EXPECT_FALSE(serve.compress);
    struct Bad {
        std::vector<std::string> args;
        bool send;
    };
    // Each row holds a single fault, so the rejection can be pinned to it; the flag picks the
    // parser.
    const Bad bad[] = {
        {{}, false},
        {{"--port"}, false},
        {{"--port", "70000"}, false},
        {{"--port", "1", "--compress", "2"}, false},
        {{"--port", "1", "--other", "2"}, false},
        {{"--port", "12x"}, true},
        {{"--port", "1", "--size", "0"}, true},
        {{"--port", "1", "--size", "64001"}, true},
        {{"--port", "1", "--count", "-1"}, true},
        {{"--host", "", "--port", "1"}, true},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(testing::PrintToString(b.args));
        QvNetSendOptions send;
        QvNetServeOptions s;
        // Cleared for each row, or the last row's reason would hide a parser that gives none.
        error.clear();
        EXPECT_FALSE(b.send ? qvNetParseSend(b.args, send, error) : qvNetParseServe(b.args, s, error));
        EXPECT_FALSE(error.empty());
    }
    QvNetSendOptions send;
    // 64000 is the largest size accepted, the other side of the 64001 row above.
    EXPECT_TRUE(qvNetParseSend({"--host", "h", "--port", "9", "--count", "3", "--size", "64000"}, send, error));
    EXPECT_EQ(send.host, "h");
    EXPECT_EQ(send.size, 64000);
}
