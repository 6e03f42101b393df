#pragma once
// Test support of the widget tests: a desktop whose state the test sets, a
// scroll bar class for the built-in bars, and a fixture that builds the
// services (recording device and text, the desktop, a factory) and checks at
// the end that every widget it created was released.
#include "qvui_event.h"
#include "qvui_recording_device.h"
#include "qvui_recording_text.h"
#include "qvui_services.h"
#include "qvui_widget.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"
#include "qvui_widget_parts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ui {

class QvUiTestDesktop final : public IUiDesktop {
public:
    QvUiTestDesktop();
    ~QvUiTestDesktop() override;

    QvUiWidget* GetFocusWidget() const override { return m_pFocus; }
    void SetFocusWidget(QvUiWidget* widget) override { m_pFocus = widget; }
    void BringToFront(QvUiWidget*) override {}
    QvUiWidget* GetCaptureWidget() const override { return m_pCapture; }
    QvUiWidget* GetHighlightWidget() const override { return m_pHighlight; }
    QvUiWidget* GetKeyInputWidget() const override { return m_pKeyInput; }
    QvUiWidget* GetDragWidget() const override { return m_pDrag; }
    bool IsDrawingDrag() const override { return m_bDrawingDrag; }
    SUiPoint GetMouseDelta() const override { return m_ptMouseDelta; }
    QvUiWidget* GetHintOwner() const override { return m_pHintOwner; }
    void SetHintOwner(QvUiWidget* widget) override { m_pHintOwner = widget; }
    void HideHint() override { ++m_nHideHints; }
    QvUiWidget* GetDefaultHintWidget() const override { return m_pDefaultHint; }
    bool IsAutoHintSize() const override { return m_bAutoHintSize; }
    bool IsAutoHintPosition() const override { return m_bAutoHintPosition; }
    void AddTopRenderWidget(QvUiWidget* widget) override { (void)m_pTopRender->AddWidget(widget); }
    void AddModalWidget(QvUiWidget* widget) override { (void)m_pModal->AddWidget(widget); }
    void RemoveModalWidget(int32_t id) override { m_pModal->RemoveWidgetById(id, false); }
    void AddGarbage(QvUiWidget* widget) override { (void)m_pGarbage->AddWidget(widget); }
    SUiRect GetViewport() const override { return m_rcViewport; }
    QvUiWidget* FindWidget(const char* path) const override;
    bool IsDebug() const override { return m_bDebug; }
    QvUiEvent& GetDeviceResetEvent() override { return m_eventDeviceReset; }
    QvUiEvent& GetDragInEvent() override { return m_eventDragIn; }
    QvUiEvent& GetDragBeginEvent() override { return m_eventDragBegin; }
    QvUiEvent& GetDragEndEvent() override { return m_eventDragEnd; }

    // Widgets FindWidget searches (recursively), holding references.
    QvUiWidgetContainer* m_pRoots;
    QvUiWidgetContainer* m_pTopRender;
    QvUiWidgetContainer* m_pModal;
    QvUiWidgetContainer* m_pGarbage;
    QvUiWidget* m_pFocus = nullptr;
    QvUiWidget* m_pCapture = nullptr;
    QvUiWidget* m_pHighlight = nullptr;
    QvUiWidget* m_pKeyInput = nullptr;
    QvUiWidget* m_pDrag = nullptr;
    QvUiWidget* m_pHintOwner = nullptr;
    QvUiWidget* m_pDefaultHint = nullptr;
    bool m_bDrawingDrag = false;
    bool m_bAutoHintSize = true;
    bool m_bAutoHintPosition = true;
    bool m_bDebug = false;
    int m_nHideHints = 0;
    SUiPoint m_ptMouseDelta;
    SUiRect m_rcViewport{0, 0, 799, 599};
    QvUiEvent m_eventDeviceReset, m_eventDragIn, m_eventDragBegin, m_eventDragEnd;
};

// A scroll bar for the built-in bars: stores its range, fires its scroll
// event with the old value when SetValue changes it.
class QvUiTestScrollBar final : public QvUiWidget, public IUiScrollBar {
    QV_OBJECT_DECLARE(QvUiTestScrollBar)
public:
    void SetRange(int32_t minimum, int32_t maximum, int32_t value, double ratio) override;
    int32_t GetValue() const override { return m_nValue; }
    QvUiEvent& GetScrollEvent() override { return EventScroll; }
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void SetValue(int32_t value);

    int32_t m_nMin = 0, m_nMax = 0, m_nValue = 0;
    double m_dRatio = 0;
    QvUiEvent EventScroll;
};

// Builds the services for a test and checks that nothing leaks.
class UiWidgetTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A widget of the type with the rectangle, held by the fixture until the
    // end of the test (one reference), or null.
    QvUiWidget* Make(int32_t type, const char* name, const SUiRect& rect = {});
    // A widget the test owns (one reference it must release).
    QvUiWidget* MakeOwned(int32_t type, const char* name, const SUiRect& rect = {});

    QvUiRecordingDevice m_device;
    QvUiRecordingText m_text;
    std::unique_ptr<QvUiTestDesktop> m_desktop;
    SUiServices m_services;
    std::unique_ptr<QvUiWidgetFactory> m_factory;
    QvUiWidgetContainer* m_pHeld = nullptr;
};

}  // namespace ui
