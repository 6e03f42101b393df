#pragma once
// CGSRankCltUI: the rank window of the rank client, layout "layout/rank.xml".
// "layWorld.frmRank" lists one of five rankings (level, god level, guild,
// main-trump and defend equipment) a page of 22 lines at a time, with paging,
// a search by rank or name and "find myself"; "layWorld.frmItemPoint" takes a
// piece of equipment dragged from the bag window, shows its point and
// registers it for the equipment rankings. The window reads the rankings
// only through the rank client and asks only through its requests. It joins
// the world layer's Escape set through the client's interface. Main thread
// only.
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CGSRankClt;
class CGameUser;
class CItemInstance;
class IClientUi;
namespace qv_base {
struct QvEventListener;
}

namespace ui {
class QvUiCheckButton;
class QvUiDesktop;
class QvUiEditBox;
class QvUiListBox;
class QvUiWidget;
}  // namespace ui

class CGSRankCltUI final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CGSRankCltUI)

public:
    enum ETab : int32_t { TAB_LEV = 0, TAB_GOD = 1, TAB_GUILD = 2, TAB_MAIN_TRUMP = 3, TAB_DEFEND_EQUIP = 4 };
    static constexpr uint32_t HEADER_COLOR = 0xFFFFFF00;
    // Seconds between two guild ranking queries.
    static constexpr int64_t GUILD_QUERY_SECONDS = 30;

    // The item a slot widget of the bag window holds (null for any other
    // widget or an empty slot), and whether that slot is locked.
    using SlotItemLookup = std::function<CItemInstance*(ui::QvUiWidget* slot, bool* locked)>;
    // The local player; the default is the world stage's.
    using UserLookup = CGameUser* (*)();

    // desktop and system borrowed (both outlive the window); clientUi may be null.
    CGSRankCltUI(ui::QvUiDesktop& desktop, CGSRankClt& system, IClientUi* clientUi);
    ~CGSRankCltUI() override;

    // Finds the widgets (a missing one fails, logged), hides both forms,
    // attaches the handlers and listens for the window's events.
    [[nodiscard]] bool Init() override;
    void Refresh() override { (void)SelectTab(m_nCurTab); }
    void Show() override { Open(); }
    void Hide() override;
    void Release();

    void Open();
    bool IsShown() const;
    int32_t GetCurTab() const { return m_nCurTab; }
    // Draws a tab (the first time in the process it asks for the first page
    // instead). False without a local player or when a list line is missing.
    bool SelectTab(int32_t tab);

    // The events the window listens for.
    void OnToggleRank(int32_t argument);
    void OnRankError(int32_t code);
    void OnRefreshRankResult();
    void OnRegisterEquipment();

    // The item placed for registration (its runtime id; 0 none).
    uint32_t GetItemPointId() const { return m_dwItemPointId; }

    static void SetSlotItemLookup(SlotItemLookup lookup);
    static void SetUserLookup(UserLookup lookup);
    // The first-showing marks of the four tabs that ask for their first page
    // (the process keeps them; tests set them again).
    static void ResetFirstShowing();
    // The time of the last guild ranking query (the process keeps it).
    static void ResetGuildQueryTime();

private:
    // The log the window's faults go to (the rank system's).
    static constexpr const char* kLogName = "gs_rank";

    void OnLClick_Top100(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Close(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Tab(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnChar_Find(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Find(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_NextPage(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_PrePage(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_FindSelf(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHide_ItemPoint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragIn_ItemPoint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_ItemPoint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_MainTrumpTabList(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_DefendEquipTabList(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // The item of the hovered cell's line of a group's page on show.
    void HintEquipLine(int32_t group, ui::QvUiWidget* sender);
    void OnLClick_ItemPointOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_ItemPointCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    void Find();
    void Page(int32_t step);
    bool DrawLevLines(bool god, CGameUser* user, int32_t& remembered);
    bool DrawEquipLines(int32_t group, CGameUser* user, int32_t& remembered);
    void SetItemHint(ui::QvUiWidget* widget, CItemInstance* item);
    CItemInstance* FindPlacedItem() const;
    bool Bind(const char* path, ui::QvUiWidget*& slot);

    ui::QvUiDesktop& m_Desktop;
    CGSRankClt& m_System;
    IClientUi* m_pClientUi;
    // One reference each, taken in Init.
    ui::QvUiWidget* m_pBtTop100 = nullptr;
    ui::QvUiWidget* m_pFrmRank = nullptr;
    ui::QvUiWidget* m_apTabs[5] = {};
    ui::QvUiListBox* m_pLtRank = nullptr;
    ui::QvUiWidget* m_pLbRank = nullptr;
    ui::QvUiWidget* m_pLbName = nullptr;
    ui::QvUiEditBox* m_pEdtRank = nullptr;
    ui::QvUiEditBox* m_pEdtName = nullptr;
    ui::QvUiWidget* m_pBtFind = nullptr;
    ui::QvUiWidget* m_pBtNextPage = nullptr;
    ui::QvUiWidget* m_pBtPrePage = nullptr;
    ui::QvUiWidget* m_pBtFindSelf = nullptr;
    ui::QvUiWidget* m_pFrmItemPoint = nullptr;
    ui::QvUiWidget* m_pBtItemPoint = nullptr;
    ui::QvUiCheckButton* m_pCkbShowPoint = nullptr;
    ui::QvUiCheckButton* m_pCkbShowName = nullptr;
    ui::QvUiCheckButton* m_pCkbHidePoint = nullptr;
    ui::QvUiWidget* m_pBtOK = nullptr;
    ui::QvUiWidget* m_pBtCancel = nullptr;

    int32_t m_nCurTab = TAB_LEV;
    int32_t m_nSearchRank = -1;
    std::string m_strSearchName;
    uint32_t m_dwItemPointId = 0;   // the placed item's runtime id
    bool m_bEscapeJoined = false;
    std::vector<qv_base::QvEventListener*> m_vecListeners;   // released with the widgets
};
