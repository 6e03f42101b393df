// The shop's two windows: the buy window "layWorld.frmNpcShop" (two pages of
// 24 shop cells over a cart of 24) and the sale window "layWorld.frmSaleShop"
// (three pages of sellable bag items over a sale list of 24). The named
// widgets come from the layout; the panels and cells are made here. Cells
// keep no data of their own: the arrays beside them say what each shows.
#include "gs_business_clt.h"

#include "client_drag.h"
#include "client_world_layer.h"
#include "game_user.h"
#include "gs_business_wire.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_tip.h"
#include "qv_log.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"

#include <cstdio>
#include <string>

namespace {

// A page is six columns by four rows, 24 cells. The placing formula in RefreshShopGrid multiplies
// CELLS_PER_PAGE, COLUMNS and ROWS together, so the three have to agree or entries land on the
// wrong cells.
constexpr int32_t COLUMNS = 6;
constexpr int32_t ROWS = 4;
// The step is larger than the cell and leaves a gap of 4 between neighbours. Six columns span 5 *
// 35 + 31 = 206 and four rows 3 * 35 + 31 = 136, which fits both panel rectangles (214 by 177).
constexpr int32_t CELL_STEP = 35;
constexpr int32_t CELL_SIZE = 31;
constexpr ui::SUiRect GRID_RECT{24, 48, 238, 225};
constexpr ui::SUiRect LIST_RECT{24, 270, 238, 447};
constexpr uint32_t COVER_COLOR = 0xA0000000;
constexpr uint32_t COUNT_ALIGN = 0x20002;   // bottom right
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr int32_t WINDOW_LEFT = 95, WINDOW_TOP = 92;   // below the target frame, the shopkeeper's own

// Takes the pointer by reference so the caller's copy becomes null as well. Releasing the same
// slot twice is therefore harmless, and slots that were never filled can be passed in.
template <class T>
void ReleaseRef(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Splits an amount counted in the smallest coin: 100 make the middle coin and 10000 the largest.
// 123456 gives 12, then 3456 / 100 = 34, then 56. The argument must point at three consecutive
// labels, largest coin first; null labels are skipped.
void SetMoney(ui::QvUiWidget* const* labels, uint32_t amount) {
    const uint32_t parts[3] = {amount / 10000, amount % 10000 / 100, amount % 100};
    for (int i = 0; i < 3; ++i)
        if (labels[i] != nullptr) labels[i]->SetText(std::to_string(parts[i]).c_str());
}

}  // namespace

// Stops with false at the first widget or cell it cannot get and undoes nothing itself. Whatever
// was gathered by then stays in the members, and ReleaseWindows can clear such a half-built state
// because it checks the single pointers for null and walks only what the vectors hold.
bool CGameSystemBusinessClt::BuildWindows(ui::QvUiDesktop& desktop) {
    m_pDesktop = &desktop;
    ui::QvUiWidgetFactory* factory = desktop.GetFactory();
    if (factory == nullptr) return false;
    // Fills the slot and reports success only when a widget was really delivered; otherwise the
    // slot is forced to null, so a later release cannot touch a stale pointer. ReleaseWindows
    // gives up the reference of each widget kept this way.
    const auto find = [&](const std::string& path, ui::QvUiWidget*& slot) {
        if (desktop.FindWidget(path.c_str(), &slot) && slot != nullptr) return true;
        slot = nullptr;
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("shop: no widget [%s] in the layout\n", path.c_str());
        return false;
    };
    using C = CGameSystemBusinessClt;
    using Handler = void (C::*)(ui::QvUiWidget*, ui::SUiEventArgs*);
    // Finds a button and hooks its left click. Remembering it in m_vecBound is what lets
    // ReleaseWindows detach the handler and release the widget, so a button hooked outside this
    // helper would need its own cleanup.
    const auto bind = [&](const std::string& path, Handler handler) {
        ui::QvUiWidget* widget = nullptr;
        if (!find(path, widget)) return false;
        widget->EventLClick.Attach(ui::UiDelegate(this, handler));
        m_vecBound.push_back(widget);
        return true;
    };
    // The order matters. The first three labels take one amount and the last three another, and
    // ShowBuyMoney and ShowSaleMoney address them as offsets 0 and 3. Both windows use the same
    // six names under their own frame.
    static const char* const MONEY[6] = {"lbNpcgoldnum", "lbNpcsilvernum", "lbNpccoppernum",
                                         "goldnum",      "silvernum",      "coppernum"};

    // 1. The buy window's named widgets.
    const std::string shop = "layWorld.frmNpcShop", sale = "layWorld.frmSaleShop";
    if (!find(shop, m_pFrmShop) || !bind(shop + ".btBuy", &C::OnLClick_Buy) ||
        !bind(shop + ".490", &C::OnLClick_CloseShop))
        return false;
    for (int i = 0; i < 6; ++i)
        if (!find(shop + "." + MONEY[i], m_apShopMoney[size_t(i)])) return false;
    m_pFrmShop->Hide();

    // 2. The cells' pictures; one that does not load leaves the cells plain.
    if (ui::IUiImageFactory* images = desktop.GetImageFactory()) {
        // Both pictures are cut from the same sheet. The pushed one starts 3 further right and
        // ends at the same edge, so it is 36 wide against 39.
        m_pImgHighlight = images->LoadImage("ky_007");
        m_pImgPushed = images->LoadImage("ky_007");
        if (m_pImgHighlight != nullptr) m_pImgHighlight->SetSourceRect({216, 142, 255, 181});
        if (m_pImgPushed != nullptr) m_pImgPushed->SetSourceRect({219, 142, 255, 181});
    }

    // 3.-4. Panels and cells, page by page, row by row, column by column.
    // Panels and cells carry names so that a drive can click them by path
    // ("layWorld.frmNpcShop.pnlShop1.cell05"); nothing here looks them up.
    const auto makePanel = [&](ui::QvUiWidget* frame, const ui::SUiRect& rect, const std::string& name) -> ui::QvUiWidget* {
        // On success the caller keeps the factory's reference and has to store the panel for
        // ReleaseWindows. When the frame refuses the child, that reference is given up here, as
        // nobody else would know of the panel.
        ui::QvUiWidget* panel = factory->CreateWidget(ui::UI_TYPE_BUTTON, name.c_str());
        if (panel == nullptr) return nullptr;
        if (!frame->AddChild(panel)) {
            panel->Release();
            return nullptr;
        }
        panel->SetRect(rect, false, false, false);
        return panel;
    };
    // What differs between the four grids: the handlers, and whether the cells get a cover colour.
    // One click handler serves both mouse buttons.
    struct SGrid {
        Handler click, dragIn, dragBegin, hint;
        bool cover;
    };
    // Appends one page of cells to the given vector. Since the pages are made in order, a cell's
    // place in the vector is page * CELLS_PER_PAGE + c, and the shop and sale arrays are indexed
    // by that number. After a failure the cells already appended stay there for ReleaseWindows.
    const auto makeCells = [&](ui::QvUiWidget* panel, std::vector<ui::QvUiWidget*>& cells, const SGrid& grid) {
        for (int32_t c = 0; c < CELLS_PER_PAGE; ++c) {
            char name[24];
            std::snprintf(name, sizeof name, "cell%02d", int(c));
            ui::QvUiWidget* cell = factory->CreateWidget(ui::UI_TYPE_BUTTON, name);
            if (cell == nullptr) return false;
            cell->SetHighlightImage(m_pImgHighlight);
            if (auto* button = dynamic_cast<ui::QvUiButton*>(cell)) button->SetPushedImage(m_pImgPushed);
            if (!panel->AddChild(cell)) {
                // This cell has not been put in the vector yet, so ReleaseWindows would not find
                // it; its reference has to go here.
                cell->Release();
                return false;
            }
            cells.push_back(cell);   // the factory's reference, released with the windows
            // Counts left to right, then down. Cell 8 is column 2, row 1, so its left is 70, its
            // top 35, and its rectangle 70, 35, 101, 66 within the panel.
            const int32_t left = CELL_STEP * (c % COLUMNS), top = CELL_STEP * (c / COLUMNS);
            cell->SetRect({left, top, left + CELL_SIZE, top + CELL_SIZE}, false, false, false);
            // The first argument sets flags and the second clears them. Accepting drops is
            // permanent, so an empty cell is a drop target too; hints and dragging out are
            // switched per content by ShowItemIn and EmptyCell.
            cell->ModifyFlag(ui::Flag::DragIn, 0);
            if (grid.cover) cell->SetCoolDownColor(COVER_COLOR);
            cell->EventRClick.Attach(ui::UiDelegate(this, grid.click));
            cell->EventLClick.Attach(ui::UiDelegate(this, grid.click));
            cell->EventDragIn.Attach(ui::UiDelegate(this, grid.dragIn));
            cell->EventDragBegin.Attach(ui::UiDelegate(this, grid.dragBegin));
            cell->EventHint.Attach(ui::UiDelegate(this, grid.hint));
        }
        return true;
    };
    const SGrid shopGrid{&C::OnClick_ShopItem, &C::OnDragIn_ShopItem, &C::OnDragBegin_ShopItem, &C::OnHint_ShopItem,
                         true};
    const SGrid cartGrid{&C::OnClick_CartItem, &C::OnDragIn_CartItem, &C::OnDragBegin_CartItem, &C::OnHint_CartItem,
                         false};
    const SGrid sellableGrid{&C::OnClick_SaleItem, &C::OnDragIn_SaleItem, &C::OnDragBegin_SaleItem,
                             &C::OnHint_SaleItem, true};
    const SGrid saleListGrid{&C::OnClick_SaleListItem, &C::OnDragIn_SaleListItem, &C::OnDragBegin_SaleListItem,
                             &C::OnHint_SaleListItem, false};
    // Each panel is stored before its cells are made, so a failure among the cells still leaves
    // the panel where ReleaseWindows finds it.
    for (int32_t page = 0; page < SHOP_PAGES; ++page) {
        ui::QvUiWidget* panel = makePanel(m_pFrmShop, GRID_RECT, "pnlShop" + std::to_string(page + 1));
        if (panel == nullptr) return false;
        m_vecShopPanels.push_back(panel);
        if (!makeCells(panel, m_vecShopCells, shopGrid)) return false;
    }
    if ((m_pCartPanel = makePanel(m_pFrmShop, LIST_RECT, "pnlCart")) == nullptr || !makeCells(m_pCartPanel, m_vecCartCells, cartGrid))
        return false;
    // These arrays run parallel to the cell vectors, and the handlers use a cell's index on them
    // without another bounds check. They must keep the same length as the cells; -1 marks a shop
    // cell that shows no entry.
    m_vecShopItems.resize(m_vecShopCells.size());
    m_vecShopCellIndex.assign(m_vecShopCells.size(), -1);
    m_vecCartItems.resize(m_vecCartCells.size());

    // 5. The page buttons and label.
    if (!bind(shop + ".btnPageUp", &C::OnLClick_ShopPageUp) || !bind(shop + ".btnPageDown", &C::OnLClick_ShopPageDown) ||
        !find(shop + ".labPage", m_pShopPageLabel))
        return false;
    // Has to come after the panels exist and the label is found, because it writes the label and
    // hides every panel but the first.
    ShowBuyPage(0);

    // 6. The sale window, the same way.
    if (!find(sale, m_pFrmSale) || !bind(sale + ".btSell", &C::OnLClick_Sell) ||
        !bind(sale + ".490", &C::OnLClick_CloseSale))
        return false;
    for (int i = 0; i < 6; ++i)
        if (!find(sale + "." + MONEY[i], m_apSaleMoney[size_t(i)])) return false;
    m_pFrmSale->Hide();
    for (int32_t page = 0; page < SALE_PAGES; ++page) {
        ui::QvUiWidget* panel = makePanel(m_pFrmSale, GRID_RECT, "pnlSale" + std::to_string(page + 1));
        if (panel == nullptr) return false;
        m_vecSalePanels.push_back(panel);
        if (!makeCells(panel, m_vecSellableCells, sellableGrid)) return false;
    }
    if ((m_pSaleListPanel = makePanel(m_pFrmSale, LIST_RECT, "pnlSaleList")) == nullptr ||
        !makeCells(m_pSaleListPanel, m_vecSaleListCells, saleListGrid))
        return false;
    // An id of 0 means that the cell shows nothing; the click and drop handlers test for it before
    // they act.
    m_vecSellableIds.assign(m_vecSellableCells.size(), 0);
    m_vecSaleListIds.assign(m_vecSaleListCells.size(), 0);
    if (!bind(sale + ".btnPageUp", &C::OnLClick_SalePageUp) || !bind(sale + ".btnPageDown", &C::OnLClick_SalePageDown) ||
        !find(sale + ".labPage", m_pSalePageLabel))
        return false;
    ShowSalePage(0);

    // Joining comes last, so the layer only learns of windows that were built completely. Without
    // a layer the build still succeeds, and the flag stays unset so that ReleaseWindows does not
    // try to leave.
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        layer->AddEscWidget(m_pFrmShop);
        layer->AddEscWidget(m_pFrmSale);
        m_bEscapeJoined = true;
    }
    return true;
}

// Undoes BuildWindows at any stage of completion. Handlers are detached before their widgets are
// released, so no event can reach this object through them later. Afterwards the vectors are empty
// and the pointers null, which makes a second call do nothing.
void CGameSystemBusinessClt::ReleaseWindows() {
    // The layer was handed the frame pointers themselves, so it has to forget them while they are
    // still valid, before the frames are released below.
    if (m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) {
            layer->RemoveEscWidget(m_pFrmShop);
            layer->RemoveEscWidget(m_pFrmSale);
        }
        m_bEscapeJoined = false;
    }
    using C = CGameSystemBusinessClt;
    // Every bound widget carries one LClick handler of this receiver; one
    // detach takes it whichever it is.
    for (ui::QvUiWidget*& widget : m_vecBound) {
        widget->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_Buy));
        ReleaseRef(widget);
    }
    m_vecBound.clear();
    for (auto* cells : {&m_vecShopCells, &m_vecCartCells, &m_vecSellableCells, &m_vecSaleListCells}) {
        for (ui::QvUiWidget*& cell : *cells) {
            // The same shortcut as for the buttons: one delegate serves for the click, drag and
            // hint handlers of all four grids. It relies on Detach matching the receiver and not
            // the method, so a cell event must not carry a second handler of this object that
            // should survive.
            const ui::SUiDelegate mine = ui::UiDelegate(this, &C::OnClick_ShopItem);
            for (ui::QvUiEvent* e : {&cell->EventRClick, &cell->EventLClick, &cell->EventDragIn, &cell->EventDragBegin,
                                     &cell->EventHint})
                e->Detach(mine);
            ReleaseRef(cell);
        }
        cells->clear();
    }
    // The display items go through the item system, as they were made.
    for (auto* items : {&m_vecShopItems, &m_vecCartItems})
        for (std::unique_ptr<CItemInstance>& item : *items)
            if (item) m_Rule.DeleteItem(item);
    m_vecShopItems.clear();
    m_vecCartItems.clear();
    m_vecShopCellIndex.clear();
    m_vecSellableIds.clear();
    m_vecSaleListIds.clear();
    for (auto* panels : {&m_vecShopPanels, &m_vecSalePanels}) {
        for (ui::QvUiWidget*& panel : *panels) {
            // The panels were made here, so they are destroyed as well as released. The frames and
            // labels belong to the layout and only have their references given up.
            panel->Destroy();
            ReleaseRef(panel);
        }
        panels->clear();
    }
    for (ui::QvUiWidget** panel : {&m_pCartPanel, &m_pSaleListPanel}) {
        // Unlike the panels in the vectors, these two can be null when the build stopped early.
        if (*panel != nullptr) (*panel)->Destroy();
        ReleaseRef(*panel);
    }
    for (auto* labels : {&m_apShopMoney, &m_apSaleMoney})
        for (ui::QvUiWidget*& label : *labels) ReleaseRef(label);
    ReleaseRef(m_pShopPageLabel);
    ReleaseRef(m_pSalePageLabel);
    ReleaseRef(m_pFrmShop);
    ReleaseRef(m_pFrmSale);
    ReleaseRef(m_pImgHighlight);
    ReleaseRef(m_pImgPushed);
    m_pDesktop = nullptr;
}

// The index runs across the pages: 24 is the first cell of the second page. The pointer comes
// without a reference of its own, and is null when out of range or when the windows are not built.
ui::QvUiWidget* CGameSystemBusinessClt::GetShopCell(int32_t k) const {
    return k >= 0 && size_t(k) < m_vecShopCells.size() ? m_vecShopCells[size_t(k)] : nullptr;
}
ui::QvUiWidget* CGameSystemBusinessClt::GetCartCell(int32_t k) const {
    return k >= 0 && size_t(k) < m_vecCartCells.size() ? m_vecCartCells[size_t(k)] : nullptr;
}
ui::QvUiWidget* CGameSystemBusinessClt::GetSellableCell(int32_t k) const {
    return k >= 0 && size_t(k) < m_vecSellableCells.size() ? m_vecSellableCells[size_t(k)] : nullptr;
}
ui::QvUiWidget* CGameSystemBusinessClt::GetSaleListCell(int32_t k) const {
    return k >= 0 && size_t(k) < m_vecSaleListCells.size() ? m_vecSaleListCells[size_t(k)] : nullptr;
}
// Translates a cell into the index of the shop entry it shows. The two differ whenever the shop's
// data places its entries itself. -1 covers both an empty cell and an index out of range.
int32_t CGameSystemBusinessClt::GetShopCellIndex(int32_t k) const {
    return k >= 0 && size_t(k) < m_vecShopCellIndex.size() ? m_vecShopCellIndex[size_t(k)] : -1;
}

// The hint is refreshed last, when the frame already stands at its fixed place.
void CGameSystemBusinessClt::ShowWindow(ui::QvUiWidget* frame) {
    if (frame == nullptr) return;
    frame->ShowAndFocus();
    frame->MoveTo({WINDOW_LEFT, WINDOW_TOP}, true, false);
    RefreshHint();
}

// Has the widget under the pointer renew its hint, which would otherwise go on describing what the
// cell showed before. Does nothing while no desktop is set, that is before BuildWindows and after
// ReleaseWindows.
void CGameSystemBusinessClt::RefreshHint() {
    if (m_pDesktop == nullptr) return;
    if (ui::QvUiWidget* hovered = m_pDesktop->GetHighlightWidget()) hovered->RefreshHint();
}

// Takes back everything that ShowItemIn and RefreshShopGrid may put on a cell: picture, both
// texts, cover, hint and dragging out. Anything new drawn on a cell has to be cleared here too, or
// it lingers when the cell is reused.
void CGameSystemBusinessClt::EmptyCell(ui::QvUiWidget* cell) {
    cell->SetBackgroundImage(nullptr);
    cell->SetOverlayText("", COUNT_ALIGN, 0, WHITE, 0);
    cell->SetOverlayText2("", 0, 0, WHITE, 0);
    cell->SetCoolDown(0.0);
    cell->ModifyFlag(0, ui::Flag::Hint | ui::Flag::DragOut);
}

// The index must be valid. RefreshShopGrid reads an item still held here as "cell taken", so the
// item has to be gone along with the picture.
void CGameSystemBusinessClt::EmptyShopCell(int32_t k) {
    if (m_vecShopItems[size_t(k)]) m_Rule.DeleteItem(m_vecShopItems[size_t(k)]);
    m_vecShopCellIndex[size_t(k)] = -1;
    EmptyCell(m_vecShopCells[size_t(k)]);
}

void CGameSystemBusinessClt::EmptyCartCell(int32_t k) {
    if (m_vecCartItems[size_t(k)]) m_Rule.DeleteItem(m_vecCartItems[size_t(k)]);
    EmptyCell(m_vecCartCells[size_t(k)]);
}

// An item without a class row or a loadable icon loses its picture but can still be hinted and
// dragged. The count is written only for countable items and never cleared here, so callers empty
// the cell first; otherwise an old number would stay on it.
void CGameSystemBusinessClt::ShowItemIn(ui::QvUiWidget* cell, const CItemInstance* item) {
    const CItemClass* row = item->GetItemClass();
    if (row == nullptr || row->Icon.empty() || !cell->LoadBackgroundImage(row->Icon.c_str(), ""))
        cell->SetBackgroundImage(nullptr);
    if (row != nullptr && row->m_bCountable)
        cell->SetOverlayText(std::to_string(int(item->m_Count)).c_str(), COUNT_ALIGN, 0, WHITE, 0);
    cell->ModifyFlag(ui::Flag::Hint | ui::Flag::DragOut, 0);
}

// Rebuilds all pages from the shop's entries. Everything is emptied first, because the loop below
// treats a cell that holds an item as taken.
void CGameSystemBusinessClt::RefreshShopGrid() {
    if (m_vecShopCells.empty()) return;
    for (int32_t k = 0; k < int32_t(m_vecShopCells.size()); ++k) EmptyShopCell(k);
    const int32_t count = GetShopItemCount();
    const int32_t cells = int32_t(m_vecShopCells.size());
    for (int32_t i = 0; i < count; ++i) {
        SShopItem entry;
        if (!GetShopItem(i, &entry)) continue;
        int32_t page = 0, row = 0, column = 0;
        // Rows count from 1 and run on across the pages; row 0 means the entry names no place. Row
        // 6, column 3 gives page 1, row 1, column 2, hence cell 24 + 6 + 2 = 32. Column 0 becomes
        // (0 + 5) % 6 = 5.
        if (ShopItemRow(entry) != 0) {
            page = (ShopItemRow(entry) - 1) / ROWS;
            row = (ShopItemRow(entry) - 1) % ROWS;
            column = (ShopItemColumn(entry) + COLUMNS - 1) % COLUMNS;   // 0 wraps to the last column
        } else {
            // Without a place the entry fills the grid in list order, and its cell equals its
            // index. Entry 31 gives column 1, row 5 % 4 = 1, page 1, hence 24 + 6 + 1 = 31.
            column = i % COLUMNS;
            row = i / COLUMNS % ROWS;
            page = i / CELLS_PER_PAGE;
        }
        const int32_t k = page * CELLS_PER_PAGE + row * COLUMNS + column;
        // Data placing two entries on one cell, or past the pages, shows the
        // first and keeps every display item accounted for.
        if (k < 0 || k >= cells || m_vecShopItems[size_t(k)]) continue;
        std::unique_ptr<CItemInstance> shown = m_Rule.CreateShopItem(entry);
        if (!shown) continue;   // no class row: no cell, the index still counts
        ui::QvUiWidget* cell = m_vecShopCells[size_t(k)];
        ShowItemIn(cell, shown.get());
        m_vecShopItems[size_t(k)] = std::move(shown);
        // Keeps the entry's own index and not the cell's, since the cart and the hint look entries
        // up by it.
        m_vecShopCellIndex[size_t(k)] = i;
        if (const SLimitItem* limited = GetLimitItem(i)) {
            cell->SetOverlayText2(std::to_string(limited->stock).c_str(), 0, 0, WHITE, 0);
            // A full stock has nothing to wait for and gets no cover. Testing the interval first
            // also keeps a zero from reaching the division below. With 30 of 120 elapsed the cover
            // stands at 0.75 and shrinks as time passes.
            const bool full = limited->interval <= 0 || limited->stock >= limited->maxStock;
            cell->SetCoolDown(full ? 0.0 : 1.0 - double(limited->elapsed) / double(limited->interval));
        }
    }
}

// Cart position and cell number are the same here, as the handlers pass the cell's index straight
// to RemoveFromCart. An entry that cannot be shown therefore leaves a gap instead of moving the
// later ones up. Positions beyond the last cell are not drawn.
void CGameSystemBusinessClt::RefreshCart() {
    if (m_vecCartCells.empty()) return;
    for (int32_t k = 0; k < int32_t(m_vecCartCells.size()); ++k) EmptyCartCell(k);
    for (size_t p = 0; p < m_Cart.size() && p < m_vecCartCells.size(); ++p) {
        SShopItem entry;
        if (!GetShopItem(m_Cart[p].index, &entry)) continue;
        std::unique_ptr<CItemInstance> shown = m_Rule.CreateShopItem(entry);
        if (!shown) continue;
        ShowItemIn(m_vecCartCells[p], shown.get());
        m_vecCartItems[p] = std::move(shown);
    }
}

// Shows the player's real bag items, looked up by id, so no display copies are made or deleted.
// Without a user or bags all cells end up empty.
void CGameSystemBusinessClt::RefreshSaleGrid() {
    if (m_vecSellableCells.empty()) return;
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    for (size_t k = 0; k < m_vecSellableCells.size(); ++k) {
        // Cleared before the lookup and set again only once the item is shown, so a gap never
        // keeps an id that a click could act on.
        m_vecSellableIds[k] = 0;
        EmptyCell(m_vecSellableCells[k]);
        // The size test stands first because the cells usually outnumber the sellable items; only
        // then may the list be indexed.
        CItemInstance* item = k < m_Sellable.size() && bags != nullptr ? bags->FindItem(m_Sellable[k].item) : nullptr;
        if (item == nullptr) continue;   // gone from the bags: a gap
        ShowItemIn(m_vecSellableCells[k], item);
        m_vecSellableIds[k] = m_Sellable[k].item;
    }
}

// Works like RefreshSaleGrid, but on m_SaleList. Listed items are still looked up in the bags, so
// one that has left them shows as a gap although its list entry remains.
void CGameSystemBusinessClt::RefreshSaleList() {
    if (m_vecSaleListCells.empty()) return;
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    for (size_t k = 0; k < m_vecSaleListCells.size(); ++k) {
        m_vecSaleListIds[k] = 0;
        EmptyCell(m_vecSaleListCells[k]);
        CItemInstance* item = k < m_SaleList.size() && bags != nullptr ? bags->FindItem(m_SaleList[k].item) : nullptr;
        if (item == nullptr) continue;
        ShowItemIn(m_vecSaleListCells[k], item);
        m_vecSaleListIds[k] = m_SaleList[k].item;
    }
}

// The total goes to the first three labels and the rest to the last three. Nothing happens before
// the window is built.
void CGameSystemBusinessClt::ShowBuyMoney(uint32_t total, uint32_t rest) {
    if (m_pFrmShop == nullptr) return;
    SetMoney(&m_apShopMoney[0], total);
    SetMoney(&m_apShopMoney[3], rest);
}

void CGameSystemBusinessClt::ShowSaleMoney(uint32_t income, uint32_t total) {
    if (m_pFrmSale == nullptr) return;
    SetMoney(&m_apSaleMoney[0], income);
    SetMoney(&m_apSaleMoney[3], total);
}

// A page out of range is ignored and the current one stays. Pages count from 0 here and from 1 on
// the label, so page 0 reads "1/2". Exactly one panel is left visible.
void CGameSystemBusinessClt::ShowBuyPage(int32_t page) {
    if (page < 0 || page >= SHOP_PAGES) return;
    m_nShopPage = page;
    if (m_pShopPageLabel != nullptr)
        m_pShopPageLabel->SetText((std::to_string(page + 1) + "/" + std::to_string(SHOP_PAGES)).c_str());
    for (size_t p = 0; p < m_vecShopPanels.size(); ++p) {
        if (int32_t(p) == page) {
            m_vecShopPanels[p]->Show();
        } else {
            m_vecShopPanels[p]->Hide();
        }
    }
}

// The counterpart of ShowBuyPage with its own page number, so turning pages in one window leaves
// the other alone.
void CGameSystemBusinessClt::ShowSalePage(int32_t page) {
    if (page < 0 || page >= SALE_PAGES) return;
    m_nSalePage = page;
    if (m_pSalePageLabel != nullptr)
        m_pSalePageLabel->SetText((std::to_string(page + 1) + "/" + std::to_string(SALE_PAGES)).c_str());
    for (size_t p = 0; p < m_vecSalePanels.size(); ++p) {
        if (int32_t(p) == page) {
            m_vecSalePanels[p]->Show();
        } else {
            m_vecSalePanels[p]->Hide();
        }
    }
}

// Turns an event's sender or a dragged widget into the index that the parallel arrays use. -1
// means the widget is not in this grid, and callers must test for it before indexing.
int32_t CGameSystemBusinessClt::FindCell(const std::vector<ui::QvUiWidget*>& cells, const ui::QvUiWidget* widget) const {
    for (size_t k = 0; k < cells.size(); ++k)
        if (cells[k] == widget) return int32_t(k);
    return -1;
}

// The record carries only the mark of the grid the drag started from. Which item is meant follows
// later from the cell itself, through FindCell in the drop handler.
void CGameSystemBusinessClt::BeginDrag(ui::QvUiWidget* cell, uint16_t mark) {
    IUiDragSlot* slot = GetUiDragSlot();
    if (slot == nullptr || cell == nullptr) return;
    SShortcut record;
    record.wSource = mark;
    slot->SetDragData(record, cell);
}

// Reads back what BeginDrag stored. A drop without a dragged widget, a slot or a record yields 0
// and leaves the output pointer untouched, which is why callers start it at null and compare the
// mark first.
uint16_t CGameSystemBusinessClt::DraggedMark(ui::SUiEventArgs* args, ui::QvUiWidget** dragged) const {
    ui::QvUiWidget* from = args != nullptr ? args->GetPointer<ui::QvUiWidget>(0) : nullptr;
    IUiDragSlot* slot = GetUiDragSlot();
    const SShortcut* record = from != nullptr && slot != nullptr ? slot->GetDragData(from) : nullptr;
    if (record == nullptr) return 0;
    *dragged = from;
    return record->wSource;
}

// Builds the tip at the moment the hint is asked for, so it follows the current user and price.
// The need is optional: given a shop entry, its force, credit level and guild contribution go into
// the tip; with null the tip gets no such requirements.
void CGameSystemBusinessClt::ItemHint(ui::QvUiWidget* cell, CItemInstance* item, uint32_t price, const SShopItem* need) {
    CGsItemClt* items = GetItemClt();
    if (item == nullptr || items == nullptr) return;
    ui::QvUiRichText text;
    SBusinessNeed needs;
    if (need != nullptr) {
        needs.m_ForceId = ShopItemForceId(*need);
        needs.m_CreditLevel = ShopItemForceLevel(*need);
        needs.m_GuildContribute = ShopItemContribution(*need);
    }
    items->BuildItemTip(text, User(), item, &price, need != nullptr ? &needs : nullptr, false);
    cell->SetHintRichText(&text);
}

void CGameSystemBusinessClt::OnLClick_Buy(ui::QvUiWidget*, ui::SUiEventArgs*) { Buy(); }
// Only hides the frame; the cart and the open shop are not touched here.
void CGameSystemBusinessClt::OnLClick_CloseShop(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pFrmShop != nullptr) m_pFrmShop->Hide();
}
// Clamped at the first page, so a further click shows the same page again instead of wrapping
// round.
void CGameSystemBusinessClt::OnLClick_ShopPageUp(ui::QvUiWidget*, ui::SUiEventArgs*) {
    ShowBuyPage(std::max(m_nShopPage - 1, 0));
}
void CGameSystemBusinessClt::OnLClick_ShopPageDown(ui::QvUiWidget*, ui::SUiEventArgs*) {
    ShowBuyPage(std::min(m_nShopPage + 1, SHOP_PAGES - 1));
}

// Passes on the entry's index and not the cell's. Entry 0 placed at row 2, column 1 sits in cell
// 6, yet 0 is what AddToCart gets.
void CGameSystemBusinessClt::OnClick_ShopItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t k = FindCell(m_vecShopCells, sender);
    if (k >= 0 && m_vecShopItems[size_t(k)]) AddToCart(m_vecShopCellIndex[size_t(k)]);
}
// Dropping a cart cell anywhere on the shop grid takes it out of the cart; the cell it lands on
// does not matter. Drags with any other mark are ignored, including those from the shop grid
// itself.
void CGameSystemBusinessClt::OnDragIn_ShopItem(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    ui::QvUiWidget* dragged = nullptr;
    if (DraggedMark(args, &dragged) != DRAG_CART) return;
    const int32_t p = FindCell(m_vecCartCells, dragged);
    if (p >= 0 && m_vecCartItems[size_t(p)]) RemoveFromCart(p);
}
void CGameSystemBusinessClt::OnDragBegin_ShopItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    BeginDrag(sender, DRAG_SHOP);
}
// Needs an open shop, because the price depends on its sale rate.
void CGameSystemBusinessClt::OnHint_ShopItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t k = FindCell(m_vecShopCells, sender);
    if (k < 0 || !m_vecShopItems[size_t(k)] || m_pOpenShop == nullptr) return;
    CItemInstance* item = m_vecShopItems[size_t(k)].get();
    SShopItem entry;
    // If the entry can no longer be read, the tip still appears with its price, just without the
    // requirements.
    const bool found = GetShopItem(m_vecShopCellIndex[size_t(k)], &entry);
    ItemHint(sender, item, CBusinessRule::GetShopSalePrice(item, m_pOpenShop->saleRate), found ? &entry : nullptr);
}

void CGameSystemBusinessClt::OnClick_CartItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t p = FindCell(m_vecCartCells, sender);
    if (p >= 0 && m_vecCartItems[size_t(p)]) RemoveFromCart(p);
}
// The reverse of OnDragIn_ShopItem. The landing cell is not used, so a drop cannot choose a
// position in the cart.
void CGameSystemBusinessClt::OnDragIn_CartItem(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    ui::QvUiWidget* dragged = nullptr;
    if (DraggedMark(args, &dragged) != DRAG_SHOP) return;
    const int32_t k = FindCell(m_vecShopCells, dragged);
    if (k >= 0 && m_vecShopItems[size_t(k)]) AddToCart(m_vecShopCellIndex[size_t(k)]);
}
void CGameSystemBusinessClt::OnDragBegin_CartItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    BeginDrag(sender, DRAG_CART);
}
// Same price as in the shop grid, but the entry's requirements are left out.
void CGameSystemBusinessClt::OnHint_CartItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t p = FindCell(m_vecCartCells, sender);
    if (p < 0 || !m_vecCartItems[size_t(p)] || m_pOpenShop == nullptr) return;
    CItemInstance* item = m_vecCartItems[size_t(p)].get();
    ItemHint(sender, item, CBusinessRule::GetShopSalePrice(item, m_pOpenShop->saleRate), nullptr);
}

void CGameSystemBusinessClt::OnLClick_Sell(ui::QvUiWidget*, ui::SUiEventArgs*) { Sell(); }
void CGameSystemBusinessClt::OnLClick_CloseSale(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pFrmSale != nullptr) m_pFrmSale->Hide();
}
void CGameSystemBusinessClt::OnLClick_SalePageUp(ui::QvUiWidget*, ui::SUiEventArgs*) {
    ShowSalePage(std::max(m_nSalePage - 1, 0));
}
void CGameSystemBusinessClt::OnLClick_SalePageDown(ui::QvUiWidget*, ui::SUiEventArgs*) {
    ShowSalePage(std::min(m_nSalePage + 1, SALE_PAGES - 1));
}

// The sale side works with item ids and not positions, so the call names the right item even if
// the list has shifted since the cells were drawn.
void CGameSystemBusinessClt::OnClick_SaleItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t k = FindCell(m_vecSellableCells, sender);
    if (k >= 0 && m_vecSellableIds[size_t(k)] != 0) SellItem(m_vecSellableIds[size_t(k)]);
}
// Only cells dragged from the sale list count here; dropping one on the sellable grid takes the
// item back off the list.
void CGameSystemBusinessClt::OnDragIn_SaleItem(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    ui::QvUiWidget* dragged = nullptr;
    if (DraggedMark(args, &dragged) != DRAG_SALE_LIST) return;
    const int32_t k = FindCell(m_vecSaleListCells, dragged);
    if (k >= 0 && m_vecSaleListIds[size_t(k)] != 0) TakeBackFromSaleList(m_vecSaleListIds[size_t(k)]);
}
void CGameSystemBusinessClt::OnDragBegin_SaleItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    BeginDrag(sender, DRAG_SELLABLE);
}
// The item is looked up afresh, so one that has left the bags since the last refresh gives no
// hint. The price is the one the shop pays, not the one it asks.
void CGameSystemBusinessClt::OnHint_SaleItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t k = FindCell(m_vecSellableCells, sender);
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    CItemInstance* item = k >= 0 && bags != nullptr ? bags->FindItem(m_vecSellableIds[size_t(k)]) : nullptr;
    if (item != nullptr) ItemHint(sender, item, CBusinessRule::GetShopPurchasePrice(item), nullptr);
}

// A click reverses the listing, just as dragging the cell back to the sellable grid does.
void CGameSystemBusinessClt::OnClick_SaleListItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t k = FindCell(m_vecSaleListCells, sender);
    if (k >= 0 && m_vecSaleListIds[size_t(k)] != 0) TakeBackFromSaleList(m_vecSaleListIds[size_t(k)]);
}
// Leads to the same SellItem call as a click on the sellable cell, so both ways of listing an item
// behave alike.
void CGameSystemBusinessClt::OnDragIn_SaleListItem(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    ui::QvUiWidget* dragged = nullptr;
    if (DraggedMark(args, &dragged) != DRAG_SELLABLE) return;
    const int32_t k = FindCell(m_vecSellableCells, dragged);
    if (k >= 0 && m_vecSellableIds[size_t(k)] != 0) SellItem(m_vecSellableIds[size_t(k)]);
}
void CGameSystemBusinessClt::OnDragBegin_SaleListItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    BeginDrag(sender, DRAG_SALE_LIST);
}
// Differs from OnHint_SaleItem only in the id array it reads; the item and its price come from the
// bags in the same way.
void CGameSystemBusinessClt::OnHint_SaleListItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t k = FindCell(m_vecSaleListCells, sender);
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    CItemInstance* item = k >= 0 && bags != nullptr ? bags->FindItem(m_vecSaleListIds[size_t(k)]) : nullptr;
    if (item != nullptr) ItemHint(sender, item, CBusinessRule::GetShopPurchasePrice(item), nullptr);
}
