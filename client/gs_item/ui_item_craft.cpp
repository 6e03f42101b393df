/*
 * Common slot, hint, drop and teardown code for windows that hold runtime ids instead of item
 * pointers. A window binds its widgets and loads the pictures before it sets up its slots, because
 * SetupSlot passes on whatever picture pointers are set at that moment. Drawing, hints and drops
 * reach the items through Bags, which is null while the system or the user is, and they then fall
 * back to an empty slot or an empty result. Release undoes Bind, LoadImages, Keep and JoinEscape
 * in one go.
 */
#include "ui_item_craft.h"

#include "client_world_layer.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_tip.h"
#include "gs_item_tip_impl.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "ui_item.h"

#include <cstdlib>
#include <string>

namespace {

// Nulls the caller's pointer after the one Release, so a second call on the same variable does
// nothing. The reload in LoadImages and a repeated Release depend on that.
template <class T>
void ReleaseCraftRef(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace

// No widgets are passed, so references taken by Bind are not dropped here: the window has to call
// Release with its own widget pointers. After such a call this one finds an empty list and null
// pointers and changes nothing.
CUiItemCraft::~CUiItemCraft() { Release(nullptr, {}); }

// The slot must not hold a reference on entry, since it is nulled without a release. On failure it
// is nulled again, so the caller can test the pointer as well as the result.
bool CUiItemCraft::Bind(const char* path, ui::QvUiWidget*& slot) {
    slot = nullptr;
    if (m_pDesktop != nullptr && m_pDesktop->FindWidget(path, &slot) && slot != nullptr) return true;
    slot = nullptr;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s: no widget [%s] in the layout\n", m_szName, path);
    return false;
}

void CUiItemCraft::LoadImages(bool background) {
    ui::IUiImageFactory* images = m_pDesktop != nullptr ? m_pDesktop->GetImageFactory() : nullptr;
    if (images == nullptr) return;
    const auto load = [&](ui::IUiImage*& image, const ui::SUiRect& source) {
        // The old picture is released first, so loading twice keeps one reference per picture. If
        // the factory then finds nothing, the pointer stays null.
        ReleaseCraftRef(image);
        image = images->LoadImage("ky_007");
        if (image != nullptr) image->SetSourceRect(source);
    };
    // Right minus left and bottom minus top give 39 by 39 here. The pushed picture starts 3
    // further right, so it is 36 by 39, and the background is 41 by 41.
    load(m_pImgHighlight, {216, 142, 255, 181});
    load(m_pImgPushed, {219, 142, 255, 181});
    if (background) load(m_pImgBackground, {174, 142, 215, 183});
}

void CUiItemCraft::SetupSlot(ui::QvUiWidget* slot) const {
    if (slot == nullptr) return;
    slot->SetHighlightImage(m_pImgHighlight);
    // Only buttons have a pushed picture; other widgets keep just the highlight.
    if (auto* button = dynamic_cast<ui::QvUiButton*>(slot)) button->SetPushedImage(m_pImgPushed);
}

void CUiItemCraft::Keep(qv_base::QvEventListener* listener) {
    if (listener != nullptr) m_listeners.push_back(listener);
}

void CUiItemCraft::JoinEscape(ui::QvUiWidget* frame) {
    IUiWorldLayer* layer = GetUiWorldLayer();
    if (layer == nullptr || frame == nullptr) return;
    layer->AddEscWidget(frame);
    // One frame is remembered, and that is the one Release takes out again.
    m_pEscFrame = frame;
}

void CUiItemCraft::Release(const ui::SUiDelegate* mine, std::initializer_list<ui::QvUiWidget**> widgets) {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* l : m_listeners) broadcast->RemoveListener(l);
    }
    m_listeners.clear();
    // The frame pointer is borrowed, so it must leave the Escape set before the loop below drops
    // the window's reference to it.
    if (m_pEscFrame != nullptr) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RemoveEscWidget(m_pEscFrame);
        m_pEscFrame = nullptr;
    }
    for (ui::QvUiWidget** w : widgets) {
        // A widget may live on after this reference goes, so the window's handlers come off first;
        // otherwise an event could still call into a window that is gone.
        if (*w != nullptr && mine != nullptr) {
            // One handler per event and receiver: a detach by receiver takes it.
            for (ui::QvUiEvent* e : {&(*w)->EventLClick, &(*w)->EventHint, &(*w)->EventDragIn, &(*w)->EventDragEnd,
                                     &(*w)->EventHide, &(*w)->EventEndRender})
                e->Detach(*mine);
        }
        ReleaseCraftRef(*w);
    }
    ReleaseCraftRef(m_pImgHighlight);
    ReleaseCraftRef(m_pImgPushed);
    ReleaseCraftRef(m_pImgBackground);
}

CGameUser* CUiItemCraft::User() const { return m_pSystem != nullptr ? m_pSystem->GetUser() : nullptr; }

CItemContainer* CUiItemCraft::Bags() const {
    CGameUser* user = User();
    return user != nullptr ? user->GetItems() : nullptr;
}

CItemInstance* CUiItemCraft::Find(uint32_t id) const {
    CItemContainer* bags = Bags();
    // Id 0 marks an empty slot and is never looked up.
    return id != 0 && bags != nullptr ? bags->FindItem(id) : nullptr;
}

void CUiItemCraft::DrawSlot(ui::QvUiWidget* slot, uint32_t& id, uint32_t presentFlags) const {
    auto* button = dynamic_cast<ui::QvUiButton*>(slot);
    if (button == nullptr) return;
    CItemInstance* item = Find(id);
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    // Only a missing item clears the id. An item without a class is drawn as empty but keeps its
    // id, so a later draw can still show it.
    if (item == nullptr) id = 0;
    ui::IUiImageFactory* images = m_pDesktop != nullptr ? m_pDesktop->GetImageFactory() : nullptr;
    if (cls != nullptr) {
        // With no icon name or a failed load the button gets a null picture, yet the slot still
        // takes the present flags, because the item is there.
        ui::IUiImage* icon = images != nullptr && !cls->Icon.empty() ? images->LoadImage(cls->Icon.c_str()) : nullptr;
        if (icon != nullptr) icon->SetOffset({2, 2, -2, -2});   // drawn 2 pixels inside the button
        button->SetNormalImage(icon);
        ReleaseCraftRef(icon);   // the button holds its own reference
        slot->ModifyFlag(presentFlags, 0);
    } else {
        button->SetNormalImage(nullptr);
        slot->ModifyFlag(0, presentFlags);
    }
}

CUiItemCraft::SDropped CUiItemCraft::Dropped(ui::SUiEventArgs* args, bool mainSlot) const {
    SDropped dropped;
    const ui::QvUiWidget* dragged = args != nullptr ? args->GetPointer<ui::QvUiWidget>(0) : nullptr;
    CUiItem* bagWindow = m_pSystem != nullptr ? m_pSystem->GetUiItem() : nullptr;
    CItemContainer* bags = Bags();
    if (dragged == nullptr || bagWindow == nullptr || bags == nullptr) return dropped;
    const CUiItem::SCellPos cell = bagWindow->FindSlotWidget(dragged);
    if (cell.bag >= 0) {
        // The position is filled in even when the cell holds no item, so callers should test item
        // and not bag.
        dropped.item = bags->GetItem(cell.bag, cell.row, cell.column);
        dropped.bag = cell.bag;
        dropped.row = cell.row;
        dropped.column = cell.column;
    }
    if (dropped.item != nullptr || !mainSlot) return dropped;
    // Worn items stay out of these windows.
    const int32_t slot = bagWindow->FindEquipSlotWidget(dragged);
    CGameUser* user = User();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    // The drop is only reported, and only when the equipment slot really holds something; the
    // result returned is still the empty one.
    if (slot >= 0 && equipment != nullptr && equipment->GetEquipment(slot) != nullptr) Report("MSG_UPDATE_ERROR1");
    return dropped;
}

void CUiItemCraft::Report(const char* key) const {
    if (m_pSystem != nullptr) m_pSystem->ShowError(TipText(key));
}

void CUiItemCraft::ReportLastError() const {
    CItemContainer* bags = Bags();
    if (m_pSystem != nullptr && bags != nullptr) m_pSystem->ShowError(bags->GetLastError());
}

// With neither an item nor an emptyKey it returns before SetHintRichText, so a hint set earlier is
// not touched here.
void CUiItemCraft::SlotHint(ui::QvUiWidget* slot, uint32_t id, const char* emptyKey) const {
    if (slot == nullptr || m_pSystem == nullptr) return;
    ui::QvUiRichText text;
    if (CItemInstance* item = Find(id)) {
        m_pSystem->BuildItemTip(text, User(), item, nullptr, nullptr, false);
    } else if (emptyKey != nullptr) {
        item_tip::CTipLines lines(text);
        // The font size comes from the language texts as a decimal string; text without leading
        // digits gives 0.
        lines.Line(TipText(emptyKey), TIP_COLOR_NORMAL, TipText("font_title"),
                   int32_t(std::strtol(TipText("font_s_18"), nullptr, 10)));
    } else {
        return;
    }
    slot->SetHintRichText(&text);
}

void CUiItemCraft::TextHint(ui::QvUiWidget* slot, const char* text) const {
    if (slot == nullptr || text == nullptr) return;
    ui::QvUiRichText rich;
    item_tip::CTipLines lines(rich);
    lines.Line(text, TIP_COLOR_NORMAL, TipText("font_title"), int32_t(std::strtol(TipText("font_s_18"), nullptr, 10)));
    slot->SetHintRichText(&rich);
}

void CUiItemCraft::ShowFrame(ui::QvUiWidget* frame) const {
    if (frame == nullptr) return;
    frame->ShowAndFocus();
    frame->MoveTo({SHOW_LEFT, SHOW_TOP}, false, false);
}

void CUiItemCraft::RefreshHovered(std::initializer_list<ui::QvUiWidget*> slots) const {
    ui::QvUiWidget* hovered = m_pDesktop != nullptr ? m_pDesktop->GetHighlightWidget() : nullptr;
    if (hovered == nullptr) return;
    for (ui::QvUiWidget* slot : slots)
        if (slot == hovered) hovered->RefreshHint();
}

bool CUiItemCraft::HoldsAt(int32_t bag, int32_t row, int32_t column, std::initializer_list<uint32_t> ids) const {
    CItemContainer* bags = Bags();
    const CItemInstance* item = bags != nullptr ? bags->GetItem(bag, row, column) : nullptr;
    if (item == nullptr) return false;
    for (uint32_t id : ids)
        if (id != 0 && item->m_RuntimeId == id) return true;
    return false;
}

void CUiItemCraft::PlaySound(const char* file) const {
    if (m_pSystem != nullptr) m_pSystem->GetHost().PlaySound(file);
}
