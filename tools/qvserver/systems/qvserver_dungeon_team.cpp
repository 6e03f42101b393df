/*
 * Runs dungeon teams for the scripted server: client requests change the teams, and the changes
 * are sent to the members' clients as events of the dungeon system. Receive is the entry for
 * requests and hands each event to one handler, which either acts or records a refusal. Teams live
 * in m_Teams and open invitations in m_Pending, and members are matched to users in the world by
 * database id, so a member without such a user is skipped when events go out. Enter opens a
 * dungeon through CQvDungeons and queues a run, and Tick then plays that run's scripted course by
 * elapsed time until it is finished or the dungeon is gone.
 */
#include "qvserver_dungeon_team.h"

#include "game_user.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_event_def.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <cctype>
#include <string>

using qv_base::QvArg;
using qv_base::QvMemPacket;

namespace {

// The scripted sparring side of a run and the object ids its actors carry
// (no creature of the world has them).
const char* const SPARRING[] = {"\xC5\xE3\xC1\xB7\xBC\xD7", "\xC5\xE3\xC1\xB7\xD2\xD2"};
// Enter counts up from these bases anew for each dungeon: the two sparring actors get 0x50000001
// and 0x50000002, scripted members 0x51000001 onwards. The gap keeps the two kinds apart within
// one dungeon.
constexpr uint32_t SPARRING_OBJECT_ID = 0x50000001;
constexpr uint32_t SCRIPTED_MEMBER_OBJECT_ID = 0x51000001;

// Rich text of one line in one colour.
std::string RichLine(const std::string& text, const char* color) {
    // The text goes into the attribute unescaped, so a caller must pass text without quotes or
    // markup characters.
    return "<UiRichText><Line><Items><Item type=\"TEXT\" text=\"" + text + "\" color=\"" + color +
           "\"/></Items></Line></UiRichText>";
}
const char* const GREETING = "\xD1\xDD\xCE\xE4\xBF\xAA\xCA\xBC\xA3\xBA\xBB\xF7\xB0\xDC\xC5\xE3\xC1\xB7\xB5\xC4\xD2\xBB\xB7\xBD\xBC\xB4\xCE\xAA\xCA\xA4\xC0\xFB\xA3\xA1";
const char* const RESULT = "\xD1\xDD\xCE\xE4\xBD\xE1\xCA\xF8\xA3\xAC\xC4\xE3\xB5\xC4\xD5\xBD\xB6\xD3\xBB\xF1\xCA\xA4\xA3\xA1";

// A name of 1 to 16 bytes of letters, digits, "_" or double-byte characters.
bool IsTeamName(const char* name) {
    // A null name counts as length 0 and is refused by the range check below.
    const size_t length = name ? std::char_traits<char>::length(name) : 0;
    if (length < 1 || length > CQvDungeonTeams::MAX_NAME_BYTES) return false;
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // A byte from 0x81 to 0xFE opens a double-byte character and takes the next byte with it,
        // whatever that byte is. It must be tested before isalnum, or the second byte would be
        // judged alone. A lead byte at the very end has no partner and makes the name invalid.
        // Eight double-byte characters fill the 16 bytes.
        if (byte >= 0x81 && byte <= 0xFE) {
            if (i + 1 >= length) return false;
            ++i;
        } else if (!std::isalnum(byte) && byte != '_') {
            return false;
        }
    }
    return true;
}

}  // namespace

// The host and the users are kept by reference and must outlive this object. Either lookup may be
// empty, and the dungeons lookup may also give null; it is asked again at each use, so no pointer
// to the dungeons is stored.
CQvDungeonTeams::CQvDungeonTeams(IQvDungeonHost& host, IQvBountyHost& users, ScriptedLookup scripted,
                                 DungeonsLookup dungeons)
    : m_host(host), m_users(users), m_fnScripted(std::move(scripted)), m_fnDungeons(std::move(dungeons)) {}

CQvDungeonTeams::~CQvDungeonTeams() = default;

// Returns true because a refused request is still a handled one; handlers can therefore end with
// "return Refuse(...)". The reason is left in m_strRefusal until the next Receive clears it.
bool CQvDungeonTeams::Refuse(const std::string& why) {
    m_strRefusal = why;
    return true;
}

// Searches the member lists, not the team id stored on the user, so it works for scripted members
// too. Create, InviteByName and Answer call it before adding anyone, which keeps a player in one
// team at a time.
CDungeonTeam* CQvDungeonTeams::TeamOf(int64_t dbId) const {
    for (const auto& [id, team] : m_Teams)
        if (team->FindMember(uint64_t(dbId))) return team.get();
    return nullptr;
}

// Null when nobody in the world has that database id, which is the normal case for scripted
// members. The id the host sends to is the object id, hence this translation before each send.
CGameUser* CQvDungeonTeams::UserByDbId(int64_t dbId) {
    for (int32_t id : m_users.UserIds()) {
        CGameUser* user = m_users.FindUser(id);
        if (user && user->GetDbId() == dbId) return user;
    }
    return nullptr;
}

CGameUser* CQvDungeonTeams::UserByName(const std::string& name) {
    for (int32_t id : m_users.UserIds()) {
        CGameUser* user = m_users.FindUser(id);
        if (user && user->GetName() == name) return user;
    }
    return nullptr;
}

// True means the event was one of ours, even when refused; false means no handler knows it. The
// words are read by the event's own layout: texts and 64-bit ids arrive as pointers, small numbers
// and flags in the word itself.
bool CQvDungeonTeams::Receive(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    m_strRefusal.clear();
    const auto text = [&](int i) { return reinterpret_cast<const char*>(words[i]); };
    const auto id64 = [&](int i) {
        const auto* value = reinterpret_cast<const int64_t*>(words[i]);
        // A null pointer reads as id 0, while a null text is passed on and has to be handled by
        // the receiving method.
        return value ? *value : int64_t(0);
    };
    if (def == &g_evvuv_dungeon_team_create) return Create(user, text(0));
    if (def == &g_evvuv_dungeon_team_invite_by_name) return InviteByName(user, text(0));
    if (def == &g_evvuv_dungeon_team_response) return Answer(user, text(0), words[1] != 0);
    if (def == &g_evvuv_dungeon_team_kick) return Kick(user, id64(0));
    if (def == &g_evvuv_dungeon_team_leave) return Leave(user);
    if (def == &g_evvuv_dungeon_team_destroy) return Destroy(user);
    if (def == &g_evvuv_dungeon_team_set_official) return SetOfficial(user, id64(0), int32_t(words[1]));
    if (def == &g_evvuv_dungeon_team_set_joinstate) return SetJoinState(user, id64(0), int32_t(words[1]));
    if (def == &g_evvuv_dungeon_team_data_query) {
        CDungeonTeam* team = TeamOf(user.GetDbId());
        if (!team) return Refuse("dungeon team data asked by " + user.GetName() + " outside a team");
        (void)SendTeam(user.GetId(), *team);
        return true;
    }
    // No queue is kept here, since Enter pairs at once, so the answer is a fixed idle state.
    if (def == &g_evvuv_dungeon_pair_query) {
        (void)SendPair(user.GetId(), 0, 0, 1);
        return true;
    }
    if (def == &g_evvuv_dungeon_team_rank_query) return SendRank(user, int32_t(words[0]));
    if (def == &g_evvuv_dungeon_enter) return Enter(user, int32_t(words[0]), words[1] != 0);
    if (def == &g_evvuv_dungeon_quit) return Quit(user);
    if (def == &g_evvuv_dungeon_room_response) return true;   // rooms are never offered here
    if (def == &g_evvuv_dungeon_team_invite) return Refuse("vuv_dungeon_team_invite is not a client request");
    return false;
}

// ---- the team's record to its members ----

void CQvDungeonTeams::SendToMembers(const CDungeonTeam& team, const qv_base::QvEventDef& event, int count,
                                    const QvArg* args) {
    for (const auto& [id, member] : team.GetMembers())
        if (CGameUser* user = UserByDbId(int64_t(id))) (void)m_host.SendSysEvent(user->GetId(), QVS_DUNGEON_SYSTEM_ID, event, count, args);
}

// The packet holds the team id first and the serialized team after it. When the team fails to
// serialize, nothing is sent and the result is false.
bool CQvDungeonTeams::SendTeam(int32_t userId, CDungeonTeam& team) {
    QvMemPacket form(QvMemPacket::MAX_BYTES, 8);
    form.BeginWrite();
    uint64_t id = team.m_qwId;
    form.WriteValue(id);
    if (!team.Serialize(&form)) return false;
    const QvArg args[] = {QvArg(&form)};
    return m_host.SendSysEvent(userId, QVS_DUNGEON_SYSTEM_ID, g_evdaz_dungeon_team_data, 1, args);
}

void CQvDungeonTeams::SendTeamToMembers(CDungeonTeam& team) {
    for (const auto& [id, member] : team.GetMembers())
        if (CGameUser* user = UserByDbId(int64_t(id))) (void)SendTeam(user->GetId(), team);
}

// The order is state, class, mode, with state and mode as single bytes; the client has to read
// them in the same order. Enter uses state 1 for queued, 2 for paired and 0 for neither.
bool CQvDungeonTeams::SendPair(int32_t userId, uint8_t state, int32_t classId, uint8_t mode) {
    QvMemPacket form(64, 8);
    form.BeginWrite();
    form.WriteValue(state);
    form.WriteValue(classId);
    form.WriteValue(mode);
    const QvArg args[] = {QvArg(&form)};
    return m_host.SendSysEvent(userId, QVS_DUNGEON_SYSTEM_ID, g_evdaz_dungeon_pair_update, 1, args);
}

void CQvDungeonTeams::SendMemberChange(CDungeonTeam& team, SDungeonTeamMember& member) {
    QvMemPacket form(QvMemPacket::MAX_BYTES, 8);
    form.BeginWrite();
    if (!member.Serialize(&form)) return;
    const QvArg args[] = {QvArg(&form)};
    SendToMembers(team, g_evdaz_dungeon_team_user_data_change, 1, args);
}

// The team owns the record once it has accepted it. Because the member is added before the joined
// event goes out, a new member who is a user in the world hears of his own joining too.
void CQvDungeonTeams::AddMember(CDungeonTeam& team, uint64_t id, const std::string& name, int32_t level, bool online) {
    auto* member = new SDungeonTeamMember;
    member->m_qwId = id;
    member->m_strName = name;
    // Clamped before narrowing, so level 300 becomes 255 instead of wrapping to 44.
    member->m_byLevel = uint8_t(std::clamp(level, 0, 255));
    member->m_byOnline = online ? 1 : 0;
    member->m_byJoinState = 1;
    if (!team.AddMember(member, true)) return;   // full or already in: the record was deleted
    QvMemPacket form(QvMemPacket::MAX_BYTES, 8);
    form.BeginWrite();
    if (!member->Serialize(&form)) return;
    const QvArg args[] = {QvArg(&form)};
    SendToMembers(team, g_evdaz_dungeon_team_user_joined, 1, args);
}

// ---- requests ----

bool CQvDungeonTeams::Create(CGameUser& user, const char* name) {
    // The client gets the failure and its reason as the create event, and the same reason goes
    // into the refusal text.
    const auto fail = [&](const std::string& why) {
        const QvArg args[] = {QvArg(false), QvArg(why.c_str())};
        (void)m_host.SendSysEvent(user.GetId(), QVS_DUNGEON_SYSTEM_ID, g_evdaz_dungeon_team_create, 2, args);
        return Refuse("dungeon team of " + user.GetName() + " refused: " + why);
    };
    if (TeamOf(user.GetDbId())) return fail("already in a dungeon team");
    if (!IsTeamName(name)) return fail("the name is not a team name");
    // Team names are unique among the existing teams, compared byte for byte; dissolving a team
    // frees its name.
    for (const auto& [id, team] : m_Teams)
        if (team->m_strName == name) return fail("the name is taken");
    auto made = std::make_unique<CDungeonTeam>();
    // The reference is taken before the pointer moves into the map. The team object itself does
    // not move, so the reference stays good for the rest of the method.
    CDungeonTeam& team = *made;
    team.m_qwId = m_qwNextTeamId++;
    team.m_strName = name;
    team.m_qwBoss = uint64_t(user.GetDbId());
    m_Teams.emplace(team.m_qwId, std::move(made));
    // The leader is recorded twice: as m_qwBoss, which Leave, Destroy and SetOfficial check, and
    // as the official rank in his member record, which InviteByName and SetJoinState check. Both
    // must agree.
    auto* leader = new SDungeonTeamMember;
    leader->m_qwId = uint64_t(user.GetDbId());
    leader->m_strName = user.GetName();
    leader->m_byLevel = uint8_t(std::clamp(int32_t(user.GetAttr().Level), 0, 255));
    leader->m_byOnline = 1;
    leader->m_byOfficial = DTEAM_OFFICIAL_LEADER;
    leader->m_byJoinState = 1;
    (void)team.AddMember(leader, false);
    user.SetDungeonTeam(int64_t(team.m_qwId));
    const QvArg args[] = {QvArg(true), QvArg("")};
    (void)m_host.SendSysEvent(user.GetId(), QVS_DUNGEON_SYSTEM_ID, g_evdaz_dungeon_team_create, 2, args);
    (void)SendTeam(user.GetId(), team);
    (void)SendPair(user.GetId(), 0, 0, 1);
    return true;
}

bool CQvDungeonTeams::InviteByName(CGameUser& user, const char* name) {
    CDungeonTeam* team = TeamOf(user.GetDbId());
    const SDungeonTeamMember* self = team ? team->FindMember(uint64_t(user.GetDbId())) : nullptr;
    // Ranks compare as numbers, so anything below the subleader is turned away. A user without a
    // team has no record and fails here as well.
    if (!self || self->m_byOfficial < DTEAM_OFFICIAL_SUBLEADER) return Refuse(user.GetName() + " may not invite");
    const std::string wanted = name ? name : "";
    const auto answer = [&](bool agreed) {
        const QvArg args[] = {QvArg(agreed), QvArg(wanted.c_str())};
        (void)m_host.SendSysEvent(user.GetId(), QVS_DUNGEON_SYSTEM_ID, g_evdaz_dungeon_team_response, 2, args);
    };
    if (team->FindMemberByName(wanted)) return answer(false), Refuse(wanted + " is in the team already");
    // Scripted names are looked up before real users, so a scripted player wins over a user of the
    // same name. The pair found is the database id and the level.
    if (const auto scripted = m_fnScripted ? m_fnScripted(wanted) : std::nullopt) {
        // A scripted player agrees at once.
        if (TeamOf(scripted->first)) return answer(false), Refuse(wanted + " is in another team");
        answer(true);
        AddMember(*team, uint64_t(scripted->first), wanted, scripted->second, true);
        return true;
    }
    CGameUser* other = UserByName(wanted);
    if (!other || TeamOf(other->GetDbId())) return answer(false), Refuse("no free player named " + wanted);
    // One invitation is kept per invited user, so a later one replaces an earlier one. The team
    // itself is not changed until Answer.
    m_Pending[other->GetDbId()] = {user.GetName(), team->m_qwId};
    const QvArg args[] = {QvArg(user.GetName().c_str()), QvArg(team->m_strName.c_str())};
    (void)m_host.SendSysEvent(other->GetId(), QVS_DUNGEON_SYSTEM_ID, g_evdaz_dungeon_team_invite, 2, args);
    return true;
}

bool CQvDungeonTeams::Answer(CGameUser& user, const char* inviter, bool accept) {
    const auto pending = m_Pending.find(user.GetDbId());
    // The inviter's name must match the stored one, so an answer to an invitation that has since
    // been replaced by another player's is refused.
    if (pending == m_Pending.end() || !inviter || pending->second.first != inviter)
        return Refuse(user.GetName() + " answers no invitation");
    // Copied before the erase, which ends the life of the entry the iterator points to.
    const uint64_t teamId = pending->second.second;
    m_Pending.erase(pending);
    const auto found = m_Teams.find(teamId);
    CGameUser* asker = UserByName(inviter);
    if (asker) {
        const QvArg args[] = {QvArg(accept), QvArg(user.GetName().c_str())};
        (void)m_host.SendSysEvent(asker->GetId(), QVS_DUNGEON_SYSTEM_ID, g_evdaz_dungeon_team_response, 2, args);
    }
    // The team may have been dissolved, or the user may have joined another, while the invitation
    // was open. The answer then counts as handled and nobody is added.
    if (!accept || found == m_Teams.end() || TeamOf(user.GetDbId())) return true;
    AddMember(*found->second, uint64_t(user.GetDbId()), user.GetName(), int32_t(user.GetAttr().Level), true);
    user.SetDungeonTeam(int64_t(teamId));
    (void)SendTeam(user.GetId(), *found->second);
    return true;
}

// The value in how goes to the clients and to the team: 0 from Leave, 1 from Kick.
void CQvDungeonTeams::RemoveMember(CDungeonTeam& team, uint64_t id, int8_t how) {
    int64_t who = int64_t(id);
    const QvArg args[] = {QvArg(&who), QvArg(how)};
    // Everyone hears it, the one who goes as well, before he is gone.
    SendToMembers(team, g_evdaz_dungeon_team_user_left, 2, args);
    team.RemoveMember(id, uint8_t(how));
    if (CGameUser* gone = UserByDbId(int64_t(id))) gone->SetDungeonTeam(0);
}

bool CQvDungeonTeams::Kick(CGameUser& user, int64_t memberId) {
    CDungeonTeam* team = TeamOf(user.GetDbId());
    SDungeonTeamMember* self = team ? team->FindMember(uint64_t(user.GetDbId())) : nullptr;
    SDungeonTeamMember* target = team ? team->FindMember(uint64_t(memberId)) : nullptr;
    // CanManage decides from both records whether the one may remove the other. The target needs
    // no user in the world, so scripted members can be kicked.
    if (!self || !target || !team->CanManage(self, target)) return Refuse(user.GetName() + " may not kick " + std::to_string(memberId));
    RemoveMember(*team, uint64_t(memberId), 1);
    return true;
}

bool CQvDungeonTeams::Leave(CGameUser& user) {
    CDungeonTeam* team = TeamOf(user.GetDbId());
    if (!team) return Refuse(user.GetName() + " leaves no team");
    // Without this a team would stay behind with an m_qwBoss who is no member; the leader has to
    // dissolve it instead.
    if (team->m_qwBoss == uint64_t(user.GetDbId())) return Refuse("the leader of a dungeon team does not leave it");
    RemoveMember(*team, uint64_t(user.GetDbId()), 0);
    return true;
}

// The members are told and their users' team ids cleared while the list still exists; the erase
// comes last because it destroys the team. Pointers to that team are dead afterwards, while
// invitations to it stay in m_Pending and are caught when Answer looks the team up.
void CQvDungeonTeams::Dissolve(uint64_t teamId) {
    const auto found = m_Teams.find(teamId);
    if (found == m_Teams.end()) return;
    int64_t id = int64_t(teamId);
    const QvArg args[] = {QvArg(&id)};
    SendToMembers(*found->second, g_evdaz_dungeon_team_destroy, 1, args);
    for (const auto& [memberId, member] : found->second->GetMembers())
        if (CGameUser* user = UserByDbId(int64_t(memberId))) user->SetDungeonTeam(0);
    m_Teams.erase(found);
}

bool CQvDungeonTeams::Destroy(CGameUser& user) {
    CDungeonTeam* team = TeamOf(user.GetDbId());
    if (!team || team->m_qwBoss != uint64_t(user.GetDbId())) return Refuse(user.GetName() + " may not dissolve");
    Dissolve(team->m_qwId);
    return true;
}

bool CQvDungeonTeams::SetOfficial(CGameUser& user, int64_t memberId, int32_t rank) {
    CDungeonTeam* team = TeamOf(user.GetDbId());
    SDungeonTeamMember* target = team ? team->FindMember(uint64_t(memberId)) : nullptr;
    // The only change of rank allowed is the leader naming a subleader, and the leader's own
    // record cannot be lowered to it. A target implies a team, so reading team after the first
    // test is fine.
    if (!target || team->m_qwBoss != uint64_t(user.GetDbId()) || rank != DTEAM_OFFICIAL_SUBLEADER ||
        target->m_byOfficial == DTEAM_OFFICIAL_LEADER)
        return Refuse(user.GetName() + " may not name an officer");
    target->m_byOfficial = uint8_t(rank);
    SendMemberChange(*team, *target);
    return true;
}

bool CQvDungeonTeams::SetJoinState(CGameUser& user, int64_t memberId, int32_t joining) {
    CDungeonTeam* team = TeamOf(user.GetDbId());
    SDungeonTeamMember* self = team ? team->FindMember(uint64_t(user.GetDbId())) : nullptr;
    SDungeonTeamMember* target = team ? team->FindMember(uint64_t(memberId)) : nullptr;
    // A plain member may not even change his own state. The state set here decides in Enter who
    // goes along.
    if (!self || !target || self->m_byOfficial < DTEAM_OFFICIAL_SUBLEADER)
        return Refuse(user.GetName() + " may not set who joins");
    target->m_byJoinState = joining != 0 ? 1 : 0;
    SendMemberChange(*team, *target);
    return true;
}

bool CQvDungeonTeams::SendRank(CGameUser& user, int32_t kind) {
    // Kind 0 ranks by the score against players and kind 1 by the score against the environment.
    if (kind != 0 && kind != 1) return Refuse("a top ten of kind " + std::to_string(kind));
    std::vector<CDungeonTeam*> teams;
    for (const auto& [id, team] : m_Teams) teams.push_back(team.get());
    const auto score = [kind](const CDungeonTeam* t) { return kind == 0 ? t->m_dwPvpScore : t->m_dwPveScore; };
    // Highest score first, and at equal scores the lower team id. Teams 1, 2 and 3 with scores
    // 500, 0 and 500 come out as 1, 3, 2. The tie rule makes the list independent of the order in
    // m_Teams.
    std::stable_sort(teams.begin(), teams.end(), [&](const CDungeonTeam* a, const CDungeonTeam* b) {
        return score(a) != score(b) ? score(a) > score(b) : a->m_qwId < b->m_qwId;
    });
    if (teams.size() > 10) teams.resize(10);
    QvMemPacket form(QvMemPacket::MAX_BYTES, 8);
    form.BeginWrite();
    // The count comes before the lines and is taken after the cut to ten, so it matches what
    // follows.
    form.WriteValue(uint16_t(teams.size()));
    for (CDungeonTeam* team : teams) {
        const SDungeonTeamMember* boss = team->FindMember(team->m_qwBoss);
        SDungeonTeamRankLine line;
        line.m_strTeamName = team->m_strName;
        line.m_strLeaderName = boss ? boss->m_strName : "";
        line.m_dwScore = score(team);
        line.m_byAverageLevel = uint8_t(std::clamp(team->GetAverageLevel(), 0, 255));
        (void)line.Serialize(&form);
    }
    const QvArg args[] = {QvArg(kind), QvArg(&form)};
    (void)m_host.SendSysEvent(user.GetId(), QVS_DUNGEON_SYSTEM_ID, g_evdaz_dungeon_team_rank_data, 2, args);
    return true;
}

// Without a team only a training run is possible, and the user enters alone. With a team the join
// states decide, so an asker whose state is 0 stays out while the others go in.
bool CQvDungeonTeams::Enter(CGameUser& user, int32_t classId, bool training) {
    CQvDungeons* dungeons = m_fnDungeons ? m_fnDungeons() : nullptr;
    if (!dungeons) return Refuse("no dungeons on this server");
    if (user.GetDungeonId() != 0) return Refuse(user.GetName() + " is in a dungeon already");
    CDungeonTeam* team = TeamOf(user.GetDbId());
    const uint8_t mode = training ? 1 : 0;
    if (!team && !training) return Refuse(user.GetName() + " asks for a match without a team");
    // The joining users enter; the team's scripted members stand beside them.
    std::vector<int32_t> users;
    std::vector<const SDungeonTeamMember*> scripted;
    if (team) {
        for (const auto& [id, member] : team->GetMembers()) {
            // Members set not to join are left out. Of the rest, a free user enters, a user
            // already in another dungeon is passed over, and a member with no user in the world
            // stands in as a scripted actor.
            if (member->m_byJoinState == 0) continue;
            CGameUser* in = UserByDbId(int64_t(id));
            if (in && in->GetDungeonId() == 0) users.push_back(in->GetId());
            else if (!in) scripted.push_back(member);
        }
    } else {
        users.push_back(user.GetId());
    }
    if (users.empty()) return Refuse("no joining user of the team is free");
    // Paired at once: queued, paired, then in.
    for (int32_t id : users) {
        (void)SendPair(id, 1, classId, mode);
        (void)SendPair(id, 2, classId, mode);
    }
    // The callback fills the sides before the clients hear of the dungeon, so their first data
    // already shows the final line-up.
    const int32_t opened = dungeons->Open(classId, users.data(), int(users.size()), training, [&](CDungeon& dungeon) {
        // Users all on the team's side (1); the sparring side against them (2).
        CDungeonFaction* own = dungeon.GetFaction(1);
        CDungeonFaction* other = dungeon.GetFaction(2);
        // Open has dealt the users alternately to the two factions. With users A, B and C, faction
        // 1 holds A and C and faction 2 holds B; after the move faction 1 holds A, C, B. The clear
        // below removes the moved-from entries, so the sparring pair becomes actors 0 and 1 of
        // faction 2, the places RunStep reads.
        for (SDungeonActor& actor : other->m_listActors) own->m_listActors.push_back(std::move(actor));
        other->m_listActors.clear();
        // The faction is also kept on the user, so it has to follow the move: those dealt to
        // faction 2 now belong to 1.
        for (int32_t id : users)
            if (CGameUser* in = m_users.FindUser(id)) in->SetDungeon(int32_t(dungeon.GetObjectId()), 1);
        uint32_t next = SCRIPTED_MEMBER_OBJECT_ID;
        for (const SDungeonTeamMember* member : scripted) {
            SDungeonActor actor(member->m_qwId, next++, member->m_strName);
            actor.m_byState = 1;
            own->m_listActors.push_back(std::move(actor));
        }
        uint32_t spar = SPARRING_OBJECT_ID;
        for (const char* name : SPARRING) {
            SDungeonActor actor(0, spar++, name);
            actor.m_byState = 1;
            other->m_listActors.push_back(std::move(actor));
        }
    });
    // The clients were told they are paired before Open was tried, so a failure has to set them
    // back to state 0.
    if (opened == 0) {
        for (int32_t id : users) (void)SendPair(id, 0, 0, mode);
        return Refuse("dungeon class " + std::to_string(classId) + " does not open");
    }
    for (int32_t id : users) (void)SendPair(id, 0, 0, mode);
    // Team id 0 marks a run without a team. The start time stays 0 until the first Tick fills it
    // in.
    m_Runs.push_back({uint32_t(opened), team ? team->m_qwId : 0, 0, 0});
    return true;
}

bool CQvDungeonTeams::Quit(CGameUser& user) {
    CQvDungeons* dungeons = m_fnDungeons ? m_fnDungeons() : nullptr;
    // Read before Quit, which takes the user out of the dungeon. The id is needed afterwards to
    // see whether the dungeon closed with its last user, in which case its run goes too.
    const uint32_t dungeonId = uint32_t(user.GetDungeonId());
    if (!dungeons || !dungeons->Quit(user.GetId())) return Refuse(user.GetName() + " quits no dungeon");
    if (!dungeons->Find(dungeonId)) std::erase_if(m_Runs, [&](const SRun& run) { return run.dungeonId == dungeonId; });
    return true;
}

// A user who leaves the world keeps his place in the team and is only marked offline; an
// invitation waiting for him is dropped.
void CQvDungeonTeams::OnLeave(CGameUser& user) {
    m_Pending.erase(user.GetDbId());
    CDungeonTeam* team = TeamOf(user.GetDbId());
    SDungeonTeamMember* member = team ? team->FindMember(uint64_t(user.GetDbId())) : nullptr;
    if (!member) return;
    member->m_byOnline = 0;
    SendMemberChange(*team, *member);
}

// ---- the runs ----

void CQvDungeonTeams::Tick(uint32_t now) {
    CQvDungeons* dungeons = m_fnDungeons ? m_fnDungeons() : nullptr;
    for (SRun& run : m_Runs) {
        // The clock of a run starts at its first tick, not when Enter opened the dungeon.
        if (run.begin == 0) run.begin = now;
        if (dungeons && dungeons->Find(run.dungeonId)) RunStep(run, now);
    }
    // Runs are removed after the loop, so the list does not change while it is being walked. A run
    // goes when its last step is done or its dungeon is no longer there.
    std::erase_if(m_Runs, [&](const SRun& run) { return run.step >= 3 || !dungeons || !dungeons->Find(run.dungeonId); });
}

// Tick calls this only after finding the dungeon, which is why the lookup is not checked again.
// The steps are separate ifs, not a chain, so a late tick can play several in one call and still
// in order.
void CQvDungeonTeams::RunStep(SRun& run, uint32_t now) {
    CDungeon& dungeon = *m_fnDungeons()->Find(run.dungeonId);
    // Unsigned subtraction stays right when the clock wraps: a start at 0xFFFFFFF0 and a now of
    // 0x10 give 32.
    const uint32_t since = now - run.begin;
    const auto message = [&](const std::string& text, bool modal, bool quit) {
        const std::string rich = RichLine(text, "#ffe0e020");
        const QvArg args[] = {QvArg(int32_t(run.dungeonId)), QvArg::Text(rich.c_str()), QvArg(modal), QvArg(quit)};
        m_fnDungeons()->SendToActors(dungeon, g_evdaz_dungeon_msg_show, 4, args);
    };
    if (run.step == 0 && since >= GREETING_MS) {
        message(GREETING, false, false);
        run.step = 1;
    }
    if (run.step == 1 && since >= KILLS_MS) {
        // The first user fells the first sparring partner; the second partner strikes back.
        SDungeonActor* mine = dungeon.GetFaction(1)->GetActor(0);
        SDungeonActor* felled = dungeon.GetFaction(2)->GetActor(0);
        SDungeonActor* striker = dungeon.GetFaction(2)->GetActor(1);
        // If any of the three actors is missing, the exchange is skipped but the step still
        // advances, so the run reaches its end.
        if (mine && felled && striker) {
            // The exchange is written straight into the actors' data instead of going through
            // Strike. From zero, the first user ends with k 2 and bk 1, the felled partner with bk
            // 1 and the striker with k 1. The data is sent after all changes are made.
            mine->SetDataInt("k", mine->GetDataInt("k") + 2);
            felled->SetDataInt("bk", felled->GetDataInt("bk") + 1);
            felled->m_byState = 0;
            striker->SetDataInt("k", striker->GetDataInt("k") + 1);
            mine->SetDataInt("bk", mine->GetDataInt("bk") + 1);
            for (SDungeonActor* actor : {mine, felled, striker}) m_fnDungeons()->SendActorData(dungeon, *actor, "");
        }
        run.step = 2;
    }
    if (run.step == 2 && since >= END_MS) {
        // Side 1 wins, the side Enter put all users on.
        m_fnDungeons()->Finish(run.dungeonId, 1);
        // The team is looked up again by id because it may have been dissolved during the run;
        // then, as in a run without a team, no score is given.
        if (const auto team = m_Teams.find(run.teamId); team != m_Teams.end()) {
            team->second->AddPveScore(500);
            team->second->m_dwPveCount += 1;
            SendTeamToMembers(*team->second);
        }
        // The greeting's window closes first: a message to an open window
        // only changes its text, and the result brings the quit button.
        const QvArg hide[] = {QvArg(int32_t(run.dungeonId))};
        m_fnDungeons()->SendToActors(dungeon, g_evdaz_dungeon_msg_hide, 1, hide);
        message(RESULT, true, true);
        // Step 3 is what lets Tick drop the run, so the end is played once.
        run.step = 3;
    }
}
