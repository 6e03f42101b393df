// The font manager (names, default font, forwarding, creation failures) and
// the engine font's measuring and hit tests, against FreeType's own advances.
#include "qvui_font.h"
#include "qvui_font_qvimpl.h"
#include "qvui_font_test_util.h"

#include <gtest/gtest.h>

#include <string>

// The system's font matcher keeps a block of its configuration parse
// unreachable for the life of the process; that is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace ui_test {
namespace {

using ui::SUiTextHit;
using ui::SUiTextPoint;
using ui::SUiTextRect;

TEST_F(FontTest, AddFontKeepsTheFirstFontOfANameAndItsDefault) {
    ui::IUiFont* a = AddFile("A", "font/latin.ttf", 12);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetDriver(), "ft");
    ui::IUiFont* again = manager->AddFont("A", "", 30, 40, "font/cjk.ttc");
    EXPECT_EQ(again, a);
    EXPECT_EQ(manager->GetFontSize("A"), 12);
    EXPECT_EQ(manager->GetFontRenderSize("A"), 12);

    ui::IUiFont* b = AddFile("B", "font/cjk.ttc", 16, 14);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(manager->GetDefaultFont(), a);
    EXPECT_EQ(manager->GetFontRenderSize("B"), 14);
    EXPECT_FALSE(manager->SetDefaultFont("C"));
    EXPECT_EQ(manager->GetDefaultFont(), a);
    EXPECT_TRUE(manager->SetDefaultFont("B"));
    EXPECT_EQ(manager->GetDefaultFont(), b);
    // An empty or unknown name is served by the default font.
    EXPECT_EQ(manager->GetFontSize(""), 16);
    EXPECT_EQ(manager->GetFontSize("nobody"), 16);
    EXPECT_EQ(manager->GetFontSize("A"), 12);
    EXPECT_EQ(manager->FindFont("a"), nullptr);   // names compare exactly

    manager->RemoveAllFonts();
    EXPECT_EQ(manager->GetFontCount(), 0u);
    EXPECT_EQ(manager->GetDefaultFont(), nullptr);
}

TEST_F(FontTest, RequestsWithoutAnyFontAnswerNothing) {
    SUiTextHit hit;
    EXPECT_EQ(manager->GetTextWidth("abc", -1, 0, ""), 0);
    EXPECT_EQ(manager->GetTextHeight("abc", -1, 0, ""), 0);
    EXPECT_EQ(manager->GetFontSize(nullptr), 0);
    EXPECT_FALSE(manager->HitTest({1, 1}, hit, "abc", {0, 0, 100, 20}, 0, 0, ""));
    EXPECT_FALSE(manager->FindCharAtOffset(1, hit, "abc", 0, 0, ""));
    manager->DrawText("abc", {0, 0, 100, 20}, 0xFFFFFFFF, false, 0, false, nullptr, 0, "");
    manager->FlushAll();
    EXPECT_TRUE(device.CallsNamed("DrawPrimitive").empty());
}

TEST_F(FontTest, CreationFailuresAreLoggedAndLeaveNoFont) {
    files.Add("font/broken.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
    files.Add("font/empty.ttf", {});
    struct Case {
        const char* file;
        const char* face;
        int32_t size;
        const char* logged;
    };
    const Case cases[] = {
        {"font/latin.ttf", "", 0, "size 0 is not a pixel size"},
        {"font/latin.ttf", "", -3, "size -3 is not a pixel size"},
        {"font/missing.ttf", "", 12, "Read File font/missing.ttf Error!"},
        {"font/empty.ttf", "", 12, "Serialize File font/empty.ttf Error!"},
        {"font/broken.ttf", "", 12, "Create Font Error!(fontname = F, fontfile = font/broken.ttf)"},
        {"../outside.ttf", "", 12, "leaves the game directory"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "", 12, "leaves the game directory"},
        {"font/latin.ttf", "", 300, "does not fit the 256-pixel glyph pages"},
        {"", "No Such Face At All", 12, "face 'No Such Face At All' is not installed"},
        {"", "dejavu sans", 12, "face 'dejavu sans' is not installed"},   // faces compare exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.face);
        log.Recorder().Clear();
        EXPECT_EQ(manager->AddFont("F", c.face, c.size, 0, c.file), nullptr);
        EXPECT_TRUE(log.Recorder().Contains(c.logged)) << log.Text();
        EXPECT_EQ(manager->GetFontCount(), 0u);
    }
    // A later AddFont of the same name tries again.
    files.AddFromDisk("font/missing.ttf", LATIN_FILE);
    EXPECT_NE(manager->AddFont("F", "", 12, 0, "font/missing.ttf"), nullptr);
}

TEST_F(FontTest, InstalledFacesAreFoundByNameOrByANamedFallback) {
    auto* latin = static_cast<ui::QvUiFontImpl_Qv*>(manager->AddFont("latin", LATIN_FACE, 12, 0, ""));
    ASSERT_NE(latin, nullptr) << log.Text();
    EXPECT_EQ(latin->GetDriver(), "gdi");
    // The cell is the face's line height at this size, as the face states it.
    DirectFace direct(LATIN_FILE, 12);
    ASSERT_TRUE(direct.Ok());
    const DirectGlyph a = direct.Load('a');
    EXPECT_GT(latin->GetCellSize(), 12);
    EXPECT_EQ(latin->GetCharWidth('a', 0), a.advance);

    // The CJK face by its GBK name (the simplified native name of the family).
    const char* cjkNative = "\xCE\xC4\xC8\xAA\xE6\xE4\xD5\xFD\xBA\xDA";
    EXPECT_NE(manager->AddFont("cjk", cjkNative, 12, 0, ""), nullptr) << log.Text();

    // A face that is not installed stands in only through a named fallback.
    EXPECT_EQ(manager->AddFont("song", "\xCB\xCE\xCC\xE5", 12, 0, ""), nullptr);
    manager->SetFallbackFaces({"Not Installed Either", CJK_FACE});
    log.Recorder().Clear();
    EXPECT_NE(manager->AddFont("song", "\xCB\xCE\xCC\xE5", 12, 0, ""), nullptr);
    EXPECT_TRUE(log.Recorder().Contains("using the fallback face 'WenQuanYi Zen Hei'")) << log.Text();
}

TEST_F(FontTest, TextHeightCountsLinesTwoPixelsApart) {
    ui::QvUiFontImpl_Qv* font = AddFile("F", "font/latin.ttf", 12);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetTextHeight("ab\ncd\nef", -1, 12), 40);
    EXPECT_EQ(font->GetTextHeight("ab\ncd\nef", 2, 12), 40);   // the count does not cut
    EXPECT_EQ(font->GetTextHeight("ab", -1, 0), 12);
    EXPECT_EQ(font->GetTextHeight("", -1, 20), 20);
    EXPECT_EQ(manager->GetTextHeight("\n", -1, 10, "F"), 22);
    // A draw size that is no size leaves requests of size 0 at the base size.
    ui::QvUiFontImpl_Qv* odd = AddFile("odd", "font/latin.ttf", 12, -5);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->GetTextHeight("a", -1, 0), 12);
    EXPECT_EQ(odd->GetTextWidth("ab", -1, 0), odd->GetTextWidth("ab", -1, 12));

    // A font whose cell differs from its size scales the cell.
    auto* gdi = static_cast<ui::QvUiFontImpl_Qv*>(manager->AddFont("G", LATIN_FACE, 12, 0, ""));
    ASSERT_NE(gdi, nullptr);
    const int32_t cell = gdi->GetCellSize();
    EXPECT_EQ(gdi->GetTextHeight("x\ny", -1, 24), cell * 2 + (cell * 2 + 2));
}

// The width of each text is the sum of FreeType's advances per line, each
// scaled by size / base size and truncated per character; the widest line wins.
TEST_F(FontTest, WidthsFollowTheFaceAdvances) {
    ui::QvUiFontImpl_Qv* latin = AddFile("latin", "font/latin.ttf", 16);
    ui::QvUiFontImpl_Qv* cjk = AddFile("cjk", "font/cjk.ttc", 16);
    ASSERT_TRUE(latin && cjk);
    DirectFace latinFace(LATIN_FILE, 16), cjkFace(CJK_FILE, 16);
    ASSERT_TRUE(latinFace.Ok() && cjkFace.Ok());
    auto advance = [](const DirectFace& face, uint32_t code, int32_t size) {
        return code == ' ' ? 8 * size / 16 : face.Load(code).advance * size / 16;
    };
    const std::string zhongWen = std::string(GBK_ZHONG) + GBK_WEN;
    const uint32_t zhong = UnicodeOf(GBK_ZHONG), wen = UnicodeOf(GBK_WEN);
    ASSERT_EQ(zhong, 0x4E2Du);
    ASSERT_EQ(wen, 0x6587u);
    struct Case {
        ui::QvUiFontImpl_Qv* font;
        const DirectFace* face;
        std::string text;
        int32_t count, size;
        std::vector<uint32_t> widest;   // the codes of the widest line
    };
    const Case cases[] = {
        {latin, &latinFace, "Hello", -1, 0, {'H', 'e', 'l', 'l', 'o'}},
        {latin, &latinFace, "Hello", -1, 11, {'H', 'e', 'l', 'l', 'o'}},
        {latin, &latinFace, "ab\ncde", -1, 0, {'c', 'd', 'e'}},
        {latin, &latinFace, "ab\ncde", 2, 0, {'a', 'b'}},
        {latin, &latinFace, "ab\ncde", 99, 0, {'c', 'd', 'e'}},
        {latin, &latinFace, "a b", -1, 0, {'a', ' ', 'b'}},
        {cjk, &cjkFace, zhongWen, -1, 0, {zhong, wen}},
        {cjk, &cjkFace, zhongWen, -1, 13, {zhong, wen}},
        {cjk, &cjkFace, "A" + zhongWen + "b", -1, 0, {'A', zhong, wen, 'b'}},
        {cjk, &cjkFace, "A" + zhongWen, 2, 0, {'A', 0xD6}},   // the cut leaves a lead byte alone
        {cjk, &cjkFace, std::string("x") + GBK_ZHONG[0], -1, 0, {'x', 0xD6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " count " + std::to_string(c.count) + " size " + std::to_string(c.size));
        const int32_t s = c.size != 0 ? c.size : 16;
        int32_t expected = 0;
        for (uint32_t code : c.widest) expected += advance(*c.face, code, s);
        EXPECT_EQ(c.font->GetTextWidth(c.text.c_str(), c.count, c.size), expected);
    }
    EXPECT_EQ(latin->GetTextWidth("", -1, 0), 0);
    EXPECT_EQ(latin->GetTextWidth(nullptr, -1, 0), 0);
    // The lone lead byte is measured by its own key.
    EXPECT_TRUE(cjk->GetGlyph(0xD6).byCached);
}

TEST_F(FontTest, HitTestsFindTheCharacterAndItsSide) {
    ui::QvUiFontImpl_Qv* font = AddFile("F", "font/cjk.ttc", 16);
    ASSERT_NE(font, nullptr);
    const std::string text = std::string("ab") + GBK_ZHONG + "c";
    const int32_t a = font->GetCharWidth('a', 0), b = font->GetCharWidth('b', 0);
    const int32_t z = font->GetCharWidth(KeyOf(GBK_ZHONG), 0);
    const SUiTextRect rect{10, 0, 300, 20};
    struct Case {
        int32_t x, spacing;
        bool found;
        int32_t index;
        bool doubleByte, leading;
    };
    const Case cases[] = {
        {9, 0, false, 0, false, true},                        // left of the rectangle
        {10, 0, true, 0, false, true},                        // first pixel of 'a'
        {10 + a - 1, 0, true, 0, false, a - (a - 1) >= a / 2},   // right half of 'a'
        {10 + a + 1, 0, true, 1, false, true},
        {10 + a + b + z / 4, 0, true, 2, true, true},
        {10 + a + b + z - 1, 0, true, 2, true, false},
        {10 + a + b + z + 50, 0, false, 0, false, true},      // past the text
        {10 + 2 + a + 2 + b + 1, 2, true, 2, true, true},       // spacing before each character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x));
        SUiTextHit hit;
        EXPECT_EQ(font->HitTest({c.x, 5}, hit, text.c_str(), rect, 0, c.spacing), c.found);
        if (!c.found) continue;
        EXPECT_EQ(hit.index, c.index);
        EXPECT_EQ(hit.bDoubleByte, c.doubleByte);
        EXPECT_EQ(hit.bLeading, c.leading);
    }
    SUiTextHit hit;
    EXPECT_FALSE(font->HitTest({20, 21}, hit, text.c_str(), rect, 0, 0));   // below the rectangle
    EXPECT_FALSE(font->HitTest({20, 5}, hit, "", rect, 0, 0));

    // FindCharAtOffset: the flag is the left edge, or within the spacing before it.
    struct Offset {
        int32_t offset, spacing;
        bool found;
        int32_t index;
        bool leading;
    };
    const Offset offsets[] = {
        {0, 0, true, 0, true},        {1, 0, true, 0, false},          {a, 0, true, 1, true},
        {a + b, 0, true, 2, true},    {a + b + 1, 0, true, 2, false},  {a + 4, 3, true, 1, true},
        {a + b + z + 500, 0, false, 0, true},
    };
    for (const Offset& o : offsets) {
        SCOPED_TRACE("offset " + std::to_string(o.offset) + " spacing " + std::to_string(o.spacing));
        SUiTextHit found;
        EXPECT_EQ(font->FindCharAtOffset(o.offset, found, text.c_str(), 0, o.spacing), o.found);
        if (!o.found) continue;
        EXPECT_EQ(found.index, o.index);
        EXPECT_EQ(found.bLeading, o.leading);
    }
}

}  // namespace
}  // namespace ui_test
