// The action and damage dispatch of the presentation root: game actions get
// their presentation actions, and the server's damage results float over the
// creatures when the attack visibly lands (or at the latest 2000 ms after
// they arrived; a death waits at most 1000 ms).
#include "present.h"

#include "game_creature.h"
#include "object_action.h"
#include "present_action.h"
#include "present_action_kinds.h"
#include "present_log.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_sound.h"
#include "qvm_vertex.h"
#include "res_language.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace {

using ActionMaker = std::unique_ptr<CPresentAction> (*)();
// A null make marks an action type that has nothing to show.
struct SActionBegin {
    const char* handler = nullptr;   // the handler's name in its log lines
    ActionMaker make = nullptr;
};

// Gives each action class a plain function of one signature, so that its address fits the make
// field of the table.
template <class T>
std::unique_ptr<CPresentAction> Make() {
    return std::make_unique<T>();
}

// One entry per game action type byte; types without a presentation have none.
const std::array<SActionBegin, 256>& ActionBeginTable() {
    // Built on the first call and shared afterwards. Value initialisation leaves the slots not
    // assigned below with a null make, which Event_ActionBegin tests, and 256 slots cover the
    // values of an unsigned byte.
    static const std::array<SActionBegin, 256> table = [] {
        std::array<SActionBegin, 256> t{};
        t[ACT_Practice] = {"CPresent::_practice_action_begin", &Make<CPracticeAction>};
        t[ACT_Sit] = {"CPresent::_sit_action_begin", &Make<CSitAction>};
        t[ACT_PlayPose] = {"CPresent::_play_pose_action_begin", &Make<CPlayPoseAction>};
        t[ACT_PrePose] = {"CPresent::_preskill_action_begin", &Make<CPrePoseAction>};
        t[ACT_Lead] = {"CPresent::_lead_action_begin", &Make<CLeadAction>};
        t[ACT_MoveTo] = {"CPresent::_move_to_action_begin", &Make<CMoveToAction>};
        t[ACT_Melee] = {"CPresent::_melee_action_begin", &Make<CMeleeAction>};
        t[ACT_Range] = {"CPresent::_range_action_begin", &Make<CRangeAction>};
        return t;
    }();
    return table;
}

// The player _SkillDamageShow falls back on when m_pSoundPlayer is not set. Without a sound
// instance it stays silent.
void PlayEngineSound(const char* file, const float pos[3]) {
    if (qv_audio::QvSound* sound = qv_audio::QvSound::GetInstance())
        sound->PlaySound(file, true, 1.0f, qv_base::QvVector3(pos[0], pos[1], pos[2]));
}

// Float-info kinds of the damage show.
constexpr uint32_t KIND_SELF_DAMAGE = 0x1;
constexpr uint32_t KIND_SELF_MESSAGE = 0x40;
constexpr uint32_t KIND_HITS = 0x200;
// Shares its value with KIND_TARGET_DAMAGE, so a sink cannot tell the two apart by kind.
constexpr uint32_t KIND_TARGET_MESSAGE = 0x400;
constexpr uint32_t KIND_TARGET_DAMAGE = 0x400;
constexpr uint32_t KIND_TARGET_PERIODIC = 0x800;
constexpr uint32_t KIND_PET_DAMAGE = 0x1000;

}  // namespace

// Builds the presentation action for a game action that has begun and hands it to the creature.
// True also covers the cases with nothing to show; false means a missing argument, scene or
// creature, or an action that did not start.
bool CPresent::Event_ActionBegin(CGameCreature* gameCre, CAction* action) {
    static const char* const op = "CPresent::Event_ActionBegin";
    if (!PRESENT_CHECK(m_pScene != nullptr, "m_pScene", op)) return false;
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!PRESENT_CHECK(action != nullptr, "pAction", op)) return false;
    if (action->m_bRunning == 0) return true;
    const SActionBegin& entry = ActionBeginTable()[action->m_cType];
    if (entry.make == nullptr) return true;
    CPresentCreature* cre = GetPresentCreature(uint32_t(gameCre->GetId()));
    if (cre == nullptr) return false;
    std::unique_ptr<CPresentAction> presentAction = entry.make();
    if (!PRESENT_CHECK(presentAction != nullptr, "pPresentAction", entry.handler)) return false;
    // Init comes before SetAction, so an action that fails to start is destroyed on return and
    // SetAction is not reached for it.
    if (!PRESENT_CHECK(presentAction->Init(this, m_pScene, cre, action), "nActionInitFlag", entry.handler))
        return false;
    // Ownership passes to the creature here.
    cre->SetAction(std::move(presentAction));
    return true;
}

// Ends the creature's presentation action in one of two ways. A missing scene or presentation
// creature is no error here, unlike in Event_ActionBegin, since nothing is left to end.
bool CPresent::Event_ActionEnd(CGameCreature* gameCre, CAction* action) {
    static const char* const op = "CPresent::Event_ActionEnd";
    if (m_pScene == nullptr) return true;
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!PRESENT_CHECK(action != nullptr, "pAction", op)) return false;
    CPresentCreature* cre = GetPresentCreature(uint32_t(gameCre->GetId()));
    if (cre == nullptr) return true;
    const CObjectAction* objectAction = gameCre->GetObjectAction();
    const int32_t current = objectAction != nullptr ? objectAction->GetActionType() : int32_t(ACT_None);
    // Finishing is for an action that is to be followed by ACT_Clear while the game creature has
    // not switched to it yet. With next ACT_Clear and current ACT_Melee the action finishes; with
    // next ACT_Melee, or with ACT_Clear already current, it is stopped.
    if (action->m_nNextType == ACT_Clear && current != ACT_Clear)
        cre->FinishAction();
    else
        cre->StopAction();
    return true;
}

// Sorts the server's results. A kind 1 entry waits in m_mapDamageWait until OnAction reports the
// matching blow or _TickWaitQueues finds it overdue; other kinds are shown at once. While the
// launcher is in ACT_Lead, kind 1 is also shown at once and the target reacts right here.
bool CPresent::Event_SkillDamageList(int32_t unused, CGameCreature* launcher, void* damageList) {
    (void)unused;
    static const char* const op = "CPresent::Event_SkillDamageList";
    if (launcher == nullptr) return true;
    // The event passes an untyped pointer, and the cast cannot check it: the sender must pass a
    // SkillDamageList.
    const auto* list = static_cast<const SkillDamageList*>(damageList);
    if (!PRESENT_CHECK(list != nullptr, "pvDamageList", op)) return false;
    const auto launcherId = uint32_t(launcher->GetId());
    CPresentCreature* presentLauncher = GetPresentCreature(launcherId);
    if (!PRESENT_CHECK(presentLauncher != nullptr, "pPresentLauncher", op)) return false;
    if (!PRESENT_CHECK(!list->empty(), "!plistDamage->empty()", op)) return false;
    bool ok = true;
    for (const SSkillDamage& entry : *list) {
        // The current tick is stored as the arrival time, from which the longest wait is measured.
        const SDamageShow show{launcherId, entry.dwTargetId, entry.dwFlags, entry.nValue, qv_base::qvNowTick};
        const uint32_t kind = damage_flags::Kind(entry.dwFlags);
        // The launcher may have been removed by an earlier entry's show.
        presentLauncher = GetPresentCreature(launcherId);
        const bool leading = presentLauncher != nullptr && presentLauncher->GetActionType() == ACT_Lead;
        if (kind == 1 && !leading) {
            m_mapDamageWait[entry.dwTargetId].push_back(show);
            continue;
        }
        (void)_SkillDamageShow(show);
        // Only kind 1 makes the target flinch; the other kinds end with their number.
        if (kind != 1) continue;
        CPresentAction* lead = presentLauncher != nullptr ? presentLauncher->GetAction() : nullptr;
        // A lead without its presentation costs only its own hit reaction:
        // the other targets still get their numbers and blood refresh.
        if (!PRESENT_CHECK(lead != nullptr, "pLead", op)) {
            ok = false;
            continue;
        }
        if (CPresentCreature* target = GetPresentCreature(entry.dwTargetId)) {
            if (const SReleaseParam* param = lead->GetReleaseParamOf())
                (void)target->OnAction(launcherId, param, uint16_t(entry.dwFlags & damage_flags::HIT));
        }
    }
    return ok;
}

// Runs when a launcher's blow reaches its target. The order matters: the waiting numbers of this
// blow are shown first, then the target reacts, and a death held back for it comes last.
bool CPresent::OnAction(uint32_t launcherId, const SReleaseParam* releaseParam, const SActionResult& result) {
    static const char* const op = "CPresent::OnAction";
    if (!PRESENT_CHECK(launcherId != 0, "dwLauncherId", op)) return false;
    if (!PRESENT_CHECK(releaseParam != nullptr, "pReleaseParam", op)) return false;
    const auto targetId = uint32_t(result.m_nTargetId);
    CPresentCreature* target = GetPresentCreature(targetId);
    if (target == nullptr) return false;
    // An inactive target gets no reaction, and its waiting results and death are left to
    // _TickWaitQueues.
    if (!target->IsActive()) return true;
    // The hit flag a local action carries is the client's own guess (the
    // user's release rolls its miss before the server has spoken); the
    // server's entry says whether the blow landed, so its flag is shown and
    // the target flinches by it. Without an entry yet, the guess stands.
    uint16_t hitFlags = uint16_t(result.m_cFlags);
    auto waiting = m_mapDamageWait.find(targetId);
    if (waiting != m_mapDamageWait.end()) {
        // Taken out first: a show may add to the queues.
        std::vector<SDamageShow> due;
        std::vector<SDamageShow>& list = waiting->second;
        for (auto it = list.begin(); it != list.end();) {
            // Attacker and sequence must both match, so other blows keep waiting. With entries of
            // sequence 3 and 4 from this launcher and a result of sequence 3, only the first is
            // taken.
            if (it->dwAttackerId == launcherId && damage_flags::Sequence(it->dwFlags) == result.m_cSequence) {
                due.push_back(*it);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        if (!due.empty()) {
            // One landed entry is enough: a miss and a hit of the same blow together give 1, and
            // misses alone give 0, whatever the local guess was.
            const bool landed = std::any_of(due.begin(), due.end(),
                                            [](const SDamageShow& show) { return (show.dwFlags & damage_flags::HIT) != 0; });
            hitFlags = landed ? 1 : 0;
        }
        for (const SDamageShow& show : due) (void)_SkillDamageShow(show);
    }
    // Looked up again because a show may have removed the creature, which would leave the earlier
    // pointer dangling.
    target = GetPresentCreature(targetId);
    if (target == nullptr) return true;
    (void)target->OnAction(launcherId, releaseParam, hitFlags);
    auto death = m_mapDieWait.find(targetId);
    if (death != m_mapDieWait.end()) {
        // Erased before Die, so that nothing Die does can make the iterator stale or find the same
        // death still waiting.
        m_mapDieWait.erase(death);
        (void)target->Die();
    }
    return true;
}

// Shows the results and carries out the deaths whose blow was not reported in time. Overdue
// numbers come before overdue deaths, so a creature whose waits have both run out shows its damage
// first.
void CPresent::_TickWaitQueues() {
    const uint32_t now = qv_base::qvNowTick;
    std::vector<SDamageShow> due;
    for (auto it = m_mapDamageWait.begin(); it != m_mapDamageWait.end();) {
        // Results for a creature that is gone are dropped unseen, as there is no body left to
        // place them over.
        if (GetPresentCreature(it->first) == nullptr) {
            it = m_mapDamageWait.erase(it);
            continue;
        }
        std::vector<SDamageShow>& list = it->second;
        for (auto entry = list.begin(); entry != list.end();) {
            if (IsWaitOver(entry->dwTime, now, DAMAGE_WAIT_MS)) {
                // Collected here and shown after the walk, since a show may add to the queues and
                // upset the iterators. Entries of one target keep their order of arrival.
                due.push_back(*entry);
                entry = list.erase(entry);
            } else {
                ++entry;
            }
        }
        ++it;
    }
    for (const SDamageShow& show : due) (void)_SkillDamageShow(show);
    for (auto it = m_mapDieWait.begin(); it != m_mapDieWait.end();) {
        // The second half of the mapped pair is the tick at which the death began to wait.
        if (!IsWaitOver(it->second.second, now, DIE_WAIT_MS)) {
            ++it;
            continue;
        }
        const uint32_t id = it->first;
        // Taken out before Die, so one wait gives at most one death; for a creature that is
        // already gone just the entry goes.
        it = m_mapDieWait.erase(it);
        if (CPresentCreature* cre = GetPresentCreature(id)) (void)cre->Die();
    }
}

// Floats the message, the number and the hit count of one result, but only when the user or the
// user's combat pet is attacker or target. The blood refresh goes out for other pairs too. Returns
// false without a user, when either creature is missing, or for an invalid kind.
bool CPresent::_SkillDamageShow(const SDamageShow& show) {
    static const char* const op = "CPresent::_SkillDamageShow";
    if (!PRESENT_CHECK(m_pUser != nullptr, "pUser", op)) return false;
    CPresentCreature* target = GetPresentCreature(show.dwTargetId);
    CPresentCreature* attacker = GetPresentCreature(show.dwAttackerId);
    // This return also skips the blood refresh at the end.
    if (target == nullptr || attacker == nullptr) return false;
    const auto userId = uint32_t(m_pUser->GetId());
    const auto petId = uint32_t(m_pUser->GetCombatPetId());
    const bool userIsTarget = show.dwTargetId == userId;
    const bool userIsAttacker = show.dwAttackerId == userId;
    // A pet id of 0 means there is no pet, so it must not match an id of 0 in the result.
    const bool petIsAttacker = petId != 0 && show.dwAttackerId == petId;
    const bool petIsTarget = petId != 0 && show.dwTargetId == petId;
    bool ok = true;
    if (userIsTarget || userIsAttacker || petIsAttacker || petIsTarget) {
        // May be null: the numbers are then dropped, but the critical effect and sound still play.
        IFloatNumberSink* sink = m_pFloatNumbers;
        float pos[3] = {0, 0, 0};
        // Taken once, so that the message, the number and the critical effect share one place.
        target->GetBodyPos(pos, 1.0f, false);
        const uint32_t flags = show.dwFlags;
        SFloatNumber number;

        // The result message.
        number.Reset();
        if ((flags & damage_flags::HIT) == 0) {
            number.strText = GetMessageText("float_msg_miss");
            number.dwColor = 0xFF0000FF;
        } else {
            const uint32_t dodge = damage_flags::Dodge(flags);
            const uint32_t parry = damage_flags::Parry(flags);
            // A dodge takes precedence over a parry. Degree 1 puts the "full" text before the
            // word, 2 shows the word alone and 3 puts the "min" text before it: dodge 0 with parry
            // 3 joins float_msg_min and float_msg_parry. Degree 0 sets no text, so an ordinary hit
            // adds no message.
            const uint32_t degree = dodge != 0 ? dodge : parry;
            const char* what = dodge != 0 ? "float_msg_dodge" : "float_msg_parry";
            if (degree == 1) number.strText = std::string(GetMessageText("float_msg_full")) + GetMessageText(what);
            else if (degree == 2) number.strText = GetMessageText(what);
            else if (degree == 3) number.strText = std::string(GetMessageText("float_msg_min")) + GetMessageText(what);
            number.dwColor = 0xFFFFFF00;
        }
        number.dwKind = userIsTarget ? KIND_SELF_MESSAGE : KIND_TARGET_MESSAGE;
        number.fGlyphWidth = 9.0f;
        number.fGlyphHeight = 12.0f;
        for (int i = 0; i < 3; ++i) number.afPos[i] = pos[i];
        if (!number.strText.empty() && sink != nullptr) (void)sink->AddNumber(number);

        // The damage or healing. A blow the server calls missed shows its
        // miss alone: a number beside it would say it landed.
        if (show.nValue != 0 && (flags & damage_flags::HIT) != 0) {
            // The same object is reused, so the message's text and colour are cleared first and
            // the position has to be filled in again.
            number.Reset();
            for (int i = 0; i < 3; ++i) number.afPos[i] = pos[i];
            const uint32_t kind = damage_flags::Kind(flags);
            // The order of the tests decides. A pet's blow counts as pet damage even when its kind
            // is 2, while a blow against the pet falls through to the target kinds.
            if (userIsTarget) number.dwKind = KIND_SELF_DAMAGE;
            else if (petIsAttacker) number.dwKind = KIND_PET_DAMAGE;
            else if (kind == 2) number.dwKind = KIND_TARGET_PERIODIC;
            else number.dwKind = KIND_TARGET_DAMAGE;
            std::string prefix;
            // Positive values are damage and negative ones healing, and only the user's own carry
            // a sign: 120 shows as "-120" and -50 as "+50" over the user, but as "120" and "50"
            // over others.
            if (userIsTarget) prefix = show.nValue > 0 ? "-" : "+";
            // Widened before the sign is turned, since the smallest 32-bit value has no positive
            // counterpart in 32 bits.
            int64_t value = show.nValue;
            bool shown = true;
            // Tested first, so healing has its own colour whoever receives it and whatever its
            // kind. The kind is checked only for damage to someone other than the user.
            if (value < 0) {
                number.dwColor = 0xFF00FF00;
                value = -value;
            } else if (userIsTarget) {
                number.dwColor = 0xFFFF0000;
            } else if (kind == 1) {
                // A special flag outranks the pet's colour.
                if ((flags & damage_flags::SPECIAL_MASK) != 0) number.dwColor = 0xFFFFFF00;
                else if (petIsAttacker) number.dwColor = 0xFFF26521;
                else number.dwColor = 0xFFFFFFFF;
            } else if (kind == 2 || kind == 3) {
                number.dwColor = 0xFFFFFF00;
            } else {
                // An invalid kind shows no number; the bar still refreshes below.
                PresentProcessError("false", __LINE__, op);
                // Holds back the number with its critical effect; ok being false also suppresses
                // the hit count below and becomes the return value.
                shown = false;
                ok = false;
            }
            if (shown) {
                // Enough for any 64-bit value, which needs at most 20 characters and the
                // terminator.
                char text[32];
                std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
                number.strText = prefix + text;
                // A critical blow adds the burst effect at the body position, a sound at the
                // target's own position and the pop of the number.
                if ((flags & damage_flags::CRITICAL) != 0) {
                    if (m_pScene != nullptr)
                        (void)m_pScene->AddEffect("eff_baoji", false, pos[0], pos[1], pos[2], 0.0f, 1.0f, 0.0f, false);
                    const float* at = target->GetPos();
                    PresentSoundPlayer player = m_pSoundPlayer != nullptr ? m_pSoundPlayer : &PlayEngineSound;
                    player("ActBao.wav", at);
                    number.bPop = true;
                }
                if (sink != nullptr) (void)sink->AddNumber(number);
            }
        }

        // The hit count, to the attacker only.
        const uint32_t hits = damage_flags::HitCount(flags);
        if (ok && hits != 0 && userIsAttacker) {
            // Starts afresh, because the object may still hold the damage number. The count floats
            // over the attacker instead of the target: 3 hits give "3" followed by the
            // float_msg_hits text.
            number.Reset();
            number.dwKind = KIND_HITS;
            number.dwColor = 0xFFFFFF00;
            char text[32];
            std::snprintf(text, sizeof(text), "%u", unsigned(hits));
            number.strText = std::string(text) + GetMessageText("float_msg_hits");
            number.fGlyphWidth = 9.0f;
            number.fGlyphHeight = 12.0f;
            attacker->GetBodyPos(number.afPos, 1.0f, false);
            if (sink != nullptr) (void)sink->AddNumber(number);
        }
    }
    // Sent last and outside the test for user and pet, so that health changes between other
    // creatures are announced as well. The event carries the target's id.
    if (m_pBroadcast != nullptr) m_pBroadcast->SendEvent(&g_evPresentBloodRefresh, int32_t(show.dwTargetId));
    return ok;
}
