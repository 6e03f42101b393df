#pragma once
// Traffic statistics: collectors (CNetStatGroup) count, per key, the samples
// of network traffic (count, total, smallest, largest, time of the last) and
// keep all entries in one list ordered by the manager's sort mode (decreasing
// count, total or time; an entry moves only when it is sampled). The manager
// is process-wide, made on first use. Main thread only.
#include <cstdint>
#include <memory>
#include <unordered_map>

struct SNetStatItem {
    static constexpr int32_t NAME_SIZE = 40;

    int32_t m_nKey = 0;
    char m_szName[NAME_SIZE] = {};
    int32_t m_nCount = 0;
    int32_t m_nTotal = 0;
    int32_t m_nMin = 2147483647;
    int32_t m_nMax = 0;
    uint32_t m_dwLastTime = 0;
    // Place in the manager's ordered list; null links when not in it.
    SNetStatItem* m_pPrev = nullptr;
    SNetStatItem* m_pNext = nullptr;

    void SetName(const char* name);
    bool InOrder() const { return m_pPrev != nullptr; }
};

class CNetStatGroup {
public:
    explicit CNetStatGroup(bool withTotal = false);
    ~CNetStatGroup();
    CNetStatGroup(const CNetStatGroup&) = delete;
    CNetStatGroup& operator=(const CNetStatGroup&) = delete;

    // Adds one sample; answers the entry when this call made it (so the caller
    // names it), else null.
    SNetStatItem* Record(int32_t key, int32_t size);
    const SNetStatItem* Find(int32_t key) const;
    const SNetStatItem* GetTotal() const { return m_pTotal.get(); }

private:
    bool m_bWithTotal;
    std::unique_ptr<SNetStatItem> m_pTotal;
    std::unordered_map<int32_t, std::unique_ptr<SNetStatItem>> m_entries;
};

class CNetStatManager {
public:
    enum : int32_t { SORT_NONE = 0, SORT_COUNT = 1, SORT_TOTAL = 2, SORT_TIME = 3 };

    CNetStatManager();
    ~CNetStatManager();
    CNetStatManager(const CNetStatManager&) = delete;
    CNetStatManager& operator=(const CNetStatManager&) = delete;

    // Nothing when unchanged; otherwise empties the ordered list (entries
    // join it again at their next sample).
    void SetSortMode(int32_t mode);
    int32_t GetSortMode() const { return m_nSortMode; }
    // First entry of the ordered list, null when empty; walk with m_pNext
    // until it returns to GetHead().
    SNetStatItem* First();
    const SNetStatItem* GetHead() const { return &m_head; }
    bool IsDisplayed() const { return m_bDisplay; }
    // The "net_stat" command: toggles the display and sets the order.
    void Command(int32_t mode);

    // Places an entry after a sample according to the sort mode.
    void Place(SNetStatItem* item);
    static void Remove(SNetStatItem* item);

private:
    void InsertAfter(SNetStatItem* at, SNetStatItem* item);
    int64_t ValueOf(const SNetStatItem* item) const;

    SNetStatItem m_head;
    int32_t m_nSortMode = SORT_NONE;
    bool m_bDisplay = false;
};

CNetStatManager& GetNetStatManager();
// Empties the ordered list; called at program exit.
void ClearNetStat();
