#pragma once
// QvUiLayer: a full-screen page of top-level windows (type 3, tag "Layer").
// The desktop keeps the layers in its list, draws them first to last and
// hit-tests them in the same order; a layer itself is never hit. Main thread only.
#include "qvui_widget.h"

namespace ui {

class QvUiLayer final : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiLayer)
public:
    static constexpr uint32_t DEFAULT_FLAG = 0x409F;
    static constexpr int32_t EXTENT = 10000;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Update(int32_t elapsedMs) override;

    // Draws the children not held by `excluded`, clipped to the viewport.
    void RenderLayer(float alpha, QvUiWidgetContainer* excluded);
    // The children's hit test; the widget comes with one reference.
    [[nodiscard]] bool HitTestLayer(const SUiPoint& point, QvUiWidget** out, uint32_t mask,
                                    QvUiWidgetContainer* excluded);

private:
    void ApplyDefaults();
};

}  // namespace ui
