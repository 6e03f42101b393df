/*
 * Streams one Ogg Vorbis music at a time from a file system into the host's player and reports
 * what it does as broadcast events. Init opens the device and sets m_bEnabled, which Play, Stop
 * and TogglePause test before they touch the player. Play frees the old music, opens an archive
 * and hands it to the player together with four callbacks. The end of a music crosses threads
 * through one atomic flag: OnFinished sets it, and Update takes it and sends the event. Shutdown
 * undoes Init.
 */
#include "qv_music.h"

#include "qv_archive.h"
#include "qv_audio_off.h"
#include "qv_base_events.h"
#include "qv_event_broadcast.h"
#include "qv_file.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_sys_audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using qv_base::GetLogger;
using qv_base::QvArchive;

namespace qv_audio {

QV_EVENT_MAP_NONE(QvMusic);
QV_OBJECT_IMPLEMENT(QvMusic, qv_base::QvEngine, 0);

QvMusic* QvMusic::s_pInstance = nullptr;
std::atomic<bool> QvMusic::s_bFinished{false};

namespace {

// The music's stream over an archive of the engine's file system; the player
// calls these on its audio thread, and nothing else touches the archive then.
struct MusicStream {
    qv_base::QvFile* pFileSystem;
    QvArchive* pArchive;
};

int64_t StreamSize(void* user) {
    auto* stream = static_cast<MusicStream*>(user);
    return stream->pArchive ? stream->pArchive->GetSize() : -1;
}

// Works out an absolute position first, because the archive is given 32-bit positions. With a size
// of 1000, whence 2 and offset -100 give 900, while offset -1001 gives -1 and is refused before
// the archive has moved.
int64_t StreamSeek(void* user, int64_t offset, int whence) {
    auto* stream = static_cast<MusicStream*>(user);
    QvArchive* archive = stream->pArchive;
    if (!archive) return -1;
    int64_t base = 0;
    if (whence == 1) base = archive->Tell();
    else if (whence == 2) base = archive->GetSize();
    const int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    archive->Seek(int32_t(target), QvArchive::ORIGIN_BEGIN);
    return archive->Tell();
}

size_t StreamRead(void* user, void* buffer, size_t bytes) {
    auto* stream = static_cast<MusicStream*>(user);
    if (!stream->pArchive || bytes == 0) return 0;
    // The request is cut to INT32_MAX because the length goes in as a signed 32-bit number. A
    // negative result becomes 0, since size_t would turn it into a huge count.
    const int32_t got = stream->pArchive->Serialize(buffer, int32_t(std::min<size_t>(bytes, INT32_MAX)));
    return got > 0 ? size_t(got) : 0;
}

// Ends the life of the MusicStream made in Play, so the user pointer is dead afterwards. The
// archive goes back to the file system that opened it, which is why the stream carries both.
void StreamClose(void* user) {
    auto* stream = static_cast<MusicStream*>(user);
    if (stream->pArchive) stream->pFileSystem->Close(stream->pArchive);
    delete stream;
}

// The second character is read only when the first is not the terminator, so an empty name is not
// read past its end.
bool HasDriveLetter(const char* file) { return file[0] != '\0' && file[1] == ':'; }

}  // namespace

QvMusic::QvMusic(qv_base::QvFile* fileSystem) : m_pFileSystem(fileSystem) {
    s_pInstance = this;
    SetName("QvMusic");
}

QvMusic::~QvMusic() {
    Shutdown();
    if (s_pInstance == this) s_pInstance = nullptr;
}

qv_base::QvEventBroadcast* QvMusic::Broadcast() const {
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    return broadcast && broadcast->IsInitialized() ? broadcast : nullptr;
}

// A flag does not count: two endings between two updates become one event.
void QvMusic::OnFinished() { s_bFinished.store(true); }

bool QvMusic::Init(qv_base::QvIni* config) {
    // Makes a second Init start from a closed device; when nothing is open it returns at once.
    Shutdown();
    std::string reason;
    QvSysAudioSpec spec;
    if (!qvSysAudioOpen(QV_MUSIC_RATE, QV_MUSIC_CHANNELS, QV_MUSIC_CHUNK, &spec, &reason)) {
        if (auto* log = GetLogger()) {
            log->Info("\xD2\xF4\xC0\xD6\xB4\xED\xCE\xF3: \xB2\xBB\xC4\xDC\xB3\xF5\xCA\xBC\xBB\xAF\xD2\xF4\xC0\xD6.\n");
            log->Info("QvMusic: %s\n", reason.c_str());
            qvAudioReportOff(*log, reason);
        }
        // m_bEnabled is still false here, and the configured path has not been read, so the music
        // path keeps its earlier value.
        return true;
    }
    qvSysMusicVolume(int32_t(m_fVolume * float(QV_MUSIC_MAX_VOLUME)));
    // Cleared before the hook is set; the other way round could wipe out an ending that had just
    // been reported.
    s_bFinished.store(false);
    qvSysMusicSetFinishedHook(&QvMusic::OnFinished);
    m_bEnabled = true;
    const char* path = config ? config->GetString("music", "path") : nullptr;
    SetMusicPath(path && path[0] ? path : "music/");
    return true;
}

void QvMusic::SetMusicPath(const char* path) {
    m_strMusicPath = path ? path : "";
    // The path ends in a separator from here on, so FullPath can simply append: "bgm" becomes
    // "bgm/", and null or empty becomes "/".
    if (m_strMusicPath.empty() || (m_strMusicPath.back() != '/' && m_strMusicPath.back() != '\\')) m_strMusicPath += '/';
}

std::string QvMusic::FullPath(const char* file) const {
    if (!file) return {};
    if (HasDriveLetter(file)) return file;
    return m_strMusicPath + file;
}

void QvMusic::FreeMusic() {
    if (!m_pMusic) return;
    // Halted at once, even in the middle of a fade-out: no wait on the main thread.
    qvSysMusicFree(m_pMusic);
    m_pMusic = nullptr;
    m_bPlaying = false;
}

bool QvMusic::Play(const char* file, bool loop) {
    if (!m_bEnabled) return false;
    // While paused the request is accepted but not remembered: the current music and its name stay
    // as they are.
    if (m_bPaused || !file || !file[0]) return true;
    // Set before anything can fail, so after a refused file GetCurrentFile names that file. The
    // old music is freed before the new one is opened and does not come back on failure.
    m_strCurrentFile = file;
    const std::string path = FullPath(file);
    FreeMusic();
    m_bLoop = loop;

    qv_base::QvFile* fs = m_pFileSystem ? m_pFileSystem : qv_base::qvGetEngineFileSystem();
    QvArchive* archive = fs ? fs->OpenRead(path.c_str(), 0) : nullptr;
    bool ogg = false;
    if (archive) {
        // Only Ogg Vorbis is music here; anything else is refused before the player sees it.
        char magic[4] = {};
        ogg = archive->Serialize(magic, 4) == 4 && std::memcmp(magic, "OggS", 4) == 0;
        // The check has used up the first four bytes; without going back the decoder would start
        // behind the "OggS" mark.
        archive->Seek(0, QvArchive::ORIGIN_BEGIN);
        if (!ogg) fs->Close(archive);
    }
    std::string reason;
    if (ogg) {
        QvSysMusicSource source;
        source.pUser = new MusicStream{fs, archive};
        source.pfnSize = &StreamSize;
        source.pfnSeek = &StreamSeek;
        source.pfnRead = &StreamRead;
        source.pfnClose = &StreamClose;
        m_pMusic = qvSysMusicLoadOgg(source, &reason);
    }
    // One test covers a file that did not open, a wrong mark and a refusal by the player. Only the
    // player is given reason to fill, so it is empty in the first two cases.
    if (!m_pMusic) {
        if (auto* log = GetLogger()) {
            log->Error("\xD2\xF4\xC0\xD6\xB4\xED\xCE\xF3: \xB2\xBB\xC4\xDC\xD4\xD8\xC8\xEB\xD2\xF4\xC0\xD6 [%s].\n", file);
            if (!reason.empty()) log->Info("QvMusic: %s\n", reason.c_str());
        }
        return false;
    }
    qvSysMusicFadeIn(m_pMusic, loop ? -1 : 0, QV_MUSIC_FADE_MS);
    m_bPlaying = true;
    // The text points into the local path string, so a listener that keeps it must copy it before
    // Play returns.
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&qv_base::g_evmusic_play, path.c_str(), loop);
    return true;
}

bool QvMusic::Stop() {
    if (!m_bEnabled) return false;
    // The music stays loaded after Stop, so the fade can run on; it is freed by the next accepted
    // Play or by Shutdown.
    if (m_bPlaying) qvSysMusicFadeOut(QV_MUSIC_FADE_MS);
    m_bPlaying = false;
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&qv_base::g_evmusic_stop);
    return true;
}

void QvMusic::SetVolume(float volume) {
    // NaN is caught first because clamp would let it through, and converting it to an integer
    // below is undefined.
    const float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    // Kept while muted too: the settings show what was chosen, and a player
    // opened later starts at it.
    m_fVolume = v;
    if (!m_bEnabled) return;
    qvSysMusicVolume(int32_t(v * float(QV_MUSIC_MAX_VOLUME)));
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&qv_base::g_evmusic_setvolume, v);
}

float QvMusic::GetVolume() const {
    if (!m_bEnabled) return m_fVolume;
    // Reports the player's whole steps, not m_fVolume: 0.3 is set as 38 of 128, cut down from
    // 38.4, and reads back as 0.296875.
    return float(qvSysMusicVolume(-1)) / float(QV_MUSIC_MAX_VOLUME);
}

void QvMusic::TogglePause() {
    if (!m_bEnabled) return;
    if (qvSysMusicPaused()) qvSysMusicResume();
    else qvSysMusicPause();
    // Read back from the player instead of flipped, so the event tells what really happened.
    m_bPaused = qvSysMusicPaused();
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&qv_base::g_evmusic_pause_resume, m_bPaused);
}

void QvMusic::Update(int32_t /*elapsedMs*/) {
    // Reads and clears in one step; with a separate test and clear, an ending that fell between
    // them would be lost.
    if (!s_bFinished.exchange(false)) return;
    if (auto* broadcast = Broadcast()) broadcast->SendEvent(&qv_base::g_evmusic_finished);
}

// The order matters. Stop and FreeMusic need the open player, and Stop also needs m_bEnabled, so
// that flag falls last. The hook is removed before the flag is cleared, so an ending from this
// session does not show up after the next Init.
void QvMusic::Shutdown() {
    if (!m_bEnabled) return;
    Stop();
    FreeMusic();
    qvSysMusicSetFinishedHook(nullptr);
    s_bFinished.store(false);
    qvSysAudioClose();   // the audio subsystem only: the window and video stay
    m_bEnabled = false;
    m_bPaused = false;
}

}  // namespace qv_audio
