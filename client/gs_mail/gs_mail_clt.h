#pragma once
// CGameSystemMail_Clt: the client side of the game system "mail", created by
// name from the world's "game system" list. It keeps a mailbox (SUserMail)
// for every user in the world, reachable through the user's data slot of this
// system, and fills the local player's from the server's commands (1401 the
// whole mailbox, 1402 one mail added, removed or updated) and replies. A
// right click on a mail NPC asks the server to open the mailbox, the cursor
// turns to the talk cursor over such NPCs, and the minimap's mail button
// shows while an unread mail waits (looked at every 2000 ms). It owns the
// mail window (CUiMail, ui_mail.h), whose requests go out through this
// system's own remote sender. Main thread only.
#include "gs_mail.h"
#include "net_remote_event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CGameCreature;
class CGameUser;
class CUiMail;
namespace qv_base {
struct QvEventListener;
class QvMemPacket;
}  // namespace qv_base
namespace ui {
class QvUiDesktop;
}

class CGameSystemMail_Clt final : public CGameSystemMail {
    QV_OBJECT_DECLARE(CGameSystemMail_Clt)

public:
    static constexpr int32_t CMD_MAIL_UPDATE = 1401;
    static constexpr int32_t CMD_MAIL_UPDATE_ONE = 1402;
    enum : int32_t { UPDATE_ADD = 1, UPDATE_REMOVE = 2, UPDATE_CHANGE = 3 };
    // The unread light's timer.
    static constexpr int32_t TIMER_UNREAD = 101;
    static constexpr int32_t UNREAD_MS = 2000;
    // "Mouse": the right button released, on a creature.
    static constexpr int32_t MOUSE_RIGHT_UP = 4;
    static constexpr int32_t MOUSE_TARGET_CREATURE = 1;
    static constexpr int32_t INTERACT_MAIL = 0x800;

    CGameSystemMail_Clt();
    ~CGameSystemMail_Clt() override;
    // Makes the mail window on the interface's desktop (without one the
    // window keeps its state without drawing it), registers the commands,
    // listens to the mouse and world events and starts the unread timer.
    // False when the layout lacks one of the window's widgets (logged).
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    void OnTimer(int32_t timerId) override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // The user's mailbox, or null when the user has none.
    SUserMail* GetMailbox(const CGameUser* user) const;
    // The local player's mailbox, made when the player has none yet. Before
    // the world names its local player (the server's mail list follows the
    // entry at once), the mails wait in a mailbox the player takes over.
    SUserMail* GetLocalMailbox();
    CUiMail* GetWindow() const { return m_pWindow.get(); }

    // Commands.
    int OnMailUpdate(qv_base::QvMemPacket* packet);
    int OnMailUpdateOne(qv_base::QvMemPacket* packet);
    // Server events.
    void OnRecv_UserViewMail(int32_t npcId);
    void OnRecv_UserSendMailRep(int32_t result);
    // 64-bit ids arrive as pointers to their 8 bytes (null reads as 0).
    void OnRecv_DelMailRep(const int64_t* mailId, int32_t result);
    void OnRecv_UserGetAccessoryRep(const int64_t* mailId, int32_t part, int32_t result);
    void OnRecv_UserReadMailRep(const int64_t* mailId, int32_t limitTime);
    // Local events.
    bool OnMouse(int32_t action, int32_t targetKind, void* target);
    bool OnMouseMoveOnCre(void* target);
    bool OnMouseMoveLeaveCre(void* target);
    void OnCreEnterWorld(CGameCreature* creature);
    void OnCreLeaveWorld(CGameCreature* creature);
    void OnSetUser(CGameCreature* creature);

    // The game cursor's kind as the mouse handlers read and set it; by
    // default the client's cursor (none: kind 0, nothing set). Tests give
    // their own.
    void SetCursorHooks(std::function<int32_t()> get, std::function<void(int32_t)> set) {
        m_fnGetCursor = std::move(get);
        m_fnSetCursor = std::move(set);
    }

    // The window's requests.
    bool RequestReadMail(uint64_t mailId);
    bool RequestDeleteMail(uint64_t mailId);
    // part: 0 the item, 1 the money.
    bool RequestGetAccessory(uint64_t mailId, int32_t part);
    // The payload of "QV_C2S_UserSendMail" (WriteSendMailPacket).
    bool RequestSendMail(qv_base::QvMemPacket* packet);

private:
    SUserMail* MakeMailbox(CGameUser* user);
    void RefreshWindow();
    void UpdateUnreadLight();

    int32_t CurrentCursor() const;
    void SetCursor(int32_t kind);

    CNetSysEventClient m_Sender;
    std::function<int32_t()> m_fnGetCursor;
    std::function<void(int32_t)> m_fnSetCursor;
    std::unique_ptr<CUiMail> m_pWindow;
    // By user object id: a user that goes without leaving the world leaves
    // its mailbox here until the system goes.
    std::unordered_map<int32_t, std::unique_ptr<SUserMail>> m_Mailboxes;
    std::unique_ptr<SUserMail> m_pWaiting;   // mails that came before the local player
    std::vector<qv_base::QvEventListener*> m_listeners;
};

// The world's mail client, or null.
CGameSystemMail_Clt* GetMailClt(const CGameWorld* world);
CGameSystemMail_Clt* GetMailClt();

// The payload of "QV_C2S_UserSendMail": receiver, title and text as packet
// strings, then 0 without attachment; with one (an item runtime id of 0 is
// none) 1, then 1 and the id or 0, then the money in copper. False when the
// packet refuses the bytes.
bool WriteSendMailPacket(qv_base::QvMemPacket& packet, const std::string& receiver, const std::string& title,
                         const std::string& text, bool attached, uint32_t itemRuntimeId, uint32_t money);
