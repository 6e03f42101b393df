/*
 * Draws one text inside its margins, shortening a single line that is too wide. Render asks
 * FittedText for the string to draw; that method calls MeasureFit only when an input of the last
 * fit has changed and otherwise returns the kept result. The room is taken from m_rcContent, which
 * UpdateLayout derives from the rectangle and the spacings, so a new spacing shows only after the
 * next layout.
 */
#include "qvui_label.h"

#include "qvui_text_drawer.h"

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiLabel, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiLabel);

namespace {

// The byte length of the character at `text[i]`: texts are in the double-byte
// code page, where a byte of 0x81 or more starts a two-byte character.
size_t CharLength(const std::string& text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A lead byte at the very end of the text counts as one byte, so i plus the length never
    // passes the text's size.
    return lead >= 0x81 && i + 1 < text.size() ? 2 : 1;
}

}  // namespace

QvUiLabel::~QvUiLabel() = default;

void QvUiLabel::ResetOwn() {
    m_nType = UI_TYPE_LABEL;
    SetFlagWord(Flag::Show | Flag::Enable | Flag::Pick);
    m_dwAlign = 0;
    m_nColSpacing = 2;
    m_nLineSpacing = 2;
    m_bKeepText = false;
    // Dropping the fit and the mark makes the next Render start afresh instead of from the earlier
    // text.
    m_fit = SFit{};
    m_keptMark = SUiKeptTextMark{};
    RemoveAllChildren(nullptr);
}

void QvUiLabel::Destroy() {
    ResetOwn();
    QvUiWidget::Destroy();
}

void QvUiLabel::Reset() {
    QvUiWidget::Reset();
    ResetOwn();
}

bool QvUiLabel::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetOwn();
    return true;
}

void QvUiLabel::UpdateLayout() {
    // With both spacings at 2, {0, 0, 99, 19} becomes {2, 2, 97, 17}. Edges are inclusive, so that
    // is 96 pixels of width.
    m_rcContent = {m_rcRect.left + m_nColSpacing, m_rcRect.top + m_nLineSpacing, m_rcRect.right - m_nColSpacing,
                   m_rcRect.bottom - m_nLineSpacing};
}

void QvUiLabel::OnRemoveChild(QvUiWidget*) {}

bool QvUiLabel::CopyFrom(QvUiWidget* other) {
    if (!other || other->GetClassType() != GetClassType()) return false;
    return QvUiWidget::CopyFrom(other);
}

void QvUiLabel::RenderBackground(float alpha, const SUiRect* clip) {
    QvUiWidget::RenderBackground(alpha * m_fAlpha, clip);
}

size_t QvUiLabel::MeasureFit(int32_t width) {
    IUiTextDrawer* drawer = TextDrawer();
    if (!drawer || m_strText.find('\n') != std::string::npos) return std::string::npos;
    const char* font = m_strTextFont.c_str();
    const int32_t whole = drawer->GetTextWidth(m_strText.c_str(), int32_t(m_strText.size()), m_nTextSize, font);
    if (whole <= width) return std::string::npos;
    // Can be negative when the dots alone are too wide; fits then stays 0 and the label draws just
    // "...".
    const int32_t room = width - drawer->GetTextWidth("...", 3, m_nTextSize, font);
    size_t fits = 0;
    for (size_t i = 0; i < m_strText.size();) {
        const size_t next = i + CharLength(m_strText, i);
        // Measures the whole beginning again for each further character. At 5 pixels a byte and a
        // width of 96, room is 81: 16 bytes take 80 pixels and fit, 17 take 85 and end the loop.
        if (drawer->GetTextWidth(m_strText.c_str(), int32_t(next), m_nTextSize, font) > room) break;
        fits = next;
        i = next;
    }
    return fits;
}

std::string QvUiLabel::FitText(int32_t width) { return FittedText(width); }

const std::string& QvUiLabel::FittedText(int32_t width) {
    IUiTextDrawer* drawer = TextDrawer();
    SFit& fit = m_fit;
    // Everything MeasureFit reads has to be compared here, or a stale cut would be drawn. The
    // drawer is compared by address only and never called through the kept pointer.
    if (!fit.bKept || fit.nWidth != width || fit.nSize != m_nTextSize || fit.pDrawer != drawer ||
        fit.strFont != m_strTextFont || fit.strText != m_strText) {
        const size_t fits = MeasureFit(width);
        fit.bKept = true;
        fit.nWidth = width;
        fit.nSize = m_nTextSize;
        fit.pDrawer = drawer;
        fit.strFont = m_strTextFont;
        fit.strText = m_strText;
        fit.bWhole = fits == std::string::npos;
        if (!fit.bWhole) fit.strCut.assign(m_strText, 0, fits).append("...");
    }
    // The reference leads into this label and holds only until its text changes or another fit is
    // made; FitText returns a copy instead.
    return fit.bWhole ? m_strText : fit.strCut;
}

void QvUiLabel::Render(float alpha, const SUiRect* clip) {
    const float a = alpha * m_fAlpha;
    IUiTextDrawer* drawer = TextDrawer();
    if (drawer && !m_strText.empty()) {
        uint32_t colour = m_dwTextColor;
        bool underline = m_byTextStyle != 0;
        SUiRect rect = m_rcContent;
        if (m_linkTarget.kind != SUiLinkTarget::KIND_NONE) {
            IUiDesktop* desktop = Desktop();
            const bool highlighted = desktop && desktop->GetHighlightWidget() == this;
            colour = highlighted ? LINK_HIGHLIGHT_COLOR : LINK_COLOR;
            // All four edges shift by one, so the width stays the same and highlighting does not
            // force a new fit.
            if (highlighted) rect = {rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
            underline = true;
        }
        // The 1 is added because both edges belong to the rectangle: 97 - 2 + 1 = 96.
        const std::string& text = FittedText(rect.right - rect.left + 1);
        if (m_bKeepText) {
            drawer->DrawKeptText(text.c_str(), rect, UiScaleAlpha(colour, a), true, m_dwAlign, underline,
                                 m_bClipText ? clip : nullptr, m_nTextSize, m_strTextFont.c_str(), &m_keptMark);
        } else {
            drawer->DrawText(text.c_str(), rect, UiScaleAlpha(colour, a), true, m_dwAlign, underline,
                             m_bClipText ? clip : nullptr, m_nTextSize, m_strTextFont.c_str());
        }
    }
    // The base applies the widget's alpha itself: it gets the incoming factor.
    QvUiWidget::Render(alpha, clip);
}

}  // namespace ui
