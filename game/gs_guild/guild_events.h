#pragma once
// Raising the guild's local events through the engine's broadcast; nothing
// happens before the event system runs or for an event not defined.
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"

template <class... T>
void SendGuildEvent(qv_base::QvEventDef& event, const T&... args) {
    if (!qv_base::qvEventSystemStarted()) return;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast && broadcast->IsInitialized() && event.GetEventID() >= 0) broadcast->SendEvent(&event, args...);
}
