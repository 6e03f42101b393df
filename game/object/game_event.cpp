/*
 * Looks up the engine broadcast for each Raise, null unless started and initialized.
 */
#include "game_event.h"

qv_base::QvEventBroadcast* CGameEvent::Broadcast() {
    if (!qv_base::qvEventSystemStarted()) return nullptr;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    return broadcast && broadcast->IsInitialized() ? broadcast : nullptr;
}
