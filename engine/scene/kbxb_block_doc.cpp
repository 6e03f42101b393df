#include "kbxb_block_doc.h"

#include "kbxb_archive_io.h"
#include "kbxb_block.h"
#include "kbxb_scene.h"
#include "qv_archive.h"
#include "qv_file.h"
#include "qv_mem_packet_archive.h"

#include <cstdio>
#include <string>

namespace {

// Writes a placeholder length, the body, then the real length.
template <class Body>
bool WriteChunk(qv_base::QvArchive& archive, uint16_t tag, Body&& body) {
    archive.Serialize(tag);
    const int32_t lengthAt = archive.Tell();
    uint32_t length = 0;
    archive.Serialize(length);
    const int32_t bodyAt = archive.Tell();
    if (!body()) return false;
    const int32_t end = archive.Tell();
    length = uint32_t(end - bodyAt);
    archive.Seek(lengthAt, qv_base::QvArchive::ORIGIN_BEGIN);
    archive.Serialize(length);
    archive.Seek(end, qv_base::QvArchive::ORIGIN_BEGIN);
    return !qv_base::qvArchiveFailed(archive);
}

// Reads a chunk head of the expected tag; the body must fit in what is left.
bool ReadChunkHead(qv_base::QvArchive& archive, uint16_t expected, uint32_t* length, int32_t* bodyAt) {
    uint16_t tag = 0;
    KbxArchiveIo io(&archive);
    io(tag)(*length);
    if (!io.Ok()) {
        KbxSceneError("KbxBlockDoc::SerializeBase: file ends before chunk 0x%04X\n", expected);
        return false;
    }
    if (tag != expected) {
        KbxSceneError("KbxBlockDoc::SerializeBase: chunk 0x%04X where 0x%04X belongs\n", tag, expected);
        return false;
    }
    *bodyAt = archive.Tell();
    const int32_t size = archive.GetSize();
    if (size >= 0 && int64_t(*length) > int64_t(size) - *bodyAt) {
        KbxSceneError("KbxBlockDoc::SerializeBase: chunk 0x%04X of %u bytes runs past the end\n", tag, *length);
        return false;
    }
    return true;
}

}  // namespace

bool KbxBlockDoc::SerializeBase(qv_base::QvArchive* archive) {
    uint8_t* cells = m_pBlock->GetCells();
    if (archive->IsStoring()) {
        uint32_t magic = KBX_BLB_MAGIC;
        uint32_t version = KBX_BLB_RAW_VERSION;
        archive->Serialize(magic);
        archive->Serialize(version);
        if (!WriteChunk(*archive, KBX_BLB_TAG_HEAD, [] { return true; })) return false;
        if (!WriteChunk(*archive, KBX_BLB_TAG_CELLS, [&] {
                archive->Serialize(cells, KBX_BLOCK_CELL_COUNT);
                return true;
            }))
            return false;
        archive->Serialize(magic);
        return !qv_base::qvArchiveFailed(*archive);
    }
    uint32_t magic = 0;
    uint32_t version = 0;
    KbxArchiveIo io(archive);
    io(magic)(version);
    if (!io.Ok() || magic != KBX_BLB_MAGIC) {
        KbxSceneError("KbxBlockDoc::SerializeBase: not a base file (magic 0x%08X)\n", magic);
        return false;
    }
    uint32_t length = 0;
    int32_t bodyAt = 0;
    if (!ReadChunkHead(*archive, KBX_BLB_TAG_HEAD, &length, &bodyAt)) return false;
    archive->Seek(bodyAt + int32_t(length), qv_base::QvArchive::ORIGIN_BEGIN);
    if (!ReadChunkHead(*archive, KBX_BLB_TAG_CELLS, &length, &bodyAt)) return false;
    if (version > KBX_BLB_RAW_VERSION) {
        KbxSceneError("KbxBlockDoc::SerializeBase: version %u walk cells are run-length coded, which this "
                      "block cannot read\n", version);
        return false;
    }
    if (length < uint32_t(KBX_BLOCK_CELL_COUNT)) {
        KbxSceneError("KbxBlockDoc::SerializeBase: walk-cell chunk of %u bytes, %d needed\n", length,
                      KBX_BLOCK_CELL_COUNT);
        return false;
    }
    std::vector<uint8_t> read(KBX_BLOCK_CELL_COUNT);
    if (archive->Serialize(read.data(), KBX_BLOCK_CELL_COUNT) != KBX_BLOCK_CELL_COUNT) {
        KbxSceneError("KbxBlockDoc::SerializeBase: walk cells cut short\n");
        return false;
    }
    archive->Seek(bodyAt + int32_t(length), qv_base::QvArchive::ORIGIN_BEGIN);
    uint32_t endMagic = 0;
    if (archive->Serialize(&endMagic, 4) != 4 || qv_base::qvArchiveFailed(*archive) || endMagic != KBX_BLB_MAGIC) {
        KbxSceneError("KbxBlockDoc::SerializeBase: base file truncated or without its end mark\n");
        return false;
    }
    std::copy(read.begin(), read.end(), cells);
    m_pBlock->m_bBaseLoaded = 1;
    return true;
}

bool KbxBlockDoc::LoadBlockFile(const char* path, bool loadBase, bool /*loadTerrain*/, bool /*loadExtra*/,
                                bool /*loadDetail*/) {
    if (!m_pBlock->m_bPrepared) m_pBlock->Prepare(0);
    bool ok = true;
    if (loadBase && !m_pBlock->m_bBaseLoaded) {
        const std::string name = std::string(path) + ".blb";
        qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
        qv_base::QvArchive* archive = fs ? fs->OpenRead(name.c_str(), qv_base::QvFile::READ_SILENT) : nullptr;
        if (archive == nullptr) {
            KbxSceneError("KbxBlockDoc::LoadBlockFile: cannot open [%s]\n", name.c_str());
            ok = false;
        } else {
            ok = SerializeBase(archive);
            fs->Close(archive);
        }
    }
    if (ok) OnLoaded(loadBase, false, false, false);
    return ok;
}

bool KbxBlockDoc::SaveBlockFile(const char* path) {
    const std::string name = std::string(path) + ".blb";
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    if (fs == nullptr) return false;
    return qv_base::qvWriteFileSafely(*fs, name.c_str(), true,
                                      [&](qv_base::QvArchive& archive) { return SerializeBase(&archive); });
}
