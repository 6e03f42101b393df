#pragma once
// The scripted server's rankings: the level and god-level rankings of the
// users in the world (higher level first, then by name), asked by rank index
// or by name, and the equipment rankings of the pieces the players registered
// (by the item's point, higher first), sent as a group of up to ten pages
// around the asked one. Answers go to the user's "rank" system. Main thread
// only.
#include "qvserver_bounty.h"

#include <cstdint>
#include <string>
#include <vector>

class CGameUser;
namespace qv_base {
class QvEventDef;
}

// The rank system's id in the client's world (data/client_game.ini).
constexpr uint8_t QVS_RANK_SYSTEM_ID = 15;

class CQvRanks {
public:
    // The rankings' lengths the client is given (its "config/rank.ini").
    static constexpr int32_t MAX_LEV_RANK = 3000;
    static constexpr int32_t MAX_EQUIP_RANK = 100;

    explicit CQvRanks(IQvBountyHost& host) : m_host(host) {}

    // A rank request of the user; false for any other event.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words);
    // Why the last request was refused (empty when it was not).
    const std::string& GetRefusal() const { return m_strRefusal; }

    struct SEntry {
        std::string owner;     // empty when the owner hid his name
        int32_t classId = 0;
        int32_t point = 0;     // the ranking's order
        int32_t shown = 0;     // the point the ranking shows (0 when hidden)
        int32_t second = -1;   // -1: not shown
        bool defend = false;   // the defend-equipment ranking, else main trump
        uint32_t itemId = 0;   // the registered item's runtime id
        std::string ownerKey;  // the owner's name, for a registration made again
    };
    const std::vector<SEntry>& GetEntries() const { return m_entries; }

private:
    bool SendLevPage(CGameUser& user, bool god, int32_t rankIndex);
    bool SendEquipGroup(CGameUser& user, bool defend, int32_t rankIndex);
    bool Register(CGameUser& user, uint32_t itemId, bool hideName, bool hidePoint);
    bool Error(CGameUser& user, int32_t code);
    // The users in the world, best first.
    std::vector<CGameUser*> Ranked(bool god);

    IQvBountyHost& m_host;
    std::vector<SEntry> m_entries;
    std::string m_strRefusal;
};
