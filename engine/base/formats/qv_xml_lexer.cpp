/*
 * Turns a zero-terminated XML text into On* calls on a QvXml in one forward pass, without building
 * a tree. Parse pulls tokens from NextToken, which reads either content or the inside of a start
 * tag depending on m_iState; ParseStartTag takes over after a tag name, up to ">" or "/>". Names,
 * values and texts share one buffer, m_token, which later tokens overwrite, so a callback must
 * copy what it wants to keep. The stack of open elements matches end tags to start tags and
 * remembers where an unclosed element began. An error is reported through OnError where it is
 * found, then travels up as false or TOKEN_ERROR and ends the parse.
 */
#include "qv_xml_lexer.h"

#include "qv_unicode.h"
#include "qv_xml.h"

#include <cstdio>
#include <cstring>

namespace qv_base {

namespace {

constexpr char TOP_INVALID[] = "XML \xCE\xC4\xB5\xB5\xB5\xC4\xB6\xA5\xB2\xE3\xCE\xDE\xD0\xA7\xA1\xA3";
constexpr char TWO_ROOTS[] =
    "XML \xCE\xC4\xB5\xB5\xD6\xBB\xC4\xDC\xD3\xD0\xD2\xBB\xB8\xF6\xB6\xA5\xB2\xE3\xD4\xAA\xCB\xD8\xA1\xA3";
constexpr char END_TAG_HERE[] =
    "\xB8\xC3\xCE\xBB\xD6\xC3\xC9\xCF\xB2\xBB\xD3\xA6\xB4\xE6\xD4\xDA\xBD\xE1\xCA\xF8\xB1\xEA\xBC\xC7\xA1\xA3";
constexpr char DECL_UNFINISHED[] = "\xC9\xF9\xC3\xF7\xCE\xB4\xBD\xE1\xCA\xF8\xA1\xA3";
constexpr char COMMENT_SYNTAX[] = "\xD7\xA2\xCA\xCD\xD6\xD0\xB4\xE6\xD4\xDA\xD3\xEF\xB7\xA8\xB4\xED\xCE\xF3\xA1\xA3";
constexpr char DECL_UNCLOSED[] = "\xC9\xF9\xC3\xF7\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char NO_SPACE_HERE[] =
    "\xB8\xC3\xCE\xBB\xD6\xC3\xC9\xCF\xB2\xBB\xD4\xCA\xD0\xED\xD3\xD0\xBF\xD5\xB0\xD7\xA1\xA3";
constexpr char NAME_BAD_START[] = "\xC3\xFB\xB3\xC6\xD2\xD4\xCE\xDE\xD0\xA7\xD7\xD6\xB7\xFB\xBF\xAA\xCD\xB7\xA1\xA3";
constexpr char NAME_BAD_CHAR[] = "\xC3\xFB\xB3\xC6\xB0\xFC\xBA\xAC\xCE\xDE\xD0\xA7\xD7\xD6\xB7\xFB\xA1\xA3";
// The literal is split before the digits because a hex escape takes every hex digit that follows:
// joined, "\xDA" and "128" would be read as one oversized escape. The digits repeat MAX_TAG_NAME
// by hand, so change both together; ATTR_TOO_LONG does the same with MAX_ATTR_NAME.
constexpr char TAG_TOO_LONG[] =
    "\xB1\xEA\xBC\xC7\xB5\xC4\xC3\xFB\xD7\xD6\xB3\xA4\xB6\xC8\xB1\xD8\xD0\xEB\xD0\xA1\xD3\xDA" "128\xA1\xA3";
constexpr char ATTR_TOO_LONG[] =
    "\xCA\xF4\xD0\xD4\xC3\xFB\xB5\xC4\xB3\xA4\xB6\xC8\xB1\xD8\xD0\xEB\xD0\xA1\xD3\xDA" "256\xA1\xA3";
constexpr char NO_EQUALS[] =
    "\xD4\xDA\xCA\xF4\xD0\xD4\xBA\xCD\xCA\xF4\xD0\xD4\xD6\xB5\xD6\xAE\xBC\xE4\xC8\xB1\xC9\xD9\xB5\xC8\xBA\xC5\xA1\xA3";
constexpr char NO_QUOTE[] =
    "\xD3\xA6\xD3\xD0\xD2\xBB\xB8\xF6\xD7\xD6\xB7\xFB\xB4\xAE\xCE\xC4\xD7\xD6, "
    "\xB5\xAB\xD5\xD2\xB2\xBB\xB5\xBD\xD7\xF3\xD2\xFD\xBA\xC5\xA1\xA3";
constexpr char EXPECT_GT[] = "\xB8\xC3\xCE\xBB\xD6\xC3\xC9\xCF\xD3\xA6\xD3\xD0\xD7\xD6\xB7\xFB '>'\xA1\xA3";
constexpr char DBCS_UNCLOSED[] = "\xD6\xD0\xCE\xC4\xCE\xC4\xD7\xD6\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char STRING_UNCLOSED[] = "\xD7\xD6\xB7\xFB\xB4\xAE\xCE\xC4\xD7\xD6\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char ELEMENT_UNCLOSED[] = "\xD4\xAA\xCB\xD8\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char END_TAG_EXTRA[] =
    "\xBD\xE1\xCA\xF8\xB1\xEA\xBC\xC7\xD6\xD0\xB2\xBB\xC4\xDC\xB0\xFC\xBA\xAC\xB3\xFD\xC3\xFB\xB3\xC6\xCD\xE2\xB5\xC4"
    "\xC6\xE4\xCB\xFB\xD7\xD6\xB7\xFB\xA1\xA3";
constexpr char END_TAG_NO_GT[] = "End \xD4\xAA\xCB\xD8\xC8\xB1\xC9\xD9 '>' \xD7\xD6\xB7\xFB\xA1\xA3";
constexpr char END_TAG_TOO_LONG[] =
    "\xBD\xE1\xCA\xF8\xB1\xEA\xBC\xC7\xB5\xC4\xC3\xFB\xD7\xD6\xB3\xA4\xB6\xC8\xB1\xD8\xD0\xEB\xD0\xA1\xD3\xDA"
    "128\xA1\xA3";
// A printf format, unlike the other messages: the end tag's name goes in first, the open element's
// name second.
constexpr char END_TAG_MISMATCH[] =
    "\xBD\xE1\xCA\xF8\xB1\xEA\xBC\xC7 '%s' \xD3\xEB\xBF\xAA\xCA\xBC\xB1\xEA\xBC\xC7 '%s' \xB2\xBB\xC6\xA5\xC5\xE4\xA1\xA3";
constexpr char COMMENT_UNCLOSED[] = "\xD7\xA2\xCA\xCD\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char PI_UNCLOSED[] = "\xB4\xA6\xC0\xED\xD6\xB8\xC1\xEE\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char UNKNOWN[] = "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3\xA1\xA3";

constexpr size_t MAX_TAG_NAME = 128;    // a tag name must be shorter
constexpr size_t MAX_ATTR_NAME = 256;   // an attribute name must be shorter
constexpr size_t TOKEN_RESERVE = 4096;

// A byte that can follow a lead byte in the engine code page. A lead byte
// before anything else (a closing quote, say) stands alone, so a value ending
// in a broken character still ends at its quote.
bool XmlIsTrailByte(char c) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative and
    // never count as trail bytes.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x40 && u <= 0xFE && u != 0x7F;
}

// The byte that ends a name is left unread for the caller, so in "a=" the "=" is still there to be
// checked.
bool EndsName(char c) {
    return QvLexScanner::IsSpace(c) || c == '/' || c == '<' || c == '=' || c == '>' || c == '?';
}

// True for "x", "xm" and "xml" in any case, false for an empty name or a longer one such as
// "xmlns". The size limit also keeps the index inside XML.
bool IsXmlPrefix(const std::string& name) {
    static constexpr char XML[] = "xml";
    if (name.empty() || name.size() > 3) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = (name[i] >= 'A' && name[i] <= 'Z') ? char(name[i] + 32) : name[i];
        if (c != XML[i]) return false;
    }
    return true;
}

}  // namespace

// The scanner needs some text to be constructed; Parse replaces it before anything is read.
QvXmlLexer::QvXmlLexer() : m_scan("", 1) {}

bool QvXmlLexer::Fail(const char* message) { return FailAt(m_scan.Position(), message); }

int32_t QvXmlLexer::FailToken(const char* message) {
    (void)Fail(message);
    return TOKEN_ERROR;
}

// Returns false in every case, so callers can report and leave in one statement. The excerpt text
// lives only until this returns, and message may be a local buffer of Parse, so OnError has to
// copy both.
bool QvXmlLexer::FailAt(const QvLexPosition& at, const char* message) {
    if (m_pOwner) {
        const QvLexExcerpt excerpt = m_scan.Excerpt(at);
        m_pOwner->OnError(m_pOwner->GetDocName(), message, at.line, at.column, excerpt.text.c_str(), excerpt.caret);
    }
    return false;
}

// Replaces one of five named references by its character. Anything else, such as "&#65;" or "&lt"
// without the semicolon, returns false with nothing consumed, and the caller keeps the "&" as an
// ordinary character. The result is not scanned again: "&amp;lt;" yields the text "&lt;".
bool QvXmlLexer::ReadReference(std::string& out) {
    // The scanner holds the "&" as look-ahead; the text after it is still in place.
    static constexpr struct {
        const char* text;
        size_t length;
        char value;
    } REFERENCES[] = {{"lt;", 3, '<'}, {"gt;", 3, '>'}, {"amp;", 4, '&'}, {"quot;", 5, '"'}, {"apos;", 5, '\''}};
    const char* after = m_scan.Current() + 1;
    for (const auto& ref : REFERENCES) {
        // strncmp stops at the terminating zero, so a reference cut off by the end of the text is
        // not read past.
        if (strncmp(after, ref.text, ref.length) == 0) {
            out += ref.value;
            // One more than the length, for the "&" itself: "&lt;" advances by 4.
            m_scan.Advance(int32_t(ref.length) + 1);
            return true;
        }
    }
    return false;
}

// Leaves the name in m_token. Whitespace in front gets its own message, so "< a>" and "</ a>" are
// refused here.
bool QvXmlLexer::ReadName() {
    char c = 0;
    if (!m_scan.Peek(c)) return Fail(NAME_BAD_START);
    if (QvLexScanner::IsSpace(c)) return Fail(NO_SPACE_HERE);
    if (!QvLexScanner::IsNameStart(c)) return Fail(NAME_BAD_START);
    m_token.assign(1, c);
    m_scan.Consume();
    while (m_scan.Peek(c) && !EndsName(c)) {
        if (!QvLexScanner::IsNameChar(c)) return Fail(NAME_BAD_CHAR);
        m_token += c;
        m_scan.Consume();
    }
    return true;
}

// Reads a double-quoted value into m_token, resolving references; the caller has already seen the
// opening quote. Line breaks and other whitespace are kept as they are.
bool QvXmlLexer::ReadValue() {
    char c = 0;
    // Kept so that a missing closing quote is reported where the value began, not at the end of
    // the text.
    const QvLexPosition open = m_scan.Position();   // the opening quote, held as look-ahead
    m_scan.Consume();
    m_token.clear();
    for (;;) {
        if (!m_scan.Peek(c)) return FailAt(open, STRING_UNCLOSED);
        if (qvIsLeadByte(c)) {
            m_scan.Consume();
            m_token += c;
            if (!m_scan.Peek(c)) return Fail(DBCS_UNCLOSED);
            // Trail bytes start at 0x40, above the quote (0x22) and "&" (0x26). When either
            // follows a lead byte it is left unread, and the next round treats it as a quote or a
            // reference.
            if (XmlIsTrailByte(c)) {
                m_token += c;
                m_scan.Consume();
            }
            continue;
        }
        if (c == '"') {
            m_scan.Consume();
            // Two quotes in a row inside a value stand for one: "x""y" gives x"y. The value ends
            // only at a quote not followed by another, so "" followed by a space or ">" is an
            // empty value.
            if (m_scan.Peek(c) && c == '"') {
                m_token += '"';
                m_scan.Consume();
                continue;
            }
            return true;
        }
        if (c == '&' && ReadReference(m_token)) continue;
        m_token += c;
        m_scan.Consume();
    }
}

// Reads up to the next "<" or the end of the text, dropping whitespace at both ends and keeping it
// inside. For "  a b  " the buffer grows to "a b  " while keep stops at 3, leaving "a b".
// Whitespace alone leaves m_token empty, which NextToken turns into TOKEN_BLANK_TEXT.
void QvXmlLexer::ReadText() {
    char c = 0;
    m_token.clear();
    size_t keep = 0;   // length up to the last non-whitespace byte
    while (m_scan.Peek(c) && c != '<') {
        if (QvLexScanner::IsSpace(c)) {
            if (!m_token.empty()) m_token += c;
            m_scan.Consume();
            continue;
        }
        if (c == '&' && ReadReference(m_token)) {
            keep = m_token.size();
            continue;
        }
        m_token += c;
        m_scan.Consume();
        keep = m_token.size();
    }
    m_token.resize(keep);
}

// Skips the comment without touching m_token. Running out of text is reported at start, the
// comment's "<", since the end of the text would not show which comment is open.
bool QvXmlLexer::ReadComment(const QvLexPosition& start) {
    const int32_t previous = m_iState;
    m_iState = STATE_COMMENT;
    char c = 0;
    for (;;) {
        if (!m_scan.Peek(c)) return FailAt(start, COMMENT_UNCLOSED);
        m_scan.Consume();
        if (c != '-') continue;
        if (!m_scan.Peek(c)) return FailAt(start, COMMENT_UNCLOSED);
        m_scan.Consume();
        if (c != '-') continue;
        if (!m_scan.Peek(c)) return FailAt(start, COMMENT_UNCLOSED);
        m_scan.Consume();
        if (c == '>') break;
    }
    m_iState = previous;
    return true;
}

int32_t QvXmlLexer::ReadInstruction() {
    if (!ReadName()) return TOKEN_ERROR;
    // Has to come before the space is appended: "xml " is four bytes long and would no longer
    // match.
    const int32_t code = IsXmlPrefix(m_token) ? TOKEN_XML_INSTRUCTION : TOKEN_INSTRUCTION;
    // The text handed on is the name, this space, then the rest including its own leading space,
    // so "<?xml version" gives two spaces after "xml".
    m_token += ' ';
    char c = 0;
    while (m_scan.Peek(c)) {
        if (c == '<' || c == '>') return FailToken(PI_UNCLOSED);
        m_scan.Consume();
        if (c == '?') {
            if (m_scan.Peek(c) && c == '>') {
                m_scan.Consume();
                return code;
            }
            continue;   // a "?" not closing the instruction is dropped
        }
        m_token += c;
    }
    return TOKEN_END;
}

int32_t QvXmlLexer::ReadMarkup() {
    char c = 0;
    // Taken before the "<" is consumed; Parse copies it into the stack entry, and errors about an
    // unclosed element point to it.
    m_markupStart = m_scan.Position();   // the "<", still held
    m_scan.Consume();
    if (!m_scan.Peek(c)) return FailToken(DECL_UNCLOSED);
    switch (c) {
        // Only comments may follow "<!"; a DOCTYPE or CDATA section fails with COMMENT_SYNTAX.
        case '!': {
            m_scan.Consume();
            for (int i = 0; i < 2; ++i) {
                if (!m_scan.Peek(c) || c != '-') return FailToken(COMMENT_SYNTAX);
                m_scan.Consume();
            }
            return ReadComment(m_markupStart) ? TOKEN_COMMENT : TOKEN_ERROR;
        }
        case '?':
            m_scan.Consume();
            return ReadInstruction();
        case '/':
            m_scan.Consume();
            return ParseEndTag() ? TOKEN_END_TAG : TOKEN_ERROR;
        default:
            if (!ReadName()) return TOKEN_ERROR;
            // From here NextToken reads attributes instead of text, until ">" or "/>" switches it
            // back to content.
            m_iState = STATE_START_TAG;
            return TOKEN_START_TAG;
    }
}

// Leaves the name in m_token for Parse to compare with the open element. Whitespace is accepted
// after the name, as in "</a >", but attributes are not.
bool QvXmlLexer::ParseEndTag() {
    if (!ReadName()) return false;
    char c = 0;
    if (!m_scan.SkipWhitespace()) return Fail(END_TAG_NO_GT);
    m_scan.Peek(c);
    if (c != '>') return Fail(END_TAG_EXTRA);
    m_scan.Consume();
    return true;
}

int32_t QvXmlLexer::NextToken() {
    char c = 0;
    if (m_iState == STATE_CONTENT) {
        if (!m_scan.Peek(c)) return TOKEN_END;
        if (c != '<') {
            ReadText();
            return m_token.empty() ? TOKEN_BLANK_TEXT : TOKEN_TEXT;
        }
        return ReadMarkup();
    }
    // False means the text has ended, so after a true result the Peek below has a byte to give and
    // its return value needs no check.
    if (!m_scan.SkipWhitespace()) return TOKEN_END;
    m_scan.Peek(c);
    switch (c) {
        case '"':
            return ReadValue() ? TOKEN_VALUE : TOKEN_ERROR;
        case '/':
            m_scan.Consume();
            if (!m_scan.Peek(c)) return FailToken(EXPECT_GT);
            if (c != '>') return FailToken(QvLexScanner::IsSpace(c) ? NO_SPACE_HERE : EXPECT_GT);
            m_scan.Consume();
            m_iState = STATE_CONTENT;
            return TOKEN_CLOSE_EMPTY;
        case '=':
            m_scan.Consume();
            return TOKEN_EQUALS;
        case '>':
            m_scan.Consume();
            m_iState = STATE_CONTENT;
            return TOKEN_CLOSE_START;
        default:
            return ReadName() ? TOKEN_ATTRIBUTE : TOKEN_ERROR;
    }
}

// After a start-tag name: attributes up to ">" or "/>". The element is on the stack.
bool QvXmlLexer::ParseStartTag() {
    char c = 0;
    for (;;) {
        const int32_t token = NextToken();
        switch (token) {
            case TOKEN_ATTRIBUTE:
                break;
            case TOKEN_CLOSE_START:
                m_pOwner->OnEndStartTag();
                return true;
            case TOKEN_CLOSE_EMPTY:
                m_pOwner->OnEndEmptyElement();
                --m_iDepth;
                return true;
            case TOKEN_END:
                return FailAt(m_stack[m_iDepth - 1].start, ELEMENT_UNCLOSED);
            case TOKEN_ERROR:
                return false;
            // The "=" and the value of an attribute are read directly below, so TOKEN_EQUALS and
            // TOKEN_VALUE arrive here only when out of place, as in <a ="1">.
            default:
                return Fail(NAME_BAD_START);
        }
        if (m_token.size() >= MAX_ATTR_NAME) return Fail(ATTR_TOO_LONG);
        // ReadValue reuses m_token, so the name must be copied out before the value is read.
        m_strAttrName = m_token;
        if (!m_scan.SkipWhitespace()) return FailAt(m_stack[m_iDepth - 1].start, ELEMENT_UNCLOSED);
        m_scan.Peek(c);
        if (c != '=') return Fail(NO_EQUALS);
        m_scan.Consume();
        if (!m_scan.SkipWhitespace()) return FailAt(m_stack[m_iDepth - 1].start, ELEMENT_UNCLOSED);
        m_scan.Peek(c);
        if (c != '"') return Fail(NO_QUOTE);
        if (!ReadValue()) return false;
        m_pOwner->OnAttribute(m_strAttrName.c_str(), m_token.c_str());
    }
}

// Resets the scanner, state and depth, so one lexer can parse several texts in turn. A null text
// counts as empty, and a text without any element still succeeds; callers that need a root must
// check for one.
bool QvXmlLexer::Parse(QvXml& owner, const char* text) {
    m_pOwner = &owner;
    m_scan = QvLexScanner(text ? text : "", 1);
    m_iState = STATE_CONTENT;
    // Clearing and assigning keep the capacity, so most tokens need no new allocation.
    m_token.reserve(TOKEN_RESERVE);
    m_iDepth = 0;
    bool sawRoot = false;
    for (;;) {
        const int32_t token = NextToken();
        switch (token) {
            case TOKEN_ERROR:
                return false;
            case TOKEN_END:
                if (m_iDepth > 0) return FailAt(m_stack[m_iDepth - 1].start, ELEMENT_UNCLOSED);
                return m_iState == STATE_CONTENT ? true : Fail(DECL_UNFINISHED);
            case TOKEN_INSTRUCTION:
            case TOKEN_XML_INSTRUCTION:
                owner.OnDeclaration(m_token.c_str());
                break;
            case TOKEN_COMMENT:
                owner.OnComment(m_token.c_str());
                break;
            // Dropped before the depth check below, which lets line breaks stand before and after
            // the root element.
            case TOKEN_BLANK_TEXT:
                break;
            case TOKEN_TEXT:
                if (m_iDepth == 0) return Fail(TOP_INVALID);
                owner.OnText(m_token.c_str());
                break;
            case TOKEN_START_TAG: {
                if (m_iDepth == 0) {
                    if (sawRoot) return Fail(TWO_ROOTS);
                    sawRoot = true;
                }
                if (m_token.size() >= MAX_TAG_NAME) return Fail(TAG_TOO_LONG);
                // m_iDepth, not the vector's size, says how many elements are open. Closed entries
                // stay in place and their strings are reused by later siblings.
                if (m_iDepth == m_stack.size()) m_stack.emplace_back();
                OpenElement& element = m_stack[m_iDepth++];
                element.name = m_token;
                element.start = m_markupStart;
                // Set before the callback so that the owner can ask GetParseLine for the element's
                // line from within OnBeginElement.
                owner.m_iParseLine = m_markupStart.line;
                owner.OnBeginElement(m_token.c_str());
                if (!ParseStartTag()) return false;
                break;
            }
            case TOKEN_END_TAG: {
                if (m_iDepth == 0) return Fail(END_TAG_HERE);
                // Must precede the comparison: with both names at most 127 bytes, the message
                // buffer below holds the format and both names uncut.
                if (m_token.size() >= MAX_TAG_NAME) return Fail(END_TAG_TOO_LONG);
                const std::string& open = m_stack[m_iDepth - 1].name;
                if (m_token != open) {
                    char message[sizeof END_TAG_MISMATCH + 2 * MAX_TAG_NAME];
                    snprintf(message, sizeof message, END_TAG_MISMATCH, m_token.c_str(), open.c_str());
                    return Fail(message);
                }
                --m_iDepth;
                owner.OnEndElement(m_token.c_str());
                break;
            }
            default:
                return Fail(UNKNOWN);
        }
    }
}

}  // namespace qv_base
