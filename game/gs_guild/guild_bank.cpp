/*
 * Keeps a guild's shared item bags and the log of their deposits and withdrawals in dictionary
 * form, guards the bags with a hashed password, and turns item hooks into guild events. A save
 * writes a version byte and then the body into a static packet, whose flat form becomes one binary
 * value; a load walks the same layout back. The static packets are shared by every bank and
 * history, so each save starts with BeginWrite and must finish before the next begins.
 */
#include "guild_bank.h"

#include "gs_guild.h"
#include "gs_item_instance.h"
#include "guild_events.h"
#include "qv_clock.h"
#include "qv_dict.h"
#include "qv_log.h"
#include "qv_mem_block.h"
#include "qv_md5.h"
#include "qv_mem_packet.h"

#include <vector>

using qv_base::QvMemPacket;

namespace {

// The text goes in as an argument to "%s", so a percent sign in it is not read as a format.
// Without a logger the message is dropped.
void BankLogError(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}

// Clears bytes in a way the compiler keeps.
void Wipe(void* data, size_t length) {
    // Volatile writes must be carried out; plain ones to a buffer about to die could be removed as
    // dead stores.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    while (length--) *p++ = 0;
}

// Built on first use and then only written: CGuildBank::Load makes a packet of its own, because a
// load would narrow the limits of this one.
QvMemPacket& BankPacket() {
    static QvMemPacket packet(7168, 1024);
    return packet;
}

// One history packet to write and one to read (a load narrows a packet's limits).
QvMemPacket& HistoryPacket() {
    static QvMemPacket packet(64000, 2040);
    return packet;
}
QvMemPacket& HistoryReadPacket() {
    static QvMemPacket packet(64000, 2040);
    return packet;
}

// The packet's flat form as the key's binary value.
bool StoreFlat(qv_base::QvDict* dict, const char* key, const QvMemPacket& packet) {
    qv_base::QvMemBlock block;
    // Leaves before SetBinary on failure, so a value already under the key stays.
    if (!block.StorePacket(packet)) return false;
    dict->SetBinary(key, block.GetData(), block.GetSize());
    return true;
}

}  // namespace

// ---- the bank ----

CGuildBank::CGuildBank(CGuildTerritory* territory) : m_pTerritory(territory) { ResetBags(); }

CGuildBank::~CGuildBank() { Wipe(m_strPassword.data(), m_strPassword.size()); }

bool CGuildBank::ResetBags() {
    RemoveAllBags();
    auto bag = std::make_unique<CItemBag>(BAG_ROWS, BAG_COLUMNS);
    (void)AddBag(bag);
    // The constant true lets Load return this call directly as its success for a record without a
    // bank entry.
    return true;
}

void CGuildBank::SetPassword(std::string& text) {
    uint8_t digest[DIGEST_BYTES];
    // Hashes up to the first zero byte, as CheckPassword does with its C string, so both sides
    // agree on the same text. An empty text still stores a 16-byte digest; only ClearPassword
    // brings back the state without a password.
    qv_base::qvMD5String(text.c_str(), digest);
    m_strPassword.assign(reinterpret_cast<const char*>(digest), DIGEST_BYTES);
    Wipe(digest, sizeof digest);
    // This clears the caller's own string, which is why the parameter is a non-const reference.
    Wipe(text.data(), text.size());
    text.clear();
}

void CGuildBank::ClearPassword() {
    // Must come before clear(), which sets the length to 0 but need not erase the bytes in the
    // buffer.
    Wipe(m_strPassword.data(), m_strPassword.size());
    m_strPassword.clear();
}

bool CGuildBank::CheckPassword(const char* text) const {
    if (!text) return false;
    if (m_strPassword.empty()) return *text == 0;
    uint8_t digest[DIGEST_BYTES];
    qv_base::qvMD5String(text, digest);
    // All 16 bytes are compared, a zero byte included, in the same time
    // whatever the first difference.
    uint8_t difference = m_strPassword.size() == DIGEST_BYTES ? 0 : 1;
    // Differing bits pile up: 0x5A against 0x5A adds 0, 0x5A against 0x5B adds 1, and no later
    // byte can remove it. A stored size other than 16 has already set the result to 1, and the
    // second bound keeps the index inside the string.
    for (size_t i = 0; i < DIGEST_BYTES && i < m_strPassword.size(); ++i)
        difference |= uint8_t(digest[i] ^ uint8_t(m_strPassword[i]));
    Wipe(digest, sizeof digest);
    return difference == 0;
}

bool CGuildBank::Save(qv_base::QvDict* dict) {
    if (!dict) return false;
    QvMemPacket& packet = BankPacket();
    packet.BeginWrite();
    packet.WriteValue(uint8_t(1));
    (void)SerializeDatabase(&packet);
    // A packet error skips StoreFlat, so a failed save leaves any earlier "bank" value in place.
    if (packet.IsError() || !StoreFlat(dict, "bank", packet)) {
        BankLogError("[CGuildBank::Save] Serialize Error!\n");
        return false;
    }
    return true;
}

bool CGuildBank::Load(qv_base::QvDict* dict) {
    const void* data = nullptr;
    int32_t length = 0;
    if (!dict || !dict->GetBinary("bank", &data, &length) || !data || length <= 0) return ResetBags();
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    bool ok = packet.LoadFromBuffer(data, length);
    if (ok) {
        uint8_t version = 0;
        packet.ReadValue(version);
        // The first error test keeps a packet too short for its version byte from reaching the
        // bags.
        ok = !packet.IsError() && SerializeDatabase(&packet) && !packet.IsError();
    }
    if (!ok) BankLogError("[CGuildBank::Load] Serialize Error!\n");
    return ok;
}

void CGuildBank::OnItemUpdate(int32_t bag, int32_t row, int32_t column, int32_t change, int32_t) {
    SendGuildEvent(g_evguildbank_item_update, m_pTerritory, bag, row, column, change);
}

void CGuildBank::OnItemExchangeGrid(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2,
                                    int32_t column2) {
    SendGuildEvent(g_evguildbank_item_exchange_grid, m_pTerritory, bag, row, column, bag2, row2, column2);
}

void CGuildBank::OnItemRemoved(int32_t bag, int32_t row, int32_t column, uint64_t guid, int32_t, int32_t) {
    // The id is passed by address and points at this call's parameter, so it is valid only until
    // the hook returns.
    SendGuildEvent(g_evguildbank_item_removed, m_pTerritory, bag, row, column, &guid);
}

void CGuildBank::OnItemAdded(CItemInstance* item, int32_t bag, int32_t row, int32_t column, int32_t) {
    SendGuildEvent(g_evguildbank_item_added, m_pTerritory, bag, row, column, item ? item->m_RuntimeId : 0u);
}

// ---- the history ----

bool SGuildBankHistoryRecord::Serialize(QvMemPacket* packet) {
    // One routine serves both directions, so the order of these calls is the stored layout; a
    // changed field also changes MIN_BYTES.
    if (!packet) return false;
    packet->Serialize(m_dwTime);
    packet->SerializeString(m_strUserName);
    packet->Serialize(m_dwMoney);
    packet->Serialize(m_cOperation);
    packet->Serialize(m_cItemQuality);
    packet->Serialize(m_cItemCount);
    packet->Serialize(m_wItemClassId);
    return !packet->IsError();
}

void CGuildBankHistory::AddRecord(const std::string& userName, uint8_t operation, uint32_t money, uint8_t quality,
                                  uint8_t count, uint16_t classId) {
    // Read on every call, so a lowered setting takes effect at the next record: with limit 3 and 5
    // records held, three are popped and the new one makes 3. A limit of 0 or less counts as 1.
    const int32_t limit = GetGuildSettings().GuildBankHistoryCount;
    // The newest records are kept: at the limit the oldest goes first.
    while (!m_Records.empty() && int64_t(m_Records.size()) >= std::max<int64_t>(limit, 1)) m_Records.pop_back();
    SGuildBankHistoryRecord record;
    record.m_dwTime = qv_base::qvNowSeconds;
    record.m_strUserName = userName;
    record.m_dwMoney = money;
    record.m_cOperation = operation;
    record.m_cItemQuality = quality;
    record.m_cItemCount = count;
    record.m_wItemClassId = classId;
    m_Records.push_front(std::move(record));
}

namespace {

// Reads a record list (u16 count, then the records) aside; false on any error.
bool ReadRecords(QvMemPacket* packet, std::deque<SGuildBankHistoryRecord>& out) {
    uint16_t count = 0;
    if (!packet->ReadValue(count)) return false;
    // Refuses an impossible count before any record is built: 1000 records need at least 16000
    // bytes, so 500 bytes left fail at once.
    if (int64_t(count) * SGuildBankHistoryRecord::MIN_BYTES > packet->GetByteLimit() - packet->GetBytePos()) {
        // Sets the error that Load tests after the read, since it does not pass on this function's
        // result itself.
        packet->SetError();
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        SGuildBankHistoryRecord record;
        if (!record.Serialize(packet)) return false;
        out.push_back(std::move(record));
    }
    return true;
}

}  // namespace

bool CGuildBankHistory::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    if (packet->GetMode() != QvMemPacket::MODE_READ) {
        // Records run newest first, so a cap at 65535 leaves out the oldest ones.
        const uint16_t count = uint16_t(std::min<size_t>(m_Records.size(), 0xFFFF));
        packet->WriteValue(count);
        for (uint16_t i = 0; i < count; ++i) m_Records[i].Serialize(packet);
        return !packet->IsError();
    }
    std::deque<SGuildBankHistoryRecord> read;
    if (!ReadRecords(packet, read)) return false;
    m_Records = std::move(read);
    return true;
}

bool CGuildBankHistory::Save(qv_base::QvDict* dict) {
    if (!dict) return false;
    QvMemPacket& packet = HistoryPacket();
    packet.BeginWrite();
    packet.WriteValue(uint8_t(1));
    (void)Serialize(&packet);
    if (packet.IsError() || !StoreFlat(dict, "bankhistory", packet)) {
        BankLogError("[CGuildBankHistory::Save] Serialize Error!\n");
        return false;
    }
    return true;
}

bool CGuildBankHistory::Load(qv_base::QvDict* dict) {
    const void* data = nullptr;
    int32_t length = 0;
    // With no entry the records already held stay and the load succeeds, whereas the bank resets
    // its bags.
    if (!dict || !dict->GetBinary("bankhistory", &data, &length) || !data || length <= 0) return true;
    QvMemPacket& packet = HistoryReadPacket();
    if (!packet.LoadFromBuffer(data, length)) {
        BankLogError("[CGuildBankHistory::Load] Serialize Error!\n");
        return false;
    }
    packet.BeginRead();
    uint8_t version = 0;
    packet.ReadValue(version);
    if (!packet.IsError() && version == 1) {
        // A record without its count is refused without a message of its own.
        if (packet.GetByteLimit() - packet.GetBytePos() < 2) return false;
        std::deque<SGuildBankHistoryRecord> read;
        // A failed read leaves m_Records untouched, and the packet's error is then reported below.
        if (ReadRecords(&packet, read)) m_Records = std::move(read);
    }
    if (packet.IsError()) {
        BankLogError("[CGuildBankHistory::Load] Serialize Error!\n");
        return false;
    }
    return true;
}
