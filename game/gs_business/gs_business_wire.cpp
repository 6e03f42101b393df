/*
 * Turns shop items, limited stocks and id lists into packet bytes and back. Writers and readers go
 * through the fields in the same order, so a change to one must be made in the other. The list
 * readers check the count against the bytes left before they allocate, and mark the packet as
 * failed when it cannot be true.
 */
#include "gs_business_wire.h"

#include "qv_mem_packet.h"

#include <string>

namespace {

// Measured from the current read position, so it must be called after the count has been read.
int32_t BytesLeft(const qv_base::QvMemPacket& in) { return in.GetByteLimit() - in.GetBytePos(); }

}  // namespace

bool WriteShopItem(qv_base::QvMemPacket& out, const SShopItem& item) {
    return out.WriteValue(item.classId) && out.WriteValue(item.attribId) && out.WriteValue(item.levelOffset) &&
           out.WriteValue(item.bind) && out.WriteValue(item.lifetime) && out.WriteValue(item.value6) &&
           out.WriteValue(item.value7) && out.WriteValue(item.value8) && out.WriteValue(item.value9) &&
           out.WriteValue(item.value10);
}

bool ReadShopItem(qv_base::QvMemPacket& in, SShopItem& item) {
    // Reading into a local keeps the caller's item unchanged when the packet ends midway.
    SShopItem read;
    if (!(in.ReadValue(read.classId) && in.ReadValue(read.attribId) && in.ReadValue(read.levelOffset) &&
          in.ReadValue(read.bind) && in.ReadValue(read.lifetime) && in.ReadValue(read.value6) &&
          in.ReadValue(read.value7) && in.ReadValue(read.value8) && in.ReadValue(read.value9) &&
          in.ReadValue(read.value10)))
        return false;
    item = read;
    return true;
}

// The number of entries is not limited here, but ReadShopStock refuses more than SHOP_MAX_ITEMS.
bool WriteShopStock(qv_base::QvMemPacket& out, const SShopStock& stock) {
    if (!out.WriteString(stock.name.c_str()) || !out.WriteValue(int32_t(stock.items.size()))) return false;
    for (const SLimitItem& item : stock.items) {
        if (!(out.WriteValue(item.stock) && out.WriteValue(item.elapsed) && out.WriteValue(item.maxStock) &&
              out.WriteValue(item.interval) && WriteShopItem(out, item.spec)))
            return false;
    }
    return true;
}

bool ReadShopStock(qv_base::QvMemPacket& in, SShopStock& stock) {
    const char* name = nullptr;
    int32_t count = 0;
    if (!in.ReadString(name) || !in.ReadValue(count)) return false;
    // A count is believed only as far as the bytes that follow can hold it.
    if (count < 0 || count > int32_t(SHOP_MAX_ITEMS) || count > BytesLeft(in) / SHOP_LIMIT_ENTRY_BYTES) {
        in.SetError();
        return false;
    }
    std::vector<SLimitItem> items(static_cast<size_t>(count));
    for (SLimitItem& item : items) {
        if (!(in.ReadValue(item.stock) && in.ReadValue(item.elapsed) && in.ReadValue(item.maxStock) &&
              in.ReadValue(item.interval) && ReadShopItem(in, item.spec)))
            return false;
    }
    // Reached only after every entry has read, so a failure above leaves the old name and items
    // together.
    stock.name = name;
    stock.items = std::move(items);
    return true;
}

bool WriteIdList(qv_base::QvMemPacket& out, const std::vector<int32_t>& ids) {
    if (!out.WriteValue(int32_t(ids.size()))) return false;
    for (int32_t id : ids)
        if (!out.WriteValue(id)) return false;
    return true;
}

bool ReadIdList(qv_base::QvMemPacket& in, std::vector<int32_t>& ids, int32_t max) {
    ids.clear();
    int32_t count = 0;
    if (!in.ReadValue(count)) return false;
    // Dividing the bytes left avoids the overflow that count * 4 could cause. With 7 bytes left, 7
    // / 4 = 1, so a count of 2 is refused.
    if (count < 0 || count > max || count > BytesLeft(in) / 4) {
        in.SetError();
        return false;
    }
    ids.resize(size_t(count));
    for (int32_t& id : ids)
        if (!in.ReadValue(id)) {
            // Drops the ids already read, so the caller never sees half a list.
            ids.clear();
            return false;
        }
    return true;
}
