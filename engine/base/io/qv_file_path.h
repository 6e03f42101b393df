#pragma once
// Path functions of the engine: split a path into drive, directory, name and
// extension, build one from those parts, the root test, and QvFilePath (a path
// held as its four lower-cased parts). "\" and "/" both separate. Outputs that
// do not fit their buffers are cut and always terminated.
#include <cstddef>
#include <string>

namespace qv_base {

// Any output may be null. drive needs room for 3 characters.
void qvSplitPath(const char* path, char* drive, size_t driveSize, char* dir, size_t dirSize, char* name,
                 size_t nameSize, char* ext, size_t extSize);
// Any input may be null; a "/" goes between a directory and a name when needed.
void qvMakePath(char* path, size_t size, const char* drive, const char* dir, const char* name, const char* ext);
// The extension of the path's file part without the dot: the text after the
// last dot that follows the last "/" or "\", a drive prefix skipped; empty
// when there is none. It is held in a 20-byte buffer (19 characters kept) that
// the next call on the same thread overwrites; each thread has its own. The
// path must not be null.
const char* qvGetFileExt(const char* path);
// Whether a path names a root, which has no parent to create: "", "C:", "\",
// "\\", "\\server", "\\server\share".
bool qvIsRootPath(const char* path);
// Whether a name that came from outside the program (server, packet, data
// file) stays inside the game directory: relative, no drive, no ".." part.
bool qvIsSafeRelativePath(const char* path);

class QvFilePath {
public:
    QvFilePath() = default;
    explicit QvFilePath(const char* path) { SetPath(path); }

    void SetPath(const char* path);
    // Drive and directory together.
    std::string GetDirectory() const;
    const char* GetDrive() const { return m_szDrive; }
    const char* GetDir() const { return m_szDir; }
    const char* GetName() const { return m_szName; }
    const char* GetExt() const { return m_szExt; }

private:
    char m_szDrive[3] = {};
    char m_szDir[256] = {};
    char m_szName[256] = {};
    char m_szExt[256] = {};
};

}  // namespace qv_base
