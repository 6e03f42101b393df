#pragma once
// Pack file streams: the whole pack file, on disk through buffered stdio or
// held in memory. The flag variants write a mark (the pack signature) while the
// file is open and another when it is closed. Writes, marks and Close happen on
// one thread; ReadAt is a positioned read that several threads may call at once
// while nobody writes.
#include "qv_pack_err.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A buffered standard file with its own position bookkeeping.
class CAnsiFile {
public:
    CAnsiFile() = default;
    CAnsiFile(const CAnsiFile&) = delete;
    CAnsiFile& operator=(const CAnsiFile&) = delete;
    virtual ~CAnsiFile();

    [[nodiscard]] bool Open(const std::string& path, const std::string& mode);
    void Close();
    // Opens "wb+", making missing directories on the way when needed.
    [[nodiscard]] bool Create(const std::string& path);
    bool IsOpen() const { return m_pFile != nullptr; }

    int32_t Read(int32_t length, void* buffer);
    // The bytes read followed by a zero byte; valid until the next ReadText.
    const char* ReadText(int32_t length);
    int32_t Write(const void* buffer, int32_t length);
    bool WriteText(const char* text, int32_t length);
    // 0 on success, else non-zero (origins as fseek).
    int32_t Seek(int64_t offset, int32_t origin);
    uint32_t GetSize();
    uint32_t Tell() const { return uint32_t(m_nPos); }
    void Flush();
    bool Sync();
    // Seeks to the remembered position so that stale read-ahead is dropped.
    void Resync();
    size_t ReadAt(uint64_t offset, void* buffer, size_t length);

    const std::string& GetPath() const { return m_strPath; }
    const std::string& GetMode() const { return m_strMode; }

private:
    FILE* m_pFile = nullptr;
    std::vector<char> m_pText;
    CFileErrStd m_err;
    std::string m_strPath;
    int64_t m_nPos = 0;
    std::string m_strMode;
    int32_t m_nLastOp = 0;   // 0 none since opening, 1 read, 2 write
    std::atomic<bool> m_bUnflushed{false};
};

class CPackFile {
public:
    CPackFile() = default;
    CPackFile(const CPackFile&) = delete;
    CPackFile& operator=(const CPackFile&) = delete;
    virtual ~CPackFile() = default;

    // Writes openMark at offset + the current position now and closeMark there at Close.
    virtual bool SetFlag(const std::string& openMark, const std::string& closeMark, int32_t offset) = 0;
    virtual const std::string& GetName() const = 0;
    virtual uint32_t GetSize() = 0;
    virtual uint32_t Tell() = 0;
    virtual int32_t Seek(int64_t offset, int32_t origin) = 0;
    virtual void Flush() = 0;
    virtual const char* ReadText(int32_t length) = 0;
    virtual bool WriteText(const char* text, int32_t length) = 0;
    virtual int32_t Read(int32_t length, void* buffer) = 0;
    virtual int32_t Write(const void* buffer, int32_t length) = 0;
    virtual void Close() = 0;
    [[nodiscard]] virtual bool Create(const std::string& name) = 0;
    [[nodiscard]] virtual bool Open(const std::string& name, const std::string& mode) = 0;
    // Positioned read that leaves the stream position alone; safe from several
    // threads while nothing writes. Returns the count read.
    virtual size_t ReadAt(uint64_t offset, void* buffer, size_t length) = 0;
    // Makes everything written so far durable before later writes (disk only).
    virtual bool Sync() { Flush(); return true; }

    bool m_bOpen = false;
};

class CAnsiPackFile : public CPackFile {
public:
    ~CAnsiPackFile() override;
    bool SetFlag(const std::string&, const std::string&, int32_t) override { return false; }
    const std::string& GetName() const override { return m_file.GetPath(); }
    uint32_t GetSize() override { return m_file.GetSize(); }
    uint32_t Tell() override { return m_file.Tell(); }
    int32_t Seek(int64_t offset, int32_t origin) override { return m_file.Seek(offset, origin); }
    void Flush() override { m_file.Flush(); }
    const char* ReadText(int32_t length) override { return m_file.ReadText(length); }
    bool WriteText(const char* text, int32_t length) override { return m_file.WriteText(text, length); }
    int32_t Read(int32_t length, void* buffer) override { return m_file.Read(length, buffer); }
    int32_t Write(const void* buffer, int32_t length) override { return m_file.Write(buffer, length); }
    void Close() override { m_file.Close(); }
    bool Create(const std::string& name) override { return m_file.Create(name); }
    bool Open(const std::string& name, const std::string& mode) override { return m_file.Open(name, mode); }
    size_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
        return m_file.ReadAt(offset, buffer, length);
    }
    bool Sync() override { return m_file.Sync(); }

protected:
    CAnsiFile m_file;
};

class CFlagPackFile final : public CAnsiPackFile {
public:
    ~CFlagPackFile() override;
    bool SetFlag(const std::string& openMark, const std::string& closeMark, int32_t offset) override;
    void Close() override;

private:
    bool WriteMark(const std::string& mark);

    int64_t m_nFlagPos = 0;
    bool m_bFlag = false;
    std::string m_strOpenMark;
    std::string m_strCloseMark;
};

class CMemoryPackFile : public CPackFile {
public:
    bool SetFlag(const std::string&, const std::string&, int32_t) override { return false; }
    const std::string& GetName() const override { return m_strName; }
    uint32_t GetSize() override { return uint32_t(m_nSize); }
    uint32_t Tell() override { return uint32_t(m_nPos); }
    int32_t Seek(int64_t offset, int32_t origin) override;
    void Flush() override {}
    const char* ReadText(int32_t length) override;
    bool WriteText(const char* text, int32_t length) override;
    int32_t Read(int32_t length, void* buffer) override;
    int32_t Write(const void* buffer, int32_t length) override;
    void Close() override;
    bool Create(const std::string& name) override;
    bool Open(const std::string& name, const std::string& mode) override;
    size_t ReadAt(uint64_t offset, void* buffer, size_t length) override;

    // Grows the buffer to at least capacity bytes; false when that fails.
    bool Reserve(size_t capacity);
    const std::vector<uint8_t>& GetBuffer() const { return m_data; }

protected:
    bool Grow(uint64_t needed);

    std::vector<uint8_t> m_data;   // capacity is its size
    uint64_t m_nSize = 0;
    std::string m_strName;
    uint64_t m_nPos = 0;
    bool m_bText = false;
    std::vector<char> m_text;
};

class CFlagMemoryPackFile final : public CMemoryPackFile {
public:
    ~CFlagMemoryPackFile() override;
    bool SetFlag(const std::string& openMark, const std::string& closeMark, int32_t offset) override;
    void Close() override;

private:
    bool WriteMark(const std::string& mark);

    int64_t m_nFlagPos = 0;
    bool m_bFlag = false;
    std::string m_strOpenMark;
    std::string m_strCloseMark;
};
