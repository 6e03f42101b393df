/*
 * Finds and holds layout widgets, writes values into them, and turns auction listings into the
 * visible rows of a list. A form binds its widgets through CWidgets::Find and lends the pointers
 * to SMoneyBoxes, SAucRow and SAucList, while CWidgets alone releases them. On a refresh
 * SAucList::Fill works out the page and the scroll window, clears all rows and calls SAucRow::Fill
 * for those that have a listing. A row borrows the item pointer of its listing, so the rows must
 * be filled again once the listings change. The setters accept a null widget, which lets the same
 * calls run on member state alone.
 */
#include "auc_common.h"

#include "game_user.h"
#include "gs_auction.h"
#include "gs_auction_clt.h"
#include "gs_business.h"
#include "gs_chat_system.h"
#include "gs_item_class.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_npc.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_image.h"
#include "qvui_scrollbar.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_model.h"

#include <algorithm>

namespace auc {

namespace {
constexpr uint32_t OVERLAY_ALIGN = 0x20002;

// Null for a null item, without an item system, or for an unknown class. A non-null result
// therefore proves that the item is there, which SAucRow::Fill relies on when it reads m_Count.
const CItemClass* ClassOf(const CItemInstance* item) {
    CGsItem* items = GetItemSystem();
    return item != nullptr && items != nullptr ? items->FindItemClass(item->GetClassId()) : nullptr;
}

// Null for a null widget and for a widget of another type; the list then falls back to its own
// scrollPos.
ui::QvUiScrollBar* Bar(ui::QvUiWidget* widget) { return dynamic_cast<ui::QvUiScrollBar*>(widget); }
}  // namespace

const char* Text(const char* key) {
    // A missing message becomes "" because callers build a std::string from the result, which must
    // not be done from a null pointer.
    const char* text = GetMessageText(key);
    return text != nullptr ? text : "";
}

void SystemLine(const char* key, int32_t flags) {
    const std::string text = Text(key);
    if (GetChatSystem() != nullptr) {
        SystemChat(text, flags, CHAT_CHANNEL, nullptr, nullptr);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("[system] %s\n", text.c_str());
    }
}

void SplitMoney(uint32_t amount, std::string& gold, std::string& silver, std::string& copper) {
    CBusinessRule::FormatMoney(amount, gold, silver, copper);
}

std::string MoneyLine(uint32_t amount) {
    // Both results start with this head, so an amount of 0 is still a complete document, just one
    // without a line.
    static constexpr const char* HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><UiRichText>";
    if (amount == 0) return std::string(HEAD) + "</UiRichText>";
    std::string gold, silver, copper;
    SplitMoney(amount, gold, silver, copper);
    auto part = [](const std::string& value, const char* image) {
        return "<Item type=\"TEXT\" text=\" " + value + " \"/><Item type=\"IMAGE\"><Image File=\"" + image +
               "\" /></Item>";
    };
    std::string items;
    // Once a unit is shown the lower ones follow even at zero: texts 1, 0, 5 give three parts,
    // while 0, 0, 5 give copper alone. This rests on FormatMoney writing a zero unit as "0".
    if (gold != "0") items = part(gold, "ic_gold") + part(silver, "ic_ag") + part(copper, "ic_cu");
    else if (silver != "0") items = part(silver, "ic_ag") + part(copper, "ic_cu");
    else items = part(copper, "ic_cu");
    return std::string(HEAD) + "<Line><Items>" + items + "</Items></Line></UiRichText>";
}

// ---- widgets ----

bool CWidgets::Find(ui::QvUiDesktop* desktop, const std::vector<std::string>& paths, const char* window) {
    // References from an earlier call are given back first, so a repeated Find does not leak them.
    ReleaseAll();
    if (desktop == nullptr) return false;
    bool found = true;
    m_Widgets.assign(paths.size(), nullptr);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (desktop->FindWidget(paths[i].c_str(), &m_Widgets[i]) && m_Widgets[i] != nullptr) continue;
        // Keeps ReleaseAll from releasing whatever a failed lookup left in the slot. The loop then
        // goes on, so one run logs all missing paths and not just the first.
        m_Widgets[i] = nullptr;
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("%s: no widget [%s] in the layout\n", window, paths[i].c_str());
        found = false;
    }
    // After a failure the vector is empty and Bound() is false, so no caller meets a half-bound
    // window.
    if (!found) ReleaseAll();
    return found;
}

void CWidgets::ReleaseAll() {
    for (ui::QvUiWidget* widget : m_Widgets)
        if (widget != nullptr) widget->Release();
    m_Widgets.clear();
}

void SetShown(ui::QvUiWidget* widget, bool shown) {
    if (widget == nullptr) return;
    if (shown) {
        widget->Show();
    } else {
        widget->Hide();
    }
}

void SetEnabled(ui::QvUiWidget* widget, bool on) {
    if (widget == nullptr) return;
    if (on) {
        widget->Enable();
    } else {
        widget->Disable();
    }
}

void SetChecked(ui::QvUiWidget* widget, bool on) {
    if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(widget)) check->SetChecked(on);
}

bool IsChecked(const ui::QvUiWidget* widget, bool fallback) {
    // The fallback answers for a null widget or one that is not a check button, so the caller
    // decides what a click means without widgets.
    if (auto* check = dynamic_cast<const ui::QvUiCheckButton*>(widget)) return check->IsChecked();
    return fallback;
}

void SetHintFlag(ui::QvUiWidget* widget, bool on) {
    // ModifyFlag takes the flags to add first and the flags to remove second; one of the two is 0
    // here.
    if (widget != nullptr) widget->ModifyFlag(on ? ui::Flag::Hint : 0, on ? 0 : ui::Flag::Hint);
}

void SetText(ui::QvUiWidget* widget, const std::string& text) {
    if (widget != nullptr) widget->SetText(text.c_str());
}

void SetMoneyRich(ui::QvUiWidget* widget, uint32_t copper) {
    // Rich text needs an edit box. Any other widget is blanked, so it never shows the markup as
    // plain text.
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(widget)) {
        (void)edit->SetRichText(MoneyLine(copper).c_str(), false);
    } else if (widget != nullptr) {
        widget->SetText("");
    }
}

void SetHighlight(ui::QvUiWidget* widget, bool on) {
    if (widget == nullptr) return;
    // The old background goes first, so switching off, or a picture that fails to load, leaves
    // none. The alpha is set after loading because it belongs to the new image.
    widget->SetBackgroundImage(nullptr);
    if (on && widget->LoadBackgroundImage(HIGHLIGHT, HIGHLIGHT_RECT)) {
        if (ui::IUiImage* image = widget->GetBackgroundImage()) image->SetAlpha(0.5f);
    }
}

void SetNumberBox(ui::QvUiWidget* widget, int32_t digits) {
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(widget)) {
        edit->SetNumberOnly(true);
        edit->SetMaxChar(digits);
    }
}

void SetReadOnly(ui::QvUiWidget* widget) {
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(widget)) edit->SetEnableInput(false);
    if (widget != nullptr) widget->ModifyFlag(0, ui::Flag::KeyboardEvent);
}

// ---- money boxes ----

uint32_t SMoneyBoxes::Normalise() {
    // One pointer stands for all three, because Bind sets them together; a group with only some
    // boxes bound would break here.
    if (pGold != nullptr) {
        gold = pGold->GetText();
        silver = pSilver->GetText();
        copper = pCopper->GetText();
    }
    const uint32_t amount = CBusinessRule::ParseMoney(gold, silver, copper);
    std::string g, s, c;
    SplitMoney(amount, g, s, c);
    // Only what changed is written: the player's caret stays where it is.
    if (g != gold) SetText(pGold, gold = g);
    if (s != silver) SetText(pSilver, silver = s);
    if (c != copper) SetText(pCopper, copper = c);
    return amount;
}

void SMoneyBoxes::Set(uint32_t amount) {
    SplitMoney(amount, gold, silver, copper);
    SetText(pGold, gold);
    SetText(pSilver, silver);
    SetText(pCopper, copper);
}

// Leaves the boxes empty, unlike Set(0), which writes the formatted zero amount.
void SMoneyBoxes::Clear() {
    gold.clear();
    silver.clear();
    copper.clear();
    SetText(pGold, gold);
    SetText(pSilver, silver);
    SetText(pCopper, copper);
}

// ---- rows ----

void SAucRow::Fill(const SAuctionItem& listing, ERowKind kind, const CGameUser* viewer) {
    m_pIns = listing.item.get();
    const CItemClass* row = ClassOf(m_pIns);
    if (pImage != nullptr) {
        pImage->SetBackgroundImage(nullptr);
        if (row != nullptr) (void)pImage->LoadBackgroundImage(row->Icon.c_str(), nullptr);
        const std::string count = row != nullptr && row->m_bCountable ? std::to_string(int32_t(m_pIns->m_Count)) : "";
        pImage->SetOverlayText(count.c_str(), OVERLAY_ALIGN, 0, WHITE, 0);
    }
    SetHintFlag(pImage, true);
    strName = row != nullptr ? row->Name : std::string();
    SetText(pName, strName);
    if (pName != nullptr && m_pIns != nullptr) pName->SetTextColor(GetItemColor(m_pIns));
    if (kind != ERowKind::Sale) {
        // The level shown is the item's own level plus that of its class: 3 and 40 give 43. Sale
        // rows skip this block, and a null viewer counts as level 0.
        const int32_t need = int32_t(m_pIns != nullptr ? m_pIns->m_Level : 0) + (row != nullptr ? row->m_ItemLevel : 0);
        strLevel = std::to_string(need);
        SetText(pLevel, strLevel);
        const int32_t level = viewer != nullptr ? int32_t(viewer->GetAttr().Level) : 0;
        if (level < need) {
            levelColour = RED;
        } else if (kind == ERowKind::Browse) {
            levelColour = WHITE;
        }
        if (pLevel != nullptr) pLevel->SetTextColor(levelColour);
    }
    strTime = Text(TimeLeftKey(listing));
    SetText(pTime, strTime);
    if (kind == ERowKind::Browse) {
        strPlayer = listing.ownerName;
    } else if (kind == ERowKind::Bid) {
        strPlayer = Text("msg_auc_max_price");
    } else {
        strPlayer = listing.buyerId != 0 ? listing.buyerName : std::string(Text("msg_auc_const_none"));
    }
    // A label, never rich text: a player's name is shown as written.
    SetText(pPlayer, strPlayer);
    bidMoney = listing.bidPrice;
    SetMoneyRich(pBid, bidMoney);
    if (pBid != nullptr) pBid->ModifyFlag(0, ui::Flag::MouseEvent | ui::Flag::MouseMove);
    uniqueMoney = listing.uniquePrice;
    if (kind == ERowKind::Bid) {
        // Bid rows end here: the buy-out box is written, blank for 0, and the bid box keeps its
        // place from the layout.
        SetMoneyRich(pUnique, uniqueMoney);
        return;
    }
    bBidLowered = uniqueMoney == 0;
    if (uniqueMoney != 0) {
        SetMoneyRich(pUnique, uniqueMoney);
        if (pUnique != nullptr) pUnique->ModifyFlag(0, ui::Flag::MouseEvent | ui::Flag::MouseMove);
    } else {
        SetMoneyRich(pUnique, 0);
    }
    if (pBid != nullptr && pBox != nullptr) {
        // Alone in the row the bid price sits in its middle.
        ui::SUiRect rect = pBid->GetRect();
        const int32_t height = rect.bottom - rect.top;
        const int32_t rowTop = pBox->GetRect().top;
        // The top is worked out from the row's box, not from where the bid box last stood, so
        // repeated fills do not push it further down. With a row top of 100 and a height of 20 it
        // is 110 without a buy-out price and 100 with one.
        const int32_t top = rowTop + (bBidLowered ? height / 2 : 0);
        rect.top = top;
        rect.bottom = top + height;
        pBid->SetRect(rect, true, false, false);
    }
}

// Empties the content but keeps the widget pointers and bHighlighted, which HighlightRow still
// needs to know which picture to remove.
void SAucRow::Clear(ERowKind kind) {
    m_pIns = nullptr;
    if (pImage != nullptr) {
        pImage->SetBackgroundImage(nullptr);
        if (kind != ERowKind::Sale) (void)pImage->LoadBackgroundImage(EMPTY_SLOT, EMPTY_SLOT_RECT);
        pImage->SetOverlayText("", OVERLAY_ALIGN, 0, WHITE, 0);
    }
    SetHintFlag(pImage, false);
    strName.clear();
    strLevel.clear();
    strTime.clear();
    strPlayer.clear();
    bidMoney = uniqueMoney = 0;
    for (ui::QvUiWidget* w : {pName, pLevel, pTime, pPlayer}) SetText(w, "");
    SetMoneyRich(pBid, 0);
    SetMoneyRich(pUnique, 0);
}

// ---- the list ----

void SAucList::Reset() {
    maxPage = curPage = onPage = offset = 0;
    selection = -1;
}

void SAucList::Fill(const std::vector<SAuctionItem>& list, bool browse, int32_t total, ERowKind kind,
                    const CGameUser* viewer) {
    const int32_t count = int32_t(list.size());
    // Own lists arrive whole, so the page is cut out here: of 100 listings page 2 holds 100 - 96 =
    // 4. A page past the end gives 0, and no row is filled.
    onPage = browse ? count : std::clamp(count - curPage * PAGE, 0, PAGE);
    if (browse) {
        maxPage = total > 0 ? (total - 1) / PAGE : 0;
    } else {
        // Pages count from 0, so this is the last page index: 48 listings give 0 and 49 give 1.
        maxPage = count > 0 ? (count - 1) / PAGE : 0;
    }
    bPrev = curPage > 0;
    bNext = maxPage > 0 && curPage < maxPage;
    SetEnabled(pPrev, bPrev);
    SetEnabled(pNext, bNext);
    bScroll = onPage > ROWS;
    if (bScroll) {
        // The largest offset that still fills all rows: a full page of 48 gives 40, showing
        // records 40 to 47.
        scrollMax = onPage - ROWS;
        int32_t position = scrollPos;
        if (ui::QvUiScrollBar* bar = Bar(pScroll)) {
            bar->SetStep(1);
            bar->SetMaxValue(scrollMax);
            // The bar may still hold a position from a longer page, so its value is brought into
            // the new range before it becomes the offset.
            position = std::clamp(bar->GetValue(), bar->GetMinValue(), scrollMax);
            bar->Show();
        }
        scrollPos = std::clamp(position, 0, scrollMax);
        offset = std::clamp(scrollPos, 0, std::max(0, (browse ? onPage : count) - 1));
    } else {
        scrollMax = 0;
        scrollPos = 0;
        offset = 0;
        SetShown(pScroll, false);
    }
    // All rows are cleared before any is filled, so rows beyond the end of a shorter page keep
    // neither old text nor an old item pointer.
    for (SAucRow& row : rows) row.Clear(kind);
    // Browse results hold just the current page and start at the offset; own lists must skip the
    // earlier pages too, so page 1 with offset 5 starts at 53.
    const int32_t first = browse ? offset : curPage * PAGE + offset;
    const int32_t shown = std::min(ROWS, onPage - offset);
    for (int32_t r = 0; r < shown; ++r) {
        const SAuctionItem& listing = list[size_t(first + r)];
        if (listing.item == nullptr) continue;   // no row from a listing without its item
        rows[size_t(r)].Fill(listing, kind, viewer);
    }
}

void SAucList::HighlightRow(int32_t row) {
    for (int32_t r = 0; r < ROWS; ++r) {
        SAucRow& each = rows[size_t(r)];
        const bool on = r == row;
        // The row to light is drawn again even if already marked, while the others are touched
        // just when their mark goes out. A row of -1 matches none and clears them all.
        if (each.bHighlighted != on || on) SetHighlight(each.pHighlight, on);
        each.bHighlighted = on;
    }
}

int32_t SAucList::RowOf(const ui::QvUiWidget* widget) const {
    if (widget == nullptr) return -1;
    for (int32_t r = 0; r < ROWS; ++r)
        if (rows[size_t(r)].pBox == widget || rows[size_t(r)].pImage == widget) return r;
    return -1;
}

void SAucList::ScrollBy(int32_t steps) {
    if (ui::QvUiScrollBar* bar = Bar(pScroll)) {
        bar->ScrollBy(steps);   // its scroll event refreshes the list
        return;
    }
    // Without a bar this moves the position alone; the offset and the rows follow at the next
    // Fill.
    scrollPos = std::clamp(scrollPos + steps, 0, scrollMax);
}

void SAucList::ScrollToMin() {
    if (ui::QvUiScrollBar* bar = Bar(pScroll)) {
        bar->ScrollToMin();
        return;
    }
    scrollPos = 0;
}

void ShowNpcPortrait(ui::QvUiWidget* widget, const CGameNpc* npc) {
    // A model id of 0 means no lookup. If no icon is found, the widget keeps the background it
    // has.
    const SModel* model = npc != nullptr && npc->GetModelId() != 0 ? GetModelRes(npc->GetModelId()) : nullptr;
    if (widget != nullptr && model != nullptr && !model->headIcon.empty())
        (void)widget->LoadBackgroundImage(model->headIcon.c_str(), nullptr);
}

}  // namespace auc
