// The guild warehouse window on the sample interface: its cells and pages,
// drags in and out and right clicks, the money requests and their limits,
// the history query throttle and the history lines, the distance check, the
// bag window's answers; and the window with a few items drawn on llvmpipe
// against a reviewed reference.
#include "gs_guild_bank_window.h"
#include "gs_guild_clt.h"
#include "gs_guild_windows.h"
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"

#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "guild.h"
#include "guild_bank.h"
#include "guild_territory.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"
#include "qvui_desktop.h"
#include "qvui_listbox.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "ui_item.h"
#include "ui_money_input.h"

#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace guild_bank_test {

using qv_base::QvArg;
using qv_base::QvMemPacket;

constexpr int32_t GEM = 100;     // countable
constexpr int32_t BLADE = 200;   // one of a kind
constexpr int32_t QUEST = 300;   // task item (whose class would allow storing)
constexpr int32_t BOUND = 400;   // may not be stored

std::string T(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

template <class F>
QvMemPacket Packet(F fill) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    fill(out);
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
    return in;
}

struct GuildBankTest : gs_harness::GsHarnessTest {
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(ShowWorldLayer());
        SetItemSystem(&lender);
        AddClass(GEM, true);
        AddClass(BLADE, false);
        AddClass(QUEST, false)->m_bTaskItem = true;
        AddClass(BOUND, false)->m_bCanBank = false;
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nitem = CGsItemClt\nguild = CGsGuildClt"));
        guild = dynamic_cast<CGsGuildClt*>(System("guild"));
        ASSERT_NE(guild, nullptr);
        ASSERT_NE(guild->GetWindows(), nullptr);
        bank = &guild->GetWindows()->Bank();
        user->SetName("me");
        user->SetDbId(100);
        user->GetItems()->InitDefaultBags();
        SendGuild();
        // The territory of guild 7.
        CGuildTerritory summary;
        summary.SetGuildId(7);
        QvMemPacket form = Packet([&](QvMemPacket& out) { EXPECT_TRUE(summary.Serialize(&out)); });
        const int64_t id = 7;
        const QvArg args[] = {QvArg(&id), QvArg(&form)};
        ASSERT_TRUE(ServerEvent("guild", "daz_guildterr_data", 2, args));
        ASSERT_NE(guild->PlayerBank(), nullptr);
    }
    void TearDown() override {
        GsHarnessTest::TearDown();
        SetItemSystem(nullptr);
    }
    void SendGuild() {
        CGuild record;
        record.SetId(7);
        record.SetName("Lotus");
        record.SetLeaderId(100);
        auto m = std::make_unique<SGuildMember>();
        m->m_llUserId = 100;
        m->m_strName = "me";
        m->m_nOfficial = GUILD_OFFICIAL_LEADER;
        (void)record.AddMember(m, false);
        QvMemPacket packet = Packet([&](QvMemPacket& out) {
            out.WriteValue(int64_t(7));
            EXPECT_TRUE(record.Serialize(&out));
        });
        const QvArg arg(&packet);
        ASSERT_TRUE(ServerEvent("guild", "daz_guild_data", 1, &arg));
        ASSERT_NE(guild->PlayerGuild(), nullptr);
    }
    CItemClass* AddClass(int32_t id, bool countable) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = 20;
        row->m_bCountable = countable;
        row->m_InitCount = 1;
        row->m_MaxCount = countable ? 20 : 1;
        row->Name = "Item" + std::to_string(id);
        row->Icon = "ic_" + std::to_string(1000 + id / 100) + ".bmp";   // sample pictures
        return lender.AddItemClass(std::move(row));
    }
    std::unique_ptr<CItemInstance> Make(int32_t classId, int32_t count = 1) {
        std::unique_ptr<CItemInstance> item = lender.CreateItem(classId);
        if (item) {
            item->m_Count = uint8_t(count);
            item->m_RuntimeId = ++nextId;
        }
        return item;
    }
    // The bank's form as the server sends it: `bags` bags of 4 x 6 with the items placed.
    void SendBank(int32_t bags, const std::vector<std::array<int32_t, 4>>& items, int32_t npc) {
        CGuildBank source(nullptr);
        for (int32_t i = 1; i < bags; ++i) {
            auto bag = std::make_unique<CItemBag>(CGuildBank::BAG_ROWS, CGuildBank::BAG_COLUMNS);
            EXPECT_TRUE(source.AddBag(bag));
        }
        for (const auto& [classId, b, r, c] : items) {
            auto item = Make(classId, classId == GEM ? 7 : 1);
            EXPECT_TRUE(source.AddItemAt(item, b, r, c, 0));
        }
        QvMemPacket form = Packet([&](QvMemPacket& out) { EXPECT_TRUE(source.Serialize(&out)); });
        guild->OnBankData(&form, npc);
    }
    // The bytes of a request of the guild system.
    std::string Sent(const qv_base::QvEventDef& event, const std::string& hex) {
        const uint16_t id = event.GetRemoteID();
        const uint8_t head[5] = {0xf9, 0x03, uint8_t(guild->GetIndex()), uint8_t(id), uint8_t(id >> 8)};
        return gs_harness::ToHex(head, 5) + (hex.empty() ? "" : " " + hex);
    }
    void Expect(const std::string& line) {
        std::string error;
        EXPECT_TRUE(RunLine(line, error)) << error;
    }
    size_t Queries() {
        const std::string head = Sent(g_evvuv_guildbank_history_query, "");
        size_t n = 0;
        for (const auto& m : sent) n += m.Hex() == head ? 1 : 0;
        return n;
    }
    void Drop(ui::QvUiWidget* dragged, ui::QvUiWidget* target) {
        ui::SUiEventArgs args(ui::UI_EVENT_DRAG_IN, reinterpret_cast<intptr_t>(dragged));
        target->EventDragIn.Fire(target, &args);
    }
    void RightClick(ui::QvUiWidget* cell) {
        ui::SUiEventArgs args(ui::UI_EVENT_CLICK, 2);
        cell->EventRClick.Fire(cell, &args);
    }
    void Remove(uint8_t b, uint8_t r, uint8_t c) {
        const QvArg args[] = {QvArg(b), QvArg(r), QvArg(c)};
        ASSERT_TRUE(ServerEvent("guild", "daz_guildbank_item_removed", 3, args));
    }

    CGsItem lender;
    CGsGuildClt* guild = nullptr;
    CUiGuildBank* bank = nullptr;
    uint32_t nextId = 9000;
};

TEST_F(GuildBankTest, CellsSitOnTheirPitchAndPagesFollowTheBags) {
    // Inside its page: column 5, row 3 spans x 181..212 and y 113..144.
    ui::QvUiWidget* page = bank->GetPageWidget(1);
    const ui::SUiRect p = page->GetRect(), c = bank->GetCell(1, 3, 5)->GetRect();
    EXPECT_EQ(c.left - p.left, 181);
    EXPECT_EQ(c.right - p.left, 212);
    EXPECT_EQ(c.top - p.top, 113);
    EXPECT_EQ(c.bottom - p.top, 144);
    EXPECT_EQ(bank->GetCell(0, 0, 1)->GetRect().left - bank->GetPageWidget(0)->GetRect().left, 39);
    const ui::SUiRect f = Widget("layWorld.frmGuildWarehouse")->GetRect();
    EXPECT_EQ(p.left - f.left, 19);
    EXPECT_EQ(p.top - f.top, 78);
    EXPECT_EQ(bank->FindCell(bank->GetCell(1, 2, 4)).bag, 1);
    EXPECT_EQ(bank->FindCell(bank->GetCell(1, 2, 4)).row, 2);
    EXPECT_EQ(bank->FindCell(bank->GetCell(1, 2, 4)).column, 4);
    EXPECT_FALSE(bank->FindCell(page).IsValid());

    // One bag: the right arrow stays on page 0.
    SendBank(1, {}, 0);
    bank->Show();
    ASSERT_TRUE(Click("layWorld.frmGuildWarehouse.btGuildRight"));
    EXPECT_EQ(bank->GetPage(), 0);
    EXPECT_EQ(Widget("layWorld.frmGuildWarehouse.lbGuildHouse2")->GetText(), "1/1");
    // Two bags: right goes to page 1 and no further; left comes back.
    SendBank(2, {}, 0);
    ASSERT_TRUE(Click("layWorld.frmGuildWarehouse.btGuildRight"));
    EXPECT_EQ(bank->GetPage(), 1);
    EXPECT_EQ(Widget("layWorld.frmGuildWarehouse.lbGuildHouse2")->GetText(), "2/2");
    EXPECT_TRUE(bank->GetPageWidget(1)->IsVisible() || !Widget("layWorld.frmGuildWarehouse")->IsVisible());
    ASSERT_TRUE(Click("layWorld.frmGuildWarehouse.btGuildRight"));
    EXPECT_EQ(bank->GetPage(), 1);
    ASSERT_TRUE(Click("layWorld.frmGuildWarehouse.btGuildLeft"));
    EXPECT_EQ(bank->GetPage(), 0);
    bank->ShowPage(2);
    EXPECT_EQ(bank->GetPage(), 0);
}

TEST_F(GuildBankTest, DataFillsTheCellsAndANpcOpensTheWindowWithTheBags) {
    SendBank(2, {{GEM, 0, 1, 2}, {BLADE, 1, 3, 5}}, 0);
    EXPECT_FALSE(bank->IsShown());
    EXPECT_EQ(bank->GetCell(0, 1, 2)->GetOverlayText(0).text, "7");
    EXPECT_NE(bank->GetCell(0, 1, 2)->GetFlag() & ui::Flag::Hint, 0u);
    EXPECT_NE(bank->GetCell(1, 3, 5)->GetFlag() & ui::Flag::DragOut, 0u);
    EXPECT_EQ(bank->GetCell(1, 3, 5)->GetOverlayText(0).text, "") << "a single item shows no count";
    EXPECT_EQ(bank->GetCell(0, 0, 0)->GetFlag() & (ui::Flag::Hint | ui::Flag::DragOut), 0u);
    EXPECT_EQ(Widget("layWorld.frmGuildWarehouse.lbGuildWarehouse")->GetText(), "Lotus");

    SendBank(2, {{GEM, 0, 1, 2}}, 55);
    EXPECT_TRUE(bank->IsShown());
    EXPECT_EQ(bank->GetNpcId(), 55);
    EXPECT_EQ(Widget("layWorld.frmGuildWarehouse")->GetRect().left, 80);
    EXPECT_EQ(Widget("layWorld.frmGuildWarehouse")->GetRect().top, 180);
    EXPECT_TRUE(GetItemClt()->GetUiItem()->IsVisible());
    EXPECT_EQ(bank->GetCell(1, 3, 5)->GetFlag() & ui::Flag::DragOut, 0u) << "the blade left";

    // Money in three boxes; removal redraws the cell.
    ASSERT_TRUE(ServerEvent("guild", "daz_guildbank_money_updated", 1, std::vector<QvArg>{QvArg(int32_t(1234567))}.data()));
    EXPECT_EQ(Widget("layWorld.frmGuildWarehouse.goldnum")->GetText(), "123");
    EXPECT_EQ(Widget("layWorld.frmGuildWarehouse.silvernum")->GetText(), "45");
    EXPECT_EQ(Widget("layWorld.frmGuildWarehouse.coppernum")->GetText(), "67");
    Remove(0, 1, 2);
    EXPECT_EQ(bank->GetCell(0, 1, 2)->GetOverlayText(0).text, "");

    // Dissolution hides it and forgets the NPC.
    const int64_t id = 7;
    const QvArg dissolve(&id);
    ASSERT_TRUE(ServerEvent("guild", "daz_guild_real_destroy", 1, &dissolve));
    EXPECT_FALSE(bank->IsShown());
    EXPECT_EQ(bank->GetNpcId(), 0);
}

TEST_F(GuildBankTest, DragsAndRightClicksAskTheServer) {
    SendBank(2, {{BLADE, 0, 0, 0}, {GEM, 1, 2, 3}}, 9);
    sentRead = sent.size();
    // A bank cell onto another, across pages.
    Drop(bank->GetCell(1, 2, 3), bank->GetCell(0, 3, 5));
    Expect("expect send " + Sent(g_evvuv_update_guildbank_item,
                                  "01 01 00 00 00 02 00 00 00 03 00 00 00 01 00 00 00 00 03 00 00 00 05 00 00 00"));
    // Onto itself: nothing.
    Drop(bank->GetCell(0, 0, 0), bank->GetCell(0, 0, 0));
    Expect("expect nosend");
    // A right click takes out into the first free bag cell.
    RightClick(bank->GetCell(0, 0, 0));
    Expect("expect send " + Sent(g_evvuv_update_guildbank_item,
                                  "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));

    // From the bag window: a task item is refused whatever its class allows;
    // an item that may not be stored is refused; another goes.
    CUiItem* bagWindow = GetItemClt()->GetUiItem();
    auto quest = Make(QUEST), bound = Make(BOUND), blade = Make(BLADE);
    ASSERT_TRUE(user->GetItems()->AddItemAt(quest, 0, 0, 0, 0));
    ASSERT_TRUE(user->GetItems()->AddItemAt(bound, 0, 0, 1, 0));
    ASSERT_TRUE(user->GetItems()->AddItemAt(blade, 0, 0, 2, 0));
    Drop(bagWindow->GetCell(0, 0, 0), bank->GetCell(0, 1, 1));
    Expect("expect chat 7 17 " + T("MSG_CANNOT_PUTIN_TASKITEM"));
    Drop(bagWindow->GetCell(0, 0, 1), bank->GetCell(0, 1, 1));
    Expect("expect chat 7 17 " + T("MSG_CANNOT_GUILDBANK"));
    Expect("expect nosend");
    Drop(bagWindow->GetCell(0, 0, 2), bank->GetCell(0, 1, 1));
    Expect("expect send " + Sent(g_evvuv_update_guildbank_item,
                                  "00 00 00 00 00 00 00 00 00 02 00 00 00 01 00 00 00 00 01 00 00 00 01 00 00 00"));

    // The bag window knows the guild cells and takes out through the guild client.
    ASSERT_EQ(bagWindow->GetPeers(), &guild->GetWindows()->BankPeers());
    Drop(bank->GetCell(1, 2, 3), bagWindow->GetCell(0, 1, 0));
    Expect("expect send " + Sent(g_evvuv_update_guildbank_item,
                                  "01 01 00 00 00 02 00 00 00 03 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"));

    // Full bags: a right click sends nothing.
    for (int32_t b = 0; b < user->GetItems()->GetBagCount(); ++b)
        for (int32_t r = 0; r < CItemBag::MAX_ROWS; ++r)
            for (int32_t c = 0; c < CItemBag::MAX_COLUMNS; ++c)
                if (user->GetItems()->IsValidSlot(b, r, c) && user->GetItems()->GetItem(b, r, c) == nullptr) {
                    auto filler = Make(BLADE);
                    (void)user->GetItems()->AddItemAt(filler, b, r, c, 0);
                }
    RightClick(bank->GetCell(0, 0, 0));
    Expect("expect nosend");
}

TEST_F(GuildBankTest, MoneyRequestsKeepTheLimitsInSixtyFourBits) {
    SendBank(1, {}, 9);
    ASSERT_TRUE(ServerEvent("guild", "daz_guildbank_money_updated", 1, std::vector<QvArg>{QvArg(int32_t(500))}.data()));
    user->GetAttr().Money = 1000;
    sentRead = sent.size();
    const struct {
        int32_t mode;
        int64_t amount;
        const char* sent;
        const char* chat;
    } cases[] = {
        {1, 0, nullptr, nullptr},
        {1, 1, "01 01 00 00 00", nullptr},
        {1, 1000, "01 e8 03 00 00", nullptr},
        {1, 1001, nullptr, "MSG_YOU_HAVE_NO_THAT_MONEY"},
        {2, 500, "00 f4 01 00 00", nullptr},
        {2, 501, nullptr, "MSG_YOUR_GUILDBANK_HAVE_NO_THAT_MONEY"},
        {2, -1, nullptr, nullptr},
        {3, 10, nullptr, nullptr},
        {1, 2000000000, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        bank->ApplyMoney(c.mode, c.amount);
        if (c.sent != nullptr) Expect("expect send " + Sent(g_evvuv_update_guildbank_money, c.sent));
        if (c.chat != nullptr) Expect("expect chat 7 17 " + T(c.chat));
        Expect("expect nosend");
        Expect("expect nochat");
    }
    // Either side would pass the limit: dropped without a word, in 64 bits.
    user->GetAttr().Money = 1999999999;
    bank->ApplyMoney(2, 1);
    bank->ApplyMoney(1, 1999999999);
    Expect("expect nosend");
    Expect("expect nochat");
    user->GetAttr().Money = 1999999999 - 500;
    bank->ApplyMoney(1, 1999999999 - 500);
    Expect("expect send " + Sent(g_evvuv_update_guildbank_money, "01 0b 92 35 77"));

    // The buttons open the shared money input (attached once however often
    // they are pressed); its OK reads the boxes: 5 silver into the bank.
    CUiMoneyInput input(desktop.get());
    ASSERT_TRUE(input.Init());
    user->GetAttr().Money = 1000;
    ASSERT_TRUE(Click("layWorld.frmGuildWarehouse.btnLoadMoney"));
    ASSERT_TRUE(Click("layWorld.frmGuildWarehouse.btnSaveMoney"));
    Expect("expect shown layWorld.frmSavemoney");
    EXPECT_EQ(input.GetMode(), 1);
    Widget("layWorld.frmSavemoney.EdbAG")->SetText("5");
    ASSERT_TRUE(Click("layWorld.frmSavemoney.btRoll"));
    Expect("expect send " + Sent(g_evvuv_update_guildbank_money, "01 f4 01 00 00"));
    Expect("expect nosend");
    ASSERT_TRUE(input.Release());
}

TEST_F(GuildBankTest, HistoryQueriesAreThrottledAndTheLinesReadAsMoney) {
    SendBank(1, {{GEM, 0, 0, 0}, {GEM, 0, 0, 1}, {GEM, 0, 0, 2}, {GEM, 0, 0, 3}, {GEM, 0, 0, 4}}, 9);
    // Opened, closed and opened again within 5 s: one query, shown both times.
    ASSERT_TRUE(Click("layWorld.frmGuildWarehouse.btGuildWareHouseHistory"));
    EXPECT_TRUE(bank->IsHistoryShown());
    EXPECT_EQ(Queries(), 1u);
    ASSERT_TRUE(Click("layWorld.frmGuildWarehouse.btGuildWareHouseHistory"));
    EXPECT_FALSE(bank->IsHistoryShown());
    Tick(2000);
    ASSERT_TRUE(Click("layWorld.frmGuildWarehouse.btGuildWareHouseHistory"));
    EXPECT_TRUE(bank->IsHistoryShown());
    EXPECT_EQ(Queries(), 1u);

    // Five changes within a second: one query, from the first timer pass
    // more than 5 s after the last one.
    for (uint8_t c = 0; c < 5; ++c) {
        Remove(0, 0, c);
        Tick(100);
    }
    EXPECT_TRUE(bank->IsHistoryStale());
    EXPECT_EQ(Queries(), 1u);
    // The pass at 5 s is not more than 5 s after the query; the one at 10 s is.
    for (int32_t i = 0; i < 9; ++i) Tick(1000);
    EXPECT_EQ(Queries(), 2u);
    EXPECT_FALSE(bank->IsHistoryStale());
    for (int32_t i = 0; i < 12; ++i) Tick(1000);
    EXPECT_EQ(Queries(), 2u) << "nothing changed since";

    // The lines: money by its largest unit, the item by its quality.
    CGuildBankHistory history(nullptr);
    history.AddRecord("ann", 0, 0, 3, 2, GEM);
    history.AddRecord("bob", 1, 150, 0, 0, 0);
    history.AddRecord("cat", 0, 123456, 9, 1, BLADE);
    QvMemPacket form = Packet([&](QvMemPacket& out) { EXPECT_TRUE(history.Serialize(&out)); });
    const QvArg arg(&form);
    ASSERT_TRUE(ServerEvent("guild", "daz_guildbank_history_data", 1, &arg));
    ui::QvUiListBox* list = bank->GetHistoryList();
    ASSERT_EQ(list->getLineCount(), 3);
    ASSERT_EQ(list->GetColumnCount(), 5);
    std::map<std::string, int32_t> line;
    for (int32_t i = 0; i < 3; ++i) line[list->GetCellText(i, 1)] = i;
    EXPECT_EQ(list->GetCellText(line["cat"], 3), "12" + T("MSG_ITEM_GOLD"));
    EXPECT_EQ(list->GetCellText(line["bob"], 3), "1" + T("MSG_ITEM_SILVER"));
    EXPECT_EQ(list->GetCellText(line["ann"], 3), "0");
    EXPECT_EQ(list->GetCellText(line["bob"], 2), T("GUILD_BANK_WITHDRAW"));
    EXPECT_EQ(list->GetCellText(line["ann"], 2), T("GUILD_BANK_SAVE"));
    EXPECT_EQ(list->GetCellText(line["ann"], 4), "(2)Item100");
    EXPECT_EQ(list->GetCell(line["ann"], 4)->pWidget->GetTextColor(), 0xFFDDDD22u);
    EXPECT_EQ(list->GetCellText(line["bob"], 4), "");
    EXPECT_EQ(list->GetCell(line["cat"], 4)->pWidget->GetTextColor(), CUiGuildBank::TEXT_COLOR) << "quality 9";
    EXPECT_EQ(CUiGuildBank::MoneyText(99), "99" + T("MSG_ITEM_COPPER"));
}

// The bag window's answering systems stand in front of each other. One that
// steps out while another stands in front stays in the chain, so the peers
// behind it are still reached, and linking it again makes no loop.
TEST_F(GuildBankTest, AnswerersBehindAnotherStayInTheChainWithoutALoop) {
    struct SBounty final : CItemWindowPeersLink {
        uint32_t shown = 0;
        void ShowBountyWindow(uint32_t itemId) override { shown = itemId; }
    } front;
    SendBank(2, {}, 0);
    CUiItem* bagWindow = GetItemClt()->GetUiItem();
    CGuildBankPeers& guildPeers = guild->GetWindows()->BankPeers();
    ASSERT_EQ(bagWindow->GetPeers(), &guildPeers);
    ui::QvUiWidget* cell = bank->GetCell(1, 2, 3);

    front.Link();
    ASSERT_EQ(bagWindow->GetPeers(), &front);
    guildPeers.Unlink();
    EXPECT_TRUE(guildPeers.IsLinked()) << "behind another, it stays";
    EXPECT_EQ(bagWindow->GetPeers(), &front);
    EXPECT_EQ(front.FindGuildWarehouseCell(cell).bag, 1) << "the guild's cells are still found through the front";

    guildPeers.Link();
    EXPECT_EQ(bagWindow->GetPeers(), &front) << "already in the chain: not linked again";
    EXPECT_FALSE(front.FindWarehouseCell(cell).IsValid()) << "the chain ends";
    bagWindow->GetPeers()->ShowBountyWindow(7);
    EXPECT_EQ(front.shown, 7u);

    front.Unlink();
    EXPECT_EQ(bagWindow->GetPeers(), &guildPeers);
    EXPECT_EQ(guildPeers.FindGuildWarehouseCell(cell).row, 2);
}

TEST_F(GuildBankTest, LeavingTheNpcClosesTheWindow) {
    SendBank(1, {}, 4242);   // no such creature in the scene
    ASSERT_TRUE(bank->IsShown());
    bank->CheckNpc();
    EXPECT_FALSE(bank->IsShown());
    EXPECT_EQ(bank->GetNpcId(), 0);
    // Without an NPC nothing is checked: a window opened by hand stays.
    bank->Show();
    bank->CheckNpc();
    EXPECT_TRUE(bank->IsShown());
    bank->Hide();
}

// The window with a few items drawn on llvmpipe, compared with the reviewed
// reference testdata/guild_bank.ppm (the window's area, every second pixel
// each way, every channel within 3). After a reviewed change it is made again with
//   QV_GUILD_BANK_REFERENCE=$PWD/client/gs_guild/testdata/guild_bank.ppm
//   qv_client_gs_guild_tests --gtest_filter='GuildBankLlvmpipe.*'
using GuildBankLlvmpipe = gs_harness::LlvmpipeDesktopTest<GuildBankTest>;

TEST_F(GuildBankLlvmpipe, TheBankLooksAsTheReferenceShows) {
    SendBank(2, {{GEM, 0, 0, 0}, {BLADE, 0, 1, 3}, {GEM, 0, 3, 5}}, 9);
    ASSERT_TRUE(ServerEvent("guild", "daz_guildbank_money_updated", 1, std::vector<QvArg>{QvArg(int32_t(1234567))}.data()));
    GetItemClt()->GetUiItem()->Hide();
    ui::QvUiWidget* form = Widget("layWorld.frmGuildWarehouse");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->IsVisible());
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    const ui::SUiRect r = form->GetRect();
    const present_harness::SPixelSamples samples =
        present_harness::SampleRects(pixels, WIDTH, {{r.left, r.top, r.right, r.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_GUILD_TESTDATA "/guild_bank.ppm",
                                                        "QV_GUILD_BANK_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace guild_bank_test
