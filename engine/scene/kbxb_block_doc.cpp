/*
 * Loads and saves the files of one block and holds the codec for the base file with its walk
 * cells. KbxLoadBlockFiles and KbxSaveBlockFiles choose the parts and their order, LoadPart and
 * SavePart deal with opening, closing and logging, and the document's virtual Serialize methods
 * handle the content, so a derived document changes what a part holds but not the sequence.
 * KbxSerializeBaseFile serves both directions and asks the archive which one applies. Coded arrays
 * pass through one static buffer without a lock, so two coded reads or writes must not overlap.
 */
#include "kbxb_block_doc.h"

#include "kbx_block_rle.h"
#include "kbx_chunk_io.h"
#include "kbxb_archive_io.h"
#include "kbxb_block.h"
#include "kbxb_scene.h"
#include "qv_archive.h"
#include "qv_file.h"
#include "qv_memory_archive.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The shared scratch: compressed data on its way in or out.
std::vector<uint8_t>& Scratch() {
    // Allocated on first use and not resized here, so SCRATCH_SIZE limits the code in both
    // directions. Each coded read or write overwrites it from the start.
    static std::vector<uint8_t> scratch(static_cast<size_t>(KbxBlockRle::SCRATCH_SIZE));
    return scratch;
}

// May answer null, so LoadPart and SavePart test it before use.
qv_base::QvFile* FileSystem() { return qv_base::qvGetEngineFileSystem(); }

// Opens one block file, runs its routine, closes it; logs with the full name.
template <class Routine>
bool LoadPart(const std::string& name, Routine&& routine) {
    qv_base::QvFile* fs = FileSystem();
    // A missing file system and a file that does not open end the same way: one log line and
    // false, before the routine runs.
    qv_base::QvArchive* archive = fs != nullptr ? fs->OpenRead(name.c_str(), qv_base::QvFile::READ_SILENT) : nullptr;
    if (archive == nullptr) {
        KbxSceneInfo("KbxBlockDoc::LoadBlockFile: \xB4\xF2\xBF\xAA\xB3\xA1\xBE\xB0\xBF\xE9[%s]\xCA\xA7\xB0\xDC.\n",
                     name.c_str());
        return false;
    }
    // The result is kept so that the archive is closed on failure too.
    const bool ok = routine(archive);
    fs->Close(archive);
    if (!ok)
        KbxSceneInfo("KbxBlockDoc::LoadBlockFile: \xB6\xC1\xC8\xA1\xB3\xA1\xBE\xB0\xBF\xE9[%s]\xCA\xA7\xB0\xDC.\n",
                     name.c_str());
    return ok;
}

// The routine takes a pointer while the safe writer hands out a reference; the lambda adapts this
// and passes the routine's result to the writer, whose own answer decides success.
template <class Routine>
bool SavePart(const std::string& name, Routine&& routine) {
    qv_base::QvFile* fs = FileSystem();
    if (fs == nullptr) {
        KbxSceneInfo("KbxBlockDoc::SaveBlockFile: \xB1\xA3\xB4\xE6\xB3\xA1\xBE\xB0\xBF\xE9[%s]\xCA\xA7\xB0\xDC.\n",
                     name.c_str());
        return false;
    }
    if (!qv_base::qvWriteFileSafely(*fs, name.c_str(), true,
                                    [&](qv_base::QvArchive& archive) { return routine(&archive); })) {
        KbxSceneInfo("KbxBlockDoc::SaveBlockFile: \xD0\xB4\xC8\xEB\xB3\xA1\xBE\xB0\xBF\xE9[%s]\xCA\xA7\xB0\xDC.\n",
                     name.c_str());
        return false;
    }
    return true;
}

// A block path with its extension must fit 199 characters.
bool CheckPath(const char* path) {
    // The 4 is the length of an extension such as .blb: a path of 195 characters passes (195 + 4 =
    // 199), one of 196 is refused.
    if (path == nullptr || std::strlen(path) + 4 > 199) {
        KbxSceneError("KbxBlockDoc: block path [%s] too long\n", path != nullptr ? path : "");
        return false;
    }
    return true;
}

// Turns the outcomes of KbxReadChunk into true or a logged false. found serves only the wrong-tag
// message; damage leaves the switch for the error below it.
bool ReadBaseChunk(qv_base::QvArchive& archive, uint16_t tag, std::vector<uint8_t>* body, bool skip) {
    uint16_t found = 0;
    switch (KbxReadChunk(archive, tag, body, skip, &found)) {
    case KbxChunkRead::OK: return true;
    case KbxChunkRead::WRONG_TAG:
        KbxSceneError("KbxBlockDoc::SerializeBase: chunk 0x%04X where 0x%04X belongs\n", found, tag);
        return false;
    case KbxChunkRead::DAMAGED: break;
    }
    KbxSceneError("KbxBlockDoc::SerializeBase: chunk 0x%04X runs past the end of the file\n", tag);
    return false;
}

}  // namespace

bool KbxWriteCoded(KbxArchiveIo& io, const void* data, int32_t count, int32_t width) {
    std::vector<uint8_t>& scratch = Scratch();
    // Encoding comes before any write to io, so an array that does not fit adds nothing to the
    // archive.
    const int32_t size = KbxBlockRle::Encode(data, count, width, scratch.data(), int64_t(scratch.size()));
    if (size < 0) {
        KbxSceneError("KbxBlockDoc: %d elements do not fit the scratch when coded\n", count);
        return false;
    }
    uint32_t stored = uint32_t(size);
    io(stored);
    io.Bytes(scratch.data(), size);
    return io.Ok();
}

bool KbxReadCoded(KbxArchiveIo& io, void* data, int32_t count, int32_t width, const char* what) {
    uint32_t size = 0;
    io(size);
    // The size comes from the file, so it is held against the scratch and the remaining bytes
    // before it becomes a read length.
    if (!io.Ok() || size > uint32_t(KbxBlockRle::SCRATCH_SIZE) || int64_t(size) > io.Left()) {
        KbxSceneError("KbxBlockDoc: run-length code of the %s of %u bytes exceeds the scratch or the chunk\n", what,
                      size);
        return false;
    }
    std::vector<uint8_t>& scratch = Scratch();
    io.Bytes(scratch.data(), int32_t(size));
    if (!io.Ok()) return false;
    const int32_t produced = KbxBlockRle::Decode(scratch.data(), size, width, data, count);
    // One test covers both -1 for damaged code and a short result. data may be partly written by
    // then, so a caller that must keep its old values decodes into a buffer of its own.
    if (produced != count) {
        KbxSceneError("KbxBlockDoc: run-length code of the %s damaged (%d of %d elements)\n", what, produced, count);
        return false;
    }
    return true;
}

bool KbxReadRaw(KbxArchiveIo& io, void* data, int64_t bytes, const char* what) {
    // Tested before reading, so data stays untouched when the archive is too short. bytes must
    // also fit int32_t for the read below.
    if (bytes > io.Left()) {
        KbxSceneError("KbxBlockDoc: raw %s of %lld bytes cut short\n", what, static_cast<long long>(bytes));
        return false;
    }
    io.Bytes(data, int32_t(bytes));
    return io.Ok();
}

bool KbxSerializeBaseFile(qv_base::QvArchive* archive, KbxBlock* block, uint32_t writeVersion) {
    uint8_t* cells = block->GetCells();
    if (archive->IsStoring()) {
        uint32_t magic = KBX_BLB_MAGIC;
        uint32_t version = writeVersion;
        archive->Serialize(&magic, 4);
        archive->Serialize(&version, 4);
        if (!KbxWriteChunk(*archive, KBX_BLB_TAG_HEAD, [] { return true; })) return false;
        if (!KbxWriteChunk(*archive, KBX_BLB_TAG_CELLS, [&] {
                KbxArchiveIo io(archive);
                // The reader below makes the same comparison and must stay in step: version 259
                // gives raw bytes, 260 and later a size followed by run-length code.
                if (version > KBX_BLB_RAW_VERSION) return KbxWriteCoded(io, cells, KBX_BLOCK_CELL_COUNT, 1);
                io.Bytes(cells, KBX_BLOCK_CELL_COUNT);
                return io.Ok();
            }))
            return false;
        archive->Serialize(&magic, 4);
        // The single Serialize calls above go unchecked; the archive's failure state is asked once
        // here.
        return !qv_base::qvArchiveFailed(*archive);
    }
    KbxArchiveIo head(archive);
    uint32_t magic = 0;
    uint32_t version = 0;
    head(magic)(version);
    if (!head.Ok() || magic != KBX_BLB_MAGIC) {
        KbxSceneError("KbxBlockDoc::SerializeBase: not a base file (magic 0x%08X)\n", magic);
        return false;
    }
    if (version > KBX_BLOCK_FILE_VERSION) {
        KbxSceneError("KbxBlockDoc::SerializeBase: base file version %u above %u\n", version, KBX_BLOCK_FILE_VERSION);
        return false;
    }
    std::vector<uint8_t> body;
    // The chunks must come in this order. The head is only stepped over; body is used for the
    // cells.
    if (!ReadBaseChunk(*archive, KBX_BLB_TAG_HEAD, &body, true) ||
        !ReadBaseChunk(*archive, KBX_BLB_TAG_CELLS, &body, false))
        return false;
    std::vector<uint8_t> read(KBX_BLOCK_CELL_COUNT);
    // This archive spans just the chunk's body, so io.Left() in the two readers counts bytes of
    // the chunk and not of the file.
    qv_base::QvMemoryArchive payload(body.data(), int32_t(body.size()));
    KbxArchiveIo io(&payload);
    const bool ok = version > KBX_BLB_RAW_VERSION
                        ? KbxReadCoded(io, read.data(), KBX_BLOCK_CELL_COUNT, 1, "walk cells")
                        : KbxReadRaw(io, read.data(), KBX_BLOCK_CELL_COUNT, "walk cells");
    if (!ok) return false;
    uint32_t endMagic = 0;
    if (archive->Serialize(&endMagic, 4) != 4 || qv_base::qvArchiveFailed(*archive) || endMagic != KBX_BLB_MAGIC) {
        KbxSceneError("KbxBlockDoc::SerializeBase: base file truncated or without its end mark\n");
        return false;
    }
    // Reached only after the end mark matched. The flag set with the cells makes KbxLoadBlockFiles
    // skip the base part next time.
    std::copy(read.begin(), read.end(), cells);
    block->m_bBaseLoaded = 1;
    return true;
}

bool KbxLoadBlockFiles(KbxBlockDoc& doc, const char* path, bool base, bool terrain, bool extra, bool detail) {
    KbxBlock* block = doc.GetBlock();
    // Runs before the path check, so a block can end up prepared even though its path is refused.
    if (!block->m_bPrepared) block->Prepare(0);
    if (!CheckPath(path)) return false;
    const std::string stem(path);
    if (base && !block->m_bBaseLoaded) {
        if (!LoadPart(stem + ".blb", [&](qv_base::QvArchive* a) { return doc.SerializeBase(a); })) return false;
    }
    if ((terrain && !block->m_bTerrainLoaded) || (detail && !block->m_bDetailLoaded)) {
        // Detail is not read alone: asking for it with terrain already loaded passes true for both
        // to SerializeGraph, and OnLoaded then gets terrain as true as well.
        if (detail) terrain = true;
        if (!LoadPart(stem + ".blc", [&](qv_base::QvArchive* a) { return doc.SerializeGraph(a, terrain, detail); }))
            return false;
    }
    if (extra && !block->m_bExtraLoaded) {
        if (!LoadPart(stem + ".ble", [&](qv_base::QvArchive* a) { return doc.SerializeExtra(a); })) return false;
    }
    // Not reached when a part failed. It gets the parts requested, including those skipped as
    // already loaded.
    doc.OnLoaded(base, terrain, extra, detail);
    (void)block->SetModified(false);
    return true;
}

// The files are replaced one after another, not as a set: if .ble fails, the new .blb is already
// in place and the modified mark is not cleared.
bool KbxSaveBlockFiles(KbxBlockDoc& doc, const char* path) {
    if (!CheckPath(path)) return false;
    const std::string stem(path);
    if (!SavePart(stem + ".blb", [&](qv_base::QvArchive* a) { return doc.SerializeBase(a); })) return false;
    // A logical block has no graph content: an empty ".blc" would replace the
    // terrain a renderable block saved beside it, so only its documents write one.
    if (doc.HasGraphFiles() &&
        !SavePart(stem + ".blc", [&](qv_base::QvArchive* a) { return doc.SerializeGraph(a, true, true); }))
        return false;
    if (!SavePart(stem + ".ble", [&](qv_base::QvArchive* a) { return doc.SerializeExtra(a); })) return false;
    (void)doc.GetBlock()->SetModified(false);
    return true;
}

// The version matters only for storing, since loading takes it from the file.
bool KbxBlockDoc::SerializeBase(qv_base::QvArchive* archive) {
    return KbxSerializeBaseFile(archive, m_pBlock, KBX_BLOCK_FILE_VERSION);
}

// Passing *this lets the shared routine call the overrides of a derived document.
bool KbxBlockDoc::LoadBlockFile(const char* path, bool loadBase, bool loadTerrain, bool loadExtra, bool loadDetail) {
    return KbxLoadBlockFiles(*this, path, loadBase, loadTerrain, loadExtra, loadDetail);
}

bool KbxBlockDoc::SaveBlockFile(const char* path) { return KbxSaveBlockFiles(*this, path); }
