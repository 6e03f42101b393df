#include "qvrun_window.h"

#include "qv_base_events.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"
#include "qv_window.h"

#include <functional>
#include <utility>

using namespace qv_base;

namespace {

constexpr uint8_t VK_ESCAPE = 0x1B;

class CRunWindowListener : public QvObject {
public:
    CRunWindowListener(qv_graph::QvWindow& window, long frames, std::function<void()> afterFirstFrame)
        : m_window(window), m_nLimit(frames), m_afterFirstFrame(std::move(afterFirstFrame)) {}

    void OnClose() { Quit(QvRunWindowEnd::Closed); }
    void OnKeyDown(void*, char key) {
        if (uint8_t(key) == VK_ESCAPE) Quit(QvRunWindowEnd::Escape);
    }
    void OnTick(void*) {
        ++m_result.nFrames;
        if (m_nLimit > 0 && m_result.nFrames >= m_nLimit) Quit(QvRunWindowEnd::Frames);
    }
    void OnFrameDone() {
        if (!m_afterFirstFrame) return;
        // Moved out first: what it runs may raise events of its own.
        const std::function<void()> call = std::move(m_afterFirstFrame);
        m_afterFirstFrame = nullptr;
        call();
    }
    QvRunWindowResult m_result;

private:
    void Quit(QvRunWindowEnd end) {
        if (m_bQuit) return;
        m_bQuit = true;
        m_result.end = end;
        m_window.PostQuit(0);
    }
    qv_graph::QvWindow& m_window;
    long m_nLimit;
    bool m_bQuit = false;
    std::function<void()> m_afterFirstFrame;
};

}  // namespace

QvRunWindowResult qvRunWindow(qv_graph::QvWindow& window, QvEventBroadcast& broadcast, long frames,
                              uint32_t frameMs, std::function<void()> afterFirstFrame) {
    window.m_bTrackMouseMove = true;
    window.m_bHandleSetCursor = true;
    window.m_bCaptureMouse = true;
    window.m_bInterceptClose = true;
    window.m_iFrameInterval = frameMs;
    CRunWindowListener listener(window, frames, std::move(afterFirstFrame));
    broadcast.AddListener(&g_evwnd_close, &listener, &CRunWindowListener::OnClose);
    broadcast.AddListener(&g_evWindowKeyDown, &listener, &CRunWindowListener::OnKeyDown);
    broadcast.AddListener(&g_evWindowTick, &listener, &CRunWindowListener::OnTick);
    broadcast.AddListener(&g_evEngineTickEnd, &listener, &CRunWindowListener::OnFrameDone);
    listener.m_result.iCode = window.Run(0);
    return listener.m_result;
}

const char* qvRunWindowEndName(QvRunWindowEnd end) {
    switch (end) {
        case QvRunWindowEnd::Closed: return "closed";
        case QvRunWindowEnd::Escape: return "Esc";
        case QvRunWindowEnd::Frames: return "frames";
    }
    return "frames";
}
