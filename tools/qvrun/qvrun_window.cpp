/*
 * Pumps a window until a close, Esc or the frame limit ends it. qvRunWindow puts a listener on the
 * broadcast for the length of the run; its handlers count frames, advance the optional frame clock
 * and post the quit that makes Run return. The result is gathered in the listener and copied out
 * at the end.
 */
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
    CRunWindowListener(qv_graph::QvWindow& window, long frames, std::function<void()> afterFirstFrame,
                       QvRunFrameClock* frameClock)
        : m_window(window), m_nLimit(frames), m_afterFirstFrame(std::move(afterFirstFrame)), m_pFrameClock(frameClock) {}

    void OnClose() { Quit(QvRunWindowEnd::Closed); }
    void OnKeyDown(void*, char key) {
        if (uint8_t(key) == VK_ESCAPE) Quit(QvRunWindowEnd::Escape);
    }
    // Counts at the start of a frame: with a limit of 5 the fifth tick posts the quit. A limit of
    // 0 never does.
    void OnTick(void*) {
        ++m_result.nFrames;
        if (m_nLimit > 0 && m_result.nFrames >= m_nLimit) Quit(QvRunWindowEnd::Frames);
    }
    void OnFrameDone() {
        // The clock moves before the callback runs, so the callback already sees the next frame's
        // time.
        if (m_pFrameClock) m_pFrameClock->Advance();
        if (!m_afterFirstFrame) return;
        // Moved out first: what it runs may raise events of its own.
        const std::function<void()> call = std::move(m_afterFirstFrame);
        // A moved-from std::function has no specified content; clearing it makes sure the call
        // happens once.
        m_afterFirstFrame = nullptr;
        call();
    }
    QvRunWindowResult m_result;

private:
    // The first reason wins: a close arriving after the frame limit neither changes end nor posts
    // a second quit.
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
    QvRunFrameClock* m_pFrameClock;
};

}  // namespace

// An fps of 0 becomes 1, because Advance divides by it. The counter gains one per frame at a
// frequency of fps.
QvRunFrameClock::QvRunFrameClock(uint32_t fps, int64_t seconds) : m_clock(0, seconds), m_dwFps(fps ? fps : 1) {
    m_clock.SetCounter(0, double(m_dwFps));
}

// Steps by the difference of two rounded-down totals, so the remainders are not lost. At 60 fps
// the totals are 16, 33 and 50, giving steps of 16, 17 and 17 ms.
void QvRunFrameClock::Advance() {
    const uint64_t before = m_qwFrames * 1000 / m_dwFps;
    ++m_qwFrames;
    m_clock.Step(uint32_t(m_qwFrames * 1000 / m_dwFps - before));
    m_clock.SetCounter(m_qwFrames, double(m_dwFps));
}

QvRunWindowResult qvRunWindow(qv_graph::QvWindow& window, QvEventBroadcast& broadcast, long frames,
                              uint32_t frameMs, std::function<void()> afterFirstFrame, QvRunFrameClock* frameClock) {
    window.m_bTrackMouseMove = true;
    window.m_bHandleSetCursor = true;
    window.m_bCaptureMouse = true;
    window.m_bInterceptClose = true;
    window.m_iFrameInterval = frameMs;
    CRunWindowListener listener(window, frames, std::move(afterFirstFrame), frameClock);
    broadcast.AddListener(&g_evwnd_close, &listener, &CRunWindowListener::OnClose);
    broadcast.AddListener(&g_evWindowKeyDown, &listener, &CRunWindowListener::OnKeyDown);
    broadcast.AddListener(&g_evWindowTick, &listener, &CRunWindowListener::OnTick);
    broadcast.AddListener(&g_evEngineTickEnd, &listener, &CRunWindowListener::OnFrameDone);
    // The handlers fill in nFrames and end during this call, so the result is read only after it
    // returns.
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
