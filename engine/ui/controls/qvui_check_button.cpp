/*
 * Draws and runs a button that carries a checked state. UpdateLayout splits the widget's rectangle
 * into a box for the images and an area for the text, and Render draws into those two, so a change
 * of style or position has to pass through UpdateLayout first. The three check images are
 * references taken with UiAssign and given up with UiClear, on reset as well as on destruction.
 */
#include "qvui_check_button.h"

#include "qvui_image.h"
#include "qvui_text_drawer.h"

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiCheckButton, QvUiButton, 0);
QV_EVENT_MAP_NONE(QvUiCheckButton);

namespace {

constexpr int32_t BUTTON_LEFT = 1;

}  // namespace

QvUiCheckButton::~QvUiCheckButton() = default;

// Runs after the base reset or creation, so that this type and these defaults replace the base's.
void QvUiCheckButton::ResetOwn() {
    m_nType = UI_TYPE_CHECK_BUTTON;
    m_bChecked = false;
    m_bCheckStyle = false;
    UiClear(m_pCheckImage);
    UiClear(m_pCheckDisabledImage);
    UiClear(m_pHighlightCheckArea);
}

void QvUiCheckButton::Destroy() {
    UiClear(m_pCheckImage);
    UiClear(m_pCheckDisabledImage);
    UiClear(m_pHighlightCheckArea);
    QvUiButton::Destroy();
}

void QvUiCheckButton::Reset() {
    QvUiButton::Reset();
    ResetOwn();
}

bool QvUiCheckButton::Create(int32_t id) {
    if (!QvUiButton::Create(id)) return false;
    ResetOwn();
    UpdateLayout();
    return true;
}

void QvUiCheckButton::SetCheckStyle(bool checkStyle) {
    m_bCheckStyle = checkStyle;
    UpdateLayout();
}

void QvUiCheckButton::SetCheckImage(IUiImage* image) { UiAssign(m_pCheckImage, image); }
void QvUiCheckButton::SetCheckDisabledImage(IUiImage* image) { UiAssign(m_pCheckDisabledImage, image); }
void QvUiCheckButton::SetHighlightCheckArea(IUiImage* image) { UiAssign(m_pHighlightCheckArea, image); }

void QvUiCheckButton::UpdateLayout() {
    m_rcContent = m_rcRect;
    const SUiRect& r = m_rcRect;
    if (!m_bCheckStyle) {
        m_rcBox = r;
        m_rcText = r;
        return;
    }
    // The box is as wide as the widget is high: {10, 20, 110, 40} has side 20, which gives the box
    // {10, 20, 30, 40} and the text {30, 20, 110, 40}.
    const int32_t side = r.bottom - r.top;
    m_rcBox = {r.left, r.top, r.left + side, r.bottom};
    m_rcText = {r.left + side, r.top, r.right, r.bottom};
}

void QvUiCheckButton::OnMove(const SUiPoint& delta) {
    QvUiButton::OnMove(delta);
    UpdateLayout();
}

void QvUiCheckButton::OnClick(SUiEventArgs* args) {
    // Null args or another button leave the state alone, yet the base handler below still runs.
    if (args && args->GetInt(0) == BUTTON_LEFT) m_bChecked = !m_bChecked;
    QvUiWidget::OnClick(args);
}

void QvUiCheckButton::Render(float alpha, const SUiRect* clip) {
    const float a = alpha * m_fAlpha;
    IUiDesktop* desktop = Desktop();
    if (IsEnabled()) {
        // Later images cover earlier ones, so the check mark stays visible over the pushed image.
        DrawImageInto(m_pNormalImage, m_rcBox, clip, a);
        if (desktop && desktop->GetCaptureWidget() == this) DrawImageInto(m_pPushedImage, m_rcBox, clip, a);
        if (m_bChecked) DrawImageInto(m_pCheckImage, m_rcBox, clip, a);
        if (desktop && desktop->GetHighlightWidget() == this) DrawImageInto(m_pHighlightCheckArea, m_rcBox, clip, a);
    } else {
        DrawImageInto(m_pDisabledImage, m_rcBox, clip, a);
        if (m_bChecked) DrawImageInto(m_pCheckDisabledImage, m_rcBox, clip, a);
    }
    if (IUiTextDrawer* text = TextDrawer(); text && !m_strText.empty()) {
        text->DrawText(m_strText.c_str(), m_rcText, UiScaleAlpha(m_dwTextColor, a), false, m_dwAlign, false,
                       m_bClipText ? clip : nullptr, m_nTextSize, "");
    }
    // QvUiButton::Render is passed over, because the normal, pushed and disabled images have been
    // drawn into the box above.
    QvUiWidget::Render(alpha, clip);
}

bool QvUiCheckButton::CopyFrom(QvUiWidget* other) {
    auto* check = dynamic_cast<QvUiCheckButton*>(other);
    // The cast comes first, so null or a widget of another class fails before anything is changed.
    if (!check || !QvUiButton::CopyFrom(other)) return false;
    m_bChecked = check->m_bChecked;
    m_bCheckStyle = check->m_bCheckStyle;
    UiAssign(m_pCheckImage, check->m_pCheckImage);
    UiAssign(m_pCheckDisabledImage, check->m_pCheckDisabledImage);
    UiAssign(m_pHighlightCheckArea, check->m_pHighlightCheckArea);
    m_rcBox = check->m_rcBox;
    m_rcText = check->m_rcText;
    return true;
}

}  // namespace ui
