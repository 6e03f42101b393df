#pragma once
// CUiSceneHint: the floating text box "wgtSceneHint" that names the creature
// under the pointer, drawn above every window. The presentation raises
// "MouseMoveOnCre" when the pointer comes onto a creature and
// "MouseMoveLeaveCre" when it leaves; the hint fits itself to the name, its
// layout anchors place it, and with the pointer on the screen it stands over
// the pointer (over the creature it names). It also makes the large
// centred label "labEnterNewScene" that announces a newly entered scene and
// fades out. A member of the world layer. Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "ui_widget_refs.h"

#include <cstdint>

namespace ui {
class QvUiDesktop;
}

class CUiSceneHint final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiSceneHint)
public:
    // The room laid out for the name before the hint shrinks to it, the
    // margin around it, and the scene label's look.
    static constexpr int32_t LAYOUT_SIZE = 1000;
    static constexpr int32_t MARGIN = 13;
    static constexpr uint32_t NAME_COLOR = 0xFF33D058;
    static constexpr uint32_t LABEL_COLOR = 0xFF09FF11;
    static constexpr int32_t LABEL_WIDTH = 600;
    static constexpr int32_t LABEL_HEIGHT = 42;
    static constexpr int32_t LABEL_OFFSET_Y = -160;
    static constexpr float LABEL_FADE_OUT = 3.6f;
    // How far the hint's bottom edge stays above the pointer.
    static constexpr int32_t POINTER_GAP = 24;

    CUiSceneHint() = default;
    ~CUiSceneHint() override;

    // Binds the hint and its text box, makes the scene label and subscribes
    // the two pointer events; false when the hint's widgets are missing.
    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    // Fits the hint to its text, then shows it.
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    // Lets the three widgets go and takes the label out of the desktop.
    void Release();

    void Event_MouseMoveOnCre(void* creature);
    void Event_MouseMoveLeaveCre(void* creature);

    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetTextBox() const { return m_pText; }
    ui::QvUiWidget* GetSceneLabel() const { return m_pLabEnterNewScene; }

private:
    // Moves the fitted hint (width x height) over the desktop's pointer, kept
    // on the screen; nothing while the pointer is off it.
    void PlaceOverPointer(const ui::QvUiDesktop& desktop, int32_t width, int32_t height);

    CUiWidgetRefs m_refs;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pText = nullptr;
    ui::QvUiWidget* m_pLabEnterNewScene = nullptr;   // made here, one reference
    int32_t m_nTextDx = 0;   // the text box's offset in the hint
    int32_t m_nTextDy = 0;
    bool m_bSubscribed = false;
};
