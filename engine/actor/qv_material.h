#pragma once
// Materials and the material library (".qvm"). A material says how a skin's
// subset is drawn: its textures, stage set-up, colours, blend mode and an
// animated key track. QV_MaterialLib owns its materials in file order; skins
// name the material of each subset. Display names of enumerations are stored
// and copied unchanged; only the numbers act.
#include "qv_keyframe.h"
#include "qv_object_data.h"

#include <string>
#include <vector>

namespace qv_base {

// Two-sided flag, four flags without reader, blend mode and its display name.
struct SRenderSettings {
    uint8_t m_byTwoSided = 0;
    uint8_t m_aFlags[4] = {1, 1, 1, 1};
    int32_t m_iBlendMode = 0;
    std::string m_strBlendName = "None";
};
void qvSerializeValue(QvActorIo& io, SRenderSettings& value);

class QV_Material : public QV_ObjectData {
    QV_OBJECT_DECLARE(QV_Material)
public:
    int Serialize(QvArchive* archive) override;
    // Texture caching through the actor's resource cache (kind 1 entries).
    void CacheResources() override;
    void ReleaseResources() override;
    virtual void OnMaterialHook() {}
    // Which texture coordinates the material needs generated (0: the mesh's).
    virtual int GetTexCoordMode() const = 0;

    std::string m_strName;

protected:
    virtual void SerializeMembers(QvActorIo& io) = 0;
};

class QV_MtlStandard final : public QV_Material {
    QV_OBJECT_DECLARE(QV_MtlStandard)
public:
    void GetResources(std::vector<QvResourceRef>& list) override;
    int GetTexCoordMode() const override;

    std::string m_strBaseTexture;
    std::string m_strSpecularTexture;
    std::string m_strLayer1Texture;
    uint8_t m_byLayer1CoordMode = 0;
    uint8_t m_byBaseCoordAnim = 0;
    uint8_t m_byLayer1CoordAnim = 0;
    SMtlStandardKey m_baseValue;
    keyframe<SMtlStandardKey> m_track;
    uint8_t m_byTwoSided = 0;
    uint8_t m_byFrameAnimated = 0;
    uint8_t m_byFlag11 = 1;
    uint8_t m_byFlag12 = 1;
    uint8_t m_byBlendMode = 0;
    uint8_t m_bySpecularMode = 0;
    std::string m_strBlendModeName = "Null";
    std::string m_strSpecularModeName = "Null";
    std::string m_strLayer1CoordName = "Base";
    uint8_t m_byFlag18 = 0;
    std::string m_strLayer1MaskTexture;
    int32_t m_iLayer1Combine = 3;
    std::string m_strLayer1CombineName = "Add";
    std::string m_strLayer2Texture;
    std::string m_strLayer2MaskTexture;
    uint8_t m_byLayer2CoordAnim = 0;
    int32_t m_iLayer2Combine = 3;
    std::string m_strLayer2CombineName = "Add";
    std::string m_strLayer2CoordName = "Base";
    uint8_t m_byLayer2CoordMode = 0;

protected:
    void SerializeMembers(QvActorIo& io) override;
};

class QV_MtlBlend final : public QV_Material {
    QV_OBJECT_DECLARE(QV_MtlBlend)
public:
    void GetResources(std::vector<QvResourceRef>& list) override;
    int GetTexCoordMode() const override { return 0; }

    std::string m_strBaseTexture;
    std::string m_strMaskTexture;
    std::string m_strSecondTexture;
    uint8_t m_byFlag4 = 0;
    float m_fValue5 = 0.5f;
    SRenderSettings m_render;
    SMtlBlendKey m_baseValue;
    keyframe<SMtlBlendKey> m_track;
    uint8_t m_byFrameAnimated = 1;
    uint8_t m_byBaseCoordAnim = 0;
    uint8_t m_byMaskCoordAnim = 0;
    uint8_t m_bySecondCoordAnim = 0;
    int32_t m_iBaseCoordMode = 0;
    int32_t m_iMaskCoordMode = 0;
    int32_t m_iSecondCoordMode = 0;
    std::string m_strBaseCoordName = "Base";
    std::string m_strMaskCoordName = "Base";
    std::string m_strSecondCoordName = "Base";

protected:
    void SerializeMembers(QvActorIo& io) override;
};

class QV_MaterialLib final : public QV_ObjectData {
    QV_OBJECT_DECLARE(QV_MaterialLib)
public:
    QV_MaterialLib() = default;
    ~QV_MaterialLib() override;

    int Serialize(QvArchive* archive) override;
    void CacheResources() override;
    void ReleaseResources() override;
    void GetResources(std::vector<QvResourceRef>& list) override;

    int GetMaterialCount() const { return int(m_listMaterials.size()); }
    QV_Material* GetMaterial(int index) const;
    // Whole, case-sensitive names.
    QV_Material* FindMaterial(const char* name) const;
    // Takes ownership; false (nothing taken) when the name is present.
    bool AddMaterial(QV_Material* material);
    // The first of that name leaves the library; the caller owns it then.
    QV_Material* RemoveMaterial(const char* name);

private:
    std::vector<QV_Material*> m_listMaterials;   // owned, never null
};

}  // namespace qv_base
