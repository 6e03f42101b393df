// Arbitrary bytes to the stall client and its windows: the first byte picks
// one of the server's stall events (a stall, a message page, a sale report),
// whose arguments the rest
// of the bytes are, as message 1014 brings them. The client must answer
// without a crash, an overrun or a hang, and a copy must hold only what
// its bytes could carry.
#include "gs_harness.h"
#include "gs_stall_clt.h"
#include "gs_stall_clt_ui.h"

#include "game_client.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_system.h"
#include "qv_decl_shared_events.h"
#include "res_loader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGSStallClt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
    CGsItem lender;
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        // The windows too, so that the sale report reaches the history.
        if (!made->StartDesktop(QV_DATA_DIR)) {
            std::fprintf(stderr, "stall fuzz: the sample interface does not start\n");
            std::abort();
        }
        const std::filesystem::path script = std::filesystem::path(GetCommonDir()) / "config" / "stall.lua";
        std::filesystem::create_directories(script.parent_path());
        std::ofstream(script) << "OpenFlag = 1\n";
        SetItemSystem(&made->lender);
        auto row = std::make_unique<CItemClass>();
        row->ID = 1;
        row->m_bCountable = true;
        row->m_MaxCount = 20;
        (void)made->lender.AddItemClass(std::move(row));
        if (!made->Start("item = CGsItemClt\nstall = CGSStallClt")) {
            std::fprintf(stderr, "stall fuzz: the harness's world does not start\n");
            std::abort();
        }
        return made;
    }();
    return harness;
}

const qv_base::QvEventDef* const EVENTS[] = {&g_evdaz_refresh_stall, &g_evdaz_view_stall_talk,
                                             &g_evdaz_stall_trade_history};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CFuzzHarness* harness = Harness();
    auto* stall = dynamic_cast<CGSStallClt*>(harness->System("stall"));
    const uint16_t id = EVENTS[data[0] % std::size(EVENTS)]->GetRemoteID();
    std::vector<uint8_t> bytes = {uint8_t(id), uint8_t(id >> 8)};
    // Every other input names the local player, so both copies are fed.
    if (data[0] & 2) {
        const auto me = uint32_t(harness->user->GetId());
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(me >> (8 * i)));
    }
    bytes.insert(bytes.end(), data + 1, data + size);
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
    (void)harness->client->GetClientSender().ReceiveEvent(&in, stall);
    // Each stall item takes at least 13 bytes, each message 10.
    for (SStall* copy : {&stall->GetStall(), &stall->GetOtherStall()})
        if (copy->items.size() * 13 > size) std::abort();
    for (const SStallTalkPage* page : {&stall->GetStallTalkPage(), &stall->GetOtherStallTalkPage()})
        if (page->items.size() * 10 > size || page->items.size() != size_t(page->nCount)) std::abort();
    if (CGSStallCltUI* ui = stall->GetUi()) {
        // The page redrawn on the windows, the history keeps its count.
        ui->Event_RefreshStallTalk();
        if (ui->GetTradeCount() < 0) std::abort();
    }
    size_t walked = 0;
    for (uint32_t k = stall->GetFirstOtherStallItem(); k != 0; k = stall->GetNextOtherStallItem()) ++walked;
    if (walked > stall->GetOtherStall().items.size()) std::abort();
    return 0;
}
