#include "kbx_water_manager.h"

#include "kbxb_archive_io.h"
#include "kbxb_scene.h"

void KbxTexMatrix::Expand(float out[4][4]) const {
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c) out[r][c] = (r < 3 && c < 3) ? m[r][c] : (r == c ? 1.0f : 0.0f);
}

KbxWaterManager::KbxWaterManager() {
    for (KbxWaterDef& def : m_aDefs) def.m_texMatrix.Expand(def.m_aStageMatrix);
}

KbxWaterDef* KbxWaterManager::GetWater(uint32_t id) {
    if (id == 0 || id >= uint32_t(MAX_WATER)) return nullptr;
    return &m_aDefs[id];
}

void KbxWaterManager::Update(uint32_t elapsedMs) {
    if (elapsedMs == 0) return;
    const float elapsed = float(elapsedMs);
    for (int32_t i = 1; i < MAX_WATER; ++i) {
        KbxWaterDef& def = m_aDefs[i];
        if (def.m_dwId == 0) continue;
        def.m_texMatrix.m[2][0] += def.m_fScrollU * elapsed;
        def.m_texMatrix.m[2][1] += def.m_fScrollV * elapsed;
        def.m_texMatrix.Expand(def.m_aStageMatrix);
    }
}

namespace {

void SerializeWaterRecord(KbxArchiveIo& io, KbxWaterDef& def, uint8_t version) {
    io.String(def.m_strName);
    io.String(def.m_strTexture);
    io.String(def.m_strReflection);
    io(def.m_material.m_dwDiffuse)(def.m_material.m_dwAmbient)(def.m_material.m_dwSpecular);
    io(def.m_material.m_dwEmissive)(def.m_material.m_fPower);
    for (auto& row : def.m_texMatrix.m)
        for (float& value : row) io(value);
    if (version > 1) io(def.m_byAlpha);
    if (version >= 4) io(def.m_fScrollU)(def.m_fScrollV);
}

// Smallest record: three empty strings, the material and the matrix.
constexpr int64_t MIN_WATER_RECORD = 1 + 3 * 4 + 5 * 4 + 9 * 4;

}  // namespace

bool KbxWaterManager::Serialize(qv_base::QvArchive* archive) {
    KbxArchiveIo io(archive);
    uint8_t version = VERSION;
    io(version);
    if (!io.IsLoading()) {
        uint32_t count = 0;
        for (int32_t i = 1; i < MAX_WATER; ++i) count += m_aDefs[i].m_dwId != 0;
        io(count);
        for (int32_t i = 1; i < MAX_WATER; ++i) {
            if (m_aDefs[i].m_dwId == 0) continue;
            uint8_t id = uint8_t(m_aDefs[i].m_dwId);
            io(id);
            SerializeWaterRecord(io, m_aDefs[i], VERSION);
        }
        return io.Ok();
    }
    uint32_t count = 0;
    io(count);
    if (!io.Ok() || int64_t(count) * MIN_WATER_RECORD > io.Left()) {
        KbxSceneError("KbxWaterManager::Serialize: %u water definitions do not fit the table\n", count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t id = 0;
        io(id);
        if (!io.Ok() || id == 0 || id >= MAX_WATER) {
            KbxSceneError("KbxWaterManager::Serialize: water id %u outside 1..%d\n", id, MAX_WATER - 1);
            return false;
        }
        // Read into a copy so a record cut short leaves the slot as it was.
        KbxWaterDef def = m_aDefs[id];
        SerializeWaterRecord(io, def, version);
        if (!io.Ok()) {
            KbxSceneError("KbxWaterManager::Serialize: water definition %u cut short\n", id);
            return false;
        }
        def.m_dwId = id;
        def.m_texMatrix.Expand(def.m_aStageMatrix);
        m_aDefs[id] = def;
    }
    return true;
}
