// Text drawn through the UI render device's host on llvmpipe: glyph quads
// join the pictures and fills held by the device, so a frame laid out like a
// head-up display (bar, name, picture, name) takes one draw, and it must
// light the same pixels as the same frame drawn without merging (every
// picture, fill and text page a draw of its own). The glyph cache starting
// over while quads of the old glyphs are still held must not show the new
// glyphs in their place. Kept text pictures light the pixels their glyphs
// light, one quad a line, and their cache reuses, forgets and gives way.
#include "qv_test_files.h"
#include "qvg_texture.h"
#include "qvui_font_host_qv.h"
#include "qvui_font_qvimpl.h"
#include "qvui_font_test_util.h"
#include "qvui_image_qvimpl.h"
#include "qvui_offscreen_test_util.h"
#include "qvui_renderdevice_qvimpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

namespace ui_test {
namespace {

using namespace qv_base;
using namespace ui;

constexpr int HOST_WIDTH = 240, HOST_HEIGHT = 120;

// One text of a kept-text test and how it is drawn.
struct KeptTextLine {
    QvUiFontImpl_Qv* font;
    std::string text;
    SUiTextRect rect;
    uint32_t color;
    uint32_t align;
    bool wrap;
    std::optional<SUiTextRect> clip;
    int32_t size = 0;
};

// Counts the quads of a frame's batches.
struct QuadCounter final : IUiBatchObserver {
    size_t quads = 0;
    void OnBatch(const qv_graph::QvgRenderState&, const SUiVertexScreenTex*, size_t count) override { quads += count; }
};


struct FontHostLlvmpipe : UiOffscreen {
    qv_test::ScratchDir dir{"qvui_font_host"};
    MemoryFiles files;
    QvUiRenderDeviceImpl_Qv ui;
    std::unique_ptr<QvUiImageFactoryImpl_Qv> images;
    std::unique_ptr<QvUiFontManagerImpl_Qv> manager;
    QvUiFontHostQv* host = nullptr;

    FontHostLlvmpipe() : UiOffscreen(HOST_WIDTH, HOST_HEIGHT) {}
    void SetUp() override {
        ASSERT_TRUE(qvSetDefaultCodePage("GBK"));
        UiOffscreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A bar (a gradient with a transparent end) and a flag with a hole.
        ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "bar.tga", UiTga(32, 4, [](int x, int) {
                                           return x < 28 ? 0xff000000u | uint32_t(0x30 + x * 6) << 16 | 0x2020u
                                                         : 0x00000000u;
                                       })));
        ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "flag.tga", UiTga(12, 12, [](int x, int y) {
                                           return (x - 6) * (x - 6) + (y - 6) * (y - 6) < 9 ? 0x40ffffffu
                                                                                            : 0xffc08020u;
                                       })));
        device->GetTextureManager()->AddSearchPath(dir.Path().string().c_str());
        ASSERT_TRUE(ui.Init(device.get()));
        images = std::make_unique<QvUiImageFactoryImpl_Qv>(*device);
        files.AddFromDisk("font/cjk.ttc", CJK_FILE);
        manager = std::make_unique<QvUiFontManagerImpl_Qv>(*device, files);
        auto owned = std::make_unique<QvUiFontHostQv>(ui);
        host = owned.get();
        manager->AdoptHost(std::move(owned));
    }
    void TearDown() override {
        manager.reset();
        images.reset();
        UiOffscreen::TearDown();
    }
    QvUiFontImpl_Qv* AddFont(const char* name, int32_t size, int32_t drawSize = 0) {
        auto* font = static_cast<QvUiFontImpl_Qv*>(manager->AddFont(name, "", size, drawSize, "font/cjk.ttc"));
        EXPECT_NE(font, nullptr) << log.Text();
        return font;
    }
    IUiImage* Load(const char* name) {
        IUiImage* image = images->LoadImage(name);
        EXPECT_NE(image, nullptr) << log.Text();
        return image;
    }
    // One UI frame on black, read back; answers the GL draws it took.
    uint64_t Frame(const std::function<void()>& draw) {
        return UiOffscreen::Frame([&] {
            ui.BeginRender();
            draw();
            ui.EndRender();
        });
    }
    // The frame merged, then drawn again with every picture, fill and text
    // page on its own; the pixels must agree. Answers the merged frame's draws.
    uint64_t ExpectSamePixelsUnmerged(const std::function<void()>& draw) {
        ui.EnableAtlas(true);
        const uint64_t draws = Frame(draw);
        const std::vector<uint32_t> merged = pixels;
        ui.EnableAtlas(false);
        const uint64_t ownDraws = Frame(draw);
        ui.EnableAtlas(true);
        EXPECT_GT(ownDraws, draws);
        std::string report;
        EXPECT_EQ(Differences(merged, pixels, report), 0) << report;
        return draws;
    }
};

// Three displays side by side, each drawn as the widgets draw them: the bar's
// fill and picture, the name (with its shadow), the font manager's flush
// after the widget, the flag, the level in another font and colour, a flush.
TEST_F(FontHostLlvmpipe, HeadUpDisplaysOfPicturesAndTextsAreOneDrawWithTheSamePixels) {
    QvUiFontImpl_Qv* name = AddFont("name", 12, 16);
    QvUiFontImpl_Qv* level = AddFont("level", 16);
    IUiImage* bar = Load("bar.tga");
    IUiImage* flag = Load("flag.tga");
    ASSERT_TRUE(name && level && bar && flag);
    const std::string names[3] = {std::string("Wu") + GBK_WU + "g", std::string(GBK_ZHONG) + GBK_WEN + "Ab",
                                  std::string("Shi") + GBK_SHI};
    auto draw = [&] {
        for (int i = 0; i < 3; ++i) {
            const int x = 6 + i * 78;
            ui.FillRect({x, 80, x + 66, 85}, 0x66111111);
            ui.DrawImage(bar, {x, 80, x + 40 + i * 10, 85}, 0, nullptr, 1.0f);
            name->DrawText(names[i].c_str(), {x + 1, 51, x + 70, 70}, 0xc0000000, false, 0, false, nullptr, 0);
            name->DrawText(names[i].c_str(), {x, 50, x + 70, 70}, 0xffffffff, false, 0, false, nullptr, 0);
            manager->FlushAll();
            ui.DrawImage(flag, {x + 20, 20, x + 31, 31}, 0, nullptr, i == 1 ? 0.5f : 1.0f);
            level->DrawText("55", {x + 40, 10, x + 70, 40}, 0xffff4000, false, 0, false, nullptr, 0);
            manager->FlushAll();
        }
    };
    Frame(draw);   // the glyphs are made and the pages placed
    EXPECT_EQ(ExpectSamePixelsUnmerged(draw), 1u);
    EXPECT_EQ(host->GetPageCount(), 2u);   // a page of each font
    int lit = 0;
    for (int y = 50; y < 70; ++y)
        for (int x = 0; x < HOST_WIDTH; ++x) lit += ((At(x, y) >> 8) & 0xff) > 0xc0;
    EXPECT_GT(lit, 40);   // the names are there
    bar->Release();
    flag->Release();
}

// Cells handed out again while quads of their old glyphs are held: the old
// quads go out first, so each text shows its own glyphs. The cache starts
// over by itself when it is full (a font of 16 cells) and when it is cleared
// (after a device reset).
TEST_F(FontHostLlvmpipe, AGlyphCacheStartingOverLeavesNoStaleGlyphs) {
    QvUiFontImpl_Qv* big = AddFont("big", 128, 16);   // 2 x 2 cells a page, 16 in all
    QvUiFontImpl_Qv* small = AddFont("small", 16);
    ASSERT_TRUE(big && small);
    ASSERT_EQ(big->GetCapacity(), 16);
    struct Case {
        const char* name;
        QvUiFontImpl_Qv* font;
        std::string first, second;
        bool clear;
    };
    const Case cases[] = {
        {"full", big, "ABCDEFGHIJKLMNOP", "QRSTU", false},
        {"cleared", small, "ABCDEFGH", "STUVWXYZ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&] {
            ui.FillRect({0, 0, 3, 3}, 0xff808080);   // something held before the text
            c.font->DrawText(c.first.c_str(), {4, 10, HOST_WIDTH - 1, 40}, 0xffffffff, false, 0, false, nullptr, 0);
            manager->FlushAll();
            if (c.clear) c.font->ClearCache();
            c.font->DrawText(c.second.c_str(), {4, 60, HOST_WIDTH - 1, 90}, 0xff80ff80, false, 0, false, nullptr, 0);
            manager->FlushAll();
        };
        ExpectSamePixelsUnmerged(draw);
        // The first text is really there (a stale page would show the second's glyphs in its place).
        int lit = 0;
        for (int y = 10; y < 40; ++y)
            for (int x = 0; x < HOST_WIDTH; ++x) lit += ((At(x, y) >> 8) & 0xff) > 0xc0;
        EXPECT_GT(lit, 30);
    }
}

// Lines of head-up displays drawn once as glyphs and once as kept pictures
// (twice: made, then reused) must light the same pixels. The fonts are drawn
// smaller than rendered (the displays' fonts, filtered), at their size and
// larger; the lines are names, levels, GBK text, a fading one, one cut by its
// clip, a centred one and one wrapped over two lines.
TEST_F(FontHostLlvmpipe, KeptLinesLightTheirGlyphsPixelsInOneQuadEach) {
    QvUiFontImpl_Qv* smaller = AddFont("smaller", 16, 12);
    QvUiFontImpl_Qv* same = AddFont("same", 14);
    QvUiFontImpl_Qv* larger = AddFont("larger", 12, 16);
    ASSERT_TRUE(smaller && same && larger);
    const std::string gbk = std::string(GBK_ZHONG) + GBK_WEN + GBK_SHI + GBK_WU;
    const KeptTextLine lines[] = {
        {smaller, std::string("Wu") + GBK_WU + "gong Lv", {2, 2, 120, 17}, 0xffffffff, UiMakeAlign(1, 1), true, {}},
        {smaller, "55", {122, 2, 146, 17}, 0xffffff00, UiMakeAlign(1, 1), true, {}},
        {smaller, gbk, {150, 2, 238, 17}, 0x60ff8040, 0, false, {}},   // fading
        {same, "Ghost of AV", {2, 22, 120, 40}, 0xff20e010, 0, false, {}},
        {same, gbk + "yg", {122, 22, 238, 40}, 0xffffffff, 0, false, SUiTextRect{130, 26, 180, 34}},   // clipped
        {larger, "Jy" + gbk, {2, 46, 238, 66}, 0xc0c0c0ff, UiMakeAlign(1, 0), false, {}},
        {smaller, "Qin Shi Huang\nLv 99", {2, 70, 100, 118}, 0xffffffff, 0, true, {}},
    };
    QuadCounter counter;
    auto draw = [&](bool keep) {
        for (const KeptTextLine& l : lines) {
            const SUiTextRect* clip = l.clip ? &*l.clip : nullptr;
            if (keep)
                l.font->DrawKeptText(l.text.c_str(), l.rect, l.color, l.wrap, l.align, false, clip, 0);
            else
                l.font->DrawText(l.text.c_str(), l.rect, l.color, l.wrap, l.align, false, clip, 0);
            manager->FlushAll();
        }
    };
    Frame([&] { draw(false); });   // the glyphs are made and the pages placed
    ui.SetBatchObserver(&counter);
    EXPECT_EQ(Frame([&] { draw(false); }), 1u);
    const std::vector<uint32_t> glyphs = pixels;
    const size_t glyphQuads = std::exchange(counter.quads, 0);
    for (const char* pass : {"made", "reused"}) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(Frame([&] { draw(true); }), 1u);
        std::string report;
        EXPECT_EQ(Differences(pixels, glyphs, report), 0) << report;
        EXPECT_EQ(std::exchange(counter.quads, 0), std::size(lines));
    }
    ui.SetBatchObserver(nullptr);
    EXPECT_GT(glyphQuads, 4 * std::size(lines));
    EXPECT_EQ(smaller->GetKeptLineCount() + same->GetKeptLineCount() + larger->GetKeptLineCount(), std::size(lines));
    int lit = 0;
    for (int y = 0; y < HOST_HEIGHT; ++y)
        for (int x = 0; x < HOST_WIDTH; ++x) lit += ((At(x, y) >> 8) & 0xff) > 0x80;
    EXPECT_GT(lit, 200);   // the lines are there
}

// The cache of one font: a line drawn again elsewhere or in another colour
// is the same picture; a changed text is a new one, and the old goes once it
// has not been drawn for a while; past the budget the glyphs are drawn until
// lines idle for two frames make room; with the atlas full the glyphs are
// drawn and the picture is made once there is room.
TEST_F(FontHostLlvmpipe, KeptLinesAreReusedForgottenAndGiveWay) {
    QvUiFontImpl_Qv* font = AddFont("hud", 16, 12);
    ASSERT_TRUE(font);
    QuadCounter counter;
    ui.SetBatchObserver(&counter);
    auto frame = [&](std::initializer_list<std::pair<const char*, int>> lines, bool keep = true) {
        counter.quads = 0;
        Frame([&] {
            for (const auto& [text, y] : lines) {
                const SUiTextRect rect{4, y, 200, y + 15};
                if (keep)
                    font->DrawKeptText(text, rect, y % 2 ? 0xffff0000 : 0xffffffff, false, 0, false, nullptr, 0);
                else
                    font->DrawText(text, rect, y % 2 ? 0xffff0000 : 0xffffffff, false, 0, false, nullptr, 0);
                manager->FlushAll();
            }
        });
        return counter.quads;
    };

    const size_t wuGlyphs = frame({{"Wu", 80}}, false);
    const size_t huGlyphs = frame({{"Hu Sanniang", 40}}, false);
    const std::vector<uint32_t> huPixels = pixels;
    ASSERT_EQ(wuGlyphs, 2u);

    EXPECT_EQ(frame({{"Lin Chong", 4}, {"Lin Chong", 41}, {"Lu Zhishen", 80}}), 3u);
    EXPECT_EQ(font->GetKeptLineCount(), 2u);   // moved and recoloured: one picture
    const size_t twoLines = font->GetKeptTexels();

    EXPECT_EQ(frame({{"Lin Chong", 4}, {"Wu Song", 80}}), 2u);   // a changed text
    EXPECT_EQ(font->GetKeptLineCount(), 3u);
    for (uint32_t i = 0; i <= UI_KEPT_LINE_FRAMES; ++i) frame({{"Lin Chong", 4}});
    EXPECT_EQ(font->GetKeptLineCount(), 1u);   // the two not drawn since are forgotten
    EXPECT_LT(font->GetKeptTexels(), twoLines);

    // Room for one line (a short one fits where a long one was): the second
    // waits while the first is drawn or was last frame.
    font->SetKeptTexelBudget(font->GetKeptTexels() + 16);
    EXPECT_EQ(frame({{"Wu", 80}}), wuGlyphs);   // "Lin Chong" drawn a frame ago
    EXPECT_EQ(frame({{"Wu", 80}}), 1u);         // ... two frames ago: it went
    EXPECT_EQ(font->GetKeptLineCount(), 1u);
    font->SetKeptTexelBudget(UI_KEPT_LINE_TEXELS);

    // The atlas full of other surfaces: glyphs, the same pixels, then the picture once there is room.
    std::vector<int32_t> filler;
    for (int32_t surface; (surface = ui.AddSurface(QvUiAtlas::MAX_PICTURE, QvUiAtlas::MAX_PICTURE)) != 0;)
        filler.push_back(surface);
    for (int32_t surface; (surface = ui.AddSurface(16, 16)) != 0;) filler.push_back(surface);
    ASSERT_FALSE(filler.empty());
    EXPECT_EQ(frame({{"Hu Sanniang", 40}}), huGlyphs);
    std::string report;
    EXPECT_EQ(Differences(pixels, huPixels, report), 0) << report;
    for (int32_t surface : filler) ui.RemoveSurface(surface);
    EXPECT_EQ(frame({{"Hu Sanniang", 40}}), 1u);
    EXPECT_EQ(Differences(pixels, huPixels, report), 0) << report;
    ui.SetBatchObserver(nullptr);
}

// A caller's mark finds its line's picture without a layout only while the
// text and every input of its layout are unchanged, or the whole unclipped
// text moved (its layout moves with it); any other change (text, font, size,
// clip, a move the clip or the frame's edge cuts, alignment, wrap) lays the
// text out again, a new colour keeps the picture, and a line forgotten
// meanwhile is made again. Every
// frame drawn with the mark lights what the same kept text drawn without one
// lights (a stale mark would show the old picture).
TEST_F(FontHostLlvmpipe, AKeptTextMarkIsUsedWhileItsTextAndLayoutAreUnchangedOrMovedWhole) {
    QvUiFontImpl_Qv* hud = AddFont("hud", 16, 12);
    QvUiFontImpl_Qv* other = AddFont("other", 14);
    ASSERT_TRUE(hud && other);
    KeptTextLine t{hud, "Lin Chong", {10, 10, 150, 30}, 0xffffffff, 0, false, {}, 0};
    SUiKeptTextMark mark;
    auto frame = [&](SUiKeptTextMark* with) {
        Frame([&] {
            const SUiTextRect* clip = t.clip ? &*t.clip : nullptr;
            t.font->DrawKeptText(t.text.c_str(), t.rect, t.color, t.wrap, t.align, false, clip, t.size, with);
            manager->FlushAll();
        });
    };
    const struct {
        const char* change;
        std::function<void()> apply;
        bool markHolds;
    } steps[] = {
        {"first draw", [] {}, false},
        {"colour", [&] { t.color = 0xc040ff40; }, true},
        {"text", [&] { t.text = "Wu Song"; }, false},
        {"text of the same length", [&] { t.text = "Wu Sonh"; }, false},
        {"moved", [&] { t.rect = {12, 40, 152, 60}; }, true},
        {"clipped", [&] { t.clip = SUiTextRect{20, 40, 60, 60}; }, false},
        {"moved within the clip", [&] { t.rect = {13, 41, 153, 61}; }, false},
        {"clip gone", [&] { t.clip.reset(); }, false},
        {"centred", [&] { t.align = UiMakeAlign(1, 1); }, false},
        {"moved while centred", [&] { t.rect = {8, 47, 148, 67}; }, true},
        {"widened by one", [&] { t.rect = {8, 47, 149, 67}; }, false},
        {"moved off the left edge", [&] { t.rect = {-30, 47, 111, 67}; }, false},
        {"moved back inside", [&] { t.rect = {9, 46, 150, 66}; }, false},
        {"wrapped", [&] { t.wrap = true; }, false},
        {"size", [&] { t.size = 14; }, false},
        {"font", [&] { t.font = other; }, false},
        {"its line forgotten",
         [&] {
             for (uint32_t i = 0; i <= UI_KEPT_LINE_FRAMES; ++i)
                 Frame([&] { other->DrawKeptText("Hu Sanniang", {0, 90, 200, 110}, 0xffffffff, false, 0, false,
                                                 nullptr, 0); });
         },
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply();
        frame(nullptr);
        const std::vector<uint32_t> laidOut = pixels;
        for (const bool holds : {step.markHolds, true}) {
            const uint64_t hits = t.font->GetKeptMarkHits();
            frame(&mark);
            EXPECT_EQ(t.font->GetKeptMarkHits() - hits, holds ? 1u : 0u);
            std::string report;
            EXPECT_EQ(Differences(pixels, laidOut, report, 0), 0) << report;
        }
    }
    int lit = 0;
    for (int y = 0; y < HOST_HEIGHT; ++y)
        for (int x = 0; x < HOST_WIDTH; ++x) lit += ((At(x, y) >> 8) & 0xff) > 0x80;
    EXPECT_GT(lit, 20);   // the text is there
}

// The engine host, counting the text pictures it is given and releases.
struct CountingHost final : IUiFontHost {
    explicit CountingHost(QvUiRenderDeviceImpl_Qv& device) : inner(device) {}
    QvUiFontHostQv inner;
    int added = 0, released = 0;
    SUiTextRect GetViewport() override { return inner.GetViewport(); }
    double GetDepth() override { return inner.GetDepth(); }
    void DrawLine(SUiTextPoint from, SUiTextPoint to, uint32_t color) override { inner.DrawLine(from, to, color); }
    bool DrawGlyphQuads(const SUiGlyphQuads& quads) override { return inner.DrawGlyphQuads(quads); }
    void ReleaseGlyphPage(const void* page) override { inner.ReleaseGlyphPage(page); }
    uint32_t GetFrame() override { return inner.GetFrame(); }
    int32_t AddTextPicture(const uint32_t* texels, int32_t width, int32_t height) override {
        ++added;
        return inner.AddTextPicture(texels, width, height);
    }
    bool DrawTextPicture(int32_t picture, const SUiGlyphVertex* corners) override {
        return inner.DrawTextPicture(picture, corners);
    }
    void ReleaseTextPicture(int32_t picture) override {
        ++released;
        inner.ReleaseTextPicture(picture);
    }
};

// Outside a UI frame (the graphics frame begun, the UI device not rendering)
// the host answers no frame: a kept line is drawn as its glyphs, with the
// picture's pixels, and its picture is neither given again nor released.
TEST_F(FontHostLlvmpipe, OutsideAUiFrameAKeptLineIsItsGlyphsAndItsPictureStays) {
    QvUiFontManagerImpl_Qv counted(*device, files);
    auto owned = std::make_unique<CountingHost>(ui);
    CountingHost& counting = *owned;
    counted.AdoptHost(std::move(owned));
    auto* font = static_cast<QvUiFontImpl_Qv*>(counted.AddFont("counted", "", 16, 12, "font/cjk.ttc"));
    ASSERT_NE(font, nullptr) << log.Text();
    auto draw = [&] {
        font->DrawKeptText("Lin Chong", {10, 10, 150, 30}, 0xffffffff, false, 0, false, nullptr, 0);
        counted.FlushAll();
    };
    Frame(draw);
    ASSERT_EQ(counting.added, 1);
    const std::vector<uint32_t> picture = pixels;
    EXPECT_EQ(counting.GetFrame(), 0u);
    UiOffscreen::Frame([&] {
        EXPECT_EQ(counting.GetFrame(), 0u);
        draw();
    });
    std::string report;
    EXPECT_EQ(Differences(pixels, picture, report), 0) << report;
    Frame([&] {
        EXPECT_NE(counting.GetFrame(), 0u);
        draw();
    });
    EXPECT_EQ(counting.added, 1);
    EXPECT_EQ(counting.released, 0);
    EXPECT_EQ(Differences(pixels, picture, report), 0) << report;
    EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return ((p >> 8) & 0xff) > 0x80; }), 20)
        << "the text is there";
}

}  // namespace
}  // namespace ui_test
