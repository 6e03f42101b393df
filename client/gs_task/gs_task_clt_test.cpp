#include "gs_task_clt.h"

#include "game_expression.h"
#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_expression.h"
#include "qv_ini.h"
#include "res_task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::map<int32_t, STaskInfo>* s_pRows = nullptr;
STaskInfo* TestRows(int32_t id) {
    const auto it = s_pRows->find(id);
    return it == s_pRows->end() ? nullptr : &it->second;
}

struct TaskClientTest : game_test::GameTest {
    std::map<int32_t, STaskInfo> rows;
    std::vector<qv_base::QvExpr*> compiled;
    qv_base::QvIni ini;
    CGameWorld world;
    CGameUser user;
    CGsTaskClt* tasks = nullptr;

    void SetUp() override {
        GameTest::SetUp();
        s_pRows = &rows;
        CGsTaskClt::SetTaskLookup(&TestRows);
        ASSERT_TRUE(ini.LoadFromString("[game system]\ntask = CGsTaskClt\n"));
        ASSERT_TRUE(world.Init(&ini));
        tasks = GetTaskClt(&world);
        ASSERT_NE(tasks, nullptr);
        user.GetAttr().Level = 20;
    }
    void TearDown() override {
        world.Shutdown();
        for (qv_base::QvExpr* e : compiled) GetGameExpression()->ReleaseExpr(e);
        CGsTaskClt::SetTaskLookup(nullptr);
        GameTest::TearDown();
    }
    qv_base::QvExpr* Expr(const char* text) {
        qv_base::QvExpr* e = GetGameExpression()->Compile(text);
        EXPECT_NE(e, nullptr) << text;
        compiled.push_back(e);
        return e;
    }
    void Raise(qv_base::QvEventDef& event, int32_t id) { broadcast.SendEvent(&event, &user, id); }
};

TEST_F(TaskClientTest, AcceptsByTheRowsConditionsAndNotATaskHeld) {
    rows[1].acceptReqExprs = {Expr("Level >= 10")};
    rows[2].acceptReqExprs = {Expr("Level >= 10"), Expr("Level >= 30")};
    rows[3];   // no condition
    EXPECT_EQ(GetTaskSystem(), tasks);   // the shared logic asks the same system
    EXPECT_TRUE(tasks->CanAcceptTask(1, &user, 0));
    EXPECT_FALSE(tasks->CanAcceptTask(2, &user, 0));   // every condition must hold
    EXPECT_TRUE(tasks->CanAcceptTask(3, &user, 0));
    EXPECT_FALSE(tasks->CanAcceptTask(4, &user, 0));   // no row
    EXPECT_FALSE(tasks->CanAcceptTask(1, nullptr, 0));
    Raise(g_evaccept_task, 1);
    EXPECT_TRUE(tasks->HoldsTask(&user, 1));
    EXPECT_FALSE(tasks->CanAcceptTask(1, &user, 0));   // held already
    Raise(g_evcancel_task, 1);
    EXPECT_TRUE(tasks->CanAcceptTask(1, &user, 0));
}

TEST_F(TaskClientTest, FinishesOnlyAHeldTaskWhoseConditionsHold) {
    rows[5].finishReqExprs = {Expr("Level >= 25")};
    rows[6];
    EXPECT_FALSE(tasks->CanFinishTask(6, &user, 0));   // not held
    Raise(g_evaccept_task, 5);
    Raise(g_evaccept_task, 6);
    EXPECT_FALSE(tasks->CanFinishTask(5, &user, 0));
    EXPECT_TRUE(tasks->CanFinishTask(6, &user, 0));
    user.GetAttr().Level = 25;
    EXPECT_TRUE(tasks->CanFinishTask(5, &user, 0));
    Raise(g_evfinish_task, 5);
    EXPECT_FALSE(tasks->CanFinishTask(5, &user, 0));
    EXPECT_TRUE(tasks->IsTaskFinished(5, &user));
    EXPECT_FALSE(tasks->CanFinishTask(7, &user, 0));   // no row
    // Gone with its system: nothing listens any more and the shared pointer is cleared.
    world.Shutdown();
    EXPECT_EQ(GetTaskSystem(), nullptr);
    Raise(g_evaccept_task, 6);
    EXPECT_FALSE(tasks->HoldsTask(&user, 6));
}

// The tasks' conditions run through the expression's kept prepared form where
// it has one: every acceptance and completion condition of the sample task
// tables answers as the engine's full run does, and leaves the engine's
// state (targets, damages, release, self and item) as that run left it.
std::vector<std::string> SampleTaskConditions() {
    std::vector<std::string> conditions;
    for (const char* table : {"/local/common/table/task.csv", "/local/cn/table/task.csv"}) {
        std::ifstream in(std::string(QV_DATA_DIR) + table, std::ios::binary);
        EXPECT_TRUE(in.good()) << table;
        std::string line;
        std::vector<size_t> columns;
        for (bool header = true; std::getline(in, line); header = false) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::vector<std::string> cells;
            std::stringstream split(line);
            for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
            for (size_t k = 0; k < cells.size(); ++k) {
                if (header && (cells[k] == "accept_req" || cells[k] == "finish_req")) columns.push_back(k);
            }
            if (header) continue;
            for (size_t k : columns) {
                if (k >= cells.size()) continue;
                std::stringstream pieces(cells[k]);
                for (std::string piece; std::getline(pieces, piece, ';');)
                    if (!piece.empty()) conditions.push_back(piece);
            }
        }
    }
    return conditions;
}

std::string EngineState(CGameExpression* engine, const CGameUser* user) {
    const SExprTarget& t = engine->GetTarget_Creature();
    return "target " + std::to_string(t.m_nKind) + (t.m_pCreature == user ? " user" : t.m_pCreature ? " other" : " none") +
           " pos " + std::to_string(engine->GetTarget_Pos().m_nKind) + " damages " +
           std::to_string(engine->GetDamages().size()) + " release " + (engine->m_pRelease ? "set" : "none") +
           " self " + (engine->m_pSelf ? "set" : "none") + " item " + (engine->m_pItem ? "set" : "none");
}

TEST_F(TaskClientTest, EverySampleConditionAnswersAsTheFullRun) {
    const std::vector<std::string> texts = SampleTaskConditions();
    ASSERT_GE(texts.size(), 3u);
    CGameExpression* engine = GetGameExpression();
    CGameUser other;
    int prepared = 0;
    for (size_t n = 0; n < texts.size(); ++n) {
        SCOPED_TRACE(texts[n]);
        qv_base::QvExpr* e = Expr(texts[n].c_str());
        if (!e) continue;
        const int32_t id = 100 + int32_t(n);
        rows[id].acceptReqExprs = {e};
        for (const int32_t level : {1, 5, 10, 30, 99}) {
            user.GetAttr().Level = level;
            for (int round = 0; round < 2; ++round) {   // the first run prepares
                auto dirty = [&] {
                    engine->SetCreatureTarget(3, &other);
                    engine->SetPosTarget(1, 2, 3);
                    (void)engine->AddCreatureDamage();
                    engine->m_pSelf = &other;
                    engine->m_pItem = nullptr;
                };
                dirty();
                engine->m_pSelf = &user;
                const qv_base::QvExprValue* v = engine->RunExprInstFor(e, &user, SExprTarget{}, 0);
                const bool yes = v && (v->type == qv_base::QV_EXPR_FLOAT ? v->f != 0.0f
                                       : v->type == qv_base::QV_EXPR_INT ? v->i != 0
                                       : v->type == qv_base::QV_EXPR_BOOL || v->type == qv_base::QV_EXPR_CHAR
                                           ? v->c != 0
                                           : false);
                const std::string full = std::to_string(yes) + " " + EngineState(engine, &user);
                dirty();
                const bool accepted = tasks->CanAcceptTask(id, &user, 0);
                EXPECT_EQ(std::to_string(accepted) + " " + EngineState(engine, &user), full) << "level " << level;
            }
        }
        prepared += e->GetPreparedFor(CGameExpression::TargetKnownSet()) ? 1 : 0;
    }
    EXPECT_GE(prepared, 1);   // the comparison went through a prepared form
    engine->ClearDamages();
    engine->m_pSelf = nullptr;
}

}  // namespace
