/*
 * Drives buttons and check buttons through a test desktop and compares what they draw and which
 * events they raise. Drawing goes to recorders: m_device keeps the images in paint order and
 * m_text the texts, and tests clear them between renders. Capture, highlight and drag are set
 * directly on the desktop, so a state can be tested without playing the input that leads to it.
 * Images are told apart by address.
 */
#include "qvui_button.h"
#include "qvui_check_button.h"

#include "qvui_controls_test_support.h"
#include "qvui_recording_image.h"

#include <gtest/gtest.h>

#include <functional>

namespace ui {
namespace {

using Kind = SUiDrawRecord::Kind;

// Adds six recording images to the common controls fixture. The fixture holds one reference on
// each from SetUp to TearDown, so a widget that drops its own cannot delete an image whose address
// a test still compares.
class QvUiButtonTest : public UiControlsTest {
protected:
    void SetUp() override {
        UiControlsTest::SetUp();
        for (auto** image : {&m_pNormal, &m_pPushed, &m_pDisabled, &m_pCheck, &m_pCheckDisabled, &m_pArea}) {
            *image = new QvUiRecordingImage("img");
            (*image)->AddRef();
        }
    }
    void TearDown() override {
        // The base goes first; the images are still alive through it because the fixture's
        // references are dropped afterwards.
        UiControlsTest::TearDown();
        for (auto** image : {&m_pNormal, &m_pPushed, &m_pDisabled, &m_pCheck, &m_pCheckDisabled, &m_pArea}) {
            UiClear(*image);
        }
    }
    // The images drawn, in order.
    std::vector<const void*> DrawnImages() const {
        std::vector<const void*> out;
        for (const SUiDrawRecord& r : m_device.RecordsOf(Kind::DrawImage)) out.push_back(r.object);
        return out;
    }

    IUiImage* m_pNormal = nullptr;
    IUiImage* m_pPushed = nullptr;
    IUiImage* m_pDisabled = nullptr;
    IUiImage* m_pCheck = nullptr;
    IUiImage* m_pCheckDisabled = nullptr;
    IUiImage* m_pArea = nullptr;
};

TEST_F(QvUiButtonTest, DefaultsOfBothClasses) {
    auto* button = MakeAs<QvUiButton>(UI_TYPE_BUTTON, "btn");
    auto* check = MakeAs<QvUiCheckButton>(UI_TYPE_CHECK_BUTTON, "chk");
    ASSERT_TRUE(button && check);
    for (QvUiWidget* w : {static_cast<QvUiWidget*>(button), static_cast<QvUiWidget*>(check)}) {
        // Both classes share these defaults: 0x4187 is the six flags that QvUiButton::ResetOwn
        // sets, and 0x10001 is its UiAlign(1, 1).
        EXPECT_EQ(w->GetFlag(), 0x4187u);
        EXPECT_EQ(w->GetRect(), (SUiRect{0, 0, 30, 10}));
        EXPECT_EQ(w->GetAlign(), 0x10001u);
    }
    EXPECT_EQ(button->GetType(), UI_TYPE_BUTTON);
    EXPECT_EQ(check->GetType(), UI_TYPE_CHECK_BUTTON);
    EXPECT_FALSE(check->IsChecked());
    EXPECT_FALSE(check->GetCheckStyle());
}

TEST_F(QvUiButtonTest, StateImagesFollowCaptureAndEnable) {
    auto* button = MakeAs<QvUiButton>(UI_TYPE_BUTTON, "btn", {10, 10, 69, 29});
    ASSERT_NE(button, nullptr);
    button->SetNormalImage(m_pNormal);
    button->SetPushedImage(m_pPushed);
    button->SetDisabledImage(m_pDisabled);
    button->SetText("OK");
    struct Case {
        const char* name;
        bool captured;
        bool enabled;
        std::vector<const void*> images;
    };
    // The last case sets capture and disabled together: being disabled wins, and the pushed image
    // stays out. The normal image lies beneath the state image in the others.
    const Case cases[] = {
        {"idle", false, true, {m_pNormal}},
        {"pushed", true, true, {m_pNormal, m_pPushed}},
        {"disabled", false, false, {m_pNormal, m_pDisabled}},
        {"disabled while captured", true, false, {m_pNormal, m_pDisabled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_desktop->m_pCapture = c.captured ? button : nullptr;
        if (c.enabled) button->Enable(); else button->Disable();
        // Both recorders are emptied, so the exact counts below belong to this case alone.
        m_device.Clear();
        m_text.Clear();
        button->Draw(1.0f, nullptr, false);
        EXPECT_EQ(DrawnImages(), c.images);
        ASSERT_EQ(m_text.Records().size(), 1u);
        EXPECT_EQ(m_text.Records()[0].text, "OK");
        EXPECT_EQ(m_text.Records()[0].rect, button->GetRect());
    }
    // The last case leaves the button as capture widget; it is taken back before tear-down.
    m_desktop->m_pCapture = nullptr;
}

TEST_F(QvUiButtonTest, DraggedButtonIsItsImageAloneAtFullOpacity) {
    auto* button = MakeAs<QvUiButton>(UI_TYPE_BUTTON, "btn", {0, 0, 31, 31});
    ASSERT_NE(button, nullptr);
    button->SetNormalImage(m_pNormal);
    button->SetDisabledImage(m_pDisabled);
    button->SetText("drag");
    button->SetAlpha(0.5f);
    m_desktop->m_pDrag = button;
    m_desktop->m_bDrawingDrag = true;
    // On the ordinary path 0.5 by the widget's 0.5 would draw at 0.25; the 1.0 expected below
    // shows that a dragged button uses neither factor.
    button->Render(0.5f, nullptr);
    ASSERT_EQ(m_device.RecordsOf(Kind::DrawImage).size(), 1u);
    EXPECT_EQ(m_device.RecordsOf(Kind::DrawImage)[0].object, m_pNormal);
    EXPECT_FLOAT_EQ(m_device.RecordsOf(Kind::DrawImage)[0].alpha, 1.0f);
    EXPECT_TRUE(m_text.Records().empty());
    m_device.Clear();
    button->Disable();
    // Unlike the ordinary path, the disabled image here replaces the normal one instead of
    // covering it.
    button->Render(1.0f, nullptr);
    ASSERT_EQ(m_device.RecordsOf(Kind::DrawImage).size(), 1u);
    EXPECT_EQ(m_device.RecordsOf(Kind::DrawImage)[0].object, m_pDisabled);
    m_desktop->m_pDrag = nullptr;
    m_desktop->m_bDrawingDrag = false;
}

TEST_F(QvUiButtonTest, CopySharesImagesOnlyWithinTheClass) {
    auto* source = MakeAs<QvUiButton>(UI_TYPE_BUTTON, "a");
    auto* copy = MakeAs<QvUiButton>(UI_TYPE_BUTTON, "b");
    auto* check = MakeAs<QvUiCheckButton>(UI_TYPE_CHECK_BUTTON, "c");
    ASSERT_TRUE(source && copy && check);
    source->SetImages(m_pNormal, m_pArea, m_pPushed, m_pDisabled);
    EXPECT_TRUE(copy->CopyFrom(source));
    EXPECT_EQ(copy->GetNormalImage(), m_pNormal);
    EXPECT_EQ(copy->GetPushedImage(), m_pPushed);
    EXPECT_EQ(copy->GetDisabledImage(), m_pDisabled);
    // A check button refuses a plain button, and its image slot stays null, so the refusal comes
    // before the images are copied.
    EXPECT_FALSE(check->CopyFrom(source));
    EXPECT_EQ(check->GetNormalImage(), nullptr);
}

TEST_F(QvUiButtonTest, LeftClickTogglesBeforeHandlersRightClickDoesNot) {
    auto* check = MakeAs<QvUiCheckButton>(UI_TYPE_CHECK_BUTTON, "chk", {0, 0, 99, 19});
    ASSERT_NE(check, nullptr);
    // Reads the state at the moment of the call, so the list shows what a handler sees and not the
    // final state.
    struct Seen final : IUiEventReceiver {
        QvUiCheckButton* check = nullptr;
        std::vector<bool> states;
        void On(QvUiWidget*, SUiEventArgs*) { states.push_back(check->IsChecked()); }
    } seen;
    seen.check = check;
    check->EventLClick.Attach(UiDelegate(&seen, &Seen::On));
    check->EventRClick.Attach(UiDelegate(&seen, &Seen::On));
    // Left, right, left: the first click checks the button before its handler runs, the right
    // click finds it still checked, and the last click clears it, hence true, true, false.
    Click(check, 5, 5, 1);
    Click(check, 5, 5, 2);
    Click(check, 5, 5, 1);
    EXPECT_EQ(seen.states, (std::vector<bool>{true, true, false}));
    // The receiver is a local of this test, so its delegates are taken off before it goes out of
    // scope.
    check->EventLClick.Detach(UiDelegate(&seen, &Seen::On));
    check->EventRClick.Detach(UiDelegate(&seen, &Seen::On));
}

TEST_F(QvUiButtonTest, CheckStyleSplitsBoxAndTextAndFollowsMoves) {
    auto* check = MakeAs<QvUiCheckButton>(UI_TYPE_CHECK_BUTTON, "chk", {0, 0, 99, 19});
    ASSERT_NE(check, nullptr);
    // Without the check style the box is the whole widget.
    EXPECT_EQ(check->GetBoxRect(), check->GetRect());
    check->SetCheckStyle(true);
    // The box is a square as wide as the widget is high, 20 pixels here. The text starts at column
    // 19, the last one of the box, and runs to the widget's right edge.
    EXPECT_EQ(check->GetBoxRect(), (SUiRect{0, 0, 19, 19}));
    EXPECT_EQ(check->GetTextRect(), (SUiRect{19, 0, 99, 19}));
    check->Move(10, 5, false, false);
    // Both parts shift with the widget: 19 + 10 = 29 and 19 + 5 = 24 for the box, 99 + 10 = 109
    // for the end of the text.
    EXPECT_EQ(check->GetBoxRect(), (SUiRect{10, 5, 29, 24}));
    EXPECT_EQ(check->GetTextRect(), (SUiRect{29, 5, 109, 24}));
}

TEST_F(QvUiButtonTest, CheckImagesByStateInTheBox) {
    auto* check = MakeAs<QvUiCheckButton>(UI_TYPE_CHECK_BUTTON, "chk", {0, 0, 99, 19});
    ASSERT_NE(check, nullptr);
    // No highlight image is given, so m_pArea is the one trace of the highlight among the drawn
    // images.
    check->SetImages(m_pNormal, nullptr, m_pPushed, m_pDisabled);
    check->SetCheckImage(m_pCheck);
    check->SetCheckDisabledImage(m_pCheckDisabled);
    check->SetHighlightCheckArea(m_pArea);
    check->SetCheckStyle(true);
    check->SetText("Sound");
    check->SetChecked(true);
    m_desktop->m_pCapture = check;
    m_desktop->m_pHighlight = check;
    check->Render(1.0f, nullptr);
    // This is the paint order: the check mark lies over the pushed image, and the highlighted area
    // over both.
    EXPECT_EQ(DrawnImages(), (std::vector<const void*>{m_pNormal, m_pPushed, m_pCheck, m_pArea}));
    for (const SUiDrawRecord& r : m_device.Records()) EXPECT_EQ(r.rect, check->GetBoxRect());
    ASSERT_EQ(m_text.Records().size(), 1u);
    EXPECT_EQ(m_text.Records()[0].rect, check->GetTextRect());
    EXPECT_EQ(m_text.Records()[0].fontName, "");
    m_device.Clear();
    check->Disable();
    check->Render(1.0f, nullptr);
    // Capture, highlight and check are still set, but a disabled check button draws its two
    // disabled images alone, without the normal one that a plain button keeps beneath.
    EXPECT_EQ(DrawnImages(), (std::vector<const void*>{m_pDisabled, m_pCheckDisabled}));
    m_desktop->m_pCapture = nullptr;
    m_desktop->m_pHighlight = nullptr;
}

TEST_F(QvUiButtonTest, InputEventOrder) {
    auto* check = MakeAs<QvUiCheckButton>(UI_TYPE_CHECK_BUTTON, "chk", {0, 0, 99, 19});
    ASSERT_NE(check, nullptr);
    m_log.Watch(check->EventLButtonDown, "ldown");
    m_log.Watch(check->EventLButtonUp, "lup");
    m_log.Watch(check->EventLClick, "lclick");
    m_log.Watch(check->EventRClick, "rclick");
    m_log.Watch(check->EventDoubleClick, "dclick");
    // Watches made with true also log the value the event carries, such as 32 in "key:1:32" or 120
    // for the wheel.
    m_log.Watch(check->EventKeyDown, "key", true);
    m_log.Watch(check->EventChar, "char", true);
    m_log.Watch(check->EventMouseWheel, "wheel", true);
    struct Step {
        const char* name;
        std::function<void()> input;
        bool checked;
        std::vector<std::string> events;
    };
    // The steps share one check button and build on each other: the first click checks it, the
    // next four inputs must leave it checked, and the last click clears it. A right click logs a
    // single entry because no right button down or up is watched.
    const std::vector<Step> steps = {
        {"left click", [&] { Click(check, 5, 5, 1); }, true, {"ldown:4", "lup:5", "lclick:6"}},
        {"right click", [&] { Click(check, 5, 5, 2); }, true, {"rclick:6"}},
        {"double click", [&] {
             SUiEventArgs a = Mouse(UI_EVENT_DOUBLE_CLICK, 1, 5, 5);
             // Called directly, without the clicks around it, so a toggle here could come from the
             // double click alone.
             check->OnDoubleClick(&a);
         }, true, {"dclick:7"}},
        {"key and character", [&] {
             SUiEventArgs key(UI_EVENT_KEY_DOWN, 32);
             check->OnKeyDown(&key);
             SUiEventArgs ch(UI_EVENT_CHAR, 32);
             check->OnChar(&ch);
         }, true, {"key:1:32", "char:3:32"}},
        {"wheel", [&] { SUiEventArgs a = Wheel(120); check->OnMouseWheel(&a); }, true, {"wheel:11:120"}},
        {"left click again", [&] { Click(check, 5, 5, 1); }, false, {"ldown:4", "lup:5", "lclick:6"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.input();
        EXPECT_EQ(check->IsChecked(), step.checked);
        // Each step lists just its own events, which relies on Take emptying the log as well.
        EXPECT_EQ(m_log.Take(), step.events);
    }
}

}  // namespace
}  // namespace ui
