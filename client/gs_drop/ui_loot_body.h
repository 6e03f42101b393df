#pragma once
// CUiLootBody: the loot window "layWorld.frmLootBody". It shows the drops of
// one corpse four to a page (money with the gold, silver or copper icon and
// its amount; items with their class's icon and name), asks for one drop on
// a left click, for all of them one every 500 ms in loot-all mode (turning
// the pages as it goes), lets the party's captain hand an item to a looter
// of the party with a right click, and tells the server once when it
// closes. Requests go through the drop system, which decides nothing: the
// server does. The window keeps copies of its entries (a cloned item each),
// never pointers into the corpse, and looks its corpse up by id in every
// handler, so nothing it does outlives a corpse that went. Without a desktop
// (or a layout without its widgets) it keeps the same state without drawing
// it. Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGsNpcDropClt;
class CItemInstance;
class CNpcDropList;
using SNpcDrop = CNpcDropList;
namespace ui {
class QvUiDesktop;
class QvUiWidget;
struct SUiEventArgs;
}  // namespace ui

// One drop as the window shows it: its place in the drop list (from 1),
// whether it was taken, and a copy of the drop's fields.
struct SLootEntry {
    int32_t nOrder = 0;
    bool bTaken = false;
    int32_t nId = 0;
    int16_t wKind = 0;
    int32_t nAmount = 0;          // copper, for money
    bool bNoAssign = false;       // the captain may not hand it out
    std::unique_ptr<CItemInstance> pItem;   // a clone, for an item
};

class CUiLootBody final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiLootBody)

public:
    static constexpr int32_t SLOTS = 4;
    static constexpr const char* FRAME = "layWorld.frmLootBody";
    static constexpr const char* GOLD_ICON = "ui/textures/ic_gold_1.bmp";
    static constexpr const char* SILVER_ICON = "ui/textures/ic_ag_1.bmp";
    static constexpr const char* COPPER_ICON = "ui/textures/Money.tga";
    // What one slot shows: its button and label, the button's picture and
    // whether the button raises an item tip.
    struct SSlotView {
        bool bShown = false;
        std::string strImage;
        std::string strLabel;
        bool bHint = false;
    };

    // owner borrowed (it owns the window); desktop may be null.
    CUiLootBody(CGsNpcDropClt& owner, ui::QvUiDesktop* desktop);
    ~CUiLootBody() override;

    // Finds the eleven widgets (a missing one fails, logged), binds the
    // handlers and starts hidden and empty.
    [[nodiscard]] bool Init() override;
    // Fills the page, then shows the frame.
    void Refresh() override;
    void Show() override;
    // Hides the frame, which resets the window (OnHide).
    void Hide() override;
    void ReleaseWidgets();
    bool IsShown() const;

    // The corpse's drops, copied in list order, numbered from 1, none taken;
    // page 1.
    void SetDropList(int32_t corpseId, const SNpcDrop& list);
    void MarkTaken(int32_t entryId);
    // One loot-all step: the next drop asked for, the page turned when the
    // step reaches its last slot; past the last drop the mode ends.
    void LootAllStep();

    // The widgets' handlers, by slot (0..3).
    void OnClickItem(int32_t slot);
    void OnRightClickItem(int32_t slot);
    // Whether the slot's tip describes an item (the button's hint flag).
    bool OnItemHint(int32_t slot);
    void OnPrevPage();
    void OnNextPage();
    // The window closed by any means: reset, and the server told once.
    void OnHide();
    // The captain's choice of a member from the assignment list, then the
    // box's OK.
    void OnAssignMember(const std::string& name);
    void OnConfirmAssign();

    const SSlotView& GetSlotView(int32_t slot) const { return m_aSlots[size_t(slot)]; }
    bool IsNextShown() const { return m_bNextShown; }
    bool IsPrevShown() const { return m_bPrevShown; }
    int32_t GetPage() const { return m_nPage; }
    int32_t GetCorpseId() const { return m_nCorpseId; }
    bool IsLootAll() const { return m_bLootAll; }
    void SetLootAll(bool on) { m_bLootAll = on; }
    const std::vector<SLootEntry>& GetEntries() const { return m_vecEntries; }
    // The members the assignment list offered last (in its order).
    const std::vector<std::string>& GetAssignNames() const { return m_vecAssignNames; }

private:
    // Hides the slots and page buttons, then fills the page's slots.
    void OnPreShow();
    void ApplySlot(int32_t slot);
    void HideAllParts();
    // The entry of a slot on the current page, or null.
    SLootEntry* EntryAt(int32_t slot);
    // The window's corpse still lies there; when it does not, handlers do nothing.
    bool CorpseStillThere() const;
    void OnFrameHide(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnItemLClick(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnItemRClick(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnItemHintEvent(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnPrevClick(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnNextClick(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnPopupChoose(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    int32_t SlotOf(const ui::QvUiWidget* sender) const;

    CGsNpcDropClt& m_Owner;
    ui::QvUiDesktop* m_pDesktop;
    // One reference each, taken in Init; all null without a desktop.
    ui::QvUiWidget* m_pFrame = nullptr;
    std::array<ui::QvUiWidget*, SLOTS> m_apItems{};
    std::array<ui::QvUiWidget*, SLOTS> m_apNames{};
    ui::QvUiWidget* m_pPrevious = nullptr;
    ui::QvUiWidget* m_pNext = nullptr;
    bool m_bPopupBound = false;

    std::vector<SLootEntry> m_vecEntries;
    int32_t m_nPage = 1;
    int32_t m_nCorpseId = 0;
    bool m_bLootAll = false;
    int32_t m_nLootAllPos = 0;
    int32_t m_nAssignIndex = 0;
    int32_t m_nAssignEntryId = 0;
    std::string m_strAssignName;
    std::vector<std::string> m_vecAssignNames;
    // The state without a frame, and the drawn state of each part.
    bool m_bShown = false;
    std::array<SSlotView, SLOTS> m_aSlots{};
    bool m_bNextShown = false;
    bool m_bPrevShown = false;
};
