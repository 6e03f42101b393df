/*
 * Supplies what file systems have in common on top of the virtual open, list and delete calls that
 * an implementation overrides. OpenRead tries the cache and then OpenReadDirect; copying, sizing
 * and ReadAsync go through it. Copying and saving judge a written file only after its Close, since
 * buffered data may fail as late as that. The engine's current file system is one atomic pointer,
 * with QvFileAnsi standing in while it is null.
 */
#include "qv_file.h"

#include "qv_ascii.h"
#include "qv_file_ansi.h"
#include "qv_file_cache.h"
#include "qv_file_path.h"
#include "qv_log.h"
#include "qv_preload_thread.h"

#include <atomic>
#include <cstring>

namespace qv_base {

namespace {
std::atomic<QvFile*> g_engineFileSystem{nullptr};

// Same name up to case and separator spelling: copying such a pair would
// truncate the source before reading it.
bool SameName(const char* a, const char* b) {
    // Makes ".\Tex\A.dds" and "tex/a.dds" compare equal, once the loops below have skipped the
    // leading dot and separator.
    auto fold = [](char c) {
        if (c == '\\') return '/';
        return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    };
    while (a[0] == '.' && (a[1] == '/' || a[1] == '\\')) a += 2;
    while (b[0] == '.' && (b[1] == '/' || b[1] == '\\')) b += 2;
    for (; *a && *b; ++a, ++b) {
        if (fold(*a) != fold(*b)) return false;
    }
    // Equal only if both ended together: "tex/a" against "tex/ab" leaves a terminator facing 'b'.
    return *a == *b;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    std::string out = dir;
    const char last = out.empty() ? 0 : out.back();
    // An empty directory gets no separator, which would turn a relative name into a rooted one.
    if (!out.empty() && last != '\\' && last != '/') out += '\\';   // also after a one-letter name
    out += name;
    return out;
}
int32_t g_iOpeningFiles = 0;
int32_t g_iOpeningFilesShown = 0;
}  // namespace

int32_t qvGetOpeningFiles() { return g_iOpeningFiles; }
void qvAddOpeningFiles(int32_t delta) { g_iOpeningFilesShown = g_iOpeningFiles += delta; }
int32_t* qvGetOpeningFilesShown() { return &g_iOpeningFilesShown; }

QvFile::QvFile() : m_pCache(std::make_unique<QvFileCache>(*this)) {}
// The preload thread raises the counters of the file system that made it.
QvFile::~QvFile() { CPreloadThread::Destroy(this); }

void QvFile::Close(QvArchive* archive) { delete archive; }

int32_t QvFile::GetFileSize(const char* name) {
    QvArchive* reader = OpenRead(name, 0);
    if (!reader) return -1;
    const int32_t size = reader->GetSize();
    delete reader;
    return size;
}

// These defaults answer as failed or empty for a file system that lacks the operation. Callers
// build on that: a false from RenameFile sends qvWriteFileSafely to writing in place.
bool QvFile::SetAttributes(const char*, uint32_t) { return false; }
uint32_t QvFile::GetAttributes(const char*) { return 0; }
bool QvFile::FileExists(const char*) { return false; }
bool QvFile::DeleteFile(const char*, bool, bool) { return false; }
int64_t QvFile::GetCreateTime(const char*) { return -1; }
bool QvFile::SetCreateTime(const char*, int64_t) { return false; }
int64_t QvFile::GetAccessTime(const char*) { return -1; }
bool QvFile::SetAccessTime(const char*, int64_t) { return false; }
int64_t QvFile::GetModifyTime(const char*) { return -1; }
bool QvFile::SetModifyTime(const char*, int64_t) { return false; }
std::vector<std::string> QvFile::ListDir(const char*, bool, bool) { return {}; }
bool QvFile::ChangeDir(const char*) { return false; }
bool QvFile::RenameFile(const char*, const char*) { return false; }
std::string QvFile::GetCurrentDir() { return std::string(); }
void QvFile::Init() {}

void QvFile::Shutdown() {
    // Whichever file system shuts down first ends the reading ahead.
    CPreloadThread::Destroy();
    // From here on the null checks on m_pCache apply: CacheFile answers false, the cache totals
    // are 0 and OpenRead goes straight to OpenReadDirect.
    m_pCache.reset();
}

void QvFile::Preload(const char* name) {
    if (name) CPreloadThread::Instance(*this).Queue(name);
}

QvArchive* QvFile::OpenReadDirect(const char* name, uint32_t flags) { return OpenForRead(name, flags); }

QvArchive* QvFile::OpenRead(const char* name, uint32_t flags) {
    if (!name) return nullptr;
    QvArchive* reader = nullptr;
    if (!(flags & READ_DIRECT) && m_pCache) reader = m_pCache->OpenReader(name);
    if (!reader) reader = OpenReadDirect(name, flags);
    // Counted here and not in OpenReadDirect, which the preload thread may call: the count is a
    // plain integer kept for the main thread.
    if (reader) reader->CountAsOpeningFile();
    return reader;
}

bool QvFile::CopyFile(int32_t reserved, const char* destination, const char* source, bool overwrite,
                      bool makeWritable, int32_t, ProgressFn progress) {
    if (progress) progress(0.0f);
    bool result = false;
    QvArchive* in = nullptr;
    // When this leaves in null, the copy fails without opening the destination, and progress still
    // gets its final 1.0.
    if (destination && source && !SameName(destination, source)) in = OpenRead(source, 0);
    if (in) {
        const int32_t size = in->GetSize();
        uint32_t flags = overwrite ? 0u : uint32_t(WRITE_FAIL_IF_EXISTS);
        if (makeWritable) flags |= WRITE_MAKE_WRITABLE;
        QvArchive* out = OpenWrite(reserved, destination, flags);
        // If OpenWrite gives null, the deletion below is not reached, so a file it refused to
        // overwrite stays.
        if (out) {
            uint8_t buffer[4096];
            bool complete = true;
            // A size of 10000 goes in chunks of 4096, 4096 and 1808. An empty source skips the
            // loop, and with it the division by size, and yields an empty destination.
            for (int32_t offset = 0; offset < size;) {
                const int32_t chunk = size - offset < int32_t(sizeof buffer) ? size - offset : int32_t(sizeof buffer);
                if (in->Serialize(buffer, chunk) != chunk || in->IsError()) {
                    complete = false;
                    break;
                }
                if (out->Serialize(buffer, chunk) != chunk || out->IsError()) {
                    complete = false;
                    break;
                }
                // Reports the bytes done before this chunk, so the 10000-byte copy shows 0, 0.4096
                // and 0.8192 here and reaches 1.0 only at the end.
                if (progress) progress(float(offset) / float(size));
                offset += chunk;
            }
            // Closing comes before the verdict because it can still report a failed write, and
            // before the deletion so that the file is no longer open.
            const bool closed = out->Close();
            delete out;
            if (!closed || !complete) {
                DeleteFile(destination, false, false);
            } else {
                result = in->Close();
            }
        }
        delete in;
    }
    if (progress) progress(1.0f);
    return result;
}

bool QvFile::MoveFile(int32_t reserved, const char* destination, const char* source, bool overwrite,
                      bool makeWritable, int32_t reserved2) {
    if (!CopyFile(reserved, destination, source, overwrite, makeWritable, reserved2, nullptr)) return false;
    // The source goes only after a complete copy, so a failed move leaves it in place.
    DeleteFile(source, true, true);
    return true;
}

bool QvFile::MakeDir(const char* path, bool recursive) {
    // The one-level case belongs to the override, which the loop below reaches through the virtual
    // call with recursive false.
    QV_ASSERT(recursive);
    if (!path) return false;
    std::string prefix;
    int32_t made = 0;
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            if (!qvIsRootPath(prefix.c_str())) {
                // For "a/b/c" this makes "a", "a/b" and "a/b/c" in turn. The override has to
                // answer true for a directory that already exists, or the walk would stop at the
                // first existing parent.
                if (!MakeDir(prefix.c_str(), false)) return false;
                ++made;
            }
            if (*p == 0) break;
        }
        prefix += *p;
    }
    return made > 0;
}

bool QvFile::RemoveDir(const char* path, bool failIfMissing, bool recursive) {
    // A file system without directories has nothing to remove at one level.
    if (!recursive || !path || !*path) return false;
    const std::string dir(path);
    const std::string pattern = JoinPath(dir, "*");
    // ListDir returns the whole list before the first deletion, so removing files does not disturb
    // the walk. Files go first, then subdirectories, and the emptied directory last; the first
    // failure stops the removal with the rest still there.
    for (const std::string& file : ListDir(pattern.c_str(), true, false)) {
        if (!DeleteFile(JoinPath(dir, file).c_str(), true, true)) return false;
    }
    // The names must not include "." or "..", which would lead the recursion back into this
    // directory or out of it.
    for (const std::string& sub : ListDir(pattern.c_str(), false, true)) {
        if (!RemoveDir(JoinPath(dir, sub).c_str(), true, true)) return false;
    }
    // Ends in the override, which removes the single, now empty, level.
    return RemoveDir(path, failIfMissing, false);
}

bool QvFile::ReadAsync(const char* name, ReadFn onRead, StateFn onState, void* user1, void* user2, uint32_t flags) {
    QV_ASSERT(name != nullptr);
    QV_ASSERT(onRead != nullptr);
    if (qvStartsWithNoCase(name, "http://") || qvStartsWithNoCase(name, "gttp://")) return false;
    // Opening and both callbacks run before this function returns. A failed open still returns
    // true and shows as state 0 and a null archive; false means a refused name, for which no
    // callback runs.
    QvArchive* archive = OpenRead(name, flags);
    if (onState) onState(name, archive ? 3 : 0, user1, user2);
    onRead(archive, name, user1, user2);
    return true;
}

bool QvFile::CacheFile(const char* name) { return m_pCache && m_pCache->CacheFile(name); }

void QvFile::UncacheFile(const char* name) {
    if (m_pCache) m_pCache->UncacheFile(name);
}

int32_t QvFile::GetBytes() const { return m_pCache ? m_pCache->GetBytes() : 0; }
int32_t QvFile::GetFiles() const { return m_pCache ? m_pCache->GetFiles() : 0; }

bool qvWriteFileSafely(QvFile& fs, const char* path, bool makeWritable, const std::function<bool(QvArchive&)>& write) {
    if (!path || !*path) return false;
    // A path that does not exist yet passes; only an existing file without the write attribute is
    // refused.
    if (!makeWritable && fs.FileExists(path) && !(fs.GetAttributes(path) & QvFile::ATTR_WRITE)) {
        qvLogBaseError("QvFile: File is read-only: %s\n", path);
        return false;
    }
    // May run twice in one save, first for the temporary file and then for the path itself if the
    // rename fails, so write has to produce the full content each time it is called.
    auto writeTo = [&](const char* name, uint32_t flags) {
        QvArchive* out = fs.OpenWrite(0, name, flags);
        if (!out) return false;
        const bool wrote = write(*out);
        // Close runs even after a failed write, and its result counts, before fs.Close destroys
        // the archive.
        const bool closed = out->Close();
        fs.Close(out);
        return wrote && closed;
    };
    // The temporary name sits in the same directory, as "user.ini.saving" beside "user.ini", so
    // the rename does not have to cross volumes.
    const std::string temp = std::string(path) + ".saving";
    if (writeTo(temp.c_str(), QvFile::WRITE_TEXT | QvFile::WRITE_MAKE_WRITABLE)) {
        if (fs.RenameFile(temp.c_str(), path)) return true;
        fs.DeleteFile(temp.c_str(), false, true);
        return writeTo(path, QvFile::WRITE_TEXT | (makeWritable ? QvFile::WRITE_MAKE_WRITABLE : 0u));
    }
    // The content could not be written in full, so only the temporary file is dropped and the old
    // file is untouched.
    fs.DeleteFile(temp.c_str(), false, true);
    return false;
}

QvFile* qvGetEngineFileSystem() {
    // The acquire pairs with the release in qvSetEngineFileSystem, so a thread that sees the new
    // pointer also sees what was written to the object before it was set.
    QvFile* fs = g_engineFileSystem.load(std::memory_order_acquire);
    return fs ? fs : &QvFileAnsi::GetInstance();
}

void qvSetEngineFileSystem(QvFile* fileSystem) { g_engineFileSystem.store(fileSystem, std::memory_order_release); }

}  // namespace qv_base
