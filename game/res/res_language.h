#pragma once
// The language store: texts of the current language by key, read from the
// five language files at start-up, looked up by GetMessageText (also the
// translator of tables that carry "$L:name$" markers). Texts are GBK bytes,
// stored and returned unchanged. One store per process. Main thread only.
#include "res_table.h"

#include <string>
#include <unordered_map>

class CLanTextTable {
public:
    // Reads one language file; with a category the keys are category + "_" + STRID.
    [[nodiscard]] bool LoadFile(const char* path, const char* category);
    // False (and nothing changed) when the key is present.
    bool AddText(const std::string& key, const std::string& text);
    // Never null: the text, else the key itself with the show-missing switch on,
    // else the fallback ("sys_find_str_error"'s text, or "ERROR").
    const char* GetText(const char* key);
    size_t GetTextCount() const { return m_mapTexts.size(); }

private:
    std::unordered_map<std::string, std::string> m_mapTexts;
    const char* m_szFallback = nullptr;
};

// Reads one language file into its store; a short-lived object.
class CGameResTableLanAgent : public CGameResTable<std::string> {
public:
    CGameResTableLanAgent(CLanTextTable& store, const char* category);
    void OnLoadKey(std::string& key) override;
    bool LoadLine(CResLine& line, std::string* row, bool overlay) override;

private:
    CLanTextTable& m_store;
    bool m_bHasCategory;
    std::string m_strPrefix;
    std::string m_strStoredKey;
};

// Makes the store when there is none, then reads the file.
[[nodiscard]] bool AddLanguageTable(const char* path, const char* category);
// The text of a key; "ERROR" while there is no store.
const char* GetMessageText(const char* key);
void ReleaseLanguageTables();
// The switch that the console command "shownotfoundstr" flips.
bool& ResShowMissingKeys();
