/*
 * Ties the world event client to its remote sender and to one process-wide pointer. The
 * constructor sets both, Init loads the shared configuration, and the destructor undoes the
 * binding.
 */
#include "gs_world_event_clt.h"

#include "client_globals.h"
#include "qv_script_mgr.h"

namespace {
constexpr const char* kLogName = CGSWorldEvent::LOG_NAME;
CGSWorldEventClt* g_pWorldEventClt = nullptr;
}  // namespace

QV_EVENT_MAP_NONE(CGSWorldEventClt);
QV_OBJECT_IMPLEMENT(CGSWorldEventClt, CGSWorldEvent, 0);

CGSWorldEventClt::CGSWorldEventClt() : m_Sender(this) {
    SetRemoteSender(&m_Sender);
    g_pWorldEventClt = this;
}

CGSWorldEventClt::~CGSWorldEventClt() {
    // Only the client the pointer names clears it, so an older one going away leaves a newer one
    // reachable.
    if (g_pWorldEventClt == this) g_pWorldEventClt = nullptr;
    SetRemoteSender(nullptr);
}

CGSWorldEventClt* CGSWorldEventClt::GetClient() { return g_pWorldEventClt; }

bool CGSWorldEventClt::Init(qv_base::QvIni* ini) {
    constexpr const char* kFunction = "CGSWorldEventClt::Init";
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    const bool nGSWorldEventInitFlag = CGSWorldEvent::Init(ini);
    QV_CONFIG_CHECK(nGSWorldEventInitFlag, false);
    return true;
}
