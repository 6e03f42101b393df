/*
 * Exercises one CItemBag directly and whole CItemBags sets through placement, stacking, removal,
 * replacement, the two packet forms and the snapshot. The fixture's `bags` records hooks as text,
 * for example "update 0,0,1 1/43" for bag, row, column, change and reason, so tests clear the list
 * after their setup and then compare it exactly, order included. A successful add leaves the
 * caller's unique_ptr null, while a refused one leaves the item with the caller, and several tests
 * rely on both. Form tests rebuild a packet from its separate byte part and bit part, which lets
 * them shorten or extend a written set by hand.
 */
#include "gs_item_bag.h"

#include "gs_item_fake_owner.h"
#include "qv_dict.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t HERB = 6001;     // countable, stacks of up to 20
constexpr int32_t SWORD = 5001;    // not countable
constexpr int32_t LETTER = 6101;   // task item

// The base SetUp has to run first, since the classes are added to the system it prepares. The
// stack limit of 20 given to HERB decides the merge cases below.
struct ItemBags : ItemOwnerTest {
    void SetUp() override {
        ItemOwnerTest::SetUp();
        AddClass(HERB, 70, true, 1, 20);
        AddClass(SWORD, 1);
        AddClass(LETTER, 95)->m_bTaskItem = true;
    }
    // Writes the fields directly, with no limit check. The count is narrowed to a byte, so it must
    // stay within 0..255.
    std::unique_ptr<CItemInstance> Herb(int32_t count, int32_t bind = 0, uint32_t expire = 0) {
        std::unique_ptr<CItemInstance> item = system.CreateItem(HERB);
        item->m_Count = uint8_t(count);
        item->m_Bind = bind;
        item->m_ExpireTime = expire;
        return item;
    }
};

TEST_F(ItemBags, FindSlotForPrefersAStackAnywhereInTheBag) {
    CItemBag bag(2, 2);
    std::unique_ptr<CItemInstance> stack = Herb(3);
    // The stack sits in the last cell of the 2 x 2 bag. A plain row-major search would stop at the
    // empty cell (0,0), so getting (1,1) back proves that stacks are looked for before empty
    // cells.
    ASSERT_TRUE(bag.AddItemAt(stack, 1, 1));
    std::unique_ptr<CItemInstance> more = Herb(2);
    int32_t row = -1, column = -1;
    ASSERT_TRUE(bag.FindSlotFor(more.get(), &row, &column));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
    // The merge gives 3 + 2 = 5 pieces in one cell. The bag's item count stays 1 because it counts
    // occupied cells, not pieces.
    ASSERT_TRUE(bag.PutItem(more, &row, &column));
    EXPECT_EQ(more, nullptr);
    EXPECT_EQ(bag.GetItem(1, 1)->m_Count, 5);
    EXPECT_EQ(bag.GetItemCount(), 1);
}

TEST_F(ItemBags, StackingFollowsBindAndExpiry) {
    // Bind values 1 and 2 stack with each other in either order, but 0 stacks only with 0. The
    // held item has expiry 0, so any other expiry keeps the two apart. A merge must fit whole: 18
    // + 2 = 20 joins, while 19 + 2 = 21 goes to a new cell instead of filling up the first stack.
    struct Case {
        int32_t heldBind, newBind;
        uint32_t newExpire;
        int32_t heldCount, newCount;
        bool merges;
    } cases[] = {
        {1, 2, 0, 3, 2, true},   {2, 1, 0, 3, 2, true},  {0, 0, 0, 3, 2, true},   {0, 1, 0, 3, 2, false},
        {1, 0, 0, 3, 2, false},  {0, 0, 4000000000u, 3, 2, false},               {0, 0, 0, 19, 2, false},
        {0, 0, 0, 18, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heldBind << "/" << c.newBind << " expire " << c.newExpire << " counts "
                                        << c.heldCount << "+" << c.newCount);
        bags->RemoveAllBags();
        // Six cells make a single row. With the held stack in column 0, the returned column alone
        // tells a merge (0) from a new cell (1).
        bags->AddBag(0, 6);
        std::unique_ptr<CItemInstance> held = Herb(c.heldCount, c.heldBind);
        ASSERT_TRUE(bags->AddItemAt(held, 0, 0, 0, 0));
        std::unique_ptr<CItemInstance> incoming = Herb(c.newCount, c.newBind, c.newExpire);
        int32_t b = -1, r = -1, col = -1;
        ASSERT_TRUE(bags->AddItem(incoming, &b, &r, &col));
        EXPECT_EQ(col == 0, c.merges);
        EXPECT_EQ(bags->GetItemCount(true, false), c.merges ? 1 : 2);
    }
}

TEST_F(ItemBags, AddItemTakesAnEarlierBagsEmptyCellOverALaterBagsStack) {
    bags->RemoveAllBags();
    bags->AddBag(0, 2);
    bags->AddBag(0, 2);
    std::unique_ptr<CItemInstance> sword = system.CreateItem(SWORD);
    // The sword leaves bag 0 one empty cell and no stack. Bags are tried one after another, so the
    // herb settles at (0,0,1) and never reaches the stack of 3 in bag 1.
    ASSERT_TRUE(bags->AddItemAt(sword, 0, 0, 0, 0));
    std::unique_ptr<CItemInstance> stack = Herb(3);
    ASSERT_TRUE(bags->AddItemAt(stack, 1, 0, 0, 0));
    bags->hooks.clear();
    std::unique_ptr<CItemInstance> herb = Herb(1);
    int32_t b = -1, r = -1, c = -1;
    ASSERT_TRUE(bags->AddItem(herb, &b, &r, &c, true, 42));
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(bags->hooks, (std::vector<std::string>{"before_add 0,0,1 42", "added 0,0,1 42"}));
    // A merge reports the stack's cell with change +1.
    std::unique_ptr<CItemInstance> again = Herb(2);
    bags->hooks.clear();
    ASSERT_TRUE(bags->AddItem(again, &b, &r, &c, false, 43));
    // Two pieces joined, yet the change is 1, so a hook must not read it as the number of pieces.
    EXPECT_EQ(bags->hooks, (std::vector<std::string>{"update 0,0,1 1/43"}));
    EXPECT_EQ(again, nullptr);
}

TEST_F(ItemBags, TaskItemsAndNormalItemsKeepToTheirOwnBags) {
    bags->RemoveAllBags();
    bags->AddBag(0, 1);
    bags->AddBag(1, 1);
    std::unique_ptr<CItemInstance> letter = system.CreateItem(LETTER);
    int32_t b = -1;
    ASSERT_TRUE(bags->AddItem(letter, &b));
    EXPECT_EQ(b, 1);
    std::unique_ptr<CItemInstance> letter2 = system.CreateItem(LETTER);
    EXPECT_FALSE(bags->AddItem(letter2, &b));   // the normal bag has room, but not of its kind
    ASSERT_NE(letter2, nullptr);                  // still the caller's
    std::unique_ptr<CItemInstance> sword = system.CreateItem(SWORD);
    ASSERT_TRUE(bags->AddItem(sword, &b));
    EXPECT_EQ(b, 0);
    std::unique_ptr<CItemInstance> sword2 = system.CreateItem(SWORD);
    // The refused add leaves sword2 set, which is why the checked add that follows can use the
    // same item.
    EXPECT_FALSE(bags->AddItem(sword2, &b));
    // A checked add asks the container, which names the reason.
    EXPECT_FALSE(bags->AddItem(sword2, &b, nullptr, nullptr, true, 0));
    EXPECT_EQ(bags->GetLastError(), "MSG_ITEM_FULL");
}

TEST_F(ItemBags, RemoveItemsByClassTakesWholeStacksThenPartOfTheNext) {
    bags->RemoveAllBags();
    bags->AddBag(0, 4);
    std::unique_ptr<CItemInstance> three = Herb(3), four = Herb(4);
    ASSERT_TRUE(bags->AddItemAt(three, 0, 0, 0, 0));
    ASSERT_TRUE(bags->AddItemAt(four, 0, 0, 2, 0));
    bags->hooks.clear();
    // Asking for 5 takes the stack of 3 whole, then 2 of the 4, leaving 2. The emptied cell
    // reports the removal pair, while the reduced stack reports an update with change 0.
    EXPECT_EQ(bags->RemoveItemsByClass(HERB, 5, 9), 5);
    EXPECT_EQ(bags->GetItem(0, 0, 0), nullptr);
    ASSERT_NE(bags->GetItem(0, 0, 2), nullptr);
    EXPECT_EQ(bags->GetItem(0, 0, 2)->m_Count, 2);
    EXPECT_EQ(bags->hooks, (std::vector<std::string>{"before_remove 0,0,0 9", "removed 0,0,0 6001/9",
                                                     "update 0,0,2 0/9"}));
    // Only 2 pieces are left. They are taken and counted even though the request cannot be met, so
    // a caller that needs all or nothing must count first.
    EXPECT_EQ(bags->RemoveItemsByClass(HERB, 9, 9), 2);   // fewer than asked
    EXPECT_EQ(bags->RemoveItemsByClass(4242, 1, 9), 0);   // no such class
}

TEST_F(ItemBags, ConsumeOneRemovesTheLastPieceWithoutAnUpdate) {
    std::unique_ptr<CItemInstance> two = Herb(2);
    ASSERT_TRUE(bags->AddItemAt(two, 0, 1, 1, 0));
    bags->hooks.clear();
    ASSERT_TRUE(bags->ConsumeOne(0, 1, 1));
    ASSERT_TRUE(bags->ConsumeOne(0, 1, 1));
    EXPECT_FALSE(bags->ConsumeOne(0, 1, 1));
    // The first call goes from 2 to 1 and reports change -1. The second takes the last piece and
    // reports only the removal pair. The third finds an empty cell, fails and calls no hook. The
    // 100 is ITEM_REASON_CONSUME.
    EXPECT_EQ(bags->hooks, (std::vector<std::string>{"update 0,1,1 -1/100", "before_remove 0,1,1 100",
                                                     "removed 0,1,1 6001/100"}));
    // The counter stands at 1 after two successful calls, so it is not a count of pieces consumed.
    EXPECT_EQ(system.FindItemClass(HERB)->m_UseCounts[0], 1u);
}

TEST_F(ItemBags, SetItemAtWithTheSameRuntimeIdIsAnUpdate) {
    std::unique_ptr<CItemInstance> sword = system.CreateItem(SWORD);
    // Read before AddItemAt, which resets the pointer.
    const uint32_t id = sword->m_RuntimeId;
    ASSERT_TRUE(bags->AddItemAt(sword, 0, 0, 0, 0));
    std::unique_ptr<CItemInstance> copy = system.CreateItem(SWORD);
    // A created item has its own runtime id. Copying the old one is what makes SetItemAt treat the
    // item as an update; `other` below keeps its own and gets the four removal and add hooks.
    copy->m_RuntimeId = id;
    copy->m_Level = 9;
    bags->hooks.clear();
    ASSERT_TRUE(bags->SetItemAt(copy, 0, 0, 0, 7));
    EXPECT_EQ(bags->hooks, (std::vector<std::string>{"update 0,0,0 0/7"}));
    EXPECT_EQ(bags->GetItem(0, 0, 0)->m_Level, 9);
    std::unique_ptr<CItemInstance> other = system.CreateItem(SWORD);
    bags->hooks.clear();
    ASSERT_TRUE(bags->SetItemAt(other, 0, 0, 0, 7));
    EXPECT_EQ(bags->hooks.size(), 4u);   // removed, then added
    bags->hooks.clear();
    ASSERT_TRUE(bags->MoveItem(0, 0, 0, 1, 2, 3));
    // A move into an empty cell is still an exchange: one hook, with no removal or add.
    EXPECT_EQ(bags->hooks, (std::vector<std::string>{"exchange 0,0,0 1,2,3"}));
    EXPECT_EQ(bags->GetItem(0, 0, 0), nullptr);
    ASSERT_NE(bags->GetItem(1, 2, 3), nullptr);
    EXPECT_EQ(bags->GetItemCount(true, true), 1);
    // The position noted on the item must follow the move: bag 1, cell 2 x 6 + 3 = 15 packs to (2
    // << 16) | 15 = 131087.
    EXPECT_EQ(bags->GetItem(1, 2, 3)->m_nBagPos, CItemBags::MakeBagPos(1, 2 * 6 + 3));
}

// A bag set written in either form reads back the same items.
TEST_F(ItemBags, FormsRoundTripAndRefuseTruncation) {
    for (bool database : {false, true}) {
        SCOPED_TRACE(database ? "database" : "network");
        CItemBags source;
        // At 6 columns, 30 cells give 5 rows, so the herb at (4,5) is in the very last cell. The
        // 12 cells of the task bag give 2 rows.
        source.AddBag(0, 30);
        source.AddBag(1, 12);
        std::unique_ptr<CItemInstance> herb = Herb(7), sword = system.CreateItem(SWORD);
        sword->m_Level = 12;
        ASSERT_TRUE(source.AddItemAt(herb, 0, 4, 5, 0));
        ASSERT_TRUE(source.AddItemAt(sword, 1, 1, 2, 0));
        int32_t bits = 0;
        Bytes bytes = WriteForm(
            [&](qv_base::QvMemPacket* p) { return database ? source.SerializeDatabase(p) : source.Serialize(p); }, &bits);
        // The set is written a second time to get at the bit buffer, which is copied with its
        // length rounded up to whole bytes: 42 presence bits need (42 + 7) / 8 = 6.
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        out.BeginWrite();
        ASSERT_TRUE(database ? source.SerializeDatabase(&out) : source.Serialize(&out));
        Bytes bitBytes(out.GetBitBuffer(), out.GetBitBuffer() + (bits + 7) / 8);
        CItemBags back;
        auto in = ReadPacket(bytes, bitBytes, bits);
        ASSERT_TRUE(database ? back.SerializeDatabase(in.get()) : back.Serialize(in.get()));
        ASSERT_EQ(back.GetBagCount(), 2);
        EXPECT_EQ(back.GetBag(0)->GetRows(), 5);
        EXPECT_EQ(back.GetBag(1)->m_Kind, 1);
        ASSERT_NE(back.GetItem(0, 4, 5), nullptr);
        EXPECT_EQ(back.GetItem(0, 4, 5)->m_Count, 7);
        EXPECT_EQ(back.GetItem(1, 1, 2)->m_Level, 12);
        EXPECT_EQ(back.GetItemCount(true, true), 2);
        // Cut short: refused, and what was read so far is freed with the set.
        Bytes cut(bytes.begin(), bytes.end() - 3);
        // The bit part stays complete, so the refusal must come from the missing three bytes.
        auto shortIn = ReadPacket(cut, bitBytes, bits);
        CItemBags partial;
        EXPECT_FALSE(database ? partial.SerializeDatabase(shortIn.get()) : partial.Serialize(shortIn.get()));
    }
}

TEST_F(ItemBags, AFormWithSeventeenBagsKeepsSixteenAndFreesTheRest) {
    // 17 bags of one cell, each holding an item: the 17th is read and freed.
    Bytes bytes{17};
    Bytes bits(3, 0);
    CItemBags source;
    for (int32_t i = 0; i < 16; ++i) source.AddBag(0, 1);
    for (int32_t i = 0; i < 16; ++i) {
        std::unique_ptr<CItemInstance> sword = system.CreateItem(SWORD);
        ASSERT_TRUE(source.AddItemAt(sword, i, 0, 0, 0));
    }
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(source.SerializeDatabase(&out));
    // Append a 17th bag: the same bytes as the first.
    Bytes body(out.GetBuffer() + 1, out.GetBuffer() + out.GetContentBytes());
    // The body starts after the count byte. Dividing by 16 gives one bag's length only because the
    // 16 bags are alike, each one cell with a plain sword.
    const size_t perBag = body.size() / 16;
    bytes.insert(bytes.end(), body.begin(), body.end());
    bytes.insert(bytes.end(), body.begin(), body.begin() + std::ptrdiff_t(perBag));
    // One presence bit per bag, lowest bit first: bag 8 is bit 0 of byte 1, bag 16 is bit 0 of
    // byte 2, hence the three bytes.
    for (int32_t i = 0; i < 17; ++i) bits[size_t(i / 8)] |= uint8_t(1 << (i % 8));
    auto in = ReadPacket(bytes, bits, 17);
    CItemBags back;
    ASSERT_TRUE(back.SerializeDatabase(in.get()));
    EXPECT_EQ(back.GetBagCount(), 16);
    EXPECT_EQ(back.GetItemCount(true, true), 16);
    std::unique_ptr<CItemBag> extra = std::make_unique<CItemBag>();
    EXPECT_FALSE(back.AddBag(extra));
    EXPECT_NE(extra, nullptr);
}

TEST_F(ItemBags, ABagFormOfSevenRowsKeepsThePreviousSize) {
    CItemBag bag(2, 3);
    // Kind 0, 7 rows, 3 columns. The bad size does not fail the read; the bag stays 2 x 3, which
    // the 6 zero presence bits below match.
    Bytes bytes{0, 7, 3};
    auto in = ReadPacket(bytes, Bytes(1, 0), 6);
    ASSERT_TRUE(bag.Serialize(in.get()));
    EXPECT_EQ(bag.GetRows(), 2);
    EXPECT_EQ(bag.GetColumns(), 3);
    EXPECT_FALSE(bag.SetSize(0, 3));
    std::unique_ptr<CItemInstance> sword = system.CreateItem(SWORD);
    ASSERT_TRUE(bag.AddItemAt(sword, 1, 2));
    EXPECT_FALSE(bag.SetSize(1, 6));   // the item would fall outside
    // Widening leaves the sword where it is, because cells are indexed with a fixed stride of 6:
    // (1,2) is index 8 at any size.
    EXPECT_TRUE(bag.SetSize(2, 6));
}

// A full set of 16 bags of 36 items fits the snapshot and rolls back whole,
// each item with its runtime id.
TEST_F(ItemBags, SnapshotOfAFullSetRollsBackWhole) {
    bags->RemoveAllBags();
    for (int32_t i = 0; i < 16; ++i) bags->AddBag(0, 36);
    for (int32_t i = 0; i < 16 * 36; ++i) {
        // Counts run from 1 to 19, under the stack limit. Item 0 has count 1, the value expected
        // after the rollback, and item 121 lands at (3,2,1), the cell removed below.
        std::unique_ptr<CItemInstance> herb = Herb(1 + i % 19);
        herb->m_Level = uint8_t(i % 200);
        ASSERT_TRUE(bags->AddItemAt(herb, i / 36, (i % 36) / 6, i % 6, 0));
    }
    const uint32_t firstId = bags->GetItem(3, 2, 1)->m_RuntimeId;
    const uint32_t serial = bags->TakeSnapshot();
    ASSERT_NE(serial, 0u);
    // A wrong serial is refused without using up the snapshot, since the right one still works
    // afterwards.
    EXPECT_FALSE(bags->RestoreSnapshot(serial + 1));
    ASSERT_TRUE(bags->RemoveItemAt(3, 2, 1, 0));
    // Changes the item behind the bags' back, without a hook. The rollback must undo this as well
    // as the removal.
    bags->GetItem(0, 0, 0)->m_Count = 99;
    ASSERT_TRUE(bags->RestoreSnapshot(serial));
    EXPECT_EQ(bags->GetItemCount(true, true), 16 * 36);
    ASSERT_NE(bags->GetItem(3, 2, 1), nullptr);
    EXPECT_EQ(bags->GetItem(3, 2, 1)->m_RuntimeId, firstId);
    EXPECT_EQ(bags->GetItem(0, 0, 0)->m_Count, 1);
    EXPECT_FALSE(bags->RestoreSnapshot(serial));   // used once
}

TEST_F(ItemBags, ASnapshotThatCannotBeWrittenWholeIsRefused) {
    bags->RemoveAllBags();
    for (int32_t i = 0; i < 16; ++i) bags->AddBag(0, 36);
    // Items with long binary parameters: the set exceeds the packet's 64000 bytes.
    for (int32_t i = 0; i < 16 * 36; ++i) {
        std::unique_ptr<CItemInstance> sword = system.CreateItem(SWORD);
        SBinParam param;
        // 576 items x 200 bytes is 115200 bytes of parameters alone. The length must match the
        // array allocated on the next line.
        param.m_Length = 200;
        param.m_pData = std::make_unique<uint8_t[]>(200);
        sword->m_BinParam.push_back(std::move(param));
        ASSERT_TRUE(bags->AddItemAt(sword, i / 36, (i % 36) / 6, i % 6, 0));
    }
    EXPECT_EQ(bags->TakeSnapshot(), 0u);
    // 0 is what a failed TakeSnapshot returns, so it must never be accepted as a serial, even when
    // no snapshot is held.
    EXPECT_FALSE(bags->RestoreSnapshot(0));
    qv_base::QvDict record;
    EXPECT_FALSE(bags->Save(&record));   // a failed write is an error, never a truncated record
}

}  // namespace
