/*
 * Stores and copies the members of the after-image and the projected texture effects. Each
 * SerializeMembers passes its fields to QvActorIo in file order, for loading and saving alike, and
 * closes with End, with no extension blocks. Each CopyMembers replaces the whole parameter struct
 * and relies on CopyFrom having matched the classes first.
 */
#include "qv_actor_io.h"
#include "qv_effect.h"

namespace qv_base {

void QV_EffectBlur::SerializeMembers(QvActorIo& io) {
    SBlurParams& p = m_param;
    io.U8(p.m_byNoDepthTest);
    io.I32(p.m_iValue2);
    io.I32(p.m_iInterval);
    io.F32(p.m_fAlphaStart);
    io.F32(p.m_fAlphaEnd);
    io.String(p.m_strGhostActor);
    qv_base::Serialize(io, p.m_track);
    io.I32(p.m_iLife);
    io.End();
}

void QV_EffectBlur::CopyMembers(const QV_Effect& source) {
    m_param = static_cast<const QV_EffectBlur&>(source).m_param;
}

void QV_EffectProjector::GetResources(std::vector<QvResourceRef>& list) {
    if (!m_param.m_strTexture1.empty()) list.push_back({QvResourceRef::KIND_TEXTURE, m_param.m_strTexture1});
}

void QV_EffectProjector::SerializeMembers(QvActorIo& io) {
    SProjectorParams& p = m_param;
    io.F32(p.m_fFov);
    io.F32(p.m_fAspect);
    io.F32(p.m_fNear);
    io.F32(p.m_fFar);
    io.String(p.m_strBone);
    io.Floats(p.m_aPosition, 3);
    io.Floats(p.m_aRotation, 3);
    for (uint8_t& flag : p.m_aFlags) io.U8(flag);
    qvSerializeValue(io, p.m_render);
    io.String(p.m_strTexture1);
    qv_base::Serialize(io, p.m_track);
    // One more key of the track's own type, stored outside the track; it must stay directly behind
    // it in the file.
    qvSerializeValue(io, p.m_baseValue);
    io.U8(p.m_byClamp);
    io.U8(p.m_byFlag14);
    io.U8(p.m_byDiffuseStage);
    io.U8(p.m_byOntoOwner);
    io.String(p.m_strTexture2);
    io.End();
}

void QV_EffectProjector::CopyMembers(const QV_Effect& source) {
    m_param = static_cast<const QV_EffectProjector&>(source).m_param;
}

}  // namespace qv_base
