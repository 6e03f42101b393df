#pragma once
// CItemBank: a user's warehouse: its bags (one own bag of 4 x 6, then up to
// five rented ones), its stored money and its password digest, with the
// network form that travels inside the user's full form and the "bank" entry
// of the user record. Every change of its items and money is announced with
// the bank events. Main thread only.
#include "gs_item_containers.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qv_base {
class QvDict;
}  // namespace qv_base

// The warehouse's bags: the bag hooks raise the bank events instead of the
// carried bags' ones; the timers, the before-hooks and the add check are the
// plain bags' (nothing, and true).
class CBankBags final : public CItemContainer {
public:
    explicit CBankBags(CGameCreature* owner) : CItemContainer(nullptr, owner) {}
    bool CanAddItem(CItemInstance*) override { return true; }
    void OnItemUpdate(int32_t bag, int32_t row, int32_t column, int32_t change, int32_t reason) override;
    void OnItemExchangeGrid(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2,
                            int32_t column2) override;
    void OnItemBeforeRemove(CItemInstance*, int32_t, int32_t, int32_t, int32_t) override {}
    void OnItemRemoved(int32_t bag, int32_t row, int32_t column, uint64_t guid, int32_t classId,
                       int32_t reason) override;
    void OnItemBeforeAdd(CItemInstance*, int32_t, int32_t, int32_t, int32_t) override {}
    void OnItemAdded(CItemInstance* item, int32_t bag, int32_t row, int32_t column, int32_t reason) override;
    void OnTimer(int32_t) override {}
};

// The bank's network form read aside (CItemBank::Read): bags that belong to
// no creature, and the money. Kept between reads; its bags are empty then.
struct SItemBankAside {
    CItemContainer bags{nullptr, nullptr};
    uint32_t money = 0;
};

class CItemBank {
public:
    static constexpr uint32_t MONEY_MAX = 2000000000u;

    static constexpr int32_t BAG_ROWS = 4;
    static constexpr int32_t BAG_COLUMNS = 6;
    static constexpr int32_t RENTED_BAGS = 5;
    static constexpr int32_t DIGEST_BYTES = 16;

    // One empty bag of 4 x 6, no money, no password.
    explicit CItemBank(CGameCreature* owner);
    ~CItemBank();
    CItemBank(const CItemBank&) = delete;
    CItemBank& operator=(const CItemBank&) = delete;

    // Both directions: the bags' network form, then the money as 4 bytes. A
    // read that fails (or carries money above the maximum) sets the packet's
    // error and leaves the bank as it was.
    void Serialize(qv_base::QvMemPacket* packet);
    // The network form read into out alone; false, with the packet's error
    // set (and out's bags emptied), when it could not be read whole.
    static bool Read(qv_base::QvMemPacket* packet, SItemBankAside& out);
    // Takes in what Read put aside, as a read in place would: the bags
    // replace the bank's (the old ones are freed) and out is left empty.
    void Take(SItemBankAside& aside);
    uint32_t GetMoney() const { return m_nMoney; }
    // Amounts above the maximum are ignored.
    void SetMoney(uint32_t money) {
        if (money <= MONEY_MAX) m_nMoney = money;
    }
    // 1 to 2,000,000,000 only: adds, capped at the maximum, and announces
    // the requested amount.
    void AddMoney(uint32_t amount);
    // Takes at most what is stored and announces minus the amount taken.
    uint32_t SubMoney(uint32_t amount);
    // Announces the owner alone (a change of 0).
    void NotifyMoneyChanged();

    // Deletes every bag (the user does so when it is destroyed); true when none is left.
    bool RemoveAllBags() { return m_Bags.RemoveAllBags(); }
    // Every bag removed, then one empty bag of 4 x 6.
    bool ResetBags();
    CItemContainer& GetBags() { return m_Bags; }
    CGameCreature* GetOwner() const { return m_pOwner; }

    // The owner's rent end (item-system seconds; 0 unset) of a rented bag,
    // asked with the rent number (0 for bag 1); set by a user owner only.
    using RentLookup = std::function<int32_t(int32_t rentNumber)>;
    void SetRentLookup(RentLookup lookup) { m_RentLookup = std::move(lookup); }
    // Whether rented bag 1..5 exists and its rent has ended.
    bool IsBagExpired(int32_t bag) const;

    // The password: its text is hashed at once and the text wiped.
    void SetPassword(std::string& text);
    void ClearPassword() { m_strPassword.clear(); }
    bool HasPassword() const { return !m_strPassword.empty(); }
    // Without a password only the empty text passes; with one, the text's
    // digest must equal it in all 16 bytes.
    bool CheckPassword(const char* text) const;
    // The 16 digest bytes (false, out untouched, without a password), and a
    // digest taken as it is (the server's password setting, which receives
    // no text).
    bool GetPasswordDigest(uint8_t out[DIGEST_BYTES]) const;
    void SetPasswordDigest(const uint8_t digest[DIGEST_BYTES]);

    // The "bank" entry of the user record (version byte 1, then the bags'
    // stored form). A record without it loads one empty 4 x 6 bag.
    bool Save(qv_base::QvDict* dict);
    bool Load(qv_base::QvDict* dict);
    bool SerializeDatabase(qv_base::QvMemPacket* packet) { return m_Bags.SerializeDatabase(packet); }

private:
    CBankBags m_Bags;
    CGameCreature* m_pOwner;
    uint32_t m_nMoney = 0;
    std::string m_strPassword;   // the 16 digest bytes, empty when none
    RentLookup m_RentLookup;
};
