#include "game_csv_table.h"

#include "res_language.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

CGameCsvTable::CGameCsvTable() : m_pCsv(std::make_unique<qv_base::QvCsv>()) {}

CGameCsvTable::~CGameCsvTable() = default;

bool CGameCsvTable::Load(const std::string& fileName, const std::string& keyTitle, const std::string& category) {
    // A fresh table each time, so nothing of an earlier file survives a load
    // that fails half-way.
    m_pCsv = std::make_unique<qv_base::QvCsv>();
    m_iFirstDataLine = 0;
    // Without a category the tokens are plain language keys: an empty prefix
    // would look them up as "_key", which no language table holds.
    const char* prefix = category.empty() ? nullptr : category.c_str();
    if (!m_pCsv->Load(fileName.c_str(), &GetMessageText, prefix)) return false;
    int32_t titleLine = -1;
    int32_t keyColumn = -1;
    if (!m_pCsv->Find(keyTitle.c_str(), &titleLine, &keyColumn)) return false;
    m_pCsv->m_iTitleLine = titleLine;
    m_pCsv->m_iKeyColumn = keyColumn;
    m_iFirstDataLine = titleLine + 1;
    m_strFileName = fileName;
    m_strKeyTitle = keyTitle;
    m_strCategory = category;
    return true;
}

const char* CGameCsvTable::GetCell(int32_t line, const char* columnTitle) {
    if (line < 0 || line >= m_pCsv->GetLineCount() || !columnTitle) return "";
    const char* cell = m_pCsv->GetCellByName(line, columnTitle);
    return cell ? cell : "";
}

int32_t CGameCsvTable::GetInt(int32_t line, const char* columnTitle) {
    const long value = std::strtol(GetCell(line, columnTitle), nullptr, 10);
    // A number past 32 bits reads as the nearest bound rather than wrapping.
    return int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}
