#pragma once
// QvPointerSet: a set of block addresses (open addressing, storage from the C
// heap), so a memory service can tell a live block from anything else without
// reading memory it does not own. Not locked; its owner holds its own lock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace qv_base {

class QvPointerSet {
public:
    QvPointerSet() = default;
    ~QvPointerSet() { Release(); }
    QvPointerSet(const QvPointerSet&) = delete;
    QvPointerSet& operator=(const QvPointerSet&) = delete;

    bool Insert(const void* p) {
        if ((m_count + 1) * 2 > m_capacity && !Grow()) return false;
        size_t i = Slot(p);
        while (m_slots[i]) i = (i + 1) & (m_capacity - 1);
        m_slots[i] = p;
        ++m_count;
        return true;
    }
    bool Contains(const void* p) const {
        if (!m_capacity) return false;
        for (size_t i = Slot(p); m_slots[i]; i = (i + 1) & (m_capacity - 1))
            if (m_slots[i] == p) return true;
        return false;
    }
    bool Erase(const void* p) {
        if (!m_capacity) return false;
        size_t i = Slot(p);
        while (m_slots[i] && m_slots[i] != p) i = (i + 1) & (m_capacity - 1);
        if (!m_slots[i]) return false;
        // Backward-shift deletion keeps every probe chain unbroken.
        size_t hole = i;
        for (size_t j = (i + 1) & (m_capacity - 1); m_slots[j]; j = (j + 1) & (m_capacity - 1)) {
            const size_t home = Slot(m_slots[j]);
            const bool movable = (hole <= j) ? (home <= hole || home > j) : (home <= hole && home > j);
            if (movable) {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole] = nullptr;
        --m_count;
        return true;
    }
    size_t Count() const { return m_count; }
    void Release() {
        std::free(m_slots);
        m_slots = nullptr;
        m_capacity = m_count = 0;
    }

private:
    size_t Slot(const void* p) const {
        uint64_t h = reinterpret_cast<uintptr_t>(p) >> 3;
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 20) & (m_capacity - 1);
    }
    bool Grow() {
        const size_t capacity = m_capacity ? m_capacity * 2 : 1024;
        auto* slots = static_cast<const void**>(std::calloc(capacity, sizeof(void*)));
        if (!slots) return false;
        const void** old = m_slots;
        const size_t oldCapacity = m_capacity;
        m_slots = slots;
        m_capacity = capacity;
        m_count = 0;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i]) Insert(old[i]);
        std::free(old);
        return true;
    }

    const void** m_slots = nullptr;
    size_t m_capacity = 0;
    size_t m_count = 0;
};

}  // namespace qv_base
