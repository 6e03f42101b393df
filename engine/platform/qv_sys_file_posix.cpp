// Disk files on Linux. The game data was made on a case-insensitive file
// system, so a name that is not found as written is matched component by
// component against an index of each directory's entries, keyed by the
// lower-cased name. An index is trusted while its directory's modification time
// is unchanged; the engine's own changes drop the affected index at once.
#include "qv_sys_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Folding leaves the second byte of a double-byte character alone: it may be
// an ASCII letter that means something else there.
bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Lower-cases ASCII letters to form the index key and steps over the byte after a lead byte: the
// pair B0 41 stays as it is, though 41 alone is the letter A. A lead byte at the very end has no
// partner and is kept too.
std::string FoldCase(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (IsLeadByte(c) && i + 1 < out.size()) {
            ++i;
        } else if (c >= 'A' && c <= 'Z') {
            out[i] = char(c + 32);
        }
    }
    return out;
}

std::string Normalise(const char* name) {
    std::string out(name ? name : "");
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

int64_t TimeNs(const timespec& ts) { return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec; }

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return TimeNs(ts);
}

// One directory's entries as they were listed. mtimeNs is the directory's own timestamp and
// decides whether the index still holds; builtNs is the moment of listing and decides whether a
// miss can be believed.
struct DirIndex {
    int64_t mtimeNs = 0;
    int64_t builtNs = 0;
    std::unordered_map<std::string, std::string> names;   // folded -> on disk
};

// Timestamps are coarse (a kernel tick), so an index built within this window
// after its directory last changed may miss a change made in the same tick.
constexpr int64_t RACY_WINDOW_NS = 100 * 1000000LL;

// Maps names as written to names on disk through two caches under one mutex: m_resolved holds
// whole paths, m_index one listing per directory. A cached path is checked with lstat before use
// and an index by its directory's timestamp, so changes made by other programs can be noticed as
// well.
class PathResolver {
public:
    std::string Resolve(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_mutex);
        // A name resolved before is taken again while its disk form still
        // exists: one look instead of one or two per component.
        if (const auto hit = m_resolved.find(path); hit != m_resolved.end()) {
            struct stat st{};
            if (lstat(hit->second.c_str(), &st) == 0) return hit->second;
            m_resolved.erase(hit);
        }
        std::string out;
        size_t pos = 0;
        if (!path.empty() && path[0] == '/') {
            out = "/";
            pos = 1;
        }
        bool matching = true;
        while (pos < path.size()) {
            size_t end = path.find('/', pos);
            if (end == std::string::npos) end = path.size();
            const std::string_view part(path.data() + pos, end - pos);
            pos = end + 1;
            if (part.empty()) continue;
            std::string next = Join(out, part);
            if (matching && part != "." && part != "..") {
                struct stat st{};
                // The exact spelling wins over the index, and lstat counts a link as present even
                // when its target is missing.
                if (lstat(next.c_str(), &st) != 0) {
                    if (const std::string* found = Find(out, part)) {
                        next = Join(out, *found);
                    } else {
                        matching = false;   // the rest cannot exist; keep it as written
                    }
                }
            }
            out = std::move(next);
        }
        // The loop loses a trailing slash, so it is put back: DATA/ with a directory data on disk
        // becomes data/.
        if (!path.empty() && path.back() == '/' && (out.empty() || out.back() != '/')) out += '/';
        // A name that failed to match is not remembered, so a file created later in another case
        // can be found by the next call.
        if (matching) {
            if (m_resolved.size() >= MAX_RESOLVED) m_resolved.clear();
            m_resolved[path] = out;
        }
        return out;
    }

    void Forget(const std::string& dir) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_index.erase(dir.empty() ? std::string(".") : dir);
        m_resolved.clear();   // a new file may now match a name as written more closely
    }

    void Flush() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_index.clear();
        m_resolved.clear();
    }

private:
    static std::string Join(const std::string& dir, std::string_view part) {
        std::string out = dir;
        if (!out.empty() && out.back() != '/') out += '/';
        out.append(part);
        return out;
    }

    // Looks one component up in its directory's index, rebuilding the index when the timestamp has
    // moved. The returned pointer leads into m_index, so it is good only while the mutex is held
    // and until that index is dropped or rebuilt; Resolve copies the name at once.
    const std::string* Find(const std::string& dirPath, std::string_view part) {
        const std::string dir = dirPath.empty() ? std::string(".") : dirPath;
        struct stat st{};
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
        const int64_t mtime = TimeNs(st.st_mtim);
        const std::string key = FoldCase(part);
        auto it = m_index.find(dir);
        if (it != m_index.end() && it->second.mtimeNs == mtime) {
            auto hit = it->second.names.find(key);
            if (hit != it->second.names.end()) return &hit->second;
            // A hit is taken at any age, but a miss counts only when the index was built more than
            // 100 ms after the directory changed: built 250 ms after, null is returned; built 30
            // ms after, the directory is listed again.
            if (it->second.builtNs - mtime > RACY_WINDOW_NS) return nullptr;
        }
        DirIndex& index = m_index[dir];
        Build(dir, mtime, index);
        auto hit = index.names.find(key);
        return hit == index.names.end() ? nullptr : &hit->second;
    }

    // The mtime passed in was read before the listing starts, so a change during the listing is
    // not hidden behind a newer timestamp. A directory that cannot be opened gets an empty index.
    static void Build(const std::string& dir, int64_t mtime, DirIndex& index) {
        index.names.clear();
        index.mtimeNs = mtime;
        index.builtNs = NowNs();
        DIR* d = opendir(dir.c_str());
        if (!d) return;
        while (dirent* e = readdir(d)) {
            const char* n = e->d_name;
            if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
            // emplace leaves an existing entry alone, so the later spelling is compared by hand:
            // of README and ReadMe, README stays because E sorts before e.
            auto [slot, inserted] = index.names.emplace(FoldCase(n), n);
            // Of names differing only in case, keep the smallest so results repeat.
            if (!inserted && slot->second > n) slot->second = n;
        }
        closedir(d);
    }

    static constexpr size_t MAX_RESOLVED = 8192;

    std::mutex m_mutex;
    std::unordered_map<std::string, DirIndex> m_index;
    std::unordered_map<std::string, std::string> m_resolved;   // name as written -> disk form
};

PathResolver& Resolver() {
    static PathResolver* resolver = new PathResolver;   // outlives static destructors that log
    return *resolver;
}

// Trailing slashes are skipped first: a/b/ gives a, /a gives / and a bare name gives a dot, the
// key Find uses for the working directory. The path must not be empty.
std::string ParentOf(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The on-disk form of an engine name: as written when that exists, else resolved.
std::string DiskName(const char* name) {
    std::string path = Normalise(name);
    struct stat st{};
    if (path.empty() || lstat(path.c_str(), &st) == 0) return path;
    // Reached only when the exact spelling is absent, so names written as on disk take no lock.
    return Resolver().Resolve(path);
}

void Changed(const std::string& diskPath) { Resolver().Forget(ParentOf(diskPath)); }

bool MatchWild(const char* pattern, const char* text) {
    // Iterative "*" matching with one backtrack point; ASCII case folded.
    const char* star = nullptr;
    const char* resume = nullptr;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == '?' || (*pattern && lower(*pattern) == lower(*text))) {
            ++pattern;
            ++text;
        } else if (star) {
            // Mismatch after a star: the star swallows one more byte and the rest is tried again.
            // With *.txt and a.b.txt the first dot matches, b fails against t, and a retry
            // succeeds from the second dot.
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

QvSysStatus StatusOf(int err) {
    if (err == ENOENT || err == ENOTDIR) return QvSysStatus::NOT_FOUND;
    if (err == EEXIST) return QvSysStatus::EXISTS;
    return QvSysStatus::FAILED;
}

}  // namespace

std::string qvSysResolvePath(const char* name) { return DiskName(name); }

void qvSysFlushPathCache() { Resolver().Flush(); }

FILE* qvSysOpenRead(const char* name) {
    const std::string path = DiskName(name);
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Opening a directory for reading succeeds on Linux, so directories are turned away here.
    struct stat st{};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

FILE* qvSysOpenWrite(const char* name, const QvSysWriteMode& mode) {
    const std::string path = DiskName(name);
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // Open without truncating, take the lock, then truncate: a second writer
    // must fail before it damages the first one's file.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode.append) flags |= O_APPEND;
    if (mode.failIfExists) flags |= O_EXCL;
    const int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) return nullptr;
    // O_CREAT may have added a directory entry even if a later step fails, so the index is dropped
    // before those steps.
    Changed(path);
    // The lock belongs to this open file, so closing the stream releases it. It is advisory: only
    // openers that ask for the lock too are held off.
    if (mode.denyWrite && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        errno = err == EWOULDBLOCK ? EACCES : err;
        return nullptr;
    }
    if (!mode.append && ftruncate(fd, 0) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    // The name vanishes at once, while the data stays reachable through the descriptor until it is
    // closed.
    if (mode.temporary) unlink(path.c_str());
    FILE* file = fdopen(fd, mode.append ? "ab" : "wb");
    if (!file) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return file;
}

bool qvSysStat(const char* name, QvSysFileInfo& info) {
    const std::string path = DiskName(name);
    struct stat st{};
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    info.isDir = S_ISDIR(st.st_mode);
    info.readable = (st.st_mode & S_IRUSR) != 0;
    info.writable = (st.st_mode & S_IWUSR) != 0;
    info.size = int64_t(st.st_size);
    info.changeTime = int64_t(st.st_ctim.tv_sec);
    info.accessTime = int64_t(st.st_atim.tv_sec);
    info.modifyTime = int64_t(st.st_mtim.tv_sec);
    return true;
}

bool qvSysExists(const char* name) {
    const std::string path = DiskName(name);
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

bool qvSysSetWritable(const char* name, bool writable) {
    const std::string path = DiskName(name);
    struct stat st{};
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    // Only the permission bits are carried over: 0664 made read-only becomes 0444, and made
    // writable again 0644, since just the owner's write bit is set.
    mode_t mode = st.st_mode & 07777;
    mode |= S_IRUSR;
    if (writable) {
        mode |= S_IWUSR;
    } else {
        mode &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
    }
    return chmod(path.c_str(), mode) == 0;
}

QvSysStatus qvSysRemoveFile(const char* name) {
    const std::string path = DiskName(name);
    if (path.empty()) return QvSysStatus::NOT_FOUND;
    // lstat rather than stat, so a link to a directory is itself removed and its target stays
    // untouched.
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return QvSysStatus::FAILED;
    if (unlink(path.c_str()) != 0) return StatusOf(errno);
    Changed(path);
    return QvSysStatus::OK;
}

QvSysStatus qvSysMakeDirStatus(const char* name) {
    const std::string path = DiskName(name);
    if (path.empty()) return QvSysStatus::NOT_FOUND;
    if (mkdir(path.c_str(), 0755) == 0) {
        Changed(path);
        return QvSysStatus::OK;
    }
    const int err = errno;
    struct stat st{};
    // EEXIST also comes when a plain file holds the name; only a directory counts as EXISTS, and
    // qvSysMakeDir relies on that to report that the directory is there.
    if (err == EEXIST) return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? QvSysStatus::EXISTS : QvSysStatus::FAILED;
    return StatusOf(err);
}

bool qvSysMakeDir(const char* name) {
    const QvSysStatus status = qvSysMakeDirStatus(name);
    return status == QvSysStatus::OK || status == QvSysStatus::EXISTS;
}

QvSysStatus qvSysRemoveDir(const char* name) {
    const std::string path = DiskName(name);
    if (path.empty()) return QvSysStatus::NOT_FOUND;
    if (rmdir(path.c_str()) != 0) return StatusOf(errno);
    // Two listings are out of date now: the removed directory's own and its parent's.
    Resolver().Forget(path);
    Changed(path);
    return QvSysStatus::OK;
}

bool qvSysRename(const char* from, const char* to) {
    const std::string src = DiskName(from);
    const std::string dst = DiskName(to);
    if (src.empty() || dst.empty() || rename(src.c_str(), dst.c_str()) != 0) return false;
    Changed(src);
    Changed(dst);
    return true;
}

bool qvSysChangeDir(const char* name) {
    const std::string path = DiskName(name);
    if (path.empty() || chdir(path.c_str()) != 0) return false;
    Resolver().Flush();   // relative keys of the index meant the old directory
    return true;
}

std::string qvSysGetCurrentDir() {
    std::vector<char> buffer(1024);
    while (!getcwd(buffer.data(), buffer.size())) {
        // Only ERANGE means the buffer was too small; it doubles from 1024 until its size passes 1
        // MiB, and then the result is the empty string, as for other errors.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::vector<QvSysDirEntry> qvSysListDir(const char* pattern) {
    std::vector<QvSysDirEntry> out;
    const std::string path = Normalise(pattern);
    const size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    std::string wild = slash == std::string::npos ? path : path.substr(slash + 1);
    if (wild == "*.*") wild = "*";
    if (wild.empty()) return out;
    dir = DiskName(dir.c_str());
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0 || !MatchWild(wild.c_str(), n)) continue;
        // A link is listed as a file, never followed: removing a tree must
        // not reach into whatever a link points at.
        bool isDir = e->d_type == DT_DIR;
        // Some file systems do not report the entry type, so it is asked for separately.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st{};
            const std::string full = dir + "/" + n;
            isDir = lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        out.push_back({n, isDir});
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const QvSysDirEntry& a, const QvSysDirEntry& b) { return a.name < b.name; });
    return out;
}

// pread may return less than asked, so the loop continues at offset + done. End of file and errors
// other than EINTR both stop it, and the caller sees either only as a short count.
size_t qvSysReadAt(FILE* file, unsigned long long offset, void* buffer, size_t length) {
    const int fd = fileno(file);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(fd, static_cast<char*>(buffer) + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

// The flush comes first because fsync covers only what stdio has already handed to the kernel.
bool qvSysSyncFile(FILE* file) { return fflush(file) == 0 && fsync(fileno(file)) == 0; }
