#pragma once
// IBuffer: a reference-counted byte buffer that game code passes around;
// CBuffer is its one implementation. Counting is atomic, so a buffer may be
// shared between threads.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qv_base {

class IBuffer {
public:
    virtual void* GetData() = 0;
    virtual int32_t GetSize() = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IBuffer() = default;   // released, never deleted through the interface
};

class CBuffer final : public IBuffer {
public:
    // Over the caller's bytes, count 1. The caller owns the object and the
    // bytes; the last release frees nothing.
    CBuffer(int32_t size, void* data) : m_iSize(size), m_pData(static_cast<uint8_t*>(data)) {}
    ~CBuffer() override = default;
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    void* GetData() override { return m_pData; }
    int32_t GetSize() override { return m_iSize; }
    void AddRef() override { m_iRefCount.fetch_add(1, std::memory_order_relaxed); }
    // At 0 a buffer made by qvCreateBuffer frees its block. Below 0 the extra
    // release is logged and nothing is freed.
    void Release() override;
    int32_t GetRefCount() const { return m_iRefCount.load(std::memory_order_relaxed); }

private:
    friend IBuffer* qvCreateBuffer(int32_t size);

    std::atomic<int32_t> m_iRefCount{1};
    int32_t m_iSize = 0;
    uint8_t* m_pData = nullptr;
    bool m_bOwnsBlock = false;   // the object and its bytes are one debug-heap block
};

// One debug-heap block holding the buffer and size bytes after it; count 1.
// Null for a negative size or when the allocation fails.
[[nodiscard]] IBuffer* qvCreateBuffer(int32_t size);

}  // namespace qv_base
