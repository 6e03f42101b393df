#pragma once
// The rendering acceptance table: small scenes drawn through the device (by
// the tests, qv_d3d8_golden_draw.cpp) and their expected images computed from
// the interface's rules on the CPU (by the reference generator,
// qv_d3d8_golden_expect.cpp), which never renders. The reference images live
// in testdata/golden as RGBA PAM files; only the generator writes them.
#include "qv_d3d8_types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

class QvD3DDevice;

struct QvD3DGoldenCase {
    const char* name;
    uint32_t width, height;
};
std::span<const QvD3DGoldenCase> qvD3DGoldenCases();

// 0xAARRGGBB words, row 0 at the top.
struct QvD3DImage {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// Draws the named scene on a device whose back buffer has the case's size
// (between BeginScene and EndScene). False on an unknown name or a failed call.
bool qvD3DGoldenDraw(const char* name, QvD3DDevice& device);
// The expected image of the named scene; empty for an unknown name.
QvD3DImage qvD3DGoldenExpect(const char* name);
// The texture scenes (qv_d3d8_golden_stages.cpp), which the two above also reach.
bool qvD3DGoldenDrawStages(const char* name, QvD3DDevice& device);
QvD3DImage qvD3DGoldenExpectStages(const char* name);

// RGBA PAM ("P7", TUPLTYPE RGB_ALPHA) files.
bool qvD3DWritePam(const std::string& path, const QvD3DImage& image);
// Refuses (with a message in `error`) anything but an RGBA PAM of at most 1024x1024.
bool qvD3DReadPam(std::span<const uint8_t> bytes, QvD3DImage& image, std::string& error);

// Parameters the drawing and the expectations share.
namespace qv_golden {
constexpr QvD3DColor BACKGROUND = 0x804080C0u;
constexpr QvD3DColor SOURCE = 0x99CC6633u;    // the blended quad
constexpr QvD3DColor GREEN = 0xFF00FF00u, RED = 0xFFFF0000u, BLUE = 0xFF0000FFu, WHITE = 0xFFFFFFFFu;
constexpr uint32_t BLEND_CELL = 4;            // pixels per table cell
constexpr uint32_t ALPHA_REF = 0x80;
constexpr uint32_t ALPHA_VALUES[3] = {0x7F, 0x80, 0x81};
constexpr float FOG_START = 1.0f, FOG_END = 9.0f;
constexpr float STRIP_HALF = 2.0f;            // eye-space half size of a strip's quad (beyond the viewport)
constexpr float QUAD_DEPTH = 4.0f;            // eye-space z of the lit quads
struct FogStrip { bool enabled, range, pretransformed; float depth; };
constexpr FogStrip FOG_STRIPS[6] = {{true, true, false, 2}, {true, true, false, 5}, {true, true, false, 8},
                                    {true, false, false, 5}, {false, true, false, 5}, {true, true, true, 5}};
constexpr int LIGHT_STRIPS = 7;
// The light of strip i (strip 6 has none and shows the ambient and emissive terms).
QvD3DLight GoldenLight(int strip);
constexpr QvD3DColor LIGHT_VERTEX_COLOR = 0xFF00FF00u;   // strip 5 takes its diffuse from the vertex
constexpr QvD3DColor GLOBAL_AMBIENT = 0xFF404040u;       // strip 6

// The bits of a float, as render states take them.
inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// A colour's channels in [0, 1], as the expectations compute with them.
struct Rgba { double r = 0, g = 0, b = 0, a = 0; };
inline Rgba Unpack(QvD3DColor c) {
    return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0};
}
inline uint32_t Channel(double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
inline QvD3DColor Pack(const Rgba& c) {
    return Channel(c.a) << 24 | Channel(c.r) << 16 | Channel(c.g) << 8 | Channel(c.b);
}
}  // namespace qv_golden
