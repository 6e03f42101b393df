// The guild main page: the member list in its fixed order, the counts, the
// bulletin with its throttle, titles, removal, leadership and dissolution.
#include "gs_guild_windows.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_formula.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_parse.h"
#include "gs_guild_sort.h"
#include "guild.h"
#include "interactive.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_input_box.h"
#include "qvui_listbox.h"
#include "qvui_scrollbar.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <algorithm>
#include <utility>

// Drives the guild page: Init binds the layout's widgets to members and attaches handlers, and
// Release gives them all back. Refresh redraws the member list and the bulletin from the guild
// held by m_System, and the player's rank decides which buttons are enabled. Handlers change no
// guild data themselves; they read the selected line, check the request and pass it to m_System,
// to a question box or to another view. The name in the first list column ties a line back to its
// member, so list drawing and selection must agree on it.
QV_EVENT_MAP_BEGIN(CUiGuild)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiGuild, IUiGameWidget, 0);

namespace {

// One list column: the text key of its header and its width.
struct SColumn {
    const char* key;
    int32_t width;
};
// The order here must match the cells array in RefreshList, since both are indexed by the same
// column number, and column 0 must stay the name because GetSelectedMember reads it. The widths
// add up to 494.
constexpr SColumn LIST_COLUMNS[CUiGuild::COLUMNS] = {{"GUILD_LIST_NAME", 92},  {"GUILD_LIST_OFFICIAL", 100},
                                               {"GUILD_LIST_TITLE", 94}, {"GUILD_LIST_AREA", 102},
                                               {"GUILD_LIST_LEVEL", 34}, {"GUILD_LIST_PARTY", 72}};
constexpr int32_t LINE_HEIGHT = 18;
// Cells centred across and down.
constexpr uint32_t COLUMN_ALIGN = 0x10001;

// A null widget is ignored, so callers can run before Init or after Release without checking each
// pointer.
void SetEnabled(ui::QvUiWidget* widget, bool on) {
    if (widget == nullptr) return;
    if (on) widget->Enable();
    else widget->Disable();
}

// Takes the pointer by reference so that the member itself ends up null; a second call on it then
// does nothing.
template <class T>
void ReleaseMain(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// A text the player typed passes the chat system's banned words unchanged.
bool PassesGlobalFilter(const std::string& text) {
    // Before the chat client loaded its table there is nothing to mask.
    if (g_BannedWordChain.GetCount() == 0) return true;
    std::string out;
    // The masked copy is only compared, never sent: one replaced character makes it differ from
    // the input, and the whole text is refused.
    g_BannedWordChain.Process(text, out);
    return out == text;
}

// Builds one coloured run for the rich text in SetCounts. The text is escaped because it lands
// inside a quoted attribute, where a quote or an angle bracket would break the markup.
std::string RichItem(const std::string& text, uint32_t color) {
    char colour[16];
    // Eight padded hex digits with the hash and the closing null take 10 of the 16 bytes; 0xff,
    // for example, becomes #000000ff.
    std::snprintf(colour, sizeof colour, "#%08x", color);
    return "<Item type=\"TEXT\" text=\"" + NInteractive::EscapeMarkup(text) + "\" color=\"" + colour + "\"/>";
}

}  // namespace

// Binds no widgets; that is left to Init. The desktop and the system are held by reference and
// must outlive the window. clientUi may be null, in which case the escape registration and the
// leader and dissolve questions are skipped.
CUiGuild::CUiGuild(ui::QvUiDesktop& desktop, CGsGuildClt& system, IClientUi* clientUi)
    : m_Desktop(desktop), m_System(system), m_pClientUi(clientUi) {}

CUiGuild::~CUiGuild() { Release(); }

// On failure the slot is forced to null, so Release never touches a pointer the lookup left
// behind. The missing path goes to the log.
bool CUiGuild::Bind(const char* path, ui::QvUiWidget*& slot) {
    if (m_Desktop.FindWidget(path, &slot) && slot != nullptr) return true;
    slot = nullptr;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("guild window: no widget [%s] in the layout\n", path);
    return false;
}

// Can be called again, because it starts by releasing what an earlier call bound. It returns false
// with everything released if a widget is missing or of the wrong kind.
bool CUiGuild::Init() {
    Release();
    // These four are looked up as plain widgets and cast to their real types below, so until then
    // Release does not know about them.
    ui::QvUiWidget* list = nullptr;
    ui::QvUiWidget* bulletin = nullptr;
    ui::QvUiWidget* counts = nullptr;
    ui::QvUiWidget* offline = nullptr;
    const std::string base = "layWorld.frmGuildIndexPage";
    const auto path = [&](const char* name) { return base + "." + name; };
    // The chain stops at the first missing widget, so only that one is logged and the slots after
    // it stay null.
    bool found = Bind(base.c_str(), m_pForm) && Bind(path("lstGuildIndx").c_str(), list) &&
                 Bind(path("edbGuildInfo").c_str(), bulletin) && Bind(path("btAddPlayer").c_str(), m_pBtAdd) &&
                 Bind(path("btMovePlayer").c_str(), m_pBtRemove) && Bind(path("btGuideNews").c_str(), m_pBtPublish) &&
                 Bind(path("btGuildManger").c_str(), m_pBtInfo) && Bind(path("btPlayerNameSet").c_str(), m_pBtTitle) &&
                 Bind(path("btLocalGuildName").c_str(), m_pBtHousehold) &&
                 Bind(path("btGuildMaster").c_str(), m_pBtLeader) && Bind(path("btGuildOver").c_str(), m_pBtDissolve) &&
                 Bind(path("edbGuildPlayerNumber").c_str(), counts) && Bind(path("lbGuildName").c_str(), m_pLbName) &&
                 Bind(path("lbGuildPoint").c_str(), m_pLbLevel) && Bind(path("ckbShowOline").c_str(), offline) &&
                 Bind(path("lbBulletinTitle").c_str(), m_pLbBulletinTitle);
    m_pList = dynamic_cast<ui::QvUiListBox*>(list);
    m_pBulletin = dynamic_cast<ui::QvUiEditBox*>(bulletin);
    m_pCounts = dynamic_cast<ui::QvUiEditBox*>(counts);
    m_pCkbOffline = dynamic_cast<ui::QvUiCheckButton*>(offline);
    // A widget that failed its cast is in no member, so Release would miss it and its reference
    // has to be given back here. One that was cast successfully equals its member pointer and is
    // left to Release.
    for (ui::QvUiWidget* raw : {list, bulletin, counts, offline}) {
        if (raw == nullptr) continue;
        if (raw != static_cast<ui::QvUiWidget*>(m_pList) && raw != static_cast<ui::QvUiWidget*>(m_pBulletin) &&
            raw != static_cast<ui::QvUiWidget*>(m_pCounts) && raw != static_cast<ui::QvUiWidget*>(m_pCkbOffline)) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("guild window: widget [%s] is not of its kind\n", raw->GetPath().c_str());
            raw->Release();
            found = false;
        }
    }
    // Past this check every widget member is non-null, which is why the rest of the function uses
    // them without testing.
    if (!found) {
        Release();
        return false;
    }
    m_pForm->Hide();
    using C = CUiGuild;
    // Typed on the base widget so that the check button can sit in the same table as the plain
    // buttons.
    const std::pair<ui::QvUiWidget*, void (C::*)(ui::QvUiWidget*, ui::SUiEventArgs*)> clicks[] = {
        {m_pBtAdd, &C::OnAddClick},         {m_pBtRemove, &C::OnRemoveClick},   {m_pBtPublish, &C::OnPublishClick},
        {m_pBtInfo, &C::OnInfoClick},       {m_pBtTitle, &C::OnTitleClick},     {m_pBtHousehold, &C::OnHouseholdClick},
        {m_pBtLeader, &C::OnLeaderClick},   {m_pBtDissolve, &C::OnDissolveClick}, {m_pCkbOffline, &C::OnOfflineClick}};
    for (const auto& [widget, handler] : clicks) widget->EventLClick.Attach(ui::UiDelegate(this, handler));
    m_pList->EventRButtonDown.Attach(ui::UiDelegate(this, &C::OnListRightDown));
    m_pList->EventSelChanged.Attach(ui::UiDelegate(this, &C::OnListSelChanged));
    m_pBulletin->EventTextChanged.Attach(ui::UiDelegate(this, &C::OnBulletinChanged));
    // Clears columns already in the list, so that repeated Init calls do not add the six again.
    m_pList->RemoveAllColumns(false);
    for (const SColumn& column : LIST_COLUMNS)
        (void)m_pList->InsertColumn(CGsGuildClt::Text(column.key).c_str(), column.width, HEADER_COLOR, -1, COLUMN_ALIGN, false);
    m_pList->SetDrawHeader(true, true);
    // Checked means offline members are listed too. It has to be set before RefreshList below,
    // which reads it.
    m_pCkbOffline->SetChecked(true);
    m_pLbBulletinTitle->SetText(CGsGuildClt::Text("GUILD_BULLETIN_TODAY").c_str());
    m_pLbName->SetTextColor(NAME_COLOR);
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_pForm);
        // Remembers that the form was registered, so Release removes only what Init added.
        m_bEscape = true;
    }
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        m_pToggleListener = broadcast->AddListener(&g_evToggleGuild, this, &C::OnToggleGuild);
    // Room for 100 entries saves reallocations in usual guilds; it is no limit, the vectors still
    // grow.
    m_Sorted.reserve(100);
    m_Listed.reserve(100);
    RefreshList();
    return true;
}

// Safe to repeat: each pointer and flag is reset once handled. The listener goes first, so that no
// toggle event can reach a window whose widgets are being released.
void CUiGuild::Release() {
    if (m_pToggleListener != nullptr) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            broadcast->RemoveListener(m_pToggleListener);
        m_pToggleListener = nullptr;
    }
    // Must come before the form is released, since the registration is removed by the form's
    // pointer.
    if (m_bEscape && m_pClientUi != nullptr && m_pForm != nullptr) m_pClientUi->RemoveEscapeWindow(m_pForm);
    m_bEscape = false;
    ReleaseMain(m_pForm);
    ReleaseMain(m_pList);
    ReleaseMain(m_pBulletin);
    ReleaseMain(m_pBtAdd);
    ReleaseMain(m_pBtRemove);
    ReleaseMain(m_pBtPublish);
    ReleaseMain(m_pBtInfo);
    ReleaseMain(m_pBtTitle);
    ReleaseMain(m_pBtHousehold);
    ReleaseMain(m_pBtLeader);
    ReleaseMain(m_pBtDissolve);
    ReleaseMain(m_pCounts);
    ReleaseMain(m_pLbName);
    ReleaseMain(m_pLbLevel);
    ReleaseMain(m_pCkbOffline);
    ReleaseMain(m_pLbBulletinTitle);
    m_Listed.clear();
}

bool CUiGuild::IsShown() const { return m_pForm != nullptr && m_pForm->IsVisible(); }

void CUiGuild::Show() {
    if (m_pForm == nullptr) return;
    const CGameUser* user = m_System.Player();
    // The player has a guild id but the client holds no data for that guild yet, so it is asked
    // for. The page opens meanwhile with what is there.
    if (user != nullptr && user->GetGuildId() != 0 && m_System.FindGuild(user->GetGuildId()) == nullptr)
        (void)m_System.Send(&g_evvuv_guild_data_query);
    // The form must be visible before Refresh, which returns at once for a hidden page.
    m_pForm->Show();
    m_pForm->SetFocus();
    Refresh();
}

void CUiGuild::Hide() {
    if (m_pForm != nullptr) m_pForm->Hide();
}

// A hidden page is not redrawn; Show catches up by calling this itself. The list goes first
// because it enables the publish button by rank, and RefreshBulletin then disables it until the
// player edits the text.
void CUiGuild::Refresh() {
    if (m_System.Player() == nullptr || !IsShown()) return;
    RefreshList();
    RefreshBulletin();
}

void CUiGuild::OnToggleGuild(int32_t kind) {
    // Only kinds 1 and 4 of the toggle event concern this page; others are ignored.
    if (kind != 1 && kind != 4) return;
    if (IsShown()) Hide();
    else Show();
}

// Gives -1 when the player has no member record, so callers can compare ranks without a null
// check.
int32_t CUiGuild::PlayerRank() const {
    const SGuildMember* self = m_System.PlayerMember();
    return self != nullptr ? self->m_nOfficial : -1;
}

// The three flags stand for rising rights: managing members, writing the bulletin, and acting as
// leader. The edit box follows the same flag as the publish button, so the text can be typed only
// by those who may send it.
void CUiGuild::SetButtons(bool add, bool bulletin, bool leader) {
    for (ui::QvUiWidget* widget : {m_pBtTitle, m_pBtAdd, m_pBtRemove, m_pBtHousehold}) SetEnabled(widget, add);
    SetEnabled(m_pBtPublish, bulletin);
    if (m_pBulletin != nullptr) m_pBulletin->SetEnableInput(bulletin);
    SetEnabled(m_pBtLeader, leader);
    SetEnabled(m_pBtDissolve, leader);
}

// Rebuilds the whole list from the guild data, then the counts and the button states. Without a
// player it only empties the list; without a guild it also blanks the labels and disables the
// buttons.
void CUiGuild::RefreshList() {
    if (m_pList == nullptr) return;
    // Each way out after this line ends in UpdateLayout, so the list is laid out once per refresh,
    // not once per inserted line.
    m_pList->RemoveAllLines(false);
    m_Listed.clear();
    CGameUser* user = m_System.Player();
    if (user == nullptr) {
        m_pList->UpdateLayout();
        return;
    }
    CGuild* guild = m_System.PlayerGuild();
    if (guild == nullptr) {
        SetButtons(false, false, false);
        SetEnabled(m_pBtInfo, false);
        (void)m_pCounts->Clear();
        m_pLbName->SetText("");
        m_pLbLevel->SetText("");
        m_pList->UpdateLayout();
        return;
    }
    m_pLbName->SetText(m_System.Filtered(guild->GetName()).c_str());
    m_pLbLevel->SetText(std::to_string(guild->GetLevel()).c_str());

    // Each member's household is looked up once, not in every comparison.
    m_Sorted.clear();
    // The entries are raw pointers into the guild's own member objects. They are good only while
    // the guild keeps those members, so the vector is rebuilt on each refresh.
    for (const auto& entry : guild->GetMembers())
        m_Sorted.emplace_back(entry.second.get(), guild->GetHouseholdIndexOfMember(entry.first));
    std::sort(m_Sorted.begin(), m_Sorted.end(), [](const auto& a, const auto& b) {
        return CompareGuildMembers(*a.first, a.second, *b.first, b.second);
    });
    const bool all = m_pCkbOffline->IsChecked();
    std::string party;
    for (const auto& [member, householdIndex] : m_Sorted) {
        // Skipped members take no line, so line numbers follow m_Listed and not m_Sorted.
        if (!all && !member->m_bOnline) continue;
        const uint32_t color = member->m_bOnline ? ONLINE_COLOR : OFFLINE_COLOR;
        std::string official;
        // With a household named North the cell reads "North-" and the rank text; a member without
        // one shows the rank text alone.
        if (const SGuildHousehold* hh = guild->GetHousehold(householdIndex)) official = hh->m_strName + "-";
        official += GetGuildOfficialText(member->m_nOfficial);
        GetPartyName(member->m_cParty, party);
        const int32_t line = m_pList->getLineCount();
        if (!m_pList->InsertBlankLine(-1, false, LINE_HEIGHT)) break;
        // The name goes in raw while the title is filtered. GetSelectedMember looks members up by
        // this cell, so a filtered name would no longer find its member.
        const std::string cells[COLUMNS] = {member->m_strName,  official,
                                            m_System.Filtered(member->m_strTitle), member->m_strArea,
                                            std::to_string(member->m_cLevel), party};
        for (int32_t c = 0; c < COLUMNS; ++c) (void)m_pList->SetCellText(line, c, cells[c].c_str(), color);
        // Pushed once per inserted line, so entry i of m_Listed belongs to line i, also when a
        // failed insert ends the loop early.
        m_Listed.push_back(member);
    }
    SetEnabled(m_pBtInfo, true);
    const int32_t rank = PlayerRank();
    // The first two rights need a rank strictly above the named one; the last needs exactly the
    // leader's.
    SetButtons(rank > GUILD_OFFICIAL_MASS, rank > GUILD_OFFICIAL_MANAGER, rank == GUILD_OFFICIAL_LEADER);
    SetCounts(*guild);
    // A non-zero delete time means a dissolution is already pending, so the same button then
    // offers to cancel it.
    m_pBtDissolve->SetText(CGsGuildClt::Text(guild->GetDeleteTime() != 0 ? "GUILD_UI_UNDESTROY_" : "GUILD_UI_DESTROY_").c_str());
    m_pList->UpdateLayout();
}

// Writes both counts as one rich text line of separately coloured runs. With 12 members and a
// second count of 5 it reads 12, a label, then 5 and its label in brackets.
void CUiGuild::SetCounts(const CGuild& guild) {
    std::string xml = "<UiRichText><Line><Items>";
    xml += RichItem(std::to_string(guild.GetMemberCount()), ONLINE_COLOR);
    xml += RichItem(CGsGuildClt::Text("GUILD_MEMBER_COUNT1"), HEADER_COLOR);
    xml += RichItem("(", HEADER_COLOR);
    xml += RichItem(std::to_string(guild.GetVavudiMemberCount()), ONLINE_COLOR);
    xml += RichItem(CGsGuildClt::Text("server_list_msg4"), NAME_COLOR);
    xml += RichItem(")", ONLINE_COLOR);
    xml += "</Items></Line></UiRichText>";
    (void)m_pCounts->Clear();
    (void)m_pCounts->SetRichText(xml.c_str(), false);
}

// Leaves the publish button disabled whatever the rank; only a later edit by the player, through
// OnBulletinChanged, enables it.
void CUiGuild::RefreshBulletin() {
    if (m_pBulletin == nullptr) return;
    (void)m_pBulletin->Clear();
    SetEnabled(m_pBtPublish, false);
    m_pBulletin->SetEnableInput(PlayerRank() > GUILD_OFFICIAL_MANAGER);
    const CGuild* guild = m_System.PlayerGuild();
    if (guild != nullptr && !guild->GetBulletin().empty())
        m_pBulletin->SetText(m_System.Filtered(guild->GetBulletin()).c_str());
    SetEnabled(m_pBtPublish, false);   // setting the text enabled it
}

// Maps the first selected line back to a member by the name in column 0. Null means no guild, no
// selection or a name no longer in the guild, so callers must check it.
SGuildMember* CUiGuild::GetSelectedMember() const {
    CGuild* guild = m_System.PlayerGuild();
    if (guild == nullptr || m_pList == nullptr || m_pList->GetSelection().empty()) return nullptr;
    return guild->FindMemberByName(m_pList->GetCellText(m_pList->GetSelection().front(), 0));
}

// ---- handlers ----

void CUiGuild::OnAddClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    ui::QvUiInputBox* box = m_Desktop.CreateInputBox();
    if (box == nullptr) return;
    box->Show(CGsGuildClt::Text("GUILD_ADD_MEMBER").c_str(), "", "", true, true);
    box->EventOk.Attach(ui::UiDelegate(this, &CUiGuild::OnAddOk));
}

void CUiGuild::OnAddOk(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const auto* box = args != nullptr ? args->GetPointer<ui::QvUiInputBox>(0) : nullptr;
    if (box == nullptr) return;
    const std::string name = box->GetText();
    // An empty name is dropped without a message. Whether the player exists is not checked here.
    if (!name.empty()) (void)m_System.Send(&g_evvuv_guild_invite_by_name, name.c_str());
}

// Only asks: CanRemoveMember decides on rights, and the removal itself is left to the confirmation
// that m_System shows. On refusal the guild's own error text is displayed.
void CUiGuild::OnRemoveClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGuild* guild = m_System.PlayerGuild();
    const SGuildMember* self = m_System.PlayerMember();
    const SGuildMember* member = GetSelectedMember();
    if (guild == nullptr || self == nullptr || member == nullptr) return;
    if (guild->CanRemoveMember(self, member)) m_System.ShowRemoveMemberConfirm(member->m_strName);
    else CGsGuildClt::ErrorMessage(guild->GetErrorText());
}

void CUiGuild::OnPublishClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pBulletin == nullptr || m_System.PlayerGuild() == nullptr) return;
    // Read straight from the edit box, so it includes changes not yet published.
    const std::string text = m_pBulletin->GetText();
    // The throttle is tested before the words, so a player who must wait sees that message even if
    // the text would also be refused.
    if (!m_System.CanSendBulletin()) {
        CGsGuildClt::ErrorMessage(CGsGuildClt::Text("GUILD_BULLETIN_TLIMIT"));
        return;
    }
    if (!PassesGlobalFilter(text)) {
        CGsGuildClt::SystemMessage(CGsGuildClt::Text("msg_invalid_language"));
        return;
    }
    (void)m_System.SendBulletin(text);
}

void CUiGuild::OnInfoClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (const SGuildMember* member = GetSelectedMember()) m_System.Views().ShowMemberInfo(member->m_llUserId);
    else CGsGuildClt::ErrorMessage(CGsGuildClt::Text("GUILD_SEL_ONE_MEMBER"));
}

// Opens the input box only with a line selected; the title is checked and sent in OnTitleOk.
void CUiGuild::OnTitleClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pList == nullptr || m_pList->GetSelection().empty()) {
        CGsGuildClt::ErrorMessage(CGsGuildClt::Text("GUILD_SEL_ONE_MEMBER"));
        return;
    }
    ui::QvUiInputBox* box = m_Desktop.CreateInputBox();
    if (box == nullptr) return;
    box->Show(CGsGuildClt::Text("GUILD_SETTITLE_INPUT").c_str(), "", "", true, true);
    // Limits the typing itself to TITLE_CHARS; CanSetTitle still judges the result afterwards.
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(box->GetEditBox())) edit->SetMaxChar(TITLE_CHARS);
    box->EventOk.Attach(ui::UiDelegate(this, &CUiGuild::OnTitleOk));
}

void CUiGuild::OnTitleOk(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const auto* box = args != nullptr ? args->GetPointer<ui::QvUiInputBox>(0) : nullptr;
    if (box == nullptr) return;
    // An empty title is not stopped here, unlike an empty name in OnAddOk; CanSetTitle decides
    // about it.
    const std::string title = box->GetText();
    if (!PassesGlobalFilter(title)) {
        CGsGuildClt::SystemMessage(CGsGuildClt::Text("msg_invalid_language"));
        return;
    }
    CGuild* guild = m_System.PlayerGuild();
    const SGuildMember* self = m_System.PlayerMember();
    // Guild, player and selection are looked up now and not carried over from the button click,
    // since they may have changed while the box was open. If one is gone, nothing is sent.
    const SGuildMember* member = GetSelectedMember();
    if (guild == nullptr || self == nullptr || member == nullptr) return;
    if (guild->CanSetTitle(self, member, title))
        (void)m_System.Send(&g_evvuv_guild_title, &member->m_llUserId, title.c_str());
    else CGsGuildClt::ErrorMessage(guild->GetErrorText());
}

void CUiGuild::OnHouseholdClick(ui::QvUiWidget*, ui::SUiEventArgs*) { m_System.Views().ToggleHousehold(); }

void CUiGuild::OnLeaderClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const SGuildMember* member = GetSelectedMember();
    if (member == nullptr || PlayerRank() != GUILD_OFFICIAL_LEADER) return;
    // The name is copied because the answer comes later, when the member object may no longer
    // exist.
    const std::string name = member->m_strName;
    // The callback captures the system and not this window, so it does not depend on the window
    // still being there when the player answers.
    CGsGuildClt* system = &m_System;
    if (m_pClientUi == nullptr) return;
    (void)m_pClientUi->ShowQuestionBox(
        EBoxOthers::Close, CGsGuildClt::Format("GUILD_MEM_SET_TO_LEADER", name.c_str()),
        [system, name] {
            CGuild* guild = system->PlayerGuild();
            // The member is searched again by name on confirmation; one who has left the guild
            // meanwhile is not found, and no request goes out.
            const SGuildMember* target = guild != nullptr ? guild->FindMemberByName(name) : nullptr;
            if (target != nullptr) (void)system->Send(&g_evvuv_guild_set_to_leader, &target->m_llUserId);
        },
        [] {});
}

void CUiGuild::OnDissolveClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const CGuild* guild = m_System.PlayerGuild();
    if (guild == nullptr || m_pClientUi == nullptr) return;
    // Fixed when the question opens and captured by the callback, so the request sent always
    // matches the question the player read.
    const bool pending = guild->GetDeleteTime() != 0;
    CGsGuildClt* system = &m_System;
    (void)m_pClientUi->ShowQuestionBox(
        EBoxOthers::Close, CGsGuildClt::Text(pending ? "GUILD_UNDESTROY_CONFIRM" : "GUILD_DESTROY_CONFIRM"),
        // A pending dissolution is cancelled (0), otherwise asked for (1).
        [system, pending] { (void)system->Send(&g_evvuv_guild_destroy, !pending); }, [] {});
}

void CUiGuild::OnListRightDown(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    CGuild* guild = m_System.PlayerGuild();
    if (guild == nullptr || m_pList == nullptr || !m_pList->IsVisible() || args == nullptr) return;
    int32_t line = -1, column = -1;
    // Arguments 2 and 3 of the event carry the mouse position; a click outside the cells ends at
    // the next check.
    const ui::SUiPoint point{args->GetInt(2), args->GetInt(3)};
    if (!m_pList->GetCellPosition(point, line, column)) return;
    // A right click does not count on an earlier selection: the line is selected first because
    // GetSelectedMember reads the selection.
    m_pList->SelectLine(line);
    const SGuildMember* member = GetSelectedMember();
    if (member == nullptr) return;
    SPopmenuObject target;
    CGameWorld* world = m_System.GetWorld();
    const CGameUser* other = world != nullptr ? world->FindUserByDbId(member->m_llUserId) : nullptr;
    // The id is 0 when the member is not found in the player's current world. The menu then has
    // only the name and the online flag to go by.
    target.nId = other != nullptr ? other->GetId() : 0;
    target.strName = member->m_strName;
    target.nType = SPopmenuObject::TYPE_PLAYER;
    target.bOnline = member->m_bOnline;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evPopPopmenu, static_cast<void*>(&target));
}

void CUiGuild::OnListSelChanged(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Passes the choice on to the other guild views. An empty selection, for instance, is ignored
    // and leaves them as they were.
    if (const SGuildMember* member = GetSelectedMember()) m_System.Views().SelectMember(member->m_llUserId);
}

void CUiGuild::OnOfflineClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    RefreshList();
    // The number of lines changes with the filter, so the list goes back to its top and not to an
    // old scroll position.
    if (ui::QvUiScrollBar* bar = m_pList->GetScrollBar()) bar->SetValue(0);
}

void CUiGuild::OnBulletinChanged(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Also runs when RefreshBulletin sets the text, which is why that method disables the button
    // once more at its end.
    SetEnabled(m_pBtPublish, PlayerRank() > GUILD_OFFICIAL_MANAGER);
}
