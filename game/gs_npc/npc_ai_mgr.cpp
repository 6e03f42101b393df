/*
 * Runs the NPC AI objects of a world and carries game events to them. A start loads the script,
 * subscribes the event handlers, preloads files, reads the settings and then arms the timer, whose
 * ticks walk an intrusive list of AI objects. The list only borrows its objects: CreateAI hands
 * ownership to the caller, and DestroyAI takes it back and unlinks. The event handlers check who
 * is involved, reduce creatures to object ids and pass a message through SendTo to the AI of the
 * creature concerned. Script calls from outside reach the manager through one global pointer, set
 * only when a start succeeds.
 */
#include "npc_ai_mgr.h"

#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_npc_door.h"
#include "gs_item_script_registrar.h"
#include "npc_ai_kinds.h"
#include "npc_preload.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_file.h"
#include "qv_file_path.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_script.h"
#include "qv_script_mgr.h"
#include "res_loader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

QV_EVENT_MAP_NONE(CAIMgr);
QV_OBJECT_IMPLEMENT(CAIMgr, CGameSystemImp, 0);

namespace {

// Set at the end of a successful Init. Shutdown and the destructor clear it only if it still
// points to the manager that is going, so an older manager cannot remove a newer one.
CAIMgr* g_pInstalled = nullptr;
IAiScriptHooks g_defaultHooks;
IAiScriptHooks* g_pHooks = nullptr;

// Vanish raises this, and OnNpcDisappear listens to the same event, so the links between boss and
// underlings are undone through the normal event path.
CGameEvent g_evDisappear{g_evQV_NpcDisapper};

// The creature's AI gets the message; creatures are named by object id.
bool SendTo(CGameCreature* to, int32_t type, int32_t count, int32_t a0, int32_t a1 = 0, int32_t a2 = 0) {
    // Accepts a null creature and one without an AI, both answered with false, so callers can pass
    // the result of a lookup directly. Arguments beyond count stay 0.
    CAIObject* ai = to ? to->GetAI() : nullptr;
    if (!ai) return false;
    const SAiMessage message{type, count, {a0, a1, a2}};
    return ai->OnMessage(message);
}

int32_t ObjectIdOf(const CGameCreature* creature) { return creature ? creature->GetId() : 0; }

// Looks only in the scene of the given creature. An id that belongs to another scene, or a
// creature that has no scene, gives null.
CGameCreature* FindNear(const CGameCreature* near, int32_t id) {
    CGameScene* scene = near ? near->GetScene() : nullptr;
    return scene ? scene->FindCreature(id) : nullptr;
}

// The IsNpc test is what makes the static_cast valid; everything else, null included, becomes
// null.
CGameNpc* NpcOrNull(CGameCreature* creature) {
    return creature && creature->IsNpc() ? static_cast<CGameNpc*>(creature) : nullptr;
}

}  // namespace

// The leading :: on the two calls below picks the global functions. Without it the
// GlobalPreLoadFile and ClearPreloadFiles members would call themselves without end.
void IAiScriptHooks::RegisterAIScriptFunctions(qv_base::QvLuaScript* script) { (void)RegisterAIScriptSet(script); }
bool IAiScriptHooks::GlobalPreLoadFile(const char* path) { return ::GlobalPreLoadFile(path); }
void IAiScriptHooks::ClearPreloadFiles() { ::ClearPreloadFiles(); }

// The pointer is kept, not copied: the hooks must outlive their use here or be replaced with null
// first.
void SetAiScriptHooks(IAiScriptHooks* hooks) { g_pHooks = hooks; }
IAiScriptHooks& GetAiScriptHooks() { return g_pHooks ? *g_pHooks : g_defaultHooks; }

CAIMgr* GetInstalledAIMgr() { return g_pInstalled; }
CAIMgr* GetAIMgr() { return g_pInstalled; }
const qv_base::QvClassType* GetAIMgrClass() { return &CAIMgr::s_classType; }

bool SendAiMessage(CGameCreature* to, int32_t type, int32_t count, int32_t a0, int32_t a1, int32_t a2) {
    return SendTo(to, type, count, a0, a1, a2);
}

// Unlike CAIMgr::Init, which ignores the result of the script's "Init", this reports it:
// CallFunction returns null on success and an error text otherwise.
bool InitAIScript(qv_base::QvLuaScript* script) {
    if (!script) return false;
    GetAiScriptHooks().RegisterAIScriptFunctions(script);
    return script->CallFunction("Init", "") == nullptr;
}

// A null result covers success, no installed manager, no loaded script and a null name alike, so
// it does not prove that the function ran. Three arguments, for example, go out with the signature
// "iii"; eight or more return the fixed text below without any call.
const char* CallAIScriptFunction(const char* name, std::span<const int32_t> args) {
    qv_base::QvLuaScript* script = g_pInstalled ? g_pInstalled->GetScript() : nullptr;
    if (!script || !name) return nullptr;
    const int32_t* a = args.data();
    // One literal signature per count: the script keeps each call site.
    switch (args.size()) {
        case 0: return script->CallFunction(name, "");
        case 1: return script->CallFunction(name, "i", a[0]);
        case 2: return script->CallFunction(name, "ii", a[0], a[1]);
        case 3: return script->CallFunction(name, "iii", a[0], a[1], a[2]);
        case 4: return script->CallFunction(name, "iiii", a[0], a[1], a[2], a[3]);
        case 5: return script->CallFunction(name, "iiiii", a[0], a[1], a[2], a[3], a[4]);
        case 6: return script->CallFunction(name, "iiiiii", a[0], a[1], a[2], a[3], a[4], a[5]);
        case 7: return script->CallFunction(name, "iiiiiii", a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
        default: return "too many arguments for an AI script call";
    }
}

namespace {
// Only ever counts up: it is the number of objects made so far, not the number alive.
int32_t g_nLuaAIObjects = 0;
}  // namespace

CLuaAIObject::CLuaAIObject() {
    ++g_nLuaAIObjects;
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Info("%d\xB8\xF6\xBD\xC5\xB1\xBE" "ai\xB6\xD4\xCF\xF3\xB1\xBB\xB4\xB4\xBD\xA8\n", g_nLuaAIObjects);
}

int32_t CLuaAIObject::GetCreatedCount() { return g_nLuaAIObjects; }

CAIMgr::CAIMgr() = default;

// The script must be unloaded in the body, because the manager's own script manager is a member
// and is destroyed only after the body ends.
CAIMgr::~CAIMgr() {
    if (m_pScript) {
        if (qv_base::QvScriptMgr* mgr = ScriptMgr()) mgr->UnloadScript(m_pScript);
        m_pScript = nullptr;
    }
    // The NPCs still own their AI objects: they only leave the list.
    while (m_pFirst) Unlink(m_pFirst);
    if (g_pInstalled == this) g_pInstalled = nullptr;
}

// A manager given by SetScriptMgr wins; otherwise a private one is made on first need and kept.
// Load and unload both ask here, so SetScriptMgr belongs before Init: changing it while a script
// is loaded would send the unload to a different manager.
qv_base::QvScriptMgr* CAIMgr::ScriptMgr() {
    if (m_pScriptMgr) return m_pScriptMgr;
    if (!m_pOwnScriptMgr) {
        auto mgr = std::make_unique<qv_base::QvScriptMgr>();
        qv_base::QvIni config;
        // A private manager that fails to start is dropped rather than stored, so the next call
        // tries again.
        if (!config.LoadFromString("[script]\nlanguage = lua\nlog = 0\n") || !mgr->Init(&config)) return nullptr;
        m_pOwnScriptMgr = std::move(mgr);
    }
    return m_pOwnScriptMgr.get();
}

// The order matters: the script has to be loaded before functions can be registered in it, and the
// functions registered before its "Init" can use them. The global pointer and the timer come last,
// so a failed start never ticks and is never installed.
bool CAIMgr::Init(qv_base::QvIni* ini) {
    auto error = [](const char* text) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
        return false;
    };
    // A loaded script means an earlier start, whether it succeeded or failed after loading. Its AI
    // objects, script and preloaded files go before new ones are taken.
    if (m_pScript) Shutdown();
    qv_base::QvScriptMgr* mgr = ScriptMgr();
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    // Asks the engine's file system when there is one, and the disk directly otherwise.
    auto exists = [fs](const std::string& name) {
        if (fs) return fs->FileExists(name.c_str());
        std::error_code ec;
        return std::filesystem::is_regular_file(name, ec);
    };
    std::string path = m_strScriptDir + SCRIPT_NAME;
    // With the script folder "data/", the first try is "data/script/ai/NpcAIAction.lua", then the
    // bare name, then the name in the common folder. The last is taken without a check, so a
    // script missing everywhere shows up as a failed load.
    if (m_strScriptDir.empty() || !exists(path)) path = SCRIPT_NAME;
    if (!exists(path)) path = GetCommonDir() + SCRIPT_NAME;
    m_pScript = mgr ? mgr->LoadScript(path.c_str(), true) : nullptr;
    if (!m_pScript) return error("Load script/NpcAIAction.lua Failed\n");
    GetAiScriptHooks().RegisterAIScriptFunctions(m_pScript);
    (void)m_pScript->CallFunction("Init", "");
    // Done before the steps that can still fail. The subscription outlasts such a failure, and the
    // next start finds it in place.
    Subscribe();

    qv_base::QvIniSection* preload = ini ? ini->FindSection("preload file") : nullptr;
    if (!preload) return false;
    // A start that fails leaves no file behind, so the next start can take them again.
    auto fail = [] {
        GetAiScriptHooks().ClearPreloadFiles();
        return false;
    };
    for (qv_base::QvIniItem* item = preload->FirstItem(); item; item = preload->NextItem()) {
        // Found as the script is: beside it, as named, then in the common folder.
        const std::string& name = item->GetValue();
        // Tested on the name as written in the ini, before any folder is put in front. One refused
        // name ends the whole start.
        if (!qv_base::qvIsSafeRelativePath(name.c_str())) {
            error("[GlobalPreLoadFile] the file name leaves the game directory\n");
            return fail();
        }
        std::string file = m_strScriptDir + name;
        if (m_strScriptDir.empty() || !exists(file)) file = name;
        // Unlike the script's path, the common folder is chosen only if the file is there.
        // Otherwise the bare name goes to the hook, whose false ends the start.
        if (!exists(file) && exists(GetCommonDir() + name)) file = GetCommonDir() + name;
        if (!GetAiScriptHooks().GlobalPreLoadFile(file.c_str())) return fail();
    }

    if (!ReadSettings(ini, m_nFreezeTime, m_nTickInterval, m_nMoveRate)) return fail();
    // Installed before the timer is armed, so script calls made during a tick find the manager and
    // its settings.
    g_pInstalled = this;
    SetTimer(TIMER_ID, m_nTickInterval);
    return true;
}

// Without the section "ai" the three outputs stay untouched, so the members keep their former
// values.
bool CAIMgr::ReadSettings(qv_base::QvIni* ini, int32_t& freezeTime, int32_t& tickInterval, int32_t& moveRate) {
    qv_base::QvIniSection* ai = ini ? ini->FindSection("ai") : nullptr;
    if (!ai) return false;
    auto read = [ai](const char* key, int32_t fallback) {
        const qv_base::QvIniItem* item = ai->FindItem(key);
        if (!item) return fallback;
        // atoi's reading without its overflow: the number is bounded first.
        const long long value = std::strtoll(item->GetValue().c_str(), nullptr, 10);
        // strtoll stops at its own limits on overflow, and the clamp then brings the value into 32
        // bits: "5000000000" gives 2147483647, "12abc" gives 12 and "abc" gives 0.
        return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
    };
    // A negative freeze would freeze every new AI for good, and a tick
    // interval below 1 ms would never arm the timer.
    freezeTime = std::max(read("freezetime", 10), 0);
    // So "0" and "-5" both give 1 ms, while a missing key gives 500. The move rate below is taken
    // as it stands, negative values included.
    tickInterval = std::max(read("tickinterval", 500), 1);
    moveRate = read("moverate", 10);
    return true;
}

void CAIMgr::Subscribe() {
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // Each event once, whatever number of starts.
    if (!broadcast || m_bSubscribed) return;
    // Set only once a broadcast exists, so a start without one leaves the next start free to
    // subscribe.
    m_bSubscribed = true;
    broadcast->AddListener(&g_evcre_die, this, &CAIMgr::OnCreDie);
    broadcast->AddListener(&g_evcre_be_attack, this, &CAIMgr::OnCreBeAttack);
    broadcast->AddListener(&g_evcre_recv_damage, this, &CAIMgr::OnCreRecvDamage);
    broadcast->AddListener(&g_evcre_recv_hp, this, &CAIMgr::OnCreRecvHp);
    broadcast->AddListener(&g_evcre_leave_world, this, &CAIMgr::OnCreLeaveWorld);
    broadcast->AddListener(&g_evUserPet_Attack, this, &CAIMgr::OnUserPetAttack);
    broadcast->AddListener(&g_evUserPet_Return, this, &CAIMgr::OnUserPetReturn);
    broadcast->AddListener(&g_evCre_Interactive, this, &CAIMgr::OnCreInteractive);
    broadcast->AddListener(&g_evaccept_task, this, &CAIMgr::OnAcceptTask);
    broadcast->AddListener(&g_evfinish_task, this, &CAIMgr::OnFinishTask);
    broadcast->AddListener(&g_evcancel_task, this, &CAIMgr::OnCancelTask);
    broadcast->AddListener(&g_evQV_CrePrePicked, this, &CAIMgr::OnCrePrePicked);
    broadcast->AddListener(&g_evQV_CrePreOpened, this, &CAIMgr::OnCrePreOpened);
    broadcast->AddListener(&g_evQV_CreOpened, this, &CAIMgr::OnCreOpened);
    broadcast->AddListener(&g_evQV_NpcDisapper, this, &CAIMgr::OnNpcDisappear);
    broadcast->AddListener(&g_evDAZ_NpcPreBeTamed, this, &CAIMgr::OnNpcPreBeTamed);
    broadcast->AddListener(&g_evQV_DropItemInfo, this, &CAIMgr::OnDropItemInfo);
}

// The timer stops first, and the AI objects are released while the script is still loaded, so that
// their release can still reach it. The preloaded files and the global pointer go after that.
void CAIMgr::Shutdown() {
    (void)KillTimer(TIMER_ID);
    int32_t count = 0;
    while (CAIObject* ai = m_pFirst) {
        ++count;
        CGameCreature* owner = ai->GetOwner();
        // The normal case: the creature holds this very object, so it must let go of it itself.
        // Anything else is only unlinked and told, not deleted, since the list owns nothing.
        if (owner && owner->GetAI() == ai) {
            owner->ReleaseAI();   // the NPC hands it back to DestroyAI
        } else {
            Unlink(ai);
            ai->OnRelease();
        }
        // Without this, an owner whose ReleaseAI leaves the object listed would keep it at the
        // head and the loop would never end.
        if (m_pFirst == ai) Unlink(ai);   // an owner that kept it still leaves the list
    }
    if (m_pScript) {
        if (qv_base::QvScriptMgr* mgr = ScriptMgr()) mgr->UnloadScript(m_pScript);
        m_pScript = nullptr;
    }
    GetAiScriptHooks().ClearPreloadFiles();
    if (g_pInstalled == this) g_pInstalled = nullptr;
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Info("AI Manger \xCD\xCB\xB3\xF6, %d\xB8\xF6" "AI\xB6\xD4\xCF\xF3\xB1\xBB\xB4\xDD\xBB\xD9\n", count);
}

void CAIMgr::OnTimer(int32_t timerId) {
    CGameSystemImp::OnTimer(timerId);
    // The cursor follows the list when a tick destroys the next object.
    for (CAIObject* ai = m_pFirst; ai; ai = m_pCursor) {
        // The next object is noted before the update, since the update may destroy the current
        // one. With A, B, C listed, if A's update destroys B, Unlink moves the cursor from B to C
        // and the walk goes on there. An object added while the last one updates waits for the
        // next timer call, because the cursor is already null.
        m_pCursor = ai->m_pListNext;
        if (ai->CanTick()) ai->Update();
    }
    m_pCursor = nullptr;
}

// The list keeps a raw pointer while the caller gets the ownership, so the object must be unlinked
// before it is deleted. DestroyAI does both.
std::unique_ptr<CAIObject> CAIMgr::CreateAI(const std::string& type, CGameCreature* owner, CGameCreature* master) {
    std::unique_ptr<CAIObject> ai = MakeAIKind(type, owner, master);
    Append(ai.get());
    return ai;
}

// Unlinked before OnRelease, so whatever the release sets off no longer finds the object in the
// list. It is deleted when the parameter goes out of scope.
void CAIMgr::DestroyAI(std::unique_ptr<CAIObject> ai) {
    if (!ai) return;
    Unlink(ai.get());
    ai->OnRelease();
}

// The object must not be in a list yet, as its links are overwritten. m_pListMgr marks membership
// and is what Unlink tests.
void CAIMgr::Append(CAIObject* ai) {
    ai->m_pListMgr = this;
    ai->m_pListPrev = m_pLast;
    ai->m_pListNext = nullptr;
    if (m_pLast)
        m_pLast->m_pListNext = ai;
    else
        m_pFirst = ai;
    m_pLast = ai;
    ++m_nCount;
}

// Harmless to repeat: after the first call m_pListMgr is null, so a second one returns at once and
// the count drops only once. An object of another manager is left alone too.
void CAIMgr::Unlink(CAIObject* ai) {
    if (!ai || ai->m_pListMgr != this) return;
    // Keeps a running OnTimer from stepping onto an object that is leaving.
    if (m_pCursor == ai) m_pCursor = ai->m_pListNext;
    if (ai->m_pListPrev)
        ai->m_pListPrev->m_pListNext = ai->m_pListNext;
    else
        m_pFirst = ai->m_pListNext;
    if (ai->m_pListNext)
        ai->m_pListNext->m_pListPrev = ai->m_pListPrev;
    else
        m_pLast = ai->m_pListPrev;
    ai->m_pListMgr = nullptr;
    ai->m_pListPrev = ai->m_pListNext = nullptr;
    --m_nCount;
}

// The event goes out first, while the creature still has its world and its links, which
// OnNpcDisappear needs to detach boss and underlings.
void CAIMgr::Vanish(CGameCreature* creature) {
    g_evDisappear.Raise(creature);
    if (CGameWorld* world = creature->GetWorld()) world->DestroyObject(creature, false);
}

// ---- events ----

void CAIMgr::OnCreDie(CGameCreature* dead, CGameCreature* killer, int8_t) {
    if (!dead || !killer) return;
    if (dead->IsUser()) dead->RecallNoncombatPet(0);
    // A user as killer has no need of the message; an NPC or pet learns here whom it killed.
    if (!killer->IsUser()) SendTo(killer, AI_MSG_KILL, 2, ObjectIdOf(killer), ObjectIdOf(dead));
    // A dead creature with underlings takes only this branch: its own boss, if it has one, is not
    // told of the death and the link between them is not cut here.
    if (!dead->GetUnderlings().empty()) {
        // A copy, because SetBoss and Vanish can change the list while it is walked.
        const std::vector<int32_t> underlings = dead->GetUnderlings();
        for (int32_t id : underlings) {
            CGameCreature* underling = FindNear(dead, id);
            if (!underling) continue;
            SendTo(underling, AI_MSG_BOSS_BEKILLED, 2, ObjectIdOf(dead), ObjectIdOf(killer));
            // The underlings of a user, such as pets, vanish with its death. Those of any other
            // creature live on without a boss.
            if (dead->IsUser()) {
                underling->SetBoss(nullptr, false);
                Vanish(underling);
            } else {
                underling->SetBoss(nullptr, true);
            }
        }
    } else if (CGameCreature* boss = dead->GetBoss()) {
        // A user as boss gets no message; the dead creature is simply taken off its list.
        if (boss->IsUser())
            boss->RemoveUnderling(dead);
        else
            SendTo(boss, AI_MSG_UNDERLING_BEKILLED, 2, ObjectIdOf(dead), ObjectIdOf(killer));
        dead->SetBoss(nullptr, true);
    }
}

void CAIMgr::OnCreBeAttack(CGameCreature* victim, CGameCreature* attacker) {
    if (!victim || !attacker) return;
    if (victim->IsUser()) {
        // The user itself gets no message: its fighting pet is told in its place.
        if (CGameCreature* pet = victim->GetCombatPet())
            SendTo(pet, AI_MSG_MASTER_BEATTACKED, 2, ObjectIdOf(attacker), ObjectIdOf(victim));
        // The NPCs the user holds for its tasks hear of it too.
        const auto* holder = dynamic_cast<const CGameUser*>(victim);
        const std::vector<std::pair<int32_t, int32_t>> captures =
            holder ? holder->GetCaptures() : std::vector<std::pair<int32_t, int32_t>>();
        for (const auto& [task, npcId] : captures) {
            (void)task;
            CGameCreature* held = FindNear(victim, npcId);
            if (held && held->IsNpc()) SendTo(held, AI_MSG_CAPTOR_BEATTACKED, 2, ObjectIdOf(attacker), ObjectIdOf(victim));
        }
    } else {
        SendTo(victim, AI_MSG_BEATTACKED, 2, ObjectIdOf(attacker), ObjectIdOf(victim));
    }
    // Runs for users as well as NPCs. A victim that is already dead calls no underlings to its
    // defence, and one with living underlings does not report to its own boss.
    if (!victim->GetUnderlings().empty()) {
        if (victim->IsDead()) return;
        const std::vector<int32_t> underlings = victim->GetUnderlings();
        for (int32_t id : underlings)
            SendTo(FindNear(victim, id), AI_MSG_BOSS_BEATTACKED, 2, ObjectIdOf(attacker), ObjectIdOf(victim));
    } else if (CGameCreature* boss = victim->GetBoss()) {
        SendTo(boss, AI_MSG_UNDERLING_BEATTACKED, 2, ObjectIdOf(attacker), ObjectIdOf(victim));
    }
}

void CAIMgr::OnCreRecvDamage(CGameCreature* victim, CGameCreature* attacker, int32_t damage) {
    if (!victim || !attacker || damage < 0) return;
    // Users and their pets get no damage message. A damage of 0 still passes, only negative values
    // are dropped.
    if (victim->IsUser() || victim->IsUserPet()) return;
    SendTo(victim, AI_MSG_BEDAMAGED, 3, ObjectIdOf(attacker), ObjectIdOf(victim), damage);
}

void CAIMgr::OnCreRecvHp(CGameCreature* healed, CGameCreature* healer, int32_t amount, float rate) {
    if (!healed || !healer || amount < 0) return;
    const double product = double(amount) * double(rate);
    // Multiplied in double and held to the 32-bit range, as converting a larger value to int32_t
    // is undefined. An amount of 200 at rate 0.5 sends 100; 2000000000 at rate 2 sends 2147483647.
    const int32_t value = product >= 2147483647.0 ? INT32_MAX : product <= -2147483648.0 ? INT32_MIN : int32_t(product);
    // Heals given by a companion pet are not reported to the enemies of the healed creature.
    if (healer->IsNpc() && healer->GetAI() && healer->GetAI()->GetType() == "noncombatant_pet") return;
    // Works on a copy, since an AI that reacts to the message may change the enemy list.
    const std::vector<SEnemyEntry> enemies = healed->GetEnemies();
    for (const SEnemyEntry& entry : enemies) {
        if (entry.m_bUser) continue;
        CGameCreature* enemy = FindNear(healed, entry.m_nId);
        if (enemy && enemy->IsNpc()) SendTo(enemy, AI_MSG_CRE_BEHEALED, 3, ObjectIdOf(healer), ObjectIdOf(healed), value);
    }
}

void CAIMgr::OnCreLeaveWorld(CGameCreature* creature) {
    if (!creature || !creature->IsUser() || creature->GetUnderlings().empty()) return;
    CGameWorld* world = creature->GetWorld();
    if (!world) return;
    // Copied, because each Vanish can take an entry off the user's list. The lookup goes through
    // the world, not the scene, so underlings in other scenes are found too.
    const std::vector<int32_t> underlings = creature->GetUnderlings();
    for (int32_t id : underlings) {
        CGameObject* object = world->FindObject(id);
        if (object && object->IsKindOf(&CGameCreature::s_classType)) Vanish(static_cast<CGameCreature*>(object));
    }
}

void CAIMgr::OnUserPetAttack(CGameCreature* user, CGameCreature* target, bool flag) {
    if (!user || !user->IsUser()) return;
    // A null target is sent as id 0, and the flag as 1 or 0.
    if (CGameCreature* pet = user->GetCombatPet()) SendTo(pet, AI_MSG_PET_ATTACK, 3, ObjectIdOf(user), ObjectIdOf(target), flag ? 1 : 0);
}

void CAIMgr::OnUserPetReturn(CGameCreature* user) {
    if (!user || !user->IsUser()) return;
    if (CGameCreature* pet = user->GetCombatPet()) SendTo(pet, AI_MSG_PET_RETURN, 1, ObjectIdOf(user));
}

void CAIMgr::OnCreInteractive(CGameCreature* user, CGameCreature* npc) {
    if (!user || !npc || !user->IsUser() || npc->IsUser()) return;
    SendTo(npc, AI_MSG_INTERACTIVE, 2, ObjectIdOf(user), ObjectIdOf(npc));
}

void CAIMgr::OnAcceptTask(CGameCreature* user, int32_t taskId) {
    const STaskInfo* task = GetTaskRes(taskId);
    auto* holder = dynamic_cast<CGameUser*>(user);
    if (!holder || !task) return;
    CGameNpc* npc = NpcOrNull(FindNear(user, holder->GetInteractTarget()));
    if (!npc) return;
    // The capture is recorded on both sides, user and NPC. The NPC keeps only its first capture
    // task: when it already has one, the new captor is added but the task is not replaced and
    // "OnTaskAccept" is not called.
    if (task->relatedType == 2) {
        holder->AddCapture(taskId, npc->GetId());
        npc->AddCaptor(user->GetId());
        if (npc->GetCaptureTask() != 0) return;
        npc->SetCaptureTask(taskId);
    }
    npc->CallAIScript("OnTaskAccept", user->GetId(), taskId);
}

void CAIMgr::OnFinishTask(CGameCreature* user, int32_t taskId) {
    const auto* holder = dynamic_cast<const CGameUser*>(user);
    if (!holder || !GetTaskRes(taskId)) return;
    CGameNpc* npc = NpcOrNull(FindNear(user, holder->GetInteractTarget()));
    // The script is told through the NPC the user is interacting with; captures are not changed
    // here.
    if (npc) npc->CallAIScript("OnTaskFinish", user->GetId(), taskId);
}

void CAIMgr::OnCancelTask(CGameCreature* user, int32_t taskId) {
    const STaskInfo* task = GetTaskRes(taskId);
    auto* holder = dynamic_cast<CGameUser*>(user);
    if (!holder || !task || task->relatedType < 1 || task->relatedType > 3) return;
    // The NPC is found by the capture record, not by the interaction, so the user need not be
    // talking to it. The id must be read before RemoveNpcTask below.
    CGameNpc* npc = NpcOrNull(FindNear(user, holder->FindCapture(taskId)));
    if (!npc) return;
    holder->RemoveNpcTask(taskId);
    npc->ReleaseCaptor(user->GetId());
}

namespace {
// Goes by the Type of the NPC's resource row: 2, 3 and 4 qualify, while 1, 5 or a missing row do
// not.
bool IsPickable(const CGameCreature* object) {
    const SNpc* row = object ? GetNpcRes(object->GetNpcId()) : nullptr;
    return row && row->Type >= 2 && row->Type <= 4;
}
}  // namespace

void CAIMgr::OnCrePrePicked(CGameCreature* picker, CGameCreature* object) {
    if (!picker || !IsPickable(object)) return;
    SendTo(object, AI_MSG_PRE_BEPICKED, 2, ObjectIdOf(picker), ObjectIdOf(object));
}

void CAIMgr::OnCrePreOpened(CGameCreature* opener, CGameCreature* object) {
    if (!opener || !IsPickable(object)) return;
    SendTo(object, AI_MSG_PRE_BEOPENED, 2, ObjectIdOf(opener), ObjectIdOf(object));
}

void CAIMgr::OnCreOpened(CGameCreature* opener, CGameCreature* object) {
    // Here the object's class decides instead of the row's Type: it must have a row and be a
    // CGameDoor.
    if (!opener || !object || !GetNpcRes(object->GetNpcId()) || !dynamic_cast<CGameDoor*>(object)) return;
    SendTo(object, AI_MSG_BEOPENED, 2, ObjectIdOf(opener), ObjectIdOf(object));
}

void CAIMgr::OnNpcDisappear(CGameCreature* creature) {
    if (!creature) return;
    const int32_t type = creature->GetCreatureType();
    // Creatures of other types keep their links when this event comes.
    if (type != 2 && type != 4 && type != 5) return;
    if (CGameCreature* boss = creature->GetBoss()) boss->RemoveUnderling(creature);
    CGameWorld* world = creature->GetWorld();
    // Copied before the links are cut, as SetBoss may alter the list.
    const std::vector<int32_t> underlings = creature->GetUnderlings();
    for (int32_t id : underlings) {
        CGameCreature* underling = world ? world->FindCreature(id) : nullptr;
        // Cleared without a word: the boss is going.
        if (underling && underling->GetBoss() == creature) underling->SetBoss(nullptr, false);
    }
}

void CAIMgr::OnNpcPreBeTamed(CGameCreature* tamer, CGameCreature* npc) {
    if (!tamer || !npc || !npc->IsNpc() || !tamer->IsUser()) return;
    SendTo(npc, AI_MSG_PRE_BETAMED, 1, ObjectIdOf(tamer));
}

void CAIMgr::OnDropItemInfo(CGameCreature* dead, CGameCreature* user) {
    if (!dead || !user || !dead->IsNpc()) return;
    // The message names only the dead NPC; the user's companion pet decides what to do with it.
    if (CGameCreature* pet = user->GetNoncombatPet()) SendTo(pet, AI_MSG_ITEM_DROPED, 1, ObjectIdOf(dead));
}
