// Frames built and parsed per second (plain, compressed, scrambled, both)
// against a plain copy of the same bytes, and loopback echo throughput of the
// qvnet sender against the qvnet server for 1 KB and 16 KB messages.
#include "qv_mem_packet.h"
#include "qv_net_device.h"
#include "qv_net_packet.h"
#include "qvnet_app.h"

#include <benchmark/benchmark.h>

#include <cstring>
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
// the kernel's loopback and the checks of every echoed byte.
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
    for (auto _ : state) {
        QvNetSender sender(device, &Quiet);
        QvNetSendOptions send;
        send.port = server.GetPort();
        send.count = COUNT;
        send.size = size;
        send.compress = compress;
        if (sender.Start(send)) {
            while (sender.Step()) device.Update(0);
        }
        if (!sender.Succeeded()) state.SkipWithError(sender.GetFailure().c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * COUNT * size);
    state.SetItemsProcessed(int64_t(state.iterations()) * COUNT);
}
BENCHMARK(BM_LoopbackEcho)->ArgNames({"bytes", "compress"})->ArgsProduct({{1024, 16384}, {0, 1}})->UseRealTime();

}  // namespace
