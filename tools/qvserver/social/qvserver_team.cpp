/*
 * Keeps the server's teams in memory and answers the clients' team requests. Members are stored by
 * database id and looked up among the present users at each send, so scripted and offline members
 * can belong to a team without receiving anything. The first member of a team is its captain,
 * which makes the order of members part of the state. Invitations wait in a list per invitee until
 * Receive gets the answer, and Join then forms or extends the team. OnLeave and OnEnter carry a
 * membership across a disconnect, while Tick refreshes everyone's health, level and position about
 * once a second.
 */
#include "qvserver_team.h"

#include "game_user.h"
#include "gs_team.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qv_script.h"

#include <lua.h>

#include <algorithm>
#include <cstring>

using qv_base::QvArg;

namespace {

// A scripted player's made-up state: full health and mana of 1000 and 500.
constexpr int32_t SCRIPTED_MAX_HP = 1000, SCRIPTED_MAX_MP = 500;
constexpr uint16_t SCRIPTED_MODEL = 1;
constexpr uint32_t UPDATE_INTERVAL_MS = 1000;

// An id argument arrives as a pointer to 64 bits, which are copied out so that alignment does not
// matter. A null pointer gives 0, and Receive treats id 0 as nobody.
int64_t IdArg(qv_base::QvArgWord word) {
    int64_t id = 0;
    if (const void* pointer = reinterpret_cast<const void*>(word)) std::memcpy(&id, pointer, sizeof id);
    return id;
}

// team_invite(user, name) -> whether the invitation went out
int LuaTeamInvite(lua_State* state) {
    // The object comes from the closure's first upvalue, where Register put it.
    auto* teams = static_cast<CQvTeams*>(lua_touserdata(state, lua_upvalueindex(1)));
    const double user = lua_isnumber(state, 1) ? lua_tonumber(state, 1) : 0;
    const char* name = lua_isstring(state, 2) ? lua_tostring(state, 2) : nullptr;
    // The range is checked before the cast because converting a double that does not fit into
    // int32_t is undefined; 2147483648 is the first value too large. Bad arguments make the
    // function return false and raise no Lua error.
    const bool done = teams != nullptr && name != nullptr && user > 0 && user < 2147483648.0 &&
                      teams->ScriptedInvite(int32_t(user), name);
    lua_pushboolean(state, done ? 1 : 0);
    return 1;
}

// Scales a value to 0..255, rounding down: 700 of 1000 gives 178. The product is taken in 64 bits
// so large values cannot overflow, a value above its maximum is held at 255, and a maximum of zero
// or less gives 0 instead of a division by zero.
uint8_t Ratio(int32_t value, int32_t maximum) {
    if (maximum <= 0 || value <= 0) return 0;
    return uint8_t(std::min<int64_t>(255, int64_t(value) * 255 / maximum));
}

}  // namespace

// A system's id is its position in the "game system" section counted from 1, so the third entry
// has id 3 and reordering the file changes the ids. The fallback is returned when the directory is
// empty, the file or section cannot be found, or the name is not listed.
uint8_t QvFindGameSystemId(const std::string& dataDir, const char* name, uint8_t fallback) {
    if (dataDir.empty()) return fallback;
    qv_base::QvIni ini;
    const std::string path = dataDir + "/client_game.ini";
    qv_base::QvIniSection* section = ini.LoadFromFile(path.c_str()) ? ini.FindSection("game system") : nullptr;
    // Stopping at index 254 keeps the id, one more than the index, within a byte.
    for (int32_t i = 0; section != nullptr && i < section->GetItemCount() && i < 255; ++i)
        if (std::string(section->ItemAt(i)->GetName()) == name) return uint8_t(i + 1);
    return fallback;
}

// Gives the scenario a global function bound to this object by plain address, so the object must
// outlive any script that can still call it. Without a script nothing is registered.
void CQvTeams::Register(qv_base::QvLuaScript* scenario) {
    lua_State* state = scenario != nullptr ? scenario->GetState() : nullptr;
    if (state == nullptr) return;
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaTeamInvite, 1);
    lua_setglobal(state, "team_invite");
}

// The first match is enough, because the checks before each Join keep a player in one team at
// most. The pointer leads into m_teams and must not be used after teams are added or removed.
CQvTeams::STeam* CQvTeams::Find(int64_t dbId) {
    for (STeam& team : m_teams)
        for (const SMember& member : team.members)
            if (member.nDbId == dbId) return &team;
    return nullptr;
}

const CQvTeams::STeam* CQvTeams::Find(int64_t dbId) const { return const_cast<CQvTeams*>(this)->Find(dbId); }

// Null is the normal result for scripted players and for members who are offline; the senders
// below simply skip them.
CGameUser* CQvTeams::UserOf(int64_t dbId) const {
    for (CGameUser* user : m_host.Users())
        if (user->GetDbId() == dbId) return user;
    return nullptr;
}

std::string CQvTeams::NameOf(int64_t dbId) const {
    if (const CGameUser* user = UserOf(dbId)) return user->GetName();
    return m_host.ScriptedName(dbId);
}

// Lists the captain first and includes offline members. The result is empty for a player without a
// team.
std::vector<int64_t> CQvTeams::TeamOf(int64_t dbId) const {
    std::vector<int64_t> ids;
    if (const STeam* team = Find(dbId))
        for (const SMember& member : team->members) ids.push_back(member.nDbId);
    return ids;
}

// 0 means either no team or an attribute never set. It cannot be mistaken for a setting, because
// Receive accepts only the values 1 to 3.
int32_t CQvTeams::GetAttrib(int64_t dbId, int32_t key) const {
    const STeam* team = Find(dbId);
    if (team == nullptr) return 0;
    const auto found = team->attribs.find(key);
    return found == team->attribs.end() ? 0 : found->second;
}

// Leaves the reason for the caller to read and logs it. The player is sent nothing from here.
void CQvTeams::Refuse(std::string why) {
    m_strRefusal = std::move(why);
    m_host.Warn("teams: " + m_strRefusal);
}

void CQvTeams::Broadcast(const STeam& team, const qv_base::QvEventDef& event, int64_t id) {
    const QvArg args[] = {QvArg(&id)};
    for (const SMember& member : team.members)
        if (CGameUser* user = UserOf(member.nDbId)) (void)m_host.SendTeamEvent(*user, event, 1, args);
}

// Writes one block per member in team order. The fields have no markers of their own, so what is
// written must match the mask exactly, in a fixed order. A full update adds what seldom changes:
// name, object id, effects and model.
void CQvTeams::SendUpdate(CGameUser& to, const STeam& team, bool full) {
    (void)m_host.SendTeamUpdate(to, [&](qv_base::QvMemPacket& out) {
        // One bit is set for each occupied place: three members give binary 111, which is 7. A
        // byte has room for eight.
        out.WriteValue(uint8_t((1u << team.members.size()) - 1));
        for (const SMember& member : team.members) {
            const CGameUser* user = UserOf(member.nDbId);
            uint16_t mask = TEAM_UPDATE_IN_USE | TEAM_UPDATE_HP | TEAM_UPDATE_MAX_HP | TEAM_UPDATE_MP |
                            TEAM_UPDATE_MAX_MP | TEAM_UPDATE_LEVEL | TEAM_UPDATE_GRID;
            if (full) mask |= TEAM_UPDATE_NAME | TEAM_UPDATE_MODEL | TEAM_UPDATE_EFFECTS;
            out.WriteValue(mask);
            out.WriteValue(uint8_t(member.bOnline ? 1 : 0));
            if (full) {
                const std::string name = NameOf(member.nDbId);
                out.WriteString(name.c_str(), name.size());
                // Only a present user has an object id; for others 0 is sent.
                out.WriteValue(int32_t(user != nullptr ? user->GetId() : 0));
            }
            // These defaults also stand for a member who is neither present nor scripted, such as
            // a player who has disconnected.
            int32_t maxHp = SCRIPTED_MAX_HP, hp = SCRIPTED_MAX_HP, maxMp = SCRIPTED_MAX_MP, mp = SCRIPTED_MAX_MP;
            int32_t level = 1, gridX = 0, gridY = 0;
            if (user != nullptr) {
                const auto& attr = user->GetAttr();
                maxHp = attr.MaxHp.Get();
                hp = attr.Hp;
                maxMp = attr.MaxMp.Get();
                mp = attr.Mp;
                level = attr.Level;
                // Positions go out in whole cells, not in world units.
                gridX = int32_t(user->GetPos().x / TEAM_CELL_UNITS);
                gridY = int32_t(user->GetPos().y / TEAM_CELL_UNITS);
            } else if (auto scripted = m_host.FindScripted(m_host.ScriptedName(member.nDbId))) {
                level = scripted->second;
                // A scripted player fights on its own: its health and mana
                // swing between 70 and 100 percent over half a minute.
                const int32_t phase = int32_t((m_dwNow / 1000 + uint32_t(member.nDbId)) % 31);
                // The phase runs from 0 to 30 in steps of a second, and the member's id shifts it
                // so that players do not move in step. At phase 10 health is 80 percent, 800, and
                // mana 90 percent, 450; as one rises the other falls.
                hp = SCRIPTED_MAX_HP * (70 + phase) / 100;
                mp = SCRIPTED_MAX_MP * (100 - phase) / 100;
            }
            out.WriteValue(maxHp);
            out.WriteValue(Ratio(hp, maxHp));
            out.WriteValue(maxMp);
            out.WriteValue(Ratio(mp, maxMp));
            out.WriteValue(uint16_t(level));
            if (full) {
                out.WriteValue(uint8_t(0));   // no effects
                out.WriteValue(uint16_t(user != nullptr ? user->GetModelId() : SCRIPTED_MODEL));
            }
            out.WriteValue(gridX);
            out.WriteValue(gridY);
        }
    });
}

// Does not check room or membership itself: the caller must already know that the invitee has no
// team and that the inviter may invite. An inviter without a team founds one here and, as its
// first member, becomes captain, even when scripted.
void CQvTeams::Join(int64_t inviter, int64_t invitee) {
    STeam* team = Find(inviter);
    if (team == nullptr) {
        m_teams.push_back({});
        team = &m_teams.back();
        team->members.push_back({inviter, true});
        if (CGameUser* user = UserOf(inviter)) {
            const QvArg args[] = {QvArg(&inviter)};
            (void)m_host.SendTeamEvent(*user, g_evs2c_add_team_member, 1, args);
        }
    }
    // The newcomer hears of everyone before it; everyone hears of it.
    if (CGameUser* user = UserOf(invitee)) {
        // Runs before the newcomer is added, so it is not announced to itself here; the broadcast
        // afterwards does that, and each client hears of each member once.
        for (const SMember& member : team->members) {
            const int64_t id = member.nDbId;
            const QvArg args[] = {QvArg(&id)};
            (void)m_host.SendTeamEvent(*user, g_evs2c_add_team_member, 1, args);
        }
    }
    team->members.push_back({invitee, true});
    Broadcast(*team, g_evs2c_add_team_member, invitee);
    // Everyone gets a full update, because the newcomer needs the names and models of the others
    // and they need the newcomer's.
    for (const SMember& member : team->members)
        if (CGameUser* user = UserOf(member.nDbId)) SendUpdate(*user, *team, true);
    // The older members already have the attributes, so these go to the newcomer alone.
    for (const auto& [key, value] : team->attribs) {
        if (CGameUser* user = UserOf(invitee)) {
            const QvArg args[] = {QvArg::Int(key), QvArg::Int(value)};
            (void)m_host.SendTeamEvent(*user, g_evs2c_team_set_attrib, 2, args);
        }
    }
}

// The team may be gone on return, so callers must not touch the reference afterwards.
void CQvTeams::Remove(STeam& team, int64_t dbId) {
    // Sent while the player is still on the list, so it hears of its own removal too, before its
    // view of the team is cleared.
    Broadcast(team, g_evs2c_del_team_member, dbId);
    if (CGameUser* user = UserOf(dbId)) (void)m_host.SendTeamEvent(*user, g_evs2c_team_clear_all, 0, nullptr);
    // The others keep their order, so when the captain leaves, the next member moves to the front
    // and takes its place.
    team.members.erase(std::remove_if(team.members.begin(), team.members.end(),
                                      [dbId](const SMember& m) { return m.nDbId == dbId; }),
                       team.members.end());
    // A team of one, or of scripted players alone, is over.
    const bool anyUser = std::any_of(team.members.begin(), team.members.end(),
                                     [this](const SMember& m) { return m.bOnline && UserOf(m.nDbId) != nullptr; });
    // Whoever is left gets the clearing event from Dissolve.
    if (team.members.size() < 2 || !anyUser) Dissolve(team);
}

// Notifies the members first, as the list is destroyed with the team.
void CQvTeams::Dissolve(STeam& team) {
    for (const SMember& member : team.members)
        if (CGameUser* user = UserOf(member.nDbId)) (void)m_host.SendTeamEvent(*user, g_evs2c_team_clear_all, 0, nullptr);
    const STeam* gone = &team;
    // The team is recognised by address, not by content. Removal shifts later teams forward, so
    // STeam pointers taken before this call no longer lead to the team they were taken for.
    m_teams.erase(std::remove_if(m_teams.begin(), m_teams.end(), [gone](const STeam& t) { return &t == gone; }),
                  m_teams.end());
}

// The script names the user by object id, but the invitation is filed under the database id, which
// Receive uses when the answer comes.
bool CQvTeams::ScriptedInvite(int32_t userObjectId, const std::string& name) {
    const auto scripted = m_host.FindScripted(name);
    CGameUser* user = nullptr;
    for (CGameUser* present : m_host.Users())
        if (present->GetId() == userObjectId) user = present;
    // Unlike a player's invitation, this one is turned down without a recorded refusal; the script
    // just gets false.
    if (!scripted || user == nullptr || Find(user->GetDbId()) != nullptr) return false;
    // Filed before the event goes out, since an answer is accepted only if its inviter is on this
    // list.
    m_pending[user->GetDbId()].push_back(scripted->first);
    const int64_t id = scripted->first;
    const QvArg args[] = {QvArg(&id), QvArg::Text(name.c_str())};
    return m_host.SendTeamEvent(*user, g_evs2c_team_by_invite, 2, args);
}

// Returns false only for events that are not about teams. A refused request still returns true and
// leaves its reason in m_strRefusal, which is cleared at the start of each team request.
bool CQvTeams::Receive(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    const bool team = def == &g_evc2s_team_invite_by_name || def == &g_evc2s_team_invite_by_id ||
                      def == &g_evc2s_team_agree_invite || def == &g_evc2s_team_refuse_invite ||
                      def == &g_evc2s_team_leave || def == &g_evc2s_team_dismiss ||
                      def == &g_evc2s_team_banish_by_id || def == &g_evc2s_team_elevate_captain ||
                      def == &g_evc2s_team_set_attrib || def == &g_evc2s_team_see_member;
    if (!team) return false;
    m_strRefusal.clear();
    const int64_t self = user.GetDbId();
    // Valid until a call to Join, Remove or Dissolve changes the teams, so each branch makes that
    // call last.
    STeam* mine = Find(self);
    const bool captain = mine != nullptr && mine->members.front().nDbId == self;
    if (def == &g_evc2s_team_invite_by_name || def == &g_evc2s_team_invite_by_id) {
        int64_t other = 0;
        std::string name;
        if (def == &g_evc2s_team_invite_by_name) {
            const char* text = reinterpret_cast<const char*>(words[0]);
            name = text != nullptr ? text : "";
            // Present users are searched after the scripted players, so a real player wins when
            // both share a name.
            if (const auto scripted = m_host.FindScripted(name)) other = scripted->first;
            for (CGameUser* present : m_host.Users())
                if (present->GetName() == name) other = present->GetDbId();
        } else {
            other = IdArg(words[0]);
            name = NameOf(other);
        }
        // The checks run from the invitee to the inviter. A player without a team passes the
        // captain test, because the team is founded only when someone accepts.
        if (other == 0 || name.empty()) {
            Refuse(user.GetName() + " invites [" + name + "], who is not here");
        } else if (other == self || Find(other) != nullptr) {
            Refuse(user.GetName() + " invites " + name + ", who is already in a team");
        } else if (mine != nullptr && (!captain || mine->members.size() >= MAX_MEMBERS)) {
            Refuse(user.GetName() + " invites " + name + " but is not the captain of a team with room");
        } else if (CGameUser* invitee = UserOf(other)) {
            // A repeated invitation is filed once, though the invitee is notified each time.
            auto& inviters = m_pending[other];
            if (std::find(inviters.begin(), inviters.end(), self) == inviters.end()) inviters.push_back(self);
            // The argument points at this string's characters, so the copy has to live until the
            // event is sent.
            const std::string inviterName = user.GetName();
            const QvArg args[] = {QvArg(&self), QvArg::Text(inviterName.c_str())};
            (void)m_host.SendTeamEvent(*invitee, g_evs2c_team_by_invite, 2, args);
        } else {
            Join(self, other);   // a scripted player accepts at once
        }
        return true;
    }
    if (def == &g_evc2s_team_agree_invite || def == &g_evc2s_team_refuse_invite) {
        const int64_t inviter = IdArg(words[0]);
        auto& inviters = m_pending[self];
        const auto found = std::find(inviters.begin(), inviters.end(), inviter);
        if (found == inviters.end()) {
            Refuse(user.GetName() + " answers an invitation of " + std::to_string(inviter) + " it never had");
            return true;
        }
        // One answer uses the invitation up, even if the acceptance is refused below; the player
        // then has to be invited again.
        inviters.erase(found);
        if (def == &g_evc2s_team_refuse_invite) return true;
        // The inviter's team is examined afresh, since it may have filled up or changed captain
        // after the invitation. No team is fine: Join founds one.
        STeam* theirs = Find(inviter);
        if (mine != nullptr) {
            Refuse(user.GetName() + " accepts an invitation while in a team");
        } else if (theirs != nullptr && (theirs->members.front().nDbId != inviter || theirs->members.size() >= MAX_MEMBERS)) {
            Refuse(user.GetName() + " accepts an invitation to a team that has no room for it");
        } else {
            Join(inviter, self);
        }
        return true;
    }
    // Inviting and answering work without a team; everything from here on needs one.
    if (mine == nullptr) {
        Refuse(user.GetName() + " sends a team request without a team");
        return true;
    }
    if (def == &g_evc2s_team_leave) {
        Remove(*mine, self);
    } else if (def == &g_evc2s_team_see_member) {
        // Nothing of another member's equipment is kept here.
    } else if (!captain) {
        Refuse(user.GetName() + " asks what only the captain may");
    } else if (def == &g_evc2s_team_dismiss) {
        Dissolve(*mine);
    } else if (def == &g_evc2s_team_banish_by_id) {
        const int64_t other = IdArg(words[0]);
        // Comparing the pointers refuses both a player without a team and a member of another one.
        // A captain who wants to go has to leave or dismiss instead.
        if (other == self || Find(other) != mine) {
            Refuse(user.GetName() + " banishes " + std::to_string(other) + ", not another member");
        } else {
            Remove(*mine, other);
        }
    } else if (def == &g_evc2s_team_elevate_captain) {
        const int64_t other = IdArg(words[0]);
        auto found = std::find_if(mine->members.begin(), mine->members.end(),
                                  [other](const SMember& m) { return m.nDbId == other; });
        // Testing for the end comes first, as the online flag may only be read from a member that
        // was found.
        if (found == mine->members.end() || other == self || !found->bOnline) {
            Refuse(user.GetName() + " elevates " + std::to_string(other) + ", no other online member");
        } else {
            // Only two places change: with members 1, 2, 3, elevating 3 gives 3, 2, 1.
            std::iter_swap(mine->members.begin(), found);   // as the clients do
            Broadcast(*mine, g_evs2c_elevate_captain, other);
        }
    } else if (def == &g_evc2s_team_set_attrib) {
        // Keys 1 and 2 with values 1 to 3 are accepted. Anything else is refused before it can be
        // stored and sent to the team.
        const int32_t key = int32_t(words[0]), value = int32_t(words[1]);
        if ((key != 1 && key != 2) || value < 1 || value > 3) {
            Refuse(user.GetName() + " sets team attribute " + std::to_string(key) + " to " + std::to_string(value));
        } else {
            // Replaces an earlier value, and the sender hears the change along with the other
            // members.
            mine->attribs[key] = value;
            const QvArg args[] = {QvArg::Int(key), QvArg::Int(value)};
            for (const SMember& member : mine->members)
                if (CGameUser* to = UserOf(member.nDbId)) (void)m_host.SendTeamEvent(*to, g_evs2c_team_set_attrib, 2, args);
        }
    }
    return true;
}

// Going offline does not end the membership: the entry stays, marked offline, so that OnEnter can
// restore it. Invitations waiting for this player are dropped.
void CQvTeams::OnLeave(CGameUser& user) {
    const int64_t self = user.GetDbId();
    m_pending.erase(self);
    STeam* team = Find(self);
    if (team == nullptr) return;
    auto found = std::find_if(team->members.begin(), team->members.end(), [self](const SMember& m) { return m.nDbId == self; });
    found->bOnline = false;
    // The captaincy passes to the first member still online, as the clients do.
    if (found == team->members.begin()) {
        // The leaver was marked offline just before, so the search cannot pick it again. Scripted
        // members count as online and can become captain.
        auto next = std::find_if(team->members.begin(), team->members.end(), [](const SMember& m) { return m.bOnline; });
        if (next != team->members.end()) std::swap(*team->members.begin(), *next);
    }
    // The leaver is excluded by id because the host may still list it among the present users.
    const bool anyUser = std::any_of(team->members.begin(), team->members.end(), [this, self](const SMember& m) {
        return m.bOnline && m.nDbId != self && UserOf(m.nDbId) != nullptr;
    });
    // A team with no other present user is dissolved at once, so there is nothing to return to.
    if (!anyUser) {
        Dissolve(*team);
        return;
    }
    const int64_t id = self;
    const QvArg args[] = {QvArg(&id)};
    for (const SMember& member : team->members)
        if (CGameUser* to = UserOf(member.nDbId); to != nullptr && member.nDbId != self)
            (void)m_host.SendTeamEvent(*to, g_evs2c_offline_member, 1, args);
}

void CQvTeams::OnEnter(CGameUser& user) {
    const int64_t self = user.GetDbId();
    STeam* team = Find(self);
    if (team == nullptr) return;
    // Has to come before the updates, which carry the online flag.
    for (SMember& member : team->members)
        if (member.nDbId == self) member.bOnline = true;
    // The team again, from the start: its members, the attributes, their state.
    for (const SMember& member : team->members) {
        // Sent in stored order, so the captain comes first, and the player's own entry is
        // included.
        const int64_t id = member.nDbId;
        const QvArg args[] = {QvArg(&id)};
        (void)m_host.SendTeamEvent(user, g_evs2c_add_team_member, 1, args);
    }
    for (const auto& [key, value] : team->attribs) {
        const QvArg args[] = {QvArg::Int(key), QvArg::Int(value)};
        (void)m_host.SendTeamEvent(user, g_evs2c_team_set_attrib, 2, args);
    }
    const QvArg args[] = {QvArg(&self)};
    for (const SMember& member : team->members)
        if (CGameUser* to = UserOf(member.nDbId); to != nullptr && member.nDbId != self)
            (void)m_host.SendTeamEvent(*to, g_evs2c_vavudi_member, 1, args);
    // Goes last, when the returning client knows the members. It is a full update for everyone,
    // since object ids are sent only in those.
    for (const SMember& member : team->members)
        if (CGameUser* to = UserOf(member.nDbId)) SendUpdate(*to, *team, true);
}

void CQvTeams::Tick(uint32_t now) {
    // Stored on every call, not just when an update is due, because updates sent from Join and
    // OnEnter read it as well.
    m_dwNow = now;
    // The signed difference survives the wrap of the 32-bit clock: with the next update due at
    // 4294967290 and now at 5, the difference is 11 and the update is sent.
    if (int32_t(now - m_dwNextUpdate) < 0) return;
    // Counted from now and not from the time that was due, so a long pause is followed by one
    // update instead of a burst.
    m_dwNextUpdate = now + UPDATE_INTERVAL_MS;
    for (const STeam& team : m_teams)
        for (const SMember& member : team.members)
            if (CGameUser* user = UserOf(member.nDbId); user != nullptr && member.bOnline) SendUpdate(*user, team, false);
}
