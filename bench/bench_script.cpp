// Calls per second into small Lua functions: through the signature
// interface with literal texts (as game code calls it), the same with the
// name and signature in buffers (compared on every call), and each call
// written against the raw Lua C API, its anchor: the signature interface is
// meant to stay at 0.9x the raw calls or better. Both sides look the global
// up on every call, push the same values and read the same results; the
// signature side also checks that a number result is a number (a numeric
// text reads as 0 by its contract), which the raw reads do not.
#include "qv_script.h"

extern "C" {
#include <lua.h>
}

#include "bench_paired.h"

#include <benchmark/benchmark.h>

using namespace qv_base;

namespace {

constexpr const char SOURCE[] =
    "function damage(attack, defence, scale) return (attack - defence) * scale, attack > defence end "
    "function rank(level, name) return level * 2 + #name, level > 10 end";

// The raw anchors: the global looked up, the values pushed, the results
// read and popped. False when the call failed.
bool RawDamage(lua_State* L, int attack, double& result, int& hit) {
    lua_getglobal(L, "damage");
    lua_pushnumber(L, attack);
    lua_pushnumber(L, 100);
    lua_pushnumber(L, 1.5);
    if (lua_pcall(L, 3, 2, 0) != 0) {
        lua_pop(L, 1);   // the error
        return false;
    }
    result = lua_tonumber(L, -2);
    hit = lua_toboolean(L, -1);
    lua_pop(L, 2);
    return true;
}

bool RawRank(lua_State* L, int level, int& score, int& high) {
    lua_getglobal(L, "rank");
    lua_pushnumber(L, level);
    lua_pushstring(L, "sword");
    if (lua_pcall(L, 2, 2, 0) != 0) {
        lua_pop(L, 1);   // the error
        return false;
    }
    score = int(lua_tointeger(L, -2));
    high = lua_toboolean(L, -1);
    lua_pop(L, 2);
    return true;
}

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
        if (!RawDamage(L, ++attack & 1023, result, hit)) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_CallRawApi);

// Integers and a text in, an integer and a flag out: the shape of most game
// calls (event hooks with ids and names).
void BM_CallIntTextBySignature(benchmark::State& state) {
    QvLuaScript script;
    if (!script.DoString(SOURCE)) state.SkipWithError("script did not load");
    int level = 0;
    int score = 0;
    int high = 0;
    for (auto _ : state) {
        if (script.CallFunction("rank", "is:ib", ++level & 31, "sword", &score, &high)) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(score);
        benchmark::DoNotOptimize(high);
    }
}
BENCHMARK(BM_CallIntTextBySignature);

void BM_CallIntTextRawApi(benchmark::State& state) {
    QvLuaScript script;
    if (!script.DoString(SOURCE)) state.SkipWithError("script did not load");
    lua_State* L = script.GetState();
    int level = 0;
    int score = 0;
    int high = 0;
    for (auto _ : state) {
        if (!RawRank(L, ++level & 31, score, high)) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(score);
        benchmark::DoNotOptimize(high);
    }
}
BENCHMARK(BM_CallIntTextRawApi);

// The bytes the state's heap grew by over calls of work, the collector
// stopped meanwhile (and restarted after): 0 for a side that allocates
// nothing, whose calls then can never be the ones a collection step lands on.
template <class Work>
double LuaBytesPerCall(lua_State* L, Work& work, int calls) {
    lua_gc(L, LUA_GCSTOP, 0);
    const auto heap = [L] { return double(lua_gc(L, LUA_GCCOUNT, 0)) * 1024.0 + double(lua_gc(L, LUA_GCCOUNTB, 0)); };
    const double before = heap();
    for (int i = 0; i < calls; ++i) work();
    const double grown = heap() - before;
    lua_gc(L, LUA_GCRESTART, 0);
    return grown / calls;
}

// Each signature form and its raw anchor side by side in one run, on one
// state (goal: the signature call at 0.9x the raw call's speed or better).
// Arg 0: numbers with literal texts; 1: the same from buffers; 2: integers
// and a text. A batch is 4096 calls (some 200 us): the thread clock read
// between batches enters the kernel, and the calls right after pay for what
// that entry evicted; at 512 calls a batch that was a few per cent of the
// shorter side. Both sides run on the one state after a full collection,
// and each reports what it allocates per call (code_lua_bytes,
// anchor_lua_bytes: both 0, so no collection step lands on either).
void BM_CallAgainstRaw(benchmark::State& state) {
    QvLuaScript script;
    if (!script.DoString(SOURCE)) {
        state.SkipWithError("script did not load");
        return;
    }
    lua_State* L = script.GetState();
    char name[] = "damage";
    char signature[] = "iid:db";
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(signature);
    int n = 0;
    double result = 0;
    int score = 0;
    int flag = 0;
    bool failed = false;
    auto rawDamage = [&] {
        failed |= !RawDamage(L, ++n & 1023, result, flag);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(flag);
    };
    auto rawRank = [&] {
        failed |= !RawRank(L, ++n & 31, score, flag);
        benchmark::DoNotOptimize(score);
        benchmark::DoNotOptimize(flag);
    };
    auto damageLiteral = [&] {
        failed |= script.CallFunction("damage", "iid:db", ++n & 1023, 100, 1.5, &result, &flag) != nullptr;
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(flag);
    };
    auto damageBuffers = [&] {
        failed |= script.CallFunction(name, signature, ++n & 1023, 100, 1.5, &result, &flag) != nullptr;
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(flag);
    };
    auto rankLiteral = [&] {
        failed |= script.CallFunction("rank", "is:ib", ++n & 31, "sword", &score, &flag) != nullptr;
        benchmark::DoNotOptimize(score);
        benchmark::DoNotOptimize(flag);
    };
    constexpr int64_t BATCH = 4096;
    const auto pair = [&](auto& code, auto& anchor) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        code();   // the first call keeps the site; its name stays referenced
        state.counters["code_lua_bytes"] = LuaBytesPerCall(L, code, 1000);
        state.counters["anchor_lua_bytes"] = LuaBytesPerCall(L, anchor, 1000);
        qv_bench::RunPaired(state, BATCH, "x_raw_speed", qv_bench::PairRatio::SPEED, code, anchor);
    };
    switch (state.range(0)) {
        case 0: pair(damageLiteral, rawDamage); break;
        case 1: pair(damageBuffers, rawDamage); break;
        default: pair(rankLiteral, rawRank); break;
    }
    if (failed) state.SkipWithError("a call failed");
}
BENCHMARK(BM_CallAgainstRaw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
