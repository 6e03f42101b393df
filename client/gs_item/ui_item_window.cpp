/*
 * Runs the player's bag window: it binds the widgets of the layout, builds the bag pages and cells
 * in code, and keeps pictures, money, lease line, cooldown shades and hints in step with the item
 * client's data. Init must succeed before the window has anything to draw on; Release undoes it,
 * after a failed Init as well as at destruction. Nothing of the bags is kept here but the last
 * icon names: Refresh reads the user's containers anew and hands each cell and slot to DrawCell
 * and DrawEquipSlot. m_nCurPage, set by SetPage, is the bag index that paging, the lease line and
 * Tick share. Other windows are reached through IItemWindowPeers, whose defaults mostly do
 * nothing.
 */
#include "ui_item.h"

#include "client_world_layer.h"
#include "game_creature.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_system.h"
#include "gs_item_tip.h"
#include "gs_item_tip_impl.h"
#include "gs_npc_pet.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_button.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"
#include "role_preview.h"
#include "ui_progress.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

QV_EVENT_MAP_NONE(CUiItem)
QV_OBJECT_IMPLEMENT(CUiItem, IUiGameWidget, 0);

// The position in this table is the equipment slot number that goes to GetEquipment and
// IsEquipLocked; the number in the widget's name is not. Slot 3, for example, is btnPart1 and slot
// 8 is btnPart2. Reordering the rows would show items in the wrong places.
const char* const CUiItem::SLOT_PATHS[SLOT_COUNT] = {
    "layWorld.frmItem.btnPart6",  "layWorld.frmItem.btnPart7",  "layWorld.frmItem.btnPart8",
    "layWorld.frmItem.btnPart1",  "layWorld.frmItem.btnPart4",  "layWorld.frmItem.btnPart9",
    "layWorld.frmItem.btnPart3",  "layWorld.frmItem.btnPart5",  "layWorld.frmItem.btnPart2",
    "layWorld.frmItem.btnPart12", "layWorld.frmItem.btnPart13", "layWorld.frmItem.btnPart10",
    "layWorld.frmItem.btnPart11",
};

namespace {

qv_base::QvLog* Log() { return qv_base::GetLogger(); }

// The default peers: every lookup answers "no such cell" and every window
// call does nothing, each kind said once in the log.
IItemWindowPeers g_defaultPeers;

// Compares by text, so two callers passing the same words share one log line. The words are
// remembered before the logger is asked for, so a first call made while there is no logger uses up
// the message.
void SayMissingOnce(const char* what) {
    static std::vector<std::string> s_said;
    for (const std::string& said : s_said)
        if (said == what) return;
    s_said.emplace_back(what);
    if (qv_base::QvLog* log = Log()) log->Info("bag window: nothing here answers %s; nothing happens\n", what);
}

// Takes the pointer by reference and nulls it, so a second pass over the same member does nothing.
// CUiItem::Release relies on this, since it can run after a failed Init and again from the
// destructor.
template <class T>
void ReleaseRef(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace

// An empty cell is the "not mine" answer, so without real peers a widget is not taken for a
// warehouse cell.
IItemWindowPeers::SCell IItemWindowPeers::FindWarehouseCell(ui::QvUiWidget*) { return {}; }
IItemWindowPeers::SCell IItemWindowPeers::FindRentedWarehouseCell(ui::QvUiWidget*) { return {}; }
IItemWindowPeers::SCell IItemWindowPeers::FindGuildWarehouseCell(ui::QvUiWidget*) { return {}; }
bool IItemWindowPeers::IsWarehouseSlot(const SCell&) { return false; }
bool IItemWindowPeers::IsGuildWarehouseSlot(const SCell&) { return false; }
bool IItemWindowPeers::TakeOutOfWarehouse(const SCell&, int32_t, int32_t, int32_t) {
    SayMissingOnce("the warehouse client");
    return false;
}
bool IItemWindowPeers::TakeOutOfGuildWarehouse(const SCell&, int32_t, int32_t, int32_t) {
    SayMissingOnce("the guild warehouse client");
    return false;
}
void IItemWindowPeers::ShowRentBagWindow(uint32_t) { SayMissingOnce("the rent-a-bag window"); }
void IItemWindowPeers::ShowBountyWindow(uint32_t) { SayMissingOnce("the bounty window"); }
// Unlike the other defaults this one does real work: it passes the question on to the pet system
// of the user's world. A null user is allowed and asks for the system with a null world.
int32_t IItemWindowPeers::CheckPetFeed(CGameUser* user, CGameCreature* pet, int32_t classId) {
    // The shared pet system answers for the world it runs in.
    CGameSystemPet* pets = GetPetSystem(user != nullptr ? user->GetWorld() : nullptr);
    if (pets == nullptr) {
        SayMissingOnce("the pet system");
        return 2;   // nothing to do
    }
    return pets->CanFeed(user, pet, classId);
}

CUiItem* GetUiItem() {
    CGsItemClt* system = GetItemClt();
    return system != nullptr ? system->GetUiItem() : nullptr;
}

// Both the desktop and the item client may be null here; the constructor does not check them, Init
// does and refuses to start.
CUiItem::CUiItem()
    : m_pDesktop(ui::QvUiDesktop::GetRunning()),
      m_pSystem(GetItemClt()),
      m_pPeers(&g_defaultPeers),
      m_pPreview(std::make_unique<CRolePreview>(g_BagPreviewStyle)) {}

CUiItem::CUiItem(ui::QvUiDesktop& desktop, CGsItemClt& system)
    : m_pDesktop(&desktop),
      m_pSystem(&system),
      m_pPeers(&g_defaultPeers),
      m_pPreview(std::make_unique<CRolePreview>(g_BagPreviewStyle)) {}

// Release comes first because it takes away timers, listeners and handlers that call back into
// this object, the model's render handler among them. The preview is let go only after nothing can
// ask for it any more.
CUiItem::~CUiItem() {
    Release();
    m_pPreview->Release();
}

// Null puts the defaults back rather than clearing the pointer, which is why OnFrameHide can call
// through m_pPeers without a test.
void CUiItem::SetPeers(IItemWindowPeers* peers) { m_pPeers = peers != nullptr ? peers : &g_defaultPeers; }

// The slot is null after any failure, even if the lookup wrote to it, so callers may test the
// pointer alone. A found widget counts as a held reference that Release gives back. Pass required
// as false for widgets the window can do without; their absence is not logged.
bool CUiItem::Find(const char* path, ui::QvUiWidget*& slot, bool required) {
    slot = nullptr;
    if (m_pDesktop != nullptr && m_pDesktop->FindWidget(path, &slot) && slot != nullptr) return true;
    slot = nullptr;
    if (required) {
        if (qv_base::QvLog* log = Log()) log->Error("bag window: no widget [%s] in the layout\n", path);
    }
    return false;
}

// All or nothing: when a required widget or a cell is missing, Release drops what was gathered and
// the result is false. Other methods build on this, testing only m_pFrame and then using the rest
// of the bound widgets unchecked.
bool CUiItem::Init() {
    if (m_pDesktop == nullptr || m_pSystem == nullptr) {
        if (qv_base::QvLog* log = Log()) log->Error("bag window: no desktop or no item client\n");
        return false;
    }
    // 1. The widgets; every missing one is named before the window gives up.
    bool found = true;
    // Pairs each layout path with the member it fills, so a new required widget needs one row
    // here. It also needs a place in the list in Release, or its reference and handlers would stay
    // behind.
    const struct {
        const char* path;
        ui::QvUiWidget** slot;
    } binds[] = {
        {"layWorld.frmItem", &m_pFrame},
        {"layWorld.frmItem.btnLock", &m_pBtnLock},
        {"layWorld.frmItem.btnDelete", &m_pBtnDelete},
        {"layWorld.frmItem.btnCommon", &m_pBtnCommon},
        {"layWorld.frmItem.btnTask", &m_pBtnTask},
        {"layWorld.frmItem.btnPageUp", &m_pBtnPageUp},
        {"layWorld.frmItem.btnPageDown", &m_pBtnPageDown},
        {"layWorld.frmItem.labPage", &m_pLabPage},
        {"layWorld.frmItem.goldnum", &m_pLabGold},
        {"layWorld.frmItem.silvernum", &m_pLabSilver},
        {"layWorld.frmItem.coppernum", &m_pLabCopper},
        {"layWorld.frmItem.lbLimitTime", &m_pLabLease},
        {"layWorld.frmItem.model", &m_pModel},
        {"layWorld.frmItem.turnLeft", &m_pTurnLeft},
        {"layWorld.frmItem.turnRight", &m_pTurnRight},
        {"layWorld.frmItemBreak", &m_pSplitFrame},
        {"layWorld.frmItemBreak.btItemb1", &m_pSplitLess},
        {"layWorld.frmItemBreak.btItemb2", &m_pSplitMore},
        {"layWorld.frmItemBreak.1354", &m_pSplitLabel},
        {"layWorld.frmItemBreak.btRewardOk", &m_pSplitOk},
        {"layWorld.frmItemBreak.btRewardClose", &m_pSplitClose},
    };
    // Find stands left of the && on purpose: with the operands swapped, the first missing widget
    // would short-circuit the rest, and their names would not reach the log.
    for (const auto& bind : binds) found = Find(bind.path, *bind.slot) && found;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot) found = Find(SLOT_PATHS[slot], m_apEquipSlots[size_t(slot)]) && found;
    // The chat input belongs to the chat window's layout: without it Shift
    // clicks always split.
    (void)Find("layWorld.frChat", m_pChatFrame, false);
    if (!found) {
        Release();
        return false;
    }
    // Both frames are hidden before their EventHide handlers are attached below, so this first
    // hiding does not run OnFrameHide or OnSplitFrameHide.
    m_pFrame->Hide();
    m_pSplitFrame->Hide();

    // 2. Handlers of the bound widgets.
    using C = CUiItem;
    m_pFrame->EventHide.Attach(ui::UiDelegate(this, &C::OnFrameHide));
    m_pBtnLock->EventDragIn.Attach(ui::UiDelegate(this, &C::OnLockDrop));
    m_pBtnDelete->EventDragIn.Attach(ui::UiDelegate(this, &C::OnDeleteDrop));
    m_pBtnCommon->EventLClick.Attach(ui::UiDelegate(this, &C::OnCommonBagClick));
    m_pBtnTask->EventLClick.Attach(ui::UiDelegate(this, &C::OnTaskBagClick));
    m_pBtnPageUp->EventLClick.Attach(ui::UiDelegate(this, &C::OnPageUp));
    m_pBtnPageDown->EventLClick.Attach(ui::UiDelegate(this, &C::OnPageDown));
    m_pModel->EventDragIn.Attach(ui::UiDelegate(this, &C::OnModelDrop));
    m_pModel->EventEndRender.Attach(ui::UiDelegate(this, &C::RenderRoleModel));
    m_pSplitFrame->EventHide.Attach(ui::UiDelegate(this, &C::OnSplitFrameHide));
    m_pSplitLess->EventLClick.Attach(ui::UiDelegate(this, &C::OnSplitLess));
    m_pSplitMore->EventLClick.Attach(ui::UiDelegate(this, &C::OnSplitMore));
    m_pSplitOk->EventLClick.Attach(ui::UiDelegate(this, &C::OnSplitOk));
    m_pSplitClose->EventLClick.Attach(ui::UiDelegate(this, &C::OnSplitClose));
    m_pModel->ModifyFlag(0x2006, 0);
    // The first argument of ModifyFlag sets flags and the second clears them, as the paired calls
    // in DrawCell show. Without DragIn these two buttons would not take the drops their handlers
    // wait for.
    m_pBtnLock->ModifyFlag(ui::Flag::DragIn, 0);
    m_pBtnDelete->ModifyFlag(ui::Flag::DragIn, 0);

    // 3. The cell pictures; one that does not load leaves the cells plain.
    if (ui::IUiImageFactory* images = m_pDesktop->GetImageFactory()) {
        m_pImgHighlight = images->LoadImage("ky_007");
        m_pImgPushed = images->LoadImage("ky_007");
        if (m_pImgHighlight != nullptr) m_pImgHighlight->SetSourceRect({216, 142, 255, 181});
        if (m_pImgPushed != nullptr) m_pImgPushed->SetSourceRect({219, 142, 255, 181});
    }
    // 4., 5. Pages and cells.
    if (!BuildPages()) {
        Release();
        return false;
    }
    // 6. The equipment slots.
    for (ui::QvUiWidget* slot : m_apEquipSlots) {
        // Hint and DragIn are set once and stay on for equipment slots, empty ones too:
        // DrawEquipSlot changes only DragOut. An empty slot must take a drop and still tell its
        // part name in OnEquipHint.
        slot->ModifyFlag(ui::Flag::Hint | ui::Flag::DragIn, 0);
        if (auto* button = dynamic_cast<ui::QvUiButton*>(slot)) button->SetPushedImage(m_pImgPushed);
        slot->EventRClick.Attach(ui::UiDelegate(this, &C::OnEquipRightClick));
        slot->EventLClick.Attach(ui::UiDelegate(this, &C::OnEquipLeftClick));
        slot->EventDragIn.Attach(ui::UiDelegate(this, &C::OnEquipDrop));
        slot->EventHint.Attach(ui::UiDelegate(this, &C::OnEquipHint));
    }
    // 7. A right press during a drag (or an explicit fire) ends it for the desktop.
    m_pDesktop->GetDragEndEvent().Attach(ui::UiDelegate(this, &C::OnDragCancelled));
    // Remembered so that Release detaches only what was really attached; an Init that failed
    // earlier leaves it false.
    m_bDragEndAttached = true;

    // 8. The engine's events, then the Escape set.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast(); broadcast && m_listeners.empty()) {
        for (qv_base::QvEventListener* l : {broadcast->AddListener(&g_evToggleItem, this, &C::OnToggleItem),
                                            broadcast->AddListener(&g_evOnShortcut, this, &C::OnShortcut),
                                            broadcast->AddListener(&g_evCre_ShowAttrib_Changed, this,
                                                                   &C::OnShowAttribChanged),
                                            broadcast->AddListener(&g_evSetUser, this, &C::OnSetUser),
                                            broadcast->AddListener(&g_evitem_use_begin, this, &C::OnItemUseBegin),
                                            broadcast->AddListener(&g_evitem_use_end, this, &C::OnItemUseEnd),
                                            broadcast->AddListener(&g_evPopmenuAddItem, this, &C::OnPopmenuAddItem),
                                            broadcast->AddListener(&g_evcre_enter_scene, this, &C::OnRoleChanged),
                                            broadcast->AddListener(&g_evCre_Model_Changed, this, &C::OnRoleChanged),
                                            broadcast->AddListener(&g_evCreatureDataChange, this, &C::OnRoleChanged),
                                            broadcast->AddListener(&g_evequipment_item_equiped, this,
                                                                   &C::OnRoleChanged),
                                            broadcast->AddListener(&g_evequipment_item_unequiped, this,
                                                                   &C::OnRoleChanged)}) {
            if (l != nullptr) m_listeners.push_back(l);
        }
    }
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        layer->AddEscWidget(m_pFrame);
        layer->AddEscWidget(m_pSplitFrame);
        m_bEscapeJoined = true;
    }
    // 9. The first page and the timers.
    SetPage(0, nullptr);
    SetTimer(TIMER_REFRESH, 3000);
    SetTimer(TIMER_HINT, 1000);
    // 10. Edit boxes whose hints this window never re-runs (they may be absent).
    const char* const excluded[] = {"layWorld.frm_Dailoger.edtDailogerTest", "layWorld.frmTask.edtTest",
                                    "layWorld.frmTaskList.ebTaskText"};
    for (size_t i = 0; i < m_apHintExcluded.size(); ++i) (void)Find(excluded[i], m_apHintExcluded[i], false);
    return true;
}

// Makes one panel per page under the frame and ROWS by COLUMNS cells in each. On false the work
// stays half done: what exists is already in the member arrays, and Init clears it away through
// Release.
bool CUiItem::BuildPages() {
    ui::QvUiWidgetFactory* factory = m_pDesktop->GetFactory();
    if (factory == nullptr) return false;
    using C = CUiItem;
    // Named (pnlBag1.cell00 …, row by row) so test drives can reach a cell.
    char name[24];
    for (int32_t page = 0; page < PAGE_COUNT; ++page) {
        std::snprintf(name, sizeof name, "pnlBag%d", int(page + 1));
        ui::QvUiWidget* panel = factory->CreateWidget(ui::UI_TYPE_BUTTON, name);
        if (panel == nullptr) return false;
        // Stored before AddChild is tried, so that a failing AddChild does not lose the reference.
        // The cells below are stored in the same order for the same reason.
        m_apBagPanels[size_t(page)] = panel;   // the factory's reference, released with the rest
        if (!m_pFrame->AddChild(panel)) return false;
        panel->SetRect({PANEL_RECT[0], PANEL_RECT[1], PANEL_RECT[2], PANEL_RECT[3]}, false, false, false);
        for (int32_t row = 0; row < ROWS; ++row) {
            for (int32_t column = 0; column < COLUMNS; ++column) {
                // Cell numbers start again at 00 in each panel, so a name is unique only together
                // with its panel's name.
                std::snprintf(name, sizeof name, "cell%02d", int(row * COLUMNS + column));
                ui::QvUiWidget* cell = factory->CreateWidget(ui::UI_TYPE_BUTTON, name);
                if (cell == nullptr) return false;
                // The flat index is page * CELLS_PER_PAGE + row * COLUMNS + column. GetCell,
                // FindSlotWidget and the icon names in DrawCell count the same way, so a change of
                // this order has to be made in all of them.
                m_apCells[size_t(page * CELLS_PER_PAGE + row * COLUMNS + column)] = cell;
                if (!panel->AddChild(cell)) return false;
                const int32_t left = column * CELL_STEP, top = row * CELL_STEP;
                cell->SetRect({left, top, left + CELL_SIZE, top + CELL_SIZE}, false, false, false);
                cell->SetBackgroundImage(nullptr);
                cell->SetHighlightImage(m_pImgHighlight);
                if (auto* button = dynamic_cast<ui::QvUiButton*>(cell)) button->SetPushedImage(m_pImgPushed);
                cell->ModifyFlag(ui::Flag::Hint | ui::Flag::DragIn, 0);
                cell->EventRClick.Attach(ui::UiDelegate(this, &C::OnCellRightClick));
                cell->EventLClick.Attach(ui::UiDelegate(this, &C::OnCellLeftClick));
                cell->EventDragIn.Attach(ui::UiDelegate(this, &C::OnCellDrop));
                cell->EventDragBegin.Attach(ui::UiDelegate(this, &C::OnCellDragBegin));
                cell->EventHint.Attach(ui::UiDelegate(this, &C::OnCellHint));
                cell->EventDragEnd.Attach(ui::UiDelegate(this, &C::OnCellDragEnd));
            }
        }
    }
    return true;
}

// Gives back in a fixed order: first whatever could call into this object, then the Escape
// entries, which still need the frame pointers, and last the widgets and pictures. It may run on a
// half-finished Init and more than once, as pointers are nulled and flags cleared on the way.
void CUiItem::Release() {
    KillTimer(TIMER_REFRESH);
    KillTimer(TIMER_HINT);
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* l : m_listeners) broadcast->RemoveListener(l);
    }
    m_listeners.clear();
    if (m_bDragEndAttached && m_pDesktop != nullptr)
        m_pDesktop->GetDragEndEvent().Detach(ui::UiDelegate(this, &CUiItem::OnDragCancelled));
    m_bDragEndAttached = false;
    if (m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) {
            layer->RemoveEscWidget(m_pFrame);
            layer->RemoveEscWidget(m_pSplitFrame);
        }
        m_bEscapeJoined = false;
    }
    // The bound widgets outlive the window: they lose its handlers (one per
    // event and receiver, so one detach per event takes it). The cells go
    // with their panels.
    const auto detach = [this](ui::QvUiWidget* w) {
        if (w == nullptr) return;
        const ui::SUiDelegate mine = ui::UiDelegate(this, &CUiItem::OnFrameHide);
        for (ui::QvUiEvent* e :
             {&w->EventHide, &w->EventDragIn, &w->EventLClick, &w->EventRClick, &w->EventHint, &w->EventEndRender})
            e->Detach(mine);
    };
    for (ui::QvUiWidget** w :
         {&m_pFrame, &m_pChatFrame, &m_pSplitFrame, &m_pBtnLock, &m_pBtnDelete, &m_pBtnCommon, &m_pBtnTask,
          &m_pBtnPageUp, &m_pBtnPageDown, &m_pLabPage, &m_pLabGold, &m_pLabSilver, &m_pLabCopper, &m_pLabLease,
          &m_pModel, &m_pTurnLeft, &m_pTurnRight, &m_pSplitLess, &m_pSplitMore, &m_pSplitLabel, &m_pSplitOk,
          &m_pSplitClose}) {
        detach(*w);
        ReleaseRef(*w);
    }
    for (ui::QvUiWidget*& slot : m_apEquipSlots) {
        detach(slot);
        ReleaseRef(slot);
    }
    // Only the references are given back here; the cells themselves are children of the panels
    // destroyed in the next loop.
    for (ui::QvUiWidget*& cell : m_apCells) ReleaseRef(cell);
    for (ui::QvUiWidget*& panel : m_apBagPanels) {
        // Destroy takes the panel, made by this window, out of use; the ReleaseRef after it drops
        // the factory's reference. The bound layout widgets get no Destroy, because they belong to
        // the layout.
        if (panel != nullptr) panel->Destroy();
        ReleaseRef(panel);
    }
    for (ui::QvUiWidget*& edit : m_apHintExcluded) ReleaseRef(edit);
    ReleaseRef(m_pImgHighlight);
    ReleaseRef(m_pImgPushed);
}

CGameUser* CUiItem::User() const { return m_pSystem != nullptr ? m_pSystem->GetUser() : nullptr; }

CItemContainer* CUiItem::Bags() const {
    CGameUser* user = User();
    return user != nullptr ? user->GetItems() : nullptr;
}

// Goes through the global item client instead of m_pSystem, so the answer does not depend on which
// client this window was built with. Null when there is no client or no user.
CCreatureEquipments* CUiItem::GetPlayerEquipments() {
    CGsItemClt* system = GetItemClt();
    CGameUser* user = system != nullptr ? system->GetUser() : nullptr;
    return user != nullptr ? user->GetEquipments() : nullptr;
}

// Out-of-range positions give null instead of a wrong neighbour: without the column test, column
// COLUMNS would land on the first cell of the next row. Null also comes back before the cells are
// built.
ui::QvUiWidget* CUiItem::GetCell(int32_t page, int32_t row, int32_t column) const {
    if (page < 0 || page >= PAGE_COUNT || row < 0 || row >= ROWS || column < 0 || column >= COLUMNS) return nullptr;
    return m_apCells[size_t(page * CELLS_PER_PAGE + row * COLUMNS + column)];
}

ui::QvUiWidget* CUiItem::GetEquipSlot(int32_t slot) const {
    return slot >= 0 && slot < SLOT_COUNT ? m_apEquipSlots[size_t(slot)] : nullptr;
}

ui::QvUiWidget* CUiItem::GetPanel(int32_t page) const {
    return page >= 0 && page < PAGE_COUNT ? m_apBagPanels[size_t(page)] : nullptr;
}

// Reverses the flat index of GetCell. If a page had 36 cells in 6 columns, index 50 would be page
// 1, row 2, column 2: 50 / 36 is 1, the remainder 14 / 6 is 2, and 50 % 6 is 2. Taking the column
// straight from the index works because a page holds whole rows.
CUiItem::SCellPos CUiItem::FindSlotWidget(const ui::QvUiWidget* widget) const {
    // Cells not yet made are null in the array, so without this test a null widget would match one
    // of them and be reported as a real position.
    if (widget == nullptr) return {};
    for (size_t i = 0; i < m_apCells.size(); ++i) {
        if (m_apCells[i] == widget) {
            const int32_t index = int32_t(i);
            return {index / CELLS_PER_PAGE, index % CELLS_PER_PAGE / COLUMNS, index % COLUMNS};
        }
    }
    return {};
}

int32_t CUiItem::FindEquipSlotWidget(const ui::QvUiWidget* widget) const {
    if (widget == nullptr) return -1;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (m_apEquipSlots[size_t(slot)] == widget) return slot;
    return -1;
}

// The bag itself is not counted, so the first normal bag gives 0 and any later one more than 0;
// the rent checks use that to tell rented bags. With bags normal, task, normal, index 2 gives 1.
// An index past the end simply counts all normal bags.
int32_t CUiItem::CountNormalBagsBefore(int32_t bag, CGameUser* user) {
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags == nullptr) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < bag && i < bags->GetBagCount(); ++i) {
        const CItemBag* held = bags->GetBag(i);
        if (held != nullptr && !held->IsTaskBag()) ++count;
    }
    return count;
}

// The result may be -1; OnTaskBagClick passes it on as it is, since SetPage turns it away.
int32_t CUiItem::FindTaskBag() const {
    CItemContainer* bags = Bags();
    for (int32_t i = 0; bags != nullptr && i < bags->GetBagCount(); ++i) {
        const CItemBag* held = bags->GetBag(i);
        if (held != nullptr && held->IsTaskBag()) return i;
    }
    return -1;
}

bool CUiItem::IsBagExpired(int32_t bag) const {
    CItemContainer* bags = Bags();
    if (bags == nullptr) return false;
    // The container's own word is enough; the rent end is looked at only when the container does
    // not call the bag expired. A rent end of 0 means there is no end to compare with.
    if (bags->IsBagExpired(bag)) return true;
    // The rented bags' end the item client keeps: a normal bag after the first
    // normal one is rented, and lapses once the server's clock passes the end.
    const CItemBag* held = bags->GetBag(bag);
    const uint32_t end = m_pSystem->GetBagRentEnd();
    return held != nullptr && !held->IsTaskBag() && CountNormalBagsBefore(bag, User()) > 0 && end != 0 &&
           end < m_pSystem->GetHost().GetServerTime();
}

// DrawCell uses this one answer for both directions: a cell that is locked or lies in an expired
// or missing bag neither gives an item up nor takes one in.
bool CUiItem::IsCellDraggable(int32_t bag, int32_t row, int32_t column) const {
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    CItemContainer* bags = Bags();
    // A missing bag takes nothing: its cells are no slots.
    if (op == nullptr || bags == nullptr || !bags->IsValidSlot(bag, row, column)) return false;
    return !op->IsSlotLocked(bag, row, column) && !IsBagExpired(bag);
}

// A widget that is not a check button, or null, is passed over silently, because the dynamic_cast
// then gives null.
void CUiItem::SetChecked(ui::QvUiWidget* button, bool checked) {
    if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(button)) check->SetChecked(checked);
}

// The bag index is also the page index. A null user means the item client's current one. Each
// refusal returns before anything changes, so the page shown so far stays shown.
void CUiItem::SetPage(int32_t bagIndex, CGameUser* user) {
    if (user == nullptr) user = User();
    if (user == nullptr || m_pFrame == nullptr) return;
    // The cast turns negatives into huge numbers, so one comparison covers both ends: -1 becomes
    // 4294967295 and is refused just like 3.
    if (uint32_t(bagIndex) > 2u) return;
    CItemContainer* bags = user->GetItems();
    const CItemBag* bag = bags != nullptr ? bags->GetBag(bagIndex) : nullptr;
    if (bag == nullptr) return;
    // Set before UpdateLeaseLine is called at the end, because that reads the bag from m_nCurPage
    // and not from an argument.
    m_nCurPage = bagIndex;
    if (bag->IsTaskBag()) {
        SetChecked(m_pBtnCommon, false);
        SetChecked(m_pBtnTask, true);
        m_pBtnPageUp->Hide();
        m_pBtnPageDown->Hide();
        m_pLabPage->Hide();
    } else {
        SetChecked(m_pBtnCommon, true);
        SetChecked(m_pBtnTask, false);
        m_pBtnPageUp->Show();
        m_pBtnPageDown->Show();
        m_pLabPage->Show();
        // The page number skips the task bag, and the minus one takes it out of the total. With
        // bags normal, task, normal, index 2 has one normal bag before it and reads "2/2".
        const std::string text = item_tip::Format(64, "%d/%d", CountNormalBagsBefore(bagIndex, user) + 1,
                                                  bags->GetBagCount() - 1);
        m_pLabPage->SetText(text.c_str());
    }
    for (int32_t page = 0; page < PAGE_COUNT; ++page) {
        if (page == bagIndex) {
            m_apBagPanels[size_t(page)]->Show();
        } else {
            m_apBagPanels[size_t(page)]->Hide();
        }
    }
    UpdateLeaseLine(user);
}

void CUiItem::OnCommonBagClick(ui::QvUiWidget*, ui::SUiEventArgs*) { SetPage(0, nullptr); }

void CUiItem::OnTaskBagClick(ui::QvUiWidget*, ui::SUiEventArgs*) { SetPage(FindTaskBag(), nullptr); }

void CUiItem::OnPageUp(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CItemContainer* bags = Bags();
    if (bags == nullptr) return;
    // Every normal bag below is set in turn; the lowest stays shown.
    for (int32_t i = m_nCurPage - 1; i >= 0; --i) {
        const CItemBag* bag = bags->GetBag(i);
        if (bag != nullptr && !bag->IsTaskBag()) SetPage(i, nullptr);
    }
}

void CUiItem::OnPageDown(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CItemContainer* bags = Bags();
    if (bags == nullptr) return;
    // The start is worked out once, so SetPage changing m_nCurPage inside the loop does not
    // disturb the count. With normal bags 0 and 1 and task bag 2, a click on page 0 sets page 1
    // and then passes over 2.
    for (int32_t i = m_nCurPage + 1; i < bags->GetBagCount(); ++i) {
        const CItemBag* bag = bags->GetBag(i);
        if (bag != nullptr && !bag->IsTaskBag()) SetPage(i, nullptr);
    }
}

// Draws the hidden pages as well, so that SetPage only has to show and hide panels and need not
// draw. The hint comes last, after the cells have their new Hint flags, which RefreshHoveredHint
// tests.
void CUiItem::Refresh() {
    CGameUser* user = User();
    if (user == nullptr || user->GetItems() == nullptr || user->GetEquipments() == nullptr || m_pFrame == nullptr)
        return;
    for (int32_t page = 0; page < PAGE_COUNT; ++page)
        for (int32_t row = 0; row < ROWS; ++row)
            for (int32_t column = 0; column < COLUMNS; ++column) DrawCell(page, row, column);
    UpdateLeaseLine(user);
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot) DrawEquipSlot(slot);
    UpdateMoney();
    RefreshHoveredHint();
}

void CUiItem::Show() {
    if (User() == nullptr || m_pFrame == nullptr || IsVisible()) return;
    // The contents are drawn before the frame appears; the refresh timer skips a hidden window, so
    // the cells may be out of date until this call.
    Refresh();
    m_pFrame->Show();
}

void CUiItem::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

bool CUiItem::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiItem::OnTimer(int32_t timerId) {
    if (timerId == TIMER_REFRESH) {
        if (IsVisible()) Refresh();
    } else if (timerId == TIMER_HINT) {
        RefreshHoveredHint();
    }
}

void CUiItem::RefreshHoveredHint() {
    if (m_pDesktop == nullptr) return;
    ui::QvUiWidget* owner = m_pDesktop->GetHintOwner();
    // Setting a hint's rich text lets the desktop's hint owner go, so the
    // hint of this window's own cell or slot under the mouse has no owner
    // while it shows: that widget is re-run instead.
    if (owner == nullptr) {
        ui::QvUiWidget* hovered = m_pDesktop->GetHighlightWidget();
        const bool mine = hovered != nullptr &&
                          (FindSlotWidget(hovered).bag >= 0 || FindEquipSlotWidget(hovered) >= 0);
        // DrawCell clears the Hint flag on an emptied cell, so a hovered cell whose item has just
        // gone is not run again here.
        if (mine && (hovered->GetFlag() & ui::Flag::Hint) != 0 && IsVisible()) owner = hovered;
    }
    if (owner == nullptr) return;
    for (ui::QvUiWidget* excluded : m_apHintExcluded)
        if (owner == excluded) return;
    owner->RefreshHint();
}

// The widget is touched only when the icon name changes, which spares a picture load on each
// Refresh. The name is noted before the load, so a picture that fails to load leaves the widget
// plain and is not tried again until the name differs.
void CUiItem::SetIcon(ui::QvUiWidget* widget, std::string& shown, const std::string& icon) {
    if (icon == shown) return;
    shown = icon;
    if (icon.empty() || !widget->LoadBackgroundImage(icon.c_str(), "")) widget->SetBackgroundImage(nullptr);
}

void CUiItem::DrawCell(int32_t bag, int32_t row, int32_t column) {
    ui::QvUiWidget* cell = GetCell(bag, row, column);
    CItemContainer* bags = Bags();
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    if (cell == nullptr || bags == nullptr || op == nullptr) return;
    CItemInstance* item = bags->GetItem(bag, row, column);
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    const bool locked = op->IsSlotLocked(bag, row, column);
    const bool open = IsCellDraggable(bag, row, column);
    // Uses the raw index without a range test of its own; GetCell has already returned null, and
    // the method left, for a position outside the pages.
    std::string& shown = m_astrCellIcons[size_t(bag * CELLS_PER_PAGE + row * COLUMNS + column)];
    if (item != nullptr && cls != nullptr) {
        SetIcon(cell, shown, cls->Icon);
        const std::string count = cls->m_bCountable ? std::to_string(int(item->m_Count)) : std::string();
        cell->SetOverlayText(count.c_str(), 0x20002, 0, 0xFFFFFFFF, 0);
        cell->ModifyFlag(ui::Flag::Hint, 0);
        // Only a lock dims the item. In an expired bag the picture keeps its full strength, and
        // the cell just loses its drag flags.
        cell->SetAlpha(locked ? 0.5f : 1.0f);
        if (open) {
            cell->ModifyFlag(ui::Flag::DragOut, 0);
        } else {
            cell->ModifyFlag(0, ui::Flag::DragOut);
        }
    } else {
        SetIcon(cell, shown, std::string());
        cell->SetOverlayText("", 0x20002, 0, 0xFFFFFFFF, 0);
        cell->ModifyFlag(0, ui::Flag::Hint | ui::Flag::DragOut);
        cell->SetAlpha(1.0f);
    }
    // Decided apart from the item, since an empty cell in an open bag must accept drops too.
    if (open) {
        cell->ModifyFlag(ui::Flag::DragIn, 0);
    } else {
        cell->ModifyFlag(0, ui::Flag::DragIn);
    }
    if (m_nSplitItem != 0) CheckSplitItem();
}

// Follows DrawCell with fewer states: a locked slot loses only DragOut and is not dimmed, and the
// Hint and DragIn flags set in Init are left alone.
void CUiItem::DrawEquipSlot(int32_t slot) {
    ui::QvUiWidget* widget = GetEquipSlot(slot);
    CGameUser* user = User();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    if (widget == nullptr || equipment == nullptr || op == nullptr) return;
    CItemInstance* item = equipment->GetEquipment(slot);
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    std::string& shown = m_astrSlotIcons[size_t(slot)];
    if (item != nullptr && cls != nullptr) {
        SetIcon(widget, shown, cls->Icon);
        const std::string count = cls->m_bCountable ? std::to_string(int(item->m_Count)) : std::string();
        widget->SetOverlayText(count.c_str(), 0x20002, 0, 0xFFFFFFFF, 0);
        if (op->IsEquipLocked(slot)) {
            widget->ModifyFlag(0, ui::Flag::DragOut);
        } else {
            widget->ModifyFlag(ui::Flag::DragOut, 0);
        }
    } else {
        SetIcon(widget, shown, std::string());
        widget->SetOverlayText("", 0x20002, 0, 0xFFFFFFFF, 0);
        widget->ModifyFlag(0, ui::Flag::DragOut);
    }
}

void CUiItem::UpdateMoney() {
    CGameUser* user = User();
    if (user == nullptr || m_pLabGold == nullptr) return;
    // The parts are used in the order gold, silver, copper. When there is no result the labels
    // keep their last numbers.
    const int32_t* parts = SplitMoney(user->GetMoney());
    if (parts == nullptr) return;
    m_pLabGold->SetText(std::to_string(parts[0]).c_str());
    m_pLabSilver->SetText(std::to_string(parts[1]).c_str());
    m_pLabCopper->SetText(std::to_string(parts[2]).c_str());
}

// The text starts empty and is written in every case past the guards, so moving from a rented bag
// to the first bag or the task bag wipes the line of the bag before.
void CUiItem::UpdateLeaseLine(CGameUser* user) {
    if (user == nullptr) user = User();
    if (user == nullptr || m_pLabLease == nullptr) return;
    CItemContainer* bags = user->GetItems();
    const CItemBag* bag = bags != nullptr ? bags->GetBag(m_nCurPage) : nullptr;
    const uint32_t expiry = m_pSystem->GetBagRentEnd();
    std::string text;
    if (bag != nullptr && !bag->IsTaskBag() && CountNormalBagsBefore(m_nCurPage, user) > 0 && expiry != 0) {
        m_pLabLease->SetTextColor(m_pSystem->GetHost().GetServerTime() >= expiry ? LEASE_COLOUR_EXPIRED
                                                                                  : LEASE_COLOUR_RUNNING);
        // The local time of the expiry, formatted with bounds.
        const std::time_t moment = std::time_t(expiry);
        std::tm local{};
        if (localtime_r(&moment, &local) != nullptr) {
            // The tm fields count years from 1900 and months from 0, hence the additions: tm_year
            // 125 and tm_mon 0 are passed on as 2025 and 1. If the conversion fails, the line
            // stays empty.
            text = item_tip::FormatKey(2048, "msg_leasingtime", int32_t(local.tm_year + 1900), int32_t(local.tm_mon + 1),
                                       int32_t(local.tm_mday), int32_t(local.tm_hour), int32_t(local.tm_min));
        }
    }
    m_pLabLease->SetText(text.c_str());
}

// Gives the shaded part of a cell, from 0 to 1, and 0 for an empty cell or a class whose m_UseType
// is not 2. The item's own cooldown goes first; once it is over, the player's public one counts.
// The caller must pass a user, which is used here without a test.
float CUiItem::CooldownFraction(CGameUser* user, CItemInstance* item, uint32_t now, float previous) const {
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    if (cls == nullptr || cls->m_UseType != 2) return 0.0f;
    float fraction = previous;
    // The difference is taken unsigned and read as signed, so it stays right when the tick counter
    // wraps: an end of 5 seen at now 4294967291 gives 10 still to go. Comparing the two values
    // directly would call that cooldown finished.
    if (int32_t(item->m_CooldownEnd - now) <= 0) {
        // The item's own cooldown is over: the player's public cooldown.
        // Only a positive length divides; a public cooldown of length 0 shades nothing.
        CSkillContainer* skills = user->GetSkills();
        if (skills == nullptr) return 0.0f;
        const uint32_t end = skills->GetPublicCDEnd();
        const int32_t length = skills->GetPublicCD();
        fraction = int32_t(end - now) >= 0 && length > 0 ? float(int32_t(end - now)) / float(length) : 0.0f;
    } else {
        int32_t length = 0;
        // When the length cannot be worked out or is not positive there is nothing to divide by,
        // and the cell keeps the shade it had.
        if (!item_tip::Evaluate(cls->m_ReleaseParam.CDTime.get(), user, item, &length) || length <= 0)
            return previous;
        // With 1500 ticks left of a length of 6000 this is 0.25. The length is evaluated afresh on
        // each call while the end is fixed, so the quotient could pass 1; the limits below hold it
        // in range.
        fraction = float(int32_t(item->m_CooldownEnd - now)) / float(length);
    }
    if (fraction < 0.0f) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    return fraction;
}

void CUiItem::Tick(uint32_t elapsedMs) {
    // Runs before the guards, so the role model gets its elapsed time even when there is no user
    // or no bag.
    TickRoleModel(elapsedMs);
    CGameUser* user = User();
    CItemContainer* bags = Bags();
    if (user == nullptr || bags == nullptr || m_pFrame == nullptr) return;
    const uint32_t now = m_pSystem->GetHost().NowTick();
    for (int32_t row = 0; row < ROWS; ++row) {
        for (int32_t column = 0; column < COLUMNS; ++column) {
            // The cell needs no null test: a bound frame outside Init means the cells were built,
            // and SetPage lets only existing bags become m_nCurPage. Only the shown page is
            // shaded; another page catches up on the first tick after it is turned to.
            ui::QvUiWidget* cell = GetCell(m_nCurPage, row, column);
            CItemInstance* item = bags->GetItem(m_nCurPage, row, column);
            cell->SetCoolDown(CooldownFraction(user, item, now, float(cell->GetCoolDown())));
        }
    }
}

void CUiItem::OnCellHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const SCellPos pos = FindSlotWidget(sender);
    CItemContainer* bags = Bags();
    // The item is looked up again each time the hint runs, so the re-runs from RefreshHoveredHint
    // show its present state and not that of the first hover.
    CItemInstance* item = bags != nullptr ? bags->GetItem(pos.bag, pos.row, pos.column) : nullptr;
    if (item == nullptr) return;
    ui::QvUiRichText text;
    m_pSystem->BuildItemTip(text, User(), item, nullptr, nullptr, false);
    sender->SetHintRichText(&text);
}

void CUiItem::OnEquipHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t slot = FindEquipSlotWidget(sender);
    CGameUser* user = User();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    if (slot < 0 || equipment == nullptr) return;
    ui::QvUiRichText text;
    // A filled slot shows the item's tip; an empty one shows a single line with the name of the
    // body part, so the player sees what belongs there. The font size is kept as text and has to
    // be turned into a number.
    if (CItemInstance* item = equipment->GetEquipment(slot)) {
        m_pSystem->BuildItemTip(text, user, item, nullptr, nullptr, false);
    } else {
        item_tip::CTipLines lines(text);
        lines.Line(CCreatureEquipments::GetEquipPartName(slot), TIP_COLOR_NORMAL, TipText("font_title"),
                   int32_t(std::strtol(TipText("font_s_18"), nullptr, 10)));
    }
    sender->SetHintRichText(&text);
}

// Hangs on the frame's own hide event instead of CUiItem::Hide, so the rent window goes away
// however the frame came to be hidden.
void CUiItem::OnFrameHide(ui::QvUiWidget*, ui::SUiEventArgs*) { m_pPeers->HideRentBagWindow(); }

void CUiItem::OnToggleItem(int32_t how) {
    // Values of how other than 1 and 4 leave the window as it is.
    if (how != 1 && how != 4) return;
    if (IsVisible()) {
        Hide();
    } else {
        Show();
        // Asked again because Show does nothing when there is no user; the focus must not go to a
        // frame that stayed hidden.
        if (m_pFrame != nullptr && IsVisible()) m_pFrame->SetFocus();
    }
}

// The event must carry a CGameUser pointer, as the cast from void* checks nothing. With null,
// SetPage falls back on the item client's user.
void CUiItem::OnSetUser(void* user) { SetPage(0, static_cast<CGameUser*>(user)); }

void CUiItem::OnShowAttribChanged(void*, int8_t) { UpdateMoney(); }

void CUiItem::OnItemUseBegin(void* creature, int32_t, int32_t, int32_t, void*) {
    if (CGsSkillClt* skills = GetSkillClt()) {
        if (CUiProgress* bar = skills->GetProgress()) bar->ClearGoAhead();
    }
    // Once per use: a second begin without its end lowers nothing more, so
    // the counter cannot sink below what the ends give back.
    auto* user = static_cast<CGameCreature*>(creature);
    if (user == nullptr) return;
    // The ids of creatures with an open use are listed here, at most once each. For the order
    // begin, begin, end, the counter goes down once and up once, and the list is empty again. Ids
    // are kept instead of pointers, so the list does not depend on the creature staying alive.
    for (const int32_t id : m_listUseLowered)
        if (id == user->GetId()) return;
    user->AddItemUsable(false);
    m_listUseLowered.push_back(user->GetId());
}

void CUiItem::OnItemUseEnd(void* creature, int32_t, int32_t, int32_t, int32_t, void*) {
    if (CGsSkillClt* skills = GetSkillClt()) {
        // Hidden before the begin is looked for, so the bar goes away even for an end that gives
        // nothing back.
        if (CUiProgress* bar = skills->GetProgress()) bar->Hide();
    }
    // Only what a begin lowered is given back: an end without its begin (the
    // begin's cell was empty) would otherwise lift the counter for good.
    auto* user = static_cast<CGameCreature*>(creature);
    if (user == nullptr) return;
    for (size_t i = 0; i < m_listUseLowered.size(); ++i) {
        if (m_listUseLowered[i] != user->GetId()) continue;
        m_listUseLowered.erase(m_listUseLowered.begin() + std::ptrdiff_t(i));
        user->AddItemUsable(true);
        // One entry is all there can be for an id, since OnItemUseBegin does not add it twice.
        // Leaving at once also avoids going on with an index that the erase has shifted.
        return;
    }
}
