/*
 * Passes text, position and visibility requests made on the hint to two widgets found in the
 * layout, a frame and its text box. Init has to find both first; until then the text, fitting and
 * placing calls change nothing on screen. Setting text restores the frame's full width, fitting
 * then shrinks the frame around the lines, and placing uses whatever size the frame has at that
 * moment, so the calls belong in that order.
 */
#include "ui_game_hint.h"

#include "qvui_editbox.h"
#include "ui_main.h"

QV_OBJECT_IMPLEMENT(CUiGameHint, ui::QvUiWidget, 0);
QV_EVENT_MAP_NONE(CUiGameHint);

CUiGameHint* CUiGameHint::Make(ui::SUiServices& services, int32_t id) {
    auto* hint = new CUiGameHint();
    // This reference goes to the caller on success and is given back here when Create fails.
    hint->AddRef();
    hint->SetServices(&services);
    if (!hint->Create(id)) {
        hint->Release();
        return nullptr;
    }
    return hint;
}

CUiGameHint::~CUiGameHint() = default;

bool CUiGameHint::Init() {
    // The lookup goes through the root that SetUiMain stored, so that must be set beforehand.
    if (!UiFindWidget("wgtHint", &m_pFrame) || !UiFindWidget("wgtHint.edtText", &m_pText)) return false;
    EventShow.Attach(ui::UiDelegate(this, &CUiGameHint::OnShowSelf));
    EventHide.Attach(ui::UiDelegate(this, &CUiGameHint::OnHideSelf));
    EventSize.Attach(ui::UiDelegate(this, &CUiGameHint::OnIgnore));
    if (ui::IUiDesktop* desktop = Desktop()) desktop->AddTopRenderWidget(m_pFrame);
    Hide();
    return true;
}

void CUiGameHint::Destroy() {
    // UiRelease also nulls the pointers, so later calls stop at their null checks.
    UiRelease(m_pText);
    UiRelease(m_pFrame);
    ModifyFlag(HINT_FLAGS, ~HINT_FLAGS);
    QvUiWidget::Destroy();
}

void CUiGameHint::Reset() {
    QvUiWidget::Reset();
    ModifyFlag(HINT_FLAGS, ~HINT_FLAGS);
}

bool CUiGameHint::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ModifyFlag(HINT_FLAGS, ~HINT_FLAGS);
    return true;
}

bool CUiGameHint::CopyFrom(ui::QvUiWidget* other) {
    return dynamic_cast<CUiGameHint*>(other) != nullptr && QvUiWidget::CopyFrom(other);
}

// Undoes the width an earlier FitToText left. The right edge counts as inside: a left of 10 gives
// a right of 249.
void CUiGameHint::ResetFrameWidth() {
    if (!m_pFrame) return;
    ui::SUiRect rect = m_pFrame->GetRect();
    rect.right = rect.left + HINT_WIDTH - 1;
    m_pFrame->SetRect(rect, true, true, true);
}

void CUiGameHint::SetText(const char* text) {
    ResetFrameWidth();
    if (m_pText) m_pText->SetText(text);
}

void CUiGameHint::SetRichText(const ui::QvUiRichText* richText) {
    ResetFrameWidth();
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_pText)) edit->AppendRichText(richText, false);
}

// Kept on the hint alone; the text box keeps its own colour.
void CUiGameHint::SetTextColor(uint32_t color) { m_dwTextColor = color; }

void CUiGameHint::SetHintPosition(ui::QvUiWidget* owner) {
    if (!owner || !m_pFrame) return;
    const ui::SUiRect& frame = m_pFrame->GetRect();
    const ui::SUiRect& anchor = owner->GetRect();
    const int32_t w = frame.right - frame.left;
    const int32_t h = frame.bottom - frame.top;
    const ui::SUiRect viewport = Viewport();
    ui::SUiRect r;
    r.left = anchor.left;
    r.right = r.left + w;
    r.bottom = anchor.top - 11;
    r.top = r.bottom - h;
    if (r.left < viewport.left) {
        r.left = anchor.right + 1;
        r.right = r.left + w;
    }
    if (r.top < viewport.top) {
        r.top = anchor.bottom + 20;
        r.bottom = r.top + h;
    }
    // Runs last because the steps above may have moved the left edge. With a viewport right of
    // 1023, a frame from 900 to 1140 shifts by 119 to 781 and 1021.
    if (r.right > viewport.right) {
        r.left -= r.right - (viewport.right - 2);
        r.right = viewport.right - 2;
    }
    m_pFrame->SetRect(r, true, true, true);
}

void CUiGameHint::FitToText(ui::QvUiWidget* /*owner*/) {
    auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_pText);
    if (!edit || !m_pFrame) return;
    const ui::SUiRect& box = edit->GetRect();
    // Starts empty at the box's corner and grows to the furthest line edges; without lines the
    // margins alone leave a 12 by 12 frame.
    ui::SUiRect r{box.left, box.top, box.left, box.top};
    for (int32_t i = 0; i < edit->GetLineCount(); ++i) {
        if (const ui::SRichTextLine* line = edit->GetLine(i)) {
            r.right = std::max(r.right, line->rect.right);
            r.bottom = std::max(r.bottom, line->rect.bottom);
        }
    }
    r.left -= 6;
    r.top -= 6;
    r.right += 6;
    r.bottom += 6;
    m_pFrame->SetRect(r, true, true, true);
}

std::string CUiGameHint::GetText() const { return m_pText ? m_pText->GetText() : std::string(); }

void CUiGameHint::UpdateLayout() { m_rcContent = m_rcRect; }

void CUiGameHint::OnShowSelf(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pFrame) m_pFrame->Show();
}

void CUiGameHint::OnHideSelf(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pFrame) m_pFrame->Hide();
}

void CUiGameHint::OnIgnore(ui::QvUiWidget*, ui::SUiEventArgs*) {}
