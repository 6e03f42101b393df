/*
 * Registers a class without handlers so that its name can create it.
 */
#include "qv_object_link_probe.h"

QV_EVENT_MAP_NONE(CQvLinkProbe)
QV_OBJECT_IMPLEMENT(CQvLinkProbe, qv_base::QvObject, 0);
