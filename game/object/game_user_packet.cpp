// The user's parts of the creature's packet forms.
#include "game_user.h"
#include "game_world.h"
#include "gs_item_bank.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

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

void CGameUser::SerializeFull(QvMemPacket* packet, int32_t flags) {
    CGameCreature::SerializeFull(packet, flags);
    if (!packet || packet->IsError()) return;
    const bool reading = packet->GetMode() == QvMemPacket::MODE_READ;
    int32_t dieTime = GetDieTime(), canReviveTime = GetCanReviveTime();
    uint8_t stall = IsStall() ? 1 : 0;
    std::string slogan = GetStallSlogan();
    int32_t binder = GetBinderId();
    std::vector<int32_t> bound = GetBound();
    packet->Serialize(dieTime);
    packet->Serialize(canReviveTime);
    packet->Serialize(stall);
    packet->SerializeString(slogan);
    if (!SerializeBound(packet, binder, bound, GetId(), "full")) return;
    // The bank reads into itself; a failed read leaves its money as it was.
    m_pBank->Serialize(packet);
    int32_t ultraBag = m_nUltraBag0, ultraBank[6];
    std::copy(std::begin(m_nUltraBank), std::end(m_nUltraBank), ultraBank);
    int64_t guildId = m_nGuildId, dungeonTeam = m_nDungeonTeam;
    std::string guildName = m_strGuildName, guildTitle = m_strGuildTitle;
    uint8_t rank = m_cGuildRank, showFlag = m_bShowFlag ? 1 : 0, leader = m_bGuildLeader ? 1 : 0;
    uint8_t godState = m_cGodState, special = uint8_t(GetSpecialState());
    int32_t contrib = m_nGuildContrib, userDungeon = m_nUserDungeon, warFlag = m_nWarFlag, warCamp = m_nWarCamp;
    int16_t mapWord = m_nMapWord;
    int32_t combatPet = m_nCombatPetId, noncombatPet = m_nNoncombatPetId, interact = m_nInteractTarget;
    CGameCreature* pet = reading ? nullptr : GetCombatPet();
    uint8_t petPresent = pet ? 1 : 0;
    packet->Serialize(ultraBag);
    for (int32_t& value : ultraBank) packet->Serialize(value);
    packet->Serialize(guildId);
    packet->SerializeString(guildName);
    packet->SerializeString(guildTitle);
    packet->Serialize(rank);
    packet->Serialize(contrib);
    packet->Serialize(dungeonTeam);
    packet->Serialize(showFlag);
    packet->Serialize(mapWord);
    packet->Serialize(userDungeon);
    packet->Serialize(warFlag);
    packet->Serialize(warCamp);
    packet->Serialize(leader);
    packet->Serialize(godState);
    packet->Serialize(special);
    packet->Serialize(combatPet);
    packet->Serialize(noncombatPet);
    packet->Serialize(interact);
    packet->Serialize(petPresent);
    if (!reading) {
        if (pet) pet->SerializeFull(packet, flags);
        return;
    }
    if (packet->IsError()) {
        qv_base::qvLogBaseError("user %d: full form refused at byte %d\n", GetId(), packet->GetBytePos());
        return;
    }
    RestoreDeathState(IsDead(), dieTime, canReviveTime, IsDiePk(), IsDieMur(), IsDieDungeon());
    SetStallState(stall != 0);
    SetStallSlogan(slogan);
    SetBinder(binder);
    SetBound(std::move(bound));
    m_nUltraBag0 = ultraBag;
    std::copy(std::begin(ultraBank), std::end(ultraBank), m_nUltraBank);
    m_nGuildId = guildId;
    m_strGuildName = std::move(guildName);
    m_strGuildTitle = std::move(guildTitle);
    m_cGuildRank = rank;
    m_nGuildContrib = contrib;
    m_nDungeonTeam = dungeonTeam;
    m_bShowFlag = showFlag != 0;
    m_nMapWord = mapWord;
    m_nUserDungeon = userDungeon;
    m_nWarFlag = warFlag;
    m_nWarCamp = warCamp;
    m_bGuildLeader = leader != 0;
    m_cGodState = godState;
    SetSpecialState(special);
    SetCombatPetId(combatPet);
    SetNoncombatPetId(noncombatPet);
    m_nInteractTarget = interact;
    if (petPresent == 0) return;
    CGameCreature* known = GetWorld() ? GetWorld()->FindCreature(combatPet) : nullptr;
    if (!known || !known->IsNpc()) {
        qv_base::qvLogBaseError("fatal error: cannot find combat pet\n");
        return;
    }
    known->SerializeFull(packet, flags);
    if (!packet->IsError() && known->IsUserPet() && known->GetMasterId() == GetId()) m_pCombatPet = known;
}

void CGameUser::SerializeSync(QvMemPacket* packet, int32_t flags) {
    CGameCreature::SerializeSync(packet, flags);
    if (!packet || packet->IsError()) return;
    const bool reading = packet->GetMode() == QvMemPacket::MODE_READ;
    uint8_t stall = IsStall() ? 1 : 0;
    std::string slogan = GetStallSlogan();
    int32_t binder = GetBinderId();
    std::vector<int32_t> bound = GetBound();
    std::string guildName = m_strGuildName, guildTitle = m_strGuildTitle;
    uint8_t rank = m_cGuildRank;
    int32_t combatPet = m_nCombatPetId, noncombatPet = m_nNoncombatPetId, interact = m_nInteractTarget;
    int32_t warFlag = m_nWarFlag, warCamp = m_nWarCamp;
    uint32_t leader = m_bGuildLeader ? 1 : 0, showState = m_cShowState & 0x0F, showFlag = m_bShowFlag ? 1 : 0;

    packet->Serialize(stall);
    packet->SerializeString(slogan);
    if (!SerializeBound(packet, binder, bound, GetId(), "sync")) return;
    packet->SerializeString(guildName);
    packet->SerializeString(guildTitle);
    packet->Serialize(rank);
    packet->Serialize(combatPet);
    packet->Serialize(noncombatPet);
    packet->Serialize(interact);
    packet->Serialize(warFlag);
    packet->Serialize(warCamp);
    packet->SerializeBits(&leader, 1);
    packet->SerializeBits(&showState, 4);
    packet->SerializeBits(&showFlag, 1);
    if (!reading) return;
    if (packet->IsError()) {
        qv_base::qvLogBaseError("user %d: sync form refused at byte %d\n", GetId(), packet->GetBytePos());
        return;
    }
    SetStallState(stall != 0);
    SetStallSlogan(slogan);
    SetBinder(binder);
    SetBound(std::move(bound));
    m_strGuildName = std::move(guildName);
    m_strGuildTitle = std::move(guildTitle);
    m_cGuildRank = rank;
    m_nCombatPetId = combatPet;
    m_nNoncombatPetId = noncombatPet;
    m_nInteractTarget = interact;
    m_nWarFlag = warFlag;
    m_nWarCamp = warCamp;
    m_bGuildLeader = leader != 0;
    m_cShowState = uint8_t(showState & 0x0F);
    m_bShowFlag = showFlag != 0;
}
