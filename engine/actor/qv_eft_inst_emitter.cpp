/*
 * Emits particles from a point or bone of an owner, moves and animates them, and recycles the dead
 * ones. BindEffect has to come before Init, which reads the bound data through OnDataChange. For
 * each frame SetFrame supplies the rate or the burst count, and Tick then finds the emitter's
 * matrix, works out how many particles are due, emits them and steps every live one. Particles sit
 * in blocks owned by the instance and are linked into a live or a free list, so a pointer to one
 * stays valid until Detach or destruction.
 */
#include "qv_eft_inst_emitter.h"

#include "qv_math.h"

#include <algorithm>
#include <cmath>

namespace qv_base {
namespace {

// One of 0, 0.01, ..., 0.99 from the engine's generator.
float RandomFraction() { return float(qvmRand() % 100) / 100.0f; }

float Lerp(float a, float b, float t) { return a + t * (b - a); }

QvVector3 EmitterLerp3(const float a[3], const float b[3], float t) {
    return {Lerp(a[0], b[0], t), Lerp(a[1], b[1], t), Lerp(a[2], b[2], t)};
}

// Sheet dimensions from data, at least 1 each, and a product that fits.
int32_t SheetFrames(int32_t columns, int32_t rows) {
    const int64_t c = std::max<int32_t>(columns, 1);
    const int64_t r = std::max<int32_t>(rows, 1);
    return int32_t(std::min<int64_t>(c * r, INT32_MAX));
}

}  // namespace

// Frames count from 0 here, row by row. Frame 5 on a 4 by 2 sheet is column 1, row 1: left 0.25,
// right 0.5, top 0.5, bottom 1. A negative frame is taken as 0, and a frame past the end is not
// wrapped.
SSheetRect qvSheetFrameRect(int32_t frame, int32_t columns, int32_t rows) {
    const int32_t c = std::max(columns, 1);
    const int32_t r = std::max(rows, 1);
    const int32_t f = std::max(frame, 0);
    const int32_t column = f % c;
    const int32_t row = f / c;
    SSheetRect rect;
    // In float: a frame from data may sit on the last row an int can count.
    rect.m_fLeft = float(column) / float(c);
    rect.m_fRight = (float(column) + 1.0f) / float(c);
    rect.m_fTop = float(row) / float(r);
    rect.m_fBottom = (float(row) + 1.0f) / float(r);
    return rect;
}

// The actors go back through m_pOwner, so the owner must still exist here. After Detach both lists
// are empty and the shared actor is null, so nothing is released twice.
QV_EftInstEmitter::~QV_EftInstEmitter() {
    FreeList(m_pLive);
    FreeList(m_pFree);
    if (m_pSharedActor && m_pOwner) m_pOwner->ReleaseEffectActor(m_pSharedActor);
}

void QV_EftInstEmitter::ReleaseActor(SEmitterParticle& p) {
    if (!p.m_pActor) return;
    if (m_pOwner) m_pOwner->ReleaseEffectActor(p.m_pActor);
    p.m_pActor = nullptr;
}

// Gives back the actors and leaves the head null. The particles' memory is not freed here, since
// it belongs to m_vecBlocks.
void QV_EftInstEmitter::FreeList(SEmitterParticle*& head) {
    while (head) {
        SEmitterParticle* next = head->m_pNext;
        ReleaseActor(*head);
        head = next;
    }
}

// Blocks hold 8, 16, 32 and so on, so three of them make 56 particles. A full block is left alone
// and a new one added, because growing it in place would move particles that the lists point to.
SEmitterParticle* QV_EftInstEmitter::NewParticle() {
    if (m_vecBlocks.empty() || m_uBlockUsed == m_uBlockSize) {
        m_uBlockSize = m_vecBlocks.empty() ? 8 : m_uBlockSize * 2;
        m_vecBlocks.push_back(std::make_unique<SEmitterParticle[]>(m_uBlockSize));
        m_uBlockUsed = 0;
    }
    return &m_vecBlocks.back()[m_uBlockUsed++];
}

void QV_EftInstEmitter::BindEffect(QV_Effect* effect) {
    QV_EffectInstance::BindEffect(effect);
    // The box was gathered for the previous effect; StepParticles makes it valid again.
    m_bSpriteBoxKnown = false;
    m_pEmitter = dynamic_cast<QV_EffectEmitter*>(effect);
}

bool QV_EftInstEmitter::HoldsTexture() const {
    // The clamp keeps the walk inside aStages whatever the stage count says.
    const int32_t stages = std::clamp(m_renderState.iStageCount, 0, qv_graph::QVG_MAX_STAGES);
    return std::any_of(m_renderState.aStages, m_renderState.aStages + stages,
                       [](const qv_graph::QvgTextureStage& stage) { return stage.iTexture != 0; });
}

void QV_EftInstEmitter::Detach() {
    QV_EffectInstance::Detach();
    // Gathered sprites may use the texture given back here.
    if (HoldsTexture()) qvDrawGatheredEffectSprites();
    if (m_pDevice) m_pDevice->ReleaseShader(&m_renderState);
    if (m_pSharedActor && m_pOwner) m_pOwner->ReleaseEffectActor(m_pSharedActor);
    m_pSharedActor = nullptr;
    // The lists must be emptied before the blocks are cleared, because walking them reads
    // particles stored in those blocks.
    FreeList(m_pLive);
    FreeList(m_pFree);
    m_vecBlocks.clear();
    m_uBlockSize = m_uBlockUsed = 0;
    m_bSpriteBoxKnown = false;
}

// Walks the list, so the cost grows with the particles. Those waiting for their actor to finish
// are counted too.
int32_t QV_EftInstEmitter::LiveCount() const {
    int32_t n = 0;
    for (const SEmitterParticle* p = m_pLive; p; p = p->m_pNext) ++n;
    return n;
}

int32_t QV_EftInstEmitter::FreeCount() const {
    int32_t n = 0;
    for (const SEmitterParticle* p = m_pFree; p; p = p->m_pNext) ++n;
    return n;
}

bool QV_EftInstEmitter::Init(qv_graph::QvgDevice* device, QV_EffectOwner* owner) {
    m_pDevice = device;
    m_pOwner = owner;
    m_iEmitTime = 0;
    OnDataChange(0, 0);
    return true;
}

// Resets emission and looks up the bones again, but leaves live particles in place. With particle
// kind 2 one actor serves the whole emitter, and the old one goes back before its replacement is
// made; with kind 1, Emit creates an actor per particle.
void QV_EftInstEmitter::OnDataChange(int, int) {
    // The bones and the data the box was built with may be others now.
    m_bSpriteBoxKnown = false;
    m_iBurstCount = 0;
    m_bEmit = true;
    m_pEmitBone = nullptr;
    m_pGatherBone = nullptr;
    if (!m_pEmitter) return;
    const SEmitterParams& d = m_pEmitter->m_param;
    m_fRate = d.m_fRate;
    BuildRenderState();
    if (m_pOwner) {
        if (!d.m_strEmitBone.empty()) m_pEmitBone = m_pOwner->FindBoneMatrix(d.m_strEmitBone);
        if (!d.m_strGatherBone.empty()) m_pGatherBone = m_pOwner->FindBoneMatrix(d.m_strGatherBone);
    }
    if (d.m_iParticleKind == 2 && m_pOwner) {
        if (m_pSharedActor) m_pOwner->ReleaseEffectActor(m_pSharedActor);
        m_pSharedActor = m_pOwner->CreateEffectActor(d.m_strParticleActor, m_pDevice);
        if (m_pSharedActor) m_pSharedActor->PlayPose(d.m_strParticlePose, d.m_byPoseLoop != 0, 1.0f);
    }
}

bool QV_EftInstEmitter::HasKeys() const {
    return m_pEmitter && m_pEmitter->m_param.m_track.GetKeyCount() > 0;
}

void QV_EftInstEmitter::SetFrame(uint32_t frame) {
    if (!m_pEmitter) return;
    const SEmitterParams& d = m_pEmitter->m_param;
    SEmitterKey key;
    // If the track has no value for this frame, the switch and the rate stay as they were.
    if (d.m_track.GetValue(frame, key)) {
        m_bEmit = key.m_byOn != 0;
        m_fRate = key.m_fRate;
    }
    // The first exact key on a frame in [last frame, frame): the lowest such
    // frame, the earliest key in the list on it. Scanning the keys rather
    // than every frame keeps a long jump cheap.
    m_iBurstCount = 0;
    // With a last frame of 10, a new frame of 20 and keys on 12, 15 and 20, the key on 12 sets the
    // burst. The one on 20 is left to the next call that goes beyond it. Standing still or jumping
    // back gives no burst.
    if (d.m_iEmitMode == 1 && frame > m_dwLastFrame) {
        const SEmitterKey* found = nullptr;
        for (const SEmitterKey& k : d.m_track.Keys()) {
            if (k.m_dwFrame < m_dwLastFrame || k.m_dwFrame >= frame) continue;
            if (!found || k.m_dwFrame < found->m_dwFrame) found = &k;
        }
        // In burst mode the key's rate is a number of particles, not a number per second. Tick
        // does not clear the count; the next SetFrame does.
        if (found) m_iBurstCount = qvTruncToInt(found->m_fRate);
    }
    m_dwLastFrame = frame;
}

// Anchor 0 follows the emit bone and anchor 1 the gather bone, each falling back to the owner's
// matrix when the bone is missing. Any other anchor, or anchor 0 with the owner's transform
// ignored, gives the identity.
QvMatrix12 QV_EftInstEmitter::ComputeEmitterFrame() const {
    QvMatrix12 m;
    m.SetIdentity();
    if (!m_pEmitter || !m_pOwner) return m;
    const SEmitterParams& d = m_pEmitter->m_param;
    const QvMatrix12 world = m_pOwner->GetWorldMatrix();
    auto boneTimesWorld = [&](const QvMatrix12& bone) {
        QvMatrix12 b = bone;
        b.NormalizeAxes();
        qvmMultiplyMatrix12(m, b, world);
    };
    if (d.m_iAnchor == 0) {
        if (!d.m_byIgnoreOwnerTransform) {
            if (m_pEmitBone)
                boneTimesWorld(*m_pEmitBone);
            else
                m = world;
        }
    } else if (d.m_iAnchor == 1) {
        if (m_pGatherBone)
            boneTimesWorld(*m_pGatherBone);
        else
            m = world;
    }
    // Normalised again because the owner's matrix may carry scale. Emit and StepParticles apply
    // the owner's scale themselves, so leaving it in the axes would count it twice for turned
    // velocities.
    m.NormalizeAxes();
    return m;
}

void QV_EftInstEmitter::Tick(uint32_t elapsedMs) {
    if (!m_pEmitter) return;
    const SEmitterParams& d = m_pEmitter->m_param;
    m_iEmitTime = int32_t(std::min<int64_t>(int64_t(m_iEmitTime) + elapsedMs, INT32_MAX));

    QvMatrix12 m = ComputeEmitterFrame();
    // Time spent switched off must not build up, or switching on would release a backlog at once.
    if (!m_bEmit) m_iEmitTime = 0;

    // The count is clamped before it becomes an int: a rate from data may be
    // huge, negative or not a number.
    int32_t n;
    if (d.m_iEmitMode == 1) {
        n = m_iBurstCount;
    } else {
        // The time is reset only when something is emitted, so fractions add up over ticks. At 20
        // per second and 16 ms per tick the values are 0.32, 0.64, 0.96 and 1.28, and the fourth
        // tick emits one.
        const float wanted = float(m_iEmitTime) / 1000.0f * m_fRate;
        n = std::isnan(wanted) ? 0 : qvTruncToInt(std::clamp(wanted, 0.0f, float(MAX_EMIT_PER_TICK)));
    }
    // Local particles are placed round the origin, so only the position is dropped; the axes stay
    // for turning velocities.
    if (d.m_byLocalPositions) m.Row(3).Set(0, 0, 0);
    // Has to be set before Emit and StepParticles, which both read it.
    m_matEmitter = m;
    const QvVector3 emitterPos = m.Row(3);

    n = std::min(n, MAX_EMIT_PER_TICK);
    const bool clockRunning = m_pOwner && m_pOwner->IsClockRunning();
    // This test also turns away a negative burst count. While the owner's clock runs nothing is
    // emitted, though live particles are still stepped.
    if (n >= 1 && m_bEmit && !clockRunning) {
        m_iEmitTime = 0;
        Emit(n, emitterPos);
    }
    // Updated on ticks without emission too, so the next batch is spread over the movement of one
    // tick and not over a longer path.
    m_vLastPos = emitterPos;
    m_bHasLastPos = true;
    // Runs after Emit, so new particles are aged and moved by the whole tick in which they appear.
    StepParticles(elapsedMs, emitterPos);
}

// Gives 1 up to and including the number of frames on the sheet.
int32_t QV_EftInstEmitter::RandomSheetFrame() const {
    const SEmitterParams& d = m_pEmitter->m_param;
    return qvmRand() % SheetFrames(d.m_iSheetColumns, d.m_iSheetRows) + 1;
}

void QV_EftInstEmitter::Emit(int32_t count, const QvVector3& emitterPos) {
    const SEmitterParams& d = m_pEmitter->m_param;
    const QvVector3 scale = m_pOwner ? m_pOwner->GetAccumulatedScale() : QvVector3{1, 1, 1};
    for (int32_t k = count - 1; k >= 0; --k) {
        SEmitterParticle* p = m_pFree;
        if (p) {
            // Dead particles are used before new memory is taken. Their actor was released before
            // they came to this list, so the reset loses no pointer.
            m_pFree = p->m_pNext;
            *p = SEmitterParticle{};
        } else {
            p = NewParticle();
        }
        p->m_body.m_iSerial = int32_t(m_dwSerial++);
        // One fraction serves all three axes, so a size lies on the line between minimum and
        // maximum. The box and the velocities draw one per axis.
        p->m_vSize = EmitterLerp3(d.m_aSizeMin, d.m_aSizeMax, RandomFraction());
        for (int i = 0; i < 3; ++i) {
            const float box = Lerp(d.m_aBoxMin[i], d.m_aBoxMax[i], RandomFraction()) * scale[i];
            if (!m_bHasLastPos) {
                p->m_body.m_vPosition[i] = box + emitterPos[i];
            } else {
                // Spreads the batch along the path since the last tick, so a fast emitter leaves
                // no clumps. With 4 particles and a move from 0 to 8, k = 3, 2, 1, 0 gives 6, 4, 2
                // and 0, plus the box offset.
                const float from = m_vLastPos[i];
                p->m_body.m_vPosition[i] = box + from + (emitterPos[i] - from) * float(k) / float(count);
            }
        }
        if (d.m_iParticleKind == 1 && m_pOwner) {
            p->m_pActor = m_pOwner->CreateEffectActor(d.m_strParticleActor, m_pDevice);
            if (QV_EffectActor* actor = p->m_pActor) {
                actor->PlayPose(d.m_strParticlePose, d.m_byPoseLoop != 0, 1.0f);
                actor->SetScale(scale);
                if (actor->HasCurrentPose()) actor->SetFrame(actor->GetPoseFirstFrame());
            }
        }
        if (d.m_iAnchor == 1) {
            // A gather time of 0 means the particle is at the target at once.
            if (d.m_iGatherTime > 0) {
                // The speed that covers the distance in the gather time: 10 units in 500 ms gives
                // 10 * 1000 / 500 = 20 units per second.
                p->m_body.m_vVelocity = (emitterPos - p->m_body.m_vPosition) * (1000.0f / float(d.m_iGatherTime));
                // A value of 30 takes off 0 to 29 percent, leaving a factor between 1 and 0.71.
                // The test for 0 is needed because the remainder by 0 is undefined.
                if (d.m_iSlowPercent != 0)
                    p->m_body.m_vVelocity *= 1.0f - float(qvmRand() % d.m_iSlowPercent) / 100.0f;
            } else {
                p->m_body.m_vPosition = emitterPos;
            }
        } else {
            for (int i = 0; i < 3; ++i)
                p->m_body.m_vVelocity[i] = Lerp(d.m_aVelocityMin[i], d.m_aVelocityMax[i], RandomFraction());
            for (int i = 0; i < 3; ++i)
                p->m_vAccel[i] = Lerp(d.m_aAccelMin[i], d.m_aAccelMax[i], RandomFraction());
            // Only the velocity is turned into the emitter's axes; the acceleration stays as
            // drawn.
            if (d.m_byVelocityInEmitterSpace) {
                QvVector3 v;
                qvmTransformNormal(v, p->m_body.m_vVelocity, m_matEmitter);
                p->m_body.m_vVelocity = v;
            }
        }
        if (d.m_byAnimatedSheet && d.m_byRandomFrame) p->m_iFrame = RandomSheetFrame();
        p->m_pNext = m_pLive;
        m_pLive = p;
    }
}

// Walks the live list once, with prev marking the last particle kept so that a dead one can be
// unlinked on the way. Expects m_matEmitter to be set for this tick.
void QV_EftInstEmitter::StepParticles(uint32_t elapsedMs, const QvVector3& emitterPos) {
    const SEmitterParams& d = m_pEmitter->m_param;
    // The box round the sprites is built in the same walk, for the draw's
    // view test.
    m_spriteBoxBasis = SpriteBoxBasis();
    m_spriteBox = SSpriteBox{};
    const QvVector3 scale = m_spriteBoxBasis.vOwnerScale;
    const float s = float(elapsedMs) / 1000.0f;
    // Force fields get the emitter's matrix only when velocities are given in its space; otherwise
    // they get null.
    const QvMatrix12* rotation = d.m_byVelocityInEmitterSpace ? &m_matEmitter : nullptr;
    SEmitterParticle* prev = nullptr;
    SEmitterParticle* p = m_pLive;
    while (p) {
        SEmitterParticle* next = p->m_pNext;
        // The age is tested before it grows. With a lifetime of 100 and ticks of 40 ms a particle
        // reaches 40, 80 and 120, and leaves on the fourth tick.
        const bool dying = p->m_iAge >= d.m_iLifetime ||
                           (p->m_pActor && d.m_byEndWithPose && !p->m_pActor->HasCurrentPose());
        if (dying) {
            // A particle's actor gets every tick to finish its own effects.
            if (p->m_pActor) {
                p->m_pActor->Start();
                // Until its actor has finished, the particle stays in the live list and in the
                // box, but no longer ages or moves.
                if (!p->m_pActor->IsFinished()) {
                    m_spriteBox.Add(*p, m_spriteBoxBasis);
                    prev = p;
                    p = next;
                    continue;
                }
                ReleaseActor(*p);
            }
            if (prev)
                prev->m_pNext = next;
            else
                m_pLive = next;
            // The particle goes to the free list, where Emit picks it up again. prev stays as it
            // is, since this particle is no longer in the live list.
            p->m_pNext = m_pFree;
            m_pFree = p;
            p = next;
            continue;
        }
        p->m_iAge = int32_t(std::min<int64_t>(int64_t(p->m_iAge) + elapsedMs, INT32_MAX));
        SParticle& b = p->m_body;
        // Velocity changes first and the position then uses the new value: from rest, an
        // acceleration of 10 over 0.1 s gives a speed of 1 and a step of 0.1, times the owner's
        // scale.
        b.m_vVelocity += p->m_vAccel * s;
        for (int i = 0; i < 3; ++i) b.m_vPosition[i] += b.m_vVelocity[i] * s * scale[i];
        // Copied before the force fields act on the body.
        b.m_vDrawVelocity = b.m_vVelocity;
        for (const QV_ForceField* field : m_pEmitter->ForceFields())
            field->Apply(b, emitterPos, float(elapsedMs), rotation);
        AnimateParticle(*p);
        // Added after moving and animating, so the box is built from this tick's values.
        m_spriteBox.Add(*p, m_spriteBoxBasis);
        prev = p;
        p = next;
    }
    m_bSpriteBoxKnown = true;
}

// Blends from start to middle up to the peak and from middle to end after it. With a lifetime of
// 1000 and a peak ratio of 0.25, age 100 gives u = 100 / 250 = 0.4 in the first phase, and age 625
// gives (625 - 250) / 750 = 0.5 in the second.
void QV_EftInstEmitter::AnimateParticle(SEmitterParticle& p) const {
    const SEmitterParams& d = m_pEmitter->m_param;
    const float life = float(std::max(d.m_iLifetime, 0));
    const float peakTime = life * d.m_fPeak;
    const float age = float(p.m_iAge);
    // A zero-length phase (lifetime 0, peak ratio 0 or 1) counts as complete.
    const bool beforePeak = age <= peakTime;
    float u;
    if (beforePeak) {
        u = peakTime > 0.0f ? age / peakTime : 1.0f;
    } else {
        const float rest = (1.0f - d.m_fPeak) * life;
        u = rest > 0.0f ? (age - peakTime) / rest : 1.0f;
    }
    if (!std::isfinite(u)) u = 1.0f;
    // The index of the phase's first value; from + 1 is the value it ends on, so the middle entry
    // is shared by both phases.
    const int from = beforePeak ? 0 : 1;
    p.m_fAlpha = Lerp(d.m_aAlpha[from], d.m_aAlpha[from + 1], u);
    const float* scales[3] = {d.m_aScaleStart, d.m_aScaleMiddle, d.m_aScaleEnd};
    const float* colors[3] = {d.m_aColorStart, d.m_aColorMiddle, d.m_aColorEnd};
    const float* rotations[3] = {d.m_aRotationStart, d.m_aRotationMiddle, d.m_aRotationEnd};
    p.m_vScale = EmitterLerp3(scales[from], scales[from + 1], u);
    p.m_vColor = EmitterLerp3(colors[from], colors[from + 1], u);
    p.m_vRotation = EmitterLerp3(rotations[from], rotations[from + 1], u);
    if (!d.m_byAnimatedSheet) return;
    // A new frame is drawn on every step, so the picture changes from tick to tick.
    if (d.m_byRandomFrame) {
        p.m_iFrame = RandomSheetFrame();
    } else {
        // Blended as a float and then cut to an int: from frame 1 to 8 at u = 0.5 gives 4.5, which
        // becomes 4.
        const float frame = Lerp(float(d.m_aFrame[from]), float(d.m_aFrame[from + 1]), u);
        p.m_iFrame = qvTruncToInt(frame);
    }
}


}  // namespace qv_base
