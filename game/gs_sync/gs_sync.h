#pragma once
// CGameSystemSync: the "sync" game system shared by both sides. It adds no
// state; each side derives its own system (the client's keeps its copy of the
// world in step with the server). Main thread only.
#include "game_system.h"

class CGameSystemSync : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemSync)

public:
    static constexpr const char* SYSTEM_NAME = "sync";
    // The further operation of the game-system interface; nothing to do here.
    virtual void OnSystemNotify() {}
};
