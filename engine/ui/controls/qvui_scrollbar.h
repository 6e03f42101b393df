#pragma once
// The scroll bars QvUiScrollBarV (type 8) and QvUiScrollBarH (type 9): a
// decrease button, an increase button and a draggable handle over the track
// between them, mapping a position along the bar to an integer value between a
// minimum and a maximum. Every change made through the bar (steps, pages,
// wheel, drag, SetValue) fires the scroll event with the value before the
// change; SetRange and the other setters fire nothing. The wheel delta comes
// in the platform layer's units of 120 per notch, and d / 100 + 1 steps are
// taken per event (two per notch). The bar holds one reference on each part
// and detaches its handlers from them when it goes. Main thread only.
#include "qvui_widget.h"
#include "qvui_widget_parts.h"

namespace ui {

class QvUiButton;

// What the two bars share; the axis is the only difference.
class QvUiScrollBar : public QvUiWidget, public IUiScrollBar {
    QV_OBJECT_DECLARE(QvUiScrollBar)
public:
    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    // Only from a bar of the same class: range, value, ratio, handle length
    // and a copy of each part.
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    bool IsSubWidget(int32_t id) const override;
    void UpdateLayout() override;
    void OnMouseWheel(SUiEventArgs* args) override;

    // Negative minimum, maximum or value keep the current one; the value is
    // not clamped; the handle ratio becomes -1 (the minimum handle length).
    void SetRange(int32_t minimum, int32_t maximum, int32_t value, double ratio) override;
    int32_t GetValue() const override { return m_nValue; }
    QvUiEvent& GetScrollEvent() override { return EventScroll; }
    void SetMinValue(int32_t minimum);
    void SetMaxValue(int32_t maximum);
    void SetHandleRatio(double ratio);
    void SetStep(int32_t step) { m_nStep = step; }
    // Clamped into the range; fires also when the value did not change.
    void SetValue(int32_t value);
    void ScrollToMin();
    void ScrollToMax();
    // value += n x step, clamped; nothing for n = 0.
    void ScrollBy(int32_t n);
    // value -= n x step, raised to the minimum.
    void StepBack(int32_t n);
    // value += n x step, lowered to the maximum.
    void StepForward(int32_t n);
    // The track between the two buttons.
    SUiRect GetTrackRect() const;

    int32_t GetMinValue() const { return m_nMin; }
    int32_t GetMaxValue() const { return m_nMax; }
    int32_t GetStep() const { return m_nStep; }
    double GetHandleRatio() const { return m_dRatio; }
    int32_t GetHandleLength() const { return m_nHandleLength; }
    QvUiButton* GetDecreaseButton() const { return m_pDecrease; }
    QvUiButton* GetIncreaseButton() const { return m_pIncrease; }
    QvUiWidget* GetHandle() const { return m_pHandle; }
    // The value for a mouse coordinate along the bar (the grab offset taken off).
    int32_t ValueAt(int32_t position) const;
    bool IsHorizontal() const { return m_bHorizontal; }

    // Fired with UI event 26 and the old value.
    QvUiEvent EventScroll;

protected:
    explicit QvUiScrollBar(bool horizontal = false) : m_bHorizontal(horizontal) {}
    ~QvUiScrollBar() override;

private:
    void ResetOwn();
    [[nodiscard]] bool MakeParts();
    QvUiWidget* MakePart(int32_t type, const char* name);
    void DetachParts();
    void ReleaseParts();
    void Fire(int32_t oldValue);
    int32_t Along(const SUiEventArgs& args, int firstIndex) const;
    int32_t MinHandle() const { return m_bHorizontal ? 20 : 24; }
    void SetValueClamped(int32_t value);

    void OnDecreaseClick(QvUiWidget* sender, SUiEventArgs* args);
    void OnIncreaseClick(QvUiWidget* sender, SUiEventArgs* args);
    void OnHandleDown(QvUiWidget* sender, SUiEventArgs* args);
    void OnHandleMove(QvUiWidget* sender, SUiEventArgs* args);
    void OnPage(QvUiWidget* sender, SUiEventArgs* args);

    bool m_bHorizontal;
    int32_t m_nMin = 0;
    int32_t m_nMax = 100;
    int32_t m_nValue = 0;
    double m_dRatio = 0.2;
    int32_t m_nStep = 13;
    QvUiButton* m_pDecrease = nullptr;
    QvUiButton* m_pIncrease = nullptr;
    QvUiWidget* m_pHandle = nullptr;
    int32_t m_nHandleLength = 24;
    int32_t m_nGrabOffset = 0;
    // Derived by UpdateLayout.
    int32_t m_nTrackStart = 0;
    int32_t m_nTrackEnd = 0;
};

class QvUiScrollBarV final : public QvUiScrollBar {
    QV_OBJECT_DECLARE(QvUiScrollBarV)
public:
    QvUiScrollBarV() : QvUiScrollBar(false) {}
    void StepUp(int32_t n) { StepBack(n); }
    void StepDown(int32_t n) { StepForward(n); }

private:
    ~QvUiScrollBarV() override = default;
};

class QvUiScrollBarH final : public QvUiScrollBar {
    QV_OBJECT_DECLARE(QvUiScrollBarH)
public:
    QvUiScrollBarH() : QvUiScrollBar(true) {}
    void StepLeft(int32_t n) { StepBack(n); }
    void StepRight(int32_t n) { StepForward(n); }

private:
    ~QvUiScrollBarH() override = default;
};

}  // namespace ui
