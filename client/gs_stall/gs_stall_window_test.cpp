// The stall windows on the sample interface: the own stall (price dialog,
// drops, open and close), another player's stall with buying (the purchase
// box, the partial-stack dialog), the message pages, the trade history with
// its totals and reminders, and the popup entry and name popup.
#include "gs_stall_test_fixture.h"
#include "gs_llvmpipe_desktop.h"

#include "client_popmenu.h"
#include "client_remind.h"
#include "gs_stall_clt_ui.h"
#include "misc_formatter.h"
#include "qvui_editbox.h"
#include "qvui_input_box.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "ui_item.h"

#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"

namespace stall_client_test {

// The popup menu as the stall windows see it: each entry's key and order.
class CRecordingPopmenu final : public IUiPopmenu {
public:
    void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject*, const std::string& text,
                         const std::string& cmd, int32_t order, uint32_t, uint32_t, const std::string&,
                         const std::string&) override {
        entries.push_back(text + " " + cmd + " @" + std::to_string(order));
        listeners.push_back(std::move(listener));
    }
    bool GetItemConfig(SPopmenuObject*, SPopmenuItem*, const std::string&) override { return true; }
    bool CopyText(const std::string&) override { return false; }

    std::vector<std::string> entries;
    std::vector<std::unique_ptr<CPopmenuListener>> listeners;
};

struct PopupRecorder : qv_base::QvObject {
    void OnPop(void* target) {
        const auto* t = static_cast<SPopmenuObject*>(target);
        popped.push_back(t->strName + " " + std::to_string(t->nId) + " " + std::to_string(t->nType) +
                         (t->bOnline ? " online" : ""));
    }
    std::vector<std::string> popped;
};

struct StallWindowTest : StallClientTest {
    CRecordingPopmenu menu;
    bool WithDesktop() const override { return true; }
    void SetUp() override {
        SetUiPopmenu(&menu);
        StallClientTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(Ui(), nullptr);
    }
    void TearDown() override {
        StallClientTest::TearDown();
        SetUiPopmenu(nullptr);
    }
    CGSStallCltUI* Ui() { return stall->GetUi(); }
    static std::string T(const char* key) {
        const char* text = GetMessageText(key);
        return text != nullptr ? text : key;
    }
    template <class... A>
    static std::string F(const char* key, const A&... args) {
        CFormatter formatter(T(key));
        (formatter.Arg(args), ...);
        return formatter.Str();
    }
    bool Shown(const char* path) {
        ui::QvUiWidget* w = Widget(path);
        return w != nullptr && w->IsVisible();
    }
    void Type(const char* path, const char* text) {
        ui::QvUiWidget* w = Widget(path);
        ASSERT_NE(w, nullptr) << path;
        w->SetText(text);
        ui::SUiEventArgs args(0);
        w->EventKeyUp.Fire(w, &args);
    }
    void Toggle(int32_t argument) { broadcast.SendEvent(&g_evToggleStall, argument); }
    // The lines of a text box, each its items' texts.
    std::vector<std::string> Lines(const char* path) {
        std::vector<std::string> out;
        auto* box = dynamic_cast<ui::QvUiEditBox*>(Widget(path));
        EXPECT_NE(box, nullptr) << path;
        // A word-wrapped line continues the one before it.
        for (int32_t i = 0; box != nullptr && box->GetLine(i) != nullptr; ++i) {
            std::string line;
            for (const ui::SRichTextItem& item : box->GetLine(i)->items) line += item.text;
            if (box->GetLine(i)->wrap != 0 && !out.empty()) {
                out.back() += line;
            } else {
                out.push_back(line);
            }
        }
        return out;
    }
    // A dropped bag cell: the widget the bag window shows the cell with.
    void Drop(int32_t row, int32_t column) {
        CUiItem* bag = items->GetUiItem();
        ASSERT_NE(bag, nullptr);
        ui::QvUiWidget* from = bag->GetCell(0, row, column);
        ASSERT_NE(from, nullptr);
        ui::QvUiWidget* cell = Ui()->GetOwnCell(3);
        ui::SUiEventArgs drag(0);
        drag.SetPointer(0, from);
        cell->EventDragIn.Fire(cell, &drag);
    }
    void ClickCell(ui::QvUiWidget* cell) {
        ui::SUiEventArgs args(0);
        cell->EventLClick.Fire(cell, &args);
    }
    void Sale(const char* buyer, const char* seller, const char* item, int32_t g, int32_t s, int32_t c) {
        const QvArg args[] = {QvArg(buyer), QvArg(seller), QvArg(item), QvArg(g), QvArg(s), QvArg(c)};
        ASSERT_TRUE(ServerEvent("stall", "daz_stall_trade_history", 6, args));
    }
    size_t Reminders() {
        IRemindQueue* queue = FindRemindQueue(&world);
        return queue != nullptr ? queue->GetCount() : 0;
    }
    // Another player's stall on show: a seller near by with a stack and a single item.
    CGameUser* OpenOther(uint32_t stackPrice = 101, int32_t stack = 5, float x = 1100.0f) {
        CGameUser* seller = Other(SELLER, "Seller", true, x);
        seller->SetStallSlogan("cheap herbs");
        Refresh(SELLER, StallBytes(SELLER, {{3, 700, stackPrice, HERB, stack}, {8, 701, 500, BLADE}}));
        (void)Sent();   // the page request
        return seller;
    }
};

TEST_F(StallWindowTest, TheWindowsStartHiddenAndTheMinimapButtonTogglesTheOwnStall) {
    for (const char* path : {"layWorld.frmFreeShop", "layWorld.frmLookFreeShop", "layWorld.frmSetmoney",
                             "layWorld.frmBussinessHistory", "layWorld.frmStallTalk", "layWorld.frmOtherStallTalk",
                             "layWorld.frmFreeBuyBreak"})
        EXPECT_FALSE(Shown(path)) << path;
    EXPECT_TRUE(Shown("layWorld.frmMiniMap.btFreeBuy"));
    Toggle(2);
    EXPECT_FALSE(Shown("layWorld.frmFreeShop"));
    ASSERT_TRUE(Click("layWorld.frmMiniMap.btFreeBuy"));
    EXPECT_TRUE(Shown("layWorld.frmFreeShop"));
    EXPECT_EQ(Widget("layWorld.frmFreeShop.lbStallOwner")->GetText(), F("msg_stall2", "Hero"));
    EXPECT_EQ(Widget("layWorld.frmFreeShop.btCancelStall")->GetText(), T("msg_stall26"));
    // Hiding the window, however it happens, clears the stall on the server.
    Toggle(1);
    EXPECT_FALSE(Shown("layWorld.frmFreeShop"));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_clear_stall"});
}

TEST_F(StallWindowTest, ThePriceDialogCapsTheGoldAndSendsTheSumForTheDroppedItem) {
    const uint32_t blade = Give(BLADE, 0, 0);
    Give(BOUND, 0, 1);
    Toggle(4);
    Drop(0, 1);   // may not be traded
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_trade_item_can_not_trade")});
    EXPECT_FALSE(Shown("layWorld.frmSetmoney"));
    Drop(0, 0);
    ASSERT_TRUE(Shown("layWorld.frmSetmoney"));
    EXPECT_EQ(Widget("layWorld.frmSetmoney.EdbGold")->GetText(), "0");
    Type("layWorld.frmSetmoney.EdbGold", "500000");
    EXPECT_EQ(Widget("layWorld.frmSetmoney.EdbGold")->GetText(), "429496");
    Type("layWorld.frmSetmoney.EdbGold", "1");
    Type("layWorld.frmSetmoney.EdbAG", "2");
    Type("layWorld.frmSetmoney.EdbCu", "3");
    ASSERT_TRUE(Click("layWorld.frmSetmoney.btSetOk"));
    EXPECT_FALSE(Shown("layWorld.frmSetmoney"));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_add_stall_item " + Hex32(blade) + " " + Hex32(10203)});
    // The server's stall comes back and is drawn; a click takes it off again.
    const uint32_t me = uint32_t(user->GetId());
    Refresh(me, StallBytes(me, {{1, blade, 10203, BLADE}}));
    EXPECT_EQ(Ui()->GetOwnCell(0)->GetParam1(), 1);
    EXPECT_EQ(Ui()->GetOwnCell(1)->GetParam1(), 0);
    // A locked slot (the blade is on show) opens no dialog.
    Drop(0, 0);
    EXPECT_FALSE(Shown("layWorld.frmSetmoney"));
    ClickCell(Ui()->GetOwnCell(0));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_del_stall_item " + Hex32(1)});

    // While the stall is open a drop or a click only says so.
    user->SetStallState(true);
    EXPECT_EQ(Widget("layWorld.frmFreeShop.btCancelStall")->GetText(), T("msg_stall27"));
    (void)Chats();
    Drop(0, 0);
    ClickCell(Ui()->GetOwnCell(0));
    EXPECT_EQ(Chats(), (std::vector<std::string>{T("msg_stall25"), T("msg_stall25")}));
    EXPECT_FALSE(Shown("layWorld.frmSetmoney"));
    EXPECT_TRUE(Sent().empty());
    // The button closes an open stall.
    ASSERT_TRUE(Click("layWorld.frmFreeShop.btCancelStall"));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_close_stall"});
}

TEST_F(StallWindowTest, TheSloganIsRefusedWithABannedWordOrPastTheWire) {
    Toggle(4);
    struct Case {
        std::string typed;
        std::string chat;   // empty: sent
    };
    const Case cases[] = {
        {std::string(127, 'a'), ""},
        {std::string(128, 'a'), T("msg_stall30")},
        {"", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.size());
        ASSERT_TRUE(Click("layWorld.frmFreeShop.btSetAD"));
        ui::QvUiInputBox* box = Ui()->GetInputBox();
        ASSERT_NE(box, nullptr);
        auto* edit = dynamic_cast<ui::QvUiEditBox*>(box->GetEditBox());
        ASSERT_NE(edit, nullptr);
        edit->SetMaxChar(1000);   // what the layout allows is tested below; here what OK does
        edit->SetText(c.typed.c_str());
        ui::SUiEventArgs args(0);
        args.SetPointer(0, box);
        box->EventOk.Fire(box->GetOkButton(), &args);
        if (c.chat.empty()) {
            ASSERT_EQ(Sent().size(), 1u);
            EXPECT_TRUE(Chats().empty());
        } else {
            EXPECT_TRUE(Sent().empty());
            EXPECT_EQ(Chats(), c.chat == "-" ? std::vector<std::string>{} : std::vector<std::string>{c.chat});
        }
        box->Close();
    }
    ASSERT_TRUE(Click("layWorld.frmFreeShop.lbShopAD"));
    ASSERT_NE(Ui()->GetInputBox(), nullptr);
    auto* edit = dynamic_cast<ui::QvUiEditBox*>(Ui()->GetInputBox()->GetEditBox());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetMaxChar(), 127);
}

TEST_F(StallWindowTest, AnotherStallOpensWithItsPageAndClosesWhenItsHolderGoes) {
    CGameUser* seller = OpenOther();
    EXPECT_TRUE(Shown("layWorld.frmLookFreeShop"));
    EXPECT_TRUE(Shown("layWorld.frmOtherStallTalk"));
    EXPECT_EQ(Widget("layWorld.frmLookFreeShop.lbStallOwner")->GetText(), F("msg_stall2", "Seller"));
    EXPECT_EQ(Widget("layWorld.frmLookFreeShop.lbShopAD")->GetText(), "cheap herbs");
    EXPECT_EQ(Ui()->GetOtherCell(0)->GetParam1(), 3);
    EXPECT_EQ(Ui()->GetOtherCell(1)->GetParam1(), 8);
    EXPECT_EQ(Ui()->GetOtherCell(2)->GetParam1(), 0);
    // The page went with it (asked again here to read it back).
    EXPECT_TRUE(stall->ViewStallTalk(SELLER));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_view_stall_talk " + Hex32(SELLER)});
    // Closing the stall closes the window and releases the copy's items.
    seller->SetStallState(false);
    EXPECT_FALSE(Shown("layWorld.frmLookFreeShop"));
    EXPECT_FALSE(Shown("layWorld.frmOtherStallTalk"));
    EXPECT_TRUE(OtherKeys().empty());
    EXPECT_EQ(stall->GetOtherStallOwnerId(), uint32_t(SELLER));
    // Leaving the scene does the same.
    seller->SetStallState(true);
    Refresh(SELLER, StallBytes(SELLER, {{3, 700, 101, HERB, 5}}));
    ASSERT_TRUE(Shown("layWorld.frmLookFreeShop"));
    broadcast.SendEvent(&g_evcre_leave_scene, static_cast<void*>(static_cast<CGameCreature*>(seller)),
                        static_cast<void*>(nullptr));
    EXPECT_FALSE(Shown("layWorld.frmLookFreeShop"));
    EXPECT_TRUE(OtherKeys().empty());
}

TEST_F(StallWindowTest, ASingleItemIsBoughtThroughABoxThatKeepsItsHolderAndKey) {
    OpenOther();
    user->GetAttr().Money = 400;
    ClickCell(Ui()->GetOtherCell(1));   // the blade at 500
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_stall13")});
    EXPECT_TRUE(boxes.empty());
    user->GetAttr().Money = 600;
    ClickCell(Ui()->GetOtherCell(1));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, F("msg_stall4", "0", "5", "0", "item102"));
    // Another stall is looked at before OK: the box still buys what it showed.
    Other(SELLER + 1, "Second", true);
    Refresh(SELLER + 1, StallBytes(SELLER + 1, {{8, 900, 1, BLADE}}));
    (void)Sent();
    boxes[0].onOk();
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_buy_stall_item " + Hex32(SELLER) + " " + Hex32(8) + " " + Hex32(0)});
}

TEST_F(StallWindowTest, ABuyerTooFarAwayIsToldSoBeforeAnyOtherCheck) {
    OpenOther(101, 5, 1201.0f);
    user->GetAttr().Money = 0;   // could not pay either
    ClickCell(Ui()->GetOtherCell(0));
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_stall7")});
    EXPECT_FALSE(Shown("layWorld.frmFreeBuyBreak"));
}

TEST_F(StallWindowTest, ThePartialStackDialogSendsTheLastCountThatPassedTheMoneyCheck) {
    OpenOther(101, 5);
    user->GetAttr().Money = 41;   // two pieces cost 41, three 61
    ClickCell(Ui()->GetOtherCell(0));
    ASSERT_TRUE(Shown("layWorld.frmFreeBuyBreak"));
    EXPECT_EQ(Widget("layWorld.frmFreeBuyBreak.1354")->GetText(), "1");
    EXPECT_EQ(Widget("layWorld.frmFreeBuyBreak.FreebuyIndex")->GetText(), F("msg_stall29", 1, "0", "0", "21"));
    // Down from 1 stays at 1.
    ASSERT_TRUE(Click("layWorld.frmFreeBuyBreak.btItemb1"));
    EXPECT_EQ(Widget("layWorld.frmFreeBuyBreak.1354")->GetText(), "1");
    ASSERT_TRUE(Click("layWorld.frmFreeBuyBreak.btItemb2"));
    EXPECT_EQ(Widget("layWorld.frmFreeBuyBreak.1354")->GetText(), "2");
    EXPECT_EQ(Widget("layWorld.frmFreeBuyBreak.FreebuyIndex")->GetText(), F("msg_stall29", 2, "0", "0", "41"));
    (void)Chats();
    // Three cannot be paid: said so; the entry keeps "3", the label the last count.
    Type("layWorld.frmFreeBuyBreak.1354", "3");
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_stall13")});
    EXPECT_EQ(Widget("layWorld.frmFreeBuyBreak.1354")->GetText(), "3");
    EXPECT_EQ(Widget("layWorld.frmFreeBuyBreak.FreebuyIndex")->GetText(), F("msg_stall29", 2, "0", "0", "41"));
    EXPECT_EQ(Ui()->GetAcceptedBuyCount(), 2);
    ASSERT_TRUE(Click("layWorld.frmFreeBuyBreak.btFBBOk"));
    EXPECT_FALSE(Shown("layWorld.frmFreeBuyBreak"));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_buy_stall_item " + Hex32(SELLER) + " " + Hex32(3) + " " + Hex32(2)});

    // A "0" left in the entry never sends the whole stack.
    user->GetAttr().Money = 1000;
    ClickCell(Ui()->GetOtherCell(0));
    Type("layWorld.frmFreeBuyBreak.1354", "9");   // above the stack: 5
    EXPECT_EQ(Widget("layWorld.frmFreeBuyBreak.1354")->GetText(), "5");
    ASSERT_TRUE(Click("layWorld.frmFreeBuyBreak.btItemb2"));
    EXPECT_EQ(Widget("layWorld.frmFreeBuyBreak.1354")->GetText(), "5");
    Widget("layWorld.frmFreeBuyBreak.1354")->SetText("0");
    ASSERT_TRUE(Click("layWorld.frmFreeBuyBreak.btFBBOk"));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_buy_stall_item " + Hex32(SELLER) + " " + Hex32(3) + " " + Hex32(5)});
    // The dialog's cancel sends nothing.
    ClickCell(Ui()->GetOtherCell(0));
    ASSERT_TRUE(Click("layWorld.frmFreeBuyBreak.btFBBClose"));
    EXPECT_FALSE(Shown("layWorld.frmFreeBuyBreak"));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(StallWindowTest, SalesFillTheHistoryWithTotalsAndOneReminderUntilItIsSeen) {
    Toggle(4);
    (void)Sent();
    // Reported to the buyer: one chat line, nothing else.
    Sale("Hero", "Seller", "herb", 0, 0, 41);
    const std::vector<std::string> bought = Chats();
    ASSERT_EQ(bought.size(), 1u);
    EXPECT_EQ(bought[0].rfind(F("msg_stall8", 0, 0, 41, "Seller", "herb") + "(", 0), 0u) << bought[0];
    EXPECT_TRUE(Lines("layWorld.frmBussinessHistory.edbBusinessHistory").empty());
    EXPECT_EQ(Reminders(), 0u);

    Sale("Ann", "Hero", "blade", 1, 2, 3);
    Sale("Bob", "Hero", "herb", 0, 0, 5);
    EXPECT_EQ(Chats().size(), 2u);
    const std::vector<std::string> lines = Lines("layWorld.frmBussinessHistory.edbBusinessHistory");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(F("msg_stall9", "Ann", 1, 2, 3, "blade") + "(", 0), 0u) << lines[0];
    EXPECT_EQ(Ui()->GetTradeCount(), 2);
    EXPECT_EQ(Ui()->GetTradeIncome(), 10208u);
    EXPECT_EQ(Reminders(), 1u);
    ASSERT_TRUE(Click("layWorld.frmFreeShop.btHistory"));
    EXPECT_TRUE(Shown("layWorld.frmBussinessHistory"));
    ASSERT_TRUE(Click("layWorld.frmBussinessHistory.btTotalStat"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, F("msg_stall19", 2, "1", "2", "8"));
    // Seeing the reminder lets the next sale remind again.
    ASSERT_TRUE(FindRemindQueue(&world)->Execute(0));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, T("msg_stall24"));
    EXPECT_EQ(Ui()->GetTradeRemindFlag(), 0);
    Sale("Cid", "Hero", "herb", 0, 0, 1);
    EXPECT_EQ(Reminders(), 1u);
    ASSERT_TRUE(Click("layWorld.frmBussinessHistory.btBusinessClear"));
    EXPECT_TRUE(Lines("layWorld.frmBussinessHistory.edbBusinessHistory").empty());
    EXPECT_EQ(Ui()->GetTradeCount(), 0);
    EXPECT_EQ(Ui()->GetTradeIncome(), 0u);
}

TEST_F(StallWindowTest, PlayersMessagesAreShownAsTextAndRemindWhileTheOwnPageIsClosed) {
    const uint32_t me = uint32_t(user->GetId());
    // The holder's own last message reminds of nothing.
    Refresh(me, PageBytes({{"Ann", "hello"}, {"Hero", "thanks"}}), "daz_view_stall_talk");
    EXPECT_EQ(Reminders(), 0u);
    // Markup in a message is shown as it was typed.
    const std::string markup = "<Item type=\"IMAGE\" File=\"../../x\"/>";
    Refresh(me, PageBytes({{"Ann", "hello"}, {"Bob", markup}}), "daz_view_stall_talk");
    const std::vector<std::string> lines = Lines("layWorld.frmStallTalk.edbBusinessHistory");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], F("msg_stall20", "Bob", markup.c_str()));
    EXPECT_EQ(Reminders(), 1u);
    EXPECT_EQ(Ui()->GetTalkRemindFlag(), 1);
    // While one is pending, no second.
    Refresh(me, PageBytes({{"Cid", "more"}}), "daz_view_stall_talk");
    EXPECT_EQ(Reminders(), 1u);
    ASSERT_TRUE(FindRemindQueue(&world)->Execute(0));
    EXPECT_EQ(Ui()->GetTalkRemindFlag(), 0);

    // The page button (stall closed: the request is refused) still shows the
    // page; messages while it shows remind of nothing.
    Toggle(4);
    (void)Chats();
    ASSERT_TRUE(Click("layWorld.frmFreeShop.btStallTalk"));
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_stall12")});
    EXPECT_TRUE(Shown("layWorld.frmStallTalk"));
    Refresh(me, PageBytes({{"Dan", "hi"}}), "daz_view_stall_talk");
    EXPECT_EQ(Reminders(), 0u);
    // Closing the page lets later messages remind again.
    ASSERT_TRUE(Click("layWorld.frmStallTalk.btBusinessClose"));
    EXPECT_EQ(Ui()->GetTalkRemindFlag(), 0);
    Refresh(me, PageBytes({{"Eve", "hi"}}), "daz_view_stall_talk");
    EXPECT_EQ(Reminders(), 1u);
}

TEST_F(StallWindowTest, TheViewStallEntryIsOfferedForAnotherKnownStallingPlayer) {
    Other(SELLER, "Seller", true);
    Other(CLOSED, "Closed", false);
    struct Case {
        std::string name;
        int32_t type;
        bool offered;
    };
    const Case cases[] = {{"Seller", SPopmenuObject::TYPE_PLAYER, true},
                          {"Closed", SPopmenuObject::TYPE_PLAYER, false},
                          {"Hero", SPopmenuObject::TYPE_PLAYER, false},
                          {"Nobody", SPopmenuObject::TYPE_PLAYER, false},
                          {"Seller", SPopmenuObject::TYPE_NPC, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu.entries.clear();
        menu.listeners.clear();
        SPopmenuObject target;
        target.strName = c.name;
        target.nType = c.type;
        broadcast.SendEvent(&g_evPopmenuAddItem, static_cast<void*>(&target));
        EXPECT_EQ(menu.entries, c.offered ? std::vector<std::string>{"ViewStall builtin @100"} : std::vector<std::string>{});
        if (!c.offered || menu.listeners.empty()) continue;
        // Chosen (a name from a list: no id), the stall is asked for.
        target.nId = 0;
        menu.listeners[0]->Invoke(&target, IUiPopmenu::PM_ENTER, "");
        EXPECT_TRUE(Sent().empty());
        menu.listeners[0]->Invoke(&target, IUiPopmenu::PM_CLICK, "");
        EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_view_other_stall " + Hex32(SELLER)});
    }
    // A right click on a stalling player asks too; on oneself nothing.
    broadcast.SendEvent(&g_evMouse, 4, 1, static_cast<void*>(static_cast<CGameCreature*>(user)));
    EXPECT_TRUE(Sent().empty());
    CGameUser* seller = world.FindUser(SELLER);
    broadcast.SendEvent(&g_evMouse, 3, 1, static_cast<void*>(static_cast<CGameCreature*>(seller)));
    EXPECT_TRUE(Sent().empty());
    broadcast.SendEvent(&g_evMouse, 4, 1, static_cast<void*>(static_cast<CGameCreature*>(seller)));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_view_other_stall " + Hex32(SELLER)});
}

TEST_F(StallWindowTest, ARightClickOnAHistoryLineOpensThePopupForTheBuyer) {
    PopupRecorder recorder;
    (void)broadcast.AddListener(&g_evPopPopmenu, &recorder, &PopupRecorder::OnPop);
    Other(SELLER, "Seller", true);
    Toggle(4);
    ASSERT_TRUE(Click("layWorld.frmFreeShop.btHistory"));
    Sale("Seller", "Hero", "herb", 0, 0, 5);
    Sale("Gone", "Hero", "herb", 0, 0, 5);
    auto* box = dynamic_cast<ui::QvUiEditBox*>(Widget("layWorld.frmBussinessHistory.edbBusinessHistory"));
    ASSERT_NE(box, nullptr);
    std::vector<int32_t> firsts;   // the first line of each sale (a long one wraps)
    for (int32_t i = 0; box->GetLine(i) != nullptr; ++i)
        if (box->GetLine(i)->wrap == 0) firsts.push_back(i);
    ASSERT_EQ(firsts.size(), 2u);
    for (int32_t line : firsts) {
        const ui::SUiRect rect = box->GetLine(line)->items[0].rect;
        ASSERT_GT(rect.right, rect.left) << "the line is laid out";
        ui::SUiEventArgs args(0, 0, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        box->EventRClick.Fire(box, &args);
    }
    // Off every line: no popup.
    ui::SUiEventArgs below(0, 0, 1, 100000);
    box->EventRClick.Fire(box, &below);
    EXPECT_EQ(recorder.popped, (std::vector<std::string>{"Seller " + std::to_string(SELLER) + " 1 online", "Gone 0 1 online"}));
}

// Another player's stall with a stack of five pills and a blade, and the
// partial-stack dialog at two pieces, drawn by the real UI render device on
// llvmpipe and compared with the reviewed reference
// testdata/other_stall_window.ppm (every second pixel of the two windows,
// each channel within 3). The test fonts draw no glyphs. Made again after a
// reviewed change with
//   QV_STALL_WINDOW_REFERENCE=$PWD/client/gs_stall/testdata/other_stall_window.ppm
//   qv_client_gs_stall_tests --gtest_filter='StallWindowLlvmpipe.*'
using StallWindowLlvmpipe = gs_harness::LlvmpipeDesktopTest<StallWindowTest>;

TEST_F(StallWindowLlvmpipe, AnotherStallWithThePartialStackDialogLooksAsTheReferenceShows) {
    OpenOther(101, 5);
    user->GetAttr().Money = 1000;
    ClickCell(Ui()->GetOtherCell(0));
    ASSERT_TRUE(Click("layWorld.frmFreeBuyBreak.btItemb2"));
    ASSERT_EQ(Widget("layWorld.frmFreeBuyBreak.1354")->GetText(), "2");
    // The page window beside them is not part of the picture.
    Widget("layWorld.frmOtherStallTalk")->Hide();
    ui::QvUiWidget* stallFrame = Widget("layWorld.frmLookFreeShop");
    ui::QvUiWidget* dialog = Widget("layWorld.frmFreeBuyBreak");
    ASSERT_TRUE(stallFrame->IsVisible());
    ASSERT_TRUE(dialog->IsVisible());
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    // The countable pill's cell shows its icon: brighter than an empty cell.
    const auto brightness = [&](ui::QvUiWidget* cell) {
        const ui::SUiRect c = cell->GetRect();
        uint64_t sum = 0;
        for (int32_t y = c.top; y < c.bottom; ++y)
            for (int32_t x = c.left; x < c.right; ++x) {
                const uint32_t p = pixels[size_t(y) * WIDTH + size_t(x)];
                sum += (p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff);
            }
        return sum;
    };
    EXPECT_GT(brightness(Ui()->GetOtherCell(0)), brightness(Ui()->GetOtherCell(5)));

    const ui::SUiRect a = stallFrame->GetRect(), b = dialog->GetRect();
    const present_harness::SPixelSamples samples = present_harness::SampleRects(
        pixels, WIDTH, {{a.left, a.top, a.right, a.bottom}, {b.left, b.top, b.right, b.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_STALL_TESTDATA "/other_stall_window.ppm",
                                                        "QV_STALL_WINDOW_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace stall_client_test
