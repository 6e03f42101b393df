/*
 * Reduces rectangles of a frame to a small grid of samples and holds that grid against a stored
 * binary PPM. SampleRects builds the grid, CheckReference then either writes it out or reads the
 * reference and compares sample by sample. Both depend on the grid holding exactly nCols * nRows
 * pixels, row by row, since the file's size and the positions in the report are worked out from
 * it.
 */
#include "pixel_reference.h"

#include "llvmpipe_device.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace present_harness {

SPixelSamples SampleRects(const std::vector<uint32_t>& frame, int32_t width, const std::vector<SPixelRect>& rects,
                          int32_t step) {
    SPixelSamples out;
    // Both values are divisors below, so a step or width that is not positive gives an empty grid.
    if (step <= 0 || width <= 0) return out;
    const int32_t height = int32_t(frame.size() / size_t(width));
    // The division drops a partial step: a rectangle 10 wide sampled every 4 gives 2 columns, at
    // offsets 0 and 4.
    for (const SPixelRect& r : rects) out.nCols = std::max(out.nCols, (r.right - r.left) / step);
    const auto at = [&](int32_t x, int32_t y) -> uint32_t {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        // The mask drops the top byte, so whatever the frame keeps there takes no part in the
        // comparison.
        return frame[size_t(y) * size_t(width) + size_t(x)] & 0xffffff;
    };
    for (const SPixelRect& r : rects) {
        const int32_t w = (r.right - r.left) / step, h = (r.bottom - r.top) / step;
        // Every row pushes nCols entries, whatever the rectangle's own width, which keeps the grid
        // rectangular.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < out.nCols; ++x)
                out.pixels.push_back(x < w ? at(r.left + x * step, r.top + y * step) : 0);
        out.nRows += std::max(h, 0);
    }
    return out;
}

EReference CheckReference(const SPixelSamples& samples, const char* reference, const char* writeVariable,
                          int tolerance, std::string& report) {
    report.clear();
    // A variable that is set but empty counts as unset, so the comparison still runs.
    if (const char* out = writeVariable != nullptr ? std::getenv(writeVariable) : nullptr; out != nullptr && *out) {
        std::ofstream ppm(out, std::ios::binary);
        ppm << "P6\n" << samples.nCols << " " << samples.nRows << "\n255\n";
        for (uint32_t p : samples.pixels) ppm << char(p >> 16) << char(p >> 8) << char(p);
        report = std::string("reference written to ") + out;
        return ppm ? EReference::Written : EReference::Unreadable;
    }
    std::ifstream in(reference, std::ios::binary);
    if (!in) {
        report = std::string("no reference picture ") + reference;
        return EReference::Unreadable;
    }
    std::string magic;
    int32_t cols = 0, rows = 0, depth = 0;
    in >> magic >> cols >> rows >> depth;
    // Exactly one whitespace byte parts the header from the pixels; skipping more could eat pixel
    // bytes that look like blanks.
    in.get();
    if (magic != "P6" || depth != 255 || cols != samples.nCols || rows != samples.nRows) {
        std::ostringstream why;
        why << reference << ": " << magic << " " << cols << "x" << rows << " (depth " << depth << "), the samples are "
            << samples.nCols << "x" << samples.nRows;
        report = why.str();
        return EReference::Unreadable;
    }
    // The stream buffer iterator takes raw bytes, where formatted reading would skip those equal
    // to whitespace.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // This check also keeps the i * 3 + 2 index below within bytes.
    if (bytes.size() != samples.pixels.size() * 3) {
        report = std::string(reference) + ": the pixel data has the wrong length";
        return EReference::Unreadable;
    }
    std::ostringstream why;
    int32_t differing = 0;
    for (size_t i = 0; i < samples.pixels.size(); ++i) {
        // The cast to uint8_t comes first because char may be signed: 0xF0 would widen to
        // 0xFFFFFFF0 and spill into the other channels.
        const uint32_t expected = uint32_t(uint8_t(bytes[i * 3])) << 16 | uint32_t(uint8_t(bytes[i * 3 + 1])) << 8 |
                                  uint8_t(bytes[i * 3 + 2]);
        if (PixelsClose(samples.pixels[i], expected, tolerance)) continue;
        // The count goes up for every differing sample, but only the first five are described.
        if (differing++ < 5)
            why << "sample " << i << " (col " << i % size_t(samples.nCols) << ", row " << i / size_t(samples.nCols)
                << "): " << std::hex << samples.pixels[i] << ", reference " << expected << std::dec << "\n";
    }
    if (differing == 0) return EReference::Match;
    why << differing << " of " << samples.pixels.size() << " samples differ by more than " << tolerance;
    report = why.str();
    return EReference::Differs;
}

}  // namespace present_harness
