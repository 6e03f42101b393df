/*
 * Reads and writes scene files with Serialize methods that work in both directions, depending on
 * the archive. Read and Write run the same four steps in the same order between two copies of the
 * magic; the scene information goes first because it sets the file version and creates the grid
 * that the later steps rely on. LoadSceneFile and SaveSceneFile put the opening of the file, the
 * extras and the separate block files around them. KbxSceneDocGraph extends the steps with the
 * environment and its tables. The first error text set is the one kept.
 */
#include "kbx_scene_doc.h"

#include "kbx_chunk_io.h"
#include "kbx_scene_graph.h"
#include "kbxb_archive_io.h"
#include "kbxb_block.h"
#include "kbxb_scene.h"
#include "qv_file.h"
#include "qv_memory_archive.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Error texts of the scene file (GBK).
constexpr char NOT_SCENE[] = "\xB2\xBB\xCA\xC7\xB3\xA1\xBE\xB0\xCE\xC4\xBC\xFE";
constexpr char BAD_INFO[] = "\xB3\xA1\xBE\xB0\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr char WRITE_INFO[] = "\xD0\xB4\xC8\xEB\xB3\xA1\xBE\xB0\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr char BAD_VERSION[] = "\xB3\xA1\xBE\xB0\xCE\xC4\xBC\xFE\xB0\xE6\xB1\xBE\xB4\xED\xCE\xF3";
constexpr char BAD_TEXTURES[] = "\xB5\xD8\xB1\xED\xCC\xF9\xCD\xBC\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr char WRITE_TEXTURES[] = "\xD0\xB4\xC8\xEB\xB5\xD8\xB1\xED\xCC\xF9\xCD\xBC\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr char BAD_BLOCKS[] = "\xB3\xA1\xBE\xB0\xBF\xE9\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr char WRITE_BLOCKS[] = "\xD0\xB4\xC8\xEB\xB3\xA1\xBE\xB0\xBF\xE9\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr char BAD_OBJECTS[] = "\xCE\xEF\xBC\xFE\xCB\xF7\xD2\xFD\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr char WRITE_OBJECTS[] = "\xD0\xB4\xC8\xEB\xCE\xEF\xBC\xFE\xCB\xF7\xD2\xFD\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr char BAD_END[] = "\xB3\xA1\xBE\xB0\xBD\xE1\xCA\xF8\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr char NOT_CLOSED[] = "\xB3\xA1\xBE\xB0\xCE\xB4\xB9\xD8\xB1\xD5";

// Column and row, 32 bits each, stand before every block record.
constexpr int32_t BLOCK_ENTRY_SIZE = 8 + KBX_BLOCK_MAP_RECORD_SIZE;

// Records that the file lists: those with a file name.
int32_t CountNamedRecords(const KbxScene& scene) {
    int32_t count = 0;
    for (int32_t y = 0; y < scene.GetHeight(); ++y)
        for (int32_t x = 0; x < scene.GetWidth(); ++x)
            count += scene.GetBlockMapByIndex(x, y)->GetFileName()[0] != 0;
    return count;
}

}  // namespace

uint32_t KbxSceneDoc::GetVersion() const { return m_pScene->m_dwVersion; }

bool KbxSceneDoc::SerializeSceneInfo(qv_base::QvArchive* archive) {
    KbxArchiveIo io(archive);
    // The locals start with the scene's values, so saving writes them and loading replaces them.
    // Their order and widths are the file format.
    uint32_t version = m_pScene->m_dwVersion;
    uint32_t width = uint32_t(m_pScene->GetWidth());
    uint32_t height = uint32_t(m_pScene->GetHeight());
    // Counted with the same test on the file name that SerializeBlocks uses when it writes, so the
    // stored count matches the entries that follow.
    uint32_t blockCount = uint32_t(CountNamedRecords(*m_pScene));
    int32_t originX = m_pScene->GetOriginX();
    int32_t originY = m_pScene->GetOriginY();
    io(version)(width)(height)(blockCount)(originX)(originY);
    io.Bytes(m_pInfo->m_szName, int32_t(sizeof(m_pInfo->m_szName)));
    if (!io.Ok()) return false;
    // Set before the version check; the overriding method in KbxSceneDocGraph takes the version
    // from here once this one has returned.
    m_dwFileVersion = version;
    if (version > KBX_SCENE_VERSION) {
        SetError(BAD_VERSION);
        return false;
    }
    if (io.IsLoading()) {
        // The name is raw bytes from the file and may fill the whole array without a terminator.
        m_pInfo->m_szName[sizeof(m_pInfo->m_szName) - 1] = 0;
        // The product is formed only after both sides have passed their limit. A 4 x 3 grid may
        // list at most 12 blocks, and an empty grid none.
        if (width > uint32_t(KBX_MAX_GRID_SIDE) || height > uint32_t(KBX_MAX_GRID_SIDE) ||
            blockCount > width * height) {
            KbxSceneError("KbxSceneDoc::SerializeSceneInfo: grid %u x %u with %u blocks refused\n", width, height,
                          blockCount);
            return false;
        }
        if (!m_pScene->AllocBlockMaps(int32_t(width), int32_t(height), originX, originY)) return false;
        m_pScene->m_dwVersion = version;
        // SerializeBlocks takes the number of entries to read from here.
        m_pScene->m_iBlockCount = int32_t(blockCount);
    }
    return true;
}

// An entry carries its own column and row, so cells without a file name can be left out and the
// reader still finds the right record.
bool KbxSceneDoc::SerializeBlocks(qv_base::QvArchive* archive) {
    KbxArchiveIo io(archive);
    if (!io.IsLoading()) {
        for (int32_t y = 0; y < m_pScene->GetHeight(); ++y) {
            for (int32_t x = 0; x < m_pScene->GetWidth(); ++x) {
                KbxBlockMap* record = m_pScene->GetBlockMapByIndex(x, y);
                if (record->GetFileName()[0] == 0) continue;
                uint32_t column = uint32_t(x);
                uint32_t row = uint32_t(y);
                io(column)(row);
                if (!io.Ok() || !record->Serialize(archive)) return false;
            }
        }
        return io.Ok();
    }
    const int32_t count = m_pScene->m_iBlockCount;
    // The product is taken in 64 bits, so a large count cannot wrap around and pass. A count that
    // cannot fit is refused before any record changes.
    if (int64_t(count) * BLOCK_ENTRY_SIZE > io.Left()) {
        KbxSceneError("KbxSceneDoc::SerializeBlocks: %d block entries do not fit the chunk\n", count);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint32_t column = 0;
        uint32_t row = 0;
        io(column)(row);
        if (!io.Ok()) return false;
        // As unsigned values, one comparison per axis is enough: in a grid 4 wide, column 3 passes
        // and column 4 is refused.
        if (column >= uint32_t(m_pScene->GetWidth()) || row >= uint32_t(m_pScene->GetHeight())) {
            KbxSceneError("KbxSceneDoc::SerializeBlocks: block entry (%u, %u) outside the %d x %d grid\n", column,
                          row, m_pScene->GetWidth(), m_pScene->GetHeight());
            return false;
        }
        if (!m_pScene->GetBlockMapByIndex(int32_t(column), int32_t(row))->Serialize(archive)) return false;
    }
    return true;
}

// Fills the scene while it reads, so a failure in a later chunk leaves what the earlier chunks
// have already set.
bool KbxSceneDoc::Read(qv_base::QvArchive* archive) {
    uint32_t magic = 0;
    if (archive->Serialize(&magic, 4) != 4 || magic != GetMagic()) {
        SetError(NOT_SCENE);
        return false;
    }
    struct Step {
        uint16_t tag;
        bool (KbxSceneDoc::*serialize)(qv_base::QvArchive*);
        const char* error;
    };
    // The order is that of the chunks in the file. The block step also needs the grid and the
    // block count from the information step.
    const Step steps[] = {
        {KBX_SCENE_CHUNK_INFO, &KbxSceneDoc::SerializeSceneInfo, BAD_INFO},
        {KBX_SCENE_CHUNK_TEXTURES, &KbxSceneDoc::SerializeGroundTextures, BAD_TEXTURES},
        {KBX_SCENE_CHUNK_BLOCKS, &KbxSceneDoc::SerializeBlocks, BAD_BLOCKS},
        {KBX_SCENE_CHUNK_OBJECTS, &KbxSceneDoc::SerializeObjectIndex, BAD_OBJECTS},
    };
    std::vector<uint8_t> body;
    for (const Step& step : steps) {
        const KbxChunkRead head = KbxReadChunk(*archive, step.tag, &body);
        // This exit sets no error text, so LoadSceneFile adds no message of its own for it.
        if (head == KbxChunkRead::WRONG_TAG) return false;
        if (head == KbxChunkRead::DAMAGED) {
            KbxSceneError("KbxSceneDoc::Read: chunk 0x%03X cut short or longer than the file\n", step.tag);
            SetError(step.error);
            return false;
        }
        // The buffer is refilled for the next chunk, so a step must not keep pointers into it.
        // Bytes that a step leaves unread are ignored.
        qv_base::QvMemoryArchive payload(body.data(), int32_t(body.size()));
        if (!(this->*step.serialize)(&payload)) {
            // Has no effect if the step has already set a text: a file that is too new keeps
            // BAD_VERSION instead of BAD_INFO.
            SetError(step.error);
            return false;
        }
    }
    uint32_t endMagic = 0;
    // The magic has to follow the last chunk directly, so a file cut off after its chunks is
    // refused too.
    if (archive->Serialize(&endMagic, 4) != 4 || endMagic != GetMagic()) {
        SetError(BAD_END);
        return false;
    }
    // Older content has been converted by now. With the current version set, the next save writes
    // every field that depends on the version.
    m_pScene->m_dwVersion = KBX_SCENE_VERSION;
    return true;
}

bool KbxSceneDoc::Write(qv_base::QvArchive* archive) {
    uint32_t magic = GetMagic();
    // The result is not checked here; the test of the archive at the end covers both copies of the
    // magic.
    archive->Serialize(&magic, 4);
    m_dwFileVersion = m_pScene->m_dwVersion;
    struct Step {
        uint16_t tag;
        bool (KbxSceneDoc::*serialize)(qv_base::QvArchive*);
        const char* error;
    };
    const Step steps[] = {
        {KBX_SCENE_CHUNK_INFO, &KbxSceneDoc::SerializeSceneInfo, WRITE_INFO},
        {KBX_SCENE_CHUNK_TEXTURES, &KbxSceneDoc::SerializeGroundTextures, WRITE_TEXTURES},
        {KBX_SCENE_CHUNK_BLOCKS, &KbxSceneDoc::SerializeBlocks, WRITE_BLOCKS},
        {KBX_SCENE_CHUNK_OBJECTS, &KbxSceneDoc::SerializeObjectIndex, WRITE_OBJECTS},
    };
    for (const Step& step : steps) {
        // The step writes straight into the file's archive, inside the chunk that KbxWriteChunk
        // frames, whereas Read hands a step a separate copy.
        if (!KbxWriteChunk(*archive, step.tag, [&] { return (this->*step.serialize)(archive); })) {
            SetError(step.error);
            return false;
        }
    }
    archive->Serialize(&magic, 4);
    return !qv_base::qvArchiveFailed(*archive);
}

bool KbxSceneDoc::LoadSceneFile(const char* fileName, bool loadBase, bool loadDetail) {
    // A width other than 0 means that a grid is still there, and loading over it is refused.
    if (m_pScene->GetWidth() != 0) {
        SetError(NOT_CLOSED);
        return false;
    }
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    qv_base::QvArchive* archive =
        fs != nullptr && fileName != nullptr ? fs->OpenRead(fileName, qv_base::QvFile::READ_SILENT) : nullptr;
    // A missing file system, a null name and a file that does not open all end here, before the
    // scene has been changed.
    if (archive == nullptr) return false;
    // Named before the grid exists: a file name given afterwards would rename
    // every block the file just named (the block-set name changes from none).
    (void)m_pScene->SetFileName(fileName);
    const bool ok = Read(archive);
    fs->Close(archive);
    // The answer is dropped on purpose of the call: a scene loads even when its extras do not.
    if (ok) (void)LoadExtras(fileName);
    if (ok && (loadBase || loadDetail) && m_pScene->GetWidth() != 0) {
        OnLoadBlocksBegin();
        for (int32_t y = 0; y < m_pScene->GetHeight(); ++y) {
            for (int32_t x = 0; x < m_pScene->GetWidth(); ++x) {
                KbxBlockMap* record = m_pScene->GetBlockMapByIndex(x, y);
                if (record->m_byId == 0 || record->IsLoaded()) continue;
                OnLoadBlock(record);
                if (!record->LoadBlockMap(loadBase, false, false, loadDetail))
                    KbxSceneError("KbxSceneDoc::LoadSceneFile: Load map block [%s] error!\n", record->GetFileName());
            }
        }
        OnLoadBlocksEnd();
    }
    // Called after a failed read as well, but not when the file could not be opened.
    m_pScene->OnSceneLoaded();
    if (!ok && GetErrorText() != nullptr)
        KbxSceneError("KbxSceneDoc::LoadSceneFile: [%s] %s\n", fileName, GetErrorText());
    return ok;
}

// Saves the scene file first, then the extras, then the blocks. If the scene file fails, neither
// extras nor blocks are written; if the extras fail, the blocks are still saved and the answer is
// false.
bool KbxSceneDoc::SaveSceneFile(const char* fileName) {
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    if (fs == nullptr || fileName == nullptr) return false;
    if (!qv_base::qvWriteFileSafely(*fs, fileName, true, [&](qv_base::QvArchive& archive) { return Write(&archive); })) {
        KbxSceneError("KbxSceneDoc::SaveSceneFile: cannot write [%s]\n", fileName);
        return false;
    }
    // A failed extras save is reported: the scene on disk would be incomplete.
    bool ok = SaveExtras(fileName);
    // Collected before saving starts, so that OnSaveBlock can be told the total.
    std::vector<KbxBlockMap*> modified;
    for (int32_t y = 0; y < m_pScene->GetHeight(); ++y) {
        for (int32_t x = 0; x < m_pScene->GetWidth(); ++x) {
            KbxBlockMap* record = m_pScene->GetBlockMapByIndex(x, y);
            if (record->m_byId != 0 && record->m_pBlock != nullptr && record->IsLoaded() &&
                record->m_pBlock->IsModified())
                modified.push_back(record);
        }
    }
    if (modified.empty()) return ok;
    OnSaveBlocksBegin();
    for (size_t i = 0; i < modified.size(); ++i) {
        // Numbers start at 1: the third of five blocks is reported as 3 of 5.
        OnSaveBlock(modified[i], int32_t(i + 1), int32_t(modified.size()));
        // The first block that fails ends the save, and those after it in the list are not
        // written.
        if (!modified[i]->SaveBlockMap()) return false;
    }
    OnSaveBlocksEnd();
    return ok;
}

bool KbxSceneDocGraph::ExtraPath(const char* name, std::string* out) const {
    *out = m_pScene->GetDirectory() + name;
    // A path of 255 characters passes and one of 256 is refused.
    if (out->size() >= 256) {
        KbxSceneError("KbxSceneDocGraph: path of [%s] in [%s] is too long\n", name, m_pScene->GetDirectory().c_str());
        return false;
    }
    return true;
}

// The two files are tried independently, and a failure is only logged. A path that is too long
// counts as a failure, and Load is then not called.
bool KbxSceneDocGraph::LoadExtras(const char* /*fileName*/) {
    std::string path;
    if (!ExtraPath("weather.xml", &path) || !m_pEnv->m_weather.Load(path.c_str()))
        KbxSceneInfo("\xD4\xD8\xC8\xEB[\xCC\xEC\xC6\xF8]\xCA\xA7\xB0\xDC\n");
    if (!ExtraPath("plant.xml", &path) || !m_pEnv->m_plants.Load(path.c_str()))
        KbxSceneInfo("\xD4\xD8\xC8\xEB[\xD6\xB2\xCE\xEF]\xCA\xA7\xB0\xDC\n");
    return true;
}

bool KbxSceneDocGraph::SaveExtras(const char* /*fileName*/) {
    std::string path;
    bool ok = ExtraPath("weather.xml", &path) && m_pEnv->m_weather.Save(path.c_str());
    // The earlier result stands last so that the plants are saved even when the weather failed;
    // placed first, it would skip the call.
    ok = ExtraPath("plant.xml", &path) && m_pEnv->m_plants.Save(path.c_str()) && ok;
    return ok;
}

bool KbxSceneDocGraph::SerializeSceneInfo(qv_base::QvArchive* archive) {
    // Must run first: it handles the leading fields of the chunk and sets the version used below.
    if (!KbxSceneDoc::SerializeSceneInfo(archive)) return false;
    const uint32_t version = m_dwFileVersion;
    KbxSceneEnv& env = *m_pEnv;
    KbxArchiveIo io(archive);
    // Fields were added at the end as the version rose, so the tests must stay in this order. A
    // file of version 600 supplies the first two sets and keeps the present object light until the
    // step further down. Saving applies the same tests to the scene's version.
    if (version >= 514) {
        io(env.m_dwTerrainAmbient);
        for (float& v : env.m_aTerrainSun) io(v);
        for (float& v : env.m_aSunAngles) io(v);
        io(env.m_dwFogColor)(env.m_fFogStart)(env.m_fFogEnd)(env.m_fViewDistance)(env.m_fFadeDistance);
    }
    if (version >= 515) {
        io.String(env.m_strSkyTexture);
        io.String(env.m_strCloudTexture);
        io(env.m_dwSkyColor)(env.m_dwSkyColor2);
    }
    if (version >= 773) {
        io(env.m_dwObjectAmbient);
        for (float& v : env.m_aObjectSun) io(v);
    }
    if (!io.Ok()) return false;
    if (io.IsLoading()) {
        // The angles read become the sun's direction.
        if (auto* graph = dynamic_cast<KbxSceneGraph*>(m_pScene)) graph->UpdateLightDirection();
        // Files of versions 514 to 1285 hold these two distances squared: 16000000 becomes 4000.
        if (version < KBX_SCENE_VERSION) {
            env.m_fViewDistance = std::sqrt(env.m_fViewDistance);
            env.m_fFadeDistance = std::sqrt(env.m_fFadeDistance);
        }
        // Such files have no light of their own for objects, which therefore take over the
        // terrain's.
        if (version < 773) {
            env.m_dwObjectAmbient = env.m_dwTerrainAmbient;
            std::memcpy(env.m_aObjectSun, env.m_aTerrainSun, sizeof(env.m_aObjectSun));
        }
    }
    return true;
}

bool KbxSceneDocGraph::SerializeGroundTextures(qv_base::QvArchive* archive) {
    if (!m_pEnv->m_terrain.Serialize(archive)) return false;
    // The water table came with version 516. Older files end after the terrain table, so the water
    // is left as it is; saving writes both tables regardless of the version.
    if (archive->IsLoading() && m_dwFileVersion < 516) return true;
    return m_pEnv->m_water.Serialize(archive);
}

// The payload is itself two chunks, tag 1 for the object library and tag 2 for the lights, in that
// order. If the library fails, the lights are neither written nor read.
bool KbxSceneDocGraph::SerializeObjectIndex(qv_base::QvArchive* archive) {
    if (!archive->IsLoading()) {
        return KbxWriteChunk(*archive, 1, [&] { return m_pEnv->m_library.Serialize(archive); }) &&
               KbxWriteChunk(*archive, 2, [&] { return m_pEnv->m_lights.Serialize(archive); });
    }
    std::vector<uint8_t> body;
    if (KbxReadChunk(*archive, 1, &body) != KbxChunkRead::OK) return false;
    qv_base::QvMemoryArchive library(body.data(), int32_t(body.size()));
    if (!m_pEnv->m_library.Serialize(&library)) return false;
    // Refills the buffer behind the library archive, so the library must be fully read before this
    // point.
    if (KbxReadChunk(*archive, 2, &body) != KbxChunkRead::OK) return false;
    qv_base::QvMemoryArchive lights(body.data(), int32_t(body.size()));
    return m_pEnv->m_lights.Serialize(&lights);
}
