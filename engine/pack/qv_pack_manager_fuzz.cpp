// Writes arbitrary bytes to a pack file on disk and opens it through the pack
// manager the way the client does: plain, marked in use (the signature is
// written while open), or copied into memory; then reads every entry through
// the archives the manager hands out.
#include "qv_archive.h"
#include "qv_pack.h"
#include "qv_pack_err.h"
#include "qv_pack_fuzz_util.h"
#include "qv_pack_manager.h"
#include "qv_pack_registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {
const std::string& PackPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("qv_fuzz_pack_manager_" + std::to_string(getpid()) + ".qvp")).string();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    qv_pack_fuzz::QuietErrors quiet;
    const uint8_t how = data[0];
    {
        std::ofstream out(PackPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    qv_base::CQvPackManager manager;
    if (!manager.Open(PackPath().c_str(), (how & 1) != 0, (how & 2) != 0)) return 0;
    std::vector<std::string> names;
    for (CPack* pack : manager.GetRegistry().GetOpenPacks())
        for (const SPackEntry* entry : pack->ListEntries()) names.push_back(entry->m_strName);
    std::vector<uint8_t> piece(4096);
    for (const std::string& name : names) {
        const int32_t expected = manager.GetFileSize(name.c_str());
        std::unique_ptr<qv_base::QvArchive> archive(manager.OpenForRead(name.c_str(), 0));
        if (!archive) continue;
        if (archive->GetSize() != expected) abort();
        int64_t total = 0;
        for (int32_t n; (n = archive->Serialize(piece.data(), int32_t(piece.size()))) > 0;) {
            if (n > int32_t(piece.size())) abort();
            total += n;
        }
        if (total > expected) abort();
        archive->Seek(-1, 2);
        (void)archive->Serialize(piece.data(), 1);
        (void)archive->Close();
    }
    return 0;
}
