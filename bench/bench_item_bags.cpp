// A full bag set: 16 bags of 36 cells filled by AddItem (half the items stack
// onto earlier ones), and a snapshot of the full set taken and rolled back.
// The goal is under 1 ms for each.
#include "gs_item_bag.h"
#include "gs_item_system.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int32_t STACKED = 100, SINGLE = 101;
constexpr int32_t CELLS = CItemBags::MAX_BAGS * CItemBag::MAX_CELLS;

CGsItem& System() {
    static CGsItem system;
    static const bool ready = [] {
        SetItemSystem(&system);
        for (int32_t id : {STACKED, SINGLE}) {
            auto row = std::make_unique<CItemClass>();
            row->ID = id;
            row->m_Type = id == STACKED ? 70 : 3;
            row->m_bCountable = id == STACKED;
            row->m_InitCount = 1;
            row->m_MaxCount = 2;
            system.AddItemClass(std::move(row));
        }
        return true;
    }();
    (void)ready;
    return system;
}

void FreshBags(CItemBags& bags) {
    bags.RemoveAllBags();
    for (int32_t i = 0; i < CItemBags::MAX_BAGS; ++i) bags.AddBag(0, CItemBag::MAX_CELLS);
}

// Items that fill every cell: pairs of stackable pieces (each pair shares a
// cell) and single items, alternating so stacks are found among full cells.
std::vector<std::unique_ptr<CItemInstance>> MakeItems() {
    std::vector<std::unique_ptr<CItemInstance>> items;
    for (int32_t cell = 0; cell < CELLS; ++cell) {
        if (cell % 2 == 0) {
            items.push_back(System().CreateItem(STACKED));
            items.push_back(System().CreateItem(STACKED));
        } else {
            items.push_back(System().CreateItem(SINGLE));
        }
    }
    return items;
}

void BM_FillSixteenBagsByAddItem(benchmark::State& state) {
    CItemBags bags;
    for (auto _ : state) {
        state.PauseTiming();
        FreshBags(bags);
        std::vector<std::unique_ptr<CItemInstance>> items = MakeItems();
        state.ResumeTiming();
        for (std::unique_ptr<CItemInstance>& item : items)
            if (!bags.AddItem(item)) state.SkipWithError("an item found no cell");
        benchmark::DoNotOptimize(bags.GetItemCount(true, true));
    }
    if (bags.GetItemCount(true, true) != CELLS) state.SkipWithError("the set is not full");
    bags.RemoveAllBags();
}
BENCHMARK(BM_FillSixteenBagsByAddItem)->Unit(benchmark::kMicrosecond);

void BM_SnapshotAndRollbackFullSet(benchmark::State& state) {
    CItemBags bags;
    FreshBags(bags);
    for (std::unique_ptr<CItemInstance>& item : MakeItems()) (void)bags.AddItem(item);
    for (auto _ : state) {
        const uint32_t serial = bags.TakeSnapshot();
        if (serial == 0 || !bags.RestoreSnapshot(serial)) state.SkipWithError("the snapshot failed");
        benchmark::DoNotOptimize(bags.GetItem(15, 5, 5));
    }
    bags.RemoveAllBags();
}
BENCHMARK(BM_SnapshotAndRollbackFullSet)->Unit(benchmark::kMicrosecond);

}  // namespace
