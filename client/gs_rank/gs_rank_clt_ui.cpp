/*
 * Drives the ranking window and the small form that registers a piece of equipment for the
 * rankings. Init binds widgets and handlers, and Release undoes both. User actions become page or
 * name requests to the rank client. When its result arrives, the refresh event leads back to
 * SelectTab, which redraws the current tab from the pages the client holds. The first-showing
 * marks and the guild query time are shared by the whole process, while the current tab and the
 * last search belong to the window. The equipment form keeps just the runtime id of the dragged
 * piece and looks the item up again whenever it is needed.
 */
#include "gs_rank_clt_ui.h"

#include "client_hooks.h"
#include "game_formula.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_god.h"
#include "gs_guild_clt.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_clt.h"
#include "gs_item_instance.h"
#include "gs_rank_clt.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_clock.h"
#include "qvui_form.h"
#include "qvui_button.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_image.h"
#include "qvui_listbox.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

QV_EVENT_MAP_NONE(CGSRankCltUI)
// Made by the rank client with its desktop, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CGSRankCltUI, IUiGameWidget, 0);

namespace {

constexpr uint32_t ALIGN_CENTRE = ui::UiAlign(1, 1);
constexpr uint32_t ALIGN_RIGHT_BOTTOM = ui::UiAlign(2, 2);
constexpr uint32_t LINE_COLOR = 0xFFE0E0E0;
// Lines a little taller than the font, so a line's Chinese text is not cut.
constexpr int32_t LINE_HEIGHT = 18;

// The first showing of the level, god-level, main-trump and defend-equipment
// tabs asks for the first page (process-wide, as the marks are never set again).
bool g_abFirstShowing[5] = {true, true, false, true, true};
// Compared with the current time in seconds in SelectTab. It starts at 0, so the first showing of
// the guild tab normally sends the query at once.
int64_t g_llLastGuildQuery = 0;
// Empty until SetSlotItemLookup is called; while it is empty, a drag onto the equipment form finds
// no item and is ignored.
CGSRankCltUI::SlotItemLookup g_fnSlotItem;
CGSRankCltUI::UserLookup g_pUser = &GetUser;

// Falls back to the key itself, so a missing message shows up as its key and callers can build a
// std::string from the result without a null check.
const char* Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// Takes the pointer by reference and nulls it, so releasing the same member a second time does
// nothing. This is what lets Release run after a failed Init and again from the destructor.
template <class T>
void ReleaseRef(T*& widget) {
    if (widget != nullptr) widget->Release();
    widget = nullptr;
}

// A list column: message key of its header and its width. The order within each table must match
// the cell indexes that DrawLevLines and DrawEquipLines write.
struct SColumn {
    const char* key;
    int32_t width;
};
constexpr SColumn LEV_COLUMNS[] = {{"msg_rank1", 60}, {"msg_rank2", 120}, {"msg_rank3", 96}, {"msg_rank7", 72}};
// Differs from the level columns only in the header of the third column, because DrawLevLines
// fills both tabs and puts a title there instead of a number.
constexpr SColumn GOD_COLUMNS[] = {{"msg_rank1", 60}, {"msg_rank2", 120}, {"msg_rank15", 96}, {"msg_rank7", 72}};
// Five columns; the hint loop in DrawEquipLines counts to the same five, so a change here needs a
// change there.
constexpr SColumn EQUIP_COLUMNS[] = {
    {"msg_rank1", 60}, {"msg_rank10", 96}, {"msg_rank11", 48}, {"msg_rank12", 48}, {"msg_rank13", 96}};

}  // namespace

CGSRankCltUI::CGSRankCltUI(ui::QvUiDesktop& desktop, CGSRankClt& system, IClientUi* clientUi)
    : m_Desktop(desktop), m_System(system), m_pClientUi(clientUi) {}

CGSRankCltUI::~CGSRankCltUI() { Release(); }

void CGSRankCltUI::SetSlotItemLookup(SlotItemLookup lookup) { g_fnSlotItem = std::move(lookup); }
// Null restores the default, so g_pUser can be called without a check. The player it returns may
// still be null.
void CGSRankCltUI::SetUserLookup(UserLookup lookup) { g_pUser = lookup != nullptr ? lookup : &GetUser; }
// The guild tab is left out on purpose: SelectTab's first-showing branch has no case for it and
// would fall through to the defend-equipment request.
void CGSRankCltUI::ResetFirstShowing() {
    for (int32_t tab : {TAB_LEV, TAB_GOD, TAB_MAIN_TRUMP, TAB_DEFEND_EQUIP}) g_abFirstShowing[tab] = true;
}
void CGSRankCltUI::ResetGuildQueryTime() { g_llLastGuildQuery = 0; }

// On success the slot holds a reference that the window must release. On failure the slot is set
// to null, so Release can tell which widgets were really found.
bool CGSRankCltUI::Bind(const char* path, ui::QvUiWidget*& slot) {
    if (m_Desktop.FindWidget(path, &slot) && slot != nullptr) return true;
    slot = nullptr;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("rank window: no widget [%s] in the layout\n", path);
    return false;
}

bool CGSRankCltUI::Init() {
    ui::QvUiWidget* list = nullptr;
    ui::QvUiWidget* edtRank = nullptr;
    ui::QvUiWidget* edtName = nullptr;
    ui::QvUiWidget* checks[3] = {};
    // The chain stops at the first missing widget, so one failed Init logs one missing path and
    // leaves the later slots null.
    bool found = Bind("layWorld.frmMiniMap.btTop100", m_pBtTop100) && Bind("layWorld.frmRank", m_pFrmRank) &&
                 Bind("layWorld.frmRank.btnLev", m_apTabs[0]) && Bind("layWorld.frmRank.btngod", m_apTabs[1]) &&
                 Bind("layWorld.frmRank.btnGuild", m_apTabs[2]) && Bind("layWorld.frmRank.btMainTrump", m_apTabs[3]) &&
                 Bind("layWorld.frmRank.btDefendEquip", m_apTabs[4]) &&
                 Bind("layWorld.frmRank.frmRanklist.ltRank", list) && Bind("layWorld.frmRank.lbRank", m_pLbRank) &&
                 Bind("layWorld.frmRank.lbName", m_pLbName) && Bind("layWorld.frmRank.edtRank", edtRank) &&
                 Bind("layWorld.frmRank.edtName", edtName) && Bind("layWorld.frmRank.btFind", m_pBtFind) &&
                 Bind("layWorld.frmRank.btNextPage", m_pBtNextPage) && Bind("layWorld.frmRank.btPrePage", m_pBtPrePage) &&
                 Bind("layWorld.frmRank.btFindSelf", m_pBtFindSelf) && Bind("layWorld.frmItemPoint", m_pFrmItemPoint) &&
                 Bind("layWorld.frmItemPoint.btItemPoint", m_pBtItemPoint) &&
                 Bind("layWorld.frmItemPoint.ckbShowPoint", checks[0]) &&
                 Bind("layWorld.frmItemPoint.ckbShowName", checks[1]) &&
                 Bind("layWorld.frmItemPoint.ckbHidePoint", checks[2]) && Bind("layWorld.frmItemPoint.btOK", m_pBtOK) &&
                 Bind("layWorld.frmItemPoint.btCancel", m_pBtCancel);
    // Kept typed; a widget of the wrong kind counts as missing.
    m_pLtRank = dynamic_cast<ui::QvUiListBox*>(list);
    m_pEdtRank = dynamic_cast<ui::QvUiEditBox*>(edtRank);
    m_pEdtName = dynamic_cast<ui::QvUiEditBox*>(edtName);
    m_pCkbShowPoint = dynamic_cast<ui::QvUiCheckButton*>(checks[0]);
    m_pCkbShowName = dynamic_cast<ui::QvUiCheckButton*>(checks[1]);
    m_pCkbHidePoint = dynamic_cast<ui::QvUiCheckButton*>(checks[2]);
    const std::pair<ui::QvUiWidget*, const void*> typed[] = {{list, m_pLtRank},         {edtRank, m_pEdtRank},
                                                             {edtName, m_pEdtName},     {checks[0], m_pCkbShowPoint},
                                                             {checks[1], m_pCkbShowName}, {checks[2], m_pCkbHidePoint}};
    // Skips widgets that were not found, already logged by Bind, and those whose cast worked. What
    // remains is a widget of another kind: its typed member is null, so Release could not reach it
    // and its reference must be dropped here.
    for (const auto& [raw, kept] : typed) {
        if (raw == nullptr || kept != nullptr) continue;
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("rank window: widget [%s] is not of its kind\n", raw->GetPath().c_str());
        raw->Release();
        found = false;
    }
    if (!found) {
        Release();
        return false;
    }
    m_pFrmRank->Hide();
    m_pFrmItemPoint->Hide();
    // Remembers the joining in m_bEscapeJoined, so Release takes the forms out of the Escape set
    // only if they were put in. A failed Init returns before this point.
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_pFrmRank);
        m_pClientUi->AddEscapeWindow(m_pFrmItemPoint);
        m_bEscapeJoined = true;
    }
    m_pEdtRank->SetText("1");
    m_pEdtName->SetMaxChar(30);
    // ModifyFlag takes the flags to add first and the flags to remove second; this makes the
    // button accept drops.
    m_pBtItemPoint->ModifyFlag(ui::Flag::DragIn, 0);

    using C = CGSRankCltUI;
    m_pBtTop100->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Top100));
    // The close button belongs to the form and is optional: a frame that is not a QvUiForm, or has
    // no close button, does not make Init fail.
    if (auto* form = dynamic_cast<ui::QvUiForm*>(m_pFrmRank); form != nullptr && form->GetCloseButton() != nullptr)
        form->GetCloseButton()->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Close));
    for (ui::QvUiWidget* tab : m_apTabs) tab->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Tab));
    m_pEdtRank->EventChar.Attach(ui::UiDelegate(this, &C::OnChar_Find));
    m_pEdtName->EventChar.Attach(ui::UiDelegate(this, &C::OnChar_Find));
    m_pBtFind->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Find));
    m_pBtNextPage->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_NextPage));
    m_pBtPrePage->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_PrePage));
    m_pBtFindSelf->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_FindSelf));
    m_pFrmItemPoint->EventHide.Attach(ui::UiDelegate(this, &C::OnHide_ItemPoint));
    m_pBtItemPoint->EventDragIn.Attach(ui::UiDelegate(this, &C::OnDragIn_ItemPoint));
    m_pBtItemPoint->EventHint.Attach(ui::UiDelegate(this, &C::OnHint_ItemPoint));
    m_pBtOK->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_ItemPointOk));
    m_pBtCancel->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_ItemPointCancel));

    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        // The server's error codes and registration prompt come through the
        // rank system, whose events reach only it.
        m_vecListeners = {broadcast->AddListener(&g_evToggleRank, this, &C::OnToggleRank),
                          broadcast->AddListener(&g_evRefreshRankResult, this, &C::OnRefreshRankResult)};
        // Drops listeners that could not be added, so Release passes only real ones to
        // RemoveListener.
        std::erase(m_vecListeners, nullptr);
    }
    return true;
}

// Undoes Init in an order that matters: leave the Escape set and detach the handlers while the
// widget pointers are still valid, then drop the references. The desktop outlives the window, so a
// delegate left attached would call into a destroyed object. Each step checks for null, so it also
// works on a half-finished Init and when called twice.
void CGSRankCltUI::Release() {
    if (m_bEscapeJoined && m_pClientUi != nullptr) {
        m_pClientUi->RemoveEscapeWindow(m_pFrmRank);
        m_pClientUi->RemoveEscapeWindow(m_pFrmItemPoint);
    }
    m_bEscapeJoined = false;
    using C = CGSRankCltUI;
    // Detach is given a delegate built from the same object and method as in Init; every Attach
    // added there needs its counterpart here.
    if (m_pBtTop100 != nullptr) m_pBtTop100->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_Top100));
    if (auto* form = dynamic_cast<ui::QvUiForm*>(m_pFrmRank); form != nullptr && form->GetCloseButton() != nullptr)
        form->GetCloseButton()->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_Close));
    for (ui::QvUiWidget*& tab : m_apTabs) {
        if (tab != nullptr) tab->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_Tab));
        ReleaseRef(tab);
    }
    if (m_pEdtRank != nullptr) m_pEdtRank->EventChar.Detach(ui::UiDelegate(this, &C::OnChar_Find));
    if (m_pEdtName != nullptr) m_pEdtName->EventChar.Detach(ui::UiDelegate(this, &C::OnChar_Find));
    if (m_pBtFind != nullptr) m_pBtFind->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_Find));
    if (m_pBtNextPage != nullptr) m_pBtNextPage->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_NextPage));
    if (m_pBtPrePage != nullptr) m_pBtPrePage->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_PrePage));
    if (m_pBtFindSelf != nullptr) m_pBtFindSelf->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_FindSelf));
    if (m_pFrmItemPoint != nullptr) m_pFrmItemPoint->EventHide.Detach(ui::UiDelegate(this, &C::OnHide_ItemPoint));
    if (m_pBtItemPoint != nullptr) {
        m_pBtItemPoint->EventDragIn.Detach(ui::UiDelegate(this, &C::OnDragIn_ItemPoint));
        m_pBtItemPoint->EventHint.Detach(ui::UiDelegate(this, &C::OnHint_ItemPoint));
    }
    if (m_pBtOK != nullptr) m_pBtOK->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_ItemPointOk));
    if (m_pBtCancel != nullptr) m_pBtCancel->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_ItemPointCancel));
    // The equipment lines carry hint delegates on their cells that point at this window, so the
    // lines are removed before the list is let go.
    if (m_pLtRank != nullptr) {
        m_pLtRank->RemoveAllLines(false);
        m_pLtRank->RemoveAllColumns(false);
    }
    ReleaseRef(m_pBtTop100);
    ReleaseRef(m_pFrmRank);
    ReleaseRef(m_pLtRank);
    ReleaseRef(m_pLbRank);
    ReleaseRef(m_pLbName);
    ReleaseRef(m_pEdtRank);
    ReleaseRef(m_pEdtName);
    ReleaseRef(m_pBtFind);
    ReleaseRef(m_pBtNextPage);
    ReleaseRef(m_pBtPrePage);
    ReleaseRef(m_pBtFindSelf);
    ReleaseRef(m_pFrmItemPoint);
    ReleaseRef(m_pBtItemPoint);
    ReleaseRef(m_pCkbShowPoint);
    ReleaseRef(m_pCkbShowName);
    ReleaseRef(m_pCkbHidePoint);
    ReleaseRef(m_pBtOK);
    ReleaseRef(m_pBtCancel);
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
    }
    m_vecListeners.clear();
}

bool CGSRankCltUI::IsShown() const { return m_pFrmRank != nullptr && m_pFrmRank->IsVisible(); }

void CGSRankCltUI::Hide() {
    if (IsShown()) m_pFrmRank->Hide();
}

// Starts on the level tab each time. SelectTab fills in the player's name only when it draws, not
// when it merely asks for the first page, so the name is set here as well.
void CGSRankCltUI::Open() {
    if (m_pFrmRank == nullptr || IsShown()) return;
    (void)SelectTab(TAB_LEV);
    if (CGameUser* user = g_pUser()) m_pEdtName->SetText(user->GetName().c_str());
    m_pFrmRank->Show();
}

// Empties the list and rebuilds it for the tab, then either asks for the first page or draws what
// the rank client holds. It serves both clicks on a tab and refreshes of the current one, so a
// request made here on every call would loop with its own answer; the first-showing mark prevents
// that.
bool CGSRankCltUI::SelectTab(int32_t tab) {
    constexpr const char* kFunction = "CGSRankCltUI::_SelectTab";
    if (m_pLtRank == nullptr || tab < TAB_LEV || tab > TAB_DEFEND_EQUIP) return false;
    CGameUser* user = g_pUser();
    if (user == nullptr) return false;
    m_pLtRank->RemoveAllLines(false);
    m_pLtRank->RemoveAllColumns(false);
    // Only a real change of tab forgets the search. A refresh of the same tab must keep it, as the
    // answer to a search arrives as a refresh and the draw then looks for the line to select.
    if (tab != m_nCurTab) {
        m_pEdtRank->SetText("1");
        m_pEdtName->SetText("");
        m_nSearchRank = -1;
        m_strSearchName.clear();
    }
    // The rank and name fields are shown on the level tab alone. The casts give the list one
    // element type, since the edit boxes have a different pointer type from the labels.
    for (ui::QvUiWidget* widget : {m_pLbRank, static_cast<ui::QvUiWidget*>(m_pEdtRank), m_pLbName,
                                    static_cast<ui::QvUiWidget*>(m_pEdtName)}) {
        if (tab == TAB_LEV) {
            widget->Show();
        } else {
            widget->Hide();
        }
    }
    for (int32_t i = 0; i < 5; ++i) {
        if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(m_apTabs[i])) check->SetChecked(i == tab);
    }
    // The guild tab leaves the columns null with a count of 0, so none are inserted for it here.
    const SColumn* columns = nullptr;
    size_t columnCount = 0;
    if (tab == TAB_LEV) {
        columns = LEV_COLUMNS;
        columnCount = std::size(LEV_COLUMNS);
    } else if (tab == TAB_GOD) {
        columns = GOD_COLUMNS;
        columnCount = std::size(GOD_COLUMNS);
    } else if (tab != TAB_GUILD) {
        columns = EQUIP_COLUMNS;
        columnCount = std::size(EQUIP_COLUMNS);
    }
    for (size_t i = 0; i < columnCount; ++i)
        (void)m_pLtRank->InsertColumn(Text(columns[i].key), columns[i].width, HEADER_COLOR, -1, ALIGN_CENTRE, false);

    if (g_abFirstShowing[tab]) {
        // The first page is asked for; its answer draws the tab.
        g_abFirstShowing[tab] = false;
        // Set before the request, because the refresh that follows the answer redraws whichever
        // tab m_nCurTab names.
        m_nCurTab = tab;
        if (tab == TAB_LEV) {
            (void)m_System.RequestLevRankPage(0);
            // Ranks are counted from 0 in the code, so the line shown as rank 1 is selected when
            // the answer is drawn.
            m_nSearchRank = 0;
        } else if (tab == TAB_GOD) {
            (void)m_System.RequestGodLevRankPage(0);
            m_nSearchRank = 0;
        } else if (tab == TAB_MAIN_TRUMP) {
            (void)m_System.RequestMainTrumpRank(0, true);
        } else {
            (void)m_System.RequestDefendEquipRank(0, true);
        }
        m_pLtRank->UpdateLayout();
        return true;
    }

    bool drawn = true;
    // Set by the draw methods to the index of the line to select; -1 means no line matched.
    int32_t remembered = -1;
    if (tab == TAB_LEV || tab == TAB_GOD) {
        drawn = DrawLevLines(tab == TAB_GOD, user, remembered);
    } else if (tab == TAB_GUILD) {
        // The guild client fills the guild ranking; its query goes at most
        // every 30 seconds.
        const auto now = int64_t(qv_base::qvNowSeconds);
        // A query at second 100 blocks one at 130, since 30 is not greater than 30, and lets one
        // at 131 through. The time is noted even when there is no guild client.
        if (now - g_llLastGuildQuery > GUILD_QUERY_SECONDS) {
            if (CGsGuildClt* guild = GetGuildClientSystem()) (void)guild->SendRemoteEvent(0, &g_evvuv_guild_rank_query);
            g_llLastGuildQuery = now;
        }
    } else {
        drawn = DrawEquipLines(tab == TAB_MAIN_TRUMP ? 0 : 1, user, remembered);
    }
    // On failure m_nCurTab keeps its former value, and the lines drawn before the failure stay in
    // the list.
    if (!drawn) {
        gs_config::LogProcessError(kLogName, "pListLine", __LINE__, kFunction);
        m_pLtRank->UpdateLayout();
        return false;
    }
    m_pLtRank->SelectLine(remembered);
    if (remembered < 0) m_pLtRank->ClearSelection();
    // Each drawing of the level tab puts the local player's name back into the field, also after a
    // search for somebody else. The searched name lives on in m_strSearchName.
    if (tab == TAB_LEV) m_pEdtName->SetText(user->GetName().c_str());
    m_nCurTab = tab;
    m_pLtRank->UpdateLayout();
    return true;
}

// Serves the level and god-level tabs, which share the page type and differ in source, limit and
// third column. Returns false if the list refuses a line or a cell.
bool CGSRankCltUI::DrawLevLines(bool god, CGameUser*, int32_t& remembered) {
    const SRankLevPage& page = god ? m_System.GetGodLevPage() : m_System.GetLevPage();
    const int32_t limit = god ? m_System.MaxGodLevRank() : m_System.MaxLevRank();
    CGSGod* gods = god ? CGSGod::GetInstance() : nullptr;
    for (int32_t i = 0; i < RANK_PAGE_LINES; ++i) {
        const SRankLevLine* line = CGSRankClt::LevLine(page, i);
        const int32_t rank = page.nPageId * RANK_PAGE_LINES + i;
        // Lines are filled from the front, so the first empty name ends the page. The limit can
        // cut a page short: with a limit of 100, page 4 starts at 88 and stops after 12 lines.
        if (line == nullptr || line->szName[0] == 0 || rank >= limit) break;
        const int32_t index = m_pLtRank->getLineCount();
        if (!m_pLtRank->InsertBlankLine(-1, false, LINE_HEIGHT) ||
            !m_pLtRank->SetCellText(index, 0, std::to_string(rank + 1).c_str(), LINE_COLOR))
            return false;
        std::string value;
        if (!god) {
            // Without a CGSGod instance the god-level cell stays empty, and the line is still
            // drawn.
            value = std::to_string(line->nLevel);
        } else if (gods != nullptr) {
            value = gods->GetGodTitle(line->nLevel);
        }
        std::string party;
        GetPartyName(uint32_t(line->nParty), party);
        if (!m_pLtRank->SetCellText(index, 1, line->szName, LINE_COLOR) ||
            !m_pLtRank->SetCellText(index, 2, value.c_str(), LINE_COLOR) ||
            !m_pLtRank->SetCellText(index, 3, party.c_str(), LINE_COLOR))
            return false;
        if (rank == m_nSearchRank || (!m_strSearchName.empty() && m_strSearchName == line->szName)) remembered = index;
    }
    return true;
}

// Group 0 is main trump and group 1 defend equipment, in the page lookup, the limit and the hint
// handlers alike.
bool CGSRankCltUI::DrawEquipLines(int32_t group, CGameUser* user, int32_t& remembered) {
    const SRankEquipPage& page = m_System.GetEquipPage(group);
    const int32_t limit = group == 0 ? m_System.GetMaxMainTrumpRank() : m_System.GetMaxDefendEquipRank();
    for (int32_t i = 0; i < RANK_PAGE_LINES; ++i) {
        const SRankEquipLine* line = CGSRankClt::EquipLine(page, i);
        const int32_t rank = page.nPageId * RANK_PAGE_LINES + i;
        // Here the item name marks a filled line, as the owner name may be empty and is then shown
        // as dashes.
        if (line == nullptr || line->szItemName[0] == 0 || rank >= limit) break;
        const int32_t index = m_pLtRank->getLineCount();
        if (!m_pLtRank->InsertBlankLine(-1, false, LINE_HEIGHT) ||
            !m_pLtRank->SetCellText(index, 0, std::to_string(rank + 1).c_str(), LINE_COLOR))
            return false;
        const std::string second = line->nSecond == -1 ? "--" : std::to_string(line->nSecond);
        const char* owner = line->szOwnerName[0] != 0 ? line->szOwnerName : "--";
        if (!m_pLtRank->SetCellText(index, 1, line->szItemName, LINE_COLOR) ||
            !m_pLtRank->SetCellText(index, 2, std::to_string(line->nPoint).c_str(), LINE_COLOR) ||
            !m_pLtRank->SetCellText(index, 3, second.c_str(), LINE_COLOR) ||
            !m_pLtRank->SetCellText(index, 4, owner, LINE_COLOR))
            return false;
        // Selects a line owned by the local player; with several such lines on the page the last
        // one wins. The search fields play no part on these tabs.
        if (user->GetName() == line->szOwnerName) remembered = index;
        // Each cell's hint shows the line's item.
        for (int32_t column = 0; column < 5; ++column) {
            ui::SUiListCell* cell = m_pLtRank->GetCell(index, column);
            if (cell == nullptr || cell->pWidget == nullptr) return false;
            cell->pWidget->ModifyFlag(ui::Flag::Hint, 0);
            // A hint handler receives just the hovered widget, so the group is fixed by which of
            // the two handlers is attached. SelectTab empties the list before each draw, so these
            // are newly inserted cells.
            cell->pWidget->EventHint.Attach(ui::UiDelegate(
                this, group == 0 ? &CGSRankCltUI::OnHint_MainTrumpTabList : &CGSRankCltUI::OnHint_DefendEquipTabList));
        }
    }
    return true;
}

// Argument 2 is ignored; any other value toggles the window, including the 4 sent by the top-100
// button.
void CGSRankCltUI::OnToggleRank(int32_t argument) {
    if (argument == 2) return;
    if (IsShown()) {
        m_pFrmRank->Hide();
    } else {
        Open();
    }
}

void CGSRankCltUI::OnRankError(int32_t code) {
    std::string text;
    switch (code) {
        case 1: text = Text("msg_rank_err1"); break;
        case 2: text = Text("msg_rank_err2"); break;
        case 3: text = Text("msg_rank_err3"); break;
        case 4: text = Text("msg_rank_err4"); break;
        case 5: text = Text("msg_rank_err5"); break;
        // The message text is followed directly by the highest rank the ranking holds, so the text
        // itself must end in a way that a number can follow.
        case 6: text = std::string(Text("msg_rank_err6")) + std::to_string(m_System.MaxLevRank()); break;
        // Code 7 uses the key ending in err8 because msg_rank_err7 is taken by the message for a
        // dragged item without points.
        case 7: text = std::string(Text("msg_rank_err8")) + std::to_string(m_System.MaxGodLevRank()); break;
        default: return;
    }
    if (m_pClientUi != nullptr) (void)m_pClientUi->ShowTextBox(EBoxOthers::Close, text, false, {});
    // After this error the level ranking goes back to its first page, whether or not there was an
    // interface to show the message.
    if (code == 5) (void)m_System.RequestLevRankPage(0);
}

// Redraws the list without showing the window, so a result that arrives while it is closed does
// not open it.
void CGSRankCltUI::OnRefreshRankResult() { (void)SelectTab(m_nCurTab); }

void CGSRankCltUI::OnRegisterEquipment() {
    if (m_pFrmItemPoint != nullptr) m_pFrmItemPoint->Show();
    // The bag window, from which the piece is dragged ("ToggleItem" 1
    // would close it when it is open already).
    ui::QvUiWidget* bag = nullptr;
    // The visibility is read before the reference from FindWidget is released. A bag window that
    // cannot be found counts as closed, so the event is sent.
    const bool bagShown = m_Desktop.FindWidget("layWorld.frmItem", &bag) && bag != nullptr && bag->IsVisible();
    if (bag != nullptr) bag->Release();
    if (!bagShown) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->SendEvent(&g_evToggleItem, 1);
    }
}

void CGSRankCltUI::OnLClick_Top100(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Goes through the toggle event rather than calling Open directly, so the button follows the
    // same path as other senders and a second click closes the window.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->SendEvent(&g_evToggleRank, 4);
}

void CGSRankCltUI::OnLClick_Close(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }

void CGSRankCltUI::OnLClick_Tab(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int32_t i = 0; i < 5; ++i) {
        if (m_apTabs[i] == sender) {
            (void)SelectTab(i);
            return;
        }
    }
}

void CGSRankCltUI::OnChar_Find(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    // 13 is the carriage return, so Enter in either field searches. It respects the Find button:
    // while that is disabled, Enter does nothing either.
    if (args != nullptr && args->GetInt(0) == 13 && m_pBtFind != nullptr && m_pBtFind->IsEnabled()) Find();
}

void CGSRankCltUI::OnLClick_Find(ui::QvUiWidget*, ui::SUiEventArgs*) { Find(); }

// Turns the fields into a request and records what to select in the answer. Only the level tab
// really searches; the god-level and equipment tabs ask for their first page again, and the guild
// tab does nothing.
void CGSRankCltUI::Find() {
    int32_t rank = 0;
    {
        const std::string text = m_pEdtRank->GetText();
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // Accepts the text only if it is a number to its very end, so "12a" and an empty field
        // leave rank at 0. INT32_MIN is excluded because subtracting 1 from it below would
        // overflow.
        if (end != text.c_str() && *end == 0 && value > INT32_MIN && value <= INT32_MAX) rank = int32_t(value);
    }
    // Turns the typed rank into one counted from 0 and clamps it: 5 becomes 4, while 1, 0,
    // negative numbers and unreadable text all become 0.
    rank = rank - 1 < 0 ? 0 : rank - 1;
    switch (m_nCurTab) {
        case TAB_LEV: {
            const std::string name = m_pEdtName->GetText();
            // The focus decides between the two searches: the name counts only while its field has
            // the focus and is not empty. A click on Find that leaves the focus elsewhere searches
            // by rank.
            if (m_Desktop.GetFocusWidget() == m_pEdtName && !name.empty()) {
                (void)m_System.RequestLevRankByName(name.c_str());
                // Only one of the two search marks is active at a time; otherwise a line from an
                // earlier search could be selected as well.
                m_nSearchRank = -1;
                m_strSearchName = name;
            } else {
                (void)m_System.RequestLevRankPage(rank);
                m_nSearchRank = rank;
                m_strSearchName.clear();
            }
            break;
        }
        case TAB_GOD: (void)m_System.RequestGodLevRankPage(0); break;
        case TAB_MAIN_TRUMP: (void)m_System.RequestMainTrumpRank(0, true); break;
        case TAB_DEFEND_EQUIP: (void)m_System.RequestDefendEquipRank(0, true); break;
        default: break;
    }
}

void CGSRankCltUI::OnLClick_NextPage(ui::QvUiWidget*, ui::SUiEventArgs*) { Page(1); }

void CGSRankCltUI::OnLClick_PrePage(ui::QvUiWidget*, ui::SUiEventArgs*) { Page(-1); }

// Moves by whole pages from the page last received, not from the last one requested. The requests
// take a rank from 0, not a page number: from page 2, a step of 1 asks for 2 * 22 + 22 = 66. The
// search marks are left alone, so the searched line is selected again when its page comes back.
void CGSRankCltUI::Page(int32_t step) {
    switch (m_nCurTab) {
        case TAB_LEV:
            (void)m_System.RequestLevRankPage(m_System.GetLevPage().nPageId * RANK_PAGE_LINES + step * RANK_PAGE_LINES);
            break;
        case TAB_GOD:
            (void)m_System.RequestGodLevRankPage(m_System.GetGodLevPage().nPageId * RANK_PAGE_LINES +
                                                 step * RANK_PAGE_LINES);
            break;
        case TAB_MAIN_TRUMP:
        case TAB_DEFEND_EQUIP: {
            const int32_t group = m_nCurTab == TAB_MAIN_TRUMP ? 0 : 1;
            const int32_t index = m_System.GetEquipPage(group).nPageId * RANK_PAGE_LINES + step * RANK_PAGE_LINES;
            (void)(group == 0 ? m_System.RequestMainTrumpRank(index, false) : m_System.RequestDefendEquipRank(index, false));
            break;
        }
        default: break;
    }
}

void CGSRankCltUI::OnLClick_FindSelf(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameUser* user = g_pUser();
    if (user == nullptr) return;
    m_pEdtName->SetText(user->GetName().c_str());
    // The focus has to be on the name field before Find runs, or Find would search by the rank
    // field instead.
    m_Desktop.SetFocusWidget(m_pEdtName);
    Find();
}

// Looks the item up by id on every use, so a piece that has left the player's items since it was
// dragged gives null rather than a stale pointer. Id 0 means nothing is placed.
CItemInstance* CGSRankCltUI::FindPlacedItem() const {
    CGameUser* user = g_pUser();
    if (user == nullptr || user->GetItems() == nullptr || m_dwItemPointId == 0) return nullptr;
    return user->GetItems()->FindItem(m_dwItemPointId);
}

// Clears the placed piece whenever the form is hidden, whether by OK, by Cancel or by Escape, so
// the form opens empty the next time.
void CGSRankCltUI::OnHide_ItemPoint(ui::QvUiWidget*, ui::SUiEventArgs*) {
    m_dwItemPointId = 0;
    if (auto* button = dynamic_cast<ui::QvUiButton*>(m_pBtItemPoint)) button->SetNormalImage(nullptr);
    if (m_pBtItemPoint != nullptr) {
        m_pBtItemPoint->SetText("");
        m_pBtItemPoint->ModifyFlag(0, ui::Flag::Hint);
    }
}

// Takes the piece shown by the dragged slot and makes the button look like it. Every early return
// comes before the button and the id are touched, so a refused drag leaves the piece placed before
// in position.
void CGSRankCltUI::OnDragIn_ItemPoint(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    constexpr const char* kFunction = "CGSRankCltUI::OnDragIn_ItemPoint";
    ui::QvUiWidget* pDragWidget = args != nullptr ? args->GetPointer<ui::QvUiWidget>(0) : nullptr;
    QV_CONFIG_CHECK(sender, );
    QV_CONFIG_CHECK(pDragWidget, );
    bool locked = false;
    CItemInstance* item = g_fnSlotItem ? g_fnSlotItem(pDragWidget, &locked) : nullptr;
    if (item == nullptr || locked) return;
    // A value of -1 marks an item without points; it cannot be ranked, and the player is told so.
    if (item->GetItemPoints() == -1) {
        CGSRankClt::Announce_(Text("msg_rank_err7"));
        return;
    }
    const CItemClass* pItemClass = item->GetItemClass();
    QV_CONFIG_CHECK(pItemClass, );
    ui::IUiImageFactory* factory = m_Desktop.GetImageFactory();
    ui::IUiImage* icon = factory != nullptr && !pItemClass->Icon.empty() ? factory->LoadImage(pItemClass->Icon.c_str()) : nullptr;
    // With no icon the image is set to null, which keeps the picture of a previously placed piece
    // from staying behind.
    if (auto* button = dynamic_cast<ui::QvUiButton*>(sender)) button->SetNormalImage(icon);
    if (icon != nullptr) icon->Release();   // the button holds its own reference
    if (pItemClass->m_bCountable) {
        sender->SetText(std::to_string(item->m_Count).c_str());
        sender->SetAlign(ALIGN_RIGHT_BOTTOM);
    } else {
        sender->SetText("");
    }
    // Turned on only while a piece is placed; OnHide_ItemPoint takes the flag off again.
    sender->ModifyFlag(ui::Flag::Hint, 0);
    m_dwItemPointId = item->m_RuntimeId;
}

// Builds the tip at the moment of hovering. A missing widget, item or item client leaves the hint
// unchanged, while a tip without lines removes it.
void CGSRankCltUI::SetItemHint(ui::QvUiWidget* widget, CItemInstance* item) {
    CGsItemClt* items = GetItemClt();
    if (widget == nullptr || item == nullptr || items == nullptr) return;
    ui::QvUiRichText tip;
    items->BuildItemTip(tip, g_pUser(), item, nullptr, nullptr, false);
    widget->SetHintRichText(tip.Lines().empty() ? nullptr : &tip);
}

void CGSRankCltUI::OnHint_ItemPoint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    constexpr const char* kFunction = "CGSRankCltUI::OnHint_ItemPoint";
    QV_CONFIG_CHECK(g_pUser(), );
    SetItemHint(sender, FindPlacedItem());
}

void CGSRankCltUI::OnHint_MainTrumpTabList(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    constexpr const char* kFunction = "CGSRankCltUI::OnHint_MainTrumpTabList";
    QV_CONFIG_CHECK(sender, );
    HintEquipLine(0, sender);
}

void CGSRankCltUI::OnHint_DefendEquipTabList(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    constexpr const char* kFunction = "CGSRankCltUI::OnHint_DefendEquipTabList";
    QV_CONFIG_CHECK(sender, );
    HintEquipLine(1, sender);
}

// Finds the list line whose cell was hovered. DrawEquipLines fills an emptied list in page order,
// so the line index in the list is also the index within the page. A sender that is in no line
// does nothing.
void CGSRankCltUI::HintEquipLine(int32_t group, ui::QvUiWidget* sender) {
    for (int32_t index = 0; m_pLtRank != nullptr && index < m_pLtRank->getLineCount(); ++index) {
        const ui::SUiListLine* listLine = m_pLtRank->GetLine(index);
        for (const ui::SUiListCell& cell : listLine->cells) {
            if (cell.pWidget != sender) continue;
            const SRankEquipLine* line = CGSRankClt::EquipLine(m_System.GetEquipPage(group), index);
            if (line != nullptr) SetItemHint(sender, line->pItemIns.get());
            return;
        }
    }
}

// Announces the points of the placed piece and, unless the hide-point box is checked, registers
// it. If the piece is gone, the form just closes.
void CGSRankCltUI::OnLClick_ItemPointOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    constexpr const char* kFunction = "CGSRankCltUI::OnLClick_ItemPointOk";
    CItemInstance* item = FindPlacedItem();
    if (item != nullptr) {
        const int32_t nPoint = item->GetItemPoints();
        if (nPoint == -1) {
            gs_config::LogProcessError(kLogName, "nPoint != -1", __LINE__, kFunction);
        } else {
            char text[2048];
            if (FormatText(text, sizeof text, Text("msg_rank8"), nPoint) >= 0) CGSRankClt::Announce_(text);
            // The two show boxes are passed negated, so an unchecked box arrives as true.
            if (!m_pCkbHidePoint->IsChecked())
                (void)m_System.RegisterEquipment(int32_t(item->m_RuntimeId), !m_pCkbShowName->IsChecked(),
                                                 !m_pCkbShowPoint->IsChecked());
        }
    }
    // Must come last: hiding the form fires OnHide_ItemPoint, which clears the id that
    // FindPlacedItem relies on.
    m_pFrmItemPoint->Hide();
}

void CGSRankCltUI::OnLClick_ItemPointCancel(ui::QvUiWidget*, ui::SUiEventArgs*) { m_pFrmItemPoint->Hide(); }
