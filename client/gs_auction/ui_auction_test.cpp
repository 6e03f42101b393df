// The auction windows on the sample interface: the layout's widgets, hidden
// at start, the tabs through real clicks, a filled page of the browse form
// (rows, money lines, the scroll bar), the boxes' limits, and the browse
// form drawn on llvmpipe against a reviewed reference.
#include "gs_auction_clt.h"
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "ui_auc_get_item.h"
#include "ui_auction.h"

#include "game_client.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_system.h"
#include "qv_mem_packet.h"
#include "qvui_check_button.h"
#include "qvui_editbox.h"
#include "qvui_scrollbar.h"
#include "qvui_widget.h"
#include "res_language.h"

#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemAuction_Clt::s_classType};

constexpr const char* BROWSE = "layWorld.frBuyAll.frBuyBrowes";

struct AuctionWindowTest : gs_harness::GsHarnessTest {
    CGameSystemAuction_Clt* auction = nullptr;
    CGsItem items;
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        auto row = std::make_unique<CItemClass>();
        row->ID = 3001;
        row->Name = "sword";
        row->Icon = "ic_1001.bmp";
        row->m_ItemLevel = 5;
        items.AddItemClass(std::move(row));
        SetItemSystem(&items);
        ASSERT_TRUE(AddLanguageTable(QV_DATA_DIR "/local/cn/language/message.csv", nullptr));
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        std::filesystem::create_directories(m_pDir->Path() / "table");
        std::filesystem::copy_file(QV_DATA_DIR "/local/cn/table/auction.csv", m_pDir->Path() / "table" / "auction.csv");
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nauction = CGameSystemAuction_Clt"));
        ASSERT_TRUE(ShowWorldLayer());
        auction = GetAuctionClt(&world);
        ASSERT_NE(auction, nullptr);
    }
    void TearDown() override {
        GsHarnessTest::TearDown();
        ReleaseLanguageTables();
        SetItemSystem(nullptr);
    }
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "inline")) ADD_FAILURE() << failure;
    }
    // A page of count listings; every third has a buy-out price.
    void Page(int32_t count, int32_t total) {
        qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        packet.WriteValue(int32_t(0));
        packet.WriteValue(total);
        packet.WriteValue(count);
        for (int32_t i = 1; i <= count; ++i) {
            SAuctionItem a;
            a.auctionItemId = uint64_t(i);
            a.item = items.CreateItem(3001);
            a.ownerName = "seller" + std::to_string(i);
            a.bidPrice = a.basePrice = uint32_t(i * 1010);
            a.uniquePrice = i % 3 == 0 ? uint32_t(i * 20000) : 0;
            a.duration = uint32_t(i % 4 == 0 ? 24 : 8);
            ASSERT_TRUE(a.Serialize(&packet));
            a.ReleaseItem();
        }
        packet.BeginRead();
        EXPECT_TRUE(auction->GetChannel().Dispatch(CGameSystemAuction_Clt::CMD_UPDATE_BROWSE, &packet));
    }
    std::string Row(const char* part, int32_t row) {
        const std::string n = std::to_string(row + 1);
        return std::string(BROWSE) + ".lbBuyItem" + n + "." + part + n;
    }
    std::string Box(int32_t row) { return std::string(BROWSE) + ".lbBuyItem" + std::to_string(row + 1); }
    bool Checked(const char* path) {
        auto* check = dynamic_cast<ui::QvUiCheckButton*>(Widget(path));
        return check != nullptr && check->IsChecked();
    }
    bool Shown(const std::string& path) {
        ui::QvUiWidget* w = Widget(path.c_str());
        return w != nullptr && w->IsVisible();
    }
};

// Every window starts hidden; the auctioneer's answer opens the browse tab;
// the tabs switch through clicks and the active one stays; the close button
// hides the frame and the bar; the collection window opens and closes.
TEST_F(AuctionWindowTest, TheFrameOpensOnBrowseAndTheTabsSwitch) {
    for (const char* path : {"layWorld.frBuyAll", "layWorld.frButtons", "layWorld.frmAucGet"})
        EXPECT_FALSE(Shown(path)) << path;
    Run("system auction\nsysevent auction QV_S2C_UserViewAuction 0\n");
    EXPECT_TRUE(Shown(BROWSE));
    EXPECT_FALSE(Shown("layWorld.frBuyAll.frChange"));
    EXPECT_FALSE(Shown("layWorld.frBuyAll.fmBuy"));
    EXPECT_TRUE(Checked("layWorld.frButtons.ckbAllBrowes"));
    ASSERT_TRUE(Click("layWorld.frButtons.ckbAllBrowes"));
    EXPECT_TRUE(Checked("layWorld.frButtons.ckbAllBrowes"));
    EXPECT_TRUE(Shown(BROWSE));
    ASSERT_TRUE(Click("layWorld.frButtons.ckbAllBuy"));
    EXPECT_TRUE(Shown("layWorld.frBuyAll.fmBuy"));
    EXPECT_FALSE(Shown(BROWSE));
    EXPECT_FALSE(Checked("layWorld.frButtons.ckbAllBrowes"));
    ASSERT_TRUE(Click("layWorld.frButtons.ckbAllChange"));
    EXPECT_TRUE(Shown("layWorld.frBuyAll.frChange"));
    EXPECT_FALSE(Shown("layWorld.frBuyAll.fmBuy"));
    ASSERT_TRUE(Click("layWorld.frBuyAll.frChange.btAllCloseChange"));
    EXPECT_FALSE(Shown("layWorld.frBuyAll"));
    EXPECT_FALSE(Shown("layWorld.frButtons"));
    EXPECT_FALSE(auction->GetFrame()->IsShown());
    Run("sysevent auction QV_S2C_UserViewStorageItem 0\n");
    EXPECT_TRUE(Shown("layWorld.frmAucGet"));
    EXPECT_FALSE(Shown("layWorld.frmAucGet.Next"));
    auction->GetCollectWindow()->Hide();
    EXPECT_FALSE(Shown("layWorld.frmAucGet"));
}

// A page of twelve: eight rows filled, the scroll bar up to 4, the count
// line; a row without a buy-out price has its bid box lowered by half its
// height; the category tree holds the table's nodes; the boxes' limits.
TEST_F(AuctionWindowTest, AFilledPageShowsItsRows) {
    auction->GetFrame()->Show();
    Page(12, 60);
    CAucViewForm& view = *auction->GetFrame()->GetViewForm();
    for (int32_t r = 0; r < 8; ++r) EXPECT_NE(view.List().rows[size_t(r)].m_pIns, nullptr) << r;
    EXPECT_EQ(Widget(Row("lbBuyItemName", 0).c_str())->GetText(), "sword");
    EXPECT_EQ(Widget(Row("lbBuyPlayer", 1).c_str())->GetText(), "seller2");
    EXPECT_EQ(Widget(Row("lbBuyItemLev", 0).c_str())->GetText(), "10");   // the item's level 5 and the class's 5
    auto* bar = dynamic_cast<ui::QvUiScrollBar*>(Widget("layWorld.frBuyAll.frBuyBrowes.sbBuyBrowes"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsVisible());
    EXPECT_EQ(bar->GetMaxValue(), 4);
    EXPECT_TRUE(Shown("layWorld.frBuyAll.lbItemsNumber"));
    // Row 3 (index 2) has a buy-out price: its bid box sits at the row's top; row 1's lower.
    const int32_t top0 = Widget(Box(0).c_str())->GetRect().top;
    const ui::SUiRect bid0 = Widget((std::string(BROWSE) + ".lbBuyItem1.edbBuyGold").c_str())->GetRect();
    EXPECT_EQ(bid0.top - top0, (bid0.bottom - bid0.top) / 2);
    const int32_t top2 = Widget(Box(2).c_str())->GetRect().top;
    EXPECT_EQ(Widget((std::string(BROWSE) + ".lbBuyItem3.edbBuyGold3").c_str())->GetRect().top, top2);
    // Scrolling by the wheel's four notches shows records 5 to 12.
    bar->ScrollBy(4);
    EXPECT_EQ(view.List().offset, 4);
    EXPECT_EQ(Widget(Row("lbBuyPlayer", 0).c_str())->GetText(), "seller5");
    EXPECT_EQ(view.Categories().size(), 8u);
    for (const auto& [path, digits] : {std::pair{".edbChangeGold", 6}, std::pair{".EdbChangeAg", 2},
                                       std::pair{".edbItem1", 2}}) {
        auto* edit = dynamic_cast<ui::QvUiEditBox*>(Widget((std::string(BROWSE) + path).c_str()));
        ASSERT_NE(edit, nullptr) << path;
        EXPECT_TRUE(edit->IsNumberOnly()) << path;
        EXPECT_EQ(edit->GetMaxChar(), digits) << path;
    }
    EXPECT_TRUE(Widget("layWorld.frBuyAll.fmBuy.btItemBuyImg")->TestFlag(ui::Flag::DragIn, false));
}

// The browse form with a filled page and a selected row, drawn by the real
// UI render device on llvmpipe, read back and compared with the reviewed
// reference testdata/browse_page.ppm: the frame's area, every second pixel
// each way; every channel may differ by 3. The test fonts draw no glyphs.
// After a reviewed change it is made again with
//   QV_AUCTION_BROWSE_REFERENCE=$PWD/client/gs_auction/testdata/browse_page.ppm
//   qv_client_gs_auction_tests --gtest_filter='AuctionWindowLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder).
using AuctionWindowLlvmpipe = gs_harness::LlvmpipeDesktopTest<AuctionWindowTest>;

TEST_F(AuctionWindowLlvmpipe, TheBrowsePageLooksAsTheReferenceShows) {
    auction->GetFrame()->Show();
    Page(10, 10);
    auction->GetFrame()->GetViewForm()->SelectRow(1);
    ui::QvUiWidget* frame = Widget("layWorld.frBuyAll");
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->IsVisible());
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    // The selected row's highlight differs from an unselected row.
    const auto at = [&](const std::string& path, int32_t dx, int32_t dy) {
        const ui::SUiRect r = Widget(path.c_str())->GetRect();
        return pixels[size_t(r.top + dy) * WIDTH + size_t(r.left + dx)] & 0xffffff;
    };
    EXPECT_NE(at(Box(1), 200, 4), at(Box(0), 200, 4));
    const ui::SUiRect r = frame->GetRect();
    const present_harness::SPixelSamples samples =
        present_harness::SampleRects(pixels, WIDTH, {{r.left, r.top, r.right, r.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_AUCTION_TESTDATA "/browse_page.ppm",
                                                        "QV_AUCTION_BROWSE_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace
