#pragma once
// Test support of the edit box tests: a fixture on the widget tests' desktop
// that makes edit boxes with the scroll-bar template in place, measured with
// the harness's fixed-advance font, with a clipboard and keys the test sets.
#include "qv_clock.h"
#include "qvui_edit_harness.h"
#include "qvui_editbox.h"
#include "qvui_test_desktop.h"
#include "qvui_text_drawer.h"

#include <set>
#include <string>
#include <vector>

namespace ui {

class UiEditBoxTest : public UiWidgetTest {
protected:
    void SetUp() override;

    // An edit box (held by the fixture) with the rectangle and the edit services.
    QvUiEditBox* Box(const SUiRect& rect = {0, 0, 203, 99}, bool multiLine = false);
    // Typed characters (each byte one character event); "\b", "\x7f" are
    // not special here: use Key for keys.
    void Type(QvUiEditBox* box, const std::string& text);
    void Key(QvUiEditBox* box, int32_t virtualKey);
    // Key with modifiers held for its duration.
    void KeyWith(QvUiEditBox* box, const std::vector<int32_t>& held, int32_t virtualKey);
    // The texts of the items of every line: "[ab][cd]|[ef]" (lines by "|").
    static std::string Layout(QvUiEditBox* box);

    QvUiFixedAdvanceText m_font;
    QvUiFakeClipboard m_clipboard;
    QvUiFakeKeys m_keys;
    qv_base::QvSteppedClock m_clock{1000, 0};
    SUiEditServices m_editServices;
};

}  // namespace ui
