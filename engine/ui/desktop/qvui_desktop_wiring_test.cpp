// The desktop as the other UI libraries find it: the keyboard state and the
// top-render list widgets ask their desktop for.
#include "qvui_controls.h"
#include "qvui_desktop_test_util.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

class QvUiDesktopWiring : public UiDesktopTest {
protected:
    // The desktop as a widget reaches it: through its services.
    IUiDesktop* WidgetsDesktop() { return m_desktop->GetFactory()->GetServices().m_pDesktop; }
};

TEST_F(QvUiDesktopWiring, KeyStateFollowsRoutedKeys) {
    ASSERT_TRUE(Start());
    const auto* keys = dynamic_cast<const IUiKeyState*>(WidgetsDesktop());
    ASSERT_NE(keys, nullptr);
    struct Case {
        int32_t pressed;
        int32_t asked;
        bool held;
    };
    const Case cases[] = {
        {UI_VK_SHIFT, UI_VK_SHIFT, true},     {0xA0, UI_VK_SHIFT, true},  {0xA1, UI_VK_SHIFT, true},
        {UI_VK_CONTROL, UI_VK_CONTROL, true}, {0xA2, UI_VK_CONTROL, true}, {0xA3, UI_VK_CONTROL, true},
        {UI_VK_SHIFT, UI_VK_CONTROL, false},  {0xA2, UI_VK_SHIFT, false}, {'A', 'A', true},
        {'A', 'B', false},
    };
    for (const Case& c : cases) {
        (void)m_desktop->OnKeyDown(c.pressed);
        EXPECT_EQ(keys->IsKeyDown(c.asked), c.held) << c.pressed << " asked " << c.asked;
        (void)m_desktop->OnKeyUp(c.pressed);
        EXPECT_FALSE(keys->IsKeyDown(c.asked)) << c.pressed << " released";
    }
    // Codes outside the table are never held and never written.
    (void)m_desktop->OnKeyDown(-1);
    (void)m_desktop->OnKeyDown(100000);
    EXPECT_FALSE(keys->IsKeyDown(-1));
    EXPECT_FALSE(keys->IsKeyDown(100000));
}

TEST_F(QvUiDesktopWiring, KeysHeldAtShutDownAreForgotten) {
    ASSERT_TRUE(Start());
    (void)m_desktop->OnKeyDown(UI_VK_SHIFT);
    EXPECT_TRUE(m_desktop->IsKeyDown(UI_VK_SHIFT));
    ASSERT_TRUE(m_desktop->Shutdown());
    EXPECT_FALSE(m_desktop->IsKeyDown(UI_VK_SHIFT));
    ASSERT_TRUE(Start());
    EXPECT_FALSE(m_desktop->IsKeyDown(UI_VK_SHIFT));
}

TEST_F(QvUiDesktopWiring, TopRenderListTakesAWidgetOut) {
    ASSERT_TRUE(Start());
    IUiDesktop* desktop = WidgetsDesktop();
    auto* top = dynamic_cast<IUiTopRenderList*>(desktop);
    ASSERT_NE(top, nullptr);
    QvUiWidget* widget = m_desktop->GetFactory()->CreateWidget(UI_TYPE_WIDGET, "drop");
    ASSERT_NE(widget, nullptr);
    const int32_t before = m_desktop->GetTopRenderWidgets()->GetCount();
    desktop->AddTopRenderWidget(widget);
    EXPECT_EQ(m_desktop->GetTopRenderWidgets()->GetCount(), before + 1);
    EXPECT_EQ(widget->GetRefCount(), 2);
    top->RemoveTopRenderWidget(widget->GetId());
    EXPECT_EQ(m_desktop->GetTopRenderWidgets()->GetCount(), before);
    EXPECT_EQ(widget->GetRefCount(), 1) << "the list's reference is given back";
    top->RemoveTopRenderWidget(widget->GetId());   // not there: nothing happens
    EXPECT_EQ(m_desktop->GetTopRenderWidgets()->GetCount(), before);
    widget->Release();
}

}  // namespace
}  // namespace ui
