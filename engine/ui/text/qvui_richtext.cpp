/*
 * Stores rich text as lines of items, where an item is a run of text, a picture or a picture
 * sequence with its own style, link and selection. Items keep their picture pointers through
 * UiAssign and UiClear, so they can be copied and erased freely inside the containers. Lines find,
 * insert and remove items, and identify an item by its address.
 */
#include "qvui_richtext.h"

#include "qvui_image.h"
#include "qvui_text_drawer.h"

namespace ui {

SRichTextItem::SRichTextItem(const SRichTextItem& other)
    : type(other.type), text(other.text), font(other.font), fontsize(other.fontsize), color(other.color),
      underline(other.underline), centerline(other.centerline), colorCycle(other.colorCycle),
      hlink(other.hlink), param1(other.param1), param2(other.param2), strParam(other.strParam),
      spacing(other.spacing), whole(other.whole), shadowColor(other.shadowColor),
      fromLocalFile(other.fromLocalFile), rect(other.rect), selStart(other.selStart), selEnd(other.selEnd),
      selRect(other.selRect) {
    for (int i = 0; i < 4; ++i) cycleAccum[i] = other.cycleAccum[i];
    // The picture pointers are missing from the list above and go through UiAssign, to pair with
    // the UiClear calls in the destructor.
    UiAssign(image, other.image);
    UiAssign(imageSequence, other.imageSequence);
}

SRichTextItem& SRichTextItem::operator=(const SRichTextItem& other) {
    // Assigning an item to itself leaves everything as it is, pictures included.
    if (this == &other) return *this;
    type = other.type;
    text = other.text;
    font = other.font;
    fontsize = other.fontsize;
    color = other.color;
    underline = other.underline;
    centerline = other.centerline;
    colorCycle = other.colorCycle;
    hlink = other.hlink;
    param1 = other.param1;
    param2 = other.param2;
    strParam = other.strParam;
    spacing = other.spacing;
    whole = other.whole;
    shadowColor = other.shadowColor;
    fromLocalFile = other.fromLocalFile;
    rect = other.rect;
    selStart = other.selStart;
    selEnd = other.selEnd;
    selRect = other.selRect;
    for (int i = 0; i < 4; ++i) cycleAccum[i] = other.cycleAccum[i];
    UiAssign(image, other.image);
    UiAssign(imageSequence, other.imageSequence);
    return *this;
}

SRichTextItem::~SRichTextItem() {
    UiClear(image);
    UiClear(imageSequence);
}

void SRichTextItem::Clear() {
    type = TEXT;
    text.clear();
    font.clear();
    strParam.clear();
    hlink = SUiLinkTarget{};
    fontsize = 0;
    // Opaque white rather than zero, which would be fully transparent.
    color = 0xFFFFFFFF;
    underline = 0;
    centerline = 0;
    colorCycle = 0;
    param1 = 0;
    param2 = 0;
    spacing = 0;
    whole = 0;
    shadowColor = 0;
    fromLocalFile = 0;
    UiClear(image);
    UiClear(imageSequence);
}

// Text counts in bytes, so a double-byte character adds 2. A picture or sequence counts as one
// position, and other types take none.
int32_t SRichTextItem::GetLength() const {
    switch (type) {
        case TEXT: return int32_t(text.size());
        case IMAGE:
        case IMAGE_SEQUENCE: return 1;
        default: return 0;
    }
}

// Turns a byte range into a rectangle by measuring the text up to each end. The item's rect must
// be set first, as selRect is built from it. Without a drawer both widths stay 0 and selRect is
// empty at the left edge.
void SRichTextItem::SetSelection(int32_t start, int32_t end, char mask, IUiTextDrawer* textDrawer) {
    selStart = start;
    selEnd = end;
    int32_t startWidth = 0;
    int32_t endWidth = 0;
    if (textDrawer) {
        // One mask character per byte keeps the offsets valid for the masked text. The string
        // needs a name because measured points into it.
        const std::string masked = mask ? std::string(text.size(), mask) : std::string();
        const char* measured = mask ? masked.c_str() : text.c_str();
        const int32_t size = int32_t(text.size());
        // Only the measuring is limited to the text; selStart and selEnd keep the values as given.
        const auto clampBytes = [size](int32_t n) { return n < 0 ? 0 : (n > size ? size : n); };
        startWidth = textDrawer->GetTextWidth(measured, clampBytes(start), fontsize, font.c_str());
        endWidth = textDrawer->GetTextWidth(measured, clampBytes(end), fontsize, font.c_str());
    }
    selRect = {rect.left + startWidth, rect.top, rect.left + endWidth, rect.bottom};
}

void SRichTextItem::SetPicture(IUiImage* picture) { UiAssign(image, picture); }

int32_t SRichTextItem::SetImage(IUiImage* sequence) {
    UiAssign(imageSequence, sequence);
    // Tells whether a sequence is now set; passing null gives 0.
    return sequence ? 1 : 0;
}

int32_t SRichTextLine::GetLength() const {
    int32_t length = 0;
    for (const SRichTextItem& item : items) length += item.GetLength();
    return length;
}

// The result points into items, so inserting or removing items can leave it dangling.
SRichTextItem* SRichTextLine::GetItem(int32_t index) {
    return index >= 0 && size_t(index) < items.size() ? &items[size_t(index)] : nullptr;
}

const SRichTextItem* SRichTextLine::GetItem(int32_t index) const {
    return index >= 0 && size_t(index) < items.size() ? &items[size_t(index)] : nullptr;
}

SRichTextItem* SRichTextLine::GetNextItem(const SRichTextItem* item) {
    const int32_t index = IndexOfItem(item);
    // A foreign item has index -1, and without this check index + 1 would return the first item.
    return index < 0 ? nullptr : GetItem(index + 1);
}

SRichTextItem* SRichTextLine::GetPrevItem(const SRichTextItem* item) {
    const int32_t index = IndexOfItem(item);
    // Covers both a foreign item (-1) and the first one (0), which has no predecessor.
    return index <= 0 ? nullptr : GetItem(index - 1);
}

// Compares addresses, not contents: a copy of an item is not found.
int32_t SRichTextLine::IndexOfItem(const SRichTextItem* item) const {
    for (size_t i = 0; i < items.size(); ++i) {
        if (&items[i] == item) return int32_t(i);
    }
    return -1;
}

// A negative index appends. An index equal to the item count is valid and appends too; anything
// larger is refused.
bool SRichTextLine::InsertItem(const SRichTextItem& item, int32_t index) {
    if (index < 0) {
        items.push_back(item);
        return true;
    }
    if (size_t(index) > items.size()) return false;
    items.insert(items.begin() + index, item);
    return true;
}

// Returns true even if the item is not in this line, unlike RemoveItemAt, which reports a bad
// index.
bool SRichTextLine::RemoveItem(const SRichTextItem* item) {
    const int32_t index = IndexOfItem(item);
    if (index >= 0) items.erase(items.begin() + index);
    return true;
}

bool SRichTextLine::RemoveItemAt(int32_t index) {
    if (index < 0 || size_t(index) >= items.size()) return false;
    items.erase(items.begin() + index);
    return true;
}

QvUiRichText::QvUiRichText(const QvUiRichText& other)
    : m_Lines(other.m_Lines), m_WorkLine(other.m_WorkLine), m_WorkItem(other.m_WorkItem),
      m_pSource(other.m_pSource) {}

QvUiRichText& QvUiRichText::operator=(const QvUiRichText& other) {
    if (this == &other) return *this;
    m_Lines = other.m_Lines;
    m_WorkLine = other.m_WorkLine;
    m_WorkItem = other.m_WorkItem;
    return *this;
}

QvUiRichText::~QvUiRichText() = default;

bool QvUiRichText::Clear() {
    // Destroys the lines with their items, and each item's destructor clears its pictures. Item
    // pointers obtained earlier are invalid from here on.
    m_Lines.clear();
    return true;
}

}  // namespace ui
