#pragma once
// Helpers of fuzz targets that read files: one input cut into several named
// texts, and a read-only engine file system over them that writes nothing and
// makes no directories, so a run never touches the disk. Single-threaded.
#include "qv_file.h"
#include "qv_memory_archive.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv_fuzz {

// The pieces of data between lines "--" (at most maxPieces; the last keeps the rest).
inline std::vector<std::string> SplitPieces(const uint8_t* data, size_t size, size_t maxPieces) {
    std::vector<std::string> pieces;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (pieces.size() + 1 < maxPieces) {
        const size_t cut = rest.find("\n--\n");
        if (cut == std::string_view::npos) break;
        pieces.emplace_back(rest.substr(0, cut));
        rest.remove_prefix(cut + 4);
    }
    pieces.emplace_back(rest);
    return pieces;
}

// Adopted as the engine's file system while it lives.
class MemoryFileSystem final : public qv_base::QvFile {
public:
    MemoryFileSystem() : m_pPrevious(qv_base::qvGetEngineFileSystem()) { qv_base::qvSetEngineFileSystem(this); }
    ~MemoryFileSystem() override { qv_base::qvSetEngineFileSystem(m_pPrevious); }
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    std::map<std::string, std::string> files;

    qv_base::QvArchive* OpenForRead(const char* name, uint32_t) override {
        const auto it = files.find(name ? name : "");
        if (it == files.end()) return nullptr;
        return new qv_base::QvMemoryArchive(it->second.data(), int32_t(it->second.size()));
    }
    qv_base::QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }
    bool FileExists(const char* name) override { return name && files.count(name) != 0; }
    int32_t GetFileSize(const char* name) override {
        const auto it = files.find(name ? name : "");
        return it == files.end() ? -1 : int32_t(it->second.size());
    }

private:
    qv_base::QvFile* m_pPrevious;
};

}  // namespace qv_fuzz
