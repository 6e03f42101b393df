#pragma once
// The straight 4-connected cell walk shared by the scene's line test and the
// path finder's: from the end with the smaller major coordinate, one cell per
// major step, and a diagonal step always visits the cell beside it first.
// blocks(x, y, startExemptionApplies) decides each cell.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <utility>

template <class Blocks>
bool kbxWalkLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Blocks&& blocks) {
    if (x0 == x1) {
        for (int64_t y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
            if (blocks(x0, int32_t(y), true)) return false;
        return true;
    }
    if (y0 == y1) {
        for (int64_t x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
            if (blocks(int32_t(x), y0, true)) return false;
        return true;
    }
    const int64_t dx = int64_t(x1) - x0;
    const int64_t dy = int64_t(y1) - y0;
    const bool majorY = std::llabs(dx) < std::llabs(dy);
    // (major, minor) of both ends, walking from the smaller major coordinate.
    int64_t aMajor = majorY ? y0 : x0, aMinor = majorY ? x0 : y0;
    int64_t bMajor = majorY ? y1 : x1, bMinor = majorY ? x1 : y1;
    if (aMajor > bMajor) {
        std::swap(aMajor, bMajor);
        std::swap(aMinor, bMinor);
    }
    const int64_t majorExtent = bMajor - aMajor;
    const int64_t minorExtent = std::llabs(bMinor - aMinor);
    const int64_t minorStep = bMinor > aMinor ? 1 : -1;
    auto cell = [&](int64_t major, int64_t minor, bool startExempt) {
        return majorY ? blocks(int32_t(minor), int32_t(major), startExempt)
                      : blocks(int32_t(major), int32_t(minor), startExempt);
    };
    int64_t error = -majorExtent;
    int64_t major = aMajor;
    int64_t minor = aMinor;
    for (;;) {
        if (cell(major, minor, true)) return false;
        ++major;
        if (major > bMajor) return true;
        error += 2 * minorExtent;
        if (error >= 0) {
            if (cell(major, minor, false)) return false;
            error -= 2 * majorExtent;
            minor += minorStep;
        }
    }
}
