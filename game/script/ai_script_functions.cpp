/*
 * Gives the AI scripts their game functions: a script calls a name, mostly with object ids, and
 * the function behind it finds the object in the world, acts on it and answers a number or a text.
 * The lookup helpers differ in the classes they accept, in whether the dead count and in what they
 * log, so the helper chosen decides how a function treats a bad id. kFunctions pairs the script
 * names with the functions, and InstallAIScriptFunctions hands over the registrar that puts this
 * table into a script. World and traffic manager can be replaced from outside.
 */
#include "ai_script_functions.h"

#include "creature_attr.h"
#include "game_event.h"
#include "game_formula.h"
#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_send.h"
#include "gs_chat_system.h"
#include "gs_dungeon.h"
#include "gs_dungeon_team.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_script_registrar.h"
#include "gs_item_system.h"
#include "gs_npc.h"
#include "gs_npc_rules.h"
#include "gs_skill_container.h"
#include "gs_team.h"
#include "gs_war.h"
#include "interactive.h"
#include "kbxb_scene.h"
#include "misc_formatter.h"
#include "npc_ai.h"
#include "npc_ai_mgr.h"
#include "npc_preload.h"
#include "npc_traffic_entry.h"
#include "object_action.h"
#include "object_ai.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_file_path.h"
#include "qv_log.h"
#include "qv_math.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_model.h"
#include "res_npc.h"
#include "res_task.h"
#include "script_binding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// World units per grid unit of the scripts' positions.
constexpr float GRID = 20.0f;
// The class ids that ExactUser and ExactNpc compare with. Unlike IsKindOf, the comparison refuses
// derived classes.
constexpr uint16_t USER_CLASS = 1005;
constexpr uint16_t NPC_CLASS = 1006;

// Set by SetAIScriptWorld and not owned. While it is null, World falls back to the main game
// world.
CGameWorld* g_pWorld = nullptr;
// Set by SetAIScriptTrafficManager and not owned; GetTrafficStr uses the program's own manager
// while it is null.
const CTrafficManager* g_pTraffic = nullptr;

// Asked anew on every call, so a world set later takes effect at once. The helpers below test the
// result for null.
CGameWorld* World() { return g_pWorld ? g_pWorld : GetMainGameWorld(); }

void LogError(const char* text) {
    // The text is an argument and not the format, so a percent sign in it is printed as it is.
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}

// ---- the object checks ----

CGameObject* Object(int32_t id) {
    CGameWorld* world = World();
    return world ? world->FindObject(id) : nullptr;
}

// A CGameNpc or a kind of it; else the text logged.
CGameNpc* Npc(int32_t id, const char* error = "NPC OBJ ID Error\n") {
    CGameObject* object = Object(id);
    // static_cast checks nothing itself, so the kind test has to come first. Passing null as the
    // error makes the lookup silent.
    if (object && object->IsKindOf(&CGameNpc::s_classType)) return static_cast<CGameNpc*>(object);
    if (error) LogError(error);
    return nullptr;
}

// The plain NPC class alone (doors, pick-up NPCs and flags refused).
CGameNpc* ExactNpc(int32_t id, const char* error) {
    CGameObject* object = Object(id);
    if (object && object->GetClassType()->GetClassTypeID() == NPC_CLASS) return static_cast<CGameNpc*>(object);
    if (error) LogError(error);
    return nullptr;
}

// A dead NPC gives null without a log entry; only a missing id or another class is logged.
CGameNpc* LiveNpc(int32_t id, const char* error = "NPC OBJ ID Error\n") {
    CGameNpc* npc = Npc(id, error);
    return npc && !npc->IsDead() ? npc : nullptr;
}

// A live creature the world holds; else the text logged.
CGameCreature* Creature(int32_t id, const char* error = nullptr) {
    // Goes through FindCreature and not Object, and is silent unless a text is given. Most
    // attribute getters below use it, so a stale id from a script gives them their fallback value
    // and no log entry.
    CGameWorld* world = World();
    CGameCreature* creature = world ? world->FindCreature(id) : nullptr;
    if (!creature && error) LogError(error);
    return creature;
}

// The error is logged only when no creature is found; one that is dead gives null silently.
CGameCreature* LiveCreature(int32_t id, const char* error = nullptr) {
    CGameCreature* creature = Creature(id, error);
    return creature && !creature->IsDead() ? creature : nullptr;
}

// A creature or a kind of it, found as an object.
CGameCreature* Target(int32_t id, const char* error = "tarId Error\n") {
    // Does not look at death, so callers that need a living target test it themselves, as
    // AddEffect does.
    CGameObject* object = Object(id);
    if (object && object->IsKindOf(&CGameCreature::s_classType)) return static_cast<CGameCreature*>(object);
    if (error) LogError(error);
    return nullptr;
}

// Refuses classes derived from the user class; UserKind below accepts them.
CGameUser* ExactUser(int32_t id, const char* error = "USER OBJ ID Error\n") {
    CGameObject* object = Object(id);
    if (object && object->GetClassType()->GetClassTypeID() == USER_CLASS) return static_cast<CGameUser*>(object);
    if (error) LogError(error);
    return nullptr;
}

CGameUser* UserKind(int32_t id, const char* error) {
    CGameObject* object = Object(id);
    if (object && object->IsKindOf(&CGameUser::s_classType)) return static_cast<CGameUser*>(object);
    if (error) LogError(error);
    return nullptr;
}

// Takes the key of the world's user search, not an object id. ReceiveMsg therefore sends to the
// GetId of the user it found and not to the number it was given.
CGameUser* UserById(int32_t id) {
    CGameWorld* world = World();
    return world ? world->FindUserById(id) : nullptr;
}

// ---- objects, names and identity ----

int32_t GetNpcIdByObjId(int32_t id) {
    CGameNpc* npc = ExactNpc(id, "GetNpcIdByObjId Error\n");
    return npc ? npc->GetNpcId() : 0;
}

int32_t GetNpcHome(int32_t id) {
    CGameNpc* npc = ExactNpc(id, "GetNpcIdByObjId Error\n");
    if (!npc) return 0;
    // The home comes from the NPC's table row, not from the object; an NPC without a row answers 0
    // like a wrong id.
    const SNpc* row = GetNpcRes(npc->GetNpcId());
    return row ? row->home : 0;
}

// Unlike GetNpcIdByObjId this accepts any creature that calls itself an NPC, and says nothing in
// the log when there is none.
int32_t GetNpcTypeId(int32_t id) {
    CGameCreature* creature = Creature(id);
    return creature && creature->IsNpc() ? creature->GetNpcId() : 0;
}

int32_t GetNpcTypeIdByObjectId(int32_t id) { return GetNpcTypeId(id); }

// Text results are copied into Lua at once; one buffer serves them all.
std::string g_strText;

// The pointer holds only until the next call of Text, so a function can give back one such text
// and must not keep it.
const char* Text(std::string text) {
    g_strText = std::move(text);
    return g_strText.c_str();
}

// The fallback is a literal and leaves the shared buffer alone.
const char* GetUserNameByObjId(int32_t id) {
    CGameUser* user = ExactUser(id, "GetUserNameByObjId Error\n");
    return user ? Text(user->GetAttr().Name) : "noname";
}

const char* GetNpcNameByObjId(int32_t id) {
    CGameNpc* npc = ExactNpc(id, "GetNpcNameByObjId Error\n");
    return npc ? Text(npc->GetAttr().Name) : "noname";
}

const char* GetCreName(int32_t id) {
    CGameCreature* creature = Creature(id);
    return creature ? Text(creature->GetAttr().Name) : "";
}

int32_t GetUserObjId(const char* name) {
    CGameWorld* world = World();
    CGameUser* user = world ? world->FindUserByName(name) : nullptr;
    return user ? user->GetId() : 0;
}

// The scene is asked once. If the NPC it gives is dead the answer is 0, and no second one of the
// type is looked for.
int32_t LiveNpcOfType(CGameScene* scene, int32_t type) {
    CGameCreature* found = scene ? scene->FindNpcByTypeId(type) : nullptr;
    return found && found->IsNpc() && !found->IsDead() ? found->GetId() : 0;
}

// The creature serves only to name the scene in which the type is searched.
int32_t GetNpcIdByTypeId(int32_t id, int32_t type) {
    CGameCreature* creature = Creature(id);
    return creature ? LiveNpcOfType(creature->GetScene(), type) : 0;
}

int32_t GetNpcIdByTypeIdThroughScene(int32_t sceneId, int32_t type) {
    CGameObject* object = Object(sceneId);
    // The scene id is an object id like the others, so the kind has to be checked before the cast
    // below.
    if (!object || !object->IsKindOf(&CGameScene::s_classType)) return 0;
    return LiveNpcOfType(static_cast<CGameScene*>(object), type);
}

int32_t IsUser(int32_t id) {
    CGameCreature* creature = Creature(id);
    return creature && creature->IsUser() ? 1 : 0;
}

int32_t IsNpc(int32_t id) {
    CGameCreature* creature = Creature(id);
    return creature && creature->IsNpc() ? 1 : 0;
}

int32_t IsDead(int32_t id) {
    CGameCreature* creature = Creature(id);
    // A creature that cannot be found counts as dead, so a script need not test for a missing one
    // first.
    return !creature || creature->IsDead() ? 1 : 0;
}

int32_t GetCreParty(int32_t id) {
    CGameCreature* creature = Creature(id);
    // 5 lies outside the schools 0 to 4 and therefore cannot be mistaken for one.
    return creature ? creature->GetAttr().Party : 5;
}

int32_t GetCreLev(int32_t id) {
    CGameCreature* creature = Creature(id);
    return creature ? creature->GetAttr().Level : 0;
}

int32_t GetCreHp(int32_t id) {
    CGameCreature* creature = Creature(id);
    return creature ? creature->GetAttr().Hp : 0;
}

int32_t GetCreMaxHp(int32_t id) {
    CGameCreature* creature = Creature(id);
    return creature ? creature->GetAttr().MaxHp.Get() : 0;
}

int32_t GetCreMp(int32_t id) {
    CGameCreature* creature = Creature(id);
    return creature ? creature->GetAttr().Mp : 0;
}

int32_t GetCreMaxMp(int32_t id) {
    CGameCreature* creature = Creature(id);
    return creature ? creature->GetAttr().MaxMp.Get() : 0;
}

int32_t GetCreSpeed(int32_t id) {
    CGameCreature* creature = Creature(id);
    return creature ? creature->GetAttr().Speed.Get() : 0;
}

int32_t GetGodLev(int32_t id) {
    CGameCreature* creature = Creature(id);
    return creature ? creature->GetAttr().GodLevel : 0;
}

// Cuts the fraction, so 3.9 gives 3. Converting a double beyond the int32 range is undefined in
// C++, so larger values become INT32_MAX; a NaN fails the comparison and ends there too.
int32_t Truncated(double distance) {
    return distance < 2147483647.0 ? int32_t(distance) : INT32_MAX;
}

int32_t GetCreDistance(int32_t a, int32_t b) {
    CGameCreature* first = Creature(a);
    CGameCreature* second = Creature(b);
    if (!first || !second) return 0;
    // The subtraction is done in double, so the squares of far positions neither overflow nor lose
    // the small digits a float would drop. Offsets of 30 and 40 give 50.
    const double dx = double(first->GetPos().x) - second->GetPos().x;
    const double dy = double(first->GetPos().y) - second->GetPos().y;
    return Truncated(std::sqrt(dx * dx + dy * dy));
}

int32_t GetPosDistanceGrid(int32_t id, int32_t cellX, int32_t cellY) {
    CGameCreature* creature = Creature(id);
    CGameScene* scene = creature ? creature->GetScene() : nullptr;
    const KbxScene* data = scene ? scene->GetKbxScenePtr() : nullptr;
    if (!data) return 0;
    float x = 0.0f;
    float y = 0.0f;
    // The cell is turned into a world position by the scene's own data, so the answer is in world
    // units like that of GetCreDistance, not in cells.
    data->CellToWorld(cellX, cellY, &x, &y);
    const double dx = double(creature->GetPos().x) - x;
    const double dy = double(creature->GetPos().y) - y;
    return Truncated(std::sqrt(dx * dx + dy * dy));
}

int32_t CreHasEff(int32_t id, int32_t effectId) {
    CGameCreature* creature = Creature(id);
    CSkillContainer* skills = creature ? creature->GetSkills() : nullptr;
    return skills && skills->FindEffect(effectId) ? 1 : 0;
}

int32_t NowSecond() { return int32_t(qv_base::qvNowSeconds); }

// The integer division comes first, so the value rises in steps of ten levels: 25 / 10 is 2, times
// 50 is 100, plus 55 is 155. Levels 0 to 9 give 55.
int32_t ScriptMonsterExp(int32_t level) { return level / 10 * 50 + 55; }
// A sixth of the value above, cut to a whole number: level 25 gives 155 / 6 = 25.
int32_t ScriptMonsterNimbus(int32_t level) { return (level / 10 * 50 + 55) / 6; }
// Rises by one every two levels: 25 / 2 is 12, plus 6 is 18.
int32_t ScriptMonsterGold(int32_t level) { return level / 2 + 6; }
int32_t GetUserEctypeID(int32_t) { return 0; }

// ---- AI control ----

int32_t ActivePatrol(int32_t id) {
    // The answer is 1 only when there is no such NPC. One without an AI still answers 0, and a
    // dead one is accepted, since ExactNpc does not test for death.
    CGameNpc* npc = ExactNpc(id, "ActivePatrol Error: Cannot find npc\n");
    if (!npc) return 1;
    if (CAIObject* ai = npc->GetAI()) ai->SetPatrolSwitch(true);
    return 0;
}

int32_t DisActivePatrol(int32_t id) {
    CGameNpc* npc = ExactNpc(id, "DisActivePatrol Error: Cannot find npc\n");
    if (!npc) return 1;
    if (CAIObject* ai = npc->GetAI()) ai->SetPatrolSwitch(false);
    return 0;
}

// Null stands for no live NPC as well as for an NPC without an AI, so ActiveAI and DisActiveAI
// answer 1 for both.
CAIObject* LiveAi(int32_t id) {
    CGameNpc* npc = LiveNpc(id);
    return npc ? npc->GetAI() : nullptr;
}

int32_t ActiveAI(int32_t id) {
    CAIObject* ai = LiveAi(id);
    if (!ai) return 1;
    ai->SetDisabled(false);
    return 0;
}

int32_t DisActiveAI(int32_t id) {
    CAIObject* ai = LiveAi(id);
    if (!ai) return 1;
    ai->SetDisabled(true);
    return 0;
}

void GotoState(int32_t id, const char* name) {
    CAIObject* ai = LiveAi(id);
    if (!ai) return;
    // Built on every call because it holds the addresses of this AI's own state members. "Open"
    // and "Close" are the script names of m_On and m_Off.
    const struct {
        const char* name;
        CState* state;
    } states[] = {
        {"Blast", &ai->m_Blast}, {"Talk", &ai->m_Talk},     {"Special", &ai->m_Special}, {"Idle", &ai->m_Idle},
        {"Combat", &ai->m_Combat}, {"Follow", &ai->m_Follow}, {"Wait", &ai->m_Wait},     {"Open", &ai->m_On},
        {"Close", &ai->m_Off},   {"Duel", &ai->m_Duel},     {"Return", &ai->m_Return},
    };
    for (const auto& entry : states) {
        // The comparison minds upper and lower case, so "combat" matches nothing and ends in the
        // log entry below with the state unchanged.
        if (std::strcmp(entry.name, name) == 0) {
            (void)ai->ChangeState(entry.state);
            return;
        }
    }
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("GotoState Error: \xCE\xB4\xD6\xAA\xB5\xC4\xD7\xB4\xCC\xAC %s\n", name);
}

void GotoPreviousState(int32_t id) {
    CAIObject* ai = LiveAi(id);
    // The previous state is tested because it may be null, and then the present state stays.
    if (ai && ai->GetPreviousState()) (void)ai->ChangeState(ai->GetPreviousState());
}

void ModifyAttackFlag(int32_t id, int32_t flag) {
    if (CGameNpc* npc = LiveNpc(id)) npc->SetAttackFlag(flag);
}

}  // namespace

// Reads "x y;x y" in grid units into world points numbered from 1: "1 2;3 4" gives (20, 40) as 1
// and (60, 80) as 2. Null, empty text and a semicolon at the end all fail, because each leaves a
// piece without two numbers. On false, out may still hold the points read before the bad piece, so
// the caller has to drop it.
bool ReadScriptPatrolPath(const char* text, std::vector<SAiPathPoint>& out) {
    out.clear();
    std::string_view rest = text ? text : "";
    int32_t index = 0;
    while (true) {
        const size_t end = rest.find(';');
        // A copy, because sscanf needs a terminated string and a string_view piece does not end in
        // one. For the last piece end is npos and substr takes all the rest.
        const std::string piece(rest.substr(0, end));
        int x = 0;
        int y = 0;
        if (std::sscanf(piece.c_str(), "%d %d", &x, &y) != 2) return false;
        // Far outside any map: bounded so the scaled point stays finite and whole.
        x = std::clamp(x, -1000000, 1000000);
        y = std::clamp(y, -1000000, 1000000);
        out.push_back(SAiPathPoint{int32_t(float(x) * GRID), int32_t(float(y) * GRID), ++index});
        // Tested after the piece is stored, so a text without any semicolon still gives its one
        // point.
        if (end == std::string_view::npos) return true;
        rest.remove_prefix(end + 1);
    }
}

namespace {

void SetNpcPatrolPath(int32_t id, const char* text) {
    CGameCreature* creature = Creature(id);
    CAIObject* ai = creature && creature->IsNpc() ? creature->GetAI() : nullptr;
    // An empty text returns here without an error and leaves the present path in place.
    if (!ai || !*text) return;
    std::vector<SAiPathPoint> path;
    // The points go to a local list first, so a text with a bad node leaves the AI with the path
    // it had.
    if (!ReadScriptPatrolPath(text, path)) {
        LogError("[SetNpcPatrolPath] Path node error!\n");
        return;
    }
    ai->SetPatrolPath(path);
}

void SetDuelTarget(int32_t id, int32_t target) {
    if (CGameNpc* npc = LiveNpc(id)) npc->SetDuelOpponentId(target);
}

void SetLifeCycle(int32_t id, int32_t seconds) {
    // The birth time is set to now, so the seconds count from this call and not from the NPC's
    // creation.
    if (CGameNpc* npc = LiveNpc(id)) npc->SetBornTimeAndLifeCycle(int32_t(qv_base::qvNowSeconds), seconds);
}

// Answers 0 when the lock was set and 1 for a wrong or dead NPC.
int32_t LockNpc(int32_t id, bool on) {
    CGameNpc* npc = Npc(id);
    if (!npc || npc->IsDead()) return 1;
    npc->SetInteractLocked(on);
    // Comes after the lock is changed, so what is sent out can already show the new state.
    npc->NotifyRareShowAttribChanged(64);
    return 0;
}

int32_t LockInteractive(int32_t id) { return LockNpc(id, true); }
int32_t UnLockInteractive(int32_t id) { return LockNpc(id, false); }

CGameEvent g_evNpcDisappear{g_evQV_NpcDisapper};
CGameEvent g_evTaskNpcArrived{g_evQV_TaskNpcArrived};
CGameEvent g_evTaskNpcEndDuel{g_evQV_TaskNpcEndDuel};

void Disappear(int32_t id) {
    CGameNpc* npc = LiveNpc(id);
    // An NPC already marked as destroyed is left out, so a second call neither raises the event
    // nor destroys it again.
    if (!npc || npc->IsDestroyed()) return;
    // Raised before the NPC is destroyed, so the listeners still get a whole object.
    g_evNpcDisappear.Raise(static_cast<CGameCreature*>(npc));
    if (CGameWorld* world = npc->GetWorld()) world->DestroyObject(npc, false);
}

void Die(int32_t id) {
    // LiveCreature keeps OnDie from running again on a creature that is already dead.
    if (CGameCreature* creature = LiveCreature(id)) creature->OnDie(nullptr, 0);
}

void Revive(int32_t id) {
    CGameCreature* creature = Creature(id);
    // The plain Creature lookup is needed because the target has to be dead. NPCs are passed over,
    // only users are revived.
    if (creature && creature->IsDead() && creature->IsUser()) creature->Revive(creature, 1);
}

// ---- hate lists and targets ----

void AddHateAndFight(int32_t id, int32_t targetId, int32_t hate, bool fight) {
    CGameNpc* npc = LiveNpc(id);
    // Looked up only when the NPC was found, so the one null test below covers both ids.
    CGameCreature* target = npc ? LiveCreature(targetId) : nullptr;
    if (!target) return;
    // The hate is entered before the change of state, so the combat state starts with the target
    // already on the list.
    npc->AddHate(target, hate, 2);
    if (fight)
        if (CAIObject* ai = npc->GetAI()) (void)ai->ChangeState(&ai->m_Combat);
}

void AddToHateList(int32_t id, int32_t targetId, int32_t hate) { AddHateAndFight(id, targetId, hate, true); }

void AddToHateList_Ex(int32_t id, int32_t targetId, int32_t hate, int32_t fight) {
    // Only the value 1 starts the fight; other numbers, nonzero ones too, just add the hate.
    AddHateAndFight(id, targetId, hate, fight == 1);
}

void AddTeamToHateList(int32_t id, int32_t targetId, int32_t hate) {
    CGameNpc* npc = LiveNpc(id);
    CGameCreature* target = npc ? LiveCreature(targetId) : nullptr;
    // A target that is no user adds no hate at all here, not even for itself.
    if (!target || !npc->GetAI() || !target->IsUser()) return;
    auto* user = static_cast<CGameUser*>(target);
    CTeam* team = nullptr;
    // Without a team the user alone gets the hate.
    if (!FindTeamByUserId(user->GetDbId(), team) || !team) {
        npc->AddHate(user, hate, 2);
        return;
    }
    CGameWorld* world = World();
    for (int32_t i = 0; i < team->GetMemberCount(); ++i) {
        const CTeamMember member = team->GetMember(i);
        // Team slots can be empty, so the loop asks each one whether it is in use.
        if (!member.IsInUse() || !world) continue;
        // Members out of view are not in the world's creature list.
        if (CGameCreature* creature = world->FindCreature(member.GetObjectId())) npc->AddHate(creature, hate, 2);
    }
}

// Copies from id to otherId, replacing what the other NPC had. With randomise each entry gets a
// random hate instead of the source's value.
void CopyHate(int32_t id, int32_t otherId, bool randomise) {
    CGameNpc* npc = LiveNpc(id);
    CGameCreature* other = npc ? LiveCreature(otherId) : nullptr;
    // The two must differ: the list is cleared before it is filled, so copying onto itself would
    // lose the source.
    if (!other || !other->IsNpc() || !npc->GetAI() || other == npc) return;
    auto* copy = static_cast<CGameNpc*>(other);
    copy->ClearHate();
    CGameWorld* world = World();
    // Runs over a copy of the list, so the loop does not depend on what AddHate does to the lists
    // meanwhile.
    for (const SHateEntry& entry : std::vector<SHateEntry>(npc->GetHateList())) {
        CGameCreature* hated = world ? world->FindCreature(entry.m_nId) : nullptr;
        if (!hated) continue;
        // AddHate keeps the list sorted by descending hate.
        copy->AddHate(hated, randomise ? qv_base::qvmRandRange(20, 1) : entry.m_nHate, 2);
    }
    npc->SetTarget(npc->GetTopHateCreature());
}

void CopyHateList(int32_t id, int32_t otherId) { CopyHate(id, otherId, false); }
void CopyHateList_Ex(int32_t id, int32_t otherId, bool randomise) { CopyHate(id, otherId, randomise); }

// Each NPC asked for costs one log line. The count is held to 0 to 100, so a huge number cannot
// flood the log and a negative one logs nothing.
void CreateMyEnemy(int32_t id, int32_t type, int32_t, int32_t count) {
    CGameNpc* npc = LiveNpc(id);
    if (!npc) return;
    // The pet system's NPC creation makes nothing in this program.
    for (int32_t i = 0; i < std::clamp(count, 0, 100); ++i)
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("CreateMyEnemy create npc %d error\n", type);
}

// Three kinds of answer: 1 when the NPC or the user is missing or dead, 0 when the user already
// has an underling, otherwise the object id of the user who took the NPC.
int32_t Capture(int32_t id, int32_t userId) {
    CGameNpc* npc = Npc(id, nullptr);
    if (!npc || npc->IsDead()) return 1;
    CGameUser* user = ExactUser(userId);
    if (!user || user->IsDead()) {
        // ExactUser has already logged a wrong id, so only the dead user is logged here and no
        // case appears twice.
        if (user) LogError("USER OBJ ID Error\n");
        return 1;
    }
    // One follower at a time: a user who has any underling takes no further one.
    if (!user->GetUnderlings().empty()) return 0;
    npc->OnBeCaptured(user);
    return user->GetId();
}

int32_t ChangeToUnderling(int32_t id, int32_t userId) { return Capture(id, userId); }
int32_t Follow(int32_t id, int32_t userId) { return Capture(id, userId); }

int32_t LeaveBoss(int32_t id) {
    CGameNpc* npc = LiveNpc(id, nullptr);
    CGameCreature* boss = npc ? npc->GetBoss() : nullptr;
    if (!boss) return 1;
    // The link is kept on both sides, so both are undone: first the boss's list, then the NPC's
    // pointer to the boss.
    boss->RemoveUnderling(npc);
    npc->SetBoss(nullptr, true);
    return 0;
}

int32_t UnderlingLeave(int32_t id) { return LeaveBoss(id); }
int32_t UnFollow(int32_t id) { return LeaveBoss(id); }

void SetDirection(int32_t id, int32_t targetId) {
    CGameCreature* creature = LiveCreature(id);
    // Only the creature that turns has to be alive; it may face a dead target.
    CGameCreature* target = creature ? Creature(targetId) : nullptr;
    if (target) creature->FaceTo(target->GetPos().x, target->GetPos().y);
}

// ---- movement and appearance ----

int32_t MoveTo(int32_t id, int32_t x, int32_t y) {
    CGameCreature* creature = LiveCreature(id);
    CObjectAction* action = creature ? creature->GetObjectAction() : nullptr;
    // No live creature and no AI both answer 1, while a creature without an action object answers
    // 0. Otherwise the answer follows the result of the action's MoveTo.
    if (!creature || !creature->GetAi()) return 1;
    if (!action) return 0;
    // Scripts count in grid units: x = 3 becomes 60 in the world.
    return action->MoveTo(float(x) * GRID, float(y) * GRID, NextActionSeq(creature)) ? 1 : 0;
}

// The position arguments are ignored. 1 means that some move is under way, not that it leads to
// that place.
int32_t CheckMoveTo(int32_t id, int32_t, int32_t) {
    CGameNpc* npc = Npc(id, "npc obj id Error\n");
    if (!npc || npc->IsDead()) return 0;
    CObjectAction* action = npc->GetObjectAction();
    return action && action->GetActionType() == ACT_MoveTo ? 1 : 0;
}

int32_t SetPosition(int32_t id, int32_t x, int32_t y) {
    CGameCreature* creature = LiveCreature(id);
    // Here 0 means that the creature was moved and 1 that it was not.
    return creature && creature->SetPosition(float(x) * GRID, float(y) * GRID) ? 0 : 1;
}

void CreSetPositionById(int32_t id, int32_t x, int32_t y, int32_t stop) {
    // Works on dead creatures too, since Creature does not test for death.
    if (CGameCreature* creature = Creature(id)) (void)SetCreaturePosition(creature, float(x) * GRID, float(y) * GRID, stop != 0);
}

void ExchangeCrePos(int32_t a, int32_t b) {
    CGameCreature* first = Creature(a);
    CGameCreature* second = Creature(b);
    if (!first || !second) return;
    // Both positions are copied before the first move. Read afterwards, the first creature would
    // already stand at the second one's place and the second would never leave it.
    const qv_base::QvVector3 firstPos = first->GetPos();
    const qv_base::QvVector3 secondPos = second->GetPos();
    (void)SetCreaturePosition(first, secondPos.x, secondPos.y, false);
    (void)SetCreaturePosition(second, firstPos.x, firstPos.y, false);
}

void SetModel(int32_t id, int32_t model) {
    if (CGameCreature* creature = LiveCreature(id)) (void)creature->SetModel(model);
}

void PlayPose(int32_t id, const char* name, bool flag) {
    CGameCreature* creature = LiveCreature(id);
    CObjectAction* action = creature ? creature->GetObjectAction() : nullptr;
    // The script gives the pose by name; a name without a row in the table does nothing and logs
    // nothing.
    const SPoseInfo* pose = action ? GetPoseResByName(name) : nullptr;
    if (pose) (void)action->PlayPose(uint16_t(pose->ePoseID), flag ? 1 : 0, NextActionSeq(creature));
}

void ClearPose(int32_t id) {
    CGameCreature* creature = LiveCreature(id);
    CObjectAction* action = creature ? creature->GetObjectAction() : nullptr;
    if (action && action->GetAction()) (void)action->Set(ACT_Clear, NextActionSeq(creature));
}

int32_t IfCreRideThenUnRide(int32_t id) {
    CGameCreature* creature = Creature(id);
    if (creature && creature->IsRiding()) (void)creature->Unride();
    // The answer is 1 in every case, also when nobody was riding or the id is wrong.
    return 1;
}

void CreState_AddMovable(int32_t id, bool add) {
    if (CGameCreature* creature = Creature(id)) creature->AddMovable(add, true);
}

void CreState_AddAttackable(int32_t id, bool add) {
    if (CGameCreature* creature = Creature(id)) creature->AddAttackable(add, true);
}

// ---- attributes, rewards and items ----

void SetHp(int32_t id, int32_t percent) {
    CGameCreature* creature = LiveCreature(id);
    if (!creature) return;
    SCreatureAttr& attr = creature->GetAttr();
    const int64_t maxHp = attr.MaxHp.Get();
    // The product is made in 64 bits because percent times maximum can pass the int32 range. 50
    // percent of 999 is 49950 / 100 = 499. The result is held between 0 and the maximum, and the
    // inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    attr.SetHp(int32_t(std::clamp<int64_t>(int64_t(percent) * maxHp / 100, 0, std::max<int64_t>(maxHp, 0))));
    creature->NotifyShowAttribChanged(4);
}

void SetNpcLevAndAttrib(int32_t id, int32_t level) {
    CGameCreature* creature = Creature(id);
    const SNpc* row = creature ? GetNpcRes(creature->GetNpcId()) : nullptr;
    // A creature without an NPC row, or a level of 0 or less, changes nothing.
    if (level <= 0 || !row) return;
    // The attribute holds an int16_t, so 40000 becomes 32767 and does not wrap to a negative
    // level.
    level = std::min(level, int32_t(INT16_MAX));
    SCreatureAttr& attr = creature->GetAttr();
    attr.Level = int16_t(level);
    // The elite rates of a titled row are not in this program's npc.csv: 1.
    const double e1 = 1.0;
    const double e2 = 1.0;
    attr.MaxHp.m_nBase = int32_t(GetMonsterHp(level) * e1);
    attr.MaxMp.m_nBase = int32_t(GetMonsterHp(level) * e1);
    for (SAttrValue& armor : attr.Armor) armor.m_nBase = GetMonsterArmor(level);
    // Damage for one blow: the attack interval times the level's damage rate.
    attr.Dmg[0].m_nBase = int32_t(e2 * double(int32_t(attr.AttackInterval.Get())) * GetMonsterDps(level));
    // Filled only after the new bases are in, since Get is asked for the new maximum. Before that
    // the creature would be filled to its old values.
    attr.SetHp(attr.MaxHp.Get());
    attr.SetMp(attr.MaxMp.Get());
    creature->NotifyRareShowAttribChanged(3);
}

void AddExp(int32_t id, int32_t amount) {
    if (CGameCreature* creature = Creature(id)) creature->AddExp(amount, false);
}

void AddGodExp(int32_t id, int32_t amount) {
    if (CGameCreature* creature = Creature(id)) creature->AddGodExp(amount, true);
}

void AddNimbus(int32_t id, int32_t amount) {
    if (CGameCreature* creature = Creature(id)) creature->AddNimbus(amount, false);
}

void AddMoney(int32_t id, int32_t amount) {
    // Negative amounts become 0 first; cast directly, -1 would turn into 4294967295.
    if (CGameCreature* creature = Creature(id)) (void)creature->AddMoney(uint32_t(std::max(amount, 0)), 0, 5);
}

void RecvDamage(int32_t id, int32_t attackerId, int32_t damage) {
    // An attacker that cannot be found is passed on as null and the damage is still dealt.
    if (CGameCreature* creature = Creature(id)) (void)creature->RecvDamage(damage, 0, Creature(attackerId), 0, true);
}

// Answers 0 on failure, otherwise the runtime id of the item, or 1 when it was added but is not
// found at the place reported.
int32_t AddItem(int32_t id, int32_t classId, int32_t attribute, int32_t smithing, int32_t bind) {
    CGameCreature* creature = Creature(id);
    CItemContainer* bags = creature ? creature->GetItems() : nullptr;
    CGsItem* items = GetItemSystem();
    if (!bags || !items) return 0;
    // A bind value outside 0 to 3 counts as 0 and does not fail the call.
    std::unique_ptr<CItemInstance> item = items->CreateItem(classId, attribute, bind >= 0 && bind <= 3 ? bind : 0);
    if (!item) return 0;
    // Capped at the highest level of the settings before it is narrowed to eight bits.
    if (smithing > 0) item->SetSmithingLevel(uint8_t(std::min(smithing, GetItemSmithingSettings().ItemMaxSmithingLevel)));
    int32_t bag = 0;
    int32_t row = 0;
    int32_t column = 0;
    // Failure leaves the item with us, and it goes here.
    if (!bags->AddItem(item, &bag, &row, &column)) return 0;
    // The item where it went (stacked: the item it joined).
    CItemInstance* placed = bags->GetItem(bag, row, column);
    return placed ? int32_t(placed->m_RuntimeId) : 1;
}

int32_t GetItemCount(int32_t id, int32_t classId) {
    CGameCreature* creature = Creature(id);
    CItemContainer* bags = creature ? creature->GetItems() : nullptr;
    return bags ? bags->CountItems(classId) : 0;
}

int32_t CheckUserHaveItem(int32_t userId, int32_t classId) {
    CGameUser* user = UserKind(userId, "CheckUserDoingTask Error\n");
    CItemContainer* bags = user ? user->GetItems() : nullptr;
    if (!bags) return 0;
    std::vector<CItemInstance*> found;
    bags->FindItemsByClassId(classId, found);
    return found.empty() ? 0 : 1;
}

// ---- skills and effects ----

int32_t CheckUseSkill(int32_t id, int32_t skillId, int32_t, int32_t) {
    CGameNpc* npc = LiveNpc(id);
    CSkillContainer* skills = npc ? npc->GetSkills() : nullptr;
    // The NPC has to own the skill; asking for another one answers 1.
    if (!skills || !skills->GetSkill(skillId)) return 1;
    if (!npc->GetAi()) return 0;
    SAiSkillInfo info;
    IAiEnvironment& env = GetAiEnvironment();
    if (!env.GetSkillInfo(npc, skillId, info)) return 1;
    // This kind needs the NPC's present target, with health left and approved by CanUseSkill, else
    // nothing is released and the answer is 1.
    if (info.targetType == 1) {
        CGameCreature* target = npc->GetTarget();
        if (!target || target->GetAttr().Hp <= 0 ||
            !env.CanUseSkill(npc, skillId, target, target->GetPos().x, target->GetPos().y, 0))
            return 1;
        (void)env.ReleaseSkill(npc, skillId, target, target->GetPos().x, target->GetPos().y);
        return 0;
    }
    // Released at the NPC's own position without a target, and only when the skill takes two or
    // more targets. Other skills release nothing here and still answer 0.
    if (info.targetType == 0 && info.targetCount >= 2)
        (void)env.ReleaseSkill(npc, skillId, nullptr, npc->GetPos().x, npc->GetPos().y);
    return 0;
}

void AddEffect(int32_t id, int32_t targetId, int32_t effectId) {
    // The NPC only has to exist and be alive; it is not passed on to AddEffect.
    if (!LiveNpc(id)) return;
    CGameCreature* target = Target(targetId, "toObjId Error\n");
    if (!target || target->IsDead()) return;
    if (CSkillContainer* skills = target->GetSkills()) (void)skills->AddEffect(effectId, target, 0, 0, 0, 0);
}

int32_t AddEffectEx(int32_t id, int32_t effectId, int32_t casterId, int32_t a, int32_t b, int32_t c) {
    CGameCreature* creature = Creature(id);
    CSkillContainer* skills = creature ? creature->GetSkills() : nullptr;
    if (!skills) return 0;
    // A caster id of 0 means no caster. An id that is not found ends as null too, and the effect
    // is still tried.
    CGameCreature* caster = casterId != 0 ? Creature(casterId) : nullptr;
    return skills->AddEffect(effectId, caster, creature, a, b, c, true) ? 1 : 0;
}

void RemoveEffect(int32_t id, int32_t effectId) {
    CGameCreature* creature = Creature(id);
    if (CSkillContainer* skills = creature ? creature->GetSkills() : nullptr) (void)skills->BreakEffect(effectId, 3, false);
}

void RemoveSpecialEffects(int32_t id, int32_t type) {
    CGameCreature* creature = Creature(id);
    CSkillContainer* skills = creature ? creature->GetSkills() : nullptr;
    if (!skills) return;
    (void)skills->RemoveEffectsByType(type);
}

// ---- tasks ----

void SetTaskInfo(int32_t id, int32_t taskId, int32_t userId) {
    CGameNpc* npc = LiveNpc(id);
    if (!npc) return;
    CGameUser* user = ExactUser(userId);
    if (!user || user->IsDead()) return;
    // The first task stays: a later call neither replaces it nor adds its user as another captor.
    if (npc->GetCaptureTask() != 0) return;
    // Only ids with a row in the task table are taken, so a wrong number from a script is never
    // stored.
    if (!GetTaskRes(taskId)) return;
    npc->SetCaptureTask(taskId);
    npc->AddCaptor(userId);
}

int32_t CheckDoingTask(int32_t id) {
    CGameNpc* npc = ExactNpc(id, "NPC OBJ ID Error\n");
    return npc && !npc->IsDead() ? npc->GetCaptureTask() : 0;
}

int32_t CheckUserDoingTask(int32_t userId, int32_t taskId) {
    CGameUser* user = UserKind(userId, "CheckUserDoingTask Error\n");
    return user && GetNpcRules().HasTask(user, taskId) ? 1 : 0;
}

// Shared end of FinishTask and TaskFailed. Both take the task away from the captors; only a
// finished one raises the arrival event.
void EndTask(int32_t id, bool finished) {
    CGameNpc* npc = LiveNpc(id);
    if (!npc || npc->GetCaptureTask() == 0) return;
    // Kept in a local because the log line at the end still needs it after the captors and
    // listeners have been dealt with.
    const int32_t taskId = npc->GetCaptureTask();
    CGameScene* scene = npc->GetScene();
    // Runs over a copy, so a change to the captor list during the loop does no harm. The captors
    // are sought in the NPC's scene, so one who is elsewhere is passed over.
    for (int32_t captor : std::vector<int32_t>(npc->GetCaptors())) {
        CGameCreature* found = scene ? scene->FindCreature(captor) : nullptr;
        if (found && found->IsUser()) static_cast<CGameUser*>(found)->RemoveNpcTask(taskId);
    }
    if (finished) g_evTaskNpcArrived.Raise(static_cast<CGameCreature*>(npc));
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info(finished ? "task finished: %d\n" : "task failed: %d\n", taskId);
}

void FinishTask(int32_t id) { EndTask(id, true); }
void TaskFailed(int32_t id) { EndTask(id, false); }

void TaskNpcEndDuel(int32_t id, int32_t a, int32_t b) {
    if (CGameNpc* npc = LiveNpc(id)) g_evTaskNpcEndDuel.Raise(static_cast<CGameCreature*>(npc), a, b);
}

// ---- messages and texts ----

void OutputLog(const char* text) {
    // The script's text is an argument and not the format, so a percent sign in it prints as
    // written.
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("[Script Output] %s\n", text);
}

constexpr uint32_t CHANNEL_NPC = 11;
constexpr uint32_t FLAGS_SYSTEM = 18;

// Every user within 300 units of the NPC hears the text from it.
void SayAround(CGameNpc* npc, const char* text) {
    CGameScene* scene = npc->GetScene();
    if (!scene) return;
    // The size and the limit given to GetCreaturesAround have to stay equal, or the search could
    // write past the end.
    CGameCreature* around[50];
    const int32_t count = scene->GetCreaturesAround(int32_t(npc->GetPos().x), int32_t(npc->GetPos().y), around, 50,
                                                    300, npc, 15);
    for (int32_t i = 0; i < count; ++i)
        if (around[i] && around[i]->IsUser()) ChatSend(CHANNEL_NPC, text, around[i]->GetId(), npc->GetId(), FLAGS_SYSTEM);
}

void Say(int32_t id, const char* text) {
    // Say does not ask whether the NPC is alive; SayToSomeone does.
    if (CGameNpc* npc = ExactNpc(id, "Say Error\n")) SayAround(npc, text);
}

void SayToSomeone(int32_t id, const char* text, int32_t targetId) {
    CGameNpc* npc = LiveNpc(id);
    if (!npc) return;
    CGameCreature* target = Target(targetId, "SayToSomeone Error\n");
    if (!target) return;
    CFormatter format(text);
    // The target only lends its name to the text. The finished sentence goes to all users around
    // the NPC, not to the target alone.
    format.Arg(target->GetAttr().Name.c_str());
    SayAround(npc, format.CStr());
}

void ReceiveMsg(int32_t userId, const char* text, int32_t channel) {
    if (CGameUser* user = UserById(userId)) ChatSend(uint32_t(channel), text, user->GetId(), 0, FLAGS_SYSTEM);
}

void CenterMsg(int32_t userId, const char* text) {
    if (CGameUser* user = UserById(userId)) user->ChatSystemMessage(text);
}

void BroadcastMsg(const char* text, int32_t channel) { SystemChat(text, FLAGS_SYSTEM, channel, nullptr, nullptr); }

void SendMedia(const char* text, int32_t media) { SendMediaChat(text, 0, uint32_t(media)); }

const char* LoadScriptString(const char* key) {
    const char* text = GetMessageText(key);
    // A missing key becomes an empty text, so the script always receives a string.
    return text ? text : "";
}

const char* ScriptGetFileContent(const char* name) { return GetFileContent(name); }

const char* GetTrafficStr(int32_t id, int32_t userId) {
    CGameNpc* npc = Npc(id, nullptr);
    // Each lookup depends on the one before and all are silent, so any missing piece ends in the
    // empty text below.
    CGameUser* user = npc ? UserKind(userId, nullptr) : nullptr;
    CInteractive* page = user ? npc->GetInteractive(false) : nullptr;
    const CTrafficManager* traffic = g_pTraffic ? g_pTraffic : GetTrafficEntryManager();
    if (!page || !page->HasEntry(CNpcTrafficEntry::KEYWORD) || !traffic) return "";
    const SNpc* row = GetNpcRes(npc->GetNpcId());
    if (!row) return "";
    // The whole text, never cut: a text cut at a fixed size would be broken
    // markup. The builder escapes the names and texts it puts in.
    std::string text;
    // The station goes through uint16_t before it is widened, so a negative value such as -1
    // becomes 65535 and not 4294967295.
    if (!CNpcTrafficEntry::BuildText(*traffic, uint32_t(uint16_t(row->trafficStation)), user->GetAttr().Level, text))
        return "";
    return Text(std::move(text));
}

// ---- war, dungeon and teams ----

// The war system's at-war test of an id (an NPC's "Home" war area); 0
// without a war system. The defender, master-guild and start-time questions
// are the server's war records: this program's war system answers none.
int32_t IsWaring(int32_t id) {
    CGameSystemWar* war = GetWarSystem();
    return war && war->IsAreaAtWar(id) ? 1 : 0;
}
int32_t IsDefender(int32_t, int32_t) { return 0; }
int32_t IsMasterGuild(int32_t, int32_t) { return 0; }
int32_t GetWarStartTime(int32_t) { return 0; }

int32_t CanTransDefender(int32_t id) {
    const int64_t start = GetWarStartTime(id);
    const int64_t now = int64_t(qv_base::qvNowSeconds);
    // True once the start has passed or is less than an hour away: 3599 seconds ahead answers 1,
    // 3600 answers 0. The times are 64 bits wide so the subtraction cannot overflow.
    return start < now || start - now < 3600 ? 1 : 0;
}

// The only effect is the log entry LiveNpc makes for a wrong id.
void RegCityDoor(int32_t id, int32_t) { (void)LiveNpc(id); }

const char* GetUserDungeonTeamName(int32_t id) {
    CDungeonTeam* team = GetUserDungeonTeam(Creature(id));
    return team ? Text(team->m_strName) : "";
}

int32_t GetUserDungeonScore(int32_t userId, int32_t kind) {
    CGameUser* user = UserById(userId);
    if (!user) return 0;
    // Kind 0 is the pvp score and 1 the pve score; other kinds answer 0. The dungeon functions
    // below use the same numbers.
    return kind == 0 ? user->GetDScorePvp() : kind == 1 ? user->GetDScorePve() : 0;
}

void ChangeUserDungeonScore(int32_t userId, int32_t kind, int64_t value, bool add) {
    CGameUser* user = UserById(userId);
    if (!user || (kind != 0 && kind != 1)) return;
    CDungeonTeam* team = GetUserDungeonTeam(user);
    // A user without a dungeon team keeps the old score, both for setting and for adding.
    if (!team) return;
    const int64_t old = kind == 0 ? user->GetDScorePvp() : user->GetDScorePve();
    // Added in 64 bits so that a large delta cannot wrap before the clamp: 30 with -50 added gives
    // -20 and is stored as 0.
    int64_t score = add ? old + value : value;
    // Setting a negative score is ignored as a whole, while a negative delta is a normal
    // deduction.
    if (!add && value < 0) return;
    score = std::clamp<int64_t>(score, 0, DUNGEON_TEAM_SCORE_MAX);
    if (kind == 0)
        user->SetDScores(int32_t(score), user->GetDScorePve());
    else
        user->SetDScores(user->GetDScorePvp(), int32_t(score));
    // The team keeps its own copy of the member's scores. It is brought up to date before the
    // event is raised, so listeners read the new numbers.
    if (SDungeonTeamMember* member = GetUserDungeonTeamMember(user)) {
        member->m_dwPvpScore = uint32_t(user->GetDScorePvp());
        member->m_dwPveScore = uint32_t(user->GetDScorePve());
        RaiseDungeonMemberChanged(member);
    }
}

void SetUserDungeonScore(int32_t userId, int32_t kind, int32_t value) { ChangeUserDungeonScore(userId, kind, value, false); }
void AddUserDungeonScore(int32_t userId, int32_t kind, int32_t delta) { ChangeUserDungeonScore(userId, kind, delta, true); }

CDungeonTeam* TeamByName(const char* name) {
    CGsDungeon* dungeon = GetDungeonSystem();
    return dungeon ? dungeon->FindDungeonTeamByName(name) : nullptr;
}

int32_t AddDungeonTeamScore(const char* name, int32_t kind, int32_t delta) {
    CDungeonTeam* team = TeamByName(name);
    if (!team || (kind != 0 && kind != 1)) return 0;
    // A delta of 0 only reads the score and touches nothing.
    if (delta == 0) return int32_t(kind == 0 ? team->m_dwPvpScore : team->m_dwPveScore);
    // Negated in 64 bits because the lowest int32, -2147483648, has no positive counterpart in 32
    // bits; the amount 2147483648 fits into uint32_t.
    const uint32_t amount = delta > 0 ? uint32_t(delta) : uint32_t(-int64_t(delta));
    if (kind == 0)
        delta > 0 ? team->AddPvpScore(amount) : team->SubPvpScore(amount);
    else
        delta > 0 ? team->AddPveScore(amount) : team->SubPveScore(amount);
    // Read back from the team after the change, so the answer is the score the team really holds.
    return int32_t(kind == 0 ? team->m_dwPvpScore : team->m_dwPveScore);
}

int32_t GetDungeonTeamScore(const char* name, int32_t kind) {
    CDungeonTeam* team = TeamByName(name);
    if (!team) return 0;
    return kind == 0 ? int32_t(team->m_dwPvpScore) : kind == 1 ? int32_t(team->m_dwPveScore) : 0;
}

int32_t GetDungeonTeamLevel(const char* name, int32_t kind) {
    CDungeonTeam* team = TeamByName(name);
    if (!team || (kind != 0 && kind != 1)) return 0;
    // The level is worked out from the present score at each call.
    return DungeonTeamScoreToLevel(kind == 0 ? team->m_dwPvpScore : team->m_dwPveScore);
}

// This program keeps no per-dungeon enter counters of a user: none entered yet.
int32_t GetUserEnterDungeonCounter(int32_t, int32_t) { return 0; }

// The pet system's NPC creation makes nothing in this program.
int32_t CreateNpc(int32_t id, int32_t, int32_t, int32_t, int32_t) {
    CGameNpc* npc = Npc(id, "CreateNpc Error\n");
    if (!npc) return 0;
    // The log entry is the only difference; with or without a scene the answer is 0.
    if (!npc->GetScene()) LogError("CreateNpc Error, scene=NULL\n");
    return 0;
}

int32_t CreateNpcAtMyPos(int32_t id, int32_t type) {
    CGameNpc* npc = Npc(id, "CreateNpc Error\n");
    if (!npc) return 0;
    // The world position is turned back into grid units with the fraction cut: 65 / 20 gives 3.
    return CreateNpc(id, type, int32_t(npc->GetPos().x / GRID), int32_t(npc->GetPos().y / GRID),
                     qv_base::qvmDirection16(npc->GetDir()));
}

// ---- the table ----

struct SEntry {
    const char* name;
    // One pointer type for all entries, although the functions behind them take and return
    // different things.
    void (*registrar)(qv_base::QvLuaScript*, const char*);
};

// The function is a template argument, so each one gets its own Install with the same signature.
// That lets functions of different types stand in one table, while Fn keeps its real type for
// RegisterScriptFunction.
template <auto Fn>
void Install(qv_base::QvLuaScript* script, const char* name) {
    game_script::RegisterScriptFunction(script, name, Fn);
}

// The script name is the C++ name spelled out, so renaming a function listed this way also renames
// it for the scripts.
#define QV_AI_FN(name) SEntry{#name, &Install<&name>}
// For script names that differ from the function's, such as GetFileContent and GetUserDungeonTeam,
// which already name other functions used here.
#define QV_AI_FN_AS(name, fn) SEntry{#name, &Install<&fn>}

// Scripts can reach only what is listed here. A new function needs an entry and a new number in
// the assertion below; the order is also the order of GetAIScriptFunctionNames.
const SEntry kFunctions[] = {
    QV_AI_FN(NowSecond),
    QV_AI_FN(GetNpcIdByObjId), QV_AI_FN(ActivePatrol), QV_AI_FN(DisActivePatrol), QV_AI_FN(ActiveAI),
    QV_AI_FN(DisActiveAI), QV_AI_FN(GetUserEctypeID), QV_AI_FN(UnderlingLeave), QV_AI_FN(CheckDoingTask),
    QV_AI_FN(LockInteractive), QV_AI_FN(UnLockInteractive), QV_AI_FN(UnFollow), QV_AI_FN(IsWaring),
    QV_AI_FN(GetNpcHome), QV_AI_FN(GetWarStartTime), QV_AI_FN(CanTransDefender), QV_AI_FN(GetCreParty),
    QV_AI_FN(GetCreLev), QV_AI_FN(GetCreHp), QV_AI_FN(GetCreMaxHp), QV_AI_FN(GetCreMp), QV_AI_FN(GetCreMaxMp),
    QV_AI_FN(GetCreSpeed), QV_AI_FN(IfCreRideThenUnRide), QV_AI_FN(GetNpcTypeId), QV_AI_FN(IsUser),
    QV_AI_FN(IsNpc), QV_AI_FN_AS(GetMonsterExp, ScriptMonsterExp), QV_AI_FN_AS(GetMonsterNimbus, ScriptMonsterNimbus),
    QV_AI_FN_AS(GetMonsterGold, ScriptMonsterGold), QV_AI_FN(GetGodLev), QV_AI_FN(IsDead),
    QV_AI_FN(GetNpcTypeIdByObjectId),
    QV_AI_FN(GetUserNameByObjId), QV_AI_FN(GetNpcNameByObjId), QV_AI_FN(GetCreName),
    QV_AI_FN_AS(GetUserDungeonTeam, GetUserDungeonTeamName),
    QV_AI_FN(GotoPreviousState), QV_AI_FN(ClearPose), QV_AI_FN(Disappear), QV_AI_FN(FinishTask),
    QV_AI_FN(TaskFailed), QV_AI_FN(Die), QV_AI_FN(Revive),
    QV_AI_FN(ChangeToUnderling), QV_AI_FN(Follow), QV_AI_FN(CheckUserDoingTask), QV_AI_FN(CheckUserHaveItem),
    QV_AI_FN(CreateNpcAtMyPos), QV_AI_FN(IsDefender), QV_AI_FN(IsMasterGuild), QV_AI_FN(GetNpcIdByTypeId),
    QV_AI_FN(GetCreDistance), QV_AI_FN(CreHasEff), QV_AI_FN(GetUserDungeonScore), QV_AI_FN(GetItemCount),
    QV_AI_FN(GetUserEnterDungeonCounter), QV_AI_FN(GetNpcIdByTypeIdThroughScene),
    QV_AI_FN(GetTrafficStr),
    QV_AI_FN(ModifyAttackFlag), QV_AI_FN(SetModel), QV_AI_FN(SetDirection), QV_AI_FN(SetLifeCycle),
    QV_AI_FN(CopyHateList), QV_AI_FN(SetHp), QV_AI_FN(SetDuelTarget), QV_AI_FN(RegCityDoor),
    QV_AI_FN(RemoveEffect), QV_AI_FN(RemoveSpecialEffects), QV_AI_FN(SetNpcLevAndAttrib), QV_AI_FN(AddExp),
    QV_AI_FN(AddNimbus), QV_AI_FN(AddMoney), QV_AI_FN(AddGodExp), QV_AI_FN(ExchangeCrePos),
    QV_AI_FN(CreState_AddMovable), QV_AI_FN(CreState_AddAttackable),
    QV_AI_FN(Say), QV_AI_FN(GotoState), QV_AI_FN(CenterMsg), QV_AI_FN(SetNpcPatrolPath),
    QV_AI_FN(MoveTo), QV_AI_FN(CheckMoveTo), QV_AI_FN(SetPosition), QV_AI_FN(GetPosDistanceGrid),
    QV_AI_FN(SetTaskInfo), QV_AI_FN(AddEffect), QV_AI_FN(AddToHateList), QV_AI_FN(AddTeamToHateList),
    QV_AI_FN(TaskNpcEndDuel), QV_AI_FN(SetUserDungeonScore), QV_AI_FN(AddUserDungeonScore), QV_AI_FN(RecvDamage),
    QV_AI_FN(CopyHateList_Ex),
    QV_AI_FN(SayToSomeone), QV_AI_FN(ReceiveMsg),
    QV_AI_FN(PlayPose),
    QV_AI_FN(CheckUseSkill),
    QV_AI_FN(CreateMyEnemy), QV_AI_FN(AddToHateList_Ex), QV_AI_FN(CreSetPositionById),
    QV_AI_FN(CreateNpc), QV_AI_FN(AddItem),
    QV_AI_FN(AddEffectEx),
    QV_AI_FN(GetUserObjId),
    QV_AI_FN_AS(GetFileContent, ScriptGetFileContent), QV_AI_FN(LoadScriptString),
    QV_AI_FN(OutputLog),
    QV_AI_FN(SendMedia), QV_AI_FN(BroadcastMsg),
    QV_AI_FN(GetDungeonTeamScore), QV_AI_FN(GetDungeonTeamLevel),
    QV_AI_FN(AddDungeonTeamScore),
};
static_assert(std::size(kFunctions) == 113, "the script set holds 113 functions");

#undef QV_AI_FN
#undef QV_AI_FN_AS

const char* const* NameTable() {
    static const char* names[std::size(kFunctions)] = {};
    // Filled on the first call; a null first name means not filled yet. The names are literals and
    // the array is static, so the pointers last as long as the program.
    if (!names[0])
        for (size_t i = 0; i < std::size(kFunctions); ++i) names[i] = kFunctions[i].name;
    return names;
}

}  // namespace

void RegisterAIScriptFunctions(qv_base::QvLuaScript* script) {
    if (!script) return;
    // Puts the whole table into this one script, so every script that shall use the functions has
    // to go through here.
    for (const SEntry& entry : kFunctions) entry.registrar(script, entry.name);
}

// The span points at the static array and stays valid after the call.
std::span<const char* const> GetAIScriptFunctionNames() { return {NameTable(), std::size(kFunctions)}; }

// Null goes back to the main world. The world given has to outlive its use here, since only the
// pointer is kept.
void SetAIScriptWorld(CGameWorld* world) { g_pWorld = world; }
void SetAIScriptTrafficManager(const CTrafficManager* manager) { g_pTraffic = manager; }

void InstallAIScriptFunctions() { SetAIScriptRegistrar(&RegisterAIScriptFunctions); }

void UninstallAIScriptFunctions() {
    // Clears the registrar only while it is still this one, so one that somebody else set later
    // stays in place.
    if (GetAIScriptRegistrar() == &RegisterAIScriptFunctions) SetAIScriptRegistrar(nullptr);
}

const char* GetFileContent(const char* name) {
    if (!name || !*name) return "";
    // Checked before the name is joined to the common folder, because the name can come from a
    // script and could otherwise climb out with "..".
    if (!qv_base::qvIsSafeRelativePath(name)) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("GetFileContent: the file name %s leaves the game directory\n", name);
        return "";
    }
    const std::string path = GetCommonDir() + name;
    // Reads by the full path. A file that gives no text is answered with an empty string, so
    // callers never receive null.
    const char* text = ReadPreloadedFile(path.c_str());
    return text ? text : "";
}
