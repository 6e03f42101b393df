/*
 * Writes and reads sync command bodies, the full user record and the creature-in-view record.
 * Nothing in the bytes names a field, so the writer and reader of a form must keep the same order
 * and widths. Objects put their own state in between through their Serialize methods, steered by a
 * flags byte sent just ahead. Readers of plain fields fill locals and hand them over only once the
 * whole body has been read. A creature in view is read in steps on one packet: the head, the
 * dialogue if its bit is set, then the action.
 */
#include "gs_sync_formats.h"

#include "game_creature.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_sync_commands.h"
#include "interactive.h"
#include "object_action.h"
#include "qv_declarations.h"
#include "qv_object.h"
#include "qv_mem_packet.h"

#include <bit>
#include <type_traits>

using qv_base::QvMemPacket;

namespace {

// Every number of these forms travels little-endian at its natural width,
// whatever the host; a read past the end sets the packet's error.
template <class T>
bool Put(QvMemPacket* packet, T value) {
    using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                                 std::conditional_t<sizeof(T) == 2, uint16_t,
                                                    std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    // The bit pattern is kept, so floats and negative numbers need no special case: 1.0f becomes
    // 0x3F800000 and goes out as 00 00 80 3F. The argument's type alone sets the width on the
    // wire, so changing a field's type changes the format.
    const U raw = std::bit_cast<U>(value);
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = uint8_t(uint64_t(raw) >> (8 * i));
    return packet->WriteData(bytes, int32_t(sizeof(T)));
}

template <class T>
bool Get(QvMemPacket* packet, T& value) {
    using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                                 std::conditional_t<sizeof(T) == 2, uint16_t,
                                                    std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    uint8_t bytes[sizeof(T)] = {};
    // On a short read the value is left as it was. Callers may therefore run several reads in a
    // row on initialised locals and test the packet's error once at the end.
    if (!packet->ReadData(bytes, int32_t(sizeof(T)))) return false;
    uint64_t raw = 0;
    // Each byte is widened to 64 bits before the shift, since an 8-byte value shifts by up to 56,
    // too far for an int. Bytes 34 12 give 0x34 | 0x1200 = 0x1234.
    for (size_t i = 0; i < sizeof(T); ++i) raw |= uint64_t(bytes[i]) << (8 * i);
    value = std::bit_cast<T>(U(raw));
    return true;
}

}  // namespace

// The order here is the contract with ReadUserRecordBody and with GsSyncDescribeUserRecord, which
// reads the same bytes field by field. A change to one of the three has to be made in all of them.
bool GsSyncWriteUserRecord(QvMemPacket* packet, CGameUser* user, uint8_t flags, const SGsUserRecordTail& tail) {
    if (packet == nullptr || user == nullptr) return false;
    CGameWorld::WriteObjectHeader(user, packet);
    GsPutU64(packet, uint64_t(tail.m_nDbId));
    GsPutU8(packet, tail.m_cLastInWar);
    // The flags go out before the full state because the reader has to pass the same value to its
    // own SerializeFull call.
    GsPutU8(packet, flags);
    user->SerializeFull(packet, flags);
    user->SerializeAttrChange(packet);
    GsPutU32(packet, tail.m_dwPrivilege);
    GsPutU32(packet, tail.m_dwClockA);
    GsPutU32(packet, tail.m_dwClockB);
    GsPutU8(packet, tail.m_cPrivLevel);
    GsPutU32(packet, tail.m_dwFurther);
    return !packet->IsError();
}

namespace {

// The record's fields after the identity, read with the equipment quiet: its
// change events are held back until the caller has the whole record.
CGameCreature* ReadUserRecordBody(CGameCreature* creature, QvMemPacket* packet, SGsUserRecordTail* tail) {
    uint64_t dbId = 0;
    uint8_t lastInWar = 0, flags = 0;
    GsGetU64(packet, &dbId);
    GsGetU8(packet, &lastInWar);
    if (!GsGetU8(packet, &flags)) return nullptr;
    creature->SerializeFull(packet, flags);
    if (packet->IsError()) return nullptr;
    // A creature that is not a user ends after its full state. The attribute change and the tail
    // belong to users only, and the caller's tail is left untouched.
    if (!creature->IsUser()) return creature;
    creature->SerializeAttrChange(packet);
    SGsUserRecordTail read;
    read.m_nDbId = int64_t(dbId);
    read.m_cLastInWar = lastInWar;
    GsGetU32(packet, &read.m_dwPrivilege);
    GsGetU32(packet, &read.m_dwClockA);
    GsGetU32(packet, &read.m_dwClockB);
    GsGetU8(packet, &read.m_cPrivLevel);
    GsGetU32(packet, &read.m_dwFurther);
    if (packet->IsError()) return nullptr;
    // The tail is copied out only after its last field has been read without error, and a caller
    // that does not need it may pass null.
    if (tail != nullptr) *tail = read;
    return creature;
}

}  // namespace

CGameCreature* GsSyncReadUserRecord(CGameWorld* world, QvMemPacket* packet, SGsUserRecordTail* tail) {
    if (world == nullptr || packet == nullptr) return nullptr;
    bool created = false;
    CGameObject* object = world->CreateObjectFromPacket(packet, &created);
    // The kind is checked before the static_cast below, which does no checking of its own.
    if (object == nullptr || !object->IsKindOf(&CGameCreature::s_classType)) return nullptr;
    CGameCreature* creature = static_cast<CGameCreature*>(object);
    // The body is a separate function so that each of its early returns comes back here and the
    // notification is switched on again. It ends up on, whatever it was before the call.
    creature->SetEquipmentNotify(false);
    CGameCreature* read = ReadUserRecordBody(creature, packet, tail);
    creature->SetEquipmentNotify(true);
    return read;
}

// The header is taken apart by hand instead of through CreateObjectFromPacket, so class, id and
// parameters are listed even when no object can be made from them. On failure the fields found so
// far stay in the list.
bool GsSyncDescribeUserRecord(QvMemPacket* packet, std::vector<SGsRecordField>* fields) {
    if (packet == nullptr || fields == nullptr) return false;
    auto add = [&](const char* name, std::string value) { fields->push_back({name, std::move(value)}); };
    uint16_t classId = 0;
    int32_t objectId = 0;
    Get(packet, classId);
    Get(packet, objectId);
    const uint32_t p1 = ReadCompactUInt(packet);
    const uint32_t p2 = ReadCompactUInt(packet);
    if (packet->IsError()) return false;
    const qv_base::QvClassType* type = qv_base::QvClassType::FindById(classId);
    add("class", std::to_string(classId) + (type ? std::string(" ") + type->GetName() : std::string()));
    add("id", std::to_string(objectId));
    add("params", std::to_string(p1) + "," + std::to_string(p2));
    // The class has to be known, derived from the creature class and creatable from the wire
    // before an object is made. The static_cast further down rests on this test.
    if (type == nullptr || !type->IsDerivedFrom(&CGameCreature::s_classType) || !qvIsWireCreatableClass(type)) {
        return false;
    }
    CGameWorld world;
    world.AllowWireClass(classId);
    CGameObject* object = world.CreateObject(classId, objectId, int32_t(p1), int32_t(p2));
    if (object == nullptr) return false;
    auto* creature = static_cast<CGameCreature*>(object);
    bool ok = false;
    // The lambda gives the many early returns one way out: each lands on the clean-up below it,
    // with ok still false unless the record was read to its end.
    [&] {
        int64_t dbId = 0;
        uint8_t lastInWar = 0, flags = 0;
        if (!Get(packet, dbId) || !Get(packet, lastInWar) || !Get(packet, flags)) return;
        add("dbid", std::to_string(dbId));
        add("war flag", std::to_string(lastInWar));
        add("flags", std::to_string(flags));
        creature->SerializeFull(packet, flags);
        if (packet->IsError()) return;
        const SCreatureAttr& attr = creature->GetAttr();
        const qv_base::QvVector3& pos = creature->GetPos();
        add("name", "\"" + attr.Name + "\"");
        add("level", std::to_string(attr.Level));
        add("party", std::to_string(attr.Party));
        add("sex", std::to_string(attr.Sex));
        // Only the base of the maximum is shown. With 80 points, a base of 100 and an add of 20,
        // the text is "80/100".
        add("hp", std::to_string(attr.Hp) + "/" + std::to_string(attr.MaxHp.m_nBase));
        add("mp", std::to_string(attr.Mp) + "/" + std::to_string(attr.MaxMp.m_nBase));
        add("money", std::to_string(attr.Money));
        // The casts cut towards zero: 12.9 prints as 12 and -0.5 as 0.
        add("position", std::to_string(int(pos.x)) + "," + std::to_string(int(pos.y)) + "," + std::to_string(int(pos.z)));
        if (!creature->IsUser()) {
            ok = true;
            return;
        }
        add("attribute change", creature->SerializeAttrChange(packet) ? "1" : "0");
        SGsUserRecordTail tail;
        // Unlike the reader above, each tail field is tested and listed by itself, so for a record
        // cut short the list ends at the last value that was present.
        if (packet->IsError() || !Get(packet, tail.m_dwPrivilege)) return;
        add("pv", std::to_string(tail.m_dwPrivilege));
        if (!Get(packet, tail.m_dwClockA)) return;
        add("clock A", std::to_string(tail.m_dwClockA));
        if (!Get(packet, tail.m_dwClockB)) return;
        add("clock B", std::to_string(tail.m_dwClockB));
        if (!Get(packet, tail.m_cPrivLevel)) return;
        add("privilege level", std::to_string(tail.m_cPrivLevel));
        if (!Get(packet, tail.m_dwFurther)) return;
        add("further", std::to_string(tail.m_dwFurther));
        ok = true;
    }();
    // The object goes first and the world last. The references to its attributes and position
    // ended with the lambda, so they are out of use by now.
    world.DestroyObject(object, true);
    world.FlushDestroyed();
    world.Shutdown();
    return ok;
}

// Has to come before the writer of the command's body, which appends to the same packet. The order
// is message id, system id, command id.
void GsSyncBeginCommand(QvMemPacket* packet, uint8_t systemId, uint16_t command) {
    packet->BeginWrite();
    Put(packet, GS_SYNC_MSG_GAME_SYSTEM);
    Put(packet, systemId);
    Put(packet, command);
}

// Starts at the system id, so the message id that GsSyncBeginCommand puts first must already have
// been consumed. Both outputs stay unchanged when the packet is too short.
bool GsSyncReadCommand(QvMemPacket* packet, uint8_t* systemId, uint16_t* command) {
    uint8_t system = 0;
    uint16_t id = 0;
    Get(packet, system);
    Get(packet, id);
    if (packet->IsError()) return false;
    *systemId = system;
    *command = id;
    return true;
}

bool GsSyncWriteEnterScene(QvMemPacket* packet, const SGsEnterScene& scene) {
    Put(packet, scene.m_nSceneObjectId);
    Put(packet, scene.m_cFlags);
    Put(packet, scene.m_nSceneId);
    packet->WriteString(scene.m_strSceneName.c_str(), scene.m_strSceneName.size());
    Put(packet, scene.m_fX);
    Put(packet, scene.m_fY);
    Put(packet, scene.m_fZ);
    return !packet->IsError();
}

bool GsSyncReadEnterScene(QvMemPacket* packet, SGsEnterScene* scene) {
    SGsEnterScene read;
    const char* name = nullptr;
    Get(packet, read.m_nSceneObjectId);
    Get(packet, read.m_cFlags);
    Get(packet, read.m_nSceneId);
    // This read is tested at once, unlike its neighbours: on failure the name could still be null,
    // and building a std::string from null is undefined.
    if (!packet->ReadString(name)) return false;
    read.m_strSceneName = name;
    Get(packet, read.m_fX);
    Get(packet, read.m_fY);
    Get(packet, read.m_fZ);
    if (packet->IsError()) return false;
    *scene = std::move(read);
    return true;
}

// For the receiver's own creature the record is the object header alone. The reader sees this only
// by comparing the object with its local user, so isReceiver must be true exactly when that
// comparison will match, or the two sides lose step.
bool GsSyncWriteCreatureInView(QvMemPacket* packet, CGameCreature* creature, uint8_t flags, bool hasDialogue,
                               bool isReceiver, CInteractive* dialogue, int32_t receiverId) {
    if (packet == nullptr || creature == nullptr) return false;
    CGameWorld::WriteObjectHeader(creature, packet);
    if (isReceiver) return !packet->IsError();
    Put(packet, flags);
    creature->SerializeSync(packet, flags);
    // The bit promises the entries that its reader reads next: never one without the other.
    uint32_t withDialogue = hasDialogue && dialogue != nullptr ? 1 : 0;
    packet->SerializeBits(&withDialogue, 1);
    if (withDialogue != 0 && !dialogue->Serialize(packet, receiverId, false)) return false;
    CObjectAction* action = creature->GetObjectAction();
    if (action != nullptr) {
        if (!action->Serialize(packet)) return false;
    } else {
        // No bit tells the reader whether an action follows, so a creature without one still sends
        // this single byte in its place.
        Put(packet, uint8_t(ACT_None));
    }
    return !packet->IsError();
}

// Reads up to and including the dialogue bit. The caller must then read the dialogue entries if
// hasDialogue is set, and after them the action with GsSyncReadCreatureAction. The three output
// pointers may be null; world and packet may not.
CGameCreature* GsSyncReadCreatureInViewHead(CGameWorld* world, QvMemPacket* packet, const CGameCreature* localUser,
                                            bool* created, bool* hasDialogue, uint8_t* flagsRead) {
    bool isNew = false;
    CGameObject* object = world->CreateObjectFromPacket(packet, &isNew);
    if (object == nullptr) return nullptr;
    if (!object->IsKindOf(&CGameCreature::s_classType)) {
        // The header was readable but what follows cannot be placed, so the packet is marked as
        // failed to make later error checks stop too.
        packet->SetError();
        return nullptr;
    }
    CGameCreature* creature = static_cast<CGameCreature*>(object);
    if (created != nullptr) *created = isNew;
    if (hasDialogue != nullptr) *hasDialogue = false;
    if (flagsRead != nullptr) *flagsRead = 0;
    // The record of the local user ends at its header. The outputs were set to no dialogue and
    // flags 0 just above, and no action may be read after this return.
    if (creature == localUser) return creature;
    uint8_t flags = 0;
    if (!Get(packet, flags)) return nullptr;
    if (flagsRead != nullptr) *flagsRead = flags;
    creature->SerializeSync(packet, flags);
    uint32_t dialogue = 0;
    packet->SerializeBits(&dialogue, 1);
    if (packet->IsError()) return nullptr;
    if (hasDialogue != nullptr) *hasDialogue = dialogue != 0;
    return creature;
}

bool GsSyncReadCreatureAction(QvMemPacket* packet, CGameCreature* creature) {
    CObjectAction* action = creature != nullptr ? creature->GetObjectAction() : nullptr;
    // A missing creature and a creature without an action object both give false before a byte is
    // read.
    if (action == nullptr) return false;
    return action->Serialize(packet);
}

bool GsSyncWriteGridCount(QvMemPacket* packet, int32_t count) {
    // The count travels as a signed byte, so GS_SYNC_GRID_MAX must not exceed 127. A refused count
    // writes nothing and does not set the packet's error; only the result tells.
    if (count < 0 || count > GS_SYNC_GRID_MAX) return false;
    return Put(packet, int8_t(count));
}

// A negative byte counts as no entries: 0xFF reads as -1 and gives 0. The result is thus between 0
// and 127.
bool GsSyncReadGridCount(QvMemPacket* packet, int32_t* count) {
    int8_t value = 0;
    if (!Get(packet, value)) return false;
    *count = value < 0 ? 0 : value;
    return true;
}

// One count byte and four bytes for each id: three ids take 13 bytes. An empty list is valid and
// sends just the 0.
bool GsSyncWriteGridLeave(QvMemPacket* packet, std::span<const int32_t> ids) {
    if (ids.size() > size_t(GS_SYNC_GRID_MAX)) return false;
    Put(packet, int8_t(ids.size()));
    for (int32_t id : ids) Put(packet, id);
    return !packet->IsError();
}

bool GsSyncReadGridLeave(QvMemPacket* packet, std::vector<int32_t>* ids) {
    int32_t count = 0;
    if (!GsSyncReadGridCount(packet, &count)) return false;
    // Checked before memory is reserved: a count of 3 needs 12 bytes, so with 11 left the packet
    // is marked as failed. The count is at most 127, which keeps the product at 508 or less.
    if (count * int32_t(sizeof(int32_t)) > packet->GetByteLimit() - packet->GetBytePos()) {
        packet->SetError();
        return false;
    }
    std::vector<int32_t> read;
    read.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        if (!Get(packet, id)) return false;
        read.push_back(id);
    }
    *ids = std::move(read);
    return true;
}

bool GsSyncWriteUserLeaveScene(QvMemPacket* packet, int32_t objectId) { return Put(packet, objectId); }

// The body is always 13 bytes: id, x and y at four each, then the stop byte.
bool GsSyncWriteSetPosition(QvMemPacket* packet, int32_t objectId, float x, float y, uint8_t stop) {
    Put(packet, objectId);
    Put(packet, x);
    Put(packet, y);
    Put(packet, stop);
    return !packet->IsError();
}

// The four outputs change together or not at all, and none of the pointers may be null.
bool GsSyncReadSetPosition(QvMemPacket* packet, int32_t* objectId, float* x, float* y, uint8_t* stop) {
    int32_t id = 0;
    float px = 0, py = 0;
    uint8_t flag = 0;
    Get(packet, id);
    Get(packet, px);
    Get(packet, py);
    Get(packet, flag);
    if (packet->IsError()) return false;
    *objectId = id;
    *x = px;
    *y = py;
    *stop = flag;
    return true;
}

bool GsSyncWriteRequestCreature(QvMemPacket* packet, int32_t objectId) { return Put(packet, objectId); }

// The body is the object id alone, as GsSyncWriteRequestCreature sends it; on a short packet the
// caller's id keeps its old value.
bool GsSyncReadRequestCreature(QvMemPacket* packet, int32_t* objectId) {
    int32_t id = 0;
    if (!Get(packet, id)) return false;
    *objectId = id;
    return true;
}
