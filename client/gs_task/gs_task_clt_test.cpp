#include "gs_task_clt.h"

#include "gs_npc_entry_registry.h"
#include "user_task.h"

#include "game_expression.h"
#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_expression.h"
#include "qv_mem_packet.h"
#include "qv_ini.h"
#include "gs_item_instance.h"
#include "res_loader.h"
#include "res_task.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::map<int32_t, STaskInfo>* s_pRows = nullptr;
STaskInfo* TestRows(int32_t id) {
    const auto it = s_pRows->find(id);
    if (it == s_pRows->end()) return nullptr;
    it->second.id = id;   // the row of an id is that task's
    return &it->second;
}

struct TaskClientTest : game_test::GameTest {
    std::map<int32_t, STaskInfo> rows;
    std::vector<qv_base::QvExpr*> compiled;
    qv_base::QvIni ini;
    CGameWorld world;
    CGameUser user;
    CGameSystemTaskClt* tasks = nullptr;

    void SetUp() override {
        GameTest::SetUp();
        s_pRows = &rows;
        CGameSystemTaskClt::SetTaskLookup(&TestRows);
        ASSERT_TRUE(ini.LoadFromString("[game system]\ntask = CGameSystemTaskClt\n"));
        ASSERT_TRUE(world.Init(&ini));
        tasks = GetTaskClt(&world);
        ASSERT_NE(tasks, nullptr);
        user.GetAttr().Level = 20;
    }
    void TearDown() override {
        world.Shutdown();
        for (qv_base::QvExpr* e : compiled) GetGameExpression()->ReleaseExpr(e);
        CGameSystemTaskClt::SetTaskLookup(nullptr);
        GameTest::TearDown();
    }
    qv_base::QvExpr* Expr(const char* text) {
        qv_base::QvExpr* e = GetGameExpression()->Compile(text);
        EXPECT_NE(e, nullptr) << text << ": " << GetGameExpression()->GetErrorText();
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

const STaskInfo* SharedRows(int32_t id) { return TestRows(id); }

// A held task whose row counts kills is done only when the counters are: the
// tracker and the task window never call "0 of 2 kills" finished.
TEST_F(TaskClientTest, AHeldTaskIsFinishedOnlyWhenItsCountersAre) {
    rows[8].id = 8;
    rows[8].killNpcId = {6};
    rows[8].killNpcNum = {2};
    Raise(g_evaccept_task, 8);
    STaskSlot* slot = tasks->GetUserTask(&user)->GetTask(8);
    ASSERT_NE(slot, nullptr);
    slot->m_KillCounters.assign(1, 0);
    for (const uint16_t kills : {0, 1, 2}) {
        SCOPED_TRACE(kills);
        slot->m_KillCounters[0] = kills;
        EXPECT_EQ(tasks->CanFinishTask(8, &user, 0), kills == 2);
    }
}

TEST_F(TaskClientTest, TheUsersTaskRecordFollowsTheEventsForTheSharedRules) {
    CUserTask::SetTaskLookup(&SharedRows);
    rows[5].id = 5;
    rows[5].acceptMaxLev = 100;
    rows[5].acceptParty = TASK_PARTY_ALL;
    rows[5].finishReqExprs = {Expr("Level >= 25")};
    EXPECT_TRUE(IsNpcEntryRegistered("task"));   // offered at NPCs from start-up
    EXPECT_TRUE(tasks->CanAcceptById(5, &user, true));
    Raise(g_evaccept_task, 5);
    EXPECT_TRUE(tasks->IsDoing(5, &user));
    EXPECT_FALSE(tasks->CanAcceptById(5, &user, true));
    EXPECT_TRUE(tasks->CanFinishById(5, &user, false));
    EXPECT_FALSE(tasks->CanFinishById(5, &user, true));   // the engine runs the condition
    EXPECT_FALSE(tasks->GetErrorText().empty());   // the condition's own text
    user.GetAttr().Level = 25;
    EXPECT_TRUE(tasks->CanFinishById(5, &user, true));
    Raise(g_evfinish_task, 5);
    EXPECT_FALSE(tasks->IsDoing(5, &user));
    EXPECT_TRUE(tasks->IsFinished(5, &user));
    CUserTask::SetTaskLookup(nullptr);
}

TEST_F(TaskClientTest, FinishesOnlyAHeldTaskWhoseConditionsHold) {
    rows[5].id = 5;
    rows[5].finishReqExprs = {Expr("Level >= 25")};
    rows[6].id = 6;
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
    // Gone with its system (deleted by its world): nothing listens any more
    // and the shared pointer is cleared.
    world.Shutdown();
    tasks = nullptr;
    EXPECT_EQ(GetTaskSystem(), nullptr);
    Raise(g_evaccept_task, 6);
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
           std::to_string(engine->GetDamages().size()) + " items " + std::to_string(engine->GetCreatedItemCount()) +
           " release " + (engine->m_pRelease ? "set" : "none") + " self " + (engine->m_pSelf ? "set" : "none") +
           " item " + (engine->m_pItem ? "set" : "none");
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

bool IsYes(const qv_base::QvExprValue* v) {
    return v && (v->type == qv_base::QV_EXPR_FLOAT                                     ? v->f != 0.0f
                 : v->type == qv_base::QV_EXPR_INT                                     ? v->i != 0
                 : v->type == qv_base::QV_EXPR_BOOL || v->type == qv_base::QV_EXPR_CHAR ? v->c != 0
                                                                                          : false);
}

// Counts its calls and answers 1: a condition after a refusal must not run.
struct CTaskProbe final : qv_base::QvExprManager::ExprCall {
    CTaskProbe() : ExprCall("TaskProbe") {}
    bool OnCall(qv_base::QvExpr*, int, qv_base::QvExprValue**, qv_base::QvExprValue* result) override {
        ++calls;
        result->type = qv_base::QV_EXPR_INT;
        result->i = 1;
        return true;
    }
    int calls = 0;
};
CTaskProbe s_probe;

// The rows a task system keeps and the conditions it runs in place answer
// as the lookup's rows through the engine's full runs do.
struct TaskKeptTest : TaskClientTest {
    CGameExpression* engine = nullptr;
    CGameUser other;

    void SetUp() override {
        TaskClientTest::SetUp();
        engine = GetGameExpression();
        (void)engine->RegisterCall(&s_probe);   // once for the process's engine
        s_probe.calls = 0;
    }
    void TearDown() override {
        Clean();
        engine->m_pSelf = nullptr;
        engine->m_pRelease = nullptr;
        TaskClientTest::TearDown();
    }
    // A state a run must change; left: 0 nothing kept, 1 a damage, 2 a
    // damage and an item made by an earlier run.
    void Dirty(int left) {
        engine->SetCreatureTarget(3, &other);
        engine->SetPosTarget(1, 2, 3);
        if (left >= 1) (void)engine->AddCreatureDamage();
        if (left >= 2) (void)engine->KeepCreatedItem(std::make_unique<CItemInstance>(uint16_t(1)));
        engine->m_pSelf = &other;
        engine->m_pItem = nullptr;
    }
    void Clean() {
        engine->ClearDamages();
        engine->FreeCreatedItems();
    }
    std::string Outcome(bool yes) {
        return std::to_string(yes) + " " + EngineState(engine, &user) + " probes " + std::to_string(s_probe.calls);
    }
    // The acceptance test as the full runs answer it: each condition in
    // order through the engine's full run, stopping at the first refusal.
    std::string AcceptByFullRuns(int32_t id) {
        bool yes = true;
        for (qv_base::QvExpr* e : rows[id].acceptReqExprs) {
            yes = IsYes(engine->RunFullFor(e, &user, 0, engine->m_pRelease, &user, nullptr));
            if (!yes) break;
        }
        return Outcome(yes);
    }
    // Both ways from the same state, for each state left before, twice (the
    // first test finds and keeps the row, the first run prepares).
    void ExpectAcceptAsFullRuns(int32_t id, const std::string& what) {
        for (int round = 0; round < 2; ++round) {
            for (const int left : {0, 1, 2}) {
                s_probe.calls = 0;
                Dirty(left);
                const std::string full = AcceptByFullRuns(id);
                Clean();
                s_probe.calls = 0;
                Dirty(left);
                EXPECT_EQ(Outcome(tasks->CanAcceptTask(id, &user, 0)), full)
                    << what << " round " << round << " left " << left;
                Clean();
            }
        }
    }
};

TEST_F(TaskKeptTest, EverySampleConditionAnswersAsTheFullRunsAloneAndInLists) {
    const std::vector<std::string> texts = SampleTaskConditions();
    std::vector<qv_base::QvExpr*> exprs;
    std::vector<std::string> names;
    for (const std::string& text : texts) {
        if (qv_base::QvExpr* e = Expr(text.c_str())) {
            exprs.push_back(e);
            names.push_back(text);
        }
    }
    ASSERT_GE(exprs.size(), 3u);
    qv_base::QvExpr* probe = Expr("TaskProbe");
    int prepared = 0;
    for (size_t n = 0; n < exprs.size(); ++n) {
        const int32_t id = 100 + int32_t(n);
        // Alone; then with the next two and the probe after them, so that a
        // refusal anywhere in the list stops it before the rest.
        rows[id].acceptReqExprs = {exprs[n]};
        rows[id + 1000].acceptReqExprs = {exprs[n], exprs[(n + 1) % exprs.size()], exprs[(n + 2) % exprs.size()],
                                          probe};
        for (const int32_t level : {1, 5, 10, 30, 99}) {
            user.GetAttr().Level = level;
            ExpectAcceptAsFullRuns(id, names[n] + ", level " + std::to_string(level));
            ExpectAcceptAsFullRuns(id + 1000, names[n] + " in a list, level " + std::to_string(level));
        }
        prepared += exprs[n]->GetPreparedFor(CGameExpression::TargetKnownSet()) ? 1 : 0;
    }
    EXPECT_GE(prepared, 1);   // the comparison went through a kept prepared form
}

TEST_F(TaskKeptTest, ARefusalInTheMiddleStopsTheList) {
    qv_base::QvExpr* probe = Expr("TaskProbe");
    rows[1].acceptReqExprs = {Expr("Level >= 10"), Expr("Level >= 50"), probe};
    rows[2].acceptReqExprs = {Expr("Level >= 10"), probe};
    for (int round = 0; round < 2; ++round) {
        s_probe.calls = 0;
        EXPECT_FALSE(tasks->CanAcceptTask(1, &user, 0));
        EXPECT_EQ(s_probe.calls, 0);
        EXPECT_TRUE(tasks->CanAcceptTask(2, &user, 0));
        EXPECT_EQ(s_probe.calls, 1);
    }
}

TEST_F(TaskKeptTest, ConditionsThatChangeKindAnswerByTheirNewKind) {
    qv_base::QvExpr* chain = Expr("Level >= 10 && Hp > MaxHp / 4");
    rows[1].acceptReqExprs = {chain};
    user.GetAttr().MaxHp = {100, 0, 100};
    user.GetAttr().Hp = 50;
    EXPECT_TRUE(tasks->CanAcceptTask(1, &user, 0));   // prepares
    ASSERT_NE(chain->GetPreparedFor(CGameExpression::TargetKnownSet()), nullptr);
    user.GetAttr().Hp = 20;
    EXPECT_FALSE(tasks->CanAcceptTask(1, &user, 0));
    // The typed form switched off: the kept form is dropped and the full run answers.
    engine->EnableTypedForm(false);
    EXPECT_FALSE(tasks->CanAcceptTask(1, &user, 0));
    user.GetAttr().Hp = 50;
    EXPECT_TRUE(tasks->CanAcceptTask(1, &user, 0));
    engine->EnableTypedForm(true);
    user.GetAttr().Hp = 20;
    EXPECT_FALSE(tasks->CanAcceptTask(1, &user, 0));
    // The row's condition replaced (the rows' count moved): constants of
    // each type, and a chain again.
    const std::pair<const char*, bool> replaced[] = {
        {"0", false}, {"1", true}, {"2.5", true}, {"0.0", false}, {"Level >= 30", false}, {"Level >= 20", true}};
    for (const auto& [text, yes] : replaced) {
        rows[1].acceptReqExprs = {Expr(text)};
        TouchTaskRows();
        for (int round = 0; round < 2; ++round) EXPECT_EQ(tasks->CanAcceptTask(1, &user, 0), yes) << text;
    }
    // No condition: yes; a null condition cannot run: no.
    rows[1].acceptReqExprs = {};
    rows[2].acceptReqExprs = {nullptr};
    TouchTaskRows();
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(tasks->CanAcceptTask(1, &user, 0));
        EXPECT_FALSE(tasks->CanAcceptTask(2, &user, 0));
    }
}

TEST_F(TaskKeptTest, IdsOutsideTheIndexAndUnknownIdsAnswerByTheLookup) {
    const int32_t big = CGameSystemTaskClt::MAX_KEPT_TASK_ID;
    rows[big].acceptReqExprs = {Expr("Level >= 10")};
    rows[-5].acceptReqExprs = {Expr("Level >= 10")};
    rows[7].acceptReqExprs = {Expr("Level >= 10")};
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(tasks->CanAcceptTask(big, &user, 0));
        EXPECT_TRUE(tasks->CanAcceptTask(-5, &user, 0));
        for (const int32_t id : {0, 6, 8, big - 1, big + 1, std::numeric_limits<int32_t>::max(),
                                 std::numeric_limits<int32_t>::min(), -1})
            EXPECT_FALSE(tasks->CanAcceptTask(id, &user, 0)) << id;
        EXPECT_TRUE(tasks->CanAcceptTask(7, &user, 0));
    }
    // A row added under an id asked before is found: only rows found are kept.
    rows[8].acceptReqExprs = {Expr("Level >= 10")};
    EXPECT_TRUE(tasks->CanAcceptTask(8, &user, 0));
    // A held task or no user: no, whatever the kept row says.
    Raise(g_evaccept_task, 7);
    EXPECT_FALSE(tasks->CanAcceptTask(7, &user, 0));
    EXPECT_TRUE(tasks->CanAcceptTask(8, &user, 0));
    EXPECT_FALSE(tasks->CanAcceptTask(8, nullptr, 0));
    // The user leaving the world takes the task held with it.
    tasks->Event_CreatureLeaveWorld(&user);
    EXPECT_TRUE(tasks->CanAcceptTask(7, &user, 0));
    Raise(g_evaccept_task, 7);
    Raise(g_evfinish_task, 7);
    EXPECT_TRUE(tasks->CanAcceptTask(7, &user, 0));
}

std::map<int32_t, STaskInfo>* s_pOtherRows = nullptr;
STaskInfo* OtherRows(int32_t id) {
    const auto it = s_pOtherRows->find(id);
    return it == s_pOtherRows->end() ? nullptr : &it->second;
}

TEST_F(TaskKeptTest, ANewLookupOrAReloadedTableDropsTheKeptRows) {
    rows[1].acceptReqExprs = {Expr("Level >= 10")};
    EXPECT_TRUE(tasks->CanAcceptTask(1, &user, 0));
    EXPECT_TRUE(tasks->CanAcceptTask(1, &user, 0));
    // Another lookup's row of the same id, then no lookup at all.
    std::map<int32_t, STaskInfo> otherRows;
    otherRows[1].acceptReqExprs = {Expr("Level >= 50")};
    s_pOtherRows = &otherRows;
    CGameSystemTaskClt::SetTaskLookup(&OtherRows);
    EXPECT_FALSE(tasks->CanAcceptTask(1, &user, 0));
    CGameSystemTaskClt::SetTaskLookup(nullptr);
    EXPECT_FALSE(tasks->CanAcceptTask(1, &user, 0));
    s_pOtherRows = nullptr;
    // The game's task table loaded, released and loaded again: a row kept
    // from an earlier load is never read after its release (ASan).
    CGameSystemTaskClt::SetTaskLookup(&GetTaskRes);
    ResFiles common, none;
    const auto load = [&](const char* condition) {
        common.Write("table/task.csv", std::string("ID,accept_req,accept_party\r\n1,\"") + condition + "\",all\r\n");
        SResLoadOptions options;
        options.bKeepGoing = true;   // only the task table is there
        (void)LoadAllResTables(none.Dir().c_str(), none.Dir().c_str(), common.Dir().c_str(), options);
        ASSERT_NE(GetTaskRes(1), nullptr);
    };
    load("Level >= 10");
    EXPECT_TRUE(tasks->CanAcceptTask(1, &user, 0));
    EXPECT_TRUE(tasks->CanAcceptTask(1, &user, 0));
    ReleaseAllResTables();
    EXPECT_FALSE(tasks->CanAcceptTask(1, &user, 0));
    load("Level >= 50");
    EXPECT_FALSE(tasks->CanAcceptTask(1, &user, 0));
    user.GetAttr().Level = 60;
    EXPECT_TRUE(tasks->CanAcceptTask(1, &user, 0));
    ReleaseAllResTables();
    load("Level >= 70");
    EXPECT_FALSE(tasks->CanAcceptTask(1, &user, 0));
    ReleaseAllResTables();
}


// A keeper that goes while listed, without removing itself, leaves the list
// with its end: the next touch reaches only the keepers still alive.
TEST(TaskRowsKeeperTest, AKeeperThatGoesLeavesTheList) {
    struct Counter final : ITaskRowsKeeper {
        int touched = 0;
        void OnTaskRowsChanged() override { ++touched; }
    };
    Counter staying;
    AddTaskRowsKeeper(&staying);
    for (int i = 0; i < 3; ++i) {
        auto going = std::make_unique<Counter>();
        AddTaskRowsKeeper(going.get());
        TouchTaskRows();
        EXPECT_EQ(going->touched, 1);
    }
    TouchTaskRows();
    EXPECT_EQ(staying.touched, 4);
    RemoveTaskRowsKeeper(&staying);
}

// A user of the client's world: its task data lives in its slot of the task
// system from its entry to its leaving, and the server's commands fill the
// local user's.
CGameUser* s_pLocalUser = nullptr;
CGameUser* LocalUser() { return s_pLocalUser; }

qv_base::QvMemPacket Reading(const qv_base::QvMemPacket& out) {
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
    return in;
}

TEST_F(TaskClientTest, TheServersCommandsFillTheLocalUsersDataInItsSlot) {
    CUserTask::SetTaskLookup(&SharedRows);
    CGameSystemTaskClt::SetUserLookup(&LocalUser);
    rows[5].id = 5;
    rows[5].killNpcNum = {4};
    rows[6].id = 6;
    auto* local = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    auto* other = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    ASSERT_TRUE(local && other);
    s_pLocalUser = local;
    // Without a local user the commands read nothing.
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    out.WriteValue(uint32_t(6));
    s_pLocalUser = nullptr;
    qv_base::QvMemPacket idOnly = Reading(out);
    EXPECT_EQ(tasks->OnRecvAcceptTask(&idOnly), 0);
    EXPECT_EQ(tasks->FindUserTask(local), nullptr);
    s_pLocalUser = local;

    local->OnEnterWorld();
    other->OnEnterWorld();
    CUserTask* data = tasks->FindUserTask(local);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(local->GetSystemData(tasks->GetIndex()), data);   // the user's slot holds it
    EXPECT_NE(tasks->FindUserTask(other), data);

    // 81: the server's record, with task 5 held (kills 3 of 4) and task 9 finished.
    CUserTask server;
    STaskSlot* slot = server.AddTask(rows[5]);
    ASSERT_NE(slot, nullptr);
    slot->m_KillCounters[0] = 3;
    server.SetFinished(9);
    server.GetTracked() = {5, 6};   // 6 is not held: dropped
    out.BeginWrite();
    server.Save(out);
    qv_base::QvMemPacket record = Reading(out);
    EXPECT_EQ(tasks->OnRecvTaskUpdate(&record), 0);
    ASSERT_TRUE(tasks->HoldsTask(local, 5));
    EXPECT_EQ(data->GetTask(5)->m_KillCounters, std::vector<uint16_t>{3});
    EXPECT_TRUE(tasks->IsTaskFinished(9, local));
    EXPECT_EQ(data->GetTracked(), std::vector<int32_t>{5});
    EXPECT_FALSE(tasks->HoldsTask(other, 5));

    // 82: announced for the local user, held and tracked; 83 finishes it.
    qv_base::QvMemPacket accept = Reading(idOnly);
    EXPECT_EQ(tasks->OnRecvAcceptTask(&accept), 0);
    EXPECT_TRUE(tasks->HoldsTask(local, 6));
    EXPECT_EQ(data->GetTracked(), (std::vector<int32_t>{5, 6}));
    qv_base::QvMemPacket finish = Reading(idOnly);
    EXPECT_EQ(tasks->OnRecvFinishTask(&finish), 0);
    EXPECT_FALSE(tasks->HoldsTask(local, 6));
    EXPECT_TRUE(tasks->IsTaskFinished(6, local));
    // A command too short for its id answers 1; a record that does not read too.
    qv_base::QvMemPacket empty(64, 8);
    empty.BeginWrite();
    qv_base::QvMemPacket none = Reading(empty);
    EXPECT_EQ(tasks->OnRecvCancelTask(&none), 1);
    out.BeginWrite();
    out.WriteValue(uint16_t(255));   // a finished block of the wrong length
    qv_base::QvMemPacket bad = Reading(out);
    EXPECT_EQ(tasks->OnRecvTaskUpdate(&bad), 1);

    // The user leaving the world takes its data; another world's users are not this system's.
    local->OnLeaveWorld(0);
    EXPECT_EQ(tasks->FindUserTask(local), nullptr);
    EXPECT_EQ(local->GetSystemData(tasks->GetIndex()), nullptr);
    CGameWorld elsewhere;
    auto* stranger = static_cast<CGameUser*>(elsewhere.CreateObject(1005, 0, 0, 0));
    ASSERT_NE(stranger, nullptr);
    stranger->OnEnterWorld();
    Raise(g_evaccept_task, 5);
    broadcast.SendEvent(&g_evaccept_task, stranger, 5);
    EXPECT_EQ(tasks->FindUserTask(stranger), nullptr);
    elsewhere.DeleteObject(stranger);
    s_pLocalUser = nullptr;
    CGameSystemTaskClt::SetUserLookup(nullptr);
    CUserTask::SetTaskLookup(nullptr);
}

}  // namespace
