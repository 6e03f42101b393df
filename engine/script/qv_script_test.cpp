#include "qv_script.h"

#include "qv_script_test_util.h"

#include "qv_log.h"
#include "qv_log_output.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

using namespace qv_base;
using qv_script_test::MapFiles;
using qv_script_test::RootLog;

namespace {

int Add(int a, int b) { return a + b; }
float Half(float x) { return x / 2; }
bool IsLong(const char* text) { return text && strlen(text) > 3; }
uint32_t Mask(uint32_t a) { return a & 0xFF00; }
int g_sideEffect = 0;
void Touch(int v) { g_sideEffect = v; }
int Boom(int) { qvThrowError("boom %d", 7); }
int Asserts() {
    QV_ASSERT(1 == 2);
    return 0;
}
struct Counter {
    int hits = 0;
};
Counter* Bump(Counter* counter, int by) {
    if (counter) counter->hits += by;
    return counter;
}

}  // namespace

TEST(QvLuaScript, ReadsGlobalsAndTables) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("n = 2.5 b = true t = {10, 20, 30} nest = {a = {x = 1}, [false] = 0, [true] = 1} "
                           "f = function() end s = 'str'"));
    QvScriptValue v;
    EXPECT_EQ(s.GetGlobal("n", &v), 0);
    EXPECT_EQ(v.GetNumber(), 2.5);
    EXPECT_EQ(s.GetGlobal("t", &v), 0);
    ASSERT_EQ(v.GetTableRef().size(), 3u);
    std::vector<double> values;
    for (const auto& [key, value] : v.GetTableRef()) values.push_back(value.GetNumber());
    EXPECT_EQ(values, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(s.GetGlobal("nest", &v), 0);
    const QvScriptValue* a = v.Find(QvScriptValue("a"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->Find(QvScriptValue("x")), nullptr);
    EXPECT_EQ(a->Find(QvScriptValue("x"))->GetNumber(), 1);
    ASSERT_NE(v.Find(QvScriptValue(false)), nullptr);

    QvScriptValue untouched(42);
    EXPECT_EQ(s.GetGlobal("f", &untouched), 1);
    EXPECT_EQ(s.GetGlobal("missing", &untouched), 1);
    EXPECT_EQ(untouched.GetNumber(), 42);
    EXPECT_EQ(s.GetGlobal(nullptr, &v), 0xFFFF);
    EXPECT_EQ(s.GetGlobalValue("s").GetStringRef(), "str");
    EXPECT_EQ(s.GetTop(), 0);
}

TEST(QvLuaScript, StackReadsAnswerTheirCodes) {
    QvLuaScript s;
    lua_State* L = s.GetState();
    lua_getglobal(L, "print");   // a function
    QvScriptValue v(7);
    EXPECT_EQ(qvLuaToValue(L, -1, &v), 0);
    EXPECT_EQ(v.GetNumber(), 7);
    EXPECT_EQ(qvLuaToValue(L, 2, &v), 3);
    EXPECT_EQ(qvLuaToValue(L, -2, &v), 3);
    EXPECT_EQ(qvLuaToValue(L, 0, &v), 3);
    EXPECT_EQ(qvLuaToValue(L, 1, nullptr), 0xFFFF);
    lua_settop(L, 0);
}

TEST(QvLuaScript, SelfReferencingTablesAreRefused) {
    RootLog log;
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("loop = {} loop.me = loop"));
    QvScriptValue v;
    EXPECT_EQ(s.GetGlobal("loop", &v), 1);
    EXPECT_EQ(s.GetGlobalValue("loop").GetType(), QvScriptValue::TYPE_NONE);
    EXPECT_NE(log.Text().find("loop"), std::string::npos);
    EXPECT_EQ(s.GetTop(), 0);
}

TEST(QvLuaScript, TellsWhetherAGlobalIsAFunction) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("function f() end value = 3 text = 'OnTick'"));
    EXPECT_TRUE(s.HasFunction("f"));
    EXPECT_TRUE(s.HasFunction("print"));   // a C function counts
    EXPECT_FALSE(s.HasFunction("value"));
    EXPECT_FALSE(s.HasFunction("text"));
    EXPECT_FALSE(s.HasFunction("missing"));
    EXPECT_FALSE(s.HasFunction(nullptr));
    EXPECT_EQ(s.GetTop(), 0);
}

TEST(QvLuaScript, CallsFunctionsBySignature) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("function add(a, b) return a + b end "
                           "function seven() return 1, 2, 3, 4, 5, 6, -1 end "
                           "function mix(b, d, s) return not b, d * 2, s .. '!', 'x', 3.75 end "
                           "function fails() error('bad thing') end"));
    int sum = 0;
    EXPECT_EQ(s.CallFunction("add", "ii:i", 2, 40, &sum), nullptr);
    EXPECT_EQ(sum, 42);
    unsigned u[7] = {};
    EXPECT_EQ(s.CallFunction("seven", ":uuuuuuu", &u[0], &u[1], &u[2], &u[3], &u[4], &u[5], &u[6]), nullptr);
    EXPECT_EQ(u[0], 1u);
    EXPECT_EQ(u[6], 0xFFFFFFFFu);
    int b = 5;
    double d = 0;
    const char* text = nullptr;
    float f = 0;
    int notNumber = 9;
    EXPECT_EQ(s.CallFunction("mix", "bds>bdsif", 1, 1.25, "hi", &b, &d, &text, &notNumber, &f), nullptr);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(d, 2.5);
    EXPECT_STREQ(text, "hi!");
    EXPECT_EQ(notNumber, 0);
    EXPECT_EQ(f, 3.75f);

    sum = 13;
    const char* error = s.CallFunction("nothing_here", "i:i", 1, &sum);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("call"), std::string::npos);
    EXPECT_EQ(sum, 13);
    error = s.CallFunction("fails", "");
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("bad thing"), std::string::npos);
    EXPECT_EQ(s.GetTop(), 0);
}

TEST(QvLuaScript, RegisteredFunctionsConvertArgumentsAndErrors) {
    QvLuaScript s;
    EXPECT_TRUE(s.RegisterFunction("Add", &Add));
    EXPECT_TRUE(s.RegisterFunction("Half", &Half));
    EXPECT_TRUE(s.RegisterFunction("IsLong", &IsLong));
    EXPECT_TRUE(s.RegisterFunction("Mask", &Mask));
    EXPECT_TRUE(s.RegisterFunction("Touch", &Touch));
    EXPECT_TRUE(s.RegisterFunction("Boom", &Boom));
    EXPECT_TRUE(s.RegisterFunction("Asserts", &Asserts));
    ASSERT_TRUE(s.DoString("r1 = Add(2, 3) r2 = Half(5) r3 = IsLong('abcd') r4 = IsLong('ab') "
                           "r5 = Mask(65535) r6 = Add('x', 4) r7 = Add(1) Touch(11) "
                           "ok, err = pcall(Boom, 1) ok2, err2 = pcall(Asserts)"));
    QvScriptValue v;
    const std::pair<const char*, double> numbers[] = {{"r1", 5}, {"r2", 2.5}, {"r5", 65280}, {"r6", 4}, {"r7", 1}};
    for (const auto& [name, expected] : numbers) {
        SCOPED_TRACE(name);
        ASSERT_EQ(s.GetGlobal(name, &v), 0);
        EXPECT_EQ(v.GetNumber(), expected);
    }
    ASSERT_EQ(s.GetGlobal("r3", &v), 0);
    EXPECT_TRUE(v.GetBoolValue());
    ASSERT_EQ(s.GetGlobal("r4", &v), 0);
    EXPECT_FALSE(v.GetBoolValue());
    EXPECT_EQ(g_sideEffect, 11);
    ASSERT_EQ(s.GetGlobal("err", &v), 0);
    EXPECT_EQ(v.GetStringRef(), "boom 7");
    ASSERT_EQ(s.GetGlobal("err2", &v), 0);
    EXPECT_NE(v.GetStringRef().find("Assert: 1 == 2"), std::string::npos);
}

TEST(QvLuaScript, PendingChunksRunOnce) {
    QvLuaScript s;
    const char text[] = "count = (count or 0) + 1";
    ASSERT_TRUE(s.LoadBuffer(text, sizeof text - 1, false));
    QvScriptValue v;
    EXPECT_EQ(s.GetGlobal("count", &v), 1);
    EXPECT_EQ(s.Run(), 0);
    EXPECT_EQ(s.Run(), 0);
    ASSERT_EQ(s.GetGlobal("count", &v), 0);
    EXPECT_EQ(v.GetNumber(), 1);
    EXPECT_EQ(s.GetTop(), 0);
}

TEST(QvLuaScript, SyntaxErrorsAreLoggedWithFileAndLine) {
    RootLog log;
    QvLuaScript s;
    s.SetName("script/broken.lua");
    const char text[] = "x = 1\ny = = 2\n";
    EXPECT_FALSE(s.LoadBuffer(text, sizeof text - 1, true));
    EXPECT_NE(log.Text().find("script/broken.lua:2:"), std::string::npos) << log.Text();
    EXPECT_EQ(s.GetTop(), 0);
}

TEST(QvLuaScript, IncludeRunsFilesFromTheFileSystemEveryTime) {
    MapFiles files;
    qv_script_test::HookFiles()["lib/helper.lua"] = "hits = (hits or 0) + 1";
    qv_script_test::HookFiles()["sub/deep.lua"] = "include('lib/helper')";
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("LUA_PATH = '?.lua' include('lib/helper') include('sub/deep')"));
    QvScriptValue v;
    ASSERT_EQ(s.GetGlobal("hits", &v), 0);
    EXPECT_EQ(v.GetNumber(), 2);

    ASSERT_TRUE(s.DoString("_LOADED['lib/helper'] = true include('lib/helper')"));
    ASSERT_EQ(s.GetGlobal("hits", &v), 0);
    EXPECT_EQ(v.GetNumber(), 2);

    // Only the first path component is tried.
    qv_script_test::HookFiles()["second/only.lua"] = "x = 1";
    ASSERT_TRUE(s.DoString("LUA_PATH = 'first/?.lua;second/?.lua' ok, err = pcall(include, 'only')"));
    ASSERT_EQ(s.GetGlobal("err", &v), 0);
    EXPECT_NE(v.GetStringRef().find("could not load package"), std::string::npos);

    // require tries every component, once.
    ASSERT_TRUE(s.DoString("require('only') require('only')"));
    ASSERT_TRUE(s.DoString("ok, err = pcall(include, '../outside') ok2, err2 = pcall(require, '/etc/passwd')"));
    ASSERT_EQ(s.GetGlobal("err", &v), 0);
    EXPECT_NE(v.GetStringRef().find("leaves the game directory"), std::string::npos);
    ASSERT_EQ(s.GetGlobal("ok2", &v), 0);
    EXPECT_FALSE(v.GetBoolValue());
}

TEST(QvLuaScript, IncludeReadsThroughTheEngineFileSystem) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(testing::TempDir()) / "qv_script_include";
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "part.lua") << "answer = 41 + 1";
    QvLuaScript s;
    const std::string code = "LUA_PATH = '" + dir.string() + "/?.lua' include('sub/part')";
    ASSERT_TRUE(s.DoString(code.c_str()));
    QvScriptValue v;
    ASSERT_EQ(s.GetGlobal("answer", &v), 0);
    EXPECT_EQ(v.GetNumber(), 42);

    // require finds the file through its second component without logging the first miss.
    RootLog log;
    const std::string viaRequire =
        "answer = 0 LUA_PATH = '" + dir.string() + "/?;" + dir.string() + "/?.lua' require('sub/part')";
    ASSERT_TRUE(s.DoString(viaRequire.c_str()));
    ASSERT_EQ(s.GetGlobal("answer", &v), 0);
    EXPECT_EQ(v.GetNumber(), 42);
    EXPECT_EQ(log.Text(), "");
    fs::remove_all(dir);
}

// A precompiled chunk that sets the global "hacked" when it runs.
std::string PrecompiledChunk() {
    lua_State* state = luaL_newstate();
    std::string bytes;
    if (luaL_loadstring(state, "hacked = true") == 0) {
        lua_dump(
            state,
            [](lua_State*, const void* p, size_t n, void* out) {
                static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
                return 0;
            },
            &bytes);
    }
    lua_close(state);
    return bytes;
}

TEST(QvLuaScript, PrecompiledChunksAreRefusedEverywhere) {
    namespace fs = std::filesystem;
    const std::string chunk = PrecompiledChunk();
    ASSERT_EQ(chunk.compare(0, 4, "\x1bLua"), 0);
    const fs::path dir = fs::path(testing::TempDir()) / "qv_script_precompiled";
    fs::create_directories(dir);
    const std::string plainFile = (dir / "plain.luac").string();
    const std::string hashFile = (dir / "hash.luac").string();
    std::ofstream(plainFile, std::ios::binary) << chunk;
    std::ofstream(hashFile, std::ios::binary) << "#!/usr/bin/lua\n" << chunk;

    // Loaders of the engine: each refuses and logs why.
    struct Case {
        const char* what;
        std::function<bool(QvLuaScript&)> load;
    };
    const std::vector<Case> engineCases = {
        {"LoadBuffer run", [&](QvLuaScript& s) { return s.LoadBuffer(chunk.data(), chunk.size(), true); }},
        {"LoadBuffer", [&](QvLuaScript& s) { return s.LoadBuffer(chunk.data(), chunk.size(), false) && s.Run() == 0; }},
        {"DoString", [&](QvLuaScript& s) { return s.DoString(chunk.c_str()); }},
        {"LoadFile", [&](QvLuaScript& s) { return s.LoadFile(plainFile.c_str(), true); }},
        {"LoadFile after #", [&](QvLuaScript& s) { return s.LoadFile(hashFile.c_str(), false) && s.Run() == 0; }},
        {"DoFile", [&](QvLuaScript& s) { return s.DoFile(hashFile.c_str()); }},
    };
    for (const Case& c : engineCases) {
        RootLog log;
        QvLuaScript s;
        EXPECT_FALSE(c.load(s)) << c.what;
        QvScriptValue v;
        EXPECT_NE(s.GetGlobal("hacked", &v), 0) << c.what;
        EXPECT_NE(log.Text().find("precompiled chunks are refused"), std::string::npos) << c.what << log.Text();
    }

    // Loaders a script can call: they answer nil and the refusal, or raise it.
    MapFiles files;
    qv_script_test::HookFiles()["evil.lua"] = chunk;
    const std::string quotedPlain = "'" + plainFile + "'";
    const std::vector<std::string> scriptCases = {
        "f, err = loadstring(bytes)",
        "local sent = false f, err = load(function() if sent then return nil end sent = true return bytes end)",
        "f, err = loadfile(" + quotedPlain + ")",
        "ok, err = pcall(dofile, " + quotedPlain + ")",
        "LUA_PATH = '?.lua' ok, err = pcall(include, 'evil')",
        "LUA_PATH = '?.lua' ok, err = pcall(require, 'evil')",
    };
    for (const std::string& code : scriptCases) {
        QvLuaScript s;
        s.PushString(chunk);
        lua_setglobal(s.GetState(), "bytes");
        ASSERT_TRUE(s.DoString((code + " if f then f() end").c_str())) << code << s.GetLastError();
        QvScriptValue v;
        EXPECT_NE(s.GetGlobal("hacked", &v), 0) << code;
        ASSERT_EQ(s.GetGlobal("err", &v), 0) << code;
        EXPECT_NE(v.GetStringRef().find("precompiled chunks are refused"), std::string::npos) << code;
    }
    fs::remove_all(dir);
}

TEST(QvLuaScript, SourceLoadersKeepTheirBehaviour) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(testing::TempDir()) / "qv_script_source";
    fs::create_directories(dir);
    const std::string file = (dir / "tool.lua").string();
    // A first line starting with '#' is skipped and still counts.
    std::ofstream(file) << "#!/usr/bin/lua\nvalue = 6 * 7\nerror('line three')\n";
    RootLog log;
    QvLuaScript s;
    EXPECT_FALSE(s.DoFile(file.c_str()));
    QvScriptValue v;
    ASSERT_EQ(s.GetGlobal("value", &v), 0);
    EXPECT_EQ(v.GetNumber(), 42);
    EXPECT_NE(s.GetLastError().find("tool.lua:3:"), std::string::npos) << s.GetLastError();

    EXPECT_FALSE(s.LoadFile((dir / "missing.lua").string().c_str(), true));
    EXPECT_NE(s.GetLastError().find("cannot open"), std::string::npos) << s.GetLastError();

    ASSERT_TRUE(s.DoString("a = loadstring('return 1 + 1')() "
                           "local parts, i = {'return ', '2 ', '* 3'}, 0 "
                           "b = load(function() i = i + 1 return parts[i] end)() "
                           "c, cerr = loadstring('return +', 'named')"))
        << s.GetLastError();
    ASSERT_EQ(s.GetGlobal("a", &v), 0);
    EXPECT_EQ(v.GetNumber(), 2);
    ASSERT_EQ(s.GetGlobal("b", &v), 0);
    EXPECT_EQ(v.GetNumber(), 6);
    ASSERT_EQ(s.GetGlobal("cerr", &v), 0);
    EXPECT_EQ(v.GetStringRef().rfind("[string \"named\"]:1:", 0), 0u) << v.GetStringRef();
    fs::remove_all(dir);
}

TEST(QvLuaScript, LibrariesAreTheSafeSet) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("has_execute = os.execute ~= nil has_popen = io.popen ~= nil has_debug = debug ~= nil "
                           "has_loadlib = loadlib ~= nil or package ~= nil has_time = os.time ~= nil "
                           "co = coroutine.create(function() end) "
                           "e1 = ext.ls(1, 33) e2 = ext.rs(4294967295, 28) e3 = ext.x(5, 3) e4 = ext.a(6, 3) "
                           "e5 = ext.o(4, 1) e6 = ext.ua(4294967295, 2) ma = ext.ma"));
    QvScriptValue v;
    for (const char* name : {"has_execute", "has_popen", "has_debug", "has_loadlib"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(s.GetGlobal(name, &v), 0);
        EXPECT_FALSE(v.GetBoolValue());
    }
    ASSERT_EQ(s.GetGlobal("has_time", &v), 0);
    EXPECT_TRUE(v.GetBoolValue());
    const std::pair<const char*, double> ext[] = {{"e1", 2}, {"e2", 15}, {"e3", 6}, {"e4", 2}, {"e5", 5}, {"e6", 1}};
    for (const auto& [name, expected] : ext) {
        SCOPED_TRACE(name);
        ASSERT_EQ(s.GetGlobal(name, &v), 0);
        EXPECT_EQ(v.GetNumber(), expected);
    }
    EXPECT_EQ(s.GetGlobal("ma", &v), 1);
}

TEST(QvLuaScript, UserDataGlobals) {
    QvLuaScript s;
    lua_State* L = s.GetState();
    int target = 0;
    void** block = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *block = &target;
    lua_setglobal(L, "ud");
    void* out = nullptr;
    EXPECT_EQ(s.GetGlobalUserData("ud", &out), 0);
    EXPECT_EQ(out, &target);
    EXPECT_EQ(s.GetGlobalUserData("print", &out), 1);
    EXPECT_EQ(s.GetGlobalUserData(nullptr, &out), 0xFFFF);
    EXPECT_EQ(s.GetTop(), 0);
}

TEST(QvLuaScript, PointersTravelAsLightUserData) {
    QvLuaScript s;
    ASSERT_TRUE(s.RegisterFunction("Bump", &Bump));
    ASSERT_TRUE(s.DoString("function twice(p) local q = Bump(p, 1) return Bump(q, 10), type(q) end "
                           "function echo(p) return p end"));
    Counter counter;
    void* back = nullptr;
    const char* kind = nullptr;
    EXPECT_EQ(s.CallFunction("twice", "p:ps", &counter, &back, &kind), nullptr);
    EXPECT_EQ(counter.hits, 11);
    EXPECT_EQ(back, &counter);
    EXPECT_STREQ(kind, "userdata");

    // Null goes in as nil and comes back as null; a non-pointer result reads as null.
    back = &counter;
    EXPECT_EQ(s.CallFunction("twice", "p:p", nullptr, &back), nullptr);
    EXPECT_EQ(back, nullptr);
    back = &counter;
    EXPECT_EQ(s.CallFunction("echo", "i:p", 5, &back), nullptr);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(s.GetTop(), 0);
}

TEST(QvLuaScript, BadSignaturesAreRefusedBeforeTheCall) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("calls = 0 function f() calls = calls + 1 return 1 end"));
    int out = 7;
    for (const char* signature : {"x:i", "i:q", "i::i"}) {
        SCOPED_TRACE(signature);
        const char* error = s.CallFunction("f", signature, 1, &out);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(std::string(error).find("bad signature"), std::string::npos);
    }
    EXPECT_EQ(out, 7);
    QvScriptValue calls;
    ASSERT_EQ(s.GetGlobal("calls", &calls), 0);
    EXPECT_EQ(calls.GetNumber(), 0);
    EXPECT_EQ(s.GetTop(), 0);
}

// The shape of a signature is kept per text: a buffer that says something
// else the next time is read anew, a call made from inside a call with texts
// not seen before (which grow the kept list) leaves the outer call's results
// right, and more texts than are kept still work.
QvLuaScript* g_pNestedScript = nullptr;
int CallInner(int depth) {
    // Texts the outer call has not used; "inner" reads its first argument only.
    int out = 0;
    const char* error = depth % 2 ? g_pNestedScript->CallFunction("inner", "iu>i", depth, 0u, &out)
                                  : g_pNestedScript->CallFunction("inner", "ib:i", depth, 1, &out);
    return error ? -1 : out;
}

TEST(QvLuaScript, SignaturesAreKeptByTheirText) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("function pair(a) return a, a * 2 end function inner(a) return a + 100 end "
                           "function outer(a) return a, nested(a), a + 1 end"));
    char signature[8];
    std::strcpy(signature, "i:ii");
    int a = 0, b = 0;
    ASSERT_EQ(s.CallFunction("pair", signature, 4, &a, &b), nullptr);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 8);
    std::strcpy(signature, "i:i");   // the same buffer, another text
    a = b = 0;
    ASSERT_EQ(s.CallFunction("pair", signature, 5, &a), nullptr);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 0);
    std::strcpy(signature, "i:q");
    EXPECT_NE(s.CallFunction("pair", signature, 5, &a), nullptr);

    g_pNestedScript = &s;
    ASSERT_TRUE(s.RegisterFunction("nested", &CallInner));
    int first = 0, middle = 0, last = 0;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(s.CallFunction("outer", "i:iii", 7 + round, &first, &middle, &last), nullptr);
        EXPECT_EQ(first, 7 + round);
        EXPECT_EQ(middle, 107 + round);
        EXPECT_EQ(last, 8 + round);
    }
    // Far more texts than the list keeps, then the first ones again.
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < 162; ++n) {
            std::string text = "i";
            for (int k = 0, code = n % 81; k < 4; ++k, code /= 3) text += "biu"[code % 3];
            text += n < 81 ? ":i" : ">i";
            int out = 0;
            ASSERT_EQ(s.CallFunction("inner", text.c_str(), n, 1, 2, 3, 4, &out), nullptr) << text;
            EXPECT_EQ(out, n + 100);
        }
    }
    g_pNestedScript = nullptr;
    EXPECT_EQ(s.GetTop(), 0);
}

// Texts with the same addresses and other value types share a slot: a call
// made from inside the called function with its caller's texts and other
// destination types replaces the caller's kept site, and the caller still
// writes each result by its own destination's type (a bool gets one byte, an
// int all four).
constexpr char PICK[] = "pick";
constexpr char PICK_SIGNATURE[] = "i:ib";
QvLuaScript* g_pPickScript = nullptr;
template <class Flag>
int PickInside(int n) {
    int value = 0;
    Flag flag = Flag(0x55);
    const char* error = g_pPickScript->CallFunction(PICK, PICK_SIGNATURE, n, &value, &flag);
    return error || flag != Flag(1) ? -1 : value + 1000;
}

TEST(QvLuaScript, ASiteReplacedDuringItsCallLeavesTheCallersResultsRight) {
    QvLuaScript s;
    g_pPickScript = &s;
    ASSERT_TRUE(s.RegisterFunction("insideBool", &PickInside<bool>));
    ASSERT_TRUE(s.RegisterFunction("insideInt", &PickInside<int>));
    ASSERT_TRUE(s.DoString("function pick(n) if n == 1 then return insideBool(0), true "
                           "elseif n == 2 then return insideInt(0), true end return n, true end"));
    for (int round = 0; round < 3; ++round) {
        int value = -1;
        int wide = 0x55555555;
        // The first call keeps the site; the second finds it, and the call
        // inside replaces it.
        for (const int n : {0, 1}) {
            ASSERT_EQ(s.CallFunction(PICK, PICK_SIGNATURE, n, &value, &wide), nullptr);
            EXPECT_EQ(value, n * 1000);
            EXPECT_EQ(wide, 1);
            wide = 0x55555555;
        }
        bool flag = false;
        for (const int n : {0, 2}) {
            ASSERT_EQ(s.CallFunction(PICK, PICK_SIGNATURE, n, &value, &flag), nullptr);
            EXPECT_EQ(value, n / 2 * 1000);
            EXPECT_TRUE(flag);
            flag = false;
        }
    }
    g_pPickScript = nullptr;
    EXPECT_EQ(s.GetTop(), 0);
}

// The same texts with values of other types, in turn, from literals and
// from buffers: each call pushes and writes by the types it hands over.
TEST(QvLuaScript, TheSameTextsServeEveryTypeTheirLettersTake) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("function describe(v) if type(v) == 'userdata' then return 'userdata' end "
                           "return type(v) .. ' ' .. tostring(v) end "
                           "function same(v) return v end"));
    enum class Shade : int8_t { Dark = -2 };
    char buffer[] = "buf";
    Counter counter;
    using Call = std::function<std::string(const char* name, const char* signature)>;
    auto describe = [&](auto value) -> Call {
        return [&s, value](const char* name, const char* signature) {
            const char* text = nullptr;
            const char* error = s.CallFunction(name, signature, value, &text);
            return std::string(error ? error : text ? text : "(null)");
        };
    };
    auto echo = [&](auto destination) -> Call {
        return [&s, destination](const char* name, const char* signature) {
            auto out = destination;
            const char* error = s.CallFunction(name, signature, 5, &out);
            if (error) return std::string(error);
            if constexpr (std::is_same_v<decltype(out), bool>)
                return std::string(out ? "true" : "false");
            else
                return std::to_string(out);
        };
    };
    const std::vector<std::tuple<std::string, std::string, Call, std::string>> cases = {
        {"describe", "d:s", describe(3), "number 3"},
        {"describe", "d:s", describe(2.5), "number 2.5"},
        {"describe", "d:s", describe(UINT64_MAX), "number 1.844674407371e+19"},
        {"describe", "d:s", describe(Shade::Dark), "number -2"},
        {"describe", "b:s", describe(int64_t(1) << 32), "boolean false"},
        {"describe", "b:s", describe(true), "boolean true"},
        {"describe", "s:s", describe("abc"), "string abc"},
        {"describe", "s:s", describe(nullptr), "nil nil"},
        {"describe", "p:s", describe(static_cast<char*>(buffer)), "userdata"},
        {"describe", "p:s", describe(&counter), "userdata"},
        {"describe", "p:s", describe(nullptr), "nil nil"},
        {"same", "i:b", echo(int(0x55555555)), "1"},
        {"same", "i:b", echo(false), "true"},
        {"same", "i:b", echo(0u), "1"},
    };
    // One buffer per text, so that every case of a text uses the same address.
    std::map<std::string, std::vector<char>> buffers;
    for (const auto& [name, signature, call, expected] : cases) {
        buffers.try_emplace(name, name.begin(), name.end() + 1);
        buffers.try_emplace(signature, signature.begin(), signature.end() + 1);
    }
    for (int round = 0; round < 3; ++round) {
        for (const auto& [name, signature, call, expected] : cases) {
            SCOPED_TRACE(signature + " " + expected);
            EXPECT_EQ(call(buffers[name].data(), buffers[signature].data()), expected);
            EXPECT_EQ(call(name.c_str(), signature.c_str()), expected);
        }
    }
    EXPECT_EQ(s.GetTop(), 0);
}

// Names are kept, not functions: a global replaced, removed or answered by
// the globals' metatable is found as it is at each call, a name buffer that
// changes is read again, and more names than are kept still all resolve.
TEST(QvLuaScript, FunctionNamesAreKeptByTheirTextNotTheirFunction) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("function f(a) return a + 1 end function g(a) return a + 2 end"));
    int out = 0;
    ASSERT_EQ(s.CallFunction("f", "i:i", 1, &out), nullptr);
    EXPECT_EQ(out, 2);
    ASSERT_TRUE(s.DoString("function f(a) return a * 10 end"));
    ASSERT_EQ(s.CallFunction("f", "i:i", 3, &out), nullptr);
    EXPECT_EQ(out, 30);
    char name[8];
    std::strcpy(name, "f");
    ASSERT_EQ(s.CallFunction(name, "i:i", 4, &out), nullptr);
    EXPECT_EQ(out, 40);
    std::strcpy(name, "g");   // the same buffer, another name
    ASSERT_EQ(s.CallFunction(name, "i:i", 4, &out), nullptr);
    EXPECT_EQ(out, 6);
    ASSERT_TRUE(s.DoString("f = nil"));
    EXPECT_NE(s.CallFunction("f", "i:i", 4, &out), nullptr);
    ASSERT_TRUE(s.DoString("setmetatable(_G, {__index = function(t, k) return function(a) return a - 1 end end})"));
    ASSERT_EQ(s.CallFunction("f", "i:i", 4, &out), nullptr);
    EXPECT_EQ(out, 3);
    ASSERT_TRUE(s.DoString("setmetatable(_G, nil) for n = 0, 199 do _G['h' .. n] = function(a) return a + n end end"));
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < 200; ++n) {
            const std::string fn = "h" + std::to_string(n);
            ASSERT_EQ(s.CallFunction(fn.c_str(), "i:i", 1000, &out), nullptr) << fn;
            EXPECT_EQ(out, 1000 + n);
        }
    }
    EXPECT_EQ(s.GetTop(), 0);
}

// A kept name or signature in a buffer is compared byte by byte: a change
// of any one byte, at every length a site keeps, is noticed on the next call,
// and so is a text cut shorter or made longer in the same buffer.
TEST(QvLuaScript, AChangeOfAnyByteOfAKeptBufferIsNoticed) {
    QvLuaScript s;
    // "a" repeated n times answers 1000 + n; the same with a "b" at place p answers p.
    ASSERT_TRUE(s.DoString("for n = 1, 32 do local base = string.rep('a', n) "
                           "_G[base] = function() return 1000 + n end "
                           "for p = 1, n do _G[base:sub(1, p - 1) .. 'b' .. base:sub(p + 1)] = function() return p - 1 end "
                           "end end"));
    char name[40] = {};
    int out = 0;
    for (int n = 1; n <= 31; ++n) {
        SCOPED_TRACE(n);
        std::memset(name, 0, sizeof name);
        std::memset(name, 'a', size_t(n));
        ASSERT_EQ(s.CallFunction(name, ":i", &out), nullptr);
        EXPECT_EQ(out, 1000 + n);
        for (int p = 0; p < n; ++p) {
            name[p] = 'b';
            ASSERT_EQ(s.CallFunction(name, ":i", &out), nullptr) << p;
            EXPECT_EQ(out, p);
            name[p] = 'a';
            ASSERT_EQ(s.CallFunction(name, ":i", &out), nullptr) << p;
            EXPECT_EQ(out, 1000 + n);
        }
        name[n - 1] = '\0';   // shorter
        if (n > 1) {
            ASSERT_EQ(s.CallFunction(name, ":i", &out), nullptr);
            EXPECT_EQ(out, 1000 + n - 1);
        }
        name[n - 1] = 'a';
        name[n] = 'a';   // longer
        ASSERT_EQ(s.CallFunction(name, ":i", &out), nullptr);
        EXPECT_EQ(out, 1000 + n + 1);
        name[n] = '\0';
    }
    // Each letter of a signature of ten: an 'i' that becomes a 'b' pushes a boolean.
    ASSERT_TRUE(s.DoString("function kinds(...) local code = 0 for k = 1, select('#', ...) do "
                           "if type(select(k, ...)) == 'boolean' then code = code + 2 ^ (k - 1) end end return code end"));
    char signature[] = "iiiiiiii:i";
    for (int p = -1; p < 8; ++p) {
        if (p >= 0) signature[p] = 'b';
        ASSERT_EQ(s.CallFunction("kinds", signature, -1, -1, -1, -1, -1, -1, -1, -1, &out), nullptr) << p;
        EXPECT_EQ(out, p < 0 ? 0 : 1 << p);
        if (p >= 0) signature[p] = 'i';
    }
    EXPECT_EQ(s.GetTop(), 0);
}

TEST(QvLuaScript, EveryValueKindRoundTripsThroughACall) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("function same(...) return ... end "
                           "function kinds(...) local t = {} for i = 1, select('#', ...) do "
                           "t[i] = type((select(i, ...))) end return table.concat(t, ',') end"));
    int marker = 0;
    int b = -1;
    double d = 0;
    float f = 0;
    int i = 0;
    unsigned u = 0;
    const char* text = nullptr;
    void* p = nullptr;
    EXPECT_EQ(s.CallFunction("same", "bdfiusp:bdfiusp", 1, 2.5, double(0.25f), -3, 4000000000u, "txt", &marker, &b, &d,
                             &f, &i, &u, &text, &p),
              nullptr);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(i, -3);
    EXPECT_EQ(u, 4000000000u);
    EXPECT_STREQ(text, "txt");
    EXPECT_EQ(p, &marker);

    EXPECT_EQ(s.CallFunction("kinds", "bdfiusps>s", 0, 1.0, 1.0, 1, 1u, "x", &marker, nullptr, &text), nullptr);
    EXPECT_STREQ(text, "boolean,number,number,number,number,string,userdata,nil");
    EXPECT_EQ(s.GetTop(), 0);
}

// A text kept by address is read again when its bytes change: a shorter
// text in the same place is compared only up to its own end (the bytes past
// it are made unreadable under the address sanitizer), for the name as for
// the signature, and the longer texts work again afterwards.
void MarkUnreadable(char* begin, size_t length) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(begin, length);
#else
    (void)begin;
    (void)length;
#endif
}
void MarkReadable(char* begin, size_t length) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(begin, length);
#else
    (void)begin;
    (void)length;
#endif
}

TEST(QvLuaScript, TextsSharingAnAddressAreReadAnew) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("function pair(a) return a, a * 2 end function one(a) return a + 1 end"));
    std::vector<char> block(64, 'z');
    char* name = block.data();
    char* signature = block.data() + 32;
    for (int round = 0; round < 2; ++round) {
        std::strcpy(name, "pair");
        std::strcpy(signature, "i:ii");
        int a = 0, b = 0;
        ASSERT_EQ(s.CallFunction(name, signature, 4, &a, &b), nullptr);
        EXPECT_EQ(a, 4);
        EXPECT_EQ(b, 8);
        std::strcpy(name, "one");
        std::strcpy(signature, "i:i");
        MarkUnreadable(name + 4, 28);
        MarkUnreadable(signature + 4, 28);
        a = b = 0;
        ASSERT_EQ(s.CallFunction(name, signature, 4, &a), nullptr);
        EXPECT_EQ(a, 5);
        EXPECT_EQ(b, 0);
        std::strcpy(signature, "i:q");   // a bad letter where a good text was
        EXPECT_NE(s.CallFunction(name, signature, 4, &a), nullptr);
        MarkReadable(name + 4, 28);
        MarkReadable(signature + 4, 28);
    }
    EXPECT_EQ(s.GetTop(), 0);
}

// Every letter gives the same through a literal and through a buffer, on a
// first call and on a repeated one; results of the wrong type read as the
// documented empty values.
TEST(QvLuaScript, LiteralAndBufferSignaturesAgree) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("function same(...) return ... end "
                           "function wrong() return 0, '12', nil, '7', {}, 3.5, 42, {} end "
                           "function edges() return 2.7, -2.7, 3e9, 0/0, -1, 5e18 end"));
    struct Results {
        int b = -1;
        double d = -1;
        float f = -1;
        int i = -1;
        unsigned u = 1;
        std::string text = "?";
        void* p = &text;
    };
    auto all = [&](const char* signature) {
        int marker = 0;
        Results r;
        const char* text = nullptr;
        EXPECT_EQ(s.CallFunction("same", signature, 1, 2.5, double(0.25f), -3, 4000000000u, "txt", &marker, &r.b, &r.d,
                                 &r.f, &r.i, &r.u, &text, &r.p),
                  nullptr);
        r.text = text ? text : "(null)";
        EXPECT_EQ(r.p, &marker);
        r.p = nullptr;
        return r;
    };
    auto wrong = [&](const char* signature) {
        Results r;
        const char* text = nullptr;
        const char* table = "set";
        EXPECT_EQ(s.CallFunction("wrong", signature, &r.b, &r.d, &r.f, &r.i, &r.u, &text, &r.p, &table), nullptr);
        r.text = std::string(text ? text : "(null)") + (table ? table : "(null)");
        return r;
    };
    const std::string allText = "bdfiusp:bdfiusp";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::vector<char> allBuffer(allText.begin(), allText.end() + 1);
        for (const Results& r : {all("bdfiusp:bdfiusp"), all(allBuffer.data())}) {
            EXPECT_EQ(r.b, 1);
            EXPECT_EQ(r.d, 2.5);
            EXPECT_EQ(r.f, 0.25f);
            EXPECT_EQ(r.i, -3);
            EXPECT_EQ(r.u, 4000000000u);
            EXPECT_EQ(r.text, "txt");
        }
        for (const Results& r : {wrong(":bdfiusps"), wrong(std::string(":bdfiusps").c_str())}) {
            EXPECT_EQ(r.b, 1);     // 0 is true in Lua
            EXPECT_EQ(r.d, 0.0);   // a numeric text is not a number
            EXPECT_EQ(r.f, 0.0f);
            EXPECT_EQ(r.i, 0);
            EXPECT_EQ(r.u, 0u);
            EXPECT_EQ(r.text, "3.5(null)");   // a number reads as its text, a table as null
            EXPECT_EQ(r.p, nullptr);
        }
        int truncated = 0, negative = 0, tooBig = 0, notANumber = 7;
        unsigned wrapped = 0, beyond = 9;
        ASSERT_EQ(s.CallFunction("edges", ":iiiiuu", &truncated, &negative, &tooBig, &notANumber, &wrapped, &beyond),
                  nullptr);
        EXPECT_EQ(truncated, 2);
        EXPECT_EQ(negative, -2);
        EXPECT_EQ(tooBig, 0);
        EXPECT_EQ(notANumber, 0);
        EXPECT_EQ(wrapped, 0xFFFFFFFFu);
        EXPECT_EQ(beyond, unsigned(uint64_t(int64_t(5e18))));
    }
    EXPECT_EQ(s.GetTop(), 0);
}

// Names and signatures longer than a kept site are read at every call and
// still work, with more values than a call plans on its own stack too; a long
// bad signature is refused as a short one is.
template <size_t... K>
const char* CallWithCount(QvLuaScript& s, const char* signature, int* sum, std::index_sequence<K...>) {
    return s.CallFunction("add", signature, int(K + 1)..., sum);
}

TEST(QvLuaScript, LongNamesAndSignaturesAreNotKeptButWork) {
    QvLuaScript s;
    const std::string name = "a_function_name_longer_than_any_kept_one";
    ASSERT_TRUE(s.DoString(("function " + name + "(...) local t = 0 for i = 1, select('#', ...) do "
                            "t = t + select(i, ...) end return t end add = " + name)
                               .c_str()));
    const std::string signature = std::string(30, 'i') + ":i";
    for (int round = 0; round < 3; ++round) {
        int sum = 0;
        ASSERT_EQ(s.CallFunction(name.c_str(), signature.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, &sum),
                  nullptr);
        EXPECT_EQ(sum, 465);
        const std::string bad = std::string(30, 'i') + ":x";
        const char* error = s.CallFunction(name.c_str(), bad.c_str(), 1);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(std::string(error).find("bad signature letter in '" + bad + "'"), std::string::npos);
        // Seventy arguments; then a result letter that the destination cannot take.
        const std::string many = std::string(70, 'i') + ":i";
        ASSERT_EQ(CallWithCount(s, many.c_str(), &sum, std::make_index_sequence<70>()), nullptr);
        EXPECT_EQ(sum, 70 * 71 / 2);
        const std::string wrong = std::string(70, 'i') + ":s";
        error = CallWithCount(s, wrong.c_str(), &sum, std::make_index_sequence<70>());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error), "value 71 does not fit letter 's' in '" + wrong + "'");
    }
    EXPECT_EQ(s.GetTop(), 0);
}

// A value whose C++ type cannot be what its letter says (or a missing one)
// refuses the call with its place named, before the function runs or a
// result is written; the stack is left as it was, every time.
TEST(QvLuaScript, ValuesThatDoNotFitTheirLettersAreRefused) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("calls = 0 function f(...) calls = calls + 1 return 1 end"));
    int out = 7;
    double number = 7;
    int64_t wide = 7;
    const int fixed = 7;
    const std::vector<std::pair<std::function<const char*()>, std::string>> cases = {
        {[&] { return s.CallFunction("f", "s:i", 5, &out); }, "value 1 does not fit letter 's' in 's:i'"},
        {[&] { return s.CallFunction("f", "i:i", "5", &out); }, "value 1 does not fit letter 'i' in 'i:i'"},
        {[&] { return s.CallFunction("f", "b:i", 2.5, &out); }, "value 1 does not fit letter 'b' in 'b:i'"},
        {[&] { return s.CallFunction("f", "d:i", "2.5", &out); }, "value 1 does not fit letter 'd' in 'd:i'"},
        {[&] { return s.CallFunction("f", "ip:i", 1, 7, &out); }, "value 2 does not fit letter 'p' in 'ip:i'"},
        {[&] { return s.CallFunction("f", "i:i", 1, &number); }, "value 2 does not fit letter 'i' in 'i:i'"},
        {[&] { return s.CallFunction("f", "i:d", 1, &out); }, "value 2 does not fit letter 'd' in 'i:d'"},
        {[&] { return s.CallFunction("f", "i:f", 1, &number); }, "value 2 does not fit letter 'f' in 'i:f'"},
        {[&] { return s.CallFunction("f", "i:s", 1, &out); }, "value 2 does not fit letter 's' in 'i:s'"},
        {[&] { return s.CallFunction("f", "i:i", 1, &wide); }, "value 2 does not fit letter 'i' in 'i:i'"},
        {[&] { return s.CallFunction("f", "i:i", 1, &fixed); }, "value 2 does not fit letter 'i' in 'i:i'"},
        {[&] { return s.CallFunction("f", "i:i", 1, out); }, "value 2 does not fit letter 'i' in 'i:i'"},
        {[&] { return s.CallFunction("f", "i:i", 1); }, "too few values for 'i:i'"},
        {[&] { return s.CallFunction("f", "ii"); }, "too few values for 'ii'"},
        // A bad letter is named before the values are looked at.
        {[&] { return s.CallFunction("f", "i:x", "5"); }, "bad signature letter in 'i:x'"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& [call, expected] : cases) {
            SCOPED_TRACE(expected);
            const char* error = call();
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(std::string(error), expected);
            EXPECT_EQ(s.GetLastError(), expected);
            EXPECT_EQ(s.GetTop(), 0);
        }
    }
    EXPECT_EQ(out, 7);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(wide, 7);
    QvScriptValue calls;
    ASSERT_EQ(s.GetGlobal("calls", &calls), 0);
    EXPECT_EQ(calls.GetNumber(), 0);
    // Values beyond the letters are not read, as before.
    EXPECT_EQ(s.CallFunction("f", "i:i", 1, &out, "extra", 2.5), nullptr);
    EXPECT_EQ(out, 1);
}

// Numbers of any C++ type take their letter's meaning: 'i' and 'u' the low
// 32 bits of an integer (as a C variadic int did), 'd' and 'f' the value;
// 'b' results also land in a bool, 'i' and 'u' results in either 32-bit type.
enum class Colour : uint8_t { Red = 3 };
TEST(QvLuaScript, ValuesTakeTheirLettersMeaning) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("function same(...) return ... end "
                           "function kinds(...) local t = {} for i = 1, select('#', ...) do "
                           "t[i] = tostring((select(i, ...))) end return table.concat(t, ',') end"));
    const char* text = nullptr;
    char buffer[] = "buf";
    const int64_t wide = (int64_t(1) << 32) + 5;
    ASSERT_EQ(s.CallFunction("kinds", "iudfibbs:s", wide, -1, 7, 0.25f, Colour::Red, true, short(0), buffer, &text),
              nullptr);
    EXPECT_STREQ(text, "5,4294967295,7,0.25,3,true,false,buf");

    bool yes = false, no = true;
    unsigned negative = 0;
    int big = 0;
    Counter counter;
    Counter* back = nullptr;
    ASSERT_EQ(s.CallFunction("same", "bbiup:bbiup", 1, 0, -3, 4000000000u, &counter, &yes, &no, &negative, &big, &back),
              nullptr);
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    EXPECT_EQ(negative, 0xFFFFFFFDu);
    EXPECT_EQ(big, int(4000000000u));
    EXPECT_EQ(back, &counter);
    EXPECT_EQ(s.GetTop(), 0);
}

// An error in the called function comes back as its text (or a fixed text
// for an error object that is not one) and leaves the caller's stack as it
// was: values below stay, the error object is gone, and the next call works.
TEST(QvLuaScript, ErrorsInTheCalledFunctionLeaveTheStackAsItWas) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("function raise(kind) "
                           "if kind == 1 then error('bad thing') elseif kind == 2 then error({}) "
                           "elseif kind == 3 then return nil + 1 end return 'fine', 2 end"));
    s.PushString("below");
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "bad thing"}, {2, "(error object is not a string)"}, {3, "attempt to perform arithmetic"}};
    for (const auto& [kind, expected] : cases) {
        SCOPED_TRACE(expected);
        const char* text = "unset";
        int n = -1;
        const char* error = s.CallFunction("raise", "i:si", kind, &text, &n);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(std::string(error).find(expected), std::string::npos) << error;
        EXPECT_STREQ(text, "unset");
        EXPECT_EQ(n, -1);
        ASSERT_EQ(s.GetTop(), 1);
        ASSERT_EQ(s.CallFunction("raise", "i:si", 0, &text, &n), nullptr);
        EXPECT_STREQ(text, "fine");
        EXPECT_EQ(n, 2);
        ASSERT_EQ(s.GetTop(), 1);
    }
    QvScriptValue below;
    ASSERT_EQ(s.GetValue(1, &below), 0);
    EXPECT_EQ(below.GetStringRef(), "below");
}

// Recursion to the limits: a Lua function that never stops, calls that
// re-enter through a C function until Lua refuses more nesting, and a C
// function whose frame is nearly full. Each fails with Lua's or our text and
// leaves every level's stack balanced.
QvLuaScript* g_pClimbScript = nullptr;
std::string g_climbError;
int g_climbDepth = 0;
bool g_climbBalanced = true;
int Climb(int depth) {
    g_climbDepth = std::max(g_climbDepth, depth);
    const int top = g_pClimbScript->GetTop();
    int out = 0;
    const char* error = g_pClimbScript->CallFunction("climb", "i:i", depth + 1, &out);
    if (g_pClimbScript->GetTop() != top) g_climbBalanced = false;
    if (error && g_climbError.empty()) g_climbError = error;
    return error ? depth : out;
}
// Called with thousands of arguments: a call needing more room than the frame
// has left is refused, a small one is served from the frame's own slots.
int Crowded(int last) {
    const int top = g_pClimbScript->GetTop();
    int sum = 0;
    const char* refused = g_pClimbScript->CallFunction("add", "iiiiiiiiiiiiiiiiiiii:i", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                                       11, 12, 13, 14, 15, 16, 17, 18, 19, 20, &sum);
    const bool refusedRight = refused && std::string(refused) == "too many arguments" && sum == 0;
    const char* error = g_pClimbScript->CallFunction("add", "ii:i", last, 3, &sum);
    return refusedRight && !error && g_pClimbScript->GetTop() == top ? sum : -1;
}

TEST(QvLuaScript, DeepRecursionFailsCleanly) {
    QvLuaScript s;
    g_pClimbScript = &s;
    ASSERT_TRUE(s.RegisterFunction("Climb", &Climb));
    ASSERT_TRUE(s.RegisterFunction("Crowded", &Crowded));
    ASSERT_TRUE(s.DoString("function down(n) return down(n + 1) + 1 end "
                           "function climb(n) return Climb(n) end "
                           "function add(...) local t = 0 for i = 1, select('#', ...) do t = t + select(i, ...) end "
                           "return t end "
                           "function crowd(n) local t = {} for i = 1, n do t[i] = i end return Crowded(unpack(t)) end"));
    int out = -1;
    const char* error = s.CallFunction("down", "i:i", 0, &out);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("stack overflow"), std::string::npos) << error;
    EXPECT_EQ(out, -1);
    EXPECT_EQ(s.GetTop(), 0);

    ASSERT_EQ(s.CallFunction("climb", "i:i", 0, &out), nullptr);
    EXPECT_NE(g_climbError.find("stack overflow"), std::string::npos) << g_climbError;
    EXPECT_GT(g_climbDepth, 50);
    EXPECT_EQ(out, g_climbDepth);   // the deepest level answers its depth, the others pass it up
    EXPECT_TRUE(g_climbBalanced);
    EXPECT_EQ(s.GetTop(), 0);

    // Twice: the second time the calls' sites are kept.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(s.CallFunction("crowd", "i:i", 7985, &out), nullptr);
        EXPECT_EQ(out, 7985 + 3);
    }
    ASSERT_EQ(s.CallFunction("add", "iiiiiiiiiiiiiiiiiiii:i", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                             18, 19, 20, &out),
              nullptr);
    EXPECT_EQ(out, 210);
    ASSERT_EQ(s.CallFunction("add", "ii:i", 2, 40, &out), nullptr);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(s.GetTop(), 0);
    g_pClimbScript = nullptr;
}

// 'i' and 'u' results near their bounds, against the rule written out: the
// whole part of a number (NaN as 0), then 0 outside the int range for 'i',
// and for 'u' 0 far outside 64 bits, else the low 32 bits.
TEST(QvLuaScript, IntegerResultsKeepTheirBounds) {
    QvLuaScript s;
    ASSERT_TRUE(s.DoString("function at(x) return x, x end"));
    auto asInt = [](double number) {
        const double whole = number == number ? std::trunc(number) : 0.0;
        return (whole >= -2147483648.0 && whole <= 2147483647.0) ? int(whole) : 0;
    };
    auto asUnsigned = [](double number) {
        const double whole = number == number ? std::trunc(number) : 0.0;
        return (whole > -9.2e18 && whole < 9.2e18) ? unsigned(uint64_t(int64_t(whole))) : 0u;
    };
    std::vector<double> values = {0.0,          -0.0,          0.5,           -0.5,         2147483647.0,
                                  2147483647.9, 2147483648.0,  -2147483648.0, -2147483648.9, -2147483649.0,
                                  4294967295.5, 4294967296.0,  -4294967297.0, 9.19e18,       9.2e18,
                                  -9.2e18,      9.3e18,        1e300,         -1e300,        std::nan(""),
                                  HUGE_VAL,     -HUGE_VAL,     1e-300};
    uint64_t state = 12345;
    for (int k = 0; k < 2000; ++k) {   // whole and fractional numbers of every size
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double mantissa = double(state >> 11) / double(1ull << 53);
        values.push_back((state & 1 ? -1 : 1) * std::ldexp(mantissa, int(state >> 58)));
    }
    for (const double value : values) {
        SCOPED_TRACE(value);
        int i = 7;
        unsigned u = 7;
        ASSERT_EQ(s.CallFunction("at", "d:iu", value, &i, &u), nullptr);
        EXPECT_EQ(i, asInt(value));
        EXPECT_EQ(u, asUnsigned(value));
    }
    EXPECT_EQ(s.GetTop(), 0);
}
