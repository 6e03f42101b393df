#include "traffic_manager_clt.h"

#include "npc_traffic_entry.h"

QV_EVENT_MAP_NONE(CTrafficManager_Clt)
QV_OBJECT_IMPLEMENT(CTrafficManager_Clt, CTrafficManager, 0);

bool CTrafficManager_Clt::Init(qv_base::QvIni* ini) {
    // Travel NPCs ("traffic" in their "Func") show this manager's routes.
    RegisterTrafficEntry(this);
    return CTrafficManager::Init(ini);
}

CTrafficManager_Clt* GetTrafficManager() {
    static CTrafficManager_Clt instance;
    return &instance;
}
