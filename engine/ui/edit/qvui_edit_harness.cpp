/*
 * Gives edit boxes enough of a user interface to run without a window: a font whose widths are
 * plain arithmetic, a clipboard held in a string, a scroll bar that stores its range, and a
 * desktop that answers lookups. The constructor wires these into the widget services and builds
 * the scroll bar template. MakeBox then asks the factory for a box, whose creation looks that
 * template up through the desktop. The destructor takes the parts down in the reverse direction,
 * widgets first.
 */
#include "qvui_edit_harness.h"

#include "qvui_widgetcontainer.h"

#include <cstring>

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiHarnessScrollBar, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiHarnessScrollBar);

void QvUiFixedAdvanceText::DrawText(const char* text, const SUiRect& rect, uint32_t color, bool, uint32_t,
                                    bool underline, const SUiRect*, int32_t, const char*) {
    if (m_bRecord) m_listDrawn.push_back({text ? text : "", rect, color, underline});
}

// A negative byteCount measures up to the terminating zero; otherwise strnlen stops at whichever
// comes first, the count or the zero. "abc" at size 12 is 3 * 6 = 18 pixels. An odd size rounds
// down, so 13 also gives 6 a byte.
int32_t QvUiFixedAdvanceText::GetTextWidth(const char* text, int32_t byteCount, int32_t size, const char*) {
    if (!text) return 0;
    const int32_t n = byteCount >= 0 ? int32_t(strnlen(text, size_t(byteCount))) : int32_t(std::strlen(text));
    return n * (size > 0 ? size / 2 : m_nAdvance);
}

int32_t QvUiFixedAdvanceText::GetTextHeight(const char*, int32_t, int32_t size, const char*) {
    return size > 0 ? size : m_nRenderSize;
}

// A refused empty text leaves both the stored text and the count of sets as they were.
bool QvUiFakeClipboard::SetText(const std::string& text) {
    if (text.empty()) return false;
    m_strText = text;
    ++m_nSets;
    return true;
}

bool QvUiFakeClipboard::GetText(std::string& out) {
    out = m_strText;
    return !out.empty();
}

// A negative minimum, maximum or value leaves that field alone, while the ratio is stored as
// given, since the edit box passes -1.0 when there is nothing to scroll. No event is fired here;
// SetValue does that.
void QvUiHarnessScrollBar::SetRange(int32_t minimum, int32_t maximum, int32_t value, double ratio) {
    if (minimum >= 0) m_nMin = minimum;
    if (maximum >= 0) m_nMax = maximum;
    if (value >= 0) m_nValue = value;
    m_dRatio = ratio;
}

// The value is neither clamped to the range nor compared with the old one, so setting the same
// value again still fires.
void QvUiHarnessScrollBar::SetValue(int32_t value) {
    const int32_t old = m_nValue;
    m_nValue = value;
    if (EventScroll.GetCount() > 0) {
        SUiEventArgs args(UI_EVENT_SCROLL, old);
        EventScroll.Fire(this, &args);
    }
}

// Capture and key input share one pointer, so a box given key input also counts as the one holding
// the mouse. Both it and the focus pointer are borrowed.
class QvUiEditHarness::Desktop final : public IUiDesktop {
public:
    Desktop() : m_pRoots(QvUiWidgetContainer::CreateContainer()) {}
    ~Desktop() override { m_pRoots->Release(); }
    QvUiWidget* GetFocusWidget() const override { return m_pFocus; }
    void SetFocusWidget(QvUiWidget* widget) override { m_pFocus = widget; }
    void BringToFront(QvUiWidget*) override {}
    QvUiWidget* GetCaptureWidget() const override { return m_pKeyInput; }
    QvUiWidget* GetHighlightWidget() const override { return nullptr; }
    QvUiWidget* GetKeyInputWidget() const override { return m_pKeyInput; }
    QvUiWidget* GetDragWidget() const override { return nullptr; }
    bool IsDrawingDrag() const override { return false; }
    SUiPoint GetMouseDelta() const override { return {}; }
    QvUiWidget* GetHintOwner() const override { return nullptr; }
    void SetHintOwner(QvUiWidget*) override {}
    void HideHint() override {}
    QvUiWidget* GetDefaultHintWidget() const override { return nullptr; }
    bool IsAutoHintSize() const override { return false; }
    bool IsAutoHintPosition() const override { return false; }
    void AddTopRenderWidget(QvUiWidget*) override {}
    void AddModalWidget(QvUiWidget*) override {}
    void RemoveModalWidget(int32_t) override {}
    void AddGarbage(QvUiWidget*) override {}
    SUiRect GetViewport() const override { return {0, 0, 799, 599}; }
    QvUiWidget* FindWidget(const char* path) const override {
        QvUiWidget* found = nullptr;
        if (!m_pRoots->FindWidget(path, &found, true)) return nullptr;
        found->Release();   // borrowed: the roots hold it
        return found;
    }
    bool IsDebug() const override { return false; }
    QvUiEvent& GetDeviceResetEvent() override { return m_event; }
    QvUiEvent& GetDragInEvent() override { return m_event; }
    QvUiEvent& GetDragBeginEvent() override { return m_event; }
    QvUiEvent& GetDragEndEvent() override { return m_event; }

    QvUiWidgetContainer* m_pRoots;
    QvUiWidget* m_pFocus = nullptr;
    QvUiWidget* m_pKeyInput = nullptr;
    QvUiEvent m_event;
};

// The scroll bar class must be registered before the template is created, and the template must
// hang under $laySystem in the roots, because QvUiEditBox::Create fails when it cannot find
// "$laySystem.$AutoSbv".
QvUiEditHarness::QvUiEditHarness() : m_pDesktop(std::make_unique<Desktop>()) {
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    m_services.m_pDesktop = m_pDesktop.get();
    m_services.m_pDevice = &m_device;
    m_services.m_pText = &m_font;
    m_pFactory = std::make_unique<QvUiWidgetFactory>(m_services);
    m_pFactory->SetTypeClass(UI_TYPE_SCROLL_BAR_V, &QvUiHarnessScrollBar::s_classType);
    QvUiWidget* system = m_pFactory->CreateWidget(UI_TYPE_WIDGET, "$laySystem");
    QvUiWidget* templ = m_pFactory->CreateWidget(UI_TYPE_SCROLL_BAR_V, "$AutoSbv");
    if (system && templ && system->AddChild(templ)) (void)m_pDesktop->m_pRoots->AddWidget(system);
    if (templ) templ->Release();
    if (system) system->Release();
    m_editServices.m_pClipboard = &m_clipboard;
    m_editServices.m_pKeys = &m_keys;
}

// The roots are emptied while the factory and desktop still exist, so that widgets being destroyed
// can still reach them.
QvUiEditHarness::~QvUiEditHarness() {
    m_pDesktop->m_pRoots->Clear();
    m_pFactory.reset();
    m_pDesktop.reset();
}

QvUiEditBox* QvUiEditHarness::MakeBox(const SUiRect& rect) {
    auto* box = dynamic_cast<QvUiEditBox*>(m_pFactory->CreateWidget(UI_TYPE_EDIT_BOX, "edit"));
    if (!box) return nullptr;
    box->SetEditServices(&m_editServices);
    box->SetRect(rect, true, false, false);
    return box;
}

void QvUiEditHarness::SetKeyInputWidget(QvUiWidget* widget) { m_pDesktop->m_pKeyInput = widget; }

}  // namespace ui
