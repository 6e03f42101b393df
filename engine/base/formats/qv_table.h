#pragma once
// QvTable: a text file of separated cells held in memory as a grid of lines
// and columns; QvCsv is the comma-separated form every game table uses. The
// text is kept in one buffer and cut in place into NUL-terminated cells, which
// are answered by position, by the name in a title line or by a key.
// QvTableLoader turns the lines of a csv file into records. Main thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv_base {

class QvArchive;
class QvTable;

// Answers the text of a language key (see qvTranslateText).
using QvTranslateLookup = const char* (*)(const char* key);

struct QvTableRow {
    QvTable* m_pTable = nullptr;
    int32_t m_iLine = -1;   // -1: no row
    bool IsValid() const { return m_iLine >= 0; }
};

class QvTable {
public:
    explicit QvTable(char separator);
    virtual ~QvTable();
    QvTable(const QvTable&) = delete;
    QvTable& operator=(const QvTable&) = delete;

    // Through the engine file system; false when missing or unreadable (the table is then empty).
    [[nodiscard]] bool Load(const char* path, QvTranslateLookup lookup = nullptr, const char* prefix = nullptr);
    // Reads the whole archive from its start; the caller closes it.
    [[nodiscard]] bool LoadFromArchive(QvArchive* archive, QvTranslateLookup lookup = nullptr,
                                       const char* prefix = nullptr);
    // Parses a text held by the caller (copied); file name "arc".
    [[nodiscard]] bool LoadFromText(const char* text, size_t length);
    void Clear();

    char GetSeparator() const { return m_cSeparator; }
    const std::string& GetFileName() const { return m_strFileName; }
    int32_t GetLineCount() const { return m_iLineCount; }
    int32_t GetColumnCount() const { return m_iColumnCount; }
    int32_t GetTitleLine() const { return m_iTitleLine; }
    int32_t GetKeyColumn() const { return m_iKeyColumn; }

    // Null outside the grid, "" for a cell missing on a short line.
    const char* GetCell(int32_t line, int32_t column) const;
    // The cell under the title-line column of that name; "" when there is none.
    const char* GetCellByName(int32_t line, const char* columnName);
    // The first cell equal to text, line by line.
    bool Find(const char* text, int32_t* line, int32_t* column) const;
    int32_t FindLine(const char* text) const;
    int32_t FindColumn(const char* text) const;
    // The first line whose key-column cell equals key, or the null row.
    QvTableRow FindRow(const char* key);
    const char* GetCellByKey(const char* key, const char* columnName);
    QvTableRow GetRow(int32_t line);

    // False when the cell is missing or outside the grid.
    bool GetInt8(int32_t line, int32_t column, int8_t* value) const;
    bool GetUInt8(int32_t line, int32_t column, uint8_t* value) const;
    bool GetInt16(int32_t line, int32_t column, int16_t* value) const;
    bool GetUInt16(int32_t line, int32_t column, uint16_t* value) const;
    bool GetInt(int32_t line, int32_t column, int32_t* value) const;
    bool GetUInt(int32_t line, int32_t column, uint32_t* value) const;
    bool GetLong(int32_t line, int32_t column, int32_t* value) const;
    bool GetULong(int32_t line, int32_t column, uint32_t* value) const;
    bool GetFloat(int32_t line, int32_t column, float* value) const;
    bool GetDouble(int32_t line, int32_t column, double* value) const;

    // Callers set these directly after a load (both 0 after every load).
    int32_t m_iTitleLine = 0;
    int32_t m_iKeyColumn = 0;

private:
    // One pass over the content: cuts the cells in place and lays out the
    // grid; false (logged) when the grid would be too large.
    bool Parse();
    bool Adopt(std::vector<char> text);
    const char* CellOrNull(int32_t line, int32_t column) const;

    char m_cSeparator;
    std::string m_strFileName;
    std::vector<char> m_content;
    std::vector<const char*> m_cells;   // line-major; null where a line is short
    int32_t m_iLineCount = 0;
    int32_t m_iColumnCount = 0;
    // Lookups by name and key, built on first use for the title line and key
    // column they were made for. Their keys view the cells in m_content,
    // which stays in place until the table is cleared (and they with it).
    std::unordered_map<std::string_view, int32_t> m_nameIndex;
    int32_t m_iNameIndexLine = -1;
    // The key index is open-addressed, one 32-bit word a slot: the line plus
    // one (zero: an empty slot) in the low bits, as many bits of the key's
    // hash as are left above them, so a probe seldom needs the cell to tell
    // keys apart and a table of 64k lines keeps its index at 512 KB, small
    // enough for the cache its lookups hit at random.
    std::vector<uint32_t> m_keyIndex;   // at most half full
    int m_iKeyLineBits = 0;             // bits of the line part of a slot
    int32_t m_iKeyIndexColumn = -1;
    void BuildKeyIndex();
};

class QvCsv : public QvTable {
public:
    QvCsv() : QvTable(',') {}
};

// Turns the lines after the title line of a csv file into records through
// per-line and per-cell hooks; records are kept in load order and by key.
class QvTableLoader {
public:
    QvTableLoader() = default;
    virtual ~QvTableLoader();
    QvTableLoader(const QvTableLoader&) = delete;
    QvTableLoader& operator=(const QvTableLoader&) = delete;

    [[nodiscard]] bool Load(const char* path);
    [[nodiscard]] bool Reload() { return Load(std::string(m_strFileName).c_str()); }
    void* GetRecord(int32_t index) const;
    void* FindRecord(int32_t key) const;
    void Clear();
    int32_t GetRecordCount() const { return int32_t(m_records.size()); }

protected:
    virtual bool OnTableLoaded(QvTable& table);
    virtual bool OnBegin();
    virtual bool OnEnd();
    // 0 fails the load, -1 skips the line, anything else goes on.
    virtual int32_t VaVudi(int32_t line, QvTableRow row);
    // 0 fails the load, -1 drops the record, anything else keeps it.
    virtual int32_t VaVudiEnd(int32_t line, void* record);
    // Null fails the load.
    virtual void* CreateRecord();
    virtual void DestroyRecord(void* record);
    // 0 fails the load, -1 stops the line (its record is dropped), anything else goes on.
    virtual int32_t OnCell(int32_t line, const char* columnName, const char* cell, void* record);

private:
    std::string m_strFileName;
    std::vector<void*> m_records;
    std::map<int32_t, void*> m_keys;
};

// "%d" of the value in a per-thread buffer valid until the next call.
const char* qvIntToString(int32_t value);
// The value with "," between groups of three digits; when that does not fit
// in size - 1 bytes its rightmost part that does is kept.
const char* qvFormatThousands(char* buffer, size_t size, uint32_t value);

}  // namespace qv_base
