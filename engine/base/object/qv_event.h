#pragma once
// Events: declared once as global QvEventDef objects, raised with QvArg values
// checked against their format, dispatched to objects through their class's
// table or to every listener of the engine-wide QvEventBroadcast, queued until
// due (QvEvent), and carried over the network by remote id (QvEventSet). This
// header gathers the narrower ones; include the one you need.
#include "qv_event_broadcast.h"
#include "qv_event_def.h"
#include "qv_event_link.h"
#include "qv_event_queue.h"
#include "qv_event_remote.h"
