#pragma once
// CGameResTable<T>: the row store every csv table of the game derives from.
// Rows are keyed by the integer of the "ID" column (or the text of "STRID" for
// the language files), owned by the table and never moved, so pointers to them
// stay valid for the table's life. A derived table fills one row per line in
// LoadLine. A line that LoadLine refuses is logged with its file, line and
// column and left out; the load goes on with the next line and answers false
// at the end. Main thread only.
#include "qv_log.h"
#include "qv_table.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One line of the csv being read: cells by column name, read with the C
// library's leading-number rules, and the refusal that names the column.
class CResLine {
public:
    CResLine(qv_base::QvCsv& table, int32_t line, const std::string& fileName)
        : m_table(table), m_iLine(line), m_strFileName(fileName) {}

    // "" for a column the file does not have.
    const char* Cell(const char* column) const { return m_table.GetCellByName(m_iLine, column); }
    std::string Text(const char* column) const { return Cell(column); }
    int32_t Int(const char* column) const { return std::atoi(Cell(column)); }
    float Float(const char* column) const;
    double Double(const char* column) const { return std::atof(Cell(column)); }
    bool Flag(const char* column) const { return Int(column) != 0; }
    bool IsEmpty(const char* column) const { return *Cell(column) == 0; }

    // Logs the reason (a printf format) and then where it was found, and
    // answers false, so a reader can `return line.Refuse(...)`.
    [[gnu::format(printf, 3, 4)]] bool Refuse(const char* column, const char* format, ...) const;

    int32_t GetIndex() const { return m_iLine; }
    const std::string& GetFileName() const { return m_strFileName; }
    qv_base::QvCsv& GetTable() const { return m_table; }

private:
    qv_base::QvCsv& m_table;
    int32_t m_iLine;
    const std::string& m_strFileName;
};

// Logging of the resource module: every message goes to the engine's root log.
[[gnu::format(printf, 1, 2)]] void ResLogError(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void ResLogWarn(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void ResLogInfo(const char* format, ...);

// Cell helpers shared by the readers.
// The pieces of text between ";" (or the given separators).
std::vector<std::string> ResSplit(const std::string& text, bool skipEmpty, const char* separators = ";");
std::vector<int32_t> ResSplitInt(const std::string& text, bool skipEmpty);
std::vector<float> ResSplitFloat(const std::string& text, bool skipEmpty);
// A table coordinate times 20.0, truncated toward zero and kept in range.
int32_t ResScalePosition(double value);
// A decimal truncated toward zero, kept in the int32 range.
int32_t ResTruncate(double value);

template <class T>
class CGameResTable {
public:
    CGameResTable() = default;
    virtual ~CGameResTable() = default;
    CGameResTable(const CGameResTable&) = delete;
    CGameResTable& operator=(const CGameResTable&) = delete;

    virtual void Clear() {}
    virtual void OnLoadKey(std::string& key) { (void)key; }
    // Fills row from the line; false refuses the line (after line.Refuse).
    virtual bool LoadLine(CResLine& line, T* row, bool overlay) = 0;

    // Rows keyed by "ID". True when the file was read and no line was refused.
    [[nodiscard]] bool LoadResTable(const char* fileName, bool overlay = false,
                                    qv_base::QvTranslateLookup translate = nullptr, const char* prefix = nullptr) {
        return Load(Mode::Id, fileName, overlay, translate, prefix);
    }
    // Rows keyed by the text of "STRID".
    [[nodiscard]] bool LoadResTableByKey(const char* fileName, bool overlay = false,
                                         qv_base::QvTranslateLookup translate = nullptr,
                                         const char* prefix = nullptr) {
        return Load(Mode::Key, fileName, overlay, translate, prefix);
    }
    // Adds the rows of another file by "ID" without the duplicate and overlay checks.
    [[nodiscard]] bool AppendResTable(const char* fileName, bool overlay = false,
                                      qv_base::QvTranslateLookup translate = nullptr, const char* prefix = nullptr) {
        return Load(Mode::Append, fileName, overlay, translate, prefix);
    }

    T* Find(int32_t id) const {
        auto it = m_mapRows.find(id);
        return it == m_mapRows.end() ? nullptr : it->second.get();
    }
    T* FindByKey(const std::string& key) const {
        auto it = m_mapKeys.find(key);
        return it == m_mapKeys.end() ? nullptr : it->second.get();
    }
    const std::string& GetFileName() const { return m_strFileName; }
    size_t GetRowCount() const { return m_mapRows.size() + m_mapKeys.size(); }
    const std::unordered_map<int32_t, std::unique_ptr<T>>& GetRows() const { return m_mapRows; }
    const std::unordered_map<std::string, std::unique_ptr<T>>& GetKeyRows() const { return m_mapKeys; }

protected:
    // A row made outside a file, under its key; false (row dropped) when the key is taken.
    bool InsertRow(int32_t id, std::unique_ptr<T> row) {
        if (!row || m_mapRows.count(id) != 0) return false;
        m_mapRows.emplace(id, std::move(row));
        return true;
    }

private:
    enum class Mode { Id, Key, Append };

    bool Load(Mode mode, const char* fileName, bool overlay, qv_base::QvTranslateLookup translate,
              const char* prefix);

    std::unordered_map<int32_t, std::unique_ptr<T>> m_mapRows;
    std::unordered_map<std::string, std::unique_ptr<T>> m_mapKeys;
    std::string m_strFileName;
};

template <class T>
bool CGameResTable<T>::Load(Mode mode, const char* fileName, bool overlay, qv_base::QvTranslateLookup translate,
                            const char* prefix) {
    const std::string name = fileName ? fileName : "";
    if (mode != Mode::Append) m_strFileName = name;
    const bool byKey = mode == Mode::Key;
    const bool checks = mode != Mode::Append;
    const char* title = byKey ? "STRID" : "ID";

    qv_base::QvCsv csv;
    if (!fileName || !csv.Load(fileName, translate, prefix)) {
        if (checks) ResLogError("Res Table '%s': Cannot open.\n", name.c_str());
        return false;
    }
    const int32_t titleLine = csv.FindLine(title);
    if (titleLine < 0) {
        ResLogError("Res Table '%s': No '%s' title line.\n", name.c_str(), title);
        return false;
    }
    bool ok = true;
    for (int32_t index = titleLine + 1; index < csv.GetLineCount(); ++index) {
        const char* cell = csv.GetCellByName(index, title);
        if (*cell == 0) continue;
        CResLine line(csv, index, name);
        std::unique_ptr<T> created;
        T* row = nullptr;
        if (byKey) {
            std::string key = cell;
            OnLoadKey(key);
            auto it = m_mapKeys.find(key);
            if (it == m_mapKeys.end()) {
                if (overlay) {
                    ResLogError("Res Table '%s': ID lan text %s not found.\n", name.c_str(), key.c_str());
                    continue;
                }
                created = std::make_unique<T>();
                row = created.get();
            } else {
                if (!overlay) ResLogError("Res Table '%s': ID '%s' dup.\n", name.c_str(), key.c_str());
                row = it->second.get();
            }
            if (!LoadLine(line, row, overlay)) {
                ResLogInfo("Res Table '%s': Error, line = %d, id = '%s'\n", name.c_str(), index, key.c_str());
                ok = false;
                continue;
            }
            if (created) m_mapKeys.emplace(key, std::move(created));
            continue;
        }
        const int32_t id = std::atoi(cell);
        if (id == 0) continue;
        auto it = m_mapRows.find(id);
        if (it == m_mapRows.end()) {
            if (checks && overlay) {
                ResLogError("Res Table '%s': ID lan text '%d' not found.\n", name.c_str(), id);
                continue;
            }
            created = std::make_unique<T>();
            row = created.get();
        } else {
            if (checks && !overlay) ResLogError("Res Table '%s': ID '%d' dup.\n", name.c_str(), id);
            row = it->second.get();
        }
        if (!LoadLine(line, row, overlay)) {
            ResLogInfo("Res Table '%s': Error, line = %d, id = '%d'\n", name.c_str(), index, id);
            ok = false;
            continue;
        }
        if (created) m_mapRows.emplace(id, std::move(created));
    }
    return ok;
}
