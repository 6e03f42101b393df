/*
 * Implements the audio interface on SDL and SDL_mixer. A count under g_openLock makes the first
 * open create the device and the last close destroy it. Music data flows from the caller's source
 * through an SDL_RWops, whose callbacks unpack a heap-held SourceBox, into the mixer's decoder.
 * Mixed samples then pass through a trampoline to the engine's post-mix function. The device must
 * be open before that function is set, and the last close drops it.
 */
#include "qv_sys_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Guards the count and both flags below. It is not recursive, so code holding it must not call
// qvSysAudioIsOpen.
std::mutex g_openLock;
int g_iOpenCount = 0;
// Stays set even if a later open succeeds, so the notice can still be taken then.
bool g_bOpenFailed = false;
bool g_bOffNoticed = false;

// Sends standard error to a scratch file while it lives; Finish restores it
// and answers what was written there.
class CStderrCapture {
public:
    CStderrCapture() {
        // Flushing first sends text buffered earlier to the real stderr. The redirection works on
        // the descriptor, so it also catches output that bypasses this stream.
        std::fflush(stderr);
        m_pFile = std::tmpfile();
        if (!m_pFile) return;
        m_iSaved = dup(STDERR_FILENO);
        if (m_iSaved < 0 || dup2(fileno(m_pFile), STDERR_FILENO) < 0) {
            if (m_iSaved >= 0) close(m_iSaved);
            // -1 marks that nothing was redirected, so Finish skips the restore and only closes
            // the scratch file.
            m_iSaved = -1;
        }
    }
    ~CStderrCapture() { (void)Finish(); }
    CStderrCapture(const CStderrCapture&) = delete;
    CStderrCapture& operator=(const CStderrCapture&) = delete;

    // A second call finds -1 and a null file and answers an empty text, which lets the destructor
    // run after an explicit Finish.
    std::string Finish() {
        std::string text;
        if (m_iSaved >= 0) {
            std::fflush(stderr);
            dup2(m_iSaved, STDERR_FILENO);
            close(m_iSaved);
            m_iSaved = -1;
            // The duplicated descriptor shares its file offset with this stream, so writing has
            // left it at the end and reading must start over.
            std::rewind(m_pFile);
            char buffer[512];
            // The text is capped: 8 full reads of 512 bytes reach 4096 and stop the loop.
            size_t n = 0;
            while (text.size() < 4096 && (n = std::fread(buffer, 1, sizeof buffer, m_pFile)) > 0) text.append(buffer, n);
        }
        if (m_pFile) std::fclose(m_pFile);
        m_pFile = nullptr;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

private:
    std::FILE* m_pFile = nullptr;
    int m_iSaved = -1;
};
// Atomic because the main thread sets it while the audio thread reads it.
std::atomic<void (*)()> g_pfnFinishedHook{nullptr};

struct SourceBox {
    QvSysMusicSource source;
};

SourceBox* Box(SDL_RWops* rw) { return static_cast<SourceBox*>(rw->hidden.unknown.data1); }

Sint64 RwSize(SDL_RWops* rw) {
    SourceBox* box = Box(rw);
    return box && box->source.pfnSize ? box->source.pfnSize(box->source.pUser) : -1;
}

Sint64 RwSeek(SDL_RWops* rw, Sint64 offset, int whence) {
    SourceBox* box = Box(rw);
    if (!box || !box->source.pfnSeek) return -1;
    // SDL's constants are translated to the source's 0, 1, 2; anything other than begin or current
    // counts as end.
    const int origin = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? 1 : 2;
    return box->source.pfnSeek(box->source.pUser, offset, origin);
}

size_t RwRead(SDL_RWops* rw, void* buffer, size_t size, size_t count) {
    SourceBox* box = Box(rw);
    if (!box || !box->source.pfnRead || size == 0) return 0;
    // Keeps size * count from wrapping round to a small request.
    if (count > SIZE_MAX / size) return 0;
    // SDL expects whole objects, not bytes: 10 bytes read for 4-byte objects answer 2.
    return box->source.pfnRead(box->source.pUser, buffer, size * count) / size;
}

size_t RwWrite(SDL_RWops*, const void*, size_t, size_t) { return 0; }

// Ends the ownership chain in order: the caller's source, the box, then the stream structure.
int RwClose(SDL_RWops* rw) {
    if (SourceBox* box = Box(rw)) {
        if (box->source.pfnClose) box->source.pfnClose(box->source.pUser);
        delete box;
    }
    SDL_FreeRW(rw);
    return 0;
}

void OnMusicFinished() {
    // Loads the pointer once, so the test and the call see the same hook even if it is replaced
    // meanwhile.
    if (void (*hook)() = g_pfnFinishedHook.load()) hook();
}

}  // namespace

bool qvSysAudioOpen(int32_t frequency, int32_t channels, int32_t chunkFrames, QvSysAudioSpec* obtained,
                    std::string* error) {
    std::lock_guard<std::mutex> lock(g_openLock);
    // Later openers share the existing device whatever format they ask for, so they should read
    // obtained.
    if (g_iOpenCount == 0) {
        CStderrCapture capture;
        std::string reason;
        bool failed = false;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            failed = true;
            reason = SDL_GetError();
        } else if (Mix_OpenAudioDevice(frequency, AUDIO_S16SYS, channels, chunkFrames, nullptr, 0) != 0) {
            // No format changes allowed: the host converts, so the mix sees what it asked for.
            failed = true;
            reason = Mix_GetError();
            // Undoes the successful subsystem start, so a later attempt begins from the same
            // state.
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        // Restores stderr on success and failure alike, before the result is looked at.
        const std::string printed = capture.Finish();
        if (failed) {
            if (reason.empty()) reason = "no audio device";
            g_bOpenFailed = true;
            if (error) *error = printed.empty() ? reason : reason + "\n" + printed;
            return false;
        }
        Mix_HookMusicFinished(&OnMusicFinished);
    }
    ++g_iOpenCount;
    if (obtained) {
        int rate = 0, count = 0;
        Uint16 format = 0;
        Mix_QuerySpec(&rate, &format, &count);
        obtained->iFrequency = rate;
        obtained->iChannels = count;
    }
    return true;
}

bool qvSysAudioTakeOffNotice() {
    std::lock_guard<std::mutex> lock(g_openLock);
    if (!g_bOpenFailed || g_bOffNoticed) return false;
    g_bOffNoticed = true;
    return true;
}

void qvSysAudioClose() {
    std::lock_guard<std::mutex> lock(g_openLock);
    if (g_iOpenCount == 0) return;
    if (--g_iOpenCount > 0) return;
    // Both hooks are detached before the device they run on is closed.
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HookMusicFinished(nullptr);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool qvSysAudioIsOpen() {
    std::lock_guard<std::mutex> lock(g_openLock);
    return g_iOpenCount > 0;
}

const char* qvSysAudioDriverName() {
    const char* name = SDL_GetCurrentAudioDriver();
    return name ? name : "";
}

void qvSysAudioSetPostMix(QvSysAudioMixFn function, void* user) {
    // SDL's post-mix hook passes bytes; the trampoline turns them into frames.
    struct Hook {
        QvSysAudioMixFn function = nullptr;
        void* user = nullptr;
        int channels = 2;
    };
    // Static because SDL keeps its address after this call returns. It is rewritten only while no
    // hook is installed, so the audio thread never sees it half changed.
    static Hook s_hook;
    if (!qvSysAudioIsOpen()) return;
    Mix_SetPostMix(nullptr, nullptr);   // under the audio lock: the old hook has finished
    if (!function) return;
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    s_hook = {function, user, channels > 0 ? channels : 2};
    Mix_SetPostMix(
        [](void* data, Uint8* stream, int length) {
            const Hook* hook = static_cast<const Hook*>(data);
            // Bytes to frames: 4096 bytes of stereo are 4096 / (2 * 2) = 1024 frames.
            const int frames = length / int(sizeof(int16_t) * size_t(hook->channels));
            if (frames > 0) hook->function(hook->user, reinterpret_cast<int16_t*>(stream), frames);
        },
        &s_hook);
}

QvSysMusic* qvSysMusicLoadOgg(const QvSysMusicSource& source, std::string* error) {
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        // No stream exists yet to run RwClose, so the promised close of the source happens here.
        if (source.pfnClose) source.pfnClose(source.pUser);
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    rw->size = &RwSize;
    rw->seek = &RwSeek;
    rw->read = &RwRead;
    rw->write = &RwWrite;
    rw->close = &RwClose;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = new SourceBox{source};
    rw->hidden.unknown.data2 = nullptr;
    // freesrc: the player closes the stream with the music, or at once on failure.
    Mix_Music* music = Mix_LoadMUSType_RW(rw, MUS_OGG, 1);
    if (!music && error) *error = Mix_GetError();
    return reinterpret_cast<QvSysMusic*>(music);
}

void qvSysMusicFree(QvSysMusic* music) {
    if (!music) return;
    // Mix_FreeMusic waits for a running fade-out to end; halting first avoids that wait.
    qvSysMusicHaltQuiet();
    Mix_FreeMusic(reinterpret_cast<Mix_Music*>(music));
}

bool qvSysMusicFadeIn(QvSysMusic* music, int32_t loops, int32_t fadeMs) {
    return music && Mix_FadeInMusic(reinterpret_cast<Mix_Music*>(music), loops, fadeMs) == 0;
}

void qvSysMusicFadeOut(int32_t fadeMs) { Mix_FadeOutMusic(fadeMs); }

void qvSysMusicHaltQuiet() {
    // The player calls the finished hook on a halt too; a halt we ask for is no "finished".
    Mix_HookMusicFinished(nullptr);
    // Only the mixer's registration is lifted around the halt; the engine's hook in
    // g_pfnFinishedHook stays set for the next music.
    Mix_HaltMusic();
    Mix_HookMusicFinished(&OnMusicFinished);
}

int32_t qvSysMusicVolume(int32_t volume) { return Mix_VolumeMusic(volume); }
void qvSysMusicPause() { Mix_PauseMusic(); }
void qvSysMusicResume() { Mix_ResumeMusic(); }
bool qvSysMusicPaused() { return Mix_PausedMusic() != 0; }
bool qvSysMusicPlaying() { return Mix_PlayingMusic() != 0; }

void qvSysMusicSetFinishedHook(void (*hook)()) {
    // Null silences the notification, since OnMusicFinished tests the pointer before calling.
    g_pfnFinishedHook.store(hook);
}
