/*
 * Keeps one key-to-text map per language, filled from csv files, and answers text lookups from
 * whichever language is current. AddLanguage builds a language completely before storing it, so a
 * failed load leaves the table as it was. The first language stored becomes current until
 * SetCurrentLanguage picks another. Lookup hands back the key itself when the current language
 * lacks it.
 */
#include "qvui_language.h"

#include "qv_log.h"
#include "qv_table.h"

namespace ui {

const std::string* QvUiLanguage::Find(const std::string& key) const {
    const auto it = m_mapTexts.find(key);
    return it == m_mapTexts.end() ? nullptr : &it->second;
}

// emplace keeps the first text for a repeated key and reports false, which AddLanguage turns into
// a refusal of the whole file.
bool QvUiLanguage::Add(const std::string& key, const std::string& text) {
    return m_mapTexts.emplace(key, text).second;
}

bool QvUiLanguageTable::AddLanguage(const char* name, const char* file) {
    const std::string languageName = name ? name : "";
    if (m_mapLanguages.count(languageName) != 0 || !file) return false;
    qv_base::QvCsv table;
    if (!table.Load(file)) return false;
    int32_t titleLine = -1;
    int32_t keyColumn = -1;
    if (!table.Find("STRID", &titleLine, &keyColumn)) return false;
    // Stays -1 when the title line has no "LAN" cell; the keys are then stored with empty texts,
    // so Lookup answers "" for them and not the key.
    int32_t textColumn = -1;
    for (int32_t column = 0; column < table.GetColumnCount(); ++column) {
        const char* cell = table.GetCell(titleLine, column);
        if (cell && std::string_view(cell) == "LAN") {
            textColumn = column;
            break;
        }
    }
    auto language = std::make_unique<QvUiLanguage>(languageName);
    for (int32_t line = titleLine + 1; line < table.GetLineCount(); ++line) {
        const char* key = table.GetCell(line, keyColumn);
        if (!key || !*key) continue;
        const char* text = textColumn >= 0 ? table.GetCell(line, textColumn) : nullptr;
        if (!language->Add(key, text ? text : "")) {
            qv_base::qvLogBaseError("[UI \xd3\xef\xd1\xd4] \xb4\xe6\xd4\xda\xcf\xe0\xcd\xac\xb5\xc4\xd7\xd6\xb7\xfb"
                                    "\xb4\xae\xcb\xf7\xd2\xfd\xd4\xda\xce\xc4\xbc\xfe\"%s\"\xd6\xd0\n",
                                    file);
            return false;
        }
    }
    // Taken before the move empties the unique_ptr; the object stays at this address when the map
    // grows.
    QvUiLanguage* added = language.get();
    m_mapLanguages.emplace(languageName, std::move(language));
    if (!m_pCurrent) m_pCurrent = added;
    return true;
}

QvUiLanguage* QvUiLanguageTable::FindLanguage(const char* name) const {
    const auto it = m_mapLanguages.find(name ? name : "");
    return it == m_mapLanguages.end() ? nullptr : it->second.get();
}

bool QvUiLanguageTable::SetCurrentLanguage(const char* name) {
    QvUiLanguage* language = FindLanguage(name);
    if (!language) return false;
    m_pCurrent = language;
    return true;
}

bool QvUiLanguageTable::HasKey(const char* key, const char* languageName) const {
    const QvUiLanguage* language = (languageName && *languageName) ? FindLanguage(languageName) : m_pCurrent;
    return language && key && language->Find(key) != nullptr;
}

const char* QvUiLanguageTable::Lookup(const char* key) const {
    if (!key) return "";
    if (!m_pCurrent) return key;
    const std::string* text = m_pCurrent->Find(key);
    return text ? text->c_str() : key;
}

}  // namespace ui
