// Frames built and parsed per second (plain, compressed, scrambled, both)
// against a plain copy of the same bytes, and loopback echo throughput of the
// qvnet sender against the qvnet server for 1 KB and 16 KB messages against
// plain non-blocking TCP sockets doing the same exchange in one thread.
#include "bench_alloc_count.h"   // the echo reports what a run allocates
#include "qv_mem_packet.h"
#include "qv_net_device.h"
#include "qv_net_packet.h"
#include "qvnet_app.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// Game-like content: small numbers and repeated names compress, noise does not.
std::vector<uint8_t> Content(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = (i % 16) < 10 ? uint8_t(i / 64) : uint8_t(x);
    }
    return bytes;
}

void BM_FrameBuildAndParse(benchmark::State& state) {
    const bool compress = state.range(1) & 1;
    const bool scramble = state.range(1) & 2;
    const std::vector<uint8_t> content = Content(size_t(state.range(0)));
    QvMemPacket packet(64000, 2040);
    packet.BeginWrite();
    packet.WriteData(content.data(), int32_t(content.size()));
    QvMemPacket received(64000, 2040);
    QV_NetPacket send;
    QV_NetPacket recv;
    uint8_t key[QV_NET_KEY_SIZE];
    qvNetMakeSessionKey(0x12345678, key);
    uint16_t seq = 0;
    for (auto _ : state) {
        send.Build(packet);
        send.SetSequence(seq);
        seq = qvNetNextSequence(seq);
        if (compress) send.Compress();
        if (scramble) send.Scramble(key, QV_NET_KEY_SIZE);
        recv.ParseHeader(send.GetData(), send.GetLength());
        if (recv.IsScrambled()) recv.Unscramble(key, QV_NET_KEY_SIZE);
        if (recv.IsCompressed() && !recv.Decompress()) state.SkipWithError("decompress failed");
        if (!recv.Unpack(received)) state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(received.GetBuffer());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameBuildAndParse)
    ->ArgNames({"bytes", "mode"})
    ->ArgsProduct({{64, 1024, 16384}, {0, 1, 2, 3}});   // mode: 1 compress, 2 scramble

// The floor: the same bytes copied in and out once, as building and unpacking do.
void BM_PlainCopy(benchmark::State& state) {
    const std::vector<uint8_t> content = Content(size_t(state.range(0)));
    std::vector<uint8_t> frame(content.size() + QV_NET_HEADER_SIZE);
    std::vector<uint8_t> out(content.size());
    for (auto _ : state) {
        std::memcpy(frame.data() + QV_NET_HEADER_SIZE, content.data(), content.size());
        std::memcpy(out.data(), frame.data() + QV_NET_HEADER_SIZE, content.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCopy)->Arg(64)->Arg(1024)->Arg(16384);

void Quiet(const std::string&) {}

// One engine runs both ends, so the figure covers framing, both send rings,
// the kernel's loopback and the checks of every echoed byte; between rounds
// that moved nothing it waits on its sockets.
void BM_LoopbackEcho(benchmark::State& state) {
    const int size = int(state.range(0));
    const bool compress = state.range(1) != 0;
    constexpr int COUNT = 2000;
    QV_NetDeviceStd device;
    if (!device.Init(nullptr)) {
        state.SkipWithError("network engine did not start");
        return;
    }
    QvNetEchoServer server(device, &Quiet);
    QvNetServeOptions serve;
    serve.seed = 0x2468;
    serve.compress = compress;
    if (!server.Start(serve)) {
        state.SkipWithError("cannot listen");
        return;
    }
    const int64_t allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        QvNetSender sender(device, &Quiet);
        QvNetSendOptions send;
        send.port = server.GetPort();
        send.count = COUNT;
        send.size = size;
        send.compress = compress;
        if (sender.Start(send)) {
            // The sender acts on what each update brought (a connection, echoes);
            // a round in which it sent nothing waits on the sockets, as the anchor polls.
            while (sender.Step()) {
                device.Update(0);
                if (!sender.Step()) break;
                if (!sender.MadeProgress()) device.Wait(QV_NET_WAIT_LIMIT_MS);
            }
        }
        if (!sender.Succeeded()) state.SkipWithError(sender.GetFailure().c_str());
    }
    // Making the sender and its connection, and the accepted end, allocate a
    // few times per run; a figure that grows with the message count means the
    // per-message path allocates.
    state.counters["allocs_per_run"] =
        double(g_allocations.load() - allocationsBefore) / double(std::max<int64_t>(1, state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * COUNT * size);
    state.SetItemsProcessed(int64_t(state.iterations()) * COUNT);
}
BENCHMARK(BM_LoopbackEcho)->ArgNames({"bytes", "compress"})->ArgsProduct({{1024, 16384}, {0, 1}})->UseRealTime();

// ---- the raw TCP anchor ------------------------------------------------------
// The same exchange without the engine: a new connection per run, messages of
// the same size behind a header of the same length, the sender's 64 KB window,
// a server that echoes each whole frame, and a check of every echoed byte
// against the sender's pattern, made and checked by the same functions the
// engine's sender uses, so the pattern weighs the same on both sides.

constexpr int RAW_WINDOW_BYTES = 64 * 1024;

int NonBlocking(int fd) {
    if (fd < 0) return fd;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One end of a connection: bytes waiting to go out, and a receive buffer
// whose bytes from inAt to inEnd are not yet consumed.
struct RawStream {
    int fd = -1;
    std::vector<uint8_t> out;
    size_t outAt = 0;
    std::vector<uint8_t> in = std::vector<uint8_t>(256 * 1024);
    size_t inAt = 0;
    size_t inEnd = 0;

    // False when the peer closed or the socket failed.
    bool Flush() {
        while (outAt < out.size()) {
            const ssize_t n = send(fd, out.data() + outAt, out.size() - outAt, MSG_NOSIGNAL);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
            outAt += size_t(n);
        }
        out.clear();
        outAt = 0;
        return true;
    }
    bool Fill() {
        std::memmove(in.data(), in.data() + inAt, inEnd - inAt);
        inEnd -= inAt;
        inAt = 0;
        while (inEnd < in.size()) {
            const ssize_t n = recv(fd, in.data() + inEnd, in.size() - inEnd, 0);
            if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            inEnd += size_t(n);
        }
        return true;
    }
    // The first whole frame not yet consumed (header included), or null.
    const uint8_t* NextFrame(size_t& length) {
        if (inEnd - inAt < size_t(QV_NET_HEADER_SIZE)) return nullptr;
        uint32_t content = 0;
        std::memcpy(&content, in.data() + inAt, sizeof content);
        if (inEnd - inAt < QV_NET_HEADER_SIZE + size_t(content)) return nullptr;
        const uint8_t* frame = in.data() + inAt;
        length = QV_NET_HEADER_SIZE + size_t(content);
        inAt += length;
        return frame;
    }
};

// Runs one connection of count messages over the two ends' buffers, kept
// from run to run as the engine keeps its own; an empty answer means all came back intact.
std::string RawEchoRun(int listener, const sockaddr_in& address, int count, int size, RawStream& client,
                       RawStream& server) {
    for (RawStream* end : {&client, &server}) {
        end->out.clear();
        end->outAt = end->inAt = end->inEnd = 0;
    }
    client.fd = NonBlocking(socket(AF_INET, SOCK_STREAM, 0));
    if (client.fd < 0) return "socket failed";
    if (connect(client.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        close(client.fd);
        return "connect failed";
    }
    pollfd waitAccept{listener, POLLIN, 0};
    if (poll(&waitAccept, 1, 5000) != 1 || (server.fd = NonBlocking(accept(listener, nullptr, nullptr))) < 0) {
        close(client.fd);
        return "accept failed";
    }
    const int window = std::max(1, RAW_WINDOW_BYTES / (size + QV_NET_HEADER_SIZE));
    std::vector<uint8_t> message(static_cast<size_t>(size));
    std::string failure;
    int sent = 0, echoed = 0;
    while (failure.empty() && echoed < count) {
        while (sent < count && sent - echoed < window) {
            qvNetFillPattern(sent, message.data(), size);
            uint8_t header[QV_NET_HEADER_SIZE] = {};
            const uint32_t length = uint32_t(size);
            std::memcpy(header, &length, sizeof length);
            client.out.insert(client.out.end(), header, header + QV_NET_HEADER_SIZE);
            client.out.insert(client.out.end(), message.begin(), message.end());
            ++sent;
        }
        if (!client.Flush() || !server.Fill()) failure = "connection lost";
        size_t length = 0;
        while (const uint8_t* frame = server.NextFrame(length)) server.out.insert(server.out.end(), frame, frame + length);
        if (!server.Flush() || !client.Fill()) failure = "connection lost";
        while (failure.empty()) {
            const uint8_t* frame = client.NextFrame(length);
            if (!frame) break;
            if (length != size_t(QV_NET_HEADER_SIZE + size)) {
                failure = "mismatch at message " + std::to_string(echoed) + ": " + std::to_string(length) + " bytes";
                break;
            }
            const uint8_t* data = frame + QV_NET_HEADER_SIZE;
            if (const int at = qvNetCheckPattern(echoed, data, size); at != size) {
                failure = "mismatch at message " + std::to_string(echoed) + " byte " + std::to_string(at);
                break;
            }
            ++echoed;
        }
        // Wait only when nothing can be sent and all received bytes are used.
        if (failure.empty() && echoed < count && !(sent < count && sent - echoed < window)) {
            pollfd fds[2] = {{client.fd, short(POLLIN | (client.out.empty() ? 0 : POLLOUT)), 0},
                             {server.fd, short(POLLIN | (server.out.empty() ? 0 : POLLOUT)), 0}};
            if (poll(fds, 2, 5000) <= 0) failure = "timeout";
        }
    }
    close(client.fd);
    close(server.fd);
    return failure;
}

void BM_RawTcpEcho(benchmark::State& state) {
    const int size = int(state.range(0));
    constexpr int COUNT = 2000;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) close(listener);
        state.SkipWithError("cannot listen");
        return;
    }
    // Fresh 256 KB receive buffers every run would be mapped and faulted in
    // again whenever the allocator hands them back to the system.
    RawStream client, server;
    for (auto _ : state) {
        const std::string failure = RawEchoRun(listener, address, COUNT, size, client, server);
        if (!failure.empty()) state.SkipWithError(failure.c_str());
    }
    close(listener);
    state.SetBytesProcessed(int64_t(state.iterations()) * COUNT * size);
    state.SetItemsProcessed(int64_t(state.iterations()) * COUNT);
}
BENCHMARK(BM_RawTcpEcho)->ArgName("bytes")->Arg(1024)->Arg(16384)->UseRealTime();

}  // namespace
