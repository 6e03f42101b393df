#pragma once
// QvUiComboBox (type 12): a drop-down chooser made of three unnamed parts: an
// editor showing the current choice, a drop button at its right end, and a
// drop list (a list box) that opens below the box (above it when the
// viewport has no room) and closes when a line is chosen or when it loses the
// focus to anything but the drop button. Each line can carry a user value
// that the game reads back for the chosen line. While open the list is a
// top-render widget of the desktop. Events: selection (31), drop (30).
//
// The editor is an edit box (type 7) when the factory has that class; until
// it does, a plain widget stands in that holds the text only. Turning the
// edit box's own EnableInput, WordWrap and MultiLine switches is wired in
// when the edit box class is available to this library. Main thread only.
#include "qvui_widget.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace ui {

class QvUiButton;
class QvUiListBox;

class QvUiComboBox final : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiComboBox)
public:
    QvUiComboBox() = default;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void OnRemoveChild(QvUiWidget* child) override;
    bool IsSubWidget(int32_t id) const override;
    // Into the editor.
    void SetText(const char* text) override;
    std::string GetText() const override;
    void UpdateLayout() override;

    void SetEnableInput(bool on);
    bool GetEnableInput() const { return m_bEnableInput; }
    // The line's index keeps the first value given to it.
    [[nodiscard]] bool AddItem(const char* text, intptr_t userValue);
    // The selected index stays as it was.
    void ClearItems();
    // The value of the selected index, or 0.
    intptr_t GetSelectedData() const;
    int32_t GetSelectedIndex() const { return m_nSelectedIndex; }
    void ShowDropList();
    void HideDropList();
    bool IsDropped() const { return m_bDropped; }
    // Styles the drop list as a drop-down with its one column; the layout
    // loader calls it (or only ShapeDropList, when the layout gives the
    // columns) again after the list's common widget attributes, which reset
    // it.
    void InitDropList();
    // The drop-down's shape alone: it takes the mouse, grows to its lines
    // without a header or a scroll bar, and lights the line under the pointer.
    void ShapeDropList();

    QvUiWidget* GetEditor() const { return m_pEditor; }
    QvUiButton* GetDropButton() const { return m_pDropButton; }
    QvUiListBox* GetDropList() const { return m_pDropList; }

    QvUiEvent EventSelect;   // UI event 31
    QvUiEvent EventDrop;     // UI event 30

private:
    ~QvUiComboBox() override;
    void ResetOwn();
    void ReleaseParts();
    void SetDropped(bool dropped);
    void OnDropClick(QvUiWidget* sender, SUiEventArgs* args);
    void OnChoose(QvUiWidget* sender, SUiEventArgs* args);
    void OnListFocusLost(QvUiWidget* sender, SUiEventArgs* args);

    bool m_bEnableInput = false;
    bool m_bDropped = false;
    QvUiWidget* m_pEditor = nullptr;
    QvUiButton* m_pDropButton = nullptr;
    QvUiListBox* m_pDropList = nullptr;
    int32_t m_nSelectedIndex = -1;
    std::unordered_map<int32_t, intptr_t> m_mapItemData;
};

}  // namespace ui
