#pragma once
// IItemOwner: what the item rules read and change of the creature that
// carries a container and equipment (its values, counters, money and
// settings). The item library sits below the game objects, so the creature
// side implements this; what the rules ask of the owner's skills and of the
// expression engine is the skill side's (gs_release_skill_side.h). Tests
// implement it with plain fields. Borrowed by the container and the
// equipment; the creature outlives both. Main thread only.
#include <cstdint>
#include <string>

class CGameCreature;
class CItemInstance;
class CItemContainer;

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
    virtual uint32_t GetMoney() const = 0;
    // The amount actually taken.
    virtual uint32_t SubMoney(uint32_t amount, int32_t reason, int32_t detail) = 0;
    virtual uint32_t GetNimbus() const = 0;
    // Directly, without an event.
    virtual void SubNimbus(uint32_t amount) = 0;
    // The container's timers (101 the practice step, 102 the end of a
    // composition): the owner arms them to fire into the container's OnTimer
    // every interval, and kills them. Without a timer service nothing fires.
    virtual void SetContainerTimer(int32_t /*timerId*/, int32_t /*intervalMs*/) {}
    virtual void KillContainerTimer(int32_t /*timerId*/) {}
    // The attribute sync notification switch around a money change.
    virtual void EnableAttribSync(bool) {}

    virtual SItemOwnerAttribs& GetItemAttribs() = 0;
    // Told after the equipment changed GetItemAttribs (the owner then takes
    // the change into its own values).
    virtual void OnItemAttribsChanged() {}

    // Settings: "PkDisableAction", "Ectype_MinRiderLevel", "TrumpNimbusLock".
    virtual int32_t GetPkDisableAction() const = 0;
    virtual int32_t GetEctypeMinRiderLevel() const = 0;
    virtual bool IsTrumpNimbusLock() const = 0;
};
