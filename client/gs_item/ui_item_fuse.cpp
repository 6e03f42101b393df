/*
 * Runs the window that fuses a source item into a target item and shows the outcome beforehand.
 * Dropped items are kept as two runtime ids, and Refresh redraws the slots and rebuilds the
 * preview from them. Pressing OK runs CheckFuse and then either sends the request or first asks
 * for confirmation, in which case the answer comes back through OnFuseConfirmed and is checked
 * again. ShowResult closes the round by emptying both slots. Init has to succeed before the window
 * can be shown.
 */
#include "ui_item_fuse.h"

#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_owner.h"
#include "gs_item_system.h"
#include "gs_item_tip.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"

#include <algorithm>

QV_EVENT_MAP_NONE(CUiItemFuse)
QV_OBJECT_IMPLEMENT(CUiItemFuse, IUiGameWidget, 0);

namespace {

// Accepts a null item, or one without a class, and answers false, so callers can pass a drop
// result unchecked.
bool IsFuseTrump(const CItemInstance* item) {
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    return cls != nullptr && (cls->m_Type == 1 || cls->m_Type == 2);
}

}  // namespace

CUiItemFuse::CUiItemFuse() : m_Craft(ui::QvUiDesktop::GetRunning(), GetItemClt(), "fuse window") {}

CUiItemFuse::CUiItemFuse(ui::QvUiDesktop& desktop, CGsItemClt& system) : m_Craft(&desktop, &system, "fuse window") {}

// Release needs m_Craft and the widget pointers, so it runs before the members are destroyed.
CUiItemFuse::~CUiItemFuse() { Release(); }

// Stops before any handler is attached if a widget is missing; the later lines use the pointers
// without testing them.
bool CUiItemFuse::Init() {
    if (!m_Craft.IsReady()) return false;
    bool found = true;
    const struct {
        const char* path;
        ui::QvUiWidget** slot;
    } binds[] = {
        {"layWorld.frmBlend", &m_pFrame},
        {"layWorld.frmBlend.btPracticeLeft", &m_pSourceSlot},
        {"layWorld.frmBlend.btPracticeRight", &m_pTargetSlot},
        {"layWorld.frmBlend.btPracticePic", &m_pPreviewSlot},
        {"layWorld.frmBlend.btOK", &m_pOk},
        {"layWorld.frmBlend.btCancel", &m_pCancel},
        {"layWorld.frmBlend.lbPracticeTip", &m_pTip},
    };
    // Bind is called before found is looked at, so one missing widget does not keep the others
    // from being tried.
    for (const auto& bind : binds) found = m_Craft.Bind(bind.path, *bind.slot) && found;
    if (!found) {
        Release();
        return false;
    }
    m_pFrame->Hide();
    using C = CUiItemFuse;
    m_pOk->EventLClick.Attach(ui::UiDelegate(this, &C::OnOK));
    m_pCancel->EventLClick.Attach(ui::UiDelegate(this, &C::OnCancel));
    m_pFrame->EventDragIn.Attach(ui::UiDelegate(this, &C::OnFrameDrop));
    m_pPreviewSlot->EventHint.Attach(ui::UiDelegate(this, &C::OnHint));
    m_Craft.LoadImages(false);
    // Both slots use the same handlers, which compare the sender to know which one was meant.
    for (ui::QvUiWidget* slot : {m_pSourceSlot, m_pTargetSlot}) {
        slot->EventDragIn.Attach(ui::UiDelegate(this, &C::OnSlotDrop));
        slot->EventDragEnd.Attach(ui::UiDelegate(this, &C::OnDragOut));
        slot->EventHint.Attach(ui::UiDelegate(this, &C::OnHint));
        m_Craft.SetupSlot(slot);
        slot->ModifyFlag(CUiItemCraft::FLAG_DROP, 0);
    }
    // The listeners are optional: with no broadcast the window works, but bag changes do not
    // redraw it.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        m_Craft.Keep(broadcast->AddListener(&g_evbag_item_update, this, &C::OnBagItemUpdate));
        m_Craft.Keep(broadcast->AddListener(&g_evbag_item_removed, this, &C::OnBagItemRemoved));
    }
    m_Craft.JoinEscape(m_pFrame);
    m_pFrame->ModifyFlag(CUiItemCraft::FLAG_DROP, 0);
    m_bPreviewGlow = false;
    return true;
}

// Init calls this too when binding fails, so some of the pointers handed over may still be null.
void CUiItemFuse::Release() {
    m_pPreview.reset();
    const ui::SUiDelegate mine = ui::UiDelegate(this, &CUiItemFuse::OnOK);
    m_Craft.Release(&mine, {&m_pFrame, &m_pSourceSlot, &m_pTargetSlot, &m_pPreviewSlot, &m_pOk, &m_pCancel, &m_pTip});
}

bool CUiItemFuse::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

// Returns early when the window is already open, which keeps the placed items. Otherwise both ids
// are zeroed before the first draw, so nothing from the last session shows.
void CUiItemFuse::Show() {
    if (m_pFrame == nullptr || IsVisible()) return;
    m_dwSource = m_dwTarget = 0;
    m_Craft.ShowFrame(m_pFrame);
    Refresh();
    m_pPreview.reset();
}

void CUiItemFuse::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

void CUiItemFuse::Refresh() {
    if (m_pFrame == nullptr) return;
    // The flags handed to DrawSlot for both slots, covering dragging the item out again and
    // showing its hint.
    constexpr uint32_t PRESENT = CUiItemCraft::FLAG_DRAG_OUT | CUiItemCraft::FLAG_HINT;
    m_Craft.DrawSlot(m_pSourceSlot, m_dwSource, PRESENT);
    m_Craft.DrawSlot(m_pTargetSlot, m_dwTarget, PRESENT);
    m_pTip->SetText(TipText("MSG_ITEM_UPDATE_HINT"));
    UpdatePreview();
    m_Craft.RefreshHovered({m_pSourceSlot, m_pTargetSlot});
}

// Answers false when the bags or their owner rules are absent, so without rules there is neither a
// binding preview nor a confirm question.
bool CUiItemFuse::IsNimbusLock() const {
    CItemContainer* bags = m_Craft.Bags();
    const IItemOwner* rules = bags != nullptr ? bags->GetOwnerRules() : nullptr;
    return rules != nullptr && rules->IsTrumpNimbusLock();
}

// The result is the target's clone with the source's growth written over it: level, upgrade level
// and talents come from the source, while the smithing level depends on both. The real items are
// not changed.
void CUiItemFuse::UpdatePreview() {
    m_pPreview.reset();
    CItemContainer* bags = m_Craft.Bags();
    if (bags != nullptr && m_dwSource != 0 && m_dwTarget != 0 && bags->CanFuse(m_dwSource, m_dwTarget)) {
        const CItemInstance* source = m_Craft.Find(m_dwSource);
        const CItemInstance* target = m_Craft.Find(m_dwTarget);
        if (source != nullptr && target != nullptr) m_pPreview = m_Craft.System().CloneItem(target);
        // A clone exists only if source and target were both found, so both can be dereferenced
        // inside this block.
        if (m_pPreview) {
            m_pPreview->m_Level = source->m_Level;
            m_pPreview->SetUpgradeLevel(source->m_UpgradeLevel);
            const int32_t top = GetItemSmithingSettings().ItemMaxSmithingLevel;
            // Takes the higher smithing level of the two, capped by the setting. With source 3,
            // target 7 and a cap of 5, max gives 7 and min gives 5. A negative cap counts as 0, so
            // the result cannot fall below zero before the narrowing cast.
            const int32_t most = std::min<int32_t>(std::max(source->m_SmithingLevel, target->m_SmithingLevel),
                                                   std::max(0, top));
            // Remembered for OnHint, which passes it on when it builds the preview's tip.
            m_bPreviewGlow = most != 0;
            m_pPreview->SetSmithingLevel(uint8_t(most));
            // Ids and levels are copied as a pair from the same item; taking one list without the
            // other would mix two items' talents.
            m_pPreview->m_TalentIds = source->m_TalentIds;
            m_pPreview->m_TalentLevels = source->m_TalentLevels;
            if (IsNimbusLock()) m_pPreview->m_Bind = 1;
        }
    }
    auto* preview = dynamic_cast<ui::QvUiButton*>(m_pPreviewSlot);
    const CItemClass* cls = m_pPreview ? m_pPreview->GetItemClass() : nullptr;
    ui::IUiImageFactory* images = m_Craft.Desktop().GetImageFactory();
    // No preview, or a clone without a class, leads to the other branch: the icon and the hint
    // flag are both cleared.
    if (cls != nullptr) {
        m_pPreviewSlot->ModifyFlag(CUiItemCraft::FLAG_HINT, 0);
        ui::IUiImage* icon = images != nullptr && !cls->Icon.empty() ? images->LoadImage(cls->Icon.c_str()) : nullptr;
        if (preview != nullptr) preview->SetNormalImage(icon);
        if (icon != nullptr) icon->Release();   // the button holds its own reference
    } else {
        m_pPreviewSlot->ModifyFlag(0, CUiItemCraft::FLAG_HINT);
        if (preview != nullptr) preview->SetNormalImage(nullptr);
    }
}

// Checks the type itself, unlike PlaceTarget, and reports a wrong one without touching the slots.
void CUiItemFuse::PlaceSource(const CUiItemCraft::SDropped& dropped) {
    if (dropped.item == nullptr) return;
    if (!IsFuseTrump(dropped.item)) return m_Craft.Report("MSG_ITEMFUSE_ERROR4");
    m_dwSource = dropped.item->m_RuntimeId;
    // A shown preview was of the old source: its target goes with it.
    if (m_pPreview) m_dwTarget = 0;
    Refresh();
}

void CUiItemFuse::PlaceTarget(const CUiItemCraft::SDropped& dropped) {
    // Whether the target fits is the rule check's.
    if (dropped.item == nullptr) return;
    m_dwTarget = dropped.item->m_RuntimeId;
    Refresh();
}

void CUiItemFuse::OnSlotDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    if (sender == m_pSourceSlot) PlaceSource(m_Craft.Dropped(args, true));
    else if (sender == m_pTargetSlot) PlaceTarget(m_Craft.Dropped(args, false));
}

// Fills the first empty slot, source before target, and does nothing once both are set; replacing
// an item then takes a drop on its slot. Types other than 1 and 2 are ignored without a message
// here.
void CUiItemFuse::OnFrameDrop(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    if (m_dwSource != 0 && m_dwTarget != 0) return;
    const CUiItemCraft::SDropped dropped = m_Craft.Dropped(args, true);
    if (!IsFuseTrump(dropped.item)) return;
    if (m_dwSource == 0) PlaceSource(dropped);
    else PlaceTarget(dropped);
}

// An unknown sender returns before Refresh. For the two slots only the id is cleared, and the
// redraw then removes the preview, which needs both ids.
void CUiItemFuse::OnDragOut(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == m_pSourceSlot) m_dwSource = 0;
    else if (sender == m_pTargetSlot) m_dwTarget = 0;
    else return;
    Refresh();
}

// The preview is not in the bags and has no slot id, so its tip is built from the clone directly.
// The two real items go through SlotHint, with no text for an empty slot.
void CUiItemFuse::OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == m_pPreviewSlot) {
        if (!m_pPreview) return;
        ui::QvUiRichText text;
        m_Craft.System().BuildItemTip(text, m_Craft.User(), m_pPreview.get(), nullptr, nullptr, m_bPreviewGlow);
        sender->SetHintRichText(&text);
    } else if (sender == m_pSourceSlot) {
        m_Craft.SlotHint(sender, m_dwSource, nullptr);
    } else if (sender == m_pTargetSlot) {
        m_Craft.SlotHint(sender, m_dwTarget, nullptr);
    }
}

void CUiItemFuse::OnCancel(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }

// Shared by OnOK and OnFuseConfirmed so that both apply the same tests. It reports the first
// problem found; missing bags or a missing user fail without a message.
bool CUiItemFuse::CheckFuse() {
    if (m_dwSource == 0) return m_Craft.Report("MSG_ITEM_UPDATE_1"), false;
    if (m_dwTarget == 0) return m_Craft.Report("MSG_ITEM_UPDATE_2"), false;
    CItemContainer* bags = m_Craft.Bags();
    CGameUser* user = m_Craft.User();
    if (bags == nullptr || user == nullptr) return false;
    if (!bags->CanFuse(m_dwSource, m_dwTarget)) return m_Craft.ReportLastError(), false;
    // The required level is taken from the preview, not from either input, because the fused item
    // combines the source's level with the target's class.
    if (m_pPreview && user->GetAttr().Level < GetEquipLevel(m_pPreview.get()))
        return m_Craft.Report("MSG_ITEMFUSE_ERROR5"), false;
    return true;
}

// The request names bag positions, not ids. They are looked up at the moment of sending, since an
// item may have been moved after it was placed in the window.
void CUiItemFuse::SendFuse() {
    CItemContainer* bags = m_Craft.Bags();
    if (bags == nullptr) return;
    const SItemPos source = bags->FindItemPos(m_dwSource);
    const SItemPos target = bags->FindItemPos(m_dwTarget);
    (void)m_Craft.System().RequestFuse(source.bag, source.row, source.column, target.bag, target.row, target.column);
}

void CUiItemFuse::OnOK(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (!CheckFuse()) return;
    const CItemInstance* target = m_Craft.Find(m_dwTarget);
    // The question comes up only if fusing would newly bind the target; one that is already bound
    // goes straight to SendFuse.
    if (IsNimbusLock() && target != nullptr && target->m_Bind != 1) {
        // "%%" in the text becomes "%"; no arguments are put in.
        std::string text = TipText("MSG_ITEM_FUSE_CONFIRM");
        // Each hit loses one sign and the search resumes after the one kept, so "50%%" becomes
        // "50%" and "%%%%" becomes "%%". Resuming at the same place would shrink a longer run to a
        // single sign.
        for (size_t at = text.find("%%"); at != std::string::npos; at = text.find("%%", at + 1)) text.erase(at, 1);
        // The box may outlive this window: its OK finds the world's window again.
        m_Craft.System().GetHost().AskConfirm(
            text,
            [] {
                // The callback captures nothing, so it holds no pointer to a window that may be
                // gone. If the client or the window no longer exists, confirming does nothing.
                CGsItemClt* system = GetItemClt();
                if (CUiItemFuse* window = system != nullptr ? system->GetUiFuse() : nullptr) window->OnFuseConfirmed();
            },
            nullptr);
        // Nothing has been sent at this point; the request waits for the player's answer.
        return;
    }
    SendFuse();
}

// The slots and bags can change while the question is open, so everything is tested again before
// sending. The ids used are those held now, not the ones from when OK was pressed.
void CUiItemFuse::OnFuseConfirmed() {
    if (CheckFuse()) SendFuse();
}

// Both outcomes print a line and empty the slots, but the sound is played for success alone.
void CUiItemFuse::ShowResult(bool success) {
    m_Craft.System().GetHost().SystemChat(TipText(success ? "MSG_ITEM_FUSE_SUCCESS" : "MSG_ITEM_FUSE_FAIL"), 18);
    if (success) m_Craft.PlaySound("BlendOver.wav");
    m_dwSource = m_dwTarget = 0;
    Refresh();
}

// Redraws only when the changed position holds the source or the target, since changes to other
// items do not affect the preview.
void CUiItemFuse::OnBagItemUpdate(void*, int32_t bag, int32_t row, int32_t column) {
    if (m_Craft.User() != nullptr && m_Craft.HoldsAt(bag, row, column, {m_dwSource, m_dwTarget})) Refresh();
}

// No position comes with a removal, so it cannot be filtered like an update and always redraws
// while there is a user.
void CUiItemFuse::OnBagItemRemoved() {
    if (m_Craft.User() != nullptr) Refresh();
}
