#pragma once
// CGameSystemTeamBuildClt: the client side of the team-build system. So far
// the least the world needs to make it by name and start it; the team building
// come with the client of the system. Main thread only.
#include "gs_team_build.h"

class CGameSystemTeamBuildClt : public CGameSystemTeamBuild {
    QV_OBJECT_DECLARE(CGameSystemTeamBuildClt)

public:
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
