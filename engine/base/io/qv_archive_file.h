#pragma once
// Archives over an open C runtime file: a reader with a size fixed when it was
// opened, and a writer. Each owns its file (standard streams excepted) and
// closes it on Close or destruction. Bytes moved are added to the engine file
// system's counters. One thread at a time.
#include "qv_archive.h"

#include <cstdio>

namespace qv_base {

class QvArchiveFileReader final : public QvArchive {
public:
    // Takes the file unless ownsFile is false; size is its length in bytes. Positions at the start.
    QvArchiveFileReader(FILE* file, int32_t size, bool ownsFile = true);
    ~QvArchiveFileReader() override;

    // A short read at the end of the file is no error; a read error is.
    int32_t Serialize(void* buffer, int32_t length) override;
    using QvArchive::Serialize;
    void Seek(int32_t offset, int32_t origin) override;
    void Flush() override;
    bool Close() override;
    int32_t Tell() override;
    int32_t GetSize() override { return m_iSize; }

private:
    FILE* m_pFile;
    int32_t m_iSize;
    bool m_bOwnsFile;
};

class QvArchiveFileWriter final : public QvArchive {
public:
    // Takes the file. ownsFile false leaves standard streams open.
    explicit QvArchiveFileWriter(FILE* file, bool ownsFile = true);
    ~QvArchiveFileWriter() override;

    int32_t Serialize(void* buffer, int32_t length) override;
    using QvArchive::Serialize;
    void Seek(int32_t offset, int32_t origin) override;
    void Flush() override;
    bool Close() override;
    int32_t Tell() override;
    int32_t GetSize() override;

private:
    FILE* m_pFile;
    bool m_bOwnsFile;
};

}  // namespace qv_base
