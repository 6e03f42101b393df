#pragma once
// Water definitions of a scene: up to 19 kinds of water (ids 1..19, slot 0
// unused) with their textures, material, opacity and a texture scroll. Map
// cells refer to them by id; the scene file stores them after the ground
// textures. Render states are the scene graph's; this holds the data and the
// scroll. Main thread only.
#include "kbx_render_state.h"

#include <cstdint>
#include <string>

namespace qv_base {
class QvArchive;
}

// Diffuse, ambient, specular, emissive (0xAARRGGBB) and the specular power.
struct KbxMaterialRecord {
    uint32_t m_dwDiffuse = 0xFFFFFFFF;
    uint32_t m_dwAmbient = 0xFFFFFFFF;
    uint32_t m_dwSpecular = 0;
    uint32_t m_dwEmissive = 0;
    float m_fPower = 1.0f;
};

// The identity scaled by 0.02 about (0.5, 0.5), row-major; row 2 translates.
struct KbxTexMatrix {
    float m[3][3] = {{0.02f, 0.0f, 0.0f}, {0.0f, 0.02f, 0.0f}, {0.49f, 0.49f, 1.0f}};
    // The 4 x 4 form: this 3 x 3 in the upper left of an identity.
    void Expand(float out[4][4]) const;
};

struct KbxWaterDef {
    uint32_t m_dwId = 0;
    std::string m_strName;
    std::string m_strTexture = "water\\water01.bmp";
    std::string m_strReflection;
    KbxMaterialRecord m_material;
    KbxTexMatrix m_texMatrix;
    uint8_t m_byAlpha = 128;
    float m_fScrollU = 0.0f;
    float m_fScrollV = 0.0f;
    // The texture transform of stage 0 as of the last update.
    float m_aStageMatrix[4][4] = {};
    // One stage, or two with a reflection texture.
    int32_t GetStageCount() const { return m_strReflection.empty() ? 1 : 2; }
    // Builds the blended render state (texture x diffuse, the reflection
    // added on a second stage) unless built and not forced.
    void Prepare(qv_graph::QvgDevice* device, bool force);
    KbxDrawState m_draw;
};

class KbxWaterManager {
public:
    static constexpr int32_t MAX_WATER = 20;
    static constexpr uint8_t VERSION = 5;

    KbxWaterManager();
    virtual ~KbxWaterManager() = default;

    // The definition with that id; null for an id outside 1..19.
    KbxWaterDef* GetWater(uint32_t id);
    static int32_t GetMaxWater() { return MAX_WATER; }
    int32_t NextSerial() { return m_iSerial++; }
    // Moves every used definition's texture offset by its scroll times elapsed ms.
    void Update(uint32_t elapsedMs);
    // The table in the archive's direction. False for a damaged table (a
    // count beyond what is left, an id outside 1..19, a record cut short).
    [[nodiscard]] bool Serialize(qv_base::QvArchive* archive);

private:
    KbxWaterDef m_aDefs[MAX_WATER];
    int32_t m_iSerial = 0;
};
