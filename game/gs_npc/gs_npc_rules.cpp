/*
 * Keeps the single rules object that NPC code asks, and falls back to a stateless one that answers
 * "none" while nothing is installed.
 */
#include "gs_npc_rules.h"

namespace {

// The answers while no owner of the game systems has installed its rules.
class CBaseNpcRules final : public INpcRules {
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
    void CallAIScriptWith(CGameNpc*, const char*, int32_t, int32_t, int32_t) override {}
    // True with an empty text counts as a script that ran, so error is left untouched.
    bool GetScriptTalk(CGameNpc*, int32_t, std::string& text, std::string&) override {
        text.clear();
        return true;
    }
};

CBaseNpcRules g_baseRules;
INpcRules* g_pRules = nullptr;

}  // namespace

void SetNpcRules(INpcRules* rules) { g_pRules = rules; }
// Chosen on each call, so a new installation counts from the next call on.
INpcRules& GetNpcRules() { return g_pRules ? *g_pRules : g_baseRules; }
