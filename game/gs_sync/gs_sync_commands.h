#pragma once
// The remaining "sync" commands and the client's outgoing user_* events, as
// plain records: writers are what a server (or the client) sends, readers
// validate and stop with false at the first read past the end or the first
// value that cannot be right (a count larger than the bytes left, a walk
// block larger than the bits left). Every number travels little-endian at
// its natural width, written and read byte by byte so the form does not hang
// on the host. Readers allocate only after the sizes were checked.
#include <cstdint>
#include <string>
#include <vector>

#include "creature_attr.h"
#include "gs_npc_drop.h"
#include "gs_npc_pet.h"

namespace qv_base {
class QvMemPacket;
}
class CGameNpc;

enum : uint16_t {
    GS_SYNC_EQUIPMENT_CHANGED = 105,
    GS_SYNC_BUFFER_CHANGED = 106,
    GS_SYNC_SHOW_ATTRIB_CHANGED = 107,
    GS_SYNC_MODEL_CHANGED = 108,
    GS_SYNC_RARE_SHOW_ATTRIB_CHANGED = 112,
    GS_SYNC_WALK_BLOCK = 113,
    GS_SYNC_UPDATE_CREDIT = 115,
    GS_SYNC_UPDATE_PET_DATA = 116,
    GS_SYNC_USER_ENTER_ECTYPE = 117,
    GS_SYNC_USER_LEAVE_ECTYPE = 118,
    GS_SYNC_WAR_AREA_STATE_UPDATE = 119,
    GS_SYNC_STALL_STATE_CHANGED = 120,
    GS_SYNC_STALL_SLOGAN_CHANGED = 121,
    GS_SYNC_CRE_SET_BINDER = 122,
    GS_SYNC_CRE_SCALE_CHANGED = 123,
};

// The server's name of a sync command; null for a number the system does not use.
const char* GsSyncCommandName(uint16_t command);

// Explicit little-endian transfer of one number (false, packet error set, past the end).
bool GsPutU8(qv_base::QvMemPacket* p, uint8_t v);
bool GsPutU16(qv_base::QvMemPacket* p, uint16_t v);
bool GsPutU32(qv_base::QvMemPacket* p, uint32_t v);
bool GsPutU64(qv_base::QvMemPacket* p, uint64_t v);
bool GsPutF32(qv_base::QvMemPacket* p, float v);
bool GsGetU8(qv_base::QvMemPacket* p, uint8_t* v);
bool GsGetU16(qv_base::QvMemPacket* p, uint16_t* v);
bool GsGetU32(qv_base::QvMemPacket* p, uint32_t* v);
bool GsGetU64(qv_base::QvMemPacket* p, uint64_t* v);
bool GsGetF32(qv_base::QvMemPacket* p, float* v);
bool GsGetI32(qv_base::QvMemPacket* p, int32_t* v);

// Commands whose body is a creature id and nothing the sync system reads
// itself (105, 106, 108 continue with the object model's forms).
bool GsSyncWriteObjectId(qv_base::QvMemPacket* packet, int32_t id);
bool GsSyncReadObjectId(qv_base::QvMemPacket* packet, int32_t* id);

// 107: hit-point percentage, a second percentage and the attribute id.
struct SGsShowAttrib {
    int32_t m_nId = 0;
    int8_t m_cHpPercent = 0;
    int8_t m_cSecondPercent = 0;
    int8_t m_cAttribId = 0;
};
bool GsSyncWriteShowAttrib(qv_base::QvMemPacket* packet, const SGsShowAttrib& v);
bool GsSyncReadShowAttrib(qv_base::QvMemPacket* packet, SGsShowAttrib* v);

// 112: the mask selects the parts, read in the order of their bits.
enum : uint16_t {
    GS_RARE_MOVE_SPEED = 0x04,
    GS_RARE_SECOND_TRIPLE = 0x08,
    GS_RARE_NAME = 0x10,
    GS_RARE_VALUE = 0x20,
    GS_RARE_BOSS_MASTER = 0x40,
    GS_RARE_GUILD = 0x80,
    GS_RARE_USER_FLAG = 0x100,
    GS_RARE_DUNGEON = 0x200,
};
struct SGsRareShowAttrib {
    int32_t m_nId = 0;
    uint16_t m_wMask = 0;
    SAttrValue m_MoveSpeed;
    SAttrValue m_Second;
    std::string m_strName;
    uint32_t m_dwValue = 0;
    uint16_t m_wLinkKind = 0;       // 1: NPC's boss, 2: pet's master, other: nothing more
    int32_t m_nLinkId = 0;          // boss or master id
    uint32_t m_dwNpcValue = 0;
    uint8_t m_cNpcFlag = 0;
    uint32_t m_dwNpcValue2 = 0;     // kind 1 only
    std::string m_strGuild;
    std::string m_strGuild2;
    uint8_t m_cGuildRank = 0;
    uint32_t m_dwGuildContrib = 0;
    uint64_t m_qwGuildUnused = 0;
    uint8_t m_cUserFlag = 0;
    int32_t m_nDungeonId = 0;
    uint8_t m_cDungeonFlag = 0;
};
bool GsSyncWriteRareShowAttrib(qv_base::QvMemPacket* packet, const SGsRareShowAttrib& v);
// Reads the id and the mask only.
bool GsSyncReadRareShowAttribHead(qv_base::QvMemPacket* packet, SGsRareShowAttrib* v);
// Reads the parts the mask selects, in order; false at the first failed read
// (fields read before it stay filled).
bool GsSyncReadRareShowAttribParts(qv_base::QvMemPacket* packet, SGsRareShowAttrib* v);

// 113: a square of (2n+1)² one-bit cells around a point. n is at most 22
// (the bit part of a frame holds 2040 bits); a negative n or more cells than
// bits left is refused before anything is allocated.
constexpr int32_t GS_WALK_BLOCK_MAX_N = 22;
struct SGsWalkBlock {
    int32_t m_nX = 0;
    int32_t m_nY = 0;
    int16_t m_sN = 0;
    std::vector<uint8_t> m_cells;   // 1 blocked, 0 free, row after row
};
bool GsSyncWriteWalkBlock(qv_base::QvMemPacket* packet, const SGsWalkBlock& v);
bool GsSyncReadWalkBlock(qv_base::QvMemPacket* packet, SGsWalkBlock* v);

// 115: the local user's credit list.
struct SGsCredit {
    uint16_t m_wId = 0;
    uint32_t m_dwValue = 0;
    bool operator==(const SGsCredit&) const = default;
};
bool GsSyncWriteCredits(qv_base::QvMemPacket* packet, const std::vector<SGsCredit>& v);
bool GsSyncReadCredits(qv_base::QvMemPacket* packet, std::vector<SGsCredit>* v);

// 116's head (the pets' data follows each flag of 1 in the object model's form).
struct SGsPetIds {
    int32_t m_nCombatId = 0;
    int32_t m_nNoncombatId = 0;
};
bool GsSyncWritePetIds(qv_base::QvMemPacket* packet, const SGsPetIds& v);
bool GsSyncReadPetIds(qv_base::QvMemPacket* packet, SGsPetIds* v);

// 117: the dungeon value and id.
bool GsSyncWriteEnterEctype(qv_base::QvMemPacket* packet, uint16_t value, int32_t dungeonId);
bool GsSyncReadEnterEctype(qv_base::QvMemPacket* packet, uint16_t* value, int32_t* dungeonId);

// 119: the war system's area values.
bool GsSyncWriteWarAreas(qv_base::QvMemPacket* packet, const std::vector<uint32_t>& v);
bool GsSyncReadWarAreas(qv_base::QvMemPacket* packet, std::vector<uint32_t>* v);

// 120 (byte), 122 (32-bit binder id), 123 (float scale): a creature id and one value.
bool GsSyncWriteIdByte(qv_base::QvMemPacket* packet, int32_t id, uint8_t value);
bool GsSyncReadIdByte(qv_base::QvMemPacket* packet, int32_t* id, uint8_t* value);
bool GsSyncWriteIdInt(qv_base::QvMemPacket* packet, int32_t id, int32_t value);
bool GsSyncReadIdInt(qv_base::QvMemPacket* packet, int32_t* id, int32_t* value);
bool GsSyncWriteIdFloat(qv_base::QvMemPacket* packet, int32_t id, float value);
// 121: a creature id and a string.
bool GsSyncWriteIdString(qv_base::QvMemPacket* packet, int32_t id, const std::string& text);
bool GsSyncReadIdString(qv_base::QvMemPacket* packet, int32_t* id, std::string* text);

// "user_pkattackers_changed": byte count, then the names.
bool GsSyncWritePkAttackers(qv_base::QvMemPacket* packet, const std::vector<std::string>& names);
bool GsSyncReadPkAttackers(qv_base::QvMemPacket* packet, std::vector<std::string>* names);

// "QV_S2C_DropItem": the corpse's whole drop list, its record and then its
// drops (CNpcDropList::SerializeWithItems). The scripted server names what it
// drops as entries of an item class and a count (class 0: money, the count in
// copper); each becomes one drop, numbered from 1, at most GS_DROP_MAX. An
// item's count must fit its stack byte; what cannot be written is refused
// with false.
constexpr int32_t GS_DROP_MAX = 64;
struct SGsDropEntry {
    int32_t m_nItemClassId = 0;
    uint16_t m_wCount = 0;
    bool operator==(const SGsDropEntry&) const = default;
};
bool GsSyncWriteDropList(qv_base::QvMemPacket* packet, const std::vector<SGsDropEntry>& v);
bool GsSyncWriteDropList(qv_base::QvMemPacket* packet, CNpcDropList& list);
// The NPC reads the whole list (a list is made when it has none); false, its
// list as it was, when the list cannot be read whole.
bool GsSyncReadDropList(qv_base::QvMemPacket* packet, CGameNpc* npc);

// "QV_S2C_NpcBeGrasped" and "QV_S2C_NpcAttackFlagChanged": one 32-bit value.
bool GsSyncWriteU32Packet(qv_base::QvMemPacket* packet, uint32_t value);

// 116: a pet's data after its flag of 1, the pet NPC's full information
// (CGameNpc::WriteNpcInfo). The writer sends the scripted server's four values
// with everything else 0 and no skills; the reader answers those four of what
// it read; a refused value sets the packet's error.
using SGsPetData = SNpcPetData;
bool GsSyncWritePetData(qv_base::QvMemPacket* packet, const SGsPetData& v);
// The pet NPC's own information, as a server that holds the pet sends it.
bool GsSyncWritePetData(qv_base::QvMemPacket* packet, CGameNpc& pet);
bool GsSyncReadPetData(qv_base::QvMemPacket* packet, SGsPetData* v);

// The client's own action requests (events of message 1016, arguments only).
enum class EGsUserEvent : uint8_t { MoveTo, PlayPose, Sit, ClearAction };
const char* GsUserEventName(EGsUserEvent kind);
struct SGsUserAction {
    EGsUserEvent m_eKind = EGsUserEvent::ClearAction;
    float m_fX = 0, m_fY = 0;      // MoveTo
    uint16_t m_wPoseId = 0;        // PlayPose
    uint8_t m_cPoseArg = 0;        // PlayPose
    int8_t m_cSequence = 0;
    bool operator==(const SGsUserAction&) const = default;
};
bool GsSyncWriteUserAction(qv_base::QvMemPacket* packet, const SGsUserAction& v);
bool GsSyncReadUserAction(qv_base::QvMemPacket* packet, EGsUserEvent kind, SGsUserAction* v);
