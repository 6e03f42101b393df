/*
 * Saturates each channel before shifting, so none spills into its neighbour's byte.
 */
#include "make_color.h"

namespace {
uint32_t Clamp(int v) { return v < 0 ? 0u : v > 255 ? 255u : uint32_t(v); }
}  // namespace

uint32_t MakeColor(int r, int g, int b, int a) {
    return Clamp(a) << 24 | Clamp(r) << 16 | Clamp(g) << 8 | Clamp(b);
}
