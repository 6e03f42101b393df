// The trade client in the client-system harness, with its window on the
// sample interface: the popup entry and the request, the answer by box or
// reminder, offering and withdrawing with the bag slots' locks, the money and
// points sync on the wire, lock and confirm, the partner's offer from
// packets, and the end of a trade.
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "gs_trade_clt.h"

#include "gs_business_clt.h"
#include "ui_point_shop.h"
#include "gs_misc_clt.h"

#include "client_config.h"
#include "client_drag.h"
#include "client_popmenu.h"
#include "game_client.h"
#include "game_user.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_system.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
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

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace trade_test {

// Nothing reads this array. The attribute keeps it in the program, and its entries refer to the
// three class types, so the linker keeps their code. Start() in SetUp needs these classes because
// it names them only as text.
[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {
    &CGameSystemUserTradeClt::s_classType, &CGameSystemBusinessClt::s_classType, &CGameSystemMiscClt::s_classType};

using qv_base::QvArg;
using qv_base::QvMemPacket;

// AddClass derives the icon from the id: 101 uses icon/head_1.tga, 102 head_2 and 103 head_3. A
// new class id therefore needs an icon file with the matching number.
constexpr int32_t HERB = 101;    // countable
constexpr int32_t BLADE = 102;   // one to a slot
constexpr int32_t SEAL = 103;    // may not be traded
// The object id under which SetUp registers the partner in the world. Server events must carry
// this id to refer to a known player, while 4242 stands for one nobody registered.
constexpr int32_t PARTNER = 77;

// The popup menu as the trade client sees it: the keys added, each choosable.
class CRecordingPopmenu final : public IUiPopmenu {
public:
    // Takes over the listener, so a test can invoke it later as a menu click would. The two
    // expectations also pin the command "builtin" and the order 100 for each entry added during a
    // test.
    void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject*, const std::string& text,
                         const std::string& cmd, int32_t order, uint32_t, uint32_t, const std::string&,
                         const std::string&) override {
        keys.push_back(text);
        EXPECT_EQ(cmd, "builtin");
        EXPECT_EQ(order, 100);
        listeners.push_back(std::move(listener));
    }
    bool GetItemConfig(SPopmenuObject*, SPopmenuItem*, const std::string&) override { return true; }
    bool CopyText(const std::string&) override { return false; }
    // keys and listeners grow together, one element per added entry, so index i means the same
    // entry in both. A test that clears one has to clear the other.
    std::vector<std::string> keys;
    std::vector<std::unique_ptr<CPopmenuListener>> listeners;
};

// Fixture for the trade client in a started world with its window, a bag of 36 slots, 5 gold and
// one partner. Tests drive it with server events, direct calls and clicks, then read what came out
// through Chats() and Sent(). Both consume what they return, so a check covers only what happened
// since the previous read.
struct TradeClientTest : gs_harness::GsHarnessTest {
    CGameSystemUserTradeClt* trade = nullptr;
    CGsItemClt* items = nullptr;
    // The item system that SetItemSystem() makes global. As a member it outlives TearDown(), which
    // clears the global pointer before this object is destroyed.
    CGsItem lender;
    CRecordingPopmenu menu;
    CGameUser* partner = nullptr;
    // Give() increments this before use, so the first item gets 5001. The ids stay clear of the
    // partner's items (901 to 903) and of the unlisted id 4242.
    uint32_t nextRuntime = 5000;

    // A hook for derived fixtures, run when the desktop exists but before any table is written or
    // any system started. A fatal failure or a skip in it ends SetUp().
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        // An ASSERT or a skip inside a called function leaves only that function. Without this
        // test SetUp() would carry on with a desktop the hook had rejected.
        if (HasFatalFailure() || IsSkipped()) return;
        // The tables are written before Start(), because systems read them while they are being
        // made. The paths are relative, so they land in the current directory.
        std::filesystem::create_directories("table");
        // The business system keeps the point balance the points entry is checked against.
        std::ofstream("table/npc_shop.csv") << "ID,OwnerID,Name,SaleAgio,SaleItems,LimitItems\n";
        // The call is virtual and made from SetUp(), not from a constructor, so a derived
        // fixture's table is the one written.
        std::ofstream("point_shop.csv") << PointTable();
        // The reminders' system reads the actors' table.
        std::ofstream("table/actor.csv") << "ID,AddShortcut\n1,\n";
        // The item system and its classes come before Start(): the point shop makes its item list
        // while the business system starts, and an entry whose class is unknown is left out of it.
        SetItemSystem(&lender);
        AddClass(HERB, true, true);
        AddClass(BLADE, false, true);
        AddClass(SEAL, false, false);
        SetUiPopmenu(&menu);
        // The name left of each equals sign is how tests address a system later:
        // ServerEvent("trade", ...) and ServerEvent("business", ...) use these names.
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nitem = CGsItemClt\nbusiness = CGameSystemBusinessClt\n"
                          "misc = CGameSystemMiscClt\ntrade = CGameSystemUserTradeClt"))
            << logText;
        // Runs once the systems exist, so a derived fixture can add what should arrive late, such
        // as item classes absent while the point shop made its list.
        AfterStart();
        trade = GetUserTradeClient(&world);
        items = GetItemClt(&world);
        ASSERT_NE(trade, nullptr);
        ASSERT_NE(items, nullptr);
        ASSERT_NE(trade->GetWindow(), nullptr);
        ASSERT_TRUE(ShowWorldLayer());
        user->SetName("Self");
        CItemContainer* bags = user->GetItems();
        // The user's own bags are replaced by bag 0 with 36 slots, which the tests address as 6
        // rows of 6 columns. Give() and Locked() work on bag 0 only.
        bags->RemoveAllBags();
        bags->AddBag(0, 36);
        user->GetAttr().Money = 50000;   // 5 gold
        partner = static_cast<CGameUser*>(world.CreateObject(1005, PARTNER, 0, 0));
        ASSERT_NE(partner, nullptr);
        partner->SetName("Lin");
        world.AddUser(PARTNER, 7700, partner);
        // Both read positions start behind whatever starting the world produced, so a test sees
        // only its own chat lines and messages.
        chatsRead = chats.size();
        sentRead = sent.size();
    }
    virtual std::string PointTable() const { return "ID,TypeName,SaleItems\n"; }
    virtual void AfterStart() {}
    // The settings, the popup menu and the item system are globals that outlive a test. The last
    // two are cleared after the harness has shut down, so the systems can still reach them while
    // they end, and before the members they point to are destroyed.
    void TearDown() override {
        SetGameSpecialSettings(SGameSpecialSettings{});
        GsHarnessTest::TearDown();
        SetUiPopmenu(nullptr);
        SetItemSystem(nullptr);
    }
    // Registers a class with lender, which takes the row over. A countable class stacks up to 20,
    // any other has a maximum of 1. It returns void because ASSERT_NE needs that.
    void AddClass(int32_t id, bool countable, bool tradable) {
        auto row = std::make_unique<CItemClass>();
        row->ID = uint16_t(id);
        row->Name = "item" + std::to_string(id);
        row->Icon = "icon/head_" + std::to_string(id - 100) + ".tga";
        row->m_Value = 10;
        row->m_Type = 20;
        row->m_bCountable = countable;
        row->m_InitCount = 1;
        row->m_MaxCount = countable ? 20 : 1;
        row->m_bCanTrade = tradable;
        ASSERT_NE(lender.AddItemClass(std::move(row)), nullptr);
    }
    // Puts a new item into bag 0 and returns its runtime id, the number the trade messages carry,
    // or 0 if the item could not be made. The slot must be free and inside the bag, or the
    // expectation on AddItemAt fails.
    uint32_t Give(int32_t classId, int32_t row, int32_t column, int32_t count = 1) {
        std::unique_ptr<CItemInstance> item = items->CreateItem(classId);
        EXPECT_NE(item, nullptr);
        if (!item) return 0;
        item->m_RuntimeId = ++nextRuntime;
        item->m_Count = uint16_t(count);
        // Read before AddItemAt, which is handed the owning pointer itself; afterwards item may no
        // longer hold the object.
        const uint32_t id = item->m_RuntimeId;
        EXPECT_TRUE(user->GetItems()->GetBag(0)->AddItemAt(item, row, column));
        return id;
    }
    bool Locked(int32_t row, int32_t column) { return items->GetOperator()->IsSlotLocked(0, row, column); }
    void Event(const char* name, int count = 0, const QvArg* args = nullptr) {
        ASSERT_TRUE(ServerEvent("trade", name, count, args));
    }
    // Sends an event with one unsigned argument. Callers must pass an unsigned value: a plain int
    // such as PARTNER would select the overload above and be taken as the argument count, with no
    // arguments behind it. Hence the casts and the u suffixes in the tests.
    void Event(const char* name, uint32_t value) {
        const QvArg arg(value);
        Event(name, 1, &arg);
    }
    // Starts a trade with the partner and skips whatever the client sent in reply. A test about
    // those messages has to raise the event itself.
    void Begin() {
        Event("s2c_begin_trade", uint32_t(PARTNER));
        sentRead = sent.size();
    }
    // Entries 0, 1 and 2 are gold, silver and copper, entry 3 is points. Setting the text sends
    // nothing; the amount goes out at the next Tick() or when the lock button is clicked.
    void Type(int32_t entry, const char* text) { trade->GetOwnEntry(entry)->SetText(text); }
    std::string EntryText(int32_t entry) { return trade->GetOwnEntry(entry)->GetText(); }
    // Returns the chat lines added since the last call and moves the read position past them. Each
    // must begin with "7 18 ". The search for a blank starts at index 2 and finds the one at index
    // 4, so the text from index 5 on is kept.
    std::vector<std::string> Chats() {
        std::vector<std::string> out;
        for (; chatsRead < chats.size(); ++chatsRead) {
            const std::string& line = chats[chatsRead];
            EXPECT_EQ(line.rfind("7 18 ", 0), 0u) << line;
            out.push_back(line.substr(line.find(' ', 2) + 1));
        }
        return out;
    }
    // Gives the key itself when the table has no text for it, because building a std::string from
    // a null pointer is undefined.
    static std::string T(const char* key) {
        const char* text = GetMessageText(key);
        return text != nullptr ? text : key;
    }
    // The unread sent messages, described.
    std::vector<std::string> Sent() {
        // Reading moves sentRead forward, so a second call returns nothing until more is sent.
        // Tests write (void)Sent() or set sentRead to drop messages they don't compare.
        std::vector<std::string> out;
        for (; sentRead < sent.size(); ++sentRead) out.push_back(sent[sentRead].Describe());
        return out;
    }
    // A trade request as the harness describes it: the system, the event, the arguments.
    std::string Wire(const qv_base::QvEventDef& event, std::vector<uint32_t> values = {}) {
        // Each value becomes four bytes, lowest first: 10203 is 0x27DB and goes out as DB 27 00
        // 00. The text has to match Describe() character for character, as tests compare whole
        // strings.
        std::vector<uint8_t> bytes;
        for (uint32_t v : values)
            for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(v >> (8 * b)));
        return "1017 sys=" + std::to_string(trade->GetIndex()) + " event=" + std::to_string(event.GetRemoteID()) +
               " | " + gs_harness::ToHex(bytes.data(), bytes.size());
    }
};

TEST_F(TradeClientTest, OnlyAnOnlineOtherPlayerGetsTheTradeEntryAndChoosingItAsksTheServer) {
    struct SCase {
        const char* what;
        int32_t id;
        int32_t type;
        bool online;
        bool entry;
    } cases[] = {
        {"another player", PARTNER, SPopmenuObject::TYPE_PLAYER, true, true},
        {"the local player", 0, SPopmenuObject::TYPE_PLAYER, true, false},
        {"an NPC", 90, SPopmenuObject::TYPE_NPC, true, false},
        {"an offline player", PARTNER, SPopmenuObject::TYPE_PLAYER, false, false},
        {"a name without an object", 0, SPopmenuObject::TYPE_PLAYER, true, false},
    };
    // Gives the second case the user's real id. The last case keeps id 0 and so stands for a name
    // with no object behind it.
    cases[1].id = user->GetId();
    SPopmenuObject chosen;
    for (const SCase& c : cases) {
        menu.keys.clear();
        menu.listeners.clear();
        SPopmenuObject target;
        target.nId = c.id;
        target.nType = c.type;
        target.bOnline = c.online;
        target.strName = "Lin";
        // The trade client reacts to this broadcast by adding its entry to the menu set in
        // SetUp(), so the recorded keys show at once whether the target was accepted.
        broadcast.SendEvent(&g_evPopmenuAddItem, &target);
        EXPECT_EQ(menu.keys, c.entry ? std::vector<std::string>{"Trade"} : std::vector<std::string>{}) << c.what;
        if (c.entry) chosen = target;
    }
    // The last menu was a refused one; ask again for the player and choose.
    broadcast.SendEvent(&g_evPopmenuAddItem, &chosen);
    // The last case in the loop cleared both lists and added nothing, so exactly one listener can
    // be here. The ASSERT also guards the index below.
    ASSERT_EQ(menu.listeners.size(), 1u);
    menu.listeners[0]->Invoke(&chosen, IUiPopmenu::PM_ENTER, "builtin");
    EXPECT_TRUE(Sent().empty()) << "only a click asks";
    menu.listeners[0]->Invoke(&chosen, IUiPopmenu::PM_CLICK, "builtin");
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_request_trade, {uint32_t(PARTNER)})});
    // Choosing the entry also writes one chat line. Only the number of lines is pinned, not the
    // text.
    ASSERT_EQ(Chats().size(), 1u);
}

TEST_F(TradeClientTest, ARequestIsAnsweredByItsOwnBoxOrWaitsAsAReminder) {
    // A stranger's request is not answered.
    Event("s2c_request_trade", 4242u);
    // No user is registered under 4242, so the request gets neither a box nor a refusal on the
    // wire.
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Sent().empty());

    Event("s2c_request_trade", uint32_t(PARTNER));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Lin"), std::string::npos) << boxes[0].text;
    // The harness records a box and leaves pressing its buttons to the test. Both callbacks are
    // run on the same box, which shows that each sends its own answer with the id of the player
    // who asked.
    boxes[0].onCancel();
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_refuse_request_trade, {uint32_t(PARTNER)})});
    boxes[0].onOk();
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_agree_request_trade, {uint32_t(PARTNER)})});

    // With "BuySmall" the request waits on a reminder button; its click opens the box.
    ASSERT_TRUE(client->GetRoleConfig().LoadFromString("[interface.advanced.messagebox]\nBuySmall = 1\n"));
    // The earlier box is dropped so that the next check speaks only of the new request.
    boxes.clear();
    Event("s2c_request_trade", uint32_t(PARTNER));
    EXPECT_TRUE(boxes.empty());
    IRemindQueue* queue = FindRemindQueue(&world);
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(queue->GetCount(), 1u);
    // Stands for the click on the reminder button. Only now does the box open, and its OK sends
    // the same agreement as a box opened at once.
    ASSERT_TRUE(queue->Execute(0));
    ASSERT_EQ(boxes.size(), 1u);
    boxes[0].onOk();
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_agree_request_trade, {uint32_t(PARTNER)})});
}

TEST_F(TradeClientTest, BeginShowsTheWindowWithBothNamesAndNoLockMarks) {
    Begin();
    EXPECT_EQ(trade->GetPartner(), uint32_t(PARTNER));
    ui::QvUiWidget* window = trade->GetWindow();
    EXPECT_TRUE(window->IsVisible());
    // lbPlayername carries the partner's name and lbUsername the user's own. The lock marks follow
    // the same split: lbLockState1 belongs to the partner, lbLockState2 to the user.
    EXPECT_NE(Widget("layWorld.frmBToP.lbPlayername")->GetText().find("Lin"), std::string::npos);
    EXPECT_NE(Widget("layWorld.frmBToP.lbUsername")->GetText().find("Self"), std::string::npos);
    EXPECT_FALSE(Widget("layWorld.frmBToP.lbLockState1")->IsVisible());
    EXPECT_FALSE(Widget("layWorld.frmBToP.lbLockState2")->IsVisible());
    // A trade starts with locking possible and confirming not. Confirming becomes possible only
    // after the server's s2c_lock_trade.
    EXPECT_TRUE(trade->IsLockEnabled());
    EXPECT_FALSE(trade->IsConfirmEnabled());
    // Without "TradePoint" the points entry never takes input, also in a trade.
    auto* points = dynamic_cast<ui::QvUiEditBox*>(trade->GetOwnEntry(3));
    ASSERT_NE(points, nullptr);
    // Input is off in two places, the edit box's own switch and the widget's keyboard flag, so
    // both are checked. The gold entry shows that money stays editable.
    EXPECT_FALSE(points->IsEnableInput());
    EXPECT_FALSE(points->TestFlag(ui::Flag::KeyboardEvent, false));
    EXPECT_TRUE(dynamic_cast<ui::QvUiEditBox*>(trade->GetOwnEntry(0))->IsEnableInput());
}

TEST_F(TradeClientTest, MoneyTheUserCannotPayFallsBackAndEachPayableChangeIsSentOnce) {
    Begin();
    // 12 gold while holding 5, nothing sent yet: refused, entries back to 0.
    Type(0, "12");
    // The amount is gold * 10000 + silver * 100 + copper. 12 gold make 120000 against a purse of
    // 50000, so the entries return to the last amount sent, which is still 0.
    trade->Tick(16);
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_trade_no_money")});
    EXPECT_EQ(EntryText(0), "0");
    EXPECT_EQ(EntryText(1), "0");
    EXPECT_EQ(EntryText(2), "0");
    EXPECT_TRUE(Sent().empty());

    // 1 gold 2 silver 3 copper: one change of 10203, then quiet frames.
    Type(0, "1");
    Type(1, "2");
    Type(2, "3");
    // The second tick finds the amount equal to the last one sent and stays quiet. Without that
    // comparison every frame would send a message.
    trade->Tick(16);
    trade->Tick(16);
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_change_trade_money, {10203u})});
    EXPECT_EQ(trade->GetLastMoney(), 10203u);
    // Too much again: back to the last amount sent, which the user can pay.
    Type(0, "9");
    // The entries now read 9, 2 and 3, which is 90203 and above the purse of 50000. They return to
    // 10203, and since that was already sent nothing goes out again.
    trade->Tick(16);
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_trade_no_money")});
    EXPECT_EQ(EntryText(0), "1");
    EXPECT_TRUE(Sent().empty());
    // The purse shrank below the last amount: the entries take the whole purse, silently.
    user->GetAttr().Money = 500;
    // The last amount of 10203 is now above the purse of 500, so falling back to it would not
    // help. The entries take 500, shown as 0 gold 5 silver 0 copper, and the new amount is sent
    // without a chat line.
    trade->Tick(16);
    EXPECT_TRUE(Chats().empty());
    EXPECT_EQ(EntryText(0), "0");
    EXPECT_EQ(EntryText(1), "5");
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_change_trade_money, {500u})});
    // Nothing happens while the window is hidden.
    trade->GetWindow()->HideNow();
    // Skips anything that hiding the window itself sends, so the check below concerns the tick
    // alone.
    sentRead = sent.size();
    Type(2, "7");
    trade->Tick(16);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TradeClientTest, PointsAboveTheBalanceAreRefusedAndFallBackToTheSmallerOfLastAndBalance) {
    const QvArg balance[] = {QvArg(int32_t(50)), QvArg(int32_t(0))};
    // The balance lives in the business system, not in the trade client, so the test sets it
    // through that system's event. The first argument is the balance.
    ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_get_point", 2, balance));
    Begin();
    Type(3, "30");
    trade->Tick(16);
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_change_trade_point, {30u})});
    Type(3, "80");
    // 80 is above the balance of 50. The entry falls back to the smaller of 30 (last sent) and 50,
    // which is 30, so there is nothing new to send.
    trade->Tick(16);
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_trade_no_point")});
    EXPECT_EQ(EntryText(3), "30");
    EXPECT_TRUE(Sent().empty());
    // The balance fell below the last points sent: the balance it is.
    const QvArg lower[] = {QvArg(int32_t(20)), QvArg(int32_t(0))};
    ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_get_point", 2, lower));
    // Nothing was typed, but the entry still holds 30 and the balance is now 20. The smaller of
    // the two is 20, and as it differs from the last points sent it goes out.
    trade->Tick(16);
    EXPECT_EQ(EntryText(3), "20");
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_change_trade_point, {20u})});
}

TEST_F(TradeClientTest, WithTradePointABeginAsksTheBalanceAndThePointsEntryTakesInput) {
    CGameSystemBusinessClt* business = GetBusinessClient(&world);
    ASSERT_NE(business, nullptr);
    // Ends before the argument bytes. The sent lines are cut to this length below, so the
    // arguments of the query are not compared.
    const std::string query = "1017 sys=" + std::to_string(business->GetIndex()) +
                              " event=" + std::to_string(g_evc2s_point_shop_query_point.GetRemoteID()) + " | ";
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        SGameSpecialSettings settings;
        settings.bTradePoint = enabled;
        SetGameSpecialSettings(settings);
        sentRead = sent.size();
        // The event is raised directly because Begin() would skip the very messages this test
        // reads.
        Event("s2c_begin_trade", uint32_t(PARTNER));
        std::vector<std::string> asked = Sent();
        for (std::string& line : asked) line = line.substr(0, query.size());
        EXPECT_EQ(asked, enabled ? std::vector<std::string>{query} : std::vector<std::string>{});
        auto* points = dynamic_cast<ui::QvUiEditBox*>(trade->GetOwnEntry(3));
        ASSERT_NE(points, nullptr);
        EXPECT_EQ(points->IsEnableInput(), enabled);
        EXPECT_EQ(points->TestFlag(ui::Flag::KeyboardEvent, false), enabled);
        // The answer is the balance the typed points are held to.
        const QvArg balance[] = {QvArg(int32_t(40)), QvArg(int32_t(0))};
        ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_get_point", 2, balance));
        // SetText works even where the entry takes no keyboard input, so the limit is tested in
        // both rounds. 41 is above the balance of 40 and falls back to 0, which is not sent; 40 is
        // exactly the balance and passes.
        Type(3, "41");
        trade->Tick(16);
        EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_trade_no_point")});
        Type(3, "40");
        trade->Tick(16);
        EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_change_trade_point, {40u})});
        // Ends the trade so that the second round starts with nothing sent. Otherwise the 40 typed
        // there would equal the last points and no message would follow. The messages of the
        // cancel are dropped.
        Event("s2c_cancel_trade");
        (void)Sent();
    }
}

TEST_F(TradeClientTest, OfferedItemsLockTheirSlotsFillTheCellsInOrderAndStopAt24) {
    Begin();
    const uint32_t herb = Give(HERB, 2, 3, 7);
    const uint32_t blade = Give(BLADE, 0, 0);
    Give(SEAL, 0, 1);
    // Five calls give two messages and one chat line: the locked slot and the empty one are passed
    // over in silence, and only the item that may not be traded is reported.
    trade->OfferItem(0, 2, 3);
    trade->OfferItem(0, 2, 3);   // its slot is locked now: offered once
    trade->OfferItem(0, 0, 0);
    trade->OfferItem(0, 0, 1);   // may not be traded
    trade->OfferItem(0, 5, 5);   // empty
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_trade_item_can_not_trade")});
    EXPECT_EQ(Sent(), (std::vector<std::string>{Wire(g_evc2s_add_trade_item, {herb}),
                                                 Wire(g_evc2s_add_trade_item, {blade})}));
    EXPECT_TRUE(Locked(2, 3));
    EXPECT_TRUE(Locked(0, 0));
    EXPECT_FALSE(Locked(0, 1));
    // Cells fill in the order of offering, not of the bag: the herb from row 2 comes first and the
    // blade from row 0 second. A cell's first parameter holds the runtime id of its item, 0 when
    // the cell is empty.
    ui::QvUiWidget* first = trade->GetOwnCell(0);
    EXPECT_EQ(uint32_t(first->GetParam1()), herb);
    EXPECT_TRUE(first->TestFlag(ui::Flag::DragOutLeave, false));
    EXPECT_TRUE(first->TestFlag(ui::Flag::Hint, false));
    EXPECT_EQ(uint32_t(trade->GetOwnCell(1)->GetParam1()), blade);
    EXPECT_EQ(trade->GetOwnCell(2)->GetParam1(), 0);

    // Up to 24 offered; the 25th is ignored without a message.
    for (int32_t row = 1; row < 6; ++row)
        for (int32_t column = 0; column < 6; ++column)
            if (user->GetItems()->GetItem(0, row, column) == nullptr) Give(BLADE, row, column);
    // Rows 1 to 5 now hold 30 items. The herb in row 2 is already offered and its slot locked, so
    // 29 can be added to the 2 on offer. The first 22 bring the offer to 24 and the other 7 are
    // ignored.
    for (int32_t row = 1; row < 6; ++row)
        for (int32_t column = 0; column < 6; ++column) trade->OfferItem(0, row, column);
    EXPECT_EQ(trade->GetOffer().size(), 24u);
    EXPECT_TRUE(Chats().empty());
}

TEST_F(TradeClientTest, AfterTheLockCellsStayPutEntriesTakeNoInputAndWithdrawalsAreRefused) {
    Begin();
    const uint32_t herb = Give(HERB, 0, 0, 3);
    trade->OfferItem(0, 0, 0);
    (void)Sent();
    // An amount the user cannot pay keeps the offer open.
    Type(0, "99");
    // The button does its own check of the amount, since no tick has run. 99 gold are refused,
    // neither the amount nor the lock is sent, and the trade stays open.
    ASSERT_TRUE(Click("layWorld.frmBToP.btCheck"));
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_trade_no_money")});
    EXPECT_TRUE(Sent().empty());
    // The amount typed in the same frame is sent before the lock, not after it.
    Type(0, "1");
    // Money first, then the lock, although no tick lies between typing and clicking. In the other
    // order the server would get a change of money after the offer was locked. The tick below must
    // not send the 10000 again.
    ASSERT_TRUE(Click("layWorld.frmBToP.btCheck"));
    EXPECT_EQ(Sent(), (std::vector<std::string>{Wire(g_evc2s_change_trade_money, {10000u}),
                                                 Wire(g_evc2s_lock_trade_items)}));
    trade->Tick(16);
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(trade->IsLockEnabled());
    // The item stays shown, but its cell can no longer be dragged out, which is the way back to
    // the bag.
    EXPECT_FALSE(trade->GetOwnCell(0)->TestFlag(ui::Flag::DragOutLeave, false));
    EXPECT_FALSE(dynamic_cast<ui::QvUiEditBox*>(trade->GetOwnEntry(0))->IsEnableInput());
    EXPECT_TRUE(Widget("layWorld.frmBToP.lbLockState2")->IsVisible());

    trade->WithdrawItem(herb);
    trade->OfferItem(0, 0, 0);
    Give(BLADE, 0, 1);
    trade->OfferItem(0, 0, 1);
    // Three calls bring two lines. Offering a slot that is already locked gave no message in the
    // open trade either.
    EXPECT_EQ(Chats(), (std::vector<std::string>{T("msg_trade_is_locked"), T("msg_trade_is_locked")}));
    EXPECT_EQ(trade->GetOffer().size(), 1u);

    // The server's lock enables confirming; confirming disables it again.
    Event("s2c_lock_trade");
    // It is the server's event that enables confirming, not the user's own click on the lock
    // button.
    EXPECT_TRUE(trade->IsConfirmEnabled());
    Event("s2c_other_lock_trade");
    EXPECT_TRUE(Widget("layWorld.frmBToP.lbLockState1")->IsVisible());
    ASSERT_TRUE(Click("layWorld.frmBToP.btBuy"));
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_confirm_trade)});
    // Disabled by the click itself, before any answer from the server, so a second click cannot
    // confirm twice.
    EXPECT_FALSE(trade->IsConfirmEnabled());
    // An unlock opens the offer again.
    Event("s2c_unlock_trade");
    EXPECT_TRUE(trade->IsLockEnabled());
    EXPECT_FALSE(Widget("layWorld.frmBToP.lbLockState2")->IsVisible());
}

TEST_F(TradeClientTest, WithdrawingByClickOrByDragToTheBagUnlocksTheSlot) {
    Begin();
    const uint32_t herb = Give(HERB, 0, 0);
    const uint32_t blade = Give(BLADE, 0, 1);
    trade->OfferItem(0, 0, 0);
    trade->OfferItem(0, 0, 1);
    (void)Sent();
    // The own cells have no gaps: when cell 0 is withdrawn, the blade takes its place and cell 1
    // becomes empty. Code that remembers a cell index across a withdrawal would point at another
    // item.
    trade->WithdrawItem(herb);
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_del_trade_item, {herb})});
    EXPECT_FALSE(Locked(0, 0));
    EXPECT_EQ(uint32_t(trade->GetOwnCell(0)->GetParam1()), blade) << "the next item moves up";
    EXPECT_EQ(trade->GetOwnCell(1)->GetParam1(), 0);
    // The bag window's drop of an own cell.
    broadcast.SendEvent(&g_evc2c_erase_trade_item, int32_t(blade));
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_del_trade_item, {blade})});
    EXPECT_FALSE(Locked(0, 1));
    EXPECT_TRUE(trade->GetOffer().empty());
    EXPECT_EQ(trade->GetOwnCell(0)->GetParam1(), 0);
}

TEST_F(TradeClientTest, ThePartnersOfferComesFromPacketsAndShowsCountsMoneyAndPoints) {
    Begin();
    // Builds an item as the partner's client would hold it, writes it in network form into a
    // packet and passes that packet as the event's only argument. The item itself is gone when the
    // lambda returns, so the trade client has to list one it read from the bytes.
    const auto offer = [&](int32_t classId, uint32_t runtime, uint16_t count) {
        std::unique_ptr<CItemInstance> item = lender.CreateItem(classId);
        ASSERT_NE(item, nullptr);
        item->m_RuntimeId = runtime;
        item->m_Count = count;
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        ASSERT_TRUE(item->SerializeNet(&out));
        const QvArg arg(&out);
        Event("s2c_add_trade_item", 1, &arg);
    };
    offer(HERB, 901, 12);
    offer(BLADE, 902, 1);
    ASSERT_EQ(trade->GetPartnerItems().size(), 2u);
    EXPECT_EQ(trade->GetOtherCell(0)->GetOverlayText(0).text, "12");
    // A partner's cell shows the item's hint but cannot be dragged, unlike an own cell.
    EXPECT_TRUE(trade->GetOtherCell(1)->TestFlag(ui::Flag::Hint, false));
    EXPECT_FALSE(trade->GetOtherCell(1)->TestFlag(ui::Flag::DragOutLeave, false));
    // Bytes that hold no item list nothing and still redraw.
    QvMemPacket junk(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // Writing is begun but no byte follows, so the client has nothing to read an item from. The
    // two listed items must survive that.
    junk.BeginWrite();
    const QvArg junkArg(&junk);
    Event("s2c_add_trade_item", 1, &junkArg);
    EXPECT_EQ(trade->GetPartnerItems().size(), 2u);

    Event("s2c_del_trade_item", 4242u);   // not listed: only a redraw
    Event("s2c_del_trade_item", 901u);
    ASSERT_EQ(trade->GetPartnerItems().size(), 1u);
    // The blade moves from the second place to the first, so the partner's cells are kept without
    // gaps as the own cells are.
    EXPECT_EQ(trade->GetPartnerItems()[0]->m_RuntimeId, 902u);
    EXPECT_EQ(trade->GetOtherCell(1)->GetParam1(), 0);

    // The money comes alone; the points by their own event.
    Event("s2c_change_trade_money", 10203u);
    Event("s2c_change_trade_point", 44u);
    // 10203 is split into 1 gold, 2 silver and 3 copper for labels 0 to 2. Points have label 3 to
    // themselves.
    EXPECT_EQ(trade->GetOtherLabel(0)->GetText(), "1");
    EXPECT_EQ(trade->GetOtherLabel(1)->GetText(), "2");
    EXPECT_EQ(trade->GetOtherLabel(2)->GetText(), "3");
    EXPECT_EQ(trade->GetOtherLabel(3)->GetText(), "44");
}

TEST_F(TradeClientTest, FinishingOrBeginningAnewUnlocksEverySlotAndClearsBothOffers) {
    // The same state is built for each of three ways to end it. The last begins a trade while
    // another is still open, which must clear just as much but keep the window shown.
    for (const char* end : {"s2c_finish_trade", "s2c_cancel_trade", "s2c_begin_trade"}) {
        Begin();
        Give(HERB, 3, 0);
        Give(BLADE, 3, 1);
        trade->OfferItem(0, 3, 0);
        trade->OfferItem(0, 3, 1);
        Event("s2c_change_trade_money", 500u);
        // 3 silver are sent by the tick, so the last amount is 300 before the end. Without this
        // the check for 0 below would hold without any clearing.
        Type(1, "3");
        trade->Tick(16);
        (void)Sent();
        if (std::string(end) == "s2c_begin_trade") {
            Event(end, uint32_t(PARTNER));
            EXPECT_TRUE(trade->GetWindow()->IsVisible()) << end;
        } else {
            Event(end);
            EXPECT_FALSE(trade->GetWindow()->IsVisible()) << end;
            // The client sends a cancel even though the server's event ended the trade, and
            // exactly one. Code that changes how the window closes has to keep it at one.
            EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_cancel_trade)}) << end;
            EXPECT_EQ(trade->GetPartner(), 0u);
        }
        EXPECT_FALSE(Locked(3, 0)) << end;
        EXPECT_FALSE(Locked(3, 1)) << end;
        EXPECT_TRUE(trade->GetOffer().empty()) << end;
        EXPECT_EQ(trade->GetLastMoney(), 0u) << end;
        EXPECT_EQ(trade->GetPartnerMoney(), 0u) << end;
        EXPECT_EQ(trade->GetOwnCell(0)->GetParam1(), 0) << end;
        EXPECT_EQ(EntryText(1), "0") << end;
        EXPECT_EQ(trade->GetOtherLabel(2)->GetText(), "0") << end;
        // Fresh bags free the slots (3, 0) and (3, 1), which the next round fills again. Give()
        // would fail on the items left there.
        user->GetItems()->RemoveAllBags();
        user->GetItems()->AddBag(0, 36);
        sentRead = sent.size();
    }
}

TEST_F(TradeClientTest, TheCloseButtonCancelsTheTrade) {
    Begin();
    // Here no server event ends the trade: the click alone closes the window and sends the cancel.
    ASSERT_TRUE(Click("layWorld.frmBToP.490"));
    EXPECT_FALSE(trade->GetWindow()->IsVisible());
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(g_evc2s_cancel_trade)});
}

// The point shop on the same interface: twelve types, the first with 14
// table entries of which one (class 999) cannot be made.
struct PointShopTest : TradeClientTest {
    // SaleItems separates entries by semicolons and the parts of an entry by commas, so the field
    // stands in quotes to remain one CSV column. Types 2 to 12 hold a single entry each, which
    // gives a page without scrolling.
    std::string PointTable() const override {
        std::string text = "ID,TypeName,SaleItems\n1,First,\"101,5;102,7;999,1";
        for (int i = 0; i < 11; ++i) text += ";102," + std::to_string(10 + i);
        text += "\"\n";
        for (int t = 2; t <= 12; ++t) text += std::to_string(t) + ",Type" + std::to_string(t) + ",\"101,3\"\n";
        return text;
    }
    CUiPointShop* Window() {
        CGameSystemBusinessClt* business = GetBusinessClient(&world);
        return business != nullptr ? business->GetPointShopWindow() : nullptr;
    }
    // The row is the position on the screen, not the index in the list. After scrolling, row 0
    // shows the item at GetItemsOffset().
    std::string Name(int32_t row) {
        return Widget(("layWorld.frmPointShop.frmItems.Item" + std::to_string(row) + ".Name").c_str())->GetText();
    }
};

TEST_F(PointShopTest, ScrollBarsPageTypesByOneAndItemsByTwoAndHideTheRowsPastTheEnd) {
    CUiPointShop* shop = Window();
    ASSERT_NE(shop, nullptr);
    EXPECT_FALSE(shop->GetWindow()->IsVisible()) << "starts hidden";
    ASSERT_EQ(shop->GetTypes().size(), 12u);
    EXPECT_TRUE(shop->GetTypesScroll()->TestFlag(ui::Flag::Show, false));
    // Ten type rows are visible, Type0 to Type9, and there are 12 types, so the furthest position
    // is 2. There row 0 shows the third type and row 9 the twelfth.
    EXPECT_EQ(shop->GetTypesScroll()->GetMaxValue(), 2);
    shop->ScrollTypes(2);
    EXPECT_EQ(Widget("layWorld.frmPointShop.frmShopTypes.Type0.Name")->GetText(), "Type3");
    EXPECT_EQ(Widget("layWorld.frmPointShop.frmShopTypes.Type9.Name")->GetText(), "Type12");

    // 13 listed items (the 999 row is left out): maximum 2; position 2 shows items 4..12 in rows 0..8.
    ASSERT_EQ(shop->GetItems().size(), 13u);
    // Ten item rows are visible and one step moves two items. 13 items are 3 more than fit, which
    // takes 2 steps; the last one starts at item 4, and row 9 has nothing left to show.
    EXPECT_EQ(shop->GetItemsScroll()->GetMaxValue(), 2);
    shop->ScrollItems(2);
    EXPECT_EQ(shop->GetItemsOffset(), 4);
    EXPECT_EQ(Name(0), "item102");
    EXPECT_TRUE(shop->GetItemRow(8)->TestFlag(ui::Flag::Show, false));
    EXPECT_FALSE(shop->GetItemRow(9)->TestFlag(ui::Flag::Show, false));
    // Another type with one item hides the bar and every other row.
    shop->SelectType(1);
    EXPECT_FALSE(shop->GetItemsScroll()->TestFlag(ui::Flag::Show, false));
    EXPECT_FALSE(shop->GetItemRow(1)->TestFlag(ui::Flag::Show, false));
    EXPECT_EQ(Widget("layWorld.frmPointShop.frmItems.Item0.Image")->GetOverlayText(0).text, "1") << "a stack shows its count";
}

TEST_F(PointShopTest, TheBoxBuysTheTypeAndTableItemItWasOpenedForWithTheTypedCount) {
    CUiPointShop* shop = Window();
    ASSERT_NE(shop, nullptr);
    // Typed text is read as a decimal number, so a leading zero does no harm: "05" is 5.
    shop->SetCount(3, "05");
    EXPECT_EQ(shop->GetItems()[3].count, 5);
    shop->Buy(3);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("item102"), std::string::npos) << boxes[0].text;
    // Another type chosen while the box is open changes nothing it buys.
    shop->SelectType(4);
    boxes[0].onOk();
    CGameSystemBusinessClt* business = GetBusinessClient(&world);
    // The three values are type 0, table entry 4 and count 5. The list leaves out the 999 entry at
    // table index 2, so listed entries 2, 3 and 4 are table entries 3, 4 and 5. The server is told
    // the table index.
    const std::string wire = "1017 sys=" + std::to_string(business->GetIndex()) + " event=" +
                             std::to_string(g_evc2s_buy_items_from_point_shop.GetRemoteID()) +
                             " | 00 00 00 00 04 00 00 00 05 00 00 00";
    EXPECT_EQ(Sent(), std::vector<std::string>{wire}) << "listed entry 3 is table entry 4 of type 0";

    // Too few free bag slots for the count: refused after the box.
    for (int32_t k = 0; k < 34; ++k) Give(BLADE, k / 6, k % 6);
    shop->OnBuyConfirmed(0, 0, 3);
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_business_bag_full")});
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PointShopTest, OpeningChecksTheLevelAsksTheBalanceAndTheAnswerShowsIt) {
    CUiPointShop* shop = Window();
    ASSERT_NE(shop, nullptr);
    // With 30 as the first level the window stays shut and the chat names the level limit. With 0
    // the same event opens it.
    shop->SetLevels(30, 0);
    ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_open", 0, nullptr));
    EXPECT_FALSE(shop->GetWindow()->IsVisible());
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_point_shop_open_lev_limit")});
    shop->SetLevels(0, 0);
    ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_open", 0, nullptr));
    EXPECT_TRUE(shop->GetWindow()->IsVisible());
    // The only message on opening is the balance query. The number is drawn when the answer comes,
    // as the next event shows.
    ASSERT_EQ(Sent().size(), 1u);
    const QvArg balance[] = {QvArg(int32_t(321)), QvArg(int32_t(0))};
    ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_get_point", 2, balance));
    EXPECT_EQ(Widget("layWorld.frmPointShop.frmItems.2541")->GetText(), "321");
    // The open event works as a toggle: on a shown window it hides it.
    ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_open", 0, nullptr));
    EXPECT_FALSE(shop->GetWindow()->IsVisible()) << "a shown window hides";
}


// The point shop's classes come only after the world's systems were made (as
// the client's item tables may).
struct PointShopLateItemsTest : PointShopTest {
    // Names two classes that lender does not know while the systems start, so the first list comes
    // out empty though the table has entries.
    std::string PointTable() const override { return "ID,TypeName,SaleItems\n1,Late,\"104,5;105,7\"\n"; }
    void AfterStart() override {
        AddClass(104, true, true);
        AddClass(105, false, true);
    }
};

TEST_F(PointShopLateItemsTest, AListMadeBeforeTheItemTablesIsMadeAgainWhenTheWindowOpens) {
    CUiPointShop* shop = Window();
    ASSERT_NE(shop, nullptr);
    EXPECT_TRUE(shop->GetItems().empty()) << "no item could be made yet";
    shop->SetLevels(0, 0);
    // Opening finds the list empty and makes it again, now with both classes known.
    ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_open", 0, nullptr));
    ASSERT_TRUE(shop->GetWindow()->IsVisible());
    ASSERT_EQ(shop->GetItems().size(), 2u);
    EXPECT_EQ(Name(0), "item104");
    // A list that holds items stays as it is (typed counts kept) when the window opens again.
    shop->SetCount(0, "4");
    // The first event hides the window and the second opens it again. The typed 4 survives because
    // only an empty list is made anew on opening; remaking it each time would lose the counts.
    ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_open", 0, nullptr));
    ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_open", 0, nullptr));
    EXPECT_EQ(shop->GetItems()[0].count, 4);
}

// The two windows drawn by the real UI render device on llvmpipe and compared
// with reviewed references under testdata/ (every second pixel, each channel
// within 3). The test fonts draw no glyphs: the pictures show the frames, the
// cells and the item icons. Made again after a reviewed change with
//   QV_TRADE_WINDOW_REFERENCE=$PWD/client/gs_business/testdata/trade_window.ppm
//   QV_POINT_SHOP_REFERENCE=$PWD/client/gs_business/testdata/point_shop.ppm
//   qv_client_gs_business_tests --gtest_filter='*Llvmpipe.*'
template <class Base>
struct WithLlvmpipe : gs_harness::LlvmpipeDesktopTest<Base> {
    using Desktop = gs_harness::LlvmpipeDesktopTest<Base>;
    using Desktop::WIDTH;
    using Desktop::HEIGHT;
    // Renders one frame over opaque black and returns its pixels row by row. A failed draw is
    // recorded without stopping the test, so callers check the size before they index.
    std::vector<uint32_t> Draw() {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(this->m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
            this->desktop->Render();
            return true;
        }, pixels));
        return pixels;
    }
    // The share of a cell's pixels (in percent) that differ from the centre
    // colour of an empty cell: an icon covers most of its cell.
    static int32_t Covered(const std::vector<uint32_t>& pixels, const ui::QvUiWidget* cell, const ui::QvUiWidget* empty) {
        const ui::SUiRect e = empty->GetRect();
        const uint32_t ground = pixels[size_t((e.top + e.bottom) / 2) * WIDTH + size_t((e.left + e.right) / 2)];
        const ui::SUiRect r = cell->GetRect();
        int64_t differ = 0, all = 0;
        // The cell is clipped to the picture so that no index leaves the pixel array. A cell
        // wholly outside counts no pixels and gives 0, which also avoids a division by zero.
        for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, HEIGHT); ++y)
            for (int32_t x = std::max(r.left, 0); x < std::min(r.right, WIDTH); ++x, ++all)
                differ += pixels[size_t(y) * WIDTH + size_t(x)] != ground ? 1 : 0;
        return all != 0 ? int32_t(differ * 100 / all) : 0;
    }
    void Compare(const std::vector<uint32_t>& pixels, const ui::QvUiWidget* frame, const char* reference,
                 const char* variable) {
        const ui::SUiRect r = frame->GetRect();
        const present_harness::SPixelSamples samples =
            present_harness::SampleRects(pixels, WIDTH, {{r.left, r.top, r.right, r.bottom}}, 2);
        std::string report;
        const auto result = present_harness::CheckReference(samples, reference, variable, 3, report);
        // Written means the picture was just saved as the new reference and compared with nothing,
        // so the test is reported as skipped, not passed. The skip leaves only this function,
        // which is why Compare() comes last in its tests.
        if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
        EXPECT_EQ(result, present_harness::EReference::Match) << report;
    }
};

using TradeWindowLlvmpipe = WithLlvmpipe<TradeClientTest>;

TEST_F(TradeWindowLlvmpipe, BothOffersWithTheOwnSideLockedLookAsTheReferenceShows) {
    Begin();
    Give(HERB, 0, 0, 7);
    Give(BLADE, 0, 1);
    trade->OfferItem(0, 0, 0);
    trade->OfferItem(0, 0, 1);
    Type(0, "1");
    Type(1, "2");
    Type(2, "3");
    trade->Tick(16);
    // The partner offers three items against the user's two, so a swap of the two grids would
    // show. SEAL is among them: the trade flag that stops the user's own offer does not keep an
    // item out of the partner's list.
    for (const auto& [classId, runtime, count] : {std::tuple{HERB, 901u, 12}, std::tuple{BLADE, 902u, 1},
                                                  std::tuple{SEAL, 903u, 1}}) {
        std::unique_ptr<CItemInstance> item = lender.CreateItem(classId);
        ASSERT_NE(item, nullptr);
        item->m_RuntimeId = runtime;
        item->m_Count = uint16_t(count);
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        ASSERT_TRUE(item->SerializeNet(&out));
        const QvArg arg(&out);
        Event("s2c_add_trade_item", 1, &arg);
    }
    Event("s2c_change_trade_money", 40506u);
    Event("s2c_change_trade_point", 44u);
    // The click asks for the lock and the event below grants it. The partner has not locked, so
    // the picture holds one mark and not the other.
    ASSERT_TRUE(Click("layWorld.frmBToP.btCheck"));
    Event("s2c_lock_trade");
    EXPECT_TRUE(Widget("layWorld.frmBToP.lbLockState2")->IsVisible());
    EXPECT_FALSE(Widget("layWorld.frmBToP.lbLockState1")->IsVisible());
    EXPECT_EQ(trade->GetOtherLabel(0)->GetText(), "4");
    EXPECT_EQ(EntryText(0), "1");

    const std::vector<uint32_t> pixels = Draw();
    ASSERT_EQ(pixels.size(), size_t(WIDTH) * HEIGHT);
    // The offered items' icons are drawn in both grids; the cells after them are empty.
    for (int32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // Two own items and three of the partner's. Cell 23, the last of 24, is empty in both
        // grids and gives each its ground colour; the cells after the items must stay below half
        // covered, so stray icons fail too.
        const bool own = k < 2, other = k < 3;
        EXPECT_EQ(Covered(pixels, trade->GetOwnCell(k), trade->GetOwnCell(23)) > 50, own);
        EXPECT_EQ(Covered(pixels, trade->GetOtherCell(k), trade->GetOtherCell(23)) > 50, other);
    }
    Compare(pixels, trade->GetWindow(), QV_GS_BUSINESS_TESTDATA "/trade_window.ppm", "QV_TRADE_WINDOW_REFERENCE");
}

using PointShopLlvmpipe = WithLlvmpipe<PointShopTest>;

TEST_F(PointShopLlvmpipe, TheFirstTypesItemsAndTheBalanceLookAsTheReferenceShows) {
    CUiPointShop* shop = Window();
    ASSERT_NE(shop, nullptr);
    shop->SetLevels(0, 0);
    ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_open", 0, nullptr));
    const QvArg balance[] = {QvArg(int32_t(321)), QvArg(int32_t(0))};
    ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_get_point", 2, balance));
    // Gives the second row a count other than the first value, so the picture also covers a
    // changed entry.
    shop->SetCount(1, "3");
    ASSERT_TRUE(shop->GetWindow()->IsVisible());

    const std::vector<uint32_t> pixels = Draw();
    ASSERT_EQ(pixels.size(), size_t(WIDTH) * HEIGHT);
    // Each row's icon covers most of its image box (whose own colour is #101418).
    for (int32_t row = 0; row < 10; ++row) {
        ui::QvUiWidget* image =
            Widget(("layWorld.frmPointShop.frmItems.Item" + std::to_string(row) + ".Image").c_str());
        ASSERT_NE(image, nullptr);
        const ui::SUiRect r = image->GetRect();
        int32_t ground = 0, all = 0;
        // Counts the pixels still in the box's own colour. The rectangle is not clipped here as it
        // is in Covered(), so the rows have to lie inside the picture.
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x, ++all) ground += pixels[size_t(y) * WIDTH + size_t(x)] == 0x101418 ? 1 : 0;
        // Less than half of the box may keep its own colour. With a box of 1024 pixels, 511 pass
        // and 512 fail; an empty rectangle fails as well, because 0 is not less than 0.
        EXPECT_LT(ground * 2, all) << "row " << row;
    }
    Compare(pixels, shop->GetWindow(), QV_GS_BUSINESS_TESTDATA "/point_shop.ppm", "QV_POINT_SHOP_REFERENCE");
}

}  // namespace trade_test
