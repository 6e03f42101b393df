#pragma once
// QvHeap: the page allocator under the debug heap. Three tiers: small blocks
// (below 256 bytes) cut from pages in 8-byte size classes, medium blocks (up
// to 0x7fff bytes) in pages with merged free lists, large blocks with a page
// of their own. Pages are 64 KB-aligned regions from the C heap; a heap made
// with an owner enters each region in a process-wide page map, so any address
// can be traced to the owner whose heap holds it without reading memory. Not
// locked: its only users are the debug heap's functions, which hold the heap
// shard that owns it (map look-ups take no lock).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv_base {

class QvHeap {
public:
    static constexpr size_t PAGE_SIZE = 65512;
    // Page data starts a region of whole granules; one granule holds a standard page.
    static constexpr int GRANULE_BITS = 16;
    static constexpr size_t REGION_GRANULE = size_t(1) << GRANULE_BITS;
    static_assert(PAGE_SIZE <= REGION_GRANULE);
    static constexpr size_t SMALL_LIMIT = 256;        // below: small tier
    static constexpr size_t MEDIUM_LIMIT = 0x7fff;    // up to: medium tier
    static constexpr int SMALL_CLASSES = 33;
    static constexpr uint8_t MARK_SMALL = 0xAA, MARK_MEDIUM = 0xBB, MARK_LARGE = 0xCC, MARK_FREED = 0xDD;

    struct MediumEntry;
    struct Page {
        uint8_t* dataStart;
        size_t capacity;
        Page* next;
        Page* prev;
        size_t largestFree;            // medium pages: size of the free list's head
        MediumEntry* firstFree;        // medium pages
        uint32_t inFullList;           // medium pages: on the full list, not the search list
        uint32_t reserved;
    };
    struct MediumEntry {
        Page* page;
        size_t size;                   // including this header, a multiple of 8
        MediumEntry* prev;             // neighbours in address order
        MediumEntry* next;
        MediumEntry* prevFree;
        MediumEntry* nextFree;
        uint8_t freeBlock;
        uint8_t pad[6];
        uint8_t marker;                // the byte before the caller's bytes
    };
    static constexpr size_t MEDIUM_HEADER = sizeof(MediumEntry);
    static constexpr size_t LARGE_HEADER = 16;   // page address, marker in the last byte
    // A medium page leaves the search list when its largest free entry is below this.
    static constexpr size_t MEDIUM_MIN_FREE = SMALL_LIMIT + MEDIUM_HEADER;
    static_assert(MEDIUM_HEADER % 8 == 0);

    // With an owner, every page the heap holds maps to it (OwnerOf).
    explicit QvHeap(void* owner = nullptr);
    ~QvHeap();
    QvHeap(const QvHeap&) = delete;
    QvHeap& operator=(const QvHeap&) = delete;

    // Null for 0 or when the C heap refuses a page. A small block from its
    // free list is taken in line; the rest goes through AllocateSlow.
    [[nodiscard]] void* Allocate(size_t bytes) {
        if (bytes - 1 < SMALL_LIMIT - 1) {
            const int k = SmallClassOf(bytes);
            if (void* block = m_smallFreeLists[k]) {
                void* next;
                std::memcpy(&next, block, sizeof next);
                m_smallFreeLists[k] = next;
                static_cast<uint8_t*>(block)[-1] = MARK_SMALL;
                ++m_iLiveAllocs;
                return block;
            }
        }
        return AllocateSlow(bytes);
    }
    // Null ignored; a pointer without a known marker is logged and left alone.
    // A small block goes back to its free list in line.
    void Free(void* pointer) {
        auto* p = static_cast<uint8_t*>(pointer);
        if (p && p[-1] == MARK_SMALL && p[-2] < SMALL_CLASSES) {
            p[-1] = MARK_FREED;
            void* next = m_smallFreeLists[p[-2]];
            std::memcpy(pointer, &next, sizeof next);
            m_smallFreeLists[p[-2]] = pointer;
            --m_iLiveAllocs;
            return;
        }
        FreeSlow(pointer);
    }
    // Usable bytes of a block; 0 for null or an unknown marker.
    size_t Msize(const void* pointer) const;

    // The owner of the heap whose page region holds the address, null when no
    // owned heap holds it. Lock-free; the answer for a region is stable while
    // its owner's heap is not being changed.
    static void* OwnerOf(const void* address) {
        const auto at = reinterpret_cast<uintptr_t>(address);
        if (at >> MAP_ADDRESS_BITS) return nullptr;
        const MapLeaf* leaf = s_pageMap[at >> (GRANULE_BITS + MAP_LEAF_BITS)].load(std::memory_order_acquire);
        return leaf ? (*leaf)[(at >> GRANULE_BITS) & (MAP_LEAF_SIZE - 1)].load(std::memory_order_acquire) : nullptr;
    }

    // Small size class of a request below SMALL_LIMIT.
    static int SmallClassOf(size_t bytes) {
        // A free block keeps its free-list link in its first 8 bytes.
        if (bytes < 8) bytes = 8;
        return static_cast<int>((((bytes + 9) & ~size_t(7)) - 2) / 8);
    }
    // The tier of a live block from its marker: 1 small, 2 medium, 3 large, 0 unknown.
    static int TierOf(const void* pointer);
    static int SmallClassOfBlock(const void* pointer) { return static_cast<const uint8_t*>(pointer)[-2]; }

    int32_t GetPagesAllocated() const { return m_iPagesAllocated; }
    int32_t GetLiveAllocs() const { return m_iLiveAllocs; }
    int32_t GetSystemAllocs() const { return m_iSystemAllocs; }
    // Logs every page at INFO on the root logger.
    void DumpPages() const;
    // The heap logs nothing while its caller holds its shard: a failure
    // leaves its text here for the caller to log afterwards.
    const char* TakeError();
    bool HasError() const { return m_szError[0] != 0; }

private:
    // The page map: granule of the 47-bit user address space -> owner of the
    // region holding it, in two levels (a root of leaves of 4 GB each). Leaves
    // are made on demand from the C heap and never freed. An entry changes only
    // while its owner's heap is held.
    static constexpr int MAP_ADDRESS_BITS = 47;
    static constexpr int MAP_LEAF_BITS = 16;
    static constexpr size_t MAP_LEAF_SIZE = size_t(1) << MAP_LEAF_BITS;
    static constexpr size_t MAP_ROOT_SIZE = size_t(1) << (MAP_ADDRESS_BITS - GRANULE_BITS - MAP_LEAF_BITS);
    using MapLeaf = std::atomic<void*>[MAP_LEAF_SIZE];
    static std::atomic<MapLeaf*> s_pageMap[MAP_ROOT_SIZE];
    static std::atomic<void*>* MapEntry(uintptr_t address, bool create);
    static bool MapRegion(const uint8_t* start, size_t bytes, void* owner);
    static void UnmapRegion(const uint8_t* start, size_t bytes);

    void* AllocateSlow(size_t bytes);
    void FreeSlow(void* pointer);
    Page* AllocatePage(size_t bytes);
    void FreePage(Page* page);
    void* SmallAllocate(size_t bytes);
    void SmallFree(void* pointer);
    void* MediumAllocate(size_t bytes);
    void* MediumAllocateFromPage(Page* page, size_t sizeNeeded);
    void MediumFree(void* pointer);
    void* LargeAllocate(size_t bytes);
    void LargeFree(void* pointer);
    void UnlinkFreePage(Page* page);
    void ReleaseList(Page*& head);
    void ReleaseRegion(Page* page);

    void* m_smallFreeLists[SMALL_CLASSES] = {};
    Page* m_pSmallCurPage = nullptr;
    size_t m_smallCurPageOffset = 6;
    Page* m_pSmallFullPages = nullptr;
    Page* m_pMediumFirstFreePage = nullptr;
    Page* m_pMediumLastFreePage = nullptr;
    Page* m_pMediumFullPages = nullptr;
    Page* m_pLargePages = nullptr;
    Page* m_pSparePage = nullptr;
    // Freed large pages kept for a request of the same region size, oldest
    // first. A large block freed and taken again at the same size (a picture
    // decoded into a fresh buffer each time, say) would otherwise go back to
    // the C library, which maps such sizes afresh from the system on every
    // request and faults every page in again.
    static constexpr int LARGE_SPARES = 4;
    static constexpr size_t LARGE_SPARE_BYTES = size_t(16) << 20;   // kept in all, and the largest kept
    Page* m_pLargeSpares[LARGE_SPARES] = {};
    int m_iLargeSpareCount = 0;
    size_t m_largeSpareBytes = 0;
    void* m_pOwner = nullptr;
    int32_t m_iPagesAllocated = 0;
    size_t m_pageSize = PAGE_SIZE;
    int32_t m_iPageRequests = 0;
    int32_t m_iSystemAllocs = 0;
    int32_t m_iLiveAllocs = 0;
    char m_szError[96] = {};
};

}  // namespace qv_base
