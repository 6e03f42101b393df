#pragma once
// Helpers shared by the pack library's tests (over the shared test support):
// scratch directories and whole-file reads and writes, little-endian patches, and
// packs over bytes in memory.
#include "qv_pack_file.h"
#include "qv_pack_registry.h"
#include "qv_test_files.h"
#include "qv_unpack_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pack_test {

using Bytes = std::vector<uint8_t>;

using qv_test::ReadFileBytes;
using qv_test::ScratchDir;
using qv_test::WriteFile;

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline uint32_t GetU32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline void SetU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

inline void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline void PutString(Bytes& b, const std::string& s) {
    PutU32(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// Deterministic content: compressible text or noise.
inline Bytes MakeContent(size_t size, uint32_t seed, bool compressible) {
    Bytes out(size);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 214013u + 2531011u;
        out[i] = compressible ? uint8_t("abcdefgh  \n"[(state >> 16) % 11]) : uint8_t(state >> 16);
    }
    return out;
}

// Attaches bytes as a pack held in memory under the given name.
inline bool OpenBytes(CPackRegistry& registry, const Bytes& bytes, const std::string& name = "mem.qvp") {
    auto file = std::make_unique<CMemoryPackFile>();
    if (!file->Create(name)) return false;
    if (!bytes.empty()) file->Write(bytes.data(), int32_t(bytes.size()));
    file->Seek(0, SEEK_SET);
    file->m_bOpen = true;
    return registry.AttachPackFile(std::move(file), 0);
}

// The pack has entries, and every one reads back in full and matches its digest.
inline ::testing::AssertionResult AllEntriesVerify(CPack& pack) {
    if (pack.ListEntries().empty()) return ::testing::AssertionFailure() << "the pack has no entries";
    for (const SPackEntry* entry : pack.ListEntries()) {
        uint8_t digest[16];
        if (!pack.CheckDigest(*entry, digest)) return ::testing::AssertionFailure() << entry->m_strName << " unreadable";
        if (memcmp(digest, entry->m_digest, 16) != 0)
            return ::testing::AssertionFailure() << entry->m_strName << " digest differs";
    }
    return ::testing::AssertionSuccess();
}

inline Bytes ReadEntryBytes(CPack& pack, const std::string& name) {
    std::unique_ptr<CUnpackFile> stream = pack.OpenEntryByName(name);
    Bytes out;
    if (stream) (void)stream->ReadAll(out);
    return out;
}

}  // namespace pack_test
