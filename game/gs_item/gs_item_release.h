#pragma once
// The release parameters of an item class, by class id: the lookup the shared
// actions use, answered from the item system's class rows. Main thread only.
#include <cstdint>

struct SReleaseParam;

// Null for a class id without a class.
const SReleaseParam* FindItemReleaseParam(int32_t itemClassId);

class CGameCreature;

// The item system's operator as the shared AI uses it: whether the bags accept
// an item (by runtime id) on a target, its use, and its cooldown. Installed by
// the item system of the running side; none by default.
class IItemOperator {
public:
    virtual ~IItemOperator() = default;
    virtual bool CanUseItem(CGameCreature* user, uint16_t itemId, CGameCreature* target, float x, float y,
                            uint32_t range) = 0;
    virtual void UseItem(CGameCreature* user, uint16_t itemId, CGameCreature* target, float x, float y) = 0;
    // False when the bags no longer hold the item; else the end of its cooldown (engine clock).
    virtual bool GetCooldownEnd(CGameCreature* user, uint16_t itemId, uint32_t* end) = 0;
};
void SetItemOperator(IItemOperator* op);
IItemOperator* GetItemOperator();
