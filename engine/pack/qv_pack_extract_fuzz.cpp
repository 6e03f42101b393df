// Extracts every entry of a pack made of arbitrary bytes into a directory and
// checks that nothing was written beside it: names that are absolute, carry a
// drive prefix or climb with ".." must be refused. The bytes are also tried
// as one entry name of a pack made for the purpose.
#include "qv_pack_file.h"
#include "qv_pack_fuzz_util.h"
#include "qv_pack_registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// base/out is the target; base itself must hold nothing else afterwards.
const fs::path& Base() {
    static const fs::path base = fs::temp_directory_path() / ("qv_fuzz_pack_extract_" + std::to_string(getpid()));
    return base;
}

void CheckNothingOutside() {
    for (const fs::directory_entry& item : fs::directory_iterator(Base()))
        if (item.path().filename() != "out") abort();
}

void ExtractAll(CPackRegistry& registry, CPack& pack) {
    std::error_code error;
    fs::remove_all(Base(), error);
    fs::create_directories(Base() / "out");
    for (const SPackEntry* entry : pack.ListEntries()) {
        const bool safe = qvPackIsSafeEntryPath(entry->m_strName);
        const bool done = registry.ExtractEntry(pack, entry->m_strName, (Base() / "out").string());
        if (done && !safe) abort();
    }
    CheckNothingOutside();
    fs::remove_all(Base(), error);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    qv_pack_fuzz::QuietErrors quiet;
    CPackRegistry registry;
    registry.RegisterDefaults();
    if (registry.AttachPackFile(qv_pack_fuzz::FileOver(data, size), 0)) ExtractAll(registry, *registry.GetOpenPacks()[0]);

    const std::string name(reinterpret_cast<const char*>(data), std::min<size_t>(size, 200));
    CPackRegistry made;
    made.RegisterDefaults();
    if (!made.CreatePack({"made.qvp", true, 0})) abort();
    CPack& pack = *made.FindPack("made.qvp");
    const uint8_t one = 1;
    if (pack.AddBuffer(name, &one, 1, *made.FindCompressor(PACK_MODE_STORED, 0), 0, true)) ExtractAll(made, pack);
    return 0;
}
