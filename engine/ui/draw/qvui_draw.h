#pragma once
// Geometry of the widget decorations that is drawn through the render device:
// alpha scaling of ARGB colours, the eight pieces of a nine-slice border and
// the triangles of a cool-down sweep. Pure functions, no allocation.
#include "qvui_rect.h"

#include <array>
#include <cstdint>

namespace ui {

// The colour with its alpha byte multiplied by alpha (0..1) and truncated.
uint32_t UiScaleAlpha(uint32_t color, float alpha);

struct SUiBorderWidths {
    int16_t left = 0;
    int16_t right = 0;
    int16_t top = 0;
    int16_t bottom = 0;
};

struct SUiBorderPiece {
    SUiRect source;
    SUiRect dest;
};

// The eight pieces of a border image with source rectangle `source` around
// (renderOut) or inside `rect`, in drawing order: top, bottom, left and right
// edges, then the top-left, bottom-left, top-right and bottom-right corners.
std::array<SUiBorderPiece, 8> UiBorderPieces(const SUiRect& source, const SUiBorderWidths& widths,
                                             const SUiRect& rect, bool renderOut);

struct SUiTriangle {
    SUiPoint a, b, c;
};

// The filled triangles of a cool-down sweep of the share `fraction` (0..1) of
// a turn over `rect`, counter-clockwise from twelve o'clock, all starting at
// the centre. Answers the number of triangles written (at most 5; 0 when
// fraction is not above 0.000001).
int UiCoolDownSweep(const SUiRect& rect, double fraction, std::array<SUiTriangle, 5>& out);

}  // namespace ui
