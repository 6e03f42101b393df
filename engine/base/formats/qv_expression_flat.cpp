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

bool FlatIsText(int32_t type) { return type == QV_EXPR_STRING || type == QV_EXPR_IDENT; }

// Empties a slot, dropping its string reference.
void Drop(QvExprPool& pool, QvExprValue& v) {
    if (FlatIsText(v.type) && v.s) pool.FreeString(v.s);
    v.type = QV_EXPR_NONE;
    v.s = nullptr;
}

// Slots are written field by field and moved by their fields: copying a whole
// record just written by parts stalls the processor's store forwarding.
void SetBool(QvExprValue& v, bool b) {
    v.type = QV_EXPR_BOOL;
    v.i = b ? 1 : 0;   // c with zero above it, as the tree's values hold it
}

void Move(QvExprValue& dst, QvExprValue& src) {
    dst.type = src.type;
    if (FlatIsText(src.type))
        dst.s = src.s;
    else
        dst.i = src.i;
    src.type = QV_EXPR_NONE;
}

bool IsScalar(int32_t type) { return type >= QV_EXPR_BOOL && type <= QV_EXPR_INT; }
bool IsInt(int32_t type) { return type == QV_EXPR_INT; }

// One operator on two bool, char or integer operands x and y, into l (an
// integer, or a bool for comparisons and "&&", "||"); false where
// BinaryValue has to answer (division by zero, the quotient that does not
// fit, an operator without a rule for them).
template <int32_t Op>
bool ScalarOp(QvExprValue& l, int32_t x, int32_t y) {
    const uint32_t ux = uint32_t(x);
    const uint32_t uy = uint32_t(y);
    int32_t n;
    if constexpr (Op == EO_BITAND) n = int32_t(ux & uy);
    else if constexpr (Op == EO_BITOR) n = int32_t(ux | uy);
    else if constexpr (Op == EO_BITXOR) n = int32_t(ux ^ uy);
    else if constexpr (Op == EO_MUL) n = int32_t(ux * uy);
    else if constexpr (Op == EO_ADD) n = int32_t(ux + uy);
    else if constexpr (Op == EO_SUB) n = int32_t(ux - uy);
    else if constexpr (Op == EO_DIV || Op == EO_MOD) {
        if (QuotientUndefined(x, y)) return false;
        n = Op == EO_DIV ? x / y : x % y;
    } else {
        bool b;
        if constexpr (Op == EO_LT) b = x < y;
        else if constexpr (Op == EO_LE) b = x <= y;
        else if constexpr (Op == EO_GT) b = x > y;
        else if constexpr (Op == EO_GE) b = x >= y;
        else if constexpr (Op == EO_EQ) b = x == y;
        else if constexpr (Op == EO_NE) b = x != y;
        else if constexpr (Op == EO_AND) b = x != 0 && y != 0;
        else if constexpr (Op == EO_OR) b = x != 0 || y != 0;
        else static_assert(Op == EO_AND, "an operator without an integer rule");
        SetBool(l, b);
        return true;
    }
    l.type = QV_EXPR_INT;
    l.i = n;
    return true;
}

// BinaryValue for two bool, char or integer operands, into l (ScalarOp by the code).
bool ScalarBinary(int32_t op, QvExprValue& l, int32_t y) {
    const int32_t x = ToInt(l);
    switch (op) {
        case EO_BITAND: return ScalarOp<EO_BITAND>(l, x, y);
        case EO_BITOR: return ScalarOp<EO_BITOR>(l, x, y);
        case EO_BITXOR: return ScalarOp<EO_BITXOR>(l, x, y);
        case EO_MUL: return ScalarOp<EO_MUL>(l, x, y);
        case EO_ADD: return ScalarOp<EO_ADD>(l, x, y);
        case EO_SUB: return ScalarOp<EO_SUB>(l, x, y);
        case EO_DIV: return ScalarOp<EO_DIV>(l, x, y);
        case EO_MOD: return ScalarOp<EO_MOD>(l, x, y);
        case EO_LT: return ScalarOp<EO_LT>(l, x, y);
        case EO_LE: return ScalarOp<EO_LE>(l, x, y);
        case EO_GT: return ScalarOp<EO_GT>(l, x, y);
        case EO_GE: return ScalarOp<EO_GE>(l, x, y);
        case EO_EQ: return ScalarOp<EO_EQ>(l, x, y);
        case EO_NE: return ScalarOp<EO_NE>(l, x, y);
        case EO_AND: return ScalarOp<EO_AND>(l, x, y);
        case EO_OR: return ScalarOp<EO_OR>(l, x, y);
        default: return false;
    }
}

// BinaryValue for numbers of which at least one is a float, into l.
bool FloatBinary(int32_t op, QvExprValue& l, const QvExprValue& r) {
    const float x = l.type == QV_EXPR_FLOAT ? l.f : float(ToInt(l));
    const float y = r.type == QV_EXPR_FLOAT ? r.f : float(ToInt(r));
    float f;
    switch (op) {
        case EO_MUL: f = x * y; break;
        case EO_ADD: f = x + y; break;
        case EO_SUB: f = x - y; break;
        case EO_DIV:
            if (y == 0.0f) return false;
            f = x / y;
            break;
        case EO_LT: SetBool(l, x < y); return true;
        case EO_LE: SetBool(l, x <= y); return true;
        case EO_GT: SetBool(l, x > y); return true;
        case EO_GE: SetBool(l, x >= y); return true;
        case EO_EQ: SetBool(l, x == y); return true;
        case EO_NE: SetBool(l, x != y); return true;
        default: return false;
    }
    l.type = QV_EXPR_FLOAT;
    l.f = f;
    return true;
}

}  // namespace

QvExprProgram::~QvExprProgram() { Clear(); }

void QvExprProgram::Clear() {
    QvExprPool* pool = QvExprPool::Get();
    for (QvExprStep& step : m_vecSteps)
        if (pool) Drop(*pool, step.value);
    m_vecSteps.clear();
    m_vecStack.clear();
    m_nResolves = 0;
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
                if (FlatIsText(step.value.type) && step.value.s) pool->AddRef(step.value.s);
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
                    const QvExprManager::ExprCall::Direct direct = step.call->GetDirect();
                    int slot = 0;
                    while (slot < m_nResolves && m_resolves[slot] != direct.resolve) ++slot;
                    const bool readsInt =
                        (direct.type == QV_EXPR_BOOL || direct.type == QV_EXPR_INT) && direct.readInt;
                    const bool readsFloat = direct.type == QV_EXPR_FLOAT && direct.readFloat;
                    if (f.argc == 0 && direct.resolve && (direct.read || readsInt || readsFloat) &&
                        slot < MAX_RESOLVES) {
                        step.code = direct.read ? STEP_READ : readsInt ? STEP_READ_INT : STEP_READ_FLOAT;
                        step.read = direct.read;
                        step.readInt = direct.readInt;
                        step.readFloat = direct.readFloat;
                        step.value.type = direct.type;
                        step.data = direct.data;
                        step.index = slot;
                        if (slot == m_nResolves) m_resolves[m_nResolves++] = direct.resolve;
                    } else if (f.argc == 1 && direct.map) {
                        step.code = STEP_MAP;
                        step.map = direct.map;
                        step.data = direct.data;
                    }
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
            // A literal right side rides on the operator's step.
            if (!logical && node->right && node->right->kind == EO_LITERAL && m_vecSteps.back().code == STEP_CONST) {
                step.n = 1;
                step.value = m_vecSteps.back().value;   // its string reference moves along
                m_vecSteps.pop_back();   // the literal's slot is counted off below, the operator's stays
            }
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

// A binary step whose operands both pass accept: op writes the result into
// the left slot, which the step keeps; false (nothing written) where op or
// accept declines and the general rules have to answer.
template <int32_t Op>
inline bool IntStep(const QvExprStep& step, QvExprValue*& top, bool (*accept)(int32_t)) {
    const bool literal = step.n != 0;   // the right side is the step's own literal
    QvExprValue& l = literal ? top[-1] : top[-2];
    const QvExprValue& r = literal ? step.value : top[-1];
    if (!accept(l.type) || !accept(r.type) || !ScalarOp<Op>(l, ToInt(l), ToInt(r))) return false;
    if (!literal) --top;
    return true;
}

// Forgets the resolved objects of the reads: an ordinary call may change
// what they resolve to.
void Forget(void* (&objects)[MAX_RESOLVES]) {
    for (void*& object : objects) object = nullptr;
}

// Empties the live slots below top and frees the stack for the next run:
// the end of a failed run or of one a call threw out of.
[[gnu::noinline, gnu::cold]] void Unwind(QvExprPool& pool, QvExprValue* base, QvExprValue* top, bool& running) {
    while (top > base) Drop(pool, *--top);
    running = false;
}

}  // namespace

// An ordinary call or variable step: its arguments are the top argc slots,
// replaced by its result. Answers the new top, or null on failure with the
// result slot (above the arguments) still to empty. Kept out of the run's
// loop so that the loop's frame holds no argument array.
[[gnu::noinline]] QvExprValue* QvExprAnalyserInst::RunCall(QvExprInst* expr, const QvExprStep& step, QvExprValue* top) {
    QvExprProgram& program = expr->Program();
    QvExprPool& pool = *m_pPool;
    const int argc = step.n;
    QvExprValue* const args = top - argc;
    QvExprValue* const result = top;
    SetBool(*result, false);
    ++top;
    QvExprValue* argv[MAX_CALL_ARGS];
    for (int k = 0; k < argc; ++k) argv[k] = args + k;
    if (step.code == STEP_CALL) {
        if (!step.call->OnCall(expr, argc, argv, result)) {
            SetStatusF(CALL_FAILED_TEXT, step.call->GetName());
            return nullptr;
        }
    } else {
        const size_t v = size_t(step.index);
        const char* name = v < m_vecVariables.size() ? m_vecVariables[v].c_str() : "";
        if (!m_pManager->OnVariable(name, argc, argv, result)) {
            SetStatusF(CALL_FAILED_TEXT, name);
            return nullptr;
        }
    }
    Forget(program.m_objects);
    if (argc > 0) {
        for (int k = 0; k < argc; ++k) Drop(pool, args[k]);
        Move(args[0], *result);
        top = args + 1;
    }
    return top;
}

void QvExprAnalyserInst::DropResult() { Drop(*m_pPool, m_result); }

QvExprValue* QvExprAnalyserInst::RunProgram(QvExprInst* expr, void* context) {
    QvExprProgram& program = expr->Program();
    if (program.Empty() || program.m_bRunning || !m_bFlatForm) return EvaluateInto(expr, context);
    expr->SetContext(context);
    void** const objects = program.m_objects;
    void* (*const* const resolves)(QvExpr*) = program.m_resolves;
    if (program.m_nResolves != 0) Forget(program.m_objects);
    QvExprPool& pool = *m_pPool;
    QvExprValue* const base = program.m_vecStack.data();
    // top stays in a register: no guard object to keep current. Every way
    // out but the normal end goes through Unwind (a throw by the handler).
    program.m_bRunning = true;
    QvExprValue* top = base;   // the next free slot
    const QvExprStep* const steps = program.m_vecSteps.data();
    const QvExprStep* const end = steps + program.m_vecSteps.size();
    const QvExprStep* sp = steps;
    try {
        for (; sp != end; ++sp) {
            const QvExprStep& step = *sp;
            switch (step.code) {
                case STEP_CONST:
                    *top = step.value;
                    if (FlatIsText(top->type) && top->s) pool.AddRef(top->s);
                    ++top;
                    break;
                case STEP_SKIP_FALSE:
                case STEP_SKIP_TRUE: {
                    QvExprValue& left = top[-1];
                    if (left.type >= QV_EXPR_BOOL && left.type <= QV_EXPR_INT) {
                        const bool truth = ToInt(left) != 0;
                        if (step.code == STEP_SKIP_FALSE ? !truth : truth) {
                            SetBool(left, truth);
                            sp = steps + (step.n - 1);
                        }
                    }
                    break;
                }
                case STEP_READ:
                case STEP_READ_INT:
                case STEP_READ_FLOAT: {
                    void*& object = objects[step.index];
                    if (!object) {
                        object = resolves[step.index](expr);
                        if (!object) {
                            SetStatusF(CALL_FAILED_TEXT, step.call->GetName());
                            goto fail;
                        }
                    }
                    if (step.code == STEP_READ_INT) {
                        const int32_t v = step.readInt(object, step.data);
                        top->type = step.value.type;
                        top->i = step.value.type == QV_EXPR_BOOL ? int32_t(v != 0) : v;
                    } else if (step.code == STEP_READ_FLOAT) {
                        top->type = QV_EXPR_FLOAT;
                        top->f = step.readFloat(object, step.data);
                    } else {
                        step.read(object, step.data, top);
                    }
                    ++top;
                    break;
                }
                case STEP_MAP: {
                    QvExprValue& arg = top[-1];
                    QvExprValue value;
                    SetBool(value, false);
                    step.map(step.data, arg, &value);
                    Drop(pool, arg);
                    Move(arg, value);
                    break;
                }
                case STEP_CALL:
                case STEP_VARIABLE:
                    if (QvExprValue* next = RunCall(expr, step, top)) {
                        top = next;
                        break;
                    }
                    ++top;   // the result slot the call may have filled
                    goto fail;
                    break;
                case EO_NOT:
                case EO_NEG:
                case EO_BITNOT: {
                    QvExprValue value;
                    if (!UnaryValue(*this, step.code, top[-1], false, value)) goto fail;
                    Drop(pool, top[-1]);
                    top[-1] = value;
                    break;
                }
                // Two integers (any bool, char or integer for "&&" and "||"): the
                // common case, computed in place as ScalarBinary would.
                case EO_ADD:
                    if (IntStep<EO_ADD>(step, top, IsInt)) break;
                    goto generic;
                case EO_SUB:
                    if (IntStep<EO_SUB>(step, top, IsInt)) break;
                    goto generic;
                case EO_MUL:
                    if (IntStep<EO_MUL>(step, top, IsInt)) break;
                    goto generic;
                case EO_DIV:
                    if (IntStep<EO_DIV>(step, top, IsInt)) break;
                    goto generic;
                case EO_LT:
                    if (IntStep<EO_LT>(step, top, IsInt)) break;
                    goto generic;
                case EO_LE:
                    if (IntStep<EO_LE>(step, top, IsInt)) break;
                    goto generic;
                case EO_GT:
                    if (IntStep<EO_GT>(step, top, IsInt)) break;
                    goto generic;
                case EO_GE:
                    if (IntStep<EO_GE>(step, top, IsInt)) break;
                    goto generic;
                case EO_EQ:
                    if (IntStep<EO_EQ>(step, top, IsInt)) break;
                    goto generic;
                case EO_NE:
                    if (IntStep<EO_NE>(step, top, IsInt)) break;
                    goto generic;
                case EO_AND:
                    if (IntStep<EO_AND>(step, top, IsScalar)) break;
                    goto generic;
                case EO_OR:
                    if (IntStep<EO_OR>(step, top, IsScalar)) break;
                    goto generic;
                default:
                generic: {
                    // The right side is the step's own literal (n = 1) or the top slot.
                    const bool literal = step.n != 0;
                    QvExprValue& l = literal ? top[-1] : top[-2];
                    const QvExprValue& r = literal ? step.value : top[-1];
                    if (IsScalar(l.type) && IsScalar(r.type)) {
                        if (ScalarBinary(step.code, l, ToInt(r))) {
                            if (!literal) --top;
                            break;
                        }
                    } else if ((l.type == QV_EXPR_FLOAT && (r.type == QV_EXPR_FLOAT || IsScalar(r.type))) ||
                               (r.type == QV_EXPR_FLOAT && IsScalar(l.type))) {
                        if (FloatBinary(step.code, l, r)) {
                            if (!literal) --top;
                            break;
                        }
                    }
                    QvExprValue value;
                    if (!BinaryValue(*this, step.code, l, r, value)) goto fail;
                    if (!literal) Drop(pool, top[-1]);
                    Drop(pool, l);
                    Move(l, value);
                    if (!literal) --top;
                    break;
                }
            }
        }
    } catch (...) {
        // A call that throws leaves its result slot above the top.
        const bool call = sp != end && (sp->code == STEP_CALL || sp->code == STEP_VARIABLE);
        Unwind(pool, base, call ? top + 1 : top, program.m_bRunning);
        throw;
    }
    if (FlatIsText(m_result.type) && m_result.s) pool.FreeString(m_result.s);
    Move(m_result, base[0]);
    program.m_bRunning = false;
    return &m_result;
fail:
    Unwind(pool, base, top, program.m_bRunning);
    return nullptr;
}

}  // namespace qv_base::qv_expr
