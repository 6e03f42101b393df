#include "gs_stall_clt.h"

#include "client_globals.h"
#include "qv_script_mgr.h"

QV_EVENT_MAP_NONE(CGSStallClt);
QV_OBJECT_IMPLEMENT(CGSStallClt, CGSStall, 0);

bool CGSStallClt::Init(qv_base::QvIni* ini) {
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    return CGSStall::Init(ini);
}
