/*
 * Keeps a team's roster, scores and run counters in memory and turns them into a packet or a
 * dictionary and back. Members come in through AddUser and AddMember or through the readers
 * Serialize and Load. Both routes end in Store, which takes ownership of the record, but only the
 * first raises the joined event. Score changes pass through helpers that clamp the value, mark the
 * team dirty and raise an event. The database form keeps ids and member details in two blocks
 * matched by position, so both must be written from the same unchanged map.
 */
#include "gs_dungeon_team.h"

#include "game_user.h"
#include "gs_dungeon.h"
#include "gs_dungeon_util.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"
#include "res_language.h"
#include "res_table.h"

#include <algorithm>
#include <memory>

namespace {

using dungeon_detail::RaiseEvent;
using dungeon_detail::Text;

// Stored member lists hold 1 to 999 entries.
constexpr uint16_t DB_MEMBER_MAX = 999;
// The id block is the count plus 8 bytes for each member, so the longest list the loader accepts
// takes 2 + 999 * 8 = 7994 bytes, just under this size.
constexpr int32_t SCRATCH_BYTES = 8192;
constexpr int32_t SCRATCH_BITS = 512;

// A string of the packet form in either direction.
void SerializeText(qv_base::QvMemPacket* packet, std::string& text) { packet->SerializeString(text); }

// A scratch packet of the database form, made on first use and kept.
qv_base::QvMemPacket& Scratch(std::unique_ptr<qv_base::QvMemPacket>& slot) {
    // Save and Load hold one static slot for each block, so several blocks can be built side by
    // side. The packets are shared by all teams, hence each use starts with BeginWrite or
    // LoadFromBlock.
    if (!slot) slot = std::make_unique<qv_base::QvMemPacket>(SCRATCH_BYTES, SCRATCH_BITS);
    return *slot;
}

// A packet that cannot be flattened is stored with size 0, which LoadBlock later treats like a
// missing block.
void SetBlock(qv_base::QvDict* dict, const char* key, const qv_base::QvMemPacket& packet) {
    std::vector<uint8_t> flat(size_t(packet.GetBufferSize()));
    int32_t size = int32_t(flat.size());
    if (!packet.SaveToBuffer(flat.data(), size)) size = 0;
    // Removing the key first means SetBinary does not meet an earlier value of another type or
    // length.
    dict->Remove(key);
    dict->SetBinary(key, flat.data(), size);
}

// A non-empty block of the dictionary loaded into the packet for reading.
bool LoadBlock(qv_base::QvDict* dict, const char* key, qv_base::QvMemPacket& packet) {
    // A missing key and an empty block are refused alike, and Load then returns false without a
    // log line of its own. Its logged errors therefore mean that a block was there but its content
    // was refused.
    const qv_base::QvMemBlock* block = dict->GetBlob(key);
    if (!block || block->GetSize() <= 0) return false;
    return packet.LoadFromBlock(*block);
}

// Takes an id from whichever number type the dictionary holds. A 32-bit value is widened with its
// sign; a missing key or another type gives 0.
int64_t ReadInt64(qv_base::QvDict* dict, const char* key) {
    const qv_base::QvDictValue* value = dict->Find(key);
    if (!value) return 0;
    switch (value->GetType()) {
        case qv_base::QvDictValue::TYPE_INT64: return value->GetInt64();
        case qv_base::QvDictValue::TYPE_INT: return int64_t(value->GetInt());
        case qv_base::QvDictValue::TYPE_FLOAT: {
            const double f = value->GetFloat();
            // Converting a double outside the 64-bit range is undefined, so the bounds lie just
            // inside 2^63 (about 9.22e18). NaN fails both comparisons and gives 0; a fraction is
            // cut off, 7.9 becoming 7.
            return f > -9.2e18 && f < 9.2e18 ? int64_t(f) : 0;
        }
        default: return 0;
    }
}

// The setter works on a cleared value, so a key that is already there can change its type from one
// save to the next.
void SetValue(qv_base::QvDict* dict, const char* key, auto set) {
    qv_base::QvDictValue* value = dict->GetOrAdd(key);
    value->Clear();
    set(*value);
}

}  // namespace

// The packet's mode decides whether a call writes the field or fills it, so this one list is the
// order for both directions. Adding a field also changes DUNGEON_TEAM_MEMBER_MIN_BYTES, now 26.
// The team pointer is not carried; Store sets it.
bool SDungeonTeamMember::Serialize(qv_base::QvMemPacket* packet) {
    if (!packet) return false;
    packet->Serialize(m_qwId);
    SerializeText(packet, m_strName);
    packet->Serialize(m_dwPvpScore);
    packet->Serialize(m_dwPveScore);
    packet->Serialize(m_byLevel);
    packet->Serialize(m_byOnline);
    packet->Serialize(m_byParty);
    packet->Serialize(m_byOfficial);
    packet->Serialize(m_byJoinState);
    packet->Serialize(m_wJoinCount);
    // Errors are looked at once, after the last field, so a failed read can leave the record
    // partly filled.
    return !packet->IsError();
}

// Works as the member form does. Two empty names give the least size, 3 + 3 + 4 + 1 = 11 bytes.
bool SDungeonTeamRankLine::Serialize(qv_base::QvMemPacket* packet) {
    if (!packet) return false;
    SerializeText(packet, m_strTeamName);
    SerializeText(packet, m_strLeaderName);
    packet->Serialize(m_dwScore);
    packet->Serialize(m_byAverageLevel);
    return !packet->IsError();
}

CDungeonTeam::~CDungeonTeam() { ClearMembers(); }

// The map holds plain owning pointers, so the records are deleted before their entries are
// dropped. No left event is raised, and pointers handed out by FindMember are dead afterwards.
void CDungeonTeam::ClearMembers() {
    for (auto& entry : m_Members) delete entry.second;
    m_Members.clear();
}

// Stores a record under its id; a record it replaces is freed.
void CDungeonTeam::Store(SDungeonTeamMember* member) {
    // Set here for every way in, so records read from a packet or copied from a list get their
    // owner too.
    member->m_pTeam = this;
    SDungeonTeamMember*& slot = m_Members[member->m_qwId];
    // A new id gives a null slot from operator[]. The second test covers storing the same pointer
    // again, which would otherwise be freed and then kept.
    if (slot && slot != member) delete slot;
    slot = member;
}

// Uses find and not operator[], because asking for an unknown id would otherwise leave a null
// entry that the loops over the members dereference.
SDungeonTeamMember* CDungeonTeam::FindMember(uint64_t id) const {
    const auto it = m_Members.find(id);
    return it == m_Members.end() ? nullptr : it->second;
}

// A linear walk. Ids are unique in the map but names need not be, and the order of an unordered
// map is unspecified.
SDungeonTeamMember* CDungeonTeam::FindMemberByName(const std::string& name) const {
    for (const auto& entry : m_Members)
        if (entry.second->m_strName == name) return entry.second;
    return nullptr;
}

// Copies the user's values as they are now into a new record; later changes to the user do not
// reach it. AddMember decides whether the record is kept.
SDungeonTeamMember* CDungeonTeam::AddUser(CGameUser* user, bool check) {
    m_strError.clear();
    if (!user) return nullptr;
    auto* member = new SDungeonTeamMember;
    member->m_qwId = uint64_t(user->GetDbId());
    member->m_strName = user->GetName();
    member->m_dwPvpScore = uint32_t(user->GetDScorePvp());
    member->m_dwPveScore = uint32_t(user->GetDScorePve());
    member->m_byParty = uint8_t(user->GetAttr().Party);
    // Only the low byte of the level fits the field, so a level of 300 is kept as 44.
    member->m_byLevel = uint8_t(user->GetAttr().Level & 0xFF);
    member->m_byOnline = 1;
    // The pointer goes in by reference and comes back null when the check refused and freed the
    // record, which makes the delete below harmless in that case.
    SDungeonTeamMember* added = AddMember(member, check);
    // A record that was not taken (id 0) is ours to free.
    if (!added) delete member;
    return added;
}

SDungeonTeamMember* CDungeonTeam::AddMember(SDungeonTeamMember*& member, bool check) {
    if (!member || member->m_qwId == 0) return nullptr;
    // CanAddMember leaves its reason in m_strError, so the caller can still show it after the
    // record is gone.
    if (check && !CanAddMember(member)) {
        delete member;
        member = nullptr;
        return nullptr;
    }
    // An unchecked add of an id already present replaces the old record here. Listeners then get a
    // joined event with no left event before it.
    Store(member);
    // Raised after Store, so a listener already finds the member in the map with its team set.
    RaiseEvent(g_evdungeon_team_user_joined, this, member);
    return member;
}

bool CDungeonTeam::CanAddMember(const SDungeonTeamMember* member) {
    m_strError.clear();
    // Compares the size before the addition: with a maximum of 3, a team of 2 accepts one more and
    // a team of 3 refuses.
    if (int32_t(m_Members.size()) >= GetDungeonTeamMaxMemberCount()) {
        m_strError = Text("dteam_add_err_full");
        return false;
    }
    // A null member skips this test, so the call then answers only whether there is room.
    if (member && m_Members.count(member->m_qwId) != 0) {
        m_strError = Text("dteam_add_err_alreadyin");
        return false;
    }
    return true;
}

// An unknown id changes nothing and raises no event.
void CDungeonTeam::RemoveMember(uint64_t id, uint8_t reason) {
    const auto it = m_Members.find(id);
    if (it == m_Members.end()) return;
    delete it->second;
    m_Members.erase(it);
    // The record is already deleted, so listeners get its id. The id is a by-value parameter and
    // stays valid even when the caller passed the m_qwId of the record just freed.
    RaiseEvent(g_evdungeon_team_user_left, this, &id, reason);
}

// Both conditions on the official are needed. A subleader may manage another subleader (10 against
// 10) but not a leader (10 against 20), while two members at 0 pass the comparison and fail the
// minimum of 10.
bool CDungeonTeam::CanManage(const SDungeonTeamMember* actor, const SDungeonTeamMember* target) {
    m_strError.clear();
    if (!actor || !target) return false;
    const bool ok = actor != target && actor->m_byOfficial >= target->m_byOfficial &&
                    actor->m_byOfficial >= DTEAM_OFFICIAL_SUBLEADER;
    if (!ok) m_strError = Text("dteam_error1");
    return ok;
}

// Counts the members whose m_byOnline is not 0.
int32_t CDungeonTeam::GetVavudiCount() const {
    return int32_t(std::count_if(m_Members.begin(), m_Members.end(), [](const auto& e) { return e.second->m_byOnline != 0; }));
}

// Integer division rounds down: levels 40 and 41 give 40. The empty test also keeps the division
// from having a zero divisor.
int32_t CDungeonTeam::GetAverageLevel() const {
    if (m_Members.empty()) return 0;
    int64_t sum = 0;
    for (const auto& entry : m_Members) sum += entry.second->m_byLevel;
    return int32_t(sum / int64_t(m_Members.size()));
}

// Appends to the list without clearing it, and returns how many were added, not the list's size.
// The records stay owned by the team.
int32_t CDungeonTeam::GetJoinStateMembers(std::vector<SDungeonTeamMember*>& out) const {
    int32_t appended = 0;
    for (const auto& entry : m_Members) {
        if (entry.second->m_byJoinState == 0) continue;
        out.push_back(entry.second);
        ++appended;
    }
    return appended;
}

float CDungeonTeam::GetMemberJoinRate(const SDungeonTeamMember* member) const {
    // Widened before the addition, so two large 32-bit counts cannot wrap round to 0 and become
    // the divisor.
    const uint64_t runs = uint64_t(m_dwPvpCount) + m_dwPveCount;
    if (!member || runs == 0) return 0.0f;
    return std::min(1.0f, float(member->m_wJoinCount) / float(runs));
}

// The flag is set before the event, so listeners already see the team as dirty. Save does not
// reset it; that is left to ClearDirty.
void CDungeonTeam::ScoreChanged() {
    m_bDirty = true;
    RaiseEvent(g_evdungeon_team_attrib_data_changed, this);
}

// The reference selects which of the team's two scores changes. The sum is made in 64 bits so that
// a huge amount meets the cap and does not wrap. At the cap, an amount above 0 still marks the
// team dirty and raises the event.
void CDungeonTeam::AddScore(uint32_t& score, uint32_t amount) {
    if (amount == 0) return;
    score = uint32_t(std::min<uint64_t>(uint64_t(score) + amount, DUNGEON_TEAM_SCORE_MAX));
    ScoreChanged();
}

// Stops at 0, since the unsigned difference would wrap: 3 less 5 gives 0.
void CDungeonTeam::SubScore(uint32_t& score, uint32_t amount) {
    if (amount == 0) return;
    score = amount > score ? 0 : score - amount;
    ScoreChanged();
}

void CDungeonTeam::SetScore(uint32_t& score, uint32_t value) {
    // The comparison uses the value before capping, so a request above the cap counts as a change
    // even when the score is already at the cap.
    if (value == score) return;
    score = std::min(value, DUNGEON_TEAM_SCORE_MAX);
    ScoreChanged();
}

// A new key starts from 0. The time stamp is one for the whole team, so it tells when any of the
// keys was last counted. No event is raised.
void CDungeonTeam::AddJoinCount(uint32_t key) {
    ++m_JoinCounts[key];
    m_dwJoinLimitTime = qv_base::qvNowSeconds;
    m_bDirty = true;
}

uint16_t CDungeonTeam::GetJoinCount(uint32_t key) const {
    const auto it = m_JoinCounts.find(key);
    return it == m_JoinCounts.end() ? 0 : it->second;
}

// Six 32-bit values, 24 bytes. Serialize embeds this same block, so a change of order here alters
// both forms.
bool CDungeonTeam::SerializeAttrib(qv_base::QvMemPacket* packet) {
    if (!packet) return false;
    packet->Serialize(m_dwPvpCount);
    packet->Serialize(m_dwPveCount);
    packet->Serialize(m_dwPvpScore);
    packet->Serialize(m_dwPveScore);
    packet->Serialize(m_dwPvpRank);
    packet->Serialize(m_dwPveRank);
    return !packet->IsError();
}

bool CDungeonTeam::Serialize(qv_base::QvMemPacket* packet) {
    if (!packet) return false;
    packet->Serialize(m_qwId);
    SerializeText(packet, m_strName);
    packet->Serialize(m_qwBoss);
    SerializeAttrib(packet);
    // Any mode other than reading takes this branch. The count goes first so the reader knows how
    // many records follow.
    if (packet->GetMode() != qv_base::QvMemPacket::MODE_READ) {
        uint16_t count = uint16_t(m_Members.size());
        packet->WriteValue(count);
        for (auto& entry : m_Members) entry.second->Serialize(packet);
        return !packet->IsError();
    }
    // The old members are freed before the new list is read, so they are gone even if the read
    // then fails.
    ClearMembers();
    uint16_t count = 0;
    packet->ReadValue(count);
    // A count of 32768 or more is negative as a signed number and reads
    // nothing; a count the bytes left cannot hold is refused before anything
    // is made for it.
    const int32_t signedCount = int16_t(count);
    const int32_t left = packet->GetByteLimit() - packet->GetBytePos();
    // The product fits 32 bits, as 32767 * 26 is 851942. A count of 5 with nothing left asks for
    // 130 bytes and is refused.
    if (!packet->IsError() && signedCount > 0 && signedCount * DUNGEON_TEAM_MEMBER_MIN_BYTES > left) packet->SetError();
    for (int32_t i = 0; i < signedCount && !packet->IsError(); ++i) {
        auto* member = new SDungeonTeamMember;
        // The result is not tested here. The record is stored either way so that the map frees it,
        // and the loop condition stops on the packet's error.
        member->Serialize(packet);
        Store(member);
    }
    return !packet->IsError();
}

// Writes the count and then the ids in map order. The member data block carries no ids, so it has
// to walk the map in the same order.
bool CDungeonTeam::_SerializeDatabase_Member(qv_base::QvMemPacket* packet) {
    if (packet->GetMode() != qv_base::QvMemPacket::MODE_WRITE) return false;
    packet->WriteValue(uint16_t(m_Members.size()));
    for (const auto& entry : m_Members) packet->WriteValue(entry.first);
    return !packet->IsError();
}

bool CDungeonTeam::_SerializeDatabase_MemberData(qv_base::QvMemPacket* packet) {
    if (packet->GetMode() != qv_base::QvMemPacket::MODE_WRITE) return false;
    // The form's version; the loader reads entries only when it is 1.
    packet->WriteValue(uint8_t(1));
    packet->WriteValue(uint16_t(m_Members.size()));
    for (const auto& entry : m_Members) {
        const SDungeonTeamMember& m = *entry.second;
        packet->WriteString(m.m_strName.c_str());
        // A fixed zero field that the loader reads and drops. Writer and reader must keep it
        // together, or the following fields shift by four bytes.
        packet->WriteValue(uint32_t(0));
        packet->WriteValue(m.m_byLevel);
        packet->WriteValue(m.m_byParty);
        packet->WriteValue(m.m_byOfficial);
        // Id, personal scores, online flag and join state are not part of an entry. The id comes
        // from the other block, and the rest start at 0 after a load.
        packet->WriteValue(m.m_wJoinCount);
    }
    return !packet->IsError();
}

// All four blocks are built before the dictionary is touched, so a failure in either member block
// leaves the dictionary as it was.
bool CDungeonTeam::Save(qv_base::QvDict* dict) {
    if (!dict) return false;
    static std::unique_ptr<qv_base::QvMemPacket> s_member, s_memberData, s_scores, s_joinLimit;
    qv_base::QvMemPacket& member = Scratch(s_member);
    member.BeginWrite();
    if (!_SerializeDatabase_Member(&member)) {
        ResLogError("[CDungeonTeam::Save] _SerializeDatabase_Member Error!\n");
        return false;
    }
    qv_base::QvMemPacket& memberData = Scratch(s_memberData);
    memberData.BeginWrite();
    if (!_SerializeDatabase_MemberData(&memberData)) {
        ResLogError("[CDungeonTeam::Save] _SerializeDatabase_MemberData Error!\n");
        return false;
    }
    qv_base::QvMemPacket& scores = Scratch(s_scores);
    scores.BeginWrite();
    // A count and then pairs of 8 bytes. Load does not read this block.
    scores.WriteValue(uint16_t(m_Scores.size()));
    for (const auto& entry : m_Scores) {
        scores.WriteValue(entry.first);
        scores.WriteValue(entry.second);
    }
    qv_base::QvMemPacket& joinLimit = Scratch(s_joinLimit);
    joinLimit.BeginWrite();
    // A count and then pairs of 6 bytes, a 32-bit key and a 16-bit counter; Load reads them in
    // this order.
    joinLimit.WriteValue(uint16_t(m_JoinCounts.size()));
    for (const auto& entry : m_JoinCounts) {
        joinLimit.WriteValue(entry.first);
        joinLimit.WriteValue(entry.second);
    }

    SetValue(dict, "deleted", [](auto& v) { v.SetByte(0); });
    // The cast keeps the bits, and Load casts back, so ids with the top bit set survive as
    // negative numbers.
    SetValue(dict, "dbid", [this](auto& v) { v.SetInt64(int64_t(m_qwId)); });
    SetValue(dict, "createtime", [this](auto& v) { v.SetInt(int32_t(m_dwCreateTime)); });
    SetValue(dict, "touchtime", [this](auto& v) { v.SetInt(int32_t(m_dwTouchTime)); });
    SetValue(dict, "name", [this](auto& v) { v.SetString(m_strName); });
    SetValue(dict, "boss", [this](auto& v) { v.SetInt64(int64_t(m_qwBoss)); });
    SetBlock(dict, "member", member);
    SetBlock(dict, "memberdata", memberData);
    SetBlock(dict, "scores", scores);
    SetBlock(dict, "joinlimit", joinLimit);
    const std::pair<const char*, uint32_t> attributes[] = {
        {"pvpcount", m_dwPvpCount}, {"pvecount", m_dwPveCount}, {"pvpscore", m_dwPvpScore},
        {"pvescore", m_dwPveScore}, {"pvprank", m_dwPvpRank},   {"pverank", m_dwPveRank},
        {"joinlimittime", m_dwJoinLimitTime}};
    // A copy in the capture, not the structured binding: clang before 16 cannot capture bindings.
    for (const auto& [key, value] : attributes) {
        // Stored as a signed number with the same bits: 3000000000 goes in as -1294967296.
        const int32_t number = int32_t(value);
        SetValue(dict, key, [number](auto& v) { v.SetInt(number); });
    }
    return true;
}

bool CDungeonTeam::_LoadDatabase_Member(qv_base::QvMemPacket* packet, std::vector<uint64_t>& ids) {
    if (packet->GetMode() != qv_base::QvMemPacket::MODE_READ) return false;
    uint16_t count = 0;
    // A count of 0 is refused as well, so a team saved without members does not load.
    if (!packet->ReadValue(count) || count < 1 || count > DB_MEMBER_MAX) return false;
    for (uint16_t i = 0; i < count; ++i) {
        uint64_t id = 0;
        if (!packet->ReadValue(id)) return false;
        ids.push_back(id);
    }
    return true;
}

bool CDungeonTeam::_LoadDatabase_MemberData(qv_base::QvMemPacket* packet, std::vector<SDungeonTeamMember>& entries) {
    if (packet->GetMode() != qv_base::QvMemPacket::MODE_READ) return false;
    uint8_t version = 0;
    if (!packet->ReadValue(version)) return false;
    // Success without entries still ends in a failed load: the id list holds at least one id, so
    // the size comparison in Load does not match.
    if (version != 1) return true;   // only version 1 carries entries
    uint16_t count = 0;
    if (!packet->ReadValue(count) || count < 1 || count > DB_MEMBER_MAX) return false;
    for (uint16_t i = 0; i < count; ++i) {
        SDungeonTeamMember entry;
        const char* name = nullptr;
        uint32_t ignored = 0;
        // The reads follow the writer's order, and the first one that fails ends the chain.
        if (!packet->ReadString(name) || !packet->ReadValue(ignored) || !packet->ReadValue(entry.m_byLevel) ||
            !packet->ReadValue(entry.m_byParty) || !packet->ReadValue(entry.m_byOfficial) ||
            !packet->ReadValue(entry.m_wJoinCount))
            return false;
        entry.m_strName = name;
        entries.push_back(std::move(entry));
    }
    return true;
}

bool CDungeonTeam::Load(qv_base::QvDict* dict) {
    if (!dict) return false;
    static std::unique_ptr<qv_base::QvMemPacket> s_member, s_memberData, s_joinLimit;
    static std::vector<uint64_t> s_ids;
    static std::vector<SDungeonTeamMember> s_entries;
    // The lists are kept between calls to reuse their memory, so whatever an earlier load left has
    // to go first.
    s_ids.clear();
    s_entries.clear();
    s_ids.reserve(100);
    s_entries.reserve(100);

    // The plain fields are filled before any block is checked, so a team whose Load returned false
    // may already hold new values.
    m_qwId = uint64_t(ReadInt64(dict, "dbid"));
    m_qwBoss = uint64_t(ReadInt64(dict, "boss"));
    const qv_base::QvDictValue* name = dict->Find("name");
    m_strName = name && name->GetString() ? *name->GetString() : std::string();
    m_dwCreateTime = dict->GetUInt("createtime");
    m_dwTouchTime = dict->GetUInt("touchtime");
    m_dwPvpCount = dict->GetUInt("pvpcount");
    m_dwPveCount = dict->GetUInt("pvecount");
    m_dwPvpScore = dict->GetUInt("pvpscore");
    m_dwPveScore = dict->GetUInt("pvescore");
    m_dwPvpRank = dict->GetUInt("pvprank");
    m_dwPveRank = dict->GetUInt("pverank");
    m_dwJoinLimitTime = dict->GetUInt("joinlimittime");

    qv_base::QvMemPacket& member = Scratch(s_member);
    if (!LoadBlock(dict, "member", member)) return false;
    if (!_LoadDatabase_Member(&member, s_ids)) {
        ResLogError("[CDungeonTeam::Load] _LoadDatabase_Member Error!\n");
        return false;
    }
    qv_base::QvMemPacket& memberData = Scratch(s_memberData);
    if (!LoadBlock(dict, "memberdata", memberData)) return false;
    if (!_LoadDatabase_MemberData(&memberData, s_entries)) {
        ResLogError("[CDungeonTeam::Load] _LoadDatabase_MemberData Error!\n");
        return false;
    }
    // The lists are joined by index below, so different lengths leave no way to tell which details
    // belong to which id.
    if (s_ids.size() != s_entries.size()) {
        ResLogError("[CDungeonTeam::Load] memberSize Error! (size1 = %d, size2 = %d) \n", int(s_ids.size()),
                    int(s_entries.size()));
        return false;
    }
    for (size_t i = 0; i < s_ids.size(); ++i) {
        // The entry is copied, given its id and stored directly, so loading raises no joined
        // events.
        auto* record = new SDungeonTeamMember(s_entries[i]);
        record->m_qwId = s_ids[i];
        Store(record);
    }
    m_JoinCounts.clear();
    const qv_base::QvMemBlock* block = dict->GetBlob("joinlimit");
    // This block is optional, unlike the two member blocks: without it the team loads with no
    // counters. One that is present but unreadable fails the load.
    if (!block || block->GetSize() <= 0) return true;
    qv_base::QvMemPacket& joinLimit = Scratch(s_joinLimit);
    if (!joinLimit.LoadFromBlock(*block)) return false;
    uint16_t count = 0;
    if (!joinLimit.ReadValue(count)) return false;
    // The count has no limit of its own; one larger than the block holds ends at the first failed
    // read.
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        uint16_t value = 0;
        if (!joinLimit.ReadValue(key) || !joinLimit.ReadValue(value)) return false;
        m_JoinCounts[key] = value;
    }
    return true;
}

CDungeonTeam* GetUserDungeonTeam(CGameCreature* creature) {
    if (!creature || !creature->IsUser()) return nullptr;
    CGsDungeon* system = GetDungeonSystem();
    // The IsUser test above is what permits this unchecked cast.
    const auto* user = static_cast<CGameUser*>(creature);
    return system ? system->FindDungeonTeam(uint64_t(user->GetDungeonTeam())) : nullptr;
}

SDungeonTeamMember* GetUserDungeonTeamMember(CGameCreature* creature) {
    CDungeonTeam* team = GetUserDungeonTeam(creature);
    // A team was found only if the creature is a user, so the cast needs no second test.
    return team ? team->FindMember(uint64_t(static_cast<CGameUser*>(creature)->GetDbId())) : nullptr;
}

// The first branch also keeps score - 1000 from wrapping below 1000. Division rounds down: 1499
// gives 0 + 1 = 1 and 1500 gives 1 + 1 = 2.
int32_t DungeonTeamScoreToLevel(uint32_t score) { return score <= 1000 ? 1 : int32_t((score - 1000) / 500 + 1); }

std::string GetDungeonTeamOfficialText(int32_t official) {
    switch (official) {
        case DTEAM_OFFICIAL_MASS: return Text("dteam_official_mass");
        case DTEAM_OFFICIAL_SUBLEADER: return Text("dteam_official_subleader");
        case DTEAM_OFFICIAL_LEADER: return Text("dteam_official_leader");
        default: return {};
    }
}

// Read from the settings at each call, so a changed limit applies to the next check; members
// already in are not removed.
int32_t GetDungeonTeamMaxMemberCount() { return GetDungeonSettings().DungeonTeamMaxMemberCount; }

void RaiseDungeonMemberChanged(SDungeonTeamMember* member) {
    // The team comes from the record itself, so the record should have been through Store; before
    // that its team is null.
    if (member) RaiseEvent(g_evdungeon_team_member_data_changed, member->m_pTeam, member);
}
