/*
 * Keeps a tree of object categories and entries and moves it to and from a binary archive and an
 * XML text. The library is itself the root category; a category owns its sub-categories, while
 * entries are owned by one flat list and categories hold plain pointers to them. The add calls and
 * both loaders create nodes through MakeCategory and MakeEntry, which keep tree and flat lists in
 * step and number nodes from two running counters. Loaders then overwrite those provisional ids
 * with the stored ones and set the counters last. The XML form carries less than the binary one:
 * id, name, file and description.
 */
#include "kbx_object_library.h"

#include "kbxb_archive_io.h"
#include "kbxb_scene.h"
#include "qv_file.h"
#include "qv_xml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Replaces the five characters XML reserves, so a value can stand between double quotes: a<"b"
// becomes a&lt;&quot;b&quot;. Other bytes pass unchanged.
void AppendEscaped(std::string& out, const std::string& text) {
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
}

void AppendAttribute(std::string& out, const char* name, const std::string& value) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendEscaped(out, value);
    out += '"';
}

// Skips text and comment nodes, such as the line breaks between tags; null when the node has no
// element child.
const qv_base::QvXmlNode* FirstElement(const qv_base::QvXmlNode& node) {
    for (const qv_base::QvXmlNode* child = node.GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        if (child->IsElement()) return child;
    return nullptr;
}

}  // namespace

// The root has id 0 and no parent, and is not entered in m_listAllCategories. LoadXml expects the
// name given here.
KbxObjectLibrary::KbxObjectLibrary() : KbxObjectCategory(nullptr, 0, "root") {}

KbxObjectLibrary::~KbxObjectLibrary() { Clear(); }

// Also frees the removed entries, so pointers to them are valid only until this call. The id
// counters stay as they are.
void KbxObjectLibrary::Clear() {
    m_listChildren.clear();
    m_listEntries.clear();
    m_listAllCategories.clear();
    m_listAllEntries.clear();
    m_listRemoved.clear();
}

// The parent owns the new category and the flat list holds a plain pointer, so whoever destroys a
// category has to take it out of both.
KbxObjectCategory* KbxObjectLibrary::MakeCategory(KbxObjectCategory* parent, const std::string& name) {
    ++m_iMaxCid;
    auto category = std::make_unique<KbxObjectCategory>(parent, uint32_t(m_iMaxCid), name);
    KbxObjectCategory* made = category.get();
    parent->m_listChildren.push_back(std::move(category));
    m_listAllCategories.push_back(made);
    return made;
}

// Ownership is the reverse of MakeCategory: the flat list owns the entry and the category refers
// to it. The raw pointer is taken before the move empties the unique_ptr.
KbxObjectEntry* KbxObjectLibrary::MakeEntry(KbxObjectCategory* category, const std::string& name,
                                            const std::string& file) {
    ++m_iMaxOid;
    auto entry = std::make_unique<KbxObjectEntry>();
    entry->m_dwId = uint32_t(m_iMaxOid);
    entry->m_strName = name;
    entry->m_strFile = file;
    KbxObjectEntry* made = entry.get();
    category->m_listEntries.push_back(made);
    m_listAllEntries.push_back(std::move(entry));
    return made;
}

// An unknown parent id puts the category under the root. Id 0 normally arrives there the same way,
// as FindCategory does not search the root itself.
KbxObjectCategory* KbxObjectLibrary::AddCategory(uint32_t parentId, const std::string& name) {
    KbxObjectCategory* parent = FindCategory(parentId);
    return MakeCategory(parent != nullptr ? parent : this, name);
}

KbxObjectEntry* KbxObjectLibrary::AddEntry(uint32_t categoryId, const std::string& name, const std::string& file) {
    KbxObjectCategory* category = FindCategory(categoryId);
    return MakeEntry(category != nullptr ? category : this, name, file);
}

KbxObjectCategory* KbxObjectLibrary::FindCategory(uint32_t id) const {
    for (KbxObjectCategory* category : m_listAllCategories)
        if (category->m_dwId == id) return category;
    return nullptr;
}

KbxObjectEntry* KbxObjectLibrary::Find(uint32_t id) const {
    for (const auto& entry : m_listAllEntries)
        if (entry->m_dwId == id) return entry.get();
    return nullptr;
}

KbxObjectCategory* KbxObjectLibrary::FindEntryCategory(uint32_t entryId) {
    // Depth first without recursion: a category before its sub-categories,
    // siblings in list order.
    std::vector<KbxObjectCategory*> stack{this};
    while (!stack.empty()) {
        KbxObjectCategory* category = stack.back();
        stack.pop_back();
        for (const KbxObjectEntry* entry : category->m_listEntries)
            if (entry->m_dwId == entryId) return category;
        // Pushed in reverse so that the first child is popped first: a root with A and B, where A
        // holds A1, is searched as root, A, A1, B.
        for (auto it = category->m_listChildren.rbegin(); it != category->m_listChildren.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

// An unknown id is ignored. The entry is unlinked from its category and kept in m_listRemoved
// instead of being destroyed, so pointers held elsewhere stay valid until Clear.
void KbxObjectLibrary::RemoveEntry(uint32_t id) {
    auto it = std::find_if(m_listAllEntries.begin(), m_listAllEntries.end(),
                           [&](const auto& entry) { return entry->m_dwId == id; });
    if (it == m_listAllEntries.end()) return;
    KbxObjectEntry* entry = it->get();
    if (KbxObjectCategory* category = FindEntryCategory(id)) {
        auto& list = category->m_listEntries;
        list.erase(std::find(list.begin(), list.end(), entry));
    }
    m_listRemoved.push_back(std::move(*it));
    // The move above left a null pointer in this node, and Find dereferences every node, so the
    // node has to go before OnEntryRemoved runs.
    m_listAllEntries.erase(it);
    OnEntryRemoved(id);
}

// True means the category is gone, which includes an id that was never there; false means it still
// has sub-categories or entries and was left alone.
bool KbxObjectLibrary::RemoveCategory(uint32_t id) {
    KbxObjectCategory* category = FindCategory(id);
    if (category == nullptr) return true;
    if (!category->m_listChildren.empty() || !category->m_listEntries.empty()) return false;
    m_listAllCategories.erase(std::find(m_listAllCategories.begin(), m_listAllCategories.end(), category));
    // Every listed category was made with a parent, so m_pParent is set here. Erasing from the
    // parent's list destroys the category, hence the flat list drops its pointer first.
    auto& siblings = category->m_pParent->m_listChildren;
    siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                [&](const auto& child) { return child.get() == category; }));
    return true;
}

// Reads or writes an entry's data after its name and file, which the caller handles. The flag
// bytes depend on the version: 1 has a single unused byte, 2 has two flags, 3 has none, and from 4
// on there are three. Flags a version lacks keep their present values.
bool KbxObjectLibrary::SerializeEntry(KbxArchiveIo& io, KbxObjectEntry& entry, uint8_t version) {
    io(entry.m_dwId);
    io.String(entry.m_strDesc);
    io.String(entry.m_strFarImage);
    if (version == 1) {
        uint8_t dropped = 0;
        io(dropped);
    } else if (version == 2) {
        io(entry.m_bRayTest)(entry.m_bSharedInstance);
    } else if (version >= 4) {
        io(entry.m_bRayTest)(entry.m_bTakeShade)(entry.m_bSharedInstance);
    }
    io(entry.m_byFlag4)(entry.m_byFlag5);
    io(entry.m_fNearFactor)(entry.m_fFarFactor);
    // Before version 3 the factors were stored squared, so a stored 9 becomes 3. Negative values
    // are raised to 0 first, as their root would be NaN.
    if (io.IsLoading() && version < 3) {
        entry.m_fNearFactor = std::sqrt(std::max(0.0f, entry.m_fNearFactor));
        entry.m_fFarFactor = std::sqrt(std::max(0.0f, entry.m_fFarFactor));
    }
    for (float& value : entry.m_afExtra) io(value);
    for (uint32_t& value : entry.m_adwExtra) io(value);
    // Not stored but derived, so it has to be set again after each load.
    entry.m_bHasFarImage = !entry.m_strFarImage.empty();
    return io.Ok();
}

// One category in the archive's direction: id, counts and description, then sub-categories, then
// entries. Each child's name precedes its record because reading needs it to create the node; the
// root's own name is not stored. The order must be the same in both branches.
bool KbxObjectLibrary::SerializeCategory(KbxArchiveIo& io, KbxObjectCategory& category, uint8_t version,
                                         int32_t depth) {
    uint16_t childCount = uint16_t(category.m_listChildren.size());
    uint16_t entryCount = uint16_t(category.m_listEntries.size());
    io(category.m_dwId)(childCount);
    io.String(category.m_strDesc);
    io(entryCount);
    if (!io.Ok()) return false;
    if (!io.IsLoading()) {
        for (auto& child : category.m_listChildren) {
            io.String(child->m_strName);
            if (!SerializeCategory(io, *child, version, depth + 1)) return false;
        }
        for (KbxObjectEntry* entry : category.m_listEntries) {
            io.String(entry->m_strName);
            io.String(entry->m_strFile);
            if (!SerializeEntry(io, *entry, version)) return false;
        }
        return io.Ok();
    }
    // Smallest records: a category 16 bytes with its name, an entry 62.
    if (depth >= MAX_DEPTH || int64_t(childCount) * 16 + int64_t(entryCount) * 62 > io.Left()) {
        // The 16 bytes are 4 + 4 for two empty strings, 4 for the id and 2 + 2 for the counts. Two
        // sub-categories and three entries thus need at least 32 + 186 = 218 bytes, and a false
        // count is refused before any node is made.
        KbxSceneError("KbxObjectLibrary::Serialize: category %u with %u sub-categories and %u entries at depth %d "
                      "does not fit the %lld bytes left\n",
                      category.m_dwId, childCount, entryCount, depth, static_cast<long long>(io.Left()));
        return false;
    }
    for (uint16_t i = 0; i < childCount; ++i) {
        std::string name;
        io.String(name);
        if (!io.Ok()) return false;
        // The id given here is provisional; the recursive call replaces it with the stored one.
        KbxObjectCategory* child = MakeCategory(&category, name);
        if (!SerializeCategory(io, *child, version, depth + 1)) return false;
    }
    for (uint16_t i = 0; i < entryCount; ++i) {
        std::string name;
        std::string file;
        io.String(name);
        io.String(file);
        if (!io.Ok()) return false;
        KbxObjectEntry* entry = MakeEntry(&category, name, file);
        if (!SerializeEntry(io, *entry, version)) return false;
    }
    return io.Ok();
}

// Loading replaces the whole content, and a refused version or damaged data leaves the library
// empty. Writing always uses the current VERSION.
bool KbxObjectLibrary::Serialize(qv_base::QvArchive* archive) {
    KbxArchiveIo io(archive);
    uint8_t version = VERSION;
    if (io.IsLoading()) {
        Clear();
        // Clear empties only the lists, so the root's own id and description are reset here.
        m_dwId = 0;
        m_strDesc.clear();
        io(version);
        if (!io.Ok() || version < 1 || version > VERSION) {
            KbxSceneError("KbxObjectLibrary::Serialize: version %u, known are 1..%u\n", version, VERSION);
            return false;
        }
    } else {
        io(version);
    }
    bool ok = SerializeCategory(io, *this, version, 0);
    uint32_t maxCid = uint32_t(m_iMaxCid);
    uint32_t maxOid = uint32_t(m_iMaxOid);
    io(maxCid)(maxOid);
    ok = ok && io.Ok();
    if (io.IsLoading()) {
        if (!ok) {
            KbxSceneError("KbxObjectLibrary::Serialize: object library cut short or damaged\n");
            Clear();
            return false;
        }
        // Creating the nodes advanced both counters, so the stored values go in last. They can
        // exceed the highest id present, which keeps the ids of removed nodes from being given out
        // again.
        m_iMaxCid = int32_t(maxCid);
        m_iMaxOid = int32_t(maxOid);
    }
    return ok;
}

// Fills a category that already exists from its element and creates what lies below it. Elements
// with other names are skipped, and the depth limit bounds the recursion.
bool KbxObjectLibrary::ReadXmlCategory(const qv_base::QvXmlNode& node, KbxObjectCategory& category, int32_t depth) {
    if (depth >= MAX_DEPTH) {
        KbxSceneError("KbxObjectLibrary::LoadXml: categories nested deeper than %d\n", MAX_DEPTH);
        return false;
    }
    category.m_dwId = uint32_t(node.GetAttributeInt("idx"));
    category.m_strDesc = node.GetAttribute("desc");
    for (const qv_base::QvXmlNode* child = node.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (!child->IsElement()) continue;
        if (std::strcmp(child->GetName(), "category") == 0) {
            KbxObjectCategory* made = MakeCategory(&category, child->GetAttribute("name"));
            if (!ReadXmlCategory(*child, *made, depth + 1)) return false;
        } else if (std::strcmp(child->GetName(), "object") == 0) {
            KbxObjectEntry* entry = MakeEntry(&category, child->GetAttribute("name"), child->GetAttribute("file"));
            entry->m_dwId = uint32_t(child->GetAttributeInt("idx"));
            entry->m_strDesc = child->GetAttribute("desc");
        }
    }
    return true;
}

// Accepts a kbx_objects root whose first element is the category named root; that element fills
// the library itself instead of becoming a child. Unlike Serialize, it does not call Clear first.
bool KbxObjectLibrary::LoadXml(const char* path) {
    qv_base::QvXmlDoc doc;
    if (!doc.LoadFromFile(path)) {
        KbxSceneError("KbxObjectLibrary::LoadXml: cannot read [%s]\n", path);
        return false;
    }
    const qv_base::QvXmlNode* root = doc.GetRoot();
    const qv_base::QvXmlNode* first = root != nullptr ? FirstElement(*root) : nullptr;
    if (root == nullptr || std::strcmp(root->GetName(), "kbx_objects") != 0 || first == nullptr ||
        std::strcmp(first->GetName(), "category") != 0 || std::strcmp(first->GetAttribute("name"), "root") != 0) {
        KbxSceneError("KbxObjectLibrary::LoadXml: [%s] is not an object library\n", path);
        return false;
    }
    const bool ok = ReadXmlCategory(*first, *this, 0);
    m_iMaxCid = root->GetAttributeInt("maxcid");
    m_iMaxOid = root->GetAttributeInt("maxoid");
    return ok;
}

void KbxObjectLibrary::WriteXmlCategory(std::string& out, const KbxObjectCategory& category) const {
    out += "<category";
    // Ids are written as signed numbers to match GetAttributeInt on reading: 0xFFFFFFFF goes out
    // as -1 and converts back to the same id.
    AppendAttribute(out, "idx", std::to_string(int32_t(category.m_dwId)));
    AppendAttribute(out, "name", category.m_strName);
    AppendAttribute(out, "desc", category.m_strDesc);
    out += ">\n";
    for (const auto& child : category.m_listChildren) WriteXmlCategory(out, *child);
    for (const KbxObjectEntry* entry : category.m_listEntries) {
        out += "<object";
        AppendAttribute(out, "idx", std::to_string(int32_t(entry->m_dwId)));
        AppendAttribute(out, "name", entry->m_strName);
        AppendAttribute(out, "file", entry->m_strFile);
        AppendAttribute(out, "desc", entry->m_strDesc);
        out += "/>\n";
    }
    out += "</category>\n";
}

bool KbxObjectLibrary::SaveXml(const char* path) {
    std::string out = "<?xml version=\"1.0\"?>\n";
    char head[100];
    // The text takes 34 characters and two 32-bit numbers at most 11 each, 56 in all, so the
    // buffer has room to spare.
    std::snprintf(head, sizeof(head), "<kbx_objects maxcid=\"%d\" maxoid=\"%d\">\n", m_iMaxCid, m_iMaxOid);
    out += head;
    WriteXmlCategory(out, *this);
    out += "</kbx_objects>\n";
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    if (fs == nullptr) return false;
    // The whole text is built before the file is touched, and the callback reports success only
    // when every byte was taken.
    const bool ok = qv_base::qvWriteFileSafely(*fs, path, true, [&](qv_base::QvArchive& archive) {
        return archive.Serialize(out.data(), int32_t(out.size())) == int32_t(out.size());
    });
    if (!ok) KbxSceneError("KbxObjectLibrary::SaveXml: cannot write [%s]\n", path);
    return ok;
}
