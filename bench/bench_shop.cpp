// The shop's per-frame and per-packet work: the restock tick of 200 visited
// NPC stocks (each with two limited entries, half of them refilling), which
// runs every frame whatever window is open, and the reading of a full
// limited stock packet (48 entries). The goal of the tick is under 0.1 ms a
// frame.
#include "gs_business.h"
#include "gs_business_wire.h"
#include "qv_mem_packet.h"

#include <benchmark/benchmark.h>

namespace {

class CBenchBusiness final : public CGameSystemBusiness {
public:
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

SLimitItem Limited(int32_t stock, int32_t max) {
    SLimitItem item;
    item.spec.classId = 2003;
    item.stock = stock;
    item.maxStock = max;
    item.interval = 60000;
    return item;
}

void BM_RestockTwoHundredStocks(benchmark::State& state) {
    CBenchBusiness business;
    for (int32_t npc = 1; npc <= 200; ++npc) {
        SShopStock& stock = business.GetStocks()[npc];
        stock.items = {Limited(npc % 2 == 0 ? 5 : 0, 5), Limited(2, 2)};
    }
    for (auto _ : state) {
        business.Tick(16);
        // Keep the refilling half refilling.
        if (business.GetStocks()[1].items[0].stock >= 5)
            for (auto& [npc, stock] : business.GetStocks()) stock.items[0].stock = 0;
    }
}
BENCHMARK(BM_RestockTwoHundredStocks);

void BM_ReadFullLimitedStock(benchmark::State& state) {
    SShopStock stock;
    stock.name = "stock";
    for (size_t i = 0; i < SHOP_MAX_ITEMS; ++i) stock.items.push_back(Limited(1, 5));
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, 8);
    out.BeginWrite();
    (void)WriteShopStock(out, stock);
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, 8);
    (void)in.LoadData(out.GetBuffer(), out.GetContentBytes(), nullptr, 0);
    SShopStock read;
    for (auto _ : state) {
        in.BeginRead();
        benchmark::DoNotOptimize(ReadShopStock(in, read));
    }
}
BENCHMARK(BM_ReadFullLimitedStock);

}  // namespace

