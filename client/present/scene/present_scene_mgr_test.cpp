// The client's scene engine on the sample world of the data folder: its
// scenes are presentation scenes whose effects are the actor engine's and
// whose ground is the scene's own.
#include "present_engine_ground.h"
#include "present_scene.h"

#include "qv_actor_instance.h"
#include "qv_engine_actor.h"
#include "qv_event_test_util.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_object.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using qv_base::QvEngineActor;

// Runs a CPresentSceneMgr on a real actor engine, with the ANSI file system and a null graphics
// device set as the global ones. SetUp puts the file system in place before either engine starts,
// and TearDown puts the old one back after both have shut down.
struct PresentSceneEngine : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        previousFiles = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        ASSERT_TRUE(actors.Init(nullptr));
        actors.AddSearchPath(QV_DATA_DIR "/actor/", QvEngineActor::KIND_ACTOR);
        ASSERT_TRUE(scenes.Init(nullptr));
        qv_graph::QvgDevice::SetDevice(&device);
    }
    void TearDown() override {
        // The scene is set only by LoadSample, so tests that load nothing skip this part. The
        // blocks are unloaded through the scene's own records, which has to happen before
        // DeleteScene takes the scene away.
        if (scene != nullptr) {
            scene->Shutdown();
            for (int32_t row = 0; row < scene->GetHeight(); ++row)
                for (int32_t column = 0; column < scene->GetWidth(); ++column)
                    if (KbxBlockMap* record = scene->GetBlockMapByIndex(column, row)) record->UnloadBlock();
            scenes.DeleteScene(scene);
        }
        // The global device pointer holds the address of a fixture member, so it is cleared before
        // the fixture is destroyed.
        qv_graph::QvgDevice::SetDevice(nullptr);
        scenes.Shutdown();
        actors.Shutdown();
        qv_base::qvSetEngineFileSystem(previousFiles);
        EventSystemTest::TearDown();
    }
    void LoadSample() {
        KbxScene* loaded = scenes.LoadScene(QV_DATA_DIR "/scene/sample/sample.scn", false, false);
        ASSERT_NE(loaded, nullptr) << logText;
        // LoadScene returns the base type, so the cast is what shows that this manager creates
        // CPresentScene objects.
        scene = dynamic_cast<CPresentScene*>(loaded);
        ASSERT_NE(scene, nullptr) << "the scene engine made another kind of scene";
        scene->SetViewPosition(qv_base::QvVector3(1000.0f, 1000.0f, 0.0f));
    }

    qv_base::QvFile* previousFiles = nullptr;
    qv_graph::QvgDeviceNull device;
    QvEngineActor actors;
    CPresentSceneMgr scenes;
    CPresentScene* scene = nullptr;
};

TEST_F(PresentSceneEngine, TheEngineMakesItByClassNameUnderTheSceneEnginesName) {
    const qv_base::QvClassType* type = qv_base::QvClassType::Find("CPresentSceneMgr");
    ASSERT_NE(type, nullptr);
    // The class is found by its name string, and the object comes back as a QvObject that the test
    // has to delete. Its GetName is a different string from the class name.
    qv_base::QvObject* made = type->CreateObject();
    ASSERT_NE(made, nullptr);
    auto* manager = dynamic_cast<KbxSceneGraphMgr*>(made);
    ASSERT_NE(manager, nullptr);
    EXPECT_STREQ(manager->GetName(), "Kestrilon");
    EXPECT_TRUE(manager->NeedUpdate());
    delete made;
}

TEST_F(PresentSceneEngine, GroundOfTheLoadedBlocksAndNoneOutside) {
    LoadSample();
    CPresentEngineGround ground(*scene);
    struct Case {
        float x, y;
        bool found;
    };
    const Case cases[] = {{1000, 1000, true}, {1500, 700, true}, {-500, -500, false}, {1e7f, 1e7f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // The starting heights all differ, so a query that returned true without writing its
        // result would fail the comparison. Where no ground is found, only the return values are
        // compared.
        float viaAdapter = -1.0f, viaScene = -2.0f;
        EXPECT_EQ(ground.GetGroundHeight(c.x, c.y, &viaAdapter), c.found);
        EXPECT_EQ(scene->GetGroundHeight(c.x, c.y, &viaScene, nullptr, nullptr, true), c.found);
        if (c.found) {
            EXPECT_FLOAT_EQ(viaAdapter, viaScene);
        }
        // The scene's own short query is the same ground.
        float viaPresent = -3.0f;
        EXPECT_EQ(scene->GetGroundHeight(c.x, c.y, &viaPresent), c.found);
        if (c.found) {
            EXPECT_FLOAT_EQ(viaPresent, viaScene);
        }
    }
}

TEST_F(PresentSceneEngine, EffectsAreActorEngineInstancesAndGoWhenFinished) {
    LoadSample();
    // Init gets a non-null CPresent pointer that does not point at a CPresent, so nothing on the
    // path tested here may call through it.
    ASSERT_TRUE(scene->Init(reinterpret_cast<CPresent*>(scene)));
    // The count is taken after the scene has loaded, so the later comparisons hold whatever the
    // load itself put under the active root.
    const size_t before = size_t(actors.GetActiveRoot()->GetChildCount());
    // The sample character has no pose "effect": it stands without one and
    // ends at the next tick, having no effect parts to wait for.
    const int32_t id = scene->AddEffect("hero", false, 1000, 1000, 0, 1000, 1100, 0, false);
    ASSERT_NE(id, 0) << logText;
    EXPECT_EQ(size_t(actors.GetActiveRoot()->GetChildCount()), before + 1);
    // The failed add comes before the final count, which therefore also shows that it left no
    // child under the root.
    EXPECT_EQ(scene->AddEffect("no_such_effect", false, 0, 0, 0, 0, 0, 0, false), 0);
    ASSERT_TRUE(scene->Tick(33, true));
    EXPECT_EQ(scene->GetEffectCount(), 0u);
    EXPECT_EQ(size_t(actors.GetActiveRoot()->GetChildCount()), before);
}

}  // namespace
