/*
 * Builds a tree of XML nodes from text or from a bit packet, and writes it back in either form.
 * Loads from a file, an archive or a string end in Parse, after an optional translation of the
 * whole text; the lexer then calls the On... methods, which grow the tree at m_pCurrent, the
 * element now open. Write walks the tree for both SaveToFile and SaveToString. Serialize picks
 * ReadNode or WriteNode by the packet's mode, and those two must agree bit for bit.
 */
#include "qv_xml.h"

#include "qv_archive.h"
#include "qv_file.h"
#include "qv_lexer.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_memory_archive.h"
#include "qv_xml_lexer.h"

#include <cstring>
#include <vector>

namespace qv_base {

namespace {

constexpr char XML_HEAD[] = "\xB4\xA6\xC0\xED" "XML '";
constexpr char OPEN_FAILED[] = "\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC\xA1\xA3";
constexpr char READ_FAILED[] = "\xB6\xC1\xC8\xA1\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC\xA1\xA3";
constexpr char XML_STRING_DOC[] = "\xD7\xD6\xB7\xFB\xB4\xAE";
constexpr int32_t STRING_RESERVE = 4000;
constexpr int INDENT = 3;

// The five references the reader replaces, for everything it would read as markup.
void AppendEscaped(std::string& out, std::string_view text, bool value) {
    // Going byte by byte does not split GB2312 characters, since both of their bytes lie above the
    // ASCII range and cannot equal a markup character.
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // A quote would end an attribute value but is harmless in text. So a"b<c becomes
            // a&quot;b&lt;c as a value and a"b&lt;c as text.
            case '"':
                if (value) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default: out += c;
        }
    }
}

// Leaves the tag open, without its closing bracket, so that Write can end it with "/>" or ">"
// depending on the children.
void AppendStartTag(std::string& out, const QvXmlNode& node) {
    out += '<';
    out += node.GetName();
    for (const auto& [name, value] : node.GetAttributes()) {
        out += ' ';
        out += name;
        out += "=\"";
        AppendEscaped(out, value, true);
        out += '"';
    }
}

// The reader keeps an instruction's name and a blank in front of its text;
// of an "xml" instruction the document keeps what the writer puts after
// "<?xml ", so a written declaration reads back the same.
const char* StripXmlName(const char* text) {
    // The tests run left to right and stop at the first mismatch, so a shorter text is not read
    // past its terminator. One or two blanks after the name are dropped: "xml version" and "xml
    // version" both leave "version".
    if ((text[0] == 'x' || text[0] == 'X') && (text[1] == 'm' || text[1] == 'M') &&
        (text[2] == 'l' || text[2] == 'L') && text[3] == ' ')
        return text[4] == ' ' ? text + 5 : text + 4;
    return text;
}

}  // namespace

// Stored form of a node: one bit for the kind (1 for an element), then the name, which for a text
// node is the text itself. An element goes on with its attributes and then its children, each
// announced by a 1 bit, each list closed by a 0 bit. Recurses once per level of depth.
bool QvXmlDoc::ReadNode(QvMemPacket& packet, QvXmlNode& node) {
    uint32_t bit = 0;
    packet.SerializeBits(&bit, 1);
    const char* text = nullptr;
    if (!packet.ReadString(text)) return false;
    node.SetName(text);
    if (bit == 0) {
        node.m_iType = QvXmlNode::TEXT;
        return !packet.IsError();
    }
    node.m_iType = QvXmlNode::ELEMENT;
    for (;;) {
        packet.SerializeBits(&bit, 1);
        // The error state is tested before the bit, so a failed read is not mistaken for one more
        // attribute or for the end of the list.
        if (packet.IsError()) return false;
        if (bit == 0) break;
        const char* name = nullptr;
        const char* value = nullptr;
        if (!packet.ReadString(name)) return false;
        std::string key = name;   // the next read may move the packet's buffer view
        if (!packet.ReadString(value)) return false;
        node.SetAttribute(key.c_str(), value);
    }
    for (;;) {
        packet.SerializeBits(&bit, 1);
        if (packet.IsError()) return false;
        if (bit == 0) return true;
        // The child is added as an empty text node because its kind is not known yet; the nested
        // call sets its name and type.
        if (!ReadNode(packet, *node.AddText(""))) return false;
    }
}

bool QvXmlDoc::WriteNode(QvMemPacket& packet, QvXmlNode& node) {
    uint32_t bit = node.IsElement() ? 1 : 0;
    packet.SerializeBits(&bit, 1);
    packet.WriteString(node.GetName());
    // A text node ends after its name. ReadNode returns at the same point, so writing list bits
    // here would shift everything that follows.
    if (!node.IsElement()) return !packet.IsError();
    for (const auto& [name, value] : node.GetAttributes()) {
        bit = 1;
        packet.SerializeBits(&bit, 1);
        packet.WriteString(name.c_str(), int32_t(name.size()));
        packet.WriteString(value.c_str(), int32_t(value.size()));
    }
    // Closes the attribute list, even an empty one. Without it the 1 bit of the first child would
    // be read as another attribute.
    bit = 0;
    packet.SerializeBits(&bit, 1);
    for (QvXmlNode* child = node.GetFirstChild(); child && !packet.IsError(); child = child->GetNextSibling()) {
        bit = 1;
        packet.SerializeBits(&bit, 1);
        if (!WriteNode(packet, *child)) return false;
    }
    bit = 0;
    packet.SerializeBits(&bit, 1);
    return !packet.IsError();
}

// ---- QvXml

bool QvXml::Parse(const char* text) {
    QvXmlLexer lexer;
    // The lexer reports to this object while it runs, so the handlers have done their work by the
    // time the result is stored.
    m_bLastResult = lexer.Parse(*this, text);
    return m_bLastResult;
}

void QvXml::OnError(const char* docName, const char* message, int32_t line, int32_t column, const char* excerpt,
                    int32_t caret) {
    m_strError = qvLexErrorText(XML_HEAD, docName, message, line, column, excerpt, caret, false);
}

// ---- QvXmlDoc

const char* const QvXmlDoc::DEFAULT_DECLARATION = " version=\"1.0\" encoding=\"gb2312\"";

void QvXmlDoc::Clear() { FreeNodes(); }

// Answers null and leaves the tree alone when a root exists. The new root becomes the open
// element, so handler calls that follow add below it.
QvXmlNode* QvXmlDoc::CreateRoot(const char* name) {
    if (m_pRoot) return nullptr;
    if (!name) qvAssertFailed("szTagName", __FILE__, __LINE__);
    m_pRoot = NewRoot(name);
    m_pCurrent = m_pRoot;
    return m_pRoot;
}

// For failures before there is any text to parse: no position or excerpt can be given, and the
// result flag is cleared here because Parse is not reached.
void QvXmlDoc::ReportLoadError(const char* docName, const char* message) {
    m_strDocName = docName;
    m_bLastResult = false;
    OnError(docName, message, 0, 0, "", 0);
}

bool QvXmlDoc::LoadText(std::string& text, QvTranslateLookup lookup, const char* prefix) {
    if (lookup) {
        // The first call has no buffer and only measures; the second fills one with room for the
        // terminator, so a length of 5 takes 6 bytes and is then cut back to 5. The lookup is thus
        // run twice and has to answer the same both times. A negative or differing length leaves
        // the text as it was, and it is parsed untranslated.
        const int length = qvTranslateText(text.c_str(), nullptr, lookup, prefix);
        if (length >= 0) {
            std::string translated(size_t(length) + 1, 0);
            if (qvTranslateText(text.c_str(), translated.data(), lookup, prefix) == length) {
                translated.resize(size_t(length));
                text.swap(translated);
            }
        }
    }
    return Parse(text.c_str());
}

bool QvXmlDoc::LoadFromFile(const char* path, QvTranslateLookup lookup, const char* prefix) {
    if (!path) path = "";
    QvFile* fs = qvGetEngineFileSystem();
    QvArchive* archive = fs->OpenRead(path, 0);
    if (!archive) {
        ReportLoadError(path, OPEN_FAILED);
        return false;
    }
    std::string text;
    const bool read = qvReadWhole(*archive, text);
    // Closed before the result is looked at, so both outcomes release the archive.
    fs->Close(archive);
    if (!read) {
        ReportLoadError(path, READ_FAILED);
        return false;
    }
    m_strDocName = path;
    return LoadText(text, lookup, prefix);
}

bool QvXmlDoc::LoadFromArchive(QvArchive* archive, QvTranslateLookup lookup, const char* prefix) {
    if (!archive) qvAssertFailed("pArc!=NULL", __FILE__, __LINE__);
    std::string text;
    if (!qvReadWhole(*archive, text)) {
        // The archive is closed here only when the read fails; after a good read this function
        // leaves it as it is.
        archive->Close();
        ReportLoadError("arc", READ_FAILED);
        return false;
    }
    m_strDocName = "arc";
    return LoadText(text, lookup, prefix);
}

bool QvXmlDoc::LoadFromString(const char* text, QvTranslateLookup lookup, const char* prefix) {
    m_strDocName = XML_STRING_DOC;
    // The reader only reads the text: no copy unless it is translated first.
    if (!lookup) return Parse(text ? text : "");
    std::string copy = text ? text : "";
    return LoadText(copy, lookup, prefix);
}

void QvXmlDoc::OnDeclaration(const char* text) { SetDeclaration(StripXmlName(text)); }

void QvXmlDoc::OnBeginElement(const char* name) {
    if (!m_pRoot) {
        m_pRoot = NewRoot(name);
        m_pCurrent = m_pRoot;
    } else {
        // A document loaded into again (its root closed) gathers under its root.
        QvXmlNode* parent = m_pCurrent ? m_pCurrent : m_pRoot;
        m_pCurrent = parent->AddElement(name);
    }
    // Nodes read from a packet get no line here, as only parsed text has one.
    if (m_pCurrent) m_pCurrent->m_iLine = GetParseLine();
}

void QvXmlDoc::OnEndEmptyElement() {
    // An empty element closes itself here. Closing the root leaves m_pCurrent null, as the root
    // has no parent.
    if (m_pCurrent) m_pCurrent = m_pCurrent->GetParent();
}

void QvXmlDoc::OnAttribute(const char* name, const char* value) {
    if (m_pCurrent) m_pCurrent->SetAttribute(name, value);
}

void QvXmlDoc::OnEndElement(const char* /*name*/) {
    // The name is not compared here: whichever element is open is the one closed.
    if (m_pCurrent) m_pCurrent = m_pCurrent->GetParent();
}

void QvXmlDoc::OnText(const char* text) {
    // Text outside the root finds no open element and is dropped, such as a line break after the
    // last end tag.
    if (m_pCurrent) m_pCurrent->AddText(text);
}

bool QvXmlDoc::HasRootToWrite() const {
    if (m_pRoot) return true;
    qvLogBaseError("QvXmlDoc: '%s' has no root element to write\n", GetDocName());
    return false;
}

bool QvXmlDoc::Write(QvArchive& out, bool indent) {
    if (!HasRootToWrite()) return false;
    std::string piece;
    piece.reserve(512);
    auto flush = [&]() {
        // A short write counts as failure. The buffer is emptied either way, so it holds no more
        // than the piece being built.
        const bool ok = piece.empty() || out.Serialize(piece.data(), int32_t(piece.size())) == int32_t(piece.size());
        piece.clear();
        return ok && !out.IsError();
    };
    auto begin = [&](int depth) {
        if (indent) piece.append(size_t(depth) * INDENT, ' ');
    };
    auto end = [&]() {
        if (indent) piece += '\n';
        return flush();
    };

    if (!m_strDeclaration.empty()) {
        piece += "<?xml ";
        piece += m_strDeclaration;
        piece += "?>\n";
        if (!flush()) return false;
    }
    // Depth-first through the parent links, so deep documents need no recursion.
    QvXmlNode* node = m_pRoot;
    int depth = 0;
    while (node) {
        begin(depth);
        QvXmlNode* child = node->GetFirstChild();
        if (node->IsText()) {
            AppendEscaped(piece, node->GetName(), false);
        } else if (!child) {
            AppendStartTag(piece, *node);
            piece += "/>";
        } else if (child->IsText() && !child->GetNextSibling()) {
            // An element whose only child is text stays on one line, so that indenting adds no
            // blanks or line breaks to that text.
            AppendStartTag(piece, *node);
            piece += '>';
            AppendEscaped(piece, child->GetName(), false);
            piece += "</";
            piece += node->GetName();
            piece += '>';
        } else {
            AppendStartTag(piece, *node);
            piece += '>';
            // Descends to the first child. The end tag is still owed and is written by the climb
            // below, which the continue skips for now.
            if (!end()) return false;
            node = child;
            ++depth;
            continue;
        }
        if (!end()) return false;
        // Up to the next sibling, closing each element that is left behind.
        while (node != m_pRoot && !node->GetNextSibling()) {
            // With a root a holding b, and b holding c and d, the step after d goes up to b and
            // writes its end tag at depth 1, then up to a at depth 0, where the loop stops.
            node = node->GetParent();
            --depth;
            begin(depth);
            piece += "</";
            piece += node->GetName();
            piece += '>';
            if (!end()) return false;
        }
        // Reaching the root ends the walk, whether by the climb or because the root had no
        // children to descend into.
        node = node == m_pRoot ? nullptr : node->GetNextSibling();
    }
    return true;
}

bool QvXmlDoc::SaveToFile(const char* path) {
    // Write makes the same check, but doing it first means a document without a root returns
    // before the file is touched.
    if (!HasRootToWrite()) return false;
    return qvWriteFileSafely(*qvGetEngineFileSystem(), path, false,
                             [this](QvArchive& out) { return Write(out, true); });
}

bool QvXmlDoc::SaveToString(std::string& out, bool indent) {
    QvMemoryArchive archive;
    if (!archive.BeginWrite(STRING_RESERVE) || !Write(archive, indent)) return false;
    // Assigned only after everything was written, so a failure leaves the caller's string
    // unchanged.
    out.assign(reinterpret_cast<const char*>(archive.GetStart()), size_t(archive.GetSize()));
    return true;
}

// When writing, withDeclaration decides whether the declaration is stored; when reading it is
// ignored and the leading bit in the packet decides.
bool QvXmlDoc::Serialize(QvMemPacket& packet, bool withDeclaration) {
    if (packet.GetMode() == QvMemPacket::MODE_WRITE) {
        if (!m_pRoot) return false;
        uint32_t bit = withDeclaration ? 1 : 0;
        packet.SerializeBits(&bit, 1);
        if (withDeclaration) packet.WriteString(m_strDeclaration.c_str(), m_strDeclaration.size());
        return WriteNode(packet, *m_pRoot);
    }
    if (packet.GetMode() != QvMemPacket::MODE_READ) return false;
    // The old tree goes first, since CreateRoot below makes nothing while a root exists. A failed
    // read therefore leaves no tree rather than the former one.
    Clear();
    uint32_t bit = 0;
    packet.SerializeBits(&bit, 1);
    if (bit) {
        const char* declaration = nullptr;
        if (!packet.ReadString(declaration)) return false;
        m_strDeclaration = declaration;
    }
    // The name is a placeholder that ReadNode replaces with the stored one.
    CreateRoot("root");
    // A document's top must be an element; a stored text there is refused.
    if (packet.IsError() || !ReadNode(packet, *m_pRoot) || !m_pRoot->IsElement()) {
        Clear();
        return false;
    }
    // CreateRoot left the root open. Closing it gives the same state as a fully parsed text, so a
    // later load gathers its elements under this root.
    m_pCurrent = nullptr;
    return true;
}

}  // namespace qv_base
