#pragma once
// The scripted server's loot parties and their rolls. A scenario joins two
// users in a loot party (loot_party(a, b, mode)); a beast one of them fells
// then belongs to every member, and in the rolling mode each item on it is
// offered to the members ("QV_S2C_Roll" with the drop's record, the corpse
// as its second id): each answers with a roll or a pass ("QV_C2S_UserRoll",
// "QV_C2S_UserCancelRoll"), and once all have answered or the time is up the
// highest roll takes the item into its bags (every view told with
// "QV_S2C_LootBody_One"). While an item is rolled for nobody can take it; an
// item nobody rolled for lies free for the owners. The server's own numbers
// draw the rolls, so a run repeats. The host sends the events as system
// events of the client's "drop" system. Main thread only.
#include "qv_mem_packet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
struct QvArg;
class QvEventDef;
}  // namespace qv_base
class CGameNpc;
class CGameUser;
class CNpcDropList;

// The client's "drop" system: the loot answers go to it as its system events
// (1014). Its number is its place in the data folder's client_game.ini; this
// one (the sample file's) serves a server started without a data folder.
constexpr uint8_t QVS_DROP_SYSTEM_ID = 24;
// The number of "drop" in DIR/client_game.ini's "[game system]" (from 1 in
// its order); QVS_DROP_SYSTEM_ID without the file or the key.
uint8_t QvFindDropSystemId(const std::string& dataDir);

class IQvLootRollHost {
public:
    virtual ~IQvLootRollHost() = default;
    virtual CGameUser* FindUser(int32_t userId) = 0;
    // The NPC when it lies dead with its drop list, else null.
    virtual CGameNpc* FindCorpse(int32_t id) = 0;
    virtual bool SendToUser(int32_t userId, const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args) = 0;
    virtual bool EventToViews(int32_t id, const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args) = 0;
    // A number in [0, 1) of the world's fixed-seed sequence.
    virtual float Roll() = 0;
};

class CQvLootRolls {
public:
    static constexpr int32_t MODE_FREE = 0;
    static constexpr int32_t MODE_ROLL = 1;
    // How long the members have to answer an offer.
    static constexpr int32_t ROLL_SECONDS = 30;

    explicit CQvLootRolls(IQvLootRollHost& host) : m_Host(host) {}

    // Both users in one party with the pick mode (a user leaves the party it
    // was in); false for the same user twice or a mode not known.
    bool JoinParty(int32_t userA, int32_t userB, int32_t mode);
    // The user leaves its party and every roll it was asked for.
    void Leave(int32_t userId);
    // The killer's party members (the killer first), or the killer alone.
    std::vector<int32_t> Members(int32_t killerId) const;
    // A new corpse's drops: in the rolling mode each item is offered to the
    // members, and held until the roll ends.
    void OnDrop(int32_t corpseId, CNpcDropList& list, int32_t killerId, uint32_t nowMs);
    // A member's answer to an offer (corpse, drop); false when there is no
    // such roll or the user was not asked or answered already.
    bool Answer(int32_t userId, int32_t corpseId, int32_t dropId, bool roll);
    // Ends the rolls whose time is up.
    void Tick(uint32_t nowMs);
    size_t GetOpenRolls() const { return m_vecRolls.size(); }
    // What the last ended roll came to, for the log and tests ("drop 2 of
    // 7: user 3 rolled 88" or "... nobody rolled").
    const std::string& GetLastResult() const { return m_strLastResult; }

private:
    struct SMemberAnswer {
        int32_t userId = 0;
        bool answered = false;
        int32_t roll = 0;   // 0: a pass
    };
    struct SRoll {
        int32_t corpseId = 0;
        int32_t dropId = 0;
        uint32_t endMs = 0;
        std::vector<SMemberAnswer> members;
    };
    struct SParty {
        int32_t id = 0;
        int32_t mode = MODE_FREE;
        std::vector<int32_t> members;
    };
    const SParty* PartyOf(int32_t userId) const;
    void End(size_t index);

    IQvLootRollHost& m_Host;
    std::vector<SParty> m_vecParties;
    std::vector<SRoll> m_vecRolls;
    int32_t m_nNextParty = 1;
    int32_t m_nNextRollId = 1;
    std::string m_strLastResult;
    qv_base::QvMemPacket m_Record{qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS};
};
