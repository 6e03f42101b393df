#pragma once
// The shadow acceptance scene: two presentation creatures of the sample data
// (the local user's and another's, both the sample character "hero") on a
// flat or a sloped plane, drawn on the graphics device over Mesa's llvmpipe
// at each shadow level, seen from a fixed camera. The tests compare the
// frames with the reviewed references in testdata/shadow; only the
// reference command (qvshadow_golden) writes those. Main thread only.
#include "qv_event.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CPresent;
class CPresentCreature;
class CPresentShadowDevice;
class CPresentShadowFill;
namespace qv_graph_dx8 {
class QvgDeviceD3D8;
}

namespace present_harness {

struct SShadowGoldenCase {
    const char* szName;   // the reference's file name without ".pam"
    int32_t nLevel;
    bool bSloped;
};
std::span<const SShadowGoldenCase> ShadowGoldenCases();

constexpr int32_t SHADOW_GOLDEN_SIZE = 64;
constexpr uint32_t SHADOW_GOLDEN_CLEAR = 0xFF203040u;
constexpr uint32_t SHADOW_GOLDEN_GROUND = 0xFFC0B090u;
// The creatures' ids and where they stand (x, y; z from the plane).
constexpr uint32_t SHADOW_GOLDEN_USER = 1;
constexpr uint32_t SHADOW_GOLDEN_OTHER = 7;
constexpr float SHADOW_GOLDEN_USER_POS[2] = {0.0f, 0.0f};
constexpr float SHADOW_GOLDEN_OTHER_POS[2] = {70.0f, 40.0f};
// The sloped plane rises this much per unit of y.
constexpr float SHADOW_GOLDEN_SLOPE = 0.35f;

class CShadowGolden {
public:
    CShadowGolden();
    ~CShadowGolden();
    CShadowGolden(const CShadowGolden&) = delete;
    CShadowGolden& operator=(const CShadowGolden&) = delete;

    // Makes the device (false with a reason when no GL context can be made
    // here or the sample data is missing), the actors, the scene and the
    // creatures. The event system must run, with broadcast as the engine's.
    bool Start(qv_base::QvEventBroadcast& broadcast, std::string& error);
    // One frame of the case: 0x00RRGGBB words, row 0 at the top. Without the
    // shadow device the real-time shadows are left out (blob shadows stay).
    bool Draw(const SShadowGoldenCase& c, std::vector<uint32_t>& pixels, bool withShadowDevice = true);
    void Stop();

    qv_graph_dx8::QvgDeviceD3D8& Device();
    CPresent& Present();
    // The two shadow devices: the render target's and the processor's fill.
    CPresentShadowDevice& Shadow();
    CPresentShadowFill& Fill();
    // Which one the frames draw with; at the start, the one the client
    // chooses for the device (the fill on a software rasteriser).
    void UseFill(bool fill);
    // The window pixel a world point projects to (y down).
    void Project(const float world[3], float* x, float* y) const;
    // The ground's height under (x, y) on the current plane.
    float GroundZ(float x, float y) const;
    // Renders one frame in the case's world without reading it back; false
    // when a call fails.
    bool Frame(const SShadowGoldenCase& c, bool withShadowDevice);
    // Beside the pair, count more creatures (the sample wolf, none the local
    // user's) standing in rows of ten, 25 units apart, around the pair, all
    // in view. Takes effect when the next frame puts the creatures on a new
    // plane (the first frame does); a crowd only grows.
    void SetCrowd(int32_t count);
    int32_t GetCreatureCount() const;
    // The benchmark's loop: draws the world as the last Frame left it (its
    // plane, level and shadow device; nothing ticks) and waits for the
    // device to finish it, reading the frame back into a buffer kept here.
    bool Redraw();

private:
    // The plane, the creatures' opaque pass and their shadow pass.
    bool Render();

    struct SImpl;
    std::unique_ptr<SImpl> m;
};

// RGBA PAM files, as the device tests keep their references.
bool WriteShadowPam(const std::string& path, const std::vector<uint32_t>& pixels);
bool ReadShadowPam(const std::string& path, std::vector<uint32_t>& pixels, std::string& error);

}  // namespace present_harness
