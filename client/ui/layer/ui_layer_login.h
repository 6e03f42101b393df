#pragma once
// UiLayerLogin: the login screen "layLogin". It takes the account and the
// password, remembers the account in "config.ini", hands the password to the
// login stage's secret slot (never to an event, a log or a file) and raises
// "EnterBtnConnectServer" with the slot's key and the account; then it shows
// the progress of the connection and every refusal in message boxes.
// Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "ui_widget_refs.h"

#include <cstdint>
#include <string>

namespace ui {
class QvUiMessageBox;
}
namespace qv_base {
class QvMemPacket;
}
class CUiVideoSetting;

enum EUiLayerLoginState : int32_t { ui_layer_login_hide = 0, ui_layer_login_show = 1 };

class UiLayerLogin final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(UiLayerLogin)
public:
    static constexpr size_t MAX_ACCOUNT_BYTES = 31;
    static constexpr int32_t BUTTON_ENABLE_DELAY_MS = 3000;
    static constexpr int32_t LOGIN_DELAY_MS = 100;

    // Takes the program's video page (made here on first use).
    UiLayerLogin();
    ~UiLayerLogin() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override;
    void Hide() override;

    // While the layer shows: the password box takes the keys when nothing does.
    void UpdateKeyInput();
    // Validates and starts the login; false (with a box) for invalid input.
    bool Login();
    // The refusal text for a result code and the reply after it; empty (and
    // logged) when the reply cannot be read. The caption is "msg_login2".
    static std::string LoginFailText(int32_t result, qv_base::QvMemPacket* packet);

    CUiVideoSetting* GetVideoPage() const { return m_pVideoSetting; }

    // Widget handlers.
    void OnChar_Edit(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_OK(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_Return(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_CreateAccount(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_System(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnConnectingCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnConnectingClose(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnConnectingOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnReasonOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    // Local events.
    void Event_ConnectFailed(int32_t error);
    void Event_ConnectServer();
    void Event_DisconnectServer();
    void Event_GetServerListFail();
    void Event_LoginFail(int8_t result, void* packet);
    void Event_SystemCloseReason(const char* reason);
    void Event_ButtonEnable(int32_t widgetId);

    EUiLayerLoginState GetState() const { return m_eState; }
    ui::QvUiMessageBox* GetConnectingBox() const { return m_pConnectingBox; }

private:
    void ShowConnecting(const char* key, bool ok, bool cancel);
    void AttachConnectingHandlers();
    void FocusAccount();

    EUiLayerLoginState m_eState = ui_layer_login_hide;
    CUiWidgetRefs m_refs;
    ui::QvUiWidget* m_pLayer = nullptr;
    ui::QvUiWidget* m_pEdtUsername = nullptr;
    ui::QvUiWidget* m_pEdtPassword = nullptr;
    ui::QvUiWidget* m_pBtOK = nullptr;
    ui::QvUiWidget* m_pBtReturn = nullptr;
    ui::QvUiWidget* m_pBtCreateAccount = nullptr;
    ui::QvUiWidget* m_pBtSystem = nullptr;
    ui::QvUiWidget* m_pLbGameName1 = nullptr;
    ui::QvUiWidget* m_pCkbRememberPassword = nullptr;
    ui::QvUiWidget* m_pLbGameName2 = nullptr;
    ui::QvUiWidget* m_pLbCompanyName = nullptr;
    // The open "connecting" box (owned by the desktop); forgotten whenever it
    // is answered or closed, so a box the desktop deleted is never touched.
    ui::QvUiMessageBox* m_pConnectingBox = nullptr;
    // The program's one video page: this layer initialises it and, when it
    // goes, releases and deletes it.
    CUiVideoSetting* m_pVideoSetting = nullptr;
};

// Opens an address in the system's browser: only http and https addresses,
// started with an argument vector (never a shell). False when refused.
bool UiOpenWebAddress(const char* address);
// Switches the client back to the login stage "gs_start".
void ReturnToStart();
// Overwrites the text an edit box holds with zero bytes, then empties it.
void UiWipeEditBox(ui::QvUiWidget* widget);
