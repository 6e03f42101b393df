/*
 * Passes time and drawing on to a model that it holds by reference. Update hands the elapsed
 * milliseconds to the model and then to the base, and Render has the device draw the model before
 * the base renders. Without a model both still do the base's work.
 */
#include "qvui_model_view.h"

#include "qvui_model.h"
#include "qvui_render_device.h"

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiModelView, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiModelView);

QvUiModelView::~QvUiModelView() = default;

void QvUiModelView::ResetOwn() {
    m_nType = UI_TYPE_MODEL_VIEW;
    SetFlagWord(Flag::Show | Flag::MouseEvent | Flag::MouseMove | Flag::Enable | Flag::Pick);
    // Create and Reset both end with this small rectangle, so a caller sets the real one
    // afterwards.
    m_rcRect = {0, 0, 30, 10};
    m_rcContent = m_rcRect;
    // Shared by Create, Reset and Destroy, so a reset view has no model either and needs a new
    // SetModel.
    UiClear(m_pModel);
}

void QvUiModelView::Destroy() {
    ResetOwn();
    QvUiWidget::Destroy();
}

void QvUiModelView::Reset() {
    QvUiWidget::Reset();
    ResetOwn();
}

bool QvUiModelView::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetOwn();
    UpdateLayout();
    return true;
}

void QvUiModelView::SetModel(IUiModel* model) { UiAssign(m_pModel, model); }

void QvUiModelView::Update(int32_t elapsedMs) {
    // A hidden view keeps its model, fades and animations where they are.
    if (!IsVisible()) return;
    if (m_pModel) m_pModel->Update(elapsedMs);
    QvUiWidget::Update(elapsedMs);
}

void QvUiModelView::Render(float alpha, const SUiRect* clip) {
    if (IUiRenderDevice* device = Device(); device && m_pModel) {
        // The device gets the finished alpha, since it does not know the widget's own: 0.5
        // incoming with an m_fAlpha of 0.5 draws the model at 0.25.
        device->DrawModel(m_pModel, m_rcRect, clip, alpha * m_fAlpha);
    }
    // The base applies the widget's alpha itself.
    QvUiWidget::Render(alpha, clip);
}

void QvUiModelView::RenderBackground(float alpha, const SUiRect* clip) {
    QvUiWidget::RenderBackground(alpha * m_fAlpha, clip);
}

bool QvUiModelView::CopyFrom(QvUiWidget* other) {
    if (!other || other->GetClassType() != GetClassType()) return false;
    return QvUiWidget::CopyFrom(other);
}

void QvUiModelView::OnRemoveChild(QvUiWidget*) {}

void QvUiModelView::UpdateLayout() { m_rcContent = m_rcRect; }

void QvUiModelView::OnMove(const SUiPoint& delta) {
    QvUiWidget::OnMove(delta);
    UpdateLayout();
}

}  // namespace ui
