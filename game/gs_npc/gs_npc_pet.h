#pragma once
// A player's pets as the pet system keeps them: up to three pet records and
// the puppet (the small pet) in the per-player data of the "pet" system, held
// in the player's system-data slot of that system. At most one pet is carried
// at a time. Main thread only.
#include "creature_attr.h"

#include <array>
#include <cstdint>
#include <string>

namespace qv_base {
class QvMemPacket;
}

// What "s2c_update_pet_data" tells of a pet that a scripted server names: its
// mode byte (1 fighting, 0 passive), its kind (the pet slot: 1 to 3 the pets,
// 4 the puppet), enjoyment (0..100) and closeness (0..10000). It travels as
// the pet's NPC information (SNpcInfo) with everything else 0.
struct SNpcPetData {
    uint8_t m_cMode = 1;
    int32_t m_nKind = 0;
    int32_t m_nEnjoy = 0;
    int32_t m_nClose = 0;
    bool operator==(const SNpcPetData&) const = default;
};

// A pet NPC's full information before its skills, in this order,
// little-endian: byte pet flag, 32-bit pet slot, 32-bit pet mode, 32-bit
// master id, master name (string), byte enjoy rate, 16-bit close rate, 32-bit
// current HP, 32-bit energy, 32-bit experience, the triples of maximum HP,
// maximum energy, the four primary attributes, damage and armour (each 32-bit
// base, 32-bit addition, 16-bit rate), 32-bit puppet level limit, 32-bit free
// points, the four lent points, the ten pet values, byte rename count.
struct SNpcInfo {
    static constexpr int32_t LENT_POINTS = 4;
    static constexpr int32_t PET_VALUES = 10;
    uint8_t m_cPetFlag = 0;
    int32_t m_nSlot = 0;
    int32_t m_nMode = 1;
    int32_t m_nMasterId = 0;
    std::string m_strMasterName;
    uint8_t m_cEnjoy = 0;
    int16_t m_wClose = 0;
    int32_t m_nHp = 0;
    int32_t m_nEnergy = 0;
    uint32_t m_dwExp = 0;
    SAttrValue m_MaxHp, m_MaxEnergy, m_Str, m_Dex, m_Wis, m_Con, m_Dps, m_Armor;
    int32_t m_nPuppetLevelLimit = 10;
    int32_t m_nFreePoints = 0;
    std::array<int32_t, LENT_POINTS> m_anLentPoints{};
    std::array<int32_t, PET_VALUES> m_anPetValues{};
    uint8_t m_cRenameCount = 0;
    bool operator==(const SNpcInfo&) const = default;
};
// Both ways by the packet's mode. Reading refuses (false, the packet's error
// set, the record unchanged) what is cut short and values that cannot be
// right: a mode other than 0 or 1, an enjoy rate over 100, a close rate
// outside 0..10000.
bool NpcSerializeInfo(qv_base::QvMemPacket* packet, SNpcInfo* info);

constexpr int32_t MAX_PET_NUM = 3;
constexpr int32_t PET_SKILL_NUM = 5;

struct SPetSkill {
    int32_t m_nSkillId = 0;
    uint8_t m_byFlag = 0;   // 1: the pet uses the skill by itself (auto)
    int32_t m_nLevel = 0;
};

struct SPetRecord {
    int32_t m_nSlotId = 0;   // 1 to 3 for the pets, the puppet's own id; 0 empty
    uint64_t m_nPetId = 0;
    int32_t m_nNpcId = 0;
    uint8_t m_byState = 0;   // 1 carried
    uint8_t m_byReserved = 0;
    uint8_t m_bySummonable = 0;
    uint8_t m_byMode = 0;    // pet mode: 1 fighting, 0 passive
    int32_t m_nEnjoyRate = 0;
    int16_t m_wCloseRate = 0;
    SPetSkill m_aSkills[PET_SKILL_NUM];
    SCreatureAttr m_attr;

    // The skill entry of that skill id, or null.
    SPetSkill* FindSkill(int32_t skillId);
};

struct SUserPetData {
    SPetRecord m_Pets[MAX_PET_NUM];
    SPetRecord m_Puppet;

    // Empties pet record id (1 to 3); false (logged) for another id.
    bool ClearPet(int32_t id);
    int32_t GetPetCount() const;
    // The first pet record with a slot id that is carried, or null.
    SPetRecord* GetCurrPet();
    // The puppet record when it has a slot id, or null.
    SPetRecord* GetPuppet();
    // The pet record of that slot id (1 to 3), or null.
    SPetRecord* FindPet(int32_t slotId);
    // The record of that slot id becomes the only carried one; null when no
    // record has it.
    SPetRecord* SetCurrPet(int32_t slotId);
    void UncarryCurrPet();
};
