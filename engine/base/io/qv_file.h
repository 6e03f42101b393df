#pragma once
// QvFile: the engine's file-system interface. Files open as archives
// (QvArchive) owned by the caller and released through Close. The engine and
// the game read through the current engine file system (OpenRead), which may
// hold whole files in its cache. Names are byte strings of the engine code
// page in which "\" and "/" both separate. Main thread, except that the preload
// thread may call OpenReadDirect and the byte counters, which are atomic.
#include "qv_archive.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {

class QvFileCache;

// The readers that QvFile::OpenRead handed out and that are not destroyed yet
// (by Close or otherwise), over every file system. Main thread only.
int32_t qvGetOpeningFiles();
void qvAddOpeningFiles(int32_t delta);
// Where the engine variable "opening_files" reads the count: a copy that every
// change rewrites, so that a value set from the console lasts only until then.
int32_t* qvGetOpeningFilesShown();

class QvFile {
public:
    // Flags of OpenRead / OpenForRead / OpenReadDirect.
    enum : uint32_t { READ_SILENT = 1, READ_DIRECT = 2 };
    // Flags of OpenWrite.
    enum : uint32_t {
        WRITE_SILENT = 0x01,
        WRITE_FAIL_IF_EXISTS = 0x02,
        WRITE_MAKE_WRITABLE = 0x04,
        WRITE_UNBUFFERED = 0x08,
        WRITE_APPEND = 0x10,
        WRITE_TEXT = 0x20,
        WRITE_TEMPORARY = 0x40,
        WRITE_SHARED = 0x80,
    };
    // Attribute bits.
    enum : uint32_t { ATTR_READ = 1, ATTR_WRITE = 2 };

    // Called with the fraction done, 0.0 first and 1.0 last.
    using ProgressFn = void (*)(float fraction);
    // ReadAsync callbacks; onRead takes over the archive (null when not opened).
    using ReadFn = void (*)(QvArchive* archive, const char* name, void* user1, void* user2);
    using StateFn = void (*)(const char* name, int32_t state, void* user1, void* user2);

    QvFile();
    QvFile(const QvFile&) = delete;
    QvFile& operator=(const QvFile&) = delete;
    virtual ~QvFile();

    // The implementation's own way of opening for reading.
    [[nodiscard]] virtual QvArchive* OpenForRead(const char* name, uint32_t flags) = 0;
    // reserved is passed on and ignored.
    [[nodiscard]] virtual QvArchive* OpenWrite(int32_t reserved, const char* name, uint32_t flags) = 0;
    // Destroys the archive (which closes itself); null is ignored.
    virtual void Close(QvArchive* archive);
    // -1 when the file cannot be opened.
    virtual int32_t GetFileSize(const char* name);
    virtual bool SetAttributes(const char* name, uint32_t attributes);
    virtual uint32_t GetAttributes(const char* name);
    virtual bool FileExists(const char* name);
    // A missing file counts as success unless failIfMissing; force makes it writable first.
    virtual bool DeleteFile(const char* name, bool failIfMissing, bool force);
    // A destination that was not written completely is removed again.
    virtual bool CopyFile(int32_t reserved, const char* destination, const char* source, bool overwrite,
                          bool makeWritable, int32_t reserved2, ProgressFn progress);
    virtual bool MoveFile(int32_t reserved, const char* destination, const char* source, bool overwrite,
                          bool makeWritable, int32_t reserved2);
    // Seconds since 1970 (UTC), -1 when not available.
    virtual int64_t GetCreateTime(const char* name);
    virtual bool SetCreateTime(const char* name, int64_t time);
    virtual int64_t GetAccessTime(const char* name);
    virtual bool SetAccessTime(const char* name, int64_t time);
    virtual int64_t GetModifyTime(const char* name);
    virtual bool SetModifyTime(const char* name, int64_t time);
    // recursive makes every missing parent; the implementation does one level.
    virtual bool MakeDir(const char* path, bool recursive) = 0;
    // recursive removes everything below first.
    virtual bool RemoveDir(const char* path, bool failIfMissing, bool recursive);
    // Names without their directory, matching pattern (a directory and a wildcard name).
    virtual std::vector<std::string> ListDir(const char* pattern, bool files, bool dirs);
    virtual bool ChangeDir(const char* path);
    // Replaces "to" by "from" in one step; false where the file system cannot.
    virtual bool RenameFile(const char* from, const char* to);
    virtual std::string GetCurrentDir();
    // Called once when the engine adopts the file system.
    virtual void Init();
    // Frees the cache; afterwards the file system is not used for reading.
    virtual void Shutdown();

    int32_t GetReadBytes() const { return m_iReadBytes.load(std::memory_order_relaxed); }
    int32_t GetPreloadBytes() const { return m_iPreloadBytes.load(std::memory_order_relaxed); }
    int32_t GetReadFileCount() const { return m_iReadFiles.load(std::memory_order_relaxed); }
    int32_t GetPreloadFileCount() const { return m_iPreloadFiles.load(std::memory_order_relaxed); }
    int32_t GetSpareCount() const { return m_iSpare.load(std::memory_order_relaxed); }
    int32_t GetWriteBytes() const { return m_iWriteBytes.load(std::memory_order_relaxed); }
    int32_t AddReadBytes(int32_t n) {
        m_iReadBytes.fetch_add(n, std::memory_order_relaxed);
        return n;
    }
    int32_t AddWriteBytes(int32_t n) {
        m_iWriteBytes.fetch_add(n, std::memory_order_relaxed);
        return n;
    }
    int32_t AddPreloaded(int32_t bytes) {
        m_iPreloadFiles.fetch_add(1, std::memory_order_relaxed);
        m_iPreloadBytes.fetch_add(bytes, std::memory_order_relaxed);
        return bytes;
    }

    // Opens the file itself, bypassing the whole-file cache. The default opens
    // through OpenForRead, for file systems that have nothing else.
    [[nodiscard]] virtual QvArchive* OpenReadDirect(const char* name, uint32_t flags);

    // The entry point through which files are opened for reading: a cached
    // copy unless flags has READ_DIRECT, else OpenReadDirect.
    [[nodiscard]] QvArchive* OpenRead(const char* name, uint32_t flags);
    // Opens the file and hands it to onRead; names of network schemes are refused.
    bool ReadAsync(const char* name, ReadFn onRead, StateFn onState, void* user1, void* user2, uint32_t flags);

    // Queues the file for the process-wide preload thread, which is made on
    // the first call and raises this file system's preload counters.
    void Preload(const char* name);

    // Holds a file in the cache (counted); false when it cannot be read, in
    // which case nothing is cached.
    bool CacheFile(const char* name);
    void UncacheFile(const char* name);
    int32_t GetBytes() const;
    int32_t GetFiles() const;

protected:
    std::atomic<int32_t> m_iReadBytes{0};
    std::atomic<int32_t> m_iPreloadBytes{0};
    std::atomic<int32_t> m_iReadFiles{0};
    std::atomic<int32_t> m_iPreloadFiles{0};
    std::atomic<int32_t> m_iSpare{0};
    std::atomic<int32_t> m_iWriteBytes{0};
    std::unique_ptr<QvFileCache> m_pCache;
};

// Writes path through a temporary file beside it that replaces the old file
// only once complete, so a failed or interrupted save leaves the previous file
// intact. write answers whether it succeeded. A read-only file is kept unless
// makeWritable. Where the file system cannot rename, the file is written in place.
bool qvWriteFileSafely(QvFile& fs, const char* path, bool makeWritable, const std::function<bool(QvArchive&)>& write);

// The engine's current file system: the plain one until another is adopted.
QvFile* qvGetEngineFileSystem();
void qvSetEngineFileSystem(QvFile* fileSystem);

}  // namespace qv_base
