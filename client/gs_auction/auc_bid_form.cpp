// The own-bids form: the listings the player bids on, display only.
#include "ui_auction.h"

#include "game_stage_game.h"
#include "game_user.h"
#include "gs_auction_clt.h"
#include "gs_item_clt.h"
#include "qvui_desktop.h"
#include "qvui_richtext.h"
#include "qvui_scrollbar.h"
#include "qvui_widget.h"

// A row click travels from the widget event through RowOf to SelectRow, and each refresh rebuilds
// the rows from the system's m_BidItems. The form keeps no copy of the listings, just an index
// into them.
QV_EVENT_MAP_NONE(CAucBidForm)
QV_OBJECT_IMPLEMENT(CAucBidForm, IUiGameWidget, 0);

namespace bid_parts {

const std::string BASE = "layWorld.frBuyAll.frChange.";
// These indexes must match the order of Paths() one for one: 14 fixed widgets, then the rows from
// W_ROWS = 14 on. An entry added to one and not to the other shifts the widgets behind it.
enum : size_t {
    W_FORM, W_PORTRAIT, W_SCROLL, W_BID, W_BUYOUT, W_NEXT, W_PREV, W_CLOSE, W_PRICE_G, W_PRICE_A, W_PRICE_C,
    W_MONEY_G, W_MONEY_A, W_MONEY_C, W_ROWS
};
// Paths() pushes this many widgets per row, and Init finds a row at W_ROWS + r * 9, so the row
// with index 2 starts at 14 + 18 = 32.
constexpr size_t ROW_PARTS = 9;

std::vector<std::string> Paths() {
    std::vector<std::string> p = {"layWorld.frBuyAll.frChange", BASE + "btChangeBuyImg", BASE + "sbChange",
                                  BASE + "BtChange", BASE + "btOneMoneyChange", BASE + "btChangeRight",
                                  BASE + "btChangeLeft", BASE + "btAllCloseChange", BASE + "edbChangeG",
                                  BASE + "edbChangeA", BASE + "edbChangeC", BASE + "lbChangeG", BASE + "lbChangeA",
                                  BASE + "lbChangeC"};
    for (int32_t r = 1; r <= auc::ROWS; ++r) {
        const std::string n = std::to_string(r);
        const std::string box = BASE + "lbChangeItem" + n + ".";
        p.push_back(BASE + "lbChangeItem" + n);
        p.push_back(box + "lbShowItem" + n);
        p.push_back(box + "btChangeItem" + n);
        p.push_back(box + "lbChangeItemName" + n);
        p.push_back(box + "lbChangeItemLev" + n);
        p.push_back(box + "lbChangeLastTime" + n);
        p.push_back(box + "lbChangePlayer" + n);
        // Row 1's bid box carries no number in the layout, while rows 2 to 8 are edbChangeGold2 to
        // edbChangeGold8.
        p.push_back(box + (r == 1 ? std::string("edbChangeGold") : "edbChangeGold" + n));
        // The 1 is part of the name and the row number follows it: edOneChangeGold11 for row 1,
        // edOneChangeGold18 for row 8.
        p.push_back(box + "edOneChangeGold1" + n);
    }
    return p;
}

}  // namespace bid_parts
using namespace bid_parts;

CAucBidForm::~CAucBidForm() { ReleaseWidgets(); }

// Returns false when a desktop exists but a widget is missing from it. Without a desktop nothing
// is bound, the list state is reset and the result is true, so the form then works on its members
// alone.
bool CAucBidForm::Init() {
    ui::QvUiDesktop* desktop = m_pOwner != nullptr ? m_pOwner->GetDesktop() : nullptr;
    if (desktop != nullptr) {
        // Find binds all widgets or none. That is why the lines below use them without null
        // checks, and why a failure here leaves no delegate attached.
        if (!m_Widgets.Find(desktop, Paths(), "auction bids form")) return false;
        using C = CAucBidForm;
        m_Widgets[W_CLOSE]->EventLClick.Attach(ui::UiDelegate(this, &C::OnClose));
        m_Widgets[W_NEXT]->EventLClick.Attach(ui::UiDelegate(this, &C::OnNextClick));
        m_Widgets[W_PREV]->EventLClick.Attach(ui::UiDelegate(this, &C::OnPrevClick));
        if (auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_Widgets[W_SCROLL]))
            bar->EventScroll.Attach(ui::UiDelegate(this, &C::OnScroll));
        for (int32_t r = 0; r < auc::ROWS; ++r) {
            const size_t at = W_ROWS + size_t(r) * ROW_PARTS;
            auc::SAucRow& row = m_List.rows[size_t(r)];
            row.pBox = m_Widgets[at];
            row.pHighlight = m_Widgets[at + 1];
            row.pImage = m_Widgets[at + 2];
            row.pName = m_Widgets[at + 3];
            row.pLevel = m_Widgets[at + 4];
            row.pTime = m_Widgets[at + 5];
            row.pPlayer = m_Widgets[at + 6];
            row.pBid = m_Widgets[at + 7];
            row.pUnique = m_Widgets[at + 8];
            // The box and the image share one click handler, because RowOf accepts either widget
            // as the sender.
            row.pBox->EventLClick.Attach(ui::UiDelegate(this, &C::OnRowClick));
            row.pBox->EventMouseWheel.Attach(ui::UiDelegate(this, &C::OnRowWheel));
            row.pImage->EventLClick.Attach(ui::UiDelegate(this, &C::OnRowClick));
            row.pImage->EventHint.Attach(ui::UiDelegate(this, &C::OnRowHint));
            auc::SetHintFlag(row.pImage, true);
            row.pBox->ModifyFlag(ui::Flag::MouseEvent | ui::Flag::MouseMove | ui::Flag::MouseWheel, 0);
            row.pBox->Show();
            auc::SetReadOnly(row.pBid);
            auc::SetReadOnly(row.pUnique);
        }
        m_List.pScroll = m_Widgets[W_SCROLL];
        m_List.pNext = m_Widgets[W_NEXT];
        m_List.pPrev = m_Widgets[W_PREV];
        m_Price.Bind(m_Widgets[W_PRICE_G], m_Widgets[W_PRICE_A], m_Widgets[W_PRICE_C]);
        m_Money.Bind(m_Widgets[W_MONEY_G], m_Widgets[W_MONEY_A], m_Widgets[W_MONEY_C]);
        // Bidding happens on the browse form.
        m_Widgets[W_BID]->Hide();
        m_Widgets[W_BUYOUT]->Hide();
    }
    m_List.Reset();
    return true;
}

// Undoes Init. The Detach calls must mirror the Attach calls there and run before ReleaseAll,
// after which m_Widgets[i] gives nullptr. With nothing bound it returns at once, so the destructor
// may follow an earlier release.
void CAucBidForm::ReleaseWidgets() {
    if (!m_Widgets.Bound()) return;
    m_nPortraitNpc = 0;   // the next widgets get the picture again
    using C = CAucBidForm;
    m_Widgets[W_CLOSE]->EventLClick.Detach(ui::UiDelegate(this, &C::OnClose));
    m_Widgets[W_NEXT]->EventLClick.Detach(ui::UiDelegate(this, &C::OnNextClick));
    m_Widgets[W_PREV]->EventLClick.Detach(ui::UiDelegate(this, &C::OnPrevClick));
    if (auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_Widgets[W_SCROLL]))
        bar->EventScroll.Detach(ui::UiDelegate(this, &C::OnScroll));
    for (auc::SAucRow& row : m_List.rows) {
        row.pBox->EventLClick.Detach(ui::UiDelegate(this, &C::OnRowClick));
        row.pBox->EventMouseWheel.Detach(ui::UiDelegate(this, &C::OnRowWheel));
        row.pImage->EventLClick.Detach(ui::UiDelegate(this, &C::OnRowClick));
        row.pImage->EventHint.Detach(ui::UiDelegate(this, &C::OnRowHint));
        // A fresh row drops the borrowed widget pointers together with the cached texts and the
        // highlight flag, so new widgets start from a clean state.
        row = auc::SAucRow{};
    }
    m_List.pScroll = m_List.pNext = m_List.pPrev = nullptr;
    m_Price = {};
    m_Money = {};
    m_Widgets.ReleaseAll();
}

bool CAucBidForm::IsShown() const {
    // With widgets the form's own visibility decides. Without them both m_bShown and the owner's
    // frame must say so, since hiding the frame does not clear m_bShown here.
    return m_Widgets.Bound() ? m_Widgets[W_FORM]->IsVisible() : m_bShown && m_pOwner != nullptr && m_pOwner->IsFrameShown();
}

void CAucBidForm::Refresh() {
    if (!IsShown()) return;
    (void)RefreshWithNpc();
}

bool CAucBidForm::RefreshWithNpc() {
    // Without widgets the index gives nullptr, which is passed on as the portrait widget. When the
    // owner returns false the list is left as it was.
    if (m_pOwner == nullptr || !m_pOwner->ShowNpcPortraitOn(m_Widgets[W_PORTRAIT], m_nPortraitNpc)) return false;
    RefreshList();
    return true;
}

void CAucBidForm::Show() {
    m_bShown = true;
    auc::SetShown(m_Widgets[W_FORM], true);
    (void)RefreshWithNpc();
}

void CAucBidForm::Hide() {
    m_bShown = false;
    auc::SetShown(m_Widgets[W_FORM], false);
}

void CAucBidForm::OnClose(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pOwner != nullptr) m_pOwner->Hide();
}

// Points into the system's local data, so the form does not own the list. The result is null
// without an owner, a system or user data, and callers must test for it.
const std::vector<SAuctionItem>* CAucBidForm::Bids() const {
    CGameSystemAuction_Clt* system = m_pOwner != nullptr ? m_pOwner->GetSystem() : nullptr;
    SAuctionUserData* data = system != nullptr ? system->GetLocalData() : nullptr;
    return data != nullptr ? &data->m_BidItems : nullptr;
}

void CAucBidForm::RefreshList() {
    CGameUser* user = GetUser();
    // The money is written before the listings are looked up, so it stays current even when there
    // is no auction data.
    if (user != nullptr) m_Money.Set(uint32_t(user->GetMoney()));
    const std::vector<SAuctionItem>* bids = Bids();
    if (bids == nullptr) return;
    m_List.Fill(*bids, false, 0, auc::ERowKind::Bid, user);
    // The selection is an index into the whole list, not a row number. An index outside the list,
    // or a listing without its item, gives null and clears the selection below.
    const CItemInstance* selected =
        m_List.selection >= 0 && m_List.selection < int32_t(bids->size()) ? (*bids)[size_t(m_List.selection)].item.get()
                                                                          : nullptr;
    if (selected == nullptr) m_List.selection = -1;
    int32_t row = -1;
    for (int32_t r = 0; r < auc::ROWS; ++r)
        if (selected != nullptr && m_List.rows[size_t(r)].m_pIns == selected) row = r;
    // When the selected listing is scrolled away or on another page no row matches, row stays -1
    // and the highlight goes out while the selection is kept.
    m_List.HighlightRow(row);
}

void CAucBidForm::SelectRow(int32_t row) {
    if (row < 0) {
        m_List.selection = -1;
        m_List.HighlightRow(-1);
        return;
    }
    // An empty row has no item pointer, so a click on it leaves the current selection alone.
    if (row >= auc::ROWS || m_List.rows[size_t(row)].m_pIns == nullptr) return;
    const std::vector<SAuctionItem>* bids = Bids();
    // Turns a visible row into an index of the whole list: page 1, offset 5, row 2 gives 48 + 5 +
    // 2 = 55.
    const int32_t index = m_List.curPage * auc::PAGE + m_List.offset + row;
    if (bids == nullptr || index >= int32_t(bids->size())) return;
    m_List.HighlightRow(row);
    m_List.selection = index;
    m_Price.Set((*bids)[size_t(index)].bidPrice);
}

void CAucBidForm::OnNextPage() {
    if (m_List.curPage >= m_List.maxPage) return;
    ++m_List.curPage;
    // Fill sets the scroll range for the new page first, and then the position goes back to the
    // top.
    RefreshList();
    m_List.ScrollToMin();
}

void CAucBidForm::OnPrevPage() {
    if (m_List.curPage <= 0) return;
    --m_List.curPage;
    RefreshList();
    m_List.ScrollToMin();
}

void CAucBidForm::OnRowClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t row = m_List.RowOf(sender);
    if (row >= 0) SelectRow(row);
}

void CAucBidForm::OnRowWheel(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    // The division drops the remainder and turns the sign: 120 gives -1 step, -240 gives 2, and
    // anything between -99 and 99 gives 0.
    if (args != nullptr) m_List.ScrollBy(args->GetInt(0) / -100);
}

void CAucBidForm::OnRowHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t row = m_List.RowOf(sender);
    CGsItemClt* items = GetItemClt();
    if (row < 0 || items == nullptr || sender == nullptr || m_List.rows[size_t(row)].m_pIns == nullptr) return;
    ui::QvUiRichText rich;
    items->BuildItemTip(rich, GetUser(), const_cast<CItemInstance*>(m_List.rows[size_t(row)].m_pIns), nullptr,
                        nullptr, false);
    sender->SetHintRichText(&rich);
}
