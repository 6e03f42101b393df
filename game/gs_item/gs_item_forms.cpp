// The three binary forms of an item: the database form (a version byte and
// the body; versions 1..7 are read), the network form (the body with the
// runtime id and the cooldown, then three flagged bonus bytes) and the brief
// form (class and smithing level). Every number is moved as explicit
// little-endian bytes through the packet's byte part.
#include "gs_item_system.h"

#include "qv_clock.h"
#include "qv_mem_packet.h"

namespace {

using qv_base::QvMemPacket;

// Reads or writes one little-endian number by the packet's mode; a failed
// read leaves 0.
template <class T>
void SerializeLE(QvMemPacket* packet, T& value) {
    using U = std::make_unsigned_t<T>;
    // Starting from zeros is what makes a failed read give 0 and not leftover stack bytes.
    uint8_t bytes[sizeof(T)] = {};
    if (packet->GetMode() == QvMemPacket::MODE_READ) {
        packet->SerializeBytes(bytes, int32_t(sizeof(T)));
        U v = 0;
        // The first byte is the lowest: 34 12 in hex becomes 0x1234. Each byte is widened to U
        // before the shift so that the upper bytes of a 64-bit number are not lost.
        for (size_t i = 0; i < sizeof(T); ++i) v = U(v | (U(bytes[i]) << (8 * i)));
        value = T(v);
    } else {
        const U v = U(value);
        for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = uint8_t(v >> (8 * i));
        packet->SerializeBytes(bytes, int32_t(sizeof(T)));
    }
}

// The low byte of a 32-bit field.
void SerializeLowByte(QvMemPacket* packet, int32_t& value) {
    // Writing sends the low byte only, and reading replaces only that byte: a field holding 0x103
    // that reads 05 becomes 0x105. The upper 24 bits are never part of a form.
    uint8_t byte = uint8_t(value);
    SerializeLE(packet, byte);
    if (packet->GetMode() == QvMemPacket::MODE_READ) value = int32_t((uint32_t(value) & ~0xFFu) | byte);
}

bool IsReading(const QvMemPacket* packet) { return packet->GetMode() == QvMemPacket::MODE_READ; }

// The optional bits each database version knows.
uint16_t KnownBits(int32_t version) {
    if (version <= 1) return 0x03FF;
    if (version <= 3) return 0x07FF;
    if (version <= 5) return 0x0FFF;
    return 0x1FFF;
}

}  // namespace

// A field at its default is left out and its bit stays clear, so the reader keeps the value the
// item already has. Cooldown and runtime id never get a bit here, as they mean nothing after a
// restart.
uint16_t CItemInstance::GetDatabaseMask() const {
    uint16_t mask = 0;
    if (m_ExpireTime) mask |= ITEM_MASK_EXPIRE;
    if (m_ColorAttrib) mask |= ITEM_MASK_COLOR_ATTRIB;
    if (m_EnchantAttrib) mask |= ITEM_MASK_ENCHANT;
    if (m_PracticeNimbus) mask |= ITEM_MASK_NIMBUS;
    if (m_Guid) mask |= ITEM_MASK_GUID;
    if (m_Count) mask |= ITEM_MASK_COUNT;
    if (m_IdentifiedLines) mask |= ITEM_MASK_IDENTIFIED;
    if (!m_TalentIds.empty()) mask |= ITEM_MASK_TALENTS;
    // The default upgrade level is 1, not 0, so it is a level of 0 that has to be stored.
    if (m_UpgradeLevel != 1) mask |= ITEM_MASK_UPGRADE;
    if (m_SmithingLevel) mask |= ITEM_MASK_SMITHING;
    // One gem is enough to store both pairs of attribute and expiry, since the two share a bit.
    if (m_GemAttrib1 || m_GemAttrib2) mask |= ITEM_MASK_GEMS;
    return mask;
}

uint16_t CItemInstance::GetNetMask() const {
    // The guid stays out of the network form; the runtime id is what names the item there.
    uint16_t mask = GetDatabaseMask() & uint16_t(~ITEM_MASK_GUID);
    if (m_CooldownEnd) mask |= ITEM_MASK_COOLDOWN;
    if (m_RuntimeId) mask |= ITEM_MASK_RUNTIME_ID;
    return mask;
}

// The count is checked before the old list is cleared, so a refused count leaves the parameters as
// they were.
bool CItemInstance::ReadParams(QvMemPacket* packet) {
    uint8_t count = 0;
    SerializeLE(packet, count);
    if (count > ITEM_MAX_PARAMS) {
        ReleaseLogError("[CItemInstance::Serialize] m_Param Size Error!\n");
        // Marking the packet matters as much as returning false, because SerializeDatabase ignores
        // the result of ReadVersion and looks only at the packet.
        packet->SetError();
        return false;
    }
    m_Param.clear();
    for (uint8_t i = 0; i < count; ++i) {
        int32_t value = 0;
        SerializeLE(packet, value);
        m_Param.push_back(value);
    }
    return !packet->IsError();
}

bool CItemInstance::ReadBinParams(QvMemPacket* packet) {
    uint8_t count = 0;
    SerializeLE(packet, count);
    m_BinParam.clear();
    // More blocks than the limit, or a block longer than its one-byte stored
    // length can hold, would be kept damaged and written back wrong.
    bool bad = count > ITEM_MAX_PARAMS;
    // The packet is checked on every round, so a form that ends early does not run through the
    // remaining blocks.
    for (uint8_t i = 0; i < count && !bad && !packet->IsError(); ++i) {
        uint16_t length = 0;
        SerializeLE(packet, length);
        if (length > ITEM_MAX_BIN_PARAM) {
            bad = true;
            break;
        }
        SBinParam param;
        param.m_Length = uint8_t(length);
        // An empty block still allocates one byte, which gives SerializeBytes a real buffer to be
        // called with.
        param.m_pData = std::make_unique<uint8_t[]>(length ? length : 1);
        packet->SerializeBytes(param.m_pData.get(), length);
        // Empty blocks are read but not kept, so the list may be shorter than the stored count.
        if (length != 0 && !packet->IsError()) m_BinParam.push_back(std::move(param));
    }
    if (bad || packet->IsError()) {
        ReleaseLogError("[CItemInstance::Serialize] Read Bin Param Error!\n");
        packet->SetError();
        return false;
    }
    return true;
}

// The fields carry no tags, so their order must match the write half of Serialize exactly; moving
// one here alone would shift everything after it. Absent fields are left untouched and talents are
// appended, so the item should be a fresh one.
bool CItemInstance::ReadOptional(QvMemPacket* packet, uint16_t mask, uint16_t known) {
    const uint16_t m = mask & known;
    if (m & ITEM_MASK_EXPIRE) SerializeLE(packet, m_ExpireTime);
    if (m & ITEM_MASK_COLOR_ATTRIB) SerializeLE(packet, m_ColorAttrib);
    if (m & ITEM_MASK_ENCHANT) SerializeLE(packet, m_EnchantAttrib);
    if (m & ITEM_MASK_NIMBUS) SerializeLE(packet, m_PracticeNimbus);
    if (m & ITEM_MASK_COOLDOWN) {
        uint32_t seconds = 0;
        SerializeLE(packet, seconds);
        // The form carries the seconds left, not a tick, since the two sides have different
        // clocks. Five seconds read at tick 20000 give an end of 25000. A 0 leaves the cooldown
        // unset.
        if (seconds != 0) m_CooldownEnd = seconds * 1000u + qv_base::qvNowTick;
    }
    if (m & ITEM_MASK_GUID) SerializeLE(packet, m_Guid);
    if (m & ITEM_MASK_RUNTIME_ID) SerializeLE(packet, m_RuntimeId);
    if (m & ITEM_MASK_COUNT) SerializeLE(packet, m_Count);
    if (m & ITEM_MASK_IDENTIFIED) SerializeLE(packet, m_IdentifiedLines);
    if (m & ITEM_MASK_TALENTS) {
        uint8_t version = 0, count = 0;
        SerializeLE(packet, version);
        SerializeLE(packet, count);
        for (uint8_t i = 0; i < count && !packet->IsError(); ++i) {
            uint16_t id = 0;
            uint8_t level = 0;
            SerializeLE(packet, id);
            SerializeLE(packet, level);
            // Entries of another list version are still read, three bytes each, so that the fields
            // behind them stay in place; they are just not kept.
            if (version == ITEM_TALENT_LIST_VERSION && !packet->IsError()) {
                m_TalentIds.push_back(id);
                m_TalentLevels.push_back(level);
            }
        }
    }
    if (m & ITEM_MASK_UPGRADE) SerializeLE(packet, m_UpgradeLevel);
    if (m & ITEM_MASK_SMITHING) SerializeLE(packet, m_SmithingLevel);
    if (m & ITEM_MASK_GEMS) {
        SerializeLE(packet, m_GemAttrib1);
        SerializeLE(packet, m_GemExpire1);
        SerializeLE(packet, m_GemAttrib2);
        SerializeLE(packet, m_GemExpire2);
    }
    return !packet->IsError();
}

// The class pointer may belong to the id the item had before the read, so it is dropped before the
// getters are called. Their results are not used here; they are called to look up the rows for the
// ids just read.
void CItemInstance::ResolveCaches(bool gems) {
    m_pClass = nullptr;
    GetItemClass();
    GetColorAttrib();
    if (gems) {
        GetGemAttrib1();
        GetGemAttrib2();
    }
}

// Must run after the attribute ids have been read, and once per read. SerializeDatabase first
// removes expired gems, which is why ReadVersion does not call this itself.
void CItemInstance::ApplyLoadBonuses() {
    if (m_EnchantAttrib) ApplyAttribBonus(uint16_t(m_EnchantAttrib), 100, true);
    if (m_GemAttrib1) ApplyAttribBonus(m_GemAttrib1, 100, true);
    if (m_GemAttrib2) ApplyAttribBonus(m_GemAttrib2, 100, true);
}

// Writes the fields chosen by the caller's mask, or reads the current version and hands the stored
// mask back through the same parameter. Both halves describe one layout, so a change to the write
// order needs the same change in ReadVersion and ReadOptional.
bool CItemInstance::Serialize(QvMemPacket* packet, uint16_t& mask) {
    if (!IsReading(packet)) {
        SerializeLE(packet, mask);
        SerializeLE(packet, m_ClassId);
        SerializeLE(packet, m_Extra);
        SerializeLE(packet, m_Level);
        SerializeLE(packet, m_SmithingFails);
        // A list past the limit cannot be read back: refuse to store it.
        if (m_Param.size() > size_t(ITEM_MAX_PARAMS)) {
            ReleaseLogError("[CItemInstance::Serialize] m_Param Size Error!\n");
            // The bytes written up to here stay in the packet, so the caller has to discard it
            // when the error is set.
            packet->SetError();
            return false;
        }
        uint8_t count = uint8_t(m_Param.size());
        SerializeLE(packet, count);
        for (int32_t& value : m_Param) SerializeLE(packet, value);
        if (m_BinParam.size() > size_t(ITEM_MAX_PARAMS)) {
            ReleaseLogError("[CItemInstance::Serialize] m_BinParam Size Error!\n");
            packet->SetError();
            return false;
        }
        count = uint8_t(m_BinParam.size());
        SerializeLE(packet, count);
        for (SBinParam& param : m_BinParam) {
            // The length is kept in one byte but travels as two, which is what ReadBinParams
            // expects.
            uint16_t length = param.m_Length;
            SerializeLE(packet, length);
            packet->SerializeBytes(param.m_pData.get(), length);
        }
        SerializeLowByte(packet, m_Bind);
        SerializeLowByte(packet, m_Color);
        if (mask & ITEM_MASK_EXPIRE) SerializeLE(packet, m_ExpireTime);
        if (mask & ITEM_MASK_COLOR_ATTRIB) SerializeLE(packet, m_ColorAttrib);
        if (mask & ITEM_MASK_ENCHANT) SerializeLE(packet, m_EnchantAttrib);
        if (mask & ITEM_MASK_NIMBUS) SerializeLE(packet, m_PracticeNimbus);
        if (mask & ITEM_MASK_COOLDOWN) {
            // Subtracting first and then reading the result as signed keeps working when the tick
            // counter wraps. With 5999 ms left 5 seconds are written; a finished cooldown, or one
            // with less than a second left, is written as 0.
            const int32_t left = int32_t(m_CooldownEnd - qv_base::qvNowTick);
            uint32_t seconds = left > 0 ? uint32_t(left) / 1000u : 0;
            SerializeLE(packet, seconds);
        }
        if (mask & ITEM_MASK_GUID) SerializeLE(packet, m_Guid);
        if (mask & ITEM_MASK_RUNTIME_ID) SerializeLE(packet, m_RuntimeId);
        if (mask & ITEM_MASK_COUNT) SerializeLE(packet, m_Count);
        if (mask & ITEM_MASK_IDENTIFIED) SerializeLE(packet, m_IdentifiedLines);
        if (mask & ITEM_MASK_TALENTS) {
            uint8_t version = ITEM_TALENT_LIST_VERSION;
            uint8_t talents = uint8_t(m_TalentIds.size());
            SerializeLE(packet, version);
            SerializeLE(packet, talents);
            for (size_t i = 0; i < m_TalentIds.size(); ++i) {
                // The two lists may differ in length; a missing level is written as 0 so that
                // every id is still followed by one.
                uint8_t level = i < m_TalentLevels.size() ? m_TalentLevels[i] : 0;
                SerializeLE(packet, m_TalentIds[i]);
                SerializeLE(packet, level);
            }
        }
        if (mask & ITEM_MASK_UPGRADE) SerializeLE(packet, m_UpgradeLevel);
        if (mask & ITEM_MASK_SMITHING) SerializeLE(packet, m_SmithingLevel);
        if (mask & ITEM_MASK_GEMS) {
            SerializeLE(packet, m_GemAttrib1);
            SerializeLE(packet, m_GemExpire1);
            SerializeLE(packet, m_GemAttrib2);
            SerializeLE(packet, m_GemExpire2);
        }
        return !packet->IsError();
    }
    if (!ReadVersion(packet, mask, ITEM_DB_VERSION)) return false;
    ApplyLoadBonuses();
    return !packet->IsError();
}

// Reads the body of any version. The version decides which fixed fields exist: the guid up front
// in version 1 only, number parameters from 3, binary blocks from 5 and smithing fails from 7.
// These conditions mirror data that is already stored, so a new field needs a new version and not
// a change to an old one.
bool CItemInstance::ReadVersion(QvMemPacket* packet, uint16_t& mask, int32_t version) {
    SerializeLE(packet, mask);
    if (version == 1) SerializeLE(packet, m_Guid);
    SerializeLE(packet, m_ClassId);
    SerializeLE(packet, m_Extra);
    SerializeLE(packet, m_Level);
    if (version >= 7) SerializeLE(packet, m_SmithingFails);
    if (version >= 3 && !ReadParams(packet)) return false;
    if (version >= 5 && !ReadBinParams(packet)) return false;
    SerializeLowByte(packet, m_Bind);
    SerializeLowByte(packet, m_Color);
    if (!ReadOptional(packet, mask, KnownBits(version))) return false;
    // Comes after the optional fields because the colour and gem ids are among them, and before
    // the count check below, which needs the class row.
    ResolveCaches(version >= 6);
    if (version >= 7) {
        const CItemClass* row = GetItemClass();
        // A count of 0 is not stored at all, so a countable item without one is taken to be a
        // single piece.
        if (row && row->m_bCountable && m_Count == 0) m_Count = 1;
    }
    return !packet->IsError();
}

// Versions 1 to 5 are read without applying load bonuses; version 6 below is the first that does.
bool CItemInstance::SerializeV1(QvMemPacket* packet, uint16_t& mask) { return ReadVersion(packet, mask, 1); }
bool CItemInstance::SerializeV2(QvMemPacket* packet, uint16_t& mask) { return ReadVersion(packet, mask, 2); }
bool CItemInstance::SerializeV3(QvMemPacket* packet, uint16_t& mask) { return ReadVersion(packet, mask, 3); }
bool CItemInstance::SerializeV4(QvMemPacket* packet, uint16_t& mask) { return ReadVersion(packet, mask, 4); }
bool CItemInstance::SerializeV5(QvMemPacket* packet, uint16_t& mask) { return ReadVersion(packet, mask, 5); }
bool CItemInstance::SerializeV6(QvMemPacket* packet, uint16_t& mask) {
    if (!ReadVersion(packet, mask, 6)) return false;
    ApplyLoadBonuses();
    return !packet->IsError();
}

// The version byte goes in front of the body and picks the layout when reading. An item read from
// an old version is written back in the current one.
bool CItemInstance::SerializeDatabase(QvMemPacket* packet) {
    if (!packet) return false;
    if (!IsReading(packet)) {
        uint8_t version = ITEM_DB_VERSION;
        SerializeLE(packet, version);
        uint16_t mask = GetDatabaseMask();
        // The result can be ignored because every failure in Serialize also marks the packet.
        Serialize(packet, mask);
        return !packet->IsError();
    }
    uint8_t version = 0;
    SerializeLE(packet, version);
    // A failed read leaves the version at 0, so an empty packet is refused here too. This path
    // does not mark the packet, so callers have to look at the return value.
    if (version < 1 || version > ITEM_DB_VERSION) {
        ReleaseLogError("[CItemInstance::SerializeDatabase] Invalid Item Version!\n");
        return false;
    }
    uint16_t mask = 0;
    ReadVersion(packet, mask, version);
    // The stored form has no runtime id, so each loaded item is given a new one.
    m_RuntimeId = GetItemSystem()->NextRuntimeId();
    // An expired gem is emptied before the bonuses are applied, so it gives none.
    const uint32_t now = GetItemSystem()->GetNow();
    // The gem is gone in the very second it expires: with an expiry of 1000 it still counts at 999
    // and not at 1000.
    if (m_GemAttrib1 && now >= m_GemExpire1) {
        m_GemAttrib1 = 0;
        m_GemExpire1 = 0;
        // ReadVersion has already looked up the gem's row, so the pointer has to go together with
        // the id.
        m_pGemAttrib1 = nullptr;
    }
    if (m_GemAttrib2 && now >= m_GemExpire2) {
        m_GemAttrib2 = 0;
        m_GemExpire2 = 0;
        m_pGemAttrib2 = nullptr;
    }
    if (version >= 6 && !packet->IsError()) ApplyLoadBonuses();
    return !packet->IsError();
}

bool CItemInstance::SerializeNet(QvMemPacket* packet) {
    if (!packet) return false;
    // When reading, the mask is filled from the packet, so its starting value does not matter.
    uint16_t mask = IsReading(packet) ? 0 : GetNetMask();
    if (!Serialize(packet, mask)) return false;
    // The sender's bonus bytes replace those computed from the attributes.
    uint8_t* const bytes[] = {&m_MaxLevelBonus, &m_ExtraLevel, reinterpret_cast<uint8_t*>(&m_NeedLevelBonus)};
    for (uint8_t* byte : bytes) {
        // The flag goes into the bit part and the value into the byte part, so a bonus of 0 costs
        // a single bit. When reading, SerializeBits overwrites the flag computed here.
        uint32_t flag = *byte != 0 ? 1 : 0;
        packet->SerializeBits(&flag, 1);
        if (flag) SerializeLE(packet, *byte);
    }
    return !packet->IsError();
}

bool CItemInstance::SerializeBrief(QvMemPacket* packet) {
    if (!packet) return false;
    SerializeLE(packet, m_ClassId);
    SerializeLE(packet, m_SmithingLevel);
    if (IsReading(packet)) {
        // Each item read gets its own id; items read in one tick must not share one.
        m_RuntimeId = GetItemSystem()->NextRuntimeId();
        // The brief form carries no gems, so only the class and colour rows are looked up, and no
        // load bonuses are applied.
        ResolveCaches(false);
    }
    return !packet->IsError();
}
