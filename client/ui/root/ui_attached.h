#pragma once
// The widget handlers a window attached, detached together when it lets its
// widgets go: the desktop may keep a widget after the window is released, and
// no handler of a released window may stay on it. Private to client/ui.
#include "qvui_event.h"

#include <utility>
#include <vector>

class CUiAttached {
public:
    CUiAttached() = default;
    ~CUiAttached() { DetachAll(); }
    CUiAttached(const CUiAttached&) = delete;
    CUiAttached& operator=(const CUiAttached&) = delete;

    void Attach(ui::QvUiEvent& event, const ui::SUiDelegate& handler) {
        event.Attach(handler);
        m_list.emplace_back(&event, handler);
    }
    void DetachAll() {
        for (auto& [event, handler] : m_list) event->Detach(handler);
        m_list.clear();
    }

private:
    std::vector<std::pair<ui::QvUiEvent*, ui::SUiDelegate>> m_list;
};
