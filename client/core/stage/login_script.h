#pragma once
// The login's secret and what the login script may do with it. The login
// stage owns one secret slot: it issues a small key, the login window puts
// the typed password (engine code page bytes) into the slot under that key,
// and the login script's "OnL" asks for the seven login values by the key
// through a function the client registers in the script state. Computing the
// values wipes the slot, so the password lives from the typing to the first
// login and is never copied, logged or handed to the script. The script's
// "OnS" hands the 5005 packet (a light userdata) to the second registered
// function, which keeps the nonce. Main thread only.
#include "login_messages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv_base {
class QvLuaScript;
class QvMemPacket;
}  // namespace qv_base

class CLoginSecret {
public:
    CLoginSecret() = default;
    ~CLoginSecret() { Wipe(); }
    CLoginSecret(const CLoginSecret&) = delete;
    CLoginSecret& operator=(const CLoginSecret&) = delete;

    // A new key; whatever the slot held is wiped. Keys start at 1.
    int32_t IssueKey();
    // False (nothing kept) for a key other than the one issued last.
    bool Put(int32_t key, const void* bytes, size_t length);
    // The nonce of the login server's 5005 (read from the packet after its id).
    bool TakeNonce(qv_base::QvMemPacket* packet);
    // The seven values for the key's password and the kept nonce, then the
    // slot is wiped; false without a nonce or for a key that holds nothing.
    bool ComputeValues(int32_t key, uint32_t values[LOGIN_VALUE_COUNT]);
    void Wipe();
    bool IsEmpty() const { return !m_bFilled; }
    bool HasNonce() const { return m_bNonce; }

private:
    int32_t m_nKey = 0;
    bool m_bFilled = false;
    bool m_bNonce = false;
    LoginNonce m_Nonce{};
    std::vector<uint8_t> m_vecBytes;
};

// The names under which the script reaches the slot:
//   qv_login_nonce(packet)  keeps the nonce of the 5005 packet; true or false
//   qv_login_values(key)    the seven values, or nothing when they cannot be made
constexpr char LOGIN_FN_NONCE[] = "qv_login_nonce";
constexpr char LOGIN_FN_VALUES[] = "qv_login_values";
bool RegisterLoginFunctions(qv_base::QvLuaScript* script, CLoginSecret* secret);
// The global that tells "OnL" the key of the slot the login window filled.
constexpr char LOGIN_KEY_GLOBAL[] = "qv_login_key";
bool SetLoginKey(qv_base::QvLuaScript* script, int32_t key);
// "OnS"(packet); true when the call succeeded.
bool CallLoginStart(qv_base::QvLuaScript* script, qv_base::QvMemPacket* packet);
// "OnL"(); true only when it returned exactly seven numbers, each a whole
// value from 0 to 2^32-1 (anything else leaves values untouched).
bool CallLoginValues(qv_base::QvLuaScript* script, uint32_t values[LOGIN_VALUE_COUNT]);
