// The pose rules of a presentation creature, its pose notifications and its death.
#include "present_creature.h"

#include "game_creature.h"
#include "present_action.h"
#include "present_log.h"
#include "present_tables.h"
#include "present_weapon.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_math.h"
#include "res_model.h"

#include <cstdio>
#include <cstring>

namespace {

// A null text never matches, while an empty prefix matches every non-null text; StopPose and
// IsCurPose inherit both rules.
bool StartsWith(const char* text, const char* prefix) {
    return text != nullptr && strncmp(text, prefix, strlen(prefix)) == 0;
}

bool IsRidePose(const std::string& name) {
    for (const auto& [model, info] : g_mapRideInfo) {
        (void)model;
        // Rows with no ride pose are skipped, so an empty name is never taken for one.
        if (!info.strRidePose.empty() && info.strRidePose == name) return true;
    }
    return false;
}

}  // namespace

bool CPresentCreature::GetRealPoseName(std::string& name) {
    (void)name;
    // The name is left as it is, so callers go on with the pose they asked for; they treat false
    // as failure and an emptied name as nothing to play.
    return true;
}

// True also covers requests that are deliberately dropped, such as "wait" on a dead creature;
// false means a failed check, an unresolved name or a pose the graph lacks. A true result is
// therefore no proof that a pose started.
bool CPresentCreature::PlayPose(const char* name, bool loop, float speed, bool keep) {
    static const char* const op = "CPresentCreature::PlayPose";
    if (!PRESENT_CHECK(name != nullptr, "pcszName", op)) return false;
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op)) return false;
    if (!PRESENT_CHECK(m_pModel != nullptr, "m_pModel", op)) return false;
    if (m_pGameCre == nullptr || !m_pData) return true;
    if (name[0] == '\0') return true;
    const bool dead = m_pData->IsDead();
    std::string pose = name;
    if (pose == "wait" && dead) return true;

    const char* mountPose = nullptr;
    if (pose == "wait") {
        const uint32_t now = qv_base::qvNowSeconds;
        // The timer restarts before the draw, so a draw that keeps "wait", or a variant the graph
        // lacks, still uses up the interval.
        if (now - m_tLastIdleVariant > IDLE_VARIANT_SECONDS) {
            m_tLastIdleVariant = now;
            const int32_t r = qv_base::qvmRandRange(int32_t(m_pModel->waitingPoseCount) + 1, 0);
            if (r == 1) {
                pose = "waiting";
            } else if (r == 2) {
                pose = "waiting01";
            }
            if (pose != "wait" && !m_pGraph->HasPose(pose.c_str())) pose = "wait";
        }
        // The mount knows just two idle forms here: a rider's "waiting01" becomes "waiting" on the
        // mount.
        if (m_pRideGraph) mountPose = pose == "wait" ? "wait" : "waiting";
    } else if (pose == "walk") {
        if (m_pRideGraph) mountPose = "walk";
    } else if (pose == "dead" && !dead) {
        // The data says the creature lives, so a request for "dead" resets the death state instead
        // of laying it down.
        m_nDeathState = DEATH_ALIVE;
        return true;
    }

    // With a mount pose chosen, only the mount's graph moves: the rider's graph is left alone and
    // the name is not resolved, but the weapons and the kept pose below still get it.
    if (mountPose != nullptr) {
        if (strcmp(m_pRideGraph->GetCurrentPose(), mountPose) != 0) (void)m_pRideGraph->PlayPose(mountPose, loop, speed);
    } else {
        if (!GetRealPoseName(pose)) return false;
        if (pose.empty()) return true;
        // A mounted creature accepts only poses listed in the ride table; others are dropped
        // before the weapons or the kept pose see them.
        if (m_pRideGraph && !IsRidePose(pose)) return true;
        if (!m_pGraph->HasPose(pose.c_str())) return false;
        // A dying creature is not interrupted.
        if (StartsWith(m_pGraph->GetCurrentPose(), "die")) return true;
        // A pose already playing is not restarted, so repeated requests do not throw it back to
        // its first frame.
        if (pose != m_pGraph->GetCurrentPose()) (void)m_pGraph->PlayPose(pose.c_str(), loop, speed);
    }
    for (auto& weapon : m_apWeapon) {
        if (weapon) weapon->OnPlayPose(pose.c_str(), loop, speed);
    }
    if (keep) {
        m_strKeepPose = pose;
        m_fKeepSpeed = speed;
        // Zero clears the length an earlier PlayPoseInTime may have kept; this pose is kept by its
        // speed.
        m_nKeepDuration = 0;
        m_bKeepLoop = loop ? 1 : 0;
    }
    return true;
}

// Plays a pose within a time limit. The idle variants and the dying check of PlayPose do not apply
// here, and a mounted creature ignores the request with true.
bool CPresentCreature::PlayPoseInTime(const char* name, int32_t durationMs, bool loop, bool keep) {
    static const char* const op = "CPresentCreature::PlayPoseInTime";
    if (!PRESENT_CHECK(name != nullptr, "pcszName", op)) return false;
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op)) return false;
    if (!PRESENT_CHECK(m_pModel != nullptr, "m_pModel", op)) return false;
    if (m_pGameCre == nullptr || m_pRideGraph) return true;
    std::string pose = name;
    if (!GetRealPoseName(pose)) return false;
    if (pose.empty()) return true;
    int32_t first = 0;
    int32_t last = 0;
    if (!m_pGraph->HasPose(pose.c_str()) || !m_pGraph->GetPoseFrames(pose.c_str(), &first, &last)) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Info("The model %u has no pose %s.\n", unsigned(m_pModel->id), pose.c_str());
        return false;
    }
    // Frames run at 30 a second, so a pose can be shortened but not stretched: frames 0 to 45 last
    // 1500 ms, a request for 2000 gives 1500 and one for 1000 stays 1000.
    const int32_t natural = int32_t(float(last - first) / 30.0f * 1000.0f);
    const int32_t duration = durationMs < natural ? durationMs : natural;
    // The graph takes an unsigned length, so a negative one is raised to zero instead of wrapping
    // to a huge value.
    if (pose != m_pGraph->GetCurrentPose())
        (void)m_pGraph->PlayPoseInTime(pose.c_str(), uint32_t(duration > 0 ? duration : 0), loop);
    for (auto& weapon : m_apWeapon) {
        if (weapon) weapon->OnPlayPoseInTime(pose.c_str(), duration, loop);
    }
    if (keep) {
        m_strKeepPose = pose;
        m_nKeepDuration = duration;
        m_bKeepLoop = loop ? 1 : 0;
    }
    return true;
}

bool CPresentCreature::StopPose(const char* name) {
    static const char* const op = "CPresentCreature::StopPose";
    if (!PRESENT_CHECK(name != nullptr, "pcszName", op)) return false;
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op)) return false;
    // The name is matched as a prefix: "walk" also stops "walk_bow", and an empty name stops
    // whatever plays. If nothing matches, the kept pose stays too.
    if (m_pGameCre == nullptr || !IsCurPose(name)) return true;
    (m_pRideGraph ? m_pRideGraph : m_pGraph)->StopPose();
    ClearLoopPose(name);
    for (auto& weapon : m_apWeapon) {
        if (weapon) weapon->OnStopPose(name);
    }
    return true;
}

bool CPresentCreature::IsCurPose(const char* name) const {
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", "CPresentCreature::IsCurPose")) return false;
    if (name == nullptr) return false;
    // While mounted, the mount's pose counts as the creature's current one, matching the graph
    // that StopPose stops.
    const char* current = (m_pRideGraph ? m_pRideGraph : m_pGraph)->GetCurrentPose();
    return current != nullptr && current[0] != '\0' && StartsWith(current, name);
}

bool CPresentCreature::ClearLoopPose(const char* name) {
    // A null or empty name forgets any kept pose; otherwise only one that begins with the name is
    // forgotten.
    if (name == nullptr || name[0] == '\0' || StartsWith(m_strKeepPose.c_str(), name)) {
        m_strKeepPose.clear();
        m_nKeepDuration = 0;
    }
    return true;
}

void CPresentCreature::SetWaitState(bool fight, bool peace, bool playWait) {
    m_bFightWait = fight ? 1 : 0;
    m_bPeaceWait = peace ? 1 : 0;
    // Going through PlayPose means a dead creature stores the new flags but keeps its pose.
    if (playWait) PlayPose("wait", false, 1.0f, false);
}

bool CPresentCreature::Die() {
    // The state must be set before the pose plays, because OnPoseFinished continues the death only
    // from DEATH_DYING on.
    m_nDeathState = DEATH_DYING;
    PlayPose("die", false, 1.0f, false);
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        broadcast->SendEvent(&g_evPresentBloodRefresh, int32_t(m_dwCreatureId));
        broadcast->SendEvent(&g_evPresentDie, int32_t(m_dwCreatureId));
    }
    return true;
}

bool CPresentCreature::Revive() {
    m_nDeathState = DEATH_ALIVE;
    RemoveEffectsByFlag(SPresentEffect::FLAG_HIT);
    if (m_pGraph) {
        std::string wait = "wait";
        // The graph is driven directly because PlayPose would drop "wait" while the data still
        // says dead or a "die" pose is current.
        if (GetRealPoseName(wait) && !wait.empty()) (void)m_pGraph->PlayPose(wait.c_str(), false, 1.0f);
    }
    return true;
}

// ---- Notifications of the model's graph

void CPresentCreature::OnPoseBegin(const char* pose) {
    if (pose == nullptr) return;
    for (auto& weapon : m_apWeapon) {
        if (weapon) weapon->OnOwnerPoseBegin(pose);
    }
    if (m_pAction) m_pAction->OnPoseBegin(pose);
}

void CPresentCreature::OnPoseFinished(const char* pose) {
    if (pose == nullptr) return;
    // Only a dying creature goes on to its dead pose or model: a "die" pose
    // that ends on a living one (an action's pose) must not start the death,
    // which on a vanishing model would replay "die" for ever.
    if (StartsWith(pose, "die") && m_nDeathState >= DEATH_DYING) {
        // Vanish type 4 stops at DEATH_WAIT_MODEL and plays no "dead" pose here; once the state
        // has reached DEATH_DEAD, a later "die" ends in "dead" like any other.
        if (m_pModel != nullptr && m_pModel->vanishType == 4 && m_nDeathState < DEATH_DEAD) {
            m_nDeathState = DEATH_WAIT_MODEL;
        } else {
            // Set before the call, since PlayPose puts the state back to DEATH_ALIVE when the data
            // says the creature lives; the reverse order would overwrite that.
            m_nDeathState = DEATH_DEAD;
            PlayPose("dead", true, 1.0f, false);
        }
    }
    for (auto& weapon : m_apWeapon) {
        if (weapon) weapon->OnOwnerPoseFinished(pose);
    }
    if (m_pAction) m_pAction->OnPoseFinished(pose);
}

void CPresentCreature::OnPoseEvent(const char* pose, const char* poseEvent) {
    if (pose == nullptr || poseEvent == nullptr) return;
    // The event's name and its parameter text are one string: "spawn <effect> <number>".
    if (StartsWith(poseEvent, "spawn") && (poseEvent[5] == ' ' || poseEvent[5] == '\0')) {
        // One byte more than the 1023 characters the scan below may store, leaving room for the
        // terminator.
        char effect[1024] = {};
        int number = 0;
        // Both fields are required: "spawn fire 1" adds "fire" at "root", "spawn fire 0" adds it
        // with no bone name, and "spawn fire" adds nothing.
        if (sscanf(poseEvent + 5, "%1023s %d", effect, &number) == 2)
            AddEffect(effect, false, number != 0 ? "root" : nullptr, SPresentEffect::FLAG_HIT, true);
    }
    // Spawn events are passed on as well, with their full text.
    for (auto& weapon : m_apWeapon) {
        if (weapon) weapon->OnOwnerPoseEvent(pose, poseEvent);
    }
    if (m_pAction) m_pAction->OnPoseEvent(pose, poseEvent);
}

void CPresentCreature::OnPoseChange(const char* oldPose, const char* newPose) {
    if (oldPose == nullptr || newPose == nullptr) return;
    for (auto& weapon : m_apWeapon) {
        if (weapon) weapon->OnOwnerPoseChange(oldPose, newPose);
    }
    if (m_pAction) m_pAction->OnPoseChange(oldPose, newPose);
    // This runs after the weapons and the action were told, so a FLAG_POSE effect they add to this
    // creature during those calls is removed too.
    RemoveEffectsByFlag(SPresentEffect::FLAG_POSE);
    m_dwPoseChangeTime = qv_base::qvNowTick;
    m_bPoseChanged = true;
}
