#pragma once
// The scripted server's warehouse: each role's warehouse travels in the user
// (its bags and money, kept by the economy store); this opens it at a keeper
// ("bank:show", the keeper's dialogue link, or the scenario's
// bank_open(user, keeper)), asking first for the password when the role has
// one, and plays the warehouse requests: moves between the bags and the
// warehouse, deposits and withdrawals, the password proof and its setting
// (checked with the same words the client computes), and the rent of bags
// ("vuv_item_ultrabank": a rented bag of 2 x 6 with a lease end). The
// scenario's bank_expire(user, bag) ends a lease at once. Each role gets a
// password key of its own per entry. Password digests are kept for the
// server's run only. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

class CGameUser;
class IQvDungeonHost;
namespace qv_base {
class QvEventDef;
class QvLuaScript;
}  // namespace qv_base

// The "bank" system's place in the shared game-system list (fallback).
constexpr uint8_t QVS_BANK_SYSTEM_ID = 11;

class CQvBank {
public:
    static constexpr uint32_t LEASE_SECONDS = 30u * 24u * 3600u;
    static constexpr int32_t MAX_RENTED = 6;

    // Files the "bank" dialogue entry (the keepers' two links).
    CQvBank(IQvDungeonHost& host, uint8_t bankSystem, uint8_t itemSystem);

    // Binds bank_open(user, keeper), bank_expire(user, bag) and
    // bank_set_password(user) (the setting window asked for).
    void Register(qv_base::QvLuaScript* scenario);
    // Before the entry message: the role's password digest back, and its key
    // for this entry (the record's further value).
    uint32_t OnEnter(CGameUser& user, int64_t dbId);
    void OnLeave(CGameUser& user, int64_t dbId);
    // The NPC the user talked with last: the keeper of its "bank:show".
    void Talked(int32_t userId, int32_t npcId) { m_lastTalk[userId] = npcId; }
    // Called with the user each time its password is set (the scenario's OnBankPassword).
    void SetOnPasswordSet(std::function<void(int32_t)> hook) { m_onPasswordSet = std::move(hook); }
    // "bank:show" and "bank:pwd" links; false for any other Gurl.
    bool Gurl(CGameUser& user, const char* text);
    // The warehouse requests and the rent; false when the event is none of them.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words);
    const std::string& GetRefusal() const { return m_strRefusal; }

    // Opens the warehouse for the user at the keeper (asks for the password
    // first when one is set and not yet given in this entry).
    bool Open(int32_t userId, int32_t keeperId);
    // The password setting window, asked of the user's client.
    bool AskSetPassword(int32_t userId);
    // Ends the lease of rented bag 1..6 now (an end one second ago).
    bool Expire(int32_t userId, int32_t bag);
    // The systems' places in the client's list (client_game.ini).
    void SetSystems(uint8_t bankSystem, uint8_t itemSystem) {
        m_cBankSystem = bankSystem;
        m_cItemSystem = itemSystem;
    }
    // Seconds of the lease ends (the server's clock; a test may set it).
    void SetNow(uint32_t now) { m_dwNow = now; }

private:
    uint32_t Now() const;
    bool SendData(CGameUser& user, int32_t keeperId);
    bool SendTimeLimit(CGameUser& user);
    bool SendBank(CGameUser& user, const qv_base::QvEventDef& event, int count, const void* args);
    bool SendItem(CGameUser& user, const qv_base::QvEventDef& event, int count, const void* args);
    void SendBagCell(CGameUser& user, int32_t bag, int32_t row, int32_t column);
    bool MoveItem(CGameUser& user, const uint64_t* w);
    bool Money(CGameUser& user, bool deposit, uint32_t amount);
    bool PasswordValid(CGameUser& user, const uint64_t* w);
    bool SetPassword(CGameUser& user, const uint64_t* w);
    bool Rent(CGameUser& user, const uint64_t* w);
    // A rented bag whose lease has passed.
    bool IsExpired(const CGameUser& user, int32_t bag) const;
    bool Refuse(std::string why);

    IQvDungeonHost& m_host;
    uint8_t m_cBankSystem;
    uint8_t m_cItemSystem;
    std::map<int64_t, std::string> m_digests;   // dbid -> the password's 16 digest bytes
    std::set<int32_t> m_validated;              // users who gave the password in this entry
    std::map<int32_t, int32_t> m_pendingOpen;   // user -> the keeper of an open that waits for it
    std::set<int32_t> m_open;                   // users with the warehouse open
    std::map<int32_t, int32_t> m_lastTalk;      // user -> the NPC it talked with last
    std::function<void(int32_t)> m_onPasswordSet;
    uint32_t m_dwKeySeed = 0x2545F491u;
    uint32_t m_dwNow = 0;
    std::string m_strRefusal;
};
