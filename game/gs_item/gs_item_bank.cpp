/*
 * Keeps a warehouse's bags, money and password digest, and converts them to and from a network
 * form and a record entry. Bag hooks and money changes are passed on as bank events that name the
 * owner. Incoming network data takes two steps: Read fills and checks a side record, then Take
 * swaps it in, so the bank changes only after a whole read. The record entry holds a version byte
 * and the bags alone; money and digest are not part of it.
 */
#include "gs_item_bank.h"

#include <cstring>

#include "gs_item_events_impl.h"
#include "gs_item_system.h"
#include "qv_dict.h"
#include "qv_log.h"
#include "qv_md5.h"
#include "qv_mem_packet.h"

#include <vector>

using qv_base::QvMemPacket;

void CItemBank::Serialize(QvMemPacket* packet) {
    if (!packet) return;
    if (packet->GetMode() == QvMemPacket::MODE_READ) {
        // Read aside into a kept record (main thread only), so a failed read changes nothing.
        static SItemBankAside aside;
        if (Read(packet, aside)) Take(aside);
        return;
    }
    // Bags first, then money: Read takes them in this same order, so the two must change together.
    m_Bags.Serialize(packet);
    uint32_t money = m_nMoney;
    packet->Serialize(money);
}

bool CItemBank::Read(QvMemPacket* packet, SItemBankAside& out) {
    if (!packet || packet->GetMode() != QvMemPacket::MODE_READ) return false;
    out.bags.Serialize(packet);
    packet->Serialize(out.money);
    // An amount above the limit becomes a packet error and then fails like a short packet:
    // 2,000,000,000 passes, 2,000,000,001 does not.
    if (!packet->IsError() && out.money > MONEY_MAX) {
        qv_base::qvLogBaseError("bank: money %u in a packet refused\n", out.money);
        packet->SetError();
    }
    if (!packet->IsError()) return true;
    out.bags.Destroy();
    return false;
}

void CItemBank::Take(SItemBankAside& aside) {
    // After the swap the side record holds the bank's former bags, which the next line frees.
    m_Bags.SwapBags(aside.bags);
    aside.bags.Destroy();
    m_nMoney = aside.money;
}

// ---- the warehouse's own rules ----

namespace {

// Clears bytes in a way the compiler keeps.
void Wipe(void* data, size_t length) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    while (length--) *p++ = 0;
}

}  // namespace

void CBankBags::OnItemUpdate(int32_t bag, int32_t row, int32_t column, int32_t change, int32_t) {
    SendItemEvent(g_evbank_item_update, GetOwner(), bag, row, column, change);
}

void CBankBags::OnItemExchangeGrid(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2,
                                   int32_t column2) {
    SendItemEvent(g_evbank_item_exchange_grid, GetOwner(), bag, row, column, bag2, row2, column2);
}

// The guid is passed by address, so the pointer is good only while the event is being sent.
void CBankBags::OnItemRemoved(int32_t bag, int32_t row, int32_t column, uint64_t guid, int32_t, int32_t) {
    SendItemEvent(g_evbank_item_removed, GetOwner(), bag, row, column, &guid);
}

void CBankBags::OnItemAdded(CItemInstance* item, int32_t bag, int32_t row, int32_t column, int32_t) {
    SendItemEvent(g_evbank_item_added, GetOwner(), bag, row, column, item ? item->m_RuntimeId : 0u);
}

CItemBank::CItemBank(CGameCreature* owner) : m_Bags(owner), m_pOwner(owner) { ResetBags(); }

// The digest bytes are overwritten before the string gives up its memory. The bags should already
// be gone, because the container's destructor logs an error if some remain.
CItemBank::~CItemBank() { Wipe(m_strPassword.data(), m_strPassword.size()); }

bool CItemBank::ResetBags() {
    m_Bags.RemoveAllBags();
    auto bag = std::make_unique<CItemBag>(BAG_ROWS, BAG_COLUMNS);
    return m_Bags.AddBag(bag);
}

void CItemBank::AddMoney(uint32_t amount) {
    if (amount == 0 || amount > MONEY_MAX) return;
    // With 1,999,999,990 stored, adding 50 stops at 2,000,000,000, yet the event still reports 50.
    m_nMoney = m_nMoney > MONEY_MAX - amount ? MONEY_MAX : m_nMoney + amount;
    SendItemEvent(g_evbank_money_changed, m_pOwner, int32_t(amount));
}

uint32_t CItemBank::SubMoney(uint32_t amount) {
    if (amount == 0) return 0;
    // With 30 stored and 100 asked for, 30 is taken, the event says -30 and nothing is left. An
    // empty bank still sends an event, with 0.
    const uint32_t taken = amount < m_nMoney ? amount : m_nMoney;
    m_nMoney -= taken;
    SendItemEvent(g_evbank_money_changed, m_pOwner, -int32_t(taken));
    return taken;
}

void CItemBank::NotifyMoneyChanged() { SendItemEvent(g_evbank_money_changed, m_pOwner, int32_t(0)); }

bool CItemBank::IsBagExpired(int32_t bag) const {
    if (bag < 1 || bag > RENTED_BAGS || !m_Bags.GetBag(bag) || !m_RentLookup) return false;
    const int32_t rent = m_RentLookup(bag - 1);
    // A rent of 0 means no end is set. The comparison is strict, so a bag whose end equals the
    // current second still counts as rented.
    return rent != 0 && uint32_t(rent) < GetItemSystem()->GetNow();
}

// Hashing an empty text still stores 16 bytes, so HasPassword is true afterwards; removing a
// password takes ClearPassword.
void CItemBank::SetPassword(std::string& text) {
    uint8_t digest[DIGEST_BYTES];
    qv_base::qvMD5String(text.c_str(), digest);
    // The length is given explicitly because a digest may contain zero bytes.
    m_strPassword.assign(reinterpret_cast<const char*>(digest), DIGEST_BYTES);
    Wipe(digest, sizeof digest);
    // Wiping comes before clear, which only resets the length and can leave the characters in the
    // buffer.
    Wipe(text.data(), text.size());
    text.clear();
}

bool CItemBank::GetPasswordDigest(uint8_t out[DIGEST_BYTES]) const {
    if (m_strPassword.size() != size_t(DIGEST_BYTES)) return false;
    std::memcpy(out, m_strPassword.data(), DIGEST_BYTES);
    return true;
}

void CItemBank::SetPasswordDigest(const uint8_t digest[DIGEST_BYTES]) {
    m_strPassword.assign(reinterpret_cast<const char*>(digest), DIGEST_BYTES);
}

bool CItemBank::CheckPassword(const char* text) const {
    if (!text) return false;
    if (m_strPassword.empty()) return *text == 0;
    uint8_t digest[DIGEST_BYTES];
    qv_base::qvMD5String(text, digest);
    // Every byte is compared, a zero byte included, and in the same time
    // whatever the first difference.
    uint8_t difference = m_strPassword.size() == DIGEST_BYTES ? 0 : 1;
    // A stored digest of another length starts with difference 1 and fails whatever the loop
    // finds; the second bound only keeps the index inside it.
    for (size_t i = 0; i < DIGEST_BYTES && i < m_strPassword.size(); ++i)
        difference |= uint8_t(digest[i] ^ uint8_t(m_strPassword[i]));
    Wipe(digest, sizeof digest);
    return difference == 0;
}

namespace {

// The packet the "bank" entry is written through, kept for the run.
QvMemPacket& SavePacket() {
    static QvMemPacket packet(7168, 1024);
    return packet;
}

}  // namespace

bool CItemBank::Save(qv_base::QvDict* dict) {
    if (!dict) return false;
    QvMemPacket& packet = SavePacket();
    // The packet is shared by all banks and keeps its last content, so each save has to restart
    // it.
    packet.BeginWrite();
    uint8_t version = 1;
    packet.Serialize(version);
    (void)m_Bags.SerializeDatabase(&packet);
    std::vector<uint8_t> flat(size_t(packet.GetBufferSize()));
    int32_t size = int32_t(flat.size());
    // Failure returns before SetBinary, so this call leaves any earlier entry in the dictionary
    // alone.
    if (packet.IsError() || !packet.SaveToBuffer(flat.data(), size)) {
        qv_base::qvLogBaseError("[CItemBank::Save] Serialize Error!\n");
        return false;
    }
    dict->SetBinary("bank", flat.data(), size);
    return true;
}

bool CItemBank::Load(qv_base::QvDict* dict) {
    const void* data = nullptr;
    int32_t length = 0;
    // A missing or empty entry is treated as a new warehouse, not as an error.
    if (!dict || !dict->GetBinary("bank", &data, &length) || !data || length <= 0) return ResetBags();
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    bool ok = packet.LoadFromBuffer(data, length);
    if (ok) {
        uint8_t version = 0;
        // The version byte must be consumed first, or the bags would be read one byte off.
        packet.Serialize(version);
        ok = m_Bags.SerializeDatabase(&packet) && !packet.IsError();
    }
    if (!ok) qv_base::qvLogBaseError("[CItemBank::Load] Serialize Error!\n");
    return ok;
}
