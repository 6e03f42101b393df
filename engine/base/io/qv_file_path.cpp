/*
 * Cuts paths into parts, joins parts into paths and classifies paths, all by scanning characters
 * without touching the disk. Output goes through two bounded helpers, CopyPart for splitting and
 * Append for joining, which cut text to the buffer and terminate it. QvFilePath runs the splitter
 * once and lower-cases the results, so its getters just return stored parts.
 */
#include "qv_file_path.h"

#include "qv_log.h"

#include <cstring>

namespace qv_base {

namespace {
bool IsSep(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A null buffer or size 0 skips the part. With size 16 and length 400, 15 characters are copied
// and the last byte holds the terminator.
void CopyPart(char* out, size_t size, const char* begin, size_t length) {
    if (!out || size == 0) return;
    if (length >= size) length = size - 1;
    memcpy(out, begin, length);
    out[length] = 0;
}

// Needs size of at least 1. The test on used + 1 keeps one byte for the terminator, and used
// carries the end position from one call to the next.
void Append(char* out, size_t size, size_t& used, const char* text) {
    for (; *text && used + 1 < size; ++text) out[used++] = *text;
    out[used] = 0;
}

// Changes A to Z only; other bytes, such as those of UTF-8 sequences, stay as they are.
void LowerAscii(char* text) {
    for (; *text; ++text) {
        if (*text >= 'A' && *text <= 'Z') *text = char(*text + 32);
    }
}
}  // namespace

// The drive size is ignored: up to 3 bytes are written to drive. Any first character before a
// colon counts as a drive, so "C:file.txt" gives "C:", "", "file" and "txt".
void qvSplitPath(const char* path, char* drive, size_t, char* dir, size_t dirSize, char* name, size_t nameSize,
                 char* ext, size_t extSize) {
    QV_ASSERT(path != nullptr);
    const char* rest = path;
    if (path[0] != 0 && path[1] == ':') {
        CopyPart(drive, 3, path, 2);
        rest = path + 2;
    } else {
        CopyPart(drive, 3, path, 0);
    }
    const size_t length = strlen(rest);
    // A path that is empty or ends in a separator has no file part, so all that remains is the
    // directory.
    if (length == 0 || IsSep(rest[length - 1])) {
        CopyPart(dir, dirSize, rest, length);
        CopyPart(name, nameSize, rest, 0);
        CopyPart(ext, extSize, rest, 0);
        return;
    }
    const char* file = rest;
    for (const char* p = rest; *p; ++p) {
        if (IsSep(*p)) file = p + 1;
    }
    // The directory keeps its last separator: for "dir/sub/file.tar.gz" file starts at offset 8,
    // and "dir/sub/" is copied.
    CopyPart(dir, dirSize, rest, size_t(file - rest));
    const char* dot = strrchr(file, '.');
    // A dot that opens the file part belongs to the name, so ".hidden" has no extension.
    if (dot && dot != file) {
        CopyPart(name, nameSize, file, size_t(dot - file));
        CopyPart(ext, extSize, dot + 1, strlen(dot + 1));
    } else {
        CopyPart(name, nameSize, file, strlen(file));
        CopyPart(ext, extSize, file, 0);
    }
}

void qvMakePath(char* path, size_t size, const char* drive, const char* dir, const char* name, const char* ext) {
    QV_ASSERT(path != nullptr);
    if (size == 0) return;
    size_t used = 0;
    path[0] = 0;
    if (drive) Append(path, size, used, drive);
    if (dir && *dir) {
        Append(path, size, used, dir);
        // Only a non-empty directory gets a separator; "C:" with name "x" stays "C:x", relative to
        // the drive's current directory on Windows.
        if (used > 0 && !IsSep(path[used - 1])) Append(path, size, used, "/");
    }
    if (name) Append(path, size, used, name);
    if (ext && *ext) {
        Append(path, size, used, ".");
        Append(path, size, used, ext);
    }
}

// Unlike qvSplitPath, a leading dot counts here: ".hidden" gives "hidden".
const char* qvGetFileExt(const char* path) {
    QV_ASSERT(path != nullptr);
    thread_local char ext[20];
    const char* file = path[0] != 0 && path[1] == ':' ? path + 2 : path;
    for (const char* p = file; *p; ++p)
        if (IsSep(*p)) file = p + 1;
    const char* dot = strrchr(file, '.');
    CopyPart(ext, sizeof ext, dot ? dot + 1 : file, dot ? strlen(dot + 1) : 0);
    return ext;
}

bool qvIsRootPath(const char* path) {
    if (!path || path[0] == 0) return true;
    if (IsLetter(path[0]) && path[1] == ':' && path[2] == 0) return true;
    // Only backslash forms count from here on, so "/" is not a root.
    if (path[0] != '\\') return false;
    if (path[1] == 0) return true;
    if (path[1] != '\\') return false;
    if (path[2] == 0) return true;
    // "\\server" or "\\server\share": at most one more backslash.
    const char* slash = strchr(path + 2, '\\');
    return !slash || !strchr(slash + 1, '\\');
}

bool qvIsSafeRelativePath(const char* path) {
    if (!path || path[0] == 0) return false;
    if (IsSep(path[0]) || path[1] == ':') return false;
    const char* part = path;
    for (const char* p = path;; ++p) {
        // The terminator ends a part just as a separator does, so the last part of "a/.." is
        // tested too. Only a part of exactly two dots fails; "b..c" and "..." pass.
        if (*p == 0 || IsSep(*p)) {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == 0) break;
            part = p + 1;
        }
    }
    return true;
}

void QvFilePath::SetPath(const char* path) {
    qvSplitPath(path ? path : "", m_szDrive, sizeof m_szDrive, m_szDir, sizeof m_szDir, m_szName, sizeof m_szName,
                m_szExt, sizeof m_szExt);
    LowerAscii(m_szDrive);
    LowerAscii(m_szDir);
    LowerAscii(m_szName);
    LowerAscii(m_szExt);
}

std::string QvFilePath::GetDirectory() const {
    // Large enough for the longest result: 2 drive characters, 255 of directory, an added "/" and
    // the terminator make 259.
    char buffer[260];
    qvMakePath(buffer, sizeof buffer, m_szDrive, m_szDir, nullptr, nullptr);
    return buffer;
}

}  // namespace qv_base
