/*
 * Keeps small text files in memory by path and hands out pointers to their zero-terminated
 * contents. Both loading functions go through one reader, which uses the engine file system when
 * there is one and a plain stream otherwise, and then store the text in one shared map. The map
 * owns the texts, so the pointers last until ClearPreloadFiles.
 */
#include "npc_preload.h"

#include "qv_archive.h"
#include "qv_file.h"
#include "qv_log.h"

#include <fstream>
#include <map>
#include <memory>

namespace {

// Owns the texts; std::less<> orders the paths bytewise.
std::map<std::string, std::unique_ptr<char[]>, std::less<>>& Cache() {
    // The texts sit in their own allocations, so adding entries does not move a text already
    // handed out.
    static std::map<std::string, std::unique_ptr<char[]>, std::less<>> cache;
    return cache;
}

// The size is capped at INT32_MAX because the formats print it with %d.
void LogError(const char* format, const char* path, int64_t size = 0) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(format, path, int32_t(std::min<int64_t>(size, INT32_MAX)));
}

// The size is set for TooLong so that the caller can log it. After Missing the buffer may be
// partly filled and must be dropped.
enum class ReadResult { Ok, Missing, TooLong };

// The whole file with a terminating zero; its size is checked before anything is read.
ReadResult ReadWhole(const char* path, std::unique_ptr<char[]>& out, int64_t& size) {
    size = 0;
    if (qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem()) {
        qv_base::QvArchive* ar = fs->OpenRead(path, qv_base::QvFile::READ_SILENT);
        if (!ar) return ReadResult::Missing;
        size = ar->GetSize();
        // Exactly 5120 bytes still pass; 5121 are too long. The archive is closed on every way
        // out.
        if (size < 0 || size > int64_t(PRELOAD_FILE_MAX)) {
            fs->Close(ar);
            return size < 0 ? ReadResult::Missing : ReadResult::TooLong;
        }
        out = std::make_unique<char[]>(size_t(size) + 1);
        // An empty file skips the read and becomes an empty string, which is a cached text and not
        // a failure.
        const int32_t got = size > 0 ? ar->Serialize(out.get(), int32_t(size)) : 0;
        const bool failed = ar->IsError() || got != int32_t(size);
        fs->Close(ar);
        if (failed) return ReadResult::Missing;
        out[size_t(size)] = 0;
        return ReadResult::Ok;
    }
    // Opening at the end lets tellg give the size; seekg then goes back to the start for the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return ReadResult::Missing;
    size = int64_t(in.tellg());
    if (size < 0) return ReadResult::Missing;
    if (size > int64_t(PRELOAD_FILE_MAX)) return ReadResult::TooLong;
    in.seekg(0);
    out = std::make_unique<char[]>(size_t(size) + 1);
    if (!in.read(out.get(), size)) return ReadResult::Missing;
    out[size_t(size)] = 0;
    return ReadResult::Ok;
}

}  // namespace

// A path already cached counts as a failure, and its first text stays in place.
bool GlobalPreLoadFile(const char* path) {
    if (!path) return false;
    if (FindPreloadFile(path)) {
        LogError("[GlobalPreLoadFile] File %s Repeat\n", path);
        return false;
    }
    std::unique_ptr<char[]> text;
    int64_t size = 0;
    switch (ReadWhole(path, text, size)) {
        case ReadResult::Missing: LogError("[GlobalPreLoadFile] Read File %s Error\n", path); return false;
        case ReadResult::TooLong: LogError("GlobalPreLoadFile Read File %s Error: [%d]<==too long\n", path, size); return false;
        case ReadResult::Ok: break;
    }
    Cache().emplace(path, std::move(text));
    return true;
}

const char* FindPreloadFile(const char* path) {
    if (!path) return nullptr;
    auto it = Cache().find(std::string_view(path));
    return it == Cache().end() ? nullptr : it->second.get();
}

// A file that cannot be read returns null without a log line and is not remembered, so the next
// call tries the disk again.
const char* ReadPreloadedFile(const char* path) {
    if (const char* cached = FindPreloadFile(path)) return cached;
    if (!path) return nullptr;
    std::unique_ptr<char[]> text;
    int64_t size = 0;
    const ReadResult result = ReadWhole(path, text, size);
    if (result == ReadResult::TooLong) LogError("Script Read File %s Error: [%d]<==too long\n", path, size);
    if (result != ReadResult::Ok) return nullptr;
    return Cache().emplace(path, std::move(text)).first->second.get();
}

void ClearPreloadFiles() { Cache().clear(); }
size_t GetPreloadFileCount() { return Cache().size(); }
