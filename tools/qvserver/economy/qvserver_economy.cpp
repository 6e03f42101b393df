/*
 * Keeps warehouses and mails in memory as hexadecimal text keyed by role id, and rewrites the
 * whole store file when they change. Open fills the maps; LoadBank then decodes a role's bank into
 * an entering user, Entered marks the user present and sends the stored mails, and Leave encodes
 * the bank back. Mail drops look their role up among the present users, so they work only between
 * Entered and Leave. Scenario functions reach the economy through a file-level pointer that
 * Register sets. Outgoing messages are built in the server's one shared packet, so each is begun,
 * filled and sent before the next.
 */
#include "qvserver_economy.h"

#include "qvserver_impl.h"

#include "game_user.h"
#include "gs_item_bank.h"
#include "gs_mail.h"
#include "gs_sync_formats.h"
#include "qv_dict.h"
#include "qv_file.h"
#include "qv_mem_packet.h"
#include "qv_script.h"

#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

using qv_base::QvDict;
using qv_base::QvMemPacket;

namespace {

// Thirty days make 2,592,000 seconds, the unit of the mail's start and limit times.
constexpr int32_t MAIL_LIFETIME_S = 30 * 24 * 3600;
// The leading '#' makes Open skip this line, and the newline at its end keeps it apart from the
// first record.
constexpr const char* STORE_HEADER =
    "# economy: bank DBID HEX, mail DBID MAILID HEX (HEX: a dictionary's flat form), sent DBID KEY (a once-only mail)\n";

// A once-only mail's key: 1 to 32 letters, digits, '_' or '-'.
bool IsMailKey(const std::string& key) {
    // Blanks must stay out: Open splits a line at them, so a key holding one would read back as
    // two fields and have the whole store refused.
    return !key.empty() && key.size() <= 32 &&
           key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") == std::string::npos;
}

// Null until Register runs, and the script functions return false while it is. The last economy
// registered wins.
CQvEconomy* g_pScriptEconomy = nullptr;   // the economy the scenario's `mail` reaches

// One full-size packet, built on first use and shared by every call of QvsDictToHex, so its
// content is good only until the next call.
QvMemPacket& Scratch() {
    static QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    return packet;
}

}  // namespace

bool QvsDictToHex(QvDict& dict, std::string* hex) {
    QvMemPacket& packet = Scratch();
    packet.BeginWrite();
    if (!dict.Serialize(&packet) || packet.IsError()) return false;
    std::vector<uint8_t> flat(size_t(packet.GetBufferSize()));
    int32_t size = int32_t(flat.size());
    if (!packet.SaveToBuffer(flat.data(), size)) return false;
    static const char DIGITS[] = "0123456789abcdef";
    // The caller's text is touched only once the dictionary has been flattened, so a failure
    // leaves it as it was.
    hex->clear();
    hex->reserve(size_t(size) * 2);
    for (int32_t i = 0; i < size; ++i) {
        // High half first, as QvsHexToDict expects: the byte 58 (0x3a) becomes "3a".
        hex->push_back(DIGITS[flat[size_t(i)] >> 4]);
        hex->push_back(DIGITS[flat[size_t(i)] & 15]);
    }
    return true;
}

namespace {

// Takes capitals too, though QvsDictToHex writes small letters only; -1 marks any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool QvsHexToDict(const std::string& hex, QvDict* dict) {
    // Checked before the buffer is allocated, so an overlong line costs no memory here. An odd
    // count cannot be whole bytes.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > size_t(QvMemPacket::MAX_BYTES) + 300) return false;
    std::vector<uint8_t> flat(hex.size() / 2);
    for (size_t i = 0; i < flat.size(); ++i) {
        const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        flat[i] = uint8_t(high << 4 | low);
    }
    // Loading sets a packet's limits to the flat form's: a packet of its own,
    // so the writing one keeps its full size.
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    if (!packet.LoadFromBuffer(flat.data(), int32_t(flat.size()))) return false;
    // Up to here a refusal leaves the caller's dictionary alone; a failure while reading the
    // packet does not, so its content is no use after false.
    dict->Clear();
    return dict->Serialize(&packet) && !packet.IsError();
}

namespace {

// Negative money is refused before the cast, which would turn -1 into 4,294,967,295. Null texts
// become empty ones.
bool LuaMail(int32_t user, const char* sender, const char* title, const char* content, int32_t money) {
    return g_pScriptEconomy != nullptr && money >= 0 &&
           g_pScriptEconomy->DropMail(user, sender ? sender : "", title ? title : "", content ? content : "",
                                      uint32_t(money));
}

// mail_once(user, key, sender, title, content, money): as mail, once per role
// and key (kept in the store): a role that has had it gets nothing again.
bool LuaMailOnce(int32_t user, const char* key, const char* sender, const char* title, const char* content,
                 int32_t money) {
    return g_pScriptEconomy != nullptr && money >= 0 && key != nullptr &&
           g_pScriptEconomy->DropMailOnce(user, key, sender ? sender : "", title ? title : "", content ? content : "",
                                          uint32_t(money));
}

// open_mail(user, npc): the user's mail window opens, as a mail NPC's talk does.
bool LuaOpenMail(int32_t user, int32_t npc) {
    return g_pScriptEconomy != nullptr && g_pScriptEconomy->OpenMailbox(user, npc);
}

}  // namespace

CQvEconomy::CQvEconomy(void* server) : m_pServer(server) { RegisterMailEntry(); }

CQvEconomy::~CQvEconomy() {
    // Only the registered economy clears the pointer; destroying another one leaves the scenario's
    // functions working.
    if (g_pScriptEconomy == this) g_pScriptEconomy = nullptr;
}

// Records gather in local maps and move into the members only after the last line has been read,
// so a refused line leaves the records already held unchanged.
bool CQvEconomy::Open(const std::string& rolesFile, std::string& error) {
    m_strPath = rolesFile.empty() ? std::string() : rolesFile + ".economy";
    if (m_strPath.empty()) return true;   // a world without a roles file keeps nothing
    std::ifstream file(m_strPath, std::ios::binary);
    if (!file) return true;   // nothing kept yet
    std::string line;
    size_t number = 0;
    std::map<int64_t, std::string> banks;
    std::map<int64_t, std::map<uint64_t, std::string>> mails;
    std::map<int64_t, std::set<std::string>> sent;
    uint64_t nextId = 1;
    while (std::getline(file, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string kind, hex;
        int64_t dbId = 0;
        uint64_t mailId = 0;
        fields >> kind >> dbId;
        if (kind == "sent") {
            std::string key, rest;
            fields >> key;
            // The last test succeeds only if a further field follows the key. It must stay last,
            // as reading past the end puts the stream into its failed state.
            if (!fields || dbId <= 0 || !IsMailKey(key) || (fields >> rest)) {
                error = m_strPath + ":" + std::to_string(number) + ": a sent line is: role id, mail key";
                return false;
            }
            sent[dbId].insert(key);
            continue;
        }
        if (kind == "mail") fields >> mailId;
        // A number too many on a bank line lands here: "bank 3 9 00" gives the text "9", refused
        // for its odd length.
        fields >> hex;
        // Decoded only to prove that the text reads; the maps keep the text itself.
        QvDict check;
        const bool known = kind == "bank" || (kind == "mail" && mailId != 0);
        if (!fields || !known || dbId <= 0 || !QvsHexToDict(hex, &check)) {
            error = m_strPath + ":" + std::to_string(number) + ": not a bank or mail record";
            return false;
        }
        if (kind == "bank") {
            banks[dbId] = hex;
        } else {
            mails[dbId][mailId] = hex;
            // Keeps the next id above every stored one: after mails 4 and 9 it is 10.
            if (mailId >= nextId) nextId = mailId + 1;
        }
    }
    m_Banks = std::move(banks);
    m_Mails = std::move(mails);
    m_Sent = std::move(sent);
    m_nNextMailId = nextId;
    return true;
}

void CQvEconomy::Register(qv_base::QvLuaScript* scenario) {
    if (scenario == nullptr) return;
    scenario->RegisterFunction("mail", &LuaMail);
    scenario->RegisterFunction("mail_once", &LuaMailOnce);
    scenario->RegisterFunction("open_mail", &LuaOpenMail);
    g_pScriptEconomy = this;
}

// The maps are ordered, so the same records give the same text, sorted by role id and then by mail
// id or key.
std::string CQvEconomy::ToText() const {
    std::string text = STORE_HEADER;
    for (const auto& [dbId, hex] : m_Banks) text += "bank " + std::to_string(dbId) + " " + hex + "\n";
    for (const auto& [dbId, list] : m_Mails)
        for (const auto& [mailId, hex] : list)
            text += "mail " + std::to_string(dbId) + " " + std::to_string(mailId) + " " + hex + "\n";
    for (const auto& [dbId, keys] : m_Sent)
        for (const std::string& key : keys) text += "sent " + std::to_string(dbId) + " " + key + "\n";
    return text;
}

void CQvEconomy::Warn(const std::string& line) {
    if (m_pServer != nullptr) static_cast<CQvServer::Impl*>(m_pServer)->Warn(line);
}

void CQvEconomy::Forget(int64_t dbId) {
    // Adding the counts makes all three erasures run, where || would stop at the first hit. A role
    // with no records costs no file write.
    if (m_Banks.erase(dbId) + m_Mails.erase(dbId) + m_Sent.erase(dbId) == 0) return;
    if (!Save()) Warn("game server: " + m_strPath + ": cannot be saved");
}

bool CQvEconomy::Save() {
    // Without a path there is nothing to write, and this counts as success so that mail drops
    // still work.
    if (m_strPath.empty()) return true;
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    if (fs == nullptr) return false;
    const std::string text = ToText();
    return qv_base::qvWriteFileSafely(*fs, m_strPath.c_str(), false, [&](qv_base::QvArchive& archive) {
        // A short write counts as a failure, as does an archive error. The cast is there because
        // Serialize takes a non-const pointer, although the text is only written out.
        return archive.Serialize(const_cast<char*>(text.data()), int32_t(text.size())) == int32_t(text.size()) &&
               !archive.IsError();
    });
}

void CQvEconomy::LoadBank(CGameUser& user, int64_t dbId) {
    const auto found = m_Banks.find(dbId);
    if (found == m_Banks.end()) return;   // a new role: the one empty bag it was made with
    QvDict record;
    if (!QvsHexToDict(found->second, &record) || !user.GetBank()->Load(&record)) {
        // A load that fails may have filled some bags, so they are reset; the stored record stays
        // until Leave replaces it.
        Warn("game server: the warehouse of " + user.GetName() + " does not read; it enters empty");
        (void)user.GetBank()->ResetBags();
        return;
    }
    user.SetBankMoney(uint32_t(record.GetInt("bankmoney", 0)));
}

void CQvEconomy::Entered(QV_NetClientTcp* connection, const CGameUser& user, int64_t dbId) {
    // Recorded before the mails go out, so the user can be reached by mail drops even if that send
    // fails.
    m_Present[user.GetId()] = SPresent{connection, dbId, user.GetName()};
    if (!SendMails(connection, dbId))
        Warn("game server: the mails of " + user.GetName() +
                                                         " cannot be sent");
}

void CQvEconomy::Leave(QV_NetClientTcp*, CGameUser& user, int64_t dbId) {
    m_Present.erase(user.GetId());
    QvDict record;
    std::string hex;
    if (!user.GetBank()->Save(&record)) return;
    // Amounts above 2,147,483,647 pass through the signed field and come back by LoadBank's cast:
    // 3,000,000,000 is kept as -1,294,967,296.
    record.GetOrAdd("bankmoney")->SetInt(int32_t(user.GetBankMoney()));
    if (!QvsDictToHex(record, &hex)) return;
    // Replaced only after the bank was saved and encoded, so a failure above keeps the earlier
    // record.
    m_Banks[dbId] = hex;
    if (!Save()) Warn("game server: " + m_strPath + ": cannot be saved");
}

bool CQvEconomy::SendMails(QV_NetClientTcp* connection, int64_t dbId) {
    SUserMail box;
    const auto found = m_Mails.find(dbId);
    if (found != m_Mails.end()) {
        for (const auto& [mailId, hex] : found->second) {
            QvDict record;
            SMail mail;
            // A record that does not read is left out of the message but stays in the store.
            if (!QvsHexToDict(hex, &record)) continue;
            // The id in the map's key overrides any in the record, so the client gets the id the
            // store files the mail under.
            record.GetOrAdd("mailid")->SetInt64(int64_t(mailId));
            if (!mail.Load(&record)) continue;
            (void)box.AddMail(std::move(mail));
        }
    }
    auto& server = *static_cast<CQvServer::Impl*>(m_pServer);
    QvMemPacket& out = server.m_out;
    GsSyncBeginCommand(&out, QVS_MAIL_SYSTEM_ID, QVS_MAIL_UPDATE);
    // A role without mails is sent an empty box.
    return box.Serialize(&out) && server.Send(*connection);
}

bool CQvEconomy::DropMailOnce(int32_t userId, const std::string& key, const std::string& sender,
                              const std::string& title, const std::string& content, uint32_t money) {
    const auto found = m_Present.find(userId);
    if (found == m_Present.end() || !IsMailKey(key)) return false;
    const int64_t dbId = found->second.dbId;
    if (m_Sent[dbId].count(key) != 0) return false;
    // Entered before the drop because DropMail saves the whole store: key and mail reach the file
    // in one write.
    m_Sent[dbId].insert(key);   // saved with the mail
    if (DropMail(userId, sender, title, content, money)) return true;
    m_Sent[dbId].erase(key);
    return false;
}

bool CQvEconomy::DropMail(int32_t userId, const std::string& sender, const std::string& title,
                          const std::string& content, uint32_t money) {
    const auto found = m_Present.find(userId);
    if (found == m_Present.end() || !CGameSystemMail::IsValidTitle(title.c_str()) ||
        !CGameSystemMail::IsValidContent(content.c_str()))
        return false;
    const SPresent& to = found->second;
    SMail mail;
    // The id is only borrowed here; the counter moves on after the save, so a failed drop uses
    // none up.
    mail.mailId = m_nNextMailId;
    mail.senderName = sender;
    mail.receiverId = uint64_t(to.dbId);
    mail.receiverName = to.name;
    mail.title = title;
    mail.content = content;
    mail.startTime = int32_t(std::time(nullptr));
    mail.limitTime = mail.startTime + MAIL_LIFETIME_S;
    if (money > 0) {
        mail.hasAccessory = 1;
        mail.accessory.money = money;
    }
    QvDict record;
    std::string hex;
    if (!mail.Save(&record) || !QvsDictToHex(record, &hex)) return false;
    m_Mails[to.dbId][mail.mailId] = hex;
    if (!Save()) {
        // Takes the mail out again, so memory does not hold one the file lacks.
        m_Mails[to.dbId].erase(mail.mailId);
        return false;
    }
    ++m_nNextMailId;
    auto& server = *static_cast<CQvServer::Impl*>(m_pServer);
    QvMemPacket& out = server.m_out;
    GsSyncBeginCommand(&out, QVS_MAIL_SYSTEM_ID, QVS_MAIL_UPDATE_ONE);
    const int32_t added = 1;
    // The kind goes ahead of the mail's own fields; 1 stands for an added mail.
    out.WriteValue(added);
    return mail.Serialize(&out) && server.Send(*to.connection);
}
