/*
 * Maps an integer value to the x position of a handle button, and mouse positions back to a value.
 * PlaceHandle does the first and ValueAtX the second, both over the same span between the margins.
 * Presses and drags arrive as events of the handle, go through ChooseAt and SetValue, and end in a
 * repositioned handle and the change event. Create builds the handle and attaches to its events;
 * Destroy detaches before letting the handle go.
 */
#include "qvui_slider.h"

#include "qvui_button.h"
#include "qvui_hold.h"
#include "qvui_image.h"
#include "qvui_widgetfactory.h"

#include <algorithm>
#include <cmath>

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiSliderV, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiSliderV);

namespace {

constexpr int32_t HANDLE_LEFT = 6;    // pixels left of the centre
constexpr int32_t HANDLE_RIGHT = 5;   // pixels right of it

// NaN gives 0. The clamp comes before the cast because converting an out-of-range double to
// int32_t is undefined.
int32_t SliderTruncate(double value) {
    if (!(value == value)) return 0;
    return int32_t(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

}  // namespace

QvUiSliderV::~QvUiSliderV() = default;

void QvUiSliderV::ResetOwn() {
    m_nType = UI_TYPE_SLIDER_V;
    SetFlagWord(Flag::Show | Flag::MouseEvent | Flag::MouseMove | Flag::Enable | Flag::Active | Flag::Pick);
    m_rcRect = {0, 0, 180, 12};
    m_rcContent = m_rcRect;
    m_nValue = 0;
    m_nMin = 0;
    m_nMax = 1000;
    m_nMargin = 10;
    UiClear(m_pRailwayImage);
}

void QvUiSliderV::Destroy() {
    ResetOwn();
    if (m_pHandle) {
        m_pHandle->EventLButtonDown.Detach(UiDelegate(this, &QvUiSliderV::OnHandlePress));
        m_pHandle->EventMouseMove.Detach(UiDelegate(this, &QvUiSliderV::OnHandleDrag));
    }
    UiClear(m_pHandle);
    QvUiWidget::Destroy();
}

void QvUiSliderV::Reset() {
    QvUiWidget::Reset();
    ResetOwn();
}

bool QvUiSliderV::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetOwn();
    QvUiWidgetFactory* factory = m_pServices ? m_pServices->m_pFactory : nullptr;
    QvUiWidget* handle = factory ? factory->CreateWidget(UI_TYPE_BUTTON, "") : nullptr;
    m_pHandle = dynamic_cast<QvUiButton*>(handle);
    if (!m_pHandle) {
        // A widget that is not a button leaves m_pHandle null, so it is given up through the raw
        // pointer.
        UiClear(handle);
        return false;
    }
    m_pHandle->EventLButtonDown.Attach(UiDelegate(this, &QvUiSliderV::OnHandlePress));
    m_pHandle->EventMouseMove.Attach(UiDelegate(this, &QvUiSliderV::OnHandleDrag));
    if (!AddChild(m_pHandle)) return false;
    UpdateLayout();
    return true;
}

bool QvUiSliderV::IsSubWidget(int32_t id) const { return m_pHandle && m_pHandle->GetId() == id; }

void QvUiSliderV::SetRailwayImage(IUiImage* image) { UiAssign(m_pRailwayImage, image); }

void QvUiSliderV::UpdateLayout() {
    m_rcContent = m_rcRect;
    PlaceHandle();
}

void QvUiSliderV::OnMove(const SUiPoint& delta) {
    QvUiWidget::OnMove(delta);
    UpdateLayout();
}

// Equal ends would divide by zero, and double arithmetic keeps a wide range from overflowing
// int32_t. With the default rectangle the span is 180 - 20 - 0 + 1 = 161; value 500 of 0 to 1000
// gives 80.5 + 10, truncated to centre 90, so the handle covers 84 to 95.
void QvUiSliderV::PlaceHandle() {
    if (!m_pHandle || m_nMax == m_nMin) return;
    const SUiRect& r = m_rcRect;
    const double span = double(r.right) - 2.0 * m_nMargin - r.left + 1.0;
    const int32_t centre = SliderTruncate(span / (double(m_nMax) - m_nMin) * (double(m_nValue) - m_nMin) + (m_nMargin + r.left));
    m_pHandle->SetRect({centre - HANDLE_LEFT, r.top, centre + HANDLE_RIGHT, r.bottom}, true, false, false);
}

void QvUiSliderV::FireChange() { FireSimple(EventChange, UI_EVENT_VALUE); }

void QvUiSliderV::SetValue(int32_t value) {
    if (value == m_nValue) return;
    const UiHold hold(this);
    m_nValue = std::min(value, m_nMax);
    PlaceHandle();
    FireChange();
}

void QvUiSliderV::SetRange(int32_t minimum, int32_t maximum, int32_t value) {
    if (minimum >= maximum) return;
    const UiHold hold(this);
    m_nMin = minimum;
    m_nMax = maximum;
    m_nValue = std::clamp(value, minimum, maximum);
    PlaceHandle();
    FireChange();
}

int32_t QvUiSliderV::ValueAtX(int32_t x) const {
    const SUiRect& r = m_rcRect;
    const double span = double(r.right) - 2.0 * m_nMargin - r.left + 1.0;
    const double range = double(m_nMax) - m_nMin;
    if (span <= 0.0 || range <= 0.0) return m_nMin;
    // Half a value step is added so that the truncation rounds: x 90 gives 80 / 161 + 0.0005,
    // which times 1000 is 497.39, so 497. Positions outside the span are clamped to its ends.
    const double fraction = std::clamp((double(x) - m_nMargin - r.left) / span + 0.5 / range, 0.0, 1.0);
    return SliderTruncate(fraction * range + m_nMin);
}

void QvUiSliderV::ChooseAt(int32_t x) {
    const int32_t value = ValueAtX(x);
    if (value == m_nValue) return;
    // SetValue already runs change handlers and the calls after it still use the slider, so the
    // hold spans them all. One mouse choice fires the event twice, a direct SetValue once.
    const UiHold hold(this);
    SetValue(value);
    PlaceHandle();
    FireChange();
}

void QvUiSliderV::OnHandlePress(QvUiWidget*, SUiEventArgs* args) {
    if (args) ChooseAt(args->GetInt(1));
}

void QvUiSliderV::OnHandleDrag(QvUiWidget*, SUiEventArgs* args) {
    IUiDesktop* desktop = Desktop();
    // Without the capture a move is ignored, so passing over the handle leaves the value alone. A
    // move carries x as argument 0, a press as argument 1.
    if (!args || !desktop || desktop->GetCaptureWidget() != m_pHandle) return;
    ChooseAt(args->GetInt(0));
}

void QvUiSliderV::RenderBackground(float alpha, const SUiRect* clip) {
    QvUiWidget::RenderBackground(alpha * m_fAlpha, clip);
}

void QvUiSliderV::Render(float alpha, const SUiRect* clip) {
    DrawImageInto(m_pRailwayImage, m_rcRect, clip, alpha * m_fAlpha);
    QvUiWidget::Render(alpha, clip);
}

bool QvUiSliderV::CopyFrom(QvUiWidget* other) {
    auto* slider = dynamic_cast<QvUiSliderV*>(other);
    if (!slider || !QvUiWidget::CopyFrom(other)) return false;
    if (slider == this) return true;
    m_nValue = slider->m_nValue;
    m_nMin = slider->m_nMin;
    m_nMax = slider->m_nMax;
    if (m_pHandle && slider->m_pHandle) (void)m_pHandle->CopyFrom(slider->m_pHandle);
    UiAssign(m_pRailwayImage, slider->m_pRailwayImage);
    // Comes last so that the handle is placed by this slider's rectangle and the copied range,
    // whatever copying the handle changed.
    UpdateLayout();
    return true;
}

}  // namespace ui
