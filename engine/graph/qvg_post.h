#pragma once
// The device-independent pieces of the post effects: the render modes, the two
// pixel programs the composition uses, the tint colours, and the overdraw
// view's counting and colouring of the per-pixel draw counts. The device on the
// Direct3D 8-style layer drives them (qvg_device_d3d8_post.cpp). Pure functions.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qv_graph {

// m_iPostEffectMode values: 0 glow, 1 to 7 tints of the scene's luminance, 8 overdraw view.
enum : int32_t {
    QVG_POST_GLOW = 0,
    QVG_POST_TINT_FIRST = 1,   // grey, red, green, blue, yellow, cyan, magenta
    QVG_POST_TINT_LAST = 7,
    QVG_POST_OVERDRAW = 8,
};

// The glow: 0.8 x the scene (t1) plus the blurred copy (t0) weighted by the square of its luminance.
extern const char* const QVG_POST_GLOW_SHADER;
// The tint: the scene's luminance (t0) times constant c1.
extern const char* const QVG_POST_TINT_SHADER;

// The red, green, blue and alpha of a tint mode's constant c1; false outside 1..7.
[[nodiscard]] bool qvgPostTintColor(int32_t mode, float out[4]);

// The colour the target is cleared to before each counted draw (magenta); a
// pixel whose colour channels still read it was not touched.
constexpr uint32_t QVG_OVERDRAW_CLEAR = 0x00FF00FFu;
constexpr uint32_t QVG_OVERDRAW_MAX = 8;                     // counts from here share one colour

// The view's colour of a count: bytes red, green, blue, alpha in memory (the
// image byte order); counts above 8 take the colour of 8.
[[nodiscard]] uint32_t qvgOverdrawColor(uint32_t count);
// The same colour as the debug font takes it (0xAARRGGBB: red and blue exchanged).
[[nodiscard]] uint32_t qvgOverdrawLegendColor(uint32_t count);

// Adds 1 to the count of every pixel of a locked 32-bit target (width x height,
// pitch bytes a row) whose colour channels differ from the clear's; the fourth
// byte is not compared (it is undefined on an X8R8G8B8 target). counts holds
// width x height values; nothing is counted when the sizes do not agree.
[[nodiscard]] bool qvgOverdrawCount(std::span<uint32_t> counts, const uint8_t* bits, int32_t width, int32_t height,
                                    int32_t pitch);
// Replaces each count by its colour and answers the sum of the counts.
uint64_t qvgOverdrawColorize(std::span<uint32_t> counts);
// sum x 100 / pixels, 0 for no pixels.
[[nodiscard]] float qvgOverdrawPercent(uint64_t sum, size_t pixels);

}  // namespace qv_graph
