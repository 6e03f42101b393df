// The user's parts of the creature's packet forms.
#include "game_user.h"
#include "game_world.h"
#include "gs_item_bank.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// The binder, then a count byte and the ids of the bound creatures; a count
// beyond what is left fails the packet.
bool SerializeBound(QvMemPacket* packet, int32_t& binder, std::vector<int32_t>& bound, int32_t userId,
                    const char* form) {
    const bool reading = packet->GetMode() == QvMemPacket::MODE_READ;
    uint8_t count = uint8_t(bound.size() > 255 ? 255 : bound.size());
    packet->Serialize(binder);
    packet->Serialize(count);
    if (reading) {
        if (packet->IsError() || int64_t(count) * 4 > packet->GetByteLimit() - packet->GetBytePos()) {
            qv_base::qvLogBaseError("user %d: %s form refused: %d bound creatures\n", userId, form, int(count));
            packet->SetError();
            return false;
        }
        bound.assign(count, 0);
    }
    for (uint8_t i = 0; i < count; ++i) packet->Serialize(bound[i]);
    return !packet->IsError();
}

}  // namespace

// The user's part of a form as read, until the whole form has. One kept
// record serves every read (main thread only; a user's form nests only its
// pet's, an NPC's) and another every write (a listener may write a user while
// a read is taken in); their texts, lists and bank holder keep their room.
struct SUserFormAside {
    int32_t dieTime = 0, canReviveTime = 0;
    uint8_t stall = 0;
    std::string slogan;
    int32_t binder = 0;
    std::vector<int32_t> bound;
    SItemBankAside bank;
    int32_t ultraBag = 0;
    int32_t ultraBank[6] = {};
    int64_t guildId = 0, dungeonTeam = 0;
    std::string guildName, guildTitle;
    uint8_t rank = 0, showFlag = 0, leader = 0, godState = 0, special = 0;
    int32_t contrib = 0, userDungeon = 0, warFlag = 0, warCamp = 0;
    int16_t mapWord = 0;
    int32_t combatPet = 0, noncombatPet = 0, interact = 0;
    uint8_t petPresent = 0;
    // The combat pet whose own form read whole, taken as the user's once the user's is.
    CGameCreature* pet = nullptr;
    uint32_t leaderBit = 0, showState = 0, showFlagBit = 0;
};

namespace {
SUserFormAside& UserAside(bool reading) {
    static SUserFormAside read, written;
    return reading ? read : written;
}
}  // namespace

bool CGameUser::SerializeFormPart(QvMemPacket* packet, EForm form, int32_t flags) {
    if (!CGameCreature::SerializeFormPart(packet, form, flags) || packet->IsError()) return false;
    SUserFormAside& aside = UserAside(packet->GetMode() == QvMemPacket::MODE_READ);
    return form == EForm::Full ? SerializeFullPart(packet, flags, aside) : SerializeSyncPart(packet, aside);
}

bool CGameUser::SerializeFullPart(QvMemPacket* packet, int32_t flags, SUserFormAside& aside) {
    const bool reading = packet->GetMode() == QvMemPacket::MODE_READ;
    aside.dieTime = GetDieTime();
    aside.canReviveTime = GetCanReviveTime();
    aside.stall = IsStall() ? 1 : 0;
    aside.slogan = GetStallSlogan();
    aside.binder = GetBinderId();
    aside.bound = GetBound();
    packet->Serialize(aside.dieTime);
    packet->Serialize(aside.canReviveTime);
    packet->Serialize(aside.stall);
    packet->SerializeString(aside.slogan);
    if (!SerializeBound(packet, aside.binder, aside.bound, GetId(), "full")) return false;
    if (reading) {
        // Aside: the bank takes its bags and money only with the rest of the form.
        if (!CItemBank::Read(packet, aside.bank)) return false;
    } else {
        m_pBank->Serialize(packet);
    }
    aside.ultraBag = m_nUltraBag0;
    std::copy(std::begin(m_nUltraBank), std::end(m_nUltraBank), aside.ultraBank);
    aside.guildId = m_nGuildId;
    aside.dungeonTeam = m_nDungeonTeam;
    aside.guildName = m_strGuildName;
    aside.guildTitle = m_strGuildTitle;
    aside.rank = m_cGuildRank;
    aside.showFlag = m_bShowFlag ? 1 : 0;
    aside.leader = m_bGuildLeader ? 1 : 0;
    aside.godState = m_cGodState;
    aside.special = uint8_t(GetSpecialState());
    aside.contrib = m_nGuildContrib;
    aside.userDungeon = m_nUserDungeon;
    aside.warFlag = m_nWarFlag;
    aside.warCamp = m_nWarCamp;
    aside.mapWord = m_nMapWord;
    aside.combatPet = m_nCombatPetId;
    aside.noncombatPet = m_nNoncombatPetId;
    aside.interact = m_nInteractTarget;
    CGameCreature* pet = reading ? nullptr : GetCombatPet();
    aside.petPresent = pet ? 1 : 0;
    aside.pet = nullptr;
    packet->Serialize(aside.ultraBag);
    for (int32_t& value : aside.ultraBank) packet->Serialize(value);
    packet->Serialize(aside.guildId);
    packet->SerializeString(aside.guildName);
    packet->SerializeString(aside.guildTitle);
    packet->Serialize(aside.rank);
    packet->Serialize(aside.contrib);
    packet->Serialize(aside.dungeonTeam);
    packet->Serialize(aside.showFlag);
    packet->Serialize(aside.mapWord);
    packet->Serialize(aside.userDungeon);
    packet->Serialize(aside.warFlag);
    packet->Serialize(aside.warCamp);
    packet->Serialize(aside.leader);
    packet->Serialize(aside.godState);
    packet->Serialize(aside.special);
    packet->Serialize(aside.combatPet);
    packet->Serialize(aside.noncombatPet);
    packet->Serialize(aside.interact);
    packet->Serialize(aside.petPresent);
    if (!reading) {
        if (pet) pet->SerializeFull(packet, flags);
        return !packet->IsError();
    }
    if (packet->IsError() || aside.petPresent == 0) return !packet->IsError();
    CGameCreature* known = GetWorld() ? GetWorld()->FindCreature(aside.combatPet) : nullptr;
    if (!known || !known->IsNpc()) {
        // The user's part still counts; the pet's form is left unread.
        qv_base::qvLogBaseError("fatal error: cannot find combat pet\n");
        return true;
    }
    // The pet's form reads and is taken on its own (a record of its own
    // serves it); when it fails, the user's form fails with it.
    known->SerializeFull(packet, flags);
    if (packet->IsError()) return false;
    aside.pet = known;
    return true;
}

bool CGameUser::SerializeSyncPart(QvMemPacket* packet, SUserFormAside& aside) {
    aside.stall = IsStall() ? 1 : 0;
    aside.slogan = GetStallSlogan();
    aside.binder = GetBinderId();
    aside.bound = GetBound();
    aside.guildName = m_strGuildName;
    aside.guildTitle = m_strGuildTitle;
    aside.rank = m_cGuildRank;
    aside.combatPet = m_nCombatPetId;
    aside.noncombatPet = m_nNoncombatPetId;
    aside.interact = m_nInteractTarget;
    aside.warFlag = m_nWarFlag;
    aside.warCamp = m_nWarCamp;
    aside.leaderBit = m_bGuildLeader ? 1 : 0;
    aside.showState = m_cShowState & 0x0F;
    aside.showFlagBit = m_bShowFlag ? 1 : 0;

    packet->Serialize(aside.stall);
    packet->SerializeString(aside.slogan);
    if (!SerializeBound(packet, aside.binder, aside.bound, GetId(), "sync")) return false;
    packet->SerializeString(aside.guildName);
    packet->SerializeString(aside.guildTitle);
    packet->Serialize(aside.rank);
    packet->Serialize(aside.combatPet);
    packet->Serialize(aside.noncombatPet);
    packet->Serialize(aside.interact);
    packet->Serialize(aside.warFlag);
    packet->Serialize(aside.warCamp);
    packet->SerializeBits(&aside.leaderBit, 1);
    packet->SerializeBits(&aside.showState, 4);
    packet->SerializeBits(&aside.showFlagBit, 1);
    return !packet->IsError();
}

void CGameUser::ApplyFormPart(EForm form, int32_t flags) {
    CGameCreature::ApplyFormPart(form, flags);
    SUserFormAside& aside = UserAside(true);
    if (form == EForm::Full)
        RestoreDeathState(IsDead(), aside.dieTime, aside.canReviveTime, IsDiePk(), IsDieMur(), IsDieDungeon());
    SetStallState(aside.stall != 0);
    SetStallSlogan(aside.slogan);
    SetBinder(aside.binder);
    // Swapped: the record keeps the former list's room for the next read.
    GetBound().swap(aside.bound);
    m_strGuildName.swap(aside.guildName);
    m_strGuildTitle.swap(aside.guildTitle);
    m_cGuildRank = aside.rank;
    m_nWarFlag = aside.warFlag;
    m_nWarCamp = aside.warCamp;
    m_nInteractTarget = aside.interact;
    if (form == EForm::Sync) {
        m_nCombatPetId = aside.combatPet;
        m_nNoncombatPetId = aside.noncombatPet;
        m_bGuildLeader = aside.leaderBit != 0;
        m_cShowState = uint8_t(aside.showState & 0x0F);
        m_bShowFlag = aside.showFlagBit != 0;
        return;
    }
    m_pBank->Take(aside.bank);
    m_nUltraBag0 = aside.ultraBag;
    std::copy(std::begin(aside.ultraBank), std::end(aside.ultraBank), m_nUltraBank);
    m_nGuildId = aside.guildId;
    m_nGuildContrib = aside.contrib;
    m_nDungeonTeam = aside.dungeonTeam;
    m_bShowFlag = aside.showFlag != 0;
    m_nMapWord = aside.mapWord;
    m_nUserDungeon = aside.userDungeon;
    m_bGuildLeader = aside.leader != 0;
    m_cGodState = aside.godState;
    SetSpecialState(aside.special);
    SetCombatPetId(aside.combatPet);
    SetNoncombatPetId(aside.noncombatPet);
    CGameCreature* pet = aside.pet;
    aside.pet = nullptr;
    if (pet && pet->IsUserPet() && pet->GetMasterId() == GetId()) m_pCombatPet = pet;
}

void CGameUser::DropFormPart(EForm form, int32_t flags) {
    CGameCreature::DropFormPart(form, flags);
    // The bags a failed form left aside go now, not with the next read.
    SUserFormAside& aside = UserAside(true);
    aside.bank.bags.Destroy();
    aside.pet = nullptr;
}
