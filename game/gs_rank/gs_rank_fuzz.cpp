// Reads arbitrary bytes as a level ranking page, an equipment page and an
// equipment group, and checks that the counts kept stay within the arrays.
#include "gs_item_class.h"
#include "gs_item_system.h"
#include "gs_rank.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64000) return 0;
    // Kept across calls, so the class is added once, on the first input.
    static CGsItem items;
    static bool made = false;
    if (!made) {
        made = true;
        auto row = std::make_unique<CItemClass>();
        row->ID = 1;
        row->Name = "fuzz";
        (void)items.AddItemClass(std::move(row));
    }
    SetItemSystem(&items);
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        SRankLevPage page;
        (void)page.Serialize(&packet);
        // A failed read is a normal outcome here, so its result is dropped; a count outside 0..22
        // aborts, which the fuzzer reports as a crash.
        if (page.nLineCount < 0 || page.nLineCount > RANK_PAGE_LINES) std::abort();
    }
    // Each reader gets the same bytes loaded afresh, since the read before has moved through the
    // packet.
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        SRankEquipPage page;
        (void)page.Serialize(&packet);
        if (page.nLineCount < 0 || page.nLineCount > RANK_PAGE_LINES) std::abort();
    }
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        SRankEquipGroup group;
        (void)group.Serialize(&packet);
        if (group.nPageCount < 0 || group.nPageCount > RANK_GROUP_PAGES) std::abort();
    }
    // The page and the group have left their scopes by now, so items they held went back while the
    // item system was still installed.
    SetItemSystem(nullptr);
    return 0;
}
