#pragma once
// Test support of the scene, pair, action and AI tests: a creature class whose
// kind (plain, user, user's pet, NPC) and master or NPC type come from its
// creation parameters, and a fixture that generates a small scene in memory
// (blocks of walk cells with a wall, and a waypoint network) and attaches it
// to a game scene of a world.
#include "game_creature.h"
#include "game_scene.h"
#include "game_test_fixture.h"
#include "game_world.h"
#include "kbxb_path_node.h"
#include "kbxb_test_scene.h"

#include <memory>
#include <string>
#include <vector>

class CTestCre : public CGameCreature {
    QV_OBJECT_DECLARE(CTestCre)

public:
    static constexpr int32_t CLASS_ID = 1950;
    enum : int32_t { PLAIN = 0, USER = 1, PET = 2, NPC = 3 };

    bool IsUser() const override { return GetCreateParam1() == USER; }
    bool IsUserPet() const override { return GetCreateParam1() == PET; }
    bool IsNpc() const override { return GetCreateParam1() == NPC; }
    int32_t GetMasterId() const override { return GetCreateParam1() == PET ? GetCreateParam2() : 0; }
    int32_t GetNpcId() const override { return GetCreateParam1() == NPC ? GetCreateParam2() : 0; }
    void OnFindPathFailed(int32_t sx, int32_t sy, int32_t dx, int32_t dy) override {
        pathFailures.push_back({sx, sy, dx, dy});
    }
    void Interact(int32_t id) override { interacted.push_back(id); }

    std::vector<std::vector<int32_t>> pathFailures;
    std::vector<int32_t> interacted;
};

namespace game_test {

// Records "cre grid changed", "cre enter see" and "cre leave see" as lines
// "grid:id,kind,x,y", "see:a,b", "unsee:a,b".
class CSceneRecorder : public qv_base::QvObject {
public:
    void Listen(qv_base::QvEventBroadcast& broadcast);
    std::vector<std::string> lines;

private:
    void OnGrid(CGameCreature* c, int32_t kind, int32_t x, int32_t y);
    void OnSee(CGameCreature* a, CGameCreature* b);
    void OnUnsee(CGameCreature* a, CGameCreature* b);
};

// A scene of 2 x 2 loaded blocks from the world origin (10240 units square,
// cells 0..511), scene id 7, with a wall on walk-cell column 40 from row 0 to
// row 60, and a waypoint network of four nodes around the wall's end:
// 1 (30, 30), 2 (30, 70), 3 (50, 70), 4 (50, 30), all of block 1, linked
// 1-2-3-4 with next hops along that chain.
struct SceneTest : GameTest {
    void SetUp() override;
    void TearDown() override;

    CTestCre* Make(int32_t kind, float x, float y, int32_t param = 0, bool enter = true);
    std::vector<std::string>& Lines() { return sceneEvents.lines; }

    KbxTestScene kbx{2, 2, 0, 0};
    CGameWorld world;
    CGameScene* scene = nullptr;
    QvPathNodeMgr nodes;
    CSceneRecorder sceneEvents;
};

}  // namespace game_test
