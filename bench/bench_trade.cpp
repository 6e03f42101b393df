// The trade window's per-frame money and points sync: the three money
// entries parsed and checked against the purse, the formatted texts
// compared, the points entry checked against the balance, every frame while
// the window shows. Measured on quiet frames and on frames where the player
// typed a new amount (which also sends one change). The goal is under 0.1 ms
// a frame.
#include "bench_gs_harness.h"
#include "gs_trade_clt.h"

#include "game_user.h"
#include "qvui_widget.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemUserTradeClt::s_classType};

using bench_gs::CBenchHarness;

CBenchHarness* Harness() {
    static CBenchHarness* harness = [] {
        auto* made = new CBenchHarness("trade bench");   // kept to the process's end
        made->StartDesktopOrAbort(QV_DATA_DIR);
        made->StartOrAbort("trade = CGameSystemUserTradeClt");
        made->user->GetAttr().Money = 50000;
        return made;
    }();
    return harness;
}

CGameSystemUserTradeClt* OpenTrade() {
    CBenchHarness* harness = Harness();
    auto* trade = dynamic_cast<CGameSystemUserTradeClt*>(harness->System("trade"));
    if (trade == nullptr || trade->GetWindow() == nullptr) std::abort();
    trade->BeginTrade(77);
    return trade;
}

void BM_TradeSyncQuietFrame(benchmark::State& state) {
    CGameSystemUserTradeClt* trade = OpenTrade();
    trade->GetOwnEntry(0)->SetText("1");
    trade->Tick(16);
    for (auto _ : state) trade->Tick(16);
    Harness()->sent.clear();
}
BENCHMARK(BM_TradeSyncQuietFrame);

void BM_TradeSyncTypedFrame(benchmark::State& state) {
    CGameSystemUserTradeClt* trade = OpenTrade();
    ui::QvUiWidget* gold = trade->GetOwnEntry(0);
    bool odd = false;
    for (auto _ : state) {
        gold->SetText(odd ? "1" : "2");
        odd = !odd;
        trade->Tick(16);
        if (Harness()->sent.size() > 4096) Harness()->sent.clear();
    }
    Harness()->sent.clear();
}
BENCHMARK(BM_TradeSyncTypedFrame);

}  // namespace
