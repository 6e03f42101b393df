// The guild warehouse window, its history form and its answers to the bag window.
#include "gs_guild_bank_window.h"

#include "client_hooks.h"
#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "gs_guild_clt.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "guild.h"
#include "guild_bank.h"
#include "guild_territory.h"
#include "misc_formatter.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qv_math.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_listbox.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"
#include "res_language.h"
#include "ui_money_input.h"

#include <ctime>
#include <string>

// Builds the guild bank's cells inside a form from the layout, draws bank data into them and turns
// clicks, drags and money entries into server requests. Init binds the widgets and creates the
// cells; Release undoes this and must cope with a half-finished Init. Requests leave through
// CGsGuildClt::Send without touching the cells, which are redrawn from the bank by Refresh and
// RefreshCell. Pages, rows and columns share one flat index, used by the widget array and the icon
// cache alike. The peers at the end use the same lookup to answer the bag window.
QV_EVENT_MAP_NONE(CUiGuildBank)
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiGuildBank, IUiGameWidget, 0);

namespace {

// The order here is the column order of the history list; RebuildHistory fills its five texts by
// the same positions, so a column added or moved here must be changed there too.
constexpr struct {
    const char* key;
    int32_t width;
} HISTORY_COLUMNS[] = {{"GUILD_BANK_COL_TIME", 90},
                       {"GUILD_BANK_COL_USERNAME", 102},
                       {"GUILD_BANK_COL_OP", 66},
                       {"GUILD_BANK_COL_MONEY", 70},
                       {"GUILD_BANK_COL_ITEM", 136}};
constexpr int32_t HISTORY_LINE_HEIGHT = 18;
constexpr uint32_t HISTORY_ALIGN = 0x10001;
// Stack counts drawn at the cell's bottom right.
constexpr uint32_t BANK_COUNT_ALIGN = 0x20002;

// Takes the pointer by reference so that the member itself becomes null. That lets Release run
// again, or run after a partial Init, without giving up a reference twice.
template <class T>
void BankDrop(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Tries the names in turn and returns the first image that loads, cut to the source rectangle. The
// caller owns the returned reference; null means no factory or no picture, and Init carries on
// with it.
ui::IUiImage* LoadCellImage(ui::QvUiDesktop& desktop, const ui::SUiRect& source) {
    ui::IUiImageFactory* images = desktop.GetImageFactory();
    if (images == nullptr) return nullptr;
    // The data holds the picture under either extension.
    for (const char* name : {"ky_007", "ky_007.tga", "ky_007.bmp"}) {
        if (ui::IUiImage* image = images->LoadImage(name)) {
            image->SetSourceRect(source);
            return image;
        }
    }
    return nullptr;
}

}  // namespace

// Only stores the collaborators. The widgets stay null until Init, which is why the public methods
// test their pointers before using them.
CUiGuildBank::CUiGuildBank(ui::QvUiDesktop& desktop, CGsGuildClt& system, IClientUi* clientUi)
    : m_Desktop(desktop), m_System(system), m_pClientUi(clientUi) {}

CUiGuildBank::~CUiGuildBank() { Release(); }

// On success the slot holds a reference that Release later drops. On failure the slot is set to
// null, so Release can pass over it, and the path is logged.
bool CUiGuildBank::Bind(const char* path, ui::QvUiWidget*& slot) {
    if (m_Desktop.FindWidget(path, &slot) && slot != nullptr) return true;
    slot = nullptr;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("guild bank: no widget [%s] in the layout\n", path);
    return false;
}

bool CUiGuildBank::Init() {
    // Makes a second Init start from nothing: old handlers, cells and references go before the
    // slots are filled again.
    Release();
    using C = CUiGuildBank;
    // The list is bound through a plain widget pointer first, because Bind fills QvUiWidget slots
    // while the member has the list box type.
    ui::QvUiWidget* list = nullptr;
    const struct {
        const char* path;
        ui::QvUiWidget** slot;
    } binds[] = {
        {"layWorld.frmGuildWarehouse", &m_pForm},
        {"layWorld.frmGuildWarehouse.btnSaveMoney", &m_pBtSave},
        {"layWorld.frmGuildWarehouse.btnLoadMoney", &m_pBtLoad},
        {"layWorld.frmGuildWarehouse.goldnum", &m_pGold},
        {"layWorld.frmGuildWarehouse.silvernum", &m_pSilver},
        {"layWorld.frmGuildWarehouse.coppernum", &m_pCopper},
        {"layWorld.frmGuildWarehouse.lbGuildWarehouse", &m_pTitle},
        {"layWorld.frmGuildWarehouse.btGuildWareHouseHistory", &m_pBtHistory},
        {"layWorld.frmGuildWarehouse.btGuildLeft", &m_pBtLeft},
        {"layWorld.frmGuildWarehouse.btGuildRight", &m_pBtRight},
        {"layWorld.frmGuildWarehouse.lbGuildHouse2", &m_pPageLabel},
        {"layWorld.frmHistoryGuild", &m_pHistoryForm},
        {"layWorld.frmHistoryGuild.lstGuildHistory", &list},
    };
    bool found = true;
    // Bind stands on the left of && so that it runs for each path even after a failure; the log
    // then names all the missing widgets in one go instead of just the first.
    for (const auto& bind : binds) found = Bind(bind.path, *bind.slot) && found;
    // The cast moves the reference held by list into the member; it does not add one.
    m_pHistoryList = dynamic_cast<ui::QvUiListBox*>(list);
    if (list != nullptr && m_pHistoryList == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("guild bank: the history list is not a list\n");
        // After a failed cast no member holds this reference, so Release could not find it; it has
        // to be dropped here.
        list->Release();
        found = false;
    }
    ui::QvUiWidgetFactory* factory = m_Desktop.GetFactory();
    // From here on the bound widgets are used without null checks, so one missing widget or a
    // missing factory ends Init with everything undone.
    if (!found || factory == nullptr) {
        Release();
        return false;
    }
    m_pForm->Hide();
    m_pForm->EventHide.Attach(ui::UiDelegate(this, &C::OnFormHide));
    m_pHighlight = LoadCellImage(m_Desktop, {216, 142, 255, 181});
    m_pPushed = LoadCellImage(m_Desktop, {219, 142, 255, 181});
    for (int32_t page = 0; page < PAGES; ++page) {
        ui::QvUiWidget* holder = factory->CreateWidget(ui::UI_TYPE_BUTTON, "");
        // Stored before the checks, so that if AddChild fails Release still finds the holder and
        // drops its reference. The cells below follow the same pattern.
        m_apPages[size_t(page)] = holder;   // the factory's reference
        if (holder == nullptr || !m_pForm->AddChild(holder)) {
            Release();
            return false;
        }
        holder->SetRect({PAGE_RECT[0], PAGE_RECT[1], PAGE_RECT[2], PAGE_RECT[3]}, false, false, false);
        for (int32_t row = 0; row < ROWS; ++row) {
            for (int32_t column = 0; column < COLUMNS; ++column) {
                ui::QvUiWidget* cell = factory->CreateWidget(ui::UI_TYPE_BUTTON, "");
                // Flat index: pages first, then rows, then columns. Page 1, row 2, column 3 gives
                // (1 * 4 + 2) * 6 + 3 = 39. GetCell and RefreshCell use the same formula and
                // FindCell reverses it.
                m_apCells[size_t((page * ROWS + row) * COLUMNS + column)] = cell;
                if (cell == nullptr || !holder->AddChild(cell)) {
                    Release();
                    return false;
                }
                // A 35.5-pixel pitch across, the left edge truncated.
                const int32_t left = int32_t(float(column) * 35.5f + 4.0f), top = row * 36 + 5;
                // Cells are 31 pixels square. Column 1 starts at 39.5, cut to 39, and column 2 at
                // 75, so the gaps between cells alternate between 4 and 5 pixels; row 3 starts at
                // 3 * 36 + 5 = 113.
                cell->SetRect({left, top, left + 31, top + 31}, false, false, false);
                cell->SetBackgroundColor(CELL_COLOUR);
                cell->SetHighlightImage(m_pHighlight);
                if (auto* button = dynamic_cast<ui::QvUiButton*>(cell)) button->SetPushedImage(m_pPushed);
                // Dropping is allowed on a cell whether it is filled or not. Hints and dragging
                // out depend on the content and are switched by RefreshCell.
                cell->ModifyFlag(ui::Flag::DragIn, 0);
                cell->EventRClick.Attach(ui::UiDelegate(this, &C::OnCellRClick));
                cell->EventDragIn.Attach(ui::UiDelegate(this, &C::OnCellDragIn));
                cell->EventHint.Attach(ui::UiDelegate(this, &C::OnCellHint));
            }
        }
    }
    const std::pair<ui::QvUiWidget*, void (C::*)(ui::QvUiWidget*, ui::SUiEventArgs*)> clicks[] = {
        {m_pBtSave, &C::OnSaveMoney},   {m_pBtLoad, &C::OnLoadMoney},       {m_pBtLeft, &C::OnPageLeft},
        {m_pBtRight, &C::OnPageRight}, {m_pBtHistory, &C::OnHistoryClick}};
    for (const auto& [widget, handler] : clicks) widget->EventLClick.Attach(ui::UiDelegate(this, handler));
    m_pHistoryForm->Hide();
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_pForm);
        m_pClientUi->AddEscapeWindow(m_pHistoryForm);
        // Remembers that both forms were registered, so that Release removes them only if Init got
        // this far.
        m_bEscape = true;
    }
    // The timer runs for as long as the window is bound, but OnTimer acts only when the history
    // has been marked stale.
    SetTimer(TIMER_HISTORY, int32_t(HISTORY_INTERVAL_MS));
    m_pHistoryList->RemoveAllColumns(false);
    for (const auto& column : HISTORY_COLUMNS)
        (void)m_pHistoryList->InsertColumn(CGsGuildClt::Text(column.key).c_str(), column.width, HEADER_COLOR, -1, HISTORY_ALIGN,
                                           false);
    m_pHistoryList->SetDrawHeader(true, true);
    // A fresh start of the query limit: with m_bQueried false the first history click asks the
    // server whatever the clock says.
    m_bQueried = false;
    m_llLastQueryMs = 0;
    m_bHistoryStale = false;
    ShowPage(0);
    return true;
}

// Works from any stage of Init, so each pointer is tested. Handlers are detached before the
// references go, since a widget or shared input that lives on would otherwise call into a window
// that is gone.
void CUiGuildBank::Release() {
    KillTimer(TIMER_HISTORY);
    if (m_bEscape && m_pClientUi != nullptr) {
        if (m_pForm != nullptr) m_pClientUi->RemoveEscapeWindow(m_pForm);
        if (m_pHistoryForm != nullptr) m_pClientUi->RemoveEscapeWindow(m_pHistoryForm);
    }
    m_bEscape = false;
    // The money input is shared and is not owned here, so it can outlive this window;
    // OpenMoneyInput may have left its handler attached.
    if (CUiMoneyInput* input = CUiMoneyInput::GetShared())
        input->GetConfirmEvent().Detach(ui::UiDelegate(this, &CUiGuildBank::OnMoneyInputOk));
    if (m_pForm != nullptr) m_pForm->EventHide.Detach(ui::UiDelegate(this, &CUiGuildBank::OnFormHide));
    for (ui::QvUiWidget* button : {m_pBtSave, m_pBtLoad, m_pBtLeft, m_pBtRight, m_pBtHistory})
        if (button != nullptr) button->EventLClick.DetachAll();
    // The cells and pages are the window's own: they leave the form and go.
    for (int32_t page = 0; page < PAGES; ++page) {
        ui::QvUiWidget*& holder = m_apPages[size_t(page)];
        for (int32_t i = 0; i < ROWS * COLUMNS; ++i) {
            ui::QvUiWidget*& cell = m_apCells[size_t(page * ROWS * COLUMNS + i)];
            if (cell == nullptr) continue;
            for (ui::QvUiEvent* e : {&cell->EventRClick, &cell->EventDragIn, &cell->EventHint}) e->DetachAll();
            // The parent is checked because Init can stop between creating a cell and adding it.
            // Removing it from the holder and dropping the window's own reference are two separate
            // steps.
            if (holder != nullptr && cell->GetParent() == holder) (void)holder->RemoveChild(cell->GetId(), false);
            BankDrop(cell);
        }
        // The holder leaves the form only after its cells have left it, and while m_pForm is still
        // held; the form's own reference is dropped further down.
        if (holder != nullptr && m_pForm != nullptr && holder->GetParent() == m_pForm)
            (void)m_pForm->RemoveChild(holder->GetId(), false);
        BankDrop(holder);
    }
    // The cache must be emptied together with the cells. If an old name stayed, RefreshCell would
    // find it unchanged after the next Init and never load the picture into the new cell.
    for (std::string& icon : m_astrIcons) icon.clear();
    for (ui::QvUiWidget** w : {&m_pForm, &m_pBtSave, &m_pBtLoad, &m_pGold, &m_pSilver, &m_pCopper, &m_pTitle,
                               &m_pBtHistory, &m_pBtLeft, &m_pBtRight, &m_pPageLabel, &m_pHistoryForm})
        BankDrop(*w);
    BankDrop(m_pHistoryList);
    BankDrop(m_pHighlight);
    BankDrop(m_pPushed);
    m_nNpcId = 0;
}

bool CUiGuildBank::IsShown() const { return m_pForm != nullptr && m_pForm->IsVisible(); }

bool CUiGuildBank::IsHistoryShown() const { return m_pHistoryForm != nullptr && m_pHistoryForm->IsVisible(); }

// Each coordinate is checked by itself, because a bad one could still give an index inside the
// array: row 0, column 6 would land on row 1, column 0.
ui::QvUiWidget* CUiGuildBank::GetCell(int32_t page, int32_t row, int32_t column) const {
    if (page < 0 || page >= PAGES || row < 0 || row >= ROWS || column < 0 || column >= COLUMNS) return nullptr;
    return m_apCells[size_t((page * ROWS + row) * COLUMNS + column)];
}

ui::QvUiWidget* CUiGuildBank::GetPageWidget(int32_t page) const {
    return page >= 0 && page < PAGES ? m_apPages[size_t(page)] : nullptr;
}

// Compares pointers along the cell array and takes the index apart again: 39 gives page 39 / 24 =
// 1, row 39 / 6 % 4 = 2 and column 39 % 6 = 3. Null or a foreign widget returns the default
// position, which callers test with IsValid.
IItemWindowPeers::SCell CUiGuildBank::FindCell(const ui::QvUiWidget* widget) const {
    IItemWindowPeers::SCell cell;
    if (widget == nullptr) return cell;
    for (size_t i = 0; i < m_apCells.size(); ++i) {
        if (m_apCells[i] != widget) continue;
        cell.bag = int32_t(i) / (ROWS * COLUMNS);
        cell.row = int32_t(i) / COLUMNS % ROWS;
        cell.column = int32_t(i) % COLUMNS;
        return cell;
    }
    return cell;
}

// No bank counts as no bags, so the page code needs no null check of its own.
int32_t CUiGuildBank::BagCount() const {
    const CGuildBank* bank = m_System.PlayerBank();
    return bank != nullptr ? bank->GetBagCount() : 0;
}

// Redraws from the data the client holds and sends nothing. Without a territory it leaves the
// window as it was.
void CUiGuildBank::Refresh() {
    CGuildTerritory* territory = m_System.PlayerTerritory();
    if (territory == nullptr || m_pForm == nullptr) return;
    for (int32_t page = 0; page < PAGES; ++page)
        for (int32_t row = 0; row < ROWS; ++row)
            for (int32_t column = 0; column < COLUMNS; ++column) RefreshCell(page, row, column);
    RefreshMoney();
    if (const CGuild* guild = m_System.PlayerGuild()) m_pTitle->SetText(m_System.Filtered(guild->GetName()).c_str());
    // The page label follows the bag count the data brought.
    ShowPage(m_nPage < BagCount() ? m_nPage : 0);
    // Comes last so that the hint under the mouse is rebuilt from the item now in that cell.
    RefreshHint();
}

// An item whose class is not found is drawn like an empty slot. Either way the cell gets its
// picture, count and flags together, so nothing of the previous item stays behind.
void CUiGuildBank::RefreshCell(int32_t page, int32_t row, int32_t column) {
    ui::QvUiWidget* cell = GetCell(page, row, column);
    CGuildBank* bank = m_System.PlayerBank();
    if (cell == nullptr || bank == nullptr) return;
    CItemInstance* item = bank->GetItem(page, row, column);
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    std::string& shown = m_astrIcons[size_t((page * ROWS + row) * COLUMNS + column)];
    const std::string icon = cls != nullptr ? cls->Icon : std::string();
    // The picture is loaded only when it changes.
    if (icon != shown) {
        // The name is kept even if the load below fails, so a missing picture is not tried again
        // on each refresh but only once the icon changes.
        shown = icon;
        // Clears the background for an empty slot or a failed load; otherwise the former item's
        // picture would remain.
        if (icon.empty() || !cell->LoadBackgroundImage(icon.c_str(), "")) cell->SetBackgroundImage(nullptr);
    }
    if (cls == nullptr) {
        cell->SetOverlayText("", BANK_COUNT_ALIGN, 0, 0xFFFFFFFF, 0);
        // An empty cell has nothing to describe or to drag, so both abilities are taken away until
        // an item arrives.
        cell->ModifyFlag(0, ui::Flag::Hint | ui::Flag::DragOut);
        return;
    }
    // Only countable classes show a number, and they show it for a stack of one as well.
    const std::string count = cls->m_bCountable ? std::to_string(int32_t(item->m_Count)) : std::string();
    cell->SetOverlayText(count.c_str(), BANK_COUNT_ALIGN, 0, 0xFFFFFFFF, 0);
    cell->ModifyFlag(ui::Flag::Hint | ui::Flag::DragOut, 0);
}

void CUiGuildBank::RefreshMoney() {
    CGuildTerritory* territory = m_System.PlayerTerritory();
    // Init binds all three money boxes or fails, so testing the gold box covers silver and copper
    // too.
    if (territory == nullptr || m_pGold == nullptr) return;
    const int32_t money = territory->GetMoney();
    // A negative amount is shown as zero; cast directly, -1 would turn into 4294967295.
    const int32_t* parts = SplitMoney(uint32_t(money > 0 ? money : 0));
    if (parts == nullptr) return;
    ui::QvUiWidget* boxes[] = {m_pGold, m_pSilver, m_pCopper};
    for (int32_t i = 0; i < 3; ++i) {
        boxes[i]->Show();
        boxes[i]->SetText(std::to_string(parts[i]).c_str());
    }
}

void CUiGuildBank::RefreshHint() {
    ui::QvUiWidget* hovered = m_Desktop.GetHighlightWidget();
    // FindCell limits this to the bank's own cells, so a hint open over some other window is left
    // alone.
    if (hovered != nullptr && FindCell(hovered).IsValid()) hovered->RefreshHint();
}

void CUiGuildBank::Show() {
    if (m_pForm == nullptr) return;
    m_pForm->ShowAndFocus();
    m_pForm->MoveTo({80, 180}, false, false);
    // Opening starts on the first page, whichever page was current when the window was closed.
    ShowPage(0);
}

void CUiGuildBank::Hide() {
    if (m_pForm != nullptr) m_pForm->Hide();
    // Forgetting the NPC stops CheckNpc from looking for it while the window is closed.
    m_nNpcId = 0;
}

// The only place that changes the current page and its label, which keeps the two in step with the
// visible holder. With two bags, page 1 shows "2/2". A page past the last bag leaves the current
// one standing, unless there are no bags at all.
void CUiGuildBank::ShowPage(int32_t page) {
    if (page < 0 || page >= PAGES || m_pPageLabel == nullptr) return;
    const int32_t bags = BagCount();
    if (page >= bags) {
        // Without a bank both pages stay hidden but the first is the current one.
        if (bags == 0) {
            m_nPage = 0;
            for (ui::QvUiWidget* holder : m_apPages)
                if (holder != nullptr) holder->Hide();
            m_pPageLabel->SetText("");
        }
        return;
    }
    m_nPage = page;
    m_pPageLabel->SetText((std::to_string(page + 1) + "/" + std::to_string(bags)).c_str());
    for (int32_t i = 0; i < PAGES; ++i) {
        ui::QvUiWidget* holder = m_apPages[size_t(i)];
        if (holder == nullptr) continue;
        if (i == page) holder->Show();
        else holder->Hide();
    }
}

void CUiGuildBank::OnPageLeft(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_nPage > 0) ShowPage(m_nPage - 1);
}

void CUiGuildBank::OnPageRight(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // With no bags the bound is -1, so the button does nothing.
    if (m_nPage < BagCount() - 1) ShowPage(m_nPage + 1);
}

// Picks the target by scanning bags, then rows, then columns, and sends one request for the first
// free cell. False means that a container was missing, the bank slot was not valid, no cell was
// free or the send itself failed.
bool CUiGuildBank::TakeOut(int32_t page, int32_t row, int32_t column) {
    CGameUser* user = m_System.Player();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    CGuildBank* bank = m_System.PlayerBank();
    if (bags == nullptr || bank == nullptr || !bank->IsValidSlot(page, row, column)) return false;
    // The first empty cell of a normal bag whose lease (if rented) runs: the
    // shared slot search wants an item to match stacks against, and here there is none.
    for (int32_t b = 0; b < bags->GetBagCount(); ++b) {
        const CItemBag* held = bags->GetBag(b);
        // Task bags and bags whose lease has run out are passed over, even if they have free
        // cells.
        if (held == nullptr || held->IsTaskBag() || bags->IsBagExpired(b)) continue;
        for (int32_t r = 0; r < CItemBag::MAX_ROWS; ++r) {
            for (int32_t c = 0; c < CItemBag::MAX_COLUMNS; ++c) {
                // The loops run to the largest bag size, so IsValidSlot has to drop the positions
                // this bag lacks before GetItem is asked. In the request a flag precedes each
                // position: true for the bank, false for the player's bags.
                if (bags->IsValidSlot(b, r, c) && bags->GetItem(b, r, c) == nullptr)
                    return m_System.Send(&g_evvuv_update_guildbank_item, true, page, row, column, false, b, r, c);
            }
        }
    }
    return false;
}

void CUiGuildBank::OnCellRClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const IItemWindowPeers::SCell cell = FindCell(sender);
    if (cell.IsValid()) (void)TakeOut(cell.bag, cell.row, cell.column);
}

// Serves two kinds of drop: from another bank cell, or from the bag window. The bank is tried
// first; a widget that belongs to neither ends without a request.
void CUiGuildBank::OnCellDragIn(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    auto* dragged = args != nullptr ? args->GetPointer<ui::QvUiWidget>(0) : nullptr;
    const IItemWindowPeers::SCell target = FindCell(sender);
    CGuildBank* bank = m_System.PlayerBank();
    if (dragged == nullptr || !target.IsValid() || bank == nullptr) return;
    const IItemWindowPeers::SCell own = FindCell(dragged);
    if (own.IsValid() && bank->IsValidSlot(own.bag, own.row, own.column)) {
        // A cell dropped on itself is no move.
        if (dragged == sender) return;
        (void)m_System.Send(&g_evvuv_update_guildbank_item, true, own.bag, own.row, own.column, true, target.bag,
                            target.row, target.column);
        return;
    }
    CGsItemClt* items = GetItemClt();
    CUiItem* window = items != nullptr ? items->GetUiItem() : nullptr;
    CGameUser* user = m_System.Player();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (window == nullptr || bags == nullptr) return;
    const CUiItem::SCellPos from = window->FindSlotWidget(dragged);
    // This is also the exit for a widget the bag window does not know.
    if (!bags->IsValidSlot(from.bag, from.row, from.column)) return;
    CItemInstance* item = bags->GetItem(from.bag, from.row, from.column);
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    if (cls == nullptr) return;
    // Tested before the bank permission, so a task item gets its own message even if its class may
    // not be banked either.
    if (cls->m_bTaskItem) {
        CGsGuildClt::ErrorMessage(CGsGuildClt::Text("MSG_CANNOT_PUTIN_TASKITEM"));
    } else if (cls->m_bCanBank) {
        (void)m_System.Send(&g_evvuv_update_guildbank_item, false, from.bag, from.row, from.column, true, target.bag,
                            target.row, target.column);
    } else {
        CGsGuildClt::ErrorMessage(CGsGuildClt::Text("MSG_CANNOT_GUILDBANK"));
    }
}

void CUiGuildBank::OnCellHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const IItemWindowPeers::SCell cell = FindCell(sender);
    CGuildBank* bank = m_System.PlayerBank();
    CGsItemClt* items = GetItemClt();
    CItemInstance* item = bank != nullptr && cell.IsValid() ? bank->GetItem(cell.bag, cell.row, cell.column) : nullptr;
    // An empty slot ends here, before sender is used; a null sender does too, since FindCell gives
    // it no valid position.
    if (item == nullptr || items == nullptr) return;
    ui::QvUiRichText text;
    items->BuildItemTip(text, m_System.Player(), item, nullptr, nullptr, false);
    sender->SetHintRichText(&text);
}

// Opens the shared input in the given mode. The amount comes back later through OnMoneyInputOk,
// which reads mode and sum from the input at that moment.
void CUiGuildBank::OpenMoneyInput(int32_t mode) {
    CUiMoneyInput* input = CUiMoneyInput::GetShared();
    if (input == nullptr) return;
    input->Show();
    input->SetMode(mode);
    const ui::SUiDelegate handler = ui::UiDelegate(this, &CUiGuildBank::OnMoneyInputOk);
    // The handler stays attached between openings, so it is added only once; a second attachment
    // could make one OK send the request twice.
    if (!input->GetConfirmEvent().IsAttached(handler)) input->GetConfirmEvent().Attach(handler);
}

void CUiGuildBank::OnSaveMoney(ui::QvUiWidget*, ui::SUiEventArgs*) { OpenMoneyInput(1); }

void CUiGuildBank::OnLoadMoney(ui::QvUiWidget*, ui::SUiEventArgs*) { OpenMoneyInput(2); }

void CUiGuildBank::OnMoneyInputOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CUiMoneyInput* input = CUiMoneyInput::GetShared();
    if (input != nullptr) ApplyMoney(input->GetMode(), input->GetMoney());
}

// Checks against the figures this client holds before asking the server; the shown money does not
// change here. Amounts below 1 or above the limit and unknown modes are ignored.
void CUiGuildBank::ApplyMoney(int32_t mode, int64_t amount) {
    CGameUser* user = m_System.Player();
    CGuildTerritory* territory = m_System.PlayerTerritory();
    if (user == nullptr || territory == nullptr || amount < 1 || amount > MONEY_LIMIT) return;
    // Every sum in 64 bits: two amounts near the limit never wrap.
    const int64_t carried = user->GetMoney(), stored = territory->GetMoney();
    // For a deposit the player must carry the sum and the bank must have room. With 1999999000
    // stored, 999 more just fits, while 1000 would pass the limit and nothing is sent.
    if (mode == 1) {
        if (carried < amount) {
            CGsGuildClt::ErrorMessage(CGsGuildClt::Text("MSG_YOU_HAVE_NO_THAT_MONEY"));
        } else if (stored + amount <= MONEY_LIMIT) {
            (void)m_System.Send(&g_evvuv_update_guildbank_money, true, uint32_t(amount));
        }
    } else if (mode == 2) {
        // The mirror case: the bank must hold the sum and the player's own purse must stay within
        // the limit.
        if (stored < amount) {
            CGsGuildClt::ErrorMessage(CGsGuildClt::Text("MSG_YOUR_GUILDBANK_HAVE_NO_THAT_MONEY"));
        } else if (carried + amount <= MONEY_LIMIT) {
            (void)m_System.Send(&g_evvuv_update_guildbank_money, false, uint32_t(amount));
        }
    }
}

// The stale mark and the clock are set whatever Send returns, so a failed request also waits out
// the interval. MarkHistoryStale can raise the mark again while the answer is on its way.
void CUiGuildBank::SendHistoryQuery() {
    m_bHistoryStale = false;
    m_bQueried = true;
    m_llLastQueryMs = m_System.GetClockMs();
    (void)m_System.Send(&g_evvuv_guildbank_history_query);
}

void CUiGuildBank::OnHistoryClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Without the guild's territory there is no bank to show the history of.
    if (m_pHistoryForm == nullptr || m_System.PlayerTerritory() == nullptr) return;
    // The button works as a switch: a click on the open form closes it and asks for nothing.
    if (m_pHistoryForm->IsVisible()) {
        m_pHistoryForm->Hide();
        return;
    }
    // The first query after start always goes; later ones at most every 5 s.
    if (!m_bQueried || m_System.GetClockMs() - m_llLastQueryMs > HISTORY_INTERVAL_MS) SendHistoryQuery();
    // The form opens even when no query was sent; it then shows the lines from the last
    // RebuildHistory.
    m_pHistoryForm->ShowAndFocus();
}

// Sends the query that a stale mark asks for once the interval has passed. If it is too early the
// mark stays set and a later timer call tries again, so a run of changes costs one query instead
// of many.
void CUiGuildBank::OnTimer(int32_t timerId) {
    if (timerId != TIMER_HISTORY || !m_bHistoryStale || m_System.PlayerTerritory() == nullptr) return;
    if (!m_bQueried || m_System.GetClockMs() - m_llLastQueryMs > HISTORY_INTERVAL_MS) SendHistoryQuery();
}

uint32_t CUiGuildBank::QualityColor(int32_t quality) {
    static constexpr uint32_t COLORS[] = {0xFF22DD22, 0xFF4255DD, 0xFFDDDD22, 0xFFFF8800,
                                          0xFF00FFFF, 0xFF88FF00, 0xFFFF88CC};
    // Qualities count from 1 and the table from 0: quality 3 takes the third entry, 0xFFDDDD22.
    // Values outside 1 to 7 get the normal text colour.
    return quality >= 1 && quality <= 7 ? COLORS[quality - 1] : TEXT_COLOR;
}

// Shows only the largest unit and drops the rest to fit a narrow column: 12345 copper reads as 1
// gold, 250 as 2 silver, 99 as 99 copper.
std::string CUiGuildBank::MoneyText(uint32_t copper) {
    if (copper >= 10000) return std::to_string(copper / 10000) + CGsGuildClt::Text("MSG_ITEM_GOLD");
    if (copper >= 100) return std::to_string(copper / 100) + CGsGuildClt::Text("MSG_ITEM_SILVER");
    if (copper >= 1) return std::to_string(copper) + CGsGuildClt::Text("MSG_ITEM_COPPER");
    return "0";
}

std::string CUiGuildBank::ItemText(const SGuildBankHistoryRecord& record, uint32_t& color) {
    // Set first so that the caller has a usable colour even when the item is missing or unknown
    // and the text is empty.
    color = TEXT_COLOR;
    const CGsItem* items = GetItemSystem();
    const CItemClass* cls =
        items != nullptr && record.m_wItemClassId != 0 ? items->FindItemClass(record.m_wItemClassId) : nullptr;
    if (cls == nullptr) return {};
    color = QualityColor(record.m_cItemQuality);
    std::string text;
    // The count goes in front of the name, as in "(5)" and then the name; a count of zero leaves
    // the brackets out.
    if (record.m_cItemCount != 0) text = "(" + std::to_string(int32_t(record.m_cItemCount)) + ")";
    return text + cls->Name;
}

// Clears the list and fills it again from the stored records, in their order. Without a territory
// or history the list ends up empty, yet is still laid out so that the old lines disappear.
void CUiGuildBank::RebuildHistory() {
    if (m_pHistoryList == nullptr) return;
    m_pHistoryList->RemoveAllLines(false);
    CGuildTerritory* territory = m_System.PlayerTerritory();
    const CGuildBankHistory* history = territory != nullptr ? territory->GetBankHistory() : nullptr;
    if (history == nullptr) {
        m_pHistoryList->UpdateLayout();
        return;
    }
    for (const SGuildBankHistoryRecord& record : history->GetRecords()) {
        const std::time_t when = std::time_t(record.m_dwTime);
        std::tm local{};
        (void)localtime_r(&when, &local);
        CFormatter time(CGsGuildClt::Text("GUILD_BANK_HIS_TIME").c_str());
        // tm_mon counts from 0, so January needs the 1 added; the other fields are used as they
        // are.
        time.Arg(int32_t(local.tm_mon + 1)).Arg(int32_t(local.tm_mday)).Arg(int32_t(local.tm_hour)).Arg(int32_t(local.tm_min));
        uint32_t itemColor = TEXT_COLOR;
        const std::string cells[] = {time.Str(),
                                     m_System.Filtered(record.m_strUserName),
                                     CGsGuildClt::Text(record.m_cOperation != 0 ? "GUILD_BANK_WITHDRAW" : "GUILD_BANK_SAVE"),
                                     MoneyText(record.m_dwMoney),
                                     ItemText(record, itemColor)};
        // Read before the insert: the old line count is the index of the line about to be
        // appended.
        const int32_t line = m_pHistoryList->getLineCount();
        // If the list refuses a line the rest are skipped, because SetCellText would otherwise
        // write to a line that does not exist; the layout update still runs.
        if (!m_pHistoryList->InsertBlankLine(-1, false, HISTORY_LINE_HEIGHT)) break;
        for (int32_t c = 0; c < 5; ++c)
            (void)m_pHistoryList->SetCellText(line, c, cells[c].c_str(), c == 4 ? itemColor : TEXT_COLOR);
    }
    m_pHistoryList->UpdateLayout();
}

void CUiGuildBank::Tick(int32_t) {
    // About one tick in 200 (the engine's generator, never the C library's).
    if (qv_base::qvmRand() % 200 != 0) return;
    CheckNpc();
}

void CUiGuildBank::CheckNpc() {
    CGameUser* user = m_System.Player();
    if (user == nullptr || m_nNpcId == 0) return;
    CGameScene* scene = user->GetScene();
    CGameCreature* npc = scene != nullptr ? scene->FindCreature(m_nNpcId) : nullptr;
    if (npc == nullptr || user->GetDistanceTo(npc->GetPos().x, npc->GetPos().y) > NPC_RANGE || !npc->CanTalkWith(user))
        Hide();
}

// ---- the bag window's answers ----

IItemWindowPeers::SCell CGuildBankPeers::FindGuildWarehouseCell(ui::QvUiWidget* widget) {
    const SCell own = m_Window.FindCell(widget);
    return own.IsValid() ? own : Next().FindGuildWarehouseCell(widget);
}

bool CGuildBankPeers::IsGuildWarehouseSlot(const SCell& cell) {
    const CGuildBank* bank = m_System.PlayerBank();
    return bank != nullptr && bank->IsValidSlot(cell.bag, cell.row, cell.column);
}

bool CGuildBankPeers::TakeOutOfGuildWarehouse(const SCell& from, int32_t bag, int32_t row, int32_t column) {
    if (!IsGuildWarehouseSlot(from)) return false;
    return m_System.Send(&g_evvuv_update_guildbank_item, true, from.bag, from.row, from.column, false, bag, row,
                         column);
}
