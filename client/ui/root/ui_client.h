#pragma once
// CClientUi: the client's user interface as the client core sees it: the
// desktop of the "Ui" engine takes the input first, a key it leaves goes to
// the world layer while that layer shows, and the root (UiMain) runs the
// layers, the bulletins and the text-input switch. The game windows' message
// boxes stand over each other or close the open ones as each window asks,
// and every box keeps its own answer. The program installs one into
// CGameClient before its Init. Main thread only.
#include "client_hooks.h"
#include "qv_sys_window.h"
#include "qvui_event.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {
class QvUiConsoleText;
class QvUiDesktop;
class QvUiMessageBox;
}
namespace qv_graph {
class QvWindow;
}
class UiLayerWorld;
class UiMain;

class CClientUi final : public IClientUi {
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
    bool ShowTextBox(EBoxOthers others, const std::string& text, bool showCancel,
                     std::function<void()> onOk) override;
    bool ShowQuestionBox(EBoxOthers others, const std::string& text, std::function<void()> onOk,
                         std::function<void()> onCancel) override;
    int OnWorldKeyDown(uint8_t key) override;
    int OnWorldKeyUp(uint8_t key) override;
    void AddBulletin(const char* text, int32_t count, uint32_t colour) override;
    void AddEscapeWindow(ui::QvUiWidget* frame) override;
    void RemoveEscapeWindow(ui::QvUiWidget* frame) override;
    ui::QvUiDesktop* GetDesktop() override { return &m_desktop; }
    IUiShortcut* GetShortcut() override;
    void SetHelpPrompt(const char* text) override;
    qv_graph::IQvConsoleText* GetConsoleText() override;

    UiMain* GetRoot() const { return m_pRoot.get(); }
    // The boxes shown through this interface that have not answered yet.
    size_t GetPendingBoxCount() const;

private:
    // One shown box's answer: its OK, Cancel and close events reach this
    // record alone, so a box answers for itself whatever other boxes do. A
    // record is spent once its box has answered and is dropped at the next
    // tick (never inside a handler, which may be its own).
    class CBoxAnswer final : public ui::IUiEventReceiver {
    public:
        CBoxAnswer(ui::QvUiMessageBox& box, std::function<void()> onOk, std::function<void()> onCancel);
        // Detaches from the box (still on the desktop) without answering.
        void Abandon();
        bool IsSpent() const { return m_pBox == nullptr; }

    private:
        void OnOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
        void OnCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
        // Closed without a button (another box, Escape, a time-out): Cancel.
        void OnClose(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
        void Answer(bool ok);

        ui::QvUiMessageBox* m_pBox;   // the desktop owns it; null once answered
        std::function<void()> m_fnOk;
        std::function<void()> m_fnCancel;
    };

    // A modal box with the text and buttons; false when none can be made.
    bool OpenBox(EBoxOthers others, const char* text, bool showOk, bool showCancel, std::function<void()> onOk,
                 std::function<void()> onCancel);
    void DropSpentAnswers();
    UiLayerWorld* ShownWorldLayer() const;

    ui::QvUiDesktop& m_desktop;
    std::function<void(QvSysTextInput)> m_fnInputMethod;
    std::unique_ptr<UiMain> m_pRoot;
    std::unique_ptr<ui::QvUiConsoleText> m_pConsoleText;   // while the root runs
    std::vector<std::unique_ptr<CBoxAnswer>> m_Answers;
};

// The interface of the running "Ui" engine for the client, asking the window
// (may be null) for the text input its edit boxes need; null when no "Ui"
// engine runs.
std::unique_ptr<IClientUi> MakeClientUi(qv_graph::QvWindow* window);
