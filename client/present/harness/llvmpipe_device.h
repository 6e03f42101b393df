#pragma once
// The offscreen graphics device the llvmpipe tests draw on: the plain file
// system swapped in, a window of the frame's size, the device made on the
// engine's broadcast with its texture manager and search paths, installed as
// the engine's device. One at a time, main thread only; Stop (or the
// destructor) puts the engine's file system and device back.
#include "qv_event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvCamera;
class QvEngineActor;
class QvFile;
}
namespace qv_graph {
class QvWin32Window;
}
namespace qv_graph_dx8 {
class QvgDeviceD3D8;
}

namespace present_harness {

struct SLlvmpipeOptions {
    int32_t nWidth = 96;
    int32_t nHeight = 72;
    // The texture manager's search paths, in order, each ending in '/'.
    std::vector<std::string> texturePaths;
};

class CLlvmpipeDevice {
public:
    enum class EStart { Started, NoContext, Failed };

    CLlvmpipeDevice();
    ~CLlvmpipeDevice();
    CLlvmpipeDevice(const CLlvmpipeDevice&) = delete;
    CLlvmpipeDevice& operator=(const CLlvmpipeDevice&) = delete;

    // NoContext when no GL context can be made here (a test skips), Failed
    // when the texture manager does not start; error says why.
    [[nodiscard]] EStart Start(qv_base::QvEventBroadcast& broadcast, const SLlvmpipeOptions& options,
                               std::string& error);
    void Stop();

    qv_graph_dx8::QvgDeviceD3D8& Device();
    int32_t Width() const { return m_nWidth; }
    int32_t Height() const { return m_nHeight; }

    // One frame: begins the scene, clears it to clear, lets draw draw, ends
    // it and reads it back as 0x00RRGGBB words, row 0 at the top. False when
    // a step (draw's included) fails or the frame is not the window's size.
    [[nodiscard]] bool DrawFrame(uint32_t clear, const std::function<bool(qv_graph_dx8::QvgDeviceD3D8&)>& draw,
                                 std::vector<uint32_t>& pixels);
    // The window pixel a world point projects to through view (y down).
    void Project(const qv_base::QvCamera& view, const float world[3], float* x, float* y) const;

private:
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    bool m_bFilesSwapped = false;
    qv_base::QvFile* m_pPreviousFiles = nullptr;
    std::unique_ptr<qv_graph::QvWin32Window> m_pWindow;
    std::unique_ptr<qv_graph_dx8::QvgDeviceD3D8> m_pDevice;
};

// Whether every colour channel of two pixels differs by tolerance at most.
bool PixelsClose(uint32_t a, uint32_t b, int tolerance);

// Adds the search paths, in order, to every kind of the actor engine.
void AddActorSearchPaths(qv_base::QvEngineActor& actors, const std::vector<std::string>& paths);

}  // namespace present_harness
