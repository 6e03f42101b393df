/*
 * Keeps a war's attackers, defenders and ids, and stores them in a dictionary. Save writes the
 * scalars as plain entries and each list as one binary block: a count, then the entries. Load goes
 * the other way, with OpenList checking a block and its count before the entries are read.
 * Attackers and defenders each have one Serialize for both directions, so its field order is the
 * saved format. Lookups, additions and removals search the lists linearly by id.
 */
#include "gs_war_info.h"

#include "qv_dict.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <vector>

using qv_base::QvMemPacket;

namespace {

constexpr uint8_t WAR_RECORD_VERSION = 1;
// The least bytes an entry takes: version byte and id (and the ten values of an attacker).
constexpr int32_t WAR_ATTACKER_LEAST = 1;
// One byte, not nine, because an entry of another version takes up only its version byte.
constexpr int32_t WAR_DEFENDER_LEAST = 1;
constexpr int32_t WAR_RID_BYTES = 8;

void WarLogError(const char* key, const char* reason) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("SWarInfo::Load: \"%s\" %s\n", key, reason);
}

// The packet the saved lists are read through, kept for the process.
QvMemPacket& WarLoadPacket() {
    // OpenList hands out this one packet each time, so a list must be read to its end before the
    // next is opened.
    static QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    return packet;
}

// Writes the count and the entries into a packet of its own and stores the flat bytes under key.
// An empty list still gets a block with count 0, since OpenList refuses a missing one.
template <class Fn>
bool SaveList(qv_base::QvDict* dict, const char* key, int32_t count, Fn writeEntries) {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    packet.Serialize(count);
    writeEntries(packet);
    std::vector<uint8_t> flat(size_t(packet.GetBufferSize()));
    int32_t size = int32_t(flat.size());
    // On failure the dictionary's entry for this key is left as it was.
    if (packet.IsError() || !packet.SaveToBuffer(flat.data(), size)) return false;
    dict->SetBinary(key, flat.data(), size);
    return true;
}

// The list's block loaded for reading, and its count checked against the
// bytes the block holds; null (logged) when the list cannot be read.
QvMemPacket* OpenList(qv_base::QvDict* dict, const char* key, int32_t leastBytes, int32_t* count) {
    const void* data = nullptr;
    int32_t length = 0;
    if (!dict->GetBinary(key, &data, &length) || !data || length <= 0) {
        WarLogError(key, "is missing or empty");
        return nullptr;
    }
    QvMemPacket& packet = WarLoadPacket();
    if (!packet.LoadFromBuffer(data, length)) {
        WarLogError(key, "is not a packet");
        return nullptr;
    }
    *count = 0;
    // The product is widened because a count near 2147483647 times 8 would overflow 32 bits. With
    // 8 bytes left, one rid passes and two, needing 16, are refused. This also bounds the loops in
    // Load before they start.
    if (!packet.ReadValue(*count) || *count < 0 ||
        int64_t(*count) * leastBytes > int64_t(packet.GetContentBytes()) - packet.GetBytePos()) {
        WarLogError(key, "holds a count its bytes cannot hold");
        return nullptr;
    }
    return &packet;
}

// A missing key reads as 0, the same as a stored 0.
int32_t DictInt(qv_base::QvDict* dict, const char* key) {
    const qv_base::QvDictValue* value = dict->Find(key);
    return value ? value->ToInt() : 0;
}

}  // namespace

bool SWarAttacker::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    const int32_t mode = packet->GetMode();
    // A packet in neither mode is left alone, and that counts as success.
    if (mode != QvMemPacket::MODE_READ && mode != QvMemPacket::MODE_WRITE) return true;
    uint8_t version = WAR_RECORD_VERSION;
    packet->Serialize(version);
    if (packet->IsError()) return false;
    // Only reading can bring another value here: the entry is kept with its default fields, and
    // nothing past the version byte is read for it.
    if (version != WAR_RECORD_VERSION) return true;
    packet->Serialize(llId);
    for (int32_t& value : nValue) packet->Serialize(value);
    packet->Serialize(nLast);
    for (int32_t& value : nBlock) packet->Serialize(value);
    return !packet->IsError();
}

// Follows the same steps as the attacker's, with the id as the whole body.
bool SWarDefender::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    const int32_t mode = packet->GetMode();
    if (mode != QvMemPacket::MODE_READ && mode != QvMemPacket::MODE_WRITE) return true;
    uint8_t version = WAR_RECORD_VERSION;
    packet->Serialize(version);
    if (packet->IsError()) return false;
    if (version != WAR_RECORD_VERSION) return true;
    packet->Serialize(llId);
    return !packet->IsError();
}

bool SWarInfo::Save(qv_base::QvDict* dict) const {
    if (!dict) return false;
    dict->GetOrAdd("id")->SetInt(id);
    dict->GetOrAdd("egid")->SetInt64(egid);
    // The cast keeps the 32 bits and Load casts back: 3000000000 is stored as -1294967296 and
    // returns as 3000000000.
    dict->GetOrAdd("dwstart")->SetInt(int32_t(dwstart));
    dict->GetOrAdd("dwlaststart")->SetInt(int32_t(dwlaststart));
    dict->GetOrAdd("istate")->SetInt(istate);
    // Serialize is not const, as it also reads into its object, so this const method writes from
    // copies.
    std::vector<SWarAttacker> attackerCopies = attackers;
    std::vector<SWarDefender> defenderCopies = defenders;
    std::vector<int64_t> ridCopies = rids;
    // The first list that fails ends the chain, leaving the scalars and any list already stored in
    // the dictionary.
    return SaveList(dict, "lsaid", int32_t(attackerCopies.size()),
                    [&](QvMemPacket& packet) {
                        for (SWarAttacker& attacker : attackerCopies) (void)attacker.Serialize(&packet);
                    }) &&
           SaveList(dict, "lsdid", int32_t(defenderCopies.size()),
                    [&](QvMemPacket& packet) {
                        for (SWarDefender& defender : defenderCopies) (void)defender.Serialize(&packet);
                    }) &&
           SaveList(dict, "lsrid", int32_t(ridCopies.size()), [&](QvMemPacket& packet) {
               for (int64_t& rid : ridCopies) packet.Serialize(rid);
           });
}

// Missing scalars become 0, but a missing list fails the load. After a failure the parts read
// before it stay in the object.
bool SWarInfo::Load(qv_base::QvDict* dict) {
    if (!dict) return false;
    id = DictInt(dict, "id");
    istate = DictInt(dict, "istate");
    const qv_base::QvDictValue* value = dict->Find("egid");
    egid = value ? value->ToInt64() : 0;
    dwstart = uint32_t(dict->GetInt("dwstart", 0));
    dwlaststart = uint32_t(dict->GetInt("dwlaststart", 0));
    int32_t count = 0;
    QvMemPacket* packet = OpenList(dict, "lsaid", WAR_ATTACKER_LEAST, &count);
    if (!packet) return false;
    for (int32_t i = 0; i < count; ++i) {
        SWarAttacker attacker;
        if (!attacker.Serialize(packet)) {
            WarLogError("lsaid", "holds an attacker cut short");
            return false;
        }
        attackers.push_back(attacker);
    }
    packet = OpenList(dict, "lsdid", WAR_DEFENDER_LEAST, &count);
    if (!packet) return false;
    for (int32_t i = 0; i < count; ++i) {
        SWarDefender defender;
        if (!defender.Serialize(packet)) {
            WarLogError("lsdid", "holds a defender cut short");
            return false;
        }
        defenders.push_back(defender);
    }
    packet = OpenList(dict, "lsrid", WAR_RID_BYTES, &count);
    if (!packet) return false;
    for (int32_t i = 0; i < count; ++i) {
        int64_t rid = 0;
        if (!packet->ReadValue(rid)) {
            WarLogError("lsrid", "holds an id cut short");
            return false;
        }
        rids.push_back(rid);
    }
    return true;
}

// The pointer refers into the vector, so adding or removing an attacker can invalidate it.
SWarAttacker* SWarInfo::FindAttacker(int64_t wanted) {
    for (SWarAttacker& attacker : attackers)
        if (attacker.llId == wanted) return &attacker;
    return nullptr;
}

SWarDefender* SWarInfo::FindDefender(int64_t wanted) {
    for (SWarDefender& defender : defenders)
        if (defender.llId == wanted) return &defender;
    return nullptr;
}

bool SWarInfo::HasRid(int64_t wanted) const { return std::find(rids.begin(), rids.end(), wanted) != rids.end(); }

// An id already listed keeps its entry and values; a new one starts with default values.
void SWarInfo::AddAttacker(int64_t added) {
    if (FindAttacker(added)) return;
    SWarAttacker attacker;
    attacker.llId = added;
    attackers.push_back(attacker);
}

void SWarInfo::AddDefender(int64_t added) {
    if (FindDefender(added)) return;
    SWarDefender defender;
    defender.llId = added;
    defenders.push_back(defender);
}

void SWarInfo::AddRid(int64_t added) {
    if (!HasRid(added)) rids.push_back(added);
}

// Erases the first match only, which suffices for ids entered through AddAttacker because it
// refuses duplicates. An unknown id changes nothing.
void SWarInfo::RemoveAttacker(int64_t removed) {
    const auto it = std::find_if(attackers.begin(), attackers.end(),
                                 [removed](const SWarAttacker& a) { return a.llId == removed; });
    if (it != attackers.end()) attackers.erase(it);
}

void SWarInfo::RemoveDefender(int64_t removed) {
    const auto it = std::find_if(defenders.begin(), defenders.end(),
                                 [removed](const SWarDefender& d) { return d.llId == removed; });
    if (it != defenders.end()) defenders.erase(it);
}

void SWarInfo::RemoveRid(int64_t removed) {
    const auto it = std::find(rids.begin(), rids.end(), removed);
    // Erasing shifts the later ids down, so the rest keep their order.
    if (it != rids.end()) rids.erase(it);
}
