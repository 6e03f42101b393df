/*
 * Counts traffic samples per key and links the entries in a circular list with a sentinel head. A
 * sample enters through Record, updates its entry and the optional total, and then goes to Place,
 * which relinks that entry by the current sort mode. Groups own the entries and the manager only
 * links them, so an entry must be unlinked before it is freed.
 */
#include "net_stat.h"

#include "qv_clock.h"

#include <algorithm>
#include <cstring>

void SNetStatItem::SetName(const char* name) {
    if (!name) name = "";
    std::strncpy(m_szName, name, NAME_SIZE - 1);
    // strncpy writes no terminator when the name is too long, so the last byte is set by hand.
    m_szName[NAME_SIZE - 1] = 0;
}

namespace {
void Sample(SNetStatItem& item, int32_t size) {
    item.m_nTotal += size;
    item.m_nCount += 1;
    item.m_dwLastTime = qv_base::qvNowTick;
    item.m_nMin = std::min(item.m_nMin, size);
    item.m_nMax = std::max(item.m_nMax, size);
}
}  // namespace

CNetStatGroup::CNetStatGroup(bool withTotal) : m_bWithTotal(withTotal) {
    if (withTotal) m_pTotal = std::make_unique<SNetStatItem>();
}

CNetStatGroup::~CNetStatGroup() {
    for (auto& entry : m_entries) CNetStatManager::Remove(entry.second.get());
}

SNetStatItem* CNetStatGroup::Record(int32_t key, int32_t size) {
    bool created = false;
    // The map may rehash, but the entry sits behind a unique_ptr and keeps its address, so the
    // list links stay valid.
    std::unique_ptr<SNetStatItem>& slot = m_entries[key];
    if (!slot) {
        slot = std::make_unique<SNetStatItem>();
        slot->m_nKey = key;
        created = true;
    }
    Sample(*slot, size);
    if (m_bWithTotal) Sample(*m_pTotal, size);
    GetNetStatManager().Place(slot.get());
    return created ? slot.get() : nullptr;
}

const SNetStatItem* CNetStatGroup::Find(int32_t key) const {
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : it->second.get();
}

CNetStatManager::CNetStatManager() {
    m_head.m_nCount = m_head.m_nTotal = m_head.m_nMin = 2147483647;
    m_head.m_dwLastTime = 0xFFFFFFFFu;
    m_head.m_pPrev = m_head.m_pNext = &m_head;
}

// Unlinks without freeing. A group destroyed later finds null links, and Remove returns at once.
CNetStatManager::~CNetStatManager() {
    while (m_head.m_pNext != &m_head) Remove(m_head.m_pNext);
}

SNetStatItem* CNetStatManager::First() { return m_head.m_pNext == &m_head ? nullptr : m_head.m_pNext; }

// int64_t holds the signed counts and the unsigned tick without changing their order.
int64_t CNetStatManager::ValueOf(const SNetStatItem* item) const {
    switch (m_nSortMode) {
    case SORT_COUNT: return item->m_nCount;
    case SORT_TOTAL: return item->m_nTotal;
    default: return item->m_dwLastTime;
    }
}

void CNetStatManager::Remove(SNetStatItem* item) {
    if (!item->InOrder()) return;
    item->m_pPrev->m_pNext = item->m_pNext;
    item->m_pNext->m_pPrev = item->m_pPrev;
    item->m_pPrev = item->m_pNext = nullptr;
}

void CNetStatManager::InsertAfter(SNetStatItem* at, SNetStatItem* item) {
    item->m_pPrev = at;
    item->m_pNext = at->m_pNext;
    at->m_pNext->m_pPrev = item;
    at->m_pNext = item;
}

void CNetStatManager::Place(SNetStatItem* item) {
    if (m_nSortMode == SORT_NONE) return;
    if (m_nSortMode == SORT_TIME) {
        Remove(item);
        InsertAfter(&m_head, item);
        return;
    }
    // Walk towards the head over smaller values; an entry not yet in the list
    // starts from the tail. The head's values stop every walk.
    SNetStatItem* at = item->InOrder() ? item->m_pPrev : m_head.m_pPrev;
    // The starting point was picked first because Remove clears the links it comes from.
    Remove(item);
    // Only strictly smaller values are passed, so among equals the entry placed later stays
    // behind.
    const int64_t value = ValueOf(item);
    while (at != &m_head && ValueOf(at) < value) at = at->m_pPrev;
    InsertAfter(at, item);
}

void CNetStatManager::SetSortMode(int32_t mode) {
    if (mode == m_nSortMode) return;
    m_nSortMode = mode;
    while (m_head.m_pNext != &m_head) Remove(m_head.m_pNext);
}

void CNetStatManager::Command(int32_t mode) {
    m_bDisplay = !m_bDisplay;
    SetSortMode(mode);
}

CNetStatManager& GetNetStatManager() {
    static CNetStatManager manager;
    return manager;
}

void ClearNetStat() {
    CNetStatManager& manager = GetNetStatManager();
    while (SNetStatItem* item = manager.First()) CNetStatManager::Remove(item);
}
