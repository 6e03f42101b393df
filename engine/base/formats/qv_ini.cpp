/*
 * Keeps an INI document in memory as ordered sections of ordered items, each value held as text
 * beside a type tag and converted when it is read. Sections and items are held twice, in an owning
 * vector that gives the order and in an index under folded names that serves lookups, so both must
 * change together. Lookups also move a current section and item: a null section name means the
 * current section, and a failed section lookup clears it. Loading clears the old content, reads,
 * optionally translates, then parses. Writing walks the document through Enumerate with a callback
 * that formats one line at a time.
 */
#include "qv_ini.h"

#include "qv_ascii.h"
#include "qv_file.h"
#include "qv_file_path.h"
#include "qv_ini_lexer.h"
#include "qv_lexer.h"
#include "qv_log.h"
#include "qv_memory_archive.h"
#include "qv_number_text.h"
#include "qv_numeric.h"
#include "qv_text_util.h"
#include "qv_unicode.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace qv_base {

namespace {

constexpr char NOT_FOUND[] = "\xCE\xC4\xBC\xFE\xD5\xD2\xB2\xBB\xB5\xBD\xBB\xF2\xD5\xDF\xB4\xF2\xB2\xBB\xBF\xAA\xA1\xA3";
constexpr char READ_ERROR[] = "\xCE\xC4\xBC\xFE\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3";
constexpr char STRING_DOC[] = "\xD7\xD6\xB7\xFB\xB4\xAE";
constexpr char INI_HEAD[] = "\xB4\xA6\xC0\xED" "INI '";

// References may name files that refer back; this bounds the chain.
constexpr int MAX_REFERENCE_DEPTH = 8;
// Shared by the nested documents that ResolveReference opens on one thread, because each level
// uses its own QvIni and a member could not count the whole chain.
thread_local int g_referenceDepth = 0;

// Makes the key for both index maps, so inserting, finding and erasing must all go through it.
// Just the bytes A to Z change: "Width" becomes "width".
std::string Fold(const char* text, size_t length) {
    std::string out(text, length);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return out;
}
std::string Fold(const char* text) { return Fold(text, strlen(text)); }

std::string FormatInt(int32_t v) {
    // The longest result, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    snprintf(text, sizeof text, "%d", v);
    return text;
}
std::string FormatHex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%X", v);
    return text;
}
std::string FormatFloat(float v) {
    // "%f" writes the largest float with 39 digits before the point and six after it, which still
    // fits. Six decimals are all that is kept, so 0.0000001 is stored as "0.000000".
    char text[64];
    snprintf(text, sizeof text, "%f", double(v));
    return text;
}

bool IniValueIsTrailByte(char c) {
    // Plain char may be signed, in which case bytes from 0x80 up would compare as negative and
    // fail the range test.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x40 && u <= 0xFE && u != 0x7F;
}

// The form of a string value between its quotes that the reader turns back
// into it. A double-byte pair is written as it is, since its trail byte may be
// a backslash. A lead byte with no trail byte after it stands alone; a quote
// right after it is written doubled (""), because a backslash there would be
// read as the lead byte's trail byte.
void AppendQuoted(std::string& out, const std::string& value) {
    out += '"';
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // At the last byte next is 0, which is neither a trail byte nor a quote, so a lead byte
        // that ends the value is written alone.
        const char next = i + 1 < value.size() ? value[i + 1] : 0;
        if (qvIsLeadByte(c)) {
            out += c;
            if (IniValueIsTrailByte(next)) {
                out += next;
                ++i;
            } else if (next == '"') {
                out += "\"\"";
                ++i;
            }
        } else {
            // Outside a pair, quotes and backslashes get a backslash in front: the value a"b is
            // written as "a\"b".
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
    }
    out += '"';
}

// Runs the language-token translation; on failure the text stays as it was.
void Translate(std::vector<char>& text, QvTranslateLookup lookup, const char* prefix) {
    if (!lookup) return;
    // The first call has no output buffer and only measures; the second one writes. The text is
    // replaced only if both report the same length, and the extra zeroed byte keeps the result
    // terminated.
    const int length = qvTranslateText(text.data(), nullptr, lookup, prefix);
    if (length <= 0) return;
    std::vector<char> out(size_t(length) + 1, 0);
    if (qvTranslateText(text.data(), out.data(), lookup, prefix) == length) text.swap(out);
}

// Where an item stands, for the error that refuses its text.
struct ItemPlace {
    // These pointers are borrowed from the document and its section, so a place must not outlive
    // either of them.
    const char* document;
    const char* section;
};

// After a lookup that found an item: its document and section.
ItemPlace PlaceOfCurrentItem(QvIni& ini) {
    // A null name returns the current section without moving it, so this gives the right section
    // only straight after the lookup that found the item.
    const QvIniSection* section = ini.FindSection(nullptr);
    return {ini.GetName(), section ? section->GetName().c_str() : ""};
}

// Returns false in every case so that a converter can log and fail in one statement, before it has
// written to its output. Without a base logger the refusal is silent.
bool RefuseNumber(const ItemPlace& place, const QvIniItem& item, const char* expected) {
    if (QvLog* log = GetBaseLogger()) {
        log->Error("INI: [%s / %s] in [%s]: '%s' is not %s; the value is left as it was\n", place.section,
                   item.GetName().c_str(), place.document, item.GetValue().c_str(), expected);
    }
    return false;
}

constexpr char AN_INTEGER[] = "a 32-bit integer";
constexpr char A_NUMBER[] = "a number";
constexpr char A_FLOAT[] = "a number within the float range";

// The return value tells whether the text could be read, and out carries the answer. A string
// "yes" therefore succeeds with false, while a type outside the five handled here fails without a
// log entry.
bool GetBoolOf(const QvIniItem& item, bool& out, const ItemPlace& place) {
    const char* text = item.GetValue().c_str();
    switch (item.GetType()) {
        case QV_INI_BOOL: out = qvEqualsNoCase(text, "true"); return true;
        case QV_INI_HEX: out = qvIniHexToInt(text) != 0; return true;
        case QV_INI_FLOAT: {
            const std::optional<double> v = qvParseDouble(text);
            if (!v) return RefuseNumber(place, item, A_NUMBER);
            out = *v != 0.0;
            return true;
        }
        case QV_INI_INT:
        case QV_INI_STRING: {
            // A string that starts with a digit is read as an integer, so "1" gives true. Other
            // strings are true only if they equal "true" in any letter case; "-1" gives false
            // because its first character is not a digit.
            if (item.GetType() == QV_INI_STRING && !(text[0] >= '0' && text[0] <= '9')) {
                out = qvEqualsNoCase(text, "true");
                return true;
            }
            const std::optional<int32_t> v = qvParseInt32(text);
            if (!v) return RefuseNumber(place, item, AN_INTEGER);
            out = *v != 0;
            return true;
        }
        default: return false;
    }
}

// Truncates toward zero without overflowing the conversion.
bool GetIntOf(const QvIniItem& item, int32_t& out, bool dword, const ItemPlace& place) {
    const char* text = item.GetValue().c_str();
    switch (item.GetType()) {
        case QV_INI_BOOL: out = qvEqualsNoCase(text, "true") ? 1 : 0; return true;
        case QV_INI_INT:
        case QV_INI_STRING: {
            const std::optional<int32_t> v = qvParseInt32(text);
            if (!v) return RefuseNumber(place, item, AN_INTEGER);
            out = *v;
            return true;
        }
        case QV_INI_HEX: out = int32_t(qvIniHexToInt(text)); return true;
        case QV_INI_FLOAT: {
            const std::optional<double> parsed = qvParseDouble(text);
            if (!parsed) return RefuseNumber(place, item, A_NUMBER);
            const int64_t v = qvTruncSaturate<int64_t>(*parsed);
            if (dword) {
                // Keeps the low 32 bits, so values above INT32_MAX survive the trip through
                // int32_t: 3000000000.0 becomes -1294967296 here, and GetDWord casts it back to
                // 3000000000.
                out = int32_t(uint32_t(uint64_t(v)));
            } else {
                // Signed readers get the nearest limit instead of wrapped bits: 3000000000.0 gives
                // 2147483647.
                out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
            }
            return true;
        }
        default: return false;
    }
}

bool GetFloatOf(const QvIniItem& item, float& out, const ItemPlace& place) {
    const char* text = item.GetValue().c_str();
    switch (item.GetType()) {
        case QV_INI_BOOL: out = qvEqualsNoCase(text, "true") ? 1.0f : 0.0f; return true;
        case QV_INI_INT: {
            const std::optional<int32_t> v = qvParseInt32(text);
            if (!v) return RefuseNumber(place, item, AN_INTEGER);
            // A float holds integers exactly only up to 2^24, so 16777217 comes out as 16777216.
            out = float(*v);
            return true;
        }
        // Hex stays unsigned here: 0xFFFFFFFF gives about 4294967296.0, whereas GetIntOf turns the
        // same text into -1.
        case QV_INI_HEX: out = float(qvIniHexToInt(text)); return true;
        case QV_INI_FLOAT:
        case QV_INI_STRING: {
            const std::optional<float> v = qvParseFloat(text);
            if (!v) return RefuseNumber(place, item, A_FLOAT);
            out = *v;
            return true;
        }
        default: return false;
    }
}

}  // namespace

// Skips the first two characters without checking that they are "0x", then adds four bits per
// digit: "0x1F" gives 1 * 16 + 15 = 31. Null, text shorter than two characters and any non-hex
// digit give 0, which cannot be told from a real zero.
uint32_t qvIniHexToInt(const char* text) {
    if (!text || !text[0] || !text[1]) return 0;
    uint32_t v = 0;
    for (const char* p = text + 2; *p; ++p) {
        const int d = qvHexDigitValue(*p);
        if (d < 0) return 0;
        // Beyond eight digits the oldest are shifted out, so "0x123456789" gives 0x23456789.
        v = (v << 4) | uint32_t(d);
    }
    return v;
}

// ---- QvIniSection

QvIniItem* QvIniSection::ItemAt(int32_t index) const {
    // A bad index is reported through qvThrowError, not by a null result. Negative values are
    // tested first because the cast to size_t would turn them into huge ones.
    if (index < 0 || size_t(index) >= m_items.size()) qvThrowError("ini array overbound");
    return m_items[size_t(index)].get();
}

QvIniItem* QvIniSection::FindItem(const char* key) const {
    if (!key) return nullptr;
    auto it = m_index.find(Fold(key));
    return it == m_index.end() ? nullptr : it->second;
}

QvIniItem* QvIniSection::GetItem(const char* key) {
    if (!key) return nullptr;
    if (QvIniItem* item = FindItem(key)) return item;
    // With auto-create on, asking for an unknown key adds it as integer 0, so a plain read can
    // change the document and what is later saved.
    if (m_pOwner->IsAutoCreate()) return Append(key, QV_INI_INT, "0");
    if (QvLog* log = GetBaseLogger()) {
        log->Warn("INI: Cannot found item [%s / %s] in [%s]\n", m_strName.c_str(), key, m_pOwner->GetName());
    }
    return nullptr;
}

// Always gives a usable reference. On a miss it is the section's single placeholder, which is not
// among the items, so changes to it are not written out and the next miss resets it.
QvIniItem& QvIniSection::GetItemRef(const char* key) {
    if (QvIniItem* item = GetItem(key)) return *item;
    m_emptyItem = QvIniItem();   // whatever a caller did to it before
    return m_emptyItem;
}

QvIniItem* QvIniSection::FirstItem() {
    m_iCursor = 0;
    return m_items.empty() ? nullptr : m_items[0].get();
}

QvIniItem* QvIniSection::NextItem() {
    if (m_iCursor + 1 >= m_items.size()) {
        // Parks the cursor past the end, so further calls keep returning null until FirstItem
        // starts again. This cursor belongs to the section and is separate from the document's
        // current item.
        m_iCursor = m_items.size();
        return nullptr;
    }
    return m_items[++m_iCursor].get();
}

QvIniItem* QvIniSection::Append(const char* key, int32_t type, std::string value) {
    auto item = std::make_unique<QvIniItem>(key, type, std::move(value));
    // The items live on the heap behind unique_ptr, so this pointer and the one in the index stay
    // valid when the vector grows.
    QvIniItem* raw = item.get();
    m_items.push_back(std::move(item));
    // emplace leaves an existing entry alone, so a duplicate key would be stored but never found
    // by name. Callers check with FindItem first.
    m_index.emplace(Fold(key), raw);
    return raw;
}

bool QvIniSection::Remove(const char* key) {
    // Fold takes the length of key, so key must not be null; QvIni::RemoveItem checks that before
    // calling.
    auto it = m_index.find(Fold(key));
    if (it == m_index.end()) return false;
    QvIniItem* item = it->second;
    m_index.erase(it);
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == item) {
            m_items.erase(m_items.begin() + std::ptrdiff_t(i));
            // Items behind the removed one move down a place. With the cursor at 3, removing item
            // 1 puts it at 2, still on the same item, so NextItem skips nothing.
            if (m_iCursor > i) --m_iCursor;
            break;
        }
    }
    return true;
}

// ---- QvIni: loading

QvIni::QvIni(bool autoCreate) : m_bAutoCreate(autoCreate) {}

QvIni::~QvIni() { Clear(); }

// Switches auto-create off as well, which is why the loaders set it after this call. The document
// name and the last error text are kept.
void QvIni::Clear() {
    // The index and the current pointers refer to objects freed here without owning them, so they
    // are reset along with the sections.
    m_sections.clear();
    m_index.clear();
    m_pCurSection = nullptr;
    m_pCurItem = nullptr;
    m_iCurSectionIndex = 0;
    m_iCurItemIndex = 0;
    m_bLoaded = false;
    m_bAutoCreate = false;
}

bool QvIni::Parse(const char* text) {
    QvIniLexer lexer;
    // The lexer fills this document as it goes, so a failed parse may leave part of the content
    // behind while m_bLoaded is not set.
    if (!lexer.Parse(*this, text)) return false;
    m_bLoaded = true;
    // Parsing leaves the current section wherever the last addition put it. After the reset a null
    // section name finds nothing until a section is looked up or iterated.
    m_pCurSection = nullptr;
    m_pCurItem = nullptr;
    return true;
}

bool QvIni::LoadText(std::vector<char>& text, QvTranslateLookup lookup, const char* prefix) {
    Translate(text, lookup, prefix);
    // Only a bare pointer is passed on, so the buffer must carry its own terminator, through the
    // translation too.
    return Parse(text.data());
}

bool QvIni::LoadFromFile(const char* path, QvTranslateLookup lookup, const char* prefix, bool autoCreate) {
    Clear();
    m_bAutoCreate = autoCreate;
    QvFile* fs = qvGetEngineFileSystem();
    QvArchive* archive = path ? fs->OpenRead(path, 0) : nullptr;
    if (!archive) {
        m_strError = NOT_FOUND;
        return false;
    }
    std::vector<char> text;
    const bool read = qvReadWhole(*archive, text, 1);
    // Closed before the result is checked, so a failed read does not leave the archive open.
    fs->Close(archive);
    if (!read) {
        m_strError = READ_ERROR;
        return false;
    }
    // Set only once the content has been read; Save later uses this name as the path to write to.
    m_strName = path;
    return LoadText(text, lookup, prefix);
}

// The archive is read but not closed here, so closing it remains the caller's task.
bool QvIni::LoadFromArchive(QvArchive* archive, QvTranslateLookup lookup, const char* prefix, bool autoCreate) {
    QV_ASSERT(archive != nullptr);
    Clear();
    m_bAutoCreate = autoCreate;
    std::vector<char> text;
    if (!qvReadWhole(*archive, text, 1)) {
        m_strError = READ_ERROR;
        return false;
    }
    m_strName = "arc";
    return LoadText(text, lookup, prefix);
}

bool QvIni::LoadFromString(const char* text) {
    // Clearing comes first, so a null text still empties the document before the call fails.
    // Auto-create stays off for documents loaded this way.
    Clear();
    m_strName = STRING_DOC;
    return text && Parse(text);
}

void QvIni::OnError(const char* docName, const char* message, int32_t line, int32_t column, const char* excerpt,
                    int32_t caret) {
    m_strError = qvLexErrorText(INI_HEAD, docName, message, line, column, excerpt, caret, true);
}

// Enumerate uses this when it gets no callback; the false answer ends the walk at the first
// section.
bool QvIni::OnEnumerate(int32_t, const char*, const char*, int32_t, void*) { return false; }

// ---- QvIni: lookup

void QvIni::SelectSection(QvIniSection* section) {
    m_pCurSection = section;
    // A null section leaves the old index in place, which is harmless to NextSection because that
    // tests the pointer first.
    if (!section) return;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].get() == section) {
            // Keeps the position in step with the pointer, so NextSection can carry on from a
            // section found by name.
            m_iCurSectionIndex = i;
            break;
        }
    }
}

QvIniSection* QvIni::FindSection(const char* name) {
    // A null name means the current section, which may itself be null.
    if (!name) return m_pCurSection;
    if (m_pCurSection && qvEqualsNoCase(m_pCurSection->GetName().c_str(), name)) return m_pCurSection;
    auto it = m_index.find(Fold(name));
    // A miss clears the current section, so a following call with a null section name fails too
    // instead of reaching the section used before.
    SelectSection(it == m_index.end() ? nullptr : it->second);
    return m_pCurSection;
}

bool QvIni::FindItem(const char* section, const char* key) { return FindItemPtr(section, key) != nullptr; }

QvIniItem* QvIni::FindItemPtr(const char* section, const char* key) {
    QvIniSection* s = FindSection(section);
    m_pCurItem = s ? s->FindItem(key) : nullptr;
    if (m_pCurItem) {
        for (size_t i = 0; i < s->m_items.size(); ++i) {
            if (s->m_items[i].get() == m_pCurItem) {
                // Records the position so that NextItem continues after the item just found.
                m_iCurItemIndex = i;
                break;
            }
        }
    }
    return m_pCurItem;
}

int32_t QvIni::GetType(const char* section, const char* key) {
    const QvIniItem* item = FindItemPtr(section, key);
    return item ? item->GetType() : 0;
}

const char* QvIni::GetString(const char* section, const char* key) {
    const QvIniItem* item = FindItemPtr(section, key);
    // Points into the item's own string, so it holds only until that value is changed or the item
    // is removed.
    return item ? item->GetValue().c_str() : nullptr;
}

std::string QvIni::GetStringValue(const char* section, const char* key) {
    const QvIniItem* item = FindItemPtr(section, key);
    // A missing item and an empty value both give an empty string; callers that must tell them
    // apart can use FindItem.
    return item ? item->GetValue() : std::string();
}

bool QvIni::GetStringBuf(const char* section, const char* key, char* buffer, int32_t size) {
    const QvIniItem* item = FindItemPtr(section, key);
    if (!item || !buffer || size <= 0) return false;
    // Cuts the value to leave room for the terminator, counting bytes: "abcdef" with size 4 gives
    // "abc". A shortened copy still counts as success.
    const size_t n = item->GetValue().size() < size_t(size - 1) ? item->GetValue().size() : size_t(size - 1);
    memcpy(buffer, item->GetValue().data(), n);
    buffer[n] = 0;
    return true;
}

bool QvIni::GetBool(const char* section, const char* key, bool* value) {
    const QvIniItem* item = FindItemPtr(section, key);
    bool v;
    // The place is worked out only once item is known to exist, after FindItemPtr has set the
    // current section it reads. Since value is written only on success, a caller can preset a
    // default; the other numeric getters work the same way.
    if (!item || !value || !GetBoolOf(*item, v, PlaceOfCurrentItem(*this))) return false;
    *value = v;
    return true;
}

bool QvIni::GetInt(const char* section, const char* key, int32_t* value) {
    const QvIniItem* item = FindItemPtr(section, key);
    int32_t v;
    if (!item || !value || !GetIntOf(*item, v, false, PlaceOfCurrentItem(*this))) return false;
    *value = v;
    return true;
}

bool QvIni::GetDWord(const char* section, const char* key, uint32_t* value) {
    const QvIniItem* item = FindItemPtr(section, key);
    int32_t v;
    // The flag true selects wrapping instead of clamping for float items, so the whole unsigned
    // range can be read.
    if (!item || !value || !GetIntOf(*item, v, true, PlaceOfCurrentItem(*this))) return false;
    *value = uint32_t(v);
    return true;
}

bool QvIni::GetFloat(const char* section, const char* key, float* value) {
    const QvIniItem* item = FindItemPtr(section, key);
    float v;
    if (!item || !value || !GetFloatOf(*item, v, PlaceOfCurrentItem(*this))) return false;
    *value = v;
    return true;
}

bool QvIni::GetInt8(const char* section, const char* key, int8_t* value) {
    int32_t v;
    // The integer is narrowed to its low 8 bits, not clamped: 300 gives 44. GetInt16 does the same
    // with 16 bits, so 70000 gives 4464.
    if (!value || !GetInt(section, key, &v)) return false;
    *value = int8_t(uint8_t(uint32_t(v)));
    return true;
}

bool QvIni::GetInt16(const char* section, const char* key, int16_t* value) {
    int32_t v;
    if (!value || !GetInt(section, key, &v)) return false;
    *value = int16_t(uint16_t(uint32_t(v)));
    return true;
}

bool QvIni::GetLong(const char* section, const char* key, int32_t* value) { return GetInt(section, key, value); }

QvIniSection* QvIni::GetSection(const char* name) {
    // Never returns null: a named miss adds the section when auto-create is on, and any other miss
    // returns a placeholder. The placeholder is not in m_sections, so it is not saved, and the
    // next miss destroys it, ending the life of pointers from the previous one.
    if (QvIniSection* section = FindSection(name)) return section;
    if (name && m_bAutoCreate) {
        AddSection(name);
        return m_pCurSection;
    }
    if (QvLog* log = GetBaseLogger()) log->Warn("INI: Cannot found section [%s] in [%s]\n", name ? name : "", GetName());
    // A fresh one each time, so nothing a caller put in it survives.
    m_pEmptySection = std::make_unique<QvIniSection>(*this, std::string());
    return m_pEmptySection.get();
}

QvIniSection* QvIni::SectionAt(int32_t index) const {
    if (index < 0 || size_t(index) >= m_sections.size()) qvThrowError("ini array overbound");
    return m_sections[size_t(index)].get();
}

// ---- QvIni: iteration

bool QvIni::FirstSection(std::string* name) {
    m_iCurSectionIndex = 0;
    m_pCurSection = m_sections.empty() ? nullptr : m_sections[0].get();
    m_pCurItem = nullptr;
    if (!m_pCurSection) return false;
    if (name) *name = m_pCurSection->GetName();
    return true;
}

bool QvIni::NextSection(std::string* name) {
    // Reaching the end clears the current section, so another call fails as well until
    // FirstSection or a lookup selects one.
    if (!m_pCurSection || m_iCurSectionIndex + 1 >= m_sections.size()) {
        m_pCurSection = nullptr;
        return false;
    }
    m_pCurSection = m_sections[++m_iCurSectionIndex].get();
    m_pCurItem = nullptr;
    if (name) *name = m_pCurSection->GetName();
    return true;
}

bool QvIni::FirstItem(std::string* name, std::string* value, int32_t* type) {
    m_iCurItemIndex = 0;
    // Works on the current section, so one must be selected first, by FirstSection, NextSection or
    // a lookup.
    m_pCurItem = m_pCurSection && !m_pCurSection->m_items.empty() ? m_pCurSection->m_items[0].get() : nullptr;
    if (!m_pCurItem) return false;
    if (name) *name = m_pCurItem->GetName();
    if (value) *value = m_pCurItem->GetValue();
    if (type) *type = m_pCurItem->GetType();
    return true;
}

bool QvIni::NextItem(std::string* name, std::string* value, int32_t* type) {
    if (!m_pCurSection || !m_pCurItem || m_iCurItemIndex + 1 >= m_pCurSection->m_items.size()) {
        m_pCurItem = nullptr;
        return false;
    }
    m_pCurItem = m_pCurSection->m_items[++m_iCurItemIndex].get();
    if (name) *name = m_pCurItem->GetName();
    if (value) *value = m_pCurItem->GetValue();
    if (type) *type = m_pCurItem->GetType();
    return true;
}

// ---- QvIni: changing

bool QvIni::AddSection(const char* name) {
    if (!name) return false;
    // Adding a name that exists, in any ASCII letter case, selects that section and succeeds, so
    // names stay unique in the index.
    if (QvIniSection* found = FindSection(name)) {
        m_pCurSection = found;
        return true;
    }
    auto section = std::make_unique<QvIniSection>(*this, name);
    m_pCurSection = section.get();
    // Taken before the push, so the old size is the new section's position. The raw pointers are
    // also taken before the move empties the unique_ptr.
    m_iCurSectionIndex = m_sections.size();
    m_index.emplace(Fold(name), section.get());
    m_sections.push_back(std::move(section));
    return true;
}

bool QvIni::AddTyped(const char* section, const char* key, int32_t type, std::string value) {
    if (!key) return false;
    QvIniSection* s = FindSection(section);
    // The section must already exist, and an existing key is refused, so of two additions with the
    // same key the first one stays. Replacing a value is the job of SetItem.
    if (!s || s->FindItem(key)) return false;
    m_pCurItem = s->Append(key, type, std::move(value));
    m_iCurItemIndex = s->m_items.size() - 1;
    return true;
}

bool QvIni::AddParsed(int32_t type, const char* key, size_t, std::string value) {
    // References are resolved while the item is added, so a lookup later sees the final text and
    // opens no other file.
    if (type == QV_INI_STRING) value = ResolveReference(value.c_str());
    return AddTyped(nullptr, key, type, std::move(value));
}

bool QvIni::AddBool(const char* section, const char* key, bool value) {
    return AddTyped(section, key, QV_INI_BOOL, value ? "true" : "false");
}
bool QvIni::AddInt(const char* section, const char* key, int32_t value) {
    return AddTyped(section, key, QV_INI_INT, FormatInt(value));
}
bool QvIni::AddHex(const char* section, const char* key, uint32_t value) {
    return AddTyped(section, key, QV_INI_HEX, FormatHex(value));
}
bool QvIni::AddFloat(const char* section, const char* key, float value) {
    return AddTyped(section, key, QV_INI_FLOAT, FormatFloat(value));
}
bool QvIni::AddString(const char* section, const char* key, const char* value) {
    return value && AddTyped(section, key, QV_INI_STRING, ResolveReference(value));
}

// Expands text of the form @>file:section:key:default. For "@>a.ini:gfx:width:800" the result is
// the value of width in section gfx of a.ini, or "800" if the file, section or key cannot be
// found. Text without the "@>" prefix is returned as it is.
std::string QvIni::ResolveReference(const char* value) {
    if (strncmp(value, "@>", 2) != 0) return value;
    std::vector<std::string> pieces;
    const char* start = value + 2;
    for (const char* p = start;; ++p) {
        if (*p == ':' || *p == 0) {
            // Empty pieces before a colon count, but an empty last one does not. "@>a:b:c:"
            // therefore has three pieces and is returned whole, as is a default containing a
            // colon, which makes five.
            if (*p == ':' || p > start) pieces.emplace_back(start, size_t(p - start));
            if (*p == 0) break;
            start = p + 1;
        }
    }
    if (pieces.size() != 4) return value;
    // The name comes from a data file: it may not leave the game directory.
    if (!qvIsSafeRelativePath(pieces[0].c_str()) || g_referenceDepth >= MAX_REFERENCE_DEPTH) return pieces[3];
    // Raised before the load, because reading the other file may resolve references of its own. No
    // return may be placed between here and the decrement, or the thread would lose a level for
    // good.
    ++g_referenceDepth;
    QvIni other(false);
    std::string found = pieces[3];
    if (other.LoadFromFile(pieces[0].c_str(), nullptr, nullptr, false)) {
        // Copied into found at once, since the pointer belongs to other, which is destroyed on
        // return.
        if (const char* text = other.GetString(pieces[1].c_str(), pieces[2].c_str())) found = text;
    }
    --g_referenceDepth;
    return found;
}

QvIniItem* QvIni::SetItem(const char* section, const char* key, int32_t type, std::string value, bool create) {
    if (!key) return nullptr;
    if (QvIniItem* item = FindItemPtr(section, key)) {
        // An existing item takes the new type too, so SetString on an integer item turns it into a
        // string. The value is stored as given; only a newly created item goes through
        // ResolveReference.
        item->m_iType = type;
        item->m_strValue = std::move(value);
        return item;
    }
    // Creating needs an explicit section name, while overwriting above also works with null for
    // the current section.
    if (!create || !section) return nullptr;
    // The failed lookup may have cleared the current section; this selects the named one again or
    // creates it.
    AddSection(section);
    if (type == QV_INI_STRING) value = ResolveReference(value.c_str());
    return AddTyped(section, key, type, std::move(value)) ? m_pCurItem : nullptr;
}

bool QvIni::SetBool(const char* section, const char* key, bool value, bool create) {
    return SetItem(section, key, QV_INI_BOOL, value ? "true" : "false", create) != nullptr;
}
bool QvIni::SetInt(const char* section, const char* key, int32_t value, bool create) {
    return SetItem(section, key, QV_INI_INT, FormatInt(value), create) != nullptr;
}
bool QvIni::SetHex(const char* section, const char* key, uint32_t value, bool create) {
    return SetItem(section, key, QV_INI_HEX, FormatHex(value), create) != nullptr;
}
bool QvIni::SetFloat(const char* section, const char* key, float value, bool create) {
    return SetItem(section, key, QV_INI_FLOAT, FormatFloat(value), create) != nullptr;
}
bool QvIni::SetString(const char* section, const char* key, const char* value, bool create) {
    return value && SetItem(section, key, QV_INI_STRING, value, create) != nullptr;
}

bool QvIni::RemoveItem(const char* section, const char* key, bool all) {
    QvIniSection* s = FindSection(section);
    // Dropped before the removal, because it may point at the item that Remove destroys.
    m_pCurItem = nullptr;
    if (!s || !key) return all;
    const bool removed = s->Remove(key);
    // With all set the result is true even if nothing was there to remove.
    return all || removed;
}

bool QvIni::RemoveSection(const char* name) {
    if (!name) return false;
    auto it = m_index.find(Fold(name));
    if (it == m_index.end()) return false;
    QvIniSection* section = it->second;
    m_index.erase(it);
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].get() == section) {
            m_sections.erase(m_sections.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    // The current section may be the one just freed, and later positions have moved, so the
    // iteration has to start afresh.
    m_pCurSection = nullptr;
    m_pCurItem = nullptr;
    return true;
}

// Adds the items of another file over this document, replacing values whose keys exist and
// creating missing sections and items.
bool QvIni::Merge(const char* path, QvTranslateLookup lookup, const char* prefix) {
    QvFile* fs = qvGetEngineFileSystem();
    QvArchive* archive = path ? fs->OpenRead(path, 0) : nullptr;
    if (!archive) return false;
    std::vector<char> text;
    const bool read = qvReadWhole(*archive, text, 1);
    fs->Close(archive);
    if (!read) {
        m_strError = READ_ERROR;
        return false;
    }
    // Parsing into a separate document keeps this one unchanged if the text turns out to be
    // malformed.
    QvIni other(false);
    other.m_strName = path;
    if (!other.LoadText(text, lookup, prefix)) return false;
    for (const auto& section : other.m_sections) {
        // Items in a section with an empty name are not merged.
        if (section->GetName().empty()) continue;
        const char* sectionName = section->GetName().c_str();
        const ItemPlace place{path, sectionName};
        for (const auto& item : section->m_items) {
            const char* key = item->GetName().c_str();
            switch (item->GetType()) {
                case QV_INI_BOOL: {
                    bool v = false;
                    // A number that cannot be read is logged with the merged file's path and
                    // skipped, so an existing value here survives. Readable ones are formatted
                    // anew: a float "1.5" is stored as "1.500000".
                    if (GetBoolOf(*item, v, place)) SetBool(sectionName, key, v, true);
                    break;
                }
                case QV_INI_INT: {
                    int32_t v = 0;
                    if (GetIntOf(*item, v, false, place)) SetInt(sectionName, key, v, true);
                    break;
                }
                case QV_INI_HEX: SetHex(sectionName, key, qvIniHexToInt(item->GetValue().c_str()), true); break;
                case QV_INI_FLOAT: {
                    float v = 0;
                    if (GetFloatOf(*item, v, place)) SetFloat(sectionName, key, v, true);
                    break;
                }
                default: SetItem(sectionName, key, QV_INI_STRING, item->GetValue(), true); break;
            }
        }
    }
    return true;
}

// ---- QvIni: writing

bool QvIni::Enumerate(EnumerateFn callback, void* user) {
    // An empty document counts as failure, so WriteToArchive, and with it saving, reports false
    // when there are no sections.
    if (m_sections.empty()) return false;
    for (size_t s = 0; s < m_sections.size(); ++s) {
        QvIniSection* section = m_sections[s].get();
        // The current section and item follow the walk, so a callback can use null for the section
        // being visited. It must not remove that section, because the loop goes on using it.
        m_pCurSection = section;
        m_iCurSectionIndex = s;
        const char* name = section->GetName().c_str();
        // Kind 2 announces a section and kind 1 an item; a false answer stops the walk and becomes
        // the result.
        if (!(callback ? callback(2, name, nullptr, 0, user) : OnEnumerate(2, name, nullptr, 0, user))) return false;
        for (size_t i = 0; i < section->m_items.size(); ++i) {
            QvIniItem* item = section->m_items[i].get();
            m_pCurItem = item;
            m_iCurItemIndex = i;
            const bool go = callback ? callback(1, item->GetName().c_str(), item->GetValue().c_str(), item->GetType(), user)
                                     : OnEnumerate(1, item->GetName().c_str(), item->GetValue().c_str(),
                                                   item->GetType(), user);
            if (!go) return false;
        }
    }
    return true;
}

bool qvIniWriteLine(int32_t kind, const char* name, const char* value, int32_t type, void* user) {
    // The void pointer must have been made from a QvArchive*, as WriteToArchive does; a derived
    // pointer passed directly would not be converted properly by this cast.
    auto* archive = static_cast<QvArchive*>(user);
    if (!archive || !name) return true;
    std::string line;
    if (kind == 2) {
        // An empty section name is written too, so its items stay in it when read back.
        line = "\n[";
        line += name;
        line += "]\n";
    } else {
        // An item without a name is skipped, but true is returned so that the walk goes on.
        if (!*name) return true;
        line = name;
        line += " = ";
        if (type == QV_INI_STRING) {
            // Only strings are quoted: a string gives name = "abc", an integer gives width = 800.
            AppendQuoted(line, value ? value : "");
        } else {
            line += value ? value : "";
        }
        line += '\n';
    }
    archive->Serialize(line.data(), int32_t(line.size()));
    return true;
}

bool QvIni::WriteToArchive(QvArchive* archive) { return archive && Enumerate(&qvIniWriteLine, archive); }

bool QvIni::SaveToFile(const char* path, bool makeWritable) {
    if (!path) return false;
    bool walked = false;
    const bool written = qvWriteFileSafely(*qvGetEngineFileSystem(), path, makeWritable, [&](QvArchive& out) {
        // The lambda reports success whatever the walk returns, so the walk's own result is
        // carried out in walked and checked below.
        walked = WriteToArchive(&out);
        return true;
    });
    return written && walked;
}

bool QvIni::Save() {
    // Without auto-create nothing is written and the call still succeeds.
    if (!m_bAutoCreate) return true;
    return SaveToFile(m_strName.c_str(), false);
}

bool QvIni::WriteToBuffer(char* buffer, int32_t size, int32_t* length) {
    QvMemoryArchive archive;
    archive.BeginWrite(4000);
    const bool walked = WriteToArchive(&archive);
    char nul = 0;
    // The terminator is part of the archive, so the length reported below includes it. That length
    // is stored even if the copy is refused, so a caller can learn the size by passing a null
    // buffer.
    archive.Serialize(&nul, 1);
    const int32_t total = archive.GetSize();
    if (length) *length = total;
    if (!walked || !buffer || total >= size) return false;
    memcpy(buffer, archive.GetStart(), size_t(total));
    return true;
}

std::string QvIni::ToString() {
    QvMemoryArchive archive;
    archive.BeginWrite(4000);
    if (!WriteToArchive(&archive)) return std::string();
    // No terminator is added here, so the size is exactly that of the text.
    return std::string(reinterpret_cast<const char*>(archive.GetStart()), size_t(archive.GetSize()));
}

}  // namespace qv_base
