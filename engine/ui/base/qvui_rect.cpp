/*
 * Reads and writes the text forms of points and rectangles and does the arithmetic on inclusive
 * rectangles. Both FromString methods go through ReadNumbers and assign their fields after it
 * succeeds. Because right and bottom belong to the rectangle, sizes carry a + 1 or - 1 throughout.
 */
#include "qvui_rect.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace ui {

namespace {

// Also the size of the piece buffer: a text has at most 255 bytes, so the longest piece still
// leaves room for its terminator.
constexpr size_t MAX_TEXT = 256;

// Reads the first `count` comma-separated pieces like atoi (empty pieces are
// skipped, as a tokenizer does); false when fewer are present.
bool ReadNumbers(std::string_view text, int32_t* out, int count) {
    if (text.size() >= MAX_TEXT) return false;
    int found = 0;
    size_t pos = 0;
    while (found < count && pos <= text.size()) {
        size_t end = text.find(',', pos);
        if (end == std::string_view::npos) end = text.size();
        if (end > pos) {
            // strtol needs a terminated string, which a string_view does not promise, hence the
            // copy.
            char piece[MAX_TEXT];
            const size_t length = end - pos;
            text.copy(piece, length, pos);
            piece[length] = 0;
            // Like atoi, but out-of-range numbers saturate instead of being undefined.
            const long value = std::strtol(piece, nullptr, 10);
            out[found++] = int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX));
        }
        // After the last piece this is size() + 1, which ends the loop.
        pos = end + 1;
    }
    return found == count;
}

}  // namespace

bool SUiPoint::FromString(std::string_view text) {
    // Read into locals, so a failure leaves the point unchanged.
    int32_t values[2];
    if (!ReadNumbers(text, values, 2)) return false;
    x = values[0];
    y = values[1];
    return true;
}

std::string SUiPoint::ToString() const {
    // Two int32 numbers of up to 11 characters, the comma and the terminator need 24 bytes.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d,%d", x, y);
    return buffer;
}

void SUiRect::Inflate(int32_t n) {
    left -= n;
    top -= n;
    right += n;
    bottom += n;
}

void SUiRect::Offset(const SUiPoint& delta) {
    left += delta.x;
    right += delta.x;
    top += delta.y;
    bottom += delta.y;
}

SUiRect SUiRect::Moved(const SUiPoint& delta) const {
    SUiRect moved = *this;
    moved.Offset(delta);
    return moved;
}

// Rectangles that do not meet give an empty result: columns 0 to 9 with 20 to 29 end as left 20,
// right 9.
void SUiRect::Intersect(const SUiRect& other) {
    left = std::max(left, other.left);
    top = std::max(top, other.top);
    right = std::min(right, other.right);
    bottom = std::min(bottom, other.bottom);
}

void SUiRect::Union(const SUiRect& other) {
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
}

// Example: from {0,0,5,4} with hole {2,1,3,2} gives the bands {0,0,5,0} and {0,3,5,4}, then the
// sides {0,1,1,2} and {4,1,5,2}: 6 + 12 + 4 + 4 = 26 pixels, the 30 of from less the 4 of the
// hole.
int32_t UiRectSubtract(const SUiRect& from, const SUiRect& hole, SUiRect (&out)[4]) {
    if (from.IsEmpty()) return 0;
    if (hole.IsEmpty() || !from.Overlaps(hole)) {
        out[0] = from;
        return 1;
    }
    int32_t n = 0;
    auto add = [&](const SUiRect& r) {
        // Where the hole reaches an edge of from, the piece on that side comes out empty and takes
        // no slot.
        if (!r.IsEmpty()) out[n++] = r;
    };
    add({from.left, from.top, from.right, hole.top - 1});
    add({from.left, hole.bottom + 1, from.right, from.bottom});
    // The sides cover just the rows the bands left over, clamped to from when the hole sticks out.
    const int32_t top = std::max(from.top, hole.top), bottom = std::min(from.bottom, hole.bottom);
    add({from.left, top, hole.left - 1, bottom});
    add({hole.right + 1, top, from.right, bottom});
    return n;
}

bool SUiRect::Overlaps(const SUiRect& other) const {
    return !(other.right < left || other.left > right || other.bottom < top || other.top > bottom);
}

void SUiRect::SetSize(int32_t width, int32_t height) {
    right = left + width - 1;
    bottom = top + height - 1;
}

void SUiRect::AlignTo(const SUiRect& other, int32_t columnKind, int32_t lineKind) {
    int32_t dx = 0;
    int32_t dy = 0;
    switch (columnKind) {
        case 0: dx = other.left - left; break;
        // Columns 0 to 9 centred on 100 to 199: (199 + 100 - 9) / 2 = 145 becomes the new left.
        case 1: dx = (other.right + other.left - (right - left)) / 2 - left; break;
        case 2: dx = other.right - right; break;
        default: break;
    }
    switch (lineKind) {
        case 0: dy = other.top - top; break;
        case 1: dy = (other.bottom + other.top - (bottom - top)) / 2 - top; break;
        case 2: dy = other.bottom - bottom; break;
        default: break;
    }
    Offset({dx, dy});
}

bool SUiRect::FromString(std::string_view text) {
    int32_t values[4];
    if (!ReadNumbers(text, values, 4)) return false;
    // Computed wide and wrapped, so hostile sizes cannot overflow.
    left = values[0];
    top = values[1];
    right = int32_t(uint32_t(int64_t(values[0]) + values[2] - 1));
    bottom = int32_t(uint32_t(int64_t(values[1]) + values[3] - 1));
    return true;
}

std::string SUiRect::ToString() const {
    char buffer[64];
    // Sizes are computed in 64 bits, as a rectangle over the full int32 range is 4294967296 wide.
    std::snprintf(buffer, sizeof buffer, "%d,%d,%lld,%lld", left, top, (long long)(int64_t(right) - left + 1),
                  (long long)(int64_t(bottom) - top + 1));
    return buffer;
}

}  // namespace ui
