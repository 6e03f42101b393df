#pragma once
// The widgets a window found by path, each with the one reference the lookup
// gave; all are released together when the window goes. Private to client/ui.
#include "ui_main.h"

#include <vector>

namespace ui {
class QvUiWidget;
}

class CUiWidgetRefs {
public:
    CUiWidgetRefs() = default;
    ~CUiWidgetRefs() { ReleaseAll(); }
    CUiWidgetRefs(const CUiWidgetRefs&) = delete;
    CUiWidgetRefs& operator=(const CUiWidgetRefs&) = delete;

    // Finds the widget into the slot (logged and false when missing); the
    // slot is released with the others.
    bool Find(const char* path, ui::QvUiWidget*& slot) {
        if (slot) return true;
        if (!UiFindWidget(path, &slot)) return false;
        m_listSlots.push_back(&slot);
        return true;
    }
    void ReleaseAll() {
        for (ui::QvUiWidget** slot : m_listSlots) UiRelease(*slot);
        m_listSlots.clear();
    }

private:
    std::vector<ui::QvUiWidget**> m_listSlots;
};
