// Run cost of game expressions against the same computation written in C++:
// a typical skill-damage cell and a typical use condition, run on a creature
// through the engine's run (RunExprInstFor, with its frame) and prepared
// once for many runs (CGamePreparedExpr), as a caller testing one condition
// on many creatures runs it.
#include "game_creature.h"
#include "game_expression.h"
#include "game_formula.h"
#include "game_prepared_expr.h"
#include "game_user.h"
#include "gs_release_skill_side.h"
#include "gs_skill_host.h"
#include "gs_task_clt.h"
#include "gs_task_texts.h"
#include "gs_shared.h"
#include "user_task.h"
#include "res_loader.h"
#include "res_task.h"

#include "bench_paired.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr const char DAMAGE[] = "(DmgMin(ActorDPS) + DmgMax(ActorDPS)) / 2 + BaseDmg * 1.5";
constexpr const char CONDITION[] = "Level >= 10 && Hp > MaxHp / 4";

struct Fixture {
    Fixture() {
        SCreatureAttr& a = creature.GetAttr();
        a.Dps = {120, 30, 110};
        a.Str = {80, 5, 100};
        a.Party = 1;
        a.MaxHp = {2000, 0, 100};
        a.Hp = 900;
        a.Level = 30;
    }
    CGameCreature creature;
};

// Arg 1: the typed form (the default); arg 0: the flat form alone, for comparison.
void BM_SkillDamageExpr(benchmark::State& state) {
    Fixture f;
    CGameExpression* engine = GetGameExpression();
    engine->EnableTypedForm(state.range(0) != 0);
    qv_base::QvExpr* e = engine->Compile(DAMAGE);
    for (auto _ : state) {
        qv_base::QvExprValue* v = engine->RunExprInstFor(e, &f.creature, SExprTarget{}, 0);
        benchmark::DoNotOptimize(v->f);
        f.creature.GetAttr().Dps.m_nAdd ^= 1;   // the input changes between runs
    }
    state.SetItemsProcessed(state.iterations());
    engine->ReleaseExpr(e);
    engine->EnableTypedForm(true);
}
BENCHMARK(BM_SkillDamageExpr)->Arg(1)->Arg(0);

void BM_SkillDamageNative(benchmark::State& state) {
    Fixture f;
    CGameCreature* creature = &f.creature;
    for (auto _ : state) {
        benchmark::DoNotOptimize(creature);
        const SCreatureAttr& a = creature->GetAttr();
        const int32_t dps = a.Dps.Get();
        const float value = float((GetDamageMin(dps) + GetDamageMax(dps)) / 2) + float(int32_t(GetBaseDamage(a))) * 1.5f;
        benchmark::DoNotOptimize(value);
        creature->GetAttr().Dps.m_nAdd ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SkillDamageNative);

void BM_ConditionExpr(benchmark::State& state) {
    Fixture f;
    CGameExpression* engine = GetGameExpression();
    engine->EnableTypedForm(state.range(0) != 0);
    qv_base::QvExpr* e = engine->Compile(CONDITION);
    for (auto _ : state) {
        qv_base::QvExprValue* v = engine->RunExprInstFor(e, &f.creature, SExprTarget{}, 0);
        benchmark::DoNotOptimize(v->c);
        f.creature.GetAttr().Hp ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
    engine->ReleaseExpr(e);
    engine->EnableTypedForm(true);
}
BENCHMARK(BM_ConditionExpr)->Arg(1)->Arg(0);

void BM_ConditionNative(benchmark::State& state) {
    Fixture f;
    CGameCreature* creature = &f.creature;
    for (auto _ : state) {
        benchmark::DoNotOptimize(creature);
        const SCreatureAttr& a = creature->GetAttr();
        const bool ok = a.Level >= 10 && a.Hp > a.MaxHp.Get() / 4;
        benchmark::DoNotOptimize(ok);
        creature->GetAttr().Hp ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConditionNative);

// The two above side by side in one run (goal: the expression at most 3x the
// C++ test), each batch on its own creature so that neither warms the other's
// data. A batch is 65536 runs (some 100 us of the C++ test): the thread
// clock read between batches enters the kernel, and the runs right after pay
// for what that entry evicted, which weighs most on the shorter side.
void BM_ConditionExprAgainstNative(benchmark::State& state) {
    Fixture forExpr;
    Fixture forNative;
    CGameExpression* engine = GetGameExpression();
    engine->EnableTypedForm(true);
    qv_base::QvExpr* e = engine->Compile(CONDITION);
    CGameCreature* creature = &forNative.creature;
    qv_bench::RunPaired(
        state, 65536, "x_native", qv_bench::PairRatio::COST,
        [&] {
            qv_base::QvExprValue* v = engine->RunExprInstFor(e, &forExpr.creature, SExprTarget{}, 0);
            benchmark::DoNotOptimize(v->c);
            forExpr.creature.GetAttr().Hp ^= 1;
        },
        [&] {
            benchmark::DoNotOptimize(creature);
            const SCreatureAttr& a = creature->GetAttr();
            const bool ok = a.Level >= 10 && a.Hp > a.MaxHp.Get() / 4;
            benchmark::DoNotOptimize(ok);
            creature->GetAttr().Hp ^= 1;
        });
    engine->ReleaseExpr(e);
}
BENCHMARK(BM_ConditionExprAgainstNative)->Unit(benchmark::kMicrosecond);

// The fixed cost of one run: the constant expression does no work of its own.
void BM_ConstantExpr(benchmark::State& state) {
    Fixture f;
    CGameExpression* engine = GetGameExpression();
    qv_base::QvExpr* e = engine->Compile("1");
    for (auto _ : state) {
        qv_base::QvExprValue* v = engine->RunExprInstFor(e, &f.creature, SExprTarget{}, 0);
        benchmark::DoNotOptimize(v->i);
    }
    state.SetItemsProcessed(state.iterations());
    engine->ReleaseExpr(e);
}
BENCHMARK(BM_ConstantExpr);

// Prepared runs. Each checks that the expression got the kind it is meant to
// measure, so that a change of recognition shows as an error, not as a
// quietly slower figure.
template <class Read, class Change>
void RunPrepared(benchmark::State& state, const char* text, qv_base::QvExprPrepared::Kind kind, Read read,
                 Change change) {
    Fixture f;
    CGameExpression* engine = GetGameExpression();
    qv_base::QvExpr* e = engine->Compile(text);
    CGamePreparedExpr prepared(e, engine);
    if (prepared.GetKind() != kind) state.SkipWithError("the expression is not of the kind measured");
    for (auto _ : state) {
        const qv_base::QvExprValue* v = prepared.RunFor(&f.creature);
        benchmark::DoNotOptimize(read(v));
        change(f.creature.GetAttr());
    }
    state.SetItemsProcessed(state.iterations());
    engine->ReleaseExpr(e);
}

void BM_ConditionPrepared(benchmark::State& state) {
    RunPrepared(
        state, CONDITION, qv_base::QvExprPrepared::KIND_COMPARE, [](const qv_base::QvExprValue* v) { return v->c; },
        [](SCreatureAttr& a) { a.Hp ^= 1; });
}
BENCHMARK(BM_ConditionPrepared);

void BM_SkillDamagePrepared(benchmark::State& state) {
    RunPrepared(
        state, DAMAGE, qv_base::QvExprPrepared::KIND_TYPED, [](const qv_base::QvExprValue* v) { return v->f; },
        [](SCreatureAttr& a) { a.Dps.m_nAdd ^= 1; });
}
BENCHMARK(BM_SkillDamagePrepared);

void BM_ConstantPrepared(benchmark::State& state) {
    RunPrepared(
        state, "1", qv_base::QvExprPrepared::KIND_CONSTANT, [](const qv_base::QvExprValue* v) { return v->i; },
        [](SCreatureAttr&) {});
}
BENCHMARK(BM_ConstantPrepared);

// The condition as the game's callers check it, each against the native
// test in the same run: the skill host's Eval (a skill's use or target
// condition), the item rules' CheckCondition (an item's use or equip
// condition) and a task's acceptance test (every condition of its row).
void BM_ConditionSkillEval(benchmark::State& state) {
    Fixture f;
    qv_base::QvExpr* e = GetGameExpression()->Compile(CONDITION);
    ISkillHost& host = GetSkillHost();
    for (auto _ : state) {
        double value = 0;
        const bool ok = host.Eval(e, &f.creature, nullptr, nullptr, &value);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(value);
        f.creature.GetAttr().Hp ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
    GetGameExpression()->ReleaseExpr(e);
}
BENCHMARK(BM_ConditionSkillEval);

void BM_ConditionItemCheck(benchmark::State& state) {
    Fixture f;
    qv_base::QvExpr* e = GetGameExpression()->Compile(CONDITION);
    IReleaseSkillSide& side = GetReleaseSkillSide();
    std::string error;
    for (auto _ : state) {
        const int32_t ok = side.CheckCondition(e, &f.creature, nullptr, &error);
        benchmark::DoNotOptimize(ok);
        f.creature.GetAttr().Hp ^= 1;
    }
    if (!error.empty()) state.SkipWithError("the condition failed");
    state.SetItemsProcessed(state.iterations());
    GetGameExpression()->ReleaseExpr(e);
}
BENCHMARK(BM_ConditionItemCheck);

STaskInfo* s_pBenchTask = nullptr;
STaskInfo* BenchTaskLookup(int32_t id) { return id == 1 ? s_pBenchTask : nullptr; }

// Arg: the conditions of the row (each the benchmark's condition).
void BM_ConditionTaskAccept(benchmark::State& state) {
    CGameUser user;
    user.GetAttr().MaxHp = {2000, 0, 100};
    user.GetAttr().Hp = 900;
    user.GetAttr().Level = 30;
    STaskInfo row;
    for (int64_t i = 0; i < state.range(0); ++i) row.acceptReqExprs.push_back(GetGameExpression()->Compile(CONDITION));
    s_pBenchTask = &row;
    CGameSystemTaskClt::SetTaskLookup(&BenchTaskLookup);
    CGameSystemTaskClt tasks;
    for (auto _ : state) {
        const bool ok = tasks.CanAcceptTask(1, &user, 0);
        benchmark::DoNotOptimize(ok);
        user.GetAttr().Hp ^= 1;
    }
    if (!tasks.CanAcceptTask(1, &user, 0)) state.SkipWithError("the task's conditions failed");
    state.SetItemsProcessed(state.iterations());
    CGameSystemTaskClt::SetTaskLookup(nullptr);
    s_pBenchTask = nullptr;
    for (qv_base::QvExpr* e : row.acceptReqExprs) GetGameExpression()->ReleaseExpr(e);
    row.acceptReqExprs.clear();
}
BENCHMARK(BM_ConditionTaskAccept)->Arg(1)->Arg(3);

std::vector<STaskInfo>* s_pBenchRows = nullptr;
const STaskInfo* BenchRowsLookup(int32_t id) {
    return id >= 0 && size_t(id) < s_pBenchRows->size() ? &(*s_pBenchRows)[size_t(id)] : nullptr;
}

// The acceptable-task list of one user: CanAcceptById over ids 0..2047, each
// row with the benchmark's condition and a level range, a fifth of them
// daily, a tenth once and finished. The goal is 5 ms per list.
void BM_AcceptableTaskList(benchmark::State& state) {
    CGameUser user;
    user.GetAttr().MaxHp = {2000, 0, 100};
    user.GetAttr().Hp = 900;
    user.GetAttr().Level = 30;
    std::vector<STaskInfo> rows(2048);
    qv_base::QvExpr* condition = GetGameExpression()->Compile(CONDITION);
    for (int32_t id = 0; id < 2048; ++id) {
        STaskInfo& row = rows[size_t(id)];
        row.id = id;
        row.acceptMinLev = id % 40;
        row.acceptMaxLev = 100;
        row.acceptParty = TASK_PARTY_ALL;
        row.dayNum = id % 5 == 0 ? 2 : 0;
        row.once = id % 10 == 3 ? 1 : 0;
        row.acceptReqExprs = {condition};
    }
    s_pBenchRows = &rows;
    CUserTask::SetTaskLookup(&BenchRowsLookup);
    InstallTaskExprRunner();
    CGameSystemTask tasks;
    CUserTask& data = *tasks.GetUserTask(&user);
    for (int32_t id = 3; id < 2048; id += 10) data.SetFinished(id);
    for (int32_t id = 0; id < 2048; id += 50) data.IncDailyCount(id);
    int32_t acceptable = 0;
    for (auto _ : state) {
        acceptable = 0;
        for (int32_t id = 0; id < 2048; ++id) acceptable += tasks.CanAcceptById(id, &user, false) ? 1 : 0;
        benchmark::DoNotOptimize(acceptable);
    }
    if (acceptable == 0) state.SkipWithError("no task was acceptable");
    state.counters["acceptable"] = acceptable;
    state.SetItemsProcessed(state.iterations() * 2048);
    CUserTask::SetTaskLookup(nullptr);
    s_pBenchRows = nullptr;
    GetGameExpression()->ReleaseExpr(condition);
}
BENCHMARK(BM_AcceptableTaskList)->Unit(benchmark::kMicrosecond);

STaskInfo* BenchRowsMutable(int32_t id) {
    return id >= 0 && size_t(id) < s_pBenchRows->size() ? &(*s_pBenchRows)[size_t(id)] : nullptr;
}

// The task client's acceptable list (BuildAcceptableList, all tasks, no
// level filter): ids 0..2047 scanned, the rows of the list above spread over
// the sample data's forces and the NPCs that have a place (their location
// lines), tested with the client's own acceptance test, grouped, sorted and
// written as rich text. The sample tables are loaded for the forces' and
// NPCs' rows: without them every group is left out and nothing is written.
// The goal is 5 ms per list; "bytes" is the list's size, "listed" its rows.
void BM_TaskClientAcceptableList(benchmark::State& state) {
    SResLoadOptions options;
    options.bKeepGoing = true;
    (void)LoadAllResTables(QV_DATA_DIR "/local/cn/language/", QV_DATA_DIR "/local/cn/", QV_DATA_DIR "/local/common/",
                           options);
    // The forces and placed NPCs of the sample tables.
    std::vector<int16_t> forces;
    for (int16_t id = 1; id < 64; ++id)
        if (GetForceRes(id) != nullptr) forces.push_back(id);
    std::vector<int32_t> npcs;
    for (int32_t id = 1; id < 256; ++id) {
        const SNpc* npc = GetNpcRes(id);
        if (npc != nullptr && npc->coor[0] != 0 && npc->coor[1] != 0) npcs.push_back(id);
    }
    if (forces.empty() || npcs.empty()) {
        ReleaseAllResTables();
        state.SkipWithError("the sample tables have no force or no placed NPC");
        return;
    }
    CGameUser user;
    user.GetAttr().MaxHp = {2000, 0, 100};
    user.GetAttr().Hp = 900;
    user.GetAttr().Level = 30;
    std::vector<STaskInfo> rows(2048);
    qv_base::QvExpr* condition = GetGameExpression()->Compile(CONDITION);
    for (int32_t id = 0; id < 2048; ++id) {
        STaskInfo& row = rows[size_t(id)];
        row.id = id;
        row.name = "task " + std::to_string(id);
        row.force = forces[size_t(id) % forces.size()];
        row.lev = id % 40;
        row.dif = id % 3;
        row.acceptNpc = npcs[size_t(id) % npcs.size()];
        row.finishNpc = npcs[size_t(id / 7) % npcs.size()];
        row.dayNum = id % 5 == 0 ? 2 : 0;
        row.acceptReqExprs = {condition};
    }
    s_pBenchRows = &rows;
    CUserTask::SetTaskLookup(&BenchRowsLookup);
    CGameSystemTaskClt::SetTaskLookup(&BenchRowsMutable);
    InstallTaskExprRunner();
    CGameSystemTaskClt tasks;
    std::string text;
    for (auto _ : state) {
        BuildAcceptableList(text, tasks, &user, 0, TASK_LIST_MODE_ALL, false);
        benchmark::DoNotOptimize(text.data());
    }
    // Each listed row is followed by its NPC's location line, which carries
    // the one "task:locate" link of the row.
    int64_t listed = 0;
    for (size_t at = text.find("task:locate"); at != std::string::npos; at = text.find("task:locate", at + 1))
        ++listed;
    if (listed == 0) state.SkipWithError("the list wrote no task");
    state.counters["bytes"] = double(text.size());
    state.counters["listed"] = double(listed);
    state.SetItemsProcessed(state.iterations() * 2048);
    CGameSystemTaskClt::SetTaskLookup(nullptr);
    CUserTask::SetTaskLookup(nullptr);
    s_pBenchRows = nullptr;
    GetGameExpression()->ReleaseExpr(condition);
    ReleaseAllResTables();
}
BENCHMARK(BM_TaskClientAcceptableList)->Unit(benchmark::kMicrosecond);

}  // namespace
