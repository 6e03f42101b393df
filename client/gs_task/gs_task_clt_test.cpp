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

#include <map>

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

}  // namespace
