#pragma once
// CClientUi: the client's user interface as the client core sees it: the
// desktop of the "Ui" engine takes the input first, a key it leaves goes to
// the world layer while that layer shows, and the root (UiMain) runs the
// layers, the bulletins and the text-input switch. The program installs one
// into CGameClient before its Init. Main thread only.
#include "client_hooks.h"
#include "qv_sys_window.h"
#include "qvui_event.h"

#include <functional>
#include <memory>

namespace ui {
class QvUiDesktop;
}
namespace qv_graph {
class QvWindow;
}
class UiMain;

class CClientUi final : public IClientUi, public ui::IUiEventReceiver {
public:
    // The desktop is borrowed and outlives this object; inputMethod sets
    // the window's text input (may be empty).
    CClientUi(ui::QvUiDesktop& desktop, std::function<void(QvSysTextInput)> inputMethod);
    ~CClientUi() override;

    [[nodiscard]] bool Init() override;
    void Shutdown() override;
    void LateSetup() override;
    void Tick(int32_t ms) override;
    void Render() override;
    void OnDeviceReset() override;
    bool OnMouseDown(int button, int x, int y) override;
    bool OnMouseUp(int button, int x, int y) override;
    void OnMouseMove(int x, int y) override;
    bool OnMouseWheel(int delta, int x, int y) override;
    bool OnKeyDown(uint8_t key) override;
    bool OnKeyUp(uint8_t key) override;
    bool OnChar(char ch) override;
    void OnPaste(const char* text) override;
    void ShowLayer(int index) override;
    void HideLayer(int index) override;
    bool ShowMessageBox(const char* textKey, bool showOk, bool showCancel) override;
    void CloseMessageBoxes() override;
    bool ConfirmQuit(std::function<void()> onConfirm) override;
    bool ShowTextBox(const std::string& text, bool showCancel, std::function<void()> onOk) override;
    bool ShowQuestionBox(const std::string& text, std::function<void()> onOk, std::function<void()> onCancel) override;
    void AddEscapeWindow(ui::QvUiWidget* frame) override;
    void RemoveEscapeWindow(ui::QvUiWidget* frame) override;
    ui::QvUiDesktop* GetDesktop() override { return &m_desktop; }
    IUiShortcut* GetShortcut() override;
    void SetHelpPrompt(const char* text) override;

    UiMain* GetRoot() const { return m_pRoot.get(); }
private:
    void OnQuitConfirmed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTextBoxOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnQuestionCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // The open question's Cancel, taken out: its box is being closed.
    std::function<void()> TakeQuestionCancel();

    ui::QvUiDesktop& m_desktop;
    std::function<void(QvSysTextInput)> m_fnInputMethod;
    std::unique_ptr<UiMain> m_pRoot;
    std::function<void()> m_fnQuit;
    std::function<void()> m_fnTextBoxOk;   // the open text box's OK
    std::function<void()> m_fnQuestionCancel;   // the open question's Cancel
};

// The interface of the running "Ui" engine for the client, asking the window
// (may be null) for the text input its edit boxes need; null when no "Ui"
// engine runs.
std::unique_ptr<IClientUi> MakeClientUi(qv_graph::QvWindow* window);
