/*
 * Fills one process-wide text store from language files and answers lookups from it. For each file
 * a temporary CGameResTableLanAgent walks the lines: OnLoadKey builds the prefixed key, then
 * LoadLine stores the text under it.
 */
#include "res_language.h"

#include <memory>

namespace {
std::unique_ptr<CLanTextTable> g_pLanTextTable;
bool g_bShowMissingKeys = false;
}  // namespace

bool& ResShowMissingKeys() { return g_bShowMissingKeys; }

CGameResTableLanAgent::CGameResTableLanAgent(CLanTextTable& store, const char* category)
    : m_store(store), m_bHasCategory(category != nullptr),
      m_strPrefix(category ? std::string(category) + "_" : std::string()) {}

// The key itself stays unprefixed for the table: with category "ui", "HELLO" is stored as
// "ui_HELLO".
void CGameResTableLanAgent::OnLoadKey(std::string& key) { m_strStoredKey = m_strPrefix + key; }

bool CGameResTableLanAgent::LoadLine(CResLine& line, std::string* row, bool) {
    *row = line.Text("LAN");
    // A duplicate is logged but the line still counts as read, and the earlier text stays.
    if (!m_store.AddText(m_strStoredKey, *row)) {
        ResLogError("Lan '%s' id %s dup.\n", line.GetFileName().c_str(), m_strStoredKey.c_str());
    }
    return true;
}

bool CLanTextTable::LoadFile(const char* path, const char* category) {
    CGameResTableLanAgent agent(*this, category);
    return agent.LoadResTableByKey(path);
}

bool CLanTextTable::AddText(const std::string& key, const std::string& text) {
    return m_mapTexts.emplace(key, text).second;
}

const char* CLanTextTable::GetText(const char* key) {
    if (!key) key = "";
    auto it = m_mapTexts.find(key);
    if (it != m_mapTexts.end()) return it->second.c_str();
    // Hands back the caller's own pointer, valid only as long as the caller's key.
    if (g_bShowMissingKeys) return key;
    // Looked up once and kept. The pointer stays good as the map grows, because rehashing does not
    // move its elements and nothing erases them.
    if (!m_szFallback) {
        auto fallback = m_mapTexts.find("sys_find_str_error");
        m_szFallback = fallback != m_mapTexts.end() ? fallback->second.c_str() : "ERROR";
    }
    return m_szFallback;
}

bool AddLanguageTable(const char* path, const char* category) {
    if (!g_pLanTextTable) g_pLanTextTable = std::make_unique<CLanTextTable>();
    return g_pLanTextTable->LoadFile(path, category);
}

const char* GetMessageText(const char* key) {
    return g_pLanTextTable ? g_pLanTextTable->GetText(key) : "ERROR";
}

void ReleaseLanguageTables() { g_pLanTextTable.reset(); }
