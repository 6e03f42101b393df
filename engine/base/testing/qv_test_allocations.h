#pragma once
// Counting the heap allocations some work makes, for the tests that hold a
// steady frame or tick to allocating nothing. The count comes from the
// address sanitizer's allocator hooks (every new and malloc), so it exists
// only in a sanitizer build: QV_TEST_COUNTS_ALLOCATIONS is 1 there and 0
// elsewhere, and the tests that count wrap themselves in it. Only the
// calling thread's allocations are counted.
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_COUNTS_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_COUNTS_ALLOCATIONS 1
#endif
#endif
#ifndef QV_TEST_COUNTS_ALLOCATIONS
#define QV_TEST_COUNTS_ALLOCATIONS 0
#endif

#if QV_TEST_COUNTS_ALLOCATIONS
// The sanitizer's interface header is not installed with the compiler.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace qv_test {

namespace allocations_detail {
inline thread_local bool t_bCounting = false;
inline thread_local int64_t t_nCount = 0;
inline void CountMalloc(const volatile void*, size_t) {
    if (t_bCounting) ++t_nCount;
}
inline void IgnoreFree(const volatile void*) {}
// Once a process: the runtime keeps a few hook pairs and calls them all.
inline bool InstallHooks() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&CountMalloc, &IgnoreFree) != 0;
    return installed;
}
}  // namespace allocations_detail

// Counts the calling thread's allocations from its making until Stop (or
// its end). IsCounting is false when the hooks could not be installed.
class CAllocationCount {
public:
    CAllocationCount() : m_bHooked(allocations_detail::InstallHooks()) {
        allocations_detail::t_nCount = 0;
        allocations_detail::t_bCounting = m_bHooked;
    }
    ~CAllocationCount() { Stop(); }
    CAllocationCount(const CAllocationCount&) = delete;
    CAllocationCount& operator=(const CAllocationCount&) = delete;
    void Stop() { allocations_detail::t_bCounting = false; }
    bool IsCounting() const { return m_bHooked; }
    int64_t Count() const { return allocations_detail::t_nCount; }

private:
    bool m_bHooked;
};

// The allocations the calling thread makes while `work` runs; -1 when they
// cannot be counted.
template <class Work>
int64_t CountAllocations(Work&& work) {
    CAllocationCount count;
    work();
    count.Stop();
    return count.IsCounting() ? count.Count() : -1;
}

}  // namespace qv_test
#endif
