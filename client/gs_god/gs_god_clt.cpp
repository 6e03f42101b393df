#include "gs_god_clt.h"

#include "client_globals.h"
#include "qv_script_mgr.h"

QV_EVENT_MAP_NONE(CGSGodClt);
QV_OBJECT_IMPLEMENT(CGSGodClt, CGSGod, 0);

bool CGSGodClt::Init(qv_base::QvIni* ini) {
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    return CGSGod::Init(ini);
}
