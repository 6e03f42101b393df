#pragma once
// CSkillResTable<T>: the row store of the skill and effect tables, keyed by
// the integer of the "ID" column, rows owned and never moved, walked in id
// order. Mode 0 reads data columns and may create rows; mode 1 reads the
// language columns and only fills rows that exist: a language line whose id
// has no row is reported and skipped, whether the file is the table's own or
// an overlay. A refused line is logged as "Res Table '%s': Error, line = %d,
// id = '%d'\n", left out, and the load answers false at the end. Main thread only.
#include "gs_release_expr.h"
#include "gs_release_res_line.h"
#include "qv_table.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

// One line of the csv being read (shared with the item tables).
using CSkillResLine = CReleaseResLine;

template <class T>
class CSkillResTable {
public:
    using Rows = std::map<int32_t, std::unique_ptr<T>>;

    CSkillResTable() = default;
    virtual ~CSkillResTable() = default;
    CSkillResTable(const CSkillResTable&) = delete;
    CSkillResTable& operator=(const CSkillResTable&) = delete;

    // Fills row from the line; false refuses the line.
    virtual bool LoadLine(CSkillResLine& line, T* row, int32_t mode) = 0;

    // The whole file; with overlay the table's remembered name stays.
    [[nodiscard]] bool Load(const char* fileName, int32_t mode, bool overlay) {
        qv_base::QvCsv csv;
        if (!fileName || !csv.Load(fileName)) {
            ReleaseLogError("Res Table '%s': Cannot open.\n", fileName ? fileName : "");
            return false;
        }
        return LoadCsv(csv, fileName, mode, overlay);
    }
    [[nodiscard]] bool LoadCsv(qv_base::QvCsv& csv, const char* name, int32_t mode, bool overlay) {
        const std::string fileName = name ? name : "";
        if (!overlay) m_strFileName = fileName;
        const int32_t titleLine = csv.FindLine("ID");
        if (titleLine < 0) {
            ReleaseLogError("Res Table '%s': No 'ID' title line.\n", fileName.c_str());
            return false;
        }
        csv.m_iTitleLine = titleLine;
        bool ok = true;
        for (int32_t index = titleLine + 1; index < csv.GetLineCount(); ++index) {
            const char* cell = csv.GetCellByName(index, "ID");
            if (!cell || *cell == 0) continue;
            const int32_t id = std::atoi(cell);
            if (id == 0) continue;
            CSkillResLine line(csv, index);
            std::unique_ptr<T> created;
            T* row = Find(id);
            if (!row) {
                if (mode != 0) {
                    ReleaseLogError("Res Table '%s': ID lan text '%d' not found.\n", fileName.c_str(), id);
                    continue;
                }
                created = std::make_unique<T>();
                row = created.get();
            } else if (mode == 0 && !overlay) {
                ReleaseLogError("Res Table '%s': ID '%d' dup.\n", fileName.c_str(), id);
            }
            if (!LoadLine(line, row, mode)) {
                ReleaseLogError("Res Table '%s': Error, line = %d, id = '%d'\n", fileName.c_str(), index, id);
                ok = false;
                break;   // the whole file fails at its first bad line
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
    void ClearRows() { m_mapRows.clear(); }
    const std::string& GetFileName() const { return m_strFileName; }
    size_t GetRowCount() const { return m_mapRows.size(); }
    const Rows& GetRows() const { return m_mapRows; }

private:
    Rows m_mapRows;
    std::string m_strFileName;
};
