/*
 * Checks the container against plain recomputation: what it draws, hits and counts from its kept
 * Show bytes is compared with what each widget says about itself. The first tests cover
 * references, order, recursive search, exclusion and clipping. The later ones run a sequence of
 * steps on shared widgets and repeat the same checks after each, so a byte left stale by one kind
 * of change shows up under that step's name. Steps build on the state the earlier ones left, so
 * their order matters.
 */
#include "qvui_widgetcontainer.h"

#include "qvui_test_desktop.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ui {
namespace {

// The list is made after the base set-up and let go before the base tear-down, so it never
// outlasts the fixture its widgets come from.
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

// The background colours `list` draws, one per element drawn, in order; what
// it must draw is worked out from each element's IsVisible, never from what
// the container keeps.
std::vector<uint32_t> Drawn(QvUiRecordingDevice& device, QvUiWidgetContainer* list) {
    // Without this the records of an earlier draw would be counted in with the new ones.
    device.Clear();
    list->RenderAll(1.0f, nullptr, {0, 0, 799, 599});
    std::vector<uint32_t> colors;
    for (const SUiDrawRecord& r : device.Records()) colors.push_back(r.color);
    return colors;
}

std::vector<uint32_t> Visible(QvUiWidgetContainer* list) {
    std::vector<uint32_t> colors;
    for (QvUiWidget* w : *list) {
        if (w->IsVisible()) colors.push_back(w->GetBackgroundColor());
    }
    return colors;
}

// The last visible element under the point, as HitTest must answer it.
QvUiWidget* TopVisible(QvUiWidgetContainer* list) {
    // Looks at visibility alone, not at geometry, so it is right only where every element of the
    // list covers the tested point.
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if ((*it)->IsVisible()) return *it;
    }
    return nullptr;
}

TEST_F(QvUiWidgetContainerTest, AddInsertAndRemoveKeepReferences) {
    QvUiWidget* a = Make(UI_TYPE_WIDGET, "a");
    QvUiWidget* b = Make(UI_TYPE_WIDGET, "b");
    QvUiWidget* c = Make(UI_TYPE_WIDGET, "c");
    ASSERT_TRUE(m_pList->AddWidget(a));
    EXPECT_FALSE(m_pList->AddWidget(a));
    // One reference from Make and one from the list; the refused second add took none.
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_TRUE(m_pList->InsertWidget(b, 1));    // at the count: appends
    EXPECT_FALSE(m_pList->InsertWidget(c, 3));   // past the count
    EXPECT_FALSE(m_pList->InsertWidget(c, -1));
    // At 0 it goes before both others, giving c, a, b.
    EXPECT_TRUE(m_pList->InsertWidget(c, 0));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{c->GetId(), a->GetId(), b->GetId()}));
    EXPECT_TRUE(m_pList->RemoveWidgetByName("a", false));
    EXPECT_FALSE(m_pList->RemoveWidgetByName("a", false));
    // Only the reference from Make is left, so the removal gave back the list's own and the failed
    // second removal took nothing more.
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(m_pList->GetAt(5), nullptr);
}

TEST_F(QvUiWidgetContainerTest, MoveToEndPutsAWidgetOnTopForHitTests) {
    QvUiWidget* a = Make(UI_TYPE_WIDGET, "a", {0, 0, 99, 99});
    QvUiWidget* b = Make(UI_TYPE_WIDGET, "b", {50, 50, 149, 149});
    QvUiWidget* c = Make(UI_TYPE_WIDGET, "c", {60, 60, 159, 159});
    for (QvUiWidget* w : {a, b, c}) ASSERT_TRUE(m_pList->AddWidget(w));
    QvUiWidget* hit = nullptr;
    // The point lies in all three rectangles (a ends at 99, b starts at 50, c at 60), so the order
    // alone decides and the last element, c, wins.
    ASSERT_TRUE(m_pList->HitTest({70, 70}, &hit, Flag::Pick, nullptr));
    EXPECT_EQ(hit, c);
    ASSERT_TRUE(m_pList->MoveToEnd(a->GetId()));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{b->GetId(), c->GetId(), a->GetId()}));
    // hit still holds the widget found before. HitTest clears it on entry, so one variable can
    // serve call after call.
    ASSERT_TRUE(m_pList->HitTest({70, 70}, &hit, Flag::Pick, nullptr));
    EXPECT_EQ(hit, a);
    ASSERT_TRUE(m_pList->MoveToFront(c->GetId()));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{c->GetId(), b->GetId(), a->GetId()}));
    EXPECT_FALSE(m_pList->MoveToEnd(999));
    // Excluded widgets and hidden ones are not hit.
    QvUiWidgetContainer* excluded = QvUiWidgetContainer::CreateContainer();
    ASSERT_TRUE(excluded->AddWidget(a));
    // The order is now c, b, a. With a excluded the walk goes on to b, and once b is hidden too it
    // reaches c.
    ASSERT_TRUE(m_pList->HitTest({70, 70}, &hit, Flag::Pick, excluded));
    EXPECT_EQ(hit, b);
    b->HideNow();
    ASSERT_TRUE(m_pList->HitTest({70, 70}, &hit, Flag::Pick, excluded));
    EXPECT_EQ(hit, c);
    EXPECT_FALSE(m_pList->HitTest({500, 500}, &hit, Flag::Pick, nullptr));
    // A miss leaves null, not the widget of the last successful call.
    EXPECT_EQ(hit, nullptr);
    excluded->Release();
}

TEST_F(QvUiWidgetContainerTest, RecursiveSearchIsDepthFirstInOrder) {
    QvUiWidget* first = Make(UI_TYPE_WIDGET, "first");
    QvUiWidget* second = Make(UI_TYPE_WIDGET, "second");
    QvUiWidget* grandchild = Make(UI_TYPE_WIDGET, "x");
    QvUiWidget* later = Make(UI_TYPE_WIDGET, "x");
    // Both grandchildren are named x, so a search by path has to tell them apart by their parents.
    ASSERT_TRUE(first->AddChild(grandchild));
    ASSERT_TRUE(second->AddChild(later));
    ASSERT_TRUE(m_pList->AddWidget(first));
    ASSERT_TRUE(m_pList->AddWidget(second));
    QvUiWidget* found = nullptr;
    ASSERT_TRUE(m_pList->FindWidgetById(later->GetId(), &found, true));
    EXPECT_EQ(found, later);
    found->Release();
    // Without recursion only the list's own elements are compared, and later is a child of second.
    // The null out is allowed, since only the answer is wanted.
    EXPECT_FALSE(m_pList->FindWidgetById(later->GetId(), nullptr, false));
    ASSERT_TRUE(m_pList->FindWidget("first.x", &found, true));
    EXPECT_EQ(found, grandchild);
    found->Release();
    // Removal through the children obeys each widget's own rules.
    EXPECT_TRUE(m_pList->RemoveWidgetById(grandchild->GetId(), true));
    EXPECT_EQ(grandchild->GetParent(), nullptr);
    // The removed widget was a child of first, so the list itself still has its two elements.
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
    // The rectangle is cut at the viewport's right and bottom: 899 becomes 799 and 699 becomes
    // 599. The single record also shows that b, which is excluded, was not drawn.
    EXPECT_EQ(m_device.Records()[0].rect, (SUiRect{700, 500, 799, 599}));
    excluded->Release();
    m_pList->UpdateAll(10);   // visits each element
}

TEST_F(QvUiWidgetContainerTest, DrawingAndHitTestsFollowEveryChangeOfTheElementsShowBits) {
    // Overlapping widgets, each known by its colour; `other` shares two of them.
    std::vector<QvUiWidget*> w;
    for (int i = 0; i < 7; ++i) {
        const char name[] = {char('a' + i), 0};
        // Each widget is shifted by 5 from the one before, so the last spans 30 to 129 and the
        // first 0 to 99. The point {50, 50} used below is therefore inside all seven.
        w.push_back(Make(UI_TYPE_WIDGET, name, {i * 5, i * 5, 99 + i * 5, 99 + i * 5}));
        w.back()->SetBackgroundColor(0xff000001u + uint32_t(i));
    }
    QvUiWidget *a = w[0], *b = w[1], *c = w[2], *d = w[3], *e = w[4], *f = w[5], *g = w[6];
    for (QvUiWidget* x : {a, b, c, d, e}) ASSERT_TRUE(m_pList->AddWidget(x));
    QvUiWidgetContainer* other = QvUiWidgetContainer::CreateContainer();
    // The shared widgets stand at other places here: d is at 3 in m_pList and at 0 in this list.
    // One turn of its Show bit has to reach both.
    ASSERT_TRUE(other->AddWidget(d));
    ASSERT_TRUE(other->AddWidget(b));
    // The order of m_pList through the steps: a b c d e, then f is appended and g put first (g a b
    // c d e f), e leaves and returns at the end (g a b c d f e), b moves to the end and e to the
    // front (e g a c d f b), and at last it is empty.
    const struct {
        const char* step;
        std::function<void()> run;
    } steps[] = {
        {"as made", [] {}},
        {"hidden", [&] { b->Hide(); }},
        {"shown again", [&] { b->Show(); }},
        {"fading out: still drawn", [&] { c->SetFadeOutTime(0.5f); c->Hide(); }},
        {"faded out", [&] { c->Update(1000); }},
        {"shown with a fade in", [&] { c->SetFadeInTime(0.5f); c->Show(); }},
        {"flag cleared", [&] { d->ModifyFlag(0, Flag::Show); }},
        {"flag set", [&] { d->ModifyFlag(Flag::Show, 0); }},
        {"whole flag word", [&] { b->SetFlagWord(Flag::Pick); }},
        {"whole flag word back", [&] { b->SetFlagWord(Flag::Pick | Flag::Enable | Flag::Show); }},
        {"other flags only", [&] { a->Disable(); a->ModifyFlag(Flag::MouseEvent, Flag::Pick); }},
        {"hidden widget added", [&] { f->HideNow(); ASSERT_TRUE(m_pList->AddWidget(f)); }},
        {"added widget shown", [&] { f->Show(); }},
        {"hidden widget inserted first", [&] { g->HideNow(); ASSERT_TRUE(m_pList->InsertWidget(g, 0)); }},
        {"removed", [&] { ASSERT_TRUE(m_pList->RemoveWidgetById(e->GetId(), false)); }},
        {"hidden while out, added back", [&] { e->HideNow(); ASSERT_TRUE(m_pList->AddWidget(e)); }},
        {"shown after coming back", [&] { e->Show(); }},
        {"hidden one moved to the end", [&] { g->Show(); b->HideNow(); ASSERT_TRUE(m_pList->MoveToEnd(b->GetId())); }},
        {"moved to the front", [&] { ASSERT_TRUE(m_pList->MoveToFront(e->GetId())); }},
        {"shown at the end", [&] { b->Show(); }},
        {"copied from a hidden one", [&] { g->HideNow(); ASSERT_TRUE(d->CopyFrom(g)); }},
        {"cleared", [&] { m_pList->Clear(); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.run();
        EXPECT_EQ(Drawn(m_device, m_pList), Visible(m_pList));
        // No step changes which widgets this list has, only their Show bits, so a difference here
        // means a turn did not reach the second holder.
        EXPECT_EQ(Drawn(m_device, other), Visible(other));
        QvUiWidget* hit = nullptr;
        // A mask of 0 asks for no flag, so elements that lost Pick in an earlier step still count
        // and the answer depends on visibility alone.
        const bool found = m_pList->HitTest({50, 50}, &hit, 0, nullptr);
        EXPECT_EQ(found ? hit : nullptr, TopVisible(m_pList));
        // A found widget comes with a reference, and hit is a new variable in each round, so it is
        // given back here.
        if (hit) hit->Release();
    }
    other->Release();
    // Out of every container, showing and hiding touch none.
    e->HideNow();
    // By now m_pList is cleared and e was never in the other list, so its Show bit turns with no
    // holder to tell.
    e->Show();
}

// A widget finds its element by the index it last had there; every way the
// list moves under it must still reach its own element and no other.
TEST_F(QvUiWidgetContainerTest, ShowChangesReachTheirElementAfterTheListMoved) {
    std::vector<QvUiWidget*> w;
    for (int i = 0; i < 6; ++i) {
        const char name[] = {char('a' + i), 0};
        w.push_back(Make(UI_TYPE_WIDGET, name, {0, 0, 9, 9}));
        w.back()->SetBackgroundColor(0xff000010u + uint32_t(i));
        // Each widget's holder entry starts with its own number as index, 0 to 5. The steps below
        // move the list so that these numbers go stale.
        ASSERT_TRUE(m_pList->AddWidget(w.back()));
    }
    QvUiWidgetContainer* other = QvUiWidgetContainer::CreateContainer();
    ASSERT_TRUE(other->AddWidget(w[5]));
    ASSERT_TRUE(other->AddWidget(w[3]));
    // Traced by index: after the first removal five elements are left and w[5] still says 5, so it
    // must be searched. After the second the list is w2 w3 w4 w5 and w[3] still says 3, where w[5]
    // now stands; it is found at 1. Inserting w[0] in front makes that 1 stale again, and w[3] is
    // found at 2.
    const struct {
        const char* step;
        std::function<void()> run;
    } steps[] = {
        {"the last one's index is past the end", [&] { ASSERT_TRUE(m_pList->RemoveWidget(0)); w[5]->ModifyFlag(0, Flag::Show); }},
        {"its index names the next element", [&] { ASSERT_TRUE(m_pList->RemoveWidget(0)); w[3]->ModifyFlag(0, Flag::Show); }},
        {"inserted before it", [&] { ASSERT_TRUE(m_pList->InsertWidget(w[0], 0)); w[3]->ModifyFlag(Flag::Show, 0); }},
        {"reordered", [&] {
             w[4]->ModifyFlag(Flag::MouseEvent, 0);
             // Only w[4] takes the mouse, so the order becomes w4 w0 w2 w3 w5. The index 4 it was
             // added with now names w[5], while w[2] happens to be at 2 again.
             m_pList->PartitionStable([](const QvUiWidget* x) { return x->TestFlag(Flag::MouseEvent, false); });
             w[2]->ModifyFlag(0, Flag::Show);
             w[4]->ModifyFlag(0, Flag::Show);
         }},
        {"shown again", [&] { for (QvUiWidget* x : w) x->ModifyFlag(Flag::Show, 0); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.run();
        // The second list is checked too, as w[3] and w[5] hold an entry for each list and the two
        // indices differ.
        for (QvUiWidgetContainer* list : {m_pList, other}) {
            int32_t shown = 0;
            for (int32_t i = 0; i < list->GetCount(); ++i) {
                // Reads the widget's own flag without its parents, which is just what the kept
                // byte stands for.
                const bool own = list->GetAt(i)->TestFlag(Flag::Show, false);
                EXPECT_EQ(list->IsShownAt(i), own) << i;
                shown += own ? 1 : 0;
            }
            // The count is kept by differences, so it is compared with a fresh sum; single bytes
            // could be right while the total has drifted.
            EXPECT_EQ(list->GetShownCount(), shown);
            EXPECT_EQ(Drawn(m_device, list), Visible(list));
        }
    }
    other->Release();
}

TEST_F(QvUiWidgetContainerTest, ChildrenKeepTheirDrawOrderThroughSortingAndShowChanges) {
    QvUiWidget* parent = Make(UI_TYPE_WIDGET, "p", {0, 0, 199, 199});
    parent->ModifyFlag(Flag::MouseEvent, 0);   // the sort asks the whole chain
    std::vector<QvUiWidget*> kids;
    for (int i = 0; i < 4; ++i) {
        const char name[] = {char('w' + i), 0};
        kids.push_back(Make(UI_TYPE_WIDGET, name, {10 + i, 10 + i, 59 + i, 59 + i}));
        kids.back()->SetBackgroundColor(0xff0000a0u + uint32_t(i));
        ASSERT_TRUE(parent->AddChild(kids.back()));
    }
    // Draws through the parent, not through RenderAll on its list, so the pending sort and the
    // parent's own visibility take part.
    auto drawnKids = [&] {
        m_device.Clear();
        parent->Draw(1.0f, nullptr, false);
        std::vector<uint32_t> colors;
        for (const SUiDrawRecord& r : m_device.Records()) colors.push_back(r.color);
        return colors;
    };
    // Those taking the mouse come first once the children are sorted (the
    // sort runs at the next draw); a hidden one keeps its place.
    kids[1]->HideNow();
    kids[0]->ModifyFlag(Flag::MouseEvent, 0);
    kids[2]->ModifyFlag(Flag::MouseEvent, 0);
    // Kids 0 and 2 take the mouse, so the sorted order is 0 2 1 3; kid 1 is hidden, which leaves
    // 0, 2, 3.
    EXPECT_EQ(drawnKids(), (std::vector<uint32_t>{0xff0000a0, 0xff0000a2, 0xff0000a3}));
    EXPECT_EQ(drawnKids(), Visible(parent->GetChildren()));
    kids[1]->Show();
    kids[0]->HideNow();
    // Kid 1 appears between 2 and 3, the place it was sorted to while hidden.
    EXPECT_EQ(drawnKids(), (std::vector<uint32_t>{0xff0000a2, 0xff0000a1, 0xff0000a3}));
    // Hidden through the parent: nothing; the children's own bits stay.
    parent->HideNow();
    EXPECT_TRUE(drawnKids().empty());
    parent->Show();
    kids[0]->Show();
    // All four come back in the sorted order once the parent is shown, with only kid 0 needing a
    // Show of its own.
    EXPECT_EQ(drawnKids(), (std::vector<uint32_t>{0xff0000a0, 0xff0000a2, 0xff0000a1, 0xff0000a3}));
    ASSERT_TRUE(parent->RemoveChild(kids[2]->GetId(), false));
    kids[3]->HideNow();
    // With kid 2 gone the order is 0 1 3, and kid 3 is hidden.
    EXPECT_EQ(drawnKids(), (std::vector<uint32_t>{0xff0000a0, 0xff0000a1}));
    // None shown, then one again; a shown child added to a list of hidden ones.
    kids[0]->Hide();
    kids[1]->ModifyFlag(0, Flag::Show);
    // Covers the count going down to zero; the next steps raise it again, first by showing a child
    // and then by adding one.
    EXPECT_TRUE(drawnKids().empty());
    kids[3]->Show();
    EXPECT_EQ(drawnKids(), (std::vector<uint32_t>{0xff0000a3}));
    kids[3]->HideNow();
    // Kid 2 was shown when it was removed and is still shown, so adding it must count it at once,
    // with no turn of its Show bit to report it.
    ASSERT_TRUE(parent->AddChild(kids[2]));
    EXPECT_EQ(drawnKids(), (std::vector<uint32_t>{0xff0000a2}));
    EXPECT_EQ(parent->GetChildren()->GetShownCount(), 1);
}

}  // namespace
}  // namespace ui
