/*
 * Parses separated text into a grid of cells and serves lookups by position, title or key. A load
 * passes its text to Adopt, which takes it over, and Parse unquotes it in place, leaving pointers
 * into m_content in m_cells; null marks a cell missing from a short line. The name and key indexes
 * are built at the first lookup and again once the title line or key column has changed.
 * QvTableLoader runs a table's lines through its hooks and keeps the resulting records. Two
 * integer formatters close the code.
 */
#include "qv_table.h"

#include "qv_file.h"
#include "qv_log.h"
#include "qv_memory_archive.h"
#include "qv_text_util.h"
#include "qv_unicode.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv_base {

namespace {

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

QvTable::QvTable(char separator) : m_cSeparator(separator) {}

QvTable::~QvTable() = default;

// The cells point into m_content, so the two are emptied together. Each load starts here, so a
// title line or key column set before it falls back to 0.
void QvTable::Clear() {
    m_content.clear();
    m_cells.clear();
    m_iLineCount = 0;
    m_iColumnCount = 0;
    m_iTitleLine = 0;
    m_iKeyColumn = 0;
    m_strFileName.clear();
    m_nameIndex.clear();
    m_iNameIndexLine = -1;
    m_keyIndex.clear();
    m_iKeyIndexColumn = -1;
}

bool QvTable::Load(const char* path, QvTranslateLookup lookup, const char* prefix) {
    QV_ASSERT(path != nullptr);
    Clear();
    QvFile* fs = qvGetEngineFileSystem();
    if (!fs->FileExists(path)) return false;
    QvArchive* archive = fs->OpenRead(path, 0);
    if (!archive) return false;
    const bool loaded = LoadFromArchive(archive, lookup, prefix);
    fs->Close(archive);
    if (!loaded) return false;
    // Set only now, because LoadFromArchive clears the table and names it "arc".
    m_strFileName = path;
    return true;
}

bool QvTable::LoadFromText(const char* text, size_t length) {
    Clear();
    m_strFileName = "arc";
    std::vector<char> content;
    content.reserve(length + 1);   // the zero goes in without moving the text again
    content.assign(text, text + length);
    content.push_back(0);
    return Adopt(std::move(content));
}

bool QvTable::LoadFromArchive(QvArchive* archive, QvTranslateLookup lookup, const char* prefix) {
    QV_ASSERT(archive != nullptr);
    Clear();
    m_strFileName = "arc";
    std::vector<char> text;
    if (!qvReadWhole(*archive, text, 1)) {
        Clear();
        return false;
    }
    if (lookup) {
        // Translate cell by cell into a grid of the plain table's shape, kept
        // as it is rather than written out and parsed again: a translated text
        // holding separators, quotes, line breaks or stray lead bytes stays
        // one cell. One failed key leaves the whole table untranslated, as
        // the text reads without a lookup.
        QvTable plain(m_cSeparator);
        if (!plain.Adopt(std::move(text))) return false;
        std::vector<std::string> cells(plain.m_cells.size());
        bool translated = true;
        for (size_t i = 0; i < cells.size() && translated; ++i) {
            const char* cell = plain.m_cells[i];
            if (!cell || !strstr(cell, "$L:")) continue;
            // The first call, without an output buffer, asks for the length; the second fills the
            // buffer. A negative length, or a second result that differs, counts as a failed key
            // and ends the loop.
            const int length = qvTranslateText(cell, nullptr, lookup, prefix);
            std::vector<char> out(size_t(length > 0 ? length : 0) + 1, 0);
            translated = length >= 0 && qvTranslateText(cell, out.data(), lookup, prefix) == length;
            if (translated) cells[i].assign(out.data(), size_t(length));
        }
        if (!translated) {
            // Swapping vectors hands over their buffers without moving them, so the cell pointers
            // stay valid and now point into this table's text.
            m_content.swap(plain.m_content);
            m_cells.swap(plain.m_cells);
        } else {
            // Offsets come first because m_content may move whenever it grows; pointers are taken
            // only after the last push_back. SIZE_MAX stands for a missing cell, which stays null.
            std::vector<size_t> offsets(cells.size(), SIZE_MAX);
            for (size_t i = 0; i < cells.size(); ++i) {
                const char* cell = plain.m_cells[i];
                if (!cell) continue;   // missing on a short line, as it was
                const std::string& kept = strstr(cell, "$L:") ? cells[i] : std::string(cell);
                offsets[i] = m_content.size();
                m_content.insert(m_content.end(), kept.begin(), kept.end());
                m_content.push_back(0);
            }
            m_content.push_back(0);
            m_cells.assign(cells.size(), nullptr);
            for (size_t i = 0; i < cells.size(); ++i) {
                if (offsets[i] != SIZE_MAX) m_cells[i] = m_content.data() + offsets[i];
            }
        }
        m_iLineCount = plain.m_iLineCount;
        m_iColumnCount = plain.m_iColumnCount;
        return true;
    }
    return Adopt(std::move(text));
}

// Parse counts on the final zero: it takes size() - 1 as the text length and may write the last
// cell's terminator there. The vector is moved in before parsing, since the cells are addresses
// inside it.
bool QvTable::Adopt(std::vector<char> text) {
    if (text.empty() || text.back() != 0) text.push_back(0);
    m_content = std::move(text);
    if (Parse()) return true;
    Clear();
    return false;
}

// One pass that unquotes the text where it lies. The write pointer never gets ahead of the read
// position, since dropped quotes only shorten a cell: with a comma as separator, "a""b",c becomes
// a"b and c. A quote can open anywhere in a cell, so ab"c,d"e is the single cell abc,de.
bool QvTable::Parse() {
    char* text = m_content.data();
    const size_t size = m_content.size() - 1;   // without the final NUL
    // The cells go straight into the grid, line after line. While every line
    // has as many cells as the first (a game table always does) the list is
    // the grid already; a line of another width starts keeping where each
    // line begins, and the grid is laid out from that at the end.
    std::vector<const char*>& cells = m_cells;
    cells.clear();
    // The line breaks bound the lines: room is made once, when the first line
    // gives the width (never more cells than the text has bytes).
    size_t breaks = size_t(std::count(text, text + size, '\n'));
    // For text with bare '\r' line ends. The count only sizes reservations, so breaks inside
    // quotes, which end no line, may be counted too.
    if (breaks == 0) breaks = size_t(std::count(text, text + size, '\r'));
    size_t width = 0;
    size_t widest = 0;
    bool uniform = true;
    std::vector<size_t> lineStarts;   // kept once a line's width differs
    size_t lineStart = 0;
    size_t lines = 0;
    bool quoted = false;
    bool pending = false;   // bytes since the last separator or line end
    bool afterSeparator = false;
    char* cell = text;      // start of the current cell
    char* write = text;     // where the next byte of the cell goes

    auto endLine = [&]() {
        const size_t count = cells.size() - lineStart;
        if (lines == 0) {
            width = count;
            if (breaks < size && width > 0) cells.reserve(std::min((breaks + 1) * width, size + 2));
        } else if (uniform && count != width) {
            // The lines so far all had width cells, so their starts can be worked out now: after
            // two lines of 3 cells, a line of 2 gives starts 0 and 3, then 6 for itself.
            uniform = false;
            lineStarts.reserve(breaks + 2);
            for (size_t l = 0; l < lines; ++l) lineStarts.push_back(l * width);
        }
        if (!uniform) lineStarts.push_back(lineStart);
        if (count > widest) widest = count;
        ++lines;
        lineStart = cells.size();
    };

    size_t i = 0;
    while (i < size) {
        const char c = text[i];
        afterSeparator = false;
        if (quoted) {
            if (c == '"') {
                if (i + 1 < size && text[i + 1] == '"') {
                    *write++ = '"';
                    i += 2;
                } else {
                    quoted = false;
                    ++i;
                }
            } else if (qvIsLeadByte(c) && i + 1 < size) {
                *write++ = c;
                *write++ = text[i + 1];
                // Both bytes are taken together, so the second is never tested as a closing quote.
                i += 2;
            } else {
                *write++ = c;
                ++i;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            pending = true;
            ++i;
        } else if (c == m_cSeparator) {
            *write = 0;
            cells.push_back(cell);
            ++i;
            cell = write = text + i;
            pending = true;   // the line goes on: its next cell may be missing
            afterSeparator = true;
        } else if (IsLineBreak(c)) {
            *write = 0;
            cells.push_back(cell);
            endLine();
            ++i;
            // A second break byte straight after the first belongs to the same line end, so "\r\n"
            // ends one line.
            if (i < size && IsLineBreak(text[i])) ++i;
            cell = write = text + i;
            pending = false;
        } else {
            *write++ = c;
            pending = true;
            ++i;
        }
    }
    // True when the text does not finish with a line break. A final "a," gets a null second cell,
    // while in "a,\n" the line break branch has already stored an empty string. An empty text
    // gives no lines and still succeeds.
    if (pending) {
        *write = 0;
        // A line ending in a separator keeps its last cell missing (but counted).
        cells.push_back(afterSeparator ? nullptr : cell);
        endLine();
    }

    // One wide line widens every line of the grid, so the full grid is checked. Dividing the limit
    // avoids an overflow of lines * widest; with 8-byte pointers it is 2^37 cells.
    if (lines > 0 && widest > 0 && lines > (size_t(1) << 40) / sizeof(char*) / widest) {
        qvLogBaseError("QvTable: %zu lines of %zu columns is too large\n", lines, widest);
        return false;
    }
    if (!uniform) {
        // The extra entry marks the end of the last line. Starts 0, 3, 6 and end 8 copy 3, 3 and 2
        // cells into a grid of 9, whose last cell stays null.
        lineStarts.push_back(cells.size());
        std::vector<const char*> grid(lines * widest, nullptr);
        for (size_t l = 0; l < lines; ++l) {
            std::copy(cells.begin() + ptrdiff_t(lineStarts[l]), cells.begin() + ptrdiff_t(lineStarts[l + 1]),
                      grid.begin() + ptrdiff_t(l * widest));
        }
        cells.swap(grid);
    }
    m_iLineCount = int32_t(lines);
    m_iColumnCount = int32_t(widest);
    return true;
}

// Null covers both a position outside the table and a missing cell; GetCell tells them apart by
// giving an empty string for the second. The index relies on m_cells holding exactly lines times
// columns entries.
const char* QvTable::CellOrNull(int32_t line, int32_t column) const {
    if (line < 0 || column < 0 || line >= m_iLineCount || column >= m_iColumnCount) return nullptr;
    return m_cells[size_t(line) * size_t(m_iColumnCount) + size_t(column)];
}

const char* QvTable::GetCell(int32_t line, int32_t column) const {
    if (line < 0 || column < 0 || line >= m_iLineCount || column >= m_iColumnCount) return nullptr;
    const char* cell = CellOrNull(line, column);
    return cell ? cell : "";
}

const char* QvTable::GetCellByName(int32_t line, const char* columnName) {
    if (!columnName || line < 0 || line >= m_iLineCount) return "";
    // The index belongs to one title line. Clear resets m_iNameIndexLine to -1, so the first
    // lookup after a load builds it for the current title line.
    if (m_iNameIndexLine != m_iTitleLine) {
        m_nameIndex.clear();
        m_iNameIndexLine = m_iTitleLine;
        m_nameIndex.reserve(size_t(m_iColumnCount));
        for (int32_t column = 0; column < m_iColumnCount; ++column) {
            if (const char* title = CellOrNull(m_iTitleLine, column)) m_nameIndex.emplace(title, column);
        }
    }
    auto it = m_nameIndex.find(std::string_view(columnName));
    if (it == m_nameIndex.end()) return "";
    const char* cell = CellOrNull(line, it->second);
    return cell ? cell : "";
}

// Goes line by line, left to right, to the first exact match. Missing cells are passed over, so an
// empty search text matches only a cell that is present and empty. Either output may be null, and
// both stay untouched when nothing matches.
bool QvTable::Find(const char* text, int32_t* line, int32_t* column) const {
    if (!text) return false;
    for (int32_t l = 0; l < m_iLineCount; ++l) {
        for (int32_t c = 0; c < m_iColumnCount; ++c) {
            const char* cell = CellOrNull(l, c);
            if (cell && strcmp(cell, text) == 0) {
                if (line) *line = l;
                if (column) *column = c;
                return true;
            }
        }
    }
    return false;
}

int32_t QvTable::FindLine(const char* text) const {
    int32_t line = -1;
    return Find(text, &line, nullptr) ? line : -1;
}

int32_t QvTable::FindColumn(const char* text) const {
    int32_t column = -1;
    return Find(text, nullptr, &column) ? column : -1;
}

namespace {

// FNV-1a over the text's bytes up to its zero.
uint32_t KeyHash(const char* text) {
    uint32_t hash = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) hash = (hash ^ *p) * 16777619u;
    return hash;
}

}  // namespace

namespace {

// The slot a hash starts probing at: its bits mixed, then scaled to the size.
size_t KeyHome(uint32_t hash, size_t size) { return size_t((uint64_t(hash * 0x9E3779B9u) * size) >> 32); }

}  // namespace

void QvTable::BuildKeyIndex() {
    m_iKeyIndexColumn = m_iKeyColumn;
    // At most half full, so probes stay short.
    const size_t size = std::max<size_t>(16, size_t(m_iLineCount) * 2);
    m_keyIndex.assign(size, 0);
    m_iKeyLineBits = int(std::bit_width(uint32_t(m_iLineCount)));
    const uint32_t lineMask = (uint32_t(1) << m_iKeyLineBits) - 1;
    for (int32_t line = 0; line < m_iLineCount; ++line) {
        const char* cell = CellOrNull(line, m_iKeyColumn);
        if (!cell) continue;
        const uint32_t hash = KeyHash(cell);
        const uint32_t tag = hash << m_iKeyLineBits;
        // Probes slot by slot, wrapping at the end. There are at least twice as many slots as
        // lines, so an empty one is always met and the loop ends.
        for (size_t at = KeyHome(hash, size);; at = at + 1 == size ? 0 : at + 1) {
            uint32_t& slot = m_keyIndex[at];
            if (slot == 0) {
                slot = tag | uint32_t(line + 1);
                break;
            }
            // The first line keeps the key.
            if (((slot ^ tag) & ~lineMask) == 0 &&
                strcmp(CellOrNull(int32_t(slot & lineMask) - 1, m_iKeyColumn), cell) == 0)
                break;
        }
    }
}

// A row with line -1 means not found. Keys are compared as text, so "7" does not find "007".
QvTableRow QvTable::FindRow(const char* key) {
    if (!key) return {this, -1};
    if (m_keyIndex.empty() || m_iKeyIndexColumn != m_iKeyColumn) BuildKeyIndex();
    if (m_iKeyColumn < 0 || m_iKeyColumn >= m_iColumnCount) return {this, -1};
    const uint32_t hash = KeyHash(key);
    const uint32_t tag = hash << m_iKeyLineBits;
    const uint32_t lineMask = (uint32_t(1) << m_iKeyLineBits) - 1;
    const size_t size = m_keyIndex.size();
    for (size_t at = KeyHome(hash, size);; at = at + 1 == size ? 0 : at + 1) {
        const uint32_t slot = m_keyIndex[at];
        if (slot == 0) return {this, -1};
        // Different keys can share these hash bits, so the text decides. Missing cells are not
        // indexed, so strcmp gets no null here.
        if (((slot ^ tag) & ~lineMask) == 0) {
            const int32_t line = int32_t(slot & lineMask) - 1;
            if (strcmp(CellOrNull(line, m_iKeyColumn), key) == 0) return {this, line};
        }
    }
}

const char* QvTable::GetCellByKey(const char* key, const char* columnName) {
    const QvTableRow row = FindRow(key);
    return row.IsValid() ? GetCellByName(row.m_iLine, columnName) : "";
}

QvTableRow QvTable::GetRow(int32_t line) {
    return {this, line >= 0 && line < m_iLineCount ? line : -1};
}

// Convert is an expression over the local named cell, so that name must stay. A missing cell
// returns false and leaves *value alone; text that is no number reads as 0 and still returns true.
#define QV_TABLE_GETTER(Name, Type, Convert)                                  \
    bool QvTable::Name(int32_t line, int32_t column, Type* value) const {    \
        const char* cell = CellOrNull(line, column);                          \
        if (!cell || !value) return false;                                    \
        *value = Type(Convert);                                               \
        return true;                                                          \
    }

// The signed integer getters go through the unsigned type of the same width, so values wrap: "200"
// becomes 200 and then -56.
QV_TABLE_GETTER(GetInt8, int8_t, uint8_t(strtol(cell, nullptr, 10)))
QV_TABLE_GETTER(GetUInt8, uint8_t, strtol(cell, nullptr, 10))
QV_TABLE_GETTER(GetInt16, int16_t, uint16_t(strtol(cell, nullptr, 10)))
QV_TABLE_GETTER(GetUInt16, uint16_t, strtol(cell, nullptr, 10))
QV_TABLE_GETTER(GetInt, int32_t, uint32_t(strtol(cell, nullptr, 10)))
QV_TABLE_GETTER(GetUInt, uint32_t, strtol(cell, nullptr, 10))
QV_TABLE_GETTER(GetLong, int32_t, uint32_t(strtol(cell, nullptr, 10)))
QV_TABLE_GETTER(GetULong, uint32_t, strtol(cell, nullptr, 10))
QV_TABLE_GETTER(GetFloat, float, strtod(cell, nullptr))
QV_TABLE_GETTER(GetDouble, double, strtod(cell, nullptr))

#undef QV_TABLE_GETTER

// ---- QvTableLoader

QvTableLoader::~QvTableLoader() { Clear(); }

// Apart from DestroyRecord, these defaults make Load fail when it reaches them. For the hooks that
// return a number, 0 ends the load, -1 drops the line and any other value goes on.
bool QvTableLoader::OnTableLoaded(QvTable&) { return false; }
bool QvTableLoader::OnBegin() { return false; }
bool QvTableLoader::OnEnd() { return false; }
int32_t QvTableLoader::VaVudi(int32_t, QvTableRow) { return 0; }
int32_t QvTableLoader::VaVudiEnd(int32_t, void*) { return 0; }
void* QvTableLoader::CreateRecord() { return nullptr; }
void QvTableLoader::DestroyRecord(void*) {}
int32_t QvTableLoader::OnCell(int32_t, const char*, const char*, void*) { return 0; }

// Calls OnTableLoaded and OnBegin, then for each line VaVudi, CreateRecord, OnCell per column and
// VaVudiEnd, and OnEnd last. The table is a local, so a record has to copy the text it keeps.
// After a false result the records stored so far stay until Clear.
bool QvTableLoader::Load(const char* path) {
    if (!path) return false;
    m_strFileName = path;
    QvCsv table;
    if (!table.Load(path)) return false;
    if (!OnTableLoaded(table) || !OnBegin()) return false;
    for (int32_t line = table.GetTitleLine() + 1; line < table.GetLineCount(); ++line) {
        const int32_t go = VaVudi(line, table.GetRow(line));
        if (go == 0) return false;
        if (go == -1) continue;
        void* record = CreateRecord();
        if (!record) return false;
        // -1 means no key, so a line whose key cell reads -1 is not stored. A cell that is no
        // number reads as 0 and takes key 0.
        int32_t key = -1;
        bool stopped = false;
        for (int32_t column = 0; column < table.GetColumnCount(); ++column) {
            const char* cell = table.GetCell(line, column);
            if (column == table.GetKeyColumn()) key = int32_t(strtol(cell, nullptr, 10));
            const char* title = table.GetCell(table.GetTitleLine(), column);
            const int32_t result = OnCell(line, title ? title : "", cell, record);
            if (result == 0) {
                DestroyRecord(record);
                return false;
            }
            if (result == -1) {
                // The break leaves only the column loop; the flag makes the line loop drop the
                // record.
                stopped = true;
                break;
            }
        }
        if (stopped) {
            DestroyRecord(record);
            continue;
        }
        const int32_t keep = VaVudiEnd(line, record);
        if (keep == 0) {
            DestroyRecord(record);
            return false;
        }
        if (keep == -1 || key == -1 || m_keys.count(key)) {
            DestroyRecord(record);   // the first record of a key wins
            continue;
        }
        // From here the loader owns the record; the exits above have destroyed it. m_records keeps
        // the order of the lines, m_keys finds the same pointer by key.
        m_records.push_back(record);
        m_keys.emplace(key, record);
    }
    return OnEnd();
}

void* QvTableLoader::GetRecord(int32_t index) const {
    return index >= 0 && size_t(index) < m_records.size() ? m_records[size_t(index)] : nullptr;
}

void* QvTableLoader::FindRecord(int32_t key) const {
    auto it = m_keys.find(key);
    return it == m_keys.end() ? nullptr : it->second;
}

void QvTableLoader::Clear() {
    // m_keys holds the same pointers, so going through m_records alone reaches each record once.
    for (void* record : m_records) DestroyRecord(record);
    m_records.clear();
    m_keys.clear();
}

// ---- number formatters

const char* qvIntToString(int32_t value) {
    // One buffer per thread: the next call on the same thread overwrites the result, so two calls
    // in one argument list show the same number.
    thread_local char buffer[40];
    snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

const char* qvFormatThousands(char* buffer, size_t size, uint32_t value) {
    if (!buffer || size == 0) return "";
    char digits[16];
    const int n = snprintf(digits, sizeof digits, "%u", value);
    char grouped[32];
    int g = 0;
    for (int i = 0; i < n; ++i) {
        // With 7 digits the commas fall before i = 1 and i = 4, giving 1,234,567.
        if (i > 0 && (n - i) % 3 == 0) grouped[g++] = ',';
        grouped[g++] = digits[i];
    }
    // A buffer that is too small keeps the right-hand end: for 1,234,567 a size of 6 leaves 4,567
    // and the zero.
    const size_t fit = size - 1 < size_t(g) ? size - 1 : size_t(g);
    memcpy(buffer, grouped + (size_t(g) - fit), fit);
    buffer[fit] = 0;
    return buffer;
}

}  // namespace qv_base
