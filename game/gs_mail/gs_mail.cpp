/*
 * Keeps mails with their item and money attachments, moves them through packets and dictionaries,
 * and holds them in a list per user. One routine writes and reads the attachment in both the
 * network and the database form, and the packet's mode decides the direction. SMail wraps it for
 * the wire and for storage, and SUserMail sends or rebuilds whole lists. An attached item belongs
 * to its mail until it is taken, and items are created, cloned and deleted through the running
 * item system, which must be installed for these steps.
 */
#include "gs_mail.h"

#include "game_world.h"
#include "gs_item_system.h"
#include "gs_npc_entry_registry.h"
#include "qv_dict.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_language.h"

#include <algorithm>
#include <cstring>
#include <ctime>

QV_EVENT_MAP_NONE(CGameSystemMail);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystemMail, CGameSystemImp, 0);

using qv_base::QvMemPacket;

namespace {

CGameSystemLookup g_MailLookup(&CGameSystemMail::s_classType, "mail", nullptr);
bool g_bLostMailLog = false;

// The text goes through "%s", so percent signs in it are not read as formats. Without a logger
// nothing happens.
void MailLogError(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}

// Gives null when no item system is running, so a copied mail then has no item although its other
// fields are copied.
std::unique_ptr<CItemInstance> CloneOf(const std::unique_ptr<CItemInstance>& item) {
    if (!item) return nullptr;
    CGsItem* system = GetItemSystem();
    return system ? system->CloneItem(item.get()) : nullptr;
}

// Writes or reads the attachment in one of its two forms.
bool SerializeAccessory(SMailAccessory& a, QvMemPacket* packet, bool database) {
    if (!packet) return false;
    if (packet->GetMode() != QvMemPacket::MODE_READ) {
        // An item that was taken counts as absent. The two taken flags are written at the end in
        // any case, so the reader can tell a collected attachment from one that never existed.
        uint8_t hasItem = a.item && !a.itemTaken ? 1 : 0;
        packet->Serialize(hasItem);
        if (hasItem && !(database ? a.item->SerializeDatabase(packet) : a.item->SerializeNet(packet))) return false;
        uint8_t hasMoney = a.money && !a.moneyTaken ? 1 : 0;
        packet->Serialize(hasMoney);
        if (hasMoney) packet->Serialize(a.money);
        packet->Serialize(a.itemTaken);
        packet->Serialize(a.moneyTaken);
        return !packet->IsError();
    }
    uint8_t hasItem = 0;
    packet->Serialize(hasItem);
    // Checked before the flag is used, so that no item is built from a packet that has already run
    // out.
    if (packet->IsError()) return false;
    if (hasItem == 1) {
        CGsItem* system = GetItemSystem();
        auto item = system ? (database ? system->CreateItemFromDatabase(packet) : system->CreateItemFromPacket(packet, false))
                           : nullptr;
        // The rest cannot be read after a failed item, since the position of the next field is
        // unknown.
        if (!item) return false;
        a.item = std::move(item);
    } else if (!database) {
        // The network form replaces the present state, so a missing item clears the old one. The
        // database form leaves the field as it was; the money below follows the same rule.
        a.item.reset();
    }
    uint8_t hasMoney = 0;
    packet->Serialize(hasMoney);
    if (hasMoney == 1) {
        packet->Serialize(a.money);
    } else if (!database) {
        a.money = 0;
    }
    packet->Serialize(a.itemTaken);
    packet->Serialize(a.moneyTaken);
    return !packet->IsError();
}

// The packet the stored attachments are read through, kept for the run.
QvMemPacket& LoadPacket() {
    // Shared by every load and overwritten by the next one, so an attachment must be read
    // completely before another load starts.
    static QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    return packet;
}

// A missing text becomes an empty one, and the result is escaped because it is placed inside
// attributes.
std::string Text(const char* key) {
    const char* text = GetMessageText(key);
    return EscapeRichText(text ? text : "");
}

}  // namespace

// ---- the system ----

CGameSystemMail::CGameSystemMail() = default;

CGameSystemMail::~CGameSystemMail() {
    // Without this the lookup could go on returning the destroyed system.
    g_MailLookup.Forget(this);
}

bool CGameSystemMail::Init(qv_base::QvIni*) { return true; }

CGameSystemMail* GetMailSystem(const CGameWorld* world) {
    return static_cast<CGameSystemMail*>(g_MailLookup.Find(world));
}

CGameSystemMail* GetMailSystem() { return GetMailSystem(GetMainGameWorld()); }

bool CGameSystemMail::IsValidTitle(const char* text) {
    if (!text) return false;
    const size_t length = std::strlen(text);
    // The length counts bytes, not characters, so a title in a multi-byte encoding reaches the
    // limit earlier. An empty title is refused, while empty content is accepted.
    return length > 0 && length <= MAX_TITLE;
}

bool CGameSystemMail::IsValidContent(const char* text) { return text && std::strlen(text) <= MAX_CONTENT; }

bool CGameSystemMail::CanAttach(const CItemInstance* item) { return item && item->CanTrade(); }

// ---- the attachment ----

SMailAccessory::SMailAccessory(const SMailAccessory& other)
    : item(CloneOf(other.item)), money(other.money), itemTaken(other.itemTaken), moneyTaken(other.moneyTaken) {}

SMailAccessory& SMailAccessory::operator=(const SMailAccessory& other) {
    if (this != &other) {
        // The item is cloned, so the two mails never own the same instance.
        item = CloneOf(other.item);
        money = other.money;
        itemTaken = other.itemTaken;
        moneyTaken = other.moneyTaken;
    }
    return *this;
}

bool SMailAccessory::Serialize(QvMemPacket* packet) { return SerializeAccessory(*this, packet, false); }

bool SMailAccessory::SerializeDatabase(QvMemPacket* packet) { return SerializeAccessory(*this, packet, true); }

// An untaken item goes back through the item system, or is simply freed when none is running. Safe
// to repeat is only the empty case: with no item nothing is done.
void SMailAccessory::ReleaseItem() {
    if (item && !itemTaken) {
        if (CGsItem* system = GetItemSystem()) {
            system->DeleteItem(item);
        } else {
            item.reset();
        }
    }
}

// Hands the item to the caller and marks it as taken. A second call finds no item and returns
// null; a mail without an item keeps its flag unchanged.
std::unique_ptr<CItemInstance> SMailAccessory::TakeItem() {
    if (!item) return nullptr;
    itemTaken = 1;
    return std::move(item);
}

// ---- the mail ----

bool SMail::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    packet->Serialize(mailId);
    packet->Serialize(senderId);
    packet->Serialize(receiverId);
    packet->SerializeString(senderName);
    packet->SerializeString(receiverName);
    packet->Serialize(read);
    packet->SerializeString(title);
    packet->SerializeString(content);
    packet->Serialize(limitTime);
    packet->Serialize(startTime);
    packet->Serialize(hasAccessory);
    // A failed read must stop here, before hasAccessory decides whether more is read. The order of
    // the fields above is the message format, so both sides have to change together.
    if (packet->IsError()) return false;
    if (hasAccessory && !accessory.Serialize(packet)) return false;
    return !packet->IsError();
}

bool SMail::Save(qv_base::QvDict* dict) {
    if (!dict) return false;
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    // The attachment is packed first, so a failure returns before the dictionary has been touched.
    if (!accessory.SerializeDatabase(&packet)) return false;
    std::vector<uint8_t> flat(size_t(packet.GetBufferSize()));
    int32_t size = int32_t(flat.size());
    if (!packet.SaveToBuffer(flat.data(), size)) return false;
    // The ids are stored as signed 64-bit values and Id64 casts them back, which keeps every bit.
    // The mail's own id is not written here, although Load reads it.
    dict->GetOrAdd("senderid")->SetInt64(int64_t(senderId));
    dict->GetOrAdd("recvid")->SetInt64(int64_t(receiverId));
    dict->GetOrAdd("sendername")->SetString(senderName);
    dict->GetOrAdd("recvname")->SetString(receiverName);
    dict->GetOrAdd("isread")->SetByte(read);
    dict->GetOrAdd("title")->SetString(title);
    dict->GetOrAdd("content")->SetString(content);
    dict->GetOrAdd("limittime")->SetInt(limitTime);
    dict->GetOrAdd("starttime")->SetInt(startTime);
    dict->GetOrAdd("haveaccessory")->SetByte(hasAccessory);
    dict->SetBinary("accessory", flat.data(), size);
    // Each save writes the deletion fields as 0, replacing earlier values under these keys.
    dict->GetOrAdd("deleted")->SetByte(0);
    dict->GetOrAdd("deletetime")->SetInt(0);
    dict->GetOrAdd("forcedeletetime")->SetInt(0);
    dict->GetOrAdd("para1")->SetInt(para1);
    dict->GetOrAdd("para2")->SetInt(para2);
    return true;
}

namespace {

uint64_t Id64(qv_base::QvDict* dict, const char* key) {
    qv_base::QvDictValue* v = dict->Find(key);
    return v ? uint64_t(v->ToInt64()) : 0;
}

std::string Str(qv_base::QvDict* dict, const char* key) {
    qv_base::QvDictValue* v = dict->Find(key);
    // A missing key and a value that is not a string both end as an empty text.
    const std::string* s = v ? v->GetString() : nullptr;
    return s ? *s : std::string();
}

// The low byte of a boolean or integer value.
uint8_t Flag(qv_base::QvDict* dict, const char* key) {
    qv_base::QvDictValue* v = dict->Find(key);
    if (!v) return 0;
    switch (v->GetType()) {
    case qv_base::QvDictValue::TYPE_BYTE:
    case qv_base::QvDictValue::TYPE_INT:
    // Only the low byte is kept: 257 reads as 1 and 256 as 0.
    case qv_base::QvDictValue::TYPE_INT64: return uint8_t(v->ToInt64());
    default: return 0;
    }
}

}  // namespace

bool SMail::Load(qv_base::QvDict* dict) {
    if (!dict) return false;
    mailId = Id64(dict, "mailid");
    senderId = Id64(dict, "senderid");
    receiverId = Id64(dict, "recvid");
    senderName = Str(dict, "sendername");
    receiverName = Str(dict, "recvname");
    title = Str(dict, "title");
    content = Str(dict, "content");
    read = Flag(dict, "isread");
    hasAccessory = Flag(dict, "haveaccessory");
    limitTime = dict->GetInt("limittime");
    startTime = dict->GetInt("starttime");
    para1 = dict->GetInt("para1");
    para2 = dict->GetInt("para2");
    // Without the flag a stored attachment is not looked at, and the accessory stays as it was.
    if (!hasAccessory) return true;
    const void* data = nullptr;
    int32_t length = 0;
    // The flag promises an attachment, so missing or empty data fails the load. The plain fields
    // are already filled by then.
    if (!dict->GetBinary("accessory", &data, &length) || !data || length <= 0) return false;
    QvMemPacket& packet = LoadPacket();
    if (!packet.LoadFromBuffer(data, length)) return false;
    // Sets the reading mode, by which the attachment routine chooses its direction.
    packet.BeginRead();
    return accessory.SerializeDatabase(&packet);
}

void EnableLostMailLog(bool enable) { g_bLostMailLog = enable; }
bool IsLostMailLogEnabled() { return g_bLostMailLog; }

// Logs a lost mail if the switch is on and a logger exists, then releases the item. The log has to
// come first because it still prints the item.
void SMail::ReleaseAccessory() {
    qv_base::QvLog* root = qv_base::GetLogger();
    if (lost && g_bLostMailLog && root) {
        qv_base::SmartPtr<qv_base::QvLog> log = root->GetChild("LostMail");
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        log->Info("_________ %04d-%02d-%02d %02d:%02d:%02d ______________\nSender  : %s\nRecever : %s\nTitle   : %s\n",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  senderName.c_str(), receiverName.c_str(), title.c_str());
        log->Info("Content : %s\n", content.c_str());
        if (hasAccessory) {
            if (accessory.item) log->Info("Item(%d) : %s\n", accessory.itemTaken, accessory.item->ToCreateString());
            if (accessory.money) log->Info("Money(%d): %d\n", accessory.moneyTaken, int32_t(accessory.money));
        }
    }
    accessory.ReleaseItem();
}

// ---- the user's list ----

SUserMail::~SUserMail() { Clear(); }

void SUserMail::Clear() {
    // Dropping the list alone would free the items without passing them to the item system.
    for (SMail& mail : m_Mails) mail.ReleaseAccessory();
    m_Mails.clear();
}

// Clones the mail and moves the clone in, so the caller keeps its own item.
bool SUserMail::AddMail(const SMail& mail) { return AddMail(SMail(mail)); }

bool SUserMail::AddMail(SMail&& mail) {
    // The check comes before the move, so a refused mail still owns its item and the caller has to
    // deal with it.
    if (FindMail(mail.mailId)) {
        MailLogError("SUserMail::AddMail Error: repeated\n");
        return false;
    }
    m_Mails.push_back(std::move(mail));
    return true;
}

// The pointer leads into the list itself; do not keep it across adding or removing mails.
SMail* SUserMail::FindMail(uint64_t id) {
    for (SMail& mail : m_Mails)
        if (mail.mailId == id) return &mail;
    return nullptr;
}

bool SUserMail::RemoveMail(uint64_t id) {
    for (auto it = m_Mails.begin(); it != m_Mails.end(); ++it) {
        if (it->mailId != id) continue;
        // Releases the item directly, so a removed mail is not written to the lost mail log,
        // unlike one dropped by Clear.
        it->accessory.ReleaseItem();
        m_Mails.erase(it);
        return true;
    }
    return false;
}

bool SUserMail::UpdateMail(uint64_t id, const SMail& mail) {
    SMail* present = FindMail(id);
    if (!present) return false;
    // A caller may have edited the mail in place through FindMail; assigning it to itself is
    // skipped.
    if (present != &mail) *present = mail;
    return true;
}

bool SUserMail::HasUnread() const {
    for (const SMail& mail : m_Mails)
        if (mail.read == 0) return true;
    return false;
}

bool SUserMail::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    // Only the first MAX_LIST mails are sent; the others stay in the list.
    uint32_t count = uint32_t(std::min<size_t>(m_Mails.size(), MAX_LIST));
    packet->Serialize(count);
    if (packet->IsError()) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!m_Mails[i].Serialize(packet)) return false;
    return true;
}

bool SUserMail::Unserialize(QvMemPacket* packet) {
    if (!packet) return false;
    uint32_t count = 0;
    packet->Serialize(count);
    // The old list goes before the error check, so a message that cannot be read leaves an empty
    // list and not a stale one.
    Clear();
    if (packet->IsError()) return false;
    const int32_t left = packet->GetByteLimit() - packet->GetBytePos();
    // Bounds the count by what the remaining bytes could hold at the smallest mail size, so a huge
    // count is refused before the loop starts.
    if (count > uint32_t(left / SMail::MIN_NET_BYTES)) {
        MailLogError("SUserMail::Unserialize: the mail count is more than the message holds\n");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        SMail mail;
        if (!mail.Serialize(packet)) {
            MailLogError("SUserMail::Unserialize: a mail failed to read; the rest of the list is dropped\n");
            // This mail has not joined the list, so its item must be released here. The mails read
            // before it stay in the list.
            mail.accessory.ReleaseItem();
            return false;
        }
        // A repeated id ends the reading too.
        if (!AddMail(std::move(mail))) return false;
    }
    return true;
}

// ---- the dialogue entry ----

std::string CMailEntry::BuildText() {
    return "<Line/><Line><Items> <Item type=\"TEXT\" font=\"" + Text("font_title") + "\" fontsize=\"" +
           Text("font_s_17") + "\" text=\"" + Text("msg_mail_hlink") +
           "\" hlink=\"String:mail:NA?NA=0\" /> </Items></Line>";
}

bool CMailEntry::GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return false;
    const std::string text = BuildText();
    // Equal sizes are refused because the terminator needs a byte: a text of 10 needs a buffer of
    // 11. Nothing is copied then, so no cut markup is handed out.
    if (text.size() >= size_t(size)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

void RegisterMailEntry() {
    (void)RegisterNpcEntry(CMailEntry::KEYWORD, [] { return std::make_unique<CMailEntry>(); });
}
