/*
 * Keeps the state of a running dungeon and passes its happenings on to the class script and to
 * event listeners. A dungeon holds four factions; the first two carry the actors that are
 * searched, counted and sent in packets, and the other two serve special counts. Lookups by object
 * ID, database ID or name go from the dungeon to its factions and return pointers into their actor
 * lists. The class is fetched from the dungeon system on first use and then cached. Most On...
 * methods go through Callback, which calls the script only for registered events and logs its
 * errors.
 */
#include "gs_dungeon_object.h"

#include "game_creature.h"
#include "game_scene.h"
#include "game_world.h"
#include "gs_dungeon.h"
#include "gs_dungeon_util.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "res_table.h"

#include <algorithm>
#include <cmath>

namespace {

using dungeon_detail::RaiseEvent;
using dungeon_detail::Text;

// Reads a number whatever numeric type the value was stored with. A null key, a missing key or a
// type not listed gives 0, so a caller cannot tell a stored 0 from an absent one.
int32_t DictInt(qv_base::QvDict& dict, const char* key) {
    const qv_base::QvDictValue* value = key ? dict.Find(key) : nullptr;
    if (!value) return 0;
    switch (value->GetType()) {
        case qv_base::QvDictValue::TYPE_BYTE: return value->GetByte();
        case qv_base::QvDictValue::TYPE_INT: return value->GetInt();
        // Keeps the low 32 bits: 4294967301 (2^32 + 5) reads as 5.
        case qv_base::QvDictValue::TYPE_INT64: return int32_t(value->GetInt64());
        case qv_base::QvDictValue::TYPE_FLOAT: {
            const float f = value->GetFloat();
            // Truncated toward zero; out of range (or NaN) reads as 0.
            return f > -2147483649.0f && f < 2147483648.0f ? int32_t(std::trunc(f)) : 0;
        }
        default: return 0;
    }
}

// Integers are converted, with the usual float rounding above 2^24: 16777217 reads as 16777216. A
// null or missing key gives 0.
float DictFloat(qv_base::QvDict& dict, const char* key) {
    const qv_base::QvDictValue* value = key ? dict.Find(key) : nullptr;
    if (!value) return 0.0f;
    switch (value->GetType()) {
        case qv_base::QvDictValue::TYPE_FLOAT: return value->GetFloat();
        case qv_base::QvDictValue::TYPE_INT: return float(value->GetInt());
        case qv_base::QvDictValue::TYPE_INT64: return float(value->GetInt64());
        default: return 0.0f;
    }
}

// Returns a copy, so the text stays valid when the dictionary changes afterwards. Without a string
// the result is empty.
std::string DictString(qv_base::QvDict& dict, const char* key) {
    const qv_base::QvDictValue* value = key ? dict.Find(key) : nullptr;
    const std::string* text = value ? value->GetString() : nullptr;
    return text ? *text : std::string();
}

// Adds the key when it is new and hands the emptied value to the setter. A null key is ignored.
void DictSet(qv_base::QvDict& dict, const char* key, auto set) {
    if (!key) return;
    qv_base::QvDictValue* value = dict.GetOrAdd(key);
    // The key may hold a value of another type, for instance a string about to become an integer;
    // it is dropped before the new one is set.
    value->Clear();
    set(*value);
}

}  // namespace

// The getters and setters of an actor's own data share the helpers above, so the rules for null
// keys and conversions are the same as for the dungeon's data.
int32_t SDungeonActor::GetDataInt(const char* key) const { return DictInt(m_Data, key); }
float SDungeonActor::GetDataFloat(const char* key) const { return DictFloat(m_Data, key); }
std::string SDungeonActor::GetDataString(const char* key) const { return DictString(m_Data, key); }
// Setting a value announces nothing; OnActorDictUpdate is a separate call that the changing code
// makes when listeners have to know.
void SDungeonActor::SetDataInt(const char* key, int32_t value) {
    DictSet(m_Data, key, [value](auto& v) { v.SetInt(value); });
}
void SDungeonActor::SetDataFloat(const char* key, float value) {
    DictSet(m_Data, key, [value](auto& v) { v.SetFloat(value); });
}
// A null text is stored as an empty string, so the key exists afterwards.
void SDungeonActor::SetDataString(const char* key, const char* value) {
    DictSet(m_Data, key, [value](auto& v) { v.SetString(value ? value : ""); });
}

// One function for both directions; the packet's mode decides whether the fields are read or
// written, so their order here is the wire format. The database ID is not part of it, and an actor
// read from a packet does not get one from there.
bool SDungeonActor::Serialize(qv_base::QvMemPacket* packet) {
    if (!packet) return false;
    packet->SerializeString(m_strName);
    packet->Serialize(m_dwObjectId);
    packet->Serialize(m_byState);
    // The dictionary is skipped once a field has failed, so it is not read from a position that no
    // longer fits.
    if (!packet->IsError()) m_Data.Serialize(packet);
    return !packet->IsError();
}

// The pointer leads into the vector: adding or removing an actor can invalidate it. An index out
// of range gives null.
SDungeonActor* CDungeonFaction::GetActor(int32_t index) {
    return index >= 0 && index < GetActorCount() ? &m_listActors[size_t(index)] : nullptr;
}

// Searches from the front and gives the first match, or -1. The index holds until an earlier actor
// is removed, which moves the later ones down by one.
int32_t CDungeonFaction::GetActorIndex(uint32_t objectId) const {
    for (size_t i = 0; i < m_listActors.size(); ++i)
        if (m_listActors[i].m_dwObjectId == objectId) return int32_t(i);
    return -1;
}

namespace {
// Linear search for the first match, shared by the lookups by object ID, database ID and name. The
// result points into the vector and must not be kept across a change of the list.
template <class P>
SDungeonActor* FindIf(std::vector<SDungeonActor>& actors, P match) {
    const auto it = std::find_if(actors.begin(), actors.end(), match);
    return it == actors.end() ? nullptr : &*it;
}
// Removes the first match and leaves possible further ones. The order of the remaining actors is
// kept, and pointers and indexes to those behind the removed one no longer fit.
template <class P>
bool EraseIf(std::vector<SDungeonActor>& actors, P match) {
    const auto it = std::find_if(actors.begin(), actors.end(), match);
    if (it == actors.end()) return false;
    actors.erase(it);
    return true;
}
}  // namespace

SDungeonActor* CDungeonFaction::FindActor(uint32_t objectId) {
    return FindIf(m_listActors, [objectId](const SDungeonActor& a) { return a.m_dwObjectId == objectId; });
}
// Matches any equal value, 0 included, so a search for 0 finds the first actor without a known
// database ID.
SDungeonActor* CDungeonFaction::FindActorByDbId(uint64_t dbId) {
    return FindIf(m_listActors, [dbId](const SDungeonActor& a) { return a.m_qwDbId == dbId; });
}
SDungeonActor* CDungeonFaction::FindActorByName(const std::string& name) {
    return FindIf(m_listActors, [&name](const SDungeonActor& a) { return a.m_strName == name; });
}
bool CDungeonFaction::RemoveActor(uint32_t objectId) {
    return EraseIf(m_listActors, [objectId](const SDungeonActor& a) { return a.m_dwObjectId == objectId; });
}
bool CDungeonFaction::RemoveActorByDbId(uint64_t dbId) {
    return EraseIf(m_listActors, [dbId](const SDungeonActor& a) { return a.m_qwDbId == dbId; });
}
bool CDungeonFaction::RemoveActorByName(const std::string& name) {
    return EraseIf(m_listActors, [&name](const SDungeonActor& a) { return a.m_strName == name; });
}

// The list holds IDs, not creatures, so each one is looked up in the world. An ID that no longer
// finds a creature counts as not alive, and it stays in the list. Without a world the count is 0.
int32_t CDungeonFaction::GetAliveMassesCount(const CGameWorld* world) const {
    if (!world) return 0;
    return int32_t(std::count_if(m_listMasses.begin(), m_listMasses.end(), [world](uint32_t id) {
        const CGameCreature* creature = world->FindCreature(int32_t(id));
        return creature && !creature->IsDead();
    }));
}

int32_t CDungeonFaction::GetActiveActorCount() const {
    return int32_t(std::count_if(m_listActors.begin(), m_listActors.end(),
                                 [](const SDungeonActor& a) { return a.m_byState != 0; }));
}

// Active actors that also have a database ID; an actor with state 1 and database ID 0 is counted
// by GetActiveActorCount but not here.
int32_t CDungeonFaction::GetActiveKnownActorCount() const {
    return int32_t(std::count_if(m_listActors.begin(), m_listActors.end(),
                                 [](const SDungeonActor& a) { return a.m_byState != 0 && a.m_qwDbId != 0; }));
}

// Sends the name, a 16-bit count and the actors; the masses are not sent. Reading replaces the
// actor list, so pointers to the old actors become invalid.
bool CDungeonFaction::Serialize(qv_base::QvMemPacket* packet) {
    if (!packet) return false;
    packet->SerializeString(m_strName);
    if (packet->GetMode() != qv_base::QvMemPacket::MODE_READ) {
        // The count is capped to what its 16 bits can hold: of 70000 actors the first 65535 are
        // written, and count and records still agree.
        uint16_t count = uint16_t(std::min<size_t>(m_listActors.size(), 0xFFFF));
        packet->WriteValue(count);
        for (uint16_t i = 0; i < count; ++i) m_listActors[i].Serialize(packet);
        return !packet->IsError();
    }
    // Emptied before the count is read, so a packet that fails at once leaves no actors of the
    // previous state behind.
    m_listActors.clear();
    uint16_t count = 0;
    packet->ReadValue(count);
    // Every actor takes at least 8 bytes (two strings' lengths, its id and
    // state; its data's header more), so a count beyond the bytes left is a
    // lie and is not trusted to size anything.
    const int32_t left = packet->GetByteLimit() - packet->GetBytePos();
    // With 100 bytes left a count of 12 passes (96 bytes) and 13 is refused (104). The error also
    // keeps the loop below from starting.
    if (!packet->IsError() && int32_t(count) * 8 > left) packet->SetError();
    for (uint16_t i = 0; i < count && !packet->IsError(); ++i) {
        SDungeonActor actor;
        // An actor that fails halfway is not added. The ones before it stay, and the false result
        // tells the caller that the list is incomplete.
        if (actor.Serialize(packet)) m_listActors.push_back(std::move(actor));
    }
    return !packet->IsError();
}

// The scene has to be destroyed and m_pScene set to null before the dungeon goes; here a remaining
// scene is merely reported.
CDungeon::~CDungeon() {
    if (m_pScene) ResLogError("[CDungeon::~CDungeon] the scene of Dungeon NOT destroyed!\n");
}

// Null when no dungeon system is installed, or when the system has no world; the methods that use
// it check for this.
CGameWorld* CDungeon::World() const {
    CGsDungeon* system = GetDungeonSystem();
    return system ? system->GetWorld() : nullptr;
}

// A found class is cached, while a failed lookup is tried again at the next call, so a dungeon
// created before its system is installed finds its class later.
CDungeonClass* CDungeon::GetDungeonClass() {
    if (!m_pClass) {
        CGsDungeon* system = GetDungeonSystem();
        if (system) m_pClass = system->GetDungeonClass(m_nClassId);
    }
    return m_pClass;
}

// Reads or writes by the packet's mode, so the order of the calls is the wire format. Only the
// first two factions take part. A read that fails may already have replaced some of the fields.
bool CDungeon::Serialize(qv_base::QvMemPacket* packet) {
    if (!packet) return false;
    const int32_t oldClass = m_nClassId;
    packet->Serialize(m_dwObjectId);
    packet->Serialize(m_qwSerial);
    packet->Serialize(m_nClassId);
    packet->Serialize(m_nBeginTime);
    packet->Serialize(m_nEndTime);
    packet->Serialize(m_byWinner);
    // The flag travels as a byte. On reading, any value but 0 counts as true.
    uint8_t train = m_bTrainMode ? 1 : 0;
    packet->Serialize(train);
    m_bTrainMode = train != 0;
    packet->Serialize(m_dwExtra);
    if (m_nClassId != oldClass) m_pClass = nullptr;   // the cached class was another one's
    if (!packet->IsError()) m_Data.Serialize(packet);
    if (!packet->IsError()) m_Factions[0].Serialize(packet);
    if (!packet->IsError()) m_Factions[1].Serialize(packet);
    return !packet->IsError();
}

// Faction numbers are single bits, not indexes: 1, 2, 4 and 8 stand for the places 0 to 3. A
// combination such as 3 gives null.
CDungeonFaction* CDungeon::GetFaction(int32_t faction) {
    switch (faction) {
        case 1: return &m_Factions[0];
        case 2: return &m_Factions[1];
        case 4: return &m_Factions[2];
        case 8: return &m_Factions[3];
        default: return nullptr;
    }
}

// A winner value other than 1 or 2 gives null, so callers must expect a dungeon without a winning
// faction.
CDungeonFaction* CDungeon::GetWinnerFaction() {
    return m_byWinner == 1 ? &m_Factions[0] : m_byWinner == 2 ? &m_Factions[1] : nullptr;
}

namespace {
// Searches the first faction, then the second, and reports the faction's number, i + 1, which for
// these two equals the number GetFaction takes. When nothing is found the out value is left
// untouched, so a caller presets it.
template <class F>
SDungeonActor* FindInTwo(CDungeonFaction* factions, int32_t* out, F find) {
    for (int32_t i = 0; i < 2; ++i) {
        if (SDungeonActor* actor = find(factions[i])) {
            if (out) *out = i + 1;
            return actor;
        }
    }
    return nullptr;
}
}  // namespace

SDungeonActor* CDungeon::FindActor(uint32_t objectId, int32_t* faction) {
    return FindInTwo(m_Factions, faction, [objectId](CDungeonFaction& f) { return f.FindActor(objectId); });
}
SDungeonActor* CDungeon::FindActorByDbId(uint64_t dbId, int32_t* faction) {
    return FindInTwo(m_Factions, faction, [dbId](CDungeonFaction& f) { return f.FindActorByDbId(dbId); });
}
SDungeonActor* CDungeon::FindActorByName(const std::string& name, int32_t* faction) {
    return FindInTwo(m_Factions, faction, [&name](CDungeonFaction& f) { return f.FindActorByName(name); });
}
// Gives 1 or 2, or 0 when the actor is in neither of the two factions; the 0 is the preset value
// that a failed search leaves alone.
int32_t CDungeon::GetActorFaction(uint32_t objectId) {
    int32_t faction = 0;
    FindActor(objectId, &faction);
    return faction;
}
int32_t CDungeon::GetActorFactionByDbId(uint64_t dbId) {
    int32_t faction = 0;
    FindActorByDbId(dbId, &faction);
    return faction;
}
int32_t CDungeon::GetActorFactionByName(const std::string& name) {
    int32_t faction = 0;
    FindActorByName(name, &faction);
    return faction;
}
// The second faction is searched only when the first had no match, so one call removes at most one
// actor.
void CDungeon::RemoveActor(uint32_t objectId) {
    if (!m_Factions[0].RemoveActor(objectId)) m_Factions[1].RemoveActor(objectId);
}
void CDungeon::RemoveActorByDbId(uint64_t dbId) {
    if (!m_Factions[0].RemoveActorByDbId(dbId)) m_Factions[1].RemoveActorByDbId(dbId);
}
void CDungeon::RemoveActorByName(const std::string& name) {
    if (!m_Factions[0].RemoveActorByName(name)) m_Factions[1].RemoveActorByName(name);
}

int32_t CDungeon::GetActorCount() const { return m_Factions[0].GetActorCount() + m_Factions[1].GetActorCount(); }

// Counts the masses of factions 1, 2 and 8; those of faction 4 are left out.
int32_t CDungeon::GetAliveMassesCount() const {
    const CGameWorld* world = World();
    return m_Factions[0].GetAliveMassesCount(world) + m_Factions[1].GetAliveMassesCount(world) +
           m_Factions[3].GetAliveMassesCount(world);
}

int32_t CDungeon::GetActiveActorCount() const {
    return m_Factions[0].GetActiveActorCount() + m_Factions[1].GetActiveActorCount();
}

int32_t CDungeon::GetActiveKnownActorCount() const {
    return m_Factions[0].GetActiveKnownActorCount() + m_Factions[1].GetActiveKnownActorCount();
}

// Goes through the actors of faction 4 (place 2) and counts those that are in this dungeon but in
// a scene other than the entry scene. Creatures that are not found, belong to another dungeon or
// have no scene are not counted.
int32_t CDungeon::CountFaction4OutsideEntryScene() const {
    const CGameWorld* world = World();
    if (!world) return 0;
    int32_t count = 0;
    for (const SDungeonActor& actor : m_Factions[2].m_listActors) {
        const CGameCreature* creature = world->FindCreature(int32_t(actor.m_dwObjectId));
        if (!creature || uint32_t(creature->GetDungeonId()) != m_dwObjectId || !creature->GetScene()) continue;
        if (creature->GetScene()->GetSceneId() != GetDungeonEntrySceneId()) ++count;
    }
    return count;
}

// Prefers faction 1 and within a faction the list order. Actors whose creature is not in the world
// are passed over, so the result need not be the first listed actor; null when none is present.
CGameCreature* CDungeon::GetFirstActorCreature() const {
    const CGameWorld* world = World();
    if (!world) return nullptr;
    for (int32_t i = 0; i < 2; ++i)
        for (const SDungeonActor& actor : m_Factions[i].m_listActors)
            if (CGameCreature* creature = world->FindCreature(int32_t(actor.m_dwObjectId))) return creature;
    return nullptr;
}

// The dungeon's own data, apart from that of its actors. As there, a missing key reads as 0 or an
// empty text, and a setter leaves the announcement to OnDictUpdate.
int32_t CDungeon::GetDataInt(const char* key) const { return DictInt(m_Data, key); }
float CDungeon::GetDataFloat(const char* key) const { return DictFloat(m_Data, key); }
std::string CDungeon::GetDataString(const char* key) const { return DictString(m_Data, key); }
void CDungeon::SetDataInt(const char* key, int32_t value) {
    DictSet(m_Data, key, [value](auto& v) { v.SetInt(value); });
}
void CDungeon::SetDataFloat(const char* key, float value) {
    DictSet(m_Data, key, [value](auto& v) { v.SetFloat(value); });
}
void CDungeon::SetDataString(const char* key, const char* value) {
    DictSet(m_Data, key, [value](auto& v) { v.SetString(value ? value : ""); });
}

// Lets the class script create its side of the dungeon, not gated by event registration. A script
// error fails the start; without a class or script the result depends on the object ID alone,
// which must not be 0.
bool CDungeon::Init() {
    CDungeonClass* dungeonClass = GetDungeonClass();
    if (dungeonClass && dungeonClass->m_pScript) {
        // The script gets the row's m_nId, the ID cut to 16 bits, together with the object ID by
        // which it can refer to this dungeon.
        const char* error = dungeonClass->m_pScript->CallFunction("CreateDungeonObject", "ii", dungeonClass->m_nId,
                                                                  int32_t(m_dwObjectId));
        if (error) {
            ResLogError("[CDungeon::Init] Error In Call ScriptFunction CreateDungeonObject! (%s) \n", error);
            return false;
        }
    }
    return m_dwObjectId != 0;
}

// The counterpart of Init. Without a class or script there is nothing to undo and the exit
// succeeds; a script error gives false.
bool CDungeon::Exit() {
    CDungeonClass* dungeonClass = GetDungeonClass();
    if (!dungeonClass || !dungeonClass->m_pScript) return true;
    ResLogInfo("[DUNGEON] DestroyObject (index=%d, obj=%d)\n", dungeonClass->m_nId, int32_t(m_dwObjectId));
    const char* error = dungeonClass->m_pScript->CallFunction("DestroyDungeonObject", "ii", dungeonClass->m_nId,
                                                              int32_t(m_dwObjectId));
    if (error) {
        ResLogError("[CDungeon::Exit] Error In Call ScriptFunction DestroyDungeonObject! (%s) \n", error);
        return false;
    }
    return true;
}

// The common way into the class script: nothing happens without a class, without a script or when
// the event is not registered. The signature has one letter per argument, so both change together,
// and failText needs exactly one %s for the error. A script error is logged and not passed on to
// the caller.
template <class... A>
void CDungeon::Callback(int32_t eventId, const char* function, const char* signature, const char* failText,
                        A... args) {
    CDungeonClass* dungeonClass = GetDungeonClass();
    if (!dungeonClass || !dungeonClass->m_pScript || !IsEventRegistered(eventId)) return;
    if (const char* error = dungeonClass->m_pScript->CallFunction(function, signature, args...))
        ResLogError(failText, error);
}

namespace {
// A null creature reaches the script as 0, for example when a death has no killer.
int32_t IdOf(const CGameCreature* creature) { return creature ? creature->GetId() : 0; }
int32_t NowSeconds() { return int32_t(qv_base::qvNowSeconds); }
}  // namespace

void CDungeon::On1SecTimer() {
    Callback(EVENT_1SEC_TIMER, "On1SecTimer", "ii",
             "[CDungeon::On1SecTimer] Error In Call ScriptFunction On1SecTimer (%s)\n", int32_t(m_dwObjectId),
             NowSeconds());
}

void CDungeon::On1SecTimer_Dead() {
    Callback(EVENT_1SEC_TIMER_DEAD, "On1SecTimer_Dead", "ii",
             "[CDungeon::On1SecTimer_Dead] Error In Call ScriptFunction On1SecTimer_Dead (%s)\n",
             int32_t(m_dwObjectId), NowSeconds());
}

// The event is raised first and needs neither class nor registration, so listeners hear of the
// beginning even when the script is not called. The log line follows the script call and is
// written whether or not that call succeeded.
void CDungeon::OnDungeonBegin() {
    RaiseEvent(g_evevent_dungeon_begin, this);
    CDungeonClass* dungeonClass = GetDungeonClass();
    if (!dungeonClass) return;
    Callback(EVENT_BEGIN, "OnDungeonBegin", "i",
             "[CDungeon::OnDungeonBegin] Error In Call ScriptFunction OnDungeonBegin (%s)\n", int32_t(m_dwObjectId));
    ResLogInfo("[DUNGEON] DungeonBegin (index=%d, obj=%d)\n", dungeonClass->m_nId, int32_t(m_dwObjectId));
}

// Same order as at the beginning: listeners first, then the script, then the log. The winner is
// passed as its number, so m_byWinner has to be set before this call.
void CDungeon::OnDungeonEnd() {
    RaiseEvent(g_evevent_dungeon_end, this);
    CDungeonClass* dungeonClass = GetDungeonClass();
    if (!dungeonClass) return;
    Callback(EVENT_END, "OnDungeonEnd", "ii", "[CDungeon::OnDungeonEnd] Error In Call ScriptFunction OnDungeonEnd (%s)\n",
             int32_t(m_dwObjectId), int32_t(m_byWinner));
    ResLogInfo("[DUNGEON] DungeonEnd (index=%d, obj=%d, winner=%d)\n", dungeonClass->m_nId, int32_t(m_dwObjectId),
               int32_t(m_byWinner));
}

// The script receives the dungeon, the dead creature and the killer as IDs, and the value
// unchanged.
void CDungeon::OnDungeonActorDead(CGameCreature* dead, CGameCreature* killer, int32_t value) {
    Callback(EVENT_ACTOR_DEAD, "OnDungeonActorDead", "iiii",
             "[CDungeon::OnDungeonActorDead] Error In Call ScriptFunction OnDungeonActorDead (%s)\n",
             int32_t(m_dwObjectId), IdOf(dead), IdOf(killer), value);
}

void CDungeon::OnDungeonActorRevive(CGameCreature* creature) {
    Callback(EVENT_ACTOR_REVIVE, "OnDungeonActorRevive", "ii",
             "[CDungeon::OnDungeonActorRevive] Error In Call ScriptFunction OnDungeonActorRevive (%s)\n",
             int32_t(m_dwObjectId), IdOf(creature));
}

void CDungeon::OnDungeonMassCreate(CGameCreature* creature) {
    Callback(EVENT_MASS_CREATE, "OnDungeonMassCreate", "ii",
             "[CDungeon::OnDungeonMassCreate] Error In Call ScriptFunction OnDungeonMassCreate (%s)\n",
             int32_t(m_dwObjectId), IdOf(creature));
}

void CDungeon::OnDungeonMassDead(CGameCreature* dead, CGameCreature* killer, int32_t value) {
    Callback(EVENT_MASS_DEAD, "OnDungeonMassDead", "iiii",
             "[CDungeon::OnDungeonMassDead] Error In Call ScriptFunction OnDungeonMassDead (%s)\n",
             int32_t(m_dwObjectId), IdOf(dead), IdOf(killer), value);
}

void CDungeon::OnDungeonActorApplyQuit(CGameCreature* creature) {
    Callback(EVENT_ACTOR_APPLY_QUIT, "OnDungeonActorApplyQuit", "ii",
             "[CDungeon::OnDungeonActorApplyQuit] Error In Call ScriptFunction OnDungeonActorApplyQuit (%s)\n",
             int32_t(m_dwObjectId), IdOf(creature));
}

// Goes to event listeners and not to the class script, so no registration is checked. A null key
// becomes an empty text, which spares listeners a null check.
void CDungeon::OnActorDictUpdate(SDungeonActor* actor, const char* key) {
    RaiseEvent(g_evevent_dungeon_actor_dict_update, this, actor, key ? key : "");
}

void CDungeon::OnDictUpdate(const char* key) { RaiseEvent(g_evevent_dungeon_dict_update, this, key ? key : ""); }
