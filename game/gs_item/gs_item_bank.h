#pragma once
// CItemBank: a user's warehouse as the object model needs it: its bags and
// its stored money, with the network form that travels inside the user's
// full form. The bank system completes it in place. Main thread only.
#include "gs_item_containers.h"

#include <cstdint>

// The bank's network form read aside (CItemBank::Read): bags that belong to
// no creature, and the money. Kept between reads; its bags are empty then.
struct SItemBankAside {
    CItemContainer bags{nullptr, nullptr};
    uint32_t money = 0;
};

class CItemBank {
public:
    static constexpr uint32_t MONEY_MAX = 2000000000u;

    explicit CItemBank(CGameCreature* owner) : m_Bags(nullptr, owner), m_pOwner(owner) {}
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
    // Deletes every bag (the user does so when it is destroyed).
    void RemoveAllBags() { m_Bags.RemoveAllBags(); }
    CItemContainer& GetBags() { return m_Bags; }
    CGameCreature* GetOwner() const { return m_pOwner; }

private:
    CItemContainer m_Bags;
    CGameCreature* m_pOwner;
    uint32_t m_nMoney = 0;
};
