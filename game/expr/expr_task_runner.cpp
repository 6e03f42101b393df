// The task rules' view of the expression engine (ITaskExprRunner): the task
// system lies below the engine, so the engine lends it this runner.
#include "game_expression.h"
#include "game_user.h"
#include "gs_shared.h"

namespace {

bool IsYes(const qv_base::QvExprValue& value) {
    switch (value.type) {
        case qv_base::QV_EXPR_BOOL:
        case qv_base::QV_EXPR_CHAR: return value.c != 0;
        case qv_base::QV_EXPR_INT: return value.i != 0;
        case qv_base::QV_EXPR_FLOAT: return value.f != 0.0f;
        default: return false;
    }
}

class CTaskExprRunner final : public ITaskExprRunner {
public:
    bool Evaluate(qv_base::QvExpr* expr, CGameUser* user, bool asSelf, bool& value) override {
        CGameExpression* engine = GetGameExpression();
        if (!engine || !expr) return false;
        // The rows' conditions read the user both as their target and as self
        // ("SelfLevel"), as the client's own acceptance test runs them.
        (void)asSelf;
        const qv_base::QvExprValue* result = engine->RunFullFor(expr, user, 0, engine->m_pRelease, user, nullptr);
        if (!result) return false;
        value = IsYes(*result);
        return true;
    }
    std::string GetErrorText() override {
        CGameExpression* engine = GetGameExpression();
        return engine ? engine->GetErrorText() : std::string();
    }
    std::string GetConditionText(qv_base::QvExpr* expr) override {
        char text[1024] = {};
        return expr && expr->GetText(text, int(sizeof text)) ? std::string(text) : std::string();
    }
    std::string GetActionText(qv_base::QvExpr* expr, CGameUser* user) override {
        CGameExpression* engine = GetGameExpression();
        if (!engine || !expr) return {};
        // The reward texts read the user as their target.
        engine->SetCreatureTarget(SExprTarget::KIND_CREATURE, user);
        char text[2048] = {};
        return expr->GetText(text, int(sizeof text)) ? std::string(text) : std::string();
    }
    void SetRewardRate(float rate) override {
        if (CGameExpression* engine = GetGameExpression()) engine->m_fRate = rate;
    }
};

}  // namespace

void InstallTaskExprRunner() {
    static CTaskExprRunner runner;
    SetTaskExprRunner(&runner);
}
