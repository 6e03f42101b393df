#pragma once
// Mail: the shared "mail" game system with the limits the client checks
// before sending, the mail record with its attachment (one item and an
// amount of money, taken out separately), their network and stored forms,
// the user's mail list and the mail NPC's dialogue entry. A mail owns its
// attached item alone: a copy clones the item, and removing or releasing a
// mail frees the item unless it was taken. Main thread only.
#include "game_system.h"
#include "gs_item_instance.h"
#include "interactive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvDict;
class QvMemPacket;
}  // namespace qv_base

class CGameSystemMail : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemMail)

public:
    static constexpr const char* SYSTEM_NAME = "mail";
    static constexpr size_t MAX_TITLE = 32;
    static constexpr size_t MAX_CONTENT = 512;

    CGameSystemMail();
    ~CGameSystemMail() override;
    bool Init(qv_base::QvIni*) override;
    void Tick(int32_t) override {}

    // 1 to 32 bytes.
    static bool IsValidTitle(const char* text);
    // At most 512 bytes; an empty text is valid.
    static bool IsValidContent(const char* text);
    // The item exists and may be traded.
    static bool CanAttach(const CItemInstance* item);
};

// The world's "mail" system, found by name and kept; null while it has none.
CGameSystemMail* GetMailSystem(const CGameWorld* world);
// The same in the program's world (GetMainGameWorld).
CGameSystemMail* GetMailSystem();

struct SMailAccessory {
    std::unique_ptr<CItemInstance> item;   // null when none
    uint32_t money = 0;
    uint8_t itemTaken = 0;
    uint8_t moneyTaken = 0;

    SMailAccessory() = default;
    // A copy holds a clone of the item.
    SMailAccessory(const SMailAccessory& other);
    SMailAccessory& operator=(const SMailAccessory& other);
    SMailAccessory(SMailAccessory&&) noexcept = default;
    SMailAccessory& operator=(SMailAccessory&&) noexcept = default;

    // Network form, both directions by the packet's mode.
    bool Serialize(qv_base::QvMemPacket* packet);
    // Stored form; reading a 0 byte leaves the item and the money as they were.
    bool SerializeDatabase(qv_base::QvMemPacket* packet);
    // Frees the item unless it was taken.
    void ReleaseItem();
    // Hands the item out and marks it taken (null when there is none).
    std::unique_ptr<CItemInstance> TakeItem();
};

struct SMail {
    uint64_t mailId = 0;
    uint64_t senderId = 0;
    std::string senderName;
    uint64_t receiverId = 0;
    std::string receiverName;
    uint8_t read = 0;
    std::string title;
    std::string content;
    uint8_t hasAccessory = 0;
    uint8_t lost = 0;   // in no stored or network form
    SMailAccessory accessory;
    int32_t limitTime = 0;
    int32_t startTime = 0;
    int32_t para1 = 0;
    int32_t para2 = 0;

    // Network form.
    bool Serialize(qv_base::QvMemPacket* packet);
    // Stored form; the mail id is the record's key and is not written.
    bool Load(qv_base::QvDict* dict);
    bool Save(qv_base::QvDict* dict);
    // Writes the lost-mail log for a lost mail (when that log is enabled),
    // then frees the attached item unless it was taken.
    void ReleaseAccessory();

    // The least a mail takes in its network form: three ids, four one-byte
    // strings, the read flag, two times and the attachment flag.
    static constexpr int32_t MIN_NET_BYTES = 3 * 8 + 4 * 3 + 1 + 4 + 4 + 1;
};

// The lost-mail log writes private texts: it stays off unless a program
// (a server keeping such a record) turns it on.
void EnableLostMailLog(bool enable);
bool IsLostMailLogEnabled();

class SUserMail {
public:
    static constexpr uint32_t MAX_LIST = 50;

    SUserMail() = default;
    SUserMail(const SUserMail&) = delete;
    SUserMail& operator=(const SUserMail&) = delete;
    // Releases every mail.
    ~SUserMail();

    // Appends a copy (the attachment's item cloned) or takes the mail; false,
    // logged, list unchanged, when a mail of that id is present.
    bool AddMail(const SMail& mail);
    bool AddMail(SMail&& mail);
    SMail* FindMail(uint64_t id);
    // Erases the mail; its item is freed unless it was taken.
    bool RemoveMail(uint64_t id);
    // Overwrites the mail of that id; false, nothing changed, when absent.
    bool UpdateMail(uint64_t id, const SMail& mail);
    bool HasUnread() const;
    const std::vector<SMail>& GetMails() const { return m_Mails; }
    void Clear();

    // The list message: a 32-bit count (at most 50) and that many mails.
    bool Serialize(qv_base::QvMemPacket* packet);
    // Replaces the list with the message's mails. Reading stops at the first
    // mail that fails (that one is dropped, its item freed), at a count the
    // bytes left cannot hold, or at a repeated id; false then.
    bool Unserialize(qv_base::QvMemPacket* packet);

private:
    std::vector<SMail> m_Mails;
};

class CMailEntry final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "mail";
    CMailEntry() : CEntry(KEYWORD, true) {}
    // False (buffer untouched) when the text does not fit whole.
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    static std::string BuildText();
};

// Files the "mail" keyword in the NPC entry registry.
void RegisterMailEntry();
