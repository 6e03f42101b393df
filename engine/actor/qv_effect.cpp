/*
 * Loads, saves, caches and copies effect data, and holds the particle emitter's data class.
 * QvActorIo runs the same sequence of calls for reading and writing, so one function fixes the
 * stored layout for both. Serialize deals with the shared prefix and the name, then hands over to
 * the class's SerializeMembers; CopyFrom checks the class, copies the shared part and hands over
 * to CopyMembers. The emitter owns its force fields through raw pointers, so loading, copying and
 * destruction all empty the list through ClearForceFields.
 */
#include "qv_effect.h"

#include "qv_actor_io.h"
#include "qv_force_field.h"

namespace qv_base {

namespace {

// Class header (3 bytes and a name), kind and name length, end byte.
constexpr int32_t MIN_FORCE_FIELD_BYTES = 12;

void Vec3(QvActorIo& io, float* values) { io.Floats(values, 3); }

}  // namespace

int QV_Effect::Serialize(QvArchive* archive) {
    QvActorIo io(*archive);
    SerializeBase(io);
    io.String(m_strName);
    io.End();
    // After a failure in the prefix or the name, the members are left untouched and the result is
    // 0.
    if (io.Ok()) SerializeMembers(io);
    return io.Ok() ? 1 : 0;
}

void QV_Effect::CacheResources() { qvCacheTextureResources(*this, true); }
void QV_Effect::ReleaseResources() { qvCacheTextureResources(*this, false); }

bool QV_Effect::CopyFrom(const QV_ObjectData& source) {
    // This check is what makes the static casts here and in each class's CopyMembers valid.
    if (source.GetClassType() != GetClassType()) return false;
    const auto& effect = static_cast<const QV_Effect&>(source);
    CopyBaseFrom(effect);
    m_strName = effect.m_strName;
    // Copying an emitter onto itself would delete its force fields before they could be cloned, so
    // the members are skipped.
    if (&effect != this) CopyMembers(effect);
    return true;
}

QV_EffectEmitter::~QV_EffectEmitter() { ClearForceFields(); }

void QV_EffectEmitter::ClearForceFields() {
    for (QV_ForceField* field : m_vecForceFields) delete field;
    m_vecForceFields.clear();
}

void QV_EffectEmitter::AddForceField(QV_ForceField* field) {
    // The save loop and CopyMembers dereference each entry without a check, so a null must not get
    // in.
    if (field != nullptr) m_vecForceFields.push_back(field);
}

void QV_EffectEmitter::GetResources(std::vector<QvResourceRef>& list) {
    if (!m_param.m_strTexture.empty()) list.push_back({QvResourceRef::KIND_TEXTURE, m_param.m_strTexture});
}

void QV_EffectEmitter::SerializeMembers(QvActorIo& io) {
    // The order and width of these calls are the file layout; moving, adding or removing one makes
    // existing files unreadable.
    SEmitterParams& p = m_param;
    io.String(p.m_strEmitModeName);
    io.String(p.m_strAnchorName);
    io.String(p.m_strParticleKindName);
    io.String(p.m_strBlendName);
    io.String(p.m_strFacingName);
    io.I32(p.m_iEmitMode);
    io.I32(p.m_iParticleKind);
    io.I32(p.m_iAnchor);
    io.I32(p.m_iBlendKind);
    io.I32(p.m_iFacing);
    io.String(p.m_strPivotName);
    io.I32(p.m_iPivot);
    io.I32(p.m_iLifetime);
    io.F32(p.m_fRate);
    io.F32(p.m_fPeak);
    io.U8(p.m_byNoDepthTest);
    Vec3(io, p.m_aAlpha);
    Vec3(io, p.m_aColorStart);
    Vec3(io, p.m_aColorMiddle);
    Vec3(io, p.m_aColorEnd);
    for (int32_t& frame : p.m_aFrame) io.I32(frame);
    Vec3(io, p.m_aScaleStart);
    Vec3(io, p.m_aScaleMiddle);
    Vec3(io, p.m_aScaleEnd);
    io.String(p.m_strTexture);
    io.I32(p.m_iSheetColumns);
    io.I32(p.m_iSheetRows);
    io.U8(p.m_byAnimatedSheet);
    io.U8(p.m_byRandomFrame);
    Vec3(io, p.m_aBoxMin);
    Vec3(io, p.m_aBoxMax);
    Vec3(io, p.m_aSizeMin);
    Vec3(io, p.m_aSizeMax);
    qv_base::Serialize(io, p.m_track);
    Vec3(io, p.m_aVelocityMin);
    Vec3(io, p.m_aVelocityMax);
    Vec3(io, p.m_aAccelMin);
    Vec3(io, p.m_aAccelMax);
    io.String(p.m_strEmitBone);
    io.U8(p.m_byVelocityInEmitterSpace);
    io.U8(p.m_byLocalPositions);
    io.String(p.m_strGatherBone);
    io.I32(p.m_iGatherTime);
    io.I32(p.m_iSlowPercent);

    int32_t count = int32_t(m_vecForceFields.size());
    if (!io.Count(count, MIN_FORCE_FIELD_BYTES, "force fields")) return;
    if (io.Loading()) {
        // Loading into a used emitter replaces its fields rather than adding to them. If a later
        // field is refused, those already read stay in the list, still owned.
        ClearForceFields();
        for (int32_t i = 0; i < count; ++i) {
            // A field that cannot be read refuses the emitter: the list never has holes.
            QV_ForceField* field = qvReadEmbedded<QV_ForceField>(io, "emitter force fields");
            if (field == nullptr) return;
            m_vecForceFields.push_back(field);
        }
    } else {
        for (QV_ForceField* field : m_vecForceFields) {
            if (!qvWriteEmbedded(io, *field)) return;
        }
    }

    io.String(p.m_strParticleActor);
    io.U8(p.m_byEndWithPose);
    io.U8(p.m_byPoseLoop);
    io.String(p.m_strParticlePose);

    // Saving writes this zero, so a saved emitter goes on into both extension blocks. When
    // loading, a nonzero byte ends the data here, and the remaining members keep the values they
    // had, which are the defaults in a new object.
    uint8_t marker = 0;
    io.U8(marker);
    if (marker != 0 || !io.Ok()) return;
    Vec3(io, p.m_aRotationStart);
    Vec3(io, p.m_aRotationMiddle);
    Vec3(io, p.m_aRotationEnd);
    io.U8(p.m_byFlag53);
    marker = 0;
    io.U8(marker);
    if (marker != 0 || !io.Ok()) return;
    io.U8(p.m_byIgnoreOwnerTransform);
    io.End();
}

void QV_EffectEmitter::CopyMembers(const QV_Effect& source) {
    const auto& emitter = static_cast<const QV_EffectEmitter&>(source);
    m_param = emitter.m_param;
    ClearForceFields();
    for (const QV_ForceField* field : emitter.m_vecForceFields) {
        // Each field is cloned, not shared, because both emitters delete their own list; a null
        // clone is left out.
        if (QV_ForceField* copy = field->Clone()) m_vecForceFields.push_back(copy);
    }
}

}  // namespace qv_base
