/*
 * Reads and writes archives through stdio handles. Both classes turn short transfers into the
 * archive's error flag, report the bytes moved to the engine file system if there is one, and
 * close in their destructors. Close drops the handle, so calling it again only returns the error
 * state, and later transfers return 0.
 */
#include "qv_archive_file.h"

#include "qv_file.h"

namespace qv_base {

namespace {
int OriginToStdio(int32_t origin) {
    switch (origin) {
        case QvArchive::ORIGIN_CURRENT: return SEEK_CUR;
        case QvArchive::ORIGIN_END: return SEEK_END;
        default: return SEEK_SET;
    }
}
}  // namespace

QvArchiveFileReader::QvArchiveFileReader(FILE* file, int32_t size) : m_pFile(file), m_iSize(size) {
    SetLoading(true);
    // Reading starts at the beginning, wherever the handle stood.
    if (m_pFile) fseek(m_pFile, 0, SEEK_SET);
}

QvArchiveFileReader::~QvArchiveFileReader() { Close(); }

int32_t QvArchiveFileReader::Serialize(void* buffer, int32_t length) {
    if (!m_pFile || length <= 0) return 0;
    const size_t n = fread(buffer, 1, size_t(length), m_pFile);
    // Reaching the end early is an error too, though the bytes that did arrive are still counted
    // and returned.
    if (n != size_t(length)) SetError();
    if (QvFile* fs = qvGetEngineFileSystem()) fs->AddReadBytes(int32_t(n));
    return int32_t(n);
}

void QvArchiveFileReader::Seek(int32_t offset, int32_t origin) {
    if (m_pFile) fseek(m_pFile, offset, OriginToStdio(origin));
}

bool QvArchiveFileReader::Close() {
    if (m_pFile) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    return !m_bError;
}

int32_t QvArchiveFileReader::Tell() { return m_pFile ? int32_t(ftell(m_pFile)) : -1; }

QvArchiveFileWriter::QvArchiveFileWriter(FILE* file, bool ownsFile) : m_pFile(file), m_bOwnsFile(ownsFile) {}

QvArchiveFileWriter::~QvArchiveFileWriter() { Close(); }

int32_t QvArchiveFileWriter::Serialize(void* buffer, int32_t length) {
    if (!m_pFile || length <= 0) return 0;
    const size_t n = fwrite(buffer, 1, size_t(length), m_pFile);
    if (n != size_t(length)) SetError();
    if (QvFile* fs = qvGetEngineFileSystem()) fs->AddWriteBytes(int32_t(n));
    return int32_t(n);
}

void QvArchiveFileWriter::Seek(int32_t offset, int32_t origin) {
    if (m_pFile) fseek(m_pFile, offset, OriginToStdio(origin));
}

void QvArchiveFileWriter::Flush() {
    if (m_pFile && fflush(m_pFile) != 0) SetError();
}

bool QvArchiveFileWriter::Close() {
    if (m_pFile) {
        if (m_bOwnsFile) {
            // Buffered bytes may be written only now, so a failure here means lost data.
            if (fclose(m_pFile) != 0) SetError();
        } else if (fflush(m_pFile) != 0) {
            SetError();
        }
        m_pFile = nullptr;
    }
    return !m_bError;
}

int32_t QvArchiveFileWriter::Tell() { return m_pFile ? int32_t(ftell(m_pFile)) : -1; }

int32_t QvArchiveFileWriter::GetSize() {
    if (!m_pFile) return -1;
    const long pos = ftell(m_pFile);
    fseek(m_pFile, 0, SEEK_END);
    const long size = ftell(m_pFile);
    // Restores the position so that the next write continues where it left off.
    fseek(m_pFile, pos, SEEK_SET);
    return int32_t(size);
}

}  // namespace qv_base
