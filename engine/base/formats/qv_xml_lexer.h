#pragma once
// QvXmlLexer: the XML reader's scanner. Cuts a NUL-terminated text into
// tokens and runs the element structure over them, raising its owner's
// callbacks; the first error is reported once through the owner's OnError
// (line from 1, column, excerpt and caret) and ends the parse. Nesting is
// walked with an explicit stack, so deep documents cannot exhaust the call
// stack. Lives on the stack of QvXml::Parse; keeps nothing afterwards.
#include "qv_lexer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {

class QvXml;

class QvXmlLexer {
public:
    QvXmlLexer();
    [[nodiscard]] bool Parse(QvXml& owner, const char* text);

    // Token codes of NextToken.
    enum : int32_t {
        TOKEN_ERROR = 0,   // already reported
        TOKEN_END = 1,
        TOKEN_INSTRUCTION = 2,
        TOKEN_XML_INSTRUCTION = 3,   // name is a case-insensitive prefix of "xml"
        TOKEN_START_TAG = 4,
        TOKEN_END_TAG = 5,
        TOKEN_CLOSE_START = 6,   // ">"
        TOKEN_CLOSE_EMPTY = 7,   // "/>"
        TOKEN_EQUALS = 9,
        TOKEN_ATTRIBUTE = 10,
        TOKEN_TEXT = 11,
        TOKEN_BLANK_TEXT = 12,
        TOKEN_VALUE = 13,
        TOKEN_COMMENT = 14,
    };

private:
    enum : int32_t { STATE_CONTENT = 0, STATE_START_TAG = 1, STATE_COMMENT = 2 };

    struct OpenElement {
        std::string name;
        QvLexPosition start;   // of its "<", where an unclosed element is reported
    };

    int32_t NextToken();
    int32_t ReadMarkup();
    bool ReadName();
    bool ReadValue();
    void ReadText();
    bool ReadComment(const QvLexPosition& start);
    int32_t ReadInstruction();
    bool ReadReference(std::string& out);

    bool ParseStartTag();
    bool ParseEndTag();

    bool Fail(const char* message);
    bool FailAt(const QvLexPosition& at, const char* message);
    int32_t FailToken(const char* message);

    QvXml* m_pOwner = nullptr;
    QvLexScanner m_scan;
    int32_t m_iState = STATE_CONTENT;
    std::string m_token;   // the current token's text; keeps its capacity across tokens
    std::string m_strAttrName;
    QvLexPosition m_markupStart;
    std::vector<OpenElement> m_stack;
    size_t m_iDepth = 0;   // open elements; m_stack keeps spent entries for reuse
};

}  // namespace qv_base
