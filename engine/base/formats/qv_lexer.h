#pragma once
// The byte scanner under the ini and XML readers: one byte of look-ahead over a
// NUL-terminated text, line and column counting, and the error excerpt shared
// by both (the line around the error with a caret index). Never changes the
// text. A plain value on the parser's stack.
#include <cstdint>
#include <string>

namespace qv_base {

struct QvLexPosition {
    int32_t offset = 0;   // bytes from the start, the error byte being the one before
    int32_t line = 0;
    int32_t column = 0;
};

struct QvLexExcerpt {
    std::string text;
    int32_t caret = 0;
};

class QvLexScanner {
public:
    QvLexScanner(const char* text, int32_t firstLine) : m_pStart(text), m_pCur(text), m_iLine(firstLine) {}

    // The next byte, held as look-ahead (and counted) until consumed; false at the end.
    bool Peek(char& c) {
        if (!m_bHasLook) {
            const char next = *m_pCur;
            if (next == 0) return false;
            ++m_pCur;
            m_cLook = next;
            m_bHasLook = true;
            if (next == '\n') {
                ++m_iLine;
                m_iColumn = 0;
            } else if (next == '\r') {
                m_iColumn = 0;
            } else {
                ++m_iColumn;
            }
        }
        c = m_cLook;
        return true;
    }
    void Consume() { m_bHasLook = false; }
    // Consumes n bytes (the held one first); stops early at the end.
    void Advance(int32_t n) {
        char c;
        for (int32_t i = 0; i < n && Peek(c); ++i) Consume();
    }
    // Address of the look-ahead byte when one is held, else of the next byte.
    const char* Current() const { return m_bHasLook ? m_pCur - 1 : m_pCur; }
    bool AtEnd() {
        char c;
        return !Peek(c);
    }
    // Consumes blanks, tabs and line ends; false at the end of the text.
    bool SkipWhitespace() {
        char c;
        while (Peek(c)) {
            if (!IsSpace(c)) return true;
            Consume();
        }
        return false;
    }
    QvLexPosition Position() const { return {int32_t(m_pCur - m_pStart), m_iLine, m_iColumn}; }
    const char* Start() const { return m_pStart; }

    // The excerpt of the error byte's line: it starts at most 20 bytes before
    // that byte and ends after 30 bytes or at the line's end.
    QvLexExcerpt Excerpt(const QvLexPosition& at) const;

    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsNameStart(char c) {
        const auto u = static_cast<signed char>(c);
        return (u >= 'A' && u <= 'Z') || u >= 0x5F;   // signed: bytes from 0x80 are negative
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

private:
    const char* m_pStart;
    const char* m_pCur;
    char m_cLook = 0;
    bool m_bHasLook = false;
    int32_t m_iLine;
    int32_t m_iColumn = 0;
};

// "<head><doc>' 时出错。第 <line> 行，位置：<column>\n    <excerpt>\n    ---^\n<message>",
// the excerpt part only when there is one (or always, for the ini reader).
std::string qvLexErrorText(const char* head, const char* docName, const char* message, int32_t line, int32_t column,
                           const char* excerpt, int32_t caret, bool alwaysExcerpt);

}  // namespace qv_base
