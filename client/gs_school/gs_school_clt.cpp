#include "gs_school_clt.h"

#include "client_globals.h"
#include "qv_script_mgr.h"

QV_EVENT_MAP_NONE(CGSSchoolClt);
QV_OBJECT_IMPLEMENT(CGSSchoolClt, CGSSchool, 0);

bool CGSSchoolClt::Init(qv_base::QvIni* ini) {
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    return CGSSchool::Init(ini);
}
