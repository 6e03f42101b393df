// The user's parts of the creature's packet forms.
#include "game_user.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

#include <string>
#include <vector>

using qv_base::QvMemPacket;

void CGameUser::SerializeSync(QvMemPacket* packet, int32_t flags) {
    CGameCreature::SerializeSync(packet, flags);
    if (!packet || packet->IsError()) return;
    const bool reading = packet->GetMode() == QvMemPacket::MODE_READ;
    uint8_t stall = IsStall() ? 1 : 0;
    std::string slogan = GetStallSlogan();
    int32_t binder = GetBinderId();
    std::vector<int32_t> bound = GetBound();
    uint8_t boundCount = uint8_t(bound.size() > 255 ? 255 : bound.size());
    std::string guildName = m_strGuildName, guildTitle = m_strGuildTitle;
    uint8_t rank = m_cGuildRank;
    int32_t combatPet = m_nCombatPetId, noncombatPet = m_nNoncombatPetId, interact = m_nInteractTarget;
    int32_t warFlag = m_nWarFlag, warCamp = m_nWarCamp;
    uint32_t leader = m_bGuildLeader ? 1 : 0, showState = m_cShowState & 0x0F, showFlag = m_bShowFlag ? 1 : 0;

    packet->Serialize(stall);
    packet->SerializeString(slogan);
    packet->Serialize(binder);
    packet->Serialize(boundCount);
    if (reading) {
        if (packet->IsError() || int64_t(boundCount) * 4 > packet->GetByteLimit() - packet->GetBytePos()) {
            qv_base::qvLogBaseError("user %d: sync form refused: %d bound creatures\n", GetId(), int(boundCount));
            packet->SetError();
            return;
        }
        bound.assign(boundCount, 0);
    }
    for (uint8_t i = 0; i < boundCount; ++i) packet->Serialize(bound[i]);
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
    bound.resize(boundCount);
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
