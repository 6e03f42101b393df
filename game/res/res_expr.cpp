/*
 * Chooses which expression manager compiles and releases table formulas: the installed one, or a
 * private fallback when none is set. ResCompile and ResReleaseExprs both ask for it at call time,
 * so expressions should be released before another manager is installed.
 */
#include "res_expr.h"

#include "res_table.h"

#include <memory>

namespace {

class CResOwnExprManager final : public qv_base::QvExprManager {
public:
    CResOwnExprManager() { GetAnalyser().SetCallsOnly(false); }
    // Accepts every name without filling in a value, which is enough to compile a formula.
    bool OnVariable(const char*, int, qv_base::QvExprValue**, qv_base::QvExprValue*) override { return true; }
};

qv_base::QvExprManager* g_pExprManager = nullptr;
bool g_bLogCompileErrors = true;

qv_base::QvExprManager& OwnManager() {
    // Built on first use.
    static CResOwnExprManager manager;
    return manager;
}

}  // namespace

qv_base::QvExprManager& GetResExprManager() { return g_pExprManager ? *g_pExprManager : OwnManager(); }
void SetResExprManager(qv_base::QvExprManager* manager) { g_pExprManager = manager; }
bool GetResLogCompileErrors() { return g_bLogCompileErrors; }
void SetResLogCompileErrors(bool on) { g_bLogCompileErrors = on; }

qv_base::QvExpr* ResCompile(const std::string& text) {
    qv_base::QvExprManager& manager = GetResExprManager();
    qv_base::QvExpr* expr = manager.Compile(text.c_str());
    if (!expr && g_bLogCompileErrors) ResLogError("%s\n", manager.GetErrorText());
    return expr;
}

void ResReleaseExprs(std::vector<qv_base::QvExpr*>& exprs) {
    qv_base::QvExprManager& manager = GetResExprManager();
    for (qv_base::QvExpr* expr : exprs) manager.ReleaseExpr(expr);
    // Emptying the list keeps a second call from releasing the same expressions again.
    exprs.clear();
}
