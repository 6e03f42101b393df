#pragma once
// CUiItem: the player's bag window "layWorld.frmItem" and its stack-split
// dialog "layWorld.frmItemBreak". It shows three bag pages of 5 x 6 cells,
// the 13 equipment slots, the money and the rented bag's lease line, shades
// the shown page's cooling items every frame, and turns the player's clicks,
// drags and drops on cells and slots into the item client's requests after
// the client's checks (uses, targeting cursors with their confirmations,
// moves, splits, deletes, locks). The item client makes it in Init when the
// interface has a desktop, ticks it every frame and redraws single cells
// through it; it releases every widget reference it took when it goes.
// Sources by facet: ui_item_window.cpp (binding, pages, drawing, events),
// ui_item_use.cpp (clicks, cursors, boxes), ui_item_drag.cpp (drag and drop,
// delete, lock, split). Main thread only.
#include "client_popmenu.h"
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
struct QvEventListener;
}
namespace ui {
class IUiImage;
class QvUiDesktop;
class QvUiWidget;
}  // namespace ui
class CCreatureEquipments;
class CGameCreature;
class CGameUser;
class CGsItemClt;
class CItemContainer;
class CItemInstance;
class CRolePreview;
class IPresentActorSystem;
struct SModel;
struct SShortcut;

// What the bag window asks of systems that are built later (the warehouse,
// guild, murder, pet and rent-a-bag clients): each installs its answers.
// Until one does, every cell lookup answers "no such cell" and every window
// call does nothing; each kind is logged once.
class IItemWindowPeers {
public:
    struct SCell {
        int32_t bag = -1, row = -1, column = -1;
        bool IsValid() const { return bag >= 0 && row >= 0 && column >= 0; }
    };
    virtual ~IItemWindowPeers() = default;
    // The warehouse window's, the rented warehouse bags' and the guild
    // warehouse's cell of a widget (invalid: not one of theirs).
    virtual SCell FindWarehouseCell(ui::QvUiWidget* widget);
    virtual SCell FindRentedWarehouseCell(ui::QvUiWidget* widget);
    virtual SCell FindGuildWarehouseCell(ui::QvUiWidget* widget);
    // Whether the position holds a slot of the player's warehouse or guild store.
    virtual bool IsWarehouseSlot(const SCell& cell);
    virtual bool IsGuildWarehouseSlot(const SCell& cell);
    // Take-outs of those windows into a bag cell ("vuv_update_bank_item" and
    // "vuv_update_guildbank_item" through their clients); false: nothing sent.
    virtual bool TakeOutOfWarehouse(const SCell& from, int32_t bag, int32_t row, int32_t column);
    virtual bool TakeOutOfGuildWarehouse(const SCell& from, int32_t bag, int32_t row, int32_t column);
    // The rent-a-bag selection window with the item, and its hiding.
    virtual void ShowRentBagWindow(uint32_t itemId);
    virtual void HideRentBagWindow() {}
    // The murder client's bounty window with the item.
    virtual void ShowBountyWindow(uint32_t itemId);
    // The pet system's feed check: 1 or 4 invalid target, 2 nothing to do,
    // 3 the pet does not match, anything else feeds.
    virtual int32_t CheckPetFeed(CGameUser* user, CGameCreature* pet, int32_t classId);
};

class CUiItem final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiItem)

public:
    static constexpr int32_t PAGE_COUNT = 3;
    static constexpr int32_t ROWS = 5;
    static constexpr int32_t COLUMNS = 6;
    static constexpr int32_t CELLS_PER_PAGE = ROWS * COLUMNS;
    static constexpr int32_t SLOT_COUNT = 13;
    static constexpr int32_t CELL_STEP = 35;
    static constexpr int32_t CELL_SIZE = 31;
    static constexpr int32_t PANEL_RECT[4] = {24, 351, 238, 528};
    static constexpr int32_t TIMER_REFRESH = 101;   // every 3000 ms while shown
    static constexpr int32_t TIMER_HINT = 102;      // every 1000 ms
    static constexpr uint32_t LEASE_COLOUR_EXPIRED = 0xFFE01111;
    static constexpr uint32_t LEASE_COLOUR_RUNNING = 0xFFE0E0E0;
    static constexpr uint32_t DELETE_TEXT_COLOUR = 0xFFD02020;
    static constexpr int32_t INPUT_LIMIT = 30;
    // Cursor kinds of the targeting tools.
    enum : int32_t {
        CURSOR_NORMAL = 1,
        CURSOR_DECOMPOSE = 13,
        CURSOR_CLEAR_TALENT = 16,
        CURSOR_GREEN_TO_BLUE = 17,
        CURSOR_GEMMY = 18,
        CURSOR_GEMMY_CLEAR = 19,
        CURSOR_ENCHANT_CLEAR = 20,
    };
    // The layout paths of the equipment slots, by slot.
    static const char* const SLOT_PATHS[SLOT_COUNT];

    // On the running desktop and the world's item client (the class registry's factory).
    CUiItem();
    // desktop and system are borrowed and outlive the window.
    CUiItem(ui::QvUiDesktop& desktop, CGsItemClt& system);
    ~CUiItem() override;
    CUiItem(const CUiItem&) = delete;
    CUiItem& operator=(const CUiItem&) = delete;

    // Binds the widgets, builds the pages and cells, attaches the handlers,
    // listens to the events and starts the timers. False (every missing path
    // logged) when the layout lacks a widget the window needs.
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void OnTimer(int32_t timerId) override;
    // Lets every widget go (the destructor's work; safe twice).
    void Release();

    void SetPage(int32_t bagIndex, CGameUser* user);
    int32_t GetCurPage() const { return m_nCurPage; }
    void DrawCell(int32_t bag, int32_t row, int32_t column);
    void DrawEquipSlot(int32_t slot);
    void UpdateMoney();
    void UpdateLeaseLine(CGameUser* user);
    void RefreshHoveredHint();
    // The per-frame work: the shown page's cooldown shading, the figure's
    // turning while a turn button is held and the model widget's visibility.
    void Tick(uint32_t elapsedMs);

    // The player's figure in the model widget: rebuilt on the player's
    // appearance and equipment events, drawn after the widget. False when a
    // row, the actor or its creation fails (the figure is then empty).
    bool BuildRoleModel();
    bool AttachEquipmentParts(const SModel* model);
    // "cre enter scene", "Cre Model Changed", "CreatureDataChange" and the
    // two equipment events: a rebuild when the creature is the player.
    void OnRoleChanged(void* creature);
    void RenderRoleModel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void TickRoleModel(uint32_t elapsedMs);
    // The figure (never null after construction).
    CRolePreview& GetRolePreview() const { return *m_pPreview; }
    ui::QvUiWidget* GetModelWidget() const { return m_pModel; }
    ui::QvUiWidget* GetTurnButton(bool right) const { return right ? m_pTurnRight : m_pTurnLeft; }

    struct SCellPos {
        int32_t bag = -1, row = -1, column = -1;
    };
    // The bag position of a cell widget of this window, all -1 for any other widget.
    SCellPos FindSlotWidget(const ui::QvUiWidget* widget) const;
    // The equipment slot of a slot widget, -1 for any other widget.
    int32_t FindEquipSlotWidget(const ui::QvUiWidget* widget) const;
    // A person's drag from one cell to another through the desktop's input
    // routing: the window shows the source's page, a left click there picks
    // the item up, the target's page, a left click there puts it down, then
    // the pointer leaves the window (its hint goes). False when the window is hidden or a
    // position is no cell of it.
    bool DriveDrag(const SCellPos& from, const SCellPos& to);
    static int32_t CountNormalBagsBefore(int32_t bag, CGameUser* user);
    int32_t FindTaskBag() const;
    // A cell takes drops and may be picked up: its lock mark clear and its
    // bag no rented bag past the lease.
    bool IsCellDraggable(int32_t bag, int32_t row, int32_t column) const;
    bool IsBagExpired(int32_t bag) const;

    // Widgets (borrowed; null before Init).
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetSplitFrame() const { return m_pSplitFrame; }
    ui::QvUiWidget* GetCell(int32_t page, int32_t row, int32_t column) const;
    ui::QvUiWidget* GetEquipSlot(int32_t slot) const;
    ui::QvUiWidget* GetPanel(int32_t page) const;
    ui::QvUiWidget* GetPageLabel() const { return m_pLabPage; }
    ui::QvUiWidget* GetLeaseLabel() const { return m_pLabLease; }

    // Not owned; null restores the default that answers nothing.
    void SetPeers(IItemWindowPeers* peers);
    // The installed peers (the default when none), so that a system can
    // answer its own kinds and pass the others on.
    IItemWindowPeers* GetPeers() const { return m_pPeers; }

    // Pending items of the boxes and cursors (runtime ids, 0 none).
    struct SPending {
        uint32_t decompose = 0;
        uint32_t equip = 0;   // also the pet skill-forget item: the later box wins
        int32_t equipSlot = -1;
        uint32_t talentTool = 0, talentTarget = 0;
        uint32_t gtobTool = 0, gtobTarget = 0;
        uint32_t gem = 0, gemTarget = 0;
        uint32_t gemClearTool = 0, gemClearTarget = 0;
        uint32_t enchantClearTool = 0, enchantClearTarget = 0;
        uint32_t bulletin = 0, callFriend = 0, smallPetClear = 0;
        uint32_t deleteItem = 0;
    };
    const SPending& GetPending() const { return m_Pending; }
    uint32_t GetSplitItem() const { return m_nSplitItem; }
    int32_t GetSplitCount() const { return m_nSplitCount; }

    // Cell and slot mouse handlers (ui_item_use.cpp).
    void OnCellRightClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCellLeftClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnEquipRightClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnEquipLeftClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // "OnShortcut": operation, shortcut type, record, shortcut widget.
    void OnShortcut(int32_t operation, int32_t type, void* record, void* widget);
    void OnPopmenuAddItem(void* target);
    void OnPopmenu_SeeEquipment(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    // The boxes' OK handlers.
    void OnEquipConfirmed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnPetForgetSkillConfirmed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDecomposeConfirmed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTalentClearConfirmed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnGreenToBlueConfirmed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnGemmyConfirmed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnGemmyClearConfirmed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnEnchantClearConfirmed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSmallPetPointsClearConfirmed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnBulletinInput(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCallFriendInput(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    // Drag and drop, delete, lock and split (ui_item_drag.cpp).
    void OnCellDragBegin(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCellDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCellDragEnd(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnEquipDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnModelDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLockDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDeleteDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDeleteConfirmed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSplitLess(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSplitMore(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSplitOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSplitClose(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSplitFrameHide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragCancelled(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void UpdateSplitCount();
    // Opens the split dialog over the cell (Shift + left click, chat hidden).
    void BeginSplit(ui::QvUiWidget* cell);

    // The local player's equipment (null without a player).
    static CCreatureEquipments* GetPlayerEquipments();

private:
    // Window facet (ui_item_window.cpp).
    bool Find(const char* path, ui::QvUiWidget*& slot, bool required = true);
    bool BuildPages();
    void OnFrameHide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCommonBagClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTaskBagClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnPageUp(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnPageDown(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCellHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnEquipHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnToggleItem(int32_t how);
    void OnSetUser(void* user);
    void OnShowAttribChanged(void* creature, int8_t kind);
    void OnItemUseBegin(void* creature, int32_t bag, int32_t row, int32_t column, void* target);
    void OnItemUseEnd(void* creature, int32_t bag, int32_t row, int32_t column, int32_t result, void* target);
    void SetChecked(ui::QvUiWidget* button, bool checked);
    CGameUser* User() const;
    CItemContainer* Bags() const;
    // Loads the icon into the widget unless it shows that icon already (a
    // name that did not load is not tried again until another replaces it).
    void SetIcon(ui::QvUiWidget* widget, std::string& shown, const std::string& icon);
    float CooldownFraction(CGameUser* user, CItemInstance* item, uint32_t now, float previous) const;

    // Use facet (ui_item_use.cpp).
    void PostKey(const char* key);
    void PostError(const char* fallbackKey);
    // A modal box with both buttons whose OK runs handler.
    void Confirm(const std::string& text, const char* titleKey,
                 void (CUiItem::*handler)(ui::QvUiWidget*, ui::SUiEventArgs*));
    void AskText(const char* messageKey, bool modal, void (CUiItem::*handler)(ui::QvUiWidget*, ui::SUiEventArgs*));
    void DropPickUp();
    bool IsShiftHeld() const;
    bool IsChatShown() const;
    // The right-click table; fromShortcut applies the shortcut's differences.
    void UseItem(CItemInstance* item, bool fromShortcut);
    void UseOnSelected(CItemInstance* item);
    void FeedPet(CItemInstance* item);
    // The item at a pending id in the player's bags (null when gone) and its position.
    CItemInstance* FindPending(uint32_t id, int32_t* bag, int32_t* row, int32_t* column) const;
    void CursorClick(int32_t cursor, CItemInstance* item, ui::QvUiWidget* cell);
    using PairRequest = bool (CGsItemClt::*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    void SendPairRequest(uint32_t& target, uint32_t& tool, PairRequest request);

    // Drag facet (ui_item_drag.cpp).
    void AskDelete(ui::QvUiWidget* cell);
    void CancelSplit();
    // Closes the split when its stack is no longer in the bags.
    void CheckSplitItem();
    bool IsSplitItemInBags() const;
    void EquipFromDrop(ui::QvUiWidget* dragged, int32_t slot);

    ui::QvUiDesktop* m_pDesktop = nullptr;
    CGsItemClt* m_pSystem = nullptr;
    IItemWindowPeers* m_pPeers = nullptr;
    std::vector<qv_base::QvEventListener*> m_listeners;
    bool m_bEscapeJoined = false;
    bool m_bDragEndAttached = false;

    // Widgets, one reference each.
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pChatFrame = nullptr;
    ui::QvUiWidget* m_pSplitFrame = nullptr;
    ui::QvUiWidget* m_pBtnLock = nullptr;
    ui::QvUiWidget* m_pBtnDelete = nullptr;
    ui::QvUiWidget* m_pBtnCommon = nullptr;
    ui::QvUiWidget* m_pBtnTask = nullptr;
    ui::QvUiWidget* m_pBtnPageUp = nullptr;
    ui::QvUiWidget* m_pBtnPageDown = nullptr;
    ui::QvUiWidget* m_pLabPage = nullptr;
    ui::QvUiWidget* m_pLabGold = nullptr;
    ui::QvUiWidget* m_pLabSilver = nullptr;
    ui::QvUiWidget* m_pLabCopper = nullptr;
    ui::QvUiWidget* m_pLabLease = nullptr;
    ui::QvUiWidget* m_pModel = nullptr;
    ui::QvUiWidget* m_pTurnLeft = nullptr;
    ui::QvUiWidget* m_pTurnRight = nullptr;
    ui::QvUiWidget* m_pSplitLess = nullptr;
    ui::QvUiWidget* m_pSplitMore = nullptr;
    ui::QvUiWidget* m_pSplitLabel = nullptr;
    ui::QvUiWidget* m_pSplitOk = nullptr;
    ui::QvUiWidget* m_pSplitClose = nullptr;
    std::array<ui::QvUiWidget*, PAGE_COUNT> m_apBagPanels{};
    std::array<ui::QvUiWidget*, PAGE_COUNT * CELLS_PER_PAGE> m_apCells{};
    std::array<ui::QvUiWidget*, SLOT_COUNT> m_apEquipSlots{};
    // The hint refresh leaves these edit boxes alone (may be null).
    std::array<ui::QvUiWidget*, 3> m_apHintExcluded{};
    // The icon name each cell and slot shows (empty: none).
    std::array<std::string, PAGE_COUNT * CELLS_PER_PAGE> m_astrCellIcons;
    std::array<std::string, SLOT_COUNT> m_astrSlotIcons;
    ui::IUiImage* m_pImgHighlight = nullptr;
    ui::IUiImage* m_pImgPushed = nullptr;

    int32_t m_nCurPage = 0;
    std::vector<int32_t> m_listUseLowered;   // the creatures whose item counter a use begin lowered
    SPending m_Pending;
    int32_t m_nSplitCount = 0;
    uint32_t m_nSplitItem = 0;
    SCellPos m_SplitPos;   // where the split stack was locked
    std::unique_ptr<CRolePreview> m_pPreview;
    // A rebuild asked for before the presentation had a scene to make the
    // figure in: done by the first frame that has one.
    bool m_bRoleModelPending = false;
};

// The bag window the world's item client made (null when there is none).
CUiItem* GetUiItem();
