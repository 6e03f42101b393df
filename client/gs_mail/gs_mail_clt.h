#pragma once
// CGameSystemMail_Clt: the client side of the game system "mail", created by
// name from the world's "game system" list. It keeps a mailbox (SUserMail)
// for every user in the world, reachable through the user's data slot of this
// system, and fills the local player's from the server's commands: 1401 the
// whole mailbox, 1402 one mail added, removed or updated. The mail windows
// and requests join this class when the mail windows are built. Main thread
// only.
#include "gs_mail.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CGameCreature;
class CGameUser;
namespace qv_base {
struct QvEventListener;
class QvMemPacket;
}  // namespace qv_base

class CGameSystemMail_Clt final : public CGameSystemMail {
    QV_OBJECT_DECLARE(CGameSystemMail_Clt)

public:
    static constexpr int32_t CMD_MAIL_UPDATE = 1401;
    static constexpr int32_t CMD_MAIL_UPDATE_ONE = 1402;
    enum : int32_t { UPDATE_ADD = 1, UPDATE_REMOVE = 2, UPDATE_CHANGE = 3 };

    CGameSystemMail_Clt();
    ~CGameSystemMail_Clt() override;
    bool Init(qv_base::QvIni* ini) override;
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // The user's mailbox, or null when the user has none.
    SUserMail* GetMailbox(const CGameUser* user) const;
    // The local player's mailbox, made when the player has none yet. Before
    // the world names its local player (the server's mail list follows the
    // entry at once), the mails wait in a mailbox the player takes over.
    SUserMail* GetLocalMailbox();

    int OnMailUpdate(qv_base::QvMemPacket* packet);
    int OnMailUpdateOne(qv_base::QvMemPacket* packet);
    void OnCreEnterWorld(CGameCreature* creature);
    void OnCreLeaveWorld(CGameCreature* creature);
    void OnSetUser(CGameCreature* creature);

private:
    SUserMail* MakeMailbox(CGameUser* user);

    // By user object id: a user that goes without leaving the world leaves
    // its mailbox here until the system goes.
    std::unordered_map<int32_t, std::unique_ptr<SUserMail>> m_Mailboxes;
    std::unique_ptr<SUserMail> m_pWaiting;   // mails that came before the local player
    std::vector<qv_base::QvEventListener*> m_listeners;
};
