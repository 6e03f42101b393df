/*
 * Lets a Lua login script take part in the login while the password bytes stay in CLoginSecret.
 * The caller issues a key and stores the bytes under it with Put; the script handles only that
 * number. Through the two registered functions the script can hand over the packet with the nonce
 * and then trade the key for the seven login values. CallLoginStart and CallLoginValues run the
 * script's OnS and OnL, and the latter checks what comes back before anything is passed on.
 */
#include "login_script.h"

#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cmath>

namespace {

void WipeBytes(std::vector<uint8_t>& bytes) {
    // Writes through a volatile pointer may not be optimised away, as plain ones before a clear
    // could be. The clear comes last because the loop needs the size.
    volatile uint8_t* data = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) data[i] = 0;
    bytes.clear();
}

CLoginSecret* SecretOf(lua_State* state) {
    // RegisterLoginFunctions stores the raw pointer as the closure's first upvalue, so the object
    // must outlive the script's use of these functions.
    return static_cast<CLoginSecret*>(lua_touserdata(state, lua_upvalueindex(1)));
}

int LuaLoginNonce(lua_State* state) {
    CLoginSecret* secret = SecretOf(state);
    auto* packet = lua_islightuserdata(state, 1) ? static_cast<qv_base::QvMemPacket*>(lua_touserdata(state, 1))
                                                 : nullptr;
    lua_pushboolean(state, secret && packet && secret->TakeNonce(packet));
    return 1;
}

int LuaLoginValues(lua_State* state) {
    CLoginSecret* secret = SecretOf(state);
    // Any failure returns no results at all, so a script that passes them on fails the count in
    // CallLoginValues.
    if (!secret || !lua_isnumber(state, 1)) return 0;
    uint32_t values[LOGIN_VALUE_COUNT];
    if (!secret->ComputeValues(int32_t(lua_tonumber(state, 1)), values)) return 0;
    for (uint32_t value : values) lua_pushnumber(state, lua_Number(value));
    return LOGIN_VALUE_COUNT;
}

}  // namespace

int32_t CLoginSecret::IssueKey() {
    Wipe();
    // Keys run from 1 to 0x7FFF and then start again at 1, skipping 0, which Put refuses.
    m_nKey = m_nKey >= 0x7FFF ? 1 : m_nKey + 1;
    return m_nKey;
}

bool CLoginSecret::Put(int32_t key, const void* bytes, size_t length) {
    // A key from an earlier round is refused and the stored bytes stay. Length 0 is accepted even
    // with a null pointer, so an empty password counts as filled.
    if (key == 0 || key != m_nKey || (length > 0 && !bytes)) return false;
    // Wiped before the assignment, which may move to a larger buffer and release the old one with
    // its content.
    WipeBytes(m_vecBytes);
    const auto* data = static_cast<const uint8_t*>(bytes);
    m_vecBytes.assign(data, data + length);
    m_bFilled = true;
    return true;
}

bool CLoginSecret::TakeNonce(qv_base::QvMemPacket* packet) {
    // Read into a local first, so a refused message leaves an earlier nonce in place.
    LoginNonce nonce;
    if (!ReadLoginStart(packet, &nonce)) return false;
    m_Nonce = nonce;
    m_bNonce = true;
    return true;
}

bool CLoginSecret::ComputeValues(int32_t key, uint32_t values[LOGIN_VALUE_COUNT]) {
    // Needs both the bytes and the nonce, in whichever order they came. Success uses up both, so a
    // second call fails until each is supplied again.
    if (!m_bFilled || !m_bNonce || key != m_nKey) return false;
    ComputeLoginValues(m_Nonce, m_vecBytes.data(), m_vecBytes.size(), values);
    Wipe();
    // A nonce answers one login.
    m_bNonce = false;
    return true;
}

void CLoginSecret::Wipe() {
    WipeBytes(m_vecBytes);
    m_bFilled = false;
}

bool SetLoginKey(qv_base::QvLuaScript* script, int32_t key) {
    if (!script || !script->GetState()) return false;
    lua_State* state = script->GetState();
    lua_pushnumber(state, lua_Number(key));
    lua_setglobal(state, LOGIN_KEY_GLOBAL);
    return true;
}

bool RegisterLoginFunctions(qv_base::QvLuaScript* script, CLoginSecret* secret) {
    if (!script || !script->GetState() || !secret) return false;
    lua_State* state = script->GetState();
    lua_pushlightuserdata(state, secret);
    lua_pushcclosure(state, &LuaLoginNonce, 1);
    lua_setglobal(state, LOGIN_FN_NONCE);
    // Pushed again because lua_pushcclosure takes its upvalue off the stack.
    lua_pushlightuserdata(state, secret);
    lua_pushcclosure(state, &LuaLoginValues, 1);
    lua_setglobal(state, LOGIN_FN_VALUES);
    return true;
}

bool CallLoginStart(qv_base::QvLuaScript* script, qv_base::QvMemPacket* packet) {
    if (!script || !packet) return false;
    const char* error = script->CallFunction("OnS", "p:", static_cast<void*>(packet));
    if (error) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("login script OnS: %s\n", error);
        return false;
    }
    return true;
}

bool CallLoginValues(qv_base::QvLuaScript* script, uint32_t values[LOGIN_VALUE_COUNT]) {
    if (!script || !script->GetState()) return false;
    lua_State* state = script->GetState();
    // Every way out after this resets the stack to this height, so neither results nor error
    // objects pile up.
    const int base = lua_gettop(state);
    lua_getglobal(state, "OnL");
    if (!lua_isfunction(state, -1)) {
        lua_settop(state, base);
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("login script: no function OnL\n");
        return false;
    }
    // Asks for all results rather than seven, since Lua would otherwise pad or cut the list to fit
    // and hide a wrong count.
    if (lua_pcall(state, 0, LUA_MULTRET, 0) != 0) {
        const char* message = lua_tostring(state, -1);
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("login script OnL: %s\n", message ? message : "(error object is not a string)");
        lua_settop(state, base);
        return false;
    }
    const int count = lua_gettop(state) - base;
    uint32_t read[LOGIN_VALUE_COUNT];
    bool good = count == LOGIN_VALUE_COUNT;
    for (int i = 0; good && i < LOGIN_VALUE_COUNT; ++i) {
        const int index = base + 1 + i;
        // Checks the real type, because lua_isnumber would also accept a string such as "12".
        if (lua_type(state, index) != LUA_TNUMBER) {
            good = false;
            break;
        }
        const double number = lua_tonumber(state, index);
        // Checked before the cast, which is undefined for a double out of range. NaN fails the
        // comparisons and 1.5 fails the trunc test.
        good = number >= 0.0 && number <= 4294967295.0 && std::trunc(number) == number;
        if (good) read[i] = uint32_t(number);
    }
    lua_settop(state, base);
    if (!good) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("login script OnL: %d results where seven whole numbers are needed; no login sent\n", count);
        return false;
    }
    // Copied only once all seven have passed, so a failed call leaves the caller's array
    // untouched.
    for (int i = 0; i < LOGIN_VALUE_COUNT; ++i) values[i] = read[i];
    return true;
}
