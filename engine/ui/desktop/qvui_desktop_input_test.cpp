/*
 * Exercises the desktop's input routing by feeding it mouse, key and character input and checking
 * which widget receives what, in which order, and where focus, capture and drag end up. The
 * Recorder turns events into one line of text, so a test compares the whole sequence at once.
 * Presses carry no position of their own, so each test moves the mouse first. The expected numbers
 * rest on the fixture layout in an 800 by 600 screen, with the windows frmBag and frmMap
 * overlapping in layWorld. Derived fixtures adjust the theme or load a further layout.
 */
#include "qvui_desktop.h"

#include "qv_sys_window.h"
#include "qv_test_log.h"
#include "qvui_desktop_drive.h"
#include "qvui_desktop_test_util.h"
#include "qvui_editbox.h"
#include "qvui_input_box.h"
#include "qvui_media_frame.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"
#include "qvui_xml_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

// Records the events of the widgets it is attached to, as "event:path".
struct Recorder : IUiEventReceiver {
    // In order of arrival; tests clear it between steps to look at one step alone.
    std::vector<std::string> seen;
    // A missing sender is noted with an empty path instead of being followed.
    void Note(const char* what, QvUiWidget* sender) { seen.push_back(std::string(what) + ":" + (sender ? sender->GetPath() : "")); }
    void OnLClick(QvUiWidget* s, SUiEventArgs*) { Note("click", s); }
    void OnRClick(QvUiWidget* s, SUiEventArgs*) { Note("rclick", s); }
    void OnDown(QvUiWidget* s, SUiEventArgs*) { Note("down", s); }
    void OnUp(QvUiWidget* s, SUiEventArgs*) { Note("up", s); }
    void OnEnter(QvUiWidget* s, SUiEventArgs*) { Note("enter", s); }
    void OnLeave(QvUiWidget* s, SUiEventArgs*) { Note("leave", s); }
    void OnDragBegin(QvUiWidget* s, SUiEventArgs*) { Note("dragbegin", s); }
    void OnDragEnd(QvUiWidget* s, SUiEventArgs*) { Note("dragend", s); }
    void OnDragIn(QvUiWidget* s, SUiEventArgs* a) {
        Note("dragin", s);
        auto* dragged = a->GetPointer<QvUiWidget>(0);
        seen.push_back("dragged:" + dragged->GetPath());   // reads the dropped widget
    }
    // Notes the byte as a decimal number, so the halves of a double-byte character can be told
    // apart and stay readable.
    void OnChar(QvUiWidget* s, SUiEventArgs* a) { seen.push_back("char:" + s->GetPath() + ":" + std::to_string(a->GetInt(0))); }
    void OnFocusGot(QvUiWidget* s, SUiEventArgs*) { Note("focus", s); }
    // Down and up are those of the left button only; the right button shows up as "rclick" and
    // nothing else.
    void Watch(QvUiWidget* w) {
        w->EventLClick.Attach(UiDelegate(this, &Recorder::OnLClick));
        w->EventRClick.Attach(UiDelegate(this, &Recorder::OnRClick));
        w->EventLButtonDown.Attach(UiDelegate(this, &Recorder::OnDown));
        w->EventLButtonUp.Attach(UiDelegate(this, &Recorder::OnUp));
        w->EventMouseEnter.Attach(UiDelegate(this, &Recorder::OnEnter));
        w->EventMouseLeave.Attach(UiDelegate(this, &Recorder::OnLeave));
        w->EventDragBegin.Attach(UiDelegate(this, &Recorder::OnDragBegin));
        w->EventDragEnd.Attach(UiDelegate(this, &Recorder::OnDragEnd));
        w->EventDragIn.Attach(UiDelegate(this, &Recorder::OnDragIn));
        w->EventChar.Attach(UiDelegate(this, &Recorder::OnChar));
        w->EventFocusGot.Attach(UiDelegate(this, &Recorder::OnFocusGot));
    }
    // A blank follows each entry, the last one too, so expected strings must end in a blank.
    std::string Text() const {
        std::string out;
        for (const std::string& s : seen) out += s + " ";
        return out;
    }
};

class QvUiRouting : public UiDesktopTest {
protected:
    // The assertion stops a test whose desktop did not start, before it looks up any widget.
    void SetUp() override {
        UiDesktopTest::SetUp();
        ASSERT_TRUE(Start());
    }
    // Moves the mouse for real, because the hit test reads the stored position; that also changes
    // the highlight and sends enter and leave events. It asks HitTest itself, so neither modal
    // windows nor a missing Pick flag narrow the answer.
    QvUiWidget* Hit(int32_t x, int32_t y, uint32_t mask = Flag::MouseEvent, const std::vector<int32_t>* excluded = nullptr,
                    QvUiWidget** layer = nullptr) {
        (void)m_desktop->OnMouseMove(x, y);
        QvUiWidget* hit = nullptr;
        if (!m_desktop->HitTest(&hit, layer, mask, excluded, nullptr)) return nullptr;
        // The returned pointer is only borrowed after this, and good as long as the parent keeps
        // the widget.
        hit->Release();   // held by its parent
        return hit;
    }
    void MoveTo(const char* path) {
        const SUiPoint p = Centre(path);
        (void)m_desktop->OnMouseMove(p.x, p.y);
    }
};

// Walks the search order from the back to the front: with no window focused the layer decides,
// then the focus puts frmBag over frmMap at the same point, then the popup menu covers both.
TEST_F(QvUiRouting, HitTestOrderWithOverlappingWidgets) {
    // frmBag (100,100)-(299,249) lies under frmMap (200,150)-(399,299) in layWorld.
    const SUiPoint overlap{250, 200};
    QvUiWidget* layer = nullptr;
    EXPECT_EQ(Hit(overlap.x, overlap.y, Flag::MouseEvent, nullptr, &layer), W("layWorld.frmMap"));
    // A layer is reported because no window has been focused yet, so the hit comes from the layer
    // step.
    EXPECT_EQ(layer, W("layWorld"));
    EXPECT_EQ(Hit(250, 120), W("layWorld.frmBag")) << "only frmBag there";
    EXPECT_EQ(Hit(115, 115), W("layWorld.frmBag.btnA")) << "the deepest widget";
    EXPECT_EQ(Hit(25, 525), W("wgtLoose")) << "the Widgets list comes last";
    EXPECT_EQ(Hit(700, 50), nullptr) << "a layer itself is never hit";

    // The focused window is searched before the layers.
    Click("layWorld.frmBag.btnA");
    // The button is not Active, so its click focuses the window around it.
    ASSERT_EQ(m_desktop->GetFocusWidget(), W("layWorld.frmBag"));
    EXPECT_EQ(Hit(overlap.x, overlap.y), W("layWorld.frmBag"));
    // A visible popup menu comes first of all.
    (void)m_desktop->OnMouseMove(240, 190);
    m_desktop->ShowPopupMenu();
    // Opened at (240, 190) and 100 by 60 in size, the menu covers x 240 to 339 and y 190 to 249,
    // which takes in this point.
    EXPECT_EQ(Hit(250, 200), W("$laySystem.$PopupMenu"));
    W("$laySystem.$PopupMenu")->HideNow();
    // Excluded layers are passed over.
    const std::vector<int32_t> excluded{W("layWorld")->GetId()};
    // frmBag is still in the recent windows from its click and is hit there first; the exclusion
    // has to drop that hit as well as skip the layer.
    EXPECT_EQ(Hit(250, 200, Flag::MouseEvent, &excluded), nullptr);
    EXPECT_EQ(Hit(25, 525, Flag::MouseEvent, &excluded), W("wgtLoose"));
}

// The first half pins the full order of one click; the second shows that the release follows the
// capture while the click needs the mouse back on the pressed widget.
TEST_F(QvUiRouting, ClickFiresDownUpAndClickAndMovesTheFocus) {
    Recorder rec;
    rec.Watch(W("layWorld.frmBag"));
    rec.Watch(W("layWorld.frmBag.btnA"));
    MoveTo("layWorld.frmBag.btnA");
    EXPECT_TRUE(m_desktop->OnMouseDown(1));
    EXPECT_EQ(m_desktop->GetCaptureWidget(), W("layWorld.frmBag.btnA"));
    EXPECT_TRUE(m_desktop->OnMouseUp(1));
    EXPECT_EQ(m_desktop->GetCaptureWidget(), nullptr);
    // The enter comes from the move. The focus arrives before the press event, so a press handler
    // already finds its window focused.
    EXPECT_EQ(rec.Text(), "enter:layWorld.frmBag.btnA focus:layWorld.frmBag down:layWorld.frmBag.btnA "
                          "up:layWorld.frmBag.btnA click:layWorld.frmBag.btnA ");
    // Releasing elsewhere is no click.
    rec.seen.clear();
    MoveTo("layWorld.frmBag.btnA");
    (void)m_desktop->OnMouseDown(1);
    (void)m_desktop->OnMouseMove(150, 200);
    (void)m_desktop->OnMouseUp(1);
    // No second enter and no focus event at the start, since the mouse had not left the button and
    // the window still had the focus. The release goes to the button although the mouse is over
    // frmBag at (150, 200).
    EXPECT_EQ(rec.Text(), "down:layWorld.frmBag.btnA leave:layWorld.frmBag.btnA enter:layWorld.frmBag "
                          "up:layWorld.frmBag.btnA ");
}

TEST_F(QvUiRouting, UnpickableWidgetsAndEmptySpace) {
    // ModifyFlag takes the flags to add first and those to remove second.
    W("layWorld.frmMap")->ModifyFlag(0, Flag::Pick);
    m_desktop->ShowPopupMenu();
    ASSERT_TRUE(W("$laySystem.$PopupMenu")->IsVisible());
    (void)m_desktop->OnMouseMove(350, 280);   // only frmMap, which lacks Pick
    // Nothing is captured, so the press answers false and can be used by whatever lies behind the
    // user interface.
    EXPECT_FALSE(m_desktop->OnMouseDown(1));
    EXPECT_EQ(m_desktop->GetCaptureWidget(), nullptr);
    EXPECT_FALSE(W("$laySystem.$PopupMenu")->IsVisible()) << "a click on nothing hides the popup";
    // With neither a capture nor a modal window there is nothing that could consume the release.
    EXPECT_FALSE(m_desktop->OnMouseUp(1));
}

// Checks the call that decides whether a widget is in the way of the mouse. A widget in the
// excluded container is looked through, not treated as empty space, so the window below it is
// found.
TEST_F(QvUiRouting, WidgetUnderMouseSkipsTheExcludedContainerAndNeedsTheMask) {
    // What the world asks before it takes the mouse: Pick, MouseEvent and MouseMove.
    constexpr uint32_t WORLD_MASK = Flag::Pick | Flag::MouseEvent | Flag::MouseMove;
    // The container starts with one reference owned by the test, which is given back at the end.
    QvUiWidgetContainer* letThrough = QvUiWidgetContainer::CreateContainer();
    ASSERT_TRUE(letThrough->AddWidget(W("layWorld.frmMap")));
    struct Case {
        int32_t x, y;
        QvUiWidgetContainer* excluded;
        QvUiWidget* expected;   // null: nothing under the mouse
        const char* why;
    };
    const Case cases[] = {
        {350, 280, nullptr, W("layWorld.frmMap"), "a window"},
        {350, 280, letThrough, nullptr, "a window that lets the mouse through"},
        {250, 200, letThrough, W("layWorld.frmBag"), "the window below the one let through"},
        {115, 115, letThrough, W("layWorld.frmBag.btnA"), "the deepest widget"},
        {25, 525, nullptr, nullptr, "the loose widget takes no mouse moves"},
        {700, 50, nullptr, nullptr, "open space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        (void)m_desktop->OnMouseMove(c.x, c.y);
        QvUiWidget* out = nullptr;
        QvUiWidget* layer = nullptr;
        // On success `out` arrives with a reference, released below once it has been compared.
        EXPECT_EQ(m_desktop->GetWidgetUnderMouse(&out, &layer, WORLD_MASK, nullptr, c.excluded), c.expected != nullptr);
        EXPECT_EQ(out, c.expected);
        if (out) {
            // No window is ever focused in this test, so each hit comes through the layer search
            // and reports its layer.
            EXPECT_EQ(layer, W("layWorld"));
            out->Release();
        }
        // Without outputs nothing is kept.
        EXPECT_EQ(m_desktop->GetWidgetUnderMouse(nullptr, nullptr, WORLD_MASK, nullptr, c.excluded),
                  c.expected != nullptr);
    }
    letThrough->Release();
}

// The press is delivered and captured as usual; only the answer changes. OnMouseUp sets the
// handled flag again at its start, so the release answers true.
TEST_F(QvUiRouting, HandlerClearingInputHandledPassesTheClickOn) {
    struct Clear : IUiEventReceiver {
        QvUiDesktop* desktop;
        void OnDown(QvUiWidget*, SUiEventArgs*) { desktop->SetInputHandled(false); }
    } clear;
    // Set before the mouse is touched, as the handler uses the pointer without checking it.
    clear.desktop = m_desktop.get();
    W("layWorld.frmBag.btnA")->EventLButtonDown.Attach(UiDelegate(&clear, &Clear::OnDown));
    MoveTo("layWorld.frmBag.btnA");
    EXPECT_FALSE(m_desktop->OnMouseDown(1));
    EXPECT_TRUE(m_desktop->OnMouseUp(1));
}

// With a modal box open, other windows swallow the mouse without hearing of it, while open space
// still answers false.
TEST_F(QvUiRouting, ModalInputBoxBlocksTheRest) {
    Recorder rec;
    rec.Watch(W("layWorld.frmMap"));
    QvUiInputBox* box = m_desktop->CreateInputBox();
    ASSERT_NE(box, nullptr);
    box->ShowModal("Name?", "Caption", "abc", true, true);
    ASSERT_TRUE(m_desktop->GetModalWidgets()->Contains(box->GetFrame()->GetId()));
    // frmMap at (380, 290) lies outside the box (200,150)-(599,349)? no: pick a point of frmMap outside it.
    (void)m_desktop->OnMouseMove(150, 120);   // frmBag, not modal
    EXPECT_TRUE(m_desktop->OnMouseDown(1)) << "consumed";
    EXPECT_TRUE(m_desktop->OnMouseUp(1));
    // The press was consumed without a capture, and only a captured widget can move the focus.
    EXPECT_EQ(m_desktop->GetFocusWidget(), box->GetEditBox()) << "the focus stays in the box";
    (void)m_desktop->OnMouseMove(700, 50);   // nothing there
    EXPECT_FALSE(m_desktop->OnMouseDown(1));
    EXPECT_FALSE(m_desktop->OnMouseUp(1));
    EXPECT_EQ(rec.Text(), "");
    // The box's own buttons work.
    int oks = 0;
    struct Ok : IUiEventReceiver {
        int* n;
        // A wrong event code adds 100, so a count of 1 below proves one event with the right code
        // in a single number.
        void OnOk(QvUiWidget*, SUiEventArgs* a) { *n += a->m_nCode == UI_EVENT_INPUT_CONFIRMED ? 1 : 100; }
    } ok;
    ok.n = &oks;
    box->EventOk.Attach(UiDelegate(&ok, &Ok::OnOk));
    // Five pixels in from the corner lies inside the button, wherever the layout put it.
    const SUiRect r = box->GetOkButton()->GetRect();
    (void)m_desktop->OnMouseMove(r.left + 5, r.top + 5);
    (void)m_desktop->OnMouseDown(1);
    (void)m_desktop->OnMouseUp(1);
    EXPECT_EQ(oks, 1);
    EXPECT_TRUE(box->IsOkPressed());
    EXPECT_EQ(box->GetText(), "abc");
    EXPECT_FALSE(box->IsFrameVisible());
    EXPECT_EQ(m_desktop->GetModalWidgets()->GetCount(), 0);
    // A closed box lives until the next update, so its state is read before this line and `box`
    // must not be used after it.
    m_desktop->Update(16);
    EXPECT_EQ(m_desktop->GetInputBoxCount(), 0u) << "deleted once hidden";
}

// Keys reach the box as characters through its edit box, the key input widget. Closing is reported
// once in each case, also for Escape, which counts as neither Ok nor Cancel.
TEST_F(QvUiRouting, InputBoxButtonsAndKeys) {
    struct Counts : IUiEventReceiver {
        int ok = 0, cancel = 0, closed = 0;
        void OnOk(QvUiWidget*, SUiEventArgs*) { ++ok; }
        void OnCancel(QvUiWidget*, SUiEventArgs*) { ++cancel; }
        void OnClosed(QvUiWidget*, SUiEventArgs*) { ++closed; }
    };
    struct Case {
        const char* name;
        bool showOk, showCancel;
        // The character code that is sent: 13 for Enter, 27 for Escape.
        uint8_t key;
        int ok, cancel;
    };
    const Case cases[] = {
        {"only Cancel: Enter cancels", false, true, 13, 0, 1},
        {"both: Enter is Ok", true, true, 13, 1, 0},
        {"Escape fires neither", true, true, 27, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvUiInputBox* box = m_desktop->CreateInputBox();
        ASSERT_NE(box, nullptr);
        // Made anew for each box, so the counts of one case cannot leak into the next.
        Counts counts;
        box->EventOk.Attach(UiDelegate(&counts, &Counts::OnOk));
        box->EventCancel.Attach(UiDelegate(&counts, &Counts::OnCancel));
        box->EventClosed.Attach(UiDelegate(&counts, &Counts::OnClosed));
        box->ShowModal("message", "caption", "", c.showOk, c.showCancel);
        // Frame (200,150)-(599,349), W 400; buttons 80 wide.
        const int32_t top = box->GetOkButton()->GetRect().top;
        // Two buttons are centred a quarter of the width in from each side: 200 + 100 - 40 = 260
        // and 599 - 100 - 40 = 459. A single button is centred at half the width: 200 + 200 - 40 =
        // 360.
        if (c.showOk && c.showCancel) {
            EXPECT_EQ(box->GetOkButton()->GetRect().left, 200 + 100 - 40);
            EXPECT_EQ(box->GetCancelButton()->GetRect().left, 599 - 100 - 40);
        } else {
            EXPECT_EQ(box->GetCancelButton()->GetRect().left, 200 + 200 - 40);
            EXPECT_EQ(box->GetCancelButton()->GetRect().top, top);
        }
        EXPECT_EQ(box->GetMessageBox()->GetText(), "message");
        ASSERT_EQ(m_desktop->GetKeyInputWidget(), box->GetEditBox());
        // True because the character was delivered, although its handler closed the box.
        EXPECT_TRUE(m_desktop->OnChar(c.key));
        EXPECT_EQ(counts.ok, c.ok);
        EXPECT_EQ(counts.cancel, c.cancel);
        EXPECT_EQ(counts.closed, 1);
        EXPECT_FALSE(box->IsFrameVisible());
        // Deletes the box while `counts`, which its events point to, still exists.
        m_desktop->Update(16);
        EXPECT_EQ(m_desktop->GetInputBoxCount(), 0u);
    }
}

// A drag started by a click stays on the pointer with no button held. The next left click drops it
// on a widget with DragIn; a right click cancels it.
TEST_F(QvUiRouting, DragByClickingDropsOnTheNextReleaseOrCancels) {
    QvUiWidget* source = W("layWorld.frmBag.btnA");
    source->ModifyFlag(Flag::DragOutClick, 0);
    QvUiWidget* target = W("layWorld.frmMap");
    target->ModifyFlag(Flag::DragIn, 0);
    Recorder rec;
    rec.Watch(source);
    rec.Watch(target);
    struct DesktopEnd : IUiEventReceiver {
        int n = 0;
        void OnEnd(QvUiWidget*, SUiEventArgs*) { ++n; }
    } desktopEnd;
    m_desktop->GetDragEndEvent().Attach(UiDelegate(&desktopEnd, &DesktopEnd::OnEnd));

    // The release over a DragOutClick widget starts the drag, and the drag is not marked as begun
    // by moving.
    Click("layWorld.frmBag.btnA");
    EXPECT_EQ(m_desktop->GetDragWidget(), source);
    (void)m_desktop->OnMouseMove(350, 280);   // frmMap, clear of frmBag
    EXPECT_EQ(m_desktop->GetCaptureWidget(), nullptr) << "no button held";
    (void)m_desktop->OnMouseDown(1);
    EXPECT_TRUE(m_desktop->OnMouseUp(1));
    EXPECT_EQ(m_desktop->GetDragWidget(), nullptr);
    // Both entries together show that the target was told and that the dragged widget could still
    // be read in the handler.
    EXPECT_NE(rec.Text().find("dragin:layWorld.frmMap dragged:layWorld.frmBag.btnA"), std::string::npos) << rec.Text();

    // A right release cancels: only the desktop's drag-end event fires.
    rec.seen.clear();
    Click("layWorld.frmBag.btnA");
    ASSERT_EQ(m_desktop->GetDragWidget(), source);
    (void)m_desktop->OnMouseMove(350, 280);
    (void)m_desktop->OnMouseDown(2);
    // Button 2 is the right one; its release ends the drag although frmMap would take the drop.
    EXPECT_TRUE(m_desktop->OnMouseUp(2));
    EXPECT_EQ(m_desktop->GetDragWidget(), nullptr);
    // Counted since the start of the test, so 1 also shows that the earlier drop did not raise
    // this event.
    EXPECT_EQ(desktopEnd.n, 1);
    // The source is watched too, so this proves that its own drag-end event stays silent on a
    // cancel.
    EXPECT_EQ(rec.Text().find("dragend"), std::string::npos) << rec.Text();
}

// One press does it all: leaving the pressed button starts the drag, and releasing over a widget
// with DragIn ends it there.
TEST_F(QvUiRouting, DragByMovingDropsWhereReleasedOnATarget) {
    QvUiWidget* source = W("layWorld.frmBag.btnA");
    source->ModifyFlag(Flag::DragOutLeave, 0);
    QvUiWidget* target = W("layWorld.frmMap");
    target->ModifyFlag(Flag::DragIn, 0);
    Recorder rec;
    rec.Watch(target);
    MoveTo("layWorld.frmBag.btnA");
    (void)m_desktop->OnMouseDown(1);
    (void)m_desktop->OnMouseMove(150, 200);   // off the button, still in frmBag
    // The highlight went from the button to frmBag while the button stayed captured; that
    // difference is what starts a DragOutLeave drag.
    EXPECT_EQ(m_desktop->GetDragWidget(), source);
    EXPECT_EQ(m_desktop->GetCaptureWidget(), source) << "the capture lasts the whole press";
    (void)m_desktop->OnMouseMove(350, 280);
    (void)m_desktop->OnMouseUp(1);
    EXPECT_EQ(m_desktop->GetDragWidget(), nullptr) << "released on a widget that takes drops";
    // The target gets no down, up or click, since the capture belonged to the source and the drop
    // used up the release.
    EXPECT_EQ(rec.Text(), "enter:layWorld.frmMap dragin:layWorld.frmMap dragged:layWorld.frmBag.btnA ");
}

// The counterpart without a target that takes drops: the release leaves the drag running, and the
// next press turns it into a drag that any left release can drop.
TEST_F(QvUiRouting, DragByMovingReleasedElsewhereDropsOnTheNextClick) {
    QvUiWidget* source = W("layWorld.frmBag.btnA");
    source->ModifyFlag(Flag::DragOutLeave, 0);
    QvUiWidget* target = W("layWorld.frmMap");
    Recorder rec;
    rec.Watch(target);
    MoveTo("layWorld.frmBag.btnA");
    (void)m_desktop->OnMouseDown(1);
    (void)m_desktop->OnMouseMove(350, 280);   // over frmMap, which takes no drops
    (void)m_desktop->OnMouseUp(1);
    // The release went to the captured source; the drag was left alone because frmMap has no
    // DragIn yet.
    EXPECT_EQ(m_desktop->GetDragWidget(), source) << "nothing there takes it: it stays on the pointer";
    target->ModifyFlag(Flag::DragIn, 0);
    (void)m_desktop->OnMouseDown(1);
    (void)m_desktop->OnMouseUp(1);
    // The press cleared the mark of a drag begun by moving, so this release counts as the drop.
    EXPECT_EQ(m_desktop->GetDragWidget(), nullptr);
    EXPECT_NE(rec.Text().find("dragin:layWorld.frmMap"), std::string::npos) << rec.Text();
}

// Shows that OnMouseUp holds the dragged widget itself during the drop, after it has given up the
// drag's reference.
TEST_F(QvUiRouting, DroppedWidgetLivesThroughOnDragInWithoutAnotherOwner) {
    // A widget only the drag holds (removed from its window while dragged).
    QvUiWidget* loose = m_desktop->GetFactory()->CreateWidget(UI_TYPE_WIDGET, "itmSword");
    ASSERT_NE(loose, nullptr);
    // Kept as a number, because after the drop the pointer may no longer be used to ask the
    // widget.
    const int32_t id = loose->GetId();
    m_desktop->BeginDrag(loose);
    // Gives up the creation reference, leaving the drag as the only owner.
    loose->Release();
    QvUiWidget* target = W("layWorld.frmMap");
    target->ModifyFlag(Flag::DragIn, 0);
    struct Drop : IUiEventReceiver {
        QvUiWidgetFactory* factory;
        int32_t id;
        std::string seen;
        void On(QvUiWidget*, SUiEventArgs* a) {
            // Still registered as live: its last reference has not gone yet.
            seen = factory->FindLiveWidget(id, nullptr) ? a->GetPointer<QvUiWidget>(0)->GetPath() : "released";
        }
    } drop;
    drop.factory = m_desktop->GetFactory();
    drop.id = id;
    target->EventDragIn.Attach(UiDelegate(&drop, &Drop::On));
    (void)m_desktop->OnMouseMove(350, 280);
    (void)m_desktop->OnMouseDown(1);
    (void)m_desktop->OnMouseUp(1);
    EXPECT_EQ(drop.seen, "itmSword");
    EXPECT_EQ(m_desktop->GetDragWidget(), nullptr);
    // The last hold ended with OnMouseUp, so the factory no longer knows the id.
    EXPECT_FALSE(m_desktop->GetFactory()->FindLiveWidget(id, nullptr)) << "released after the drop";
}

// Tab is not handled by the desktop: the focused widget passes the character to its window, which
// moves on to the next tab stop. Key input has to follow the focus, or the next character would
// land in the first box.
TEST_F(QvUiRouting, TabMovesTheFocusAndTheKeyInputAlong) {
    QvUiWidget* form = W("layWorld.frmBag");
    QvUiWidget* first = m_desktop->GetFactory()->CreateWidget(UI_TYPE_WIDGET, "edtFirst");
    QvUiWidget* second = m_desktop->GetFactory()->CreateWidget(UI_TYPE_WIDGET, "edtSecond");
    for (QvUiWidget* edit : {first, second}) {
        ASSERT_TRUE(form->AddChild(edit));
        // The window holds its own reference to the child, so the one from creation is given back.
        edit->Release();
        // Each flag is needed: MouseEvent to be clicked, Active to take the focus, KeyboardEvent
        // to become the key input widget.
        edit->ModifyFlag(Flag::KeyboardEvent | Flag::Active | Flag::MouseEvent, 0);
        // The order of these calls is the order in which Tab walks.
        form->AddTabStop(edit);
    }
    first->SetRect({120, 200, 179, 219}, true, false, false);
    second->SetRect({190, 200, 249, 219}, true, false, false);
    // Edit boxes hand the keys they do not use to their window.
    struct Forward : IUiEventReceiver {
        QvUiWidget* form;
        // Stands in for an edit box by handing on each character, Tab (9) among them.
        void OnChar(QvUiWidget*, SUiEventArgs* a) { form->OnChar(a); }
    } forward;
    forward.form = form;
    first->EventChar.Attach(UiDelegate(&forward, &Forward::OnChar));
    second->EventChar.Attach(UiDelegate(&forward, &Forward::OnChar));
    Click("layWorld.frmBag.edtFirst");
    EXPECT_EQ(m_desktop->GetFocusWidget(), first);
    EXPECT_EQ(m_desktop->GetKeyInputWidget(), first);
    EXPECT_TRUE(m_desktop->OnChar(9));
    EXPECT_EQ(m_desktop->GetFocusWidget(), second);
    EXPECT_EQ(m_desktop->GetKeyInputWidget(), second);
    // Keys go to the key input widget while it is visible.
    Recorder rec;
    rec.Watch(second);
    EXPECT_TRUE(m_desktop->OnChar('x'));
    // 'x' is 120, and it arrives at the second box only because key input moved with the focus.
    EXPECT_EQ(rec.Text(), "char:layWorld.frmBag.edtSecond:120 ");
    EXPECT_TRUE(m_desktop->OnKeyDown(65));
    second->HideNow();
    // A hidden widget is passed over at once, even though it is still registered until the next
    // update.
    EXPECT_FALSE(m_desktop->OnKeyDown(65));
    EXPECT_FALSE(m_desktop->OnPaste("text"));
    m_desktop->Update(16);
    EXPECT_EQ(m_desktop->GetKeyInputWidget(), nullptr) << "a hidden key input widget is dropped";
}

// Each case lists the bytes sent, the answer to each one, and the events seen. A lead byte answers
// false because it is only stored; the byte after it brings both out together, whatever it is.
TEST_F(QvUiRouting, DoubleByteCharactersArriveWhole) {
    QvUiWidget* edit = W("layWorld.frmBag");
    edit->ModifyFlag(Flag::KeyboardEvent, 0);
    // Taking the focus away first matters: focusing a widget that already has the focus returns
    // early and would not make it the key input widget.
    m_desktop->SetFocusWidget(nullptr);
    m_desktop->SetFocusWidget(edit);
    ASSERT_EQ(m_desktop->GetKeyInputWidget(), edit);
    Recorder rec;
    rec.Watch(edit);
    const struct {
        std::vector<uint8_t> bytes;
        std::vector<bool> answers;
        const char* seen;
    } cases[] = {
        {{'a'}, {true}, "char:layWorld.frmBag:97 "},
        {{0xC4, 0xE3}, {false, true}, "char:layWorld.frmBag:196 char:layWorld.frmBag:227 "},
        {{0xC4, 0}, {false, true}, "char:layWorld.frmBag:196 "},   // a lone lead byte goes alone
        {{0x80}, {true}, "char:layWorld.frmBag:128 "},   // not a lead byte of the code page
        {{0xC4, 'b'}, {false, true}, "char:layWorld.frmBag:196 char:layWorld.frmBag:98 "},
    };
    for (const auto& c : cases) {
        rec.seen.clear();
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(m_desktop->OnChar(c.bytes[i]), c.answers[i]) << i;
        EXPECT_EQ(rec.Text(), c.seen);
    }
}

// Runs the real path from the window's event queue through UiRouteSysEvent to the widgets,
// including the change from UTF-8 text to GBK bytes.
TEST_F(QvUiRouting, PlatformEventsFromTheWindowAreRouted) {
    QvSysWindow* window = qvSysWindowCreate("ui", 800, 600, QV_SYS_WINDOW_HIDDEN);
    if (!window) GTEST_SKIP() << "no video driver here";
    QvSysEvent e;
    // Empties the queue of whatever creating the window put there, so the answers below belong to
    // the pushed events alone.
    while (qvSysWindowPollEvent(window, e)) {}
    QvUiWidget* bag = W("layWorld.frmBag");
    bag->ModifyFlag(Flag::KeyboardEvent, 0);
    Recorder rec;
    rec.Watch(bag);
    rec.Watch(W("layWorld.frmBag.btnA"));
    const SUiPoint p = Centre("layWorld.frmBag.btnA");
    qv_sys_test::PushMouseMotion(window, p.x, p.y, 0);
    qv_sys_test::PushMouseButton(window, p.x, p.y, QV_SYS_BUTTON_LEFT, true);
    qv_sys_test::PushMouseButton(window, p.x, p.y, QV_SYS_BUTTON_LEFT, false);
    qv_sys_test::PushText(window, "\xE4\xBD\xA0");   // U+4F60, GBK C4 E3
    std::vector<bool> answers;
    while (qvSysWindowPollEvent(window, e)) answers.push_back(UiRouteSysEvent(*m_desktop, e));
    qvSysWindowDestroy(window);
    // Move, press and release answer true. The one typed character comes out as two records: its
    // lead byte is held back and answers false, the second byte answers true.
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false, true}));
    EXPECT_EQ(rec.Text(), "enter:layWorld.frmBag.btnA focus:layWorld.frmBag down:layWorld.frmBag.btnA "
                          "up:layWorld.frmBag.btnA click:layWorld.frmBag.btnA char:layWorld.frmBag:196 "
                          "char:layWorld.frmBag:227 ");
}

// Edit boxes need a real scroll-bar template: the fixture theme's, with its
// "$AutoSbv" made a vertical scroll bar.
class QvUiEditRouting : public UiDesktopTest {
protected:
    // The theme is rewritten inside the test's own directory before the desktop starts, because
    // Start loads it from there.
    void SetUp() override {
        UiDesktopTest::SetUp();
        std::string theme = qv_test::ReadFileText(qv_test::FixturePath("theme/Default/theme.xml"));
        const std::string plain = "<Widget Name=\"$AutoSbv\"";
        // The searched text must occur in the theme; if it did not, replace would throw on the
        // position and the test would fail here.
        theme.replace(theme.find(plain), plain.size(), "<ScrollBarV Name=\"$AutoSbv\"");
        ASSERT_TRUE(qv_test::WriteFile(m_dir / "theme/Default/theme.xml", theme));
        ASSERT_TRUE(Start(DefaultStartFile(), m_dir / "theme/"));
    }
};

// An input method's text reaches an edit box only when it is committed, as
// characters through the routing, and stops at the box's limit before a
// double-byte character that does not fit whole.
TEST_F(QvUiEditRouting, InputMethodTextKeepsTheEditLimit) {
    // The limit counts bytes: "a" takes 1 and two double-byte characters 4, which fills the 5
    // exactly.
    ASSERT_TRUE(m_desktop->GetXmlLoader()->LoadFromString(
        "<Ui><Layer Name=\"layIme\"><EditBox Name=\"edt\" Location=\"10,10,200,24\" MaxChar=\"5\" "
        "KeyboardEvent=\"true\"/></Layer></Ui>",
        nullptr));
    auto* edit = dynamic_cast<QvUiEditBox*>(W("layIme.edt"));
    ASSERT_NE(edit, nullptr);
    m_desktop->SetFocusWidget(edit);
    ASSERT_EQ(m_desktop->GetKeyInputWidget(), edit);
    QvSysWindow* window = qvSysWindowCreate("ui", 800, 600, QV_SYS_WINDOW_HIDDEN);
    if (!window) GTEST_SKIP() << "no video driver here";
    // Drains the queue completely, so each check below sees the effect of everything pushed so
    // far.
    const auto route = [&] {
        for (QvSysEvent e; qvSysWindowPollEvent(window, e);) (void)UiRouteSysEvent(*m_desktop, e);
    };
    route();
    // "a" and U+4F60 U+597D U+4E16 (GBK C4E3 BAC3 CAC0): the third does not fit.
    qv_sys_test::PushEditing(window, "a\xE4\xBD\xA0", 2);
    route();
    // Copied now and compared only at the end, because later input changes the box and the window
    // is destroyed before any check can stop the test.
    const std::string composing = edit->GetText();
    qv_sys_test::PushText(window, "a\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96");
    route();
    const std::string committed = edit->GetText();
    // A single byte is tried as well, to show that the box is full and not just one byte short of
    // a double-byte character.
    qv_sys_test::PushText(window, "b");
    route();
    qvSysWindowDestroy(window);
    EXPECT_EQ(composing, "") << "a composition in progress is not text yet";
    EXPECT_EQ(committed, "a\xC4\xE3\xBA\xC3");
    EXPECT_EQ(edit->GetText(), "a\xC4\xE3\xBA\xC3") << "full";
}

// The hint belongs to the highlighted widget: entering the button shows its text in the default
// hint widget, and moving to open space hides it and clears the owner.
TEST_F(QvUiRouting, HintsFollowTheHighlight) {
    QvUiWidget* button = W("layWorld.frmBag.btnA");
    button->ModifyFlag(Flag::Hint, 0);
    button->SetHintText("A bag");
    QvUiWidget* hint = m_desktop->GetDefaultHintWidget();
    MoveTo("layWorld.frmBag.btnA");
    EXPECT_EQ(m_desktop->GetHintOwner(), button);
    EXPECT_TRUE(hint->IsVisible());
    EXPECT_EQ(hint->GetText(), "A bag");
    (void)m_desktop->OnMouseMove(700, 50);
    EXPECT_EQ(m_desktop->GetHintOwner(), nullptr);
    EXPECT_FALSE(hint->IsVisible());
}

// The button under the mouse lacks MouseWheel, so the event climbs to the window around it.
TEST_F(QvUiRouting, WheelGoesToTheNearestWidgetThatTakesIt) {
    struct Wheel : IUiEventReceiver {
        std::string who;
        void On(QvUiWidget* s, SUiEventArgs*) { who += s->GetPath() + " "; }
    } wheel;
    QvUiWidget* bag = W("layWorld.frmBag");
    bag->ModifyFlag(Flag::MouseWheel, 0);
    bag->EventMouseWheel.Attach(UiDelegate(&wheel, &Wheel::On));
    (void)m_desktop->OnMouseMove(700, 50);
    // The move to open space cleared the highlight, and without one the wheel is not consumed.
    EXPECT_FALSE(m_desktop->OnMouseWheel(-120, 700, 50)) << "no highlight";
    MoveTo("layWorld.frmBag.btnA");
    // The position (0, 0) is far from the button on purpose: the receiver comes from the
    // highlight, not from these coordinates.
    EXPECT_TRUE(m_desktop->OnMouseWheel(-120, 0, 0));
    EXPECT_EQ(wheel.who, "layWorld.frmBag ");
}

// Near the corner the menu flips to the other side of the mouse on both axes and ends one pixel
// short of it, at 778 and 588.
TEST_F(QvUiRouting, PopupMenuNearTheCornerOpensAboveAndLeft) {
    QvUiWidget* popup = W("$laySystem.$PopupMenu");   // 100 x 60
    (void)m_desktop->OnMouseMove(780, 590);
    m_desktop->ShowPopupMenu();
    EXPECT_EQ(popup->GetRect(), (SUiRect{679, 529, 778, 588}));
    EXPECT_EQ(m_desktop->GetFocusWidget(), popup);
    (void)m_desktop->OnMouseMove(10, 20);
    m_desktop->ShowPopupMenu();
    // Here 10 + 100 and 20 + 60 fit the screen, so the menu's corner sits at the mouse. The right
    // and bottom values are inclusive, hence 109 and 79.
    EXPECT_EQ(popup->GetRect(), (SUiRect{10, 20, 109, 79}));
}

// Focuses twelve windows in turn, which leaves frm2 to frm11 in the list, and then goes back to an
// older one.
TEST_F(QvUiRouting, RecentWindowsKeepTheTenLastFocused) {
    QvUiWidget* layer = W("layWorld");
    std::vector<QvUiWidget*> windows;
    for (int i = 0; i < 12; ++i) {
        QvUiWidget* w = m_desktop->GetFactory()->CreateWidget(UI_TYPE_WIDGET, ("frm" + std::to_string(i)).c_str());
        ASSERT_TRUE(layer->AddChild(w));
        // The layer keeps the window alive from here on, so the plain pointers in `windows` stay
        // good for the test.
        w->Release();
        windows.push_back(w);
        m_desktop->SetFocusWidget(w);
    }
    // Already listed, so it only moves to the end and pushes nothing out; frm2 stays at the front.
    m_desktop->SetFocusWidget(windows[5]);
    QvUiWidgetContainer* recent = m_desktop->GetRecentWindows();
    ASSERT_EQ(recent->GetCount(), 10);
    EXPECT_EQ(recent->GetAt(9), windows[5]) << "the most recent last";
    EXPECT_EQ(recent->GetAt(0), windows[2]) << "the oldest two left";
}

// Opening a movable window raises it as a click would, which shows in three places: the focus, the
// recent list and the hit test at a point both windows cover.
TEST_F(QvUiRouting, AMovableWindowThatOpensComesToTheFront) {
    // frmBag (100,100)-(299,249) and frmMap (200,150)-(399,299) overlap.
    const SUiPoint overlap{250, 200};
    QvUiWidget* bag = W("layWorld.frmBag");
    QvUiWidget* map = W("layWorld.frmMap");
    Click("layWorld.frmBag.btnA");
    ASSERT_EQ(Hit(overlap.x, overlap.y), bag) << "the window clicked last is on top";
    // This is what sets frmMap apart from frmBag, whose hiding and showing below changes nothing.
    map->SetHandleMove(true);   // a movable window, as the window template makes them
    // Hidden at once, so that Show is a true change from hidden to visible.
    map->HideNow();
    map->Show();
    EXPECT_EQ(m_desktop->GetFocusWidget(), map) << "the window that opened takes the focus";
    QvUiWidgetContainer* recent = m_desktop->GetRecentWindows();
    ASSERT_GT(recent->GetCount(), 0);
    EXPECT_EQ(recent->GetAt(recent->GetCount() - 1), map) << "and is drawn last";
    EXPECT_EQ(Hit(overlap.x, overlap.y), map) << "and takes the clicks where they overlap";
    // A panel (not movable) that shows again leaves the order as it is.
    bag->HideNow();
    bag->Show();
    EXPECT_EQ(m_desktop->GetFocusWidget(), map);
    EXPECT_EQ(Hit(overlap.x, overlap.y), map);
    // A click brings the other window back over it.
    Click("layWorld.frmBag.btnA");
    EXPECT_EQ(Hit(overlap.x, overlap.y), bag);
}

// ---- Media frames ---------------------------------------------------------------

class QvUiMediaFrames : public QvUiRouting {
protected:
    // The base set-up must run first, since the layout is loaded into the started desktop.
    void SetUp() override {
        QvUiRouting::SetUp();
        ASSERT_TRUE(m_desktop->LoadLayout("media.xml", nullptr));
        frame = dynamic_cast<QvUiMediaFrame*>(W("layHelp.mfmHelp"));
        ASSERT_NE(frame, nullptr);
    }
    // Borrowed from the loaded layout; the test neither holds nor releases it.
    QvUiMediaFrame* frame = nullptr;
};

// Clicks go through the full routing, so the link runs at the end of the release and the pending
// frame is already empty when Click returns.
TEST_F(QvUiMediaFrames, FileLinksReplaceTheContent) {
    EXPECT_EQ(frame->GetFlag(), QvUiMediaFrame::DEFAULT_FLAG | Flag::MouseMove);
    EXPECT_EQ(frame->GetContentRect(), (SUiRect{402, 302, 697, 497}));
    Click("layHelp.mfmHelp.lnkFile");
    EXPECT_EQ(m_desktop->GetPendingMediaFrame(), nullptr);
    // The clicked link itself is gone, which is why links run only after the click handlers are
    // done.
    EXPECT_EQ(m_desktop->FindWidget("layHelp.mfmHelp.lnkFile"), nullptr);
    ASSERT_NE(m_desktop->FindWidget("layHelp.mfmHelp.lnkAgain"), nullptr);
    EXPECT_EQ(W("layHelp.mfmHelp.txtBody")->GetRect(), (SUiRect{410, 340, 609, 439}));
    Click("layHelp.mfmHelp.lnkAgain");
    // The count shows that a page linking to itself is replaced, not added a second time.
    EXPECT_EQ(frame->GetChildren()->GetCount(), 2) << "the page replaced itself";
    EXPECT_EQ(frame->GetPendingKind(), SUiLinkTarget::KIND_NONE);
}

TEST_F(QvUiMediaFrames, FileLinksLoadOnlyFromTheUiFolders) {
    // A layout in the working directory but outside the UI's folders, and
    // names that leave the game directory, load nothing; the page stays.
    ASSERT_TRUE(qv_test::WriteFile(m_dir / "outside.xml", "<Ui><Widget Name=\"wgtOutside\"/></Ui>"));
    // Makes the plain relative name point to a file that exists, so "outside.xml" is refused for
    // its place and not because it is missing.
    const ScopedWorkingDir in(m_dir.Path());
    for (const char* name : {"outside.xml", "../outside.xml", "/etc/hostname", "page2.xml/../../outside.xml"}) {
        SCOPED_TRACE(name);
        SUiLinkTarget link;
        link.kind = SUiLinkTarget::KIND_FILE;
        link.text = name;
        // Sets and runs the link directly, without a click, so names that no fixture page contains
        // can be tried.
        frame->SetPendingLink(&link);
        frame->RunPendingLink();
        EXPECT_EQ(m_desktop->FindWidget("layHelp.mfmHelp.wgtOutside"), nullptr);
    }
    SUiLinkTarget link;
    link.kind = SUiLinkTarget::KIND_FILE;
    // The control case: the same steps with a name inside the UI's folders do load the page.
    link.text = "page2.xml";
    frame->SetPendingLink(&link);
    frame->RunPendingLink();
    EXPECT_NE(m_desktop->FindWidget("layHelp.mfmHelp.lnkAgain"), nullptr);
}

// A text link only raises the navigate event, a widget link replaces the content, and a target
// that is refused or not found changes nothing.
TEST_F(QvUiMediaFrames, WidgetAndTextLinks) {
    struct Navigate : IUiEventReceiver {
        std::string seen;
        void On(QvUiWidget*, SUiEventArgs* a) {
            // Packs the event code, the first argument and the link's text into one string, so a
            // single comparison covers all three.
            seen = std::to_string(a->m_nCode) + " " + std::to_string(a->GetInt(0)) + " " + a->GetPointer<const char>(1);
        }
    } navigate;
    frame->EventNavigate.Attach(UiDelegate(&navigate, &Navigate::On));
    Click("layHelp.mfmHelp.lnkText");
    EXPECT_EQ(navigate.seen, "37 3 chapter 2");
    EXPECT_NE(m_desktop->FindWidget("layHelp.mfmHelp.lnkText"), nullptr) << "text links keep the content";

    Click("layHelp.mfmHelp.lnkWidget");
    EXPECT_EQ(m_desktop->FindWidget("layHelp.mfmHelp.lnkText"), nullptr);
    // Compares with the named window itself, so the test does not depend on how many children the
    // fixture gives it.
    EXPECT_EQ(frame->GetChildren()->GetCount(), W("layWorld.frmMap")->GetChildren()->GetCount());

    // A link may not name a file outside the game directory.
    SUiLinkTarget outside;
    ASSERT_TRUE(outside.Parse("File:../../etc/passwd"));
    frame->SetPendingLink(&outside);
    // Capturing starts after the link is set and before it runs, so the message must come from the
    // run itself.
    qv_test::ScopedLogCapture log;
    frame->RunPendingLink();
    EXPECT_TRUE(log.Contains("is refused: it leaves the game directory")) << log.Text();

    SUiLinkTarget nowhere;
    ASSERT_TRUE(nowhere.Parse("Widget:layNone.frmNone"));
    frame->SetPendingLink(&nowhere);
    // Setting a link also registers the frame with the desktop, which is how a mouse release finds
    // it.
    EXPECT_EQ(m_desktop->GetPendingMediaFrame(), frame);
    frame->RunPendingLink();
    EXPECT_EQ(frame->GetPendingKind(), SUiLinkTarget::KIND_NONE) << "an unknown path only clears the link";
}

// ---- Driving without a person ------------------------------------------------------

TEST_F(QvUiRouting, DriveClicksTypesAndPressesThroughTheRouting) {
    Recorder rec;
    QvUiWidget* bag = W("layWorld.frmBag");
    bag->ModifyFlag(Flag::KeyboardEvent, 0);
    rec.Watch(W("layWorld.frmBag.btnA"));
    rec.Watch(bag);
    // The click also focuses frmBag, which now takes keyboard input, so the text and the key below
    // go there without further set-up.
    EXPECT_TRUE(UiDriveClick(*m_desktop, "layWorld.frmBag.btnA", 1));
    // Three bytes make three character events: 104 for "h", then 196 and 227 for the double-byte
    // character.
    EXPECT_TRUE(UiDriveType(*m_desktop, "h\xC4\xE3"));
    // Enter shows up as character 13, since the key call sends the control character along with
    // the key itself.
    EXPECT_TRUE(UiDriveKey(*m_desktop, 13));
    EXPECT_FALSE(UiDriveClick(*m_desktop, "layWorld.frmNone", 1));
    EXPECT_FALSE(UiDriveClick(*m_desktop, "$laySystem.$PopupMenu", 1)) << "hidden";
    EXPECT_EQ(rec.Text(), "enter:layWorld.frmBag.btnA focus:layWorld.frmBag down:layWorld.frmBag.btnA "
                          "up:layWorld.frmBag.btnA click:layWorld.frmBag.btnA char:layWorld.frmBag:104 "
                          "char:layWorld.frmBag:196 char:layWorld.frmBag:227 char:layWorld.frmBag:13 ");
}

// The same click is refused while frmMap lies over the button and works once frmBag is in front
// again, with nothing else changed.
TEST_F(QvUiRouting, DriveClicksOnlyWhatAPlayerCouldClick) {
    Recorder rec;
    rec.Watch(W("layWorld.frmBag.btnA"));
    // Given exactly the rectangle of frmBag, so that every point of the button is covered.
    QvUiWidget* map = W("layWorld.frmMap");
    // The map window laid over the button and brought to the front.
    map->SetRect({100, 100, 299, 249}, true, false, false);
    m_desktop->SetFocusWidget(map);
    EXPECT_FALSE(UiDriveClick(*m_desktop, "layWorld.frmBag.btnA", 1)) << "covered by another window";
    // Not even an enter was recorded: the mouse did move there, but the covering window took the
    // highlight.
    EXPECT_EQ(rec.Text(), "") << "nothing was pressed";
    EXPECT_FALSE(UiDriveReaches(*m_desktop, W("layWorld.frmBag.btnA"), 115, 115));
    EXPECT_TRUE(UiDriveReaches(*m_desktop, map, 115, 115));
    // A child that takes no mouse is reached through the window that takes the press for it.
    QvUiWidget* caption = m_desktop->GetFactory()->CreateWidget(UI_TYPE_WIDGET, "labCaption");
    ASSERT_TRUE(map->AddChild(caption));
    caption->Release();
    // Without MouseEvent the hit test passes over the caption and finds the window behind it.
    caption->ModifyFlag(0, Flag::MouseEvent);
    // With false as the second argument the rectangle is relative to the parent: in a window at
    // (100, 100) it covers (110, 110) to (159, 129), which contains the point tested next.
    caption->SetRect({10, 10, 59, 29}, false, false, false);
    EXPECT_TRUE(UiDriveReaches(*m_desktop, caption, 130, 120));
    // Brought back to the front, the button is clicked.
    m_desktop->SetFocusWidget(W("layWorld.frmBag"));
    EXPECT_TRUE(UiDriveClick(*m_desktop, "layWorld.frmBag.btnA", 1));
    EXPECT_NE(rec.Text().find("click:layWorld.frmBag.btnA"), std::string::npos) << rec.Text();
}

// A window moved past the screen's edge: its button there is shown to no one,
// so a drive step cannot press it, though the widget tree still holds it at
// that point; dragged back, the button takes the click.
TEST_F(QvUiRouting, DriveClicksNothingOffTheScreen) {
    Recorder rec;
    rec.Watch(W("layWorld.frmBag.btnA"));
    QvUiWidget* bag = W("layWorld.frmBag");
    // Puts frmBag in front, so a refusal below can only come from the screen's edge and not from
    // another window.
    m_desktop->SetFocusWidget(bag);
    // The 800 x 600 screen ends at x 799: the button's middle (its left at 10,
    // 50 wide) lands at x 815, the window's left part stays on the screen.
    bag->SetRect({780, 100, 979, 249}, true, false, false);
    // Read after the move, because the button's absolute place follows its window.
    const SUiRect button = W("layWorld.frmBag.btnA")->GetRect();
    ASSERT_GT(button.left + (button.right - button.left) / 2, 799);
    EXPECT_FALSE(UiDriveClick(*m_desktop, "layWorld.frmBag.btnA", 1)) << "its middle is off the screen";
    EXPECT_FALSE(UiDriveReaches(*m_desktop, bag, 900, 120));
    // The x of 790 is on the screen, so this case tests the upper edge alone.
    EXPECT_FALSE(UiDriveReaches(*m_desktop, bag, 790, -1)) << "above the screen";
    // The window shows from x 780 to 799, so the same widget is reachable at one point and not at
    // another.
    EXPECT_TRUE(UiDriveReaches(*m_desktop, bag, 785, 200)) << "the part on the screen";
    EXPECT_EQ(rec.Text(), "") << "nothing was pressed";
    // Back in its first place the same call succeeds, which ties the refusal to the position
    // alone.
    bag->SetRect({100, 100, 299, 249}, true, false, false);
    EXPECT_TRUE(UiDriveClick(*m_desktop, "layWorld.frmBag.btnA", 1));
    EXPECT_NE(rec.Text().find("click:layWorld.frmBag.btnA"), std::string::npos) << rec.Text();
}

}  // namespace
}  // namespace ui
