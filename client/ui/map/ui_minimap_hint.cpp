/*
 * Shows a text hint whose frame shrinks to the text it holds. SetHintText first spreads the frame
 * and text box over a large square so that the lines are laid out unwrapped; Show then measures
 * those lines and moves both widgets to the pointer. The text therefore has to be set before Show.
 * The widget pointers stay null until Init binds them, which Show, Hide and SetHintText test for.
 */
#include "ui_minimap_hint.h"

#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"

#include <algorithm>

QV_EVENT_MAP_NONE(CUiMinimapHint)
QV_OBJECT_IMPLEMENT(CUiMinimapHint, IUiGameWidget, 0);

namespace {

ui::QvUiDesktop* HintDesktop() { return GetUiMain() ? GetUiMain()->GetDesktop() : nullptr; }

}  // namespace

CUiMinimapHint::~CUiMinimapHint() { Release(); }

bool CUiMinimapHint::Init() {
    if (!m_refs.Find("wgtMinimapHint", m_pFrame) || !m_refs.Find("wgtMinimapHint.edtText", m_pText)) return false;
    if (ui::QvUiDesktop* desktop = HintDesktop()) desktop->AddTopRenderWidget(m_pFrame);
    Hide();
    return true;
}

void CUiMinimapHint::Release() { m_refs.ReleaseAll(); }

bool CUiMinimapHint::IsVisible() const { return m_pFrame && m_pFrame->IsVisible(); }

void CUiMinimapHint::Show() {
    if (!m_pFrame) return;
    Place();
    m_pFrame->Show();
}

void CUiMinimapHint::Hide() {
    if (m_pFrame) m_pFrame->Hide();
}

void CUiMinimapHint::SetHintText(const ui::QvUiRichText& text) {
    if (!m_pFrame || !m_pText) return;
    const ui::SUiRect frame = m_pFrame->GetRect();
    const ui::SUiRect box = m_pText->GetRect();
    // Read before either widget moves; dx and dy then also serve as the right and bottom margins.
    const int32_t dx = box.left - frame.left, dy = box.top - frame.top;
    m_pFrame->SetRect({0, 0, LAYOUT_SIZE, LAYOUT_SIZE}, true, true, true);
    // The text box fills the frame inside its margin, so no line wraps.
    m_pText->SetRect({dx, dy, LAYOUT_SIZE - dx, LAYOUT_SIZE - dy}, true, true, true);
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_pText)) edit->AppendRichText(&text, false);
}

void CUiMinimapHint::Place() {
    auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_pText);
    ui::QvUiDesktop* desktop = HintDesktop();
    if (!edit || !desktop) return;
    const ui::SUiRect box = edit->GetRect();
    const ui::SUiRect frame = m_pFrame->GetRect();
    int32_t right = -1, bottom = -1;
    for (int32_t i = 0; i < edit->GetLineCount(); ++i) {
        if (const ui::SRichTextLine* line = edit->GetLine(i)) {
            right = std::max(right, line->rect.right);
            bottom = std::max(bottom, line->rect.bottom);
        }
    }
    // A box at left 10 whose longest line ends at 210 gives 210 - 10 + 12 = 212, so a pointer at x
    // 500 puts the frame at 288..500.
    const int32_t width = right - box.left + MARGIN;
    const int32_t height = bottom - box.top + MARGIN;
    const ui::SUiPoint mouse = desktop->GetMousePosition();
    ui::SUiRect r{mouse.x - width, mouse.y - height, mouse.x, mouse.y};
    // With height 52 and the pointer at y 30 the top would be -22, so the frame becomes 0..52 and
    // reaches below the pointer.
    if (r.top < 0) {
        r.top = 0;
        r.bottom = height;
    }
    // The text box keeps its offset in the frame and covers the laid-out text.
    const int32_t dx = box.left - frame.left, dy = box.top - frame.top;
    m_pFrame->SetRect(r, true, true, true);
    // Without lines right and bottom are still -1; max(0, ...) then keeps the box one pixel in
    // size instead of negative.
    m_pText->SetRect({r.left + dx, r.top + dy, r.left + dx + std::max(0, right - box.left) + 1,
                      r.top + dy + std::max(0, bottom - box.top) + 1},
                     true, true, true);
}
