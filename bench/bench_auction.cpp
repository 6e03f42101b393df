// Command 302 with a page of 48 listings, each carrying an item: the records
// read into the browse results (the items of the page before released) and
// the browse form's page of rows built again from them. The goal is under
// 2 ms for the whole.
#include "auc_common.h"
#include "gs_auction_clt.h"
#include "gs_item_system.h"
#include "qv_mem_packet.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int32_t SWORD = 100;

CGsItem& System() {
    static CGsItem system;
    static const bool ready = [] {
        SetItemSystem(&system);
        auto row = std::make_unique<CItemClass>();
        row->ID = SWORD;
        row->Name = "sword";
        row->Icon = "ic_1.bmp";
        row->m_bCanTrade = true;
        system.AddItemClass(std::move(row));
        return true;
    }();
    (void)ready;
    return system;
}

void BM_BrowsePageOfFortyEight(benchmark::State& state) {
    CGsItem& items = System();
    qv_base::QvMemPacket wire(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    wire.BeginWrite();
    for (uint64_t id = 1; id <= uint64_t(auc::PAGE); ++id) {
        SAuctionItem a;
        a.auctionItemId = id;
        a.item = items.CreateItem(SWORD);
        a.ownerName = "a seller of the house";
        a.bidPrice = a.basePrice = uint32_t(id * 1234);
        a.uniquePrice = id % 2 == 0 ? uint32_t(id * 5000) : 0;
        a.duration = 24;
        if (!a.Serialize(&wire)) state.SkipWithError("the page does not write");
        a.ReleaseItem();
    }
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    std::vector<SAuctionItem> results;
    auc::SAucList list;
    for (auto _ : state) {
        if (!in.LoadData(wire.GetBuffer(), wire.GetContentBytes(), wire.GetBitBuffer(), wire.GetContentBits()))
            state.SkipWithError("the page does not load");
        for (SAuctionItem& a : results) a.ReleaseItem();
        results.clear();
        if (!auction_wire::ReadBrowseRecords(in, uint32_t(auc::PAGE), results)) state.SkipWithError("the page does not read");
        list.Fill(results, true, 480, auc::ERowKind::Browse, nullptr);
        benchmark::DoNotOptimize(list);
    }
    for (SAuctionItem& a : results) a.ReleaseItem();
    state.SetItemsProcessed(state.iterations() * int64_t(auc::PAGE));
}
BENCHMARK(BM_BrowsePageOfFortyEight)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
