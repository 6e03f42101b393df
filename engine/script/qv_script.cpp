// Lua scripts: state set-up with the engine's libraries, loading, running,
// reading globals and calling functions.
#include "qv_script.h"

#include "qv_archive.h"
#include "qv_file.h"
#include "qv_log.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qv_base {

namespace {

QvLuaReadHook g_readHook = nullptr;
QvLuaFreeHook g_freeHook = nullptr;

constexpr const char DEFAULT_PATH[] = "?;?.lua";

// A name a script gives must stay inside the game directory.
bool IsSafeName(const char* name) {
    if (!name || !*name) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name[1] == ':') return false;
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

// The search path: the global LUA_PATH when it is a string, else the default.
const char* SearchPath(lua_State* state) {
    lua_getglobal(state, "LUA_PATH");
    const char* path = lua_isstring(state, -1) ? lua_tostring(state, -1) : DEFAULT_PATH;
    lua_pop(state, 1);   // the global keeps the string alive
    return path;
}

// Builds the file name of one path component in out; false when it does not fit.
bool ExpandComponent(const char* begin, const char* end, const char* name, char* out, size_t outSize) {
    size_t used = 0;
    const size_t nameLength = strlen(name);
    for (const char* p = begin; p < end; ++p) {
        if (*p == '?') {
            if (used + nameLength >= outSize) return false;
            memcpy(out + used, name, nameLength);
            used += nameLength;
        } else {
            if (used + 1 >= outSize) return false;
            out[used++] = *p;
        }
    }
    out[used] = 0;
    return true;
}

// Runs the text of a file (released here) in the calling state; a Lua error
// on failure. Holds no C++ object with a destructor: Lua errors unwind by longjmp.
int RunText(lua_State* state, const char* name, const char* fileName, char* text, size_t length) {
    char chunk[300];
    snprintf(chunk, sizeof chunk, "@%s", fileName);
    const int status = luaL_loadbuffer(state, text, strnlen(text, length), chunk);
    qvLuaFreeFile(text);
    if (status != 0)
        return luaL_error(state, "error loading package `%s' (%s)", name, lua_tostring(state, -1));
    lua_call(state, 0, 1);
    return 1;
}

int RunPackage(lua_State* state, const char* name, const char* fileName, const char* path) {
    size_t length = 0;
    char* text = qvLuaReadFile(fileName, &length);
    if (!text) return luaL_error(state, "could not load package `%s' from path `%s'", name, path);
    return RunText(state, name, fileName, text, length);
}

// include(name): runs the file of the first path component every time,
// unless _LOADED[name] is true.
int LuaInclude(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    lua_settop(state, 1);
    lua_getglobal(state, "_LOADED");
    if (!lua_istable(state, 2)) return luaL_error(state, "`_LOADED' is not a table");
    lua_getfield(state, 2, name);
    if (lua_toboolean(state, -1)) return 1;
    lua_pop(state, 1);
    if (!IsSafeName(name)) return luaL_error(state, "package name `%s' leaves the game directory", name);
    const char* path = SearchPath(state);
    const char* end = strchr(path, ';');
    if (!end) end = path + strlen(path);
    char fileName[260];
    if (!ExpandComponent(path, end, name, fileName, sizeof fileName))
        return luaL_error(state, "path component too long for `%s'", name);
    RunPackage(state, name, fileName, path);
    lua_pop(state, 1);
    return 0;
}

// require(name): tries every path component, runs the first file found once
// and marks the name in _LOADED.
int LuaRequire(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    lua_settop(state, 1);
    lua_getglobal(state, "_LOADED");
    if (!lua_istable(state, 2)) return luaL_error(state, "`_LOADED' is not a table");
    lua_getfield(state, 2, name);
    if (lua_toboolean(state, -1)) return 1;
    lua_pop(state, 1);
    if (!IsSafeName(name)) return luaL_error(state, "package name `%s' leaves the game directory", name);
    const char* path = SearchPath(state);
    for (const char* component = path; *component;) {
        const char* end = strchr(component, ';');
        if (!end) end = component + strlen(component);
        char fileName[260];
        if (end > component && ExpandComponent(component, end, name, fileName, sizeof fileName)) {
            size_t length = 0;
            // Components that miss are expected: they are not worth a log line.
            char* text = qvLuaReadFile(fileName, &length, QvFile::READ_SILENT);
            if (text) {
                RunText(state, name, fileName, text, length);
                if (lua_isnil(state, -1)) {
                    lua_pop(state, 1);
                    lua_pushboolean(state, 1);
                }
                lua_pushvalue(state, -1);
                lua_setfield(state, 2, name);
                return 1;
            }
        }
        component = *end ? end + 1 : end;
    }
    return luaL_error(state, "could not load package `%s' from path `%s'", name, path);
}

uint32_t ToWord(lua_State* state, int index) {
    const double d = double(luaL_checknumber(state, index));
    if (!(d == d)) return 0;
    if (d >= 18446744073709551615.0 || d <= -9.2e18) return 0;
    return d < 0 ? uint32_t(int64_t(std::trunc(d))) : uint32_t(uint64_t(std::trunc(d)));
}

int PushWord(lua_State* state, uint32_t word) {
    lua_pushnumber(state, lua_Number(word));
    return 1;
}

int ExtShiftLeft(lua_State* s) { return PushWord(s, ToWord(s, 1) << (ToWord(s, 2) & 31)); }
int ExtShiftRight(lua_State* s) { return PushWord(s, ToWord(s, 1) >> (ToWord(s, 2) & 31)); }
int ExtXor(lua_State* s) { return PushWord(s, ToWord(s, 1) ^ ToWord(s, 2)); }
int ExtAnd(lua_State* s) { return PushWord(s, ToWord(s, 1) & ToWord(s, 2)); }
int ExtOr(lua_State* s) { return PushWord(s, ToWord(s, 1) | ToWord(s, 2)); }
int ExtAdd(lua_State* s) { return PushWord(s, ToWord(s, 1) + ToWord(s, 2)); }

const luaL_Reg EXT_FUNCTIONS[] = {
    {"ls", ExtShiftLeft}, {"rs", ExtShiftRight}, {"x", ExtXor}, {"a", ExtAnd}, {"o", ExtOr}, {"ua", ExtAdd},
    {nullptr, nullptr},
};

void OpenLibrary(lua_State* state, lua_CFunction open, const char* name) {
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

// Data scripts get no way to start programs.
void RemoveField(lua_State* state, const char* table, const char* field) {
    lua_getglobal(state, table);
    if (lua_istable(state, -1)) {
        lua_pushnil(state);
        lua_setfield(state, -2, field);
    }
    lua_pop(state, 1);
}

QvScriptValue& SharedGlobalValue() {
    static QvScriptValue* value = new QvScriptValue;
    return *value;
}

}  // namespace

void qvLuaSetFileHooks(QvLuaReadHook read, QvLuaFreeHook free) {
    g_readHook = read;
    g_freeHook = free;
}

char* qvLuaReadFile(const char* name, size_t* length, uint32_t flags) {
    if (length) *length = 0;
    if (!name) return nullptr;
    if (g_readHook) return g_readHook(name, length);
    QvFile* fs = qvGetEngineFileSystem();
    QvArchive* ar = fs->OpenRead(name, flags);
    if (!ar) return nullptr;
    std::vector<char> content;
    const bool read = qvReadWhole(*ar, content, 1);
    fs->Close(ar);
    if (!read) return nullptr;
    char* text = static_cast<char*>(malloc(content.size()));
    if (!text) return nullptr;
    memcpy(text, content.data(), content.size());
    if (length) *length = content.size() - 1;
    return text;
}

void qvLuaFreeFile(char* text) {
    if (g_freeHook && g_readHook)
        g_freeHook(text);
    else
        free(text);
}

QvScript::QvScript() = default;

QvScript::~QvScript() {
    if (m_pPrev) m_pPrev->m_pNext = m_pNext;
    if (m_pNext) m_pNext->m_pPrev = m_pPrev;
    m_pPrev = m_pNext = nullptr;
}

void QvScript::SetName(const char* name) { snprintf(m_szName, sizeof m_szName, "%s", name ? name : ""); }

QvLuaScript::QvLuaScript() : m_pState(luaL_newstate()) {
    if (!m_pState) throw std::bad_alloc();
    OpenLibrary(m_pState, luaopen_base, "");   // with "coroutine"
    OpenLibrary(m_pState, luaopen_io, LUA_IOLIBNAME);
    OpenLibrary(m_pState, luaopen_os, LUA_OSLIBNAME);
    OpenLibrary(m_pState, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(m_pState, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(m_pState, luaopen_table, LUA_TABLIBNAME);
    RemoveField(m_pState, "os", "execute");
    RemoveField(m_pState, "io", "popen");
    lua_newtable(m_pState);
    lua_setglobal(m_pState, "_LOADED");
    lua_register(m_pState, "require", LuaRequire);
    lua_register(m_pState, "include", LuaInclude);
    luaL_register(m_pState, "ext", EXT_FUNCTIONS);
    lua_pop(m_pState, 1);
}

QvLuaScript::~QvLuaScript() {
    if (m_pState) lua_close(m_pState);
}

bool QvLuaScript::Report(int status, const char* what) {
    if (status == 0) return true;
    const char* message = lua_tostring(m_pState, -1);
    m_strLastError = message ? message : "(error object is not a string)";
    lua_pop(m_pState, 1);
    if (QvLog* log = GetLogger()) log->Error("Script [%s] %s: %s\n", m_szName, what, m_strLastError.c_str());
    return false;
}

bool QvLuaScript::LoadBuffer(const char* text, size_t length, bool run, const char* chunkName) {
    if (!text) return false;
    if (!chunkName || !*chunkName) chunkName = m_szName[0] ? m_szName : "buffer";
    char chunk[300];
    snprintf(chunk, sizeof chunk, "@%s", chunkName);
    if (run) {
        // A text runs up to its first zero.
        const int status = luaL_loadbuffer(m_pState, text, strnlen(text, length), chunk);
        if (!Report(status, "load error")) return false;
        return Report(lua_pcall(m_pState, 0, 0, 0), "run error");
    }
    if (!Report(luaL_loadbuffer(m_pState, text, length, chunk), "load error")) return false;
    m_bPending = true;
    return true;
}

bool QvLuaScript::LoadFile(const char* fileName, bool run) {
    if (!fileName) return false;
    SetName(fileName);
    if (run) return Report(luaL_dofile(m_pState, fileName), "run error");
    if (!Report(luaL_loadfile(m_pState, fileName), "load error")) return false;
    m_bPending = true;
    return true;
}

bool QvLuaScript::DoFile(const char* fileName) { return fileName && Report(luaL_dofile(m_pState, fileName), "run error"); }

bool QvLuaScript::DoString(const char* text) { return text && Report(luaL_dostring(m_pState, text), "run error"); }

int QvLuaScript::Run() {
    if (!m_bPending) return 0;
    // The chunk left by the load is consumed here: a second Run must not call
    // whatever else sits on the stack.
    m_bPending = false;
    const int status = lua_pcall(m_pState, 0, 0, 0);
    Report(status, "run error");
    return status;
}

int QvLuaScript::GetTop() const { return lua_gettop(m_pState); }

void QvLuaScript::PushString(const std::string& text) { lua_pushlstring(m_pState, text.data(), text.size()); }

int32_t QvLuaScript::GetGlobalUserData(const char* name, void** out) {
    if (!name || !out) return QV_SCRIPT_BAD_ARGUMENT;
    lua_getglobal(m_pState, name);
    int32_t result = QV_SCRIPT_NOT_READ;
    if (lua_type(m_pState, -1) == LUA_TUSERDATA) {
        const void* block = lua_touserdata(m_pState, -1);
        const size_t size = lua_objlen(m_pState, -1);
        void* pointer = nullptr;
        if (block && size >= 4) memcpy(&pointer, block, size >= sizeof pointer ? sizeof pointer : 4);
        *out = pointer;
        result = QV_SCRIPT_OK;
    }
    lua_pop(m_pState, 1);
    return result;
}

int32_t QvLuaScript::GetValue(int index, QvScriptValue* out) {
    if (!out) return QV_SCRIPT_BAD_ARGUMENT;
    const int top = lua_gettop(m_pState);
    if (index != 0 && index <= top && index >= -top && lua_type(m_pState, index) == LUA_TUSERDATA) return QV_SCRIPT_OK;
    return qvLuaToValue(m_pState, index, out);
}

int32_t QvLuaScript::GetGlobal(const char* name, QvScriptValue* out) {
    if (!name || !out) return QV_SCRIPT_BAD_ARGUMENT;
    lua_getglobal(m_pState, name);
    int32_t result = QV_SCRIPT_NOT_READ;
    switch (lua_type(m_pState, -1)) {
        case LUA_TBOOLEAN:
        case LUA_TNUMBER:
        case LUA_TSTRING:
        case LUA_TTABLE:
            if (qvLuaToValue(m_pState, -1, out) == QV_SCRIPT_OK) result = QV_SCRIPT_OK;
            break;
        default: break;
    }
    lua_pop(m_pState, 1);
    return result;
}

const QvScriptValue& QvLuaScript::GetGlobalValue(const char* name) {
    QvScriptValue& value = SharedGlobalValue();
    if (GetGlobal(name, &value) != QV_SCRIPT_OK) {
        value.Clear();
        if (QvLog* log = GetLogger()) log->Error("Script [%s]: global '%s' cannot be read\n", m_szName, name ? name : "");
    }
    return value;
}

const char* QvLuaScript::CallFunction(const char* name, const char* signature, ...) {
    if (!name || !signature) return "bad call";
    // Every letter is checked before anything is pushed or a pointer written.
    const char* marker = nullptr;
    int argc = 0;
    int resultCount = 0;
    for (const char* c = signature; *c; ++c) {
        if ((*c == ':' || *c == '>') && !marker) {
            marker = c;
        } else if (strchr("bdfiusp", *c)) {
            ++(marker ? resultCount : argc);
        } else {
            m_strLastError = std::string("bad signature letter in '") + signature + "'";
            return m_strLastError.c_str();
        }
    }
    // Room for the function, its arguments and its results.
    if (!lua_checkstack(m_pState, 1 + argc + resultCount)) {
        m_strLastError = "too many arguments";
        return m_strLastError.c_str();
    }
    const int base = lua_gettop(m_pState);
    lua_getglobal(m_pState, name);
    va_list args;
    va_start(args, signature);
    for (const char* p = signature; p != signature + argc; ++p) {
        switch (*p) {
            case 'b': lua_pushboolean(m_pState, va_arg(args, int) != 0); break;
            case 'd':
            case 'f': lua_pushnumber(m_pState, lua_Number(va_arg(args, double))); break;
            case 'i': lua_pushnumber(m_pState, lua_Number(va_arg(args, int))); break;
            case 'u': lua_pushnumber(m_pState, lua_Number(va_arg(args, unsigned))); break;
            case 's': {
                const char* text = va_arg(args, const char*);
                if (text)
                    lua_pushstring(m_pState, text);
                else
                    lua_pushnil(m_pState);
                break;
            }
            default: qv_lua::PushPointer(m_pState, va_arg(args, void*)); break;   // 'p'
        }
    }
    const char* results = marker ? marker + 1 : signature + argc;
    if (lua_pcall(m_pState, argc, resultCount, 0) != 0) {
        va_end(args);
        const char* message = lua_tostring(m_pState, -1);
        m_strLastError = message ? message : "(error object is not a string)";
        lua_settop(m_pState, base);
        return m_strLastError.c_str();
    }
    m_vecResultTexts.clear();
    m_vecResultTexts.reserve(size_t(resultCount));
    for (int k = 0; k < resultCount; ++k) {
        const int index = base + 1 + k;
        const bool isNumber = lua_type(m_pState, index) == LUA_TNUMBER;
        const double number = isNumber ? double(lua_tonumber(m_pState, index)) : 0.0;
        const double whole = number == number ? std::trunc(number) : 0.0;
        switch (results[k]) {
            case 'b': *va_arg(args, int*) = lua_toboolean(m_pState, index) ? 1 : 0; break;
            case 'd': *va_arg(args, double*) = number; break;
            case 'f': *va_arg(args, float*) = float(number); break;
            case 'i': *va_arg(args, int*) = (whole >= -2147483648.0 && whole <= 2147483647.0) ? int(whole) : 0; break;
            case 'u':
                *va_arg(args, unsigned*) =
                    (whole > -9.2e18 && whole < 9.2e18) ? unsigned(uint64_t(int64_t(whole))) : 0u;
                break;
            case 's': {
                const char** out = va_arg(args, const char**);
                const int type = lua_type(m_pState, index);
                if (type == LUA_TSTRING || type == LUA_TNUMBER) {
                    size_t length = 0;
                    const char* text = lua_tolstring(m_pState, index, &length);
                    m_vecResultTexts.emplace_back(text, length);
                    *out = m_vecResultTexts.back().c_str();
                } else {
                    *out = nullptr;
                }
                break;
            }
            default: {   // 'p'
                void* pointer = nullptr;
                if (lua_type(m_pState, index) == LUA_TLIGHTUSERDATA) {
                    pointer = lua_touserdata(m_pState, index);
                } else if (lua_type(m_pState, index) == LUA_TUSERDATA) {
                    QvScriptValue value;
                    if (qvLuaToValue(m_pState, index, &value) == QV_SCRIPT_OK) value.GetUserData(pointer);
                }
                *va_arg(args, void**) = pointer;
                break;
            }
        }
    }
    va_end(args);
    lua_settop(m_pState, base);
    return nullptr;
}

}  // namespace qv_base
