#pragma once
// QvFileAnsi: the file system over the operating system's own files. One
// process-wide instance, living until the process ends. "stdin" and "stdout"
// name the standard streams. Names that do not exist as written are found
// case-insensitively (the data was made on a case-insensitive file system).
#include "qv_file.h"

#include <memory>

namespace qv_base {

class QvMemoryArchive;

class QvFileAnsi : public QvFile {
public:
    static QvFileAnsi& GetInstance();

    [[nodiscard]] QvArchive* OpenForRead(const char* name, uint32_t flags) override;
    [[nodiscard]] QvArchive* OpenWrite(int32_t reserved, const char* name, uint32_t flags) override;
    bool SetAttributes(const char* name, uint32_t attributes) override;
    uint32_t GetAttributes(const char* name) override;
    bool FileExists(const char* name) override;
    bool DeleteFile(const char* name, bool failIfMissing, bool force) override;
    int64_t GetCreateTime(const char* name) override;
    int64_t GetAccessTime(const char* name) override;
    int64_t GetModifyTime(const char* name) override;
    bool MakeDir(const char* path, bool recursive) override;
    bool RemoveDir(const char* path, bool failIfMissing, bool recursive) override;
    std::vector<std::string> ListDir(const char* pattern, bool files, bool dirs) override;
    bool ChangeDir(const char* path) override;
    bool RenameFile(const char* from, const char* to) override;
    std::string GetCurrentDir() override;
    // Unless flags has READ_DIRECT, a copy the preload thread has read is handed over first.
    [[nodiscard]] QvArchive* OpenReadDirect(const char* name, uint32_t flags) override;
    // The preload thread's finished copy of that name (by the name as queued), or null.
    static std::unique_ptr<QvMemoryArchive> TakePreloaded(const char* name);
};

}  // namespace qv_base
