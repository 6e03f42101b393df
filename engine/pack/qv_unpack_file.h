#pragma once
// Entry streams: one entry of an open pack, read from its start. A mapped
// stream reads a stored entry straight from the pack file with positioned
// reads; a memory stream holds decompressed content. Each stream belongs to
// one holder (one thread at a time) and must not outlive its pack.
#include "qv_pack_entry.h"

#include <cstdint>
#include <string>
#include <vector>

class CPackFile;

class CUnpackFile {
public:
    CUnpackFile() = default;
    CUnpackFile(const CUnpackFile&) = delete;
    CUnpackFile& operator=(const CUnpackFile&) = delete;
    virtual ~CUnpackFile() = default;

    // Origins 0 start, 1 current, 2 end (the content size); false without data.
    virtual bool Seek(int64_t offset, int32_t origin);
    const SPackEntry* GetEntry() const { return m_pEntry; }
    std::string GetName() const { return m_pEntry ? m_pEntry->m_strName : std::string(); }
    uint32_t GetPackedSize() const { return m_pEntry ? m_pEntry->m_dwSizeInPack : 0; }
    uint32_t GetSize() const { return m_pEntry ? m_pEntry->m_dwOriginSize : 0; }
    uint32_t GetWriteTime() const { return m_pEntry ? m_pEntry->m_dwWriteTime : 0xFFFFFFFFu; }
    int64_t Tell() const { return m_nPos; }
    // The whole content into block (resized to the content size); false on a short read.
    virtual bool ReadAll(std::vector<uint8_t>& block) = 0;
    std::vector<uint8_t> TakeAll();
    // Up to count bytes from the position, never past the content size.
    virtual int32_t Read(int32_t count, void* buffer) = 0;
    // A 32-bit length and that many bytes (cut to what is left).
    bool ReadString(std::string& text);

protected:
    explicit CUnpackFile(const SPackEntry* entry) : m_pEntry(entry) {}
    virtual bool HasData() const = 0;
    // [start, end) of a read of count bytes, both cut to the content size.
    bool Clip(int32_t count, uint64_t& start, uint64_t& end) const;

    const SPackEntry* m_pEntry = nullptr;
    int64_t m_nPos = 0;
};

class CMapUnpackFile final : public CUnpackFile {
public:
    CMapUnpackFile(CPackFile* file, const SPackEntry* entry) : CUnpackFile(entry), m_pFile(file) {}
    bool ReadAll(std::vector<uint8_t>& block) override;
    int32_t Read(int32_t count, void* buffer) override;

private:
    bool HasData() const override { return m_pFile != nullptr; }

    CPackFile* m_pFile;   // not owned
};

class CMemoryUnpackFile final : public CUnpackFile {
public:
    CMemoryUnpackFile(std::vector<uint8_t> data, const SPackEntry* entry)
        : CUnpackFile(entry), m_data(std::move(data)), m_bHasData(true) {}
    // Hands the content over; the stream is left without data.
    bool ReadAll(std::vector<uint8_t>& block) override;
    int32_t Read(int32_t count, void* buffer) override;

private:
    bool HasData() const override { return m_bHasData; }

    std::vector<uint8_t> m_data;
    bool m_bHasData;
};
