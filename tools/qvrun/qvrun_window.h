#pragma once
// The main-window run of qvrun: sets the window's input options as the
// program's start-up does and pumps it until the window is closed, Esc is
// pressed, or a number of frames ran. The frames (one "WindowTick" each) run
// the engine ticks through the framework.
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

// frames 0 runs until closed or Esc; frameMs paces the frames (0: as fast as
// they go). broadcast is where the window and the close command raise events.
// afterFirstFrame, when given, runs once the first frame is done ("EngineTickEnd":
// the framework has loaded what its first frame loads and drawn it).
QvRunWindowResult qvRunWindow(qv_graph::QvWindow& window, qv_base::QvEventBroadcast& broadcast, long frames,
                              uint32_t frameMs, std::function<void()> afterFirstFrame = {});

// "closed", "Esc" or "frames".
const char* qvRunWindowEndName(QvRunWindowEnd end);
