#pragma once
// QvUiMessageBox: the toolkit's modal question or notice, a window with a
// caption, a message and an OK and a Cancel button (either may be hidden). It
// is not a widget: it builds its window from the system templates under
// "$laySystem.$MessageBox" ($Bk1, $Bk2, $Ok, $Cancel, $Message), shows it and
// reports how it closed through one of three events: OK (43, the OK button as
// sender), Cancel (43, the Cancel button) or close (16, the frame). Handlers
// are for one showing: every handler is removed once the box has closed.
//
// The desktop owns the box: its CreateMessageBox constructs it and calls
// Init, it deletes the box once its frame is no longer visible after having
// been shown, and its CloseMessageBoxes calls Close on every visible box. The box holds one reference
// on each of its six widgets; its frame is in the desktop's top-render list
// from Init on and modal between ShowModal and the close. Main thread only.
#include "qvui_event_slot.h"
#include "qvui_services.h"
#include "qvui_widget.h"

namespace ui {

class QvUiButton;

class QvUiMessageBox : public IUiEventReceiver {
public:
    // `services` (borrowed) outlives the box.
    explicit QvUiMessageBox(SUiServices& services);
    ~QvUiMessageBox() override;
    QvUiMessageBox(const QvUiMessageBox&) = delete;
    QvUiMessageBox& operator=(const QvUiMessageBox&) = delete;

    // Builds the window; false when a widget cannot be made or a template is missing.
    [[nodiscard]] virtual bool Init();
    // Fills and shows the window, not modal.
    virtual void Setup(const char* message, const char* caption, bool okShown, bool cancelShown);
    virtual void ShowModal(const char* message, const char* caption, bool okShown, bool cancelShown);
    // Hides the frame reporting the close event, not OK or Cancel.
    void Close();
    // Hides the frame; the outcome follows the buttons shown and pressed.
    void Hide();

    UiEventSlot& GetOkEvent() { return m_eventOk; }
    UiEventSlot& GetCancelEvent() { return m_eventCancel; }
    UiEventSlot& GetCloseEvent() { return m_eventClose; }
    // 1 once the frame has been shown; never cleared.
    int32_t GetShown() const { return m_nShown; }
    QvUiWidget* GetFrame() const { return m_pFrame; }
    QvUiButton* GetOkButton() const { return m_pOk; }
    QvUiButton* GetCancelButton() const { return m_pCancel; }
    QvUiWidget* GetMessageWidget() const { return m_pMessage; }

private:
    IUiDesktop* Desktop() const { return m_services.m_pDesktop; }
    void OnFrameShow(QvUiWidget* sender, SUiEventArgs* args);
    void OnFrameHide(QvUiWidget* sender, SUiEventArgs* args);
    void OnOkClick(QvUiWidget* sender, SUiEventArgs* args);
    void OnCancelClick(QvUiWidget* sender, SUiEventArgs* args);
    void OnFrameChar(QvUiWidget* sender, SUiEventArgs* args);
    void ResetResult();

    SUiServices& m_services;
    QvUiWidget* m_pFrame = nullptr;     // a form
    int32_t m_nShown = 0;
    QvUiButton* m_pOk = nullptr;
    QvUiButton* m_pCancel = nullptr;
    QvUiWidget* m_pMessage = nullptr;   // an edit box
    QvUiWidget* m_pBk1 = nullptr;       // labels
    QvUiWidget* m_pBk2 = nullptr;
    bool m_bOkShown = false;
    bool m_bCancelShown = false;
    bool m_bOkPressed = false;
    bool m_bResultWanted = true;
    UiEventSlot m_eventOk;
    UiEventSlot m_eventCancel;
    UiEventSlot m_eventClose;
    bool m_bAttached = false;
};

}  // namespace ui
