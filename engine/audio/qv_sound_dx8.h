#pragma once
// QvSoundDeviceDx8: the sound device on the host's audio device. Every sound
// is decoded whole into a 16-bit sample buffer of its own when loaded (WAV as
// stored, Ogg Vorbis decoded up to QV_SOUND_MAX_EFFECT_BYTES, the rest cut
// with a warning) and mixed by Mix into the device's output after the music,
// with linear resampling, the volume as an attenuation, and for 3-D sounds a
// distance gain and a pan from the listener. The lists and the buffers are
// guarded by one lock shared with the audio thread; files are read and
// decoded outside it, so loading never stalls the mix.
#include "qv_audio_file.h"
#include "qv_sound_device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv_audio {

constexpr int32_t QV_SOUND_MAX_LOADED = 50;
constexpr int32_t QV_SOUND_MAX_LOADED_BYTES = 1048576;
// Decoded bytes kept of one effect: about 11.9 s of 44.1 kHz 16-bit stereo.
constexpr int32_t QV_SOUND_MAX_EFFECT_BYTES = 2 * 1024 * 1024;
constexpr int32_t QV_SOUND_OUTPUT_RATE = 44100;
constexpr int32_t QV_SOUND_OUTPUT_CHANNELS = 2;
constexpr int32_t QV_SOUND_OUTPUT_CHUNK = 4096;   // sample frames per device callback
constexpr int32_t QV_SOUND_SILENCE = -10000;      // hundredths of a decibel
constexpr int32_t QV_SOUND_FADE_STEP = 200;
constexpr int32_t QV_SOUND_FADE_END = -6000;

// Attenuation (hundredths of a decibel) of a volume in percent, 0..100.
int32_t qvSoundVolumeToAttenuation(int32_t percent);
// Linear amplitude of an attenuation; 0 at or below QV_SOUND_SILENCE.
float qvSoundAttenuationToGain(int32_t attenuation);
// The left and right gains of a mono 3-D source: inverse-distance roll-off
// beyond the minimum distance, silence at and beyond the maximum distance,
// and a constant-power pan by the direction against the listener's right.
void qvSoundSpatialGains(const QvSoundListener& listener, const QvSound3DParams& params, float* left, float* right);

// One loaded sound: its samples and its playing state. The state is guarded
// by the device's lock.
class CSound {
public:
    CSound() = default;
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;
    virtual ~CSound() = default;

    // Takes the decoded samples (interleaved, channels 1 or 2).
    void Take(std::vector<int16_t>&& samples, int32_t channels, uint32_t rate, bool control3D);
    // From the start, at the attenuation; play3D positions it by params.
    void Play(bool loop, const QvSound3DParams* params, int32_t attenuation, bool play3D,
              const QvSoundListener& listener);
    void Stop() { m_bPlaying = false; }
    void Rewind() { m_qwPosition = 0; }
    bool IsPlaying() const { return m_bPlaying; }
    // Clamped to -9000..0.
    void SetVolume(int32_t attenuation);
    // One fade step: 200 lower, then -6000 once below -5000; the new volume.
    int32_t FadeStep();
    void Set3D(const QvSound3DParams& params, const QvSoundListener& listener);
    void UpdateListener(const QvSoundListener& listener);
    // Adds this sound's next frames to a stereo float buffer at outputRate.
    void MixInto(float* stereo, int32_t frames, uint32_t outputRate);

    int32_t GetCurrentVolume() const { return m_iCurrentVolume; }
    int32_t GetBufferBytes() const { return int32_t(m_samples.size() * sizeof(int16_t)); }
    int32_t GetChannels() const { return m_iChannels; }
    bool Has3DControl() const { return m_b3DControl; }
    bool IsPlaying3D() const { return m_bPlay3D; }

private:
    void UpdateGains();

    std::vector<int16_t> m_samples;
    int32_t m_iChannels = 1;
    uint32_t m_dwRate = QV_SOUND_OUTPUT_RATE;
    uint32_t m_dwFrames = 0;
    bool m_b3DControl = false;
    bool m_bPlaying = false;
    bool m_bLoop = false;
    bool m_bPlay3D = false;
    uint64_t m_qwPosition = 0;    // frames, 32.32 fixed point
    int32_t m_iCurrentVolume = 0;
    QvSound3DParams m_params;
    float m_fSpatialLeft = 1.0f;
    float m_fSpatialRight = 1.0f;
    float m_fGainLeft = 1.0f;     // volume and position together
    float m_fGainRight = 1.0f;
};

// The output side of the device: the host device it opened (or none in
// Manual mode), the format the mix is made in, the listener, and the loading
// of sound files into sample buffers.
class CDirectSoundContext {
public:
    explicit CDirectSoundContext(qv_base::QvFile* fileSystem);
    ~CDirectSoundContext();   // closes the host device it opened
    CDirectSoundContext(const CDirectSoundContext&) = delete;
    CDirectSoundContext& operator=(const CDirectSoundContext&) = delete;

    // False with the host's reason in error when the device cannot be opened.
    [[nodiscard]] bool Open(QvSoundOutput output, int32_t channels, int32_t rate, std::string* error);
    // The format the mix is made in: 1 or 2 channels, 1000..192000 Hz.
    void SetOutputFormat(int32_t channels, int32_t rate);
    QvSoundListener& AcquireListener() { return m_listener; }
    // Reads and decodes a WAV or Ogg Vorbis file whole into the sound; the
    // reason is logged on failure. control3D: a mono PCM wave is required.
    [[nodiscard]] bool LoadSound(CSound& sound, const char* path, bool control3D);

    uint32_t GetRate() const { return m_dwRate; }
    int32_t GetChannels() const { return m_iChannels; }
    bool IsSystemOutput() const { return m_bSystemOutput; }

private:
    qv_base::QvFile* m_pFileSystem;
    bool m_bSystemOutput = false;
    int32_t m_iChannels = QV_SOUND_OUTPUT_CHANNELS;
    uint32_t m_dwRate = QV_SOUND_OUTPUT_RATE;
    QvSoundListener m_listener;
};

struct SQvSoundItem {
    std::string m_strFile;
    int32_t m_iHandle = 0;
    CSound m_sound;
    int32_t m_iFadeInterval = 0;
    bool m_bLoop = false;
    float m_fVolume = 1.0f;
};

class QvSoundDeviceDx8 final : public QvSoundDevice {
public:
    // fileSystem: where sounds are read, the engine's when null.
    explicit QvSoundDeviceDx8(qv_base::QvFile* fileSystem = nullptr);
    ~QvSoundDeviceDx8() override;

    [[nodiscard]] bool Init(QvSoundOutput output) override;
    void Shutdown() override;
    int32_t Play(const char* path, float volume, bool loop, bool play3D, const QvSound3DParams* params) override;
    bool Stop(int32_t handle, int32_t fadeInterval) override;
    void StopAll(int32_t fadeInterval) override;
    void ReleaseAll() override;
    void Update() override;
    void SetListener(const QvSoundListener& listener) override;
    void SetSound3D(int32_t handle, const QvSound3DParams* params) override;
    void SetSoundVolume(int32_t handle, float volume) override;
    bool IsPlaying(int32_t handle) override;
    void SetMasterVolume(float volume) override;
    float GetMasterVolume() const override { return m_fMasterVolume; }
    int32_t GetPlayingCount() const override { return int32_t(m_listPlaying.size()); }
    int32_t GetStoppingCount() const override { return int32_t(m_listStopping.size()); }
    int32_t GetStoppedCount() const override { return int32_t(m_listStoped.size()); }

    void SetLimits(int32_t maxLoaded, int32_t maxLoadedBytes);
    bool IsInitialized() const { return m_bInitialized; }
    // Adds the playing and fading sounds to interleaved stereo samples at the
    // output rate (the device's post-mix step; callable directly in Manual mode).
    void Mix(int16_t* samples, int32_t frames);
    // The files of a list, oldest first: 0 playing, 1 stopping, 2 stopped.
    std::vector<std::string> ListFiles(int list) const;
    // The current attenuation of a playing or stopping sound; QV_SOUND_SILENCE when unknown.
    int32_t GetSoundAttenuation(int32_t handle) const;

private:
    using ItemList = std::vector<std::unique_ptr<SQvSoundItem>>;
    std::unique_ptr<SQvSoundItem> LoadItem(const char* path, bool play3D);
    [[nodiscard]] bool Evict();
    SQvSoundItem* FindPlaying(int32_t handle) const;
    static void MixCallback(void* user, int16_t* samples, int32_t frames);

    qv_base::QvFile* m_pFileSystem;
    mutable std::mutex m_lock;
    ItemList m_listPlaying;
    ItemList m_listStopping;
    ItemList m_listStoped;
    float m_fMasterVolume = 1.0f;
    bool m_bInitialized = false;
    std::unique_ptr<CDirectSoundContext> m_pContext;   // between Init and Shutdown
    int32_t m_iMaxLoaded = QV_SOUND_MAX_LOADED;
    int32_t m_iMaxLoadedBytes = QV_SOUND_MAX_LOADED_BYTES;
    uint32_t m_dwUpdateCount = 0;
    std::vector<float> m_mixBuffer;   // audio thread only
};

}  // namespace qv_audio
