/*
 * Runs the login screen from widget lookup to the server's answer. Init finds the widgets,
 * attaches their handlers and subscribes to the engine events; Login checks the two fields, leaves
 * the password with the start stage and posts a delayed event that carries only its key and the
 * account. Progress then comes back through the Event_ handlers, which rewrite the one connecting
 * box for as long as m_pConnectingBox points to it. Code that closes, answers or supersedes that
 * box has to clear the pointer, and a cleared pointer makes later progress events do nothing.
 */
#include "ui_layer_login.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_stage.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_sys_process.h"
#include "qv_window.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_messagebox.h"
#include "qvui_widget.h"
#include "ui_log_impl.h"
#include "ui_text.h"
#include "ui_video_setting.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

QV_EVENT_MAP_NONE(UiLayerLogin)
QV_OBJECT_IMPLEMENT(UiLayerLogin, IUiGameWidget, 0);

namespace {

constexpr int32_t CHAR_TAB = 9;
constexpr int32_t LOGIN_CHAR_ENTER = 13;

qv_base::QvEventBroadcast* LoginBroadcast() { return qv_base::qvGetEngineBroadcast(); }

// Overwrites a text's bytes before it is dropped: copies of a password never
// outlive their use.
void WipeString(std::string& text) {
    // clear() alone only shortens the string and can leave the characters in its buffer, so the
    // fill must run first, while begin() and end() still span them.
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

// The last two arguments of either call choose the buttons: OK shown, cancel not. Without a box
// the text is silently dropped.
void ShowBox(const std::string& text, const char* caption, bool modal) {
    ui::QvUiMessageBox* box = ShowMessageBox(true);
    if (!box) return;
    if (modal) {
        box->ShowModal(text.c_str(), caption, true, false);
    } else {
        box->Setup(text.c_str(), caption, true, false);
    }
}

void PostQuitMessage() {
    CGameClient* client = GetGameClient();
    if (client && client->m_pWindow) client->m_pWindow->PostQuit(0);
}

}  // namespace

bool UiOpenWebAddress(const char* address) {
    const std::string text = address ? address : "";
    std::string lower = text.substr(0, 8);
    // The cast matters: tolower is undefined for negative values, which bytes above 127 become
    // where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    const bool web = lower.starts_with("http://") || lower.starts_with("https://");
    // Refuses spaces, control bytes and 127 anywhere in the address; bytes above 127 pass because
    // the comparison is unsigned.
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) { return uint8_t(c) <= 32 || c == 127; });
    if (!web || !plain) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("the registration address is not an http or https address; it is not opened\n");
        return false;
    }
    // The whole address is one argument, and the array only points into text, which therefore has
    // to live until the spawn call returns.
    const char* argv[] = {"xdg-open", text.c_str(), nullptr};
    return qvSysSpawn("xdg-open", argv);
}

void ReturnToStart() {
    if (CGameClient* client = GetGameClient()) client->SetStage("gs_start");
}

// Overwrites each text item in place before Clear drops the lines. A widget that is not an edit
// box is only set to an empty text, and null is ignored.
void UiWipeEditBox(ui::QvUiWidget* widget) {
    auto* edit = dynamic_cast<ui::QvUiEditBox*>(widget);
    if (!edit) {
        if (widget) widget->SetText("");
        return;
    }
    for (int32_t i = 0; i < edit->GetLineCount(); ++i) {
        if (ui::SRichTextLine* line = edit->GetLine(i)) {
            for (ui::SRichTextItem& item : line->items) std::fill(item.text.begin(), item.text.end(), '\0');
        }
    }
    (void)edit->Clear();
}

UiLayerLogin::UiLayerLogin() : m_pVideoSetting(GetVideoSetting()) {}

// The connecting box belongs to the desktop, so it is forgotten here and not deleted. The video
// page is released first and deleted by ReleaseVideoSetting afterwards; swapping the two would
// call Release on a deleted object.
UiLayerLogin::~UiLayerLogin() {
    m_pConnectingBox = nullptr;
    if (m_pVideoSetting) m_pVideoSetting->Release();
    m_pVideoSetting = nullptr;
    ReleaseVideoSetting();
    m_refs.ReleaseAll();
}

bool UiLayerLogin::Init() {
    // The chain stops at the first widget that is missing and Init fails before any of them is
    // used. Later methods rely on this and use most of these pointers without a null check.
    const bool found = m_refs.Find("layLogin", m_pLayer) &&
                       m_refs.Find("layLogin.frmLogin.edtUsername", m_pEdtUsername) &&
                       m_refs.Find("layLogin.frmLogin.edtPassword", m_pEdtPassword) &&
                       m_refs.Find("layLogin.frmLogin.btOK", m_pBtOK) &&
                       m_refs.Find("layLogin.btReturn", m_pBtReturn) &&
                       m_refs.Find("layLogin.frmLogin.btCreateAccount", m_pBtCreateAccount) &&
                       m_refs.Find("layLogin.btSystem", m_pBtSystem) &&
                       m_refs.Find("layLogin.lbGameName1", m_pLbGameName1) &&
                       m_refs.Find("layLogin.frmLogin.ckbRememberPassword", m_pCkbRememberPassword) &&
                       m_refs.Find("layLogin.lbGameName2", m_pLbGameName2) &&
                       m_refs.Find("layLogin.lbLoginBottom.lbCompanyName", m_pLbCompanyName);
    if (!found) return false;
    if (auto* password = dynamic_cast<ui::QvUiEditBox*>(m_pEdtPassword)) password->SetPassword(true);

    if (CGameClient* client = GetGameClient()) {
        qv_base::QvIni& special = client->GetSpecialConfig();
        // The logos are optional: a missing or empty entry leaves the label's background as it is.
        if (const char* left = special.GetString("logo", "logo_big_left"); left && *left)
            (void)m_pLbGameName1->LoadBackgroundImage(left, "");
        if (const char* right = special.GetString("logo", "logo_big_right"); right && *right)
            (void)m_pLbGameName2->LoadBackgroundImage(right, "");
    }
    m_pLbCompanyName->SetText(UiText("company_name"));

    m_pEdtUsername->EventChar.Attach(ui::UiDelegate(this, &UiLayerLogin::OnChar_Edit));
    m_pEdtPassword->EventChar.Attach(ui::UiDelegate(this, &UiLayerLogin::OnChar_Edit));
    m_pBtOK->EventLClick.Attach(ui::UiDelegate(this, &UiLayerLogin::OnClick_OK));
    m_pBtReturn->EventLClick.Attach(ui::UiDelegate(this, &UiLayerLogin::OnClick_Return));
    m_pBtCreateAccount->EventLClick.Attach(ui::UiDelegate(this, &UiLayerLogin::OnClick_CreateAccount));
    m_pBtSystem->EventLClick.Attach(ui::UiDelegate(this, &UiLayerLogin::OnClick_System));

    if (qv_base::QvEventBroadcast* broadcast = LoginBroadcast()) {
        broadcast->AddListener(&g_evConnectFailed, this, &UiLayerLogin::Event_ConnectFailed);
        broadcast->AddListener(&g_evConnectServer, this, &UiLayerLogin::Event_ConnectServer);
        broadcast->AddListener(&g_evDisconnectServer, this, &UiLayerLogin::Event_DisconnectServer);
        broadcast->AddListener(&g_evGetServerListFail, this, &UiLayerLogin::Event_GetServerListFail);
        broadcast->AddListener(&g_evLoginFail, this, &UiLayerLogin::Event_LoginFail);
        broadcast->AddListener(&g_evSystemCloseReason, this, &UiLayerLogin::Event_SystemCloseReason);
        broadcast->AddListener(&g_evButtonEnable, this, &UiLayerLogin::Event_ButtonEnable);
    }
    // The video page is part of this layer's start: if it is absent or fails to initialise, Init
    // reports failure even though all widgets were found.
    return m_pVideoSetting && m_pVideoSetting->Init();
}

void UiLayerLogin::Show() {
    // OnChar_Edit and ShowConnecting both look at this state and ignore input and progress while
    // it says hidden.
    m_eState = ui_layer_login_show;
    m_pLayer->Show();
    FocusAccount();
    const char* account = nullptr;
    if (CGameClient* client = GetGameClient()) account = client->GetUserConfig().GetString("User", "Account");
    auto* remember = dynamic_cast<ui::QvUiCheckButton*>(m_pCkbRememberPassword);
    // A stored account doubles as the "remember" flag: a non-empty one fills the field and ticks
    // the box, otherwise the box is cleared.
    if (account && *account) {
        m_pEdtUsername->SetText(account);
        if (remember) remember->SetChecked(true);
    } else if (remember) {
        remember->SetChecked(false);
    }
}

// Wipes both fields, so an account typed earlier comes back on the next Show only if it was saved
// in the user config.
void UiLayerLogin::Hide() {
    if (m_pVideoSetting) m_pVideoSetting->Hide();
    if (ui::QvUiDesktop* desktop = GetUiMain() ? GetUiMain()->GetDesktop() : nullptr) desktop->SetFocusWidget(nullptr);
    UiWipeEditBox(m_pEdtUsername);
    UiWipeEditBox(m_pEdtPassword);
    // This closes the connecting box too, so its pointer is cleared straight afterwards; a later
    // event must not write to it.
    if (ui::QvUiDesktop* desktop = GetUiMain() ? GetUiMain()->GetDesktop() : nullptr) (void)desktop->CloseMessageBoxes();
    m_pConnectingBox = nullptr;
    if (m_pLayer) m_pLayer->Hide();
    m_eState = ui_layer_login_hide;
}

void UiLayerLogin::FocusAccount() {
    if (m_pEdtUsername) m_pEdtUsername->SetFocus();
}

void UiLayerLogin::UpdateKeyInput() {
    ui::QvUiDesktop* desktop = GetUiMain() ? GetUiMain()->GetDesktop() : nullptr;
    // A widget that already takes the keys keeps them, so typing in the account field is not
    // diverted to the password.
    if (!desktop || !m_pLayer || !m_pLayer->IsVisible() || !m_pEdtUsername->IsVisible() ||
        !m_pEdtPassword->IsVisible() || desktop->GetKeyInputWidget())
        return;
    desktop->SetKeyInputWidget(m_pEdtPassword);
}

bool UiLayerLogin::Login() {
    CGameClient* client = GetGameClient();
    auto* stage = client ? dynamic_cast<CGameStageStart*>(client->FindStage("gs_start")) : nullptr;
    if (!UI_CHECK(stage, "UiLayerLogin::Login")) return false;

    std::string account = m_pEdtUsername->GetText();
    std::string password = m_pEdtPassword->GetText();
    // The limit counts bytes, not characters: 31 pass and 32 are refused. All three failures share
    // one message, and the password's length has no upper limit here. A refusal wipes the local
    // password copy but leaves the edit box as typed.
    if (account.empty() || password.empty() || account.size() > MAX_ACCOUNT_BYTES) {
        WipeString(password);
        ShowBox(UiText("login_name_or_pass_error"), "", false);
        return false;
    }

    // With the box unticked an empty account is written, which erases one remembered earlier. A
    // failed save is only logged and the login goes on.
    auto* remember = dynamic_cast<ui::QvUiCheckButton*>(m_pCkbRememberPassword);
    qv_base::QvIni& config = client->GetUserConfig();
    (void)config.SetString("User", "Account", remember && remember->IsChecked() ? account.c_str() : "");
    if (!client->SaveAll()) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("the remembered account could not be saved\n");
    }

    // The password goes into the login stage's slot and nowhere else; every
    // copy of it here is overwritten before it is dropped.
    const int32_t key = stage->IssueSecretKey();
    (void)stage->PutSecret(key, password.data(), password.size());
    WipeString(password);
    UiWipeEditBox(m_pEdtPassword);

    // The event is due 100 ms later and names the password only by its slot key, so the receiver
    // has to fetch it from the stage.
    if (qv_base::QvEventBroadcast* broadcast = LoginBroadcast())
        (void)broadcast->PostEvent(&g_evEnterBtnConnectServer, LOGIN_DELAY_MS, key, account.c_str());

    m_pConnectingBox = ShowMessageBox(true);
    if (m_pConnectingBox) {
        AttachConnectingHandlers();
        m_pConnectingBox->ShowModal(UiText("login_connecting"), "", false, true);
    }
    // True means that the login was started; it is returned even when no connecting box could be
    // made.
    return true;
}

// Needs a non-null m_pConnectingBox; both callers check it first.
void UiLayerLogin::AttachConnectingHandlers() {
    m_pConnectingBox->GetCancelEvent().Attach(ui::UiDelegate(this, &UiLayerLogin::OnConnectingCancel));
    m_pConnectingBox->GetCloseEvent().Attach(ui::UiDelegate(this, &UiLayerLogin::OnConnectingClose));
    m_pConnectingBox->GetOkEvent().Attach(ui::UiDelegate(this, &UiLayerLogin::OnConnectingOk));
}

// Once the player has cancelled or closed the box the pointer is null, so late connection events
// show nothing.
void UiLayerLogin::ShowConnecting(const char* key, bool ok, bool cancel) {
    if (m_eState == ui_layer_login_hide || !m_pConnectingBox) return;
    // Showing again empties the box's handler lists: attach them once more.
    AttachConnectingHandlers();
    m_pConnectingBox->ShowModal(UiText(key), "", ok, cancel);
    AttachConnectingHandlers();
}

void UiLayerLogin::OnChar_Edit(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    if (!sender || !args || m_eState != ui_layer_login_show) return;
    const int32_t character = args->GetInt(0);
    // Tab swaps the focus between the two fields. Enter acts as a click on OK, but only while that
    // button is enabled, so repeated Enter presses cannot get round the delay set in OnClick_OK.
    if (character == CHAR_TAB) {
        (sender == m_pEdtUsername ? m_pEdtPassword : m_pEdtUsername)->SetFocus();
    } else if (character == LOGIN_CHAR_ENTER && m_pBtOK->IsEnabled()) {
        OnClick_OK(m_pBtOK, args);
    }
}

void UiLayerLogin::OnClick_OK(ui::QvUiWidget*, ui::SUiEventArgs*) {
    (void)Login();
    // The button is locked whatever Login returned, so refused input waits as well. After 3000 ms
    // the posted event brings the widget's id back to Event_ButtonEnable, which unlocks it.
    m_pBtOK->Disable();
    if (qv_base::QvEventBroadcast* broadcast = LoginBroadcast())
        (void)broadcast->PostEvent(&g_evButtonEnable, BUTTON_ENABLE_DELAY_MS, m_pBtOK->GetId());
}

void UiLayerLogin::OnClick_Return(ui::QvUiWidget*, ui::SUiEventArgs*) {
    qv_base::QvEventBroadcast* broadcast = LoginBroadcast();
    // A listener for the quit request takes precedence and decides what happens; the client is
    // asked directly only when nobody listens.
    if (broadcast && broadcast->HasListeners(&g_evRequestQuitGame)) {
        broadcast->SendEvent(&g_evRequestQuitGame);
    } else if (CGameClient* client = GetGameClient()) {
        client->RequestQuit();
    }
}

void UiLayerLogin::OnClick_CreateAccount(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameClient* client = GetGameClient()) {
        const char* address = client->GetSpecialConfig().GetString("game", "RegAccUrl");
        if (address && *address) (void)UiOpenWebAddress(address);
    }
    // The client quits in every case, also when no address is configured or it was refused.
    PostQuitMessage();
}

void UiLayerLogin::OnClick_System(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (!m_pVideoSetting) return;
    if (m_pVideoSetting->IsVisible()) {
        m_pVideoSetting->Hide();
    } else {
        m_pVideoSetting->Show();
    }
}

void UiLayerLogin::OnConnectingCancel(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Cleared before Disconnect, so that a disconnect event raised by that call finds no box to
    // rewrite.
    m_pConnectingBox = nullptr;
    if (CGameClient* client = GetGameClient()) (void)client->Disconnect();
    FocusAccount();
}

// Unlike cancelling, closing the box leaves the connection alone and only returns the focus to the
// account.
void UiLayerLogin::OnConnectingClose(ui::QvUiWidget*, ui::SUiEventArgs*) {
    m_pConnectingBox = nullptr;
    FocusAccount();
}

void UiLayerLogin::OnConnectingOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The desktop deletes a box once it is hidden: it is no longer ours.
    m_pConnectingBox = nullptr;
}

void UiLayerLogin::OnReasonOk(ui::QvUiWidget*, ui::SUiEventArgs*) { ReturnToStart(); }

void UiLayerLogin::Event_ConnectFailed(int32_t) { ShowConnecting("login_connect_failed", false, true); }
void UiLayerLogin::Event_ConnectServer() { ShowConnecting("login_connect_successful", false, true); }
// Here the box offers OK instead of cancel, since there is no longer a connection attempt to break
// off.
void UiLayerLogin::Event_DisconnectServer() { ShowConnecting("server_disconnect", true, false); }

void UiLayerLogin::Event_GetServerListFail() {
    if (ui::QvUiMessageBox* box = ShowMessageBox(true)) box->ShowModal(UiText("msg_login4"), "", true, false);
}

// Maps the result code to a message and appends the code itself, so result 16 gives the
// "msg_login14" text followed by " (16)". Unlisted codes use "msg_login1". A null packet is an
// error for every code, even those that read nothing from it.
std::string UiLayerLogin::LoginFailText(int32_t result, qv_base::QvMemPacket* packet) {
    if (!packet) {
        UiProcessError("pPacket", __LINE__, "UiLayerLogin::Event_LoginFail");
        return {};
    }
    std::string text;
    switch (result) {
    case 2:
    case 3: text = UiText("msg_login2"); break;
    case 11:
    case 12: text = UiText("msg_login3"); break;
    case 16: text = UiText("msg_login14"); break;
    case 17: text = UiText("msg_login15"); break;
    case 20: text = UiText("msg_login20"); break;
    case 21: text = UiText("msg_login21"); break;
    // The only code with data behind it: a 32-bit time in seconds, then a reason string. They must
    // be read in this order, and if either is missing the result is an empty text.
    case 14: {
        uint32_t seconds = 0;
        const char* reason = nullptr;
        if (!packet->ReadValue(seconds)) {
            UiProcessError("nRetCode", __LINE__, "UiLayerLogin::Event_LoginFail");
            return {};
        }
        if (!packet->ReadString(reason) || !reason) {
            UiProcessError("nRetCode", __LINE__, "UiLayerLogin::Event_LoginFail");
            return {};
        }
        const std::time_t moment = std::time_t(seconds);
        std::tm local{};
        char date[64];
        // The time is shown in the player's local zone. tm_year counts from 1900 and tm_mon from
        // 0, so 124 and 0 print as 2024-01.
        if (!localtime_r(&moment, &local) ||
            std::snprintf(date, sizeof date, "\r\n%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min) < 0) {
            UiProcessError("nRetCode != -1", __LINE__, "UiLayerLogin::Event_LoginFail");
            return {};
        }
        text = std::string(UiText("msg_login9")) + date + "\r\n" + UiText("msg_login10") + reason;
        break;
    }
    default: text = UiText("msg_login1"); break;
    }
    return text + " (" + std::to_string(result) + ")";
}

void UiLayerLogin::Event_LoginFail(int8_t result, void* packet) {
    const std::string text = LoginFailText(result, static_cast<qv_base::QvMemPacket*>(packet));
    // An empty text means the reply was unreadable and has been logged; the connecting box then
    // stays as it was.
    if (text.empty()) return;
    // With the pointer gone, a disconnect that follows the refusal cannot put its own text in the
    // connecting box.
    m_pConnectingBox = nullptr;
    ShowBox(text, UiText("msg_login2"), true);
}

void UiLayerLogin::Event_SystemCloseReason(const char* reason) {
    if (!UI_CHECK(reason, "UiLayerLogin::Event_SystemCloseReason")) return;
    // A leading '$' marks a message key: "$abc" shows the text stored under "abc", while anything
    // else is shown literally.
    const std::string text = reason[0] == '$' ? UiText(reason + 1) : reason;
    m_pConnectingBox = nullptr;
    ui::QvUiMessageBox* box = ShowMessageBox(true);
    if (!box) return;
    box->ShowModal(text.c_str(), "", true, false);
    // Attached after ShowModal because showing a box can empty its handler lists, as noted in
    // ShowConnecting. Pressing OK leads back to the start stage.
    box->GetOkEvent().Attach(ui::UiDelegate(this, &UiLayerLogin::OnReasonOk));
}

void UiLayerLogin::Event_ButtonEnable(int32_t widgetId) {
    // Other screens listen to the same event for their own buttons, so the id has to match before
    // OK is enabled.
    if (m_pBtOK && widgetId == m_pBtOK->GetId()) m_pBtOK->Enable();
}
