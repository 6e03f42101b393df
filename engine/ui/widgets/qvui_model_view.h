#pragma once
// QvUiModelView (type 19): shows one animated 3-D model inside its rectangle,
// over its background. The model advances only while the view is visible.
// Holds one reference on the model. Main thread only.
#include "qvui_widget.h"

namespace ui {

class IUiModel;

class QvUiModelView : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiModelView)
public:
    QvUiModelView() = default;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Update(int32_t elapsedMs) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    // The model is not copied.
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void OnRemoveChild(QvUiWidget* child) override;
    void UpdateLayout() override;
    void OnMove(const SUiPoint& delta) override;

    // Null releases the model.
    void SetModel(IUiModel* model);
    IUiModel* GetModel() const { return m_pModel; }

protected:
    ~QvUiModelView() override;

private:
    void ResetOwn();

    IUiModel* m_pModel = nullptr;
};

}  // namespace ui
