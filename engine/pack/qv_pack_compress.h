#pragma once
// Compressors turn an entry's content into its stored bytes and back: mode 1
// stores as is, modes 2 (LZO1X-1) and 3 (zlib) through an algorithm object.
// One compressor serves every pack and thread. Adding runs on one thread;
// reading may run on several at once, so read paths keep their scratch space
// per thread. Decompression is bounded by the entry's size before compression.
#include "qv_pack_entry.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPack;
class CUnpackFile;

// Read scratch a thread keeps between reads; more is given back after the read.
constexpr size_t PACK_SCRATCH_KEEP = 1u << 20;

// Buffers the read paths size from a pack's table (stored bytes, decoded
// content): the largest asked for since the reset, and a cap above which a
// request is refused instead of allocated (0: none). For tests and
// diagnostics; set the cap while no read runs.
struct SPackReadStats {
    uint64_t m_nLargestRequest = 0;
    uint64_t m_nRefused = 0;
};
SPackReadStats qvPackGetReadStats();
void qvPackResetReadStats();
void qvPackSetReadBufferCap(uint64_t bytes);
// Bytes of read scratch the calling thread still holds.
size_t qvPackGetScratchCapacity();

class CCompress {
public:
    CCompress() = default;
    CCompress(const CCompress&) = delete;
    CCompress& operator=(const CCompress&) = delete;
    virtual ~CCompress() = default;

    virtual uint32_t GetMode() const = 0;
    virtual uint32_t GetVersion() const { return 0; }
    bool Accepts(uint32_t mode, uint32_t version) const { return mode == GetMode() && version == GetVersion(); }
    // Each fills the entry's place, sizes, mode, version and digest.
    [[nodiscard]] virtual bool PackBuffer(CPack& pack, const uint8_t* data, uint32_t size, SPackEntry& entry) = 0;
    [[nodiscard]] virtual bool PackChunks(CPack& pack, CPackChunks& chunks, SPackEntry& entry) = 0;
    [[nodiscard]] virtual bool PackStream(CPack& pack, CUnpackFile& stream, SPackEntry& entry) = 0;
    // A new stream over the content (owned by the caller), or null.
    [[nodiscard]] virtual std::unique_ptr<CUnpackFile> OpenEntry(CPack& pack, const SPackEntry& entry) = 0;
    // Fills OriginSize bytes of buffer.
    [[nodiscard]] virtual bool ReadEntry(CPack& pack, uint8_t* buffer, const SPackEntry& entry) = 0;
};

class CNULLCompress final : public CCompress {
public:
    uint32_t GetMode() const override { return PACK_MODE_STORED; }
    bool PackBuffer(CPack& pack, const uint8_t* data, uint32_t size, SPackEntry& entry) override;
    bool PackChunks(CPack& pack, CPackChunks& chunks, SPackEntry& entry) override;
    bool PackStream(CPack& pack, CUnpackFile& stream, SPackEntry& entry) override;
    std::unique_ptr<CUnpackFile> OpenEntry(CPack& pack, const SPackEntry& entry) override;
    bool ReadEntry(CPack& pack, uint8_t* buffer, const SPackEntry& entry) override;
};

class CArithmetic {
public:
    CArithmetic() = default;
    CArithmetic(const CArithmetic&) = delete;
    CArithmetic& operator=(const CArithmetic&) = delete;
    virtual ~CArithmetic() = default;
    virtual uint32_t GetMode() const = 0;
    uint32_t GetVersion() const { return 0; }
    // Room given to the compressed form: more than either algorithm produces.
    static uint64_t GetBound(uint64_t size) { return 2 * size + 1024; }
    // destLength holds the room on entry and the length produced on return.
    [[nodiscard]] virtual bool Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* dest,
                                        uint32_t& destLength) = 0;
    // Never writes more than destLength bytes; fails when the source does not
    // decode to a stream that fits, and, for LZO, when bytes are left over.
    [[nodiscard]] virtual bool Decompress(const uint8_t* source, uint32_t sourceLength, uint8_t* dest,
                                          uint32_t& destLength) const = 0;
};

class CLzoArithmetic final : public CArithmetic {
public:
    uint32_t GetMode() const override { return PACK_MODE_LZO; }
    bool Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t& destLength) override;
    bool Decompress(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t& destLength) const override;
};

class CZlibArithmetic final : public CArithmetic {
public:
    uint32_t GetMode() const override { return PACK_MODE_ZLIB; }
    bool Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t& destLength) override;
    bool Decompress(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t& destLength) const override;
};

template <class T>
class CDeriveCompress final : public CCompress {
public:
    uint32_t GetMode() const override { return m_arithmetic.GetMode(); }
    bool PackBuffer(CPack& pack, const uint8_t* data, uint32_t size, SPackEntry& entry) override;
    bool PackChunks(CPack& pack, CPackChunks& chunks, SPackEntry& entry) override;
    bool PackStream(CPack& pack, CUnpackFile& stream, SPackEntry& entry) override;
    std::unique_ptr<CUnpackFile> OpenEntry(CPack& pack, const SPackEntry& entry) override;
    bool ReadEntry(CPack& pack, uint8_t* buffer, const SPackEntry& entry) override;

private:
    std::vector<uint8_t> m_source;   // adding only
    std::vector<uint8_t> m_packed;   // adding only
    T m_arithmetic;
};

extern template class CDeriveCompress<CLzoArithmetic>;
extern template class CDeriveCompress<CZlibArithmetic>;
