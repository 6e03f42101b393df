/*
 * Checks engine-backed UI models against a running actor engine, sample actors on disk and a null
 * graphics device. The fixture starts the engine and lends the factory its path list; the tests
 * then load models by name, count the engine's active instances and the factory's live models, and
 * release what they hold. A last test works without the fixture and makes models through the class
 * registry.
 */
#include "qvui_model_qvimpl.h"

#include "qv_actor_instance.h"
#include "qv_engine_actor.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_object.h"
#include "qv_test_log.h"
#include "qvg_device_null.h"
#include "qvui_draw_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ui_test {
namespace {

using namespace ui;
using qv_base::QvEngineActor;

// The actor engine over the sample data on disk; actors are searched for in data/.
struct Models : ::testing::Test {
    void SetUp() override {
        // The file system is global to the process, so the former one is kept and put back in
        // TearDown.
        previousFiles = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        device.SetTextureManager(std::make_unique<NamedTextures>());
        ASSERT_TRUE(engine.Init(nullptr));
        engine.AddSearchPath(QV_DATA_DIR "/", QvEngineActor::KIND_ACTOR);
        // The factory keeps the address, so a test that assigns `paths` later changes the search
        // without another call.
        factory.SetSearchPaths(&paths);
    }
    void TearDown() override {
        engine.Shutdown();
        qv_base::qvSetEngineFileSystem(previousFiles);
    }
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    qv_base::QvFile* previousFiles = nullptr;
    qv_graph::QvgDeviceNull device;
    QvEngineActor engine;
    std::vector<std::string> paths;
    // Declared last and so destroyed first, while the device it refers to still exists.
    QvUiModelFactoryImpl_Qv factory{device};
};

// Counts the children of the engine's active root; a missing root counts as 0.
size_t ActiveInstances(const QvEngineActor& engine) {
    return engine.GetActiveRoot() ? size_t(engine.GetActiveRoot()->GetChildCount()) : 0;
}

// The plain name and "nothing/hero" fail before "actor/hero" loads, which is why the model's name
// carries the path.
TEST_F(Models, LoadModelSearchesThePathsAndReleasesTheActorOnce) {
    paths = {"nothing/", "actor/"};
    IUiModel* model = factory.LoadModel("hero");
    ASSERT_NE(model, nullptr) << log.Text();
    EXPECT_EQ(model->GetName(), "actor/hero");
    EXPECT_EQ(model->GetRefCount(), 1);
    EXPECT_TRUE(factory.IsLive(model));
    auto* engineModel = static_cast<QvUiModelImpl_Qv*>(model);
    ASSERT_NE(engineModel->GetActorInstance(), nullptr);
    EXPECT_EQ(ActiveInstances(engine), 1u);
    EXPECT_TRUE(model->PlayPose("walk"));
    EXPECT_FALSE(model->PlayPose("no such pose"));

    // A second load replaces the first instance rather than leaking it.
    EXPECT_TRUE(model->Load("actor/hero"));
    // Still 1, not 2: Load gave the first instance back after building the second.
    EXPECT_EQ(ActiveInstances(engine), 1u);

    model->Release();   // the last reference: the instance goes back to the engine once
    EXPECT_EQ(ActiveInstances(engine), 0u);
    EXPECT_EQ(factory.GetLiveCount(), 0u);
}

TEST_F(Models, AnEmptyNameGivesAModelWithoutAnActorAndNothingLoadsNull) {
    IUiModel* empty = factory.LoadModel("");
    ASSERT_NE(empty, nullptr);
    // An empty name skips Load entirely, yet the model is registered and counts as live.
    EXPECT_EQ(static_cast<QvUiModelImpl_Qv*>(empty)->GetActorInstance(), nullptr);
    EXPECT_FALSE(empty->PlayPose("walk"));
    EXPECT_EQ(factory.GetLiveCount(), 1u);

    paths = {"nothing/"};
    EXPECT_EQ(factory.LoadModel("hero"), nullptr);
    EXPECT_EQ(factory.LoadModel("../actor/hero"), nullptr);   // names never leave the search directories
    // The 1 is the empty model: the failed ones were released before LoadModel reached the
    // registration.
    EXPECT_EQ(factory.GetLiveCount(), 1u);
    empty->Release();
    EXPECT_EQ(factory.GetLiveCount(), 0u);
    IUiModel* loose = factory.CreateModel();   // never registered
    factory.UnregisterModel(loose);             // not live: nothing happens
    factory.UnregisterModel(nullptr);
    // The count starts at 0 and the destructor is protected, so a reference is taken and dropped
    // to delete the model.
    loose->AddRef();
    loose->Release();
    EXPECT_EQ(factory.GetLiveCount(), 0u);
}

// An empty name is enough here, since placement, opacity and camera are set when the model is
// constructed and need no actor.
TEST_F(Models, PlacementDefaultsAndAlphaLimits) {
    IUiModel* model = factory.LoadModel("");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetScale().x, 1.0f);
    EXPECT_EQ(model->GetScale().z, 1.0f);
    EXPECT_EQ(model->GetOffset().y, 0.0f);
    EXPECT_EQ(model->GetPoseSpeed(), 1.0);
    // The inputs lie above, below and inside the range; the results are exact in binary, so they
    // can be compared with EXPECT_EQ.
    for (auto [in, out] : {std::pair{1.5, 1.0}, {-1.0, 0.0}, {0.25, 0.25}}) {
        model->SetAlpha(in);
        EXPECT_EQ(model->GetAlpha(), out) << in;
    }
    // The camera of a factory model: 45 degrees, 4/3, looking down -y at the origin.
    const qv_base::QvCamera* camera = static_cast<QvUiModelImpl_Qv*>(model)->GetCamera();
    EXPECT_NEAR(camera->GetFovY(), 0.785398, 1e-5);
    EXPECT_NEAR(camera->GetAspect(), 4.0 / 3.0, 1e-6);
    EXPECT_EQ(camera->GetNear(), 3.0f);
    EXPECT_EQ(camera->GetFar(), 5000.0f);
    EXPECT_EQ(camera->GetEye().y, 60.0f);
    model->Release();
}

// Without the fixture this test has to start and stop the object system itself. The abstract base
// is known to the registry macros but answers null, while the concrete class is made with its
// default constructor and therefore has no device.
TEST(UiModelClasses, CreatedByNameOnlyWhereConcrete) {
    qv_base::qvObjectSystemInit();
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("IUiModel"), nullptr);
    qv_base::QvObject* made = qv_base::QvClassType::CreateObjectByName("QvUiModelImpl_Qv");
    auto* model = dynamic_cast<QvUiModelImpl_Qv*>(made);
    ASSERT_NE(model, nullptr);
    model->AddRef();
    EXPECT_EQ(model->GetDevice(), nullptr);
    // Load returns at its first check, before it would look for a device.
    EXPECT_FALSE(model->Load("hero"));   // no actor engine running
    model->Release();
    qv_base::qvObjectSystemShutdown();
}

}  // namespace
}  // namespace ui_test
