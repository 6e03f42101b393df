#include "script_binding.h"

extern "C" {
#include <lua.h>
}

#include <cstring>

namespace game_script {

void PushFunctionClosure(lua_State* state, qv_base::qv_lua::DispatchFunction dispatcher, const void* fn,
                         size_t fnSize, int extra) {
    void* block = lua_newuserdata(state, fnSize);
    std::memcpy(block, fn, fnSize);
    // The address is upvalue 1, below the values the caller pushed.
    if (extra > 0) lua_insert(state, -(extra + 1));
    lua_pushcclosure(state, dispatcher, extra + 1);
}

}  // namespace game_script
