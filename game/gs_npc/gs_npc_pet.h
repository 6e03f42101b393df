#pragma once
// A player's pets as the pet system keeps them: up to three pet records and
// the puppet (the small pet) in the per-player data of the "pet" system, held
// in the player's system-data slot of that system. At most one pet is carried
// at a time. Main thread only.
#include "creature_attr.h"

#include <cstdint>

namespace qv_base {
class QvMemPacket;
}

// A pet's own data as "s2c_update_pet_data" carries it after its flag of 1:
// the pet mode byte (1 fighting, 0 passive), the 32-bit pet kind, enjoyment
// (0..100) and closeness (0..10000), each 32 bits, little-endian.
struct SNpcPetData {
    uint8_t m_cMode = 1;
    int32_t m_nKind = 0;
    int32_t m_nEnjoy = 0;
    int32_t m_nClose = 0;
    bool operator==(const SNpcPetData&) const = default;
};
// Both ways by the packet's mode; reading refuses (false) a mode other than
// 0 or 1 and values outside their ranges, leaving the record as it was.
bool NpcSerializePetData(qv_base::QvMemPacket* packet, SNpcPetData* data);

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
