#include "gs_npc_pet.h"

#include "npc_wire.h"
#include "qv_log.h"

SPetSkill* SPetRecord::FindSkill(int32_t skillId) {
    for (SPetSkill& skill : m_aSkills)
        if (skill.m_nSkillId == skillId) return &skill;
    return nullptr;
}

bool SUserPetData::ClearPet(int32_t id) {
    if (id <= 0 || id > MAX_PET_NUM) {
        qv_base::qvLogBaseError("pet data: no pet record %d to clear\n", id);
        return false;
    }
    SPetRecord& record = m_Pets[id - 1];
    record.m_nSlotId = 0;
    record.m_nNpcId = 0;
    record.m_byReserved = 0;
    return true;
}

int32_t SUserPetData::GetPetCount() const {
    int32_t count = 0;
    for (const SPetRecord& record : m_Pets)
        if (record.m_nSlotId != 0) ++count;
    return count;
}

SPetRecord* SUserPetData::GetCurrPet() {
    for (SPetRecord& record : m_Pets)
        if (record.m_nSlotId != 0 && record.m_byState == 1) return &record;
    return nullptr;
}

SPetRecord* SUserPetData::GetPuppet() { return m_Puppet.m_nSlotId != 0 ? &m_Puppet : nullptr; }

SPetRecord* SUserPetData::FindPet(int32_t slotId) {
    if (slotId <= 0 || slotId > MAX_PET_NUM) return nullptr;
    for (SPetRecord& record : m_Pets)
        if (record.m_nSlotId == slotId) return &record;
    return nullptr;
}

SPetRecord* SUserPetData::SetCurrPet(int32_t slotId) {
    SPetRecord* chosen = FindPet(slotId);
    if (!chosen) return nullptr;
    for (SPetRecord& record : m_Pets) record.m_byState = &record == chosen ? 1 : 0;
    return chosen;
}

void SUserPetData::UncarryCurrPet() {
    if (SPetRecord* record = GetCurrPet()) record->m_byState = 0;
}

bool NpcSerializePetData(qv_base::QvMemPacket* packet, SNpcPetData* data) {
    if (packet == nullptr || data == nullptr) return false;
    using npc_wire::Le;
    SNpcPetData v = *data;
    Le(packet, v.m_cMode);
    Le(packet, v.m_nKind);
    Le(packet, v.m_nEnjoy);
    if (!Le(packet, v.m_nClose) || packet->IsError()) return false;
    if (!npc_wire::IsReading(packet)) return true;
    if (v.m_cMode > 1 || v.m_nEnjoy < 0 || v.m_nEnjoy > 100 || v.m_nClose < 0 || v.m_nClose > 10000) return false;
    *data = v;
    return true;
}
