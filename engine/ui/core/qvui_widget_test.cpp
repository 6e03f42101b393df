/*
 * Checks the widget tree apart from its geometry: paths and renaming, flags inherited from
 * ancestors, showing, hiding and focus, keyboard handling, hints and reference counts. The tests
 * build trees through the fixture, which also supplies a test desktop whose focus, modal list,
 * garbage list and hint counter they read back. Widgets are reference counted, so what a test
 * creates with MakeOwned or new, or gets from a find call, it releases itself. The last test mixes
 * the operations in random order to check that the counts hold.
 */
#include "qvui_widget.h"

#include "qv_test_log.h"
#include "qvui_recording_image.h"
#include "qvui_richtext.h"
#include "qvui_test_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace ui {
namespace {

class QvUiWidgetTree : public UiWidgetTest {};

// A form that Escape hides when asked.
class EscapeForm final : public QvUiWidget, public IUiEscapeHide {
public:
    // The form type is set once the base has succeeded; a failed base Create is passed on with the
    // type left alone.
    bool Create(int32_t id) override {
        if (!QvUiWidget::Create(id)) return false;
        m_nType = UI_TYPE_FORM;
        return true;
    }
    bool IsEscapeHide() const override { return m_bEscapeHide; }
    // Public so that a test can turn one form of a nested pair into one that Escape passes over.
    bool m_bEscapeHide = true;
};

TEST_F(QvUiWidgetTree, PathsFollowParentsAndNames) {
    QvUiWidget* world = Make(UI_TYPE_WIDGET, "layWorld");
    QvUiWidget* item = Make(UI_TYPE_WIDGET, "frmItem");
    ASSERT_TRUE(world->AddChild(item));
    EXPECT_EQ(item->GetPath(), "layWorld.frmItem");
    // An unnamed widget is called by its number.
    QvUiWidget* lock = Make(UI_TYPE_WIDGET, "");
    // The number is the widget's id in decimal, and it is a real path component: it shows up in
    // the paths of the children below.
    EXPECT_EQ(lock->GetPath(), std::to_string(lock->GetId()));
    QvUiWidget* icon = Make(UI_TYPE_WIDGET, "icon");
    ASSERT_TRUE(lock->AddChild(icon));
    // The lock already has a child at this point, so attaching it must put the prefix on a whole
    // subtree and not just on one widget.
    ASSERT_TRUE(item->AddChild(lock));
    EXPECT_EQ(lock->GetPath(), "layWorld.frmItem." + std::to_string(lock->GetId()));
    EXPECT_EQ(icon->GetPath(), "layWorld.frmItem." + std::to_string(lock->GetId()) + ".icon");
    // An empty part asks for no check of the old name, so the number is replaced without having to
    // be known.
    EXPECT_TRUE(lock->SetName("btnLock", ""));
    EXPECT_EQ(lock->GetPath(), "layWorld.frmItem.btnLock");
    EXPECT_EQ(icon->GetPath(), "layWorld.frmItem.btnLock.icon");
    EXPECT_EQ(lock->GetName(), "btnLock");
    QvUiWidget* found = nullptr;
    ASSERT_TRUE(world->FindChildByName("layWorld.frmItem.btnLock.icon", &found, true));
    EXPECT_EQ(found, icon);
    // The find call hands out a reference of its own, which has to be given back.
    found->Release();
    EXPECT_FALSE(world->FindChildByName("layWorld.frmItem.btnlock.icon", nullptr, true));   // byte for byte

    // Leaving the parent drops its prefix from the whole subtree.
    ASSERT_TRUE(item->RemoveChild(lock->GetId(), false));
    EXPECT_EQ(lock->GetPath(), "btnLock");
    EXPECT_EQ(icon->GetPath(), "btnLock.icon");
    EXPECT_EQ(lock->GetParent(), nullptr);
}

// A part that also occurs in an ancestor's name must not rename the ancestor's
// component in the paths.
TEST_F(QvUiWidgetTree, SetNameRenamesOnlyTheOwnComponent) {
    QvUiWidget* frm = Make(UI_TYPE_WIDGET, "frmItem");
    QvUiWidget* item = Make(UI_TYPE_WIDGET, "Item");
    QvUiWidget* child = Make(UI_TYPE_WIDGET, "lbl");
    ASSERT_TRUE(frm->AddChild(item));
    ASSERT_TRUE(item->AddChild(child));
    // The own component starts after the last dot, at position 8 of "frmItem.Item", and is 4
    // characters long. The same range is replaced in the child's path, so the "Item" inside
    // "frmItem" stays.
    EXPECT_TRUE(item->SetName("Bag", "Item"));
    EXPECT_EQ(item->GetPath(), "frmItem.Bag");
    EXPECT_EQ(child->GetPath(), "frmItem.Bag.lbl");
    // A part that is not the own component is refused.
    EXPECT_FALSE(item->SetName("X", "frmItem"));
    // "Ba" is just the beginning of "Bag"; the part has to equal the whole component.
    EXPECT_FALSE(item->SetName("X", "Ba"));
    EXPECT_EQ(child->GetPath(), "frmItem.Bag.lbl");
    // Leaving a parent whose name recurs further in keeps the later component.
    QvUiWidget* a = Make(UI_TYPE_WIDGET, "a");
    QvUiWidget* b = Make(UI_TYPE_WIDGET, "a");
    ASSERT_TRUE(a->AddChild(b));
    EXPECT_EQ(b->GetPath(), "a.a");
    ASSERT_TRUE(a->RemoveChild(b->GetId(), false));
    // Of "a.a" the leading "a" and its dot are dropped, once. Removing the text wherever it occurs
    // would leave nothing.
    EXPECT_EQ(b->GetPath(), "a");
}

TEST_F(QvUiWidgetTree, TestFlagWalksAncestorsExceptForOwnBits) {
    QvUiWidget* parent = Make(UI_TYPE_WIDGET, "p");
    QvUiWidget* child = Make(UI_TYPE_WIDGET, "c");
    ASSERT_TRUE(parent->AddChild(child));
    // The parent loses Enable, and the child gains two bits the parent lacks. A recursive answer
    // therefore differs from a plain one exactly where ancestors are asked.
    parent->ModifyFlag(0, Flag::Enable);
    child->ModifyFlag(Flag::Hint | Flag::MouseEvent, 0);
    struct Case {
        uint32_t bits;
        bool recursive;
        bool expected;
    };
    // Enable and MouseEvent fail recursively because the parent lacks them. Hint passes because it
    // counts for the widget alone. Show with Pick passes because both widgets have the two bits.
    // DragIn fails at once, since the child itself does not have it.
    const Case cases[] = {
        {Flag::Enable, false, true},  {Flag::Enable, true, false},     {Flag::Hint, true, true},
        {Flag::Hint, false, true},    {Flag::MouseEvent, true, false}, {Flag::Show | Flag::Pick, true, true},
        {Flag::DragIn, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.bits << " " << c.recursive);
        EXPECT_EQ(child->TestFlag(c.bits, c.recursive), c.expected);
    }
}

TEST_F(QvUiWidgetTree, EnableReachesDescendantsDisableOnlyTheWidget) {
    QvUiWidget* a = Make(UI_TYPE_WIDGET, "a");
    QvUiWidget* b = Make(UI_TYPE_WIDGET, "b");
    QvUiWidget* c = Make(UI_TYPE_WIDGET, "c");
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(b->AddChild(c));
    c->Disable();
    a->Disable();
    // The widget's own bit is untouched; it counts as disabled just because its parent is.
    EXPECT_TRUE(b->TestFlag(Flag::Enable, false));
    EXPECT_FALSE(b->IsEnabled());
    EXPECT_FALSE(c->IsEnabled());
    // Enabling goes down the tree and also sets the bit of the grandchild that was disabled on its
    // own, so that earlier state is not restored but lost.
    a->Enable();
    EXPECT_TRUE(b->IsEnabled());
    EXPECT_TRUE(c->IsEnabled());
}

TEST_F(QvUiWidgetTree, HidingClearsFocusOnlyFromItsOwnSubtree) {
    QvUiWidget* layer = Make(UI_TYPE_WIDGET, "lay");
    QvUiWidget* form = Make(UI_TYPE_WIDGET, "frm");
    QvUiWidget* sibling = Make(UI_TYPE_WIDGET, "other");
    QvUiWidget* edit = Make(UI_TYPE_WIDGET, "edt");
    ASSERT_TRUE(layer->AddChild(form));
    ASSERT_TRUE(layer->AddChild(sibling));
    ASSERT_TRUE(form->AddChild(edit));
    edit->SetFocus();
    EXPECT_EQ(m_desktop->m_pFocus, edit);
    // The focused widget is not inside the sibling, so hiding the sibling must leave the focus
    // alone, although both are under the same layer.
    sibling->Hide();
    EXPECT_EQ(m_desktop->m_pFocus, edit);
    form->Hide();
    EXPECT_EQ(m_desktop->m_pFocus, nullptr);
    // The edit's own Show bit is still set; it is invisible through its hidden parent.
    EXPECT_FALSE(edit->IsVisible());
    form->ShowModal();
    // ShowModal focuses the form itself and does not bring back the child that had the focus
    // before.
    EXPECT_EQ(m_desktop->m_pFocus, form);
    EXPECT_TRUE(m_desktop->m_pModal->Contains(form->GetId()));
    form->HideNow();
    EXPECT_FALSE(m_desktop->m_pModal->Contains(form->GetId()));
}

TEST_F(QvUiWidgetTree, AddAndRemoveRulesAndGarbage) {
    QvUiWidget* parent = Make(UI_TYPE_WIDGET, "p");
    QvUiWidget* child = MakeOwned(UI_TYPE_WIDGET, "c");
    ASSERT_TRUE(parent->AddChild(child));
    // A refused add must leave the first one intact, as the removal by path further down relies on
    // it.
    EXPECT_FALSE(parent->AddChild(child));   // Id already present
    EXPECT_FALSE(parent->AddChild(nullptr));
    EXPECT_FALSE(parent->RemoveChild(12345, true));
    // Removed while the test still holds it: the desktop collects it later.
    EXPECT_TRUE(parent->RemoveChildByName("p.c", false));
    // The test's reference outlasts the removal, so the widget is handed to the desktop's garbage
    // list. A widget nobody else held would be freed at once.
    EXPECT_TRUE(m_desktop->m_pGarbage->Contains(child->GetId()));
    child->Release();
}

TEST_F(QvUiWidgetTree, DumpListsTheTree) {
    // Captures the log while it is in scope, so the dump can be compared as text.
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::RootOnly);
    QvUiWidget* parent = Make(UI_TYPE_WIDGET, "p");
    QvUiWidget* bar = Make(UI_TYPE_PROGRESS_BAR, "bar");
    ASSERT_TRUE(parent->AddChild(bar));
    parent->Dump("");
    EXPECT_TRUE(capture.Contains("[Wgt] p(0x4081)\n")) << capture.Text();
    // A child is indented by four spaces more than its parent and listed with its full path.
    EXPECT_TRUE(capture.Contains("    [Pgb] p.bar(0x4081)\n")) << capture.Text();
}

TEST_F(QvUiWidgetTree, ShowAndHideWithFades) {
    QvUiWidget* w = Make(UI_TYPE_WIDGET, "w");
    w->SetTransparency(0.8f);
    w->SetFadeOutTime(0.5f);
    w->Hide();
    // With a fade-out time Hide just starts the fade. The Show bit stays set until the fade is
    // over, so the widget still counts as visible.
    EXPECT_TRUE(w->IsFadingOut());
    EXPECT_TRUE(w->IsVisible());
    // Show while fading out stops the fade; without a fade-in the alpha returns.
    w->SetAlpha(0.3f);
    w->Show();
    EXPECT_FALSE(w->IsFadingOut());
    // The alpha jumps from 0.3 to the widget's transparency of 0.8, the value a fully shown widget
    // has.
    EXPECT_FLOAT_EQ(w->GetAlpha(), 0.8f);
    w->SetFadeInTime(0.5f);
    // Hide would start another fade-out here and leave the Show bit set; the next Show would then
    // resume from the current alpha and not start at 0.
    w->HideNow();
    w->Show();
    EXPECT_TRUE(w->IsFadingIn());
    EXPECT_FLOAT_EQ(w->GetAlpha(), 0.0f);
}

TEST_F(QvUiWidgetTree, EscapeAndTab) {
    QvUiWidget* layer = Make(UI_TYPE_WIDGET, "lay");
    QvUiWidget* a = Make(UI_TYPE_WIDGET, "a");
    QvUiWidget* b = Make(UI_TYPE_WIDGET, "b");
    QvUiWidget* outside = Make(UI_TYPE_WIDGET, "x");
    ASSERT_TRUE(layer->AddChild(a));
    ASSERT_TRUE(layer->AddChild(b));
    layer->AddTabStop(a);
    // The refusal must not leave a gap: the second Tab below has to go straight from a to b.
    layer->AddTabStop(outside);   // refused: not inside
    layer->AddTabStop(b);
    SUiEventArgs tab(UI_EVENT_CHAR, 9);
    // Written directly into the desktop, so the Tab handling starts from an exact state without
    // any focus change of its own.
    m_desktop->m_pFocus = outside;
    layer->OnChar(&tab);
    EXPECT_EQ(m_desktop->m_pFocus, outside);   // no current widget inside
    m_desktop->m_pFocus = layer;               // inside, not a stop: the first stop
    layer->OnChar(&tab);
    EXPECT_EQ(m_desktop->m_pFocus, a);
    layer->OnChar(&tab);
    EXPECT_EQ(m_desktop->m_pFocus, b);
    layer->OnChar(&tab);                       // after the last: stays
    EXPECT_EQ(m_desktop->m_pFocus, b);
    // Escape with no escape-hiding form up to the layer changes nothing.
    SUiEventArgs escape(UI_EVENT_CHAR, 27);
    b->OnChar(&escape);
    EXPECT_TRUE(b->IsVisible());
}

TEST_F(QvUiWidgetTree, EscapeHidesTheNearestEscapeHidingForm) {
    // The form is made by hand because its class exists only in this test. It therefore needs its
    // own AddRef, services and Create, and the matching Release at the end.
    auto* outer = new EscapeForm;
    auto* inner = new EscapeForm;
    outer->AddRef();
    inner->AddRef();
    outer->SetServices(&m_services);
    inner->SetServices(&m_services);
    ASSERT_TRUE(outer->Create(m_factory->NextId()));
    ASSERT_TRUE(inner->Create(m_factory->NextId()));
    QvUiWidget* edit = Make(UI_TYPE_WIDGET, "edt");
    ASSERT_TRUE(outer->AddChild(inner));
    ASSERT_TRUE(inner->AddChild(edit));
    inner->m_bEscapeHide = false;
    SUiEventArgs escape(UI_EVENT_CHAR, 27);
    // The key goes to the edit, and the search climbs from there: the inner form declines, the
    // outer one accepts.
    edit->OnChar(&escape);
    // Asked without ancestors on purpose: with the outer form hidden, a recursive test would
    // report the inner one as hidden as well.
    EXPECT_TRUE(inner->TestFlag(Flag::Show, false));   // not escape-hiding: passed over
    EXPECT_FALSE(outer->TestFlag(Flag::Show, false));
    inner->Release();
    outer->Release();
}

TEST_F(QvUiWidgetTree, HintFillsTheDefaultHintWidget) {
    QvUiWidget* hint = Make(UI_TYPE_WIDGET, "$DefaultHint", {0, 0, 9, 9});
    m_desktop->m_pDefaultHint = hint;
    QvUiWidget* owner = Make(UI_TYPE_WIDGET, "btn", {300, 300, 349, 319});
    owner->SetHintText("Hello");
    EXPECT_EQ(hint->GetText(), "Hello");
    EXPECT_EQ(m_desktop->m_nHideHints, 1);
    owner->SetHintText("Hello");
    // Setting the same text again is no change, so the desktop is not told to hide its hints a
    // second time.
    EXPECT_EQ(m_desktop->m_nHideHints, 1);
    hint->HideNow();
    owner->OnHint();   // no Hint flag: the hint is hidden
    EXPECT_FALSE(hint->IsVisible());
    owner->ModifyFlag(Flag::Hint, 0);
    owner->OnHint();
    EXPECT_TRUE(hint->IsVisible());
    // Sized to the text (5 bytes of 6 pixels) and placed 11 pixels above.
    EXPECT_EQ(hint->GetRect(), (SUiRect{300, 274, 337, 289}));
}

// A hint widget that records the rich texts it is given.
class RichHint final : public QvUiWidget {
public:
    // Records the first text of the first line, or an empty string for null or empty content, so a
    // call without text still leaves an entry.
    void SetRichText(const QvUiRichText* richText) override {
        shown.push_back(richText && !richText->Lines().empty() && !richText->Lines()[0].items.empty()
                            ? richText->Lines()[0].items[0].text
                            : "");
    }
    std::vector<std::string> shown;
};

TEST_F(QvUiWidgetTree, ARichHintIsKeptAsACopyAndShownInsteadOfThePlainText) {
    auto* hint = new RichHint;
    hint->AddRef();
    hint->SetServices(&m_services);
    ASSERT_TRUE(hint->Create(m_factory->NextId()));
    m_desktop->m_pDefaultHint = hint;
    QvUiWidget* owner = Make(UI_TYPE_WIDGET, "btn", {300, 300, 349, 319});
    owner->ModifyFlag(Flag::Hint, 0);
    owner->SetHintText("plain");
    // Setting the plain text may already have raised the counter, so the check further down
    // compares with this value and not with zero.
    const int hidden = m_desktop->m_nHideHints;
    {
        // Gone at the end of the block, before the hint is shown. A widget that kept the pointer
        // would then read freed memory.
        QvUiRichText rich;
        rich.Lines().emplace_back();
        SRichTextItem item;
        item.text = "rich";
        item.color = 0xff112233;
        rich.Lines().back().items.push_back(item);
        owner->SetHintRichText(&rich);
        rich.Lines().clear();   // the owner's copy stays whole
    }
    EXPECT_EQ(m_desktop->m_nHideHints, hidden + 1) << "a new hint hides the old one";
    owner->OnHint();
    EXPECT_TRUE(hint->IsVisible());
    EXPECT_EQ(hint->shown, std::vector<std::string>{"rich"});
    // A copy of the widget has a copy of the rich hint.
    QvUiWidget* copy = Make(UI_TYPE_WIDGET, "copy");
    ASSERT_TRUE(copy->CopyFrom(owner));
    ASSERT_NE(copy->GetHintRichText(), nullptr);
    // Different pointers show that the copy has its own rich hint, so neither widget depends on
    // the other's lifetime.
    EXPECT_NE(copy->GetHintRichText(), owner->GetHintRichText());
    EXPECT_EQ(copy->GetHintRichText()->Lines()[0].items[0].color, 0xff112233u);
    // Cleared, the plain text is the hint again.
    owner->SetHintRichText(nullptr);
    EXPECT_EQ(owner->GetHintRichText(), nullptr);
    owner->OnHint();
    EXPECT_EQ(hint->GetText(), "plain");
    // Still one entry: showing a plain hint does not go through SetRichText.
    EXPECT_EQ(hint->shown.size(), 1u);
    // The desktop has to forget the hint before the last reference goes, or it would keep a
    // pointer to a freed widget.
    m_desktop->m_pDefaultHint = nullptr;
    hint->Release();
}

// Widgets attached, detached and released in many orders: nothing leaks and
// nothing is used after it is freed (ASan).
TEST_F(QvUiWidgetTree, ReferenceCountsHoldInAnyOrder) {
    // The fixed seed draws the same numbers in each run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 60; ++round) {
        std::vector<QvUiWidget*> owned;
        for (int i = 0; i < 8; ++i) owned.push_back(MakeOwned(i % 3 ? UI_TYPE_WIDGET : UI_TYPE_PROGRESS_BAR, "w"));
        // Kept out of the list the steps pick from, so hint widgets are never added as children;
        // they join it just before the release.
        std::vector<QvUiWidget*> hints;
        for (int i = 0; i < 2; ++i) hints.push_back(MakeOwned(UI_TYPE_WIDGET, "hint"));
        auto image = new QvUiRecordingImage("img");
        image->AddRef();
        for (int step = 0; step < 30; ++step) {
            // Both picks come from one list and may be the same widget, so adding or anchoring a
            // widget to itself is exercised too.
            QvUiWidget* a = owned[random() % owned.size()];
            QvUiWidget* b = owned[random() % owned.size()];
            switch (random() % 5) {
                case 0: (void)a->AddChild(b); break;   // an ancestor is refused
                // The parent holds one reference and the owned list another, so a removed widget
                // survives the step and can be picked again.
                case 1: if (b->GetParent()) (void)b->GetParent()->RemoveChild(b->GetId(), false); break;
                case 2: a->SetBackgroundImage(image); break;
                case 3: a->SetHintWidget(hints[random() % hints.size()]); break;
                case 4: a->AddAnchor({SAnchor::LEFT, b->GetPath(), SAnchor::RIGHT, 1, 0}, b); break;
            }
        }
        owned.insert(owned.end(), hints.begin(), hints.end());
        // Parents, children, hint widgets and anchor references are let go in random order, so a
        // widget may lose its owner before or after those that refer to it.
        std::shuffle(owned.begin(), owned.end(), random);
        for (QvUiWidget* w : owned) w->Release();
        image->Release();
        // What the desktop still holds (top-drawn, garbage) goes with it at the end.
        m_desktop->m_pTopRender->Clear();
        // Emptied in each round, so that widgets removed in one round do not stay alive into the
        // next.
        m_desktop->m_pGarbage->Clear();
    }
}

}  // namespace
}  // namespace ui
