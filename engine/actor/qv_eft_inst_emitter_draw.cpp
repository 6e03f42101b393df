// QV_EftInstEmitter: the sprite render state and drawing (sprites in batches
// of 100 through the dynamic streams, gathered from many emitters by drawing
// state while a pass asks for it; actor particles by their actors).
#include "qv_blend_mode.h"
#include "qv_eft_inst_emitter.h"
#include "qv_effect_draw.h"
#include "qv_math.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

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

// What a run of sprites is drawn with: the emitter's render state, its blend
// kind and whether it tests depth.
struct SSpriteState {
    QvgRenderState renderState;
    int32_t iBlend = 0;
    bool bNoDepthTest = false;
};

bool SameStage(const QvgTextureStage& a, const QvgTextureStage& b) {
    return a.iTexture == b.iTexture && a.iColorOp == b.iColorOp && a.iColorArg1 == b.iColorArg1 &&
           a.iColorArg2 == b.iColorArg2 && a.iAlphaOp == b.iAlphaOp && a.iAlphaArg1 == b.iAlphaArg1 &&
           a.iAlphaArg2 == b.iAlphaArg2 && a.iColorArg0 == b.iColorArg0 && a.iAlphaArg0 == b.iAlphaArg0 &&
           a.iResultArg == b.iResultArg && a.iTexCoordIndex == b.iTexCoordIndex && a.bTransform == b.bTransform &&
           a.bBumpMap == b.bBumpMap && a.iTransformFlags == b.iTransformFlags &&
           // The matrix counts only where the stage uses it.
           (!(a.bTransform || a.bBumpMap) ||
            std::equal(std::begin(a.matrix.m), std::end(a.matrix.m), std::begin(b.matrix.m)));
}

bool SameState(const SSpriteState& a, const SSpriteState& b) {
    const QvgRenderState& x = a.renderState;
    const QvgRenderState& y = b.renderState;
    if (a.iBlend != b.iBlend || a.bNoDepthTest != b.bNoDepthTest || x.bAlphaTest != y.bAlphaTest ||
        x.bTwoSided != y.bTwoSided || x.bAlphaBlend != y.bAlphaBlend || x.iSrcBlend != y.iSrcBlend ||
        x.iDestBlend != y.iDestBlend || x.dwTextureFactor != y.dwTextureFactor || x.iStageCount != y.iStageCount)
        return false;
    for (int32_t i = 0; i < x.iStageCount && i < QVG_MAX_STAGES; ++i)
        if (!SameStage(x.aStages[i], y.aStages[i])) return false;
    return true;
}

// The sprites of one state gathered so far, four world-space corners each.
struct SSpriteRun {
    SSpriteState state;
    std::vector<SEffectVertex> vertices;
};

// The gathering between qvBeginEffectSprites and qvEndEffectSprites. The
// runs and their vertex arrays are kept from frame to frame (emptied, not
// freed), so a steady frame allocates nothing.
struct SSpriteGather {
    int32_t nDepth = 0;
    QvgDevice* pDevice = nullptr;   // where the runs are drawn
    std::vector<SSpriteRun> runs;
    size_t nUsed = 0;
    std::vector<SEffectVertex> scratch;   // an emitter drawn at once
};

SSpriteGather& Gather() {
    static SSpriteGather gather;
    return gather;
}

// Draws sprites (four corners each, in world space) with an emitter's render
// state, blend kind and depth test: the states set, batches of
// SPRITES_PER_BATCH through the dynamic streams, the states put back.
void DrawSprites(QvgDevice* device, QvgRenderState& renderState, int32_t blend, bool noDepthTest,
                 const std::vector<SEffectVertex>& sprites) {
    if (blend == 1) device->SetRenderState(QVGRS_ALPHAREF, 1);
    const uint32_t lighting = device->GetRenderState(QVGRS_LIGHTING);
    device->SetRenderState(QVGRS_LIGHTING, 0);
    device->SetShader(&renderState);
    device->SetVertexFormat(EFFECT_VERTEX_FORMAT);
    if (blend == 3 || blend == 4) qvFogToBlack(device);
    if (blend == 4) device->SetRenderState(QVGRS_BLENDOP, EFFECT_BLENDOP_REVSUBTRACT);
    const uint32_t diffuseSource = device->GetRenderState(QVGRS_DIFFUSEMATERIALSOURCE);
    device->SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, EFFECT_MCS_COLOR1);
    device->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    if (noDepthTest) device->SetRenderState(QVGRS_ZENABLE, 0);

    constexpr int32_t PER_BATCH = QV_EftInstEmitter::SPRITES_PER_BATCH;
    QV_EffectStreams* streams = qvGetEffectStreams(device);
    QvMatrix16 identity;
    identity.SetIdentity();
    const int32_t total = int32_t(sprites.size() / 4);
    for (int32_t done = 0; done < total && streams != nullptr;) {
        uint32_t vertexId = 0, indexId = 0;
        auto* vertices = static_cast<SEffectVertex*>(
            streams->LockVertices(QV_EftInstEmitter::BATCH_VERTEX_BYTES, sizeof(SEffectVertex), &vertexId));
        auto* indices = static_cast<uint16_t*>(streams->LockIndices(QV_EftInstEmitter::BATCH_INDEX_BYTES, &indexId));
        if (!vertices || !indices) {
            // A refused lock draws nothing more this frame.
            if (vertices) streams->UnlockVertices(vertexId);
            if (indices) streams->UnlockIndices(indexId);
            break;
        }
        const int32_t inBatch = std::min(PER_BATCH, total - done);
        std::copy(sprites.begin() + ptrdiff_t(done) * 4, sprites.begin() + ptrdiff_t(done + inBatch) * 4, vertices);
        for (int32_t k = 0; k < inBatch; ++k) {
            const uint16_t b = uint16_t(k * 4);
            const uint16_t quad[6] = {uint16_t(b + 3), uint16_t(b + 1), b, b, uint16_t(b + 2), uint16_t(b + 3)};
            std::copy(quad, quad + 6, indices + k * 6);
        }
        streams->UnlockVertices(vertexId);
        streams->UnlockIndices(indexId);
        device->SetTransform(QVGTS_WORLD, &identity);
        device->SetStream(0, vertexId);
        device->SetIndices(indexId);
        device->DrawIndexPrimitiveVB(QVGPT_TRIANGLELIST, 0, inBatch * 4, 0, inBatch * 2);
        qvAddEffectTriangles(EEffectTriangles::Particle, inBatch * 2);
        done += inBatch;
    }

    device->EndShader(&renderState);
    device->SetRenderState(QVGRS_LIGHTING, lighting);
    device->SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, diffuseSource);
    device->SetRenderState(QVGRS_ZWRITEENABLE, 1);
    if (noDepthTest) device->SetRenderState(QVGRS_ZENABLE, 1);
    if (blend == 3) qvRestoreFog(device);
    if (blend == 4) {
        qvRestoreFog(device);
        device->SetRenderState(QVGRS_BLENDOP, EFFECT_BLENDOP_ADD);
    }
}

// Draws the gathered runs in the order their states were first met and
// empties them.
void DrawGathered(SSpriteGather& gather) {
    for (size_t i = 0; i < gather.nUsed; ++i) {
        SSpriteRun& run = gather.runs[i];
        // A run whose emitters were all out of view draws nothing.
        if (gather.pDevice != nullptr && !run.vertices.empty())
            DrawSprites(gather.pDevice, run.state.renderState, run.state.iBlend, run.state.bNoDepthTest, run.vertices);
        run.vertices.clear();
    }
    gather.nUsed = 0;
    gather.pDevice = nullptr;
}

// The run of a state on a device (a new one after the last); sprites for
// another device than the runs' draw what was gathered first.
std::vector<SEffectVertex>& FindRun(SSpriteGather& gather, QvgDevice* device, const QvgRenderState& renderState,
                                    int32_t blend, bool noDepthTest) {
    if (gather.pDevice != device) {
        DrawGathered(gather);
        gather.pDevice = device;
    }
    const SSpriteState state{renderState, blend, noDepthTest};
    for (size_t i = 0; i < gather.nUsed; ++i)
        if (SameState(gather.runs[i].state, state)) return gather.runs[i].vertices;
    if (gather.nUsed == gather.runs.size()) gather.runs.emplace_back();
    SSpriteRun& run = gather.runs[gather.nUsed++];
    run.state = state;
    run.vertices.clear();
    return run.vertices;
}

}  // namespace

void QV_EftInstEmitter::BuildRenderState() {
    // The textures of the previous build go back first: a rebuild would
    // otherwise keep a reference it can never return. Gathered sprites may
    // use that texture: they are drawn first.
    if (HoldsTexture()) qvDrawGatheredEffectSprites();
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

void QV_EftInstEmitter::WriteSprites(std::vector<SEffectVertex>& out) const {
    const SEmitterParams& d = m_pEmitter->m_param;
    const QvVector3 scale = m_pOwner ? m_pOwner->GetAccumulatedScale() : QvVector3{1, 1, 1};
    const QvMatrix12 frame = d.m_iAnchor == 0 && m_pLive != nullptr ? OwnerFrame() : QvMatrix12{};
    for (const SEmitterParticle* p = m_pLive; p; p = p->m_pNext) {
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
        for (int i = 0; i < 4; ++i) {
            QvVector3 world;
            qvmTransformPoint(world, corners[i], t);
            out.push_back({world.x, world.y, world.z, color, uv[i][0], uv[i][1]});
        }
    }
}

bool SSpriteBoxBasis::SameAs(const SSpriteBoxBasis& b) const {
    // Floats compare by value: a basis that is not a number is never the same.
    auto same3 = [](const QvVector3& x, const QvVector3& y) { return x.x == y.x && x.y == y.y && x.z == y.z; };
    if (iFacing != b.iFacing || iPivot != b.iPivot || iAnchor != b.iAnchor || byLocalPositions != b.byLocalPositions ||
        byIgnoreOwnerTransform != b.byIgnoreOwnerTransform || bScaled != b.bScaled || fLifted != b.fLifted ||
        fStretch != b.fStretch || !same3(vOwnerScale, b.vOwnerScale))
        return false;
    // The turn is made from the frame.
    return !FollowsFrame() || std::equal(std::begin(matFrame.m), std::end(matFrame.m), std::begin(b.matFrame.m));
}

SSpriteBoxBasis QV_EftInstEmitter::SpriteBoxBasis() const {
    const SEmitterParams& d = m_pEmitter->m_param;
    SSpriteBoxBasis basis;
    basis.iFacing = d.m_iFacing;
    basis.iPivot = d.m_iPivot;
    basis.iAnchor = d.m_iAnchor;
    basis.byLocalPositions = d.m_byLocalPositions;
    basis.byIgnoreOwnerTransform = d.m_byIgnoreOwnerTransform;
    basis.vOwnerScale = m_pOwner ? m_pOwner->GetAccumulatedScale() : QvVector3{1, 1, 1};
    if (basis.FollowsFrame()) {
        basis.matFrame = OwnerFrame();
        QvMatrix12 turned = basis.matFrame;
        turned.NormalizeAxes();
        basis.matTurn = QvMatrix16(turned);
    }
    // How far ParticleTransform's linear part can stretch a corner, past the
    // particle's scale: a rotation not at all, a matrix of unit rows (an
    // orientation, the owner's normalised turn) by at most the square root
    // of 3 (its Frobenius norm, which bounds any stretch), the billboard by
    // its own norm. Facings without a case keep the particle's translation
    // matrix, unscaled.
    constexpr float ROOT3 = 1.7320509f;
    switch (d.m_iFacing) {
        case 0:
        case 2:
        case 3:
        case 4: break;
        case 1: {
            const QvMatrix16 b = m_pDevice ? m_pDevice->GetBillboardMatrix() : QvMatrix16{};
            float sum = 0.0f;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) sum += b.Get(r, c) * b.Get(r, c);
            basis.fStretch = m_pDevice ? std::sqrt(sum) : 1.0f;
            break;
        }
        case 5:
        case 6:
        case 7:
        case 8: basis.fStretch = ROOT3; break;
        default:
            basis.fStretch = ROOT3;
            basis.bScaled = false;
            break;
    }
    basis.fLifted = d.m_iPivot == 1 ? 2.0f : 1.0f;
    return basis;
}

bool QV_EftInstEmitter::SpritesOutsideView(QvgDevice* device) const {
    if (m_pLive == nullptr || m_pEmitter == nullptr) return false;
    QvMatrix16 clip;
    if (!qvViewClipMatrix(device, clip)) return false;
    // The tick's box holds the particles as they are now (only a tick moves,
    // spawns or kills them); what moved or scaled the sprites since (the
    // owner, its bone, the camera's billboard, the data) shows in the basis.
    const SSpriteBoxBasis basis = SpriteBoxBasis();
    SSpriteBox walked;
    const SSpriteBox* box = &m_spriteBox;
    if (!m_bSpriteBoxKnown || !basis.SameAs(m_spriteBoxBasis)) {
        for (const SEmitterParticle* p = m_pLive; p; p = p->m_pNext) walked.Add(*p, basis);
        box = &walked;
    }
    if (box->bEmpty || box->bUnplaced) return false;
    return qvIsBoxOutsideView(clip, box->vLo, box->vHi);
}

bool QV_EftInstEmitter::IsOutsideView(QvgDevice* device) const {
    if (m_pEmitter == nullptr || m_pEmitter->m_param.m_iParticleKind != 0 || device == nullptr) return false;
    return m_pLive == nullptr || SpritesOutsideView(device);
}

void QV_EftInstEmitter::RenderSprites(QvgDevice* device) {
    const SEmitterParams& d = m_pEmitter->m_param;
    SSpriteGather& gather = Gather();
    // Sprites drawn into a texture target are drawn at once: the gathered
    // ones are drawn to the back buffer, with the view they are gathered
    // under. Sprites wholly out of that view are not written; their run is
    // still found, so the runs keep the order their states were first met.
    if (gather.nDepth > 0 && device->GetRenderTargetStackSize() == 0) {
        if (m_pLive == nullptr) return;
        std::vector<SEffectVertex>& run = FindRun(gather, device, m_renderState, d.m_iBlendKind, d.m_byNoDepthTest != 0);
        if (!SpritesOutsideView(device)) WriteSprites(run);
        return;
    }
    std::vector<SEffectVertex>& sprites = gather.scratch;
    sprites.clear();
    if (!SpritesOutsideView(device)) WriteSprites(sprites);
    DrawSprites(device, m_renderState, d.m_iBlendKind, d.m_byNoDepthTest != 0, sprites);
}

void qvBeginEffectSprites() { ++Gather().nDepth; }

void qvEndEffectSprites() {
    SSpriteGather& gather = Gather();
    if (gather.nDepth == 0) return;
    if (--gather.nDepth == 0) DrawGathered(gather);
}

void qvDrawGatheredEffectSprites() { DrawGathered(Gather()); }

}  // namespace qv_base
