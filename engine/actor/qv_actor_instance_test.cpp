#include "qv_actor_instance.h"

#include "qv_actor.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qv_base;

class NotifyLog final : public QV_PoseNotify {
public:
    void OnPoseBegin(SPose* pose) override { calls.push_back("begin " + pose->m_strName); }
    void OnPoseFinished(SPose* pose) override { calls.push_back("finished " + pose->m_strName); }
    void OnPoseEvent(SPose*, SPoseEvent* event) override {
        calls.push_back("event " + event->m_strName + "@" + std::to_string(event->m_iFrame));
    }
    void OnPoseChange(SPose* oldPose, SPose* newPose) override {
        calls.push_back("change " + oldPose->m_strName + ">" + newPose->m_strName);
    }
    std::vector<std::string> calls;
};

std::vector<std::string> g_sounds;
void RecordSound(const char* file, const float*) { g_sounds.emplace_back(file); }

// An actor with the pose "walk" over frames 10..40 with events on 10, 25 and 40.
struct PoseFixture : ::testing::Test {
    void SetUp() override {
        SPose walk;
        walk.m_strName = "walk";
        walk.m_iFirstFrame = 10;
        walk.m_iLastFrame = 40;
        walk.m_vecEvents = {{"step", "", 10}, {"spawn", "x", 25}, {"end", "", 40}};
        actor.m_mapPoses["walk"] = walk;
        SPose wait;
        wait.m_strName = "wait";
        wait.m_iFirstFrame = 0;
        wait.m_iLastFrame = 9;
        actor.m_mapPoses["wait"] = wait;
        instance.m_pData = &actor;
        instance.SetPoseNotify(&notify);
        g_sounds.clear();
        qvSetPoseSoundPlayer(RecordSound);
    }
    void TearDown() override {
        qvSetPoseSoundPlayer(nullptr);
        instance.m_pData = nullptr;
    }
    qv_test::ScopedLogCapture log;
    QV_Actor actor;
    QV_ActorInstance instance;
    NotifyLog notify;
};

TEST_F(PoseFixture, LoopWrapsAfterFiringEveryEvent) {
    ASSERT_TRUE(instance.PlayPose("walk", true, 1.0f));
    instance.Update(1000);   // 30 frames: 10 -> 40
    EXPECT_EQ(notify.calls,
              (std::vector<std::string>{"begin walk", "event step@10", "event spawn@25", "event end@40"}));
    EXPECT_EQ(instance.GetCurPose(), actor.FindPose("walk"));
    EXPECT_FLOAT_EQ(instance.GetFrame(), 10.0f);
}

TEST_F(PoseFixture, NonLoopEndsOnLastFrameOnce) {
    ASSERT_TRUE(instance.PlayPose("walk", false, 1.0f));
    instance.Update(500);   // 10 -> 25: frame 25 is not reached yet (to is exclusive)
    EXPECT_FLOAT_EQ(instance.GetFrame(), 25.0f);
    instance.Update(2000);
    instance.Update(100);
    EXPECT_EQ(notify.calls, (std::vector<std::string>{"begin walk", "event step@10", "event spawn@25",
                                                      "event end@40", "finished walk"}));
    EXPECT_EQ(instance.GetCurPose(), nullptr);
    EXPECT_FLOAT_EQ(instance.GetFrame(), 40.0f);
}

TEST_F(PoseFixture, SpeedsAndRefusals) {
    EXPECT_TRUE(instance.PlayPoseInTime("walk", 500, false));
    EXPECT_FLOAT_EQ(instance.GetPoseSpeed(), 2.0f);
    actor.m_fPoseSpeed = 0.5f;   // the actor's factor still multiplies
    EXPECT_FLOAT_EQ(instance.GetPoseSpeed(), 1.0f);
    notify.calls.clear();
    EXPECT_FALSE(instance.PlayPoseInTime("walk", 0, false));
    EXPECT_FALSE(instance.PlayPoseInTime("walk", -5, false));
    EXPECT_FALSE(instance.PlayPose("run", false, 1.0f));
    EXPECT_FALSE(instance.PlayPoseInTime("run", 500, false));
    EXPECT_TRUE(notify.calls.empty());
    EXPECT_FLOAT_EQ(instance.GetPoseSpeed(), 1.0f);
    EXPECT_TRUE(instance.PlayPose("wait", true, 1.0f));
    EXPECT_EQ(notify.calls, (std::vector<std::string>{"change walk>wait", "begin wait"}));
}

TEST_F(PoseFixture, NoAdvanceWhileDelayed) {
    ASSERT_TRUE(instance.PlayPose("walk", false, 1.0f));
    instance.SetDelay(100);
    instance.Update(100);   // consumed by the delay
    EXPECT_FLOAT_EQ(instance.GetFrame(), 10.0f);
    instance.Update(100);
    EXPECT_FLOAT_EQ(instance.GetFrame(), 13.0f);
}

TEST_F(PoseFixture, DefaultEvents) {
    SPose& walk = *actor.FindPose("walk");
    struct Case {
        std::vector<SPoseEvent> events;
        std::vector<std::string> sounds;
        std::vector<std::string> notified;
        const char* logged;
    };
    const Case cases[] = {
        {{{"sound", "step1 1", 12}, {"sound", "never 0", 13}, {"later", "", 14}}, {"step1.wav"}, {"event later@14"}, ""},
        {{{"sound", "step1", 12}, {"later", "", 14}}, {}, {}, "DefaultPoseEvent: sound param error\n"},
        {{{"camera light", "1 2", 12}, {"later", "", 14}}, {}, {}, "DefaultPoseEvent: camera light param error\n"},
        {{{"camera quake", "x", 12}, {"later", "", 14}}, {}, {}, "DefaultPoseEvent: camera quake param error\n"},
        {{{"camera quake", "1 2 3", 12}, {"later", "", 14}}, {}, {"event later@14"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events[0].m_strName + " " + c.events[0].m_strParam);
        walk.m_vecEvents = c.events;
        g_sounds.clear();
        log.Clear();
        ASSERT_TRUE(instance.PlayPose("walk", true, 1.0f));
        notify.calls.clear();
        instance.Update(200);   // 10 -> 16
        EXPECT_EQ(g_sounds, c.sounds);
        EXPECT_EQ(notify.calls, c.notified);
        if (*c.logged != 0) {
            EXPECT_EQ(log.Count(c.logged), 1);
        }
    }
}

TEST(QvPoseRand, FifteenBitSequence) {
    qvPoseSeedRand(1);
    // The classic linear congruential sequence of the C runtime from seed 1.
    EXPECT_EQ(qvPoseRand(), 41);
    EXPECT_EQ(qvPoseRand(), 18467);
    EXPECT_EQ(qvPoseRand(), 6334);
    qvPoseSeedRand(7);
    for (int i = 0; i < 1000; ++i) {
        const int32_t r = qvPoseRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}

}  // namespace

namespace {

using namespace qv_base;

// Two bones, three frames: bone 1 moves along x by its frame number.
TEST(QvActorInstanceBones, CopiesFrameMatricesAndBoxes) {
    QV_Actor actor;
    actor.m_iFrameCount = 3;
    SBone root;
    root.m_strName = "root";
    SBone arm;
    arm.m_strName = "arm";
    arm.m_strParent = "root";
    arm.m_byHasFrames = 1;
    for (int f = 0; f < 3; ++f) {
        QvMatrix12 m;
        m.SetIdentity();
        m.Set(3, 0, float(f));
        arm.m_vecFrames.push_back(m);
        SFrameBox box;
        box.m_vSize = QvVector3(1, 1, float(f + 1));
        actor.m_vecFrameBoxes.push_back(box);
    }
    actor.m_vecBones = {root, arm};
    ASSERT_TRUE(actor.Build());
    QV_ActorInstance instance;
    instance.m_pData = &actor;

    instance.UpdateBones(2.0f);
    ASSERT_EQ(instance.GetBones().size(), 2u);
    EXPECT_EQ(instance.GetBones()[1].first, "arm");
    EXPECT_FLOAT_EQ(instance.GetBones()[1].second.Get(3, 0), 2.0f);
    EXPECT_FLOAT_EQ(instance.GetBones()[0].second.Get(0, 0), 1.0f);   // entry 0 stays identity
    EXPECT_FLOAT_EQ(instance.GetAnimatedBox().m_vSize.z, 3.0f);
    EXPECT_EQ(instance.GetLastBoneFrame(), 2);

    // Outside the animation: bones, box and last frame keep their values.
    for (float bad : {3.0f, -1.0f, 7.5f}) {
        instance.UpdateBones(bad);
        EXPECT_EQ(instance.GetLastBoneFrame(), 2) << bad;
        EXPECT_FLOAT_EQ(instance.GetBones()[1].second.Get(3, 0), 2.0f);
    }
    instance.UpdateBones(1.5f);   // fractional frames truncate
    EXPECT_EQ(instance.GetLastBoneFrame(), 1);
    EXPECT_FLOAT_EQ(instance.GetBones()[1].second.Get(3, 0), 1.0f);
    instance.m_pData = nullptr;
}

}  // namespace
