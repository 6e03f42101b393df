#pragma once
// CUiSysInfo: the world screen's system-message pane. System texts appear
// line by line and fade out 120 ms after they arrive (about 2 s to nothing);
// the background shows only while the mouse stays over the pane (it starts
// to appear after a second); the pane follows new text unless the player
// scrolled back, and the player can drag its top edge to resize it. The chat
// window makes the only one (g_pUiSysInfo), ticks it and deletes it. Widgets
// come from the running desktop by path (or are given by a test). Main
// thread only.
#include "qv_object.h"
#include "qvui_event.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QvClock;
struct QvEventListener;
}  // namespace qv_base
namespace ui {
class IUiScrollBar;
class QvUiDesktop;
class QvUiEditBox;
class QvUiWidget;
}  // namespace ui

class CUiSysInfo : public qv_base::QvObject, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CUiSysInfo)
public:
    enum EBackground : int32_t { BG_HIDDEN = 0, BG_APPEARING = 1, BG_SHOWN = 2, BG_DISAPPEARING = 3 };
    static constexpr int32_t APPEAR_DELAY_MS = 1024;
    static constexpr int32_t FADE_MS = 2048;
    static constexpr uint32_t LINE_FADE_DELAY_MS = 120;
    // Past this many lines (while following) the oldest TRIM_LINES go.
    static constexpr int32_t MAX_LINES = 511;
    static constexpr int32_t TRIM_LINES = 256;
    static constexpr int32_t MIN_BOX_HEIGHT = 168;
    // The default place: this far from the screen's right and bottom edges.
    static constexpr int32_t PLACE_FROM_RIGHT = 361;
    static constexpr int32_t PLACE_FROM_BOTTOM = 325;

    // The six widgets; each holds one reference, released together.
    struct SWidgets {
        ui::QvUiWidget* pFrame = nullptr;        // "layWorld.lbSysInfoMove"
        ui::QvUiWidget* pResize = nullptr;       // "layWorld.lbExtendSysInfo"
        ui::QvUiWidget* pBackground = nullptr;   // "layWorld.lbSysInfo"
        ui::QvUiEditBox* pBox = nullptr;         // "layWorld.edbGameInfo"
        ui::QvUiWidget* pScrollBar = nullptr;    // "layWorld.SBGameInfo"
        ui::QvUiWidget* pRoll = nullptr;         // "layWorld.btGameInfoRoll"
    };

    CUiSysInfo();
    ~CUiSysInfo() override;
    CUiSysInfo(const CUiSysInfo&) = delete;
    CUiSysInfo& operator=(const CUiSysInfo&) = delete;

    // The tick the pane reads (the frame's tick when none is set). Borrowed.
    void SetClock(const qv_base::QvClock* clock) { m_pClock = clock; }
    // Finds the widgets on the desktop and binds them; false (the path
    // logged) for a missing one. A missing highlight picture only skips the
    // roll button's highlight.
    [[nodiscard]] bool BindWidgets(const ui::QvUiDesktop& desktop);
    // Binds widgets already found (their references pass to the pane).
    [[nodiscard]] bool BindWidgets(const SWidgets& widgets, int32_t fontHeight);
    void ReleaseWidgets();

    // Appends a rich-text XML document; false for an empty or unreadable one.
    bool AddSysInfo(const std::string& richText);
    bool Tick(int32_t elapsedMs);

    void OnMouseEnter(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnMouseLeave(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnResizeBegin(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnResizeDrag(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnResizeEnd(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnScroll(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRollClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // The engine events "ConfigChange" (section name) and "WindowSize".
    bool OnConfigChange(const char* section);
    bool OnWindowSize(int32_t width, int32_t height);
    void OnWindowSizeEvent(void* window, int32_t width, int32_t height);
    // During a drag of the resize handle: moves the pane's top edge by dy
    // (the toolkit's vertical mouse movement).
    void ResizeBy(int32_t dy);

    // The fade step of an elapsed time: (elapsed x 255) / 2048 in 8 bits, at least 1.
    static uint8_t FadeStep(int32_t elapsedMs);

    EBackground GetBackgroundState() const { return m_eBackground; }
    bool IsFollowing() const { return m_bFollowing; }
    size_t GetPendingCount() const { return m_listPending.size(); }
    bool IsResizeStuck() const { return m_bStuck; }
    const SWidgets& GetWidgets() const { return m_Widgets; }

private:
    struct SPending {
        int32_t nFirstLine = 0;
        int32_t nLineCount = 0;
        uint32_t dwAdded = 0;   // 0 once resolved
        bool bFinished = false;
        bool bResolved = false;
    };

    uint32_t Now() const;
    ui::IUiScrollBar* ScrollBar() const;
    void UpdateScrollRange();
    void ResumeFollow();
    void RestoreFading();
    void ScrollBoxTo(int32_t position);
    bool IsScrollAtEnd() const;
    void PlaceDefault(int32_t screenWidth, int32_t screenHeight);
    void SetBackgroundAlpha(float alpha);

    SWidgets m_Widgets;
    EBackground m_eBackground = BG_HIDDEN;
    int32_t m_nBackgroundTimer = 0;
    std::vector<SPending> m_listPending;
    bool m_bFollowing = true;
    bool m_bAddScrolling = false;   // AddSysInfo is scrolling: the scroll handler ignores it
    int32_t m_nLineHeight = 14;
    bool m_bDragging = false;
    bool m_bStuck = false;
    int32_t m_nStuckMove = 0;
    bool m_bListening = false;
    std::vector<qv_base::QvEventListener*> m_listListeners;
    const qv_base::QvClock* m_pClock = nullptr;
};

// The pane the chat window made, or null.
extern CUiSysInfo* g_pUiSysInfo;
