// Text drawn through the Direct3D 8-style device on llvmpipe: a line of mixed
// Latin and Chinese characters in white on black must light the pixels that
// FreeType's own bitmaps cover, glyph box by glyph box, and nothing outside
// the boxes. The texture filter may soften edges by half a texel, so a pixel
// is judged only where FreeType's coverage is clear: strong coverage must be
// lit, and a pixel with no coverage anywhere around it must stay dark.
#include "qvui_font_qvimpl.h"
#include "qvui_font_test_util.h"
#include "qvui_offscreen_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace ui_test {
namespace {

using namespace qv_base;

constexpr int WIDTH = 128, HEIGHT = 48;

struct FontLlvmpipe : UiOffscreen {
    MemoryFiles files;
    std::unique_ptr<ui::QvUiFontManagerImpl_Qv> manager;

    FontLlvmpipe() : UiOffscreen(WIDTH, HEIGHT) {}
    void SetUp() override {
        ASSERT_TRUE(qvSetDefaultCodePage("GBK"));
        UiOffscreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        files.AddFromDisk("font/cjk.ttc", CJK_FILE);
        manager = std::make_unique<ui::QvUiFontManagerImpl_Qv>(*device, files);
    }
    void TearDown() override {
        manager.reset();
        UiOffscreen::TearDown();
    }
};

TEST_F(FontLlvmpipe, MixedLineLightsTheGlyphsOfFreeType) {
    auto* font = static_cast<ui::QvUiFontImpl_Qv*>(manager->AddFont("ui", "", 16, 0, "font/cjk.ttc"));
    ASSERT_NE(font, nullptr) << log.Text();
    const std::string text = std::string("Ab") + GBK_ZHONG + GBK_WEN + "g" + GBK_WU;

    std::vector<ui::SUiLayoutRecord> layout;
    Frame([&] {
        font->DrawText(text.c_str(), {6, 10, WIDTH - 1, HEIGHT - 1}, 0xFFFFFFFF, false, 0, false, nullptr, 0);
        layout = font->GetLayout();
        manager->FlushAll();
    });
    ASSERT_EQ(layout.size(), 6u);

    DirectFace face(CJK_FILE, 16);
    ASSERT_TRUE(face.Ok());
    const uint32_t codes[6] = {'A', 'b', UnicodeOf(GBK_ZHONG), UnicodeOf(GBK_WEN), 'g', UnicodeOf(GBK_WU)};
    const int32_t cell = font->GetCellSize();
    std::vector<uint8_t> expected(size_t(WIDTH) * HEIGHT, 0);   // FreeType's coverage, laid out on screen
    std::vector<bool> inBox(size_t(WIDTH) * HEIGHT, false);
    for (size_t i = 0; i < layout.size(); ++i) {
        const ui::SUiLayoutRecord& r = layout[i];
        const std::vector<uint8_t> glyph = ExpectedCell(face.Load(codes[i]), cell);
        for (int32_t row = 0; row < r.destHeight; ++row)
            for (int32_t x = 0; x < r.destWidth; ++x) {
                const size_t at = size_t(r.destY + row) * WIDTH + size_t(r.destX + x);
                expected[at] = std::max(expected[at], glyph[size_t(row) * cell + size_t(x)]);
                inBox[at] = true;
            }
    }
    auto around = [&](int px, int py) {
        uint8_t most = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = px + dx, y = py + dy;
                if (x >= 0 && y >= 0 && x < WIDTH && y < HEIGHT) most = std::max(most, expected[size_t(y) * WIDTH + x]);
            }
        return most;
    };
    std::string report;
    int wrong = 0, lit = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const size_t at = size_t(y) * WIDTH + x;
            const int got = int((pixels[at] >> 8) & 0xFF);   // green; white text on black
            bool bad = false;
            if (!inBox[at] || around(x, y) == 0) bad = got > 16;
            else if (expected[at] >= 192) bad = got < 128;
            lit += got > 128;
            if (bad && ++wrong <= 8) {
                char line[96];
                std::snprintf(line, sizeof line, "  (%d,%d) coverage %d got %d%s\n", x, y, expected[at], got,
                              inBox[at] ? "" : " outside the glyph boxes");
                report += line;
            }
        }
    EXPECT_EQ(wrong, 0) << report;
    EXPECT_GT(lit, 60);
}

}  // namespace
}  // namespace ui_test
