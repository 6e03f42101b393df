// The dungeon functions of the class scripts. Each is a Lua closure whose one
// upvalue is the dungeon system as a light userdata; it reads its arguments
// as the last values on the stack, finds its dungeon (by object id) or its
// actor (by the creature's object id, in faction 1 or else 2), and answers
// 0 (nil for a text; 1 for "DungeonIsTrainMode") when they are missing.
#include "game_creature.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_send.h"
#include "gs_dungeon.h"
#include "qv_script.h"

#include <lua.h>

#include <cmath>
#include <string>

namespace {

// Handed unchanged to ChatSend with each message of DungeonFactionReceiveMsg.
constexpr uint32_t MESSAGE_FLAGS = 18;

// Works only inside a closure made by RegisterDungeonScriptFunctions, which stores the pointer as
// upvalue 1. It gives null if that pointer was null, so DungeonOf and ActorOf test it before use.
CGsDungeon* SystemOf(lua_State* state) { return static_cast<CGsDungeon*>(lua_touserdata(state, lua_upvalueindex(1))); }

// The arguments of one call: the last `count` values on the stack.
class Args {
public:
    // Must be built before anything is pushed, because positions are counted back from the top.
    // With 5 values and a count of 4 the base is 1 and argument 0 is stack index 2. With too few
    // values the leading arguments are the missing ones: 1 value for a count of 2 is taken as
    // argument 1.
    Args(lua_State* state, int count) : m_state(state), m_base(lua_gettop(state) - count) {}
    // A number truncated toward zero; 0 for anything else or out of range.
    int32_t Int(int k) const {
        const int index = m_base + k + 1;
        // An index below 1 means a missing argument. It has to be refused here, since Lua would
        // take a negative index as counted from the top and read some other value. Text such as
        // "12" passes as a number.
        if (index < 1 || !lua_isnumber(m_state, index)) return 0;
        const double number = lua_tonumber(m_state, index);
        // The range is tested before the cast, which is undefined for a double that does not fit.
        // The open bounds let -2147483648.5 through, as it truncates to the smallest int; NaN
        // fails the comparisons and gives 0.
        return number > -2147483649.0 && number < 2147483648.0 ? int32_t(std::trunc(number)) : 0;
    }
    float Float(int k) const {
        const int index = m_base + k + 1;
        return index >= 1 && lua_isnumber(m_state, index) ? float(lua_tonumber(m_state, index)) : 0.0f;
    }
    // Null when the value is not a text (or a number Lua turns into one).
    const char* Text(int k) const {
        const int index = m_base + k + 1;
        // The text belongs to Lua and lives as long as its stack slot, so it may be used until the
        // function returns but not stored. A number is converted to text in place on the stack.
        return index >= 1 ? lua_tostring(m_state, index) : nullptr;
    }

private:
    lua_State* m_state;
    int m_base;
};

// Argument 0 is the object id. It travels as a signed number, so an id with the top bit set
// appears negative in a script: -1 stands for 4294967295.
CDungeon* DungeonOf(lua_State* state, const Args& args) {
    CGsDungeon* system = SystemOf(state);
    return system ? system->GetDungeon(uint32_t(args.Int(0))) : nullptr;
}

// The dungeon the creature carries and its actor record there.
SDungeonActor* ActorOf(lua_State* state, const Args& args, CDungeon** dungeon) {
    // Goes from the creature id to the creature, from there to the dungeon id it carries, and then
    // looks for the same creature id among that dungeon's actors. The dungeon can be set while the
    // actor is null, as for a creature of faction 4, so callers test the actor; a found actor
    // implies a dungeon. The record sits inside a faction's vector and must not be kept past the
    // call.
    CGsDungeon* system = SystemOf(state);
    CGameWorld* world = system ? system->GetWorld() : nullptr;
    const int32_t creatureId = args.Int(0);
    CGameCreature* creature = world ? world->FindCreature(creatureId) : nullptr;
    *dungeon = creature ? system->GetDungeon(uint32_t(creature->GetDungeonId())) : nullptr;
    return *dungeon ? (*dungeon)->FindActor(uint32_t(creatureId)) : nullptr;
}

// The returned 1 tells Lua how many results lie on the stack, so the callers can return this value
// directly.
int PushInt(lua_State* state, int32_t value) {
    lua_pushnumber(state, lua_Number(value));
    return 1;
}

// Shared by both registration functions. An unknown dungeon or an event id outside the valid range
// changes nothing and raises no script error.
int RegisterEvent(lua_State* state, bool on) {
    const Args args(state, 2);
    if (CDungeon* dungeon = DungeonOf(state, args)) dungeon->SetEventRegistered(args.Int(1), on);
    return 0;
}
int LuaRegisterDungeonEvent(lua_State* state) { return RegisterEvent(state, true); }
int LuaUnRegisterDungeonEvent(lua_State* state) { return RegisterEvent(state, false); }

int LuaDungeonFactionGetActorCount(lua_State* state) {
    const Args args(state, 2);
    CDungeon* dungeon = DungeonOf(state, args);
    if (!dungeon) return PushInt(state, 0);
    const int32_t faction = args.Int(1);
    // Tested before GetFaction, which has no faction of this number and would lead to the answer
    // 0. It stands for factions 1 and 2 together.
    if (faction == CGsDungeon::FACTION_NONE)
        return PushInt(state, dungeon->GetFaction(1)->GetActorCount() + dungeon->GetFaction(2)->GetActorCount());
    CDungeonFaction* side = dungeon->GetFaction(faction);
    return PushInt(state, side ? side->GetActorCount() : 0);
}

// Needs one definite faction: the number for both sides gives 0 here, as there is no joint index
// over two lists. An index past the end gives 0 as well.
int LuaDungeonFactionGetActor(lua_State* state) {
    const Args args(state, 3);
    CDungeon* dungeon = DungeonOf(state, args);
    CDungeonFaction* side = dungeon ? dungeon->GetFaction(args.Int(1)) : nullptr;
    const SDungeonActor* actor = side ? side->GetActor(args.Int(2)) : nullptr;
    return PushInt(state, actor ? int32_t(actor->m_dwObjectId) : 0);
}

int LuaDungeonFactionGetAliveMassesCount(lua_State* state) {
    const Args args(state, 2);
    CDungeon* dungeon = DungeonOf(state, args);
    if (!dungeon) return PushInt(state, 0);
    // The system cannot be null at this point, because the dungeon was found through it.
    const CGameWorld* world = SystemOf(state)->GetWorld();
    const int32_t faction = args.Int(1);
    if (faction == CGsDungeon::FACTION_NONE)
        return PushInt(state, dungeon->GetFaction(1)->GetAliveMassesCount(world) +
                                  dungeon->GetFaction(2)->GetAliveMassesCount(world));
    CDungeonFaction* side = dungeon->GetFaction(faction);
    return PushInt(state, side ? side->GetAliveMassesCount(world) : 0);
}

int LuaDungeonFactionReceiveMsg(lua_State* state) {
    const Args args(state, 4);
    CDungeon* dungeon = DungeonOf(state, args);
    const char* text = args.Text(2);
    if (!dungeon || !text) return 0;
    // A set of bits here, not one faction number as in the functions above: 5 reaches factions 1
    // and 4, and 0 reaches nobody.
    const int32_t mask = args.Int(1);
    const uint32_t channel = uint32_t(args.Int(3));
    const CGameWorld* world = SystemOf(state)->GetWorld();
    if (!world) return 0;
    // Bits 1, 2 and 4 in this order; bit 8 reaches nobody.
    for (int32_t bit : {1, 2, 4}) {
        if ((mask & bit) == 0) continue;
        for (const SDungeonActor& actor : dungeon->GetFaction(bit)->m_listActors) {
            // An actor whose object id is no user of the world is passed over, so the record of
            // someone offline does no harm.
            if (world->FindUser(int32_t(actor.m_dwObjectId)))
                ChatSend(channel, text, int32_t(actor.m_dwObjectId), 0, MESSAGE_FLAGS);
        }
    }
    return 0;
}

int LuaDungeonGetBeginTime(lua_State* state) {
    const Args args(state, 1);
    CDungeon* dungeon = DungeonOf(state, args);
    return PushInt(state, dungeon ? dungeon->GetBeginTime() : 0);
}

// The answer 0 has two meanings: the dungeon is still running, or there is no such dungeon.
int LuaDungeonGetEndTime(lua_State* state) {
    const Args args(state, 1);
    CDungeon* dungeon = DungeonOf(state, args);
    return PushInt(state, dungeon ? dungeon->GetEndTime() : 0);
}

int LuaDungeonIsTrainMode(lua_State* state) {
    const Args args(state, 1);
    CDungeon* dungeon = DungeonOf(state, args);
    // A missing dungeon counts as training mode, the same value a new dungeon starts with.
    return PushInt(state, !dungeon || dungeon->IsTrainMode() ? 1 : 0);
}

// The setters: dungeon or actor, key, value, notify.
template <class Apply>
int SetDungeonData(lua_State* state, Apply apply) {
    // Common frame of the three dungeon setters, which differ only in how they read argument 2. A
    // key given as a number is accepted in its text form.
    const Args args(state, 4);
    CDungeon* dungeon = DungeonOf(state, args);
    const char* key = args.Text(1);
    if (!dungeon || !key) return 0;
    apply(*dungeon, key, args);
    // Notified after the value is stored, so a listener that reads the key finds the new value.
    // The notice does not depend on whether the value really changed.
    if (args.Int(3) != 0) dungeon->OnDictUpdate(key);
    return 0;
}

// The same frame for an actor, with the creature id as argument 0. Creatures without a record in
// faction 1 or 2 are ignored, notice included.
template <class Apply>
int SetActorData(lua_State* state, Apply apply) {
    const Args args(state, 4);
    CDungeon* dungeon = nullptr;
    SDungeonActor* actor = ActorOf(state, args, &dungeon);
    const char* key = args.Text(1);
    if (!actor || !key) return 0;
    apply(*actor, key, args);
    if (args.Int(3) != 0) dungeon->OnActorDictUpdate(actor, key);
    return 0;
}

int LuaDungeonSetDataString(lua_State* state) {
    return SetDungeonData(state, [](CDungeon& d, const char* key, const Args& a) { d.SetDataString(key, a.Text(2)); });
}
// A fraction is cut before storing: 2.75 is kept as 2, and a value that is no number as 0.
int LuaDungeonSetDataInt(lua_State* state) {
    return SetDungeonData(state, [](CDungeon& d, const char* key, const Args& a) { d.SetDataInt(key, a.Int(2)); });
}
int LuaDungeonSetDataFloat(lua_State* state) {
    return SetDungeonData(state, [](CDungeon& d, const char* key, const Args& a) { d.SetDataFloat(key, a.Float(2)); });
}
int LuaDungeonActorSetDataString(lua_State* state) {
    return SetActorData(state, [](SDungeonActor& d, const char* key, const Args& a) { d.SetDataString(key, a.Text(2)); });
}
int LuaDungeonActorSetDataInt(lua_State* state) {
    return SetActorData(state, [](SDungeonActor& d, const char* key, const Args& a) { d.SetDataInt(key, a.Int(2)); });
}
int LuaDungeonActorSetDataFloat(lua_State* state) {
    return SetActorData(state, [](SDungeonActor& d, const char* key, const Args& a) { d.SetDataFloat(key, a.Float(2)); });
}

// Separates two cases for the script: nil means no dungeon or no key, while "" means the key is
// absent or holds something other than text.
int LuaDungeonGetDataString(lua_State* state) {
    const Args args(state, 2);
    CDungeon* dungeon = DungeonOf(state, args);
    const char* key = args.Text(1);
    if (!dungeon || !key) {
        lua_pushnil(state);
        return 1;
    }
    const std::string text = dungeon->GetDataString(key);
    // Lua makes its own copy, so the local string may go away on return. Passing the length keeps
    // the text whole even with a zero byte in it.
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}
int LuaDungeonGetDataInt(lua_State* state) {
    const Args args(state, 2);
    CDungeon* dungeon = DungeonOf(state, args);
    const char* key = args.Text(1);
    return PushInt(state, dungeon && key ? dungeon->GetDataInt(key) : 0);
}
// Pushes the number itself, since PushInt would lose the fraction.
int LuaDungeonGetDataFloat(lua_State* state) {
    const Args args(state, 2);
    CDungeon* dungeon = DungeonOf(state, args);
    const char* key = args.Text(1);
    lua_pushnumber(state, dungeon && key ? lua_Number(dungeon->GetDataFloat(key)) : 0.0);
    return 1;
}

// Follows the rule of the dungeon getter: nil when the actor or key is missing, "" when the actor
// has no text under the key.
int LuaDungeonActorGetDataString(lua_State* state) {
    const Args args(state, 2);
    CDungeon* dungeon = nullptr;
    const SDungeonActor* actor = ActorOf(state, args, &dungeon);
    const char* key = args.Text(1);
    if (!actor || !key) {
        lua_pushnil(state);
        return 1;
    }
    const std::string text = actor->GetDataString(key);
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}
// The answer 0 can mean a stored 0, an absent key, or a creature that has no actor record.
int LuaDungeonActorGetDataInt(lua_State* state) {
    const Args args(state, 2);
    CDungeon* dungeon = nullptr;
    const SDungeonActor* actor = ActorOf(state, args, &dungeon);
    const char* key = args.Text(1);
    return PushInt(state, actor && key ? actor->GetDataInt(key) : 0);
}
int LuaDungeonActorGetDataFloat(lua_State* state) {
    const Args args(state, 2);
    CDungeon* dungeon = nullptr;
    const SDungeonActor* actor = ActorOf(state, args, &dungeon);
    const char* key = args.Text(1);
    lua_pushnumber(state, actor && key ? lua_Number(actor->GetDataFloat(key)) : 0.0);
    return 1;
}

// One row of the binding table: the global name a script calls and the closure body behind it.
struct SFunction {
    const char* name;
    lua_CFunction function;
};

// In the order the scripts expect them bound.
constexpr SFunction FUNCTIONS[] = {
    {"RegisterDungeonEvent", &LuaRegisterDungeonEvent},
    {"UnRegisterDungeonEvent", &LuaUnRegisterDungeonEvent},
    {"DungeonFactionGetActorCount", &LuaDungeonFactionGetActorCount},
    {"DungeonFactionGetActor", &LuaDungeonFactionGetActor},
    {"DungeonFactionGetAliveMassesCount", &LuaDungeonFactionGetAliveMassesCount},
    {"DungeonFactionReceiveMsg", &LuaDungeonFactionReceiveMsg},
    {"DungeonGetBeginTime", &LuaDungeonGetBeginTime},
    {"DungeonGetEndTime", &LuaDungeonGetEndTime},
    {"DungeonIsTrainMode", &LuaDungeonIsTrainMode},
    {"DungeonSetDataString", &LuaDungeonSetDataString},
    {"DungeonSetDataInt", &LuaDungeonSetDataInt},
    {"DungeonSetDataFloat", &LuaDungeonSetDataFloat},
    {"DungeonGetDataString", &LuaDungeonGetDataString},
    {"DungeonGetDataInt", &LuaDungeonGetDataInt},
    {"DungeonGetDataFloat", &LuaDungeonGetDataFloat},
    {"DungeonActorSetDataString", &LuaDungeonActorSetDataString},
    {"DungeonActorSetDataInt", &LuaDungeonActorSetDataInt},
    {"DungeonActorSetDataFloat", &LuaDungeonActorSetDataFloat},
    {"DungeonActorGetDataString", &LuaDungeonActorGetDataString},
    {"DungeonActorGetDataInt", &LuaDungeonActorGetDataInt},
    {"DungeonActorGetDataFloat", &LuaDungeonActorGetDataFloat},
};
// Stops the build when a row is added or dropped without adjusting the number.
static_assert(std::size(FUNCTIONS) == 21);

}  // namespace

// Binds the table into one script state and does nothing without a script or state. The closures
// keep the bare system pointer, so the system must outlive any later call from that script.
// Existing globals of the same names are replaced.
void RegisterDungeonScriptFunctions(qv_base::QvLuaScript* script, CGsDungeon* system) {
    lua_State* state = script ? script->GetState() : nullptr;
    if (!state) return;
    for (const SFunction& f : FUNCTIONS) {
        lua_pushlightuserdata(state, system);
        // Takes the pointer just pushed as the closure's upvalue and leaves the closure in its
        // place; lua_setglobal then pops that, so the stack is level again after each round.
        lua_pushcclosure(state, f.function, 1);
        lua_setglobal(state, f.name);
    }
}
