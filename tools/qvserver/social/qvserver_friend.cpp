/*
 * Keeps one-way relations between roles (friend, blocked, enemy) in a text file and tells clients
 * about them. The store maps an owner's role id to the ids it lists, each with a bit mask, and
 * rewrites its file on a change. Client requests and the scenario's Lua functions both end in the
 * store's Set, followed by a message to the owner. Records are put together on demand from the
 * users present, the scripted players and the saved roles, so only ids and bits are stored.
 * Entering, leaving and a scripted presence change also send a fresh record to the present users
 * who list that player.
 */
#include "qvserver_friend.h"

#include "game_user.h"
#include "gs_friend.h"
#include "qv_archive.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_file.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qvserver_store.h"

#include <lua.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using qv_base::QvArg;

namespace {

// A store larger than this is refused at load (a role has a few dozen lines).
constexpr uintmax_t FRIEND_STORE_MAX = 16u << 20;
// The bits a relation may hold; the load and Befriend refuse a value with a bit outside this mask.
constexpr uint16_t RELATION_BITS = SFriendUser::RELATION_FRIEND | SFriendUser::RELATION_BLOCK |
                                   SFriendUser::RELATION_ENEMY;

// Takes plain decimal digits only, no sign or blank. The limit of 18 digits keeps strtoll from
// overflowing, as 999999999999999999 still fits in 64 bits. Zero is refused, which also makes a
// stored mask of 0 invalid.
bool ReadId(const std::string& text, int64_t& out) {
    if (text.empty() || text.size() > 18 || std::strspn(text.c_str(), "0123456789") != text.size()) return false;
    out = std::strtoll(text.c_str(), nullptr, 10);
    return out > 0;
}

// Reads the object pointer that Register bound to the function as its first upvalue.
CQvFriends* FriendsOf(lua_State* state) {
    return static_cast<CQvFriends*>(lua_touserdata(state, lua_upvalueindex(1)));
}

// Anything but a number gives 0. The range is tested before the cast because converting a double
// that does not fit is undefined; NaN fails both comparisons and gives 0 as well.
int32_t LuaInt(lua_State* state, int index) {
    const double number = lua_isnumber(state, index) ? lua_tonumber(state, index) : 0;
    return number > -2147483649.0 && number < 2147483648.0 ? int32_t(number) : 0;
}

// Lua counts a number as a string here, so 12 arrives as "12"; other types give an empty text. The
// copy stays valid after Lua frees its own string.
std::string LuaText(lua_State* state, int index) {
    const char* text = lua_isstring(state, index) ? lua_tostring(state, index) : nullptr;
    return text ? text : "";
}

// scripted_player(name, party, level) -> id (0 refused)
int LuaScriptedPlayer(lua_State* state) {
    CQvFriends* friends = FriendsOf(state);
    const int64_t id = friends ? friends->AddScriptedPlayer(LuaText(state, 1), LuaInt(state, 2), LuaInt(state, 3)) : 0;
    lua_pushnumber(state, double(id));
    return 1;
}

// befriend(user, name, bits) -> whether the relation was set
int LuaBefriend(lua_State* state) {
    CQvFriends* friends = FriendsOf(state);
    const int32_t bits = LuaInt(state, 3);
    // The range is checked before the cast to 16 bits: 65537 would otherwise be cut to 1 and pass
    // as a plain friend relation.
    const bool done = friends && bits > 0 && bits <= 0xFFFF &&
                      friends->Befriend(LuaInt(state, 1), LuaText(state, 2), uint16_t(bits));
    lua_pushboolean(state, done ? 1 : 0);
    return 1;
}

// presence(name, online) -> whether the scripted player is known
int LuaPresence(lua_State* state) {
    CQvFriends* friends = FriendsOf(state);
    const bool done = friends && friends->SetPresence(LuaText(state, 1), lua_toboolean(state, 2) != 0);
    lua_pushboolean(state, done ? 1 : 0);
    return 1;
}

}  // namespace

// Store ------------------------------------------------------------------------

bool CQvFriendStore::Load(const std::string& path, std::string& error) {
    std::error_code code;
    // No file yet is not an error: the store keeps what it has and a later Set creates the file.
    if (!std::filesystem::exists(path, code)) return true;
    const auto size = std::filesystem::file_size(path, code);
    if (code || size > FRIEND_STORE_MAX) {
        error = path + ": cannot be read or larger than " + std::to_string(FRIEND_STORE_MAX) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Reading through rdbuf leaves the state of the stream itself alone, so this catches a file
    // that did not open. An empty file marks only the string stream and loads as an empty text.
    if (!in && !in.eof()) {
        error = path + ": cannot be read";
        return false;
    }
    return LoadText(text.str(), path, error);
}

// Parses into a local map and moves it into place at the end, so a bad line leaves the present
// relations untouched.
bool CQvFriendStore::LoadText(const std::string& text, const std::string& name, std::string& error) {
    std::map<int64_t, std::map<int64_t, uint16_t>> loaded;
    std::istringstream lines(text);
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        // getline cuts at the line feed only; a file with Windows line ends would leave a carriage
        // return on the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string ownerText, otherText, bitsText, rest;
        fields >> ownerText >> otherText >> bitsText;
        int64_t owner = 0, other = 0, bits = 0;
        // "12 34 3" makes role 34 both friend and blocked for role 12. Bits of 0 fail in ReadId,
        // bits of 8 fail the mask, and a fourth field is refused too.
        if (!ReadId(ownerText, owner) || !ReadId(otherText, other) || !ReadId(bitsText, bits) ||
            (bits & ~int64_t(RELATION_BITS)) != 0 || (fields >> rest)) {
            error = name + ":" + std::to_string(number) + ": a friend line is: role id, related role id, bits 1-7";
            return false;
        }
        // emplace does not overwrite, so a second line for the same pair is reported instead of
        // silently winning.
        if (!loaded[owner].emplace(other, uint16_t(bits)).second) {
            error = name + ":" + std::to_string(number) + ": the pair is given twice";
            return false;
        }
    }
    m_relations = std::move(loaded);
    return true;
}

// Writes the format LoadText reads; the heading starts with # and is skipped there. The maps are
// ordered, so equal relations give equal text.
std::string CQvFriendStore::ToText() const {
    std::string text = "# friends: role id, related role id, relation bits (1 friend, 2 blocked, 4 enemy)\n";
    for (const auto& [owner, others] : m_relations)
        for (const auto& [other, bits] : others)
            text += std::to_string(owner) + " " + std::to_string(other) + " " + std::to_string(bits) + "\n";
    return text;
}

// The relation is the whole new mask, not bits to add, so callers merge with Get first. Zero
// erases the pair, and an owner left without pairs goes too. Memory changes before the file is
// written: false means the change holds for this run but was not saved.
bool CQvFriendStore::Set(int64_t owner, int64_t other, uint16_t relation, std::string& error) {
    if (relation == 0) {
        auto found = m_relations.find(owner);
        if (found != m_relations.end()) {
            found->second.erase(other);
            if (found->second.empty()) m_relations.erase(found);
        }
    } else {
        m_relations[owner][other] = relation;
    }
    // Without a path the store lives in memory only, and that counts as success.
    if (m_strPath.empty()) return true;
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    const std::string text = ToText();
    // The whole store is written again at each change; a short write or an archive error makes the
    // save fail.
    const bool saved = fs != nullptr && qv_base::qvWriteFileSafely(*fs, m_strPath.c_str(), false, [&](qv_base::QvArchive& archive) {
        return archive.Serialize(const_cast<char*>(text.data()), int32_t(text.size())) == int32_t(text.size()) &&
               !archive.IsError();
    });
    if (!saved) error = m_strPath + ": cannot be saved";
    return saved;
}

// 0 means no relation. It cannot be mistaken for a stored value, since neither Set nor LoadText
// keeps a mask of 0.
uint16_t CQvFriendStore::Get(int64_t owner, int64_t other) const {
    const auto* others = Of(owner);
    if (others == nullptr) return 0;
    const auto found = others->find(other);
    return found == others->end() ? 0 : found->second;
}

// The pointer leads into the map itself: it dies when Set erases the owner's last pair or a load
// replaces the map, so don't hold it across either.
const std::map<int64_t, uint16_t>* CQvFriendStore::Of(int64_t owner) const {
    const auto found = m_relations.find(owner);
    return found == m_relations.end() ? nullptr : &found->second;
}

// The reverse lookup: owners who have this id on their list under whatever bit, blocked and enemy
// included. It walks through all owners, and returns a copy that later changes to the store do not
// disturb.
std::vector<int64_t> CQvFriendStore::Listing(int64_t other) const {
    std::vector<int64_t> owners;
    for (const auto& [owner, others] : m_relations)
        if (others.count(other) != 0) owners.push_back(owner);
    return owners;
}

// Friends ----------------------------------------------------------------------

CQvFriends::CQvFriends(IQvFriendHost& host) : m_host(host) {}

CQvFriends::~CQvFriends() = default;

// The path is set only after a good load, so a file that was refused is not overwritten by the
// next Set.
bool CQvFriends::Start(const std::string& storePath, std::string& error) {
    if (!m_store.Load(storePath, error)) return false;
    m_store.SetPath(storePath);
    return true;
}

void CQvFriends::Register(qv_base::QvLuaScript* scenario) {
    lua_State* state = scenario ? scenario->GetState() : nullptr;
    if (!state) return;
    const std::pair<const char*, lua_CFunction> functions[] = {
        {"scripted_player", &LuaScriptedPlayer}, {"befriend", &LuaBefriend}, {"presence", &LuaPresence}};
    for (const auto& [name, function] : functions) {
        // Lua gets the bare pointer and does not own it, so this object must outlive the
        // scenario's calls to these functions.
        lua_pushlightuserdata(state, this);
        lua_pushcclosure(state, function, 1);
        lua_setglobal(state, name);
    }
}

CGameUser* CQvFriends::UserOf(int64_t dbId) const {
    for (CGameUser* user : m_host.Users())
        if (user->GetDbId() == dbId) return user;
    return nullptr;
}

// A scripted player has no user in the world, so its own flag decides before the users are
// searched.
bool CQvFriends::IsOnline(int64_t dbId) const {
    const auto scripted = m_scripted.find(dbId);
    if (scripted != m_scripted.end()) return scripted->second.online;
    return UserOf(dbId) != nullptr;
}

// A present user comes first because his level may be ahead of the saved role's. The saved role
// comes last and covers players who are offline.
std::optional<CQvFriends::SKnown> CQvFriends::Known(int64_t dbId) const {
    if (const CGameUser* user = UserOf(dbId))
        return SKnown{user->GetName(), uint8_t(user->GetAttr().Party), user->GetAttr().Level};
    const auto scripted = m_scripted.find(dbId);
    if (scripted != m_scripted.end())
        return SKnown{scripted->second.name, scripted->second.party, scripted->second.level};
    if (const SQvRole* role = m_host.FindRoleById(dbId)) return SKnown{role->m_strName, role->m_nParty, int16_t(role->m_nLevel)};
    return std::nullopt;
}

// Saved roles are searched too, so a player who is offline can be added by name.
std::optional<int64_t> CQvFriends::IdOfName(std::string_view name) const {
    for (const auto& [id, scripted] : m_scripted)
        if (scripted.name == name) return id;
    for (CGameUser* user : m_host.Users())
        if (user->GetName() == name) return user->GetDbId();
    if (const SQvRole* role = m_host.FindRoleByName(name)) return role->m_nDbId;
    return std::nullopt;
}

// The relation is the owner's view of the other, not the reverse. Nothing is returned for an id
// that no user, scripted player or saved role has.
std::optional<SFriendUser> CQvFriends::RecordOf(int64_t owner, int64_t other) const {
    const std::optional<SKnown> known = Known(other);
    if (!known) return std::nullopt;
    SFriendUser record;
    record.vavudi = IsOnline(other) ? 1 : 0;
    record.relation = m_store.Get(owner, other);
    record.id = uint64_t(other);
    record.name = known->name;
    record.infoValue = uint16_t(known->level);
    record.party = known->party;
    return record;
}

// The argument points at a packet on this stack frame, so the host must be done with it when
// SendSysEvent returns.
void CQvFriends::SendUpdate(CGameUser& owner, int64_t other) {
    std::optional<SFriendUser> record = RecordOf(owner.GetDbId(), other);
    if (!record) return;
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, 0);
    packet.BeginWrite();
    record->Serialize(packet);
    const QvArg args[] = {QvArg(&packet)};
    (void)m_host.SendSysEvent(owner, QVS_FRIEND_SYSTEM_ID, g_evs2c_friend_update_user, 1, args);
}

// Only listers who are present get a message; the others see the state in their full list when
// they enter. SetPresence passes 0 as the exception to leave nobody out.
void CQvFriends::TellListers(int64_t dbId, int64_t except) {
    for (int64_t owner : m_store.Listing(dbId)) {
        if (owner == except) continue;
        if (CGameUser* listener = UserOf(owner)) SendUpdate(*listener, dbId);
    }
}

// The user must already be among the host's users: IsOnline looks there, and the listers would
// otherwise be told he is offline.
void CQvFriends::OnEnter(CGameUser& user) {
    const int64_t self = user.GetDbId();
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, 0);
    packet.BeginWrite();
    packet.WriteValue(uint32_t(0));   // the count, written once the records are
    uint32_t count = 0;
    if (const auto* others = m_store.Of(self)) {
        for (const auto& [other, bits] : *others) {
            std::optional<SFriendUser> record = RecordOf(self, other);
            if (!record) continue;   // a deleted role: left out
            record->Serialize(packet);
            ++count;
        }
    }
    // Fills in the four bytes reserved at the front. The count can be lower than the size of the
    // list: three relations, one to a deleted role, give 2.
    std::memcpy(packet.GetBuffer(), &count, sizeof count);
    if (packet.IsError()) {
        m_host.Warn("friends: the list of role " + std::to_string(self) + " does not fit one message");
        return;
    }
    const QvArg args[] = {QvArg(&packet)};
    (void)m_host.SendSysEvent(user, QVS_FRIEND_SYSTEM_ID, g_evs2c_friend_update_all_user, 1, args);
    TellListers(self, self);
}

void CQvFriends::OnLeave(CGameUser& user) {
    // Called while the user is still in the world: the record must say offline.
    const int64_t self = user.GetDbId();
    for (int64_t owner : m_store.Listing(self)) {
        if (owner == self) continue;
        CGameUser* listener = UserOf(owner);
        std::optional<SFriendUser> record = RecordOf(owner, self);
        if (listener == nullptr || !record) continue;
        // RecordOf still finds the leaving user among those present and says online, so the flag
        // is overwritten here and SendUpdate cannot be used.
        record->vavudi = 0;
        qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, 0);
        packet.BeginWrite();
        record->Serialize(packet);
        const QvArg args[] = {QvArg(&packet)};
        (void)m_host.SendSysEvent(*listener, QVS_FRIEND_SYSTEM_ID, g_evs2c_friend_update_user, 1, args);
    }
}

// False means the event belongs to someone else; a refused request still returns true, with its
// reason in m_strRefusal. An add carries the bit and a name, a removal the bit and the two halves
// of a role id.
bool CQvFriends::Receive(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    if (def != &g_evc2s_friend_add && def != &g_evc2s_friend_del) return false;
    m_strRefusal.clear();
    const uint16_t bit = uint16_t(words[0]);
    const int64_t self = user.GetDbId();
    // Exactly one relation per request: a combined value such as 3 is refused.
    if (bit != SFriendUser::RELATION_FRIEND && bit != SFriendUser::RELATION_BLOCK && bit != SFriendUser::RELATION_ENEMY) {
        m_strRefusal = user.GetName() + " asks for relation " + std::to_string(bit);
    } else if (def == &g_evc2s_friend_add) {
        const char* name = reinterpret_cast<const char*>(words[1]);
        const std::optional<int64_t> other = IdOfName(name ? name : "");
        if (!other) {
            m_strRefusal = user.GetName() + " adds [" + std::string(name ? name : "") + "], whom no role is named";
        } else if (*other == self) {
            m_strRefusal = user.GetName() + " adds itself";
        } else {
            std::string error;
            // The new bit joins those already set: blocking (2) a friend (1) stores 3. A failed
            // save is only warned about, and the client still gets the new state.
            if (!m_store.Set(self, *other, uint16_t(m_store.Get(self, *other) | bit), error)) m_host.Warn("friends: " + error);
            SendUpdate(user, *other);
            m_host.Added(user, *other, bit);
        }
    } else {
        // High half first: words 1 and 5 give 4294967301. The inner casts to 32 bits keep a
        // sign-extended low half from spilling into the high one.
        const int64_t other = int64_t(uint64_t(uint32_t(words[1])) << 32 | uint32_t(words[2]));
        const uint16_t before = m_store.Get(self, other);
        // No name is looked up here, so a relation to a role that has since been deleted can still
        // be removed.
        if ((before & bit) == 0) {
            m_strRefusal = user.GetName() + " removes role " + std::to_string(other) + ", not on that list";
        } else {
            std::string error;
            const uint16_t after = uint16_t(before & ~bit);
            if (!m_store.Set(self, other, after, error)) m_host.Warn("friends: " + error);
            // Taking friend (1) from 3 leaves 2 and sends an updated record; taking it from 1
            // leaves 0, and the client is told to drop the entry.
            if (after != 0) {
                SendUpdate(user, other);
            } else {
                const QvArg args[] = {QvArg(int32_t(uint32_t(uint64_t(other) >> 32))), QvArg(int32_t(uint32_t(other)))};
                (void)m_host.SendSysEvent(user, QVS_FRIEND_SYSTEM_ID, g_evs2c_friend_del_user, 2, args);
            }
        }
    }
    if (!m_strRefusal.empty()) m_host.Warn("friends: " + m_strRefusal);
    return true;
}

// A name already scripted returns its first id, and the new party and level are ignored. Ids count
// up in the order of the calls, so saved relations fit the same players in a later run only if the
// scenario creates them in the same order.
int64_t CQvFriends::AddScriptedPlayer(const std::string& name, int32_t party, int32_t level) {
    for (const auto& [id, scripted] : m_scripted)
        if (scripted.name == name) return id;
    // A saved role's name is refused because IdOfName tries scripted players first and would hide
    // that role.
    if (name.empty() || m_host.FindRoleByName(name) != nullptr) return 0;
    const int64_t id = QVS_SCRIPTED_PLAYER_ID_BASE + int64_t(m_scripted.size()) + 1;
    SScripted& made = m_scripted[id];
    made.name = name;
    // A party outside 0 to 4 becomes 255, and a level outside 1 to 999 becomes 1.
    made.party = party >= 0 && party <= 4 ? uint8_t(party) : uint8_t(255);
    made.level = int16_t(level > 0 && level < 1000 ? level : 1);
    return id;
}

std::optional<std::pair<int64_t, int32_t>> CQvFriends::FindScripted(std::string_view name) const {
    for (const auto& [id, scripted] : m_scripted)
        if (scripted.name == name) return std::make_pair(id, int32_t(scripted.level));
    return std::nullopt;
}

// Empty means unknown, as AddScriptedPlayer accepts no empty name.
std::string CQvFriends::ScriptedName(int64_t dbId) const {
    const auto found = m_scripted.find(dbId);
    return found == m_scripted.end() ? std::string() : found->second.name;
}

// Takes the user's object id in the world, while the store works with role ids. Unlike a client's
// request it may set several bits at once, such as 3. Only this user's list changes, and a failed
// save still returns true.
bool CQvFriends::Befriend(int32_t userObjectId, const std::string& name, uint16_t bits) {
    CGameUser* user = nullptr;
    for (CGameUser* present : m_host.Users())
        if (present->GetId() == userObjectId) user = present;
    const std::optional<int64_t> other = IdOfName(name);
    if (user == nullptr || !other || *other == user->GetDbId() || (bits & ~RELATION_BITS) != 0) return false;
    std::string error;
    if (!m_store.Set(user->GetDbId(), *other, uint16_t(m_store.Get(user->GetDbId(), *other) | bits), error))
        m_host.Warn("friends: " + error);
    SendUpdate(*user, *other);
    return true;
}

bool CQvFriends::SetPresence(const std::string& name, bool online) {
    for (auto& [id, scripted] : m_scripted) {
        if (scripted.name != name) continue;
        // Listers hear only of a real change, and the flag is set first because their records are
        // built from it. Repeating the same state still returns true, since the player is known.
        if (scripted.online != online) {
            scripted.online = online;
            TellListers(id, 0);
        }
        return true;
    }
    return false;
}
