// The edit box's cursor, selection and editing operations.
#include "qvui_editbox.h"

#include "qv_log.h"
#include "qvui_gbk.h"
#include "qvui_hold.h"
#include "qvui_text_drawer.h"

#include <algorithm>

namespace ui {
namespace {

// Maintains the edit box's cursor and selection and applies edits to its lines, which are vectors
// of text and picture items addressed by line and column. Columns count bytes inside text items,
// so a double-byte character takes two. LocatePosition turns a column into item indexes, and the
// insert, split and delete operations act on those. A line with nonzero `wrap` continues the
// paragraph above it; the two character deletes fold the paragraph into one line before calling
// UpdateLine on it. GetSelection puts the selection ends in order for the code that walks the
// selected range.
bool EditIsPicture(const SRichTextItem& item) {
    return item.type == SRichTextItem::IMAGE || item.type == SRichTextItem::IMAGE_SEQUENCE;
}

// A TEXT item with the tail of `item` from `offset` and its colours and lines;
// the font and size are kept only when asked.
SRichTextItem TailOf(const SRichTextItem& item, int32_t offset, bool keepFont) {
    // Fields not copied below keep their defaults, so the tail of a `whole` item does not take
    // over that flag. The offset must not exceed the text size, or substr throws.
    SRichTextItem tail;
    tail.text = item.text.substr(size_t(offset));
    tail.color = item.color;
    tail.shadowColor = item.shadowColor;
    tail.underline = item.underline;
    tail.centerline = item.centerline;
    tail.colorCycle = item.colorCycle;
    // InsertItem asks for the font so that both halves around the new item match; the plain item
    // and line splits do not.
    if (keepFont) {
        tail.font = item.font;
        tail.fontsize = item.fontsize;
        tail.strParam = item.strParam;
    }
    return tail;
}

}  // namespace

// ---- positions ----

bool QvUiEditBox::LocatePosition(int32_t line, int32_t column, SPosition& out) const {
    // With items "abc" and "de", column 2 gives inside 0 at offset 2; column 3 gives endsAt 0 and
    // beginsAt 1; column 5 gives endsAt 1 with endsAtStart 3 and no beginsAt.
    out = SPosition{};
    if (line < 0 || size_t(line) >= m_Lines.size()) return false;
    const SRichTextLine& l = m_Lines[size_t(line)];
    // A column outside the line counts as its nearest end, so callers need to get only the line
    // right.
    const int32_t col = std::clamp(column, 0, l.GetLength());
    if (col == 0) {
        // At column 0 endsAt stays unset, which is how DeleteBackward knows that nothing on this
        // line precedes the cursor. An empty line sets no field at all.
        if (!l.items.empty()) out.beginsAt = 0;
        return true;
    }
    int32_t count = 0;
    for (size_t i = 0; i < l.items.size(); ++i) {
        const SRichTextItem& item = l.items[i];
        const int32_t end = count + item.GetLength();
        if (item.IsText() && end > col) {
            out.inside = int32_t(i);
            out.offset = col - count;
            return true;
        }
        if (end == col && (item.IsText() || EditIsPicture(item))) {
            out.endsAt = int32_t(i);
            out.endsAtStart = count;
            if (i + 1 < l.items.size()) out.beginsAt = int32_t(i) + 1;
            return true;
        }
        count = end;
    }
    // True only says that the line exists. No item may have matched, so callers have to test the
    // fields before using them as indexes.
    return true;
}

// If the line does not exist the old cursor stays and the result is false. No event is fired here.
bool QvUiEditBox::SetCursor(int32_t line, int32_t column) {
    SRichTextLine* l = GetLine(line);
    if (!l) return false;
    m_CursorPosLine = line;
    m_CursorPosCol = std::clamp(column, 0, l->GetLength());
    UpdateCaret();
    return true;
}

// Both lines must exist, otherwise the old selection stays. The ends may be given in reverse, as
// GetSelection sorts them when they are read.
void QvUiEditBox::SetSelection(int32_t startLine, int32_t startCol, int32_t endLine, int32_t endCol) {
    SRichTextLine* start = GetLine(startLine);
    SRichTextLine* end = GetLine(endLine);
    if (!start || !end) return;
    m_SelStartLine = startLine;
    m_SelStartCol = std::clamp(startCol, 0, start->GetLength());
    m_SelEndLine = endLine;
    m_SelEndCol = std::clamp(endCol, 0, end->GetLength());
    UpdateSelection();
    FireSimple(EventCursorChanged, UI_EVENT_CURSOR_CHANGED);
}

// Stores the values unclamped and leaves the highlight alone; UpdateSelection has to run before
// the change shows. The loops over the selection bound the line index themselves, so an
// out-of-range line is not dereferenced there.
void QvUiEditBox::SetSelStart(int32_t line, int32_t column) {
    m_SelStartLine = line;
    m_SelStartCol = column;
}

// As with SetSelStart, nothing is clamped or refreshed, so both ends can be set before one
// UpdateSelection.
void QvUiEditBox::SetSelEnd(int32_t line, int32_t column) {
    m_SelEndLine = line;
    m_SelEndCol = column;
}

// An empty box has to return early because back() needs at least one line.
void QvUiEditBox::SelectAll() {
    if (m_Lines.empty()) return;
    m_SelStartLine = 0;
    m_SelStartCol = 0;
    m_SelEndLine = int32_t(m_Lines.size()) - 1;
    m_SelEndCol = m_Lines.back().GetLength();
    UpdateSelection();
    FireSimple(EventCursorChanged, UI_EVENT_CURSOR_CHANGED);
}

// Orders by line first, then by column: an end set at (0,4) and a start at (2,1) come back as
// (0,4) to (2,1). Equal ends mean that nothing is selected.
void QvUiEditBox::GetSelection(int32_t& startLine, int32_t& startCol, int32_t& endLine, int32_t& endCol) const {
    const bool inOrder = m_SelStartLine < m_SelEndLine ||
                         (m_SelStartLine == m_SelEndLine && m_SelStartCol <= m_SelEndCol);
    startLine = inOrder ? m_SelStartLine : m_SelEndLine;
    startCol = inOrder ? m_SelStartCol : m_SelEndCol;
    endLine = inOrder ? m_SelEndLine : m_SelStartLine;
    endCol = inOrder ? m_SelEndCol : m_SelStartCol;
}

// Works from the item rects as they stand, so it must be called again after the layout, cursor
// line or cursor column changes.
void QvUiEditBox::UpdateCaret() {
    if (!EnableInput) return;
    const int32_t h = DefaultHeight();
    const SRichTextLine* line = GetLine(m_CursorPosLine);
    if (!line) {
        m_rcCaret = {m_rcText.left, m_rcText.top, m_rcText.left + CARET_WIDTH,
                     std::min(m_rcText.top + h, m_rcText.bottom)};
        return;
    }
    // With no item to take a rect from, the caret uses the line's top and the left edge of the
    // text area.
    if (line->items.empty()) {
        m_rcCaret = {m_rcText.left, line->rect.top, m_rcText.left + CARET_WIDTH,
                     std::min(line->rect.top + h, m_rcText.bottom)};
        return;
    }
    int32_t count = 0;
    size_t index = line->items.size();
    int32_t offset = m_CursorPosCol;
    for (size_t i = 0; i < line->items.size(); ++i) {
        const int32_t end = count + line->items[i].GetLength();
        // The first item that reaches the column wins, so on a boundary the caret sits at the
        // right edge of the left item. For "abc" and "de", column 3 gives item 0 with offset 3.
        if (end >= m_CursorPosCol) {
            index = i;
            offset = m_CursorPosCol - count;
            break;
        }
        count = end;
    }
    // A column beyond the last item falls back to the first one, and the clamp below keeps the
    // offset within that item.
    if (index == line->items.size()) index = 0;
    const SRichTextItem& item = line->items[index];
    offset = std::clamp(offset, 0, item.GetLength());
    int32_t left = item.rect.left;
    if (item.IsText()) {
        left += ItemTextWidth(item, offset);
    } else if (offset > 0) {
        left = item.rect.right + 1;   // after a picture
    }
    m_rcCaret = {left, item.rect.top, left + CARET_WIDTH, std::min(item.rect.bottom, m_rcText.bottom)};
}

// Clears the marks on every item first, so items that have left the selection lose their
// highlight. The rect with right below left stands for an empty one.
void QvUiEditBox::UpdateSelection() {
    for (SRichTextLine& line : m_Lines) {
        for (SRichTextItem& item : line.items) {
            item.selStart = item.selEnd = 0;
            item.selRect = {0, 0, -1, -1};
        }
    }
    int32_t sl, sc, el, ec;
    GetSelection(sl, sc, el, ec);
    if (sl == el && sc == ec) return;
    const char mask = Password ? PasswordChar : 0;
    IUiTextDrawer* drawer = TextDrawer();
    for (int32_t l = std::max(sl, 0); l <= el && size_t(l) < m_Lines.size(); ++l) {
        SRichTextLine& line = m_Lines[size_t(l)];
        // The first line starts at the selection's column, the last stops at its end column, and
        // lines between are covered in full.
        const int32_t from = l == sl ? sc : 0;
        const int32_t to = l == el ? ec : line.GetLength();
        int32_t count = 0;
        for (SRichTextItem& item : line.items) {
            const int32_t length = item.GetLength();
            if (item.IsText()) {
                // Shifts the line's range into the item's own offsets. For a range of 2 to 6 and
                // an item of length 5 starting at column 4, a is 0 and b is 2; an item outside the
                // range ends up with a >= b.
                const int32_t a = std::max(from - count, 0);
                const int32_t b = std::min(to - count, length);
                if (a < b) item.SetSelection(a, b, mask, drawer);
            }
            count += length;
        }
    }
}

// Items that are not text take up columns but add nothing to the result.
std::string QvUiEditBox::GetSelectedText() const {
    int32_t sl, sc, el, ec;
    GetSelection(sl, sc, el, ec);
    std::string out;
    if (sl == el && sc == ec) return out;
    for (int32_t l = std::max(sl, 0); l <= el && size_t(l) < m_Lines.size(); ++l) {
        const SRichTextLine& line = m_Lines[size_t(l)];
        // Only a line that begins a paragraph gets a newline before it. Wrapped lines are joined
        // directly, so breaks made by the layout do not reach the copied text.
        if (l > sl && line.wrap == 0) out += '\n';
        const int32_t from = l == sl ? sc : 0;
        const int32_t to = l == el ? ec : line.GetLength();
        int32_t count = 0;
        for (const SRichTextItem& item : line.items) {
            const int32_t length = item.GetLength();
            if (item.IsText()) {
                const int32_t a = std::max(from - count, 0);
                const int32_t b = std::min(to - count, length);
                if (a < b) out.append(item.text, size_t(a), size_t(b - a));
            }
            count += length;
        }
    }
    return out;
}

// On success the column is that of the character's first byte, and leftHalf says on which side of
// the character the point fell.
bool QvUiEditBox::HitTestText(const SUiPoint& point, SHit& hit) {
    IUiTextDrawer* drawer = TextDrawer();
    for (size_t l = 0; l < m_Lines.size(); ++l) {
        const SRichTextLine& line = m_Lines[l];
        if (point.y < line.rect.top || point.y > line.rect.bottom) continue;
        int32_t before = 0;
        for (size_t i = 0; i < line.items.size(); ++i) {
            const SRichTextItem& item = line.items[i];
            if (!item.rect.Contains(point)) {
                before += item.GetLength();
                continue;
            }
            // The hit is filled in before the test is complete, so its contents count only when
            // the function returns true.
            hit = SHit{int32_t(l), before, int32_t(i), true, false};
            if (EditIsPicture(item)) {
                // With left 10 and right 13 the middle is 12, so x values 10 and 11 count as the
                // left half and 12 and 13 as the right.
                hit.leftHalf = point.x < (item.rect.left + item.rect.right + 1) / 2;
                return true;
            }
            if (!item.IsText() || !drawer) return false;
            // Offsets in the measured text are used as columns of the item, so both texts must
            // have the same byte layout.
            const std::string& text = Measured(item);
            int32_t x = item.rect.left;
            int32_t previous = 0;
            for (int32_t b = 0; b < int32_t(text.size());) {
                const int32_t length = CharLengthAt(text, b);
                // Measures the growing prefix and subtracts the previous one to get this
                // character's share: prefixes 8 and 20 wide give characters of 8 and 12.
                const int32_t width =
                    drawer->GetTextWidth(text.c_str(), b + length, item.fontsize, item.font.c_str());
                const int32_t w = width - previous;
                previous = width;
                x += item.spacing + w;
                if (point.x < x) {
                    hit.column = before + b;
                    hit.doubleByte = length == 2;
                    // Here x is the character's right edge. With w 12 and x 30, a point at 24 is 6
                    // away and counts as left, while 25 is 5 away and counts as right.
                    hit.leftHalf = x - point.x >= w / 2;
                    return true;
                }
                b += length;
            }
            return false;
        }
        // The first line that spans the point's y decides; later lines are not tried even if they
        // share an edge.
        return false;
    }
    return false;
}

// Tries an exact hit first, then a point above or below all lines, then one beside the items of a
// line. Only a box without lines returns false.
bool QvUiEditBox::PlaceCursorAt(const SUiPoint& point) {
    if (m_Lines.empty()) {
        UpdateCaret();
        return false;
    }
    const auto place = [this](const SHit& hit) {
        const SRichTextItem* item = m_Lines[size_t(hit.line)].GetItem(hit.item);
        // A click on a `whole` item leaves the cursor where it was, as it must not land within
        // such an item.
        if (item && item->whole) return;
        m_CursorPosLine = hit.line;
        // The right half puts the cursor behind the character: a double-byte one at column 4 gives
        // 6, a single-byte one or a picture gives 5.
        m_CursorPosCol = hit.leftHalf ? hit.column : hit.column + (hit.doubleByte ? 2 : 1);
    };
    const auto onLine = [&](int32_t index) {
        const SRichTextLine& line = m_Lines[size_t(index)];
        m_CursorPosLine = index;
        if (point.x < line.rect.left) {
            m_CursorPosCol = 0;
        } else if (point.x > line.rect.right) {
            m_CursorPosCol = line.GetLength();
        } else {
            SHit hit;
            // The point lies above or below the text but within the line's width, so it is tested
            // again at the line's top edge to find the character in that direction.
            if (HitTestText({point.x, line.rect.top}, hit)) place(hit);
        }
    };
    SHit hit;
    if (HitTestText(point, hit)) {
        place(hit);
    } else if (point.y <= m_Lines.front().rect.top) {
        onLine(0);
    } else if (point.y >= m_Lines.back().rect.bottom) {
        onLine(int32_t(m_Lines.size()) - 1);
    } else {
        for (size_t l = 0; l < m_Lines.size(); ++l) {
            const SRichTextLine& line = m_Lines[l];
            if (point.y < line.rect.top || point.y > line.rect.bottom) continue;
            m_CursorPosLine = int32_t(l);
            m_CursorPosCol = point.x <= line.rect.left ? 0 : line.GetLength();
            break;
        }
    }
    UpdateCaret();
    return true;
}

// ---- editing ----

void QvUiEditBox::NotifyTextChanged() {
    // Fits the box before the event, so handlers run after the fit.
    FitToContent();
    FireSimple(EventTextChanged, UI_EVENT_TEXT_CHANGED);
}

void QvUiEditBox::DeleteSelection() {
    int32_t sl, sc, el, ec;
    GetSelection(sl, sc, el, ec);
    if (sl == el && sc == ec) return;
    const UiHold hold(this);
    for (int32_t l = std::max(sl, 0); l <= el && size_t(l) < m_Lines.size(); ++l) {
        std::vector<SRichTextItem>& items = m_Lines[size_t(l)].items;
        const int32_t from = l == sl ? sc : 0;
        // Read before anything on this line is erased, as erasing shortens the line.
        const int32_t to = l == el ? ec : m_Lines[size_t(l)].GetLength();
        int32_t count = 0;
        bool changed = false;
        for (size_t i = 0; i < items.size();) {
            SRichTextItem& item = items[i];
            const int32_t length = item.GetLength();
            const int32_t start = count;
            const int32_t end = count + length;
            // Counting goes by the lengths before deletion, so the range still fits the later
            // items after earlier ones were shortened or removed.
            count = end;
            if (end <= from || start >= to) {
                ++i;
                continue;
            }
            // A picture touched by the range goes as a unit, as does fully covered text. The index
            // stays put because the next item moves into its place.
            if (EditIsPicture(item) || (item.IsText() && start >= from && end <= to)) {
                items.erase(items.begin() + std::ptrdiff_t(i));
                changed = true;
                continue;
            }
            if (item.IsText()) {
                // Only part of the text is covered. For a range of 2 to 7 and an item over columns
                // 4 to 10, a is 0 and b is 3, so its first three bytes go.
                const int32_t a = std::max(from, start) - start;
                const int32_t b = std::min(to, end) - start;
                item.text.erase(size_t(a), size_t(b - a));
                changed = true;
            }
            ++i;
        }
        if (changed) UpdateLine(l);
    }
    // Drops emptied lines strictly between the first and last selected ones, from the bottom up so
    // that a removal does not shift the indexes still to be visited.
    for (int32_t l = std::min(el - 1, int32_t(m_Lines.size()) - 1); l > sl; --l) {
        if (m_Lines[size_t(l)].items.empty()) RemoveLine(l, 1);
    }
    m_SelStartLine = m_SelStartCol = m_SelEndLine = m_SelEndCol = 0;
    UpdateSelection();
    FireSimple(EventCursorChanged, UI_EVENT_CURSOR_CHANGED);
    // The ordered start remains a valid place, since the text before it was not touched.
    m_CursorPosLine = sl;
    m_CursorPosCol = sc;
    UpdateCaret();
    NotifyTextChanged();
}

// Takes one byte per call, so a double-byte character arrives as two calls that put its bytes side
// by side.
bool QvUiEditBox::InsertChar(uint8_t byte) {
    const UiHold hold(this);
    // A box that never had text has no line yet: a break splits the first.
    if (m_Lines.empty() && (MultiLine || (byte != 13 && byte != 10))) InsertLine(SRichTextLine{}, -1);
    // A break counts as handled even in a single-line box, where it is dropped.
    if (byte == 13 || byte == 10) {
        if (MultiLine) (void)SplitLineAtCursor(m_CursorPosLine, m_CursorPosCol);
        return true;
    }
    // Refuses to insert when the text area is no wider than the default height, and filters out
    // the backspace and escape control codes.
    if (DefaultHeight() >= m_rcText.Width() || byte == 8 || byte == 27) return false;
    SRichTextLine* line = GetLine(m_CursorPosLine);
    if (!line) return false;
    const char c = char(byte);
    if (line->items.empty()) {
        line->items.push_back(MakeTextItem(std::string(1, c)));
    } else {
        SPosition at;
        (void)LocatePosition(m_CursorPosLine, m_CursorPosCol, at);
        std::vector<SRichTextItem>& items = line->items;
        if (at.inside >= 0) {
            items[size_t(at.inside)].text.insert(size_t(at.offset), 1, c);
        } else if (at.endsAt >= 0) {
            // Between two items the byte joins the one before the cursor. After a picture or a
            // `whole` item it gets a new item instead, as those must not grow.
            SRichTextItem& item = items[size_t(at.endsAt)];
            if (item.IsText() && !item.whole) {
                item.text += c;
            } else {
                items.insert(items.begin() + at.endsAt + 1, MakeTextItem(std::string(1, c)));
            }
        } else if (at.beginsAt >= 0) {
            SRichTextItem& item = items[size_t(at.beginsAt)];
            if (item.IsText() && !item.whole) {
                item.text.insert(item.text.begin(), c);
            } else {
                items.insert(items.begin() + at.beginsAt, MakeTextItem(std::string(1, c)));
            }
        } else {
            return false;
        }
    }
    // The line already includes the new byte, so its length less one caps an overlong column
    // before the step: column 9 on a line that grew from 5 to 6 becomes 6.
    m_CursorPosCol = std::min(m_CursorPosCol, GetLine(m_CursorPosLine)->GetLength() - 1) + 1;
    UpdateLine(m_CursorPosLine);
    UpdateCaret();
    NotifyTextChanged();
    return true;
}

// Each byte goes through InsertChar with its own updates and text event, and refused bytes are
// skipped without changing the result. Null inserts nothing.
bool QvUiEditBox::InsertString(const char* text) {
    if (!text) return true;
    for (const char* p = text; *p; ++p) (void)InsertChar(uint8_t(*p));
    return true;
}

bool QvUiEditBox::InsertItem(const SRichTextItem& newItem) {
    const UiHold hold(this);
    if (m_Lines.empty()) InsertLine(SRichTextLine{}, -1);
    if (DefaultHeight() >= m_rcText.Width()) return false;
    SRichTextLine* line = GetLine(m_CursorPosLine);
    SPosition at;
    if (!line || !LocatePosition(m_CursorPosLine, m_CursorPosCol, at)) return false;
    std::vector<SRichTextItem>& items = line->items;
    // Taken before the insertion, which changes the line's length and would alter the clamp.
    const int32_t column = std::clamp(m_CursorPosCol, 0, line->GetLength());
    if (at.inside >= 0 && items[size_t(at.inside)].IsText()) {
        SRichTextItem& cut = items[size_t(at.inside)];
        // The tail must be copied before the resize below cuts it off.
        SRichTextItem tail = TailOf(cut, at.offset, true);
        cut.text.resize(size_t(at.offset));
        const auto position = items.begin() + at.inside + 1;
        // The inner insert returns the tail's place, so the new item lands in front of it and the
        // order becomes head, new item, tail.
        items.insert(items.insert(position, std::move(tail)), newItem);
    } else if (at.endsAt >= 0) {
        items.insert(items.begin() + at.endsAt + 1, newItem);
    } else {
        items.insert(items.begin(), newItem);
    }
    m_CursorPosCol = column + newItem.GetLength();
    UpdateLine(m_CursorPosLine);
    UpdateCaret();
    NotifyTextChanged();
    return true;
}

// Returns true for a valid line even when the column falls on an item boundary and there is
// nothing to split.
bool QvUiEditBox::SplitItemAt(int32_t line, int32_t column) {
    SPosition at;
    if (!LocatePosition(line, column, at)) return false;
    std::vector<SRichTextItem>& items = m_Lines[size_t(line)].items;
    if (at.inside >= 0 && items[size_t(at.inside)].IsText()) {
        SRichTextItem& cut = items[size_t(at.inside)];
        SRichTextItem tail = TailOf(cut, at.offset, false);
        cut.text.resize(size_t(at.offset));
        items.insert(items.begin() + at.inside + 1, std::move(tail));
        UpdateLine(line);
    }
    return true;
}

// Splitting "hello" at column 2 keeps "he" on this line and moves "llo" and the items after it to
// a new line, with the cursor at its start.
bool QvUiEditBox::SplitLineAtCursor(int32_t line, int32_t column) {
    SPosition at;
    if (!GetLine(line) || !LocatePosition(line, column, at)) return false;
    const UiHold hold(this);
    SRichTextLine paragraph;
    std::vector<SRichTextItem>& items = m_Lines[size_t(line)].items;
    // By default nothing moves, so a split at the end of the line adds an empty one.
    size_t firstMoved = items.size();
    if (at.inside >= 0 && items[size_t(at.inside)].IsText()) {
        SRichTextItem& cut = items[size_t(at.inside)];
        paragraph.items.push_back(TailOf(cut, at.offset, false));
        cut.text.resize(size_t(at.offset));
        firstMoved = size_t(at.inside) + 1;
    } else if (at.beginsAt >= 0) {
        firstMoved = size_t(at.beginsAt);
    }
    for (size_t i = firstMoved; i < items.size(); ++i) paragraph.items.push_back(std::move(items[i]));
    items.resize(firstMoved);
    // Inserting may relocate the stored lines, so the `items` reference must not be used from here
    // on.
    InsertLine(paragraph, line + 1);
    m_CursorPosLine = line + 1;
    m_CursorPosCol = 0;
    UpdateCaret();
    UpdateLine(line);
    UpdateLine(line + 1);
    ScrollHorizontally();
    return true;
}

// Besides finding the line, this carries the cursor up with it and turns its column into one of
// the merged paragraph. With a first line of length 10, a cursor at (1,3) becomes (0,13).
int32_t QvUiEditBox::FindParagraphStart(int32_t line) {
    if (line < 0 || size_t(line) >= m_Lines.size()) return 0;
    if (m_Lines[size_t(line)].wrap == 0) return line;
    for (int32_t v = line - 1; v >= 0; --v) {
        if (m_CursorPosLine == v + 1) {
            m_CursorPosLine = v;
            m_CursorPosCol += m_Lines[size_t(v)].GetLength();
            UpdateCaret();
        }
        if (m_Lines[size_t(v)].wrap == 0) return v;
    }
    return 0;
}

// Pulls all continuation lines up into this one. It touches neither cursor nor layout, so
// FindParagraphStart has to run before it and UpdateLine after it.
bool QvUiEditBox::MergeContinuativaVudis(int32_t line) {
    if (line < 0 || size_t(line) + 1 >= m_Lines.size()) return false;
    if (m_Lines[size_t(line)].items.empty() || m_Lines[size_t(line) + 1].wrap == 0) return false;
    while (size_t(line) + 1 < m_Lines.size() && m_Lines[size_t(line) + 1].wrap != 0) {
        std::vector<SRichTextItem> moving = std::move(m_Lines[size_t(line) + 1].items);
        m_Lines[size_t(line) + 1].items.clear();
        // Fetched anew on each pass, because RemoveLine changes the vector of lines.
        std::vector<SRichTextItem>& items = m_Lines[size_t(line)].items;
        for (size_t i = 0; i < moving.size(); ++i) {
            // Only the first moved item meets the old end of the line, so only there can text cut
            // by wrapping be joined again.
            if (i == 0 && !items.empty() && MergeTextItem(&items.back(), &moving[0])) continue;
            items.push_back(std::move(moving[i]));
        }
        if (!RemoveLine(line + 1, 1)) qv_base::qvAssertFailed("RemoveLine(MergeLineIndex)", "qvui_editbox", __LINE__);
    }
    return true;
}

bool QvUiEditBox::MergeWithPreviousLine(int32_t line) {
    if (line < 1 || size_t(line) >= m_Lines.size()) return false;
    const UiHold hold(this);
    // The old length of the upper line is where the two meet, and it becomes the cursor column:
    // "ab" and "cd" give "abcd" with the cursor at 2.
    const int32_t joinAt = m_Lines[size_t(line) - 1].GetLength();
    std::vector<SRichTextItem> moving = std::move(m_Lines[size_t(line)].items);
    m_Lines[size_t(line)].items.clear();
    std::vector<SRichTextItem>& items = m_Lines[size_t(line) - 1].items;
    for (SRichTextItem& item : moving) {
        if (!items.empty()) {
            SRichTextItem& last = items.back();
            // A `whole` item must stay separate, or its text would blend into ordinary characters.
            if (last.IsText() && item.IsText() && last.color == item.color && !last.whole && !item.whole) {
                last.text += item.text;
                continue;
            }
        }
        items.push_back(std::move(item));
    }
    RemoveLine(line, 1);
    UpdateLine(line - 1);
    m_CursorPosLine = line - 1;
    m_CursorPosCol = joinAt;
    UpdateCaret();
    return true;
}

// Colour is the only attribute compared; the joined text keeps the other attributes of `item`.
bool QvUiEditBox::MergeTextItem(SRichTextItem* item, const SRichTextItem* next) {
    if (!item || !next || !item->IsText() || !next->IsText() || item->color != next->color) return false;
    item->text += next->text;
    return true;
}

// A selection is deleted in place of a character. Otherwise the character before the cursor goes,
// which may lie on the previous line, and the paragraph is then merged and updated.
void QvUiEditBox::DeleteBackward() {
    const UiHold hold(this);
    int32_t sl, sc, el, ec;
    GetSelection(sl, sc, el, ec);
    if (sl != el || sc != ec) {
        DeleteSelection();
        NotifyTextChanged();
        ScrollHorizontally();
        return;
    }
    SRichTextLine* line = GetLine(m_CursorPosLine);
    if (!line) return;
    m_CursorPosCol = std::clamp(m_CursorPosCol, 0, line->GetLength());
    SPosition at;
    if (LocatePosition(m_CursorPosLine, m_CursorPosCol, at)) {
        std::vector<SRichTextItem>& items = line->items;
        if (at.inside >= 0) {
            SRichTextItem& item = items[size_t(at.inside)];
            const int32_t k = at.offset;
            // Looks two bytes back for a double-byte start: at offset 4 a character starting at 2
            // loses bytes 2 and 3. Offset 1 is handled apart because k - 2 would be negative.
            const int32_t n = k == 1 ? 1 : (IsDoubleByteStart(item.text, k - 2) ? 2 : 1);
            item.text.erase(size_t(k - n), size_t(n));
            m_CursorPosCol -= n;
        } else if (at.endsAt >= 0) {
            SRichTextItem& item = items[size_t(at.endsAt)];
            if (item.IsText()) {
                // A `whole` item disappears in one step, and the cursor returns to the column
                // where it began.
                if (item.whole) {
                    m_CursorPosCol = at.endsAtStart;
                    items.erase(items.begin() + at.endsAt);
                } else {
                    const int32_t n = CharLengthBefore(item.text, int32_t(item.text.size()));
                    item.text.resize(item.text.size() - size_t(n));
                    m_CursorPosCol -= n;
                    if (item.text.empty()) items.erase(items.begin() + at.endsAt);
                }
            }
        } else if (line->wrap != 0 && m_CursorPosLine > 0) {
            // At the start of a wrapped line there is no break to remove, so the deleted character
            // is the last one of the line above, and the cursor moves there first.
            const int32_t previous = m_CursorPosLine - 1;
            std::vector<SRichTextItem>& prevItems = m_Lines[size_t(previous)].items;
            m_CursorPosLine = previous;
            m_CursorPosCol = m_Lines[size_t(previous)].GetLength();
            if (!prevItems.empty() && prevItems.back().IsText() && !prevItems.back().text.empty()) {
                SRichTextItem& last = prevItems.back();
                const int32_t n = CharLengthBefore(last.text, int32_t(last.text.size()));
                last.text.resize(last.text.size() - size_t(n));
                m_CursorPosCol -= n;
                if (last.text.empty()) prevItems.pop_back();
            }
        } else if (line->wrap == 0) {
            (void)MergeWithPreviousLine(m_CursorPosLine);
        }
    }
    // The start must be found before merging, since this call converts the cursor while the
    // separate line lengths still exist.
    const int32_t start = FindParagraphStart(m_CursorPosLine);
    (void)MergeContinuativaVudis(start);
    UpdateLine(start);
    UpdateCaret();
    NotifyTextChanged();
    ScrollHorizontally();
}

// Mirrors DeleteBackward but removes what follows, so the cursor column needs no adjustment for
// the erased bytes.
void QvUiEditBox::DeleteForward() {
    const UiHold hold(this);
    int32_t sl, sc, el, ec;
    GetSelection(sl, sc, el, ec);
    if (sl != el || sc != ec) {
        DeleteSelection();
        NotifyTextChanged();
        ScrollHorizontally();
        return;
    }
    SRichTextLine* line = GetLine(m_CursorPosLine);
    if (!line) return;
    m_CursorPosCol = std::clamp(m_CursorPosCol, 0, line->GetLength());
    SPosition at;
    if (LocatePosition(m_CursorPosLine, m_CursorPosCol, at)) {
        std::vector<SRichTextItem>& items = line->items;
        if (at.inside >= 0) {
            SRichTextItem& item = items[size_t(at.inside)];
            item.text.erase(size_t(at.offset), size_t(CharLengthAt(item.text, at.offset)));
        } else if (at.beginsAt >= 0) {
            // Set both at column 0 and between two items, so this is the item just right of the
            // cursor.
            SRichTextItem& item = items[size_t(at.beginsAt)];
            if (item.IsText()) {
                if (item.whole) {
                    items.erase(items.begin() + at.beginsAt);
                } else {
                    item.text.erase(0, size_t(CharLengthAt(item.text, 0)));
                    if (item.text.empty()) items.erase(items.begin() + at.beginsAt);
                }
            }
        } else if (size_t(m_CursorPosLine) + 1 < m_Lines.size()) {
            // The cursor is at the end of its line or on an empty one, so what comes next is on
            // the following line: a character if that line is wrapped, a paragraph break if not.
            SRichTextLine& next = m_Lines[size_t(m_CursorPosLine) + 1];
            if (next.wrap != 0) {
                if (!next.items.empty() && next.items[0].IsText() && !next.items[0].text.empty()) {
                    SRichTextItem& first = next.items[0];
                    first.text.erase(0, size_t(CharLengthAt(first.text, 0)));
                    if (first.text.empty()) next.items.erase(next.items.begin());
                } else if (!RemoveLine(m_CursorPosLine + 1, 1)) {
                    qv_base::qvAssertFailed("RemoveLine(m_CursorPosLine + 1)", "qvui_editbox", __LINE__);
                }
            } else {
                next.wrap = 1;   // the merge below joins it to this paragraph
            }
        }
    }
    // Also completes the joining of two paragraphs, since a following line just marked as wrapped
    // now belongs to this one.
    const int32_t start = FindParagraphStart(m_CursorPosLine);
    (void)MergeContinuativaVudis(start);
    UpdateLine(start);
    UpdateCaret();
    NotifyTextChanged();
    ScrollHorizontally();
}

}  // namespace ui
