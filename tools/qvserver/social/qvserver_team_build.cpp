/*
 * Keeps each user's published wishes and answers searches over them. Command reads a request from
 * the packet: publishing replaces the user's whole entry in m_wishes, a search walks that map in
 * SendList, and a withdrawal drops the entry before SendFinish answers. Both answers are written
 * into the packet that m_messages.Begin hands out and leave with Send.
 */
#include "qvserver_team_build.h"

#include "game_user.h"
#include "gs_sync_formats.h"
#include "qv_mem_packet.h"

namespace {
// Requests and answers are numbered separately: 101 is TB_OPEN coming in and TB_LIST going out.
enum : uint16_t { TB_OPEN = 101, TB_CLOSE = 102, TB_PUBLISH = 103, TB_SEARCH = 104, TB_WITHDRAW = 105 };
enum : uint16_t { TB_LIST = 101, TB_FINISH = 102 };
}  // namespace

bool CQvTeamBuild::Command(CGameUser& user, uint16_t command, qv_base::QvMemPacket& packet) {
    switch (command) {
    case TB_OPEN:
    case TB_CLOSE: return true;
    case TB_PUBLISH: {
        // Read into a local first: a packet that ends early returns false and leaves the wishes
        // published before as they were.
        Wishes wishes{};
        for (auto& [kind, which] : wishes)
            if (!packet.ReadValue(kind) || !packet.ReadValue(which)) return false;
        m_wishes[user.GetId()] = wishes;
        return true;
    }
    case TB_SEARCH: {
        uint32_t kind = 0, which = 0;
        if (!packet.ReadValue(kind) || !packet.ReadValue(which)) return false;
        return SendList(user, kind, which);
    }
    case TB_WITHDRAW:
        m_wishes.erase(user.GetId());
        return SendFinish(user);
    default: return false;
    }
}

bool CQvTeamBuild::SendList(CGameUser& user, uint32_t kind, uint32_t which) {
    qv_base::QvMemPacket& out = m_messages.Begin(0);   // the command header writes its own id
    GsSyncBeginCommand(&out, QVS_TEAM_BUILD_SYSTEM_ID, TB_LIST);
    size_t listed = 0;
    for (const auto& [userId, wishes] : m_wishes) {
        CGameUser* player = m_users.FindUser(userId);
        if (player == nullptr || listed == MAX_RESULTS) continue;
        bool wanted = false;
        // One matching pair is enough. Kind 0 marks an unused pair, so a search for kind 0 lists
        // nobody.
        for (const auto& [k, w] : wishes) wanted = wanted || (k == kind && w == which && k != 0);
        if (!wanted) continue;
        (void)out.WriteValue(uint32_t(player->GetId()));
        (void)out.WriteValue(int64_t(0));
        (void)out.WriteString(player->GetName().c_str());
        (void)out.WriteString("");
        (void)out.WriteValue(int16_t(player->GetAttr().Level));
        (void)out.WriteValue(uint8_t(player->GetAttr().Party));
        ++listed;
    }
    return !out.IsError() && m_messages.Send(user);
}

bool CQvTeamBuild::SendFinish(CGameUser& user) {
    qv_base::QvMemPacket& out = m_messages.Begin(0);   // the command header writes its own id
    GsSyncBeginCommand(&out, QVS_TEAM_BUILD_SYSTEM_ID, TB_FINISH);
    return !out.IsError() && m_messages.Send(user);
}
