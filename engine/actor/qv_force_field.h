#pragma once
// Force fields: small engine objects an emitter owns and applies, in list
// order, to every live particle on each update. The vortex swirls particles
// round the emitter's vertical axis; the bomb kicks each particle once
// outwards and then brakes it. Stored inside the emitter in object form.
#include "qv_object.h"
#include "qvm_matrix.h"
#include "qvm_vertex.h"

#include <cstdint>
#include <string>

namespace qv_base {

class QvActorIo;

// The fields of a particle that force fields change.
struct SParticle {
    QvVector3 m_vPosition{0, 0, 0};
    QvVector3 m_vVelocity{0, 0, 0};
    QvVector3 m_vDrawVelocity{0, 0, 0};   // the direction the particle is drawn along
    int32_t m_iSerial = 0;                // counted up per emitted particle
    int32_t m_iKicked = 0;
    int32_t m_aKick[3] = {0, 0, 0};
};

class QV_ForceField : public QvObject {
    QV_OBJECT_DECLARE(QV_ForceField)
public:
    enum : int32_t { KIND_VORTEX = 1, KIND_BOMB = 2 };

    int Serialize(QvArchive* archive) override;
    // A new field of the same class and members; a plain field has none.
    virtual QV_ForceField* Clone() const { return nullptr; }
    // One update of one particle. emitterRotation is the emitter's
    // orientation when its velocities are in emitter space, else null.
    virtual void Apply(SParticle& particle, const QvVector3& emitterPosition, float elapsedMs,
                       const QvMatrix12* emitterRotation) const;

    int32_t m_iKind = 0;   // any kind but 1 and 2 applies nothing
    std::string m_strName;

protected:
    void SerializeHead(QvActorIo& io);
};

class QV_FFVortex final : public QV_ForceField {
    QV_OBJECT_DECLARE(QV_FFVortex)
public:
    QV_FFVortex() { m_iKind = KIND_VORTEX; }
    int Serialize(QvArchive* archive) override;
    QV_ForceField* Clone() const override;
    void Apply(SParticle& particle, const QvVector3& emitterPosition, float elapsedMs,
               const QvMatrix12* emitterRotation) const override;

    float m_fRadius = 50.0f;
    float m_fSpeed = 100.0f;
    float m_fStrength = 1.0f;
};

class QV_FFBomb final : public QV_ForceField {
    QV_OBJECT_DECLARE(QV_FFBomb)
public:
    QV_FFBomb() { m_iKind = KIND_BOMB; }
    int Serialize(QvArchive* archive) override;
    QV_ForceField* Clone() const override;
    void Apply(SParticle& particle, const QvVector3& emitterPosition, float elapsedMs,
               const QvMatrix12* emitterRotation) const override;
    // The kick a fresh particle gets (each component truncated).
    void ComputeKick(const SParticle& particle, const QvMatrix12* emitterRotation, int32_t kick[3]) const;

    uint8_t m_bySphere = 0;
    int32_t m_iCount = 20;
    int32_t m_iPower = 100;
    int32_t m_iDeceleration = -20;
    int32_t m_iValue5 = 0;
    int32_t m_iValue6 = -1;
};

}  // namespace qv_base
