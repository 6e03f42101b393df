/*
 * Reads, writes and copies the parameter blocks of two ribbon effects and lists the textures they
 * name. One routine per effect serves both directions through the QvActorIo it is given, so the
 * order of its calls is the stored layout: moving or inserting a call changes what existing data
 * means. The first effect ends in two optional blocks, each announced by a marker byte; the second
 * has a fixed body without markers.
 */
#include "qv_actor_io.h"
#include "qv_effect.h"

namespace qv_base {

namespace {

void AddTexture(std::vector<QvResourceRef>& list, const std::string& name) {
    if (!name.empty()) list.push_back({QvResourceRef::KIND_TEXTURE, name});
}

}  // namespace

void QV_EffectRibbon::GetResources(std::vector<QvResourceRef>& list) {
    AddTexture(list, m_param.m_strTexture1);
    AddTexture(list, m_param.m_strTexture2);
}

void QV_EffectRibbon::SerializeMembers(QvActorIo& io) {
    SRibbonParams& p = m_param;
    io.String(p.m_strBlend1Name);
    io.I32(p.m_iBlend1);
    qv_base::Serialize(io, p.m_track);
    io.U8(p.m_byDepthTest);
    io.String(p.m_strTexture1);
    io.String(p.m_strBoneA);
    io.String(p.m_strBoneB);
    io.Floats(p.m_aValues, 4);
    io.String(p.m_strTexture2);
    io.String(p.m_strBlend2Name);
    io.I32(p.m_iBlend2);
    io.U8(p.m_byAnimatedSheet);
    io.U8(p.m_byRandomFrame);
    io.I32(p.m_iSheetColumns);
    io.I32(p.m_iSheetRows);
    io.I32(p.m_iSheetFrameTime);
    // Written as 0, so the block below follows. When read, a non-zero marker ends the body here,
    // and the fields below keep the values they had; a failed read stops at the same place.
    uint8_t marker = 0;
    io.U8(marker);
    if (marker != 0 || !io.Ok()) return;
    io.String(p.m_strShape);
    io.F32(p.m_fUScale);
    io.F32(p.m_fVScale);
    marker = 0;
    io.U8(marker);
    if (marker != 0 || !io.Ok()) return;
    io.U8(p.m_byFlipU);
    io.U8(p.m_byFlipV);
    io.End();
}

// The cast is unchecked, so the caller must already know that source is a QV_EffectRibbon.
void QV_EffectRibbon::CopyMembers(const QV_Effect& source) {
    m_param = static_cast<const QV_EffectRibbon&>(source).m_param;
}

void QV_EffectDynRibbon::GetResources(std::vector<QvResourceRef>& list) {
    AddTexture(list, m_param.m_strTexture1);
    AddTexture(list, m_param.m_strTexture2);
}

void QV_EffectDynRibbon::SerializeMembers(QvActorIo& io) {
    SDynRibbonParams& p = m_param;
    io.String(p.m_strBlend1Name);
    io.I32(p.m_iBlend1);
    qv_base::Serialize(io, p.m_track);
    io.U8(p.m_byDepthTest);
    io.String(p.m_strTexture1);
    io.String(p.m_strBoneA);
    io.String(p.m_strBoneB);
    io.F32(p.m_fAlpha);
    io.I32(p.m_iSampleInterval);
    io.String(p.m_strTexture2);
    io.String(p.m_strBlend2Name);
    io.I32(p.m_iBlend2);
    io.U8(p.m_byAnimatedSheet);
    io.U8(p.m_byRandomFrame);
    io.I32(p.m_iSheetColumns);
    io.I32(p.m_iSheetRows);
    io.I32(p.m_iSheetFrameTime);
    io.I32(p.m_iHold);
    io.I32(p.m_iFadeIn);
    io.I32(p.m_iFadeOut);
    io.F32(p.m_fPeak);
    io.Floats(p.m_aStart, 3);
    io.Floats(p.m_aMiddle, 3);
    io.Floats(p.m_aEnd, 3);
    io.End();
}

void QV_EffectDynRibbon::CopyMembers(const QV_Effect& source) {
    m_param = static_cast<const QV_EffectDynRibbon&>(source).m_param;
}

}  // namespace qv_base
