/*
 * Edits two parallel vectors in step, m_list and m_shown, and lets shown bytes change value only
 * through SetShownAt, which carries the count and the owner's copy of it along. Adding a widget
 * takes a reference and leaves a holder entry in the widget; when the widget's Show bit turns, it
 * comes back through NoteShown with the index from that entry. Removal undoes all of this before
 * it gives the reference up. The moves are a removal followed by an add, so they need no
 * bookkeeping of their own.
 */
#include "qvui_widgetcontainer.h"

#include "qv_log.h"
#include "qvui_widget.h"

#include <algorithm>
#include <string>

namespace ui {

namespace {

// Gives exactly 0 or 1, whatever bit Show is, because SetShownAt does arithmetic with the result.
uint8_t OwnShowBit(const QvUiWidget* widget) { return (widget->GetFlag() & Flag::Show) != 0 ? 1 : 0; }

}  // namespace

QvUiWidgetContainer* QvUiWidgetContainer::CreateContainer() {
    auto* container = new QvUiWidgetContainer;
    container->AddRef();
    return container;
}

// Linear, with -1 for no match. AddWidget and InsertWidget ask it first, which is what keeps the
// Ids unique.
int32_t QvUiWidgetContainer::IndexOf(int32_t id) const {
    for (size_t i = 0; i < m_list.size(); ++i) {
        if (m_list[i]->GetId() == id) return int32_t(i);
    }
    return -1;
}

bool QvUiWidgetContainer::AddWidget(QvUiWidget* widget) {
    if (!widget || IndexOf(widget->GetId()) >= 0) return false;
    widget->AddRef();
    m_list.push_back(widget);
    // The byte enters as 0, so SetShownAt adds just this widget's bit: 0 to 1 raises m_nShown by
    // one, 0 to 0 leaves it alone.
    m_shown.push_back(0);
    SetShownAt(m_list.size() - 1, OwnShowBit(widget));
    widget->m_listHolders.push_back({this, m_list.size() - 1});
    return true;
}

bool QvUiWidgetContainer::InsertWidget(QvUiWidget* widget, int32_t index) {
    if (!widget || index < 0 || index > GetCount() || IndexOf(widget->GetId()) >= 0) return false;
    widget->AddRef();
    m_list.insert(m_list.begin() + index, widget);
    m_shown.insert(m_shown.begin() + index, 0);
    SetShownAt(size_t(index), OwnShowBit(widget));
    // The elements behind index have moved up by one while their holder entries still name the old
    // place. NoteShown puts each right when it is next used.
    widget->m_listHolders.push_back({this, size_t(index)});
    return true;
}

bool QvUiWidgetContainer::RemoveWidget(int32_t index) {
    if (index < 0 || index >= GetCount()) return false;
    QvUiWidget* widget = m_list[size_t(index)];
    // Takes the element out of the count, and out of the owner's copy, while its index is still
    // valid.
    SetShownAt(size_t(index), 0);
    m_list.erase(m_list.begin() + index);
    m_shown.erase(m_shown.begin() + index);
    auto& holders = widget->m_listHolders;
    // Unique Ids mean a widget is in this list at most once, so one entry is enough to erase. It
    // must go before Release, which may end the widget.
    const auto held = std::find_if(holders.begin(), holders.end(),
                                   [this](const QvUiWidget::SHolder& h) { return h.pContainer == this; });
    if (held != holders.end()) holders.erase(held);
    widget->Release();
    return true;
}

void QvUiWidgetContainer::NoteShown(const QvUiWidget* widget, size_t& indexHint) {
    // The range is tested first, since a list that shrank can leave the hint past its end.
    // Example: the last of four has hint 3; after the first is removed the size is 3, the search
    // finds it at 2, and 2 is written back to the caller's entry.
    if (indexHint >= m_list.size() || m_list[indexHint] != widget) {
        const auto it = std::find(m_list.begin(), m_list.end(), widget);
        if (it == m_list.end()) return;
        indexHint = size_t(it - m_list.begin());
    }
    SetShownAt(indexHint, OwnShowBit(widget));
}

void QvUiWidgetContainer::SetShownAt(size_t index, uint8_t shown) {
    // Works by difference, so setting the same value twice does not count an element twice.
    m_nShown += int32_t(shown) - int32_t(m_shown[index]);
    m_shown[index] = shown;
    if (m_pOwner) m_pOwner->m_nShownChildren = m_nShown;
}

void QvUiWidgetContainer::PartitionStable(bool (*first)(const QvUiWidget*)) {
    std::stable_partition(m_list.begin(), m_list.end(), first);
    // Only the pointers were moved, so each byte may now belong to another widget and is read
    // anew. The count may be off midway but ends right: bytes 0,1 that become 1,0 take it from 1
    // to 2 and back to 1.
    for (size_t i = 0; i < m_list.size(); ++i) SetShownAt(i, OwnShowBit(m_list[i]));
}

// Lends the pointer without adding a reference.
QvUiWidget* QvUiWidgetContainer::GetAt(int32_t index) const {
    return index >= 0 && index < GetCount() ? m_list[size_t(index)] : nullptr;
}

bool QvUiWidgetContainer::RemoveWidgetById(int32_t id, bool recursive) {
    for (size_t i = 0; i < m_list.size(); ++i) {
        QvUiWidget* widget = m_list[i];
        // Returns at once, as the removal shifts the elements this loop is counting through.
        if (widget->GetId() == id) return RemoveWidget(int32_t(i));
        if (recursive && widget->RemoveChild(id, true)) return true;
    }
    return false;
}

bool QvUiWidgetContainer::RemoveWidgetByName(const char* path, bool recursive) {
    if (!path) return false;
    for (size_t i = 0; i < m_list.size(); ++i) {
        QvUiWidget* widget = m_list[i];
        if (widget->GetPath() == path) return RemoveWidget(int32_t(i));
        if (recursive && widget->RemoveChildByName(path, true)) return true;
    }
    return false;
}

// A null out only asks whether the widget is there, and then no reference is taken.
bool QvUiWidgetContainer::FindWidgetById(int32_t id, QvUiWidget** out, bool recursive) {
    for (QvUiWidget* widget : m_list) {
        if (widget->GetId() == id) {
            if (out) {
                widget->AddRef();
                *out = widget;
            }
            return true;
        }
        if (recursive && widget->FindChildById(id, out, true)) return true;
    }
    return false;
}

bool QvUiWidgetContainer::FindWidget(const char* path, QvUiWidget** out, bool recursive) {
    if (!path) return false;
    for (QvUiWidget* widget : m_list) {
        if (widget->GetPath() == path) {
            if (out) {
                widget->AddRef();
                *out = widget;
            }
            return true;
        }
        if (recursive && widget->FindChildByName(path, out, true)) return true;
    }
    return false;
}

bool QvUiWidgetContainer::MoveToEnd(int32_t id) {
    const int32_t index = IndexOf(id);
    if (index < 0) return false;
    QvUiWidget* widget = m_list[size_t(index)];
    // RemoveWidget drops the list's reference, which may be the last one; this one keeps the
    // widget alive until it is added again.
    widget->AddRef();
    QV_ASSERT(RemoveWidget(index));
    const bool added = AddWidget(widget);
    widget->Release();
    QV_ASSERT(added);
    return true;
}

bool QvUiWidgetContainer::MoveToFront(int32_t id) {
    const int32_t index = IndexOf(id);
    if (index < 0) return false;
    QvUiWidget* widget = m_list[size_t(index)];
    widget->AddRef();
    QV_ASSERT(RemoveWidget(index));
    const bool inserted = InsertWidget(widget, 0);
    widget->Release();
    QV_ASSERT(inserted);
    return true;
}

bool QvUiWidgetContainer::HitTest(const SUiPoint& point, QvUiWidget** out, uint32_t mask,
                                  QvUiWidgetContainer* excluded) {
    if (out) UiClear(*out);
    // Counts an unsigned index down to 0: size 3 visits 2, 1, 0, and an empty list visits nothing.
    for (size_t i = m_list.size(); i-- > 0;) {
        if (m_shown[i] == 0) continue;
        QvUiWidget* widget = m_list[i];
        // The kept byte covers the element's own bit only, so IsVisible is still asked. Every bit
        // of mask must be set; a mask of 0 lets all through.
        if (!widget->IsVisible() || (widget->GetFlag() & mask) != mask) continue;
        if (widget->HitTest(point, out, mask, excluded)) return true;
    }
    return false;
}

void QvUiWidgetContainer::UpdateAll(int32_t elapsedMs) {
    // By index: an update may add widgets (the list may move), never remove a
    // child it does not hold a reference to.
    for (size_t i = 0; i < m_list.size(); ++i) m_list[i]->Update(elapsedMs);
}

void QvUiWidgetContainer::RenderAll(float alpha, QvUiWidgetContainer* excluded, const SUiRect& viewport) {
    // By index: drawing may run handlers that change the list.
    for (size_t i = 0; i < m_list.size(); ++i) {
        if (m_shown[i] == 0) continue;
        QvUiWidget* widget = m_list[i];
        if (excluded && excluded->Contains(widget->GetId())) continue;
        if (widget->m_pParent == nullptr) {
            // Without a parent its own Show bit, kept here, is its visibility.
            widget->DrawSettled(alpha, &viewport, true, QvUiWidget::s_nVisibilityTurns);
        } else {
            widget->Draw(alpha, &viewport, false);
        }
    }
}

// Widgets whose Id is already here are passed over, and the answer is true even so.
bool QvUiWidgetContainer::AddWidgets(QvUiWidgetContainer* other) {
    if (other && other != this) {
        for (QvUiWidget* widget : other->m_list) (void)AddWidget(widget);
    }
    return true;
}

void QvUiWidgetContainer::Clear() {
    while (!m_list.empty()) RemoveWidget(0);
}

void QvUiWidgetContainer::Destroy() {
    // Must come before the base call, while the list can still release its widgets and erase their
    // holder entries.
    Clear();
    IUiObject::Destroy();
}

void QvUiWidgetContainer::Dump(const char* title, const char* indent) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("[WidgetContainer %s]\n", title ? title : "");
    const std::string inner = std::string(indent ? indent : "") + "    ";
    for (QvUiWidget* widget : m_list) widget->Dump(inner.c_str());
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("\n");
}

}  // namespace ui
