// The edit box's text model, layout, scrolling and drawing.
#include "qvui_edit_test_util.h"

#include "qvui_recording_image.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

// Each test builds a box with the fixture's Box, at a given rectangle and single or multi-line,
// drives it by text, keys, clock steps or scroll bar values, and reads the result back as line
// rectangles, cursor positions, a layout string or recorded draws. The expected numbers rest on a
// test font 6 pixels wide a byte and 12 high, with 2 pixels between lines and inclusive
// rectangles. Tests of drawing empty the recordings just before Render, so that the entries they
// look at come from that one call. Tests of typing and of the caret first make the box the
// desktop's m_pKeyInput.
class QvUiEditBoxModel : public UiEditBoxTest {};

TEST_F(QvUiEditBoxModel, DefaultsAndTextArea) {
    QvUiEditBox* box = Box({10, 20, 109, 59});
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetType(), UI_TYPE_EDIT_BOX);
    EXPECT_EQ(box->GetFlag(), 0x41B7u);
    EXPECT_EQ(box->GetMaxChar(), -1);
    ASSERT_NE(box->GetScrollBar(), nullptr);
    EXPECT_EQ(box->GetScrollBar()->GetName(), "$Sbv");
    EXPECT_TRUE(box->IsSubWidget(box->GetScrollBar()->GetId()));
    // Spacing 2: the text area is one pixel inside the widget.
    EXPECT_EQ(box->GetTextRect(), (SUiRect{11, 21, 108, 58}));
}

TEST_F(QvUiEditBoxModel, CreateFailsWithoutScrollBarTemplate) {
    // Without roots there is no template to build the scroll bar from. Creation then gives null
    // instead of a box without a bar, so code holding a box can count on GetScrollBar.
    m_desktop->m_pRoots->Clear();
    QvUiWidget* box = m_factory->CreateWidget(UI_TYPE_EDIT_BOX, "edit");
    EXPECT_EQ(box, nullptr);
}

TEST_F(QvUiEditBoxModel, SetTextAndGetText) {
    struct Case {
        const char* text;
        bool multiLine;
        int32_t lines;
        const char* back;
    };
    const Case cases[] = {
        {"a\nb", false, 1, "a"}, {"a\nb", true, 2, "a\nb"}, {"a\n", false, 1, "a"},
        {"a\n", true, 1, "a"},   {"", false, 1, ""},        {"\n\nc", true, 3, "\n\nc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvUiEditBox* box = Box({0, 0, 203, 99}, c.multiLine);
        box->SetText(c.text);
        ASSERT_EQ(box->GetLineCount(), c.lines);
        EXPECT_EQ(box->GetText(), c.back);
        EXPECT_EQ(box->GetCursorLine(), c.lines - 1) << "the cursor goes to the end";
        EXPECT_EQ(box->GetCursorCol(), box->GetLine(c.lines - 1)->GetLength());
    }
}

TEST_F(QvUiEditBoxModel, LinesAreLaidOutBelowEachOther) {
    QvUiEditBox* box = Box({0, 0, 203, 99}, true);
    box->SetText("ab\ncd\nef");
    // Font 12 high, 6 wide a byte; text area from (1, 1); gap 2.
    const SUiRect expected[] = {{1, 1, 12, 12}, {1, 15, 12, 26}, {1, 29, 12, 40}};
    // Two bytes are 12 pixels, from 1 to 12 inclusive. Each top lies 14 below the one before, 12
    // for the line and 2 for the gap: 1, 15, 29.
    for (int32_t l = 0; l < 3; ++l) {
        SCOPED_TRACE(l);
        EXPECT_EQ(box->GetLine(l)->items[0].rect, expected[l]);
        EXPECT_EQ(box->GetLine(l)->rect.top, expected[l].top);
        EXPECT_EQ(box->GetLine(l)->rect.bottom, expected[l].bottom);
    }
    // Removing a line moves the lines below up by its height and the gap.
    ASSERT_TRUE(box->RemoveLine(0, 1));
    EXPECT_EQ(box->GetLine(0)->items[0].rect, expected[0]);
    EXPECT_EQ(box->GetLine(1)->items[0].rect, expected[1]);
    // Inserting one at the top moves them down again.
    SRichTextLine line;
    SRichTextItem item;
    // The line is handed over with text alone and gets its rectangles on insertion. "zz" is as
    // wide as the texts around it, so the same expected rectangles serve again.
    item.text = "zz";
    line.items.push_back(item);
    ASSERT_TRUE(box->InsertLine(line, 0));
    EXPECT_EQ(box->GetText(), "zz\ncd\nef");
    for (int32_t l = 0; l < 3; ++l) EXPECT_EQ(box->GetLine(l)->items[0].rect, expected[l]) << l;
}

TEST_F(QvUiEditBoxModel, RemoveLineLimitsTheCount) {
    for (int32_t count : {3, 4, 100}) {
        SCOPED_TRACE(count);
        QvUiEditBox* box = Box({0, 0, 203, 99}, true);
        box->SetText("0\n1\n2\n3\n4");
        ASSERT_TRUE(box->RemoveLine(2, count));
        EXPECT_EQ(box->GetText(), "0\n1");
    }
    QvUiEditBox* box = Box({0, 0, 203, 99}, true);
    box->SetText("0\n1");
    // A start at the line count, a count of zero and a negative start are refused, unlike a count
    // that is merely too large.
    EXPECT_FALSE(box->RemoveLine(2, 1));
    EXPECT_FALSE(box->RemoveLine(0, 0));
    EXPECT_FALSE(box->RemoveLine(-1, 1));
}

TEST_F(QvUiEditBoxModel, WordWrapTable) {
    // Text area 1..60 wide (60 pixels = 10 bytes of 6 pixels).
    const std::string zh = "\xD6\xD0";
    struct Case {
        std::string text;
        std::string layout;
    };
    // A cut piece stays short of the full 60 pixels. Fourteen letters break after nine (54), and
    // in the mixed text the third two-byte character, which would end at exactly 60, goes to the
    // next line.
    const Case cases[] = {
        {"abcde fghij", "[abcde ]|[fghij]"},             // breaks after the space
        {"abcdefghijklmn", "[abcdefghi]|[jklmn]"},        // a long word is cut where it fits
        {"ab cd ef gh ij kl", "[ab cd ef ]|[gh ij kl]"},
        {"abcd" + zh + zh + zh + "xy", "[abcd" + zh + zh + "]|[" + zh + "xy]"},   // never inside a character
        {"short", "[short]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvUiEditBox* box = Box({0, 0, 61, 99}, true);
        box->SetWordWrap(true);
        box->SetText(c.text.c_str());
        EXPECT_EQ(Layout(box), c.layout);
        EXPECT_EQ(box->GetText(), c.text) << "a wrapped paragraph reads back without a line break";
        for (int32_t l = 1; l < box->GetLineCount(); ++l) EXPECT_EQ(box->GetLine(l)->wrap, 1);
    }
}

TEST_F(QvUiEditBoxModel, WideImageStaysNarrowImageMoves) {
    auto* wide = new QvUiRecordingImage("wide", {0, 0, 79, 9});
    auto* narrow = new QvUiRecordingImage("narrow", {0, 0, 19, 9});
    wide->AddRef();
    narrow->AddRef();
    QvUiEditBox* box = Box({0, 0, 61, 99}, true);
    box->SetWordWrap(true);
    QvUiRichText rich;
    SRichTextLine line;
    SRichTextItem text;
    text.text = "abcdefg";
    SRichTextItem picture;
    picture.type = SRichTextItem::IMAGE;
    picture.SetPicture(narrow);
    // Seven bytes are 42 pixels and the narrow picture is 20, together 62 against 60, so the
    // picture has to leave the text's line.
    line.items = {text, picture};
    rich.Lines().push_back(line);
    SRichTextLine second;
    // The first line was already copied into the rich text, so pointing this item at the other
    // picture leaves that line alone. At 80 pixels the wide picture fits on no line; it stands
    // first on its own and runs past the edge.
    picture.SetPicture(wide);
    second.items = {picture};
    rich.Lines().push_back(second);
    box->AppendRichText(&rich, false);
    EXPECT_EQ(Layout(box), "[abcdefg]|<img>|<img>");
    EXPECT_EQ(box->GetLine(1)->wrap, 1) << "the narrow picture went on";
    EXPECT_EQ(box->GetLine(2)->wrap, 0) << "the wide picture stays on its own line";
    EXPECT_EQ(box->GetLine(2)->items[0].rect.Width(), 80);
    box->Clear();
    wide->Release();
    narrow->Release();
}

TEST_F(QvUiEditBoxModel, AlignmentShiftsItems) {
    struct Case {
        uint32_t align;
        int32_t left;
    };
    // Text area 1..60; "ab" is 12 wide.
    const Case cases[] = {{0, 1}, {1, 26}, {2, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        QvUiEditBox* box = Box({0, 0, 61, 99});
        box->SetAlign(c.align);
        box->SetText("ab");
        const SRichTextItem& item = box->GetLine(0)->items[0];
        // Centred, the 12 pixels cover 26 to 37. Right-aligned they cover 50 to 61, ending one
        // past the text area's inclusive right edge of 60.
        EXPECT_EQ(item.rect.left, c.left);
        if (c.align == 2) {
            EXPECT_EQ(item.rect.right, box->GetTextRect().right + 1);
        }
    }
}

TEST_F(QvUiEditBoxModel, AutoSizeHorizontalFollowsLongestLine) {
    QvUiEditBox* box = Box({0, 0, 50, 20}, true);
    box->SetAutoSize(false, true);
    box->SetSize(51, 21);
    box->SetText("abc\nabcdefghij");
    // Longest line 60 wide from 1: right edge 60, plus spacing 2 - 1.
    EXPECT_EQ(box->GetRect().right, 61);
    // Only the width follows the text: two lines need 26 pixels (12 + 2 + 12), yet the height
    // stays at 21.
    EXPECT_EQ(box->GetRect().Height(), 21);
}

TEST_F(QvUiEditBoxModel, SingleLineScrollsBySteps) {
    QvUiEditBox* box = Box({0, 0, 61, 19});
    m_desktop->m_pKeyInput = box;
    Type(box, "abcdefghij");   // 60 pixels: the caret passes the right edge
    // The scroll is a negative offset added to the item positions, here eight bytes of 6 pixels.
    // The first item therefore starts at 1 - 48 = -47, left of the text area.
    EXPECT_EQ(box->GetScrollX(), -48);
    EXPECT_LT(box->GetCaretRect().left, box->GetTextRect().right);
    EXPECT_EQ(box->GetLine(0)->items[0].rect.left, 1 - 48);
    // One step left for each typed character brings the cursor to column 0.
    for (int i = 0; i < 10; ++i) Key(box, UI_VK_LEFT);
    EXPECT_EQ(box->GetScrollX(), 0) << "back at the start the text scrolls back";
}

TEST_F(QvUiEditBoxModel, PasswordMeasuresMaskAndReadsClear) {
    QvUiEditBox* box = Box();
    box->SetPassword(true);
    box->SetText("secret");
    m_desktop->m_pKeyInput = box;
    m_font.m_listDrawn.clear();
    box->Render(1.0f, nullptr);
    ASSERT_FALSE(m_font.m_listDrawn.empty());
    // One mask character is drawn for each of the six bytes; the stored text is untouched.
    EXPECT_EQ(m_font.m_listDrawn[0].text, "******");
    EXPECT_EQ(box->GetText(), "secret");
}

TEST_F(QvUiEditBoxModel, DrawsHyperLinksShadowsAndSelection) {
    QvUiEditBox* box = Box();
    box->SetHyperLinkStyle(0xFF0000FF, 0xFFFF0000, true);
    ASSERT_TRUE(box->SetRichText(
        "<UiRichText><Line><Items>"
        "<Item type=\"TEXT\" text=\"go\" color=\"#FF00FF00\" shadowColor=\"#FF000000\"/>"
        "<Item type=\"TEXT\" text=\"there\" hlink=\"String:walk\" color=\"#FF00FF00\"/>"
        "</Items></Line></UiRichText>", false));
    box->SetSelection(0, 0, 0, 1);
    m_font.m_listDrawn.clear();
    m_device.Clear();
    box->Render(0.5f, nullptr);
    // Three draws for two items: "go", then its shadow, then the link, which has no shadow. Half
    // alpha turns 0xFF into 0x7F (127.5 cut down), and the link's own green gives way to the
    // style's colour.
    ASSERT_EQ(m_font.m_listDrawn.size(), 3u);
    EXPECT_EQ(m_font.m_listDrawn[0].color, 0x7F00FF00u) << "alpha halves";
    EXPECT_EQ(m_font.m_listDrawn[1].color, 0x7F000000u) << "the shadow one pixel lower right";
    EXPECT_EQ(m_font.m_listDrawn[1].rect.left, m_font.m_listDrawn[0].rect.left + 1);
    EXPECT_EQ(m_font.m_listDrawn[2].color, 0x7F0000FFu) << "a link takes the link colour";
    EXPECT_TRUE(m_font.m_listDrawn[2].underline);
    bool selectionFilled = false;
    // The fill is sought under this exact colour, although the render ran at half alpha.
    for (const auto& call : m_device.Records()) selectionFilled |= call.color == 0xCC888877u;
    EXPECT_TRUE(selectionFilled);
}

TEST_F(QvUiEditBoxModel, CaretBlinksEveryHalfSecond) {
    QvUiEditBox* box = Box();
    box->SetText("ab");
    m_desktop->m_pKeyInput = box;
    // Each call renders once and looks for the caret by its colour, so it also starts or continues
    // the blink cycle.
    const auto caretDrawn = [&] {
        m_device.Clear();
        box->Render(1.0f, nullptr);
        for (const auto& call : m_device.Records()) {
            if (call.color == 0xFFCCAAFFu) return true;
        }
        return false;
    };
    EXPECT_TRUE(caretDrawn()) << "the first render starts the cycle";
    // Counted from the first render, the caret shows up to 499 ms, is gone from 500 and is back at
    // 1000.
    m_clock.Step(499);
    EXPECT_TRUE(caretDrawn());
    m_clock.Step(1);
    EXPECT_FALSE(caretDrawn());
    m_clock.Step(500);
    EXPECT_TRUE(caretDrawn());
    // The cycle is in its visible half here, so a missing caret can only come from the lost
    // keyboard.
    m_desktop->m_pKeyInput = nullptr;
    EXPECT_FALSE(caretDrawn()) << "no caret without the keyboard";
}

TEST_F(QvUiEditBoxModel, ColourCycleAdvancesBytes) {
    QvUiEditBox* box = Box();
    SRichTextItem item;
    item.text = "blink";
    item.color = 0x00FFFFFF;
    item.colorCycle = 0xFF000000;   // alpha up 255 steps a second
    ASSERT_TRUE(box->InsertItem(item));
    // Half a second adds 127.5, read as 127. The second half reaches 255 and not 254, so the
    // fraction has to be carried between updates. Four more milliseconds add 1.02, which takes the
    // byte past 255 to 0.
    box->Update(500);
    EXPECT_EQ(box->GetLine(0)->items[0].color >> 24, 127u);
    box->Update(500);
    EXPECT_EQ(box->GetLine(0)->items[0].color >> 24, 255u);
    box->Update(4);
    EXPECT_EQ(box->GetLine(0)->items[0].color >> 24, 0u) << "the byte wraps";
}

TEST_F(QvUiEditBoxModel, VerticalScrollBarRangeAndScroll) {
    QvUiEditBox* box = Box({0, 0, 99, 43}, true);
    box->SetAutoScrollV(true);
    box->SetText("1\n2\n3\n4\n5");   // 5 lines of 14: 68 high, 42 visible
    auto* bar = dynamic_cast<QvUiTestScrollBar*>(box->GetScrollBar());
    ASSERT_NE(bar, nullptr);
    // Five lines of 12 with four gaps of 2 make 68; no gap counts after the last line.
    EXPECT_EQ(bar->m_nMax, 68 - 42);
    // The bar's value drives the text: 10 moves the lines up by 10 pixels.
    bar->SetValue(10);
    EXPECT_EQ(box->GetLine(0)->rect.top, box->GetTextRect().top - 10);
    box->ScrollToTop();
    EXPECT_EQ(box->GetLine(0)->rect.top, box->GetTextRect().top);
}

TEST_F(QvUiEditBoxModel, AReadOnlyPageScrollsByTheReadersKeys) {
    QvUiEditBox* box = Box({0, 0, 99, 43}, true);
    box->SetAutoScrollV(true);
    box->SetText("1\n2\n3\n4\n5");   // 5 lines of 14: 68 high, 42 visible, the bar's end 26
    box->SetEnableInput(false);
    const int32_t top = box->GetTextRect().top;
    // Each key from where the one before left the page: a line is 14, a page
    // the visible height less a line (28), and the bar's ends bound both.
    const struct {
        int32_t key;
        int32_t position;
        const char* what;
    } steps[] = {
        {UI_VK_DOWN, 14, "a line down"},   {UI_VK_NEXT, 26, "a page down, to the end"},
        {UI_VK_DOWN, 26, "past the end"},  {UI_VK_UP, 12, "a line up"},
        {UI_VK_PRIOR, 0, "a page up, to the top"}, {UI_VK_END, 26, "End"},
        {UI_VK_HOME, 0, "Home"},
    };
    // The steps build on each other: 14, then 14 + 28 held at 26, still 26, 26 - 14 = 12, then 12
    // - 28 held at 0.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        Key(box, step.key);   // through the box's own key event, as a focused box gets it
        EXPECT_EQ(box->GetLine(0)->rect.top, top - step.position);
    }
    EXPECT_FALSE(box->ScrollByKey(UI_VK_LEFT)) << "not a reader's key";
    // The same overflowing text, but without SetAutoScrollV: the key is refused and the lines stay
    // where they are.
    QvUiEditBox* plain = Box({0, 0, 99, 43}, true);
    plain->SetText("1\n2\n3\n4\n5");
    EXPECT_FALSE(plain->ScrollByKey(UI_VK_NEXT)) << "no scroll bar";
    EXPECT_EQ(plain->GetLine(0)->rect.top, plain->GetTextRect().top);
}

TEST_F(QvUiEditBoxModel, MovingAndRecolouringKeepTheLayout) {
    QvUiEditBox* box = Box({0, 0, 203, 99}, true);
    box->SetText("ab\ncd");
    const SUiRect item = box->GetLine(1)->items[0].rect;
    const SUiRect text = box->GetTextRect();
    // Items keep screen positions, so a move has to shift them and the text area by the same
    // amount.
    box->Move(10, 5, false, false);
    EXPECT_EQ(box->GetLine(1)->items[0].rect, item.Moved({10, 5}));
    EXPECT_EQ(box->GetTextRect(), text.Moved({10, 5}));
    box->SetTextColor(0xFF123456);
    for (int32_t l = 0; l < 2; ++l) EXPECT_EQ(box->GetLine(l)->items[0].color, 0xFF123456u);
    // A copy takes the lines and the settings the copy is made of.
    QvUiEditBox* copy = Box({0, 0, 203, 99});
    ASSERT_TRUE(copy->CopyFrom(box));
    EXPECT_TRUE(copy->IsMultiLine());
    EXPECT_EQ(copy->GetText(), "ab\ncd");
    EXPECT_FALSE(copy->CopyFrom(Make(UI_TYPE_WIDGET, "plain")));
}

}  // namespace
}  // namespace ui
