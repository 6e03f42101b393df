// The skill system's per-frame work: the skill containers of 500 creatures,
// each with 5 periodic effects, ticked once (goal: within 1 ms), and one
// target selection among 50 candidates with a target condition (goal: no
// allocation once running). The "allocs" counter is the number of heap
// allocations per iteration.
#include "bench_alloc_count.h"
#include "gs_release_expr.h"
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "gs_skill_system.h"
#include "qv_expression.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Times the skill containers' tick and a target selection without a game world. Setup installs
// BenchHost as the skill host, registers five effect rows and owns the creatures made through
// Make. A BenchCreature's address is passed round as a CGameCreature pointer, and BenchHost turns
// it back into the record to answer for its id, position and container. Both benchmarks do their
// work once before reading the allocation counter, so first-time allocations are left out.
struct BenchCreature {
    int32_t id = 0;
    float pos[3] = {0, 0, 0};
    std::unique_ptr<CSkillContainer> skills;
    // Only a handle: there is no CGameCreature behind it, so nothing may read a field or call a
    // method through it. Of reverses the cast.
    CGameCreature* Cre() { return reinterpret_cast<CGameCreature*>(this); }
};

BenchCreature* Of(const CGameCreature* c) { return reinterpret_cast<BenchCreature*>(const_cast<CGameCreature*>(c)); }

// What the game answers, reduced to plain records: every candidate is hostile
// and alive; expressions are evaluated by the engine's own evaluator.
class BenchHost final : public ISkillHost {
public:
    int32_t GetObjectId(const CGameCreature* c) const override { return c ? Of(c)->id : 0; }
    CSkillContainer* GetSkills(CGameCreature* c) const override { return c ? Of(c)->skills.get() : nullptr; }
    int32_t GetRelation(const CGameCreature*, int32_t) const override { return 1; }
    void GetPosition(const CGameCreature* c, float* xyz) const override {
        xyz[0] = Of(c)->pos[0];
        xyz[1] = Of(c)->pos[1];
        xyz[2] = Of(c)->pos[2];
    }
    // Ignores the centre and the range and hands out candidates in list order, less the excluded
    // one, up to max. With 50 candidates, none excluded and a max of 32, the last 18 are left out.
    int32_t GetCreaturesAround(CGameCreature*, int32_t, int32_t, CGameCreature** out, int32_t max, int32_t,
                               CGameCreature* excluded) override {
        int32_t count = 0;
        for (BenchCreature* c : candidates)
            if (c->Cre() != excluded && count < max) out[count++] = c->Cre();
        return count;
    }
    // A null expression or one without a result gives false and leaves value untouched. Float and
    // integer results are converted to double; other types are read through c.
    bool Eval(qv_base::QvExpr* expr, CGameCreature*, const SReleaseTarget*, CReleaseAction*, double* value) override {
        qv_base::QvExprValue* v = expr ? expr->Evaluate(nullptr) : nullptr;
        if (!v) return false;
        *value = v->type == qv_base::QV_EXPR_FLOAT ? v->f : v->type == qv_base::QV_EXPR_INT ? v->i : v->c;
        return true;
    }
    void RunList(qv_base::QvExprList*, CGameCreature*, const SReleaseTarget*, bool, CReleaseAction*) override {
        ++runs;
    }

    // Not owned; the records belong to Setup::creatures.
    std::vector<BenchCreature*> candidates;
    int64_t runs = 0;
};

struct Setup {
    BenchHost host;
    std::vector<std::unique_ptr<BenchCreature>> creatures;

    Setup() {
        SetSkillHost(&host);
        GetSkillSystem()->ClearClasses();
        for (uint16_t id = 1; id <= 5; ++id) {
            auto row = std::make_unique<CEffectClass>();
            row->ID = id;
            SReleaseParam& p = row->m_ReleaseParam;
            p.m_bHasLoading = true;
            // Far longer than a run: at 16 a tick it would take 125 million ticks to use up, and
            // the number still fits a signed 32-bit integer. The period of 1000 spans about 62
            // ticks.
            p.LoadingTime = ReleaseCompile("2000000000");
            p.LoadingPeriod = 1000;
            p.LoadingCount = 0;
            p.m_PhaseExprs[raction_LoadingSelf] = ReleaseCompileList("1");
            GetSkillSystem()->AddEffectClass(std::move(row));
        }
    }
    // Containers are destroyed while their effect rows and the host are still in place. The host
    // pointer is cleared last, before host dies as a member.
    ~Setup() {
        for (auto& c : creatures) c->skills->Destroy();
        GetSkillSystem()->ClearClasses();
        SetSkillHost(nullptr);
    }
    // The reference stays valid as more creatures are made, since the vector holds pointers and
    // growing it moves only those. The candidate list and the handle given to the container rely
    // on this.
    BenchCreature& Make(int32_t id) {
        creatures.push_back(std::make_unique<BenchCreature>());
        BenchCreature& c = *creatures.back();
        c.id = id;
        c.skills = std::make_unique<CSkillContainer>(nullptr, c.Cre());
        return c;
    }
};

void BM_SkillContainersTick(benchmark::State& state) {
    Setup setup;
    for (int32_t i = 0; i < 500; ++i) {
        BenchCreature& c = setup.Make(i + 1);
        for (int32_t effect = 1; effect <= 5; ++effect)
            if (!c.skills->AddEffect(effect, c.Cre(), 1, effect, 0, 1)) state.SkipWithError("effect refused");
    }
    for (auto& c : setup.creatures) c->skills->Tick(16);   // warm
    const int64_t before = g_allocations.load();
    // Stays 0 when an effect was refused, as the library then skips the loop; the division below
    // checks for that.
    int64_t iterations = 0;
    for (auto _ : state) {
        for (auto& c : setup.creatures) c->skills->Tick(16);
        ++iterations;
    }
    benchmark::DoNotOptimize(setup.host.runs);
    state.counters["allocs"] = iterations ? double(g_allocations.load() - before) / double(iterations) : 0;
    // A total over the run, not a rate, and the warm-up tick counts towards it.
    state.counters["pulses"] = double(setup.host.runs);
}
BENCHMARK(BM_SkillContainersTick)->Unit(benchmark::kMicrosecond);

void BM_SelectTargetsAmongFifty(benchmark::State& state) {
    Setup setup;
    BenchCreature& caster = setup.Make(1);
    for (int32_t i = 0; i < 50; ++i) setup.host.candidates.push_back(&setup.Make(100 + i));
    // Has to outlive action, which is given its address, so it is declared first.
    SReleaseParam param;
    param.m_bHasLaunch = true;
    param.TargetCount = 10;
    // True for any candidate, so the condition costs its evaluation without thinning the list.
    param.TargetCondition = ReleaseCompile("3 > 2");
    param.TargetRadius = ReleaseCompile("300");
    CReleaseAction action;
    SReleaseTarget aim;
    aim.m_nKind = 1;
    aim.m_pCreature = setup.host.candidates[0]->Cre();
    if (!action.Init(CReleaseAction::KIND_EFFECT, 9, &param, caster.Cre(), aim, false)) state.SkipWithError("init");
    action.SelectTargets();   // warm
    const int64_t before = g_allocations.load();
    int64_t iterations = 0;
    for (auto _ : state) {
        action.SelectTargets();
        benchmark::DoNotOptimize(action.GetTargetCount());
        ++iterations;
    }
    state.counters["allocs"] = iterations ? double(g_allocations.load() - before) / double(iterations) : 0;
    state.counters["targets"] = action.GetTargetCount();
}
BENCHMARK(BM_SelectTargetsAmongFifty);

}  // namespace
