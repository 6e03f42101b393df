#pragma once
// QvUiLabel (type 4): one text inside margins (column spacing left and right,
// line spacing top and bottom). A single line that does not fit is cut and
// ends in "..."; a text with line feeds is drawn whole, wrapped. A label with
// a link target draws in the link colours. Main thread only.
#include "qvui_text_drawer.h"
#include "qvui_widget.h"

#include <string>

namespace ui {

class QvUiLabel : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiLabel)
public:
    // The colours of link labels, plain and under the mouse.
    static constexpr uint32_t LINK_COLOR = 0xff00a0ff;
    static constexpr uint32_t LINK_HIGHLIGHT_COLOR = 0xffffff00;

    QvUiLabel() = default;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void OnRemoveChild(QvUiWidget* child) override;
    void UpdateLayout() override;

    void SetColSpacing(int32_t spacing) { m_nColSpacing = spacing; }
    void SetLineSpacing(int32_t spacing) { m_nLineSpacing = spacing; }
    int32_t GetColSpacing() const { return m_nColSpacing; }
    int32_t GetLineSpacing() const { return m_nLineSpacing; }
    // Whether the text is drawn through the drawer's kept pictures
    // (IUiTextDrawer::DrawKeptText): for labels redrawn every frame unchanged.
    void SetKeepText(bool keep) { m_bKeepText = keep; }
    bool IsKeepText() const { return m_bKeepText; }

    // The text as it is drawn in `width` pixels: whole when it fits or holds
    // a line feed, else the longest beginning that fits in width minus the
    // width of "..." followed by "...".
    std::string FitText(int32_t width);
    // The same, kept: measured again only when the text, the width, the
    // font's name or size or the text drawer changed since the last call.
    const std::string& FittedText(int32_t width);

protected:
    ~QvUiLabel() override;

private:
    void ResetOwn();
    // Fits m_strText in `width`: the length of the beginning kept before
    // "...", or npos when the text is drawn whole.
    size_t MeasureFit(int32_t width);

    int32_t m_nColSpacing = 2;
    int32_t m_nLineSpacing = 2;
    bool m_bKeepText = false;
    // The last fit and what it was made from.
    struct SFit {
        bool bKept = false;
        int32_t nWidth = 0;
        int32_t nSize = 0;
        IUiTextDrawer* pDrawer = nullptr;
        std::string strFont;
        std::string strText;
        bool bWhole = true;
        std::string strCut;   // the beginning and "..." when not whole
    } m_fit;
    SUiKeptTextMark m_keptMark;   // the kept text's mark while m_bKeepText
};

}  // namespace ui
