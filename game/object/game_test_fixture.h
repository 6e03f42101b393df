#pragma once
// Test fixture of the game object tests: the event catalogue, the event and
// object systems with an engine broadcast, and a recorder that writes each
// raised creature event as a line "name:arguments" (creatures by object id).
#include "game_creature.h"
#include "object_ai.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"

#include <memory>
#include <string>
#include <vector>

namespace game_test {

class CEventRecorder : public qv_base::QvObject {
public:
    void Listen(qv_base::QvEventBroadcast& broadcast);

    std::vector<std::string> lines;

private:
    void Add(const char* name, const std::string& args) { lines.push_back(std::string(name) + ":" + args); }
    void OnDie(CGameCreature* self, CGameCreature* killer, int8_t kind);
    void OnRevive(CGameCreature* self, CGameCreature* by, int8_t kind);
    void OnKill(CGameCreature* self, CGameCreature* victim);
    void OnRecvDamage(CGameCreature* self, CGameCreature* attacker, int32_t damage);
    void OnShowAttrib(CGameCreature* self, int8_t code);
    void OnRareShowAttrib(CGameCreature* self, int32_t code);
    void OnSpecialState(CGameCreature* self);
    void OnMoney(CGameCreature* self, int32_t amount, int32_t a, int32_t b);
    void OnExp(CGameCreature* self, int32_t amount);
    void OnNimbus(CGameCreature* self, int32_t amount);
    void OnStall(CGameCreature* self);
    void OnShieldUsedUp(CGameCreature* self);
    void OnScale(CGameCreature* self);
    void OnLevelUp(CGameCreature* self);
};

// Priority rows of the four AI commands as the sample table has them
// (attack 5/5, walk-up 5/5, follow 3/3, path walk 4/4, none only-execute),
// installed by the fixture so that a world can start.
bool TestAiPriority(int32_t id, SAiCmdPriority* out);

// Records what reaches the root logger as well as "Base".
struct GameTest : qv_test::EventSystemTest {
    CEventRecorder recorder;
    std::unique_ptr<qv_test::ScopedLogRecorder> rootLog;
    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        SetAiPriorityLookup(&TestAiPriority);
        ASSERT_TRUE(CObjectAi::StaticInit(nullptr));
        rootLog = std::make_unique<qv_test::ScopedLogRecorder>(*qv_base::GetLogger());
        rootLog->Recorder().onAppend = [this](const qv_base::QvLogRecord& record) { logText += record.m_strMessage; };
        recorder.Listen(broadcast);
    }
    void TearDown() override {
        rootLog.reset();
        EventSystemTest::TearDown();
    }
};

}  // namespace game_test
