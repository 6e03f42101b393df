// The presentation's actor adapters on the sample character of the data
// folder, on the null device.
#include "present_engine_actor.h"

#include "qv_engine_actor.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_test_log.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv_base::QvEngineActor;

// Flattens each callback into one text line, so a test can compare names, arguments and order of a
// whole run with a single vector comparison.
class NotifyLog final : public QV_PoseNotify {
public:
    void OnPoseBegin(const char* pose) override { lines.push_back(std::string("begin ") + pose); }
    void OnPoseFinished(const char* pose) override { lines.push_back(std::string("finished ") + pose); }
    void OnPoseEvent(const char* pose, const char* event) override {
        lines.push_back(std::string("event ") + pose + " " + event);
    }
    void OnPoseChange(const char* oldPose, const char* newPose) override {
        lines.push_back(std::string("change ") + oldPose + " " + newPose);
    }
    std::vector<std::string> lines;
};

// Runs the actor engine on plain files from the data folder, with a null graphics device. The
// adapters are locals of the test bodies, so they are gone before TearDown shuts the engine down,
// as their lifetime rule demands.
struct EngineActors : ::testing::Test {
    void SetUp() override {
        // The file system is a global of the engine, so the previous one is kept here and TearDown
        // puts it back for whatever test runs next.
        previousFiles = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        ASSERT_TRUE(engine.Init(nullptr));
        // Search paths are registered per kind, so the one sample folder is added three times.
        engine.AddSearchPath(QV_DATA_DIR "/actor/", QvEngineActor::KIND_ACTOR);
        engine.AddSearchPath(QV_DATA_DIR "/actor/", QvEngineActor::KIND_SKIN);
        engine.AddSearchPath(QV_DATA_DIR "/actor/", QvEngineActor::KIND_MATERIAL_LIB);
    }
    void TearDown() override {
        engine.Shutdown();
        qv_base::qvSetEngineFileSystem(previousFiles);
    }
    // Counts the children of the engine's active root; a missing root counts as zero instances.
    size_t LiveInstances() const {
        return engine.GetActiveRoot() != nullptr ? size_t(engine.GetActiveRoot()->GetChildCount()) : 0;
    }

    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    qv_base::QvFile* previousFiles = nullptr;
    qv_graph::QvgDeviceNull device;
    QvEngineActor engine;
};

// Plays one pose over another and checks the full notification sequence, including that a refused
// pose sends nothing.
TEST_F(EngineActors, PosesReportByNameThroughThePresentationsReceiver) {
    CPresentEngineActors actors(engine, &device);
    std::unique_ptr<IPresentActor> hero = actors.CreateInstance("hero");
    ASSERT_NE(hero, nullptr) << log.Text();
    ASSERT_TRUE(hero->Build());
    NotifyLog notify;
    hero->SetPoseNotify(&notify);

    EXPECT_FALSE(hero->HasCurrentPose());
    EXPECT_FALSE(hero->PlayPose("no_such_pose", true, 1.0f));
    EXPECT_TRUE(notify.lines.empty());
    ASSERT_TRUE(hero->PlayPose("walk", true, 1.0f));
    // Played while the looping walk is still current, so the walk is replaced rather than
    // finished.
    ASSERT_TRUE(hero->PlayPose("attack", false, 1.0f));
    EXPECT_TRUE(hero->HasCurrentPose());
    // 25 frames at 30 a second: the attack has run out after a second. Its
    // "hit" key is passed on; "sound" and "camera quake" are the actor
    // system's own.
    for (int i = 0; i < 10; ++i) engine.Update(100);
    // Ten updates of 100 ms make 1000 ms, while 25 frames at 30 a second last about 833 ms, so the
    // attack ends during the ninth update. The change arrives before the new pose's begin, and the
    // replaced walk gets no finished line.
    const std::vector<std::string> expected = {"begin walk", "change walk attack", "begin attack",
                                               "event attack hit", "finished attack"};
    EXPECT_EQ(notify.lines, expected);
    // A pose that does not loop leaves no current pose when it runs out; CPathWeapon::Tick relies
    // on this to notice the end of a path.
    EXPECT_FALSE(hero->HasCurrentPose());
}

// The inner block ends the adapter's life, so the engine's instance count can be checked before
// and after it.
TEST_F(EngineActors, EndingFinishesAndTheInstanceGoesBackWithTheAdapter) {
    CPresentEngineActors actors(engine, &device);
    {
        std::unique_ptr<IPresentActor> hero = actors.CreateInstance("hero");
        ASSERT_NE(hero, nullptr);
        ASSERT_TRUE(hero->Build());
        EXPECT_EQ(LiveInstances(), 1u);
        EXPECT_FALSE(hero->IsEnding());
        EXPECT_FALSE(hero->IsFinished());   // not ending: never finished
        hero->Start();
        EXPECT_TRUE(hero->IsEnding());
        // The character has no effect parts: it is finished as soon as it ends.
        EXPECT_TRUE(hero->IsFinished());
    }
    EXPECT_EQ(LiveInstances(), 0u);
    // Unknown, empty and null names give a null pointer instead of an actor that later fails to
    // build.
    EXPECT_EQ(actors.CreateInstance("no_such_actor"), nullptr);
    EXPECT_EQ(actors.CreateInstance(""), nullptr);
    EXPECT_EQ(actors.CreateInstance(nullptr), nullptr);
}

TEST_F(EngineActors, PlacementStandsAtThePositionFacingTheTarget) {
    CPresentEngineActors actors(engine, &device);
    std::unique_ptr<IPresentActor> made = actors.CreateInstance("hero");
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Build());
    // GetInstance is not part of IPresentActor, and CPresentEngineActors is the factory used here,
    // so the cast reaches the engine's own instance.
    auto& hero = static_cast<CPresentEngineActor&>(*made);
    struct Case {
        float pos[3];
        float target[3];
    };
    // The first target lies 100 units along +y and the second 100 units along +x. The third equals
    // the position, which leaves no direction to face, yet the position must still come out as
    // finite numbers.
    const Case cases[] = {{{100, 200, 5}, {100, 300, 5}}, {{-50, 10, 0}, {50, 10, 0}}, {{7, 8, 9}, {7, 8, 9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos[0] << "," << c.pos[1] << " -> " << c.target[0] << "," << c.target[1]);
        hero.SetPlacement(c.pos, c.target);
        // A zero step brings the world matrix up to date without moving the poses on.
        engine.Update(0);
        const qv_base::QvMatrix12 world = hero.GetInstance().GetWorldMatrix();
        // The model's origin lands on the position (no offset or scale in the actor).
        qv_base::QvVector3 origin;
        qv_base::qvmTransformPoint12(origin, qv_base::QvVector3(0, 0, 0), world);
        EXPECT_NEAR(origin.x, c.pos[0], 1e-3f);
        EXPECT_NEAR(origin.y, c.pos[1], 1e-3f);
        EXPECT_NEAR(origin.z, c.pos[2], 1e-3f);
    }
}

// Two loads of the same name must give two handles that are released independently.
TEST_F(EngineActors, DataHandlesHoldOneReferenceEach) {
    {
        CPresentEngineActors actors(engine, &device);
        const uint32_t first = actors.LoadData(IPresentActorSystem::DATA_ACTOR, "hero");
        const uint32_t second = actors.LoadData(IPresentActorSystem::DATA_ACTOR, "hero");
        ASSERT_NE(first, 0u) << log.Text();
        EXPECT_NE(first, second);
        // Handles are counted from 1, which leaves 0 to report a failed load, here for an unknown
        // name and then for an unknown kind.
        EXPECT_EQ(actors.LoadData(IPresentActorSystem::DATA_ACTOR, "no_such_actor"), 0u);
        EXPECT_EQ(actors.LoadData(7, "hero"), 0u);
        EXPECT_EQ(actors.HeldDataCount(), 2u);
        actors.ReleaseData(first);
        actors.ReleaseData(first);   // a second release of the same handle does nothing
        actors.ReleaseData(12345);
        // Two handles were held and one was really released; the repeated and the unknown release
        // must not lower the count further.
        EXPECT_EQ(actors.HeldDataCount(), 1u);
    }
    // The adapter's end gave back the handle still held: the data is idle.
    EXPECT_EQ(engine.GetIdleCount(), 1u);
}

}  // namespace

namespace {

// Compares the hit distance with the world position of the box's near face, at two scales, so a
// distance left in model units would fail at scale 2.
TEST_F(EngineActors, HitTestAnswersWorldDistancesToTheBox) {
    CPresentEngineActors actors(engine, &device);
    std::unique_ptr<IPresentActor> made = actors.CreateInstance("hero");
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Build());
    auto& hero = static_cast<CPresentEngineActor&>(*made);
    const float pos[3] = {0, 500, 0};
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        hero.SetScale(scale, scale, scale);
        hero.SetPlacement(pos, pos);
        engine.Update(0);
        const qv_base::SFrameBox& box = hero.GetInstance().GetBoundingBox();
        const qv_base::QvMatrix12 world = hero.GetInstance().GetWorldMatrix();
        qv_base::QvVector3 centre, nearFace;
        qv_base::qvmTransformPoint12(centre, box.m_vCentre, world);
        // The box's size is used as a half extent: the centre's y less the size's y is the face
        // turned to the ray.
        qv_base::qvmTransformPoint12(
            nearFace, qv_base::QvVector3(box.m_vCentre.x, box.m_vCentre.y - box.m_vSize.y, box.m_vCentre.z), world);
        // Along +y through the box's middle: the ray enters the near face.
        const float origin[3] = {centre.x, 0, centre.z};
        const float north[3] = {0, 1, 0};
        float distance = 0;
        ASSERT_TRUE(hero.HitTest(origin, north, 2000, &distance));
        // The ray starts at y = 0 with a direction of length 1, so the face's world y is itself
        // the expected distance.
        EXPECT_NEAR(distance, nearFace.y, 0.05f);
        // Guards the last check below: a face beyond 400 is certain to be out of a reach of 100.
        EXPECT_GT(nearFace.y, 400.0f);
        const float south[3] = {0, -1, 0};
        EXPECT_FALSE(hero.HitTest(origin, south, 2000, &distance));
        EXPECT_FALSE(hero.HitTest(origin, north, 100, &distance));   // out of reach
    }
}

}  // namespace
