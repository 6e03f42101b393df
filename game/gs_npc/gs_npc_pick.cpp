/*
 * Lets a player gather this NPC only when its row allows it: a row with related tasks passes the
 * question to one process-wide check, which has to be installed before such NPCs can answer
 * PICKABLE.
 */
#include "gs_npc_pick.h"

#include "game_scene.h"
#include "game_user.h"
#include "res_loader.h"

QV_EVENT_MAP_NONE(CGamePickNpc);
QV_OBJECT_IMPLEMENT(CGamePickNpc, CGameNpc, 1009);

namespace {
CGamePickNpc::TaskInProgressCheck g_pTaskCheck = nullptr;
}

void CGamePickNpc::SetTaskCheck(TaskInProgressCheck check) { g_pTaskCheck = check; }
CGamePickNpc::TaskInProgressCheck CGamePickNpc::GetTaskCheck() { return g_pTaskCheck; }

void CGamePickNpc::OnDie(CGameCreature* killer, int32_t kind) {
    // Set before the base death runs, so code called from there already sees IsPicked as true.
    m_bPicked = true;
    CGameNpc::OnDie(killer, kind);
}

int32_t CGamePickNpc::GetInteractiveFlags(int32_t userId) const {
    const SNpc* row = GetNpcRes(GetNpcId());
    if (row == nullptr) return NO_INTERACTION;
    if (row->relatedTask.empty()) return PICKABLE;
    CGameCreature* found = GetScene() != nullptr ? GetScene()->FindCreature(userId) : nullptr;
    if (found == nullptr || !found->IsUser() || g_pTaskCheck == nullptr) return NO_INTERACTION;
    auto* user = static_cast<CGameUser*>(found);
    for (int32_t taskId : row->relatedTask)
        if (g_pTaskCheck(user, taskId)) return PICKABLE;
    return NO_INTERACTION;
}
