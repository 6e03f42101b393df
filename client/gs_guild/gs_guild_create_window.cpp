// The founding page and the guild windows as the guild client's views.
#include "gs_guild_windows.h"

#include "gs_item_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_user.h"
#include "gs_chat_parse.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_input_box.h"
#include "qvui_widget.h"
#include "res_language.h"

// The map stays empty because the buttons are wired with delegates in Init.
QV_EVENT_MAP_BEGIN(CUiGuildCreate)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiGuildCreate, IUiGameWidget, 0);

namespace {

// Takes the pointer by reference and clears it, which lets Release run repeatedly without
// releasing a widget twice.
template <class T>
void ReleaseCreate(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace

CUiGuildCreate::CUiGuildCreate(ui::QvUiDesktop& desktop, CGsGuildClt& system, IClientUi* clientUi)
    : m_Desktop(desktop), m_System(system), m_pClientUi(clientUi) {}

CUiGuildCreate::~CUiGuildCreate() { Release(); }

// On success the slot holds a reference that has to be released later. On failure it is null, so
// Release can skip it.
bool CUiGuildCreate::Bind(const char* path, ui::QvUiWidget*& slot) {
    if (m_Desktop.FindWidget(path, &slot) && slot != nullptr) return true;
    slot = nullptr;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("guild window: no widget [%s] in the layout\n", path);
    return false;
}

bool CUiGuildCreate::Init() {
    // Drops the references of an earlier Init, which would otherwise be overwritten and leaked.
    Release();
    ui::QvUiWidget* name = nullptr;
    // The chain stops at the first missing widget. The slots after it are still null from the
    // Release above, so the cleanup below handles a partial set.
    bool found = Bind("layWorld.frmNewGuild", m_pForm) && Bind("layWorld.frmNewGuild.edtGuildName", name) &&
                 Bind("layWorld.frmNewGuild.btSpendInfo", m_pBtCreate) &&
                 Bind("layWorld.frmNewGuild.btClean", m_pBtCancel);
    // The cast takes over the reference held by name. It is done even if a later Bind failed, so
    // that Release can drop it through m_pName.
    m_pName = dynamic_cast<ui::QvUiEditBox*>(name);
    if (name != nullptr && m_pName == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", "guild window: [layWorld.frmNewGuild.edtGuildName] is no edit box\n");
        // No member took over this reference, so it has to be released here.
        name->Release();
        found = false;
    }
    if (!found) {
        Release();
        return false;
    }
    m_pForm->Hide();
    m_pName->SetMaxChar(int32_t(CGsGuild::GUILD_NAME_MAX));
    m_pBtCreate->EventLClick.Attach(ui::UiDelegate(this, &CUiGuildCreate::OnCreateClick));
    m_pBtCancel->EventLClick.Attach(ui::UiDelegate(this, &CUiGuildCreate::OnCancelClick));
    // The description is optional: shown from its first line when the layout has it.
    ui::QvUiWidget* info = nullptr;
    // Searched directly and not through Bind, so a layout without this widget logs no error.
    if (m_Desktop.FindWidget("layWorld.frmNewGuild.lbNewGuildInfo", &info) && info != nullptr) {
        if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(info)) edit->ScrollToTop();
        info->Release();
    }
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_pForm);
        // Remembers the registration, so Release takes back just what was really added.
        m_bEscape = true;
    }
    return true;
}

void CUiGuildCreate::Release() {
    // Has to come before the form is released, because the interface is handed the form pointer to
    // remove.
    if (m_bEscape && m_pClientUi != nullptr && m_pForm != nullptr) m_pClientUi->RemoveEscapeWindow(m_pForm);
    m_bEscape = false;
    ReleaseCreate(m_pForm);
    ReleaseCreate(m_pName);
    ReleaseCreate(m_pBtCreate);
    ReleaseCreate(m_pBtCancel);
}

bool CUiGuildCreate::IsShown() const { return m_pForm != nullptr && m_pForm->IsVisible(); }

void CUiGuildCreate::Show() {
    if (m_pForm == nullptr) return;
    // Needs no check of its own: Init either binds all four widgets or releases them all, so a
    // form implies a name box.
    m_pName->SetText("");
    m_pForm->Show();
    m_pForm->MoveTo(ui::SUiPoint{150, 180}, true, true);
    m_pName->SetFocus();
}

void CUiGuildCreate::Hide() {
    if (m_pForm != nullptr) m_pForm->Hide();
}

// The guild's own rules come first, then the banned words, then the request. A refusal leaves the
// page open with the typed name still in it.
void CUiGuildCreate::OnCreateClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pName == nullptr) return;
    const std::string name = m_pName->GetText();
    if (!m_System.CanCreateGuild(name, m_System.Player())) {
        CGsGuildClt::ErrorMessage(m_System.GetErrorText());
        return;
    }
    std::string filtered;
    // Before the chat client loaded its table there is nothing to mask.
    if (g_BannedWordChain.GetCount() != 0) g_BannedWordChain.Process(name, filtered);
    else filtered = name;
    // Any difference means that something was masked. Such a name is refused and not sent in its
    // masked form.
    if (filtered != name) {
        CGsGuildClt::SystemMessage(CGsGuildClt::Text("msg_invalid_language"));
        return;
    }
    (void)m_System.Send(&g_evvuv_guild_create, name.c_str());
    Hide();
}

void CUiGuildCreate::OnCancelClick(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }

// ---- the windows as views ----

struct CGuildWindows::SContributeReceiver final : ui::IUiEventReceiver {
    // Owned by CGuildWindows because the box's event fires after ShowContribute has returned.
    explicit SContributeReceiver(CGsGuildClt& system) : m_System(system) {}
    void OnOk(ui::QvUiWidget*, ui::SUiEventArgs* args) {
        const auto* box = args != nullptr ? args->GetPointer<ui::QvUiInputBox>(0) : nullptr;
        if (box != nullptr) (void)m_System.ContributeFromText(box->GetText());
    }
    CGsGuildClt& m_System;
};

// m_pBankPeers takes a reference to the bank window, so m_pBank has to be declared before it:
// members are built in declaration order, whatever the order of this list.
CGuildWindows::CGuildWindows(ui::QvUiDesktop& desktop, CGsGuildClt& system, IClientUi* clientUi)
    : m_Desktop(desktop),
      m_System(system),
      m_pMain(std::make_unique<CUiGuild>(desktop, system, clientUi)),
      m_pCreate(std::make_unique<CUiGuildCreate>(desktop, system, clientUi)),
      m_pMember(std::make_unique<CUiGuildMember>(desktop, system, clientUi)),
      m_pHousehold(std::make_unique<CUiGuildHouseHold>(desktop, system, clientUi)),
      m_pRank(std::make_unique<CUiGuildRank>(desktop, system)),
      m_pBank(std::make_unique<CUiGuildBank>(desktop, system, clientUi)),
      m_pBankPeers(std::make_unique<CGuildBankPeers>(*m_pBank, system)),
      m_pContribute(std::make_unique<SContributeReceiver>(system)) {}

CGuildWindows::~CGuildWindows() {
    // The bag window's answers go before the window they read.
    m_pBankPeers.reset();
}

bool CGuildWindows::Init() {
    // The member and household windows get each other's pointer before either is initialised.
    m_pMember->SetHouseholdWindow(m_pHousehold.get());
    m_pHousehold->SetMemberWindow(m_pMember.get());
    // Stops at the first window that fails. Link runs once all six are ready, and the comma
    // expression makes its step count as success.
    return m_pMain->Init() && m_pCreate->Init() && m_pMember->Init() && m_pHousehold->Init() && m_pBank->Init() &&
           m_pRank->Init() && (m_pBankPeers->Link(), true);
}

void CGuildWindows::BankData(int32_t npcId) {
    m_pBank->Refresh();
    m_pBank->SetNpcId(npcId);
    // With npcId 0 the contents are refreshed but no window is opened.
    if (npcId == 0) return;
    m_pBank->Show();
    if (CGsItemClt* items = GetItemClt()) {
        if (CUiItem* bags = items->GetUiItem()) bags->Show();
    }
}

void CGuildWindows::ShowContribute() {
    ui::QvUiInputBox* box = m_Desktop.CreateInputBox();
    if (box == nullptr) return;
    box->Show(CGsGuildClt::Text("GUILD_CONTRI_DESC").c_str(), "", "", true, true);
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(box->GetEditBox())) {
        // Limits what can be typed; ContributeFromText still checks the text when the box is
        // confirmed.
        edit->SetNumberOnly(true);
        edit->SetMaxChar(CGsGuildClt::CONTRIBUTE_DIGITS);
    }
    box->EventOk.Attach(ui::UiDelegate(m_pContribute.get(), &SContributeReceiver::OnOk));
}
