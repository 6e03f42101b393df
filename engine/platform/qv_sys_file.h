#pragma once
// Opening disk files for writing with the sharing rules the engine expects:
// an exclusive or write-denying opener holds a lock so that a second writer of
// the same file fails instead of truncating it.
#include <cstdio>

struct QvSysWriteMode {
    bool append = false;      // keep the content and write at the end
    bool denyWrite = true;    // no other writer while open (readers may share when shared)
    bool temporary = false;   // the file is removed when closed (unlinked at once)
};
// Returns an open stdio file or null (errno kept).
FILE* qvSysOpenWrite(const char* path, const QvSysWriteMode& mode);
// Creates one directory level; true when it exists afterwards.
bool qvSysMakeDir(const char* path);
// Reads up to length bytes at offset without moving the file's position, so
// several threads may read one file at once. Writes still buffered in the
// stdio file are not seen: flush them first. Returns the count read.
size_t qvSysReadAt(FILE* file, unsigned long long offset, void* buffer, size_t length);
// Forces what was written to the file onto the storage device.
bool qvSysSyncFile(FILE* file);
