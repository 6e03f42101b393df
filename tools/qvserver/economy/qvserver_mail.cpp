// The scripted server's mail requests: a user reads a mail, takes its money,
// deletes it, or sends one to another role (postage and money paid from the
// sender's purse). Each is answered with its reply event and the mailbox's
// change as command 1402 (kind 1 added, 2 removed, 3 flags changed); a new
// mail reaches its receiver at once when he is in the world, else at his
// next entry. An attached item leaves the sender's bags when the mail is
// stored (it goes back if the store fails) and travels in the mail's stored
// form; a take puts it into the receiver's bags, and when they are full the
// take is refused and the item stays in the mail.
#include "qvserver_economy.h"

#include "qvserver_impl.h"
#include "qvserver_store.h"

#include "game_user.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_mail.h"
#include "gs_sync_formats.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_event.h"
#include "qv_mem_packet.h"

#include <ctime>

using qv_base::QvArg;
using qv_base::QvDict;
using qv_base::QvMemPacket;

namespace {

constexpr int32_t MAIL_LIFETIME_S = 30 * 24 * 3600;
constexpr int32_t UPDATE_ADD = 1, UPDATE_REMOVE = 2, UPDATE_CHANGE = 3;
constexpr int32_t PART_ITEM = 0, PART_MONEY = 1;

// An 'I' argument arrives as the address of its eight bytes.
int64_t IdOfWord(qv_base::QvArgWord word) { return word != 0 ? *reinterpret_cast<const int64_t*>(word) : 0; }

}  // namespace

bool CQvEconomy::SendMailEvent(QV_NetClientTcp* connection, const qv_base::QvEventDef& event, int count,
                               const QvArg* args) {
    if (m_pServer == nullptr || connection == nullptr) return false;
    auto& server = *static_cast<CQvServer::Impl*>(m_pServer);
    QvMemPacket& out = server.Begin(QVS_MSG_SYS_EVENT);
    out.WriteValue(QVS_MAIL_SYSTEM_ID);
    return qv_base::QvEvent::WriteToPacket(&out, &event, count, args) && server.Send(*connection);
}

bool CQvEconomy::SendMailUpdate(QV_NetClientTcp* connection, int32_t kind, SMail& mail) {
    if (m_pServer == nullptr || connection == nullptr) return false;
    auto& server = *static_cast<CQvServer::Impl*>(m_pServer);
    QvMemPacket& out = server.m_out;
    GsSyncBeginCommand(&out, QVS_MAIL_SYSTEM_ID, QVS_MAIL_UPDATE_ONE);
    out.WriteValue(kind);
    return mail.Serialize(&out) && server.Send(*connection);
}

bool CQvEconomy::LoadMail(int64_t dbId, uint64_t mailId, SMail& mail) const {
    const auto box = m_Mails.find(dbId);
    if (box == m_Mails.end()) return false;
    const auto found = box->second.find(mailId);
    QvDict record;
    if (found == box->second.end() || !QvsHexToDict(found->second, &record)) return false;
    record.GetOrAdd("mailid")->SetInt64(int64_t(mailId));
    return mail.Load(&record);
}

bool CQvEconomy::StoreMail(int64_t dbId, SMail& mail) {
    QvDict record;
    std::string hex;
    if (!mail.Save(&record) || !QvsDictToHex(record, &hex)) return false;
    std::string& slot = m_Mails[dbId][mail.mailId];
    const std::string before = slot;
    slot = hex;
    if (Save()) return true;
    // The store keeps what the file has.
    if (before.empty()) {
        m_Mails[dbId].erase(mail.mailId);
    } else {
        slot = before;
    }
    return false;
}

bool CQvEconomy::OpenMailbox(int32_t userId, int32_t npcId) {
    const auto found = m_Present.find(userId);
    if (found == m_Present.end()) return false;
    const QvArg args[] = {QvArg(npcId)};
    return SendMailEvent(found->second.connection, g_evQV_S2C_UserViewMail, 1, args);
}

bool CQvEconomy::ReceiveMail(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    if (def != &g_evQV_C2S_UserReadMail && def != &g_evQV_C2S_UserGetAccessory && def != &g_evQV_C2S_UserDelMail &&
        def != &g_evQV_C2S_UserSendMail)
        return false;
    m_strMailRefusal.clear();
    const auto present = m_Present.find(user.GetId());
    if (present == m_Present.end()) {
        m_strMailRefusal = "asks about mail outside the world";
        return true;
    }
    QV_NetClientTcp* connection = present->second.connection;
    const int64_t dbId = present->second.dbId;
    if (def == &g_evQV_C2S_UserSendMail)
        return SendRequest(user, connection, dbId, present->second.name, words);

    int64_t mailId = IdOfWord(words[0]);
    SMail mail;
    const bool found = LoadMail(dbId, uint64_t(mailId), mail);
    if (!found) m_strMailRefusal = "asks about mail " + std::to_string(mailId) + " it does not have";

    if (def == &g_evQV_C2S_UserReadMail) {
        // An unknown mail or one already read changes nothing: no answer.
        if (!found || mail.read != 0) return true;
        mail.read = 1;
        if (!StoreMail(dbId, mail)) {
            m_strMailRefusal = "reads a mail the store cannot keep";
            return true;
        }
        const QvArg args[] = {QvArg(&mailId), QvArg(mail.limitTime)};
        (void)SendMailEvent(connection, g_evQV_S2C_UserReadMailRep, 2, args);
        (void)SendMailUpdate(connection, UPDATE_CHANGE, mail);
        return true;
    }

    if (def == &g_evQV_C2S_UserGetAccessory) {
        const int32_t part = int32_t(words[1]);
        const int32_t result = found && TakeAccessory(user, dbId, mail, part) ? 1 : 0;
        const QvArg args[] = {QvArg(&mailId), QvArg(part), QvArg(result)};
        (void)SendMailEvent(connection, g_evQV_S2C_UserGetAccessoryRep, 3, args);
        if (result == 1) (void)SendMailUpdate(connection, UPDATE_CHANGE, mail);
        return true;
    }

    // Delete.
    int32_t result = 0;
    if (found) {
        const std::string kept = m_Mails[dbId][uint64_t(mailId)];
        m_Mails[dbId].erase(uint64_t(mailId));
        if (Save()) {
            result = 1;
        } else {
            m_Mails[dbId][uint64_t(mailId)] = kept;
            m_strMailRefusal = "deletes a mail the store cannot let go";
        }
    }
    const QvArg args[] = {QvArg(&mailId), QvArg(result)};
    (void)SendMailEvent(connection, g_evQV_S2C_UserDelMailRep, 2, args);
    if (result == 1) (void)SendMailUpdate(connection, UPDATE_REMOVE, mail);
    return true;
}

// One part of the mail's attachment into the user's purse or bags; false,
// the mail unchanged in the store, when it cannot be.
bool CQvEconomy::TakeAccessory(CGameUser& user, int64_t dbId, SMail& mail, int32_t part) {
    if (part == PART_MONEY) {
        if (mail.hasAccessory == 0 || mail.accessory.money == 0 || mail.accessory.moneyTaken != 0) {
            m_strMailRefusal = "takes money the mail does not have";
            return false;
        }
        mail.accessory.moneyTaken = 1;
        if (!StoreMail(dbId, mail)) {
            mail.accessory.moneyTaken = 0;
            m_strMailRefusal = "takes money the store cannot let go";
            return false;
        }
        if (user.AddMoney(mail.accessory.money, 0, 0)) return true;
        // Not paid out: the money stays in the mail.
        mail.accessory.moneyTaken = 0;
        (void)StoreMail(dbId, mail);
        m_strMailRefusal = "takes money that cannot be paid out";
        return false;
    }
    if (part != PART_ITEM) {
        m_strMailRefusal = "takes a part the mail does not have";
        return false;
    }
    if (mail.hasAccessory == 0 || !mail.accessory.item || mail.accessory.itemTaken != 0) {
        m_strMailRefusal = "takes an item the mail does not have";
        return false;
    }
    if (!m_putItem) {
        m_strMailRefusal = "takes an item, which this server does not carry";
        return false;
    }
    // The store first learns the item is taken, so a crash between the two
    // steps never leaves it both in the mail and in the bags.
    std::unique_ptr<CItemInstance> item = mail.accessory.TakeItem();
    const auto restore = [&] {
        mail.accessory.item = std::move(item);
        mail.accessory.itemTaken = 0;
    };
    if (!StoreMail(dbId, mail)) {
        restore();
        m_strMailRefusal = "takes an item the store cannot let go";
        return false;
    }
    if (!m_putItem(user.GetId(), item)) {
        restore();
        // The mail holds the item again: the store says so too.
        m_strMailRefusal = StoreMail(dbId, mail) ? "takes an item into full bags"
                                                 : "takes an item into full bags, and the store cannot give it back";
        return false;
    }
    return true;
}

bool CQvEconomy::SendRequest(CGameUser& user, QV_NetClientTcp* connection, int64_t dbId, const std::string& name,
                             const qv_base::QvArgWord* words) {
    int32_t result = 0;
    const auto answer = [&] {
        const QvArg args[] = {QvArg(result)};
        (void)SendMailEvent(connection, g_evQV_S2C_UserSendMailRep, 1, args);
        return true;
    };
    auto* packet = reinterpret_cast<QvMemPacket*>(words[0]);
    const char* receiver = nullptr;
    const char* title = nullptr;
    const char* content = nullptr;
    uint8_t attached = 0, hasItem = 0;
    uint32_t itemId = 0, money = 0;
    bool read = packet != nullptr && packet->ReadString(receiver) && packet->ReadString(title) &&
                packet->ReadString(content) && packet->ReadValue(attached);
    if (read && attached != 0) {
        read = packet->ReadValue(hasItem) && (hasItem == 0 || packet->ReadValue(itemId)) && packet->ReadValue(money);
    }
    if (!read || receiver == nullptr || title == nullptr || content == nullptr) {
        m_strMailRefusal = "sends a mail that does not read";
        return answer();
    }
    auto& server = *static_cast<CQvServer::Impl*>(m_pServer);
    const SQvRole* to = server.m_roles.FindByName(receiver);
    const uint64_t cost = uint64_t(money) + POSTAGE;
    if (to == nullptr) {
        m_strMailRefusal = "sends a mail to no role";
    } else if (to->m_nDbId == dbId) {
        m_strMailRefusal = "sends a mail to itself";
    } else if (!CGameSystemMail::IsValidTitle(title) || !CGameSystemMail::IsValidContent(content)) {
        m_strMailRefusal = "sends a mail whose texts are refused";
    } else if (money >= 2000000000u || cost > uint64_t(user.GetMoney())) {
        m_strMailRefusal = "cannot pay for the mail";
    } else if (hasItem != 0) {
        // The item must be in the sender's bags (not worn, not another's) and tradable.
        CItemContainer* bags = user.GetItems();
        int32_t bag = -1, row = -1, column = -1;
        const CItemInstance* held = bags != nullptr && itemId != 0 && bags->FindItemSlot(itemId, &bag, &row, &column)
                                        ? bags->GetItem(bag, row, column)
                                        : nullptr;
        if (!m_takeItem) {
            m_strMailRefusal = "sends an item, which this server does not carry";
        } else if (held == nullptr) {
            m_strMailRefusal = "sends an item it does not hold";
        } else if (!CGameSystemMail::CanAttach(held)) {
            m_strMailRefusal = "sends an item that may not be traded";
        }
    }
    if (!m_strMailRefusal.empty()) return answer();

    SMail mail;
    mail.mailId = m_nNextMailId;
    mail.senderId = uint64_t(dbId);
    mail.senderName = name;
    mail.receiverId = uint64_t(to->m_nDbId);
    mail.receiverName = to->m_strName;
    mail.title = title;
    mail.content = content;
    mail.startTime = int32_t(std::time(nullptr));
    mail.limitTime = mail.startTime + MAIL_LIFETIME_S;
    if (money != 0) {
        mail.hasAccessory = 1;
        mail.accessory.money = money;
    }
    if (hasItem != 0) {
        mail.accessory.item = m_takeItem(user.GetId(), itemId);
        if (!mail.accessory.item) {
            m_strMailRefusal = "sends an item its bags do not give up";
            return answer();
        }
        mail.hasAccessory = 1;
    }
    if (!StoreMail(to->m_nDbId, mail)) {
        m_strMailRefusal = "sends a mail the store cannot keep";
        // The item goes back where it came from.
        if (mail.accessory.item && (!m_putItem || !m_putItem(user.GetId(), mail.accessory.item)))
            m_strMailRefusal += ", and its item does not fit back into the bags";
        return answer();
    }
    ++m_nNextMailId;
    (void)user.SubMoney(int32_t(cost), 0, 0);
    result = 1;
    (void)answer();
    for (const auto& [userId, other] : m_Present) {
        if (other.dbId == to->m_nDbId) (void)SendMailUpdate(other.connection, UPDATE_ADD, mail);
    }
    return true;
}
