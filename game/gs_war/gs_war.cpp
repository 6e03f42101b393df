#include "gs_war.h"

namespace {
CGameSystemWar* g_pWar = nullptr;
}  // namespace

CGameSystemWar* GetWarSystem() { return g_pWar; }
void SetWarSystem(CGameSystemWar* system) { g_pWar = system; }
