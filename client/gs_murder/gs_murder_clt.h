#pragma once
// CGsMurderClt: the client side of the game system "murder" (bounties): the
// bounty window (CUiMurder), which the bag window opens for a bounty item and
// whose request's answer ("daz_murder_apply_result") closes it, and what the
// head-up displays need and the chat shows: a posted bounty
// ("daz_murder_begin") is listed in the shared part (CGsMurder) and announced,
// and every user this client knows by the contract's target name (the wire
// form carries no target id) gets the murder mark over his name; the local
// player is also told who posted it. A user who enters the world while he is
// a listed target is marked too. A finished bounty ("daz_murder_end") is
// announced, leaves the list and clears the mark of its target unless another
// listed contract still names him. Main thread only.
#include "gs_murder.h"
#include "net_remote_event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class CGameCreature;
class CGameUser;
class CGameWorld;
class CUiMurder;
namespace qv_base {
class QvEventBroadcast;
class QvMemPacket;
}  // namespace qv_base

class CGsMurderClt : public CGsMurder {
    QV_OBJECT_DECLARE(CGsMurderClt)

public:
    static constexpr uint32_t MESSAGE_FLAGS = 0x12;
    static constexpr uint32_t BOUNTY_CHANNEL = 14;
    static constexpr uint32_t SYSTEM_CHANNEL = 7;
    // The local player, or null; the default (also set by null) is the world stage's.
    using UserLookup = CGameUser* (*)();
    // The other users this client knows; the default (null) is the users
    // seen entering the world since Init and not gone from it.
    using UsersLookup = void (*)(std::vector<CGameUser*>& out);
    // Where the announcements go; the default is the chat's system messages.
    using Announce = void (*)(const std::string& text, uint32_t flags, uint32_t channel);

    CGsMurderClt();
    ~CGsMurderClt() override;

    // Listens for users entering and leaving the world (the listeners go
    // with this object), then the shared part's settings through the client's
    // script manager (false ends it), then, with the client's desktop, makes
    // the bounty window (its Init's answer) and stands in front of the bag
    // window's peers for its bounty items.
    bool Init(qv_base::QvIni* ini) override;
    // The item client may start after this system: its bag window gets the
    // bounty window once it exists.
    void Tick(int32_t) override;
    // Deletes the window, then the shared part's shutdown.
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    CUiMurder* GetUiMurder() const { return m_pUiMurder.get(); }

    // "daz_murder_apply_result": a posted bounty closes the window.
    void OnApplyResult(bool ok);
    void OnMurderBegin(qv_base::QvMemPacket* packet);
    void OnMurderEnd(const int64_t* id, const char* firstName, const char* targetName);
    // The reward as gold, silver and copper with their words, nothing for 0.
    static std::string RewardText(uint32_t copper);

    // The local player (the installed lookup's) and the announcement sink, for the window.
    static CGameUser* LocalPlayer();
    static void Say(const std::string& text, uint32_t flags, uint32_t channel);
    // A name as it enters a chat line: every '#' doubled, so a name carries
    // no colour codes ('#' is never a trail byte of a double-byte character).
    static std::string EscapeName(const std::string& name);

    static void SetUserLookup(UserLookup lookup);
    static void SetUsersLookup(UsersLookup lookup);
    static void SetAnnounce(Announce announce);

private:
    void OnCreatureEnterWorld(CGameCreature* creature);
    void OnCreatureLeaveWorld(CGameCreature* creature);
    bool IsListedTarget(const std::string& name) const;
    // Every known user of that name gets the mark the list gives the name.
    void MarkNamed(const std::string& name);
    void ReleaseWindow();

    qv_base::QvEventBroadcast* m_pListening = nullptr;   // the broadcast listened to
    // Object ids, not pointers: a user is found again in the world when
    // marked, so one deleted without leaving is never touched.
    std::unordered_set<int32_t> m_seenUsers;
    std::vector<CGameUser*> m_users;   // reused by MarkNamed
    CNetSysEventClient m_Sender;
    std::unique_ptr<CUiMurder> m_pUiMurder;
};

// The world's "murder" system, or null.
CGsMurderClt* GetMurderSystem(CGameWorld* world);
