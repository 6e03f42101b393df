/*
 * Supplies the shader texts and constants of the post effects and does the arithmetic of the
 * overdraw view. For that view, qvgOverdrawCount runs once per draw on the same counts, then
 * qvgOverdrawColorize turns them into colours in place, and its sum feeds the percentage.
 */
#include "qvg_post.h"

#include <cstring>

namespace qv_graph {

const char* const QVG_POST_GLOW_SHADER =
    "ps.1.0\ndef c0, 0.27f, 0.67f, 0.06f, 0.0f\ndef c1, 0.8f, 0.8f, 0.8f, 0.0f\ndef c2, 0.0f, 0.0f, 0.0f, 0.0f\n"
    "def c3, 1.0f, 1.0f, 1.0f, 0.0f\ntex t0\ntex t1\nmul r0, c2, t0\nmul r1, c1, t1\nadd r0, r0, r1\n"
    "dp3 r1, t0, c0\nmul r1, r1, r1\nmul r1, r1, t0\nmul r1, r1, c3\nadd r0, r0, r1\n";

// The program does not define c1: the caller has to set it, with the colour from qvgPostTintColor.
const char* const QVG_POST_TINT_SHADER =
    "ps.1.0\ndef c0, 0.27f, 0.67f, 0.06f, 0.0f\ntex t0\ndp3 r0, c0, t0\nmul r0, r0, c1\n";

namespace {

constexpr float TINTS[7][4] = {
    {1, 1, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 1, 0},
};

constexpr uint32_t OVERDRAW_COLORS[QVG_OVERDRAW_MAX + 1] = {
    0xFF000000, 0xFF00C800, 0xFF00E6C8, 0xFFC8C800, 0xFFC80000, 0xFFC80088, 0xFFC100C8, 0xFF2F00C8, 0xFF3C00FF,
};

}  // namespace

bool qvgPostTintColor(int32_t mode, float out[4]) {
    if (mode < QVG_POST_TINT_FIRST || mode > QVG_POST_TINT_LAST) return false;
    std::memcpy(out, TINTS[mode - QVG_POST_TINT_FIRST], sizeof TINTS[0]);
    return true;
}

uint32_t qvgOverdrawColor(uint32_t count) {
    return OVERDRAW_COLORS[count < QVG_OVERDRAW_MAX ? count : QVG_OVERDRAW_MAX];
}

uint32_t qvgOverdrawLegendColor(uint32_t count) {
    const uint32_t c = qvgOverdrawColor(count);
    // Green and alpha stay, red and blue change places: 0xFF00E6C8 becomes 0xFFC8E600.
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

bool qvgOverdrawCount(std::span<uint32_t> counts, const uint8_t* bits, int32_t width, int32_t height, int32_t pitch) {
    // All sizes are checked before the first increment, so a refused call leaves the counts
    // untouched.
    if (!bits || width <= 0 || height <= 0 || pitch < 4 * width) return false;
    if (counts.size() != size_t(width) * size_t(height)) return false;
    uint32_t* out = counts.data();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bits + size_t(y) * size_t(pitch);
        for (int32_t x = 0; x < width; ++x, ++out) {
            uint32_t pixel;
            std::memcpy(&pixel, row + 4 * size_t(x), 4);
            if ((pixel & 0x00FFFFFFu) != QVG_OVERDRAW_CLEAR) ++*out;
        }
    }
    return true;
}

uint64_t qvgOverdrawColorize(std::span<uint32_t> counts) {
    uint64_t sum = 0;
    for (uint32_t& c : counts) {
        // The true count must be added before it is overwritten: 2, 2, 12 and 0 sum to 16,
        // although 12 is shown as 8.
        sum += c;
        c = qvgOverdrawColor(c);
    }
    return sum;
}

float qvgOverdrawPercent(uint64_t sum, size_t pixels) {
    return pixels ? float(double(sum) * 100.0 / double(pixels)) : 0.0f;
}

}  // namespace qv_graph
