#pragma once
// Expression manager: the typed form's comparison chains (QvExprPrepared),
// shared by the typed form and the files that make each comparison
// operator's chain functions. A chain function is specialised for its
// family (where it finds its objects and how it answers), both sides' forms
// and its place in the chain: some thousand functions an operator, which
// took one file two minutes to compile, so each operator's are made in a
// file of their own (qv_expression_chain_*.cpp) and the typed form calls
// them through PickCompareLt, PickCompareLe, PickCompareEq and PickCompareNe.
// Internal to the expression engine.
#include "qv_expression.h"

#include "qv_expression_impl.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qv_base::qv_expr::typed_chains {

using Run = QvExprTypedRun;
using Operand = QvExprTypedOperand;

struct FieldI {   // an integer direct read with a field form: loaded in place
    static int32_t I(const Operand& o, Run& r) { return At(static_cast<const char*>(r.objects[o.slot]) + o.offset, o.width); }
    static int32_t At(const char* at, int32_t width) {
        if (width == 4) return Load<int32_t>(at);
        if (width == QvExprManager::ExprCall::Direct::FIELD_RATED) {
            const uint32_t sum = uint32_t(Load<int32_t>(at)) + uint32_t(Load<int32_t>(at + 4));
            return int32_t(sum * uint32_t(Load<int16_t>(at + 8))) / 100;
        }
        if (width == 2) return Load<int16_t>(at);
        return Load<int8_t>(at);
    }
    template <class T>
    static int32_t Load(const char* at) {
        T v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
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

// ---- comparison chains (QvExprPrepared) ----

using Term = QvExprPrepared::Term;
using Compare = QvExprPrepared::Compare;

// Where a side finds its object: in the caller's array, or at a fixed
// offset from the one base pointer of a set with offsets (the side's offset
// then includes its object's). Either way the side's value lies t.offset
// bytes on (0 for a read without a field form). Each also says how the
// chain's answer leaves it (Done, given the caller's words the chain passes
// along untouched) and which function of a comparison runs the next one.
struct InArray {
    using Objects = void* const*;
    using Fn = int32_t (*)(const Compare&, Objects);
    static char* At(const Term& t, Objects objects) { return static_cast<char*>(objects[t.index]) + t.offset; }
    static Fn Of(const Compare& c) { return c.fn; }
    static int32_t Done(int32_t v) { return v; }
};
struct FromBase {
    using Objects = char*;
    using Fn = int32_t (*)(const Compare&, Objects);
    static char* At(const Term& t, Objects base) { return base + t.offset; }
    static Fn Of(const Compare& c) { return c.fnAt; }
    static int32_t Done(int32_t v) { return v; }
};
// The answer written to the caller's double (QvExprPrepared::AnswerAt).
struct FromBaseTo : FromBase {
    using Fn = bool (*)(const Compare&, Objects, double*);
    static Fn Of(const Compare& c) { return c.fnAtTo; }
    static bool Done(int32_t v, double* out) {
        *out = double(v);
        return true;
    }
};
// Whether the chain holds, as a bool (QvExprPrepared::HoldsAt).
struct FromBaseHolds : FromBase {
    using Fn = bool (*)(const Compare&, Objects);
    static Fn Of(const Compare& c) { return c.fnAtHolds; }
    static bool Done(int32_t v) { return v != 0; }
};
// 1 for a chain that holds, else the caller's otherwise (HoldsAtElse). Its
// two words come first, where otherwise takes them: no comparison moves them.
struct FromBaseElse : FromBase {
    using Fn = Compare::ElseFn;
    static Fn Of(const Compare& c) { return c.fnAtElse; }
};

// How a comparison takes one side; the values are the typed form's (FieldI,
// ReadI, DivShift, DivMagic).
template <class P>
struct TermConst {
    static int32_t V(const Term& t, typename P::Objects) { return t.k; }
};
template <class P, class T>
struct TermLoad {
    static int32_t V(const Term& t, typename P::Objects objects) { return FieldI::Load<T>(P::At(t, objects)); }
};
template <class P>
struct TermRated {
    static int32_t V(const Term& t, typename P::Objects objects) {
        return FieldI::At(P::At(t, objects), QvExprManager::ExprCall::Direct::FIELD_RATED);
    }
};
template <class P>
struct TermRead {
    static int32_t V(const Term& t, typename P::Objects objects) {
        return t.readInt(P::At(t, objects), t.data);
    }
};
// A read divided by a literal d, |d| >= 2: shifted for a power of two, else
// multiplied by the magic number (DivShift, DivMagic). The dividend is a
// rated value (the commonest: "MaxHp / 4"), or any read, its width told
// on each run.
template <class P>
struct TermDividend {
    static int32_t V(const Term& t, typename P::Objects objects) {
        return t.width ? FieldI::At(P::At(t, objects), t.width) : TermRead<P>::V(t, objects);
    }
};
template <class P, class D>
struct TermDivShift {
    static int32_t V(const Term& t, typename P::Objects objects) {
        const int32_t x = D::V(t, objects);
        const uint32_t bias = uint32_t(x >> 31) & uint32_t(t.magic);   // 2^shift - 1 for negative x
        return int32_t(uint32_t(x) + bias) >> t.shift;
    }
};
template <class P, class D>
struct TermDivMagic {
    static int32_t V(const Term& t, typename P::Objects objects) {
        const int32_t x = D::V(t, objects);
        uint32_t q = uint32_t(int32_t((int64_t(t.magic) * x) >> 32));
        if (t.k > 0 && t.magic < 0) q += uint32_t(x);
        if (t.k < 0 && t.magic > 0) q -= uint32_t(x);
        const int32_t sq = int32_t(q) >> t.shift;
        return int32_t(uint32_t(sq) + (uint32_t(sq) >> 31));
    }
};

// A comparison's function of family P: while its own answer v is the
// comparison's go, the next comparison's answer (a jump to it, the caller's
// words passed along), else v handed on as P says.
template <class P, class Op, class A, class B>
[[gnu::always_inline]] inline int32_t Answer(const Compare& c, typename P::Objects objects) {
    Run unused{};
    const int32_t a = A::V(c.a, objects);
    return Op::Apply(a, B::V(c.b, objects), unused);
}
// An operand of "&&" or "||" that is no comparison: whether it is not 0.
template <class P, class A>
[[gnu::always_inline]] inline int32_t Tested(const Compare& c, typename P::Objects objects) {
    return A::V(c.a, objects) != 0;
}
template <class P, class Fn = typename P::Fn>
struct Chain;
template <class P, class R, class Objects, class... X>
struct Chain<P, R (*)(const Compare&, Objects, X...)> {
    template <class Op, class A, class B>
    static R Terms(const Compare& c, Objects objects, X... x) {
        return On(c, Answer<P, Op, A, B>(c, objects), objects, x...);
    }
    template <class A>
    static R Test(const Compare& c, Objects objects, X... x) {
        return On(c, Tested<P, A>(c, objects), objects, x...);
    }
    // The chain's last comparison: its answer is the chain's, with no test
    // of go and no branch to take.
    template <class Op, class A, class B>
    static R LastTerms(const Compare& c, Objects objects, X... x) {
        return P::Done(Answer<P, Op, A, B>(c, objects), x...);
    }
    template <class A>
    static R LastTest(const Compare& c, Objects objects, X... x) {
        return P::Done(Tested<P, A>(c, objects), x...);
    }
    // The same with the chain's join known when the function is picked
    // (And: "&&", else "||"): the comparison's flags decide the branch, with
    // no answer made 0 or 1 and compared with go. Only the base-pointer
    // family (QvExprPrepared::ValueAt, the in-place run of every kept
    // condition) has these, to keep the count of functions made here down.
    template <class Op, class A, class B, bool And>
    static R TermsJoined(const Compare& c, Objects objects, X... x) {
        const bool v = Answer<P, Op, A, B>(c, objects) != 0;
        if (v != And) [[unlikely]]
            return P::Done(int32_t(v), x...);
        const Compare& next = (&c)[1];
        return P::Of(next)(next, objects, x...);
    }
    template <class A, bool And>
    static R TestJoined(const Compare& c, Objects objects, X... x) {
        const bool v = Tested<P, A>(c, objects) != 0;
        if (v != And) [[unlikely]]
            return P::Done(int32_t(v), x...);
        const Compare& next = (&c)[1];
        return P::Of(next)(next, objects, x...);
    }
    // The next comparison straight on (the path of a chain that runs to its
    // last comparison, as one that holds does for "&&").
    [[gnu::always_inline]] static R On(const Compare& c, int32_t v, Objects objects, X... x) {
        if (v != c.go) [[unlikely]]
            return P::Done(v, x...);
        const Compare& next = (&c)[1];
        return P::Of(next)(next, objects, x...);
    }
};
template <class P>
struct Chain<P, Compare::ElseFn> {
    using Objects = typename P::Objects;
    template <class Op, class A, class B>
    static int32_t Terms(void* x, void* y, const Compare& c, Objects objects, Compare::Otherwise otherwise) {
        return On(x, y, c, Answer<P, Op, A, B>(c, objects), objects, otherwise);
    }
    template <class A>
    static int32_t Test(void* x, void* y, const Compare& c, Objects objects, Compare::Otherwise otherwise) {
        return On(x, y, c, Tested<P, A>(c, objects), objects, otherwise);
    }
    template <class Op, class A, class B>
    static int32_t LastTerms(void* x, void* y, const Compare& c, Objects objects, Compare::Otherwise otherwise) {
        return Done(x, y, Answer<P, Op, A, B>(c, objects), otherwise);
    }
    template <class A>
    static int32_t LastTest(void* x, void* y, const Compare& c, Objects objects, Compare::Otherwise otherwise) {
        return Done(x, y, Tested<P, A>(c, objects), otherwise);
    }
    // Laid out as the other families are: the next comparison straight
    // on, and at the end 1 straight on.
    [[gnu::always_inline]] static int32_t On(void* x, void* y, const Compare& c, int32_t v, Objects objects,
                                             Compare::Otherwise otherwise) {
        if (v != c.go) [[unlikely]]
            return Done(x, y, v, otherwise);
        const Compare& next = (&c)[1];
        return P::Of(next)(x, y, next, objects, otherwise);
    }
    [[gnu::always_inline]] static int32_t Done(void* x, void* y, int32_t v, Compare::Otherwise otherwise) {
        if (v) [[likely]]
            return 1;
        return otherwise(x, y);
    }
};

enum TermKind {
    TERM_CONST, TERM_FIELD32, TERM_FIELD16, TERM_FIELD8, TERM_RATED, TERM_READ,
    TERM_DIV_SHIFT, TERM_DIV_MAGIC, TERM_RATED_DIV_SHIFT, TERM_RATED_DIV_MAGIC
};

// Calls pick<Leaf>() with the leaf of kind.
template <class P, class Fn, class Pick>
Fn WithTerm(TermKind kind, Pick pick) {
    switch (kind) {
        case TERM_CONST: return pick.template operator()<TermConst<P>>();
        case TERM_FIELD32: return pick.template operator()<TermLoad<P, int32_t>>();
        case TERM_FIELD16: return pick.template operator()<TermLoad<P, int16_t>>();
        case TERM_FIELD8: return pick.template operator()<TermLoad<P, int8_t>>();
        case TERM_RATED: return pick.template operator()<TermRated<P>>();
        case TERM_READ: return pick.template operator()<TermRead<P>>();
        case TERM_DIV_SHIFT: return pick.template operator()<TermDivShift<P, TermDividend<P>>>();
        case TERM_DIV_MAGIC: return pick.template operator()<TermDivMagic<P, TermDividend<P>>>();
        case TERM_RATED_DIV_SHIFT: return pick.template operator()<TermDivShift<P, TermRated<P>>>();
        default: return pick.template operator()<TermDivMagic<P, TermRated<P>>>();
    }
}
// A comparison's functions, one of each family (the chain's last
// comparison takes the Last ones).
template <class Pick>
void PickEach(Pick pick, Compare& c) {
    c.fn = pick.template operator()<InArray>();
    c.fnAt = pick.template operator()<FromBase>();
    c.fnAtTo = pick.template operator()<FromBaseTo>();
    c.fnAtElse = pick.template operator()<FromBaseElse>();
    c.fnAtHolds = pick.template operator()<FromBaseHolds>();
}
// go: the comparison's Compare::go (1 "&&", 0 "||", LAST the chain's last).
template <class Op>
void PickCompare(TermKind a, TermKind b, int32_t go, Compare& c) {
    PickEach(
        [a, b, go]<class P>() {
            using Fn = typename P::Fn;
            return WithTerm<P, Fn>(a, [b, go]<class A>() {
                return WithTerm<P, Fn>(b, [go]<class B>() -> Fn {
                    if (go == Compare::LAST) return Chain<P>::template LastTerms<Op, A, B>;
                    if constexpr (std::is_same_v<P, FromBase>) {
                        return go ? Chain<P>::template TermsJoined<Op, A, B, true>
                                  : Chain<P>::template TermsJoined<Op, A, B, false>;
                    } else {
                        return Chain<P>::template Terms<Op, A, B>;
                    }
                });
            });
        },
        c);
}

// The functions of a comparison of each operator ("a > b" is made "b < a"
// and "a >= b" "b <= a"), each made in its own file.
void PickCompareLt(TermKind a, TermKind b, int32_t go, Compare& c);
void PickCompareLe(TermKind a, TermKind b, int32_t go, Compare& c);
void PickCompareEq(TermKind a, TermKind b, int32_t go, Compare& c);
void PickCompareNe(TermKind a, TermKind b, int32_t go, Compare& c);

}  // namespace qv_base::qv_expr::typed_chains
