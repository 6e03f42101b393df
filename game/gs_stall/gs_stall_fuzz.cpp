// Reads arbitrary bytes as a stall and as a stall's message page: a refused
// record is left empty, and a page never holds more than its count.
#include "gs_item_class.h"
#include "gs_item_system.h"
#include "gs_stall.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64000) return 0;
    static CGsItem items;
    static bool made = false;
    if (!made) {
        made = true;
        auto row = std::make_unique<CItemClass>();
        row->ID = 1;
        (void)items.AddItemClass(std::move(row));
    }
    SetItemSystem(&items);
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        SStall stall;
        if (!stall.Serialize(&packet) && !stall.items.empty()) std::abort();
    }
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        SStallTalkPage page;
        const int ok = page.Serialize(&packet);
        if (!ok && (page.nCount != 0 || !page.items.empty())) std::abort();
        if (ok && page.items.size() != size_t(page.nCount)) std::abort();
    }
    SetItemSystem(nullptr);
    return 0;
}
