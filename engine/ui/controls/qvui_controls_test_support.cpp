#include "qvui_controls_test_support.h"

#include "qvui_button.h"

#include <utility>

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiTestLabel, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiTestLabel);
QV_OBJECT_IMPLEMENT(QvUiTestForm, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiTestForm);
QV_OBJECT_IMPLEMENT(QvUiTestEditBox, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiTestEditBox);

bool QvUiTestLabel::Create(int32_t id) { return QvUiWidget::Create(id); }

void QvUiTestLabel::Reset() {
    QvUiWidget::Reset();
    m_nType = UI_TYPE_LABEL;
}

bool QvUiTestForm::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    // The member keeps the factory's reference beside the one of the child list; Destroy gives it
    // back.
    m_pTitleBar = m_pServices->m_pFactory->CreateWidget(UI_TYPE_BUTTON, "$TitleBar");
    return m_pTitleBar && AddChild(m_pTitleBar);
}

void QvUiTestForm::Reset() {
    QvUiWidget::Reset();
    m_nType = UI_TYPE_FORM;
    SetFlagWord(Flag::Show | Flag::MouseEvent | Flag::MouseMove | Flag::Enable | Flag::Active | Flag::Pick);
}

bool QvUiTestForm::IsSubWidget(int32_t id) const { return m_pTitleBar && m_pTitleBar->GetId() == id; }

void QvUiTestForm::Destroy() {
    UiClear(m_pTitleBar);
    QvUiWidget::Destroy();
}

bool QvUiTestEditBox::Create(int32_t id) { return QvUiWidget::Create(id); }

void QvUiTestEditBox::Reset() {
    QvUiWidget::Reset();
    m_nType = UI_TYPE_EDIT_BOX;
}

void UiEventLog::Watch(QvUiEvent& event, const std::string& label, bool withValue) {
    // Each probe has its own heap block, so the address in the delegate stays good when the vector
    // grows. The log must outlive the last firing of the event.
    auto& probe = m_probes.emplace_back(std::make_unique<Probe>(*this, label, withValue));
    event.Attach(UiDelegate(probe.get(), &Probe::On));
}

void UiEventLog::Watch(UiEventSlot& event, const std::string& label, bool withValue) {
    auto& probe = m_probes.emplace_back(std::make_unique<Probe>(*this, label, withValue));
    event.Attach(UiDelegate(probe.get(), &Probe::On));
}

std::vector<std::string> UiEventLog::Take() { return std::exchange(m_entries, {}); }

void UiEventLog::Probe::On(QvUiWidget*, SUiEventArgs* args) {
    // A probe labelled "sel" that sees code 7 with first value 3 writes "sel:7:3", or "sel:7"
    // without the value; null args count as code 0.
    std::string entry = m_label + ":" + std::to_string(args ? args->m_nCode : 0);
    if (m_bWithValue && args) entry += ":" + std::to_string(args->m_aValue[0]);
    m_log.m_entries.push_back(std::move(entry));
}

void UiControlsTest::SetUp() {
    UiWidgetTest::SetUp();
    m_factory->SetTypeClass(UI_TYPE_SCROLL_BAR_V, nullptr);
    m_factory->SetTypeClass(UI_TYPE_SCROLL_BAR_H, nullptr);
    m_factory->SetTypeClass(UI_TYPE_LABEL, &QvUiTestLabel::s_classType);
    m_factory->SetTypeClass(UI_TYPE_FORM, &QvUiTestForm::s_classType);
    m_factory->SetTypeClass(UI_TYPE_EDIT_BOX, &QvUiTestEditBox::s_classType);
    m_pSystem = m_factory->CreateWidget(UI_TYPE_WIDGET, "$laySystem");
    ASSERT_NE(m_pSystem, nullptr);
    ASSERT_TRUE(m_desktop->m_pRoots->AddWidget(m_pSystem));
    // The roots hold their own reference, so m_pSystem is a borrowed pointer from here on.
    m_pSystem->Release();
}

QvUiWidget* UiControlsTest::AddSystemTemplate(int32_t type, const char* name, const SUiRect& rect) {
    QvUiWidget* widget = MakeOwned(type, name, rect);
    if (!widget) return nullptr;
    EXPECT_TRUE(m_pSystem->AddChild(widget));
    widget->Release();
    return widget;
}

// Calls the handlers directly, with no hit test. The capture is cleared before the click, so
// OnClick runs without it.
void UiControlsTest::Click(QvUiWidget* widget, int32_t x, int32_t y, int32_t button) {
    SUiEventArgs down = Mouse(UI_EVENT_MOUSE_DOWN, button, x, y);
    widget->OnMouseDown(&down);
    m_desktop->m_pCapture = widget;
    SUiEventArgs up = Mouse(UI_EVENT_MOUSE_UP, button, x, y);
    widget->OnMouseUp(&up);
    m_desktop->m_pCapture = nullptr;
    SUiEventArgs click = Mouse(UI_EVENT_CLICK, button, x, y);
    widget->OnClick(&click);
}

}  // namespace ui
