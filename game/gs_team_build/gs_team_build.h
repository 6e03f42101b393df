#pragma once
// The shared team-build system: an empty game system, creatable by name; the
// client subclass carries its behaviour. Main thread only.
#include "game_system.h"

class CGameSystemTeamBuild : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemTeamBuild)

public:
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
