#pragma once
// QvUiMediaFrame: a container (type 17, tag "MediaFrame") whose content is
// replaced when a hyperlink inside it is clicked. The click only records the
// link; the desktop carries it out after the button release has been routed,
// so the clicked widget is not removed while its own handlers run.
// Main thread only.
#include "qvui_widget.h"
#include "qvui_widget_parts.h"

#include <functional>

namespace ui {

class QvUiMediaFrame final : public QvUiWidget, public IUiLinkOpener {
    QV_OBJECT_DECLARE(QvUiMediaFrame)
public:
    static constexpr uint32_t DEFAULT_FLAG = 0x4187;

    // Loads a layout file with the frame as parent (the layout loader's job);
    // answers false when the file does not load.
    using LayoutLoader = std::function<bool(const char* file, QvUiWidget* parent)>;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void OnRemoveChild(QvUiWidget* child) override;
    void UpdateLayout() override;
    void OpenLink(const SUiLinkTarget& target) override { SetPendingLink(&target); }

    // Records the link (null clears the kind only) and becomes the desktop's
    // pending media frame.
    void SetPendingLink(const SUiLinkTarget* target);
    // Carries the pending link out, then clears it.
    void RunPendingLink();
    int32_t GetPendingKind() const { return m_nPendingKind; }
    const std::string& GetPendingTarget() const { return m_strPendingTarget; }

    // Fired with UI event 37, the kind and the target text for links of kind 3.
    QvUiEvent EventNavigate;

private:
    void ApplyDefaults();
    // Hides and removes every child except the built-in scroll bars.
    void ClearContent();

    int32_t m_nPendingKind = SUiLinkTarget::KIND_NONE;
    std::string m_strPendingTarget;
};

}  // namespace ui
