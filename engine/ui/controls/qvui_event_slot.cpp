/*
 * Passes handlers on to a widget event and keeps a copy of each attached delegate, because that
 * list is what lets DetachAll remove them one by one.
 */
#include "qvui_event_slot.h"

namespace ui {

void UiEventSlot::Attach(const SUiDelegate& handler) {
    if (m_event.IsAttached(handler)) return;
    m_event.Attach(handler);
    m_listAttached.push_back(handler);
}

void UiEventSlot::Detach(const SUiDelegate& handler) {
    m_event.Detach(handler);
    std::erase_if(m_listAttached, [&](const SUiDelegate& d) { return d.SameReceiver(handler); });
}

void UiEventSlot::Fire(QvUiWidget* sender, int32_t code, intptr_t value) {
    if (m_event.GetCount() == 0) return;
    SUiEventArgs args(code, value);
    m_event.Fire(sender, &args);
}

void UiEventSlot::DetachAll() {
    // The event allows detaching while it fires.
    std::vector<SUiDelegate> attached;
    // The list is emptied before the first detach, so the loop works on its own copy.
    attached.swap(m_listAttached);
    for (const SUiDelegate& handler : attached) m_event.Detach(handler);
}

}  // namespace ui
