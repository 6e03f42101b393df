#include "gs_battle.h"

#include "game_creature.h"

QV_EVENT_MAP_NONE(CGsBattle);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGsBattle, CGameSystemImp, 0);

void CGsBattle::EndDuel(int32_t, CGameCreature* winner, CGameCreature* loser) {
    if (winner) winner->SetDuelTarget(nullptr);
    if (loser) loser->SetDuelTarget(nullptr);
}
