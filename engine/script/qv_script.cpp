// Lua scripts: state set-up with the engine's libraries, loading, running,
// reading globals and calling functions.
#include "qv_script.h"

#include "qv_archive.h"
#include "qv_file.h"
#include "qv_log.h"
#include "qv_sys_lib.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qv_base {

namespace {

// These hooks are process-wide, so they apply to every script at once. Both stay null until
// qvLuaSetFileHooks is called, and qvLuaReadFile then goes to the engine file system.
QvLuaReadHook g_readHook = nullptr;
QvLuaFreeHook g_freeHook = nullptr;

// With this path require("a") tries "a" and then "a.lua", while include("a") takes the first
// component alone and so needs the full file name.
constexpr const char DEFAULT_PATH[] = "?;?.lua";

// A name a script gives must stay inside the game directory.
bool IsSafeName(const char* name) {
    // The later look at name[1] relies on this test: a name of one character still has its zero
    // there.
    if (!name || !*name) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    // Refuses a drive prefix such as "c:x".
    if (name[1] == ':') return false;
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') ++end;
        // Only a whole component of two dots is refused: "a/../b" fails, while "a..b" is one
        // component of four characters and passes.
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
    // Every '?' in the component is replaced, so "lib/?.lua" with the name "b" gives "lib/b.lua".
    size_t used = 0;
    const size_t nameLength = strlen(name);
    for (const char* p = begin; p < end; ++p) {
        if (*p == '?') {
            // The comparison uses >= to keep one byte for the closing zero: with an outSize of 260
            // the longest result has 259 characters.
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

// Lua 5.1 does not verify precompiled chunks, and a forged one can corrupt
// memory: scripts come from data, so only source text is loaded. The refusal
// is the load's error message.
int RefusePrecompiled(lua_State* state, const char* chunk) {
    // Lua marks a chunk name that is a file or a literal label with a leading '@' or '='. The mark
    // is skipped here, so "=(load)" appears as "(load)"; any other name is script text and is
    // shown as "[string]".
    const bool named = chunk[0] == '@' || chunk[0] == '=';
    lua_pushfstring(state, "%s: precompiled chunks are refused", named ? chunk + 1 : "[string]");
    // The message is left on the stack and a status returned, just as a failed luaL_loadbuffer
    // does, so callers treat both failures alike.
    return LUA_ERRSYNTAX;
}

// Every load in this file comes through here. It leaves one value on the stack, the compiled chunk
// or an error message, and returns the Lua status. An empty text has no first byte to test and
// compiles to a chunk that does nothing.
int LoadText(lua_State* state, const char* text, size_t length, const char* chunk) {
    if (length > 0 && text[0] == LUA_SIGNATURE[0]) return RefusePrecompiled(state, chunk);
    return luaL_loadbuffer(state, text, length, chunk);
}

// luaL_loadfile through LoadText: the file is read whole; a first line
// starting with '#' is blanked (its line break kept, so lines count as written).
int LoadTextFile(lua_State* state, const char* fileName) {
    // The file is opened through the C library, so the read hooks and the engine file system play
    // no part. Whatever the outcome, exactly one value is left on the stack: the chunk on success,
    // a message otherwise.
    FILE* file = fopen(fileName, "rb");
    if (!file) {
        lua_pushfstring(state, "cannot open %s", fileName);
        return LUA_ERRFILE;
    }
    // The buffer may keep partial pieces on the Lua stack, so nothing else may be left there until
    // luaL_pushresult joins them.
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    char block[4096];
    size_t got = 0;
    while ((got = fread(block, 1, sizeof block, file)) > 0) luaL_addlstring(&buffer, block, got);
    const bool failed = ferror(file) != 0;
    fclose(file);
    luaL_pushresult(&buffer);
    if (failed) {
        // Drops the part that was read, so that the message is the one value left.
        lua_pop(state, 1);
        lua_pushfstring(state, "cannot read %s", fileName);
        return LUA_ERRFILE;
    }
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    size_t skip = 0;
    if (length > 0 && text[0] == '#') {
        while (skip < length && text[skip] != '\n') ++skip;
    }
    lua_pushfstring(state, "@%s", fileName);
    // The name stays on the stack while chunk points into it; the text below it is held for the
    // same reason until the load is done.
    const char* chunk = lua_tostring(state, -1);
    // After a '#' line the chunk starts past its line break.
    const bool precompiled = skip > 0 && skip + 1 < length && text[skip + 1] == LUA_SIGNATURE[0];
    const int status = precompiled ? RefusePrecompiled(state, chunk) : LoadText(state, text + skip, length - skip, chunk);
    // Keeps the chunk (or the message) and drops the text and the name below it.
    lua_replace(state, -3);
    // Before the replace the stack held text, name, result. The result has taken the place of the
    // text, so popping the name leaves the result alone.
    lua_pop(state, 1);
    return status;
}

// loadstring(text [, name]) of the base library, for source text only.
int LuaLoadString(lua_State* state) {
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    // Without a name the text serves as its own chunk name, which Lua shows in messages as a
    // quoted string.
    const char* name = luaL_optstring(state, 2, text);
    lua_settop(state, 2);
    const int status = LoadText(state, text, length, name);
    if (status == 0) return 1;
    // Failure is returned as nil and the message. The message is already on top, so the nil is
    // pushed and then moved below it.
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

// load(function [, name]): the pieces are gathered, then loaded as loadstring does.
int LuaLoad(lua_State* state) {
    // The reader function is called until it returns nil or an empty string. Gathering all pieces
    // first lets LoadText see the true first byte, even when the first piece is a single
    // character.
    luaL_checktype(state, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(state, 2, "=(load)");
    lua_settop(state, 2);
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    for (;;) {
        // The function is fetched by its absolute index 1, because the buffer may have left a
        // varying number of pieces on top of the stack.
        lua_pushvalue(state, 1);
        lua_call(state, 0, 1);
        if (lua_isnil(state, -1)) {
            lua_pop(state, 1);
            break;
        }
        if (!lua_isstring(state, -1)) return luaL_error(state, "reader function must return a string");
        if (lua_objlen(state, -1) == 0) {
            lua_pop(state, 1);
            break;
        }
        // Takes the piece off the stack and adds it to the buffer, which leaves the stack in the
        // state the buffer expects for the next round.
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    const int status = LoadText(state, text, length, name);
    if (status == 0) return 1;
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

// loadfile(name) and dofile(name) of the base library, for source text only.
int LuaLoadFile(lua_State* state) {
    // The name is required: a call without one raises an argument error.
    const char* fileName = luaL_checkstring(state, 1);
    if (LoadTextFile(state, fileName) == 0) return 1;
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

int LuaDoFile(lua_State* state) {
    const char* fileName = luaL_checkstring(state, 1);
    // The height is taken before the chunk is pushed, and the call removes the chunk again, so the
    // difference is the number of results. With top 1 and a chunk returning two values the height
    // becomes 3 and 2 is returned.
    const int top = lua_gettop(state);
    if (LoadTextFile(state, fileName) != 0) return lua_error(state);
    lua_call(state, 0, LUA_MULTRET);
    return lua_gettop(state) - top;
}

// Runs the text of a file (released here) in the calling state; a Lua error
// on failure. Holds no C++ object with a destructor: Lua errors unwind by longjmp.
int RunText(lua_State* state, const char* name, const char* fileName, char* text, size_t length) {
    // Callers pass file names from a buffer of 260 bytes, so the name with its '@' fits.
    char chunk[300];
    snprintf(chunk, sizeof chunk, "@%s", fileName);
    const int status = LoadText(state, text, strnlen(text, length), chunk);
    // The text must be released before the status is looked at: luaL_error does not return, and
    // lua_call may not either. The compiled chunk no longer needs the text.
    qvLuaFreeFile(text);
    if (status != 0)
        return luaL_error(state, "error loading package `%s' (%s)", name, lua_tostring(state, -1));
    // Asks for exactly one result, so a file that returns nothing leaves a nil. LuaRequire depends
    // on that value being there.
    lua_call(state, 0, 1);
    return 1;
}

// Reads and runs one file for LuaInclude. A file that cannot be read raises an error at once, as
// no further path component is tried.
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
    // Fixes the layout the rest of the function uses: the name at index 1, which keeps its text
    // alive, and _LOADED at index 2.
    lua_settop(state, 1);
    lua_getglobal(state, "_LOADED");
    if (!lua_istable(state, 2)) return luaL_error(state, "`_LOADED' is not a table");
    lua_getfield(state, 2, name);
    // Any value but nil and false counts as loaded and is returned. An include after a successful
    // require of the same name therefore runs nothing and gives the package's value.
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
    // The file's result is dropped: an include that runs its file returns nothing to the script.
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
    // A name already marked returns the stored value without running the file again.
    if (lua_toboolean(state, -1)) return 1;
    lua_pop(state, 1);
    if (!IsSafeName(name)) return luaL_error(state, "package name `%s' leaves the game directory", name);
    const char* path = SearchPath(state);
    for (const char* component = path; *component;) {
        const char* end = strchr(component, ';');
        // The last component has no ';' after it and ends at the path's closing zero.
        if (!end) end = component + strlen(component);
        char fileName[260];
        // An empty component, as between the semicolons of "?;;?.lua", is skipped. So is one that
        // expands beyond the buffer, where LuaInclude would raise an error.
        if (end > component && ExpandComponent(component, end, name, fileName, sizeof fileName)) {
            size_t length = 0;
            // Components that miss are expected: they are not worth a log line.
            char* text = qvLuaReadFile(fileName, &length, QvFile::READ_SILENT);
            if (text) {
                RunText(state, name, fileName, text, length);
                // A package that returns nothing is stored as true; a stored nil would leave the
                // name unmarked and the next require would run the file again.
                if (lua_isnil(state, -1)) {
                    lua_pop(state, 1);
                    lua_pushboolean(state, 1);
                }
                // Setting the field consumes one copy of the value; the other is returned to the
                // script.
                lua_pushvalue(state, -1);
                lua_setfield(state, 2, name);
                return 1;
            }
        }
        component = *end ? end + 1 : end;
    }
    return luaL_error(state, "could not load package `%s' from path `%s'", name, path);
}

// Turns a Lua number into its low 32 bits. The fraction is cut towards zero, so 1.9 gives 1; -1
// gives 4294967295 and 4294967297 gives 1.
uint32_t ToWord(lua_State* state, int index) {
    const double d = double(luaL_checknumber(state, index));
    if (!(d == d)) return 0;
    // Converting a double outside the integer type's range is undefined in C++, so such numbers
    // give 0. The upper constant rounds to 2^64 as a double, so every value below it fits
    // uint64_t; the lower one lies just inside the range of int64_t.
    if (d >= 18446744073709551615.0 || d <= -9.2e18) return 0;
    return d < 0 ? uint32_t(int64_t(std::trunc(d))) : uint32_t(uint64_t(std::trunc(d)));
}

// Results return to the script as non-negative numbers, since the word is unsigned.
int PushWord(lua_State* state, uint32_t word) {
    lua_pushnumber(state, lua_Number(word));
    return 1;
}

// Only the low five bits of the count are used, because shifting a 32-bit word by 32 or more is
// undefined: a count of 33 shifts by 1, and a count of 32 leaves the word as it is.
int ExtShiftLeft(lua_State* s) { return PushWord(s, ToWord(s, 1) << (ToWord(s, 2) & 31)); }
// The word is unsigned, so zeros come in from the left: ext.rs(-1, 28) gives 15.
int ExtShiftRight(lua_State* s) { return PushWord(s, ToWord(s, 1) >> (ToWord(s, 2) & 31)); }
int ExtXor(lua_State* s) { return PushWord(s, ToWord(s, 1) ^ ToWord(s, 2)); }
int ExtAnd(lua_State* s) { return PushWord(s, ToWord(s, 1) & ToWord(s, 2)); }
int ExtOr(lua_State* s) { return PushWord(s, ToWord(s, 1) | ToWord(s, 2)); }
// The sum wraps at 32 bits: ext.ua(4294967295, 2) gives 1.
int ExtAdd(lua_State* s) { return PushWord(s, ToWord(s, 1) + ToWord(s, 2)); }

// The null pair ends the list; luaL_register reads entries until it meets it.
const luaL_Reg EXT_FUNCTIONS[] = {
    {"ls", ExtShiftLeft}, {"rs", ExtShiftRight}, {"x", ExtXor}, {"a", ExtAnd}, {"o", ExtOr}, {"ua", ExtAdd},
    {nullptr, nullptr},
};

// Lua 5.1 requires its library openers to be called through Lua rather than directly as C
// functions, with the library's name as argument. Results are discarded, so the stack stays as it
// was.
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
    // Removes the table, or whatever else the global held, so the stack is balanced on both paths.
    lua_pop(state, 1);
}

// One value serves all scripts, so a GetGlobalValue call on one script overwrites what an earlier
// call on another returned. It is created on first use and not deleted, so the reference remains
// valid during program exit.
QvScriptValue& SharedGlobalValue() {
    static QvScriptValue* value = new QvScriptValue;
    return *value;
}

}  // namespace

// Change hooks only when no text is outstanding: qvLuaFreeFile chooses how to release a text by
// the hooks set at that moment, not by those that read it.
void qvLuaSetFileHooks(QvLuaReadHook read, QvLuaFreeHook free) {
    g_readHook = read;
    g_freeHook = free;
}

char* qvLuaReadFile(const char* name, size_t* length, uint32_t flags) {
    // Cleared first, so a failed read reports length 0 even if the hook leaves it untouched.
    if (length) *length = 0;
    if (!name) return nullptr;
    // The flags concern the engine file system and are not passed to the hook.
    if (g_readHook) return g_readHook(name, length);
    QvFile* fs = qvGetEngineFileSystem();
    QvArchive* ar = fs->OpenRead(name, flags);
    if (!ar) return nullptr;
    std::vector<char> content;
    const bool read = qvReadWhole(*ar, content, 1);
    // The archive is closed before the result is tested, so a failed read closes it too.
    fs->Close(ar);
    if (!read) return nullptr;
    // The copy comes from malloc to match the free in qvLuaFreeFile.
    char* text = static_cast<char*>(malloc(content.size()));
    if (!text) return nullptr;
    memcpy(text, content.data(), content.size());
    // The last byte of content is not counted: a content of 11 bytes reports length 10.
    if (length) *length = content.size() - 1;
    return text;
}

void qvLuaFreeFile(char* text) {
    // Both hooks must be set for the free hook to be used. With a read hook alone the text goes to
    // free(), so such a hook must return memory from malloc.
    if (g_freeHook && g_readHook)
        g_freeHook(text);
    else
        free(text);
}

QvScript::QvScript() = default;

QvScript::~QvScript() {
    // Joins the two neighbours to each other. A script in no list has both pointers null, and
    // nothing is changed.
    if (m_pPrev) m_pPrev->m_pNext = m_pNext;
    if (m_pNext) m_pNext->m_pPrev = m_pPrev;
    m_pPrev = m_pNext = nullptr;
}

// A null name becomes the empty one, and a longer name is cut to 127 characters.
void QvScript::SetName(const char* name) { snprintf(m_szName, sizeof m_szName, "%s", name ? name : ""); }

QvLuaScript::QvLuaScript() : m_pState(luaL_newstate()) {
    if (!m_pState) throw std::bad_alloc();
    OpenLibrary(m_pState, luaopen_base, "");   // with "coroutine"
    OpenLibrary(m_pState, luaopen_io, LUA_IOLIBNAME);
    OpenLibrary(m_pState, luaopen_os, LUA_OSLIBNAME);
    OpenLibrary(m_pState, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(m_pState, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(m_pState, luaopen_table, LUA_TABLIBNAME);
    // The fields can be removed only after their libraries have been opened; RemoveField does
    // nothing when the table is absent.
    RemoveField(m_pState, "os", "execute");
    RemoveField(m_pState, "io", "popen");
    // LuaInclude and LuaRequire raise an error unless this global is a table.
    lua_newtable(m_pState);
    lua_setglobal(m_pState, "_LOADED");
    lua_register(m_pState, "require", LuaRequire);
    lua_register(m_pState, "include", LuaInclude);
    // These four must be registered after the base library, which defines globals of the same
    // names; in the other order its versions would replace them and precompiled chunks would load
    // again.
    lua_register(m_pState, "loadstring", LuaLoadString);
    lua_register(m_pState, "load", LuaLoad);
    lua_register(m_pState, "loadfile", LuaLoadFile);
    lua_register(m_pState, "dofile", LuaDoFile);
    luaL_register(m_pState, "ext", EXT_FUNCTIONS);
    // luaL_register leaves the library's table on the stack; popping it gives callers an empty
    // stack to start from.
    lua_pop(m_pState, 1);
}

QvLuaScript::~QvLuaScript() {
    // The registry goes with the state, so the name references held in m_sites need no release of
    // their own.
    if (m_pState) lua_close(m_pState);
}

// Expects the error object on top of the stack when status is not 0, and removes it. Callers can
// thus chain a load and a call, and the stack is back to its earlier height after either fails.
bool QvLuaScript::Report(int status, const char* what) {
    if (status == 0) return true;
    const char* message = lua_tostring(m_pState, -1);
    // The message is copied before the pop, since Lua may collect the string once it has left the
    // stack. A table or nil as error object has no text and gets the fixed wording.
    m_strLastError = message ? message : "(error object is not a string)";
    lua_pop(m_pState, 1);
    if (QvLog* log = GetLogger()) log->Error("Script [%s] %s: %s\n", m_szName, what, m_strLastError.c_str());
    return false;
}

bool QvLuaScript::LoadBuffer(const char* text, size_t length, bool run, const char* chunkName) {
    if (!text) return false;
    if (!chunkName || !*chunkName) chunkName = m_szName[0] ? m_szName : "buffer";
    char chunk[300];
    // The '@' makes Lua report the name as a file name with the line. Names that exceed the buffer
    // are cut.
    snprintf(chunk, sizeof chunk, "@%s", chunkName);
    if (run) {
        // A text runs up to its first zero.
        const int status = LoadText(m_pState, text, strnlen(text, length), chunk);
        if (!Report(status, "load error")) return false;
        return Report(lua_pcall(m_pState, 0, 0, 0), "run error");
    }
    if (!Report(LoadText(m_pState, text, length, chunk), "load error")) return false;
    // The chunk waits on top of the Lua stack. Anything pushed after this must be popped before
    // Run, which calls whatever is on top.
    m_bPending = true;
    return true;
}

bool QvLuaScript::LoadFile(const char* fileName, bool run) {
    if (!fileName) return false;
    // The script takes the file's name before loading, so even a failed load is logged under it.
    SetName(fileName);
    if (!Report(LoadTextFile(m_pState, fileName), run ? "run error" : "load error")) return false;
    // All results of the file stay on the stack, where GetTop and GetValue can reach them;
    // LoadBuffer discards its results.
    if (run) return Report(lua_pcall(m_pState, 0, LUA_MULTRET, 0), "run error");
    m_bPending = true;
    return true;
}

bool QvLuaScript::DoFile(const char* fileName) {
    // The steps run left to right and stop at the first failure: a null name returns false without
    // touching the last error. Unlike LoadFile, this keeps the script's name.
    return fileName && Report(LoadTextFile(m_pState, fileName), "run error") &&
           Report(lua_pcall(m_pState, 0, LUA_MULTRET, 0), "run error");
}

bool QvLuaScript::DoString(const char* text) {
    // The text is also passed as its own chunk name, so messages quote its beginning.
    return text && Report(LoadText(m_pState, text, strlen(text), text), "run error") &&
           Report(lua_pcall(m_pState, 0, LUA_MULTRET, 0), "run error");
}

int QvLuaScript::Run() {
    // Returns 0, the same as success, when no chunk is waiting.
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
    // LUA_TUSERDATA is the type of full userdata; a light userdata has a type of its own and is
    // answered as not read.
    if (lua_type(m_pState, -1) == LUA_TUSERDATA) {
        const void* block = lua_touserdata(m_pState, -1);
        const size_t size = lua_objlen(m_pState, -1);
        void* pointer = nullptr;
        // A block smaller than a pointer but of at least four bytes supplies just four, and the
        // others stay zero from the initialisation. A block under four bytes gives a null pointer,
        // still with QV_SCRIPT_OK.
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
    // The range is checked before lua_type looks at the slot: with three values on the stack only
    // 1 to 3 and -3 to -1 get there. Every other index is left to qvLuaToValue.
    if (index != 0 && index <= top && index >= -top && lua_type(m_pState, index) == LUA_TUSERDATA) return QV_SCRIPT_OK;
    return qvLuaToValue(m_pState, index, out);
}

int32_t QvLuaScript::GetGlobal(const char* name, QvScriptValue* out) {
    if (!name || !out) return QV_SCRIPT_BAD_ARGUMENT;
    lua_getglobal(m_pState, name);
    int32_t result = QV_SCRIPT_NOT_READ;
    // Functions, userdata, threads and nil are not converted and leave out as it was.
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
        // Clears what an earlier call left, so a failed read cannot pass for an old value.
        value.Clear();
        if (QvLog* log = GetLogger()) log->Error("Script [%s]: global '%s' cannot be read\n", m_szName, name ? name : "");
    }
    return value;
}

namespace {

// Whether a value of the kind can be the argument a letter asks for.
bool ArgumentFits(char letter, char kind) {
    // An integer fits 'd' and 'f', but a floating value does not fit 'b', 'i' or 'u': 3 passes for
    // 'd', 3.5 is refused for 'i'. The default case can only be 'p', as PlanSignature has already
    // refused unknown letters.
    switch (letter) {
        case 'b':
        case 'i':
        case 'u': return kind == 'n';
        case 'd':
        case 'f': return kind == 'n' || kind == 'r';
        case 's': return kind == 't' || kind == 'z';
        default: return kind == 't' || kind == 'p' || kind == 'z';   // 'p'
    }
}

// Whether a destination of the kind can take the result a letter reads.
bool ResultFits(char letter, char kind) {
    // Destinations must match exactly, because ReadResult writes by the pointer's own type: a
    // float* is refused for 'd' and a double* for 'f'.
    switch (letter) {
        case 'b': return kind == 'I' || kind == 'B';
        case 'i':
        case 'u': return kind == 'I';
        case 'd': return kind == 'D';
        case 'f': return kind == 'F';
        case 's': return kind == 'S';
        default: return kind == 'S' || kind == 'P';   // 'p'
    }
}

}  // namespace

// Splits the text in one pass: "is:d" gives argc 2, resultsAt 3 and resultCount 1, while "i" gives
// argc 1, resultsAt 1 and no results.
QvLuaScript::CallShape QvLuaScript::PlanSignature(const char* signature, const QvCallTypes& types, size_t* length) {
    CallShape shape;
    const char* marker = nullptr;
    const char* c = signature;
    for (; *c; ++c) {
        // Only the first marker is accepted; a second one falls through to the last branch and is
        // refused as a bad letter.
        if ((*c == ':' || *c == '>') && !marker) {
            marker = c;
            shape.resultsAt = int(c + 1 - signature);
        } else if (strchr("bdfiusp", *c)) {
            ++(marker ? shape.resultCount : shape.argc);
            if (marker && *c == 's') shape.hasText = true;
        } else {
            shape.refusal = Refusal::BadLetter;
            break;
        }
    }
    // Without a marker the results (none) start after the arguments.
    if (!marker) shape.resultsAt = shape.argc;
    *length = size_t(c - signature);
    // After a bad letter the counts cover only part of the text, so the values are not compared
    // with them.
    if (shape.refusal != Refusal::None) return shape;
    // Values beyond the letters are not read.
    if (shape.argc + shape.resultCount > types.count) {
        shape.refusal = Refusal::TooFewValues;
        return shape;
    }
    // k numbers the values in the order they were passed, arguments first. A result's letter is
    // found past the marker: in "is:d" value 2 reads position 3 + 2 - 2 = 3, the 'd'.
    for (int k = 0; k < shape.argc + shape.resultCount; ++k) {
        const bool fits = k < shape.argc ? ArgumentFits(signature[k], types.arguments[k])
                                         : ResultFits(signature[shape.resultsAt + k - shape.argc], types.results[k]);
        if (!fits) {
            shape.refusal = Refusal::ValueMismatch;
            shape.mismatch = k;
            break;
        }
    }
    return shape;
}

QvLuaScript::CallShape QvLuaScript::ResolveSite(const char* name, const char* signature, const QvCallTypes& types,
                                                int* ref) {
    *ref = LUA_NOREF;
    // The caller gets the shape in every case; ref stays LUA_NOREF when the call is refused, a
    // text is too long or the stack has no room, and the name is then pushed by its text.
    size_t signatureLength = 0;
    const CallShape shape = PlanSignature(signature, types, &signatureLength);
    if (shape.refusal == Refusal::None && signatureLength <= SITE_SIGNATURE_MAX) {
        const size_t nameLength = strlen(name);
        // One slot for the name's string on its way into the registry.
        if (nameLength <= SITE_NAME_MAX && lua_checkstack(m_pState, 1)) {
            // Each pair of addresses maps to one slot, so a different call that lands here simply
            // replaces the site kept before.
            CallSite& site = m_sites[SiteOf(name, signature)];
            // Gives up the old name's registry entry, which would otherwise stay for the life of
            // the state.
            if (site.name) luaL_unref(m_pState, LUA_REGISTRYINDEX, site.ref);
            lua_pushlstring(m_pState, name, nameLength);
            // luaL_ref takes the string off the stack and keeps it alive in the registry until the
            // site is replaced.
            site.ref = luaL_ref(m_pState, LUA_REGISTRYINDEX);
            site.name = name;
            site.signature = signature;
            // The address is enough to identify the types, as each list of value types has one
            // TYPES object.
            site.types = &types;
            site.shape = shape;
            site.nameLength = uint8_t(nameLength);
            site.signatureLength = uint8_t(signatureLength);
            // The closing zero is copied too; both arrays have one byte more than the longest text
            // allowed here.
            memcpy(site.nameText, name, nameLength + 1);
            memcpy(site.signatureText, signature, signatureLength + 1);
            // A text found to be a program constant is not compared again by KeptSite, where the
            // address alone then decides.
            site.nameConstant = qvSysIsProgramConstant(name, nameLength + 1);
            site.signatureConstant = qvSysIsProgramConstant(signature, signatureLength + 1);
            *ref = site.ref;
        }
    }
    return shape;
}

const char* QvLuaScript::RefuseCall(const char* signature, const CallShape* shape) {
    // A null shape stands for a stack that could not grow; otherwise the shape must carry a
    // refusal.
    if (!shape) {
        m_strLastError = "too many arguments";
    } else if (shape->refusal == Refusal::BadLetter) {
        m_strLastError = std::string("bad signature letter in '") + signature + "'";
    } else if (shape->refusal == Refusal::TooFewValues) {
        m_strLastError = std::string("too few values for '") + signature + "'";
    } else {
        // mismatch counts from 0 and the message from 1. For "i:i" with a double* as result it is
        // 1, the letter is at 2 + 1 - 1 = 2, and the text speaks of value 2.
        const int k = shape->mismatch;
        const char letter = k < shape->argc ? signature[k] : signature[shape->resultsAt + k - shape->argc];
        m_strLastError = "value " + std::to_string(k + 1) + " does not fit letter '" + letter + "' in '" + signature + "'";
    }
    // The pointer leads into m_strLastError, so the next error recorded by this script overwrites
    // the text.
    return m_strLastError.c_str();
}

// Serves CallFunction after a failed pcall: popping the error object restores the stack height
// from before the call. Unlike Report it writes no log line and leaves that to the caller.
const char* QvLuaScript::FailedCall() {
    const char* message = lua_tostring(m_pState, -1);
    m_strLastError = message ? message : "(error object is not a string)";
    lua_pop(m_pState, 1);
    return m_strLastError.c_str();
}

const char* QvLuaScript::TextResult(int index, size_t at) {
    const int type = lua_type(m_pState, index);
    // For other types the caller stores null and does not use up a text slot.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return nullptr;
    size_t length = 0;
    const char* text = lua_tolstring(m_pState, index, &length);
    std::string& kept = m_vecResultTexts[at];
    // CallFunction pops the results before it returns, so the text is copied to outlive them. The
    // full length is kept, though a reader of the C string stops at the first zero.
    kept.assign(text, length);
    return kept.c_str();
}

bool QvLuaScript::HasFunction(const char* name) const {
    if (!name || !m_pState) return false;
    lua_getglobal(m_pState, name);
    const bool function = lua_isfunction(m_pState, -1);
    lua_pop(m_pState, 1);
    return function;
}

// The slow path of CallFunction. It ends in the same state as the fast one, with the function on
// the stack and the plan filled, or returns an error text with nothing pushed.
const char* QvLuaScript::BeginUnkeptCall(const char* name, const char* signature, const QvCallTypes& types,
                                         CallPlan& plan) {
    // The header repeats Lua's number without including lua.h; this stops the build if the two
    // differ.
    static_assert(MIN_STACK == LUA_MINSTACK);
    if (!name || !signature) return "bad call";
    lua_State* const L = m_pState;
    int ref = LUA_NOREF;
    const CallShape shape = ResolveSite(name, signature, types, &ref);
    if (shape.refusal != Refusal::None) return RefuseCall(signature, &shape);
    // Counts the function, its arguments and its results: "is:d" needs 4. Up to 20 the slots are
    // taken as present, and from 21 on Lua is asked for them.
    const int slots = 1 + shape.argc + shape.resultCount;
    if (slots > MIN_STACK && !lua_checkstack(L, slots)) return RefuseCall(signature, nullptr);
    if (ref != LUA_NOREF)
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    else
        lua_pushstring(L, name);
    // Replaces the name on the stack with the global's value. An undefined function leaves nil
    // there, and the later pcall reports the error.
    lua_gettable(L, LUA_GLOBALSINDEX);
    // The letters are read from the caller's text, which (unlike a site)
    // stays as it is during the call.
    plan.state = L;
    plan.signature = signature;
    // Points into the caller's signature, which must therefore outlive the reading of the results.
    plan.results = signature + shape.resultsAt;
    plan.argc = shape.argc;
    plan.resultCount = shape.resultCount;
    plan.hasText = shape.hasText;
    return nullptr;
}

// Makes one slot per result, text or not, so the index passed to TextResult stays in range. The
// vector only grows, and growing it may move the strings, which ends the pointers given out by an
// earlier call.
void QvLuaScript::KeepResultTexts(int resultCount) {
    // The texts of the previous call's results stay until a call that has
    // text results. All slots exist before a pointer is handed out, so no
    // text moves while the results are read.
    if (m_vecResultTexts.size() < size_t(resultCount)) m_vecResultTexts.resize(size_t(resultCount));
}

}  // namespace qv_base
