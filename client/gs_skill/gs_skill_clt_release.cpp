// The skill client's side of the release handshake (the server's seven
// release phase events, answered by the casting bar) and its console command.
#include "gs_skill_clt.h"

#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_operator_clt.h"
#include "ui_progress.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

// Passes five of the seven release phases to the casting bar when there is one, handing on the
// kind or, for the playback, the elapsed time; the other two phases change nothing here. The
// console command works on the user's skill container and the operator. It checks the world, the
// verb, the skill id, the user's ownership of the skill and then the target, and each failed check
// prints a line and returns false before the operator is called.
void CGsSkillClt::Event_ReleasePreActBegin(int8_t, int16_t) {}

void CGsSkillClt::Event_ReleasePreActEnd(int8_t kind, int16_t) {
    if (m_pUiProgress) m_pUiProgress->OnServerPreActEnd(kind);
}

void CGsSkillClt::Event_ReleaseLoadingBegin(int8_t kind, int16_t) {
    if (m_pUiProgress) m_pUiProgress->OnServerLoadingBegin(kind);
}

void CGsSkillClt::Event_ReleaseLoadingEnd(int8_t kind, int16_t) {
    if (m_pUiProgress) m_pUiProgress->OnServerLoadingEnd(kind);
}

void CGsSkillClt::Event_ReleaseLaunchBegin(int8_t kind, int16_t) {
    if (m_pUiProgress) m_pUiProgress->OnServerLaunchBegin(kind);
}

void CGsSkillClt::Event_ReleaseLaunchEnd(int8_t, int16_t) {}

// The second word is the pre-act's elapsed milliseconds, 0 to 65535.
void CGsSkillClt::Event_ReleasePrePlayback(int8_t, int16_t, int16_t ms) {
    // Going through uint16_t keeps times above 32767 positive: 40000 ms arrives as -25536 and
    // becomes 40000 again, where a direct widening would pass the negative number on.
    if (m_pUiProgress) m_pUiProgress->OnServerPrePlayback(int32_t(uint16_t(ms)));
}

namespace {

[[gnu::format(printf, 2, 3)]] void Print(const qv_base::SmartPtr<qv_base::QvLog>& output, const char* format, ...) {
    // Longer text is cut to 255 characters plus the terminator.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // The finished line goes through "%s" so that a percent sign in it, say from a typed argument,
    // is not read as a format again.
    if (output) output->Info("%s", line);
    else if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("%s", line);
}

// A missing argument reads as an empty string, so callers can build a std::string or parse the
// result without a null check.
const char* Arg(const qv_base::QvCommandParams* params, int index) {
    if (params == nullptr || index < 0 || index >= params->count || params->params[index] == nullptr) return "";
    return params->params[index];
}

bool ArgInt(const qv_base::QvCommandParams* params, int index, int32_t* out) {
    const char* text = Arg(params, index);
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number: "12x" stops at the x and is refused. Empty text needs its
    // own test, because there the end pointer also rests on the terminator. On failure *out keeps
    // its value.
    if (*text == '\0' || end == nullptr || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
    *out = int32_t(value);
    return true;
}

// The living creature of the user's scene nearest to it that it is hostile to; 0 none.
int32_t NearestHostile(CGameUser* user) {
    CGameScene* scene = user->GetScene();
    if (scene == nullptr) return 0;
    int32_t best = 0;
    float bestDistance = 0.0f;
    for (const auto& [id, creature] : scene->GetCreatures()) {
        if (creature == static_cast<CGameCreature*>(user) || creature->IsDead() || user->GetRelation(id) != 1) continue;
        const float dx = creature->GetPos().x - user->GetPos().x, dy = creature->GetPos().y - user->GetPos().y;
        // The squared distance is enough for comparing: offsets 3 and 4 give 25, offsets 6 and 8
        // give 100.
        const float distance = dx * dx + dy * dy;
        // While best is 0 the first candidate is taken whatever bestDistance holds; on a tie the
        // earlier creature stays.
        if (best == 0 || distance < bestDistance) {
            best = id;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

bool RunSkillCommand(CGsSkillClt* system, const qv_base::QvCommandParams* params,
                     const qv_base::SmartPtr<qv_base::QvLog>& output) {
    CGameUser* user = system != nullptr ? system->GetUser() : nullptr;
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    // A null system leaves skills null, so the test stops before system is dereferenced.
    if (skills == nullptr || system->GetOperator() == nullptr) {
        Print(output, "skill: not in the world\n");
        return false;
    }
    const std::string verb = Arg(params, 0);
    if (verb == "list") {
        for (const auto& [id, skill] : skills->GetSkills()) {
            const CSkillClass* row = skill->GetSkillClass();
            Print(output, "skill %d level %d type %d target %d\n", int(id), int(skill->m_cLevel),
                  row != nullptr ? int(row->SkillType) : 0, row != nullptr ? int(row->m_ReleaseParam.TargetType) : 0);
        }
        return true;
    }
    int32_t skillId = 0;
    if (verb != "use" || !ArgInt(params, 1, &skillId) || skillId <= 0 || skillId > 0xFFFF) {
        Print(output, "skill: use ID [TARGET_ID] | list\n");
        return false;
    }
    if (skills->GetSkill(skillId) == nullptr) {
        Print(output, "skill: the user has no skill %d\n", int(skillId));
        return false;
    }
    int32_t targetId = 0;
    if (params->count > 2 && std::string(Arg(params, 2)) == "near") {
        targetId = NearestHostile(user);
        if (targetId == 0) {
            Print(output, "skill: no hostile creature in view\n");
            return false;
        }
    } else if (params->count > 2) {
        CGameWorld* world = system->GetWorld();
        if (!ArgInt(params, 2, &targetId) || world == nullptr || world->FindCreature(targetId) == nullptr) {
            Print(output, "skill: no creature %s in view\n", Arg(params, 2));
            return false;
        }
    }
    // Cleared first so that the text printed below comes from this use and not from an earlier
    // one.
    skills->ClearError();
    // With a target the use aims at that creature as a creature skill would;
    // without one the skill fills its target by its own rules.
    system->GetOperator()->UseSkill(skillId, targetId != 0 ? 1 : 0, targetId, 0, 0, true);
    const std::string& error = skills->m_strLastError;
    Print(output, "skill %d: used on %d%s%s\n", int(skillId), int(targetId), error.empty() ? "" : ", last check: ",
          error.c_str());
    // True means the use was handed to the operator; a check that failed there shows only in the
    // printed text.
    return true;
}
