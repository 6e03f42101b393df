#include "gs_team_build_clt.h"

QV_EVENT_MAP_NONE(CGameSystemTeamBuildClt);
QV_OBJECT_IMPLEMENT(CGameSystemTeamBuildClt, CGameSystemTeamBuild, 0);
