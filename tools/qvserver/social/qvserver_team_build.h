#pragma once
// The scripted server's team search: each user's published wishes (up to
// three kind and case pairs), a search by kind and case answered with the
// users in the world who published that wish ("s2c_tb_list", the records
// back to back), and a withdrawal answered with "s2c_tb_finish". Showing and
// hiding the form (101, 102) need no answer. Main thread only.
#include "qvserver_bounty.h"
#include "qvserver_task.h"

#include <array>
#include <cstdint>
#include <map>
#include <utility>

class CGameUser;
namespace qv_base {
class QvMemPacket;
}

// The team-build system's id in the client's world (data/client_game.ini).
constexpr uint8_t QVS_TEAM_BUILD_SYSTEM_ID = 21;

class CQvTeamBuild {
public:
    // The most results one search lists.
    static constexpr size_t MAX_RESULTS = 200;

    // messages: the out packet and its sending; users: the users in the world.
    CQvTeamBuild(IQvTaskHost& messages, IQvBountyHost& users) : m_messages(messages), m_users(users) {}

    // A command of the user's team-build system; false when it does not read.
    bool Command(CGameUser& user, uint16_t command, qv_base::QvMemPacket& packet);
    // A user who leaves the world takes his wishes with him.
    void Forget(int32_t userId) { m_wishes.erase(userId); }
    size_t GetPublishedCount() const { return m_wishes.size(); }

private:
    using Wishes = std::array<std::pair<uint32_t, uint32_t>, 3>;
    bool SendList(CGameUser& user, uint32_t kind, uint32_t which);
    bool SendFinish(CGameUser& user);

    IQvTaskHost& m_messages;
    IQvBountyHost& m_users;
    std::map<int32_t, Wishes> m_wishes;   // by user object id, in id order
};
