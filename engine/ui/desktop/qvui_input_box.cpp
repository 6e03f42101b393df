/*
 * Builds a prompt window from template widgets in the system layer and reports the answer through
 * events. Init copies and assembles the parts once; Show fills in the text, places the buttons and
 * makes the frame visible. Button clicks and the Enter key fire the caller's event first and then
 * hide the frame. The closing work hangs on the frame's hide event, in OnFrameHide, which also
 * drops the Ok and Cancel handlers, so callers attach them again for the next showing.
 */
#include "qvui_input_box.h"

#include "qvui_desktop.h"
#include "qvui_hold.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"

namespace ui {

namespace {

constexpr int32_t CHAR_ENTER = 13;
constexpr int32_t CHAR_ESCAPE = 27;

struct Part {
    const char* path;
    QvUiWidget** slot;
};

}  // namespace

// Handlers are detached first so that taking the frame out of the desktop cannot call back into a
// half-destroyed box. Both removals need the frame's id, so they come before its pointer is
// cleared.
QvUiInputBox::~QvUiInputBox() {
    DetachHandlers();
    if (m_pFrame) {
        m_desktop.RemoveModalWidget(m_pFrame->GetId());
        m_desktop.RemoveTopRenderWidget(m_pFrame->GetId());
    }
    UiClear(m_pBk2);
    UiClear(m_pBk1);
    UiClear(m_pEdit);
    UiClear(m_pMessage);
    UiClear(m_pCancel);
    UiClear(m_pOk);
    UiClear(m_pFrame);
}

void QvUiInputBox::DetachHandlers() {
    if (m_pFrame) {
        m_pFrame->EventShow.Detach(UiDelegate(this, &QvUiInputBox::OnFrameShow));
        m_pFrame->EventHide.Detach(UiDelegate(this, &QvUiInputBox::OnFrameHide));
    }
    if (m_pOk) m_pOk->EventLClick.Detach(UiDelegate(this, &QvUiInputBox::OnOkClick));
    if (m_pCancel) m_pCancel->EventLClick.Detach(UiDelegate(this, &QvUiInputBox::OnCancelClick));
    if (m_pEdit) m_pEdit->EventChar.Detach(UiDelegate(this, &QvUiInputBox::OnEditChar));
}

bool QvUiInputBox::Init() {
    QvUiWidgetFactory* factory = m_desktop.GetFactory();
    if (!factory) return false;
    const Part parts[] = {{"$laySystem.$InputBox", &m_pFrame},        {"$laySystem.$InputBox.$Ok", &m_pOk},
                          {"$laySystem.$InputBox.$Cancel", &m_pCancel}, {"$laySystem.$InputBox.$Message", &m_pMessage},
                          {"$laySystem.$InputBox.$Edit", &m_pEdit},     {"$laySystem.$InputBox.$Bk1", &m_pBk1},
                          {"$laySystem.$InputBox.$Bk2", &m_pBk2}};
    QvUiWidget* templates[std::size(parts)] = {};
    // All templates are looked up before any copy is made, so a missing one fails Init with
    // nothing created.
    for (size_t i = 0; i < std::size(parts); ++i) {
        templates[i] = m_desktop.FindWidget(parts[i].path);
        if (!templates[i]) return false;
    }
    // Each copy is made of its template's own class, so the copy can take
    // everything the template carries.
    for (size_t i = 0; i < std::size(parts); ++i) {
        QvUiWidget* copy = factory->CreateWidget(templates[i]->GetType(), "");
        // A type the factory cannot make falls back to a plain widget.
        if (!copy) copy = factory->CreateWidget(UI_TYPE_WIDGET, "");
        if (!copy) return false;
        *parts[i].slot = copy;
        const SUiRect rect = templates[i]->GetRect();
        (void)copy->CopyFrom(templates[i]);
        copy->SetName(templates[i]->GetName().c_str(), "");
        copy->SetRect(rect, true, false, false);
    }
    for (QvUiWidget* part : {m_pBk1, m_pBk2, m_pMessage, m_pOk, m_pCancel, m_pEdit}) {
        // Saved and set again so that the part keeps its template's position after it becomes a
        // child of the frame.
        const SUiRect rect = part->GetRect();
        if (!m_pFrame->AddChild(part)) return false;
        part->SetRect(rect, true, false, false);
    }
    m_pFrame->ModifyFlag(Flag::KeyboardEvent, 0);
    // Hidden before the handlers are attached, so this first hide cannot run OnFrameHide.
    m_pFrame->HideNow();
    m_desktop.AddTopRenderWidget(m_pFrame);
    m_pFrame->EventShow.Attach(UiDelegate(this, &QvUiInputBox::OnFrameShow));
    m_pFrame->EventHide.Attach(UiDelegate(this, &QvUiInputBox::OnFrameHide));
    m_pOk->EventLClick.Attach(UiDelegate(this, &QvUiInputBox::OnOkClick));
    m_pCancel->EventLClick.Attach(UiDelegate(this, &QvUiInputBox::OnCancelClick));
    m_pEdit->EventChar.Attach(UiDelegate(this, &QvUiInputBox::OnEditChar));
    return true;
}

void QvUiInputBox::Show(const char* message, const char* caption, const char* defaultText, bool showOk,
                        bool showCancel) {
    if (!m_pFrame) return;
    const SUiRect frame = m_pFrame->GetRect();
    // Edges are inclusive, hence the + 1. Example: a frame from 100 to 499 is 400 wide; with a
    // button 80 wide, leftX is 100 + 100 - 40 = 160, centreX is 100 + 200 - 40 = 260 and rightX is
    // 499 - 100 - 40 = 359.
    const int32_t width = frame.right - frame.left + 1;
    const int32_t buttonWidth = m_pOk->GetRect().right - m_pOk->GetRect().left + 1;
    const int32_t top = m_pOk->GetRect().top;
    const int32_t leftX = frame.left + width / 4 - buttonWidth / 2;
    const int32_t centreX = frame.left + width / 2 - buttonWidth / 2;
    const int32_t rightX = frame.right - width / 4 - buttonWidth / 2;

    m_pFrame->SetText(caption ? caption : "");
    m_pMessage->SetText(message ? message : "");
    m_pEdit->SetText(defaultText ? defaultText : "");
    if (showOk) m_pOk->Show(); else m_pOk->HideNow();
    if (showCancel) m_pCancel->Show(); else m_pCancel->HideNow();
    m_pFrame->Show();
    // Two buttons stand at the quarter points of the frame; a single one is centred.
    if (showOk && showCancel) {
        m_pOk->MoveTo({leftX, top}, true, false);
        m_pCancel->MoveTo({rightX, top}, true, false);
    } else if (showOk) {
        m_pOk->MoveTo({centreX, top}, true, false);
    } else if (showCancel) {
        m_pCancel->MoveTo({centreX, top}, true, false);
    }
    m_bOkPressed = false;
}

void QvUiInputBox::ShowModal(const char* message, const char* caption, const char* defaultText, bool showOk,
                             bool showCancel) {
    Show(message, caption, defaultText, showOk, showCancel);
    if (m_pFrame) m_desktop.AddModalWidget(m_pFrame);
}

void QvUiInputBox::Close() {
    if (m_pFrame) m_pFrame->HideNow();
}

bool QvUiInputBox::IsFrameVisible() const { return m_pFrame && m_pFrame->IsVisible(); }

std::string QvUiInputBox::GetText() const { return m_pEdit ? m_pEdit->GetText() : std::string(); }

void QvUiInputBox::OnFrameShow(QvUiWidget*, SUiEventArgs*) {
    m_desktop.SetFocusWidget(m_pEdit);
    m_bShown = true;
}

void QvUiInputBox::OnFrameHide(QvUiWidget* sender, SUiEventArgs*) {
    // Fired before the detaching below. EventClosed itself keeps its handlers from one showing to
    // the next.
    if (EventClosed.GetCount() > 0) {
        SUiEventArgs args(UI_EVENT_HIDE, reinterpret_cast<intptr_t>(this));
        EventClosed.Fire(sender, &args);
    }
    // The box is done: the caller's handlers go with it.
    EventOk.DetachAll();
    EventCancel.DetachAll();
    if (m_pFrame) m_desktop.RemoveModalWidget(m_pFrame->GetId());
}

void QvUiInputBox::OnOkClick(QvUiWidget* sender, SUiEventArgs*) {
    // Set before EventOk fires, so it is already true while the caller's handlers run.
    m_bOkPressed = true;
    if (EventOk.GetCount() > 0) {
        SUiEventArgs args(UI_EVENT_INPUT_CONFIRMED, reinterpret_cast<intptr_t>(this));
        EventOk.Fire(sender, &args);
    }
    if (m_pFrame) m_pFrame->Hide();
}

void QvUiInputBox::OnCancelClick(QvUiWidget* sender, SUiEventArgs*) {
    if (EventCancel.GetCount() > 0) {
        SUiEventArgs args(UI_EVENT_INPUT_CONFIRMED, reinterpret_cast<intptr_t>(this));
        EventCancel.Fire(sender, &args);
    }
    if (m_pFrame) m_pFrame->Hide();
}

void QvUiInputBox::OnEditChar(QvUiWidget*, SUiEventArgs* args) {
    if (!args) return;
    const int32_t character = args->GetInt(0);
    // Escape hides the frame without firing EventCancel, so a caller has to watch EventClosed to
    // learn of it.
    if (character == CHAR_ESCAPE) {
        if (m_pFrame) m_pFrame->Hide();
    } else if (character == CHAR_ENTER) {
        SUiEventArgs click(UI_EVENT_CLICK, 1);
        // Enter stands for Ok when that button is visible, otherwise for Cancel; with neither
        // visible it does nothing. The handlers are called directly with the button as sender, so
        // other listeners on its EventLClick are not told.
        if (m_pOk && m_pOk->IsVisible()) {
            OnOkClick(m_pOk, &click);
        } else if (m_pCancel && m_pCancel->IsVisible()) {
            OnCancelClick(m_pCancel, &click);
        }
    }
}

}  // namespace ui
