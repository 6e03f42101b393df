// Loads arbitrary world folders: the input's first piece is "world.ini", the
// pieces after it (between lines "--") are the block base files, handed out
// in the order the loader first asks for each name. Checks that a load that
// succeeds leaves every block of the grid with its id and its cells.
#include "kbxb_block.h"
#include "kbxb_scene.h"
#include "qv_file.h"
#include "qv_fuzz_files.h"
#include "qv_memory_archive.h"
#include "qvworld.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The world folder in memory, adopted as the engine's file system while it lives.
class WorldFiles final : public qv_base::QvFile {
public:
    WorldFiles(std::string ini, std::vector<std::string> blocks)
        : m_strIni(std::move(ini)), m_blocks(std::move(blocks)), m_pPrevious(qv_base::qvGetEngineFileSystem()) {
        qv_base::qvSetEngineFileSystem(this);
    }
    ~WorldFiles() override { qv_base::qvSetEngineFileSystem(m_pPrevious); }
    WorldFiles(const WorldFiles&) = delete;
    WorldFiles& operator=(const WorldFiles&) = delete;

    qv_base::QvArchive* OpenForRead(const char* name, uint32_t) override {
        const std::string* text = Find(name);
        return text ? new qv_base::QvMemoryArchive(text->data(), int32_t(text->size())) : nullptr;
    }
    qv_base::QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }
    bool FileExists(const char* name) override { return Find(name) != nullptr; }
    int32_t GetFileSize(const char* name) override {
        const std::string* text = Find(name);
        return text ? int32_t(text->size()) : -1;
    }

private:
    const std::string* Find(const char* name) {
        const std::string_view path = name ? name : "";
        if (EndsWith(path, "world.ini")) return &m_strIni;
        if (!EndsWith(path, ".blb") || m_blocks.empty()) return nullptr;
        const auto [it, added] = m_mapBlockOf.emplace(std::string(path), m_mapBlockOf.size() % m_blocks.size());
        return &m_blocks[it->second];
    }

    std::string m_strIni;
    std::vector<std::string> m_blocks;
    std::map<std::string, size_t> m_mapBlockOf;
    qv_base::QvFile* m_pPrevious;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 5);
    std::string ini = std::move(pieces.front());
    pieces.erase(pieces.begin());
    WorldFiles files(std::move(ini), std::move(pieces));
    KbxScene scene;
    Check(scene.Attach(nullptr));
    std::string error;
    if (!qvLoadWorld("w", scene, &error)) {
        Check(!error.empty());
        return 0;
    }
    Check(scene.GetWidth() >= 1 && scene.GetHeight() >= 1);
    for (int32_t row = 0; row < scene.GetHeight(); ++row) {
        for (int32_t column = 0; column < scene.GetWidth(); ++column) {
            KbxBlockMap* record = scene.GetBlockMapByIndex(column, row);
            Check(record != nullptr && record->m_byId == uint8_t(1 + row * scene.GetWidth() + column));
        }
    }
    // Cells anywhere, inside the grid or not, answer without reaching outside it.
    for (int32_t cell : {-300, -1, 0, 255, 256, 70000}) (void)scene.GetCell(cell, cell);
    return 0;
}
