#pragma once
// CItemOperator_Clt: the client's item operator. It keeps the lock marks of
// bag and equipment slots that windows set while an item is committed to an
// offer or an operation, and carries an item use from the player's click to
// the server and back: the local checks, the target by the item class's
// target kind (or a ground position picked with the item targeting cursor),
// the "vuv_use_a_item" request and, once the server begins the use, the
// item's release run locally for presentation until the server ends it. The
// server decides whether an item is used; the client never applies an item's
// effect itself. The item system owns it from Init to Shutdown. Main thread
// only.
#include "gs_item_container.h"
#include "gs_release_ctrl_clt.h"
#include "gs_skill_release_action.h"

#include <array>
#include <cstdint>

class CGameCreature;
class CGameUser;
class CGameWorld;
class CGsItemClt;
class CItemInstance;

class CItemOperator_Clt final : public ItemOperator {
public:
    static constexpr int32_t RANGE_TOLERANCE = 10000;
    static constexpr int32_t MAX_TARGET_KIND = 12;

    explicit CItemOperator_Clt(CGsItemClt* system);

    // Lock marks of the local user's slots; each change redraws the slot.
    void LockSlot(int32_t bag, int32_t row, int32_t column);
    void UnlockSlot(int32_t bag, int32_t row, int32_t column);
    void UnlockItemSlot(uint32_t runtimeId);
    // True for every position outside the grid's bounds.
    bool IsSlotLocked(int32_t bag, int32_t row, int32_t column) const;
    bool IsEquipLocked(int32_t slot) const;
    // The server's changes of the user's cells: the item replaces the cell's
    // or fills it (false: the bags refuse, the item stays the caller's); a
    // removal deletes the cell's item and clears its lock mark.
    bool SetItemAt(int32_t bag, int32_t row, int32_t column, std::unique_ptr<CItemInstance>& item);
    bool RemoveItemAt(int32_t bag, int32_t row, int32_t column);

    // The player's use of an item; the target may be filled by the caller.
    void RequestUseItem(CItemInstance* item, const SReleaseTarget& target);
    void RequestUseItemById(uint32_t runtimeId, const SReleaseTarget& target);
    // The player's use of a bag item on a creature (kind 1) or at a place
    // (kind 2, at x, y on the ground), as when food is dropped on a pet.
    void UseItemOnTarget(CItemInstance* item, int32_t kind, CGameCreature* target, float x, float y);
    bool CanUseItem(CItemInstance* item);
    bool CheckUse(CItemInstance* item, const SReleaseTarget& target, int32_t rangeTolerance, uint32_t cdTolerance);
    // The local release of a use the server began.
    bool UseItemAt(IItemOwner* user, int32_t bag, int32_t row, int32_t column, const SReleaseTarget* target,
                   int32_t check) override;
    bool UseItemAt(CGameCreature* creature, int32_t bag, int32_t row, int32_t column, const SReleaseTarget& target,
                   bool check);
    bool StopUse(CGameCreature* creature, int32_t reason);
    void RequestStopUse();
    bool RequestEquip(uint32_t runtimeId, int32_t slot);
    void RequestUpdateWeapon(uint32_t runtimeId);
    void RequestStopUpdateWeapon(uint32_t runtimeId);

    // The targeting cursor for the pending item (the system's tick).
    void UpdateTargetCursor();
    // The "Mouse" event while the targeting cursor shows.
    void OnMouse(int32_t kind, int32_t hitType, void* object);

    uint32_t m_PendingItemId = 0;

private:
    CGameUser* User() const;
    CGameCreature* SelectedCreature() const;
    int32_t EvalRadius(const CItemInstance* item, CGameUser* user) const;

    CGsItemClt* m_pSystem;
    std::array<std::array<std::array<uint8_t, 6>, 6>, 16> m_BagLocks{};
    std::array<uint8_t, 13> m_EquipLocks{};
    uint32_t m_dwLastEquipTick = 0;
    bool m_bEquipSent = false;
};

// The target's network form: a kind byte, then three coordinates for kind 2
// or the creature's object id for kinds 1 and 3..12. Reading resolves the id
// through the world (unknown: no creature) and refuses a kind above 12.
bool WriteReleaseTarget(qv_base::QvMemPacket* packet, const SReleaseTarget& target);
bool ReadReleaseTarget(qv_base::QvMemPacket* packet, CGameWorld* world, SReleaseTarget* target);
