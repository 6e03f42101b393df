#include "kbx_block_graph.h"
#include "kbx_model.h"
#include "kbx_obj_kinds.h"
#include "kbx_object_library.h"
#include "kbx_scene_frame.h"
#include "kbx_scene_graph.h"
#include "kbx_scene_render.h"
#include "qv_actor_inst_test_util.h"
#include "qv_file.h"
#include "qv_memory_archive.h"
#include "qv_object.h"
#include "qv_skin_instance.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using qv_base::QV_Actor;
using qv_base::QV_ActorInstance;
using qv_base::QV_Skin;
using qv_base::QV_VaSkin;
using qv_base::QvEngineActor;
using V = qv_base::QvVector3;

// A square of side 2 x half at height z around (cx, 0), facing up, drawn
// with the material "leaf"; extra vertices (unused by the subset) pad it.
QV_VaSkin* Floor(const char* name, float half, float z, float cx = 0.0f, size_t padding = 0) {
    auto* skin = qv_actor_test::MakeQuadSkin(name, {"leaf"}, 0);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int32_t k = 0; k < 4; ++k) {
        skin->m_vecBaseVertices[size_t(k)].m_vPosition = V(cx + corners[k][0] * half, corners[k][1] * half, z);
        skin->m_vecBaseVertices[size_t(k)].m_fU = float(k);
    }
    skin->m_vecBaseVertices.resize(4 + padding, skin->m_vecBaseVertices[0]);
    skin->m_vecSubsets[0].m_vecIndices = {0, 1, 2, 0, 2, 3};
    qv_actor_test::AddMaterial(skin, qv_actor_test::MakeStandard("leaf", 0, 1.0f));
    return skin;
}

// An actor of those skins (the first first) with the test actor's boxes
// (half size (1, 2, 3) at frame 0) and a looping pose "scene".
std::vector<uint8_t> ActorFile(const std::vector<QV_Skin*>& skins) {
    std::unique_ptr<QV_Actor> actor = qv_actor_test::MakeActor(skins.front());
    for (size_t k = 1; k < skins.size(); ++k) {
        skins[k]->m_byOrigin = qv_base::QV_ObjectData::ORIGIN_EMBEDDED;
        actor->m_vecSkins.push_back(skins[k]);
    }
    qv_base::SPose scene;
    scene.m_strName = "scene";
    scene.m_iFirstFrame = 0;
    scene.m_iLastFrame = 2;
    actor->m_mapPoses["scene"] = scene;
    return qv_base::qvWriteObjectDataToMemory(*actor);
}

struct MemoryFiles final : qv_base::QvFile {
    MemoryFiles() : previous(qv_base::qvGetEngineFileSystem()) { qv_base::qvSetEngineFileSystem(this); }
    ~MemoryFiles() override { qv_base::qvSetEngineFileSystem(previous); }
    qv_base::QvArchive* OpenForRead(const char* name, uint32_t) override {
        const auto it = files.find(name != nullptr ? name : "");
        return it == files.end() ? nullptr
                                 : new qv_base::QvMemoryArchive(it->second.data(), int32_t(it->second.size()));
    }
    qv_base::QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }
    qv_base::QvFile* previous;
    std::map<std::string, std::vector<uint8_t>> files;
};

// Keeps the vertex format, the vertices of format 29 (36-byte records), the
// indices and the world matrix of every indexed draw.
struct CapturingDevice final : qv_graph::QvgDeviceNull {
    struct Draw {
        uint32_t format = 0;
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        qv_base::QvMatrix16 world;
    };
    bool DrawIndexPrimitive(int32_t type, const void* vertices, int32_t vertexCount, const uint16_t* indices,
                            int32_t indexCount, int32_t primitives) override {
        Draw draw;
        draw.format = GetVertexFormat();
        const auto* bytes = static_cast<const uint8_t*>(vertices);
        if (draw.format == 29) draw.vertices.assign(bytes, bytes + size_t(vertexCount) * 36);
        draw.indices.assign(indices, indices + indexCount);
        GetTransform(qv_graph::QVGTS_WORLD, &draw.world);
        draws.push_back(std::move(draw));
        return QvgDeviceNull::DrawIndexPrimitive(type, vertices, vertexCount, indices, indexCount, primitives);
    }
    std::vector<Draw> draws;
};

struct MeshVertex {
    float x, y, z, nx, ny, nz;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(MeshVertex) == 36);

MeshVertex VertexAt(const CapturingDevice::Draw& draw, size_t index) {
    MeshVertex out;
    std::memcpy(&out, draw.vertices.data() + index * 36, 36);
    return out;
}

// A flat block (ground at z 80) of a 1 x 1 scene, the actor engine reading
// actors from memory files, and library models placed by matrix.
class KbxSceneModelTest : public testing::Test {
protected:
    void SetUp() override {
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        ASSERT_TRUE(mgr.Init(nullptr));
        world = std::make_unique<qv_actor_test::InstanceWorld>();
        world->engine.AddSearchPath("actors\\", QvEngineActor::KIND_ACTOR);
        device.SetTextureManager(std::make_unique<qv_actor_test::CountingTextures>());
        device.m_Ability.iMaxTextureBlendStages = 8;
        device.m_Ability.iMaxMultiTextures = 8;
        for (int32_t i = 0; i < qv_graph::QVG_MAX_STAGES; ++i) device.m_aStageUsable[i] = 1;
        KbxModelServices& services = KbxGetModelServices();
        services = KbxModelServices{};
        services.m_pDevice = &device;
        services.m_clock = [this] { return now; };
        ASSERT_TRUE(scene.Attach(nullptr));
        ASSERT_TRUE(scene.AllocBlockMaps(1, 1, 0, 0));
        KbxBlockMap* record = scene.GetBlockMapByIndex(0, 0);
        record->m_byId = 1;
        record->m_pBlock = scene.CreateBlock(record);
        block = static_cast<KbxBlockGraph*>(record->m_pBlock);
        (void)block->CreateEmpty(0, 0, 0);
        for (int32_t r = 0; r < KBX_VERTS_PER_SIDE; ++r)
            for (int32_t c = 0; c < KBX_VERTS_PER_SIDE; ++c) block->GetHeightPair(c, r)[0] = block->GetHeightPair(c, r)[1] = 10;
        block->Build(false, true);
        tree = library.AddCategory(0, "models")->m_dwId;
    }
    void TearDown() override {
        for (KbxMapCell& cell : block->m_aMapCells) cell.m_vecObjects.clear();
        models.clear();
        KbxGetModelServices() = KbxModelServices{};
        world.reset();
        scene.Release();
        mgr.Shutdown();
    }
    KbxObjectEntry* Entry(const char* name, const std::vector<QV_Skin*>& skins) {
        files.files[std::string("actors\\model/") + name + ".qva"] = ActorFile(skins);
        return library.AddEntry(tree, name, (std::string("/model/") + name + ".qva").c_str());
    }
    // A model of the entry at (x, y, z), scaled and turned about z (degrees),
    // filed in the map cells given (none: not filed).
    KbxObjModel* Place(KbxObjectEntry* entry, float x, float y, float z, float scale, float yaw,
                       std::vector<std::pair<int32_t, int32_t>> cells = {}) {
        models.push_back(std::make_unique<KbxObjModel>());
        KbxObjModel* model = models.back().get();
        model->m_pEntry = entry;
        model->m_pScene = &scene;
        model->m_dwModelId = entry != nullptr ? entry->m_dwId : 0;
        const float c = std::cos(yaw * 3.14159265f / 180.0f) * scale, s = std::sin(yaw * 3.14159265f / 180.0f) * scale;
        const float m[4][4] = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, scale, 0}, {x, y, z, 1}};
        std::memcpy(model->m_aMatrix, m, sizeof(m));
        model->UpdateTransform();
        for (const auto& [cx, cy] : cells) block->GetMapCell(cx, cy).m_vecObjects.push_back(model);
        return model;
    }

    qv_test::ScopedLogCapture log;
    KbxSceneMgr mgr;
    KbxSceneGraph scene;
    KbxBlockGraph* block = nullptr;

    // A pick straight down from origin answers code (0: nothing) at the
    // distance, with the object expected (none for the ground).
    void ExpectPickDown(const V& origin, uint32_t flags, int32_t code, float distance, KbxObject* expected) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
        float d = 0.0f;
        int32_t x = 0, y = 0;
        KbxObject* hit = nullptr;
        EXPECT_EQ(scene.PickRay(origin, V(0, 0, -1), &d, &x, &y, flags, nullptr, &hit), code);
        if (code == 0) return;
        EXPECT_NEAR(d, distance, 1e-2f);
        EXPECT_EQ(hit, expected);
    }
    MemoryFiles files;
    CapturingDevice device;
    std::unique_ptr<qv_actor_test::InstanceWorld> world;
    KbxObjectLibrary library;
    uint32_t tree = 0;
    uint32_t now = 1000;
    std::vector<std::unique_ptr<KbxObjModel>> models;
};

// A library model makes its actor instance through the actor engine, placed
// on its matrix with the scale taken out, with its parts and its first
// frame's box; the engine ticks it, and it goes back with the object.
TEST_F(KbxSceneModelTest, ModelActorIsMadePlacedTickedAndReleased) {
    KbxObjectEntry* bridge = Entry("bridge", {qv_actor_test::MakeQuadSkin("body", {"leaf"}, 0),
                                              Floor("hss_hw", 50, 30, 50), Floor("hss_w", 10, 0), Floor("hss_c", 10, 0)});
    const int32_t loadedBefore = KbxObjModel::GetLoadedCount();
    KbxObjModel* model = Place(bridge, 1000, 1000, 80, 2.0f, 90.0f);
    ASSERT_TRUE(model->Load());
    QV_ActorInstance* actor = model->GetActor();
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->GetActor()->m_strPoolKey, "model/bridge.qva");
    EXPECT_EQ(KbxObjModel::GetLoadedCount(), loadedBefore + 1);

    // Parts: the first skin in order wins each letter.
    ASSERT_EQ(actor->GetSkins().size(), 4u);
    EXPECT_EQ(model->m_pPartHit, actor->GetSkins()[1]);
    EXPECT_EQ(model->m_pPartWalk, actor->GetSkins()[1]);
    EXPECT_EQ(model->m_pPartCollide, actor->GetSkins()[3]);
    // The first frame's box, not the instance's widened rest box.
    EXPECT_FLOAT_EQ(model->m_aHalfExtents[0], 1.0f);
    EXPECT_FLOAT_EQ(model->m_aHalfExtents[2], 3.0f);
    EXPECT_FLOAT_EQ(actor->GetRestBox().m_vSize.x, 10.0f);

    // Placement: rotation without scale, the scale on the instance.
    EXPECT_NEAR(actor->GetMatrix().Get(0, 1), 1.0f, 1e-5f);
    EXPECT_NEAR(actor->GetMatrix().Get(3, 0), 1000.0f, 1e-3f);
    V at;
    qv_base::qvmTransformPoint12(at, V(50, 0, 30), actor->GetWorldMatrix());
    EXPECT_NEAR(at.x, 1000.0f, 1e-2f);
    EXPECT_NEAR(at.y, 1100.0f, 1e-2f);
    EXPECT_NEAR(at.z, 140.0f, 1e-2f);

    // Active after placing: the engine advances its pose.
    EXPECT_TRUE(actor->IsActive());
    EXPECT_EQ(actor->GetCurPose()->m_strName, "scene");
    world->engine.Update(40);
    EXPECT_GT(actor->GetFrame(), 0.0f);

    // Moving the object moves the instance.
    model->SetPosition(2000, 1000, 80);
    qv_base::qvmTransformPoint12(at, V(50, 0, 30), actor->GetWorldMatrix());
    EXPECT_NEAR(at.x, 2000.0f, 1e-2f);

    models.clear();
    EXPECT_EQ(KbxObjModel::GetLoadedCount(), loadedBefore);
    EXPECT_EQ(world->engine.GetIdleCount(), 1u);   // the actor went back to the pool
}

TEST_F(KbxSceneModelTest, MissingActorFileLeavesTheModelUnloaded) {
    KbxObjectEntry* ghost = library.AddEntry(tree, "ghost", "model/ghost.qva");
    KbxObjModel* model = Place(ghost, 100, 100, 80, 1.0f, 0.0f);
    EXPECT_FALSE(model->Load());
    EXPECT_FALSE(model->IsLoaded());
    EXPECT_EQ(model->GetActor(), nullptr);
    files.files["actors\\model/ghost.qva"] = ActorFile({Floor("body", 5, 0)});
    KbxGetModelServices().m_pDevice = nullptr;   // a scene without a drawer (tools)
    EXPECT_FALSE(model->Load());                 // not looked for again at once
    now += 1000;
    EXPECT_TRUE(model->Load());                  // tried again when needed after a second
    EXPECT_NE(model->GetActor(), nullptr);
}

namespace {

// A view of the scene's first thousand units each way (as clip space),
// shifted along x by shift (a clip-space width is 2).
void SetShiftedView(qv_graph::QvgDevice& device, float shift) {
    qv_base::QvMatrix16 view;
    view.SetIdentity();
    qv_base::QvMatrix16 projection;
    projection.SetIdentity();
    for (int i = 0; i < 3; ++i) projection.Set(i, i, 0.001f);
    projection.Set(3, 0, shift);
    (void)device.SetTransform(qv_graph::QVGTS_VIEW, &view);
    (void)device.SetTransform(qv_graph::QVGTS_PROJECTION, &projection);
}

}  // namespace

// The objects pass draws the model's actor at the model's alpha, in the
// pass's render mode, on the actor's world matrix.
TEST_F(KbxSceneModelTest, ObjectsPassDrawsTheActor) {
    KbxObjectEntry* rock = Entry("rock", {Floor("body", 5, 0)});
    KbxObjModel* model = Place(rock, 300, 400, 80, 1.0f, 0.0f);
    ASSERT_TRUE(model->Load());
    KbxSceneFrame frame;
    frame.m_renderList.Add(model, 10.0f, false);
    KbxScenePasses passes;
    SetShiftedView(device, 0.0f);
    device.draws.clear();
    now = 5000;
    ASSERT_TRUE(passes.RenderPass(nullptr, &device, frame, 1, nullptr));
    EXPECT_TRUE(device.draws.empty());   // an opaque material: nothing in the transparent pass
    ASSERT_TRUE(passes.RenderPass(nullptr, &device, frame, 2, nullptr));
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_FLOAT_EQ(device.draws[0].world.Get(3, 0), 300.0f);
    EXPECT_FLOAT_EQ(device.draws[0].world.Get(3, 1), 400.0f);
    EXPECT_EQ(device.draws[0].indices.size(), 6u);
    EXPECT_EQ(model->m_dwLastUse, 5000u);
    // A fading model hands its alpha to the actor.
    model->m_chOpacityPercent = 60;
    ASSERT_TRUE(passes.RenderPass(nullptr, &device, frame, 1, nullptr));
    EXPECT_FLOAT_EQ(model->GetActor()->GetAlpha(), 0.6f);
    passes.ReleaseDeviceObjects(&device);
}

// A part wholly beyond one side of the view is not handed to the device (the
// device would clip all of it away); a part across a side is drawn.
TEST_F(KbxSceneModelTest, ObjectsPassLeavesOutPartsOutOfView) {
    KbxObjectEntry* rock = Entry("rock", {Floor("body", 5, 0)});
    KbxObjModel* model = Place(rock, 300, 400, 80, 1.0f, 0.0f);
    ASSERT_TRUE(model->Load());
    KbxSceneFrame frame;
    frame.m_renderList.Add(model, 10.0f, false);
    KbxScenePasses passes;
    // The rock spans about x 295..305: at clip x 0.3 + shift.
    const struct {
        float shift;
        size_t draws;
    } cases[] = {{0.0f, 1}, {0.7f, 1}, {-1.3f, 1}, {1.0f, 0}, {-1.5f, 0}, {-3.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.shift);
        SetShiftedView(device, c.shift);
        device.draws.clear();
        ASSERT_TRUE(passes.RenderPass(nullptr, &device, frame, 2, nullptr));
        EXPECT_EQ(device.draws.size(), c.draws);
    }
    passes.ReleaseDeviceObjects(&device);
}

TEST_F(KbxSceneModelTest, ModelWalkHeightFindsTheWalkablePartBelow) {
    // The walkable floor lies 50 x 2 units along the model's turned x axis, 60 units up.
    KbxObjectEntry* bridge = Entry("bridge", {Floor("body", 5, 0), Floor("hss_w", 50, 30, 50)});
    KbxObjModel* model = Place(bridge, 1000, 1000, 80, 2.0f, 90.0f, {{3, 3}, {3, 2}});
    ASSERT_TRUE(model->Load());
    const struct {
        V position;
        bool hit;
    } cases[] = {
        {V(1000, 1100, 200), true},    {V(1050, 1180, 141), true}, {V(1000, 1100, 239), true},
        {V(1000, 1100, 241), false},   // more than 100 units above the floor
        {V(1000, 1100, 139), false},   // below it
        {V(1150, 950, 200), false},    // where the unturned floor would be
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << ", " << c.position.y << ", " << c.position.z);
        float h = 0.0f;
        V normal;
        EXPECT_EQ(block->GetModelWalkHeight(c.position, &h, &normal), c.hit);
        if (!c.hit) continue;
        EXPECT_NEAR(h, 140.0f, 1e-2f);
        EXPECT_GT(normal.z, 0.0f);
        EXPECT_NEAR(normal.x / normal.z, 0.0f, 1e-5f);
    }

    // The scene's ground queries: the model surface wins above the walk surface.
    float h = 200.0f;
    EXPECT_TRUE(scene.GetModelWalkHeight(1000, 1100, &h, nullptr));
    EXPECT_NEAR(h, 140.0f, 1e-2f);
    h = 0.0f;   // from 2040: too far above
    EXPECT_FALSE(scene.GetModelWalkHeight(1000, 1100, &h, nullptr));
    int32_t tx = 0, ty = 0;
    EXPECT_TRUE(scene.GetWalkHeight(V(1000, 1100, 200), &h, &tx, &ty, true));
    EXPECT_NEAR(h, 140.0f, 1e-2f);
    EXPECT_TRUE(scene.GetWalkHeight(V(1000, 1100, 200), &h, &tx, &ty, false));
    EXPECT_FLOAT_EQ(h, 80.0f);
    h = 200.0f;
    EXPECT_TRUE(scene.GetGroundHeight(1000, 1100, &h, &tx, &ty, true));
    EXPECT_NEAR(h, 140.0f, 1e-2f);
    h = 200.0f;
    V normal;
    EXPECT_TRUE(scene.GetWalkHeightAndNormal(1000, 1100, &h, &normal, true));
    EXPECT_NEAR(h, 140.0f, 1e-2f);
    EXPECT_GT(normal.z, 0.0f);
    // An unloaded model has no parts.
    model->Unload();
    h = 200.0f;
    EXPECT_TRUE(scene.GetWalkHeight(V(1000, 1100, 200), &h, &tx, &ty, true));
    EXPECT_FLOAT_EQ(h, 80.0f);
}

// Picks reach a loaded model's hit or walkable part (without the box test);
// ray tracks are cut by a model's skins inside its box.
TEST_F(KbxSceneModelTest, PicksAndRayTracksMeetModelParts) {
    // Floor at z 140 over x 900..1100, y 1000..1200; the ground is at 80.
    KbxObjectEntry* bridge = Entry("bridge", {Floor("body", 5, 0), Floor("hss_hw", 50, 30, 50)});
    KbxObjModel* model = Place(bridge, 1000, 1000, 80, 2.0f, 90.0f, {{3, 3}});
    ASSERT_TRUE(model->Load());
    scene.SetVisibleBlocks({block});
    const V origin(1000, 1100, 300);
    const struct {
        uint32_t flags;
        int32_t code;
        float distance;
    } picks[] = {
        {0x80, 1, 160.0f}, {0x100, 1, 160.0f}, {0x101, 1, 160.0f}, {0x1, -1, 220.0f}, {0x8, -1, 220.0f},
        {0x20, 0, 0.0f},   // other objects only
    };
    for (const auto& c : picks) ExpectPickDown(origin, c.flags, c.code, c.distance, c.code == 1 ? model : nullptr);

    // Ray tracks test the model's skins once the segment meets its box.
    model->m_aHalfExtents[0] = model->m_aHalfExtents[1] = model->m_aHalfExtents[2] = 100.0f;
    const V below(1000, 1100, 100);
    const struct {
        V to;
        uint32_t flags;
        uint8_t rayTest;
        float factor;
    } tracks[] = {
        {below, 0x2, 1, 0.0f},          {below, 0x8002, 1, 0.0f},
        {below, 0x8002, 0, 1.0f},       // only entries with the ray-test flag
        {below, 0x40, 1, 1.0f},         // the plant group: not a plant
        {V(1000, 1100, 150), 0x2, 1, 1.0f},   // ends above the floor
    };
    for (const auto& c : tracks) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " to z " << c.to.z);
        bridge->m_bRayTest = c.rayTest;
        float distance = -1.0f;
        EXPECT_EQ(scene.RayTrack(origin, c.to, c.flags, &distance), c.factor);
        if (c.factor == 0.0f) {
            EXPECT_NEAR(distance, 160.0f, 1e-2f);
        }
    }
    // Outside the model's box the skins are not tested.
    model->m_aHalfExtents[0] = model->m_aHalfExtents[1] = model->m_aHalfExtents[2] = 1.0f;
    EXPECT_EQ(scene.RayTrack(origin, below, 0x2, nullptr), 1.0f);
    scene.SetVisibleBlocks({});
}

// A plant stops a pick of hit parts (the camera's 0x88) as any model does,
// when it has one; its box still answers only the plant group, and its
// walkable part nothing.
TEST_F(KbxSceneModelTest, PlantsAnswerPicksOfTheirHitPart) {
    KbxObjectEntry* tree = Entry("pine", {Floor("pine", 50, 60), Floor("hss_h", 50, 60)});
    KbxObjectEntry* bush = Entry("bush", {Floor("bush", 50, 60)});
    KbxObjModel* withPart = Place(tree, 1000, 1000, 80, 1.0f, 0.0f, {{3, 3}});
    KbxObjModel* withoutPart = Place(bush, 1000, 1000, 80, 1.0f, 0.0f, {{3, 3}});
    for (KbxObjModel* model : {withPart, withoutPart}) {
        model->m_wModelFlags = KbxObjModel::FLAG_PLANT;
        ASSERT_TRUE(model->Load());
    }
    scene.SetVisibleBlocks({block});
    const V origin(1000, 1000, 300);
    const struct {
        uint32_t flags;
        int32_t code;
        KbxObject* hit;
        float distance;
    } picks[] = {
        {0x88, 1, withPart, 160.0f},   // the hit part, over the ground
        {0x80, 1, withPart, 160.0f},
        {0x108, -1, nullptr, 220.0f},   // a plant has no walkable part to pick
    };
    for (const auto& c : picks) ExpectPickDown(origin, c.flags, c.code, c.distance, c.hit);
    // Without a hit part only the ground stops the camera's pick.
    withPart->Unload();
    ExpectPickDown(origin, 0x88, -1, 220.0f, nullptr);
    scene.SetVisibleBlocks({});
}

// The gathered ground is the tiles, then the walkable parts of the models in
// the touched map cells, each model once, within the capacities.
TEST_F(KbxSceneModelTest, GatherGeometryAddsWalkableModelParts) {
    KbxObjectEntry* bridge = Entry("bridge", {Floor("body", 5, 0), Floor("hss_w", 20, 10)});
    KbxObjModel* model = Place(bridge, 1000, 1000, 80, 1.0f, 0.0f, {{3, 3}, {2, 3}});
    ASSERT_TRUE(model->Load());
    Place(bridge, 1000, 1000, 80, 1.0f, 0.0f, {{2, 2}});   // not loaded: no part
    const float centre[3] = {1000, 1000, 0}, half[3] = {50, 50, 0};
    std::vector<float> vertices(3 * 100);
    std::vector<uint16_t> indices(200);
    int32_t vcount = 100, icount = 200;
    ASSERT_TRUE(scene.GatherGeometry(centre, half, vertices.data(), &vcount, indices.data(), &icount, 1.0f));
    // Tiles 23..26 on both axes: 16 tiles, then the floor's 4 vertices and 6 indices.
    ASSERT_EQ(vcount, 68);
    ASSERT_EQ(icount, 102);
    EXPECT_FLOAT_EQ(vertices[64 * 3 + 0], 980.0f);
    EXPECT_FLOAT_EQ(vertices[64 * 3 + 1], 980.0f);
    EXPECT_FLOAT_EQ(vertices[64 * 3 + 2], 91.0f);   // 80 + 10 + lift
    const std::vector<uint16_t> tail(indices.begin() + 96, indices.begin() + 102);
    EXPECT_EQ(tail, (std::vector<uint16_t>{64, 65, 66, 64, 66, 67}));

    // A model that does not fit stops the gathering with what was written.
    for (const auto& [vcap, icap] : {std::pair{67, 200}, std::pair{100, 101}}) {
        vcount = vcap, icount = icap;
        ASSERT_TRUE(scene.GatherGeometry(centre, half, nullptr, &vcount, nullptr, &icount, 1.0f));
        EXPECT_EQ(vcount, 64);
        EXPECT_EQ(icount, 96);
    }
}

// Near members of a shared entry are drawn as one mesh: the master's first
// skin placed at every model, coloured with each model's alpha.
TEST_F(KbxSceneModelTest, PlantMeshBatchPlacesTheMasterSkinAtEveryModel) {
    KbxObjectEntry* fern = Entry("fern", {Floor("frond", 10, 0)});
    fern->m_bSharedInstance = 1;
    KbxGetModelServices().m_bPlantOpt = true;
    KbxObjModel* master = Place(fern, 100, 100, 80, 1.0f, 0.0f);
    KbxObjModel* member = Place(fern, 500, 200, 80, 2.0f, 90.0f);
    ASSERT_TRUE(master->Load());
    ASSERT_TRUE(member->Load());
    ASSERT_EQ(member->GetActor(), nullptr);
    member->m_chOpacityPercent = 50;
    std::vector<KbxPlantBatch> batches(1);
    batches[0].m_pEntry = fern;
    batches[0].m_pFirst = master;
    batches[0].m_vecOthers = {member};
    CapturingDevice device;
    KbxObjModel::RenderBatch(nullptr, &device, batches);
    ASSERT_EQ(device.draws.size(), 1u);
    const CapturingDevice::Draw& draw = device.draws[0];
    ASSERT_EQ(draw.vertices.size(), 8u * 36);
    EXPECT_EQ(draw.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(device.CallsNamed("DrawIndexPrimitive")[0].args, "0 8 12 4");
    const MeshVertex first = VertexAt(draw, 0), turned = VertexAt(draw, 5);
    EXPECT_FLOAT_EQ(first.x, 90.0f);
    EXPECT_FLOAT_EQ(first.y, 90.0f);
    EXPECT_EQ(first.color, 0xFFFFFFFFu);
    // Corner (10, -10) of the member, doubled and turned by 90 degrees.
    EXPECT_NEAR(turned.x, 520.0f, 1e-3f);
    EXPECT_NEAR(turned.y, 220.0f, 1e-3f);
    EXPECT_NEAR(turned.nz, 2.0f, 1e-5f);
    EXPECT_EQ(turned.color, 0x7FFFFFFFu);
    EXPECT_FLOAT_EQ(turned.u, 1.0f);
}

// A group whose master the cache gave back finds a new master in its first
// model; drawing the group keeps its models in use.
TEST_F(KbxSceneModelTest, PlantBatchReplacesAMasterTheCacheGaveBack) {
    KbxObjectEntry* fern = Entry("fern", {Floor("frond", 10, 0)});
    fern->m_bSharedInstance = 1;
    KbxGetModelServices().m_bPlantOpt = true;
    KbxObjModel* master = Place(fern, 100, 100, 80, 1.0f, 0.0f);
    KbxObjModel* member = Place(fern, 500, 200, 80, 1.0f, 0.0f);
    ASSERT_TRUE(master->Load());
    ASSERT_TRUE(member->Load());
    std::vector<KbxPlantBatch> batches(1);
    batches[0].m_pEntry = fern;
    batches[0].m_pFirst = member;
    batches[0].m_vecOthers = {master};
    now = 9000;
    KbxObjModel::RenderBatch(nullptr, &device, batches);
    EXPECT_EQ(master->m_dwLastUse, 9000u);
    EXPECT_EQ(member->m_dwLastUse, 9000u);
    ASSERT_EQ(device.draws.size(), 1u);

    master->Unload();
    ASSERT_EQ(fern->m_pSharedHolder, nullptr);
    device.draws.clear();
    KbxObjModel::RenderBatch(nullptr, &device, batches);
    EXPECT_EQ(fern->m_pSharedHolder, member);
    ASSERT_NE(member->GetActor(), nullptr);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertices.size(), 8u * 36);
}

// A group larger than one 16-bit index range is split between draws; a
// skin whose subset points past its vertices is not drawn.
TEST_F(KbxSceneModelTest, PlantMeshBatchKeepsIndicesInSixteenBits) {
    KbxObjectEntry* big = Entry("big", {Floor("frond", 10, 0, 0, 39996)});
    big->m_bSharedInstance = 1;
    KbxGetModelServices().m_bPlantOpt = true;
    std::vector<KbxPlantBatch> batches(1);
    batches[0].m_pEntry = big;
    for (int32_t k = 0; k < 3; ++k) {
        KbxObjModel* model = Place(big, 100.0f * float(k), 100, 80, 1.0f, 0.0f);
        ASSERT_TRUE(model->Load());
        if (k == 0) batches[0].m_pFirst = model;
        else batches[0].m_vecOthers.push_back(model);
    }
    CapturingDevice device;
    KbxObjModel::RenderBatch(nullptr, &device, batches);
    ASSERT_EQ(device.draws.size(), 3u);   // 40000 vertices each: one model per draw
    for (const CapturingDevice::Draw& draw : device.draws) EXPECT_EQ(draw.indices.front(), 0);

    QV_Skin* skin = big->m_pSharedHolder->GetActor()->GetSkins()[0]->GetSkin();
    skin->m_vecSubsets[0].m_vecIndices.push_back(40000);
    device.draws.clear();
    KbxObjModel::RenderBatch(nullptr, &device, batches);
    EXPECT_TRUE(device.draws.empty());
    skin->m_vecSubsets[0].m_vecIndices.pop_back();
}

// A pick of the registered objects tests each box in the object's own space,
// in id order, within 10000 units.
TEST_F(KbxSceneModelTest, PickDynamicObjectTestsBoxesInObjectSpace) {
    // a: box +-(1, 2, 3) doubled and turned 90 degrees: x 996..1004, y -2..2, z -6..6.
    KbxObjModel* a = Place(nullptr, 1000, 0, 0, 2.0f, 90.0f);
    a->m_aHalfExtents[0] = 1, a->m_aHalfExtents[1] = 2, a->m_aHalfExtents[2] = 3;
    // b: the unit box at x 3000.
    KbxObjModel* b = Place(nullptr, 3000, 0, 0, 1.0f, 0.0f);
    const int32_t ida = scene.RegisterDynamicObject(a);
    const int32_t idb = scene.RegisterDynamicObject(b);
    const struct {
        V origin, direction;
        int32_t id;
    } cases[] = {
        {V(0, 1.9f, 0), V(1, 0, 0), ida},     {V(0, 0, 5.9f), V(1, 0, 0), ida},
        {V(0, 2.1f, 0), V(1, 0, 0), 0},       // unturned, a would reach y 4
        {V(0, 0.5f, 0), V(1, 0, 0), ida},     // both on the line: the first id
        {V(2500, 0.5f, 0), V(1, 0, 0), idb},  {V(13000, 0, 0), V(-1, 0, 0), idb},
        {V(13500, 0, 0), V(-1, 0, 0), 0},     // b lies beyond 10000 units
        {V(0, 0, 0), V(-1, 0, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin.x << ", " << c.origin.y << ", " << c.origin.z);
        EXPECT_EQ(scene.PickDynamicObject(c.origin, c.direction), c.id);
    }
    // A flattened object (singular matrix) cannot be hit; the next one can.
    std::memset(a->m_aMatrix[0], 0, sizeof(float) * 3);
    EXPECT_EQ(scene.PickDynamicObject(V(0, 0, 0), V(1, 0, 0)), idb);
    scene.UnregisterDynamicObject(ida);
    scene.UnregisterDynamicObject(idb);
}

}  // namespace
