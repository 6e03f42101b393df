/*
 * Shines up to two textures through a camera that rides on an owner, or on one of its bones, and
 * draws them over the geometry the camera's view volume covers. Init and OnDataChange turn the
 * bound effect's parameters into texture stages, SetFrame picks the animation key, and Tick moves
 * the camera and its world box with the owner. Render then collects triangles inside that box,
 * builds matrices that take the viewer's camera space into the projector's picture, and draws. The
 * effect has to be bound before Init for the stages to exist. The receiver buffers are shared by
 * all instances, so two renders must not overlap.
 */
#include "qv_eft_inst_projector.h"

#include "qv_blend_mode.h"
#include "qv_effect_draw.h"
#include "qv_engine_actor.h"
#include "qv_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv_base {
namespace {

using namespace qv_graph;

// Texture coordinates from the camera-space position (coordinate set 0), and
// the transform flags of four projected components.
constexpr int32_t TEXCOORD_CAMERA_POSITION = 10;
constexpr int32_t TRANSFORM_COUNT4_PROJECTED = 4 | 256;
constexpr float DEGREES_TO_RADIANS = 3.14159265f / 180.0f;

QV_ProjectorReceivers* s_pReceivers = nullptr;

// The process-wide receiver buffers: one projector's render completes before
// the next gathers.
float s_aPositions[QV_EftInstProjector::MAX_RECEIVER_VERTICES * 3];
uint16_t s_aIndices[QV_EftInstProjector::MAX_RECEIVER_INDICES];

// Applies a first and b second, as translations sit in row 3. The multiply forbids its output to
// be one of its inputs; the local result lets callers write w = ProjectorTimes(w, b).
QvMatrix16 ProjectorTimes(const QvMatrix16& a, const QvMatrix16& b) {
    QvMatrix16 out;
    qvmMultiplyMatrix16NoAlias(out, a, b);
    return out;
}

// Colour is the product of the two arguments, while alpha comes from the texture factor alone, so
// the key's opacity decides it and not a texture's alpha channel.
void SetupStage(QvgTextureStage& stage, int32_t colorArg1, int32_t colorArg2) {
    stage.iColorOp = QVGTOP_MODULATE;
    stage.iColorArg1 = colorArg1;
    stage.iColorArg2 = colorArg2;
    stage.iAlphaOp = QVGTOP_SELECTARG1;
    stage.iAlphaArg1 = QVGTA_TFACTOR;
}

void SetupProjectedStage(QvgTextureStage& stage) {
    stage.bTransform = true;
    stage.iTexCoordIndex = TEXCOORD_CAMERA_POSITION;
    stage.iTransformFlags = TRANSFORM_COUNT4_PROJECTED;
}

}  // namespace

// The pointer is only kept, not owned, so the receivers must live until another value is set.
// While it is set the engine's geometry callback is not asked; null brings that callback back into
// use.
void qvSetProjectorReceivers(QV_ProjectorReceivers* receivers) { s_pReceivers = receivers; }

QV_EftInstProjector::QV_EftInstProjector() = default;

// An effect of another class leaves m_pProjector null, and the public methods then do nothing with
// it. PlaceCamera does not check, so its callers must.
void QV_EftInstProjector::BindEffect(QV_Effect* effect) {
    QV_EffectInstance::BindEffect(effect);
    m_pProjector = dynamic_cast<QV_EffectProjector*>(effect);
}

// The textures go back through the device kept by Init, so that device has to outlive this call.
void QV_EftInstProjector::Detach() {
    QV_EffectInstance::Detach();
    if (m_pDevice) m_pDevice->ReleaseShader(&m_renderState);
}

// Both pointers must be stored before OnDataChange, which loads textures through the device and
// looks up the bone through the owner. The answer is true even with no projector bound.
bool QV_EftInstProjector::Init(QvgDevice* device, QV_EffectOwner* owner) {
    m_pDevice = device;
    m_pOwner = owner;
    OnDataChange(0, 0);
    return true;
}

bool QV_EftInstProjector::HasKeys() const {
    return m_pProjector && m_pProjector->m_param.m_track.GetKeyCount() > 0;
}

// The track fills a local key, so when it has no value for the frame the last good key stays in
// use.
void QV_EftInstProjector::SetFrame(uint32_t frame) {
    if (!m_pProjector) return;
    SProjectorKey key;
    if (m_pProjector->m_param.m_track.GetValue(frame, key)) m_key = key;
}

void QV_EftInstProjector::OnDataChange(int, int) {
    // The textures of an earlier build go back before the stages are rebuilt.
    if (m_pDevice) m_pDevice->ReleaseShader(&m_renderState);
    // An index of -1 marks a texture the effect does not have; Render then sets no matrix for it.
    m_iFirstStage = m_iSecondStage = -1;
    m_iStageTotal = 0;
    m_pAnchorBone = nullptr;
    if (!m_pProjector) return;
    const SProjectorParams& d = m_pProjector->m_param;
    // The pointer is kept and read again at each Tick, so the projector follows the bone without a
    // new lookup. The owner must keep the matrix in place until the next OnDataChange.
    if (m_pOwner && !d.m_strBone.empty()) m_pAnchorBone = m_pOwner->FindBoneMatrix(d.m_strBone);
    PlaceCamera();

    QvgRenderState& rs = m_renderState;
    rs = QvgRenderState{};
    rs.bAlphaTest = false;
    rs.bTwoSided = true;
    rs.bAlphaBlend = false;
    rs.dwTextureFactor = 0xFFFFFFFF;
    rs.iStageCount = 0;
    if (!d.m_strTexture1.empty()) {
        // Stages are numbered as they are needed, without gaps: a first texture and a diffuse
        // stage alone take 0 and 1.
        m_iFirstStage = m_iStageTotal++;
        QvgTextureStage& stage = rs.aStages[m_iFirstStage];
        stage.iTexture = qvLoadEffectTexture(m_pDevice, d.m_strTexture1);
        // The key's colour enters here, as texture times factor; later stages multiply onto this
        // result.
        SetupStage(stage, QVGTA_TEXTURE, QVGTA_TFACTOR);
        SetupProjectedStage(stage);
    }
    if (!d.m_strTexture2.empty()) {
        m_iSecondStage = m_iStageTotal++;
        QvgTextureStage& stage = rs.aStages[m_iSecondStage];
        stage.iTexture = qvLoadEffectTexture(m_pDevice, d.m_strTexture2);
        SetupStage(stage, QVGTA_CURRENT, QVGTA_TEXTURE);
        SetupProjectedStage(stage);
    }
    if (d.m_byDiffuseStage) {
        QvgTextureStage& stage = rs.aStages[m_iStageTotal++];
        SetupStage(stage, QVGTA_CURRENT, QVGTA_DIFFUSE);
    }
    rs.iStageCount = m_iStageTotal;
}

void QV_EftInstProjector::PlaceCamera() {
    const SProjectorParams& d = m_pProjector->m_param;
    m_fFov = d.m_fFov;
    m_fAspect = d.m_fAspect;
    m_camera.SetProjection(m_fFov * DEGREES_TO_RADIANS, m_fAspect, d.m_fNear, d.m_fFar);
    QvMatrix16 w;
    w.SetIdentity();
    w.RotateGlobalZ(d.m_aRotation[2]);
    w.RotateGlobalY(d.m_aRotation[1]);
    w.RotateGlobalX(d.m_aRotation[0]);
    w.Translation() += QvVector3(d.m_aPosition[0], d.m_aPosition[1], d.m_aPosition[2]);
    // The bone matrix is relative to the owner, so it has to come before the owner's world matrix.
    if (m_pAnchorBone) w = ProjectorTimes(w, QvMatrix16(*m_pAnchorBone));
    if (m_pOwner) w = ProjectorTimes(w, QvMatrix16(m_pOwner->GetWorldMatrix()));
    m_camera.SetWorldMatrix(w);

    // The view volume's box: its eight corners in the world. The field of
    // view is vertical, as the camera's projection takes it: at distance z the
    // volume reaches t z up and down and t z aspect to either side (a box of
    // t z by t z / aspect would leave part of what is projected outside the
    // receivers of a projector that is not square).
    const float t = std::tan(m_fFov * DEGREES_TO_RADIANS / 2);
    // A zero aspect would flatten the box to no width.
    const float aspect = m_fAspect != 0 ? m_fAspect : 1.0f;
    // With a field of view of 90 degrees t is 1, so a far distance of 24 and aspect 1 put the far
    // corners 24 to each side, and a near distance of 1 puts the near ones 1 to each side.
    bool first = true;
    int corners = 0;
    for (const float z : {d.m_fFar, d.m_fNear}) {
        for (const float sx : {-1.0f, 1.0f}) {
            for (const float sy : {-1.0f, 1.0f}) {
                QvVector3 corner;
                qvmTransformPoint(corner, QvVector3(sx * t * z * aspect, sy * t * z, -z), w);
                // The loop order fixes the numbering the debug edges rely on: 4 for near, plus 2
                // for +x, plus 1 for +y. The near corner at +x -y is 6.
                m_aCorners[corners++] = corner;
                // The first corner seeds the box; starting from zero would stretch it to the world
                // origin.
                if (first) {
                    m_vBoxMin = m_vBoxMax = corner;
                    first = false;
                }
                for (int i = 0; i < 3; ++i) {
                    m_vBoxMin[i] = std::min(m_vBoxMin[i], corner[i]);
                    m_vBoxMax[i] = std::max(m_vBoxMax[i], corner[i]);
                }
            }
        }
    }
}

// The elapsed time is not used. Call this after the owner or bone has moved and before Render, or
// the projection is drawn from the old place.
void QV_EftInstProjector::Tick(uint32_t) {
    if (m_pProjector) PlaceCamera();
}

uint32_t QV_EftInstProjector::TextureFactor() const {
    const float a = m_key.m_color.m_fOpacity;
    const float* rgb = m_key.m_aTexFactor;
    const int32_t blend = m_pProjector ? m_pProjector->m_param.m_render.m_iBlendMode : 0;
    // These two modes are blended by source colour in Render, where alpha has no say, so opacity
    // is multiplied into the colour. At opacity 0 the factor is black and the background stays as
    // it was.
    if (blend == 5 || blend == 6) return qvEffectColor(rgb[0] * a, rgb[1] * a, rgb[2] * a, a);
    // Colour (1, 0.5, 1) at opacity 1 gives 0xFFFF7FFF: green 0.5 becomes 127.
    return qvEffectColor(rgb[0], rgb[1], rgb[2], a);
}

void QV_EftInstProjector::GatherReceivers(int32_t& vertexCount, int32_t& indexCount) const {
    const QvVector3 center = (m_vBoxMin + m_vBoxMax) * 0.5f;
    const QvVector3 half = (m_vBoxMax - m_vBoxMin) * 0.5f;
    // Both counts go in as the buffers' capacity and come back as the number filled.
    int32_t vertices = MAX_RECEIVER_VERTICES;
    int32_t indices = MAX_RECEIVER_INDICES;
    bool gathered = false;
    if (s_pReceivers) {
        gathered = s_pReceivers->Gather(center, half, s_aPositions, &vertices, s_aIndices, &indices, 1.0f);
    } else if (const QvEngineActor* engine = QvEngineActor::GetInstance();
               engine && engine->m_pfnReceiverGeometry) {
        // Half extents come first here and the centre second, the reverse of the Gather arguments.
        const float box[6] = {half.x, half.y, half.z, center.x, center.y, center.z};
        gathered = engine->m_pfnReceiverGeometry(box, s_aPositions, &vertices, s_aIndices, &indices, 1.0f);
    }
    // What comes back is checked against the buffers before anything reads it.
    if (gathered && vertices > 0 && vertices <= MAX_RECEIVER_VERTICES && indices >= 3 &&
        indices <= MAX_RECEIVER_INDICES) {
        // An incomplete last triangle is dropped, so 8 indices become 6.
        indices -= indices % 3;
        // One index out of range rejects the whole result, and the grid below is used instead.
        const bool inRange =
            std::all_of(s_aIndices, s_aIndices + indices, [&](uint16_t i) { return i < vertices; });
        if (inRange) {
            vertexCount = vertices;
            indexCount = indices;
            return;
        }
    }
    // The fallback is a flat grid over the box's x and y extent, lifted above the owner's origin,
    // or above height 0 without an owner. It overwrites whatever a failed gather left in the
    // buffers.
    const float h = (m_pOwner ? m_pOwner->GetWorldMatrix().Row(3).z : 0.0f) + GRID_LIFT;
    const float xs[3] = {center.x - half.x, center.x, center.x + half.x};
    const float ys[3] = {center.y + half.y, center.y, center.y - half.y};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            float* p = s_aPositions + (row * 3 + column) * 3;
            p[0] = xs[column];
            p[1] = ys[row];
            p[2] = h;
        }
    }
    // Vertices run 0 1 2, 3 4 5, 6 7 8 from +y down to -y. Four cells of two triangles make 24
    // indices; the first cell is 0 3 4 and 0 4 1.
    static const uint16_t grid[24] = {0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2, 3, 6, 7, 3, 7, 4, 4, 7, 8, 4, 8, 5};
    std::copy(grid, grid + 24, s_aIndices);
    vertexCount = 9;
    indexCount = 24;
}

// Copies one mesh into the device's streams and draws it with the shader, vertex format and world
// matrix already set. Callers must have checked the indices against vertexCount. If either lock
// fails, nothing is drawn.
void QV_EftInstProjector::DrawMeshes(QvgDevice* device, const uint8_t* vertexBytes, int32_t vertexCount,
                                     std::span<const uint16_t> indices) {
    if (vertexCount <= 0 || indices.size() < 3) return;
    QV_EffectStreams* streams = qvGetEffectStreams(device);
    uint32_t vertexId = 0, indexId = 0;
    void* vertices = streams->LockVertices(uint32_t(vertexCount) * EFFECT_MESH_VERTEX_BYTES,
                                           EFFECT_MESH_VERTEX_BYTES, &vertexId);
    if (!vertices) return;
    std::memcpy(vertices, vertexBytes, size_t(vertexCount) * EFFECT_MESH_VERTEX_BYTES);
    streams->UnlockVertices(vertexId);
    void* out = streams->LockIndices(uint32_t(indices.size() * 2), &indexId);
    if (!out) return;
    std::memcpy(out, indices.data(), indices.size() * 2);
    streams->UnlockIndices(indexId);
    device->SetStream(0, vertexId);
    device->SetIndices(indexId);
    const int32_t triangles = int32_t(indices.size() / 3);
    device->DrawIndexPrimitiveVB(QVGPT_TRIANGLELIST, 0, vertexCount, 0, triangles);
    qvAddEffectTriangles(EEffectTriangles::Projector, triangles);
}

void QV_EftInstProjector::Render(QvgDevice* device, int) {
    if (!m_pProjector || !device) return;
    const SProjectorParams& d = m_pProjector->m_param;
    const int32_t blend = d.m_render.m_iBlendMode;

    int32_t vertexCount = 0, indexCount = 0;
    GatherReceivers(vertexCount, indexCount);

    // Texture matrices: camera space back to the world, into the projector's
    // clip space, animated (first stage), biased into 0..1.
    const QvMatrix16 p = ProjectorTimes(m_camera.GetView(), m_camera.GetProjection());
    // Maps clip -1..1 to 0..1 and flips y, because texture rows run downwards. The offset is
    // scaled by w and the divide comes later: x = 8 at w = 16 gives (4 + 8) / 16 = 0.75.
    QvMatrix16 bias;
    bias.SetIdentity();
    bias.Set(0, 0, 0.5f);
    bias.Set(1, 1, -0.5f);
    bias.Set(2, 2, 0.5f);
    bias.Translation() = QvVector3(0.5f, 0.5f, 0.5f);
    const STexTransform& anim = m_key.m_layer.m_transform;
    // The animation acts before the bias, so it scales and turns about the picture's centre. A
    // scale of 2 shows the picture at half size, and a translation of 1 shifts the coordinate by
    // 0.5.
    QvMatrix16 a;
    a.SetIdentity();
    a.Set(0, 0, anim.m_aScale[0]);
    a.Set(1, 1, anim.m_aScale[1]);
    a.Set(2, 2, anim.m_aScale[2]);
    a.RotateGlobalZ(anim.m_aRotation[2]);
    a.Translation() += QvVector3(anim.m_aTranslation[0], anim.m_aTranslation[1], anim.m_aTranslation[2]);
    // The stages feed camera-space positions, so the viewer's view matrix must be on the device
    // before Render is called.
    const QvMatrix16 toClip = ProjectorTimes(device->GetInverseViewMatrix(), p);
    if (m_iFirstStage >= 0) m_renderState.aStages[m_iFirstStage].matrix = ProjectorTimes(ProjectorTimes(toClip, a), bias);
    if (m_iSecondStage >= 0) m_renderState.aStages[m_iSecondStage].matrix = ProjectorTimes(toClip, bias);

    m_renderState.dwTextureFactor = TextureFactor();
    if (d.m_byClamp) device->SetTextureAddress(QVGTADDRESS_CLAMP);
    // Gathered receivers are already in world space.
    QvMatrix16 identity;
    identity.SetIdentity();
    device->SetTransform(QVGTS_WORLD, &identity);
    qvApplyBlendMode(blend, m_renderState, device, m_key.m_color.m_fOpacity);
    // This has to follow qvApplyBlendMode, whose factors it replaces, and precede SetShader. The
    // result is background times (1 - source colour): a source of 0.25 leaves three quarters.
    if (blend == 5 || blend == 6) {
        // The projection darkens what it covers.
        m_renderState.iSrcBlend = QVGBLEND_ZERO;
        m_renderState.iDestBlend = QVGBLEND_INVSRCCOLOR;
    }
    device->SetShader(&m_renderState);
    device->SetVertexFormat(EFFECT_MESH_VERTEX_FORMAT);

    // Receivers: positions only; the device makes the texture coordinates.
    static uint8_t s_aVertices[MAX_RECEIVER_VERTICES * EFFECT_MESH_VERTEX_BYTES];
    // The static buffer still holds the last render's vertices, so the part in use is cleared
    // before positions are written to the first 12 bytes of each.
    std::memset(s_aVertices, 0, size_t(vertexCount) * EFFECT_MESH_VERTEX_BYTES);
    for (int32_t i = 0; i < vertexCount; ++i)
        std::memcpy(s_aVertices + size_t(i) * EFFECT_MESH_VERTEX_BYTES, s_aPositions + i * 3, 12);
    // The receivers only overlay the scene, and their depth must not hide what is drawn later. The
    // caller's setting is put back after the draw.
    const uint32_t zwrite = device->GetRenderState(QVGRS_ZWRITEENABLE);
    device->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    DrawMeshes(device, s_aVertices, vertexCount, std::span<const uint16_t>(s_aIndices, size_t(indexCount)));
    device->SetRenderState(QVGRS_ZWRITEENABLE, zwrite);

    if (m_pOwner) {
        const QvMatrix16 world(m_pOwner->GetWorldMatrix());
        // Skin vertices are relative to the owner. The texture matrices stay valid, as they start
        // from camera space, after the world transform.
        device->SetTransform(QVGTS_WORLD, &world);
        if (d.m_byOntoOwner) {
            std::vector<SEffectMesh> meshes;
            m_pOwner->GetSkinMeshes(meshes);
            for (const SEffectMesh& mesh : meshes) {
                // 16-bit indices reach at most 65536 vertices.
                if (!mesh.pVertices || mesh.iVertexCount <= 0 || mesh.iVertexCount > 65536) continue;
                for (const auto& subset : mesh.vecSubsets) {
                    // A subset with a bad index is skipped alone; the mesh's others are still
                    // drawn.
                    const bool inRange = std::all_of(subset.begin(), subset.end(),
                                                     [&](uint16_t i) { return i < mesh.iVertexCount; });
                    if (inRange) DrawMeshes(device, mesh.pVertices, mesh.iVertexCount, subset);
                }
            }
        }
    }

    device->EndShader(&m_renderState);
    qvRestoreBlendMode(blend, m_renderState, device);
    // Addressing goes back to wrap, not to a saved value.
    if (d.m_byClamp) device->SetTextureAddress(QVGTADDRESS_WRAP);

    const QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine && engine->m_bProjectorDebug) {
        const uint32_t blue = 0xFF7F7FFF, green = 0xFF00FF00;
        device->DrawAABB(m_vBoxMin, m_vBoxMax, &blue);
        // Corners: far then near, each (-x -y, -x +y, +x -y, +x +y).
        static const int edges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                         {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        // Each edge joins corners that differ in one sign or in depth, such as 1 and 3 in x, or 1
        // and 5 from far to near.
        for (const auto& edge : edges) device->DrawLine(m_aCorners[edge[0]], m_aCorners[edge[1]], &green);
    }
}

}  // namespace qv_base
