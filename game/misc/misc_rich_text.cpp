#include "misc_rich_text.h"

#include "qv_unicode.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kDocumentHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><UiRichText>";
constexpr char kDocumentTail[] = "</UiRichText>";
constexpr char kLineOpen[] = "<Line><Items>";
constexpr char kLineClose[] = "</Items></Line>";
constexpr char kItemHead[] = "<Item text=\"";
constexpr char kItemColor[] = "\" color=\"#%08x\" />";
// The reader takes "underline" only from an item that says it is text, so an
// underlined item names its type (plain items keep the short form).
constexpr char kItemColorUnderline[] = "\" type=\"TEXT\" color=\"#%08x\" underline=\"true\" />";

constexpr size_t Length(const char* text) { return std::char_traits<char>::length(text); }

// What an item adds around its text: the head, the longer of the two tails
// with the eight colour digits in place of "%08x" (4 characters).
constexpr size_t ITEM_OVERHEAD = Length(kItemHead) + Length(kItemColorUnderline) + 8 - 4;
// The longest escaped segment: it always fits the item scratch with its
// overhead and zero. The line buffer is the tighter bound (it also holds the
// line's tags), so a segment this long is always cut when flushed.
constexpr size_t SEGMENT_MAX = RICH_TEXT_ITEM_SIZE - ITEM_OVERHEAD - 1;
static_assert(Length(kLineOpen) + ITEM_OVERHEAD + Length(kLineClose) + 1 < RICH_TEXT_LINE_SIZE);

// The builder's own scratch rather than the engine base's shared text buffer:
// a caller may hand in a text formatted there, and the base's buffer exists
// only once the base has started.
char g_szRichTextLine[RICH_TEXT_LINE_SIZE];
char g_szRichTextItem[RICH_TEXT_ITEM_SIZE];
char g_szRichTextSegment[SEGMENT_MAX + 1];

bool IsTrailByte(uint8_t byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// The escaped form of one single-byte character; null when it stays as it is.
const char* EscapeOf(char c) {
    switch (c) {
    case '"': return "'";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
    }
}

// The length of the escaped unit (a reference, a double-byte character or a
// byte) that starts at text[0], so a cut never splits one.
size_t UnitLength(const char* text, size_t left) {
    if (text[0] == '&') {
        const void* end = std::memchr(text, ';', left);
        return end ? size_t(static_cast<const char*>(end) - text) + 1 : 1;
    }
    if (qv_base::qvIsLeadByte(text[0]) && left >= 2) return 2;
    return 1;
}

// Builds one colour line. Bytes go into the segment already escaped, one
// whole character at a time; a flush formats the segment as an item in the
// scratch and copies it into the line. The line always keeps room for its
// closing tags and zero: what would pass it is cut at a character boundary,
// and the rest of the text is dropped.
class CColorLineBuilder {
public:
    explicit CColorLineBuilder(uint32_t defaultColor) : m_dwDefault(defaultColor), m_dwColor(defaultColor) {
        Put(kLineOpen, Length(kLineOpen));
    }

    bool IsFull() const { return m_bFull; }

    // Adds one character to the segment (escaped); false when it no longer fits.
    bool AddChar(char c) {
        const char* escaped = EscapeOf(c);
        return escaped ? AddUnit(escaped, Length(escaped)) : AddUnit(&c, 1);
    }
    bool AddUnit(const char* bytes, size_t n) {
        if (m_nSegment + n > SEGMENT_MAX) {
            m_bFull = true;
            return false;
        }
        std::memcpy(g_szRichTextSegment + m_nSegment, bytes, n);
        m_nSegment += n;
        return true;
    }

    void SetStyle(uint32_t color, bool underline) {
        Flush();
        m_dwColor = color;
        m_bUnderline = underline;
    }
    uint32_t GetDefault() const { return m_dwDefault; }

    void BreakLine() {
        Flush();
        if (m_bFull) return;
        char tags[sizeof kLineClose + sizeof kLineOpen];
        const int n = std::snprintf(tags, sizeof tags, "%s%s", kLineClose, kLineOpen);
        if (!Put(tags, size_t(n))) m_bFull = true;
        m_dwColor = m_dwDefault;
        m_bUnderline = false;
    }

    const char* Finish() {
        Flush();
        std::memcpy(g_szRichTextLine + m_nUsed, kLineClose, sizeof kLineClose);
        return g_szRichTextLine;
    }

    void Flush() {
        if (m_nSegment == 0) return;
        // Cut the segment where the item still fits the line.
        const size_t room = Room();
        size_t keep = m_nSegment;
        if (ITEM_OVERHEAD + keep > room) {
            m_bFull = true;
            const size_t limit = room > ITEM_OVERHEAD ? room - ITEM_OVERHEAD : 0;
            keep = 0;
            for (size_t unit; keep < m_nSegment; keep += unit) {
                unit = UnitLength(g_szRichTextSegment + keep, m_nSegment - keep);
                if (keep + unit > limit) break;
            }
        }
        m_nSegment = 0;
        if (keep == 0) return;
        g_szRichTextSegment[keep] = 0;
        char tail[sizeof kItemColorUnderline + 8];
        std::snprintf(tail, sizeof tail, m_bUnderline ? kItemColorUnderline : kItemColor, m_dwColor);
        const int n = std::snprintf(g_szRichTextItem, sizeof g_szRichTextItem, "%s%s%s", kItemHead,
                                    g_szRichTextSegment, tail);
        if (n > 0 && size_t(n) < sizeof g_szRichTextItem) Put(g_szRichTextItem, size_t(n));
    }

private:
    // Bytes the line may still take, leaving its closing tags and zero.
    size_t Room() const { return RICH_TEXT_LINE_SIZE - 1 - Length(kLineClose) - m_nUsed; }
    bool Put(const char* bytes, size_t n) {
        if (n > Room()) return false;
        std::memcpy(g_szRichTextLine + m_nUsed, bytes, n);
        m_nUsed += n;
        return true;
    }

    uint32_t m_dwDefault;
    uint32_t m_dwColor;
    bool m_bUnderline = false;
    bool m_bFull = false;
    size_t m_nUsed = 0;
    size_t m_nSegment = 0;
};

// Adds the character at p (a byte, or a lead byte with its trail byte) to
// the segment and answers the bytes it took: 0 at the end of the text (a
// lone lead byte before the zero ends it too). A lead byte before a byte
// that cannot trail it is written as '?' and the next byte read on its own,
// so a '"' or '<' never hides behind a lead byte.
size_t AddCharacter(CColorLineBuilder& line, const char* p) {
    if (*p == 0) return 0;
    if (qv_base::qvIsLeadByte(*p)) {
        if (p[1] == 0) return 0;
        if (!IsTrailByte(uint8_t(p[1]))) return line.AddChar('?') ? 1 : 0;
        return line.AddUnit(p, 2) ? 2 : 0;
    }
    return line.AddChar(*p) ? 1 : 0;
}

uint32_t NamedColor(char code) {
    switch (code) {
    case 'R': return 0xffe01111;
    case 'G': return 0xff11e011;
    case 'B': return 0xff1111e0;
    case 'Y': return 0xffe0e010;
    case 'W': return 0xffe0e0e0;
    case 'K': return 0xff121212;
    default: return 0;
    }
}

// Whether n bytes follow before the text's zero.
bool HasBytes(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] == 0) return false;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void RichTextBegin(std::string& out) { out += kDocumentHead; }

void RichTextEnd(std::string& out) { out += kDocumentTail; }

void RichTextAppend(std::string& out, const std::string& other) { out += other; }

void RichTextAddEmptyLine(std::string& out) {
    out += kLineOpen;
    out += kLineClose;
}

const char* RichTextBuildColorLine(const char* text, uint32_t defaultColor) {
    CColorLineBuilder line(defaultColor);
    const char* p = text ? text : "";
    while (*p != 0 && !line.IsFull()) {
        if (*p != '#') {
            const size_t n = AddCharacter(line, p);
            if (n == 0) break;
            p += n;
            continue;
        }
        const char code = p[1];
        if (code == 0) break;
        if (code == '#') {
            line.AddChar('#');
            p += 2;
        } else if (code == 'b') {
            p += 2;
        } else if (NamedColor(code) != 0) {
            line.SetStyle(NamedColor(code), false);
            p += 2;
        } else if (code == 'c') {
            line.Flush();
            if (!HasBytes(p + 2, 6)) break;
            uint32_t value = 0;
            for (int i = 0; i < 6 && HexValue(p[2 + i]) >= 0; ++i) value = value * 16 + uint32_t(HexValue(p[2 + i]));
            line.SetStyle(value | 0xff000000u, false);
            p += 8;
        } else if (code == 'n' || code == 'u') {
            line.SetStyle(line.GetDefault(), code == 'u');
            p += 2;
        } else if (code == 'r') {
            line.BreakLine();
            p += 2;
        } else {
            if (!line.AddChar('#')) break;
            const size_t n = AddCharacter(line, p + 1);
            if (n == 0) break;
            p += 1 + n;
        }
    }
    return line.Finish();
}

void RichTextAddColorLine(std::string& out, const char* text, uint32_t color) {
    out += RichTextBuildColorLine(text, color);
}

void RichTextAddColorLine(std::string& out, const std::string& text, uint32_t color) {
    RichTextAddColorLine(out, text.c_str(), color);
}

void RichTextFromColorText(std::string& out, const char* text) {
    RichTextBegin(out);
    RichTextAddColorLine(out, text, RICH_TEXT_DEFAULT_COLOR);
    RichTextEnd(out);
}

void RichTextFromColorText(std::string& out, const std::string& text) { RichTextFromColorText(out, text.c_str()); }

void RichTextAppendEscaped(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == 0) continue;
        if (qv_base::qvIsLeadByte(c)) {
            if (i + 1 < text.size() && IsTrailByte(uint8_t(text[i + 1]))) {
                out.append(text.data() + i, 2);
                ++i;
            } else {
                out += '?';
            }
            continue;
        }
        const char* escaped = EscapeOf(c);
        if (escaped) out += escaped;
        else out += c;
    }
}

void RichTextAddFontLine(std::string& out, const char* text, uint32_t color, const char* font, int32_t fontSize) {
    char number[96];
    out += "<Line><Items> <Item type=\"TEXT\" text=\"";
    RichTextAppendEscaped(out, text ? text : "");
    out += "\" font=\"";
    RichTextAppendEscaped(out, font ? font : "");
    std::snprintf(number, sizeof number, "\" fontsize=\"%d\" color=\"#%08x\"/> </Items></Line>", fontSize, color);
    out += number;
}
