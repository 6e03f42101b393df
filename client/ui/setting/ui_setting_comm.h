#pragma once
// CGameSettingComm: the common base of the sound and video settings pages.
// A page's settings travel as one typed value list between the defaults
// file, the user configuration, the page's widgets and the running program
// (six operations a page defines); the base gives every page its OK, Cancel
// and Default buttons, the live preview of a changed widget, the reload on
// "SetUser" and the confirmation box that counts down after a change that
// must be confirmed (the display mode). The box belongs to the desktop; the
// page forgets it whenever the box closes, however it closes. Main thread only.
#include "gs_value_list.h"
#include "qv_object.h"
#include "qvui_event.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QvIni;
struct QvEventListener;
}  // namespace qv_base
namespace ui {
class QvUiMessageBox;
}

using CSettingValueList = aide::CValueList<aide::CValueStdErr>;

class CGameSettingComm : public qv_base::QvObject, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CGameSettingComm)
public:
    // The locale's defaults of the user configuration.
    static constexpr const char* DEFAULTS_FILE = "config\\client_user_common.ini";

    CGameSettingComm() = default;
    ~CGameSettingComm() override;
    CGameSettingComm(const CGameSettingComm&) = delete;
    CGameSettingComm& operator=(const CGameSettingComm&) = delete;

    // Finds the widgets, attaches the handlers, loads and shows the values.
    [[nodiscard]] virtual bool Init() = 0;
    virtual void Release() = 0;
    virtual bool IsVisible() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Seconds of the countdown after OK; 0: OK saves at once.
    virtual int GetConfirmTime() = 0;
    virtual void LoadDefault(CSettingValueList& out) = 0;
    virtual void Load(CSettingValueList& out) = 0;
    virtual void ReadWidgets(CSettingValueList& out) = 0;
    // False (each missing key logged) when a key is not in the user
    // configuration: that value is not saved.
    virtual bool Save(CSettingValueList values) = 0;
    virtual void WriteWidgets(CSettingValueList values) = 0;
    virtual void Apply(CSettingValueList values) = 0;

    // The buttons and widgets' handlers.
    void OnValueChange(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_Ok(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_Cancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_Default(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnConfirmOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // Refusal, the countdown's end and a box closed any other way: the
    // stored values come back.
    void OnConfirmCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // Load, Apply, WriteWidgets: the stored values again.
    void Reload();
    void OnSetUser(void* user);
    // The countdown: the user-interface root calls it every tick.
    void UpdateConfirm(uint32_t elapsedMs);

    ui::QvUiMessageBox* GetConfirmBox() const { return m_pConfirmBox; }
    uint32_t GetConfirmElapsed() const { return m_dwConfirmElapsed; }

protected:
    // The user configuration (the client's "config.ini" over the defaults);
    // null without a client.
    static qv_base::QvIni* UserConfig();
    // The defaults file under the locale folder, read afresh; false when it
    // cannot be read (logged).
    static bool ReadDefaults(qv_base::QvIni& out);
    // Saves one page's values: the missing keys are logged, the user told
    // once, and "ConfigChange" raised with the section either way.
    static bool FinishSave(const char* section, const std::vector<std::string>& missing);
    // A handler of the base bound to this page.
    ui::SUiDelegate BaseHandler(void (CGameSettingComm::*handler)(ui::QvUiWidget*, ui::SUiEventArgs*)) {
        return ui::UiDelegate(static_cast<CGameSettingComm*>(this), handler);
    }
    // Subscribes OnSetUser once; the page's Release or destructor drops it.
    void ListenSetUser();
    void StopListening();
    // The page's message box, if one is counting down, is closed (its
    // handlers let go of the page) before the page's widgets go.
    void DropConfirmBox();

private:
    void ClearConfirm();
    void AttachConfirm(ui::QvUiMessageBox* box);

    ui::QvUiMessageBox* m_pConfirmBox = nullptr;   // owned by the desktop
    uint32_t m_dwConfirmElapsed = 0;
    int32_t m_nConfirmTime = 0;
    qv_base::QvEventListener* m_pSetUserListener = nullptr;
};

// Keeps an integer read from a file inside a widget's range.
int32_t SettingClamp(int32_t value, int32_t low, int32_t high);
