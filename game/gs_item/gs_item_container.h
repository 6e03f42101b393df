#pragma once
// CItemContainer: a creature's bags with what the item rules keep beside
// them: the owner, item cooldowns, the item in use, one trump practice and
// one composition, and the last error text of a check. Its bag hooks raise
// the local bag events; it stores itself in the user record ("item",
// "itemcd"), answers the trade, sale and rent questions and carries the item
// checks and operations (use, compose, decompose, identify, fuse, practice,
// gems, enchantment, smithing). The owner's values come through IItemOwner;
// the clocks through an injectable QvClock (the engine's values without one).
// Timers 101 (practice step) and 102 (end of composition) are armed by the
// side that runs them (SetTimer); the owner keeps them and delivers them to
// OnTimer. Main thread only.
#include "gs_item_bag.h"
#include "gs_item_owner.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvClock;
class QvDict;
class QvMemPacket;
}
class CGameSystemImp;
class CCreatureEquipments;
struct SReleaseTarget;   // of the skill system; passed through only

class CItemContainer : public CItemBags {
public:
    static constexpr int32_t TIMER_PRACTICE = 101;
    static constexpr int32_t TIMER_COMPOSE = 102;
    static constexpr uint8_t RECORD_VERSION = 1;

    // Without bags: the record or the network form fills them.
    CItemContainer(CGameSystemImp* itemSystem, CGameCreature* owner);
    // With the default bags of a new character.
    explicit CItemContainer(IItemOwner* owner);
    ~CItemContainer() override;

    // A normal and a task bag of 5 x 6 (every bag before is removed).
    void InitDefaultBags();
    void SetOwnerRules(IItemOwner* owner) { m_pRules = owner; }
    IItemOwner* GetOwnerRules() const { return m_pRules; }
    void SetEquipments(CCreatureEquipments* equipments) { m_pEquipments = equipments; }
    // Null: the engine's qvNowTick and the item system's seconds.
    void SetClock(const qv_base::QvClock* clock) { m_pClock = clock; }
    uint32_t GetTick() const;
    uint32_t GetSeconds() const;
    CGameCreature* GetOwner() const;
    CGameSystemImp* GetSystem() const { return m_pSystem; }
    // The owner joined a world: its "item" system.
    void SetSystem(CGameSystemImp* system) { m_pSystem = system; }
    const std::string& GetLastError() const { return m_LastError; }
    const std::string& GetPracticeError() const { return m_PracticeError; }

    // Hooks: each raises its bag event.
    bool CanAddItem(CItemInstance* item) override;
    void OnItemUpdate(int32_t bag, int32_t row, int32_t column, int32_t change, int32_t reason) override;
    void OnItemExchangeGrid(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2,
                            int32_t column2) override;
    void OnItemBeforeRemove(CItemInstance* item, int32_t bag, int32_t row, int32_t column, int32_t reason) override;
    void OnItemRemoved(int32_t bag, int32_t row, int32_t column, uint64_t guid, int32_t classId,
                       int32_t reason) override;
    void OnItemBeforeAdd(CItemInstance* item, int32_t bag, int32_t row, int32_t column, int32_t reason) override;
    void OnItemAdded(CItemInstance* item, int32_t bag, int32_t row, int32_t column, int32_t reason) override;
    virtual void OnItemLevelUp(int32_t bag, int32_t row, int32_t column);
    virtual void OnTimer(int32_t timerId);
    // Arms (every interval) or kills one of the two timers through the owner.
    void SetTimer(int32_t timerId, int32_t intervalMs);
    void KillTimer(int32_t timerId);

    // Cooldowns by key (a class's TypeCDId, else its id), in engine ticks.
    static int32_t GetCooldownKey(int32_t classId);
    uint32_t GetCooldownEnd(int32_t classId) const;
    void SetCooldownEnd(int32_t classId, uint32_t endTick);

    CItemInstance* GetUsingItem() const { return GetItem(m_UsingPos); }
    const SItemPos& GetUsingPos() const { return m_UsingPos; }
    void ItemUseBegin(int32_t bag, int32_t row, int32_t column, const SReleaseTarget* target);
    void ItemUseEnd(int32_t result);

    bool IsBagExpired(int32_t bag) const;
    bool CanTradeItem(const CItemInstance* item) const;
    bool CanSellItem(const CItemInstance* item) const;

    // "item" and "itemcd" of the user record, each read on its own.
    bool Save(qv_base::QvDict* dict);
    bool Load(qv_base::QvDict* dict);
    // Count, then (key, end in the seconds clock) per entry.
    bool SerializeCooldowns(qv_base::QvMemPacket* packet);

    // Use (the twenty steps); the tolerance is subtracted from every cooldown end.
    bool CanUseItem(CItemInstance* item, const SReleaseTarget* target, int32_t rangeTolerance,
                    uint32_t cooldownTolerance);
    bool CanUseItemById(uint32_t runtimeId, const SReleaseTarget* target, int32_t rangeTolerance,
                        uint32_t cooldownTolerance);

    // Composition, decomposition, identification, fusion.
    bool CanCompose(int32_t recipeId, bool checkCounter);
    bool ComposeBegin(int32_t recipeId, bool check);
    bool ComposeItemEnd(int32_t recipeId);
    void StopCompose();
    uint16_t GetComposeId() const { return m_ComposeId; }
    bool CanPutItems(const std::vector<int32_t>& classIds, int32_t extra);
    bool DecomposeItem(int32_t bag, int32_t row, int32_t column);
    bool CanIdentify(uint32_t itemId, uint32_t scrollId);
    bool IdentifyItem(const SItemPos& item, const SItemPos& scroll, bool check);
    bool CanFuse(uint32_t sourceId, uint32_t targetId);
    bool FuseItems(const SItemPos& source, const SItemPos& target, bool check);
    bool FuseItemsByItem(const CItemInstance* source, const CItemInstance* target, bool check);

    // Trump practice.
    bool CanPractice(CItemInstance* item);
    void StartPractice(int32_t bag, int32_t row, int32_t column);
    void StopPractice();
    CItemInstance* GetPracticeItem() const { return GetItem(m_PracticePos); }
    uint32_t GetPracticeTick() const { return m_dwPracticeTick; }
    float GetPracticeNimbus() const { return m_fPracticeNimbus; }
    float GetPracticeMoney() const { return m_fPracticeMoney; }

    // Gems, enchantment, smithing.
    bool CanGemmy(uint32_t itemId, uint32_t gemId);
    bool GemmyItem(const SItemPos& item, const SItemPos& gem, bool check);
    bool CanGemmyClear(uint32_t itemId, uint32_t scrollId);
    bool GemmyClear(const SItemPos& item, const SItemPos& scroll, bool check);
    bool CanEnchant(uint32_t itemId, uint32_t stoneId, uint32_t catalystId);
    bool EnchantItem(uint32_t itemId, uint32_t stoneId, uint32_t catalystId, bool check);
    bool CanEnchantClear(uint32_t itemId, uint32_t scrollId);
    bool EnchantClear(uint32_t itemId, uint32_t scrollId, bool check);
    bool CanSmith(uint32_t itemId, uint32_t stoneId);
    bool SmithingItem(uint32_t itemId, uint32_t stoneId, uint32_t charm1, uint32_t charm2, uint32_t charm3,
                      uint32_t charm4, bool check);

protected:
    CGameCreature* GetHolder() const override { return GetOwner(); }

private:
    bool Fail(const char* key);
    // One of the stack at pos spent by an operation (the stack goes with its last).
    bool TakeOne(const SItemPos& pos, int32_t reason);
    bool IsExpiredBagOf(const CItemInstance* item) const;
    bool CommonOpCheck();
    void DoPracticeStep();
    void StopPracticeWith(const char* key);

    CGameSystemImp* m_pSystem = nullptr;
    CGameCreature* m_pOwner = nullptr;
    IItemOwner* m_pRules = nullptr;
    CCreatureEquipments* m_pEquipments = nullptr;
    const qv_base::QvClock* m_pClock = nullptr;
    std::string m_LastError;
    std::string m_PracticeError;
    uint16_t m_ComposeId = 0;
    SItemPos m_UsingPos;
    std::map<int32_t, uint32_t> m_Cooldowns;
    SItemPos m_PracticePos;
    uint32_t m_dwPracticeTick = 0;
    float m_fPracticeNimbus = 0;
    float m_fPracticeMoney = 0;
    std::unique_ptr<qv_base::QvMemPacket> m_pRecord;
};

// The abstract use of an item by runtime id.
class ItemOperator {
public:
    virtual ~ItemOperator() = default;
    // Finds the item in the creature's container and calls UseItemAt.
    virtual bool UseItem(IItemOwner* user, uint32_t runtimeId, const SReleaseTarget* target, int32_t flag);
    virtual bool UseItemAt(IItemOwner* user, int32_t bag, int32_t row, int32_t column, const SReleaseTarget* target,
                           int32_t flag) = 0;
};

// The smithing fee, base chance, charm chance and charm drop limit.
uint32_t GetSmithingMoney(const CItemInstance* item);
double GetSmithingRate(const CItemInstance* item);
double GetCharmRate(const CItemInstance* item, const CItemInstance* charm);
int32_t GetCharmMaxDrop(const CItemInstance* item, const CItemInstance* charm);
