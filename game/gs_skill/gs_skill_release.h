#pragma once
// Release parameters of a skill or an item (the fields the shared actions and
// AI read), and the lookup of a skill class's parameters by skill id. The
// skill system fills the lookup as it loads its skill classes. Main thread only.
#include <cstdint>

struct SReleaseParam {
    int32_t PoseTime = 0;       // ms that a release pose lasts
    int32_t TargetRange = 0;    // range of the skill
    int32_t graph_Param2 = 0;   // movement of a melee release: 0 none, 6 jump, 7 dash
};

// Null for a skill id without a class.
const SReleaseParam* FindSkillReleaseParam(int32_t skillId);
// Registers (or with null removes) the parameters of a skill class; not owned.
void SetSkillReleaseParam(int32_t skillId, const SReleaseParam* param);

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
