// Expression manager: the flat form of a compiled tree and its evaluation.
// The value rules and every message are the tree evaluator's own
// (UnaryValue, BinaryValue); only the walk differs.
#include "qv_expression.h"

#include "qv_expression_impl.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qv_base::qv_expr {

namespace {

bool IsText(int32_t type) { return type == QV_EXPR_STRING || type == QV_EXPR_IDENT; }

// Empties a slot, dropping its string reference.
void Drop(QvExprPool& pool, QvExprValue& v) {
    if (IsText(v.type) && v.s) pool.FreeString(v.s);
    v.type = QV_EXPR_NONE;
    v.s = nullptr;
}

QvExprValue BoolValue(bool b) {
    QvExprValue v;
    v.type = QV_EXPR_BOOL;
    v.c = b ? 1 : 0;
    return v;
}

}  // namespace

QvExprProgram::~QvExprProgram() { Clear(); }

void QvExprProgram::Clear() {
    QvExprPool* pool = QvExprPool::Get();
    for (QvExprStep& step : m_vecSteps)
        if (pool) Drop(*pool, step.value);
    m_vecSteps.clear();
    m_vecStack.clear();
}

bool QvExprProgram::Build(const QvExprNode* root, const std::vector<QvExprManager::ExprCall*>& calls) {
    Clear();
    QvExprPool* pool = QvExprPool::Get();
    if (!pool) return false;
    // Postfix order by an explicit walk: trees of long chains are deep.
    struct Frame {
        const QvExprNode* node;
        int stage = 0;
        const QvExprNode* link = nullptr;   // calls: the next argument
        int argc = 0;
        size_t skip = 0;                     // "&&", "||": the index of their skip step
    };
    std::vector<Frame> frames;
    frames.push_back(Frame{root});
    int depth = 0;
    int peak = 0;
    const auto fail = [this] {
        Clear();
        return false;
    };
    while (!frames.empty()) {
        Frame& f = frames.back();
        const QvExprNode* node = f.node;
        if (!node) return fail();
        QvExprStep step;
        step.code = node->kind;
        switch (node->kind) {
            case EO_LITERAL:
                if (!node->value) return fail();
                step.code = STEP_CONST;
                step.value = *node->value;
                if (IsText(step.value.type) && step.value.s) pool->AddRef(step.value.s);
                m_vecSteps.push_back(step);
                peak = std::max(peak, ++depth);
                frames.pop_back();
                continue;
            case EO_NOT:
            case EO_NEG:
            case EO_BITNOT:
                if (f.stage++ == 0) {
                    frames.push_back(Frame{node->left});
                    continue;
                }
                m_vecSteps.push_back(step);
                frames.pop_back();
                continue;
            case EO_CALL:
            case EO_NAME:
                if (f.stage == 0) {
                    f.stage = 1;
                    f.link = node->right;
                }
                if (f.link) {
                    if (f.argc >= MAX_CALL_ARGS) return fail();
                    const QvExprNode* argument = f.link->left;
                    f.link = f.link->right;
                    ++f.argc;
                    frames.push_back(Frame{argument});
                    continue;
                }
                step.n = f.argc;
                if (node->index & VARIABLE_BIT) {
                    step.code = STEP_VARIABLE;
                    step.index = node->index & ~VARIABLE_BIT;
                } else {
                    if (node->index < 0 || size_t(node->index) >= calls.size() || !calls[size_t(node->index)])
                        return fail();
                    step.code = STEP_CALL;
                    step.call = calls[size_t(node->index)];
                }
                m_vecSteps.push_back(step);
                peak = std::max(peak, depth + 1);   // the result slot above the arguments
                depth += 1 - f.argc;
                frames.pop_back();
                continue;
            default: break;
        }
        if (node->kind < EO_BITAND || node->kind > EO_OR) return fail();
        const bool logical = node->kind == EO_AND || node->kind == EO_OR;
        if (f.stage == 0) {
            f.stage = 1;
            frames.push_back(Frame{node->left});
        } else if (f.stage == 1) {
            f.stage = 2;
            if (logical) {
                f.skip = m_vecSteps.size();
                QvExprStep skip;
                skip.code = node->kind == EO_AND ? STEP_SKIP_FALSE : STEP_SKIP_TRUE;
                m_vecSteps.push_back(skip);
            }
            frames.push_back(Frame{node->right});
        } else {
            const size_t skip = f.skip;
            m_vecSteps.push_back(step);
            --depth;
            if (logical) m_vecSteps[skip].n = int32_t(m_vecSteps.size());
            frames.pop_back();
        }
    }
    if (depth != 1) return fail();
    m_vecStack.resize(size_t(peak));
    return true;
}

namespace {

// Empties the live slots and frees the stack for the next run, also when a call throws.
class StackGuard {
public:
    StackGuard(QvExprPool& pool, bool& running, QvExprValue* base)
        : top(base), m_pool(pool), m_running(running), m_base(base) {
        m_running = true;
    }
    ~StackGuard() {
        while (top > m_base) Drop(m_pool, *--top);
        m_running = false;
    }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

    QvExprValue* top;   // the next free slot

private:
    QvExprPool& m_pool;
    bool& m_running;
    QvExprValue* m_base;
};

}  // namespace

QvExprValue* QvExprAnalyserInst::RunProgram(QvExprInst* expr, void* context) {
    QvExprProgram& program = expr->Program();
    if (program.Empty() || program.m_bRunning) return EvaluateInto(expr, context);
    expr->SetContext(context);
    QvExprPool& pool = *m_pPool;
    QvExprValue* const base = program.m_vecStack.data();
    StackGuard guard(pool, program.m_bRunning, base);
    QvExprValue*& top = guard.top;
    const QvExprStep* const steps = program.m_vecSteps.data();
    const size_t count = program.m_vecSteps.size();
    for (size_t pc = 0; pc < count; ++pc) {
        const QvExprStep& step = steps[pc];
        switch (step.code) {
            case STEP_CONST:
                *top = step.value;
                if (IsText(top->type) && top->s) pool.AddRef(top->s);
                ++top;
                break;
            case STEP_SKIP_FALSE:
            case STEP_SKIP_TRUE: {
                QvExprValue& left = top[-1];
                if (left.type >= QV_EXPR_BOOL && left.type <= QV_EXPR_INT) {
                    const bool truth = ToInt(left) != 0;
                    if (step.code == STEP_SKIP_FALSE ? !truth : truth) {
                        left = BoolValue(truth);
                        pc = size_t(step.n) - 1;
                    }
                }
                break;
            }
            case STEP_CALL:
            case STEP_VARIABLE: {
                const int argc = step.n;
                QvExprValue* const args = top - argc;
                QvExprValue* const result = top;
                *result = BoolValue(false);
                ++top;
                QvExprValue* argv[MAX_CALL_ARGS];
                for (int k = 0; k < argc; ++k) argv[k] = args + k;
                bool ok;
                const char* name;
                if (step.code == STEP_CALL) {
                    name = step.call->GetName();
                    ok = step.call->OnCall(expr, argc, argv, result);
                } else {
                    const size_t v = size_t(step.index);
                    name = v < m_vecVariables.size() ? m_vecVariables[v].c_str() : "";
                    ok = m_pManager->OnVariable(name, argc, argv, result);
                }
                if (!ok) {
                    SetStatusF(CALL_FAILED_TEXT, name);
                    return nullptr;
                }
                if (argc > 0) {
                    for (int k = 0; k < argc; ++k) Drop(pool, args[k]);
                    args[0] = *result;
                    result->type = QV_EXPR_NONE;
                    top = args + 1;
                }
                break;
            }
            case EO_NOT:
            case EO_NEG:
            case EO_BITNOT: {
                QvExprValue value;
                if (!UnaryValue(*this, step.code, top[-1], false, value)) return nullptr;
                Drop(pool, top[-1]);
                top[-1] = value;
                break;
            }
            default: {
                QvExprValue value;
                if (!BinaryValue(*this, step.code, top[-2], top[-1], value)) return nullptr;
                Drop(pool, top[-1]);
                Drop(pool, top[-2]);
                top[-2] = value;
                --top;
                break;
            }
        }
    }
    if (IsText(m_result.type) && m_result.s) pool.FreeString(m_result.s);
    m_result = base[0];
    base[0].type = QV_EXPR_NONE;
    top = base;
    return &m_result;
}

}  // namespace qv_base::qv_expr
