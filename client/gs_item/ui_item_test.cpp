// The bag window on the sample interface (a recording device): its pages and
// geometry, the drawing of cells and slots, the money and lease lines, the
// cooldown shading, its events, and what its clicks, drops and the split
// dialog send through a recording sender.
#include "ui_item.h"

#include "client_drag.h"
#include "client_popmenu.h"
#include "client_world_layer.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "llvmpipe_device.h"
#include "qvg_device_d3d8.h"
#include "gs_item_attrib.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_system.h"
#include "gs_item_table.h"
#include "gs_item_tip.h"
#include "gs_npc.h"
#include "gs_pet_clt.h"
#include "game_expression.h"
#include "game_formula.h"
#include "gs_release_expr.h"
#include "gs_skill_container.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_event_remote.h"
#include "qv_mem_packet.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"
#include "qvui_input_box.h"
#include "qvui_messagebox.h"
#include "qvui_widget.h"
#include "qvui_widgetcontainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace ui_item_test {

constexpr int32_t POTION = 100;    // countable, usable, 1000 ms cooldown
constexpr int32_t BLADE = 200;     // main trump (type 1)
constexpr int32_t ROBE = 400;      // clothing (type 3)
constexpr int32_t GTOB = 530;      // green-to-blue tool for colours 2 and 3
constexpr int32_t BULLETIN = 580;  // bulletin item
constexpr int32_t RELIC = 600;     // may not be deleted
constexpr int32_t FOOD = 700;      // pet food for the combat pet (type 70)
constexpr uint32_t SERVER_NOW = 1700000000;   // 2023-11-14 22:13:20 UTC

const std::map<std::string, std::string>& Texts() {
    static const std::map<std::string, std::string> texts = {
        {"msg_leasingtime", "Lease ends %d-%d-%d %d:%d"}, {"MSG_EQUIP_CONFIRM", "Bind %s?"},
        {"MSG_DEL_CONFIRM", "Delete %s?"},                 {"msg_gtob_must_green", "Not green"},
        {"msg_gtob_ask", "Refine %s?"},                    {"item_cannot_delete", "Cannot delete"},
        {"msg_input_bulletin_to", "Bulletin text"},        {"msg_gemmy_ask", "Gem %s for %d days?"},
        {"msg_petfeed_tar_invalid", "Not your pet"},       {"msg_petfeed_pet_notmatch", "It will not eat that"},
    };
    return texts;
}
const char* Lookup(const char* key) {
    const auto it = Texts().find(key);
    return it != Texts().end() ? it->second.c_str() : nullptr;
}

class CHost : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return now; }
    uint32_t GetServerTime() override { return serverTime; }
    void SystemChat(const std::string& text, int32_t) override { chats.push_back(text); }
    int32_t GetCursorType() override { return cursor; }
    void SetCursor(int32_t type, int32_t) override { cursor = type; }
    bool CheckPkTarget(const SReleaseParam*, CGameCreature*) override { return true; }
    CGameUser* user = nullptr;
    uint32_t now = 100000;
    uint32_t serverTime = SERVER_NOW;
    int32_t cursor = 1;
    std::vector<std::string> chats;
};

// Records each request's name.
class CSender : public qv_base::QvEventRemoteSender {
public:
    CSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, qv_base::QvMemPacket* p) override {
        names.push_back(event->GetName());
        bytes.emplace_back(p->GetBuffer() + 2, p->GetBuffer() + p->GetContentBytes());
        return true;
    }
    std::string All() const {
        std::string all;
        for (const std::string& name : names) all += (all.empty() ? "" : " ") + name;
        return all;
    }
    qv_base::QvMemPacket packet{4096, 256};
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> bytes;
};

// The drag slot of the interface, kept here.
class CDragSlot final : public IUiDragSlot {
public:
    void SetDragData(const SShortcut& r, ui::QvUiWidget* source) override {
        record = r;
        from = source;
    }
    const SShortcut* GetDragData(const ui::QvUiWidget* widget) override { return widget == from ? &record : nullptr; }
    SShortcut record;
    const ui::QvUiWidget* from = nullptr;
};

struct BagWindowTest : gs_harness::GsHarnessTest {
    // After the sample desktop started, before the systems find their windows.
    virtual void OnDesktopStarted() {}
    // The game systems the world makes.
    virtual const char* Systems() const { return "item = CGsItemClt"; }
    void SetUp() override {
        GsHarnessTest::SetUp();
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        (void)GetGameExpression();   // item expressions run on the game's engine
        SetItemTextLookup(&Lookup);
        SetMessageTextLookup(&Lookup);
        SetItemSystem(&lender);
        CItemClass* potion = AddClass(POTION, 20, true, 1, 20);
        potion->m_UseType = 2;
        potion->m_ReleaseParam.CDTime = ReleaseCompile("1000");
        AddClass(BLADE, 1, false, 0, 0)->m_UseType = 1;
        AddClass(ROBE, 3, false, 0, 0)->m_UseType = 1;
        CItemClass* tool = AddClass(GTOB, 53, false, 0, 0);
        tool->m_UseType = 2;
        tool->OtherParam2 = "2;3";
        AddClass(BULLETIN, 58, false, 0, 0)->m_UseType = 2;
        AddClass(RELIC, 20, false, 0, 0)->m_bCanDelete = false;
        SetUiDragSlot(&drag);
        ASSERT_TRUE(Start(Systems()));
        system = GetItemClt(&world);
        ASSERT_NE(system, nullptr);
        host.user = user;
        system->SetHost(&host);
        system->SetRemoteSender(&sender);
        window = system->GetUiItem();
        ASSERT_NE(window, nullptr) << logText;
        // Bags: normal, task, rented normal.
        CItemContainer* bags = user->GetItems();
        bags->InitDefaultBags();
        auto rented = std::make_unique<CItemBag>(5, 6);
        ASSERT_TRUE(bags->AddBag(rented));
        user->GetAttr().Money = 1234567;
    }
    void TearDown() override {
        if (system != nullptr) system->SetHost(nullptr);
        system = nullptr;
        GsHarnessTest::TearDown();
        SetUiDragSlot(nullptr);
        SetItemSystem(nullptr);
        SetItemTextLookup(nullptr);
        SetMessageTextLookup(nullptr);
    }
    CItemClass* AddClass(int32_t id, int32_t type, bool countable, int16_t init, int16_t max) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = type;
        row->m_bCountable = countable;
        row->m_InitCount = init;
        row->m_MaxCount = max;
        row->m_Party = 5;
        row->m_bCanDelete = true;
        row->Name = "Item" + std::to_string(id);
        row->Icon = "icon/item" + std::to_string(id) + ".tga";
        return classes[id] = lender.AddItemClass(std::move(row));
    }
    CItemInstance* Put(int32_t classId, int32_t bag, int32_t row, int32_t column, int32_t count = 1) {
        std::unique_ptr<CItemInstance> item = lender.CreateItem(classId);
        if (!item) return nullptr;
        item->m_Count = uint8_t(count);
        item->m_RuntimeId = ++nextId;
        CItemInstance* raw = item.get();
        return user->GetItems()->AddItemAt(item, bag, row, column, 0) ? raw : nullptr;
    }
    CItemInstance* Wear(int32_t classId, int32_t slot) {
        std::unique_ptr<CItemInstance> item = lender.CreateItem(classId);
        item->m_RuntimeId = ++nextId;
        CItemInstance* raw = item.get();
        user->GetEquipments()->SetEquipment(slot, std::move(item));
        return user->GetEquipments()->GetEquipment(slot) == raw ? raw : nullptr;
    }
    ui::QvUiWidget* Cell(int32_t page, int32_t row, int32_t column) { return window->GetCell(page, row, column); }
    void ShowWindow() {
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleItem, int32_t(1));
        ASSERT_TRUE(window->IsVisible());
    }
    // A drop of one widget on another, as the desktop delivers it.
    void Drop(ui::QvUiWidget* dragged, ui::QvUiWidget* target) {
        ui::SUiEventArgs args(ui::UI_EVENT_DRAG_IN, reinterpret_cast<intptr_t>(dragged));
        target->EventDragIn.Fire(target, &args);
    }
    void Fire(ui::QvUiEvent& event, ui::QvUiWidget* sender) {
        ui::SUiEventArgs args(ui::UI_EVENT_CLICK, 1);
        event.Fire(sender, &args);
    }
    std::string BoxText() {
        ui::QvUiMessageBox* box = desktop->GetShownMessageBox();
        return box != nullptr && box->GetMessageWidget() != nullptr ? box->GetMessageWidget()->GetText() : "";
    }
    void PressOk() {
        ui::QvUiMessageBox* box = desktop->GetShownMessageBox();
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->GetOkButton(), nullptr);
        Fire(box->GetOkButton()->EventLClick, box->GetOkButton());
    }

    CGsItem lender;
    std::map<int32_t, CItemClass*> classes;
    CHost host;
    CSender sender;
    CDragSlot drag;
    CGsItemClt* system = nullptr;
    CUiItem* window = nullptr;
    uint32_t nextId = 5000;
};

TEST_F(BagWindowTest, PanelsAndCellsSitWhereTheWindowPutsThem) {
    const ui::SUiRect frame = window->GetFrame()->GetRect();
    for (int32_t page = 0; page < CUiItem::PAGE_COUNT; ++page) {
        const ui::SUiRect panel = window->GetPanel(page)->GetRect();
        EXPECT_EQ(panel.left - frame.left, 24);
        EXPECT_EQ(panel.top - frame.top, 351);
        EXPECT_EQ(panel.right - frame.left, 238);
        EXPECT_EQ(panel.bottom - frame.top, 528);
        for (int32_t row : {0, 2, 4}) {
            for (int32_t column : {0, 3, 5}) {
                ui::QvUiWidget* cell = Cell(page, row, column);
                const ui::SUiRect r = cell->GetRect();
                EXPECT_EQ(r.left - panel.left, column * 35) << page << "," << row << "," << column;
                EXPECT_EQ(r.top - panel.top, row * 35);
                EXPECT_EQ(r.right - r.left, 31);
                EXPECT_EQ(r.bottom - r.top, 31);
                // Every other window maps the cell back to its position.
                const CUiItem::SCellPos pos = window->FindSlotWidget(cell);
                EXPECT_EQ(pos.bag, page);
                EXPECT_EQ(pos.row, row);
                EXPECT_EQ(pos.column, column);
            }
        }
    }
    EXPECT_EQ(window->FindSlotWidget(window->GetFrame()).bag, -1);
    EXPECT_EQ(window->FindSlotWidget(nullptr).row, -1);
    EXPECT_EQ(window->FindEquipSlotWidget(Widget("layWorld.frmItem.btnPart1")), 3);
    EXPECT_EQ(window->FindEquipSlotWidget(Widget("layWorld.frmItem.btnPart6")), 0);
    EXPECT_EQ(window->FindEquipSlotWidget(Cell(0, 0, 0)), -1);
    EXPECT_FALSE(window->IsVisible());
    EXPECT_FALSE(window->GetSplitFrame()->IsVisible());
}

TEST_F(BagWindowTest, PagesFollowTheBagButtonsAndArrows) {
    ShowWindow();
    auto checked = [&](const char* path) {
        auto* button = dynamic_cast<ui::QvUiCheckButton*>(Widget(path));
        return button != nullptr && button->IsChecked();
    };
    window->SetPage(2, nullptr);
    EXPECT_EQ(window->GetCurPage(), 2);
    EXPECT_EQ(window->GetPageLabel()->GetText(), "2/2");
    ASSERT_TRUE(Click("layWorld.frmItem.btnPageUp"));
    EXPECT_EQ(window->GetCurPage(), 0);
    EXPECT_EQ(window->GetPageLabel()->GetText(), "1/2");
    EXPECT_TRUE(window->GetPanel(0)->IsVisible());
    EXPECT_FALSE(window->GetPanel(2)->IsVisible());
    ASSERT_TRUE(Click("layWorld.frmItem.btnPageDown"));
    EXPECT_EQ(window->GetCurPage(), 2);   // over the task bag
    ASSERT_TRUE(Click("layWorld.frmItem.btnTask"));
    EXPECT_EQ(window->GetCurPage(), 1);
    EXPECT_TRUE(checked("layWorld.frmItem.btnTask"));
    EXPECT_FALSE(checked("layWorld.frmItem.btnCommon"));
    for (const char* path : {"layWorld.frmItem.btnPageUp", "layWorld.frmItem.btnPageDown", "layWorld.frmItem.labPage"})
        EXPECT_FALSE(Widget(path)->IsVisible()) << path;
    ASSERT_TRUE(Click("layWorld.frmItem.btnCommon"));
    EXPECT_EQ(window->GetCurPage(), 0);
    EXPECT_TRUE(checked("layWorld.frmItem.btnCommon"));
    // Refused: an index past the pages, a missing bag.
    window->SetPage(3, nullptr);
    window->SetPage(-1, nullptr);
    EXPECT_EQ(window->GetCurPage(), 0);
    user->GetItems()->RemoveAllBags();
    user->GetItems()->InitDefaultBags();
    window->SetPage(2, nullptr);
    EXPECT_EQ(window->GetCurPage(), 0);
}

TEST_F(BagWindowTest, TheLeaseLineShowsOnRentedPagesAndTurnsRedAtTheEnd) {
    const char* tz = std::getenv("TZ");
    const std::string oldTz = tz != nullptr ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // The rent end comes with the bags' refresh: set it through the event's form.
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(user->GetItems()->Serialize(&out));
    const uint32_t end = SERVER_NOW + 60;
    ASSERT_TRUE(out.WriteValue(end));
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    ASSERT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
    system->Event_RefreshContainer(&in);
    ASSERT_EQ(system->GetBagRentEnd(), end);

    window->SetPage(0, nullptr);
    EXPECT_EQ(window->GetLeaseLabel()->GetText(), "");   // the first normal bag is never rented
    window->SetPage(2, nullptr);
    EXPECT_EQ(window->GetLeaseLabel()->GetText(), "Lease ends 2023-11-14 22:14");
    EXPECT_EQ(window->GetLeaseLabel()->GetTextColor(), CUiItem::LEASE_COLOUR_RUNNING);
    host.serverTime = end;
    window->UpdateLeaseLine(nullptr);
    EXPECT_EQ(window->GetLeaseLabel()->GetTextColor(), CUiItem::LEASE_COLOUR_EXPIRED);
    window->SetPage(1, nullptr);
    EXPECT_EQ(window->GetLeaseLabel()->GetText(), "");   // the task bag
    // Past the end the rented bag's cells take nothing and give nothing.
    host.serverTime = end + 1;
    CItemInstance* potion = Put(POTION, 2, 0, 0, 3);
    ASSERT_NE(potion, nullptr);
    window->Refresh();
    for (int32_t column = 0; column < CUiItem::COLUMNS; ++column)
        EXPECT_EQ(Cell(2, 0, column)->GetFlag() & (ui::Flag::DragIn | ui::Flag::DragOut), 0u) << column;
    EXPECT_NE(Cell(0, 0, 0)->GetFlag() & ui::Flag::DragIn, 0u);
    if (oldTz.empty()) {
        unsetenv("TZ");
    } else {
        setenv("TZ", oldTz.c_str(), 1);
    }
    tzset();
}

TEST_F(BagWindowTest, CellsDrawIconsCountsLocksAndEmptyBags) {
    CItemInstance* potion = Put(POTION, 0, 0, 0, 7);
    CItemInstance* blade = Put(BLADE, 0, 0, 1);
    ASSERT_NE(potion, nullptr);
    ASSERT_NE(blade, nullptr);
    system->GetOperator()->LockSlot(0, 0, 1);
    window->Refresh();
    ui::QvUiWidget* stack = Cell(0, 0, 0);
    ui::QvUiWidget* locked = Cell(0, 0, 1);
    ui::QvUiWidget* empty = Cell(0, 1, 0);
    EXPECT_EQ(stack->GetOverlayText(0).text, "7");
    EXPECT_EQ(stack->GetOverlayText(0).align, 0x20002u);
    EXPECT_EQ(locked->GetOverlayText(0).text, "");   // not countable
    EXPECT_FLOAT_EQ(stack->GetAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(locked->GetAlpha(), 0.5f);
    const struct {
        ui::QvUiWidget* cell;
        uint32_t set, clear;
        const char* what;
    } cases[] = {
        {stack, ui::Flag::Hint | ui::Flag::DragOut | ui::Flag::DragIn, 0, "a free stack"},
        {locked, ui::Flag::Hint, ui::Flag::DragOut | ui::Flag::DragIn, "a locked item"},
        {empty, ui::Flag::DragIn, ui::Flag::Hint | ui::Flag::DragOut, "an empty cell"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cell->GetFlag() & c.set, c.set) << c.what;
        EXPECT_EQ(c.cell->GetFlag() & c.clear, 0u) << c.what;
    }
    // Unlocking redraws the cell at once.
    system->GetOperator()->UnlockSlot(0, 0, 1);
    EXPECT_FLOAT_EQ(locked->GetAlpha(), 1.0f);
    EXPECT_NE(locked->GetFlag() & ui::Flag::DragOut, 0u);
    // A page whose bag is missing draws empty and takes no drops.
    user->GetItems()->RemoveAllBags();
    user->GetItems()->InitDefaultBags();
    window->Refresh();
    for (int32_t column = 0; column < CUiItem::COLUMNS; ++column) {
        EXPECT_EQ(Cell(2, 4, column)->GetFlag() & (ui::Flag::DragIn | ui::Flag::DragOut | ui::Flag::Hint), 0u);
        EXPECT_EQ(Cell(2, 4, column)->GetBackgroundImage(), nullptr);
    }
}

TEST_F(BagWindowTest, SlotsMoneyAndToggling) {
    Wear(BLADE, 0);
    window->Refresh();
    ui::QvUiWidget* mainTrump = window->GetEquipSlot(0);
    ui::QvUiWidget* robe = window->GetEquipSlot(3);
    EXPECT_NE(mainTrump->GetFlag() & ui::Flag::DragOut, 0u);
    EXPECT_EQ(robe->GetFlag() & ui::Flag::DragOut, 0u);
    EXPECT_NE(robe->GetFlag() & ui::Flag::DragIn, 0u);
    EXPECT_EQ(Widget("layWorld.frmItem.goldnum")->GetText(), "123");
    EXPECT_EQ(Widget("layWorld.frmItem.silvernum")->GetText(), "45");
    EXPECT_EQ(Widget("layWorld.frmItem.coppernum")->GetText(), "67");
    user->GetAttr().Money = 5;
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evCre_ShowAttrib_Changed, static_cast<void*>(user), int8_t(0));
    EXPECT_EQ(Widget("layWorld.frmItem.coppernum")->GetText(), "5");
    // "ToggleItem" 1 and 4 toggle; other values are ignored.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleItem, int32_t(2));
    EXPECT_FALSE(window->IsVisible());
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleItem, int32_t(4));
    EXPECT_TRUE(window->IsVisible());
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleItem, int32_t(1));
    EXPECT_FALSE(window->IsVisible());
}

TEST_F(BagWindowTest, CoolingItemsShadeTheirCellsAndAZeroPublicCooldownShadesNothing) {
    CItemInstance* potion = Put(POTION, 0, 0, 0, 2);
    CItemInstance* blade = Put(BLADE, 0, 0, 1);
    ASSERT_NE(potion, nullptr);
    ASSERT_NE(blade, nullptr);
    potion->m_CooldownEnd = host.now + 250;   // of 1000 ms
    system->Tick(16);
    EXPECT_NEAR(Cell(0, 0, 0)->GetCoolDown(), 0.25, 1e-6);
    EXPECT_EQ(Cell(0, 0, 1)->GetCoolDown(), 0.0);   // not usable
    // Over: the public cooldown shades it; a length of 0 shades nothing.
    host.now += 300;
    CSkillContainer* skills = user->GetSkills();
    ASSERT_NE(skills, nullptr);
    skills->SetPublicCD(0);
    system->Tick(16);
    EXPECT_EQ(Cell(0, 0, 0)->GetCoolDown(), 0.0);
    // Only the shown page is shaded.
    CItemInstance* other = Put(POTION, 2, 0, 0, 2);
    other->m_CooldownEnd = host.now + 500;
    system->Tick(16);
    EXPECT_EQ(Cell(2, 0, 0)->GetCoolDown(), 0.0);
    window->SetPage(2, nullptr);
    system->Tick(16);
    EXPECT_NEAR(Cell(2, 0, 0)->GetCoolDown(), 0.5, 1e-6);
}

TEST_F(BagWindowTest, ItemUseEventsMoveTheItemCounter) {
    const int32_t before = user->GetItemUsableCounter();
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evitem_use_begin, static_cast<void*>(user), int32_t(0), int32_t(0),
                                               int32_t(0), static_cast<void*>(nullptr));
    EXPECT_EQ(user->GetItemUsableCounter(), before - 1);
    // A second begin without its end lowers nothing more.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evitem_use_begin, static_cast<void*>(user), int32_t(0), int32_t(0),
                                               int32_t(0), static_cast<void*>(nullptr));
    EXPECT_EQ(user->GetItemUsableCounter(), before - 1);
    for (int i = 0; i < 2; ++i) {
        // The second end has no begin: it gives nothing back.
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evitem_use_end, static_cast<void*>(user), int32_t(0), int32_t(0),
                                                   int32_t(0), int32_t(1), static_cast<void*>(nullptr));
        EXPECT_EQ(user->GetItemUsableCounter(), before) << i;
    }
}

}  // namespace ui_item_test

namespace ui_item_test {

// A popup menu that keeps the entries it is given.
class CMenu final : public IUiPopmenu {
public:
    void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject*, const std::string& text,
                         const std::string& cmd, int32_t order, uint32_t, uint32_t, const std::string&,
                         const std::string&) override {
        entries.push_back(text + "/" + cmd + "/" + std::to_string(order));
        listeners.push_back(std::move(listener));
    }
    bool GetItemConfig(SPopmenuObject*, SPopmenuItem*, const std::string&) override { return false; }
    bool CopyText(const std::string&) override { return false; }
    std::vector<std::string> entries;
    std::vector<std::unique_ptr<CPopmenuListener>> listeners;
};

struct BagClickTest : BagWindowTest {
    void RightClick(ui::QvUiWidget* cell) { Fire(cell->EventRClick, cell); }
    void LeftClick(ui::QvUiWidget* cell) { Fire(cell->EventLClick, cell); }
};

TEST_F(BagClickTest, RightClicksEquipUseOrArmACursorByTheItemsClass) {
    CItemInstance* bound = Put(ROBE, 0, 0, 0);
    CItemInstance* plain = Put(ROBE, 0, 0, 1);
    CItemInstance* locked = Put(ROBE, 0, 0, 2);
    ASSERT_TRUE(bound && plain && locked);
    bound->m_Bind = 3;
    system->GetOperator()->LockSlot(0, 0, 2);

    // Bind on equip: a box first, the request only on OK.
    RightClick(Cell(0, 0, 0));
    EXPECT_EQ(BoxText(), "Bind Item400?");
    EXPECT_TRUE(sender.names.empty());
    PressOk();
    EXPECT_EQ(sender.All(), "vuv_equip_a_item");
    // Any other piece at once (after the equip throttle); a locked one not at all.
    host.now += 1000;
    RightClick(Cell(0, 0, 1));
    EXPECT_EQ(sender.All(), "vuv_equip_a_item vuv_equip_a_item");
    host.now += 1000;
    RightClick(Cell(0, 0, 2));
    RightClick(Cell(0, 1, 0));   // empty
    EXPECT_EQ(sender.names.size(), 2u);

    // Tools arm their cursors.
    Put(GTOB, 0, 1, 1);
    RightClick(Cell(0, 1, 1));
    EXPECT_EQ(host.cursor, CUiItem::CURSOR_GREEN_TO_BLUE);
    EXPECT_NE(window->GetPending().gtobTool, 0u);
}

TEST_F(BagClickTest, TheGreenToBlueCursorChecksTheColourAndConfirms) {
    Put(GTOB, 0, 0, 0);
    CItemInstance* blue = Put(BLADE, 0, 0, 1);
    CItemInstance* green = Put(BLADE, 0, 0, 2);
    ASSERT_TRUE(blue && green);
    blue->m_Color = 1;
    green->m_Color = 2;
    RightClick(Cell(0, 0, 0));
    ASSERT_EQ(host.cursor, CUiItem::CURSOR_GREEN_TO_BLUE);
    // A colour outside the tool's list: the message, the cursor stays armed.
    LeftClick(Cell(0, 0, 1));
    ASSERT_EQ(host.chats.size(), 1u);
    EXPECT_EQ(host.chats[0], "Not green");
    EXPECT_EQ(host.cursor, CUiItem::CURSOR_GREEN_TO_BLUE);
    EXPECT_EQ(desktop->GetShownMessageBox(), nullptr);
    // A listed colour: the box, and the cursor back to normal.
    LeftClick(Cell(0, 0, 2));
    EXPECT_EQ(BoxText(), "Refine Item200?");
    EXPECT_EQ(host.cursor, CUiItem::CURSOR_NORMAL);
    EXPECT_TRUE(sender.names.empty());
    PressOk();
    EXPECT_EQ(sender.All(), "vuv_item_green_to_blue");
    ASSERT_EQ(sender.bytes.back().size(), 6u);
    EXPECT_EQ(sender.bytes.back()[2], 2);   // the target's column, then the tool's position
    EXPECT_EQ(sender.bytes.back()[5], 0);
    EXPECT_EQ(window->GetPending().gtobTarget, 0u);
}

TEST_F(BagClickTest, OkHandlersLookTheirItemsUpAgain) {
    CItemInstance* bound = Put(ROBE, 0, 0, 0);
    bound->m_Bind = 3;
    RightClick(Cell(0, 0, 0));
    ASSERT_EQ(BoxText(), "Bind Item400?");
    // The item left the bags while the box was open.
    ASSERT_TRUE(system->GetOperator()->RemoveItemAt(0, 0, 0));
    PressOk();
    EXPECT_TRUE(sender.names.empty());
}

TEST_F(BagClickTest, AnEmptyBulletinSendsNothingAndKeepsTheItem) {
    Put(BULLETIN, 0, 0, 0);
    RightClick(Cell(0, 0, 0));
    EXPECT_EQ(desktop->GetInputBoxCount(), 1u);
    const uint32_t pending = window->GetPending().bulletin;
    ASSERT_NE(pending, 0u);
    ui::QvUiInputBox box(*desktop);
    ASSERT_TRUE(box.Init());
    box.Show("", "", "", true, true);
    ui::SUiEventArgs args(ui::UI_EVENT_INPUT_CONFIRMED, reinterpret_cast<intptr_t>(&box));
    window->OnBulletinInput(nullptr, &args);
    EXPECT_TRUE(sender.names.empty());
    EXPECT_EQ(window->GetPending().bulletin, pending);
    box.GetEditBox()->SetText("hello all");
    window->OnBulletinInput(nullptr, &args);
    EXPECT_EQ(sender.All(), "vuv_item_bulletin_to");
    EXPECT_EQ(window->GetPending().bulletin, 0u);
}

TEST_F(BagClickTest, SeeEquipmentIsOfferedForOtherPlayersOnly) {
    CMenu menu;
    SetUiPopmenu(&menu);
    const bool saved = g_CanSeeOtherEquipment;
    struct {
        int32_t id, type;
        bool allowed;
        size_t entries;
    } const cases[] = {
        {user->GetId(), SPopmenuObject::TYPE_PLAYER, true, 0},   // the player's own character
        {77, SPopmenuObject::TYPE_PLAYER, false, 0},             // the switch is off
        {77, SPopmenuObject::TYPE_NPC, true, 0},
        {0, SPopmenuObject::TYPE_PLAYER, true, 0},
        {77, SPopmenuObject::TYPE_PLAYER, true, 1},
    };
    for (const auto& c : cases) {
        menu.entries.clear();
        g_CanSeeOtherEquipment = c.allowed;
        SPopmenuObject target;
        target.nId = c.id;
        target.nType = c.type;
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evPopmenuAddItem, static_cast<void*>(&target));
        EXPECT_EQ(menu.entries.size(), c.entries) << c.id << " " << c.type << " " << c.allowed;
        if (c.entries == 1) {
            EXPECT_EQ(menu.entries[0], "SeeEquipment/builtin/100");
            menu.listeners.back()->Invoke(&target, IUiPopmenu::PM_ENTER, "");
            EXPECT_TRUE(sender.names.empty());
            menu.listeners.back()->Invoke(&target, IUiPopmenu::PM_CLICK, "");
            EXPECT_EQ(sender.All(), "vuv_item_see_equipment");
        }
    }
    g_CanSeeOtherEquipment = saved;
    SetUiPopmenu(nullptr);
}

struct BagDragTest : BagWindowTest {
    void Shift(bool down) {
        if (down) {
            (void)desktop->OnKeyDown(0xA0);
        } else {
            (void)desktop->OnKeyUp(0xA0);
        }
    }
};

TEST_F(BagDragTest, DropsOnCellsAndSlotsSendWhatTheyMay) {
    Put(POTION, 0, 0, 0, 3);
    Put(POTION, 0, 0, 1, 3);
    Put(BLADE, 0, 1, 0);
    Wear(ROBE, 3);
    system->GetOperator()->LockSlot(0, 0, 1);
    ui::QvUiWidget* robeSlot = window->GetEquipSlot(3);
    struct {
        ui::QvUiWidget* dragged;
        ui::QvUiWidget* target;
        const char* sent;   // the request, "" for none
        const char* what;
    } const cases[] = {
        {Cell(0, 0, 0), Cell(0, 0, 0), "", "the same cell"},
        {Cell(0, 0, 0), Cell(0, 0, 1), "", "a locked cell"},
        {Cell(0, 0, 1), Cell(0, 2, 0), "", "from a locked cell"},
        {robeSlot, Cell(0, 0, 0), "", "an equipped item onto an occupied cell"},
        {robeSlot, Cell(0, 2, 2), "vuv_unequip_a_item", "an equipped item onto an empty cell"},
        {Cell(0, 0, 0), Cell(0, 2, 3), "vuv_move_items", "a move onto an empty cell"},
        {Cell(0, 0, 0), Cell(0, 1, 0), "vuv_move_items", "a move onto an item"},
        {Cell(0, 1, 0), robeSlot, "vuv_equip_a_item", "a weapon onto the clothing slot"},
        {Cell(0, 0, 0), Widget("layWorld.frmItem.btnLock"), "vuv_lock_a_item", "the lock button"},
        {Widget("layWorld.frmItem.btnLock"), Cell(0, 2, 4), "", "a widget of no window"},
    };
    for (const auto& c : cases) {
        sender.names.clear();
        sender.bytes.clear();
        Drop(c.dragged, c.target);
        EXPECT_EQ(sender.All(), c.sent) << c.what;
    }
    // The weapon went to its own slot, 0, not the clothing slot.
    sender.names.clear();
    sender.bytes.clear();
    host.now += 1000;
    Drop(Cell(0, 1, 0), robeSlot);
    ASSERT_EQ(sender.bytes.size(), 1u);
    EXPECT_EQ(sender.bytes[0][3], 0);
    // The unequip names the target cell.
    sender.names.clear();
    sender.bytes.clear();
    Drop(robeSlot, Cell(0, 3, 5));
    ASSERT_EQ(sender.bytes.size(), 1u);
    EXPECT_EQ(sender.bytes[0], (std::vector<uint8_t>{3, 0, 3, 5}));
}

TEST_F(BagDragTest, PuttingAnItemDownOnTheWorldAsksToDeleteIt) {
    Put(POTION, 0, 0, 0, 3);
    Put(RELIC, 0, 0, 1);
    // With a box open nothing happens.
    ui::QvUiMessageBox* open = desktop->CreateMessageBox();
    ASSERT_NE(open, nullptr);
    open->ShowModal("busy", "", true, false);
    Fire(Cell(0, 0, 0)->EventDragEnd, Cell(0, 0, 0));
    EXPECT_EQ(BoxText(), "busy");
    open->Close();
    ASSERT_EQ(desktop->GetShownMessageBox(), nullptr);
    Fire(Cell(0, 0, 0)->EventDragEnd, Cell(0, 0, 0));
    EXPECT_EQ(BoxText(), "Delete Item100?");
    PressOk();
    EXPECT_EQ(sender.All(), "vuv_delete_a_item");
    // A class that may not be deleted says so instead.
    Fire(Cell(0, 0, 1)->EventDragEnd, Cell(0, 0, 1));
    ASSERT_EQ(host.chats.size(), 1u);
    EXPECT_EQ(host.chats[0], "Cannot delete");
}

TEST_F(BagDragTest, AStackSplitsByTheDialogAndItsDrag) {
    CItemInstance* stack = Put(POTION, 0, 0, 0, 5);
    Put(POTION, 0, 0, 1, 2);
    Put(POTION, 0, 0, 2, 1);
    Put(BLADE, 0, 0, 3);
    CItemOperator_Clt* op = system->GetOperator();
    Shift(true);
    // A single item or a non-countable one opens no dialog.
    for (int32_t column : {2, 3}) {
        Fire(Cell(0, 0, column)->EventLClick, Cell(0, 0, column));
        EXPECT_FALSE(window->GetSplitFrame()->IsVisible()) << column;
    }
    // A stack of 2 splits only into 1.
    Fire(Cell(0, 0, 1)->EventLClick, Cell(0, 0, 1));
    ASSERT_TRUE(window->GetSplitFrame()->IsVisible());
    EXPECT_TRUE(op->IsSlotLocked(0, 0, 1));
    EXPECT_EQ(Widget("layWorld.frmItemBreak.1354")->GetText(), "1");
    window->OnSplitMore(nullptr, nullptr);
    EXPECT_EQ(window->GetSplitCount(), 1);
    // Close clears the mark.
    window->OnSplitClose(nullptr, nullptr);
    EXPECT_FALSE(window->GetSplitFrame()->IsVisible());
    EXPECT_FALSE(op->IsSlotLocked(0, 0, 1));
    EXPECT_EQ(window->GetSplitItem(), 0u);

    // Three of five: OK picks the stack up, a drop on an empty cell divides.
    Fire(Cell(0, 0, 0)->EventLClick, Cell(0, 0, 0));
    window->OnSplitMore(nullptr, nullptr);
    window->OnSplitMore(nullptr, nullptr);
    window->OnSplitLess(nullptr, nullptr);
    window->OnSplitMore(nullptr, nullptr);
    EXPECT_EQ(Widget("layWorld.frmItemBreak.1354")->GetText(), "3");
    window->OnSplitOk(nullptr, nullptr);
    EXPECT_FALSE(window->GetSplitFrame()->IsVisible());
    EXPECT_EQ(window->GetSplitItem(), stack->m_RuntimeId);   // the drag runs
    EXPECT_EQ(desktop->GetDragWidget(), Cell(0, 0, 0));
    Drop(Cell(0, 0, 0), Cell(0, 1, 0));
    EXPECT_EQ(sender.All(), "vuv_divide_a_item");
    ASSERT_EQ(sender.bytes.size(), 1u);
    EXPECT_EQ(sender.bytes[0], (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 3}));
    EXPECT_FALSE(op->IsSlotLocked(0, 0, 0));
    EXPECT_EQ(window->GetSplitItem(), 0u);
    Shift(false);
}

TEST_F(BagDragTest, EscapeARightPressOrTheStacksLeavingEndTheSplit) {
    Put(POTION, 0, 0, 0, 5);
    CItemOperator_Clt* op = system->GetOperator();
    Shift(true);
    struct {
        const char* what;
        std::function<void()> end;
    } const cases[] = {
        {"the dialog hidden (Escape)", [&] { window->GetSplitFrame()->Hide(); }},
        {"a right press during the drag",
         [&] {
             window->OnSplitOk(nullptr, nullptr);
             ASSERT_NE(desktop->GetDragWidget(), nullptr);
             (void)desktop->OnMouseDown(2);
             (void)desktop->OnMouseUp(2);
         }},
        {"the stack left the bags", [&] { system->Event_BagItemRemoved(0, 0, 0); }},
        {"the bags were sent again without it",
         [&] {
             CItemBags empty;
             empty.AddBag(0, 30);
             empty.AddBag(1, 30);
             qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
             out.BeginWrite();
             ASSERT_TRUE(empty.Serialize(&out));
             ASSERT_TRUE(out.WriteValue(uint32_t(0)));
             qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
             ASSERT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
             system->Event_RefreshContainer(&in);
         }},
    };
    for (const auto& c : cases) {
        if (user->GetItems()->GetItem(0, 0, 0) == nullptr) Put(POTION, 0, 0, 0, 5);
        Fire(Cell(0, 0, 0)->EventLClick, Cell(0, 0, 0));
        ASSERT_TRUE(op->IsSlotLocked(0, 0, 0)) << c.what;
        c.end();
        EXPECT_FALSE(op->IsSlotLocked(0, 0, 0)) << c.what;
        EXPECT_EQ(window->GetSplitItem(), 0u) << c.what;
        EXPECT_FALSE(window->GetSplitFrame()->IsVisible()) << c.what;
    }
    Shift(false);
}

TEST_F(BagDragTest, ThePickUpPublishesTheItemsRecord) {
    CItemInstance* potion = Put(POTION, 0, 0, 0, 5);
    Put(POTION, 0, 0, 1, 5);
    system->GetOperator()->LockSlot(0, 0, 1);
    desktop->BeginDrag(Cell(0, 0, 0));
    const SShortcut* record = drag.GetDragData(Cell(0, 0, 0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->wSlot, 0);
    EXPECT_EQ(record->wType, 2);
    EXPECT_EQ(record->dwId, potion->m_RuntimeId);
    EXPECT_EQ(record->dwClassId, uint32_t(POTION));
    EXPECT_EQ(record->wSource, 2);
    desktop->BeginDrag(nullptr);
    desktop->BeginDrag(Cell(0, 0, 1));   // locked: nothing new
    EXPECT_EQ(drag.GetDragData(Cell(0, 0, 1)), nullptr);
    desktop->BeginDrag(nullptr);
}

}  // namespace ui_item_test

namespace ui_item_test {

// The window drawn by the real UI render device on llvmpipe with a fixture
// bag, read back and compared with the reviewed reference
// testdata/bag_window.ppm: the first page's top two rows and the money line,
// every second pixel each way; every channel may differ by 3. The fixture: a
// stack of 7 (icon head_1), the same icon on a locked cell, the same icon
// cooling half way, a blade (icon head_2), money 123 gold 45 silver 67
// copper; the test fonts draw no glyphs, so counts and money show as their
// boxes only. The test checks the rules at points too and never writes the
// reference. After a reviewed change of the layout, the pictures or the cell
// drawing it is made again with
//   QV_BAG_WINDOW_REFERENCE=$PWD/client/gs_item/testdata/bag_window.ppm
//   qv_client_gs_item_tests --gtest_filter='BagWindowLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder; it then
// writes the picture and is skipped).
struct BagWindowLlvmpipe : gs_harness::LlvmpipeDesktopTest<BagWindowTest> {
    std::vector<std::string> TexturePaths() const override { return {"ui/"}; }
    void TearDown() override {
        if (system != nullptr) system->SetHost(nullptr);
        system = nullptr;
        LlvmpipeDesktopTest::TearDown();
    }
    bool DrawFrame(std::vector<uint32_t>& pixels) {
        return m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
            desktop->Render();
            return true;
        }, pixels);
    }
};

TEST_F(BagWindowLlvmpipe, TheFixtureBagDrawsAsTheReferenceShows) {
    classes[POTION]->Icon = "icon/head_1.tga";
    classes[BLADE]->Icon = "icon/head_2.tga";
    Put(POTION, 0, 0, 0, 7);
    Put(POTION, 0, 0, 1, 7);
    CItemInstance* cooling = Put(POTION, 0, 0, 2, 7);
    Put(BLADE, 0, 0, 3);
    ASSERT_NE(cooling, nullptr);
    system->GetOperator()->LockSlot(0, 0, 1);
    cooling->m_CooldownEnd = host.now + 500;   // half of its 1000 ms
    ShowWindow();
    system->Tick(16);
    ASSERT_NEAR(Cell(0, 0, 2)->GetCoolDown(), 0.5, 1e-6);
    (void)desktop->OnMouseMove(0, 0);   // no highlight, no hint
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(DrawFrame(pixels));
    const auto at = [&](int32_t x, int32_t y) { return pixels[size_t(y) * WIDTH + size_t(x)] & 0xffffff; };
    const auto luma = [](uint32_t p) { return int((p >> 16) & 0xff) + int((p >> 8) & 0xff) + int(p & 0xff); };

    // The rules at points: the same icon plain, at half alpha over the
    // window's ground, and half swept by the cooldown's shade.
    const ui::SUiRect plain = Cell(0, 0, 0)->GetRect(), locked = Cell(0, 0, 1)->GetRect();
    const ui::SUiRect cool = Cell(0, 0, 2)->GetRect();
    int32_t dimmer = 0, shaded = 0, same = 0, compared = 0;
    for (int32_t dy = 4; dy < 28; dy += 3) {
        for (int32_t dx = 4; dx < 28; dx += 3) {
            const uint32_t p = at(plain.left + dx, plain.top + dy);
            if (luma(p) < 120) continue;   // the icon's dark parts tell nothing
            ++compared;
            if (luma(at(locked.left + dx, locked.top + dy)) < luma(p) - 30) ++dimmer;
            const int c = luma(at(cool.left + dx, cool.top + dy));
            if (c < luma(p) - 30) ++shaded;
            if (std::abs(c - luma(p)) <= 9) ++same;
        }
    }
    ASSERT_GT(compared, 10);
    EXPECT_GT(dimmer, compared * 9 / 10) << "the locked cell at half alpha";
    EXPECT_GT(shaded, compared / 4) << "the cooling cell's shaded half";
    EXPECT_GT(same, compared / 4) << "the cooling cell's clear half";

    // The compared part: the top two rows of cells and the money line above them.
    const ui::SUiRect frame = window->GetFrame()->GetRect();
    const ui::SUiRect area{frame.left + 20, frame.top + 270, frame.left + 238, plain.top + 2 * 35};
    constexpr int32_t STEP = 2;
    const int32_t cols = (area.right - area.left) / STEP, rows = (area.bottom - area.top) / STEP;
    std::vector<uint32_t> sampled;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) sampled.push_back(at(area.left + x * STEP, area.top + y * STEP));
    if (const char* out = std::getenv("QV_BAG_WINDOW_REFERENCE")) {
        std::ofstream ppm(out, std::ios::binary);
        ppm << "P6\n" << cols << " " << rows << "\n255\n";
        for (uint32_t p : sampled) ppm << char(p >> 16) << char(p >> 8) << char(p);
        GTEST_SKIP() << "reference written to " << out;
    }
    std::ifstream in(QV_CLIENT_GS_ITEM_TESTDATA "/bag_window.ppm", std::ios::binary);
    ASSERT_TRUE(in) << "no reference picture";
    std::string magic;
    int32_t refCols = 0, refRows = 0, depth = 0;
    in >> magic >> refCols >> refRows >> depth;
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(refCols, cols);
    ASSERT_EQ(refRows, rows);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), size_t(cols) * size_t(rows) * 3);
    int32_t differing = 0;
    for (size_t i = 0; i < sampled.size(); ++i) {
        const uint32_t expected = uint32_t(uint8_t(bytes[i * 3])) << 16 | uint32_t(uint8_t(bytes[i * 3 + 1])) << 8 |
                                  uint8_t(bytes[i * 3 + 2]);
        if (!present_harness::PixelsClose(sampled[i], expected, 3) && differing++ < 5)
            ADD_FAILURE() << "at " << area.left + int32_t(i % size_t(cols)) * STEP << ","
                          << area.top + int32_t(i / size_t(cols)) * STEP << ": " << std::hex << sampled[i]
                          << ", reference " << expected;
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace ui_item_test

namespace ui_item_test {

// A person's drag through the desktop's input routing: a click on the stack
// picks it up, a click on the empty cell of another row puts it down.
TEST_F(BagDragTest, ADrivenDragMovesThroughTheDesktop) {
    Put(POTION, 0, 0, 0, 3);
    CUiItem::SCellPos from{0, 0, 0}, to{0, 4, 5};
    EXPECT_FALSE(window->DriveDrag(from, to));   // hidden
    ShowWindow();
    EXPECT_FALSE(window->DriveDrag(from, {3, 0, 0}));
    ASSERT_TRUE(window->DriveDrag(from, to));
    EXPECT_EQ(sender.All(), "vuv_move_items");
    ASSERT_EQ(sender.bytes.size(), 1u);
    EXPECT_EQ(sender.bytes[0], (std::vector<uint8_t>{0, 0, 0, 0, 4, 5}));
    EXPECT_EQ(desktop->GetDragWidget(), nullptr);
}

}  // namespace ui_item_test

namespace ui_item_test {

// Counts the hint events a widget raises.
class CHintCounter final : public ui::IUiEventReceiver {
public:
    void OnHint(ui::QvUiWidget*, ui::SUiEventArgs*) { ++count; }
    int count = 0;
};

TEST_F(BagWindowTest, HintsDescribeTheItemAndTheOpenOneIsRebuiltEverySecond) {
    CItemInstance* potion = Put(POTION, 0, 0, 0, 3);
    ASSERT_NE(potion, nullptr);
    ui::QvUiWidget* cell = Cell(0, 0, 0);
    desktop->SetHintOwner(cell);
    ASSERT_NE(cell->GetHintRichText(), nullptr);
    EXPECT_FALSE(cell->GetHintRichText()->Lines().empty());
    // An empty slot names its part.
    ui::QvUiWidget* robe = window->GetEquipSlot(3);
    desktop->SetHintOwner(robe);
    ASSERT_NE(robe->GetHintRichText(), nullptr);
    ASSERT_EQ(robe->GetHintRichText()->Lines().size(), 1u);
    EXPECT_EQ(robe->GetHintRichText()->Lines()[0].items.at(0).text, CCreatureEquipments::GetEquipPartName(3));

    // Timer 102 re-runs the open hint under the mouse; never that of the
    // excluded edit boxes (each shown alone with the mouse over it).
    CHintCounter counter;
    desktop->HideHint();
    for (ui::QvUiWidget* layer : desktop->GetLayers())
        if (layer->GetPath() != "layWorld") layer->Hide();   // the world layer alone, as in the world
    for (const char* path : {"layWorld.frmItem.btnPart1", "layWorld.frmTask.edtTest", "layWorld.frmTaskList.ebTaskText"}) {
        ui::QvUiWidget* owner = Widget(path);
        ASSERT_NE(owner, nullptr) << path;
        ui::QvUiWidget* frame = owner->GetParent();
        frame->Show();
        const ui::SUiRect r = owner->GetRect();
        (void)desktop->OnMouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ASSERT_EQ(desktop->GetHighlightWidget(), owner)
            << path << " under " << (desktop->GetHighlightWidget() ? desktop->GetHighlightWidget()->GetPath() : "");
        owner->EventHint.Attach(ui::UiDelegate(&counter, &CHintCounter::OnHint));
        desktop->SetHintOwner(owner);
        const int before = counter.count;
        window->OnTimer(CUiItem::TIMER_HINT);
        EXPECT_EQ(counter.count - before, std::string(path) == "layWorld.frmItem.btnPart1" ? 1 : 0) << path;
        owner->EventHint.Detach(ui::UiDelegate(&counter, &CHintCounter::OnHint));
        desktop->HideHint();
        frame->Hide();
    }
}

TEST_F(BagWindowTest, ShortcutsUseBagItemsAndShowTheirTooltips) {
    CItemInstance* bound = Put(ROBE, 0, 0, 0);
    ASSERT_NE(bound, nullptr);
    bound->m_Bind = 3;
    SShortcut record;
    record.wType = 2;
    record.dwId = bound->m_RuntimeId;
    ui::QvUiWidget* button = Widget("layWorld.frmItem.btnLock");
    auto raise = [&](int32_t operation, int32_t type) {
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evOnShortcut, operation, type, static_cast<void*>(&record),
                                                   static_cast<void*>(button));
    };
    raise(2, 1);   // not an item shortcut
    EXPECT_EQ(desktop->GetShownMessageBox(), nullptr);
    raise(2, 2);
    EXPECT_EQ(BoxText(), "Bind Item400?");
    (void)desktop->CloseMessageBoxes();
    raise(5, 2);
    ASSERT_NE(button->GetHintRichText(), nullptr);
    EXPECT_FALSE(button->GetHintRichText()->Lines().empty());
    // An id the bags do not hold does nothing.
    record.dwId = 999999;
    raise(1, 2);
    EXPECT_EQ(desktop->GetShownMessageBox(), nullptr);
    EXPECT_TRUE(sender.names.empty());
}

}  // namespace ui_item_test

namespace ui_item_test {

constexpr int32_t GEM = 540;

// The gem cursor tries the inlay on a copy: a gem whose attribute raises the
// level needed past the player's posts the refusal and sends nothing; one
// that keeps the item wearable asks with the gem's days, and OK sends.
TEST_F(BagClickTest, AGemThatWouldMakeTheItemUnwearableIsRefused) {
    for (const auto& [id, need] : {std::pair<uint16_t, const char*>{77, "100"}, {78, "0"}}) {
        auto row = std::make_unique<SAttribAddtion>();
        row->ID = id;
        row->m_Exprs[size_t(ATTRIB_ItemNeedLevel)] = ReleaseCompile(need);
        (void)lender.AddAttrib(std::move(row));
    }
    CItemClass* gem = AddClass(GEM, 54, false, 0, 0);
    gem->m_UseType = 2;
    gem->InitValue = "48";
    gem->OtherParam = "77";
    gem->GemmyType = {1};
    Put(GEM, 0, 0, 0);
    CItemInstance* blade = Put(BLADE, 0, 0, 1);
    ASSERT_NE(blade, nullptr);
    ASSERT_TRUE(user->GetEquipments()->CanEquip(blade));
    RightClick(Cell(0, 0, 0));
    ASSERT_EQ(host.cursor, CUiItem::CURSOR_GEMMY);
    LeftClick(Cell(0, 0, 1));
    ASSERT_EQ(host.chats.size(), 1u);
    EXPECT_EQ(host.chats[0], TipText("MSG_GEMMY_ERROR7"));
    EXPECT_EQ(desktop->GetShownMessageBox(), nullptr);
    EXPECT_TRUE(sender.names.empty());
    EXPECT_EQ(blade->m_GemAttrib1, 0);   // the trial never touches the item itself
    EXPECT_EQ(blade->m_NeedLevelBonus, 0);

    gem->OtherParam = "78";
    LeftClick(Cell(0, 0, 1));
    EXPECT_EQ(BoxText(), "Gem Item200 for 2 days?");
    EXPECT_EQ(host.cursor, CUiItem::CURSOR_NORMAL);
    PressOk();
    EXPECT_EQ(sender.All(), "vuv_item_gemmy");
}

}  // namespace ui_item_test

namespace ui_item_test {

// The world layer's Escape set, as the interface keeps it.
class CEscapeSet final : public IUiWorldLayer {
public:
    void RegisterFrame(const char*) override {}
    void AddEscWidget(ui::QvUiWidget* widget) override { widgets.push_back(widget->GetPath()); }
    void RemoveEscWidget(ui::QvUiWidget* widget) override {
        widgets.erase(std::remove(widgets.begin(), widgets.end(), widget->GetPath()), widgets.end());
    }
    std::vector<std::string> widgets;
};

TEST_F(BagWindowTest, TheFramesJoinTheEscapeSetAndAMissingWidgetLeavesTheWindowUnmade) {
    // A second item client on the same desktop, with the world layer installed.
    CEscapeSet escape;
    SetUiWorldLayer(&escape);
    {
        CUiItem other(*desktop, *system);
        ASSERT_TRUE(other.Init());
        EXPECT_EQ(escape.widgets, (std::vector<std::string>{"layWorld.frmItem", "layWorld.frmItemBreak"}));
    }
    EXPECT_TRUE(escape.widgets.empty());   // it left the set when it went
    SetUiWorldLayer(nullptr);

    ui::QvUiWidget* lock = Widget("layWorld.frmItem.btnLock");
    ASSERT_NE(lock, nullptr);
    lock->Destroy();
    CUiItem broken(*desktop, *system);
    EXPECT_FALSE(broken.Init());
    EXPECT_NE(logText.find("no widget [layWorld.frmItem.btnLock]"), std::string::npos) << logText;
    EXPECT_EQ(broken.GetFrame(), nullptr);
}

}  // namespace ui_item_test

namespace ui_item_test {

// Timer 101 redraws the shown window every 3 s; a hidden one is left alone.
TEST_F(BagWindowTest, TheShownWindowIsRedrawnEveryThreeSeconds) {
    CItemInstance* potion = Put(POTION, 0, 0, 0, 3);
    ASSERT_NE(potion, nullptr);
    window->Refresh();
    ASSERT_EQ(Cell(0, 0, 0)->GetOverlayText(0).text, "3");
    potion->m_Count = 4;   // changed without an event
    Tick(3000);
    EXPECT_EQ(Cell(0, 0, 0)->GetOverlayText(0).text, "3");   // hidden
    ShowWindow();
    potion->m_Count = 5;
    Tick(2000);
    EXPECT_EQ(Cell(0, 0, 0)->GetOverlayText(0).text, "4");   // Show drew it; the timer has not come round
    Tick(1000);
    EXPECT_EQ(Cell(0, 0, 0)->GetOverlayText(0).text, "5");
}

}  // namespace ui_item_test

namespace ui_item_test {

// Records the items the chat is asked to link.
class CChatLinks : public qv_base::QvObject {
public:
    void OnLink(void* item) { items.push_back(static_cast<CItemInstance*>(item)); }
    std::vector<CItemInstance*> items;
};

// Shift + left click links the item in the chat while the chat input shows,
// and opens the split dialog while it is hidden.
TEST_F(BagDragTest, ShiftClickLinksInTheChatOrSplits) {
    CItemInstance* potion = Put(POTION, 0, 0, 0, 5);
    CChatLinks links;
    qv_base::QvEventListener* listener =
        qv_base::qvGetEngineBroadcast()->AddListener(&g_evvuv_display_item_in_chat, &links, &CChatLinks::OnLink);
    ui::QvUiWidget* chat = Widget("layWorld.frChat");
    ASSERT_NE(chat, nullptr);
    Shift(true);
    chat->Show();
    Fire(Cell(0, 0, 0)->EventLClick, Cell(0, 0, 0));
    EXPECT_EQ(links.items, (std::vector<CItemInstance*>{potion}));
    EXPECT_FALSE(window->GetSplitFrame()->IsVisible());
    chat->Hide();
    Fire(Cell(0, 0, 0)->EventLClick, Cell(0, 0, 0));
    EXPECT_EQ(links.items.size(), 1u);
    EXPECT_TRUE(window->GetSplitFrame()->IsVisible());
    // Without Shift a plain click does neither.
    window->OnSplitClose(nullptr, nullptr);
    Shift(false);
    chat->Show();
    Fire(Cell(0, 0, 0)->EventLClick, Cell(0, 0, 0));
    EXPECT_EQ(links.items.size(), 1u);
    EXPECT_FALSE(window->GetSplitFrame()->IsVisible());
    qv_base::qvGetEngineBroadcast()->RemoveListener(listener);
}

}  // namespace ui_item_test

namespace ui_item_test {

// The bag window with the pet client beside the item client.
struct BagPetFoodTest : BagClickTest {
    const char* Systems() const override { return "item = CGsItemClt\npet = CGameSystemPetClt"; }
    void TearDown() override {
        if (user != nullptr) user->SetCombatPet(nullptr);
        pet.SetMaster(nullptr, 0);
        if (pet.GetScene() != nullptr) pet.LeaveScene();
        BagClickTest::TearDown();
    }
    CGameNpc pet;
};

// Food asks the world's pet system whether the pet may eat it: a combat pet
// the system holds no record of is refused with its message and nothing is
// sent (without a pet system the window could only stay silent).
TEST_F(BagPetFoodTest, FoodAsksTheWorldsPetSystemWhetherThePetMayEatIt) {
    ASSERT_NE(dynamic_cast<CGameSystemPetClt*>(System("pet")), nullptr);
    CItemClass* food = AddClass(FOOD, 70, true, 1, 20);
    food->m_UseType = 2;
    food->m_ReleaseParam.TargetType = 11;
    pet.SetId(900);
    pet.SetWorld(&world);
    pet.EnterScene(scene, 1010.0f, 1010.0f, 0.0f);
    pet.SetUserPet(true);
    pet.SetPetKind(1);
    pet.SetMaster(user, 0);
    user->SetCombatPet(&pet);
    ASSERT_NE(Put(FOOD, 0, 0, 0, 5), nullptr);
    RightClick(Cell(0, 0, 0));
    EXPECT_EQ(host.chats, std::vector<std::string>{"Not your pet"});
    EXPECT_TRUE(sender.names.empty());
}

// Food dragged out of the bag and let go over a creature (a left press there)
// is used on that creature; anything else dragged, or no creature under the
// pointer, uses nothing.
TEST_F(BagPetFoodTest, FoodDroppedOnACreatureIsUsedOnIt) {
    CItemClass* food = AddClass(FOOD, 70, true, 1, 20);
    food->m_UseType = 2;
    food->m_ReleaseParam.TargetType = 1;
    food->m_ReleaseParam.Benefit = 2;   // any creature but the user
    pet.SetId(900);
    pet.SetWorld(&world);
    pet.EnterScene(scene, 1010.0f, 1010.0f, 0.0f);
    pet.GetAttr().Hp = 50;
    pet.SetUserPet(true);
    pet.SetMaster(user, 0);
    ASSERT_NE(Put(FOOD, 0, 0, 0, 5), nullptr);
    ASSERT_NE(Put(ROBE, 0, 0, 1), nullptr);
    const auto press = [&](ui::QvUiWidget* dragged, CGameCreature* over) {
        desktop->BeginDrag(dragged);
        ASSERT_EQ(desktop->GetDragWidget(), dragged);
        broadcast.SendEvent(&g_evMouse, int32_t(1), int32_t(over != nullptr ? 1 : 0), static_cast<void*>(over));
    };
    press(Cell(0, 0, 1), &pet);
    press(Cell(0, 0, 0), nullptr);
    EXPECT_TRUE(sender.names.empty());
    press(Cell(0, 0, 0), &pet);
    EXPECT_EQ(sender.All(), "vuv_use_a_item") << (host.chats.empty() ? "" : host.chats.back());
}

}  // namespace ui_item_test

// The bag window's figure on the recording actor engine and the recording
// graphics device: what is made for each school, the rebuilds on the
// player's events, turning, the model widget's visibility and the
// state-saving draw.
#include "present_tables.h"
#include "qvg_device_null.h"
#include "recording_actors.h"
#include "res_loader.h"
#include "role_preview.h"
#include "sample_tables.h"

namespace ui_item_test {

constexpr int32_t GLOVES = 410;   // gloves (type 4) with a model

struct BagPreviewTest : BagWindowTest {
    void SetUp() override {
        BagWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables(QV_DATA_DIR "/local/cn/language/", QV_DATA_DIR "/local/cn/",
                               QV_DATA_DIR "/local/common/", options);
        ASSERT_NE(GetActorRes(2, 0), nullptr);
        loaded = true;
        for (int32_t party = 0; party < MAX_PARTY; ++party)
            for (int32_t sex = 0; sex < MAX_SEX; ++sex)
                for (int32_t style = 0; style < MAX_HAIR; ++style) {
                    const std::string tag = std::to_string(party) + std::to_string(sex) + std::to_string(style);
                    g_aRoleHair[party][sex][style].strSkin = "hair_" + tag;
                    g_aRoleHead[party][sex][style].strSkin = "head_" + tag;
                }
        CItemClass* blade = classes[BLADE];
        blade->m_Models[0][0] = "blade_a";
        blade->m_Models[3][0] = "blade_b";
        AddClass(GLOVES, 4, false, 0, 0)->m_Models[0][0] = "glove_skin";
        window->GetRolePreview().SetActors(&actors);
        user->GetAttr().Party = 2;
        user->GetAttr().Sex = 0;
        user->GetAttr().Appearance0 = 1;
        user->GetAttr().Appearance1 = 3;
    }
    void TearDown() override {
        if (window != nullptr) window->GetRolePreview().Release();
        if (loaded) ReleaseAllResTables();
        present_harness::ClearSampleTables();
        BagWindowTest::TearDown();
    }
    SModel& Model(int32_t party) { return *GetModelRes(GetActorRes(char(party), 0)->modelId); }
    bool Has(const std::string& line) const {
        return std::find(actors.lines.begin(), actors.lines.end(), line) != actors.lines.end();
    }
    std::string Lines() const {
        std::string all;
        for (const std::string& line : actors.lines) all += line + "\n";
        return all;
    }
    present_harness::CRecordingActors actors;
    bool loaded = false;
};

// Each school's weapon rests where its plan puts it: on the role at the
// draw-in bones (the item's, else the model row's) or on a resting effect.
TEST_F(BagPreviewTest, WeaponRestsByTheSchoolsPlan) {
    struct Case {
        int32_t party;
        std::string itemBone;   // the class's weapon1DrawInLink
        std::vector<std::string> expected;
        size_t live;            // role, effect and parts
    };
    const std::vector<Case> cases = {
        {2, "", {"attach blade_a to " + Model(2).act + " at bone_one", "attach blade_b to " + Model(2).act + " at bone_two",
                 "pose blade_a wait loop", "pose blade_b wait loop"}, 3},
        {3, "", {"attach eff_b_wait to " + Model(3).act + " at root", "attach blade_a to eff_b_wait at Blink1a",
                 "attach blade_a to eff_b_wait at Blink1b", "attach blade_a to eff_b_wait at Blink1c",
                 "pose eff_b_wait wait loop"}, 5},
        {0, "", {"attach eff_e_wait to " + Model(0).act + " at root", "attach blade_a to eff_e_wait at Blink1a",
                 "attach blade_a to eff_e_wait at Blink1b"}, 4},
        {1, "", {"attach blade_a to " + Model(1).act + " at bone_one"}, 2},
        {1, "hand_bone", {"attach blade_a to " + Model(1).act + " at hand_bone"}, 2},
        {4, "", {"attach blade_a to " + Model(4).act + " at bone_one"}, 2},
    };
    ASSERT_NE(Wear(BLADE, 0), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE("school " + std::to_string(c.party) + " bone '" + c.itemBone + "'");
        Model(c.party).weapon1DrawInLink = "bone_one";
        Model(c.party).weapon2DrawInLink = "bone_two";
        classes[BLADE]->weapon1DrawInLink = c.itemBone;
        // The bag window's item rows name no second bone: a class's
        // weapon1DrawInLink2 belongs to the see-equipment figure only.
        classes[BLADE]->weapon1DrawInLink2 = "not_for_the_bag";
        user->GetAttr().Party = int8_t(c.party);
        actors.lines.clear();
        ASSERT_TRUE(window->BuildRoleModel()) << Lines();
        for (const std::string& line : c.expected) EXPECT_TRUE(Has(line)) << line << "\n" << Lines();
        EXPECT_EQ(actors.LiveCount(), c.live) << Lines();
        EXPECT_TRUE(Has("pose " + Model(c.party).act + " wait loop"));
        const std::string tag = std::to_string(c.party) + "01";
        EXPECT_TRUE(Has("skin " + Model(c.party).act + " + hair_" + tag)) << Lines();
        EXPECT_TRUE(Has("skin " + Model(c.party).act + " + head_" + std::to_string(c.party) + "03")) << Lines();
    }
    // Placement by school: school 1 stands lower and smaller.
    const float* pos = window->GetRolePreview().GetPosition();
    EXPECT_FLOAT_EQ(pos[2], -26.0f);
    user->GetAttr().Party = 1;
    ASSERT_TRUE(window->BuildRoleModel());
    EXPECT_FLOAT_EQ(window->GetRolePreview().GetPosition()[2], -34.0f);
    EXPECT_FLOAT_EQ(window->GetRolePreview().GetScale()[0], 0.88f);
}

// The player's equipment events rebuild the figure; another creature's do
// not. Taking the gloves off shows the model row's hand skin again.
TEST_F(BagPreviewTest, EquipmentEventsOfThePlayerRebuild) {
    const std::string act = Model(2).act;
    auto* broadcast = qv_base::qvGetEngineBroadcast();
    ASSERT_NE(Wear(GLOVES, 4), nullptr);
    broadcast->SendEvent(&g_evequipment_item_equiped, static_cast<void*>(static_cast<CGameCreature*>(user)),
                         int32_t(4), int32_t(0));
    EXPECT_TRUE(Has("skin " + act + " + glove_skin")) << Lines();
    EXPECT_FALSE(Has("skin " + act + " + " + Model(2).handSkin));

    std::unique_ptr<CItemInstance> off = user->GetEquipments()->RemoveFromSlot(4, false, false, false);
    ASSERT_NE(off, nullptr);
    actors.lines.clear();
    CGameCreature* other = AddNpc(777, 1, 1010.0f, 1010.0f);
    ASSERT_NE(other, nullptr);
    broadcast->SendEvent(&g_evequipment_item_unequiped, static_cast<void*>(other), int32_t(4), int64_t(0), int32_t(0));
    EXPECT_TRUE(actors.lines.empty()) << Lines();
    broadcast->SendEvent(&g_evequipment_item_unequiped, static_cast<void*>(static_cast<CGameCreature*>(user)),
                         int32_t(4), int64_t(0), int32_t(0));
    EXPECT_TRUE(Has("skin " + act + " + " + Model(2).handSkin)) << Lines();
    EXPECT_FALSE(Has("skin " + act + " + glove_skin"));
    EXPECT_TRUE(Has("release " + act));   // the earlier figure went first
}

// An event before the presentation has a scene to make the figure in is
// not lost: the first frame with one builds it.
TEST_F(BagPreviewTest, AnEarlyEventBuildsOnTheFirstFrameWithAScene) {
    window->GetRolePreview().SetActors(nullptr);   // the harness's user stands in no shown scene
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evCre_Model_Changed,
                                               static_cast<void*>(static_cast<CGameCreature*>(user)));
    window->Tick(16);
    EXPECT_EQ(window->GetRolePreview().GetRole(), nullptr);
    window->GetRolePreview().SetActors(&actors);
    window->Tick(16);
    EXPECT_NE(window->GetRolePreview().GetRole(), nullptr) << Lines();
    actors.lines.clear();
    window->Tick(16);   // once only
    EXPECT_FALSE(Has("create " + Model(2).act)) << Lines();
}

// Out-of-range looks add no hair or head skin and read nothing past the
// tables; a weapon part that cannot be made leaves no instance behind.
TEST_F(BagPreviewTest, BadLooksAndFailedPartsLeaveNothingHalfBuilt) {
    user->GetAttr().Appearance0 = 5;
    user->GetAttr().Appearance1 = -1;
    ASSERT_TRUE(window->BuildRoleModel());
    for (const std::string& line : actors.lines) {
        EXPECT_EQ(line.find("hair_"), std::string::npos) << line;
        EXPECT_EQ(line.find("head_"), std::string::npos) << line;
    }
    user->GetAttr().Party = 7;   // no actor row
    EXPECT_FALSE(window->BuildRoleModel());
    EXPECT_EQ(actors.LiveCount(), 0u);

    user->GetAttr().Party = 2;
    user->GetAttr().Appearance0 = 0;
    user->GetAttr().Appearance1 = 0;
    ASSERT_NE(Wear(BLADE, 0), nullptr);
    actors.m_setBuildFails.insert("blade_b");
    EXPECT_FALSE(window->BuildRoleModel());
    EXPECT_EQ(actors.LiveCount(), 0u) << Lines();
    EXPECT_EQ(window->GetRolePreview().GetRole(), nullptr);
    // Without a role or a model row the dressing refuses instead of asserting.
    EXPECT_FALSE(window->AttachEquipmentParts(&Model(2)));
    EXPECT_FALSE(window->GetRolePreview().AttachEquipmentParts(user, nullptr, nullptr));
}

// Holding a turn button turns the figure by 0.002 rad per ms; the model
// widget hides when its right edge leaves the screen, not its top.
TEST_F(BagPreviewTest, TurnButtonsTurnAndTheWidgetFollowsTheScreen) {
    ShowWindow();
    ASSERT_TRUE(window->BuildRoleModel());
    ui::QvUiWidget* left = window->GetTurnButton(false);
    ASSERT_NE(left, nullptr);
    const ui::SUiRect r = left->GetRect();
    (void)desktop->OnMouseMove(r.left + 2, r.top + 2);
    (void)desktop->OnMouseDown(1);
    ASSERT_EQ(desktop->GetCaptureWidget(), left);
    for (int i = 0; i < 10; ++i) window->Tick(100);
    (void)desktop->OnMouseUp(1);
    EXPECT_NEAR(window->GetRolePreview().GetYaw(), -2.0f, 1e-4f);
    window->Tick(500);   // released: no more turning
    EXPECT_NEAR(window->GetRolePreview().GetYaw(), -2.0f, 1e-4f);

    ui::QvUiWidget* frame = window->GetFrame();
    ui::QvUiWidget* model = window->GetModelWidget();
    const ui::SUiRect screen = desktop->GetViewport();
    const ui::SUiRect start = frame->GetRect();
    window->Tick(1);
    EXPECT_TRUE(model->TestFlag(ui::Flag::Show, false));
    frame->Move(screen.right - model->GetRect().right + 5, 0, false, false);
    window->Tick(1);
    EXPECT_FALSE(model->TestFlag(ui::Flag::Show, false));
    frame->MoveTo({start.left, screen.top - 40}, false, false);
    ASSERT_LT(model->GetRect().top, screen.top + 40);
    window->Tick(1);
    EXPECT_TRUE(model->TestFlag(ui::Flag::Show, false)) << model->GetRect().top;
}

// The draw leaves the device as it found it and draws each instance's two
// passes; an empty clip draws nothing.
TEST_F(BagPreviewTest, DrawRestoresTheDevice) {
    qv_graph::QvgDeviceNull device;
    qv_graph::QvgDevice* previous = qv_graph::QvgDevice::GetDevice();
    qv_graph::QvgDevice::SetDevice(&device);
    qv_base::QvCamera world;
    world.LookAt(qv_base::QvVector3(5.0f, 6.0f, 7.0f), qv_base::QvVector3(0.0f, 0.0f, 0.0f),
                 qv_base::QvVector3(0.0f, 0.0f, 1.0f));
    device.SetCamera(&world);
    for (int32_t state : {0, 1, 9, 13}) (void)device.SetRenderState(state, 0x40u + uint32_t(state));
    (void)device.SetVertexFormat(0x142);
    ASSERT_NE(Wear(BLADE, 0), nullptr);
    ASSERT_TRUE(window->BuildRoleModel());
    const qv_base::QvMatrix16 camera = device.GetInverseViewMatrix();
    const ui::SUiRect widget = window->GetModelWidget()->GetRect();
    device.ClearCalls();
    actors.lines.clear();
    window->GetRolePreview().Render(device, widget, desktop->GetViewport());
    for (int32_t state : {0, 1, 9, 13}) EXPECT_EQ(device.GetRenderState(state), 0x40u + uint32_t(state)) << state;
    EXPECT_EQ(device.GetVertexFormat(), 0x142u);
    EXPECT_EQ(device.GetCamera(), &world);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(device.GetInverseViewMatrix().m[i], camera.m[i]) << i;
    const std::vector<std::string> calls = device.CallTexts();
    const auto find = [&](const std::string& prefix) {
        return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    ASSERT_NE(find("Clear"), calls.end());
    EXPECT_EQ(*find("Clear"), "Clear 0 0 1 0x00000000 1 0") << "only depth is cleared";
    char viewport[96];
    std::snprintf(viewport, sizeof viewport, "PushViewport %d %d %d %d 0 1", int(widget.left), int(widget.top),
                  int(widget.right - widget.left + 1), int(widget.bottom - widget.top + 1));
    EXPECT_NE(std::find(calls.begin(), calls.end(), viewport), calls.end());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PopViewport"), 1);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderState 13 4291611852"), calls.end());
    const std::string act = Model(2).act;
    const std::vector<std::string> draws(actors.lines.begin(), actors.lines.end());
    ASSERT_GE(draws.size(), 6u) << Lines();
    EXPECT_EQ(draws[0].rfind("draw " + act + " pass 2 flags 1", 0), 0u) << Lines();
    EXPECT_EQ(draws[1].rfind("draw " + act + " pass 1 flags 1", 0), 0u) << Lines();

    device.ClearCalls();
    actors.lines.clear();
    const ui::SUiRect off{widget.left + 5000, widget.top, widget.right + 5000, widget.bottom};
    window->GetRolePreview().Render(device, off, desktop->GetViewport());
    EXPECT_TRUE(device.GetCalls().empty());
    EXPECT_TRUE(actors.lines.empty());
    qv_graph::QvgDevice::SetDevice(previous);
}

}  // namespace ui_item_test

// The see-equipment window: the server's answer fills its slots and builds
// the viewed player's figure; leaving, bad packets, hints and turning.
#include "ui_see_equipment.h"

namespace ui_item_test {

struct SeeEquipmentTest : BagPreviewTest {
    void SetUp() override {
        BagPreviewTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        look = system->GetUiSeeEquipment();
        ASSERT_NE(look, nullptr) << logText;
        look->GetPreview().SetActors(&actors);
        // Another player the world knows.
        other = dynamic_cast<CGameCreature*>(world.CreateObject(1005, 4242, 0, 0));
        ASSERT_NE(other, nullptr);
        other->GetAttr().Party = 3;
        other->GetAttr().Sex = 0;
        ShowWorldLayer();
    }
    // The network form of an equipment holding the items (class, slot, count).
    std::vector<uint8_t> Form(const std::vector<std::array<int32_t, 3>>& items) {
        CCreatureEquipments source(static_cast<IItemOwner*>(nullptr));
        source.SetEffectsEnabled(false);
        for (const auto& [classId, slot, count] : items) {
            std::unique_ptr<CItemInstance> item = lender.CreateItem(classId);
            item->m_Count = uint8_t(count);
            item->m_RuntimeId = ++nextId;
            source.SetEquipment(slot, std::move(item));
        }
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        out.BeginWrite();
        EXPECT_TRUE(source.Serialize(&out));
        bits.assign(out.GetBitBuffer(), out.GetBitBuffer() + (out.GetContentBits() + 7) / 8);
        bitCount = out.GetContentBits();
        return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    }
    // The bytes with the bit part of the last Form (none for a hand-made packet).
    void Answer(int32_t id, const std::vector<uint8_t>& bytes) {
        qv_base::QvMemPacket in;
        ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), bits.empty() ? nullptr : bits.data(), bitCount));
        system->Event_OtherEquipmentData(id, &in);
        bits.clear();
        bitCount = 0;
    }
    std::vector<uint8_t> bits;
    int32_t bitCount = 0;
    void Leave(CGameCreature* creature) {
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evcre_leave_world, static_cast<void*>(creature));
    }
    CUiSeeEquipment* look = nullptr;
    CGameCreature* other = nullptr;
};

// An answer opens the window with the slots' icons and counts and the
// viewed player's figure; a second answer about another player while it is
// open shows that player instead.
TEST_F(SeeEquipmentTest, AnswersOpenAndReplaceTheWindow) {
    EXPECT_FALSE(look->IsVisible());   // hidden at start
    Answer(4242, Form({{BLADE, 0, 1}, {POTION, 11, 7}}));
    ASSERT_TRUE(look->IsVisible()) << logText;
    EXPECT_EQ(look->GetHolderId(), 4242u);
    EXPECT_EQ(look->GetFrame()->GetRect().left, 150);
    EXPECT_EQ(look->GetFrame()->GetRect().top, 200);
    ASSERT_NE(look->GetHolder().GetEquipment(0), nullptr);
    EXPECT_EQ(look->GetHolder().GetEquipment(0)->m_ClassId, BLADE);
    EXPECT_EQ(look->GetSlot(11)->GetOverlayText(0).text, "7");   // countable
    EXPECT_EQ(look->GetSlot(0)->GetOverlayText(0).text, "");
    EXPECT_TRUE(Has("skin " + Model(3).act + " + " + Model(3).bodySkin)) << Lines();
    EXPECT_TRUE(Has("pose " + Model(3).act + " wait loop"));

    actors.lines.clear();
    Answer(user->GetId(), Form({{ROBE, 3, 1}}));
    EXPECT_TRUE(look->IsVisible());
    EXPECT_EQ(look->GetHolderId(), uint32_t(user->GetId()));
    EXPECT_EQ(look->GetHolder().GetEquipment(0), nullptr);   // the first player's items are gone
    EXPECT_NE(look->GetHolder().GetEquipment(3), nullptr);
    EXPECT_EQ(look->GetSlot(11)->GetOverlayText(0).text, "");
    EXPECT_TRUE(Has("release " + Model(3).act)) << Lines();
    EXPECT_TRUE(Has("pose " + Model(2).act + " wait loop")) << Lines();
    EXPECT_FLOAT_EQ(look->GetPreview().GetPosition()[2], -25.0f);   // its own placement table

    // An unknown player opens nothing.
    Answer(999999, Form({{ROBE, 3, 1}}));
    EXPECT_EQ(look->GetHolderId(), uint32_t(user->GetId()));
}

// Only the viewed player's leaving closes the window.
TEST_F(SeeEquipmentTest, TheViewedPlayerLeavingClosesIt) {
    Answer(4242, Form({{BLADE, 0, 1}}));
    ASSERT_TRUE(look->IsVisible());
    Leave(user);
    EXPECT_TRUE(look->IsVisible());
    EXPECT_EQ(look->GetHolderId(), 4242u);
    Leave(other);
    EXPECT_FALSE(look->IsVisible());
    EXPECT_EQ(look->GetHolderId(), 0u);
}

// A packet that does not read leaves the holder empty (the earlier items
// freed) and the window hidden.
TEST_F(SeeEquipmentTest, ABrokenAnswerEmptiesAndHides) {
    Answer(4242, Form({{BLADE, 0, 1}, {ROBE, 3, 1}}));
    ASSERT_TRUE(look->IsVisible());
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{}, std::vector<uint8_t>{14, 0, 0},
                                            std::vector<uint8_t>{13, 1, 0xFF}}) {
        Answer(4242, Form({{BLADE, 0, 1}}));
        Answer(4242, bad);
        EXPECT_FALSE(look->IsVisible()) << bad.size();
        for (int32_t slot = 0; slot < CUiSeeEquipment::SLOT_COUNT; ++slot)
            EXPECT_EQ(look->GetHolder().GetEquipment(slot), nullptr) << slot;
        EXPECT_EQ(look->GetHolderId(), 0u);
    }
}

// Hints: an empty slot names its part; a filled one is the item's tooltip
// for the viewed player, and none once that player has gone.
TEST_F(SeeEquipmentTest, SlotHintsAreBuiltForTheViewedPlayer) {
    Answer(4242, Form({{BLADE, 0, 1}}));
    ui::SUiEventArgs args(ui::UI_EVENT_CLICK, 0);
    ui::QvUiWidget* ring = look->GetSlot(9);
    look->OnSlotHint(ring, &args);
    ASSERT_NE(ring->GetHintRichText(), nullptr);
    ASSERT_EQ(ring->GetHintRichText()->Lines().size(), 1u);
    EXPECT_EQ(ring->GetHintRichText()->Lines()[0].items.at(0).text, CCreatureEquipments::GetEquipPartName(9));
    ui::QvUiWidget* weapon = look->GetSlot(0);
    look->OnSlotHint(weapon, &args);
    ASSERT_NE(weapon->GetHintRichText(), nullptr);
    ASSERT_FALSE(weapon->GetHintRichText()->Lines().empty());
    EXPECT_NE(weapon->GetHintRichText()->Lines()[0].items.at(0).text.find("Item200"), std::string::npos);
    weapon->SetHintRichText(nullptr);
    Leave(other);
    look->OnSlotHint(weapon, &args);
    EXPECT_EQ(weapon->GetHintRichText(), nullptr);
}

// A window that goes leaves no handler on the widgets it shares with the
// live one: drawing the model widget afterwards runs only the live window's.
TEST_F(SeeEquipmentTest, AGoneWindowLeavesNoHandlerBehind) {
    qv_graph::QvgDeviceNull device;
    qv_graph::QvgDevice* previous = qv_graph::QvgDevice::GetDevice();
    qv_graph::QvgDevice::SetDevice(&device);
    for (const bool bagWindow : {false, true}) {
        ui::QvUiWidget* model = bagWindow ? window->GetModelWidget() : look->GetModelWidget();
        if (bagWindow) {
            auto second = std::make_unique<CUiItem>(*desktop, *system);
            ASSERT_TRUE(second->Init());
        } else {
            auto second = std::make_unique<CUiSeeEquipment>(*desktop, *system);
            ASSERT_TRUE(second->Init());
        }
        ui::SUiEventArgs args(ui::UI_EVENT_CLICK, 0);
        model->EventEndRender.Fire(model, &args);
    }
    qv_graph::QvgDevice::SetDevice(previous);
}

// The figure turns while the right button is held (+1 rad in 0.5 s) and the
// second weapon part takes the item's second draw-in bone.
TEST_F(SeeEquipmentTest, FigureTurnsAndTakesTheItemsSecondBone) {
    ASSERT_NE(Wear(BLADE, 0), nullptr);
    Model(2).weapon2DrawInLink = "row_two";
    classes[BLADE]->weapon1DrawInLink2 = "item_two";
    Answer(user->GetId(), Form({{BLADE, 0, 1}}));
    ASSERT_TRUE(look->IsVisible());
    EXPECT_TRUE(Has("attach blade_b to " + Model(2).act + " at item_two")) << Lines();
    classes[BLADE]->weapon1DrawInLink2.clear();
    actors.lines.clear();
    ASSERT_TRUE(look->BuildModel());
    EXPECT_TRUE(Has("attach blade_b to " + Model(2).act + " at row_two")) << Lines();

    ui::QvUiWidget* right = look->GetTurnButton(true);
    const ui::SUiRect r = right->GetRect();
    (void)desktop->OnMouseMove(r.left + 2, r.top + 2);
    (void)desktop->OnMouseDown(1);
    ASSERT_EQ(desktop->GetCaptureWidget(), right);
    system->Tick(250);
    system->Tick(250);
    (void)desktop->OnMouseUp(1);
    EXPECT_NEAR(look->GetPreview().GetYaw(), 1.0f, 1e-4f);
}

}  // namespace ui_item_test

// The bag window with a school-2 figure drawn by the real UI render device
// and the engine's actors on llvmpipe, read back and compared with the
// reviewed reference testdata/bag_figure.ppm (the window, every second pixel
// each way; every channel may differ by 3). The figure is the sample
// school-2 body "user_qc" with hair 1 and face 3 and its row's body, hand
// and foot skins, at yaw 0; the test fonts draw no glyphs. The interface round the model widget is also checked against a
// frame drawn without the figure: the depth clear leaves it untouched. The
// test never writes the reference; after a reviewed change it is made again
// with
//   QV_BAG_FIGURE_REFERENCE=$PWD/client/gs_item/testdata/bag_figure.ppm
//   qv_client_gs_item_tests --gtest_filter='BagPreviewLlvmpipe.*'
// on one line (an absolute path; the test then writes it and is skipped).
#include "pixel_reference.h"
#include "present_engine_actor.h"
#include "qv_engine_actor.h"
#include "qvui_desktop_test_util.h"

namespace ui_item_test {

struct BagPreviewLlvmpipe : gs_harness::LlvmpipeDesktopTest<BagPreviewTest> {
    std::vector<std::string> TexturePaths() const override { return {"ui/", QV_DATA_DIR "/model/actor/"}; }
    void OnDesktopStarted() override {
        LlvmpipeDesktopTest::OnDesktopStarted();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(m_engine.Init(nullptr));
        present_harness::AddActorSearchPaths(m_engine, {QV_DATA_DIR "/model/actor/"});
        m_pActors = std::make_unique<CPresentEngineActors>(m_engine, &m_gl.Device());
    }
    void TearDown() override {
        if (window != nullptr) window->GetRolePreview().Release();
        window = nullptr;   // goes with the world below
        m_pActors.reset();
        m_engine.Shutdown();
        if (system != nullptr) system->SetHost(nullptr);
        system = nullptr;
        LlvmpipeDesktopTest::TearDown();
    }
    bool Draw(std::vector<uint32_t>& pixels) {
        return m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
            desktop->Render();
            return true;
        }, pixels);
    }
    qv_base::QvEngineActor m_engine;
    std::unique_ptr<CPresentEngineActors> m_pActors;
};

TEST_F(BagPreviewLlvmpipe, SchoolTwoFigureDrawsAsTheReferenceShows) {
    window->GetRolePreview().SetActors(m_pActors.get());
    ASSERT_EQ(Model(2).act, "user_qc");
    ShowWindow();
    (void)desktop->OnMouseMove(0, 0);   // no highlight, no hint
    std::vector<uint32_t> bare;
    ASSERT_TRUE(Draw(bare));   // no figure yet
    ASSERT_TRUE(window->BuildRoleModel()) << logText;
    ASSERT_EQ(window->GetRolePreview().GetYaw(), 0.0f);
    m_engine.Update(0);   // the engine's frame poses the figure, as the client's does
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(Draw(pixels));

    const ui::SUiRect model = window->GetModelWidget()->GetRect();
    const ui::SUiRect frame = window->GetFrame()->GetRect();
    // Inside the model widget the figure is drawn: some pixels differ from
    // the bare widget; outside it nothing of the window changed.
    int32_t inside = 0, outside = 0;
    for (int32_t y = frame.top; y <= frame.bottom && y < HEIGHT; ++y) {
        for (int32_t x = frame.left; x <= frame.right && x < WIDTH; ++x) {
            const size_t i = size_t(y) * WIDTH + size_t(x);
            const bool differs = (pixels[i] & 0xffffff) != (bare[i] & 0xffffff);
            const bool in = x >= model.left && x <= model.right && y >= model.top && y <= model.bottom;
            if (differs) ++(in ? inside : outside);
        }
    }
    EXPECT_GT(inside, 200) << "the figure is drawn in the model widget";
    EXPECT_EQ(outside, 0) << "the interface round the figure is unchanged";

    const present_harness::SPixelSamples samples =
        present_harness::SampleRects(pixels, WIDTH, {{frame.left, frame.top, frame.right, frame.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_CLIENT_GS_ITEM_TESTDATA "/bag_figure.ppm",
                                                        "QV_BAG_FIGURE_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace ui_item_test
