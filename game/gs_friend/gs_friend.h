#pragma once
// The friend system's shared part: SFriendUser (one related user: friend,
// blocked or enemy), CFriendData (a user's related users by 64-bit id, in id
// order) and CGameSystemFriendShared, the abstract "friend" game system whose
// client subclass keeps the local player's data. Other systems reach that data
// through GetFriendData / GetUserFriendData. Main thread only.
#include "game_system.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
class CGameUser;
class CGameWorld;

struct SFriendUser {
    enum : uint16_t { RELATION_FRIEND = 1, RELATION_BLOCK = 2, RELATION_ENEMY = 4 };
    static constexpr uint8_t PARTY_NONE = 255;
    // The fewest bytes one record takes on the wire: both texts empty (a
    // length of 1 and the terminator each).
    static constexpr int32_t MIN_WIRE_BYTES = 1 + 3 + 2 + 8 + 3 + 2 + 1;

    uint8_t vavudi = 0;        // nonzero while the user is in the world
    std::string extraText;
    uint16_t relation = 0;     // RELATION_* bits
    uint64_t id = 0;           // database id, the record's key
    std::string name;
    uint16_t infoValue = 0;
    uint8_t party = PARTY_NONE;

    // Both directions, in field order (the id low byte first); callers test
    // the packet's error after a read.
    void Serialize(qv_base::QvMemPacket& packet);
};

class CFriendData {
public:
    SFriendUser* FindById(uint64_t id);
    // Appends every record sharing a bit with the mask, in id order; answers
    // the vector's size.
    size_t CollectByGroup(uint16_t mask, std::vector<SFriendUser*>& out);
    // The first record in id order named `name` ends the search: answered
    // when its relation shares a bit with the mask, else null.
    SFriendUser* FindUserByName(uint16_t mask, const std::string& name);
    // Whether FindUserByName answers a record (chat asks the block list, 2).
    bool IsUserInGroup(uint16_t mask, const std::string& name) { return FindUserByName(mask, name) != nullptr; }
    // The record of the id, a default one (with the id set) when absent.
    SFriendUser& Insert(uint64_t id);
    SFriendUser& GetOrCreate(uint64_t id) { return Insert(id); }
    void Erase(uint64_t id) { m_mapUsers.erase(id); }
    // Every record replaced by a counted list (u32 count, records). A list
    // that runs short keeps the records read whole and answers false; a count
    // the bytes left cannot hold is read no further than they reach, so a
    // lying count costs no more than the packet's length.
    bool ReadAll(qv_base::QvMemPacket& packet);
    size_t GetCount() const { return m_mapUsers.size(); }

private:
    std::map<uint64_t, SFriendUser> m_mapUsers;
};

class CGameSystemFriendShared : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemFriendShared)

public:
    static constexpr const char* SYSTEM_NAME = "friend";
    ~CGameSystemFriendShared() override;
    // The friend data of that user (id in two words), null when the system
    // keeps none for it.
    virtual CFriendData* GetFriendData(uint32_t idLow, uint32_t idHigh) = 0;
};

// The "friend" system's data of a user. The system is looked up by name in
// the world on first use and kept until it goes; a failed lookup is tried
// again on the next call. The two-word form asks the system found last.
CFriendData* GetFriendData(const CGameWorld* world, uint32_t idLow, uint32_t idHigh);
CFriendData* GetFriendData(uint32_t idLow, uint32_t idHigh);
CFriendData* GetUserFriendData(const CGameUser* user);
