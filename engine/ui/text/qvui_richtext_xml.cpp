// The rich-text XML reader and the split of lines at newlines.
#include "qvui_richtext.h"

#include "qv_log.h"
#include "qv_xml.h"
#include "qvui_image.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ui {
namespace {

// Read as far as the decimal reader takes it; 0 when it does not start with a number.
int32_t ReadDecimal(const char* text) {
    // strtoll stops at the limits of long long, so a number too long even for 64 bits still ends
    // in the clamps below instead of wrapping.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

// "#AARRGGBB": the first character is skipped, the rest read as hexadecimal.
bool ReadColor(const char* text, uint32_t& color) {
    // On false the colour is left untouched and the caller sets its default. The cast keeps the
    // low 32 bits, so "#1FF00FF00" reads as 0xFF00FF00.
    if (std::strlen(text) <= 1) return false;
    color = uint32_t(std::strtoull(text + 1, nullptr, 16));
    return true;
}

// Callers use the result without a null check, so a missing attribute has to read as an empty
// string.
const char* Attribute(const qv_base::QvXmlNode& node, const char* name) { return node.GetAttribute(name); }

bool IsElement(const qv_base::QvXmlNode* node, const char* name) {
    return node->IsElement() && std::strcmp(node->GetName(), name) == 0;
}

}  // namespace

// Fills the shared work item and appends a copy of it to the work line. Clearing it first matters
// because underline, centerline and the picture are set only for some types and would otherwise
// carry over from the previous item.
void QvUiRichText::ReadItem(const qv_base::QvXmlNode& node, bool fromFile) {
    SRichTextItem& item = m_WorkItem;
    item.Clear();
    const char* type = Attribute(node, "type");
    const bool isText = std::strcmp(type, "TEXT") == 0;
    const bool isImage = std::strcmp(type, "IMAGE") == 0;
    // Every item starts as TEXT and becomes IMAGE only once a picture has loaded, so a failed
    // picture still shows its text.
    item.type = SRichTextItem::TEXT;
    item.text = Attribute(node, "text");
    item.font = Attribute(node, "font");
    item.fontsize = ReadDecimal(Attribute(node, "fontsize"));
    if (!ReadColor(Attribute(node, "color"), item.color)) item.color = 0xFFFFFFFF;
    if (!ReadColor(Attribute(node, "shadowColor"), item.shadowColor)) item.shadowColor = 0;
    const char* link = Attribute(node, "hlink");
    if (*link) {
        (void)item.hlink.Parse(link);   // a malformed link leaves kind 0: shown as plain text
    }
    item.param1 = ReadDecimal(Attribute(node, "param1"));
    item.param2 = ReadDecimal(Attribute(node, "param2"));
    item.strParam = Attribute(node, "strParam");
    item.fromLocalFile = fromFile ? 1 : 0;
    if (isText) {
        item.underline = std::strcmp(Attribute(node, "underline"), "true") == 0 ? 1 : 0;
        item.centerline = std::strcmp(Attribute(node, "centerline"), "true") == 0 ? 1 : 0;
    } else if (isImage) {
        IUiImageFactory* images = m_pSource ? m_pSource->images : nullptr;
        // With several Image children, each one that loads replaces the one before, so the last
        // wins.
        for (const qv_base::QvXmlNode* child = node.GetFirstChild(); child; child = child->GetNextSibling()) {
            if (!IsElement(child, "Image") || !images) continue;
            IUiImage* picture = images->LoadImage(Attribute(*child, "File"));
            if (!picture) continue;
            const char* source = Attribute(*child, "Source");
            SUiRect rect;
            // An empty or unreadable rectangle leaves the source rectangle the image came with.
            if (*source && rect.FromString(source)) picture->SetSourceRect(rect);
            picture->SetAlpha(std::strtod(Attribute(*child, "Transparency"), nullptr));
            item.type = SRichTextItem::IMAGE;
            item.SetPicture(picture);
            picture->Release();   // the item keeps its own reference
        }
    }
    m_WorkLine.items.push_back(item);
}

// Appends to m_Lines without clearing it; that is up to the loads. A root of another name counts
// as read and adds nothing.
bool QvUiRichText::ReadRoot(const qv_base::QvXmlNode* root, bool fromFile) {
    if (!root) return false;
    if (!IsElement(root, "UiRichText")) return true;
    for (const qv_base::QvXmlNode* line = root->GetFirstChild(); line; line = line->GetNextSibling()) {
        if (!IsElement(line, "Line")) continue;
        // The work line is reused for every Line element, so the values of the previous one must
        // go first.
        m_WorkLine.wrap = 0;
        m_WorkLine.indent = 0;
        m_WorkLine.wrapIndent = 0;
        m_WorkLine.items.clear();
        for (const qv_base::QvXmlNode* items = line->GetFirstChild(); items; items = items->GetNextSibling()) {
            if (!IsElement(items, "Items")) continue;
            for (const qv_base::QvXmlNode* item = items->GetFirstChild(); item; item = item->GetNextSibling()) {
                if (IsElement(item, "Item")) ReadItem(*item, fromFile);
            }
        }
        // Reached for every Line element, so one without items still gives an empty line.
        m_Lines.push_back(m_WorkLine);
    }
    return true;
}

// Cuts a line at the first newline that has text after it and moves the rest to a new line below,
// which the outer loop then scans in turn. "ab\ncd\nef" becomes "ab" and "cd\nef", then "cd" and
// "ef".
void QvUiRichText::SplitLines() {
    // Index-based: the vectors grow while they are scanned.
    for (size_t l = 0; l < m_Lines.size(); ++l) {
        for (size_t i = 0; i < m_Lines[l].items.size(); ++i) {
            SRichTextItem& item = m_Lines[l].items[i];
            if (!item.IsText() || item.text.size() < 2) continue;
            const size_t p = item.text.find('\n');
            if (p == std::string::npos || p + 1 >= item.text.size()) continue;
            // The new line keeps its default wrap of 0, since it starts at a real newline and not
            // at a word wrap.
            SRichTextLine next;
            SRichTextItem tail = item;
            // The newline itself is dropped from both halves; the tail keeps the font, colour,
            // link and parameters of the item.
            tail.text.erase(0, p + 1);
            item.text.resize(p);
            next.items.push_back(std::move(tail));
            auto& items = m_Lines[l].items;
            for (size_t k = i + 1; k < items.size(); ++k) next.items.push_back(std::move(items[k]));
            items.resize(i + 1);
            // Inserting can move all lines in memory, so item and items must not be used after
            // this point.
            m_Lines.insert(m_Lines.begin() + std::ptrdiff_t(l + 1), std::move(next));
            break;   // the scan goes on with the new line
        }
    }
}

// Without append the old lines go before anything is read, so a failed load leaves the text empty.
// A null name is handled as an empty one and fails without touching the file system.
bool QvUiRichText::LoadFromFile(const char* fileName, bool append) {
    if (!append) Clear();
    const std::string name = fileName ? fileName : "";
    const qv_base::QvTranslateLookup lookup = m_pSource ? m_pSource->lookup : nullptr;
    const char* prefix = m_pSource && !m_pSource->lookupPrefix.empty() ? m_pSource->lookupPrefix.c_str() : nullptr;
    qv_base::QvXmlDoc doc;
    bool loaded = !name.empty() && doc.LoadFromFile(name.c_str(), lookup, prefix);
    if (!loaded && m_pSource && !name.empty()) {
        // The first path that loads wins. The document is cleared before each attempt so that
        // nothing of a failed one remains.
        for (const std::string& path : m_pSource->searchPaths) {
            doc.Clear();
            if (doc.LoadFromFile((path + name).c_str(), lookup, prefix)) {
                loaded = true;
                break;
            }
        }
    }
    if (!loaded) {
        qv_base::qvLogBaseError("[QvUiRichText::LoadFromFile] Parse file '%s'error\n", name.c_str());
        return false;
    }
    if (!ReadRoot(doc.GetRoot(), true)) {
        qv_base::qvLogBaseError("[QvUiRichText::LoadFromFile] Process file '%s'error\n", name.c_str());
        return false;
    }
    SplitLines();
    return true;
}

// Marks its items as not local, unlike LoadFromFile. The checks and the parse come before
// ReadRoot, so a refused text adds no lines.
bool QvUiRichText::LoadFromString(const char* xml, bool append) {
    if (!append) Clear();
    if (!xml || !*xml) return false;
    // Exactly 4 MiB is still accepted; the limit is checked before the parser sees the text.
    if (std::strlen(xml) > MAX_DOCUMENT_BYTES) return false;
    const qv_base::QvTranslateLookup lookup = m_pSource ? m_pSource->lookup : nullptr;
    const char* prefix = m_pSource && !m_pSource->lookupPrefix.empty() ? m_pSource->lookupPrefix.c_str() : nullptr;
    qv_base::QvXmlDoc doc;
    if (!doc.LoadFromString(xml, lookup, prefix)) return false;
    if (!ReadRoot(doc.GetRoot(), false)) return false;
    SplitLines();
    return true;
}

}  // namespace ui
