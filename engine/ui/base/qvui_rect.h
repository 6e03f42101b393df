#pragma once
// SUiRect and SUiPoint: screen rectangles and points of the UI in pixels.
// Rectangles are inclusive: the width is right - left + 1 and {0, 0, -1, -1}
// is the empty rectangle of a fresh widget. The text forms are those of
// layouts: "x,y,w,h" and "x,y".
#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

struct SUiPoint {
    int32_t x = 0;
    int32_t y = 0;

    SUiPoint operator+(const SUiPoint& other) const { return {x + other.x, y + other.y}; }
    SUiPoint operator-(const SUiPoint& other) const { return {x - other.x, y - other.y}; }
    SUiPoint operator-() const { return {-x, -y}; }
    SUiPoint& operator+=(const SUiPoint& other) {
        x += other.x;
        y += other.y;
        return *this;
    }
    bool operator==(const SUiPoint&) const = default;

    // Two integers separated by a comma, each read like atoi. A text of 256
    // characters or more, or a missing piece, answers false and leaves the
    // point as it was.
    [[nodiscard]] bool FromString(std::string_view text);
    std::string ToString() const;
};

struct SUiRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;

    // Wrapping arithmetic: hostile layout values must not overflow.
    int32_t Width() const { return int32_t(uint32_t(right) - uint32_t(left) + 1u); }
    int32_t Height() const { return int32_t(uint32_t(bottom) - uint32_t(top) + 1u); }
    bool IsEmpty() const { return right < left || bottom < top; }
    bool Contains(const SUiPoint& p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
    SUiPoint TopLeft() const { return {left, top}; }

    // left and top - n, right and bottom + n.
    void Inflate(int32_t n);
    void Offset(const SUiPoint& delta);
    SUiRect Moved(const SUiPoint& delta) const;
    // Left and top the larger, right and bottom the smaller of the two.
    void Intersect(const SUiRect& other);
    // Left and top the smaller, right and bottom the larger of the two.
    void Union(const SUiRect& other);
    // Whether the two share a pixel (edges inclusive).
    bool Overlaps(const SUiRect& other) const;
    void SetSize(int32_t width, int32_t height);
    // Moves the rectangle onto `other`, keeping its size: kind 0 aligns the
    // left (top) edges, 1 centres, 2 aligns the right (bottom) edges; other
    // kinds leave that axis alone.
    void AlignTo(const SUiRect& other, int32_t columnKind, int32_t lineKind);

    // "x,y,w,h": left = x, top = y, right = x + w - 1, bottom = y + h - 1. A text
    // of 256 bytes or more, or fewer than four numbers, answers false and
    // leaves the rectangle as it was. Numbers are read like atoi.
    [[nodiscard]] bool FromString(std::string_view text);
    std::string ToString() const;

    bool operator==(const SUiRect&) const = default;
};

// The parts of `from` outside `hole`, at most four that do not overlap (a band
// above and one below the hole as wide as `from`, then one left and one right
// of it); their count. An empty `from` gives none, a hole that misses it `from` alone.
int32_t UiRectSubtract(const SUiRect& from, const SUiRect& hole, SUiRect (&out)[4]);

}  // namespace ui
