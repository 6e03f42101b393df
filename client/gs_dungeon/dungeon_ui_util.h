#pragma once
// Helpers the dungeon windows share (private to client/gs_dungeon): widget
// binding by layout path, list columns, texts and formats. Main thread only.
#include "misc_formatter.h"
#include "qvui_desktop.h"
#include "qvui_listbox.h"
#include "qvui_widget.h"

#include <cstdint>
#include <string>

namespace dungeon_ui {

constexpr uint32_t ALIGN_CENTRE = ui::UiAlign(1, 1);
constexpr uint32_t HEADER_COLOR = 0xFFE0E020;
constexpr uint32_t LINE_COLOR = 0xFFE0E0E0;
constexpr uint32_t GREY_COLOR = 0xFF808080;
constexpr int32_t LINE_EXTRA_HEIGHT = 6;

struct SColumn {
    const char* key;
    int32_t width;
};

// The widget at the path, one reference taken; null (logged with the
// window's name) when the layout lacks it.
ui::QvUiWidget* Bind(ui::QvUiDesktop& desktop, const char* window, const char* path);

template <class T>
T* BindAs(ui::QvUiDesktop& desktop, const char* window, const char* path, bool& found) {
    ui::QvUiWidget* widget = Bind(desktop, window, path);
    T* typed = dynamic_cast<T*>(widget);
    if (typed == nullptr) {
        if (widget != nullptr) widget->Release();
        found = false;
    }
    return typed;
}

template <class T>
void ReleaseRef(T*& widget) {
    if (widget != nullptr) widget->Release();
    widget = nullptr;
}

void SetShown(ui::QvUiWidget* widget, bool shown);
void SetEnabled(ui::QvUiWidget* widget, bool enabled);
// The columns (centred, header colour) after removing the old ones; the
// lines are made a little taller than the font.
void SetColumns(ui::QvUiListBox* list, const SColumn* columns, int32_t count);
// One line of texts in one colour, appended.
void AddRow(ui::QvUiListBox* list, const std::string* cells, int32_t count, uint32_t color);

// The language text of the key (the key itself when missing).
std::string Text(const char* key);
// The key's text as a format, fed the arguments in order.
template <class... A>
std::string Format(const char* key, const A&... args) {
    CFormatter formatter(Text(key));
    (formatter.Arg(args), ...);
    return formatter.Str();
}

// The first selected line (-1 when none).
int32_t FirstSelected(const ui::QvUiListBox* list);

}  // namespace dungeon_ui
