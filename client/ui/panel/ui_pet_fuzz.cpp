// The pet bar fed arbitrary pet records, read from bytes as the pet system
// reads them from the server, then an empty record. Nothing may crash; a
// record that cannot be read is refused before the bar sees it.
#include "gs_npc_pet.h"
#include "qv_mem_packet.h"
#include "ui_pet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (size > size_t(qv_base::QvMemPacket::MAX_BYTES)) size = size_t(qv_base::QvMemPacket::MAX_BYTES);
    if (!packet.LoadData(data, int32_t(size), nullptr, 0)) return 0;
    SPetRecord record;
    CUiPet bar;
    bar.SetUserLookup([]() -> CGameUser* { return nullptr; });
    if (record.Serialize(&packet)) bar.SetPet(&record);
    for (int i = 0; i < CUiPet::MAX_PET_SKILL_NUM; ++i) bar.SetSkillAuto(record.m_aSkills[i].m_nSkillId, true);
    bar.SetStateButtons(record.m_byMode);
    bar.SetPet(nullptr);
    return 0;
}
