#pragma once
// CPack: one open pack file with its whole table in memory (entries by name,
// free gaps, header); CNormalPack is the one pack type. Changes are written in
// place: data into free gaps or at the end, the table to new space, the header
// last. Space the file's current table still refers to (the old table, deleted
// or replaced entries) is not reused until the new header is written, so a
// flush cut short leaves a pack that opens with the old or the new table.
// Lookups and reads may come from several threads while nothing changes the
// pack; adding, deleting and flushing run on one thread.
#include "qv_pack_entry.h"
#include "qv_pack_err.h"
#include "qv_pack_free.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CCompress;
class CPackFile;
class CUnpackFile;

using CCompressList = std::vector<std::unique_ptr<CCompress>>;

class CPack {
public:
    CPack() = default;
    CPack(const CPack&) = delete;
    CPack& operator=(const CPack&) = delete;
    virtual ~CPack();

    virtual std::vector<const SPackEntry*> ListEntries() const = 0;
    virtual const SPackEntry* FindEntry(std::string_view name) const = 0;
    [[nodiscard]] virtual bool ReadEntry(const SPackEntry& entry, uint8_t* buffer) = 0;
    [[nodiscard]] virtual bool ReadEntryByName(std::string_view name, uint8_t* buffer) = 0;
    [[nodiscard]] virtual std::unique_ptr<CUnpackFile> OpenEntry(const SPackEntry& entry) = 0;
    [[nodiscard]] virtual std::unique_ptr<CUnpackFile> OpenEntryByName(std::string_view name) = 0;
    virtual bool DeleteEntry(std::string_view name) = 0;
    // writeTime: seconds since 1970, 0xFFFFFFFF for now.
    [[nodiscard]] virtual bool AddBuffer(std::string_view name, const uint8_t* data, uint32_t size,
                                         CCompress& compressor, uint32_t writeTime, bool replace) = 0;
    [[nodiscard]] virtual bool AddChunks(std::string_view name, CPackChunks& chunks, CCompress& compressor,
                                         uint32_t writeTime, bool replace) = 0;
    [[nodiscard]] virtual bool AddDiskFile(const std::string& diskPath, std::string_view name,
                                           CCompress& compressor, bool replace) = 0;
    [[nodiscard]] virtual bool AddStream(std::string_view name, CUnpackFile& stream, CCompress& compressor,
                                         bool replace) = 0;
    virtual bool InitNew() = 0;
    [[nodiscard]] virtual bool Load() = 0;
    [[nodiscard]] virtual bool Flush() = 0;
    virtual bool FlushFile();
    virtual const std::string& GetName() const;
    virtual void GetType(std::string& typeName, uint32_t& version) const = 0;
    virtual void GetLabels(std::string& series, std::string& comment) const = 0;
    virtual void SetLabels(const std::string& series, const std::string& comment) = 0;
    virtual void GetTimes(uint32_t& from, uint32_t& to) const = 0;
    virtual void SetTimes(uint32_t from, uint32_t to) = 0;
    virtual bool VerifyDigests() = 0;
    virtual bool IsType(std::string_view typeName, uint32_t version) const = 0;
    virtual std::unique_ptr<CPack> CreateNew() const = 0;
    virtual void MarkHeader() = 0;

    // Services for the compressors.
    virtual bool BeginWrite(uint32_t size, SPackEntry& entry) = 0;
    virtual int32_t Write(const void* data, int32_t length) = 0;
    virtual void EndWrite() = 0;
    virtual bool WriteBlock(const uint8_t* data, uint32_t size, SPackEntry& entry) = 0;
    virtual bool WriteChunks(CPackChunks& chunks, SPackEntry& entry) = 0;
    // The stored bytes of entry (SizeInPack of them); false on a short read.
    virtual bool ReadRaw(uint8_t* buffer, const SPackEntry& entry) = 0;

    // Takes the stream; the compressor list stays the registry's.
    void Attach(std::unique_ptr<CPackFile> file, const CCompressList* compressors);
    CPackFile* GetFile() const { return m_pFile.get(); }
    CCompress* FindCompressor(uint32_t mode, uint32_t version) const;
    CPackErr& GetErr() { return m_err; }
    // Names of table records left out when the pack was read because their
    // stored bytes do not lie inside the file; such entries cannot be read.
    const std::vector<std::string>& GetRefusedEntries() const { return m_listRefused; }
    // Digest of what reading the entry yields; false when it cannot be read in full.
    bool CheckDigest(const SPackEntry& entry, uint8_t digest[16]);

protected:
    std::unique_ptr<CPackFile> m_pFile;
    const CCompressList* m_pCompressors = nullptr;
    CPackErrStd m_err;
    std::vector<std::string> m_listRefused;
};

struct SPackHeader {
    std::string m_strTypeName = PACK_TYPE_NAME;
    uint32_t m_dwVersion = PACK_VERSION;
    uint32_t m_dwTableOffset = 0;
    uint32_t m_dwTableSize = 0;
    uint32_t m_dwFileCount = 0;
    uint32_t m_dwFreeCount = 0;
    std::string m_strSeries;
    std::string m_strComment;
    uint32_t m_dwFromTime = 0;
    uint32_t m_dwToTime = 0;
};

class CNormalPack final : public CPack {
public:
    CNormalPack() = default;
    ~CNormalPack() override;

    std::vector<const SPackEntry*> ListEntries() const override;
    const SPackEntry* FindEntry(std::string_view name) const override;
    bool ReadEntry(const SPackEntry& entry, uint8_t* buffer) override;
    bool ReadEntryByName(std::string_view name, uint8_t* buffer) override;
    std::unique_ptr<CUnpackFile> OpenEntry(const SPackEntry& entry) override;
    std::unique_ptr<CUnpackFile> OpenEntryByName(std::string_view name) override;
    bool DeleteEntry(std::string_view name) override;
    bool AddBuffer(std::string_view name, const uint8_t* data, uint32_t size, CCompress& compressor,
                   uint32_t writeTime, bool replace) override;
    bool AddChunks(std::string_view name, CPackChunks& chunks, CCompress& compressor, uint32_t writeTime,
                   bool replace) override;
    bool AddDiskFile(const std::string& diskPath, std::string_view name, CCompress& compressor,
                     bool replace) override;
    bool AddStream(std::string_view name, CUnpackFile& stream, CCompress& compressor, bool replace) override;
    bool InitNew() override;
    bool Load() override;
    bool Flush() override;
    void GetType(std::string& typeName, uint32_t& version) const override;
    void GetLabels(std::string& series, std::string& comment) const override;
    void SetLabels(const std::string& series, const std::string& comment) override;
    void GetTimes(uint32_t& from, uint32_t& to) const override;
    void SetTimes(uint32_t from, uint32_t to) override;
    bool VerifyDigests() override;
    bool IsType(std::string_view typeName, uint32_t version) const override;
    std::unique_ptr<CPack> CreateNew() const override;
    void MarkHeader() override;

    bool BeginWrite(uint32_t size, SPackEntry& entry) override;
    int32_t Write(const void* data, int32_t length) override;
    void EndWrite() override;
    bool WriteBlock(const uint8_t* data, uint32_t size, SPackEntry& entry) override;
    bool WriteChunks(CPackChunks& chunks, SPackEntry& entry) override;
    bool ReadRaw(uint8_t* buffer, const SPackEntry& entry) override;

    bool IsDirty() const { return m_bDirty; }
    const SPackHeader& GetHeader() const { return m_header; }
    // The gaps in table order: ascending size, the latest freed first among equal sizes.
    std::vector<SFreeBlock> GetFreeList() const { return m_listFree.Blocks(); }
    const std::vector<SFreeBlock>& GetPendingList() const { return m_listPending; }

private:
    template <class Fill>
    bool AddWith(std::string_view name, bool replace, Fill fill);
    void MarkDirty();
    // Space for size bytes from the smallest free gap that fits, else at the
    // end of the data region; false when the pack would pass 4 GiB.
    bool Allocate(uint32_t size, SFreeBlock& space);
    bool WriteHeader();
    bool ParseTable(const std::vector<uint8_t>& table, uint64_t fileSize);
    void TraceEntry(const char* prefix, const SPackEntry& entry) const;

    bool m_bDirty = false;
    uint32_t m_nHeaderPos = PACK_HEADER_POS;
    uint64_t m_nDataEnd = PACK_DATA_START;
    bool m_bWriteOpen = false;
    SPackHeader m_header;
    // Keys view the names held by the records.
    std::map<std::string_view, std::unique_ptr<SPackEntry>> m_mapEntries;
    CPackFreeList m_listFree;
    std::vector<SFreeBlock> m_listPending;   // free once the next header is written
};
