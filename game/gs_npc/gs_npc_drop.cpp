#include "gs_npc_drop.h"

#include "game_user.h"
#include "npc_wire.h"

#include <algorithm>

using qv_base::QvMemPacket;

bool CNpcDropList::Serialize(QvMemPacket* packet) {
    if (packet == nullptr) return false;
    using npc_wire::Le;
    if (!npc_wire::IsReading(packet)) {
        m_bFromNetwork = false;
        uint8_t owners = uint8_t(std::min<size_t>(m_lstOwners.size(), MAX_OWNERS));
        Le(packet, m_nBodyDuration);
        Le(packet, m_nDeathTime);
        Le(packet, m_nItemCount);
        Le(packet, owners);
        for (uint8_t i = 0; i < owners; ++i) {
            Le(packet, m_lstOwners[i].m_nDbId);
            Le(packet, m_lstOwners[i].m_nObjectId);
        }
        Le(packet, m_nLootValue1);
        Le(packet, m_nLootValue2);
        return !packet->IsError();
    }
    // Read aside; the list takes the record only when all of it was there.
    int32_t duration = 0, deathTime = 0, itemCount = 0;
    uint8_t owners = 0;
    if (!Le(packet, duration) || !Le(packet, deathTime) || !Le(packet, itemCount) || !Le(packet, owners))
        return false;
    constexpr int32_t OWNER_BYTES = 12;
    if (itemCount < 0 || int32_t(owners) * OWNER_BYTES + 4 > npc_wire::BytesLeft(packet)) {
        packet->SetError();
        return false;
    }
    std::vector<SDropOwner> list(owners);
    for (SDropOwner& owner : list) {
        Le(packet, owner.m_nDbId);
        Le(packet, owner.m_nObjectId);
    }
    int16_t loot1 = 0, loot2 = 0;
    Le(packet, loot1);
    if (!Le(packet, loot2) || packet->IsError()) return false;
    m_nBodyDuration = duration;
    m_nDeathTime = deathTime;
    m_nItemCount = itemCount;
    m_lstOwners = std::move(list);
    m_nLootValue1 = loot1;
    m_nLootValue2 = loot2;
    m_bFromNetwork = true;
    return true;
}

uint64_t CNpcDropList::FindOwner(const CGameUser* user) const {
    if (user == nullptr) return 0;
    const uint64_t dbId = uint64_t(user->GetDbId());
    const auto it = std::find_if(m_lstOwners.begin(), m_lstOwners.end(),
                                 [&](const SDropOwner& o) { return o.m_nDbId == dbId; });
    return it != m_lstOwners.end() ? it->m_nDbId : 0;
}

bool CNpcDropList::IsOwnerWithItems(const CGameUser* user) const {
    return user != nullptr && m_nItemCount > 0 &&
           std::any_of(m_lstOwners.begin(), m_lstOwners.end(),
                       [&](const SDropOwner& o) { return o.m_nDbId == uint64_t(user->GetDbId()); });
}

bool CNpcDropList::AddOwner(uint64_t dbId, int32_t objectId) {
    if (m_lstOwners.size() >= size_t(MAX_OWNERS)) return false;
    for (const SDropOwner& o : m_lstOwners)
        if (o.m_nDbId == dbId) return false;
    m_lstOwners.push_back(SDropOwner{dbId, objectId});
    return true;
}
