#pragma once
// SWarInfo: the saved record of one city war (id, times, state) with its
// attacker, defender and id lists. The lists are saved as blocks, each the
// flat form of a packet: a 4-byte count, then the entries (attackers and
// defenders behind a version byte 1). Main thread only.
#include <cstdint>
#include <vector>

namespace qv_base {
class QvDict;
class QvMemPacket;
}  // namespace qv_base

struct SWarAttacker {
    int64_t llId = 0;
    int32_t nValue[3] = {};
    int32_t nBlock[6] = {};
    int32_t nLast = 0;   // travels before the block
    // Version byte 1, then the fields (the packet's mode picks the direction;
    // a packet in neither mode is left alone). A read of another version
    // leaves the entry as it is and succeeds. False when the packet fails.
    bool Serialize(qv_base::QvMemPacket* packet);
};

struct SWarDefender {
    int64_t llId = 0;
    bool Serialize(qv_base::QvMemPacket* packet);
};

struct SWarInfo {
    int32_t id = 0;
    int64_t egid = 0;
    uint32_t dwstart = 0;
    uint32_t dwlaststart = 0;
    int32_t istate = 0;
    std::vector<SWarAttacker> attackers;
    std::vector<SWarDefender> defenders;
    std::vector<int64_t> rids;

    bool Save(qv_base::QvDict* dict) const;
    // Appends the saved lists to those held. False for a null dictionary, a
    // missing or empty list, a count the block cannot hold or a record that
    // fails; the lists then keep what was read before.
    bool Load(qv_base::QvDict* dict);

    SWarAttacker* FindAttacker(int64_t id);
    SWarDefender* FindDefender(int64_t id);
    bool HasRid(int64_t id) const;
    // Append unless the id is listed already.
    void AddAttacker(int64_t id);
    void AddDefender(int64_t id);
    void AddRid(int64_t id);
    // Remove the first entry with the id.
    void RemoveAttacker(int64_t id);
    void RemoveDefender(int64_t id);
    void RemoveRid(int64_t id);
};
