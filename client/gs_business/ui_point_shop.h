#pragma once
// CUiPointShop: the point shop window "layWorld.frmPointShop" of the shop
// client. It lists the point shop's types (ten rows, scrolled one type a
// step) and the items of the selected type (ten rows, scrolled two items a
// step), each item with its icon, name, price in points, a count entry and a
// buy button, and shows the player's point balance. A purchase is confirmed
// in a box that keeps the type and the item it was opened for, then asked of
// the server through the owner's sender; the server decides. Opened by the
// minimap's item shop button or the server. Main thread only.
#include "business_rule_clt.h"
#include "gs_business.h"
#include "qvui_event.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CGameSystemBusinessClt;
namespace ui {
class QvUiDesktop;
class QvUiScrollBar;
class QvUiWidget;
}  // namespace ui

struct SPointShopTypeEntry {
    int32_t selected = 0;
    int32_t value = 0;
    std::string image;
    std::string name;
};

struct SPointShopItemEntry {
    int32_t count = 1;
    uint32_t points = 0;
    int32_t stack = 0;
    std::string icon;
    std::string name;
    SPointShopItem item;
    int32_t tableIndex = 0;   // the item's place in its type's row of the table
};

class CUiPointShop final : public ui::IUiEventReceiver {
public:
    static constexpr int32_t ROWS = 10;

    // Builds the window from the layout; false when one of its widgets is missing.
    bool Init(CGameSystemBusinessClt* owner, ui::QvUiDesktop& desktop);
    void Shutdown();
    // Hides a shown window; shows a hidden one (level permitting) and asks the balance.
    void Toggle();
    void SetPoint(int32_t point);
    void SelectType(int32_t k);
    // The player's actions (the handlers call these; drives and tests too).
    void ScrollTypes(int32_t position);
    void ScrollItems(int32_t position);
    void SetCount(int32_t row, const std::string& text);
    void Buy(int32_t row);
    // OK of the purchase box: the type and item it was opened for, the count.
    void OnBuyConfirmed(int32_t type, int32_t item, int32_t count);

    ui::QvUiWidget* GetWindow() const { return m_pFrame; }
    const std::vector<SPointShopTypeEntry>& GetTypes() const { return m_Types; }
    const std::vector<SPointShopItemEntry>& GetItems() const { return m_Items; }
    int32_t GetTypesOffset() const { return m_nTypesOffset; }
    int32_t GetItemsOffset() const { return m_nItemsOffset; }
    ui::QvUiScrollBar* GetTypesScroll() const { return m_pTypesScroll; }
    ui::QvUiScrollBar* GetItemsScroll() const { return m_pItemsScroll; }
    ui::QvUiWidget* GetItemRow(int32_t r) const { return r >= 0 && r < ROWS ? m_aItems[size_t(r)].item : nullptr; }
    ui::QvUiWidget* GetTypeRow(int32_t r) const { return r >= 0 && r < ROWS ? m_aTypes[size_t(r)].type : nullptr; }
    int32_t GetOpenLevel() const { return m_nOpenLevel; }
    int32_t GetBuyLevel() const { return m_nBuyLevel; }
    void SetLevels(int32_t open, int32_t buy) {
        m_nOpenLevel = open;
        m_nBuyLevel = buy;
    }

private:
    struct STypeRow {
        ui::QvUiWidget *type = nullptr, *image = nullptr, *name = nullptr;
    };
    struct SItemRow {
        ui::QvUiWidget *item = nullptr, *count = nullptr, *image = nullptr, *name = nullptr, *point = nullptr,
                       *buy = nullptr;
    };
    void RefreshTypes();
    void RefreshItems();
    bool BelowLevel(int32_t level) const;
    void ReadLevels();

    void OnLClick_ItemShop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnMouseWheel_Items(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnScroll_Types(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnScroll_Items(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Type(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_Item(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTextChange_InputCount(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Buy(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    CGameSystemBusinessClt* m_pOwner = nullptr;
    ui::QvUiDesktop* m_pDesktop = nullptr;
    CBusinessRuleClt m_Rule;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pTypePanel = nullptr;
    ui::QvUiWidget* m_pItemPanel = nullptr;
    ui::QvUiScrollBar* m_pTypesScroll = nullptr;
    ui::QvUiScrollBar* m_pItemsScroll = nullptr;
    ui::QvUiWidget* m_pPointLabel = nullptr;
    ui::QvUiWidget* m_pShopButton = nullptr;
    std::array<STypeRow, ROWS> m_aTypes{};
    std::array<SItemRow, ROWS> m_aItems{};
    std::vector<SPointShopTypeEntry> m_Types;
    std::vector<SPointShopItemEntry> m_Items;
    int32_t m_nTypesOffset = 0;
    int32_t m_nItemsOffset = 0;
    int32_t m_nOpenLevel = 0;
    int32_t m_nBuyLevel = 0;
    bool m_bEscapeJoined = false;
};
