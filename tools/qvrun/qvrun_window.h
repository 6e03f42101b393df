#pragma once
// The main-window run of qvrun: sets the window's input options as the
// program's start-up does and pumps it until the window is closed, Esc is
// pressed, or a number of frames ran. The frames (one "WindowTick" each) run
// the engine ticks through the framework.
#include "qv_clock.h"

#include <cstdint>
#include <functional>

namespace qv_base {
class QvEventBroadcast;
}
namespace qv_graph {
class QvWindow;
}

enum class QvRunWindowEnd { Closed, Escape, Frames };

struct QvRunWindowResult {
    int iCode = 0;            // the pump's quit code
    long nFrames = 0;         // "WindowTick" events seen
    QvRunWindowEnd end = QvRunWindowEnd::Frames;
};

// A clock that moves only from one drawn frame to the next, by 1/fps
// seconds: a headless run hands it to the engine base, so that whatever moves
// with time (engine ticks, animation, water, sky) moves by whole frames and two
// runs with the same switches draw the same pixels, however busy the machine.
class QvRunFrameClock {
public:
    QvRunFrameClock(uint32_t fps, int64_t seconds);
    const qv_base::QvClock& Clock() const { return m_clock; }
    // One frame later. The tick is frames * 1000 / fps, so it never drifts
    // from the counter however many frames run.
    void Advance();
    uint64_t Frames() const { return m_qwFrames; }

private:
    qv_base::QvSteppedClock m_clock;
    uint32_t m_dwFps;
    uint64_t m_qwFrames = 0;
};

// frames 0 runs until closed or Esc; frameMs paces the frames (0: as fast as
// they go). broadcast is where the window and the close command raise events.
// afterFirstFrame, when given, runs once the first frame is done ("EngineTickEnd":
// the framework has loaded what its first frame loads and drawn it).
// frameClock, when given, advances by one frame after each frame is drawn.
QvRunWindowResult qvRunWindow(qv_graph::QvWindow& window, qv_base::QvEventBroadcast& broadcast, long frames,
                              uint32_t frameMs, std::function<void()> afterFirstFrame = {},
                              QvRunFrameClock* frameClock = nullptr);

// "closed", "Esc" or "frames".
const char* qvRunWindowEndName(QvRunWindowEnd end);
