#include "qvserver_skill.h"

#include "game_expression.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_release_action.h"
#include "gs_skill_system.h"
#include "item_sample_data.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_def.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qvserver_dungeon.h"
#include "qvserver_world.h"
#include "res_language.h"
#include "res_loader.h"

#include <algorithm>
#include <cstring>

using qv_base::QvArg;
using qv_base::QvMemPacket;

namespace {

CQvSkills* g_pScenarioSkills = nullptr;

// The sample skills a role enters with (those the table has).
constexpr int32_t SAMPLE_SKILLS[] = {1, 11, 101, 102, 103, 104, 301, 302, 303};
// A phase the table gives no time still takes this long on the server.
constexpr uint32_t PHASE_MIN_MS = 50;
constexpr uint32_t PHASE_MAX_MS = 60000;
// The mana a role enters with: more than any sample skill costs.
constexpr int32_t SAMPLE_MAX_MP = 1000;
constexpr int8_t END_DONE = 1;
constexpr int8_t END_REFUSED = 2;
constexpr int8_t END_STOPPED = 3;

// skill_replies(mode, late ms): a delay of 0 keeps the default.
bool LuaSkillReplies(const char* mode, int32_t lateMs) {
    if (g_pScenarioSkills == nullptr || mode == nullptr) return false;
    if (std::strcmp(mode, "early") != 0 && std::strcmp(mode, "late") != 0) return false;
    g_pScenarioSkills->SetEarlyReplies(std::strcmp(mode, "early") == 0);
    g_pScenarioSkills->SetLateMs(lateMs > 0 ? uint32_t(std::min(lateMs, int32_t(PHASE_MAX_MS))) : CQvSkills::LATE_MS);
    return true;
}

uint32_t PhaseMs(int32_t ms) { return uint32_t(std::clamp<int32_t>(ms, int32_t(PHASE_MIN_MS), int32_t(PHASE_MAX_MS))); }

}  // namespace

CQvSkills::~CQvSkills() {
    if (g_pScenarioSkills == this) g_pScenarioSkills = nullptr;
}

// The process's skill tables, loaded when no one has yet: a client that
// shares this process (the loopback tests) holds rows a reload would free.
bool CQvSkills::Start(std::string& error) {
    CGsSkill* skills = GetSkillSystem();
    for (int32_t id : SAMPLE_SKILLS)
        if (skills->FindSkillClass(id) != nullptr) return true;
    skills->SetResDirs({GetCommonDir(), GetLocalDir(), GetLanguageDir()});
    if (!skills->Init()) {
        error = "the skill tables do not load";
        return false;
    }
    return true;
}

void CQvSkills::Register(qv_base::QvLuaScript* scenario) {
    g_pScenarioSkills = this;
    if (scenario != nullptr) scenario->RegisterFunction("skill_replies", &LuaSkillReplies);
}

bool CQvSkills::Send(int32_t userId, const qv_base::QvEventDef& event, int count, const void* args) {
    // Written as the server's side of the set, also where a client shares
    // this process and its catalogue.
    qv_base::QvEventSet* set = GetServerClientEventSet();
    const uint8_t side = set->GetSide();
    set->SetSide(1);
    const bool sent = m_host.SendSysEvent(userId, QVS_SKILL_SYSTEM_ID, event, count, static_cast<const QvArg*>(args));
    set->SetSide(side);
    return sent;
}

bool CQvSkills::SendPhase(int32_t userId, const qv_base::QvEventDef& event, int32_t kind, int32_t skill) {
    const QvArg args[] = {QvArg(int8_t(kind)), QvArg(int16_t(skill))};
    return Send(userId, event, 2, args);
}

void CQvSkills::Prepare(CGameUser& user) {
    SCreatureAttr& attr = user.GetAttr();
    attr.MaxMp.m_nBase = std::max(attr.MaxMp.m_nBase, SAMPLE_MAX_MP);
    attr.Mp = SAMPLE_MAX_MP;
    (void)attr.ClampMp();
}

bool CQvSkills::Grant(int32_t userId, int32_t skillId) {
    const CSkillClass* row = GetSkillSystem()->FindSkillClass(skillId);
    if (row == nullptr) return false;
    std::vector<int32_t>& granted = m_granted[userId];
    if (std::find(granted.begin(), granted.end(), skillId) == granted.end()) granted.push_back(skillId);
    CSkillInstance skill(uint16_t(skillId), 1, row);
    QvMemPacket form(256, 32);
    form.BeginWrite();
    if (!skill.SerializeNet(&form)) return false;
    const QvArg args[] = {QvArg(&form)};
    return Send(userId, g_evdaz_skill_added, 1, args);
}

bool CQvSkills::HasSkill(int32_t userId, int32_t skillId) const {
    auto found = m_granted.find(userId);
    return found != m_granted.end() &&
           std::find(found->second.begin(), found->second.end(), skillId) != found->second.end();
}

// The server's users keep no skill instances: a row they pointed at could
// go with a reload by a client sharing the process. The skills a user was
// given are ids; each check makes its instance from the table's row.
void CQvSkills::OnEnter(CGameUser& user) {
    for (int32_t id : SAMPLE_SKILLS) (void)Grant(user.GetId(), id);
    // The school's own: its final skill and its passive skill (the sample trump of the school lists the final skill).
    const int32_t school = user.GetAttr().Party;
    if (school >= 0 && school < SAMPLE_SCHOOL_COUNT) {
        (void)Grant(user.GetId(), SAMPLE_SCHOOL_FINAL_SKILL + school);
        (void)Grant(user.GetId(), SAMPLE_SCHOOL_PASSIVE + school);
    }
    if (m_bHostile) SendHostile(user);
}

void CQvSkills::OnLeave(int32_t userId) {
    m_granted.erase(userId);
    m_sequences.erase(userId);
    CancelReplies(userId);
}

void CQvSkills::CancelReplies(int32_t userId) {
    m_replies.erase(std::remove_if(m_replies.begin(), m_replies.end(),
                                   [&](const SReply& r) { return r.userId == userId; }),
                    m_replies.end());
}

bool CQvSkills::IsBusy(int32_t userId) const {
    return std::any_of(m_replies.begin(), m_replies.end(), [&](const SReply& r) { return r.userId == userId; });
}

void CQvSkills::Schedule(uint32_t at, int32_t userId, int32_t skill, EStep step, int32_t targetId) {
    SReply reply;
    reply.at = at;
    reply.userId = userId;
    reply.skill = skill;
    reply.step = step;
    reply.targetId = targetId;
    m_replies.push_back(reply);
}

bool CQvSkills::Refuse(CGameUser& user, int32_t skill, const char* why) {
    m_strRefusal = why;
    const QvArg args[] = {QvArg(int16_t(skill)), QvArg(END_REFUSED), QvArg(user.IsInBattle())};
    (void)Send(user.GetId(), g_evdaz_skill_use_end, 3, args);
    return true;
}

// The scripted server keeps no battle state: the user's own flag goes back.
void CQvSkills::EndUse(int32_t userId, int32_t skill, int8_t reason) {
    CGameUser* user = m_host.FindUser(userId);
    const QvArg args[] = {QvArg(int16_t(skill)), QvArg(reason), QvArg(user != nullptr && user->IsInBattle())};
    (void)Send(userId, g_evdaz_skill_use_end, 3, args);
}

bool CQvSkills::Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* w) {
    m_strRefusal.clear();
    const int32_t userId = user.GetId();
    CSkillContainer* skills = user.GetSkills();
    if (def == &g_evvuv_skill_lifeskill_study) {
        ++m_nAnswers;
        const int32_t id = int16_t(w[0] & 0xFFFF);
        const CSkillClass* row = GetSkillSystem()->FindSkillClass(id);
        if (row == nullptr || row->SkillType != 4) {
            m_strRefusal = "studies a life skill that does not exist";
            return true;
        }
        if (!HasSkill(userId, id)) (void)Grant(userId, id);
        return true;
    }
    if (def == &g_evvuv_skill_remove) {
        // Only a life skill the user holds can be forgotten; the client is told it went.
        ++m_nAnswers;
        const int32_t id = int16_t(w[0] & 0xFFFF);
        const CSkillClass* row = GetSkillSystem()->FindSkillClass(id);
        if (row == nullptr || row->SkillType < 3 || row->SkillType > 5 || !HasSkill(userId, id)) {
            m_strRefusal = "forgets a life skill it does not have";
            return true;
        }
        std::vector<int32_t>& granted = m_granted[userId];
        granted.erase(std::remove(granted.begin(), granted.end(), id), granted.end());
        const QvArg args[] = {QvArg(int32_t(id))};
        (void)Send(userId, g_evdaz_skill_removed, 1, args);
        return true;
    }
    if (def == &g_evvuv_user_revive_response) {
        ++m_nAnswers;
        return true;
    }
    if (def == &g_evvuv_stop_use_a_skill) {
        const int32_t skill = int32_t(w[0]);
        if (!IsBusy(userId)) {
            m_strRefusal = "stops a skill it is not using";
            return true;
        }
        // The use ends; the user keeps its skills.
        CancelReplies(userId);
        EndUse(userId, skill, END_STOPPED);
        return true;
    }
    if (def != &g_evvuv_use_a_skill) return false;
    const int32_t skillId = int32_t(w[0]);
    auto* targetForm = reinterpret_cast<QvMemPacket*>(w[1]);
    // Each phase the client begins comes with the sequence of the action that shows it.
    m_sequences[userId] = uint8_t(w[2] & 0xFF);
    // A use already on its way: the client's report of its next phase.
    if (IsBusy(userId)) return true;
    const CSkillClass* row = skills != nullptr && skillId > 0 && skillId <= 0xFFFF && HasSkill(userId, skillId)
                                 ? GetSkillSystem()->FindSkillClass(skillId)
                                 : nullptr;
    if (row == nullptr) return Refuse(user, skillId, "uses a skill it lacks");
    CSkillInstance owned(uint16_t(skillId), 1, row);
    CSkillInstance* skill = &owned;
    SExprTarget read;
    if (targetForm == nullptr || !read.Serialize(targetForm, &m_host.World()) || !read.IsValid())
        return Refuse(user, skillId, "uses a skill on a target that is not there");
    SReleaseTarget target;
    target.m_nKind = read.m_nKind;
    target.m_pCreature = read.m_pCreature;
    std::copy(std::begin(read.m_fPos), std::end(read.m_fPos), target.m_fPos);
    // The server keeps no scene, so the range is the client's to keep and
    // the container's target step (which needs the scene's relations) is
    // taken here: a creature target must be there and alive, not the user.
    if (!skills->CanUseSkill(skill, &target, 1000000, 1000000)) {
        const std::string& error = skills->m_strLastError;
        const bool targetStep = !error.empty() && (error == GetMessageText("MSG_USESKILL_ERROR8") ||
                                                   error == GetMessageText("MSG_USESKILL_ERROR9"));
        CGameCreature* creature = target.GetCreatureTarget();
        const bool targetHolds = target.m_nKind == 2 || (creature != nullptr && !creature->IsDead() &&
                                                         creature != static_cast<CGameCreature*>(&user));
        if (!targetStep || !targetHolds) {
            const std::string why = "uses a skill the rules refuse: " + error;
            return Refuse(user, skillId, why.c_str());
        }
    }
    ++m_nUses;
    QvMemPacket echo(64, 8);
    echo.BeginWrite();
    (void)read.Serialize(&echo, &m_host.World());
    const QvArg begin[] = {QvArg(int16_t(skillId)), QvArg(&echo)};
    (void)Send(userId, g_evdaz_skill_use_begin, 2, begin);
    bool preAct = false, loading = false, launch = false;
    skills->GetReleaseFlags(skill, &preAct, &loading, &launch);
    const int32_t kind = CReleaseAction::KIND_SKILL;
    const int32_t targetId = read.GetCreatureTarget() != nullptr ? read.GetCreatureTarget()->GetId() : 0;
    if (m_bHostile) {
        // A loading end in the pre-act, a kind no release has and a playback
        // past any pre-act: the client ignores each and says so.
        (void)SendPhase(userId, g_evdaz_release_loading_end, kind, skillId);
        (void)SendPhase(userId, g_evdaz_release_preact_end, 7, skillId);
        const QvArg playback[] = {QvArg(int8_t(kind)), QvArg(int16_t(skillId)), QvArg(int16_t(-1))};
        (void)Send(userId, g_evdaz_release_preplayback, 3, playback);
    }
    // Each reply comes a little before the client's own phase end, or after it.
    auto replyAt = [&](uint32_t from, uint32_t phaseMs) {
        return m_bEarly ? from + phaseMs / 2 : from + phaseMs + m_dwLateMs;
    };
    uint32_t at = m_dwNow;
    if (preAct) {
        (void)SendPhase(userId, g_evdaz_release_preact_begin, kind, skillId);
        const uint32_t ms = PhaseMs(skills->UseSkill_PreTime(skill));
        Schedule(replyAt(at, ms), userId, skillId, loading ? PREACT_END_LOADING : PREACT_END, targetId);
        at += ms + (m_bEarly ? 0 : m_dwLateMs);
    }
    if (loading) {
        if (!preAct) (void)SendPhase(userId, g_evdaz_release_loading_begin, kind, skillId);
        const uint32_t ms = PhaseMs(skills->UseSkill_LoadingTime(skill));
        Schedule(replyAt(at, ms), userId, skillId, LOADING_END, targetId);
        at += ms + (m_bEarly ? 0 : m_dwLateMs);
    }
    Schedule(at, userId, skillId, LAUNCH, targetId);
    Schedule(at + PHASE_MIN_MS, userId, skillId, USE_END, targetId);
    return true;
}

void CQvSkills::RunStep(const SReply& reply) {
    const int32_t kind = CReleaseAction::KIND_SKILL;
    switch (reply.step) {
    case PREACT_END: (void)SendPhase(reply.userId, g_evdaz_release_preact_end, kind, reply.skill); break;
    case PREACT_END_LOADING:
        (void)SendPhase(reply.userId, g_evdaz_release_preact_end, kind, reply.skill);
        // The loading follows at once on the server: its begin starts the cooldown.
        (void)SendPhase(reply.userId, g_evdaz_release_loading_begin, kind, reply.skill);
        break;
    case LOADING_END: (void)SendPhase(reply.userId, g_evdaz_release_loading_end, kind, reply.skill); break;
    case LAUNCH: {
        (void)SendPhase(reply.userId, g_evdaz_release_launch_begin, kind, reply.skill);
        CGameUser* user = m_host.FindUser(reply.userId);
        CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
        const CSkillClass* row = GetSkillSystem()->FindSkillClass(reply.skill);
        // Only a harmful skill strikes: a heal or a blessing on a friend
        // lands no blow (the server plays no effects of its own).
        const bool harmful = row != nullptr && row->m_ReleaseParam.Benefit == 0;
        if (skills != nullptr && harmful && reply.targetId != 0 && reply.targetId != reply.userId) {
            CSkillInstance skill(uint16_t(reply.skill), 1, row);
            int32_t low = 0, high = 0;
            skills->UseSkill_DamageRange(&skill, &low, &high);
            // The blow is the user's own action of the sequence its client last
            // reported: the launch's own when the release has no earlier phase.
            SQvBlow blow;
            blow.m_cKind = uint8_t(kind);
            const auto reported = m_sequences.find(reply.userId);
            blow.m_cSequence = reported != m_sequences.end() ? reported->second : 0;
            m_host.Damage(reply.userId, reply.targetId, std::max(1, (low + high) / 2), blow);
        }
        (void)SendPhase(reply.userId, g_evdaz_release_launch_end, kind, reply.skill);
        break;
    }
    case USE_END: EndUse(reply.userId, reply.skill, END_DONE); break;
    default: break;
    }
}

void CQvSkills::Tick(uint32_t now) {
    m_dwNow = now;
    m_due.clear();
    // In time order; a step may not add another (none does), so the split is stable.
    auto due = std::stable_partition(m_replies.begin(), m_replies.end(),
                                      [&](const SReply& r) { return int32_t(now - r.at) < 0; });
    m_due.assign(due, m_replies.end());
    m_replies.erase(due, m_replies.end());
    for (const SReply& reply : m_due) RunStep(reply);
}

void CQvSkills::SendHostile(CGameUser& user) {
    const int32_t userId = user.GetId();
    // No release runs on the client now: every one of these fits nothing.
    (void)SendPhase(userId, g_evdaz_release_preact_end, CReleaseAction::KIND_SKILL, 102);
    (void)SendPhase(userId, g_evdaz_release_loading_begin, CReleaseAction::KIND_ITEM, 102);
    (void)SendPhase(userId, g_evdaz_release_loading_end, -1, 0);
    (void)SendPhase(userId, g_evdaz_release_launch_begin, 99, -1);
    const QvArg playback[] = {QvArg(int8_t(1)), QvArg(int16_t(102)), QvArg(int16_t(30000))};
    (void)Send(userId, g_evdaz_release_preplayback, 3, playback);
    const QvArg end[] = {QvArg(int16_t(-5)), QvArg(int8_t(-7)), QvArg(false)};
    (void)Send(userId, g_evdaz_skill_use_end, 3, end);
}
