#pragma once
// QvUiCheckButton (type 14): a button with a checked state that a left click
// toggles before the click handlers run. With CheckStyle the images go into a
// square box at the left edge and the text beside it; without it both use the
// whole rectangle. HighlightCheckArea is drawn over the box while the button
// is the desktop's HighlightWidget. Holds one reference on each image. Main
// thread only.
#include "qvui_button.h"

namespace ui {

class QvUiCheckButton : public QvUiButton {
    QV_OBJECT_DECLARE(QvUiCheckButton)
public:
    QvUiCheckButton() = default;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Render(float alpha, const SUiRect* clip) override;
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void UpdateLayout() override;
    void OnMove(const SUiPoint& delta) override;
    void OnClick(SUiEventArgs* args) override;

    // No event and no redraw request.
    void SetChecked(bool checked) { m_bChecked = checked; }
    bool IsChecked() const { return m_bChecked; }
    void SetCheckStyle(bool checkStyle);
    bool GetCheckStyle() const { return m_bCheckStyle; }
    void SetCheckImage(IUiImage* image);
    void SetCheckDisabledImage(IUiImage* image);
    void SetHighlightCheckArea(IUiImage* image);
    const SUiRect& GetBoxRect() const { return m_rcBox; }
    const SUiRect& GetTextRect() const { return m_rcText; }

protected:
    ~QvUiCheckButton() override;

private:
    void ResetOwn();

    bool m_bChecked = false;
    bool m_bCheckStyle = false;
    IUiImage* m_pCheckImage = nullptr;
    IUiImage* m_pCheckDisabledImage = nullptr;
    IUiImage* m_pHighlightCheckArea = nullptr;
    SUiRect m_rcBox;
    SUiRect m_rcText;
};

}  // namespace ui
