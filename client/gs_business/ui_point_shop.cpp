/*
 * Drives the point shop window: one scrolled list of types and one of the selected type's items,
 * each shown through a fixed set of ROWS widget rows. Init binds the rows, and SelectType rebuilds
 * the item list from the owner's table. The scroll offsets map a row to its entry, so row r stands
 * for entry offset + r in drawing, count input, hints and buying alike. A purchase goes from Buy
 * through a question box to OnBuyConfirmed, which hands table indices to the owner. Shutdown
 * detaches the handlers and gives the widgets back.
 */
#include "ui_point_shop.h"

#include "client_hooks.h"
#include "client_world_layer.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_business_clt.h"
#include "gs_chat_system.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "misc_formatter.h"
#include "qv_decl_shared_events.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_richtext.h"
#include "qvui_scrollbar.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <algorithm>

namespace {

constexpr uint32_t POINT_COUNT_ALIGN = 0x20002;   // bottom right
constexpr uint32_t POINT_WHITE = 0xFFFFFFFF;

// A key without a text is shown as the key itself, so a gap in the language table stays visible
// instead of giving a null string.
std::string PointText(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// Without a chat system the message is dropped.
void PointPost(const char* key) {
    if (GetChatSystem() != nullptr) SystemChat(PointText(key), 0x12, 7, nullptr, nullptr);
}

template <class T>
void ReleasePointRef(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace

// Stops with false at the first required widget that is missing. Members bound until then stay
// set, and Shutdown, which checks for null, can release them. The type names are copied from the
// owner here, so its point shop table has to be filled before this call.
bool CUiPointShop::Init(CGameSystemBusinessClt* owner, ui::QvUiDesktop& desktop) {
    m_pOwner = owner;
    m_pDesktop = &desktop;
    const std::string base = "layWorld.frmPointShop";
    const auto find = [&](const std::string& path, ui::QvUiWidget*& slot) {
        if (desktop.FindWidget(path.c_str(), &slot) && slot != nullptr) return true;
        slot = nullptr;
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("point shop: no widget [%s] in the layout\n", path.c_str());
        return false;
    };
    const auto findBar = [&](const std::string& path, ui::QvUiScrollBar*& slot) {
        ui::QvUiWidget* widget = nullptr;
        if (!find(path, widget)) return false;
        slot = dynamic_cast<ui::QvUiScrollBar*>(widget);
        // A widget of another kind cannot be kept in the slot, so its reference is given back
        // here; Shutdown would not see it.
        if (slot == nullptr) widget->Release();
        return slot != nullptr;
    };
    const std::string types = base + ".frmShopTypes", items = base + ".frmItems";
    if (!find(base, m_pFrame) || !find(types, m_pTypePanel) || !findBar(types + ".ScrollV", m_pTypesScroll) ||
        !find(items, m_pItemPanel) || !findBar(items + ".ScrollV", m_pItemsScroll) ||
        !find(items + ".2541", m_pPointLabel))
        return false;
    using C = CUiPointShop;
    m_pItemPanel->ModifyFlag(ui::Flag::MouseWheel, 0);
    m_pItemPanel->EventMouseWheel.Attach(ui::UiDelegate(this, &C::OnMouseWheel_Items));
    m_pFrame->Hide();
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        layer->AddEscWidget(m_pFrame);
        m_bEscapeJoined = true;
    }
    // The minimap button is optional and its absence is no error. With the shop switched off the
    // button is still held, but a click on it does not open this window.
    if (desktop.FindWidget("layWorld.frmMiniMap.btItemShop", &m_pShopButton) && m_pShopButton != nullptr &&
        GetGameSpecialSettings().bPointShopSwitch)
        m_pShopButton->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_ItemShop));
    m_pTypesScroll->EventScroll.Attach(ui::UiDelegate(this, &C::OnScroll_Types));
    m_pItemsScroll->EventScroll.Attach(ui::UiDelegate(this, &C::OnScroll_Items));
    for (int32_t i = 0; i < ROWS; ++i) {
        const std::string row = types + ".Type" + std::to_string(i);
        STypeRow& t = m_aTypes[size_t(i)];
        if (!find(row, t.type) || !find(row + ".Image", t.image) || !find(row + ".Name", t.name)) return false;
        // Press and click run the same handler. The click that follows a press selects the same
        // row again and rebuilds the same list.
        t.type->EventLButtonDown.Attach(ui::UiDelegate(this, &C::OnLClick_Type));
        t.type->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Type));
    }
    for (int32_t j = 0; j < ROWS; ++j) {
        const std::string row = items + ".Item" + std::to_string(j);
        SItemRow& r = m_aItems[size_t(j)];
        if (!find(row, r.item) || !find(row + ".Image", r.image) || !find(row + ".Name", r.name) ||
            !find(row + ".Point", r.point) || !find(row + ".InputCount", r.count) || !find(row + ".Buy", r.buy))
            return false;
        r.item->ModifyFlag(0x206, 0);
        r.item->EventHint.Attach(ui::UiDelegate(this, &C::OnHint_Item));
        // Only an edit box reports typed text. Two digits limit a count to 99.
        if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(r.count)) {
            edit->SetMaxChar(2);
            edit->SetNumberOnly(true);
            edit->EventTextChanged.Attach(ui::UiDelegate(this, &C::OnTextChange_InputCount));
        }
        r.buy->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Buy));
    }
    // m_Types keeps the order of the owner's table, so an index into one is an index into the
    // other. SelectType, Toggle and the purchase request rely on this.
    m_Types.clear();
    if (m_pOwner != nullptr)
        for (const SPointShopType& type : m_pOwner->GetPointShop()) m_Types.push_back({0, 0, "", type.typeName});
    // One scroll position is one type. With ROWS + 3 types the last position is 3, which puts the
    // last type on the last row.
    if (m_Types.size() > size_t(ROWS)) {
        m_pTypesScroll->SetMinValue(0);
        m_pTypesScroll->SetMaxValue(int32_t(m_Types.size()) - ROWS);
        m_pTypesScroll->SetStep(1);
        m_pTypesScroll->Show();
    } else {
        m_pTypesScroll->Hide();
    }
    m_nTypesOffset = 0;
    RefreshTypes();
    SelectType(0);
    // SelectType redraws only the items, so the type rows are drawn again to show the first type
    // as checked.
    RefreshTypes();
    if (m_Types.empty()) {
        // A table without types: no type is selected and no item row shows.
        m_pItemsScroll->Hide();
        RefreshItems();
    }
    ReadLevels();
    return true;
}

// Both levels start at 0, which shuts nobody out, and stay there if the client or the keys are
// missing.
void CUiPointShop::ReadLevels() {
    m_nOpenLevel = 0;
    m_nBuyLevel = 0;
    CGameClient* client = GetGameClient();
    if (client == nullptr) return;
    qv_base::QvIni& ini = client->GetSpecialConfig();
    int32_t value = 0;
    if (ini.GetInt("shop", "PointOpenLevel", &value)) m_nOpenLevel = value;
    if (ini.GetInt("shop", "PointBuyLevel", &value)) m_nBuyLevel = value;
    // Read after the general keys on purpose: a client key that is present replaces the value
    // taken from the general one.
    if (ini.GetInt("shop", "ClientPointOpenLevel", &value)) m_nOpenLevel = value;
    if (ini.GetInt("shop", "ClientPointBuyLevel", &value)) m_nBuyLevel = value;
}

// Works after a failed Init and when called twice, as each pointer is checked and then nulled.
// Handlers are detached before the references are released.
void CUiPointShop::Shutdown() {
    // Detach goes by the receiver, so this one delegate removes the other handlers of this object
    // too, not just OnLClick_Type.
    const ui::SUiDelegate mine = ui::UiDelegate(this, &CUiPointShop::OnLClick_Type);
    // Has to come before m_pFrame is released and nulled below, as the layer is given that pointer
    // to find its entry.
    if (m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RemoveEscWidget(m_pFrame);
        m_bEscapeJoined = false;
    }
    for (STypeRow& t : m_aTypes) {
        for (ui::QvUiWidget** w : {&t.type, &t.image, &t.name}) {
            if (*w != nullptr) {
                (*w)->EventLButtonDown.Detach(mine);
                (*w)->EventLClick.Detach(mine);
            }
            ReleasePointRef(*w);
        }
    }
    for (SItemRow& r : m_aItems) {
        // The same detach calls run on each widget of the row, whether or not Init attached
        // something to it, so there is no need to track how far Init came.
        for (ui::QvUiWidget** w : {&r.item, &r.count, &r.image, &r.name, &r.point, &r.buy}) {
            if (*w != nullptr) {
                (*w)->EventHint.Detach(mine);
                (*w)->EventLClick.Detach(mine);
                if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(*w)) edit->EventTextChanged.Detach(mine);
            }
            ReleasePointRef(*w);
        }
    }
    for (ui::QvUiScrollBar** bar : {&m_pTypesScroll, &m_pItemsScroll}) {
        if (*bar != nullptr) (*bar)->EventScroll.Detach(mine);
        ReleasePointRef(*bar);
    }
    if (m_pItemPanel != nullptr) m_pItemPanel->EventMouseWheel.Detach(mine);
    if (m_pShopButton != nullptr) m_pShopButton->EventLClick.Detach(mine);
    for (ui::QvUiWidget** w : {&m_pFrame, &m_pTypePanel, &m_pItemPanel, &m_pPointLabel, &m_pShopButton})
        ReleasePointRef(*w);
    m_Items.clear();
    m_Types.clear();
    m_pDesktop = nullptr;
    m_pOwner = nullptr;
}

// A level equal to the limit passes: with a limit of 30, level 29 is below and level 30 is not.
// Privileged users are never below, and without a user the answer is false.
bool CUiPointShop::BelowLevel(int32_t level) const {
    CGameUser* user = GetUser();
    return user != nullptr && !GetUserRules().IsPrivileged(user->GetPrivLevel()) && user->GetAttr().Level < level;
}

void CUiPointShop::Toggle() {
    if (m_pFrame == nullptr) return;
    // Closing comes before the level check, so an open window can be closed at any level.
    if (m_pFrame->IsVisible()) {
        m_pFrame->Hide();
        return;
    }
    if (BelowLevel(m_nOpenLevel)) {
        PointPost("msg_point_shop_open_lev_limit");
        return;
    }
    // The window is built with the world, which may be before the item tables
    // are there: a list that could make none of its type's items is made again.
    if (m_Items.empty() && m_pOwner != nullptr) {
        const std::vector<SPointShopType>& table = m_pOwner->GetPointShop();
        // Only the selected type is rebuilt, and only if the table has items for it; a type that
        // is really empty would give an empty list again.
        for (size_t t = 0; t < m_Types.size() && t < table.size(); ++t)
            if (m_Types[t].selected != 0 && !table[t].items.empty()) SelectType(int32_t(t));
    }
    m_pFrame->ShowAndFocus();
    // The balance is asked for at each opening. The label keeps its old number until SetPoint is
    // called.
    if (m_pOwner != nullptr) m_pOwner->RequestPoint();
}

void CUiPointShop::SetPoint(int32_t point) {
    if (m_pPointLabel != nullptr) m_pPointLabel->SetText(std::to_string(point).c_str());
}

// Draws the types from m_nTypesOffset on. The first row past the end hides itself and the rows
// after it, then the loop is done.
void CUiPointShop::RefreshTypes() {
    for (int32_t r = 0; r < ROWS; ++r) {
        const size_t k = size_t(m_nTypesOffset + r);
        STypeRow& row = m_aTypes[size_t(r)];
        if (row.type == nullptr) continue;
        if (k >= m_Types.size()) {
            for (int32_t h = r; h < ROWS; ++h)
                if (m_aTypes[size_t(h)].type != nullptr) m_aTypes[size_t(h)].type->Hide();
            return;
        }
        row.type->Show();
        row.image->SetText(m_Types[k].image.c_str());
        row.name->SetText(m_Types[k].name.c_str());
        // The check mark is written from the data, so it agrees with the selection after scrolling
        // or after a click on the button itself.
        if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(row.type)) check->SetChecked(m_Types[k].selected != 0);
    }
}

// Makes type k the only selected one and rebuilds its item list, which sets the typed counts back
// to their start value. An invalid index changes nothing. The type rows are not redrawn here; a
// caller that changes the type calls RefreshTypes.
void CUiPointShop::SelectType(int32_t k) {
    if (k < 0 || size_t(k) >= m_Types.size() || m_pOwner == nullptr) return;
    for (SPointShopTypeEntry& type : m_Types) type.selected = 0;
    m_Types[size_t(k)].selected = 1;
    std::vector<SPointShopItemEntry> list;
    const std::vector<SPointShopType>& table = m_pOwner->GetPointShop();
    if (size_t(k) < table.size()) {
        const std::vector<SPointShopItem>& items = table[size_t(k)].items;
        for (size_t i = 0; i < items.size(); ++i) {
            // The instance is made only to read its class and count and is deleted at the end of
            // the pass. An item that cannot be made is left out of the list.
            std::unique_ptr<CItemInstance> made = m_Rule.CreateShopItem(items[i]);
            if (!made) continue;
            const CItemClass* row = made->GetItemClass();
            SPointShopItemEntry entry;
            entry.points = CBusinessRule::GetPointPrice(items[i], 1.0f);
            // A stack of 0 marks an item that is not countable: it gets no number on the icon and
            // the shorter question in Buy.
            entry.stack = row != nullptr && row->m_bCountable ? int32_t(made->m_Count) : 0;
            entry.icon = row != nullptr ? row->Icon : "";
            entry.name = row != nullptr ? row->Name : "";
            entry.item = items[i];
            // List position and table position differ once an item was left out. If table item 1
            // cannot be made, list entry 1 is table item 2, and the purchase must name 2.
            entry.tableIndex = int32_t(i);
            list.push_back(std::move(entry));
            m_Rule.DeleteItem(made);
        }
    }
    if (list.size() > size_t(ROWS)) {
        m_pItemsScroll->SetMinValue(0);
        // A scroll position counts two entries, since ScrollItems doubles it. A list of 21 gives
        // (21 - 9) / 2 = 6, so the furthest start is entry 12.
        m_pItemsScroll->SetMaxValue((int32_t(list.size()) - 9) / 2);
        m_pItemsScroll->SetStep(1);
        m_pItemsScroll->SetValue(0);
        m_pItemsScroll->Show();
    } else {
        m_pItemsScroll->Hide();
    }
    // Offset and list change together before the redraw, which reads both; an old offset could
    // point past the end of a shorter list.
    m_nItemsOffset = 0;
    m_Items = std::move(list);
    RefreshItems();
}

// Draws the entries from m_nItemsOffset on and hides the rows past the end. The rows are reused,
// so each part is written even when it is empty, or it would keep what the former entry showed.
void CUiPointShop::RefreshItems() {
    for (int32_t r = 0; r < ROWS; ++r) {
        const size_t k = size_t(m_nItemsOffset + r);
        SItemRow& row = m_aItems[size_t(r)];
        if (row.item == nullptr) continue;
        if (k >= m_Items.size()) {
            for (int32_t h = r; h < ROWS; ++h)
                if (m_aItems[size_t(h)].item != nullptr) m_aItems[size_t(h)].item->Hide();
            return;
        }
        const SPointShopItemEntry& entry = m_Items[k];
        row.item->Show();
        row.count->SetText(std::to_string(entry.count).c_str());
        // The row may now stand for another entry. Taking the keyboard away from its count box
        // keeps further typing from changing that entry's count.
        if (m_pDesktop != nullptr && m_pDesktop->GetKeyInputWidget() == row.count) m_pDesktop->SetKeyInputWidget(nullptr);
        if (entry.icon.empty() || !row.image->LoadBackgroundImage(entry.icon.c_str(), "")) row.image->SetBackgroundImage(nullptr);
        row.image->SetOverlayText(entry.stack != 0 ? std::to_string(entry.stack).c_str() : "", POINT_COUNT_ALIGN, 0,
                                  POINT_WHITE, 0);
        row.name->SetText(entry.name.c_str());
        row.point->SetText((PointText("msg_point_shop_point") + std::to_string(entry.points)).c_str());
    }
}

// One position moves the list by one type. Only negative positions are corrected; one too far down
// just leaves rows hidden.
void CUiPointShop::ScrollTypes(int32_t position) {
    m_nTypesOffset = std::max(0, position);
    RefreshTypes();
}

void CUiPointShop::ScrollItems(int32_t position) {
    // One scroll step moves two entries: position 3 starts the rows at entry 6. The offset is
    // therefore always even.
    m_nItemsOffset = 2 * std::max(0, position);
    RefreshItems();
}

// Stores the count in the entry, not in the row, so it survives scrolling and is there when Buy
// reads it. Text that is not a number, such as an empty box, counts as 0.
void CUiPointShop::SetCount(int32_t row, const std::string& text) {
    const size_t k = size_t(m_nItemsOffset + row);
    if (row < 0 || row >= ROWS || k >= m_Items.size()) return;
    int32_t count = 0;
    if (!StringToInt(text, &count)) count = 0;
    m_Items[k].count = count;
}

// Only asks the question; nothing is requested until the box is confirmed. The level is checked
// first, so a player below it gets the message instead of the box.
void CUiPointShop::Buy(int32_t row) {
    if (BelowLevel(m_nBuyLevel)) {
        PointPost("msg_point_shop_buy_lev_limit");
        return;
    }
    const size_t k = size_t(m_nItemsOffset + row);
    if (row < 0 || row >= ROWS || k >= m_Items.size()) return;
    const SPointShopItemEntry& entry = m_Items[k];
    CFormatter& formatter = GetSharedFormatter();
    if (entry.stack != 0) {
        formatter.Parse(PointText("msg_point_shop_buy2"));
        // For stacked goods the text names both the number of stacks and the total: 3 stacks of 20
        // give 3 and 60.
        formatter.Arg(entry.count).Arg(entry.count * entry.stack).Arg(entry.name.c_str());
    } else {
        formatter.Parse(PointText("msg_point_shop_buy1"));
        formatter.Arg(entry.count).Arg(entry.name.c_str());
    }
    const std::string text = formatter.Str();
    // The box keeps the type, the item and the count it asks about: a type
    // chosen while it is open does not change what is bought.
    int32_t type = -1;
    for (size_t t = 0; t < m_Types.size(); ++t)
        if (m_Types[t].selected != 0) {
            type = int32_t(t);
            break;
        }
    // Copied into locals because entry refers into m_Items, which SelectType replaces while the
    // box may still be open.
    const int32_t item = entry.tableIndex, count = entry.count;
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    if (clientUi == nullptr) return;
    (void)clientUi->ShowQuestionBox(EBoxOthers::KeepOpen, text, [this, type, item, count] { OnBuyConfirmed(type, item, count); }, [] {});
}

// Runs when the box is confirmed. A type of -1 means that none was selected when Buy ran, and
// nothing is requested.
void CUiPointShop::OnBuyConfirmed(int32_t type, int32_t item, int32_t count) {
    if (type < 0 || m_pOwner == nullptr) return;
    CGameUser* user = GetUser();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    // Space is checked now and not in Buy, as the bags may have changed while the box was open.
    // Each bought unit counts as one slot, so a count of 3 needs 3 free slots.
    if (bags == nullptr || bags->GetFreeSlotCount(true, false) < count) {
        PointPost("msg_business_bag_full");
        return;
    }
    m_pOwner->RequestPointPurchase(type, item, count);
}

void CUiPointShop::OnLClick_ItemShop(ui::QvUiWidget*, ui::SUiEventArgs*) { Toggle(); }

void CUiPointShop::OnMouseWheel_Items(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    // A hidden bar means that the whole list fits on the rows, so the wheel has nothing to move.
    if (m_pItemsScroll == nullptr || !m_pItemsScroll->IsVisible() || args == nullptr) return;
    // The sign is turned round: a wheel value of 120 gives -1, one step towards the start, and
    // -120 gives 1. Values below 100 either way give 0.
    m_pItemsScroll->ScrollBy(args->GetInt(0) / -100);
}

void CUiPointShop::OnScroll_Types(ui::QvUiWidget*, ui::SUiEventArgs*) { ScrollTypes(m_pTypesScroll->GetValue()); }

void CUiPointShop::OnScroll_Items(ui::QvUiWidget*, ui::SUiEventArgs*) { ScrollItems(m_pItemsScroll->GetValue()); }

// Finds the row that was hit and adds the offset to get the type. The rows are redrawn even
// without a match, which sets the check marks back to the stored selection.
void CUiPointShop::OnLClick_Type(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int32_t r = 0; r < ROWS; ++r) {
        if (m_aTypes[size_t(r)].type != sender) continue;
        SelectType(m_nTypesOffset + r);
        break;
    }
    RefreshTypes();
}

void CUiPointShop::OnHint_Item(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int32_t r = 0; r < ROWS; ++r) {
        const size_t k = size_t(m_nItemsOffset + r);
        if (m_aItems[size_t(r)].item != sender || k >= m_Items.size()) continue;
        // The list keeps no instances, so one is made for the tip and deleted again afterwards,
        // also when there is no item system to build the text.
        std::unique_ptr<CItemInstance> made = m_Rule.CreateShopItem(m_Items[k].item);
        CGsItemClt* items = GetItemClt();
        if (made && items != nullptr) {
            ui::QvUiRichText text;
            items->BuildItemTip(text, GetUser(), made.get(), nullptr, nullptr, false);
            sender->SetHintRichText(&text);
        }
        if (made) m_Rule.DeleteItem(made);
        return;
    }
}

// Matches the box to its row; SetCount then adds the offset to reach the entry.
void CUiPointShop::OnTextChange_InputCount(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int32_t r = 0; r < ROWS; ++r)
        if (m_aItems[size_t(r)].count == sender) SetCount(r, sender->GetText());
}

// Passes on the row number, not the entry, since Buy adds the scroll offset itself.
void CUiPointShop::OnLClick_Buy(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int32_t r = 0; r < ROWS; ++r)
        if (m_aItems[size_t(r)].buy == sender) Buy(r);
}
