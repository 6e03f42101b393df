/*
 * Draws a button from its state images and text and manages its references to those images. Create
 * and Reset both run the base's part and then ResetOwn, so a reused button starts like a new one.
 * Render picks the images from the enabled state and from the desktop's capture and drag state,
 * then hands over to the base widget.
 */
#include "qvui_button.h"

#include "qvui_image.h"
#include "qvui_text_drawer.h"

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiButton, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiButton);

QvUiButton::~QvUiButton() = default;

// Runs after the base's Create or Reset, so the type, flags and size set here are the ones that
// stand. UiClear accepts null slots, so this works on new and used buttons alike.
void QvUiButton::ResetOwn() {
    m_nType = UI_TYPE_BUTTON;
    SetFlagWord(Flag::Show | Flag::MouseEvent | Flag::MouseMove | Flag::Enable | Flag::Active | Flag::Pick);
    m_rcRect = {0, 0, 30, 10};
    m_rcContent = m_rcRect;
    m_dwAlign = UiAlign(1, 1);
    UiClear(m_pNormalImage);
    UiClear(m_pPushedImage);
    UiClear(m_pDisabledImage);
}

void QvUiButton::Destroy() {
    UiClear(m_pNormalImage);
    UiClear(m_pPushedImage);
    UiClear(m_pDisabledImage);
    QvUiWidget::Destroy();
}

void QvUiButton::Reset() {
    QvUiWidget::Reset();
    ResetOwn();
}

bool QvUiButton::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetOwn();
    return true;
}

void QvUiButton::SetNormalImage(IUiImage* image) { UiAssign(m_pNormalImage, image); }
void QvUiButton::SetPushedImage(IUiImage* image) { UiAssign(m_pPushedImage, image); }
void QvUiButton::SetDisabledImage(IUiImage* image) { UiAssign(m_pDisabledImage, image); }

void QvUiButton::SetImages(IUiImage* normal, IUiImage* highlight, IUiImage* pushed, IUiImage* disabled) {
    SetNormalImage(normal);
    SetHighlightImage(highlight);
    SetPushedImage(pushed);
    SetDisabledImage(disabled);
}

void QvUiButton::UpdateLayout() { QvUiWidget::UpdateLayout(); }

void QvUiButton::OnRemoveChild(QvUiWidget*) {}

void QvUiButton::RenderBackground(float alpha, const SUiRect* clip) {
    QvUiWidget::RenderBackground(alpha * m_fAlpha, clip);
}

void QvUiButton::Render(float alpha, const SUiRect* clip) {
    IUiDesktop* desktop = Desktop();
    const bool enabled = IsEnabled();
    if (desktop && desktop->IsDrawingDrag() && desktop->GetDragWidget() == this) {
        // Dragged at the cursor: the picture alone, opaque.
        DrawImageInto(enabled ? m_pNormalImage : m_pDisabledImage, m_rcRect, nullptr, 1.0f);
        // Leaves before the text and the base's Render, and without using alpha or clip.
        return;
    }
    // An incoming 0.5 on a widget at 0.5 draws at 0.25.
    const float a = alpha * m_fAlpha;
    DrawImageInto(m_pNormalImage, m_rcRect, clip, a);
    if (enabled) {
        // Tested inside the enabled branch, so a button disabled while it holds the capture does
        // not look pushed.
        if (desktop && desktop->GetCaptureWidget() == this) DrawImageInto(m_pPushedImage, m_rcRect, clip, a);
    } else {
        DrawImageInto(m_pDisabledImage, m_rcRect, clip, a);
    }
    if (IUiTextDrawer* text = TextDrawer(); text && !m_strText.empty()) {
        text->DrawText(m_strText.c_str(), m_rcRect, UiScaleAlpha(m_dwTextColor, a), false, m_dwAlign, false,
                       m_bClipText ? clip : nullptr, m_nTextSize, m_strTextFont.c_str());
    }
    // The base applies the widget's alpha itself: it gets the incoming factor.
    QvUiWidget::Render(alpha, clip);
}

bool QvUiButton::CopyFrom(QvUiWidget* other) {
    auto* button = dynamic_cast<QvUiButton*>(other);
    // A null source or one that is no button fails the cast. The base copies first, so if it
    // refuses, the images here stay as they were.
    if (!button || !QvUiWidget::CopyFrom(other)) return false;
    // UiAssign takes a reference of this button's own, so either button may go first.
    UiAssign(m_pNormalImage, button->m_pNormalImage);
    UiAssign(m_pPushedImage, button->m_pPushedImage);
    UiAssign(m_pDisabledImage, button->m_pDisabledImage);
    return true;
}

}  // namespace ui
