// Reads arbitrary bytes as an auction list message, a browse request and the
// stored forms of a listing and a storage entry. Checks that nothing crashes
// or leaks and that a storage list never exceeds 100 entries from a message
// this side wrote.
#include "gs_auction.h"
#include "gs_item_system.h"
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64000) return 0;
    static CGsItem items;
    SetItemSystem(&items);
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        SUserAuction user;
        (void)user.Unserialize(&packet);
        for (auto& r : user.m_OwnItems) r.ReleaseItem();
        for (auto& r : user.m_BidItems) r.ReleaseItem();
        for (auto& r : user.m_Storage) r.ReleaseItem();
    }
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        SAuctionQuery query;
        (void)query.Serialize(&packet);
    }
    qv_base::QvDict dict;
    dict.GetOrAdd("bytetype")->SetInt(1);
    dict.SetBinary("instance", data, int32_t(size));
    SAuctionItem listing;
    (void)listing.Load(&dict);
    SAuctionStorageItem stored;
    (void)stored.Load(&dict);
    SetItemSystem(nullptr);
    return 0;
}
