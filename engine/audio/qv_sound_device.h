#pragma once
// The sound device: loads sound files into sample buffers, hands out integer
// handles for playing sounds, keeps finished sounds loaded as a cache for the
// next play of the same file, fades sounds out when they are stopped and
// applies a master volume through a table of attenuations. The records of 3-D
// positioning keep the layout of the original 64-byte records. Main thread,
// except the implementation's mixing, which runs on the audio thread.
#include "qvm_vertex.h"

#include <cstdint>

namespace qv_audio {

using qv_base::QvVector3;

constexpr int32_t QV_SOUND_3D_MODE_NORMAL = 0;
constexpr int32_t QV_SOUND_3D_MODE_HEAD_RELATIVE = 1;
constexpr int32_t QV_SOUND_3D_MODE_DISABLE = 2;

// The 3-D parameters of one sound.
struct QvSound3DParams {
    uint32_t dwSize = 64;
    QvVector3 vPosition{0.0f, 0.0f, 0.0f};
    QvVector3 vVelocity{0.0f, 0.0f, 0.0f};
    uint32_t dwInsideConeAngle = 360;
    uint32_t dwOutsideConeAngle = 360;
    QvVector3 vConeOrientation{0.0f, 0.0f, 1.0f};
    int32_t lConeOutsideVolume = 0;
    float flMinDistance = 50.0f;
    float flMaxDistance = 30000.0f;
    uint32_t dwMode = QV_SOUND_3D_MODE_NORMAL;
};
static_assert(sizeof(QvSound3DParams) == 64);

// The listener. Left-handed axes: with front +Z and top +Y, +X is to the right.
struct QvSoundListener {
    uint32_t dwSize = 64;
    QvVector3 vPosition{0.0f, 0.0f, 0.0f};
    QvVector3 vVelocity{1.0f, 0.0f, 0.0f};
    QvVector3 vOrientFront{0.0f, 0.0f, 1.0f};
    QvVector3 vOrientTop{0.0f, 1.0f, 0.0f};
    float flDistanceFactor = 1.0f;
    float flRolloffFactor = 1.0f;
    float flDopplerFactor = 0.0f;
};
static_assert(sizeof(QvSoundListener) == 64);

// Where the device's mixed samples go.
enum class QvSoundOutput {
    System,   // the host's audio device, mixed on its audio thread
    Manual,   // nowhere: the owner calls the mixing function (tests, benchmarks)
};

class QvSoundDevice {
public:
    QvSoundDevice() = default;
    QvSoundDevice(const QvSoundDevice&) = delete;
    QvSoundDevice& operator=(const QvSoundDevice&) = delete;
    virtual ~QvSoundDevice() = default;

    [[nodiscard]] virtual bool Init(QvSoundOutput output) = 0;
    virtual void Shutdown() = 0;
    // 0 when the sound cannot be loaded (the reason is logged).
    virtual int32_t Play(const char* path, float volume, bool loop, bool play3D, const QvSound3DParams* params) = 0;
    // Starts a fade of fadeInterval updates per step (at least 1); true also
    // for an unknown or finished handle.
    virtual bool Stop(int32_t handle, int32_t fadeInterval) = 0;
    virtual void StopAll(int32_t fadeInterval) = 0;
    virtual void ReleaseAll() = 0;
    // Steps the fades and retires finished sounds to the cache.
    virtual void Update() = 0;
    virtual void SetListener(const QvSoundListener& listener) = 0;
    virtual void SetSound3D(int32_t handle, const QvSound3DParams* params) = 0;
    virtual void SetSoundVolume(int32_t handle, float volume) = 0;
    virtual bool IsPlaying(int32_t handle) = 0;
    virtual void SetMasterVolume(float volume) = 0;
    virtual float GetMasterVolume() const = 0;
    virtual int32_t GetPlayingCount() const = 0;
    virtual int32_t GetStoppingCount() const = 0;
    virtual int32_t GetStoppedCount() const = 0;

    int32_t GetLoadedCount() const { return m_iLoadedCount; }
    int32_t GetLoadedBytes() const { return m_iLoadedBytes; }

protected:
    int32_t m_iLoadedCount = 0;
    int32_t m_iLoadedBytes = 0;
};

}  // namespace qv_audio
