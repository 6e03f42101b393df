// Loads and runs arbitrary scripts, and hands arbitrary names to include and
// require, with files read from memory. The input is cut at lines "--" into
// the main chunk, a.lua, lib/b.lua and a package name. The state runs under a
// memory and an instruction budget, without the libraries that reach the
// disk or the pattern matcher (whose backtracking has no budget).
#include "qv_fuzz_files.h"
#include "qv_script.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::string, std::string>& Files() {
    static std::map<std::string, std::string> files;
    return files;
}

char* ReadFile(const char* name, size_t* length) {
    const auto it = Files().find(name);
    if (it == Files().end()) return nullptr;
    char* text = static_cast<char*>(malloc(it->second.size() + 1));
    memcpy(text, it->second.data(), it->second.size());
    text[it->second.size()] = 0;
    if (length) *length = it->second.size();
    return text;
}

void FreeFile(char* text) { free(text); }

struct Budget {
    lua_Alloc alloc = nullptr;
    void* user = nullptr;
    int64_t used = 0;   // since the budget was set; blocks made before count below zero
    int hooks = 0;
};

constexpr int64_t MAX_BYTES = int64_t(4) << 20;
constexpr int INSTRUCTIONS_PER_HOOK = 1000;
constexpr int MAX_HOOKS = 20;

void* LimitedAlloc(void* user, void* block, size_t oldSize, size_t newSize) {
    auto* budget = static_cast<Budget*>(user);
    const size_t old = block ? oldSize : 0;
    if (newSize > old && budget->used + int64_t(newSize - old) > MAX_BYTES) return nullptr;
    void* result = budget->alloc(budget->user, block, oldSize, newSize);
    if (result || newSize == 0) budget->used += int64_t(newSize) - int64_t(old);
    return result;
}

Budget* g_budget = nullptr;

void CountHook(lua_State* state, lua_Debug*) {
    if (++g_budget->hooks > MAX_HOOKS) luaL_error(state, "instruction budget spent");
}

void SetNil(lua_State* state, const char* name) {
    lua_pushnil(state);
    lua_setglobal(state, name);
}

// Calls include or require with the name under protection.
void CallWithName(lua_State* state, const char* function, const std::string& name) {
    lua_getglobal(state, function);
    lua_pushlstring(state, name.data(), name.size());
    if (lua_pcall(state, 1, 0, 0) != 0) lua_pop(state, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 4);
    Files().clear();
    if (pieces.size() > 1) Files()["a.lua"] = pieces[1];
    if (pieces.size() > 2) Files()["lib/b.lua"] = pieces[2];
    const std::string name = pieces.size() > 3 ? pieces[3] : "a";
    qv_base::qvLuaSetFileHooks(ReadFile, FreeFile);
    {
        Budget budget;
        g_budget = &budget;
        qv_base::QvLuaScript script;
        lua_State* state = script.GetState();
        budget.alloc = lua_getallocf(state, &budget.user);
        lua_setallocf(state, LimitedAlloc, &budget);
        lua_sethook(state, CountHook, LUA_MASKCOUNT, INSTRUCTIONS_PER_HOOK);
        for (const char* global : {"io", "os", "string", "loadfile", "dofile"}) SetNil(state, global);
        lua_pushstring(state, "?.lua;lib/?.lua");
        lua_setglobal(state, "LUA_PATH");

        const std::string& main = pieces[0];
        if (script.LoadBuffer(main.data(), main.size(), false, name.c_str())) (void)script.Run();
        lua_settop(state, 0);
        budget.hooks = 0;
        CallWithName(state, "require", name);
        budget.hooks = 0;
        CallWithName(state, "include", name);
        g_budget = nullptr;
    }
    qv_base::qvLuaSetFileHooks(nullptr, nullptr);
    return 0;
}
