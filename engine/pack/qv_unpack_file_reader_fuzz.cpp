// Drives the loading archive over an entry stream with arbitrary reads and
// seeks. The first bytes choose the stream (decoded content in memory, or a
// stored entry read from a pack file), the size the entry claims, its offset
// and text mode; the rest is content followed by a script of operations.
#include "qv_pack_file.h"
#include "qv_unpack_file.h"
#include "qv_unpack_file_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t HEAD = 12;
    if (size < HEAD || size > (1u << 16)) return 0;
    const bool mapped = data[0] & 1, text = data[0] & 2;
    const size_t contentLength = std::min<size_t>(size - HEAD, size_t(data[1]) | size_t(data[2]) << 8);
    SPackEntry entry;
    entry.m_strName = "fuzz";
    entry.m_dwOriginSize = U32(data + 4) % (contentLength * 2 + 64);
    entry.m_dwSizeInPack = entry.m_dwOriginSize;
    entry.m_dwOffset = U32(data + 8) % (contentLength + 16);
    const std::vector<uint8_t> content(data + HEAD, data + HEAD + contentLength);
    const uint8_t* script = data + HEAD + contentLength;
    const size_t scriptLength = size - HEAD - contentLength;

    CMemoryPackFile file;
    std::unique_ptr<CUnpackFile> stream;
    if (mapped) {
        if (!file.Create("fuzz.qvp")) return 0;
        if (!content.empty()) file.Write(content.data(), int32_t(content.size()));
        file.m_bOpen = true;
        stream = std::make_unique<CMapUnpackFile>(&file, &entry);
    } else {
        stream = std::make_unique<CMemoryUnpackFile>(content, &entry);
    }
    qv_base::CUnpackFileReader reader(std::move(stream), text);
    if (reader.GetSize() != int32_t(entry.m_dwOriginSize)) abort();
    std::vector<uint8_t> buffer(1024);
    for (size_t at = 0; at + 3 <= scriptLength; at += 3) {
        const int32_t value = int32_t(int16_t(uint16_t(script[at + 1] | script[at + 2] << 8)));
        switch (script[at] % 4) {
            case 0: {
                const int32_t length = std::clamp<int32_t>(value, -1, int32_t(buffer.size()));
                const int32_t got = reader.Serialize(buffer.data(), length);
                if (got < 0 || got > std::max(length, 0)) abort();
                break;
            }
            case 1: reader.Seek(value, script[at] / 4 % 4); break;
            case 2: (void)reader.Tell(); break;
            default: (void)reader.Serialize(nullptr, value); break;
        }
    }
    (void)reader.Close();
    return 0;
}
