/*
 * Serves memory from pages in three tiers chosen by size: small blocks from per-class free lists,
 * medium blocks from pages that split and merge, and large blocks with a page each. The byte just
 * before a block names its tier, which is how FreeSlow and Msize find the right code from a bare
 * pointer. All tiers get pages from AllocatePage; FreePage keeps some as spares for reuse before
 * returning any to the system. A page map shared by all heaps links each granule of a region to
 * the heap's owner and uses atomics. The rest of a heap's state is plain, so calls on one heap
 * must not overlap. Failures leave a text for TakeError.
 */
#include "qv_heap.h"

#include "qv_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qv_base {

namespace {

// 13 becomes 16, and 16 stays 16.
constexpr size_t Align8(size_t n) { return (n + 7) & ~size_t(7); }

// Bytes of the region holding a page's data: whole granules.
size_t RegionBytes(size_t capacity) {
    // The mask needs REGION_GRANULE to be a power of two. A capacity of exactly one granule takes
    // one, a byte more takes two.
    return (capacity + QvHeap::REGION_GRANULE - 1) & ~(QvHeap::REGION_GRANULE - 1);
}

}  // namespace

// Constant-initialised (all null): no start-up order to mind.
std::atomic<QvHeap::MapLeaf*> QvHeap::s_pageMap[MAP_ROOT_SIZE];

// Two-level lookup: the high address bits pick a leaf, the next ones the granule's entry in it.
// Null comes back for an address beyond the mapped range, for a leaf that does not exist when
// create is false, or when a new leaf cannot be allocated.
std::atomic<void*>* QvHeap::MapEntry(uintptr_t address, bool create) {
    if (address >> MAP_ADDRESS_BITS) return nullptr;
    std::atomic<MapLeaf*>& root = s_pageMap[address >> (GRANULE_BITS + MAP_LEAF_BITS)];
    MapLeaf* leaf = root.load(std::memory_order_acquire);
    if (!leaf) {
        if (!create) return nullptr;
        auto* fresh = static_cast<MapLeaf*>(std::calloc(1, sizeof(MapLeaf)));
        if (!fresh) return nullptr;
        // On failure compare_exchange_strong writes the winner's pointer into leaf, so both
        // threads go on with the same leaf.
        if (root.compare_exchange_strong(leaf, fresh, std::memory_order_acq_rel)) leaf = fresh;
        else std::free(fresh);   // another heap made it first
    }
    return &(*leaf)[(address >> GRANULE_BITS) & (MAP_LEAF_SIZE - 1)];
}

bool QvHeap::MapRegion(const uint8_t* start, size_t bytes, void* owner) {
    const auto first = reinterpret_cast<uintptr_t>(start);
    for (uintptr_t at = first; at < first + bytes; at += REGION_GRANULE) {
        std::atomic<void*>* entry = MapEntry(at, true);
        if (!entry) {
            // Undoes just the granules entered so far; the one that failed has no entry to clear.
            UnmapRegion(start, at - first);
            return false;
        }
        entry->store(owner, std::memory_order_release);
    }
    return true;
}

// The range must have been mapped before: the entry is used without a null test, which holds only
// because MapRegion already made its leaf.
void QvHeap::UnmapRegion(const uint8_t* start, size_t bytes) {
    const auto first = reinterpret_cast<uintptr_t>(start);
    for (uintptr_t at = first; at < first + bytes; at += REGION_GRANULE)
        MapEntry(at, false)->store(nullptr, std::memory_order_release);
}

QvHeap::QvHeap(void* owner) : m_pOwner(owner) {
    m_pSmallCurPage = AllocatePage(m_pageSize);
    // The two header bytes go to offsets 6 and 7, so the first block starts at 8. If the page
    // could not be had, SmallAllocate asks for one again.
    m_smallCurPageOffset = 6;
}

QvHeap::~QvHeap() {
    // Every page goes back, live blocks or not: the owner only destroys the
    // heap once nothing can reach its blocks any more.
    if (m_pSmallCurPage) FreePage(m_pSmallCurPage);
    m_pSmallCurPage = nullptr;
    ReleaseList(m_pSmallFullPages);
    ReleaseList(m_pLargePages);
    ReleaseList(m_pMediumFirstFreePage);
    m_pMediumLastFreePage = nullptr;
    ReleaseList(m_pMediumFullPages);
    // The spares go last, because the FreePage calls above may have just put pages among them.
    if (m_pSparePage) ReleaseRegion(m_pSparePage);
    m_pSparePage = nullptr;
    for (int i = 0; i < m_iLargeSpareCount; ++i) ReleaseRegion(m_pLargeSpares[i]);
    m_iLargeSpareCount = 0;
    m_largeSpareBytes = 0;
}

void QvHeap::ReleaseRegion(Page* page) {
    // The entries are cleared before the memory is freed. Afterwards another heap could receive
    // the same addresses, and a late clear would wipe its entries.
    if (m_pOwner) UnmapRegion(page->dataStart, RegionBytes(page->capacity));
    std::free(page->dataStart);
    std::free(page);
}

void QvHeap::ReleaseList(Page*& head) {
    while (head) {
        // Read first, because FreePage may free the page record.
        Page* next = head->next;
        FreePage(head);
        head = next;
    }
}

const char* QvHeap::TakeError() {
    if (!m_szError[0]) return nullptr;
    // The text is copied out because m_szError is cleared at once, so each message is reported one
    // time. The result stays valid until the same thread calls TakeError again, on whichever heap.
    thread_local char copy[sizeof m_szError];
    std::memcpy(copy, m_szError, sizeof copy);
    m_szError[0] = 0;
    return copy;
}

QvHeap::Page* QvHeap::AllocatePage(size_t bytes) {
    ++m_iPageRequests;
    // Keeps the rounding in RegionBytes from wrapping to a small region.
    if (bytes > SIZE_MAX / 2) return nullptr;
    const size_t region = RegionBytes(bytes);
    Page* page = nullptr;
    // The spare page serves any page of the same region size.
    if (m_pSparePage && RegionBytes(m_pSparePage->capacity) == region) {
        page = m_pSparePage;
        m_pSparePage = nullptr;
    }
    // Spares must match in region size exactly. They are still in the page map, so a reused one is
    // not mapped again.
    for (int i = 0; !page && i < m_iLargeSpareCount; ++i) {
        if (RegionBytes(m_pLargeSpares[i]->capacity) != region) continue;
        page = m_pLargeSpares[i];
        m_largeSpareBytes -= region;
        // Closing the gap in order keeps the oldest spare at index 0, where FreePage looks for the
        // one to give up.
        for (int k = i + 1; k < m_iLargeSpareCount; ++k) m_pLargeSpares[k - 1] = m_pLargeSpares[k];
        --m_iLargeSpareCount;
    }
    if (!page) {
        // The page record lives apart from its data, so a standard page fills one granule.
        auto* data = static_cast<uint8_t*>(std::aligned_alloc(REGION_GRANULE, region));
        if (!data && m_iLargeSpareCount > 0) {
            // Short of memory: the kept pages go back first.
            for (int i = 0; i < m_iLargeSpareCount; ++i) ReleaseRegion(m_pLargeSpares[i]);
            m_iLargeSpareCount = 0;
            m_largeSpareBytes = 0;
            data = static_cast<uint8_t*>(std::aligned_alloc(REGION_GRANULE, region));
        }
        page = data ? static_cast<Page*>(std::malloc(sizeof(Page))) : nullptr;
        // MapRegion has already removed its partial entries when it fails, so freeing the record
        // and the data is enough; free accepts the null record.
        if (!page || (m_pOwner && !MapRegion(data, region, m_pOwner))) {
            std::free(page);
            std::free(data);
            std::snprintf(m_szError, sizeof m_szError, "malloc failure for %zu", bytes);
            return nullptr;
        }
        page->dataStart = data;
        ++m_iSystemAllocs;
    }
    // A reused page still carries its former values, so everything but dataStart is set anew. The
    // capacity is the size asked for now, which may differ from the earlier one within the same
    // region size.
    page->capacity = bytes;
    page->largestFree = 0;
    page->firstFree = nullptr;
    page->inFullList = 0;
    page->next = page->prev = nullptr;
    ++m_iPagesAllocated;
    return page;
}

// The page must be off its list already, or its whole list be on the way out, since the links are
// not mended here.
void QvHeap::FreePage(Page* page) {
    --m_iPagesAllocated;
    const size_t region = RegionBytes(page->capacity);
    if (region == RegionBytes(m_pageSize)) {
        // One standard-sized page is kept. A second one falls through to ReleaseRegion.
        if (!m_pSparePage) {
            m_pSparePage = page;
            return;
        }
    } else if (region <= LARGE_SPARE_BYTES) {
        // The oldest spares make room; the region stays in the page map as ours.
        while (m_iLargeSpareCount == LARGE_SPARES || m_largeSpareBytes + region > LARGE_SPARE_BYTES) {
            Page* oldest = m_pLargeSpares[0];
            m_largeSpareBytes -= RegionBytes(oldest->capacity);
            for (int k = 1; k < m_iLargeSpareCount; ++k) m_pLargeSpares[k - 1] = m_pLargeSpares[k];
            --m_iLargeSpareCount;
            ReleaseRegion(oldest);
        }
        m_pLargeSpares[m_iLargeSpareCount++] = page;
        m_largeSpareBytes += region;
        return;
    }
    ReleaseRegion(page);
}

// Gives the usable size, which may exceed the request: small class 2 reports 22 bytes. Null and
// blocks without a known marker, such as freed ones, report 0.
size_t QvHeap::Msize(const void* pointer) const {
    if (!pointer) return 0;
    const auto* p = static_cast<const uint8_t*>(pointer);
    switch (TierOf(pointer)) {
    case 1: return size_t(SmallClassOfBlock(pointer)) * 8 + 6;
    case 2: return reinterpret_cast<const MediumEntry*>(p - MEDIUM_HEADER)->size - MEDIUM_HEADER;
    case 3: {
        const Page* page;
        std::memcpy(&page, p - LARGE_HEADER, sizeof page);
        return page->capacity - LARGE_HEADER;
    }
    default: return 0;
    }
}

// The byte before the pointer must be readable, so null has to be ruled out by the caller.
int QvHeap::TierOf(const void* pointer) {
    switch (static_cast<const uint8_t*>(pointer)[-1]) {
    case MARK_SMALL: return 1;
    case MARK_MEDIUM: return 2;
    case MARK_LARGE: return 3;
    default: return 0;
    }
}

// ---- small ------------------------------------------------------------------

void* QvHeap::SmallAllocate(size_t bytes) {
    const int k = SmallClassOf(bytes);
    const size_t c = size_t(k) * 8 + 6;
    // A free block stores the link to the next one in its own first bytes. Its class byte is still
    // in place from when it was carved, so only the marker is written again.
    if (void* block = m_smallFreeLists[k]) {
        void* next;
        std::memcpy(&next, block, sizeof next);
        m_smallFreeLists[k] = next;
        static_cast<uint8_t*>(block)[-1] = MARK_SMALL;
        return block;
    }
    // A slot is the class size plus two header bytes, a multiple of 8, which keeps blocks aligned
    // to 8. Class 2 takes 24 bytes: from offset 6, the block runs from 8 to 29 and the next header
    // starts at 30.
    if (!m_pSmallCurPage || c + 2 > m_pageSize - m_smallCurPageOffset) {
        // The new page is fetched before the current one is retired, so a failure leaves the heap
        // as it was.
        Page* fresh = AllocatePage(m_pageSize);
        if (!fresh) return nullptr;
        if (m_pSmallCurPage) {
            m_pSmallCurPage->next = m_pSmallFullPages;
            m_pSmallFullPages = m_pSmallCurPage;
        }
        m_pSmallCurPage = fresh;
        m_smallCurPageOffset = 6;
    }
    uint8_t* at = m_pSmallCurPage->dataStart + m_smallCurPageOffset;
    at[0] = static_cast<uint8_t>(k);
    at[1] = MARK_SMALL;
    m_smallCurPageOffset += c + 2;
    return at + 2;
}

void QvHeap::SmallFree(void* pointer) {
    auto* p = static_cast<uint8_t*>(pointer);
    // The changed marker makes a second free of this block fail in TierOf instead of linking it
    // twice.
    p[-1] = MARK_FREED;
    const int k = p[-2];
    // The class byte indexes the free lists, so a damaged one must be stopped here.
    if (k >= SMALL_CLASSES) {
        std::snprintf(m_szError, sizeof m_szError, "SmallFree: invalid memory block");
        return;
    }
    void* next = m_smallFreeLists[k];
    std::memcpy(pointer, &next, sizeof next);
    m_smallFreeLists[k] = pointer;
}

// ---- medium -----------------------------------------------------------------

namespace {

// Leaves the page's largestFree and the entry's freeBlock alone; the caller has to bring both up
// to date.
void UnlinkFree(QvHeap::Page* page, QvHeap::MediumEntry* e) {
    if (e->prevFree) e->prevFree->nextFree = e->nextFree;
    else page->firstFree = e->nextFree;
    if (e->nextFree) e->nextFree->prevFree = e->prevFree;
    e->prevFree = e->nextFree = nullptr;
}

// Puts e first when it is at least as large as the head, else second, so the
// head stays the larger of the two.
void InsertFree(QvHeap::Page* page, QvHeap::MediumEntry* e) {
    // With a list of 300, 200, an entry of 100 gives 300, 100, 200, while one of 400 becomes the
    // new head.
    QvHeap::MediumEntry* head = page->firstFree;
    if (!head || e->size >= head->size) {
        e->prevFree = nullptr;
        e->nextFree = head;
        if (head) head->prevFree = e;
        page->firstFree = e;
    } else {
        e->prevFree = head;
        e->nextFree = head->nextFree;
        if (head->nextFree) head->nextFree->prevFree = e;
        head->nextFree = e;
    }
}

// Records the size of the head, the entry that allocation takes from. It must follow each change
// to the list or its head, since the page search relies on it.
void UpdateLargest(QvHeap::Page* page) { page->largestFree = page->firstFree ? page->firstFree->size : 0; }

}  // namespace

// Only for pages on the partly used list, because it adjusts that list's two ends. Full pages hang
// on another head.
void QvHeap::UnlinkFreePage(Page* page) {
    if (page->prev) page->prev->next = page->next;
    else m_pMediumFirstFreePage = page->next;
    if (page->next) page->next->prev = page->prev;
    else m_pMediumLastFreePage = page->prev;
    page->next = page->prev = nullptr;
}

[[gnu::always_inline]] inline void* QvHeap::MediumAllocateFromPage(Page* page, size_t sizeNeeded) {
    MediumEntry* best = page->firstFree;
    QV_ASSERT(best && best->size == page->largestFree && best->size >= sizeNeeded);
    MediumEntry* e;
    // A rest smaller than MEDIUM_MIN_FREE would be of no use as a free entry, so the whole entry
    // is handed out and the block is larger than asked.
    if (best->size < sizeNeeded + MEDIUM_MIN_FREE) {
        UnlinkFree(page, best);
        best->freeBlock = 0;
        e = best;
    } else {
        // Cut from the end, so the free entry keeps its place in the list and just shrinks: taking
        // 120 from 1000 leaves 880 free and puts the new entry at offset 880.
        e = reinterpret_cast<MediumEntry*>(reinterpret_cast<uint8_t*>(best) + best->size - sizeNeeded);
        std::memset(e, 0, sizeof *e);
        e->page = page;
        e->size = sizeNeeded;
        // prev and next link neighbours by address, whether free or not; MediumFree merges along
        // them.
        e->prev = best;
        e->next = best->next;
        if (best->next) best->next->prev = e;
        best->next = e;
        best->size -= sizeNeeded;
    }
    UpdateLargest(page);
    e->marker = MARK_MEDIUM;
    return reinterpret_cast<uint8_t*>(e) + MEDIUM_HEADER;
}

[[gnu::always_inline]] inline void* QvHeap::MediumAllocate(size_t bytes) {
    // The header is part of the entry's size: with 100 bytes asked, n is 104 plus MEDIUM_HEADER.
    // An empty page must be able to hold n for the largest medium request.
    const size_t n = Align8(bytes) + MEDIUM_HEADER;
    Page* page = m_pMediumFirstFreePage;
    while (page && page->largestFree < n) page = page->next;
    if (!page) {
        page = AllocatePage(m_pageSize);
        if (!page) return nullptr;
        // A new page starts as a single free entry over its full length, with size cut down to a
        // multiple of 8.
        auto* e = reinterpret_cast<MediumEntry*>(page->dataStart);
        std::memset(e, 0, sizeof *e);
        e->page = page;
        e->size = m_pageSize & ~size_t(7);
        e->freeBlock = 1;
        page->firstFree = e;
        page->largestFree = e->size;
        page->next = m_pMediumFirstFreePage;
        if (m_pMediumFirstFreePage) m_pMediumFirstFreePage->prev = page;
        else m_pMediumLastFreePage = page;
        m_pMediumFirstFreePage = page;
    }
    void* result = MediumAllocateFromPage(page, n);
    // Nothing useful is left, so the page moves to the full list and later searches skip it.
    if (page->largestFree < MEDIUM_MIN_FREE) {
        UnlinkFreePage(page);
        page->inFullList = 1;
        page->next = m_pMediumFullPages;
        if (m_pMediumFullPages) m_pMediumFullPages->prev = page;
        m_pMediumFullPages = page;
    } else if (page != m_pMediumFirstFreePage) {
        // The page that served last is tried first next time.
        UnlinkFreePage(page);
        page->next = m_pMediumFirstFreePage;
        m_pMediumFirstFreePage->prev = page;
        m_pMediumFirstFreePage = page;
    }
    return result;
}

[[gnu::always_inline]] inline void QvHeap::MediumFree(void* pointer) {
    auto* e = reinterpret_cast<MediumEntry*>(static_cast<uint8_t*>(pointer) - MEDIUM_HEADER);
    e->marker = MARK_FREED;
    Page* page = e->page;
    QV_ASSERT(e->size && !e->freeBlock);
    // Merging with both neighbours keeps two free entries from ever lying side by side. Freeing 80
    // bytes between free entries of 200 and 120 gives one of 400.
    if (e->prev && e->prev->freeBlock) {
        MediumEntry* prev = e->prev;
        // Taken off the list before its size changes, so that InsertFree can place the merged
        // entry by its new size.
        UnlinkFree(page, prev);
        prev->size += e->size;
        prev->next = e->next;
        if (e->next) e->next->prev = prev;
        e = prev;
    }
    e->freeBlock = 1;
    if (e->next && e->next->freeBlock) {
        MediumEntry* next = e->next;
        UnlinkFree(page, next);
        e->size += next->size;
        e->next = next->next;
        if (next->next) next->next->prev = e;
    }
    InsertFree(page, e);
    UpdateLargest(page);
    if (page->inFullList && page->largestFree >= MEDIUM_MIN_FREE) {
        // Unlinked by hand, since this page is on the full list. It joins the partly used list at
        // the end, behind the pages already being tried.
        if (page->prev) page->prev->next = page->next;
        else m_pMediumFullPages = page->next;
        if (page->next) page->next->prev = page->prev;
        page->inFullList = 0;
        page->next = nullptr;
        page->prev = m_pMediumLastFreePage;
        if (m_pMediumLastFreePage) m_pMediumLastFreePage->next = page;
        else m_pMediumFirstFreePage = page;
        m_pMediumLastFreePage = page;
    }
}

// ---- entry points (after the tiers they take in line) ----------------------

void* QvHeap::AllocateSlow(size_t bytes) {
    // A request for 0 bytes gives null and is not counted as live. SMALL_LIMIT itself already goes
    // to the medium tier, while MEDIUM_LIMIT still belongs to it.
    if (bytes == 0) return nullptr;
    void* p;
    if (bytes < SMALL_LIMIT) p = SmallAllocate(bytes);
    else if (bytes <= MEDIUM_LIMIT) p = MediumAllocate(bytes);
    else p = LargeAllocate(bytes);
    if (p) ++m_iLiveAllocs;
    return p;
}

void QvHeap::FreeSlow(void* pointer) {
    if (!pointer) return;
    switch (TierOf(pointer)) {
    case 1: SmallFree(pointer); break;
    case 2: MediumFree(pointer); break;
    case 3: LargeFree(pointer); break;
    default:
        std::snprintf(m_szError, sizeof m_szError, "QvHeap::Free: invalid memory block (%p)", pointer);
        // Returns before the count is lowered, because no known block was given back.
        return;
    }
    --m_iLiveAllocs;
}

// ---- large ------------------------------------------------------------------

void* QvHeap::LargeAllocate(size_t bytes) {
    // Keeps the sum with LARGE_HEADER from wrapping around.
    if (bytes > SIZE_MAX / 2) return nullptr;
    Page* page = AllocatePage(bytes + LARGE_HEADER);
    if (!page) return nullptr;
    // The header starts with the address of the page record, which LargeFree and Msize read back,
    // and ends with the marker. LARGE_HEADER must have room for both.
    std::memcpy(page->dataStart, &page, sizeof page);
    page->dataStart[LARGE_HEADER - 1] = MARK_LARGE;
    page->next = m_pLargePages;
    if (m_pLargePages) m_pLargePages->prev = page;
    m_pLargePages = page;
    return page->dataStart + LARGE_HEADER;
}

void QvHeap::LargeFree(void* pointer) {
    auto* p = static_cast<uint8_t*>(pointer);
    p[-1] = MARK_FREED;
    Page* page;
    std::memcpy(&page, p - LARGE_HEADER, sizeof page);
    if (page->prev) page->prev->next = page->next;
    else m_pLargePages = page->next;
    if (page->next) page->next->prev = page->prev;
    // Last, because FreePage may release the very memory that holds the header and the record.
    FreePage(page);
}

// Spare pages are neither listed nor part of the total, since FreePage has already counted them
// out.
void QvHeap::DumpPages() const {
    QvLog* log = GetLogger();
    if (!log) return;
    auto list = [log](const Page* page, const char* format) {
        for (; page; page = page->next) log->Info(format, static_cast<const void*>(page->dataStart), int(page->capacity));
    };
    list(m_pSmallFullPages, "%p  bytes %-8d  (in use by small heap)\n");
    if (m_pSmallCurPage)
        log->Info("%p  bytes %-8d  (small heap active page)\n", static_cast<const void*>(m_pSmallCurPage->dataStart),
                  int(m_pSmallCurPage->capacity));
    list(m_pMediumFullPages, "%p  bytes %-8d  (completely used by medium heap)\n");
    list(m_pMediumFirstFreePage, "%p  bytes %-8d  (partially used by medium heap)\n");
    list(m_pLargePages, "%p  bytes %-8d  (fully used by large heap)\n");
    log->Info("pages allocated : %d\n", m_iPagesAllocated);
}

}  // namespace qv_base
