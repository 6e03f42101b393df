#pragma once
// ISkillHost: what the skill rules ask of the creatures, the world and the
// expression engine that live above this library (what they ask of the items
// is the item side's, gs_release_item_side.h). The game layer installs one at
// start-up (SetSkillHost); tests install a fake. Every answer has a neutral
// default, so a host overrides only what its side has. Creatures are opaque
// here. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QvExpr;
class QvExprList;
}  // namespace qv_base

class CGameCreature;
class CReleaseAction;
class CSkillContainer;
struct SItemCompose;
struct SReleaseDamage;
struct SReleaseTarget;

class ISkillHost {
public:
    virtual ~ISkillHost() = default;

    // Creatures.
    virtual int32_t GetObjectId(const CGameCreature*) const { return 0; }
    virtual CGameCreature* FindCreature(int32_t) const { return nullptr; }
    virtual CSkillContainer* GetSkills(CGameCreature*) const { return nullptr; }
    virtual int32_t GetLevel(const CGameCreature*) const { return 1; }
    virtual int32_t GetAttackLevel(const CGameCreature*) const { return 1; }
    // Master of a pet, else the creature its owner reference names; 0 for none.
    virtual int32_t GetResponsibleId(const CGameCreature*) const { return 0; }
    virtual bool IsDead(const CGameCreature*) const { return false; }
    virtual int32_t GetHp(const CGameCreature*) const { return 1; }
    virtual int32_t GetMp(const CGameCreature*) const { return 0; }
    virtual int32_t GetEnergy(const CGameCreature*) const { return 0; }
    // School 1 or 2 and users' pets pay with energy, all others with mana.
    virtual bool PaysWithEnergy(const CGameCreature*) const { return false; }
    virtual bool IsUser(const CGameCreature*) const { return false; }
    virtual bool IsUserPet(const CGameCreature*) const { return false; }
    // An NPC or a user's pet (their skill 1 is the normal attack).
    virtual bool IsNpcOrUserPet(const CGameCreature*) const { return false; }
    virtual bool IsCooldownEnabled(const CGameCreature*) const { return true; }
    virtual bool CanAttack(const CGameCreature*) const { return true; }
    virtual bool CanRangeAttack(const CGameCreature*) const { return true; }
    virtual bool IsInDungeon(const CGameCreature*) const { return false; }
    virtual int32_t GetPkValue(const CGameCreature*) const { return 0; }
    // ms between normal attacks ((base + bonus) x percent / 100, in whole seconds x 1000).
    virtual uint32_t GetNormalAttackCooldown(const CGameCreature*) const { return 1000; }
    // The attack range of an NPC's row when skillId is its basic attack (its
    // weapon type); -1 otherwise.
    virtual int32_t GetNpcBasicAttackRange(const CGameCreature*, int32_t /*skillId*/) const { return -1; }
    // The movability and attackability steps of a hold; true when the owner's
    // attack, range-attack or move counter is then 0 or 1.
    virtual bool AddHoldStep(CGameCreature*, bool) { return false; }
    virtual void ClearRideItem(CGameCreature*) {}

    // Targets. Relation 1 hostile, 2 friendly.
    virtual int32_t GetRelation(const CGameCreature* /*caster*/, int32_t /*targetId*/) const { return 0; }
    // Never a target of a release with Benefit 2: a non-combatant pet, an
    // inactive NPC, a door or a flag.
    virtual bool IsNeverAnyTarget(const CGameCreature*) const { return false; }
    // A user whose active flag is clear.
    virtual bool IsInactiveUser(const CGameCreature*) const { return false; }
    virtual void GetPosition(const CGameCreature*, float* xyz) const { xyz[0] = xyz[1] = xyz[2] = 0; }
    virtual float GetModelRadius(const CGameCreature*) const { return 0; }
    virtual int32_t GetCreatureType(const CGameCreature*) const { return 0; }
    // Target kinds 10 master, 11 combat pet, 12 non-combat pet.
    virtual CGameCreature* GetCompanion(CGameCreature*, int32_t /*kind*/) const { return nullptr; }
    // The PK rule's questions: the owner of a pet (else the creature itself),
    // duel partners, a protected area (PK area kind 1, the second ectype field
    // or a guild territory), an ectype, a war area at war time.
    virtual CGameCreature* GetOwnerCreature(CGameCreature* creature) const { return creature; }
    virtual bool IsDuelPartner(const CGameCreature*, const CGameCreature*) const { return false; }
    virtual bool IsInProtectedArea(const CGameCreature*) const { return false; }
    virtual bool IsInEctype(const CGameCreature*) const { return false; }
    virtual bool IsInWarTimeArea(const CGameCreature*) const { return false; }
    // The scene's area query around (x, y): at most max creatures (never more
    // than 50) into out, without excluded; the count.
    virtual int32_t GetCreaturesAround(CGameCreature* /*caster*/, int32_t /*x*/, int32_t /*y*/, CGameCreature** /*out*/,
                                       int32_t /*max*/, int32_t /*radius*/, CGameCreature* /*excluded*/) {
        return 0;
    }
    // OnAttack / OnBeAttacked, and entering battle when asked.
    virtual void MakeHostile(CGameCreature* /*caster*/, CGameCreature* /*target*/, bool /*enterBattle*/) {}

    // Compose recipes (rows of the compose table): by id, and a row's ID and NeedSkill.
    virtual const SItemCompose* FindRecipe(int32_t) const { return nullptr; }
    virtual int32_t GetRecipeId(const SItemCompose*) const { return 0; }
    virtual int32_t GetRecipeNeedSkill(const SItemCompose*) const { return 0; }

    // Expressions. Eval gives false for a failed evaluation; a value is bool
    // 0/1, an integer or a real. RunList evaluates a list (removal mode when
    // asked); its failures are the engine's business.
    virtual bool Eval(qv_base::QvExpr*, CGameCreature* /*self*/, const SReleaseTarget* /*target*/,
                      CReleaseAction* /*release*/, double* /*value*/) {
        return false;
    }
    virtual void RunList(qv_base::QvExprList*, CGameCreature* /*self*/, const SReleaseTarget* /*target*/,
                         bool /*removal*/, CReleaseAction* /*release*/) {}
    virtual std::string GetExprErrorText() const { return {}; }
    // Appends the damage entries of the last run.
    virtual void TakeDamages(std::vector<SReleaseDamage>&) {}
    // The condition's own text, at most 1023 characters.
    virtual std::string GetConditionText(qv_base::QvExpr*) const { return {}; }
    // The language text of a message key; the key itself without one.
    virtual std::string GetMessageText(const char* key) const { return key; }
    // The text of a key formatted with one number.
    virtual std::string FormatMessage(const char* key, int32_t value) const {
        return std::string(key) + " " + std::to_string(value);
    }
};

// A value truncated toward zero and kept in the int32 range (NaN gives 0).
inline int32_t SkillTruncate(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

// Never null: a neutral host until one is installed.
ISkillHost& GetSkillHost();
// Borrowed; null goes back to the neutral host.
void SetSkillHost(ISkillHost* host);
