#pragma once
// keyframe<T>: the key tracks with which materials and effects animate their
// parameters, and the seven key records. A track is filled by loading or
// copying and read-only afterwards; lookups assume ascending frames and never
// sort. Frames are unsigned pose frames (30 per second).
#include "qv_actor_io.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv_base {

// Opacity, ambient, diffuse, emissive and specular colours, specular power.
struct SColorBlock {
    float m_fOpacity = 1.0f;
    float m_aAmbient[4] = {1, 1, 1, 1};
    float m_aDiffuse[4] = {1, 1, 1, 1};
    float m_aEmissive[4] = {0, 0, 0, 1};
    float m_aSpecular[4] = {1, 1, 1, 1};
    float m_fPower = 10.0f;
};
static_assert(sizeof(SColorBlock) == 18 * 4);

struct STexTransform {
    float m_aRotation[3] = {0, 0, 0};
    float m_aTranslation[3] = {0, 0, 0};
    float m_aScale[3] = {1, 1, 1};
};
static_assert(sizeof(STexTransform) == 9 * 4);

// A texture transform after a layer word that is stored but never interpolated.
struct SLayerTransform {
    int32_t m_iLayer = 0;
    STexTransform m_transform;
};
static_assert(sizeof(SLayerTransform) == 40);

struct SMtlStandardKey {
    uint32_t m_dwFrame = 0;
    SColorBlock m_color;
    float m_aTexFactor[3] = {1, 1, 1};
    STexTransform m_base;
    STexTransform m_layer1;
    STexTransform m_layer2;
};

struct SMtlBlendKey {
    uint32_t m_dwFrame = 0;
    SColorBlock m_color;
    SLayerTransform m_aLayers[3];
    float m_fBlendWeight = 0.5f;
};

struct SProjectorKey {
    uint32_t m_dwFrame = 0;
    SColorBlock m_color;
    SLayerTransform m_layer;
    float m_aTexFactor[3] = {1, 1, 1};
};

struct SEmitterKey {
    uint32_t m_dwFrame = 0;
    uint8_t m_byOn = 1;
    float m_fRate = 0.0f;
};

struct SDynRibbonKey {
    uint32_t m_dwFrame = 0;
    uint8_t m_byEmit = 1;
};

struct SBlurKey {
    uint32_t m_dwFrame = 0;
    uint8_t m_byEnabled = 1;
};

struct SRibbonKey {
    uint32_t m_dwFrame = 0;
    int32_t m_iFadeStart = 0;
    int32_t m_iEnd = 0;
    int32_t m_iHold = 100;
    int32_t m_iFadeIn = 100;
    int32_t m_iFadeOut = 100;
    float m_fAlpha = 1.0f;
    float m_fPeak = 0.5f;
    float m_aStart[3] = {1, 1, 1};
    float m_aMiddle[3] = {1, 1, 1};
    float m_aEnd[3] = {1, 1, 1};
    float m_aFurther[3] = {1, 1, 1};
    std::string m_strBlend = "Add";
    int32_t m_iBlendKind = 3;
};

// The value forms (everything after the frame), each ending in its byte 1.
void qvSerializeValue(QvActorIo& io, SColorBlock& value);
void qvSerializeValue(QvActorIo& io, SLayerTransform& value);
void qvSerializeValue(QvActorIo& io, SMtlStandardKey& value);
void qvSerializeValue(QvActorIo& io, SMtlBlendKey& value);
void qvSerializeValue(QvActorIo& io, SProjectorKey& value);
void qvSerializeValue(QvActorIo& io, SEmitterKey& value);
void qvSerializeValue(QvActorIo& io, SDynRibbonKey& value);
void qvSerializeValue(QvActorIo& io, SBlurKey& value);
void qvSerializeValue(QvActorIo& io, SRibbonKey& value);

// out = a + (b - a) * t for every float of the value; layer words and the
// emitter's on flag are not interpolated (the flag comes from a).
void qvLerpKey(SMtlStandardKey& out, const SMtlStandardKey& a, const SMtlStandardKey& b, float t);
void qvLerpKey(SMtlBlendKey& out, const SMtlBlendKey& a, const SMtlBlendKey& b, float t);
void qvLerpKey(SProjectorKey& out, const SProjectorKey& a, const SProjectorKey& b, float t);
void qvLerpKey(SEmitterKey& out, const SEmitterKey& a, const SEmitterKey& b, float t);

template <class T>
class keyframe {
public:
    keyframe() = default;
    keyframe(const keyframe&) = default;
    keyframe& operator=(const keyframe&) = default;
    virtual ~keyframe() = default;

    int GetKeyCount() const { return int(m_keys.size()); }
    const std::vector<T>& Keys() const { return m_keys; }
    std::vector<T>& Keys() { return m_keys; }
    uint32_t GetFirstFrame() const { return m_keys.empty() ? 0 : m_keys.front().m_dwFrame; }
    uint32_t GetLastFrame() const { return m_keys.empty() ? 0 : m_keys.back().m_dwFrame; }

    // The index of the key that ends the first pair around frame, or 0.
    size_t FindPair(uint32_t frame) const {
        for (size_t i = 1; i < m_keys.size(); ++i) {
            if (m_keys[i].m_dwFrame >= frame && frame >= m_keys[i - 1].m_dwFrame) return i;
        }
        return 0;
    }
    // Interpolated value at frame; false (out unchanged) outside the keys or
    // with fewer than two. Two keys on one frame give the later key's value.
    bool GetValue(uint32_t frame, T& out) const {
        const size_t i = FindPair(frame);
        if (i == 0) return false;
        const T& a = m_keys[i - 1];
        const T& b = m_keys[i];
        const float span = float(b.m_dwFrame) - float(a.m_dwFrame);
        const float t = span == 0.0f ? 1.0f : (float(frame) - float(a.m_dwFrame)) / span;
        qvLerpKey(out, a, b, t);
        out.m_dwFrame = frame;
        return true;
    }
    // The flag of the key that starts the pair around frame.
    template <class F>
    bool GetStep(uint32_t frame, F T::*flag, F& out) const {
        const size_t i = FindPair(frame);
        if (i == 0) return false;
        out = m_keys[i - 1].*flag;
        return true;
    }
    // The first key exactly at frame.
    const T* FindExact(uint32_t frame) const {
        for (const T& key : m_keys) {
            if (key.m_dwFrame == frame) return &key;
        }
        return nullptr;
    }

    // Track words, count, keys (frame, value, byte 1), byte 1.
    void Serialize(QvActorIo& io, int32_t minKeyBytes) {
        io.I32(m_iWordA);
        io.I32(m_iWordB);
        int32_t count = int32_t(m_keys.size());
        if (!io.Count(count, minKeyBytes, "key track")) return;
        if (io.Loading()) {
            m_keys.clear();
            m_keys.reserve(size_t(count));
            for (int32_t i = 0; i < count && io.Ok(); ++i) {
                T key;
                io.U32(key.m_dwFrame);
                qvSerializeValue(io, key);
                io.End();
                if (io.Ok()) m_keys.push_back(std::move(key));
            }
        } else {
            for (T& key : m_keys) {
                io.U32(key.m_dwFrame);
                qvSerializeValue(io, key);
                io.End();
            }
        }
        io.End();
    }

    int32_t m_iWordA = 0;
    int32_t m_iWordB = 0;

private:
    std::vector<T> m_keys;
};

// Bytes of one key of each record on file, frame and end bytes included
// (a ribbon key's blend name adds its length).
constexpr int32_t KEY_BYTES_MTL_STANDARD = 198;
constexpr int32_t KEY_BYTES_MTL_BLEND = 206;
constexpr int32_t KEY_BYTES_PROJECTOR = 132;
constexpr int32_t KEY_BYTES_EMITTER = 11;
constexpr int32_t KEY_BYTES_FLAG = 7;
constexpr int32_t KEY_BYTES_RIBBON_MIN = 90;

template <class T>
constexpr int32_t qvKeyBytes();
template <>
constexpr int32_t qvKeyBytes<SMtlStandardKey>() { return KEY_BYTES_MTL_STANDARD; }
template <>
constexpr int32_t qvKeyBytes<SMtlBlendKey>() { return KEY_BYTES_MTL_BLEND; }
template <>
constexpr int32_t qvKeyBytes<SProjectorKey>() { return KEY_BYTES_PROJECTOR; }
template <>
constexpr int32_t qvKeyBytes<SEmitterKey>() { return KEY_BYTES_EMITTER; }
template <>
constexpr int32_t qvKeyBytes<SDynRibbonKey>() { return KEY_BYTES_FLAG; }
template <>
constexpr int32_t qvKeyBytes<SBlurKey>() { return KEY_BYTES_FLAG; }
template <>
constexpr int32_t qvKeyBytes<SRibbonKey>() { return KEY_BYTES_RIBBON_MIN; }

// The free form of track serialisation: both directions by the archive's mode.
template <class T>
void Serialize(QvActorIo& io, keyframe<T>& track) {
    track.Serialize(io, qvKeyBytes<T>());
}

}  // namespace qv_base
