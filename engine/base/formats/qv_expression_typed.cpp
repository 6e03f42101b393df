// Expression manager: the typed form of a compiled tree. Every node's type is
// known when the expression compiles, so values travel in registers as plain
// integers and floats, and each operator is one function specialised for its
// operands (a literal, a direct read or a map of a direct read is taken in
// place instead of being called). The rules are the flat form's fast paths (ScalarBinary,
// FloatBinary, UnaryValue); wherever those hand over to the general rules the
// run bails and the flat form runs the expression again.
#include "qv_expression.h"

#include "qv_expression_chains.h"
#include "qv_expression_impl.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv_base::qv_expr {

namespace {

// The comparison chains' parts (FieldI, the comparison operators, the
// chain functions and their pickers) are shared with the chains' files.
using namespace typed_chains;
using Node = QvExprTypedNode;

enum : int32_t { TYPED_CONST = 1, TYPED_READ, TYPED_OP };

// Trees deeper than this keep the flat form alone (the builder recurses).
constexpr int MAX_TYPED_DEPTH = 64;

bool IsIntType(int32_t type) { return type == QV_EXPR_BOOL || type == QV_EXPR_CHAR || type == QV_EXPR_INT; }

// ---- leaves: how an operator takes an operand ----

struct ChildI {   // an integer node: called
    static int32_t I(const Operand& o, Run& r) { return o.node->fi(o.node, r); }
};
struct ConstI {   // an integer literal: read in place
    static int32_t I(const Operand& o, Run&) { return o.k; }
};
struct ReadI {    // an integer direct read: read in place
    static int32_t I(const Operand& o, Run& r) { return o.readInt(r.objects[o.slot], o.data); }
};
struct MapReadI { // a map of an integer direct read: both in place
    static int32_t I(const Operand& o, Run& r) { return o.mapInt(o.mapData, o.readInt(r.objects[o.slot], o.data)); }
};
struct MapFieldI { // a map of a read with a field form: the field loaded in place
    static int32_t I(const Operand& o, Run& r) { return o.mapInt(o.mapData, FieldI::I(o, r)); }
};
struct ChildF {   // a float node
    static float F(const Operand& o, Run& r) { return o.node->ff(o.node, r); }
};
struct ChildIF {  // an integer node taken as a float
    static float F(const Operand& o, Run& r) { return float(o.node->fi(o.node, r)); }
};
struct ConstF {   // a literal taken as a float
    static float F(const Operand& o, Run&) { return o.kf; }
};
struct ReadF {    // a float direct read: read in place
    static float F(const Operand& o, Run& r) { return o.readFloat(r.objects[o.slot], o.data); }
};
struct ReadIF {   // an integer direct read taken as a float
    static float F(const Operand& o, Run& r) { return float(o.readInt(r.objects[o.slot], o.data)); }
};
struct FieldIF {  // an integer field taken as a float
    static float F(const Operand& o, Run& r) { return float(FieldI::I(o, r)); }
};

// The function of a literal or read node: its leaf on itself.
template <class L>
int32_t LeafI(const Node* n, Run& r) {
    return L::I(n->self, r);
}
template <class L>
float LeafF(const Node* n, Run& r) {
    return L::F(n->self, r);
}

// ---- node functions (a literal or read node runs its leaf's function) ----

template <class A>
struct MapNode {
    static int32_t Fn(const Node* n, Run& r) { return n->mapInt(n->data, A::I(n->oa, r)); }
};

// Integer operators: wrapping arithmetic as ScalarBinary does.
struct OpAdd {
    static int32_t Apply(int32_t x, int32_t y, Run&) { return int32_t(uint32_t(x) + uint32_t(y)); }
};
struct OpSub {
    static int32_t Apply(int32_t x, int32_t y, Run&) { return int32_t(uint32_t(x) - uint32_t(y)); }
};
struct OpMul {
    static int32_t Apply(int32_t x, int32_t y, Run&) { return int32_t(uint32_t(x) * uint32_t(y)); }
};
struct OpDiv {
    static int32_t Apply(int32_t x, int32_t y, Run& r) {
        if (QuotientUndefined(x, y)) [[unlikely]] {
            r.bailed = true;
            return 0;
        }
        return x / y;
    }
};
struct OpMod {
    static int32_t Apply(int32_t x, int32_t y, Run& r) {
        if (QuotientUndefined(x, y)) [[unlikely]] {
            r.bailed = true;
            return 0;
        }
        return x % y;
    }
};
struct OpBitAnd {
    static int32_t Apply(int32_t x, int32_t y, Run&) { return int32_t(uint32_t(x) & uint32_t(y)); }
};
struct OpBitOr {
    static int32_t Apply(int32_t x, int32_t y, Run&) { return int32_t(uint32_t(x) | uint32_t(y)); }
};
struct OpBitXor {
    static int32_t Apply(int32_t x, int32_t y, Run&) { return int32_t(uint32_t(x) ^ uint32_t(y)); }
};
// Float arithmetic as FloatBinary does it.
struct OpAddF {
    static float Apply(float x, float y, Run&) { return x + y; }
};
struct OpSubF {
    static float Apply(float x, float y, Run&) { return x - y; }
};
struct OpMulF {
    static float Apply(float x, float y, Run&) { return x * y; }
};
struct OpDivF {
    static float Apply(float x, float y, Run& r) {
        if (y == 0.0f) [[unlikely]] {
            r.bailed = true;
            return 0.0f;
        }
        return x / y;
    }
};

// Division by a literal d with |d| >= 2 without a divide instruction: the
// quotient truncated toward zero by multiplying with a magic number and
// shifting (the signed method of Granlund and Montgomery), or for a power of
// two by shifting with the rounding bias of negative dividends.
struct Magic {
    int32_t multiplier;
    int32_t shift;
};
Magic MagicFor(int32_t d) {
    const uint32_t two31 = 0x80000000u;
    const uint32_t ad = d < 0 ? 0u - uint32_t(d) : uint32_t(d);
    const uint32_t t = two31 + (uint32_t(d) >> 31);
    const uint32_t anc = t - 1 - t % ad;   // |nc|
    int p = 31;
    uint32_t q1 = two31 / anc, r1 = two31 - q1 * anc;
    uint32_t q2 = two31 / ad, r2 = two31 - q2 * ad;
    uint32_t delta;
    do {
        ++p;
        q1 *= 2;
        r1 *= 2;
        if (r1 >= anc) {
            ++q1;
            r1 -= anc;
        }
        q2 *= 2;
        r2 *= 2;
        if (r2 >= ad) {
            ++q2;
            r2 -= ad;
        }
        delta = ad - r2;
    } while (q1 < delta || (q1 == delta && r1 == 0));
    uint32_t m = q2 + 1;
    if (d < 0) m = 0u - m;
    return {int32_t(m), p - 32};
}
inline int32_t MagicQuotient(int32_t x, const Node* n) {
    const int32_t d = n->ob.k;
    uint32_t q = uint32_t(int32_t((int64_t(n->magic) * x) >> 32));
    if (d > 0 && n->magic < 0) q += uint32_t(x);
    if (d < 0 && n->magic > 0) q -= uint32_t(x);
    const int32_t s = int32_t(q) >> n->shift;
    return int32_t(uint32_t(s) + (uint32_t(s) >> 31));
}
inline int32_t ShiftQuotient(int32_t x, const Node* n) {
    const uint32_t bias = uint32_t(x >> 31) >> (32 - n->shift);   // 2^shift - 1 for negative x
    return int32_t(uint32_t(x) + bias) >> n->shift;
}
template <class A>
struct DivMagic {
    static int32_t Fn(const Node* n, Run& r) { return MagicQuotient(A::I(n->oa, r), n); }
};
template <class A>
struct ModMagic {
    static int32_t Fn(const Node* n, Run& r) {
        const int32_t x = A::I(n->oa, r);
        return int32_t(uint32_t(x) - uint32_t(MagicQuotient(x, n)) * uint32_t(n->ob.k));
    }
};
template <class A>
struct DivShift {
    static int32_t Fn(const Node* n, Run& r) { return ShiftQuotient(A::I(n->oa, r), n); }
};
template <class A>
struct ModShift {
    static int32_t Fn(const Node* n, Run& r) {
        const int32_t x = A::I(n->oa, r);
        return int32_t(uint32_t(x) - (uint32_t(ShiftQuotient(x, n)) << n->shift));
    }
};

template <class Op, class A, class B>
int32_t BinaryI(const Node* n, Run& r) {
    const int32_t x = A::I(n->oa, r);
    return Op::Apply(x, B::I(n->ob, r), r);
}
template <class Op, class A, class B>
int32_t CompareF(const Node* n, Run& r) {
    const float x = A::F(n->oa, r);
    return Op::Apply(x, B::F(n->ob, r), r);
}
template <class Op, class A, class B>
float BinaryF(const Node* n, Run& r) {
    const float x = A::F(n->oa, r);
    return Op::Apply(x, B::F(n->ob, r), r);
}
template <class A, class B>
struct AndI {
    static int32_t Fn(const Node* n, Run& r) { return A::I(n->oa, r) != 0 && B::I(n->ob, r) != 0; }
};
template <class A, class B>
struct OrI {
    static int32_t Fn(const Node* n, Run& r) { return A::I(n->oa, r) != 0 || B::I(n->ob, r) != 0; }
};

// The same when the right side is an operator node answering a bool (0 or
// 1): its answer is the node's, so it is called last and returns for it.
template <class A>
struct AndTailI {
    static int32_t Fn(const Node* n, Run& r) {
        if (A::I(n->oa, r) == 0) return 0;
        return n->b->fi(n->b, r);
    }
};
template <class A>
struct OrTailI {
    static int32_t Fn(const Node* n, Run& r) {
        if (A::I(n->oa, r) != 0) return 1;
        return n->b->fi(n->b, r);
    }
};

template <class A>
struct NotI {
    static int32_t Fn(const Node* n, Run& r) { return A::I(n->oa, r) == 0; }
};
int32_t NotF(const Node* n, Run& r) { return n->a->ff(n->a, r) == 0.0f; }
template <class A>
struct NegI {
    static int32_t Fn(const Node* n, Run& r) { return int32_t(0u - uint32_t(A::I(n->oa, r))); }
};
template <class A>
struct NegBool {   // "-" of a bool is the bool itself
    static int32_t Fn(const Node* n, Run& r) { return A::I(n->oa, r) != 0; }
};
float NegF(const Node* n, Run& r) { return -n->a->ff(n->a, r); }
template <class A>
struct BitNotI {
    static int32_t Fn(const Node* n, Run& r) { return ~A::I(n->oa, r); }
};

// ---- choosing the specialisation ----

enum Leaf { LEAF_CHILD, LEAF_CONST, LEAF_READ, LEAF_MAP_READ, LEAF_FIELD, LEAF_MAP_FIELD };

Leaf IntLeaf(const Node* n) {
    if (n->kind == TYPED_CONST) return LEAF_CONST;
    if (n->kind == TYPED_READ && n->readInt) return n->width ? LEAF_FIELD : LEAF_READ;
    if (n->mapInt && n->a && n->a->kind == TYPED_READ && n->a->readInt) return n->a->width ? LEAF_MAP_FIELD : LEAF_MAP_READ;
    return LEAF_CHILD;
}

// An operator node whose function answers only 0 or 1 (a map answers what
// its function does, so it is not one).
bool BoolTail(const Node* n) {
    return n->kind == TYPED_OP && n->type == QV_EXPR_BOOL && !n->mapInt && IntLeaf(n) == LEAF_CHILD;
}

template <template <class> class F>
Node::IntFn PickUnary(const Node* a) {
    switch (IntLeaf(a)) {
        case LEAF_CONST: return F<ConstI>::Fn;
        case LEAF_READ: return F<ReadI>::Fn;
        case LEAF_MAP_READ: return F<MapReadI>::Fn;
        case LEAF_FIELD: return F<FieldI>::Fn;
        case LEAF_MAP_FIELD: return F<MapFieldI>::Fn;
        default: return F<ChildI>::Fn;
    }
}

template <template <class, class> class F, class A>
Node::IntFn PickRight(const Node* b) {
    switch (IntLeaf(b)) {
        case LEAF_CONST: return F<A, ConstI>::Fn;
        case LEAF_READ: return F<A, ReadI>::Fn;
        case LEAF_MAP_READ: return F<A, MapReadI>::Fn;
        case LEAF_FIELD: return F<A, FieldI>::Fn;
        case LEAF_MAP_FIELD: return F<A, MapFieldI>::Fn;
        default: return F<A, ChildI>::Fn;
    }
}
template <template <class, class> class F>
Node::IntFn PickBinary(const Node* a, const Node* b) {
    switch (IntLeaf(a)) {
        case LEAF_CONST: return PickRight<F, ConstI>(b);
        case LEAF_READ: return PickRight<F, ReadI>(b);
        case LEAF_MAP_READ: return PickRight<F, MapReadI>(b);
        case LEAF_FIELD: return PickRight<F, FieldI>(b);
        case LEAF_MAP_FIELD: return PickRight<F, MapFieldI>(b);
        default: return PickRight<F, ChildI>(b);
    }
}
template <class Op>
struct IntOp {
    template <class A, class B>
    struct F {
        static int32_t Fn(const Node* n, Run& r) { return BinaryI<Op, A, B>(n, r); }
    };
};
template <class Op>
Node::IntFn PickIntOp(const Node* a, const Node* b) {
    return PickBinary<IntOp<Op>::template F>(a, b);
}

enum FloatLeaf { FLEAF_FLOAT, FLEAF_INT, FLEAF_CONST, FLEAF_READ_FLOAT, FLEAF_READ_INT, FLEAF_FIELD };
FloatLeaf FloatLeafOf(const Node* n) {
    if (n->kind == TYPED_CONST) return FLEAF_CONST;
    if (n->kind == TYPED_READ) return n->type == QV_EXPR_FLOAT ? FLEAF_READ_FLOAT : n->width ? FLEAF_FIELD : FLEAF_READ_INT;
    return n->type == QV_EXPR_FLOAT ? FLEAF_FLOAT : FLEAF_INT;
}
template <class Fn, template <class, class> class F, class A>
Fn PickFloatRight(const Node* b) {
    switch (FloatLeafOf(b)) {
        case FLEAF_CONST: return F<A, ConstF>::Fn;
        case FLEAF_INT: return F<A, ChildIF>::Fn;
        case FLEAF_READ_FLOAT: return F<A, ReadF>::Fn;
        case FLEAF_READ_INT: return F<A, ReadIF>::Fn;
        case FLEAF_FIELD: return F<A, FieldIF>::Fn;
        default: return F<A, ChildF>::Fn;
    }
}
template <class Fn, template <class, class> class F>
Fn PickFloat(const Node* a, const Node* b) {
    switch (FloatLeafOf(a)) {
        case FLEAF_CONST: return PickFloatRight<Fn, F, ConstF>(b);
        case FLEAF_INT: return PickFloatRight<Fn, F, ChildIF>(b);
        case FLEAF_READ_FLOAT: return PickFloatRight<Fn, F, ReadF>(b);
        case FLEAF_READ_INT: return PickFloatRight<Fn, F, ReadIF>(b);
        case FLEAF_FIELD: return PickFloatRight<Fn, F, FieldIF>(b);
        default: return PickFloatRight<Fn, F, ChildF>(b);
    }
}
template <class Op>
struct FloatArith {
    template <class A, class B>
    struct F {
        static float Fn(const Node* n, Run& r) { return BinaryF<Op, A, B>(n, r); }
    };
};
template <class Op>
struct FloatCompare {
    template <class A, class B>
    struct F {
        static int32_t Fn(const Node* n, Run& r) { return CompareF<Op, A, B>(n, r); }
    };
};

class Builder {
public:
    Builder(std::vector<Node>& nodes, const std::vector<QvExprManager::ExprCall*>& calls,
            void* (*(&resolves)[MAX_RESOLVES])(QvExpr*), int& nResolves)
        : m_nodes(nodes), m_calls(calls), m_resolves(resolves), m_nResolves(nResolves) {}

    // The typed node of a subtree, or null when it has a part the form does not cover.
    Node* Make(const QvExprNode* tree, int depth) {
        Node* n = MakeNode(tree, depth);
        if (n) Seal(n);
        return n;
    }

private:
    Node* Add() {
        m_nodes.emplace_back();
        return &m_nodes.back();
    }
    Node* MakeNode(const QvExprNode* tree, int depth);
    // Fills the node's own operand form and its operands' (from their nodes).
    static void Seal(Node* n);
    Node* MakeCall(const QvExprNode* tree, int depth);
    Node* MakeBinary(int32_t op, Node* a, Node* b);

    std::vector<Node>& m_nodes;
    const std::vector<QvExprManager::ExprCall*>& m_calls;
    void* (*(&m_resolves)[MAX_RESOLVES])(QvExpr*);
    int& m_nResolves;
};

void Builder::Seal(Node* n) {
    Operand& o = n->self;
    o.node = n;
    o.k = n->k;
    o.kf = n->kf;
    o.slot = n->slot;
    o.offset = n->offset;
    o.width = n->width;
    o.readInt = n->readInt;
    o.readFloat = n->readFloat;
    o.data = n->data;
    if (n->mapInt && n->a && n->a->kind == TYPED_READ) {   // a map of a read: the read's own parts
        o.slot = n->a->slot;
        o.offset = n->a->offset;
        o.width = n->a->width;
        o.readInt = n->a->readInt;
        o.data = n->a->data;
        o.mapInt = n->mapInt;
        o.mapData = n->data;
    }
    if (n->a) n->oa = n->a->self;
    if (n->b) n->ob = n->b->self;
}

Node* Builder::MakeNode(const QvExprNode* tree, int depth) {
    if (!tree || depth > MAX_TYPED_DEPTH) return nullptr;
    switch (tree->kind) {
        case EO_LITERAL: {
            const QvExprValue* v = tree->value;
            if (!v) return nullptr;
            Node* n = Add();
            n->kind = TYPED_CONST;
            n->type = v->type;
            if (IsIntType(v->type)) {
                n->k = ToInt(*v);
                n->kf = float(n->k);
                n->fi = LeafI<ConstI>;
            } else if (v->type == QV_EXPR_FLOAT) {
                n->kf = v->f;
                n->ff = LeafF<ConstF>;
            } else {
                return nullptr;
            }
            return n;
        }
        case EO_CALL:
        case EO_NAME: return MakeCall(tree, depth);   // a name is a call without arguments, or a variable
        case EO_NOT:
        case EO_NEG:
        case EO_BITNOT: {
            Node* a = Make(tree->left, depth + 1);
            if (!a) return nullptr;
            Node* n = Add();
            n->kind = TYPED_OP;
            n->a = a;
            const bool integer = IsIntType(a->type);
            if (tree->kind == EO_NOT) {
                n->type = QV_EXPR_BOOL;
                n->fi = integer ? PickUnary<NotI>(a) : NotF;
            } else if (tree->kind == EO_NEG) {
                if (a->type == QV_EXPR_INT) {
                    n->type = QV_EXPR_INT;
                    n->fi = PickUnary<NegI>(a);
                } else if (a->type == QV_EXPR_BOOL) {
                    n->type = QV_EXPR_BOOL;
                    n->fi = PickUnary<NegBool>(a);
                } else if (a->type == QV_EXPR_FLOAT) {
                    n->type = QV_EXPR_FLOAT;
                    n->ff = NegF;
                } else {
                    return nullptr;   // a char stays a char: the flat form keeps its byte
                }
            } else {
                if (a->type != QV_EXPR_INT && a->type != QV_EXPR_CHAR) return nullptr;
                n->type = QV_EXPR_INT;
                n->fi = PickUnary<BitNotI>(a);
            }
            return n;
        }
        default: break;
    }
    if (tree->kind < EO_BITAND || tree->kind > EO_OR) return nullptr;
    Node* a = Make(tree->left, depth + 1);
    Node* b = a ? Make(tree->right, depth + 1) : nullptr;
    return b ? MakeBinary(tree->kind, a, b) : nullptr;
}

Node* Builder::MakeCall(const QvExprNode* tree, int depth) {
    if ((tree->index & VARIABLE_BIT) || tree->index < 0 || size_t(tree->index) >= m_calls.size()) return nullptr;
    const QvExprManager::ExprCall* call = m_calls[size_t(tree->index)];
    if (!call) return nullptr;
    const QvExprManager::ExprCall::Direct direct = call->GetDirect();
    const QvExprNode* link = tree->right;
    if (!link) {
        const bool integer = (direct.type == QV_EXPR_BOOL || direct.type == QV_EXPR_INT) && direct.readInt;
        const bool real = direct.type == QV_EXPR_FLOAT && direct.readFloat;
        if (!direct.resolve || (!integer && !real)) return nullptr;
        int slot = 0;
        while (slot < m_nResolves && m_resolves[slot] != direct.resolve) ++slot;
        if (slot == MAX_RESOLVES) return nullptr;
        if (slot == m_nResolves) m_resolves[m_nResolves++] = direct.resolve;
        Node* n = Add();
        n->kind = TYPED_READ;
        n->type = direct.type;
        n->slot = slot;
        n->data = direct.data;
        if (integer) {
            n->readInt = direct.readInt;
            n->fi = LeafI<ReadI>;
            if (direct.width == 1 || direct.width == 2 || direct.width == 4 ||
                direct.width == QvExprManager::ExprCall::Direct::FIELD_RATED) {
                n->offset = direct.offset;
                n->width = direct.width;
                n->fi = LeafI<FieldI>;
            }
        } else {
            n->readFloat = direct.readFloat;
            n->ff = LeafF<ReadF>;
        }
        return n;
    }
    // One argument, mapped.
    if (link->right || !direct.mapInt || (direct.type != QV_EXPR_BOOL && direct.type != QV_EXPR_INT)) return nullptr;
    Node* a = Make(link->left, depth + 1);
    if (!a || !IsIntType(a->type)) return nullptr;
    Node* n = Add();
    n->kind = TYPED_OP;
    n->type = direct.type;
    n->a = a;
    n->mapInt = direct.mapInt;
    n->data = direct.data;
    n->fi = PickUnary<MapNode>(a);
    return n;
}

Node* Builder::MakeBinary(int32_t op, Node* a, Node* b) {
    Node* n = Add();
    n->kind = TYPED_OP;
    n->a = a;
    n->b = b;
    if (IsIntType(a->type) && IsIntType(b->type)) {
        // A literal divisor of at least 2 in size needs neither a check nor a
        // divide instruction.
        const bool literal = b->kind == TYPED_CONST;
        const int32_t d = b->k;
        const bool power = literal && d >= 2 && (d & (d - 1)) == 0;
        const bool magic = literal && (d >= 2 || d <= -2) && !power;
        if (power) {
            n->shift = 0;
            while ((1 << n->shift) != d) ++n->shift;
        } else if (magic) {
            const Magic m = MagicFor(d);
            n->magic = m.multiplier;
            n->shift = m.shift;
        }
        n->type = QV_EXPR_INT;
        switch (op) {
            case EO_ADD: n->fi = PickIntOp<OpAdd>(a, b); return n;
            case EO_SUB: n->fi = PickIntOp<OpSub>(a, b); return n;
            case EO_MUL: n->fi = PickIntOp<OpMul>(a, b); return n;
            case EO_DIV:
                n->fi = power ? PickUnary<DivShift>(a) : magic ? PickUnary<DivMagic>(a) : PickIntOp<OpDiv>(a, b);
                return n;
            case EO_MOD:
                n->fi = power ? PickUnary<ModShift>(a) : magic ? PickUnary<ModMagic>(a) : PickIntOp<OpMod>(a, b);
                return n;
            case EO_BITAND: n->fi = PickIntOp<OpBitAnd>(a, b); return n;
            case EO_BITOR: n->fi = PickIntOp<OpBitOr>(a, b); return n;
            case EO_BITXOR: n->fi = PickIntOp<OpBitXor>(a, b); return n;
            default: break;
        }
        n->type = QV_EXPR_BOOL;
        switch (op) {
            case EO_LT: n->fi = PickIntOp<OpLt>(a, b); return n;
            case EO_LE: n->fi = PickIntOp<OpLe>(a, b); return n;
            case EO_GT: n->fi = PickIntOp<OpGt>(a, b); return n;
            case EO_GE: n->fi = PickIntOp<OpGe>(a, b); return n;
            case EO_EQ: n->fi = PickIntOp<OpEq>(a, b); return n;
            case EO_NE: n->fi = PickIntOp<OpNe>(a, b); return n;
            case EO_AND: n->fi = BoolTail(b) ? PickUnary<AndTailI>(a) : PickBinary<AndI>(a, b); return n;
            case EO_OR: n->fi = BoolTail(b) ? PickUnary<OrTailI>(a) : PickBinary<OrI>(a, b); return n;
            default: return nullptr;
        }
    }
    // A float with a float or a bool, char or integer.
    if (!(a->type == QV_EXPR_FLOAT || IsIntType(a->type)) || !(b->type == QV_EXPR_FLOAT || IsIntType(b->type)))
        return nullptr;
    using FloatFn = Node::FloatFn;
    using IntFn = Node::IntFn;
    n->type = QV_EXPR_FLOAT;
    switch (op) {
        case EO_ADD: n->ff = PickFloat<FloatFn, FloatArith<OpAddF>::F>(a, b); return n;
        case EO_SUB: n->ff = PickFloat<FloatFn, FloatArith<OpSubF>::F>(a, b); return n;
        case EO_MUL: n->ff = PickFloat<FloatFn, FloatArith<OpMulF>::F>(a, b); return n;
        case EO_DIV: n->ff = PickFloat<FloatFn, FloatArith<OpDivF>::F>(a, b); return n;
        default: break;
    }
    n->type = QV_EXPR_BOOL;
    switch (op) {
        case EO_LT: n->fi = PickFloat<IntFn, FloatCompare<OpLt>::F>(a, b); return n;
        case EO_LE: n->fi = PickFloat<IntFn, FloatCompare<OpLe>::F>(a, b); return n;
        case EO_GT: n->fi = PickFloat<IntFn, FloatCompare<OpGt>::F>(a, b); return n;
        case EO_GE: n->fi = PickFloat<IntFn, FloatCompare<OpGe>::F>(a, b); return n;
        case EO_EQ: n->fi = PickFloat<IntFn, FloatCompare<OpEq>::F>(a, b); return n;
        case EO_NE: n->fi = PickFloat<IntFn, FloatCompare<OpNe>::F>(a, b); return n;
        default: return nullptr;   // the general rules answer the rest
    }
}

void PickTest(TermKind a, int32_t go, Compare& c) {
    PickEach(
        [a, go]<class P>() {
            using Fn = typename P::Fn;
            return WithTerm<P, Fn>(a, [go]<class A>() -> Fn {
                if (go == Compare::LAST) return Chain<P>::template LastTest<A>;
                if constexpr (std::is_same_v<P, FromBase>) {
                    return go ? Chain<P>::template TestJoined<A, true> : Chain<P>::template TestJoined<A, false>;
                } else {
                    return Chain<P>::template Test<A>;
                }
            });
        },
        c);
}

class CompareBuilder {
public:
    CompareBuilder(const std::vector<QvExprManager::ExprCall*>& calls, void* (*const* resolves)(QvExpr*),
                   int nResolves)
        : m_calls(calls), m_resolves(resolves), m_nResolves(nResolves) {}

    // A side: an integer literal, an integer read of one of the form's
    // resolves, or such a read divided by a literal other than -1, 0 and 1.
    bool MakeTerm(const QvExprNode* tree, Term& t, TermKind& kind) const {
        if (!tree) return false;
        if (tree->kind == EO_LITERAL) {
            if (!tree->value || !IsIntType(tree->value->type)) return false;
            t.k = ToInt(*tree->value);
            t.index = -1;
            kind = TERM_CONST;
            return true;
        }
        if (tree->kind == EO_DIV) {
            const QvExprNode* d = tree->right;
            if (!d || d->kind != EO_LITERAL || !d->value || !IsIntType(d->value->type)) return false;
            const int32_t k = ToInt(*d->value);
            if (k > -2 && k < 2) return false;
            if (!MakeRead(tree->left, t)) return false;
            t.k = k;
            const bool rated = t.width == QvExprManager::ExprCall::Direct::FIELD_RATED;
            if (k >= 2 && (k & (k - 1)) == 0) {
                t.shift = 0;
                while ((1 << t.shift) != k) ++t.shift;
                t.magic = k - 1;
                kind = rated ? TERM_RATED_DIV_SHIFT : TERM_DIV_SHIFT;
            } else {
                const Magic m = MagicFor(k);
                t.magic = m.multiplier;
                t.shift = m.shift;
                kind = rated ? TERM_RATED_DIV_MAGIC : TERM_DIV_MAGIC;
            }
            return true;
        }
        if (!MakeRead(tree, t)) return false;
        switch (t.width) {
            case 4: kind = TERM_FIELD32; break;
            case 2: kind = TERM_FIELD16; break;
            case 1: kind = TERM_FIELD8; break;
            case QvExprManager::ExprCall::Direct::FIELD_RATED: kind = TERM_RATED; break;
            default: kind = TERM_READ; break;
        }
        return true;
    }

    // "a > b" is made "b < a" and "a >= b" "b <= a" (the sides are pure
    // reads and literals, so their order is free): four operators cover six.
    // The chain's last comparison (go LAST) takes the functions that end it;
    // the others go on while their answer is go (1 for "&&", 0 for "||").
    bool MakeCompare(const QvExprNode* tree, int32_t go, Compare& c) const {
        if (!tree || tree->kind < EO_LT || tree->kind > EO_NE) return false;
        TermKind ka, kb;
        if (!MakeTerm(tree->left, c.a, ka) || !MakeTerm(tree->right, c.b, kb)) return false;
        if (tree->kind == EO_GT || tree->kind == EO_GE) {
            std::swap(c.a, c.b);
            std::swap(ka, kb);
        }
        switch (tree->kind) {
            case EO_LT:
            case EO_GT: PickCompareLt(ka, kb, go, c); break;
            case EO_LE:
            case EO_GE: PickCompareLe(ka, kb, go, c); break;
            case EO_EQ: PickCompareEq(ka, kb, go, c); break;
            default: PickCompareNe(ka, kb, go, c); break;
        }
        return true;
    }

    // The operands of a chain joined by op, left to right.
    static bool Collect(const QvExprNode* tree, int32_t op, const QvExprNode** out, int& count) {
        if (!tree) return false;
        if (tree->kind == op) return Collect(tree->left, op, out, count) && Collect(tree->right, op, out, count);
        if (count == QvExprPrepared::MAX_COMPARES) return false;
        out[count++] = tree;
        return true;
    }
    // An operand of a chain: a comparison, or a side tested against 0.
    bool MakeOperand(const QvExprNode* tree, int32_t go, Compare& c) const {
        if (tree->kind >= EO_LT && tree->kind <= EO_NE) return MakeCompare(tree, go, c);
        TermKind kind;
        if (!MakeTerm(tree, c.a, kind)) return false;
        c.b = Term();
        c.b.index = -1;
        PickTest(kind, go, c);
        return true;
    }

private:
    bool MakeRead(const QvExprNode* tree, Term& t) const {
        if (!tree || (tree->kind != EO_CALL && tree->kind != EO_NAME) || tree->right) return false;
        if ((tree->index & VARIABLE_BIT) || tree->index < 0 || size_t(tree->index) >= m_calls.size()) return false;
        const QvExprManager::ExprCall* call = m_calls[size_t(tree->index)];
        if (!call) return false;
        const QvExprManager::ExprCall::Direct direct = call->GetDirect();
        if ((direct.type != QV_EXPR_BOOL && direct.type != QV_EXPR_INT) || !direct.readInt || !direct.resolve)
            return false;
        int slot = 0;
        while (slot < m_nResolves && m_resolves[slot] != direct.resolve) ++slot;
        if (slot == m_nResolves) return false;
        t.index = slot;
        t.readInt = direct.readInt;
        t.data = direct.data;
        if (direct.width == 1 || direct.width == 2 || direct.width == 4 ||
            direct.width == QvExprManager::ExprCall::Direct::FIELD_RATED) {
            t.offset = direct.offset;
            t.width = direct.width;
        }
        return true;
    }

    const std::vector<QvExprManager::ExprCall*>& m_calls;
    void* (*const* m_resolves)(QvExpr*);
    int m_nResolves;
};

// Nodes of a tree, or -1 past the depth the builder takes.
int CountNodes(const QvExprNode* tree, int depth) {
    if (!tree) return 0;
    if (depth > MAX_TYPED_DEPTH) return -1;
    const int l = CountNodes(tree->left, depth + 1);
    const int r = CountNodes(tree->right, depth + 1);
    return l < 0 || r < 0 ? -1 : 1 + l + r;
}

}  // namespace

bool QvExprTyped::Build(const QvExprNode* root, const std::vector<QvExprManager::ExprCall*>& calls) {
    m_vecNodes.clear();
    m_pRoot = nullptr;
    m_nResolves = 0;
    m_bConstant = false;
    m_pBoundSet = nullptr;
    m_nCompares = 0;
    const int count = CountNodes(root, 0);
    if (count <= 0) return false;
    // Nodes point at each other: the vector never grows past what it reserved.
    m_vecNodes.reserve(size_t(count));
    Builder builder(m_vecNodes, calls, m_resolves, m_nResolves);
    const Node* top = builder.Make(root, 0);
    // A char result keeps the flat form: its value is the literal's byte as stored.
    if (!top || m_vecNodes.size() > size_t(count) || top->type == QV_EXPR_CHAR) {
        m_vecNodes.clear();
        m_nResolves = 0;
        return false;
    }
    m_pRoot = top;
    m_bConstant = top->kind == TYPED_CONST;
    BuildCompares(root, calls);
    return true;
}

void QvExprTyped::BuildCompares(const QvExprNode* root, const std::vector<QvExprManager::ExprCall*>& calls) {
    m_nCompares = 0;
    if (m_bConstant || !root) return;
    const CompareBuilder builder(calls, m_resolves, m_nResolves);
    int count = 0;
    bool ok;
    if (root->kind == EO_AND || root->kind == EO_OR) {
        const QvExprNode* operands[QvExprPrepared::MAX_COMPARES] = {};
        ok = CompareBuilder::Collect(root, root->kind, operands, count);
        // "&&" goes on while true, "||" while false; the last ends the chain.
        for (int i = 0; i < count; ++i) m_compares[i].go = i + 1 < count ? (root->kind == EO_AND ? 1 : 0) : Compare::LAST;
        for (int i = 0; ok && i < count; ++i) ok = builder.MakeOperand(operands[i], m_compares[i].go, m_compares[i]);
    } else {
        m_compares[0].go = Compare::LAST;
        ok = builder.MakeCompare(root, Compare::LAST, m_compares[0]);
        count = 1;
    }
    m_nCompares = ok ? count : 0;
}

void QvExprTyped::Bind(const QvExpr::KnownSet& set) const {
    for (int s = 0; s < m_nResolves; ++s) {
        int k = 0;
        while (k < set.count && set.resolves[k] != m_resolves[s]) ++k;
        m_plan[s] = int8_t(k < set.count ? k : -1);
    }
    m_pBoundSet = &set;
}

}  // namespace qv_base::qv_expr

namespace qv_base {

void QvExprPrepared::Prepare(QvExpr* expr, const QvExpr::KnownSet& set) {
    *this = QvExprPrepared();
    m_pExpr = expr;
    m_pSet = &set;
    auto* inst = static_cast<qv_expr::QvExprInst*>(expr);
    if (!inst || !inst->HasTypedForm() || !inst->Analyser() || !inst->Analyser()->TypedFormOn()) return;
    const qv_expr::QvExprTyped& typed = inst->Typed();
    const qv_expr::QvExprTypedNode* root = typed.Root();
    if (root->kind == qv_expr::TYPED_CONST) {
        m_value.type = root->type;
        m_value.i = root->k;
        if (root->type == QV_EXPR_FLOAT) m_value.f = root->kf;
        m_nKind = KIND_CONSTANT;
        // AnswerAt's entry, as a chain's: the value's word, and whether a float.
        Compare& answer = m_comparesAt[0];
        answer.a.k = m_value.i;
        answer.a.index = m_value.type == QV_EXPR_FLOAT;
        answer.fnAtTo = [](const Compare& c, char*, double* out) {
            *out = c.a.index ? double(std::bit_cast<float>(c.a.k)) : double(c.a.k);
            return true;
        };
        // HoldsAt's entry: the answer is known now.
        bool holds = false;
        switch (m_value.type) {
            case QV_EXPR_BOOL:
            case QV_EXPR_CHAR: holds = m_value.c != 0; break;
            case QV_EXPR_INT: holds = m_value.i != 0; break;
            case QV_EXPR_FLOAT: holds = m_value.f != 0.0f; break;
            default: break;
        }
        if (holds)
            answer.fnAtHolds = [](const Compare&, char*) { return true; };
        else
            answer.fnAtHolds = [](const Compare&, char*) { return false; };
        return;
    }
    // Each resolve's place in the set; -1: not there.
    int place[qv_expr::MAX_RESOLVES];
    bool all = true;
    for (int s = 0; s < typed.ResolveCount(); ++s) {
        int k = 0;
        while (k < set.count && set.resolves[k] != typed.ResolveOf(s)) ++k;
        place[s] = k < set.count ? k : -1;
        all = all && place[s] >= 0;
    }
    if (!all) return;
    if (typed.CompareCount() == 0) {
        static_assert(qv_expr::MAX_RESOLVES <= int(sizeof m_place));
        m_pTyped = &typed;
        for (int s = 0; s < typed.ResolveCount(); ++s) m_place[s] = int8_t(place[s]);
        m_nKind = KIND_TYPED;
        return;
    }
    m_nCompares = typed.CompareCount();
    for (int i = 0; i < m_nCompares; ++i) {
        m_compares[i] = typed.CompareAt(i);
        for (Term* t : {&m_compares[i].a, &m_compares[i].b}) {
            if (t->index < 0) continue;   // a literal
            t->index = place[t->index];
            int u = 0;
            while (u < m_nUsed && m_used[u] != t->index) ++u;
            if (u == m_nUsed) m_used[m_nUsed++] = t->index;
        }
        if (!set.offsets) continue;
        m_comparesAt[i] = m_compares[i];
        for (Term* t : {&m_comparesAt[i].a, &m_comparesAt[i].b})
            if (t->index >= 0) t->offset += set.offsets[t->index];
    }
    m_value.type = QV_EXPR_BOOL;
    m_nKind = KIND_COMPARE;
}

QvExprValue* QvExprPrepared::RunTyped(void* const* objects) {
    qv_expr::QvExprTypedRun run;
    run.bailed = false;
    for (int s = 0; s < m_pTyped->ResolveCount(); ++s) {
        run.objects[s] = objects[m_place[s]];
        if (!run.objects[s]) return nullptr;   // the caller's general run gives the read's error
    }
    return m_pTyped->RunRoot(run, m_value) ? &m_value : nullptr;
}

}  // namespace qv_base
