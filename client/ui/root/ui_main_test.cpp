/*
 * Drives the started root window through the ClientUiTest fixture, one feature a test: layer
 * switching, widget lookup, text input modes, the drag slot, the modal boxes, window restoring and
 * text lookups. Every test goes through StartRoot, which binds the layers to the sample layouts;
 * one test spoils a layout first to see that start fail. Widgets are reached by their dotted
 * layout path with W, and the results are read from the root or straight from the widgets. Some
 * tests build on their own earlier steps, so the order of statements inside a test matters.
 */
#include "ui_main.h"

#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_input_box.h"
#include "qvui_messagebox.h"
#include "qvui_recording_device.h"
#include "qvui_richtext.h"
#include "qvui_widgetfactory.h"
#include "ui_bulletin.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"
#include "ui_text.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"

#include <cstdlib>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using UiMainTest = ClientUiTest;

// Binary mode keeps the line ends as they are on disk, so the text can be written back unchanged.
// A file that can't be opened gives an empty string, not an error.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(UiMainTest, ShowsOneLayerAtATimeAndIgnoresIndexesWithoutALayer) {
    ASSERT_TRUE(StartRoot());
    const char* layers[] = {"layLogin", "laySelectChar", "layWorld"};
    // Starting the root shows no layer by itself; the caller has to choose the first one with
    // ShowLayer.
    for (const char* layer : layers) EXPECT_FALSE(W(layer)->IsVisible()) << layer << " hidden after Init";

    m_root->ShowLayer(UiMain::LAYER_LOGIN);
    EXPECT_EQ(m_root->GetCurrentLayer(), 1);
    EXPECT_TRUE(W("layLogin")->IsVisible());

    m_root->ShowLayer(UiMain::LAYER_SELECT);
    EXPECT_EQ(m_root->GetCurrentLayer(), 2);
    EXPECT_FALSE(W("layLogin")->IsVisible());
    EXPECT_TRUE(W("laySelectChar")->IsVisible());

    m_root->ShowLayer(5);   // no such layer: nothing changes
    EXPECT_EQ(m_root->GetCurrentLayer(), 2);
    EXPECT_TRUE(W("laySelectChar")->IsVisible());

    m_root->ShowLayer(0);   // slot 0 is empty: all hide, the index stays
    EXPECT_EQ(m_root->GetCurrentLayer(), 2);
    for (const char* layer : layers) EXPECT_FALSE(W(layer)->IsVisible()) << layer;

    m_root->ShowLayer(UiMain::LAYER_WORLD);
    EXPECT_TRUE(W("layWorld")->IsVisible());
    // Hiding the current layer resets the index to 0, unlike ShowLayer(0) above, which hides the
    // widgets but keeps the index at 2.
    m_root->HideLayer(UiMain::LAYER_WORLD);
    EXPECT_EQ(m_root->GetCurrentLayer(), 0);
    EXPECT_FALSE(W("layWorld")->IsVisible());
}

TEST_F(UiMainTest, AMissingWidgetFailsItsLayerWithThePathLogged) {
    // The sample layout without the password box.
    ASSERT_TRUE(m_desktop->Shutdown());
    const std::string file = m_dir / "ui/layout/login.xml";
    const std::string text = ReadText(file);
    // The pattern runs from the tag to the end of its line, so the sample layout must keep the
    // whole password box element on one line.
    const std::string cut = std::regex_replace(text, std::regex("<EditBox Name=\"edtPassword\"[^\n]*\n"), "");
    // Stops here if the pattern matched nothing; otherwise the layout would be complete and the
    // failure expected below would have no cause.
    ASSERT_NE(cut, text);
    ASSERT_TRUE(qv_test::WriteFile(file, cut));
    // The layouts are read again only through a fresh Init, which is why the desktop was shut down
    // before the file was changed.
    ASSERT_TRUE(m_desktop->Init(std::make_unique<ui::QvUiRecordingDevice>(), std::make_unique<ui::QvUiNoImageFactory>(),
                                std::make_unique<ui::QvUiTestFontManager>(), "ui/", "ui/", "ui/theme/",
                                "ui/start.xml"));

    // One missing widget is enough to fail the whole start, and the log must give the full path so
    // that the layout error can be found.
    EXPECT_FALSE(StartRoot());
    EXPECT_TRUE(m_pLog->Contains("Can't find widget [layLogin.frmLogin.edtPassword]")) << m_pLog->Text("\n");
    // A non-null start value shows that a failed lookup writes null into the slot itself. The
    // pointer is only compared, never followed.
    ui::QvUiWidget* found = reinterpret_cast<ui::QvUiWidget*>(1);
    EXPECT_FALSE(UiFindWidget("layLogin.nothing", &found));
    EXPECT_EQ(found, nullptr);
}

// The window's text input follows the widget holding the keys: a password
// box takes typed characters (never keys only, or no password could be
// typed) without the input method; an ordinary box takes the input method;
// anything else, a read-only box and a hidden one give keys only.
TEST_F(UiMainTest, TextInputFollowsTheEditBoxHoldingTheKeys) {
    ASSERT_TRUE(StartRoot());
    std::vector<QvSysTextInput> calls;
    m_root->SetInputMethodSwitch([&calls](QvSysTextInput mode) { calls.push_back(mode); });
    m_root->ShowLayer(UiMain::LAYER_LOGIN);
    auto* account = dynamic_cast<ui::QvUiEditBox*>(W("layLogin.frmLogin.edtUsername"));
    ASSERT_NE(account, nullptr);
    using T = QvSysTextInput;
    struct Case {
        const char* what;
        std::function<void()> setup;
        T mode;
    };
    // The cases run in order and each builds on the state the one before left: the account box
    // keeps the keys from the second case through "the box again". Neighbouring cases expect
    // different modes, so each must cause exactly one switch. The read-only case also takes the
    // number-only setting off, so that Off can come only from the disabled input.
    const Case cases[] = {
        {"the password box", [&] { m_desktop->SetKeyInputWidget(W("layLogin.frmLogin.edtPassword")); }, T::Plain},
        {"the account box", [&] { m_desktop->SetKeyInputWidget(account); }, T::Composed},
        {"a number box", [&] { account->SetNumberOnly(true); }, T::Plain},
        {"a read-only box", [&] { account->SetNumberOnly(false), account->SetEnableInput(false); }, T::Off},
        {"the box again", [&] { account->SetEnableInput(true); }, T::Composed},
        {"a button", [&] { m_desktop->SetKeyInputWidget(W("layLogin.frmLogin.btOK")); }, T::Off},
        {"the password box again", [&] { m_desktop->SetKeyInputWidget(W("layLogin.frmLogin.edtPassword")); }, T::Plain},
        {"its layer hidden", [&] { m_root->HideLayer(UiMain::LAYER_LOGIN); }, T::Off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the switches of earlier cases, so the count below belongs to this case alone.
        calls.clear();
        c.setup();
        // The mode is worked out in Tick, not when the focus or the box changes, so a setup shows
        // its effect only after a tick.
        m_root->Tick(10);
        m_root->Tick(10);   // a second tick asks nothing more
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(int(calls[0]), int(c.mode));
        EXPECT_EQ(int(m_root->GetTextInput()), int(c.mode));
    }
}

// The drag slot holds one record together with the widget it was dragged from, and gives the
// record out only to a caller that names that same widget.
TEST_F(UiMainTest, DragSlotAnswersOnlyItsSourceAndKeepsItAlive) {
    ASSERT_TRUE(StartRoot());
    ui::QvUiWidgetFactory* factory = m_desktop->GetFactory();
    ui::QvUiWidget* source = factory->CreateWidget(ui::UI_TYPE_LABEL, "src");
    ui::QvUiWidget* other = factory->CreateWidget(ui::UI_TYPE_LABEL, "other");
    ASSERT_TRUE(source && other);
    SShortcut record;
    record.wType = 1;
    record.dwId = 1234;
    SetDragData(record, source);
    ASSERT_NE(GetDragData(source), nullptr);
    EXPECT_EQ(GetDragData(source)->dwId, 1234u);
    // A different widget, or none, gets null even while the slot is full.
    EXPECT_EQ(GetDragData(other), nullptr);
    EXPECT_EQ(GetDragData(nullptr), nullptr);

    // The window that made the source lets it go: the slot's reference keeps
    // the memory valid (a raw pointer would be read after free here).
    source->Release();
    ASSERT_NE(GetDragData(source), nullptr);
    EXPECT_EQ(GetDragData(source)->dwId, 1234u);
    // The test gave up its own reference to the source above, so the source must not be touched
    // once the slot has been given an empty record and no widget.
    SetDragData(SShortcut{}, nullptr);
    // This label never went into the slot, so the reference from CreateWidget is still the test's
    // to release.
    other->Release();
}

// The flag passed to ShowMessageBox and ShowInputBox says whether open boxes of the same kind are
// closed first; boxes of the other kind stay open either way.
TEST_F(UiMainTest, MessageBoxesCloseOnlyTheirOwnKind) {
    ASSERT_TRUE(StartRoot());
    ui::QvUiInputBox* input = ShowInputBox(false);
    ASSERT_NE(input, nullptr);
    input->ShowModal("name?", "", "", true, true);
    ui::QvUiMessageBox* first = ShowMessageBox(false);
    ASSERT_NE(first, nullptr);
    first->ShowModal("first", "", true, false);
    // With false nothing is closed, so the input box and the first message box stand side by side.
    EXPECT_EQ(VisibleBoxes(), 2);

    ui::QvUiMessageBox* second = ShowMessageBox(true);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(first->GetFrame()->IsVisible());
    EXPECT_TRUE(input->IsFrameVisible());
    second->ShowModal("second", "", true, false);

    // The same rule the other way round: a new input box closes the old input box and leaves the
    // second message box alone.
    ASSERT_NE(ShowInputBox(true), nullptr);
    EXPECT_FALSE(input->IsFrameVisible());
    EXPECT_TRUE(second->GetFrame()->IsVisible());
}

TEST_F(UiMainTest, RestorableWindowsGoBackToWhereTheyWereRegistered) {
    ASSERT_TRUE(StartRoot());
    ui::QvUiWidget* form = W("layLogin.frmLogin");
    // A copy of the rectangle, so moving the form does not change the values to compare with.
    const ui::SUiRect before = form->GetRect();
    RegisterRestorableWindow("layLogin.frmLogin");
    RegisterRestorableWindow("layLogin.noSuchWindow");
    // The path without a widget is not counted, so a wrong name leaves no entry behind.
    EXPECT_EQ(GetRestorableWindowCount(), 1u);
    form->MoveTo({10, 20}, true, true);
    // Makes sure the form really moved; if it had not, the checks after the event would pass
    // without any restoring.
    ASSERT_EQ(form->GetRect().left, 10);
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evRestoreUIWindow);
    EXPECT_EQ(form->GetRect().left, before.left);
    EXPECT_EQ(form->GetRect().top, before.top);
}

TEST_F(UiMainTest, SchoolNamesComeFromTheLanguageTexts) {
    ASSERT_TRUE(StartRoot());
    EXPECT_EQ(m_root->GetSchoolName(0), UiText("party_em"));
    EXPECT_EQ(m_root->GetSchoolName(4), UiText("party_xq"));
    // Indexes 0 and 4 have names, while the ones just outside, 5 and -1, must give an empty text
    // instead of reading past the names.
    EXPECT_EQ(m_root->GetSchoolName(5), "");
    EXPECT_EQ(m_root->GetSchoolName(-1), "");
}

TEST_F(UiMainTest, AWidgetHintIsOneLineOfTitleText) {
    ASSERT_TRUE(StartRoot());
    EXPECT_FALSE(SetWidgetHintText(nullptr, "x"));
    ui::QvUiWidget* button = m_desktop->FindWidget("layWorld.frSystemButton.cbItem");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(SetWidgetHintText(button, "bag (B)"));
    const ui::QvUiRichText* hint = button->GetHintRichText();
    ASSERT_NE(hint, nullptr);
    ASSERT_EQ(hint->Lines().size(), 1u);
    ASSERT_EQ(hint->Lines()[0].items.size(), 1u);
    const ui::SRichTextItem& item = hint->Lines()[0].items[0];
    EXPECT_TRUE(item.IsText());
    EXPECT_EQ(item.text, "bag (B)");
    EXPECT_EQ(item.font, UiText("font_title"));
    EXPECT_EQ(item.fontsize, std::atoi(UiText("font_s_17")));
    // atoi gives 0 for a text that is no number, so the comparison above would also hold with a
    // missing size on both sides; this check rules that out.
    EXPECT_NE(item.fontsize, 0);
    EXPECT_EQ(item.color, 0xffe0e0e0u);
    // A second text replaces the first; a null text is an empty line.
    ASSERT_TRUE(SetWidgetHintText(button, nullptr));
    // The null text still makes one item on the line, so code that reads the first item works for
    // an empty hint too.
    ASSERT_EQ(button->GetHintRichText()->Lines()[0].items.size(), 1u);
    EXPECT_EQ(button->GetHintRichText()->Lines()[0].items[0].text, "");
}

}  // namespace
