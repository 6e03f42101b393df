#pragma once
// Helpers the dungeon sources share: raising a local event when the event
// system runs, and the message text of a key (the key itself when missing).
#include "qv_event_broadcast.h"
#include "res_language.h"

#include <string>

namespace dungeon_detail {

template <class... T>
void RaiseEvent(const qv_base::QvEventDef& event, const T&... args) {
    if (!qv_base::qvEventSystemStarted()) return;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast && broadcast->IsInitialized() && event.GetEventID() >= 0) broadcast->SendEvent(&event, args...);
}

inline std::string Text(const char* key) {
    const char* text = GetMessageText(key);
    return text ? text : key;
}

}  // namespace dungeon_detail
