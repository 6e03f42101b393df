#pragma once
// The scene file and the scene documents that read and write it. The file is
// the magic 0x002DDFC3, four chunks (scene information 0x101, ground textures
// 0x102, blocks 0x103, object index 0x104), each a 16-bit tag, a 32-bit
// length and the payload, and the magic again. KbxSceneDoc serves the logical
// scene (block grid and records only); KbxSceneDocGraph adds the environment,
// the ground-texture and water tables, the object and light libraries and
// the extras "weather.xml" and "plant.xml". A document lives for one load or
// save. Every chunk is read from its own bounded copy, so no payload reader
// can run past its chunk. Main thread only.
#include "kbx_obj_kinds.h"
#include "kbx_object_library.h"
#include "kbx_plant.h"
#include "kbx_terrain_manager.h"
#include "kbx_water_manager.h"
#include "kbx_weather.h"
#include "kbxb_scene_types.h"

#include <cstdint>
#include <string>

namespace qv_base {
class QvArchive;
}

class KbxScene;
class KbxBlockMap;

constexpr uint32_t KBX_SCENE_MAGIC = 0x002DDFC3;
constexpr uint32_t KBX_SCENE_VERSION = 1286;
constexpr uint16_t KBX_SCENE_CHUNK_INFO = 0x101;
constexpr uint16_t KBX_SCENE_CHUNK_TEXTURES = 0x102;
constexpr uint16_t KBX_SCENE_CHUNK_BLOCKS = 0x103;
constexpr uint16_t KBX_SCENE_CHUNK_OBJECTS = 0x104;

// The renderable scene's settings and tables kept in the scene file.
struct KbxSceneEnv : KbxSceneFileInfo {
    uint32_t m_dwTerrainAmbient = 0xFF808080;
    float m_aTerrainSun[3] = {1.0f, 1.0f, 1.0f};
    float m_aSunAngles[3] = {250.0f, 0.0f, 0.0f};
    uint32_t m_dwFogColor = 0x008080FF;
    float m_fFogStart = 300.0f;
    float m_fFogEnd = 3000.0f;
    float m_fViewDistance = 4000.0f;
    float m_fFadeDistance = 3500.0f;
    std::string m_strSkyTexture;
    std::string m_strCloudTexture;
    uint32_t m_dwSkyColor = 0;
    uint32_t m_dwSkyColor2 = 0;
    uint32_t m_dwObjectAmbient = 0xFF808080;
    float m_aObjectSun[3] = {1.0f, 1.0f, 1.0f};

    KbxTerrainManager m_terrain;
    KbxWaterManager m_water;
    KbxObjectLibrary m_library;
    KbxLightLibrary m_lights;
    KbxWeather m_weather;
    KbxPlantManager m_plants;
};

class KbxSceneDoc {
public:
    KbxSceneDoc(KbxScene* scene, KbxSceneFileInfo* info) : m_pScene(scene), m_pInfo(info) {}
    virtual ~KbxSceneDoc() = default;
    KbxSceneDoc(const KbxSceneDoc&) = delete;
    KbxSceneDoc& operator=(const KbxSceneDoc&) = delete;

    virtual bool LoadExtras(const char* /*fileName*/) { return true; }
    virtual bool SaveExtras(const char* /*fileName*/) { return true; }
    virtual uint32_t GetMagic() const { return KBX_SCENE_MAGIC; }
    [[nodiscard]] virtual bool SerializeSceneInfo(qv_base::QvArchive* archive);
    [[nodiscard]] virtual bool SerializeGroundTextures(qv_base::QvArchive* /*archive*/) { return true; }
    [[nodiscard]] virtual bool SerializeBlocks(qv_base::QvArchive* archive);
    [[nodiscard]] virtual bool SerializeObjectIndex(qv_base::QvArchive* /*archive*/) { return true; }
    virtual void OnLoadBlocksBegin() {}
    virtual void OnLoadBlock(KbxBlockMap* /*record*/) {}
    virtual void OnLoadBlocksEnd() {}
    virtual void OnSaveBlocksBegin() {}
    virtual void OnSaveBlock(KbxBlockMap* /*record*/, int32_t /*number*/, int32_t /*total*/) {}
    virtual void OnSaveBlocksEnd() {}

    // Reads the file into a scene without a grid, then its extras and, when
    // asked, its blocks (a block that fails is logged and skipped).
    [[nodiscard]] bool LoadSceneFile(const char* fileName, bool loadBase, bool loadDetail);
    // Writes the file (through a temporary that replaces the old one), its
    // extras and the modified blocks. False when any of them fails.
    [[nodiscard]] bool SaveSceneFile(const char* fileName);
    [[nodiscard]] bool Read(qv_base::QvArchive* archive);
    [[nodiscard]] bool Write(qv_base::QvArchive* archive);
    uint32_t GetVersion() const;
    // The first error met (GBK), or null.
    const char* GetErrorText() const { return m_szErrorText; }

protected:
    void SetError(const char* text) {
        if (m_szErrorText == nullptr) m_szErrorText = text;
    }
    // The version of the file being read, or of the scene being written.
    uint32_t m_dwFileVersion = 0;
    KbxScene* m_pScene;
    KbxSceneFileInfo* m_pInfo;

private:
    const char* m_szErrorText = nullptr;
};

class KbxSceneDocGraph : public KbxSceneDoc {
public:
    KbxSceneDocGraph(KbxScene* scene, KbxSceneEnv* env) : KbxSceneDoc(scene, env), m_pEnv(env) {}

    bool LoadExtras(const char* fileName) override;
    bool SaveExtras(const char* fileName) override;
    [[nodiscard]] bool SerializeSceneInfo(qv_base::QvArchive* archive) override;
    [[nodiscard]] bool SerializeGroundTextures(qv_base::QvArchive* archive) override;
    [[nodiscard]] bool SerializeObjectIndex(qv_base::QvArchive* archive) override;

private:
    // "weather.xml" or "plant.xml" in the scene's directory; false when too long.
    bool ExtraPath(const char* name, std::string* out) const;
    KbxSceneEnv* m_pEnv;
};
