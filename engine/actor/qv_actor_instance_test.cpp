#include "qv_actor_instance.h"

#include "qv_actor.h"
#include "qv_actor_inst_test_util.h"
#include "qv_engine_actor.h"
#include "qv_file.h"
#include "qv_memory_archive.h"
#include "qv_skin_instance.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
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

namespace {

using namespace qv_base;
using namespace qv_actor_test;

// The engine's file system for one test: files by name, in memory.
struct MemoryFiles final : QvFile {
    MemoryFiles() : previous(qvGetEngineFileSystem()) { qvSetEngineFileSystem(this); }
    ~MemoryFiles() override { qvSetEngineFileSystem(previous); }
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;
    QvArchive* OpenForRead(const char* name, uint32_t) override {
        const auto it = files.find(name != nullptr ? name : "");
        return it == files.end() ? nullptr : new QvMemoryArchive(it->second.data(), int32_t(it->second.size()));
    }
    QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }
    QvFile* previous;
    std::map<std::string, std::vector<uint8_t>> files;
};

struct TreeWorld : ::testing::Test {
    void SetUp() override {
        skin = MakeQuadSkin("body", {"plain"}, 0);
        AddMaterial(skin, MakeStandard("plain", 0, 1.0f));
        actor = MakeActor(skin);
        world = std::make_unique<InstanceWorld>();
    }
    void TearDown() override { world.reset(); }
    QV_ActorInstance* Make() { return world->Instance(*actor); }
    QV_ActorInstance* Active() { return world->engine.GetActiveRoot(); }
    QV_ActorInstance* Inactive() { return world->engine.GetInactiveRoot(); }
    qv_test::ScopedLogCapture log;
    QV_VaSkin* skin = nullptr;
    std::unique_ptr<QV_Actor> actor;
    std::unique_ptr<InstanceWorld> world;
};

TEST_F(TreeWorld, AttachedInstancesMoveBetweenTheRootsButNotFromUnderAParent) {
    QV_ActorInstance* a = Make();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetParent(), Active());
    EXPECT_TRUE(a->IsActive());
    a->Start();
    world->engine.Update(20);
    EXPECT_EQ(a->GetElapsed(), 20u);
    a->SetActive(false);
    EXPECT_EQ(a->GetParent(), Inactive());
    world->engine.Update(20);
    EXPECT_EQ(a->GetElapsed(), 20u);   // counted, not advanced
    EXPECT_EQ(world->engine.GetStatistics()->m_iInactiveInstances, 1);

    QV_ActorInstance* child = Make();
    EXPECT_TRUE(child->AttachTo(a, "hand"));
    EXPECT_EQ(child->GetParentBoneName(), "hand");
    child->SetActive(false);
    EXPECT_EQ(child->GetParent(), a);   // the flag alone is kept
    EXPECT_FALSE(child->IsActive());
    EXPECT_FALSE(child->AttachTo(a, "tail"));   // no such bone: parked under the active root
    EXPECT_EQ(child->GetParent(), Active());
    EXPECT_TRUE(child->IsActive());
    EXPECT_EQ(child->GetParentBoneName(), "");
}

TEST_F(TreeWorld, ReleasedParentHandsItsChildrenToTheActiveRootInOrder) {
    QV_ActorInstance* parent = Make();
    QV_ActorInstance* first = Make();
    QV_ActorInstance* second = Make();
    QV_ActorInstance* other = Make();   // the root's first child now
    ASSERT_TRUE(second->AttachTo(parent, nullptr));
    ASSERT_TRUE(first->AttachTo(parent, "hand"));
    ASSERT_EQ(Active()->GetFirstChild(), other);
    world->engine.ReleaseInstance(parent);
    EXPECT_EQ(Active()->GetFirstChild(), first);
    EXPECT_EQ(first->GetNextSibling(), second);
    EXPECT_EQ(second->GetNextSibling(), other);
    EXPECT_EQ(other->GetPrevSibling(), second);
    EXPECT_EQ(first->GetParent(), Active());
    EXPECT_EQ(Active()->GetChildCount(), 3);
    world->engine.Update(10);   // a child under the root whose bone is gone
    EXPECT_EQ(world->engine.GetStatistics()->m_iActiveInstances, 3);
}

TEST_F(TreeWorld, DelayIsConsumedBeforeThePoseAdvances) {
    QV_ActorInstance* a = Make();
    ASSERT_TRUE(a->PlayPose("wave", true, 1.0f));
    a->AddDelay(60);
    a->AddDelay(40);
    for (int i = 0; i < 2; ++i) {
        a->Update(40);
        EXPECT_FLOAT_EQ(a->GetFrame(), 0.0f) << i;
    }
    EXPECT_EQ(a->GetDelay(), 20u);
    a->Update(40);   // 20 ms of delay, 20 ms of pose: 0.6 frames
    EXPECT_EQ(a->GetDelay(), 0u);
    EXPECT_NEAR(a->GetFrame(), 0.6f, 1e-5f);
    a->AddDelay(5);
    a->ClearDelay();
    EXPECT_EQ(a->GetDelay(), 0u);
}

TEST_F(TreeWorld, TransformsFollowPositionRotationScaleAndParentBones) {
    QV_ActorInstance* parent = Make();
    QV_ActorInstance* child = Make();
    parent->GetMatrix().Set(3, 2, 100.0f);   // the owner's placement
    parent->SetPosition(10, 0, 0);
    parent->SetRotation(0, 0, 1.5707963f);    // a quarter turn about z turns the position too
    ASSERT_TRUE(child->AttachTo(parent, "hand"));
    child->SetScale(2, 2, 2);
    world->engine.Update(0);
    const QvMatrix12 w = parent->GetWorldMatrix();
    EXPECT_NEAR(w.Get(3, 0), 0.0f, 1e-4f);
    EXPECT_NEAR(w.Get(3, 1), 10.0f, 1e-4f);
    EXPECT_NEAR(w.Get(3, 2), 100.0f, 1e-4f);
    // The hand sits at x = 2 in the parent's model space, turned with it.
    const QvMatrix12 c = child->GetWorldMatrix();
    EXPECT_NEAR(c.Get(3, 0), 0.0f, 1e-4f);
    EXPECT_NEAR(c.Get(3, 1), 12.0f, 1e-4f);
    EXPECT_NEAR(c.Row(0).Length(), 2.0f, 1e-4f);   // scaled
    EXPECT_NEAR(child->GetUnscaledWorldMatrix().Row(0).Length(), 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(child->GetAccumulatedScale().x, 2.0f);
    ASSERT_NE(parent->FindBoneMatrix("hand"), nullptr);
    EXPECT_EQ(parent->FindBoneMatrix("tail"), nullptr);
    // Boxes: frame 0's box widened to 10 per axis, placed in the world.
    EXPECT_FLOAT_EQ(child->GetRestBox().m_vSize.x, 10.0f);
    EXPECT_FLOAT_EQ(child->GetWorldRestBox().m_vSize.y, 20.0f);
    EXPECT_NEAR(parent->GetWorldBox().m_vCentre.z, 100.0f, 1e-4f);
    // Each axis keeps its own actor scale down the chain.
    actor->m_vScale = QvVector3(1, 3, 1);
    world->engine.Update(0);
    EXPECT_FLOAT_EQ(parent->GetAccumulatedScale().y, 3.0f);
    EXPECT_FLOAT_EQ(parent->GetAccumulatedScale().x, 1.0f);
    EXPECT_FLOAT_EQ(child->GetAccumulatedScale().y, 18.0f);
    EXPECT_FLOAT_EQ(child->GetAccumulatedScale().z, 2.0f);
}

// What the effects see of their owner: the actor played, and a world matrix
// an after-image sets for its redraw until the next Update places it again.
TEST_F(TreeWorld, EffectsSeeTheActorAndCanMoveTheOwnerForARedraw) {
    QV_ActorInstance* a = Make();
    const QV_EffectOwner& owner = *a;
    EXPECT_EQ(owner.GetActorData(), actor.get());
    a->SetPosition(5, 0, 0);
    world->engine.Update(0);
    QvMatrix16 elsewhere;
    elsewhere.SetIdentity();
    elsewhere.m[12] = -7.0f;
    elsewhere.m[14] = 3.0f;
    static_cast<QV_EffectOwner*>(a)->SetWorldMatrix(elsewhere);
    EXPECT_FLOAT_EQ(a->GetWorldMatrix().Get(3, 0), -7.0f);
    EXPECT_FLOAT_EQ(a->GetWorldMatrix().Get(3, 2), 3.0f);
    world->engine.Update(0);
    EXPECT_NEAR(a->GetWorldMatrix().Get(3, 0), 5.0f, 1e-4f);
    // A projector onto the owner draws the skins' current vertices.
    std::vector<SEffectMesh> meshes;
    owner.GetSkinMeshes(meshes);
    ASSERT_EQ(meshes.size(), 1u);
    ASSERT_FALSE(a->GetSkins().empty());
    EXPECT_EQ(meshes[0].iVertexCount, int32_t(a->GetSkins()[0]->GetVertices().size()));
    EXPECT_EQ(meshes[0].pVertices, reinterpret_cast<const uint8_t*>(a->GetSkins()[0]->GetVertices().data()));
    ASSERT_FALSE(meshes[0].vecSubsets.empty());
    for (uint16_t index : meshes[0].vecSubsets[0]) EXPECT_LT(index, meshes[0].iVertexCount);
}

TEST_F(TreeWorld, NormalizeNormalsOnlyForARealScale) {
    QV_ActorInstance* a = Make();
    const struct {
        float scale;
        const char* want;
    } cases[] = {{1.02f, "22 1"}, {1.005f, "22 0"}, {0.9f, "22 1"}};
    for (const auto& c : cases) {
        a->SetScale(1, c.scale, 1);
        world->device.ClearCalls();
        a->RenderStatic(&world->device, 2);
        std::string normalize;
        for (const auto& call : world->device.CallsNamed("SetRenderState")) {
            if (call.args.rfind("22 ", 0) == 0) normalize = call.args;
        }
        EXPECT_EQ(normalize, c.want) << c.scale;
    }
    world->engine.m_bRender = false;
    world->device.ClearCalls();
    a->Render(&world->device, 3);
    EXPECT_TRUE(world->device.GetCalls().empty());
}

TEST_F(TreeWorld, SkinListEditsAndVertexColours) {
    QV_ActorInstance* a = Make();
    EXPECT_FALSE(a->RemoveSkin("cape"));
    EXPECT_EQ(a->GetSkins().size(), 1u);
    EXPECT_EQ(a->FindSkinInstance("body"), a->GetSkins()[0]);
    EXPECT_EQ(a->FindSkinInstance("Body"), nullptr);

    std::vector<uint32_t> colours(3, 0xFF102030);
    EXPECT_FALSE(a->SetVertexColors(&colours));
    EXPECT_TRUE(log.Contains("SetVC Error: obj = ,ver = 4,vc = 3\n"));
    EXPECT_FALSE(a->GetSkins()[0]->HasColorSource());
    colours.push_back(0xFF405060);
    {
        std::vector<uint32_t> shortLived = colours;
        EXPECT_TRUE(a->SetVertexColors(&shortLived));
    }   // the caller's list is gone: the instance kept its own copy
    ASSERT_TRUE(a->GetSkins()[0]->HasColorSource());
    // The static skin's kept bytes took the colour layout (36 bytes a record).
    EXPECT_EQ(a->GetSkins()[0]->GetStaticVertexBytes().size(), 36u * 5u);
    world->device.ClearCalls();
    a->Render(&world->device, 3);
    EXPECT_EQ(world->device.CallsNamed("ApplyVertexFormat").back().args, "29");

    // A second skin joins: the colours no longer fit and are dropped.
    QV_VaSkin* cape = MakeQuadSkin("cape", {"plain"}, 0);
    cape->m_byOrigin = QV_ObjectData::ORIGIN_EMBEDDED;
    actor->m_vecSkins.push_back(cape);
    actor->NotifyInstances(1, 1);
    ASSERT_EQ(a->GetSkins().size(), 2u);
    EXPECT_FALSE(a->GetSkins()[0]->HasColorSource());
    EXPECT_EQ(a->GetSkins()[0]->GetStaticVertexBytes().size(), 32u * 5u);
    EXPECT_TRUE(a->GetVertexColors().empty());
    // Code 2 removes the skin instance at that position.
    actor->NotifyInstances(2, 1);
    EXPECT_EQ(a->GetSkins().size(), 1u);
    actor->NotifyInstances(2, 7);   // beyond the list: nothing
    EXPECT_EQ(a->GetSkins().size(), 1u);
    EXPECT_TRUE(a->IsFinished());   // no effects: finished at once
}

TEST_F(TreeWorld, CreateWithoutActorFailsAndEffectsThatCannotBeMadeAreSkipped) {
    QV_ActorInstance bare;
    EXPECT_FALSE(bare.Create(&world->device, nullptr));
    auto* blur = new QV_EffectBlur();
    blur->m_byOrigin = QV_ObjectData::ORIGIN_EMBEDDED;
    actor->m_vecEffects.push_back(blur);
    // An effect class the actor system has no instance class for.
    struct Unmade final : QV_Effect {
        void SerializeMembers(QvActorIo&) override {}
        void CopyMembers(const QV_Effect&) override {}
    };
    auto* unmade = new Unmade();
    unmade->m_byOrigin = QV_ObjectData::ORIGIN_EMBEDDED;
    actor->m_vecEffects.push_back(unmade);
    QV_ActorInstance* a = Make();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetEffects().size(), 1u);
    EXPECT_EQ(a->GetEffects()[0]->m_pEffect, blur);
    EXPECT_TRUE(log.Contains("QV_ActorInstance::Create: create effect failed\n"));
    a->Start();
    world->engine.Update(20);
    EXPECT_EQ(a->IsFinished(), a->GetEffects()[0]->IsFinished());
    world->engine.Update(15000);
    EXPECT_TRUE(a->IsFinished());   // past the time-out whatever the effects say
    EXPECT_EQ(a->GetBones().size(), 2u);
    EXPECT_FLOAT_EQ(a->GetBones()[1].second.Get(3, 0), 2.0f);
}

// Particle and ghost actors come from the pool by name, are advanced by the
// engine and go back on release; a handle whose instance the engine released
// first (shutdown order) answers as a finished actor and is only deleted.
TEST_F(TreeWorld, EffectActorsComeFromThePoolAndOutliveTheirInstance) {
    MemoryFiles files;
    files.files["actors\\spark.qva"] = qvWriteObjectDataToMemory(*actor);
    world->engine.AddSearchPath("actors\\", QvEngineActor::KIND_ACTOR);
    QV_ActorInstance* owner = Make();
    EXPECT_EQ(owner->CreateEffectActor("nothing", &world->device), nullptr);
    EXPECT_TRUE(log.Contains("effect actor 'nothing' cannot be made\n"));

    QV_EffectActor* spark = owner->CreateEffectActor("spark", &world->device);
    ASSERT_NE(spark, nullptr);
    QV_ActorInstance* made = Active()->GetFirstChild();
    ASSERT_NE(made, owner);
    QvMatrix16 place;
    place.SetIdentity();
    place.m[12] = 40.0f;
    spark->SetTransform(place);
    spark->SetAlpha(0.5f);
    EXPECT_FALSE(spark->HasCurrentPose());
    world->engine.Update(10);
    EXPECT_NEAR(made->GetWorldMatrix().Get(3, 0), 40.0f + actor->m_vOffset.x, 1e-4f);
    owner->ReleaseEffectActor(spark);
    EXPECT_EQ(world->engine.GetIdleCount(), 1u);   // the pooled actor went back

    QV_EffectActor* ghost = owner->CreateEffectActor("spark", &world->device);
    ASSERT_NE(ghost, nullptr);
    world->engine.ReleaseInstance(Active()->GetFirstChild());
    EXPECT_TRUE(ghost->IsFinished());
    ghost->SetFrame(2.0f);
    ghost->Render(&world->device, 3);
    owner->ReleaseEffectActor(ghost);
}

// Skins added by name come from the pool and go back to it; embedded skins
// are removed by their own name.
TEST_F(TreeWorld, AddAndRemoveSkinsThroughThePool) {
    MemoryFiles files;
    {
        std::unique_ptr<QV_VaSkin> cape(MakeQuadSkin("mantle", {"plain"}, 0));
        files.files["skins\\cape.qvs"] = qvWriteObjectDataToMemory(*cape);
    }
    world->engine.AddSearchPath("skins\\", QvEngineActor::KIND_SKIN);
    QV_ActorInstance* a = Make();
    EXPECT_FALSE(a->AddSkin("hat"));
    ASSERT_TRUE(a->AddSkin("cape"));
    ASSERT_EQ(a->GetSkins().size(), 2u);
    QV_Skin* pooled = a->GetSkins()[1]->GetSkin();
    EXPECT_EQ(pooled->m_strPoolKey, "cape.qvs");
    EXPECT_EQ(pooled->m_iRefCount, 1);
    EXPECT_FALSE(a->RemoveSkin("mantle"));   // pooled: matched by its key, not its name
    EXPECT_TRUE(a->RemoveSkin("cape"));
    EXPECT_EQ(world->engine.GetIdleCount(), 1u);
    EXPECT_TRUE(a->RemoveSkin("body"));      // embedded: matched by its name
    EXPECT_TRUE(a->GetSkins().empty());
}

// Bodies of three frames that wear one skin file: bone 1 "hand" stands at
// (x + frame, y, 0); a body with a hat has bone 2 "hat" at (0, 0, 10 + frame).
struct SBody {
    float x = 0, y = 0;
    bool hat = false;
};

std::unique_ptr<QV_Actor> MakeBody(const SBody& shape) {
    auto actor = std::make_unique<QV_Actor>();
    actor->m_iFrameCount = 3;
    actor->m_vecBones.resize(shape.hat ? 3 : 2);
    actor->m_vecBones[0].m_strName = "root";
    for (size_t b = 1; b < actor->m_vecBones.size(); ++b) {
        SBone& bone = actor->m_vecBones[b];
        bone.m_strName = b == 1 ? "hand" : "hat";
        bone.m_strParent = "root";
        bone.m_byHasFrames = 1;
        for (int f = 0; f < 3; ++f) {
            QvMatrix12 m;
            m.SetIdentity();
            if (b == 1) {
                m.Set(3, 0, shape.x + float(f));
                m.Set(3, 1, shape.y);
            } else {
                m.Set(3, 2, 10.0f + float(f));
            }
            bone.m_vecFrames.push_back(m);
        }
    }
    (void)actor->Build();
    actor->m_byOrigin = QV_ObjectData::ORIGIN_UNPOOLED;
    return actor;
}

// The skin file "robe": vertex 0 hangs from the hand alone at (1, 0, 0);
// vertex 1 half from the hand at (0, 1, 0), half from the hat at (0, 0, 1).
std::vector<uint8_t> RobeFile() {
    QV_SkelSkin robe;
    robe.m_strName = "robe";
    auto influence = [](uint8_t bone, float weight, const QvVector3& at) {
        SBoneInfluence i;
        i.m_byBone = bone;
        i.m_fWeight = weight;
        i.m_vPosition = at;
        return i;
    };
    robe.m_vecVertices.resize(2);
    robe.m_vecVertices[0].m_vecInfluences = {influence(1, 1.0f, {1, 0, 0})};
    robe.m_vecVertices[1].m_vecInfluences = {influence(1, 0.5f, {0, 1, 0}), influence(2, 0.5f, {0, 0, 1})};
    SSkinSubset subset;
    subset.m_vecIndices = {0, 1, 0};
    robe.m_vecSubsets.push_back(subset);
    return qvWriteObjectDataToMemory(robe);
}

// Where the robe's vertices lie on that body at that frame: on a body
// without a hat, vertex 1 keeps its hand influence alone, which places it
// whole.
std::vector<QvVector3> RobeOn(const SBody& body, float frame) {
    const QvVector3 hand(body.x + frame, body.y, 0);
    const QvVector3 hat(0, 0, 10 + frame);
    const QvVector3 v0 = QvVector3(1, 0, 0) + hand;
    const QvVector3 v1 = body.hat ? (QvVector3(0, 1, 0) + hand) * 0.5f + (QvVector3(0, 0, 1) + hat) * 0.5f
                                  : QvVector3(0, 1, 0) + hand;
    return {v0, v1};
}

struct WearerWorld : ::testing::Test {
    void SetUp() override {
        files.files["skins\\robe.qvs"] = RobeFile();
        world.engine.AddSearchPath("skins\\", QvEngineActor::KIND_SKIN);
    }
    // A wearer of the body, posed at the frame by the next update.
    QV_ActorInstance* Wear(QV_Actor& body, float frame) {
        QV_ActorInstance* wearer = world.Instance(body);
        EXPECT_TRUE(wearer->AddSkin("robe"));
        wearer->SetFrame(frame);
        return wearer;
    }
    static QV_SkinInstance* Robe(QV_ActorInstance* wearer) { return wearer->GetSkins().back(); }
    void ExpectOn(QV_ActorInstance* wearer, const SBody& body, float frame) {
        const std::vector<SSkinVertex>& got = Robe(wearer)->GetVertices();
        const std::vector<QvVector3> want = RobeOn(body, frame);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(got[k].m_vPosition.x, want[k].x, 1e-5f);
            EXPECT_NEAR(got[k].m_vPosition.y, want[k].y, 1e-5f);
            EXPECT_NEAR(got[k].m_vPosition.z, want[k].z, 1e-5f);
        }
    }
    qv_test::ScopedLogCapture log;
    MemoryFiles files;
    // A plain body and one with a hat; they outlive their wearers.
    const SBody plainShape{2, 0, false}, hattedShape{0, 5, true};
    std::unique_ptr<QV_Actor> plain = MakeBody(plainShape), hatted = MakeBody(hattedShape);
    InstanceWorld world;
};

// One skin file worn by two bodies, two wearers each at their own frames:
// every wearer's skin follows its own body's bones at its own frame. The
// first body links the pooled skin (and loses the hat influence it cannot
// bind); the second body's wearers share one copy bound to their bones,
// hat included, which goes when the last of them takes the skin off.
TEST_F(WearerWorld, EachWearerDeformsTheSkinWithItsOwnBody) {
    const struct {
        const char* what;
        QV_Actor* body;
        SBody shape;
        float frame;
    } cases[] = {
        {"first wearer of the plain body", plain.get(), plainShape, 0.0f},
        {"first wearer of the hatted body", hatted.get(), hattedShape, 1.0f},
        {"second wearer of the plain body", plain.get(), plainShape, 2.0f},
        {"second wearer of the hatted body", hatted.get(), hattedShape, 2.0f},
    };
    std::vector<QV_ActorInstance*> wearers;
    for (const auto& c : cases) wearers.push_back(Wear(*c.body, c.frame));
    world.engine.Update(0);
    for (size_t i = 0; i < wearers.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        ExpectOn(wearers[i], cases[i].shape, cases[i].frame);
    }
    EXPECT_FALSE(log.Contains("multi link actor error")) << log.Text();

    auto* pooled = dynamic_cast<QV_SkelSkin*>(Robe(wearers[0])->GetSkin());
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(pooled->m_iRefCount, 4);
    EXPECT_EQ(Robe(wearers[0])->GetBodySkin(), pooled);
    EXPECT_EQ(Robe(wearers[2])->GetBodySkin(), pooled);
    EXPECT_NE(Robe(wearers[1])->GetBodySkin(), pooled);
    EXPECT_EQ(Robe(wearers[1])->GetBodySkin(), Robe(wearers[3])->GetBodySkin());
    EXPECT_EQ(pooled->GetBodySkinCount(), 1u);

    // Poses change per wearer: a later frame moves each skin with its body.
    wearers[1]->SetFrame(0.0f);
    wearers[2]->SetFrame(1.0f);
    world.engine.Update(0);
    ExpectOn(wearers[1], hattedShape, 0.0f);
    ExpectOn(wearers[2], plainShape, 1.0f);
    ExpectOn(wearers[3], hattedShape, 2.0f);

    EXPECT_TRUE(wearers[1]->RemoveSkin("robe"));
    EXPECT_EQ(pooled->GetBodySkinCount(), 1u);   // still worn by the other hatted wearer
    world.engine.Update(0);
    ExpectOn(wearers[3], hattedShape, 2.0f);
    EXPECT_TRUE(wearers[3]->RemoveSkin("robe"));
    EXPECT_EQ(pooled->GetBodySkinCount(), 0u);
    EXPECT_EQ(pooled->m_iRefCount, 2);
}

// A wearer nobody sees takes its poses without being skinned, while its
// bones (which what hangs on them reads) follow every pose; once in view it
// is drawn in the pose of its own last frame, not in the pose the body's
// shared bones were left in by a wearer updated after it. Reading the
// vertices skins a waiting pose too.
TEST_F(WearerWorld, AWearerOutOfViewIsSkinnedOnlyWhenSeenOrRead) {
    // The later made is updated first: "other" leaves the body's bones at its frame.
    QV_ActorInstance* other = Wear(*plain, 0.0f);
    QV_ActorInstance* unseen = Wear(*plain, 1.0f);
    QV_ActorInstance* ring = world.Instance(*plain);
    ASSERT_TRUE(ring->AttachTo(unseen, "hand"));
    ring->SetFrame(0.0f);
    QvMatrix16 identity;
    identity.SetIdentity();
    // With these the view holds |x|, |y| up to about 1: the robe (x from 2
    // on) lies beyond its right side; a projection shrinking by 10 brings it in.
    QvMatrix16 wide = identity;
    wide.Set(0, 0, 0.1f);
    wide.Set(1, 1, 0.1f);
    world.device.SetTransform(qv_graph::QVGTS_VIEW, &identity);
    world.device.SetTransform(qv_graph::QVGTS_PROJECTION, &identity);
    for (float frame : {1.0f, 2.0f}) {
        SCOPED_TRACE(frame);
        unseen->SetFrame(frame);
        other->SetFrame(frame - 1.0f);
        world.engine.Update(0);
        EXPECT_TRUE(Robe(unseen)->IsSkinPending());
        const int32_t skinned = qvActorStatistics().m_iSkeletonVertices;
        unseen->Render(&world.device, 3);
        EXPECT_TRUE(Robe(unseen)->IsSkinPending());
        EXPECT_EQ(qvActorStatistics().m_iSkeletonVertices, skinned);
        // What hangs on the hand follows it out of view.
        EXPECT_NEAR(ring->GetWorldMatrix().Get(3, 0), plainShape.x + frame, 1e-5f);
    }
    world.device.SetTransform(qv_graph::QVGTS_PROJECTION, &wide);
    const int32_t skinned = qvActorStatistics().m_iSkeletonVertices;
    unseen->Render(&world.device, 3);
    EXPECT_FALSE(Robe(unseen)->IsSkinPending());
    EXPECT_EQ(qvActorStatistics().m_iSkeletonVertices, skinned + 2);
    ExpectOn(unseen, plainShape, 2.0f);

    // Out of view again: the next pose waits until the vertices are read.
    world.device.SetTransform(qv_graph::QVGTS_PROJECTION, &identity);
    unseen->SetFrame(1.0f);
    world.engine.Update(0);
    unseen->Render(&world.device, 3);
    ASSERT_TRUE(Robe(unseen)->IsSkinPending());
    ExpectOn(unseen, plainShape, 1.0f);
    EXPECT_FALSE(Robe(unseen)->IsSkinPending());
    ExpectOn(other, plainShape, 1.0f);
}

// An update leaves the skeleton of a wearer nobody reads unevaluated; every
// reader of its bones or vertices then gets the pose of its last update, the
// same as a wearer read after every update (whose reads evaluate at once).
// A later update before any read replaces the waiting frame.
TEST_F(WearerWorld, BonesNobodyReadsWaitAndEveryReaderGetsTheCurrentPose) {
    QvMatrix16 identity;
    identity.SetIdentity();
    QvMatrix16 wide = identity;   // the robe in view (see the test above)
    wide.Set(0, 0, 0.1f);
    wide.Set(1, 1, 0.1f);
    struct Reader {
        const char* what;
        // Reads the wearer as its kind of reader does; returns the hand's x it saw.
        std::function<float(WearerWorld&, QV_ActorInstance*)> read;
    };
    const Reader readers[] = {
        {"the bone list", [](WearerWorld&, QV_ActorInstance* w) { return w->GetBones()[1].second.Get(3, 0); }},
        {"a bone found by name", [](WearerWorld&, QV_ActorInstance* w) { return w->FindBoneMatrix("hand")->Get(3, 0); }},
        {"the skin's vertices",
         [](WearerWorld&, QV_ActorInstance* w) { return Robe(w)->GetVertices()[0].m_vPosition.x - 1.0f; }},
        {"a ray (picking)",
         [](WearerWorld&, QV_ActorInstance* w) {
             std::vector<SEffectMesh> meshes;
             w->GetSkinMeshes(meshes);
             const auto* v = reinterpret_cast<const float*>(meshes.at(0).pVertices);
             return v[0] - 1.0f;
         }},
        {"drawing in view",
         [](WearerWorld& t, QV_ActorInstance* w) {
             const int32_t skinned = qvActorStatistics().m_iSkeletonVertices;
             w->Render(&t.world.device, 3);
             EXPECT_EQ(qvActorStatistics().m_iSkeletonVertices, skinned + 2) << "drawn without being skinned";
             EXPECT_FALSE(w->IsPosePending());
             return Robe(w)->GetVertices()[0].m_vPosition.x - 1.0f;
         }},
        {"a child hung on the hand",
         [](WearerWorld& t, QV_ActorInstance* w) {
             QV_ActorInstance* ring = t.world.Instance(*t.plain);
             EXPECT_TRUE(ring->AttachTo(w, "hand"));
             ring->UpdateTransform();
             return ring->GetWorldMatrix().Get(3, 0);
         }},
    };
    world.device.SetTransform(qv_graph::QVGTS_VIEW, &identity);
    world.device.SetTransform(qv_graph::QVGTS_PROJECTION, &wide);
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.what);
        QV_ActorInstance* watched = Wear(*plain, 0.0f);
        QV_ActorInstance* unread = Wear(*plain, 0.0f);
        for (float frame : {1.0f, 2.0f, 1.0f}) {
            watched->SetFrame(frame);
            unread->SetFrame(frame);
            world.engine.Update(0);   // counts from 0 again
            EXPECT_EQ(qvActorStatistics().m_iSkeletonBones, 0) << "a skeleton evaluated with nobody reading";
            EXPECT_TRUE(unread->IsPosePending());
            EXPECT_TRUE(Robe(unread)->IsSkinPending());
            EXPECT_EQ(unread->GetLastBoneFrame(), int32_t(frame));   // the frame itself is taken at once
            EXPECT_NEAR(watched->GetBones()[1].second.Get(3, 0), plainShape.x + frame, 1e-6f);
            // Only the watched wearer's skeleton was evaluated (its two bones).
            EXPECT_EQ(qvActorStatistics().m_iSkeletonBones, 2);
        }
        EXPECT_NEAR(reader.read(*this, unread), plainShape.x + 1.0f, 1e-5f);
        EXPECT_FALSE(unread->IsPosePending());
        for (size_t b = 0; b < unread->GetBones().size(); ++b) {
            for (int k = 0; k < 12; ++k)
                EXPECT_EQ(unread->GetBones()[b].second.m[k], watched->GetBones()[b].second.m[k]) << b << ' ' << k;
        }
        ExpectOn(unread, plainShape, 1.0f);
        world.engine.ReleaseInstance(watched);
        world.engine.ReleaseInstance(unread);
    }
}

// Drawing a wearer whose skin is out of view in every frame of its body
// leaves its pose waiting (no skeleton evaluated for it); once the view
// reaches the skin in some frame, the draw takes the pose and skins it.
TEST_F(WearerWorld, ADrawOutOfViewInEveryFrameLeavesThePoseWaiting) {
    QV_ActorInstance* unseen = Wear(*plain, 1.0f);
    QvMatrix16 identity;
    identity.SetIdentity();
    QvMatrix16 wide = identity;
    wide.Set(0, 0, 0.1f);
    wide.Set(1, 1, 0.1f);
    world.device.SetTransform(qv_graph::QVGTS_VIEW, &identity);
    world.device.SetTransform(qv_graph::QVGTS_PROJECTION, &identity);   // the robe (x 3 to 5 in any frame) is out
    QvVector3 lo, hi;
    auto* body = dynamic_cast<QV_SkelSkin*>(Robe(unseen)->GetBodySkin());
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->BoundAnyFrame(lo, hi));
    EXPECT_LE(lo.x, 3.0f);
    EXPECT_GE(hi.x, 5.0f);
    for (int step = 0; step < 2; ++step) {
        world.engine.Update(0);
        unseen->Render(&world.device, 3);
        EXPECT_TRUE(unseen->IsPosePending());
        EXPECT_EQ(qvActorStatistics().m_iSkeletonBones, 0);
    }
    world.device.SetTransform(qv_graph::QVGTS_PROJECTION, &wide);
    unseen->Render(&world.device, 3);
    EXPECT_FALSE(unseen->IsPosePending());
    EXPECT_FALSE(Robe(unseen)->IsSkinPending());
    ExpectOn(unseen, plainShape, 1.0f);
}

// A pointer to a moving bone (an effect's anchor) is read later without
// asking, so an instance that handed one out is posed in every update; an
// anchor at the fixed entry 0 (a creature's blob shadow at its root) reads
// no pose and leaves the bones waiting, as does a child hung there.
TEST_F(WearerWorld, AnAnchoredInstanceIsPosedInEveryUpdate) {
    QV_ActorInstance* anchored = Wear(*plain, 0.0f);
    QV_ActorInstance* rooted = Wear(*plain, 0.0f);
    const QvMatrix12* hand = anchored->FindBoneMatrix("hand");
    ASSERT_NE(hand, nullptr);
    const QvMatrix12* root = rooted->FindBoneMatrix("root");
    ASSERT_NE(root, nullptr);
    QV_ActorInstance* shadow = world.Instance(*plain);
    ASSERT_TRUE(shadow->AttachTo(rooted, "root"));
    for (float frame : {1.0f, 2.0f}) {
        SCOPED_TRACE(frame);
        anchored->SetFrame(frame);
        rooted->SetFrame(frame);
        world.engine.Update(0);
        EXPECT_FALSE(anchored->IsPosePending());
        EXPECT_NEAR(hand->Get(3, 0), plainShape.x + frame, 1e-6f);
        EXPECT_TRUE(rooted->IsPosePending());
        QvMatrix12 identity;
        identity.SetIdentity();
        for (int k = 0; k < 12; ++k) EXPECT_EQ(root->m[k], identity.m[k]) << k;
    }
    ExpectOn(rooted, plainShape, 2.0f);
}

// A skin put on a wearer whose frame stands still (no pose plays) takes the
// wearer's pose at the next update instead of staying unposed.
TEST_F(WearerWorld, ASkinPutOnAStillWearerTakesItsPose) {
    QV_ActorInstance* wearer = world.Instance(*plain);
    wearer->SetFrame(2.0f);
    world.engine.Update(0);
    ASSERT_EQ(wearer->GetLastBoneFrame(), 2);
    ASSERT_TRUE(wearer->AddSkin("robe"));
    world.engine.Update(0);
    ExpectOn(wearer, plainShape, 2.0f);
}

}  // namespace
