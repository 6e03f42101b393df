// Expression manager: the typed form of a compiled tree. Every node's type is
// known when the expression compiles, so values travel in registers as plain
// integers and floats, and each operator is one function specialised for its
// operands (a literal, a direct read or a map of a direct read is taken in
// place instead of being called). The rules are the flat form's fast paths (ScalarBinary,
// FloatBinary, UnaryValue); wherever those hand over to the general rules the
// run bails and the flat form runs the expression again.
#include "qv_expression.h"

#include "qv_expression_impl.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv_base::qv_expr {

namespace {

using Node = QvExprTypedNode;
using Run = QvExprTypedRun;
using Operand = QvExprTypedOperand;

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
struct FieldI {   // an integer direct read with a field form: loaded in place
    static int32_t I(const Operand& o, Run& r) {
        const char* at = static_cast<const char*>(r.objects[o.slot]) + o.offset;
        if (o.width == 4) return Load<int32_t>(at);
        if (o.width == 2) return Load<int16_t>(at);
        return Load<int8_t>(at);
    }
    template <class T>
    static int32_t Load(const char* at) {
        T v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
};
struct MapReadI { // a map of an integer direct read: both in place
    static int32_t I(const Operand& o, Run& r) { return o.mapInt(o.mapData, o.readInt(r.objects[o.slot], o.data)); }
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
// Comparisons, for integers and floats alike.
struct OpLt {
    template <class T> static int32_t Apply(T x, T y, Run&) { return x < y; }
};
struct OpLe {
    template <class T> static int32_t Apply(T x, T y, Run&) { return x <= y; }
};
struct OpGt {
    template <class T> static int32_t Apply(T x, T y, Run&) { return x > y; }
};
struct OpGe {
    template <class T> static int32_t Apply(T x, T y, Run&) { return x >= y; }
};
struct OpEq {
    template <class T> static int32_t Apply(T x, T y, Run&) { return x == y; }
};
struct OpNe {
    template <class T> static int32_t Apply(T x, T y, Run&) { return x != y; }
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

enum Leaf { LEAF_CHILD, LEAF_CONST, LEAF_READ, LEAF_MAP_READ, LEAF_FIELD };

Leaf IntLeaf(const Node* n) {
    if (n->kind == TYPED_CONST) return LEAF_CONST;
    if (n->kind == TYPED_READ && n->readInt) return n->width ? LEAF_FIELD : LEAF_READ;
    if (n->mapInt && n->a && n->a->kind == TYPED_READ && n->a->readInt) return LEAF_MAP_READ;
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
            if (direct.width == 1 || direct.width == 2 || direct.width == 4) {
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
    return true;
}

}  // namespace qv_base::qv_expr
