/*
 * Keeps items in grids of cells and groups several grids into one set that belongs to a holder.
 * CItemBag owns the items through its cells and keeps a running item count that has to match them;
 * CItemBags works on top of it, choosing the bag by task or normal kind, renewing each item's
 * noted position and owner after a move, and calling the OnItem hooks. A change made directly on a
 * CItemBag skips both the notes and the hooks. The same walk over bags and cells writes and reads
 * the network and database forms, and the snapshot is built on the database form.
 */
#include "gs_item_bag.h"

#include "gs_item_system.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

#include <algorithm>

using qv_base::QvMemPacket;

namespace {

bool IsReading(const QvMemPacket* packet) { return packet->GetMode() == QvMemPacket::MODE_READ; }

void SetOut(int32_t* out, int32_t value) {
    if (out) *out = value;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined. Low
// 1 and high 2 give 0x200000001.
uint64_t JoinGuid(uint32_t low, uint32_t high) { return (uint64_t(high) << 32) | low; }

// An item whose class row is not found counts as a single piece that does not stack.
bool IsCountable(const CItemInstance& item) {
    const CItemClass* row = item.GetItemClass();
    return row && row->m_bCountable;
}

bool IsTaskItem(const CItemInstance& item) {
    const CItemClass* row = item.GetItemClass();
    return row && row->m_bTaskItem;
}

}  // namespace

// A size outside the limits is ignored and the members keep their initial values.
CItemBag::CItemBag(int32_t rows, int32_t columns) {
    if (rows >= 1 && rows <= MAX_ROWS && columns >= 1 && columns <= MAX_COLUMNS) {
        m_nRows = rows;
        m_nColumns = columns;
    }
}

CItemInstance* CItemBag::GetItem(int32_t row, int32_t column) const {
    return IsValidPos(row, column) ? Cell(row, column).get() : nullptr;
}

bool CItemBag::FindItem(uint32_t runtimeId, int32_t* row, int32_t* column) const {
    // Id 0 stands for no item, so it must not match a held item whose id is still unset.
    if (runtimeId == 0) return false;
    for (int32_t r = 0; r < m_nRows; ++r)
        for (int32_t c = 0; c < m_nColumns; ++c)
            if (Cell(r, c) && Cell(r, c)->m_RuntimeId == runtimeId) {
                SetOut(row, r);
                SetOut(column, c);
                return true;
            }
    return false;
}

bool CItemBag::FindItemByGuid(uint32_t guidLow, uint32_t guidHigh, int32_t* row, int32_t* column) const {
    const uint64_t guid = JoinGuid(guidLow, guidHigh);
    // Refused only when both halves are 0; one half alone may be 0.
    if (guid == 0) return false;
    for (int32_t r = 0; r < m_nRows; ++r)
        for (int32_t c = 0; c < m_nColumns; ++c)
            if (Cell(r, c) && Cell(r, c)->m_Guid == guid) {
                SetOut(row, r);
                SetOut(column, c);
                return true;
            }
    return false;
}

CItemInstance* CItemBag::GetItemById(uint32_t runtimeId) const {
    int32_t r = 0, c = 0;
    return FindItem(runtimeId, &r, &c) ? Cell(r, c).get() : nullptr;
}

int32_t CItemBag::CountItems(int32_t classId) const {
    int32_t count = 0;
    for (int32_t r = 0; r < m_nRows; ++r)
        for (int32_t c = 0; c < m_nColumns; ++c) {
            const CItemInstance* item = Cell(r, c).get();
            // A stack adds its pieces, any other item adds one whatever its m_Count says.
            if (item && item->m_ClassId == classId) count += IsCountable(*item) ? item->m_Count : 1;
        }
    return count;
}

// Looks for a stack that can take the whole item before it looks for an empty cell, both in row
// order. Nothing is changed, so the answer holds only until the next change to the bag; PutItem
// acts on it at once.
bool CItemBag::FindSlotFor(const CItemInstance* item, int32_t* row, int32_t* column) const {
    if (!item) return false;
    const CItemClass* cls = item->GetItemClass();
    if (cls && cls->m_bCountable) {
        for (int32_t r = 0; r < m_nRows; ++r)
            for (int32_t c = 0; c < m_nColumns; ++c) {
                const CItemInstance* held = Cell(r, c).get();
                // The item is never split over stacks: with a maximum of 20, a held stack of 15
                // takes 5 more but not 6, and the search goes on. This limit also keeps the sum
                // that PutItem stores within the class maximum.
                if (held && held->m_ClassId == item->m_ClassId && cls->m_MaxCount >= held->m_Count + item->m_Count &&
                    item->CanStackWith(held)) {
                    SetOut(row, r);
                    SetOut(column, c);
                    return true;
                }
            }
    }
    // No stack had room, or the item does not stack: take the first empty cell.
    for (int32_t r = 0; r < m_nRows; ++r)
        for (int32_t c = 0; c < m_nColumns; ++c)
            if (!Cell(r, c)) {
                SetOut(row, r);
                SetOut(column, c);
                return true;
            }
    return false;
}

// Answers for an item that does not exist yet, so it reckons with the class's initial count and
// cannot ask CanStackWith. FindSlotFor may therefore refuse a stack that is reported here.
bool CItemBag::FindSlotForClass(const CItemClass* cls, int32_t* outRow, int32_t* outColumn) const {
    if (!cls) return false;
    if (cls->m_bCountable) {
        for (int32_t r = 0; r < m_nRows; ++r)
            for (int32_t c = 0; c < m_nColumns; ++c) {
                const CItemInstance* held = Cell(r, c).get();
                if (held && held->m_ClassId == cls->ID && cls->m_MaxCount >= held->m_Count + cls->m_InitCount) {
                    SetOut(outRow, r);
                    SetOut(outColumn, c);
                    return true;
                }
            }
    }
    for (int32_t r = 0; r < m_nRows; ++r)
        for (int32_t c = 0; c < m_nColumns; ++c)
            if (!Cell(r, c)) {
                SetOut(outRow, r);
                SetOut(outColumn, c);
                return true;
            }
    return false;
}

// Checks come before the assignments, so a refused size leaves the bag as it was.
bool CItemBag::SetSize(int32_t rows, int32_t columns) {
    if (rows < 1 || rows > MAX_ROWS || columns < 1 || columns > MAX_COLUMNS) return false;
    // Every item must lie inside the new size, or it would leave the count.
    for (int32_t r = 0; r < MAX_ROWS; ++r)
        for (int32_t c = 0; c < MAX_COLUMNS; ++c)
            if (Cell(r, c) && (r >= rows || c >= columns)) return false;
    m_nRows = rows;
    m_nColumns = columns;
    return true;
}

// Returns what the caller now owns: the former occupant, or the item itself when the position is
// invalid. A null item empties the cell.
std::unique_ptr<CItemInstance> CItemBag::SetItem(std::unique_ptr<CItemInstance> item, int32_t row, int32_t column) {
    if (!IsValidPos(row, column)) return item;
    std::unique_ptr<CItemInstance>& cell = Cell(row, column);
    // Must run before the swap, while both pointers still show the old state: filling an empty
    // cell adds 1, replacing an item adds 0, and null over an item takes 1 away.
    m_nItemCount += (item ? 1 : 0) - (cell ? 1 : 0);
    std::swap(cell, item);
    return item;
}

// The item is taken by reference so that a refusal leaves it with the caller. A null item for an
// empty cell succeeds and changes nothing.
bool CItemBag::AddItemAt(std::unique_ptr<CItemInstance>& item, int32_t row, int32_t column) {
    if (!IsValidPos(row, column) || Cell(row, column)) return false;
    if (!item) return true;
    Cell(row, column) = std::move(item);
    ++m_nItemCount;
    return true;
}

std::unique_ptr<CItemInstance> CItemBag::TakeItemAt(int32_t row, int32_t column) {
    if (!IsValidPos(row, column) || !Cell(row, column)) return nullptr;
    --m_nItemCount;
    // Moving out of the cell leaves it null, which is what marks it as empty.
    return std::move(Cell(row, column));
}

void CItemBag::ExchangeItem(int32_t row, int32_t column, int32_t row2, int32_t column2) {
    // Either cell may be empty; the count stays right because both belong to this bag.
    if (IsValidPos(row, column) && IsValidPos(row2, column2)) std::swap(Cell(row, column), Cell(row2, column2));
}

void CItemBag::ExchangeWith(int32_t row, int32_t column, CItemBag* other, int32_t row2, int32_t column2) {
    if (!other || !IsValidPos(row, column) || !other->IsValidPos(row2, column2)) return;
    if (other == this) return ExchangeItem(row, column, row2, column2);
    std::unique_ptr<CItemInstance>& mine = Cell(row, column);
    std::unique_ptr<CItemInstance>& theirs = other->Cell(row2, column2);
    // The change as this bag sees it. Giving an item for an empty cell makes it 0 - 1 = -1, so
    // this bag loses one and the other gains one; two items or two empty cells give 0.
    const int32_t delta = (theirs ? 1 : 0) - (mine ? 1 : 0);
    m_nItemCount += delta;
    other->m_nItemCount -= delta;
    std::swap(mine, theirs);
}

// Stores the item either by adding its pieces to a stack or by moving it into an empty cell. On
// success the caller's pointer is empty in both cases; on failure the caller still owns the item.
bool CItemBag::PutItem(std::unique_ptr<CItemInstance>& item, int32_t* row, int32_t* column) {
    int32_t r = 0, c = 0;
    if (!item || !FindSlotFor(item.get(), &r, &c)) return false;
    // FindSlotFor reports an occupied cell only when the whole item fits on that stack, so no
    // further test is needed.
    if (CItemInstance* held = Cell(r, c).get()) {
        held->m_Count = uint8_t(held->m_Count + item->m_Count);
        // The pieces now live in the held stack, so the item object goes and the item count stays
        // the same.
        GetItemSystem()->DeleteItem(item);
    } else {
        Cell(r, c) = std::move(item);
        ++m_nItemCount;
    }
    SetOut(row, r);
    SetOut(column, c);
    return true;
}

bool CItemBag::ClearItem() {
    // Goes over the whole cell storage, not just the current rows and columns.
    for (std::unique_ptr<CItemInstance>& cell : m_Cells) {
        if (!cell) continue;
        GetItemSystem()->DeleteItem(cell);
        --m_nItemCount;
    }
    // After every cell is emptied the count must be 0. Another value means that some change to a
    // cell skipped the count; it is logged and put right.
    if (m_nItemCount != 0) {
        qv_base::qvLogBaseError("[CItemBag::ClearItem] Item Counter Error!\n");
        m_nItemCount = 0;
    }
    return true;
}

bool CItemBag::Serialize(QvMemPacket* packet) { return SerializeForm(packet, false); }
bool CItemBag::SerializeDatabase(QvMemPacket* packet) { return SerializeForm(packet, true); }

// One walk serves both directions, so the order of fields cannot differ between them: kind, rows,
// columns, then for each cell a presence bit followed by the item if there is one. The database
// flag selects only the form of the items.
bool CItemBag::SerializeForm(QvMemPacket* packet, bool database) {
    if (!packet) return false;
    const bool reading = IsReading(packet);
    // Has to come before SetSize, which refuses a size that would leave a held item outside, and
    // before the cells are filled, since AddItemAt refuses an occupied one.
    if (reading) ClearItem();
    uint8_t kind = m_Kind, rows = uint8_t(m_nRows), columns = uint8_t(m_nColumns);
    packet->Serialize(kind);
    packet->Serialize(rows);
    packet->Serialize(columns);
    if (packet->IsError()) return false;
    if (reading) {
        m_Kind = kind;
        // A size outside the grid keeps the bag's own (the bag is empty here).
        (void)SetSize(rows, columns);
    }
    for (int32_t r = 0; r < m_nRows; ++r) {
        for (int32_t c = 0; c < m_nColumns; ++c) {
            std::unique_ptr<CItemInstance>& cell = Cell(r, c);
            uint32_t present = cell ? 1 : 0;
            // Writing sends the bit set from the cell; reading overwrites it with the packet's
            // value.
            packet->SerializeBits(&present, 1);
            if (!reading) {
                if (present && !(database ? cell->SerializeDatabase(packet) : cell->SerializeNet(packet))) return false;
            } else if (present && !packet->IsError()) {
                std::unique_ptr<CItemInstance> item = database ? GetItemSystem()->CreateItemFromDatabase(packet)
                                                               : GetItemSystem()->CreateItemFromPacket(packet, false);
                if (!item) {
                    // Without the item there is no telling where the next cell's data begins, so
                    // the packet is marked and the read ends. Items read so far stay in the bag.
                    packet->SetError();
                    return false;
                }
                AddItemAt(item, r, c);
            }
            // Tested after each cell so that a packet that ends early stops the walk at once.
            if (packet->IsError()) return false;
        }
    }
    return !packet->IsError();
}

CItemBags::CItemBags() = default;
CItemBags::~CItemBags() = default;

// Takes the bag over only on success; when it is null or the set is full, the caller's pointer is
// left alone.
bool CItemBags::AddBag(std::unique_ptr<CItemBag>& bag) {
    if (!bag || int32_t(m_Bags.size()) >= MAX_BAGS) return false;
    m_Bags.push_back(std::move(bag));
    return true;
}

// Splits the wanted cells over as many bags as needed, rounding up to whole rows. If a row held 10
// cells, 25 would give 3 rows of 10, and the remaining -5 ends the loop; 4 would give one row of
// 4. Cells still wanted once the set is full are dropped.
void CItemBags::AddBag(int32_t kind, int32_t cells) {
    while (cells > 0 && int32_t(m_Bags.size()) < MAX_BAGS) {
        const int32_t columns = std::min(cells, CItemBag::MAX_COLUMNS);
        const int32_t rows = std::min((cells + CItemBag::MAX_COLUMNS - 1) / CItemBag::MAX_COLUMNS, CItemBag::MAX_ROWS);
        auto bag = std::make_unique<CItemBag>(rows, columns);
        bag->m_Kind = uint8_t(kind);
        cells -= bag->GetCapacity();
        AddBag(bag);
    }
}

CItemBag* CItemBags::GetBag(int32_t index) const {
    return index >= 0 && index < int32_t(m_Bags.size()) ? m_Bags[size_t(index)].get() : nullptr;
}

// Destroys the bag with its items and calls no item hooks.
bool CItemBags::RemoveBag(int32_t index) {
    CItemBag* bag = GetBag(index);
    if (!bag) return false;
    bag->ClearItem();
    m_Bags.erase(m_Bags.begin() + index);
    // The later bags have moved down by one, so old bag 2 is now bag 1 and its items still note
    // the old index.
    for (int32_t b = index; b < GetBagCount(); ++b) NotePositions(b);
    return true;
}

// Calls no item hooks, unlike ClearItems, which removes item by item and keeps the bags.
bool CItemBags::RemoveAllBags() {
    for (std::unique_ptr<CItemBag>& bag : m_Bags) bag->ClearItem();
    m_Bags.clear();
    return true;
}

CItemInstance* CItemBags::GetItem(int32_t bag, int32_t row, int32_t column) const {
    const CItemBag* held = GetBag(bag);
    return held ? held->GetItem(row, column) : nullptr;
}

bool CItemBags::IsValidSlot(int32_t bag, int32_t row, int32_t column) const {
    const CItemBag* held = GetBag(bag);
    return held && held->IsValidPos(row, column);
}

// The outputs are written only on a hit, and each may be null.
bool CItemBags::FindItemSlot(uint32_t runtimeId, int32_t* bag, int32_t* row, int32_t* column) const {
    for (int32_t b = 0; b < GetBagCount(); ++b)
        if (m_Bags[size_t(b)]->FindItem(runtimeId, row, column)) {
            SetOut(bag, b);
            return true;
        }
    return false;
}

CItemInstance* CItemBags::FindItem(uint32_t runtimeId) const {
    int32_t b = 0, r = 0, c = 0;
    return FindItemSlot(runtimeId, &b, &r, &c) ? GetItem(b, r, c) : nullptr;
}

SItemPos CItemBags::FindItemPos(uint32_t runtimeId) const {
    SItemPos pos;
    if (!FindItemSlot(runtimeId, &pos.bag, &pos.row, &pos.column)) pos = SItemPos{};
    return pos;
}

CItemInstance* CItemBags::FindItemByGuid(uint32_t guidLow, uint32_t guidHigh) const {
    int32_t b = 0, r = 0, c = 0;
    return FindItemSlotByGuid(guidLow, guidHigh, &b, &r, &c) ? GetItem(b, r, c) : nullptr;
}

bool CItemBags::FindItemSlotByGuid(uint32_t guidLow, uint32_t guidHigh, int32_t* bag, int32_t* row,
                                   int32_t* column) const {
    for (int32_t b = 0; b < GetBagCount(); ++b)
        if (m_Bags[size_t(b)]->FindItemByGuid(guidLow, guidHigh, row, column)) {
            SetOut(bag, b);
            return true;
        }
    return false;
}

// The first match in bag, row and column order.
CItemInstance* CItemBags::FindItemByClassId(int32_t classId) const {
    for (const std::unique_ptr<CItemBag>& bag : m_Bags)
        for (int32_t r = 0; r < bag->GetRows(); ++r)
            for (int32_t c = 0; c < bag->GetColumns(); ++c)
                if (CItemInstance* item = bag->GetItem(r, c); item && item->m_ClassId == classId) return item;
    return nullptr;
}

void CItemBags::FindItemsByClassId(int32_t classId, std::vector<CItemInstance*>& out) const {
    // Earlier contents are dropped, so results of several calls do not add up in one vector.
    out.clear();
    for (const std::unique_ptr<CItemBag>& bag : m_Bags)
        for (int32_t r = 0; r < bag->GetRows(); ++r)
            for (int32_t c = 0; c < bag->GetColumns(); ++c)
                if (CItemInstance* item = bag->GetItem(r, c); item && item->m_ClassId == classId) out.push_back(item);
}

SItemPos CItemBags::FindItemPosByType(int32_t type) const {
    // Type 0 is treated as no type, even if a held item reports it.
    if (type == 0) return {};
    for (int32_t b = 0; b < GetBagCount(); ++b) {
        const CItemBag& bag = *m_Bags[size_t(b)];
        for (int32_t r = 0; r < bag.GetRows(); ++r)
            for (int32_t c = 0; c < bag.GetColumns(); ++c)
                if (const CItemInstance* item = bag.GetItem(r, c); item && item->GetItemType() == type) return {b, r, c};
    }
    return {};
}

int32_t CItemBags::CountItems(int32_t classId) const {
    int32_t count = 0;
    for (const std::unique_ptr<CItemBag>& bag : m_Bags) count += bag->CountItems(classId);
    return count;
}

namespace {
// Each bag answers to exactly one flag: task bags to task, the others to normal. With both flags
// false no bag is selected.
bool Selected(const CItemBag& bag, bool normal, bool task) { return bag.IsTaskBag() ? task : normal; }
}  // namespace

int32_t CItemBags::GetCapacity(bool normal, bool task) const {
    int32_t n = 0;
    for (const std::unique_ptr<CItemBag>& bag : m_Bags)
        if (Selected(*bag, normal, task)) n += bag->GetCapacity();
    return n;
}

int32_t CItemBags::GetItemCount(bool normal, bool task) const {
    int32_t n = 0;
    for (const std::unique_ptr<CItemBag>& bag : m_Bags)
        if (Selected(*bag, normal, task)) n += bag->GetItemCount();
    return n;
}

int32_t CItemBags::GetFreeSlotCount(bool normal, bool task) const {
    int32_t n = 0;
    for (const std::unique_ptr<CItemBag>& bag : m_Bags)
        if (Selected(*bag, normal, task)) n += bag->GetFreeCount();
    return n;
}

// True as well when no bag is selected, so a set without task bags is full for task items.
bool CItemBags::IsFull(bool normal, bool task) const {
    for (const std::unique_ptr<CItemBag>& bag : m_Bags)
        if (Selected(*bag, normal, task) && !bag->IsFull()) return false;
    return true;
}

// With no bag selected this is true too, so the same selection can be both full and empty.
bool CItemBags::IsEmpty(bool normal, bool task) const {
    for (const std::unique_ptr<CItemBag>& bag : m_Bags)
        if (Selected(*bag, normal, task) && !bag->IsEmpty()) return false;
    return true;
}

// Tests the kind of the bag but not that of the item; FindFreeSlotByKind is the one that matches
// them. A null item finds no slot.
bool CItemBags::FindFreeSlotFor(const CItemInstance* item, int32_t* bag, int32_t* row, int32_t* column) const {
    for (int32_t b = 0; b < GetBagCount(); ++b)
        if (!m_Bags[size_t(b)]->IsTaskBag() && m_Bags[size_t(b)]->FindSlotFor(item, row, column)) {
            SetOut(bag, b);
            return true;
        }
    return false;
}

bool CItemBags::FindFreeSlotForTaskItem(const CItemInstance* item, int32_t* bag, int32_t* row,
                                        int32_t* column) const {
    for (int32_t b = 0; b < GetBagCount(); ++b)
        if (m_Bags[size_t(b)]->IsTaskBag() && m_Bags[size_t(b)]->FindSlotFor(item, row, column)) {
            SetOut(bag, b);
            return true;
        }
    return false;
}

bool CItemBags::FindFreeSlotByKind(const CItemInstance* item, int32_t* bag, int32_t* row, int32_t* column) const {
    // Without a class row the kind is unknown, so no slot is given.
    if (!item || !item->GetItemClass()) return false;
    return IsTaskItem(*item) ? FindFreeSlotForTaskItem(item, bag, row, column)
                             : FindFreeSlotFor(item, bag, row, column);
}

// Puts the item into the first bag of its kind with room and reports the cell. The item and all
// output pointers must be non-null here, which is why AddItem passes its own locals. placed tells
// the outcome: the item itself when it took a cell, null when it was merged into a stack.
bool CItemBags::PlaceItem(std::unique_ptr<CItemInstance>& item, int32_t* bag, int32_t* row, int32_t* column,
                          CItemInstance** placed) {
    const bool task = IsTaskItem(*item);
    // Kept because PutItem empties the caller's pointer; it is only compared afterwards, never
    // followed, as a merge may have destroyed the item.
    CItemInstance* const raw = item.get();
    for (int32_t b = 0; b < GetBagCount(); ++b) {
        CItemBag& held = *m_Bags[size_t(b)];
        // An item without a class row counts as no task item and goes to the normal bags.
        if (held.IsTaskBag() != task) continue;
        int32_t r = 0, c = 0;
        if (!held.PutItem(item, &r, &c)) continue;
        *bag = b;
        *row = r;
        *column = c;
        // A merge destroyed the item (reset); otherwise it lies in the cell.
        *placed = item ? nullptr : held.GetItem(r, c) == raw ? raw : nullptr;
        // Done before returning so that the hooks AddItem calls see the new position and owner.
        NotePositions(b);
        return true;
    }
    return false;
}

// On failure the item stays with the caller. After success it belongs to the bags or, after a
// merge, no longer exists, so the caller must use the reported cell.
bool CItemBags::AddItem(std::unique_ptr<CItemInstance>& item, int32_t* bag, int32_t* row, int32_t* column, bool check,
                        int32_t reason) {
    if (!item) return false;
    if (check && !CanAddItem(item.get())) return false;
    int32_t b = -1, r = -1, c = -1;
    CItemInstance* placed = nullptr;
    if (!PlaceItem(item, &b, &r, &c, &placed)) return false;
    SetOut(bag, b);
    SetOut(row, r);
    SetOut(column, c);
    // Both add hooks run after the item is in its cell, with its position already noted.
    if (placed) {
        OnItemBeforeAdd(placed, b, r, c, reason);
        OnItemAdded(placed, b, r, c, reason);
    } else {
        // The added object is gone, so there is no item to announce; the hook is told which stack
        // changed.
        OnItemUpdate(b, r, c, +1, reason);
    }
    return true;
}

bool CItemBags::AddItemByClass(int32_t classId, int32_t* bag, int32_t* row, int32_t* column, bool check,
                               int32_t reason) {
    std::unique_ptr<CItemInstance> item = GetItemSystem()->CreateItem(classId, 0, 0, 0, 0);
    if (!item) return false;
    if (AddItem(item, bag, row, column, check, reason)) return true;
    // AddItem leaves a refused item here, and nobody else knows of it, so it is destroyed.
    GetItemSystem()->DeleteItem(item);
    return false;
}

// Wants an empty cell and neither merges nor asks CanAddItem, nor does it compare the kinds of
// item and bag.
bool CItemBags::AddItemAt(std::unique_ptr<CItemInstance>& item, int32_t bag, int32_t row, int32_t column,
                          int32_t reason) {
    CItemBag* held = GetBag(bag);
    if (!held || !item || !held->IsValidPos(row, column) || held->GetItem(row, column)) return false;
    // The move below empties the caller's pointer, but the hooks still need the item.
    CItemInstance* raw = item.get();
    if (!held->AddItemAt(item, row, column)) return false;
    NotePositions(bag);
    OnItemBeforeAdd(raw, bag, row, column, reason);
    OnItemAdded(raw, bag, row, column, reason);
    return true;
}

// An empty cell takes the item as an ordinary add. An occupant with the same runtime id is
// replaced as an update, and a different one is removed with its hooks before the new item is
// added.
bool CItemBags::SetItemAt(std::unique_ptr<CItemInstance>& item, int32_t bag, int32_t row, int32_t column,
                          int32_t reason) {
    CItemBag* held = GetBag(bag);
    if (!held || !item || !held->IsValidPos(row, column)) return false;
    CItemInstance* old = held->GetItem(row, column);
    if (!old) return AddItemAt(item, bag, row, column, reason);
    if (old->m_RuntimeId == item->m_RuntimeId) {
        // The old pointer is dead once previous is deleted, so nothing after this may use it.
        std::unique_ptr<CItemInstance> previous = held->SetItem(std::move(item), row, column);
        GetItemSystem()->DeleteItem(previous);
        NotePositions(bag);
        OnItemUpdate(bag, row, column, 0, reason);
        return true;
    }
    // The occupant has to go first, because AddItemAt refuses an occupied cell.
    RemoveItemAt(bag, row, column, reason);
    AddItemAt(item, bag, row, column, reason);
    return true;
}

// Hands the item to the caller. The first hook runs while the item still lies in its cell, the
// second when the cell is empty, and so that one gets only the saved guid and class id.
std::unique_ptr<CItemInstance> CItemBags::TakeItemAt(int32_t bag, int32_t row, int32_t column, int32_t reason) {
    CItemBag* held = GetBag(bag);
    CItemInstance* item = held ? held->GetItem(row, column) : nullptr;
    if (!item) return nullptr;
    const int32_t classId = item->m_ClassId;
    const uint64_t guid = item->m_Guid;
    OnItemBeforeRemove(item, bag, row, column, reason);
    std::unique_ptr<CItemInstance> taken = held->TakeItemAt(row, column);
    OnItemRemoved(bag, row, column, guid, classId, reason);
    // Position 0 means in no bag. The item is tested again because a hook has run since it was
    // looked up. m_pOwner keeps its old value.
    if (taken) taken->m_nBagPos = 0;
    return taken;
}

bool CItemBags::RemoveItemAt(int32_t bag, int32_t row, int32_t column, int32_t reason) {
    std::unique_ptr<CItemInstance> item = TakeItemAt(bag, row, column, reason);
    if (!item) return false;
    GetItemSystem()->DeleteItem(item);
    return true;
}

// Takes pieces in bag, row and column order until the count is reached and returns how many went,
// which is less than asked when the bags hold too few. Asked for 7 with two stacks of 5, it
// removes the first, leaves 5 - (7 - 5) = 3 in the second and returns 7.
int32_t CItemBags::RemoveItemsByClass(int32_t classId, int32_t count, int32_t reason) {
    const CItemClass* cls = GetItemSystem()->FindItemClass(classId);
    if (!cls) return 0;
    int32_t total = 0;
    for (int32_t b = 0; b < GetBagCount(); ++b) {
        CItemBag& bag = *m_Bags[size_t(b)];
        for (int32_t r = 0; r < bag.GetRows(); ++r) {
            for (int32_t c = 0; c < bag.GetColumns(); ++c) {
                CItemInstance* item = bag.GetItem(r, c);
                if (!item || item->m_ClassId != classId) continue;
                const int32_t pieces = cls->m_bCountable ? item->m_Count : 1;
                // Strictly greater, so a stack that exactly completes the count is removed whole
                // instead of staying behind with 0 pieces.
                if (cls->m_bCountable && total + pieces > count) {
                    item->m_Count = uint8_t(std::max(0, pieces - (count - total)));
                    OnItemUpdate(b, r, c, 0, reason);
                    return count;
                }
                RemoveItemAt(b, r, c, reason);
                total += pieces;
                if (total >= count) return total;
            }
        }
    }
    return total;
}

// Swaps the two cells, either of which may be empty; stacks of the same class are not merged.
bool CItemBags::MoveItem(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2, int32_t column2) {
    if (!IsValidSlot(bag, row, column) || !IsValidSlot(bag2, row2, column2)) return false;
    GetBag(bag)->ExchangeWith(row, column, GetBag(bag2), row2, column2);
    // Both bags are noted before the hook so that it finds the items at their new places.
    NotePositions(bag);
    if (bag2 != bag) NotePositions(bag2);
    OnItemExchangeGrid(bag, row, column, bag2, row2, column2);
    return true;
}

// Goes through RemoveItemAt so that the remove hooks run for each item.
bool CItemBags::ClearItems(bool normal, bool task) {
    for (int32_t b = 0; b < GetBagCount(); ++b) {
        CItemBag& bag = *m_Bags[size_t(b)];
        if (!Selected(bag, normal, task)) continue;
        for (int32_t r = 0; r < bag.GetRows(); ++r)
            for (int32_t c = 0; c < bag.GetColumns(); ++c)
                if (bag.GetItem(r, c)) RemoveItemAt(b, r, c, ITEM_REASON_NONE);
    }
    return true;
}

bool CItemBags::ConsumeOne(int32_t bag, int32_t row, int32_t column) {
    CItemInstance* item = GetItem(bag, row, column);
    if (!item) return false;
    // A count that is already 0 stays 0 instead of wrapping to 255, and the item is then removed
    // like one that had a single piece.
    item->m_Count = item->m_Count > 1 ? uint8_t(item->m_Count - 1) : 0;
    if (item->m_Count == 0) return RemoveItemAt(bag, row, column, ITEM_REASON_CONSUME);
    OnItemUpdate(bag, row, column, -1, ITEM_REASON_CONSUME);
    // The colour is checked because it indexes m_UseCounts.
    if (const CItemClass* cls = item->GetItemClass(); cls && IsValidColor(uint32_t(item->m_Color)))
        ++cls->m_UseCounts[size_t(item->m_Color)];
    return true;
}

bool CItemBags::LockItem(int32_t bag, int32_t row, int32_t column) {
    CItemInstance* item = GetItem(bag, row, column);
    if (!item) return false;
    item->Lock();
    // The lock changes no count, so the update is reported with 0.
    OnItemUpdate(bag, row, column, 0, ITEM_REASON_NONE);
    return true;
}

bool CItemBags::UnlockItem(int32_t bag, int32_t row, int32_t column) {
    CItemInstance* item = GetItem(bag, row, column);
    if (!item) return false;
    item->Unlock();
    OnItemUpdate(bag, row, column, 0, ITEM_REASON_NONE);
    return true;
}

bool CItemBags::Serialize(QvMemPacket* packet) { return SerializeSet(packet, false); }
bool CItemBags::SerializeDatabase(QvMemPacket* packet) { return SerializeSet(packet, true); }

// A byte with the number of bags, then each bag in its own form. Reading replaces the whole set
// and calls no item hooks.
bool CItemBags::SerializeSet(QvMemPacket* packet, bool database) {
    if (!packet) return false;
    uint8_t count = uint8_t(m_Bags.size());
    packet->Serialize(count);
    if (!IsReading(packet)) {
        for (std::unique_ptr<CItemBag>& bag : m_Bags)
            if (!(database ? bag->SerializeDatabase(packet) : bag->Serialize(packet))) return false;
        return !packet->IsError();
    }
    // The old bags go even when the count could not be read, so a failed read does not bring them
    // back.
    RemoveAllBags();
    if (packet->IsError()) return false;
    // Bags past the limit are still read to the end, since the data is sequential.
    for (int32_t i = 0; i < count; ++i) {
        auto bag = std::make_unique<CItemBag>();
        if (!(database ? bag->SerializeDatabase(packet) : bag->Serialize(packet))) {
            // What was read of this bag goes with it.
            packet->SetError();
            // Bags completed before this one stay in the set, though the result is false.
            break;
        }
        // A bag beyond the 16th is freed here, with its items.
        if (GetBagCount() < MAX_BAGS) {
            AddBag(bag);
            NotePositions(GetBagCount() - 1);
        } else if (i == MAX_BAGS) {
            // Equality rather than a range test, so the message appears once however many bags
            // follow.
            qv_base::qvLogBaseError("item bags: %u bags in a form, the bags past %d are dropped\n", count, MAX_BAGS);
        }
    }
    return !packet->IsError();
}

void CItemBags::SwapBags(CItemBags& other) {
    m_Bags.swap(other.m_Bags);
    // The items on both sides have changed holder, so owners as well as positions are renewed.
    for (int32_t b = 0; b < GetBagCount(); ++b) NotePositions(b);
    for (int32_t b = 0; b < other.GetBagCount(); ++b) other.NotePositions(b);
}

// Writes the bags into a packet kept for reuse and returns a serial that RestoreSnapshot asks for,
// or 0 on failure. Each call replaces the snapshot before it.
uint32_t CItemBags::TakeSnapshot() {
    if (!m_pSnapshot) m_pSnapshot = std::make_unique<QvMemPacket>(FORM_BYTES, FORM_BITS);
    m_pSnapshot->BeginWrite();
    // Cleared before writing, so a failed attempt leaves no serial that would fit the overwritten
    // packet.
    m_dwSnapshotSerial = 0;
    m_SnapshotIds.clear();
    if (!SerializeDatabase(m_pSnapshot.get())) {
        qv_base::qvLogBaseError("[CItemBags::TakeSnapshot] the bags do not fit the snapshot, none taken\n");
        return 0;
    }
    // Restoring creates new item objects, so the runtime ids are kept here by guid to be given
    // back. This needs distinct guids: of two equal ones, the later id wins.
    for (const std::unique_ptr<CItemBag>& bag : m_Bags)
        for (int32_t r = 0; r < bag->GetRows(); ++r)
            for (int32_t c = 0; c < bag->GetColumns(); ++c)
                if (const CItemInstance* item = bag->GetItem(r, c)) m_SnapshotIds[item->m_Guid] = item->m_RuntimeId;
    m_dwSnapshotSerial = GetItemSystem()->NextRuntimeId();
    // 0 means no snapshot, so if the id counter yields it another is drawn.
    if (m_dwSnapshotSerial == 0) m_dwSnapshotSerial = GetItemSystem()->NextRuntimeId();
    return m_dwSnapshotSerial;
}

// Rebuilds the bags from the latest snapshot, once. Items held before are destroyed, so pointers
// to them must not be kept across the call.
bool CItemBags::RestoreSnapshot(uint32_t serial) {
    if (serial == 0 || serial != m_dwSnapshotSerial || !m_pSnapshot) return false;
    // Read back in place over the written content.
    const int32_t bytes = m_pSnapshot->GetContentBytes();
    const int32_t bits = m_pSnapshot->GetContentBits();
    // SerializeDatabase must find the packet ready for reading, or it would write the bags instead
    // of rebuilding them. A failure here leaves bags and serial untouched.
    if (!m_pSnapshot->LoadData(m_pSnapshot->GetBuffer(), bytes, m_pSnapshot->GetBitBuffer(), bits)) return false;
    // Spent before the read, so the same snapshot cannot bring its items back a second time.
    m_dwSnapshotSerial = 0;
    if (!SerializeDatabase(m_pSnapshot.get())) {
        qv_base::qvLogBaseError("[CItemBags::RestoreSnapshot] the snapshot does not read back\n");
        return false;
    }
    for (const std::unique_ptr<CItemBag>& bag : m_Bags)
        for (int32_t r = 0; r < bag->GetRows(); ++r)
            for (int32_t c = 0; c < bag->GetColumns(); ++c)
                if (CItemInstance* item = bag->GetItem(r, c)) {
                    const auto it = m_SnapshotIds.find(item->m_Guid);
                    if (it != m_SnapshotIds.end()) item->m_RuntimeId = it->second;
                }
    return true;
}

// The upper half holds the bag index plus 1, the lower 16 bits the cell. 0x20005 gives bag 2 - 1 =
// 1 and cell 5, which the division splits into row and column. The offset of 1 lets 0 mean no
// position even for the first cell of bag 0.
SItemPos CItemBags::SplitBagPos(int32_t bagPos) {
    if (bagPos <= 0) return {};
    const int32_t cell = bagPos & 0xFFFF;
    return {(bagPos >> 16) - 1, cell / CItemBag::MAX_COLUMNS, cell % CItemBag::MAX_COLUMNS};
}

// Rewrites position and owner of every item in one bag. It has to follow each change that puts an
// item in a cell or shifts a bag's index, because the items do not learn of it otherwise.
void CItemBags::NotePositions(int32_t bag) {
    CItemBag* held = GetBag(bag);
    if (!held) return;
    CGameCreature* holder = GetHolder();
    for (int32_t r = 0; r < held->GetRows(); ++r)
        for (int32_t c = 0; c < held->GetColumns(); ++c)
            if (CItemInstance* item = held->GetItem(r, c)) {
                // Cells are numbered with the full MAX_COLUMNS width, not the bag's own, to match
                // the division in SplitBagPos.
                item->m_nBagPos = MakeBagPos(bag, r * CItemBag::MAX_COLUMNS + c);
                item->m_pOwner = holder;
            }
}
