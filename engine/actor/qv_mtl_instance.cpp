/*
 * Turns material data into device state and draws the subsets of one bound skin with it. Binding
 * the library instance finds a material for each subset by name and creates an instance, whose
 * OnDataChange loads the textures and lays out the texture stages. Update or SetFrame later
 * replaces the key values an instance holds, and Render turns those values into colours, texture
 * factor and stage matrices before drawing. Render relies on the stage slots recorded during
 * layout, so a change of material or device must pass through OnDataChange before the next draw.
 * Loaded textures stay with the instance's render state until DropTextures.
 */
#include "qv_mtl_instance.h"

#include "qv_file_path.h"
#include "qv_engine_actor.h"
#include "qv_log.h"
#include "qv_material.h"
#include "qv_skin_instance.h"

#include <cmath>
#include <cstring>

namespace qv_base {

using namespace qv_graph;

namespace {

// Zero stands for no shader. One handle serves all standard material instances.
uint32_t g_uSharedPixelShader = 0;
// Remembers the attempt rather than its success, so a device that could not create the shader is
// not asked again at every Bind.
bool g_bPixelShaderTried = false;
// The device the shared shader was made on: a handle of another (or of a
// destroyed and recreated) device means nothing to the current one.
const QvgDevice* g_pPixelShaderDevice = nullptr;

// Clamps and truncates: 0.5 gives 127.5 and so 127, while 1.0 and above give 255. The negated
// comparison also sends NaN to 0, which a plain test for values at or below zero would let through
// to the integer conversion.
uint32_t ToByte(float value) {
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 255.0f ? 255u : uint32_t(scaled);
}

// Alpha goes into the top byte, then red, green and blue. For example, (1, 0, 0, 0.5) packs to
// 0x7FFF0000.
uint32_t PackColour(float r, float g, float b, float a) {
    return (ToByte(a) << 24) | (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b);
}

// Leaves the texture, coordinate index, transform flag and third colour argument alone. Callers
// reset the stage first and set those members themselves.
void SetStage(QvgTextureStage& stage, int32_t colourOp, int32_t colourArg1, int32_t colourArg2, int32_t alphaOp,
              int32_t alphaArg1, int32_t alphaArg2, int32_t result) {
    stage.iColorOp = colourOp;
    stage.iColorArg1 = colourArg1;
    stage.iColorArg2 = colourArg2;
    stage.iAlphaOp = alphaOp;
    stage.iAlphaArg1 = alphaArg1;
    stage.iAlphaArg2 = alphaArg2;
    stage.iResultArg = result;
}

// Coordinate index of a layer's coordinate mode: 0 set 0, 1-3 set 1, then the
// three camera-space generators.
int32_t LayerCoordIndex(int mode) {
    switch (mode) {
    case 0: return 1;
    case 1:
    case 2:
    case 3: return 2;
    case 4: return QV_TEXCOORD_CAMERA_POSITION;
    case 5: return QV_TEXCOORD_CAMERA_NORMAL;
    case 6: return QV_TEXCOORD_CAMERA_REFLECTION;
    default: return 1;
    }
}

// A blend material's coordinate modes: 0 set 0, then the generators.
int32_t BlendCoordIndex(int mode) {
    switch (mode) {
    case 1: return QV_TEXCOORD_CAMERA_POSITION;
    case 2: return QV_TEXCOORD_CAMERA_NORMAL;
    case 3: return QV_TEXCOORD_CAMERA_REFLECTION;
    default: return 1;
    }
}

// The time step of an animated material: about 30 frames per second,
// looping, never reaching the last key's frame.
template <class Track>
bool StepFrame(const Track& track, uint32_t elapsed, int& frame) {
    if (track.GetKeyCount() == 0) return false;
    const uint32_t first = track.GetFirstFrame();
    const uint32_t last = track.GetLastFrame();
    if (first == last || last < first) return false;
    // With keys from frame 10 to 40, 500 ms give 500 / 33 = 15 and frame 25; 990 ms give 30, which
    // wraps to 0 and frame 10.
    frame = int(first + (elapsed / 33u) % (last - first));
    return true;
}

}  // namespace

// Builds scale x rotation x translation for row vectors, so a coordinate is scaled first, then
// turned, then moved. Scale and rotation both work about the texture centre (0.5, 0.5), which
// their third rows hold in place.
QvMatrix16 qvTexTransform2D(const STexTransform& t) {
    float m[9] = {1, 0, 0, 0, 1, 0, t.m_aTranslation[0], t.m_aTranslation[1], 1};
    // Multiplies from the left, so a matrix applied later in this function acts earlier on the
    // coordinate. The result is gathered in a separate array because m is read throughout the
    // product.
    auto multiply = [&m](const float a[9]) {   // m = a x m
        float out[9];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) out[r * 3 + c] = a[r * 3] * m[c] + a[r * 3 + 1] * m[3 + c] + a[r * 3 + 2] * m[6 + c];
        }
        for (int i = 0; i < 9; ++i) m[i] = out[i];
    };
    const float cs = std::cos(t.m_aRotation[0]);
    const float sn = std::sin(t.m_aRotation[0]);
    // The third row moves the centre back after the turn. At 90 degrees it is (1, 0), so (0.5,
    // 0.5) turns to (-0.5, 0.5) and returns to (0.5, 0.5).
    const float rotation[9] = {cs, sn, 0, -sn, cs, 0, (sn + 1 - cs) / 2, (1 - cs - sn) / 2, 1};
    multiply(rotation);
    const float su = t.m_aScale[0];
    const float sv = t.m_aScale[1];
    // With a scale of 2 the offset is -0.5: coordinate 0 becomes -0.5, 1 becomes 1.5 and 0.5
    // stays.
    const float scale[9] = {su, 0, 0, 0, sv, 0, (1 - su) / 2, (1 - sv) / 2, 1};
    multiply(scale);
    QvMatrix16 out;
    out.SetIdentity();
    for (int r = 0; r < 3; ++r) {
        // The 3x3 matrix fills the upper left corner, so the 2-D translation lands in the third
        // row rather than in the fourth, where a 3-D translation would be.
        for (int c = 0; c < 3; ++c) out.Set(r, c, m[r * 3 + c]);
    }
    return out;
}

// Used for camera-generated coordinates. Unlike the 2-D form it uses three components of
// translation and scale and does not centre on 0.5. Just the first rotation component counts, as a
// turn about Z.
QvMatrix16 qvTexTransform3D(const STexTransform& t) {
    QvMatrix16 out;
    out.SetIdentity();
    out.Translate(t.m_aTranslation[0], t.m_aTranslation[1], t.m_aTranslation[2]);
    out.Scale(t.m_aScale[0], t.m_aScale[1], t.m_aScale[2]);
    QvMatrix16 rotation;
    rotation.SetRotationZ(t.m_aRotation[0]);
    QvMatrix16 product;
    out.Multiply(product, rotation);
    return product;
}

// Decides whether anything beyond the base texture of a standard material is set up, and whether
// Render hands over animated matrices. A null device answers false, so callers need no check of
// their own.
bool qvDeviceHasTextureTransforms(const QvgDevice* device) {
    return device != nullptr && device->GetAbility().iMaxTextureBlendStages > 1 && device->IsStageUsable(1) != 0;
}

// The smaller of what the device offers and what the stage array can hold, so a count kept within
// it is also a valid bound for aStages.
int32_t qvDeviceStageLimit(const QvgDevice* device) {
    if (device == nullptr) return 0;
    const int32_t stages = device->GetAbility().iMaxTextureBlendStages;
    return stages < QVG_MAX_STAGES ? stages : QVG_MAX_STAGES;
}

// ---- Material instance base --------------------------------------------------

bool QV_MtlInstance::Bind(QvgDevice* device, QV_SkinInstance* skin, const SSkinSubset* subset, int subsetIndex) {
    m_pSkinInstance = skin;
    m_pSubset = subset;
    m_iSubsetIndex = subsetIndex;
    m_pDevice = device;
    OnDataChange(0, 0);
    return true;
}

void QV_MtlInstance::OnRelease() { DropTextures(); }

void QV_MtlInstance::DropTextures() {
    // The device gets the state while it still names its textures; clearing the handles first
    // would leave it nothing to release.
    if (m_pDevice != nullptr) m_pDevice->ReleaseShader(&m_renderState);
    // The state is rebuilt from nothing: no handle survives into it.
    for (QvgTextureStage& stage : m_renderState.aStages) stage.iTexture = 0;
    // With handles and count at zero a repeated call finds no texture left, so releasing after a
    // rebuild that loaded nothing does no harm.
    m_renderState.iStageCount = 0;
}

// Returns 0 for an empty name, a missing device or a path that qvIsSafeRelativePath rejects.
// Callers still set up the stage for a named texture, so the layout depends on the names in the
// material, not on whether loading succeeded.
int32_t QV_MtlInstance::LoadTexture(const std::string& name) {
    if (name.empty() || m_pDevice == nullptr || !qvIsSafeRelativePath(name.c_str())) return 0;
    const QvEngineActor* engine = QvEngineActor::GetInstance();
    // The engine's texture level applies to all materials; 1 is used when no engine exists.
    const int32_t level = engine != nullptr ? engine->m_iTextureLevel : 1;
    return m_pDevice->CreateTexture(name.c_str(), 0, true, level, 0, true);
}

// The skin's fade multiplies the material's own opacity: 0.5 and 0.5 give 0.25. Without a skin the
// material's value stands alone.
float QV_MtlInstance::GetAlpha() const {
    return (m_pSkinInstance != nullptr ? m_pSkinInstance->GetAlpha() : 1.0f) * m_fAlpha;
}

// The offset is added to the emissive colour in ApplyMaterialColours and takes effect at the next
// draw.
void QV_MtlInstance::SetColorOffset(const float offset[4]) {
    for (int i = 0; i < 4; ++i) m_aColorOffset[i] = offset[i];
}

// The colour is stored even when the override is switched off. While it is on, the standard
// material's Render uses it for all four colours, and the colour offset plays no part.
void QV_MtlInstance::SetColorOverride(bool on, const float colour[4]) {
    m_bOverride = on;
    for (int i = 0; i < 4; ++i) m_aOverrideColour[i] = colour[i];
}

QV_Material* QV_MtlInstance::GetMaterial() const { return dynamic_cast<QV_Material*>(m_pData); }

// The pointer refers to the material's own string, so it lasts no longer than that string stays
// unchanged. Without a material the name is empty, never null.
const char* QV_MtlInstance::GetName() const {
    const QV_Material* material = GetMaterial();
    return material != nullptr ? material->m_strName.c_str() : "";
}

void QV_MtlInstance::ApplyMaterialColours(QvgDevice* device, const SColorBlock& c) {
    const float* o = m_aColorOffset;
    const QvVector4 diffuse(c.m_aDiffuse[0], c.m_aDiffuse[1], c.m_aDiffuse[2], c.m_aDiffuse[3]);
    const QvVector4 ambient(c.m_aAmbient[0], c.m_aAmbient[1], c.m_aAmbient[2], c.m_aAmbient[3]);
    const QvVector4 specular(c.m_aSpecular[0], c.m_aSpecular[1], c.m_aSpecular[2], c.m_aSpecular[3]);
    const QvVector4 emissive(c.m_aEmissive[0] + o[0], c.m_aEmissive[1] + o[1], c.m_aEmissive[2] + o[2],
                             c.m_aEmissive[3] + o[3]);
    device->SetMaterialRGBA(diffuse, ambient, specular, emissive, c.m_fPower);
}

// Writes the matrix into the render state only; the device receives it when DrawSubset sets that
// state. Whether the stage uses it was decided by bTransform during layout.
void QV_MtlInstance::SetStageTransform(QvgDevice* device, int stage, const STexTransform& transform, bool threeD) {
    if (stage < 0 || stage >= QVG_MAX_STAGES) return;
    QvgTextureStage& s = m_renderState.aStages[stage];
    s.matrix = threeD ? qvTexTransform3D(transform) : qvTexTransform2D(transform);
    (void)device;
}

// Render must have checked the skin and the subset, since both are used here without a test.
// Incomplete triples are not counted: 7 indices make 2 triangles.
void QV_MtlInstance::DrawSubset(QvgDevice* device) {
    const int32_t indices = int32_t(m_pSubset->m_vecIndices.size());
    const int32_t triangles = indices / 3;
    if (QvEngineActor* engine = QvEngineActor::GetInstance()) {
        engine->GetStatistics()->m_iActorTriangles += triangles;
        engine->GetStatistics()->m_iSkinTriangles += triangles;
    }
    device->SetShader(&m_renderState);
    // An empty subset skips the draw but still runs SetShader and EndShader as a pair.
    if (triangles > 0) m_pSkinInstance->DrawSubset(device, m_iSubsetIndex);
    device->EndShader(&m_renderState);
}

// ---- Standard material ---------------------------------------------------------

const char* const QV_MtlInstStandard::PIXEL_SHADER_TEXT =
    "ps.1.0\ntex t0\ntex t1\nmul r0, v0, t0\nmul r1, v1, t1\nadd r0, r0, r1\n";

uint32_t QV_MtlInstStandard::GetSharedPixelShader() { return g_uSharedPixelShader; }

// Forgets the handle without asking a device to destroy it. The next Bind with a device then
// creates the shader again, even if the new device has the address of the old one.
void QV_MtlInstStandard::ResetSharedPixelShader() {
    g_uSharedPixelShader = 0;
    g_bPixelShaderTried = false;
    g_pPixelShaderDevice = nullptr;
}

QV_MtlStandard* QV_MtlInstStandard::Material() const { return dynamic_cast<QV_MtlStandard*>(m_pData); }

bool QV_MtlInstStandard::Bind(QvgDevice* device, QV_SkinInstance* skin, const SSkinSubset* subset, int subsetIndex) {
    // One attempt per device: binding a second instance to the same device reuses the handle or
    // the remembered failure, while another device causes a new attempt.
    if (device != nullptr && (!g_bPixelShaderTried || g_pPixelShaderDevice != device)) {
        g_bPixelShaderTried = true;
        g_pPixelShaderDevice = device;
        g_uSharedPixelShader = device->CreatePixelShader(PIXEL_SHADER_TEXT);
    }
    return QV_MtlInstance::Bind(device, skin, subset, subsetIndex);
}

// Rebuilds the whole stage layout from the material. The order is base, specular, layer 1, layer
// 2; each part takes the next free stage and records it in m_aSlots, where -1 means that the part
// is not drawn.
void QV_MtlInstStandard::OnDataChange(int code, int index) {
    (void)code;
    (void)index;
    // Cleared before the early returns below, so that Render can't use a slot from the former
    // layout.
    for (int& slot : m_aSlots) slot = -1;
    DropTextures();
    QV_MtlStandard* material = Material();
    if (material == nullptr) return;
    // The instance works on its own copy, which animation overwrites. Other instances of the same
    // material keep their own values.
    m_values = material->m_baseValue;
    // The pass filter asks IsTransparent before the first draw: the alpha
    // follows the values from the start, not only from the first draw on.
    m_fAlpha = m_values.m_color.m_fOpacity;
    m_renderState.bTwoSided = material->m_byTwoSided != 0;
    m_renderState.bAlphaTest = false;
    m_renderState.bAlphaBlend = false;
    m_renderState.iStageCount = 0;
    QvgDevice* device = m_pDevice;
    if (device == nullptr) return;

    if (!material->m_strBaseTexture.empty()) {
        QvgTextureStage& stage = m_renderState.aStages[0];
        // Stages are reused between layouts, so each one starts from defaults; otherwise an old
        // coordinate index or transform flag would survive.
        stage = QvgTextureStage{};
        stage.bTransform = material->m_byBaseCoordAnim != 0;
        stage.iTexture = LoadTexture(material->m_strBaseTexture);
        // In modes 1 and 2 the texture's alpha is multiplied by the factor's alpha. In the other
        // modes the factor alone decides, and the texture's alpha channel has no effect.
        const bool textureAlpha = material->m_byBlendMode == 1 || material->m_byBlendMode == 2;
        SetStage(stage, QVGTOP_MODULATE, QVGTA_DIFFUSE, QVGTA_TEXTURE, textureAlpha ? QVGTOP_MODULATE : QVGTOP_SELECTARG1,
                 textureAlpha ? QVGTA_TEXTURE : QVGTA_TFACTOR, QVGTA_TFACTOR, QVGTA_CURRENT);
        m_aSlots[SLOT_BASE] = 0;
        m_renderState.iStageCount = 1;
    }
    // With a single usable stage the material is reduced to its base texture.
    if (!qvDeviceHasTextureTransforms(device)) return;
    if (material->m_bySpecularMode == 2 && !material->m_strSpecularTexture.empty()) {
        // Leaving the function here also skips both layers, which could not fit either once the
        // limit is reached.
        if (m_renderState.iStageCount >= qvDeviceStageLimit(device)) return;
        const int index = m_renderState.iStageCount;
        QvgTextureStage& stage = m_renderState.aStages[index];
        stage = QvgTextureStage{};
        stage.iTexture = LoadTexture(material->m_strSpecularTexture);
        SetStage(stage, QVGTOP_MULTIPLYADD, QVGTA_SPECULAR, QVGTA_TEXTURE, QVGTOP_SELECTARG1, QVGTA_CURRENT,
                 QVGTA_DIFFUSE, QVGTA_CURRENT);
        // Multiply-add has a third operand that SetStage doesn't take. It is the colour so far, so
        // the specular light times its texture is added on top of the base.
        stage.iColorArg0 = QVGTA_CURRENT;
        stage.iTexCoordIndex = 1;
        m_aSlots[SLOT_SPECULAR] = index;
        m_renderState.iStageCount = index + 1;
    }
    // Layer 1 goes first and so has priority when the stages do not suffice for both.
    AddTextureLayer(material->m_strLayer1Texture, material->m_strLayer1MaskTexture, material->m_byLayer1CoordAnim != 0,
                    material->m_byLayer1CoordMode, true, material->m_iLayer1Combine, m_aSlots[SLOT_LAYER1],
                    m_aSlots[SLOT_LAYER1_MASK]);
    AddTextureLayer(material->m_strLayer2Texture, material->m_strLayer2MaskTexture, material->m_byLayer2CoordAnim != 0,
                    material->m_byLayer2CoordMode, false, material->m_iLayer2Combine, m_aSlots[SLOT_LAYER2],
                    m_aSlots[SLOT_LAYER2_MASK]);
}

// A layer is built in the temporary register while the current colour waits: the colour stage
// writes it, the mask multiplies it, and a last stage combines it with the current colour. Current
// alpha passes through unchanged, so layers do not affect transparency.
void QV_MtlInstStandard::AddTextureLayer(const std::string& colour, const std::string& mask, bool animated,
                                         int coordMode, bool firstLayer, int combine, int& colourSlot, int& maskSlot) {
    if (!qvDeviceHasTextureTransforms(m_pDevice)) return;
    const int needed = int(!colour.empty()) + int(!mask.empty());
    if (needed == 0) return;
    // The combine stage comes on top of the texture stages.
    if (m_renderState.iStageCount + needed + 1 > qvDeviceStageLimit(m_pDevice)) return;
    int index = m_renderState.iStageCount;
    if (!colour.empty()) {
        QvgTextureStage& stage = m_renderState.aStages[index];
        stage = QvgTextureStage{};
        stage.bTransform = animated;
        stage.iTexture = LoadTexture(colour);
        // The texture factor tints the first layer only; the second enters with its texture colour
        // as it is.
        if (firstLayer) {
            SetStage(stage, QVGTOP_MODULATE, QVGTA_TEXTURE, QVGTA_TFACTOR, QVGTOP_SELECTARG1, QVGTA_CURRENT,
                     QVGTA_DIFFUSE, QVGTA_TEMP);
        } else {
            SetStage(stage, QVGTOP_SELECTARG1, QVGTA_TEXTURE, QVGTA_DIFFUSE, QVGTOP_SELECTARG1, QVGTA_CURRENT,
                     QVGTA_DIFFUSE, QVGTA_TEMP);
        }
        stage.iTexCoordIndex = LayerCoordIndex(coordMode);
        colourSlot = index++;
    }
    if (!mask.empty()) {
        QvgTextureStage& stage = m_renderState.aStages[index];
        stage = QvgTextureStage{};
        stage.iTexture = LoadTexture(mask);
        SetStage(stage, QVGTOP_MODULATE, QVGTA_TEMP, QVGTA_TEXTURE, QVGTOP_SELECTARG1, QVGTA_CURRENT, QVGTA_DIFFUSE,
                 QVGTA_TEMP);
        stage.iTexCoordIndex = 1;
        maskSlot = index++;
    }
    // Combine values other than 4, 5 and 6 add, including the default of 3.
    int32_t op = QVGTOP_ADD;
    if (combine == 4) op = QVGTOP_SUBTRACT;
    if (combine == 5) op = QVGTOP_MODULATE;
    if (combine == 6) op = QVGTOP_MODULATE2X;
    QvgTextureStage& stage = m_renderState.aStages[index];
    stage = QvgTextureStage{};
    SetStage(stage, op, QVGTA_CURRENT, QVGTA_TEMP, QVGTOP_SELECTARG1, QVGTA_CURRENT, QVGTA_DIFFUSE, QVGTA_CURRENT);
    m_renderState.iStageCount = index + 1;
}

// This and IsFrameAnimated exclude each other through one flag, and the library instance uses them
// to choose between Update and SetFrame. A material without keys is neither.
bool QV_MtlInstStandard::IsTimeAnimated() const {
    const QV_MtlStandard* m = Material();
    return m != nullptr && m->m_byFrameAnimated == 0 && m->m_track.GetKeyCount() > 0;
}

bool QV_MtlInstStandard::IsFrameAnimated() const {
    const QV_MtlStandard* m = Material();
    return m != nullptr && m->m_byFrameAnimated != 0 && m->m_track.GetKeyCount() > 0;
}

// The clock runs on even when there is no frame to show. The frame comes from the total time, so
// rounding errors of single steps do not add up.
void QV_MtlInstStandard::Update(uint32_t ms) {
    m_uElapsed += ms;
    const QV_MtlStandard* m = Material();
    int frame = 0;
    if (m != nullptr && StepFrame(m->m_track, m_uElapsed, frame)) SetFrame(frame);
}

// Negative frames are ignored. The key is read into a local value first, so the former values stay
// in place when the track yields none.
void QV_MtlInstStandard::SetFrame(int frame) {
    const QV_MtlStandard* m = Material();
    if (m == nullptr || frame < 0) return;
    SMtlStandardKey value;
    if (m->m_track.GetValue(uint32_t(frame), value)) {
        m_values = value;
        m_fAlpha = m_values.m_color.m_fOpacity;
    }
}

// Layer modes 4 to 6 give 0 because the stage generates those coordinates itself, as
// LayerCoordIndex shows. Without a layer 1 texture the mode has no use.
int QV_MtlInstStandard::GetTexCoordMode() const {
    const QV_MtlStandard* m = Material();
    if (m == nullptr || m->m_strLayer1Texture.empty()) return 0;
    const int mode = m->m_byLayer1CoordMode;
    return mode >= 1 && mode <= 3 ? mode : 0;
}

// Decides in which pass the material is drawn. Blend modes 2 to 6 always count as transparent;
// otherwise the alpha must differ from 1 by at least 0.05, so 0.97 stays opaque and 0.9 does not.
// The skin's fade is part of that alpha and can move a material from one pass to the other.
bool QV_MtlInstStandard::IsTransparent() const {
    const QV_MtlStandard* m = Material();
    const int blend = m != nullptr ? m->m_byBlendMode : 0;
    if (blend >= 2 && blend <= 6) return true;
    return std::fabs(GetAlpha() - 1.0f) >= 0.05f;
}

// Reports the handle in stage 0, or 0 when no stage was laid out. The handle is lent and remains
// with this instance.
bool QV_MtlInstStandard::GetShadowInfo(int& blendMode, int32_t& texture, const SSkinSubset*& subset) const {
    const QV_MtlStandard* m = Material();
    blendMode = m != nullptr ? m->m_byBlendMode : 0;
    texture = m_renderState.iStageCount > 0 ? m_renderState.aStages[0].iTexture : 0;
    subset = m_pSubset;
    return true;
}

// Device states are set up first, then the subset is drawn, then the switched states are undone in
// the lines after DrawSubset. The early returns come before the first state change, so they leave
// nothing to undo.
void QV_MtlInstStandard::Render(QvgDevice* device, int mode) {
    (void)mode;
    const QV_MtlStandard* m = Material();
    if (device == nullptr || m == nullptr || m_pSkinInstance == nullptr || m_pSubset == nullptr) return;
    if (m_pSkinInstance->GetVertices().empty() || !m_pSkinInstance->IsSubsetDrawable(size_t(m_iSubsetIndex))) return;
    // Refreshed before GetAlpha and IsTransparent are called below, as both read m_fAlpha.
    m_fAlpha = m_values.m_color.m_fOpacity;
    uint32_t savedAmbient = 0;
    if (m_bOverride) {
        // The ambient state is read before the override and written back after the draw, so a
        // change made in between ends with this subset.
        savedAmbient = device->GetRenderState(QVGRS_AMBIENT);
        const QvVector4 c(m_aOverrideColour[0], m_aOverrideColour[1], m_aOverrideColour[2], m_aOverrideColour[3]);
        device->SetMaterialRGBA(c, c, c, c, m_values.m_color.m_fPower);
    } else {
        ApplyMaterialColours(device, m_values.m_color);
    }
    const bool specular = m->m_bySpecularMode != 0;
    if (specular) device->SetRenderState(QVGRS_SPECULARENABLE, 1);
    const float alpha = GetAlpha();
    // The colour part tints layer 1, and the alpha part carries the combined opacity that the base
    // stage reads as its factor.
    m_renderState.dwTextureFactor =
        PackColour(m_values.m_aTexFactor[0], m_values.m_aTexFactor[1], m_values.m_aTexFactor[2], alpha);
    const bool transparent = IsTransparent();
    if (transparent) {
        m_renderState.bAlphaBlend = true;
        device->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    }
    // Must follow the transparent case, because it overrules it: a mode 0 material faded to 0.5
    // blends but still writes depth, while mode 2 leaves depth writing off until after the draw.
    if (m->m_byBlendMode == 0 || m->m_byBlendMode == 1) device->SetRenderState(QVGRS_ZWRITEENABLE, 1);
    // Ordinary alpha blending is the starting point. It is set before qvApplyBlendMode so that
    // this call has the last word for the mode.
    m_renderState.iSrcBlend = QVGBLEND_SRCALPHA;
    m_renderState.iDestBlend = QVGBLEND_INVSRCALPHA;
    qvApplyBlendMode(m->m_byBlendMode, m_renderState, device, alpha);

    if (qvDeviceHasTextureTransforms(device)) {
        if (m_aSlots[SLOT_BASE] >= 0 && m->m_byBaseCoordAnim != 0) {
            SetStageTransform(device, m_aSlots[SLOT_BASE], m_values.m_base, false);
        }
        if (m_aSlots[SLOT_SPECULAR] >= 0) m_renderState.aStages[m_aSlots[SLOT_SPECULAR]].iTexCoordIndex = 1;
        if (m_aSlots[SLOT_LAYER1] >= 0 && m->m_byLayer1CoordAnim != 0) {
            // Coordinate modes from 4 up are generated in camera space and take the 3-D matrix;
            // the lower ones are plain texture coordinates.
            SetStageTransform(device, m_aSlots[SLOT_LAYER1], m_values.m_layer1, m->m_byLayer1CoordMode >= 4);
        }
        if (m_aSlots[SLOT_LAYER2] >= 0 && m->m_byLayer2CoordAnim != 0) {
            SetStageTransform(device, m_aSlots[SLOT_LAYER2], m_values.m_layer2, m->m_byLayer2CoordMode >= 4);
        }
    }
    if (m_pSkinInstance->HasColorSource()) {
        device->SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, 0);
        device->SetRenderState(QVGRS_AMBIENTMATERIALSOURCE, 0);
        device->SetRenderState(QVGRS_EMISSIVEMATERIALSOURCE, 1);
    }
    const QvgAbility& ability = device->GetAbility();
    bool shader = false;
    // The shader adds two products, stage 0 with the first vertex colour and stage 1 with the
    // second, and samples nothing else. It therefore fits only a base plus specular layout without
    // layers or masks, and only on the device that created it.
    if (ability.bPixelShader && ability.wPixelShaderMajor >= 1 && g_uSharedPixelShader != 0 &&
        g_pPixelShaderDevice == device &&
        m_aSlots[SLOT_BASE] >= 0 && m_aSlots[SLOT_SPECULAR] >= 0 && m_aSlots[SLOT_LAYER1] < 0 &&
        m_aSlots[SLOT_LAYER1_MASK] < 0 && m_aSlots[SLOT_LAYER2] < 0 && m_aSlots[SLOT_LAYER2_MASK] < 0) {
        shader = device->SetPixelShader(g_uSharedPixelShader);
    }
    DrawSubset(device);
    // Takes the same mode as qvApplyBlendMode above; the two calls form a pair around the draw.
    qvRestoreBlendMode(m->m_byBlendMode, m_renderState, device);
    if (m_bOverride) device->SetRenderState(QVGRS_AMBIENT, savedAmbient);
    if (transparent) {
        // The render state outlives this call. Left set, the flag would make a later opaque draw
        // blend as well.
        m_renderState.bAlphaBlend = false;
        device->SetRenderState(QVGRS_ZWRITEENABLE, 1);
    }
    if (specular) device->SetRenderState(QVGRS_SPECULARENABLE, 0);
    // Unset only if setting it succeeded, so that the next material draws through its texture
    // stages again.
    if (shader) device->SetPixelShader(0);
}

// ---- Blend material --------------------------------------------------------------

QV_MtlBlend* QV_MtlInstBlend::Material() const { return dynamic_cast<QV_MtlBlend*>(m_pData); }

// Lays out up to four stages: the second texture into the temporary register, the base into the
// current colour, the mask stage combining the two, and a last stage for the lighting. m_aStageOf
// records the stages in the order second, base, mask.
void QV_MtlInstBlend::OnDataChange(int code, int index) {
    (void)code;
    (void)index;
    DropTextures();
    for (int& stage : m_aStageOf) stage = -1;
    QV_MtlBlend* material = Material();
    if (material == nullptr) return;
    m_values = material->m_baseValue;
    // The pass filter asks IsTransparent before the first draw: the alpha
    // follows the values from the start, not only from the first draw on.
    m_fAlpha = m_values.m_color.m_fOpacity;
    m_renderState.bTwoSided = material->m_render.m_byTwoSided != 0;
    m_renderState.iStageCount = 0;
    if (m_pDevice == nullptr) return;
    int count = 0;
    {
        // This stage exists even without a second texture, because the mask stage reads the
        // temporary register and needs a value there.
        QvgTextureStage& stage = m_renderState.aStages[count];
        stage = QvgTextureStage{};
        stage.bTransform = material->m_bySecondCoordAnim != 0;
        stage.iTexture = LoadTexture(material->m_strSecondTexture);
        if (stage.iTexture != 0 || !material->m_strSecondTexture.empty()) {
            SetStage(stage, QVGTOP_SELECTARG1, QVGTA_TEXTURE, QVGTA_DIFFUSE, QVGTOP_SELECTARG1, QVGTA_TFACTOR,
                     QVGTA_DIFFUSE, QVGTA_TEMP);
            m_aStageOf[0] = count;
        } else {
            // Without a texture the register takes the texture factor, whose colour part is the
            // blend weight. The slot stays -1, so Render sets no matrix for it.
            SetStage(stage, QVGTOP_SELECTARG1, QVGTA_TFACTOR, QVGTA_DIFFUSE, QVGTOP_SELECTARG1, QVGTA_TFACTOR,
                     QVGTA_DIFFUSE, QVGTA_TEMP);
        }
        stage.iTexCoordIndex = BlendCoordIndex(material->m_iSecondCoordMode);
        ++count;
    }
    if (!material->m_strBaseTexture.empty()) {
        QvgTextureStage& stage = m_renderState.aStages[count];
        stage = QvgTextureStage{};
        stage.bTransform = material->m_byBaseCoordAnim != 0;
        stage.iTexture = LoadTexture(material->m_strBaseTexture);
        // The texture's alpha counts in all modes but 0, a wider rule than the standard material's
        // modes 1 and 2.
        const bool textureAlpha = material->m_render.m_iBlendMode != 0;
        SetStage(stage, QVGTOP_SELECTARG1, QVGTA_TEXTURE, QVGTA_DIFFUSE,
                 textureAlpha ? QVGTOP_MODULATE : QVGTOP_SELECTARG1, textureAlpha ? QVGTA_TEXTURE : QVGTA_TFACTOR,
                 QVGTA_TFACTOR, QVGTA_CURRENT);
        stage.iTexCoordIndex = BlendCoordIndex(material->m_iBaseCoordMode);
        m_aStageOf[1] = count++;
    }
    // One entry is kept free for the lighting stage that follows.
    if (!material->m_strMaskTexture.empty() && count < QVG_MAX_STAGES - 1) {
        QvgTextureStage& stage = m_renderState.aStages[count];
        stage = QvgTextureStage{};
        stage.bTransform = material->m_byMaskCoordAnim != 0;
        stage.iTexture = LoadTexture(material->m_strMaskTexture);
        SetStage(stage, QVGTOP_LERP, QVGTA_CURRENT, QVGTA_TEXTURE, QVGTOP_SELECTARG1, QVGTA_CURRENT, QVGTA_DIFFUSE,
                 QVGTA_CURRENT);
        // The temporary register filled by stage 0 is the third operand of the interpolation,
        // besides the current colour and the mask texture.
        stage.iColorArg0 = QVGTA_TEMP;
        stage.iTexCoordIndex = BlendCoordIndex(material->m_iMaskCoordMode);
        m_aStageOf[2] = count++;
    }
    // The stages before this one ignore the diffuse light; multiplying here applies it once to the
    // finished mix. With all three textures this is stage 3 and the count is 4; with none it is
    // stage 1 and the count 2.
    QvgTextureStage& last = m_renderState.aStages[count];
    last = QvgTextureStage{};
    SetStage(last, QVGTOP_MODULATE, QVGTA_CURRENT, QVGTA_DIFFUSE, QVGTOP_SELECTARG1, QVGTA_CURRENT, QVGTA_DIFFUSE,
             QVGTA_CURRENT);
    m_renderState.iStageCount = count + 1;
}

bool QV_MtlInstBlend::IsTimeAnimated() const {
    const QV_MtlBlend* m = Material();
    return m != nullptr && m->m_byFrameAnimated == 0 && m->m_track.GetKeyCount() > 0;
}

bool QV_MtlInstBlend::IsFrameAnimated() const {
    const QV_MtlBlend* m = Material();
    return m != nullptr && m->m_byFrameAnimated != 0 && m->m_track.GetKeyCount() > 0;
}

void QV_MtlInstBlend::Update(uint32_t ms) {
    m_uElapsed += ms;
    const QV_MtlBlend* m = Material();
    int frame = 0;
    if (m != nullptr && StepFrame(m->m_track, m_uElapsed, frame)) SetFrame(frame);
}

// As with the standard material, a negative frame or a track without a value keeps what was shown
// before.
void QV_MtlInstBlend::SetFrame(int frame) {
    const QV_MtlBlend* m = Material();
    if (m == nullptr || frame < 0) return;
    SMtlBlendKey value;
    if (m->m_track.GetValue(uint32_t(frame), value)) {
        m_values = value;
        m_fAlpha = m_values.m_color.m_fOpacity;
    }
}

bool QV_MtlInstBlend::IsTransparent() const {
    const QV_MtlBlend* m = Material();
    const int blend = m != nullptr ? m->m_render.m_iBlendMode : 0;
    if (blend >= 2 && blend <= 6) return true;
    return std::fabs(GetAlpha() - 1.0f) >= 0.05f;
}

bool QV_MtlInstBlend::GetShadowInfo(int& blendMode, int32_t& texture, const SSkinSubset*& subset) const {
    const QV_MtlBlend* m = Material();
    blendMode = m != nullptr ? m->m_render.m_iBlendMode : 0;
    texture = m_renderState.iStageCount > 0 ? m_renderState.aStages[0].iTexture : 0;
    subset = m_pSubset;
    return true;
}

// Follows the standard material's sequence without its specular state, colour override and pixel
// shader.
void QV_MtlInstBlend::Render(QvgDevice* device, int mode) {
    (void)mode;
    const QV_MtlBlend* m = Material();
    if (device == nullptr || m == nullptr || m_pSkinInstance == nullptr || m_pSubset == nullptr) return;
    if (m_pSkinInstance->GetVertices().empty() || !m_pSkinInstance->IsSubsetDrawable(size_t(m_iSubsetIndex))) return;
    m_fAlpha = m_values.m_color.m_fOpacity;
    ApplyMaterialColours(device, m_values.m_color);
    const float alpha = GetAlpha();
    const float w = m_values.m_fBlendWeight;
    // The weight fills red, green and blue alike, so 0.5 with full alpha gives 0xFF7F7F7F.
    m_renderState.dwTextureFactor = PackColour(w, w, w, alpha);
    const bool transparent = IsTransparent();
    const int blend = m->m_render.m_iBlendMode;
    if (transparent) {
        m_renderState.bAlphaBlend = true;
        device->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    }
    // Comes after the transparent case for the same reason as in the standard material: modes 0
    // and 1 write depth even while fading.
    if (blend == 0 || blend == 1) device->SetRenderState(QVGRS_ZWRITEENABLE, 1);
    qvApplyBlendMode(blend, m_renderState, device, alpha);
    if (qvDeviceHasTextureTransforms(device)) {
        // The 2-D or 3-D choice follows the stage-0 texture's mode for all three.
        const bool threeD = m->m_iSecondCoordMode != 0;
        // The key stores its layers as base, mask, second, but m_aStageOf starts with the second
        // texture. This table and the flags below put them into stage order, and all three lists
        // must keep the same order.
        const STexTransform* transforms[3] = {&m_values.m_aLayers[2].m_transform, &m_values.m_aLayers[0].m_transform,
                                              &m_values.m_aLayers[1].m_transform};
        const bool animated[3] = {m->m_bySecondCoordAnim != 0, m->m_byBaseCoordAnim != 0, m->m_byMaskCoordAnim != 0};
        for (int i = 0; i < 3; ++i) {
            if (m_aStageOf[i] >= 0 && animated[i]) SetStageTransform(device, m_aStageOf[i], *transforms[i], threeD);
        }
    }
    if (m_pSkinInstance->HasColorSource()) {
        device->SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, 0);
        device->SetRenderState(QVGRS_AMBIENTMATERIALSOURCE, 0);
        device->SetRenderState(QVGRS_EMISSIVEMATERIALSOURCE, 1);
    }
    DrawSubset(device);
    qvRestoreBlendMode(blend, m_renderState, device);
    if (transparent) {
        m_renderState.bAlphaBlend = false;
        device->SetRenderState(QVGRS_ZWRITEENABLE, 1);
    }
}

// ---- Library instance ------------------------------------------------------------

QV_MtlLibInstance::~QV_MtlLibInstance() { ReleaseMaterials(); }

QV_MaterialLib* QV_MtlLibInstance::GetLibrary() const { return dynamic_cast<QV_MaterialLib*>(m_pData); }

void QV_MtlLibInstance::OnRelease() { ReleaseMaterials(); }

// With an engine, the engine disposes of the instances. Without one the same work is done by hand:
// textures first, then the entry in the data's instance list, so that the data keeps no pointer to
// a deleted object.
void QV_MtlLibInstance::ReleaseMaterials() {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    for (QV_MtlInstance* material : m_vecMaterials) {
        if (engine != nullptr) {
            engine->ReleaseInstance(material);
        } else {
            material->OnRelease();
            if (material->m_pData != nullptr) material->m_pData->RemoveInstance(material);
            delete material;
        }
    }
    m_vecMaterials.clear();
    // New instances start without the override, so the remembered one must not suppress the next
    // SetColorOverride.
    m_bOverrideSet = false;
}

// Passes the override on only when it differs from the last one, so calling it every frame is
// cheap. The remembered values describe the current instances and are discarded with them.
void QV_MtlLibInstance::SetColorOverride(bool on, const float colour[4]) {
    // Compared bit for bit: what the materials hold is exactly what was asked.
    if (m_bOverrideSet && m_bOverrideOn == on && std::memcmp(m_aOverrideColour, colour, sizeof m_aOverrideColour) == 0)
        return;
    for (QV_MtlInstance* material : m_vecMaterials) material->SetColorOverride(on, colour);
    m_bOverrideSet = true;
    m_bOverrideOn = on;
    std::memcpy(m_aOverrideColour, colour, sizeof m_aOverrideColour);
}

// Replaces all instances. A missing library, skin or engine is not a failure: the result is true
// with an empty list, and nothing is drawn.
bool QV_MtlLibInstance::Bind(QvgDevice* device, QV_SkinInstance* skin) {
    ReleaseMaterials();
    m_pSkin = skin;
    QV_MaterialLib* library = GetLibrary();
    QV_Skin* data = skin != nullptr ? skin->GetSkin() : nullptr;
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (library == nullptr || data == nullptr || engine == nullptr) return true;
    for (size_t i = 0; i < data->m_vecSubsets.size(); ++i) {
        const SSkinSubset& subset = data->m_vecSubsets[i];
        QV_Material* material = library->FindMaterial(subset.m_strMaterial.c_str());
        // Subsets without a known material are skipped, so a position in m_vecMaterials is not a
        // subset index. If the second of three subsets has none, instances 0 and 1 belong to
        // subsets 0 and 2. Subsets naming the same material get an instance each.
        if (material == nullptr) continue;
        auto* instance = dynamic_cast<QV_MtlInstance*>(engine->CreateInstanceFromData(4, material));
        if (instance == nullptr) continue;
        instance->SetVisible(true);
        (void)instance->Bind(device, skin, &subset, int(i));
        m_vecMaterials.push_back(instance);
    }
    return true;
}

void QV_MtlLibInstance::Update(uint32_t ms) {
    for (QV_MtlInstance* material : m_vecMaterials) {
        // The check belongs here because Update itself does not look at the flag; without it, a
        // material driven by the actor's frame would also run on the clock.
        if (material->IsTimeAnimated()) material->Update(ms);
    }
}

void QV_MtlLibInstance::SetFrame(int frame) {
    for (QV_MtlInstance* material : m_vecMaterials) {
        // The counterpart of the check in Update: clock-driven materials ignore the frame given
        // from outside.
        if (material->IsFrameAnimated()) material->SetFrame(frame);
    }
}

// Returns how many visible materials belong to the pass. With draw false it only counts, which
// tells a caller whether the pass is needed. A counted material may still draw nothing if its
// Render returns early.
int QV_MtlLibInstance::RenderMaterials(QvgDevice* device, int mode, bool draw) {
    int passed = 0;
    for (QV_MtlInstance* material : m_vecMaterials) {
        if (!material->IsVisible() || !qvPassesRenderMode(mode, material->IsTransparent())) continue;
        ++passed;
        if (draw) material->Render(device, mode);
    }
    return passed;
}

bool QV_MtlLibInstance::NeedsNormals() const {
    for (const QV_MtlInstance* material : m_vecMaterials) {
        if (material->NeedsNormals()) return true;
    }
    return false;
}

QV_MtlInstance* QV_MtlLibInstance::GetMaterial(int index) const {
    return index >= 0 && size_t(index) < m_vecMaterials.size() ? m_vecMaterials[size_t(index)] : nullptr;
}

// Returns the first match. When several subsets share a material, the later instances of that name
// are not reached this way.
QV_MtlInstance* QV_MtlLibInstance::FindMaterial(const char* name) const {
    if (name == nullptr) return nullptr;
    for (QV_MtlInstance* material : m_vecMaterials) {
        if (std::string(material->GetName()) == name) return material;
    }
    return nullptr;
}

// Draws the subsets in a flat colour with a render state of its own, so the materials' states stay
// as Render left them. The vertex bytes are built once and shared by all subsets.
void QV_MtlLibInstance::RenderShadow(QvgDevice* device) {
    if (device == nullptr || m_pSkin == nullptr || m_pSkin->GetVertices().empty()) return;
    const std::vector<uint8_t> vertices = m_pSkin->BuildVertexBytes(-1);
    device->SetVertexFormat(QV_SKIN_FVF);
    const int32_t vertexCount = int32_t(m_pSkin->GetVertices().size());
    for (QV_MtlInstance* material : m_vecMaterials) {
        int blend = 0;
        int32_t texture = 0;
        const SSkinSubset* subset = nullptr;
        if (!material->IsVisible() || !material->GetShadowInfo(blend, texture, subset)) continue;
        if (subset == nullptr || !m_pSkin->IsSubsetDrawable(size_t(material->GetSubsetIndex()))) continue;
        // Materials with blend mode 3 or 4 cast no shadow.
        if (blend == 3 || blend == 4) continue;
        QvgRenderState state;
        state.iStageCount = 1;
        // Full alpha with 0x7F in each colour channel, in the byte order PackColour uses.
        state.dwTextureFactor = 0xFF7F7F7Fu;
        QvgTextureStage& stage = state.aStages[0];
        // Mode 2 takes its alpha from the texture, so the shadow follows the transparent parts.
        // Mode 1 uses the texture with the alpha test instead, and the remaining modes draw the
        // whole subset without a texture.
        if (blend == 2) {
            state.bAlphaBlend = true;
            state.iSrcBlend = QVGBLEND_SRCALPHA;
            state.iDestBlend = QVGBLEND_ONE;
            stage.iTexture = texture;
            SetStage(stage, QVGTOP_SELECTARG1, QVGTA_TFACTOR, QVGTA_DIFFUSE, QVGTOP_SELECTARG1, QVGTA_TEXTURE,
                     QVGTA_DIFFUSE, QVGTA_CURRENT);
        } else {
            SetStage(stage, QVGTOP_SELECTARG1, QVGTA_TFACTOR, QVGTA_DIFFUSE, QVGTOP_DISABLE, QVGTA_TEXTURE,
                     QVGTA_DIFFUSE, QVGTA_CURRENT);
            if (blend == 1) {
                stage.iTexture = texture;
                state.bAlphaTest = true;
            }
        }
        const int32_t indices = int32_t(subset->m_vecIndices.size());
        device->SetShader(&state);
        device->DrawIndexPrimitive(QVGPT_TRIANGLELIST, vertices.data(), vertexCount, subset->m_vecIndices.data(),
                                   indices, indices / 3);
        // Ends the local state only. The texture handle is borrowed from the material, so it is
        // not released here.
        device->EndShader(&state);
    }
}

}  // namespace qv_base
