#pragma once
// QvFileAnsi: the file system over the operating system's own files. One
// process-wide instance. "stdin" and "stdout" name the standard streams.
#include "qv_file.h"

namespace qv_base {

class QvFileAnsi : public QvFile {
public:
    static QvFileAnsi& GetInstance();

    [[nodiscard]] QvArchive* OpenForRead(const char* name, uint32_t flags) override;
    [[nodiscard]] QvArchive* OpenWrite(int32_t reserved, const char* name, uint32_t flags) override;
    bool FileExists(const char* name) override;
    bool MakeDir(const char* path, bool recursive) override;
    [[nodiscard]] QvArchive* OpenReadDirect(const char* name, uint32_t flags);
};

}  // namespace qv_base
