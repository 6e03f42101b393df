#pragma once
// QvUiLanguageTable: the texts of the UI's own files by language. One csv file
// per language: the line holding a cell "STRID" is the title line; every later
// line gives a key (column "STRID") and its text (column "LAN"). Lookups answer
// from the current language and fall back to the key itself. Owned by the
// desktop. Main thread only.
#include <memory>
#include <string>
#include <unordered_map>

namespace ui {

class QvUiLanguage {
public:
    explicit QvUiLanguage(std::string name) : m_strName(std::move(name)) {}
    const std::string& GetName() const { return m_strName; }
    // Null when the key is missing.
    const std::string* Find(const std::string& key) const;
    // False when the key is already there.
    bool Add(const std::string& key, const std::string& text);
    size_t GetCount() const { return m_mapTexts.size(); }

private:
    std::string m_strName;
    std::unordered_map<std::string, std::string> m_mapTexts;
};

class QvUiLanguageTable {
public:
    // Loads the file as the language `name`; false when the name is taken, the
    // file cannot be read, has no "STRID" title or repeats a key (logged).
    // The first language added becomes current.
    [[nodiscard]] bool AddLanguage(const char* name, const char* file);
    QvUiLanguage* FindLanguage(const char* name) const;
    [[nodiscard]] bool SetCurrentLanguage(const char* name);
    QvUiLanguage* GetCurrentLanguage() const { return m_pCurrent; }
    // Whether the named language (the current one for an empty name) has the key.
    bool HasKey(const char* key, const char* language) const;
    // The current language's text for the key, else the key itself. The
    // answer stays valid until the table changes or the key text is freed.
    const char* Lookup(const char* key) const;

private:
    QvUiLanguage* m_pCurrent = nullptr;
    std::unordered_map<std::string, std::unique_ptr<QvUiLanguage>> m_mapLanguages;
};

}  // namespace ui
