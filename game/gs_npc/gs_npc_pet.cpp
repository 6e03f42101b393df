// The pet records and their forms, the user's pet data, and the shared pet
// system's checks.
#include "gs_npc_pet.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_chat_send.h"
#include "gs_item_system.h"
#include "gs_npc.h"
#include "gs_skill_container.h"
#include "npc_wire.h"
#include "qv_log.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_npc.h"

#include <algorithm>

// Moves pet records between memory, network packets and live pet NPCs, and answers whether a user
// may tame, feed, summon or use a pet item. Reading fills a copy first and replaces the stored
// record only after the whole form has been accepted, so a refused packet leaves the user's data
// alone. A nonzero slot id marks a record as occupied, and the lookups, counts and writers rely on
// that. The system object owns the per-user data and also places a raw pointer to it in the user's
// system-data slot; the data counts as present only while both agree. That data must be created
// for a user before the checks that need it can succeed.
QV_EVENT_MAP_NONE(CGameSystemPet);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystemPet, CGameSystemImp, 0);

namespace {

// Borrowed pointer, not owned: SetPetSystem or the first successful lookup in GetPetSystem fills
// it, and the system's destructor clears it.
CGameSystemPet* g_pPetSystem = nullptr;

template <class... A>
void PetLogError(const char* format, A... args) {
    // Without a logger the message is dropped, so callers can report errors at any time.
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(format, args...);
}
void PetLogError(const char* text) {
    // A call with a single argument picks this overload over the template, and the "%s" keeps a
    // percent sign in the text from being taken as a format.
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}

// The key's text as a system message to the user (channel 7, flags 18).
void SendPetMessage(const CGameCreature* user, const char* key) {
    ChatSend(7, GetMessageText(key), user->GetId(), 0, 18);
}

}  // namespace

// ---------------------------------------------------------------- records

bool SPetSkill::Serialize(qv_base::QvMemPacket* packet) {
    using npc_wire::Le;
    Le(packet, m_nSkillId);
    Le(packet, m_byFlag);
    // The results of the first two calls are not looked at; the packet's error state covers them
    // here.
    return Le(packet, m_nLevel) && !packet->IsError();
}

SPetSkill* SPetRecord::FindSkill(int32_t skillId) {
    // Asking for id 0 finds the first unused entry, since unused entries hold 0.
    for (SPetSkill& skill : m_aSkills)
        if (skill.m_nSkillId == skillId) return &skill;
    return nullptr;
}

bool SPetRecord::Serialize(qv_base::QvMemPacket* packet) {
    using npc_wire::Le;
    if (packet == nullptr || packet->IsError()) return false;
    const bool reading = npc_wire::IsReading(packet);
    // Read aside, so that a record cut short changes nothing.
    SPetRecord aside;
    // One sequence of calls serves both directions: r is the copy when reading and the record
    // itself when writing, so field order cannot drift between the two.
    SPetRecord& r = reading ? aside : *this;
    if (reading) aside.m_attr = m_attr;   // what the form does not carry stays
    Le(packet, r.m_nSlotId);
    Le(packet, r.m_nPetId);
    Le(packet, r.m_nNpcId);
    Le(packet, r.m_byState);
    Le(packet, r.m_byReserved);
    Le(packet, r.m_bySummonable);
    Le(packet, r.m_byMode);
    Le(packet, r.m_nEnjoyRate);
    Le(packet, r.m_wCloseRate);
    // Stops before the name, so that no string is read from a packet that has already failed.
    if (packet->IsError()) return false;
    if (reading) {
        const char* name = nullptr;
        if (!packet->ReadString(name)) return false;
        if (std::char_traits<char>::length(name) > PET_NAME_MAX_BYTES) {
            PetLogError("pet record: a name of %u bytes is longer than %u\n",
                        unsigned(std::char_traits<char>::length(name)), unsigned(PET_NAME_MAX_BYTES));
            // The error is set by hand because the string itself was read successfully; without
            // it, a caller that looks only at the packet would go on reading.
            packet->SetError();
            return false;
        }
        r.m_attr.Name = name;
    } else {
        packet->SerializeString(r.m_attr.Name);
    }
    Le(packet, r.m_attr.Level);
    Le(packet, r.m_attr.Exp);
    Le(packet, r.m_attr.Hp);
    Le(packet, r.m_attr.Energy);
    npc_wire::Triple(packet, r.m_attr.MaxHp);
    npc_wire::Triple(packet, r.m_attr.MaxEnergy);
    for (SPetSkill& skill : r.m_aSkills) skill.Serialize(packet);
    // Catches a failure in any of the numbers, triples or skills above, whose own results are not
    // looked at.
    if (packet->IsError()) return false;
    if (reading) {
        // Rates beyond their ranges are held to them rather than refused.
        aside.m_nEnjoyRate = std::clamp(aside.m_nEnjoyRate, 0, PET_ENJOY_MAX);
        // An enjoy rate of 130 becomes 100 and a close rate of -5 becomes 0. The upper bound of
        // 10000 fits 16 bits, so the narrowing loses nothing.
        aside.m_wCloseRate = int16_t(std::clamp<int32_t>(aside.m_wCloseRate, 0, PET_CLOSE_MAX));
        *this = std::move(aside);
    }
    return true;
}

namespace {

// The name of a record in the packet's direction; a read name longer than
// PET_NAME_MAX_BYTES is refused (logged, the packet's error set).
bool PetName(qv_base::QvMemPacket* packet, std::string& name) {
    if (packet->IsError()) return false;
    if (!npc_wire::IsReading(packet)) {
        packet->SerializeString(name);
        return !packet->IsError();
    }
    const char* read = nullptr;
    if (!packet->ReadString(read)) return false;
    const size_t length = std::char_traits<char>::length(read);
    if (length > PET_NAME_MAX_BYTES) {
        PetLogError("pet record: a name of %u bytes is longer than %u\n", unsigned(length), unsigned(PET_NAME_MAX_BYTES));
        packet->SetError();
        return false;
    }
    // Assigned only after the length check, so a refused name leaves the old one in place.
    name = read;
    return true;
}

// The state fields of forms 1 and 2 up to the enjoy rate.
void StateHead(qv_base::QvMemPacket* packet, SPetRecord& r) {
    using npc_wire::Le;
    Le(packet, r.m_nSlotId);
    Le(packet, r.m_nPetId);
    Le(packet, r.m_nNpcId);
    Le(packet, r.m_byState);
    Le(packet, r.m_byReserved);
    Le(packet, r.m_bySummonable);
    Le(packet, r.m_byMode);
    // The close rate is left to the caller, because SerializeState carries it and SerializeBrief
    // does not.
    Le(packet, r.m_nEnjoyRate);
}

// Runs body on the record, or, when reading, on a copy that replaces the
// record only when it was read whole (rates then held to their ranges).
template <class Body>
bool ReadWhole(qv_base::QvMemPacket* packet, SPetRecord& record, Body body) {
    if (packet == nullptr || packet->IsError()) return false;
    // Writing needs no copy, so body runs directly on the live record.
    if (!npc_wire::IsReading(packet)) return body(record) && !packet->IsError();
    // The copy starts from the current record, not from an empty one, so fields that a partial
    // form lacks keep their values. Form 0, for example, leaves the skills and the state byte as
    // they were.
    SPetRecord aside = record;
    if (!body(aside) || packet->IsError()) return false;
    // This runs for each of the three forms, so rates already stored in the record are held to
    // their ranges even when the form did not carry them.
    aside.m_nEnjoyRate = std::clamp(aside.m_nEnjoyRate, 0, PET_ENJOY_MAX);
    aside.m_wCloseRate = int16_t(std::clamp<int32_t>(aside.m_wCloseRate, 0, PET_CLOSE_MAX));
    record = std::move(aside);
    return true;
}

}  // namespace

bool SPetRecord::SerializeAttr(qv_base::QvMemPacket* packet) {
    return ReadWhole(packet, *this, [packet](SPetRecord& r) {
        using npc_wire::Le;
        Le(packet, r.m_nSlotId);
        // A refused name ends the form here; ReadWhole then discards the copy.
        if (!PetName(packet, r.m_attr.Name)) return false;
        Le(packet, r.m_attr.Level);
        Le(packet, r.m_attr.Exp);
        Le(packet, r.m_attr.Hp);
        Le(packet, r.m_attr.Energy);
        npc_wire::Triple(packet, r.m_attr.MaxHp);
        return npc_wire::Triple(packet, r.m_attr.MaxEnergy);
    });
}

bool SPetRecord::SerializeState(qv_base::QvMemPacket* packet) {
    return ReadWhole(packet, *this, [packet](SPetRecord& r) {
        StateHead(packet, r);
        npc_wire::Le(packet, r.m_wCloseRate);
        // The skills' results are gathered by the error check on the next line.
        for (SPetSkill& skill : r.m_aSkills) skill.Serialize(packet);
        return !packet->IsError();
    });
}

bool SPetRecord::SerializeBrief(qv_base::QvMemPacket* packet) {
    return ReadWhole(packet, *this, [packet](SPetRecord& r) {
        using npc_wire::Le;
        StateHead(packet, r);
        if (!PetName(packet, r.m_attr.Name)) return false;
        Le(packet, r.m_attr.Level);
        Le(packet, r.m_attr.Hp);
        Le(packet, r.m_attr.Energy);
        npc_wire::Triple(packet, r.m_attr.MaxHp);
        npc_wire::Triple(packet, r.m_attr.MaxEnergy);
        for (SPetSkill& skill : r.m_aSkills) {
            // The level is skipped on purpose, so SPetSkill::Serialize, which would also carry it,
            // cannot be used here.
            Le(packet, skill.m_nSkillId);
            Le(packet, skill.m_byFlag);
        }
        return !packet->IsError();
    });
}

bool SPetRecord::SerializeForm(qv_base::QvMemPacket* packet, int32_t form) {
    switch (form) {
    case 0: return SerializeAttr(packet);
    case 1: return SerializeState(packet);
    case 2: return SerializeBrief(packet);
    // An unknown form is refused without touching the packet or setting its error.
    default: return false;
    }
}

// ---------------------------------------------------------------- user data

bool SUserPetData::ClearPet(int32_t id) {
    if (id <= 0 || id > MAX_PET_NUM) {
        PetLogError("pet data: no pet record %d to clear\n", id);
        return false;
    }
    // Records are reached by position here: id 3 is m_Pets[2]. This matches AddPetFromNpc and
    // ReadPets, which give each record its position plus one as slot id.
    SPetRecord& record = m_Pets[id - 1];
    // Zeroing the slot id is what frees the record. The state byte may stay 1, because GetCurrPet
    // and the counts skip records whose slot id is 0.
    record.m_nSlotId = 0;
    record.m_nNpcId = 0;
    record.m_byReserved = 0;
    return true;
}

int32_t SUserPetData::GetPetCount() const {
    return int32_t(std::count_if(std::begin(m_Pets), std::end(m_Pets),
                                 [](const SPetRecord& r) { return r.m_nSlotId != 0; }));
}

int32_t SUserPetData::GetUncarriedPetCount() const {
    // Any state other than 1 counts as uncarried, state 4 included.
    return int32_t(std::count_if(std::begin(m_Pets), std::end(m_Pets),
                                 [](const SPetRecord& r) { return r.m_nSlotId != 0 && r.m_byState != 1; }));
}

SPetRecord* SUserPetData::GetCurrPet() {
    for (SPetRecord& record : m_Pets)
        if (record.m_nSlotId != 0 && record.m_byState == 1) return &record;
    return nullptr;
}

SPetRecord* SUserPetData::GetPuppet() { return m_Puppet.m_nSlotId != 0 ? &m_Puppet : nullptr; }

SPetRecord* SUserPetData::SetPuppet(const SPetRecord& record) {
    // A present puppet is not replaced; it has to be cleared with ClearPuppet first. The record
    // passed in needs a nonzero slot id, or GetPuppet will not see it afterwards.
    if (GetPuppet() != nullptr) return nullptr;
    m_Puppet = record;
    return &m_Puppet;
}

SPetRecord* SUserPetData::FindPet(int32_t slotId) {
    // Slot id 0 has to be refused before the search, as it would otherwise match an empty record.
    if (slotId <= 0 || slotId > MAX_PET_NUM) return nullptr;
    for (SPetRecord& record : m_Pets)
        if (record.m_nSlotId == slotId) return &record;
    return nullptr;
}

SPetRecord* SUserPetData::SetCurrPet(int32_t slotId) {
    // Looked up before any state changes, so an unknown slot id leaves the carried pet as it is.
    SPetRecord* chosen = FindPet(slotId);
    if (!chosen) return nullptr;
    // Every other record drops to state 0, whatever state it was in, which keeps at most one pet
    // carried.
    for (SPetRecord& record : m_Pets) record.m_byState = &record == chosen ? 1 : 0;
    return chosen;
}

void SUserPetData::UncarryCurrPet() {
    if (SPetRecord* record = GetCurrPet()) record->m_byState = 0;
}

SPetRecord* SUserPetData::AddPetFromNpc(CGameNpc* npc) {
    if (npc == nullptr) return nullptr;
    // The first free record wins: with slots 1 and 3 taken, the new pet gets index 1 and slot id
    // 2.
    for (int32_t i = 0; i < MAX_PET_NUM; ++i) {
        SPetRecord& record = m_Pets[i];
        if (record.m_nSlotId != 0) continue;
        record.m_nSlotId = i + 1;
        record.m_nPetId = 0;
        // No other record is uncarried here. The caller must make sure that none is carried, as
        // CanTame does by refusing while GetCurrPet finds one.
        record.m_byState = 1;
        record.m_nNpcId = npc->GetNpcId();
        // Copies the whole attribute set, so the energy values below must be set after it or the
        // NPC's own would overwrite them.
        record.m_attr = npc->GetAttr();
        record.m_byReserved = 0;
        record.m_nEnjoyRate = PET_NEW_ENJOY;
        record.m_wCloseRate = 0;
        record.m_attr.MaxEnergy.m_nBase = PET_NEW_ENERGY;
        record.m_attr.Energy = PET_NEW_ENERGY;
        // All five ids are cleared first, because a reused record may still hold an earlier pet's
        // skills. With two skills in the row, entries 2 to 4 stay 0.
        for (SPetSkill& skill : record.m_aSkills) skill.m_nSkillId = 0;
        if (const SNpc* row = GetNpcRes(npc->GetNpcId())) {
            // Rows may list more skills than a record holds; those past the fifth are ignored.
            const size_t count = std::min<size_t>(PET_SKILL_NUM, row->petSkills.size());
            for (size_t k = 0; k < count; ++k) {
                record.m_aSkills[k].m_nSkillId = row->petSkills[k].skillId;
                record.m_aSkills[k].m_byFlag = 0;
            }
        }
        return &record;
    }
    return nullptr;
}

bool SUserPetData::SavePetFromNpc(CGameNpc* npc) {
    if (npc == nullptr) return false;
    const int32_t slot = npc->GetPetKind();
    // Kind 4 means the puppet, whose record is not found by slot number. Kind 0 makes FindPet
    // return null, so an NPC without a record is refused before anything changes.
    SPetRecord* record = slot == PET_SLOT_PUPPET ? GetPuppet() : FindPet(slot);
    if (record == nullptr) return false;
    record->m_attr = npc->GetAttr();
    record->m_nEnjoyRate = npc->GetEnjoy();
    record->m_wCloseRate = int16_t(npc->GetClose());
    const SNpc* row = GetNpcRes(npc->GetNpcId());
    const CSkillContainer* skills = npc->GetSkills();
    // Attributes and rates are already saved at this point, so a missing row or skill container
    // still counts as success.
    if (row == nullptr || skills == nullptr) return true;
    int32_t next = 0;
    // Entries are filled in the order in which the skill container yields its skills, which need
    // not be the order of the row's list.
    for (const auto& entry : skills->GetSkills()) {
        if (next >= PET_SKILL_NUM) break;
        const int32_t id = entry.first;
        const bool listed = std::any_of(row->petSkills.begin(), row->petSkills.end(),
                                        [id](const SNpcSkill& s) { return s.skillId == id; });
        // Skills outside the row's list take up no entry, since next advances only after a match.
        if (!listed) continue;
        record->m_aSkills[next].m_nSkillId = id;
        // A skill id without a skill object is saved at level 0.
        record->m_aSkills[next].m_nLevel = entry.second ? entry.second->m_cLevel : 0;
        ++next;
    }
    return true;
}

bool SUserPetData::WritePets(qv_base::QvMemPacket* packet) {
    if (packet == nullptr) return false;
    for (SPetRecord& record : m_Pets) {
        if (record.m_nSlotId == 0) continue;
        // The slot id goes out twice, here and inside the record, and ReadPets compares the two.
        // Pets in slots 1 and 3 give: 1, record, 3, record. No count is written, so nothing else
        // may follow the list in the packet.
        int32_t slot = record.m_nSlotId;
        if (!npc_wire::Le(packet, slot) || !record.Serialize(packet)) return false;
    }
    return !packet->IsError();
}

bool SUserPetData::ReadPets(qv_base::QvMemPacket* packet) {
    if (packet == nullptr || packet->IsError()) return false;
    SPetRecord read[MAX_PET_NUM];
    for (int32_t i = 0; i < MAX_PET_NUM; ++i) {
        read[i] = m_Pets[i];
        // Slots that the packet does not mention end up empty, so the list replaces the user's
        // pets and does not add to them.
        read[i].m_nSlotId = 0;
    }
    int32_t count = 0;
    // Logs, sets the packet's error and answers false in one step, so each refusal below leaves
    // the same way.
    auto refuse = [packet](const char* why, int32_t value) {
        PetLogError("pet list: %s (%d)\n", why, value);
        packet->SetError();
        return false;
    };
    while (npc_wire::BytesLeft(packet) > 0) {
        int32_t slot = 0;
        if (!npc_wire::Le(packet, slot)) return refuse("cut short before a slot id", count);
        // Must come before the array access below, as slot - 1 is used as the index.
        if (slot < 1 || slot > MAX_PET_NUM) return refuse("slot id outside 1..3", slot);
        // Counts pairs, not distinct slots. A slot id that appears twice is accepted within the
        // limit of three, and the later record overwrites the earlier.
        if (++count > MAX_PET_NUM) return refuse("more than three records", count);
        SPetRecord& record = read[slot - 1];
        if (!record.Serialize(packet)) return refuse("a record cannot be read whole, slot", slot);
        if (record.m_nSlotId != slot) return refuse("a record names another slot than its place", record.m_nSlotId);
    }
    // The only place where the user's records change, reached after the whole packet has been
    // accepted.
    for (int32_t i = 0; i < MAX_PET_NUM; ++i) m_Pets[i] = std::move(read[i]);
    return true;
}

bool SUserPetData::WritePuppet(qv_base::QvMemPacket* packet) {
    if (packet == nullptr) return false;
    // A lone 0 tells the reader that no record follows.
    int32_t slot = GetPuppet() != nullptr ? m_Puppet.m_nSlotId : 0;
    if (!npc_wire::Le(packet, slot)) return false;
    return slot == 0 ? !packet->IsError() : m_Puppet.Serialize(packet);
}

bool SUserPetData::ReadPuppet(qv_base::QvMemPacket* packet) {
    if (packet == nullptr || packet->IsError()) return false;
    int32_t slot = 0;
    if (!npc_wire::Le(packet, slot)) {
        PetLogError("puppet: cut short before its slot id\n");
        return false;
    }
    if (slot == 0) {
        // Only the slot id is cleared, which is enough for GetPuppet to report no puppet.
        m_Puppet.m_nSlotId = 0;
        return true;
    }
    // The value read above only decides whether a record follows; the slot id that is kept comes
    // from the record itself.
    SPetRecord record = m_Puppet;
    if (!record.Serialize(packet)) {
        PetLogError("puppet: the record cannot be read whole\n");
        packet->SetError();
        return false;
    }
    m_Puppet = std::move(record);
    return true;
}

// ---------------------------------------------------------------- the system

CGameSystemPet::CGameSystemPet() = default;

CGameSystemPet::~CGameSystemPet() {
    // Keeps GetPetSystem from handing out a destroyed system. Another system installed in the
    // meantime is left in place.
    if (g_pPetSystem == this) g_pPetSystem = nullptr;
}

bool CGameSystemPet::CanTame(CGameCreature* npcCreature, CGameCreature* userCreature) {
    auto* npc = dynamic_cast<CGameNpc*>(npcCreature);
    auto* user = dynamic_cast<CGameUser*>(userCreature);
    // These cases answer without a message; the rules below tell the user why.
    if (npc == nullptr || user == nullptr || user->GetAttr().Party != 4) return false;
    const SNpc* row = GetNpcRes(npc->GetNpcId());
    const char* refusal = nullptr;
    if (row == nullptr || row->tameType == 0 || row->title != 0) {
        // Only the first failing rule is reported, so the order of the branches decides which
        // message the user sees.
        refusal = "msg_pet_cannot_tame_nottame";
    } else if (user->GetAttr().Level < npc->GetAttr().Level) {
        refusal = "msg_pet_cannot_tame_levlower";
    } else {
        SUserPetData* data = GetUserPetData(user);
        // Missing pet data is reported like a full set of three, as there is nowhere to store the
        // pet.
        if (data == nullptr || data->GetPetCount() >= MAX_PET_NUM) refusal = "msg_pet_num_enough_error";
        else if (data->GetCurrPet() != nullptr) refusal = "msg_pet_tame_exists_error";
    }
    if (refusal == nullptr) return true;
    SendPetMessage(user, refusal);
    return false;
}

int32_t CGameSystemPet::CanFeed(CGameCreature* userCreature, CGameCreature* pet, int32_t foodClassId) {
    auto* user = dynamic_cast<CGameUser*>(userCreature);
    const CItemClass* food = GetItemSystem() ? GetItemSystem()->FindItemClass(foodClassId) : nullptr;
    if (user == nullptr || pet == nullptr || food == nullptr) return 4;
    auto* npc = dynamic_cast<CGameNpc*>(pet);
    if (npc == nullptr || !npc->IsUserPet()) return 1;
    // Tested before the puppet, so offering a puppet something that is no food answers 2 and not
    // 1.
    if (food->m_Type != 70) return 2;
    if (npc->GetPetKind() == PET_SLOT_PUPPET) return 1;
    const SNpc* row = GetNpcRes(npc->GetNpcId());
    if (row == nullptr) return 4;
    // A nonzero kind is a pet with a record and must match the carried record's slot. Kind 0 has
    // no record, so it is matched by creature id against the user's non-combat pet.
    if (npc->GetPetKind() != 0) {
        SUserPetData* data = GetUserPetData(user);
        if (data == nullptr) return 4;
        SPetRecord* carried = data->GetCurrPet();
        if (carried == nullptr) {
            PetLogError("CGameSystemPet::CanFeed cannot find curr pet\n");
            return 4;
        }
        if (user->GetCombatPetId() == 0 || carried->m_nSlotId != npc->GetPetKind()) return 4;
    } else if (user->GetNoncombatPetId() != npc->GetId()) {
        return 4;
    }
    const int32_t value = food->m_WeaponType;   // the food's kind
    // The pet eats only the kinds its row lists; an empty list refuses every food with 3.
    return std::find(row->foods.begin(), row->foods.end(), value) != row->foods.end() ? 0 : 3;
}

bool CGameSystemPet::CanSummonCombatPet(CGameUser* user) {
    SUserPetData* data = GetUserPetData(user);
    // A null user gives null data and thus no carried pet, so the test below stops before it
    // touches user.
    SPetRecord* carried = data != nullptr ? data->GetCurrPet() : nullptr;
    return carried != nullptr && carried->m_bySummonable == 1 && user->GetCombatPetId() == 0;
}

bool CGameSystemPet::CanUsePetItem(CGameUser* user, const CItemInstance* item) {
    const CItemClass* cls = user != nullptr && item != nullptr ? item->GetItemClass() : nullptr;
    if (cls == nullptr) return false;
    if (cls->m_Type == 50) {
        // The summon key of a non-combat pet is the runtime id of the item
        // that summoned it.
        const auto* pet = dynamic_cast<const CGameNpc*>(user->GetNoncombatPet());
        // Only the very item that summoned the pet is blocked; another item of type 50 may still
        // be used.
        return !(pet != nullptr && pet->GetPetFields().m_nSummonKey == int32_t(item->m_RuntimeId));
    }
    if (cls->m_Type == 51) {
        const auto* pet = dynamic_cast<const CGameNpc*>(user->GetCombatPet());
        // Any other combat pet, or none at all, does not restrict items of type 51.
        if (pet != nullptr && pet->GetPetKind() == PET_SLOT_PUPPET) {
            SUserPetData* data = GetUserPetData(user);
            SPetRecord* puppet = data != nullptr ? data->GetPuppet() : nullptr;
            return puppet != nullptr && puppet->m_nPetId != item->m_Guid;
        }
    }
    return true;
}

bool CGameSystemPet::IsItemFree(const CGameCreature* creature, const CItemInstance* item) const {
    const CItemClass* cls = item && creature ? item->GetItemClass() : nullptr;
    if (!cls) return true;
    if (cls->m_Type == 50) return creature->GetNoncombatPetId() == 0;
    // The IsUser test must precede the static_cast below, which does not check the type itself.
    if (cls->m_Type != 51 || creature->GetCombatPetId() == 0 || !creature->IsUser()) return true;
    const SUserPetData* data = GetUserPetData(static_cast<const CGameUser*>(creature));
    if (!data) return true;
    // The item is not matched to a particular pet: one record in state 4 is enough to hold back
    // any item of type 51.
    for (const SPetRecord& pet : data->m_Pets)
        if (pet.m_nSlotId != 0 && pet.m_byState == 4) return false;
    return true;
}

SUserPetData* CGameSystemPet::GetUserPetData(const CGameUser* user) const {
    if (!user) return nullptr;
    const auto it = m_UserData.find(user);
    // The map is keyed by address, so an entry may belong to an earlier user at the same place.
    // Comparing it with the user's own slot keeps such data from being given to the new one.
    if (it == m_UserData.end() || user->GetSystemData(m_nDataIndex) != it->second.get()) return nullptr;
    return it->second.get();
}

SUserPetData* CGameSystemPet::CreateUserPetData(CGameUser* user) {
    if (!user) return nullptr;
    // Inserts an empty entry when the user has none, and the next step fills it. SetDataIndex must
    // have been called with the right index before this, since the slot is chosen by it.
    std::unique_ptr<SUserPetData>& data = m_UserData[user];
    // Data the user's slot does not hold is a gone user's (at the same address): start afresh.
    if (!data || user->GetSystemData(m_nDataIndex) != data.get()) data = std::make_unique<SUserPetData>();
    // If the slot cannot be set, the map entry stays, but GetUserPetData does not return it
    // because the slot does not point to it.
    if (!user->SetSystemData(m_nDataIndex, data.get())) return nullptr;
    return data.get();
}

void CGameSystemPet::ReleaseUserPetData(CGameUser* user) {
    const auto it = m_UserData.find(user);
    if (it == m_UserData.end()) return;
    // Done before the erase, which frees the data and would leave the slot dangling. A slot that
    // holds something else is not touched.
    if (user->GetSystemData(m_nDataIndex) == it->second.get()) (void)user->SetSystemData(m_nDataIndex, nullptr);
    m_UserData.erase(it);
}

CGameSystemPet* GetPetSystem(CGameWorld* world) {
    // The world is asked only while nothing is known. A failed lookup leaves the pointer null, so
    // a later call with a world tries again.
    if (g_pPetSystem == nullptr && world != nullptr)
        g_pPetSystem = dynamic_cast<CGameSystemPet*>(world->GetGameSystem(CGameSystemPet::SYSTEM_NAME));
    return g_pPetSystem;
}

void SetPetSystem(CGameSystemPet* system) {
    // Ownership does not pass: the previous system is neither shut down nor deleted.
    g_pPetSystem = system;
}
