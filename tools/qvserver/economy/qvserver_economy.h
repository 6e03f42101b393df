#pragma once
// The scripted server's economy: each role's warehouse (its bags, the "bank"
// entry of the user record, and "bankmoney") and its mails, kept in a text
// file beside the roles file (ROLES.economy) through the shared dictionary
// forms: one line per record, "bank DBID HEX" or "mail DBID MAILID HEX",
// HEX being the flat form of the record's dictionary. A role enters with its
// stored warehouse (it travels in the user's full form) and gets its mails
// after the entry (command 1401 of the mail system); the scenario's
// `mail(user, sender, title, content, money)` drops a mail that is stored
// and sent at once (command 1402, kind 1), and `mail_once(user, key, ...)`
// the same once per role ("sent DBID KEY" lines remember it). The users' mail requests
// (qvserver_mail.cpp) read, take the money and item of, delete and send mails
// (with money and one item from the sender's bags) between roles, answered
// with the mail replies and command 1402. Every change is
// saved through a temporary file. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>

class CGameUser;
class CItemInstance;
class QV_NetClientTcp;
struct SMail;
namespace qv_base {
class QvDict;
class QvEventDef;
class QvLuaScript;
struct QvArg;
using QvArgWord = uintptr_t;
}

// A dictionary's flat form as the store's hexadecimal text, and back; false
// for a dictionary that does not fit a packet or a text that does not read.
bool QvsDictToHex(qv_base::QvDict& dict, std::string* hex);
bool QvsHexToDict(const std::string& hex, qv_base::QvDict* dict);

// The mail system's id in the client's world: its place in the game-system
// list the server and client share (data/client_game.ini).
constexpr uint8_t QVS_MAIL_SYSTEM_ID = 13;
constexpr uint16_t QVS_MAIL_UPDATE = 1401;
constexpr uint16_t QVS_MAIL_UPDATE_ONE = 1402;

class CQvEconomy {
public:
    // The server that sends (a CQvServer::Impl).
    // Files the "mail" NPC keyword, so that a postman's class row spawns.
    explicit CQvEconomy(void* server);
    ~CQvEconomy();
    CQvEconomy(const CQvEconomy&) = delete;
    CQvEconomy& operator=(const CQvEconomy&) = delete;

    // Reads the store beside the roles file (a missing one is empty); false,
    // with the file and line, for a line that does not read.
    bool Open(const std::string& rolesFile, std::string& error);
    // Offers `mail` to the scenario.
    void Register(qv_base::QvLuaScript* scenario);
    // Before the entry message: the role's stored warehouse into the user.
    void LoadBank(CGameUser& user, int64_t dbId);
    // After the entry message: the role's mails to its client.
    void Entered(QV_NetClientTcp* connection, const CGameUser& user, int64_t dbId);
    // The user's warehouse back into the store.
    void Leave(QV_NetClientTcp* connection, CGameUser& user, int64_t dbId);
    // Drops a mail for the role of the user (object id) in the world; false
    // when there is no such user, the texts are refused or the store fails.
    bool DropMail(int32_t userId, const std::string& sender, const std::string& title, const std::string& content,
                  uint32_t money);
    // The same once per role and key (letters, digits, '_', '-'; kept in the
    // store as "sent DBID KEY"): false, nothing sent, when the role has had
    // the key's mail before.
    bool DropMailOnce(int32_t userId, const std::string& key, const std::string& sender, const std::string& title,
                      const std::string& content, uint32_t money);
    // Drops a deleted role's warehouse and mails, and saves.
    void Forget(int64_t dbId);
    // The text of the store (as it is saved).
    std::string ToText() const;

    // The mail requests of a user in the world: "QV_C2S_UserReadMail",
    // "QV_C2S_UserGetAccessory", "QV_C2S_UserDelMail" and
    // "QV_C2S_UserSendMail"; false when the event is none of them. A request
    // about a mail the role does not have, or a send that cannot be served,
    // is answered with a failure and its reason kept (GetMailRefusal).
    bool ReceiveMail(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    const std::string& GetMailRefusal() const { return m_strMailRefusal; }
    // Opens the user's mail window ("QV_S2C_UserViewMail"), as a mail NPC's
    // talk does; false when there is no such user.
    bool OpenMailbox(int32_t userId, int32_t npcId);
    // The world's item moves, for attached items: the item of that runtime id
    // out of the user's bags (null when he has none) and an item into them
    // (false, the item kept by the caller, when the bags are full); each
    // sends the changed cells. Without them a send with an item is refused.
    using TakeItemFn = std::function<std::unique_ptr<CItemInstance>(int32_t userId, uint32_t runtimeId)>;
    using PutItemFn = std::function<bool(int32_t userId, std::unique_ptr<CItemInstance>& item)>;
    void SetItemMoves(TakeItemFn take, PutItemFn put) {
        m_takeItem = std::move(take);
        m_putItem = std::move(put);
    }
    // What a send costs besides the money it carries.
    static constexpr uint32_t POSTAGE = 10;

private:
    bool SendMailEvent(QV_NetClientTcp* connection, const qv_base::QvEventDef& event, int count,
                       const qv_base::QvArg* args);
    bool SendMailUpdate(QV_NetClientTcp* connection, int32_t kind, SMail& mail);
    bool LoadMail(int64_t dbId, uint64_t mailId, SMail& mail) const;
    bool StoreMail(int64_t dbId, SMail& mail);
    bool SendRequest(CGameUser& user, QV_NetClientTcp* connection, int64_t dbId, const std::string& name,
                     const qv_base::QvArgWord* words);
    bool TakeAccessory(CGameUser& user, int64_t dbId, SMail& mail, int32_t part);
    std::string m_strMailRefusal;
    TakeItemFn m_takeItem;
    PutItemFn m_putItem;

    bool Save();
    void Warn(const std::string& line);
    bool SendMails(QV_NetClientTcp* connection, int64_t dbId);

    struct SPresent {
        QV_NetClientTcp* connection = nullptr;
        int64_t dbId = 0;
        std::string name;
    };
    void* m_pServer;
    std::string m_strPath;
    std::map<int64_t, std::string> m_Banks;                         // dbid -> flat dictionary
    std::map<int64_t, std::map<uint64_t, std::string>> m_Mails;    // dbid -> mail id -> flat dictionary
    std::map<int64_t, std::set<std::string>> m_Sent;                // dbid -> keys of the once-only mails it had
    uint64_t m_nNextMailId = 1;
    std::unordered_map<int32_t, SPresent> m_Present;                 // user object id -> its role
};
