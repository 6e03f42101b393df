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

bool NpcSerializeInfo(qv_base::QvMemPacket* packet, SNpcInfo* info) {
    if (packet == nullptr || info == nullptr || packet->IsError()) return false;
    using npc_wire::Le;
    SNpcInfo v = *info;
    Le(packet, v.m_cPetFlag);
    Le(packet, v.m_nSlot);
    Le(packet, v.m_nMode);
    Le(packet, v.m_nMasterId);
    packet->SerializeString(v.m_strMasterName);
    Le(packet, v.m_cEnjoy);
    Le(packet, v.m_wClose);
    Le(packet, v.m_nHp);
    Le(packet, v.m_nEnergy);
    Le(packet, v.m_dwExp);
    for (SAttrValue* t : {&v.m_MaxHp, &v.m_MaxEnergy, &v.m_Str, &v.m_Dex, &v.m_Wis, &v.m_Con, &v.m_Dps, &v.m_Armor})
        npc_wire::Triple(packet, *t);
    Le(packet, v.m_nPuppetLevelLimit);
    Le(packet, v.m_nFreePoints);
    for (int32_t& p : v.m_anLentPoints) Le(packet, p);
    for (int32_t& p : v.m_anPetValues) Le(packet, p);
    if (!Le(packet, v.m_cRenameCount) || packet->IsError()) return false;
    if (!npc_wire::IsReading(packet)) return true;
    if (v.m_nMode < 0 || v.m_nMode > 1 || v.m_cEnjoy > 100 || v.m_wClose < 0 || v.m_wClose > 10000) {
        packet->SetError();
        return false;
    }
    *info = std::move(v);
    return true;
}
