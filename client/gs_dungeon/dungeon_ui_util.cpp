/*
 * Helpers over the desktop's widgets: lookup by path, show and enable switches, list columns and
 * rows, and texts by key. The setters ignore a null widget or list, so a window can hand on what
 * Bind did not find. Column titles go through Text, while row cells are shown as given.
 */
#include "dungeon_ui_util.h"

#include "qv_log.h"
#include "res_language.h"

namespace dungeon_ui {

ui::QvUiWidget* Bind(ui::QvUiDesktop& desktop, const char* window, const char* path) {
    ui::QvUiWidget* widget = nullptr;
    // Both the result and the pointer are tested, so a lookup that succeeds but yields null is
    // logged as missing too.
    if (desktop.FindWidget(path, &widget) && widget != nullptr) return widget;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s: no widget [%s] in the layout\n", window, path);
    return nullptr;
}

void SetShown(ui::QvUiWidget* widget, bool shown) {
    if (widget == nullptr) return;
    if (shown) {
        widget->Show();
    } else {
        widget->Hide();
    }
}

void SetEnabled(ui::QvUiWidget* widget, bool enabled) {
    if (widget == nullptr) return;
    if (enabled) {
        widget->Enable();
    } else {
        widget->Disable();
    }
}

void SetColumns(ui::QvUiListBox* list, const SColumn* columns, int32_t count) {
    if (list == nullptr) return;
    // Lines a little taller than the font, so a line's Chinese text is not cut.
    list->m_nExtraLineHeight = LINE_EXTRA_HEIGHT;
    list->RemoveAllColumns(false);
    for (int32_t i = 0; i < count; ++i)
        (void)list->InsertColumn(Text(columns[i].key).c_str(), columns[i].width, HEADER_COLOR, -1, ALIGN_CENTRE, false);
    list->UpdateLayout();
}

void AddRow(ui::QvUiListBox* list, const std::string* cells, int32_t count, uint32_t color) {
    if (list == nullptr) return;
    const char* texts[16] = {};
    // The pointer array is fixed at 16, so with a count of 20 the last four cells are dropped.
    if (count > 16) count = 16;
    for (int32_t i = 0; i < count; ++i) texts[i] = cells[i].c_str();
    (void)list->InsertRow(texts, count, color, "", -1, false);
}

std::string Text(const char* key) {
    const char* text = GetMessageText(key);
    // The key must not be null, as it becomes the string when no text is found.
    return text != nullptr ? text : key;
}

int32_t FirstSelected(const ui::QvUiListBox* list) {
    // A null list and an empty selection both give -1, which no line index can equal.
    if (list == nullptr || list->GetSelection().empty()) return -1;
    return list->GetSelection().front();
}

}  // namespace dungeon_ui
