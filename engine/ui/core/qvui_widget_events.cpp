// QvUiWidget: the base handlers of input and lifecycle events, hints, Tab and
// Escape, and the subscriptions a widget holds on other widgets' events.
#include "qvui_widget.h"

#include "qvui_hold.h"
#include "qvui_richtext.h"
#include "qvui_widgetfactory.h"
#include "qvui_widget_parts.h"

#include <algorithm>

namespace ui {

namespace {

// OnChar compares these two with integer 0 of its arguments; 9 and 27 are the ASCII control codes
// for Tab and Escape.
constexpr int32_t CHAR_TAB = 9;
constexpr int32_t CHAR_ESCAPE = 27;
// Button numbers as they arrive in integer 0 of the mouse arguments. The press, release and click
// handlers below ignore other values.
constexpr int32_t BUTTON_LEFT = 1;
constexpr int32_t BUTTON_RIGHT = 2;

}  // namespace

// Builds the arguments only when a handler is attached. They live on the stack, so a handler must
// not keep the pointer after it returns.
void QvUiWidget::FireSimple(QvUiEvent& event, int32_t code, intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
    if (event.GetCount() == 0) return;
    SUiEventArgs args(code, a, b, c, d);
    event.Fire(this, &args);
}

// The caller passes a valid slot, as the index is not range-checked; a null slot means no script.
// Callers that fire an event first hold the widget, because this still reads a member afterwards.
void QvUiWidget::RunEventScript(EventScript which) {
    if (IUiScript* script = m_apEventScript[size_t(which)]) script->Run(*this);
}

// The event comes first, then the layout, then the script, so the script finds m_rcContent and the
// scroll bars up to date. The base OnSize ignores the old rectangle, so an empty one will do. The
// hold spans the steps because a handler may drop the widget while later steps still need it.
void QvUiWidget::OnLoad() {
    const UiHold hold(this);
    FireSimple(EventLoad, UI_EVENT_LOAD);
    OnSize(SUiRect{});
    RunEventScript(SCRIPT_ON_LOAD);
}

// Needs no hold, since no member is touched once the event has fired.
void QvUiWidget::OnUnload() { FireSimple(EventUnload, UI_EVENT_UNLOAD); }

void QvUiWidget::OnShow() {
    const UiHold hold(this);
    FireSimple(EventShow, UI_EVENT_SHOW);
    RunEventScript(SCRIPT_ON_SHOW);
}

void QvUiWidget::OnHide() {
    const UiHold hold(this);
    FireSimple(EventHide, UI_EVENT_HIDE);
    RunEventScript(SCRIPT_ON_HIDE);
}

void QvUiWidget::OnEnter() {
    const UiHold hold(this);
    FireSimple(EventMouseEnter, UI_EVENT_MOUSE_ENTER);
    RunEventScript(SCRIPT_ON_ENTER);
}

void QvUiWidget::OnLeave() {
    const UiHold hold(this);
    FireSimple(EventMouseLeave, UI_EVENT_MOUSE_LEAVE);
    RunEventScript(SCRIPT_ON_LEAVE);
}

// Integer 0 picks the event; a button other than left or right leaves the pointer null and nothing
// fires. Handlers get the caller's own argument object, not a copy.
void QvUiWidget::OnMouseDown(SUiEventArgs* args) {
    if (!args) return;
    QvUiEvent* event = args->GetInt(0) == BUTTON_LEFT ? &EventLButtonDown
                       : args->GetInt(0) == BUTTON_RIGHT ? &EventRButtonDown : nullptr;
    if (event && event->GetCount() > 0) event->Fire(this, args);
}

void QvUiWidget::OnMouseUp(SUiEventArgs* args) {
    if (!args) return;
    QvUiEvent* event = args->GetInt(0) == BUTTON_LEFT ? &EventLButtonUp
                       : args->GetInt(0) == BUTTON_RIGHT ? &EventRButtonUp : nullptr;
    if (event && event->GetCount() > 0) event->Fire(this, args);
}

// A left click runs in a fixed order: handlers, link, script. A handler can therefore still change
// m_linkTarget before it is tested. Right clicks skip the link step.
void QvUiWidget::OnClick(SUiEventArgs* args) {
    if (!args) return;
    const UiHold hold(this);
    if (args->GetInt(0) == BUTTON_LEFT) {
        if (EventLClick.GetCount() > 0) EventLClick.Fire(this, args);
        if (m_linkTarget.kind != SUiLinkTarget::KIND_NONE) {
            // The cast gives null both when there is no media frame and when the frame cannot open
            // links; the click then goes straight on to the script.
            if (auto* opener = dynamic_cast<IUiLinkOpener*>(GetMediaFrame())) opener->OpenLink(m_linkTarget);
        }
        RunEventScript(SCRIPT_ON_LCLICK);
    } else if (args->GetInt(0) == BUTTON_RIGHT) {
        if (EventRClick.GetCount() > 0) EventRClick.Fire(this, args);
        RunEventScript(SCRIPT_ON_RCLICK);
    }
}

void QvUiWidget::OnDoubleClick(SUiEventArgs* args) {
    if (args && args->GetInt(0) == BUTTON_LEFT && EventDoubleClick.GetCount() > 0) EventDoubleClick.Fire(this, args);
}

// Dragging needs both m_bHandleMove and the mouse capture. The widget moves before EventMouseMove
// fires, so handlers see the new position. KeepInViewport may add a second Move, and with it a
// second EventMove.
void QvUiWidget::OnMouseMove(SUiEventArgs* args) {
    const UiHold hold(this);
    IUiDesktop* desktop = Desktop();
    if (m_bHandleMove && desktop && desktop->GetCaptureWidget() == this) {
        const SUiPoint delta = desktop->GetMouseDelta();
        Move(delta.x, delta.y, true, true);
        KeepInViewport();
    }
    if (args && EventMouseMove.GetCount() > 0) EventMouseMove.Fire(this, args);
}

// A vertical scroll bar takes the wheel entirely: EventMouseWheel of this widget does not fire
// while the bar exists.
void QvUiWidget::OnMouseWheel(SUiEventArgs* args) {
    if (m_pScrollBarV) {
        m_pScrollBarV->OnMouseWheel(args);
        return;
    }
    if (args && EventMouseWheel.GetCount() > 0) EventMouseWheel.Fire(this, args);
}

void QvUiWidget::OnKeyDown(SUiEventArgs* args) {
    if (args && EventKeyDown.GetCount() > 0) EventKeyDown.Fire(this, args);
}

void QvUiWidget::OnKeyUp(SUiEventArgs* args) {
    if (args && EventKeyUp.GetCount() > 0) EventKeyUp.Fire(this, args);
}

void QvUiWidget::OnPaste(SUiEventArgs* args) {
    if (args && EventPaste.GetCount() > 0) EventPaste.Fire(this, args);
}

// EventChar handlers run before the built-in Escape and Tab handling. The character is read after
// they return, so a value they changed in the arguments is the one that counts.
void QvUiWidget::OnChar(SUiEventArgs* args) {
    if (!args) return;
    const UiHold hold(this);
    if (EventChar.GetCount() > 0) EventChar.Fire(this, args);
    const int32_t character = args->GetInt(0);
    if (character == CHAR_ESCAPE) {
        // Climbs from this widget towards its layer and hides the nearest form that accepts
        // Escape. A form that declines is passed over, so an outer form can still close.
        for (QvUiWidget* w = this; w && w->m_nType != UI_TYPE_LAYER; w = w->m_pParent) {
            if (w->m_nType != UI_TYPE_FORM) continue;
            const auto* form = dynamic_cast<const IUiEscapeHide*>(w);
            if (form && form->IsEscapeHide()) {
                w->Hide();
                break;
            }
        }
    } else if (character == CHAR_TAB && !m_listTabStops.empty()) {
        IUiDesktop* desktop = Desktop();
        if (!desktop) return;
        // The Tab step starts from the key input widget if it lies inside this one, otherwise from
        // the focus widget. If neither does, Tab has no effect here.
        QvUiWidget* current = desktop->GetKeyInputWidget();
        if (!current || !current->IsInside(this)) {
            current = desktop->GetFocusWidget();
            if (!current || !current->IsInside(this)) return;
        }
        // With stops A, B and C, Tab goes from A to B and from B to C, but stays on C: there is no
        // wrap-around. A current widget that is not a stop leads to A.
        const auto it = std::find(m_listTabStops.begin(), m_listTabStops.end(), current);
        if (it == m_listTabStops.end()) {
            m_listTabStops.front()->SetFocus();
        } else if (it + 1 != m_listTabStops.end()) {
            (*(it + 1))->SetFocus();
        }
    }
}

// The widget's own handlers run before the desktop-wide ones. The hold keeps the widget usable as
// sender for the second event, whatever the first did. OnDragBegin and OnDragEnd follow the same
// pattern.
void QvUiWidget::OnDragIn(SUiEventArgs* args) {
    const UiHold hold(this);
    if (args && EventDragIn.GetCount() > 0) EventDragIn.Fire(this, args);
    IUiDesktop* desktop = Desktop();
    if (args && desktop && desktop->GetDragInEvent().GetCount() > 0) desktop->GetDragInEvent().Fire(this, args);
}

void QvUiWidget::OnDragBegin(SUiEventArgs* args) {
    const UiHold hold(this);
    if (args && EventDragBegin.GetCount() > 0) EventDragBegin.Fire(this, args);
    IUiDesktop* desktop = Desktop();
    if (args && desktop && desktop->GetDragBeginEvent().GetCount() > 0) desktop->GetDragBeginEvent().Fire(this, args);
}

void QvUiWidget::OnDragEnd(SUiEventArgs* args) {
    const UiHold hold(this);
    if (args && EventDragEnd.GetCount() > 0) EventDragEnd.Fire(this, args);
    IUiDesktop* desktop = Desktop();
    if (args && desktop && desktop->GetDragEndEvent().GetCount() > 0) desktop->GetDragEndEvent().Fire(this, args);
}

// m_nEndRenderHandlers gates the event in addition to the count FireSimple checks, so both must be
// above zero for a handler to run.
void QvUiWidget::OnEndRender() {
    if (m_nEndRenderHandlers > 0) FireSimple(EventEndRender, UI_EVENT_END_RENDER);
}

QvUiWidget* QvUiWidget::GetHintWidget() const {
    if (m_pHintWidget) return m_pHintWidget;
    IUiDesktop* desktop = Desktop();
    return desktop ? desktop->GetDefaultHintWidget() : nullptr;
}

// Without the Hint flag the hint is only hidden. Otherwise EventHint fires before the content is
// chosen, so a handler can still supply the text to show. The hint widget itself is picked before
// the event; replacing it in a handler does not affect this call.
void QvUiWidget::OnHint() {
    IUiDesktop* desktop = Desktop();
    QvUiWidget* hint = GetHintWidget();
    if (!(m_dwFlag & Flag::Hint)) {
        if (hint) hint->Hide();
        return;
    }
    if (!hint) return;
    const UiHold holdSelf(this);
    const UiHold holdHint(hint);
    FireSimple(EventHint, UI_EVENT_HINT);
    // True when the widget has a hint widget of its own that is not the shared default. Its
    // content and visibility are then left alone, and only size and position are handled below.
    const bool ownOther = m_pHintWidget && (!desktop || m_pHintWidget != desktop->GetDefaultHintWidget());
    if (!ownOther) {
        // Rich text wins over plain text; with neither, the shared hint is hidden so that it does
        // not show another widget's text.
        if (m_pHintRichText) {
            hint->Show();
            hint->SetRichText(m_pHintRichText.get());
        } else if (!m_strHintText.empty()) {
            hint->Show();
            hint->SetText(m_strHintText.c_str());
        } else {
            hint->Hide();
        }
    }
    // Sizing must precede placing, because SetHintPosition works from the hint's current width and
    // height.
    if (desktop && desktop->IsAutoHintSize()) hint->FitToText(this);
    if (desktop && desktop->IsAutoHintPosition() && m_bAutoHintPosition) hint->SetHintPosition(this);
}

// Null is stored as empty text, which OnHint treats as having no plain hint. Setting the same text
// again returns early and leaves a visible hint undisturbed.
void QvUiWidget::SetHintText(const char* text) {
    const char* value = text ? text : "";
    if (m_strHintText == value) return;
    m_strHintText = value;
    if (QvUiWidget* hint = GetHintWidget()) hint->SetText(value);
    if (IUiDesktop* desktop = Desktop()) desktop->HideHint();
}

// Stores a copy, so the caller keeps its own object. Null drops the copy, and OnHint falls back to
// the plain text.
void QvUiWidget::SetHintRichText(const QvUiRichText* richText) {
    m_pHintRichText = richText ? std::make_unique<QvUiRichText>(*richText) : nullptr;
    if (IUiDesktop* desktop = Desktop()) desktop->HideHint();
}

// Null clears the widget's own hint, after which GetHintWidget returns the desktop's default.
void QvUiWidget::SetHintWidget(QvUiWidget* widget) {
    UiAssign(m_pHintWidget, widget);
    if (!widget) return;
    if (IUiDesktop* desktop = Desktop()) desktop->AddTopRenderWidget(widget);
    widget->ModifyFlag(0, Flag::MouseEvent | Flag::MouseMove);
}

// Acts only while this widget is the highlighted one. If it already owns the hint, OnHint rebuilds
// the content directly; otherwise ownership is requested from the desktop.
void QvUiWidget::RefreshHint() {
    IUiDesktop* desktop = Desktop();
    if (!desktop || desktop->GetHighlightWidget() != this) return;
    if (desktop->GetHintOwner() == this) {
        OnHint();
    } else {
        desktop->SetHintOwner(this);
    }
}

// Attaches the handler and records it so that ClearSubscriptions can detach it later. One record
// is kept per sender id, event and receiver.
void QvUiWidget::AddSubscription(QvUiWidget* sender, QvUiEvent& event, const SUiDelegate& handler) {
    event.Attach(handler);
    const int32_t senderId = sender ? sender->GetId() : 0;
    for (const SUiSubscription& s : m_listSubscriptions) {
        if (s.m_nSenderId == senderId && s.m_pEvent == &event && s.m_delegate.SameReceiver(handler)) return;
    }
    // The event is a raw pointer into the sender, so the sender's id is stored beside it to tell
    // later whether that pointer may still be used.
    m_listSubscriptions.push_back({senderId, &event, handler});
}

// Looks senders up by id before touching their events. With no factory, or with sender id 0, that
// check is impossible, and the record is dropped without a Detach.
void QvUiWidget::ClearSubscriptions() {
    QvUiWidgetFactory* factory = m_pServices ? m_pServices->m_pFactory : nullptr;
    for (const SUiSubscription& s : m_listSubscriptions) {
        // A sender that died took its events with it.
        if (factory && s.m_nSenderId != 0 && factory->FindLiveWidget(s.m_nSenderId, nullptr)) {
            s.m_pEvent->Detach(s.m_delegate);
        }
    }
    m_listSubscriptions.clear();
}

}  // namespace ui
