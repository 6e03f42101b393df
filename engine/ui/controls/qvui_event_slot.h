#pragma once
// UiEventSlot: a widget event whose handlers can all be removed at once, also
// from inside one of its own handlers (a menu's choose handler clearing the
// menu, a message box's outcome handler showing the next box): handlers not
// yet called are then not called. Handlers are attached and detached through
// the slot, which remembers them. Main thread only.
#include "qvui_event.h"

#include <vector>

namespace ui {

class UiEventSlot {
public:
    UiEventSlot() = default;
    UiEventSlot(const UiEventSlot&) = delete;
    UiEventSlot& operator=(const UiEventSlot&) = delete;

    void Attach(const SUiDelegate& handler);
    void Detach(const SUiDelegate& handler);
    bool IsAttached(const SUiDelegate& handler) const { return m_event.IsAttached(handler); }
    int32_t GetCount() const { return m_event.GetCount(); }
    // Fires the record with the code and value when there are handlers; the
    // owner keeps the sender alive (UiHold) around the call.
    void Fire(QvUiWidget* sender, int32_t code, intptr_t value);
    void DetachAll();

private:
    QvUiEvent m_event;
    std::vector<SUiDelegate> m_listAttached;
};

}  // namespace ui
