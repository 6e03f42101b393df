/*
 * Exercises a user's bank (money, bags, password, rent), the per-world lookup of the bank system
 * and the NPC's bank dialogue text. The fixture installs its own item system with one item class
 * and listens to two bank events through a recorder, so a test can compare both the resulting
 * state and the exact order of announcements.
 */
#include "gs_bank.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_item_bank.h"
#include "gs_item_test_util.h"
#include "gs_npc_entry_registry.h"
#include "qv_clock.h"
#include "qv_declarations.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_event_test_util.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CBankRecorder : public qv_base::QvObject {
public:
    void OnMoney(CGameCreature*, int32_t change) { lines.push_back("money:" + std::to_string(change)); }
    // The last argument is left out of the line, so expectations cover only the bag, row and
    // column.
    void OnAdded(CGameCreature*, int32_t bag, int32_t row, int32_t column, uint32_t) {
        lines.push_back("added:" + std::to_string(bag) + "," + std::to_string(row) + "," + std::to_string(column));
    }
    std::vector<std::string> lines;
};

// Supplies the Tick and OnSystemCommand that CGsBank leaves to each side, so a world can hold an
// instance.
class CTestBank final : public CGsBank {
public:
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

struct BankTest : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
        SetItemSystem(&system);
        auto row = std::make_unique<CItemClass>();
        row->ID = 3001;
        row->m_Type = 3;
        row->m_ItemLevel = 10;
        system.AddItemClass(std::move(row));
        broadcast.AddListener(&g_evbank_money_changed, &recorder, &CBankRecorder::OnMoney);
        broadcast.AddListener(&g_evbank_item_added, &recorder, &CBankRecorder::OnAdded);
    }
    void TearDown() override {
        // The item system is a fixture member, so the global pointer to it must be cleared before
        // the fixture is destroyed.
        SetItemSystem(nullptr);
        EventSystemTest::TearDown();
    }
    CGsItem system;
    CBankRecorder recorder;
    CGameUser user;
};

// Two deposits of 1500000000 stop at the cap of 2000000000, yet the second is announced with the
// amount asked for, not the 500000000 that fitted. Adding 0, or adding or setting more than the
// cap, changes nothing and announces nothing.
TEST_F(BankTest, MoneyIsCappedAndEveryChangeAnnounced) {
    CItemBank& bank = *user.GetBank();
    bank.AddMoney(1500000000);
    bank.AddMoney(1500000000);
    EXPECT_EQ(bank.GetMoney(), 2000000000u);
    bank.AddMoney(0);
    bank.AddMoney(2000000001);
    bank.SetMoney(2000000001);
    EXPECT_EQ(bank.GetMoney(), 2000000000u);
    // SetMoney raises no event, so the next line recorded is the withdrawal: 500 asked of 200
    // takes and returns 200, announced as -200.
    bank.SetMoney(200);
    EXPECT_EQ(bank.SubMoney(500), 200u);
    EXPECT_EQ(bank.SubMoney(0), 0u);
    EXPECT_EQ(bank.GetMoney(), 0u);
    bank.NotifyMoneyChanged();
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"money:1500000000", "money:1500000000", "money:-200", "money:0"}));
}

TEST_F(BankTest, TheRecordKeepsTheBagsAndAMissingEntryGivesOneEmptyBag) {
    CItemBank& bank = *user.GetBank();
    ASSERT_EQ(bank.GetBags().GetBagCount(), 1);
    EXPECT_EQ(bank.GetBags().GetBag(0)->GetRows(), 4);
    EXPECT_EQ(bank.GetBags().GetBag(0)->GetColumns(), 6);
    std::unique_ptr<CItemInstance> item = system.CreateItem(3001);
    int32_t bag = -1, row = -1, column = -1;
    ASSERT_TRUE(bank.GetBags().AddItem(item, &bag, &row, &column));
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"added:0,0,0"}));
    qv_base::QvDict record;
    ASSERT_TRUE(bank.Save(&record));
    CGameUser other;
    ASSERT_TRUE(other.GetBank()->Load(&record));
    ASSERT_NE(other.GetBank()->GetBags().GetItem(0, 0, 0), nullptr);
    EXPECT_EQ(other.GetBank()->GetBags().GetItem(0, 0, 0)->GetClassId(), 3001);
    // Loading a record without a "bank" entry replaces what the bank held, so the item loaded just
    // before is gone.
    qv_base::QvDict empty;
    ASSERT_TRUE(other.GetBank()->Load(&empty));
    ASSERT_EQ(other.GetBank()->GetBags().GetBagCount(), 1);
    EXPECT_EQ(other.GetBank()->GetBags().GetItem(0, 0, 0), nullptr);
    // A broken entry is refused with its line.
    empty.SetBinary("bank", "\x03\x00\x01\x02", 4);
    EXPECT_FALSE(other.GetBank()->Load(&empty));
    EXPECT_TRUE(Logged("[CItemBank::Load] Serialize Error!\n"));
}

TEST_F(BankTest, PasswordsCompareEveryDigestByte) {
    CItemBank& bank = *user.GetBank();
    EXPECT_TRUE(bank.CheckPassword(""));
    EXPECT_FALSE(bank.CheckPassword("x"));
    EXPECT_FALSE(bank.CheckPassword(nullptr));
    std::string typed = "open sesame";
    bank.SetPassword(typed);
    // SetPassword empties the caller's string, so the clear text does not linger there.
    EXPECT_TRUE(typed.empty());
    EXPECT_TRUE(bank.HasPassword());
    EXPECT_TRUE(bank.CheckPassword("open sesame"));
    EXPECT_FALSE(bank.CheckPassword("open sesamE"));
    EXPECT_FALSE(bank.CheckPassword(""));
    EXPECT_FALSE(Logged("open sesame"));
    bank.ClearPassword();
    EXPECT_TRUE(bank.CheckPassword(""));
}

// The rent time at index i governs bag i + 1: moving index 1 to 6000, past the clock's 5000, frees
// bag 2. Bag 0 is not rented, and bag 6 does not expire although index 5 was given 4000 too. A
// time of 0 does not count as expired.
TEST_F(BankTest, OnlyRentedBagsPastTheirRentExpire) {
    CItemBank& bank = *user.GetBank();
    for (int i = 0; i < 6; ++i) {
        auto bag = std::make_unique<CItemBag>(4, 6);
        ASSERT_TRUE(bank.GetBags().AddBag(bag));
    }
    qv_base::qvNowSeconds = 5000;
    for (int i = 0; i < 6; ++i) user.SetUltraBank(i, 4000);
    EXPECT_FALSE(bank.IsBagExpired(0));
    EXPECT_TRUE(bank.IsBagExpired(1));
    EXPECT_TRUE(bank.IsBagExpired(5));
    EXPECT_FALSE(bank.IsBagExpired(6));
    user.SetUltraBank(1, 6000);
    EXPECT_FALSE(bank.IsBagExpired(2));
    user.SetUltraBank(2, 0);
    EXPECT_FALSE(bank.IsBagExpired(3));
    // Without an owner there is no rent time to compare, so nothing expires.
    CItemBank ownerless(nullptr);
    EXPECT_FALSE(ownerless.IsBagExpired(1));
}

TEST_F(BankTest, TheSystemLookupAndTheEntry) {
    qv_test::ScopedLogCapture root(qv_test::ScopedLogCapture::Where::Root);
    {
        CGameWorld first, second;
        CGameSystemImp* a = first.AddGameSystem("bank", std::make_unique<CTestBank>());
        CGameSystemImp* b = second.AddGameSystem("bank", std::make_unique<CTestBank>());
        ASSERT_TRUE(b->Init(nullptr));
        // The first world's system starts last, so a lookup that merely remembered the latest
        // start would answer wrongly for the second world.
        ASSERT_TRUE(a->Init(nullptr));
        EXPECT_EQ(GetBankSystem(&second), b);   // not the one started last
        EXPECT_EQ(GetBankSystem(&first), a);
        SetMainGameWorld(&second);
        EXPECT_EQ(GetBankSystem(), b);
    }
    // Both worlds are gone by now, the program's world among them; two failed lookups in a row log
    // one line.
    EXPECT_EQ(GetBankSystem(), nullptr);
    EXPECT_EQ(GetBankSystem(), nullptr);
    EXPECT_EQ(root.Count("GetBankSystem: the world has no \"bank\" system"), 1);

    RegisterBankEntry();
    std::unique_ptr<CInteractive::CEntry> entry = CreateNpcEntry("bank");
    ASSERT_NE(entry, nullptr);
    // Drops any text kept from earlier, so the one checked here is built afresh.
    CNpcBankEntry::ResetText();
    const std::string& text = CNpcBankEntry::GetText();
    EXPECT_EQ(text.rfind("<Line/><Line><Items><Item type=\"TEXT\" text=\"", 0), 0u);
    EXPECT_NE(text.find("\" color=\"#ffff7733\" hlink=\"String:bank:show\" /></Items></Line><Line><Items>"),
              std::string::npos);
    EXPECT_NE(text.find("color=\"#ff776655\" hlink=\"String:bank:pwd?pwd=set\" /></Items></Line>"), std::string::npos);
    // One byte more than the text leaves room for the terminator, the smallest size that succeeds;
    // passing text.size() below is one short and is refused.
    std::string buffer(text.size() + 1, '#');
    EXPECT_TRUE(entry->GetEntryText(nullptr, 0, buffer.data(), int32_t(buffer.size())));
    EXPECT_EQ(buffer.c_str(), text);
    EXPECT_FALSE(entry->GetEntryText(nullptr, 0, buffer.data(), int32_t(text.size())));
    EXPECT_TRUE(UnregisterNpcEntry("bank"));
}

}  // namespace
