#pragma once
// Disk files for the engine's plain file system. Every name is an engine name:
// "\" and "/" both separate, and a name that does not exist as written is
// matched case-insensitively, component by component, through a per-directory
// index that is rebuilt when the directory changes. Thread-safe.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct QvSysWriteMode {
    bool append = false;          // keep the content and write at the end
    bool denyWrite = true;        // no other writer while open (readers may share)
    bool temporary = false;       // the file is removed when closed (unlinked at once)
    bool failIfExists = false;    // refuse an existing file (checked atomically)
};

// Outcome of the operations that callers tell apart by the reason.
enum class QvSysStatus { OK, NOT_FOUND, EXISTS, FAILED };

struct QvSysFileInfo {
    bool isDir = false;
    bool readable = false;   // owner may read
    bool writable = false;   // owner may write
    int64_t size = 0;
    int64_t changeTime = -1;   // seconds since 1970 (UTC)
    int64_t accessTime = -1;
    int64_t modifyTime = -1;
};

struct QvSysDirEntry {
    std::string name;   // as on disk, without its directory
    bool isDir = false;
};

// The name as it is found on disk; components that match nothing stay as written.
std::string qvSysResolvePath(const char* name);
// Forgets every cached directory index (the working directory changed, or a test wants a cold start).
void qvSysFlushPathCache();

// Opens for reading in binary mode; null when missing or unreadable.
FILE* qvSysOpenRead(const char* name);
// Opens for writing; a denying opener holds a lock so that a second writer of
// the same file fails instead of truncating it. Null on failure (errno kept).
FILE* qvSysOpenWrite(const char* name, const QvSysWriteMode& mode);

bool qvSysStat(const char* name, QvSysFileInfo& info);
bool qvSysExists(const char* name);
// Owner read permission is always kept: a file the engine can no longer read helps nobody.
bool qvSysSetWritable(const char* name, bool writable);
QvSysStatus qvSysRemoveFile(const char* name);
// Creates one directory level; true when it exists afterwards.
bool qvSysMakeDir(const char* name);
QvSysStatus qvSysMakeDirStatus(const char* name);
QvSysStatus qvSysRemoveDir(const char* name);
// Atomically replaces "to" by "from" (both on the same file system).
bool qvSysRename(const char* from, const char* to);
bool qvSysChangeDir(const char* name);
std::string qvSysGetCurrentDir();
// Entries of the directory part of pattern whose name matches its last part
// ("*" any run, "?" one byte, case-insensitive; "*.*" matches every name).
// "." and ".." are never listed. Sorted by name so results are repeatable.
std::vector<QvSysDirEntry> qvSysListDir(const char* pattern);
// Reads up to length bytes at offset without moving the file's position, so
// several threads may read one file at once. Writes still buffered in the
// stdio file are not seen: flush them first. Returns the count read.
size_t qvSysReadAt(FILE* file, unsigned long long offset, void* buffer, size_t length);
// Forces what was written to the file onto the storage device.
bool qvSysSyncFile(FILE* file);
