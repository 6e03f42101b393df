#pragma once
// IItemOwner: what the item rules read and change of the creature that
// carries a container and equipment. The item library sits below the game
// objects and the skill system, so the creature side implements this (and
// reaches its skill container, expression engine and settings through it);
// tests implement it with plain fields. Borrowed by the container and the
// equipment; the creature outlives both. Main thread only.
#include <cstdint>
#include <string>

namespace qv_base {
class QvExpr;
class QvExprList;
}
class CGameCreature;
class CItemInstance;
class CItemContainer;
struct SReleaseParam;
struct SReleaseTarget;   // of the skill system; passed through only

// The owner's values that equipment adds to and takes back exactly.
struct SItemOwnerAttribs {
    static constexpr int32_t ARMOURS = 7;
    int32_t Armor[ARMOURS] = {};   // 0 physical, 1..5 the elements, 6 unused here
    int32_t Str = 0;
    int32_t Dex = 0;
    int32_t Wit = 0;
    int32_t Con = 0;
    int32_t Dodge = 0;
    int32_t CriticalHit = 0;
    int32_t Parry = 0;
    float DodgeRate = 0;
    float CriticalHitRate = 0;
    float ParryRate = 0;
    int32_t HpRecover = 0;
    int32_t MpRecover = 0;
    int16_t MaxHpRate = 0;
    int32_t AttackDamage = 0;
    float DamageTaken[ARMOURS] = {};
    bool operator==(const SItemOwnerAttribs&) const = default;
};

class IItemOwner {
public:
    virtual ~IItemOwner() = default;

    // The creature the events name (their first argument); may be null in tests.
    virtual CGameCreature* GetCreature() = 0;
    // The owner's bags (the equipment's checks read them); may be null.
    virtual CItemContainer* GetItemContainer() = 0;
    // The object id the item script is told.
    virtual int32_t GetObjectId() const { return 0; }
    virtual bool IsUser() const = 0;
    virtual bool IsDead() const = 0;
    virtual int32_t GetLevel() const = 0;
    virtual int32_t GetGodLevel() const = 0;
    virtual int32_t GetParty() const = 0;
    virtual int32_t GetPkValue() const = 0;
    virtual int32_t GetHp() const = 0;
    virtual int32_t GetMaxHp() const = 0;
    virtual int32_t GetMp() const = 0;
    virtual int32_t GetMaxMp() const = 0;
    virtual int32_t GetDungeonId() const = 0;
    virtual bool IsInDungeon() const = 0;
    virtual bool IsInBattle() const = 0;
    // Positive: free to operate items.
    virtual int32_t GetItemOpCounter() const = 0;
    // Positive: may mount.
    virtual int32_t GetRideCounter() const = 0;
    virtual bool IsRiding() const = 0;
    virtual bool IsUseLocked() const = 0;
    // Whether item cooldowns are checked for this creature.
    virtual bool ChecksCooldowns() const = 0;
    virtual bool CanAttack() const = 0;
    virtual bool CanRangeAttack() const = 0;
    // Seconds clock; 0 when the user has no rented bags.
    virtual uint32_t GetBagRentTime() const = 0;
    virtual uint32_t GetMountItemId() const = 0;
    // False when the item holds the owner's summoned pet.
    virtual bool IsItemFreeOfPet(const CItemInstance* item) const = 0;
    virtual uint32_t GetMoney() const = 0;
    // The amount actually taken.
    virtual uint32_t SubMoney(uint32_t amount, int32_t reason, int32_t detail) = 0;
    virtual uint32_t GetNimbus() const = 0;
    // Directly, without an event.
    virtual void SubNimbus(uint32_t amount) = 0;
    // The attribute sync notification switch around a money change.
    virtual void EnableAttribSync(bool) {}

    // Skills: the one being released (0 none), the public cooldown's end tick.
    virtual bool IsReleasing() const = 0;
    virtual uint32_t GetPublicCooldownEnd() const = 0;
    virtual void SetPublicCooldown(int32_t ms) = 0;
    // -1 without the skill.
    virtual int32_t GetSkillLevel(int32_t skillId) const = 0;
    // A skill an equipped item gives; taking back lowers its source count.
    virtual void AddItemSkill(int32_t skillId, int32_t level) = 0;
    virtual void RemoveItemSkill(int32_t skillId) = 0;

    virtual SItemOwnerAttribs& GetItemAttribs() = 0;

    // Runs an expression with the owner as self and the item as the current
    // item; false when it fails (the result then is 0).
    virtual bool RunItemExpr(qv_base::QvExpr* expr, CItemInstance* item, uint32_t param, int32_t* result) = 0;
    virtual void RunItemExprList(qv_base::QvExprList* list, CItemInstance* item, uint32_t param) = 0;
    // 1 true, 0 false (error: the condition's text), -1 failed (error: the
    // expression manager's text).
    virtual int32_t CheckCondition(qv_base::QvExpr* expr, CItemInstance* item, std::string* error) = 0;
    // The release target check of the skill system for an item use.
    virtual bool CheckReleaseTarget(const SReleaseParam& param, const SReleaseTarget* target, int32_t range,
                                    int32_t rangeTolerance, std::string* error) = 0;
    // The target an ended item use reports (kind 0 without a release).
    virtual const SReleaseTarget* GetUseEndTarget() = 0;

    // Settings: "PkDisableAction", "Ectype_MinRiderLevel", "TrumpNimbusLock".
    virtual int32_t GetPkDisableAction() const = 0;
    virtual int32_t GetEctypeMinRiderLevel() const = 0;
    virtual bool IsTrumpNimbusLock() const = 0;
};
