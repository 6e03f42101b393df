#pragma once
// QvDict: a tree of named, typed values (QvDictValue), the form in which the
// game keeps its stored records. Two serial forms: the packet form (stored
// records, binary members as byte blocks) and the archive form (data files).
// Keys are exact byte strings. Each value owns its data. Not thread-safe.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv_base {

class QvArchive;
class QvDict;
class QvMemBlock;
class QvMemPacket;

class QvDictValue {
public:
    enum : int32_t {
        TYPE_EMPTY = 0,
        TYPE_BYTE = 1,
        TYPE_INT = 2,
        TYPE_INT64 = 3,
        TYPE_FLOAT = 4,
        TYPE_STRING = 5,
        TYPE_RAW8 = 6,
        TYPE_RAW12 = 7,
        TYPE_RAW16 = 8,
        TYPE_RAW64 = 9,
        TYPE_DICT = 10,
        TYPE_BLOB = 11,
    };
    // Bytes of a raw type 6..9; 0 for any other type.
    static int32_t RawSize(int32_t type);

    QvDictValue() = default;
    QvDictValue(const QvDictValue& other) { CopyFrom(other); }
    QvDictValue& operator=(const QvDictValue& other);
    QvDictValue(QvDictValue&& other) noexcept;
    QvDictValue& operator=(QvDictValue&& other) noexcept;
    virtual ~QvDictValue();

    // Frees what the value owns and makes it empty.
    void Clear();
    // A deep copy of the source (what this value held is released first).
    const QvDictValue& CopyFrom(const QvDictValue& source);

    int32_t GetType() const { return m_iType; }
    void SetByte(uint8_t value);
    void SetInt(int32_t value);
    void SetInt64(int64_t value);
    void SetFloat(float value);
    void SetString(std::string_view text);
    // Type 6..9 with the type's size of bytes from data (zeros for null).
    void SetRaw(int32_t type, const void* data);
    // A nested dictionary, empty; returns it.
    QvDict& SetDict();

    uint8_t GetByte() const { return m_iType == TYPE_BYTE ? uint8_t(m_llValue) : 0; }
    int32_t GetInt() const { return m_iType == TYPE_INT ? int32_t(m_llValue) : 0; }
    int64_t GetInt64() const { return m_iType == TYPE_INT64 ? m_llValue : 0; }
    float GetFloat() const;
    // Null unless the value holds that kind of data.
    const std::string* GetString() const { return m_iType == TYPE_STRING ? m_pString.get() : nullptr; }
    const uint8_t* GetRaw() const { return RawSize(m_iType) > 0 ? m_pRaw.get() : nullptr; }
    QvDict* GetDict() const { return m_iType == TYPE_DICT ? m_pDict.get() : nullptr; }
    const QvMemBlock* GetBlock() const { return m_iType == TYPE_BLOB ? m_pBlock.get() : nullptr; }

    // Conversions of the stored number. Types 0 to 3 give the integer (64-bit
    // for type 3) cut to the width; a float (type 4) is truncated toward zero
    // (NaN gives 0, values beyond 64 bits saturate) and then cut, except that
    // ToChar gives 0 for it; every other type gives 0.
    int8_t ToChar() const;
    int16_t ToShort() const;
    int32_t ToInt() const;
    // Type 3 as is, types 0 to 2 the 32-bit integer sign-extended.
    int64_t ToInt64() const;

    // Clears, then holds a copy of the bytes as a binary block (type 11).
    void SetBlob(const void* data, int32_t length);
    // Copies the bytes into the binary block of a value already of type 11.
    void SetBinary(const void* data, int32_t length);
    void CopyBlock(const QvMemBlock& block);
    // Type 11 only: the block's data and size.
    bool GetBinary(const void** data, int32_t* length) const;

    // Same type and equal content; empty, dictionary and block values never are.
    bool Equals(const QvDictValue& other) const;
    // The nested dictionary's entry, or a shared empty value (logged when this
    // value is not a dictionary).
    QvDictValue* GetSub(const char* key);

    // The value's packet or archive form; reads or writes by the mode.
    // False when the data is refused (refusals are logged).
    bool Serialize(QvMemPacket* packet, int depth = 0);
    bool SerializeArchive(QvArchive& archive, int depth = 0);

private:
    int32_t m_iType = TYPE_EMPTY;
    int64_t m_llValue = 0;   // types 1 to 4; a float keeps its bits
    std::unique_ptr<std::string> m_pString;
    std::unique_ptr<uint8_t[]> m_pRaw;
    std::unique_ptr<QvDict> m_pDict;
    std::unique_ptr<QvMemBlock> m_pBlock;
};

class QvDict {
public:
    // The packet form holds fewer entries than this, so every peer can read it.
    static constexpr int32_t MAX_PACKET_ENTRIES = 100;
    // Deepest nesting either form accepts.
    static constexpr int MAX_DEPTH = 64;

    QvDict() = default;
    QvDict(const QvDict& other);
    QvDict& operator=(const QvDict& other);
    virtual ~QvDict();

    QvDictValue* Find(const char* key);
    // The entry, or a shared empty value when missing. Never null.
    QvDictValue* Get(const char* key);
    QvDictValue* GetOrAdd(const char* key);
    void Remove(const char* key);

    // Typed reads of a key through QvDictValue's conversions; the default
    // when the key is absent.
    int8_t GetChar(const char* key, int8_t def = 0);
    int16_t GetShort(const char* key, int16_t def = 0);
    int32_t GetInt(const char* key, int32_t def = 0);
    uint32_t GetUInt(const char* key, uint32_t def = 0);
    int64_t GetInt64(const char* key, int64_t def = 0);
    // The key's memory block (type 11); the default when the key is absent or
    // holds no block (a value of another type is never read as a block).
    const QvMemBlock* GetBlob(const char* key, const QvMemBlock* def = nullptr);
    // The key's memory block (its data and size, owned by the dictionary);
    // false unless it is a type 11 value.
    bool GetBinary(const char* key, const void** data, int32_t* length);
    // Makes or replaces the key's value as a memory block holding a copy.
    void SetBinary(const char* key, const void* data, int32_t length);
    void Clear();
    int32_t GetCount() const { return int32_t(m_mapValues.size()); }

    // One walk at a time; null after the last entry.
    QvDictValue* GetFirst(std::string* key);
    QvDictValue* GetNext(std::string* key);

    // Packet form: version byte 1, i32 count, then key string and value per
    // entry. Writing more than 99 entries, or reading such a count, is refused
    // (logged, packet error set). Read entries overwrite present keys.
    bool Serialize(QvMemPacket* packet, int depth = 0);
    // Archive form: i32 marker 1, i32 count, then key and value per entry.
    // Read entries never replace present keys; another marker reads nothing.
    bool SerializeArchive(QvArchive& archive, int depth = 0);

private:
    using Map = std::unordered_map<std::string, QvDictValue>;
    Map m_mapValues;
    Map::iterator m_itCursor;
    bool m_bWalking = false;
};

}  // namespace qv_base
