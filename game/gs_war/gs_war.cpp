#include "gs_war.h"

#include "gs_config.h"
#include "gs_npc_entry_registry.h"

QV_EVENT_MAP_NONE(CGameSystemWar);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystemWar, CGameSystemImp, 0);

namespace {
CGameSystemWar* g_pWar = nullptr;
}  // namespace

CGameSystemWar* GetWarSystem() { return g_pWar; }
void SetWarSystem(CGameSystemWar* system) { g_pWar = system; }

bool CWarEntry::GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) {
    return gs_config::CommandEntryText("msg_war_hlink", KEYWORD, buffer, size);
}

void RegisterWarEntries() {
    (void)RegisterNpcEntry(CWarEntry::KEYWORD, [] { return std::make_unique<CWarEntry>(); });
}
