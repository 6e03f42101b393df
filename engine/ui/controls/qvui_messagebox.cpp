/*
 * Builds a message window by copying six template widgets, shows it, and turns each way of closing
 * it into one of three events. Init must succeed first, because Setup and ShowModal do nothing
 * until it has attached the handlers. A button click, Escape, Close and Hide all just hide the
 * frame. OnFrameHide then works out the outcome from the flags that Setup and the click handlers
 * left behind, fires the event and clears everything for the next showing.
 */
#include "qvui_messagebox.h"

#include "qvui_button.h"
#include "qvui_controls.h"
#include "qvui_hold.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"

#include <string>

namespace ui {

namespace {

constexpr int32_t CHAR_ESCAPE = 27;
constexpr const char* TEMPLATE = "$laySystem.$MessageBox";

}  // namespace

QvUiMessageBox::QvUiMessageBox(SUiServices& services) : m_services(services) {}

QvUiMessageBox::~QvUiMessageBox() {
    // Set only when Init has run to its end, so a half-built box, whose pointers may be null,
    // skips the detaching and goes straight to releasing its widgets.
    if (m_bAttached) {
        m_pFrame->EventShow.Detach(UiDelegate(this, &QvUiMessageBox::OnFrameShow));
        m_pFrame->EventHide.Detach(UiDelegate(this, &QvUiMessageBox::OnFrameHide));
        m_pFrame->EventChar.Detach(UiDelegate(this, &QvUiMessageBox::OnFrameChar));
        m_pOk->EventLClick.Detach(UiDelegate(this, &QvUiMessageBox::OnOkClick));
        m_pCancel->EventLClick.Detach(UiDelegate(this, &QvUiMessageBox::OnCancelClick));
        // The frame leaves the top-drawn list with its box, where the desktop allows it.
        if (auto* top = dynamic_cast<IUiTopRenderList*>(Desktop())) top->RemoveTopRenderWidget(m_pFrame->GetId());
    }
    UiClear(m_pFrame);
    UiClear(m_pOk);
    UiClear(m_pCancel);
    UiClear(m_pMessage);
    UiClear(m_pBk1);
    UiClear(m_pBk2);
}

bool QvUiMessageBox::Init() {
    QvUiWidgetFactory* factory = m_services.m_pFactory;
    IUiDesktop* desktop = Desktop();
    // The m_pFrame test allows one build per box: once a frame exists, a second call returns false
    // and leaves the widgets as they are.
    if (!factory || !desktop || m_pFrame) return false;
    m_pFrame = factory->CreateWidget(UI_TYPE_FORM, "");
    m_pMessage = factory->CreateWidget(UI_TYPE_EDIT_BOX, "");
    QvUiWidget* ok = factory->CreateWidget(UI_TYPE_BUTTON, "");
    QvUiWidget* cancel = factory->CreateWidget(UI_TYPE_BUTTON, "");
    m_pBk1 = factory->CreateWidget(UI_TYPE_LABEL, "");
    m_pBk2 = factory->CreateWidget(UI_TYPE_LABEL, "");
    m_pOk = dynamic_cast<QvUiButton*>(ok);
    m_pCancel = dynamic_cast<QvUiButton*>(cancel);
    // When the cast fails the member is null and the destructor could not release the widget, so
    // it is released here through the local pointer.
    if (!m_pOk) UiClear(ok);
    if (!m_pCancel) UiClear(cancel);
    if (!m_pFrame || !m_pMessage || !m_pOk || !m_pCancel || !m_pBk1 || !m_pBk2) return false;

    const std::string base = TEMPLATE;
    QvUiWidget* templFrame = desktop->FindWidget(TEMPLATE);
    QvUiWidget* templBk1 = desktop->FindWidget((base + ".$Bk1").c_str());
    QvUiWidget* templBk2 = desktop->FindWidget((base + ".$Bk2").c_str());
    QvUiWidget* templOk = desktop->FindWidget((base + ".$Ok").c_str());
    QvUiWidget* templCancel = desktop->FindWidget((base + ".$Cancel").c_str());
    QvUiWidget* templMessage = desktop->FindWidget((base + ".$Message").c_str());
    if (!templFrame || !templBk1 || !templBk2 || !templOk || !templCancel || !templMessage) return false;
    if (!m_pFrame->CopyFrom(templFrame) || !m_pMessage->CopyFrom(templMessage) || !m_pOk->CopyFrom(templOk) ||
        !m_pCancel->CopyFrom(templCancel) || !m_pBk1->CopyFrom(templBk1) || !m_pBk2->CopyFrom(templBk2)) {
        return false;
    }
    // The order fixes the child indexes. With the title bar the frame already has at 0, OK lands
    // at 4 and Cancel at 5.
    for (QvUiWidget* part : {m_pBk1, m_pBk2, m_pMessage, static_cast<QvUiWidget*>(m_pOk),
                             static_cast<QvUiWidget*>(m_pCancel)}) {
        const SUiRect rect = part->GetRect();
        part->SetRect(rect, true, true, false);
        if (!m_pFrame->AddChild(part)) return false;
    }
    m_pFrame->ModifyFlag(Flag::KeyboardEvent, 0);
    desktop->AddTopRenderWidget(m_pFrame);
    m_pFrame->EventShow.Attach(UiDelegate(this, &QvUiMessageBox::OnFrameShow));
    m_pFrame->EventHide.Attach(UiDelegate(this, &QvUiMessageBox::OnFrameHide));
    m_pOk->EventLClick.Attach(UiDelegate(this, &QvUiMessageBox::OnOkClick));
    m_pCancel->EventLClick.Attach(UiDelegate(this, &QvUiMessageBox::OnCancelClick));
    m_pFrame->EventChar.Attach(UiDelegate(this, &QvUiMessageBox::OnFrameChar));
    // Comes last because Setup, ShowModal and the destructor take it to mean that every widget
    // exists and every handler is attached.
    m_bAttached = true;
    m_bOkShown = false;
    m_bCancelShown = false;
    m_bOkPressed = false;
    m_bResultWanted = true;
    return true;
}

void QvUiMessageBox::Setup(const char* message, const char* caption, bool okShown, bool cancelShown) {
    if (!m_bAttached) return;
    const SUiRect frame = m_pFrame->GetRect();
    // Rects include their right edge, hence the + 1. A frame from 100 to 399 is 300 wide; with a
    // 60-pixel OK button, OK goes to 100 + 75 - 30 = 145, Cancel to 399 - 75 - 30 = 294, and a
    // lone button to 100 + 150 - 30 = 220.
    const int32_t wf = frame.right - frame.left + 1;
    const int32_t wo = m_pOk->GetRect().right - m_pOk->GetRect().left + 1;
    const int32_t y = m_pOk->GetRect().top;
    const SUiPoint okPlace{frame.left + wf / 4 - wo / 2, y};
    // The Cancel place is reckoned with the OK button's width.
    const SUiPoint cancelPlace{frame.right - wf / 4 - wo / 2, y};
    const SUiPoint singlePlace{frame.left + wf / 2 - wo / 2, y};

    // The title bar is not one of the box's own six widgets, so it is looked up by name among the
    // frame's children. If there is none, the caption is dropped silently.
    for (QvUiWidget* child : *m_pFrame->GetChildren()) {
        if (child->GetName() == "$TitleBar") {
            child->SetText(caption);
            break;
        }
    }
    m_pMessage->SetText(message);
    if (okShown) m_pOk->Show(); else m_pOk->Hide();
    if (cancelShown) m_pCancel->Show(); else m_pCancel->Hide();
    m_pFrame->Show();
    // Placement goes by the flags the buttons now carry, not by the arguments. With neither button
    // visible, nothing is moved.
    const bool okVisible = m_pOk->GetFlag() & Flag::Show;
    const bool cancelVisible = m_pCancel->GetFlag() & Flag::Show;
    if (okVisible && cancelVisible) {
        m_pOk->MoveTo(okPlace, false, false);
        m_pCancel->MoveTo(cancelPlace, false, false);
    } else if (okVisible) {
        m_pOk->MoveTo(singlePlace, false, false);
    } else if (cancelVisible) {
        m_pCancel->MoveTo(singlePlace, false, false);
    }
    // Arms the outcome for this showing. The last two lines also drop an old OK press or an old
    // Close request, which would otherwise decide how this showing is reported.
    m_bOkShown = okShown;
    m_bCancelShown = cancelShown;
    m_bOkPressed = false;
    m_bResultWanted = true;
}

void QvUiMessageBox::ShowModal(const char* message, const char* caption, bool okShown, bool cancelShown) {
    Setup(message, caption, okShown, cancelShown);
    if (m_bAttached && Desktop()) Desktop()->AddModalWidget(m_pFrame);
}

void QvUiMessageBox::Close() {
    // Must precede Hide, since OnFrameHide runs inside that call and reads the flag.
    m_bResultWanted = false;
    Hide();
}

void QvUiMessageBox::Hide() {
    if (m_pFrame) m_pFrame->Hide();
}

// The state between showings: with both shown flags false, a hide is reported as a close.
void QvUiMessageBox::ResetResult() {
    m_bOkShown = false;
    m_bCancelShown = false;
    m_bOkPressed = false;
    m_bResultWanted = true;
}

void QvUiMessageBox::OnFrameShow(QvUiWidget*, SUiEventArgs*) {
    if (IUiDesktop* desktop = Desktop()) desktop->SetFocusWidget(m_pFrame);
    m_nShown = 1;
}

void QvUiMessageBox::OnFrameHide(QvUiWidget*, SUiEventArgs*) {
    // These keep the frame and buttons alive while handlers run. The box itself is not held and
    // its members are used after Fire, so a handler must not delete the box.
    const UiHold holdFrame(m_pFrame);
    const UiHold holdOk(m_pOk);
    const UiHold holdCancel(m_pCancel);
    // Close wins over everything, then a box without buttons. A lone button is reported however
    // the frame was hidden. With both shown, only a real OK press gives OK, so Escape counts as
    // Cancel.
    if (!m_bResultWanted || (!m_bOkShown && !m_bCancelShown)) {
        m_eventClose.Fire(m_pFrame, UI_EVENT_HIDE, 0);
    } else if (m_bOkShown && (!m_bCancelShown || m_bOkPressed)) {
        m_eventOk.Fire(m_pOk, UI_EVENT_BOX_CLOSED, 0);
    } else {
        m_eventCancel.Fire(m_pCancel, UI_EVENT_BOX_CLOSED, 0);
    }
    // Runs after the handlers, so whatever a handler attaches to this box or sets up for its next
    // showing is undone here as well.
    m_eventOk.DetachAll();
    m_eventCancel.DetachAll();
    m_eventClose.DetachAll();
    ResetResult();
    if (IUiDesktop* desktop = Desktop()) desktop->RemoveModalWidget(m_pFrame->GetId());
}

void QvUiMessageBox::OnOkClick(QvUiWidget*, SUiEventArgs*) {
    m_bOkPressed = true;
    m_pFrame->Hide();
}

// Needs no flag of its own: with both buttons shown, a hide without an OK press already means
// Cancel.
void QvUiMessageBox::OnCancelClick(QvUiWidget*, SUiEventArgs*) { m_pFrame->Hide(); }

void QvUiMessageBox::OnFrameChar(QvUiWidget*, SUiEventArgs* args) {
    if (args && args->GetInt(0) == CHAR_ESCAPE) m_pFrame->Hide();
}

}  // namespace ui
