#pragma once
// The host's audio device and music player, opened once for the whole program:
// the sound effects are mixed by the engine into the device's post-mix hook,
// the music is streamed and decoded by the player. The device is counted: each
// engine that opens it closes it again, and the last close stops the audio
// subsystem only (the window and video stay). Samples are signed 16-bit in
// host order. Open, close and the music calls run on the main thread; the
// post-mix function, the music source's functions and the finished hook are
// called on the audio thread.
#include <cstddef>
#include <cstdint>
#include <string>

struct QvSysAudioSpec {
    int32_t iFrequency = 0;
    int32_t iChannels = 0;
};

// Opens the device with that format (the host converts when the hardware
// differs, so the obtained format is the one asked for). False with the
// reason in error when no device can be opened. What the host's audio back
// ends print while they probe (ALSA's complaints on a machine without sound)
// does not reach the terminal: on a failure it follows the reason, after a
// newline.
[[nodiscard]] bool qvSysAudioOpen(int32_t frequency, int32_t channels, int32_t chunkFrames, QvSysAudioSpec* obtained,
                                  std::string* error);
// True for the first caller after an open failed, false for every later one:
// the engines sharing the device say once per process that sound is off.
bool qvSysAudioTakeOffNotice();
// One close per successful open.
void qvSysAudioClose();
bool qvSysAudioIsOpen();
// The host's name of the driver in use ("dummy", "disk", "pulseaudio" ...), or "".
const char* qvSysAudioDriverName();

// Called on the audio thread with the mixed music, interleaved; it adds its
// own samples in place. frames counts sample frames of the opened format.
using QvSysAudioMixFn = void (*)(void* user, int16_t* samples, int32_t frames);
// Null removes the function; returns once the audio thread no longer runs the old one.
void qvSysAudioSetPostMix(QvSysAudioMixFn function, void* user);

// A music source: the player reads, seeks and finally closes it on its own
// thread. whence is 0 begin, 1 current, 2 end; seek answers the new position
// or -1, size -1 when unknown.
struct QvSysMusicSource {
    void* pUser = nullptr;
    int64_t (*pfnSize)(void* user) = nullptr;
    int64_t (*pfnSeek)(void* user, int64_t offset, int whence) = nullptr;
    size_t (*pfnRead)(void* user, void* buffer, size_t bytes) = nullptr;
    void (*pfnClose)(void* user) = nullptr;
};

struct QvSysMusic;
// Loads an Ogg Vorbis music from the source, which it owns from now on (it is
// closed even when loading fails). Null with the reason in error.
QvSysMusic* qvSysMusicLoadOgg(const QvSysMusicSource& source, std::string* error);
// Halts it first when it plays; never waits for a fade.
void qvSysMusicFree(QvSysMusic* music);
// loops -1: forever, 0: once.
bool qvSysMusicFadeIn(QvSysMusic* music, int32_t loops, int32_t fadeMs);
void qvSysMusicFadeOut(int32_t fadeMs);
// Stops the music at once without calling the finished hook.
void qvSysMusicHaltQuiet();
// Sets 0..128, or only reads with -1; answers the volume before the call.
int32_t qvSysMusicVolume(int32_t volume);
void qvSysMusicPause();
void qvSysMusicResume();
bool qvSysMusicPaused();
bool qvSysMusicPlaying();
// Called on the audio thread when a music ends by itself or its fade-out completes.
void qvSysMusicSetFinishedHook(void (*hook)());
