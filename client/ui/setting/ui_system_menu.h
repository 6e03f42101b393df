#pragma once
// CUiSystemMenu: the in-game system menu "layWorld.frmSystemMenu": buttons
// for the video, sound, interface and key settings, the help window,
// returning to the game and leaving it (the return to the character
// selection stays hidden). It owns the sound page, the interface page and the
// help window and reaches the program's one video page and key-setting
// window. The world layer holds one, initialises it and releases it, and
// answers "ToggleSystem" with HideAll or Show. Main thread only.
#include "qv_object.h"
#include "qvui_event.h"
#include "ui_attached.h"
#include "ui_audio_setting.h"
#include "ui_help.h"
#include "ui_interface_setting.h"
#include "ui_widget_refs.h"

class CUiVideoSetting;

class CUiSystemMenu final : public qv_base::QvObject, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CUiSystemMenu)
public:
    static constexpr const char* FORM = "layWorld.frmSystemMenu";

    CUiSystemMenu() = default;
    ~CUiSystemMenu() override;
    CUiSystemMenu(const CUiSystemMenu&) = delete;
    CUiSystemMenu& operator=(const CUiSystemMenu&) = delete;

    // The widgets, the interface page, the sound page, the video page and
    // the help, in that order; a failure releases what was initialised.
    [[nodiscard]] bool Init();
    void Release();
    // Hides the pages, the key-setting window, the help and the menu.
    void HideAll();
    bool IsVisible() const;
    void Show();

    void OnClick_VideoSetting(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_SoundSetting(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_InterfaceSetting(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_KeySetting(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_ReturnSelectCharacter(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_ExitGame(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_ReturnGame(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_SystemHelp(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    CUiHelp& GetHelp() { return m_Help; }
    CUiAudioSetting& GetAudioSetting() { return m_AudioSetting; }
    CUiInterfaceSetting& GetInterfaceSetting() { return m_InterfaceSetting; }
    CUiVideoSetting* GetVideoPage() const { return m_pVideoSetting; }

private:
    CUiHelp m_Help;
    CUiInterfaceSetting m_InterfaceSetting;
    CUiAudioSetting m_AudioSetting;
    CUiVideoSetting* m_pVideoSetting = nullptr;   // the login layer's; never deleted here
    CUiWidgetRefs m_refs;
    CUiAttached m_attached;
    ui::QvUiWidget* m_pForm = nullptr;
    ui::QvUiWidget* m_pBtVideoSetting = nullptr;
    ui::QvUiWidget* m_pBtSoundSetting = nullptr;
    ui::QvUiWidget* m_pBtInterfaceSetting = nullptr;
    ui::QvUiWidget* m_pBtKeySetting = nullptr;
    ui::QvUiWidget* m_pBtReturnSelectCharacter = nullptr;
    ui::QvUiWidget* m_pBtExitGame = nullptr;
    ui::QvUiWidget* m_pBtReturnGame = nullptr;
    ui::QvUiWidget* m_pBtSystemHelp = nullptr;
};
