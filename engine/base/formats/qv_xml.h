#pragma once
// XML documents. QvXml is the event-driven reader: Parse scans a text and
// raises the On* callbacks. QvXmlDoc builds a tree of QvXmlNode elements and
// texts from them, loads from a file, an archive or a string, writes indented
// text (values and texts escaped, so what it writes reads back the same) and
// a compact binary form inside a QvMemPacket. The document owns every node:
// nodes, names and attribute lists are cut from an arena it frees at once.
// Texts are bytes of the engine code page. Main thread.
#include "qv_text_util.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qv_base {

class QvArchive;
class QvMemPacket;

class QvXml {
public:
    QvXml() = default;
    virtual ~QvXml() = default;
    QvXml(const QvXml&) = delete;
    QvXml& operator=(const QvXml&) = delete;

    // Parses a NUL-terminated text; the first error is reported through
    // OnError and ends the parse. The result is also kept as the last result.
    [[nodiscard]] bool Parse(const char* text);
    const char* GetDocName() const { return m_strDocName.c_str(); }
    const char* GetErrorText() const { return m_strError.c_str(); }
    bool GetLastResult() const { return m_bLastResult; }
    // While a callback runs: the line (from 1) of the markup it reports, so a
    // reader can keep where each element began.
    int32_t GetParseLine() const { return m_iParseLine; }

    // Builds the error text: head with document name, line and column, the
    // excerpt with a caret line when there is one, then the message.
    virtual void OnError(const char* docName, const char* message, int32_t line, int32_t column,
                         const char* excerpt, int32_t caret);
    virtual void OnDeclaration(const char* /*text*/) {}
    virtual void OnBeginElement(const char* /*name*/) {}
    virtual void OnEndStartTag() {}
    virtual void OnEndEmptyElement() {}
    virtual void OnAttribute(const char* /*name*/, const char* /*value*/) {}
    virtual void OnEndElement(const char* /*name*/) {}
    virtual void OnText(const char* /*text*/) {}
    // The comment's text is not collected; the argument is unspecified.
    virtual void OnComment(const char* /*text*/) {}

protected:
    std::string m_strDocName;
    std::string m_strError;
    bool m_bLastResult = false;

private:
    friend class QvXmlLexer;
    int32_t m_iParseLine = 0;
};

class QvXmlArena;

// A text of a document (a name or a value): bytes that end with a zero,
// owned by the document. Reads like the std::string it stands in for.
class QvXmlText {
public:
    QvXmlText() = default;
    QvXmlText(const char* text, size_t size) : m_pText(text), m_uSize(size) {}
    const char* c_str() const { return m_pText; }
    const char* data() const { return m_pText; }
    size_t size() const { return m_uSize; }
    size_t length() const { return m_uSize; }
    bool empty() const { return m_uSize == 0; }
    std::string_view view() const { return {m_pText, m_uSize}; }
    operator std::string_view() const { return view(); }
    explicit operator std::string() const { return std::string(view()); }

    friend bool operator==(const QvXmlText& a, std::string_view b) { return a.view() == b; }
    friend std::string operator+(const QvXmlText& a, std::string_view b) { return Join(a.view(), b); }
    friend std::string operator+(const QvXmlText& a, const char* b) { return Join(a.view(), b); }
    friend std::string operator+(const QvXmlText& a, char b) { return Join(a.view(), std::string_view(&b, 1)); }
    friend std::string operator+(const char* a, const QvXmlText& b) { return Join(a, b.view()); }
    friend std::string operator+(const std::string& a, const QvXmlText& b) { return Join(a, b.view()); }
    friend std::string operator+(std::string&& a, const QvXmlText& b) { return std::move(a.append(b.view())); }

private:
    static std::string Join(std::string_view a, std::string_view b) {
        std::string out;
        out.reserve(a.size() + b.size());
        out.append(a).append(b);
        return out;
    }
    const char* m_pText = "";
    size_t m_uSize = 0;
};

// One attribute; the pair of a map entry, so loops over a node's attributes
// read `[name, value]` or `first` and `second`.
struct QvXmlAttribute {
    QvXmlText first;    // the name
    QvXmlText second;   // the value
};

// The attributes of an element in name order (byte order, as std::string
// compares), as a read-only range.
class QvXmlAttributes {
public:
    QvXmlAttributes(const QvXmlAttribute* first, size_t count) : m_pFirst(first), m_uCount(count) {}
    const QvXmlAttribute* begin() const { return m_pFirst; }
    const QvXmlAttribute* end() const { return m_pFirst + m_uCount; }
    size_t size() const { return m_uCount; }
    bool empty() const { return m_uCount == 0; }

private:
    const QvXmlAttribute* m_pFirst;
    size_t m_uCount;
};

// A node of a document: made, kept and freed by its document (nodes, names
// and attribute lists come from the document's arena, so a tree costs no
// allocation per node), never by its user.
class QvXmlNode {
public:
    enum : int32_t { ELEMENT = 1, TEXT = 2 };

    QvXmlNode(const QvXmlNode&) = delete;
    QvXmlNode& operator=(const QvXmlNode&) = delete;

    int32_t GetType() const { return m_iType; }
    // The line (from 1) where the element's start tag begins in the text it
    // was read from; 0 for nodes made by code or read from the binary form.
    int32_t GetLine() const { return m_iLine; }
    bool IsElement() const { return m_iType == ELEMENT; }
    bool IsText() const { return m_iType == TEXT; }
    QvXmlNode* GetParent() const { return m_pParent; }
    QvXmlNode* GetFirstChild() const { return m_pFirstChild; }
    QvXmlNode* GetNextSibling() const { return m_pNextSibling; }
    // The tag name of an element, the text of a text node.
    const char* GetName() const { return m_name.c_str(); }
    void SetName(std::string_view name);
    QvXmlAttributes GetAttributes() const { return {m_pAttributes, m_uAttributeCount}; }

    // Null when missing.
    const char* FindAttribute(const char* name) const;
    // "" when missing.
    const char* GetAttribute(const char* name) const;
    // "0x"/"0X" values read as GetAttributeHex, others as decimal (what
    // follows the digits is ignored); 0 when missing.
    int32_t GetAttributeInt(const char* name) const;
    uint32_t GetAttributeUInt(const char* name) const;
    // "0x" and at least one hexadecimal digit, nothing else; 0 otherwise.
    int32_t GetAttributeHex(const char* name) const;
    float GetAttributeFloat(const char* name) const;
    // "true"/"false" in any case, else a non-zero decimal; false when missing.
    bool GetAttributeBool(const char* name) const;

    bool SetAttribute(const char* name, const char* value);
    // decimal: "%d" / "%u", else "0x%X".
    bool SetAttributeInt(const char* name, int32_t value, bool decimal = true);
    bool SetAttributeUInt(const char* name, uint32_t value, bool decimal = true);
    bool SetAttributeFloat(const char* name, float value);   // "%.3f"
    bool SetAttributeBool(const char* name, bool value);     // "true" / "false"
    bool RemoveAttribute(const char* name);
    // Walk the attributes in name order; false when none is left. The
    // pointers stay valid until the attribute changes.
    bool FirstAttribute(const char** name, const char** value);
    bool NextAttribute(const char** name, const char** value);

    // Appended as the last child; owned by the node's document.
    QvXmlNode* AddElement(const char* name);
    QvXmlNode* AddText(const char* text);
    // The first child element of exactly that name.
    QvXmlNode* FindElement(const char* name) const;
    // The first child element of that name, or with all every one (then
    // always true), removed with everything below it.
    bool RemoveElement(const char* name, bool all = false);
    bool RemoveText(const char* text);

    // Gives a node and everything below it back to its document, without
    // recursion.
    static void DeleteTree(QvXmlNode* node);

private:
    friend class QvXmlDoc;
    friend class QvXmlArena;
    QvXmlNode(int32_t type, QvXmlNode* parent, QvXmlArena* arena) : m_iType(type), m_pParent(parent), m_pArena(arena) {}
    QvXmlNode* Append(int32_t type, std::string_view name);
    void Unlink(QvXmlNode* child, QvXmlNode* previous);
    // The index of the attribute of that name, or where it would go.
    size_t LowerBound(std::string_view name) const;

    int32_t m_iType;
    int32_t m_iLine = 0;   // fills the padding after the type: no larger node
    QvXmlNode* m_pParent;
    QvXmlArena* m_pArena;   // the document's
    // Children are a singly linked list in document order; the last link
    // makes appending constant-time.
    QvXmlNode* m_pFirstChild = nullptr;
    QvXmlNode* m_pLastChild = nullptr;
    QvXmlNode* m_pNextSibling = nullptr;
    QvXmlText m_name;
    // A sorted array in the arena; a full one is replaced by one twice as large.
    QvXmlAttribute* m_pAttributes = nullptr;
    uint32_t m_uAttributeCount = 0;
    uint32_t m_uAttributeRoom = 0;
    uint32_t m_uAttributeCursor = 0;   // the next attribute of a walk
};

class QvXmlDoc : public QvXml {
public:
    // " version=\"1.0\" encoding=\"gb2312\"": what a new document declares.
    static const char* const DEFAULT_DECLARATION;

    QvXmlDoc();
    ~QvXmlDoc() override;

    // Through the engine file system. lookup (may be null) translates
    // language tokens (with prefix) first; when that fails the text is read
    // untranslated. Loading adds to the document: clear a used one first.
    [[nodiscard]] bool LoadFromFile(const char* path, QvTranslateLookup lookup = nullptr,
                                    const char* prefix = nullptr);
    // The whole archive from its start; document name "arc". A failed read
    // closes the archive.
    [[nodiscard]] bool LoadFromArchive(QvArchive* archive, QvTranslateLookup lookup = nullptr,
                                       const char* prefix = nullptr);
    [[nodiscard]] bool LoadFromString(const char* text, QvTranslateLookup lookup = nullptr,
                                      const char* prefix = nullptr);
    void Clear();

    // A cleared or destroyed document's memory blocks are kept (up to 32 MB
    // in all, shared by every thread) for the next document, so loading one
    // after another does not fault fresh pages in each time. The bytes kept,
    // and the call that frees them (after a burst of loading, say).
    static size_t GetSpareBlockBytes();
    static void ReleaseSpareBlocks();

    // Only on an empty document (null otherwise); becomes the current element.
    QvXmlNode* CreateRoot(const char* name);
    QvXmlNode* GetRoot() const { return m_pRoot; }
    QvXmlNode* GetCurrent() const { return m_pCurrent; }
    void SetCurrent(QvXmlNode* node) { m_pCurrent = node; }
    // The text between "<?xml" and "?>"; empty writes no declaration line.
    void SetDeclaration(const char* text) { m_strDeclaration = text ? text : ""; }
    const std::string& GetDeclaration() const { return m_strDeclaration; }

    // False (nothing written) for a document without a root, or when the archive fails.
    bool Write(QvArchive& out, bool indent);
    // Indented, through a temporary file that replaces the old one when complete.
    bool SaveToFile(const char* path);
    bool SaveToString(std::string& out, bool indent);
    // Writes or reads (by the packet's mode) the binary form. Reading clears
    // the document first, and again when the form is refused.
    bool Serialize(QvMemPacket& packet, bool withDeclaration);

    void OnDeclaration(const char* text) override;
    void OnBeginElement(const char* name) override;
    void OnEndEmptyElement() override;
    void OnAttribute(const char* name, const char* value) override;
    void OnEndElement(const char* name) override;
    void OnText(const char* text) override;

private:
    bool LoadText(std::string& text, QvTranslateLookup lookup, const char* prefix);
    // A root element from the arena (made on first use).
    QvXmlNode* NewRoot(const char* name);
    // Every node at once: the arena is emptied.
    void FreeNodes();
    void ReportLoadError(const char* docName, const char* message);
    bool HasRootToWrite() const;
    static bool ReadNode(QvMemPacket& packet, QvXmlNode& node);
    static bool WriteNode(QvMemPacket& packet, QvXmlNode& node);

    std::unique_ptr<QvXmlArena> m_pArena;   // every node, name and attribute list
    QvXmlNode* m_pRoot = nullptr;
    QvXmlNode* m_pCurrent = nullptr;
    std::string m_strDeclaration;
};

}  // namespace qv_base
