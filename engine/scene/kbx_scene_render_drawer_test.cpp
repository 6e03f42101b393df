// The drawing half's own work: the terrain pixel shader it makes and gives
// back, and the see-through test against a model's camera-collision part.
#include "kbx_obj_kinds.h"
#include "kbx_scene_graph.h"
#include "kbx_scene_render_drawer.h"
#include "qv_actor_inst_test_util.h"
#include "qv_test_log.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using qv_base::QvVector3;

namespace {

// A device that makes the program gets it kept for the two-stage layers and
// deleted at shut-down; one that cannot leaves the fixed pipeline (0) and
// nothing to delete.
TEST(KbxSceneRenderDrawer, TerrainPixelShaderIsMadeAndGivenBack) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers);
        qv_test::ScopedLogCapture capture;
        qv_graph::QvgDeviceNull device;
        device.SetAnswer(answers);
        KbxSceneGraph graph;
        KbxSceneRenderDrawer drawer;
        ASSERT_TRUE(drawer.Init(graph, device));
        const auto made = device.CallsNamed("CreatePixelShader");
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].args, std::to_string(std::char_traits<char>::length(KBX_TERRAIN_PIXEL_SHADER)));
        const uint32_t shader = drawer.Passes().Settings().m_dwPixelShader;
        EXPECT_EQ(shader != 0, answers);
        // A pass keeps the handle (the settings are synced from the graph).
        drawer.SyncSettings(graph, &device);
        EXPECT_EQ(drawer.Passes().Settings().m_dwPixelShader, shader);

        drawer.Shutdown(graph, &device);
        const auto deleted = device.CallsNamed("DeletePixelShader");
        if (answers) {
            ASSERT_EQ(deleted.size(), 1u);
            EXPECT_EQ(deleted[0].args, std::to_string(shader));
        } else {
            EXPECT_TRUE(deleted.empty());
        }
        EXPECT_EQ(drawer.Passes().Settings().m_dwPixelShader, 0u);
    }
}

// A destroyed device takes the program with it; the next pass makes it again
// on the device it is given, once, and shut-down deletes each handle once.
TEST(KbxSceneRenderDrawer, DeviceDestructionRemakesTheShaderAtTheNextPass) {
    qv_test::ScopedLogCapture capture;
    qv_graph::QvgDeviceNull device;
    KbxSceneGraph graph;
    KbxSceneRenderDrawer drawer;
    ASSERT_TRUE(drawer.Init(graph, device));
    const uint32_t first = drawer.Passes().Settings().m_dwPixelShader;
    ASSERT_NE(first, 0u);
    drawer.OnDeviceDestroy(graph);
    EXPECT_EQ(drawer.Passes().Settings().m_dwPixelShader, 0u);
    EXPECT_EQ(device.CallsNamed("DeletePixelShader").size(), 1u);

    EXPECT_TRUE(drawer.RenderPass(graph, nullptr, &device, 0, 0));
    EXPECT_TRUE(drawer.RenderPass(graph, nullptr, &device, 0, 0));
    EXPECT_EQ(device.CallsNamed("CreatePixelShader").size(), 2u);
    const uint32_t second = drawer.Passes().Settings().m_dwPixelShader;
    EXPECT_NE(second, 0u);
    drawer.Shutdown(graph, &device);
    const auto deleted = device.CallsNamed("DeletePixelShader");
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[0].args, std::to_string(first));
    EXPECT_EQ(deleted[1].args, std::to_string(second));
}

// A device that cannot make the program is not asked again every pass.
TEST(KbxSceneRenderDrawer, RefusedShaderIsNotAskedForEveryPass) {
    qv_test::ScopedLogCapture capture;
    qv_graph::QvgDeviceNull device;
    device.SetAnswer(false);
    KbxSceneGraph graph;
    KbxSceneRenderDrawer drawer;
    ASSERT_TRUE(drawer.Init(graph, device));
    (void)drawer.RenderPass(graph, nullptr, &device, 0, 0);
    (void)drawer.RenderPass(graph, nullptr, &device, 0, 0);
    EXPECT_EQ(device.CallsNamed("CreatePixelShader").size(), 1u);
    drawer.Shutdown(graph, &device);
}

// A model whose actor has a unit quad (z = 0, facing +z) as its skin,
// placed by the actor's world matrix: scale 10, moved to (100, 200, 50).
class CameraCollision : public testing::Test {
protected:
    qv_base::QV_ActorInstance* Place(const char* skinName) {
        actor = qv_actor_test::MakeActor(qv_actor_test::MakeQuadSkin(skinName, {"plain"}, 0));
        qv_base::QV_ActorInstance* instance = world.Instance(*actor);
        if (instance == nullptr) return nullptr;
        instance->SetWorldMatrix(qv_base::QvMatrix16(10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 10, 0, 100, 200, 50, 1));
        model.m_pActor = instance;
        return instance;
    }
    void TearDown() override {
        if (model.m_pActor != nullptr) world.engine.ReleaseInstance(model.m_pActor);
        model.m_pActor = nullptr;
    }

    qv_test::ScopedLogCapture capture;
    qv_actor_test::InstanceWorld world;
    std::unique_ptr<qv_base::QV_Actor> actor;
    KbxObjModel model;
    KbxSceneRenderDrawer drawer;
};

TEST_F(CameraCollision, SegmentMeetsThePlacedPartInWorldUnits) {
    ASSERT_NE(Place("hss_c"), nullptr);
    struct Case {
        const char* what;
        QvVector3 from, to;
        bool hit;
        float distance;
    };
    const Case cases[] = {
        {"down through the front", {105, 205, 100}, {105, 205, 0}, true, 50},
        {"up through the back", {105, 205, 0}, {105, 205, 100}, true, 50},
        {"slanted", {101, 201, 80}, {109, 209, 20}, true, 30.0f * std::sqrt(1.0f + 8.0f * 8.0f * 2.0f / 3600.0f)},
        {"ends short of it", {105, 205, 100}, {105, 205, 60}, false, 0},
        {"beside it", {115, 205, 100}, {115, 205, 0}, false, 0},
        {"where it would be unplaced", {0.5f, 0.5f, 10}, {0.5f, 0.5f, -10}, false, 0},
        {"no length", {105, 205, 50}, {105, 205, 50}, false, 0},
        {"the part behind the start", {105, 205, 40}, {105, 205, 0}, false, 0},
        {"the part behind the start, looking up", {105, 205, 60}, {105, 205, 100}, false, 0},
    };
    for (const Case& c : cases) {
        float distance = -1;
        EXPECT_EQ(drawer.HitCameraCollision(model, c.from, c.to, &distance), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(distance, c.distance, 1e-2f) << c.what;
        }
    }
}

// Only the part named for camera collision counts; a part the load named wins.
TEST_F(CameraCollision, OnlyTheCollisionPartIsHit) {
    const struct {
        const char* name;
        bool hit;
    } names[] = {{"hss_hcw", true}, {"hss_c", true}, {"hss_hw", false}, {"body", false}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        ASSERT_NE(Place(n.name), nullptr);
        float distance = 0;
        EXPECT_EQ(drawer.HitCameraCollision(model, {105, 205, 100}, {105, 205, 0}, &distance), n.hit);
        // Named by the load, any skin instance is the part.
        model.m_pPartCollide = model.m_pActor->GetSkins()[0];
        EXPECT_TRUE(drawer.HitCameraCollision(model, {105, 205, 100}, {105, 205, 0}, &distance));
        model.m_pPartCollide = nullptr;
        TearDown();
    }
    // No actor instance, or not a model: nothing is hit.
    EXPECT_FALSE(drawer.HitCameraCollision(model, {105, 205, 100}, {105, 205, 0}, nullptr));
    KbxObjLight light;
    EXPECT_FALSE(drawer.HitCameraCollision(light, {105, 205, 100}, {105, 205, 0}, nullptr));
}

// A placement that cannot be inverted hits nothing.
TEST_F(CameraCollision, FlatPlacementHitsNothing) {
    qv_base::QV_ActorInstance* instance = Place("hss_c");
    ASSERT_NE(instance, nullptr);
    instance->SetWorldMatrix(qv_base::QvMatrix16(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_FALSE(drawer.HitCameraCollision(model, {0.5f, 0.5f, 10}, {0.5f, 0.5f, -10}, nullptr));
}

}  // namespace
