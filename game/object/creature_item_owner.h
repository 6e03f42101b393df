#pragma once
// CCreatureItemOwner: a creature as the item rules see their owner
// (IItemOwner). Each creature owns one and gives it to its item container and
// equipment, so owner checks answer from the creature, and what worn
// equipment adds is pushed into the creature's attributes (the "add" parts
// and rates) as it changes and taken back exactly. The settings the rules
// read ("PkDisableAction", "Ectype_MinRiderLevel", "TrumpNimbusLock") are the
// process's, set at start-up. Main thread only.
#include "gs_item_owner.h"

class CGameCreature;

struct SCreatureItemSettings {
    int32_t PkDisableAction = 360;
    int32_t EctypeMinRiderLevel = 0;
    bool TrumpNimbusLock = false;
};
// The item side the skill rules ask in the game: it finds a creature's bags
// and equipment through the creature (registered by the world's start).
class IReleaseItemSide;
IReleaseItemSide* GetCreatureItemSide();

// The settings every creature's item rules read.
void SetCreatureItemSettings(const SCreatureItemSettings& settings);
const SCreatureItemSettings& GetCreatureItemSettings();

class CCreatureItemOwner final : public IItemOwner {
public:
    explicit CCreatureItemOwner(CGameCreature& creature) : m_creature(creature) {}
    CCreatureItemOwner(const CCreatureItemOwner&) = delete;
    CCreatureItemOwner& operator=(const CCreatureItemOwner&) = delete;

    CGameCreature* GetCreature() override { return &m_creature; }
    CItemContainer* GetItemContainer() override;
    int32_t GetObjectId() const override;
    bool IsUser() const override;
    bool IsDead() const override;
    int32_t GetLevel() const override;
    int32_t GetGodLevel() const override;
    int32_t GetParty() const override;
    int32_t GetPkValue() const override;
    int32_t GetHp() const override;
    int32_t GetMaxHp() const override;
    int32_t GetMp() const override;
    int32_t GetMaxMp() const override;
    int32_t GetDungeonId() const override;
    bool IsInDungeon() const override;
    bool IsInBattle() const override;
    int32_t GetItemOpCounter() const override;
    int32_t GetRideCounter() const override;
    bool IsRiding() const override;
    bool IsUseLocked() const override;
    bool ChecksCooldowns() const override;
    bool CanAttack() const override;
    bool CanRangeAttack() const override;
    uint32_t GetBagRentTime() const override { return 0; }
    uint32_t GetMountItemId() const override;
    uint32_t GetMoney() const override;
    uint32_t SubMoney(uint32_t amount, int32_t reason, int32_t detail) override;
    uint32_t GetNimbus() const override;
    void SubNimbus(uint32_t amount) override;
    SItemOwnerAttribs& GetItemAttribs() override { return m_Attribs; }
    void OnItemAttribsChanged() override;
    // Kept as the creature's timers TIMER_ITEM_PRACTICE and TIMER_ITEM_COMPOSE.
    void SetContainerTimer(int32_t timerId, int32_t intervalMs) override;
    void KillContainerTimer(int32_t timerId) override;
    int32_t GetPkDisableAction() const override { return GetCreatureItemSettings().PkDisableAction; }
    int32_t GetEctypeMinRiderLevel() const override { return GetCreatureItemSettings().EctypeMinRiderLevel; }
    bool IsTrumpNimbusLock() const override { return GetCreatureItemSettings().TrumpNimbusLock; }

    // What worn equipment adds now (all zero with nothing worn).
    const SItemOwnerAttribs& GetApplied() const { return m_Applied; }

private:
    CGameCreature& m_creature;
    SItemOwnerAttribs m_Attribs;   // the equipment's running total
    SItemOwnerAttribs m_Applied;   // what the creature's attributes hold of it
};
