/*
 * Turns the bodies of sync commands and of the client's action events into packet bytes and back.
 * Numbers all pass through PutLe and GetLe, and nothing on the wire names a field, so a writer and
 * its reader must keep the same order and widths. Many writers ignore single results and ask the
 * packet for its error at the end, while readers stop at the first read that fails. The command
 * number is not part of any body here. Drop lists and pet data go through the NPC types, which own
 * those layouts.
 */
#include "gs_sync_commands.h"

#include "gs_item_instance.h"
#include "gs_npc.h"
#include "qv_mem_packet.h"

#include <bit>
#include <cstring>

using qv_base::QvMemPacket;

namespace {

// T is an unsigned type of at most 64 bits; signed values are cast by the caller. Widening to 64
// bits before the shift keeps one loop right for every width: 0x1234 gives 0x34 for i = 0 and 0x12
// for i = 1.
template <class T>
bool PutLe(QvMemPacket* p, T v) {
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = uint8_t(uint64_t(v) >> (8 * i));
    return p->WriteData(bytes, int32_t(sizeof(T)));
}

// The exact reverse of PutLe: byte i returns to bits 8*i and up, so 0x34, 0x12 give 0x1234. On a
// short read *v keeps its old value, which lets callers hand in their own fields.
template <class T>
bool GetLe(QvMemPacket* p, T* v) {
    uint8_t bytes[sizeof(T)] = {};
    if (!p->ReadData(bytes, int32_t(sizeof(T)))) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= uint64_t(bytes[i]) << (8 * i);
    *v = T(value);
    return true;
}

// Byte and bit contents have separate limits and positions in a packet, so a count must be checked
// against the part its entries are stored in.
int32_t BytesLeft(const QvMemPacket* p) { return p->GetByteLimit() - p->GetBytePos(); }
int32_t BitsLeft(const QvMemPacket* p) { return p->GetBitLimit() - p->GetBitPos(); }

// Ten bytes: base, addition, then a 16-bit rate. The unsigned casts keep the bit pattern, so
// negative values survive the trip. The closing IsError check answers for the first two writes,
// whose results are dropped.
bool PutTriple(QvMemPacket* p, const SAttrValue& v) {
    PutLe(p, uint32_t(v.m_nBase));
    PutLe(p, uint32_t(v.m_nAdd));
    return PutLe(p, uint16_t(v.m_sRate)) && !p->IsError();
}

// All three numbers are read before any is stored, so a triple is never half replaced when the
// packet ends inside it.
bool GetTriple(QvMemPacket* p, SAttrValue* v) {
    uint32_t base = 0, add = 0;
    uint16_t rate = 0;
    if (!GetLe(p, &base) || !GetLe(p, &add) || !GetLe(p, &rate)) return false;
    v->m_nBase = int32_t(base);
    v->m_nAdd = int32_t(add);
    v->m_sRate = int16_t(rate);
    return true;
}

// On the wire this is a 16-bit length that counts the closing zero, the characters, then the zero:
// "Aho" travels as 4, 0, 'A', 'h', 'o', 0.
bool PutString(QvMemPacket* p, const std::string& s) { return p->WriteString(s.c_str(), s.size()); }

// The text is copied into *s up to its first zero byte, so the result no longer depends on the
// pointer ReadString gave. *s is untouched on failure.
bool GetString(QvMemPacket* p, std::string* s) {
    const char* text = nullptr;
    if (!p->ReadString(text)) return false;
    *s = text;
    return true;
}

}  // namespace

// The cases are plain numbers because the header's enum has no entry for 101 to 104, 111 and 124.
// Numbers 109, 110 and 114 are gaps and give null like anything outside 101 to 124, so a caller
// must test the result before printing it.
const char* GsSyncCommandName(uint16_t command) {
    switch (command) {
    case 101: return "s2c_user_enter_scene";
    case 102: return "s2c_grid_enter";
    case 103: return "s2c_grid_changed";
    case 104: return "s2c_grid_leave";
    case 105: return "s2c_chr_equipment_changed";
    case 106: return "s2c_chr_buffer_changed";
    case 107: return "s2c_chr_show_attrib_changed";
    case 108: return "s2c_chr_model_changed";
    case 111: return "s2c_user_leave_scene";
    case 112: return "s2c_chr_rare_show_attrib_changed";
    case 113: return "s2c_walk_block";
    case 115: return "s2c_update_credit";
    case 116: return "s2c_update_pet_data";
    case 117: return "s2c_user_enter_ectype";
    case 118: return "s2c_user_leave_ectype";
    case 119: return "s2c_war_area_state_update";
    case 120: return "s2c_stall_state_changed";
    case 121: return "s2c_stall_slogan_changed";
    case 122: return "s2c_cre_set_binder";
    case 123: return "s2c_cre_scale_changed";
    case 124: return "s2c_creature_set_position";
    default: return nullptr;
    }
}

bool GsPutU8(QvMemPacket* p, uint8_t v) { return PutLe(p, v); }
bool GsPutU16(QvMemPacket* p, uint16_t v) { return PutLe(p, v); }
bool GsPutU32(QvMemPacket* p, uint32_t v) { return PutLe(p, v); }
bool GsPutU64(QvMemPacket* p, uint64_t v) { return PutLe(p, v); }
// The float travels as its 32-bit pattern, not as a converted number: 1.0f is 0x3F800000 and goes
// out as 00 00 80 3F.
bool GsPutF32(QvMemPacket* p, float v) { return PutLe(p, std::bit_cast<uint32_t>(v)); }
bool GsGetU8(QvMemPacket* p, uint8_t* v) { return GetLe(p, v); }
bool GsGetU16(QvMemPacket* p, uint16_t* v) { return GetLe(p, v); }
bool GsGetU32(QvMemPacket* p, uint32_t* v) { return GetLe(p, v); }
bool GsGetU64(QvMemPacket* p, uint64_t* v) { return GetLe(p, v); }
bool GsGetF32(QvMemPacket* p, float* v) {
    uint32_t bits = 0;
    if (!GetLe(p, &bits)) return false;
    *v = std::bit_cast<float>(bits);
    return true;
}
// Signed reads need this form because GetLe works on unsigned types; the writers cast to uint32_t
// instead. For example -44 travels as 0xFFFFFFD4 and comes back as -44.
bool GsGetI32(QvMemPacket* p, int32_t* v) {
    uint32_t raw = 0;
    if (!GetLe(p, &raw)) return false;
    *v = int32_t(raw);
    return true;
}

bool GsSyncWriteObjectId(QvMemPacket* packet, int32_t id) { return GsPutU32(packet, uint32_t(id)); }
bool GsSyncReadObjectId(QvMemPacket* packet, int32_t* id) { return GsGetI32(packet, id); }

// Seven bytes: the id, then three single bytes. One error check at the end covers all four writes.
bool GsSyncWriteShowAttrib(QvMemPacket* packet, const SGsShowAttrib& v) {
    GsPutU32(packet, uint32_t(v.m_nId));
    GsPutU8(packet, uint8_t(v.m_cHpPercent));
    GsPutU8(packet, uint8_t(v.m_cSecondPercent));
    GsPutU8(packet, uint8_t(v.m_cAttribId));
    return !packet->IsError();
}

// Builds the record in a local and copies it only when complete, so *v is unchanged on failure.
// The bytes go through int8_t to recover the sign: 0xFD becomes -3.
bool GsSyncReadShowAttrib(QvMemPacket* packet, SGsShowAttrib* v) {
    SGsShowAttrib r;
    uint8_t hp = 0, second = 0, attr = 0;
    if (!GsGetI32(packet, &r.m_nId) || !GsGetU8(packet, &hp) || !GsGetU8(packet, &second) || !GsGetU8(packet, &attr))
        return false;
    r.m_cHpPercent = int8_t(hp);
    r.m_cSecondPercent = int8_t(second);
    r.m_cAttribId = int8_t(attr);
    *v = r;
    return true;
}

// The tests on the mask must stay in the same order as in GsSyncReadRareShowAttribParts, since the
// parts carry no tags. The mask is sent as given: bits without a part here, such as 0x01 and 0x02,
// travel but add no bytes.
bool GsSyncWriteRareShowAttrib(QvMemPacket* packet, const SGsRareShowAttrib& v) {
    GsPutU32(packet, uint32_t(v.m_nId));
    GsPutU16(packet, v.m_wMask);
    const uint16_t m = v.m_wMask;
    if (m & GS_RARE_MOVE_SPEED) PutTriple(packet, v.m_MoveSpeed);
    if (m & GS_RARE_SECOND_TRIPLE) PutTriple(packet, v.m_Second);
    if (m & GS_RARE_NAME) PutString(packet, v.m_strName);
    if (m & GS_RARE_VALUE) GsPutU32(packet, v.m_dwValue);
    // The link kind is sent whenever this bit is set, even when nothing follows it. Kind 2 adds 9
    // bytes (id, value, flag), kind 1 adds 13 because of its second value, and other kinds add
    // none.
    if (m & GS_RARE_BOSS_MASTER) {
        GsPutU16(packet, v.m_wLinkKind);
        if (v.m_wLinkKind == 1 || v.m_wLinkKind == 2) {
            GsPutU32(packet, uint32_t(v.m_nLinkId));
            GsPutU32(packet, v.m_dwNpcValue);
            GsPutU8(packet, v.m_cNpcFlag);
            if (v.m_wLinkKind == 1) GsPutU32(packet, v.m_dwNpcValue2);
        }
    }
    if (m & GS_RARE_GUILD) {
        PutString(packet, v.m_strGuild);
        PutString(packet, v.m_strGuild2);
        GsPutU8(packet, v.m_cGuildRank);
        GsPutU32(packet, v.m_dwGuildContrib);
        GsPutU64(packet, v.m_qwGuildUnused);
    }
    if (m & GS_RARE_USER_FLAG) GsPutU8(packet, v.m_cUserFlag);
    if (m & GS_RARE_DUNGEON) {
        GsPutU32(packet, uint32_t(v.m_nDungeonId));
        GsPutU8(packet, v.m_cDungeonFlag);
    }
    return !packet->IsError();
}

// Must run first on the same packet and record: the mask it stores decides what
// GsSyncReadRareShowAttribParts reads. The split lets a caller look at the id and mask before the
// parts are taken.
bool GsSyncReadRareShowAttribHead(QvMemPacket* packet, SGsRareShowAttrib* v) {
    return GsGetI32(packet, &v->m_nId) && GsGetU16(packet, &v->m_wMask);
}

// Works straight on *v, without a local copy. Fields of parts the mask leaves out keep what the
// caller had in them, so start from a fresh record or test the mask before using a field.
bool GsSyncReadRareShowAttribParts(QvMemPacket* packet, SGsRareShowAttrib* v) {
    const uint16_t m = v->m_wMask;
    if ((m & GS_RARE_MOVE_SPEED) && !GetTriple(packet, &v->m_MoveSpeed)) return false;
    if ((m & GS_RARE_SECOND_TRIPLE) && !GetTriple(packet, &v->m_Second)) return false;
    if ((m & GS_RARE_NAME) && !GetString(packet, &v->m_strName)) return false;
    if ((m & GS_RARE_VALUE) && !GsGetU32(packet, &v->m_dwValue)) return false;
    if (m & GS_RARE_BOSS_MASTER) {
        if (!GsGetU16(packet, &v->m_wLinkKind)) return false;
        // The kind just read decides how many bytes follow, so this condition has to match the
        // writer's. A difference would shift every later part of the packet.
        if (v->m_wLinkKind == 1 || v->m_wLinkKind == 2) {
            if (!GsGetI32(packet, &v->m_nLinkId) || !GsGetU32(packet, &v->m_dwNpcValue) ||
                !GsGetU8(packet, &v->m_cNpcFlag))
                return false;
            if (v->m_wLinkKind == 1 && !GsGetU32(packet, &v->m_dwNpcValue2)) return false;
        }
    }
    if (m & GS_RARE_GUILD) {
        if (!GetString(packet, &v->m_strGuild) || !GetString(packet, &v->m_strGuild2) ||
            !GsGetU8(packet, &v->m_cGuildRank) || !GsGetU32(packet, &v->m_dwGuildContrib) ||
            !GsGetU64(packet, &v->m_qwGuildUnused))
            return false;
    }
    // The guild part above must be fully consumed before this byte, even its unused 64-bit number,
    // or the flag would be taken from the middle of it.
    if ((m & GS_RARE_USER_FLAG) && !GsGetU8(packet, &v->m_cUserFlag)) return false;
    if (m & GS_RARE_DUNGEON) {
        if (!GsGetI32(packet, &v->m_nDungeonId) || !GsGetU8(packet, &v->m_cDungeonFlag)) return false;
    }
    return true;
}

// Both checks run before the first write, so a refused block leaves the packet as it was and
// without an error set; only the return value tells the caller.
bool GsSyncWriteWalkBlock(QvMemPacket* packet, const SGsWalkBlock& v) {
    if (v.m_sN < 0 || v.m_sN > GS_WALK_BLOCK_MAX_N) return false;
    const int32_t side = 2 * v.m_sN + 1;
    // The cell count is not sent, as the reader derives it from n. A vector of another size would
    // therefore leave the two sides disagreeing about where the square ends: n = 2 needs exactly 5
    // * 5 = 25 cells.
    if (v.m_cells.size() != size_t(side * side)) return false;
    GsPutU32(packet, uint32_t(v.m_nX));
    GsPutU32(packet, uint32_t(v.m_nY));
    GsPutU16(packet, uint16_t(v.m_sN));
    // The cells go to the packet's bit part, while x, y and n sit in its byte part. Any nonzero
    // cell is sent as 1.
    for (uint8_t cell : v.m_cells) {
        uint32_t bit = cell != 0 ? 1 : 0;
        packet->SerializeBits(&bit, 1);
    }
    return !packet->IsError();
}

// Fills *v only after the whole square has been read, so a refused or short block leaves the old
// one in place.
bool GsSyncReadWalkBlock(QvMemPacket* packet, SGsWalkBlock* v) {
    int32_t x = 0, y = 0;
    uint16_t n = 0;
    if (!GsGetI32(packet, &x) || !GsGetI32(packet, &y) || !GsGetU16(packet, &n)) return false;
    // The sign is recovered before the range test, so 0xFFFF is seen as -1 and refused.
    const int16_t sn = int16_t(n);
    // Sized from a server value: refuse what cannot be in this frame before
    // allocating (a 16-bit square would wrap, a plain one could ask for GiB).
    if (sn < 0 || sn > GS_WALK_BLOCK_MAX_N) {
        packet->SetError();
        return false;
    }
    // With n at most 22 the side is at most 45 and the square 2025, so this cannot overflow. The
    // second check is still needed, because a permitted n may ask for more bits than this packet
    // brought: n = 1 needs 9.
    const int32_t side = 2 * sn + 1;
    const int32_t cells = side * side;
    if (cells > BitsLeft(packet)) {
        packet->SetError();
        return false;
    }
    std::vector<uint8_t> grid(size_t(cells), 0);
    // SerializeBits reads here because the packet is open for reading; the same call writes in
    // GsSyncWriteWalkBlock. Its result is not looked at per cell, so the IsError check after the
    // loop must come before anything is stored in *v.
    for (int32_t i = 0; i < cells; ++i) {
        uint32_t bit = 0;
        packet->SerializeBits(&bit, 1);
        grid[size_t(i)] = uint8_t(bit & 1);
    }
    if (packet->IsError()) return false;
    v->m_nX = x;
    v->m_nY = y;
    v->m_sN = sn;
    v->m_cells = std::move(grid);
    return true;
}

// A 32-bit count, then 6 bytes per credit with no padding. The fields are written one by one, so
// the struct's size in memory plays no part.
bool GsSyncWriteCredits(QvMemPacket* packet, const std::vector<SGsCredit>& v) {
    GsPutU32(packet, uint32_t(v.size()));
    for (const SGsCredit& c : v) {
        GsPutU16(packet, c.m_wId);
        GsPutU32(packet, c.m_dwValue);
    }
    return !packet->IsError();
}

bool GsSyncReadCredits(QvMemPacket* packet, std::vector<SGsCredit>* v) {
    uint32_t count = 0;
    if (!GsGetU32(packet, &count)) return false;
    // Each entry is 6 bytes: a count the rest cannot hold is a lie.
    if (uint64_t(count) * 6 > uint64_t(BytesLeft(packet))) {
        packet->SetError();
        return false;
    }
    // Reading into a separate vector keeps the caller's list whole if an entry fails. A count of 0
    // is valid and replaces the list with an empty one.
    std::vector<SGsCredit> read(count);
    for (SGsCredit& c : read) {
        if (!GsGetU16(packet, &c.m_wId) || !GsGetU32(packet, &c.m_dwValue)) return false;
    }
    *v = std::move(read);
    return true;
}

bool GsSyncWritePetIds(QvMemPacket* packet, const SGsPetIds& v) {
    GsPutU32(packet, uint32_t(v.m_nCombatId));
    return GsPutU32(packet, uint32_t(v.m_nNoncombatId));
}

bool GsSyncReadPetIds(QvMemPacket* packet, SGsPetIds* v) {
    SGsPetIds r;
    if (!GsGetI32(packet, &r.m_nCombatId) || !GsGetI32(packet, &r.m_nNoncombatId)) return false;
    *v = r;
    return true;
}

bool GsSyncWriteEnterEctype(QvMemPacket* packet, uint16_t value, int32_t dungeonId) {
    GsPutU16(packet, value);
    return GsPutU32(packet, uint32_t(dungeonId));
}

// Both outputs are assigned together after both reads, so neither changes when the body is short.
bool GsSyncReadEnterEctype(QvMemPacket* packet, uint16_t* value, int32_t* dungeonId) {
    uint16_t v = 0;
    int32_t id = 0;
    if (!GsGetU16(packet, &v) || !GsGetI32(packet, &id)) return false;
    *value = v;
    *dungeonId = id;
    return true;
}

bool GsSyncWriteWarAreas(QvMemPacket* packet, const std::vector<uint32_t>& v) {
    GsPutU32(packet, uint32_t(v.size()));
    for (uint32_t value : v) GsPutU32(packet, value);
    return !packet->IsError();
}

bool GsSyncReadWarAreas(QvMemPacket* packet, std::vector<uint32_t>* v) {
    uint32_t count = 0;
    if (!GsGetU32(packet, &count)) return false;
    // Four bytes per value, multiplied in 64 bits: in 32 bits a count of 0x40000000 would wrap to
    // 0 and pass the check.
    if (uint64_t(count) * 4 > uint64_t(BytesLeft(packet))) {
        packet->SetError();
        return false;
    }
    std::vector<uint32_t> read(count);
    for (uint32_t& value : read) {
        if (!GsGetU32(packet, &value)) return false;
    }
    *v = std::move(read);
    return true;
}

bool GsSyncWriteIdByte(QvMemPacket* packet, int32_t id, uint8_t value) {
    GsPutU32(packet, uint32_t(id));
    return GsPutU8(packet, value);
}

// The id goes straight to the caller's variable, so it may already be changed when the value after
// it fails. Use neither output unless the result is true. The int and string readers below work
// the same way.
bool GsSyncReadIdByte(QvMemPacket* packet, int32_t* id, uint8_t* value) {
    return GsGetI32(packet, id) && GsGetU8(packet, value);
}

bool GsSyncWriteIdInt(QvMemPacket* packet, int32_t id, int32_t value) {
    GsPutU32(packet, uint32_t(id));
    return GsPutU32(packet, uint32_t(value));
}

bool GsSyncReadIdInt(QvMemPacket* packet, int32_t* id, int32_t* value) {
    return GsGetI32(packet, id) && GsGetI32(packet, value);
}

// Eight bytes, which GsGetI32 followed by GsGetF32 take back.
bool GsSyncWriteIdFloat(QvMemPacket* packet, int32_t id, float value) {
    GsPutU32(packet, uint32_t(id));
    return GsPutF32(packet, value);
}

bool GsSyncWriteIdString(QvMemPacket* packet, int32_t id, const std::string& text) {
    GsPutU32(packet, uint32_t(id));
    return PutString(packet, text);
}

bool GsSyncReadIdString(QvMemPacket* packet, int32_t* id, std::string* text) {
    return GsGetI32(packet, id) && GetString(packet, text);
}

bool GsSyncWritePkAttackers(QvMemPacket* packet, const std::vector<std::string>& names) {
    // The count is a single byte, so 256 names would be announced as 0. Longer lists are refused
    // before anything is written.
    if (names.size() > 255) return false;
    GsPutU8(packet, uint8_t(names.size()));
    for (const std::string& name : names) PutString(packet, name);
    return !packet->IsError();
}

// The count is not compared with the bytes left, since strings vary in length and a byte allows at
// most 255. The vector grows only as names are really read, and *names is replaced only once all
// are there.
bool GsSyncReadPkAttackers(QvMemPacket* packet, std::vector<std::string>* names) {
    uint8_t count = 0;
    if (!GsGetU8(packet, &count)) return false;
    std::vector<std::string> read;
    for (uint8_t i = 0; i < count; ++i) {
        std::string name;
        if (!GetString(packet, &name)) return false;
        read.push_back(std::move(name));
    }
    *names = std::move(read);
    return true;
}

// Builds a complete CNpcDropList first and serializes it last. An entry refused halfway therefore
// leaves no bytes in the packet.
bool GsSyncWriteDropList(QvMemPacket* packet, const std::vector<SGsDropEntry>& v) {
    if (packet == nullptr || v.size() > size_t(GS_DROP_MAX)) return false;
    CNpcDropList list;
    int32_t id = 0;
    for (const SGsDropEntry& entry : v) {
        auto drop = std::make_unique<SDropItem>();
        drop->m_nId = ++id;
        // Class 0 marks money, and the count becomes the amount with its full 16-bit range; the
        // one-byte limit below is for items only.
        if (entry.m_nItemClassId == 0) {
            drop->m_wKind = SDropItem::KIND_MONEY;
            drop->m_nAmount = entry.m_wCount;
        } else {
            // Checked before the casts below, which would silently change the values: class 70000
            // would become 4464 and a count of 300 would become 44. An item count of 0 is refused
            // too.
            if (entry.m_nItemClassId < 0 || entry.m_nItemClassId > 0xFFFF || entry.m_wCount == 0 ||
                entry.m_wCount > 0xFF)
                return false;
            drop->m_wKind = SDropItem::KIND_ITEM;
            drop->m_pItem = std::make_unique<CItemInstance>(uint16_t(entry.m_nItemClassId));
            drop->m_pItem->m_Count = uint8_t(entry.m_wCount);
        }
        // The drop is moved into the call, so it must be completely filled in before this line.
        if (!list.AddItem(std::move(drop))) return false;
    }
    // Picks the overload that takes a CNpcDropList, so scripted entries and a real corpse's list
    // share one wire form.
    return GsSyncWriteDropList(packet, list);
}

bool GsSyncWriteDropList(QvMemPacket* packet, CNpcDropList& list) {
    return packet != nullptr && list.SerializeWithItems(packet);
}

// The null tests come first so that the NPC is only asked when both pointers are present.
bool GsSyncReadDropList(QvMemPacket* packet, CGameNpc* npc) {
    return packet != nullptr && npc != nullptr && npc->ReadDropList(packet, true);
}

bool GsSyncWriteU32Packet(QvMemPacket* packet, uint32_t value) { return GsPutU32(packet, value); }

// Fills an SNpcInfo with the pet flag and the four values, leaving its other fields at their
// defaults. Enjoy is narrowed to one byte and close to 16 signed bits, so the caller should keep
// them within those ranges.
bool GsSyncWritePetData(QvMemPacket* packet, const SGsPetData& v) {
    if (packet == nullptr) return false;
    SNpcInfo info;
    info.m_cPetFlag = 1;
    info.m_nSlot = v.m_nKind;
    info.m_nMode = v.m_cMode;
    info.m_cEnjoy = uint8_t(v.m_nEnjoy);
    info.m_wClose = int16_t(v.m_nClose);
    NpcSerializeInfo(packet, &info);
    // This byte has to follow the information: the reader takes a pet's full data and expects the
    // skill part after it.
    return GsPutU8(packet, 0);   // no skills
}

bool GsSyncWritePetData(QvMemPacket* packet, CGameNpc& pet) { return packet != nullptr && pet.WriteNpcInfo(packet); }

bool GsSyncReadPetData(QvMemPacket* packet, SGsPetData* v) {
    if (packet == nullptr || v == nullptr) return false;
    // Read as a pet outside any world reads it, skills and all.
    CGameNpc scratch;
    // WriteNpcInfo serves both directions: with a packet open for reading it fills the scratch NPC
    // from the bytes. Using a scratch object means *v is assigned only after a full read.
    if (!scratch.WriteNpcInfo(packet)) {
        packet->SetError();
        return false;
    }
    *v = scratch.GetPetData();
    return true;
}

// A value outside the enum reaches the return after the switch, so the result is never null and
// can be printed directly.
const char* GsUserEventName(EGsUserEvent kind) {
    switch (kind) {
    case EGsUserEvent::MoveTo: return "user_move_to";
    case EGsUserEvent::PlayPose: return "user_play_pose";
    case EGsUserEvent::Sit: return "user_sit";
    case EGsUserEvent::ClearAction: return "user_clear_action";
    }
    return "";
}

// The kind itself is not written, so the receiver has to learn it from the event. The body is 9
// bytes for MoveTo, 4 for PlayPose and 1 for Sit and ClearAction, with the sequence always last.
bool GsSyncWriteUserAction(QvMemPacket* packet, const SGsUserAction& v) {
    switch (v.m_eKind) {
    case EGsUserEvent::MoveTo:
        GsPutF32(packet, v.m_fX);
        GsPutF32(packet, v.m_fY);
        break;
    case EGsUserEvent::PlayPose:
        GsPutU16(packet, v.m_wPoseId);
        GsPutU8(packet, v.m_cPoseArg);
        break;
    case EGsUserEvent::Sit:
    case EGsUserEvent::ClearAction: break;
    }
    GsPutU8(packet, uint8_t(v.m_cSequence));
    return !packet->IsError();
}

// The caller must pass the kind the sender used, as the bytes cannot show a mismatch reliably.
// Arguments of other kinds stay at their defaults in the result, and *v is set only after the
// sequence was read.
bool GsSyncReadUserAction(QvMemPacket* packet, EGsUserEvent kind, SGsUserAction* v) {
    SGsUserAction r;
    r.m_eKind = kind;
    if (kind == EGsUserEvent::MoveTo && (!GsGetF32(packet, &r.m_fX) || !GsGetF32(packet, &r.m_fY))) return false;
    if (kind == EGsUserEvent::PlayPose && (!GsGetU16(packet, &r.m_wPoseId) || !GsGetU8(packet, &r.m_cPoseArg)))
        return false;
    uint8_t seq = 0;
    if (!GsGetU8(packet, &seq)) return false;
    r.m_cSequence = int8_t(seq);
    *v = r;
    return true;
}
