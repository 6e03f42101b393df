#pragma once
// The shop's packets as both sides write and read them: the limited stock of
// an NPC ("s2c_open_npc_limit_shop": its name, a count, then per entry four
// counters and the 22-byte item form, 38 bytes each) and the id lists of a
// purchase or a sale ("c2s_buy_items", "c2s_sale_items": a count, then that
// many 32-bit values). Readers bound every count by the bytes left, so a lying
// count is refused before anything is kept. Main thread only.
#include "gs_business.h"

#include <cstdint>
#include <vector>

namespace qv_base {
class QvMemPacket;
}

// The bytes of one limited entry on the wire.
constexpr int32_t SHOP_LIMIT_ENTRY_BYTES = 38;
// The most ids one purchase or sale list carries: a cart holds 24 entries, a
// sale list 24 items.
constexpr int32_t SHOP_LIST_MAX = 24;

// Force id, least force level, grid place and guild contribution of a shop
// item: the last five values of its text form.
inline int16_t ShopItemForceId(const SShopItem& item) { return item.value6; }
inline uint8_t ShopItemForceLevel(const SShopItem& item) { return item.value7; }
inline uint8_t ShopItemRow(const SShopItem& item) { return item.value8; }      // 1..8; 0 placed by list order
inline uint8_t ShopItemColumn(const SShopItem& item) { return item.value9; }   // 1..6
inline int32_t ShopItemContribution(const SShopItem& item) { return item.value10; }

// The 22-byte item form: class id, attribute id, level offset, bind,
// lifetime, force id, force level, row, column, contribution.
bool WriteShopItem(qv_base::QvMemPacket& out, const SShopItem& item);
bool ReadShopItem(qv_base::QvMemPacket& in, SShopItem& item);

// Name, count, then per entry stock, elapsed, max stock, restock period and
// the item form.
bool WriteShopStock(qv_base::QvMemPacket& out, const SShopStock& stock);
// Fills stock only when the whole record reads: a count beyond the bytes
// left or beyond SHOP_MAX_ITEMS, a missing name or a short entry fails and
// leaves stock as it was.
bool ReadShopStock(qv_base::QvMemPacket& in, SShopStock& stock);

bool WriteIdList(qv_base::QvMemPacket& out, const std::vector<int32_t>& ids);
// A negative count, one over max or beyond the bytes left fails (ids cleared).
bool ReadIdList(qv_base::QvMemPacket& in, std::vector<int32_t>& ids, int32_t max = SHOP_LIST_MAX);
