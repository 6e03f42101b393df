#pragma once
// CReleaseResLine: one line of a csv table being read by the item and the
// skill tables: cells by column name with the C library's leading-number
// rules; a missing column reads as an empty cell.
#include "qv_table.h"

#include <cstdint>
#include <cstdlib>
#include <string>

class CReleaseResLine {
public:
    CReleaseResLine(qv_base::QvCsv& table, int32_t line) : m_table(table), m_iLine(line) {}

    const char* Cell(const char* column) const {
        const char* cell = m_table.GetCellByName(m_iLine, column);
        return cell ? cell : "";
    }
    std::string Text(const char* column) const { return Cell(column); }
    int32_t Int(const char* column) const { return std::atoi(Cell(column)); }
    double Double(const char* column) const { return std::atof(Cell(column)); }
    bool Flag(const char* column) const { return Int(column) != 0; }
    bool IsEmpty(const char* column) const { return *Cell(column) == 0; }
    qv_base::QvTableRow Row() const { return qv_base::QvTableRow{&m_table, m_iLine}; }
    int32_t GetIndex() const { return m_iLine; }

private:
    qv_base::QvCsv& m_table;
    int32_t m_iLine;
};
