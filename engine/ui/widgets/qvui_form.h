#pragma once
// QvUiForm (type 6): a window with two parts, the title bar "$TitleBar" by
// which the player drags it and the close button "$Close" that hides it.
// Both parts lie over every other child and stay in place when the form's
// content scrolls. Dragging keeps at least a strip of the form inside the
// viewport. Holds one reference on each part. Main thread only.
#include "qvui_button.h"
#include "qvui_widget.h"
#include "qvui_widget_parts.h"

namespace ui {

class QvUiForm : public QvUiWidget, public IUiEscapeHide {
    QV_OBJECT_DECLARE(QvUiForm)
public:
    QvUiForm() = default;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void OnRemoveChild(QvUiWidget* child) override;
    bool IsSubWidget(int32_t id) const override;
    void UpdateLayout() override;
    void OnMove(const SUiPoint& delta) override;
    void OnAddChild(QvUiWidget* child) override;
    bool IsEscapeHide() const override { return m_bEscapeHide; }

    void SetMovable(bool on) { m_bMovable = on; }
    bool IsMovable() const { return m_bMovable; }
    void SetEscapeHide(bool on) { m_bEscapeHide = on; }
    QvUiButton* GetTitleBar() const { return m_pTitleBar; }
    QvUiButton* GetCloseButton() const { return m_pCloseButton; }

    // Handlers: the title bar's mouse move drags the form; the close
    // button's left click hides it.
    void OnTitleBarMove(QvUiWidget* sender, SUiEventArgs* args);
    void OnCloseClick(QvUiWidget* sender, SUiEventArgs* args);

protected:
    ~QvUiForm() override;

private:
    void ResetOwn();
    void ResetParts();
    // Makes a button part with the name and adds it as a child.
    QvUiButton* MakePart(const char* name);

    bool m_bMovable = true;
    bool m_bEscapeHide = false;
    QvUiButton* m_pTitleBar = nullptr;
    QvUiButton* m_pCloseButton = nullptr;
};

}  // namespace ui
