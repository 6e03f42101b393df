/*
 * Checks the hint against the real layout: where its frame lands around an owner widget, and which
 * settings reach the frame and text box. Both tests need StartRoot and then PostInit, since
 * PostInit creates the hint and makes it the desktop's default.
 */
#include "ui_game_hint.h"

#include "qvui_desktop.h"
#include "ui_test_util.h"

namespace {

using CUiGameHintTest = ClientUiTest;

TEST_F(CUiGameHintTest, PlacesTheFrameAboveBelowOrInsideTheViewport) {
    ASSERT_TRUE(StartRoot());
    ASSERT_TRUE(m_root->PostInit());
    auto* hint = dynamic_cast<CUiGameHint*>(m_desktop->GetDefaultHintWidget());
    ASSERT_NE(hint, nullptr);
    ui::QvUiWidget* frame = hint->GetFrame();
    ASSERT_NE(frame, nullptr);
    ui::QvUiWidget* owner = W("layLogin.btSystem");
    struct Case {
        ui::SUiRect owner;
        ui::SUiRect frame;
    };
    // In the first case the frame would end at 5 - 11 = -6 and start at -56, above the viewport,
    // so it goes below at 25 + 20 = 45. In the last it ends at 300 - 11 = 289 and stays above.
    const Case cases[] = {
        {{100, 5, 140, 25}, {100, 45, 340, 95}},        // top edge: below, 20 under
        {{900, 300, 940, 320}, {781, 239, 1021, 289}},  // right edge: 2 inside
        {{100, 300, 140, 320}, {100, 239, 340, 289}},   // room above
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner.left);
        owner->SetRect(c.owner, true, false, false);
        // Placing keeps the frame's size, so each case starts again from 240 by 50.
        frame->SetRect({0, 0, 240, 50}, true, false, false);
        hint->SetHintPosition(owner);
        const ui::SUiRect& r = frame->GetRect();
        EXPECT_EQ(r.left, c.frame.left);
        EXPECT_EQ(r.top, c.frame.top);
        EXPECT_EQ(r.right, c.frame.right);
        EXPECT_EQ(r.bottom, c.frame.bottom);
    }
}

TEST_F(CUiGameHintTest, ForwardsTextAndShowingToTheLayoutFrame) {
    ASSERT_TRUE(StartRoot());
    ASSERT_TRUE(m_root->PostInit());
    auto* hint = dynamic_cast<CUiGameHint*>(m_desktop->GetDefaultHintWidget());
    ASSERT_NE(hint, nullptr);
    ui::QvUiWidget* frame = hint->GetFrame();
    // Deliberately wider than the hint's width, so the check below shows that SetText narrowed it.
    frame->SetRect({10, 10, 500, 60}, true, false, false);
    hint->SetText("a hint");
    EXPECT_EQ(hint->GetText(), "a hint");
    EXPECT_EQ(W("wgtHint.edtText")->GetText(), "a hint");
    EXPECT_EQ(frame->GetRect().right - frame->GetRect().left, CUiGameHint::HINT_WIDTH - 1);
    hint->Show();
    EXPECT_TRUE(frame->IsVisible());
    hint->Hide();
    EXPECT_FALSE(frame->IsVisible());
    hint->SetTextColor(0xff00ff00);
    EXPECT_EQ(hint->GetTextColor(), 0xff00ff00u);
    EXPECT_NE(W("wgtHint.edtText")->GetTextColor(), 0xff00ff00u);
}

}  // namespace
