#pragma once
// Counts the heap allocations made through operator new, for benchmarks that
// report what a run allocates (g_allocations, read before and after). It
// replaces the global operator new and delete: include it from the one
// source file of a benchmark executable.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

std::atomic<int64_t> g_allocations{0};

// Out of line, both: the compiler would otherwise see malloc's block handed
// to operator delete and warn of a mismatch that is not there.
[[gnu::noinline]] void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
