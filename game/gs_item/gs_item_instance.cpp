#include "gs_item_instance.h"

#include "qv_log.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

std::unordered_map<int32_t, SItemAttrib>& AttribRows() {
    static std::unordered_map<int32_t, SItemAttrib> rows;
    return rows;
}

bool ParseInt(std::string_view text, int32_t& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

}  // namespace

const CItemClass* CItemInstance::GetItemClass() const {
    if (!m_pClass) m_pClass = GetItemSystem()->FindItemClass(m_nClassId);
    return m_pClass;
}

int32_t CItemInstance::GetItemLevel() const {
    const int32_t level = GetItemType() == 2 ? m_nBaseLevel + 2 * m_nUpgradeLevel - 2 : m_nBaseLevel + m_nUpgradeLevel - 1;
    return std::max(1, level);
}

int32_t CItemInstance::GetItemType() const {
    const CItemClass* row = GetItemClass();
    return row ? row->m_Type : 0;
}

int32_t GetItemExtraLevel(const CItemInstance* item) {
    if (!item) return 0;
    return item->GetItemType() == 2 ? 2 * item->m_cExtraLevel : item->m_cExtraLevel;
}

const SItemAttrib* CItemAttribMgr::Find(int32_t id) {
    if (id == 0) return nullptr;
    const auto it = AttribRows().find(id);
    return it == AttribRows().end() ? nullptr : &it->second;
}
void CItemAttribMgr::Add(const SItemAttrib& row) { AttribRows()[row.m_nId] = row; }
void CItemAttribMgr::Clear() { AttribRows().clear(); }

bool SCreateItem::LoadFromString(std::string_view text) {
    SCreateItem spec;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(pos, end - pos);
        pos = end + 1;
        if (piece.empty()) {
            if (end == text.size()) break;
            continue;
        }
        const size_t eq = piece.find('=');
        if (eq == std::string_view::npos) return false;
        const std::string_view key = piece.substr(0, eq);
        int32_t value = 0;
        if (!ParseInt(piece.substr(eq + 1), value)) return false;
        struct Field {
            const char* key;
            int32_t SCreateItem::*field;
        };
        static const Field fields[] = {
            {"$", &SCreateItem::money},      {"exp", &SCreateItem::exp},     {"nimbus", &SCreateItem::nimbus},
            {"i", &SCreateItem::classId},    {"%", &SCreateItem::count},     {"c", &SCreateItem::colour},
            {"L", &SCreateItem::level},      {"upL", &SCreateItem::upLevel}, {"smL", &SCreateItem::smithLevel},
            {"b", &SCreateItem::bind},       {"att", &SCreateItem::attrib},  {"t", &SCreateItem::time},
        };
        bool known = false;
        for (const Field& f : fields) {
            if (key == f.key) {
                spec.*f.field = value;
                known = true;
                break;
            }
        }
        if (!known)
            qv_base::qvLogBaseError("SCreateItem: unknown key '%.*s' ignored\n", int(key.size()), key.data());
        if (end == text.size()) break;
    }
    if (spec.classId == 0 || spec.count < 1) return false;
    *this = spec;
    return true;
}

bool SCreateItem::SaveToString(std::string& out) const {
    if (classId == 0 || count < 1) return false;
    out.clear();
    auto put = [&out](const char* key, int32_t value) {
        if (value == 0) return;
        if (!out.empty()) out += ';';
        out += key;
        out += '=';
        out += std::to_string(value);
    };
    put("$", money);
    put("exp", exp);
    put("nimbus", nimbus);
    put("i", classId);
    if (count != 1) put("%", count);
    put("c", colour);
    put("L", level);
    put("upL", upLevel);
    put("smL", smithLevel);
    put("b", bind);
    put("att", attrib);
    put("t", time);
    return true;
}

void CGsItem::AddItemClass(const CItemClass& row) { m_classes[row.m_nId] = row; }
void CGsItem::ClearItemClasses() { m_classes.clear(); }

const CItemClass* CGsItem::FindItemClass(int32_t classId) const {
    const auto it = m_classes.find(classId);
    return it == m_classes.end() ? nullptr : &it->second;
}

std::unique_ptr<CItemInstance> CGsItem::CreateItem(int32_t classId, int32_t level, int32_t bind, int32_t time) {
    const CItemClass* row = FindItemClass(classId);
    if (!row) return nullptr;
    auto item = std::make_unique<CItemInstance>(classId);
    item->m_dwRuntimeId = m_dwNextRuntimeId++;
    item->m_nColour = row->m_nColour;
    item->m_nBaseLevel = level >= 1 && level <= 99 ? level : row->m_nLevel;
    item->m_nBind = bind >= 0 && bind <= 3 ? bind : 0;
    item->m_nTime = time;
    ++m_nCreated;
    return item;
}

std::unique_ptr<CItemInstance> CGsItem::CreateItemEx(int32_t classId, int32_t colour, int32_t attribId, int32_t bind,
                                                     int32_t level, int32_t time) {
    std::unique_ptr<CItemInstance> item = CreateItem(classId, level, bind, time);
    if (!item) return nullptr;
    if (colour >= 1 && colour <= 7) item->m_nColour = colour;
    item->m_nAttribId = attribId;
    return item;
}

const char* CGsItem::GetItemTypeKey(int32_t type) {
    static const char* const keys[] = {"MSG_ITEM_TYPE_1", "MSG_ITEM_TYPE_2", "MSG_ITEM_TYPE_3",
                                       "MSG_ITEM_TYPE_4", "MSG_ITEM_TYPE_5", "MSG_ITEM_TYPE_6"};
    if (type >= 1 && type <= 6) return keys[type - 1];
    return type == 7 ? "MSG_ITEM_TYPE_ERROR" : "MSG_ITEM_TYPE_UNKNOWN";
}

CGsItem* GetItemSystem() {
    static CGsItem system;
    return &system;
}
