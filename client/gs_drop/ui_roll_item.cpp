/*
 * Runs ten separate roll windows, each owning one offer until it is answered. AddRoll checks an
 * offer, puts it into a slot and shows that window; Tick moves the time bars and hides windows
 * whose time has passed. Roll, cancel and timeout do not answer by themselves: they hide the slot,
 * and the hide leads to OnSlotHide, which sends the answer according to bRolled and frees the
 * offer. Without widgets the path is the same, with bShown in place of the frame's visibility and
 * HideSlot calling OnSlotHide directly.
 */
#include "ui_roll_item.h"

#include "business_rule_clt.h"
#include "client_world_layer.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_npc_drop.h"
#include "gs_npc_drop_clt.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_progress_bar.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"

QV_EVENT_MAP_NONE(CUiRollItem)
// Made by the drop system with its desktop, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiRollItem, IUiGameWidget, 0);

namespace {

const CItemClass* OfferClassOf(const CItemInstance* item) {
    CBusinessRuleClt rule;
    CGsItem* items = rule.GetItemSystem();
    if (items == nullptr) items = GetItemSystem();
    return item != nullptr && items != nullptr ? items->FindItemClass(item->GetClassId()) : nullptr;
}

template <class T>
void ReleaseSlotRef(T*& widget) {
    if (widget != nullptr) widget->Release();
    widget = nullptr;
}

}  // namespace

CUiRollItem::CUiRollItem(CGsNpcDropClt& owner, ui::QvUiDesktop* desktop) : m_Owner(owner), m_pDesktop(desktop) {}

CUiRollItem::~CUiRollItem() { ReleaseWidgets(); }

// Without a desktop there is nothing to find and the slots work from their own fields. Otherwise
// windows are bound one by one, so a failure at window 5 must also undo windows 1 to 4, which
// ReleaseWidgets does.
bool CUiRollItem::Init() {
    if (m_pDesktop == nullptr) return true;
    const auto find = [this](const std::string& path, ui::QvUiWidget*& slot) {
        if (m_pDesktop->FindWidget(path.c_str(), &slot) && slot != nullptr) return true;
        slot = nullptr;
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("roll windows: no widget [%s] in the layout\n", path.c_str());
        return false;
    };
    using C = CUiRollItem;
    for (int32_t s = 0; s < SLOTS; ++s) {
        SRollSlot& slot = m_aSlots[size_t(s)];
        const std::string frame = "layWorld.frmRollItem" + std::to_string(s + 1);
        ui::QvUiWidget* progress = nullptr;
        const bool found = find(frame, slot.pFrame) && find(frame + ".btItemPic", slot.pItemPic) &&
                           find(frame + ".lbItemName", slot.pItemName) && find(frame + ".btRoll", slot.pRoll) &&
                           find(frame + ".btCancel", slot.pCancel) && find(frame + ".prgRollItem", progress);
        // The cast adds no reference: pProgress takes over the one FindWidget gave. When the
        // widget is of another type no slot field holds it, so it has to be released here.
        slot.pProgress = dynamic_cast<ui::QvUiProgressBar*>(progress);
        if (progress != nullptr && slot.pProgress == nullptr) {
            progress->Release();
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("roll windows: [%s.prgRollItem] is not a progress bar\n", frame.c_str());
        }
        if (!found || slot.pProgress == nullptr) {
            ReleaseWidgets();
            return false;
        }
        slot.pRoll->EventLClick.Attach(ui::UiDelegate(this, &C::OnRollClick));
        slot.pCancel->EventLClick.Attach(ui::UiDelegate(this, &C::OnCancelClick));
        slot.pItemPic->EventHint.Attach(ui::UiDelegate(this, &C::OnPicHint));
        slot.pFrame->EventHide.Attach(ui::UiDelegate(this, &C::OnFrameHide));
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RegisterFrame(frame.c_str());
    }
    return true;
}

// Hide handlers come off before the frames are released, so no answer can be sent from here.
// Offers still waiting are freed without one.
void CUiRollItem::ReleaseWidgets() {
    using C = CUiRollItem;
    for (SRollSlot& slot : m_aSlots) {
        if (slot.pRoll != nullptr) slot.pRoll->EventLClick.Detach(ui::UiDelegate(this, &C::OnRollClick));
        if (slot.pCancel != nullptr) slot.pCancel->EventLClick.Detach(ui::UiDelegate(this, &C::OnCancelClick));
        if (slot.pItemPic != nullptr) slot.pItemPic->EventHint.Detach(ui::UiDelegate(this, &C::OnPicHint));
        if (slot.pFrame != nullptr) slot.pFrame->EventHide.Detach(ui::UiDelegate(this, &C::OnFrameHide));
        ReleaseSlotRef(slot.pFrame);
        ReleaseSlotRef(slot.pItemPic);
        ReleaseSlotRef(slot.pItemName);
        ReleaseSlotRef(slot.pRoll);
        ReleaseSlotRef(slot.pCancel);
        ReleaseSlotRef(slot.pProgress);
        slot.pItem.reset();
        slot.bShown = false;
        slot.nRollId = 0;
        slot.bRolled = false;
    }
}

bool CUiRollItem::IsSlotShown(int32_t slot) const {
    if (slot < 0 || slot >= SLOTS) return false;
    const SRollSlot& s = m_aSlots[size_t(slot)];
    return s.pFrame != nullptr ? s.pFrame->IsVisible() : s.bShown;
}

// Refuses before it touches a slot, so a bad offer disturbs no window; it is freed on return, as
// the pointer is passed by value. With windows 1 and 3 shown, window 2 takes the offer. The slot
// is filled before it is shown, so the old item never appears.
bool CUiRollItem::AddRoll(int32_t rollId, std::unique_ptr<SDropItem> item) {
    if (item == nullptr || item->m_wKind != SDropItem::KIND_ITEM || item->m_pItem == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("roll %d refused: the offer holds no item\n", rollId);
        return false;
    }
    int32_t index = 0;
    while (index < SLOTS && IsSlotShown(index)) ++index;
    if (index == SLOTS) index = 0;
    SRollSlot& slot = m_aSlots[size_t(index)];
    SetSlotItem(slot, std::move(item));
    slot.nRollId = rollId;
    ShowSlot(index);
    return true;
}

void CUiRollItem::SetSlotItem(SRollSlot& slot, std::unique_ptr<SDropItem> item) {
    // Window 1's offer gives way unanswered; it is freed here.
    slot.pItem = std::move(item);
    // Pass is the default: unless OnClickRoll sets the flag, any way of closing the window answers
    // with false.
    slot.bRolled = false;
    const CItemClass* row = OfferClassOf(slot.pItem->m_pItem.get());
    slot.strImage = row != nullptr ? row->Icon : std::string();
    slot.strName = row != nullptr ? row->Name : std::string();
    slot.dValue = 1.0;
    if (slot.pItemPic != nullptr) {
        slot.pItemPic->SetBackgroundImage(nullptr);
        if (!slot.strImage.empty()) (void)slot.pItemPic->LoadBackgroundImage(slot.strImage.c_str(), nullptr);
        slot.pItemPic->ModifyFlag(ui::Flag::Hint, 0);
    }
    if (slot.pItemName != nullptr) slot.pItemName->SetText(slot.strName.c_str());
    if (slot.pProgress != nullptr) slot.pProgress->SetValue(1.0);
}

// The offer carries its start and length in seconds. With start 100 and length 60, now = 130 gives
// (160 - 130) / 60 = 0.5; at 160 the bar is empty but the window is still open, and at 161 it
// closes.
void CUiRollItem::Tick(uint32_t nowSeconds) {
    for (int32_t s = 0; s < SLOTS; ++s) {
        SRollSlot& slot = m_aSlots[size_t(s)];
        if (!IsSlotShown(s) || slot.pItem == nullptr) continue;
        const int64_t start = slot.pItem->m_nServerValueC;
        const int64_t duration = slot.pItem->m_nServerValueD;
        const int64_t now = int64_t(nowSeconds);
        // An offer without a time (or a negative one) is answered as a pass
        // at once: there is no time to show.
        if (duration <= 0 || start + duration < now) {
            HideSlot(s);
            continue;
        }
        double value = double(start + duration - now) / double(duration);
        // The upper limit matters when now is before the start: start 100, length 60 and now 90
        // give 70 / 60, which is cut to a full bar.
        value = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
        slot.dValue = value;
        if (slot.pProgress != nullptr) slot.pProgress->SetValue(value);
    }
}

void CUiRollItem::ShowSlot(int32_t slot) {
    SRollSlot& s = m_aSlots[size_t(slot)];
    s.bShown = true;
    if (s.pFrame != nullptr) s.pFrame->Show();
}

// With a frame, its hide event brings the call to OnSlotHide. Without one, bShown keeps a slot
// that is already hidden from being handled again.
void CUiRollItem::HideSlot(int32_t slot) {
    SRollSlot& s = m_aSlots[size_t(slot)];
    if (s.pFrame != nullptr) {
        s.pFrame->Hide();   // OnSlotHide through the frame's event
        return;
    }
    if (!s.bShown) return;
    s.bShown = false;
    OnSlotHide(slot);
}

void CUiRollItem::OnClickRoll(int32_t slot) {
    if (slot < 0 || slot >= SLOTS) return;
    // Must be set before HideSlot, because the hide reaches OnSlotHide, which reads the flag for
    // the answer.
    m_aSlots[size_t(slot)].bRolled = true;
    HideSlot(slot);
}

void CUiRollItem::OnClickCancel(int32_t slot) {
    if (slot < 0 || slot >= SLOTS) return;
    m_aSlots[size_t(slot)].bRolled = false;
    HideSlot(slot);
}

// The one place where an answer is sent. The offer is moved out of the slot before sending, so a
// second hide finds none and sends nothing. The answer is built from the offer's own fields, not
// from nRollId.
void CUiRollItem::OnSlotHide(int32_t slot) {
    if (slot < 0 || slot >= SLOTS) return;
    SRollSlot& s = m_aSlots[size_t(slot)];
    s.bShown = false;
    if (s.pItem != nullptr) {
        std::unique_ptr<SDropItem> offer = std::move(s.pItem);
        m_Owner.SendUserRoll(offer->m_nServerValueA, offer->m_nId, s.bRolled);
    }
    s.bRolled = false;
    s.nRollId = 0;
}

// Builds the tip when it is asked for, from the offer in the slot at that moment. Without a
// picture widget it still reports whether there is an item to describe.
bool CUiRollItem::OnItemHint(int32_t slot) {
    if (slot < 0 || slot >= SLOTS) return false;
    SRollSlot& s = m_aSlots[size_t(slot)];
    if (s.pItem == nullptr || s.pItem->m_pItem == nullptr) return false;
    CGsItemClt* items = GetItemClt();
    if (s.pItemPic != nullptr && items != nullptr) {
        ui::QvUiRichText tip;
        items->BuildItemTip(tip, m_Owner.GetHost().GetUser(), s.pItem->m_pItem.get(), nullptr, nullptr, false);
        s.pItemPic->SetHintRichText(&tip);
    }
    return true;
}

// The member pointer says which widget of a slot to compare, so one search serves frames, pictures
// and both buttons. No match gives -1, which the handlers' range checks reject.
int32_t CUiRollItem::SlotOf(const ui::QvUiWidget* sender, ui::QvUiWidget* SRollSlot::*part) const {
    for (int32_t s = 0; s < SLOTS; ++s)
        if (m_aSlots[size_t(s)].*part == sender) return s;
    return -1;
}

void CUiRollItem::OnFrameHide(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    OnSlotHide(SlotOf(sender, &SRollSlot::pFrame));
}
void CUiRollItem::OnRollClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    OnClickRoll(SlotOf(sender, &SRollSlot::pRoll));
}
void CUiRollItem::OnCancelClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    OnClickCancel(SlotOf(sender, &SRollSlot::pCancel));
}
void CUiRollItem::OnPicHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    (void)OnItemHint(SlotOf(sender, &SRollSlot::pItemPic));
}
