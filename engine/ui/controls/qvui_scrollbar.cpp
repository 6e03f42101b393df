/*
 * Implements a scroll bar for both axes: two buttons, a handle and the bar's own surface turn
 * clicks, drags and wheel turns into an integer value. Create builds the parts and attaches the
 * handlers, and Destroy undoes that in reverse. Value changes follow one pattern: store the new
 * value, call UpdateLayout to move the handle, then fire the scroll event with the old value, so
 * that handlers see a finished state. UpdateLayout maps value to position and ValueAt maps
 * position back to value; both depend on the track bounds and handle length that UpdateLayout
 * stores.
 */
#include "qvui_scrollbar.h"

#include "qvui_button.h"
#include "qvui_hold.h"
#include "qvui_widgetfactory.h"

#include <algorithm>
#include <cmath>

namespace ui {

QV_OBJECT_IMPLEMENT_ABSTRACT(QvUiScrollBar, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiScrollBar);
QV_OBJECT_IMPLEMENT(QvUiScrollBarV, QvUiScrollBar, 0);
QV_EVENT_MAP_NONE(QvUiScrollBarV);
QV_OBJECT_IMPLEMENT(QvUiScrollBarH, QvUiScrollBar, 0);
QV_EVENT_MAP_NONE(QvUiScrollBarH);

namespace {

// Truncation toward zero of a computed position, kept inside int32_t.
int32_t Truncate(double value) {
    // Only NaN differs from itself. It has to be caught here because clamp would let it through,
    // and converting NaN or an out-of-range double to int32_t is undefined.
    if (!(value == value)) return 0;
    return int32_t(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

}  // namespace

QvUiScrollBar::~QvUiScrollBar() = default;

// Shared by Create and Reset. It leaves the track bounds and the rectangles of the parts alone, so
// they match the new rectangle only after the next UpdateLayout; Create calls that itself, Reset
// does not.
void QvUiScrollBar::ResetOwn() {
    m_nType = m_bHorizontal ? UI_TYPE_SCROLL_BAR_H : UI_TYPE_SCROLL_BAR_V;
    SetFlagWord(Flag::Show | Flag::MouseEvent | Flag::MouseMove | Flag::MouseWheel | Flag::Enable | Flag::Pick);
    m_rcRect = m_bHorizontal ? SUiRect{0, 0, 30, 14} : SUiRect{0, 0, 12, 30};
    m_rcContent = m_rcRect;
    m_nMin = 0;
    m_nMax = 100;
    m_nValue = 0;
    m_nStep = m_bHorizontal ? 12 : 13;
    m_dRatio = 0.2;
    m_nHandleLength = MinHandle();
    m_nGrabOffset = 0;
}

void QvUiScrollBar::Reset() {
    QvUiWidget::Reset();
    ResetOwn();
}

void QvUiScrollBar::Destroy() {
    // Detaching works through the part pointers, so it has to come before they are released.
    DetachParts();
    ReleaseParts();
    QvUiWidget::Destroy();
}

bool QvUiScrollBar::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetOwn();
    // The parts must exist before UpdateLayout, which places only those it finds.
    if (!MakeParts()) return false;
    UpdateLayout();
    return true;
}

// Returns null when there is no factory, when the factory makes nothing or when the bar refuses
// the child.
QvUiWidget* QvUiScrollBar::MakePart(int32_t type, const char* name) {
    QvUiWidgetFactory* factory = m_pServices ? m_pServices->m_pFactory : nullptr;
    if (!factory) return nullptr;
    QvUiWidget* part = factory->CreateWidget(type, "");
    if (!part) return nullptr;
    (void)part->SetName(name, "");
    if (!AddChild(part)) {
        // The bar did not take the part, so the reference from the factory is given back here.
        part->Release();
        return nullptr;
    }
    return part;   // the factory's reference becomes the bar's
}

bool QvUiScrollBar::MakeParts() {
    QvUiWidget* decrease = MakePart(UI_TYPE_BUTTON, m_bHorizontal ? "$BtnLeft" : "$BtnUp");
    // The factory may map the button type to another class. The cast then yields null, and the
    // part is cleared through the plain widget pointer because the member holds nothing. Parts
    // made earlier stay in their members for ReleaseParts.
    m_pDecrease = dynamic_cast<QvUiButton*>(decrease);
    if (!m_pDecrease) {
        UiClear(decrease);
        return false;
    }
    QvUiWidget* increase = MakePart(UI_TYPE_BUTTON, m_bHorizontal ? "$BtnRight" : "$BtnDown");
    m_pIncrease = dynamic_cast<QvUiButton*>(increase);
    if (!m_pIncrease) {
        UiClear(increase);
        return false;
    }
    m_pHandle = MakePart(UI_TYPE_WIDGET, "$WgtHandle");
    if (!m_pHandle) return false;
    // ModifyFlag takes the flags to set first and the flags to clear second: the buttons lose
    // Active, while the handle, a plain widget, gains the mouse flags its press and move handlers
    // depend on.
    m_pDecrease->ModifyFlag(0, Flag::Active);
    m_pIncrease->ModifyFlag(0, Flag::Active);
    m_pHandle->ModifyFlag(Flag::MouseEvent | Flag::MouseMove, 0);
    m_pDecrease->EventLClick.Attach(UiDelegate(this, &QvUiScrollBar::OnDecreaseClick));
    m_pIncrease->EventLClick.Attach(UiDelegate(this, &QvUiScrollBar::OnIncreaseClick));
    m_pHandle->EventLButtonDown.Attach(UiDelegate(this, &QvUiScrollBar::OnHandleDown));
    m_pHandle->EventMouseMove.Attach(UiDelegate(this, &QvUiScrollBar::OnHandleMove));
    // Attached to the bar's own press event during Create, so paging runs before handlers that
    // users of the bar attach later.
    EventLButtonDown.Attach(UiDelegate(this, &QvUiScrollBar::OnPage));
    return true;
}

void QvUiScrollBar::DetachParts() {
    // A part someone else still holds must not call back into a dead bar.
    if (m_pDecrease) m_pDecrease->EventLClick.Detach(UiDelegate(this, &QvUiScrollBar::OnDecreaseClick));
    if (m_pIncrease) m_pIncrease->EventLClick.Detach(UiDelegate(this, &QvUiScrollBar::OnIncreaseClick));
    if (m_pHandle) {
        m_pHandle->EventLButtonDown.Detach(UiDelegate(this, &QvUiScrollBar::OnHandleDown));
        m_pHandle->EventMouseMove.Detach(UiDelegate(this, &QvUiScrollBar::OnHandleMove));
    }
}

void QvUiScrollBar::ReleaseParts() {
    UiClear(m_pDecrease);
    UiClear(m_pIncrease);
    UiClear(m_pHandle);
}

// True for the three parts but not for the bar's own id.
bool QvUiScrollBar::IsSubWidget(int32_t id) const {
    return (m_pDecrease && m_pDecrease->GetId() == id) || (m_pIncrease && m_pIncrease->GetId() == id) ||
           (m_pHandle && m_pHandle->GetId() == id);
}

void QvUiScrollBar::RenderBackground(float alpha, const SUiRect* clip) {
    QvUiWidget::RenderBackground(alpha * m_fAlpha, clip);
}

void QvUiScrollBar::Render(float alpha, const SUiRect* clip) { QvUiWidget::Render(alpha, clip); }

bool QvUiScrollBar::CopyFrom(QvUiWidget* other) {
    auto* bar = dynamic_cast<QvUiScrollBar*>(other);
    // The cast alone accepts a bar of the other axis; it is the widget's CopyFrom that turns down
    // a different class. It runs before any field is written, so a refused copy leaves range and
    // value as they were.
    if (!bar || !QvUiWidget::CopyFrom(other)) return false;
    // Copying onto itself succeeds without touching the parts. Otherwise the step and the grab
    // offset are not taken over.
    if (bar == this) return true;
    m_nMin = bar->m_nMin;
    m_nMax = bar->m_nMax;
    m_nValue = bar->m_nValue;
    m_dRatio = bar->m_dRatio;
    m_nHandleLength = bar->m_nHandleLength;
    const auto copyPart = [](QvUiWidget* own, QvUiWidget* source) {
        if (own && source) (void)own->CopyFrom(source);
    };
    copyPart(m_pDecrease, bar->m_pDecrease);
    copyPart(m_pIncrease, bar->m_pIncrease);
    copyPart(m_pHandle, bar->m_pHandle);
    // The parts keep their own names: the widget copy took the source's text
    // and rectangles only.
    UpdateLayout();
    return true;
}

// Edges are inclusive. For the rectangle (0, 0, 11, 99) the thickness is 11, the buttons cover 0
// to 11 and 88 to 99, and the track runs from 12 to 87, which is 76 pixels.
void QvUiScrollBar::UpdateLayout() {
    m_rcContent = m_rcRect;
    const SUiRect& r = m_rcRect;
    // Along the bar: start and end; across it: the thickness.
    const int32_t start = m_bHorizontal ? r.left : r.top;
    const int32_t end = m_bHorizontal ? r.right : r.bottom;
    const int32_t thickness = m_bHorizontal ? r.bottom - r.top : r.right - r.left;
    // On a bar too short for two buttons, these limits keep each button between start and end.
    const int32_t decreaseEnd = std::min(end, start + thickness);
    const int32_t increaseStart = std::max(start, end - thickness);
    auto across = [&](int32_t from, int32_t to) {
        return m_bHorizontal ? SUiRect{from, r.top, to, r.bottom} : SUiRect{r.left, from, r.right, to};
    };
    if (m_pDecrease) m_pDecrease->SetRect(across(start, decreaseEnd), true, true, false);
    if (m_pIncrease) m_pIncrease->SetRect(across(increaseStart, end), true, true, false);
    m_nTrackStart = decreaseEnd + 1;
    // The track is kept at least one pixel long.
    m_nTrackEnd = std::max(increaseStart - 1, m_nTrackStart);
    const int32_t trackLength = m_nTrackEnd - m_nTrackStart + 1;
    const int32_t length = Truncate(trackLength * m_dRatio);
    // A ratio of -1 gives a negative length and so ends at the minimum. With a ratio of 0.2, 76
    // pixels give 15, which is also raised to the minimum of 24 on a vertical bar.
    m_nHandleLength = length < MinHandle() ? MinHandle() : std::min(length, trackLength);
    const int32_t travel = trackLength - m_nHandleLength;
    SUiRect handle;
    // Without room to move or without a range there is no position to compute, and equal limits
    // would divide by zero. The handle then sits at the start of the track.
    if (travel <= 0 || m_nMax == m_nMin) {
        handle = across(m_nTrackStart, m_nTrackStart + m_nHandleLength - 1);
    } else {
        const int32_t half = m_nHandleLength / 2;
        // The value's share of the travel, moved by half a handle to get the centre. Value 5 of 0
        // to 10 with a travel of 52 gives 26 + 12 + 12 = 50, so the handle spans 38 to 62.
        const int32_t centre =
            Truncate(double(m_nValue - m_nMin) * travel / double(m_nMax - m_nMin) + half + m_nTrackStart);
        handle = across(centre - half, centre + half);
    }
    if (m_pHandle) m_pHandle->SetRect(handle, true, true, false);
}

SUiRect QvUiScrollBar::GetTrackRect() const {
    const SUiRect& r = m_rcRect;
    return m_bHorizontal ? SUiRect{m_nTrackStart, r.top, m_nTrackEnd, r.bottom}
                         : SUiRect{r.left, m_nTrackStart, r.right, m_nTrackEnd};
}

void QvUiScrollBar::Fire(int32_t oldValue) { FireSimple(EventScroll, UI_EVENT_SCROLL, oldValue); }

// Since negative arguments mean "keep", a negative limit can only be set through SetMinValue or
// SetMaxValue.
void QvUiScrollBar::SetRange(int32_t minimum, int32_t maximum, int32_t value, double) {
    if (minimum >= 0) m_nMin = minimum;
    if (maximum >= 0) m_nMax = maximum;
    if (value >= 0) m_nValue = value;
    m_dRatio = -1.0;
    UpdateLayout();
}

// Raising the minimum pushes the maximum and the value up with it: 150 on a range of 0 to 100
// makes all three 150. No event is fired.
void QvUiScrollBar::SetMinValue(int32_t minimum) {
    m_nMin = minimum;
    m_nMax = std::max(m_nMax, minimum);
    m_nValue = std::max(m_nValue, minimum);
    UpdateLayout();
}

void QvUiScrollBar::SetMaxValue(int32_t maximum) {
    m_nMax = maximum;
    m_nMin = std::min(m_nMin, maximum);
    m_nValue = std::min(m_nValue, maximum);
    UpdateLayout();
}

void QvUiScrollBar::SetHandleRatio(double) {
    m_dRatio = -1.0;
    UpdateLayout();
}

void QvUiScrollBar::SetValueClamped(int32_t value) {
    // The hold lasts past Fire, because handlers run foreign code that may let go of the bar.
    const UiHold hold(this);
    const int32_t old = m_nValue;
    // Clamped without std::clamp: a range set upside down through SetRange must not trap.
    m_nValue = std::max(std::min(value, m_nMax), m_nMin);
    UpdateLayout();
    Fire(old);
}

void QvUiScrollBar::SetValue(int32_t value) { SetValueClamped(value); }

void QvUiScrollBar::ScrollToMin() { SetValueClamped(m_nMin); }

void QvUiScrollBar::ScrollToMax() { SetValueClamped(m_nMax); }

void QvUiScrollBar::ScrollBy(int32_t n) {
    if (n == 0) return;
    // Computed in 64 bits, so a large n or step saturates at the int32_t limits and cannot wrap to
    // the other end of the range.
    SetValueClamped(int32_t(std::clamp<int64_t>(int64_t(m_nValue) + int64_t(n) * m_nStep, INT32_MIN, INT32_MAX)));
}

// Only the minimum is enforced. A value above the maximum, which SetRange permits, steps down from
// where it stands: 500 with a step of 13 becomes 487. The event fires even when the value was
// already at the minimum.
void QvUiScrollBar::StepBack(int32_t n) {
    const UiHold hold(this);
    const int32_t old = m_nValue;
    const int64_t value = int64_t(m_nValue) - int64_t(n) * m_nStep;
    m_nValue = value < m_nMin ? m_nMin : int32_t(std::min<int64_t>(value, INT32_MAX));
    UpdateLayout();
    Fire(old);
}

void QvUiScrollBar::StepForward(int32_t n) {
    const UiHold hold(this);
    const int32_t old = m_nValue;
    const int64_t value = int64_t(m_nValue) + int64_t(n) * m_nStep;
    m_nValue = value > m_nMax ? m_nMax : int32_t(std::max<int64_t>(value, INT32_MIN));
    UpdateLayout();
    Fire(old);
}

// The handle's centre can only travel from low to high, so positions outside give the limits. This
// also protects the division: past both checks, high is greater than low.
int32_t QvUiScrollBar::ValueAt(int32_t position) const {
    const int32_t half = m_nHandleLength / 2;
    const int32_t low = m_nTrackStart + half;
    const int32_t high = m_nTrackEnd - half;
    if (position <= low) return m_nMin;
    if (position >= high) return m_nMax;
    // Each value gets an equal stretch of the travel, hence the + 1. With low 24, high 75 and a
    // range of 0 to 10, a stretch is 51 / 11 pixels, so position 40 gives 16 / 4.64 = 3.45, cut to
    // 3.
    const double buckets = double(m_nMax) - double(m_nMin) + 1.0;
    if (buckets <= 0.0) return m_nMin;
    return Truncate(double(position - low) / (double(high - low) / buckets) + m_nMin);
}

// firstIndex is where x is stored, with y right after it. Presses carry the button at index 0 and
// so pass 1; moves pass 0.
int32_t QvUiScrollBar::Along(const SUiEventArgs& args, int firstIndex) const {
    return m_bHorizontal ? args.GetInt(firstIndex) : args.GetInt(firstIndex + 1);
}

void QvUiScrollBar::OnDecreaseClick(QvUiWidget*, SUiEventArgs*) { StepBack(1); }

void QvUiScrollBar::OnIncreaseClick(QvUiWidget*, SUiEventArgs*) { StepForward(1); }

void QvUiScrollBar::OnHandleDown(QvUiWidget*, SUiEventArgs* args) {
    if (!args || !m_pHandle) return;
    const SUiRect& h = m_pHandle->GetRect();
    const int32_t centre = m_bHorizontal ? (h.left + h.right + 1) / 2 : (h.top + h.bottom + 1) / 2;
    // Remembers how far from the centre the handle was gripped, so it does not jump when the drag
    // starts. A press at 53 on a handle centred at 50 stores 3, which OnHandleMove subtracts
    // again.
    m_nGrabOffset = Along(*args, 1) - centre;
}

void QvUiScrollBar::OnHandleMove(QvUiWidget*, SUiEventArgs* args) {
    IUiDesktop* desktop = Desktop();
    // Moves also arrive while the pointer merely hovers; only a handle that holds the capture is
    // being dragged.
    if (!args || !desktop || !m_pHandle || desktop->GetCaptureWidget() != m_pHandle) return;
    const int32_t value = ValueAt(Along(*args, 0) - m_nGrabOffset);
    if (value == m_nValue) return;
    const UiHold hold(this);
    const int32_t old = m_nValue;
    m_nValue = value;
    // The handle is placed from the value, not from the pointer, so it moves in steps when the
    // range is small.
    UpdateLayout();
    Fire(old);
}

void QvUiScrollBar::OnPage(QvUiWidget*, SUiEventArgs* args) {
    if (!args || !m_pHandle) return;
    const int32_t p = Along(*args, 1);
    const SUiRect& h = m_pHandle->GetRect();
    const int32_t handleStart = m_bHorizontal ? h.left : h.top;
    const int32_t handleEnd = m_bHorizontal ? h.right : h.bottom;
    // A page is the whole range, so one press beside the handle goes to that end. A press strictly
    // inside its span keeps the value but still fires.
    const int64_t page = int64_t(m_nMax) - m_nMin;
    int64_t value = m_nValue;
    if (p >= handleEnd) {
        value += page;
    } else if (p <= handleStart) {
        value -= page;
    }
    SetValueClamped(int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
}

void QvUiScrollBar::OnMouseWheel(SUiEventArgs* args) {
    if (args) {
        const UiHold hold(this);
        // Division cuts toward zero: -120 gives -1 and so 1 + 1 = 2 steps forward, -360 gives 4. A
        // turn smaller than 100 still moves one step.
        const int32_t n = args->GetInt(0) / 100;
        if (args->GetInt(0) < 0) {
            StepForward(1 - n);
        } else {
            StepBack(n + 1);
        }
    }
    // Called last, so the scroll event precedes the wheel event.
    QvUiWidget::OnMouseWheel(args);
}

}  // namespace ui
