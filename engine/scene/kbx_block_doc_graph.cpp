#include "kbx_block_doc_graph.h"

#include "kbx_block_graph.h"
#include "kbx_block_rle.h"
#include "kbx_chunk_io.h"
#include "kbx_scene_doc.h"
#include "kbx_terrain_manager.h"
#include "kbxb_archive_io.h"
#include "kbxb_block.h"
#include "kbxb_scene.h"
#include "qv_file.h"
#include "qv_memory_archive.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The shared scratch: compressed data on its way in or out.
std::vector<uint8_t>& Scratch() {
    static std::vector<uint8_t> scratch(size_t(KbxBlockRle::SCRATCH_SIZE));
    return scratch;
}

// uint32 size and the code of count elements.
bool WriteCoded(KbxArchiveIo& io, const void* data, int32_t count, int32_t width) {
    std::vector<uint8_t>& scratch = Scratch();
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

// Reads a uint32 size and decodes exactly count elements into data.
bool ReadCoded(KbxArchiveIo& io, void* data, int32_t count, int32_t width, const char* what) {
    uint32_t size = 0;
    io(size);
    if (!io.Ok() || size > uint32_t(KbxBlockRle::SCRATCH_SIZE) || int64_t(size) > io.Left()) {
        KbxSceneError("KbxBlockDoc: coded %s of %u bytes exceeds the scratch or the chunk\n", what, size);
        return false;
    }
    std::vector<uint8_t>& scratch = Scratch();
    io.Bytes(scratch.data(), int32_t(size));
    if (!io.Ok()) return false;
    const int32_t produced = KbxBlockRle::Decode(scratch.data(), size, width, data, count);
    if (produced != count) {
        KbxSceneError("KbxBlockDoc: coded %s damaged (%d of %d elements)\n", what, produced, count);
        return false;
    }
    return true;
}

bool ReadRaw(KbxArchiveIo& io, void* data, int64_t bytes, const char* what) {
    if (bytes > io.Left()) {
        KbxSceneError("KbxBlockDoc: raw %s of %lld bytes cut short\n", what, static_cast<long long>(bytes));
        return false;
    }
    io.Bytes(data, int32_t(bytes));
    return io.Ok();
}

qv_base::QvFile* FileSystem() { return qv_base::qvGetEngineFileSystem(); }

// Opens one block file, runs its routine, closes it; logs with the full name.
template <class Routine>
bool LoadPart(const std::string& name, Routine&& routine) {
    qv_base::QvFile* fs = FileSystem();
    qv_base::QvArchive* archive = fs != nullptr ? fs->OpenRead(name.c_str(), qv_base::QvFile::READ_SILENT) : nullptr;
    if (archive == nullptr) {
        KbxSceneInfo("KbxBlockDoc::LoadBlockFile: \xB4\xF2\xBF\xAA\xB3\xA1\xBE\xB0\xBF\xE9[%s]\xCA\xA7\xB0\xDC.\n",
                     name.c_str());
        return false;
    }
    const bool ok = routine(archive);
    fs->Close(archive);
    if (!ok)
        KbxSceneInfo("KbxBlockDoc::LoadBlockFile: \xB6\xC1\xC8\xA1\xB3\xA1\xBE\xB0\xBF\xE9[%s]\xCA\xA7\xB0\xDC.\n",
                     name.c_str());
    return ok;
}

template <class Routine>
bool SavePart(const std::string& name, Routine&& routine) {
    qv_base::QvFile* fs = FileSystem();
    if (fs == nullptr) return false;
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
    if (path == nullptr || std::strlen(path) + 4 > 199) {
        KbxSceneError("KbxBlockDoc: block path [%s] too long\n", path != nullptr ? path : "");
        return false;
    }
    return true;
}

}  // namespace

bool KbxSerializeBaseFile(qv_base::QvArchive* archive, KbxBlock* block) {
    uint8_t* cells = block->GetCells();
    if (archive->IsStoring()) {
        uint32_t magic = KBX_BLB_MAGIC;
        uint32_t version = KBX_BLOCK_FILE_VERSION;
        archive->Serialize(&magic, 4);
        archive->Serialize(&version, 4);
        if (!KbxWriteChunk(*archive, KBX_BLB_TAG_HEAD, [] { return true; })) return false;
        if (!KbxWriteChunk(*archive, KBX_BLB_TAG_CELLS, [&] {
                KbxArchiveIo io(archive);
                return WriteCoded(io, cells, KBX_BLOCK_CELL_COUNT, 1);
            }))
            return false;
        archive->Serialize(&magic, 4);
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
    if (KbxReadChunk(*archive, KBX_BLB_TAG_HEAD, &body, true) != KbxChunkRead::OK ||
        KbxReadChunk(*archive, KBX_BLB_TAG_CELLS, &body) != KbxChunkRead::OK) {
        KbxSceneError("KbxBlockDoc::SerializeBase: chunks of the base file missing or cut short\n");
        return false;
    }
    std::vector<uint8_t> read(KBX_BLOCK_CELL_COUNT);
    qv_base::QvMemoryArchive payload(body.data(), int32_t(body.size()));
    KbxArchiveIo io(&payload);
    const bool ok = version > KBX_BLB_RAW_VERSION ? ReadCoded(io, read.data(), KBX_BLOCK_CELL_COUNT, 1, "walk cells")
                                                   : ReadRaw(io, read.data(), KBX_BLOCK_CELL_COUNT, "walk cells");
    if (!ok) return false;
    uint32_t endMagic = 0;
    if (archive->Serialize(&endMagic, 4) != 4 || endMagic != KBX_BLB_MAGIC) {
        KbxSceneError("KbxBlockDoc::SerializeBase: base file truncated or without its end mark\n");
        return false;
    }
    std::copy(read.begin(), read.end(), cells);
    block->m_bBaseLoaded = 1;
    return true;
}

bool KbxLoadBlockFiles(KbxBlockDoc& doc, const char* path, bool base, bool terrain, bool extra, bool detail) {
    KbxBlock* block = doc.GetBlock();
    if (!block->m_bPrepared) block->Prepare(0);
    if (!CheckPath(path)) return false;
    const std::string stem(path);
    if (base && !block->m_bBaseLoaded) {
        if (!LoadPart(stem + ".blb", [&](qv_base::QvArchive* a) { return doc.SerializeBase(a); })) return false;
    }
    if ((terrain && !block->m_bTerrainLoaded) || (detail && !block->m_bDetailLoaded)) {
        if (detail) terrain = true;
        if (!LoadPart(stem + ".blc", [&](qv_base::QvArchive* a) { return doc.SerializeGraph(a, terrain, detail); }))
            return false;
    }
    if (extra && !block->m_bExtraLoaded) {
        if (!LoadPart(stem + ".ble", [&](qv_base::QvArchive* a) { return doc.SerializeExtra(a); })) return false;
    }
    doc.OnLoaded(base, terrain, extra, detail);
    (void)block->SetModified(false);
    return true;
}

bool KbxSaveBlockFiles(KbxBlockDoc& doc, const char* path) {
    if (!CheckPath(path)) return false;
    const std::string stem(path);
    if (!SavePart(stem + ".blb", [&](qv_base::QvArchive* a) { return doc.SerializeBase(a); })) return false;
    if (!SavePart(stem + ".blc", [&](qv_base::QvArchive* a) { return doc.SerializeGraph(a, true, true); }))
        return false;
    if (!SavePart(stem + ".ble", [&](qv_base::QvArchive* a) { return doc.SerializeExtra(a); })) return false;
    (void)doc.GetBlock()->SetModified(false);
    return true;
}

KbxBlockDocGraph::KbxBlockDocGraph(KbxBlockGraph* block) : KbxBlockDoc(block), m_pGraph(block) {}

void KbxBlockDocGraph::OnLoaded(bool /*base*/, bool /*terrain*/, bool /*extra*/, bool /*detail*/) {
    m_pGraph->Build(false, false);
}

bool KbxBlockDocGraph::SerializeBase(qv_base::QvArchive* archive) { return KbxSerializeBaseFile(archive, m_pGraph); }

bool KbxBlockDocGraph::SerializeGraph(qv_base::QvArchive* archive, bool terrain, bool detail) {
    return archive->IsStoring() ? WriteGraph(archive) : ReadGraph(archive, terrain, detail);
}

namespace {

// The two vertex planes gathered into one array of 8-byte elements.
void GatherPlanes(KbxBlockGraph& block, std::vector<uint64_t>* colors, std::vector<uint64_t>* alphas) {
    colors->resize(KBX_VERTEX_COUNT);
    alphas->resize(KBX_VERTEX_COUNT);
    for (int32_t i = 0; i < KBX_VERTEX_COUNT; ++i) {
        const KbxTerrainVertex& v = block.m_vecVertices[size_t(i)];
        uint32_t pair[2] = {v.m_dwColor, v.m_dwWalkColor};
        std::memcpy(&(*colors)[size_t(i)], pair, 8);
        std::memcpy(&(*alphas)[size_t(i)], v.m_aAlpha, 8);
    }
}

void SerializeCell(KbxArchiveIo& io, KbxMapCell& cell, uint32_t version) {
    io(cell.m_fMinZ)(cell.m_fMaxZ)(cell.m_byA)(cell.m_wFlags);
    if (cell.m_wFlags & 1) io(cell.m_wPortal);
    uint8_t count = uint8_t(cell.m_vecValues.size());
    io(count);
    if (io.IsLoading()) cell.m_vecValues.assign(count, 0);
    for (uint16_t& value : cell.m_vecValues) io(value);
    if (version > 257) io(cell.m_byWaterId)(cell.m_byWaterHeight);
}

}  // namespace

bool KbxBlockDocGraph::WriteGraph(qv_base::QvArchive* archive) {
    KbxBlockGraph& block = *m_pGraph;
    uint32_t magic = KBX_BLC_MAGIC;
    uint32_t version = KBX_BLOCK_FILE_VERSION;
    archive->Serialize(&magic, 4);
    archive->Serialize(&version, 4);
    KbxArchiveIo io(archive);
    bool ok = KbxWriteChunk(*archive, KBX_BLC_TAG_BOUNDS, [&] {
        io(block.m_fMinZ)(block.m_fMaxZ);
        return io.Ok();
    });
    ok = ok && KbxWriteChunk(*archive, KBX_BLC_TAG_VERTICES, [&] {
             std::vector<uint64_t> colors;
             std::vector<uint64_t> alphas;
             GatherPlanes(block, &colors, &alphas);
             return WriteCoded(io, block.m_vecHeights.data(), KBX_VERTEX_COUNT, 2) &&
                    WriteCoded(io, colors.data(), KBX_VERTEX_COUNT, 8) &&
                    WriteCoded(io, alphas.data(), KBX_VERTEX_COUNT, 8);
         });
    ok = ok && KbxWriteChunk(*archive, KBX_BLC_TAG_MAPS, [&] {
             for (int32_t i = 0; i < 3; ++i)
                 if (!WriteCoded(io, block.GetMap(i), KBX_MAP_SIZE, 1)) return false;
             return true;
         });
    ok = ok && KbxWriteChunk(*archive, KBX_BLC_TAG_LAYERS, [&] {
             for (KbxGroundTexture* layer : block.m_apLayers) {
                 uint32_t id = layer != nullptr ? layer->m_dwId : 0;
                 io(id);
             }
             return io.Ok();
         });
    ok = ok && KbxWriteChunk(*archive, KBX_BLC_TAG_OBJECTS, [&] {
             if (!block.GetObjects().Serialize(archive)) return false;
             for (KbxMapCell& cell : block.m_aMapCells) {
                 SerializeCell(io, cell, KBX_BLOCK_FILE_VERSION);
                 uint32_t count = uint32_t(cell.m_vecObjects.size());
                 io(count);
                 for (KbxObject* object : cell.m_vecObjects) {
                     if (object == nullptr) {
                         KbxSceneError("KbxBlockDocGraph::OnGraphSerializeObject NULL OBJECT\n");
                         return false;
                     }
                     uint32_t uid = object->m_dwUid;
                     io(uid);
                 }
             }
             return io.Ok();
         });
    if (!ok) return false;
    archive->Serialize(&magic, 4);
    return !qv_base::qvArchiveFailed(*archive);
}

bool KbxBlockDocGraph::ReadGraph(qv_base::QvArchive* archive, bool terrain, bool detail) {
    KbxBlockGraph& block = *m_pGraph;
    KbxArchiveIo head(archive);
    uint32_t magic = 0;
    uint32_t version = 0;
    head(magic)(version);
    if (!head.Ok() || magic != KBX_BLC_MAGIC) {
        KbxSceneError("KbxBlockDocGraph::SerializeGraph: not a graph file (magic 0x%08X)\n", magic);
        return false;
    }
    const bool readTerrain = terrain && !block.m_bTerrainLoaded;
    const bool readDetail = detail && !block.m_bDetailLoaded;
    std::vector<uint8_t> body;
    auto chunk = [&](uint16_t tag, bool wanted) {
        if (KbxReadChunk(*archive, tag, &body, !wanted) == KbxChunkRead::OK) return true;
        KbxSceneError("KbxBlockDocGraph::SerializeGraph: chunk 0x%04X missing or cut short\n", tag);
        return false;
    };

    if (!chunk(KBX_BLC_TAG_BOUNDS, readTerrain)) return false;
    if (readTerrain) {
        qv_base::QvMemoryArchive payload(body.data(), int32_t(body.size()));
        KbxArchiveIo io(&payload);
        io(block.m_fMinZ)(block.m_fMaxZ);
        if (!io.Ok()) return false;
    }
    if (!chunk(KBX_BLC_TAG_VERTICES, readTerrain)) return false;
    if (readTerrain) {
        qv_base::QvMemoryArchive payload(body.data(), int32_t(body.size()));
        KbxArchiveIo io(&payload);
        std::vector<uint8_t> heights(size_t(KBX_VERTEX_COUNT) * 2);
        bool ok = true;
        if (version < 257 || version > 3083) {
            std::vector<uint8_t> records(size_t(KBX_VERTEX_COUNT) * 4);
            ok = ReadRaw(io, records.data(), int64_t(records.size()), "height records");
            for (int32_t i = 0; ok && i < KBX_VERTEX_COUNT; ++i) {
                heights[size_t(i) * 2] = records[size_t(i) * 4];
                heights[size_t(i) * 2 + 1] = records[size_t(i) * 4 + 1];
            }
        } else if (version <= 259) {
            ok = ReadRaw(io, heights.data(), int64_t(heights.size()), "height pairs");
        } else {
            ok = ReadCoded(io, heights.data(), KBX_VERTEX_COUNT, 2, "height pairs");
        }
        if (ok && version <= 258)
            for (uint8_t& h : heights) h = uint8_t(h >> 1);
        std::vector<uint64_t> colors(KBX_VERTEX_COUNT);
        std::vector<uint64_t> alphas(KBX_VERTEX_COUNT);
        if (version <= 259) {
            ok = ok && ReadRaw(io, colors.data(), int64_t(colors.size()) * 8, "colour plane") &&
                 ReadRaw(io, alphas.data(), int64_t(alphas.size()) * 8, "alpha plane");
        } else {
            ok = ok && ReadCoded(io, colors.data(), KBX_VERTEX_COUNT, 8, "colour plane") &&
                 ReadCoded(io, alphas.data(), KBX_VERTEX_COUNT, 8, "alpha plane");
        }
        if (!ok) return false;
        block.m_vecHeights = std::move(heights);
        for (int32_t i = 0; i < KBX_VERTEX_COUNT; ++i) {
            KbxTerrainVertex& v = block.m_vecVertices[size_t(i)];
            uint32_t pair[2];
            std::memcpy(pair, &colors[size_t(i)], 8);
            v.m_dwColor = pair[0];
            v.m_dwWalkColor = pair[1];
            std::memcpy(v.m_aAlpha, &alphas[size_t(i)], 8);
        }
    }
    if (!chunk(KBX_BLC_TAG_MAPS, readDetail)) return false;
    if (readDetail) {
        qv_base::QvMemoryArchive payload(body.data(), int32_t(body.size()));
        KbxArchiveIo io(&payload);
        if (version <= 259) {
            if (!ReadRaw(io, block.GetMap(0), KBX_MAP_SIZE, "shadow map")) return false;
            std::copy_n(block.GetMap(0), KBX_MAP_SIZE, block.GetMap(1));
            std::copy_n(block.GetMap(0), KBX_MAP_SIZE, block.GetMap(2));
        } else {
            for (int32_t i = 0; i < 3; ++i)
                if (!ReadCoded(io, block.GetMap(i), KBX_MAP_SIZE, 1, "map")) return false;
        }
    }
    if (!chunk(KBX_BLC_TAG_LAYERS, readDetail)) return false;
    if (readDetail) {
        qv_base::QvMemoryArchive payload(body.data(), int32_t(body.size()));
        KbxArchiveIo io(&payload);
        uint32_t ids[KBX_LAYER_COUNT] = {};
        for (uint32_t& id : ids) io(id);
        if (!io.Ok()) return false;
        KbxSceneEnv* env = block.GetEnv();
        for (int32_t i = 0; i < KBX_LAYER_COUNT; ++i)
            block.m_apLayers[i] = ids[i] != 0 && env != nullptr ? env->m_terrain.Find(ids[i]) : nullptr;
    }
    if (!chunk(KBX_BLC_TAG_OBJECTS, readDetail)) return false;
    if (readDetail) {
        qv_base::QvMemoryArchive payload(body.data(), int32_t(body.size()));
        KbxArchiveIo io(&payload);
        for (KbxMapCell& cell : block.m_aMapCells) cell.m_vecObjects.clear();
        if (!block.GetObjects().Serialize(&payload)) return false;
        for (int32_t index = 0; index < KBX_MAP_CELL_COUNT; ++index) {
            KbxMapCell& cell = block.m_aMapCells[index];
            SerializeCell(io, cell, version);
            if (version <= 258) cell.m_byWaterHeight = uint8_t(cell.m_byWaterHeight >> 1);
            uint32_t count = 0;
            io(count);
            if (!io.Ok() || int64_t(count) * 4 > io.Left()) {
                KbxSceneError("KbxBlockDocGraph::SerializeGraph: map cell %d cut short\n", index);
                return false;
            }
            if (cell.m_byWaterId >= 20) {
                KbxSceneError("KbxBlockDocGraph::SerializeGraph: map cell %d names water %u outside 0..19\n", index,
                              cell.m_byWaterId);
                return false;
            }
            for (uint32_t k = 0; k < count; ++k) {
                uint32_t uid = 0;
                io(uid);
                if (uid == 0) continue;
                if (KbxObject* object = block.GetObjects().Find(uid)) cell.m_vecObjects.push_back(object);
            }
            if (!io.Ok()) return false;
        }
    }
    uint32_t endMagic = 0;
    if (archive->Serialize(&endMagic, 4) != 4 || endMagic != KBX_BLC_MAGIC) {
        KbxSceneError("KbxBlockDocGraph::SerializeGraph: graph file truncated or without its end mark\n");
        return false;
    }
    block.m_bTerrainLoaded = terrain ? 1 : block.m_bTerrainLoaded;
    block.m_bDetailLoaded = detail ? 1 : block.m_bDetailLoaded;
    return true;
}
