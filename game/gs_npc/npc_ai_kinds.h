#pragma once
// The nine kinds of NPC AI, by the AI type name of the NPC's rebirth row:
// fighting monsters, NPCs that never act on their own, underlings that follow
// and defend a boss, town NPCs, a player's companion and fighting pets,
// doors, gatherable plants guarded by their faction and war towers. Each
// overrides only the members of the AI object it changes. Main thread only.
#include "npc_ai.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A fighting NPC: binds its patrol, searches users (and in a dungeon its
// enemies) within view, answers attacks and calls its faction, and helps
// hurt allies with beneficial skills.
class CAIMonster : public CAIObject {
public:
    using CAIObject::CAIObject;
    bool SetOwner(CGameNpc* owner) override;
    bool OnMessage(const SAiMessage& message) override;
    // The farthest enemy within view range (at most view range away).
    CGameCreature* FindTarget() override;
    // The hurt ally of the faction with the lowest heal value.
    CGameCreature* FindAssistTarget() override;
    void RunawayTick() override;
    void PatrolLeave() override;
    void BlastTick() override;

    static constexpr uint32_t RUNAWAY_LIMIT = 30;   // seconds
};

// Records hate from messages but acts only in the states a script puts it in.
class CAINull : public CAIMonster {
public:
    using CAIMonster::CAIMonster;
    void IdleEnter() override {}
    void IdleTick() override {}
    void IdleLeave() override {}
    void CombatEnter() override {}
    void CombatTick() override {}
    void CombatLeave() override {}
    void ReturnEnter() override {}
    void ReturnTick() override {}
    void ReturnLeave() override {}
    CGameCreature* FindTarget() override { return nullptr; }
};

// Follows its boss (the creature it is linked to), fights its boss's and its
// own enemies, and reports the arrival points its rebirth row names.
class CAIUnderling : public CAIMonster {
public:
    using CAIMonster::CAIMonster;
    bool SetOwner(CGameNpc* owner) override;
    bool OnMessage(const SAiMessage& message) override;
    void IdleTick() override;
    void FollowEnter() override;
    void FollowTick() override;
    void CombatEnter() override;
    void CombatTick() override;
    CGameCreature* FindTarget() override;
    const std::vector<std::pair<int32_t, int32_t>>& GetArrivalPoints() const { return m_lstArrival; }

    static constexpr float FOLLOW_NEAR = 30.0f;
    static constexpr float FOLLOW_JUMP = 300.0f;
    static constexpr float BOSS_LEASH = 800.0f;
    static constexpr float HOME_LEASH = 400.0f;
    static constexpr float ARRIVAL_RADIUS = 300.0f;

private:
    std::vector<std::pair<int32_t, int32_t>> m_lstArrival;
};

// A town NPC: patrols, turns to the player who talks to it while patrolling
// and resumes 10 s after the last talk; in a war of its home it fights.
class CAICommonNpc : public CAIObject {
public:
    using CAIObject::CAIObject;
    bool SetOwner(CGameNpc* owner) override;
    bool OnMessage(const SAiMessage& message) override;
    CGameCreature* FindTarget() override;
    void RunawayEnter() override {}
    void RunawayTick() override {}
    void RunawayLeave() override {}
    void FollowEnter() override {}
    void FollowTick() override {}
    void FollowLeave() override {}
    void PatrolEnter() override {}
    void PatrolLeave() override;
    void InteractiveEnter() override;
    void InteractiveTick() override;
    void InteractiveLeave() override;
    int32_t GetInteractionCount() const { return m_nInteractions; }

    static constexpr uint32_t INTERACTIVE_LINGER = 10;   // seconds

private:
    int32_t m_nInteractions = 0;
    uint32_t m_dwLastInteraction = 0;
    bool m_bFacingSaved = false;
    qv_base::QvVector3 m_vSavedFacing{0, 0, 0};
};

// The speed bonus a pet carries from its master's speed.
class CAIPetSpeed {
protected:
    // The pet's speed takes the master's bonus over 100 when it changed.
    void SyncSpeed(CGameCreature* pet, CGameCreature* master);
    void DropSpeed(CGameCreature* pet);
    int32_t m_nSpeedBonus = 0;
};

// A player's companion pet: follows its master and loots the dead it is sent to.
class CAINonCombatantPet : public CAIObject, protected CAIPetSpeed {
public:
    using CAIObject::CAIObject;
    bool SetOwner(CGameNpc* owner) override;
    bool CanTick() override;
    bool OnMessage(const SAiMessage& message) override;
    void IdleTick() override;
    void FollowTick() override;
    void FollowLeave() override;
    void LootTick() override;
    const std::vector<int32_t>& GetLootList() const { return m_lstLoot; }
    int32_t GetSpeedBonus() const { return m_nSpeedBonus; }

    static constexpr float FOLLOW_NEAR = 30.0f;
    static constexpr float FOLLOW_JUMP = 400.0f;
    static constexpr float LOOT_REACH = 80.0f;
    static constexpr int32_t LOOT_STUCK_STEPS = 6;
    static constexpr int32_t LOOT_EFFECT = 2060;

private:
    std::vector<int32_t> m_lstLoot;
};

// A player's fighting pet: follows, fights what its master orders or what
// attacks them, with its pet record's skills.
class CAICombatantPet : public CAIObject, protected CAIPetSpeed {
public:
    using CAIObject::CAIObject;
    bool SetOwner(CGameNpc* owner) override;
    bool CanTick() override;
    bool OnMessage(const SAiMessage& message) override;
    void IdleTick() override;
    void FollowEnter() override;
    void FollowTick() override;
    void FollowLeave() override;
    void CombatTick() override;
    CGameCreature* FindTarget() override;
    void SelectTarget(CGameCreature* target, bool assistOnly) override;
    int32_t GetPetAttackMode() const { return m_nPetAttackMode; }
    bool IsSkillOnly() const { return m_bSkillOnly; }

    static constexpr float FOLLOW_NEAR = 40.0f;
    static constexpr float FOLLOW_JUMP = 400.0f;
    static constexpr float MASTER_LEASH = 800.0f;

private:
    int32_t m_nPetAttackMode = 0;
    bool m_bSkillOnly = false;
};

// A door: closed (Off) until opened (On).
class CAIDoor : public CAIObject {
public:
    using CAIObject::CAIObject;
    bool OnMessage(const SAiMessage& message) override;
    void IdleTick() override;
    void OnEnter() override;
    void OffEnter() override;
};

// A gatherable object: whoever picks or opens it is attacked by its faction.
class CAIPlant : public CAIObject {
public:
    using CAIObject::CAIObject;
    bool OnMessage(const SAiMessage& message) override;
    void IdleEnter() override {}
    void IdleTick() override {}
    void IdleLeave() override {}
};

// A tower that wakes up while its home is at war.
class CAIDefendTower : public CAIObject {
public:
    using CAIObject::CAIObject;
    void IdleTick() override;
    void CombatEnter() override {}
    void CombatTick() override {}
    void CombatLeave() override {}
};

// The AI kind of the type name ("noncombatant_pet", "combatant_pet",
// "common", "monster", "underling", "door", "plant", "defendtower", "null",
// compared whole and case-sensitively); any other name logs "Unknown AI
// Type: %s\n" and makes a null AI. The object keeps the name as its type.
std::unique_ptr<CAIObject> MakeAIKind(const std::string& type, CGameCreature* owner, CGameCreature* master);
