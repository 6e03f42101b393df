// Input to handler: a key event pushed into the platform queue, removed and
// dispatched as one pump pass does, until the "WindowKeyDown" listener runs.
// Runs on whatever video driver is set (SDL_VIDEODRIVER=dummy without a display).
#include "qv_base_events.h"
#include "qv_event.h"
#include "qv_object.h"
#include "qv_window.h"

#include <benchmark/benchmark.h>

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

}  // namespace
