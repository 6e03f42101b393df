#pragma once
// A creature's bags. CItemBag is one grid of at most 6 x 6 cells that owns the
// items in it; CItemBags owns an ordered list of at most 16 bags and does every
// placement, stacking, removal, exchange and search on them, reporting each
// change through virtual hooks with a reason code (EItemReason) so that the
// item container, the bank and the guild bank can react. Both have a network
// and a database form, and the set can take a snapshot of itself and roll
// back to it. A position is (bag index, row, column); -1 in all three is none.
// Main thread only.
#include "gs_item_instance.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
class CItemClass;
class CGameCreature;

// The reasons this subsystem passes to the bag hooks; other callers pass their own.
enum EItemReason : int32_t {
    ITEM_REASON_NONE = 0,          // ClearItems, lock and unlock
    ITEM_REASON_CONSUME = 100,
    ITEM_REASON_FUSE = 105,
    ITEM_REASON_SMITHING = 106,
    ITEM_REASON_IDENTIFY = 107,
    ITEM_REASON_COMPOSE = 108,
    ITEM_REASON_DECOMPOSE = 109,
    ITEM_REASON_PRACTICE = 110,
    ITEM_REASON_GEM = 115,
    ITEM_REASON_GEM_CLEAR = 116,
    ITEM_REASON_ENCHANT = 117,
    ITEM_REASON_ENCHANT_CLEAR = 118,
};

struct SItemPos {
    int32_t bag = -1;
    int32_t row = -1;
    int32_t column = -1;
    bool IsNone() const { return bag < 0 && row < 0 && column < 0; }
    bool operator==(const SItemPos&) const = default;
};

class CItemBag {
public:
    static constexpr int32_t MAX_ROWS = 6;
    static constexpr int32_t MAX_COLUMNS = 6;
    static constexpr int32_t MAX_CELLS = MAX_ROWS * MAX_COLUMNS;

    // Kind 0, the size taken when both are 1..6 (else 6 x 6), no items.
    CItemBag(int32_t rows = MAX_ROWS, int32_t columns = MAX_COLUMNS);
    virtual ~CItemBag() = default;
    CItemBag(const CItemBag&) = delete;
    CItemBag& operator=(const CItemBag&) = delete;

    CItemInstance* GetItem(int32_t row, int32_t column) const;
    // Row-major; runtime id 0 and guid 0 find nothing.
    bool FindItem(uint32_t runtimeId, int32_t* row, int32_t* column) const;
    bool FindItemByGuid(uint32_t guidLow, uint32_t guidHigh, int32_t* row, int32_t* column) const;
    CItemInstance* GetItemById(uint32_t runtimeId) const;
    // The stack counts of a countable class, else 1 per item.
    int32_t CountItems(int32_t classId) const;
    // A stack the item may join anywhere in the bag, else the first empty cell.
    bool FindSlotFor(const CItemInstance* item, int32_t* row, int32_t* column) const;
    bool FindSlotForClass(const CItemClass* row, int32_t* outRow, int32_t* outColumn) const;
    // Only when both are 1..6 and the cells hold every item.
    bool SetSize(int32_t rows, int32_t columns);
    // Replaces the cell's content and hands the old item back (null: none).
    std::unique_ptr<CItemInstance> SetItem(std::unique_ptr<CItemInstance> item, int32_t row, int32_t column);
    // Only into an empty cell; the bag owns the item then (item reset). A null
    // item only tests that the cell is empty.
    bool AddItemAt(std::unique_ptr<CItemInstance>& item, int32_t row, int32_t column);
    // Empties the cell and hands the item over; null for an empty cell.
    std::unique_ptr<CItemInstance> TakeItemAt(int32_t row, int32_t column);
    // Empties the cell, destroying the item; false for an empty cell.
    bool RemoveItemAt(int32_t row, int32_t column) { return TakeItemAt(row, column) != nullptr; }
    void ExchangeItem(int32_t row, int32_t column, int32_t row2, int32_t column2);
    void ExchangeWith(int32_t row, int32_t column, CItemBag* other, int32_t row2, int32_t column2);
    // Finds the slot; merges into a stack there (the item is destroyed and
    // reset) or takes the item into the empty cell.
    bool PutItem(std::unique_ptr<CItemInstance>& item, int32_t* row, int32_t* column);
    // Destroys every item; logs when the count and the cells disagreed.
    bool ClearItem();

    int32_t GetCapacity() const { return m_nRows * m_nColumns; }
    int32_t GetItemCount() const { return m_nItemCount; }
    int32_t GetFreeCount() const { return GetCapacity() - m_nItemCount; }
    bool IsFull() const { return m_nItemCount >= GetCapacity(); }
    bool IsEmpty() const { return m_nItemCount == 0; }
    bool IsValidPos(int32_t row, int32_t column) const {
        return row >= 0 && row < m_nRows && column >= 0 && column < m_nColumns;
    }
    int32_t GetRows() const { return m_nRows; }
    int32_t GetColumns() const { return m_nColumns; }
    bool IsTaskBag() const { return m_Kind != 0; }

    // Kind, rows, columns (a byte each), then per cell a presence bit and the
    // item in its network form (no version) or its database form (with it).
    bool Serialize(qv_base::QvMemPacket* packet);
    bool SerializeDatabase(qv_base::QvMemPacket* packet);

    uint8_t m_Kind = 0;   // 0 normal; any other value a task bag

private:
    bool SerializeForm(qv_base::QvMemPacket* packet, bool database);
    std::unique_ptr<CItemInstance>& Cell(int32_t row, int32_t column) {
        return m_Cells[size_t(row * MAX_COLUMNS + column)];
    }
    const std::unique_ptr<CItemInstance>& Cell(int32_t row, int32_t column) const {
        return m_Cells[size_t(row * MAX_COLUMNS + column)];
    }

    int32_t m_nRows = MAX_ROWS;
    int32_t m_nColumns = MAX_COLUMNS;
    int32_t m_nItemCount = 0;
    std::array<std::unique_ptr<CItemInstance>, MAX_CELLS> m_Cells;
};

class CItemBags {
public:
    static constexpr int32_t MAX_BAGS = 16;
    // The snapshot and record packets hold a full set: 16 x 36 presence bits,
    // and the byte part at the packet maximum (a full set of plain items takes
    // about 20 KB; items with long parameter lists can still exceed it, which
    // is then a reported failure).
    static constexpr int32_t FORM_BYTES = 64000;
    static constexpr int32_t FORM_BITS = 1024;
    static_assert(MAX_BAGS * CItemBag::MAX_CELLS <= FORM_BITS);

    CItemBags();
    // The bags are destroyed with their items.
    virtual ~CItemBags();
    CItemBags(const CItemBags&) = delete;
    CItemBags& operator=(const CItemBags&) = delete;

    // Appends; false (the caller keeps the bag) with 16 bags already.
    bool AddBag(std::unique_ptr<CItemBag>& bag);
    // Appends normal (kind 0) or task bags of up to 36 cells, 6 columns wide,
    // until `cells` cells are added or 16 bags exist.
    void AddBag(int32_t kind, int32_t cells);
    CItemBag* GetBag(int32_t index) const;
    int32_t GetBagCount() const { return int32_t(m_Bags.size()); }
    bool RemoveBag(int32_t index);
    bool RemoveAllBags();
    bool Destroy() { return RemoveAllBags(); }

    CItemInstance* GetItem(int32_t bag, int32_t row, int32_t column) const;
    CItemInstance* GetItem(const SItemPos& pos) const { return GetItem(pos.bag, pos.row, pos.column); }
    bool IsValidSlot(int32_t bag, int32_t row, int32_t column) const;
    bool IsValidPos(const SItemPos& pos) const { return IsValidSlot(pos.bag, pos.row, pos.column); }
    bool FindItemSlot(uint32_t runtimeId, int32_t* bag, int32_t* row, int32_t* column) const;
    CItemInstance* FindItem(uint32_t runtimeId) const;
    SItemPos FindItemPos(uint32_t runtimeId) const;
    CItemInstance* FindItemByGuid(uint32_t guidLow, uint32_t guidHigh) const;
    bool FindItemSlotByGuid(uint32_t guidLow, uint32_t guidHigh, int32_t* bag, int32_t* row, int32_t* column) const;
    CItemInstance* FindItemByClassId(int32_t classId) const;
    void FindItemsByClassId(int32_t classId, std::vector<CItemInstance*>& out) const;
    // -1s when absent or for type 0.
    SItemPos FindItemPosByType(int32_t type) const;
    int32_t CountItems(int32_t classId) const;
    int32_t GetCapacity(bool normal, bool task) const;
    int32_t GetItemCount(bool normal, bool task) const;
    int32_t GetFreeSlotCount(bool normal, bool task) const;
    bool IsFull(bool normal, bool task) const;
    bool IsEmpty(bool normal, bool task) const;
    bool FindFreeSlotFor(const CItemInstance* item, int32_t* bag, int32_t* row, int32_t* column) const;
    bool FindFreeSlotForTaskItem(const CItemInstance* item, int32_t* bag, int32_t* row, int32_t* column) const;
    bool FindFreeSlotByKind(const CItemInstance* item, int32_t* bag, int32_t* row, int32_t* column) const;

    // Places the item (stacking first within each bag, bags in order, task
    // items only in task bags). On success the bags own it: the pointer is
    // reset, whether it took a cell or merged. False: the caller keeps it.
    bool AddItem(std::unique_ptr<CItemInstance>& item, int32_t* bag = nullptr, int32_t* row = nullptr,
                 int32_t* column = nullptr, bool check = false, int32_t reason = ITEM_REASON_NONE);
    bool AddItemByClass(int32_t classId, int32_t* bag, int32_t* row, int32_t* column, bool check, int32_t reason);
    // Only into an empty cell; on success the bags own the item.
    bool AddItemAt(std::unique_ptr<CItemInstance>& item, int32_t bag, int32_t row, int32_t column, int32_t reason);
    // Puts a fresh copy in place (same runtime id: an update, else a removal
    // and an add). On success the bags own the item.
    bool SetItemAt(std::unique_ptr<CItemInstance>& item, int32_t bag, int32_t row, int32_t column, int32_t reason);
    bool RemoveItemAt(int32_t bag, int32_t row, int32_t column, int32_t reason);
    // The same without destroying: the item is handed to the caller.
    std::unique_ptr<CItemInstance> TakeItemAt(int32_t bag, int32_t row, int32_t column, int32_t reason);
    // Takes up to count pieces of the class, whole items first in bag order;
    // the pieces taken (0 for a class that does not exist).
    int32_t RemoveItemsByClass(int32_t classId, int32_t count, int32_t reason);
    bool MoveItem(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2, int32_t column2);
    bool ClearItems(bool normal, bool task);
    bool ConsumeOne(int32_t bag, int32_t row, int32_t column);
    bool ConsumeOne(const SItemPos& pos) { return ConsumeOne(pos.bag, pos.row, pos.column); }
    bool LockItem(int32_t bag, int32_t row, int32_t column);
    bool UnlockItem(int32_t bag, int32_t row, int32_t column);

    // A byte with the bag count, then the bags. Reading replaces every bag; a
    // bag beyond the 16th is read and freed with its items.
    bool Serialize(qv_base::QvMemPacket* packet);
    bool SerializeDatabase(qv_base::QvMemPacket* packet);
    // Exchanges the bags of the two sets, without hooks (as a read replaces
    // them): a set read aside becomes this one's, and the other holds the old
    // bags. Items note their new positions and holder.
    void SwapBags(CItemBags& other);

    // 0 when the set could not be written whole (logged): no snapshot then.
    uint32_t TakeSnapshot();
    bool RestoreSnapshot(uint32_t serial);
    uint32_t GetSnapshotSerial() const { return m_dwSnapshotSerial; }

    // Positions packed into one int for callers that keep a single number
    // (a ride item): bag + 1 in the high 16 bits, row x 6 + column below.
    static int32_t MakeBagPos(int32_t bag, int32_t cell) { return ((bag + 1) << 16) | (cell & 0xFFFF); }
    static int32_t MakeBagPos(const SItemPos& pos) { return MakeBagPos(pos.bag, pos.row * CItemBag::MAX_COLUMNS + pos.column); }
    static SItemPos SplitBagPos(int32_t bagPos);
    CItemInstance* GetItemAtBagPos(int32_t bagPos) const { return GetItem(SplitBagPos(bagPos)); }

    // The hooks, in call order for each operation. The base does nothing.
    virtual bool CanAddItem(CItemInstance*) { return true; }
    virtual void OnItemUpdate(int32_t, int32_t, int32_t, int32_t /*change*/, int32_t /*reason*/) {}
    virtual void OnItemExchangeGrid(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
    virtual void OnItemBeforeRemove(CItemInstance*, int32_t, int32_t, int32_t, int32_t /*reason*/) {}
    virtual void OnItemRemoved(int32_t, int32_t, int32_t, uint64_t /*guid*/, int32_t /*classId*/, int32_t /*reason*/) {}
    virtual void OnItemBeforeAdd(CItemInstance*, int32_t, int32_t, int32_t, int32_t /*reason*/) {}
    virtual void OnItemAdded(CItemInstance*, int32_t, int32_t, int32_t, int32_t /*reason*/) {}

protected:
    // The creature items in these bags belong to (noted on each item placed).
    virtual CGameCreature* GetHolder() const { return nullptr; }
    // Puts the item into the first bag of its kind that takes it, without
    // hooks; the position and whether it merged.
    bool PlaceItem(std::unique_ptr<CItemInstance>& item, int32_t* bag, int32_t* row, int32_t* column,
                   CItemInstance** placed);
    // Notes bag positions and the holder on the items of a bag.
    void NotePositions(int32_t bag);

private:
    bool SerializeSet(qv_base::QvMemPacket* packet, bool database);

    std::vector<std::unique_ptr<CItemBag>> m_Bags;
    std::unique_ptr<qv_base::QvMemPacket> m_pSnapshot;
    std::unordered_map<uint64_t, uint32_t> m_SnapshotIds;
    uint32_t m_dwSnapshotSerial = 0;
};
