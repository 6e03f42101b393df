/*
 * Runs the audio device functions under SDL's dummy drivers, so neither a sound card nor a display
 * is needed. The tests check that opens and closes are counted without touching video, that a
 * failed open gives a reason and a single notice, and that a refused music source still gets
 * closed. The driver choice lives in the process environment and the device is shared, so each
 * test closes what it opened and sets the driver back to dummy after naming an unknown one.
 */
#include "qv_sys_audio.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The audio and video drivers of the test run: no sound card, no display.
struct HeadlessDrivers {
    HeadlessDrivers() {
        // SDL reads these variables when a subsystem starts, so the object has to be built before
        // a test's first init or open; the 1 overwrites a value already set.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
};

}  // namespace

TEST(QvSysAudio, CountedOpenAndCloseLeaveVideoRunning) {
    HeadlessDrivers drivers;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    QvSysAudioSpec spec;
    std::string error;
    ASSERT_TRUE(qvSysAudioOpen(44100, 2, 1024, &spec, &error)) << error;
    EXPECT_EQ(spec.iFrequency, 44100);
    EXPECT_EQ(spec.iChannels, 2);
    EXPECT_STREQ(qvSysAudioDriverName(), "dummy");
    ASSERT_TRUE(qvSysAudioOpen(22050, 1, 512, &spec, &error));   // the second user shares the device
    // The second open asks for 22050 but is told 44100: the spec reports the device as the first
    // open made it.
    EXPECT_EQ(spec.iFrequency, 44100);
    qvSysAudioClose();
    EXPECT_TRUE(qvSysAudioIsOpen());
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    qvSysAudioClose();
    EXPECT_FALSE(qvSysAudioIsOpen());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);   // closing audio never stops video
    qvSysAudioClose();                            // one close too many does nothing
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(QvSysAudio, OpenFailsWithReasonWithoutDriver) {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    std::string error;
    EXPECT_FALSE(qvSysAudioOpen(44100, 2, 1024, nullptr, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(qvSysAudioIsOpen());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(QvSysAudio, MusicLoaderClosesARefusedSource) {
    HeadlessDrivers drivers;
    std::string error;
    ASSERT_TRUE(qvSysAudioOpen(44100, 2, 1024, nullptr, &error)) << error;
    struct Text {
        const char* data = "this is not a music file at all";
        size_t at = 0;
        bool closed = false;
    } text;
    QvSysMusicSource source;
    source.pUser = &text;
    source.pfnSize = [](void* user) { return int64_t(strlen(static_cast<Text*>(user)->data)); };
    source.pfnSeek = [](void* user, int64_t offset, int whence) {
        auto* t = static_cast<Text*>(user);
        const int64_t size = int64_t(strlen(t->data));
        // Whence counts 0 from the start, 1 from the current position and otherwise from the end;
        // with this 31-byte text, offset 0 from the end gives 31.
        const int64_t target = (whence == 0 ? 0 : whence == 1 ? int64_t(t->at) : size) + offset;
        if (target < 0 || target > size) return int64_t(-1);
        t->at = size_t(target);
        return target;
    };
    source.pfnRead = [](void* user, void* buffer, size_t bytes) {
        auto* t = static_cast<Text*>(user);
        // Seeking keeps the position within the text, so the subtraction cannot wrap; at position
        // 28 a request for 10 bytes yields 3.
        const size_t n = std::min(bytes, strlen(t->data) - t->at);
        memcpy(buffer, t->data + t->at, n);
        t->at += n;
        return n;
    };
    source.pfnClose = [](void* user) { static_cast<Text*>(user)->closed = true; };
    EXPECT_EQ(qvSysMusicLoadOgg(source, &error), nullptr);
    EXPECT_TRUE(text.closed);
    qvSysAudioClose();
}

TEST(QvSysAudio, AFailedOpenGivesTheReasonAndOneOffNotice) {
    struct stat before = {};
    ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    std::string error;
    EXPECT_FALSE(qvSysAudioOpen(44100, 2, 1024, nullptr, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(qvSysAudioOpen(44100, 2, 1024, nullptr, &error));
    // Both engines that share the device fail; only the first says sound is off.
    EXPECT_TRUE(qvSysAudioTakeOffNotice());
    EXPECT_FALSE(qvSysAudioTakeOffNotice());
    EXPECT_FALSE(qvSysAudioIsOpen());
    // Standard error is back in place after the open.
    struct stat after = {};
    ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
    // Inode and device together identify a file, so equality shows that descriptor 2 refers to the
    // same one as before the opens.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_dev, before.st_dev);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}
