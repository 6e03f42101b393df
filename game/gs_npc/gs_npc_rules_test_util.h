#pragma once
// Tests' stand-in for the NPC's rules: every question answered "none" (no
// task, a team of the user alone, no relation, no war, no script), each
// overridable, so a test fake names only what it answers; the callback with
// its extra words goes to the one-word form. Production rules derive from
// INpcRules itself and answer every question. Tests only.
#include "gs_npc_rules.h"

class CNpcRulesFake : public INpcRules {
public:
    bool HasTask(const CGameUser*, int32_t) override { return false; }
    bool CanFinishTask(CGameUser*, int32_t, int32_t) override { return false; }
    void GetTeamInRange(CGameUser* user, float, std::vector<CGameUser*>& out) override {
        out.clear();
        if (user) out.push_back(user);
    }
    int32_t GetDungeonRelation(const CGameNpc*, int32_t) override { return 0; }
    bool IsTerritoryAtWar(int32_t) override { return false; }
    void CallAIScript(CGameNpc*, const char*, int32_t) override {}
    void CallAIScriptWith(CGameNpc* npc, const char* function, int32_t arg, int32_t, int32_t) override {
        CallAIScript(npc, function, arg);
    }
    bool GetScriptTalk(CGameNpc*, int32_t, std::string& text, std::string&) override {
        text.clear();
        return true;
    }
};
