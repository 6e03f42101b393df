/*
 * Stores a script value as a type tag beside one field per kind of payload, with tables held on
 * the heap. Setters pass through Clear() before writing their payload and tag, so no earlier
 * payload lingers. Typed getters check the tag first, and the integer ones also share one
 * truncation step. Table lookups go through GetTableRef() and rely on operator<, which orders the
 * keys of the map.
 */
#include "qv_script_value.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace qv_base {

// A table gets an empty map at once; other types start from the field defaults, so TYPE_NUMBER
// reads as 0.
QvScriptValue::QvScriptValue(Type type) : m_iType(type) {
    if (type == TYPE_TABLE) m_pTable = std::make_unique<Table>();
}
QvScriptValue::QvScriptValue(double number) : m_dNumber(number), m_iType(TYPE_NUMBER) {}
QvScriptValue::QvScriptValue(int number) : m_dNumber(number), m_iType(TYPE_NUMBER) {}
QvScriptValue::QvScriptValue(bool value) : m_bBool(value), m_iType(TYPE_BOOL) {}
// Without this overload a string literal would convert to bool rather than to std::string.
QvScriptValue::QvScriptValue(const char* text) {
    if (text) {
        m_strText = text;
        m_iType = TYPE_STRING;
    }
}
QvScriptValue::QvScriptValue(const std::string& text) : m_strText(text), m_iType(TYPE_STRING) {}

// The unique_ptr member rules out a default copy. Copying the map copies its nested values through
// this constructor in turn, while user data is copied as a bare address.
QvScriptValue::QvScriptValue(const QvScriptValue& other)
    : m_dNumber(other.m_dNumber),
      m_bBool(other.m_bBool),
      m_strText(other.m_strText),
      m_pTable(other.m_pTable ? std::make_unique<Table>(*other.m_pTable) : nullptr),
      m_pUserData(other.m_pUserData),
      m_iType(other.m_iType) {}

QvScriptValue& QvScriptValue::operator=(const QvScriptValue& other) {
    if (this != &other) {
        // The copy is finished before the old contents go, so assigning a value from an entry of
        // its own table works.
        QvScriptValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void QvScriptValue::Clear() {
    m_dNumber = 0;
    m_bBool = false;
    m_strText.clear();
    m_pTable.reset();
    m_pUserData = nullptr;
    m_iType = TYPE_NONE;
}

void QvScriptValue::SetNumber(double number) {
    Clear();
    m_dNumber = number;
    m_iType = TYPE_NUMBER;
}

void QvScriptValue::SetBool(bool value) {
    Clear();
    m_bBool = value;
    m_iType = TYPE_BOOL;
}

void QvScriptValue::SetString(std::string text) {
    // The text arrived by value, so clearing can't destroy it even if the caller passed this
    // value's own string.
    Clear();
    m_strText = std::move(text);
    m_iType = TYPE_STRING;
}

void QvScriptValue::SetTable(Table table) {
    Clear();
    m_pTable = std::make_unique<Table>(std::move(table));
    m_iType = TYPE_TABLE;
}

void QvScriptValue::SetUserData(void* pointer) {
    Clear();
    m_pUserData = pointer;
    m_iType = TYPE_USERDATA;
}

namespace {
// Truncation toward zero that stays defined for numbers out of range.
int64_t Truncate(double d) {
    // Only NaN differs from itself. Casting it, or a number beyond the int64_t range, would be
    // undefined.
    if (!(d == d)) return 0;
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return int64_t(std::trunc(d));
}
}  // namespace

void QvScriptValue::GetInt(int32_t& out) const {
    // Keeps the low 32 bits, so large numbers wrap instead of clamping: 4294967295 gives -1. The
    // narrower getters do likewise, 300 becoming 44 as int8_t.
    if (m_iType == TYPE_NUMBER) out = int32_t(uint32_t(uint64_t(Truncate(m_dNumber))));
}
void QvScriptValue::GetInt(int16_t& out) const {
    if (m_iType == TYPE_NUMBER) out = int16_t(uint16_t(uint64_t(Truncate(m_dNumber))));
}
void QvScriptValue::GetInt(int8_t& out) const {
    if (m_iType == TYPE_NUMBER) out = int8_t(uint8_t(uint64_t(Truncate(m_dNumber))));
}
void QvScriptValue::GetDWord(uint32_t& out) const {
    if (m_iType == TYPE_NUMBER) out = uint32_t(uint64_t(Truncate(m_dNumber)));
}
void QvScriptValue::GetFloat(float& out) const {
    if (m_iType == TYPE_NUMBER) out = float(m_dNumber);
}
void QvScriptValue::GetFloat(double& out) const {
    if (m_iType == TYPE_NUMBER) out = m_dNumber;
}
void QvScriptValue::GetBool(bool& out) const {
    if (m_iType == TYPE_BOOL) out = m_bBool;
}
void QvScriptValue::GetString(const char*& out) const {
    // The pointer aims into this value's own text and lasts only until that text changes or the
    // value dies.
    if (m_iType == TYPE_STRING) out = m_strText.c_str();
}
void QvScriptValue::GetText(std::string& out) const {
    if (m_iType == TYPE_STRING) out = m_strText;
}
void QvScriptValue::GetTable(Table& out) const {
    if (m_iType == TYPE_TABLE) out = GetTableRef();
}
void QvScriptValue::GetUserData(void*& out) const {
    if (m_iType == TYPE_USERDATA) out = m_pUserData;
}

const QvScriptValue::Table& QvScriptValue::GetTableRef() const {
    // Never deleted, so references to it stay valid even during static destruction.
    static const Table* const empty = new Table;
    // A moved-from table keeps its tag but has lost its map, hence the pointer check.
    return m_iType == TYPE_TABLE && m_pTable ? *m_pTable : *empty;
}

const QvScriptValue* QvScriptValue::Find(const QvScriptValue& key) const {
    const Table& table = GetTableRef();
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

bool QvScriptValue::operator<(const QvScriptValue& other) const {
    if (m_iType != other.m_iType) return m_iType < other.m_iType;
    switch (m_iType) {
        case TYPE_NUMBER: return m_dNumber < other.m_dNumber;
        case TYPE_BOOL: return !m_bBool && other.m_bBool;
        case TYPE_STRING: {
            const size_t n = std::min(m_strText.size(), other.m_strText.size());
            // The common prefix decides first, then length: "ab" sorts before "abc".
            const int c = memcmp(m_strText.data(), other.m_strText.data(), n);
            return c != 0 ? c < 0 : m_strText.size() < other.m_strText.size();
        }
        case TYPE_USERDATA: return m_pUserData < other.m_pUserData;
        // Tables compare as equivalent to each other, as do nones, so a map holds at most one key
        // of each.
        default: return false;
    }
}

}  // namespace qv_base
