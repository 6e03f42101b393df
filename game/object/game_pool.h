#pragma once
// CGamePool<T>: the per-class object pool of actions and AI commands. It grows
// by blocks of 100 objects, keeps the free ones on a list and gives no block
// back while the program runs; the blocks go when the pool is destroyed at
// exit. Objects are constructed once per block and reused. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

template <class T>
class CGamePool {
public:
    static constexpr int32_t BLOCK_OBJECTS = 100;

    T* Take() {
        if (m_free.empty()) {
            m_blocks.push_back(std::make_unique<T[]>(BLOCK_OBJECTS));
            T* block = m_blocks.back().get();
            for (int32_t i = BLOCK_OBJECTS - 1; i >= 0; --i) m_free.push_back(&block[i]);
        }
        T* object = m_free.back();
        m_free.pop_back();
        ++m_nUsed;
        return object;
    }
    void Give(T* object) {
        m_free.push_back(object);
        --m_nUsed;
    }
    int32_t GetUsedCount() const { return m_nUsed; }
    int32_t GetBlockCount() const { return int32_t(m_blocks.size()); }

    static CGamePool& Instance() {
        static CGamePool pool;
        return pool;
    }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::vector<T*> m_free;
    int32_t m_nUsed = 0;
};
