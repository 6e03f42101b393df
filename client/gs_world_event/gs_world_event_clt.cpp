#include "gs_world_event_clt.h"

#include "client_globals.h"
#include "qv_script_mgr.h"

QV_EVENT_MAP_NONE(CGSWorldEventClt);
QV_OBJECT_IMPLEMENT(CGSWorldEventClt, CGSWorldEvent, 0);

bool CGSWorldEventClt::Init(qv_base::QvIni* ini) {
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    return CGSWorldEvent::Init(ini);
}
