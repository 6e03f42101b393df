/*
 * Draws fading trails by turning track keys into live segments and rebuilding their triangles at
 * each draw. BindEffect must come before Init, because Init resolves textures, bones and the
 * optional shape from the bound ribbon. SetFrame then spawns, recolours and retires segments and
 * remembers the frame. Render reads that state: for each segment BuildGeometry makes vertices out
 * of the baked samples, and DrawPasses streams them to the device in one or two blended passes.
 * The shape wins over the two bones when both are found.
 */
#include "qv_eft_inst_ribbon.h"

#include "qv_actor.h"
#include "qv_actor_io.h"
#include "qv_blend_mode.h"
#include "qv_effect_draw.h"
#include "qv_log.h"
#include "qv_math.h"
#include "qv_skin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv_base {
namespace {

using namespace qv_graph;

// t is not clamped here, so a value outside 0 to 1 extrapolates past a or b.
void LerpColor(float out[3], const float a[3], const float b[3], float t) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
}

// The alpha of a sample aged f ms over fade-in, hold and fade-out; a phase of
// length 0 is passed at once.
float AlphaCurve(float f, float fadeIn, float hold, float fadeOut) {
    if (f < 0) return 0;
    // With phases of 100, 200 and 100 ms, age 50 gives 0.5, age 250 gives 1 and age 350 gives 1 -
    // 50 / 100 = 0.5. A phase of length 0 cannot satisfy its own comparison, so neither division
    // sees a zero divisor.
    if (f < fadeIn) return f / fadeIn;
    if (f < fadeIn + hold) return 1;
    if (f < fadeIn + hold + fadeOut) return 1 - (f - fadeIn - hold) / fadeOut;
    return 0;
}

}  // namespace

// Scratch result of BuildGeometry for one segment. With a shape it is an indexed triangle list;
// with bones it is a plain strip and indices stays empty.
struct QV_EftInstRibbon::Geometry {
    std::vector<SEffectVertex> vertices;
    std::vector<uint16_t> indices;
    bool bIndexed = false;
};

QV_EftInstRibbon::~QV_EftInstRibbon() = default;

// An effect of another type leaves m_pRibbon null, which turns SetFrame and Render into no-ops and
// makes OnDataChange stop after its resets.
void QV_EftInstRibbon::BindEffect(QV_Effect* effect) {
    QV_EffectInstance::BindEffect(effect);
    m_pRibbon = dynamic_cast<QV_EffectRibbon*>(effect);
}

void QV_EftInstRibbon::ReleaseTextures() {
    qvReleaseEffectTexture(m_pDevice, m_iTexture1);
    qvReleaseEffectTexture(m_pDevice, m_iTexture2);
}

void QV_EftInstRibbon::Detach() {
    QV_EffectInstance::Detach();
    // The textures live outside the stage (it only borrows one while drawing).
    ReleaseTextures();
    // The device is null when Init has not run.
    if (m_pDevice) m_pDevice->ReleaseShader(&m_renderState);
    m_vecSegments.clear();
}

bool QV_EftInstRibbon::Init(QvgDevice* device, QV_EffectOwner* owner) {
    m_pDevice = device;
    m_pOwner = owner;
    // Needs the device and owner stored above: the first loads the textures, the second leads to
    // the actor's bones and skins.
    OnDataChange(0, 0);
    return true;
}

bool QV_EftInstRibbon::HasKeys() const { return m_pRibbon && m_pRibbon->m_param.m_track.GetKeyCount() > 0; }

// Rebuilds everything derived from the ribbon's parameters; both arguments are ignored. Old
// textures are released and old pointers dropped before the early returns, so nothing stale
// survives a missing ribbon or actor.
void QV_EftInstRibbon::OnDataChange(int, int) {
    ReleaseTextures();
    m_pBoneA = m_pBoneB = nullptr;
    m_pShape = nullptr;
    if (!m_pRibbon) return;
    const SRibbonParams& d = m_pRibbon->m_param;
    m_iTexture1 = qvLoadEffectTexture(m_pDevice, d.m_strTexture1);
    m_iTexture2 = qvLoadEffectTexture(m_pDevice, d.m_strTexture2);

    QvgRenderState& rs = m_renderState;
    rs = QvgRenderState{};
    rs.iStageCount = 1;
    rs.bAlphaTest = false;
    rs.bTwoSided = true;
    rs.dwTextureFactor = 0xFFFFFFFF;
    QvgTextureStage& stage = rs.aStages[0];
    stage.bTransform = false;
    // Colour is texture times vertex colour, while alpha comes from the vertex alone, so the age
    // fade computed in BuildGeometry decides it and the texture's own alpha plays no part in this
    // stage setup.
    stage.iColorOp = QVGTOP_MODULATE;
    stage.iColorArg1 = QVGTA_TEXTURE;
    stage.iColorArg2 = QVGTA_DIFFUSE;
    stage.iAlphaOp = QVGTOP_SELECTARG1;
    stage.iAlphaArg1 = QVGTA_DIFFUSE;

    const QV_Actor* actor = m_pOwner ? m_pOwner->GetActorData() : nullptr;
    if (!actor) return;
    // The first bone with a matching name wins. The pointers refer to elements of the actor's own
    // bone list, so they hold only as long as that list is not rebuilt; OnDataChange looks them up
    // again.
    for (const SBone& bone : actor->m_vecBones) {
        if (!m_pBoneA && bone.m_strName == d.m_strBoneA) m_pBoneA = &bone;
        if (!m_pBoneB && bone.m_strName == d.m_strBoneB) m_pBoneB = &bone;
    }
    // A skin of another type gives null here, and the ribbon then falls back to the two bones.
    if (!d.m_strShape.empty()) m_pShape = dynamic_cast<const QV_SkinSpec*>(actor->FindSkin(d.m_strShape.c_str()));
}

void QV_EftInstRibbon::UpdateSegment(SRibbonSegment& s, uint32_t frame) const {
    const SRibbonParams& d = m_pRibbon->m_param;
    // A segment that ends where it starts is complete at once.
    const float span = float(s.m_iEnd) - float(s.m_iStart);
    // Progress runs from 0 at the spawn frame to 1 at the end frame, and the peak is the progress
    // at which the middle colour is reached. With start 10, end 30 and peak 0.5, frame 15 has
    // progress 0.25 and lies halfway from start to middle colour; frame 25 has 0.75 and lies
    // halfway from middle to end colour.
    const float progress = span > 0 ? (float(frame) - float(s.m_iStart)) / span : 1.0f;
    const float p = s.m_fPeak;
    if (progress < p) {
        LerpColor(s.m_aColor, s.m_aStartColor, s.m_aMiddleColor, p > 0 ? progress / p : 1.0f);
    } else {
        const float t = p < 1 ? (progress - p) / (1 - p) : 1.0f;
        LerpColor(s.m_aColor, s.m_aMiddleColor, s.m_aEndColor, std::isfinite(t) ? t : 1.0f);
    }
    if (!d.m_byAnimatedSheet) return;
    // Columns, rows and frame time are raised to at least 1 so that neither the modulo nor the
    // division below meets zero. Without random frames the cell follows the segment's age: with a
    // frame time of 3, a segment 7 frames old shows index 2.
    const int64_t columns = std::max(d.m_iSheetColumns, 1);
    const int64_t frames = std::min<int64_t>(columns * std::max(d.m_iSheetRows, 1), INT32_MAX);
    if (d.m_byRandomFrame)
        s.m_iTextureFrame = int32_t(qvmRand() % frames + 1);
    else
        s.m_iTextureFrame = int32_t((int64_t(frame) - s.m_iStart) / std::max(d.m_iSheetFrameTime, 1));
}

// Moves the ribbon to a frame in a fixed order: spawn, clear on a backward jump, retire and
// update, then remember the frame. Repeating the same frame does nothing, so a segment is not
// spawned twice.
void QV_EftInstRibbon::SetFrame(uint32_t frame) {
    if (!m_pRibbon || frame == m_dwLastFrame) return;
    const SRibbonParams& d = m_pRibbon->m_param;
    // Spawning: the first exact key in [last frame, frame), at most one.
    if (frame > m_dwLastFrame) {
        const SRibbonKey* found = nullptr;
        for (const SRibbonKey& key : d.m_track.Keys()) {
            // The current frame is excluded: a key at 10 is not found by the step from 9 to 10 but
            // by the step from 10 to 11. When one step covers several keys, the earliest is taken
            // and the others are passed over.
            if (key.m_dwFrame < m_dwLastFrame || key.m_dwFrame >= frame) continue;
            if (!found || key.m_dwFrame < found->m_dwFrame) found = &key;
        }
        const bool clockRunning = m_pOwner && m_pOwner->IsClockRunning();
        // Nothing spawns while the owner's clock runs, nor when the step has already reached the
        // key's end: a key from 10 to 20 is dropped by a jump from 8 to 25.
        if (found && !clockRunning && int64_t(frame) < found->m_iEnd) {
            SRibbonSegment& s = m_vecSegments.emplace_back();
            s.m_key = *found;
            // The segment starts at the frame reached, not at the key's frame, so DrawnFrames does
            // not reach back to before it was spawned.
            s.m_iStart = int32_t(std::min<uint32_t>(frame, INT32_MAX));
            s.m_iEnd = found->m_iEnd;
            std::memcpy(s.m_aStartColor, found->m_aStart, sizeof s.m_aStartColor);
            std::memcpy(s.m_aMiddleColor, found->m_aMiddle, sizeof s.m_aMiddleColor);
            std::memcpy(s.m_aEndColor, found->m_aEnd, sizeof s.m_aEndColor);
            // The current colour needs a value of its own here, because a step of MAX_UPDATE_STEP
            // or more skips UpdateSegment.
            std::memcpy(s.m_aColor, found->m_aStart, sizeof s.m_aColor);
            s.m_fPeak = found->m_fPeak;
            s.m_fAlpha = found->m_fAlpha;
        }
    }
    if (frame < m_dwLastFrame) m_vecSegments.clear();   // the pose jumped back
    if (frame > m_dwLastFrame && frame - m_dwLastFrame < MAX_UPDATE_STEP) {
        // Retiring compares the end with each frame passed, while updating uses the target frame.
        // A segment ending at 10 is removed once i is 11, which is first the case in the step from
        // 11 to 12.
        for (uint32_t i = m_dwLastFrame; i < frame; ++i) {
            std::erase_if(m_vecSegments, [&](const SRibbonSegment& s) { return int64_t(s.m_iEnd) < int64_t(i); });
            for (SRibbonSegment& s : m_vecSegments) UpdateSegment(s, frame);
        }
    }
    m_dwLastFrame = frame;
}

std::vector<int32_t> QV_EftInstRibbon::DrawnFrames(const SRibbonSegment& s) const {
    const int64_t now = m_dwLastFrame;
    const int64_t total = int64_t(s.m_key.m_iFadeIn) + s.m_key.m_iHold + s.m_key.m_iFadeOut;
    // Converts the fade window from milliseconds to frames at 30 per second, plus one. A window of
    // 300 ms gives 300 * 30 / 1000 + 1 = 10, and the loop includes both ends, so 11 frames are
    // listed. The next line cuts this to the segment's age; at the spawn frame just that one frame
    // remains.
    int64_t n = std::max<int64_t>(total, 0) * 30 / 1000 + 1;
    n = std::min(n, now - s.m_iStart);
    std::vector<int32_t> frames;
    for (int64_t m = now; m >= now - n && m >= 0; --m) frames.push_back(int32_t(m));
    return frames;
}

int32_t QV_EftInstRibbon::BoneSampleLast(int32_t frame) const {
    if (!m_pBoneA || !m_pBoneB || frame < 0) return -1;
    const size_t m = size_t(frame);
    if (m >= m_pBoneA->m_vecTrailFrames.size() || m >= m_pBoneB->m_vecTrailFrames.size()) return -1;
    const SBoneTrailFrame& a = m_pBoneA->m_vecTrailFrames[m];
    const SBoneTrailFrame& b = m_pBoneB->m_vecTrailFrames[m];
    // Both bones must hold the sample, so the smallest bound wins: a last index of 4 with 5
    // samples in one bone and 3 in the other gives 2. An empty list gives -1, which BuildGeometry
    // skips.
    const int64_t last = std::min<int64_t>({a.m_nLast, int64_t(a.m_vecSamples.size()) - 1,
                                            int64_t(b.m_vecSamples.size()) - 1});
    return int32_t(last);
}

// Probes the highest sub-step and point of the frame. BuildGeometry relies on this when it
// dereferences the frame's points, and on there being at least two points when it divides by
// points - 1.
bool QV_EftInstRibbon::ShapeHasFrame(int32_t frame) const {
    return m_pShape && m_pShape->m_iPointsPerSection > 1 && m_pShape->m_iSubSteps >= 0 &&
           m_pShape->GetPoint(frame, m_pShape->m_iSubSteps, m_pShape->m_iPointsPerSection - 1) != nullptr;
}

bool QV_EftInstRibbon::BuildGeometry(const SRibbonSegment& s, Geometry& g) const {
    const SRibbonParams& d = m_pRibbon->m_param;
    const float fadeIn = float(s.m_key.m_iFadeIn), hold = float(s.m_key.m_iHold), fadeOut = float(s.m_key.m_iFadeOut);
    const float total = fadeIn + hold + fadeOut;
    const int64_t now = m_dwLastFrame;
    const int32_t columns = std::max(d.m_iSheetColumns, 1);
    const int32_t rows = std::max(d.m_iSheetRows, 1);
    const int32_t t = std::max(s.m_iTextureFrame, 0);
    const int32_t fadeStart = s.m_key.m_iFadeStart;
    const int32_t end = s.m_iEnd;
    // Render passes the same object for every segment, so the previous segment's vertices must go
    // first.
    g = Geometry{};
    g.bIndexed = m_pShape != nullptr;
    const int32_t points = m_pShape ? m_pShape->m_iPointsPerSection : 2;

    auto vertexColor = [&](int64_t m, int32_t w, int32_t n, float& v) {
        // Sample w lies w / (n + 1) of a frame after frame m, so a higher w is younger. With now -
        // m = 2, n = 3 and w = 1 the age is 66.67 - 8.33 = 58.33 ms. In the newest frame, samples
        // with w above 0 get a negative age, and AlphaCurve makes them transparent.
        const float age = float(now - m) * 1000.0f / 30.0f - float(w) * (33.333332f / float(n + 1));
        float fade = 1;
        // A second fade runs over the segment's own life, from the key's fade start to its end.
        // With fade start 10, end 20, n = 3, m = 15 and w = 2 it is 1 - (4 * 5 + 2) / (4 * 10) =
        // 0.45. Requiring the end to be later keeps the divisor positive.
        if (fadeStart < m && end > fadeStart)
            fade = 1 - (float(n + 1) * float(m - int64_t(fadeStart)) + float(w)) /
                           (float(n + 1) * float(int64_t(end) - fadeStart));
        const float alpha = AlphaCurve(age, fadeIn, hold, fadeOut) * fade * s.m_fAlpha;
        v = total > 0 ? std::clamp(age / total, 0.0f, 1.0f) : 0.0f;
        // The integer division picks the sheet row and squeezes v into it: with 4 columns and 2
        // rows, index 5 is in row 1, so v covers 0.5 to 1 before it is reversed below.
        if (d.m_byAnimatedSheet) v = float(t / columns) / float(rows) + v / float(rows);
        v = 1 - v;
        return qvEffectColor(s.m_aColor[0], s.m_aColor[1], s.m_aColor[2], alpha);
    };
    // Scaling comes before flipping: u = 0.25 with scale 2 and a flip gives 1 - 0.5 = 0.5.
    auto finishUv = [&](float u, float v, float& outU, float& outV) {
        u *= d.m_fUScale;
        v *= d.m_fVScale;
        outU = d.m_byFlipU ? 1 - u : u;
        outV = d.m_byFlipV ? 1 - v : v;
    };

    int32_t sectionRows = 0;
    for (const int32_t m : DrawnFrames(s)) {
        const int32_t n = m_pShape ? m_pShape->m_iSubSteps : BoneSampleLast(m);
        // A skipped frame adds no row, so the rows on either side of it are joined directly.
        if (m_pShape ? !ShapeHasFrame(m) : n < 0) continue;   // not in the baked data
        // Counting w down continues the newest-first order of DrawnFrames, so ages rise steadily
        // from row to row. Any other order would fold the surface back on itself.
        for (int32_t w = n; w >= 0; --w) {
            float v = 0;
            const uint32_t color = vertexColor(m, w, n, v);
            if (m_pShape) {
                for (int32_t k = 0; k < points; ++k) {
                    const QvVector3& p = *m_pShape->GetPoint(m, w, k);
                    // Stays slightly inside the texture's edges: five points get 0.01, 0.25, 0.5,
                    // 0.75 and 0.99.
                    const float u = std::clamp(float(k) / float(points - 1), 0.01f, 0.99f);
                    SEffectVertex& out = g.vertices.emplace_back(SEffectVertex{p.x, p.y, p.z, color, 0, 0});
                    finishUv(u, v, out.u, out.v);
                }
            } else {
                const SBoneTrailSample& a = m_pBoneA->m_vecTrailFrames[size_t(m)].m_vecSamples[size_t(w)];
                const SBoneTrailSample& b = m_pBoneB->m_vecTrailFrames[size_t(m)].m_vecSamples[size_t(w)];
                float uA = 0.01f, uB = 0.99f;
                if (d.m_byAnimatedSheet) {
                    uA = float(t % columns) / float(columns);
                    uB = float(t % columns + 1) / float(columns);
                }
                // Bone samples are stored at 100 times the vertex scale, so 250 becomes 2.5. Each
                // row adds one vertex per bone, A then B, which is the alternation a triangle
                // strip needs.
                SEffectVertex& va = g.vertices.emplace_back(
                    SEffectVertex{a.x / 100.0f, a.y / 100.0f, a.z / 100.0f, color, 0, 0});
                finishUv(uA, v, va.u, va.v);
                SEffectVertex& vb = g.vertices.emplace_back(
                    SEffectVertex{b.x / 100.0f, b.y / 100.0f, b.z / 100.0f, color, 0, 0});
                finishUv(uB, v, vb.u, vb.v);
            }
            ++sectionRows;
        }
    }
    // Exactly 65536 vertices still fit, as the highest index is then 65535. The limit applies to
    // strips too, and exceeding it drops this segment only.
    if (g.vertices.size() > 65536) {
        if (QvLog* log = qvActorLog())
            log->Error("QV_EftInstRibbon::Render: %zu vertices exceed the 16-bit index range\n", g.vertices.size());
        return false;
    }
    if (m_pShape) {
        // Two triangles per grid cell between each section and the next one;
        // the last section starts no cell.
        for (int32_t r = 0; r + 1 < sectionRows; ++r) {
            // With 3 points per section, r = 1 and k = 0 the corners are 3, 4, 6 and 7, giving
            // triangles 3, 4, 6 and 4, 7, 6.
            const int32_t base = r * points;
            for (int32_t k = 0; k + 1 < points; ++k) {
                const uint16_t i0 = uint16_t(base + k), i1 = uint16_t(base + k + 1);
                const uint16_t j0 = uint16_t(base + points + k), j1 = uint16_t(base + points + k + 1);
                const uint16_t cell[6] = {i0, i1, j0, i1, j1, j0};
                g.indices.insert(g.indices.end(), cell, cell + 6);
            }
        }
    }
    return !g.vertices.empty();
}

void QV_EftInstRibbon::DrawPasses(QvgDevice* device, const Geometry& g) {
    const SRibbonParams& d = m_pRibbon->m_param;
    const int32_t vertexCount = int32_t(g.vertices.size());
    // A strip of v vertices has v - 2 triangles. A single row therefore gives 0, as does a single
    // shape section, and nothing is drawn.
    const int32_t triangles = g.bIndexed ? int32_t(g.indices.size() / 3) : vertexCount - 2;
    if (triangles <= 0) return;
    QV_EffectStreams* streams = qvGetEffectStreams(device);
    uint32_t vertexId = 0, indexId = 0;
    void* vertices = streams->LockVertices(uint32_t(vertexCount) * sizeof(SEffectVertex), sizeof(SEffectVertex), &vertexId);
    if (!vertices) return;
    std::memcpy(vertices, g.vertices.data(), g.vertices.size() * sizeof(SEffectVertex));
    if (g.bIndexed) {
        void* indices = streams->LockIndices(uint32_t(g.indices.size() * 2), &indexId);
        if (!indices) {
            // The vertex lock is already held here and must be given back before leaving.
            streams->UnlockVertices(vertexId);
            return;
        }
        std::memcpy(indices, g.indices.data(), g.indices.size() * 2);
    }
    // The baked samples are in the actor's model space.
    QvMatrix16 world;
    // The world matrix combines the owner's accumulated scale with its unscaled world matrix;
    // without an owner it stays identity. The product goes into a separate matrix because both
    // inputs are still being read.
    world.SetIdentity();
    if (m_pOwner) {
        const QvVector3 scale = m_pOwner->GetAccumulatedScale();
        world.Scale(scale.x, scale.y, scale.z);
        QvMatrix16 unscaled(m_pOwner->GetUnscaledWorldMatrix());
        QvMatrix16 product;
        qvmMultiplyMatrix16NoAlias(product, world, unscaled);
        world = product;
    }
    device->SetTransform(QVGTS_WORLD, &world);
    streams->UnlockVertices(vertexId);
    device->SetStream(0, vertexId);
    if (g.bIndexed) {
        streams->UnlockIndices(indexId);
        device->SetIndices(indexId);
    }
    // Both passes draw the same geometry. The second needs a second texture, while the first runs
    // even when its texture is 0.
    const struct {
        int32_t blend;
        int32_t texture;
    } passes[2] = {{d.m_iBlend1, m_iTexture1}, {d.m_iBlend2, m_iTexture2}};
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && m_iTexture2 == 0) break;
        m_renderState.bAlphaBlend = passes[pass].blend != 0;
        // The blend mode works on m_renderState, so it comes before SetShader submits that state,
        // and it is undone after each draw so that the next pass does not inherit it.
        qvApplyBlendMode(passes[pass].blend, m_renderState, device, 1.0f);
        m_renderState.aStages[0].iTexture = passes[pass].texture;
        device->SetShader(&m_renderState);
        if (g.bIndexed)
            device->DrawIndexPrimitiveVB(QVGPT_TRIANGLELIST, 0, vertexCount, 0, triangles);
        else
            device->DrawPrimitiveVB(QVGPT_TRIANGLESTRIP, 0, vertexCount, triangles);
        qvRestoreBlendMode(passes[pass].blend, m_renderState, device);
        qvAddEffectTriangles(EEffectTriangles::Ribbon, triangles);
    }
}

void QV_EftInstRibbon::Render(QvgDevice* device, int) {
    if (!m_pRibbon || !device || m_vecSegments.empty()) return;
    // Without a shape both bones are required, since each strip row takes one vertex from either.
    if (!m_pShape && (!m_pBoneA || !m_pBoneB)) return;
    const SRibbonParams& d = m_pRibbon->m_param;
    // Lighting and the diffuse source are saved and put back at the end. Depth write, and depth
    // test if it was switched off, are instead set to 1 on the way out.
    const uint32_t lighting = device->GetRenderState(QVGRS_LIGHTING);
    device->SetRenderState(QVGRS_LIGHTING, 0);
    device->SetVertexFormat(EFFECT_VERTEX_FORMAT);
    const uint32_t diffuseSource = device->GetRenderState(QVGRS_DIFFUSEMATERIALSOURCE);
    device->SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, EFFECT_MCS_COLOR1);
    // With depth writes off, the translucent trail does not hide things drawn later behind it.
    device->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    if (!d.m_byDepthTest) device->SetRenderState(QVGRS_ZENABLE, 0);

    Geometry geometry;
    for (const SRibbonSegment& s : m_vecSegments) {
        if (BuildGeometry(s, geometry)) DrawPasses(device, geometry);
    }

    if (!d.m_byDepthTest) device->SetRenderState(QVGRS_ZENABLE, 1);
    device->EndShader(&m_renderState);
    // The stage only borrowed the textures; they are given back at Detach.
    m_renderState.aStages[0].iTexture = 0;
    device->SetRenderState(QVGRS_LIGHTING, lighting);
    device->SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, diffuseSource);
    device->SetRenderState(QVGRS_ZWRITEENABLE, 1);
}

}  // namespace qv_base
