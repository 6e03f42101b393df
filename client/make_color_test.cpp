/*
 * Checks the packing against a table of channels inside and outside 0..255: 300 gives FF, -5 gives
 * 00, and 0.5f * 255 truncates from 127.5 to 7F.
 */
#include "make_color.h"

#include <gtest/gtest.h>

namespace {

TEST(MakeColor, PacksArgbWithClampedChannels) {
    const struct {
        int r, g, b, a;
        uint32_t color;
    } cases[] = {
        {255, 0, 0, 255, 0xFFFF0000u}, {1, 2, 3, 4, 0x04010203u},     {300, -5, 128, 255, 0xFFFF0080u},
        {0, 0, 0, -1, 0x00000000u},    {255, 255, 255, 999, 0xFFFFFFFFu}, {int(0.5f * 255), 0, 0, 0, 0x007F0000u},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeColor(c.r, c.g, c.b, c.a), c.color) << c.r << "," << c.g << "," << c.b << "," << c.a;
}

}  // namespace
