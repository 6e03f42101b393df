// The guild member window (one member, rank and household moves, removal,
// team invitation) and the household window (the households, renaming).
#include "gs_guild_windows.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_formula.h"
#include "game_user.h"
#include "gs_guild_sort.h"
#include "guild.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_listbox.h"
#include "qvui_widget.h"
#include "res_language.h"

// Runs two windows over named layout widgets, one for a single guild member and one for the list
// of households. Both follow the same life: Init binds the widgets and attaches the click
// handlers, Refresh copies guild data into them, and Release gives them back. Guild data is read
// through m_System at the time of use. A click on a rank, household or rename button changes
// nothing in the guild here; it checks the request and sends an event. Showing one window hides
// the other, and Show does nothing until Init has succeeded.
QV_EVENT_MAP_BEGIN(CUiGuildMember)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiGuildMember, IUiGameWidget, 0);
QV_EVENT_MAP_BEGIN(CUiGuildHouseHold)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiGuildHouseHold, IUiGameWidget, 0);

namespace {

// Clearing the slot makes a second call harmless, which Release needs because it runs at the start
// of Init, after a failed Init and in the destructor.
template <class T>
void ReleaseMember(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// On success the slot holds a reference that the window must give back with Release. On failure
// the slot is null, so a window bound halfway can still be released as a whole.
bool BindWidget(ui::QvUiDesktop& desktop, const std::string& path, ui::QvUiWidget*& slot) {
    if (desktop.FindWidget(path.c_str(), &slot) && slot != nullptr) return true;
    slot = nullptr;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("guild window: no widget [%s] in the layout\n", path.c_str());
    return false;
}

// Matches the manager rank exactly: senators and the leader are not managers here, so they move
// between households one step at a time like plain members.
bool IsManager(const SGuildMember* member) { return member != nullptr && member->m_nOfficial == GUILD_OFFICIAL_MANAGER; }

bool HasManager(const CGuild& guild, int32_t index) {
    const SGuildHousehold* household = guild.GetHousehold(index);
    return household != nullptr && guild.FindHouseholdManager(household) != nullptr;
}

}  // namespace

// On false the target is left untouched, so callers must test the result first. Both directions
// check h against the current household count, as the index may not belong to this guild.
bool GuildHouseholdMoveTarget(const CGuild& guild, const SGuildMember& member, int32_t h, bool next, int32_t& target) {
    const int32_t count = guild.GetHouseholdCount();
    if (next) {
        // Going on accepts h = -1, a member of no household, who then lands in household 0. With
        // four households, h = 3 fails because 4 is past the end.
        if (h < -1 || h >= count || h + 1 >= count) return false;
        target = h + 1;
        // The neighbour is already set as the target, so a manager still moves by one when every
        // household ahead has a manager. With managers in 0, 1 and 2 of four households, going on
        // from 0 passes over 1 and 2 and ends at 3.
        if (IsManager(&member)) {
            for (int32_t i = h + 1; i < count; ++i) {
                if (!HasManager(guild, i)) {
                    target = i;
                    break;
                }
            }
        }
        return true;
    }
    if (h < 0 || h >= count) return false;
    // From household 0 this gives -1, which is a valid result meaning no household, and the
    // manager search below is then skipped.
    target = h - 1;
    if (IsManager(&member) && target >= 0) {
        // A manager going back from 3, with managers in 2 and 1 but none in 0, ends at 0. If all
        // of them are taken the target stays 2; the search never yields -1.
        for (int32_t i = h - 1; i >= 0; --i) {
            if (!HasManager(guild, i)) {
                target = i;
                break;
            }
        }
    }
    return true;
}

// ---- the member window ----

const char* const CUiGuildMember::LABELS[CUiGuildMember::LABEL_COUNT] = {
    "lbPlayerName", "lblev", "lbPlayerSchoolName", "lbLocation", "lbGuildLev", "lbLastVavudi", "lbChangeLocalGuild"};

CUiGuildMember::CUiGuildMember(ui::QvUiDesktop& desktop, CGsGuildClt& system, IClientUi* clientUi)
    : m_Desktop(desktop), m_System(system), m_pClientUi(clientUi) {}

CUiGuildMember::~CUiGuildMember() { Release(); }

// All or nothing: one missing widget makes it release the rest and return false, so after success
// the other methods can use the labels without null checks.
bool CUiGuildMember::Init() {
    Release();
    const std::string base = "layWorld.frmGMemberInfo";
    bool found = BindWidget(m_Desktop, base, m_pForm);
    // BindWidget stands to the left of && so that it runs even after an earlier failure; one start
    // then logs every missing widget, not just the first.
    for (int32_t i = 0; i < LABEL_COUNT; ++i) found = BindWidget(m_Desktop, base + "." + LABELS[i], m_apLabels[i]) && found;
    using C = CUiGuildMember;
    const std::pair<const char*, void (C::*)(ui::QvUiWidget*, ui::SUiEventArgs*)> buttons[] = {
        {"btright", &C::OnRankUp},         {"btlight", &C::OnRankDown}, {"btLocalGuildLeft", &C::OnHouseholdBack},
        {"btLocalGuildRight", &C::OnHouseholdOn}, {"btMove", &C::OnRemove}, {"btAddTeam", &C::OnTeam}};
    ui::QvUiWidget* widgets[std::size(buttons)] = {};
    for (size_t i = 0; i < std::size(buttons); ++i) found = BindWidget(m_Desktop, base + "." + buttons[i].first, widgets[i]) && found;
    for (size_t i = 0; i < std::size(buttons); ++i) {
        m_apButtons[i] = widgets[i];
        if (widgets[i] != nullptr) widgets[i]->EventLClick.Attach(ui::UiDelegate(this, buttons[i].second));
    }
    if (!found) {
        Release();
        return false;
    }
    m_pForm->Hide();
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_pForm);
        // Remembers that the form was registered, so that Release removes it only if it was added.
        m_bEscape = true;
    }
    return true;
}

void CUiGuildMember::Release() {
    // This has to come before the form is released, because the call passes the form's pointer and
    // the next steps clear it.
    if (m_bEscape && m_pClientUi != nullptr && m_pForm != nullptr) m_pClientUi->RemoveEscapeWindow(m_pForm);
    m_bEscape = false;
    ReleaseMember(m_pForm);
    for (ui::QvUiWidget*& label : m_apLabels) ReleaseMember(label);
    for (ui::QvUiWidget*& button : m_apButtons) ReleaseMember(button);
}

bool CUiGuildMember::IsShown() const { return m_pForm != nullptr && m_pForm->IsVisible(); }

void CUiGuildMember::Show() {
    if (m_pForm == nullptr || m_System.PlayerGuild() == nullptr) return;
    if (m_pHousehold != nullptr && m_pHousehold->IsShown()) m_pHousehold->Hide();
    // The form must be visible before Refresh is called, since Refresh returns early while the
    // window is hidden.
    m_pForm->Show();
    m_pForm->SetFocus();
    Refresh();
}

void CUiGuildMember::Hide() {
    if (m_pForm != nullptr) m_pForm->Hide();
}

// Looks the member up by id on each call instead of keeping a pointer, so a member who has left
// gives null. Callers have to check for that.
SGuildMember* CUiGuildMember::Member() const { return m_System.FindMember(m_llMemberId); }

void CUiGuildMember::Refresh() {
    CGuild* guild = m_System.PlayerGuild();
    if (!IsShown() || guild == nullptr || m_System.PlayerMember() == nullptr) return;
    const SGuildMember* member = Member();
    if (member == nullptr) {
        for (int32_t i = 0; i < LABEL_COUNT - 1; ++i) m_apLabels[i]->SetText("");
        return;
    }
    std::string party;
    GetPartyName(member->m_cParty, party);
    const SGuildHousehold* household = guild->FindHouseholdOfMember(member->m_llUserId);
    // The texts stand in the order of LABELS and are matched by index, so a new label needs its
    // text at the same place. The household must stay last, because MoveHousehold reads that
    // label.
    const std::string texts[LABEL_COUNT] = {member->m_strName,
                                            std::to_string(member->m_cLevel),
                                            party,
                                            member->m_strArea,
                                            GetGuildOfficialText(member->m_nOfficial),
                                            CGsGuildClt::Text(member->m_bOnline ? "GUILD_VAVUDI" : "GUILD_OFFLINE"),
                                            household != nullptr ? household->m_strName
                                                                 : CGsGuildClt::Text("GUILD_HOUSEHOLD_NONE")};
    for (int32_t i = 0; i < LABEL_COUNT; ++i) m_apLabels[i]->SetText(texts[i].c_str());
}

// Checks the new rank with the guild first and asks the player second; the event goes out only
// from the box's confirming answer.
void CUiGuildMember::ChangeRank(int32_t step) {
    CGuild* guild = m_System.PlayerGuild();
    const SGuildMember* self = m_System.PlayerMember();
    const SGuildMember* member = Member();
    if (guild == nullptr || self == nullptr || member == nullptr) return;
    const int32_t rank = member->m_nOfficial + step;
    if (!guild->CanSetOfficial(self, member, rank)) {
        // The failed check leaves its reason in the guild's error text. An empty reason is
        // replaced by a general message so that the player still sees one.
        const std::string& why = guild->GetErrorText();
        CGsGuildClt::ErrorMessage(why.empty() ? CGsGuildClt::Text("GUILD_BULL_ERROR1") : why);
        return;
    }
    if (m_pClientUi == nullptr) return;
    // The answer comes later, when the member pointer may no longer be valid, so the box's handler
    // gets a copy of the name and finds the member again.
    const std::string name = member->m_strName;
    CGsGuildClt* system = &m_System;
    (void)m_pClientUi->ShowQuestionBox(
        EBoxOthers::Close, CGsGuildClt::Format("GUILD_MEM_OFFICIAL_CONFIRM", name.c_str(), GetGuildOfficialText(rank).c_str()),
        [system, name, step] {
            // The rank at the moment of the answer, which events may have changed.
            CGuild* now = system->PlayerGuild();
            // If the guild or the member is gone by the time of the answer, nothing is sent.
            const SGuildMember* target = now != nullptr ? now->FindMemberByName(name) : nullptr;
            if (target != nullptr)
                (void)system->Send(&g_evvuv_guild_official, &target->m_llUserId, int32_t(target->m_nOfficial + step));
        },
        [] {});
}

void CUiGuildMember::OnRankUp(ui::QvUiWidget*, ui::SUiEventArgs*) { ChangeRank(+1); }
void CUiGuildMember::OnRankDown(ui::QvUiWidget*, ui::SUiEventArgs*) { ChangeRank(-1); }

void CUiGuildMember::MoveHousehold(bool next) {
    CGuild* guild = m_System.PlayerGuild();
    const SGuildMember* member = Member();
    if (guild == nullptr || member == nullptr) return;
    // The starting household is the one on display, found by the name in the last label. That
    // label must therefore hold the plain household name; a masked one would not be found.
    const int32_t h = guild->GetHouseholdIndexByName(m_apLabels[LABEL_COUNT - 1]->GetText());
    int32_t target = -1;
    // For a member of household 0 of two, going on sends 1 and going back sends -1, which takes
    // him out of his household.
    if (!GuildHouseholdMoveTarget(*guild, *member, h, next, target)) return;
    (void)m_System.Send(&g_evvuv_guild_set_household, &member->m_llUserId, target);
}

void CUiGuildMember::OnHouseholdBack(ui::QvUiWidget*, ui::SUiEventArgs*) { MoveHousehold(false); }
void CUiGuildMember::OnHouseholdOn(ui::QvUiWidget*, ui::SUiEventArgs*) { MoveHousehold(true); }

void CUiGuildMember::OnRemove(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGuild* guild = m_System.PlayerGuild();
    const SGuildMember* self = m_System.PlayerMember();
    const SGuildMember* member = Member();
    if (guild == nullptr || self == nullptr || member == nullptr) return;
    // Removal is not sent from here: the guild client asks for confirmation first, and a refusal
    // shows the reason the check left in the guild.
    if (guild->CanRemoveMember(self, member)) m_System.ShowRemoveMemberConfirm(member->m_strName);
    else CGsGuildClt::ErrorMessage(guild->GetErrorText());
}

void CUiGuildMember::OnTeam(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const SGuildMember* member = Member();
    if (m_System.PlayerMember() == nullptr || member == nullptr) return;
    // The invitation goes by name straight to the engine's broadcast, not through m_System.Send
    // like the guild requests.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evvuv_team_invite_by_name, member->m_strName.c_str());
}

// ---- the household window ----

CUiGuildHouseHold::CUiGuildHouseHold(ui::QvUiDesktop& desktop, CGsGuildClt& system, IClientUi* clientUi)
    : m_Desktop(desktop), m_System(system), m_pClientUi(clientUi) {}

CUiGuildHouseHold::~CUiGuildHouseHold() { Release(); }

bool CUiGuildHouseHold::Init() {
    Release();
    const std::string base = "layWorld.frmLocalGuildManger";
    ui::QvUiWidget* list = nullptr;
    ui::QvUiWidget* name = nullptr;
    bool found = BindWidget(m_Desktop, base, m_pForm);
    found = BindWidget(m_Desktop, base + ".ltbLocalGuild", list) && found;
    found = BindWidget(m_Desktop, base + ".edbRenameLocalGuild", name) && found;
    found = BindWidget(m_Desktop, base + ".btRenameLocalGuild", m_pBtRename) && found;
    m_pList = dynamic_cast<ui::QvUiListBox*>(list);
    m_pName = dynamic_cast<ui::QvUiEditBox*>(name);
    // A cast of null also gives null, so only a widget that was found but failed its cast counts
    // as the wrong kind; a missing one was already logged by BindWidget.
    if ((list != nullptr && m_pList == nullptr) || (name != nullptr && m_pName == nullptr)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", "guild window: a household widget is not of its kind\n");
        // A widget of the wrong kind is held by no member, so Release below would not reach it and
        // its reference has to be given back here.
        if (m_pList == nullptr && list != nullptr) list->Release();
        if (m_pName == nullptr && name != nullptr) name->Release();
        found = false;
    }
    if (!found) {
        Release();
        return false;
    }
    m_pForm->Hide();
    // The list needs its column before Refresh adds lines; OnSelChanged later reads the name from
    // this column, number 0.
    m_pList->RemoveAllColumns(false);
    (void)m_pList->InsertColumn("", 200, 0xFFE0E0E0, -1, 0x10001, false);
    m_pList->SetDrawHeader(false, true);
    m_pName->SetMaxChar(int32_t(CGuild::HOUSEHOLD_NAME_MAX));
    m_pList->EventSelChanged.Attach(ui::UiDelegate(this, &CUiGuildHouseHold::OnSelChanged));
    m_pBtRename->EventLClick.Attach(ui::UiDelegate(this, &CUiGuildHouseHold::OnRename));
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_pForm);
        m_bEscape = true;
    }
    return true;
}

void CUiGuildHouseHold::Release() {
    if (m_bEscape && m_pClientUi != nullptr && m_pForm != nullptr) m_pClientUi->RemoveEscapeWindow(m_pForm);
    m_bEscape = false;
    ReleaseMember(m_pForm);
    ReleaseMember(m_pList);
    ReleaseMember(m_pName);
    ReleaseMember(m_pBtRename);
}

bool CUiGuildHouseHold::IsShown() const { return m_pForm != nullptr && m_pForm->IsVisible(); }

void CUiGuildHouseHold::Show() {
    if (m_pForm == nullptr) return;
    if (m_pMember != nullptr && m_pMember->IsShown()) m_pMember->Hide();
    // Unlike the member window, this Refresh does not depend on visibility, so the list is filled
    // before the form appears.
    Refresh();
    m_pForm->Show();
    m_pForm->SetFocus();
}

void CUiGuildHouseHold::Hide() {
    if (m_pForm != nullptr) m_pForm->Hide();
}

void CUiGuildHouseHold::Refresh() {
    const CGuild* guild = m_System.PlayerGuild();
    if (guild == nullptr || m_pList == nullptr) return;
    m_pList->RemoveAllLines(false);
    // Line i must stand for household i, because OnRename sends the selected line number as the
    // household index. Sorting or skipping entries here would rename the wrong one.
    for (int32_t i = 0; i < guild->GetHouseholdCount(); ++i)
        (void)m_pList->InsertLine(m_System.Filtered(guild->GetHousehold(i)->m_strName).c_str(), 0xFFE0E0E0, -1, false);
    m_pList->UpdateLayout();
}

void CUiGuildHouseHold::OnSelChanged(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The selection can be empty when this event arrives; the edit box then keeps its text.
    if (m_pList->GetSelection().empty()) return;
    m_pName->SetText(m_pList->GetCellText(m_pList->GetSelection().front(), 0).c_str());
}

void CUiGuildHouseHold::OnRename(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const CGuild* guild = m_System.PlayerGuild();
    if (guild == nullptr || m_pList->GetSelection().empty()) return;
    const std::string name = m_pName->GetText();
    const int32_t index = m_pList->GetSelection().front();
    // The guild may have lost households since the list was filled, so the line number is checked
    // against the present count: with two households only 0 and 1 pass.
    if (name.empty() || index < 0 || index >= guild->GetHouseholdCount()) return;
    // Send takes the id by address, so it is kept in a local that lives through the call.
    const int64_t id = guild->GetId();
    (void)m_System.Send(&g_evvuv_guild_set_household_name, &id, index, name.c_str());
}
