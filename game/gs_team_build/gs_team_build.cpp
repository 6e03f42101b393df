/*
 * Registers the team-build system as an object class without event handlers.
 */
#include "gs_team_build.h"

QV_EVENT_MAP_NONE(CGameSystemTeamBuild);
QV_OBJECT_IMPLEMENT(CGameSystemTeamBuild, CGameSystemImp, 0);
