#include "qvui_test_desktop.h"

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiTestScrollBar, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiTestScrollBar);

QvUiTestDesktop::QvUiTestDesktop()
    : m_pRoots(QvUiWidgetContainer::CreateContainer()),
      m_pTopRender(QvUiWidgetContainer::CreateContainer()),
      m_pModal(QvUiWidgetContainer::CreateContainer()),
      m_pGarbage(QvUiWidgetContainer::CreateContainer()) {}

QvUiTestDesktop::~QvUiTestDesktop() {
    m_pRoots->Release();
    m_pTopRender->Release();
    m_pModal->Release();
    m_pGarbage->Release();
}

QvUiWidget* QvUiTestDesktop::FindWidget(const char* path) const {
    QvUiWidget* found = nullptr;
    if (!m_pRoots->FindWidget(path, &found, true)) return nullptr;
    found->Release();   // borrowed: the roots hold it
    return found;
}

// A negative minimum, maximum or value leaves that field as it was: (-1, 50, -1, 0.5) changes only
// the maximum and the ratio. Fires nothing.
void QvUiTestScrollBar::SetRange(int32_t minimum, int32_t maximum, int32_t value, double ratio) {
    if (minimum >= 0) m_nMin = minimum;
    if (maximum >= 0) m_nMax = maximum;
    if (value >= 0) m_nValue = value;
    m_dRatio = ratio;
}

bool QvUiTestScrollBar::CopyFrom(QvUiWidget* other) { return QvUiWidget::CopyFrom(other); }

// Stores the value before firing, so a handler reads the new one from GetValue and the old one
// from the arguments. An equal value fires too.
void QvUiTestScrollBar::SetValue(int32_t value) {
    const int32_t old = m_nValue;
    m_nValue = value;
    if (EventScroll.GetCount() > 0) {
        SUiEventArgs args(UI_EVENT_SCROLL, old);
        EventScroll.Fire(this, &args);
    }
}

void UiWidgetTest::SetUpTestSuite() {
    // The object system outlives a suite, so an earlier one may have started it already.
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
}

void UiWidgetTest::SetUp() {
    m_desktop = std::make_unique<QvUiTestDesktop>();
    m_services.m_pDesktop = m_desktop.get();
    m_services.m_pDevice = &m_device;
    m_services.m_pText = &m_text;
    m_factory = std::make_unique<QvUiWidgetFactory>(m_services);
    m_factory->SetTypeClass(UI_TYPE_SCROLL_BAR_V, &QvUiTestScrollBar::s_classType);
    m_factory->SetTypeClass(UI_TYPE_SCROLL_BAR_H, &QvUiTestScrollBar::s_classType);
    m_pHeld = QvUiWidgetContainer::CreateContainer();
}

void UiWidgetTest::TearDown() {
    UiClear(m_pHeld);
    // The desktop's containers hold widget references too, so it must go before the count; the
    // factory goes last because it does the counting.
    m_desktop.reset();
    EXPECT_EQ(m_factory->GetLiveCount(), 0u) << "widgets left alive";
    m_factory.reset();
}

QvUiWidget* UiWidgetTest::MakeOwned(int32_t type, const char* name, const SUiRect& rect) {
    QvUiWidget* widget = m_factory->CreateWidget(type, name);
    if (widget && !rect.IsEmpty()) widget->SetRect(rect, true, false, false);
    return widget;
}

QvUiWidget* UiWidgetTest::Make(int32_t type, const char* name, const SUiRect& rect) {
    QvUiWidget* widget = MakeOwned(type, name, rect);
    if (widget) {
        EXPECT_TRUE(m_pHeld->AddWidget(widget));
        // The container has its own reference now; dropping the creator's leaves exactly one, and
        // the caller's pointer is borrowed.
        widget->Release();
    }
    return widget;
}

}  // namespace ui
