#include "qvrun_window.h"

#include "qv_base_events.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"
#include "qv_window.h"

using namespace qv_base;

namespace {

constexpr uint8_t VK_ESCAPE = 0x1B;

class CRunWindowListener : public QvObject {
public:
    CRunWindowListener(qv_graph::QvWindow& window, long frames) : m_window(window), m_nLimit(frames) {}

    void OnClose() { Quit(QvRunWindowEnd::Closed); }
    void OnKeyDown(void*, char key) {
        if (uint8_t(key) == VK_ESCAPE) Quit(QvRunWindowEnd::Escape);
    }
    void OnTick(void*) {
        ++m_result.nFrames;
        if (m_nLimit > 0 && m_result.nFrames >= m_nLimit) Quit(QvRunWindowEnd::Frames);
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
};

}  // namespace

QvRunWindowResult qvRunWindow(qv_graph::QvWindow& window, QvEventBroadcast& broadcast, long frames,
                              uint32_t frameMs) {
    window.m_bTrackMouseMove = true;
    window.m_bHandleSetCursor = true;
    window.m_bCaptureMouse = true;
    window.m_bInterceptClose = true;
    window.m_iFrameInterval = frameMs;
    CRunWindowListener listener(window, frames);
    broadcast.AddListener(&g_evwnd_close, &listener, &CRunWindowListener::OnClose);
    broadcast.AddListener(&g_evWindowKeyDown, &listener, &CRunWindowListener::OnKeyDown);
    broadcast.AddListener(&g_evWindowTick, &listener, &CRunWindowListener::OnTick);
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
