#pragma once
// CTrafficManager_Clt: the client's one traffic manager (stations, fares and
// level limits of the world's transport routes), made on first use and kept
// until exit; CGameClient loads it at start-up. Main thread only.
#include "traffic_manager.h"

class CTrafficManager_Clt final : public CTrafficManager {
    QV_OBJECT_DECLARE(CTrafficManager_Clt)
public:
    // Registers the travel NPCs' "traffic" entry on this manager and loads
    // the three route tables (the ini, "client_game.ini", is not read).
    bool Init(qv_base::QvIni* ini) override;
};

// The client's instance; the same one on every call. Before start-up loads
// it, it holds no routes.
CTrafficManager_Clt* GetTrafficManager();
