/*
 * Converts the messages of the login conversation to and from packets, and derives the digests and
 * folder names that go with them. WriteWorldList, WriteRoleList and WriteRedirect append only a
 * body, so their caller starts the packet; the other writers start it themselves and put a 16-bit
 * id first, or a single code byte for the list server. The readers, apart from ReadListReply,
 * expect a packet already set to reading and standing behind the id. Reader and writer of a pair
 * must keep the same field order, since nothing in the packet names the fields, role dictionaries
 * excepted.
 */
#include "login_messages.h"

#include "qv_dict.h"
#include "qv_md5.h"
#include "qv_mem_packet.h"

#include <cstring>

using qv_base::QvDict;
using qv_base::QvDictValue;
using qv_base::QvMemPacket;

namespace {

// Copies the text into the caller's string, which stays untouched if the read fails or yields a
// null pointer.
bool ReadText(QvMemPacket* packet, std::string* out) {
    const char* text = nullptr;
    if (!packet->ReadString(text) || !text) return false;
    *out = text;
    return true;
}

bool ReadBit(QvMemPacket* packet, uint32_t* bit) {
    *bit = 0;
    // Only one bit is filled in, so the word has to be zero beforehand for the result to be 0 or
    // 1.
    packet->SerializeBits(bit, 1);
    return !packet->IsError();
}

void WriteBit(QvMemPacket* packet, bool on) {
    uint32_t bit = on ? 1 : 0;
    // The same call as in ReadBit; the packet's mode decides whether the bit is stored or fetched.
    packet->SerializeBits(&bit, 1);
}

// The common form of entering the game and deleting a role: a 16-bit id and the role's 64-bit
// database id. Errors of the single writes are picked up once, at the end.
bool WriteIdAndDbId(QvMemPacket* packet, uint16_t id, int64_t dbId) {
    if (!packet) return false;
    packet->BeginWrite();
    packet->WriteValue(id);
    packet->WriteValue(dbId);
    return !packet->IsError();
}

}  // namespace

bool WriteListQuery(QvMemPacket* packet) {
    if (!packet) return false;
    packet->BeginWrite();
    return packet->WriteValue(LIST_SERVER_QUERY);
}

// The counterpart of ReadListReply, including the closing zero byte without which the reader
// refuses the reply.
bool WriteListReply(QvMemPacket* packet, const char* host, uint16_t port) {
    if (!packet || !host) return false;
    packet->BeginWrite();
    packet->WriteValue(LIST_SERVER_QUERY);
    packet->WriteString(host);
    packet->WriteValue(port);
    packet->WriteValue(uint8_t(0));
    return !packet->IsError();
}

bool ReadListReply(QvMemPacket* packet, std::string* host, uint16_t* port) {
    if (!packet) return false;
    // Rewinds by itself, so the caller can pass a packet just as it was received.
    packet->BeginRead();
    uint8_t code = 0;
    uint8_t unused = 0;
    std::string name;
    uint16_t value = 0;
    // The reply has to open with the same code as the query; anything else is refused before the
    // address is looked at.
    if (!packet->ReadValue(code) || code != LIST_SERVER_QUERY) return false;
    // The last byte must be present, though its value is ignored. Everything is read into locals
    // first, so a refused reply leaves the caller's host and port as they were.
    if (!ReadText(packet, &name) || !packet->ReadValue(value) || !packet->ReadValue(unused)) return false;
    *host = std::move(name);
    *port = value;
    return true;
}

bool WriteLoginStart(QvMemPacket* packet, const LoginNonce& nonce) {
    if (!packet) return false;
    packet->BeginWrite();
    packet->WriteValue(uint16_t(MSG_LOGIN_START));
    // Written as a block with its length, which ReadLoginStart compares with the fixed nonce size.
    return packet->WriteBlock(nonce.data(), int32_t(nonce.size()));
}

bool ReadLoginStart(QvMemPacket* packet, LoginNonce* nonce) {
    const void* data = nullptr;
    int32_t length = 0;
    // The exact length is required because the copy below always takes the full nonce size; a
    // shorter block would be read past its end.
    if (!packet || !packet->ReadBlock(data, length) || length != int32_t(LOGIN_NONCE_SIZE)) return false;
    std::memcpy(nonce->data(), data, LOGIN_NONCE_SIZE);
    return true;
}

// Computes MD5(nonce + MD5(password)), so the same password gives different values for each nonce
// and the password itself is not part of the result. The 16 digest bytes fill the first four
// values.
void ComputeLoginValues(const LoginNonce& nonce, const void* password, size_t length,
                        uint32_t values[LOGIN_VALUE_COUNT]) {
    uint8_t inner[16];
    qv_base::qvMD5Buffer(password, length, inner);
    qv_base::QvMD5Context context;
    qv_base::qvMD5Init(&context);
    qv_base::qvMD5Update(&context, nonce.data(), nonce.size());
    qv_base::qvMD5Update(&context, inner, sizeof(inner));
    uint8_t outer[16];
    qv_base::qvMD5Final(&context, outer);
    for (int word = 0; word < 4; ++word) {
        // Put together byte by byte, low byte first, whatever the machine's own order: 01 02 03 04
        // becomes 0x04030201.
        values[word] = uint32_t(outer[word * 4]) | uint32_t(outer[word * 4 + 1]) << 8 |
                       uint32_t(outer[word * 4 + 2]) << 16 | uint32_t(outer[word * 4 + 3]) << 24;
    }
    // WriteLogin sends all the values, so those beyond the digest need a defined content.
    for (int i = 4; i < LOGIN_VALUE_COUNT; ++i) values[i] = 0;
    // The password's digest is as good as the password: it leaves no copy.
    volatile uint8_t* wipe = inner;
    // Written through a volatile pointer, because the compiler could otherwise drop stores to an
    // array that is not read again.
    for (size_t i = 0; i < sizeof(inner); ++i) wipe[i] = 0;
}

// The account stands in the middle, after the first three values and before the rest.
bool WriteLogin(QvMemPacket* packet, const uint32_t values[LOGIN_VALUE_COUNT], const char* account) {
    if (!packet || !account) return false;
    packet->BeginWrite();
    packet->WriteValue(uint16_t(MSG_LOGIN));
    for (int i = 0; i < 3; ++i) packet->WriteValue(values[i]);
    packet->WriteString(account);
    for (int i = 3; i < LOGIN_VALUE_COUNT; ++i) packet->WriteValue(values[i]);
    return !packet->IsError();
}

// No count is sent: a set bit precedes each entry and a clear bit ends the list. One world with
// its flag off gives the bits 1, 0, 0. Ids, texts and status go to the byte part.
bool WriteWorldList(QvMemPacket* packet, const std::vector<SWorldEntry>& worlds) {
    if (!packet) return false;
    for (const SWorldEntry& world : worlds) {
        WriteBit(packet, true);
        packet->WriteValue(world.dwIdA);
        packet->WriteValue(world.dwIdB);
        packet->WriteString(world.strName.c_str());
        packet->WriteString(world.strText.c_str());
        WriteBit(packet, world.bFlag);
        packet->WriteValue(world.cStatus);
    }
    WriteBit(packet, false);
    return !packet->IsError();
}

// Empties the result first. When an entry cannot be read, the earlier ones remain in the vector,
// so the contents count only if this returns true.
bool ReadWorldList(QvMemPacket* packet, std::vector<SWorldEntry>* worlds) {
    worlds->clear();
    if (!packet) return false;
    uint32_t more = 0;
    // Each entry takes at least one bit, so the bit part bounds the loop.
    while (ReadBit(packet, &more) && more) {
        SWorldEntry entry;
        uint32_t flag = 0;
        if (!packet->ReadValue(entry.dwIdA) || !packet->ReadValue(entry.dwIdB) || !ReadText(packet, &entry.strName) ||
            !ReadText(packet, &entry.strText) || !ReadBit(packet, &flag) || !packet->ReadValue(entry.cStatus))
            return false;
        entry.bFlag = flag != 0;
        worlds->push_back(std::move(entry));
    }
    // The loop also ends when the continuation bit cannot be read; this check tells such a cut-off
    // list from one that was properly closed.
    return !packet->IsError();
}

bool WriteSelectWorld(QvMemPacket* packet, uint32_t idA, uint32_t idB) {
    if (!packet) return false;
    packet->BeginWrite();
    packet->WriteValue(uint16_t(MSG_SELECT_WORLD));
    packet->WriteValue(idA);
    packet->WriteValue(idB);
    return !packet->IsError();
}

bool WriteRedirect(QvMemPacket* packet, const SRedirect& redirect) {
    if (!packet) return false;
    packet->WriteValue(redirect.ticket.dwFirst);
    packet->WriteValue(redirect.ticket.dwSecond);
    // Raw bytes without a length: the size of this part is fixed by its type, and ReadRedirect
    // takes exactly as many.
    packet->WriteData(redirect.ticket.third.data(), int32_t(redirect.ticket.third.size()));
    packet->WriteString(redirect.strHost.c_str());
    packet->WriteValue(redirect.wPort);
    return !packet->IsError();
}

bool ReadRedirect(QvMemPacket* packet, SRedirect* redirect) {
    if (!packet) return false;
    // Read into a local, so a message that breaks off leaves the caller's redirect unchanged.
    SRedirect read;
    if (!packet->ReadValue(read.ticket.dwFirst) || !packet->ReadValue(read.ticket.dwSecond) ||
        !packet->ReadData(read.ticket.third.data(), int32_t(read.ticket.third.size())) ||
        !ReadText(packet, &read.strHost) || !packet->ReadValue(read.wPort))
        return false;
    *redirect = std::move(read);
    return true;
}

// Sends the ticket with its three parts in the same order as the redirect delivers them.
bool WriteTicket(QvMemPacket* packet, const SLoginTicket& ticket) {
    if (!packet) return false;
    packet->BeginWrite();
    packet->WriteValue(uint16_t(MSG_LIST_CHAR));
    packet->WriteValue(ticket.dwFirst);
    packet->WriteValue(ticket.dwSecond);
    packet->WriteData(ticket.third.data(), int32_t(ticket.third.size()));
    return !packet->IsError();
}

bool WriteRoleList(QvMemPacket* packet, const std::vector<SRoleInfo>& roles, const SRoleListTail& tail) {
    // The count is a single byte; 256 roles would be written as 0, so a longer list is refused
    // before anything is written.
    if (!packet || roles.size() > 255) return false;
    packet->WriteValue(uint8_t(roles.size()));
    for (const SRoleInfo& role : roles) {
        QvDict dict;
        dict.GetOrAdd("dbid")->SetInt64(role.dbid);
        dict.GetOrAdd("name")->SetString(role.strName);
        dict.GetOrAdd("party")->SetInt(role.nParty);
        // Packs three fields into one number: sex in bit 6, hair in bits 3 to 5, head in bits 0 to
        // 2. Sex 1, hair 2, head 5 gives 64 + 16 + 5 = 85. The masks keep a large value out of its
        // neighbour's bits.
        dict.GetOrAdd("appearance")->SetInt((role.cSex & 1) << 6 | (role.cHair & 7) << 3 | (role.cHead & 7));
        dict.GetOrAdd("level")->SetInt(role.nLevel);
        dict.GetOrAdd("locked")->SetInt(role.nLocked);
        dict.GetOrAdd("lockedtime")->SetInt(role.nLockedTime);
        *dict.GetOrAdd("equipment") = role.equipment;
        if (!dict.Serialize(packet)) return false;
    }
    packet->WriteValue(tail.nSelectDbId);
    packet->WriteValue(tail.dwServerTime);
    packet->WriteValue(tail.dwCalendarTime);
    return !packet->IsError();
}

// Reads the count, one dictionary per role and then the tail. The role vector is filled on the way
// and may hold part of the list after a failure, while the tail is set only on success.
bool ReadRoleList(QvMemPacket* packet, std::vector<SRoleInfo>* roles, SRoleListTail* tail) {
    roles->clear();
    uint8_t count = 0;
    if (!packet || !packet->ReadValue(count)) return false;
    roles->reserve(count);
    for (int i = 0; i < count; ++i) {
        QvDict dict;
        if (!dict.Serialize(packet) || packet->IsError()) return false;
        SRoleInfo role;
        role.dbid = dict.GetInt64("dbid");
        // A name that is absent or not a string leaves the role's name empty and does not refuse
        // the list.
        if (const QvDictValue* name = dict.Find("name"); name && name->GetString()) role.strName = *name->GetString();
        role.nParty = dict.GetInt("party");
        const int32_t appearance = dict.GetInt("appearance");
        // Undoes the packing: 85 gives (85 >> 6) & 1 = 1, (85 >> 3) & 7 = 2 and 85 & 7 = 5. Higher
        // bits are ignored.
        const int32_t sex = (appearance >> 6) & 1;
        const int32_t hair = (appearance >> 3) & 7;
        const int32_t head = appearance & 7;
        // Out of the record's limits: the models and the creation tables have
        // no entry for it, so the whole list is refused rather than clamped.
        if (role.nParty < 0 || role.nParty > ROLE_MAX_PARTY || hair > ROLE_MAX_HAIR || head > ROLE_MAX_HEAD ||
            sex > ROLE_MAX_SEX)
            return false;
        // The narrowing loses nothing, since the masks above limit these values to 7 at most.
        role.cSex = uint8_t(sex);
        role.cHair = uint8_t(hair);
        role.cHead = uint8_t(head);
        role.nLevel = dict.GetInt("level");
        role.nLocked = dict.GetInt("locked");
        role.nLockedTime = dict.GetInt("lockedtime");
        if (const QvDictValue* equipment = dict.Find("equipment")) role.equipment = *equipment;
        roles->push_back(std::move(role));
    }
    SRoleListTail read;
    if (!packet->ReadValue(read.nSelectDbId) || !packet->ReadValue(read.dwServerTime) ||
        !packet->ReadValue(read.dwCalendarTime))
        return false;
    *tail = read;
    return true;
}

bool WriteEnterGame(QvMemPacket* packet, int64_t dbId) { return WriteIdAndDbId(packet, MSG_ENTER_GAME, dbId); }

bool WriteDeleteRole(QvMemPacket* packet, int64_t dbId) { return WriteIdAndDbId(packet, MSG_DELETE_ROLE, dbId); }

// Gives the MD5 of the digits as hexadecimal text, a form that WritePin can take.
std::string PinDigest(std::string_view digits) {
    qv_base::QvMD5 md5;
    md5.HashBuffer(digits.data(), digits.size());
    return md5.GetHexString();
}

// Sends the text exactly as given; any hashing has to be done by the caller beforehand.
bool WritePin(QvMemPacket* packet, const char* text) {
    if (!packet || !text) return false;
    packet->BeginWrite();
    packet->WriteValue(uint16_t(MSG_PIN));
    packet->WriteString(text);
    return !packet->IsError();
}

// Head goes before hair here, and each has a byte of its own, unlike the packed appearance in the
// role list. The values are not checked against the role limits.
bool WriteCreateRole(QvMemPacket* packet, const char* name, uint8_t party, uint8_t sex, uint8_t head, uint8_t hair) {
    if (!packet || !name) return false;
    packet->BeginWrite();
    packet->WriteValue(uint16_t(MSG_CREATE_ROLE));
    packet->WriteString(name);
    packet->WriteValue(party);
    packet->WriteValue(sex);
    packet->WriteValue(head);
    packet->WriteValue(hair);
    return !packet->IsError();
}

// Keeps lower-case letters, digits, '-' and '_' and turns every other byte into '%' and two hex
// digits: "Bob.1" becomes "%42ob%2E1". Capitals are escaped too, so names that differ only in case
// stay apart on a file system that ignores case. Since '%' itself is escaped, two different names
// cannot give the same folder.
std::string SafeFolderName(std::string_view name) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    // A lone '%' cannot come from any other name, because an escape has two digits behind it.
    if (name.empty()) return "%";
    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        // Plain char may be signed; without the cast a byte from 0x80 up could give a negative
        // index into HEX.
        const auto byte = uint8_t(ch);
        const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' || byte == '_';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        }
    }
    return out;
}
