// The edit box's keys, typed characters, mouse and clipboard.
#include "qvui_editbox.h"

#include "qv_unicode.h"
#include "qvui_clipboard.h"
#include "qvui_gbk.h"
#include "qvui_hold.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace ui {
namespace {

// A File link names a rich-text page of the game's own data: a relative name
// that stays inside the data (no root, drive or ".." component).
bool IsDataRelativeName(const std::string& name) {
    // Both kinds of slash count as a root, whatever the platform.
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    // A colon in second place means a drive, so "C:page.xml" is refused even without a slash.
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    // The loop also runs with start equal to the size, which covers an empty last part such as the
    // one after "a/"; the next start is then past the end and stops it.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        // Whole components are compared: "a/../b" is refused, while "a..b/c" is an ordinary name.
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// The length in bytes as MaxChar sees it. A number box's "0" stands for no input, so with MaxChar
// 1 a "5" can still be typed over it: 0 + 1 fits, and "05" is then rewritten to "5".
int32_t QvUiEditBox::TextLengthForLimit() const {
    const std::string text = GetText();
    if (NumberOnly && text == "0") return 0;
    return int32_t(text.size());
}

// Writes the text again as a plain number: "007" becomes "7" and an empty text "0". A value beyond
// 32 bits goes to the nearest end of the range, so "99999999999" becomes "2147483647"; strtoll
// itself stops at its own limits for still longer input.
void QvUiEditBox::ApplyNumberOnly() {
    const std::string text = GetText();
    long long value = text.empty() ? 0 : std::strtoll(text.c_str(), nullptr, 10);
    value = std::clamp<long long>(value, INT32_MIN, INT32_MAX);
    SetText(std::to_string(value).c_str());
}

void QvUiEditBox::DebugEcho(const char* widgetName, const std::string& text) {
    // A password never leaves the box, not even for debugging.
    if (Password) return;
    IUiDesktop* desktop = Desktop();
    if (!desktop || !desktop->IsDebug()) return;
    if (QvUiWidget* echo = desktop->FindWidget(widgetName)) echo->SetText(text.c_str());
}

void QvUiEditBox::OnChar(SUiEventArgs* args) {
    if (!args) return;
    // The events fired below can run handlers that let go of the box, and its members are still
    // used afterwards, hence the hold here and in the other handlers.
    const UiHold hold(this);
    // The base class goes first, so listeners hear of the text change before they hear of Enter.
    QvUiWidget::OnChar(args);
    if (args->GetInt(0) == UI_VK_RETURN && !MultiLine) FireSimple(EventEnter, UI_EVENT_ENTER);
}

// Takes one byte at a time. The order matters: settle whether the byte is a trail, delete the
// selection, check digits and the limit, and only then insert or ask the filter. Two flags carry
// the state of a half-typed character from one call to the next.
void QvUiEditBox::OnCharInput(QvUiWidget*, SUiEventArgs* args) {
    if (!EnableInput || !args) return;
    const UiHold hold(this);
    const int32_t character = args->GetInt(0);
    if (character == UI_VK_TAB) {
        if (TabEvent) FireSimple(EventTab, UI_EVENT_TAB);
        return;
    }
    // Ctrl+C, Ctrl+V and Ctrl+X are handled as keys; the character that comes with them must not
    // reach the text.
    if (IsKeyDown(UI_VK_CONTROL)) return;
    // A double-byte character arrives as its lead byte, then its trail byte
    // (any byte but a control character, whatever its value: a trail may lie
    // in the lead range, and then it is one byte more, not a character of
    // two). The trail of a dropped lead goes with it, so no half character
    // enters the text; a kept lead left room for its trail.
    const bool control = uint8_t(character) < 0x20;
    // Both flags are read and cleared together, so each holds for one byte at most.
    const bool dropTrail = std::exchange(m_bDropTrail, false);
    const bool trail = std::exchange(m_bTrailNext, false) && !control;
    if (dropTrail && !control) return;
    // Done before the limit is checked, so replaced text makes room: in "abc" with "c" selected
    // and MaxChar 3, a typed "x" gives "abx". A trail byte skips this, as its lead has already
    // replaced the selection.
    if (!trail) DeleteSelection();
    if (NumberOnly && (character < '0' || character > '9')) return;
    const bool lead = !trail && qv_base::qvIsLeadByte(uint8_t(character));
    // A lead byte must have room for two. With "ab" and MaxChar 4 it passes as 2 + 2, and its
    // trail then passes as 3 + 1; with MaxChar 3 the lead is refused and m_bDropTrail makes the
    // next byte go too.
    if (MaxChar > 0 && TextLengthForLimit() + (lead ? 2 : 1) > MaxChar) {
        m_bDropTrail = lead;
        return;
    }
    m_bTrailNext = lead;
    if (EventKeyFilter.GetCount() > 0) {
        // A filter replaces the insertion: whether the character enters the text is then up to the
        // listener.
        EventKeyFilter.Fire(this, args);
    } else {
        (void)InsertChar(uint8_t(character));
    }
    if (NumberOnly) {
        ApplyNumberOnly();
        return;
    }
    ScrollHorizontally();
    NotifyTextChanged();
    DebugEcho("test111", GetText());
}

// Finishes a cursor move. The caller has already changed the cursor and passes the place it came
// from; scroll is false for up and down, which keep the column.
void QvUiEditBox::MoveDone(bool scroll, int32_t oldLine, int32_t oldCol) {
    if (IsKeyDown(UI_VK_SHIFT)) {
        // Shift extends the selection from where the cursor was.
        if (m_SelStartLine == m_SelEndLine && m_SelStartCol == m_SelEndCol) {
            m_SelStartLine = oldLine;
            m_SelStartCol = oldCol;
        }
        m_SelEndLine = m_CursorPosLine;
        m_SelEndCol = m_CursorPosCol;
    } else {
        m_SelStartLine = m_SelEndLine = m_CursorPosLine;
        m_SelStartCol = m_SelEndCol = m_CursorPosCol;
    }
    UpdateSelection();
    FireSimple(EventCursorChanged, UI_EVENT_CURSOR_CHANGED);
    UpdateCaret();
    if (scroll) ScrollHorizontally();
}

void QvUiEditBox::MoveLeft() {
    SRichTextLine* line = GetLine(m_CursorPosLine);
    if (!line) return;
    // Up and down keep the column even when the new line is shorter, so it may be past the end
    // here.
    m_CursorPosCol = std::clamp(m_CursorPosCol, 0, line->GetLength());
    SPosition at;
    (void)LocatePosition(m_CursorPosLine, m_CursorPosCol, at);
    // The cursor is inside an item: text moves by one character, which may be two bytes; anything
    // else is one column wide.
    if (at.inside >= 0) {
        const SRichTextItem& item = line->items[size_t(at.inside)];
        m_CursorPosCol -= item.IsText() ? CharLengthBefore(item.text, at.offset) : 1;
    } else if (at.endsAt >= 0) {
        const SRichTextItem& item = line->items[size_t(at.endsAt)];
        if (!item.IsText()) {
            m_CursorPosCol -= 1;
        } else if (item.whole) {
            // An item marked whole is crossed in one step to its start, so the cursor does not
            // stop inside it.
            m_CursorPosCol = at.endsAtStart;
        } else {
            // At least one byte, so the cursor cannot get stuck at the end of an item.
            m_CursorPosCol -= std::max(CharLengthBefore(item.text, int32_t(item.text.size())), 1);
        }
    } else if (m_CursorPosCol == 0 && m_CursorPosLine > 0) {
        // From the start of a line the cursor goes to the end of the one above; on the first line
        // it stays.
        --m_CursorPosLine;
        m_CursorPosCol = m_Lines[size_t(m_CursorPosLine)].GetLength();
    }
    m_CursorPosCol = std::max(m_CursorPosCol, 0);
}

void QvUiEditBox::MoveRight() {
    SRichTextLine* line = GetLine(m_CursorPosLine);
    if (!line) return;
    m_CursorPosCol = std::clamp(m_CursorPosCol, 0, line->GetLength());
    SPosition at;
    (void)LocatePosition(m_CursorPosLine, m_CursorPosCol, at);
    // The mirror of MoveLeft: it looks at the item that begins at the cursor instead of the one
    // that ends there.
    if (at.inside >= 0) {
        const SRichTextItem& item = line->items[size_t(at.inside)];
        m_CursorPosCol += item.IsText() ? std::max(CharLengthAt(item.text, at.offset), 1) : 1;
    } else if (at.beginsAt >= 0) {
        const SRichTextItem& item = line->items[size_t(at.beginsAt)];
        if (!item.IsText()) {
            m_CursorPosCol += 1;
        } else if (item.whole) {
            // The cursor lands right behind the item: from column 2, a whole item of six bytes
            // leads to 8.
            m_CursorPosCol += item.GetLength();
        } else if (!item.text.empty()) {
            m_CursorPosCol += CharLengthAt(item.text, 0);
        }
    } else if (size_t(m_CursorPosLine) + 1 < m_Lines.size() && !m_Lines[size_t(m_CursorPosLine) + 1].items.empty()) {
        ++m_CursorPosLine;
        m_CursorPosCol = 0;
    }
}

void QvUiEditBox::OnKeyDownInput(QvUiWidget*, SUiEventArgs* args) {
    if (!args) return;
    // A box that only displays reads like a page: its keys scroll it.
    if (!EnableInput) {
        (void)ScrollByKey(args->GetInt(0));
        return;
    }
    const UiHold hold(this);
    const int32_t key = args->GetInt(0);
    // A key between a lead byte and its trail: no character is half typed any more.
    m_bTrailNext = m_bDropTrail = false;
    // Kept from before the move, as MoveDone needs it to start a selection with Shift.
    const int32_t oldLine = m_CursorPosLine;
    const int32_t oldCol = m_CursorPosCol;
    const bool control = IsKeyDown(UI_VK_CONTROL);
    // Cleared in the branches that paste, copy, cut or rewrite a number; the other keys show the
    // selected text in the debug widget.
    bool echo = true;
    switch (key) {
        case UI_VK_BACK:
        case UI_VK_DELETE:
            // As with typed characters, a filter takes the place of the deletion.
            if (EventKeyFilter.GetCount() > 0) {
                EventKeyFilter.Fire(this, args);
                break;
            }
            if (key == UI_VK_BACK) DeleteBackward(); else DeleteForward();
            if (NumberOnly) {
                // Deleting the last digit leaves an empty text, which this turns back into "0".
                ApplyNumberOnly();
                echo = false;
            }
            break;
        case UI_VK_ESCAPE:
            if (m_bEscLoseFocus) {
                if (IUiDesktop* desktop = Desktop()) desktop->SetFocusWidget(nullptr);
            }
            break;
        case UI_VK_END:
        case UI_VK_HOME: {
            SRichTextLine* line = GetLine(m_CursorPosLine);
            if (!line) break;
            if (key == UI_VK_END) {
                if (line->items.empty()) break;
                m_CursorPosCol = line->GetLength();
            } else if (m_CursorPosCol >= 1) {
                m_CursorPosCol = 0;
            }
            MoveDone(true, oldLine, oldCol);
            break;
        }
        case UI_VK_LEFT:
            MoveLeft();
            MoveDone(true, oldLine, oldCol);
            break;
        case UI_VK_RIGHT:
            MoveRight();
            MoveDone(true, oldLine, oldCol);
            break;
        case UI_VK_UP:
            if (m_CursorPosLine >= 1) {
                // The column is left alone, so going through a short line does not lose it; the
                // next left or right brings it into range.
                --m_CursorPosLine;
                MoveDone(false, oldLine, oldCol);
            }
            break;
        case UI_VK_DOWN:
            if (size_t(m_CursorPosLine) + 1 < m_Lines.size()) {
                ++m_CursorPosLine;
                MoveDone(false, oldLine, oldCol);
            }
            break;
        case UI_VK_INSERT:
            if (IsKeyDown(UI_VK_SHIFT)) {
                Paste();
                echo = false;
            }
            break;
        case 'C':
        case 'c':
            if (control) {
                Copy();
                echo = false;
            }
            break;
        case 'V':
        case 'v':
            if (control) {
                Paste();
                echo = false;
            }
            break;
        case 'X':
        case 'x':
            if (control) {
                Cut();
                echo = false;
            }
            break;
        default: break;
    }
    if (echo) DebugEcho("test222", GetSelectedText());
}

// ---- clipboard ----

void QvUiEditBox::Copy() {
    IUiClipboard* clipboard = m_pEditServices ? m_pEditServices->m_pClipboard : nullptr;
    if (!clipboard || Password) return;
    const std::string text = GetSelectedText();
    // With nothing selected the clipboard keeps what it had.
    if (!text.empty()) (void)clipboard->SetText(text);
}

void QvUiEditBox::Cut() {
    IUiClipboard* clipboard = m_pEditServices ? m_pEditServices->m_pClipboard : nullptr;
    // A password box keeps its text: cutting would hand it to every program.
    if (!clipboard || Password) return;
    // Read before the deletion, which would leave nothing to copy.
    const std::string text = GetSelectedText();
    if (text.empty()) return;
    (void)clipboard->SetText(text);
    DeleteSelection();
    ScrollHorizontally();
    NotifyTextChanged();
}

void QvUiEditBox::Paste() {
    IUiClipboard* clipboard = m_pEditServices ? m_pEditServices->m_pClipboard : nullptr;
    if (!clipboard || Password) return;
    std::string text;
    // Checked before the selection is deleted, so pasting from an empty clipboard does not erase
    // the selected text.
    if (!clipboard->GetText(text) || text.empty()) return;
    const UiHold hold(this);
    DeleteSelection();
    InsertPasted(std::move(text));
    ScrollHorizontally();
    NotifyTextChanged();
}

// The window's paste message brings its text as pointer 0, so the clipboard is not asked. From the
// deletion of the selection on, it takes the same steps as Paste.
void QvUiEditBox::OnPaste(SUiEventArgs* args) {
    if (!args) return;
    const UiHold hold(this);
    QvUiWidget::OnPaste(args);
    const char* pasted = args->GetPointer<const char>(0);
    if (!pasted || !*pasted) return;
    DeleteSelection();
    InsertPasted(pasted);
    ScrollHorizontally();
    FitToContent();
    FireSimple(EventTextChanged, UI_EVENT_TEXT_CHANGED);
}

// Puts in as much of the text as the box's modes allow. It goes character by character, so neither
// the size cut nor MaxChar can leave half of a double-byte character.
void QvUiEditBox::InsertPasted(std::string text) {
    // Forgets a half-typed character, or the next typed byte would be taken for its trail.
    m_bTrailNext = m_bDropTrail = false;
    if (text.size() > MAX_PASTE) {
        // Cut at a character boundary.
        size_t end = 0;
        while (end < text.size()) {
            const size_t length = size_t(CharLengthAt(text, int32_t(end)));
            // If one byte is left and the next character needs two, the cut comes before it.
            if (end + length > MAX_PASTE) break;
            end += length;
        }
        text.resize(end);
    }
    // Counted once here and kept up to date in the loop, which avoids building the whole text
    // again for each character.
    int32_t length = TextLengthForLimit();
    for (size_t i = 0; i < text.size();) {
        const size_t n = size_t(CharLengthAt(text, int32_t(i)));
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only the "\r" is skipped; the "\n" is handled in the next round as the single break.
            ++i;   // "\r\n" is one line break
            continue;
        }
        const bool lineBreak = c == '\r' || c == '\n';
        // A single-line box drops line breaks; a number box keeps digits only.
        if ((lineBreak && !MultiLine) || (NumberOnly && (n != 1 || c < '0' || c > '9'))) {
            i += n;
            continue;
        }
        // A line break is one character of the text ("\n"), as typing Enter counts it.
        const int32_t cost = lineBreak ? 1 : int32_t(n);
        // Ends the paste instead of skipping the character. A shorter one further on must not slip
        // in: "ab", a double-byte character and "cd" with limit 3 gives "ab", not "abc".
        if (MaxChar > 0 && length + cost > MaxChar) break;
        // The bytes enter one by one, through the same InsertChar that typing uses.
        for (size_t k = 0; k < n; ++k) (void)InsertChar(uint8_t(text[i + k]));
        length += cost;
        i += n;
    }
    // The digits were added to the old text, so "1234" pasted into "0" is "01234" until this makes
    // it "1234".
    if (NumberOnly) ApplyNumberOnly();
}

// ---- mouse ----

void QvUiEditBox::OnLeftDown(QvUiWidget*, SUiEventArgs* args) {
    if (!EnableInput || !args) return;
    (void)PlaceCursorAt({args->GetInt(1), args->GetInt(2)});
    // Both ends move to the click, which drops the old selection and sets the fixed end for a drag
    // that may follow.
    m_SelStartLine = m_SelEndLine = m_CursorPosLine;
    m_SelStartCol = m_SelEndCol = m_CursorPosCol;
    UpdateSelection();
    FireSimple(EventCursorChanged, UI_EVENT_CURSOR_CHANGED);
}

void QvUiEditBox::OnMouseDrag(QvUiWidget*, SUiEventArgs* args) {
    IUiDesktop* desktop = Desktop();
    // Without the capture the mouse is only passing over, and the selection must not follow it.
    if (!EnableInput || !args || !desktop || desktop->GetCaptureWidget() != this) return;
    (void)PlaceCursorAt({args->GetInt(0), args->GetInt(1)});
    // Only this end follows the mouse; the start stays where the button went down.
    m_SelEndLine = m_CursorPosLine;
    m_SelEndCol = m_CursorPosCol;
    ScrollHorizontally();
    UpdateSelection();
    FireSimple(EventCursorChanged, UI_EVENT_CURSOR_CHANGED);
}

void QvUiEditBox::OnLeftClick(QvUiWidget*, SUiEventArgs* args) {
    if (!args) return;
    const UiHold hold(this);
    const SRichTextItem* item = GetItemAt({args->GetInt(1), args->GetInt(2)});
    if (item && item->IsHyperLink()) {
        // Copies: a handler or the load below may replace the lines.
        SUiLinkTarget link = item->hlink;
        const bool localData = item->fromLocalFile != 0;
        if (link.kind == SUiLinkTarget::KIND_STRING) {
            // Listeners get a pointer to the local copy, so they have to copy what they want to
            // keep.
            FireSimple(EventHyperLink, UI_EVENT_LINK, reinterpret_cast<intptr_t>(&link));
        } else if (link.kind == SUiLinkTarget::KIND_FILE && localData && IsDataRelativeName(link.text)) {
            (void)LoadRichTextFile(link.text.c_str(), false);
        }
        // A File link in text that came from elsewhere (chat, mail, the
        // server) is shown but never opens a local file.
    }
    // Starts the blink again from this moment, also after a link was followed.
    m_dwCaretBlinkStart = NowMs();
}

void QvUiEditBox::OnGotFocus(QvUiWidget*, SUiEventArgs*) { m_dwCaretBlinkStart = NowMs(); }

}  // namespace ui
