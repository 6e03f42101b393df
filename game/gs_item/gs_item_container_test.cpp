/*
 * Tests the item container against a fake owner and a clock set by hand. The fixture registers
 * four item classes, and the tests then drive saving and loading of bags and cooldowns, shared
 * cooldown keys, single items, rented bags and the begin and end of an item use. Save and load
 * tests write one record and read it into fresh containers, moving the clock or damaging the
 * record in between.
 */
#include "gs_item_container.h"

#include "gs_item_fake_owner.h"
#include "qv_dict.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t POTION = 7001;
constexpr int32_t ELIXIR = 7002;   // shares the potion's cooldown
constexpr int32_t RING = 7003;     // single
constexpr int32_t CONTAINER_HERB = 7004;

// Potion and elixir both get TypeCDId 900, which is what makes them share a cooldown. The herb
// gets none, and is open to trade and shop so that the bag tests can see a refusal come from
// elsewhere.
struct ItemContainer : ItemOwnerTest {
    void SetUp() override {
        ItemOwnerTest::SetUp();
        AddClass(POTION, 20, true, 1, 20)->m_ReleaseParam.TypeCDId = 900;
        AddClass(ELIXIR, 21, true, 1, 20)->m_ReleaseParam.TypeCDId = 900;
        AddClass(RING, 9)->m_bSingle = true;
        CItemClass* herb = AddClass(CONTAINER_HERB, 70, true, 1, 20);
        herb->m_bCanTrade = true;
        herb->m_bCanShop = true;
    }
    // The byte part of a record value ("item" or "itemcd").
    static Bytes BodyOf(qv_base::QvDict& dict, const char* key) {
        const void* data = nullptr;
        int32_t length = 0;
        // A missing or unreadable value gives empty bytes, so a comparison with the expected bytes
        // fails instead of reading bad memory.
        if (!dict.GetBinary(key, &data, &length)) return {};
        qv_base::QvMemPacket packet;
        if (!packet.LoadFromBuffer(data, length)) return {};
        return Bytes(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
    }
};

TEST_F(ItemContainer, NewContainerHasTheDefaultBags) {
    ASSERT_EQ(bags->GetBagCount(), 2);
    EXPECT_EQ(bags->GetBag(0)->GetCapacity(), 30);
    EXPECT_FALSE(bags->GetBag(0)->IsTaskBag());
    EXPECT_TRUE(bags->GetBag(1)->IsTaskBag());
}

// The tick restarts between runs, so the record holds end times in wall clock seconds and loading
// turns them back into ticks. The same record is loaded twice, once before the end and once after
// it.
TEST_F(ItemContainer, CooldownRecordCarriesSecondsAcrossALogout) {
    bags->SetCooldownEnd(POTION, clock.TickMs() + 90000);
    bags->SetCooldownEnd(CONTAINER_HERB, clock.TickMs() - 5000);   // over: saved as 0
    Put(POTION, 0, 0, 0);
    qv_base::QvDict record;
    ASSERT_TRUE(bags->Save(&record));
    const Bytes body = BodyOf(record, "itemcd");
    const uint32_t end = uint32_t(clock.TimeSeconds()) + 90;
    // Numbers are stored low byte first: 0x84, 0x03 is 0x0384 = 900, and 0x5C, 0x1B is 0x1B5C =
    // 7004.
    const Bytes expected{1,    2, 0, 0x84, 0x03, 0, 0, uint8_t(end), uint8_t(end >> 8), uint8_t(end >> 16),
                         uint8_t(end >> 24), 0x5C, 0x1B, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(body, expected);   // version, count, (key 900, its end), (key 7004, 0) in key order

    // 30 seconds later, on another run whose tick is near the 32-bit wrap.
    clock.Set(0xFFFFF000u, clock.TimeSeconds() + 30);
    RecordingContainer later(&owner);
    later.SetClock(&clock);
    ASSERT_TRUE(later.Load(&record));
    // 90 seconds less the 30 that passed leave 60000 ms. From 0xFFFFF000, which is 4096 below
    // 2^32, the sum wraps to 55904. The elixir is asked although the potion was set, as both use
    // key 900.
    EXPECT_EQ(later.GetCooldownEnd(ELIXIR), 0xFFFFF000u + 60000u);   // wraps past 2^32
    EXPECT_EQ(later.GetCooldownEnd(CONTAINER_HERB), 0u);                         // dropped
    ASSERT_NE(later.GetItem(0, 0, 0), nullptr);
    // Loading also puts the end on the item itself, not only in the container's table.
    EXPECT_EQ(later.GetItem(0, 0, 0)->m_CooldownEnd, 0xFFFFF000u + 60000u);
    later.Destroy();

    // After its end the entry is dropped.
    clock.Set(5000, clock.TimeSeconds() + 61);
    RecordingContainer muchLater(&owner);
    muchLater.SetClock(&clock);
    ASSERT_TRUE(muchLater.Load(&record));
    EXPECT_EQ(muchLater.GetCooldownEnd(POTION), 0u);
    muchLater.Destroy();
}

// Removes one key at a time, then damages one, to show that neither "item" nor "itemcd" depends on
// the other.
TEST_F(ItemContainer, EachRecordKeyIsReadOnItsOwn) {
    Put(CONTAINER_HERB, 0, 2, 3, 5);
    qv_base::QvDict record;
    ASSERT_TRUE(bags->Save(&record));
    record.Remove("itemcd");
    RecordingContainer noCooldowns(&owner);
    ASSERT_TRUE(noCooldowns.Load(&record));
    ASSERT_NE(noCooldowns.GetItem(0, 2, 3), nullptr);   // the bags are read, not left at the defaults
    EXPECT_EQ(noCooldowns.GetItem(0, 2, 3)->m_Count, 5);
    noCooldowns.Destroy();

    ASSERT_TRUE(bags->Save(&record));
    // Only the cooldowns remain, so the container must fall back to its default bags.
    record.Remove("item");
    RecordingContainer noItems(nullptr, nullptr);
    ASSERT_TRUE(noItems.Load(&record));
    EXPECT_EQ(noItems.GetBagCount(), 2);   // default bags
    noItems.Destroy();

    // A broken value is refused with a log; the other key is still read.
    ASSERT_TRUE(bags->Save(&record));
    const uint8_t junk[] = {9, 0, 1};
    record.SetBinary("itemcd", junk, 3);
    RecordingContainer broken(nullptr, nullptr);
    // Load reports the failure even though the bags were read, so a false result does not mean an
    // empty container.
    EXPECT_FALSE(broken.Load(&record));
    EXPECT_NE(broken.GetItem(0, 2, 3), nullptr);
    broken.Destroy();
}

// The key is the class's TypeCDId where one is set, else the class id. The fixture adds no class
// 31337, and that id also comes back unchanged.
TEST_F(ItemContainer, CooldownKeysShareByTypeId) {
    EXPECT_EQ(CItemContainer::GetCooldownKey(POTION), 900);
    EXPECT_EQ(CItemContainer::GetCooldownKey(CONTAINER_HERB), CONTAINER_HERB);
    EXPECT_EQ(CItemContainer::GetCooldownKey(31337), 31337);
    bags->SetCooldownEnd(POTION, 1234);
    EXPECT_EQ(bags->GetCooldownEnd(ELIXIR), 1234u);
}

TEST_F(ItemContainer, CanAddItemRefusesASecondSingleItem) {
    std::unique_ptr<CItemInstance> ring = system.CreateItem(RING);
    EXPECT_TRUE(bags->CanAddItem(ring.get()));
    ASSERT_TRUE(bags->AddItem(ring, nullptr, nullptr, nullptr, true, 0));
    std::unique_ptr<CItemInstance> second = system.CreateItem(RING);
    EXPECT_FALSE(bags->AddItem(second, nullptr, nullptr, nullptr, true, 0));
    EXPECT_EQ(bags->GetLastError(), "MSG_ITEM_SINGLE");
    // A null item is refused with the same text as a full bag.
    EXPECT_FALSE(bags->CanAddItem(nullptr));
    EXPECT_EQ(bags->GetLastError(), "MSG_ITEM_FULL");
}

// Bag 0 is unaffected by the rent while bag 2 depends on it. A bagRent of 1 has run out, 0 sets no
// end, and an owner that is not a user is not held to it.
TEST_F(ItemContainer, RentedBagsExpireForUsersOnly) {
    bags->AddBag(0, 6);   // bag 2: a second normal bag
    CItemInstance* first = Put(CONTAINER_HERB, 0, 0, 0);
    CItemInstance* second = Put(CONTAINER_HERB, 2, 0, 0);
    owner.bagRent = 1;   // long past
    EXPECT_TRUE(bags->CanTradeItem(first));
    EXPECT_FALSE(bags->CanTradeItem(second));
    EXPECT_FALSE(bags->CanSellItem(second));
    owner.user = false;
    EXPECT_TRUE(bags->CanTradeItem(second));
    owner.user = true;
    owner.bagRent = 0;
    EXPECT_TRUE(bags->CanTradeItem(second));
    // Binding stops a trade but not a sale to the shop.
    first->m_Bind = 1;
    EXPECT_FALSE(bags->CanTradeItem(first));
    EXPECT_TRUE(bags->CanSellItem(first));
}

TEST_F(ItemContainer, ItemUseBeginStartsThePublicCooldownAndEndClearsThePosition) {
    // The lookup returns a const class, so the cast is needed to give this one a public cooldown
    // the test can recognise.
    const_cast<CItemClass*>(system.FindItemClass(POTION))->m_ReleaseParam.PublicCDTime = 1500;
    Put(POTION, 0, 1, 1);
    bags->ItemUseBegin(0, 1, 1, nullptr);
    EXPECT_EQ(owner.publicCdSet, 1500);
    EXPECT_NE(bags->GetUsingItem(), nullptr);
    bags->ItemUseEnd(1);
    EXPECT_EQ(bags->GetUsingItem(), nullptr);
    EXPECT_TRUE(bags->GetUsingPos().IsNone());
}

}  // namespace
