/*
 * Builds the text of a parse error. Excerpt turns a saved scan position into a short piece of the
 * error's line and a caret index, and qvLexErrorText joins such a piece with the document name,
 * line, column and message. Offsets and caret count bytes, but two-byte characters are stepped
 * over whole, so no excerpt starts inside one.
 */
#include "qv_lexer.h"

#include "qv_unicode.h"

#include <cstdio>
#include <cstring>

namespace qv_base {

namespace {
// "' 时出错。第 %d 行，位置：%d\n    "
constexpr char ERR_MID[] =
    "' \xCA\xB1\xB3\xF6\xB4\xED\xA1\xA3\xB5\xDA %d \xD0\xD0\xA3\xAC\xCE\xBB\xD6\xC3\xA3\xBA%d\n    ";

// Length of the character at p (2 for a lead byte with its trail), never past the NUL.
int CharLength(const char* p) { return qvIsLeadByte(p[0]) && p[1] != 0 ? 2 : 1; }
}  // namespace

QvLexExcerpt QvLexScanner::Excerpt(const QvLexPosition& at) const {
    QvLexExcerpt out;
    // The offset counts the error byte itself, so offset 5 points at byte 4.
    const char* error = m_pStart + (at.offset > 0 ? at.offset - 1 : 0);
    const char* lineStart = m_pStart;
    for (const char* p = m_pStart; p < error && *p;) {
        const int n = CharLength(p);
        if (*p == '\r' || *p == '\n') lineStart = p + 1;
        p += n;
    }
    const char* from = lineStart;
    while (*from && error - from > 20) from += CharLength(from);
    bool caretSet = false;
    for (const char* p = from; *p && *p != '\r' && *p != '\n' && out.text.size() < 30;) {
        const int n = CharLength(p);
        // The first character that reaches past the error byte gets the caret, moved by 1 if the
        // error is on its second byte. An error on the line break itself sets no caret, which then
        // stays 0.
        if (!caretSet && p + n > error) {
            out.caret = int32_t(out.text.size() + (p < error ? size_t(error - p) : 0));
            caretSet = true;
        }
        out.text.append(p, size_t(n));
        p += n;
    }
    if (!caretSet) out.caret = 0;
    return out;
}

std::string qvLexErrorText(const char* head, const char* docName, const char* message, int32_t line, int32_t column,
                           const char* excerpt, int32_t caret, bool alwaysExcerpt) {
    std::string text = head;
    text += docName ? docName : "";
    char buffer[128];
    snprintf(buffer, sizeof buffer, ERR_MID, line, column);
    text += buffer;
    if (alwaysExcerpt || (excerpt && *excerpt)) {
        excerpt = excerpt ? excerpt : "";
        text += excerpt;
        text += "\n    ";
        text.append(size_t(caret > 0 ? caret : 0), '-');
        text += "^\n";
    }
    text += message ? message : "";
    return text;
}

}  // namespace qv_base
