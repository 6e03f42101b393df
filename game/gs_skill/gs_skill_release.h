#pragma once
// The lookup of a skill row's release parameters by skill id, and the skill
// operator the shared AI calls. Main thread only.
#include "gs_release_param.h"

#include <cstdint>

// Null for a skill id without a row in the skill table.
const SReleaseParam* FindSkillReleaseParam(int32_t skillId);

class CGameCreature;

// The skill system's operator as the shared AI uses it: the use checks of a
// creature's skill on a target, the start of its release, and its cooldown.
// Installed by the skill system of the running side; none by default.
class ISkillOperator {
public:
    virtual ~ISkillOperator() = default;
    // The skill container's use checks (state, cooldowns, costs, conditions)
    // on the target creature, or on the point when there is none, within range.
    virtual bool CanUseSkill(CGameCreature* caster, uint16_t skillId, CGameCreature* target, float x, float y,
                             uint32_t range) = 0;
    virtual void ReleaseSkill(CGameCreature* caster, uint16_t skillId, CGameCreature* target, float x, float y) = 0;
    // False when the creature has no such skill; else the end of its cooldown (engine clock).
    virtual bool GetCooldownEnd(CGameCreature* caster, uint16_t skillId, uint32_t* end) = 0;
};
void SetSkillOperator(ISkillOperator* op);
ISkillOperator* GetSkillOperator();
