// QV_EftInstEmitter: the sprite render state and drawing (sprites in batches
// of 100 through the dynamic streams, actor particles by their actors).
#include "qv_blend_mode.h"
#include "qv_eft_inst_emitter.h"
#include "qv_effect_draw.h"
#include "qv_math.h"

#include <algorithm>
#include <cmath>

namespace qv_base {
namespace {

using namespace qv_graph;

constexpr float HALF_PI = 1.5707964f;

// this = this x S: a point is scaled after what the matrix did before.
void PostScale(QvMatrix16& m, const QvVector3& s) {
    for (int r = 0; r < 4; ++r) {
        m.Set(r, 0, m.Get(r, 0) * s.x);
        m.Set(r, 1, m.Get(r, 1) * s.y);
        m.Set(r, 2, m.Get(r, 2) * s.z);
    }
}

QvMatrix16 Times(const QvMatrix16& a, const QvMatrix16& b) {
    QvMatrix16 out;
    qvmMultiplyMatrix16NoAlias(out, a, b);
    return out;
}

// The sprite blend factors of a blend kind; false leaves them unchanged.
bool SpriteBlend(int32_t kind, int32_t& src, int32_t& dest) {
    switch (kind) {
        case 1:
        case 2: src = QVGBLEND_SRCALPHA, dest = QVGBLEND_INVSRCALPHA; return true;
        case 3:
        case 4: src = QVGBLEND_SRCALPHA, dest = QVGBLEND_ONE; return true;
        case 5: src = QVGBLEND_ZERO, dest = QVGBLEND_SRCCOLOR; return true;
        default: return false;
    }
}

}  // namespace

void QV_EftInstEmitter::BuildRenderState() {
    // The textures of the previous build go back first: a rebuild would
    // otherwise keep a reference it can never return.
    if (m_pDevice) m_pDevice->ReleaseShader(&m_renderState);
    const SEmitterParams& d = m_pEmitter->m_param;
    QvgRenderState& rs = m_renderState;
    rs = QvgRenderState{};
    rs.iStageCount = 1;
    QvgTextureStage& stage = rs.aStages[0];
    stage.iTexture = qvLoadEffectTexture(m_pDevice, d.m_strTexture);
    rs.bAlphaTest = d.m_iBlendKind == 1;
    rs.bTwoSided = true;
    rs.bAlphaBlend = true;
    rs.dwTextureFactor = 0xFFFFFFFF;
    stage.iColorOp = QVGTOP_MODULATE;
    stage.iColorArg1 = QVGTA_TEXTURE;
    stage.iColorArg2 = QVGTA_DIFFUSE;
    if (d.m_iBlendKind == 1 || d.m_iBlendKind == 2) {
        stage.iAlphaOp = QVGTOP_MODULATE;
        stage.iAlphaArg1 = QVGTA_DIFFUSE;
        stage.iAlphaArg2 = QVGTA_TEXTURE;
    } else {
        stage.iAlphaOp = QVGTOP_SELECTARG1;
        stage.iAlphaArg1 = QVGTA_DIFFUSE;
    }
    stage.bTransform = false;
    SpriteBlend(d.m_iBlendKind, rs.iSrcBlend, rs.iDestBlend);
}

QvMatrix12 QV_EftInstEmitter::OwnerFrame() const {
    QvMatrix12 f;
    f.SetIdentity();
    if (m_pOwner) {
        const QvMatrix12 world = m_pOwner->GetWorldMatrix();
        if (m_pEmitBone) {
            QvMatrix12 bone = *m_pEmitBone;
            bone.NormalizeAxes();
            qvmMultiplyMatrix12(f, bone, world);
        } else {
            f = world;
        }
    }
    return f;
}

QvMatrix16 QV_EftInstEmitter::ParticleTransform(const SEmitterParticle& p, const QvVector3& ownerScale,
                                                const QvMatrix12& ownerFrame) const {
    const SEmitterParams& d = m_pEmitter->m_param;
    QvMatrix16 t;
    t.SetIdentity();
    t.Translation() = p.m_body.m_vPosition;
    QvVector3 pos = p.m_body.m_vPosition;
    if (d.m_iAnchor == 0) {
        QvMatrix12 f = ownerFrame;
        if (d.m_byLocalPositions) {
            pos += f.Row(3);
        } else if (d.m_byIgnoreOwnerTransform) {
            f.NormalizeAxes();
            t = Times(t, QvMatrix16(f));
            pos = t.Translation();
        }
    }
    QvMatrix16 r;
    r.SetIdentity();
    r.RotateGlobalZ(p.m_vRotation.z);
    r.RotateGlobalY(p.m_vRotation.y);
    r.RotateGlobalX(p.m_vRotation.x);
    PostScale(r, {p.m_vScale.x * ownerScale.x, p.m_vScale.y * ownerScale.y, p.m_vScale.z * ownerScale.z});
    switch (d.m_iFacing) {
        case 0:
        case 4: t = r; break;
        case 1: t = m_pDevice ? Times(r, m_pDevice->GetBillboardMatrix()) : r; break;
        case 2:
            t = r;
            t.PostRotateX(HALF_PI);
            t.PostRotateZ(HALF_PI);
            break;
        case 3:
            t = r;
            t.PostRotateX(HALF_PI);
            break;
        case 5:
        case 6:
        case 7: {
            static const QvVector3 ups[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            QvMatrix16 orient;
            orient.SetIdentity();
            orient.SetOrientation(p.m_body.m_vDrawVelocity, ups[d.m_iFacing - 5]);
            t = Times(r, orient);
            break;
        }
        case 8: t = Times(r, t); break;
        default: break;
    }
    t.Translation() = pos;
    return t;
}

void QV_EftInstEmitter::Render(QvgDevice* device, int) {
    if (!m_pEmitter || !device) return;
    if (m_pEmitter->m_param.m_iParticleKind == 0)
        RenderSprites(device);
    else
        RenderActors(device);
}

void QV_EftInstEmitter::RenderActors(QvgDevice* device) {
    const SEmitterParams& d = m_pEmitter->m_param;
    const QvVector3 scale = m_pOwner ? m_pOwner->GetAccumulatedScale() : QvVector3{1, 1, 1};
    const QvMatrix12 frame = d.m_iAnchor == 0 && m_pLive != nullptr ? OwnerFrame() : QvMatrix12{};
    for (const SEmitterParticle* p = m_pLive; p; p = p->m_pNext) {
        QV_EffectActor* actor = d.m_iParticleKind == 1 ? p->m_pActor : m_pSharedActor;
        if (!actor) continue;
        actor->SetAlpha(p->m_fAlpha);
        actor->SetTransform(ParticleTransform(*p, scale, frame));
        actor->Render(device, 3);
    }
}

void QV_EftInstEmitter::RenderSprites(QvgDevice* device) {
    const SEmitterParams& d = m_pEmitter->m_param;
    const int32_t blend = d.m_iBlendKind;

    if (blend == 1) device->SetRenderState(QVGRS_ALPHAREF, 1);
    const uint32_t lighting = device->GetRenderState(QVGRS_LIGHTING);
    device->SetRenderState(QVGRS_LIGHTING, 0);
    device->SetShader(&m_renderState);
    device->SetVertexFormat(EFFECT_VERTEX_FORMAT);
    if (blend == 3 || blend == 4) qvFogToBlack(device);
    if (blend == 4) device->SetRenderState(QVGRS_BLENDOP, EFFECT_BLENDOP_REVSUBTRACT);
    const uint32_t diffuseSource = device->GetRenderState(QVGRS_DIFFUSEMATERIALSOURCE);
    device->SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, EFFECT_MCS_COLOR1);
    device->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    if (d.m_byNoDepthTest) device->SetRenderState(QVGRS_ZENABLE, 0);

    const QvVector3 scale = m_pOwner ? m_pOwner->GetAccumulatedScale() : QvVector3{1, 1, 1};
    const QvMatrix12 frame = d.m_iAnchor == 0 && m_pLive != nullptr ? OwnerFrame() : QvMatrix12{};
    QV_EffectStreams* streams = qvGetEffectStreams(device);
    QvMatrix16 identity;
    identity.SetIdentity();

    SEffectVertex* vertices = nullptr;
    uint16_t* indices = nullptr;
    uint32_t vertexId = 0, indexId = 0;
    int32_t inBatch = 0;
    bool refused = false;
    auto flush = [&] {
        streams->UnlockVertices(vertexId);
        streams->UnlockIndices(indexId);
        if (inBatch > 0) {
            device->SetTransform(QVGTS_WORLD, &identity);
            device->SetStream(0, vertexId);
            device->SetIndices(indexId);
            device->DrawIndexPrimitiveVB(QVGPT_TRIANGLELIST, 0, inBatch * 4, 0, inBatch * 2);
            qvAddEffectTriangles(EEffectTriangles::Particle, inBatch * 2);
        }
        vertices = nullptr;
        indices = nullptr;
        inBatch = 0;
    };

    for (const SEmitterParticle* p = m_pLive; p && !refused; p = p->m_pNext) {
        if (!vertices) {
            vertices = static_cast<SEffectVertex*>(
                streams->LockVertices(BATCH_VERTEX_BYTES, sizeof(SEffectVertex), &vertexId));
            indices = static_cast<uint16_t*>(streams->LockIndices(BATCH_INDEX_BYTES, &indexId));
            if (!vertices || !indices) {
                refused = true;   // a refused lock draws nothing more this frame
                if (vertices) streams->UnlockVertices(vertexId);
                if (indices) streams->UnlockIndices(indexId);
                vertices = nullptr;
                indices = nullptr;
                break;
            }
        }
        const QvMatrix16 t = ParticleTransform(*p, scale, frame);
        const uint32_t color = qvEffectColor(p->m_vColor.x, p->m_vColor.y, p->m_vColor.z, p->m_fAlpha);
        const float w = p->m_vSize.x;
        const float h = p->m_vSize.y;
        const float lift = d.m_iPivot == 1 ? h : 0.0f;
        const QvVector3 corners[4] = {{-w, h + lift, 0}, {w, h + lift, 0}, {-w, -h + lift, 0}, {w, -h + lift, 0}};
        float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        if (d.m_byAnimatedSheet) {
            const SSheetRect rect = qvSheetFrameRect(p->m_iFrame, d.m_iSheetColumns, d.m_iSheetRows);
            const float sheet[4][2] = {{rect.m_fLeft, rect.m_fTop},
                                       {rect.m_fRight, rect.m_fTop},
                                       {rect.m_fLeft, rect.m_fBottom},
                                       {rect.m_fRight, rect.m_fBottom}};
            std::copy(&sheet[0][0], &sheet[0][0] + 8, &uv[0][0]);
        }
        SEffectVertex* out = vertices + inBatch * 4;
        for (int i = 0; i < 4; ++i) {
            QvVector3 world;
            qvmTransformPoint(world, corners[i], t);
            out[i] = {world.x, world.y, world.z, color, uv[i][0], uv[i][1]};
        }
        const uint16_t b = uint16_t(inBatch * 4);
        const uint16_t quad[6] = {uint16_t(b + 3), uint16_t(b + 1), b, b, uint16_t(b + 2), uint16_t(b + 3)};
        std::copy(quad, quad + 6, indices + inBatch * 6);
        if (++inBatch == SPRITES_PER_BATCH) flush();
    }
    if (vertices) flush();

    device->EndShader(&m_renderState);
    device->SetRenderState(QVGRS_LIGHTING, lighting);
    device->SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, diffuseSource);
    device->SetRenderState(QVGRS_ZWRITEENABLE, 1);
    if (d.m_byNoDepthTest) device->SetRenderState(QVGRS_ZENABLE, 1);
    if (blend == 3) qvRestoreFog(device);
    if (blend == 4) {
        qvRestoreFog(device);
        device->SetRenderState(QVGRS_BLENDOP, EFFECT_BLENDOP_ADD);
    }
}

}  // namespace qv_base
