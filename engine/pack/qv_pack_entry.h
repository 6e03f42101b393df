#pragma once
// Records of a pack's file table: one entry, one free gap, the signatures that
// mark a pack's state at offset 0, and the chunk buffer an entry can be added
// from. Plain data; owners decide the threading.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr int PACK_SIGNATURE_SIZE = 36;   // 35 characters and a zero byte
constexpr int PACK_HEADER_POS = 36;
constexpr int PACK_HEADER_SIZE = 40;
constexpr int PACK_DATA_START = PACK_HEADER_POS + PACK_HEADER_SIZE;
constexpr int PACK_ENTRY_RECORD_SIZE = 44;   // on disk, besides the name
constexpr int PACK_FREE_RECORD_SIZE = 8;
constexpr uint32_t PACK_VERSION = 100;
constexpr const char* PACK_TYPE_NAME = "NORMAL_PACK_TYPE";

// Signature index: 0 closed, 1 being created or a merge target, 2 open through
// the pack manager with its option, 3 open for digest verification.
constexpr int PACK_SIGNATURE_COUNT = 4;
extern const char* const PACK_SIGNATURES[PACK_SIGNATURE_COUNT];

enum : uint32_t { PACK_MODE_STORED = 1, PACK_MODE_LZO = 2, PACK_MODE_ZLIB = 3 };

struct SPackEntry {
    std::string m_strName;
    uint32_t m_dwOffset = 0;
    uint32_t m_dwSizeInPack = 0;
    uint32_t m_dwOriginSize = 0;
    uint32_t m_dwCompressMode = PACK_MODE_STORED;
    uint32_t m_dwCompressVersion = 0;
    uint32_t m_dwWriteTime = 0xFFFFFFFFu;
    uint8_t m_digest[16] = {};
};

struct SFreeBlock {
    uint32_t m_dwOffset = 0;
    uint32_t m_dwSize = 0;
};

// Content handed over as equal-sized chunks, read front to back as contiguous
// pieces; reading it to the end empties it.
class CPackChunks {
public:
    explicit CPackChunks(uint32_t chunkSize) : m_dwChunkSize(chunkSize ? chunkSize : 1) {}
    void Append(std::span<const uint8_t> data);
    uint32_t GetUnreadLength() const { return m_dwTotal - m_dwRead; }
    // The next contiguous piece (empty at the end).
    std::span<const uint8_t> NextPiece();

private:
    uint32_t m_dwChunkSize;
    uint32_t m_dwTotal = 0;
    uint32_t m_dwRead = 0;
    std::vector<std::vector<uint8_t>> m_chunks;
};
