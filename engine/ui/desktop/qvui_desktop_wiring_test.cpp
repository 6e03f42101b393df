// The desktop as the other UI libraries find it: the keyboard state and the
// top-render list widgets ask their desktop for.
#include "qv_test_log.h"
#include "qvui_button.h"
#include "qvui_controls.h"
#include "qvui_desktop_test_util.h"
#include "qvui_edit_harness.h"
#include "qvui_editbox.h"
#include "qvui_input_box.h"
#include "qvui_messagebox.h"
#include "qvui_popupmenu.h"
#include "qvui_scrollbar.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ui {
namespace {

class QvUiDesktopWiring : public UiDesktopTest {
protected:
    // The desktop as a widget reaches it: through its services.
    IUiDesktop* WidgetsDesktop() { return m_desktop->GetFactory()->GetServices().m_pDesktop; }
};

// Each row presses one key, asks about another and then releases the first, so no key stays held
// into the next row. The question goes through the interface a widget would use, while the key
// events enter at the desktop itself.
TEST_F(QvUiDesktopWiring, KeyStateFollowsRoutedKeys) {
    ASSERT_TRUE(Start());
    const auto* keys = dynamic_cast<const IUiKeyState*>(WidgetsDesktop());
    ASSERT_NE(keys, nullptr);
    struct Case {
        int32_t pressed;
        int32_t asked;
        bool held;
    };
    // The sided codes must also count as the general key: 0xA0 and 0xA1 answer for Shift, 0xA2 and
    // 0xA3 for Control. The rows expecting false check that the two groups stay apart and that a
    // letter answers only for itself.
    const Case cases[] = {
        {UI_VK_SHIFT, UI_VK_SHIFT, true},     {0xA0, UI_VK_SHIFT, true},  {0xA1, UI_VK_SHIFT, true},
        {UI_VK_CONTROL, UI_VK_CONTROL, true}, {0xA2, UI_VK_CONTROL, true}, {0xA3, UI_VK_CONTROL, true},
        {UI_VK_SHIFT, UI_VK_CONTROL, false},  {0xA2, UI_VK_SHIFT, false}, {'A', 'A', true},
        {'A', 'B', false},
    };
    for (const Case& c : cases) {
        (void)m_desktop->OnKeyDown(c.pressed);
        EXPECT_EQ(keys->IsKeyDown(c.asked), c.held) << c.pressed << " asked " << c.asked;
        (void)m_desktop->OnKeyUp(c.pressed);
        EXPECT_FALSE(keys->IsKeyDown(c.asked)) << c.pressed << " released";
    }
    // Codes outside the table are never held and never written.
    (void)m_desktop->OnKeyDown(-1);
    (void)m_desktop->OnKeyDown(100000);
    EXPECT_FALSE(keys->IsKeyDown(-1));
    EXPECT_FALSE(keys->IsKeyDown(100000));
}

// Shift gets no key-up here, so only the shut-down can clear it. The same desktop object is then
// started again, which would show a key state carried over from the first run.
TEST_F(QvUiDesktopWiring, KeysHeldAtShutDownAreForgotten) {
    ASSERT_TRUE(Start());
    (void)m_desktop->OnKeyDown(UI_VK_SHIFT);
    EXPECT_TRUE(m_desktop->IsKeyDown(UI_VK_SHIFT));
    ASSERT_TRUE(m_desktop->Shutdown());
    EXPECT_FALSE(m_desktop->IsKeyDown(UI_VK_SHIFT));
    ASSERT_TRUE(Start());
    EXPECT_FALSE(m_desktop->IsKeyDown(UI_VK_SHIFT));
}

TEST_F(QvUiDesktopWiring, TopRenderListTakesAWidgetOut) {
    ASSERT_TRUE(Start());
    IUiDesktop* desktop = WidgetsDesktop();
    // Adding is part of the desktop interface, but removing belongs to a separate one, reached by
    // a cast from the same object.
    auto* top = dynamic_cast<IUiTopRenderList*>(desktop);
    ASSERT_NE(top, nullptr);
    QvUiWidget* widget = m_desktop->GetFactory()->CreateWidget(UI_TYPE_WIDGET, "drop");
    ASSERT_NE(widget, nullptr);
    // The theme may have put widgets in the list already, so the counts are compared with this
    // start value and not with zero.
    const int32_t before = m_desktop->GetTopRenderWidgets()->GetCount();
    desktop->AddTopRenderWidget(widget);
    EXPECT_EQ(m_desktop->GetTopRenderWidgets()->GetCount(), before + 1);
    // One reference is the test's own from CreateWidget, the other is the list's.
    EXPECT_EQ(widget->GetRefCount(), 2);
    top->RemoveTopRenderWidget(widget->GetId());
    EXPECT_EQ(m_desktop->GetTopRenderWidgets()->GetCount(), before);
    EXPECT_EQ(widget->GetRefCount(), 1) << "the list's reference is given back";
    top->RemoveTopRenderWidget(widget->GetId());   // not there: nothing happens
    EXPECT_EQ(m_desktop->GetTopRenderWidgets()->GetCount(), before);
    // Gives back the reference from CreateWidget, the last one left.
    widget->Release();
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

class CloseCounter final : public IUiEventReceiver {
public:
    void On(QvUiWidget*, SUiEventArgs*) { ++m_nCount; }
    int m_nCount = 0;
};

// The sample client's theme and start file, with the classes of the control
// and edit libraries.
class QvUiSampleWiring : public UiDesktopTest {
protected:
    // Used in place of Start. It leaves m_pFonts null and ignores m_pStartImages, so tests of this
    // fixture must not rely on either.
    [[nodiscard]] bool StartSample() {
        const std::filesystem::path data = std::filesystem::path(QV_TESTDATA_DIR) / "../../../../data";
        // The "ui/" paths below are relative, so the data folder must stay the working directory
        // until Init returns. Both returns restore the old one.
        const ScopedWorkingDir inData(data);
        m_desktop->SetLanguageName("zh");
        auto device = std::make_unique<QvUiRecordingDevice>();
        m_pDevice = device.get();
        if (!m_desktop->Init(std::move(device), std::make_unique<QvUiNoImageFactory>(),
                             std::make_unique<QvUiTestFontManager>(), "ui/", "ui/", "ui/theme/", "ui/start.xml")) {
            return false;
        }
        return true;
    }
    void Key(int32_t key) {
        (void)m_desktop->OnKeyDown(key);
        (void)m_desktop->OnKeyUp(key);
    }
    // The modifier stays down around the whole key press: Shift and Home give Shift down, Home
    // down, Home up, Shift up.
    void Chord(int32_t modifier, int32_t key) {
        (void)m_desktop->OnKeyDown(modifier);
        Key(key);
        (void)m_desktop->OnKeyUp(modifier);
    }
};

TEST_F(QvUiSampleWiring, SampleThemeLoadsTheRealWidgetClasses) {
    ASSERT_TRUE(StartSample());
    // Capturing starts after the load, so the text holds the dump and not the start-up messages.
    qv_test::ScopedLogCapture log;
    m_desktop->Dump();
    const std::string dump = log.Text();
    // The leading spaces are part of the match: four for a direct child of $laySystem, eight for
    // one level deeper. The closing bracket ends the name, so a longer name with the same
    // beginning does not match.
    for (const char* line : {"    [Sbv] $laySystem.$AutoSbv(", "    [Sbh] $laySystem.$AutoSbh(",
                             "    [Mnu] $laySystem.$PopupMenu(", "        [Btn] $laySystem.$MessageBox.$Ok(",
                             "        [Edt] $laySystem.$MessageBox.$Message(", "        [Edt] $laySystem.$InputBox.$Edit("}) {
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    }
    // The dump shows only a class tag, so the casts check the real C++ types as well.
    EXPECT_NE(dynamic_cast<QvUiButton*>(W("$laySystem.$InputBox.$Ok")), nullptr);
    EXPECT_NE(dynamic_cast<QvUiScrollBarV*>(W("$laySystem.$AutoSbv")), nullptr);
    EXPECT_NE(dynamic_cast<QvUiPopupMenu*>(W("$laySystem.$PopupMenu")), nullptr);
    EXPECT_NE(dynamic_cast<QvUiEditBox*>(W("$laySystem.$InputBox.$Edit")), nullptr);
}

TEST_F(QvUiSampleWiring, EditBoxesUseTheDesktopsClipboardAndKeys) {
    ASSERT_TRUE(StartSample());
    auto clipboard = std::make_unique<QvUiFakeClipboard>();
    // The desktop takes ownership, so this pointer is good only until the clipboard is replaced
    // further down.
    QvUiFakeClipboard* board = clipboard.get();
    m_desktop->SetClipboard(std::move(clipboard));
    // This box was loaded with the theme, before the clipboard was set, and must still share the
    // desktop's services.
    ASSERT_EQ(dynamic_cast<QvUiEditBox*>(W("$laySystem.$InputBox.$Edit"))->GetEditServices(),
              m_desktop->GetEditServices());
    QvUiInputBox* input = m_desktop->CreateInputBox();
    ASSERT_NE(input, nullptr);
    input->ShowModal("", "", "", true, true);
    auto* edit = dynamic_cast<QvUiEditBox*>(input->GetEditBox());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetEditServices(), m_desktop->GetEditServices());
    // A box made later finds them too.
    QvUiWidget* made = m_desktop->GetFactory()->CreateWidget(UI_TYPE_EDIT_BOX, "edtLater");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<QvUiEditBox*>(made)->GetEditServices(), m_desktop->GetEditServices());
    made->Release();

    edit->SetText("hello");
    // Keys sent to the desktop reach the edit box only once it has the key input.
    m_desktop->SetKeyInputWidget(edit);
    Key(UI_VK_END);
    Chord(UI_VK_SHIFT, UI_VK_HOME);      // Shift is read from the desktop's key state
    // End puts the caret after "hello" and Shift with Home selects back to the start, so all five
    // letters are copied.
    Chord(UI_VK_CONTROL, 'C');
    EXPECT_EQ(board->m_strText, "hello");
    board->m_strText = "ab";
    // "hello" is still selected from the copy. End drops the selection and moves the caret behind
    // it, so the paste appends and gives "helloab".
    Key(UI_VK_END);
    Chord(UI_VK_CONTROL, 'V');
    EXPECT_EQ(edit->GetText(), "helloab");
    // Without a clipboard copy and paste do nothing.
    m_desktop->SetClipboard(nullptr);
    Chord(UI_VK_CONTROL, 'V');
    EXPECT_EQ(edit->GetText(), "helloab");
}

// Follows two boxes, one shown and closed, one never shown. Closing only hides a box; the next
// Update deletes it.
TEST_F(QvUiSampleWiring, MessageBoxesLiveUntilTheirFrameHidesAgain) {
    ASSERT_TRUE(StartSample());
    QvUiMessageBox* box = m_desktop->CreateMessageBox();
    ASSERT_NE(box, nullptr);
    QvUiMessageBox* unshown = m_desktop->CreateMessageBox();
    ASSERT_NE(unshown, nullptr);
    EXPECT_EQ(m_desktop->GetMessageBoxCount(), 2u);
    // The id is noted now because the box and its frame are gone by the time the list is checked
    // again.
    const int32_t frameId = box->GetFrame()->GetId();
    EXPECT_TRUE(m_desktop->GetTopRenderWidgets()->Contains(frameId));
    EXPECT_NE(dynamic_cast<QvUiEditBox*>(box->GetMessageWidget()), nullptr);

    EXPECT_EQ(m_desktop->GetShownMessageBox(), nullptr) << "made is not shown";
    CloseCounter closes;
    box->GetCloseEvent().Attach(UiDelegate(&closes, &CloseCounter::On));
    box->ShowModal("message", "", true, true);
    EXPECT_TRUE(box->GetFrame()->IsVisible());
    EXPECT_EQ(m_desktop->GetShownMessageBox(), box) << "the shown one, not the newer unshown one";
    m_desktop->Update(16);
    EXPECT_EQ(m_desktop->GetMessageBoxCount(), 2u) << "a visible box stays";

    // The result tells whether a visible box was closed, so the second call returns false. The
    // close event has fired once by now, before the box is deleted.
    EXPECT_TRUE(m_desktop->CloseMessageBoxes());
    EXPECT_EQ(closes.m_nCount, 1);
    EXPECT_FALSE(m_desktop->CloseMessageBoxes()) << "none is visible now";
    EXPECT_EQ(m_desktop->GetShownMessageBox(), nullptr);
    // From here on box must not be used, as this Update deletes it.
    m_desktop->Update(16);
    EXPECT_EQ(m_desktop->GetMessageBoxCount(), 1u) << "the closed box is deleted; the one never shown stays";
    EXPECT_FALSE(m_desktop->GetTopRenderWidgets()->Contains(frameId));
    // Shut-down deletes the rest (the leak check and the live count watch it).
    ASSERT_TRUE(m_desktop->Shutdown());
}

TEST_F(QvUiSampleWiring, MessageBoxWithoutItsTemplatesIsRefused) {
    ASSERT_TRUE(Start());   // the fixture theme has no $Bk1, $Bk2 or $Message
    // Taken after the start, so that the theme's own widgets are in the number and only those left
    // by the failed box would change it.
    const size_t live = m_desktop->GetFactory()->GetLiveCount();
    EXPECT_EQ(m_desktop->CreateMessageBox(), nullptr);
    EXPECT_EQ(m_desktop->GetMessageBoxCount(), 0u);
    EXPECT_EQ(m_desktop->GetFactory()->GetLiveCount(), live) << "the failed box gave its widgets back";
}

}  // namespace
}  // namespace ui
