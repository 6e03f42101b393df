#pragma once
// CReleaseResTable<T>: the row store of the item, skill and effect tables.
// Rows are keyed by the integer of the "ID" column, owned by the table and
// never moved (rows are cached by pointer for the table's life) and walked in
// id order. Mode 0 reads data columns and may create rows; any other mode
// reads language columns and only fills rows that exist: a line whose id has
// no row is reported ("ID lan text '%d' not found") and skipped. An overlay
// file lies over the table: its ids are not reported as duplicates and the
// table keeps its own file name. A refused line is logged as "Res Table '%s':
// Error, line = %d, id = '%d'\n" and left out; the table says whether the
// rest of the file is still read (the item tables) or the file ends there
// (the skill and effect tables), and the load answers false either way. It
// follows the game's resource tables (the same cell rules and messages) at
// the level of the library below the item and skill systems. Main thread only.
#include "gs_release_expr.h"
#include "gs_release_res_line.h"
#include "qv_table.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

template <class T>
class CReleaseResTable {
public:
    using Rows = std::map<int32_t, std::unique_ptr<T>>;
    // What a refused line does to the rest of the file.
    enum class EBadLine { Skip, Stop };

    explicit CReleaseResTable(EBadLine badLine = EBadLine::Skip) : m_eBadLine(badLine) {}
    virtual ~CReleaseResTable() = default;
    CReleaseResTable(const CReleaseResTable&) = delete;
    CReleaseResTable& operator=(const CReleaseResTable&) = delete;

    // Fills row from the line; false refuses the line (after logging why).
    virtual bool LoadLine(CReleaseResLine& line, T* row, int32_t mode) = 0;

    // True when the file was read and no line was refused.
    [[nodiscard]] bool Load(const char* fileName, int32_t mode, bool overlay,
                            qv_base::QvTranslateLookup translate = nullptr, const char* prefix = nullptr) {
        qv_base::QvCsv csv;
        if (!fileName || !csv.Load(fileName, translate, prefix)) {
            ReleaseLogError("Res Table '%s': Cannot open.\n", fileName ? fileName : "");
            return false;
        }
        return LoadCsv(csv, fileName, mode, overlay);
    }
    // The item tables' reading: the overlay is their language file (mode 1).
    [[nodiscard]] bool LoadResTable(const char* fileName, bool overlay = false,
                                    qv_base::QvTranslateLookup translate = nullptr, const char* prefix = nullptr) {
        return Load(fileName, overlay ? 1 : 0, overlay, translate, prefix);
    }
    // The same over a table already in memory (tests, fuzzing).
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
            CReleaseResLine line(csv, index);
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
                if (m_eBadLine == EBadLine::Stop) break;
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
    void ClearRows() { m_mapRows.clear(); }
    const std::string& GetFileName() const { return m_strFileName; }
    size_t GetRowCount() const { return m_mapRows.size(); }
    // Ordered by id, so every walk over the rows is the same on every run.
    const Rows& GetRows() const { return m_mapRows; }

private:
    Rows m_mapRows;
    std::string m_strFileName;
    EBadLine m_eBadLine;
};
