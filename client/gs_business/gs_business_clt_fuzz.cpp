// Arbitrary bytes to the shop client: the first byte picks one of its server
// events, whose arguments the rest of the bytes are, as message 1014 brings
// them (the limited shop's stock among them). Between inputs the cart takes
// an entry and the tick runs. The system must answer without a crash, an
// overrun or a hang, and keep its lists within their sizes.
#include "gs_harness.h"
#include "gs_business_clt.h"

#include "game_client.h"
#include "qv_decl_shared_events.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemBusinessClt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        made->m_pDir = std::make_unique<qv_test::ScratchDir>("fuzz_shop");
        made->m_cwd.emplace(made->m_pDir->Path());
        std::filesystem::create_directories("table");
        // Owners 0..3 own shops, so most events open one.
        std::ofstream("table/npc_shop.csv") << "ID,OwnerID,Name,SaleAgio,SaleItems,LimitItems\n"
                                               "1,0;1;2;3,One,2,\"101;102\",\"103:1:5\"\n";
        std::ofstream("point_shop.csv") << "ID,TypeName,SaleItems\n";
        if (!made->Start("business = CGameSystemBusinessClt")) {
            std::fprintf(stderr, "shop fuzz: the harness's world does not start\n");
            std::abort();
        }
        return made;
    }();
    return harness;
}

const qv_base::QvEventDef* const EVENTS[] = {
    &g_evs2c_open_npc_shop, &g_evs2c_open_npc_limit_shop, &g_evs2c_open_sale_ui, &g_evs2c_point_shop_get_point,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CFuzzHarness* harness = Harness();
    auto* shop = dynamic_cast<CGameSystemBusinessClt*>(harness->System("business"));
    const uint16_t id = EVENTS[data[0] % std::size(EVENTS)]->GetRemoteID();
    std::vector<uint8_t> bytes = {uint8_t(id), uint8_t(id >> 8)};
    bytes.insert(bytes.end(), data + 1, data + size);
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
    (void)harness->client->GetClientSender().ReceiveEvent(&in, shop);
    shop->AddToCart(shop->GetShopItemCount() - 1);
    shop->Tick(int32_t(size) * 100);
    if (shop->GetShopItemCount() > int32_t(SHOP_MAX_ITEMS) || shop->GetCart().size() > 24 ||
        shop->GetSellable().size() > 72 || shop->GetSaleList().size() > 24)
        std::abort();
    if (SLimitItem* last = shop->GetLimitItem(shop->GetShopItemCount() - 1))
        if (last->maxStock >= 0 && last->stock > last->maxStock && last->interval > 0) std::abort();
    return 0;
}
