// Input to handler: a key event pushed into the platform queue, removed and
// dispatched as one pump pass does, until the "WindowKeyDown" listener runs;
// the same through the whole pump (Run), timed from the push to the handler;
// and the wake-ups and processor time of a minimised window's idle pump.
// Runs on whatever video driver is set (SDL_VIDEODRIVER=dummy without a display).
#include "qv_base_events.h"
#include "qv_bench.h"
#include "qv_event.h"
#include "qv_object.h"
#include "qv_window.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

using namespace qv_base;

class CKeyListener : public QvObject {
    QV_OBJECT_DECLARE(CKeyListener)
public:
    void OnKey(void*, char) { ++m_iKeys; }
    int64_t m_iKeys = 0;
};
QV_EVENT_MAP_NONE(CKeyListener)
QV_OBJECT_IMPLEMENT(CKeyListener, QvObject, 0);

void BM_KeyToHandler(benchmark::State& state) {
    qvEventSystemStartup();
    qvObjectSystemInit();
    {
        QvEventBroadcast broadcast;
        broadcast.Init();
        CKeyListener listener;
        broadcast.AddListener(&g_evWindowKeyDown, &listener, &CKeyListener::OnKey);
        qv_graph::QvWin32Window window;
        window.m_pEventBroadcast = &broadcast;
        window.m_dwCreateFlags = QV_SYS_WINDOW_HIDDEN;
        if (!window.Create("bench", 0, 0, 64, 64)) {
            state.SkipWithError("no video driver");
        } else {
            QvSysEvent event;
            while (qvSysWindowPollEvent(window.GetHandle(), event)) {}
            for (auto _ : state) {
                qv_sys_test::PushKey(window.GetHandle(), qv_sys_test::SC_A, true);
                while (qvSysWindowPollEvent(window.GetHandle(), event)) window.WindowProc(event);
            }
            if (listener.m_iKeys != int64_t(state.iterations())) state.SkipWithError("keys lost");
        }
        broadcast.Shutdown();
    }
    qvObjectSystemShutdown();
    qvEventSystemShutdown();
}
BENCHMARK(BM_KeyToHandler);

using BenchClock = std::chrono::steady_clock;

class CPumpListener : public QvObject {
    QV_OBJECT_DECLARE(CPumpListener)
public:
    void OnKey(void*, char) {
        m_latency += BenchClock::now() - m_pushed;
        ++m_iKeys;
    }
    void OnTick(void*) { ++m_iTicks; }
    BenchClock::time_point m_pushed;
    BenchClock::duration m_latency{};
    int64_t m_iKeys = 0;
    int64_t m_iTicks = 0;
};
QV_EVENT_MAP_NONE(CPumpListener)
QV_OBJECT_IMPLEMENT(CPumpListener, QvObject, 0);

// Runs body with a hidden window on a started event system; skips without video.
template <class Body>
void WithWindow(benchmark::State& state, Body body) {
    qvEventSystemStartup();
    qvObjectSystemInit();
    {
        QvEventBroadcast broadcast;
        broadcast.Init();
        CPumpListener listener;
        broadcast.AddListener(&g_evWindowKeyDown, &listener, &CPumpListener::OnKey);
        broadcast.AddListener(&g_evWindowTick, &listener, &CPumpListener::OnTick);
        qv_graph::QvWin32Window window;
        window.m_pEventBroadcast = &broadcast;
        window.m_dwCreateFlags = QV_SYS_WINDOW_HIDDEN;
        if (!window.Create("bench", 0, 0, 64, 64)) {
            state.SkipWithError("no video driver");
        } else {
            QvSysEvent event;
            while (qvSysWindowPollEvent(window.GetHandle(), event)) {}
            body(window, listener);
        }
        broadcast.Shutdown();
    }
    qvObjectSystemShutdown();
    qvEventSystemShutdown();
}

// A key through the pump: pushed, then one Run that removes and dispatches it
// before its idle passes; the counter is the push-to-handler time (goal: under 50 us).
void BM_KeyThroughPump(benchmark::State& state) {
    WithWindow(state, [&](qv_graph::QvWin32Window& window, CPumpListener& listener) {
        for (auto _ : state) {
            listener.m_pushed = BenchClock::now();
            qv_sys_test::PushKey(window.GetHandle(), qv_sys_test::SC_A, true);
            window.Run(1);
        }
        if (listener.m_iKeys != int64_t(state.iterations())) state.SkipWithError("keys lost");
        state.counters["latency_us"] =
            std::chrono::duration<double, std::micro>(listener.m_latency).count() / double(listener.m_iKeys);
    });
}
BENCHMARK(BM_KeyThroughPump)->Unit(benchmark::kMicrosecond);

// A minimised window's pump for one second of real time: it sleeps 100 ms per
// pass, so about ten wake-ups a second and almost no processor time.
void BM_MinimisedIdlePump(benchmark::State& state) {
    WithWindow(state, [&](qv_graph::QvWin32Window& window, CPumpListener& listener) {
        qv_sys_test::PushWindowEvent(window.GetHandle(), qv_sys_test::WindowEvent::Minimised);
        double cpuSeconds = 0, realSeconds = 0;
        for (auto _ : state) {
            timespec cpu0{}, cpu1{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
            const BenchClock::time_point t0 = BenchClock::now();
            window.Run(1000);
            realSeconds += std::chrono::duration<double>(BenchClock::now() - t0).count();
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
            cpuSeconds += double(cpu1.tv_sec - cpu0.tv_sec) + double(cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
        }
        state.counters["wakeups_per_s"] = double(listener.m_iTicks) / realSeconds;
        state.counters["cpu_percent"] = 100.0 * cpuSeconds / realSeconds;
    });
}
BENCHMARK(BM_MinimisedIdlePump)->Iterations(qv_bench::Iterations(2))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
