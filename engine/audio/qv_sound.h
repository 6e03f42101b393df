#pragma once
// QvSound, the engine "Sound": plays one-shot effects by file name and the
// positioned sound entities that the scene registers every frame, letting
// the nearest 20 within reach play and stopping the rest with a short fade.
// It owns the sound device; when the device cannot start, every call still
// answers and nothing is heard. One instance (GetInstance). Main thread only.
#include "qv_engine.h"
#include "qv_sound_device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvFile;
}

namespace qv_audio {

class QvSound;

constexpr int32_t QV_SOUND_MAX_ACTIVE_ENTITIES = 20;
constexpr int32_t QV_SOUND_PATH_BUFFER = 256;
constexpr uint8_t QV_SOUND_ENTITY_LOOP = 1;
constexpr uint8_t QV_SOUND_ENTITY_INTERVAL = 2;

// One positioned sound, made by QvSound::CreateEntity and owned by its maker,
// who frees it with QvSound::DeleteEntity.
class QvSoundEntity {
public:
    void Start();
    // Stops it with a fade and makes it wait again.
    void Stop();
    void SetPosition(const QvVector3& position) { m_params.vPosition = position; }
    void SetVelocity(const QvVector3& velocity) { m_params.vVelocity = velocity; }
    void SetVolume(float volume);
    void SetMinMaxDistance(float minDistance, float maxDistance);
    // Mean wait and its largest deviation, in milliseconds.
    void SetInterval(int32_t baseMs, int32_t jitterMs) {
        m_iIntervalBase = baseMs;
        m_iIntervalJitter = jitterMs;
    }
    bool IsPlaying() const;

    int32_t GetHandle() const { return m_iHandle; }
    bool IsIdle() const { return m_bIdle; }
    int32_t GetCountdown() const { return m_iCountdown; }
    uint8_t GetKind() const { return m_byKind; }
    float GetVolume() const { return m_fVolume; }
    int32_t GetIntervalBase() const { return m_iIntervalBase; }
    int32_t GetIntervalJitter() const { return m_iIntervalJitter; }
    const std::string& GetFile() const { return m_strFile; }
    const QvSound3DParams& GetParams() const { return m_params; }

private:
    friend class QvSound;
    QvSoundEntity() = default;
    void Reset();

    QvSoundDevice* m_pDevice = nullptr;
    std::string m_strFile;
    int32_t m_iHandle = 0;   // 0 not playing, -1 refused for good, else the device's handle
    QvSound3DParams m_params;
    uint8_t m_byKind = QV_SOUND_ENTITY_LOOP;
    bool m_b3D = false;
    bool m_bIdle = true;
    float m_fVolume = 1.0f;
    int32_t m_iStopFadeInterval = 1;
    int32_t m_iCountdown = 0;
    int32_t m_iIntervalBase = 0;
    int32_t m_iIntervalJitter = 0;
    bool m_bLinked = false;
};

class QvSound final : public qv_base::QvEngine {
    QV_OBJECT_DECLARE(QvSound)

public:
    // output: where the device plays (Manual for tests and tools that mix
    // themselves); fileSystem: where sounds are read, the engine's when null.
    explicit QvSound(QvSoundOutput output = QvSoundOutput::System, qv_base::QvFile* fileSystem = nullptr);
    ~QvSound() override;

    static QvSound* GetInstance() { return s_pInstance; }

    const char* GetName() const override { return "Sound"; }
    // Always true: without a device the program runs on silent.
    [[nodiscard]] bool Init(qv_base::QvIni* config) override;
    void Shutdown() override;
    void Update(int32_t elapsedMs) override;
    bool NeedUpdate() override { return true; }

    void PlaySound(const char* file, bool play3D, float volume, const QvVector3& position);
    void SetListenerPosition(float x, float y, float z);
    // Clamped to 0..1; a muted engine (no device) keeps it and reports it.
    void SetMasterVolume(float volume);
    float GetMasterVolume() const;
    void SetSoundPath(const char* path);
    const std::string& GetSoundPath() const { return m_strSoundPath; }
    // Null without a device.
    QvSoundEntity* CreateEntity(const char* file, uint8_t kind, uint8_t play3D, float volume);
    void AddEntity(QvSoundEntity* entity);
    void DeleteEntity(QvSoundEntity* entity);
    // Hold or drop a sound file in the engine's file cache; false when the
    // full path is too long or the file cannot be read.
    static bool CacheSoundFile(const char* file);
    static void UncacheSoundFile(const char* file);

    void StopAll(int32_t fadeInterval);
    void ReleaseAll();
    int32_t GetLoadedCount() const;
    int32_t GetLoadedBytes() const;
    QvSoundDevice* GetDevice() const { return m_pDevice.get(); }
    const QvSoundListener& GetListener() const { return m_listener; }
    bool Get3DSound() const { return m_b3DSound; }
    void Set3DSound(bool on) { m_b3DSound = on; }
    int32_t GetEntityCount() const { return m_iCntSoundEntity; }
    int32_t GetProcessedCount() const { return m_iProcessed; }
    int32_t GetPeakProcessedCount() const { return m_iPeakProcessed; }
    // The full path of a sound file: a name with a drive letter as it stands,
    // else under the sound path.
    std::string FullPath(const char* file) const;

private:
    void Unlink(QvSoundEntity* entity);

    static QvSound* s_pInstance;

    std::unique_ptr<QvSoundDevice> m_pDevice;
    QvSoundOutput m_output;
    qv_base::QvFile* m_pFileSystem;
    QvSoundListener m_listener;
    int32_t m_iMaxActive = QV_SOUND_MAX_ACTIVE_ENTITIES;
    bool m_b3DSound = true;
    float m_fMasterVolume = 1.0f;   // also held while muted (no device)
    int32_t m_iCntSoundEntity = 0;
    int32_t m_iProcessed = 0;
    int32_t m_iPeakProcessed = 0;
    std::string m_strSoundPath = "audio/";
    std::vector<QvSoundEntity*> m_listEntities;   // registered for this frame
    std::vector<QvSoundEntity*> m_allEntities;    // created and not deleted
    bool m_bStarted = false;
    // Scratch of Update, kept to avoid allocating every frame.
    struct Near {
        float fDistance2;
        QvSoundEntity* pEntity;
    };
    std::vector<Near> m_near;
    std::vector<QvSoundEntity*> m_far;
};

}  // namespace qv_audio
