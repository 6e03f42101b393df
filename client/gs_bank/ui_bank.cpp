// The warehouse window and the helpers the warehouse windows share.
#include "ui_bank.h"

#include "client_world_layer.h"
#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "gs_bank_clt.h"
#include "gs_item_bank.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "qv_log.h"
#include "qv_math.h"
#include "qvui_button.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"
#include "res_language.h"
#include "ui_item.h"
#include "ui_money_input.h"

#include <cstdio>
#include <string>

// Draws the warehouse window and turns clicks, drops and money entries into requests to
// CGsBankClt. Nothing here moves an item or changes a balance itself: handlers check the local
// data, send a request, and Refresh later draws whatever CGsBankClt::Bank() holds. Init has to
// succeed first, since it binds the layout's widgets, creates the item cells and builds the window
// for rented bags; Release undoes this and also copes with a half-built window. Bag 0 is drawn in
// this window's own cells, while higher bag numbers go to m_pUltraBag. The bank_ui helpers take
// widgets and cell arrays as arguments and keep no state of their own.
QV_EVENT_MAP_NONE(CUiBank)
QV_OBJECT_IMPLEMENT(CUiBank, IUiGameWidget, 0);

namespace bank_ui {

// Looks up a layout path and leaves slot either filled, with true returned, or null, with false
// returned and the path logged. A widget found this way is held by the caller and given back
// through Drop.
bool Find(ui::QvUiDesktop* desktop, const char* path, ui::QvUiWidget*& slot) {
    slot = nullptr;
    if (desktop != nullptr && desktop->FindWidget(path, &slot) && slot != nullptr) return true;
    slot = nullptr;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("bank: no widget [%s] in the layout\n", path);
    return false;
}

// Clears the pointer after giving the reference back, so a second Drop on the same slot does
// nothing.
void Drop(ui::QvUiWidget*& widget) {
    if (widget != nullptr) widget->Release();
    widget = nullptr;
}

// Draws one warehouse cell and returns true when it holds an item. A missing bank, an empty slot
// and an item without a class are all drawn as empty. shownIcon belongs to the caller and must
// stay paired with this cell, because it decides whether the picture is touched at all.
bool DrawItemCell(ui::QvUiWidget* cell, std::string& shownIcon, int32_t bag, int32_t row, int32_t column) {
    if (cell == nullptr) return false;
    CItemBank* bank = CGsBankClt::Bank();
    CItemInstance* item = bank != nullptr ? bank->GetBags().GetItem(bag, row, column) : nullptr;
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    const std::string icon = cls != nullptr ? cls->Icon : std::string();
    // The picture is loaded only when the icon's name changes, so a periodic refresh does not
    // reload each cell. An empty name, or a picture that fails to load, clears the background
    // instead of leaving the previous item's icon there.
    if (icon != shownIcon) {
        shownIcon = icon;
        if (icon.empty() || !cell->LoadBackgroundImage(icon.c_str(), "")) cell->SetBackgroundImage(nullptr);
    }
    // An empty cell loses its count text and can no longer be dragged out or show a hint; both
    // flags come back below once an item is present.
    if (cls == nullptr) {
        cell->SetOverlayText("", 0x20002, 0, 0xFFFFFFFF, 0);
        cell->ModifyFlag(0, ui::Flag::Hint | ui::Flag::DragOut);
        return false;
    }
    // Only countable items show a number; a single piece gets an empty overlay, which also wipes
    // the count of a stack that lay here before.
    const std::string count = cls->m_bCountable ? std::to_string(int(item->m_Count)) : std::string();
    cell->SetOverlayText(count.c_str(), 0x20002, 0, 0xFFFFFFFF, 0);
    cell->ModifyFlag(ui::Flag::Hint | ui::Flag::DragOut, 0);
    return true;
}

// Renews the hint only if the highlighted widget is one of the given cells, so that a hint follows
// a changed item; a highlight elsewhere on the desktop is left alone.
void RefreshHovered(ui::QvUiDesktop* desktop, ui::QvUiWidget* const* cells, size_t count) {
    ui::QvUiWidget* hovered = desktop != nullptr ? desktop->GetHighlightWidget() : nullptr;
    if (hovered == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
        if (cells[i] == hovered) {
            hovered->RefreshHint();
            return;
        }
    }
}

// Searches the player's own bags, not the warehouse, in the order bag, row, column. The three
// outputs are written only when true is returned. It looks for an empty cell and never for a stack
// that could take more.
bool FreeBagSlot(int32_t* bag, int32_t* row, int32_t* column) {
    CGameUser* user = CGsBankClt::User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags == nullptr) return false;
    // The first empty cell of a normal bag whose lease (if rented) runs.
    for (int32_t b = 0; b < bags->GetBagCount(); ++b) {
        const CItemBag* held = bags->GetBag(b);
        if (held == nullptr || held->IsTaskBag() || bags->IsBagExpired(b)) continue;
        for (int32_t r = 0; r < CItemBag::MAX_ROWS; ++r) {
            for (int32_t c = 0; c < CItemBag::MAX_COLUMNS; ++c) {
                // The loops run to the largest bag size, so IsValidSlot has to filter out cells
                // that this particular bag lacks before GetItem is asked.
                if (bags->IsValidSlot(b, r, c) && bags->GetItem(b, r, c) == nullptr) {
                    *bag = b, *row = r, *column = c;
                    return true;
                }
            }
        }
    }
    return false;
}

// Handles a drop from the player's bags onto a warehouse cell. The item window translates the
// dragged widget into a bag position, and a widget that gives no valid slot is refused silently.
// Returns what RequestMoveItem returns, or false if no request was made.
bool DepositFromBag(CGsBankClt& system, ui::QvUiWidget* dragged, const SBankCell& target) {
    CGsItemClt* items = GetItemClt();
    CUiItem* window = items != nullptr ? items->GetUiItem() : nullptr;
    CGameUser* user = CGsBankClt::User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (window == nullptr || bags == nullptr || dragged == nullptr) return false;
    const CUiItem::SCellPos from = window->FindSlotWidget(dragged);
    if (!bags->IsValidSlot(from.bag, from.row, from.column)) return false;
    CItemInstance* item = bags->GetItem(from.bag, from.row, from.column);
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    if (cls == nullptr) return false;
    // Tested before m_bCanBank, so a task item gets its own message even when it is also barred
    // from the warehouse.
    if (cls->m_bTaskItem) {
        CGsBankClt::Notice("MSG_CANNOT_PUTIN_TASKITEM", CGsBankClt::REFUSAL_FLAGS);
        return false;
    }
    if (!cls->m_bCanBank) {
        CGsBankClt::Notice("MSG_CANNOT_BANK", CGsBankClt::REFUSAL_FLAGS);
        return false;
    }
    // Each flag says whether the position after it lies in the warehouse: false for the player's
    // bags as source, true for the warehouse as target.
    return system.RequestMoveItem(false, from.bag, from.row, from.column, true, target.bag, target.row, target.column);
}

// Builds the tip at the moment the hint event arrives, from the item then in the cell. For an
// empty cell or an invalid position the sender's hint is left untouched.
void ItemHint(ui::QvUiWidget* sender, const SBankCell& cell) {
    CItemBank* bank = CGsBankClt::Bank();
    CGsItemClt* items = GetItemClt();
    CItemInstance* item = bank != nullptr ? bank->GetBags().GetItem(cell.bag, cell.row, cell.column) : nullptr;
    if (item == nullptr || items == nullptr || sender == nullptr) return;
    ui::QvUiRichText text;
    items->BuildItemTip(text, CGsBankClt::User(), item, nullptr, nullptr, false);
    sender->SetHintRichText(&text);
}

// Must run while the frame is still held, because each cell is taken out of it here. Handlers go
// first, so that no event reaches the window during removal. Null entries are skipped, which lets
// Release use this on an array that Init filled only in part.
void DropCells(ui::QvUiWidget* frame, ui::QvUiWidget** cells, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        ui::QvUiWidget*& cell = cells[i];
        if (cell == nullptr) continue;
        // The cells and their handlers are the window's alone.
        for (ui::QvUiEvent* e : {&cell->EventRClick, &cell->EventDragIn, &cell->EventHint}) e->DetachAll();
        // The cells are the window's own: they leave the frame and go.
        if (frame != nullptr && cell->GetParent() == frame) (void)frame->RemoveChild(cell->GetId(), false);
        Drop(cell);
    }
}

// The dragged widget travels as argument 0 of a drag event; without arguments the result is null,
// which the drop handlers treat as nothing to do.
ui::QvUiWidget* Dragged(ui::SUiEventArgs* args) {
    return args != nullptr ? args->GetPointer<ui::QvUiWidget>(0) : nullptr;
}

// Tries the name as given, then with each suffix: "ky_007", "ky_007.tga", "ky_007.bmp". The first
// hit wins. The caller owns the returned reference and has to release it.
ui::IUiImage* LoadPicture(ui::QvUiDesktop& desktop, const char* name) {
    ui::IUiImageFactory* images = desktop.GetImageFactory();
    if (images == nullptr || name == nullptr) return nullptr;
    // A name without its extension is the picture of either kind the data holds.
    for (const char* suffix : {"", ".tga", ".bmp"}) {
        if (ui::IUiImage* image = images->LoadImage((std::string(name) + suffix).c_str())) return image;
    }
    return nullptr;
}

void SetEnabled(ui::QvUiWidget* widget, bool on) {
    if (widget == nullptr) return;
    if (on) {
        widget->Enable();
    } else {
        widget->Disable();
    }
}

}  // namespace bank_ui

CBankCellImages::~CBankCellImages() { Release(); }

// Releases earlier images first, so a repeated Load does not lose their references. Highlight and
// pushed use the same picture with different source rectangles, whose left edges are 216 and 219.
// Either may stay null if the picture is missing.
void CBankCellImages::Load(ui::QvUiDesktop& desktop) {
    Release();
    highlight = bank_ui::LoadPicture(desktop, "ky_007");
    pushed = bank_ui::LoadPicture(desktop, "ky_007");
    if (highlight != nullptr) highlight->SetSourceRect({216, 142, 255, 181});
    if (pushed != nullptr) pushed->SetSourceRect({219, 142, 255, 181});
}

void CBankCellImages::Release() {
    if (highlight != nullptr) highlight->Release();
    if (pushed != nullptr) pushed->Release();
    highlight = pushed = nullptr;
}

CUiBank::CUiBank() = default;

// Only remembers the desktop and the system; no widget is touched until Init.
CUiBank::CUiBank(ui::QvUiDesktop& desktop, CGsBankClt& system) : m_pDesktop(&desktop), m_pSystem(&system) {}

CUiBank::~CUiBank() { Release(); }

// Returns false without a desktop or system, or when a widget, the factory or a cell is missing.
// The whole layout is bound before any handler is attached, so the code after the found check can
// use the bound widgets without null tests.
bool CUiBank::Init() {
    using C = CUiBank;
    if (m_pDesktop == nullptr || m_pSystem == nullptr) return false;
    bool found = true;
    const struct {
        const char* path;
        ui::QvUiWidget** slot;
    } binds[] = {
        {"layWorld.frmWarehouse", &m_pFrame},
        {"layWorld.frmWarehouse.btnSaveMoney", &m_pBtnSave},
        {"layWorld.frmWarehouse.btnLoadMoney", &m_pBtnLoad},
        {"layWorld.frmWarehouse.goldnum", &m_pLbGold},
        {"layWorld.frmWarehouse.silvernum", &m_pLbSilver},
        {"layWorld.frmWarehouse.coppernum", &m_pLbCopper},
        {"layWorld.frmWarehouse.lbWarehouse", &m_pLbTitle},
    };
    // Find stands before "&& found" on purpose: with the operands swapped, the first miss would
    // skip the remaining lookups, leaving their slots unset and their paths out of the log.
    for (const auto& bind : binds) found = bank_ui::Find(m_pDesktop, bind.path, *bind.slot) && found;
    for (int32_t i = 0; i < BAG_BUTTONS; ++i) {
        const std::string path = "layWorld.frmWarehouse.BtBag" + std::to_string(i + 1);
        found = bank_ui::Find(m_pDesktop, path.c_str(), m_apBagButtons[size_t(i)]) && found;
    }
    ui::QvUiWidgetFactory* factory = m_pDesktop->GetFactory();
    if (!found || factory == nullptr) {
        Release();
        return false;
    }
    // Hidden before the handler is attached, so this first hide does not call OnHide_Warehouse.
    m_pFrame->Hide();
    m_pFrame->EventHide.Attach(ui::UiDelegate(this, &C::OnHide_Warehouse));
    m_Images.Load(*m_pDesktop);
    // The bag buttons start disabled; Refresh enables those whose bag is rented.
    for (ui::QvUiWidget* button : m_apBagButtons) {
        button->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Bag));
        bank_ui::SetEnabled(button, false);
    }
    for (int32_t row = 0; row < ROWS; ++row) {
        for (int32_t column = 0; column < COLUMNS; ++column) {
            ui::QvUiWidget* cell = factory->CreateWidget(ui::UI_TYPE_BUTTON, "");
            if (cell == nullptr) {
                Release();
                return false;
            }
            // Stored before AddChild, so that if adding fails, Release finds the cell in the array
            // and gives its reference back.
            m_apCells[size_t(row * COLUMNS + column)] = cell;   // the factory's reference
            if (!m_pFrame->AddChild(cell)) {
                Release();
                return false;
            }
            // A 35.5-pixel pitch, truncated.
            const int32_t left = int32_t(float(column) * 35.5f + 24.0f), top = 83 + 36 * row;
            // Column 0 starts at 24, column 1 at 59 (59.5 truncated) and column 2 at 95, so the
            // steps alternate between 35 and 36 pixels. Rows have an even step of 36: row 2 starts
            // at 83 + 72 = 155.
            cell->SetRect({left, top, left + 31, top + 31}, false, false, false);
            // The empty slot's face, as the rented bag's cells have it in the layout.
            cell->SetBackgroundColor(CELL_COLOUR);
            cell->SetHighlightImage(m_Images.highlight);
            if (auto* button = dynamic_cast<ui::QvUiButton*>(cell)) button->SetPushedImage(m_Images.pushed);
            cell->ModifyFlag(ui::Flag::DragIn, 0);
            cell->EventRClick.Attach(ui::UiDelegate(this, &C::OnRClick_Item));
            cell->EventDragIn.Attach(ui::UiDelegate(this, &C::OnDragIn_Item));
            cell->EventHint.Attach(ui::UiDelegate(this, &C::OnHint_Item));
        }
    }
    m_pBtnSave->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_SaveMoney));
    m_pBtnLoad->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_LoadMoney));
    // The world layer may be absent. m_bEscapeJoined records whether the frame was really
    // registered, so Release removes only what was added.
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        layer->AddEscWidget(m_pFrame);
        m_bEscapeJoined = true;
    }
    m_pUltraBag = std::make_unique<CUiBankUltraBag>(*m_pDesktop, *m_pSystem, *this);
    if (!m_pUltraBag->Init()) {
        m_pUltraBag.reset();
        return false;
    }
    SetTimer(TIMER_REFRESH, 30000);
    return true;
}

// Runs from the destructor and from Init's failure paths, so each step tolerates members that are
// still null. The order matters: the rented-bag window goes first because it was given a reference
// to this one, then the handlers, then the cells, and the frame's reference only after everything
// that needs the frame.
void CUiBank::Release() {
    KillTimer(TIMER_REFRESH);
    m_pUltraBag.reset();
    if (m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RemoveEscWidget(m_pFrame);
        m_bEscapeJoined = false;
    }
    if (m_pFrame != nullptr) m_pFrame->EventHide.Detach(ui::UiDelegate(this, &CUiBank::OnHide_Warehouse));
    for (ui::QvUiWidget* button : m_apBagButtons)
        if (button != nullptr) button->EventLClick.Detach(ui::UiDelegate(this, &CUiBank::OnLClick_Bag));
    if (m_pBtnSave != nullptr) m_pBtnSave->EventLClick.Detach(ui::UiDelegate(this, &CUiBank::OnLClick_SaveMoney));
    if (m_pBtnLoad != nullptr) m_pBtnLoad->EventLClick.Detach(ui::UiDelegate(this, &CUiBank::OnLClick_LoadMoney));
    // The money input is shared and not owned by this window, so a handler left attached could
    // call into a destroyed CUiBank.
    if (CUiMoneyInput* input = CUiMoneyInput::GetShared())
        input->GetConfirmEvent().Detach(ui::UiDelegate(this, &CUiBank::OnMoneyInputOk));
    bank_ui::DropCells(m_pFrame, m_apCells.data(), m_apCells.size());
    for (ui::QvUiWidget** w : {&m_pFrame, &m_pBtnSave, &m_pBtnLoad, &m_pLbGold, &m_pLbSilver, &m_pLbCopper, &m_pLbTitle})
        bank_ui::Drop(*w);
    for (ui::QvUiWidget*& button : m_apBagButtons) bank_ui::Drop(button);
    m_Images.Release();
}

bool CUiBank::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

// The timer set in Init redraws the whole window; other timer ids are ignored.
void CUiBank::OnTimer(int32_t timerId) {
    if (timerId == TIMER_REFRESH) Refresh();
}

ui::QvUiWidget* CUiBank::GetCell(int32_t row, int32_t column) const {
    if (row < 0 || row >= ROWS || column < 0 || column >= COLUMNS) return nullptr;
    return m_apCells[size_t(row * COLUMNS + column)];
}

ui::QvUiWidget* CUiBank::GetBagButton(int32_t index) const {
    return index >= 0 && index < BAG_BUTTONS ? m_apBagButtons[size_t(index)] : nullptr;
}

// Reverses the layout of m_apCells, where the index is row * COLUMNS + column: entry COLUMNS is
// row 1, column 0. The bag is always 0. A widget that is not one of these cells gives a default
// SBankCell, which callers reject through IsValid.
SBankCell CUiBank::FindCell(const ui::QvUiWidget* widget) const {
    if (widget == nullptr) return {};
    for (size_t i = 0; i < m_apCells.size(); ++i)
        if (m_apCells[i] == widget) return {0, int32_t(i) / COLUMNS, int32_t(i) % COLUMNS};
    return {};
}

// Redraws cells, money, hint, the rented-bag window and the bag buttons from the current warehouse
// data. Does nothing while there is no bank or the frame is not bound.
void CUiBank::Refresh() {
    if (CGsBankClt::Bank() == nullptr || m_pFrame == nullptr) return;
    for (int32_t row = 0; row < ROWS; ++row)
        for (int32_t column = 0; column < COLUMNS; ++column) RefreshCell(0, row, column);
    RefreshMoney();
    RefreshHint();
    if (m_pUltraBag) m_pUltraBag->Refresh();
    // Buttons only for the six rented bags that exist, whatever count came.
    const int32_t bags = CGsBankClt::ShownBagCount();
    // The count includes bag 0, hence i + 1: with a count of 3, buttons 0 and 1 are enabled and
    // the rest disabled.
    for (int32_t i = 0; i < BAG_BUTTONS; ++i) {
        ui::QvUiWidget* button = m_apBagButtons[size_t(i)];
        auto* pushButton = dynamic_cast<ui::QvUiButton*>(button);
        const bool rented = i + 1 < bags;
        // m_abBagIcon holds the rented state from the last refresh, so the icon is set when a bag
        // becomes rented and not at each later refresh. The local image reference is released once
        // the button has been given the image.
        if (rented && !m_abBagIcon[size_t(i)] && pushButton != nullptr) {
            if (ui::IUiImage* image = bank_ui::LoadPicture(*m_pDesktop, BAG_ICON)) {
                image->SetOffset({2, 2, -2, -2});
                pushButton->SetNormalImage(image);
                image->Release();
            }
        } else if (!rented && pushButton != nullptr) {
            pushButton->SetNormalImage(nullptr);
        }
        m_abBagIcon[size_t(i)] = rented;
        bank_ui::SetEnabled(button, rented);
    }
}

// Sends a change to the window that shows it. Bag 3 is redrawn only while the rented-bag window
// shows index 2; a change in a bag not on display is dropped here. Negative bags and positions
// outside the grid are ignored.
void CUiBank::RefreshCell(int32_t bag, int32_t row, int32_t column) {
    if (bag > 0) {
        if (m_pUltraBag && bag == m_pUltraBag->GetShownIndex() + 1) m_pUltraBag->RefreshCell(bag, row, column);
        return;
    }
    ui::QvUiWidget* cell = bag == 0 ? GetCell(row, column) : nullptr;
    if (cell == nullptr) return;
    (void)bank_ui::DrawItemCell(cell, m_astrIcons[size_t(row * COLUMNS + column)], 0, row, column);
}

void CUiBank::RefreshMoney() {
    CItemBank* bank = CGsBankClt::Bank();
    const int32_t* parts = bank != nullptr ? SplitMoney(bank->GetMoney()) : nullptr;
    // Testing the gold label covers all three: Init goes on only when every label was found, and
    // Release clears them together.
    if (parts == nullptr || m_pLbGold == nullptr) return;
    ui::QvUiWidget* labels[] = {m_pLbGold, m_pLbSilver, m_pLbCopper};
    for (int i = 0; i < 3; ++i) {
        labels[i]->Show();
        labels[i]->SetText(std::to_string(parts[i]).c_str());
    }
}

void CUiBank::RefreshHint() { bank_ui::RefreshHovered(m_pDesktop, m_apCells.data(), m_apCells.size()); }

// Brings the frame up at its fixed place and puts the user's name into the title. The cells are
// not redrawn from here; that is left to Refresh.
void CUiBank::Show() {
    if (m_pFrame == nullptr) return;
    m_pFrame->ShowAndFocus();
    m_pFrame->MoveTo({80, 180}, false, false);
    CGameUser* user = CGsBankClt::User();
    if (m_pLbTitle != nullptr && user != nullptr)
        m_pLbTitle->SetText(bank_ui::FormatKey(1024, "MSG_XX_BANK", user->GetName().c_str()).c_str());
}

// Clearing m_nKeeperId ends the tie to the keeper, so CheckKeeper has nothing to watch until an id
// is set again.
void CUiBank::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
    m_nKeeperId = 0;
}

// Closes the window when the keeper cannot be found in the scene, stands farther away than
// KEEPER_RANGE or cannot talk with the user. A distance of exactly KEEPER_RANGE still passes. With
// id 0 no keeper is checked and the window stays.
void CUiBank::CheckKeeper() {
    // About one tick in 200 (the engine's generator, never the C library's).
    if (qv_base::qvmRand() % 200 != 0) return;
    CGameUser* user = CGsBankClt::User();
    if (user == nullptr || CGsBankClt::Bank() == nullptr || m_nKeeperId == 0) return;
    CGameScene* scene = user->GetScene();
    CGameCreature* keeper = scene != nullptr ? scene->FindCreature(int32_t(m_nKeeperId)) : nullptr;
    if (keeper == nullptr || user->GetDistanceTo(keeper->GetPos().x, keeper->GetPos().y) > KEEPER_RANGE ||
        !keeper->CanTalkWith(user)) {
        Hide();
    }
}

// Keeps at most one bag button checked. SelectBag(2, true) unchecks the other buttons and shows
// bag index 2; SelectBag(2, false) unchecks all of them and hides it. The chosen button is never
// checked here, as a click handler finds it checked already. An index outside the buttons unchecks
// them all and stops.
void CUiBank::SelectBag(int32_t index, bool checked) {
    for (int32_t i = 0; i < BAG_BUTTONS; ++i) {
        auto* check = dynamic_cast<ui::QvUiCheckButton*>(m_apBagButtons[size_t(i)]);
        if (check != nullptr && (i != index || !checked)) check->SetChecked(false);
    }
    if (!m_pUltraBag || index < 0 || index >= BAG_BUTTONS) return;
    if (checked) {
        m_pUltraBag->ShowBag(index);
    } else {
        m_pUltraBag->HideBag(index);
    }
}

// Attached to the frame's hide event, so the rented-bag window closes with it even when the frame
// is hidden by something other than Hide.
void CUiBank::OnHide_Warehouse(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pUltraBag) m_pUltraBag->Hide();
}

// The button's check state at the time of the event decides between showing and hiding; a sender
// that is not a check button counts as unchecked.
void CUiBank::OnLClick_Bag(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int32_t i = 0; i < BAG_BUTTONS; ++i) {
        if (m_apBagButtons[size_t(i)] != sender) continue;
        auto* check = dynamic_cast<ui::QvUiCheckButton*>(sender);
        SelectBag(i, check != nullptr && check->IsChecked());
        return;
    }
}

// Asks to move the item to the first free cell of the player's bags. If there is none, nothing is
// sent and no message appears.
void CUiBank::OnRClick_Item(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const SBankCell cell = FindCell(sender);
    int32_t bag = 0, row = 0, column = 0;
    if (!cell.IsValid() || !bank_ui::FreeBagSlot(&bag, &row, &column)) return;
    (void)m_pSystem->RequestMoveItem(true, 0, cell.row, cell.column, false, bag, row, column);
}

// Works out where the dragged widget came from by trying this window's cells, then the rented
// bag's cells, and last the player's bags. The target is always in bag 0.
void CUiBank::OnDragIn_Item(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    ui::QvUiWidget* dragged = bank_ui::Dragged(args);
    const SBankCell target = FindCell(sender);
    CItemBank* bank = CGsBankClt::Bank();
    if (dragged == nullptr || !target.IsValid() || bank == nullptr) return;
    const SBankCell own = FindCell(dragged);
    if (own.IsValid() && bank->GetBags().IsValidSlot(own.bag, own.row, own.column)) {
        // An item dropped back on its own cell needs no request.
        if (dragged == sender) return;
        (void)m_pSystem->RequestMoveItem(true, own.bag, own.row, own.column, true, 0, target.row, target.column);
        return;
    }
    const SBankCell rented = m_pUltraBag ? m_pUltraBag->FindCell(dragged) : SBankCell{};
    if (rented.IsValid() && bank->GetBags().IsValidSlot(rented.bag, rented.row, rented.column)) {
        (void)m_pSystem->RequestMoveItem(true, rented.bag, rented.row, rented.column, true, 0, target.row,
                                         target.column);
        return;
    }
    (void)bank_ui::DepositFromBag(*m_pSystem, dragged, target);
}

void CUiBank::OnHint_Item(ui::QvUiWidget* sender, ui::SUiEventArgs*) { bank_ui::ItemHint(sender, FindCell(sender)); }

// The mode tells the shared input what the amount is for, and ApplyMoney reads it back on
// confirmation: 1 puts money into the warehouse, 2 takes it out.
void CUiBank::OpenMoneyInput(int32_t mode) {
    CUiMoneyInput* input = CUiMoneyInput::GetShared();
    if (input == nullptr) return;
    input->Show();
    input->SetMode(mode);
    input->GetConfirmEvent().Attach(ui::UiDelegate(this, &CUiBank::OnMoneyInputOk));
}

void CUiBank::OnLClick_SaveMoney(ui::QvUiWidget*, ui::SUiEventArgs*) { OpenMoneyInput(1); }

void CUiBank::OnLClick_LoadMoney(ui::QvUiWidget*, ui::SUiEventArgs*) { OpenMoneyInput(2); }

void CUiBank::OnMoneyInputOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CUiMoneyInput* input = CUiMoneyInput::GetShared();
    if (input != nullptr) ApplyMoney(input->GetMode(), input->GetMoney());
}

// Checks an amount against both balances before a request goes out. Amounts below 1 or above
// LIMIT, and modes other than 1 and 2, are ignored without a message.
void CUiBank::ApplyMoney(int32_t mode, int64_t amount) {
    CGameUser* user = CGsBankClt::User();
    CItemBank* bank = CGsBankClt::Bank();
    constexpr int64_t LIMIT = CGsBankClt::MONEY_LIMIT;
    if (user == nullptr || bank == nullptr || amount < 1 || amount > LIMIT) return;
    const int64_t carried = user->GetMoney(), stored = bank->GetMoney();
    if (mode == 1) {
        // Too little carried money gives a notice, while a deposit that would lift the store above
        // LIMIT just ends without one. Reaching LIMIT exactly is allowed: with LIMIT - 100 stored,
        // 100 is sent and 101 is not. The values are 64-bit, so the sum does not wrap at 32 bits.
        if (carried < amount) {
            CGsBankClt::Notice("MSG_YOU_HAVE_NO_THAT_MONEY", CGsBankClt::REFUSAL_FLAGS);
        } else if (stored + amount <= LIMIT) {
            (void)m_pSystem->RequestMoney(true, uint32_t(amount));
        }
    } else if (mode == 2) {
        // The mirror case: the store must cover the amount, and the carried money must stay within
        // LIMIT afterwards.
        if (stored < amount) {
            CGsBankClt::Notice("MSG_YOUR_BANK_HAVE_NO_THAT_MONEY", CGsBankClt::REFUSAL_FLAGS);
        } else if (carried + amount <= LIMIT) {
            (void)m_pSystem->RequestMoney(false, uint32_t(amount));
        }
    }
}
