#pragma once
// Shared pieces of the qvactor commands: reading a file with the reader's
// log lines collected, and the two commands.
#include "qv_object_data.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qvactor {

struct Loaded {
    std::unique_ptr<qv_base::QV_ObjectData> object;
    std::vector<std::string> messages;   // what the readers logged (warnings and errors)
    std::string error;                   // why the file could not be read at all
};

// The largest file the commands read.
constexpr uint64_t FILE_SIZE_LIMIT = 256 * 1024 * 1024;

// Reads a file from disk as one data object, collecting the log lines. Only
// a regular file up to FILE_SIZE_LIMIT bytes, its size checked before reading.
Loaded LoadFile(const std::string& path);

// Collects the engine's log lines at warning priority and above while alive.
class LogCollector {
public:
    LogCollector();
    ~LogCollector();
    LogCollector(const LogCollector&) = delete;
    LogCollector& operator=(const LogCollector&) = delete;
    std::vector<std::string> Take();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

int Dump(const std::string& path, std::ostream& out, std::ostream& err);
int Check(const std::string& dir, std::ostream& out, std::ostream& err);
// What the viewer draws: the actor file, the pose (looping; empty: the bind
// pose), the image size, how many updates of stepMs each it draws and the
// camera's turn per frame; the screenshot path (empty: none).
struct ViewSetup {
    std::string path;
    std::string pose;
    int width = 160;
    int height = 120;
    int frames = 90;
    int stepMs = 33;
    float orbitDegrees = 4.0f;
    std::string shot;
    // Shown in a window until it is closed or Esc is pressed (frames 0), or
    // for that many frames; no screenshot.
    bool window = false;
    std::vector<int> keepFrames;
};
// Draws the frames and reads the last one back (0xAARRGGBB, row by row);
// with snapshots, also each frame of keepFrames (1 = the first), in order.
bool RenderActor(const ViewSetup& setup, std::vector<uint32_t>& pixels, std::string& error,
                 std::vector<std::vector<uint32_t>>* snapshots = nullptr);
bool WriteBmp(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels);
int View(const ViewSetup& setup, std::ostream& out, std::ostream& err);
// Plays a pose headless: steps updates of stepMs each, printing every step.
int Play(const std::string& path, const std::string& pose, int steps, int stepMs, std::ostream& out,
         std::ostream& err);

}  // namespace qvactor
