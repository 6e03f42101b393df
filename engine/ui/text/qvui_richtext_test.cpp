/*
 * Checks the rich-text reader, the split at newlines, the sharing of pictures between copies, the
 * line and item operations, and the dump. The fixture tests feed XML from strings or data files to
 * one QvUiRichText, whose pictures come from a fake factory that answers by name only. Reference
 * counts are read straight from the recording images, so each expected count is the number of
 * holders at that moment. The last three tests build their lines and items by hand and need
 * neither the factory nor the XML reader.
 */
#include "qvui_richtext.h"
#include "qvui_richtext_dump.h"

#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qv_unicode.h"
#include "qvui_recording_image.h"
#include "qvui_recording_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ui {
namespace {

// Loads every name it was told about as a recording image (source 0,0,63,63).
class FakeImages final : public IUiImageFactory {
public:
    IUiImage* CreateImage() override { return nullptr; }   // loads by name only
    // Records the request before deciding, so failed names are listed too. A known name yields a
    // new image whose one reference belongs to the caller, which is what ReadItem expects when it
    // calls Release after SetPicture.
    IUiImage* LoadImage(const char* fileName) override {
        requested.push_back(fileName);
        if (!known.count(fileName)) return nullptr;
        auto* image = new QvUiRecordingImage(fileName);
        image->AddRef();
        loaded.push_back(image);
        return image;
    }
    std::map<std::string, int> known;
    std::vector<std::string> requested;
    // The entries hold no reference. A test that looks at one after the text may have dropped it
    // must first call AddRef itself, as CopiesShareImagesAndReleaseThem does.
    std::vector<IUiImage*> loaded;   // borrowed, for inspection
};

class QvUiRichTextTest : public testing::Test {
protected:
    // Only "ui/icon.tga" is known, so any other picture name takes the path where loading fails.
    // SetSource stores just the address of the member, so later changes to source, such as new
    // search paths, are seen by the next load.
    void SetUp() override {
        ASSERT_TRUE(qv_base::qvSetDefaultCodePage("GBK"));
        images.known["ui/icon.tga"] = 1;
        source.images = &images;
        rich.SetSource(&source);
    }
    // The brackets keep item borders visible: two items give "[ef][red]", while one joined item
    // would give "[efred]".
    std::string Texts(const SRichTextLine& line) {
        std::string out;
        for (const SRichTextItem& item : line.items) out += "[" + item.text + "]";
        return out;
    }
    static std::string Doc(const std::string& items) {
        return "<UiRichText><Line><Items>" + items + "</Items></Line></UiRichText>";
    }

    // Members are destroyed in reverse order, so rich goes first, while the source it points to
    // and the factory behind that still exist. Keep rich last.
    qv_test::ScopedLogCapture log;
    FakeImages images;
    SUiRichTextSource source;
    QvUiRichText rich;
};

TEST_F(QvUiRichTextTest, OneGreenLetter) {
    ASSERT_TRUE(rich.LoadFromString(Doc(R"(<Item type="TEXT" text="a" color="#FF00FF00"/>)").c_str(), false));
    ASSERT_EQ(rich.Lines().size(), 1u);
    ASSERT_EQ(rich.Lines()[0].items.size(), 1u);
    const SRichTextItem& item = rich.Lines()[0].items[0];
    EXPECT_EQ(item.type, SRichTextItem::TEXT);
    EXPECT_EQ(item.color, 0xFF00FF00u);
    EXPECT_EQ(item.GetLength(), 1);
    EXPECT_EQ(rich.Lines()[0].wrap, 0);
}

// Covers one document read from disk: two Items elements merged into one line, link parameters
// including a negative one, a picture with a source rectangle and alpha, and a picture that cannot
// be loaded.
TEST_F(QvUiRichTextTest, FixtureColoursLinksAndImages) {
    ASSERT_TRUE(rich.LoadFromFile(qv_test::FixturePath("colours_links_images.xml").c_str(), false));
    ASSERT_EQ(rich.Lines().size(), 2u);
    const SRichTextLine& first = rich.Lines()[0];
    ASSERT_EQ(first.items.size(), 3u) << "the items of both Items elements";
    EXPECT_EQ(first.items[0].text, "Go to ");
    EXPECT_EQ(first.items[0].color, 0xFF00FF00u);
    EXPECT_EQ(first.items[0].underline, 1);
    const SRichTextItem& link = first.items[1];
    EXPECT_EQ(link.hlink.kind, SUiLinkTarget::KIND_STRING);
    EXPECT_EQ(link.hlink.text, "task:Doing?id=7&npc=3");
    EXPECT_EQ(link.param1, 7);
    EXPECT_EQ(link.param2, -3);
    EXPECT_EQ(link.strParam, "smith");
    EXPECT_EQ(link.fromLocalFile, 1);
    const SRichTextItem& picture = first.items[2];
    EXPECT_EQ(picture.type, SRichTextItem::IMAGE);
    EXPECT_EQ(picture.GetLength(), 1) << "a picture with a text is one cursor position";
    EXPECT_EQ(picture.color, 0x80FFFFFFu);
    ASSERT_NE(picture.image, nullptr);
    EXPECT_EQ(picture.image->GetSourceRect(), (SUiRect{4, 8, 19, 19}));
    EXPECT_DOUBLE_EQ(picture.image->GetAlpha(), 0.5);
    // The factory hands over one reference, SetPicture adds a second and ReadItem releases the
    // first. The reader's work item and work line shared the picture for a while, but the items
    // read after it have replaced them, so only the stored item is left.
    EXPECT_EQ(picture.image->GetRefCount(), 1) << "the item holds the only reference";

    const SRichTextLine& second = rich.Lines()[1];
    ASSERT_EQ(second.items.size(), 2u);
    EXPECT_EQ(second.items[0].shadowColor, 0xFF000000u);
    EXPECT_EQ(second.items[0].centerline, 1);
    EXPECT_EQ(second.items[0].fontsize, 14);
    EXPECT_EQ(second.items[0].font, "big");
    EXPECT_EQ(second.items[0].color, 0xFFFFFFFFu);
    // A picture that does not load leaves a TEXT item with its text.
    EXPECT_EQ(second.items[1].type, SRichTextItem::TEXT);
    EXPECT_EQ(second.items[1].text, "missing");
    EXPECT_EQ(second.items[1].image, nullptr);
}

// Each row adds one attribute to an otherwise plain TEXT item and lists every field it could
// touch, so a row also proves that the other fields keep their defaults. The font size 99999999999
// fits in 64 bits but not in 32 and is therefore limited to INT32_MAX.
TEST_F(QvUiRichTextTest, AttributeForms) {
    struct Case {
        const char* attributes;
        uint32_t color, shadow;
        uint8_t underline;
        int32_t fontsize, linkKind;
    };
    const Case cases[] = {
        {R"(color="#" )", 0xFFFFFFFF, 0, 0, 0, 0},                 // one character keeps the default
        {R"(color="FF00FF00")", 0x0F00FF00, 0, 0, 0, 0},           // no "#": the first digit is lost
        {R"(color="#zz")", 0, 0, 0, 0, 0},                        // not hexadecimal reads as 0
        {R"(underline="TRUE")", 0xFFFFFFFF, 0, 0, 0, 0},           // exact "true" only
        {R"(underline="true")", 0xFFFFFFFF, 0, 1, 0, 0},
        {R"(fontsize="12px")", 0xFFFFFFFF, 0, 0, 12, 0},           // read as far as the number goes
        {R"(fontsize="x12")", 0xFFFFFFFF, 0, 0, 0, 0},
        {R"(fontsize="99999999999")", 0xFFFFFFFF, 0, 0, INT32_MAX, 0},
        {R"(shadowColor="#11223344")", 0xFFFFFFFF, 0x11223344, 0, 0, 0},
        {R"(hlink="Widget:layA.btn")", 0xFFFFFFFF, 0, 0, 0, SUiLinkTarget::KIND_WIDGET},
        {R"(hlink="Nowhere:x")", 0xFFFFFFFF, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        ASSERT_TRUE(rich.LoadFromString(Doc(std::string(R"(<Item type="TEXT" text="t" )") + c.attributes + "/>").c_str(),
                                        false));
        const SRichTextItem& item = rich.Lines().at(0).items.at(0);
        EXPECT_EQ(item.color, c.color);
        EXPECT_EQ(item.shadowColor, c.shadow);
        EXPECT_EQ(item.underline, c.underline);
        EXPECT_EQ(item.fontsize, c.fontsize);
        EXPECT_EQ(item.hlink.kind, c.linkKind);
        EXPECT_EQ(item.fromLocalFile, 0) << "text from a string never counts as local data";
    }
}

// An unknown type and a missing type both end up as TEXT items, but the reader takes underline
// only when the attribute is exactly "TEXT". The resulting item type alone does not tell whether
// the flag was read.
TEST_F(QvUiRichTextTest, UnderlineIsReadOnlyForTextType) {
    ASSERT_TRUE(rich.LoadFromString(Doc(R"(<Item type="OTHER" text="t" underline="true"/>)"
                                        R"(<Item text="u" underline="true"/>)").c_str(), false));
    for (const SRichTextItem& item : rich.Lines()[0].items) {
        EXPECT_EQ(item.type, SRichTextItem::TEXT);
        EXPECT_EQ(item.underline, 0);
    }
}

// The raw newlines stand inside an attribute value, where a conforming XML parser would turn them
// into spaces; the test relies on the reader keeping them. The first split leaves "ab" and moves
// "cd\nef" with the red item to a new line, and the second leaves "cd" and moves "ef" with the red
// item on.
TEST_F(QvUiRichTextTest, NewlinesSplitLines) {
    // ab \n cd \n ef followed by a red item: three lines, each a copy of the
    // item's fields, the red item at the end of the last.
    ASSERT_TRUE(rich.LoadFromString(Doc(R"(<Item type="TEXT" text="ab
cd
ef" color="#FF00FF00" param1="5"/>)"
                                        R"(<Item type="TEXT" text="red" color="#FFFF0000"/>)").c_str(), false));
    ASSERT_EQ(rich.Lines().size(), 3u);
    EXPECT_EQ(Texts(rich.Lines()[0]), "[ab]");
    EXPECT_EQ(Texts(rich.Lines()[1]), "[cd]");
    EXPECT_EQ(Texts(rich.Lines()[2]), "[ef][red]");
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rich.Lines()[i].items[0].color, 0xFF00FF00u);
        EXPECT_EQ(rich.Lines()[i].items[0].param1, 5);
    }
}

// In "ab\n" the newline is at index 2 of 3 bytes, so nothing follows it and no empty line is made.
TEST_F(QvUiRichTextTest, TrailingNewlineStaysInTheText) {
    ASSERT_TRUE(rich.LoadFromString(Doc(R"(<Item type="TEXT" text="ab
"/>)").c_str(), false));
    ASSERT_EQ(rich.Lines().size(), 1u);
    EXPECT_EQ(rich.Lines()[0].items[0].text, "ab\n");
}

// The first line is put in by code and never went through a load, so its newline is still unsplit.
// SplitLines runs over all lines after an appending load, not just the ones it added.
TEST_F(QvUiRichTextTest, AppendSplitsEarlierLinesToo) {
    SRichTextLine line;
    SRichTextItem item;
    item.text = "x\ny";
    line.items.push_back(item);
    rich.Lines().push_back(line);
    ASSERT_TRUE(rich.LoadFromString(Doc(R"(<Item type="TEXT" text="z"/>)").c_str(), true));
    ASSERT_EQ(rich.Lines().size(), 3u);
    EXPECT_EQ(Texts(rich.Lines()[0]), "[x]");
    EXPECT_EQ(Texts(rich.Lines()[1]), "[y]");
    EXPECT_EQ(Texts(rich.Lines()[2]), "[z]");
}

// The order matters: each case starts from the lines the previous one left. The unclosed document
// fails in the parser, before any line is added, so the single line placed beforehand survives the
// appending load.
TEST_F(QvUiRichTextTest, RefusedAndIgnoredDocuments) {
    rich.Lines().emplace_back();
    EXPECT_FALSE(rich.LoadFromString("", false));
    EXPECT_TRUE(rich.Lines().empty()) << "without append the text is left empty";
    rich.Lines().emplace_back();
    EXPECT_FALSE(rich.LoadFromString("<UiRichText><Line>", true));
    EXPECT_EQ(rich.Lines().size(), 1u) << "an appending load that fails changes nothing";
    EXPECT_FALSE(rich.LoadFromString(nullptr, false));
    EXPECT_TRUE(rich.LoadFromString("<Other><Line><Items><Item text=\"a\"/></Items></Line></Other>", false));
    EXPECT_TRUE(rich.Lines().empty()) << "another root is no error and adds no line";
    EXPECT_FALSE(log.Contains("Parse file")) << "string loads do not log";
}

// The bare name is tried first, then each search path in order, so the file is found on the last
// attempt. Paths and names are joined without a separator, which is why both entries end in a
// slash.
TEST_F(QvUiRichTextTest, FileLoadUsesSearchPathsAndLogsFailure) {
    source.searchPaths = {"/nonexistent/", std::string(QV_TESTDATA_DIR) + "/"};
    ASSERT_TRUE(rich.LoadFromFile("two_lines.xml", false));
    ASSERT_EQ(rich.Lines().size(), 2u);
    EXPECT_EQ(rich.Lines()[1].items[0].hlink.kind, SUiLinkTarget::KIND_FILE);
    EXPECT_EQ(rich.Lines()[1].items[0].fromLocalFile, 1);

    EXPECT_FALSE(rich.LoadFromFile("no_such_page.xml", false));
    EXPECT_TRUE(rich.Lines().empty());
    EXPECT_TRUE(log.Contains("[QvUiRichText::LoadFromFile] Parse file 'no_such_page.xml'error"));
}

// The count goes from 1 for the loaded item to 2 with the reference of the test, 3 with copy and 4
// with second. Leaving the block takes it back to 2, and clearing rich leaves only the reference
// of the test.
TEST_F(QvUiRichTextTest, CopiesShareImagesAndReleaseThem) {
    ASSERT_TRUE(rich.LoadFromFile(qv_test::FixturePath("colours_links_images.xml").c_str(), false));
    ASSERT_EQ(images.loaded.size(), 1u);
    IUiImage* picture = images.loaded[0];
    picture->AddRef();   // keep it alive to watch the count
    {
        QvUiRichText copy;
        copy = rich;
        EXPECT_EQ(picture->GetRefCount(), 3);
        QvUiRichText second(copy);
        EXPECT_EQ(picture->GetRefCount(), 4);
        // Assigning to itself must not release the pictures before copying them, or the shared
        // image could be lost on the way.
        second = second;   // self-assignment keeps everything
        EXPECT_EQ(second.Lines().size(), 2u);
    }
    EXPECT_EQ(picture->GetRefCount(), 2);
    rich.Clear();
    EXPECT_EQ(picture->GetRefCount(), 1);
    SRichTextItem item;
    item.type = SRichTextItem::IMAGE;
    item.SetPicture(picture);
    item.Clear();
    EXPECT_EQ(picture->GetRefCount(), 1) << "Clear releases the picture";
    EXPECT_EQ(item.type, SRichTextItem::TEXT);
    picture->Release();
}

// InsertItem stores copies and the lookups compare addresses, so &a is never found in the line
// although an equal item is there. The length of 4 is 1 for the picture, 1 for "a" and 2 for "bb".
TEST(SRichTextLine, ItemOperations) {
    SRichTextLine line;
    SRichTextItem a, b, c;
    a.text = "a";
    b.text = "bb";
    c.type = SRichTextItem::IMAGE;
    EXPECT_TRUE(line.InsertItem(a, -1));
    EXPECT_TRUE(line.InsertItem(b, 1)) << "index equal to the count appends";
    EXPECT_FALSE(line.InsertItem(c, 3)) << "one above the count fails";
    EXPECT_TRUE(line.InsertItem(c, 0));
    ASSERT_EQ(line.items.size(), 3u);
    EXPECT_EQ(line.GetLength(), 4);
    EXPECT_EQ(line.GetNextItem(line.GetItem(0)), line.GetItem(1));
    EXPECT_EQ(line.GetNextItem(line.GetItem(2)), nullptr);
    EXPECT_EQ(line.GetPrevItem(line.GetItem(0)), nullptr);
    EXPECT_EQ(line.GetPrevItem(line.GetItem(2)), line.GetItem(1));
    EXPECT_EQ(line.GetNextItem(&a), nullptr) << "an item not in the line";
    EXPECT_EQ(line.IndexOfItem(&a), -1);
    EXPECT_EQ(line.IndexOfItem(nullptr), -1);
    EXPECT_EQ(line.GetItem(3), nullptr);
    EXPECT_EQ(line.GetItem(-1), nullptr);
    EXPECT_FALSE(line.RemoveItemAt(3));
    EXPECT_TRUE(line.RemoveItemAt(0));
    // Answers true although nothing is removed, as the count of 2 on the next line shows: the
    // picture went with RemoveItemAt, and "a" and "bb" remain.
    EXPECT_TRUE(line.RemoveItem(&a));
    EXPECT_EQ(line.items.size(), 2u);
    EXPECT_TRUE(line.RemoveItem(line.GetItem(0)));
    EXPECT_EQ(line.items.size(), 1u);
    EXPECT_EQ(line.items[0].text, "bb");
}

// With 6 pixels a byte, the range 1 to 3 runs from 100 + 6 to 100 + 18. At font size 20 a byte
// takes 10 pixels, and an end of 9 is measured as the 4 bytes there are, giving 140, while selEnd
// still keeps the 9 it was given.
TEST(SRichTextItem, SelectionRectangleMeasuresMaskWhenGiven) {
    QvUiRecordingText text(12);   // 6 pixels a byte
    SRichTextItem item;
    item.text = "abcd";
    item.rect = {100, 10, 123, 21};
    item.SetSelection(1, 3, 0, &text);
    EXPECT_EQ(item.selRect, (SUiRect{106, 10, 118, 21}));
    item.fontsize = 20;   // 10 pixels a byte
    item.SetSelection(0, 9, '*', &text);
    EXPECT_EQ(item.selRect, (SUiRect{100, 10, 140, 21})) << "the end is limited to the text";
    EXPECT_EQ(item.selEnd, 9);
}

// The plain form: one line per rich-text line; GBK, quotes and backslashes
// escaped; pictures by name; "-" for the default font and size.
TEST(QvUiRichTextDump, DescribesEveryItemOfEveryLine) {
    QvUiRichText rich;
    // The middle line stays without items, to show that its label is written with no space after
    // it.
    rich.Lines().resize(3);
    SRichTextItem title;
    title.text = "Blade \xB5\xB6 \"x\\y\"";
    title.font = "song";
    title.fontsize = 18;
    title.color = 0xffa000ff;
    rich.Lines()[0].items.push_back(title);
    SRichTextItem plain;
    plain.text = "+3";
    plain.color = 0xff99aabb;
    rich.Lines()[0].items.push_back(plain);
    SRichTextItem picture;
    picture.type = SRichTextItem::IMAGE;
    auto* image = new QvUiRecordingImage("ic_gold");
    image->AddRef();
    picture.SetPicture(image);
    // The picture item took its own reference in SetPicture, so the image lives on until the items
    // holding it are gone.
    image->Release();
    rich.Lines()[2].items.push_back(picture);
    EXPECT_EQ(DumpRichText(rich),
              "L1: text \"Blade \\xB5\\xB6 \\x22x\\x5Cy\\x22\" font \"song\" size 18 color ffa000ff"
              " | text \"+3\" font - size - color ff99aabb\n"
              "L2:\n"
              "L3: image \"ic_gold\" font - size - color ffffffff\n");
    EXPECT_EQ(DumpRichText(QvUiRichText()), "");
}

}  // namespace
}  // namespace ui
