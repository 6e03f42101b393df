/*
 * Runs duels between two creatures, users or scripted ones, from the invitation to the end, and
 * sets a user's PK mode. Receive hands a client's event to Invite or Respond, while the scenario
 * comes in through duel_invite and ScriptedInvite. Invitations to users wait in m_pending until
 * Respond takes them out; Begin then adds a duel to m_duels, which Tick advances and End removes.
 * Both ways to Begin pass Obstacle first, so an id is in at most one duel at a time.
 */
#include "qvserver_battle.h"

#include "game_creature.h"
#include "game_user.h"
#include "gs_battle.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_script.h"

#include <lua.h>

#include <algorithm>
#include <cmath>

using qv_base::QvArg;

namespace {

// At least 1, so that a creature without a maximum still has a usable losing line.
int32_t MaxHpOf(const CGameCreature& creature) { return std::max<int32_t>(1, creature.GetAttr().MaxHp.m_nBase); }

// Down to a fifth of its health: the duel is lost.
bool Beaten(const CGameCreature& creature) {
    // Multiplied in 64 bits so that large health cannot overflow. With a maximum of 1000 the duel
    // is lost at 200 (200 * 5 <= 1000) but not at 201. The test for 1 covers maxima below 5, whose
    // fifth is less than one point.
    return creature.GetAttr().Hp <= 1 || int64_t(creature.GetAttr().Hp) * 5 <= MaxHpOf(creature);
}

float Apart(const CGameCreature& a, const CGameCreature& b) {
    return std::hypot(a.GetPos().x - b.GetPos().x, a.GetPos().y - b.GetPos().y);
}

// duel_invite(user, creature) -> true when the invitation went out.
int LuaDuelInvite(lua_State* state) {
    auto* battle = static_cast<CQvBattle*>(lua_touserdata(state, lua_upvalueindex(1)));
    const double user = lua_isnumber(state, 1) ? lua_tonumber(state, 1) : 0;
    const double creature = lua_isnumber(state, 2) ? lua_tonumber(state, 2) : 0;
    // The range is checked before the casts, since converting a double outside int32_t is
    // undefined. A missing or non-numeric argument became 0 above and fails here.
    const bool done = battle != nullptr && user > 0 && user < 2147483648.0 && creature > 0 &&
                      creature < 2147483648.0 && battle->ScriptedInvite(int32_t(user), int32_t(creature));
    lua_pushboolean(state, done ? 1 : 0);
    return 1;
}

}  // namespace

void CQvBattle::Register(qv_base::QvLuaScript* scenario) {
    lua_State* state = scenario != nullptr ? scenario->GetState() : nullptr;
    if (state == nullptr) return;
    // The closure carries a bare pointer to this object, so the object must outlive every script
    // call of duel_invite.
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaDuelInvite, 1);
    lua_setglobal(state, "duel_invite");
}

bool CQvBattle::Refuse(std::string why) {
    m_strRefusal = std::move(why);
    m_host.Warn(m_strRefusal);
    return true;   // read, and refused
}

void CQvBattle::Send(int32_t userId, const qv_base::QvEventDef& event, int count, const QvArg* args) {
    // Scripted duellists have no client and are skipped here, so callers may send to both sides
    // without asking which is a user.
    if (m_host.IsOnlineUser(userId)) (void)m_host.SendBattleEvent(userId, event, count, args);
}

int32_t CQvBattle::PartnerOf(int32_t id) const {
    for (const SDuel& duel : m_duels) {
        if (duel.nFirst == id) return duel.nSecond;
        if (duel.nSecond == id) return duel.nFirst;
    }
    return 0;
}

bool CQvBattle::Receive(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    // Cleared for each event, so a refusal left standing belongs to the latest one.
    m_strRefusal.clear();
    if (def == &g_evvuv_pkmode_change) {
        const uint8_t mode = uint8_t(words[0]);
        if (!IsValidPkMode(mode)) return Refuse("asked for PK mode " + std::to_string(mode) + ", which is none");
        user.SetPkMode(int8_t(mode));
        const QvArg args[] = {QvArg(mode)};
        Send(user.GetId(), g_evdaz_pkmode_changed, 1, args);
        return true;
    }
    if (def == &g_evvuv_duel_invite) return Invite(user, int32_t(words[0]));
    if (def == &g_evvuv_duel_response) return Respond(user, int32_t(words[0]), words[1] != 0);
    return false;
}

// Returns why the two cannot duel, or an empty string when nothing stands in the way. The null
// test must stay first, as the later ones dereference both creatures.
std::string CQvBattle::Obstacle(int32_t first, int32_t second) {
    CGameCreature* a = m_host.FindCreature(first);
    CGameCreature* b = m_host.FindCreature(second);
    if (a == nullptr || b == nullptr || a == b) return "no such duellist";
    if (a->IsDead() || b->IsDead()) return "a duellist is dead";
    if (PartnerOf(first) != 0 || PartnerOf(second) != 0) return "a duellist is in a duel already";
    if (Apart(*a, *b) > INVITE_RANGE) return "the duellists stand too far apart";
    return {};
}

bool CQvBattle::Invite(CGameUser& user, int32_t targetId) {
    const std::string obstacle = Obstacle(user.GetId(), targetId);
    if (!obstacle.empty()) return Refuse("invited " + std::to_string(targetId) + " to a duel: " + obstacle);
    if (!m_host.IsOnlineUser(targetId)) {
        // A scripted duellist agrees at once.
        const QvArg args[] = {QvArg(targetId), QvArg(true)};
        Send(user.GetId(), g_evdaz_duel_other_response, 2, args);
        Begin(user.GetId(), targetId);
        return true;
    }
    std::vector<int32_t>& inviters = m_pending[targetId];
    // A repeated invitation is stored once, so one answer settles it, but the target still hears
    // each repeat.
    if (std::find(inviters.begin(), inviters.end(), user.GetId()) == inviters.end()) inviters.push_back(user.GetId());
    const QvArg args[] = {QvArg(user.GetId())};
    Send(targetId, g_evdaz_duel_other_invite, 1, args);
    return true;
}

// Unlike Invite, this fails silently: false goes back to the script, with no warning and no
// refusal text. The inviter must not be an online user.
bool CQvBattle::ScriptedInvite(int32_t userId, int32_t creatureId) {
    if (!m_host.IsOnlineUser(userId) || m_host.IsOnlineUser(creatureId) || !Obstacle(userId, creatureId).empty())
        return false;
    std::vector<int32_t>& inviters = m_pending[userId];
    if (std::find(inviters.begin(), inviters.end(), creatureId) == inviters.end()) inviters.push_back(creatureId);
    const QvArg args[] = {QvArg(creatureId)};
    Send(userId, g_evdaz_duel_other_invite, 1, args);
    return true;
}

bool CQvBattle::Respond(CGameUser& user, int32_t inviterId, bool agreed) {
    auto found = m_pending.find(user.GetId());
    auto at = found != m_pending.end() ? std::find(found->second.begin(), found->second.end(), inviterId)
                                       : std::vector<int32_t>::iterator();
    // The order matters: without an entry, at is only a default iterator, and the first test keeps
    // it from being compared.
    if (found == m_pending.end() || at == found->second.end())
        return Refuse("answered a duel invitation of " + std::to_string(inviterId) + " that it never had");
    // The invitation is used up whatever the answer, so a second answer to it is refused. Empty
    // lists are removed with it.
    found->second.erase(at);
    if (found->second.empty()) m_pending.erase(found);
    const QvArg args[] = {QvArg(user.GetId()), QvArg(agreed)};
    Send(inviterId, g_evdaz_duel_other_response, 2, args);
    if (!agreed) return true;
    // Checked again because either side may have died, moved away or begun another duel since the
    // invitation.
    const std::string obstacle = Obstacle(inviterId, user.GetId());
    if (!obstacle.empty()) return Refuse("agreed to a duel that cannot start: " + obstacle);
    Begin(inviterId, user.GetId());
    return true;
}

void CQvBattle::Begin(int32_t first, int32_t second) {
    SDuel duel;
    duel.nFirst = first;
    duel.nSecond = second;
    // Counted from the time of the latest Tick. The first blow falls due exactly when the
    // countdown ends.
    duel.dwFightAt = m_dwNow + COUNTDOWN_MS;
    duel.dwNextBlow = duel.dwFightAt;
    m_duels.push_back(duel);
    CGameCreature* a = m_host.FindCreature(first);
    CGameCreature* b = m_host.FindCreature(second);
    if (a != nullptr && b != nullptr) {
        a->SetDuelTarget(b);
        b->SetDuelTarget(a);
    }
    const QvArg args[] = {QvArg(first), QvArg(second)};
    Send(first, g_evdaz_duel_begin, 2, args);
    Send(second, g_evdaz_duel_begin, 2, args);
}

void CQvBattle::End(size_t index, bool over, int32_t winner, int32_t loser) {
    // A copy, because the erase below destroys the entry while its ids are still needed.
    const SDuel duel = m_duels[index];
    m_duels.erase(m_duels.begin() + std::ptrdiff_t(index));
    for (int32_t id : {duel.nFirst, duel.nSecond})
        if (CGameCreature* c = m_host.FindCreature(id)) c->SetDuelTarget(nullptr);
    const QvArg args[] = {QvArg(over), QvArg(winner), QvArg(loser)};
    Send(duel.nFirst, g_evdaz_duel_end, 3, args);
    Send(duel.nSecond, g_evdaz_duel_end, 3, args);
}

void CQvBattle::OnLeave(int32_t userId) {
    m_pending.erase(userId);
    // The user's own invitations to others go too, so nobody can agree to a duel with someone who
    // has left.
    for (auto& [invitee, inviters] : m_pending) std::erase(inviters, userId);
    std::erase_if(m_pending, [](const auto& entry) { return entry.second.empty(); });
    for (size_t i = 0; i < m_duels.size(); ++i) {
        if (m_duels[i].nFirst == userId || m_duels[i].nSecond == userId) {
            // With over false the last two ids are simply the first and second duellist, not a
            // result. Returning after one duel is enough, as nobody is in two.
            End(i, false, m_duels[i].nFirst, m_duels[i].nSecond);
            return;
        }
    }
}

void CQvBattle::Tick(uint32_t now) {
    m_dwNow = now;
    for (size_t i = 0; i < m_duels.size();) {
        SDuel& duel = m_duels[i];
        CGameCreature* a = m_host.FindCreature(duel.nFirst);
        CGameCreature* b = m_host.FindCreature(duel.nSecond);
        if (a == nullptr || b == nullptr || a->IsDead() || b->IsDead() || Apart(*a, *b) > LEAVE_RANGE) {
            // End erases entry i and the next duel moves into its place, so i stays put. The duel
            // reference is dead after this call.
            End(i, false, duel.nFirst, duel.nSecond);
            continue;
        }
        // Health, like distance and death above, is checked during the countdown too; only the
        // blows wait for it.
        if (Beaten(*a) || Beaten(*b)) {
            const bool firstLost = Beaten(*a);
            End(i, true, firstLost ? duel.nSecond : duel.nFirst, firstLost ? duel.nFirst : duel.nSecond);
            continue;
        }
        // Unsigned: right across the clock's wrap.
        if (int32_t(now - duel.dwNextBlow) >= 0) {
            // Counted from now and not from the due time, so a late tick delays the next blow
            // instead of bunching several.
            duel.dwNextBlow = now + BLOW_MS;
            // A scripted duellist fights back; a user fights with its own skills.
            for (auto [striker, target] : {std::pair{a, b}, std::pair{b, a}}) {
                // Only a scripted striker facing a user gets through; between two users the server
                // strikes no blow.
                if (m_host.IsOnlineUser(striker->GetId()) || !m_host.IsOnlineUser(target->GetId())) continue;
                // Never below the losing line's blow: nobody dies of a duel.
                const int32_t floor = std::max<int32_t>(1, MaxHpOf(*target) / 5);
                // A blow is a fifth of the maximum, cut short at the losing line. With a maximum
                // of 1000 and 250 health left it is min(200, 250 - 200) = 50, leaving 200, which
                // Beaten counts as lost on the next tick. The outer max gives 1 when the maximum
                // is below 5.
                const int32_t blow = std::max<int32_t>(1, std::min(MaxHpOf(*target) / 5, target->GetAttr().Hp - floor));
                (void)m_host.Strike(striker->GetId(), target->GetId(), blow);
            }
        }
        ++i;
    }
}
