#pragma once
// QvUiInputBox: a modal text prompt built from copies of the system widgets
// "$laySystem.$InputBox" and its parts ($Ok, $Cancel, $Message, $Edit, $Bk1,
// $Bk2). The desktop creates it and deletes it once its frame, shown once,
// is hidden again. The caller attaches to the Ok, Cancel and Closed events
// and reads the edit box's text and the OK-pressed flag. Main thread only.
#include "qvui_event.h"

#include <cstdint>
#include <string>

namespace ui {

class QvUiDesktop;
class QvUiWidget;

class QvUiInputBox : public IUiEventReceiver {
public:
    explicit QvUiInputBox(QvUiDesktop& desktop) : m_desktop(desktop) {}
    ~QvUiInputBox() override;
    QvUiInputBox(const QvUiInputBox&) = delete;
    QvUiInputBox& operator=(const QvUiInputBox&) = delete;

    // Copies the system widgets; false when one is missing.
    [[nodiscard]] virtual bool Init();
    virtual void Show(const char* message, const char* caption, const char* defaultText, bool showOk,
                      bool showCancel);
    // Show, then the frame joins the desktop's modal widgets.
    virtual void ShowModal(const char* message, const char* caption, const char* defaultText, bool showOk,
                           bool showCancel);
    // Hides the frame (the Closed event fires).
    void Close();

    bool IsShown() const { return m_bShown; }
    bool IsFrameVisible() const;
    bool IsOkPressed() const { return m_bOkPressed; }
    std::string GetText() const;
    QvUiWidget* GetFrame() const { return m_pFrame; }
    QvUiWidget* GetOkButton() const { return m_pOk; }
    QvUiWidget* GetCancelButton() const { return m_pCancel; }
    QvUiWidget* GetEditBox() const { return m_pEdit; }
    QvUiWidget* GetMessageBox() const { return m_pMessage; }

    QvUiEvent EventOk, EventCancel, EventClosed;

private:
    void OnFrameShow(QvUiWidget* sender, SUiEventArgs* args);
    void OnFrameHide(QvUiWidget* sender, SUiEventArgs* args);
    void OnOkClick(QvUiWidget* sender, SUiEventArgs* args);
    void OnCancelClick(QvUiWidget* sender, SUiEventArgs* args);
    void OnEditChar(QvUiWidget* sender, SUiEventArgs* args);
    void DetachHandlers();

    QvUiDesktop& m_desktop;
    bool m_bShown = false;
    QvUiWidget* m_pFrame = nullptr;
    QvUiWidget* m_pOk = nullptr;
    QvUiWidget* m_pCancel = nullptr;
    QvUiWidget* m_pMessage = nullptr;
    QvUiWidget* m_pEdit = nullptr;
    QvUiWidget* m_pBk1 = nullptr;
    QvUiWidget* m_pBk2 = nullptr;
    bool m_bOkPressed = false;
};

}  // namespace ui
