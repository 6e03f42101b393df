/*
 * Builds a window around two button children and routes their mouse events back to the form.
 * Create makes the parts through the widget factory, gives them their defaults and then attaches
 * the handlers; Reset restores the defaults, and Destroy detaches the handlers before it drops the
 * parts. Either part pointer can be null after a failed creation or a removal, so the methods test
 * it before use. Dragging relies on the desktop's mouse capture and mouse delta.
 */
#include "qvui_form.h"

#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiForm, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiForm);

QvUiForm::~QvUiForm() = default;

void QvUiForm::ResetOwn() {
    m_nType = UI_TYPE_FORM;
    SetFlagWord(Flag::Show | Flag::MouseEvent | Flag::MouseMove | Flag::Enable | Flag::Active | Flag::Pick);
    m_bMovable = true;
    m_bEscapeHide = false;
}

void QvUiForm::ResetParts() {
    if (m_pCloseButton) {
        m_pCloseButton->Reset();
        m_pCloseButton->SetRect({0, 0, 15, 15}, false, false, false);
        m_pCloseButton->SetText("X");
        m_pCloseButton->SetBackgroundColor(0xaa000000u);
        m_pCloseButton->Show();
    }
    if (m_pTitleBar) {
        m_pTitleBar->Reset();
        m_pTitleBar->SetRect({0, 0, 100, 20}, false, false, false);
        m_pTitleBar->SetText("TitleBar");
        m_pTitleBar->SetBackgroundColor(0x30000000u);
        m_pTitleBar->Show();
    }
}

QvUiButton* QvUiForm::MakePart(const char* name) {
    QvUiWidgetFactory* factory = GetServices() ? GetServices()->m_pFactory : nullptr;
    QvUiWidget* made = factory ? factory->CreateWidget(UI_TYPE_BUTTON, name) : nullptr;
    // The cast also gives null when there is no factory or the creation failed. A widget that is
    // not a button, or that AddChild refuses, is released through made, since its creation
    // reference has no other owner.
    auto* button = dynamic_cast<QvUiButton*>(made);
    if (!button || !AddChild(button)) {
        if (made) made->Release();
        return nullptr;
    }
    button->SetScrollsWithParent(false);
    return button;   // the creation's reference is the form's
}

bool QvUiForm::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetOwn();
    m_pCloseButton = MakePart("$Close");
    m_pTitleBar = MakePart("$TitleBar");
    ResetParts();
    if (m_pTitleBar) m_pTitleBar->EventMouseMove.Attach(UiDelegate(this, &QvUiForm::OnTitleBarMove));
    if (m_pCloseButton) m_pCloseButton->EventLClick.Attach(UiDelegate(this, &QvUiForm::OnCloseClick));
    // One missing part is enough for false, but a part that was made stays in place.
    return m_pCloseButton && m_pTitleBar;
}

void QvUiForm::Reset() {
    QvUiWidget::Reset();
    ResetOwn();
    ResetParts();
}

void QvUiForm::Destroy() {
    ResetOwn();
    ResetParts();
    if (m_pTitleBar) m_pTitleBar->EventMouseMove.Detach(UiDelegate(this, &QvUiForm::OnTitleBarMove));
    if (m_pCloseButton) m_pCloseButton->EventLClick.Detach(UiDelegate(this, &QvUiForm::OnCloseClick));
    UiClear(m_pTitleBar);
    UiClear(m_pCloseButton);
    QvUiWidget::Destroy();
}

void QvUiForm::UpdateLayout() {
    m_rcContent = m_rcRect;
    if (m_bVScrollOn || m_bHScrollOn) UpdateScrollBars();
}

void QvUiForm::OnMove(const SUiPoint& delta) {
    QvUiWidget::OnMove(delta);
    UpdateLayout();
}

// The base applies the widget's alpha itself.
void QvUiForm::Render(float alpha, const SUiRect* clip) { QvUiWidget::Render(alpha, clip); }

void QvUiForm::RenderBackground(float alpha, const SUiRect* clip) {
    // Unlike Render, this multiplies the widget's own alpha in before the base call: an incoming
    // 0.5 and an m_fAlpha of 0.5 reach the base as 0.25.
    QvUiWidget::RenderBackground(alpha * m_fAlpha, clip);
}

void QvUiForm::OnAddChild(QvUiWidget* child) {
    QvUiWidget::OnAddChild(child);
    if (!m_pChildren) return;
    // The close button is moved last, so it ends after the title bar: both start at the form's top
    // left corner, and the button has to lie over the bar. While MakePart is still adding a part
    // its member is null, and that part is skipped.
    if (m_pTitleBar) (void)m_pChildren->MoveToEnd(m_pTitleBar->GetId());
    if (m_pCloseButton) (void)m_pChildren->MoveToEnd(m_pCloseButton->GetId());
}

void QvUiForm::OnRemoveChild(QvUiWidget* child) {
    // A null child would compare equal to the pointer of an absent part, and the branch below
    // would then dereference it.
    if (!child) return;
    if (child == m_pCloseButton) {
        m_pCloseButton->EventLClick.Detach(UiDelegate(this, &QvUiForm::OnCloseClick));
        UiClear(m_pCloseButton);
    } else if (child == m_pTitleBar) {
        m_pTitleBar->EventMouseMove.Detach(UiDelegate(this, &QvUiForm::OnTitleBarMove));
        UiClear(m_pTitleBar);
    }
}

bool QvUiForm::IsSubWidget(int32_t id) const {
    return (m_pTitleBar && m_pTitleBar->GetId() == id) || (m_pCloseButton && m_pCloseButton->GetId() == id);
}

bool QvUiForm::CopyFrom(QvUiWidget* other) {
    auto* source = dynamic_cast<QvUiForm*>(other);
    // The cast refuses null and other widgets; the class comparison also refuses a class derived
    // from the form. Nothing of the form's own has changed at this point.
    if (!source || source->GetClassType() != GetClassType() || !QvUiWidget::CopyFrom(other)) return false;
    m_bMovable = source->m_bMovable;
    const auto copyPart = [&](QvUiButton*& own, QvUiButton* theirs, const char* name) {
        if (!theirs) {
            if (own) RemoveChild(own->GetId(), false);
            UiClear(own);
            return true;
        }
        if (!own && !(own = MakePart(name))) return false;
        return own->CopyFrom(theirs);
    };
    return copyPart(m_pTitleBar, source->m_pTitleBar, "$TitleBar") &&
           copyPart(m_pCloseButton, source->m_pCloseButton, "$Close");
}

void QvUiForm::OnTitleBarMove(QvUiWidget* sender, SUiEventArgs*) {
    // The title bar never takes the focus.
    if (sender && sender->TestFlag(Flag::Active, false)) sender->ModifyFlag(0, Flag::Active);
    IUiDesktop* desktop = Desktop();
    // Moves count as a drag only while the sender holds the mouse capture; merely passing over the
    // bar does nothing.
    if (!m_bMovable || !desktop || !sender || desktop->GetCaptureWidget() != sender) return;
    const SUiPoint delta = desktop->GetMouseDelta();
    Move(delta.x, delta.y, true, true);
    // Keep a strip of the form reachable: its right edge at 50 or more, its
    // left edge 50 inside the viewport's right, its top between -5 and the
    // viewport's bottom - 10.
    const SUiRect view = desktop->GetViewport();
    // The form has already moved by the full delta, so these are corrections to its new position.
    // A form from 300 to 499 dragged by -2000 has its right edge at -1501; dx becomes 1551 and the
    // left edge ends at -149.
    int32_t dx = 0;
    int32_t dy = 0;
    if (m_rcRect.right < 50) dx = 50 - m_rcRect.right;
    else if (m_rcRect.left > view.right - 50) dx = view.right - m_rcRect.left - 50;
    if (m_rcRect.top < -5) dy = -5 - m_rcRect.top;
    else if (m_rcRect.top > view.bottom - 10) dy = view.bottom - m_rcRect.top - 10;
    if (dx != 0 || dy != 0) Move(dx, dy, true, true);
}

void QvUiForm::OnCloseClick(QvUiWidget*, SUiEventArgs*) { Hide(); }

}  // namespace ui
