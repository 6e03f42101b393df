#pragma once
// CSkillOperator_Clt: the road from the player's wish to use a skill to a
// running release. A use fills its target by the skill's target type, passes
// the client's checks and goes to the user's AI as an attack command; the AI
// walks into range and calls back (the ISkillOperator part), which starts the
// local release. A use that cannot start now is queued in the user
// operation's action cache. The skill system owns it and installs it as the
// shared AI's operator. Main thread only.
#include "game_object.h"
#include "gs_skill_release.h"
#include "gs_skill_release_action.h"

#include <cstdint>

class CEffectInstance;
class CGameCreature;
class CGameUser;
class CGsSkillClt;
class CSkillInstance;

class CSkillOperator_Clt : public CGameObject, public ISkillOperator {
    QV_OBJECT_DECLARE(CSkillOperator_Clt)

public:
    // No skill is released this soon after an item-use request.
    static constexpr uint32_t ITEM_USE_GUARD_MS = 500;
    // The range tolerance of both callers of CheckUseSkill.
    static constexpr int32_t RANGE_TOLERANCE = 10000;
    static constexpr int32_t CURSOR_GROUND = 7;
    static constexpr int32_t CURSOR_PICK_CREATURE = 14;
    static constexpr int32_t AI_ATTACK = 1;
    // Blocking bits of the walk cells a skill cannot be used across.
    static constexpr uint8_t LINE_MASK = 34;

    // Only the system constructs it; the class registry never makes one.
    explicit CSkillOperator_Clt(CGsSkillClt* system = nullptr);
    ~CSkillOperator_Clt() override;

    // A use of the local user's skill; always 0. The target comes as four
    // words: the kind, then the creature's object id (creature kinds) or the
    // position's x, y and z as float bits (kind 2). direct is true for every
    // use the player asks for, false for the automatic ones.
    int UseSkill(int32_t skillId, int32_t kind, int32_t value1, int32_t value2, int32_t value3, bool direct);
    void DoUseSkill(CSkillInstance* skill, SReleaseTarget target, bool direct);
    // The client's use checks; on failure the reason is the user's skill
    // container's last error text.
    bool CheckUseSkill(CSkillInstance* skill, const SReleaseTarget& target, int32_t rangeTolerance, int32_t extra);
    // Whether the skill could be used now at all (no target needed).
    bool CheckPrecondition(CSkillInstance* skill);
    // Whether the user's PK mode allows a harmful creature skill on the creature.
    bool CheckTargetRelation(const SReleaseParam* param, CGameCreature* creature);
    // Creates and starts the release. False for a refusal the AI drops; true
    // for a started release and for a failed check that was reported.
    bool ReleaseSkill(CGameCreature* creature, int32_t skillId, const SReleaseTarget& target, bool check,
                      int32_t reserved);
    bool BreakSkillUse(CGameCreature* creature, int32_t reason);
    void SendStopUseSkill();
    void OnEffectRemoved(CGameCreature* creature, int32_t effectId);
    // The local copy of an effect's release, and the riding mark of a ride effect.
    bool StartEffectRelease(CGameCreature* creature, CEffectInstance* effect);

    // The shared AI's attack command.
    bool CanUseSkill(CGameCreature* caster, uint16_t skillId, CGameCreature* target, float x, float y,
                     uint32_t range) override;
    void ReleaseSkill(CGameCreature* caster, uint16_t skillId, CGameCreature* target, float x, float y) override;
    bool GetCooldownEnd(CGameCreature* caster, uint16_t skillId, uint32_t* end) override;

    // The skill waiting for a click on the ground (ground cursor up); 0 none.
    int32_t m_nGroundSkillId = 0;
    // The beneficial skill waiting for a click on a creature; 0 none.
    int32_t m_nPickTargetSkillId = 0;

private:
    enum class EFill { Use, Stop };
    // Fills the target by the skill's target type. forUse: the player's use
    // (the Alt key and the beneficial-skill rule count, and a ground skill
    // waits for its cooldown).
    EFill FillTarget(CSkillInstance* skill, SReleaseTarget& target, bool forUse);
    CGameUser* User() const;
    CGameCreature* SelectedCreature() const;
    void ShowLastError(const std::string& text);
    void QueueNormalAttack(CGameUser* user, int32_t targetId);
    bool IsLineOfSightClear(CGameUser* user, const SReleaseTarget& target) const;

    CGsSkillClt* m_pSystem;
};
