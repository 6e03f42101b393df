/*
 * Drives the sound engine from its public calls down to the mixed samples. Entities are created,
 * placed on the x axis and registered with AddEntity; Update then decides which of them play, and
 * the device's Mix shows what is heard. A registration counts for one Update, so tests register
 * again before each update that should look at an entity. The tests near the end choose SDL
 * drivers through the environment, to get no device at all or one that writes to a file.
 */
#include "qv_audio_test_util.h"
#include "qv_audio_writer.h"
#include "qv_engine.h"
#include "qv_ini.h"
#include "qv_math.h"
#include "qv_music.h"
#include "qv_sound.h"
#include "qv_sound_dx8.h"
#include "qv_sys_audio.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace qv_audio;
using qv_audio_test::ChannelRms;
using qv_audio_test::MemoryFileSystem;
using qv_audio_test::ScopedEnv;
using qv_test::ScopedLogCapture;

namespace {

// Entities are freed through the engine that made them, so TearDown deletes them first and then
// the engine, while the file system it reads from still exists.
struct SoundTest : ::testing::Test {
    ScopedLogCapture log;
    MemoryFileSystem fs;
    std::unique_ptr<QvSound> sound;
    std::vector<QvSoundEntity*> entities;

    void SetUp() override {
        // Short enough that thirty of them stay under the device's byte limit.
        fs.Put("audio/loop.wav", qvWriteWav(qvMakeTone(22050, 1, 0.2f, 440.0f, 0.5f)));
        fs.Put("audio/blip.wav", qvWriteWav(qvMakeTone(22050, 1, 0.05f, 880.0f, 0.5f)));
        sound = std::make_unique<QvSound>(QvSoundOutput::Manual, &fs);
        ASSERT_TRUE(sound->Init(nullptr));
        // Init succeeds even without a device, so the device is checked on its own; Device()
        // dereferences it unchecked.
        ASSERT_NE(sound->GetDevice(), nullptr);
    }
    void TearDown() override {
        for (QvSoundEntity* entity : entities) sound->DeleteEntity(entity);
        sound.reset();
    }
    QvSoundDeviceDx8& Device() { return *static_cast<QvSoundDeviceDx8*>(sound->GetDevice()); }
    // The tests using this leave the listener at the origin, so the size of x is the distance.
    // TearDown deletes whatever is in the list, so a test that deletes an entity itself must also
    // take it out.
    QvSoundEntity* Make(const char* file, uint8_t kind, float x) {
        QvSoundEntity* entity = sound->CreateEntity(file, kind, 1, 1.0f);
        entity->SetPosition(QvVector3(x, 0, 0));
        entities.push_back(entity);
        return entity;
    }
    // Throws the samples away; it only moves the sounds forward by that many output frames.
    void Mix(int32_t frames) {
        std::vector<int16_t> out(size_t(frames) * 2);
        Device().Mix(out.data(), frames);
    }
};

}  // namespace

using QvSoundRegistry = qv_audio_test::AudioEventTest;

// Init is not called: creating the engine already makes it the instance, and destroying it clears
// the instance again.
TEST_F(QvSoundRegistry, IsTheEngineSoundCreatedByClassName) {
    bool found = false;
    std::unique_ptr<qv_base::QvEngine> engine(qv_base::qvCreateEngineByClass("QvSound", found));
    ASSERT_TRUE(found);
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(engine->GetName(), "Sound");
    EXPECT_TRUE(engine->NeedUpdate());
    EXPECT_EQ(QvSound::GetInstance(), engine.get());
    engine.reset();
    EXPECT_EQ(QvSound::GetInstance(), nullptr);
}

// A separator is added only where the path lacks one, and a trailing backslash counts as one. A
// file name with a drive letter ignores the sound path.
TEST_F(SoundTest, BuildsFullPathsFromTheSoundPath) {
    const struct {
        const char* path;
        const char* file;
        const char* full;
    } cases[] = {
        {"sfx", "a.wav", "sfx/a.wav"},           {"sfx\\", "a.wav", "sfx\\a.wav"},
        {"sfx/", "ui/b.ogg", "sfx/ui/b.ogg"},    {"sfx", "c:/x/a.wav", "c:/x/a.wav"},
        {"", "a.wav", "/a.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        sound->SetSoundPath(c.path);
        EXPECT_EQ(sound->FullPath(c.file), c.full);
    }
    EXPECT_EQ(sound->GetName(), std::string("Sound"));
}

TEST_F(SoundTest, ReadsSoundPathFromTheConfiguration) {
    // The fixture's engine goes first, so two engines never exist at once.
    sound.reset();
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[audio]\npath = sounds\n"));
    sound = std::make_unique<QvSound>(QvSoundOutput::Manual, &fs);
    ASSERT_TRUE(sound->Init(&ini));
    // The separator is added when the path is stored, so the value differs from the one in the
    // configuration.
    EXPECT_EQ(sound->GetSoundPath(), "sounds/");
}

TEST_F(SoundTest, PlaySoundReachesTheMixAtItsPosition) {
    sound->SetListenerPosition(0, 0, 0);
    // At x = -100 the source lies straight to the left of a listener facing +Z, so the right ear
    // stays nearly silent.
    sound->PlaySound("loop.wav", true, 1.0f, QvVector3(-100, 0, 0));
    std::vector<int16_t> out(4410 * 2);
    Device().Mix(out.data(), 4410);
    EXPECT_GT(ChannelRms(out, 0), 1000.0);
    EXPECT_LT(ChannelRms(out, 1), 50.0);
    // The listener keeps its orientation when it moves.
    sound->SetListenerPosition(5, 0, 0);
    sound->SetListenerPosition(5, 0, 0);
    EXPECT_FLOAT_EQ(sound->GetListener().vOrientFront.z, 1.0f);
    EXPECT_FLOAT_EQ(sound->GetListener().vPosition.x, 5.0f);
}

// At most twenty of the registered entities play at once, and the choice is made anew by distance
// in each Update.
TEST_F(SoundTest, NearestTwentyPlayAndTheRestAreStopped) {
    std::vector<QvSoundEntity*> near;
    // Distances run from 100 to 340 in steps of 10, so the twenty nearest are 0 to 19, the last of
    // them at 290.
    for (int i = 0; i < 25; ++i) near.push_back(Make("loop.wav", QV_SOUND_ENTITY_LOOP, float(100 + 10 * i)));
    // Registered farthest first: the order of registration does not decide.
    for (int i = 24; i >= 0; --i) sound->AddEntity(near[size_t(i)]);
    sound->Update(16);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(near[size_t(i)]->IsPlaying(), i < 20) << i;
    EXPECT_EQ(sound->GetProcessedCount(), 25);

    // Five newcomers nearer than all: the five farthest players fade out.
    std::vector<QvSoundEntity*> closer;
    // At 10 to 14 these five take the first places. Near 0 to 14 fill the other fifteen, which
    // pushes out 15 to 19.
    for (int i = 0; i < 5; ++i) closer.push_back(Make("loop.wav", QV_SOUND_ENTITY_LOOP, float(10 + i)));
    for (QvSoundEntity* entity : near) sound->AddEntity(entity);
    for (QvSoundEntity* entity : closer) sound->AddEntity(entity);
    sound->Update(16);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(closer[size_t(i)]->IsPlaying());
    for (int i = 15; i < 20; ++i) EXPECT_FALSE(near[size_t(i)]->IsPlaying()) << i;
    EXPECT_EQ(Device().GetStoppingCount(), 5);

    // One of the twenty goes: the twenty-first starts in the next update.
    sound->DeleteEntity(closer[0]);
    // Already deleted, so TearDown must not find it again.
    entities.erase(std::find(entities.begin(), entities.end(), closer[0]));
    for (QvSoundEntity* entity : near) sound->AddEntity(entity);
    for (size_t i = 1; i < closer.size(); ++i) sound->AddEntity(closer[i]);
    sound->Update(16);
    // Four newcomers are left, so sixteen places go to near 0 to 15. The peak stays at the 30 of
    // the update before, although only 29 were registered this time.
    EXPECT_TRUE(near[15]->IsPlaying());
    EXPECT_FALSE(near[16]->IsPlaying());
    EXPECT_EQ(sound->GetPeakProcessedCount(), 30);
}

TEST_F(SoundTest, ReachIsStrictAndEqualDistancesKeepRegistrationOrder) {
    QvSoundEntity* edge = Make("loop.wav", QV_SOUND_ENTITY_LOOP, 100);
    // The entity stays at 100 while its maximum distance moves around it: 99.5 leaves it out of
    // reach, 101 takes it in, and exactly 100 counts as out and stops the playing loop.
    edge->SetMinMaxDistance(10, 99.5f);
    sound->AddEntity(edge);
    sound->Update(16);
    EXPECT_FALSE(edge->IsPlaying());   // beyond reach: never started
    edge->SetMinMaxDistance(10, 101);
    sound->AddEntity(edge);
    sound->Update(16);
    ASSERT_TRUE(edge->IsPlaying());
    edge->SetMinMaxDistance(10, 100);   // exactly at the maximum distance: far
    sound->AddEntity(edge);
    sound->Update(16);
    EXPECT_FALSE(edge->IsPlaying());
    // Handle 0 means idle, so the entity can start again; a failed load leaves -1 instead.
    EXPECT_EQ(edge->GetHandle(), 0);

    // Nineteen entities at 0 to 18 leave one place for two that are both 50 away, on opposite
    // sides. If adding an entity again moved it to the end, the second would win that place.
    std::vector<QvSoundEntity*> nearer;
    for (int i = 0; i < 19; ++i) nearer.push_back(Make("loop.wav", QV_SOUND_ENTITY_LOOP, float(i)));
    QvSoundEntity* first = Make("loop.wav", QV_SOUND_ENTITY_LOOP, 50);
    QvSoundEntity* second = Make("loop.wav", QV_SOUND_ENTITY_LOOP, -50);
    for (QvSoundEntity* entity : nearer) sound->AddEntity(entity);
    sound->AddEntity(first);
    sound->AddEntity(second);
    sound->AddEntity(first);   // a second registration changes nothing
    sound->Update(16);
    EXPECT_TRUE(first->IsPlaying());
    EXPECT_FALSE(second->IsPlaying());
}

// Leaving an entity unregistered does not end its loop. It takes Stop, or an update that finds it
// out of reach or among the farthest.
TEST_F(SoundTest, UnregisteredLoopKeepsPlaying) {
    QvSoundEntity* entity = Make("loop.wav", QV_SOUND_ENTITY_LOOP, 10);
    sound->AddEntity(entity);
    sound->Update(16);
    ASSERT_TRUE(entity->IsPlaying());
    sound->Update(16);   // not registered: not touched
    EXPECT_TRUE(entity->IsPlaying());
    entity->Stop();
    EXPECT_FALSE(entity->IsPlaying());
    EXPECT_TRUE(entity->IsIdle());
}

TEST_F(SoundTest, IntervalEntityWaitsAroundItsInterval) {
    // Seeds the generator so that its random numbers repeat from run to run.
    qv_base::qvmSRand(1234);
    QvSoundEntity* entity = Make("blip.wav", QV_SOUND_ENTITY_INTERVAL, 10);
    // An interval of 4000 with a spread of 2000 gives waits from 4000 - 2000 = 2000 up to just
    // below 6000.
    entity->SetInterval(4000, 2000);
    sound->AddEntity(entity);
    sound->Update(1);   // the countdown starts at 0: the first update starts it
    ASSERT_TRUE(entity->IsPlaying());
    Mix(4410);          // 50 ms of sound is over
    sound->AddEntity(entity);
    // This update notices that the sound has ended and draws the next wait.
    sound->Update(16);
    ASSERT_TRUE(entity->IsIdle());
    const int32_t countdown = entity->GetCountdown();
    EXPECT_GE(countdown, 2000);
    EXPECT_LE(countdown, 5998);
    // It runs only while registered, and starts once it falls below zero.
    sound->Update(countdown + 1000);
    EXPECT_EQ(entity->GetCountdown(), countdown);
    int32_t left = countdown;
    // The variable left mirrors the countdown. From 2000, for example, four updates bring it to 0
    // and the entity still waits; the fifth brings it to -500 and starts it.
    while (left >= 0) {
        sound->AddEntity(entity);
        sound->Update(500);
        left -= 500;
        EXPECT_EQ(entity->IsIdle(), left >= 0);
    }

    // Stop draws a new wait even on an idle entity, so 4000 calls sample the range. The outer
    // bounds must hold for every draw, and the inner ones show that draws come close to both ends.
    int32_t low = 100000, high = -100000;
    for (int i = 0; i < 4000; ++i) {
        entity->Stop();
        low = std::min(low, entity->GetCountdown());
        high = std::max(high, entity->GetCountdown());
    }
    EXPECT_GE(low, 2000);
    EXPECT_LE(high, 5998);
    EXPECT_LT(low, 2050);
    EXPECT_GT(high, 5950);
}

// The empty log after the second update shows that the load was not tried again; a retry would
// report the missing file once more in each update.
TEST_F(SoundTest, FailedEntityIsNotRetried) {
    QvSoundEntity* entity = Make("missing.wav", QV_SOUND_ENTITY_LOOP, 10);
    sound->AddEntity(entity);
    sound->Update(16);
    EXPECT_EQ(entity->GetHandle(), -1);
    log.Clear();
    sound->AddEntity(entity);
    sound->Update(16);
    EXPECT_EQ(entity->GetHandle(), -1);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(SoundTest, ShutdownReportsEntitiesLeftAndLeavesThemSafe) {
    // Only this one gets registered, but the message must count all three, since it is about
    // entities created and not deleted.
    QvSoundEntity* a = Make("loop.wav", QV_SOUND_ENTITY_LOOP, 10);
    Make("loop.wav", QV_SOUND_ENTITY_LOOP, 20);
    Make("loop.wav", QV_SOUND_ENTITY_LOOP, 30);
    sound->AddEntity(a);
    sound->Update(16);
    // The entities outlive the device here, and TearDown still deletes them through the engine
    // after this call.
    sound->Shutdown();
    EXPECT_TRUE(log.Contains("QvSound::Shutdown: \xBB\xB9\xD3\xD0 3 \xB8\xF6\xD2\xF4\xD0\xA7\xCA\xB5\xCC\xE5\xCE\xB4\xC9\xBE"
                             "\xB3\xFD\n"))
        << log.Text();
    // The device is gone; the entities still answer.
    EXPECT_FALSE(a->IsPlaying());
    a->Start();
    a->SetVolume(0.5f);
    EXPECT_EQ(sound->GetMasterVolume(), 1.0f) << "the engine keeps its own volume once the device is gone";
}

TEST(QvSoundNoDevice, SoundAndMusicWithoutADeviceWarnOnceAndLogNoError) {
    // SDL has no driver of this name, so the device cannot be opened. Declared first, the setting
    // is undone only after both engines are gone.
    ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
    ScopedLogCapture log;
    MemoryFileSystem fs;
    QvSound sound(QvSoundOutput::System, &fs);
    qv_audio::QvMusic music(&fs);
    EXPECT_TRUE(sound.Init(nullptr));
    EXPECT_TRUE(music.Init(nullptr));
    int warnings = 0;
    for (const qv_base::QvLogRecord& record : log.Recorder().Records()) {
        // A higher number is less severe, so this demands that no record is an error or worse.
        EXPECT_GT(record.m_iPriority, qv_base::QV_LOG_ERRO) << record.m_strMessage;
        if (record.m_strMessage.starts_with("sound is off: no audio device (")) {
            EXPECT_EQ(record.m_iPriority, qv_base::QV_LOG_WARN);
            ++warnings;
        }
    }
    // The process's first failed open warns; an earlier test may have taken it.
    EXPECT_LE(warnings, 1);
    music.Shutdown();
    sound.Shutdown();
}

// Init reports success without a device and the engine runs muted, so callers must expect a null
// device and null entities.
TEST(QvSoundNoDevice, StartsMutedAndAnswersEveryCall) {
    ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
    ScopedLogCapture log;
    MemoryFileSystem fs;
    QvSound sound(QvSoundOutput::System, &fs);
    EXPECT_TRUE(sound.Init(nullptr));
    EXPECT_TRUE(log.Contains("QvSound::Init: Audio init fail!\n"));
    EXPECT_EQ(sound.GetDevice(), nullptr);
    sound.PlaySound("a.wav", false, 1.0f, QvVector3(0, 0, 0));
    EXPECT_EQ(sound.CreateEntity("a.wav", QV_SOUND_ENTITY_LOOP, 1, 1.0f), nullptr);
    // A muted engine keeps the volume it is given (clamped), so settings read back.
    sound.SetMasterVolume(0.7f);
    EXPECT_EQ(sound.GetMasterVolume(), 0.7f);
    sound.SetMasterVolume(-1.0f);
    EXPECT_EQ(sound.GetMasterVolume(), 0.0f);
    sound.SetListenerPosition(1, 2, 3);
    sound.Update(16);
    sound.Shutdown();
}

// SDL's disk driver writes the samples to a file instead of playing them, so the path through the
// host callback can be checked without sound hardware.
TEST(QvSoundSystemOutput, EffectReachesTheHostDevice) {
    qv_test::ScratchDir scratch("qv_audio");
    const std::string output = scratch / "out.raw";
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", output.c_str());
    ScopedEnv delay("SDL_DISKAUDIODELAY", "1");   // ms per device chunk: far faster than real time
    ScopedLogCapture log;
    MemoryFileSystem fs;
    fs.Put("audio/loop.wav", qvWriteWav(qvMakeTone(22050, 1, 1.0f, 440.0f, 0.5f)));
    // One second is 44100 frames of 4 bytes, or 176400 bytes; a quarter is 44100 bytes and two
    // seconds are 352800.
    constexpr uint64_t kQuarterSecond = 44100 * 4 / 4;   // 16-bit stereo at 44.1 kHz
    constexpr uint64_t kTwoSeconds = 44100 * 4 * 2;
    // Declared outside the block because the file is read back after the device has closed. The
    // offset is later rounded down to a multiple of 4, a whole stereo frame; otherwise the
    // channels could be swapped or the samples split.
    uint64_t start = 0;
    {
        QvSound sound(QvSoundOutput::System, &fs);
        ASSERT_TRUE(sound.Init(nullptr));
        ASSERT_NE(sound.GetDevice(), nullptr) << log.Text();
        QvSoundEntity* entity = sound.CreateEntity("loop.wav", QV_SOUND_ENTITY_LOOP, 1, 1.0f);
        entity->SetPosition(QvVector3(100, 0, 0));
        sound.AddEntity(entity);
        sound.Update(16);
        ASSERT_TRUE(entity->IsPlaying());
        // The device ran (silent) from Init on, far faster than real time, so
        // the sound starts wherever the file had got to; skip a quarter second
        // of chunks the device may have mixed before it, then take two seconds.
        start = (qv_audio_test::FileSize(output) + kQuarterSecond) & ~uint64_t(3);
        // The deadline makes a device that stops writing fail the size check below instead of
        // hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (qv_audio_test::FileSize(output) < start + kTwoSeconds && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sound.DeleteEntity(entity);
        sound.Shutdown();
    }
    EXPECT_FALSE(qvSysAudioIsOpen());
    const qv_test::Bytes bytes = qv_audio_test::ReadRange(output, start, kTwoSeconds);
    ASSERT_EQ(bytes.size(), size_t(kTwoSeconds));
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    // Positioned to the right at twice the minimum distance: half level, right ear only.
    EXPECT_GT(ChannelRms(samples, 1), 1000.0);
    EXPECT_LT(ChannelRms(samples, 0), 50.0);
}
