/*
 * Checks what a widget sends to the device and the text drawer, and how Update changes its alpha,
 * scale and rect over time. The tests build small widget trees, call Draw or Update directly with
 * chosen times, and compare the records kept by m_device and m_text. Records pile up until Clear
 * is called, so a test that draws more than once clears them in between. Highlight and drag state
 * are set straight on the test desktop. Rects include their last pixel, so {0, 0, 9, 9} is ten
 * pixels wide.
 */
#include "qvui_widget.h"

#include "qvui_recording_image.h"
#include "qvui_test_desktop.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ui {
namespace {

using Kind = SUiDrawRecord::Kind;

class QvUiWidgetDraw : public UiWidgetTest {
protected:
    // Gives back the references that Image() took, before the base class tears down the rest.
    void TearDown() override {
        for (IUiImage* image : m_images) image->Release();
        UiWidgetTest::TearDown();
    }
    // The fixture holds a reference of its own until TearDown, so a test may go on using the
    // pointer whatever the widget does with its own.
    QvUiRecordingImage* Image(const char* name) {
        auto* image = new QvUiRecordingImage(name);
        image->AddRef();
        m_images.push_back(image);
        return image;
    }
    // Only the kinds, in the order of drawing, for tests where the order of the layers matters and
    // the rects do not.
    std::vector<Kind> Kinds() const {
        std::vector<Kind> kinds;
        for (const SUiDrawRecord& r : m_device.Records()) kinds.push_back(r.kind);
        return kinds;
    }
    std::vector<IUiImage*> m_images;
};

// Switches on one of each layer, so that the list of kinds shows the order by itself. The child
// has only a background, which makes its fill the last record.
TEST_F(QvUiWidgetDraw, DrawsLayersInOrderThenChildren) {
    QvUiWidget* w = Make(UI_TYPE_WIDGET, "w", {10, 10, 109, 59});
    QvUiWidget* child = Make(UI_TYPE_WIDGET, "c", {20, 20, 29, 29});
    ASSERT_TRUE(w->AddChild(child));
    child->SetBackgroundColor(0xff00ff00);
    w->SetBorder(0xffff0000, 1);
    w->SetBackgroundColor(0x80112233);
    w->SetBackgroundImage(Image("bg"));
    w->SetCoverImage(Image("cover"));
    w->SetHighlightImage(Image("highlight"));
    w->SetForceHighlight(true);
    w->SetCoolDown(0.1);
    int ended = 0;
    struct Counter : IUiEventReceiver {
        int* n;
        void On(QvUiWidget*, SUiEventArgs*) { ++*n; }
    } counter;
    counter.n = &ended;
    w->EventEndRender.Attach(UiDelegate(&counter, &Counter::On));
    w->Draw(0.5f, nullptr, false);
    // In order: border frame, fill, background image, cool-down, cover, highlight, child. The
    // cool-down of 0.1 takes one triangle and lies under the cover, because Render runs before the
    // cover is drawn.
    EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::DrawRect, Kind::FillRect, Kind::DrawImage, Kind::DrawTriangle,
                                          Kind::DrawImage, Kind::DrawImage, Kind::FillRect}));
    const auto& r = m_device.Records();
    EXPECT_EQ(r[0].color, 0x7fff0000u);                // border with the alpha
    // The alpha byte is halved, 0x80 to 0x40, and the colour bytes stay. For the border 0xff gives
    // 127.5, cut to 0x7f.
    EXPECT_EQ(r[1].color, 0x40112233u);
    // No cool-down colour was set, so this is the default one.
    EXPECT_EQ(r[3].color, UiScaleAlpha(0xbb1a1a1a, 0.5f));
    EXPECT_EQ(r[6].rect, (SUiRect{20, 20, 29, 29}));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(m_text.GetFlushCount(), 2);              // after each widget
    // Hidden: nothing, unless forced.
    m_device.Clear();
    // Hides at once; the draw after it must leave no record.
    w->HideNow();
    w->Draw(1.0f, nullptr, false);
    EXPECT_TRUE(m_device.Records().empty());
    w->Draw(1.0f, nullptr, true);
    EXPECT_FALSE(m_device.Records().empty());
}

// Children under a drawn widget skip the walk up their parents; a handler run
// while drawing that hides an ancestor must still keep the rest undrawn.
TEST_F(QvUiWidgetDraw, ChildrenDrawOnlyWhileTheirAncestorsStayShown) {
    // Runs the action of the case when `a` has finished drawing: its fill is already recorded and
    // its sibling `b` is still to come.
    struct OnEnd : IUiEventReceiver {
        std::function<void()> action;
        void On(QvUiWidget*, SUiEventArgs*) { action(); }
    };
    struct Case {
        const char* name;
        std::function<void(QvUiWidget* root, QvUiWidget* mid)> action;
        std::vector<uint32_t> colors;   // of the fills drawn, in order
    };
    // In the two hiding cases `b` keeps its own Show bit, so the child list still offers it. Only
    // the changed visibility counter sends it through the full check, where the hidden ancestor is
    // found.
    const Case cases[] = {
        {"nothing changes", [](QvUiWidget*, QvUiWidget*) {}, {0xff0000aa, 0xff0000bb}},
        {"the root hidden", [](QvUiWidget* root, QvUiWidget*) { root->HideNow(); },
         {0xff0000aa}},
        {"the parent hidden", [](QvUiWidget*, QvUiWidget* mid) { mid->HideNow(); },
         {0xff0000aa}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_device.Clear();
        QvUiWidget* root = Make(UI_TYPE_WIDGET, "root", {0, 0, 99, 99});
        // A level between the root and the drawn widgets, so that a case can hide either the
        // direct parent or one further up.
        QvUiWidget* mid = Make(UI_TYPE_WIDGET, "mid", {0, 0, 99, 99});
        QvUiWidget* a = Make(UI_TYPE_WIDGET, "a", {10, 10, 19, 19});
        QvUiWidget* b = Make(UI_TYPE_WIDGET, "b", {20, 20, 29, 29});
        ASSERT_TRUE(root->AddChild(mid));
        ASSERT_TRUE(mid->AddChild(a));
        ASSERT_TRUE(mid->AddChild(b));
        a->SetBackgroundColor(0xff0000aa);
        b->SetBackgroundColor(0xff0000bb);
        OnEnd onEnd;
        onEnd.action = [&] { c.action(root, mid); };
        a->EventEndRender.Attach(UiDelegate(&onEnd, &OnEnd::On));
        root->Draw(1.0f, nullptr, false);
        std::vector<uint32_t> colors;
        // The root and the middle widget have no background, so the fills come from `a` and `b`
        // alone.
        for (const SUiDrawRecord& r : m_device.Records())
            if (r.kind == Kind::FillRect) colors.push_back(r.color);
        EXPECT_EQ(colors, c.colors);
        // The receiver lives only for this pass of the loop, and the test does not release `a`
        // here, so the delegate must not stay attached.
        a->EventEndRender.Detach(UiDelegate(&onEnd, &OnEnd::On));
    }
}

// A hidden widget drawn by force draws itself, not its children (they are
// still hidden under it).
TEST_F(QvUiWidgetDraw, AForcedHiddenWidgetDrawsWithoutItsChildren) {
    QvUiWidget* w = Make(UI_TYPE_WIDGET, "w", {0, 0, 99, 99});
    QvUiWidget* child = Make(UI_TYPE_WIDGET, "c", {10, 10, 19, 19});
    ASSERT_TRUE(w->AddChild(child));
    w->SetBackgroundColor(0xff0000aa);
    child->SetBackgroundColor(0xff0000bb);
    w->HideNow();
    w->Draw(1.0f, nullptr, true);
    // The one record is the widget's own fill. The child has its Show bit, but it is drawn through
    // Draw without force and is not visible under a hidden parent.
    ASSERT_EQ(m_device.Records().size(), 1u);
    EXPECT_EQ(m_device.Records()[0].color, 0xff0000aau);
    m_device.Clear();
    w->Show();
    // Forcing a widget that is shown changes nothing: parent and child both draw.
    w->Draw(1.0f, nullptr, true);
    EXPECT_EQ(m_device.Records().size(), 2u);
}

// Clipping is on from the start, as the first draw shows. The parent has no background, so the
// only record is the child's fill, cut from 40..89 to 40..49 on both axes.
TEST_F(QvUiWidgetDraw, ClipChildrenKeepsChildrenInsideTheParent) {
    QvUiWidget* parent = Make(UI_TYPE_WIDGET, "p", {0, 0, 49, 49});
    QvUiWidget* child = Make(UI_TYPE_WIDGET, "c", {40, 40, 89, 89});
    ASSERT_TRUE(parent->AddChild(child));
    child->SetBackgroundColor(0xffffffff);
    parent->Draw(1.0f, nullptr, false);
    ASSERT_EQ(m_device.Records().size(), 1u);
    EXPECT_EQ(m_device.Records()[0].rect, (SUiRect{40, 40, 49, 49}));
    m_device.Clear();
    // Without clipping the child gets the wide default bounds, and its fill keeps its full size.
    parent->SetClipChildren(false);
    parent->Draw(1.0f, nullptr, false);
    EXPECT_EQ(m_device.Records()[0].rect, (SUiRect{40, 40, 89, 89}));
}

TEST_F(QvUiWidgetDraw, HighlightNeedsTheHighlightWidgetAndEnabledAncestors) {
    QvUiWidget* parent = Make(UI_TYPE_WIDGET, "p", {0, 0, 49, 49});
    QvUiWidget* w = Make(UI_TYPE_WIDGET, "w", {0, 0, 9, 9});
    ASSERT_TRUE(parent->AddChild(w));
    w->SetHighlightImage(Image("hl"));
    // Nothing is highlighted yet and the highlight is not forced, so having the image alone draws
    // nothing.
    w->Draw(1.0f, nullptr, false);
    EXPECT_TRUE(m_device.Records().empty());
    m_desktop->m_pHighlight = w;
    w->Draw(1.0f, nullptr, false);
    EXPECT_EQ(m_device.Records().size(), 1u);
    m_device.Clear();
    // The widget is still the desktop's highlight and was not disabled itself; its disabled parent
    // is enough to stop the image.
    parent->Disable();
    w->Draw(1.0f, nullptr, false);
    EXPECT_TRUE(m_device.Records().empty());
}

TEST_F(QvUiWidgetDraw, BorderImageInEightPiecesAndRestoredSource) {
    QvUiWidget* w = Make(UI_TYPE_WIDGET, "w", {100, 100, 199, 149});
    QvUiRecordingImage* border = Image("border");
    border->SetSourceRect({0, 0, 31, 31});
    w->SetBorderImage(border);
    w->Draw(1.0f, nullptr, false);
    ASSERT_EQ(m_device.Records().size(), 8u);
    // With widths of 0 the eight pieces are still sent to the device, only with empty rects.
    for (const SUiDrawRecord& r : m_device.Records()) EXPECT_TRUE(r.rect.IsEmpty());   // widths 0
    m_device.Clear();
    // With `true` the border lies around the widget instead of inside it.
    w->SetBorderImageWidths({4, 4, 4, 4}, true);
    w->Draw(1.0f, nullptr, false);
    ASSERT_EQ(m_device.Records().size(), 8u);
    // The widget starts at row 100, so a top edge 4 pixels high takes rows 96 to 99. Its source is
    // 32 pixels wide and leaves out a corner of 4 at each end, hence 4 to 28.
    EXPECT_EQ(m_device.Records()[0].rect, (SUiRect{100, 96, 199, 99}));   // top edge, around
    EXPECT_FLOAT_EQ(m_device.Records()[0].u0, 4.0f);
    EXPECT_FLOAT_EQ(m_device.Records()[0].u1, 28.0f);
    // Drawing moves the source rect from piece to piece and has to put it back.
    EXPECT_EQ(border->GetSourceRect(), (SUiRect{0, 0, 31, 31}));
}

TEST_F(QvUiWidgetDraw, FlickerShowsInTheSecondHalfOfEachPeriod) {
    QvUiWidget* w = Make(UI_TYPE_WIDGET, "w", {0, 0, 9, 9});
    struct Case {
        int32_t elapsed;
        bool shown;
    };
    // The edges matter here: exactly half a period, 500, is still hidden and 501 is shown, while
    // 1000 begins a new period and is hidden again.
    const Case cases[] = {{0, false}, {400, false}, {500, false}, {501, true}, {999, true}, {1000, false}, {1600, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        // Each case counts from 0, so this call has to reset the flicker time. If it did not, 500
        // would follow 400 and land at 900, in the shown half.
        w->SetFlicker(true, Image("flicker"), 1.0, 0);
        w->Update(c.elapsed);
        m_device.Clear();
        w->Draw(1.0f, nullptr, false);
        EXPECT_EQ(m_device.Records().size(), c.shown ? 1u : 0u);
    }
}

TEST_F(QvUiWidgetDraw, ImageSequenceDrawsItsCurrentFrame) {
    QvUiWidget* w = Make(UI_TYPE_WIDGET, "w", {0, 0, 9, 9});
    QvUiRecordingImage* sequence = Image("seq");
    QvUiRecordingImage* frame = Image("frame");
    w->SetImageSequence(sequence);
    // Without a frame the sequence answers with itself, which Render takes as nothing to show.
    w->Draw(1.0f, nullptr, false);
    EXPECT_TRUE(m_device.Records().empty());   // no frame to show
    sequence->SetFrame(frame);
    w->Draw(1.0f, nullptr, false);
    ASSERT_EQ(m_device.Records().size(), 1u);
    // The record must hold the frame, not the sequence it came from.
    EXPECT_EQ(m_device.Records()[0].object, frame);
    // The widget hands its frame time on to the sequence, which advances by itself.
    w->Update(40);
    EXPECT_EQ(sequence->GetUpdatedMs(), 40);
}

// The cool-down would leave triangles in a normal draw. Render skips it only if the desktop is
// drawing the drag and this widget is the dragged one, so both are set.
TEST_F(QvUiWidgetDraw, NothingOfTheContentWhileDrawnAsTheDraggedWidget) {
    QvUiWidget* w = Make(UI_TYPE_WIDGET, "w", {0, 0, 9, 9});
    w->SetCoolDown(0.5);
    m_desktop->m_pDrag = w;
    m_desktop->m_bDrawingDrag = true;
    w->Draw(1.0f, nullptr, false);
    EXPECT_TRUE(m_device.Records().empty());
}

TEST_F(QvUiWidgetDraw, OverlayTextsWithTheirBoxes) {
    QvUiWidget* w = Make(UI_TYPE_WIDGET, "w", {0, 0, 99, 49});
    // The box hangs on the bottom right corner of the inset rect, at 98, 48. The test text drawer
    // measures "12" as 12 by 12, which gives the rect expected below.
    w->SetOverlayText("12", UiAlign(2, 2), 0, 0xffffffff, 0x80000000);
    w->SetOverlayText2("x", 0, 0, 0xffffff00, 0);
    // Halves the text colour's alpha, 0xff to 0x7f.
    w->SetAlpha(0.5f);
    w->Draw(1.0f, nullptr, false);
    ASSERT_EQ(m_device.Records().size(), 1u);   // the second box is transparent
    EXPECT_EQ(m_device.Records()[0].rect, (SUiRect{98 - 12, 48 - 12, 98, 48}));
    ASSERT_EQ(m_text.Records().size(), 2u);
    EXPECT_EQ(m_text.Records()[0].rect, (SUiRect{1, 1, 98, 48}));
    EXPECT_EQ(m_text.Records()[0].color, 0x7fffffffu);
    EXPECT_FALSE(m_text.Records()[0].wrap);
}

TEST_F(QvUiWidgetDraw, FadesRunInUpdate) {
    QvUiWidget* w = Make(UI_TYPE_WIDGET, "w");
    w->SetTransparency(0.8f);
    w->SetFadeInTime(0.5f);
    // Hiding first makes Show start a fade from alpha 0.
    w->HideNow();
    w->Show();
    // Each update adds 0.8 * 100 / 0.5 / 1000 = 0.16, so four give 0.64.
    for (int i = 0; i < 4; ++i) w->Update(100);
    EXPECT_NEAR(w->GetAlpha(), 0.64f, 1e-5);
    EXPECT_TRUE(w->IsFadingIn());
    w->Update(100);
    // One update more than the 500 ms need: rounding may leave the fifth just short of 0.8, and
    // the sixth is held at it.
    w->Update(100);
    EXPECT_FLOAT_EQ(w->GetAlpha(), 0.8f);
    EXPECT_FALSE(w->IsFadingIn());

    w->SetFadeOutTime(0.5f);
    // With a fade-out time set, Hide only starts the fade. The widget stays visible until the
    // alpha reaches 0, and UpdateFade then hides it.
    w->Hide();
    for (int i = 0; i < 4; ++i) w->Update(100);
    EXPECT_NEAR(w->GetAlpha(), 0.16f, 1e-5);
    EXPECT_TRUE(w->IsVisible());
    w->Update(100);
    w->Update(100);
    EXPECT_FLOAT_EQ(w->GetAlpha(), 0.0f);
    EXPECT_FALSE(w->IsVisible());
}

// The child is reached only through its parent's Update, so the 500 ms spent hidden must not count
// for it, neither in the fade nor in the scale.
TEST_F(QvUiWidgetDraw, HiddenParentStopsFadesAndAnimations) {
    QvUiWidget* parent = Make(UI_TYPE_WIDGET, "p");
    QvUiWidget* child = Make(UI_TYPE_WIDGET, "c");
    ASSERT_TRUE(parent->AddChild(child));
    child->SetFadeInTime(1.0f);
    child->HideNow();
    child->Show();
    SUiAnimate scale;
    scale.kind = SUiAnimate::SCALE;
    scale.duration = 1000;
    scale.fromX = scale.fromY = 1.0;
    scale.toX = scale.toY = 2.0;
    child->AddAnimate(scale);
    parent->HideNow();
    parent->Update(500);
    EXPECT_FLOAT_EQ(child->GetAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(child->GetScale()[0], 1.0f);
    parent->Show();
    // Half of the 1000 ms for both: alpha 0.5, and scale 1.0 plus half the way to 2.0.
    parent->Update(500);
    EXPECT_FLOAT_EQ(child->GetAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(child->GetScale()[0], 1.5f);
}

TEST_F(QvUiWidgetDraw, AlphaAnimationRepeatsMirrorsAndEnds) {
    struct Case {
        const char* name;
        bool repeat, mirror;
        std::vector<float> alphas;   // after each 250 ms update
        size_t left;                 // animations left at the end
    };
    // Four updates fill the 1000 ms. Mirrored, the fourth reaches 1.0 and the way back starts with
    // the fifth. Restarting, the fourth reaches the end and jumps to 0.0 in the same frame, so 1.0
    // is not seen. Once, the fourth ends the run without a step, so the alpha stays at 0.75 and
    // the animation is removed.
    const Case cases[] = {
        {"mirrored", true, true, {0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.25f}, 1},
        {"restarting", true, false, {0.25f, 0.5f, 0.75f, 0.0f, 0.25f}, 1},
        {"once", false, false, {0.25f, 0.5f, 0.75f, 0.75f, 0.75f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test owns this widget and releases it at the end of the pass, so every case starts
        // with a new one.
        QvUiWidget* w = MakeOwned(UI_TYPE_WIDGET, "w");
        w->SetAlpha(0.0f);
        SUiAnimate alpha;
        alpha.kind = SUiAnimate::ALPHA;
        alpha.duration = 1000;
        alpha.fromX = 0.0;
        alpha.toX = 1.0;
        alpha.repeat = c.repeat;
        alpha.mirror = c.mirror;
        const int32_t key = w->AddAnimate(alpha);
        EXPECT_NE(w->FindAnimate(key), nullptr);
        for (size_t i = 0; i < c.alphas.size(); ++i) {
            w->Update(250);
            EXPECT_NEAR(w->GetAlpha(), c.alphas[i], 1e-6) << "update " << i + 1;
        }
        EXPECT_EQ(w->GetAnimateCount(), c.left);
        w->Release();
    }
}

// Covers the delay, the carried parts of pixels and the end of a run, first for a single run and
// then for a mirrored one.
TEST_F(QvUiWidgetDraw, PositionAnimationMovesToTheTargetAfterItsDelay) {
    QvUiWidget* w = Make(UI_TYPE_WIDGET, "w", {0, 0, 9, 9});
    SUiAnimate move;
    move.kind = SUiAnimate::POSITION;
    move.delay = 100;
    move.duration = 300;
    move.fromX = 0;
    move.fromY = 0;
    move.toX = 100;
    move.toY = 10;
    const int32_t key = w->AddAnimate(move);
    w->Update(50);
    EXPECT_EQ(w->GetRect().left, 0);   // still in the delay
    w->Update(100);                    // 50 ms past the delay: a sixth of the way
    EXPECT_EQ(w->GetRect().left, 16);
    EXPECT_EQ(w->GetRect().top, 1);
    // A step of 16 ms is 5.33 pixels across but only 0.53 down. Without the carry the vertical
    // part would be cut to 0 each time and top would stay at 1 instead of reaching 9.
    for (int i = 0; i < 15; ++i) w->Update(16);   // 290 of its 300 ms
    EXPECT_EQ(w->GetRect(), (SUiRect{96, 9, 105, 18}));
    // The frame that ends its time finishes it without a step: it stays where
    // the last step left it and is removed.
    w->Update(16);
    EXPECT_EQ(w->GetRect(), (SUiRect{96, 9, 105, 18}));
    EXPECT_EQ(w->GetAnimateCount(), 0u);
    EXPECT_EQ(w->FindAnimate(key), nullptr);
    w->RemoveAnimate(key);   // absent: nothing
    // A repeating one reaches its target exactly in the frame its time ends.
    move.repeat = true;
    move.mirror = true;
    move.delay = 0;
    // A position step goes on from where the widget is, not from fromX and fromY, so the widget
    // has to be put back at the start.
    w->SetRect({0, 0, 9, 9}, true, false, false);
    const int32_t again = w->AddAnimate(move);
    w->Update(150);
    // Reaching the target and the end of the time fall in the same frame. The direction must turn
    // once only, or the next update would not lead back.
    w->Update(150);
    EXPECT_EQ(w->GetRect(), (SUiRect{100, 10, 109, 19}));
    w->Update(150);   // and comes back
    EXPECT_EQ(w->GetRect(), (SUiRect{50, 5, 59, 14}));
    w->RemoveAnimate(again);
    EXPECT_EQ(w->GetAnimateCount(), 0u);
}

}  // namespace
}  // namespace ui
