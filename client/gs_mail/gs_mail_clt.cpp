#include "gs_mail_clt.h"

#include "game_stage_game.h"
#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

QV_EVENT_MAP_NONE(CGameSystemMail_Clt);
QV_OBJECT_IMPLEMENT(CGameSystemMail_Clt, CGameSystemMail, 0);

namespace {

CGameUser* AsUser(CGameCreature* creature) {
    return creature != nullptr && creature->IsKindOf(&CGameUser::s_classType) ? static_cast<CGameUser*>(creature)
                                                                              : nullptr;
}

}  // namespace

CGameSystemMail_Clt::CGameSystemMail_Clt() = default;

CGameSystemMail_Clt::~CGameSystemMail_Clt() { Shutdown(); }

bool CGameSystemMail_Clt::Init(qv_base::QvIni* ini) {
    if (!CGameSystemMail::Init(ini)) return false;
    using C = CGameSystemMail_Clt;
    if (!RegisterCmd(CMD_MAIL_UPDATE, this, &C::OnMailUpdate, "s2c_mail_update", "") ||
        !RegisterCmd(CMD_MAIL_UPDATE_ONE, this, &C::OnMailUpdateOne, "s2c_mail_update_one", ""))
        return false;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast != nullptr && m_listeners.empty()) {
        for (qv_base::QvEventListener* listener :
             {broadcast->AddListener(&g_evcre_enter_world, this, &C::OnCreEnterWorld),
              broadcast->AddListener(&g_evcre_leave_world, this, &C::OnCreLeaveWorld),
              broadcast->AddListener(&g_evSetUser, this, &C::OnSetUser)})
            if (listener != nullptr) m_listeners.push_back(listener);
    }
    return true;
}

void CGameSystemMail_Clt::Shutdown() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        for (qv_base::QvEventListener* listener : m_listeners) broadcast->RemoveListener(listener);
    m_listeners.clear();
}

SUserMail* CGameSystemMail_Clt::MakeMailbox(CGameUser* user) {
    std::unique_ptr<SUserMail>& box = m_Mailboxes[user->GetId()];
    box = std::make_unique<SUserMail>();
    (void)user->SetSystemData(GetIndex(), box.get());
    return box.get();
}

SUserMail* CGameSystemMail_Clt::GetMailbox(const CGameUser* user) const {
    if (user == nullptr) return nullptr;
    const auto found = m_Mailboxes.find(user->GetId());
    // The slot tells whether the box is this user's (not a gone one's of the same id).
    if (found == m_Mailboxes.end() || user->GetSystemData(GetIndex()) != found->second.get()) return nullptr;
    return found->second.get();
}

SUserMail* CGameSystemMail_Clt::GetLocalMailbox() {
    CGameUser* user = GetUser();
    if (user == nullptr) {
        if (!m_pWaiting) m_pWaiting = std::make_unique<SUserMail>();
        return m_pWaiting.get();
    }
    SUserMail* box = GetMailbox(user);
    return box != nullptr ? box : MakeMailbox(user);
}

void CGameSystemMail_Clt::OnSetUser(CGameCreature* creature) {
    CGameUser* user = AsUser(creature);
    if (user == nullptr || !m_pWaiting) return;
    // What the server sent before is the player's mailbox (an empty one made
    // as he entered the world goes).
    std::unique_ptr<SUserMail>& box = m_Mailboxes[user->GetId()];
    box = std::move(m_pWaiting);
    (void)user->SetSystemData(GetIndex(), box.get());
}

void CGameSystemMail_Clt::OnCreEnterWorld(CGameCreature* creature) {
    if (CGameUser* user = AsUser(creature); user != nullptr && GetMailbox(user) == nullptr) MakeMailbox(user);
}

void CGameSystemMail_Clt::OnCreLeaveWorld(CGameCreature* creature) {
    CGameUser* user = AsUser(creature);
    if (user == nullptr || GetMailbox(user) == nullptr) return;
    (void)user->SetSystemData(GetIndex(), nullptr);
    m_Mailboxes.erase(user->GetId());   // the mails release their items
}

int CGameSystemMail_Clt::OnMailUpdate(qv_base::QvMemPacket* packet) {
    SUserMail* box = GetLocalMailbox();
    if (box == nullptr || packet == nullptr) return 0;
    if (!box->Unserialize(packet))
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("s2c_mail_update: the mail list does not read whole\n");
    return 0;
}

int CGameSystemMail_Clt::OnMailUpdateOne(qv_base::QvMemPacket* packet) {
    SUserMail* box = GetLocalMailbox();
    if (box == nullptr || packet == nullptr) return 0;
    int32_t kind = 0;
    SMail mail;
    if (!packet->ReadValue(kind) || !mail.Serialize(packet)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("s2c_mail_update_one: the mail does not read\n");
        mail.accessory.ReleaseItem();
        return 0;
    }
    if (kind == UPDATE_ADD) {
        (void)box->AddMail(std::move(mail));   // a repeated id is refused and logged
        return 0;
    }
    SMail* kept = box->FindMail(mail.mailId);
    if (kept != nullptr && kind == UPDATE_CHANGE) {
        // Only the flags the mailbox follows: a changed title is not taken over.
        kept->read = mail.read;
        kept->accessory.itemTaken = mail.accessory.itemTaken;
        kept->accessory.moneyTaken = mail.accessory.moneyTaken;
    } else if (kept != nullptr && kind == UPDATE_REMOVE) {
        (void)box->RemoveMail(mail.mailId);
    }
    mail.accessory.ReleaseItem();
    return 0;
}
