#pragma once
// QvUiLayoutReader: the part of the layout vocabulary the desktop needs to
// start: the roots "Ui" and "SystemWidgets", "Layer", the widget tags,
// "Widgets" grouping, and the common attributes Name, Location, Show, Enable,
// Active, MouseEvent, MouseMove, KeyboardEvent, Pick, DragOut, DragIn, Text,
// Sound, HandleMove and Inherit (a template's attributes fill in the missing
// ones). Decorations, scripts and per-type parts belong to the full layout
// loader. A tag whose widget class is not built creates a plain widget and
// logs a warning. Main thread only.
#include <cstdint>

namespace qv_base {
class QvXmlNode;
}

namespace ui {

class QvUiDesktop;
class QvUiWidget;

class QvUiLayoutReader {
public:
    explicit QvUiLayoutReader(QvUiDesktop& desktop) : m_desktop(desktop) {}

    // Reads the file (searched along the desktop's file paths) and processes
    // its root under `parent` (a layer, a widget or null for the desktop).
    [[nodiscard]] bool LoadFromFile(const char* file, QvUiWidget* parent);
    [[nodiscard]] bool LoadFromString(const char* text, QvUiWidget* parent);
    // A root "Ui" or "SystemWidgets"; any other tag is refused (logged).
    [[nodiscard]] bool ProcessRoot(const qv_base::QvXmlNode* root, QvUiWidget* parent);

private:
    bool ProcessChildren(QvUiWidget* widget, QvUiWidget* layer, const qv_base::QvXmlNode* element);
    bool ProcessLayer(const qv_base::QvXmlNode* element);
    bool ProcessWidget(int32_t type, QvUiWidget* widget, QvUiWidget* layer, const qv_base::QvXmlNode* element);
    void ApplyAttributes(QvUiWidget* widget, const qv_base::QvXmlNode* element);

    QvUiDesktop& m_desktop;
    int32_t m_nDepth = 0;
};

}  // namespace ui
