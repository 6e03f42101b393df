// The edit box's editing: keys, characters, selection, clipboard, number-only,
// the length limit, password mode and the events.
#include "qvui_edit_test_util.h"

#include "qvui_recording_image.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

// Each test makes a box with Box(), drives it with characters, keys or mouse events, then reads
// back its text, cursor and layout. The fixture adds a recorder for the events and a sample
// double-byte character to the shared edit-box fixture.
class QvUiEditBoxEditing : public UiEditBoxTest {
protected:
    // Counts the box's events.
    struct Counter : IUiEventReceiver {
        // A null argument is recorded as -1, so an event fired without arguments shows up as a
        // wrong code instead of crashing the test.
        void On(QvUiWidget*, SUiEventArgs* args) { codes.push_back(args ? args->m_nCode : -1); }
        // Records the character or key and leaves the box alone. With this filter attached, text
        // that stays the same shows that the box handed the edit over instead of also doing it.
        void Filter(QvUiWidget*, SUiEventArgs* args) { filtered.push_back(args ? args->GetInt(0) : -1); }
        // The text is copied out at once, because the pointer leads to a local variable of the
        // box's click handler and is good only while the event runs.
        void Link(QvUiWidget*, SUiEventArgs* args) { links.push_back(args->GetPointer<SUiLinkTarget>(0)->text); }
        std::vector<int32_t> codes;
        std::vector<int32_t> filtered;
        std::vector<std::string> links;
    };
    // All four events go into one list, so a test can check their order as well as their number.
    void Watch(QvUiEditBox* box) {
        for (QvUiEvent* e : {&box->EventEnter, &box->EventTab, &box->EventTextChanged, &box->EventCursorChanged}) {
            e->Attach(UiDelegate(&counter, &Counter::On));
        }
    }
    Counter counter;
    // Two bytes long. Columns and MaxChar are counted in bytes, so this one character moves the
    // cursor by 2 and uses up 2 of the limit.
    const std::string zh = "\xD6\xD0";   // one double-byte character
};

// One step of a key-sequence table: typed text, or a key with modifiers.
struct Step {
    // When this is not empty the step is typed text, and key and held are ignored.
    std::string typed;
    int32_t key = 0;
    // Modifier keys reported as down while the key is sent.
    std::vector<int32_t> held;
};
// Builds a typing step; the zero key goes unused because the text is not empty.
Step T(std::string text) { return {std::move(text), 0, {}}; }
// Builds a key step; the empty text is what makes the loop send the key.
Step K(int32_t key, std::vector<int32_t> held = {}) { return {"", key, std::move(held)}; }

// Runs each row on a box of its own and compares the final text and the cursor's byte column.
// SetText leaves the cursor at the end: from "abc", one left goes to column 2, and backspace then
// removes the 'b' and gives "ac" with the cursor at 1.
TEST_F(QvUiEditBoxEditing, KeySequences) {
    struct Case {
        const char* name;
        const char* start;
        bool numberOnly;
        // The limit in bytes; -1 means no limit.
        int32_t maxChar;
        std::vector<Step> steps;
        std::string text;
        int32_t cursor;
    };
    const std::string zh = this->zh;
    // Two rows traced. "007" typed into "0" becomes "00", which is rewritten to "0", twice, then
    // "07", which becomes "7". With limit 3 and "ab", a lead byte needs 2 + 2 = 4 and is dropped,
    // its trail is swallowed with it, and "c" still fits as the third byte.
    const Case cases[] = {
        {"number box: 7 replaces 0", "0", true, -1, {T("7")}, "7", 1},
        {"number box: a letter changes nothing", "7", true, -1, {T("a")}, "7", 1},
        {"number box: backspace leaves 0", "7", true, -1, {K(UI_VK_BACK)}, "0", 1},
        {"number box: leading zeros vanish", "0", true, -1, {T("007")}, "7", 1},
        {"number box: 0 counts as empty for MaxChar", "0", true, 1, {T("5")}, "5", 1},
        {"MaxChar 3 drops the fourth", "", false, 3, {T("abcd")}, "abc", 3},
        {"MaxChar: a selection is replaced", "abc", false, 3, {K(UI_VK_LEFT, {UI_VK_SHIFT}), T("x")}, "abx", 3},
        {"MaxChar never splits a character", "ab", false, 3, {T(zh)}, "ab", 2},
        {"MaxChar: the trail of a dropped character goes too", "ab", false, 3, {T(zh), T("c")}, "abc", 3},
        {"double byte moves the cursor by 2", "", false, -1, {T("a" + zh)}, "a" + zh, 3},
        {"left steps over a double byte", "", false, -1, {T("a" + zh + "b"), K(UI_VK_LEFT), K(UI_VK_LEFT)},
         "a" + zh + "b", 1},
        {"right steps over a double byte", "", false, -1, {T(zh + "b"), K(UI_VK_HOME), K(UI_VK_RIGHT)}, zh + "b", 2},
        {"backspace removes both bytes", "", false, -1, {T("a" + zh), K(UI_VK_BACK)}, "a", 1},
        {"delete removes both bytes", "", false, -1, {T(zh + "b"), K(UI_VK_HOME), K(UI_VK_DELETE)}, "b", 0},
        {"backspace in the middle", "abc", false, -1, {K(UI_VK_LEFT), K(UI_VK_BACK)}, "ac", 1},
        {"home then type", "bc", false, -1, {K(UI_VK_HOME), T("a")}, "abc", 1},
        {"end after home", "abc", false, -1, {K(UI_VK_HOME), K(UI_VK_END)}, "abc", 3},
        {"shift+home selects, typing replaces", "abc", false, -1, {K(UI_VK_HOME, {UI_VK_SHIFT}), T("z")}, "z", 1},
        {"shift+left twice then delete", "abcd", false, -1,
         {K(UI_VK_LEFT, {UI_VK_SHIFT}), K(UI_VK_LEFT, {UI_VK_SHIFT}), K(UI_VK_DELETE)}, "ab", 2},
        {"plain arrow drops the selection", "abc", false, -1, {K(UI_VK_LEFT, {UI_VK_SHIFT}), K(UI_VK_LEFT), T("x")},
         "axbc", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvUiEditBox* box = Box();
        // The mode and the limit are set before the starting text, so that text goes in under the
        // same rules as the steps that follow.
        box->SetNumberOnly(c.numberOnly);
        box->SetMaxChar(c.maxChar);
        box->SetText(c.start);
        for (const Step& s : c.steps) {
            if (!s.typed.empty()) Type(box, s.typed);
            else KeyWith(box, s.held, s.key);
        }
        EXPECT_EQ(box->GetText(), c.text);
        // A byte column, so "a" followed by one double-byte character ends at 3.
        EXPECT_EQ(box->GetCursorCol(), c.cursor);
    }
}

TEST_F(QvUiEditBoxEditing, ControlSwallowsCharacters) {
    QvUiEditBox* box = Box();
    // Control goes straight into the set of held keys because Type sends characters, not a key
    // with modifiers. The 'v' that comes along with Ctrl+V must not be typed as a letter; the
    // key-down handler does the pasting.
    m_keys.m_held.insert(UI_VK_CONTROL);
    Type(box, "v");
    EXPECT_EQ(box->GetText(), "");
}

TEST_F(QvUiEditBoxEditing, ClipboardCopyCutPaste) {
    QvUiEditBox* box = Box();
    box->SetText("hello");
    // The arguments are start line, start column, end line and end column, and the end is not
    // included: columns 1 to 4 of "hello" are "ell".
    box->SetSelection(0, 1, 0, 4);
    KeyWith(box, {UI_VK_CONTROL}, 'C');
    EXPECT_EQ(m_clipboard.m_strText, "ell");
    EXPECT_EQ(box->GetText(), "hello");
    // Copy was sent as a capital and cut as a small letter; the box takes both forms of the key.
    KeyWith(box, {UI_VK_CONTROL}, 'x');
    EXPECT_EQ(box->GetText(), "ho");
    // The cut leaves the cursor where the selection began. The next paste depends on this, since
    // it puts "ell" back at column 1.
    EXPECT_EQ(box->GetCursorCol(), 1);
    KeyWith(box, {UI_VK_CONTROL}, 'V');
    EXPECT_EQ(box->GetText(), "hello");
    m_clipboard.m_strText = "XY";
    // Shift+Insert runs the same paste as Ctrl+V. The last paste left the cursor at 1 + 3 = 4, so
    // "XY" lands between "hell" and "o".
    KeyWith(box, {UI_VK_SHIFT}, UI_VK_INSERT);
    EXPECT_EQ(box->GetText(), "hellXYo");
}

TEST_F(QvUiEditBoxEditing, PasswordTextNeverLeavesTheBox) {
    QvUiEditBox* box = Box();
    box->SetPassword(true);
    box->SetText("secret");
    // A known value in the clipboard makes an overwrite visible; the m_nSets check below would
    // also catch a write that happened to store the same text.
    m_clipboard.m_strText = "before";
    box->SelectAll();
    KeyWith(box, {UI_VK_CONTROL}, 'c');
    KeyWith(box, {UI_VK_CONTROL}, 'x');
    EXPECT_EQ(m_clipboard.m_strText, "before");
    EXPECT_EQ(m_clipboard.m_nSets, 0);
    EXPECT_EQ(box->GetText(), "secret") << "cut refused: nothing deleted";
    // All of "secret" is still selected here and the clipboard holds "before". The refusal has to
    // come before the selection is deleted, or the text would be lost even though nothing was
    // pasted.
    KeyWith(box, {UI_VK_CONTROL}, 'v');
    EXPECT_EQ(box->GetText(), "secret") << "paste refused";
    // With the debug flag the echo widgets get nothing from a password box.
    QvUiWidget* echo1 = Make(UI_TYPE_WIDGET, "test111");
    QvUiWidget* echo2 = Make(UI_TYPE_WIDGET, "test222");
    // The box looks the echo widgets up through the desktop, so they have to be in its tree.
    ASSERT_TRUE(m_desktop->m_pRoots->AddWidget(echo1));
    ASSERT_TRUE(m_desktop->m_pRoots->AddWidget(echo2));
    m_desktop->m_bDebug = true;
    Type(box, "x");
    Key(box, UI_VK_LEFT);
    EXPECT_EQ(echo1->GetText(), "");
    EXPECT_EQ(echo2->GetText(), "");
    // The counterpart of the checks above: the same widgets do receive text once the box is an
    // ordinary one, so the empty results came from password mode and not from a broken setup.
    box->SetPassword(false);
    Type(box, "y");
    EXPECT_FALSE(echo1->GetText().empty()) << "an ordinary box echoes in debug mode";
}

TEST_F(QvUiEditBoxEditing, PasteObeysNumberOnlyAndMaxChar) {
    struct Case {
        const char* pasted;
        bool numberOnly;
        int32_t maxChar;
        const char* text;
        bool multiLine = false;
    };
    // Two rows traced. "ab\r\ncd" with limit 4 counts a, b, the break and c as 4, so d stays out.
    // "1" with six "\r" keeps the digit and three breaks, and GetText gives each of them back as
    // "\n".
    const Case cases[] = {
        {"12ab34", true, -1, "1234"},
        {"0099", true, -1, "99"},
        {"abcdef", false, 4, "abcd"},
        {"ab\xD6\xD0" "cd", false, 3, "ab"},     // the double-byte character would pass the limit
        {"one\r\ntwo", false, -1, "onetwo"},    // line breaks are dropped in a single-line box
        {"one\r\ntwo", false, 3, "one"},        // ... and cost nothing there
        // In a multi-line box each break is a character of the text, "\r\n" one.
        {"ab\r\ncd", false, 4, "ab\nc", true},
        {"1\r\r\r\r\r\r", false, 4, "1\n\n\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        QvUiEditBox* box = Box({0, 0, 203, 99}, c.multiLine);
        box->SetNumberOnly(c.numberOnly);
        box->SetMaxChar(c.maxChar);
        // A number box at rest shows "0", which counts as empty. Digits go in after it, so
        // "12ab34" makes "01234", which is rewritten to "1234".
        box->SetText(c.numberOnly ? "0" : "");
        m_clipboard.m_strText = c.pasted;
        KeyWith(box, {UI_VK_CONTROL}, 'v');
        EXPECT_EQ(box->GetText(), c.text);
        // The window's paste message takes the same path.
        box->SetText(c.numberOnly ? "0" : "");
        // The text travels as pointer 0 of the event and the clipboard is not read, yet the result
        // must equal that of Ctrl+V.
        SUiEventArgs args(UI_EVENT_PASTE);
        args.SetPointer(0, c.pasted);
        box->OnPaste(&args);
        EXPECT_EQ(box->GetText(), c.text);
    }
}

// The length limit holds whichever way the text comes in: typed a byte at a
// time (an input method's committed text arrives the same way), pasted from
// the clipboard or by the window's paste message, or set. It cuts before a
// double-byte character that does not fit whole; a line break counts one.
TEST_F(QvUiEditBoxEditing, MaxCharHoldsForEveryWayIn) {
    // The values run from 0 without gaps because they index wayNames and drive the loop from TYPED
    // to SET_TEXT. A new way has to be added to both lists and to the switch.
    enum Way { TYPED, CLIPBOARD, PASTE_MESSAGE, SET_TEXT };
    const char* const wayNames[] = {"typed", "clipboard paste", "paste message", "SetText"};
    struct Case {
        const char* name;
        bool multiLine;
        int32_t maxChar;
        std::string input;
        std::string text;
    };
    const std::string zh = this->zh;
    // The expected text does not depend on the way in. For instance "ab" with two double-byte
    // characters and limit 3 stops at "ab", since 2 + 2 is over 3 for the first one and the second
    // fares no better.
    const Case cases[] = {
        {"letters past the limit", false, 4, "abcdef", "abcd"},
        {"a double-byte character across the limit", false, 3, "ab" + zh + zh, "ab"},
        {"a double-byte character that fits exactly", false, 4, "ab" + zh + "cd", "ab" + zh},
        {"double-byte characters only", false, 5, zh + zh + zh, zh + zh},
        {"line breaks count in a multi-line box", true, 5, "a\nb\nc\nd", "a\nb\nc"},
        {"a break where the limit is reached", true, 3, "ab\ncd", "ab\n"},
        {"breaks only", true, 3, "\n\n\n\n\n\n", "\n\n\n"},
        {"a double-byte character after a break", true, 4, "ab\n" + zh, "ab\n"},
        {"no limit", true, -1, "ab\n" + zh, "ab\n" + zh},
    };
    for (const Case& c : cases) {
        for (int way = TYPED; way <= SET_TEXT; ++way) {
            SCOPED_TRACE(std::string(c.name) + ", " + wayNames[way]);
            // A new box for each way, so no text or half-typed character carries over from the
            // last one.
            QvUiEditBox* box = Box({0, 0, 203, 99}, c.multiLine);
            box->SetMaxChar(c.maxChar);
            switch (way) {
                case TYPED: Type(box, c.input); break;
                case CLIPBOARD:
                    m_clipboard.m_strText = c.input;
                    KeyWith(box, {UI_VK_CONTROL}, 'v');
                    break;
                case PASTE_MESSAGE: {
                    SUiEventArgs args(UI_EVENT_PASTE);
                    args.SetPointer(0, c.input.c_str());
                    box->OnPaste(&args);
                    break;
                }
                default: box->SetText(c.input.c_str()); break;
            }
            EXPECT_EQ(box->GetText(), c.text);
            // One more letter gets in while there is room, and only then.
            Type(box, "z");
            // Both sides count bytes, with a break as one. "ab" under limit 3 has room and becomes
            // "abz"; "abcd" under limit 4 is full and stays as it is. This also shows that a
            // refused character leaves nothing behind that would eat the next letter.
            const bool room = c.maxChar <= 0 || int32_t(c.text.size()) < c.maxChar;
            EXPECT_EQ(box->GetText(), room ? c.text + "z" : c.text);
        }
    }
}

TEST_F(QvUiEditBoxEditing, MaxCharCutsTheTextAlreadyThere) {
    QvUiEditBox* box = Box({0, 0, 203, 99}, true);
    box->SetText(("ab\n" + zh + "cd").c_str());
    // "ab" and the break make 3, and the double-byte character would make 5. The text is cut
    // there, and "cd" goes too, although "c" alone would have fitted: what stays is the beginning
    // of the text, without gaps.
    box->SetMaxChar(4);
    EXPECT_EQ(box->GetText(), "ab\n") << "cut before the character that does not fit whole";
    box->SetMaxChar(10);
    EXPECT_EQ(box->GetText(), "ab\n") << "a larger limit brings nothing back";
    box->SetMaxChar(-1);
    // Eleven bytes, one more than the last limit of 10, so this would be cut if -1 had not lifted
    // it.
    box->SetText("abcdefghijk");
    EXPECT_EQ(box->GetText(), "abcdefghijk");
}

TEST_F(QvUiEditBoxEditing, EnterAndTabEvents) {
    QvUiEditBox* box = Box();
    Watch(box);
    // Enter in a single-line box first goes through the ordinary character handling, which reports
    // a text change, and EventEnter comes after that. Listeners can count on this order.
    Type(box, "\r");
    // An assert, because the next line indexes at size() - 2, which would wrap around with fewer
    // than two entries.
    ASSERT_GE(counter.codes.size(), 2u);
    EXPECT_EQ(counter.codes[counter.codes.size() - 2], UI_EVENT_TEXT_CHANGED);
    EXPECT_EQ(counter.codes.back(), UI_EVENT_ENTER);
    counter.codes.clear();
    Type(box, "\t");
    // Exactly one event: Tab returns before the text is touched, so neither a text change nor a
    // cursor change is reported.
    EXPECT_EQ(counter.codes, std::vector<int32_t>{UI_EVENT_TAB});
    EXPECT_EQ(box->GetText(), "");
}

TEST_F(QvUiEditBoxEditing, EnterInMultiLineSplitsTheParagraph) {
    QvUiEditBox* box = Box({0, 0, 203, 99}, true);
    auto* image = new QvUiRecordingImage("pic", {0, 0, 9, 9});
    // The test's own reference to the picture, given back by the Release at the end.
    image->AddRef();
    SRichTextItem red;
    red.text = "redtext";
    red.color = 0xFFFF0000;
    SRichTextItem picture;
    picture.type = SRichTextItem::IMAGE;
    picture.SetPicture(image);
    QvUiRichText rich;
    rich.Lines().emplace_back();
    rich.Lines()[0].items = {red, picture};
    box->AppendRichText(&rich, false);
    // Column 3 lies inside "redtext", so Enter has to split one item in two and carry the picture
    // behind it to the new line.
    ASSERT_TRUE(box->SetCursor(0, 3));
    Type(box, "\r");
    // Layout writes each text item in square brackets, a picture as <img>, and puts a bar between
    // lines.
    EXPECT_EQ(Layout(box), "[red]|[text]<img>");
    EXPECT_EQ(box->GetLine(1)->items[0].color, 0xFFFF0000u) << "the tail keeps the colour";
    EXPECT_EQ(box->GetCursorLine(), 1);
    EXPECT_EQ(box->GetCursorCol(), 0);
    // The picture adds nothing to the plain text; the break between the paragraphs is one "\n".
    EXPECT_EQ(box->GetText(), "red\ntext");
    // Backspace at the paragraph's start joins it back, the cursor at the join.
    Key(box, UI_VK_BACK);
    // The two halves become one item again, not two neighbours that happen to look alike.
    EXPECT_EQ(Layout(box), "[redtext]<img>");
    EXPECT_EQ(box->GetCursorCol(), 3);
    // Delete at a paragraph's end joins the next one.
    box->SetText("");
    box->Clear();
    box->SetMultiLine(true);
    box->SetText("ab\ncd");
    // Column 2 is the end of "ab", so there is nothing on this line for Delete to remove but the
    // break.
    ASSERT_TRUE(box->SetCursor(0, 2));
    Key(box, UI_VK_DELETE);
    EXPECT_EQ(box->GetText(), "abcd");
    EXPECT_EQ(box->GetLineCount(), 1);
    box->Clear();
    image->Release();
}

TEST_F(QvUiEditBoxEditing, WholeItemsMoveAndDeleteAsOne) {
    QvUiEditBox* box = Box();
    box->SetText("ab");
    SRichTextItem tag;
    tag.text = "[item]";
    // Marks the item as one unit for the cursor and for deletion, although it is text of several
    // bytes.
    tag.whole = 1;
    tag.color = 0xFF00FFFF;
    ASSERT_TRUE(box->InsertItem(tag));
    // The two bytes of "ab" plus the six of "[item]".
    EXPECT_EQ(box->GetCursorCol(), 8);
    Type(box, "c");
    // The inner brackets belong to the item's text, the outer ones come from Layout.
    EXPECT_EQ(Layout(box), "[ab][[item]][c]");
    // The first left steps over "c", from 9 to 8; the second jumps from 8 to 2 without stopping
    // inside the item.
    Key(box, UI_VK_LEFT);
    Key(box, UI_VK_LEFT);
    EXPECT_EQ(box->GetCursorCol(), 2) << "left jumps over the whole item";
    Key(box, UI_VK_RIGHT);
    EXPECT_EQ(box->GetCursorCol(), 8) << "right too";
    Key(box, UI_VK_BACK);
    EXPECT_EQ(Layout(box), "[ab][c]") << "one backspace removes it";
}

TEST_F(QvUiEditBoxEditing, SelectionAcrossLines) {
    QvUiEditBox* box = Box({0, 0, 203, 99}, true);
    box->SetText("first\nmiddle\nlast");
    box->SetSelection(2, 2, 0, 3);   // backwards: the order is the document's
    int32_t sl, sc, el, ec;
    box->GetSelection(sl, sc, el, ec);
    EXPECT_EQ((std::vector<int32_t>{sl, sc, el, ec}), (std::vector<int32_t>{0, 3, 2, 2}));
    // The rest of the first line from column 3, the whole middle line, and the first two bytes of
    // the last line.
    EXPECT_EQ(box->GetSelectedText(), "st\nmiddle\nla");
    // The selected part of the first line is highlighted from column 3.
    const SRichTextItem& first = box->GetLine(0)->items[0];
    // Three columns of 6 pixels each.
    EXPECT_EQ(first.selRect.left, first.rect.left + 18);
    box->DeleteSelection();
    EXPECT_EQ(Layout(box), "[fir]|[st]") << "the emptied middle line goes; the others stay two lines";
    EXPECT_EQ(box->GetCursorLine(), 0);
    EXPECT_EQ(box->GetCursorCol(), 3);
}

TEST_F(QvUiEditBoxEditing, SelectionEndingInsideSecondItem) {
    QvUiEditBox* box = Box();
    SRichTextItem a, b;
    a.text = "abc";
    b.text = "defg";
    // A colour of its own sets this item apart from the first one, so the selection really crosses
    // from one item into another.
    b.color = 0xFF112233;
    QvUiRichText rich;
    rich.Lines().emplace_back();
    rich.Lines()[0].items = {a, b};
    box->AppendRichText(&rich, false);
    // "abc" covers columns 0 to 3 and "defg" 3 to 7. Removing 1 to 5 takes "bc" from the first and
    // "de" from the second.
    box->SetSelection(0, 1, 0, 5);
    box->DeleteSelection();
    EXPECT_EQ(Layout(box), "[a][fg]");
}

TEST_F(QvUiEditBoxEditing, KeyFilterTakesCharactersAndDeletes) {
    QvUiEditBox* box = Box();
    box->SetText("abc");
    box->EventKeyFilter.Attach(UiDelegate(&counter, &Counter::Filter));
    Type(box, "x");
    Key(box, UI_VK_BACK);
    Key(box, UI_VK_HOME);
    Key(box, UI_VK_DELETE);
    EXPECT_EQ(box->GetText(), "abc");
    // Home is missing from the list because it only moves the cursor; the filter is asked about
    // typed characters, backspace and delete.
    EXPECT_EQ(counter.filtered, (std::vector<int32_t>{'x', UI_VK_BACK, UI_VK_DELETE}));
}

TEST_F(QvUiEditBoxEditing, TypingWrapsAndEditingRejoinsTheParagraph) {
    QvUiEditBox* box = Box({0, 0, 61, 99}, true);
    box->SetWordWrap(true);
    // Nine bytes fit on a line of this box. After "abcde " there is no room for "fghij", as 6 + 5
    // is 11, so the word moves down, and "fghij klm" fills the second line exactly.
    Type(box, "abcde fghij klm");
    EXPECT_EQ(Layout(box), "[abcde ]|[fghij klm]");
    EXPECT_EQ(box->GetCursorLine(), 1);
    EXPECT_EQ(box->GetCursorCol(), 9);
    // Deleting at the start makes room: the paragraph is laid out again.
    ASSERT_TRUE(box->SetCursor(0, 0));
    // Six deletes take away "abcde " with its space. The remaining nine bytes fit on one line, so
    // the wrapped second line must disappear.
    for (int i = 0; i < 6; ++i) Key(box, UI_VK_DELETE);
    EXPECT_EQ(box->GetText(), "fghij klm");
    EXPECT_EQ(Layout(box), "[fghij klm]");
}

TEST_F(QvUiEditBoxEditing, MouseClickPlacesCursorAndDragSelects) {
    QvUiEditBox* box = Box();
    box->SetText("abcdef");
    // Bytes are 6 wide from x = 1: the left half of 'c' is 13..15.
    SUiEventArgs down(UI_EVENT_MOUSE_DOWN, 1, 14, 5);
    box->OnMouseDown(&down);
    EXPECT_EQ(box->GetCursorCol(), 2);
    SUiEventArgs down2(UI_EVENT_MOUSE_DOWN, 1, 17, 5);
    box->OnMouseDown(&down2);
    EXPECT_EQ(box->GetCursorCol(), 3) << "the right half places it after the character";
    // Drags are ignored unless the desktop says this box has the capture.
    m_desktop->m_pCapture = box;
    // An x far beyond the text puts the cursor at its end, column 6. The click left the other end
    // of the selection at 3, which gives "def".
    SUiEventArgs move(UI_EVENT_MOUSE_MOVE, 200, 5);
    box->OnMouseMove(&move);
    EXPECT_EQ(box->GetSelectedText(), "def");
    m_desktop->m_pCapture = nullptr;
}

TEST_F(QvUiEditBoxEditing, HyperLinkClicks) {
    QvUiEditBox* box = Box();
    box->EventHyperLink.Attach(UiDelegate(&counter, &Counter::Link));
    ASSERT_TRUE(box->SetRichText(
        "<UiRichText><Line><Items>"
        "<Item type=\"TEXT\" text=\"cmd\" hlink=\"String:task:go\"/>"
        "<Item type=\"TEXT\" text=\"file\" hlink=\"File:ui/other.xml\"/>"
        "</Items></Line></UiRichText>", false));
    // Copies of the rectangles, as following a link can replace the lines they belong to.
    const SUiRect cmd = box->GetLine(0)->items[0].rect;
    const SUiRect file = box->GetLine(0)->items[1].rect;
    SUiEventArgs click(UI_EVENT_CLICK, 1, cmd.left + 1, cmd.top + 1);
    box->OnClick(&click);
    // Only the first part, "String", names the kind of link; the rest, with its own colon, reaches
    // the listener unchanged.
    EXPECT_EQ(counter.links, std::vector<std::string>{"task:go"});
    // A File link in text from a string (chat, the server) is not followed.
    SUiEventArgs clickFile(UI_EVENT_CLICK, 1, file.left + 1, file.top + 1);
    box->OnClick(&clickFile);
    // Had the link been followed, the loaded page would have replaced this text.
    EXPECT_EQ(box->GetText(), "cmdfile");
}

TEST_F(QvUiEditBoxEditing, FileLinksOpenOnlyLocalPages) {
    SUiRichTextSource source;
    source.searchPaths = {std::string(QV_TESTDATA_DIR) + "/"};
    m_editServices.m_pRichTextSource = &source;
    QvUiEditBox* box = Box();
    // The page has to come from a file: links in text set from a string are not followed, as the
    // test before this one shows.
    ASSERT_TRUE(box->LoadRichTextFile("links.xml", false));
    ASSERT_EQ(box->GetLine(0)->items.size(), 2u);
    // The refused link is clicked first, because the other one replaces the whole text and both
    // items with it.
    const SUiRect outside = box->GetLine(0)->items[1].rect;
    SUiEventArgs clickOutside(UI_EVENT_CLICK, 1, outside.left + 1, outside.top + 1);
    box->OnClick(&clickOutside);
    EXPECT_EQ(box->GetText(), "nextescape") << "a link that leaves the data is not followed";
    const SUiRect next = box->GetLine(0)->items[0].rect;
    SUiEventArgs click(UI_EVENT_CLICK, 1, next.left + 1, next.top + 1);
    box->OnClick(&click);
    EXPECT_EQ(box->GetText(), "page two") << "a page of the game's own data opens";
}

TEST_F(QvUiEditBoxEditing, BackspaceAtAContinuationLineEatsTheCharacterBefore) {
    QvUiEditBox* box = Box({0, 0, 61, 99}, true);
    box->SetWordWrap(true);
    box->SetText("abcde fghij");
    ASSERT_EQ(Layout(box), "[abcde ]|[fghij]");
    // The start of a line made by wrapping, not of a paragraph. There is no break to remove here,
    // so backspace takes the space that ends the line above.
    ASSERT_TRUE(box->SetCursor(1, 0));
    Key(box, UI_VK_BACK);
    EXPECT_EQ(box->GetText(), "abcdefghij");
    // Without the space this is one word of ten bytes, and nine fit on a line, so it is broken
    // inside the word.
    EXPECT_EQ(Layout(box), "[abcdefghi]|[j]") << "the paragraph wraps again as one word";
    EXPECT_EQ(box->GetCursorLine(), 0);
    // The cursor ends up on the first line, where the removed space had been.
    EXPECT_EQ(box->GetCursorCol(), 5);
}

}  // namespace
}  // namespace ui
