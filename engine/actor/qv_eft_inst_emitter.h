#pragma once
// QV_EftInstEmitter: one particle emitter playing for one actor instance.
// Tick emits particles by rate or burst (at most 100 per tick) in the emitter
// frame, steps them with their acceleration and the data's force fields, and
// runs their alpha, scale, colour, rotation and sheet frame through their
// life; dead particles go to a free list for reuse. Main thread only.
#include "qv_effect_draw.h"
#include "qv_effect_instance.h"
#include "qv_force_field.h"
#include "qv_math.h"
#include "qvg_device.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv_base {

struct SEmitterParticle {
    SParticle m_body;                 // serial, position, velocities, bomb kick
    int32_t m_iAge = 0;               // ms lived
    QvVector3 m_vAccel{0, 0, 0};      // units per second squared
    QvVector3 m_vSize{5, 5, 5};       // half width, half height
    float m_fAlpha = 0.0f;
    QvVector3 m_vScale{1, 1, 1};
    QvVector3 m_vColor{1, 1, 1};
    QvVector3 m_vRotation{0, 0, 0};   // radians about x, y, z
    int32_t m_iFrame = 1;             // 1-based frame of the texture sheet
    SEmitterParticle* m_pNext = nullptr;
    QV_EffectActor* m_pActor = nullptr;   // particle kind 1; released through the owner
};

// The texture rectangle of a sheet frame: column f mod columns, row f div
// columns (a row holds `columns` frames), each cell 1/columns wide and 1/rows
// high. Columns and rows below 1 count as 1; a negative frame as 0.
struct SSheetRect {
    float m_fLeft = 0, m_fRight = 1, m_fTop = 0, m_fBottom = 1;
};
SSheetRect qvSheetFrameRect(int32_t frame, int32_t columns, int32_t rows);

// What a box round an emitter's sprites is built with: the data's drawing
// fields, the owner's scale, how far the facing stretches a corner and, where
// the drawn places follow it, the owner's frame. A box is read only by a
// draw whose basis is the same, so it answers as a walk of the particles
// would.
struct SSpriteBoxBasis {
    int32_t iFacing = 0;
    int32_t iPivot = 0;
    int32_t iAnchor = 0;
    uint8_t byLocalPositions = 0;
    uint8_t byIgnoreOwnerTransform = 0;
    QvVector3 vOwnerScale{1, 1, 1};
    float fStretch = 1.0f;    // past the particle's scale
    bool bScaled = true;      // whether the particle's and owner's scale stretch it too
    float fLifted = 1.0f;     // 2 where the pivot lifts the quad by its height
    QvMatrix12 matFrame{};    // the owner's frame, where FollowsFrame()
    QvMatrix16 matTurn{};     // its normalised turn, where FollowsFrame()

    // Whether the drawn places move with the owner's frame.
    bool FollowsFrame() const { return iAnchor == 0 && (byLocalPositions != 0 || byIgnoreOwnerTransform != 0); }
    bool SameAs(const SSpriteBoxBasis& b) const;
};

// A box round sprites, each widened by the most its corners can reach (a
// corner's distance from the centre, (w, h + lift) at most, by its sum of
// sides, never less than its length; by the largest scale; by the stretch).
struct SSpriteBox {
    QvVector3 vLo{0, 0, 0};
    QvVector3 vHi{0, 0, 0};
    bool bEmpty = true;
    bool bUnplaced = false;   // a sprite nowhere in particular (not a number): drawn as it is

    inline void Add(const SEmitterParticle& p, const SSpriteBoxBasis& basis);
};

class QV_EftInstEmitter final : public QV_EffectInstance {
    QV_OBJECT_DECLARE(QV_EftInstEmitter)
public:
    static constexpr int32_t MAX_EMIT_PER_TICK = 100;
    // Sprites drawn per call, and the fixed locks of one batch.
    static constexpr int32_t SPRITES_PER_BATCH = 100;
    static constexpr uint32_t BATCH_VERTEX_BYTES = 9600;   // 400 vertices of 24 bytes
    static constexpr uint32_t BATCH_INDEX_BYTES = 1200;    // 600 16-bit indices

    QV_EftInstEmitter() = default;
    ~QV_EftInstEmitter() override;
    QV_EftInstEmitter(const QV_EftInstEmitter&) = delete;
    QV_EftInstEmitter& operator=(const QV_EftInstEmitter&) = delete;

    void BindEffect(QV_Effect* effect) override;
    void Detach() override;
    void OnDataChange(int code, int index) override;
    bool NeedsTick() const override { return true; }
    void Tick(uint32_t elapsedMs) override;
    bool HasKeys() const override;
    void SetFrame(uint32_t frame) override;
    [[nodiscard]] bool Init(qv_graph::QvgDevice* device, QV_EffectOwner* owner) override;
    void Render(qv_graph::QvgDevice* device, int mode) override;
    bool IsFinished() const override { return m_pLive == nullptr; }

    // Newest first; null when none.
    const SEmitterParticle* LiveParticles() const { return m_pLive; }
    int32_t LiveCount() const;
    int32_t FreeCount() const;
    int32_t EmitTime() const { return m_iEmitTime; }
    int32_t BurstCount() const { return m_iBurstCount; }
    bool EmitFlag() const { return m_bEmit; }
    float Rate() const { return m_fRate; }
    const QvMatrix12& EmitterFrame() const { return m_matEmitter; }
    const qv_graph::QvgRenderState& RenderState() const { return m_renderState; }
    QV_EffectActor* SharedActor() const { return m_pSharedActor; }
    // The frame the particles of an anchored emitter follow: the owner's world
    // matrix, through the emitting bone when there is one (identity without
    // an owner). The same for every particle of a frame: made once per draw.
    QvMatrix12 OwnerFrame() const;
    // The world transform a particle is drawn with (facing, rotation, scale
    // and the emitter frame as the data asks); ownerFrame is OwnerFrame().
    QvMatrix16 ParticleTransform(const SEmitterParticle& p, const QvVector3& ownerScale, const QvMatrix12& ownerFrame) const;

private:
    QvMatrix12 ComputeEmitterFrame() const;
    void Emit(int32_t count, const QvVector3& emitterPos);
    void StepParticles(uint32_t elapsedMs, const QvVector3& emitterPos);
    void AnimateParticle(SEmitterParticle& p) const;
    int32_t RandomSheetFrame() const;
    // Releases the particles' actors and empties the list (the blocks keep the particles).
    void FreeList(SEmitterParticle*& head);
    // A particle never handed out yet, from the blocks.
    SEmitterParticle* NewParticle();
    void ReleaseActor(SEmitterParticle& p);
    void BuildRenderState();
    // Whether the render state holds a texture reference (ReleaseShader gives it back).
    bool HoldsTexture() const;
    void RenderSprites(qv_graph::QvgDevice* device);
    // Appends the live particles' sprites, four world-space corners each.
    void WriteSprites(std::vector<SEffectVertex>& out) const;
    // Whether every sprite lies wholly beyond one side of the device's view
    // (a box round the particles, each widened by the most its corners can
    // reach, without building their transforms): such sprites are not written.
    // The box is the one the last tick built while it stepped the
    // particles, when its basis is still the draw's; else a walk builds it.
    bool SpritesOutsideView(qv_graph::QvgDevice* device) const;
    // The basis a box built now would have.
    SSpriteBoxBasis SpriteBoxBasis() const;
public:
    // Sprites all out of view, or none live; particle actors are not known.
    bool IsOutsideView(qv_graph::QvgDevice* device) const override;
private:
    void RenderActors(qv_graph::QvgDevice* device);

    const QvMatrix12* m_pGatherBone = nullptr;
    const QvMatrix12* m_pEmitBone = nullptr;
    int32_t m_iEmitTime = 0;
    // Both lists' particles live in m_vecBlocks: a particle is taken from
    // the free list, else from the last block's unused end (a new block,
    // twice the last, when it is full), so an emitter's particles lie side
    // by side and its step and draw walk a few cache lines, not a scattered
    // allocation each.
    SEmitterParticle* m_pLive = nullptr;
    SEmitterParticle* m_pFree = nullptr;
    std::vector<std::unique_ptr<SEmitterParticle[]>> m_vecBlocks;
    size_t m_uBlockSize = 0;   // of the last block
    size_t m_uBlockUsed = 0;   // its particles handed out
    uint32_t m_dwLastFrame = 0;
    bool m_bEmit = true;
    float m_fRate = 10.0f;
    int32_t m_iBurstCount = 0;
    qv_graph::QvgDevice* m_pDevice = nullptr;
    QV_EffectOwner* m_pOwner = nullptr;
    QV_EffectEmitter* m_pEmitter = nullptr;
    QvVector3 m_vLastPos{0, 0, 0};
    bool m_bHasLastPos = false;
    uint32_t m_dwSerial = 0;
    QvMatrix12 m_matEmitter{};
    qv_graph::QvgRenderState m_renderState;
    QV_EffectActor* m_pSharedActor = nullptr;   // particle kind 2
    // The box round the live particles' sprites that the last tick built,
    // and its basis. Forgotten when the data, the owner or the particles
    // change otherwise than by a tick.
    SSpriteBox m_spriteBox;
    SSpriteBoxBasis m_spriteBoxBasis;
    bool m_bSpriteBoxKnown = false;
};

void SSpriteBox::Add(const SEmitterParticle& p, const SSpriteBoxBasis& basis) {
    QvVector3 pos = p.m_body.m_vPosition;
    if (basis.iAnchor == 0) {
        if (basis.byLocalPositions) {
            pos += basis.matFrame.Row(3);
        } else if (basis.byIgnoreOwnerTransform) {
            qvmTransformPoint(pos, p.m_body.m_vPosition, basis.matTurn);
        }
    }
    float reach = std::fabs(p.m_vSize.x) + std::fabs(p.m_vSize.y) * basis.fLifted;
    if (basis.bScaled) {
        const QvVector3& os = basis.vOwnerScale;
        const float sx = std::fabs(p.m_vScale.x * os.x);
        const float sy = std::fabs(p.m_vScale.y * os.y);
        const float sz = std::fabs(p.m_vScale.z * os.z);
        reach *= std::max({sx, sy, sz});
    }
    reach *= basis.fStretch;
    if (std::isnan(pos.x + pos.y + pos.z + reach)) bUnplaced = true;
    const QvVector3 a{pos.x - reach, pos.y - reach, pos.z - reach};
    const QvVector3 b{pos.x + reach, pos.y + reach, pos.z + reach};
    if (bEmpty) {
        vLo = a, vHi = b, bEmpty = false;
        return;
    }
    vLo = {std::min(vLo.x, a.x), std::min(vLo.y, a.y), std::min(vLo.z, a.z)};
    vHi = {std::max(vHi.x, b.x), std::max(vHi.y, b.y), std::max(vHi.z, b.z)};
}

}  // namespace qv_base
