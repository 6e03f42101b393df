#pragma once
// IReleaseSkillSide: what the item rules ask of a creature's skills and of the
// expression engine (equipment conditions and actions, item-use checks, trump
// talents as skills, the pet system's hold on an item). The game registers its
// answer at start-up (SetReleaseSkillSide); until then a neutral side answers:
// not releasing, no skills, expressions that cannot run (a condition then
// refuses), any target and any item allowed. Creatures and items are opaque
// here. Main thread only.
#include <cstdint>
#include <string>

namespace qv_base {
class QvExpr;
class QvExprList;
}  // namespace qv_base

class CGameCreature;
class CItemInstance;
struct SReleaseParam;
struct SReleaseTarget;   // of the skill system; passed through only

class IReleaseSkillSide {
public:
    virtual ~IReleaseSkillSide() = default;

    // The creature runs a release (a skill, an effect or an item) or a skill use.
    virtual bool IsReleasing(const CGameCreature*) const { return false; }
    // The end tick of the public cooldown (0 none), and a new one of ms from now.
    virtual uint32_t GetPublicCDEnd(const CGameCreature*) const { return 0; }
    virtual void SetPublicCD(CGameCreature*, int32_t /*ms*/) {}
    // -1 without the skill.
    virtual int32_t GetSkillLevel(const CGameCreature*, int32_t /*skillId*/) const { return -1; }
    // A skill an equipped item gives: a new instance of that id and level
    // joins the creature's skills as an unsaved source (false without a row);
    // taking it back lowers that source.
    virtual bool AddSkill(CGameCreature*, int32_t /*skillId*/, int32_t /*level*/) { return false; }
    virtual void RemoveSkill(CGameCreature*, int32_t /*skillId*/) {}

    // An expression with the creature as self and the item as the current
    // item; false when it cannot run (the result then is 0).
    virtual bool RunExprFor(qv_base::QvExpr*, CGameCreature*, CItemInstance*, uint32_t /*param*/, int32_t* result) {
        *result = 0;
        return false;
    }
    // An action list the same way; param 1 takes the actions back.
    virtual void RunExprListFor(qv_base::QvExprList*, CGameCreature*, CItemInstance*, uint32_t /*param*/) {}
    // 1 true, 0 false (error: the condition's text), -1 failed (error: the
    // engine's text).
    virtual int32_t CheckCondition(qv_base::QvExpr*, CGameCreature*, CItemInstance*, std::string* error) {
        *error = "no expression engine";
        return -1;
    }
    // The release target check of the skill system for an item use.
    virtual bool CheckReleaseTarget(CGameCreature*, const SReleaseParam&, const SReleaseTarget*, int32_t /*range*/,
                                    int32_t /*rangeTolerance*/, std::string* /*error*/) {
        return true;
    }
    // The target an ended item use reports: the creature's release's ended
    // target, else its target; null (kind 0) without a release.
    virtual const SReleaseTarget* GetUseEndTarget(CGameCreature*) { return nullptr; }
    // False when the item holds the creature's summoned pet.
    virtual bool IsItemFree(const CGameCreature*, const CItemInstance*) const { return true; }
};

// Never null: a neutral side until one is registered.
IReleaseSkillSide& GetReleaseSkillSide();
// Borrowed; null goes back to the neutral side.
void SetReleaseSkillSide(IReleaseSkillSide* side);
