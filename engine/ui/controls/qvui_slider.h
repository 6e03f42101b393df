#pragma once
// QvUiSliderV (type 18): a rail image across the widget and a 12-pixel handle
// button that the player presses or drags along the x axis (the class name
// notwithstanding) to choose an integer between a minimum and a maximum, with
// a margin left free at each end. Every change fires the change event (UI
// event 32); handlers read the value from the slider. Dragging follows the
// mouse while the handle is the desktop's CaptureWidget. Holds the handle and the
// rail image. Main thread only.
#include "qvui_widget.h"

namespace ui {

class QvUiButton;

class QvUiSliderV final : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiSliderV)
public:
    QvUiSliderV() = default;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    bool IsSubWidget(int32_t id) const override;
    void UpdateLayout() override;
    void OnMove(const SUiPoint& delta) override;

    void SetRailwayImage(IUiImage* image);
    IUiImage* GetRailwayImage() const { return m_pRailwayImage; }
    // Nothing when equal; lowered to the maximum (not raised to the minimum).
    void SetValue(int32_t value);
    // Nothing unless minimum < maximum; the value is clamped into the range.
    void SetRange(int32_t minimum, int32_t maximum, int32_t value);
    int32_t GetValue() const { return m_nValue; }
    int32_t GetMinValue() const { return m_nMin; }
    int32_t GetMaxValue() const { return m_nMax; }
    int32_t GetMargin() const { return m_nMargin; }
    QvUiButton* GetHandle() const { return m_pHandle; }
    // The value a press at desktop x would choose.
    int32_t ValueAtX(int32_t x) const;

    // Fired with UI event 32 and no argument.
    QvUiEvent EventChange;

private:
    ~QvUiSliderV() override;
    void ResetOwn();
    void PlaceHandle();
    void FireChange();
    void OnHandlePress(QvUiWidget* sender, SUiEventArgs* args);
    void OnHandleDrag(QvUiWidget* sender, SUiEventArgs* args);
    void ChooseAt(int32_t x);

    int32_t m_nValue = 0;
    int32_t m_nMin = 0;
    int32_t m_nMax = 1000;
    int32_t m_nMargin = 10;
    IUiImage* m_pRailwayImage = nullptr;
    QvUiButton* m_pHandle = nullptr;
};

}  // namespace ui
