#pragma once
// A headless home for edit boxes, shared by the tests, the fuzz targets and the
// benchmarks: a fixed-advance font (every byte the same width, so a
// double-byte character is two advances; a line one size high) that records
// what it draws, a clipboard and key state set by the caller, a scroll bar
// class, and a small desktop with the scroll-bar template the box needs.
// Not for the game: nothing here reads a real font or input.
#include "qv_clock.h"
#include "qvui_clipboard.h"
#include "qvui_edit_services.h"
#include "qvui_editbox.h"
#include "qvui_recording_device.h"
#include "qvui_text_drawer.h"
#include "qvui_widget_parts.h"
#include "qvui_widgetfactory.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ui {

class QvUiWidgetContainer;

class QvUiFixedAdvanceText final : public IUiTextDrawer {
public:
    // `advance` pixels a byte at the default size; a given size s makes a byte s / 2 wide.
    explicit QvUiFixedAdvanceText(int32_t advance = 6, int32_t renderSize = 12)
        : m_nAdvance(advance), m_nRenderSize(renderSize) {}

    int32_t GetFontRenderSize(const char*) override { return m_nRenderSize; }
    void DrawText(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align, bool underline,
                  const SUiRect* clip, int32_t size, const char* fontName) override;
    int32_t GetTextWidth(const char* text, int32_t byteCount, int32_t size, const char* fontName) override;
    int32_t GetTextHeight(const char* text, int32_t byteCount, int32_t size, const char* fontName) override;
    void FlushAll() override {}

    struct SDrawn {
        std::string text;
        SUiRect rect;
        uint32_t color = 0;
        bool underline = false;
    };
    std::vector<SDrawn> m_listDrawn;
    bool m_bRecord = true;

private:
    int32_t m_nAdvance;
    int32_t m_nRenderSize;
};

class QvUiFakeClipboard final : public IUiClipboard {
public:
    bool SetText(const std::string& text) override;
    bool GetText(std::string& out) override;
    std::string m_strText;
    int m_nSets = 0;
};

class QvUiFakeKeys final : public IUiKeyState {
public:
    bool IsKeyDown(int32_t virtualKey) const override { return m_held.count(virtualKey) != 0; }
    std::set<int32_t> m_held;
};

// Stores its range; SetValue fires the scroll event with the old value.
class QvUiHarnessScrollBar final : public QvUiWidget, public IUiScrollBar {
    QV_OBJECT_DECLARE(QvUiHarnessScrollBar)
public:
    void SetRange(int32_t minimum, int32_t maximum, int32_t value, double ratio) override;
    int32_t GetValue() const override { return m_nValue; }
    QvUiEvent& GetScrollEvent() override { return EventScroll; }
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override { return QvUiWidget::CopyFrom(other); }
    void SetValue(int32_t value);

    int32_t m_nMin = 0, m_nMax = 0, m_nValue = 0;
    double m_dRatio = 0;
    QvUiEvent EventScroll;
};

// A desktop, services, a factory and the scroll-bar template, for edit boxes
// made without the user interface around them.
class QvUiEditHarness {
public:
    QvUiEditHarness();
    ~QvUiEditHarness();
    QvUiEditHarness(const QvUiEditHarness&) = delete;
    QvUiEditHarness& operator=(const QvUiEditHarness&) = delete;

    // A box with one reference for the caller, or null.
    QvUiEditBox* MakeBox(const SUiRect& rect);
    // The widget that gets key input and the mouse capture (borrowed).
    void SetKeyInputWidget(QvUiWidget* widget);
    QvUiWidgetFactory& Factory() { return *m_pFactory; }

    QvUiRecordingDevice m_device;
    QvUiFixedAdvanceText m_font;
    QvUiFakeClipboard m_clipboard;
    QvUiFakeKeys m_keys;
    SUiEditServices m_editServices;

private:
    class Desktop;
    std::unique_ptr<Desktop> m_pDesktop;
    SUiServices m_services;
    std::unique_ptr<QvUiWidgetFactory> m_pFactory;
};

}  // namespace ui
