#pragma once
// What the NPC asks of the game systems above it (tasks, teams, dungeons,
// wars, the AI script): their owner installs an implementation at start-up
// (SetNpcRules) that answers every question (none has a default, so an
// implementation that leaves one out does not compile). Until one is
// installed every question answers "none": no task, a team of the user
// alone, no relation, no war, no script call and an empty talk line.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

class CGameCreature;
class CGameNpc;
class CGameUser;

class INpcRules {
public:
    virtual ~INpcRules() = default;
    // The task system: the user holds the task, and the task's finish check
    // (with the flag) passes.
    virtual bool HasTask(const CGameUser* user, int32_t taskId) = 0;
    virtual bool CanFinishTask(CGameUser* user, int32_t taskId, int32_t flag) = 0;
    // The team members of the user that are present within range units of
    // it, the user included; a user without a team gets itself alone.
    virtual void GetTeamInRange(CGameUser* user, float range, std::vector<CGameUser*>& out) = 0;
    // The dungeon system's relation of an NPC inside a dungeon towards a
    // creature (0 none, 1 hostile, 2 friendly, 3 neutral).
    virtual int32_t GetDungeonRelation(const CGameNpc* npc, int32_t creatureId) = 0;
    // The war system: whether the guild territory is at war.
    virtual bool IsTerritoryAtWar(int32_t territoryId) = 0;
    // The NPC AI script's global function of that name for the NPC, with one
    // integer argument (the AI manager installs it).
    virtual void CallAIScript(CGameNpc* npc, const char* function, int32_t arg) = 0;
    // The same with the callback's value and extra words (patrol arrivals,
    // duel ends).
    virtual void CallAIScriptWith(CGameNpc* npc, const char* function, int32_t arg, int32_t value, int32_t extra) = 0;
    // The AI script's "OnInteractive" (owner id, NPC kind, user id,
    // "defaulttalk"): its text, or false with the script's error text.
    virtual bool GetScriptTalk(CGameNpc* npc, int32_t userId, std::string& text, std::string& error) = 0;
};

// Borrowed; null restores the base answers.
void SetNpcRules(INpcRules* rules);
INpcRules& GetNpcRules();
