/*
 * Moves archive bytes through a C runtime FILE, with one class for reading and one for writing.
 * Failures are recorded through SetError and Close answers from m_bError, so a caller can
 * serialize many times and check once at the end. After Close has cleared m_pFile, Serialize
 * returns 0, Tell returns -1 and Seek does nothing.
 */
#include "qv_archive_file.h"

#include "qv_file.h"
#include "qv_log.h"

namespace qv_base {

namespace {
// Values other than the first two origins count from the end of the file.
int OriginToStdio(int32_t origin) {
    switch (origin) {
        case QvArchive::ORIGIN_BEGIN: return SEEK_SET;
        case QvArchive::ORIGIN_CURRENT: return SEEK_CUR;
        default: return SEEK_END;
    }
}
}  // namespace

QvArchiveFileReader::QvArchiveFileReader(FILE* file, int32_t size, bool ownsFile)
    : m_pFile(file), m_iSize(size), m_bOwnsFile(ownsFile) {
    SetLoading(true);
    // Only an owned file is rewound; a borrowed stream keeps its current position.
    if (m_pFile && m_bOwnsFile) fseek(m_pFile, 0, SEEK_SET);
}

QvArchiveFileReader::~QvArchiveFileReader() { Close(); }

int32_t QvArchiveFileReader::Serialize(void* buffer, int32_t length) {
    if (!m_pFile || length <= 0) return 0;
    const size_t n = fread(buffer, 1, size_t(length), m_pFile);
    qvGetEngineFileSystem()->AddReadBytes(int32_t(n));
    // fread also comes up short at the end of the file, so ferror decides: with 10 bytes left, a
    // request for 16 returns 10 and records no error.
    if (n < size_t(length)) {
        const int err = ferror(m_pFile);
        if (err) {
            SetError();
            qvLogBaseError("QvArchiveFileReader: fread Failed: Length=%i pError=%i\n", length, err);
        }
    }
    return int32_t(n);
}

void QvArchiveFileReader::Seek(int32_t offset, int32_t origin) {
    if (!m_pFile) return;
    if (fseek(m_pFile, offset, OriginToStdio(origin)) != 0) {
        SetError();
        qvLogBaseError("QvArchiveFileReader: Seek Failed %i/%i: %i %i\n", offset, m_iSize, int32_t(ftell(m_pFile)),
                       ferror(m_pFile));
    }
}

void QvArchiveFileReader::Flush() {
    if (m_pFile) fflush(m_pFile);
}

bool QvArchiveFileReader::Close() {
    if (m_pFile) {
        if (m_bOwnsFile) fclose(m_pFile);
        // The destructor calls Close again, and the null pointer keeps it from closing the FILE
        // twice.
        m_pFile = nullptr;
    }
    return !m_bError;
}

int32_t QvArchiveFileReader::Tell() { return m_pFile ? int32_t(ftell(m_pFile)) : -1; }

QvArchiveFileWriter::QvArchiveFileWriter(FILE* file, bool ownsFile) : m_pFile(file), m_bOwnsFile(ownsFile) {
    SetLoading(false);
    if (m_pFile && m_bOwnsFile) fseek(m_pFile, 0, SEEK_SET);
}

QvArchiveFileWriter::~QvArchiveFileWriter() { Close(); }

int32_t QvArchiveFileWriter::Serialize(void* buffer, int32_t length) {
    if (!m_pFile || length <= 0) return 0;
    const size_t n = fwrite(buffer, 1, size_t(length), m_pFile);
    qvGetEngineFileSystem()->AddWriteBytes(int32_t(n));
    if (n != size_t(length)) {
        SetError();
        qvLogBaseError("QvArchiveFileReader: fwrite Failed: Length=%i pError=%i\n", length, ferror(m_pFile));
    }
    return int32_t(n);
}

void QvArchiveFileWriter::Seek(int32_t offset, int32_t origin) {
    if (!m_pFile) return;
    Flush();
    if (fseek(m_pFile, offset, OriginToStdio(origin)) != 0) {
        SetError();
        qvLogBaseError("QvArchiveFileReader: Seek Failed %i: %i %i\n", offset, int32_t(ftell(m_pFile)), ferror(m_pFile));
    }
}

void QvArchiveFileWriter::Flush() {
    if (m_pFile && fflush(m_pFile) != 0) SetError();
}

bool QvArchiveFileWriter::Close() {
    if (m_pFile) {
        // A stream that is not owned is not closed below, so its buffered bytes go out through
        // this flush.
        Flush();
        if (m_bOwnsFile && fclose(m_pFile) != 0) {
            SetError();
            qvLogBaseError("QvArchiveFileReader: fclose Failed: pError=%i\n", 1);
        }
        m_pFile = nullptr;
    }
    return !m_bError;
}

int32_t QvArchiveFileWriter::Tell() { return m_pFile ? int32_t(ftell(m_pFile)) : -1; }

int32_t QvArchiveFileWriter::GetSize() {
    if (!m_pFile) return -1;
    const long pos = ftell(m_pFile);
    // The size is measured by seeking to the end, so the old position is restored for the next
    // write to continue there.
    fseek(m_pFile, 0, SEEK_END);
    const long size = ftell(m_pFile);
    fseek(m_pFile, pos, SEEK_SET);
    return int32_t(size);
}

}  // namespace qv_base
