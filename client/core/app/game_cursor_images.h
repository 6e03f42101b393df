#pragma once
// The pictures of the game cursors, drawn by the program from the picture id:
// an arrow whose fill colour tells the picture apart, outlined in black, hot
// spot at its tip. Picture 162 (no cursor) is fully transparent.
#include <cstdint>
#include <vector>

constexpr int CURSOR_IMAGE_SIZE = 32;

struct SCursorImage {
    std::vector<uint8_t> pixels;   // R, G, B, A; CURSOR_IMAGE_SIZE rows of CURSOR_IMAGE_SIZE
    int hotX = 0, hotY = 0;
};

// The fill colour (0xRRGGBB) of a picture id; 0 for an unknown id.
uint32_t GetCursorFillColor(int32_t resourceId);
SCursorImage MakeCursorImage(int32_t resourceId);
