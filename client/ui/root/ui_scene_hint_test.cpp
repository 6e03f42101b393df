// The creature hover hint and the scene-entry label on the sample interface
// (fonts 8 pixels a byte).
#include "ui_scene_hint.h"

#include "game_creature.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvui_editbox.h"
#include "qvui_widgetcontainer.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"
#include "ui_text.h"

#include <algorithm>
#include <string>

namespace {

// Starts the root with the world layer showing and takes the hint from it, so each test works on
// the hint that layer owns and has already initialised.
class UiSceneHintTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        m_pHint = &GetWorldLayer()->GetSceneHint();
    }
    // Looks for the very widget by pointer in the desktop's list of widgets drawn on top.
    bool TopRendered(ui::QvUiWidget* widget) const {
        for (ui::QvUiWidget* top : *m_desktop->GetTopRenderWidgets())
            if (top == widget) return true;
        return false;
    }
    // Goes through the broadcast instead of calling the handler, so the subscription made in Init
    // is tested as well.
    void Onto(CGameCreature& creature) {
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evMouseMoveOnCre, static_cast<void*>(&creature));
    }
    // The right edge of the hint's laid-out text.
    int32_t TextRight() {
        auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_pHint->GetTextBox());
        int32_t right = -1;
        // Takes the longest line, as Show does. Without an edit box the loop never runs and the
        // result is -1.
        for (int32_t i = 0; edit && i < edit->GetLineCount(); ++i) right = std::max(right, edit->GetLine(i)->rect.right);
        return right;
    }
    CUiSceneHint* m_pHint = nullptr;
};

TEST_F(UiSceneHintTest, MakesTheSceneLabelAboveEverythingAndClearOfTheMouse) {
    ui::QvUiWidget* label = m_pHint->GetSceneLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetType(), ui::UI_TYPE_LABEL);
    EXPECT_EQ(label->GetName(), "labEnterNewScene");
    EXPECT_TRUE(TopRendered(label));
    EXPECT_TRUE(label->IsVisible());
    // A label that still took mouse events would block the world behind it.
    EXPECT_EQ(label->GetFlag() & ui::Flag::MouseEvent, 0u);
    EXPECT_EQ(label->GetTextColor(), CUiSceneHint::LABEL_COLOR);
    EXPECT_EQ(label->GetTextFont(), UiText("font_title"));
    EXPECT_FLOAT_EQ(label->GetFadeOutTime(), 3.6f);
    EXPECT_EQ(label->GetAlign(), ui::UiAlign(1, 1));
    // 600 x 42, centred across the screen and 160 pixels above its middle.
    const ui::SUiRect view = m_desktop->GetViewport();
    const ui::SUiRect r = label->GetRect();
    // Edges are inclusive, so the size is the difference plus one.
    EXPECT_EQ(r.right - r.left + 1, CUiSceneHint::LABEL_WIDTH);
    EXPECT_EQ(r.bottom - r.top + 1, CUiSceneHint::LABEL_HEIGHT);
    // Whole-number halves can differ by one pixel, hence the tolerance of 1 here and in the line
    // below.
    EXPECT_NEAR((r.left + r.right + 1) / 2, (view.left + view.right + 1) / 2, 1);
    EXPECT_NEAR((r.top + r.bottom + 1) / 2, (view.top + view.bottom + 1) / 2 - 160, 1);
    EXPECT_TRUE(TopRendered(m_pHint->GetFrame()));
    // Being in the top list only sets the drawing order; the hint itself stays hidden until a
    // creature event comes.
    EXPECT_FALSE(m_pHint->IsVisible());
}

TEST_F(UiSceneHintTest, NamesTheCreatureUnderThePointerAndRefitsForTheNext) {
    // The creatures live to the end of the test, as the events pass their addresses.
    CGameCreature wolf, merchant;
    wolf.SetName("Wolf");
    merchant.SetName("Travelling merchant of the east");
    Onto(wolf);
    ASSERT_TRUE(m_pHint->IsVisible());
    EXPECT_EQ(m_pHint->GetTextBox()->GetText(), "Wolf");
    const int32_t left = m_pHint->GetTextBox()->GetRect().left;
    const ui::SUiRect small = m_pHint->GetFrame()->GetRect();
    // The expected width repeats the sum in Show with the text where it stands after the move, so
    // it also proves that text and frame moved together.
    EXPECT_EQ(small.right - small.left + 1, TextRight() - left + CUiSceneHint::MARGIN);

    // Straight onto another creature: its name alone, the hint refitted.
    Onto(merchant);
    ASSERT_TRUE(m_pHint->IsVisible());
    EXPECT_EQ(m_pHint->GetTextBox()->GetText(), "Travelling merchant of the east");
    const ui::SUiRect wide = m_pHint->GetFrame()->GetRect();
    EXPECT_EQ(wide.right - wide.left + 1, TextRight() - m_pHint->GetTextBox()->GetRect().left + CUiSceneHint::MARGIN);
    // The names have 4 and 31 characters at 8 pixels each, so the frames differ by 8 * 27 = 216
    // pixels; the margin is the same in both and cancels out.
    EXPECT_NEAR((wide.right - wide.left) - (small.right - small.left), 8 * (31 - 4), 2);

    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evMouseMoveLeaveCre, static_cast<void*>(&merchant));
    EXPECT_FALSE(m_pHint->IsVisible());
}

}  // namespace

// Over the world the hint stands over the pointer (over the creature it
// names), centred on it; near the top of the screen it goes below instead,
// and at the screen's edge it stays whole on the screen.
TEST_F(UiSceneHintTest, TheHintStandsOverThePointerAndStaysOnTheScreen) {
    CGameCreature wolf;
    wolf.SetName("Wolf");
    const ui::SUiRect view = m_desktop->GetViewport();
    // One pointer for each rule: free room on all sides, too little room above, and the right
    // edge, where a centred hint would stick out.
    const struct {
        int32_t x, y;
    } pointers[] = {{300, 400}, {300, view.top + 5}, {view.right - 2, 400}};
    for (const auto& at : pointers) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
        (void)m_desktop->OnMouseMove(at.x, at.y);
        // The hint takes its place from the desktop's pointer, so a move that did not arrive would
        // make the later checks meaningless.
        ASSERT_EQ(m_desktop->GetMousePosition().x, at.x);
        Onto(wolf);
        ASSERT_TRUE(m_pHint->IsVisible());
        const ui::SUiRect r = m_pHint->GetFrame()->GetRect();
        EXPECT_GE(r.left, view.left);
        EXPECT_LE(r.right, view.right);
        // At the right edge the hint is pushed back onto the screen and is no longer centred, so
        // the centre is checked only for the other two.
        if (at.x == 300) {
            EXPECT_NEAR((r.left + r.right + 1) / 2, at.x, 1);
        }
        if (at.y == 400) {
            // The hint's top is y - 24 - height and its bottom edge is inclusive, so a pointer at
            // 400 gives a bottom of 375 whatever the height.
            EXPECT_EQ(r.bottom, at.y - CUiSceneHint::POINTER_GAP - 1);
        } else {
            // Below the pointer the gap is measured to the hint's top edge, so its height plays no
            // part here either.
            EXPECT_EQ(r.top, at.y + CUiSceneHint::POINTER_GAP);
        }
        // The name's text box moved with it.
        const ui::SUiRect text = m_pHint->GetTextBox()->GetRect();
        // Show sets the text box separately after the frame has its final place; without that step
        // it would stay behind at the earlier position.
        EXPECT_GE(text.left, r.left);
        EXPECT_LE(text.bottom, r.bottom);
        // Hides the hint again, so the visibility check for the next pointer depends on that
        // pointer's own event.
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evMouseMoveLeaveCre, static_cast<void*>(&wolf));
    }
}
