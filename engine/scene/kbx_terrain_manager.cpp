#include "kbx_terrain_manager.h"

#include "kbxb_archive_io.h"
#include "kbxb_scene.h"

#include <algorithm>

KbxGroundTexture* KbxTerrainManager::AddTexture() {
    m_vecTextures.push_back(std::make_unique<KbxGroundTexture>());
    m_vecTextures.back()->m_dwId = m_dwNextId++;
    return m_vecTextures.back().get();
}

bool KbxTerrainManager::RemoveTexture(uint32_t id) {
    auto it = std::find_if(m_vecTextures.begin(), m_vecTextures.end(), [&](auto& t) { return t->m_dwId == id; });
    if (it == m_vecTextures.end()) return false;
    m_vecTextures.erase(it);
    return true;
}

KbxGroundTexture* KbxTerrainManager::Find(uint32_t id) const {
    for (auto& texture : m_vecTextures)
        if (texture->m_dwId == id) return texture.get();
    return nullptr;
}

KbxGroundTexture* KbxTerrainManager::GetAt(int32_t index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return m_vecTextures[size_t(index)].get();
}

namespace {

void SerializeRecord(KbxArchiveIo& io, KbxGroundTexture& texture) {
    io(texture.m_dwId);
    io.String(texture.m_strName);
    io.String(texture.m_strTexture);
    io.String(texture.m_strDetail);
    io(texture.m_material.m_dwDiffuse)(texture.m_material.m_dwAmbient)(texture.m_material.m_dwSpecular);
    io(texture.m_material.m_dwEmissive)(texture.m_material.m_fPower);
    for (auto& row : texture.m_texMatrix.m)
        for (float& value : row) io(value);
}

constexpr int64_t MIN_RECORD = 4 + 3 * 4 + 5 * 4 + 9 * 4;

}  // namespace

bool KbxTerrainManager::Serialize(qv_base::QvArchive* archive) {
    KbxArchiveIo io(archive);
    uint8_t version = VERSION;
    io(version);
    if (!io.IsLoading()) {
        uint32_t count = uint32_t(m_vecTextures.size());
        io(count);
        for (auto& texture : m_vecTextures) SerializeRecord(io, *texture);
        io(m_dwNextId);
        return io.Ok();
    }
    uint32_t count = 0;
    io(count);
    if (!io.Ok() || int64_t(count) * MIN_RECORD > io.Left()) {
        KbxSceneError("KbxTerrainManager::Serialize: %u ground textures do not fit the table\n", count);
        return false;
    }
    m_dwNextId = 1;
    for (uint32_t i = 0; i < count; ++i) {
        KbxGroundTexture texture;
        SerializeRecord(io, texture);
        if (!io.Ok()) {
            KbxSceneError("KbxTerrainManager::Serialize: ground texture %u of %u cut short\n", i, count);
            return false;
        }
        *AddTexture() = texture;
    }
    io(m_dwNextId);
    if (!io.Ok()) KbxSceneError("KbxTerrainManager::Serialize: table ends before its next id\n");
    return io.Ok();
}
