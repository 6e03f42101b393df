#pragma once
// CGsDungeonClt: the client side of the game system "dungeon". It keeps the
// client's copy of the running dungeons, the dungeon teams and the two
// top-ten lists from the server's twenty dungeon events, answers room
// requests and dungeon-team invitations with question boxes (invitations may
// wait as reminders), starts the kill tip, and owns the dungeon windows
// (CUiDungeons) and the dungeon-team operator with its three team windows.
// The system owns every dungeon and team it learns of: a dungeon goes when
// it has ended and the player is no longer in it, a team when it is
// dissolved or the player leaves it, and all of them when the system goes
// (each taken out of the shared maps first). Main thread only.
#include "gs_dungeon.h"
#include "net_remote_event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class CDungeonTeamOperator_Clt;
class CUiDungeons;
namespace aide {
template <class>
class CValueList;
class CValueStdErr;
using CArgList = CValueList<CValueStdErr>;
}  // namespace aide
namespace qv_base {
class QvMemPacket;
struct QvEventListener;
}

class CGsDungeonClt : public CGsDungeon {
    QV_OBJECT_DECLARE(CGsDungeonClt)

public:
    // Where the system chat lines go (text, flags, channel); the default is
    // the chat's system messages.
    using Announce = void (*)(const std::string& text, uint32_t flags, uint32_t channel);
    static constexpr uint32_t MESSAGE_FLAGS = 0x12;
    static constexpr uint32_t ERROR_FLAGS = 0x11;
    static constexpr uint32_t SYSTEM_CHANNEL = 7;

    CGsDungeonClt();
    ~CGsDungeonClt() override;

    // The script manager of the client (unless one was set), the shared
    // Init, then the windows and the operator when the interface has a
    // desktop (a layout missing one of their widgets stops the start).
    bool Init(qv_base::QvIni* ini) override;
    // The windows' per-frame animation.
    void Tick(int32_t elapsedMs) override;
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // ---- the twenty server events ----
    void OnDungeonBegin(int32_t objectId);
    void OnDungeonEnd(int32_t objectId, int8_t winner);
    // The dungeon's packet form. A packet that does not read, or names
    // another object id, is refused (logged) and the dungeon it was meant
    // for is dropped.
    void OnDungeonData(int32_t objectId, qv_base::QvMemPacket* packet);
    // One value of an actor (or, with an empty key, the actor's whole data)
    // of the local player's dungeon.
    void OnDungeonActorDictUpdate(int32_t creatureId, qv_base::QvMemPacket* packet, const char* key);
    void OnDungeonDictUpdate(int32_t, qv_base::QvMemPacket* packet, const char* key);
    void OnDungeonMsgShow(int32_t objectId, const char* message, bool modal, bool quitButton);
    void OnDungeonMsgHide(int32_t objectId);
    void OnDungeonBulletin(const char* text);
    void OnDungeonRoomRequest(int32_t roomId, int32_t classId, bool roomFlag);
    void OnDungeonTeamCreate(bool success, const char* error);
    void OnDungeonTeamDestroy(const int64_t* teamId);
    void OnDungeonTeamInvite(const char* firstName, const char* secondName);
    void OnDungeonTeamResponse(bool agreed, const char* name);
    void OnDungeonTeamUserJoined(qv_base::QvMemPacket* packet);
    void OnDungeonTeamUserLeft(const int64_t* characterId, int8_t how);
    void OnDungeonTeamData(qv_base::QvMemPacket* packet);
    void OnDungeonTeamAttribData(qv_base::QvMemPacket* packet);
    void OnDungeonTeamUserDataChange(qv_base::QvMemPacket* packet);
    void OnDungeonTeamRankData(int32_t kind, qv_base::QvMemPacket* packet);
    void OnDungeonPairUpdate(qv_base::QvMemPacket* packet);
    // "cre kill" (local): the kill tip for a player the local player killed
    // inside a dungeon.
    void OnCreKill(void* killer, void* victim);

    // The reminder's run: the two names of the invitation.
    void OnRemindRequestDungeonTeam(aide::CArgList& args);
    void ShowDungeonTeamInviteBox(const std::string& firstName, const std::string& secondName);
    // The answers of the boxes: the room request's OK (for the room the box
    // was opened for), the invitation's OK and Cancel (for its inviter). The
    // box keeps its values in its own answers, so closing it leaves nothing
    // to free.
    void OnRoomRequestOk(int32_t roomId, int32_t classId);
    void OnAcceptDungeonTeam(const std::string& inviter);
    void OnRefuseDungeonTeam(const std::string& inviter);

    template <class... A>
    bool Send(const qv_base::QvEventDef* event, const A&... args) {
        return SendRemoteEvent(0, event, args...);
    }

    CUiDungeons* GetUiDungeons() const { return m_pUiDungeons.get(); }
    CDungeonTeamOperator_Clt* GetOperator() const { return m_pOperator.get(); }
    int32_t GetOwnedCount() const { return int32_t(m_Owned.size()); }
    int32_t GetOwnedTeamCount() const { return int32_t(m_OwnedTeams.size()); }
    // The dungeon the local player is in, or null.
    CDungeon* GetUserDungeon() const;

    // The local player, or null; the default is the world stage's.
    using UserLookup = CGameUser* (*)();
    static void SetUserLookup(UserLookup lookup);
    static CGameUser* User();
    // Seconds of the server's clock; the default is the game client's.
    using ServerClock = uint32_t (*)();
    static void SetServerClock(ServerClock clock);
    static void SetAnnounce(Announce announce);
    static void Announce_(const std::string& text, uint32_t flags);
    // The key's text formatted with the arguments (texts and numbers).
    static std::string Text(const char* key);

private:
    void DropAll();
    // A dungeon that has ended and no longer holds the local player goes.
    void DropEndedDungeons();
    void DropTeam(uint64_t teamId);
    void RefreshTeamWindow();
    void RefreshRankWindow();

    CNetSysEventClient m_Sender;
    std::unique_ptr<CUiDungeons> m_pUiDungeons;
    std::unique_ptr<CDungeonTeamOperator_Clt> m_pOperator;
    std::unordered_map<uint32_t, std::unique_ptr<CDungeon>> m_Owned;
    std::unordered_map<uint64_t, std::unique_ptr<CDungeonTeam>> m_OwnedTeams;
    qv_base::QvEventListener* m_pListener = nullptr;   // released when the object goes
};

// The world's "dungeon" system as the client's, or null.
CGsDungeonClt* GetDungeonClt(CGameWorld* world);
