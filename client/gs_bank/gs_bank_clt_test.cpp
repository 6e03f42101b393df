// The warehouse client in the client-system harness on the sample interface:
// the server's warehouse events on the player's warehouse and the windows,
// the requests the windows send (moves, money, the password proofs, the rent
// choice) and the refusals they post instead.
#include "gs_bank_clt.h"
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "ui_bank.h"

#include "client_drag.h"
#include "game_client.h"
#include "game_user.h"
#include "gs_item_bank.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_item_table.h"
#include "qv_decl_shared_events.h"
#include "qv_math.h"
#include "qv_mem_packet.h"
#include "qvui_button.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "ui_item.h"

#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace bank_client_test {

using qv_base::QvMemPacket;

constexpr int32_t GEM = 100;     // countable
constexpr int32_t BLADE = 200;   // one of a kind
constexpr int32_t QUEST = 300;   // task item
constexpr int32_t BOUND = 400;   // may not be stored
constexpr uint32_t KEY = 0x12345678;
constexpr uint32_t NOW = 1700000000;   // server seconds in the tests

const std::map<std::string, std::string>& Texts() {
    static const std::map<std::string, std::string> texts = {
        {"msg_leasingtime", "Lease %d-%d-%d %02d:%02d"},
        {"msg_password_too_long", "too long"},
        {"msg_password_not_match", "no match"},
        {"MSG_CANNOT_PUTIN_TASKITEM", "no task items"},
        {"MSG_CANNOT_BANK", "cannot store"},
        {"MSG_YOU_HAVE_NO_THAT_MONEY", "not enough money"},
        {"MSG_YOUR_BANK_HAVE_NO_THAT_MONEY", "not enough stored"},
        {"MSG_XX_BANK", "%s's warehouse"},
        {"msg_ultrabank_new", "new"},
        {"msg_ultrabank_limit_1", "running"},
        {"msg_ultrabank_limit_2", "expired"},
    };
    return texts;
}
// A key's text as the client finds it (the sample texts come first).
std::string T(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

const char* Lookup(const char* key) {
    const auto it = Texts().find(key);
    return it != Texts().end() ? it->second.c_str() : nullptr;
}

// A packet to read, written by fill.
template <class F>
QvMemPacket Packet(F fill) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    fill(out);
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
    return in;
}

std::string Words(std::initializer_list<uint32_t> words) {
    std::string hex;
    for (uint32_t w : words) {
        const uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
        hex += (hex.empty() ? "" : " ") + gs_harness::ToHex(b, 4);
    }
    return hex;
}

struct BankClientTest : gs_harness::GsHarnessTest {
    // After the sample desktop started, before the systems find their windows.
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(ShowWorldLayer());
        SetItemTextLookup(&Lookup);
        {
            std::ofstream csv(m_pDir->Path() / "bank_lan.csv", std::ios::binary);
            csv << "STRID,LAN\r\n";
            for (const auto& [key, text] : Texts()) csv << key << "," << text << "\r\n";
        }
        ASSERT_TRUE(AddLanguageTable((m_pDir->Path() / "bank_lan.csv").string().c_str(), nullptr));
        SetItemSystem(&lender);
        AddClass(GEM, true);
        AddClass(BLADE, false);
        AddClass(QUEST, false)->m_bTaskItem = true;
        AddClass(BOUND, false)->m_bCanBank = false;
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nitem = CGsItemClt\nbank = CGsBankClt"));
        bank = GetBankClt();
        ASSERT_NE(bank, nullptr);
        ASSERT_NE(bank->GetUiBank(), nullptr) << logText;
        ui = bank->GetUiBank();
        user->SetName("Hero");
        user->SetRecordFurtherValue(KEY);
        user->GetItems()->InitDefaultBags();
        client->SyncServerTime(NOW, NOW);
    }
    void TearDown() override {
        GsHarnessTest::TearDown();
        SetItemSystem(nullptr);
        SetItemTextLookup(nullptr);
        ReleaseLanguageTables();
    }
    CItemClass* AddClass(int32_t id, bool countable) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = 20;
        row->m_bCountable = countable;
        row->m_InitCount = 1;
        row->m_MaxCount = countable ? 20 : 1;
        row->m_bCanDelete = true;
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
    // The warehouse form as the server sends it: rented bags of 2 x 6, the
    // items placed, the money, then the six lease ends.
    QvMemPacket BankData(int32_t rented, const std::vector<std::array<int32_t, 4>>& items, uint32_t money,
                         std::array<uint32_t, 6> ends = {}) {
        CItemBank source(nullptr);
        for (int32_t i = 0; i < rented; ++i) {
            auto bag = std::make_unique<CItemBag>(2, 6);
            EXPECT_TRUE(source.GetBags().AddBag(bag));
        }
        for (const auto& [classId, b, r, c] : items) {
            auto item = Make(classId, classId == GEM ? 7 : 1);
            EXPECT_TRUE(source.GetBags().AddItemAt(item, b, r, c, 0));
        }
        source.SetMoney(money);
        return Packet([&](QvMemPacket& out) {
            source.Serialize(&out);
            for (uint32_t& end : ends) out.Serialize(end);
        });
    }
    QvMemPacket ItemPacket(int32_t classId, int32_t count = 1) {
        auto item = Make(classId, count);
        return Packet([&](QvMemPacket& out) { EXPECT_TRUE(item->SerializeNet(&out)); });
    }
    // The bytes of message 1017 for a request of a system.
    std::string Sent(const CGameSystemImp* system, const qv_base::QvEventDef& event, const std::string& hex) {
        const uint16_t id = event.GetRemoteID();
        const uint8_t head[5] = {0xf9, 0x03, uint8_t(system->GetIndex()), uint8_t(id), uint8_t(id >> 8)};
        return gs_harness::ToHex(head, 5) + (hex.empty() ? "" : " " + hex);
    }
    void ExpectSent(const std::string& hex) {
        std::string error;
        EXPECT_TRUE(RunLine("expect send " + hex, error)) << error;
    }
    void ExpectNothingSent() {
        std::string error;
        EXPECT_TRUE(RunLine("expect nosend", error)) << error;
    }
    void ExpectChat(const std::string& text) {
        std::string error;
        EXPECT_TRUE(RunLine("expect chat " + text, error)) << error;
    }
    void ExpectNoChat() {
        std::string error;
        EXPECT_TRUE(RunLine("expect nochat", error)) << error;
    }
    void Fire(ui::QvUiEvent& event, ui::QvUiWidget* sender, int32_t button = 1) {
        ui::SUiEventArgs args(ui::UI_EVENT_CLICK, button);
        event.Fire(sender, &args);
    }
    void Drop(ui::QvUiWidget* dragged, ui::QvUiWidget* target) {
        ui::SUiEventArgs args(ui::UI_EVENT_DRAG_IN, reinterpret_cast<intptr_t>(dragged));
        target->EventDragIn.Fire(target, &args);
    }
    void Type(ui::QvUiWidget* entry, const std::string& text) {
        auto* edit = dynamic_cast<ui::QvUiEditBox*>(entry);
        ASSERT_NE(edit, nullptr);
        edit->SetText(text.c_str());
    }
    CItemInstance* BankItem(int32_t b, int32_t r, int32_t c) { return user->GetBank()->GetBags().GetItem(b, r, c); }

    CGsItem lender;
    CGsBankClt* bank = nullptr;
    CUiBank* ui = nullptr;
    uint32_t nextId = 7000;
};

TEST_F(BankClientTest, DataWithoutAKeeperFillsTheWarehouseAndOpensNothing) {
    QvMemPacket data = BankData(1, {{GEM, 0, 1, 2}, {BLADE, 1, 1, 5}}, 1234567, {NOW + 3600});
    bank->OnBankData(&data, 0);
    ASSERT_NE(BankItem(0, 1, 2), nullptr);
    EXPECT_EQ(BankItem(0, 1, 2)->GetClassId(), GEM);
    EXPECT_EQ(BankItem(1, 1, 5)->GetClassId(), BLADE);
    EXPECT_EQ(user->GetBank()->GetMoney(), 1234567u);
    EXPECT_EQ(CGsBankClt::LeaseEnd(1), NOW + 3600);
    EXPECT_FALSE(ui->IsVisible());
    // Drawn all the same: the stack's count, the money in three parts.
    EXPECT_EQ(ui->GetCell(1, 2)->GetOverlayText(0).text, "7");
    EXPECT_NE(ui->GetCell(1, 2)->GetFlag() & ui::Flag::Hint, 0u);
    EXPECT_EQ(ui->GetCell(0, 0)->GetFlag() & ui::Flag::Hint, 0u);
    EXPECT_EQ(Widget("layWorld.frmWarehouse.goldnum")->GetText(), "123");
    EXPECT_EQ(Widget("layWorld.frmWarehouse.silvernum")->GetText(), "45");
    EXPECT_EQ(Widget("layWorld.frmWarehouse.coppernum")->GetText(), "67");

    // With a keeper the warehouse opens at its place, titled, with the bag window.
    QvMemPacket again = BankData(1, {}, 5);
    bank->OnBankData(&again, 77);
    EXPECT_TRUE(ui->IsVisible());
    EXPECT_EQ(ui->GetKeeperId(), 77u);
    EXPECT_EQ(ui->GetFrame()->GetRect().left, 80);
    EXPECT_EQ(ui->GetFrame()->GetRect().top, 180);
    const std::string title = Widget("layWorld.frmWarehouse.lbWarehouse")->GetText();
    EXPECT_EQ(title, T("MSG_XX_BANK").replace(T("MSG_XX_BANK").find("%s"), 2, "Hero"));
    EXPECT_TRUE(GetItemClt()->GetUiItem()->IsVisible());
    EXPECT_EQ(BankItem(0, 1, 2), nullptr);
}

TEST_F(BankClientTest, CellsSitOnTheirPitchAndBagButtonsFollowTheRentedBags) {
    const ui::SUiRect frame = ui->GetFrame()->GetRect();
    EXPECT_EQ(ui->GetCell(0, 1)->GetRect().left - frame.left, 59);
    EXPECT_EQ(ui->GetCell(0, 3)->GetRect().left - frame.left, 130);
    EXPECT_EQ(ui->GetCell(2, 0)->GetRect().top - frame.top, 83 + 72);
    EXPECT_EQ(ui->GetCell(3, 5)->GetRect().right - ui->GetCell(3, 5)->GetRect().left, 31);

    QvMemPacket one = BankData(1, {}, 0);
    bank->OnBankData(&one, 0);
    // (The harness loads no pictures: the "ic_it068" face is judged on the llvmpipe picture.)
    EXPECT_TRUE(ui->GetBagButton(0)->IsEnabled());
    for (int32_t i = 1; i < CUiBank::BAG_BUTTONS; ++i) EXPECT_FALSE(ui->GetBagButton(i)->IsEnabled()) << i;
    // More bags than the six buttons: the six are filled, nothing past them.
    QvMemPacket many = BankData(9, {}, 0);
    bank->OnBankData(&many, 0);
    EXPECT_EQ(user->GetBank()->GetBags().GetBagCount(), 10);
    for (int32_t i = 0; i < CUiBank::BAG_BUTTONS; ++i) EXPECT_TRUE(ui->GetBagButton(i)->IsEnabled()) << i;
    EXPECT_EQ(CGsBankClt::ShownBagCount(), 7);
}

TEST_F(BankClientTest, ItemEventsChangeTheWarehouseAndCheckTheirPositions) {
    QvMemPacket data = BankData(1, {{BLADE, 0, 0, 0}}, 0);
    bank->OnBankData(&data, 0);
    CItemInstance* blade = BankItem(0, 0, 0);

    // Added into a taken slot: the slot keeps its item, the new one is freed and logged.
    QvMemPacket gem = ItemPacket(GEM, 3);
    bank->OnBankItemAdded(0, 0, 0, &gem);
    EXPECT_EQ(BankItem(0, 0, 0), blade);
    EXPECT_NE(logText.find("daz_bank_item_added ignored: the slot is taken"), std::string::npos) << logText;
    QvMemPacket gem2 = ItemPacket(GEM, 3);
    bank->OnBankItemAdded(0, 3, 5, &gem2);
    ASSERT_NE(BankItem(0, 3, 5), nullptr);
    EXPECT_EQ(ui->GetCell(3, 5)->GetOverlayText(0).text, "3");

    // Exchanged, updated (replaced), removed.
    bank->OnBankItemExchangeGrid(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(BankItem(1, 1, 1), blade);
    EXPECT_EQ(BankItem(0, 0, 0), nullptr);
    QvMemPacket update = ItemPacket(GEM, 9);
    bank->OnBankItemUpdate(0, 3, 5, &update);
    EXPECT_EQ(BankItem(0, 3, 5)->m_Count, 9);
    bank->OnBankItemRemoved(0, 3, 5);
    EXPECT_EQ(BankItem(0, 3, 5), nullptr);
    EXPECT_EQ(ui->GetCell(3, 5)->GetOverlayText(0).text, "");

    // Positions outside the warehouse are refused before any use.
    const struct {
        int32_t bag, row, column;
    } outside[] = {{-1, 0, 0}, {2, 0, 0}, {0, 4, 0}, {0, 0, 6}, {1, 2, 0}, {127, 127, 127}, {0, -5, 0}};
    for (const auto& p : outside) {
        QvMemPacket item = ItemPacket(GEM);
        bank->OnBankItemAdded(p.bag, p.row, p.column, &item);
        QvMemPacket item2 = ItemPacket(GEM);
        bank->OnBankItemUpdate(int8_t(p.bag), int8_t(p.row), int8_t(p.column), &item2);
        bank->OnBankItemRemoved(p.bag, p.row, p.column);
        bank->OnBankItemExchangeGrid(int8_t(p.bag), int8_t(p.row), int8_t(p.column), 1, 1, 1);
    }
    EXPECT_EQ(BankItem(1, 1, 1), blade);
    EXPECT_NE(logText.find("the position is outside the warehouse"), std::string::npos);

    // Money past the maximum is ignored.
    bank->OnBankMoneyUpdated(250);
    EXPECT_EQ(Widget("layWorld.frmWarehouse.coppernum")->GetText(), "50");
    bank->OnBankMoneyUpdated(CItemBank::MONEY_MAX + 1);
    EXPECT_EQ(user->GetBank()->GetMoney(), 250u);
}

TEST_F(BankClientTest, AnExchangeWithTheShownRentedBagRedrawsBothWindows) {
    QvMemPacket data = BankData(1, {{GEM, 0, 0, 1}}, 0, {NOW + 100});
    bank->OnBankData(&data, 9);
    Fire(ui->GetBagButton(0)->EventLClick, ui->GetBagButton(0));
    dynamic_cast<ui::QvUiCheckButton*>(ui->GetBagButton(0))->SetChecked(true);
    ui->SelectBag(0, true);
    CUiBankUltraBag* rented = ui->GetUltraBag();
    ASSERT_TRUE(rented->IsVisible());
    ASSERT_EQ(rented->GetShownIndex(), 0);
    bank->OnBankItemExchangeGrid(0, 0, 1, 1, 1, 4);
    EXPECT_EQ(ui->GetCell(0, 1)->GetOverlayText(0).text, "");
    EXPECT_EQ(rented->GetCell(1, 4)->GetOverlayText(0).text, "7");
    EXPECT_NE(rented->GetCell(1, 4)->GetFlag() & ui::Flag::DragOut, 0u);

    // Closing the warehouse closes the bag and unchecks every button.
    ui->Hide();
    EXPECT_FALSE(rented->IsVisible());
    EXPECT_EQ(rented->GetShownIndex(), -1);
    EXPECT_EQ(ui->GetKeeperId(), 0u);
    for (int32_t i = 0; i < CUiBank::BAG_BUTTONS; ++i)
        EXPECT_FALSE(dynamic_cast<ui::QvUiCheckButton*>(ui->GetBagButton(i))->IsChecked());
}

TEST_F(BankClientTest, DropsAndClicksOnCellsSendMovesOrNothing) {
    QvMemPacket data = BankData(1, {{GEM, 0, 0, 0}}, 0);
    bank->OnBankData(&data, 9);
    // Onto itself: nothing; onto another cell: a move inside the warehouse.
    Drop(ui->GetCell(0, 0), ui->GetCell(0, 0));
    ExpectNothingSent();
    Drop(ui->GetCell(0, 0), ui->GetCell(2, 3));
    ExpectSent(Sent(bank, g_evvuv_update_bank_item, "01 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 02 00 00 00 03 00 00 00"));
    // A right click takes the item out into the first free bag slot.
    Fire(ui->GetCell(0, 0)->EventRClick, ui->GetCell(0, 0), 2);
    ExpectSent(Sent(bank, g_evvuv_update_bank_item, "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));

    // From the bag window: task items and items that may not be stored are refused.
    CUiItem* bagWindow = GetItemClt()->GetUiItem();
    auto quest = Make(QUEST), bound = Make(BOUND), blade = Make(BLADE);
    ASSERT_TRUE(user->GetItems()->AddItemAt(quest, 0, 0, 0, 0));
    ASSERT_TRUE(user->GetItems()->AddItemAt(bound, 0, 0, 1, 0));
    ASSERT_TRUE(user->GetItems()->AddItemAt(blade, 0, 0, 2, 0));
    Drop(bagWindow->GetCell(0, 0, 0), ui->GetCell(1, 1));
    ExpectChat("7 17 " + T("MSG_CANNOT_PUTIN_TASKITEM"));
    Drop(bagWindow->GetCell(0, 0, 1), ui->GetCell(1, 1));
    ExpectChat("7 17 " + T("MSG_CANNOT_BANK"));
    ExpectNothingSent();
    Drop(bagWindow->GetCell(0, 0, 2), ui->GetCell(1, 1));
    ExpectSent(Sent(bank, g_evvuv_update_bank_item, "00 00 00 00 00 00 00 00 00 02 00 00 00 01 00 00 00 00 01 00 00 00 01 00 00 00"));

    // The bag window recognises the warehouse cells and takes out through this system.
    Drop(ui->GetCell(0, 0), bagWindow->GetCell(0, 1, 0));
    ExpectSent(Sent(bank, g_evvuv_update_bank_item, "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"));
}

TEST_F(BankClientTest, MoneyRequestsKeepTheLimitsAndRefuseWhatIsNotThere) {
    QvMemPacket data = BankData(0, {}, 500);
    bank->OnBankData(&data, 9);
    user->GetAttr().Money = 1000;
    const struct {
        int32_t mode;
        int64_t amount;
        const char* sent;   // the request's arguments, or null
        const char* chat;   // the refusal's key, or null
    } cases[] = {
        {1, 0, nullptr, nullptr},                        // nothing to deposit
        {1, 1000, "01 e8 03 00 00", nullptr},            // all the player carries
        {1, 1001, nullptr, "MSG_YOU_HAVE_NO_THAT_MONEY"},
        {2, 500, "00 f4 01 00 00", nullptr},
        {2, 501, nullptr, "MSG_YOUR_BANK_HAVE_NO_THAT_MONEY"},
        {2, -1, nullptr, nullptr},
        {3, 10, nullptr, nullptr},                       // no such mode
        {1, 2000000000, nullptr, nullptr},               // above the largest amount
    };
    for (const auto& c : cases) {
        ui->ApplyMoney(c.mode, c.amount);
        if (c.sent != nullptr) ExpectSent(Sent(bank, g_evvuv_update_bank_money, c.sent));
        if (c.chat != nullptr) ExpectChat("7 17 " + T(c.chat));
        ExpectNothingSent();
        ExpectNoChat();
    }
    // The warehouse would pass the limit: dropped without a word.
    user->GetBank()->SetMoney(1999999500);
    ui->ApplyMoney(1, 600);
    ExpectNothingSent();
    ExpectNoChat();
}

TEST_F(BankClientTest, ThePasswordEntrySendsTheProofAndForgetsTheText) {
    CUiBankValid* valid = bank->GetUiValid();
    bank->OnBankPw();
    ASSERT_TRUE(valid->IsVisible());
    bank->OnBankPw();   // no second window
    EXPECT_TRUE(valid->IsVisible());
    EXPECT_TRUE(dynamic_cast<ui::QvUiEditBox*>(valid->GetEntry())->IsPassword());

    // Empty: nothing, the window stays; 33 bytes: refused, the text kept.
    Fire(valid->GetOk()->EventLClick, valid->GetOk());
    ExpectNothingSent();
    EXPECT_TRUE(valid->IsVisible());
    Type(valid->GetEntry(), std::string(33, 'q'));
    Fire(valid->GetOk()->EventLClick, valid->GetOk());
    ExpectChat("7 18 " + T("msg_password_too_long"));
    ExpectNothingSent();
    EXPECT_EQ(valid->GetEntry()->GetText().size(), 33u);

    Type(valid->GetEntry(), "abc");
    Fire(valid->GetOk()->EventLClick, valid->GetOk());
    ExpectSent(Sent(bank, g_evvuv_bank_pwd_valid, Words({0xbcd202f1, 0x5c94af13, 0x65f6309e, 0xa041a510})));
    EXPECT_FALSE(valid->IsVisible());
    EXPECT_EQ(valid->GetEntry()->GetText(), "");
    EXPECT_TRUE(valid->GetOk()->IsEnabled());   // the hide enabled it again

    // 32 bytes pass.
    bank->OnBankPw();
    Type(valid->GetEntry(), std::string(32, 'Z'));
    Fire(valid->GetOk()->EventLClick, valid->GetOk());
    EXPECT_EQ(sent.size() - sentRead, 1u);
    sentRead = sent.size();
    EXPECT_EQ(logText.find("ZZZZ"), std::string::npos);
}

TEST_F(BankClientTest, ThePasswordSettingSendsBothPartsAndWaitsForTheAnswer) {
    CUiBankPwdSet* set = bank->GetUiPwdSet();
    bank->OnBankSetPw();
    ASSERT_TRUE(set->IsVisible());
    Type(set->GetOld(), "abc");
    Type(set->GetNew(), "abc");
    Type(set->GetRepeat(), "abd");
    Fire(set->GetOk()->EventLClick, set->GetOk());
    ExpectChat("7 18 " + T("msg_password_not_match"));
    ExpectNothingSent();
    Type(set->GetNew(), std::string(33, 'x'));
    Fire(set->GetOk()->EventLClick, set->GetOk());
    ExpectChat("7 18 " + T("msg_password_too_long"));

    Type(set->GetNew(), "abc");
    Type(set->GetRepeat(), "abc");
    Fire(set->GetOk()->EventLClick, set->GetOk());
    ExpectSent(Sent(bank, g_evvuv_bank_set_pwd,
                    Words({0xbcd202f1, 0xa041a510, 0x8a6457e8, 0xa27b8444, 0x6f0bc0ae, 0x604bb750})));
    EXPECT_TRUE(set->IsVisible());
    EXPECT_FALSE(set->GetOk()->IsEnabled());
    EXPECT_EQ(set->GetOld()->GetText(), "");

    // The answer is posted and closes the window, which enables OK again.
    bank->OnBankSetPwRet("password set");
    ExpectChat("7 17 password set");
    EXPECT_FALSE(set->IsVisible());
    EXPECT_TRUE(set->GetOk()->IsEnabled());
    bank->OnBankSetPwRet("again");   // posted with the window closed too
    ExpectChat("7 17 again");

    // A first password: an empty old one sends 0 and 0.
    bank->OnBankSetPw();
    Type(set->GetNew(), "abc");
    Type(set->GetRepeat(), "abc");
    Fire(set->GetOk()->EventLClick, set->GetOk());
    ExpectSent(Sent(bank, g_evvuv_bank_set_pwd, Words({0, 0, 0x8a6457e8, 0xa27b8444, 0x6f0bc0ae, 0x604bb750})));
}

TEST_F(BankClientTest, AnExpiredRentedBagShowsRedAndRefusesDragsButGivesItemsBack) {
    setenv("TZ", "UTC", 1);
    tzset();
    QvMemPacket data = BankData(2, {{BLADE, 1, 0, 0}}, 0, {NOW - 60, 0});
    bank->OnBankData(&data, 9);
    ui->SelectBag(0, true);
    CUiBankUltraBag* rented = ui->GetUltraBag();
    // 60 s before NOW, in local time (TZ pinned): the sample text's format.
    const std::string line = rented->GetLeaseLine()->GetText();
    for (const char* part : {"2023", "11", "14", "22:12"}) EXPECT_NE(line.find(part), std::string::npos) << line;
    EXPECT_EQ(rented->GetLeaseLine()->GetTextColor(), CUiBankUltraBag::COLOUR_EXPIRED);
    ui::QvUiWidget* cell = rented->GetCell(0, 0);
    EXPECT_EQ(cell->GetFlag() & ui::Flag::DragOut, 0u);
    EXPECT_EQ(cell->GetFlag() & ui::Flag::DragIn, 0u);
    EXPECT_NE(cell->GetFlag() & ui::Flag::Hint, 0u);
    Fire(cell->EventRClick, cell, 2);
    ExpectSent(Sent(bank, g_evvuv_update_bank_item, "01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));

    // A lease end of 0 never ends: no line, cells open.
    ui->SelectBag(1, true);
    EXPECT_EQ(rented->GetShownIndex(), 1);
    EXPECT_EQ(rented->GetLeaseLine()->GetText(), "");
    EXPECT_NE(rented->GetCell(0, 0)->GetFlag() & ui::Flag::DragIn, 0u);
    EXPECT_FALSE(CGsBankClt::IsLeaseOver(2, false));
    // Unsigned: an end past 2^31 lies in the future, not the past.
    user->SetUltraBank(1, int32_t(0x90000000u));
    EXPECT_FALSE(CGsBankClt::IsLeaseOver(2, false));
}

TEST_F(BankClientTest, TheRentChooserOffersTheNextSlotAndRenewals) {
    CUiBankUltraSelect* select = bank->GetUiSelect();
    QvMemPacket none = BankData(0, {}, 0);
    bank->OnBankData(&none, 0);
    GetItemClt()->GetUiItem()->GetPeers()->ShowRentBagWindow(0);
    ASSERT_TRUE(select->IsVisible());
    EXPECT_TRUE(select->GetButton(0)->IsEnabled());
    EXPECT_EQ(select->GetLabel(0)->GetText(), T("msg_ultrabank_new"));
    for (int32_t k = 1; k < CUiBankUltraSelect::SLOTS; ++k) {
        EXPECT_FALSE(select->GetButton(k)->IsEnabled()) << k;
        EXPECT_EQ(select->GetLabel(k)->GetText(), "") << k;
    }
    // Six rented (and more than six from the server): running ones closed, the expired one open in red.
    QvMemPacket all = BankData(8, {}, 0, {NOW + 10, NOW - 10, 0, NOW + 10, NOW + 10, NOW + 10});
    bank->OnBankData(&all, 0);
    select->Refresh();
    for (int32_t k = 0; k < CUiBankUltraSelect::SLOTS; ++k)
        EXPECT_EQ(select->GetButton(k)->IsEnabled(), k == 1) << k;
    EXPECT_EQ(select->GetLabel(1)->GetText(), T("msg_ultrabank_limit_2"));
    EXPECT_EQ(select->GetLabel(1)->GetTextColor(), CUiBankUltraBag::COLOUR_EXPIRED);
    EXPECT_EQ(select->GetLabel(2)->GetText(), T("msg_ultrabank_limit_1"));

    // The choice goes out through the item system with the rent item's place.
    auto rentItem = Make(BLADE);
    const uint32_t id = rentItem->m_RuntimeId;
    ASSERT_TRUE(user->GetItems()->AddItemAt(rentItem, 0, 2, 3, 0));
    select->SetRentItemId(id);
    Fire(select->GetButton(1)->EventLClick, select->GetButton(1));
    ExpectSent(Sent(GetItemClt(), g_evvuv_item_ultrabank, "00 02 03 01 00 00 00"));
    EXPECT_FALSE(select->IsVisible());
    // A rent item no longer there sends nothing; the window still closes.
    select->Show();
    select->SetRentItemId(999999);
    Fire(select->GetButton(1)->EventLClick, select->GetButton(1));
    ExpectNothingSent();
    EXPECT_FALSE(select->IsVisible());
}

TEST_F(BankClientTest, TheKeeperCheckClosesTheWindowOnceThePlayerWalksAway) {
    CGameCreature* keeper = AddNpc(500, 1, 1100.0f, 1000.0f);
    ASSERT_NE(keeper, nullptr);
    QvMemPacket data = BankData(0, {}, 0);
    bank->OnBankData(&data, 500);
    ASSERT_TRUE(ui->IsVisible());
    // The harness's NPC will not talk: the first check that runs closes.
    qv_base::qvmSRand(1);
    for (int i = 0; i < 2000 && ui->IsVisible(); ++i) bank->Tick(0);
    EXPECT_FALSE(ui->IsVisible());
    EXPECT_EQ(ui->GetKeeperId(), 0u);
    // A keeper that is gone closes it too; with keeper 0 nothing runs.
    bank->OnBankData(&data, 12345);
    for (int i = 0; i < 2000 && ui->IsVisible(); ++i) bank->Tick(0);
    EXPECT_FALSE(ui->IsVisible());
}

TEST_F(BankClientTest, ServerEventsReachTheHandlersThroughTheTable) {
    std::string error;
    EXPECT_TRUE(RunLine("sysevent bank daz_bank_money_updated 4321", error)) << error;
    EXPECT_EQ(user->GetBank()->GetMoney(), 4321u);
    EXPECT_TRUE(RunLine("sysevent bank daz_bank_pw", error)) << error;
    EXPECT_TRUE(bank->GetUiValid()->IsVisible());
    EXPECT_TRUE(RunLine("sysevent bank daz_bank_item_removed 9 9 9", error)) << error;
    EXPECT_TRUE(RunLine("sysevent bank daz_bank_timelimit 01", error)) << error;   // short: ignored
    EXPECT_NE(logText.find("daz_bank_timelimit ignored"), std::string::npos);
}

// The warehouse with items, money and an expired rented bag open, drawn by
// the real UI render device on llvmpipe, read back and compared with the
// reviewed reference testdata/bank_window.ppm: both frames, every second
// pixel each way; every channel may differ by 3. The test fonts draw no
// glyphs, so the reference holds the frames, cells, icons and bag buttons.
// After a reviewed change of the layout or the pictures it is made again with
//   QV_BANK_WINDOW_REFERENCE=$PWD/client/gs_bank/testdata/bank_window.ppm
//   qv_client_gs_bank_tests --gtest_filter='BankWindowLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder).
using BankWindowLlvmpipe = gs_harness::LlvmpipeDesktopTest<BankClientTest>;

TEST_F(BankWindowLlvmpipe, TheWarehouseAndAnExpiredBagLookAsTheReferenceShows) {
    QvMemPacket data = BankData(1, {{GEM, 0, 0, 0}, {BLADE, 0, 1, 3}, {GEM, 0, 3, 5}, {BLADE, 1, 0, 2}}, 1234567,
                                {NOW - 60});
    bank->OnBankData(&data, 9);
    GetItemClt()->GetUiItem()->Hide();
    ui->SelectBag(0, true);
    ASSERT_TRUE(ui->GetUltraBag()->IsVisible());
    // The bag button wears "ic_it068"; the disabled ones none.
    EXPECT_NE(dynamic_cast<ui::QvUiButton*>(ui->GetBagButton(0))->GetNormalImage(), nullptr);
    EXPECT_EQ(dynamic_cast<ui::QvUiButton*>(ui->GetBagButton(1))->GetNormalImage(), nullptr);
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    // A cell with an item shows its icon, an empty one the cell colour.
    const auto at = [&](ui::QvUiWidget* w, int32_t dx, int32_t dy) {
        const ui::SUiRect r = w->GetRect();
        return pixels[size_t(r.top + dy) * WIDTH + size_t(r.left + dx)] & 0xffffff;
    };
    EXPECT_NE(at(ui->GetCell(0, 0), 15, 15), at(ui->GetCell(0, 1), 15, 15));
    const ui::SUiRect a = ui->GetFrame()->GetRect(), b = ui->GetUltraBag()->GetFrame()->GetRect();
    const present_harness::SPixelSamples samples = present_harness::SampleRects(
        pixels, WIDTH, {{a.left, a.top, a.right, a.bottom}, {b.left, b.top, b.right, b.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_BANK_TESTDATA "/bank_window.ppm",
                                                        "QV_BANK_WINDOW_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace bank_client_test
