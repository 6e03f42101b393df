// The stored form of a guild (a dictionary of scalar keys and blobs, each
// blob the flat form of a packet) and its packet form.
#include "game_user.h"
#include "game_world.h"
#include "gs_guild.h"
#include "guild.h"
#include "guild_territory.h"
#include "qv_dict.h"
#include "qv_log.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <vector>

using qv_base::QvMemPacket;

namespace {

void StoreLogError(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}

// These limits go to each packet of a save and of a load alike. A full guild of 999 members needs
// 2 + 999 * 8 = 7994 bytes for its ids and 2 + 999 * 10 = 9992 for its contributions.
constexpr int32_t BLOB_BYTES = 16384;
constexpr int32_t BLOB_BITS = 1024;
// The fewest bytes one record takes in its form: a packet string is at
// least its 2-byte length and the terminating zero.
constexpr int32_t STRING_MIN = 3;
// Name, level, area, party, title and office with the three strings empty: 3 * 3 + 3 = 12 bytes.
// It must follow the fields of _SerializeDatabase_MemberData; set too high, it would make
// ReadCount refuse good blobs.
constexpr int32_t MEMBER_DATA_MIN = STRING_MIN + 1 + STRING_MIN + 1 + STRING_MIN + 1;
// An exact size rather than a minimum, as the record holds no string: total contribution, day and
// today's contribution make 10 bytes.
constexpr int32_t MEMBER_CONTRIB_BYTES = 4 + 4 + 2;
// An empty name and a u16 count of 0 ids, so 5 bytes.
constexpr int32_t HOUSEHOLD_MIN = STRING_MIN + 2;
// The fields of SGuildMember::Serialize in their order, with empty strings: 25 bytes. A packet
// announcing 999 members must therefore still hold 24975 bytes.
constexpr int32_t MEMBER_NET_MIN = 8 + STRING_MIN + 1 + 1 + STRING_MIN + 1 + STRING_MIN + 4 + 1;

// The six blob packets of a save and the six of a load, made once and
// reused (saves and loads never run at the same time). A load narrows a
// packet's limits to what it read, so reading never shares a writer's packet.
QvMemPacket& BlobPacket(int32_t index) {
    // Built on the first call. The index is not checked and must be 0..5; Save ties each index to
    // a key through its KEYS array.
    static QvMemPacket packets[6] = {{BLOB_BYTES, BLOB_BITS}, {BLOB_BYTES, BLOB_BITS}, {BLOB_BYTES, BLOB_BITS},
                                     {BLOB_BYTES, BLOB_BITS}, {BLOB_BYTES, BLOB_BITS}, {BLOB_BYTES, BLOB_BITS}};
    return packets[index];
}
QvMemPacket& ReadPacket(int32_t index) {
    // The slots here follow the order in which Load reads (member, memberdata, membercontrib,
    // household, userdata, icon), which is not the order of the writing slots.
    static QvMemPacket packets[6] = {{BLOB_BYTES, BLOB_BITS}, {BLOB_BYTES, BLOB_BITS}, {BLOB_BYTES, BLOB_BITS},
                                     {BLOB_BYTES, BLOB_BITS}, {BLOB_BYTES, BLOB_BITS}, {BLOB_BYTES, BLOB_BITS}};
    return packets[index];
}

// Measured against the packet's limit, not its capacity, so after a load it counts just the bytes
// that came in.
int32_t BytesLeft(const QvMemPacket* packet) { return packet->GetByteLimit() - packet->GetBytePos(); }

// Reads a u16 count that must lie in low..high and leave room for count
// records of at least minBytes each; false (error set) otherwise.
bool ReadCount(QvMemPacket* packet, int32_t low, int32_t high, int32_t minBytes, uint16_t& count) {
    if (!packet->ReadValue(count)) return false;
    // Testing the room before callers reserve memory keeps a false count from causing a large
    // allocation. With 10-byte records and 95 bytes left, a count of 9 passes and 10 is refused.
    if (count < low || count > high || int64_t(count) * minBytes > BytesLeft(packet)) {
        // Marks the packet too, so a caller that looks only at IsError sees the refusal.
        packet->SetError();
        return false;
    }
    return true;
}

// The packet's flat form as the key's binary value.
bool StoreBlob(qv_base::QvDict* dict, const char* key, const QvMemPacket& packet) {
    qv_base::QvMemBlock block;
    if (!block.StorePacket(packet)) return false;
    dict->SetBinary(key, block.GetData(), block.GetSize());
    return true;
}

// Loads the key's blob into the packet; false when the key is missing or empty.
enum class Blob { Missing, Broken, Loaded };
// Missing and Broken are kept apart because Load accepts a record without contributions,
// households or user data, but refuses one where such a blob is present and cannot be read.
Blob LoadBlob(qv_base::QvDict* dict, const char* key, QvMemPacket& packet) {
    const void* data = nullptr;
    int32_t length = 0;
    if (!dict->GetBinary(key, &data, &length) || !data || length <= 0) return Blob::Missing;
    if (!packet.LoadFromBuffer(data, length)) {
        packet.SetError();
        return Blob::Broken;
    }
    // Has to come before the _LoadDatabase methods, which turn away a packet that is not in read
    // mode.
    packet.BeginRead();
    return Blob::Loaded;
}

}  // namespace

// Accepts an id stored under several number types and gives it as 64 bits. A null dictionary, a
// missing key or a value of another type, such as a string, gives 0, so callers cannot tell these
// from a stored 0.
int64_t ReadGuildId64(qv_base::QvDict* dict, const char* key) {
    qv_base::QvDictValue* value = dict ? dict->Find(key) : nullptr;
    if (!value) return 0;
    switch (value->GetType()) {
    case qv_base::QvDictValue::TYPE_BYTE:
        // The byte is taken as signed: a stored 200 comes back as 200 - 256 = -56.
        return int64_t(int8_t(value->GetByte()));
    case qv_base::QvDictValue::TYPE_INT:
    case qv_base::QvDictValue::TYPE_INT64:
    case qv_base::QvDictValue::TYPE_FLOAT:
        return value->ToInt64();
    default:
        return 0;
    }
}

// ---- packet forms ----

bool SGuildMember::Serialize(QvMemPacket* packet) {
    // One body serves both directions, the packet's mode deciding whether each call writes or
    // fills the field. The order of the calls is the format, so a new field must go in at the same
    // place on both ends and be added to MEMBER_NET_MIN. The contribution day and today's
    // contribution are not carried.
    if (!packet) return false;
    packet->Serialize(m_llUserId);
    packet->SerializeString(m_strName);
    packet->Serialize(m_cLevel);
    // The flag and the office travel as single bytes through locals, which are copied back only
    // when reading.
    uint8_t online = m_bOnline ? 1 : 0;
    packet->Serialize(online);
    packet->SerializeString(m_strArea);
    packet->Serialize(m_cParty);
    packet->SerializeString(m_strTitle);
    packet->Serialize(m_nContribute);
    uint8_t official = uint8_t(m_nOfficial);
    packet->Serialize(official);
    if (packet->GetMode() == QvMemPacket::MODE_READ) {
        m_bOnline = online != 0;
        m_nOfficial = official;
        // Id 0 stands for no member. Refusing it here keeps it out of the member map when
        // CGuild::Serialize reads a list.
        if (!packet->IsError() && m_llUserId == 0) packet->SetError();
    }
    return !packet->IsError();
}

bool SGuildHousehold::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    packet->SerializeString(m_strName);
    if (packet->GetMode() != QvMemPacket::MODE_READ) {
        // The count is capped at what a u16 can hold, and the loop writes exactly that many ids,
        // so the reader stays in step.
        const uint16_t count = uint16_t(std::min<size_t>(m_Members.size(), 0xFFFF));
        packet->WriteValue(count);
        for (uint16_t i = 0; i < count; ++i) packet->WriteValue(m_Members[i]);
        return !packet->IsError();
    }
    // Emptied before the count is checked, so a refused read can leave this household empty or
    // half filled. CGuild::Serialize reads into new households for that reason.
    m_Members.clear();
    uint16_t count = 0;
    // Each id takes 8 bytes, so a count of 100 needs 800 bytes left. The error test comes first
    // because the name before it may have failed.
    if (packet->IsError() || !ReadCount(packet, 0, 0xFFFF, 8, count)) return false;
    m_Members.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        int64_t id = 0;
        if (!packet->ReadValue(id)) return false;
        m_Members.push_back(id);
    }
    return !packet->IsError();
}

// Writing streams the fields straight out, while reading collects everything first and then
// replaces the guild's state in one go. Guild money and user data are not part of this form; they
// travel only through Save and Load.
bool CGuild::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    if (packet->GetMode() != QvMemPacket::MODE_READ) {
        packet->WriteValue(m_llId);
        packet->WriteString(m_strName.c_str(), m_strName.size());
        packet->WriteValue(m_llLeaderId);
        packet->WriteValue(m_cLevel);
        packet->WriteString(m_strBulletin.c_str(), m_strBulletin.size());
        packet->WriteValue(m_nDeleteTime);
        const uint16_t members = uint16_t(std::min<size_t>(m_Members.size(), MEMBER_COUNT_MAX));
        packet->WriteValue(members);
        uint16_t written = 0;
        for (const auto& entry : m_Members) {
            // Stops once the announced number is written. With members = 2 and three entries in
            // the map, the test sees 0, then 1, then 2 and breaks before the third record.
            if (written++ == members) break;
            entry.second->Serialize(packet);
        }
        const uint16_t households = uint16_t(std::min<size_t>(m_Households.size(), MEMBER_COUNT_MAX));
        packet->WriteValue(households);
        for (uint16_t i = 0; i < households; ++i) m_Households[i]->Serialize(packet);
        return !packet->IsError();
    }
    // Read into a staging copy first, so a refused packet changes nothing.
    int64_t id = 0, leader = 0;
    std::string name, bulletin;
    uint8_t level = 0;
    int32_t deleteTime = 0;
    // These reads go unchecked one by one; a failure is caught by the single IsError test before
    // the member count is used.
    packet->ReadValue(id);
    packet->SerializeString(name);
    packet->ReadValue(leader);
    packet->ReadValue(level);
    packet->SerializeString(bulletin);
    packet->ReadValue(deleteTime);
    uint16_t count = 0;
    if (packet->IsError() || !ReadCount(packet, 0, MEMBER_COUNT_MAX, MEMBER_NET_MIN, count)) return false;
    std::vector<std::unique_ptr<SGuildMember>> members;
    members.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        auto member = std::make_unique<SGuildMember>();
        // Leaving here frees the records read so far through their owning pointers, and the guild
        // keeps its old members.
        if (!member->Serialize(packet)) return false;
        members.push_back(std::move(member));
    }
    if (!ReadCount(packet, 0, MEMBER_COUNT_MAX, HOUSEHOLD_MIN, count)) return false;
    std::vector<std::unique_ptr<SGuildHousehold>> households;
    households.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        auto household = std::make_unique<SGuildHousehold>();
        if (!household->Serialize(packet)) return false;
        households.push_back(std::move(household));
    }
    // The packet has been read in full, and no refusal can happen from here on.
    m_llId = id;
    m_strName = std::move(name);
    m_llLeaderId = leader;
    m_cLevel = level;
    m_strBulletin = std::move(bulletin);
    m_nDeleteTime = deleteTime;
    // The old member records are freed at this point, so an SGuildMember pointer taken before a
    // successful read must not be used after it.
    m_Members.clear();
    m_Members.reserve(members.size());
    for (auto& member : members) {
        member->m_pGuild = this;
        const int64_t key = member->m_llUserId;
        m_Members[key] = std::move(member);   // a repeated id replaces (and frees) the earlier record
    }
    m_Households = std::move(households);
    return true;
}

// ---- stored form ----

std::vector<SGuildMember*> CGuild::SavedOrder() const {
    // The memberdata and membercontrib blobs carry no ids; their records are matched to the ids by
    // position alone. The member map must therefore stay unchanged between the three calls that
    // use this list during a save. The pointers are borrowed from the map.
    std::vector<SGuildMember*> order;
    order.reserve(m_Members.size());
    for (const auto& entry : m_Members) order.push_back(entry.second.get());
    return order;
}

bool CGuild::_SerializeDatabase_Member(QvMemPacket* packet) {
    if (packet->GetMode() != QvMemPacket::MODE_WRITE) return false;
    const std::vector<SGuildMember*> order = SavedOrder();
    packet->WriteValue(uint16_t(order.size()));
    for (const SGuildMember* member : order) packet->WriteValue(member->m_llUserId);
    return !packet->IsError();
}

// Writes no id and no online flag: the id comes from the matching place in the member blob, and a
// loaded member starts offline.
bool CGuild::_SerializeDatabase_MemberData(QvMemPacket* packet) {
    const std::vector<SGuildMember*> order = SavedOrder();
    packet->WriteValue(uint16_t(order.size()));
    for (const SGuildMember* m : order) {
        packet->WriteString(m->m_strName.c_str(), m->m_strName.size());
        packet->WriteValue(m->m_cLevel);
        packet->WriteString(m->m_strArea.c_str(), m->m_strArea.size());
        packet->WriteValue(m->m_cParty);
        packet->WriteString(m->m_strTitle.c_str(), m->m_strTitle.size());
        packet->WriteValue(uint8_t(m->m_nOfficial));
    }
    return !packet->IsError();
}

// Adds nothing to the packet, yet Save still stores its flat form, because Load refuses a record
// that has no icon key.
bool CGuild::_SerializeDatabase_Icon(QvMemPacket* packet) { return !packet->IsError(); }

bool CGuild::_SaveDatabase_MemberContribute(QvMemPacket* packet) {
    const std::vector<SGuildMember*> order = SavedOrder();
    packet->WriteValue(uint16_t(order.size()));
    for (const SGuildMember* m : order) {
        packet->WriteValue(m->m_nContribute);
        // Four bytes hold the day as unsigned seconds (until 2106).
        packet->WriteValue(uint32_t(m->m_llContributeDay));
        packet->WriteValue(m->m_wTodayContribute);
    }
    return !packet->IsError();
}

bool CGuild::_SaveDatabase_HouseHold(QvMemPacket* packet) {
    packet->WriteValue(uint16_t(m_Households.size()));
    for (const auto& household : m_Households) household->Serialize(packet);
    return !packet->IsError();
}

// All six packets are filled before the dictionary is touched, so a failing serializer leaves it
// as it was. The blobs go in next and the scalar keys last.
bool CGuild::Save(qv_base::QvDict* dict) {
    if (!dict) return false;
    // The packets are shared by successive saves, so each has to be started afresh before this
    // guild writes into it.
    for (int32_t i = 0; i < 6; ++i) BlobPacket(i).BeginWrite();
    if (!_SerializeDatabase_Member(&BlobPacket(0))) {
        StoreLogError("[CGuild::Save] _SerializeDatabase_Member Error!\n");
        return false;
    }
    if (!_SerializeDatabase_MemberData(&BlobPacket(1))) {
        StoreLogError("[CGuild::Save] _SerializeDatabase_MemberData Error!\n");
        return false;
    }
    if (!_SerializeDatabase_Icon(&BlobPacket(2))) {
        StoreLogError("[CGuild::Save] _SerializeDatabase_Icon Error!\n");
        return false;
    }
    if (!_SaveDatabase_MemberContribute(&BlobPacket(3))) {
        StoreLogError("[CGuild::Save] _SaveDatabase_MemberContribute Error!\n");
        return false;
    }
    if (!_SaveDatabase_HouseHold(&BlobPacket(4))) {
        StoreLogError("[CGuild::Save] _SaveDatabase_HouseHold Error!\n");
        return false;
    }
    QvMemPacket& userData = BlobPacket(5);
    if (!m_UserData.Serialize(&userData) || userData.IsError()) {
        StoreLogError("[CGuild::Save] userdata Error!\n");
        return false;
    }
    // Entry i names the content of BlobPacket(i); changing the order here without changing the
    // calls above would store blobs under the wrong keys.
    static const char* const KEYS[6] = {"member", "memberdata", "icon", "membercontrib", "household", "userdata"};
    for (int32_t i = 0; i < 6; ++i) {
        // A failure here comes after the earlier keys were written, so a caller that gets false
        // must not store the dictionary.
        if (!StoreBlob(dict, KEYS[i], BlobPacket(i))) {
            StoreLogError("[CGuild::Save] a blob does not fit its record\n");
            return false;
        }
    }
    dict->GetOrAdd("deleted")->SetByte(0);
    dict->GetOrAdd("guildid")->SetInt64(m_llId);
    dict->GetOrAdd("todeletetime")->SetInt(m_nDeleteTime);
    dict->GetOrAdd("level")->SetInt(m_cLevel);
    dict->GetOrAdd("name")->SetString(m_strName);
    dict->GetOrAdd("boss")->SetInt64(m_llLeaderId);
    dict->GetOrAdd("bulletin")->SetString(m_strBulletin);
    dict->GetOrAdd("guildmoney")->SetInt(m_nGuildMoney);
    CGsGuild* system = GetGuildSystem();
    CGameWorld* world = system ? system->GetWorld() : nullptr;
    // The value is taken from the leader's user object, so it is written only when the world finds
    // one. Otherwise the dictionary keeps whatever it had under this key.
    if (CGameUser* leader = world ? world->FindUserByDbId(m_llLeaderId) : nullptr)
        dict->GetOrAdd("bosspv")->SetInt(int32_t(leader->GetPrivilegeValue()));
    return true;
}

// Appends to ids, so the caller passes an empty list. Ids of 0 are let through here and refused
// later by Load.
bool CGuild::_LoadDatabase_Member(QvMemPacket* packet, std::vector<int64_t>& ids) {
    if (packet->GetMode() != QvMemPacket::MODE_READ || packet->IsError()) return false;
    uint16_t count = 0;
    // The low bound of 1 means a stored guild must have at least one member.
    if (!ReadCount(packet, 1, MEMBER_COUNT_MAX, 8, count)) return false;
    for (uint16_t i = 0; i < count; ++i) {
        int64_t id = 0;
        if (!packet->ReadValue(id)) return false;
        ids.push_back(id);
    }
    return true;
}

bool CGuild::_LoadDatabase_MemberData(QvMemPacket* packet, std::vector<SGuildMember>& records) {
    if (packet->GetMode() != QvMemPacket::MODE_READ || packet->IsError()) return false;
    uint16_t count = 0;
    if (!ReadCount(packet, 1, MEMBER_COUNT_MAX, MEMBER_DATA_MIN, count)) return false;
    for (uint16_t i = 0; i < count; ++i) {
        SGuildMember m;
        uint8_t official = 0;
        packet->SerializeString(m.m_strName);
        packet->ReadValue(m.m_cLevel);
        packet->SerializeString(m.m_strArea);
        packet->ReadValue(m.m_cParty);
        packet->SerializeString(m.m_strTitle);
        packet->ReadValue(official);
        // Tested before the record is added, so the list holds only records that were read whole.
        if (packet->IsError()) return false;
        m.m_nOfficial = official;
        m.m_bOnline = false;
        records.push_back(std::move(m));
    }
    return true;
}

// Fills in records that _LoadDatabase_MemberData has already made, so it must run after that
// method.
bool CGuild::_LoadDatabase_MemberContribute(QvMemPacket* packet, std::vector<SGuildMember>& records) {
    if (packet->GetMode() != QvMemPacket::MODE_READ || packet->IsError()) return false;
    uint16_t count = 0;
    if (!ReadCount(packet, 1, MEMBER_COUNT_MAX, MEMBER_CONTRIB_BYTES, count)) return false;
    // Records are matched by position, so a different count would give members the contributions
    // of others or leave some without.
    if (size_t(count) != records.size()) return false;
    for (SGuildMember& m : records) {
        uint32_t day = 0;
        packet->ReadValue(m.m_nContribute);
        packet->ReadValue(day);
        packet->ReadValue(m.m_wTodayContribute);
        if (packet->IsError()) return false;
        // A stored -5 becomes 0, and a value above the cap becomes the cap.
        m.m_nContribute = std::clamp(m.m_nContribute, 0, GUILD_COUNTER_MAX);
        // Widened from an unsigned value, so a day past 2038 stays positive.
        m.m_llContributeDay = int64_t(day);
    }
    return true;
}

bool CGuild::_LoadDatabase_HouseHold(QvMemPacket* packet) {
    if (packet->GetMode() != QvMemPacket::MODE_READ || packet->IsError()) return false;
    uint16_t count = 0;
    if (!ReadCount(packet, 0, MEMBER_COUNT_MAX, HOUSEHOLD_MIN, count)) return false;
    for (uint16_t i = 0; i < count; ++i) {
        auto household = std::make_unique<SGuildHousehold>();
        if (!household->Serialize(packet)) return false;
        m_Households.push_back(std::move(household));
    }
    return true;
}

// Scalars are set and the lists cleared before the blobs are checked, so after false the guild may
// be partly filled and must not be used. Ids and member records come from separate blobs and are
// joined only at the end.
bool CGuild::Load(qv_base::QvDict* dict) {
    if (!dict) return false;
    m_llId = ReadGuildId64(dict, "guildid");
    m_llLeaderId = ReadGuildId64(dict, "boss");
    const qv_base::QvDictValue* name = dict->Find("name");
    m_strName = name && name->GetString() ? *name->GetString() : std::string();
    const qv_base::QvDictValue* bulletin = dict->Find("bulletin");
    m_strBulletin = bulletin && bulletin->GetString() ? *bulletin->GetString() : std::string();
    m_cLevel = uint8_t(dict->GetInt("level", 0));
    m_nDeleteTime = dict->GetInt("todeletetime", 0);
    // Without the key, the guild keeps the money it already had.
    if (dict->Find("guildmoney")) m_nGuildMoney = std::clamp(dict->GetInt("guildmoney"), 0, GUILD_COUNTER_MAX);
    m_Members.clear();
    m_Households.clear();

    // The work lists, kept for the run and emptied for every load.
    static std::vector<int64_t> s_Ids;
    static std::vector<SGuildMember> s_Records;
    s_Ids.clear();
    s_Records.clear();
    s_Ids.reserve(100);
    s_Records.reserve(100);

    QvMemPacket& member = ReadPacket(0);
    Blob blob = LoadBlob(dict, "member", member);
    if (blob == Blob::Missing) return false;
    if (blob == Blob::Broken || !_LoadDatabase_Member(&member, s_Ids)) {
        StoreLogError("[CGuild::Load] _LoadDatabase_Member Error!\n");
        return false;
    }
    QvMemPacket& memberData = ReadPacket(1);
    blob = LoadBlob(dict, "memberdata", memberData);
    if (blob == Blob::Missing) return false;
    if (blob == Blob::Broken || !_LoadDatabase_MemberData(&memberData, s_Records)) {
        StoreLogError("[CGuild::Load] _LoadDatabase_MemberData Error!\n");
        return false;
    }
    QvMemPacket& contrib = ReadPacket(2);
    blob = LoadBlob(dict, "membercontrib", contrib);
    if (blob != Blob::Missing && (blob == Blob::Broken || !_LoadDatabase_MemberContribute(&contrib, s_Records))) {
        StoreLogError("[CGuild::Load] _LoadDatabase_MemberContribute Error!\n");
        return false;
    }
    QvMemPacket& household = ReadPacket(3);
    blob = LoadBlob(dict, "household", household);
    if (blob != Blob::Missing && (blob == Blob::Broken || !_LoadDatabase_HouseHold(&household))) {
        StoreLogError("[CGuild::Load] _LoadDatabase_HouseHold Error!\n");
        return false;
    }
    QvMemPacket& userData = ReadPacket(4);
    blob = LoadBlob(dict, "userdata", userData);
    if (blob != Blob::Missing) {
        // Read into a separate dictionary, so m_UserData changes only after the whole blob was
        // read.
        qv_base::QvDict read;
        if (blob == Blob::Broken || !read.Serialize(&userData) || userData.IsError()) {
            StoreLogError("[CGuild::Load] userdata Error!\n");
            return false;
        }
        m_UserData = read;
    }
    // The joining loop below uses one index for both lists, so they must be equally long.
    if (s_Ids.size() != s_Records.size()) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("[CGuild::Load] memberSize Error! (size1 = %d, size2 = %d) \n", int(s_Ids.size()),
                       int(s_Records.size()));
        return false;
    }
    // A pass of its own before any member is added: a 0 anywhere leaves the member map empty
    // rather than half filled.
    for (size_t i = 0; i < s_Ids.size(); ++i) {
        if (s_Ids[i] == 0) {
            StoreLogError("[CGuild::Load] _LoadDatabase_Member Error! (a member id is 0)\n");
            return false;
        }
    }
    for (size_t i = 0; i < s_Ids.size(); ++i) {
        // A copy, since the work list is kept for the next load. Ids 7, 8, 7 give two members,
        // with 7 holding the data of the third record.
        auto record = std::make_unique<SGuildMember>(s_Records[i]);
        record->m_llUserId = s_Ids[i];
        record->m_pGuild = this;
        m_Members[s_Ids[i]] = std::move(record);   // a repeated id replaces (and frees) the earlier record
    }
    // The icon must be present and loadable, but nothing is read out of it.
    QvMemPacket& icon = ReadPacket(5);
    blob = LoadBlob(dict, "icon", icon);
    if (blob == Blob::Missing) return false;
    if (blob == Blob::Broken || icon.IsError()) {
        StoreLogError("[CGuild::Load] _SerializeDatabase_Icon Error!\n");
        return false;
    }
    FillDefaultHouseholds(false);
    return true;
}
