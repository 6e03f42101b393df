/*
 * Answers questions about tasks, teams, dungeons and wars for the NPC rules by passing them to the
 * game system concerned. The system is fetched anew on each call, and if it is absent the answer
 * is false or 0. The AI script calls do nothing here, and script talk succeeds with an empty text.
 */
#include "gs_npc_rules_shared.h"

#include "game_scene.h"
#include "game_user.h"
#include "gs_dungeon.h"
#include "gs_npc.h"
#include "gs_shared.h"
#include "gs_team.h"
#include "gs_war.h"

// A task that is ready to hand in still counts, unlike in IsTaskInProgress. The const_cast is
// there because IsDoing takes a non-const user.
bool CGameNpcRules::HasTask(const CGameUser* user, int32_t taskId) {
    CGameSystemTask* tasks = GetTaskSystem();
    return tasks && user && tasks->FindUserTask(user) && tasks->IsDoing(taskId, const_cast<CGameUser*>(user));
}

bool CGameNpcRules::CanFinishTask(CGameUser* user, int32_t taskId, int32_t flag) {
    CGameSystemTask* tasks = GetTaskSystem();
    return tasks && user && tasks->CanFinishTask(taskId, user, flag);
}

// The user comes first and is not range-checked, so a user without a team or scene still gets a
// list of one.
void CGameNpcRules::GetTeamInRange(CGameUser* user, float range, std::vector<CGameUser*>& out) {
    out.clear();
    if (!user) return;
    out.push_back(user);
    CTeam* team = nullptr;
    if (!GetCreatureTeam(user, team)) return;
    CGameScene* scene = user->GetScene();
    if (!scene) return;
    const qv_base::QvVector3 at = user->GetPos();
    // The members in view, found in the user's own scene.
    for (int32_t i = 0; i < team->GetMemberCount(); ++i) {
        const CTeamMember entry = team->GetMember(i);
        CGameCreature* found = entry.IsInUse() ? scene->FindCreature(entry.GetObjectId()) : nullptr;
        // The user is already in the list, and IsUser must hold before the static_cast below.
        if (!found || found == user || !found->IsUser()) continue;
        const float dx = found->GetPos().x - at.x, dy = found->GetPos().y - at.y;
        // Squares are compared, height is ignored and the edge counts: with range 10, offsets 6
        // and 8 give 100 <= 100, so the member is in.
        if (dx * dx + dy * dy <= range * range) out.push_back(static_cast<CGameUser*>(found));
    }
}

int32_t CGameNpcRules::GetDungeonRelation(const CGameNpc* npc, int32_t creatureId) {
    CGsDungeon* dungeons = GetDungeonSystem();
    return dungeons && npc ? dungeons->CheckEnemy(npc->GetId(), creatureId) : 0;
}

bool CGameNpcRules::IsTerritoryAtWar(int32_t territoryId) {
    CGameSystemWar* war = GetWarSystem();
    return war && war->IsAreaAtWar(territoryId);
}

void CGameNpcRules::CallAIScript(CGameNpc*, const char*, int32_t) {}

void CGameNpcRules::CallAIScriptWith(CGameNpc*, const char*, int32_t, int32_t, int32_t) {}

bool CGameNpcRules::GetScriptTalk(CGameNpc*, int32_t, std::string& text, std::string&) {
    text.clear();
    return true;
}

bool IsTaskInProgress(CGameUser* user, int32_t taskId) {
    CGameSystemTask* tasks = GetTaskSystem();
    if (!tasks || !user || !tasks->FindUserTask(user)) return false;
    return tasks->IsDoing(taskId, user) && !tasks->CanFinishTask(taskId, user, 1);
}
