/*
 * Sets up the edit box fixture and turns test input into the events a box handles. SetUp must put
 * the scroll bar template into the desktop before Box is called, because creating a box looks it
 * up. Type and Key call the box's handlers directly, and Layout turns the resulting lines into a
 * string to compare.
 */
#include "qvui_edit_test_util.h"

#include "qv_unicode.h"

#include <cstring>

namespace ui {

void UiEditBoxTest::SetUp() {
    UiWidgetTest::SetUp();
    ASSERT_TRUE(qv_base::qvSetDefaultCodePage("GBK"));
    m_services.m_pText = &m_font;
    QvUiWidget* system = Make(UI_TYPE_WIDGET, "$laySystem");
    QvUiWidget* templ = Make(UI_TYPE_SCROLL_BAR_V, "$AutoSbv", {0, 0, 14, 99});
    ASSERT_TRUE(system->AddChild(templ));
    ASSERT_TRUE(m_desktop->m_pRoots->AddWidget(system));
    m_editServices.m_pClipboard = &m_clipboard;
    m_editServices.m_pKeys = &m_keys;
    m_editServices.m_pClock = &m_clock;
}

QvUiEditBox* UiEditBoxTest::Box(const SUiRect& rect, bool multiLine) {
    auto* box = dynamic_cast<QvUiEditBox*>(Make(UI_TYPE_EDIT_BOX, "edit"));
    EXPECT_NE(box, nullptr);
    if (!box) return nullptr;
    box->SetEditServices(&m_editServices);
    box->SetMultiLine(multiLine);
    box->SetRect(rect, true, false, false);
    return box;
}

// The cast keeps bytes above 0x7F positive: 0xC4 arrives as 196, not -60. A double-byte character
// therefore takes two events.
void UiEditBoxTest::Type(QvUiEditBox* box, const std::string& text) {
    for (char c : text) {
        SUiEventArgs args(UI_EVENT_CHAR, uint8_t(c));
        box->OnChar(&args);
    }
}

void UiEditBoxTest::Key(QvUiEditBox* box, int32_t virtualKey) {
    SUiEventArgs args(UI_EVENT_KEY_DOWN, virtualKey);
    box->OnKeyDown(&args);
}

// The keys are released afterwards even if the test had already been holding them.
void UiEditBoxTest::KeyWith(QvUiEditBox* box, const std::vector<int32_t>& held, int32_t virtualKey) {
    for (int32_t k : held) m_keys.m_held.insert(k);
    Key(box, virtualKey);
    for (int32_t k : held) m_keys.m_held.erase(k);
}

std::string UiEditBoxTest::Layout(QvUiEditBox* box) {
    std::string out;
    for (int32_t l = 0; l < box->GetLineCount(); ++l) {
        if (l > 0) out += "|";
        for (const SRichTextItem& item : box->GetLine(l)->items) {
            out += item.IsText() ? "[" + item.text + "]" : "<img>";
        }
    }
    return out;
}

}  // namespace ui
