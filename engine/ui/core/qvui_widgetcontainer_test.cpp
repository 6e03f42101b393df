#include "qvui_widgetcontainer.h"

#include "qvui_test_desktop.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

class QvUiWidgetContainerTest : public UiWidgetTest {
protected:
    void SetUp() override {
        UiWidgetTest::SetUp();
        m_pList = QvUiWidgetContainer::CreateContainer();
    }
    void TearDown() override {
        UiClear(m_pList);
        UiWidgetTest::TearDown();
    }
    std::vector<int32_t> Ids() const {
        std::vector<int32_t> ids;
        for (QvUiWidget* w : *m_pList) ids.push_back(w->GetId());
        return ids;
    }
    QvUiWidgetContainer* m_pList = nullptr;
};

TEST_F(QvUiWidgetContainerTest, AddInsertAndRemoveKeepReferences) {
    QvUiWidget* a = Make(UI_TYPE_WIDGET, "a");
    QvUiWidget* b = Make(UI_TYPE_WIDGET, "b");
    QvUiWidget* c = Make(UI_TYPE_WIDGET, "c");
    ASSERT_TRUE(m_pList->AddWidget(a));
    EXPECT_FALSE(m_pList->AddWidget(a));
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_TRUE(m_pList->InsertWidget(b, 1));    // at the count: appends
    EXPECT_FALSE(m_pList->InsertWidget(c, 3));   // past the count
    EXPECT_FALSE(m_pList->InsertWidget(c, -1));
    EXPECT_TRUE(m_pList->InsertWidget(c, 0));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{c->GetId(), a->GetId(), b->GetId()}));
    EXPECT_TRUE(m_pList->RemoveWidgetByName("a", false));
    EXPECT_FALSE(m_pList->RemoveWidgetByName("a", false));
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(m_pList->GetAt(5), nullptr);
}

TEST_F(QvUiWidgetContainerTest, MoveToEndPutsAWidgetOnTopForHitTests) {
    QvUiWidget* a = Make(UI_TYPE_WIDGET, "a", {0, 0, 99, 99});
    QvUiWidget* b = Make(UI_TYPE_WIDGET, "b", {50, 50, 149, 149});
    QvUiWidget* c = Make(UI_TYPE_WIDGET, "c", {60, 60, 159, 159});
    for (QvUiWidget* w : {a, b, c}) ASSERT_TRUE(m_pList->AddWidget(w));
    QvUiWidget* hit = nullptr;
    ASSERT_TRUE(m_pList->HitTest({70, 70}, &hit, Flag::Pick, nullptr));
    EXPECT_EQ(hit, c);
    ASSERT_TRUE(m_pList->MoveToEnd(a->GetId()));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{b->GetId(), c->GetId(), a->GetId()}));
    ASSERT_TRUE(m_pList->HitTest({70, 70}, &hit, Flag::Pick, nullptr));
    EXPECT_EQ(hit, a);
    ASSERT_TRUE(m_pList->MoveToFront(c->GetId()));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{c->GetId(), b->GetId(), a->GetId()}));
    EXPECT_FALSE(m_pList->MoveToEnd(999));
    // Excluded widgets and hidden ones are not hit.
    QvUiWidgetContainer* excluded = QvUiWidgetContainer::CreateContainer();
    ASSERT_TRUE(excluded->AddWidget(a));
    ASSERT_TRUE(m_pList->HitTest({70, 70}, &hit, Flag::Pick, excluded));
    EXPECT_EQ(hit, b);
    b->HideNow();
    ASSERT_TRUE(m_pList->HitTest({70, 70}, &hit, Flag::Pick, excluded));
    EXPECT_EQ(hit, c);
    EXPECT_FALSE(m_pList->HitTest({500, 500}, &hit, Flag::Pick, nullptr));
    EXPECT_EQ(hit, nullptr);
    excluded->Release();
}

TEST_F(QvUiWidgetContainerTest, RecursiveSearchIsDepthFirstInOrder) {
    QvUiWidget* first = Make(UI_TYPE_WIDGET, "first");
    QvUiWidget* second = Make(UI_TYPE_WIDGET, "second");
    QvUiWidget* grandchild = Make(UI_TYPE_WIDGET, "x");
    QvUiWidget* later = Make(UI_TYPE_WIDGET, "x");
    ASSERT_TRUE(first->AddChild(grandchild));
    ASSERT_TRUE(second->AddChild(later));
    ASSERT_TRUE(m_pList->AddWidget(first));
    ASSERT_TRUE(m_pList->AddWidget(second));
    QvUiWidget* found = nullptr;
    ASSERT_TRUE(m_pList->FindWidgetById(later->GetId(), &found, true));
    EXPECT_EQ(found, later);
    found->Release();
    EXPECT_FALSE(m_pList->FindWidgetById(later->GetId(), nullptr, false));
    ASSERT_TRUE(m_pList->FindWidget("first.x", &found, true));
    EXPECT_EQ(found, grandchild);
    found->Release();
    // Removal through the children obeys each widget's own rules.
    EXPECT_TRUE(m_pList->RemoveWidgetById(grandchild->GetId(), true));
    EXPECT_EQ(grandchild->GetParent(), nullptr);
    EXPECT_EQ(m_pList->GetCount(), 2);
    m_pList->Clear();
    EXPECT_EQ(m_pList->GetCount(), 0);
    EXPECT_EQ(first->GetRefCount(), 1);
}

TEST_F(QvUiWidgetContainerTest, RenderAllSkipsExcludedAndClipsToTheViewport) {
    QvUiWidget* a = Make(UI_TYPE_WIDGET, "a", {700, 500, 899, 699});
    QvUiWidget* b = Make(UI_TYPE_WIDGET, "b", {0, 0, 9, 9});
    a->SetBackgroundColor(0xffffffff);
    b->SetBackgroundColor(0xff000000);
    ASSERT_TRUE(m_pList->AddWidget(a));
    ASSERT_TRUE(m_pList->AddWidget(b));
    QvUiWidgetContainer* excluded = QvUiWidgetContainer::CreateContainer();
    ASSERT_TRUE(excluded->AddWidget(b));
    m_pList->RenderAll(1.0f, excluded, {0, 0, 799, 599});
    ASSERT_EQ(m_device.Records().size(), 1u);
    EXPECT_EQ(m_device.Records()[0].rect, (SUiRect{700, 500, 799, 599}));
    excluded->Release();
    m_pList->UpdateAll(10);   // visits each element
}

}  // namespace
}  // namespace ui
