/*
 * Reads one pack entry through a position kept in the shared base class. Seek only stores that
 * position; Clip turns it and a byte count into a range inside the entry's size, and both Read
 * methods copy that range and leave the position where the copy ended. ReadString and TakeAll are
 * built on the virtual calls, so they serve mapped and in-memory entries alike. A separate chunk
 * queue takes bytes at its end and gives them back in order.
 */
#include "qv_unpack_file.h"

#include "qv_pack_file.h"

#include <algorithm>
#include <cstring>

const char* const PACK_SIGNATURES[PACK_SIGNATURE_COUNT] = {
    "Vireo Resource Pack 1.0 [closed]   ",
    "Vireo Resource Pack 1.0 [creating] ",
    "Vireo Resource Pack 1.0 [in use]   ",
    "Vireo Resource Pack 1.0 [verifying]",
};

void CPackChunks::Append(std::span<const uint8_t> data) {
    while (!data.empty()) {
        // A new chunk starts only when the last one is full, so every chunk but the last holds
        // exactly m_dwChunkSize bytes; the division in NextPiece relies on this.
        if (m_chunks.empty() || m_chunks.back().size() == m_dwChunkSize) {
            m_chunks.emplace_back();
            m_chunks.back().reserve(m_dwChunkSize);
        }
        std::vector<uint8_t>& last = m_chunks.back();
        const size_t take = std::min<size_t>(data.size(), m_dwChunkSize - last.size());
        last.insert(last.end(), data.begin(), data.begin() + take);
        data = data.subspan(take);
        m_dwTotal += uint32_t(take);
    }
}

std::span<const uint8_t> CPackChunks::NextPiece() {
    if (m_dwRead >= m_dwTotal) {
        m_chunks.clear();
        m_dwTotal = m_dwRead = 0;
        return {};
    }
    const std::vector<uint8_t>& chunk = m_chunks[m_dwRead / m_dwChunkSize];
    // Nonzero when a chunk grew after it was handed out: with chunks of 4 and 6 bytes already
    // read, 2 more appended bytes are found in chunk 1 at offset 2.
    const size_t at = m_dwRead % m_dwChunkSize;
    std::span<const uint8_t> piece(chunk.data() + at, chunk.size() - at);
    m_dwRead += uint32_t(piece.size());
    return piece;
}

bool CUnpackFile::Seek(int64_t offset, int32_t origin) {
    if (!HasData()) return false;
    switch (origin) {
        case 0: m_nPos = offset; return true;
        case 1: m_nPos += offset; return true;
        case 2: m_nPos = int64_t(GetSize()) + offset; return true;
        default: return false;
    }
}

bool CUnpackFile::Clip(int32_t count, uint64_t& start, uint64_t& end) const {
    if (count <= 0 || !m_pEntry || !HasData()) return false;
    const uint64_t size = m_pEntry->m_dwOriginSize;
    // A negative position reads from 0 with the full count: at -3, 5 bytes give [0, 5). With size
    // 10 and position 8 they give [8, 10).
    start = m_nPos < 0 ? 0 : std::min<uint64_t>(uint64_t(m_nPos), size);
    end = std::min<uint64_t>(start + uint64_t(count), size);
    return end > start;
}

std::vector<uint8_t> CUnpackFile::TakeAll() {
    std::vector<uint8_t> block;
    if (!ReadAll(block)) block.clear();
    return block;
}

bool CUnpackFile::ReadString(std::string& text) {
    text.clear();
    uint8_t raw[4];
    if (Read(4, raw) != 4) return false;
    const uint32_t length = uint32_t(raw[0]) | uint32_t(raw[1]) << 8 | uint32_t(raw[2]) << 16 | uint32_t(raw[3]) << 24;
    const uint64_t left = GetSize() > uint64_t(m_nPos) ? GetSize() - uint64_t(m_nPos) : 0;
    const uint32_t take = uint32_t(std::min<uint64_t>(length, left));
    text.resize(take);
    const int32_t got = take ? Read(int32_t(take), text.data()) : 0;
    // Read can return less than was asked, so the text shrinks to the bytes received; a string cut
    // short still returns true.
    text.resize(size_t(std::max(got, 0)));
    return true;
}

bool CMapUnpackFile::ReadAll(std::vector<uint8_t>& block) {
    if (!m_pFile || !m_pEntry) return false;
    block.resize(m_pEntry->m_dwOriginSize);
    m_nPos = 0;
    return block.empty() || Read(int32_t(block.size()), block.data()) == int32_t(block.size());
}

int32_t CMapUnpackFile::Read(int32_t count, void* buffer) {
    uint64_t start, end;
    if (!Clip(count, start, end)) return 0;
    const size_t got = m_pFile->ReadAt(uint64_t(m_pEntry->m_dwOffset) + start, buffer, size_t(end - start));
    m_nPos = int64_t(start + got);
    return int32_t(got);
}

bool CMemoryUnpackFile::ReadAll(std::vector<uint8_t>& block) {
    if (!m_bHasData) return false;
    block = std::move(m_data);
    m_data.clear();
    m_bHasData = false;
    return true;
}

int32_t CMemoryUnpackFile::Read(int32_t count, void* buffer) {
    uint64_t start, end;
    if (!Clip(count, start, end)) return 0;
    // The entry's size can exceed the bytes held: with size 100 and 60 held, a read of 50 at
    // position 40 copies 20.
    end = std::min<uint64_t>(end, m_data.size());
    if (end <= start) return 0;
    memcpy(buffer, m_data.data() + start, size_t(end - start));
    m_nPos = int64_t(end);
    return int32_t(end - start);
}
