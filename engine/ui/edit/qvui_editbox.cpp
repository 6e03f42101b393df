/*
 * Holds a text as lines of text and picture items, lays them out, scrolls them and draws them. The
 * filling methods go through InsertLine, which lays the new line out, shifts the lines below and
 * fires the change event. Item and line rectangles are screen positions, so scrolling or moving
 * the box rewrites them instead of applying an offset while drawing. They start from m_rcText,
 * which UpdateLayout derives from the box, so it must run before lines are laid out. A line whose
 * wrap is not 0 continues the paragraph above, and layout can add such lines.
 */
#include "qvui_editbox.h"

#include "qv_clock.h"
#include "qv_log.h"
#include "qvui_draw.h"
#include "qvui_gbk.h"
#include "qvui_hold.h"
#include "qvui_image.h"
#include "qvui_render_device.h"
#include "qvui_text_drawer.h"
#include "qvui_widget_parts.h"
#include "qvui_widgetfactory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiEditBox, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiEditBox);

namespace {

// The strip taken from the text area is two pixels wider than the bar, which leaves a gap between
// text and bar.
constexpr int32_t SCROLL_BAR_STRIP = 17;
constexpr int32_t SCROLL_BAR_WIDTH = 15;
constexpr int32_t AUTO_SIZE_LIMIT = 10000;
constexpr uint32_t DEBUG_COLOR = 0xFF55EEAA;
constexpr uint32_t ALIGN_CENTER = 1;   // column part of the alignment word
constexpr uint32_t ALIGN_RIGHT = 2;

bool IsPicture(const SRichTextItem& item) {
    return item.type == SRichTextItem::IMAGE || item.type == SRichTextItem::IMAGE_SEQUENCE;
}

// Right and bottom edges are inclusive, so {0, 0, -1, -1} is the empty rectangle: a missing
// picture takes no room in the line. A sequence that names itself as its current frame is treated
// the same way.
SUiRect PictureSource(const SRichTextItem& item) {
    if (item.type == SRichTextItem::IMAGE) return item.image ? item.image->GetSourceRect() : SUiRect{0, 0, -1, -1};
    if (item.type == SRichTextItem::IMAGE_SEQUENCE && item.imageSequence) {
        IUiImage* frame = item.imageSequence->GetCurrentImage();
        if (frame && frame != item.imageSequence) return frame->GetSourceRect();
    }
    return SUiRect{0, 0, -1, -1};
}

void OffsetItem(SRichTextItem& item, int32_t dx, int32_t dy) {
    item.rect.Offset({dx, dy});
    item.selRect.Offset({dx, dy});
}

uint32_t ScaleAlpha(uint32_t color, float alpha) { return UiScaleAlpha(color, alpha); }

// The pieces between "\n" (empty ones kept); a final "\n" makes no extra piece.
std::vector<std::string> SplitLinesOf(const std::string& text) {
    // "a\n\nb\n" gives "a", "" and "b", and "\n" gives one empty piece. An empty text gives no
    // piece at all, which callers have to handle.
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Keeps of the lines of a text the first `limit` characters of the text they
// make (a line break between two lines is one, "\n"), cut before a double-byte
// character that would not fit whole; the lines after the cut go.
void CutLinesToLimit(std::vector<std::string>& pieces, int32_t limit) {
    // With a limit of 5, "abc" and "def" become "abc" and "d": three characters, one for the
    // break, one left. With 4 the second line stays but is empty; with 3 it goes, as nothing is
    // left to pay for the break.
    int32_t left = limit;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && left-- < 1) {
            pieces.resize(i);
            return;
        }
        std::string& piece = pieces[i];
        int32_t kept = 0;
        while (size_t(kept) < piece.size()) {
            const int32_t n = CharLengthAt(piece, kept);
            if (kept + n > left) break;
            kept += n;
        }
        if (size_t(kept) < piece.size()) {
            piece.resize(size_t(kept));
            pieces.resize(i + 1);
            return;
        }
        left -= kept;
    }
}

}  // namespace

QvUiEditBox::QvUiEditBox() : m_pRichText(std::make_unique<QvUiRichText>()) {}

QvUiEditBox::~QvUiEditBox() = default;

QvUiEditBox* QvUiEditBox::CreateInstance() {
    auto* box = new QvUiEditBox();
    box->OnCreated();
    return box;
}

// Shared by Create, Reset and Destroy. The lines are dropped directly, without the change events
// that Clear would fire. Setting m_bLayoutPending makes the next OnSize lay out the lines instead
// of merely moving them.
void QvUiEditBox::ResetState() {
    m_nType = UI_TYPE_EDIT_BOX;
    SetFlagWord(0x41B7);
    m_dwAlign = 0;
    m_dwCaretColor = 0xFFCCAAFF;
    m_dwSelectColor = 0xCC888877;
    MaxChar = -1;
    NumberOnly = false;
    m_bEscLoseFocus = true;
    m_pfnBeforeAppend = nullptr;
    EnableInput = true;
    WordWrap = false;
    MultiLine = false;
    AutoScrollV = false;
    Password = false;
    TabEvent = true;
    PasswordChar = '*';
    m_CursorPosLine = m_CursorPosCol = 0;
    m_SelStartLine = m_SelStartCol = m_SelEndLine = m_SelEndCol = 0;
    m_rcCaret = {};
    m_dwCaretBlinkStart = 0;
    m_nScrollX = 0;
    AutoSizeV = AutoSizeH = false;
    m_bLayoutPending = true;
    ColSpacing = 2;
    LineSpacing = 2;
    LeftScrollBar = false;
    if (m_pScrollBar) m_pScrollBar->HideNow();
    m_Lines.clear();
}

// ResetState comes first because it still hides the bar. The scroll delegate is detached before
// the pointer is cleared, so that a bar kept alive by someone else cannot call into a destroyed
// box.
void QvUiEditBox::Destroy() {
    ResetState();
    if (m_pScrollBar) {
        if (auto* bar = dynamic_cast<IUiScrollBar*>(m_pScrollBar)) {
            bar->GetScrollEvent().Detach(UiDelegate(this, &QvUiEditBox::OnScroll));
        }
        UiClear(m_pScrollBar);
    }
    m_pRichText->Clear();
    QvUiWidget::Destroy();
}

void QvUiEditBox::Reset() {
    QvUiWidget::Reset();
    ResetState();
}

// Needs a desktop that holds the scroll bar template and services that hold a factory; without
// either the creation fails. Services handed over earlier are kept, and the desktop is asked for
// them only when there are none.
bool QvUiEditBox::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetState();
    IUiDesktop* desktop = Desktop();
    if (!m_pEditServices) {
        if (const auto* source = dynamic_cast<const IUiEditServicesSource*>(desktop)) {
            m_pEditServices = source->GetEditServices();
        }
    }
    QvUiWidgetFactory* factory = m_pServices ? m_pServices->m_pFactory : nullptr;
    QvUiWidget* templ = desktop ? desktop->FindWidget("$laySystem.$AutoSbv") : nullptr;
    if (!templ || !factory) {
        qv_base::qvLogBaseError("[QvUiEditBox::Create] no scroll bar template \"$laySystem.$AutoSbv\" (widget %d)\n",
                                id);
        return false;
    }
    QvUiWidget* bar = factory->CreateWidget(UI_TYPE_SCROLL_BAR_V, "$Sbv");
    auto* scroll = dynamic_cast<IUiScrollBar*>(bar);
    // A null bar also makes scroll null, so CopyFrom is not reached on a null pointer. A widget
    // that was made but is unusable is released here, because nobody else has a reference to it
    // yet.
    if (!scroll || !bar->CopyFrom(templ)) {
        if (bar) bar->Release();
        return false;
    }
    scroll->SetRange(0, 0, 0, -1.0);
    // The bar must stay in place while the lines move.
    bar->SetScrollsWithParent(false);
    m_pScrollBar = bar;   // the creation's reference
    (void)AddChild(bar);
    if (m_bVScrollOn) bar->Show(); else bar->HideNow();
    scroll->GetScrollEvent().Attach(UiDelegate(this, &QvUiEditBox::OnScroll));
    EventLButtonDown.Attach(UiDelegate(this, &QvUiEditBox::OnLeftDown));
    EventMouseMove.Attach(UiDelegate(this, &QvUiEditBox::OnMouseDrag));
    EventKeyDown.Attach(UiDelegate(this, &QvUiEditBox::OnKeyDownInput));
    EventChar.Attach(UiDelegate(this, &QvUiEditBox::OnCharInput));
    EventLClick.Attach(UiDelegate(this, &QvUiEditBox::OnLeftClick));
    EventFocusGot.Attach(UiDelegate(this, &QvUiEditBox::OnGotFocus));
    return true;
}

// The lines are copied together with their screen rectangles, the text area, the caret and the
// pending-layout mark, so the copy starts out with the source's placement. These belong together:
// copying lines without m_rcText would leave them measured against another area. The other box's
// scroll bar is copied by value into this one's own bar, so the two are not shared.
bool QvUiEditBox::CopyFrom(QvUiWidget* other) {
    auto* box = dynamic_cast<QvUiEditBox*>(other);
    if (!box || !QvUiWidget::CopyFrom(other)) return false;
    if (box == this) return true;
    if (m_pScrollBar && box->m_pScrollBar) (void)m_pScrollBar->CopyFrom(box->m_pScrollBar);
    EnableInput = box->EnableInput;
    TabEvent = box->TabEvent;
    WordWrap = box->WordWrap;
    MultiLine = box->MultiLine;
    AutoScrollV = box->AutoScrollV;
    Password = box->Password;
    PasswordChar = box->PasswordChar;
    m_Lines = box->m_Lines;
    m_CursorPosLine = box->m_CursorPosLine;
    m_CursorPosCol = box->m_CursorPosCol;
    m_SelStartLine = box->m_SelStartLine;
    m_SelStartCol = box->m_SelStartCol;
    m_SelEndLine = box->m_SelEndLine;
    m_SelEndCol = box->m_SelEndCol;
    m_rcCaret = box->m_rcCaret;
    m_rcText = box->m_rcText;
    m_dwCaretColor = box->m_dwCaretColor;
    m_dwSelectColor = box->m_dwSelectColor;
    m_dwCaretBlinkStart = box->m_dwCaretBlinkStart;
    m_nScrollX = box->m_nScrollX;
    AutoSizeV = box->AutoSizeV;
    AutoSizeH = box->AutoSizeH;
    m_bLayoutPending = box->m_bLayoutPending;
    ColSpacing = box->ColSpacing;
    LineSpacing = box->LineSpacing;
    m_pEditServices = box->m_pEditServices;
    return true;
}

// The bar can be removed from outside like another child. The delegate goes before the reference
// is dropped, and later code finds m_pScrollBar null, which the scrolling methods test for.
void QvUiEditBox::OnRemoveChild(QvUiWidget* child) {
    if (child && child == m_pScrollBar) {
        if (auto* bar = dynamic_cast<IUiScrollBar*>(m_pScrollBar)) {
            bar->GetScrollEvent().Detach(UiDelegate(this, &QvUiEditBox::OnScroll));
        }
        UiClear(m_pScrollBar);
        return;
    }
    QvUiWidget::OnRemoveChild(child);
}

bool QvUiEditBox::IsSubWidget(int32_t id) const {
    return QvUiWidget::IsSubWidget(id) || (m_pScrollBar && m_pScrollBar->GetId() == id);
}

void QvUiEditBox::OnMouseWheel(SUiEventArgs* args) {
    if (m_pScrollBar) m_pScrollBar->OnMouseWheel(args);
}

void QvUiEditBox::RenderBackground(float alpha, const SUiRect* clip) {
    QvUiWidget::RenderBackground(alpha * m_fAlpha, clip);
}

// Overwrites the colour of each item, including colours that came from rich text. Shadow colours
// are left alone, and links are drawn with the link colour anyway.
void QvUiEditBox::SetTextColor(uint32_t color) {
    QvUiWidget::SetTextColor(color);
    for (SRichTextLine& line : m_Lines) {
        for (SRichTextItem& item : line.items) item.color = color;
    }
}

// ---- settings ----

void QvUiEditBox::SetLeftScrollBar(bool on) {
    if (LeftScrollBar == on) return;
    LeftScrollBar = on;
    UpdateLayout();
    UpdateLines();
}

// A limit of 0 or less means no limit. Cutting goes through SetText, so it moves the caret to the
// end, fires the change events and turns rich text into plain items.
void QvUiEditBox::SetMaxChar(int32_t maxChar) {
    MaxChar = maxChar;
    // A text set before the limit (a layout's Text comes before its MaxChar) is cut to it.
    if (MaxChar > 0 && TextLengthForLimit() > MaxChar) SetText(GetText().c_str());
}

bool QvUiEditBox::ToggleWordWrap() {
    WordWrap = !WordWrap;
    return WordWrap;
}

void QvUiEditBox::SetColors(uint32_t caretColor, uint32_t selectColor) {
    m_dwCaretColor = caretColor;
    m_dwSelectColor = selectColor;
}

// Besides the keyboard flag, EnableInput decides in Render whether the selection and the caret are
// drawn.
void QvUiEditBox::SetEnableInput(bool on) {
    EnableInput = on;
    ModifyFlag(on ? Flag::KeyboardEvent : 0, on ? 0 : Flag::KeyboardEvent);
}

// A single-line box has no word wrap, so wrapping must be switched on after this call, not before.
void QvUiEditBox::SetMultiLine(bool on) {
    MultiLine = on;
    if (!on) WordWrap = false;
}

// The bar is shown or hidden before UpdateLayout, which reads its Show flag to decide whether to
// give up the strip. The lines then have to be laid out again for the new width. m_bVScrollOn
// keeps the wish for Create, which shows or hides the new bar by it.
void QvUiEditBox::SetAutoScrollV(bool on) {
    AutoScrollV = on;
    m_bVScrollOn = on;
    if (m_pScrollBar) {
        if (on) m_pScrollBar->Show(); else m_pScrollBar->HideNow();
    }
    UpdateLayout();
    UpdateLines();
}

void QvUiEditBox::SetAutoSize(bool vertical, bool horizontal) {
    AutoSizeV = vertical;
    AutoSizeH = horizontal;
}

void QvUiEditBox::SetSpacing(int32_t colSpacing, int32_t lineSpacing) {
    ColSpacing = colSpacing;
    LineSpacing = lineSpacing;
    UpdateLayout();
}

void QvUiEditBox::SetHyperLinkStyle(uint32_t color, uint32_t highlightColor, bool underline) {
    m_dwLinkColor = color;
    m_dwLinkHighlightColor = highlightColor;
    m_bLinkUnderline = underline;
}

// Without a clock the time is the sum of the Update steps, so it stands still while the box is
// invisible.
uint32_t QvUiEditBox::NowMs() const {
    if (m_pEditServices && m_pEditServices->m_pClock) return m_pEditServices->m_pClock->TickMs();
    return m_dwOwnClockMs;
}

bool QvUiEditBox::IsKeyDown(int32_t virtualKey) const {
    return m_pEditServices && m_pEditServices->m_pKeys && m_pEditServices->m_pKeys->IsKeyDown(virtualKey);
}

// ---- measuring ----

const std::string& QvUiEditBox::Measured(const SRichTextItem& item) {
    // In password mode there is one mask character per byte, not per character, so byte offsets
    // into the mask equal byte offsets into the real text; a double-byte character shows as two
    // marks. The mask lives in one shared scratch string, so the returned reference holds only
    // until the next call.
    if (!Password) return item.text;
    m_strMaskScratch.assign(item.text.size(), PasswordChar);
    return m_strMaskScratch;
}

// The count is clamped to the text, and the item's spacing is not included; FitBytes adds that
// itself.
int32_t QvUiEditBox::ItemTextWidth(const SRichTextItem& item, int32_t bytes) {
    IUiTextDrawer* text = TextDrawer();
    if (!text || bytes <= 0) return 0;
    const std::string& measured = Measured(item);
    return text->GetTextWidth(measured.c_str(), std::min<int32_t>(bytes, int32_t(measured.size())), item.fontsize,
                              item.font.c_str());
}

int32_t QvUiEditBox::DefaultHeight() {
    IUiTextDrawer* text = TextDrawer();
    return text ? text->GetFontRenderSize(m_strTextFont.c_str()) : 0;
}

// A font size below 1 stands for the font's default draw size.
int32_t QvUiEditBox::ItemHeight(const SRichTextItem& item) {
    if (item.fontsize >= 1) return item.fontsize;
    IUiTextDrawer* text = TextDrawer();
    return text ? text->GetFontRenderSize(item.font.c_str()) : 0;
}

// Finds how many leading bytes fit in a width. False means no cut is needed, or there is no
// drawer, and then `bytes` is untouched. At 6 pixels a byte without spacing, "abcdef" in a width
// of 20 has the edges 6, 12, 18, 24 and so on; the first past 20 is the fourth, so bytes becomes
// 3. It becomes 0 when not even the first character fits.
bool QvUiEditBox::FitBytes(const SRichTextItem& item, int32_t width, int32_t& bytes) {
    IUiTextDrawer* drawer = TextDrawer();
    if (!drawer) return false;
    const std::string& text = Measured(item);
    const int32_t size = int32_t(text.size());
    if (width > drawer->GetTextWidth(text.c_str(), size, item.fontsize, item.font.c_str())) return false;
    // Character boundaries, then the first character whose right edge
    // (spacing before each) passes the width, by bisection: the edges grow.
    std::vector<int32_t>& bounds = m_listBoundaryScratch;
    bounds.clear();
    for (int32_t i = 0; i < size;) {
        i += CharLengthAt(text, i);
        bounds.push_back(i);
    }
    const auto edge = [&](size_t k) {
        return drawer->GetTextWidth(text.c_str(), bounds[k], item.fontsize, item.font.c_str()) +
               int32_t(k + 1) * item.spacing;
    };
    size_t lo = 0;
    size_t hi = bounds.size();
    while (lo < hi) {
        // Keeps edge(k) <= width for each k below lo and edge(k) > width for each k from hi on, so
        // lo ends at the first character that does not fit.
        const size_t mid = (lo + hi) / 2;
        if (edge(mid) > width) hi = mid; else lo = mid + 1;
    }
    if (lo >= bounds.size()) return false;
    bytes = lo == 0 ? 0 : bounds[lo - 1];
    return true;
}

SRichTextItem QvUiEditBox::MakeTextItem(const std::string& text) const {
    SRichTextItem item;
    item.text = text;
    item.color = m_dwTextColor;
    item.font = m_strTextFont;
    item.fontsize = m_nTextSize;
    return item;
}

// ---- filling ----

void QvUiEditBox::SetText(const char* text) {
    // Clear and InsertLine both fire the change event, so handlers run in the middle of this
    // method. Setting "a\nb" in an empty multi-line box fires at least three times: once for each
    // line and once at the end.
    const UiHold hold(this);
    Clear();
    m_CursorPosLine = m_CursorPosCol = 0;
    m_SelStartLine = m_SelStartCol = m_SelEndLine = m_SelEndCol = 0;
    const std::string value = text ? text : "";
    std::vector<std::string> pieces = SplitLinesOf(value);
    // An empty text still makes one empty line. The caret needs a line to stand on, and
    // m_Lines.back() below relies on it.
    if (pieces.empty()) pieces.emplace_back();
    // The extra lines go before the limit is applied, so in a single-line box only the first line
    // counts towards MaxChar.
    if (!MultiLine) pieces.resize(1);
    if (MaxChar > 0) CutLinesToLimit(pieces, MaxChar);
    for (const std::string& piece : pieces) {
        SRichTextLine line;
        line.items.push_back(MakeTextItem(piece));
        InsertLine(line, -1);
    }
    // Taken after the insertions because wrapping may have made more lines than there were pieces.
    // The caret ends behind the last character.
    m_CursorPosLine = int32_t(m_Lines.size()) - 1;
    m_CursorPosCol = m_Lines.back().GetLength();
    UpdateCaret();
    FitToContent();
    FireSimple(EventTextChanged, UI_EVENT_TEXT_CHANGED);
}

// A continuation line is joined without a break, so wrapping does not show in the result: "ab cd"
// wrapped after the blank comes back as "ab cd". Pictures contribute nothing, not even their
// caption. In password mode this is the real text, not the mask.
std::string QvUiEditBox::GetText() const {
    std::string out;
    for (size_t l = 0; l < m_Lines.size(); ++l) {
        if (l > 0 && m_Lines[l].wrap == 0) out += '\n';
        for (const SRichTextItem& item : m_Lines[l].items) {
            if (item.IsText()) out += item.text;
        }
    }
    return out;
}

// The text starts a new line and does not continue the last one: a box holding "ab" that is given
// "cd" then returns "ab\ncd". The caret stays where it was.
void QvUiEditBox::AppendText(const char* text) {
    if (!text || !*text) return;
    std::vector<std::string> pieces = SplitLinesOf(text);
    if (pieces.empty()) return;
    if (!MultiLine) pieces.resize(1);
    for (const std::string& piece : pieces) {
        SRichTextLine line;
        line.items.push_back(MakeTextItem(piece));
        InsertLine(line, -1);
    }
}

// Without append the old text is cleared before loading, so a text that fails to load leaves the
// box empty. The source is passed on at each load because the services can be replaced in between.
bool QvUiEditBox::SetRichText(const char* xml, bool append) {
    const UiHold hold(this);
    if (!append) Clear();
    m_pRichText->SetSource(m_pEditServices ? m_pEditServices->m_pRichTextSource : nullptr);
    if (!m_pRichText->LoadFromString(xml, false)) return false;
    AppendRichText(m_pRichText.get(), append);
    return true;
}

void QvUiEditBox::SetRichText(const QvUiRichText* richText) { AppendRichText(richText, false); }

bool QvUiEditBox::LoadRichTextFile(const char* fileName, bool append) {
    const UiHold hold(this);
    if (!append) Clear();
    m_pRichText->SetSource(m_pEditServices ? m_pEditServices->m_pRichTextSource : nullptr);
    if (!m_pRichText->LoadFromFile(fileName, false)) return false;
    AppendRichText(m_pRichText.get(), append);
    return true;
}

// A null text without append just clears the box. Unlike SetText, this leaves the caret at the
// start, also when the lines were appended.
void QvUiEditBox::AppendRichText(const QvUiRichText* richText, bool append) {
    const UiHold hold(this);
    if (!append) Clear();
    if (!richText) return;
    // Runs before the lines are read, so changes the callback makes to the text reach the box.
    // They are made to the caller's object itself, const or not.
    if (m_pfnBeforeAppend) m_pfnBeforeAppend(const_cast<QvUiRichText*>(richText));
    for (const SRichTextLine& line : richText->Lines()) InsertLine(line, -1);
    m_CursorPosLine = 0;
    m_CursorPosCol = 0;
    UpdateCaret();
    FitToContent();
    FireSimple(EventTextChanged, UI_EVENT_TEXT_CHANGED);
}

// An index below 0 or past the end appends. The line is copied before the vector changes, so the
// argument may itself be a line of this box.
bool QvUiEditBox::InsertLine(const SRichTextLine& line, int32_t index) {
    const UiHold hold(this);
    const int32_t count = int32_t(m_Lines.size());
    if (index < 0 || index > count) index = count;
    SRichTextLine copy = line;
    if (index < count) {
        if (index > 0) {
            // LayoutOneLine shifts the lines below by the change of this line's bottom edge.
            // Starting from the bottom of the line above makes that change the new height plus the
            // gap. For index 0 a line above is pretended: with the text top at 1 and a spacing of
            // 2 it ends at -2, so a line of 12 pixels ending at 12 pushes the others down by 14.
            copy.rect = m_Lines[size_t(index) - 1].rect;
        } else {
            // The lines below move by the new line's height and the gap.
            const int32_t above = m_rcText.top - LineSpacing - 1;
            copy.rect = {m_rcText.left, above, m_rcText.left, above};
        }
    }
    // Invalidates pointers and references into m_Lines, so layout code that may get here has to
    // look its line up again.
    m_Lines.insert(m_Lines.begin() + index, std::move(copy));
    UpdateLine(index);
    FitToContent();
    FireSimple(EventTextChanged, UI_EVENT_TEXT_CHANGED);
    return true;
}

// A count that is too large is cut to the lines that exist. Each line gives back its height and
// one gap, the same amount InsertLine added: 12 + 2 = 14. The lines below move up by the sum in
// one step.
bool QvUiEditBox::RemoveLine(int32_t index, int32_t count) {
    const int32_t lines = int32_t(m_Lines.size());
    if (index < 0 || index >= lines || count < 1) return false;
    if (count > lines - index) count = lines - index;
    int32_t removedHeight = 0;
    for (int32_t i = index + count - 1; i >= index; --i) {
        removedHeight += m_Lines[size_t(i)].rect.Height() + LineSpacing;
        m_Lines.erase(m_Lines.begin() + i);
    }
    OffsetLines(0, -removedHeight, index);
    FitToContent();
    FireSimple(EventTextChanged, UI_EVENT_TEXT_CHANGED);
    return true;
}

// Goes from the last line upwards, so there are no lines below to shift. Each removed line fires
// the change event.
bool QvUiEditBox::Clear() {
    while (!m_Lines.empty()) {
        if (!RemoveLine(int32_t(m_Lines.size()) - 1, 1)) break;
    }
    return m_Lines.empty();
}

// The pointer leads into the vector and is good only until a line is inserted or removed, which
// wrapping can do too.
SRichTextLine* QvUiEditBox::GetLine(int32_t index) {
    return index >= 0 && size_t(index) < m_Lines.size() ? &m_Lines[size_t(index)] : nullptr;
}

// Compares addresses, not contents, so a copy of a line is not found.
int32_t QvUiEditBox::IndexOfLine(const SRichTextLine* line) const {
    for (size_t i = 0; i < m_Lines.size(); ++i) {
        if (&m_Lines[i] == line) return int32_t(i);
    }
    return -1;
}

// The first line whose vertical span holds the point decides; beside its items the answer is null.
// A point in the gap between two lines also gives null.
SRichTextItem* QvUiEditBox::GetItemAt(const SUiPoint& point) {
    for (SRichTextLine& line : m_Lines) {
        if (point.y < line.rect.top || point.y > line.rect.bottom) continue;
        for (SRichTextItem& item : line.items) {
            if (item.rect.Contains(point)) return &item;
        }
        return nullptr;
    }
    return nullptr;
}

SRichTextItem* QvUiEditBox::GetNextItem(SRichTextLine* line, const SRichTextItem* item) {
    return line ? line->GetNextItem(item) : nullptr;
}

int32_t QvUiEditBox::IndexOfListItem(const std::vector<SRichTextItem>* items, const SRichTextItem* item) {
    if (!items || !item) return -1;
    for (size_t i = 0; i < items->size(); ++i) {
        if (&(*items)[i] == item) return int32_t(i);
    }
    return -1;
}

// ---- layout ----

void QvUiEditBox::UpdateLayout() {
    // A box {0, 0, 203, 99} with both spacings 2 and no bar gets the text area {1, 1, 202, 98}.
    // With a bar on the right the content ends at 186, the text at 185, and the bar covers 189 to
    // 203. The strip is given up only while the bar is shown, but the bar is placed even when
    // hidden.
    m_rcContent = m_rcRect;
    const bool barShown = AutoScrollV && m_pScrollBar && (m_pScrollBar->GetFlag() & Flag::Show);
    if (barShown) {
        if (LeftScrollBar) m_rcContent.left += SCROLL_BAR_STRIP; else m_rcContent.right -= SCROLL_BAR_STRIP;
    }
    m_rcText = {m_rcContent.left + ColSpacing - 1, m_rcContent.top + LineSpacing - 1,
                m_rcContent.right - ColSpacing + 1, m_rcContent.bottom - LineSpacing + 1};
    if (AutoScrollV && m_pScrollBar) {
        const SUiRect strip = LeftScrollBar
            ? SUiRect{m_rcRect.left, m_rcRect.top, m_rcRect.left + SCROLL_BAR_WIDTH - 1, m_rcRect.bottom}
            : SUiRect{m_rcRect.right - SCROLL_BAR_WIDTH + 1, m_rcRect.top, m_rcRect.right, m_rcRect.bottom};
        // Sizing is skipped when nothing changed, which avoids needless size handling in the bar.
        if (!(strip == m_pScrollBar->GetRect())) m_pScrollBar->SetRect(strip, true, false, false);
    }
}

void QvUiEditBox::UpdateLine(int32_t index) {
    if (index < 0 || size_t(index) >= m_Lines.size()) return;
    // An auto-sized box is first opened wide in its free directions, so the line is laid out
    // without being limited there. FitToContent, which InsertLine calls next, shrinks it to the
    // lines. A direction that is not free goes back to its set size: with only AutoSizeV the width
    // stays m_aSize[0] and text still wraps at it.
    if (AutoSizeV || AutoSizeH) {
        if (AutoSizeV && AutoSizeH) {
            m_rcRect.right = AUTO_SIZE_LIMIT;
            m_rcRect.bottom = AUTO_SIZE_LIMIT;
        } else if (AutoSizeV) {
            m_rcRect.right = m_rcRect.left + m_aSize[0] - 1;
            m_rcRect.bottom = m_rcRect.top + AUTO_SIZE_LIMIT;
        } else {
            m_rcRect.right = AUTO_SIZE_LIMIT;
            m_rcRect.bottom = m_rcRect.top + m_aSize[1] - 1;
        }
        UpdateLayout();
    }
    int32_t y = m_rcText.top;
    // Edges are inclusive: after a bottom of 12 with a spacing of 2 the next line starts at 15,
    // leaving rows 13 and 14 empty.
    if (index > 0) y = m_Lines[size_t(index) - 1].rect.bottom + LineSpacing + 1;
    LayoutLine(index, m_rcText.left, y);
}

void QvUiEditBox::UpdateLines() {
    int32_t y = m_rcText.top;
    for (size_t i = 0; i < m_Lines.size(); ++i) {
        // LayoutLine has already placed the continuation lines, and they need the indent and
        // origin of the line above, which this loop does not know.
        if (m_Lines[i].wrap != 0 && i > 0) continue;   // laid out with its paragraph
        LayoutLine(int32_t(i), m_rcText.left, y);
        // The paragraph's last line gives the next origin.
        size_t last = i;
        while (last + 1 < m_Lines.size() && m_Lines[last + 1].wrap != 0) ++last;
        // The end of the paragraph is searched after the layout, since that may have inserted
        // continuation lines.
        y = m_Lines[last].rect.bottom + LineSpacing + 1;
    }
    UpdateCaret();
    UpdateSelection();
}

void QvUiEditBox::LayoutLine(int32_t index, int32_t originX, int32_t originY) {
    if (index < 0 || size_t(index) >= m_Lines.size()) return;
    // A paragraph's continuation lines are laid out in turn from the line above.
    for (;;) {
        // Laying out one line can push items into the next, so the lines of a paragraph go
        // strictly from top to bottom. The size is read again after each line because a new
        // continuation line may have appeared.
        LayoutOneLine(index, originX, originY);
        const size_t next = size_t(index) + 1;
        if (next >= m_Lines.size() || m_Lines[next].wrap == 0) break;
        const SRichTextLine& line = m_Lines[size_t(index)];
        // The line's own indent is taken off again because LayoutOneLine adds the indent of the
        // line it lays out.
        originX = line.rect.left - line.indent;
        originY = line.rect.bottom + LineSpacing + 1;
        ++index;
    }
    UpdateScrollBar();
}

void QvUiEditBox::LayoutOneLine(int32_t index, int32_t originX, int32_t originY) {
    // The index is kept instead of a reference: MoveItemsToNextLine may insert a line, and the
    // vector may then move its elements.
    const size_t li = size_t(index);
    // The old edges are remembered so that the lines below can be shifted by the difference at the
    // end.
    const int32_t oldLeft = m_Lines[li].rect.left;
    const int32_t oldBottom = m_Lines[li].rect.bottom;
    {
        SRichTextLine& line = m_Lines[li];
        const int32_t left = originX + line.indent;
        // Starts at the default height, so a line without items still takes up room. Taller items
        // extend it below.
        line.rect = {left, originY, left, originY + DefaultHeight() - 1};
        if (line.items.empty()) line.rect.right = left + 1;
    }
    const int32_t top = originY;
    // Only the items take the horizontal scroll. A new layout thus puts them back where
    // ScrollHorizontally had moved them.
    int32_t x = m_Lines[li].rect.left + m_nScrollX;
    // Caret columns taken by the items already placed on this line, needed to turn a cut inside an
    // item into a caret column.
    int32_t columnsBefore = 0;
    for (size_t i = 0; i < m_Lines[li].items.size(); ++i) {
        bool lineEnds = false;
        bool movedOn = false;   // the item itself went to the next line
        {
            SRichTextItem& item = m_Lines[li].items[i];
            item.rect = {x, top, x, top};
            if (item.IsText()) {
                const int32_t w = ItemTextWidth(item, int32_t(item.text.size()));
                item.rect = {x, top, x + w - 1, top + ItemHeight(item) - 1};
            } else if (IsPicture(item)) {
                const SUiRect source = PictureSource(item);
                item.rect = {x, top, x + source.Width() - 1, top + source.Height() - 1};
            }
        }
        SRichTextItem& item = m_Lines[li].items[i];
        if (WordWrap && item.rect.right >= m_rcText.right) {
            const int32_t textWidth = m_rcText.Width();
            if (IsPicture(item)) {
                if (item.rect.Width() < textWidth && i > 0) {
                    // A picture narrower than the text area goes to the next
                    // line. (On the line's first place it would only move on
                    // and on, so it stays.)
                    MoveItemsToNextLine(index, int32_t(i));
                    movedOn = true;
                }
            } else if (item.IsText()) {
                int32_t fit = 0;
                // False means that the item fits after all or cannot be measured; it then stays
                // whole on this line.
                if (FitBytes(item, m_rcText.right - item.rect.left, fit)) {
                    int32_t cut = FindLineBreak(item.text, fit);
                    if (cut == 0 && i == 0) {
                        // A word longer than the line is cut; at least one
                        // character stays so every line takes some text.
                        cut = fit > 0 ? fit : CharLengthAt(item.text, 0);
                    }
                    if (cut == 0) {
                        // Nothing of it fits after the items before: the whole item moves on.
                        MoveItemsToNextLine(index, int32_t(i));
                        movedOn = true;
                    } else if (cut < int32_t(item.text.size()) || i + 1 < m_Lines[li].items.size()) {
                        item.rect.right = item.rect.left + ItemTextWidth(item, cut);
                        // The caret follows the text it stands in. With two columns before the
                        // item and a cut at 5, a caret at column 9 goes to column 2 of the next
                        // line. This has to happen before the items move, while the columns still
                        // refer to the undivided line.
                        if (m_CursorPosLine == index && m_CursorPosCol >= columnsBefore + cut) {
                            m_CursorPosLine = index + 1;
                            m_CursorPosCol -= columnsBefore + cut;
                        }
                        SRichTextItem tail = SplitTextItem(item, cut);
                        // The items behind the cut go first, so the tail can then be put in front
                        // of them and the order is kept. When there are none, the call still makes
                        // sure that a continuation line exists, which the next statement needs.
                        MoveItemsToNextLine(index, int32_t(i) + 1);
                        SRichTextLine& next = m_Lines[li + 1];
                        // The tail is joined with the text that follows it, so text split by an
                        // earlier layout does not stay in ever smaller items. Items marked whole
                        // are left unjoined.
                        if (!next.items.empty() && next.items[0].IsText() && next.items[0].color == tail.color &&
                            !next.items[0].whole && !tail.whole) {
                            tail.text += next.items[0].text;
                            next.items.erase(next.items.begin());
                        }
                        if (!tail.text.empty()) next.items.insert(next.items.begin(), std::move(tail));
                        lineEnds = true;
                    }
                }
            }
        }
        // The item now belongs to the next line and must not widen this one.
        if (movedOn) break;
        SRichTextLine& line = m_Lines[li];
        const SRichTextItem& placed = line.items[i];
        x = placed.rect.right;
        line.rect.right = std::max(line.rect.right, placed.rect.right);
        line.rect.bottom = std::max(line.rect.bottom, placed.rect.bottom);
        columnsBefore += placed.GetLength();
        if (lineEnds) break;
    }
    SRichTextLine& line = m_Lines[li];
    // Items stand on a common bottom edge: beside a picture 20 pixels high, a text of 12 moves
    // down by 8.
    for (SRichTextItem& item : line.items) OffsetItem(item, 0, line.rect.bottom - item.rect.bottom);
    // The alignment moves the items but not the line's rectangle, from whose left edge LayoutLine
    // derives the next origin. Otherwise the shift would be added again on each continuation line.
    // Centred in an area from 1 to 202, a line from 1 to 60 is shifted by 102 - 30 - 1 + 1 = 72.
    const uint32_t column = m_dwAlign & 0xFFFF;
    int32_t shift = 0;
    if (column == ALIGN_CENTER) {
        shift = (m_rcText.left + m_rcText.right + 1) / 2 - (line.rect.right - line.rect.left + 1) / 2 -
                line.rect.left + 1;
    } else if (column == ALIGN_RIGHT) {
        shift = m_rcText.right - line.rect.right + 1;
    }
    if (shift != 0) {
        for (SRichTextItem& item : line.items) OffsetItem(item, shift, 0);
    }
    // Lines further down keep their distance without being laid out again.
    OffsetLines(line.rect.left - oldLeft, line.rect.bottom - oldBottom, index + 1);
}

// Leaves the first `bytes` bytes in the item and returns the rest with the same font, colour and
// other attributes. The count must lie within the text and on a character boundary, which is the
// caller's task.
SRichTextItem QvUiEditBox::SplitTextItem(SRichTextItem& item, int32_t bytes) {
    SRichTextItem tail = item;
    tail.text.erase(0, size_t(bytes));
    item.text.resize(size_t(bytes));
    return tail;
}

void QvUiEditBox::MoveItemsToNextLine(int32_t line, int32_t firstIndex) {
    const size_t li = size_t(line);
    // Text may flow only within its paragraph, so when the next line starts a new one, a
    // continuation line is put between them. It passes wrapIndent on, so later continuations are
    // indented alike.
    if (li + 1 >= m_Lines.size() || m_Lines[li + 1].wrap == 0) {
        SRichTextLine continuation;
        continuation.wrap = 1;
        continuation.indent = m_Lines[li].wrapIndent;
        continuation.wrapIndent = m_Lines[li].wrapIndent;
        InsertLine(continuation, line + 1);
    }
    std::vector<SRichTextItem>& items = m_Lines[li].items;
    // An index just past the last item is allowed: LayoutOneLine uses it to get the continuation
    // line without moving anything. The item reference is taken after the insertion for the reason
    // given there.
    if (firstIndex < 0 || size_t(firstIndex) >= items.size()) return;
    std::vector<SRichTextItem>& nextItems = m_Lines[li + 1].items;
    // Moved in one block, keeping their order; the last moved joins the next
    // line's first TEXT item of the same colour.
    std::vector<SRichTextItem> moved(std::make_move_iterator(items.begin() + firstIndex),
                                     std::make_move_iterator(items.end()));
    items.resize(size_t(firstIndex));
    if (!nextItems.empty() && !moved.empty()) {
        SRichTextItem& last = moved.back();
        SRichTextItem& first = nextItems.front();
        if (last.IsText() && first.IsText() && last.color == first.color && !last.whole && !first.whole) {
            last.text += first.text;
            nextItems.erase(nextItems.begin());
        }
    }
    nextItems.insert(nextItems.begin(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
}

void QvUiEditBox::OffsetLines(int32_t dx, int32_t dy, int32_t firstLine) {
    if (dx == 0 && dy == 0) return;
    for (size_t l = size_t(std::max(firstLine, 0)); l < m_Lines.size(); ++l) {
        SRichTextLine& line = m_Lines[l];
        for (SRichTextItem& item : line.items) OffsetItem(item, dx, dy);
        // On a purely horizontal shift the line's rectangle is rebuilt from its items, because
        // layout leaves scroll and alignment out of it, and Render skips lines whose rectangle
        // misses the area. A line without items has nothing to measure and stays put.
        if (dy != 0) {
            line.rect.Offset({dx, dy});
        } else if (!line.items.empty()) {
            int32_t least = 10000000;
            int32_t greatest = -10000000;
            for (const SRichTextItem& item : line.items) {
                least = std::min(least, item.rect.left);
                greatest = std::max(greatest, item.rect.right);
            }
            line.rect.left = least;
            line.rect.right = greatest;
        }
    }
    // Caret and selection are derived from the item positions, so they are refreshed after each
    // shift.
    UpdateCaret();
    UpdateSelection();
}

// Leaves the caret and selection updates to the callers. In contrast to OffsetLines, the line
// rectangles move by both distances as they are.
void QvUiEditBox::MoveAll(int32_t dx, int32_t dy) {
    for (SRichTextLine& line : m_Lines) {
        line.rect.Offset({dx, dy});
        for (SRichTextItem& item : line.items) OffsetItem(item, dx, dy);
    }
}

void QvUiEditBox::FitToContent() {
    if (!AutoSizeV && !AutoSizeH) return;
    // Starting at the box's own corner lets a box without lines shrink to its spacing.
    int32_t right = m_rcRect.left;
    int32_t bottom = m_rcRect.top;
    for (const SRichTextLine& line : m_Lines) {
        right = std::max(right, line.rect.right);
        bottom = std::max(bottom, line.rect.bottom);
    }
    SUiRect rect = m_rcRect;
    // Undoes the inset of UpdateLayout: a last line ending at 26 with a spacing of 2 gives a box
    // bottom of 27, from which UpdateLayout derives a text bottom of 26 again.
    if (AutoSizeV) rect.bottom = bottom + LineSpacing - 1;
    if (AutoSizeH) rect.right = right + ColSpacing - 1;
    SetRect(rect, true, false, false);
}

// ---- scrolling ----

void QvUiEditBox::UpdateScrollBar() {
    if (!AutoScrollV) return;
    auto* bar = dynamic_cast<IUiScrollBar*>(m_pScrollBar);
    if (!bar) return;
    const int32_t visible = m_rcText.Height();
    const int32_t content = m_Lines.empty() ? 0 : m_Lines.back().rect.bottom - m_Lines.front().rect.top + 1;
    // A visible height of 98 and a content of 140 give a maximum of 42 and a ratio of 0.7. The
    // current position is kept as far as the new range allows. When everything fits, the range is
    // zero and the ratio -1.0.
    if (!m_Lines.empty() && visible < content && visible > 0) {
        const int32_t maximum = content - visible;
        const int32_t position = std::clamp(bar->GetValue(), 0, maximum);
        bar->SetRange(0, maximum, position, double(visible) / double(content));
    } else {
        bar->SetRange(0, 0, 0, -1.0);
    }
}

void QvUiEditBox::OnScroll(QvUiWidget* sender, SUiEventArgs*) {
    auto* bar = dynamic_cast<IUiScrollBar*>(sender);
    if (!bar || m_Lines.empty()) return;
    // The target is absolute: with the text top at 1 and a value of 20 the first line belongs at
    // -19. Shifting by the difference to where it is now means that a repeated event moves
    // nothing, and rounding cannot add up.
    const int32_t wanted = m_rcText.top - bar->GetValue();
    OffsetLines(0, wanted - m_Lines.front().rect.top, 0);
}

void QvUiEditBox::ScrollToTop() { ScrollTo(false); }

void QvUiEditBox::ScrollToBottom() { ScrollTo(true); }

void QvUiEditBox::ScrollTo(bool bottom) { ScrollToPosition(bottom ? INT32_MAX : 0); }

// Moves no line itself: it sets the bar and fires the bar's scroll event, which brings OnScroll
// and other listeners into play. An unchanged value fires nothing. Positions out of range are
// clamped, which is how ScrollTo reaches the bottom with INT32_MAX.
void QvUiEditBox::ScrollToPosition(int32_t position) {
    auto* bar = dynamic_cast<IUiScrollBar*>(m_pScrollBar);
    if (!bar || !AutoScrollV) return;
    const int32_t old = bar->GetValue();
    const int32_t visible = m_rcText.Height();
    const int32_t content = m_Lines.empty() ? 0 : m_Lines.back().rect.bottom - m_Lines.front().rect.top + 1;
    if (m_Lines.empty() || visible <= 0 || visible >= content) {
        bar->SetRange(0, 0, 0, -1.0);
    } else {
        const int32_t maximum = content - visible;
        bar->SetRange(0, maximum, std::clamp(position, 0, maximum), double(visible) / double(content));
    }
    if (bar->GetValue() == old) return;
    SUiEventArgs args(UI_EVENT_SCROLL, old);
    bar->GetScrollEvent().Fire(m_pScrollBar, &args);
}

bool QvUiEditBox::ScrollByKey(int32_t virtualKey) {
    auto* bar = dynamic_cast<IUiScrollBar*>(m_pScrollBar);
    if (!bar || !AutoScrollV) return false;
    const int32_t line = std::max(1, DefaultHeight() + LineSpacing);   // one line's step
    // A page is one line less than the visible height, so a line of context remains: with a height
    // of 98 and steps of 14 it is 84. In a very low box it is still one line.
    const int32_t page = std::max(line, m_rcText.Height() - line);
    // 64 bits keep the sum of position and step from overflowing before it is clamped.
    const int64_t at = bar->GetValue();
    int64_t to = at;
    switch (virtualKey) {
        case UI_VK_UP: to = at - line; break;
        case UI_VK_DOWN: to = at + line; break;
        case UI_VK_PRIOR: to = at - page; break;
        case UI_VK_NEXT: to = at + page; break;
        case UI_VK_HOME: to = 0; break;
        case UI_VK_END: to = INT32_MAX; break;
        default: return false;
    }
    ScrollToPosition(int32_t(std::clamp<int64_t>(to, 0, INT32_MAX)));
    // A scrolling key counts as handled even when the position was already at its end.
    return true;
}

// Brings the caret back into view in a single-line box. m_nScrollX changes together with the
// items, since a later layout places them from it. Each OffsetLines call also refreshes the caret,
// which is what lets the loops end.
void QvUiEditBox::ScrollHorizontally() {
    if (AutoSizeV || AutoSizeH || WordWrap || MultiLine) return;
    // Bounded: a caret that does not follow the text (no input, no font)
    // must not keep the loop going.
    constexpr int32_t MAX_STEPS = 4096;
    int32_t steps = 0;
    if (m_rcCaret.right > m_rcText.left) {
        while (m_rcCaret.left >= m_rcText.right && steps++ < MAX_STEPS) {
            const int32_t before = m_rcCaret.left;
            m_nScrollX -= SCROLL_STEP;
            OffsetLines(-SCROLL_STEP, 0, 0);
            if (m_rcCaret.left == before) break;
        }
    } else {
        while (m_rcCaret.right <= m_rcText.left && steps++ < MAX_STEPS) {
            const int32_t before = m_rcCaret.right;
            m_nScrollX += SCROLL_STEP;
            OffsetLines(SCROLL_STEP, 0, 0);
            if (m_rcCaret.right == before) break;
        }
    }
}

// ---- sizing and moving ----

void QvUiEditBox::OnSize(const SUiRect& oldRect) {
    QvUiWidget::OnSize(oldRect);
    // The first sizing after creation or reset lays the lines out. Later ones only carry them
    // along when the top left corner has moved; a new width alone does not wrap them again here.
    if (m_bLayoutPending) {
        UpdateLines();
        m_bLayoutPending = false;
    } else {
        const SUiPoint delta = m_rcRect.TopLeft() - oldRect.TopLeft();
        if (delta.x != 0 || delta.y != 0) MoveAll(delta.x, delta.y);
    }
    UpdateCaret();
    UpdateScrollBar();
}

void QvUiEditBox::OnMove(const SUiPoint& delta) {
    // The text area and the lines must move by the same distance, or scrolling, which compares the
    // first line with the area's top, would jump.
    m_rcText.Offset(delta);
    m_rcCaret.Offset(delta);
    MoveAll(delta.x, delta.y);
    UpdateCaret();
    UpdateScrollBar();
}

// ---- animation and drawing ----

void QvUiEditBox::Update(int32_t elapsedMs) {
    if (!IsVisible()) return;
    if (elapsedMs > 0) m_dwOwnClockMs += uint32_t(elapsedMs);
    // Only items in view are animated; scrolled out of sight, they stop and go on from the same
    // state later.
    for (SRichTextLine& line : m_Lines) {
        if (!line.rect.Overlaps(m_rcText)) continue;
        for (SRichTextItem& item : line.items) {
            if (!item.rect.Overlaps(m_rcText)) continue;
            if (item.IsText() && item.colorCycle != 0 && elapsedMs > 0) {
                uint32_t color = item.color;
                for (int b = 0; b < 4; ++b) {
                    const int shift = 8 * b;
                    // Each byte of colorCycle is the speed of one colour channel in steps a
                    // second. A speed of 100 over 16 ms gives 1.6: the channel rises by 1 and 0.6
                    // is kept, so slow cycles work at short frame times too.
                    const uint32_t step = (item.colorCycle >> shift) & 0xFF;
                    item.cycleAccum[b] += double(elapsedMs) * step / 1000.0;
                    if (item.cycleAccum[b] >= 1.0) {
                        const double whole = std::floor(item.cycleAccum[b]);
                        item.cycleAccum[b] -= whole;
                        // The channel wraps around within its byte, 250 + 10 becoming 4, and does
                        // not carry into its neighbour. The fmod keeps a very long step within the
                        // range of the conversion.
                        const uint32_t byte = ((color >> shift) + uint32_t(std::fmod(whole, 256.0))) & 0xFF;
                        color = (color & ~(0xFFu << shift)) | (byte << shift);
                    }
                }
                item.color = color;
            } else if (item.type == SRichTextItem::IMAGE_SEQUENCE && item.imageSequence) {
                item.imageSequence->Update(elapsedMs);
            }
        }
    }
    QvUiWidget::Update(elapsedMs);
}

void QvUiEditBox::Render(float alpha, const SUiRect* clip) {
    // The box's own alpha is multiplied in once here and handed on to the base at the end.
    const float a = alpha * m_fAlpha;
    SUiRect area = m_rcText;
    if (clip) area.Intersect(*clip);
    IUiRenderDevice* device = Device();
    IUiTextDrawer* text = TextDrawer();
    IUiDesktop* desktop = Desktop();
    const bool debug = desktop && desktop->IsDebug();
    if (debug && text) {
        char line[96];
        std::snprintf(line, sizeof line, "cursor = (%d, %d) lineCount = %d", m_CursorPosLine, m_CursorPosCol,
                      int32_t(m_Lines.size()));
        text->DrawText(line, {m_rcRect.left, m_rcRect.top - 12, m_rcRect.right + 100, m_rcRect.top}, DEBUG_COLOR,
                       false, 0, false, nullptr, 0, m_strTextFont.c_str());
    }
    for (size_t l = 0; l < m_Lines.size(); ++l) {
        SRichTextLine& line = m_Lines[l];
        if (debug && device && text) {
            device->DrawRect(line.rect, DEBUG_COLOR);
            char label[96];
            std::snprintf(label, sizeof label, "line %d%s, itemcount=%d", int32_t(l), line.wrap ? "(wrap)" : "",
                          int32_t(line.items.size()));
            text->DrawText(label, {line.rect.right + 10, line.rect.top, line.rect.right + 1000, line.rect.bottom},
                           DEBUG_COLOR, false, 0, false, nullptr, 0, m_strTextFont.c_str());
        }
        if (!line.rect.Overlaps(area)) continue;
        for (SRichTextItem& item : line.items) {
            if (!item.rect.Overlaps(area)) continue;
            SUiRect visible = item.rect;
            visible.Intersect(area);
            if (item.IsText()) {
                if (EnableInput && device) {
                    // Filled before the text is drawn, so that the text lies on top of it.
                    SUiRect selection = item.selRect;
                    selection.Intersect(area);
                    if (!selection.IsEmpty()) device->FillRect(selection, m_dwSelectColor);
                }
                if (!text) continue;
                // The drawer gets the mask instead of the text, and link style, shadow and centre
                // line are left out.
                if (Password) {
                    text->DrawText(Measured(item).c_str(), item.rect, ScaleAlpha(item.color, a), false, 0,
                                   item.underline != 0, &area, item.fontsize, item.font.c_str());
                    continue;
                }
                uint32_t color = item.color;
                bool underline = item.underline != 0;
                if (item.IsHyperLink()) {
                    color = m_dwLinkColor;
                    underline = m_bLinkUnderline;
                }
                const uint32_t drawn = ScaleAlpha(color, a);
                // Text and shadow differ in place and colour, so each has its own mark. Sharing
                // one would make the drawer refill it at each draw.
                if (m_bKeepText) {
                    text->DrawKeptText(item.text.c_str(), item.rect, drawn, false, 0, underline, &area,
                                       item.fontsize, item.font.c_str(), &item.keptMark);
                } else {
                    text->DrawText(item.text.c_str(), item.rect, drawn, false, 0, underline, &area, item.fontsize,
                                   item.font.c_str());
                }
                if (item.shadowColor != 0) {
                    const SUiRect shadow = item.rect.Moved({1, 1});
                    const uint32_t shadowColor = ScaleAlpha(item.shadowColor, a);
                    if (m_bKeepText) {
                        text->DrawKeptText(item.text.c_str(), shadow, shadowColor, false, 0, underline, &area,
                                           item.fontsize, item.font.c_str(), &item.keptShadowMark);
                    } else {
                        text->DrawText(item.text.c_str(), shadow, shadowColor, false, 0, underline, &area,
                                       item.fontsize, item.font.c_str());
                    }
                }
                if (item.centerline && device) {
                    const int32_t m = (item.rect.top + item.rect.bottom + 1) / 2;
                    device->DrawLine({item.rect.left, m}, {item.rect.right, m}, drawn);
                }
            } else if (IsPicture(item)) {
                // An animated picture draws its current frame (the sequence has no texture of its own).
                IUiImage* picture = item.type == SRichTextItem::IMAGE ? item.image
                                    : item.imageSequence ? item.imageSequence->GetCurrentImage()
                                                         : nullptr;
                if (!picture) continue;
                if (device) {
                    // When the top of a picture is scrolled out, the visible part is aligned to
                    // the bottom, so its lower half stays in place instead of the picture sliding
                    // down.
                    const uint32_t align = item.rect.top < visible.top ? UiAlign(0, 2) : 0;
                    device->DrawImage(picture, visible, align, &area, a);
                }
                if (text && !item.text.empty()) {
                    std::string shown = item.text;
                    // A caption wider than its picture is cut to leave room for the dots: in 60
                    // pixels at 6 a byte, the dots take 18 and 7 bytes remain. Captions with a
                    // line break are left as they are. If even the dots do not fit, they are all
                    // that is drawn.
                    if (item.type == SRichTextItem::IMAGE && shown.find('\n') == std::string::npos &&
                        ItemTextWidth(item, int32_t(shown.size())) > item.rect.Width()) {
                        SRichTextItem probe = item;
                        const int32_t dots = text->GetTextWidth("...", 3, item.fontsize, item.font.c_str());
                        int32_t fit = 0;
                        if (!FitBytes(probe, item.rect.Width() - dots, fit)) fit = int32_t(shown.size());
                        shown.resize(size_t(std::max(fit, 0)));
                        shown += "...";
                    }
                    const uint32_t drawn = ScaleAlpha(item.color, a);
                    text->DrawText(shown.c_str(), item.rect, drawn, false, UiAlign(0, 1), item.underline != 0, &area,
                                   item.fontsize, item.font.c_str());
                    if (item.type == SRichTextItem::IMAGE && item.shadowColor != 0) {
                        text->DrawText(shown.c_str(), item.rect.Moved({1, 1}), ScaleAlpha(item.shadowColor, a), false,
                                       UiAlign(0, 1), item.underline != 0, &area, item.fontsize, item.font.c_str());
                    }
                }
                if (item.centerline && device) {
                    const int32_t m = (visible.top + visible.bottom + 1) / 2;
                    device->DrawLine({visible.left, m}, {visible.right, m}, ScaleAlpha(item.color, a));
                }
            }
        }
    }
    // The caret shows only in the box that gets key input. A start of 0 means that the blink has
    // not begun, so it begins with the caret visible. The unsigned difference stays right when the
    // millisecond counter wraps around.
    if (desktop && desktop->GetKeyInputWidget() == this && EnableInput && device) {
        const uint32_t now = NowMs();
        if (m_dwCaretBlinkStart == 0) m_dwCaretBlinkStart = now;
        const bool shown = ((now - m_dwCaretBlinkStart) / CARET_BLINK_MS) % 2 == 0;
        // Vertically the caret must lie wholly within the area, while horizontally a partial
        // overlap is enough.
        if (shown && m_rcCaret.top >= area.top && m_rcCaret.bottom <= area.bottom && m_rcCaret.Overlaps(area)) {
            device->FillRect(m_rcCaret, m_dwCaretColor);
        }
    }
    QvUiWidget::Render(a, clip);
}

}  // namespace ui
