#include "gs_pet_clt.h"

#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "qv_decl_shared_events.h"
#include "gs_npc.h"
#include "qv_base.h"
#include "qv_command.h"
#include "qv_log.h"
#include "ui_pet_bar.h"
#include "qv_mem_packet.h"

#include <cstdio>

namespace {

CGameSystemPetClt::UserLookup s_pUser = &GetUser;
CGameSystemPetClt* s_pInstalled = nullptr;

int Refuse(const char* what) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("pet system: %s\n", what);
    return 1;
}

CGameNpc* LocalCombatPet() {
    CGameUser* user = s_pUser != nullptr ? s_pUser() : nullptr;
    auto* pet = user != nullptr ? dynamic_cast<CGameNpc*>(user->GetCombatPet()) : nullptr;
    return pet != nullptr && pet->GetMaster() == user ? pet : nullptr;
}

bool PetsCommand(qv_base::QvCommandParams*, qv_base::SmartPtr<qv_base::QvLog> output) {
    SUserPetData* data = s_pInstalled != nullptr ? s_pInstalled->LocalPetData() : nullptr;
    const std::string text = data != nullptr ? CGameSystemPetClt::DescribePets(*data) : "no player\n";
    if (output.Get()) output->Info("%s", text.c_str());
    return true;
}

void AppendRecord(std::string& text, const char* kind, const SPetRecord& r) {
    char line[256];
    std::snprintf(line, sizeof line, "%s %d \"%s\" npc %d level %d, enjoy %d, close %d%s\n", kind, r.m_nSlotId,
                  r.m_attr.Name.c_str(), r.m_nNpcId, int(r.m_attr.Level), r.m_nEnjoyRate, int(r.m_wCloseRate),
                  r.m_byState == 1 ? ", carried" : "");
    text += line;
}

}  // namespace

QV_EVENT_MAP_BEGIN(CGameSystemPetClt)
QV_EVENT_HANDLER(g_evQV_S2C_NpcBeTamed, &CGameSystemPetClt::OnNpcBeTamed)
QV_EVENT_HANDLER(g_evQV_S2C_PetView, &CGameSystemPetClt::OnPetView)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemPetClt, CGameSystemPet, 0);

CGameSystemPetClt::CGameSystemPetClt() = default;

CGameSystemPetClt::~CGameSystemPetClt() {
    Shutdown();
    if (s_pInstalled == this) s_pInstalled = nullptr;
    if (GetPetSystem() == this) SetPetSystem(nullptr);
}

void CGameSystemPetClt::SetUserLookup(UserLookup lookup) { s_pUser = lookup; }

bool CGameSystemPetClt::Init(qv_base::QvIni*) {
    using C = CGameSystemPetClt;
    SetDataIndex(GetIndex());
    if (!RegisterCmd(CMD_UPDATE_PET, this, &C::OnUpdatePet, "s2c_update_pet", "") ||
        !RegisterCmd(CMD_UPDATE_PUPPET, this, &C::OnUpdatePuppet, "s2c_update_puppet", "") ||
        !RegisterCmd(CMD_UPDATE_ENJOY, this, &C::OnUpdateEnjoyRate, "s2c_update_pet_enjoyrate", "") ||
        !RegisterCmd(CMD_UPDATE_CLOSE, this, &C::OnUpdateCloseRate, "s2c_update_pet_closerate", ""))
        return false;
    s_pInstalled = this;
    SetPetSystem(this);
    if (qv_base::QvBase* base = qv_base::QvBase::GetPublished(); base && base->GetCommandMgr()) {
        base->GetCommandMgr()->AddCommand("pets", &PetsCommand, "pets", 0);
        m_bCommand = true;
    }
    return true;
}

void CGameSystemPetClt::Shutdown() {
    if (!m_bCommand) return;
    m_bCommand = false;
    if (qv_base::QvBase* base = qv_base::QvBase::GetPublished(); base && base->GetCommandMgr())
        base->GetCommandMgr()->RemoveCommand("pets");
}

SUserPetData* CGameSystemPetClt::LocalPetData() {
    CGameUser* user = s_pUser != nullptr ? s_pUser() : nullptr;
    if (user == nullptr) return nullptr;
    SUserPetData* data = GetUserPetData(user);
    return data != nullptr ? data : CreateUserPetData(user);
}

int CGameSystemPetClt::OnUpdatePet(qv_base::QvMemPacket* packet) {
    SUserPetData* data = LocalPetData();
    if (data == nullptr) return 0;
    if (!data->ReadPets(packet)) return Refuse("the pet list cannot be read");
    // The bar follows the carried pet: its record, shown while one is out.
    if (IUiPetBar* bar = GetUiPetBar()) {
        SPetRecord* carried = data->GetCurrPet();
        bar->Update(carried);
        carried ? bar->Show() : bar->Hide();
    }
    return 0;
}

int CGameSystemPetClt::OnUpdatePuppet(qv_base::QvMemPacket* packet) {
    SUserPetData* data = LocalPetData();
    if (data == nullptr) return 0;
    if (!data->ReadPuppet(packet)) return Refuse("the puppet cannot be read");
    // The puppet creature's id follows (0: none here), then its data.
    int32_t creatureId = 0;
    if (!packet->ReadValue(creatureId)) return Refuse("the puppet's creature id is missing");
    if (creatureId == 0) return 0;
    CGameUser* user = s_pUser();
    CGameCreature* creature = user->GetWorld() != nullptr ? user->GetWorld()->FindCreature(creatureId) : nullptr;
    if (creature == nullptr) return Refuse("the puppet's creature is not here");
    creature->SerializeFull(packet, 255);
    return packet->IsError() ? Refuse("the puppet's creature data cannot be read") : 0;
}

int CGameSystemPetClt::OnUpdateEnjoyRate(qv_base::QvMemPacket* packet) {
    uint8_t which = 0, rate = 0;
    if (!packet->ReadValue(which) || !packet->ReadValue(rate)) return Refuse("the enjoy rate is cut short");
    if (rate > PET_ENJOY_MAX) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("CGameSystemPetClt::RC_UpdatePetEnjoyRate error %d\n", int(rate));
        return 0;
    }
    CGameUser* user = s_pUser != nullptr ? s_pUser() : nullptr;
    CGameNpc* pet = which == 1 ? LocalCombatPet()
                               : (user != nullptr ? dynamic_cast<CGameNpc*>(user->GetNoncombatPet()) : nullptr);
    if (pet != nullptr) pet->AddEnjoy(int32_t(rate) - pet->GetEnjoy());
    return 0;
}

int CGameSystemPetClt::OnUpdateCloseRate(qv_base::QvMemPacket* packet) {
    int16_t rate = 0;
    if (!packet->ReadValue(rate)) return Refuse("the close rate is cut short");
    if (rate < 0 || rate > PET_CLOSE_MAX) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("CGameSystemPetClt::RC_UpdatePetCloseRate error %d\n", int(rate));
        return 0;
    }
    if (CGameNpc* pet = LocalCombatPet()) pet->AddClose(int32_t(rate) - pet->GetClose());
    return 0;
}

void CGameSystemPetClt::OnNpcBeTamed(int32_t npcId, int32_t userId) {
    CGameUser* user = s_pUser != nullptr ? s_pUser() : nullptr;
    if (user == nullptr || user->GetId() != userId || user->GetWorld() == nullptr) return;
    auto* npc = dynamic_cast<CGameNpc*>(user->GetWorld()->FindCreature(npcId));
    if (npc == nullptr) return;
    npc->SetMaster(user, 0);
    user->SetCombatPetId(npcId);
}

std::string CGameSystemPetClt::DescribePets(SUserPetData& data) {
    std::string text;
    for (const SPetRecord& record : data.m_Pets)
        if (record.m_nSlotId != 0) AppendRecord(text, "pet", record);
    if (const SPetRecord* puppet = data.GetPuppet()) AppendRecord(text, "puppet", *puppet);
    return text.empty() ? "no pets\n" : text;
}

CGameSystemPetClt* GetPetSystemClt() { return s_pInstalled; }
