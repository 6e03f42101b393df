#pragma once
// QvUiWidgetContainer: an ordered list of widgets, each holding one reference,
// with unique Ids. The first element is drawn first (at the bottom) and
// hit-tested last. Widgets keep their children in one; the desktop keeps its
// widget lists in the same class. Beside the list it keeps each element's own
// Show bit, which the widget updates when it turns, so drawing and hit tests
// pass over hidden elements without reading them. Main thread only.
#include "qvui_base.h"
#include "qvui_rect.h"

#include <cstdint>
#include <vector>

namespace ui {

class IUiDesktop;
class QvUiWidget;

class QvUiWidgetContainer final : public IUiObject {
public:
    using List = std::vector<QvUiWidget*>;

    // A new container with its creator's one reference.
    static QvUiWidgetContainer* CreateContainer();

    // False when a widget with the same Id is present.
    [[nodiscard]] bool AddWidget(QvUiWidget* widget);
    // Inserts before the element at index (index == count appends).
    [[nodiscard]] bool InsertWidget(QvUiWidget* widget, int32_t index);
    // Drops the element's reference and erases it.
    bool RemoveWidget(int32_t index);
    bool RemoveWidgetById(int32_t id, bool recursive);
    bool RemoveWidgetByName(const char* path, bool recursive);
    // Depth-first in container order; the found widget comes with one reference.
    [[nodiscard]] bool FindWidgetById(int32_t id, QvUiWidget** out, bool recursive);
    [[nodiscard]] bool FindWidget(const char* path, QvUiWidget** out, bool recursive);
    bool Contains(int32_t id) const { return IndexOf(id) >= 0; }
    QvUiWidget* GetAt(int32_t index) const;
    // Whether the element's own Show bit is set (its parents' are not looked
    // at); false past the end. How many are set.
    bool IsShownAt(int32_t index) const { return index >= 0 && index < GetCount() && m_shown[size_t(index)] != 0; }
    int32_t GetShownCount() const { return m_nShown; }
    int32_t GetCount() const { return int32_t(m_list.size()); }
    bool MoveToEnd(int32_t id);
    bool MoveToFront(int32_t id);
    // Visits the elements from the last to the first; the first hit wins.
    [[nodiscard]] bool HitTest(const SUiPoint& point, QvUiWidget** out, uint32_t mask, QvUiWidgetContainer* excluded);
    void UpdateAll(int32_t elapsedMs);
    // Draws each element not held by `excluded`, clipped to the viewport.
    void RenderAll(float alpha, QvUiWidgetContainer* excluded, const SUiRect& viewport);
    bool AddWidgets(QvUiWidgetContainer* other);
    void Clear();
    void Destroy() override;
    void Dump(const char* title, const char* indent);

    List::const_iterator begin() const { return m_list.begin(); }
    List::const_iterator end() const { return m_list.end(); }
    List::const_reverse_iterator rbegin() const { return m_list.rbegin(); }
    List::const_reverse_iterator rend() const { return m_list.rend(); }
    // Moves the elements for which `first` holds before the others, each
    // group keeping its order (the owner's child sorting).
    void PartitionStable(bool (*first)(const QvUiWidget*));

private:
    friend class QvUiWidget;

    QvUiWidgetContainer() = default;
    ~QvUiWidgetContainer() override = default;
    int32_t IndexOf(int32_t id) const;
    // Called by a held widget whose Show bit turned, with the index it had
    // here when last looked up (tried first, renewed when stale).
    void NoteShown(const QvUiWidget* widget, size_t& indexHint);
    // Sets the element's kept bit, counting it (and telling the owner).
    void SetShownAt(size_t index, uint8_t shown);

    List m_list;
    std::vector<uint8_t> m_shown;   // per element of m_list: its own Show bit
    int32_t m_nShown = 0;           // the bits set
    // The widget whose children these are (its m_nShownChildren follows
    // m_nShown); null for the desktop's lists and others.
    QvUiWidget* m_pOwner = nullptr;
};

}  // namespace ui
