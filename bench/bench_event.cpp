// Event dispatch, the event queue and the packet buffer: immediate broadcasts
// to 1 and 10 listeners against an indirect virtual call; posting and
// servicing 128 to pool-size queued events whose delays append at the tail,
// fall at random or fall ever earlier; packet writes and reads in bytes per
// second.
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

// Measures what an event costs on its different ways to a handler, with a bare virtual call as the
// yardstick, and how fast packets are filled and read. One event with an int argument serves all
// the event benchmarks, and the listener only adds up what arrives. The queue benchmarks set the
// global clock by hand, so posting and servicing become separate steps and the one not measured
// can run with the timing paused. EventSystem must be alive before a listener is made and must
// outlive it.
QvEventDef g_evBenchTick("bench_tick", "d");

class CBenchListener : public QvObject {
    QV_OBJECT_DECLARE(CBenchListener)
public:
    void OnTick(int value) { m_iSum += value; }
    int64_t m_iSum = 0;
};
// The map ties the event to OnTick for sends and posts made on the object itself. The broadcast
// benchmark names the handler in AddListener instead.
QV_EVENT_MAP_BEGIN(CBenchListener)
QV_EVENT_HANDLER(g_evBenchTick, &CBenchListener::OnTick)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CBenchListener, QvObject, 0);

// The anchor: one call through a vtable. Two implementations chosen at run
// time keep the compiler from resolving it, as nothing can resolve the
// broadcast's call through its handler table.
struct IDirect {
    virtual ~IDirect() = default;
    virtual void OnTick(int value) = 0;
};
struct DirectSum final : IDirect {
    void OnTick(int value) override;
    int64_t m_iSum = 0;
};
struct DirectBits final : IDirect {
    void OnTick(int value) override;
    int64_t m_iBits = 0;
};
// Kept out of line so that a real call is timed. The two bodies differ, one adding and one using
// exclusive or, so they cannot be folded into one function.
[[gnu::noinline]] void DirectSum::OnTick(int value) { m_iSum += value; }
[[gnu::noinline]] void DirectBits::OnTick(int value) { m_iBits ^= value; }

// The event system for the length of one benchmark.
struct EventSystem {
    QvEventBroadcast broadcast;
    EventSystem() {
        qvEventSystemStartup();
        qvObjectSystemInit();
        broadcast.Init();
        qvSetEngineBroadcast(&broadcast);
    }
    // Undoes the constructor in reverse, and takes the broadcast out of the engine before shutting
    // it down. Listeners declared after an EventSystem are destroyed first, while the system still
    // runs.
    ~EventSystem() {
        qvSetEngineBroadcast(nullptr);
        broadcast.Shutdown();
        qvObjectSystemShutdown();
        qvEventSystemShutdown();
    }
};

void BM_DirectVirtualCall(benchmark::State& state) {
    DirectSum sum;
    DirectBits bits;
    int choice = 0;
    // Makes the compiler treat choice as unknown. It stays 0 in fact, so the calls go to sum.
    benchmark::DoNotOptimize(choice);
    IDirect* target = choice == 0 ? static_cast<IDirect*>(&sum) : static_cast<IDirect*>(&bits);
    benchmark::DoNotOptimize(target);
    int value = 0;
    for (auto _ : state) target->OnTick(++value);
    benchmark::DoNotOptimize(sum.m_iSum);
    benchmark::DoNotOptimize(bits.m_iBits);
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
    // An item is one broadcast, not one delivery: with 10 listeners each item stands for 10
    // handler calls.
    state.SetItemsProcessed(state.iterations());
    // The listeners go while the broadcast they are registered with is still up.
    listeners.clear();
}
BENCHMARK(BM_BroadcastSend)->Arg(1)->Arg(10);

// Sends straight to one object, so only the object's own handler map is used and no listener list
// is walked.
void BM_ObjectSend(benchmark::State& state) {
    EventSystem system;
    CBenchListener listener;
    int value = 0;
    for (auto _ : state) listener.SendEvent(&g_evBenchTick, ++value);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectSend);

// Delays of queued posts: all 0 (each post goes to the tail), random from a
// fixed seed over 5 seconds, or falling (each post is due before all queued).
enum class DelayOrder { Tail, Random, Descending };

// The generator is a xorshift with a fixed nonzero seed, so each run gets the same delays. Random
// delays lie in 0 to 4999. Descending delays count down to 1: a count of 4 gives 4, 3, 2, 1.
std::vector<int> Delays(DelayOrder order, int count) {
    std::vector<int> delays(size_t(count), 0);
    uint32_t x = 2463534242u;
    for (int i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if (order == DelayOrder::Random) delays[size_t(i)] = int(x % 5000);
        if (order == DelayOrder::Descending) delays[size_t(i)] = count - i;
    }
    return delays;
}

// Posts are made at second 1000 and serviced at 1010, when all are due.
void PostAll(CBenchListener& listener, const std::vector<int>& delays) {
    // The clock is set back each time, because ServiceAll left it ten seconds ahead.
    qvBaseClock = {1000, 0};
    for (size_t i = 0; i < delays.size(); ++i) listener.PostEvent(&g_evBenchTick, delays[i], int(i));
}

void ServiceAll() {
    // Ten seconds after the posts, so each delay must stay below that. The largest descending
    // delay equals the number of events, which limits how large a queue can be tested this way.
    qvBaseClock = {1010, 0};
    QvEvent::ServiceEvents();
}

void BM_QueuePost(benchmark::State& state, DelayOrder order) {
    EventSystem system;
    CBenchListener listener;
    const std::vector<int> delays = Delays(order, int(state.range(0)));
    for (auto _ : state) {
        PostAll(listener, delays);
        state.PauseTiming();
        // Empties the queue outside the timing, so each iteration posts into an empty queue and a
        // run at the pool's size finds its events free again.
        ServiceAll();
        if (QvEvent::GetQueuedCount() != 0) state.SkipWithError("events left in the queue");
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(listener.m_iSum);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_QueueService(benchmark::State& state, DelayOrder order) {
    EventSystem system;
    CBenchListener listener;
    const std::vector<int> delays = Delays(order, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Refilling is not timed, so the figure holds the servicing alone.
        PostAll(listener, delays);
        state.ResumeTiming();
        ServiceAll();
    }
    if (QvEvent::GetQueuedCount() != 0) state.SkipWithError("events left in the queue");
    benchmark::DoNotOptimize(listener.m_iSum);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void QueueSizes(benchmark::internal::Benchmark* bench) {
    for (int count : {128, 2048}) bench->Arg(count);
    // The pool's size is the largest load. It is left out when it is 2048, which would register
    // the same size twice.
    if (QV_EVENT_POOL_SIZE != 2048) bench->Arg(QV_EVENT_POOL_SIZE);
}

BENCHMARK_CAPTURE(BM_QueuePost, tail, DelayOrder::Tail)->Apply(QueueSizes);
BENCHMARK_CAPTURE(BM_QueuePost, random, DelayOrder::Random)->Apply(QueueSizes);
BENCHMARK_CAPTURE(BM_QueuePost, descending, DelayOrder::Descending)->Apply(QueueSizes);
BENCHMARK_CAPTURE(BM_QueueService, tail, DelayOrder::Tail)->Apply(QueueSizes);
BENCHMARK_CAPTURE(BM_QueueService, random, DelayOrder::Random)->Apply(QueueSizes);
BENCHMARK_CAPTURE(BM_QueueService, descending, DelayOrder::Descending)->Apply(QueueSizes);

// A record of mixed fields as network messages carry them.
void WriteRecord(QvMemPacket& packet, int32_t i) {
    // The narrow fields keep only the low bits: 300 is written as 300 in 16 bits but as 44 in 8.
    // BM_PacketRead must read the fields in this same order.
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
        // Writes until a record no longer fits and raises the error flag. BeginWrite has to clear
        // that flag, or the next iteration would write nothing.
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
    // A record is 11 bytes of numbers and a 12-letter string, so 64 free bytes leave ample room
    // and no write fails. The reads below then meet only whole records.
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
