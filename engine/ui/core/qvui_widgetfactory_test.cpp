/*
 * Pins down the factory's contract through widgets made by the desktop fixture: how Ids are handed
 * out, what a new widget looks like, which type codes are refused, and what the name tables return
 * at their edges. The fixture supplies the factory, and Make and MakeOwned create through it. A
 * widget from MakeOwned is released by the test itself, which lets a test watch it leave the live
 * set.
 */
#include "qvui_widgetfactory.h"

#include "qv_test_log.h"
#include "qvui_progress_bar.h"
#include "qvui_test_desktop.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

class QvUiWidgetFactoryTest : public UiWidgetTest {};

TEST_F(QvUiWidgetFactoryTest, IdsCountUpAndAreNeverReused) {
    QvUiWidget* first = Make(UI_TYPE_PROGRESS_BAR, "");
    QvUiWidget* second = Make(UI_TYPE_WIDGET, "");
    EXPECT_EQ(first->GetId(), 1);
    EXPECT_EQ(second->GetId(), 2);
    // NextId draws on the same counter as the widgets, so taking 3 here makes the next widget 4.
    EXPECT_EQ(m_factory->NextId(), 3);
    QvUiWidget* third = MakeOwned(UI_TYPE_WIDGET, "");
    EXPECT_EQ(third->GetId(), 4);
    third->Release();
    EXPECT_EQ(Make(UI_TYPE_WIDGET, "")->GetId(), 5);
}

TEST_F(QvUiWidgetFactoryTest, CreatedWidgetsAreNamedLoadedAndLive) {
    QvUiWidget* bar = MakeOwned(UI_TYPE_PROGRESS_BAR, "pgbExp");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetPath(), "pgbExp");
    EXPECT_EQ(bar->GetType(), UI_TYPE_PROGRESS_BAR);
    EXPECT_EQ(bar->GetFlag(), 0x4081u);
    EXPECT_NE(dynamic_cast<QvUiProgressBar*>(bar), nullptr);
    EXPECT_EQ(bar->GetRefCount(), 1);
    QvUiWidget* found = nullptr;
    ASSERT_TRUE(m_factory->FindLiveWidget(bar->GetId(), &found));
    EXPECT_EQ(found, bar);
    // The lookup gave out a reference of its own, so the count goes from 1 to 2 and `found` needs
    // its own Release before the last one can take the widget out of the set.
    EXPECT_EQ(bar->GetRefCount(), 2);
    found->Release();
    const int32_t id = bar->GetId();
    bar->Release();
    EXPECT_FALSE(m_factory->FindLiveWidget(id, nullptr));
}

TEST_F(QvUiWidgetFactoryTest, RefusesTypesOutOfRangeAndClassesNotBuilt) {
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
    // The values lie on both sides of the accepted range 2..19, and each refusal logs one
    // assertion, hence the count of 5.
    for (int32_t type : {-1, 0, 1, 20, 1000}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(m_factory->CreateWidget(type, "x"), nullptr);
    }
    EXPECT_EQ(capture.Count("Assert: "), 5);
    // A type whose class is not registered in this program.
    EXPECT_EQ(m_factory->CreateWidget(UI_TYPE_TREE, "x"), nullptr);
    EXPECT_EQ(m_factory->GetLiveCount(), 0u);
}

TEST(UiTypeNames, TablesByCode) {
    EXPECT_STREQ(UiTypeName(11), "ProgressBar");
    EXPECT_STREQ(UiTypeShortName(11), "Pgb");
    EXPECT_STREQ(UiTypeClassName(11), "QvUiProgressBar");
    EXPECT_STREQ(UiTypeShortName(19), "Mdl");
    EXPECT_STREQ(UiTypeClassName(0), "NotAva");
    EXPECT_STREQ(UiTypeName(20), "");
}

}  // namespace
}  // namespace ui
