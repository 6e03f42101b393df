/*
 * Compares the concrete classes behind the running client's parts with the ones this program
 * supplies, and turns each mismatch into a readable line. Expect makes the class test for one part
 * and appends to the list that FindForeignParts returns, so the checks do not stop at the first
 * mismatch. A host is reached through its system, and is looked at only when that system exists.
 */
#include "client_assembly.h"

#include "ai_script_functions.h"
#include "client_item_host.h"
#include "client_minimap_host.h"
#include "client_present.h"
#include "client_skill_host.h"
#include "client_sync_host.h"
#include "game_client.h"
#include "game_world.h"
#include "gs_item_clt.h"
#include "gs_item_script_registrar.h"
#include "gs_npc_pick.h"
#include "gs_npc_rules_shared.h"
#include "gs_skill_clt.h"
#include "gs_sync_clt.h"
#include "gs_user_rules.h"
#include "present.h"
#include "scene_minimap.h"
#include "ui_client.h"

#include <typeinfo>

namespace {

// The object's class name as the compiler knows it, or "none".
template <class T>
std::string ClassOf(const T* object) {
    return object ? typeid(*object).name() : "none";
}

// The cast accepts Wanted and classes derived from it. It also fails on a null object, so a
// missing part comes out as "is none".
template <class Wanted, class T>
void Expect(std::vector<std::string>& out, const char* part, const T* object) {
    if (dynamic_cast<const Wanted*>(object) == nullptr)
        out.push_back(std::string(part) + " is " + ClassOf(object) + ", not the program's own");
}

}  // namespace

std::vector<std::string> FindForeignParts(const CGameClient& client) {
    std::vector<std::string> out;
    Expect<CClientUi>(out, "the interface", client.GetUi());
    Expect<CClientPresent>(out, "the presentation", client.GetPresent());
    // typeid asks for exactly CGameUserRules: a class derived from it is reported here, where
    // Expect would let it pass.
    if (typeid(GetUserRules()) != typeid(CGameUserRules))
        out.push_back(std::string("the users' rules are ") + typeid(GetUserRules()).name());
    if (typeid(GetNpcRules()) != typeid(CGameNpcRules))
        out.push_back(std::string("the NPCs' rules are ") + typeid(GetNpcRules()).name());
    // Compared by address, so an unset check and one set to another function give the same line.
    if (CGamePickNpc::GetTaskCheck() != &IsTaskInProgress) out.push_back("the pick-up NPCs have no task check");
    if (GetAIScriptRegistrar() != &RegisterAIScriptFunctions)
        out.push_back("the item and dungeon scripts get no common script functions");
    CGameWorld* world = GetGameWorld();
    CGameSystemSyncClt* sync = GetSyncSystem(world);
    CGsSkillClt* skills = GetSkillClt(world);
    CGsItemClt* items = GetItemClt(world);
    if (!sync) out.push_back("the world has no sync system");
    if (!skills) out.push_back("the world has no skill system");
    if (!items) out.push_back("the world has no item system");
    // A missing system has its own line above; its host then gets no second one.
    if (sync) Expect<CClientSyncHost>(out, "the sync host", &sync->GetHost());
    if (skills) Expect<CClientSkillHost>(out, "the skill host", &skills->GetHost());
    if (items) Expect<CClientItemHost>(out, "the item host", &items->GetHost());
    const CSceneMinimap* minimap = g_Present.GetMinimap();
    if (!minimap)
        out.push_back("the presentation has no minimap");
    else
        Expect<CClientMinimapHost>(out, "the minimap host", &minimap->GetHost());
    return out;
}
