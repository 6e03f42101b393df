#include "qv_ini_lexer.h"

#include "qv_ascii.h"
#include "qv_ini.h"
#include "qv_lexer.h"
#include "qv_unicode.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace qv_base {

namespace {

constexpr char SECTION_OPEN[] = "\xC7\xF8\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char SECTION_TRAIL[] =
    "\xC7\xF8\xB6\xA8\xD2\xE5\xB5\xC4\xBA\xF3\xB7\xBD\xB2\xBB\xC4\xDC\xB3\xF6\xCF\xD6\xC6\xE4\xCB\xFB\xD7\xD6\xB7\xFB"
    "\xA1\xA3";
constexpr char BAD_NAME[] = "\xCF\xEE\xB0\xFC\xBA\xAC\xC1\xCB\xB4\xED\xCE\xF3\xB5\xC4\xD7\xD6\xB7\xFB\xA1\xA3";
constexpr char NEED_EQUALS[] = "\xCF\xEE\xC3\xFB\xBA\xF3\xC3\xE6\xD3\xA6\xB8\xC3\xD3\xD0\xB5\xC8\xBA\xC5\xA1\xA3";
constexpr char EQUALS[] =
    "\xCF\xEE\xC3\xFB\xBA\xCD\xCF\xEE\xD6\xB5\xD6\xAE\xBC\xE4\xB1\xD8\xD0\xEB\xD3\xC3\xB5\xC8\xBA\xC5\xCF\xE0\xC1\xAC"
    "\xA1\xA3";
constexpr char NEED_VALUE[] = "\xCF\xEE\xB1\xD8\xD0\xEB\xD3\xD0\xD6\xB5\xA1\xA3";
constexpr char STRING_OPEN[] = "\xD7\xD6\xB7\xFB\xB4\xAE\xCE\xB4\xBD\xE1\xCA\xF8\xA1\xA3";
constexpr char BAD_NUMBER[] = "\xCA\xFD\xD7\xD6\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3\xA1\xA3";
constexpr char BAD_VALUE[] = "\xD6\xB5\xB0\xFC\xBA\xAC\xC1\xCB\xB4\xED\xCE\xF3\xB5\xC4\xD7\xD6\xB7\xFB\xA1\xA3";
constexpr char DUPLICATE[] = "\xCD\xAC\xD2\xBB\xC7\xF8\xC4\xDA\xB5\xC4\xCF\xEE\xC3\xFB\xD6\xD8\xB8\xB4\xA1\xA3";
constexpr char ITEM_TRAIL[] =
    "\xCF\xEE\xB6\xA8\xD2\xE5\xB5\xC4\xBA\xF3\xB7\xBD\xB2\xBB\xC4\xDC\xB3\xF6\xCF\xD6\xC6\xE4\xCB\xFB\xD7\xD6\xB7\xFB"
    "\xA1\xA3";

// A byte that can follow a lead byte in the engine code page. A lead byte
// before anything else (a closing quote, say) stands alone.
bool IsTrailByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x40 && u <= 0xFE && u != 0x7F;
}

class IniParser {
public:
    IniParser(QvIni& ini, const char* text) : m_ini(ini), m_scan(text, 0) {}

    bool Run() {
        // Peek fills c whenever SkipWhitespace found more text; the compiler
        // cannot see that once the lexer is inlined with its neighbours.
        char c = 0;
        for (;;) {
            if (!m_scan.SkipWhitespace()) return true;
            m_scan.Peek(c);
            if (c == '#' || c == ';' || LookingAt("//", 2, false)) {
                EndOfLine();   // always succeeds on a comment
            } else if (c == '[') {
                if (!Section()) return false;
            } else if (!Item()) {
                return false;
            }
        }
    }

private:
    bool Fail(const char* message) {
        const QvLexPosition at = m_scan.Position();
        const QvLexExcerpt excerpt = m_scan.Excerpt(at);
        m_ini.OnError(m_ini.GetName(), message, at.line, at.column, excerpt.text.c_str(), excerpt.caret);
        return false;
    }

    // Compares from the current byte; with wholeWord the match must end at a separator.
    bool LookingAt(const char* literal, int32_t length, bool wholeWord) {
        char c;
        if (!m_scan.Peek(c)) return false;
        const char* p = m_scan.Current();
        for (int32_t i = 0; i < length; ++i) {
            if (p[i] == 0 || p[i] != literal[i]) return false;
        }
        if (!wholeWord) return true;
        const char next = p[length];
        return next == 0 || QvLexScanner::IsSpace(next) || next == ';' || next == '#' ||
               (next == '/' && p[length + 1] == '/');
    }

    bool EndOfLine() {
        char c;
        while (m_scan.Peek(c) && (c == ' ' || c == '\t')) m_scan.Consume();
        if (!m_scan.Peek(c) || c == '\r' || c == '\n') {
            m_scan.SkipWhitespace();
            return true;
        }
        if (c == ';' || c == '#' || LookingAt("//", 2, false)) {
            while (m_scan.Peek(c) && c != '\r' && c != '\n') m_scan.Consume();
            m_scan.SkipWhitespace();
            return true;
        }
        return false;
    }

    bool Section() {
        char c;
        m_scan.Consume();   // '['
        if (!m_scan.SkipWhitespace()) return Fail(SECTION_OPEN);
        const char* start = m_scan.Current();
        const char* trailing = nullptr;
        for (;;) {
            if (!m_scan.Peek(c)) return Fail(SECTION_OPEN);
            if (c == ']') break;
            if (QvLexScanner::IsSpace(c)) {
                if (!trailing) trailing = m_scan.Current();
            } else {
                trailing = nullptr;
            }
            m_scan.Consume();
            if (qvIsLeadByte(c)) {
                if (!m_scan.Peek(c)) return Fail(SECTION_OPEN);
                m_scan.Consume();
            }
        }
        const char* end = trailing ? trailing : m_scan.Current();
        const std::string name(start, size_t(end - start));
        m_scan.Consume();   // ']'
        if (!EndOfLine()) return Fail(SECTION_TRAIL);
        m_ini.AddSection(name.c_str());
        return true;
    }

    bool Item() {
        char c = 0;   // stays 0 (no name character) when the text has ended
        m_scan.Peek(c);
        if (!QvLexScanner::IsNameChar(c)) return Fail(BAD_NAME);
        const char* keyStart = m_scan.Current();
        while (m_scan.Peek(c) && QvLexScanner::IsNameChar(c)) m_scan.Consume();
        const size_t keyLength = size_t(m_scan.Current() - keyStart);
        const std::string key(keyStart, keyLength);
        if (!m_scan.SkipWhitespace()) return Fail(NEED_EQUALS);
        m_scan.Peek(c);
        if (c != '=') return Fail(EQUALS);
        m_scan.Consume();
        if (!m_scan.SkipWhitespace()) return Fail(NEED_VALUE);
        m_scan.Peek(c);

        int32_t type = 0;
        std::string value;
        char text[64];
        if (c == '"') {
            m_scan.Consume();
            if (!QuotedString(value)) return false;
            type = QV_INI_STRING;
        } else if (LookingAt("0x", 2, false)) {
            m_scan.Advance(2);
            uint32_t v = 0;
            while (m_scan.Peek(c) && qvHexDigitValue(c) >= 0) {
                v = (v << 4) | uint32_t(qvHexDigitValue(c));
                m_scan.Consume();
            }
            snprintf(text, sizeof text, "0x%X", v);
            value = text;
            type = QV_INI_HEX;
        } else if (c == '-' || QvLexScanner::IsDigit(c)) {
            const bool negative = c == '-';
            if (negative) {
                m_scan.Consume();
                if (!m_scan.SkipWhitespace()) return Fail(BAD_NUMBER);
            }
            uint32_t whole = 0;
            while (m_scan.Peek(c) && QvLexScanner::IsDigit(c)) {
                whole = whole * 10u + uint32_t(c - '0');
                m_scan.Consume();
            }
            if (m_scan.Peek(c) && c == '.') {
                m_scan.Consume();
                float f = float(int32_t(whole));
                float divisor = 10.0f;
                while (m_scan.Peek(c) && QvLexScanner::IsDigit(c)) {
                    f += float(c - '0') / divisor;
                    divisor *= 10.0f;
                    m_scan.Consume();
                }
                if (negative) f = -f;
                snprintf(text, sizeof text, "%f", double(f));
                type = QV_INI_FLOAT;
            } else {
                const int32_t v = int32_t(negative ? 0u - whole : whole);
                snprintf(text, sizeof text, "%d", v);
                type = QV_INI_INT;
            }
            value = text;
        } else if (LookingAt("true", 4, true) || LookingAt("false", 5, true)) {
            value = c == 't' ? "true" : "false";
            m_scan.Advance(int32_t(value.size()));
            type = QV_INI_BOOL;
        } else if (QvLexScanner::IsNameStart(c)) {
            while (m_scan.Peek(c) && c != ' ' && c != '\r' && c != '\n' && c != '#' && c != ';' &&
                   !LookingAt("//", 2, false)) {
                m_scan.Consume();
                value += c;
                if (c == '\\') {
                    if (!m_scan.Peek(c)) return Fail(STRING_OPEN);
                    m_scan.Consume();
                    value += c;
                }
            }
            type = QV_INI_STRING;
        } else {
            return Fail(BAD_VALUE);
        }
        if (!m_ini.AddParsed(type, key.c_str(), keyLength, std::move(value))) return Fail(DUPLICATE);
        if (!EndOfLine()) return Fail(ITEM_TRAIL);
        return true;
    }

    // After the opening quote: up to the closing one. "\"" and "\\" stand for
    // the quote and the backslash; any other backslash pair is kept as written.
    // A doubled quote ("") stands for one quote: it follows a lead byte that
    // has no trail byte, where a backslash would be taken as the trail byte.
    // Neither form ever loaded before (a quote that closes the string must end
    // the item), so files that loaded before read the same.
    bool QuotedString(std::string& value) {
        char c;
        for (;;) {
            if (!m_scan.Peek(c)) return Fail(STRING_OPEN);
            m_scan.Consume();
            if (c == '"') {
                char next;
                if (!m_scan.Peek(next) || next != '"') return true;
                m_scan.Consume();
                value += '"';
            } else if (c == '\\') {
                char next;
                if (!m_scan.Peek(next)) return Fail(STRING_OPEN);
                m_scan.Consume();
                if (next != '"' && next != '\\') value += '\\';
                value += next;
            } else if (qvIsLeadByte(c)) {
                value += c;
                char trail;
                if (!m_scan.Peek(trail)) return Fail(STRING_OPEN);
                if (IsTrailByte(trail) && !LoneLeadBeforeEscapedQuote()) {
                    m_scan.Consume();
                    value += trail;
                }
            } else {
                value += c;
            }
        }
    }

    // With a lead byte just read and a backslash held next: true when the
    // backslash escapes a quote rather than being the trail byte. Older writers
    // wrote a lone lead byte before a quote that way; read as a pair, the quote
    // would close the string with more text after it, which never loaded. A
    // pair whose trail byte is a backslash, closing the string, stays a pair.
    bool LoneLeadBeforeEscapedQuote() const {
        const char* p = m_scan.Current();
        if (p[0] != '\\' || p[1] != '"') return false;
        p += 2;
        while (*p == ' ' || *p == '\t') ++p;
        const bool endsItem =
            *p == 0 || *p == '\r' || *p == '\n' || *p == ';' || *p == '#' || (p[0] == '/' && p[1] == '/');
        return !endsItem;
    }

    QvIni& m_ini;
    QvLexScanner m_scan;
};

}  // namespace

bool QvIniLexer::Parse(QvIni& ini, const char* text) {
    if (!text) return false;
    IniParser parser(ini, text);
    return parser.Run();
}

}  // namespace qv_base
