// Sound objects and the engine's sound service: the entity an object makes
// (kind, interval, volume, position), its registration for the frame, and
// its deletion with the object. The service mixes by hand (no audio device)
// and finds no sound files: what is heard is the sound service's business.
#include "kbx_obj_kinds.h"
#include "qv_audio_test_util.h"
#include "qv_object.h"
#include "qv_sound.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using qv_audio::QvSound;
using qv_audio::QvSoundEntity;

class KbxObjAudioTest : public testing::Test {
protected:
    void SetUp() override {
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        sound = std::make_unique<QvSound>(qv_audio::QvSoundOutput::Manual, &fs);
        ASSERT_TRUE(sound->Init(nullptr));
        ASSERT_NE(sound->GetDevice(), nullptr);
        sound->SetListenerPosition(0, 0, 0);
    }

    qv_test::ScopedLogCapture capture;
    qv_audio_test::MemoryFileSystem fs;
    std::unique_ptr<QvSound> sound;
};

TEST_F(KbxObjAudioTest, FirstUpdateMakesTheEntityFromRepeatAndVolume) {
    struct Case {
        uint8_t repeat, volume;
        uint8_t kind;
        int32_t base, jitter;
        float entityVolume;
    };
    const Case cases[] = {
        {4, 50, qv_audio::QV_SOUND_ENTITY_INTERVAL, 4000, 2000, 0.5f},
        {0, 100, qv_audio::QV_SOUND_ENTITY_LOOP, 0, 0, 1.0f},
        {1, 0, qv_audio::QV_SOUND_ENTITY_INTERVAL, 1000, 500, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.repeat));
        {
            KbxObjAudio audio;
            audio.SetSoundFile("wind.wav");
            audio.SetRepeat(c.repeat);
            audio.SetVolume(c.volume);
            audio.m_fX = 30, audio.m_fY = -40, audio.m_fZ = 5;
            EXPECT_EQ(audio.GetEntity(), nullptr);
            audio.Update();
            QvSoundEntity* entity = audio.GetEntity();
            ASSERT_NE(entity, nullptr);
            EXPECT_EQ(entity->GetKind(), c.kind);
            EXPECT_EQ(entity->GetIntervalBase(), c.base);
            EXPECT_EQ(entity->GetIntervalJitter(), c.jitter);
            EXPECT_FLOAT_EQ(entity->GetVolume(), c.entityVolume);
            EXPECT_EQ(entity->GetFile(), "audio/wind.wav");
            EXPECT_EQ(entity->GetParams().vPosition.x, 30.0f);
            EXPECT_EQ(entity->GetParams().vPosition.y, -40.0f);
            EXPECT_EQ(entity->GetParams().vPosition.z, 5.0f);
            EXPECT_EQ(sound->GetEntityCount(), 1);
            // A later update keeps the entity.
            audio.Update();
            EXPECT_EQ(audio.GetEntity(), entity);
            EXPECT_EQ(sound->GetEntityCount(), 1);
        }
        // The object's end deletes its entity in the service.
        EXPECT_EQ(sound->GetEntityCount(), 0);
    }
}

// Every update registers the entity for the service's next frame once; an
// object not updated in a frame is not touched by that frame's update.
TEST_F(KbxObjAudioTest, UpdateRegistersTheEntityForOneFrame) {
    KbxObjAudio near, other;
    near.SetSoundFile("wind.wav");
    other.SetSoundFile("wind.wav");
    other.m_fX = 100;
    near.Update();
    near.Update();   // twice in one frame: still one registration
    other.Update();
    sound->Update(16);
    EXPECT_EQ(sound->GetProcessedCount(), 2);

    near.Update();
    sound->Update(16);
    EXPECT_EQ(sound->GetProcessedCount(), 1);
    // Not registered: the service leaves it be.
    sound->Update(16);
    EXPECT_EQ(sound->GetProcessedCount(), 0);

    // Moving the object moves its entity.
    near.m_fX = 12;
    near.UpdateTransform();
    EXPECT_EQ(near.GetEntity()->GetParams().vPosition.x, 12.0f);
}

// Without a sound service an object stays silent: it makes no entity and
// its play, stop and end touch nothing.
TEST(KbxObjAudioNoService, StaysSilent) {
    qv_test::ScopedLogCapture capture;
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    ASSERT_EQ(QvSound::GetInstance(), nullptr);
    KbxObjAudio audio;
    audio.SetSoundFile("wind.wav");
    audio.SetRepeat(3);
    audio.Update();
    audio.Play();
    audio.Stop();
    audio.UpdateTransform();
    EXPECT_EQ(audio.GetEntity(), nullptr);
}

}  // namespace
