#pragma once
// The scene's ground textures: the terrain layers of every block refer to
// them by id. The list is kept in insertion order and stored in the scene
// file before the water definitions. Render states are the scene graph's.
// Main thread only.
#include "kbx_water_manager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvArchive;
}

struct KbxGroundTexture {
    KbxGroundTexture() { m_material.m_dwSpecular = 0xFFFFFFFF, m_material.m_fPower = 20.0f; }

    uint32_t m_dwId = 0;
    std::string m_strName;
    std::string m_strTexture = "terrain\\terrain00.bmp";
    std::string m_strDetail;
    KbxMaterialRecord m_material;
    KbxTexMatrix m_texMatrix;

    int32_t GetStageCount() const { return m_strDetail.empty() ? 1 : 2; }
    std::string GetTexturePath() const { return "scene\\texture\\" + m_strTexture; }
    std::string GetDetailTexturePath() const { return "scene\\texture\\" + m_strDetail; }
    // Builds the blended render state (one stage, or the detail texture
    // added through the specular colour on a second) unless built and not forced.
    // The draw state is a cache of the data: built from const textures.
    void Prepare(qv_graph::QvgDevice* device, bool force) const;
    // The texture matrix into the stages' texture transforms.
    void RefreshTextureMatrix() const;
    mutable KbxDrawState m_draw;
};

class KbxTerrainManager {
public:
    static constexpr uint8_t VERSION = 1;

    KbxTerrainManager() = default;
    virtual ~KbxTerrainManager() = default;

    // A new texture with the defaults and the next id, at the end of the list.
    KbxGroundTexture* AddTexture();
    bool RemoveTexture(uint32_t id);
    // The first texture with that id; never the default texture.
    KbxGroundTexture* Find(uint32_t id) const;
    int32_t GetCount() const { return int32_t(m_vecTextures.size()); }
    KbxGroundTexture* GetAt(int32_t index) const;
    const KbxGroundTexture& GetDefault() const { return m_default; }
    uint32_t GetNextId() const { return m_dwNextId; }
    void Clear() { m_vecTextures.clear(); }
    // The table in the archive's direction; reading appends. False for a
    // damaged table (the textures read before the fault stay).
    [[nodiscard]] bool Serialize(qv_base::QvArchive* archive);

private:
    uint32_t m_dwNextId = 1;
    KbxGroundTexture m_default;
    std::vector<std::unique_ptr<KbxGroundTexture>> m_vecTextures;
};
