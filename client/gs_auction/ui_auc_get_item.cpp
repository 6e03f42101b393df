/*
 * Shows the local player's auction storage a page at a time and asks the auction system to hand
 * over the chosen entry. Init binds the widgets by path and attaches the handlers, and
 * ReleaseWidgets undoes both. Show and Refresh go through Fill, which settles the page number,
 * copies that page's entries into the slots and drops the selection. A slot click then leads to
 * SelectSlot, which stores an index into the whole list, and OnGet checks that index against the
 * list again before it sends a request.
 */
#include "ui_auc_get_item.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "client_world_layer.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_auction.h"
#include "gs_auction_clt.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "misc_formatter.h"
#include "qv_clock.h"
#include "qvui_desktop.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"

QV_EVENT_MAP_NONE(CUiAucGetItem)
QV_OBJECT_IMPLEMENT(CUiAucGetItem, IUiGameWidget, 0);

namespace collect_parts {

// Positions in the list built by Paths, so the two must keep the same order. W_SLOTS is where the
// first slot's widgets begin.
enum : size_t { W_FRAME, W_GET, W_PREV, W_NEXT, W_SLOTS };
constexpr size_t SLOT_PARTS = 6;
constexpr uint32_t OVERLAY_ALIGN = 0x20002;

IClientUi* ClientUi() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetUi() : nullptr;
}

ui::QvUiDesktop* RunningDesktop() {
    IClientUi* clientUi = ClientUi();
    return clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
}

// Gives 4 window paths and then 6 for each of the 8 slots, 52 in all. Widget names count from 1,
// while m_aSlots counts from 0.
std::vector<std::string> Paths() {
    const std::string base = CUiAucGetItem::FRAME;
    std::vector<std::string> p = {base, base + ".btnGet", base + ".Previous", base + ".Next"};
    for (int32_t i = 1; i <= CUiAucGetItem::SLOTS; ++i) {
        const std::string n = std::to_string(i);
        const std::string box = base + ".labItem" + n;
        p.push_back(box);
        p.push_back(box + ".lbShowItem" + n);
        p.push_back(box + ".btnItemImg" + n);
        p.push_back(box + ".labItemName" + n);
        p.push_back(box + ".labItemDesc" + n);
        p.push_back(box + ".labItemRemainTime" + n);
    }
    return p;
}

}  // namespace collect_parts
using namespace collect_parts;

CUiAucGetItem::CUiAucGetItem() : CUiAucGetItem(RunningDesktop(), GetAuctionClt()) {}

CUiAucGetItem::CUiAucGetItem(ui::QvUiDesktop* desktop, CGameSystemAuction_Clt* system)
    : m_pDesktop(desktop), m_pSystem(system) {}

CUiAucGetItem::~CUiAucGetItem() { ReleaseWidgets(); }

// Fails only when the widgets can't be found, before any handler is attached. With a null desktop
// the binding is skipped, the state is still reset and the result is true.
bool CUiAucGetItem::Init() {
    if (m_pDesktop != nullptr) {
        if (!m_Widgets.Find(m_pDesktop, Paths(), "auction collection window")) return false;
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RegisterFrame(FRAME);
        using C = CUiAucGetItem;
        for (int32_t i = 0; i < SLOTS; ++i) {
            // For i = 2 this is 4 + 2 * 6 = 16, so the box is at 16 and the time label at 21.
            const size_t at = W_SLOTS + size_t(i) * SLOT_PARTS;
            SSlot& slot = m_aSlots[size_t(i)];
            slot.pBox = m_Widgets[at];
            slot.pHighlight = m_Widgets[at + 1];
            slot.pImage = m_Widgets[at + 2];
            slot.pName = m_Widgets[at + 3];
            slot.pDesc = m_Widgets[at + 4];
            slot.pTime = m_Widgets[at + 5];
            slot.pImage->ModifyFlag(ui::Flag::Hint, 0);
            slot.pBox->ModifyFlag(ui::Flag::MouseEvent | ui::Flag::MouseMove, 0);
            slot.pBox->Show();
            slot.pBox->EventLClick.Attach(ui::UiDelegate(this, &C::OnSlotClick));
            // The image shares the box's handler, so a click on either selects the slot.
            slot.pImage->EventLClick.Attach(ui::UiDelegate(this, &C::OnSlotClick));
            slot.pImage->EventHint.Attach(ui::UiDelegate(this, &C::OnSlotHint));
        }
        m_Widgets[W_FRAME]->EventHide.Attach(ui::UiDelegate(this, &C::OnHideFrame));
        m_Widgets[W_PREV]->EventLClick.Attach(ui::UiDelegate(this, &C::OnPrevClick));
        m_Widgets[W_NEXT]->EventLClick.Attach(ui::UiDelegate(this, &C::OnNextClick));
        m_Widgets[W_GET]->EventLClick.Attach(ui::UiDelegate(this, &C::OnGetClick));
        if (IClientUi* clientUi = ClientUi()) {
            clientUi->AddEscapeWindow(m_Widgets[W_FRAME]);
            // Remembered so that ReleaseWidgets takes the frame off the escape list only if it was
            // put there.
            m_bEscapeJoined = true;
        }
        m_Widgets[W_FRAME]->HideNow();
    }
    m_bShown = false;
    m_bGet = false;
    auc::SetEnabled(m_Widgets[W_GET], false);
    m_nSelection = -1;
    m_nPage = 0;
    return true;
}

// Detaching needs the widget pointers, so it comes before ReleaseAll. The delegates carry this
// object's address and must not outlive it, which is why the destructor calls here.
void CUiAucGetItem::ReleaseWidgets() {
    if (!m_Widgets.Bound()) return;
    using C = CUiAucGetItem;
    for (SSlot& slot : m_aSlots) {
        slot.pBox->EventLClick.Detach(ui::UiDelegate(this, &C::OnSlotClick));
        slot.pImage->EventLClick.Detach(ui::UiDelegate(this, &C::OnSlotClick));
        slot.pImage->EventHint.Detach(ui::UiDelegate(this, &C::OnSlotHint));
        slot = SSlot{};
    }
    m_Widgets[W_FRAME]->EventHide.Detach(ui::UiDelegate(this, &C::OnHideFrame));
    m_Widgets[W_PREV]->EventLClick.Detach(ui::UiDelegate(this, &C::OnPrevClick));
    m_Widgets[W_NEXT]->EventLClick.Detach(ui::UiDelegate(this, &C::OnNextClick));
    m_Widgets[W_GET]->EventLClick.Detach(ui::UiDelegate(this, &C::OnGetClick));
    if (m_bEscapeJoined) {
        if (IClientUi* clientUi = ClientUi()) clientUi->RemoveEscapeWindow(m_Widgets[W_FRAME]);
        m_bEscapeJoined = false;
    }
    m_Widgets.ReleaseAll();
}

// A bound frame is asked directly, as it can be hidden without a call to Hide; m_bShown answers
// only when there are no widgets.
bool CUiAucGetItem::IsShown() const { return m_Widgets.Bound() ? m_Widgets[W_FRAME]->IsVisible() : m_bShown; }

void CUiAucGetItem::Refresh() {
    if (!IsShown()) return;
    Fill();
    auc::SetShown(m_Widgets[W_FRAME], true);
}

// Filled first, so the frame doesn't appear with old contents.
void CUiAucGetItem::Show() {
    Fill();
    m_bShown = true;
    auc::SetShown(m_Widgets[W_FRAME], true);
}

// With widgets bound, the state is reset through the frame's hide event. Without them no event
// comes, so AfterHide is called here, and only if the window was shown.
void CUiAucGetItem::Hide() {
    const bool was = m_bShown;
    m_bShown = false;
    if (m_Widgets.Bound()) {
        m_Widgets[W_FRAME]->Hide();   // OnHideFrame
    } else if (was) {
        AfterHide();
    }
}

void CUiAucGetItem::OnHideFrame(ui::QvUiWidget*, ui::SUiEventArgs*) { AfterHide(); }

// The NPC id is cleared as well, so it has to be set again for the next opening, which starts on
// the first page.
void CUiAucGetItem::AfterHide() {
    m_bShown = false;
    m_nNpcId = 0;
    m_nPage = 0;
    m_nSelection = -1;
}

std::string CUiAucGetItem::DaysLeftText(uint32_t limitTime, uint32_t now) {
    // Widened to signed 64 bits so that a limit already past doesn't wrap to a huge number. The
    // division drops part days: 200000 seconds left gives 2, and 86399 gives 0, the "less than one
    // day" text.
    const int64_t days = (int64_t(limitTime) - int64_t(now)) / SECONDS_PER_DAY;
    if (days == 0) return auc::Text("msg_auc_lessthan_oneday");
    char buffer[128] = {};
    (void)FormatText(buffer, sizeof buffer, auc::Text("msg_auc_remain_days"), int32_t(days));
    return buffer;
}

// A null entry empties the slot. Everything is cleared first, so nothing from the page shown
// before remains.
void CUiAucGetItem::FillSlot(SSlot& slot, const SAuctionStorageItem* entry, uint32_t now) {
    slot.m_dwMoney = 0;
    slot.m_pIns = nullptr;
    slot.strIcon.clear();
    slot.strName.clear();
    slot.strDesc.clear();
    slot.strTime.clear();
    uint32_t colour = auc::WHITE;
    // These two tests match SSlot::Holds, so a slot that is left empty can't be selected.
    const bool item = entry != nullptr && entry->type == SAuctionStorageItem::TYPE_ITEM && entry->item != nullptr;
    const bool money = entry != nullptr && entry->type == SAuctionStorageItem::TYPE_MONEY && entry->money != 0;
    std::string overlay;
    if (item) {
        // Borrowed from the storage entry, so the slot must be filled again once that list
        // changes.
        slot.m_pIns = entry->item.get();
        CGsItem* items = GetItemSystem();
        // Without a class row the icon and name stay empty, but the slot still holds the item and
        // can be collected.
        const CItemClass* row = items != nullptr ? items->FindItemClass(slot.m_pIns->GetClassId()) : nullptr;
        if (row != nullptr) {
            slot.strIcon = row->Icon;
            slot.strName = row->Name;
            if (row->m_bCountable) overlay = std::to_string(int32_t(slot.m_pIns->m_Count));
        }
        colour = GetItemColor(slot.m_pIns);
    } else if (money) {
        slot.m_dwMoney = entry->money;
        std::string g, s, c;
        auc::SplitMoney(entry->money, g, s, c);
        const std::string gold = auc::Text("msg_mail_const_gold"), silver = auc::Text("msg_mail_const_silver"),
                          copper = auc::Text("msg_mail_const_bronze");
        // The highest part that isn't "0" picks the icon and starts the name; lower parts are kept
        // even when zero. With g "0", s "3" and c "0" the name reads 3 silver 0 copper, in the
        // localized words.
        if (g != "0") {
            slot.strIcon = "ui/textures/ic_gold_1.bmp";
            slot.strName = g + gold + s + silver + c + copper;
        } else if (s != "0") {
            slot.strIcon = "ui/textures/ic_ag_1.bmp";
            slot.strName = s + silver + c + copper;
        } else {
            slot.strIcon = "ui/textures/Money.tga";
            slot.strName = c + copper;
        }
    }
    if (item || money) {
        slot.strDesc = entry->description;
        slot.strTime = DaysLeftText(entry->limitTime, now);
    }
    if (slot.pImage != nullptr) {
        // Cleared first, so an empty slot doesn't keep the picture of the entry before it.
        slot.pImage->SetBackgroundImage(nullptr);
        if (!slot.strIcon.empty()) (void)slot.pImage->LoadBackgroundImage(slot.strIcon.c_str(), nullptr);
        slot.pImage->SetOverlayText(overlay.c_str(), OVERLAY_ALIGN, 0, auc::WHITE, 0);
    }
    auc::SetHintFlag(slot.pImage, item);
    auc::SetText(slot.pName, slot.strName);
    if (slot.pName != nullptr) slot.pName->SetTextColor(colour);
    // Labels, never rich text: the description is the server's text shown as written.
    auc::SetText(slot.pDesc, slot.strDesc);
    auc::SetText(slot.pTime, slot.strTime);
}

// With no local data it returns early and leaves slots, page and selection as they were.
void CUiAucGetItem::Fill() {
    SAuctionUserData* data = m_pSystem != nullptr ? m_pSystem->GetLocalData() : nullptr;
    if (data == nullptr) return;
    const int32_t n = int32_t(data->m_Storage.size());
    // A page past the entries (collected while away) falls back to the last one.
    while (m_nPage > 0 && m_nPage * SLOTS >= n) --m_nPage;
    // With 17 entries, page 1 has a next page because 16 < 17, and page 2 has none because 24 is
    // past the end.
    m_bNext = m_nPage * SLOTS + SLOTS < n;
    m_bPrev = m_nPage > 0;
    auc::SetShown(m_Widgets[W_NEXT], m_bNext);
    auc::SetShown(m_Widgets[W_PREV], m_bPrev);
    const uint32_t now = uint32_t(qv_base::qvNowSeconds);
    for (int32_t i = 0; i < SLOTS; ++i) {
        const int32_t index = m_nPage * SLOTS + i;
        // Slots past the end get null: with 17 entries, page 2 fills slot 0 from index 16 and
        // empties the other seven.
        FillSlot(m_aSlots[size_t(i)], index < n ? &data->m_Storage[size_t(index)] : nullptr, now);
    }
    // The old index may now point at a different entry, so the player has to choose again.
    Deselect();
}

void CUiAucGetItem::Deselect() {
    m_nSelection = -1;
    for (SSlot& slot : m_aSlots) auc::SetHighlight(slot.pHighlight, false);
    m_bGet = false;
    auc::SetEnabled(m_Widgets[W_GET], false);
}

// An empty or out-of-range slot is ignored and the current selection stays. The stored index
// counts across pages: slot 3 on page 1 is 1 * 8 + 3 = 11.
void CUiAucGetItem::SelectSlot(int32_t i) {
    if (i < 0 || i >= SLOTS || !m_aSlots[size_t(i)].Holds()) return;
    for (SSlot& slot : m_aSlots) auc::SetHighlight(slot.pHighlight, false);
    auc::SetHighlight(m_aSlots[size_t(i)].pHighlight, true);
    m_nSelection = m_nPage * SLOTS + i;
    m_bGet = true;
    auc::SetEnabled(m_Widgets[W_GET], true);
}

void CUiAucGetItem::OnSlotClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int32_t i = 0; i < SLOTS; ++i)
        if (sender != nullptr && (m_aSlots[size_t(i)].pBox == sender || m_aSlots[size_t(i)].pImage == sender))
            SelectSlot(i);
}

// The tip is built when the hint is asked for, and only for a slot holding an item; money and
// empty slots are passed over.
void CUiAucGetItem::OnSlotHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CGsItemClt* items = GetItemClt();
    for (const SSlot& slot : m_aSlots) {
        if (sender == nullptr || slot.pImage != sender || slot.m_pIns == nullptr || items == nullptr) continue;
        ui::QvUiRichText rich;
        items->BuildItemTip(rich, GetUser(), const_cast<CItemInstance*>(slot.m_pIns), nullptr, nullptr, false);
        sender->SetHintRichText(&rich);
    }
}

// No upper check here, because Fill brings a page past the end back to the last one.
void CUiAucGetItem::OnNext() {
    ++m_nPage;
    Refresh();
}

void CUiAucGetItem::OnPrev() {
    if (m_nPage > 0) --m_nPage;
    Refresh();
}

// The list may have shrunk since the slot was chosen, so the index is tested against its present
// size.
void CUiAucGetItem::OnGet() {
    SAuctionUserData* data = m_pSystem != nullptr ? m_pSystem->GetLocalData() : nullptr;
    if (data == nullptr || m_nSelection < 0 || m_nSelection >= int32_t(data->m_Storage.size())) return;
    const SAuctionStorageItem& entry = data->m_Storage[size_t(m_nSelection)];
    if (entry.type == SAuctionStorageItem::TYPE_NONE) return;
    if (entry.type == SAuctionStorageItem::TYPE_ITEM) {
        // Only items need a free bag slot; money skips this test. A missing user or container
        // counts as no room.
        CGameUser* user = GetUser();
        CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
        if (bags == nullptr || bags->GetFreeSlotCount(true, false) < 1) {
            auc::SystemLine("msg_auc_notenough_size", auc::CHAT_FLAGS_COLLECT);
            return;
        }
    }
    (void)m_pSystem->RequestCollect(entry.storageItemId);
    // Clears the selection and disables the button, so another click can't repeat the request
    // until a slot is chosen again. The entry itself isn't removed from the list here.
    Deselect();
}
