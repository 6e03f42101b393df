#pragma once
// QvFile: the engine's file-system interface. Files open as archives
// (QvArchive); the engine and game read through the current engine file
// system, which the engine base adopts at start-up. Names are byte strings of
// the engine code page in which "\" and "/" both separate.
#include "qv_archive.h"

#include <cstdint>
#include <string>

namespace qv_base {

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

    QvFile() = default;
    QvFile(const QvFile&) = delete;
    QvFile& operator=(const QvFile&) = delete;
    virtual ~QvFile() = default;

    // Each returns an archive owned by the caller, released through Close; null on failure.
    [[nodiscard]] virtual QvArchive* OpenForRead(const char* name, uint32_t flags) = 0;
    [[nodiscard]] virtual QvArchive* OpenWrite(int32_t reserved, const char* name, uint32_t flags) = 0;
    virtual void Close(QvArchive* archive);
    virtual bool FileExists(const char* name);
    virtual bool MakeDir(const char* path, bool recursive) = 0;
    virtual void Init();
    virtual void Shutdown();

    int32_t GetReadBytes() const { return m_iReadBytes; }
    int32_t GetWriteBytes() const { return m_iWriteBytes; }
    int32_t AddReadBytes(int32_t n) {
        m_iReadBytes += n;
        return n;
    }
    int32_t AddWriteBytes(int32_t n) {
        m_iWriteBytes += n;
        return n;
    }

    // The entry point through which files are opened for reading.
    [[nodiscard]] QvArchive* OpenRead(const char* name, uint32_t flags);

protected:
    int32_t m_iReadBytes = 0;
    int32_t m_iPreloadBytes = 0;
    int32_t m_iReadFiles = 0;
    int32_t m_iPreloadFiles = 0;
    int32_t m_iSpare = 0;
    int32_t m_iWriteBytes = 0;
};

// The engine's current file system: the plain one until another is adopted.
QvFile* qvGetEngineFileSystem();
void qvSetEngineFileSystem(QvFile* fileSystem);

}  // namespace qv_base
