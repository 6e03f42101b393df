// Arbitrary bytes to the warehouse client on the sample interface: the first
// byte picks one of the warehouse's server events, whose arguments the rest
// of the bytes are, as message 1014 brings them (counts, positions and item
// packets out of range included). The client must answer without a crash,
// an overrun or a hang; the warehouse keeps its money within the maximum and
// the windows show at most the six rented bags.
#include "gs_bank_clt.h"
#include "gs_harness.h"
#include "ui_bank.h"

#include "game_client.h"
#include "game_user.h"
#include "gs_item_bank.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_system.h"
#include "qv_decl_shared_events.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        // Item tables of two classes (a stack and a single piece), given to the item client.
        static CGsItem lender;
        for (int32_t id : {100, 200}) {
            auto row = std::make_unique<CItemClass>();
            row->ID = id;
            row->m_bCountable = id == 100;
            row->m_MaxCount = id == 100 ? 20 : 1;
            row->Icon = "ic_1001.bmp";
            (void)lender.AddItemClass(std::move(row));
        }
        SetItemSystem(&lender);
        if (!made->StartDesktop(QV_DATA_DIR) ||
            !made->Start("chat = CHarnessChatSystem\nitem = CGsItemClt\nbank = CGsBankClt")) {
            std::fprintf(stderr, "bank fuzz: the harness's world does not start\n%s", made->logText.c_str());
            std::abort();
        }
        made->user->GetItems()->InitDefaultBags();
        return made;
    }();
    return harness;
}

const qv_base::QvEventDef* const EVENTS[] = {
    &g_evdaz_bank_data,          &g_evdaz_bank_timelimit,   &g_evdaz_bank_money_updated,
    &g_evdaz_bank_item_update,   &g_evdaz_bank_item_exchange_grid, &g_evdaz_bank_item_removed,
    &g_evdaz_bank_item_added,    &g_evdaz_bank_pw,          &g_evdaz_bank_set_pw,
    &g_evdaz_bank_set_pw_ret,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CFuzzHarness* harness = Harness();
    CGsBankClt* bank = GetBankClt();
    const uint16_t id = EVENTS[data[0] % std::size(EVENTS)]->GetRemoteID();
    std::vector<uint8_t> bytes = {uint8_t(id), uint8_t(id >> 8)};
    bytes.insert(bytes.end(), data + 1, data + size);
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
    (void)harness->client->GetClientSender().ReceiveEvent(&in, bank);
    // A shown rented bag redraws; the six buttons stay the only ones.
    if (CUiBank* ui = bank->GetUiBank()) ui->SelectBag(data[0] % 6, true);
    if (harness->user->GetBank()->GetMoney() > CItemBank::MONEY_MAX || CGsBankClt::ShownBagCount() > 7) std::abort();
    harness->chats.clear();
    harness->sent.clear();
    harness->sentRead = 0;
    harness->chatsRead = 0;
    return 0;
}
