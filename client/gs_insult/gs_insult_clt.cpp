#include "gs_insult_clt.h"

#include "client_globals.h"
#include "qv_script_mgr.h"

QV_EVENT_MAP_NONE(CGSInsultClt);
QV_OBJECT_IMPLEMENT(CGSInsultClt, CGSInsult, 0);

bool CGSInsultClt::Init(qv_base::QvIni* ini) {
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    return CGSInsult::Init(ini);
}
