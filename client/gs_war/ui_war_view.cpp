// The city war window: rebuilt from the war information on every show and
// refresh; its buttons only ask the server.
#include "ui_war_view.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "guild.h"
#include "gs_war_clt.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "misc_rich_text.h"
#include "qvui_listbox.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <algorithm>
#include <cstdlib>
#include <string>

// Ties the widgets of one desktop window to the war information held by the war system. Init has
// to come first: it finds the widgets by name, keeps a reference to each, attaches the click and
// hint handlers and leaves the frame hidden, and Release undoes all of it. Show, Refresh and
// SelectTab lead to FillWindow, which reads the information, the chosen tab and the player's
// mastered guild to decide what is visible and which buttons work. A click sends an event with the
// area number and changes no list here, so its effect shows only when new information arrives.
QV_EVENT_MAP_NONE(CWarViewForm)
// Made by the war client with its desktop, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CWarViewForm, IUiGameWidget, 0);

namespace {

constexpr uint32_t HEADER_COLOR = 0xFFFFFF00;
constexpr uint32_t LINE_COLOR = 0xFFE0E0E0;
constexpr uint32_t HINT_COLOR = 0xFF77AA00;
constexpr uint32_t ALIGN_CENTRE = ui::UiAlign(1, 1);
constexpr int32_t LINE_HEIGHT = 18;
// Lets a label take the mouse, so that it can show a hint.
constexpr uint32_t HINT_FLAGS_FIRST = 0x200, HINT_FLAGS_SECOND = 0x6;

// Never gives null: a key without a text is shown as itself, so callers can pass the result on
// unchecked.
const char* WarText(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// Takes the slot by reference and empties it, so a second release of the same slot does nothing.
template <class T>
void ReleaseRef(T*& widget) {
    if (widget != nullptr) widget->Release();
    widget = nullptr;
}

void SetEnabled(ui::QvUiWidget* widget, bool on) {
    if (widget == nullptr) return;
    if (on) widget->Enable();
    else widget->Disable();
}

void SetShown(ui::QvUiWidget* widget, bool on) {
    if (widget == nullptr) return;
    if (on) widget->Show();
    else widget->Hide();
}

// A plain search by id. It would also match a row with id 0, so a caller whose own id may be 0 has
// to rule that out itself.
bool Lists(const std::vector<CGameSystemWar::SWarGuild>& guilds, int64_t id) {
    return std::any_of(guilds.begin(), guilds.end(), [id](const auto& guild) { return guild.llId == id; });
}

// A line a little taller than the font, so that its Chinese text is not cut.
void AddLine(ui::QvUiListBox* list, const std::string& name, const char* state) {
    // The new line goes to the end (-1), so the count before the insertion is its index. If the
    // insertion fails there is no such line, and no text is written. Column 0, the guild's flag,
    // stays without text.
    const int32_t line = list->getLineCount();
    if (!list->InsertBlankLine(-1, false, LINE_HEIGHT)) return;
    (void)list->SetCellText(line, 1, name.c_str(), LINE_COLOR);
    (void)list->SetCellText(line, 2, state, LINE_COLOR);
}

}  // namespace

CWarViewForm::CWarViewForm(CGameSystemWar_Clt& system, ui::QvUiDesktop* desktop, IClientUi* clientUi)
    : m_System(system), m_pDesktop(desktop), m_pClientUi(clientUi) {}

// The attached handlers point at this object, so they have to be detached before it goes.
CWarViewForm::~CWarViewForm() { Release(); }

bool CWarViewForm::Init() {
    // Init may be called again. Without this the handlers would be attached twice and the old
    // references lost.
    Release();
    m_nTab = TAB_TIME;
    // Without a desktop there is nothing to find, and that is no failure. The frame stays null,
    // and Show, Hide and Refresh then do nothing.
    if (m_pDesktop == nullptr) return true;
    bool found = true;
    const auto find = [&](const char* name, ui::QvUiWidget*& slot) {
        // An empty name means the frame itself, "layWorld.frmcitywar"; "lbCityName" gives
        // "layWorld.frmcitywar.lbCityName".
        const std::string path = std::string("layWorld.frmcitywar") + (*name != '\0' ? "." : "") + name;
        if (m_pDesktop->FindWidget(path.c_str(), &slot) && slot != nullptr) return;
        slot = nullptr;
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("city war window: no widget [%s]\n", path.c_str());
        // Only noted, not returned, so that a single run logs each missing widget.
        found = false;
    };
    // The search fills plain widget pointers, so the two lists are held here until their type is
    // known.
    ui::QvUiWidget* lists[2] = {};
    find("", m_pFrame);
    find("lbCityName", m_pCityName);
    find("lbCityMasterGuild", m_pMasterGuild);
    find("lbCityMasterName", m_pMasterName);
    find("lbWarTime", m_pWarTime);
    find("lsAttacker", lists[0]);
    find("lsDefender", lists[1]);
    find("lbGuildImg", m_pGuildImage);
    find("btCitywarTime", m_pTabTime);
    find("btAttackerGuild", m_pTabAttackers);
    find("btDefenderGuild", m_pTabDefenders);
    find("btLoginCitywar", m_pRegister);
    find("btCancleCitywar", m_pCancel);
    find("btGetFlag", m_pGetFlag);
    m_pAttackers = dynamic_cast<ui::QvUiListBox*>(lists[0]);
    m_pDefenders = dynamic_cast<ui::QvUiListBox*>(lists[1]);
    for (int i = 0; i < 2; ++i) {
        // Found, but of another type: the member is null after the cast, so Release would not know
        // of this reference and it is given back here.
        if (lists[i] != nullptr && (i == 0 ? m_pAttackers : m_pDefenders) == nullptr) {
            if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("city war window: a guild list is no list box\n");
            lists[i]->Release();
            found = false;
        }
    }
    // All or nothing. Past this point no widget is null, which is why the lines below use them
    // without a check.
    if (!found) {
        Release();
        return false;
    }
    using C = CWarViewForm;
    m_pRegister->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Register));
    m_pCancel->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Cancel));
    for (ui::QvUiWidget* tab : {m_pTabTime, m_pTabAttackers, m_pTabDefenders})
        tab->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Tab));
    m_pGetFlag->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_GetFlag));
    for (ui::QvUiWidget* label : {m_pMasterGuild, m_pMasterName}) {
        label->ModifyFlag(HINT_FLAGS_FIRST, 0);
        label->ModifyFlag(HINT_FLAGS_SECOND, 0);
        label->EventHint.Attach(ui::UiDelegate(this, &C::OnHint_Label));
    }
    for (ui::QvUiListBox* list : {m_pAttackers, m_pDefenders}) {
        // Fixes the column numbers: 0 flag, 1 name, 2 state. AddLine writes to 1 and 2, and the
        // register button reads the name back from 1, so the order cannot change alone.
        int32_t column = 0;
        for (const auto& [key, width] : {std::pair{"msg_war_guild_flag", 60}, std::pair{"msg_war_guild_name", 130},
                                          std::pair{"msg_war_guild_state", 80}})
            (void)list->InsertColumn(WarText(key), width, HEADER_COLOR, column++, ALIGN_CENTRE, false);
        list->UpdateLayout();
    }
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_pFrame);
        // Remembered so that Release takes the frame out only if it was put in; a failed Init
        // releases before reaching this.
        m_bEscapeJoined = true;
    }
    m_pFrame->Hide();
    return true;
}

void CWarViewForm::Release() {
    // Needs the frame's pointer, so it comes before the references are dropped. The handlers below
    // are detached first for the same reason.
    if (m_bEscapeJoined && m_pClientUi != nullptr) m_pClientUi->RemoveEscapeWindow(m_pFrame);
    m_bEscapeJoined = false;
    using C = CWarViewForm;
    // Each slot is checked because a failed Init gets here with some widgets found and others
    // null.
    if (m_pRegister != nullptr) m_pRegister->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_Register));
    if (m_pCancel != nullptr) m_pCancel->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_Cancel));
    for (ui::QvUiWidget* tab : {m_pTabTime, m_pTabAttackers, m_pTabDefenders})
        if (tab != nullptr) tab->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_Tab));
    if (m_pGetFlag != nullptr) m_pGetFlag->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_GetFlag));
    for (ui::QvUiWidget* label : {m_pMasterGuild, m_pMasterName})
        if (label != nullptr) label->EventHint.Detach(ui::UiDelegate(this, &C::OnHint_Label));
    for (ui::QvUiWidget** slot : {&m_pFrame, &m_pCityName, &m_pMasterGuild, &m_pMasterName, &m_pWarTime,
                                  &m_pGuildImage, &m_pTabTime, &m_pTabAttackers, &m_pTabDefenders, &m_pRegister,
                                  &m_pCancel, &m_pGetFlag})
        ReleaseRef(*slot);
    ReleaseRef(m_pAttackers);
    ReleaseRef(m_pDefenders);
}

bool CWarViewForm::IsShown() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CWarViewForm::Refresh() {
    // This is what keeps new information from opening a window the player has closed. The next
    // Show fills it afresh, so nothing is lost.
    if (!IsShown()) return;
    FillWindow();
    m_pFrame->Show();
}

void CWarViewForm::Show() {
    if (m_pFrame == nullptr) return;
    FillWindow();
    m_pFrame->Show();
}

void CWarViewForm::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

void CWarViewForm::SelectTab(int32_t tab) {
    // Keeps the tab within the known range: -1 becomes the time tab and 9 the defenders' tab. The
    // choice is kept while the window is hidden and used at the next Show.
    m_nTab = std::clamp<int32_t>(tab, TAB_TIME, TAB_DEFENDERS);
    Refresh();
}

int64_t CWarViewForm::MasteredGuild() const {
    const CGameUser* user = ::GetUser();
    const CGuild* guild = user != nullptr ? user->GetGuild() : nullptr;
    // The guild's id if the player leads it, and 0 for no player, no guild or an ordinary member.
    // With leader 700 and player 700 in guild 50 the answer is 50; with leader 1 it is 0.
    return guild != nullptr && guild->GetLeaderId() == user->GetDbId() ? guild->GetId() : 0;
}

void CWarViewForm::FillWindow() {
    if (m_pFrame == nullptr) return;
    const CGameSystemWar::SWarAreaInfo& info = m_System.GetWarAreaInfo();
    const int64_t own = MasteredGuild();
    // With no mastered guild own is 0, which could match an empty id in the data, so each button
    // below depends on this as well as on the lists.
    const bool master = own != 0;
    // One place in any of the three lists counts, so a guild that has applied to defend cannot
    // also register as an attacker.
    const bool listed = Lists(info.vecAttackers, own) || Lists(info.vecDefenders, own) || Lists(info.vecApplicants, own);
    // All that depends on the tab is switched off first, and the branch below turns on only what
    // belongs to it. Nothing is left over from the tab or the information shown before.
    SetShown(m_pAttackers, false);
    SetShown(m_pDefenders, false);
    SetShown(m_pWarTime, false);
    SetEnabled(m_pRegister, false);
    SetEnabled(m_pCancel, false);
    // The flag button depends on the attackers' list alone and is the same on each tab.
    SetEnabled(m_pGetFlag, master && Lists(info.vecAttackers, own));
    m_pCityName->SetText(info.strCityName.c_str());
    m_pMasterGuild->SetText(info.strMasterGuildName.c_str());
    m_pMasterName->SetText(info.strMasterName.c_str());
    switch (m_nTab) {
    case TAB_TIME:
        m_pWarTime->SetText(info.FormatWarTime().c_str());
        SetShown(m_pWarTime, true);
        break;
    case TAB_ATTACKERS:
        SetShown(m_pAttackers, true);
        // The guild that holds the city cannot attack it, so its master finds both buttons off
        // here. With the city held by 9, guild 50 may register if unlisted, or cancel if it is
        // among the attackers.
        if (master && own != info.llMasterGuildId) {
            if (!listed) {
                SetEnabled(m_pRegister, true);
                m_pRegister->SetText(WarText("msg_war_reg"));
            }
            // Only an attacker may cancel here; a guild on the defending side has to do it from
            // the other tab.
            if (Lists(info.vecAttackers, own)) SetEnabled(m_pCancel, true);
        }
        m_pAttackers->RemoveAllLines(false);
        for (const CGameSystemWar::SWarGuild& guild : info.vecAttackers)
            AddLine(m_pAttackers, guild.strName, WarText("msg_war_reg_attacker_ok"));
        m_pAttackers->UpdateLayout();
        break;
    // SelectTab keeps the tab in range, so this branch is the defenders' tab.
    default:
        SetShown(m_pDefenders, true);
        // The same button has two meanings here: for the city's master it allows the selected
        // applicant, for other masters it registers their own guild. OnLClick_Register makes the
        // same choice again, so the two must be changed together.
        if (master && own == info.llMasterGuildId) {
            SetEnabled(m_pRegister, true);
            m_pRegister->SetText(WarText("msg_war_master_allow"));
        } else if (master) {
            if (!listed) {
                SetEnabled(m_pRegister, true);
                m_pRegister->SetText(WarText("msg_war_reg"));
            }
            // An applicant not yet allowed may withdraw just as an allowed defender may.
            if (Lists(info.vecDefenders, own) || Lists(info.vecApplicants, own)) SetEnabled(m_pCancel, true);
        }
        m_pDefenders->RemoveAllLines(false);
        for (const CGameSystemWar::SWarGuild& guild : info.vecDefenders)
            AddLine(m_pDefenders, guild.strName,
                    WarText(guild.llId == info.llMasterGuildId ? "msg_war_master" : "msg_war_is_allowed"));
        for (const CGameSystemWar::SWarGuild& guild : info.vecApplicants)
            AddLine(m_pDefenders, guild.strName, WarText("msg_war_is_notallowed"));
        m_pDefenders->UpdateLayout();
        break;
    }
}

// One handler serves the three tab buttons and tells them apart by the sender; any other sender
// changes nothing.
void CWarViewForm::OnLClick_Tab(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == m_pTabTime) SelectTab(TAB_TIME);
    else if (sender == m_pTabAttackers) SelectTab(TAB_ATTACKERS);
    else if (sender == m_pTabDefenders) SelectTab(TAB_DEFENDERS);
}

void CWarViewForm::OnLClick_GetFlag(ui::QvUiWidget*, ui::SUiEventArgs*) {
    (void)m_System.SendRemoteEvent(0, &g_evQV_C2S_GetWarAttackerFlag);
}

void CWarViewForm::OnLClick_Register(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const int64_t own = MasteredGuild();
    // Asked again at the click, because the player may have lost the lead of his guild since the
    // buttons were last set.
    if (own == 0) return;
    const CGameSystemWar::SWarAreaInfo& info = m_System.GetWarAreaInfo();
    // The meaning follows the tab and the guild: attack, defend, or, for the city's own master,
    // allow the selected applicant. On the time tab nothing is sent.
    if (m_nTab == TAB_ATTACKERS) {
        (void)m_System.SendRemoteEvent(0, &g_evQV_C2S_RegAttacker, m_nWarAreaId);
    } else if (m_nTab == TAB_DEFENDERS && own != info.llMasterGuildId) {
        (void)m_System.SendRemoteEvent(0, &g_evQV_C2S_RegDefender, m_nWarAreaId);
    } else if (m_nTab == TAB_DEFENDERS && m_pDefenders != nullptr && !m_pDefenders->GetSelection().empty()) {
        // The list holds only texts, so the selected line is turned back into a guild by its name.
        // Only applicants are searched: selecting the line of a guild already allowed finds
        // nothing and sends nothing.
        const std::string name = m_pDefenders->GetCellText(m_pDefenders->GetSelection().front(), 1);
        const auto applicant = std::find_if(info.vecApplicants.begin(), info.vecApplicants.end(),
                                            [&name](const auto& guild) { return guild.strName == name; });
        // An applicant without an id cannot be named to the server, so it is passed over.
        if (applicant != info.vecApplicants.end() && applicant->llId != 0) {
            // The event takes the address of the 64-bit id, so the id needs a variable of its own.
            int64_t guildId = applicant->llId;
            (void)m_System.SendRemoteEvent(0, &g_evQV_C2S_AllowDefender, m_nWarAreaId, &guildId);
        }
    }
}

void CWarViewForm::OnLClick_Cancel(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The request goes out only from the box's answer, so without a client interface to show the
    // box there is no cancelling.
    if (MasteredGuild() == 0 || m_pClientUi == nullptr) return;
    // The withdrawal is the tab's the box was opened from, whatever tab
    // shows when it is answered.
    const int32_t tab = m_nTab;
    (void)m_pClientUi->ShowQuestionBox(EBoxOthers::KeepOpen, WarText("msg_war_cancel_reg_ask"), [this, tab] { OnConfirmCancel(tab); }, {});
}

void CWarViewForm::OnConfirmCancel(int32_t tab) {
    // Uses the tab it is given and never m_nTab, which may have moved on. For the time tab nothing
    // is sent.
    if (tab == TAB_ATTACKERS) (void)m_System.SendRemoteEvent(0, &g_evQV_C2S_CancelRegAttacker, m_nWarAreaId);
    else if (tab == TAB_DEFENDERS) (void)m_System.SendRemoteEvent(0, &g_evQV_C2S_CancelRegDefender, m_nWarAreaId);
}

void CWarViewForm::OnHint_Label(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == nullptr) return;
    // The label's text (a guild's or a player's name, escaped into the markup).
    const std::string text = sender->GetText();
    // The hint is built as markup each time it is asked for, so it follows the label's present
    // text. An empty name gets the language's word for none.
    std::string xml;
    RichTextBegin(xml);
    RichTextAddFontLine(xml, text.empty() ? WarText("msg_auc_const_none") : text.c_str(), HINT_COLOR,
                        WarText("font_title"), int32_t(std::strtol(WarText("font_s_17"), nullptr, 10)));
    RichTextEnd(xml);
    ui::QvUiRichText hint;
    // Only markup that could be read replaces the label's hint; otherwise the label keeps the one
    // it had.
    if (hint.LoadFromString(xml.c_str(), false)) sender->SetHintRichText(&hint);
}
