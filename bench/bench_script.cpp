// Calls per second into a small Lua function: through the signature
// interface with literal texts (as game code calls it), the same with the
// name and signature in buffers (compared on every call), and the same call
// written against the raw Lua C API, the anchor: the signature interface is
// meant to stay at 0.9x the raw calls or better.
#include "qv_script.h"

extern "C" {
#include <lua.h>
}

#include <benchmark/benchmark.h>

using namespace qv_base;

namespace {

constexpr const char SOURCE[] = "function damage(attack, defence, scale) return (attack - defence) * scale, attack > defence end";

void BM_CallBySignature(benchmark::State& state) {
    QvLuaScript script;
    if (!script.DoString(SOURCE)) state.SkipWithError("script did not load");
    int attack = 0;
    double result = 0;
    int hit = 0;
    for (auto _ : state) {
        if (script.CallFunction("damage", "iid:db", ++attack & 1023, 100, 1.5, &result, &hit)) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_CallBySignature);

void BM_CallBySignatureFromBuffers(benchmark::State& state) {
    QvLuaScript script;
    if (!script.DoString(SOURCE)) state.SkipWithError("script did not load");
    char name[] = "damage";
    char signature[] = "iid:db";
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(signature);
    int attack = 0;
    double result = 0;
    int hit = 0;
    for (auto _ : state) {
        if (script.CallFunction(name, signature, ++attack & 1023, 100, 1.5, &result, &hit)) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_CallBySignatureFromBuffers);

void BM_CallRawApi(benchmark::State& state) {
    QvLuaScript script;
    if (!script.DoString(SOURCE)) state.SkipWithError("script did not load");
    lua_State* L = script.GetState();
    int attack = 0;
    double result = 0;
    int hit = 0;
    for (auto _ : state) {
        lua_getglobal(L, "damage");
        lua_pushnumber(L, ++attack & 1023);
        lua_pushnumber(L, 100);
        lua_pushnumber(L, 1.5);
        if (lua_pcall(L, 3, 2, 0) != 0) {
            state.SkipWithError("call failed");
            break;
        }
        result = lua_tonumber(L, -2);
        hit = lua_toboolean(L, -1);
        lua_pop(L, 2);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_CallRawApi);

}  // namespace
