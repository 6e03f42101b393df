#pragma once
// Test fixture of the game expression tests: the event system and broadcast,
// a small language table (every key's text shows the key and its
// conversions), force and small-pet rows, item, effect and skill classes, a
// user, an NPC and a plain creature in a world, and helpers that compile and
// run expression texts on the game expression singleton.
#include "game_expression.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_shared.h"
#include "qv_event_test_util.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace expr_test {

// The shared dungeon system with the side's own operations left empty.
class DungeonSystem final : public CGsDungeon {
public:
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

class ExprTest : public qv_test::EventSystemTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles text; fails the test when it does not compile.
    qv_base::QvExpr* Compile(const std::string& text);
    // Compiles and runs text on the creature (kind 1); null when the run failed.
    const qv_base::QvExprValue* Run(const std::string& text, CGameCreature* target, uint32_t param = 0);
    // The value as an int (bool and int), or -99999 for a failed run or another kind.
    int32_t RunInt(const std::string& text, CGameCreature* target, uint32_t param = 0);
    float RunFloat(const std::string& text, CGameCreature* target);
    // Whether the run succeeded.
    bool Ok(const std::string& text, CGameCreature* target, uint32_t param = 0) { return Run(text, target, param) != nullptr; }
    // The action or condition text of an expression ("<failed>" when the request fails).
    std::string Text(const std::string& text);

    CGameExpression* engine = nullptr;
    ResFiles files;
    CGameWorld world;
    CGameUser* user = nullptr;
    CGameNpc* npc = nullptr;
    CGameCreature* monster = nullptr;
    CGameSystemPet pets;
    CGameSystemTask tasks;
    CGameSystemWar war;
    DungeonSystem dungeons;

private:
    std::vector<qv_base::QvExpr*> m_Compiled;
    std::vector<std::unique_ptr<CGameCreature>> m_Creatures;
};

}  // namespace expr_test
