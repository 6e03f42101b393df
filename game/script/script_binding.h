#pragma once
// The binding of the game's script functions: plain C functions of up to six
// parameters (32-bit integers, booleans, texts) returning nothing, a number
// or a text. Each signature has one dispatcher, a Lua C function whose single
// upvalue is a full userdata holding the function's address. A Lua call's
// last N values are the N parameters (surplus leading values are ignored);
// a missing or wrongly typed value gives 0, false or an empty text. A text
// parameter points into the call's value and lives for the call only; a
// text result is copied into Lua. Main thread only.
#include "qv_lua_interface.h"
#include "qv_script.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

struct lua_State;

namespace game_script {

// Pushes a C closure of the dispatcher over `extra` values the caller pushed
// and, as upvalue 1, a full userdata holding the function's address.
void PushFunctionClosure(lua_State* state, qv_base::qv_lua::DispatchFunction dispatcher, const void* fn,
                         size_t fnSize, int extra);

template <class T>
T ConvertParameter(const qv_base::QvScriptValue& value) {
    if constexpr (std::is_same_v<T, const char*>) {
        const char* text = "";   // the neutral text of a missing or mistyped value
        value.GetString(text);
        return text;
    } else {
        static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, bool>,
                      "a script function takes integers, booleans and texts");
        return qv_base::qv_lua::Convert<T>(value);
    }
}

template <class R, class... A, size_t... K>
int CallScriptFunction(lua_State* state, R (*fn)(A...), std::index_sequence<K...>) {
    constexpr int count = int(sizeof...(A));
    qv_base::QvScriptValue values[count > 0 ? count : 1];
    const int top = qv_base::qv_lua::GetTop(state);
    // Parameter k is the k-th of the last `count` values: with fewer values
    // the leading parameters stay neutral.
    for (int k = 0; k < count; ++k)
        if (top - count + k + 1 >= 1) qv_base::qv_lua::ReadArgument(state, k - count, values[k]);
    if constexpr (std::is_void_v<R>) {
        fn(ConvertParameter<A>(values[K])...);
        return 0;
    } else if constexpr (std::is_same_v<R, const char*>) {
        const char* text = fn(ConvertParameter<A>(values[K])...);
        qv_base::qv_lua::PushString(state, text ? text : "");
        return 1;
    } else {
        static_assert(std::is_same_v<R, int32_t>, "a script function answers nothing, a number or a text");
        qv_base::qv_lua::PushNumber(state, double(fn(ConvertParameter<A>(values[K])...)));
        return 1;
    }
}

// The dispatcher of one signature. The functions raise no Lua error; the
// values they read are destroyed before the dispatcher returns.
template <class R, class... A>
int ScriptFunctionDispatcher(lua_State* state) {
    R (*fn)(A...) = nullptr;
    qv_base::qv_lua::ReadFunction(state, &fn, sizeof fn);
    if (!fn) return 0;
    return CallScriptFunction(state, fn, std::index_sequence_for<A...>{});
}

// The closure of the function's dispatcher with extra + 1 upvalues.
template <class R, class... A>
void PushScriptFunction(lua_State* state, R (*fn)(A...), int extra) {
    PushFunctionClosure(state, &ScriptFunctionDispatcher<R, A...>, &fn, sizeof fn, extra);
}

// The global `name` of the script becomes the function (replacing any value).
template <class R, class... A>
void RegisterScriptFunction(qv_base::QvLuaScript* script, const char* name, R (*fn)(A...)) {
    if (script && name && fn)
        (void)qv_base::qv_lua::Register(script->GetState(), name, &ScriptFunctionDispatcher<R, A...>, &fn, sizeof fn, 0);
}

}  // namespace game_script
