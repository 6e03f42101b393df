#pragma once
// QvIni: the engine's ini document, an ordered list of sections each holding
// an ordered list of typed items (every value kept as text). Read from a file,
// an archive or a text, queried by section and key (ASCII case ignored),
// changed, merged with a second file and written back. A quoted value is
// written with '"' and '\' escaped, which the reader undoes, so every saved
// value reads back the same. Main thread; the document owns all it holds.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_base {

class QvArchive;
class QvIni;

// Answers the text of a language key (see qvTranslateText).
using QvTranslateLookup = const char* (*)(const char* key);

enum : int32_t {
    QV_INI_BOOL = 1,
    QV_INI_INT = 2,
    QV_INI_HEX = 3,
    QV_INI_FLOAT = 4,
    QV_INI_STRING = 5,
};

class QvIniItem {
public:
    QvIniItem() = default;
    QvIniItem(std::string name, int32_t type, std::string value)
        : m_strName(std::move(name)), m_iType(type), m_strValue(std::move(value)) {}

    const std::string& GetName() const { return m_strName; }
    int32_t GetType() const { return m_iType; }
    const std::string& GetValue() const { return m_strValue; }

private:
    friend class QvIni;
    friend class QvIniSection;
    std::string m_strName;
    int32_t m_iType = 0;
    std::string m_strValue;
};

class QvIniSection {
public:
    QvIniSection(QvIni& owner, std::string name) : m_strName(std::move(name)), m_pOwner(&owner) {}
    QvIniSection(const QvIniSection&) = delete;
    QvIniSection& operator=(const QvIniSection&) = delete;

    const std::string& GetName() const { return m_strName; }
    int32_t GetItemCount() const { return int32_t(m_items.size()); }
    // An index outside the list is an assertion failure.
    QvIniItem* ItemAt(int32_t index) const;
    QvIniItem* FindItem(const char* key) const;
    // Missing: added as the int 0 when the document auto-creates, else a logged warning and null.
    QvIniItem* GetItem(const char* key);
    // As GetItem, but an empty item instead of null.
    QvIniItem& GetItemRef(const char* key);
    // One walk per section at a time.
    QvIniItem* FirstItem();
    QvIniItem* NextItem();

private:
    friend class QvIni;
    QvIniItem* Append(const char* key, int32_t type, std::string value);
    bool Remove(const char* key);

    std::string m_strName;
    std::vector<std::unique_ptr<QvIniItem>> m_items;
    std::unordered_map<std::string, QvIniItem*> m_index;   // folded key -> item
    QvIni* m_pOwner;
    size_t m_iCursor = 0;
    QvIniItem m_emptyItem;
};

class QvIni {
public:
    // kind 2 a section (no value), 1 an item.
    using EnumerateFn = bool (*)(int32_t kind, const char* name, const char* value, int32_t type, void* user);

    explicit QvIni(bool autoCreate = false);
    virtual ~QvIni();
    QvIni(const QvIni&) = delete;
    QvIni& operator=(const QvIni&) = delete;

    // Loads through the engine file system; lookup (may be null) translates
    // language tokens with prefix first. On failure the error text says why.
    [[nodiscard]] bool LoadFromFile(const char* path, QvTranslateLookup lookup = nullptr, const char* prefix = nullptr,
                                    bool autoCreate = false);
    // Reads the whole archive from its start; the caller closes it.
    [[nodiscard]] bool LoadFromArchive(QvArchive* archive, QvTranslateLookup lookup = nullptr,
                                       const char* prefix = nullptr, bool autoCreate = false);
    [[nodiscard]] bool LoadFromString(const char* text);
    // Drops the content, cursors, loaded and auto-create flags (not the name or error text).
    void Clear();

    void SetAutoCreate(bool autoCreate) { m_bAutoCreate = autoCreate; }
    bool IsAutoCreate() const { return m_bAutoCreate; }
    bool IsLoaded() const { return m_bLoaded; }
    const char* GetName() const { return m_strName.c_str(); }
    const char* GetErrorText() const { return m_strError.c_str(); }

    // A null section name means the current section. Every lookup moves the cursors.
    QvIniSection* FindSection(const char* name);
    bool FindItem(const char* section, const char* key);
    QvIniItem* FindItemPtr(const char* section, const char* key);
    int32_t GetType(const char* section, const char* key);
    const char* GetString(const char* section, const char* key);
    std::string GetStringValue(const char* section, const char* key);
    // Copies at most size - 1 bytes and terminates.
    bool GetStringBuf(const char* section, const char* key, char* buffer, int32_t size);
    // False (value untouched) when missing; otherwise converted by the item's type.
    bool GetBool(const char* section, const char* key, bool* value);
    bool GetInt(const char* section, const char* key, int32_t* value);
    bool GetDWord(const char* section, const char* key, uint32_t* value);
    bool GetFloat(const char* section, const char* key, float* value);
    bool GetInt8(const char* section, const char* key, int8_t* value);
    bool GetInt16(const char* section, const char* key, int16_t* value);
    bool GetLong(const char* section, const char* key, int32_t* value);
    // Never null: missing sections are made when auto-creating, else a warning and an empty section.
    QvIniSection* GetSection(const char* name);
    int32_t GetSectionCount() const { return int32_t(m_sections.size()); }
    QvIniSection* SectionAt(int32_t index) const;

    bool FirstSection(std::string* name);
    bool NextSection(std::string* name);
    bool FirstItem(std::string* name, std::string* value, int32_t* type);
    bool NextItem(std::string* name, std::string* value, int32_t* type);

    bool AddSection(const char* name);
    // False when the section is missing or already holds the key.
    bool AddBool(const char* section, const char* key, bool value);
    bool AddInt(const char* section, const char* key, int32_t value);
    bool AddHex(const char* section, const char* key, uint32_t value);
    bool AddFloat(const char* section, const char* key, float value);
    // A text "@>file:section:key:default" stores the value found there, or the default.
    bool AddString(const char* section, const char* key, const char* value);
    // Changes an existing item in place; a missing one is added when create is set.
    bool SetBool(const char* section, const char* key, bool value, bool create = false);
    bool SetInt(const char* section, const char* key, int32_t value, bool create = false);
    bool SetHex(const char* section, const char* key, uint32_t value, bool create = false);
    bool SetFloat(const char* section, const char* key, float value, bool create = false);
    bool SetString(const char* section, const char* key, const char* value, bool create = false);
    bool RemoveItem(const char* section, const char* key, bool all = false);
    bool RemoveSection(const char* name);
    // Items of the file replace or join this document's; on any failure nothing changes.
    bool Merge(const char* path, QvTranslateLookup lookup = nullptr, const char* prefix = nullptr);

    // Calls back for every section and item in order; false when stopped or empty.
    bool Enumerate(EnumerateFn callback, void* user);
    bool WriteToArchive(QvArchive* archive);
    // Writes a temporary file beside path and renames it over the old one when complete.
    bool SaveToFile(const char* path, bool makeWritable = false);
    // SaveToFile(name) when auto-creating, else true without writing.
    bool Save();
    // Text and a NUL; copied only when its length (NUL included) is below size.
    bool WriteToBuffer(char* buffer, int32_t size, int32_t* length);
    std::string ToString();

    // Builds the error text from the scanner's report.
    virtual void OnError(const char* docName, const char* message, int32_t line, int32_t column, const char* excerpt,
                         int32_t caret);
    virtual bool OnEnumerate(int32_t kind, const char* name, const char* value, int32_t type, void* user);

    // The reader's entry for one parsed value.
    bool AddParsed(int32_t type, const char* key, size_t keyLength, std::string value);
    void SetErrorText(std::string text) { m_strError = std::move(text); }

private:
    friend class QvIniSection;
    bool Parse(const char* text);
    bool LoadText(std::vector<char>& text, QvTranslateLookup lookup, const char* prefix);
    QvIniItem* SetItem(const char* section, const char* key, int32_t type, std::string value, bool create);
    bool AddTyped(const char* section, const char* key, int32_t type, std::string value);
    std::string ResolveReference(const char* value);
    void SelectSection(QvIniSection* section);

    std::string m_strName;
    std::string m_strError;
    std::vector<std::unique_ptr<QvIniSection>> m_sections;
    std::unordered_map<std::string, QvIniSection*> m_index;   // folded name -> section
    QvIniSection* m_pCurSection = nullptr;
    QvIniItem* m_pCurItem = nullptr;
    size_t m_iCurSectionIndex = 0;
    size_t m_iCurItemIndex = 0;
    bool m_bLoaded = false;
    bool m_bAutoCreate = false;
    std::unique_ptr<QvIniSection> m_pEmptySection;
};

// Writes one enumerated section or item as text into the archive given as user.
bool qvIniWriteLine(int32_t kind, const char* name, const char* value, int32_t type, void* user);
// "0x..." read as hexadecimal; any other character makes it 0.
uint32_t qvIniHexToInt(const char* text);

}  // namespace qv_base
