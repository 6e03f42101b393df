#pragma once
// QvUiProgressBar (type 11): shows a value from 0 to 1 as an image stretched
// over that share of the width, with an optional leading image centred on the
// moving edge and an optional text over it. Holds one reference on each image.
#include "qvui_widget.h"

namespace ui {

class QvUiProgressBar : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiProgressBar)
public:
    QvUiProgressBar() = default;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void OnRemoveChild(QvUiWidget* child) override;
    void UpdateLayout() override;
    void OnMove(const SUiPoint& delta) override;

    // Clamped to 0..1; the layout follows.
    void SetValue(double value);
    double GetValue() const { return m_dValue; }
    void SetProgressBarImage(IUiImage* image);
    void SetProgressLeadingImage(IUiImage* image);
    // Stored only; the leading rectangle follows at the next layout.
    void SetLeadingWidth(int32_t width) { m_nLeadingWidth = width; }
    void SetShowLeading(bool show) { m_bShowLeading = show; }
    const SUiRect& GetBarRect() const { return m_rcBar; }
    const SUiRect& GetLeadingRect() const { return m_rcLeading; }

protected:
    ~QvUiProgressBar() override;

private:
    void ResetOwn();

    double m_dValue = 1.0;
    IUiImage* m_pBarImage = nullptr;
    IUiImage* m_pLeadingImage = nullptr;
    int32_t m_nLeadingWidth = 10;
    bool m_bShowLeading = false;
    SUiRect m_rcBar;
    SUiRect m_rcLeading;
};

}  // namespace ui
