// Arbitrary bytes to the auction client: the first byte picks command 301,
// 302 or 303 (their payloads, split into the byte and the bit part by the
// second byte) or the category table's text. The client must answer without
// a crash, an overrun or a hang, whatever counts (up to 2^31 - 1) the bytes
// claim; no list may hold a listing without its item.
#include "gs_auction_clt.h"
#include "gs_harness.h"
#include "ui_auction.h"

#include "gs_item_class.h"
#include "gs_item_system.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemAuction_Clt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
    CGsItem items;
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        for (int32_t id : {3001, 3002}) {
            auto row = std::make_unique<CItemClass>();
            row->ID = uint16_t(id);
            row->Name = "thing";
            row->m_bCountable = id == 3002;
            made->items.AddItemClass(std::move(row));
        }
        SetItemSystem(&made->items);
        made->m_pDir = std::make_unique<qv_test::ScratchDir>("fuzz_auction");
        std::filesystem::create_directories(made->m_pDir->Path() / "table");
        std::ofstream(made->m_pDir->Path() / "table" / "auction.csv") << "treeitem,param\nweapon,1\nweapon/sword,11\n";
        made->m_cwd.emplace(made->m_pDir->Path());
        if (!made->Start("auction = CGameSystemAuction_Clt")) {
            std::fprintf(stderr, "auction fuzz: the harness's world does not start\n");
            std::abort();
        }
        return made;
    }();
    return harness;
}

void CheckList(const std::vector<SAuctionItem>& list) {
    for (const SAuctionItem& a : list)
        if (a.item == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    CFuzzHarness* harness = Harness();
    auto* auction = dynamic_cast<CGameSystemAuction_Clt*>(harness->System("auction"));
    const uint8_t pick = data[0] % 4;
    const size_t split = std::min<size_t>(data[1], size - 2);
    data += 2;
    size -= 2;
    if (pick == 3) {
        std::vector<SAucCategory> nodes;
        std::string error;
        (void)ParseAuctionCategories(std::string(reinterpret_cast<const char*>(data), size), nodes, error);
        for (const SAucCategory& node : nodes)
            if (node.parent >= int32_t(nodes.size())) std::abort();
        return 0;
    }
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    const size_t bytes = size - split;
    if (!in.LoadData(data, int32_t(bytes), data + bytes, int32_t(split * 8))) return 0;
    const int32_t commands[] = {CGameSystemAuction_Clt::CMD_UPDATE_AUC, CGameSystemAuction_Clt::CMD_UPDATE_BROWSE,
                                CGameSystemAuction_Clt::CMD_UPDATE_BROWSE_ONE};
    (void)auction->GetChannel().Dispatch(commands[pick], &in);
    CheckList(auction->GetBrowseResults());
    if (SAuctionUserData* own = auction->GetLocalData()) {
        CheckList(own->m_OwnItems);
        CheckList(own->m_BidItems);
    }
    return 0;
}
