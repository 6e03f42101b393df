/*
 * Opens operating-system files through C streams and wraps each stream in an archive that the
 * caller owns. A failed read or write open is logged to the base logger unless its silent flag is
 * set. The existence check simply tries to open the file for reading.
 */
#include "qv_file_ansi.h"

#include "qv_archive_file.h"
#include "qv_log.h"
#include "qv_sys_file.h"

#include <cstdio>

namespace qv_base {

namespace {
// Stops at the end of the shorter text; the last comparison then holds only if both ended, so
// "stdou" does not match "stdout".
bool EqualsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}
}  // namespace

QvFileAnsi& QvFileAnsi::GetInstance() {
    static QvFileAnsi instance;
    return instance;
}

QvArchive* QvFileAnsi::OpenForRead(const char* name, uint32_t flags) { return OpenReadDirect(name, flags); }

QvArchive* QvFileAnsi::OpenReadDirect(const char* name, uint32_t flags) {
    if (!name) return nullptr;
    FILE* file = fopen(name, "rb");
    if (!file) {
        if (!(flags & READ_SILENT)) qvLogBaseError("QvFile: File open failed: %s\n", name);
        return nullptr;
    }
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    ++m_iReadFiles;
    return new QvArchiveFileReader(file, int32_t(size < 0 ? 0 : size));
}

QvArchive* QvFileAnsi::OpenWrite(int32_t, const char* name, uint32_t flags) {
    if (!name) return nullptr;
    // Matched before the flags are looked at, so they have no effect on this stream.
    if (EqualsNoCase(name, "stdout")) return new QvArchiveFileWriter(stdout, false);
    if (flags & WRITE_FAIL_IF_EXISTS) {
        // An existing file yields null without a log line, even when WRITE_SILENT is not set.
        if (FILE* existing = fopen(name, "rb")) {
            fclose(existing);
            return nullptr;
        }
    }
    QvSysWriteMode mode;
    mode.append = (flags & WRITE_APPEND) != 0;
    mode.temporary = (flags & WRITE_TEMPORARY) != 0;
    mode.denyWrite = true;
    FILE* file = qvSysOpenWrite(name, mode);
    if (!file) {
        if (!(flags & WRITE_SILENT)) qvLogBaseError("QvFile: File open failed: %s\n", name);
        return nullptr;
    }
    // The C library allows setvbuf only before the first other operation on a stream.
    if (flags & WRITE_UNBUFFERED) setvbuf(file, nullptr, _IONBF, 0);
    return new QvArchiveFileWriter(file);
}

bool QvFileAnsi::FileExists(const char* name) {
    if (!name) return false;
    FILE* file = fopen(name, "rb");
    if (!file) return false;
    fclose(file);
    return true;
}

bool QvFileAnsi::MakeDir(const char* path, bool) { return path && qvSysMakeDir(path); }

}  // namespace qv_base
