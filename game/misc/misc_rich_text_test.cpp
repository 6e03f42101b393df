/*
 * Pins the exact XML written for colour-coded texts and checks that documents made of it read back
 * through the widget's reader. Two helpers spell out the expected items and lines and a third
 * parses a document, so a test can compare bytes, parsed fields or both. Colour lines share one
 * line buffer, so a result is compared or copied before the next build. The last test covers the
 * typed template filling.
 */
#include "misc_rich_text.h"

#include "qvui_richtext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text goes in as given, so callers pass it already escaped, as in "&lt;a&amp;b&gt;". An
// underlined item gains two attributes, one before the colour and one after it.
std::string Item(const std::string& text, const char* color, bool underline = false) {
    return "<Item text=\"" + text + "\"" + (underline ? " type=\"TEXT\"" : "") + " color=\"#" + color + "\"" +
           (underline ? " underline=\"true\"" : "") + " />";
}
std::string Line(const std::string& items) { return "<Line><Items>" + items + "</Items></Line>"; }

// Reads a document back through the widget's reader.
ui::QvUiRichText ReadBack(const std::string& document) {
    // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function returning void.
    // A failed load still returns the object, so callers assert the sizes before they index.
    ui::QvUiRichText rich;
    EXPECT_TRUE(rich.LoadFromString(document.c_str(), false)) << document.substr(0, 200);
    return rich;
}

TEST(RichTextBuildColorLine, TurnsCodesIntoColouredItems) {
    struct Case {
        const char* text;
        uint32_t color;
        std::string want;
    };
    // In "#cff00zzq" the code takes all six characters "ff00zz" but reads only ff00, which is
    // 0x00ff00, so "q" comes out as ff00ff00. In "#x#" the first "#" stays and the last one, with
    // nothing behind it, is dropped. Colour changes without text make no item. When adding rows,
    // remember that a \x escape swallows all hexadecimal digits after it; the 'z' after \xA1 ends
    // it.
    const Case cases[] = {
        {"#Rabc#n def", 0xffffffff, Line(Item("abc", "ffe01111") + Item(" def", "ffffffff"))},
        {"a#rb", 0xff010203, Line(Item("a", "ff010203")) + Line(Item("b", "ff010203"))},
        {"#Ga#rb", 0xff010203, Line(Item("a", "ff11e011")) + Line(Item("b", "ff010203"))},   // a break restores
        {"50## off", 0xffffffff, Line(Item("50# off", "ffffffff"))},
        {"#R#n#u#r#b", 0xffffffff, Line("") + Line("")},
        {"#R#G#B", 0xffffffff, Line("")},
        {"", 0xffffffff, Line("")},
        {"#cff0000red", 0xffffffff, Line(Item("red", "ffff0000"))},
        {"#c00ff00zzq", 0xffffffff, Line(Item("zzq", "ff00ff00"))},
        {"#cff00zzq", 0xffffffff, Line(Item("q", "ff00ff00"))},          // reading stops at 'z'
        {"ab#cff00", 0xffffffff, Line(Item("ab", "ffffffff"))},            // too short: the text ends
        {"#Ya#Wb#Kc#Bd", 0xffffffff,
         Line(Item("a", "ffe0e010") + Item("b", "ffe0e0e0") + Item("c", "ff121212") + Item("d", "ff1111e0"))},
        {"#ux#nx", 0xff000000, Line(Item("x", "ff000000", true) + Item("x", "ff000000"))},
        {"#R#ux", 0xff000000, Line(Item("x", "ff000000", true))},         // #u takes the default colour
        {"a#bb", 0xffffffff, Line(Item("ab", "ffffffff"))},
        {"#x#", 0xffffffff, Line(Item("#x", "ffffffff"))},
        {"say \"hi\"", 0xffffffff, Line(Item("say 'hi'", "ffffffff"))},
        {"<a&b>", 0xffffffff, Line(Item("&lt;a&amp;b&gt;", "ffffffff"))},
        {"\xB0\xA1z", 0xffffffff, Line(Item("\xB0\xA1z", "ffffffff"))},
        {"\xB0\"<", 0xffffffff, Line(Item("?'&lt;", "ffffffff"))},       // no trail byte: the lead is '?'
        {"\xB0\x7F", 0xffffffff, Line(Item("?\x7F", "ffffffff"))},
        {"#\xB0\xA1", 0xffffffff, Line(Item("#\xB0\xA1", "ffffffff"))},
        {"#\xB0<", 0xffffffff, Line(Item("#?&lt;", "ffffffff"))},
        {"ab\xB0", 0xffffffff, Line(Item("ab", "ffffffff"))},            // a lone lead byte ends the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RichTextBuildColorLine(c.text, c.color), c.want);
    }
    EXPECT_EQ(RichTextBuildColorLine(nullptr, 0xffffffff), Line(""));
}

TEST(RichTextBuilder, WritesTheDocumentFrameAndLines) {
    std::string out;
    RichTextBegin(out);
    RichTextAddEmptyLine(out);
    RichTextAddColorLine(out, std::string("#Rabc#n def"), 0xffffffff);
    // The font line has its own layout, with a type attribute and spaces around the item, so the
    // expected text below is written out instead of using Item().
    RichTextAddFontLine(out, "T\"<", 0xff00ff00, "f&", 14);
    RichTextAppend(out, "<Line><Items></Items></Line>");
    RichTextEnd(out);
    EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><UiRichText><Line><Items></Items></Line>" +
                       Line(Item("abc", "ffe01111") + Item(" def", "ffffffff")) +
                       "<Line><Items> <Item type=\"TEXT\" text=\"T'&lt;\" font=\"f&amp;\" fontsize=\"14\" "
                       "color=\"#ff00ff00\"/> </Items></Line><Line><Items></Items></Line></UiRichText>");

    std::string doc;
    RichTextFromColorText(doc, "x");
    EXPECT_EQ(doc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><UiRichText>" + Line(Item("x", "ffe0e0e0")) +
                       "</UiRichText>");
}

TEST(RichTextBuilder, UnderlineReadsBackOnlyWhereAsked) {
    std::string doc;
    RichTextFromColorText(doc, "a#ub#nc");
    const ui::QvUiRichText rich = ReadBack(doc);
    ASSERT_EQ(rich.Lines().size(), 1u);
    ASSERT_EQ(rich.Lines()[0].items.size(), 3u);
    const int want[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rich.Lines()[0].items[i].underline, want[i]) << i;
}

// "&amp;" and "&#65;" must come back as those very characters, not as "&" and "A", which holds
// only if their own "&" is escaped. No name has a double quote, since the builder turns it into a
// single one and it could not read back the same.
TEST(RichTextBuilder, EscapedTextReadsBackAsWritten) {
    const char* const names[] = {"<a&b>", "&amp;", "a>b<c", "\xD6\xD0&\xCE\xC4", "&#65;", ">>"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string doc;
        RichTextFromColorText(doc, name);
        const ui::QvUiRichText rich = ReadBack(doc);
        ASSERT_EQ(rich.Lines().size(), 1u);
        ASSERT_EQ(rich.Lines()[0].items.size(), 1u);
        EXPECT_EQ(rich.Lines()[0].items[0].text, name);
        EXPECT_EQ(rich.Lines()[0].items[0].color, RICH_TEXT_DEFAULT_COLOR);

        std::string font;
        RichTextBegin(font);
        RichTextAddFontLine(font, name, 0xff000000, name, 12);
        RichTextEnd(font);
        const ui::QvUiRichText fontRich = ReadBack(font);
        ASSERT_EQ(fontRich.Lines().size(), 1u);
        ASSERT_FALSE(fontRich.Lines()[0].items.empty());
        EXPECT_EQ(fontRich.Lines()[0].items[0].text, name);
        EXPECT_EQ(fontRich.Lines()[0].items[0].font, name);
    }
}

// A line that would pass the line buffer is cut at a character boundary and
// closed: the document stays whole and holds a prefix of the text.
TEST(RichTextBuilder, CutsALongLineOnACharacterBoundary) {
    struct Case {
        const char* name;
        std::string text;
        std::string unit;   // what the read-back text repeats
    };
    std::string mixed;
    // Eight bytes of text become two items of 36 bytes each, so only about 28 of the 400 repeats
    // fit the buffer.
    for (int i = 0; i < 400; ++i) mixed += "#Rab#n\xB0\xA1";
    const Case cases[] = {
        {"plain", std::string(3000, 'a'), "a"},
        {"escaped", std::string(3000, '&'), "&"},
        {"gbk odd start", "y" + [] { std::string s; for (int i = 0; i < 1500; ++i) s += "\xB0\xA1"; return s; }(), ""},
        {"many items", mixed, ""},
        {"many lines", [] { std::string s; for (int i = 0; i < 1000; ++i) s += "a#r"; return s; }(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied into a string, because the line buffer is overwritten by the next build.
        const std::string line = RichTextBuildColorLine(c.text.c_str(), 0xffffffff);
        EXPECT_LT(line.size(), RICH_TEXT_LINE_SIZE);
        // The slack of 100 bytes covers the piece that no longer fitted: a whole line holding just
        // "a" takes 63 bytes.
        EXPECT_GT(line.size(), RICH_TEXT_LINE_SIZE - 100);
        EXPECT_EQ(line.substr(line.size() - 15), "</Items></Line>");
        std::string doc;
        RichTextBegin(doc);
        RichTextAppend(doc, line);
        RichTextEnd(doc);
        const ui::QvUiRichText rich = ReadBack(doc);
        ASSERT_FALSE(rich.Lines().empty());
        std::string shown;
        for (const ui::SRichTextLine& l : rich.Lines())
            for (const ui::SRichTextItem& item : l.items) shown += item.text;
        // Where the cut falls is not fixed, so the text is compared with as many repeats as were
        // read back. An "&" takes five bytes escaped, and a cut inside one would break the
        // document or this match.
        if (!c.unit.empty()) {
            EXPECT_EQ(shown, std::string(shown.size(), c.unit[0]));
        }
        if (c.text[0] == 'y') {
            // The leading "y" puts each double-byte character at an odd offset. One byte plus
            // whole pairs is an odd size, so half a character at the end would make it even.
            EXPECT_EQ(shown.size() % 2, 1u);   // "y", then whole characters only
            EXPECT_EQ(shown.substr(shown.size() - 2), "\xB0\xA1");
        }
    }
}

// Each of the typed overloads the game's texts use fills its template; a
// text that does not fit leaves the buffer as it was.
TEST(RichTextBuilder, FormatTextOverloadsOfTheGameTexts) {
    char buf[128];
    const short level = -3;
    // The result counts the terminating zero: "a 7" is three characters and gives 4.
    EXPECT_EQ(FormatText(buf, sizeof buf, "%s %u", "a", 7u), 4);
    EXPECT_STREQ(buf, "a 7");
    EXPECT_GT(FormatText(buf, sizeof buf, "%s|%s|%d|%u", "a", "b", -2, 4000000000u), 0);
    EXPECT_STREQ(buf, "a|b|-2|4000000000");
    EXPECT_GT(FormatText(buf, sizeof buf, "%s%s%u", "a", "b", 9u), 0);
    EXPECT_STREQ(buf, "ab9");
    EXPECT_GT(FormatText(buf, sizeof buf, "%s%s%d/%u", "a", "b", level, 1u), 0);
    EXPECT_STREQ(buf, "ab-3/1");
    EXPECT_GT(FormatText(buf, sizeof buf, "%s%d%u", "a", 5, 6u), 0);
    EXPECT_STREQ(buf, "a56");
    EXPECT_GT(FormatText(buf, sizeof buf, "%s%d%u", "a", level, 6u), 0);
    EXPECT_STREQ(buf, "a-36");
    EXPECT_GT(FormatText(buf, sizeof buf, "%s %u%%%u", "a", 1u, 2u), 0);
    EXPECT_STREQ(buf, "a 1%2");
    // Both arguments are of the wrong kind for their conversions, so only the space between them
    // is left.
    EXPECT_GT(FormatText(buf, sizeof buf, "%d %s", "a", 2u), 0);   // kinds that do not meet write nothing
    EXPECT_STREQ(buf, " ");

    char small[4] = {'k', 'e', 'p', 0};
    // 12345 needs six bytes with its zero and the buffer has four. The comparison below takes all
    // four bytes, so even a partial write would show.
    EXPECT_EQ(FormatText(small, sizeof small, "%d", 12345), -1);
    EXPECT_EQ(std::string(small, 4), std::string("kep\0", 4));
}

}  // namespace
