// Compiles, evaluates and describes arbitrary expression texts.
#include "qv_expression.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
class Echo final : public qv_base::QvExprManager::ExprCall {
public:
    Echo() : ExprCall("Echo") {}
    bool OnCall(qv_base::QvExpr*, int argc, qv_base::QvExprValue** args, qv_base::QvExprValue* result) override {
        if (argc > 0) {
            result->type = args[0]->type == qv_base::QV_EXPR_STRING ? qv_base::QV_EXPR_INT : args[0]->type;
            result->i = args[0]->type == qv_base::QV_EXPR_STRING ? 1 : args[0]->i;
        }
        return argc < 3;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Echo echo;
    qv_base::QvExprManager manager;
    manager.RegisterCall(&echo);
    if (size > 0) {
        manager.EnableBitOperators(data[0] & 1);
        manager.GetAnalyser().SetCallsOnly(data[0] & 2);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (qv_base::QvExpr* e = manager.Compile(text.data(), text.data() + text.size())) {
        e->Evaluate(nullptr);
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
