#pragma once
// The engine base the presentation benchmarks run on: every event declared,
// the event and object systems started and one broadcast installed as the
// engine's, made on first use (a global's initialiser could run before other
// files' event declarations) and kept until the program ends.
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"

#include <cstdlib>

inline qv_base::QvEventBroadcast* PresentBenchBroadcast() {
    static qv_base::QvEventBroadcast* broadcast = [] {
        if (!qvDeclareAll()) std::abort();
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        auto* b = new qv_base::QvEventBroadcast();
        b->Init();
        qv_base::qvSetEngineBroadcast(b);
        return b;
    }();
    return broadcast;
}
