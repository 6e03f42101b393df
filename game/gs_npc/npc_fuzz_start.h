#pragma once
// The process's start-up for the NPC folder's fuzz targets that need the
// event and object systems but no world: done once, on the first input.
#include "qv_event.h"
#include "qv_object.h"

inline void StartNpcFuzzProcess() {
    static bool started = false;
    if (started) return;
    started = true;
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
}
