#pragma once
// QvUiButton (type 5): a widget that draws one of its state images under its
// text: NormalImage always, PushedImage over it while it holds the mouse (the
// desktop's CaptureWidget), DisabledImage over it when disabled. While the
// desktop draws it at the cursor as its DragWidget, only the image is drawn. Holds one
// reference on each image. Main thread only.
#include "qvui_widget.h"

namespace ui {

class QvUiButton : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiButton)
public:
    QvUiButton() = default;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    // Only from a button of the same class; the images are shared.
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void OnRemoveChild(QvUiWidget* child) override;
    void UpdateLayout() override;

    void SetNormalImage(IUiImage* image);
    void SetPushedImage(IUiImage* image);
    void SetDisabledImage(IUiImage* image);
    // The three state images and the widget's highlight image.
    void SetImages(IUiImage* normal, IUiImage* highlight, IUiImage* pushed, IUiImage* disabled);
    IUiImage* GetNormalImage() const { return m_pNormalImage; }
    IUiImage* GetPushedImage() const { return m_pPushedImage; }
    IUiImage* GetDisabledImage() const { return m_pDisabledImage; }

protected:
    ~QvUiButton() override;

    IUiImage* m_pNormalImage = nullptr;
    IUiImage* m_pPushedImage = nullptr;
    IUiImage* m_pDisabledImage = nullptr;

private:
    void ResetOwn();
};

}  // namespace ui
