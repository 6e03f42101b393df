#pragma once
// QvMusic, the engine "QvMusic": background music, one Ogg Vorbis file at a
// time, faded in and out, looping or not, streamed by the host's music player
// from the engine's file system. It announces what it does with the local
// events "music_play", "music_stop", "music_pause/resume", "music_setvolume"
// and "music_finished". The player's finished hook runs on the audio thread
// and only sets a flag; Update, on the main thread, raises "music_finished".
// Without an audio device every call answers false or 0 and nothing plays;
// only the volume is kept, so the settings still read back what they set.
#include "qv_engine.h"

#include <atomic>
#include <cstdint>
#include <string>

struct QvSysMusic;

namespace qv_base {
class QvEventBroadcast;
class QvFile;
}  // namespace qv_base

namespace qv_audio {

constexpr int32_t QV_MUSIC_RATE = 44100;
constexpr int32_t QV_MUSIC_CHANNELS = 2;
constexpr int32_t QV_MUSIC_CHUNK = 4096;
constexpr int32_t QV_MUSIC_FADE_MS = 2000;
constexpr int32_t QV_MUSIC_MAX_VOLUME = 128;

class QvMusic final : public qv_base::QvEngine {
    QV_OBJECT_DECLARE(QvMusic)

public:
    // fileSystem: where music is read, the engine's when null.
    explicit QvMusic(qv_base::QvFile* fileSystem = nullptr);
    ~QvMusic() override;

    static QvMusic* GetInstance() { return s_pInstance; }

    const char* GetName() const override { return "QvMusic"; }
    // Always true: without a device the program runs on without music.
    [[nodiscard]] bool Init(qv_base::QvIni* config) override;
    void Shutdown() override;
    // Delivers "music_finished" when the player has ended a music since the last call.
    void Update(int32_t elapsedMs) override;
    bool NeedUpdate() override { return true; }

    bool Play(const char* file, bool loop);
    bool Stop();
    // Clamped to 0..1; without a device the volume is kept and reported.
    void SetVolume(float volume);
    float GetVolume() const;
    void TogglePause();
    bool IsPaused() const { return m_bPaused; }
    void SetMusicPath(const char* path);

    bool IsEnabled() const { return m_bEnabled; }
    bool IsPlaying() const { return m_bPlaying; }
    bool IsLooping() const { return m_bLoop; }
    const std::string& GetCurrentFile() const { return m_strCurrentFile; }
    const std::string& GetMusicPath() const { return m_strMusicPath; }
    std::string FullPath(const char* file) const;

private:
    static void OnFinished();
    void FreeMusic();
    qv_base::QvEventBroadcast* Broadcast() const;

    static QvMusic* s_pInstance;
    static std::atomic<bool> s_bFinished;

    qv_base::QvFile* m_pFileSystem;
    bool m_bEnabled = false;
    bool m_bPaused = false;
    bool m_bLoop = false;
    bool m_bPlaying = false;
    float m_fVolume = 1.0f;   // the last volume set, also while muted
    std::string m_strCurrentFile;
    std::string m_strMusicPath = "music/";
    QvSysMusic* m_pMusic = nullptr;
};

}  // namespace qv_audio
