#include "gs_npc_rules.h"

namespace {
INpcRules g_baseRules;
INpcRules* g_pRules = nullptr;
}  // namespace

bool INpcRules::HasTask(const CGameUser*, int32_t) { return false; }
bool INpcRules::CanFinishTask(CGameUser*, int32_t, int32_t) { return false; }
void INpcRules::GetTeamInRange(CGameUser* user, float, std::vector<CGameUser*>& out) {
    out.clear();
    if (user) out.push_back(user);
}
int32_t INpcRules::GetDungeonRelation(const CGameNpc*, int32_t) { return 0; }
bool INpcRules::IsTerritoryAtWar(int32_t) { return false; }
void INpcRules::CallAIScript(CGameNpc*, const char*, int32_t) {}
void INpcRules::CallAIScriptWith(CGameNpc* npc, const char* function, int32_t arg, int32_t, int32_t) {
    CallAIScript(npc, function, arg);
}
bool INpcRules::GetScriptTalk(CGameNpc*, int32_t, std::string& text, std::string&) {
    text.clear();
    return true;
}

void SetNpcRules(INpcRules* rules) { g_pRules = rules; }
INpcRules& GetNpcRules() { return g_pRules ? *g_pRules : g_baseRules; }
