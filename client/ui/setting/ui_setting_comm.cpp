/*
 * Carries setting values between a window's widgets, the running game and the stored
 * configuration, passing them as one CSettingValueList. A changed widget is applied at once, while
 * saving waits for OK. If GetConfirmTime() is positive, OK also opens a timed question, and the
 * values are saved only once it is accepted. Cancel, a refusal or a timeout loads the stored
 * values again, applies them and writes them back to the widgets. The countdown advances only
 * through UpdateConfirm(), which has to be called with the elapsed milliseconds while the question
 * is open.
 */
#include "ui_setting_comm.h"

#include "client_globals.h"
#include "game_client.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qvui_messagebox.h"
#include "ui_log_impl.h"
#include "ui_main.h"
#include "ui_text.h"

#include <algorithm>

QV_EVENT_MAP_NONE(CGameSettingComm)
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSettingComm, qv_base::QvObject, 0);

// The caller must pass low no greater than high; std::clamp is undefined otherwise.
int32_t SettingClamp(int32_t value, int32_t low, int32_t high) { return std::clamp(value, low, high); }

// The question box and the broadcast both hold callbacks into this object, so both are let go
// before it disappears.
CGameSettingComm::~CGameSettingComm() {
    DropConfirmBox();
    StopListening();
}

// Points into the client's own object: the caller must not delete it and has to expect null when
// there is no client.
qv_base::QvIni* CGameSettingComm::UserConfig() {
    CGameClient* client = GetGameClient();
    return client ? &client->GetUserConfig() : nullptr;
}

bool CGameSettingComm::ReadDefaults(qv_base::QvIni& out) {
    CGameClient* client = GetGameClient();
    // Without a client the file name is used alone, with no locale directory in front.
    const std::string path = (client ? client->GetLocaleDir() : std::string()) + DEFAULTS_FILE;
    if (out.LoadFromFile(path.c_str())) return true;
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("settings: the defaults '%s' cannot be read: %s\n", path.c_str(), out.GetErrorText());
    return false;
}

// Logs each missing key but tells the player just once. The change event goes out in both cases,
// and the result is true only when no key was missing.
bool CGameSettingComm::FinishSave(const char* section, const std::vector<std::string>& missing) {
    for (const std::string& key : missing) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("settings: [%s] %s is not in the configuration; that value is not saved\n", section, key.c_str());
    }
    if (!missing.empty()) {
        if (ui::QvUiMessageBox* box = ShowMessageBox(false))
            box->ShowModal(UiText("msg_game_setting_not_saved"), UiText("msg_game_setting_title"), true, false);
    }
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evConfigChange, section);
    return missing.empty();
}

void CGameSettingComm::ListenSetUser() {
    // Keeps a second call from subscribing twice, which would run Reload() twice per user change
    // and lose the first listener.
    if (m_pSetUserListener) return;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        m_pSetUserListener = broadcast->AddListener(&g_evSetUser, this, &CGameSettingComm::OnSetUser);
}

void CGameSettingComm::StopListening() {
    if (!m_pSetUserListener) return;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->RemoveListener(m_pSetUserListener);
    m_pSetUserListener = nullptr;
}

void CGameSettingComm::OnSetUser(void*) { Reload(); }

// A preview: the game takes the new values, but nothing is stored.
void CGameSettingComm::OnValueChange(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CSettingValueList values;
    ReadWidgets(values);
    Apply(values);
}

void CGameSettingComm::OnClick_Ok(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CSettingValueList values;
    ReadWidgets(values);
    // Applied before saved: a display the player cannot see can still be
    // taken back from the stored values.
    Apply(values);
    const int time = GetConfirmTime();
    if (time <= 0) {
        (void)Save(values);
        Hide();
        return;
    }
    ui::QvUiMessageBox* box = ShowMessageBox(false);
    if (!box) {
        // No desktop to ask on: nothing confirms, so nothing is kept.
        OnConfirmCancel(nullptr, nullptr);
        return;
    }
    DropConfirmBox();
    m_pConfirmBox = box;
    m_dwConfirmElapsed = 0;
    m_nConfirmTime = time;
    // The text starts empty; UpdateConfirm() writes it with the seconds left.
    box->ShowModal("", UiText("msg_game_setting_title"), true, true);
    AttachConfirm(box);
}

void CGameSettingComm::AttachConfirm(ui::QvUiMessageBox* box) {
    box->GetOkEvent().Attach(ui::UiDelegate(this, &CGameSettingComm::OnConfirmOk));
    box->GetCancelEvent().Attach(ui::UiDelegate(this, &CGameSettingComm::OnConfirmCancel));
    // Closed by the desktop (a layer switch, Escape on the world): as a refusal.
    box->GetCloseEvent().Attach(ui::UiDelegate(this, &CGameSettingComm::OnConfirmCancel));
}

// Takes the box away without an answer. The state is cleared and the delegates detached before
// Close(), because a close event still attached would count as a refusal and bring the stored
// values back.
void CGameSettingComm::DropConfirmBox() {
    ui::QvUiMessageBox* box = m_pConfirmBox;
    if (!box) return;
    ClearConfirm();
    box->GetOkEvent().Detach(ui::UiDelegate(this, &CGameSettingComm::OnConfirmOk));
    box->GetCancelEvent().Detach(ui::UiDelegate(this, &CGameSettingComm::OnConfirmCancel));
    box->GetCloseEvent().Detach(ui::UiDelegate(this, &CGameSettingComm::OnConfirmCancel));
    box->Close();
}

void CGameSettingComm::ClearConfirm() {
    m_pConfirmBox = nullptr;
    m_dwConfirmElapsed = 0;
    m_nConfirmTime = 0;
}

// Clearing the state first stops the countdown before the values are read from the widgets and
// saved.
void CGameSettingComm::OnConfirmOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    ClearConfirm();
    CSettingValueList values;
    ReadWidgets(values);
    (void)Save(values);
    Hide();
}

// Neither argument is used, which lets OnClick_Ok() call it directly with nulls.
void CGameSettingComm::OnConfirmCancel(ui::QvUiWidget*, ui::SUiEventArgs*) {
    ClearConfirm();
    CSettingValueList values;
    Load(values);
    Apply(values);
    WriteWidgets(values);
    Hide();
}

void CGameSettingComm::OnClick_Cancel(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CSettingValueList values;
    Load(values);
    Apply(values);
    WriteWidgets(values);
    Hide();
}

// The window stays open and nothing is saved, so Cancel can still return to the stored values.
void CGameSettingComm::OnClick_Default(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CSettingValueList values;
    LoadDefault(values);
    Apply(values);
    WriteWidgets(values);
}

void CGameSettingComm::Reload() {
    CSettingValueList values;
    Load(values);
    Apply(values);
    WriteWidgets(values);
}

void CGameSettingComm::UpdateConfirm(uint32_t elapsedMs) {
    if (!m_pConfirmBox) return;
    m_dwConfirmElapsed += elapsedMs;
    const uint32_t passed = m_dwConfirmElapsed / 1000;
    // Whole seconds are compared, and the box goes only once the time is exceeded: with a time of
    // 15 it still shows 0 at 15999 ms and is hidden at 16000 ms.
    if (passed > uint32_t(m_nConfirmTime)) {
        // Hidden with both buttons shown, the box answers Cancel: the old
        // settings come back through OnConfirmCancel.
        m_pConfirmBox->Hide();
        // Hiding may already have cleared m_pConfirmBox through OnConfirmCancel(), so the code
        // below must not run.
        return;
    }
    // The unsigned subtraction cannot wrap, since a larger passed value has returned above.
    const std::string text =
        CFormatter(UiText("msg_game_setting_text")).Arg(uint32_t(m_nConfirmTime) - passed).Str();
    if (ui::QvUiWidget* message = m_pConfirmBox->GetMessageWidget()) message->SetText(text.c_str());
}
