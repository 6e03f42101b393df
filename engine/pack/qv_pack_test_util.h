#pragma once
// Helpers shared by the pack library's tests (over the shared test support):
// scratch directories and whole-file reads and writes, little-endian patches,
// packs over bytes in memory, error capture and the read-buffer cap.
#include "qv_pack_compress.h"
#include "qv_pack_err.h"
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

// A closed pack of 137 bytes whose one zlib entry "a" claims 0xFBFFFF15
// stored bytes at offset 0.
inline Bytes OverlongEntryPack() {
    Bytes b(PACK_SIGNATURES[0], PACK_SIGNATURES[0] + 35);
    b.push_back(0);
    PutString(b, "NORMAL_PACK_TYPE");
    for (uint32_t v : {100u, 76u, 61u, 1u, 0u}) PutU32(b, v);
    PutString(b, "");
    PutString(b, "");
    PutU32(b, 0);
    PutU32(b, 0);
    PutString(b, "a");
    for (uint32_t v : {0u, 0xFBFFFF15u, 0xDCu, uint32_t(PACK_MODE_ZLIB), 0u, 0u}) PutU32(b, v);
    b.resize(b.size() + 16, 0);
    return b;
}

// Collects what the pack library reports as errors while it lives.
class ScopedPackErrors final : public CDebugInterface {
public:
    ScopedPackErrors() { qvPackSetErrorSink(this); }
    ~ScopedPackErrors() override { qvPackSetErrorSink(nullptr); }
    void Print(const char* text) override { m_text += text; }
    using CDebugInterface::Print;
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Caps the buffers pack reads size from a table and clears the read
// statistics; a request over the cap is refused and counted.
class ScopedReadCap {
public:
    explicit ScopedReadCap(uint64_t bytes) {
        qvPackSetReadBufferCap(bytes);
        qvPackResetReadStats();
    }
    ~ScopedReadCap() { qvPackSetReadBufferCap(0); }
    ScopedReadCap(const ScopedReadCap&) = delete;
    ScopedReadCap& operator=(const ScopedReadCap&) = delete;
};

}  // namespace pack_test
