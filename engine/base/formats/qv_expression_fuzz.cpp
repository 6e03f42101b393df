// Compiles, evaluates and describes arbitrary expression texts. Each
// expression runs twice, by its flat form and by the tree evaluator: the two
// must give the same value or the same error and run the same calls.
#include "qv_expression.h"

#include "qv_expression_impl.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
class Echo final : public qv_base::QvExprManager::ExprCall {
public:
    Echo() : ExprCall("Echo") {}
    bool OnCall(qv_base::QvExpr*, int argc, qv_base::QvExprValue** args, qv_base::QvExprValue* result) override {
        if (argc > 0) {
            const bool text = args[0]->type == qv_base::QV_EXPR_STRING || args[0]->type == qv_base::QV_EXPR_IDENT;
            result->type = text ? qv_base::QV_EXPR_INT : args[0]->type;
            result->i = text ? 1 : args[0]->i;
        }
        return argc < 3;
    }
};

// Id(x) answers x (a text as a new copy of the same kind); Id() a value of no
// type; Name an identifier. Counts the calls it runs.
int g_calls = 0;
class Id final : public qv_base::QvExprManager::ExprCall {
public:
    Id() : ExprCall("Id") {}
    bool OnCall(qv_base::QvExpr* expr, int argc, qv_base::QvExprValue** args, qv_base::QvExprValue* result) override {
        ++g_calls;
        if (argc == 0) {
            result->type = qv_base::QV_EXPR_NONE;
            return true;
        }
        const qv_base::QvExprValue& v = *args[0];
        if (v.type == qv_base::QV_EXPR_STRING || v.type == qv_base::QV_EXPR_IDENT)
            return expr->SetValue(v.type, result, 0, v.GetText());
        *result = v;
        return argc < 4;
    }
};
class Name final : public qv_base::QvExprManager::ExprCall {
public:
    Name() : ExprCall("Name") {}
    bool OnCall(qv_base::QvExpr* expr, int, qv_base::QvExprValue**, qv_base::QvExprValue* result) override {
        ++g_calls;
        return expr->SetValue(qv_base::QV_EXPR_IDENT, result, 0, "who");
    }
};

std::string Outcome(const qv_base::QvExprValue* v, const char* status) {
    if (!v) return std::string("error:") + status;
    char buf[48];
    if (v->type == qv_base::QV_EXPR_STRING || v->type == qv_base::QV_EXPR_IDENT)
        return std::to_string(v->type) + ":" + v->GetText();
    if (v->type == qv_base::QV_EXPR_BOOL || v->type == qv_base::QV_EXPR_CHAR)
        snprintf(buf, sizeof buf, "%d:%d", int(v->type), v->c);
    else
        snprintf(buf, sizeof buf, "%d:%08x", int(v->type), unsigned(v->i));   // a float by its bits
    return buf;
}

void Differ(qv_base::QvExprManager& manager, qv_base::QvExpr* e) {
    auto* inst = static_cast<qv_base::qv_expr::QvExprInst*>(e);
    int before = g_calls;
    const std::string tree = Outcome(inst->EvaluateTree(nullptr), manager.GetErrorText());
    const int treeCalls = g_calls - before;
    before = g_calls;
    const std::string flat = Outcome(e->Evaluate(nullptr), manager.GetErrorText());
    if (flat != tree || g_calls - before != treeCalls) {
        fprintf(stderr, "evaluators disagree: tree %s (%d calls), flat %s (%d calls)\n", tree.c_str(), treeCalls,
                flat.c_str(), g_calls - before);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Echo echo;
    static Id id;
    static Name name;
    qv_base::QvExprManager manager;
    manager.RegisterCall(&echo);
    manager.RegisterCall(&id);
    manager.RegisterCall(&name);
    if (size > 0) {
        manager.EnableBitOperators(data[0] & 1);
        manager.GetAnalyser().SetCallsOnly(data[0] & 2);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (qv_base::QvExpr* e = manager.Compile(text.data(), text.data() + text.size())) {
        Differ(manager, e);
        char buf[64];
        e->GetText(buf, sizeof buf);
        manager.ReleaseExpr(e);
    }
    if (qv_base::QvExprList* list = manager.CompileList(text.c_str())) {
        manager.EvaluateList(list, nullptr);
        manager.DeleteList(list);
    }
    return 0;
}
