// The connection window of the friend client: its widgets, pages, the three
// sorted lists with their rows and hints, the buttons and their states, the
// add boxes and the popup targets of the listed users.
#include "gs_friend_clt.h"

#include "client_hooks.h"
#include "game_formula.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_input_box.h"
#include "qvui_listbox.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <algorithm>

// Indexed by EWidget: BindWindow puts the widget found under path i into m_apWidgets[i]. The order
// of the paths therefore has to follow the enumerators, and a new widget needs its path at the
// same position.
const char* const CGameSystemFriendClt::WIDGET_PATHS[W_COUNT] = {
    "layWorld.frmAllConnection",
    "layWorld.frmAllConnection.frmFriends",
    "layWorld.frmAllConnection.frmBadMan",
    "layWorld.frmAllConnection.frmBad",
    "layWorld.frmAllConnection.btnFriends",
    "layWorld.frmAllConnection.btnBadMan",
    "layWorld.frmAllConnection.btnBad",
    "layWorld.frmAllConnection.lbTitleName",
    "layWorld.frmAllConnection.frmFriends.ltFriends",
    "layWorld.frmAllConnection.frmBadMan.ltBadMan",
    "layWorld.frmAllConnection.frmBad.ltFriends",
    "layWorld.frmAllConnection.frmFriends.btAddFriends",
    "layWorld.frmAllConnection.frmFriends.btSendMessenger",
    "layWorld.frmAllConnection.frmFriends.btSendEmail",
    "layWorld.frmAllConnection.frmFriends.btDeleteFriends",
    "layWorld.frmAllConnection.frmFriends.btTeam",
    "layWorld.frmAllConnection.frmFriends.btSystem",
    "layWorld.frmAllConnection.frmBadMan.btAddBlock",
    "layWorld.frmAllConnection.frmBadMan.btDelBlock",
    "layWorld.frmAllConnection.frmBadMan.btSystem",
    "layWorld.frmAllConnection.frmBad.btAddFriends",
    "layWorld.frmAllConnection.frmBad.btSystem",
};

namespace {

using C = CGameSystemFriendClt;
using Handler = void (C::*)(ui::QvUiWidget*, ui::SUiEventArgs*);

// Columns are centred across and down.
constexpr uint32_t COLUMN_ALIGN = 0x10001;
constexpr int32_t NAME_COLUMN_WIDTH = 150;
constexpr int32_t STATE_COLUMN_WIDTH = 50;
constexpr uint32_t FRIEND_HEADER_COLOUR = 0xFFFFFF00;
// Used for the rows of the block and enemy lists and also for their only column, whose header
// BindWindow leaves undrawn.
constexpr uint32_t NAME_ROW_COLOUR = 0xFFFFFFFF;

// The click handler of each button and tab.
struct SClick {
    // Index into m_apWidgets; ReleaseWindow skips a row whose slot is still empty.
    C::EWidget widget;
    Handler handler;
};
// BindWindow attaches from this table and ReleaseWindow detaches from it, so a handler attached
// elsewhere would stay on the widget after the system is gone. The enemy page has no delete button
// among its widgets: its system button runs OnClickDelEnemy, which is why an enemy selection
// enables W_BT_ENEMY_SYSTEM.
const SClick CLICKS[] = {
    {C::W_BTN_FRIENDS, &C::ShowFriendPage},          {C::W_BTN_BADMAN, &C::ShowBlockPage},
    {C::W_BTN_BAD, &C::ShowEnemyPage},               {C::W_BT_ADD_FRIENDS, &C::OnClickAddFriend},
    {C::W_BT_SEND_MESSENGER, &C::OnClickSendMessage}, {C::W_BT_SEND_EMAIL, &C::OnClickNothing},
    {C::W_BT_DELETE_FRIENDS, &C::OnClickDelFriend},  {C::W_BT_TEAM, &C::OnClickTeam},
    {C::W_BT_FRIENDS_SYSTEM, &C::OnClickNothing},    {C::W_BT_ADD_BLOCK, &C::OnClickAddBlock},
    {C::W_BT_DEL_BLOCK, &C::OnClickDelBlock},        {C::W_BT_BLOCK_SYSTEM, &C::OnClickNothing},
    {C::W_BT_ADD_ENEMY, &C::OnClickAddEnemy},        {C::W_BT_ENEMY_SYSTEM, &C::OnClickDelEnemy},
};

// Each list's selection and right-press handlers and its relation bit.
struct SListBinding {
    C::EWidget widget;
    Handler select;
    Handler rightDown;
    // The relation under which a name selected in this list is looked up in m_Data.
    uint16_t relation;
};
// Walked for binding, for release and by RefreshPopmenu, so a list added here takes part in all
// three.
const SListBinding LISTS[] = {
    {C::W_LT_FRIENDS, &C::OnFriendListSelect, &C::OnFriendListRightDown, SFriendUser::RELATION_FRIEND},
    {C::W_LT_BADMAN, &C::OnBlockListSelect, &C::OnBlockListRightDown, SFriendUser::RELATION_BLOCK},
    {C::W_LT_ENEMY, &C::OnEnemyListSelect, &C::OnEnemyListRightDown, SFriendUser::RELATION_ENEMY},
};

// The pages: frame, tab and title key, by page number.
struct SPage {
    C::EWidget frame;
    C::EWidget tab;
    const char* titleKey;
};
// ShowPage indexes this with the PAGE_ constants, so the rows must stand in the order of their
// values. The enemy page uses the "Bad" widgets and the block page the "BadMan" ones.
const SPage PAGES[3] = {
    {C::W_FRM_FRIENDS, C::W_BTN_FRIENDS, "msg_friend_title"},
    {C::W_FRM_BAD, C::W_BTN_BAD, "msg_enemy_title"},
    {C::W_FRM_BADMAN, C::W_BTN_BADMAN, "msg_block_title"},
};

// The buttons every refresh of the friend list disables.
constexpr C::EWidget FRIEND_PAGE_BUTTONS[] = {C::W_BT_SEND_MESSENGER, C::W_BT_SEND_EMAIL, C::W_BT_DELETE_FRIENDS,
                                              C::W_BT_TEAM, C::W_BT_FRIENDS_SYSTEM};

// Builds the delegate from owner and handler. Detach builds it anew from the same pair instead of
// keeping a handle, so both calls must be given identical arguments.
void Attach(ui::QvUiEvent& event, C* owner, Handler handler) { event.Attach(ui::UiDelegate(owner, handler)); }
void Detach(ui::QvUiEvent& event, C* owner, Handler handler) { event.Detach(ui::UiDelegate(owner, handler)); }

// Hands over the address of the caller's target. RaisePopmenuFor keeps that target on its stack,
// so a receiver that needs it later has to copy it. Without a broadcast the event is dropped.
void SendLocalEvent(qv_base::QvEventDef* event, SPopmenuObject& target) {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(event, static_cast<void*>(&target));
}

}  // namespace

// ---- binding ----

bool CGameSystemFriendClt::BindWindow(ui::QvUiDesktop& desktop, IClientUi* clientUi) {
    // Stops at the first widget that is absent or of another kind, so handlers, columns and the
    // escape entry are only touched once all slots are filled.
    for (int32_t i = 0; i < W_COUNT; ++i) {
        ui::QvUiWidget*& slot = m_apWidgets[size_t(i)];
        bool kind = desktop.FindWidget(WIDGET_PATHS[i], &slot) && slot != nullptr;
        // The tabs are later reached with static_cast here and in ShowPage; this check is what
        // makes those casts valid.
        if (kind && (i == W_BTN_FRIENDS || i == W_BTN_BADMAN || i == W_BTN_BAD))
            kind = dynamic_cast<ui::QvUiCheckButton*>(slot) != nullptr;
        // GetList returns null for another kind of widget, and the binding and refresh code uses
        // its result without a test, so the kind is settled here.
        if (kind && (i == W_LT_FRIENDS || i == W_LT_BADMAN || i == W_LT_ENEMY))
            kind = dynamic_cast<ui::QvUiListBox*>(slot) != nullptr;
        if (!kind) {
            // The window needs every widget: a layout without one fails the start.
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("friend window: no widget [%s] of its kind in the layout\n", WIDGET_PATHS[i]);
            // Gives back the slots already filled. The handlers are not attached yet at this
            // point, and m_pEscapeUi and the empty slots are skipped by their null tests.
            ReleaseWindow();
            return false;
        }
    }
    ui::QvUiWidget* window = m_apWidgets[W_WINDOW];
    window->Hide();
    if (clientUi != nullptr) {
        clientUi->AddEscapeWindow(window);
        // Kept so that ReleaseWindow can take the window off the same interface's escape list.
        m_pEscapeUi = clientUi;
    }
    for (const SListBinding& binding : LISTS) {
        ui::QvUiListBox* list = GetList(binding.widget);
        // The desktop keeps the list between worlds, so columns of an earlier binding may still be
        // there and would be doubled.
        list->RemoveAllColumns(false);
        const bool friends = binding.widget == W_LT_FRIENDS;
        (void)list->InsertColumn(GetMessageText("msg_friend_user_name"), NAME_COLUMN_WIDTH,
                                 friends ? FRIEND_HEADER_COLOUR : NAME_ROW_COLOUR, -1, COLUMN_ALIGN, false);
        if (friends)
            (void)list->InsertColumn(GetMessageText("msg_friend_user_stat"), STATE_COLUMN_WIDTH, FRIEND_HEADER_COLOUR, -1,
                                     COLUMN_ALIGN, false);
        list->SetDrawHeader(friends, true);
        // The right-press handlers take their target from the selection and not from the mouse
        // position, so a right press has to select its line as well.
        list->m_bRightSelect = true;
        if (friends) {
            // The rows' records stay in the data until the next refresh, which
            // every change of the data ends with.
            list->SetLineHintSource([this](int32_t line) {
                return line >= 0 && size_t(line) < m_vecFriendRows.size() ? FriendHintFormatter(*m_vecFriendRows[size_t(line)])
                                                                           : std::string();
            });
        }
        Attach(list->EventSelChanged, this, binding.select);
        Attach(list->EventRButtonDown, this, binding.rightDown);
    }
    // The tabs may still carry the state of an earlier binding, so they and the title are put back
    // to the friend page.
    static_cast<ui::QvUiCheckButton*>(m_apWidgets[W_BTN_BADMAN])->SetChecked(false);
    static_cast<ui::QvUiCheckButton*>(m_apWidgets[W_BTN_FRIENDS])->SetChecked(true);
    static_cast<ui::QvUiCheckButton*>(m_apWidgets[W_BTN_BAD])->SetChecked(false);
    m_apWidgets[W_LB_TITLE]->SetText(GetMessageText("msg_friend_title"));
    for (const SClick& click : CLICKS) Attach(m_apWidgets[size_t(click.widget)]->EventLClick, this, click.handler);
    // These buttons act on a selected line and there is none yet; the selection handlers enable
    // them.
    for (EWidget button : FRIEND_PAGE_BUTTONS) SetEnabled(button, false);
    SetEnabled(W_BT_DEL_BLOCK, false);
    SetEnabled(W_BT_BLOCK_SYSTEM, false);
    // Set last, after everything is bound. OpenAddBox makes no box while this is null.
    m_pDesktop = &desktop;
    return true;
}

// Undoes BindWindow, also after a binding that stopped halfway. A second call finds only null
// pointers and changes nothing.
void CGameSystemFriendClt::ReleaseWindow() {
    if (ui::QvUiInputBox* box = m_pAddBox) {
        // The pointer is cleared and the closed handler detached before Close, so closing cannot
        // call back into OnAddBoxClosed during the release.
        m_pAddBox = nullptr;
        box->EventClosed.Detach(ui::UiDelegate(this, &C::OnAddBoxClosed));
        // Which of the three add handlers the box was opened with is not recorded, so all are
        // dropped.
        box->EventOk.DetachAll();
        box->Close();
    }
    // Has to come before the slots are emptied below, since the escape list is told the window by
    // its pointer.
    if (m_pEscapeUi != nullptr && m_apWidgets[W_WINDOW] != nullptr) m_pEscapeUi->RemoveEscapeWindow(m_apWidgets[W_WINDOW]);
    m_pEscapeUi = nullptr;
    // The widgets outlive the system (the desktop keeps them across worlds):
    // the handlers go with it.
    for (const SClick& click : CLICKS)
        if (ui::QvUiWidget* widget = m_apWidgets[size_t(click.widget)]) Detach(widget->EventLClick, this, click.handler);
    for (const SListBinding& binding : LISTS) {
        if (ui::QvUiListBox* list = GetList(binding.widget)) {
            Detach(list->EventSelChanged, this, binding.select);
            Detach(list->EventRButtonDown, this, binding.rightDown);
            // The hint source captures this and reads m_vecFriendRows, so it must not stay on a
            // list that lives longer than the system.
            if (binding.widget == W_LT_FRIENDS) list->SetLineHintSource(nullptr);
        }
    }
    m_vecFriendRows.clear();
    // Comes after the detaching, which still needs the slots. Each filled slot gives up its hold
    // on the widget and becomes null.
    for (ui::QvUiWidget*& widget : m_apWidgets) {
        if (widget != nullptr) widget->Release();
        widget = nullptr;
    }
    m_pDesktop = nullptr;
}

// Null when the slot is empty or holds another kind of widget.
ui::QvUiListBox* CGameSystemFriendClt::GetList(EWidget which) const {
    return dynamic_cast<ui::QvUiListBox*>(m_apWidgets[size_t(which)]);
}

void CGameSystemFriendClt::SetEnabled(EWidget which, bool enabled) {
    ui::QvUiWidget* widget = m_apWidgets[size_t(which)];
    if (widget == nullptr) return;
    if (enabled) widget->Enable();
    else widget->Disable();
}

// The text of column 0 in the first selected line. An empty string means that nothing is selected,
// and the callers test for just that. The name is a copy, so it outlasts the removal of the lines
// during a refresh.
std::string CGameSystemFriendClt::GetSelectedName(ui::QvUiListBox* list) {
    if (list == nullptr || list->GetSelection().empty()) return {};
    return list->GetCellText(list->GetSelection().front(), 0);
}

// ---- showing ----

void CGameSystemFriendClt::OnToggleConnection(int32_t value) {
    ui::QvUiWidget* window = m_apWidgets[W_WINDOW];
    // Values other than 1 and 4 are ignored. Both of these toggle, so sending 1 twice ends with
    // the window as it was.
    if (window == nullptr || (value != 1 && value != 4)) return;
    if (window->IsVisible()) {
        window->Hide();
        return;
    }
    window->Show();
    window->SetFocus();
}

void CGameSystemFriendClt::SelectPage(int32_t page) {
    // ShowPage indexes PAGES without a check of its own, so a number from outside is filtered
    // here.
    if (page >= 0 && page < 3) ShowPage(page);
}

void CGameSystemFriendClt::OpenEnemyPage() {
    ui::QvUiWidget* window = m_apWidgets[W_WINDOW];
    if (window == nullptr) return;
    // Shows without toggling: a window that is already open stays open and just changes its page.
    window->Show();
    SelectPage(PAGE_ENEMY);
}

// Sets the state of all three frames and tabs, whatever it was before, so exactly one page is
// shown and one tab checked afterwards. The page must be 0 to 2.
void CGameSystemFriendClt::ShowPage(int32_t page) {
    if (!HasWindow()) return;
    for (int32_t other = 0; other < 3; ++other) {
        if (other == page) continue;
        m_apWidgets[size_t(PAGES[other].frame)]->Hide();
        static_cast<ui::QvUiCheckButton*>(m_apWidgets[size_t(PAGES[other].tab)])->SetChecked(false);
    }
    m_apWidgets[size_t(PAGES[page].frame)]->Show();
    static_cast<ui::QvUiCheckButton*>(m_apWidgets[size_t(PAGES[page].tab)])->SetChecked(true);
    m_apWidgets[W_LB_TITLE]->SetText(GetMessageText(PAGES[page].titleKey));
}

void CGameSystemFriendClt::ShowFriendPage(ui::QvUiWidget*, ui::SUiEventArgs*) { ShowPage(PAGE_FRIENDS); }
void CGameSystemFriendClt::ShowBlockPage(ui::QvUiWidget*, ui::SUiEventArgs*) { ShowPage(PAGE_BLOCK); }
void CGameSystemFriendClt::ShowEnemyPage(ui::QvUiWidget*, ui::SUiEventArgs*) { ShowPage(PAGE_ENEMY); }

// ---- the lists ----

void CGameSystemFriendClt::RefreshLists() {
    // The popup targets come last because they are read from the selections that the three list
    // refreshes have just restored.
    if (!HasWindow()) return;
    RefreshFriendList();
    RefreshNameList(W_LT_BADMAN, SFriendUser::RELATION_BLOCK);
    RefreshNameList(W_LT_ENEMY, SFriendUser::RELATION_ENEMY);
    RefreshPopmenu();
}

std::string FriendHintFormatter(const SFriendUser& user) {
    const char* const none = GetMessageText("msg_friend_user_info_flag1");
    std::string party;
    // A user without a party gets the same placeholder text as one without extra text.
    if (user.party == SFriendUser::PARTY_NONE) party = none;
    else GetPartyName(user.party, party);
    // Cells and hints take plain text (no markup is parsed from them), so the
    // names go in as they are and show byte for byte.
    const char* const extra = user.extraText.empty() ? none : user.extraText.c_str();
    // The formatter is shared, so Parse, the five Arg calls and Str have to stay one block. The
    // party name is fetched before it begins.
    CFormatter& formatter = GetSharedFormatter();
    formatter.Parse(GetMessageText("msg_friend_user_info_flag"));
    // The arguments follow the order of the message's placeholders: name, state, party, number,
    // extra text. The number goes through int16_t, so an infoValue of 65535 shows as -1.
    formatter.Arg(user.name.c_str())
        .Arg(GetMessageText(user.vavudi != 0 ? "msg_friend_vavudi" : "msg_friend_offline"))
        .Arg(party.c_str())
        .Arg(int32_t(int16_t(user.infoValue)))
        .Arg(extra);
    return formatter.Str();
}

// Sorts m_vecScratch by way of indices, because the comparator wants arrays of key addresses and
// not records. The order must hold one comparator (name) or two (online flag, then name): the loop
// pushes that many addresses per record, and the comparison steps through them by the same count.
void CGameSystemFriendClt::SortScratch(const CMultiKeyLess& order) {
    const size_t keys = order.GetKeyCount();
    const size_t count = m_vecScratch.size();
    m_vecKeys.clear();
    m_vecOrder.clear();
    for (size_t i = 0; i < count; ++i) {
        // With two keys the layout is flag 0, name 0, flag 1, name 1, so the keys of record 1
        // start at 1 * 2 = 2. Comparator 0 must then be the one for the flag's byte and comparator
        // 1 the one for the name.
        if (keys == 2) m_vecKeys.push_back(&m_vecScratch[i]->vavudi);
        m_vecKeys.push_back(&m_vecScratch[i]->name);
        m_vecOrder.push_back(uint32_t(i));
    }
    // Taken only after the last push_back, since a growing vector moves its storage.
    const void* const* base = m_vecKeys.data();
    // Stable, so records with equal keys keep the order in which they were collected.
    std::stable_sort(m_vecOrder.begin(), m_vecOrder.end(), [&](uint32_t a, uint32_t b) {
        return order(base + size_t(a) * keys, base + size_t(b) * keys);
    });
    m_vecSorted.clear();
    for (uint32_t index : m_vecOrder) m_vecSorted.push_back(m_vecScratch[index]);
    // Swapping hands the sorted records back and leaves both buffers allocated for the next
    // refresh.
    m_vecScratch.swap(m_vecSorted);
}

void CGameSystemFriendClt::RefreshFriendList() {
    ui::QvUiListBox* list = GetList(W_LT_FRIENDS);
    // Read before RemoveAllLines, which takes the selection with it. The selection is carried over
    // by name because a user's line can change with the sort.
    const std::string selected = GetSelectedName(list);
    // Stays -1 when the selected user has left the list, and SelectLine is then given no valid
    // line.
    int32_t remembered = -1;
    m_vecScratch.clear();
    (void)m_Data.CollectByGroup(SFriendUser::RELATION_FRIEND, m_vecScratch);
    list->RemoveAllLines(false);
    SortScratch(m_FriendOrder);
    const char* const online = GetMessageText("msg_friend_vavudi");
    const char* const offline = GetMessageText("msg_friend_offline");
    for (size_t i = 0; i < m_vecScratch.size(); ++i) {
        const SFriendUser& user = *m_vecScratch[i];
        const int32_t line = int32_t(i);
        // Both cells in the row's colour, both with the hint; their labels are
        // made when the line is first shown, so a long list costs per line shown.
        // The hint is made for a line when its labels are (the list's hint source).
        const char* const cells[2] = {user.name.c_str(), user.vavudi != 0 ? online : offline};
        const uint32_t colour = user.vavudi != 0 ? FriendVavudiColour : FriendOfflineColour;
        // Stopping at the first refused row keeps line and record numbers equal; skipping one
        // would shift the hints of all lines after it.
        if (!list->InsertRow(cells, 2, colour, nullptr, -1, false)) break;
        if (remembered < 0 && user.name == selected) remembered = line;
    }
    // Taken after the sort, so the order is that of the lines. The hint source reads it whenever a
    // line is shown, long after m_vecScratch has been reused for the other lists.
    m_vecFriendRows.assign(m_vecScratch.begin(), m_vecScratch.end());
    // The rows were removed and inserted with false as last argument; the layout is brought up to
    // date once for all of them.
    list->UpdateLayout();
    for (EWidget button : FRIEND_PAGE_BUTTONS) SetEnabled(button, false);
    // A selected line raises the selection change, which enables the buttons again.
    list->SelectLine(remembered);
}

// The one-column form of RefreshFriendList for the block and enemy lists. No rows are remembered,
// since these lists have no hint source.
void CGameSystemFriendClt::RefreshNameList(EWidget which, uint16_t relation) {
    ui::QvUiListBox* list = GetList(which);
    const std::string selected = GetSelectedName(list);
    int32_t remembered = -1;
    m_vecScratch.clear();
    (void)m_Data.CollectByGroup(relation, m_vecScratch);
    list->RemoveAllLines(false);
    SortScratch(m_NameOrder);
    for (size_t i = 0; i < m_vecScratch.size(); ++i) {
        if (!list->InsertLine(m_vecScratch[i]->name.c_str(), NAME_ROW_COLOUR, -1, false)) break;
        if (remembered < 0 && m_vecScratch[i]->name == selected) remembered = int32_t(i);
    }
    list->UpdateLayout();
    // Disabled before SelectLine, whose selection handler enables the delete button again if the
    // name is still listed. The other branch serves the enemy list only.
    if (which == W_LT_BADMAN) {
        SetEnabled(W_BT_DEL_BLOCK, false);
        SetEnabled(W_BT_BLOCK_SYSTEM, false);
    } else {
        SetEnabled(W_BT_ENEMY_SYSTEM, false);
    }
    list->SelectLine(remembered);
}

SPopmenuObject CGameSystemFriendClt::MakePopmenuTarget(const SFriendUser& user) const {
    SPopmenuObject target;
    const CGameWorld* world = GetWorld();
    // A listed user may be offline or out of view, so the object id is 0 unless the world finds
    // the user. The name is set in both cases, and the online mark comes from the record and not
    // from the view.
    const CGameUser* inView = world != nullptr ? world->FindUserByDbId(int64_t(user.id)) : nullptr;
    target.nId = inView != nullptr ? inView->GetId() : 0;
    target.strName = user.name;
    target.nType = SPopmenuObject::TYPE_PLAYER;
    target.bOnline = user.vavudi != 0;
    return target;
}

// Sends the open event or the refresh event for the list's selected user. Nothing is sent without
// a selection, or when the selected name no longer has a record under this relation.
void CGameSystemFriendClt::RaisePopmenuFor(EWidget which, uint16_t relation, bool pop) {
    const std::string name = GetSelectedName(GetList(which));
    if (name.empty()) return;
    const SFriendUser* user = m_Data.FindUserByName(relation, name);
    if (user == nullptr) return;
    SPopmenuObject target = MakePopmenuTarget(*user);
    SendLocalEvent(pop ? &g_evPopPopmenu : &g_evReflashPopmenu, target);
}

void CGameSystemFriendClt::RefreshPopmenu() {
    // Sends up to three refresh events, one for each list with a selected user who is still on
    // record.
    for (const SListBinding& binding : LISTS) RaisePopmenuFor(binding.widget, binding.relation, false);
}

// ---- selections and right presses ----

void CGameSystemFriendClt::OnFriendListSelect(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = GetSelectedName(GetList(W_LT_FRIENDS));
    if (name.empty()) return;
    // All five go off first so that nothing stays enabled from the line selected before.
    // Send-email and the system button are not enabled again below; their click does nothing.
    for (EWidget button : FRIEND_PAGE_BUTTONS) SetEnabled(button, false);
    if (m_Data.FindUserByName(SFriendUser::RELATION_FRIEND, name) != nullptr) SetEnabled(W_BT_DELETE_FRIENDS, true);
    // Without a "team" system the button stays disabled.
    ITeamInviteByName* team = GetTeamSystemCached() != nullptr ? GetTeamInviteByName() : nullptr;
    if (team != nullptr && team->CanInviteName(name)) SetEnabled(W_BT_TEAM, true);
    // The local player can stand in the list too, and a private chat with oneself is not offered.
    if (name != LocalName()) SetEnabled(W_BT_SEND_MESSENGER, true);
    SetEnabled(W_BT_ADD_FRIENDS, true);
}

void CGameSystemFriendClt::OnBlockListSelect(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = GetSelectedName(GetList(W_LT_BADMAN));
    if (name.empty()) return;
    // Deleting depends on the record being found below; the system button of this page stays
    // disabled.
    SetEnabled(W_BT_DEL_BLOCK, false);
    SetEnabled(W_BT_BLOCK_SYSTEM, false);
    if (m_Data.FindUserByName(SFriendUser::RELATION_BLOCK, name) != nullptr) SetEnabled(W_BT_DEL_BLOCK, true);
    SetEnabled(W_BT_ADD_BLOCK, true);
}

void CGameSystemFriendClt::OnEnemyListSelect(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = GetSelectedName(GetList(W_LT_ENEMY));
    if (name.empty()) return;
    // On this page the system button is the delete button, so it is enabled only for a name that
    // has an enemy record.
    SetEnabled(W_BT_ENEMY_SYSTEM, false);
    if (m_Data.FindUserByName(SFriendUser::RELATION_ENEMY, name) != nullptr) SetEnabled(W_BT_ENEMY_SYSTEM, true);
    SetEnabled(W_BT_ADD_ENEMY, true);
}

void CGameSystemFriendClt::OnFriendListRightDown(ui::QvUiWidget*, ui::SUiEventArgs*) {
    RaisePopmenuFor(W_LT_FRIENDS, SFriendUser::RELATION_FRIEND, true);
}
void CGameSystemFriendClt::OnBlockListRightDown(ui::QvUiWidget*, ui::SUiEventArgs*) {
    RaisePopmenuFor(W_LT_BADMAN, SFriendUser::RELATION_BLOCK, true);
}
void CGameSystemFriendClt::OnEnemyListRightDown(ui::QvUiWidget*, ui::SUiEventArgs*) {
    RaisePopmenuFor(W_LT_ENEMY, SFriendUser::RELATION_ENEMY, true);
}

// ---- buttons ----

void CGameSystemFriendClt::OpenAddBox(const char* messageKey, const char* titleKey, Handler onOk) {
    ui::QvUiInputBox* box = m_pDesktop != nullptr ? m_pDesktop->CreateInputBox() : nullptr;
    if (box == nullptr) return;   // the desktop logs why
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(box->GetEditBox())) edit->SetMaxChar(ADD_NAME_MAX_CHARS);
    // Both handlers are attached before Show, so neither an answer nor a closing can be missed.
    box->EventOk.Attach(ui::UiDelegate(this, onOk));
    box->EventClosed.Attach(ui::UiDelegate(this, &C::OnAddBoxClosed));
    m_pAddBox = box;
    box->Show(GetMessageText(messageKey), GetMessageText(titleKey), "", true, true);
}

void CGameSystemFriendClt::OnAddBoxClosed(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    // Compares the pointers, so the closing of another box does not clear the one being tracked.
    if (args != nullptr && args->GetPointer<ui::QvUiInputBox>(0) == m_pAddBox) m_pAddBox = nullptr;
}

void CGameSystemFriendClt::OnClickAddFriend(ui::QvUiWidget*, ui::SUiEventArgs*) {
    OpenAddBox("msg_friend_input_user_name", "msg_friend_add_friend_hint", &C::OnInputAddFriend);
}
void CGameSystemFriendClt::OnClickAddBlock(ui::QvUiWidget*, ui::SUiEventArgs*) {
    OpenAddBox("msg_block_input_user_name", "msg_block_add_block_hint", &C::OnInputAddBlock);
}
void CGameSystemFriendClt::OnClickAddEnemy(ui::QvUiWidget*, ui::SUiEventArgs*) {
    OpenAddBox("msg_enemy_input_user_name", "msg_enemy_add_enemy_hint", &C::OnInputAddEnemy);
}

void CGameSystemFriendClt::SendFromInput(uint16_t relation, ui::SUiEventArgs* args) {
    // The box that was confirmed travels as pointer 0 of the event's arguments. Its text goes to
    // RequestAdd as typed; without arguments or a box nothing is requested.
    const auto* box = args != nullptr ? args->GetPointer<ui::QvUiInputBox>(0) : nullptr;
    if (box != nullptr) (void)RequestAdd(relation, box->GetText());
}
void CGameSystemFriendClt::OnInputAddFriend(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    SendFromInput(SFriendUser::RELATION_FRIEND, args);
}
void CGameSystemFriendClt::OnInputAddBlock(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    SendFromInput(SFriendUser::RELATION_BLOCK, args);
}
void CGameSystemFriendClt::OnInputAddEnemy(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    SendFromInput(SFriendUser::RELATION_ENEMY, args);
}

void CGameSystemFriendClt::OnClickDelFriend(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = GetSelectedName(GetList(W_LT_FRIENDS));
    if (!name.empty()) (void)RequestRemove(SFriendUser::RELATION_FRIEND, name);
}
void CGameSystemFriendClt::OnClickDelBlock(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = GetSelectedName(GetList(W_LT_BADMAN));
    if (!name.empty()) (void)RequestRemove(SFriendUser::RELATION_BLOCK, name);
}
// Attached to the enemy page's system button, see CLICKS.
void CGameSystemFriendClt::OnClickDelEnemy(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = GetSelectedName(GetList(W_LT_ENEMY));
    if (!name.empty()) (void)RequestRemove(SFriendUser::RELATION_ENEMY, name);
}

void CGameSystemFriendClt::OnClickSendMessage(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = GetSelectedName(GetList(W_LT_FRIENDS));
    // The chat interface is asked for only when the chat system exists; without either, the click
    // has no effect.
    ISocialChat* chat = GetChatSystemCached() != nullptr ? GetSocialChat() : nullptr;
    if (chat != nullptr && !name.empty()) chat->StartPrivateChat(name);
}

void CGameSystemFriendClt::OnClickTeam(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = GetSelectedName(GetList(W_LT_FRIENDS));
    // CanInviteName was asked when the line was selected and is not asked again here.
    ITeamInviteByName* team = GetTeamSystemCached() != nullptr ? GetTeamInviteByName() : nullptr;
    if (team != nullptr && !name.empty()) team->InviteByName(name);
}

// Gives send-email and the system buttons of the friend and block pages a handler, so their rows
// in CLICKS need no special case.
void CGameSystemFriendClt::OnClickNothing(ui::QvUiWidget*, ui::SUiEventArgs*) {}
