#pragma once
// Incremental MD5 (RFC 1321) for entry digests. Private to the pack library;
// one object per computation, no shared state.
#include <cstddef>
#include <cstdint>

class CPackMd5 {
public:
    CPackMd5() { Init(); }
    void Init();
    void Update(const void* data, size_t length);
    void Final(uint8_t digest[16]);
    static void Buffer(const void* data, size_t length, uint8_t digest[16]);

private:
    void Transform(const uint8_t block[64]);

    uint32_t m_state[4] = {};
    uint64_t m_qwBits = 0;
    uint8_t m_block[64] = {};
};
