/*
 * Binds the system menu's form and buttons to members by widget path, then turns each button's
 * left click into a call on this object. The settings and help clicks flip a window between shown
 * and hidden, while quitting and returning to the game are only broadcast as events for other code
 * to act on. Init must succeed before the click handlers can run, since it attaches them last to
 * widgets it has found. Release undoes this and also serves as the cleanup for a late Init failure
 * and for the destructor.
 */
#include "ui_system_menu.h"

#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "ui_key_setting.h"
#include "ui_layer_login.h"
#include "ui_layer_world.h"
#include "ui_log_impl.h"
#include "ui_main.h"
#include "ui_video_setting.h"

#include <utility>

QV_EVENT_MAP_NONE(CUiSystemMenu)
QV_OBJECT_IMPLEMENT(CUiSystemMenu, qv_base::QvObject, 0);

CUiSystemMenu::~CUiSystemMenu() { Release(); }

bool CUiSystemMenu::Init() {
    const std::pair<const char*, ui::QvUiWidget**> widgets[] = {
        {FORM, &m_pForm},
        {"layWorld.frmSystemMenu.btVideoSetting", &m_pBtVideoSetting},
        {"layWorld.frmSystemMenu.btSoundSetting", &m_pBtSoundSetting},
        {"layWorld.frmSystemMenu.btInterfaceSetting", &m_pBtInterfaceSetting},
        {"layWorld.frmSystemMenu.btKeySetting", &m_pBtKeySetting},
        {"layWorld.frmSystemMenu.btReturnSelectCharacter", &m_pBtReturnSelectCharacter},
        {"layWorld.frmSystemMenu.btExitGame", &m_pBtExitGame},
        {"layWorld.frmSystemMenu.btReturnGame", &m_pBtReturnGame},
        {"layWorld.frmSystemMenu.btSystemHelp", &m_pBtSystemHelp},
    };
    bool found = true;
    // The &= doesn't short-circuit, so a miss on the second path still lets the other seven
    // lookups run, and found stays false from then on.
    for (const auto& [path, slot] : widgets) found &= m_refs.Find(path, *slot);
    if (!found) {
        m_refs.ReleaseAll();
        return false;
    }
    if (UiLayerWorld* world = GetWorldLayer()) world->AddEscWidget(m_pForm);

    const std::pair<ui::QvUiWidget*, void (CUiSystemMenu::*)(ui::QvUiWidget*, ui::SUiEventArgs*)> handlers[] = {
        {m_pBtVideoSetting, &CUiSystemMenu::OnClick_VideoSetting},
        {m_pBtSoundSetting, &CUiSystemMenu::OnClick_SoundSetting},
        {m_pBtInterfaceSetting, &CUiSystemMenu::OnClick_InterfaceSetting},
        {m_pBtKeySetting, &CUiSystemMenu::OnClick_KeySetting},
        {m_pBtReturnSelectCharacter, &CUiSystemMenu::OnClick_ReturnSelectCharacter},
        {m_pBtExitGame, &CUiSystemMenu::OnClick_ExitGame},
        {m_pBtReturnGame, &CUiSystemMenu::OnClick_ReturnGame},
        {m_pBtSystemHelp, &CUiSystemMenu::OnClick_SystemHelp},
    };
    // Each button is dereferenced here, which is sound only because a failed lookup has already
    // returned above.
    for (const auto& [button, handler] : handlers) m_attached.Attach(button->EventLClick, ui::UiDelegate(this, handler));
    m_pBtReturnSelectCharacter->Hide();

    // On failure the page is released here and again inside Release(), which also releases the
    // help before its Init has run. The Release of each page must therefore tolerate repeated and
    // early calls.
    if (!m_InterfaceSetting.Init()) {
        UiProcessError("nUIInterfaceSettingInitFlag", __LINE__, "CUiSystemMenu::Init");
        m_InterfaceSetting.Release();
        Release();
        return false;
    }
    if (!m_AudioSetting.Init()) {
        UiProcessError("nUIAudioSettingInitFlag", __LINE__, "CUiSystemMenu::Init");
        m_AudioSetting.Release();
        m_InterfaceSetting.Release();
        Release();
        return false;
    }
    // A null result doesn't fail Init; HideAll and the video click check the pointer instead.
    m_pVideoSetting = GetVideoSetting();
    if (!m_Help.Init()) {
        UiProcessError("nUIHelpInitFlag", __LINE__, "CUiSystemMenu::Init");
        m_Help.Release();
        m_AudioSetting.Release();
        m_InterfaceSetting.Release();
        Release();
        return false;
    }
    return true;
}

void CUiSystemMenu::Release() {
    m_Help.Release();
    m_AudioSetting.Release();
    m_InterfaceSetting.Release();
    m_pVideoSetting = nullptr;
    // Handlers are detached before the widget references are dropped, because they hang on events
    // belonging to those widgets.
    m_attached.DetachAll();
    m_refs.ReleaseAll();
}

// The null checks let this run when the form or video page is not set.
void CUiSystemMenu::HideAll() {
    if (m_pVideoSetting) m_pVideoSetting->Hide();
    m_AudioSetting.Hide();
    m_InterfaceSetting.Hide();
    GetUiKeySetting().Hide();
    (void)m_Help.Hide();
    if (m_pForm) m_pForm->Hide();
}

bool CUiSystemMenu::IsVisible() const { return m_pForm && m_pForm->IsVisible(); }

void CUiSystemMenu::Show() {
    if (m_pForm) m_pForm->ShowAndFocus();
}

void CUiSystemMenu::OnClick_VideoSetting(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (!m_pVideoSetting) return;
    if (m_pVideoSetting->IsVisible()) {
        m_pVideoSetting->Hide();
    } else {
        m_pVideoSetting->Show();
    }
}

void CUiSystemMenu::OnClick_SoundSetting(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_AudioSetting.IsVisible()) {
        m_AudioSetting.Hide();
    } else {
        m_AudioSetting.Show();
    }
}

void CUiSystemMenu::OnClick_InterfaceSetting(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_InterfaceSetting.IsVisible()) {
        m_InterfaceSetting.Hide();
    } else {
        m_InterfaceSetting.Show();
    }
}

void CUiSystemMenu::OnClick_KeySetting(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CUiKeySetting& keys = GetUiKeySetting();
    if (keys.IsShown()) {
        keys.Hide();
    } else {
        keys.Show();
    }
}

void CUiSystemMenu::OnClick_ReturnSelectCharacter(ui::QvUiWidget*, ui::SUiEventArgs*) { ReturnToStart(); }

// Nothing is shut down here; without a broadcaster the click does nothing.
void CUiSystemMenu::OnClick_ExitGame(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evRequestQuitGame);
}

// The menu doesn't hide itself; it closes only when a receiver of the event calls back into
// HideAll.
void CUiSystemMenu::OnClick_ReturnGame(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evToggleSystem, int32_t(4));
}

void CUiSystemMenu::OnClick_SystemHelp(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_Help.IsVisible()) {
        (void)m_Help.Hide();
    } else {
        (void)m_Help.Show();
    }
}
