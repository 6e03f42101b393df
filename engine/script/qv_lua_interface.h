#pragma once
// Glue between C++ and Lua states: reading stack values into QvScriptValue,
// and the per-signature dispatchers through which scripts call C functions.
// A dispatcher converts the last N arguments, calls the function and pushes
// its result; an exception thrown by the function becomes a Lua error with its
// text and never unwinds through Lua's C frames.
#include "qv_script_value.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

struct lua_State;

namespace qv_base {

// Status codes of the readers.
enum : int32_t { QV_SCRIPT_OK = 0, QV_SCRIPT_NOT_READ = 1, QV_SCRIPT_BAD_INDEX = 3, QV_SCRIPT_BAD_ARGUMENT = 0xFFFF };

// Reads the value at a stack index: 0 with the out set (nil, functions, light
// userdata and threads answer 0 and leave the out unchanged), 3 for an index
// outside the stack or an unreadable table, 0xFFFF for a null out.
int32_t qvLuaToValue(lua_State* state, int index, QvScriptValue* out);

namespace qv_lua {

using DispatchFunction = int (*)(lua_State*);
// Stores fn (pointer-sized) in a full userdata as the closure's last upvalue
// over `upvalues` values the caller pushed, and sets the global `name`.
bool Register(lua_State* state, const char* name, DispatchFunction dispatcher, const void* fn, size_t fnSize,
              int upvalues);
// The function pointer stored by Register.
void ReadFunction(lua_State* state, void* fn, size_t fnSize);
int GetTop(lua_State* state);
void PushNumber(lua_State* state, double number);
void PushBool(lua_State* state, bool value);
void PushString(lua_State* state, const char* text);
// A pointer travels as a light userdata; null as nil.
void PushPointer(lua_State* state, const void* pointer);
// lua_checkstack.
bool CheckStack(lua_State* state, int slots);

// Lua's own functions and numbers that a call by signature uses, so that its
// template calls them with no function of ours in between, as a call written
// against Lua's API does, while this header stays free of Lua's. Filled in,
// and checked against Lua's header, in qv_lua_interface.cpp.
struct CallApi {
    void (*pushNumber)(lua_State*, double);
    void (*pushBoolean)(lua_State*, int);
    void (*pushString)(lua_State*, const char*);
    void (*pushLightUserData)(lua_State*, void*);
    void (*pushNil)(lua_State*);
    void (*rawGetI)(lua_State*, int, int);
    void (*getTable)(lua_State*, int);
    int (*pcall)(lua_State*, int, int, int);
    int (*type)(lua_State*, int);
    double (*toNumber)(lua_State*, int);
    int (*toBoolean)(lua_State*, int);
    void (*setTop)(lua_State*, int);
};
extern const CallApi CALL_API;
constexpr int REGISTRY_INDEX = -10000;   // LUA_REGISTRYINDEX
constexpr int GLOBALS_INDEX = -10002;    // LUA_GLOBALSINDEX
constexpr int NUMBER_TYPE = 3;           // LUA_TNUMBER

// Results of a call by signature. A number result is a number only:
// anything else, a numeric text too, reads as 0 (the caller checks its type);
// an int result is the number truncated, 0 outside the int range or for
// NaN; an unsigned one wraps through 64 bits, 0 far outside.
// The conversions truncate toward zero, so the bounds test the number itself
// (NaN fails them): a number whose whole part fits converts directly.
inline int NumberToInt(double number) {
    return (number > -2147483649.0 && number < 2147483648.0) ? int(number) : 0;
}
// Doubles this large are whole: the bound is the whole part's.
inline unsigned NumberToUnsigned(double number) {
    return (number > -9.2e18 && number < 9.2e18) ? unsigned(uint64_t(int64_t(number))) : 0u;
}
// A pointer result (a negative index) is a light userdata, or the pointer a
// full userdata block holds; else null.
void* ResultPointer(lua_State* state, int index);
// An argument of a C function: as qvLuaToValue, and a light userdata gives a
// user-data value holding its pointer.
void ReadArgument(lua_State* state, int index, QvScriptValue& out);
// Raises a Lua error with the text (does not return).
[[noreturn]] int RaiseError(lua_State* state, const char* text);

template <class T>
T Convert(const QvScriptValue& v) {
    using U = std::remove_cv_t<std::remove_reference_t<T>>;
    U out{};
    if constexpr (std::is_same_v<U, bool>) {
        v.GetBool(out);
    } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
        v.GetFloat(out);
    } else if constexpr (std::is_same_v<U, const char*>) {
        v.GetString(out);
    } else if constexpr (std::is_same_v<U, std::string>) {
        v.GetText(out);
    } else if constexpr (std::is_same_v<U, uint32_t>) {
        v.GetDWord(out);
    } else if constexpr (std::is_same_v<U, int32_t> || std::is_same_v<U, int16_t> || std::is_same_v<U, int8_t>) {
        v.GetInt(out);
    } else if constexpr (std::is_pointer_v<U>) {
        void* p = nullptr;
        v.GetUserData(p);
        out = static_cast<U>(p);
    } else {
        static_assert(std::is_same_v<U, void>, "unsupported parameter type of a script function");
    }
    return out;
}

template <class R>
int PushResult(lua_State* state, const R& r) {
    if constexpr (std::is_same_v<R, bool>) {
        PushBool(state, r);
    } else if constexpr (std::is_arithmetic_v<R>) {
        PushNumber(state, double(r));
    } else if constexpr (std::is_same_v<R, const char*>) {
        PushString(state, r);
    } else if constexpr (std::is_same_v<R, std::string>) {
        PushString(state, r.c_str());
    } else if constexpr (std::is_pointer_v<R>) {
        PushPointer(state, r);
    } else {
        static_assert(std::is_same_v<R, void>, "unsupported result type of a script function");
    }
    return 1;
}

// Runs fn with converted arguments; answers the number of results, or -1 with
// the error text in `error` when the function threw.
template <class R, class... A, size_t... K>
int Invoke(lua_State* state, R (*fn)(A...), char* error, size_t errorSize, std::index_sequence<K...>) {
    if (!fn) {
        snprintf(error, errorSize, "script function without a target");
        return -1;
    }
    try {
        constexpr int count = int(sizeof...(A));
        const int top = GetTop(state);
        QvScriptValue values[count > 0 ? count : 1];
        for (int k = 0; k < count; ++k) {
            // Parameter k is the k-th of the last `count` values passed.
            if (top - count + k + 1 >= 1) ReadArgument(state, k - count, values[k]);
        }
        if constexpr (std::is_void_v<R>) {
            fn(Convert<A>(values[K])...);
            return 0;
        } else {
            const R r = fn(Convert<A>(values[K])...);
            return PushResult(state, r);
        }
    } catch (const char* text) {
        snprintf(error, errorSize, "%s", text ? text : "error");
    } catch (const std::exception& e) {
        snprintf(error, errorSize, "%s", e.what());
    } catch (...) {
        snprintf(error, errorSize, "unknown exception in a script function");
    }
    return -1;
}

template <class R, class... A>
int Dispatch(lua_State* state) {
    R (*fn)(A...) = nullptr;
    ReadFunction(state, &fn, sizeof fn);
    char error[512] = {};
    const int results = Invoke(state, fn, error, sizeof error, std::index_sequence_for<A...>{});
    if (results < 0) RaiseError(state, error);   // no C++ object with a destructor is alive here
    return results;
}

}  // namespace qv_lua
}  // namespace qv_base
