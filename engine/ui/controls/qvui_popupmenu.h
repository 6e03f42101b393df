#pragma once
// QvUiPopupMenu (type 16): the context menu, a column of text lines that
// highlight under the mouse and that the player chooses with a click. A
// composite around one list box part "$MenuList" that holds the lines and
// does the hit tests; the menu keeps an enabled flag per line for its owner
// (it does not consult them), and fires three events with the line index:
// choose (36, then the menu hides), enter (41) and leave (42, both from
// Update). Clear also removes every handler of the three events; owners
// attach again afterwards. Main thread only.
#include "qvui_event_slot.h"
#include "qvui_widget.h"

#include <string>
#include <vector>

namespace ui {

class QvUiListBox;

class QvUiPopupMenu final : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiPopupMenu)
public:
    QvUiPopupMenu() = default;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    // Fires leave and enter when the line under the mouse changed; nothing else.
    void Update(int32_t elapsedMs) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void OnRemoveChild(QvUiWidget* child) override;
    bool IsSubWidget(int32_t id) const override;
    void UpdateLayout() override;

    [[nodiscard]] bool AddItem(const char* text, uint32_t color, bool enabled);
    [[nodiscard]] bool AddItem(const char* text, bool enabled);
    // The first line whose text is exactly this one, or -1.
    int32_t FindItem(const char* text) const;
    bool RemoveItem(int32_t index);
    bool RemoveItemByText(const char* text);
    std::string GetItemText(int32_t index) const;
    bool IsItemEnabled(int32_t index) const;
    // Removes the lines and every handler of the three events.
    void Clear();
    void SetWidth(int32_t width);
    // As wide as the widest text (the column title included) plus 6.
    void AdjustSize();
    int32_t GetItemCount() const;
    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHighlightedLine() const { return m_nHighlight; }
    QvUiListBox* GetList() const { return m_pList; }

    UiEventSlot& GetChooseEvent() { return m_eventChoose; }
    UiEventSlot& GetEnterEvent() { return m_eventEnter; }
    UiEventSlot& GetLeaveEvent() { return m_eventLeave; }

private:
    ~QvUiPopupMenu() override;
    void ResetOwn();
    void CheckInvariant() const;
    void OnOwnHide(QvUiWidget* sender, SUiEventArgs* args);
    void OnChoose(QvUiWidget* sender, SUiEventArgs* args);

    QvUiListBox* m_pList = nullptr;
    std::vector<bool> m_lstEnable;
    int32_t m_nTextColumn = 0;
    int32_t m_nWidth = 100;
    int32_t m_nHighlight = -1;
    UiEventSlot m_eventChoose;
    UiEventSlot m_eventEnter;
    UiEventSlot m_eventLeave;
};

}  // namespace ui
