#pragma once
// QvHeap: the page allocator under the debug heap. Three tiers: small blocks
// (below 256 bytes) cut from pages in 8-byte size classes, medium blocks (up
// to 0x7fff bytes) in pages with merged free lists, large blocks with a page
// of their own. Pages come from the C heap. Not locked: its only users are the
// debug heap's functions, which hold the heap shard that owns it.
#include <cstddef>
#include <cstdint>

namespace qv_base {

class QvHeap {
public:
    static constexpr size_t PAGE_SIZE = 65512;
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

    QvHeap();
    ~QvHeap();
    QvHeap(const QvHeap&) = delete;
    QvHeap& operator=(const QvHeap&) = delete;

    // Null for 0 or when the C heap refuses a page.
    [[nodiscard]] void* Allocate(size_t bytes);
    // Null ignored; a pointer without a known marker is logged and left alone.
    void Free(void* pointer);
    // Usable bytes of a block; 0 for null or an unknown marker.
    size_t Msize(const void* pointer) const;

    // Small size class of a request below SMALL_LIMIT.
    static int SmallClassOf(size_t bytes);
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

    void* m_smallFreeLists[SMALL_CLASSES] = {};
    Page* m_pSmallCurPage = nullptr;
    size_t m_smallCurPageOffset = 6;
    Page* m_pSmallFullPages = nullptr;
    Page* m_pMediumFirstFreePage = nullptr;
    Page* m_pMediumLastFreePage = nullptr;
    Page* m_pMediumFullPages = nullptr;
    Page* m_pLargePages = nullptr;
    Page* m_pSparePage = nullptr;
    int32_t m_iPagesAllocated = 0;
    size_t m_pageSize = PAGE_SIZE;
    int32_t m_iPageRequests = 0;
    int32_t m_iSystemAllocs = 0;
    int32_t m_iLiveAllocs = 0;
    char m_szError[96] = {};
};

}  // namespace qv_base
