// Reads arbitrary bytes as a limited stock and as an id list. Checks that a
// stock that reads keeps at most 48 entries and round-trips, and that an id
// list never holds more ids than allowed.
#include "gs_business_wire.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(qv_base::QvMemPacket::MAX_BYTES)) return 0;
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, 8);
    if (!in.LoadData(data, int32_t(size), nullptr, 0)) return 0;
    SShopStock stock;
    if (ReadShopStock(in, stock)) {
        if (stock.items.size() > SHOP_MAX_ITEMS) std::abort();
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, 8);
        out.BeginWrite();
        if (!WriteShopStock(out, stock)) std::abort();
        qv_base::QvMemPacket back(qv_base::QvMemPacket::MAX_BYTES, 8);
        if (!back.LoadData(out.GetBuffer(), out.GetContentBytes(), nullptr, 0)) std::abort();
        SShopStock again;
        if (!ReadShopStock(back, again) || again.items.size() != stock.items.size()) std::abort();
    }
    in.BeginRead();
    std::vector<int32_t> ids;
    if (ReadIdList(in, ids) && ids.size() > size_t(SHOP_LIST_MAX)) std::abort();
    return 0;
}
