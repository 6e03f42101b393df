/*
 * Tests QvMusic on SDL's dummy audio driver with music made in memory, then without a device, and
 * finally side by side with QvSound. The fixture's listeners append what they hear to one static
 * list, and the tests compare that list with the events they expect, in order. The driver is
 * chosen through an environment variable, which has to be set before Init opens the device. The
 * test for the end of a music switches to the disk driver and polls Update until the event
 * arrives.
 */
#include "qv_audio_test_util.h"
#include "qv_audio_writer.h"
#include "qv_base_events.h"
#include "qv_engine.h"
#include "qv_ini.h"
#include "qv_music.h"
#include "qv_sound.h"
#include "qv_sys_audio.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace qv_audio;
using qv_audio_test::MemoryFileSystem;
using qv_audio_test::ScopedEnv;

namespace {

// What the music events carried, in order.
struct Heard {
    std::string name;
    // Copied out of the event, because the pointer that Play sends lives only as long as the call.
    std::string text;
    // The raw argument: 0 or 1 for loop and pause, the bits of a float for the volume.
    uint64_t word = 0;
    // The thread the listener ran on, which shows where an event was delivered.
    std::thread::id thread;
};
// The listeners capture nothing, so they need a list they can reach without the fixture. It
// outlives each test and must be cleared at the start of the next.
std::vector<Heard>& Events() {
    static std::vector<Heard> events;
    return events;
}
// The volume travels as the 32 bits of a float in the low half of the word, so they are copied and
// not converted: 1.0f arrives as 0x3F800000, which a plain conversion would turn into 1065353216.
float FloatOf(uint64_t word) {
    float value;
    const uint32_t bits = uint32_t(word);
    std::memcpy(&value, &bits, 4);
    return value;
}

// Member order counts here. The driver variable is set before SetUp runs Init, and fs is declared
// before music because QvMusic keeps a plain pointer to it.
struct MusicTest : qv_audio_test::AudioEventTest {
    ScopedEnv driver{"SDL_AUDIODRIVER", "dummy"};
    MemoryFileSystem fs;
    std::unique_ptr<QvMusic> music;

    void SetUp() override {
        // The base goes first, since the listeners below are added to its broadcast.
        AudioEventTest::SetUp();
        Events().clear();
        broadcast.AddFunctionListener(&qv_base::g_evmusic_play, [](qv_base::QvArgWord text, qv_base::QvArgWord loop) {
            Events().push_back({"music_play", reinterpret_cast<const char*>(text), loop, std::this_thread::get_id()});
        });
        broadcast.AddFunctionListener(&qv_base::g_evmusic_stop, [](qv_base::QvArgWord, qv_base::QvArgWord) {
            Events().push_back({"music_stop", "", 0, std::this_thread::get_id()});
        });
        broadcast.AddFunctionListener(&qv_base::g_evmusic_finished, [](qv_base::QvArgWord, qv_base::QvArgWord) {
            Events().push_back({"music_finished", "", 0, std::this_thread::get_id()});
        });
        broadcast.AddFunctionListener(&qv_base::g_evmusic_setvolume, [](qv_base::QvArgWord volume, qv_base::QvArgWord) {
            Events().push_back({"music_setvolume", "", volume, std::this_thread::get_id()});
        });
        broadcast.AddFunctionListener(&qv_base::g_evmusic_pause_resume, [](qv_base::QvArgWord paused, qv_base::QvArgWord) {
            Events().push_back({"music_pause/resume", "", paused, std::this_thread::get_id()});
        });
        fs.Put("music/a.ogg", qv_audio_test::OggOf(qvMakeTone(22050, 2, 3.0f, 220.0f, 0.3f)));
        fs.Put("music/b.ogg", qv_audio_test::OggOf(qvMakeTone(22050, 1, 3.0f, 330.0f, 0.3f), 9));
        fs.Put("c:/tunes/c.ogg", qv_audio_test::OggOf(qvMakeTone(22050, 1, 1.0f, 440.0f, 0.3f), 11));
        // A WAVE file under an .ogg name: it starts with "RIFF", so a test of the name alone would
        // let it pass.
        fs.Put("music/wave.ogg", qvWriteWav(qvMakeTone(22050, 1, 1.0f, 440.0f, 0.3f)));
        music = std::make_unique<QvMusic>(&fs);
        ASSERT_TRUE(music->Init(nullptr));
        ASSERT_TRUE(music->IsEnabled()) << log.Text();
        // Whatever Init may have raised is dropped, so the tests count from zero.
        Events().clear();
    }
    void TearDown() override {
        // The music must go while the broadcast still stands, because its Shutdown sends a last
        // music_stop.
        music.reset();
        AudioEventTest::TearDown();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Heard& h : Events()) names.push_back(h.name);
        return names;
    }
};

}  // namespace

TEST_F(MusicTest, IsTheEngineQvMusic) {
    EXPECT_STREQ(music->GetName(), "QvMusic");
    EXPECT_EQ(QvMusic::GetInstance(), music.get());
    EXPECT_EQ(music->GetMusicPath(), "music/");
    music->SetMusicPath("bgm");
    EXPECT_EQ(music->GetMusicPath(), "bgm/");
    music->SetMusicPath("bgm\\");
    EXPECT_EQ(music->GetMusicPath(), "bgm\\");
}

TEST_F(MusicTest, VolumeMapsToTheMixerScale) {
    // The event carries the clamped value, the read-back the player's step. For 0.3 that is 0.3 in
    // the event but 38/128 from GetVolume, as 38.4 is cut to 38; 1.7 clamps to 1 and gives
    // 128/128.
    const struct {
        float set;
        float raised;
        float readBack;
    } cases[] = {{1.7f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 38.0f / 128}, {-2.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        Events().clear();
        music->SetVolume(c.set);
        ASSERT_EQ(Events().size(), 1u);
        EXPECT_EQ(Events()[0].name, "music_setvolume");
        EXPECT_FLOAT_EQ(FloatOf(Events()[0].word), c.raised);
        EXPECT_FLOAT_EQ(music->GetVolume(), c.readBack);
    }
}

TEST_F(MusicTest, PlayRaisesMusicPlayOncePerPlay) {
    EXPECT_TRUE(music->Play("a.ogg", true));
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].name, "music_play");
    EXPECT_EQ(Events()[0].text, "music/a.ogg");
    EXPECT_EQ(Events()[0].word, 1u);
    EXPECT_TRUE(music->IsPlaying());

    EXPECT_TRUE(music->Play("b.ogg", false));
    EXPECT_TRUE(music->Play("c:/tunes/c.ogg", false));   // a drive letter ignores the music path
    // Replacing a music raises no music_stop: three plays give exactly three events.
    ASSERT_EQ(Names(), (std::vector<std::string>{"music_play", "music_play", "music_play"}));
    EXPECT_EQ(Events()[1].text, "music/b.ogg");
    EXPECT_EQ(Events()[1].word, 0u);
    EXPECT_EQ(Events()[2].text, "c:/tunes/c.ogg");
    // The name is kept as it was passed, without the music path; it equals the event's text here
    // only because of the drive letter.
    EXPECT_EQ(music->GetCurrentFile(), "c:/tunes/c.ogg");

    EXPECT_TRUE(music->Play("", true));   // accepted and ignored
    EXPECT_EQ(Events().size(), 3u);
    EXPECT_TRUE(music->Stop());
    EXPECT_FALSE(music->IsPlaying());
    EXPECT_TRUE(music->Stop());   // without a music it still raises the event
    EXPECT_EQ(Names().back(), "music_stop");
    // Three plays and two stops make five; the empty name added nothing.
    EXPECT_EQ(Events().size(), 5u);
}

TEST_F(MusicTest, RefusesWhatIsNotOggVorbis) {
    // The first file opens and fails on its content, the second does not open at all. That is why
    // a single close is expected after both, though the error line differs only in the name.
    for (const char* name : {"wave.ogg", "missing.ogg"}) {
        SCOPED_TRACE(name);
        log.Clear();
        EXPECT_FALSE(music->Play(name, true));
        const std::string message =
            std::string("\xD2\xF4\xC0\xD6\xB4\xED\xCE\xF3: \xB2\xBB\xC4\xDC\xD4\xD8\xC8\xEB\xD2\xF4\xC0\xD6 [") + name +
            "].\n";
        EXPECT_TRUE(log.Contains(message)) << log.Text();
        EXPECT_FALSE(music->IsPlaying());
    }
    EXPECT_TRUE(Events().empty());
    // The refused file's archive was closed; nothing is left open.
    EXPECT_EQ(fs.closed, 1);
}

TEST_F(MusicTest, PauseHoldsOffNewMusic) {
    ASSERT_TRUE(music->Play("a.ogg", true));
    music->TogglePause();
    EXPECT_TRUE(music->IsPaused());
    ASSERT_EQ(Names().back(), "music_pause/resume");
    EXPECT_EQ(Events().back().word, 1u);
    // True here means accepted, not started: the name stays "a.ogg", and b.ogg has to be asked for
    // again after the pause.
    EXPECT_TRUE(music->Play("b.ogg", true));
    EXPECT_EQ(music->GetCurrentFile(), "a.ogg");
    music->TogglePause();
    EXPECT_FALSE(music->IsPaused());
    EXPECT_EQ(Events().back().word, 0u);
    EXPECT_TRUE(music->Play("b.ogg", true));
    EXPECT_EQ(music->GetCurrentFile(), "b.ogg");
}

TEST_F(MusicTest, FinishedArrivesOnTheMainThread) {
    // The fixture's music holds the device on the dummy driver; it must let go before another
    // driver can be chosen.
    music.reset();
    qv_test::ScratchDir scratch("qv_audio");
    ScopedEnv disk("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", (scratch / "music.raw").c_str());
    // Shortens the disk driver's wait between buffers to 1 ms, so the music need not run in real
    // time.
    ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
    fs.Put("music/short.ogg", qv_audio_test::OggOf(qvMakeTone(22050, 1, 0.3f, 440.0f, 0.3f), 13));
    music = std::make_unique<QvMusic>(&fs);
    ASSERT_TRUE(music->Init(nullptr));
    ASSERT_TRUE(music->IsEnabled());
    // Drops the music_stop that resetting the fixture's music raised; otherwise the list compared
    // below would begin with it.
    Events().clear();
    ASSERT_TRUE(music->Play("short.ogg", false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Two events are awaited, the play and the end. The 20 seconds only keep a failing run from
    // hanging.
    while (Names().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        music->Update(16);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(Names(), (std::vector<std::string>{"music_play", "music_finished"}));
    // The player reports the end on its own thread, but the listener runs where Update was called.
    EXPECT_EQ(Events()[1].thread, std::this_thread::get_id());
    music->Update(16);
    EXPECT_EQ(Events().size(), 2u);   // delivered once
}

TEST(QvMusicNoDevice, StartsMutedAndAnswersEveryCall) {
    // A driver name SDL does not know makes opening the device fail, which stands for a machine
    // without sound.
    ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
    qv_test::ScopedLogCapture log;
    MemoryFileSystem fs;
    QvMusic music(&fs);
    EXPECT_TRUE(music.Init(nullptr));
    EXPECT_TRUE(log.Contains("\xD2\xF4\xC0\xD6\xB4\xED\xCE\xF3: \xB2\xBB\xC4\xDC\xB3\xF5\xCA\xBC\xBB\xAF\xD2\xF4\xC0\xD6.\n"));
    EXPECT_FALSE(music.IsEnabled());
    EXPECT_FALSE(music.Play("a.ogg", true));
    EXPECT_FALSE(music.Stop());
    // The volume is kept while muted, clamped like the player's.
    music.SetVolume(0.5f);
    // Comes from the stored value, with no rounding to the player's 128 steps.
    EXPECT_EQ(music.GetVolume(), 0.5f);
    music.SetVolume(3.0f);
    EXPECT_EQ(music.GetVolume(), 1.0f);
    music.TogglePause();
    EXPECT_FALSE(music.IsPaused());
    music.Update(16);
}

TEST(QvAudioDevice, SoundAndMusicShareOneDeviceAndCloseIt) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    qv_test::ScopedLogCapture log;
    MemoryFileSystem fs;
    auto sound = std::make_unique<QvSound>(QvSoundOutput::System, &fs);
    auto music = std::make_unique<QvMusic>(&fs);
    ASSERT_TRUE(sound->Init(nullptr));
    ASSERT_TRUE(music->Init(nullptr));
    ASSERT_NE(sound->GetDevice(), nullptr);
    ASSERT_TRUE(music->IsEnabled());
    // The sound leaves first while the music is still enabled; the checks would fail if the first
    // Shutdown closed the device for both.
    sound->Shutdown();
    EXPECT_TRUE(qvSysAudioIsOpen());   // the music still holds it
    music->Shutdown();
    EXPECT_FALSE(qvSysAudioIsOpen());
}

using QvAudioEngines = qv_audio_test::AudioEventTest;

TEST_F(QvAudioEngines, LoadFromTheEngineListAndTick) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    qv_base::QvIni ini;
    // One path lacks its slash and the other has it; both must read back with exactly one.
    ASSERT_TRUE(ini.LoadFromString("[audio]\npath = sfx\n[music]\npath = bgm/\n"));
    qv_base::QvEngineList engines;
    ASSERT_TRUE(engines.LoadItem("Sound", "local,QvSound", &ini));
    ASSERT_TRUE(engines.LoadItem("QvMusic", "local,QvMusic", &ini));
    // The list returns its engines by name, and the cast proves that the text entry produced the
    // right class.
    auto* sound = dynamic_cast<QvSound*>(engines.FindEngine("Sound"));
    auto* music = dynamic_cast<QvMusic*>(engines.FindEngine("QvMusic"));
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(QvSound::GetInstance(), sound);
    EXPECT_EQ(QvMusic::GetInstance(), music);
    EXPECT_EQ(sound->GetSoundPath(), "sfx/");
    EXPECT_EQ(music->GetMusicPath(), "bgm/");
    EXPECT_EQ(engines.GetUpdateCount(), 2u);
    engines.UpdateAll(16);
    // The instance pointers are cleared only in the destructors, so the null checks below show
    // that both engines were destroyed and not just shut down.
    engines.UnloadAll();
    EXPECT_EQ(QvSound::GetInstance(), nullptr);
    EXPECT_EQ(QvMusic::GetInstance(), nullptr);
    EXPECT_FALSE(qvSysAudioIsOpen());
}
