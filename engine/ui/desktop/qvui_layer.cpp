/*
 * Runs a page of windows by passing updates, drawing and hit tests on to its child container.
 * Destroy, Reset and Create all go through ApplyDefaults, which restores the fixed extent, type
 * and flags. A hidden or childless layer neither updates nor draws.
 */
#include "qvui_layer.h"

#include "qvui_widgetcontainer.h"

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiLayer, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiLayer);

void QvUiLayer::ApplyDefaults() {
    m_rcRect = SUiRect{0, 0, EXTENT, EXTENT};
    m_rcContent = m_rcRect;
    m_nType = UI_TYPE_LAYER;
    SetFlagWord(DEFAULT_FLAG);
}

void QvUiLayer::Destroy() {
    ApplyDefaults();
    QvUiWidget::Destroy();
}

void QvUiLayer::Reset() {
    QvUiWidget::Reset();
    // Runs after the base reset so that the layer's own type, flags and rectangle are the ones
    // that remain.
    ApplyDefaults();
}

bool QvUiLayer::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ApplyDefaults();
    return true;
}

void QvUiLayer::Update(int32_t elapsedMs) {
    if (!IsVisible() || !m_pChildren) return;
    m_pChildren->UpdateAll(elapsedMs);
}

void QvUiLayer::RenderLayer(float alpha, QvUiWidgetContainer* excluded) {
    if (!IsVisible() || !m_pChildren) return;
    if (m_bChildOrderDirty) SortChildren();
    m_pChildren->RenderAll(alpha * m_fTransparency, excluded, Viewport());
}

bool QvUiLayer::HitTestLayer(const SUiPoint& point, QvUiWidget** out, uint32_t mask, QvUiWidgetContainer* excluded) {
    *out = nullptr;
    if (!m_pChildren || !m_pChildren->HitTest(point, out, mask, excluded)) return false;
    // The container may name the layer itself as the hit; that counts as a miss.
    if (*out == this) {
        UiClear(*out);
        return false;
    }
    return true;
}

}  // namespace ui
