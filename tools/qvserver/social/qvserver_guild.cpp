/*
 * Keeps the scripted server's guilds: it founds them for a scenario, puts their building NPCs into
 * the world and carries them from one run to the next in a binary store file. Init must succeed
 * before the store file is set, because loaded records become live guilds and territories only
 * when the guild system exists. Founding builds the live objects, spawns the NPCs through the
 * caller's callback and then stores the result. The stored dictionaries are a second copy beside
 * the live objects: storing a guild refreshes its own entries, and the file is then written anew
 * from all of them.
 */
#include "qvserver_guild.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_guild.h"
#include "guild.h"
#include "guild_entries.h"
#include "guild_territory.h"
#include "qv_dict.h"
#include "qv_file.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// The store file: this tag, then records of a kind byte (0 a guild, 1 a
// territory), the 8-byte guild id, a 4-byte length and the record's
// dictionary as a packet's flat form.
constexpr char STORE_TAG[8] = {'Q', 'V', 'G', 'U', 'I', 'L', 'D', '1'};
// 13 bytes: the kind at offset 0, the id at 1 and the length at 9. The numbers are copied as they
// lie in memory, so the file has the byte order of the machine that wrote it.
constexpr size_t RECORD_HEAD = 1 + 8 + 4;

// The same Serialize call serves both directions; BeginWrite makes it write here, and BeginRead
// makes it read in FlatToDict. False when the dictionary overruns the packet.
bool DictToFlat(qv_base::QvDict& dict, std::vector<uint8_t>& flat) {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    if (!dict.Serialize(&packet) || packet.IsError()) return false;
    flat.resize(size_t(packet.GetBufferSize()));
    // Goes in as the room available and comes back as the bytes used, to which the buffer is then
    // cut.
    int32_t size = int32_t(flat.size());
    if (!packet.SaveToBuffer(flat.data(), size)) return false;
    flat.resize(size_t(size));
    return true;
}

// The size is bounded before it is narrowed to int32_t, so a huge length from a file cannot turn
// negative. Contents that run out while being read show up as the packet's error.
bool FlatToDict(const uint8_t* data, size_t size, qv_base::QvDict& dict) {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    if (size > size_t(QvMemPacket::MAX_BYTES) * 2 || !packet.LoadFromBuffer(data, int32_t(size))) return false;
    packet.BeginRead();
    return dict.Serialize(&packet) && !packet.IsError();
}

}  // namespace

// The server's guild system: the shared rules, nothing of its own to tick.
class CQvGuilds::System final : public CGsGuild {
public:
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

CQvGuilds::CQvGuilds(CGameWorld& world, Warn warn) : m_world(world), m_warn(std::move(warn)) {}

// Without a successful Init there is nothing to undo. The links are cleared while the guilds still
// exist, and a user's link is cleared only if it points to the very guild being visited.
CQvGuilds::~CQvGuilds() {
    if (!m_pSystem) return;
    // Users of the world keep pointers to their guild and member record.
    for (const auto& guild : m_pSystem->GetGuilds())
        for (const auto& member : guild.second->GetMembers())
            if (CGameUser* user = m_world.FindUserByDbId(member.first))
                if (user->GetGuild() == guild.second.get()) user->SetGuild(nullptr, nullptr);
    m_pSystem->Shutdown();
}

CGsGuild* CQvGuilds::GetSystem() const { return m_pSystem.get(); }

// The member pointer is set only once the system has initialised, so the other methods can take a
// null pointer to mean that guilds are unavailable.
bool CQvGuilds::Init(const std::string& localeDir, const std::string& commonDir, std::string& why) {
    auto system = std::make_unique<System>();
    system->SetConfigDirs(localeDir, commonDir);
    system->SetWorld(&m_world);
    if (!system->Init(nullptr)) {
        // The system made here is destroyed on return, so the registered one is cleared first and
        // cannot be left pointing to it.
        SetGuildSystem(nullptr);
        why = "the guild settings or building table of " + localeDir + " do not load";
        return false;
    }
    m_pSystem = std::move(system);
    // The building NPCs' dialogue entries are made from their rows' keywords.
    RegisterGuildEntries();
    return true;
}

// An empty path keeps the guilds in memory only. A path whose file does not exist yet also
// succeeds, and the file appears with the first store.
bool CQvGuilds::SetStoreFile(const std::string& path, std::string& why) {
    m_strStoreFile = path;
    return path.empty() || LoadFile(why);
}

// Returns the new guild's id, or 0 after a warning. The checks on system, leader and name come
// before anything is made, so those refusals leave no trace.
int64_t CQvGuilds::Found(const std::string& name, int32_t leaderObjectId, int32_t level, const Spawn& spawn,
                         const Resend& resend) {
    if (!m_pSystem) {
        m_warn("scenario: guild needs the data folder's guild files");
        return 0;
    }
    CGameObject* object = m_world.FindObject(leaderObjectId);
    CGameCreature* creature = dynamic_cast<CGameCreature*>(object);
    // The cast down to a user is made only after IsUser has confirmed it; an unknown object id
    // gives null all the way through.
    CGameUser* leader = creature && creature->IsUser() ? static_cast<CGameUser*>(creature) : nullptr;
    if (!leader) {
        m_warn("scenario: guild leader " + std::to_string(leaderObjectId) + " is no user in the world");
        return 0;
    }
    if (leader->GetGuild()) {
        m_warn("scenario: " + leader->GetName() + " is in a guild already");
        return 0;
    }
    if (!IsValidGuildName(name, CGsGuild::GUILD_NAME_MAX) || m_pSystem->FindGuildByName(name)) {
        m_warn("scenario: guild name \"" + name + "\" is refused or taken");
        return 0;
    }
    // The id is used up even if the leader cannot be added below, so ids may have gaps.
    const int64_t id = m_llNextId++;
    auto made = std::make_unique<CGuild>();
    CGuild* guild = made.get();
    guild->SetId(id);
    guild->SetName(name);
    // The inner max keeps the upper bound at 1 or more, since std::clamp is undefined when its
    // bounds cross. With a maximum of 10, a level of 15 becomes 10 and -3 becomes 1; with a
    // maximum of 0, every level becomes 1.
    guild->SetLevel(uint8_t(std::clamp(level, 1, std::max(1, GetGuildSettings().GuildMaxLevel))));
    guild->SetLeaderId(leader->GetDbId());
    m_pSystem->AddGuild(std::move(made));
    SGuildMember* member = guild->AddMemberFromUser(leader, false);
    if (!member) {
        m_warn("scenario: " + leader->GetName() + " has no database id to lead a guild");
        // The guild is already in the system at this point, so it has to be taken out again.
        m_pSystem->RemoveGuild(id);
        return 0;
    }
    member->m_nOfficial = GUILD_OFFICIAL_LEADER;
    leader->SetGuild(guild, member);
    guild->OnLevelUp();

    auto madeTerritory = std::make_unique<CGuildTerritory>();
    CGuildTerritory* territory = madeTerritory.get();
    territory->SetGuildId(id);
    m_pSystem->AddTerritory(std::move(madeTerritory));
    territory->AddDefaultBuilding();
    auto hall = std::make_unique<SGuildBuilding>();
    hall->m_wClassId = GUILD_BUILDING_HALL;
    // Uses the guild's level after clamping, not the level asked for.
    hall->m_nLevel = guild->GetLevel();
    (void)territory->AddBuilding(hall);
    territory->NotifyCreated();

    // The buildings' NPCs stand at their table places, taken from the leader
    // (the sample world has no territory scene of its own).
    const qv_base::QvVector3 at = leader->GetPos();
    // Collects every NPC that was really spawned, so that the resend can wait until all buildings
    // hold their NPC ids.
    std::vector<int32_t> placed;
    for (const auto& building : territory->GetBuildings()) {
        const CGuildBuildingClass* row = building->GetClass();
        // A building without a main NPC is passed over together with its friend NPCs.
        if (!row || row->m_nNpcId == 0) continue;
        // Table places are offsets: with the leader at (100, 200) and an offset of (5, -3), the
        // NPC stands at (105, 197).
        building->m_nNpcId = spawn(row->m_nNpcId, at.x + row->m_NpcPos.x, at.y + row->m_NpcPos.y);
        if (building->m_nNpcId != 0) placed.push_back(building->m_nNpcId);
        building->m_FriendNpcIds.clear();
        // Ids and places are paired by index and the shorter list decides: three ids with two
        // places give two NPCs.
        for (size_t i = 0; i < row->m_FriendNpcIds.size() && i < row->m_FriendNpcPos.size(); ++i) {
            const int32_t friendId =
                spawn(row->m_FriendNpcIds[i], at.x + row->m_FriendNpcPos[i].x, at.y + row->m_FriendNpcPos[i].y);
            if (friendId == 0) continue;
            building->m_FriendNpcIds.push_back(friendId);
            placed.push_back(friendId);
        }
    }
    // Their first records went out before the buildings knew them: the
    // dialogue with the territory's views goes out now.
    for (int32_t npc : placed) resend(npc);
    // A failed store only warns; the guild stays in the world and its id is still returned.
    if (!Store(id)) m_warn("guild " + name + ": its records cannot be stored");
    return id;
}

// Each dictionary replaces the stored one only after its Save has succeeded. A guild without a
// territory is stored alone, and an unknown guild gives false.
bool CQvGuilds::Store(int64_t guildId) {
    CGuild* guild = m_pSystem ? m_pSystem->FindGuild(guildId) : nullptr;
    CGuildTerritory* territory = m_pSystem ? m_pSystem->FindTerritory(guildId) : nullptr;
    if (!guild) return false;
    auto dict = std::make_unique<qv_base::QvDict>();
    if (!guild->Save(dict.get())) return false;
    m_storedGuilds[guildId] = std::move(dict);
    guild->SetDirty(false);
    if (territory) {
        auto terr = std::make_unique<qv_base::QvDict>();
        if (!territory->Save(terr.get())) return false;
        m_storedTerritories[guildId] = std::move(terr);
        territory->SetDirty(false);
    }
    std::string why;
    if (!m_strStoreFile.empty() && !SaveFile(why)) {
        m_warn(why);
        return false;
    }
    return true;
}

// The whole content is built in memory first, so a record that cannot be converted fails before
// the existing file is touched.
bool CQvGuilds::SaveFile(std::string& why) const {
    std::string bytes(STORE_TAG, sizeof STORE_TAG);
    auto put = [&bytes](uint8_t kind, int64_t id, qv_base::QvDict& dict) {
        std::vector<uint8_t> flat;
        if (!DictToFlat(dict, flat)) return false;
        bytes.push_back(char(kind));
        // Id and length, 12 bytes, which with the kind byte before them make up RECORD_HEAD. A
        // 300-byte dictionary thus takes 313 bytes in the file.
        uint8_t head[12];
        std::memcpy(head, &id, 8);
        const uint32_t length = uint32_t(flat.size());
        std::memcpy(head + 8, &length, 4);
        bytes.append(reinterpret_cast<const char*>(head), sizeof head);
        bytes.append(reinterpret_cast<const char*>(flat.data()), flat.size());
        return true;
    };
    for (const auto& entry : m_storedGuilds)
        if (!put(0, entry.first, *entry.second)) return (why = "a guild record does not fit its form"), false;
    for (const auto& entry : m_storedTerritories)
        if (!put(1, entry.first, *entry.second)) return (why = "a territory record does not fit its form"), false;
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    const bool saved = fs && qv_base::qvWriteFileSafely(*fs, m_strStoreFile.c_str(), false, [&](qv_base::QvArchive& a) {
        return a.Serialize(bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size()) && !a.IsError();
    });
    if (!saved) why = m_strStoreFile + ": cannot be saved";
    return saved;
}

// Works in two passes: all records are parsed into local maps, then turned into live objects. A
// file damaged anywhere in its layout is therefore refused before any guild is added.
bool CQvGuilds::LoadFile(std::string& why) {
    std::ifstream file(m_strStoreFile, std::ios::binary);
    if (!file) return true;   // no store yet
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof STORE_TAG || std::memcmp(bytes.data(), STORE_TAG, sizeof STORE_TAG) != 0) {
        why = m_strStoreFile + ": not a guild store";
        return false;
    }
    std::map<int64_t, std::unique_ptr<qv_base::QvDict>> guilds, territories;
    // Each round starts at a record's head; a file with nothing but the tag is a valid empty
    // store. If a kind and id occur twice, the later record wins.
    for (size_t at = sizeof STORE_TAG; at < bytes.size();) {
        if (bytes.size() - at < RECORD_HEAD) return (why = m_strStoreFile + ": a record is cut short"), false;
        const uint8_t kind = bytes[at];
        int64_t id = 0;
        uint32_t length = 0;
        std::memcpy(&id, &bytes[at + 1], 8);
        std::memcpy(&length, &bytes[at + 9], 4);
        at += RECORD_HEAD;
        auto dict = std::make_unique<qv_base::QvDict>();
        // The position is already past the head, so the length is compared with what remains: in a
        // 50-byte file, a first record's data starts at 21 and may have at most 29 bytes.
        // Subtracting avoids a sum that could wrap.
        if (kind > 1 || length > bytes.size() - at || !FlatToDict(&bytes[at], length, *dict))
            return (why = m_strStoreFile + ": a record does not read"), false;
        at += length;
        (kind == 0 ? guilds : territories)[id] = std::move(dict);
    }
    // The records become the system's guilds and territories again.
    for (auto& entry : guilds) {
        auto guild = std::make_unique<CGuild>();
        // The id inside the dictionary must agree with the one in the record's head, which is the
        // key it is stored under.
        if (!guild->Load(entry.second.get()) || guild->GetId() != entry.first)
            return (why = m_strStoreFile + ": guild " + std::to_string(entry.first) + " does not load"), false;
        if (m_pSystem) m_pSystem->AddGuild(std::move(guild));
        // Keeps new ids clear of loaded ones: after guilds 3 and 7 the next id is at least 8.
        m_llNextId = std::max(m_llNextId, entry.first + 1);
    }
    for (auto& entry : territories) {
        auto territory = std::make_unique<CGuildTerritory>();
        if (!territory->Load(entry.second.get()) || territory->GetGuildId() != entry.first)
            return (why = m_strStoreFile + ": territory " + std::to_string(entry.first) + " does not load"), false;
        if (m_pSystem) m_pSystem->AddTerritory(std::move(territory));
    }
    // The dictionaries are kept after loading because SaveFile writes from them; without this,
    // storing one guild would drop all the others from the file.
    m_storedGuilds = std::move(guilds);
    m_storedTerritories = std::move(territories);
    return true;
}

// Returns null after a warning when either step fails, and the server then runs without guilds.
// The store sits beside the roles file, so "roles.txt" gives "roles.txt.guilds"; without a roles
// file nothing is kept on disk.
std::unique_ptr<CQvGuilds> QvsMakeGuilds(CGameWorld& world, const std::string& localeDir, const std::string& commonDir,
                                         const std::string& rolesFile, CQvGuilds::Warn warn) {
    auto guilds = std::make_unique<CQvGuilds>(world, warn);
    std::string why;
    if (!guilds->Init(localeDir, commonDir, why) ||
        !guilds->SetStoreFile(rolesFile.empty() ? std::string() : rolesFile + ".guilds", why)) {
        warn("game server: " + why + "; guilds are refused");
        return nullptr;
    }
    return guilds;
}

// Accepts the null that QvsMakeGuilds may return and answers 0, the same as for a refused
// founding.
int32_t QvsFoundGuild(CQvGuilds* guilds, const std::string& name, int32_t leader, int32_t level,
                      const CQvGuilds::Spawn& spawn, const CQvGuilds::Resend& resend) {
    if (guilds == nullptr) return 0;
    return int32_t(guilds->Found(name, leader, level, spawn, resend));
}
