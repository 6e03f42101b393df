#pragma once
// CGameCsvTable: a csv table read by column title, for the tables game systems
// walk themselves (inherence, shops, chat) rather than read into rows. The
// line holding the key column's title may stand anywhere in the file; the data
// lines are those below it. Language tokens ("$L:key$") in the cells are
// translated with the category as the key prefix (none when it is empty). Each load replaces the whole table. Main
// thread only.
#include "qv_table.h"

#include <cstdint>
#include <memory>
#include <string>

class CGameCsvTable {
public:
    CGameCsvTable();
    ~CGameCsvTable();
    CGameCsvTable(const CGameCsvTable&) = delete;
    CGameCsvTable& operator=(const CGameCsvTable&) = delete;

    // Reads the file through the engine file system and finds the first cell
    // equal to keyTitle: its line is the title line, its column the key
    // column. False when the file cannot be read or the title is nowhere;
    // the table is then the new, possibly partly filled one with no data.
    [[nodiscard]] bool Load(const std::string& fileName, const std::string& keyTitle, const std::string& category);

    // The first data line (title line + 1), 0 until a load succeeds.
    int32_t GetFirstDataLine() const { return m_iFirstDataLine; }
    int32_t GetLineCount() const { return m_pCsv->GetLineCount(); }
    // Data lines run from GetFirstDataLine() up to GetLineCount(); none after a failed load.
    bool HasData() const { return m_iFirstDataLine > 0 && m_iFirstDataLine < m_pCsv->GetLineCount(); }
    const std::string& GetKeyTitle() const { return m_strKeyTitle; }
    const std::string& GetFileName() const { return m_strFileName; }
    const std::string& GetCategory() const { return m_strCategory; }

    // The cell of a line under the column of that title; "" for a missing
    // column, line or cell.
    // column, line or cell. Not const: the first read by title indexes the
    // title line.
    const char* GetCell(int32_t line, const char* columnTitle);
    // The cell's decimal value; 0 for an empty or missing cell.
    int32_t GetInt(int32_t line, const char* columnTitle);

    qv_base::QvCsv& GetCsv() { return *m_pCsv; }
    const qv_base::QvCsv& GetCsv() const { return *m_pCsv; }

private:
    int32_t m_iFirstDataLine = 0;
    std::string m_strKeyTitle;
    std::string m_strFileName;
    std::string m_strCategory;
    std::unique_ptr<qv_base::QvCsv> m_pCsv;
};
