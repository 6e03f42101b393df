/*
 * Swaps a frame's content when a link inside it is followed. SetPendingLink only stores the link
 * and registers the frame with the desktop; RunPendingLink later loads a layout file into the
 * frame, moves in another widget's children, or fires EventNavigate with the text. The first two
 * empty the frame beforehand but leave its scroll bars.
 */
#include "qvui_media_frame.h"

#include "qvui_desktop.h"
#include "qvui_hold.h"
#include "qvui_widgetcontainer.h"
#include "qvui_xml_loader.h"

#include <vector>

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiMediaFrame, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiMediaFrame);

void QvUiMediaFrame::ApplyDefaults() {
    m_nType = UI_TYPE_MEDIA_FRAME;
    SetFlagWord(DEFAULT_FLAG);
    m_nPendingKind = SUiLinkTarget::KIND_NONE;
    m_strPendingTarget.clear();
}

void QvUiMediaFrame::Destroy() {
    ApplyDefaults();
    QvUiWidget::Destroy();
}

void QvUiMediaFrame::Reset() {
    QvUiWidget::Reset();
    // Also drops a link that is still pending, so a reset frame has nothing left to run.
    ApplyDefaults();
}

bool QvUiMediaFrame::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ApplyDefaults();
    return true;
}

void QvUiMediaFrame::Render(float alpha, const SUiRect* clip) { QvUiWidget::Render(alpha * m_fTransparency, clip); }

void QvUiMediaFrame::RenderBackground(float alpha, const SUiRect* clip) {
    QvUiWidget::RenderBackground(alpha * m_fTransparency, clip);
}

bool QvUiMediaFrame::CopyFrom(QvUiWidget* other) {
    // The cast gives null for a null pointer or another widget class, and both are refused.
    if (!dynamic_cast<QvUiMediaFrame*>(other)) return false;
    return QvUiWidget::CopyFrom(other);
}

void QvUiMediaFrame::OnRemoveChild(QvUiWidget*) {}

void QvUiMediaFrame::UpdateLayout() {
    QvUiWidget::UpdateLayout();
    // Set after the base layout so the 2-unit inset stands: a frame of 10, 10, 110, 60 gets the
    // content 12, 12, 108, 58.
    m_rcContent = SUiRect{m_rcRect.left + 2, m_rcRect.top + 2, m_rcRect.right - 2, m_rcRect.bottom - 2};
}

void QvUiMediaFrame::SetPendingLink(const SUiLinkTarget* target) {
    if (!target) {
        m_nPendingKind = SUiLinkTarget::KIND_NONE;
        return;
    }
    m_nPendingKind = target->kind;
    m_strPendingTarget = target->text;
    if (auto* desktop = dynamic_cast<QvUiDesktop*>(Desktop())) desktop->SetPendingMediaFrame(this);
}

void QvUiMediaFrame::ClearContent() {
    if (!m_pChildren) return;
    // Collected first because RemoveChild changes the container being walked.
    std::vector<QvUiWidget*> doomed;
    for (QvUiWidget* child : *m_pChildren) {
        if (child != m_pScrollBarV && child != m_pScrollBarH) doomed.push_back(child);
    }
    for (QvUiWidget* child : doomed) {
        const UiHold hold(child);
        child->HideNow();
        RemoveChild(child->GetId(), false);
    }
}

void QvUiMediaFrame::RunPendingLink() {
    const UiHold hold(this);
    const int32_t kind = m_nPendingKind;
    const std::string target = m_strPendingTarget;
    // Copied and cleared before the link is carried out, so a new link recorded by a handler
    // meanwhile is not wiped afterwards.
    m_nPendingKind = SUiLinkTarget::KIND_NONE;
    m_strPendingTarget.clear();
    auto* desktop = dynamic_cast<QvUiDesktop*>(Desktop());
    switch (kind) {
        case SUiLinkTarget::KIND_FILE:
            // The link's text may come from outside (a message, a page): it
            // names a layout only inside the UI's own folders.
            ClearContent();
            if (desktop && desktop->GetXmlLoader()) (void)desktop->GetXmlLoader()->LoadFromUiFolders(target.c_str(), this);
            break;
        case SUiLinkTarget::KIND_WIDGET: {
            QvUiWidget* source = desktop ? desktop->FindWidget(target.c_str()) : nullptr;
            // Taking children from the frame itself or from a widget around it could put the frame
            // inside itself. Testing before ClearContent keeps the current content when the target
            // is unusable.
            if (!source || source == this || IsInside(source)) break;
            // The source may sit inside this frame; the hold keeps it alive when ClearContent
            // removes it.
            const UiHold holdSource(source);
            ClearContent();
            if (QvUiWidgetContainer* children = source->GetChildren()) {
                // Moving a child out of the source changes the source's list.
                std::vector<QvUiWidget*> moving(children->begin(), children->end());
                for (QvUiWidget* child : moving) {
                    const UiHold holdChild(child);
                    (void)AddChild(child);
                }
            }
            break;
        }
        case SUiLinkTarget::KIND_STRING:
            if (EventNavigate.GetCount() > 0) {
                // The event carries a pointer into the local target string, so handlers must copy
                // the text to keep it.
                SUiEventArgs args(UI_EVENT_LINK, kind, reinterpret_cast<intptr_t>(target.c_str()));
                EventNavigate.Fire(this, &args);
            }
            break;
        default: break;
    }
}

}  // namespace ui
