/*
 * Defines the stored form of each key record and the blending of the records that can be
 * interpolated. keyframe<T> calls both by overload: its Serialize handles the frame number and
 * then calls qvSerializeValue, while GetValue picks two neighbouring keys and passes them to
 * qvLerpKey. Neither kind of function touches m_dwFrame, which stays the track's job.
 */
#include "qv_keyframe.h"

namespace qv_base {

namespace {

// Blends n floats one by one; single members are passed by address with n = 1. GetValue keeps t
// between 0 and 1, so nothing is clamped here.
void Lerp(float* out, const float* a, const float* b, int n, float t) {
    for (int i = 0; i < n; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
}

void LerpColor(SColorBlock& out, const SColorBlock& a, const SColorBlock& b, float t) {
    Lerp(&out.m_fOpacity, &a.m_fOpacity, &b.m_fOpacity, 1, t);
    Lerp(out.m_aAmbient, a.m_aAmbient, b.m_aAmbient, 4, t);
    Lerp(out.m_aDiffuse, a.m_aDiffuse, b.m_aDiffuse, 4, t);
    Lerp(out.m_aEmissive, a.m_aEmissive, b.m_aEmissive, 4, t);
    Lerp(out.m_aSpecular, a.m_aSpecular, b.m_aSpecular, 4, t);
    Lerp(&out.m_fPower, &a.m_fPower, &b.m_fPower, 1, t);
}

void LerpTransform(STexTransform& out, const STexTransform& a, const STexTransform& b, float t) {
    // Rotations blend as plain numbers, with no turn to a shorter way round.
    Lerp(out.m_aRotation, a.m_aRotation, b.m_aRotation, 3, t);
    Lerp(out.m_aTranslation, a.m_aTranslation, b.m_aTranslation, 3, t);
    Lerp(out.m_aScale, a.m_aScale, b.m_aScale, 3, t);
}

// Writes no end byte, unlike the SColorBlock overload of qvSerializeValue. The standard key needs
// this bare form, the blend and projector keys the closed one; swapping them would shift every
// byte that follows.
void SerializeColorFloats(QvActorIo& io, SColorBlock& value) {
    io.F32(value.m_fOpacity);
    io.Floats(value.m_aAmbient, 4);
    io.Floats(value.m_aDiffuse, 4);
    io.Floats(value.m_aEmissive, 4);
    io.Floats(value.m_aSpecular, 4);
    io.F32(value.m_fPower);
}

void SerializeTransform(QvActorIo& io, STexTransform& value) {
    io.Floats(value.m_aRotation, 3);
    io.Floats(value.m_aTranslation, 3);
    io.Floats(value.m_aScale, 3);
}

}  // namespace

void qvSerializeValue(QvActorIo& io, SColorBlock& value) {
    SerializeColorFloats(io, value);
    io.End();
}

void qvSerializeValue(QvActorIo& io, SLayerTransform& value) {
    io.I32(value.m_iLayer);
    SerializeTransform(io, value.m_transform);
    io.End();
}

// The value takes 72 bytes of colour, 12 of factors, 3 * 36 of transforms and 1 end byte, 193 in
// all. Frame and key end byte add 5, which makes the 198 of KEY_BYTES_MTL_STANDARD; a new field
// must change that constant too.
void qvSerializeValue(QvActorIo& io, SMtlStandardKey& value) {
    SerializeColorFloats(io, value.m_color);
    io.Floats(value.m_aTexFactor, 3);
    SerializeTransform(io, value.m_base);
    SerializeTransform(io, value.m_layer1);
    SerializeTransform(io, value.m_layer2);
    io.End();
}

void qvSerializeValue(QvActorIo& io, SMtlBlendKey& value) {
    qvSerializeValue(io, value.m_color);
    for (SLayerTransform& layer : value.m_aLayers) qvSerializeValue(io, layer);
    io.F32(value.m_fBlendWeight);
    io.End();
}

void qvSerializeValue(QvActorIo& io, SProjectorKey& value) {
    qvSerializeValue(io, value.m_color);
    qvSerializeValue(io, value.m_layer);
    io.Floats(value.m_aTexFactor, 3);
    io.End();
}

void qvSerializeValue(QvActorIo& io, SEmitterKey& value) {
    io.U8(value.m_byOn);
    io.F32(value.m_fRate);
    io.End();
}

void qvSerializeValue(QvActorIo& io, SDynRibbonKey& value) {
    io.U8(value.m_byEmit);
    io.End();
}

void qvSerializeValue(QvActorIo& io, SBlurKey& value) {
    io.U8(value.m_byEnabled);
    io.End();
}

void qvSerializeValue(QvActorIo& io, SRibbonKey& value) {
    // The file keeps its own order, not the member order.
    io.I32(value.m_iEnd);
    io.I32(value.m_iFadeIn);
    io.I32(value.m_iHold);
    io.I32(value.m_iFadeOut);
    io.I32(value.m_iFadeStart);
    io.F32(value.m_fAlpha);
    io.Floats(value.m_aFurther, 3);
    io.String(value.m_strBlend);
    io.I32(value.m_iBlendKind);
    io.F32(value.m_fPeak);
    io.Floats(value.m_aStart, 3);
    io.Floats(value.m_aEnd, 3);
    io.Floats(value.m_aMiddle, 3);
    io.End();
}

// SRibbonKey, SDynRibbonKey and SBlurKey have no such overload, so GetValue cannot be used on
// their tracks; GetStep and FindExact still work.
void qvLerpKey(SMtlStandardKey& out, const SMtlStandardKey& a, const SMtlStandardKey& b, float t) {
    LerpColor(out.m_color, a.m_color, b.m_color, t);
    Lerp(out.m_aTexFactor, a.m_aTexFactor, b.m_aTexFactor, 3, t);
    LerpTransform(out.m_base, a.m_base, b.m_base, t);
    LerpTransform(out.m_layer1, a.m_layer1, b.m_layer1, t);
    LerpTransform(out.m_layer2, a.m_layer2, b.m_layer2, t);
}

void qvLerpKey(SMtlBlendKey& out, const SMtlBlendKey& a, const SMtlBlendKey& b, float t) {
    LerpColor(out.m_color, a.m_color, b.m_color, t);
    // Only the transforms are written, so out keeps whatever layer words it came with and a caller
    // that needs them must set them first.
    for (int i = 0; i < 3; ++i) LerpTransform(out.m_aLayers[i].m_transform, a.m_aLayers[i].m_transform, b.m_aLayers[i].m_transform, t);
    Lerp(&out.m_fBlendWeight, &a.m_fBlendWeight, &b.m_fBlendWeight, 1, t);
}

void qvLerpKey(SProjectorKey& out, const SProjectorKey& a, const SProjectorKey& b, float t) {
    LerpColor(out.m_color, a.m_color, b.m_color, t);
    LerpTransform(out.m_layer.m_transform, a.m_layer.m_transform, b.m_layer.m_transform, t);
    Lerp(out.m_aTexFactor, a.m_aTexFactor, b.m_aTexFactor, 3, t);
}

void qvLerpKey(SEmitterKey& out, const SEmitterKey& a, const SEmitterKey& b, float t) {
    // The flag holds until the pair ends, its last frame included: with keys at 10 (off) and 20
    // (on), frame 20 gives the second key's rate but still off.
    out.m_byOn = a.m_byOn;
    Lerp(&out.m_fRate, &a.m_fRate, &b.m_fRate, 1, t);
}

}  // namespace qv_base
