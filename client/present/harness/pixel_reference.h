#pragma once
// The reviewed-reference check of the window pictures drawn on llvmpipe:
// rectangles of a read-back frame are sampled every STEP pixels each way,
// stacked top to bottom (narrower rows padded with black to the widest), and
// compared channel by channel with a binary PPM within a tolerance. When the
// named environment variable holds a path, the samples are written there as
// the new reference instead (after a reviewed change of what the picture
// shows), and the check answers Written, which a test reports as skipped.
#include <cstdint>
#include <string>
#include <vector>

namespace present_harness {

struct SPixelRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct SPixelSamples {
    std::vector<uint32_t> pixels;   // 0x00RRGGBB, row by row
    int32_t nCols = 0;
    int32_t nRows = 0;
};

// The samples of the rectangles of a frame width pixels wide (row 0 at the
// top); parts of a rectangle outside the frame sample as black.
SPixelSamples SampleRects(const std::vector<uint32_t>& frame, int32_t width, const std::vector<SPixelRect>& rects,
                          int32_t step);

enum class EReference { Match, Written, Differs, Unreadable };

// Compares with the PPM at reference, or writes the samples to the path in
// the variable writeVariable when it is set. report says what differs (the
// first five samples, and the count) or why the file could not be used.
EReference CheckReference(const SPixelSamples& samples, const char* reference, const char* writeVariable,
                          int tolerance, std::string& report);

}  // namespace present_harness
