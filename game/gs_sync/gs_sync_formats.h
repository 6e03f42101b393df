#pragma once
// The wire forms of the "sync" game system, both ways: the local user's
// record that follows the event-set table of the entry message, the sync
// commands (carried in message 1 with the system's id) and what the client
// sends back. Writers are what a server sends; readers are what the client's
// sync system reads, and every reader stops with false at the first read
// past the end (the packet's error set), leaving what it had applied. The
// object parts (full, sync and attribute forms, actions) are the object
// model's own serialisers. Main thread only.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
class CGameCreature;
class CInteractive;
class CGameUser;
class CGameWorld;

constexpr uint16_t GS_SYNC_MSG_GAME_SYSTEM = 1;   // message id of game-system commands
enum : uint16_t {
    GS_SYNC_USER_ENTER_SCENE = 101,
    GS_SYNC_GRID_ENTER = 102,
    GS_SYNC_GRID_CHANGED = 103,
    GS_SYNC_GRID_LEAVE = 104,
    GS_SYNC_USER_LEAVE_SCENE = 111,
    GS_SYNC_CREATURE_SET_POSITION = 124,
};
// Records or ids one grid message carries at most (its count is a signed byte).
constexpr int32_t GS_SYNC_GRID_MAX = 127;

// The fields of the user record after the user's own forms.
struct SGsUserRecordTail {
    int64_t m_nDbId = 0;
    uint8_t m_cLastInWar = 0;
    uint32_t m_dwPrivilege = 0;    // "pv"
    uint32_t m_dwClockA = 0;       // server seconds
    uint32_t m_dwClockB = 0;
    uint8_t m_cPrivLevel = 0;
    uint32_t m_dwFurther = 0;
};

// Identity, database id, war flag, the flags, the full form with them, then
// for a user the attribute form and the tail's values.
bool GsSyncWriteUserRecord(qv_base::QvMemPacket* packet, CGameUser* user, uint8_t flags,
                           const SGsUserRecordTail& tail);
// The world creates (or finds) the object of the identity; null when the
// identity yields none or a field cannot be read. A non-user object stops
// after its full form (the tail stays as it was). The object's equipment
// raises no change events while the record is read; the caller raises them
// once (CGameCreature::NotifyWornEquipment) when it takes the record.
CGameCreature* GsSyncReadUserRecord(CGameWorld* world, qv_base::QvMemPacket* packet, SGsUserRecordTail* tail);

// Names the record's fields in their order ("class", "id", ... "further"),
// reading the object's forms into a world of its own that is dropped after.
// The engine's object and event systems must be running. False at the first
// field that cannot be read (the fields before it stay listed) or for a class
// that is no creature a packet may create.
struct SGsRecordField {
    std::string m_strName;
    std::string m_strValue;
};
bool GsSyncDescribeUserRecord(qv_base::QvMemPacket* packet, std::vector<SGsRecordField>* fields);
// Names the fields of one sync command's body (after the command id) in
// their order, parsed by the command's own reader; view records are read
// into a world of the describer's own, the object model's forms of 105, 106
// and 108 are given by their length. False for a number that is no sync
// command or at the first field that cannot be read (the fields before it
// stay listed).
bool GsSyncDescribeCommand(uint16_t command, qv_base::QvMemPacket* packet, std::vector<SGsRecordField>* fields);

// Begins message 1 for a command of the system (the packet switched to writing).
void GsSyncBeginCommand(qv_base::QvMemPacket* packet, uint8_t systemId, uint16_t command);
// Reads message 1's header after the message id.
bool GsSyncReadCommand(qv_base::QvMemPacket* packet, uint8_t* systemId, uint16_t* command);

// Command 101: the scene object, its full form (scene id and name) with the
// flags, and where the controlled creature stands.
struct SGsEnterScene {
    int32_t m_nSceneObjectId = 0;
    uint8_t m_cFlags = 0;
    int32_t m_nSceneId = 0;
    std::string m_strSceneName;
    float m_fX = 0, m_fY = 0, m_fZ = 0;
};
bool GsSyncWriteEnterScene(qv_base::QvMemPacket* packet, const SGsEnterScene& scene);
bool GsSyncReadEnterScene(qv_base::QvMemPacket* packet, SGsEnterScene* scene);

// One creature-in-view record (commands 102, 103): identity, flags, the sync
// form with them, the dialogue bit, the dialogue entries as the receiving
// user (receiverId) sees them when the bit is set, the current action. The
// bit is set only when hasDialogue is asked and a dialogue is given. For the
// receiving client's own user only the identity goes out (its client reads
// no more).
bool GsSyncWriteCreatureInView(qv_base::QvMemPacket* packet, CGameCreature* creature, uint8_t flags,
                               bool hasDialogue, bool isReceiver, CInteractive* dialogue = nullptr,
                               int32_t receiverId = 0);
// The record's head: the world creates or finds the creature (created tells
// which), then, unless it is the given local user, the flags, the sync form
// and the dialogue bit. The caller reads the dialogue entries (when the bit
// is set) and then the action (GsSyncReadCreatureAction). flags receives the
// record's sync flags (0 for the local user's record).
CGameCreature* GsSyncReadCreatureInViewHead(CGameWorld* world, qv_base::QvMemPacket* packet,
                                            const CGameCreature* localUser, bool* created, bool* hasDialogue,
                                            uint8_t* flags = nullptr);
bool GsSyncReadCreatureAction(qv_base::QvMemPacket* packet, CGameCreature* creature);
// Command 103's count for the records that follow (at most GS_SYNC_GRID_MAX).
bool GsSyncWriteGridCount(qv_base::QvMemPacket* packet, int32_t count);
// A count byte of 128 or more reads as 0 records.
bool GsSyncReadGridCount(qv_base::QvMemPacket* packet, int32_t* count);

// Command 104: at most GS_SYNC_GRID_MAX ids (false, nothing written, for more).
bool GsSyncWriteGridLeave(qv_base::QvMemPacket* packet, std::span<const int32_t> ids);
bool GsSyncReadGridLeave(qv_base::QvMemPacket* packet, std::vector<int32_t>* ids);

// Commands 111 (a user leaves its scene) and 124 (a creature is placed).
bool GsSyncWriteUserLeaveScene(qv_base::QvMemPacket* packet, int32_t objectId);
bool GsSyncWriteSetPosition(qv_base::QvMemPacket* packet, int32_t objectId, float x, float y, uint8_t stop);
bool GsSyncReadSetPosition(qv_base::QvMemPacket* packet, int32_t* objectId, float* x, float* y, uint8_t* stop);

// Client to server: command 101, the id of a creature the client does not know.
bool GsSyncWriteRequestCreature(qv_base::QvMemPacket* packet, int32_t objectId);
bool GsSyncReadRequestCreature(qv_base::QvMemPacket* packet, int32_t* objectId);
