// The shop's packets: the limited stock round trip and its refusals, the id
// lists of purchases and sales.
#include "gs_business_wire.h"

#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv_base::QvMemPacket;

// Loads the written bytes into a fresh packet, as a receiver would. cut drops that many bytes from
// the end to imitate a truncated one.
QvMemPacket Reading(const QvMemPacket& out, int32_t cut = 0) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, 8);
    EXPECT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes() - cut, nullptr, 0));
    return in;
}

// Gives the item fields distinct values, so two fields swapped on the wire would show up. The
// level offset is negative to prove that its sign survives.
SLimitItem Limited(int32_t classId, int32_t stock, int32_t max, int32_t period, uint32_t elapsed) {
    SLimitItem item;
    item.spec.classId = classId;
    item.spec.attribId = 3;
    item.spec.levelOffset = -2;
    item.spec.bind = 1;
    item.spec.lifetime = 3600;
    item.spec.value6 = 4;      // force
    item.spec.value7 = 2;      // its level
    item.spec.value8 = 5;      // row
    item.spec.value9 = 6;      // column
    item.spec.value10 = 700;   // contribution
    item.stock = stock;
    item.maxStock = max;
    item.interval = period;
    item.elapsed = elapsed;
    return item;
}

TEST(ShopWire, LimitedStockRoundTripsWithThirtyEightBytesAnEntry) {
    SShopStock stock;
    stock.name = "stall";
    stock.items = {Limited(2003, 1, 5, 60000, 1500), Limited(2101, 0, 2, 0, 0)};
    QvMemPacket out(QvMemPacket::MAX_BYTES, 8);
    out.BeginWrite();
    ASSERT_TRUE(WriteShopStock(out, stock));
    // The header takes 12 bytes: a 2-byte length, "stall" with its terminator, and the 4-byte
    // count. Two entries of 38 follow, 88 in all.
    EXPECT_EQ(out.GetContentBytes(), 2 + 6 + 4 + 2 * SHOP_LIMIT_ENTRY_BYTES);
    // The counters in their wire order: stock, elapsed, max stock, period.
    const uint8_t* entry = out.GetBuffer() + 12;
    EXPECT_EQ(entry[0], 1);
    // Low byte first: 1500 is 0xDC + 5 * 256.
    EXPECT_EQ(entry[4] | entry[5] << 8, 1500);
    EXPECT_EQ(entry[8], 5);
    EXPECT_EQ(entry[12] | entry[13] << 8 | entry[14] << 16, 60000);

    QvMemPacket in = Reading(out);
    SShopStock back;
    ASSERT_TRUE(ReadShopStock(in, back));
    EXPECT_EQ(back.name, "stall");
    ASSERT_EQ(back.items.size(), 2u);
    const SLimitItem& first = back.items[0];
    EXPECT_EQ(first.stock, 1);
    EXPECT_EQ(first.elapsed, 1500u);
    EXPECT_EQ(first.maxStock, 5);
    EXPECT_EQ(first.interval, 60000);
    EXPECT_EQ(first.spec.classId, 2003);
    EXPECT_EQ(first.spec.levelOffset, -2);
    EXPECT_EQ(ShopItemForceId(first.spec), 4);
    EXPECT_EQ(ShopItemForceLevel(first.spec), 2);
    EXPECT_EQ(ShopItemRow(first.spec), 5);
    EXPECT_EQ(ShopItemColumn(first.spec), 6);
    EXPECT_EQ(ShopItemContribution(first.spec), 700);
    // The second entry never restocks, and its period of 0 must come back as 0.
    EXPECT_EQ(back.items[1].interval, 0);
}

// Each case fails at the count check. One byte short leaves 37 bytes, and 37 / 38 allows no entry;
// the full 38 bytes allow one, so a count of 2 is refused.
TEST(ShopWire, ABrokenStockIsRefusedAndLeavesTheOldOne) {
    SShopStock stock;
    stock.name = "stall";
    stock.items = {Limited(2003, 1, 5, 60000, 0)};
    QvMemPacket good(QvMemPacket::MAX_BYTES, 8);
    good.BeginWrite();
    ASSERT_TRUE(WriteShopStock(good, stock));

    struct Case {
        const char* name;
        int32_t count;   // written over the true count (-1 keeps it)
        int32_t cut;     // bytes cut off the end
    };
    const Case cases[] = {
        {"one byte short", -1, 1},
        {"a count past the bytes", 2, 0},
        {"a huge count", 0x7fffffff, 0},
        {"a negative count", -5, 0},
        {"over 48 entries", 49, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvMemPacket out(good);
        if (c.count != -1) {
            // The count follows the 2-byte length and the 6 bytes of the name. It is patched low
            // byte first, so -5 becomes FB FF FF FF.
            uint8_t* count = out.GetBuffer() + 8;
            for (int i = 0; i < 4; ++i) count[i] = uint8_t(uint32_t(c.count) >> (8 * i));
        }
        QvMemPacket in = Reading(out, c.cut);
        // Starts with recognisable old content, because a failed read must change neither the name
        // nor the items.
        SShopStock kept;
        kept.name = "old";
        kept.items = {Limited(1, 9, 9, 1, 0)};
        EXPECT_FALSE(ReadShopStock(in, kept));
        EXPECT_EQ(kept.name, "old");
        ASSERT_EQ(kept.items.size(), 1u);
        EXPECT_EQ(kept.items[0].spec.classId, 1);
    }
}

TEST(ShopWire, IdListsAreBoundedByTheirMaximumAndTheBytes) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, 8);
    out.BeginWrite();
    ASSERT_TRUE(WriteIdList(out, {3, 50}));
    const std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    // A 4-byte count, then 4 bytes per id, low byte first.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 0, 0, 0, 3, 0, 0, 0, 0x32, 0, 0, 0}));
    std::vector<int32_t> ids;
    QvMemPacket in = Reading(out);
    ASSERT_TRUE(ReadIdList(in, ids));
    EXPECT_EQ(ids, (std::vector<int32_t>{3, 50}));

    // One byte less leaves 7 after the count, room for a single id. ids still holds 3 and 50 from
    // the read before, so finding it empty proves that a failed read clears it.
    QvMemPacket shortList = Reading(out, 1);
    EXPECT_FALSE(ReadIdList(shortList, ids));
    EXPECT_TRUE(ids.empty());
    // One over SHOP_LIST_MAX with all the bytes present, so only the maximum can refuse it.
    std::vector<int32_t> many(25, 7);
    QvMemPacket big(QvMemPacket::MAX_BYTES, 8);
    big.BeginWrite();
    ASSERT_TRUE(WriteIdList(big, many));
    QvMemPacket bigIn = Reading(big);
    EXPECT_FALSE(ReadIdList(bigIn, ids)) << "over the 24 a cart or a sale list holds";
}

}  // namespace
