// Loads the NPC shop table and the point shop table from arbitrary texts
// (separated by a line "--"). Checks that every loaded shop offers at most 48
// items and that restocking keeps every stock within its maximum.
#include "gs_business.h"
#include "qv_fuzz_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The least side system: the tables and restocking of the shared one.
class CTestBusiness final : public CGameSystemBusiness {
public:
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 2);
    qv_fuzz::MemoryFileSystem files;
    const char* names[2] = {"fuzz/common/table/npc_shop.csv", "fuzz/locale/point_shop.csv"};
    for (size_t i = 0; i < pieces.size(); ++i) files.files[names[i]] = pieces[i];
    CTestBusiness business;
    business.SetTableDirs("fuzz/locale/", "fuzz/common/");
    (void)business.Init(nullptr);
    int32_t objectId = 0;
    for (const auto& [owner, shop] : business.GetShops()) {
        if (shop.saleItems.size() + shop.limitItems.size() > SHOP_MAX_ITEMS) std::abort();
        SShopStock& stock = business.GetStocks()[++objectId];
        stock.items = shop.limitItems;
    }
    business.Tick(60000);
    business.Tick(1);
    for (const auto& [id, stock] : business.GetStocks())
        for (const SLimitItem& item : stock.items)
            if (item.stock > item.maxStock && item.maxStock >= 0) std::abort();
    return 0;
}
