// Arbitrary bytes to the trade client: the first byte picks one of its
// server events, whose arguments the rest of the bytes are, as message 1014
// brings them (a partner item's network form among them). Between inputs the
// partner is a known player now and then and the money sync runs. The system
// must answer without a crash, an overrun or a hang, and keep the partner's
// offer within a player's 24 items.
#include "gs_harness.h"
#include "gs_trade_clt.h"

#include "game_client.h"
#include "gs_item_class.h"
#include "gs_item_system.h"
#include "qv_decl_shared_events.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_tradeClasses[] = {&CGameSystemUserTradeClt::s_classType};

struct CTradeFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CTradeFuzzHarness* TradeHarness() {
    static CTradeFuzzHarness* harness = [] {
        auto* made = new CTradeFuzzHarness();   // kept to the process's end
        made->SetUp();
        made->m_pDir = std::make_unique<qv_test::ScratchDir>("fuzz_trade");
        made->m_cwd.emplace(made->m_pDir->Path());
        // The item client shares the tables of a running item system: one
        // countable class and one not, so that offered items can be built.
        static CGsItem lender;
        for (int32_t id : {101, 102}) {
            auto row = std::make_unique<CItemClass>();
            row->ID = uint16_t(id);
            row->Name = "item" + std::to_string(id);
            row->m_bCountable = id == 101;
            row->m_InitCount = 1;
            row->m_MaxCount = id == 101 ? 20 : 1;
            (void)lender.AddItemClass(std::move(row));
        }
        SetItemSystem(&lender);
        if (!made->Start("item = CGsItemClt\ntrade = CGameSystemUserTradeClt")) {
            std::fprintf(stderr, "trade fuzz: the harness's world does not start\n%s", made->logText.c_str());
            std::abort();
        }
        return made;
    }();
    return harness;
}

const qv_base::QvEventDef* const TRADE_EVENTS[] = {
    &g_evs2c_request_trade,      &g_evs2c_begin_trade,     &g_evs2c_change_trade_money, &g_evs2c_change_trade_point,
    &g_evs2c_add_trade_item,     &g_evs2c_del_trade_item,  &g_evs2c_lock_trade,         &g_evs2c_other_lock_trade,
    &g_evs2c_unlock_trade,       &g_evs2c_other_unlock_trade, &g_evs2c_cancel_trade,    &g_evs2c_finish_trade,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CTradeFuzzHarness* harness = TradeHarness();
    auto* trade = dynamic_cast<CGameSystemUserTradeClt*>(harness->System("trade"));
    const uint16_t id = TRADE_EVENTS[data[0] % std::size(TRADE_EVENTS)]->GetRemoteID();
    std::vector<uint8_t> bytes = {uint8_t(id), uint8_t(id >> 8)};
    bytes.insert(bytes.end(), data + 1, data + size);
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
    (void)harness->client->GetClientSender().ReceiveEvent(&in, trade);
    // A request answered at once opens a box: answer it either way.
    while (!harness->boxes.empty()) {
        gs_harness::SHarnessBox box = harness->boxes.back();
        harness->boxes.pop_back();
        if ((size & 1) != 0 && box.onOk) box.onOk();
        if ((size & 1) == 0 && box.onCancel) box.onCancel();
    }
    trade->Tick(16);
    if (trade->GetPartnerItems().size() > size_t(CGameSystemUserTradeClt::OFFER_MAX) ||
        trade->GetOffer().size() > size_t(CGameSystemUserTradeClt::OFFER_MAX))
        std::abort();
    harness->sent.clear();
    return 0;
}
