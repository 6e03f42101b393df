#pragma once
// Test support of the world stage, its commands and the creature operator: a
// client with a recording interface and presentation, the world stage made
// for it, and the scene fixture's world as the client's world.
#include "client_hooks.h"
#include "recording_client_ui.h"
#include "game_client.h"
#include "game_scene_test_util.h"
#include "game_stage_game.h"
#include "qv_mem_packet.h"

#include <memory>
#include <string>
#include <vector>

namespace world_test {

qv_base::QvMemPacket Writing();
// A packet reading what out wrote (bytes and bits).
qv_base::QvMemPacket Reading(const qv_base::QvMemPacket& out);

class CFakeShortcut final : public IUiShortcut {
public:
    int Load(qv_base::QvMemPacket* packet) override;
    int AddSkillShortcut(int32_t id, int32_t page, int32_t slot) override { return Add("skill", id, page, slot); }
    int AddItemShortcut(int32_t id, int32_t page, int32_t slot) override { return Add("item", id, page, slot); }
    int AddMiscShortcut(int32_t id, int32_t page, int32_t slot) override { return Add("misc", id, page, slot); }
    int AddSkillShortcutAt(int32_t id, int32_t row, int32_t col) override { return Add("skillex", id, row, col); }
    int AddItemShortcutAt(int32_t id, int32_t row, int32_t col) override { return Add("itemex", id, row, col); }
    bool Save() override { ++saves; return true; }

    int loads = 0;
    int saves = 0;
    std::vector<std::string> added;

private:
    int Add(const char* kind, int32_t id, int32_t a, int32_t b);
};

class CFakeUi final : public RecordingClientUi {
public:
    void AddBulletin(const char* text, int32_t count, uint32_t colour) override;
    IUiShortcut* GetShortcut() override { return worldLayer ? &shortcuts : nullptr; }

    CFakeShortcut shortcuts;
    bool worldLayer = true;
};

class CFakePresent final : public IClientPresent {
public:
    bool Init() override { return true; }
    void Shutdown() override {}
    void Tick(int32_t) override {}
    void Render(qv_graph::QvgDevice&) override {}
    void OnMouse(int) override {}
    void StoreMouse(int, int, int, int) override {}
    void TurnCamera(int, int, int, int) override {}
    void Zoom(int, int, int) override {}
    bool GetMouseGroundPos(float&, float&, float&, uint32_t) override { return true; }
    bool HasScene() const override { return hasScene; }
    void AddMouseEffect(const char*, int, int) override {}
    void RemoveMouseEffect() override {}
    void ClearActionCache() override { ++cacheClears; }
    void SetActorStat(bool on) override { actorStat = on; }
    void OnWorldMade(CGameWorld&) override {}
    void SetLocalUser(CGameCreature*) override {}

    bool hasScene = true;
    bool actorStat = false;
    int cacheClears = 0;
};

// The scene fixture's world is the client's world; the stage is made for a
// client with the fakes installed and published as the program's client.
struct WorldStageTest : game_test::SceneTest {
    void SetUp() override;
    void TearDown() override;
    // A user in the scene at (x, y), made the local player and the controlled creature.
    CGameUser* EnterUser(float x, float y);

    std::unique_ptr<CGameClient> client;
    std::unique_ptr<CGameStageGame> stage;
    CFakeUi* ui = nullptr;
    CFakePresent* present = nullptr;
};

}  // namespace world_test
