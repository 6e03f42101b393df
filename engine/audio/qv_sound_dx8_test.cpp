/*
 * Runs the sound device without an audio host: Init uses Manual mode, files come from memory, and
 * the tests pull samples by calling Mix themselves. Mix moves the sounds along, while Update moves
 * finished and faded ones to the stopped list, so the order of these calls decides what a check
 * sees. Levels are compared as the RMS of one channel, load failures by the captured log text.
 */
#include "qv_audio_test_util.h"
#include "qv_audio_writer.h"
#include "qv_sound_dx8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace qv_audio;
using qv_audio_test::ChannelRms;
using qv_audio_test::MemoryFileSystem;
using qv_test::ScopedLogCapture;

namespace {

// The device holds a pointer to fs, so it is declared last: members are destroyed in reverse
// order, and the device goes while the file system still exists.
struct DeviceTest : ::testing::Test {
    ScopedLogCapture log;
    MemoryFileSystem fs;
    QvSoundDeviceDx8 device{&fs};

    void SetUp() override { ASSERT_TRUE(device.Init(QvSoundOutput::Manual)); }

    // A short mono tone, so a sound finishes after a few thousand mixed frames.
    void PutTone(const std::string& name, float seconds = 0.05f, int channels = 1, uint32_t rate = 22050) {
        fs.Put(name, qvWriteWav(qvMakeTone(rate, channels, seconds, 440.0f, 0.5f)));
    }
    std::vector<int16_t> MixFrames(int32_t frames) {
        // Mix adds to what the buffer holds, so it must start at zero for the result to be the
        // device's sound alone.
        std::vector<int16_t> out(size_t(frames) * 2, 0);
        device.Mix(out.data(), frames);
        return out;
    }
    // A play that is silent from the start finishes at the next update.
    void PlayAndFinish(const std::string& name) {
        // Half a percent comes out as silence, because attenuations are computed from whole
        // percents. Update then puts the sound in the stopped list, from which later plays can
        // take it.
        ASSERT_NE(device.Play(name.c_str(), 0.005f, false, false, nullptr), 0);
        device.Update();
    }
};

std::string Name(int i) { return "s" + std::to_string(i) + ".wav"; }

}  // namespace

// The values follow 2000 * log10(percent / 100), cut toward zero: 2 percent gives -3397.9 and is
// expected as -3397. Zero has no logarithm and maps to the silence value. Input outside 0..100 is
// clamped, so -5 acts as 0 and 250 as 100.
TEST(QvSoundVolume, TableOfAttenuations) {
    const std::pair<int, int> cases[] = {{0, -10000}, {1, -4000}, {2, -3397}, {5, -2602}, {10, -2000},
                                         {20, -1397}, {25, -1204}, {50, -602},  {75, -249},  {90, -91},
                                         {99, -8},    {100, 0},    {-5, -10000}, {250, 0}};
    for (const auto& [percent, attenuation] : cases) {
        SCOPED_TRACE(percent);
        EXPECT_EQ(qvSoundVolumeToAttenuation(percent), attenuation);
    }
    EXPECT_FLOAT_EQ(qvSoundAttenuationToGain(0), 1.0f);
    EXPECT_NEAR(qvSoundAttenuationToGain(-602), 0.5f, 0.001f);
    // Exactly zero, not the 0.00001 that the formula would give at -10000.
    EXPECT_EQ(qvSoundAttenuationToGain(-10000), 0.0f);
}

TEST_F(DeviceTest, MasterTimesVolumeChoosesTheAttenuation) {
    PutTone("a.wav", 1.0f);
    device.SetMasterVolume(0.5f);
    const int32_t handle = device.Play("a.wav", 0.5f, true, false, nullptr);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(device.GetSoundAttenuation(handle), -1204);

    struct Step {
        float master;
        float volume;   // -1: leave the sound's volume
        int32_t attenuation;
    };
    // Each step builds on the state the one before left, so their order matters: with master 1 the
    // sound's own 0.5 gives -602. Zero volume shows -9000 and not -10000, because a sound's volume
    // is clamped to -9000..0. The negative volume tried is -3, since -1 means leave it alone.
    const Step steps[] = {{1.0f, -1, -602}, {1.0f, 0.25f, -1204}, {2.0f, -1, -1204},   // master clamps to 1
                          {1.0f, 1.0f, 0},  {0.0f, -1, -9000},    {1.0f, -3.0f, -9000}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.master << " " << s.volume);
        device.SetMasterVolume(s.master);
        if (s.volume != -1) device.SetSoundVolume(handle, s.volume);
        EXPECT_EQ(device.GetSoundAttenuation(handle), s.attenuation);
    }
    EXPECT_FLOAT_EQ(device.GetMasterVolume(), 1.0f);
}

// A step lowers the volume by 200, so 25 steps lead from 0 to -5000. The 26th would reach -5200,
// becomes -6000 instead, and ends the fade.
TEST_F(DeviceTest, FadeTakesTwentySixStepsPerInterval) {
    PutTone("loop.wav", 1.0f);
    for (int interval : {1, 3}) {
        SCOPED_TRACE(interval);
        // The second round reuses the copy the first one left in the stopped list, and it must
        // start at full volume again or its fade would be too short.
        const int32_t handle = device.Play("loop.wav", 1.0f, true, false, nullptr);
        ASSERT_TRUE(device.IsPlaying(handle));
        EXPECT_TRUE(device.Stop(handle, interval));
        EXPECT_EQ(device.GetStoppingCount(), 1);
        EXPECT_FALSE(device.IsPlaying(handle));   // only the playing list answers
        int updates = 0;
        int32_t last = 0;
        while (device.GetStoppingCount() > 0 && updates < 1000) {
            const int32_t before = device.GetSoundAttenuation(handle);
            device.Update();
            ++updates;
            if (device.GetStoppingCount() > 0) last = device.GetSoundAttenuation(handle);
            else EXPECT_EQ(before, -5000);   // -5200 is below -5000: straight to -6000
        }
        // A stop can fall anywhere between two steps of the interval, so the total may be off by
        // up to interval - 1 updates; with interval 1 it is exactly 26.
        EXPECT_NEAR(updates, 26 * interval, interval - 1);
        EXPECT_EQ(last, -5000);
        EXPECT_EQ(device.GetStoppedCount(), 1);
    }
}

// Fifty sounds of about 2 KB each stay far below the byte limit, so the count limit alone forces
// the eviction.
TEST_F(DeviceTest, FiftyFirstLoadEvictsCachedThenStoppingThenPlaying) {
    for (int i = 0; i <= 50; ++i) PutTone(Name(i));
    struct Case {
        const char* name;
        std::vector<int> cached;     // finished, in this order
        std::vector<int> stopping;   // stopped with a fade, in this order
        std::string evicted;
    };
    // Sound 7 finishes before 3, which tells age in the list apart from the file number. With
    // nothing cached or fading, the first sound started has to go.
    const Case cases[] = {
        {"oldest cached first", {7, 3}, {9}, Name(7)},
        {"then oldest stopping", {}, {12, 4}, Name(12)},
        {"then oldest playing", {}, {}, Name(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.ReleaseAll();
        std::vector<int32_t> handles(50);
        for (int i = 0; i < 50; ++i) {
            const bool cached = std::find(c.cached.begin(), c.cached.end(), i) != c.cached.end();
            if (!cached) handles[size_t(i)] = device.Play(Name(i).c_str(), 1.0f, true, false, nullptr);
        }
        // This comes before the stops because PlayAndFinish calls Update, which would also advance
        // a fade already under way.
        for (int i : c.cached) PlayAndFinish(Name(i));
        for (int i : c.stopping) device.Stop(handles[size_t(i)], 1);
        ASSERT_EQ(device.GetLoadedCount(), 50);

        ASSERT_NE(device.Play(Name(50).c_str(), 1.0f, true, false, nullptr), 0);
        EXPECT_EQ(device.GetLoadedCount(), 50);
        std::vector<std::string> left;
        for (int list = 0; list < 3; ++list)
            for (const std::string& file : device.ListFiles(list)) left.push_back(file);
        EXPECT_EQ(std::count(left.begin(), left.end(), c.evicted), 0);
        EXPECT_EQ(left.size(), 50u);
    }
}

// A WAV file must be mono PCM for positioned play and is otherwise refused with a reason in the
// log. The stereo Ogg Vorbis file is expected to play, so the rule covers WAV only.
TEST_F(DeviceTest, ThreeDimensionalPlayNeedsMonoPcmWave) {
    PutTone("stereo.wav", 0.1f, 2);
    fs.Put("stereo.ogg", qv_audio_test::OggOf(qvMakeTone(22050, 2, 0.1f, 440.0f, 0.5f)));
    std::vector<uint8_t> adpcm = qvWriteWav(qvMakeTone(22050, 1, 0.1f, 440.0f, 0.5f));
    adpcm[20] = 2;   // format tag: not PCM (the extra-size word then reads from the next chunk)
    adpcm[16] = 18;  // the format chunk holds the 2-byte extra size
    // The format data starts at byte 20 and was 16 bytes long, so it ends at 36, where the two
    // extra bytes belong to make it 18.
    adpcm.insert(adpcm.begin() + 36, {0, 0});
    fs.Put("adpcm.wav", adpcm);
    QvSound3DParams params;
    struct Case {
        const char* file;
        bool play3D;
        bool plays;
        const char* message;
    };
    // Some literals are split before 3D because a hex escape takes in every hex digit that follows
    // it. The non-PCM file fails both ways, but with a different message for positioned play.
    const Case cases[] = {
        {"stereo.wav", true, false,
         "QvSoundDevice: \xD3\xC3\xD3\xDA" "3D\xD2\xF4\xD0\xA7\xB5\xC4Wave\xCE\xC4\xBC\xFE\xB1\xD8\xD0\xEB\xCA\xC7\xB5\xA5"
         "\xC9\xF9\xB5\xC0\xB5\xC4.[stereo.wav]\n"},
        {"adpcm.wav", true, false,
         "QvSoundDevice: \xD3\xC3\xD3\xDA" "3D\xD2\xF4\xD0\xA7\xB5\xC4Wave\xCE\xC4\xBC\xFE\xB1\xD8\xD0\xEB\xCA\xC7PCM\xB8\xF1"
         "\xCA\xBD.[adpcm.wav]\n"},
        {"adpcm.wav", false, false, "QvSoundDevice: [adpcm.wav]\xB2\xBB\xBF\xC9\xD3\xC3\xB5\xC4Wave\xB8\xF1\xCA\xBD.\n"},
        {"stereo.wav", false, true, ""},
        {"stereo.ogg", true, true, ""},
        {"missing.wav", false, false, "QvSoundDevice: \xD5\xD2\xB2\xBB\xB5\xBDWave\xCE\xC4\xBC\xFE[missing.wav].\n"},
        {"sound.mp3", false, false, "Audio file format not supported: sound.mp3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " 3D " << c.play3D);
        log.Clear();
        const int32_t handle = device.Play(c.file, 1.0f, false, c.play3D, &params);
        EXPECT_EQ(handle != 0, c.plays) << log.Text();
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    }
}

// A sound still playing is not shared: the second play loads its own copy, and only a copy in the
// stopped list is taken over later.
TEST_F(DeviceTest, RepeatedPlaysShareTheCacheOnlyOnceFinished) {
    PutTone("a.wav", 0.05f);
    const int32_t first = device.Play("a.wav", 1.0f, false, false, nullptr);
    const int32_t second = device.Play("a.wav", 1.0f, false, false, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(device.GetLoadedCount(), 2);
    MixFrames(44100);   // both end
    device.Update();
    EXPECT_EQ(device.ListFiles(2), (std::vector<std::string>{"a.wav", "a.wav"}));
    // A third play takes a cached one; its old handle no longer finds it.
    const int32_t third = device.Play("a.wav", 1.0f, false, false, nullptr);
    EXPECT_EQ(device.GetLoadedCount(), 2);
    EXPECT_TRUE(device.IsPlaying(third));
    EXPECT_FALSE(device.IsPlaying(first));
    EXPECT_TRUE(device.Stop(first, 1));   // unknown handle: true, nothing changes
    EXPECT_EQ(device.GetStoppingCount(), 0);
    EXPECT_EQ(device.GetPlayingCount(), 1);
}

// Play returns a real handle for an inaudible sound, so the caller does not take it for a failed
// load. The loop would never end by itself; silence is what retires it.
TEST_F(DeviceTest, AlmostSilentPlayReturnsHandleAndIsRetired) {
    PutTone("a.wav", 1.0f);
    const int32_t handle = device.Play("a.wav", 0.005f, true, false, nullptr);
    EXPECT_NE(handle, 0);
    const std::vector<int16_t> mixed = MixFrames(2048);
    EXPECT_EQ(ChannelRms(mixed, 0) + ChannelRms(mixed, 1), 0.0);
    device.Update();
    EXPECT_EQ(device.GetStoppedCount(), 1);
    EXPECT_EQ(device.GetPlayingCount(), 0);
}

// Beyond the minimum distance the level falls as 50 / distance: 100 gives 0.5 and 200 gives 0.25,
// while 20 stays at 1. A source straight to one side reaches that ear alone, and one straight
// ahead reaches both at the full distance gain.
TEST_F(DeviceTest, PositionedSourceHasDistanceGainAndPan) {
    fs.Put("tone.wav", qvWriteWav(qvMakeTone(44100, 1, 2.0f, 500.0f, 0.5f)));
    const int32_t flat = device.Play("tone.wav", 1.0f, true, false, nullptr);
    // 4410 frames are 0.1 s, or 50 whole cycles of 500 Hz, so the RMS does not depend on where in
    // the loop the mix begins.
    const std::vector<int16_t> reference = MixFrames(4410);
    const double level = ChannelRms(reference, 0);
    ASSERT_GT(level, 5000.0);
    EXPECT_NEAR(ChannelRms(reference, 1), level, 1.0);
    device.Stop(flat, 1);
    // A fade takes 26 updates at interval 1, so 30 remove the sound before the next mix, where it
    // would add to the measured level.
    for (int i = 0; i < 30; ++i) device.Update();

    struct Case {
        QvVector3 position;
        double left, right;   // against the flat level
    };
    // The listener faces +Z with +Y up, so +X is to the right. Minimum distance 50.
    const Case cases[] = {
        {{100, 0, 0}, 0.0, 0.5},    {{-100, 0, 0}, 0.5, 0.0},   {{0, 0, 100}, 0.5, 0.5},
        {{0, 0, 20}, 1.0, 1.0},     {{200, 0, 0}, 0.0, 0.25},   {{30000, 0, 0}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << "," << c.position.z);
        QvSound3DParams params;
        params.vPosition = c.position;
        const int32_t handle = device.Play("tone.wav", 1.0f, true, true, &params);
        ASSERT_NE(handle, 0) << log.Text();
        const std::vector<int16_t> mixed = MixFrames(4410);
        EXPECT_NEAR(ChannelRms(mixed, 0) / level, c.left, 0.02);
        EXPECT_NEAR(ChannelRms(mixed, 1) / level, c.right, 0.02);
        device.Stop(handle, 1);
        for (int i = 0; i < 30; ++i) device.Update();
    }

    // Moving the listener moves the sound: the source ends up on the left.
    QvSound3DParams params;
    params.vPosition = QvVector3(100, 0, 0);
    const int32_t handle = device.Play("tone.wav", 1.0f, true, true, &params);
    QvSoundListener listener;
    // The source at 100 is now 100 to the left of the listener, so the left ear gets 50 / 100 =
    // 0.5.
    listener.vPosition = QvVector3(200, 0, 0);
    device.SetListener(listener);
    const std::vector<int16_t> moved = MixFrames(4410);
    EXPECT_NEAR(ChannelRms(moved, 0) / level, 0.5, 0.02);
    EXPECT_NEAR(ChannelRms(moved, 1) / level, 0.0, 0.02);
    params.vPosition = QvVector3(200, 0, 50);
    device.SetSound3D(handle, &params);
    const std::vector<int16_t> ahead = MixFrames(4410);
    EXPECT_NEAR(ChannelRms(ahead, 0) / level, 1.0, 0.02);
    EXPECT_NEAR(ChannelRms(ahead, 1) / level, 1.0, 0.02);
}

// The flat copy would sound equally in both ears, so the level per ear shows that the second copy
// is the one heard.
TEST_F(DeviceTest, SoundCachedAsFlatIsReloadedForPositionedPlay) {
    PutTone("a.wav", 1.0f);
    PlayAndFinish("a.wav");
    ASSERT_EQ(device.GetStoppedCount(), 1);
    QvSound3DParams params;
    params.vPosition = QvVector3(100, 0, 0);
    const int32_t handle = device.Play("a.wav", 1.0f, true, true, &params);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(device.GetLoadedCount(), 2);   // the flat one cannot be positioned
    const std::vector<int16_t> mixed = MixFrames(4410);
    EXPECT_GT(ChannelRms(mixed, 1), 1000.0);
    EXPECT_LT(ChannelRms(mixed, 0), 50.0);
}

// A 1000 Hz tone crosses zero twice a cycle, giving 2000 crossings a second at any source rate.
// Without resampling the 22050 Hz file would give about 4000 a second and be over after 0.6 s.
TEST_F(DeviceTest, ResamplesToTheOutputRate) {
    const uint32_t rates[] = {11025, 22050, 44100, 48000};
    for (uint32_t rate : rates) {
        SCOPED_TRACE(rate);
        // The sound of the round before is still playing and would be mixed with the new one.
        device.ReleaseAll();
        fs.Put("t.wav", qvWriteWav(qvMakeTone(rate, 1, 1.2f, 1000.0f, 0.5f)));
        const int32_t handle = device.Play("t.wav", 1.0f, false, false, nullptr);
        const std::vector<int16_t> mixed = MixFrames(44100);   // one second of output
        int crossings = 0;
        for (size_t i = 2; i < mixed.size(); i += 2) crossings += (mixed[i - 2] < 0) != (mixed[i] < 0);
        EXPECT_NEAR(crossings, 2000, 20);
        EXPECT_TRUE(device.IsPlaying(handle));   // 1.2 s of sound is not over after 1 s
    }
}

TEST_F(DeviceTest, LongOggEffectIsKeptWhole) {
    // 1.5 s of 44.1 kHz stereo: far beyond 131072 bytes of samples.
    const QvPcm long_ = qvMakeTone(44100, 2, 1.5f, 300.0f, 0.5f);
    fs.Put("long.ogg", qv_audio_test::OggOf(long_));
    const int32_t handle = device.Play("long.ogg", 1.0f, false, false, nullptr);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(device.GetLoadedBytes(), int32_t(long_.samples.size() * 2));
    // Stops 100 of the 66150 frames short of the end; the next 200 pass it. No Update comes
    // between, so IsPlaying must follow the mix itself.
    MixFrames(44100 * 3 / 2 - 100);
    EXPECT_TRUE(device.IsPlaying(handle));
    MixFrames(200);
    EXPECT_FALSE(device.IsPlaying(handle));
}

TEST_F(DeviceTest, EffectBeyondTheCapIsCutWithWarning) {
    QvPcm big;
    big.channels = 2;
    big.rate = 44100;
    // Half the cap in bytes is the cap in samples, 1048576. The 44100 samples on top are half a
    // second of stereo that must be cut.
    big.samples.assign(QV_SOUND_MAX_EFFECT_BYTES / 2 + 44100, 1000);
    fs.Put("big.wav", qvWriteWav(big));
    ASSERT_NE(device.Play("big.wav", 1.0f, false, false, nullptr), 0);
    // These 2 MB alone exceed the limit on loaded bytes, yet the play succeeds.
    EXPECT_EQ(device.GetLoadedBytes(), QV_SOUND_MAX_EFFECT_BYTES);
    EXPECT_TRUE(log.Contains("[big.wav] cut after")) << log.Text();
}

TEST_F(DeviceTest, LoadedBytesLimitEvictsCachedSoundsEvenWithOnePlaying) {
    // Three sounds of about 299880 bytes make 899640 and fit under 1048576; a fourth would make
    // 1199520, so one must go.
    for (int i = 0; i < 4; ++i) fs.Put(Name(i), qvWriteWav(qvMakeTone(22050, 1, 6.8f, 200.0f, 0.3f)));   // ~300 KB
    for (int i = 0; i < 3; ++i) PlayAndFinish(Name(i));
    ASSERT_EQ(device.GetLoadedCount(), 3);
    ASSERT_NE(device.Play(Name(3).c_str(), 1.0f, false, false, nullptr), 0);
    EXPECT_LE(device.GetLoadedBytes(), QV_SOUND_MAX_LOADED_BYTES);
    EXPECT_EQ(device.ListFiles(2), (std::vector<std::string>{Name(1), Name(2)}));
    EXPECT_EQ(device.ListFiles(0), std::vector<std::string>{Name(3)});
}

// Stop returns false here, while an initialised device answers true even for an unknown handle.
TEST(QvSoundDevice, AnswersWhileNotInitialised) {
    QvSoundDeviceDx8 device;
    QvSound3DParams params;
    EXPECT_EQ(device.Play("a.wav", 1.0f, false, false, &params), 0);
    EXPECT_FALSE(device.Stop(1, 1));
    EXPECT_FALSE(device.IsPlaying(1));
    device.Update();
    device.StopAll(1);
    device.SetSoundVolume(1, 0.5f);
    // Filled with 7 so that clearing the buffer would show as well as mixing into it.
    std::vector<int16_t> samples(64, 7);
    device.Mix(samples.data(), 32);
    EXPECT_EQ(samples, std::vector<int16_t>(64, 7));
}
