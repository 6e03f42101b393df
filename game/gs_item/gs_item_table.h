#pragma once
// CItemResTable<T>: the row store of the item tables. Rows are keyed by the
// integer of the "ID" column, owned by the table and never moved, so class
// and attribute rows can be cached by pointer for the table's life. A derived
// table fills one row per line in LoadLine; a refused line is logged as
// "Res Table '%s': Error, line = %d, id = '%d'\n", left out, and the load
// answers false at the end. In overlay mode only rows that exist are visited
// and unknown ids are reported. It follows the game's resource tables (the
// same cell rules and messages) at the level of the item library, which the
// game objects build on. Main thread only.
#include "gs_release_expr.h"
#include "gs_release_res_line.h"
#include "qv_table.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One line of the csv being read (shared with the skill tables).
using CItemResLine = CReleaseResLine;

// Cell helpers of the item tables.
// The pieces between ";"; empty pieces kept (an empty text gives one empty piece) or skipped.
std::vector<std::string> ItemSplit(const std::string& text, bool skipEmpty);
// Each piece as a leading integer (an empty piece gives 0 unless skipped).
std::vector<int32_t> ItemSplitInt(const std::string& text, bool skipEmpty);
std::vector<double> ItemSplitDouble(const std::string& text, bool skipEmpty);

// The message-text lookup the item tables translate "$L:key$" cells with and
// the item texts come from; installed at start-up by whoever loads the
// language tables. Without one a key is its own text.
void SetItemTextLookup(qv_base::QvTranslateLookup lookup);
qv_base::QvTranslateLookup GetItemTextLookup();
const char* GetItemText(const char* key);

template <class T>
class CItemResTable {
public:
    CItemResTable() = default;
    virtual ~CItemResTable() = default;
    CItemResTable(const CItemResTable&) = delete;
    CItemResTable& operator=(const CItemResTable&) = delete;

    // Fills row from the line; false refuses the line (after logging why).
    virtual bool LoadLine(CItemResLine& line, T* row, bool overlay) = 0;

    // True when the file was read and no line was refused.
    [[nodiscard]] bool LoadResTable(const char* fileName, bool overlay = false,
                                    qv_base::QvTranslateLookup translate = nullptr, const char* prefix = nullptr) {
        qv_base::QvCsv csv;
        if (!fileName || !csv.Load(fileName, translate, prefix)) {
            ReleaseLogError("Res Table '%s': Cannot open.\n", fileName ? fileName : "");
            return false;
        }
        return LoadCsv(csv, fileName, overlay);
    }
    // The same over a table already in memory (tests, fuzzing).
    [[nodiscard]] bool LoadCsv(qv_base::QvCsv& csv, const char* name, bool overlay) {
        m_strFileName = name ? name : "";
        const int32_t titleLine = csv.FindLine("ID");
        if (titleLine < 0) {
            ReleaseLogError("Res Table '%s': No 'ID' title line.\n", m_strFileName.c_str());
            return false;
        }
        csv.m_iTitleLine = titleLine;
        bool ok = true;
        for (int32_t index = titleLine + 1; index < csv.GetLineCount(); ++index) {
            const char* cell = csv.GetCellByName(index, "ID");
            if (!cell || *cell == 0) continue;
            const int32_t id = std::atoi(cell);
            if (id == 0) continue;
            CItemResLine line(csv, index);
            std::unique_ptr<T> created;
            T* row = nullptr;
            auto it = m_mapRows.find(id);
            if (it == m_mapRows.end()) {
                if (overlay) {
                    ReleaseLogError("Res Table '%s': ID lan text '%d' not found.\n", m_strFileName.c_str(), id);
                    continue;
                }
                created = std::make_unique<T>();
                row = created.get();
            } else {
                if (!overlay) ReleaseLogError("Res Table '%s': ID '%d' dup.\n", m_strFileName.c_str(), id);
                row = it->second.get();
            }
            if (!LoadLine(line, row, overlay)) {
                ReleaseLogError("Res Table '%s': Error, line = %d, id = '%d'\n", m_strFileName.c_str(), index, id);
                ok = false;
                continue;
            }
            if (created) m_mapRows.emplace(id, std::move(created));
        }
        return ok;
    }

    T* Find(int32_t id) const {
        auto it = m_mapRows.find(id);
        return it == m_mapRows.end() ? nullptr : it->second.get();
    }
    // Adds a row made elsewhere (embedding and tests); replaces one of the same id.
    T* Add(int32_t id, std::unique_ptr<T> row) {
        T* raw = row.get();
        m_mapRows[id] = std::move(row);
        return raw;
    }
    const std::string& GetFileName() const { return m_strFileName; }
    size_t GetRowCount() const { return m_mapRows.size(); }
    // Ordered by id, so every walk over the rows is the same on every run.
    const std::map<int32_t, std::unique_ptr<T>>& GetRows() const { return m_mapRows; }

private:
    std::map<int32_t, std::unique_ptr<T>> m_mapRows;
    std::string m_strFileName;
};
