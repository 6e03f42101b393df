/*
 * Holds a user's friend records in a map by id, searches them by id, name or relation bits, and
 * refills them from a packet. The free functions at the end lead from a user to his data through
 * the world's friend system, which is cached in a file-level pointer. The overload without a world
 * relies on that cache alone, so it gives null until a lookup with a world has filled it.
 */
#include "gs_friend.h"

#include "game_user.h"
#include "game_world.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

QV_EVENT_MAP_NONE(CGameSystemFriendShared);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystemFriendShared, CGameSystemImp, 0);

namespace {

CGameSystemFriendShared* g_pFriendSystem = nullptr;

}  // namespace

// The order of these calls is the wire layout. A change to the fields must be matched in
// MIN_WIRE_BYTES, by which ReadAll bounds its loop.
void SFriendUser::Serialize(qv_base::QvMemPacket& packet) {
    packet.Serialize(vavudi);
    packet.SerializeString(extraText);
    packet.Serialize(relation);
    packet.Serialize(id);
    packet.SerializeString(name);
    packet.Serialize(infoValue);
    packet.Serialize(party);
}

SFriendUser* CFriendData::FindById(uint64_t id) {
    const auto it = m_mapUsers.find(id);
    return it == m_mapUsers.end() ? nullptr : &it->second;
}

// The first record with this name decides: if its relation shares no bit with the mask, the answer
// is null and the search ends. Relation 1 with mask 2 gives null.
SFriendUser* CFriendData::FindUserByName(uint16_t mask, const std::string& name) {
    for (auto& [id, user] : m_mapUsers) {
        if (user.name == name) return (user.relation & mask) != 0 ? &user : nullptr;
    }
    return nullptr;
}

size_t CFriendData::CollectByGroup(uint16_t mask, std::vector<SFriendUser*>& out) {
    for (auto& [id, user] : m_mapUsers)
        if ((user.relation & mask) != 0) out.push_back(&user);
    // Matches are appended, so the count includes whatever the caller left in the vector.
    return out.size();
}

SFriendUser& CFriendData::Insert(uint64_t id) {
    auto [it, added] = m_mapUsers.try_emplace(id);
    // An existing record is returned untouched; a new one gets its id here so that key and record
    // agree.
    if (added) it->second.id = id;
    return it->second;
}

bool CFriendData::ReadAll(qv_base::QvMemPacket& packet) {
    // The old list goes first, so pointers handed out earlier become invalid and a failed read
    // leaves an empty or partial list.
    m_mapUsers.clear();
    uint32_t count = 0;
    if (!packet.ReadValue(count)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("friend list: no count\n");
        return false;
    }
    const int32_t left = packet.GetByteLimit() - packet.GetBytePos();
    // Bounds the loop by the bytes present, so a huge count can't drive it.
    const uint32_t fits = left > 0 ? uint32_t(left / SFriendUser::MIN_WIRE_BYTES) : 0;
    const uint32_t reads = count < fits ? count : fits;
    for (uint32_t i = 0; i < reads; ++i) {
        SFriendUser user;
        user.Serialize(packet);
        // A record cut short is never stored (it would land under id 0 or
        // carry half its fields).
        if (packet.IsError()) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("friend list: record %u of %u unreadable, %d bytes left\n", i, count,
                           packet.GetByteLimit() - packet.GetBytePos());
            return false;
        }
        // A repeated id overwrites the earlier record.
        GetOrCreate(user.id) = user;
    }
    if (reads < count) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("friend list: count %u, but the bytes hold at most %u records\n", count, reads);
        return false;
    }
    return true;
}

CGameSystemFriendShared::~CGameSystemFriendShared() {
    // Keeps the cache from dangling, and leaves it alone when it points to another system.
    if (g_pFriendSystem == this) g_pFriendSystem = nullptr;
}

CFriendData* GetFriendData(const CGameWorld* world, uint32_t idLow, uint32_t idHigh) {
    // A cached system of another world is looked up again, and so is a missing one on each call.
    if (g_pFriendSystem == nullptr || g_pFriendSystem->GetWorld() != world) {
        g_pFriendSystem = world ? dynamic_cast<CGameSystemFriendShared*>(
                                      world->GetGameSystem(CGameSystemFriendShared::SYSTEM_NAME))
                                : nullptr;
    }
    return g_pFriendSystem ? g_pFriendSystem->GetFriendData(idLow, idHigh) : nullptr;
}

CFriendData* GetFriendData(uint32_t idLow, uint32_t idHigh) {
    return g_pFriendSystem ? g_pFriendSystem->GetFriendData(idLow, idHigh) : nullptr;
}

CFriendData* GetUserFriendData(const CGameUser* user) {
    if (user == nullptr) return nullptr;
    const auto id = uint64_t(user->GetDbId());
    // The id travels as two halves: 0x100000002 becomes low 2 and high 1.
    return GetFriendData(user->GetWorld(), uint32_t(id), uint32_t(id >> 32));
}
