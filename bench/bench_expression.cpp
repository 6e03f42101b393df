// Evaluations per second of a typical table formula, and compiles per second.
#include "qv_expression.h"

#include <benchmark/benchmark.h>

using namespace qv_base;

namespace {
// Measures a formula that calls back into two native functions, once as repeated evaluation and
// once as repeated compilation. Level takes its value from the context pointer given to Evaluate,
// which must point to an int, and Max works on its arguments. Both are registered before the
// formula that names them is compiled.
class Level final : public QvExprManager::ExprCall {
public:
    Level() : ExprCall("Level") {}
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) override {
        result->type = QV_EXPR_INT;
        result->i = *static_cast<int*>(expr->GetContext());
        return true;
    }
};
class Max final : public QvExprManager::ExprCall {
public:
    Max() : ExprCall("Max") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        result->type = QV_EXPR_INT;
        // Reads the integer member of each argument without looking at its type. No arguments give
        // 0.
        result->i = argc ? args[0]->i : 0;
        for (int i = 1; i < argc; ++i)
            if (args[i]->i > result->i) result->i = args[i]->i;
        return true;
    }
};

// At level 20: Max(270, 100) * 1.5 + 25 = 430. At level 1 the floor of 100 applies and the bonus
// does not: 150.
constexpr const char FORMULA[] = "Max(Level * 12 + 30, 100) * 1.5 + (Level >= 10 && Level < 60) * 25";

void BM_EvaluateFormula(benchmark::State& state) {
    QvExprManager mgr;
    Level level;
    Max max;
    mgr.RegisterCall(&level);
    mgr.RegisterCall(&max);
    QvExpr* e = mgr.Compile(FORMULA);
    int lv = 1;
    for (auto _ : state) {
        // Runs through 2 to 80 and then 1, so both sides of each condition are met.
        lv = lv % 80 + 1;
        benchmark::DoNotOptimize(e->Evaluate(&lv));
    }
    state.SetItemsProcessed(state.iterations());
    mgr.ReleaseExpr(e);
}
BENCHMARK(BM_EvaluateFormula);

void BM_CompileFormula(benchmark::State& state) {
    QvExprManager mgr;
    Level level;
    Max max;
    mgr.RegisterCall(&level);
    mgr.RegisterCall(&max);
    for (auto _ : state) mgr.ReleaseExpr(mgr.Compile(FORMULA));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileFormula);
}  // namespace
