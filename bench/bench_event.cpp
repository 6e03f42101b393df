// Event dispatch, the event queue and the packet buffer: immediate broadcasts
// to 1 and 10 listeners against a direct virtual call, servicing 2,048 queued
// events, and packet writes and reads in bytes per second.
#include "qv_clock.h"
#include "qv_event.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace qv_base;

QvEventDef g_evBenchTick("bench_tick", "d");

class CBenchListener : public QvObject {
    QV_OBJECT_DECLARE(CBenchListener)
public:
    void OnTick(int value) { m_iSum += value; }
    int64_t m_iSum = 0;
};
QV_EVENT_MAP_BEGIN(CBenchListener)
QV_EVENT_HANDLER(g_evBenchTick, &CBenchListener::OnTick)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CBenchListener, QvObject, 0);

struct IDirect {
    virtual ~IDirect() = default;
    virtual void OnTick(int value) = 0;
};
struct Direct final : IDirect {
    void OnTick(int value) override { m_iSum += value; }
    int64_t m_iSum = 0;
};

// The event system for the length of one benchmark.
struct EventSystem {
    QvEventBroadcast broadcast;
    EventSystem() {
        qvEventSystemStartup();
        qvObjectSystemInit();
        broadcast.Init();
        qvSetEngineBroadcast(&broadcast);
    }
    ~EventSystem() {
        qvSetEngineBroadcast(nullptr);
        broadcast.Shutdown();
        qvObjectSystemShutdown();
        qvEventSystemShutdown();
    }
};

void BM_DirectVirtualCall(benchmark::State& state) {
    std::unique_ptr<IDirect> target = std::make_unique<Direct>();
    IDirect* volatile pointer = target.get();
    int value = 0;
    for (auto _ : state) pointer->OnTick(++value);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectVirtualCall);

void BM_BroadcastSend(benchmark::State& state) {
    EventSystem system;
    std::vector<std::unique_ptr<CBenchListener>> listeners;
    for (int i = 0; i < state.range(0); ++i) {
        listeners.push_back(std::make_unique<CBenchListener>());
        system.broadcast.AddListener(&g_evBenchTick, listeners.back().get(), &CBenchListener::OnTick);
    }
    int value = 0;
    for (auto _ : state) system.broadcast.SendEvent(&g_evBenchTick, ++value);
    state.SetItemsProcessed(state.iterations());
    listeners.clear();
}
BENCHMARK(BM_BroadcastSend)->Arg(1)->Arg(10);

void BM_ObjectSend(benchmark::State& state) {
    EventSystem system;
    CBenchListener listener;
    int value = 0;
    for (auto _ : state) listener.SendEvent(&g_evBenchTick, ++value);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectSend);

void BM_QueueService2048(benchmark::State& state) {
    EventSystem system;
    CBenchListener listener;
    qvBaseClock = {1000, 0};
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < QV_EVENT_POOL_SIZE; ++i) listener.PostEvent(&g_evBenchTick, i & 7, i);
        state.ResumeTiming();
        qvBaseClock.m_iMilliseconds = 10;
        QvEvent::ServiceEvents();
        qvBaseClock.m_iMilliseconds = 0;
    }
    state.SetItemsProcessed(state.iterations() * QV_EVENT_POOL_SIZE);
}
BENCHMARK(BM_QueueService2048);

void BM_QueuePostAndService2048(benchmark::State& state) {
    EventSystem system;
    CBenchListener listener;
    qvBaseClock = {1000, 0};
    for (auto _ : state) {
        for (int i = 0; i < QV_EVENT_POOL_SIZE; ++i) listener.PostEvent(&g_evBenchTick, 0, i);
        QvEvent::ServiceEvents();
    }
    state.SetItemsProcessed(state.iterations() * QV_EVENT_POOL_SIZE);
}
BENCHMARK(BM_QueuePostAndService2048);

// A record of mixed fields as network messages carry them.
void WriteRecord(QvMemPacket& packet, int32_t i) {
    packet.WriteValue(int32_t(i));
    packet.WriteValue(uint16_t(i));
    packet.WriteValue(float(i));
    packet.WriteValue(uint8_t(i));
    packet.WriteString("a short name");
}

void BM_PacketWrite(benchmark::State& state) {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    int64_t bytes = 0;
    for (auto _ : state) {
        packet.BeginWrite();
        for (int32_t i = 0; !packet.IsError(); ++i) WriteRecord(packet, i);
        bytes += packet.GetBytePos();
        benchmark::DoNotOptimize(packet.GetBuffer());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PacketWrite);

void BM_PacketRead(benchmark::State& state) {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    int32_t records = 0;
    while (packet.GetBytePos() + 64 < QvMemPacket::MAX_BYTES) {
        WriteRecord(packet, records);
        ++records;
    }
    const int32_t written = packet.GetBytePos();
    int64_t bytes = 0;
    for (auto _ : state) {
        packet.BeginRead();
        int64_t sum = 0;
        for (int32_t r = 0; r < records; ++r) {
            int32_t a = 0;
            uint16_t b = 0;
            float c = 0;
            uint8_t d = 0;
            const char* text = nullptr;
            packet.ReadValue(a);
            packet.ReadValue(b);
            packet.ReadValue(c);
            packet.ReadValue(d);
            packet.ReadString(text);
            sum += a + b + d;
        }
        benchmark::DoNotOptimize(sum);
        bytes += written;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PacketRead);

}  // namespace
