// Reading Lua values and registering C functions.
#include "qv_lua_interface.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>

namespace qv_base {

namespace {

// Tables that nest deeper than this (or contain themselves) are refused.
constexpr int MAX_TABLE_DEPTH = 64;

// Chooses by the actual type, so the text "12" stays a string and is not read as a number. For a
// kind it does not read it returns false and leaves out untouched.
bool ReadScalar(lua_State* state, int index, QvScriptValue& out) {
    switch (lua_type(state, index)) {
        case LUA_TBOOLEAN: out.SetBool(lua_toboolean(state, index) != 0); return true;
        case LUA_TNUMBER: out.SetNumber(double(lua_tonumber(state, index))); return true;
        case LUA_TSTRING: {
            size_t length = 0;
            // lua_tolstring rewrites a number in place as a string, which would confuse lua_next
            // if done to a key. This case is reached for real strings only, so table keys keep
            // their type.
            const char* text = lua_tolstring(state, index, &length);
            // The explicit length keeps zero bytes inside the text.
            out.SetString(std::string(text, length));
            return true;
        }
        default: return false;
    }
}

// index must be absolute, because the pushed key and value would shift a relative one. Each level
// leaves the stack as it found it, on failure too.
bool ReadTable(lua_State* state, int index, QvScriptValue& out, int depth) {
    // The outermost table has depth 0, so 65 nested levels are read and the next is refused.
    if (depth > MAX_TABLE_DEPTH || !lua_checkstack(state, 3)) return false;
    QvScriptValue::Table table;
    lua_pushnil(state);
    while (lua_next(state, index) != 0) {
        QvScriptValue key;
        ReadScalar(state, -2, key);   // keys of other kinds stay of type none
        QvScriptValue value;
        if (lua_type(state, -1) == LUA_TTABLE) {
            if (!ReadTable(state, lua_gettop(state), value, depth + 1)) {
                // Drops the key and value of the unfinished lua_next step; the nested call has
                // already removed its own.
                lua_pop(state, 2);
                return false;
            }
        } else {
            ReadScalar(state, -1, value);
        }
        table[key] = std::move(value);
        // Removes the value but leaves the key, from which lua_next continues.
        lua_pop(state, 1);
    }
    out.SetTable(std::move(table));
    return true;
}

}  // namespace

int32_t qvLuaToValue(lua_State* state, int index, QvScriptValue* out) {
    if (!out) return QV_SCRIPT_BAD_ARGUMENT;
    if (!state) return QV_SCRIPT_BAD_INDEX;
    const int top = lua_gettop(state);
    // Also turns away pseudo-indices such as the registry's, which lie far below -top.
    if (index == 0 || index > top || index < -top) return QV_SCRIPT_BAD_INDEX;
    // With top 3, index -1 becomes 3.
    const int absolute = index > 0 ? index : top + index + 1;
    switch (lua_type(state, absolute)) {
        case LUA_TTABLE: {
            // Filled apart from out, so a table that fails halfway leaves the caller's value
            // unchanged.
            QvScriptValue value;
            if (!ReadTable(state, absolute, value, 0)) return QV_SCRIPT_BAD_INDEX;
            *out = std::move(value);
            return QV_SCRIPT_OK;
        }
        case LUA_TUSERDATA: {
            void* block = lua_touserdata(state, absolute);
            const size_t size = lua_objlen(state, absolute);
            if (!block || size < 4) return QV_SCRIPT_BAD_INDEX;
            void* pointer = nullptr;
            // With 8-byte pointers, a block of 4 to 7 bytes supplies its first 4 bytes and the
            // rest of pointer stays zero.
            memcpy(&pointer, block, size >= sizeof pointer ? sizeof pointer : 4);
            out->SetUserData(pointer);
            return QV_SCRIPT_OK;
        }
        default: ReadScalar(state, absolute, *out); return QV_SCRIPT_OK;
    }
}

namespace qv_lua {

bool Register(lua_State* state, const char* name, DispatchFunction dispatcher, const void* fn, size_t fnSize,
              int upvalues) {
    void* block = lua_newuserdata(state, fnSize);
    memcpy(block, fn, fnSize);
    // The function's block is always upvalue 1, below what the caller pushed.
    if (upvalues > 0) lua_insert(state, -(upvalues + 1));
    // Takes the block and the caller's values off the stack; lua_setglobal then takes the closure.
    lua_pushcclosure(state, dispatcher, upvalues + 1);
    lua_setglobal(state, name);
    return true;
}

// Works only inside a running closure made by Register, with the same fnSize. Without a block fn
// becomes null, which Invoke reports as an error.
void ReadFunction(lua_State* state, void* fn, size_t fnSize) {
    const void* block = lua_touserdata(state, lua_upvalueindex(1));
    if (block)
        memcpy(fn, block, fnSize);
    else
        memset(fn, 0, fnSize);
}

int GetTop(lua_State* state) { return lua_gettop(state); }
void PushNumber(lua_State* state, double number) { lua_pushnumber(state, lua_Number(number)); }
void PushBool(lua_State* state, bool value) { lua_pushboolean(state, value ? 1 : 0); }
void PushString(lua_State* state, const char* text) {
    if (text)
        lua_pushstring(state, text);
    else
        lua_pushnil(state);
}

void PushPointer(lua_State* state, const void* pointer) {
    if (pointer)
        lua_pushlightuserdata(state, const_cast<void*>(pointer));
    else
        lua_pushnil(state);
}

bool CheckStack(lua_State* state, int slots) { return lua_checkstack(state, slots) != 0; }

// Entries follow the field order of CallApi. Some share a signature, such as lua_type and
// lua_toboolean, so swapping them would still compile.
constinit const CallApi CALL_API = {
    &lua_pushnumber, &lua_pushboolean, &lua_pushstring, &lua_pushlightuserdata, &lua_pushnil, &lua_rawgeti,
    &lua_gettable,   &lua_pcall,       &lua_type,       &lua_tonumber,          &lua_toboolean, &lua_settop,
};
static_assert(REGISTRY_INDEX == LUA_REGISTRYINDEX && GLOBALS_INDEX == LUA_GLOBALSINDEX && NUMBER_TYPE == LUA_TNUMBER);

void* ResultPointer(lua_State* state, int index) {
    void* pointer = nullptr;
    // Handled here because qvLuaToValue answers OK for a light userdata without setting the value.
    if (lua_type(state, index) == LUA_TLIGHTUSERDATA) {
        pointer = lua_touserdata(state, index);
    } else if (lua_type(state, index) == LUA_TUSERDATA) {
        QvScriptValue value;
        if (qvLuaToValue(state, index, &value) == QV_SCRIPT_OK) value.GetUserData(pointer);
    }
    return pointer;
}

// The status is dropped, so an unreadable argument leaves out as the caller made it.
void ReadArgument(lua_State* state, int index, QvScriptValue& out) {
    if (lua_type(state, index) == LUA_TLIGHTUSERDATA)
        out.SetUserData(lua_touserdata(state, index));
    else
        qvLuaToValue(state, index, &out);
}

int RaiseError(lua_State* state, const char* text) {
    // Lua copies the text, so the caller's buffer may vanish when lua_error leaves its frame.
    lua_pushstring(state, text);
    lua_error(state);
    __builtin_unreachable();
}

}  // namespace qv_lua
}  // namespace qv_base
