/*
 * Reads and writes a block's files through one archive interface whose direction decides between
 * WriteGraph and ReadGraph. A graph file is a magic and a version, then the chunks for bounds,
 * vertices, maps, layers and objects, then the magic again. Both directions must keep this order,
 * because reading asks for one tag after the other and gives up at the first that fails. The
 * version picks the layout of each payload. The loaded flags are set only after the end mark
 * matched, while data stored in the block before a failure stays there.
 */
#include "kbx_block_doc_graph.h"

#include "kbx_block_graph.h"
#include "kbx_block_rle.h"
#include "kbx_chunk_io.h"
#include "kbx_scene_doc.h"
#include "kbx_terrain_buffers.h"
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

KbxBlockDocGraph::KbxBlockDocGraph(KbxBlockGraph* block) : KbxBlockDoc(block), m_pGraph(block) {}

// The flags are ignored: whichever parts were read, the weather areas are made first and the block
// is built after them.
void KbxBlockDocGraph::OnLoaded(bool /*base*/, bool /*terrain*/, bool /*extra*/, bool /*detail*/) {
    m_pGraph->RebuildWeatherAreas();
    m_pGraph->Build(false, false);
}

bool KbxBlockDocGraph::SerializeBase(qv_base::QvArchive* archive) {
    return KbxSerializeBaseFile(archive, m_pGraph, KBX_BLOCK_FILE_VERSION);
}

// When storing, terrain and detail have no effect: the whole graph file is written. They choose
// parts only when reading.
bool KbxBlockDocGraph::SerializeGraph(qv_base::QvArchive* archive, bool terrain, bool detail) {
    if (archive->IsStoring()) return WriteGraph(archive);
    // Reading writes alphas, layers and the loaded flag (which lets the scene
    // read this block's tiles), also when it stops part way: terrain kept from
    // before is made again.
    const bool read = ReadGraph(archive, terrain, detail);
    KbxTerrainChanged();
    return read;
}

namespace {

// The two vertex planes gathered into one array of 8-byte elements.
void GatherPlanes(KbxBlockGraph& block, std::vector<uint64_t>* colors, std::vector<uint64_t>* alphas) {
    colors->resize(KBX_VERTEX_COUNT);
    alphas->resize(KBX_VERTEX_COUNT);
    for (int32_t i = 0; i < KBX_VERTEX_COUNT; ++i) {
        const KbxTerrainVertex& v = block.m_vecVertices[size_t(i)];
        // The ground colour takes the first four bytes and the walk colour the next four;
        // ReadGraph takes them apart in the same order.
        uint32_t pair[2] = {v.m_dwColor, v.m_dwWalkColor};
        std::memcpy(&(*colors)[size_t(i)], pair, 8);
        std::memcpy(&(*alphas)[size_t(i)], v.m_aAlpha, 8);
    }
}

// Serves both directions, as io reads or writes by its archive, so the order of fields here is the
// file format. ReadGraph passes the file's version, WriteGraph the current one.
void SerializeCell(KbxArchiveIo& io, KbxMapCell& cell, uint32_t version) {
    io(cell.m_fMinZ)(cell.m_fMaxZ)(cell.m_byA)(cell.m_wFlags);
    // The portal is in the file only when bit 0 of the flags is set, so the flags must come first.
    // Reading a cell without the bit leaves its m_wPortal as it was.
    if (cell.m_wFlags & 1) io(cell.m_wPortal);
    uint8_t count = uint8_t(cell.m_vecValues.size());
    io(count);
    // Reading sizes the list from the count just read, so that the loop below has its slots to
    // fill.
    if (io.IsLoading()) cell.m_vecValues.assign(count, 0);
    for (uint16_t& value : cell.m_vecValues) io(value);
    // The water pair exists from version 258 on; for older files the cell's own values stay.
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
    // Each later chunk is tied to ok, so after one failure nothing more is written and the end
    // mark is left out.
    bool ok = KbxWriteChunk(*archive, KBX_BLC_TAG_BOUNDS, [&] {
        io(block.m_fMinZ)(block.m_fMaxZ);
        return io.Ok();
    });
    ok = ok && KbxWriteChunk(*archive, KBX_BLC_TAG_VERTICES, [&] {
             std::vector<uint64_t> colors;
             std::vector<uint64_t> alphas;
             GatherPlanes(block, &colors, &alphas);
             // The heights are coded as one two-byte pair for each vertex, the colours and alphas
             // as elements of eight bytes.
             return KbxWriteCoded(io, block.m_vecHeights.data(), KBX_VERTEX_COUNT, 2) &&
                    KbxWriteCoded(io, colors.data(), KBX_VERTEX_COUNT, 8) &&
                    KbxWriteCoded(io, alphas.data(), KBX_VERTEX_COUNT, 8);
         });
    ok = ok && KbxWriteChunk(*archive, KBX_BLC_TAG_MAPS, [&] {
             // The maps stand before the layers although their tag number is higher; ReadGraph
             // expects them here.
             for (int32_t i = 0; i < 3; ++i)
                 if (!KbxWriteCoded(io, block.GetMap(i), KBX_MAP_SIZE, 1)) return false;
             return true;
         });
    ok = ok && KbxWriteChunk(*archive, KBX_BLC_TAG_LAYERS, [&] {
             for (KbxGroundTexture* layer : block.m_apLayers) {
                 // An empty layer slot is stored as id 0, which reading turns back into null.
                 uint32_t id = layer != nullptr ? layer->m_dwId : 0;
                 io(id);
             }
             return io.Ok();
         });
    ok = ok && KbxWriteChunk(*archive, KBX_BLC_TAG_OBJECTS, [&] {
             // The objects go before the cells, because the cells name them by uid and reading
             // looks each uid up at once.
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
    // The closing magic tells a reader that the file was written to its end.
    archive->Serialize(&magic, 4);
    // The header and the end mark were written without a check of their own; this catches a
    // failure there.
    return !qv_base::qvArchiveFailed(*archive);
}

bool KbxBlockDocGraph::ReadGraph(qv_base::QvArchive* archive, bool terrain, bool detail) {
    KbxBlockGraph& block = *m_pGraph;
    KbxArchiveIo head(archive);
    uint32_t magic = 0;
    uint32_t version = 0;
    head(magic)(version);
    // Only the magic is tested here. The version is not refused; it selects the layouts below.
    if (!head.Ok() || magic != KBX_BLC_MAGIC) {
        KbxSceneError("KbxBlockDocGraph::SerializeGraph: not a graph file (magic 0x%08X)\n", magic);
        return false;
    }
    // A part that is loaded already is passed over even when asked for, so its data is not
    // replaced.
    const bool readTerrain = terrain && !block.m_bTerrainLoaded;
    const bool readDetail = detail && !block.m_bDetailLoaded;
    std::vector<uint8_t> body;
    // An unwanted chunk is skipped but must still be present, which keeps the archive at the start
    // of the next tag. The buffer is shared, so a payload must be used up before the next call.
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
        // Heights, colours and alphas are read into local arrays and moved to the block together,
        // so a short vertex chunk leaves the block's terrain arrays untouched.
        std::vector<uint8_t> heights(size_t(KBX_VERTEX_COUNT) * 2);
        bool ok = true;
        if (version < 257 || version > 3083) {
            std::vector<uint8_t> records(size_t(KBX_VERTEX_COUNT) * 4);
            ok = KbxReadRaw(io, records.data(), int64_t(records.size()), "height records");
            // These versions keep four bytes for each vertex, of which the first two are the
            // height pair: for i = 3, bytes 12 and 13 go to 6 and 7.
            for (int32_t i = 0; ok && i < KBX_VERTEX_COUNT; ++i) {
                heights[size_t(i) * 2] = records[size_t(i) * 4];
                heights[size_t(i) * 2 + 1] = records[size_t(i) * 4 + 1];
            }
        } else if (version <= 259) {
            ok = KbxReadRaw(io, heights.data(), int64_t(heights.size()), "height pairs");
        } else {
            ok = KbxReadCoded(io, heights.data(), KBX_VERTEX_COUNT, 2, "height pairs");
        }
        // Heights up to version 258 are stored doubled: 198 becomes 99, while version 259 keeps
        // 198.
        if (ok && version <= 258)
            for (uint8_t& h : heights) h = uint8_t(h >> 1);
        std::vector<uint64_t> colors(KBX_VERTEX_COUNT);
        std::vector<uint64_t> alphas(KBX_VERTEX_COUNT);
        // The upper limit of 3083 applies to the heights alone: a version 4000 file has four-byte
        // height records but coded planes.
        if (version <= 259) {
            ok = ok && KbxReadRaw(io, colors.data(), int64_t(colors.size()) * 8, "colour plane") &&
                 KbxReadRaw(io, alphas.data(), int64_t(alphas.size()) * 8, "alpha plane");
        } else {
            ok = ok && KbxReadCoded(io, colors.data(), KBX_VERTEX_COUNT, 8, "colour plane") &&
                 KbxReadCoded(io, alphas.data(), KBX_VERTEX_COUNT, 8, "alpha plane");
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
            if (!KbxReadRaw(io, block.GetMap(0), KBX_MAP_SIZE, "shadow map")) return false;
            // Files up to version 259 hold a single map, which fills all three.
            std::copy_n(block.GetMap(0), KBX_MAP_SIZE, block.GetMap(1));
            std::copy_n(block.GetMap(0), KBX_MAP_SIZE, block.GetMap(2));
        } else {
            for (int32_t i = 0; i < 3; ++i)
                if (!KbxReadCoded(io, block.GetMap(i), KBX_MAP_SIZE, 1, "map")) return false;
        }
    }
    if (!chunk(KBX_BLC_TAG_LAYERS, readDetail)) return false;
    if (readDetail) {
        qv_base::QvMemoryArchive payload(body.data(), int32_t(body.size()));
        KbxArchiveIo io(&payload);
        // All ids are read before a layer is set, so a short chunk leaves the layers as they were.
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
        // Uids are appended to the cells below, so old entries must go first or they would stay
        // beside the new ones.
        for (KbxMapCell& cell : block.m_aMapCells) cell.m_vecObjects.clear();
        if (!block.GetObjects().Serialize(&payload)) return false;
        for (int32_t index = 0; index < KBX_MAP_CELL_COUNT; ++index) {
            KbxMapCell& cell = block.m_aMapCells[index];
            SerializeCell(io, cell, version);
            // Water heights were doubled like the terrain: 60 in a version 258 file becomes 30.
            if (version <= 258) cell.m_byWaterHeight = uint8_t(cell.m_byWaterHeight >> 1);
            uint32_t count = 0;
            io(count);
            // Each uid takes four bytes, so a count beyond the bytes left is refused before the
            // loop. The product is made in 64 bits, as 0x40000000 * 4 would wrap to 0 in 32.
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
                // A uid of 0, or one that no object has, is dropped from the cell without failing
                // the file.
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
    // Reached only by a complete file. A part that was not asked for keeps its flag.
    block.m_bTerrainLoaded = terrain ? 1 : block.m_bTerrainLoaded;
    block.m_bDetailLoaded = detail ? 1 : block.m_bDetailLoaded;
    return true;
}
