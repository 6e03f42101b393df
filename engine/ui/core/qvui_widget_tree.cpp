// QvUiWidget: children, paths, flags, showing and hiding.
#include "qvui_widget.h"

#include "qv_log.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"

#include <algorithm>
#include <string>

namespace ui {

// Returns false, with tree and paths unchanged, for a null child, a missing container, an id
// already present or a child that would close a cycle. On success the child's parent becomes this
// widget, even if another container holds it too.
bool QvUiWidget::AddChild(QvUiWidget* child) {
    if (!child || !m_pChildren || m_pChildren->Contains(child->GetId())) return false;
    // A widget that holds this one (directly or deeper, children may be shared
    // by several containers) would make a cycle: endless path updates and
    // references that never reach zero.
    if (child == this || child->FindChildById(m_nId, nullptr, true)) return false;
    // The container comes first because it can still refuse; the parent and the path change after
    // it has accepted.
    if (!m_pChildren->AddWidget(child)) return false;
    child->SetParent(this);
    m_bChildOrderDirty = true;
    const SUiPoint offset = child->m_rcContent.TopLeft() - child->m_rcRect.TopLeft();
    child->Move(offset.x, offset.y, true, true);
    OnAddChild(child);
    return true;
}

// Tries each widget even after a refusal and reports whether all were added. An empty container
// gives true, a null one false.
bool QvUiWidget::AddChildren(QvUiWidgetContainer* container) {
    if (!container) return false;
    bool all = true;
    // A copy of the list: adding may run handlers.
    const std::vector<QvUiWidget*> widgets(container->begin(), container->end());
    // AddChild stands on the left of the && so that it runs even when an earlier widget was
    // refused.
    for (QvUiWidget* widget : widgets) all = AddChild(widget) && all;
    return all;
}

// Refuses sub-widgets. The reference taken by the find keeps the widget alive through the removal
// and the handlers, until the Release at the end.
bool QvUiWidget::RemoveChild(int32_t id, bool recursive) {
    if (IsSubWidget(id) || !m_pChildren) return false;
    QvUiWidget* widget = nullptr;
    if (!m_pChildren->FindWidgetById(id, &widget, recursive)) return false;
    // Noted before the removal changes anything. A child shared with another container may have
    // its parent there, and then it keeps that parent and its path.
    const bool direct = widget->m_pParent == this;
    const bool removed = m_pChildren->RemoveWidgetById(id, recursive);
    if (removed && direct) {
        // A deeper removal was finished by the child's own RemoveChild.
        OnRemoveChild(widget);
        widget->SetParent(nullptr);
    }
    // One reference is the local one from the find. A count above 1 means that somebody else still
    // holds the widget, so the desktop takes it over for later collection.
    if (removed && widget->GetRefCount() > 1) {
        if (IUiDesktop* desktop = Desktop()) desktop->AddGarbage(widget);
    }
    widget->Release();
    return removed;
}

bool QvUiWidget::RemoveChildByName(const char* path, bool recursive) {
    QvUiWidget* widget = nullptr;
    if (!FindChildByName(path, &widget, recursive)) return false;
    const int32_t id = widget->GetId();
    // Given back before RemoveChild, which counts references: held any longer, this one would make
    // the widget look used elsewhere and send it to the garbage list.
    widget->Release();
    return RemoveChild(id, recursive);
}

void QvUiWidget::RemoveAllChildren(QvUiWidgetContainer* excluded) {
    if (!m_pChildren) return;
    // The ids are collected first because RemoveChild changes the container this loop walks. The
    // built-in scroll bars, the excluded widgets and the sub-widgets stay.
    std::vector<int32_t> ids;
    for (QvUiWidget* child : *m_pChildren) {
        if (child == m_pScrollBarV || child == m_pScrollBarH) continue;
        if (excluded && excluded->Contains(child->GetId())) continue;
        if (IsSubWidget(child->GetId())) continue;
        ids.push_back(child->GetId());
    }
    for (int32_t id : ids) RemoveChild(id, false);
}

// With a null out it just tells whether the id exists, as AddChild uses it. A widget handed out
// carries a reference that the caller releases.
bool QvUiWidget::FindChildById(int32_t id, QvUiWidget** out, bool recursive) {
    return m_pChildren && m_pChildren->FindWidgetById(id, out, recursive);
}

bool QvUiWidget::FindChildByName(const char* path, QvUiWidget** out, bool recursive) {
    return m_pChildren && m_pChildren->FindWidget(path, out, recursive);
}

// The old prefix is taken off while the old parent's path is still at hand, then the new one is
// put on. No reference to the parent is taken.
void QvUiWidget::SetParent(QvUiWidget* parent) {
    if (m_pParent) RemovePathPrefix(m_pParent->m_strPath);
    m_pParent = parent;
    // Visibility depends on the ancestors, so a new parent can change it without a flag of this
    // widget changing.
    ++s_nVisibilityTurns;
    if (parent) AddPathPrefix(parent->m_strPath);
}

QvUiWidget* QvUiWidget::GetLayer() {
    for (QvUiWidget* w = this; w; w = w->m_pParent) {
        if (w->m_nType == UI_TYPE_LAYER) return w;
    }
    return nullptr;
}

QvUiWidget* QvUiWidget::GetMediaFrame() {
    for (QvUiWidget* w = this; w; w = w->m_pParent) {
        if (w->m_nType == UI_TYPE_MEDIA_FRAME) return w;
    }
    return nullptr;
}

// A widget is inside itself. The comparison comes before the layer check, so the nearest layer
// still counts, while whatever lies above it does not.
bool QvUiWidget::IsInside(QvUiWidget* widget) {
    if (!widget) return false;
    for (QvUiWidget* w = this; w; w = w->m_pParent) {
        if (w == widget) return true;
        if (w->m_nType == UI_TYPE_LAYER) return false;
    }
    return false;
}

// Replaces the text after the last dot, or the whole path if there is none. In "frmItem.Item" that
// is 4 characters from position 8. A null or empty part skips the check of the old name.
bool QvUiWidget::SetName(const char* name, const char* part) {
    if (!name) return false;
    const size_t dot = m_strPath.rfind('.');
    const size_t start = dot == std::string::npos ? 0 : dot + 1;
    const std::string old = m_strPath.substr(start);
    // Only the widget's own component is renamed: a part that names another
    // component (an ancestor's, or a substring of one) is refused.
    if (part && *part && old != part) return false;
    RenameComponentAt(start, old.size(), name);
    return true;
}

// The descendants' paths begin with this widget's path, so the same position and length mark the
// same component in them. They must be passed on unchanged, although the new name may have another
// length.
void QvUiWidget::RenameComponentAt(size_t position, size_t length, const std::string& name) {
    if (m_strPath.size() < position + length) return;
    m_strPath.replace(position, length, name);
    if (length == 0 || !m_pChildren) return;
    for (QvUiWidget* child : *m_pChildren) child->RenameComponentAt(position, length, name);
}

std::string QvUiWidget::GetName() const {
    const size_t dot = m_strPath.rfind('.');
    return dot == std::string::npos ? m_strPath : m_strPath.substr(dot + 1);
}

// Paths are stored in full, so the subtree needs the prefix as well: with "lay", "frm.edt" becomes
// "lay.frm.edt".
void QvUiWidget::AddPathPrefix(const std::string& prefix) {
    m_strPath.insert(0, prefix + ".");
    if (!m_pChildren) return;
    for (QvUiWidget* child : *m_pChildren) child->AddPathPrefix(prefix);
}

// The dot after the prefix has to match too: "a" comes off "a.b" but not off "ab.c". The children
// are visited even if this path did not match.
void QvUiWidget::RemovePathPrefix(const std::string& prefix) {
    // Only a leading prefix: the same text further in is another component.
    if (m_strPath.size() > prefix.size() && m_strPath.compare(0, prefix.size(), prefix) == 0 &&
        m_strPath[prefix.size()] == '.') {
        m_strPath.erase(0, prefix.size() + 1);
    }
    if (!m_pChildren) return;
    for (QvUiWidget* child : *m_pChildren) child->RemovePathPrefix(prefix);
}

void QvUiWidget::Dump(const char* indent) {
    const char* in = indent ? indent : "";
    if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("%s[%s] %s(0x%x)\n", in, UiTypeShortName(m_nType), m_strPath.c_str(), m_dwFlag);
    }
    if (!m_pChildren) return;
    // Lives in this call's frame, so the pointer passed to the children stays valid while they are
    // dumped.
    const std::string inner = std::string(in) + "    ";
    for (QvUiWidget* child : *m_pChildren) child->Dump(inner.c_str());
}

// All the given bits must be set in this widget and, when recursive, in each ancestor as well.
bool QvUiWidget::TestFlag(uint32_t bits, bool recursive) const {
    if ((m_dwFlag & bits) != bits) return false;
    if (!recursive) return true;
    // Compares the whole mask, so the exception holds for one of these bits alone. Combined with
    // another bit, as in Hint | Enable, it is looked up in the ancestors too.
    switch (bits) {
        case Flag::DoubleClick:
        case Flag::KeyboardEvent:
        case Flag::Active:
        case Flag::Hint:
        case Flag::DragOutLeave:
        case Flag::DragOutClick:
        case Flag::DragOutSpare:
        case Flag::DragIn:
            return true;
        default:
            break;
    }
    for (const QvUiWidget* w = m_pParent; w; w = w->m_pParent) {
        if ((w->m_dwFlag & bits) != bits) return false;
    }
    return true;
}

void QvUiWidget::SetFlagWord(uint32_t flag) {
    // The XOR leaves Show set just when this call turns it. Other flag changes return early and do
    // not bother the containers that hold the widget.
    const uint32_t turned = (m_dwFlag ^ flag) & Flag::Show;
    m_dwFlag = flag;
    if (turned == 0) return;
    ++s_nVisibilityTurns;
    for (SHolder& holder : m_listHolders) holder.pContainer->NoteShown(this, holder.nIndexHint);
}

void QvUiWidget::ModifyFlag(uint32_t add, uint32_t remove) {
    // Removal is applied last, so a bit given in both masks ends up cleared.
    SetFlagWord((m_dwFlag | add) & ~remove);
    // SortChildren groups by this bit, so the parent's order may be out of date now.
    if (((add | remove) & Flag::MouseEvent) && m_pParent) m_pParent->MarkChildOrderDirty();
}

void QvUiWidget::Enable() {
    SetFlagWord(m_dwFlag | Flag::Enable);
    if (!m_pChildren) return;
    for (QvUiWidget* child : *m_pChildren) child->Enable();
}

// The descendants keep their own bits; they count as disabled because IsEnabled asks the
// ancestors.
void QvUiWidget::Disable() { SetFlagWord(m_dwFlag & ~Flag::Enable); }

bool QvUiWidget::IsEnabled() const { return TestFlag(Flag::Enable, true); }

bool QvUiWidget::IsVisible() const { return TestFlag(Flag::Show, true); }

// Fires the show event for a hidden widget and for one that is fading out. Already shown and not
// fading out, it does nothing.
void QvUiWidget::Show() {
    if (m_dwFlag & Flag::Show) {
        if (!m_bFadingOut) return;
        m_bFadingOut = false;
        if (m_fFadeInTime > 0.0f) {
            // The alpha is left as it is, so the fade-in goes on from where the fade-out had got
            // to.
            m_bFadingIn = true;
        } else {
            m_fAlpha = m_fTransparency;
        }
        OnShow();
        return;
    }
    SetFlagWord(m_dwFlag | Flag::Show);
    if (m_fFadeInTime > 0.0f) {
        m_fAlpha = 0.0f;
        m_bFadingIn = true;
    } else if (m_fFadeOutTime > 0.0f) {
        // An earlier fade-out may have left the alpha low, and with no fade-in nothing else would
        // raise it again.
        m_fAlpha = m_fTransparency;
    }
    // A movable window that opens is the one the player looks at next: it is
    // drawn over the others and takes the clicks where they overlap. (Before
    // the show event, whose handlers may release the widget.)
    if (m_bHandleMove && m_pParent && m_pParent->GetType() == UI_TYPE_LAYER)
        if (IUiDesktop* desktop = Desktop()) desktop->BringToFront(this);
    OnShow();
}

// With a fade-out time it just starts the fade: Show stays set and no hide event is fired here.
// Called again during the fade, it starts over from the full alpha.
void QvUiWidget::Hide() {
    if (!(m_dwFlag & Flag::Show)) return;
    if (m_fFadeOutTime > 0.0f) {
        m_bFadingIn = false;
        m_bFadingOut = true;
        m_fAlpha = m_fTransparency;
        return;
    }
    HideNow();
}

void QvUiWidget::HideNow() {
    if (!(m_dwFlag & Flag::Show)) return;
    SetFlagWord(m_dwFlag & ~Flag::Show);
    m_bFadingOut = false;
    if (IUiDesktop* desktop = Desktop()) {
        QvUiWidget* focus = desktop->GetFocusWidget();
        // Hiding a layer drops the focus wherever it is; another widget drops it when the focused
        // widget is itself or lies inside it.
        if (focus && (m_nType == UI_TYPE_LAYER || focus->IsInside(this))) desktop->SetFocusWidget(nullptr);
        desktop->RemoveModalWidget(m_nId);
    }
    // Fired last, when the flag, the focus and the modal entry are already gone, so handlers see
    // the finished state.
    OnHide();
}

void QvUiWidget::ShowModal() {
    // A widget that is still fading out has Show set, so it is not made modal either.
    if (m_dwFlag & Flag::Show) return;
    Show();
    if (IUiDesktop* desktop = Desktop()) desktop->AddModalWidget(this);
    SetFocus();
}

void QvUiWidget::ShowAndFocus() {
    Show();
    SetFocus();
}

void QvUiWidget::SetFocus() {
    if (IUiDesktop* desktop = Desktop()) desktop->SetFocusWidget(this);
}

void QvUiWidget::SortChildren() {
    if (m_pChildren) {
        // Splits the children by whether they take mouse events and keeps the order within each
        // group, so their stacking relative to one another survives. The test is recursive: if
        // this widget lacks the bit, no child whose parent it is passes.
        m_pChildren->PartitionStable([](const QvUiWidget* child) { return child->TestFlag(Flag::MouseEvent, true); });
    }
    m_bChildOrderDirty = false;
}

}  // namespace ui
