/*
 * Turns file requests by name into qvSys calls on the operating system's files, and wraps opened
 * streams in archives handed to the caller. A read is served from the preload thread's finished
 * copy when there is one, and otherwise opens the file and measures it. Null names are refused
 * before the system layer is asked, and failures come back as null, false, 0 or -1. Recursive
 * directory work goes to the QvFile base, while single directories are handled here.
 */
#include "qv_file_ansi.h"

#include "qv_archive_file.h"
#include "qv_ascii.h"
#include "qv_log.h"
#include "qv_memory_archive.h"
#include "qv_preload_thread.h"
#include "qv_sys_file.h"

#include <cerrno>
#include <cstdio>

namespace qv_base {

namespace {
// Passed as the size of the stdin reader, which is not measured by seeking as disk files are.
constexpr int32_t STDIN_SIZE = 1024;
}  // namespace

QvFileAnsi& QvFileAnsi::GetInstance() {
    // Never destroyed: loggers may still write through it from static destructors.
    static QvFileAnsi* instance = new QvFileAnsi;
    return *instance;
}

QvArchive* QvFileAnsi::OpenForRead(const char* name, uint32_t flags) { return OpenRead(name, flags); }

std::unique_ptr<QvMemoryArchive> QvFileAnsi::TakePreloaded(const char* name) {
    CPreloadThread* thread = CPreloadThread::Find();
    return thread ? thread->Take(name) : nullptr;
}

// Stdin is tested first, so that name reaches neither the preload thread nor the disk. A null
// result covers a null name, a failed open and a file too large; READ_SILENT only suppresses the
// log line.
QvArchive* QvFileAnsi::OpenReadDirect(const char* name, uint32_t flags) {
    if (!name) return nullptr;
    if (qvEqualsNoCase(name, "stdin")) return new QvArchiveFileReader(stdin, STDIN_SIZE, false);
    if (!(flags & READ_DIRECT)) {
        // release() hands the copy to the caller as a raw pointer. This return comes before the
        // counter below, so preloaded hits are not counted in m_iReadFiles.
        if (std::unique_ptr<QvMemoryArchive> copy = TakePreloaded(name)) return copy.release();
    }
    FILE* file = qvSysOpenRead(name);
    if (!file) {
        if (!(flags & READ_SILENT)) qvLogBaseError("QvFile: File open failed: %s\n", name);
        return nullptr;
    }
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    // Must come before the int32_t cast below, which would turn 2147483648 into a negative size. A
    // failed ftell gives -1 and ends here too.
    if (size < 0 || size > 0x7FFFFFFFL) {
        // Sizes travel as 32-bit values everywhere above; a larger file would be misread.
        if (!(flags & READ_SILENT)) qvLogBaseError("QvFile: File too large: %s\n", name);
        fclose(file);
        return nullptr;
    }
    // Only the count itself has to be atomic; no other data is published through it, so relaxed
    // order is enough.
    m_iReadFiles.fetch_add(1, std::memory_order_relaxed);
    return new QvArchiveFileReader(file, int32_t(size));
}

QvArchive* QvFileAnsi::OpenWrite(int32_t, const char* name, uint32_t flags) {
    if (!name) return nullptr;
    if (qvEqualsNoCase(name, "stdout")) return new QvArchiveFileWriter(stdout, false);
    // Has to precede the open, which a read-only file would refuse. The file stays writable
    // afterwards, even if the open then fails.
    if (flags & WRITE_MAKE_WRITABLE) qvSysSetWritable(name, true);
    QvSysWriteMode mode;
    mode.append = (flags & WRITE_APPEND) != 0;
    mode.temporary = (flags & WRITE_TEMPORARY) != 0;
    mode.failIfExists = (flags & WRITE_FAIL_IF_EXISTS) != 0;
    mode.denyWrite = true;   // shared or not, a second writer is refused
    FILE* file = qvSysOpenWrite(name, mode);
    if (!file) {
        // Refusing an existing file is an answer, not an error.
        const bool existed = (flags & WRITE_FAIL_IF_EXISTS) && errno == EEXIST;
        // The errno test above is done before this log call, which could overwrite errno.
        if (!(flags & WRITE_SILENT) && !existed) qvLogBaseError("QvFile: File open failed: %s\n", name);
        return nullptr;
    }
    // The C library allows setvbuf only before the first operation on the stream, so it happens
    // before the writer gets the file.
    if (flags & WRITE_UNBUFFERED) setvbuf(file, nullptr, _IONBF, 0);
    return new QvArchiveFileWriter(file);
}

// Looks at ATTR_WRITE alone: passing 0 makes the file read-only but still readable.
bool QvFileAnsi::SetAttributes(const char* name, uint32_t attributes) {
    return name && qvSysSetWritable(name, (attributes & ATTR_WRITE) != 0);
}

uint32_t QvFileAnsi::GetAttributes(const char* name) {
    QvSysFileInfo info;
    if (!name || !qvSysStat(name, info)) return 0;
    return (info.readable ? ATTR_READ : 0u) | (info.writable ? ATTR_WRITE : 0u);
}

bool QvFileAnsi::FileExists(const char* name) { return name && qvSysExists(name); }

// The result of making the file writable is ignored, because the removal itself decides the
// outcome. A missing file counts as success unless failIfMissing is set.
bool QvFileAnsi::DeleteFile(const char* name, bool failIfMissing, bool force) {
    if (!name) return false;
    if (force) qvSysSetWritable(name, true);
    const QvSysStatus status = qvSysRemoveFile(name);
    return status == QvSysStatus::OK || (status == QvSysStatus::NOT_FOUND && !failIfMissing);
}

// Answers with the change time that qvSysStat delivers, or -1 when there is none to give.
int64_t QvFileAnsi::GetCreateTime(const char* name) {
    QvSysFileInfo info;
    return name && qvSysStat(name, info) ? info.changeTime : -1;
}

int64_t QvFileAnsi::GetAccessTime(const char* name) {
    QvSysFileInfo info;
    return name && qvSysStat(name, info) ? info.accessTime : -1;
}

int64_t QvFileAnsi::GetModifyTime(const char* name) {
    QvSysFileInfo info;
    return name && qvSysStat(name, info) ? info.modifyTime : -1;
}

bool QvFileAnsi::MakeDir(const char* path, bool recursive) {
    if (!path) return false;
    if (recursive) return QvFile::MakeDir(path, true);
    return qvSysMakeDir(path);
}

bool QvFileAnsi::RemoveDir(const char* path, bool failIfMissing, bool recursive) {
    if (!path) return false;
    if (recursive) return QvFile::RemoveDir(path, failIfMissing, true);
    const QvSysStatus status = qvSysRemoveDir(path);
    return status == QvSysStatus::OK || (status == QvSysStatus::NOT_FOUND && !failIfMissing);
}

std::vector<std::string> QvFileAnsi::ListDir(const char* pattern, bool files, bool dirs) {
    std::vector<std::string> out;
    if (!pattern) return out;
    for (QvSysDirEntry& entry : qvSysListDir(pattern)) {
        // Each entry is judged by the flag for its own kind, so with both flags false the list is
        // empty.
        if (entry.isDir ? dirs : files) out.push_back(std::move(entry.name));
    }
    return out;
}

bool QvFileAnsi::RenameFile(const char* from, const char* to) { return from && to && qvSysRename(from, to); }

bool QvFileAnsi::ChangeDir(const char* path) { return path && qvSysChangeDir(path); }

std::string QvFileAnsi::GetCurrentDir() { return qvSysGetCurrentDir(); }

}  // namespace qv_base
