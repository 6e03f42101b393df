#pragma once
// CGameNpcRules: what an NPC asks of the shared game systems, answered by
// the installed systems: the task system (held tasks and their finish check,
// for captures), the team system (the members near a user, for shared
// money), the dungeon system (relations inside a dungeon) and the war system
// (whether an NPC's home territory is at war). The AI script runs in the
// world that owns the NPCs' AI (the server's): in a world without it the
// script callbacks call nothing and an NPC without a default talk says an
// empty line. The owner of the systems installs one with SetNpcRules.
// Main thread only.
#include "gs_npc_rules.h"

class CGameNpcRules final : public INpcRules {
public:
    bool HasTask(const CGameUser* user, int32_t taskId) override;
    bool CanFinishTask(CGameUser* user, int32_t taskId, int32_t flag) override;
    void GetTeamInRange(CGameUser* user, float range, std::vector<CGameUser*>& out) override;
    int32_t GetDungeonRelation(const CGameNpc* npc, int32_t creatureId) override;
    bool IsTerritoryAtWar(int32_t territoryId) override;
    void CallAIScript(CGameNpc* npc, const char* function, int32_t arg) override;
    void CallAIScriptWith(CGameNpc* npc, const char* function, int32_t arg, int32_t value, int32_t extra) override;
    bool GetScriptTalk(CGameNpc* npc, int32_t userId, std::string& text, std::string& error) override;
};

// The pick-up NPCs' task check (CGamePickNpc::SetTaskCheck): the user has
// task data, holds the task and the task system's finish check (flag 1)
// still refuses it.
bool IsTaskInProgress(CGameUser* user, int32_t taskId);
