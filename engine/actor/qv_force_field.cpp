/*
 * Loads, saves and copies the force fields of an emitter and works out how they push one particle
 * per call. Both directions of serialisation run through the same code, so the order of the io
 * calls is the file layout. Fields keep no state of their own between updates: the bomb's progress
 * sits in the particle, which lets one field serve many particles.
 */
#include "qv_force_field.h"

#include "qv_actor_io.h"

#include <cmath>

namespace qv_base {

namespace {

constexpr float DEGREES_TO_RADIANS = 0.01745329f;
// The ring angle is built from this short value, and the kick is truncated afterwards, so more
// digits would change results: serial 5 of 20 at power 100 gives 99 along y, where a full pi gives
// 100.
constexpr float RING_PI = 3.14f;

int32_t Truncate(float value) {
    // Out-of-range or NaN values would be undefined as integers.
    if (!(value > -2147483520.0f && value < 2147483520.0f)) return 0;
    return int32_t(value);
}

}  // namespace

void QV_ForceField::SerializeHead(QvActorIo& io) {
    io.I32(m_iKind);
    io.String(m_strName);
    io.End();
}

int QV_ForceField::Serialize(QvArchive* archive) {
    QvActorIo io(*archive);
    SerializeHead(io);
    return io.Ok() ? 1 : 0;
}

void QV_ForceField::Apply(SParticle&, const QvVector3&, float, const QvMatrix12*) const {}

int QV_FFVortex::Serialize(QvArchive* archive) {
    QvActorIo io(*archive);
    SerializeHead(io);
    io.F32(m_fRadius);
    io.F32(m_fSpeed);
    io.F32(m_fStrength);
    io.End();
    return io.Ok() ? 1 : 0;
}

// The caller owns the copy. Members are copied one by one, so a new member has to be added here as
// well as in Serialize.
QV_ForceField* QV_FFVortex::Clone() const {
    auto* copy = new QV_FFVortex();
    copy->m_iKind = m_iKind;
    copy->m_strName = m_strName;
    copy->m_fRadius = m_fRadius;
    copy->m_fSpeed = m_fSpeed;
    copy->m_fStrength = m_fStrength;
    return copy;
}

void QV_FFVortex::Apply(SParticle& particle, const QvVector3& emitterPosition, float elapsedMs,
                        const QvMatrix12*) const {
    // The kind is loaded with the head and can differ from the one the constructor set; the field
    // then leaves the particle alone.
    if (m_iKind != KIND_VORTEX) return;
    const float dt = elapsedMs / 1000.0f;
    const QvVector3 d = emitterPosition - QvVector3(particle.m_vPosition.x, particle.m_vPosition.y, 0.0f);
    // This yields a unit vector at right angles to d in the ground plane. For an emitter at the
    // origin and a particle at (10, 0), the sign flips below leave (0, 1, 0), so the particle
    // turns anticlockwise seen from above.
    QvVector3 t = d.Cross(QvVector3(0, 0, -1));
    t.Normalize();
    t.x = -t.x;
    t.y = -t.y;
    const QvVector3 g = t * m_fSpeed;
    particle.m_vDrawVelocity += g;
    particle.m_vPosition += g * dt;
    // A radius of 0 would make the pull infinite: such a vortex only turns.
    if (m_fRadius == 0.0f) return;
    QvVector3 u = d;
    u.Normalize();
    // Centripetal acceleration, speed squared over radius, scaled by strength: the defaults give
    // 100 * 100 / 50 * 1 = 200 towards the emitter.
    u = u * (m_fSpeed * m_fSpeed / m_fRadius) * m_fStrength;
    const QvVector3 a = u * dt;
    particle.m_vDrawVelocity += a;
    particle.m_vPosition += a * dt;
}

int QV_FFBomb::Serialize(QvArchive* archive) {
    QvActorIo io(*archive);
    SerializeHead(io);
    io.U8(m_bySphere);
    io.I32(m_iPower);
    io.I32(m_iCount);
    io.I32(m_iDeceleration);
    io.I32(m_iValue5);
    io.I32(m_iValue6);
    io.End();
    return io.Ok() ? 1 : 0;
}

QV_ForceField* QV_FFBomb::Clone() const {
    auto* copy = new QV_FFBomb();
    copy->m_iKind = m_iKind;
    copy->m_strName = m_strName;
    copy->m_bySphere = m_bySphere;
    copy->m_iCount = m_iCount;
    copy->m_iPower = m_iPower;
    copy->m_iDeceleration = m_iDeceleration;
    copy->m_iValue5 = m_iValue5;
    copy->m_iValue6 = m_iValue6;
    return copy;
}

void QV_FFBomb::ComputeKick(const SParticle& particle, const QvMatrix12* emitterRotation, int32_t kick[3]) const {
    kick[0] = kick[1] = kick[2] = 0;
    const float power = float(m_iPower);
    const uint32_t serial = uint32_t(particle.m_iSerial);
    if (m_bySphere != 0) {
        // A count below 1 has no grid of directions: no kick.
        const int32_t n = m_iCount >= 1 ? int32_t(std::sqrt(double(m_iCount))) : 0;
        if (n < 1) return;
        const uint32_t h = serial % uint32_t(n * n);
        const int32_t row = int32_t(h) / n;
        const int32_t column = int32_t(h) % n;
        // The serial picks a cell of an n by n grid. With count 20, n is 4; serial 6 gives row 1
        // and column 2, so latitude -45 and longitude 180, and power 100 kicks by (-70, 0, -70).
        const float latitude = (-90.0f + float(row) * 180.0f / float(n)) * DEGREES_TO_RADIANS;
        const float longitude = (float(column) * 360.0f / float(n)) * DEGREES_TO_RADIANS;
        kick[0] = Truncate(std::cos(latitude) * std::cos(longitude) * power);
        kick[1] = Truncate(std::cos(latitude) * std::sin(longitude) * power);
        kick[2] = Truncate(std::sin(latitude) * power);
        return;
    }
    if (m_iCount < 1) return;
    const float angle = float(serial % uint32_t(m_iCount)) / float(m_iCount) * 2.0f * RING_PI;
    QvVector3 v(std::cos(angle) * power, std::sin(angle) * power, 0.0f);
    if (emitterRotation != nullptr) {
        QvVector3 turned;
        qvmTransformNormal(turned, v, *emitterRotation);
        v = turned;
    }
    kick[0] = Truncate(v.x);
    kick[1] = Truncate(v.y);
    kick[2] = Truncate(v.z);
}

void QV_FFBomb::Apply(SParticle& particle, const QvVector3&, float elapsedMs, const QvMatrix12* emitterRotation) const {
    if (m_iKind != KIND_BOMB) return;
    if (particle.m_iKicked == 0) {
        // The mark makes the kick happen once; later updates only brake, using the kick stored in
        // the particle.
        particle.m_iKicked = 1;
        ComputeKick(particle, emitterRotation, particle.m_aKick);
        particle.m_vVelocity += QvVector3(float(particle.m_aKick[0]), float(particle.m_aKick[1]), float(particle.m_aKick[2]));
        return;
    }
    // Power 0 gave no kick, so there is nothing to take back.
    if (m_iPower == 0) return;
    // The factor is a share of the original kick, so braking is linear. Deceleration -20 at power
    // 100 over 100 ms gives -0.02, and the shares add up to the whole kick after 5 seconds.
    const float factor = float(m_iDeceleration) / float(m_iPower) * (elapsedMs / 1000.0f);
    particle.m_vVelocity += QvVector3(float(particle.m_aKick[0]) * factor, float(particle.m_aKick[1]) * factor,
                                      float(particle.m_aKick[2]) * factor);
}

}  // namespace qv_base
