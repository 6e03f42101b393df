// Expression manager: value rules, evaluation and readable texts.
#include "qv_expression.h"

#include "qv_expression_impl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace qv_base::qv_expr {

namespace text {
// The first %s takes the operator's text and the second the operand's type name, in the order
// UnaryTypeError passes them.
constexpr const char UNARY_TYPE[] =
    "\xB2\xD9\xD7\xF7\xB7\xFB '%s' \xB2\xBB\xC4\xDC\xD3\xA6\xD3\xC3\xD4\xDA '%s' \xB5\xC4\xB2\xD9\xD7\xF7\xD6\xD0";
// Three %s: the operator's text, the left type name, the right type name. BinaryTypeError must
// pass them in this order.
constexpr const char BINARY_TYPE[] =
    "\xB2\xD9\xD7\xF7\xB7\xFB '%s' \xB2\xBB\xC4\xDC\xD3\xA6\xD3\xC3\xD4\xDA '%s' \xBA\xCD '%s' \xB5\xC4\xB2\xD9\xD7"
    "\xF7\xD6\xD0";
constexpr const char DIV_ZERO[] = "\xB3\xFD\xC1\xE3\xB4\xED\xCE\xF3";
// Handed out directly by QvExprInst::GetStatusText when there is no analyser to hold a status.
constexpr const char NOT_INIT[] = "\xCE\xB4\xB3\xF5\xCA\xBC\xBB\xAF";
// Status for a tree that cannot be walked: a missing node, an unknown node kind or operator, or
// more arguments than MAX_CALL_ARGS.
constexpr const char DATA_ERROR[] = "\xCA\xFD\xBE\xDD\xB4\xED";
}  // namespace text

namespace {

// The two types whose payload is the string pointer s, which SetValue must give back to the pool
// before it overwrites the value.
bool IsText(int32_t type) { return type == QV_EXPR_STRING || type == QV_EXPR_IDENT; }

// The C library's atoi of a string operand (a leading number, 0 when none),
// keeping the low 32 bits of what strtol reads instead of atoi's undefined
// overflow.
int32_t LeadingInt(const char* text) { return int32_t(uint32_t(strtol(text, nullptr, 10))); }

// Integers beyond 2^24 are rounded here: 16777217 becomes 16777216, so it compares equal to the
// float 16777216.
float ToFloat(const QvExprValue& v) { return v.type == QV_EXPR_FLOAT ? v.f : float(ToInt(v)); }

// The text used for joining and for string equality. It is not the readable text of
// Evaluator::Text: a float has six decimals here, so 1.5 gives "1.500000". The longest "%f" of a
// float takes 47 characters, which fits buf.
std::string ToText(const QvExprValue& v) {
    char buf[64];
    switch (v.type) {
        case QV_EXPR_BOOL: return v.c ? "true" : "false";
        // A char of 0 still gives a text of length 1, which is not equal to an empty one.
        case QV_EXPR_CHAR: return std::string(1, char(v.c));
        case QV_EXPR_INT: snprintf(buf, sizeof buf, "%d", v.i); return buf;
        case QV_EXPR_FLOAT: snprintf(buf, sizeof buf, "%f", double(v.f)); return buf;
        default: return v.GetText();
    }
}

// The payload goes in c and is exactly 1 or 0.
QvExprValue BoolValue(bool b) {
    QvExprValue v;
    v.type = QV_EXPR_BOOL;
    v.c = b ? 1 : 0;
    return v;
}

QvExprValue IntValue(int32_t i) {
    QvExprValue v;
    v.type = QV_EXPR_INT;
    v.i = i;
    return v;
}

QvExprValue FloatValue(float f) {
    QvExprValue v;
    v.type = QV_EXPR_FLOAT;
    v.f = f;
    return v;
}

// Returns false in each case, so that UnaryValue can set the status and fail in one statement; the
// caller's out is left alone.
bool UnaryTypeError(QvExprAnalyserInst& a, int32_t op, int32_t type) {
    a.SetStatusF(text::UNARY_TYPE, OperatorText(op), TypeName(type));
    return false;
}

bool BinaryTypeError(QvExprAnalyserInst& a, int32_t op, const QvExprValue& l, const QvExprValue& r) {
    a.SetStatusF(text::BINARY_TYPE, OperatorText(op), TypeName(l.type), TypeName(r.type));
    return false;
}

// A range test: it needs the six comparison codes to stay contiguous, from EO_LT to EO_NE.
bool IsComparison(int32_t op) { return op >= EO_LT && op <= EO_NE; }

// The default stands for EO_NE, so callers must check IsComparison first or another operator would
// be answered as "!=". With a NaN operand only "!=" holds.
template <class T>
bool CompareValues(int32_t op, T a, T b) {
    switch (op) {
        case EO_LT: return a < b;
        case EO_LE: return a <= b;
        case EO_GT: return a > b;
        case EO_GE: return a >= b;
        case EO_EQ: return a == b;
        default: return a != b;
    }
}

}  // namespace

// With folding set, fewer operand types are accepted: "!" of a float or string and "-" of a bool
// or string become type errors, while Evaluator::Eval passes false and gets a value for them. out
// is written only on success.
bool UnaryValue(QvExprAnalyserInst& a, int32_t op, const QvExprValue& v, bool folding, QvExprValue& out) {
    switch (op) {
        case EO_NOT:
            switch (v.type) {
                case QV_EXPR_BOOL:
                case QV_EXPR_CHAR:
                case QV_EXPR_INT: out = BoolValue(ToInt(v) == 0); return true;
                case QV_EXPR_FLOAT:
                    // Leaves the inner switch only, so control goes on to the type error below it.
                    if (folding) break;
                    out = BoolValue(v.f == 0.0f);
                    return true;
                case QV_EXPR_STRING:
                    if (folding) break;
                    // The string counts as its leading number: "12abc" reads 12 and gives false,
                    // "abc" reads 0 and gives true.
                    out = BoolValue(LeadingInt(v.GetText()) == 0);
                    return true;
                default: break;
            }
            return UnaryTypeError(a, op, v.type);
        case EO_NEG:
            switch (v.type) {
                case QV_EXPR_CHAR: {
                    QvExprValue r;
                    r.type = QV_EXPR_CHAR;
                    // Negated in unsigned arithmetic and cut back to 8 bits, so the result stays a
                    // char and -128 gives -128 again.
                    r.c = int8_t(uint8_t(0u - uint8_t(v.c)));
                    out = r;
                    return true;
                }
                // Unsigned subtraction wraps where a signed negation would be undefined:
                // -2147483648 gives itself.
                case QV_EXPR_INT: out = IntValue(int32_t(0u - uint32_t(v.i))); return true;
                case QV_EXPR_FLOAT: out = FloatValue(-v.f); return true;
                case QV_EXPR_BOOL:
                    if (folding) break;
                    out = BoolValue(v.c != 0);
                    return true;
                case QV_EXPR_STRING:
                    if (folding) break;
                    // The result is an int, not a string: "5x" gives -5, and a string without a
                    // leading number gives 0.
                    out = IntValue(int32_t(0u - uint32_t(LeadingInt(v.GetText()))));
                    return true;
                default: break;
            }
            return UnaryTypeError(a, op, v.type);
        case EO_BITNOT:
            if (v.type == QV_EXPR_CHAR || v.type == QV_EXPR_INT) {
                // A char is widened first and the result is an int: ~ of a char holding 1 is the
                // int -2.
                out = IntValue(~ToInt(v));
                return true;
            }
            return UnaryTypeError(a, op, v.type);
        default: a.SetStatus(text::DATA_ERROR); return false;
    }
}

// Computes in one of three domains, chosen by the higher of the two types: 32-bit integers, floats
// or texts. An operator the domain has no case for falls through to the type error at the end. out
// is written only on success; on false the status is set.
bool BinaryValue(QvExprAnalyserInst& a, int32_t op, const QvExprValue& l, const QvExprValue& r, QvExprValue& out) {
    // These types must be turned away before the ranking below, which would otherwise send an
    // identifier to the text branch and let a value of no type count as an integer.
    if (l.type == QV_EXPR_NONE || r.type == QV_EXPR_NONE || l.type == QV_EXPR_IDENT || r.type == QV_EXPR_IDENT ||
        l.type > QV_EXPR_IDENT || r.type > QV_EXPR_IDENT)
        return BinaryTypeError(a, op, l, r);
    // The type codes double as ranks, so their order matters: bool, char and int lie at or below
    // QV_EXPR_INT, then come float and string. Int with float is computed in floats, char with
    // string as text.
    const int32_t type = l.type > r.type ? l.type : r.type;
    if (type <= QV_EXPR_INT) {
        // Bools and chars are widened here, and arithmetic on them gives an int: 'A' + 1 is 66,
        // not 'B'.
        const int32_t x = ToInt(l);
        const int32_t y = ToInt(r);
        // The arithmetic runs on unsigned copies so that overflow wraps instead of being
        // undefined: 2147483647 + 1 gives -2147483648.
        const uint32_t ux = uint32_t(x);
        const uint32_t uy = uint32_t(y);
        switch (op) {
            case EO_BITAND: out = IntValue(int32_t(ux & uy)); return true;
            case EO_BITOR: out = IntValue(int32_t(ux | uy)); return true;
            case EO_BITXOR: out = IntValue(int32_t(ux ^ uy)); return true;
            case EO_MUL: out = IntValue(int32_t(ux * uy)); return true;
            case EO_ADD: out = IntValue(int32_t(ux + uy)); return true;
            case EO_SUB: out = IntValue(int32_t(ux - uy)); return true;
            case EO_DIV:
            case EO_MOD:
                // Must come before the division: an integer division or remainder by zero is
                // undefined in C++.
                if (y == 0) {
                    a.SetStatus(text::DIV_ZERO);
                    return false;
                }
                // The one quotient that does not fit wraps, as the other operators do.
                if (x == std::numeric_limits<int32_t>::min() && y == -1)
                    out = IntValue(op == EO_DIV ? x : 0);
                else
                    out = IntValue(op == EO_DIV ? x / y : x % y);
                // Division truncates toward zero and the remainder takes the dividend's sign: -7 /
                // 2 gives -3 and -7 % 2 gives -1.
                return true;
            // Both sides have already been evaluated when this runs; skipping the right side is
            // the work of Evaluator::Eval. The answer is a bool, not one of the operands.
            case EO_AND: out = BoolValue(x != 0 && y != 0); return true;
            case EO_OR: out = BoolValue(x != 0 || y != 0); return true;
            default:
                if (IsComparison(op)) {
                    out = BoolValue(CompareValues(op, x, y));
                    return true;
                }
                break;
        }
    } else if (type == QV_EXPR_FLOAT) {
        // One side at least is a float and the other may be an integer type. "%", the bit
        // operators, "&&" and "||" have no case here, so 1.5 && true is a type error.
        const float x = ToFloat(l);
        const float y = ToFloat(r);
        switch (op) {
            case EO_MUL: out = FloatValue(x * y); return true;
            case EO_ADD: out = FloatValue(x + y); return true;
            case EO_SUB: out = FloatValue(x - y); return true;
            case EO_DIV:
                // Also true for -0.0. A zero divisor is reported as an error, as for integers,
                // instead of giving an infinity or a NaN.
                if (y == 0.0f) {
                    a.SetStatus(text::DIV_ZERO);
                    return false;
                }
                out = FloatValue(x / y);
                return true;
            default:
                if (IsComparison(op)) {
                    out = BoolValue(CompareValues(op, x, y));
                    return true;
                }
                break;
        }
    } else {
        // One side at least is a string. Only "+", "==" and "!=" work on texts; an ordering such
        // as "a" < "b" is a type error.
        if (op == EO_ADD) {
            // The side that is no string is written out first: "x" + 1 gives "x1", and "x" + 1.5
            // gives "x1.500000".
            const std::string joined = ToText(l) + ToText(r);
            QvExprValue v;
            v.type = QV_EXPR_STRING;
            v.s = a.Pool().NewString(joined.data(), joined.size());
            out = v;
            return true;
        }
        if (op == EO_EQ || op == EO_NE) {
            // Texts are compared, not numbers: 1 == "1" holds, but 1.5 == "1.5" does not, since
            // the float reads "1.500000".
            const bool equal = ToText(l) == ToText(r);
            out = BoolValue(op == EO_EQ ? equal : !equal);
            return true;
        }
    }
    return BinaryTypeError(a, op, l, r);
}

// The pool value is taken only once the result is known, so a failure leaves nothing to free. The
// caller gives the returned value back with FreeValue; null means the status is set.
QvExprValue* ApplyUnary(QvExprAnalyserInst& a, int32_t op, const QvExprValue& operand, bool folding) {
    QvExprValue r;
    if (!UnaryValue(a, op, operand, folding, r)) return nullptr;
    QvExprValue* v = a.Pool().NewValue();
    *v = r;
    return v;
}

// Works as ApplyUnary does. The operands are only read and stay the caller's to free.
QvExprValue* ApplyBinary(QvExprAnalyserInst& a, int32_t op, const QvExprValue& l, const QvExprValue& r) {
    QvExprValue value;
    if (!BinaryValue(a, op, l, r, value)) return nullptr;
    QvExprValue* v = a.Pool().NewValue();
    *v = value;
    return v;
}

// Walks a compiled tree for one evaluation or one text.
class Evaluator {
public:
    // Holds references only, so the analyser and the expression must outlive the walk.
    Evaluator(QvExprAnalyserInst& analyser, QvExprInst& expr) : m_a(analyser), m_pool(analyser.Pool()), m_expr(expr) {}

    // The value returned belongs to the caller, who must free it to the pool; null means failure.
    QvExprValue* Eval(const QvExprNode* node);
    // Needs SetBuffer first: it appends to the buffer from m_used on. False can leave part of the
    // text in the buffer.
    bool Text(const QvExprNode* node);
    void SetBuffer(char* buffer, int size) {
        m_buffer = buffer;
        m_size = size;
        m_used = 0;
        if (size > 0) buffer[0] = 0;
    }

private:
    // Evaluates a call's arguments into args; false (none kept) when one fails.
    bool EvalArguments(const QvExprNode* call, QvExprValue** args, int& argc);
    void FreeArguments(QvExprValue** args, int argc) {
        for (int k = 0; k < argc; ++k) m_pool.FreeValue(args[k]);
    }
    // Null for a variable, which is told by VARIABLE_BIT in its index, for a node that is no call,
    // and for an index beyond the analyser's calls.
    QvExprManager::ExprCall* CallOf(const QvExprNode* node) const {
        if (!node || (node->kind != EO_CALL && node->kind != EO_NAME) || (node->index & VARIABLE_BIT)) return nullptr;
        return size_t(node->index) < m_a.m_vecCalls.size() ? m_a.m_vecCalls[size_t(node->index)] : nullptr;
    }
    bool Append(const char* text);
    // GetActionText and GetConditionText write into the buffer themselves and report no length, so
    // m_used is measured again after them. The scan is bounded by m_size.
    void Resync() { m_used = int(strnlen(m_buffer, size_t(m_size))); }

    QvExprAnalyserInst& m_a;
    QvExprPool& m_pool;
    QvExprInst& m_expr;
    char* m_buffer = nullptr;
    int m_size = 0;
    // Characters written so far, without the terminator; the next piece starts here and overwrites
    // it.
    int m_used = 0;
};

bool Evaluator::EvalArguments(const QvExprNode* call, QvExprValue** args, int& argc) {
    argc = 0;
    // Arguments hang on a chain of link nodes: left is the argument, right the next link. They are
    // evaluated in chain order.
    for (const QvExprNode* link = call->right; link; link = link->right) {
        // Keeps the callers' fixed arrays of MAX_CALL_ARGS from overflowing. The test comes before
        // Eval, so the surplus argument is not run.
        if (argc >= MAX_CALL_ARGS) {
            FreeArguments(args, argc);
            m_a.SetStatus(text::DATA_ERROR);
            return false;
        }
        QvExprValue* v = Eval(link->left);
        if (!v) {
            FreeArguments(args, argc);
            return false;
        }
        args[argc++] = v;
    }
    return true;
}

// Walks recursively. Each case frees the operand values it got from its own Eval calls, on failure
// too, and returns a single value for its caller to free.
QvExprValue* Evaluator::Eval(const QvExprNode* node) {
    if (!node) {
        m_a.SetStatus(text::DATA_ERROR);
        return nullptr;
    }
    switch (node->kind) {
        // Cloned because callers free what they get, while the literal belongs to the tree and is
        // needed for the next run.
        case EO_LITERAL: return m_pool.Clone(*node->value);
        case EO_NOT:
        case EO_NEG:
        case EO_BITNOT: {
            QvExprValue* v = Eval(node->left);
            if (!v) return nullptr;
            QvExprValue* r = ApplyUnary(m_a, node->kind, *v, false);
            // Freed whether or not the operator succeeded; r is a value of its own, or null.
            m_pool.FreeValue(v);
            return r;
        }
        case EO_CALL:
        case EO_NAME: {
            QvExprValue* args[MAX_CALL_ARGS];
            int argc = 0;
            if (!EvalArguments(node, args, argc)) return nullptr;
            // Preset to false, so a call that succeeds without setting a result answers false.
            QvExprValue* result = m_pool.NewValue();
            result->type = QV_EXPR_BOOL;
            result->c = 0;
            bool ok;
            const char* name;
            if (node->index & VARIABLE_BIT) {
                const size_t v = size_t(node->index & ~VARIABLE_BIT);
                name = v < m_a.m_vecVariables.size() ? m_a.m_vecVariables[v].c_str() : "";
                // Variables are looked up by name through the manager on each evaluation; calls go
                // straight to their ExprCall object.
                ok = m_a.Manager()->OnVariable(name, argc, args, result);
            } else {
                QvExprManager::ExprCall* call = CallOf(node);
                name = call ? call->GetName() : "";
                ok = call && call->OnCall(&m_expr, argc, args, result);
            }
            // Done before ok is looked at, so the arguments are released on both paths.
            FreeArguments(args, argc);
            if (!ok) {
                m_pool.FreeValue(result);
                m_a.SetStatusF(CALL_FAILED_TEXT, name);
                return nullptr;
            }
            return result;
        }
        default:
            // A range test: the binary operator codes must stay contiguous from EO_BITAND to
            // EO_OR.
            if (node->kind >= EO_BITAND && node->kind <= EO_OR) {
                QvExprValue* l = Eval(node->left);
                if (!l) return nullptr;
                // The right side of "&&" and "||" runs only when the left side
                // does not decide: a guarded call must not run.
                if ((node->kind == EO_AND || node->kind == EO_OR) && l->type <= QV_EXPR_INT && l->type != QV_EXPR_NONE) {
                    // A float or string on the left never gets here; it goes on to BinaryValue.
                    // The left value's own slot is reused for the answer, which becomes a bool: 5
                    // || f() gives true, not 5, and f is not run.
                    const bool truth = ToInt(*l) != 0;
                    if (node->kind == EO_AND ? !truth : truth) {
                        *l = BoolValue(truth);
                        return l;
                    }
                }
                QvExprValue* r = Eval(node->right);
                if (!r) {
                    m_pool.FreeValue(l);
                    return nullptr;
                }
                // v is null on a type error or a zero divisor; both operands are freed either way.
                QvExprValue* v = ApplyBinary(m_a, node->kind, *l, *r);
                m_pool.FreeValue(l);
                m_pool.FreeValue(r);
                return v;
            }
            m_a.SetStatus(text::DATA_ERROR);
            return nullptr;
    }
}

// Appends the whole piece or nothing. The 1 is for the terminator: with size 8 and 5 used, "ab"
// fits exactly and "abc" is refused.
bool Evaluator::Append(const char* piece) {
    const size_t length = strlen(piece);
    if (m_used + int(length) + 1 > m_size) return false;
    memcpy(m_buffer + m_used, piece, length + 1);
    m_used += int(length);
    return true;
}

// Writes operators between or before their operands, left to right, stopping at the first piece
// that fails. Arguments of a call are evaluated, not printed, so making a text can run other
// calls.
bool Evaluator::Text(const QvExprNode* node) {
    if (!node) return false;
    switch (node->kind) {
        case EO_NOT:
        case EO_NEG:
        case EO_BITNOT:
            // The tree's node kind is not the code the manager knows operators by;
            // eExprOP_BinOP_map translates it.
            return Append(m_a.Manager()->GetOperatorName(eExprOP_BinOP_map[node->kind])) && Text(node->left);
        case EO_LITERAL: {
            const QvExprValue& v = *node->value;
            char buf[64];
            switch (v.type) {
                case QV_EXPR_BOOL: return Append(v.c ? "true" : "false");
                case QV_EXPR_CHAR: snprintf(buf, sizeof buf, "'%c'", char(v.c)); return Append(buf);
                case QV_EXPR_INT: snprintf(buf, sizeof buf, "%d", v.i); return Append(buf);
                // Two decimals for reading: 1.5 shows as "1.50", where ToText would give
                // "1.500000".
                case QV_EXPR_FLOAT: snprintf(buf, sizeof buf, "%.2f", double(v.f)); return Append(buf);
                default: return Append(v.GetText());
            }
        }
        case EO_CALL:
        case EO_NAME: {
            QvExprManager::ExprCall* call = CallOf(node);
            if (!call) return false;   // variables have no text
            QvExprValue* args[MAX_CALL_ARGS];
            int argc = 0;
            if (!EvalArguments(node, args, argc)) return false;
            // The call gets the unused rest of the buffer, with only the room that is left as its
            // size.
            const bool ok = call->GetActionText(m_buffer + m_used, m_size - m_used, &m_expr, argc, args);
            FreeArguments(args, argc);
            Resync();
            return ok;
        }
        default: break;
    }
    if (node->kind >= EO_MUL && node->kind <= EO_OR) {
        // Comes first because the condition text or the operator is written right behind it.
        if (!Text(node->left)) return false;
        QvExprManager::ExprCall* call = CallOf(node->left);
        // Such a call words the operator and the right side itself, so the right side is evaluated
        // and passed as a value instead of being printed as an expression.
        if (call && call->IsConditionText()) {
            QvExprValue* right = Eval(node->right);
            if (!right) return false;
            const bool ok = call->GetConditionText(m_buffer + m_used, m_size - m_used, &m_expr,
                                                   eExprOP_BinOP_map[node->kind], right);
            m_pool.FreeValue(right);
            Resync();
            return ok;
        }
        return Append(m_a.Manager()->GetOperatorName(eExprOP_BinOP_map[node->kind])) && Text(node->right);
    }
    m_a.SetStatus(text::DATA_ERROR);
    return false;
}

// The answer is placed in m_result, the analyser's one slot, so the returned pointer must be used
// before the next evaluation replaces it. A failed run returns null before touching the slot.
QvExprValue* QvExprAnalyserInst::EvaluateInto(QvExprInst* expr, void* context) {
    expr->SetContext(context);
    Evaluator evaluator(*this, *expr);
    QvExprValue* v = evaluator.Eval(expr->Root());
    if (!v) return nullptr;
    m_pPool->Assign(&m_result, *v);
    m_pPool->FreeValue(v);
    return &m_result;
}

// Sets no context: calls whose arguments or texts depend on one see whatever the expression last
// had.
bool QvExprAnalyserInst::GetText(QvExprInst* expr, char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    Evaluator evaluator(*this, *expr);
    evaluator.SetBuffer(buffer, size);
    return evaluator.Text(expr->Root());
}

// Takes the expression off its list before its tree goes. The pool is asked for anew because it
// may already be gone, and then the tree is not freed here.
QvExprInst::~QvExprInst() {
    Unlist();
    if (QvExprPool* pool = QvExprPool::Get()) pool->FreeTree(m_pRoot);
}

namespace {
// QvExpr::RunTyped of an expression with a typed form.
QvExprValue* RunTypedEntry(QvExpr* base, void* context, const QvExpr::Known* known, int count) {
    // The cast holds because BuildForms installs this function only on a QvExprInst; it also does
    // so only with an analyser present, which the next lines rely on.
    auto* expr = static_cast<QvExprInst*>(base);
    expr->SetContext(context);
    return expr->Analyser()->RunTyped(expr, known, count);
}
// QvExpr::RunTypedKnown of an expression with a typed form.
QvExprValue* RunTypedKnownEntry(QvExpr* base, void* context, const QvExpr::KnownSet& set, void* const* objects) {
    auto* expr = static_cast<QvExprInst*>(base);
    expr->SetContext(context);
    // The run comes first: only a set the typed form has answered for is worth preparing.
    QvExprValue* value = expr->Analyser()->RunTypedKnown(expr, set, objects);
    // Prepared while the typed form is on (it answered), for the next runs.
    if (value && (!expr->Fast() || expr->Fast()->GetSet() != &set)) [[unlikely]]
        expr->PrepareFast(set);
    return value;
}
}  // namespace

// m_fast owns the prepared form and is reused from set to set. m_pFast points to it only if it can
// run in place, and m_pFastSet names the set it is good for while the typed form is on.
void QvExprInst::PrepareFast(const QvExpr::KnownSet& set) {
    if (!m_fast) m_fast = std::make_unique<QvExprPrepared>();
    m_fast->Prepare(this, set);
    const QvExprPrepared::Kind kind = m_fast->GetKind();
    const bool inPlace = kind == QvExprPrepared::KIND_CONSTANT || kind == QvExprPrepared::KIND_COMPARE;
    m_pFast = inPlace && m_pAnalyser ? m_fast.get() : nullptr;
    m_pResult = m_pAnalyser ? m_pAnalyser->ResultSlot() : nullptr;
    // Must come last, since it reads the m_pFast just chosen.
    OnTypedSwitch(m_pAnalyser && m_pAnalyser->TypedFormOn());
}

// A null m_pFastSet matches no set, so switching off disables the prepared form without discarding
// it; switching on again needs no new Prepare.
void QvExprInst::OnTypedSwitch(bool on) { m_pFastSet = on && m_pFast ? m_pFast->GetSet() : nullptr; }

// Everything made from the former tree is dropped first, so a failed build leaves null entry
// points and no stale prepared form. m_pFast points into m_fast and is cleared before it is reset.
void QvExprInst::BuildForms(const std::vector<QvExprManager::ExprCall*>& calls) {
    m_pRunTyped = nullptr;
    m_pRunTypedKnown = nullptr;
    m_pFastSet = nullptr;
    m_pFast = nullptr;
    m_fast.reset();
    if (m_program.Build(m_pRoot, calls) && m_typed.Build(m_pRoot, calls) && m_pAnalyser) {
        // Both entries are set together, only when the program and the typed form were both built
        // and there is an analyser.
        m_pRunTyped = RunTypedEntry;
        m_pRunTypedKnown = RunTypedKnownEntry;
    }
}

// Tries the typed form, then the program. Null from the typed form is not final: the program then
// runs the expression, and its answer, null included, is the result.
QvExprValue* QvExprInst::Evaluate(void* context) {
    if (!m_pAnalyser) return nullptr;
    m_pContext = context;
    if (!m_typed.Empty()) {
        if (QvExprValue* value = m_pAnalyser->RunTyped(this)) return value;
    }
    return m_pAnalyser->RunProgram(this, context);
}

// Walks the tree itself, using neither the program nor the typed form.
QvExprValue* QvExprInst::EvaluateTree(void* context) {
    return m_pAnalyser ? m_pAnalyser->EvaluateInto(this, context) : nullptr;
}

bool QvExprInst::GetText(char* buffer, int size) { return m_pAnalyser && m_pAnalyser->GetText(this, buffer, size); }

const char* QvExprInst::GetStatusText() { return m_pAnalyser ? m_pAnalyser->GetStatus() : text::NOT_INIT; }

// Retypes an existing value in place. payload is used for the types without text, textValue only
// for strings and identifiers, where null counts as an empty text.
bool QvExprInst::SetValue(int32_t type, QvExprValue* value, int32_t payload, const char* textValue) {
    if (!m_pAnalyser || !value) return false;
    QvExprPool& pool = m_pAnalyser->Pool();
    // Must run while value still has its old type, which tells whether s is a string to free.
    if (IsText(value->type) && value->s) pool.FreeString(value->s);
    value->type = type;
    value->i = 0;
    if (IsText(type)) {
        const char* t = textValue ? textValue : "";
        value->s = pool.NewString(t, strlen(t));
    } else {
        value->i = payload;
    }
    return true;
}

}  // namespace qv_base::qv_expr

namespace qv_base {

// Runs the expressions in list order and returns the last one's value. The first failure stops the
// list, so later expressions do not run; null also comes back for an empty list.
QvExprValue* QvExprManager::EvaluateList(QvExprList* list, void* context) {
    if (!list) return nullptr;
    QvExprValue* last = nullptr;
    for (qv_expr::QvExprInst* e = list->first; e; e = e->m_pNext) {
        last = e->Evaluate(context);
        if (!last) return nullptr;
    }
    return last;
}

bool QvExprManager::GetText(QvExpr* expr, char* buffer, int size) { return expr && expr->GetText(buffer, size); }

// Puts one expression's text on each line, with a newline between them and none at the end. False
// can leave the earlier lines in the buffer.
bool QvExprManager::GetListText(QvExprList* list, char* buffer, int size) {
    if (!list || !buffer || size <= 0) return false;
    buffer[0] = 0;
    int used = 0;
    for (qv_expr::QvExprInst* e = list->first; e; e = e->m_pNext) {
        if (e != list->first) {
            // Room for the newline and the terminator: with size 10, 8 used still fits and 9 does
            // not. It also leaves at least one byte for the next text.
            if (used + 2 > size) return false;
            buffer[used++] = '\n';
            buffer[used] = 0;
        }
        if (!e->GetText(buffer + used, size - used)) return false;
        // GetText reports only success, so the length is measured to find where the next line
        // starts.
        used += int(strnlen(buffer + used, size_t(size - used)));
    }
    return true;
}

}  // namespace qv_base
