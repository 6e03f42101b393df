/*
 * Opens dungeons for scripts and server code, splits their users into two factions, and reports
 * each dungeon's state to its actors through the host. The first Open starts the shared dungeon
 * system, so SetDirs must come before it; until then the user callbacks find no dungeon.
 * m_Dungeons owns the dungeons while the system holds plain pointers to them, so a dungeon leaves
 * the system before it is freed. A kill by a faction member only notes the winner, and the dungeon
 * ends when the killed user revives, unless Finish ends it sooner.
 */
#include "qvserver_dungeon.h"

#include "game_user.h"
#include "game_world.h"
#include "kbxb_scene_types.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qv_script_mgr.h"

#include <lua.h>

#include <ctime>
#include <vector>

using qv_base::QvArg;

// The shared system as the server runs it: no commands of its own.
class CQvDungeons::CServerDungeons final : public CGsDungeon {
public:
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

namespace {

constexpr int MAX_USERS = 16;

// The object comes from the closure's first upvalue, which Register binds, so scripts neither pass
// it nor see it.
CQvDungeons* DungeonsOf(lua_State* state) {
    return static_cast<CQvDungeons*>(lua_touserdata(state, lua_upvalueindex(1)));
}

// Gives 0 for a missing argument, a non-number, NaN or a number outside int32_t, since converting
// such a double would be undefined. The bounds are one wider than the type because the cast
// truncates: 2147483647.9 still fits as 2147483647.
int32_t IntArg(lua_State* state, int index) {
    if (!lua_isnumber(state, index)) return 0;
    const double number = lua_tonumber(state, index);
    return number > -2147483649.0 && number < 2147483648.0 ? int32_t(number) : 0;
}

// dungeon(class, user, user...): the dungeon's object id, 0 when it did not open.
int LuaDungeon(lua_State* state) {
    CQvDungeons* dungeons = DungeonsOf(state);
    const int top = lua_gettop(state);
    int32_t users[MAX_USERS] = {};
    int count = 0;
    // The users start at the second argument, and those past MAX_USERS are dropped. For dungeon(7,
    // 101, 102) the class is 7, users begins {101, 102} and count is 2.
    for (int i = 2; i <= top && count < MAX_USERS; ++i) users[count++] = IntArg(state, i);
    lua_pushnumber(state, dungeons && top >= 1 ? dungeons->Open(IntArg(state, 1), users, count) : 0);
    return 1;
}

// dungeon_strike(attacker, target, damage): whether the blow landed.
int LuaDungeonStrike(lua_State* state) {
    CQvDungeons* dungeons = DungeonsOf(state);
    const bool landed = dungeons && dungeons->Strike(IntArg(state, 1), IntArg(state, 2), IntArg(state, 3));
    lua_pushboolean(state, landed ? 1 : 0);
    return 1;
}

void LogError(const std::string& text) {
    // The text goes through "%s" so that a percent sign in it is not read as a format. Without a
    // logger the message is dropped.
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s\n", text.c_str());
}

}  // namespace

CQvDungeons::CQvDungeons(IQvDungeonHost& host) : m_host(host) {}

CQvDungeons::~CQvDungeons() {
    if (m_pSystem) {
        // The system must let go of each dungeon and shut down while the dungeons still exist;
        // m_Dungeons frees them only afterwards.
        for (auto& [id, dungeon] : m_Dungeons) m_pSystem->RemoveDungeon(dungeon.get());
        m_pSystem->Shutdown();
        // The global pointer is cleared only if it still names this system, so one set by another
        // owner stays.
        if (GetDungeonSystem() == m_pSystem.get()) SetDungeonSystem(nullptr);
    }
    m_Dungeons.clear();
    m_pSystem.reset();
}

void CQvDungeons::SetDirs(std::string localeDir, std::string commonDir) {
    m_strLocaleDir = std::move(localeDir);
    m_strCommonDir = std::move(commonDir);
}

// Lua gets a light userdata, which it neither owns nor keeps alive, so this object must outlive
// any script call to the two functions. Each function carries its own copy of the pointer.
void CQvDungeons::Register(qv_base::QvLuaScript* scenario) {
    lua_State* state = scenario ? scenario->GetState() : nullptr;
    if (!state) return;
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaDungeon, 1);
    lua_setglobal(state, "dungeon");
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaDungeonStrike, 1);
    lua_setglobal(state, "dungeon_strike");
}

// The dungeon system on the data folder, started on first use.
bool CQvDungeons::Start() {
    if (m_bStarted) return m_pSystem != nullptr;
    // Set before the steps that can fail, so the start is tried only once: after a failure, later
    // calls return false at once.
    m_bStarted = true;
    if (m_strCommonDir.empty()) {
        m_strError = "dungeon: the server runs without a data folder";
        return false;
    }
    qv_base::QvIni ini;
    m_pScripts = std::make_unique<qv_base::QvScriptMgr>();
    // The script manager takes its settings from an ini, built here from text so that no file is
    // needed.
    if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !m_pScripts->Init(&ini)) {
        m_strError = "dungeon: no script manager";
        return false;
    }
    auto system = std::make_unique<CServerDungeons>();
    system->SetWorld(&m_host.World());
    system->SetScriptMgr(m_pScripts.get());
    system->SetDirs(m_strLocaleDir, m_strCommonDir);
    if (!system->Init(nullptr)) {
        system->Shutdown();
        m_strError = "dungeon: the dungeon system does not start on " + m_strCommonDir;
        return false;
    }
    // Stored only after Init succeeded, so a non-null m_pSystem means a started system, which is
    // what the other methods test.
    m_pSystem = std::move(system);
    return true;
}

// Returns the new dungeon's object id, or 0 with the reason in m_strError and the log. Users that
// are not found or are already in a dungeon are left out, and the rest go in without them.
int32_t CQvDungeons::Open(int32_t classId, const int32_t* users, int count, bool training,
                          const std::function<void(CDungeon&)>& prepare) {
    m_strError.clear();
    if (!Start()) {
        LogError(m_strError);
        return 0;
    }
    const CDungeonClass* row = m_pSystem->GetDungeonClass(classId);
    std::vector<CGameUser*> actors;
    for (int i = 0; i < count; ++i) {
        CGameUser* user = m_host.FindUser(users[i]);
        if (user && user->GetDungeonId() == 0) actors.push_back(user);
    }
    if (!row || actors.empty()) {
        m_strError = !row ? "dungeon: no class " + std::to_string(classId) : "dungeon: no user outside a dungeon";
        LogError(m_strError);
        return 0;
    }
    // Both counters move only after the checks, so a refused request uses up no id.
    auto dungeon = std::make_unique<CDungeon>(m_dwNextObjectId++, m_qwNextSerial++, classId);
    dungeon->SetTrainMode(training);
    dungeon->SetBeginTime(int32_t(std::time(nullptr)));
    const uint32_t objectId = dungeon->GetObjectId();
    for (size_t i = 0; i < actors.size(); ++i) {
        CGameUser* user = actors[i];
        // Sides alternate by place among the accepted users, not in the request: if 102 is left
        // out of 101, 102, 103, then 101 joins faction 1 and 103 joins faction 2.
        const uint8_t faction = i % 2 == 0 ? 1 : 2;
        SDungeonActor actor(uint64_t(user->GetDbId()), uint32_t(user->GetId()), user->GetName());
        actor.m_byState = 1;
        dungeon->GetFaction(faction)->m_listActors.push_back(std::move(actor));
        user->SetDungeon(int32_t(objectId), faction);
    }
    // The reference stays valid after the move below, which hands over the pointer and leaves the
    // dungeon where it is.
    CDungeon& made = *dungeon;
    // Runs with the actors already in their factions, but before the system or a client knows the
    // dungeon, so its changes are part of the first data sent.
    if (prepare) prepare(made);
    m_Dungeons.emplace(objectId, std::move(dungeon));
    m_pSystem->AddDungeon(&made);
    (void)made.Init();
    for (CGameUser* user : actors) m_host.SendEnterEctype(user->GetId(), uint16_t(classId), int32_t(objectId));
    // Clients are sent the entry first, then the dungeon's data, then its beginning; the dungeon's
    // own begin hook runs last.
    SendData(made);
    const QvArg begin[] = {QvArg(int32_t(objectId))};
    SendToActors(made, g_evdaz_dungeon_begin, 1, begin);
    made.OnDungeonBegin();
    return int32_t(objectId);
}

void CQvDungeons::SendData(CDungeon& dungeon) {
    qv_base::QvMemPacket form(qv_base::QvMemPacket::MAX_BYTES, 8);
    form.BeginWrite();
    // The dungeon is written once and the same form goes to every actor. If writing fails, nothing
    // is sent.
    if (!dungeon.Serialize(&form)) return;
    const QvArg args[] = {QvArg(int32_t(dungeon.GetObjectId())), QvArg(&form)};
    SendToActors(dungeon, g_evdaz_dungeon_data, 2, args);
}

void CQvDungeons::SendToActors(CDungeon& dungeon, const qv_base::QvEventDef& event, int count, const QvArg* args) {
    for (int32_t faction : {1, 2}) {
        for (const SDungeonActor& actor : dungeon.GetFaction(faction)->m_listActors)
            m_host.SendSysEvent(int32_t(actor.m_dwObjectId), QVS_DUNGEON_SYSTEM_ID, event, count, args);
    }
}

// True means the damage was handed to the host. Before the first dungeon there is no system, so a
// strike fails and does not start one.
bool CQvDungeons::Strike(int32_t attackerId, int32_t targetId, int32_t damage) {
    if (!m_pSystem || damage <= 0 || !m_host.FindUser(attackerId) || !m_host.FindUser(targetId)) return false;
    if (m_pSystem->CheckEnemy(attackerId, targetId) != 1) return false;
    // No action plays a scripted strike: its number floats after the wait.
    m_host.Damage(attackerId, targetId, damage, SQvBlow{});
    return true;
}

void CQvDungeons::OnUserKilled(int32_t userId, int32_t killerId) {
    CDungeon* dungeon = m_pSystem ? m_pSystem->GetDungeonByCreature(userId) : nullptr;
    if (!dungeon || dungeon->GetEndTime() != 0) return;
    CGameWorld& world = m_host.World();
    dungeon->OnDungeonActorDead(world.FindCreature(userId), world.FindCreature(killerId), 0);
    const int32_t winner = dungeon->GetActorFaction(uint32_t(killerId));
    // The end waits for the killed user's revival. If 101 of faction 1 is killed by 102 of faction
    // 2, the entry is 101 -> 2, and OnUserRevived(101) ends the dungeon with winner 2. A killer
    // without a faction leaves no entry.
    if (winner != 0) m_PendingEnds[userId] = uint8_t(winner);
}

// Only classes whose m_nPvType is 0 give a point here, and only to users of faction 1 or 2. On
// false, x and y are left untouched. A cell x of 12 gives 12.5 cell sizes.
bool CQvDungeons::RevivePoint(int32_t userId, float* x, float* y) {
    CDungeon* dungeon = m_pSystem ? m_pSystem->GetDungeonByCreature(userId) : nullptr;
    const CDungeonClass* row = dungeon ? dungeon->GetDungeonClass() : nullptr;
    const CGameUser* user = m_host.FindUser(userId);
    if (!row || !user || row->m_nPvType != 0) return false;
    const uint8_t faction = user->GetDungeonCamp();
    if (faction != 1 && faction != 2) return false;
    // The revive position holds a walk cell; the user stands at its middle.
    const qv_base::QvVector3& cell = faction == 1 ? row->m_vActorRevivePos1 : row->m_vActorRevivePos2;
    *x = (cell.x + 0.5f) * float(KBX_CELL_SIZE);
    *y = (cell.y + 0.5f) * float(KBX_CELL_SIZE);
    return true;
}

void CQvDungeons::OnUserRevived(int32_t userId) {
    CDungeon* dungeon = m_pSystem ? m_pSystem->GetDungeonByCreature(userId) : nullptr;
    if (!dungeon) return;
    dungeon->OnDungeonActorRevive(m_host.World().FindCreature(userId));
    const auto pending = m_PendingEnds.find(userId);
    if (pending == m_PendingEnds.end()) return;
    // Copied out first because the erase invalidates the iterator. Erasing before End means a
    // second revival finds nothing pending.
    const uint8_t winner = pending->second;
    m_PendingEnds.erase(pending);
    End(*dungeon, winner);
}

void CQvDungeons::End(CDungeon& dungeon, uint8_t winner) {
    // A non-zero end time marks a dungeon as ended, so whichever of Finish or a revival comes
    // second changes nothing. An ended dungeon stays in m_Dungeons, as its users may still be
    // inside.
    if (dungeon.GetEndTime() != 0) return;
    dungeon.SetWinner(winner);
    dungeon.SetEndTime(int32_t(std::time(nullptr)));
    const QvArg args[] = {QvArg(int32_t(dungeon.GetObjectId())), QvArg(winner)};
    SendToActors(dungeon, g_evdaz_dungeon_end, 2, args);
    dungeon.OnDungeonEnd();
    (void)dungeon.Exit();
}

void CQvDungeons::OnUserLeft(int32_t userId) {
    // Dropped even when no dungeon is found, so the entry cannot act on a later revival under the
    // same id.
    m_PendingEnds.erase(userId);
    CDungeon* dungeon = m_pSystem ? m_pSystem->GetDungeonByCreature(userId) : nullptr;
    if (dungeon) dungeon->RemoveActor(uint32_t(userId));
}

CDungeon* CQvDungeons::Find(uint32_t objectId) const {
    const auto found = m_Dungeons.find(objectId);
    return found != m_Dungeons.end() ? found->second.get() : nullptr;
}

void CQvDungeons::Finish(uint32_t objectId, uint8_t winner) {
    if (CDungeon* dungeon = Find(objectId)) End(*dungeon, winner);
}

bool CQvDungeons::Quit(int32_t userId) {
    CGameUser* user = m_host.FindUser(userId);
    CDungeon* dungeon = m_pSystem && user ? m_pSystem->GetDungeonByCreature(userId) : nullptr;
    if (!dungeon) return false;
    m_PendingEnds.erase(userId);
    dungeon->RemoveActor(uint32_t(userId));
    // Clearing the dungeon id lets Open accept this user again.
    user->SetDungeon(0, CGsDungeon::FACTION_NONE);
    (void)m_host.SendEnterEctype(userId, 0, 0);
    // A dungeon no user is left in is closed.
    for (int32_t faction : {1, 2}) {
        // An actor entry counts only while the host still finds its user, so entries of users who
        // are gone do not keep the dungeon open.
        for (const SDungeonActor& actor : dungeon->GetFaction(faction)->m_listActors)
            if (m_host.FindUser(int32_t(actor.m_dwObjectId))) return true;
    }
    // The id is copied and the system's pointer removed first, because the erase frees the
    // dungeon.
    const uint32_t objectId = dungeon->GetObjectId();
    m_pSystem->RemoveDungeon(dungeon);
    m_Dungeons.erase(objectId);
    return true;
}

// Sends one value of the actor's dictionary, or the whole dictionary when key is null or empty;
// the client receives an empty key in that case. All actors of the dungeon get it, not just the
// one it describes. A key that is not found sends nothing.
void CQvDungeons::SendActorData(CDungeon& dungeon, SDungeonActor& actor, const char* key) {
    qv_base::QvMemPacket form(qv_base::QvMemPacket::MAX_BYTES, 8);
    form.BeginWrite();
    if (key && *key) {
        qv_base::QvDictValue* value = actor.m_Data.Find(key);
        if (!value || !value->Serialize(&form)) return;
    } else if (!actor.m_Data.Serialize(&form)) {
        return;
    }
    const QvArg args[] = {QvArg(int32_t(actor.m_dwObjectId)), QvArg(&form), QvArg(key ? key : "")};
    SendToActors(dungeon, g_evdaz_dungeon_actor_dict_update, 3, args);
}
