#pragma once
// Rich text: lines of items, where an item is a run of text with its own font,
// size, colour and hyperlink, a picture (with optional text over it) or an
// animated picture. QvUiRichText is a plain value that the edit box lays out,
// draws and edits; it reads the rich-text XML ("UiRichText" / "Line" / "Items"
// / "Item") and splits lines at the newlines of their texts. An item holds one
// reference on each of its pictures; copies share them. Main thread only.
#include "qv_text_parse.h"
#include "qvui_link_target.h"
#include "qvui_rect.h"
#include "qvui_text_drawer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv_base {
class QvXmlNode;
}

namespace ui {

class IUiImage;
class IUiImageFactory;
class IUiTextDrawer;

struct SRichTextItem {
    static constexpr int32_t TEXT = 0;
    static constexpr int32_t IMAGE = 1;
    static constexpr int32_t IMAGE_SEQUENCE = 2;

    SRichTextItem() = default;
    SRichTextItem(const SRichTextItem& other);
    SRichTextItem& operator=(const SRichTextItem& other);
    ~SRichTextItem();

    // Back to the defaults; rectangles, selection and accumulators are kept.
    void Clear();
    // Cursor positions: the bytes of a TEXT item, 1 for a picture, else 0.
    int32_t GetLength() const;
    // Stores the byte range and computes the selection rectangle from the
    // widths of the first start and end bytes (of a string of `mask` of the
    // same length when mask is not 0). Without a text drawer the widths are 0.
    void SetSelection(int32_t start, int32_t end, char mask, IUiTextDrawer* textDrawer);
    // The picture (one reference taken; null releases).
    void SetPicture(IUiImage* image);
    // The animated picture (an image whose current frame changes as it is
    // updated), shared with one reference; null releases it and answers 0,
    // otherwise 1. The caller sets `type` to IMAGE_SEQUENCE.
    int32_t SetImage(IUiImage* sequence);
    bool IsText() const { return type == TEXT; }
    bool IsHyperLink() const { return hlink.kind != SUiLinkTarget::KIND_NONE; }

    int32_t type = TEXT;
    std::string text;
    std::string font;               // empty: the default font
    int32_t fontsize = 0;           // 0: the font's default
    uint32_t color = 0xFFFFFFFF;
    uint8_t underline = 0;
    uint8_t centerline = 0;
    uint32_t colorCycle = 0;        // steps per second of each colour byte
    SUiLinkTarget hlink;
    int32_t param1 = 0;
    int32_t param2 = 0;
    std::string strParam;
    int32_t spacing = 0;            // character spacing when measuring a wrap
    uint8_t whole = 0;              // the cursor never stops inside it
    uint32_t shadowColor = 0;
    // Whether the item was read from a rich-text file of the game's own data.
    // Only such items may follow a File hyperlink; text built by code or read
    // from a string (chat, mail, server pages) never opens a local file.
    uint8_t fromLocalFile = 0;
    SUiRect rect;
    int32_t selStart = 0;
    int32_t selEnd = 0;
    SUiRect selRect{0, 0, -1, -1};
    double cycleAccum[4] = {0, 0, 0, 0};
    IUiImage* image = nullptr;          // one reference
    IUiImage* imageSequence = nullptr;  // one reference; its current frame is drawn
    // The marks of its text and its shadow drawn as kept text (never copied:
    // a copy finds its pictures again by its own first draw).
    SUiKeptTextMark keptMark, keptShadowMark;
};

struct SRichTextLine {
    int32_t GetLength() const;
    // Null when the index is out of range.
    SRichTextItem* GetItem(int32_t index);
    const SRichTextItem* GetItem(int32_t index) const;
    SRichTextItem* GetNextItem(const SRichTextItem* item);
    SRichTextItem* GetPrevItem(const SRichTextItem* item);
    int32_t IndexOfItem(const SRichTextItem* item) const;
    // A copy before the item at index; a negative index appends; false above the count.
    bool InsertItem(const SRichTextItem& item, int32_t index);
    // Always true; removes the item when it is in the line.
    bool RemoveItem(const SRichTextItem* item);
    bool RemoveItemAt(int32_t index);

    std::vector<SRichTextItem> items;
    uint8_t wrap = 0;           // 1: continues the previous line after a word wrap
    int32_t indent = 0;
    int32_t wrapIndent = 0;     // the indent of the continuation lines made from it
    SUiRect rect;
};

// Where a rich-text load finds what it needs: the language-token lookup of the
// desktop, its file search paths and the image factory for pictures. Borrowed.
struct SUiRichTextSource {
    qv_base::QvTranslateLookup lookup = nullptr;
    std::string lookupPrefix;
    std::vector<std::string> searchPaths;
    IUiImageFactory* images = nullptr;
};

class QvUiRichText {
public:
    // Texts and documents above this size are refused (a rich-text page is a few KiB).
    static constexpr size_t MAX_DOCUMENT_BYTES = 4u << 20;

    QvUiRichText() = default;
    QvUiRichText(const QvUiRichText& other);
    QvUiRichText& operator=(const QvUiRichText& other);
    virtual ~QvUiRichText();

    bool Clear();
    // Through the engine file system, then under each search path. False
    // (logged) when nothing loads or the document cannot be read.
    [[nodiscard]] bool LoadFromFile(const char* fileName, bool append);
    // False for an empty text or one that does not parse (not logged).
    [[nodiscard]] bool LoadFromString(const char* xml, bool append);
    // Splits every line at the newlines of its TEXT items (run by the loads).
    void SplitLines();

    void SetSource(const SUiRichTextSource* source) { m_pSource = source; }
    std::vector<SRichTextLine>& Lines() { return m_Lines; }
    const std::vector<SRichTextLine>& Lines() const { return m_Lines; }

private:
    // False when the root cannot be read.
    bool ReadRoot(const qv_base::QvXmlNode* root, bool fromFile);
    void ReadItem(const qv_base::QvXmlNode& node, bool fromFile);

    std::vector<SRichTextLine> m_Lines;
    SRichTextLine m_WorkLine;
    SRichTextItem m_WorkItem;
    const SUiRichTextSource* m_pSource = nullptr;
};

}  // namespace ui
