#pragma once
// CUiMinimapHint: the floating text box "wgtMinimapHint" that names what lies
// under the pointer on the minimap. The minimap decides what it says (lines
// of rich text) and when it shows; this window binds the frame and its text
// box "wgtMinimapHint.edtText", lays the text out unwrapped and places the
// hint with its bottom-right corner on the pointer, never above the screen.
// A member of the world layer. Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "ui_widget_refs.h"

#include <cstdint>

namespace ui {
class QvUiRichText;
}

class CUiMinimapHint final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiMinimapHint)
public:
    // The room laid out for the text before the hint shrinks to it, and the
    // margin around the text.
    static constexpr int32_t LAYOUT_SIZE = 1000;
    static constexpr int32_t MARGIN = 12;

    CUiMinimapHint() = default;
    ~CUiMinimapHint() override;

    // Binds the frame and its text box, draws the frame above every window
    // and hides it; false when either is missing.
    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    // Places the hint beside the pointer, then shows it.
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    // The frame at (0, 0, 1000, 1000) and the text box holding the text (its
    // earlier text replaced), laid out without wrapping; Show then shrinks it.
    void SetHintText(const ui::QvUiRichText& text);
    // Lets the widgets go (the world layer's shut-down).
    void Release();

    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetTextBox() const { return m_pText; }

private:
    void Place();

    CUiWidgetRefs m_refs;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pText = nullptr;
};
