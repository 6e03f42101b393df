#pragma once
// Material instances: the per-skin-instance state of a material library
// (QV_MtlLibInstance, one material instance per subset whose material the
// library has) and of its materials (QV_MtlInstStandard, QV_MtlInstBlend).
// A material instance carries its material's animated values for its own
// clock or frame, builds its device render state and textures once per data
// change, and at each draw sets the fixed-function material, the blend mode
// and the texture transforms and draws its subset. The blend-mode table and
// the fog-to-black pair are shared with the effect instances. Main thread only.
#include "qv_blend_mode.h"
#include "qv_keyframe.h"
#include "qv_object_data.h"
#include "qvg_device.h"

#include <cstdint>
#include <vector>

namespace qv_base {

class QV_Material;
class QV_MaterialLib;
class QV_MtlBlend;
class QV_MtlStandard;
class QV_SkinInstance;
struct SSkinSubset;

// Texture-coordinate codes of QvgTextureStage::iTexCoordIndex beyond the sets:
// camera-space normal, position and reflection vector.
enum : int32_t { QV_TEXCOORD_CAMERA_NORMAL = 9, QV_TEXCOORD_CAMERA_POSITION = 10, QV_TEXCOORD_CAMERA_REFLECTION = 11 };

// The texture matrices of a texture-coordinate transform: the 2-D one turns and
// scales about (0.5, 0.5); the 3-D one translates, scales, then turns about Z.
QvMatrix16 qvTexTransform2D(const STexTransform& transform);
QvMatrix16 qvTexTransform3D(const STexTransform& transform);

// Whether the device can take texture transforms and a second stage, and how
// many stages it blends.
bool qvDeviceHasTextureTransforms(const qv_graph::QvgDevice* device);
int32_t qvDeviceStageLimit(const qv_graph::QvgDevice* device);

class QV_MtlInstance : public QV_ObjectInst {
    QV_OBJECT_DECLARE(QV_MtlInstance)
public:
    ~QV_MtlInstance() override = default;

    virtual bool IsTimeAnimated() const = 0;
    virtual void Update(uint32_t ms) = 0;
    virtual bool IsFrameAnimated() const = 0;
    virtual void SetFrame(int frame) = 0;
    [[nodiscard]] virtual bool Bind(qv_graph::QvgDevice* device, QV_SkinInstance* skin, const SSkinSubset* subset,
                      int subsetIndex);
    virtual void Render(qv_graph::QvgDevice* device, int mode) = 0;
    virtual bool IsTransparent() const = 0;
    virtual int GetTexCoordMode() const = 0;
    virtual bool NeedsNormals() const { return true; }
    // Blend mode, base texture (stage 0's) and subset; true.
    virtual bool GetShadowInfo(int& blendMode, int32_t& texture, const SSkinSubset*& subset) const = 0;
    // Gives the render state's stage textures back to the device.
    void OnRelease() override;

    // The skin instance's alpha times the material alpha.
    float GetAlpha() const;
    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    void SetColorOffset(const float offset[4]);
    void SetColorOverride(bool on, const float colour[4]);
    void SetVisible(bool visible) { m_bVisible = visible; }
    bool IsVisible() const { return m_bVisible; }
    int GetSubsetIndex() const { return m_iSubsetIndex; }
    const char* GetName() const;
    QV_Material* GetMaterial() const;
    const qv_graph::QvgRenderState& GetRenderState() const { return m_renderState; }

protected:
    // Gives back the stage textures and clears the stages: a rebuild starts
    // from no references at all.
    void DropTextures();
    // A texture handle from the device (0 when the name is empty or it fails).
    int32_t LoadTexture(const std::string& name);
    void ApplyMaterialColours(qv_graph::QvgDevice* device, const SColorBlock& colour);
    void SetStageTransform(qv_graph::QvgDevice* device, int stage, const STexTransform& transform, bool threeD);
    // Draws the subset over all vertices of the skin; counts triangles.
    void DrawSubset(qv_graph::QvgDevice* device);

    float m_aColorOffset[4] = {0, 0, 0, 0};
    float m_fAlpha = 1.0f;
    bool m_bVisible = false;
    int m_iSubsetIndex = 0;
    bool m_bOverride = false;
    float m_aOverrideColour[4] = {0, 0, 0, 0};
    uint32_t m_uElapsed = 0;
    QV_SkinInstance* m_pSkinInstance = nullptr;
    const SSkinSubset* m_pSubset = nullptr;
    qv_graph::QvgRenderState m_renderState;
    qv_graph::QvgDevice* m_pDevice = nullptr;
};

class QV_MtlInstStandard final : public QV_MtlInstance {
    QV_OBJECT_DECLARE(QV_MtlInstStandard)
public:
    // The shared ps.1.0 program of standard materials.
    static const char* const PIXEL_SHADER_TEXT;

    void OnDataChange(int code, int index) override;
    bool IsTimeAnimated() const override;
    void Update(uint32_t ms) override;
    bool IsFrameAnimated() const override;
    void SetFrame(int frame) override;
    bool Bind(qv_graph::QvgDevice* device, QV_SkinInstance* skin, const SSkinSubset* subset,
              int subsetIndex) override;
    void Render(qv_graph::QvgDevice* device, int mode) override;
    bool IsTransparent() const override;
    int GetTexCoordMode() const override;
    bool GetShadowInfo(int& blendMode, int32_t& texture, const SSkinSubset*& subset) const override;

    const SMtlStandardKey& GetValues() const { return m_values; }
    // Stage slots, -1 for none.
    enum : int { SLOT_BASE, SLOT_SPECULAR, SLOT_LAYER1, SLOT_LAYER1_MASK, SLOT_LAYER2, SLOT_LAYER2_MASK, SLOT_COUNT };
    int GetStageSlot(int slot) const { return m_aSlots[slot]; }
    // The shared pixel shader handle (0 before the first Bind or on failure);
    // made again when a material binds to another device.
    static uint32_t GetSharedPixelShader();
    // Forgets the shared pixel shader (a new device starts over).
    static void ResetSharedPixelShader();

private:
    QV_MtlStandard* Material() const;
    void AddTextureLayer(const std::string& colour, const std::string& mask, bool animated, int coordMode,
                         bool firstLayer, int combine, int& colourSlot, int& maskSlot);

    SMtlStandardKey m_values;
    int m_aSlots[SLOT_COUNT] = {-1, -1, -1, -1, -1, -1};
};

class QV_MtlInstBlend final : public QV_MtlInstance {
    QV_OBJECT_DECLARE(QV_MtlInstBlend)
public:
    void OnDataChange(int code, int index) override;
    bool IsTimeAnimated() const override;
    void Update(uint32_t ms) override;
    bool IsFrameAnimated() const override;
    void SetFrame(int frame) override;
    void Render(qv_graph::QvgDevice* device, int mode) override;
    bool IsTransparent() const override;
    int GetTexCoordMode() const override { return 0; }
    bool GetShadowInfo(int& blendMode, int32_t& texture, const SSkinSubset*& subset) const override;

    const SMtlBlendKey& GetValues() const { return m_values; }

private:
    QV_MtlBlend* Material() const;

    SMtlBlendKey m_values;
    int m_aStageOf[3] = {-1, -1, -1};   // second, base, mask texture stages
};

class QV_MtlLibInstance final : public QV_ObjectInst {
    QV_OBJECT_DECLARE(QV_MtlLibInstance)
public:
    ~QV_MtlLibInstance() override;
    void OnDataChange(int code, int index) override {
        (void)code;
        (void)index;
    }
    // Releases every material instance.
    void OnRelease() override;

    // One visible, bound material instance per subset whose material the
    // library has, in subset order; true.
    [[nodiscard]] bool Bind(qv_graph::QvgDevice* device, QV_SkinInstance* skin);
    void Update(uint32_t ms);
    void SetFrame(int frame);
    // The colour override of every material instance; set into them only when
    // it differs from the one set last (a creature sets it at each pass).
    void SetColorOverride(bool on, const float colour[4]);
    // Visible instances passing the mode filter (2 opaque, 1 transparent, 3
    // all), drawn when draw is set; answers how many passed.
    int RenderMaterials(qv_graph::QvgDevice* device, int mode, bool draw);
    bool NeedsNormals() const;
    QV_MtlInstance* GetMaterial(int index) const;
    QV_MtlInstance* FindMaterial(const char* name) const;
    int GetMaterialCount() const { return int(m_vecMaterials.size()); }
    void RenderShadow(qv_graph::QvgDevice* device);
    QV_MaterialLib* GetLibrary() const;

private:
    void ReleaseMaterials();

    std::vector<QV_MtlInstance*> m_vecMaterials;
    QV_SkinInstance* m_pSkin = nullptr;
    // The override last set into m_vecMaterials; none after the materials change.
    bool m_bOverrideSet = false;
    bool m_bOverrideOn = false;
    float m_aOverrideColour[4] = {0, 0, 0, 0};
};

// True when a material of that mode draws in the pass: 3 draws every
// material, 2 the opaque ones, 1 the transparent ones.
inline bool qvPassesRenderMode(int mode, bool transparent) { return mode == 3 || transparent != (mode == 2); }

}  // namespace qv_base
