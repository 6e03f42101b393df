/*
 * Computes numbers for the renderer and draws nothing itself: a faded colour, the source and
 * destination rectangles of a nine-slice border, and the fan of triangles of a cool-down sweep.
 * The three functions are independent and keep no state. Rectangles include their right and bottom
 * edges, which is why the arithmetic is full of +1 and -1.
 */
#include "qvui_draw.h"

#include <cmath>
#include <numbers>

namespace ui {

uint32_t UiScaleAlpha(uint32_t color, float alpha) {
    const float scaled = float(color >> 24) * alpha;
    // Clamping comes before the cast because converting an out-of-range float to an integer is
    // undefined. 0xff at 0.5 gives 127.5, stored as 0x7f.
    const uint32_t a = scaled <= 0.0f ? 0u : scaled >= 255.0f ? 255u : uint32_t(scaled);
    return (color & 0x00ffffffu) | (a << 24);
}

std::array<SUiBorderPiece, 8> UiBorderPieces(const SUiRect& s, const SUiBorderWidths& widths, const SUiRect& w,
                                             bool renderOut) {
    const int32_t L = widths.left, R = widths.right, T = widths.top, B = widths.bottom;
    // A strip T pixels high ends at top + T - 1. With T = 6 from row 0 it covers rows 0 to 5, and
    // a width of 0 gives an empty rectangle.
    const SUiRect srcTop{s.left + L, s.top, s.right - R, s.top + T - 1};
    const SUiRect srcBottom{s.left + L, s.bottom - B + 1, s.right - R, s.bottom};
    const SUiRect srcLeft{s.left, s.top + T, s.left + L - 1, s.bottom - B};
    const SUiRect srcRight{s.right - R + 1, s.top + T, s.right, s.bottom - B};
    const SUiRect srcTopLeft{s.left, s.top, s.left + L - 1, s.top + T - 1};
    const SUiRect srcBottomLeft{s.left, s.bottom - B + 1, s.left + L - 1, s.bottom};
    const SUiRect srcTopRight{s.right - R + 1, s.top, s.right, s.top + T - 1};
    const SUiRect srcBottomRight{s.right - R + 1, s.bottom - B + 1, s.right, s.bottom};
    if (renderOut) {
        // Around the widget the edges span its full width or height and the corners lie diagonally
        // outside, so no piece covers the widget.
        return {{
            {srcTop, {w.left, w.top - T, w.right, w.top - 1}},
            {srcBottom, {w.left, w.bottom + 1, w.right, w.bottom + B}},
            {srcLeft, {w.left - L, w.top, w.left - 1, w.bottom}},
            {srcRight, {w.right + 1, w.top, w.right + R, w.bottom}},
            {srcTopLeft, {w.left - L, w.top - T, w.left - 1, w.top - 1}},
            {srcBottomLeft, {w.left - L, w.bottom + 1, w.left - 1, w.bottom + B}},
            {srcTopRight, {w.right + 1, w.top - T, w.right + R, w.top - 1}},
            {srcBottomRight, {w.right + 1, w.bottom + 1, w.right + R, w.bottom + B}},
        }};
    }
    // Inside, the corners take their space from the edges: for columns 100 to 199 with L = 4 and R
    // = 5 the top edge runs from 104 to 194.
    return {{
        {srcTop, {w.left + L, w.top, w.right - R, w.top + T - 1}},
        {srcBottom, {w.left + L, w.bottom - B + 1, w.right - R, w.bottom}},
        {srcLeft, {w.left, w.top + T, w.left + L - 1, w.bottom - B}},
        {srcRight, {w.right - R + 1, w.top + T, w.right, w.bottom - B}},
        {srcTopLeft, {w.left, w.top, w.left + L - 1, w.top + T - 1}},
        {srcBottomLeft, {w.left, w.bottom - B + 1, w.left + L - 1, w.bottom}},
        {srcTopRight, {w.right - R + 1, w.top, w.right, w.top + T - 1}},
        {srcBottomRight, {w.right - R + 1, w.bottom - B + 1, w.right, w.bottom}},
    }};
}

int UiCoolDownSweep(const SUiRect& rect, double f, std::array<SUiTriangle, 5>& out) {
    // The negated comparison also turns NaN away.
    if (!(f > 0.0) || std::fabs(f) < 0.000001) return 0;
    constexpr double TWO_PI = 2.0 * std::numbers::pi;
    const int32_t L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    const int32_t cx = (L + R + 1) / 2;
    const int32_t cy = (T + B + 1) / 2;
    const double w = double(R - L + 1);
    const double h = double(B - T + 1);
    // Share of a turn from twelve o'clock to the top-left corner, 1/8 for a square. By symmetry
    // the other corners lie at 0.5 - a0, 0.5 + a0 and 1 - a0.
    const double a0 = std::atan2(w, h) / TWO_PI;
    const SUiPoint c{cx, cy};
    int count = 0;
    auto add = [&](SUiPoint p, SUiPoint q) { out[size_t(count++)] = {c, p, q}; };
    auto trunc = [](double v) { return int32_t(v); };

    // Each stage either ends on its edge or fills up to the corner and goes on, adding one
    // triangle, so five slots suffice. In a 100 x 100 square f = 0.0625 ends at 50 - 0.414 * 50 =
    // 29.3, so x = 29.
    if (f <= a0) {
        add({cx, T}, {trunc(cx - std::tan(TWO_PI * f) * h / 2), T});
        return count;
    }
    add({cx, T}, {L, T});
    if (f <= 0.5 - a0) {
        // The angle is measured from nine o'clock, where y is cy, which keeps the tangent's
        // argument small on both halves of the edge.
        const double y = f <= 0.25 ? cy - std::tan(TWO_PI * (0.25 - f)) * w / 2 : cy + std::tan(TWO_PI * (f - 0.25)) * w / 2;
        add({L, T}, {L, trunc(y)});
        return count;
    }
    add({L, T}, {L, B});
    if (f <= 0.5 + a0) {
        const double x = f <= 0.5 ? cx - std::tan(TWO_PI * (0.5 - f)) * h / 2 : cx + std::tan(TWO_PI * (f - 0.5)) * h / 2;
        add({L, B}, {trunc(x), B});
        return count;
    }
    add({L, B}, {R, B});
    if (f <= 1.0 - a0) {
        const double y = f <= 0.75 ? cy + std::tan(TWO_PI * (0.75 - f)) * w / 2 : cy - std::tan(TWO_PI * (f - 0.75)) * w / 2;
        add({R, B}, {R, trunc(y)});
        return count;
    }
    add({R, B}, {R, T});
    // Shares above 1 stop at twelve o'clock instead of sweeping past it.
    const double x = f <= 1.0 ? cx + std::tan(TWO_PI * (1.0 - f)) * h / 2 : double(cx);
    add({R, T}, {trunc(x), T});
    return count;
}

}  // namespace ui
