// The pack maintenance the qvpack tool and the registry offer, over two packs
// made of arbitrary bytes (split where the first byte says): verify, list and
// extract through the tool, then copy, difference, merge and digest repair.
// Whatever an operation writes and reports as done must open again.
#include "qvpack_app.h"

#include "qv_pack_err.h"
#include "qv_pack_registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Sends the library's messages to a sink of its own for one fuzz run. The destructor unhooks it
// before m_sink is destroyed, so the library is not left with a dangling pointer.
struct QuietErrors {
    QuietErrors() { qvPackSetErrorSink(&m_sink); }
    ~QuietErrors() { qvPackSetErrorSink(nullptr); }
    CNullDebug m_sink;
};

// The process id keeps fuzz jobs that run side by side out of each other's directories.
const fs::path& Base() {
    static const fs::path base = fs::temp_directory_path() / ("qv_fuzz_qvpack_" + std::to_string(getpid()));
    return base;
}

std::string Path(const char* name) { return (Base() / name).string(); }

// The stream is a temporary, so it is closed at the end of the statement and the bytes are on disk
// before the tool opens the file.
void Put(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Uses a fresh registry, so the pack is read back from disk and not found among packs already
// open. abort() is what makes the fuzzer record the input.
void MustOpen(const std::string& path) {
    CPackRegistry registry;
    registry.RegisterDefaults();
    if (!registry.OpenPack({path, 0, "rb", false})) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    QuietErrors quiet;
    std::error_code error;
    fs::remove_all(Base(), error);
    fs::create_directories(Base());
    // The first byte times 4, at most 1020, is the length of a.qvp; b.qvp gets the rest. With size
    // 1001 and a first byte of 50 they get 200 and 800 bytes. The check on size above keeps size -
    // 1 from wrapping, and an input of one byte gives two empty files.
    const size_t split = std::min<size_t>(size - 1, size_t(data[0]) * 4);
    Put(Path("a.qvp"), data + 1, split);
    Put(Path("b.qvp"), data + 1 + split, size - 1 - split);

    std::ostringstream out, err;
    (void)qvPackMain({"verify", Path("a.qvp")}, out, err);
    (void)qvPackMain({"list", Path("b.qvp")}, out, err);
    (void)qvPackMain({"extract", Path("a.qvp"), Path("out")}, out, err);
    // Statuses are ignored, since arbitrary bytes may well be refused, but nothing except the two
    // inputs and the extraction directory may appear here: no temporary file and no entry that got
    // out of "out".
    for (const fs::directory_entry& item : fs::directory_iterator(Base())) {
        const std::string name = item.path().filename().string();
        if (name != "a.qvp" && name != "b.qvp" && name != "out") abort();
    }

    {
        CPackRegistry registry;
        registry.RegisterDefaults();
        if (registry.CopyPackFile(Path("copy.qvp"), Path("a.qvp"))) MustOpen(Path("copy.qvp"));
    }
    {
        CPackRegistry registry;
        registry.RegisterDefaults();
        if (registry.DiffPackFiles(Path("a.qvp"), Path("b.qvp"), Path("diff.qvp"))) {
            // This registry is still alive, so its packs are closed before another one opens the
            // result.
            registry.CloseAll();
            MustOpen(Path("diff.qvp"));
        }
    }
    {
        CPackRegistry registry;
        registry.RegisterDefaults();
        // The result lands in a.qvp itself, so this comes after the steps that read a.qvp as
        // input. The flags are the low bits of the byte that also set the split: 5 gives true,
        // false, true.
        if (registry.MergePackFiles(Path("a.qvp"), Path("b.qvp"), (data[0] & 1) != 0, (data[0] & 2) != 0,
                                    (data[0] & 4) != 0)) {
            registry.CloseAll();
            MustOpen(Path("a.qvp"));
        }
    }
    {
        CPackRegistry registry;
        registry.RegisterDefaults();
        if (registry.VerifyPackFile(Path("b.qvp"))) MustOpen(Path("b.qvp"));
    }
    fs::remove_all(Base(), error);
    return 0;
}
