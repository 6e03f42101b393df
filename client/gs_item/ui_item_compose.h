#pragma once
// CUiItemCompose: the compose window "layWorld.frMake". For the compose
// skill the server opened it with, it lists the recipes the player's level
// allows (coloured by how far below that level each lies), shows the chosen
// recipe's product and up to four materials with the counts the bags hold,
// and makes one product per request, a series of them for a count above 1.
// The series itself (the skill, the recipe ids, the count, the running
// recipe) is the item client's SItemComposeState, so the server's begin and
// end events drive it even where no window is made; this window is its view
// and its buttons. While a compose runs the casting bar fills over 5000 ms.
// Main thread only; the desktop and the item client outlive the window.
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
struct QvEventListener;
}
namespace ui {
class IUiImage;
class QvUiDesktop;
class QvUiListBox;
class QvUiWidget;
}  // namespace ui
class CGsItemClt;
class CGameUser;
class CItemContainer;
struct SItemCompose;

class CUiItemCompose final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiItemCompose)

public:
    static constexpr uint32_t COMPOSE_MS = 5000;
    static constexpr int32_t MAX_MAKEABLE = 100000;   // what a recipe without materials allows
    static constexpr int32_t MATERIAL_COUNT = 4;
    static constexpr int32_t LIST_COLUMN_WIDTH = 210;
    // Line colours by how far the recipe's level lies below the player's.
    static constexpr uint32_t COLOR_AT_LEVEL = 0xFFF0F011;
    static constexpr uint32_t COLOR_ONE_BELOW = 0xFF999922;
    static constexpr uint32_t COLOR_TWO_BELOW = 0xFF119911;
    static constexpr uint32_t COLOR_FAR_BELOW = 0xFF999999;
    static uint32_t LineColor(int32_t skillLevel, int32_t needLevel);

    // On the running desktop and the world's item client (the class registry's factory).
    CUiItemCompose();
    // desktop and system are borrowed and outlive the window.
    CUiItemCompose(ui::QvUiDesktop& desktop, CGsItemClt& system);
    ~CUiItemCompose() override;
    CUiItemCompose(const CUiItemCompose&) = delete;
    CUiItemCompose& operator=(const CUiItemCompose&) = delete;

    // Binds the widgets, attaches the handlers, listens to the bag events and
    // joins the Escape set. False (every missing path logged) when the layout
    // lacks a widget the window needs.
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    // Lets every widget go (the destructor's work; safe twice).
    void Release();

    // The recipes of the skill the player's level allows (the item client's list).
    void SetRecipeSkill(int32_t skillId);
    // Sends the selected recipe when the shared compose check passes, else
    // posts the check's reason.
    void StartCompose();
    // The products the bags' materials allow for the selected recipe.
    int32_t GetMaxMakeable() const;
    void FillList();
    void ShowRecipe();
    // The recipe of a list line, or null.
    const SItemCompose* GetRecipeAt(int32_t line) const;
    // The first line that shows the recipe's product, or -1.
    int32_t FindRecipeLine(const SItemCompose* recipe) const;
    // The per-frame work: the casting bar of a running compose.
    void Tick(uint32_t elapsedMs);

    // Handlers.
    void OnSelect(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnMake(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnMakeAll(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCountLess(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCountMore(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    // Widgets (borrowed; null before Init).
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiListBox* GetList() const { return m_pList; }
    ui::QvUiWidget* GetTitle() const { return m_pTitle; }
    ui::QvUiWidget* GetProductButton() const { return m_pProduct; }
    ui::QvUiWidget* GetProductName() const { return m_pProductName; }
    ui::QvUiWidget* GetMaterialButton(int32_t i) const;
    ui::QvUiWidget* GetMaterialName(int32_t i) const;
    ui::QvUiWidget* GetMakeButton() const { return m_pMake; }
    ui::QvUiWidget* GetMakeAllButton() const { return m_pMakeAll; }
    ui::QvUiWidget* GetCancelButton() const { return m_pCancel; }
    ui::QvUiWidget* GetLessButton() const { return m_pLess; }
    ui::QvUiWidget* GetMoreButton() const { return m_pMore; }
    ui::QvUiWidget* GetCountLabel() const { return m_pCount; }

private:
    bool Find(const char* path, ui::QvUiWidget*& slot);
    // "bag_item_update" and "bag_item_removed": the counts change.
    void OnBagChanged();
    CGameUser* User() const;
    CItemContainer* Bags() const;
    int32_t& Count();
    int32_t SelectedLine() const;
    // Loads the icon into the button unless it shows that one already.
    void SetIcon(ui::QvUiWidget* button, std::string& shown, const std::string& icon);

    ui::QvUiDesktop* m_pDesktop = nullptr;
    CGsItemClt* m_pSystem = nullptr;
    std::vector<qv_base::QvEventListener*> m_listeners;
    bool m_bEscapeJoined = false;

    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pTitle = nullptr;
    ui::QvUiWidget* m_pListWidget = nullptr;
    ui::QvUiListBox* m_pList = nullptr;   // the same widget as a list box
    ui::QvUiWidget* m_pProduct = nullptr;
    ui::QvUiWidget* m_pProductName = nullptr;
    std::array<ui::QvUiWidget*, MATERIAL_COUNT> m_apMaterials{};
    std::array<ui::QvUiWidget*, MATERIAL_COUNT> m_apMaterialNames{};
    ui::QvUiWidget* m_pMake = nullptr;
    ui::QvUiWidget* m_pMakeAll = nullptr;
    ui::QvUiWidget* m_pCancel = nullptr;
    ui::QvUiWidget* m_pLess = nullptr;
    ui::QvUiWidget* m_pMore = nullptr;
    ui::QvUiWidget* m_pCount = nullptr;
    ui::IUiImage* m_pImgHighlight = nullptr;
    ui::IUiImage* m_pImgPushed = nullptr;
    // The icon each button shows (empty: none): product, then materials.
    std::array<std::string, 1 + MATERIAL_COUNT> m_astrIcons;
    // Set while FillList selects a line, so the selection event keeps the count.
    bool m_bFilling = false;
};
