#pragma once
// Helpers shared by the pack folder's fuzz targets: a pack file in memory over
// the input, and the pack readers' error reports kept off stderr while a
// target runs (they report every refused input).
#include "qv_pack_err.h"
#include "qv_pack_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv_pack_fuzz {

struct QuietErrors {
    QuietErrors() { qvPackSetErrorSink(&m_sink); }
    ~QuietErrors() { qvPackSetErrorSink(nullptr); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;
    CNullDebug m_sink;
};

// An open pack file in memory holding data.
inline std::unique_ptr<CMemoryPackFile> FileOver(const uint8_t* data, size_t size) {
    auto file = std::make_unique<CMemoryPackFile>();
    (void)file->Create("fuzz.qvp");
    if (size) file->Write(data, int32_t(size));
    file->Seek(0, 0);
    file->m_bOpen = true;
    return file;
}

}  // namespace qv_pack_fuzz
