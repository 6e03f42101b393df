/*
 * Holds typed values in string-keyed dictionaries that nest, and reads or writes such a tree in a
 * packet form or an archive form. A value is a type tag plus either a number or one owned payload,
 * and the tag decides which member may be read. The two classes recurse into each other: a
 * dictionary hands its entries to the value code, which returns to the dictionary code one level
 * deeper for a nested one, until the depth limit refuses it. Lookups that miss may hand out shared
 * scratch values, and adding or removing entries ends a running walk.
 */
#include "qv_dict.h"

#include "qv_archive.h"
#include "qv_log.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"
#include "qv_mem_packet_archive.h"
#include "qv_numeric.h"

#include <cmath>
#include <cstring>

namespace qv_base {

namespace {
// One object serves the missing lookups of Get and GetSub. The next such lookup empties it again,
// so a caller must not keep the pointer or expect what it wrote there to last.
QvDictValue& SharedEmpty() {
    static QvDictValue value;
    value.Clear();   // a caller may have written into it
    return value;
}
// Kept apart from SharedEmpty, so that a lookup in something that is no dictionary does not wipe
// the value a missing key just handed out.
QvDictValue& SharedNotADict() {
    static QvDictValue value;
    value.Clear();
    return value;
}

// The outermost dictionary has depth 0, so depths 0 to 63 pass and 64 is refused. Both forms ask
// this before touching the stream, which bounds the recursion on nested input.
bool DepthRefused(int depth) {
    if (depth < QvDict::MAX_DEPTH) return false;
    qvLogBaseError("QvDict: nesting deeper than %d refused\n", QvDict::MAX_DEPTH);
    return true;
}
}  // namespace

int32_t QvDictValue::RawSize(int32_t type) {
    switch (type) {
        case TYPE_RAW8: return 8;
        case TYPE_RAW12: return 12;
        case TYPE_RAW16: return 16;
        case TYPE_RAW64: return 64;
        default: return 0;
    }
}

// Moving copies the type tag but empties the source's pointers, so a moved-from value may still
// say TYPE_STRING with no string behind it. Assign or clear it before reading it.
QvDictValue::QvDictValue(QvDictValue&&) noexcept = default;
QvDictValue& QvDictValue::operator=(QvDictValue&&) noexcept = default;

QvDictValue& QvDictValue::operator=(const QvDictValue& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

QvDictValue::~QvDictValue() = default;

void QvDictValue::Clear() {
    m_iType = TYPE_EMPTY;
    m_llValue = 0;
    m_pString.reset();
    m_pRaw.reset();
    m_pDict.reset();
    m_pBlock.reset();
}

// A nested dictionary is duplicated through its copy constructor, which copies its values by this
// same method. The return value is the source, not this value.
const QvDictValue& QvDictValue::CopyFrom(const QvDictValue& source) {
    if (this == &source) return source;
    // Copy first: the source may live inside what this value owns.
    QvDictValue copy;
    copy.m_iType = source.m_iType;
    copy.m_llValue = source.m_llValue;
    if (source.m_pString) copy.m_pString = std::make_unique<std::string>(*source.m_pString);
    if (const int32_t size = RawSize(source.m_iType); size > 0 && source.m_pRaw) {
        copy.m_pRaw = std::make_unique<uint8_t[]>(size_t(size));
        std::memcpy(copy.m_pRaw.get(), source.m_pRaw.get(), size_t(size));
    }
    if (source.m_pDict) copy.m_pDict = std::make_unique<QvDict>(*source.m_pDict);
    if (source.m_pBlock) copy.m_pBlock = std::make_unique<QvMemBlock>(*source.m_pBlock);
    // The source may be destroyed here, if it was an entry of the dictionary owned by this value,
    // so the data below comes from the local copy.
    Clear();
    m_iType = copy.m_iType;
    m_llValue = copy.m_llValue;
    m_pString = std::move(copy.m_pString);
    m_pRaw = std::move(copy.m_pRaw);
    m_pDict = std::move(copy.m_pDict);
    m_pBlock = std::move(copy.m_pBlock);
    return source;
}

void QvDictValue::SetByte(uint8_t value) {
    Clear();
    m_iType = TYPE_BYTE;
    m_llValue = value;
}

void QvDictValue::SetInt(int32_t value) {
    Clear();
    m_iType = TYPE_INT;
    m_llValue = value;
}

void QvDictValue::SetInt64(int64_t value) {
    Clear();
    m_iType = TYPE_INT64;
    m_llValue = value;
}

// The number field keeps the bit pattern, zero-extended from 32 bits, and not the numeric value:
// 2.5f is stored as 0x40200000.
void QvDictValue::SetFloat(float value) {
    Clear();
    m_iType = TYPE_FLOAT;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    m_llValue = bits;
}

float QvDictValue::GetFloat() const {
    if (m_iType != TYPE_FLOAT) return 0.0f;
    const uint32_t bits = uint32_t(m_llValue);
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

// For types 1 and 2 the low 32 bits are taken as signed: byte 0xFE gives 254, since its upper bits
// are zero, while the integer -2 stays -2. A string of digits gives 0.
int64_t QvDictValue::ToInt64() const {
    switch (m_iType) {
        case TYPE_EMPTY: return 0;
        case TYPE_BYTE:
        case TYPE_INT: return int32_t(uint32_t(m_llValue));
        case TYPE_INT64: return m_llValue;
        case TYPE_FLOAT: return qvTruncSaturate<int64_t>(GetFloat());
        default: return 0;
    }
}

// The cut drops high bits and does not clamp. A float of 1e30 first saturates to INT64_MAX, whose
// low 32 bits are all ones, so the result is -1.
int32_t QvDictValue::ToInt() const { return int32_t(uint32_t(uint64_t(ToInt64()))); }

int16_t QvDictValue::ToShort() const { return int16_t(uint16_t(uint64_t(ToInt64()))); }

int8_t QvDictValue::ToChar() const {
    if (m_iType == TYPE_FLOAT) return 0;
    return int8_t(uint8_t(uint64_t(ToInt64())));
}

void QvDictValue::SetString(std::string_view text) {
    Clear();
    m_iType = TYPE_STRING;
    m_pString = std::make_unique<std::string>(text);
}

// A type that is not raw leaves the value as it was. Other data than null must hold the full size
// of the type and must not lie in this value's own array, which Clear frees before the copy.
void QvDictValue::SetRaw(int32_t type, const void* data) {
    const int32_t size = RawSize(type);
    if (size == 0) return;
    Clear();
    m_iType = type;
    m_pRaw = std::make_unique<uint8_t[]>(size_t(size));
    if (data) std::memcpy(m_pRaw.get(), data, size_t(size));
}

QvDict& QvDictValue::SetDict() {
    Clear();
    m_iType = TYPE_DICT;
    m_pDict = std::make_unique<QvDict>();
    return *m_pDict;
}

void QvDictValue::SetBlob(const void* data, int32_t length) {
    Clear();
    m_iType = TYPE_BLOB;
    SetBinary(data, length);
}

void QvDictValue::SetBinary(const void* data, int32_t length) {
    if (m_iType != TYPE_BLOB) return;
    if (!m_pBlock) m_pBlock = std::make_unique<QvMemBlock>();
    m_pBlock->Assign(data, length);
}

void QvDictValue::CopyBlock(const QvMemBlock& block) { SetBinary(block.GetData(), block.GetSize()); }

bool QvDictValue::GetBinary(const void** data, int32_t* length) const {
    if (m_iType != TYPE_BLOB || data == nullptr || length == nullptr || !m_pBlock) return false;
    *data = m_pBlock->GetData();
    *length = m_pBlock->GetSize();
    return true;
}

bool QvDictValue::Equals(const QvDictValue& other) const {
    if (m_iType != other.m_iType) return false;
    switch (m_iType) {
        case TYPE_BYTE:
        case TYPE_INT:
        case TYPE_INT64: return m_llValue == other.m_llValue;
        // By difference, 0.0 and -0.0 are equal although their bits differ. NaN equals nothing,
        // and two infinities of the same sign are unequal too, since their difference is NaN.
        case TYPE_FLOAT: return GetFloat() - other.GetFloat() == 0.0f;
        case TYPE_STRING: return *m_pString == *other.m_pString;
        case TYPE_RAW8:
        case TYPE_RAW12:
        case TYPE_RAW16:
        case TYPE_RAW64: return std::memcmp(m_pRaw.get(), other.m_pRaw.get(), size_t(RawSize(m_iType))) == 0;
        default: return false;
    }
}

QvDictValue* QvDictValue::GetSub(const char* key) {
    if (m_iType != TYPE_DICT) {
        qvLogBaseError("Key '%s' \xB2\xBB\xCA\xC7\xD2\xBB\xB8\xF6QvDict\n", key ? key : "");
        return &SharedNotADict();
    }
    if (QvDictValue* found = m_pDict->Find(key)) return found;
    return &SharedEmpty();
}

// The same switch serves both directions: a local takes the stored number, goes through the
// packet, and is stored back, which is what fills the value when reading.
bool QvDictValue::Serialize(QvMemPacket* packet, int depth) {
    if (packet == nullptr) return false;
    const bool reading = packet->GetMode() == QvMemPacket::MODE_READ;
    uint8_t type = uint8_t(m_iType);
    packet->SerializeBytes(&type, 1);
    if (packet->IsError()) return false;
    if (reading) {
        // Clearing drops the former payload once the type byte has arrived; the cases below must
        // then allocate their own before reading into it.
        Clear();
        m_iType = type;
    }
    switch (type) {
        case TYPE_BYTE: {
            uint8_t v = uint8_t(m_llValue);
            packet->SerializeBytes(&v, 1);
            m_llValue = v;
            break;
        }
        case TYPE_INT: {
            int32_t v = int32_t(m_llValue);
            packet->Serialize(v);
            m_llValue = v;
            break;
        }
        case TYPE_INT64: packet->Serialize(m_llValue); break;
        case TYPE_FLOAT: {
            uint32_t bits = uint32_t(m_llValue);
            packet->Serialize(bits);
            m_llValue = bits;
            break;
        }
        case TYPE_STRING:
            if (reading) m_pString = std::make_unique<std::string>();
            packet->SerializeString(*m_pString);
            break;
        case TYPE_RAW8:
        case TYPE_RAW12:
        case TYPE_RAW16:
        case TYPE_RAW64:
            if (reading) m_pRaw = std::make_unique<uint8_t[]>(size_t(RawSize(type)));
            packet->SerializeBytes(m_pRaw.get(), RawSize(type));
            break;
        case TYPE_DICT:
            if (reading) m_pDict = std::make_unique<QvDict>();
            return m_pDict->Serialize(packet, depth + 1);
        case TYPE_BLOB:
            if (reading) {
                const void* data = nullptr;
                int32_t length = 0;
                m_pBlock = std::make_unique<QvMemBlock>();
                if (packet->ReadBlock(data, length)) m_pBlock->Assign(data, length);
            } else {
                packet->WriteBlock(m_pBlock->GetData(), m_pBlock->GetSize());
            }
            break;
        // An empty value consists of its type byte alone, and a tag outside the listed types also
        // carries no payload.
        default: break;
    }
    return !packet->IsError();
}

// Mirrors the packet version case by case, apart from blocks, whose type byte is stored alone. A
// new value type needs a case in both switches.
bool QvDictValue::SerializeArchive(QvArchive& archive, int depth) {
    const bool reading = archive.IsLoading();
    uint8_t type = uint8_t(m_iType);
    archive.Serialize(type);
    if (qvArchiveFailed(archive)) return false;
    if (reading) {
        Clear();
        m_iType = type;
    }
    switch (type) {
        case TYPE_BYTE: {
            uint8_t v = uint8_t(m_llValue);
            archive.Serialize(v);
            m_llValue = v;
            break;
        }
        case TYPE_INT: {
            int32_t v = int32_t(m_llValue);
            archive.Serialize(v);
            m_llValue = v;
            break;
        }
        case TYPE_INT64: archive.Serialize(m_llValue); break;
        case TYPE_FLOAT: {
            uint32_t bits = uint32_t(m_llValue);
            archive.Serialize(bits);
            m_llValue = bits;
            break;
        }
        case TYPE_STRING:
            if (reading) m_pString = std::make_unique<std::string>();
            archive.SerializeString(*m_pString);
            break;
        case TYPE_RAW8:
        case TYPE_RAW12:
        case TYPE_RAW16:
        case TYPE_RAW64:
            if (reading) m_pRaw = std::make_unique<uint8_t[]>(size_t(RawSize(type)));
            archive.Serialize(m_pRaw.get(), RawSize(type));
            break;
        case TYPE_DICT:
            if (reading) m_pDict = std::make_unique<QvDict>();
            return m_pDict->SerializeArchive(archive, depth + 1);
        case TYPE_BLOB:
            // The archive form carries no bytes for a block: it reads back empty.
            if (reading) m_pBlock = std::make_unique<QvMemBlock>();
            break;
        default: break;
    }
    return !qvArchiveFailed(archive);
}

QvDict::QvDict(const QvDict& other) : m_mapValues(other.m_mapValues) {}

QvDict& QvDict::operator=(const QvDict& other) {
    if (this != &other) {
        // Copying before the swap allows assigning from a dictionary nested in this one, which is
        // destroyed with the old entries when the local goes out of scope.
        Map copy(other.m_mapValues);
        m_mapValues.swap(copy);
        m_bWalking = false;
    }
    return *this;
}

QvDict::~QvDict() = default;

QvDictValue* QvDict::Find(const char* key) {
    if (key == nullptr) return nullptr;
    auto it = m_mapValues.find(key);
    return it == m_mapValues.end() ? nullptr : &it->second;
}

QvDictValue* QvDict::Get(const char* key) {
    if (QvDictValue* found = Find(key)) return found;
    return &SharedEmpty();
}

// Inserting may rehash the map and invalidate the cursor, so the walk ends, even if the key was
// already there. A new entry starts as an empty value.
QvDictValue* QvDict::GetOrAdd(const char* key) {
    if (key == nullptr) return nullptr;
    m_bWalking = false;
    return &m_mapValues[key];
}

// The default covers absence alone. A present entry that holds a string or a block gives 0,
// whatever the default; the other numeric getters work alike.
int8_t QvDict::GetChar(const char* key, int8_t def) {
    const QvDictValue* value = Find(key);
    return value ? value->ToChar() : def;
}

int16_t QvDict::GetShort(const char* key, int16_t def) {
    const QvDictValue* value = Find(key);
    return value ? value->ToShort() : def;
}

int32_t QvDict::GetInt(const char* key, int32_t def) {
    const QvDictValue* value = Find(key);
    return value ? value->ToInt() : def;
}

uint32_t QvDict::GetUInt(const char* key, uint32_t def) {
    const QvDictValue* value = Find(key);
    return value ? uint32_t(value->ToInt()) : def;
}

int64_t QvDict::GetInt64(const char* key, int64_t def) {
    const QvDictValue* value = Find(key);
    return value ? value->ToInt64() : def;
}

const QvMemBlock* QvDict::GetBlob(const char* key, const QvMemBlock* def) {
    const QvDictValue* value = Find(key);
    const QvMemBlock* block = value ? value->GetBlock() : nullptr;
    return block ? block : def;
}

bool QvDict::GetBinary(const char* key, const void** data, int32_t* length) {
    const QvDictValue* value = Find(key);
    return value && value->GetBinary(data, length);
}

void QvDict::SetBinary(const char* key, const void* data, int32_t length) {
    if (QvDictValue* value = GetOrAdd(key)) value->SetBlob(data, length);
}

// Erasing the entry under the cursor would leave it dangling, so the walk ends, even when the key
// turns out to be absent.
void QvDict::Remove(const char* key) {
    if (key == nullptr) return;
    m_bWalking = false;
    m_mapValues.erase(key);
}

void QvDict::Clear() {
    m_bWalking = false;
    m_mapValues.clear();
}

// The order is that of the hash map and must not be relied on. Values may be changed during the
// walk, but GetOrAdd, even for a present key, makes the next GetNext return null.
QvDictValue* QvDict::GetFirst(std::string* key) {
    m_itCursor = m_mapValues.begin();
    m_bWalking = true;
    return GetNext(key);
}

QvDictValue* QvDict::GetNext(std::string* key) {
    // A change to the dictionary ends the walk instead of leaving a stale cursor.
    if (!m_bWalking || m_itCursor == m_mapValues.end()) {
        m_bWalking = false;
        return nullptr;
    }
    auto it = m_itCursor++;
    if (key) *key = it->first;
    return &it->second;
}

bool QvDict::Serialize(QvMemPacket* packet, int depth) {
    if (packet == nullptr) return false;
    if (DepthRefused(depth)) {
        packet->SetError();
        return false;
    }
    if (packet->GetMode() == QvMemPacket::MODE_READ) {
        uint8_t version = 0;
        int32_t count = 0;
        packet->Serialize(version);
        packet->Serialize(count);
        if (packet->IsError()) return false;
        // Checked before an entry is added, so a refused count leaves the dictionary as it was; 0
        // to 99 pass.
        if (count < 0 || count >= MAX_PACKET_ENTRIES) {
            qvLogBaseError("QvDict: packet form with %d entries refused (at most %d)\n", count,
                           MAX_PACKET_ENTRIES - 1);
            packet->SetError();
            return false;
        }
        std::string key;
        for (int32_t i = 0; i < count; ++i) {
            const char* read = nullptr;
            if (!packet->ReadString(read)) return false;
            key.assign(read);
            // Reads straight into the map: a key that occurs twice ends with its last value, and
            // an entry that fails half way stays in the dictionary.
            QvDictValue* value = GetOrAdd(key.c_str());
            if (!value->Serialize(packet, depth)) return false;
        }
        return !packet->IsError();
    }
    int32_t count = GetCount();
    if (count >= MAX_PACKET_ENTRIES) {
        qvLogBaseError("QvDict: %d entries cannot be stored in a packet (at most %d)\n", count,
                       MAX_PACKET_ENTRIES - 1);
        packet->SetError();
        return false;
    }
    uint8_t version = 1;
    packet->Serialize(version);
    packet->Serialize(count);
    for (auto& [key, value] : m_mapValues) {
        if (!packet->WriteString(key.c_str(), key.size())) return false;
        if (!value.Serialize(packet, depth)) return false;
    }
    return !packet->IsError();
}

bool QvDict::SerializeArchive(QvArchive& archive, int depth) {
    if (DepthRefused(depth)) {
        archive.SetError();
        return false;
    }
    if (archive.IsLoading()) {
        int32_t marker = 0;
        archive.Serialize(marker);
        // Another marker fails without setting the archive's error flag, so the caller must look
        // at the result.
        if (qvArchiveFailed(archive) || marker != 1) return false;
        int32_t count = 0;
        archive.Serialize(count);
        if (count < 0) {
            qvLogBaseError("QvDict: archive form with %d entries refused\n", count);
            archive.SetError();
            return false;
        }
        std::string key;
        for (int32_t i = 0; i < count; ++i) {
            if (qvArchiveFailed(archive)) return false;
            // A stream that stops short reads zeros without failing: an entry
            // count beyond the end would otherwise spin through empty entries.
            if (archive.IsEof()) {
                qvLogBaseError("QvDict: archive form ends after %d of %d entries\n", i, count);
                archive.SetError();
                return false;
            }
            archive.SerializeString(key);
            QvDictValue value;
            // Read into a local, so an entry that fails is not added. When the key is already
            // present its bytes are still consumed, which keeps the stream aligned; of two equal
            // keys in the stream the first wins.
            if (!value.SerializeArchive(archive, depth)) return false;
            m_bWalking = false;
            m_mapValues.try_emplace(key, std::move(value));
        }
        return !qvArchiveFailed(archive);
    }
    int32_t marker = 1;
    int32_t count = GetCount();
    archive.Serialize(marker);
    archive.Serialize(count);
    for (auto& [key, value] : m_mapValues) {
        // Map keys are const, while SerializeString takes a string it could also fill, hence the
        // copy.
        std::string name = key;
        archive.SerializeString(name);
        if (!value.SerializeArchive(archive, depth)) return false;
    }
    return !qvArchiveFailed(archive);
}

}  // namespace qv_base
