// The form (parts, drag clamp, close), the label (ellipsis, link colours),
// the tab control (switching and removal) and the model view (updates only
// while visible).
#include "qvui_check_button.h"
#include "qvui_controls.h"
#include "qvui_form.h"
#include "qvui_label.h"
#include "qvui_model.h"
#include "qvui_model_view.h"
#include "qvui_tab_ctrl.h"
#include "qvui_test_desktop.h"
#include "qvui_widgets.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
namespace {

class UiWidgetsTest : public UiWidgetTest {
protected:
    // The link calls come before the base's SetUp because the class records have to be linked in
    // before the object system starts.
    void SetUp() override {
        (void)UiLinkControls();
        (void)UiLinkWidgets();
        UiWidgetTest::SetUp();
    }
    // Gives null when the widget was not made or is not a form, which the tests check before they
    // use it.
    QvUiForm* MakeForm(const SUiRect& rect) { return dynamic_cast<QvUiForm*>(Make(UI_TYPE_FORM, "frm", rect)); }
};

TEST_F(UiWidgetsTest, ANewFormHasItsTwoPartsOverEveryLaterChild) {
    QvUiForm* form = MakeForm({100, 100, 399, 299});
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->GetTitleBar(), nullptr);
    ASSERT_NE(form->GetCloseButton(), nullptr);
    EXPECT_EQ(form->GetTitleBar()->GetPath(), "frm.$TitleBar");
    // ResetParts puts the bar at {0, 0, 100, 20}; the form's corner at 100,100 shifts it by 100
    // both ways.
    EXPECT_EQ(form->GetTitleBar()->GetRect(), (SUiRect{100, 100, 200, 120}));
    EXPECT_EQ(form->GetTitleBar()->GetText(), "TitleBar");
    EXPECT_EQ(form->GetCloseButton()->GetRect(), (SUiRect{100, 100, 115, 115}));
    EXPECT_EQ(form->GetCloseButton()->GetText(), "X");
    // Compares the whole flag word, so a flag added to or dropped from ResetOwn shows up here.
    EXPECT_EQ(form->GetFlag(), 0x4187u);
    QvUiWidget* child = MakeOwned(UI_TYPE_WIDGET, "kid", {0, 0, 10, 10});
    ASSERT_TRUE(form->AddChild(child));
    // The form holds the child from here on; only the creation's reference is given back.
    child->Release();
    std::vector<QvUiWidget*> order(form->GetChildren()->begin(), form->GetChildren()->end());
    // The child was added last but stands first, because OnAddChild moves both parts behind it.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[1], form->GetTitleBar());
    EXPECT_EQ(order[2], form->GetCloseButton());

    // A part cannot be removed by RemoveChild; one that leaves the form
    // anyway (OnRemoveChild) is forgotten and no longer a sub-widget.
    const int32_t closeId = form->GetCloseButton()->GetId();
    EXPECT_TRUE(form->IsSubWidget(closeId));
    EXPECT_FALSE(form->RemoveChild(closeId, false));
    // Called directly, since RemoveChild refuses a part. This runs the branch that detaches the
    // handler and clears the member.
    form->OnRemoveChild(form->GetCloseButton());
    EXPECT_EQ(form->GetCloseButton(), nullptr);
    EXPECT_FALSE(form->IsSubWidget(closeId));
    // With the close button gone, ResetParts has to skip it and still restore the title bar.
    form->Reset();
    EXPECT_EQ(form->GetTitleBar()->GetText(), "TitleBar");
}

TEST_F(UiWidgetsTest, DraggingTheTitleBarMovesTheFormInsideTheClamp) {
    struct Case {
        const char* what;
        SUiPoint delta;
        bool movable;
        SUiPoint expectTopLeft;
    };
    // Form 200 x 100 at 300,200; viewport 0..799 x 0..599.
    const Case cases[] = {
        {"a plain move", {10, -20}, true, {310, 180}},
        {"far left: right edge stops at 50", {-2000, 0}, true, {-149, 200}},
        {"far right: left edge stops at right - 50", {2000, 0}, true, {749, 200}},
        {"far up: top stops at -5", {0, -2000}, true, {300, -5}},
        {"far down: top stops at bottom - 10", {0, 2000}, true, {300, 589}},
        {"not movable", {50, 50}, false, {300, 200}},
    };
    // Each case makes a new form at the starting place, so the moves do not add up. Far right: the
    // left edge goes to 2300, dx is 799 - 2300 - 50 = -1551, and it ends at 749. Far down: the top
    // goes to 2200, dy is 599 - 2200 - 10 = -1611, and it ends at 589.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QvUiForm* form = MakeForm({300, 200, 499, 299});
        ASSERT_NE(form, nullptr);
        form->SetMovable(c.movable);
        QvUiButton* title = form->GetTitleBar();
        EXPECT_TRUE(title->EventMouseMove.IsAttached(UiDelegate(form, &QvUiForm::OnTitleBarMove)));
        // Stands for the pressed mouse button: the handler moves the form only when the desktop
        // names the title bar as the capture widget.
        m_desktop->m_pCapture = title;
        m_desktop->m_ptMouseDelta = c.delta;
        // The arguments can be null because the handler does not read them.
        form->OnTitleBarMove(title, nullptr);
        m_desktop->m_pCapture = nullptr;
        EXPECT_EQ(form->GetRect().left, c.expectTopLeft.x);
        EXPECT_EQ(form->GetRect().top, c.expectTopLeft.y);
        // The title bar moves with the form and never keeps Active.
        EXPECT_EQ(title->GetRect().left, c.expectTopLeft.x);
        // Holds for the form that is not movable too, since the handler clears Active before it
        // looks at m_bMovable.
        EXPECT_FALSE(title->GetFlag() & Flag::Active);
    }
    // Without the capture (the mouse was not pressed on it) nothing moves.
    QvUiForm* form = MakeForm({300, 200, 499, 299});
    // The loop left the capture null, so a delta alone must not move this form.
    m_desktop->m_ptMouseDelta = {30, 30};
    form->OnTitleBarMove(form->GetTitleBar(), nullptr);
    EXPECT_EQ(form->GetRect().left, 300);
}

TEST_F(UiWidgetsTest, TheCloseButtonHidesTheFormAndKeepsIt) {
    QvUiForm* form = MakeForm({0, 0, 99, 99});
    ASSERT_NE(form, nullptr);
    SUiEventArgs left(0, 1);
    // Goes through the button's own click instead of calling OnCloseClick, so it also proves that
    // Create attached the handler.
    form->GetCloseButton()->OnClick(&left);
    EXPECT_FALSE(form->GetFlag() & Flag::Show);
    // Closing only hides: the form and its parts are still there and can be shown again.
    EXPECT_NE(form->GetTitleBar(), nullptr);
    EXPECT_TRUE(form->IsEscapeHide() == false);
}

TEST_F(UiWidgetsTest, ALabelCutsASingleLineThatDoesNotFitWithAnEllipsis) {
    m_text.SetRenderSize(10);   // 5 pixels a byte
    auto* label = dynamic_cast<QvUiLabel*>(Make(UI_TYPE_LABEL, "lbl", {0, 0, 99, 19}));
    ASSERT_NE(label, nullptr);
    label->UpdateLayout();
    EXPECT_EQ(label->GetContentRect(), (SUiRect{2, 2, 97, 17}));
    struct Case {
        const char* text;
        const char* drawn;
    };
    // In the last case 15 letters take 75 pixels of the 81 left beside the dots. The two-byte
    // character would bring them to 85, so it is dropped whole, although a single byte more would
    // still fit at 80.
    const Case cases[] = {
        // 150 pixels in 96: 96 - 15 for "..." leaves 16 bytes.
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnop..."},
        {"fits in it", "fits in it"},
        {"exactly 96 pixels.", "exactly 96 pixels."},          // 18 bytes, 90 pixels
        {"line one\nline two that is far too long to fit", "line one\nline two that is far too long to fit"},
        // A two-byte character is never split.
        {"abcdefghijklmno\xb0\xa1zzzzzzzzzzzzzzzzz", "abcdefghijklmno..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        label->SetText(c.text);
        // Drops the records of the text before, so the single record checked below belongs to this
        // one.
        m_text.Clear();
        label->Render(1.0f, nullptr);
        ASSERT_EQ(m_text.Records().size(), 1u);
        EXPECT_EQ(m_text.Records()[0].text, c.drawn);
        // Wrapping is asked for even when the line was cut, as Render passes the same value for
        // every text.
        EXPECT_TRUE(m_text.Records()[0].wrap);
    }
}

// Text widths that depend on the font's name and size: `plain` pixels a
// byte, 10 in "wide", the size's half when one is given; counts its
// measurements.
class CFontWidths final : public IUiTextDrawer {
public:
    int32_t GetFontRenderSize(const char*) override { return 10; }
    void DrawText(const char* text, const SUiRect&, uint32_t, bool, uint32_t, bool, const SUiRect*, int32_t,
                  const char*) override {
        // The label draws through this call only while m_bKeepText is off, as it is here.
        drawn.emplace_back(text);
    }
    int32_t GetTextWidth(const char* text, int32_t byteCount, int32_t size, const char* fontName) override {
        // Counts every call, including the one for the width of the dots, so a count of 0 means
        // that no fit was made.
        ++measured;
        // A negative count stands for the whole string.
        if (byteCount < 0) byteCount = int32_t(std::string_view(text).size());
        // A size above 0 wins over the font's name: size 4 gives 2 pixels a byte even in "wide".
        const int32_t perByte = size > 0 ? size / 2 : std::string_view(fontName) == "wide" ? 10 : plain;
        return byteCount * perByte;
    }
    int32_t GetTextHeight(const char*, int32_t, int32_t, const char*) override { return 10; }
    void FlushAll() override {}
    int32_t plain = 5;
    std::vector<std::string> drawn;
    int32_t measured = 0;
};

// A label keeps its fitted text between frames and fits it again when the
// text, its room, the font or the size changes: a kept fit that went stale
// would draw the old text or cut.
TEST_F(UiWidgetsTest, ALabelFitsItsTextAgainOnlyWhenWhatTheFitDependsOnChanges) {
    CFontWidths widths, narrow;
    // Measures differently from widths, so a fit kept across a change of drawer would show as a
    // wrong cut.
    narrow.plain = 3;
    m_services.m_pText = &widths;
    auto* label = dynamic_cast<QvUiLabel*>(Make(UI_TYPE_LABEL, "lbl", {0, 0, 99, 19}));
    ASSERT_NE(label, nullptr);
    label->UpdateLayout();   // 96 pixels of room
    label->SetText("abcdefghijklmnopqrst");   // 100 pixels
    // Renders once and returns the text that was drawn. Any other number of draws comes back as a
    // message, which then fails the comparison legibly. The cast requires that the current drawer
    // is a CFontWidths.
    const auto frame = [&] {
        auto& drawn = static_cast<CFontWidths*>(m_services.m_pText)->drawn;
        drawn.clear();
        label->Render(1.0f, nullptr);
        return drawn.size() == 1 ? drawn[0] : "(" + std::to_string(drawn.size()) + " texts)";
    };
    EXPECT_EQ(frame(), "abcdefghijklmnop...");
    // Nothing changed: drawn the same without measuring.
    widths.measured = 0;
    // The first frame above made the fit; these two must take it from m_fit.
    EXPECT_EQ(frame(), "abcdefghijklmnop...");
    EXPECT_EQ(frame(), "abcdefghijklmnop...");
    EXPECT_EQ(widths.measured, 0);
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* drawn;
    };
    // The order matters, as each change builds on the state the one before left. The narrower box
    // has 51 pixels: less 15 for the dots, 7 letters of 5 fit. The wide font leaves 21 pixels,
    // enough for 2 letters of 10. The narrow drawer leaves 42, enough for 14 letters of 3.
    const Case cases[] = {
        {"a shorter text", [&] { label->SetText("abcdefghijklmnopqrs"); }, "abcdefghijklmnopqrs"},
        {"a longer text of the same start", [&] { label->SetText("abcdefghijklmnopqrst"); }, "abcdefghijklmnop..."},
        {"a text of the same length", [&] { label->SetText("ABCDEFGHIJKLMNOPQRST"); }, "ABCDEFGHIJKLMNOP..."},
        {"a wider box", [&] { label->SetRect({0, 0, 104, 19}, true, false, false); }, "ABCDEFGHIJKLMNOPQRST"},
        {"a narrower box", [&] { label->SetRect({0, 0, 54, 19}, true, false, false); }, "ABCDEFG..."},
        {"a wide font", [&] { label->SetTextFont("wide"); }, "AB..."},
        {"a size", [&] { label->SetTextSize(4); }, "ABCDEFGHIJKLMNOPQRST"},
        {"the size back to the font's", [&] { label->SetTextSize(0); }, "AB..."},
        {"the font back", [&] { label->SetTextFont(""); }, "ABCDEFG..."},
        {"another text drawer", [&] { m_services.m_pText = &narrow; }, "ABCDEFGHIJKLMN..."},
        {"a text with a line feed", [&] { label->SetText("ABCDEFGHIJKLMNOPQRST\n"); }, "ABCDEFGHIJKLMNOPQRST\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(frame(), c.drawn);
        // FitText has to agree with what Render drew for the same width.
        EXPECT_EQ(label->FitText(label->GetContentRect().Width()), c.drawn);
        // Both counters are cleared because the case may have switched to the other drawer.
        widths.measured = narrow.measured = 0;
        EXPECT_EQ(frame(), c.drawn);
        EXPECT_EQ(widths.measured + narrow.measured, 0);
    }
    // Both drawers are locals and end with this test, so the services must not keep pointing to
    // one of them.
    m_services.m_pText = &m_text;
}

TEST_F(UiWidgetsTest, ALinkLabelDrawsInTheLinkColoursAndShiftsWhileHighlighted) {
    auto* label = dynamic_cast<QvUiLabel*>(Make(UI_TYPE_LABEL, "lbl", {0, 0, 99, 19}));
    ASSERT_NE(label, nullptr);
    label->UpdateLayout();
    label->SetText("go");
    SUiLinkTarget target;
    // A parsed target gives the label a link kind other than KIND_NONE, which is what Render
    // tests.
    ASSERT_TRUE(target.Parse("Widget:a.b"));
    label->SetHyperLink(&target);
    label->Render(1.0f, nullptr);
    // Render compares this pointer with the label itself; only the second record is drawn
    // highlighted.
    m_desktop->m_pHighlight = label;
    label->Render(1.0f, nullptr);
    // Cleared before the assertion below, which would leave the test early on failure.
    m_desktop->m_pHighlight = nullptr;
    ASSERT_EQ(m_text.Records().size(), 2u);
    EXPECT_EQ(m_text.Records()[0].color, QvUiLabel::LINK_COLOR);
    EXPECT_EQ(m_text.Records()[0].rect, (SUiRect{2, 2, 97, 17}));
    EXPECT_TRUE(m_text.Records()[0].underline);
    EXPECT_EQ(m_text.Records()[1].color, QvUiLabel::LINK_HIGHLIGHT_COLOR);
    // Each edge is one more than in the first record, so the text moves without changing its
    // width.
    EXPECT_EQ(m_text.Records()[1].rect, (SUiRect{3, 3, 98, 18}));
}

// Gives each test a tab control with two tabs, the first of them selected. The member pointers
// hold no references: the widgets live as long as the control or its list holds them.
class UiTabCtrlTest : public UiWidgetsTest {
protected:
    void SetUp() override {
        UiWidgetsTest::SetUp();
        m_tabs = dynamic_cast<QvUiTabCtrl*>(Make(UI_TYPE_TAB_CTRL, "tab", {0, 0, 299, 199}));
        ASSERT_NE(m_tabs, nullptr);
        for (int i = 0; i < 2; ++i) {
            m_buttons[i] = dynamic_cast<QvUiCheckButton*>(MakeOwned(UI_TYPE_CHECK_BUTTON, ("b" + std::to_string(i)).c_str()));
            m_pages[i] = dynamic_cast<QvUiForm*>(MakeOwned(UI_TYPE_FORM, ("p" + std::to_string(i)).c_str()));
            ASSERT_TRUE(m_buttons[i] && m_pages[i]);
            // Set to the opposite of what AddTab wants, so that the test can see AddTab change it.
            m_buttons[i]->SetCheckStyle(true);
            ASSERT_TRUE(m_tabs->AddTab(m_buttons[i], m_pages[i]));
            // The control's references keep both widgets from here on; the creation's references
            // are no longer needed.
            m_buttons[i]->Release();
            m_pages[i]->Release();
        }
    }
    // Reads only the widget's own flag, whatever its parents show.
    bool Shown(QvUiWidget* w) const { return (w->GetFlag() & Flag::Show) != 0; }

    QvUiTabCtrl* m_tabs = nullptr;
    QvUiCheckButton* m_buttons[2] = {};
    QvUiForm* m_pages[2] = {};
};

TEST_F(UiTabCtrlTest, TheFirstTabIsSelectedAndClicksSwitchPages) {
    EXPECT_EQ(m_tabs->GetSelected(), 0);
    EXPECT_TRUE(m_buttons[0]->IsChecked());
    EXPECT_FALSE(m_buttons[1]->IsChecked());
    EXPECT_TRUE(Shown(m_pages[0]));
    EXPECT_FALSE(Shown(m_pages[1]));
    EXPECT_FALSE(m_buttons[0]->GetCheckStyle());
    // Pages show neither title bar nor close button.
    EXPECT_FALSE(Shown(m_pages[0]->GetTitleBar()));
    EXPECT_FALSE(Shown(m_pages[0]->GetCloseButton()));

    // The click handler of the tab control runs after the check button's
    // own toggle: the clicked tab ends checked, the other unchecked.
    std::vector<int32_t> order;
    SUiEventArgs left(0, 1);
    // Clicks the button itself, so the toggle, the attached handler and SelectTab all take part.
    m_buttons[1]->OnClick(&left);
    EXPECT_EQ(m_tabs->GetSelected(), 1);
    EXPECT_TRUE(m_buttons[1]->IsChecked());
    EXPECT_FALSE(m_buttons[0]->IsChecked());
    EXPECT_TRUE(Shown(m_pages[1]));
    EXPECT_FALSE(Shown(m_pages[0]));
    // Clicking the selected tab again keeps it checked.
    m_buttons[1]->OnClick(&left);
    EXPECT_TRUE(m_buttons[1]->IsChecked());

    // Indexes past the end and below 0 leave the selection at 1.
    m_tabs->SelectTab(5);
    m_tabs->SelectTab(-1);
    EXPECT_EQ(m_tabs->GetSelected(), 1);
    EXPECT_FALSE(m_tabs->AddTab(nullptr, m_pages[0]));
    // With two tabs, 2 is the first index out of range.
    EXPECT_FALSE(m_tabs->RemoveTab(2));
}

TEST_F(UiTabCtrlTest, RemovingTabsKeepsOnePageShownAndDestroyDetaches) {
    // Selecting the last tab first makes the removal below leave m_nSelected equal to the list's
    // size, the case where it has to fall back to 0.
    m_tabs->SelectTab(1);
    // Removing the selected last tab selects tab 0.
    ASSERT_TRUE(m_tabs->RemoveTab(1));
    EXPECT_EQ(m_tabs->GetSelected(), 0);
    EXPECT_TRUE(Shown(m_pages[0]));
    // The button can still be asked: RemoveTab dropped only the entry's reference, and the button
    // is still a child of the control.
    EXPECT_FALSE(m_buttons[1]->EventLClick.IsAttached(UiDelegate(m_tabs, &QvUiTabCtrl::OnTabClick)));
    // Removing a tab's button from the control removes the tab; its page
    // stays a child.
    const int32_t pageId = m_pages[0]->GetId();
    // Removes the child and not the tab, so the entry goes only if OnRemoveChild finds it by its
    // button.
    ASSERT_TRUE(m_tabs->RemoveChild(m_buttons[0]->GetId(), false));
    EXPECT_EQ(m_tabs->GetTabCount(), 0u);
    QvUiWidget* found = nullptr;
    ASSERT_TRUE(m_tabs->FindChildById(pageId, &found, false));
    // The lookup handed out a reference of its own, which has to be given back.
    found->Release();
}

TEST_F(UiTabCtrlTest, DestroyLeavesNoHandlerOnTheFormerButtons) {
    // Keeps the button alive past Destroy, which drops the references of the control, so its event
    // can still be read.
    m_buttons[0]->AddRef();
    m_tabs->Destroy();
    EXPECT_EQ(m_tabs->GetTabCount(), 0u);
    // A handler left here would still name the control after its destruction.
    EXPECT_EQ(m_buttons[0]->EventLClick.GetCount(), 0);
    m_buttons[0]->Release();
}

// Adds up the time it is given, so the test can tell how much of it the view passed on.
class QvUiCountingModel final : public IUiModel {
    QV_OBJECT_DECLARE(QvUiCountingModel)
public:
    void Update(int32_t elapsedMs) override { m_nElapsed += elapsedMs; }
    int32_t m_nElapsed = 0;

protected:
    // Protected, so the model is given up through Release and not by delete.
    ~QvUiCountingModel() override = default;
};
QV_OBJECT_IMPLEMENT(QvUiCountingModel, IUiModel, 0);
QV_EVENT_MAP_NONE(QvUiCountingModel);

TEST_F(UiWidgetsTest, AModelViewUpdatesAndDrawsItsModelOnlyWhileVisible) {
    auto* view = dynamic_cast<QvUiModelView*>(Make(UI_TYPE_MODEL_VIEW, "mv", {0, 0, 49, 49}));
    ASSERT_NE(view, nullptr);
    auto* model = new QvUiCountingModel();
    // The test's own reference keeps the model readable after the view has let go of it; it is
    // given back near the end.
    model->AddRef();
    view->SetModel(model);
    // A hidden view returns from Update before it reaches the model, so the 100 milliseconds are
    // lost, not saved up.
    view->HideNow();
    view->Update(100);
    EXPECT_EQ(model->m_nElapsed, 0);
    view->Show();
    view->Update(40);
    // Exactly 40: only the update made while visible counts.
    EXPECT_EQ(model->m_nElapsed, 40);
    view->Render(1.0f, nullptr);
    EXPECT_EQ(m_device.RecordsOf(SUiDrawRecord::Kind::DrawModel).size(), 1u);

    // The copy has no model; SetModel(null) releases it.
    auto* copy = dynamic_cast<QvUiModelView*>(Make(UI_TYPE_MODEL_VIEW, "copy"));
    // The copy succeeds because both are model views, whether or not the source has a model.
    ASSERT_TRUE(copy->CopyFrom(view));
    EXPECT_EQ(copy->GetModel(), nullptr);
    view->SetModel(nullptr);
    model->Release();
    view->Render(1.0f, nullptr);
    // The count is still the one from the first Render: without a model the view asks the device
    // for nothing.
    EXPECT_EQ(m_device.RecordsOf(SUiDrawRecord::Kind::DrawModel).size(), 1u);
}

}  // namespace
}  // namespace ui
