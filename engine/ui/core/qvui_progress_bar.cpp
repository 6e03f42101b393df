/*
 * Turns a value from 0 to 1 into two rectangles and draws images into them. UpdateLayout derives
 * both from the widget's rectangle and the value, so it has to run after either changes; SetValue
 * and OnMove do this themselves. Rendering only reads the stored rectangles.
 */
#include "qvui_progress_bar.h"

#include "qvui_image.h"
#include "qvui_render_device.h"
#include "qvui_text_drawer.h"

#include <algorithm>

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiProgressBar, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiProgressBar);

QvUiProgressBar::~QvUiProgressBar() = default;

void QvUiProgressBar::ResetOwn() {
    m_dValue = 1.0;
    m_rcRect = {0, 0, 30, 10};
    m_rcContent = m_rcRect;
    m_nType = UI_TYPE_PROGRESS_BAR;
    SetFlagWord(Flag::Pick | Flag::Enable | Flag::Show);
    m_dwAlign = UiAlign(1, 1);
    m_nLeadingWidth = 10;
    m_bShowLeading = false;
    UiClear(m_pBarImage);
    UiClear(m_pLeadingImage);
    m_bClipText = false;
}

void QvUiProgressBar::Destroy() {
    ResetOwn();
    QvUiWidget::Destroy();
}

void QvUiProgressBar::Reset() {
    // The base goes first, so that the type, flags and default size set by ResetOwn are the ones
    // that remain.
    QvUiWidget::Reset();
    ResetOwn();
}

bool QvUiProgressBar::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetOwn();
    // ResetOwn sets the value and the widget's rectangle but not the two derived rectangles.
    UpdateLayout();
    return true;
}

void QvUiProgressBar::SetValue(double value) {
    m_dValue = std::clamp(value, 0.0, 1.0);
    UpdateLayout();
}

void QvUiProgressBar::SetProgressBarImage(IUiImage* image) { UiAssign(m_pBarImage, image); }

void QvUiProgressBar::SetProgressLeadingImage(IUiImage* image) { UiAssign(m_pLeadingImage, image); }

void QvUiProgressBar::UpdateLayout() {
    m_rcContent = m_rcRect;
    m_rcBar = m_rcRect;
    const double width = double(m_rcRect.right) - m_rcRect.left + 1;
    // Edges are inclusive, hence the +1 and -1. For left 0 and right 30 the width is 31: value 1
    // gives right 30, value 0.5 gives 14.5, cut to 14, and value 0 gives -1, left of the left
    // edge.
    m_rcBar.right = int32_t(double(m_rcRect.left) - 1.0 + width * m_dValue);
    if (m_dValue > 0.0) {
        const int32_t w = m_nLeadingWidth;
        // With a bar edge at 14 and a leading width of 10, this spans 9 to 19, centred on 14.
        m_rcLeading = {m_rcBar.right - w + w / 2, m_rcRect.top, m_rcBar.right + w / 2, m_rcRect.bottom};
    } else {
        m_rcLeading = {};
    }
}

void QvUiProgressBar::OnMove(const SUiPoint& delta) {
    QvUiWidget::OnMove(delta);
    UpdateLayout();
}

void QvUiProgressBar::RenderBackground(float alpha, const SUiRect* clip) {
    const float a = alpha * m_fAlpha;
    // The background is not filled where the bar's picture, drawn next with
    // the same factor, paints every pixel opaque: the same pixels result.
    SUiRect hidden;
    IUiRenderDevice* device = Device();
    IUiImage* bar = m_pBarImage ? m_pBarImage->GetCurrentImage() : nullptr;
    if (device && bar && m_dwBackgroundColor != 0 && !m_rcBar.IsEmpty())
        hidden = device->GetOpaqueCover(bar, m_rcBar, clip, a);
    RenderBackgroundAround(a, clip, hidden);
}

void QvUiProgressBar::Render(float alpha, const SUiRect* clip) {
    const float a = alpha * m_fAlpha;
    // Drawing order is stacking order: the leading image covers the bar's edge, and the text
    // covers both.
    if (m_pBarImage) DrawImageInto(m_pBarImage, m_rcBar, clip, a);
    if (m_bShowLeading && m_pLeadingImage) DrawImageInto(m_pLeadingImage, m_rcLeading, clip, a);
    IUiTextDrawer* text = TextDrawer();
    if (!m_strText.empty() && text) {
        SUiRect r = m_rcRect;
        const int32_t size = text->GetFontRenderSize(m_strTextFont.c_str());
        // A font taller than the widget gets room equally on both sides, so the middle stays put:
        // size 20 moves each edge out by 10.
        if (r.Height() < size) {
            r.top -= size / 2;
            r.bottom += size / 2;
        }
        text->DrawText(m_strText.c_str(), r, UiScaleAlpha(m_dwTextColor, a), true, m_dwAlign, false,
                       m_bClipText ? clip : nullptr, m_nTextSize, "");
    }
    // The base applies the widget's alpha itself: it gets the incoming factor.
    QvUiWidget::Render(alpha, clip);
}

bool QvUiProgressBar::CopyFrom(QvUiWidget* other) {
    auto* bar = dynamic_cast<QvUiProgressBar*>(other);
    // The type is tested first, so an object of another class is refused before the base copies
    // anything.
    if (!bar || !QvUiWidget::CopyFrom(other)) return false;
    m_dValue = bar->m_dValue;
    UiAssign(m_pBarImage, bar->m_pBarImage);
    UiAssign(m_pLeadingImage, bar->m_pLeadingImage);
    m_rcBar = bar->m_rcBar;
    m_rcLeading = bar->m_rcLeading;
    return true;
}

void QvUiProgressBar::OnRemoveChild(QvUiWidget*) {}

}  // namespace ui
