// Opens arbitrary bytes as a pack held in memory, reads every entry every
// way, then changes the pack and checks that the result opens again.
#include "qv_pack_file.h"
#include "qv_pack_fuzz_util.h"
#include "qv_pack_registry.h"
#include "qv_unpack_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs above 1 MiB (1 << 20 bytes) are skipped, which bounds the time and memory of one run.
    if (size > (1u << 20)) return 0;
    qv_pack_fuzz::QuietErrors quiet;
    CPackRegistry registry;
    registry.RegisterDefaults();
    // A refused pack is a normal outcome; the lookup of the first open pack below relies on the
    // attach having succeeded.
    if (!registry.AttachPackFile(qv_pack_fuzz::FileOver(data, size), 0)) return 0;
    CPack& pack = *registry.GetOpenPacks()[0];
    std::vector<uint8_t> buffer;
    for (const SPackEntry* entry : pack.ListEntries()) {
        if (std::unique_ptr<CUnpackFile> stream = pack.OpenEntry(*entry)) {
            uint8_t piece[512];
            while (stream->Read(sizeof piece, piece) > 0) {
            }
            // The loop above has used up the stream, so it goes back to the start before
            // ReadString tries the same bytes.
            stream->Seek(0, 0);
            std::string text;
            (void)stream->ReadString(text);
        }
        // The size is declared by the input, so whole reads stop at 4 MiB; the extra byte gives an
        // entry of size 0 a real buffer too.
        if (entry->m_dwOriginSize <= (1u << 22)) {
            buffer.assign(entry->m_dwOriginSize + 1, 0);
            (void)pack.ReadEntry(*entry, buffer.data());
        }
        uint8_t digest[16];
        (void)pack.CheckDigest(*entry, digest);
    }
    // Writing into a damaged pack must not touch live entries or lose the table.
    const uint8_t extra[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    if (!pack.ListEntries().empty()) (void)pack.DeleteEntry(pack.ListEntries()[0]->m_strName);
    if (!pack.AddBuffer("fuzz\\extra", extra, sizeof extra, *registry.FindCompressor(3, 0), 0, true)) return 0;
    if (!pack.Flush()) abort();
    auto* file = static_cast<CMemoryPackFile*>(pack.GetFile());
    // Only the first GetSize() bytes belong to the file, so the rest of the buffer is left out of
    // the copy.
    const std::vector<uint8_t> after(file->GetBuffer().begin(), file->GetBuffer().begin() + file->GetSize());
    CPackRegistry again;
    again.RegisterDefaults();
    if (!again.AttachPackFile(qv_pack_fuzz::FileOver(after.data(), after.size()), 0)) abort();
    std::unique_ptr<CUnpackFile> stream = again.GetOpenPacks()[0]->OpenEntryByName("fuzz\\extra");
    if (!stream || stream->TakeAll() != std::vector<uint8_t>(extra, extra + sizeof extra)) abort();
    return 0;
}
