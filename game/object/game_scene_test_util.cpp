/*
 * Builds a small scene with a wall and a four-node path network for tests, and records grid and
 * sight events as text lines. SetUp lets the base fixture start first, fills and indexes the
 * nodes, installs the scene lookup and then attaches the generated data to the scene. Make creates
 * creatures for that scene, and their events reach the recorder through the broadcast. The lookup
 * is a plain function, so it finds the fixture's nodes through a file-level pointer that TearDown
 * clears.
 */
#include "game_scene_test_util.h"

#include "object_ai.h"
#include "qv_decl_shared_events.h"

QV_EVENT_MAP_NONE(CTestCre);
QV_OBJECT_IMPLEMENT(CTestCre, CGameCreature, CTestCre::CLASS_ID);

namespace game_test {

namespace {
QvPathNodeMgr* g_pNodes = nullptr;
QvPathNodeMgr* NodesOfScene(int32_t sceneId) { return sceneId == 7 ? g_pNodes : nullptr; }
std::string Id(const CGameCreature* c) { return c ? std::to_string(c->GetId()) : "null"; }
}  // namespace

void CSceneRecorder::Listen(qv_base::QvEventBroadcast& broadcast) {
    broadcast.AddListener(&g_evcre_grid_changed, this, &CSceneRecorder::OnGrid);
    broadcast.AddListener(&g_evcre_enter_see, this, &CSceneRecorder::OnSee);
    broadcast.AddListener(&g_evcre_leave_see, this, &CSceneRecorder::OnUnsee);
}
void CSceneRecorder::OnGrid(CGameCreature* c, int32_t kind, int32_t x, int32_t y) {
    lines.push_back("grid:" + Id(c) + "," + std::to_string(kind) + "," + std::to_string(x) + "," + std::to_string(y));
}
void CSceneRecorder::OnSee(CGameCreature* a, CGameCreature* b) { lines.push_back("see:" + Id(a) + "," + Id(b)); }
void CSceneRecorder::OnUnsee(CGameCreature* a, CGameCreature* b) { lines.push_back("unsee:" + Id(a) + "," + Id(b)); }

void SceneTest::SetUp() {
    GameTest::SetUp();
    kbx.Column(40, 0, 60, 0x01);
    QvPathNode node;
    const int32_t cells[4][2] = {{30, 30}, {30, 70}, {50, 70}, {50, 30}};
    for (int32_t i = 0; i < 4; ++i) {
        node.m_iId = i + 1;
        node.m_iX = cells[i][0];
        node.m_iY = cells[i][1];
        node.m_iBlockId = 1;
        ASSERT_TRUE(nodes.AddNode(node));
    }
    ASSERT_TRUE(nodes.EnsureTable());
    for (int32_t from = 1; from <= 4; ++from) {
        for (int32_t to = 1; to <= 4; ++to) {
            if (from != to) {
                // Each hop moves one id towards the target: from 1 to 4 the next node is 2, then
                // 3, then 4, and from 4 to 1 it is 3.
                ASSERT_TRUE(nodes.SetHop(from, to, from < to ? from + 1 : from - 1));
            }
        }
    }
    ASSERT_TRUE(nodes.BuildIndex());
    g_pNodes = &nodes;
    SetScenePathLookup(&NodesOfScene);
    scene = new CGameScene;
    scene->SetWorld(&world);
    scene->SetSceneId(7);
    scene->AttachSceneData(&kbx.scene);
    sceneEvents.Listen(broadcast);
}

void SceneTest::TearDown() {
    // The scene is still null when an assertion ended SetUp early, since the test framework runs
    // TearDown all the same.
    if (scene) {
        scene->OnDestroy();
        delete scene;
    }
    world.Shutdown();
    SetScenePathLookup(nullptr);
    g_pNodes = nullptr;
    GameTest::TearDown();
}

CTestCre* SceneTest::Make(int32_t kind, float x, float y, int32_t param, bool enter) {
    auto* c = static_cast<CTestCre*>(world.CreateObject(CTestCre::CLASS_ID, 0, kind, param));
    c->GetAttr().Speed.m_nBase = 100;   // 0.1 units per ms
    if (enter) c->EnterScene(scene, x, y, 0.0f);
    else c->SetPos({x, y, 0});
    return c;
}

}  // namespace game_test
