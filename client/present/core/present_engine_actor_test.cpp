// The presentation's actor adapters on the sample character of the data
// folder, on the null device.
#include "present_engine_actor.h"

#include "qv_engine_actor.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_material.h"
#include "qv_mtl_instance.h"
#include "qv_object_data.h"
#include "qv_skin.h"
#include "qv_skin_instance.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using qv_base::QvEngineActor;

// Writes each notification down as one line of text in the order it arrives, so a test can compare
// order, names and absence of notices with a single vector comparison.
class NotifyLog final : public QV_PoseNotify {
public:
    void OnPoseBegin(const char* pose) override { lines.push_back(std::string("begin ") + pose); }
    void OnPoseFinished(const char* pose) override { lines.push_back(std::string("finished ") + pose); }
    void OnPoseEvent(const char* pose, const char* event) override {
        lines.push_back(std::string("event ") + pose + " " + event);
    }
    // Adding a null pointer to a std::string is undefined, so both names must be real strings. The
    // tests expect this line only where one pose replaces another, just before the new pose's
    // "begin".
    void OnPoseChange(const char* oldPose, const char* newPose) override {
        lines.push_back(std::string("change ") + oldPose + " " + newPose);
    }
    std::vector<std::string> lines;
};

// Runs a real actor engine on the sample data with a device that draws nothing. Each test makes
// its adapters as locals, so they are gone before TearDown shuts the engine down, as an adapter's
// destructor hands its instance back to the engine.
struct EngineActors : ::testing::Test {
    void SetUp() override {
        // The engine file system is a global, so the one found here is kept for TearDown to put
        // back; otherwise later tests in the same process would run on this fixture's choice.
        previousFiles = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        ASSERT_TRUE(engine.Init(nullptr));
        // Search paths are kept per kind, so the one folder is entered three times: the actor, its
        // skin files and its material libraries are each looked up under their own kind.
        engine.AddSearchPath(QV_DATA_DIR "/actor/", QvEngineActor::KIND_ACTOR);
        engine.AddSearchPath(QV_DATA_DIR "/actor/", QvEngineActor::KIND_SKIN);
        engine.AddSearchPath(QV_DATA_DIR "/actor/", QvEngineActor::KIND_MATERIAL_LIB);
    }
    void TearDown() override {
        // The engine goes down while its own file system is still installed; only then is the
        // earlier one restored.
        engine.Shutdown();
        qv_base::qvSetEngineFileSystem(previousFiles);
    }
    // Counts the direct children of the engine's root, where instances stand while they are not
    // attached. One linked under another actor is not counted, and an engine without a root gives
    // 0.
    size_t LiveInstances() const {
        return engine.GetActiveRoot() != nullptr ? size_t(engine.GetActiveRoot()->GetChildCount()) : 0;
    }

    // Members are destroyed in reverse order, so the log outlives the device and the engine
    // declared below it and is still there while they are taken down.
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    qv_base::QvFile* previousFiles = nullptr;
    // Declared before the engine so that it is destroyed after it.
    qv_graph::QvgDeviceNull device;
    QvEngineActor engine;
};

TEST_F(EngineActors, PosesReportByNameThroughThePresentationsReceiver) {
    CPresentEngineActors actors(engine, &device);
    std::unique_ptr<IPresentActor> hero = actors.CreateInstance("hero");
    ASSERT_NE(hero, nullptr) << log.Text();
    ASSERT_TRUE(hero->Build());
    NotifyLog notify;
    hero->SetPoseNotify(&notify);

    EXPECT_FALSE(hero->HasCurrentPose());
    // A pose that does not exist must leave no trace: no current pose and no notice to the
    // receiver.
    EXPECT_FALSE(hero->PlayPose("no_such_pose", true, 1.0f));
    EXPECT_TRUE(notify.lines.empty());
    ASSERT_TRUE(hero->PlayPose("walk", true, 1.0f));
    ASSERT_TRUE(hero->PlayPose("attack", false, 1.0f));
    EXPECT_TRUE(hero->HasCurrentPose());
    // 25 frames at 30 a second: the attack has run out after a second. Its
    // "hit" key is passed on; "sound" and "camera quake" are the actor
    // system's own.
    for (int i = 0; i < 10; ++i) engine.Update(100);
    // The loop gives 1000 ms and the attack's 24 steps at 30 a second need 800, so the finish
    // falls inside it. The walk has no "finished" line: a replaced pose is reported by the change
    // alone.
    const std::vector<std::string> expected = {"begin walk", "change walk attack", "begin attack",
                                               "event attack hit", "finished attack"};
    EXPECT_EQ(notify.lines, expected);
    // A pose that does not loop stops being the current one when it runs out.
    EXPECT_FALSE(hero->HasCurrentPose());
}

TEST_F(EngineActors, EndingFinishesAndTheInstanceGoesBackWithTheAdapter) {
    CPresentEngineActors actors(engine, &device);
    {
        std::unique_ptr<IPresentActor> hero = actors.CreateInstance("hero");
        ASSERT_NE(hero, nullptr);
        ASSERT_TRUE(hero->Build());
        // The fixture's engine starts with no instances, so this one is the hero's.
        EXPECT_EQ(LiveInstances(), 1u);
        EXPECT_FALSE(hero->IsEnding());
        EXPECT_FALSE(hero->IsFinished());   // not ending: never finished
        hero->Start();
        EXPECT_TRUE(hero->IsEnding());
        // The character has no effect parts: it is finished as soon as it ends.
        EXPECT_TRUE(hero->IsFinished());
    }
    // No engine update lies between the end of the scope and this count, so the instance must go
    // back in the adapter's destructor itself and not on a later update.
    EXPECT_EQ(LiveInstances(), 0u);
    // A name that cannot be made gives a null pointer, not an adapter around a null instance; the
    // adapter's inline methods use their instance without a check.
    EXPECT_EQ(actors.CreateInstance("no_such_actor"), nullptr);
    EXPECT_EQ(actors.CreateInstance(""), nullptr);
    EXPECT_EQ(actors.CreateInstance(nullptr), nullptr);
}

TEST_F(EngineActors, PlacementStandsAtThePositionFacingTheTarget) {
    CPresentEngineActors actors(engine, &device);
    std::unique_ptr<IPresentActor> made = actors.CreateInstance("hero");
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Build());
    auto& hero = static_cast<CPresentEngineActor&>(*made);
    struct Case {
        float pos[3];
        float target[3];
    };
    // The last case has its target on the position itself, so there is no direction to face. The
    // position must still come out right: a NaN from normalising a zero vector would fail the
    // comparisons below.
    const Case cases[] = {{{100, 200, 5}, {100, 300, 5}}, {{-50, 10, 0}, {50, 10, 0}}, {{7, 8, 9}, {7, 8, 9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos[0] << "," << c.pos[1] << " -> " << c.target[0] << "," << c.target[1]);
        hero.SetPlacement(c.pos, c.target);
        // An update of 0 ms brings the world matrix up to date with the placement without moving
        // time on.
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

TEST_F(EngineActors, DataHandlesHoldOneReferenceEach) {
    {
        // The inner scope ends the adapter while one handle is still held, so the idle count after
        // it shows what the destructor gave back.
        CPresentEngineActors actors(engine, &device);
        const uint32_t first = actors.LoadByName(IPresentActorSystem::DATA_ACTOR, "hero");
        const uint32_t second = actors.LoadByName(IPresentActorSystem::DATA_ACTOR, "hero");
        ASSERT_NE(first, 0u) << log.Text();
        // Loading the same name twice gives two handles, each with its own reference, so each
        // needs its own release.
        EXPECT_NE(first, second);
        // 0 is the answer for a failed load and can't be mistaken for a handle here, as numbering
        // starts at 1.
        EXPECT_EQ(actors.LoadByName(IPresentActorSystem::DATA_ACTOR, "no_such_actor"), 0u);
        EXPECT_EQ(actors.LoadByName(7, "hero"), 0u);
        EXPECT_EQ(actors.HeldDataCount(), 2u);
        actors.ReleaseData(first);
        actors.ReleaseData(first);   // a second release of the same handle does nothing
        actors.ReleaseData(12345);
        EXPECT_EQ(actors.HeldDataCount(), 1u);
    }
    // The adapter's end gave back the handle still held: the data is idle.
    EXPECT_EQ(engine.GetIdleCount(), 1u);
}

// The hover's hit meshes: the character's skeletal skin saved under each
// hit-mesh name (the mesh is found by its skin's name).
TEST_F(EngineActors, AHitMeshAnswersForTheBodyInsteadOfTheBox) {
    qv_test::ScratchDir dir("present_hit_mesh");
    for (const char* name : {"hs_mousehit", "hd_mousehit"}) {
        // Each round loads its own copy straight from the file, outside the actor engine, so
        // renaming it cannot change the skin data that actors use.
        std::unique_ptr<qv_base::QV_ObjectData> data(qv_base::qvLoadObjectData(QV_DATA_DIR "/actor/hero_skel.qvs"));
        auto* skin = dynamic_cast<qv_base::QV_Skin*>(data.get());
        ASSERT_NE(skin, nullptr);
        // AddSkin finds a skin by its file name while FindMesh goes by the name stored inside it,
        // so both must be set to the hit mesh's name.
        skin->m_strName = name;
        ASSERT_TRUE(qv_base::qvSaveObjectData((dir / (std::string(name) + ".qvs")).c_str(), *skin));
    }
    // The folder is added for skins only and beside the fixture's paths, so "hero" itself still
    // comes from the sample data.
    engine.AddSearchPath((dir / "").c_str(), QvEngineActor::KIND_SKIN);
    CPresentEngineActors actors(engine, &device);
    for (const char* name : {"hs_mousehit", "hd_mousehit"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<IPresentActor> made = actors.CreateInstance("hero");
        ASSERT_NE(made, nullptr);
        ASSERT_TRUE(made->Build());
        auto& hero = static_cast<CPresentEngineActor&>(*made);
        // The sample has no such mesh of its own, so the result after AddSkin comes from the skin
        // added here.
        EXPECT_EQ(hero.FindMesh("hs_mousehit"), nullptr);
        ASSERT_TRUE(hero.AddSkin(name));
        EXPECT_NE(hero.FindMesh(name), nullptr);
        const float pos[3] = {0, 500, 0};
        hero.SetPlacement(pos, pos);
        ASSERT_TRUE(hero.PlayPose("idle", true, 1.0f));   // the skin takes the pose's shape
        engine.Update(0);
        const qv_base::SFrameBox& box = hero.GetInstance().GetBoundingBox();
        const qv_base::QvMatrix12 world = hero.GetInstance().GetWorldMatrix();
        qv_base::QvVector3 centre, nearFace;
        qv_base::qvmTransformPoint12(centre, box.m_vCentre, world);
        // The size of the box is measured from its centre to its faces, so centre minus size in y
        // is the face nearest to a ray that starts at y = 0 and travels towards the actor at y =
        // 500.
        qv_base::qvmTransformPoint12(
            nearFace, qv_base::QvVector3(box.m_vCentre.x, box.m_vCentre.y - box.m_vSize.y, box.m_vCentre.z), world);
        // Through the chest, three quarters up the box: the mesh is hit inside
        // the box, past its near face.
        const float origin[3] = {centre.x, 0, centre.z + 0.5f * box.m_vSize.z};
        const float north[3] = {0, 1, 0};
        float distance = 0;
        ASSERT_TRUE(hero.HitTest(origin, north, 2000, &distance));
        // The ray starts at y = 0 with a direction of length 1, so the distance is also the y of
        // the point hit. It must lie between the near face and the far one, twice the half depth
        // behind it; the 0.05 allows for rounding.
        EXPECT_GT(distance, nearFace.y - 0.05f);
        EXPECT_LT(distance, nearFace.y + 2.0f * box.m_vSize.y + 0.05f);
        // Through a lower corner of the box, beside the legs: the box alone would
        // be hit, the mesh is not.
        qv_base::QvVector3 corner;
        // 95 percent of the half width and half height keeps the ray just inside the box's edges,
        // so a miss can only come from the mesh having been tested.
        qv_base::qvmTransformPoint12(corner,
                                     box.m_vCentre + qv_base::QvVector3(box.m_vSize.x * 0.95f, 0, -box.m_vSize.z * 0.95f),
                                     world);
        const float beside[3] = {corner.x, 0, corner.z};
        EXPECT_FALSE(hero.HitTest(beside, north, 2000, &distance));
    }
}

}  // namespace

namespace {

TEST_F(EngineActors, HitTestAnswersWorldDistancesToTheBox) {
    CPresentEngineActors actors(engine, &device);
    std::unique_ptr<IPresentActor> made = actors.CreateInstance("hero");
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Build());
    auto& hero = static_cast<CPresentEngineActor&>(*made);
    const float pos[3] = {0, 500, 0};
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        // The box is in the model's own units and the scale enters through the world matrix. The
        // second round therefore shows that the distance is given in world units: one left in
        // model units would be half as long.
        hero.SetScale(scale, scale, scale);
        hero.SetPlacement(pos, pos);
        engine.Update(0);
        const qv_base::SFrameBox& box = hero.GetInstance().GetBoundingBox();
        const qv_base::QvMatrix12 world = hero.GetInstance().GetWorldMatrix();
        qv_base::QvVector3 centre, nearFace;
        qv_base::qvmTransformPoint12(centre, box.m_vCentre, world);
        qv_base::qvmTransformPoint12(
            nearFace, qv_base::QvVector3(box.m_vCentre.x, box.m_vCentre.y - box.m_vSize.y, box.m_vCentre.z), world);
        // Along +y through the box's middle: the ray enters the near face.
        const float origin[3] = {centre.x, 0, centre.z};
        const float north[3] = {0, 1, 0};
        float distance = 0;
        ASSERT_TRUE(hero.HitTest(origin, north, 2000, &distance));
        EXPECT_NEAR(distance, nearFace.y, 0.05f);
        // Keeps the reach test below meaningful: with the near face more than 400 away, a ray
        // limited to 100 must miss.
        EXPECT_GT(nearFace.y, 400.0f);
        // The box lies behind a ray pointing this way, so it must not be hit at a negative
        // distance.
        const float south[3] = {0, -1, 0};
        EXPECT_FALSE(hero.HitTest(origin, south, 2000, &distance));
        EXPECT_FALSE(hero.HitTest(origin, north, 100, &distance));   // out of reach
    }
}

}  // namespace

namespace {

// The sample character's poses, frames at 30 a second: idle 0..39, walk
// 40..69, run 70..89, attack 90..114 (its "hit" key at 104), die 115..144;
// its related file adds "wave".
struct EngineActorPoses : EngineActors {
    void SetUp() override {
        // The engine has to be initialised before anything is made on it, so the base set-up comes
        // first.
        EngineActors::SetUp();
        actors = std::make_unique<CPresentEngineActors>(engine, &device);
        hero = Make();
        ASSERT_NE(hero, nullptr) << log.Text();
        hero->SetPoseNotify(&notify);
    }
    void TearDown() override {
        // The actor goes first, then its maker, then the engine, since the actor's end needs a
        // running engine to take the instance back. It also goes before the receiver it points to,
        // which is a member of the fixture.
        hero.reset();
        actors.reset();
        EngineActors::TearDown();
    }
    // Gives a built actor or null, never a half-made one. It sets no receiver, so a second actor
    // made by a test adds nothing to the hero's notices.
    std::unique_ptr<IPresentActor> Make() {
        std::unique_ptr<IPresentActor> made = actors->CreateInstance("hero");
        if (made != nullptr && !made->Build()) made.reset();
        return made;
    }
    // The cast is unchecked; it holds because the actors passed in were made by
    // CPresentEngineActors.
    qv_base::QV_ActorInstance& Instance(IPresentActor& actor) {
        return static_cast<CPresentEngineActor&>(actor).GetInstance();
    }
    // Milliseconds of 10 ms updates until the current pose has run out
    // (at most limit).
    uint32_t RunOut(uint32_t limit) {
        // Time is counted in whole steps, so a pose that needs 475 ms is seen to end at about 480.
        // A result equal to the limit means the pose was still running, which is why callers
        // compare with "less than"; a looping pose would reach the limit each time.
        uint32_t ms = 0;
        while (hero->HasCurrentPose() && ms < limit) {
            engine.Update(10);
            ms += 10;
        }
        return ms;
    }

    std::unique_ptr<CPresentEngineActors> actors;
    std::unique_ptr<IPresentActor> hero;
    NotifyLog notify;
};

TEST_F(EngineActorPoses, PoseQueriesAnswerFromTheActorAndItsRelatedActs) {
    EXPECT_TRUE(hero->HasPose("walk"));
    EXPECT_FALSE(hero->HasPose("no_such_pose"));
    EXPECT_FALSE(hero->HasPose(nullptr));
    int32_t first = -1, last = -1;
    ASSERT_TRUE(hero->GetPoseFrames("attack", &first, &last));
    // Frames are numbered along the whole actor and not from the pose's own start, hence 90 and
    // not 0.
    EXPECT_EQ(first, 90);
    EXPECT_EQ(last, 114);
    EXPECT_FALSE(hero->GetPoseFrames("no_such_pose", &first, &last));
    // With no pose playing the name is an empty string and not null, so it can be compared without
    // a check.
    EXPECT_STREQ(hero->GetCurrentPose(), "");

    // "wave" lives in the related act file, merged when the instance was
    // made; asking again merges nothing twice.
    const int merged = log.Count("load related act file");
    EXPECT_TRUE(hero->LoadRelatedActs());
    EXPECT_TRUE(hero->LoadRelatedActs());
    EXPECT_TRUE(hero->HasPose("wave"));
    EXPECT_LE(log.Count("load related act file"), 1) << log.Text();
    // Compared with the count taken before the two calls, so a merge while the instance was made
    // is allowed but a further one is not.
    EXPECT_EQ(log.Count("load related act file"), merged);
    ASSERT_TRUE(hero->PlayPose("wave", false, 1.0f));
    EXPECT_STREQ(hero->GetCurrentPose(), "wave");
    EXPECT_LT(RunOut(5000), 5000u);
    EXPECT_EQ(notify.lines.back(), "finished wave");
}

TEST_F(EngineActorPoses, ALoopingPoseStaysAndAStoppedOneEndsWithoutNotice) {
    ASSERT_TRUE(hero->PlayPose("walk", true, 1.0f));
    for (int i = 0; i < 50; ++i) engine.Update(100);   // five walk cycles
    EXPECT_STREQ(hero->GetCurrentPose(), "walk");
    hero->StopPose();
    EXPECT_FALSE(hero->HasCurrentPose());
    EXPECT_STREQ(hero->GetCurrentPose(), "");
    // The update after the stop gives a delayed "finished" the chance to appear. The list below
    // still holds only the first "begin", so neither the loop's restarts nor the stop were
    // reported.
    engine.Update(100);
    EXPECT_EQ(notify.lines, std::vector<std::string>{"begin walk"});
}

// How long the attack (24 frames after its first: 800 ms at speed 1) takes
// to run out under each way of timing it.
TEST_F(EngineActorPoses, TimingFollowsTheDurationTheSpeedAndTheHoldTime) {
    struct Case {
        const char* what;
        uint32_t inTime;   // PlayPoseInTime with this duration, else PlayPose at speed 1
        float speed;       // SetPoseSpeed afterwards when not 0
        uint32_t hold;     // SetHoldTime afterwards
        uint32_t expected;
    };
    // Speed divides the 800 ms and the hold is added unchanged: speed 2 gives 400, a hold of 300
    // gives 300 + 800 = 1100, and 400 ms with a hold of 75 gives 475. The hold is thus not
    // stretched or shortened by the pose's speed.
    const Case cases[] = {
        {"natural", 0, 0.0f, 0, 800},       {"in 400 ms", 400, 0.0f, 0, 400},
        {"in 1600 ms", 1600, 0.0f, 0, 1600}, {"speed 2", 0, 2.0f, 0, 400},
        {"speed 0.5", 0, 0.5f, 0, 1600},     {"held 300 ms", 0, 0.0f, 300, 1100},
        {"in 400 ms, held 75", 400, 0.0f, 75, 475},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stopped first so that the attack starts from no pose; replacing a running one would put
        // a "change" line before "begin attack".
        hero->StopPose();
        notify.lines.clear();
        ASSERT_TRUE(c.inTime != 0 ? hero->PlayPoseInTime("attack", c.inTime, false)
                                  : hero->PlayPose("attack", false, 1.0f));
        // Set after the play call, so it must act on the pose already running.
        if (c.speed != 0.0f) hero->SetPoseSpeed(c.speed);
        hero->SetHoldTime(c.hold);
        EXPECT_EQ(hero->GetHoldTime(), c.hold);
        const uint32_t took = RunOut(5000);
        // RunOut counts in steps of 10 ms, so the time may differ from the exact one by a step
        // either way.
        EXPECT_GE(took + 10, c.expected);
        EXPECT_LE(took, c.expected + 10);
        EXPECT_EQ(hero->GetHoldTime(), 0u);
        // The "hit" key must be reported exactly once at every speed, also when an update covers
        // more frames than usual.
        const std::vector<std::string> expected = {"begin attack", "event attack hit", "finished attack"};
        EXPECT_EQ(notify.lines, expected);
    }
    // The hold is used up before the pose moves.
    ASSERT_TRUE(hero->PlayPose("attack", false, 1.0f));
    hero->SetHoldTime(250);
    // 100 of the 250 ms are used up, which leaves 150, and the pose still stands on its first
    // frame. That frame has not been advanced, so it can be compared exactly.
    engine.Update(100);
    EXPECT_EQ(hero->GetHoldTime(), 150u);
    EXPECT_EQ(Instance(*hero).GetFrame(), 90.0f);

    // No duration cannot be stretched to; no pose, no notice.
    notify.lines.clear();
    EXPECT_FALSE(hero->PlayPoseInTime("attack", 0, false));
    EXPECT_FALSE(hero->PlayPoseInTime("no_such_pose", 400, false));
    EXPECT_FALSE(hero->PlayPoseInTime(nullptr, 400, false));
    // The attack is still current here, so an empty list also shows that a refused play does not
    // replace or report the running pose.
    EXPECT_TRUE(notify.lines.empty());
    // A duration past the engine's signed range still plays (very slowly).
    EXPECT_TRUE(hero->PlayPoseInTime("walk", 0xFFFFFFFFu, true));
    EXPECT_STREQ(hero->GetCurrentPose(), "walk");
}

TEST_F(EngineActorPoses, ReplacingAPoseReportsTheChangeByName) {
    ASSERT_TRUE(hero->PlayPose("idle", true, 1.0f));
    // The timed play must give the same notices as the plain one, and the looping idle it replaces
    // gets no "finished" of its own.
    ASSERT_TRUE(hero->PlayPoseInTime("run", 300, false));
    EXPECT_LT(RunOut(1000), 1000u);
    const std::vector<std::string> expected = {"begin idle", "change idle run", "begin run", "finished run"};
    EXPECT_EQ(notify.lines, expected);
}

}  // namespace

namespace {

// Remembers the diffuse colour of every material set.
class ColourDevice final : public qv_graph::QvgDeviceNull {
public:
    // The colour is noted and the call passed on, so the null device behaves as it would without
    // this class.
    bool SetMaterialRGBA(const qv_base::QvVector4& diffuse, const qv_base::QvVector4& ambient,
                         const qv_base::QvVector4& specular, const qv_base::QvVector4& emissive,
                         float power) override {
        diffuses.push_back(diffuse);
        return QvgDeviceNull::SetMaterialRGBA(diffuse, ambient, specular, emissive, power);
    }
    std::vector<qv_base::QvVector4> diffuses;
};

// The matrix keeps its translation in the fourth row, elements 12 to 14; the three rows before it
// are the axes.
qv_base::QvVector3 Translation(const float m[16]) { return {m[12], m[13], m[14]}; }

// Adds up both indexed draw calls, so the tests do not depend on which of the two a skin is drawn
// with.
size_t Draws(const qv_graph::QvgDeviceNull& device) {
    return device.CallsNamed("DrawIndexPrimitive").size() + device.CallsNamed("DrawIndexPrimitiveVB").size();
}

// The character's one embedded skin is "hero_body"; "hero_va" is a skin file
// of the same figure and "hero" a material library file.
TEST_F(EngineActorPoses, SkinsAddedAndRemovedChangeTheListAndTheDrawing) {
    ASSERT_EQ(hero->GetSkinCount(), 1);
    EXPECT_STREQ(hero->GetSkinName(0), "hero_body");
    EXPECT_EQ(hero->GetSkinName(1), nullptr);
    EXPECT_EQ(hero->GetSkinName(-1), nullptr);
    engine.Update(0);
    // Cleared after the update, so that the count covers the calls of Render alone.
    device.ClearCalls();
    hero->Render(1);
    const size_t bodyDraws = Draws(device);
    // Some drawing must be seen with one skin, or "more than before" further down would prove
    // little.
    ASSERT_GT(bodyDraws, 0u);

    ASSERT_TRUE(hero->AddSkin("hero_va")) << log.Text();
    ASSERT_EQ(hero->GetSkinCount(), 2);
    EXPECT_STREQ(hero->GetSkinName(1), "hero_va");
    engine.Update(0);
    device.ClearCalls();
    hero->Render(1);
    EXPECT_GT(Draws(device), bodyDraws);

    // A missing, empty or null name must fail and leave the list as it was, which the count of 2
    // below confirms.
    EXPECT_FALSE(hero->AddSkin("no_such_skin"));
    EXPECT_FALSE(hero->AddSkin(""));
    EXPECT_FALSE(hero->AddSkin(nullptr));
    EXPECT_FALSE(hero->RemoveSkin("no_such_skin"));
    EXPECT_EQ(hero->GetSkinCount(), 2);
    // Each skin goes by the name the list gives for it (a file's base name,
    // an embedded skin's own name).
    const std::string first = hero->GetSkinName(0);
    // The name was copied because the pointer from GetSkinName lasts only until the next call. The
    // remaining skin then moves down to index 0.
    ASSERT_TRUE(hero->RemoveSkin(first.c_str()));
    ASSERT_EQ(hero->GetSkinCount(), 1);
    EXPECT_STREQ(hero->GetSkinName(0), "hero_va");
    // Here the argument points into the adapter's own name buffer, so RemoveSkin must not rewrite
    // that buffer, for example through GetSkinName, while it still reads the name.
    ASSERT_TRUE(hero->RemoveSkin(hero->GetSkinName(0)));
    EXPECT_EQ(hero->GetSkinCount(), 0);
    device.ClearCalls();
    hero->Render(1);
    EXPECT_EQ(Draws(device), 0u);
}

TEST_F(EngineActorPoses, SkinMaterialIsReplacedOnlyByALibraryThatLoads) {
    qv_base::QV_SkinInstance* skin = Instance(*hero).GetSkins()[0];
    const qv_base::QV_MtlLibInstance* own = skin->GetMaterialLibrary();
    EXPECT_FALSE(hero->SetSkinMaterial(0, "no_such_library"));
    // The old library must stay in place when the new one cannot be loaded, so it may be let go
    // only after the load has succeeded.
    EXPECT_EQ(skin->GetMaterialLibrary(), own);
    EXPECT_FALSE(hero->SetSkinMaterial(1, "hero"));
    EXPECT_FALSE(hero->SetSkinMaterial(-1, "hero"));
    EXPECT_FALSE(hero->SetSkinMaterial(0, nullptr));
    ASSERT_TRUE(hero->SetSkinMaterial(0, "hero")) << log.Text();
    ASSERT_NE(skin->GetMaterialLibrary(), nullptr);
    EXPECT_NE(skin->GetMaterialLibrary(), own);
    // The key is the file name with its extension although the call passed only "hero", which
    // shows that the library came from the file.
    EXPECT_EQ(skin->GetMaterialLibrary()->GetLibrary()->m_strPoolKey, "hero.qvm");
}

// The head's frame moves and turns with the placement, and moves with the pose.
TEST_F(EngineActorPoses, BoneMatrixFollowsThePlacementAndThePose) {
    float m[16];
    EXPECT_FALSE(hero->GetBoneMatrix("no_such_bone", m));
    // A null bone fails here, whereas AttachTo takes it to mean the parent itself.
    EXPECT_FALSE(hero->GetBoneMatrix(nullptr, m));
    const float origin[3] = {0, 0, 0}, north[3] = {0, 100, 0};
    hero->SetPlacement(origin, north);
    engine.Update(0);
    ASSERT_TRUE(hero->GetBoneMatrix("r_hand", m));
    // With the actor at the origin facing +y, the hand's position is its plain offset from the
    // actor. The cases below turn this offset and add the new position: facing -y, an offset of
    // (x, y) becomes (-x, -y).
    const qv_base::QvVector3 atOrigin = Translation(m);
    EXPECT_GT(atOrigin.z, 40.0f);   // a hand hangs at a person's hip, above the feet
    EXPECT_FLOAT_EQ(m[15], 1.0f);

    struct Case {
        float pos[3];
        float target[3];
        // The hand's offset from the position, turned: x' = a x + b y, y' = c x + d y.
        float a, b, c, d;
    };
    const Case cases[] = {
        {{100, 200, 5}, {100, 300, 5}, 1, 0, 0, 1},    // still facing +y: moved only
        {{-30, 40, 0}, {-30, -60, 0}, -1, 0, 0, -1},   // facing -y: turned half round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos[0]);
        hero->SetPlacement(c.pos, c.target);
        engine.Update(0);
        ASSERT_TRUE(hero->GetBoneMatrix("r_hand", m));
        const qv_base::QvVector3 hand = Translation(m);
        EXPECT_NEAR(hand.x, c.pos[0] + c.a * atOrigin.x + c.b * atOrigin.y, 1e-2f);
        EXPECT_NEAR(hand.y, c.pos[1] + c.c * atOrigin.x + c.d * atOrigin.y, 1e-2f);
        EXPECT_NEAR(hand.z, c.pos[2] + atOrigin.z, 1e-2f);
        // The axes are normalised whatever the scale.
        for (int row = 0; row < 3; ++row) {
            // The length of one axis, taken from the first three elements of its row.
            const float length =
                std::sqrt(m[row * 4] * m[row * 4] + m[row * 4 + 1] * m[row * 4 + 1] + m[row * 4 + 2] * m[row * 4 + 2]);
            EXPECT_NEAR(length, 1.0f, 1e-3f);
        }
    }
    // The attack swings the hand away from where it hung.
    hero->SetPlacement(origin, north);
    ASSERT_TRUE(hero->PlayPose("attack", false, 1.0f));
    // 400 ms are 12 frames at 30 a second, which takes the attack from frame 90 to about 102, well
    // before its end at 114.
    engine.Update(400);
    ASSERT_TRUE(hero->GetBoneMatrix("r_hand", m));
    const qv_base::QvVector3 swung = Translation(m) - atOrigin;
    EXPECT_GT(std::sqrt(swung.x * swung.x + swung.y * swung.y + swung.z * swung.z), 5.0f);
}

TEST_F(EngineActorPoses, AnAttachedActorMovesWithItsParentsBone) {
    // The "sword" is a second instance of the same character; only its link to the hero's hand
    // matters here.
    std::unique_ptr<IPresentActor> sword = Make();
    ASSERT_NE(sword, nullptr);
    sword->SetScale(0.5f, 0.5f, 0.5f);
    // An unknown bone, a null parent and the actor itself are refused. A failed link leaves the
    // instance alone under the engine, so the good call that follows starts from a plain state.
    EXPECT_FALSE(sword->AttachTo(hero.get(), "no_such_bone"));
    EXPECT_FALSE(sword->AttachTo(nullptr, "r_hand"));
    EXPECT_FALSE(sword->AttachTo(sword.get(), "r_hand"));
    ASSERT_TRUE(sword->AttachTo(hero.get(), "r_hand"));
    EXPECT_EQ(Instance(*sword).GetParent(), &Instance(*hero));
    // A parent below its own child would loop: refused.
    EXPECT_FALSE(hero->AttachTo(sword.get(), "head"));

    const float a[3] = {0, 0, 0}, aTarget[3] = {0, 10, 0};
    const float b[3] = {500, -200, 30}, bTarget[3] = {600, -200, 30};
    float hand[16];
    for (const float* pos : {a, b}) {
        // Comparing the pointers picks the target that belongs to the position: at the first the
        // hero faces +y, at the second +x, so the link is tested under a turn as well as a move.
        hero->SetPlacement(pos, pos == a ? aTarget : bTarget);
        for (bool swinging : {false, true}) {
            SCOPED_TRACE(testing::Message() << pos[0] << (swinging ? " swinging" : ""));
            if (swinging) {
                ASSERT_TRUE(hero->PlayPose("attack", false, 1.0f));
            }
            engine.Update(swinging ? 300 : 0);
            // Read after the same update that placed the child, so both matrices belong to the
            // same moment of the pose.
            ASSERT_TRUE(hero->GetBoneMatrix("r_hand", hand));
            const qv_base::QvMatrix12 world = Instance(*sword).GetWorldMatrix();
            for (int axis = 0; axis < 3; ++axis) {
                // Nothing shifts the child from its link, so its origin must fall on the bone's.
                EXPECT_NEAR(world.Get(3, axis), hand[12 + axis], 1e-2f);
                // The child keeps its own scale along the bone's axes.
                EXPECT_NEAR(world.Get(0, axis), 0.5f * hand[axis], 1e-3f);
            }
        }
    }
    sword->Detach();
    // A detached instance goes back under the engine's root rather than having no parent, so
    // updates still reach it and its next placement is in world terms again.
    EXPECT_EQ(Instance(*sword).GetParent(), engine.GetActiveRoot());
    const float home[3] = {-70, 0, 0};
    sword->SetPlacement(home, home);
    engine.Update(0);
    EXPECT_NEAR(Instance(*sword).GetWorldMatrix().Get(3, 0), -70.0f, 1e-3f);
    // The parent going first leaves an attached child standing alone.
    ASSERT_TRUE(sword->AttachTo(hero.get(), "r_hand"));
    // The fixture's own reset in TearDown then finds an empty pointer and does nothing.
    hero.reset();
    EXPECT_EQ(Instance(*sword).GetParent(), engine.GetActiveRoot());
    // Walks the tree once more after the parent is gone, which would go wrong if a link to it were
    // left in the child.
    engine.Update(10);
}

TEST_F(EngineActorPoses, ScaleReadsBackAsTheInstanceWasScaled) {
    float scale[3];
    hero->GetScale(scale);
    EXPECT_EQ(scale[0], 1.0f);
    // Three different factors, so that swapped axes would show. The sample actor has a scale of 1,
    // as read above, so the product is just what was set.
    hero->SetScale(2.0f, 3.0f, 0.5f);
    hero->GetScale(scale);
    EXPECT_EQ(scale[0], 2.0f);
    EXPECT_EQ(scale[1], 3.0f);
    EXPECT_EQ(scale[2], 0.5f);
}

TEST_F(EngineActors, ColourReplacesTheMaterialColoursDrawn) {
    // Declared before the actors so that it outlives them, as an actor keeps a bare pointer to its
    // device.
    ColourDevice colours;
    CPresentEngineActors actors(engine, &colours);
    std::unique_ptr<IPresentActor> hero = actors.CreateInstance("hero");
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(hero->Build());
    engine.Update(0);
    hero->Render(1);
    ASSERT_FALSE(colours.diffuses.empty());
    const qv_base::QvVector4 own = colours.diffuses.front();
    const float cases[2][3] = {{0.3f, 0.3f, 0.3f}, {0.5f, 0.25f, 0.4f}};
    for (const float* rgb : cases) {
        hero->SetColor(rgb[0], rgb[1], rgb[2]);
        colours.diffuses.clear();
        // No update comes between SetColor and this draw: the new colour must show in the very
        // next one.
        hero->Render(1);
        ASSERT_FALSE(colours.diffuses.empty());
        for (const qv_base::QvVector4& d : colours.diffuses) {
            EXPECT_FLOAT_EQ(d.x, rgb[0]);
            EXPECT_FLOAT_EQ(d.y, rgb[1]);
            EXPECT_FLOAT_EQ(d.z, rgb[2]);
        }
    }
    // The sample's own colour is not the last one set, so the match above cannot have come from an
    // unchanged material.
    EXPECT_FALSE(own.x == 0.5f && own.y == 0.25f && own.z == 0.4f);
}

// The colour is set into the materials only when it changes; each way a
// material joins the actor afterwards must still draw in the colour set last.
TEST_F(EngineActors, EveryMaterialDrawsTheColourSetLastWhateverJoinedSince) {
    ColourDevice colours;
    CPresentEngineActors actors(engine, &colours);
    const float lit[3] = {0.5f, 0.25f, 0.4f};
    const float other[3] = {0.3f, 0.6f, 0.35f};
    struct Case {
        const char* what;
        // A plain function pointer: the lambdas capture nothing and get the actor as their
        // argument. A failed ASSERT inside one leaves only the lambda, not the test.
        void (*change)(IPresentActor& actor);
        const float* colour;   // set after the change (lit when null)
    };
    const Case cases[] = {
        {"nothing", [](IPresentActor&) {}, nullptr},
        {"another colour", [](IPresentActor&) {}, other},
        {"back to the first colour", [](IPresentActor& a) { a.SetColor(0.3f, 0.6f, 0.35f); }, nullptr},
        {"a skin added", [](IPresentActor& a) { ASSERT_TRUE(a.AddSkin("hero_va")); }, nullptr},
        {"the skin's library replaced", [](IPresentActor& a) { ASSERT_TRUE(a.SetSkinMaterial(0, "hero")); }, nullptr},
        {"the skin removed and added again",
         [](IPresentActor& a) {
             ASSERT_TRUE(a.AddSkin("hero_va"));
             ASSERT_TRUE(a.RemoveSkin("hero_va"));
             ASSERT_TRUE(a.AddSkin("hero_va"));
         },
         nullptr},
        {"the model built again", [](IPresentActor& a) { ASSERT_TRUE(a.Build()); }, nullptr},
        {"the libraries made again from the data",
         [](IPresentActor& a) { static_cast<CPresentEngineActor&>(a).GetInstance().OnDataChange(5, 0); }, nullptr},
        {"a skin of the data made",
         [](IPresentActor& a) { static_cast<CPresentEngineActor&>(a).GetInstance().OnDataChange(1, 0); }, nullptr},
        {"a pose played on (frame-animated materials)",
         [](IPresentActor& a) { ASSERT_TRUE(a.PlayPose("walk", true, 1.0f)); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new actor for each case, so that skins or colours from one do not carry over into the
        // next.
        std::unique_ptr<IPresentActor> hero = actors.CreateInstance("hero");
        ASSERT_NE(hero, nullptr);
        ASSERT_TRUE(hero->Build());
        hero->SetColor(lit[0], lit[1], lit[2]);
        engine.Update(0);
        // Drawn once before the change, so the first colour has already been put into the
        // materials when the new ones join.
        hero->Render(1);
        c.change(*hero);
        const float* want = c.colour != nullptr ? c.colour : lit;
        // In most cases this repeats the colour already set. A shortcut that skips an equal colour
        // must therefore also notice that the materials have changed, or the new ones would draw
        // in their own colours.
        hero->SetColor(want[0], want[1], want[2]);
        // Time moves on after the colour is set, so a material animated by the pose gets its
        // chance to overwrite it before the draw.
        engine.Update(100);
        colours.diffuses.clear();
        hero->Render(1);
        ASSERT_FALSE(colours.diffuses.empty());
        for (const qv_base::QvVector4& d : colours.diffuses) {
            // Compared exactly: the colour should be handed through, not computed.
            EXPECT_EQ(d.x, want[0]);
            EXPECT_EQ(d.y, want[1]);
            EXPECT_EQ(d.z, want[2]);
        }
    }
}

TEST_F(EngineActors, SilhouetteDrawsTheSkinsWithTheDevicesMaterial) {
    CPresentEngineActors actors(engine, &device);
    std::unique_ptr<IPresentActor> hero = actors.CreateInstance("hero");
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(hero->Build());
    engine.Update(0);
    device.ClearCalls();
    hero->RenderSilhouette();
    EXPECT_GT(Draws(device), 0u);
    // The silhouette must leave the material to its caller: setting the skins' own would replace
    // the one already on the device.
    EXPECT_TRUE(device.CallsNamed("SetMaterialRGBA").empty());
    // Without a device nothing is drawn.
    CPresentEngineActors headless(engine, nullptr);
    std::unique_ptr<IPresentActor> ghost = headless.CreateInstance("hero");
    ASSERT_NE(ghost, nullptr);
    ASSERT_TRUE(ghost->Build());
    device.ClearCalls();
    ghost->RenderSilhouette();
    // Looks at the fixture's device, which this actor was not given: no call may reach it, not
    // even one that changes a state.
    EXPECT_TRUE(device.GetCalls().empty());
}

TEST_F(EngineActors, SilhouetteTrianglesAreTheSkinsWithoutADraw) {
    CPresentEngineActors actors(engine, &device);
    std::unique_ptr<IPresentActor> hero = actors.CreateInstance("hero");
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(hero->Build());
    engine.Update(0);
    device.ClearCalls();
    std::vector<float> xyz;
    std::vector<uint32_t> indices;
    // Both vectors start empty, so the indices can be checked against the vertices of this call
    // alone.
    hero->AppendSilhouette(xyz, indices);
    ASSERT_FALSE(indices.empty());
    EXPECT_EQ(indices.size() % 3, 0u);
    // A vertex takes three floats, so the size divided by 3 is the vertex count, and each index
    // must stay below it.
    for (uint32_t index : indices) ASSERT_LT(index, xyz.size() / 3);
    EXPECT_EQ(Draws(device), 0u) << "the triangles are handed over, not drawn";
    // Without a device the triangles are the same.
    CPresentEngineActors headless(engine, nullptr);
    std::unique_ptr<IPresentActor> ghost = headless.CreateInstance("hero");
    ASSERT_NE(ghost, nullptr);
    ASSERT_TRUE(ghost->Build());
    engine.Update(0);
    std::vector<float> ghostXyz;
    std::vector<uint32_t> ghostIndices;
    ghost->AppendSilhouette(ghostXyz, ghostIndices);
    // The indices must match one by one, while of the positions only the number is compared.
    EXPECT_EQ(ghostIndices, indices);
    EXPECT_EQ(ghostXyz.size(), xyz.size());
}

}  // namespace
