#pragma once
// The wire forms of the road into the game: the list-server query and its
// reply, the login (5005 nonce, 5001 values), the world list, the world
// choice and the redirect with its ticket, the role list, entry, deletion,
// the PIN and the creation request. Writers build a message in a packet
// switched to writing (message id first); readers read after the id and stop
// with false at the first read past the end, a bad length or a value outside
// its range, so a hostile server can only be refused. The writers of what the
// server sends exist for tests and fuzz seeds. Also the folder form of names
// that come from the server or the user. No state; any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qv_dict.h"
#include "qv_mem_block.h"

namespace qv_base {
class QvMemPacket;
}

// A role of the account on the chosen world (the role list's record).
struct SRoleInfo {
    int64_t dbid = 0;
    std::string strName;
    int32_t nParty = 0;   // school, 0 to 4
    uint8_t cSex = 0;     // 0 or 1
    uint8_t cHair = 0;    // 0 to 4
    uint8_t cHead = 0;    // 0 to 4
    int32_t nLevel = 0;
    int32_t nLocked = 0;
    int32_t nLockedTime = 0;
    qv_base::QvDictValue equipment;
};

// The list server's query and the first byte of its reply.
constexpr uint8_t LIST_SERVER_QUERY = 12;

enum : uint16_t {
    MSG_S2C_LOGIN_RET = 1001,
    MSG_LIST_CHAR = 1002,        // client: the ticket; server: the role list
    MSG_ENTER_GAME = 1003,
    MSG_CREATE_ROLE = 1004,
    MSG_DELETE_ROLE = 1005,
    MSG_CREATE_ROLE_RET = 1006,
    MSG_WAITING = 1021,
    MSG_LOGIN = 5001,            // client: the login values; server: the login reply
    MSG_PIN = 5002,              // client: the PIN digest; server: the world list
    MSG_SELECT_WORLD_RET = 5003,
    MSG_SELECT_WORLD = 5004,     // client: the world; server: the redirect
    MSG_LOGIN_START = 5005,
};

constexpr size_t LOGIN_NONCE_SIZE = 16;
constexpr int LOGIN_VALUE_COUNT = 7;
using LoginNonce = std::array<uint8_t, LOGIN_NONCE_SIZE>;

// Kinds of a successful login reply.
enum : uint8_t { LOGIN_KIND_WORLDS = 0, LOGIN_KIND_PIN = 1, LOGIN_KIND_PIN_DIGITS = 2 };

// Limits of a role record.
constexpr int ROLE_MAX_PARTY = 4;
constexpr int ROLE_MAX_HAIR = 4;
constexpr int ROLE_MAX_HEAD = 4;
constexpr int ROLE_MAX_SEX = 1;

struct SWorldEntry {
    std::string strName;
    std::string strText;
    uint32_t dwIdA = 0;
    uint32_t dwIdB = 0;
    bool bFlag = false;
    uint8_t cStatus = 0;
};

// The argument of "ReceiveServerInfoList": the world to preselect, the one
// the player last entered. Its ids come first, as the two 32-bit words the
// event points at; bFound says whether a world of the list is that one, so a
// world whose ids are 0 and 0 is not taken for "none remembered".
struct SWorldKey {
    uint32_t dwIdA = 0;
    uint32_t dwIdB = 0;
    bool bFound = false;
};

struct SLoginTicket {
    uint32_t dwFirst = 0;
    uint32_t dwSecond = 0;
    std::array<uint8_t, 8> third{};
};

struct SRedirect {
    SLoginTicket ticket;
    std::string strHost;
    uint16_t wPort = 0;
};

// The role list's tail after the records.
struct SRoleListTail {
    int64_t nSelectDbId = 0;
    uint32_t dwServerTime = 0;
    uint32_t dwCalendarTime = 0;
};

// List server.
bool WriteListQuery(qv_base::QvMemPacket* packet);
bool WriteListReply(qv_base::QvMemPacket* packet, const char* host, uint16_t port);
// From the packet's start; false for a short reply or a first byte other than 12.
bool ReadListReply(qv_base::QvMemPacket* packet, std::string* host, uint16_t* port);

// 5005: u16 length and the nonce; any length other than 16 is refused.
bool WriteLoginStart(qv_base::QvMemPacket* packet, const LoginNonce& nonce);
bool ReadLoginStart(qv_base::QvMemPacket* packet, LoginNonce* nonce);
// The seven login values: MD5(nonce ‖ MD5(password)) as four little-endian
// words (the inner digest as its 16 raw bytes), then three zeros.
void ComputeLoginValues(const LoginNonce& nonce, const void* password, size_t length,
                        uint32_t values[LOGIN_VALUE_COUNT]);
// 5001: values 1-3, the account, values 4-7.
bool WriteLogin(qv_base::QvMemPacket* packet, const uint32_t values[LOGIN_VALUE_COUNT], const char* account);

// World list: entries while a bit reads 1, ended by a 0 bit.
bool WriteWorldList(qv_base::QvMemPacket* packet, const std::vector<SWorldEntry>& worlds);
bool ReadWorldList(qv_base::QvMemPacket* packet, std::vector<SWorldEntry>* worlds);

bool WriteSelectWorld(qv_base::QvMemPacket* packet, uint32_t idA, uint32_t idB);
// The redirect's fields after the id (without the id: the writer is the server's).
bool WriteRedirect(qv_base::QvMemPacket* packet, const SRedirect& redirect);
bool ReadRedirect(qv_base::QvMemPacket* packet, SRedirect* redirect);
// 1002 from the client.
bool WriteTicket(qv_base::QvMemPacket* packet, const SLoginTicket& ticket);

// 1002 from the server: u8 count, the dictionaries, the tail. A record whose
// school, hair, head or sex lies outside the record's limits fails the list.
bool WriteRoleList(qv_base::QvMemPacket* packet, const std::vector<SRoleInfo>& roles, const SRoleListTail& tail);
bool ReadRoleList(qv_base::QvMemPacket* packet, std::vector<SRoleInfo>* roles, SRoleListTail* tail);

bool WriteEnterGame(qv_base::QvMemPacket* packet, int64_t dbId);
bool WriteDeleteRole(qv_base::QvMemPacket* packet, int64_t dbId);
// The lower-case hexadecimal MD5 of the typed digits (32 characters).
std::string PinDigest(std::string_view digits);
bool WritePin(qv_base::QvMemPacket* packet, const char* text);
bool WriteCreateRole(qv_base::QvMemPacket* packet, const char* name, uint8_t party, uint8_t sex, uint8_t head,
                     uint8_t hair);

// A name from the server or the user as one folder or file name: lower-case
// letters, digits, '-' and '_' stay, every other byte becomes %XX (upper-case
// hex). Upper-case letters are encoded too: file names resolve without regard
// to case, so "Li" and "li" must not meet in one folder. Reversible; the
// empty name becomes "%" so it never names the parent folder itself.
std::string SafeFolderName(std::string_view name);
