#pragma once
// The expression manager: compiles short formulas and conditions from table
// cells into trees (folding constant parts) and evaluates them many times
// against a caller's context. Names in expressions are calls registered by
// the user (ExprCall) or, when allowed, variables answered by OnVariable.
// Values, strings and nodes come from one pool shared by every manager; an
// evaluation runs a flat copy of the tree over a value stack of its own and
// takes no value from the pool (a joined string still makes its text). An
// expression of numbers, operators and typed direct reads alone also gets a
// typed form: a tree of functions working on plain integers and floats in
// registers, which hands over to the flat form wherever a rule needs the
// general path (division by zero, an object that is not there). Main thread
// only.
#include <bit>
#include <cstdint>
#include <string>

namespace qv_base {

class QvExprPrepared;

namespace qv_expr {
class QvExprInst;
class QvExprAnalyserInst;
class QvExprTyped;
}  // namespace qv_expr

enum : int32_t {
    QV_EXPR_NONE = 0,
    QV_EXPR_BOOL = 1,
    QV_EXPR_CHAR = 2,
    QV_EXPR_INT = 3,
    QV_EXPR_FLOAT = 4,
    QV_EXPR_STRING = 5,
    QV_EXPR_IDENT = 6,
};

// A shared text: released with its last reference.
struct QvExprString {
    int32_t m_iRefs = 0;
    char* m_szText = nullptr;
};

struct QvExprValue {
    int32_t type = QV_EXPR_NONE;
    union {
        int8_t c;          // bool and char
        int32_t i;         // integer
        float f;           // float
        QvExprString* s;   // string and identifier
    };
    QvExprValue() : i(0) {}

    // The text of a string or identifier value, "" otherwise.
    const char* GetText() const { return (type == QV_EXPR_STRING || type == QV_EXPR_IDENT) && s ? s->m_szText : ""; }
};
// Bools and chars are read through c from words written through i.
static_assert(std::endian::native == std::endian::little, "a bool's or char's value is the low byte of its word");

// One compiled expression.
class QvExpr {
public:
    virtual ~QvExpr() = default;
    // The result lives in the manager's result slot until its next evaluation;
    // null on failure (the reason is the manager's error text).
    virtual QvExprValue* Evaluate(void* context) = 0;
    // The readable sentence of the expression; false when it does not fit or a part has no text.
    virtual bool GetText(char* buffer, int size) = 0;
    virtual const char* GetStatusText() = 0;
    // Sets a value: for strings and identifiers a new shared copy of text, otherwise the payload word.
    virtual bool SetValue(int32_t type, QvExprValue* value, int32_t payload, const char* text) = 0;

    // The context of the evaluation in progress (the caller's pointer).
    void* GetContext() const { return m_pContext; }

    // Whether the expression has a typed form (numbers, operators and typed
    // direct reads alone). A typed run has no effects and calls nothing but
    // pure reads, so a caller may keep its own frame around it to the state
    // those reads see.
    bool HasTypedForm() const { return m_pRunTyped != nullptr; }
    // The typed form's run without the virtual call: the value, in the
    // manager's result slot as Evaluate gives it, or null when Evaluate has
    // to run instead (no typed form, the form switched off, or a case only
    // the general rules answer). Sets the context as Evaluate does. A caller
    // that already holds objects resolve functions would answer (the creature
    // it runs the expression on, say) passes them as count pairs: the run's
    // reads through those resolves take the objects without calling them.
    using Resolve = void* (*)(QvExpr* expr);
    struct Known {
        Resolve resolve;
        void* object;
    };
    QvExprValue* RunTyped(void* context, const Known* known = nullptr, int count = 0) {
        return m_pRunTyped ? m_pRunTyped(this, context, known, count) : nullptr;
    }
    // The same for a caller that always knows the objects of the same
    // resolves: set lists them (it must outlive every expression run with
    // it, a static table say) and objects[i] is the object of
    // set.resolves[i] for this run. The expression matches its reads to the
    // set once, on its first run with it, instead of on every run.
    // A set may also say where its objects lie: with offsets, objects[i] is
    // always offsets[i] bytes from one base pointer (the attribute record
    // inside the creature, say), and all are null together. A prepared form
    // then reads every object from that one pointer (QvExprPrepared::ValueAt).
    struct KnownSet {
        const Resolve* resolves;
        int count;
        const int32_t* offsets = nullptr;
    };
    // A constant or a comparison chain (QvExprPrepared) runs in place here
    // from its second run with a set on.
    QvExprValue* RunTypedKnown(void* context, const KnownSet& set, void* const* objects);
    // RunTypedKnown's in-place run for a set with offsets, given the base
    // pointer its objects lie at (not null): the value in the manager's
    // result slot, or null (nothing changed) when the expression keeps no
    // prepared form for set, for the caller to run it otherwise. Each side
    // of a chain is one load from base: no array of objects to fill or test.
    QvExprValue* RunKnownAt(void* context, const KnownSet& set, void* base);
    // The prepared form the expression keeps for set (a constant or a
    // comparison chain, made by its first run through RunTypedKnown with
    // set), or null: none yet, another kind, or the typed form switched off.
    // Its runs read nothing but the set's objects and leave the manager's
    // result slot alone (the value is the prepared form's own).
    QvExprPrepared* GetPreparedFor(const KnownSet& set) const;

protected:
    // RunKnownAt's value into the result slot (null, nothing changed, when
    // the slot holds a text) with the context set.
    [[gnu::always_inline]] QvExprValue* KeepInPlace(void* context, const QvExprValue& value);

    void* m_pContext = nullptr;
    // Set by the implementation.
    QvExprValue* (*m_pRunTyped)(QvExpr* expr, void* context, const Known* known, int count) = nullptr;
    QvExprValue* (*m_pRunTypedKnown)(QvExpr* expr, void* context, const KnownSet& set, void* const* objects) = nullptr;
    // The prepared form RunTypedKnown runs in place and the set it was
    // prepared for: the set is null while there is none or the manager's
    // typed form is switched off (the switch sets it), so finding the form
    // is one compare. Then the manager's result slot.
    const KnownSet* m_pFastSet = nullptr;
    QvExprPrepared* m_pFast = nullptr;
    QvExprValue* m_pResult = nullptr;
};

// A compiled list of expressions (texts separated by ";"), run in text order.
struct QvExprList {
    qv_expr::QvExprInst* first = nullptr;
    qv_expr::QvExprInst* cursor = nullptr;
    qv_expr::QvExprAnalyserInst* analyser = nullptr;
    QvExprList() = default;
    QvExprList(const QvExprList&) = delete;
    QvExprList& operator=(const QvExprList&) = delete;
    ~QvExprList();
    int Count() const;
};

class QvExprManager {
public:
    // A named function of expressions. Not owned by the manager; it must
    // outlive every expression compiled against it.
    class ExprCall {
    public:
        explicit ExprCall(const char* name);
        virtual ~ExprCall() = default;
        ExprCall(const ExprCall&) = delete;
        ExprCall& operator=(const ExprCall&) = delete;

        // Computes the call. args are evaluated left to right and belong to
        // the caller; result is preset to bool false. False fails the evaluation.
        virtual bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue* result) = 0;
        // The sentence for the call; the base writes nothing.
        virtual bool GetActionText(char* buffer, int size, QvExpr* expr, int argc, QvExprValue** args);
        // The sentence for "call <op> value" when the condition-text flag is set.
        virtual bool GetConditionText(char* buffer, int size, QvExpr* expr, int op, QvExprValue* value);
        // Checked once per call site when an expression compiles: argc and the
        // static kind of each argument (the literal's kind, QV_EXPR_NONE when
        // only the evaluation knows it). False fails the compile with message
        // (at most size bytes with its zero) as the error text. The base accepts all.
        virtual bool CheckArguments(int argc, const int32_t* kinds, char* message, int size);

        // The direct form of a call that does nothing but read one value of an
        // object of the evaluation's context (an attribute of the running
        // target, say) or map its one argument to a value. The flat form runs
        // it as a single step instead of OnCall; the tree evaluator and every
        // other call site still call OnCall, which must answer the same.
        struct Direct {
            // Reads, at call sites without arguments: resolve finds the object
            // (null fails the call as OnCall would) once per evaluation for
            // all reads sharing the resolve, and again after an ordinary call
            // ran; read writes the value (type and payload) from it. A call
            // with a typed read (below) may leave read null: the flat form
            // then uses the typed read.
            void* (*resolve)(QvExpr* expr) = nullptr;
            void (*read)(void* object, const void* data, QvExprValue* result) = nullptr;
            // Maps, at call sites with one argument: writes the value of arg.
            void (*map)(const void* data, const QvExprValue& arg, QvExprValue* result) = nullptr;
            const void* data = nullptr;   // handed to read and map as is
            // The typed form, for expressions whose every value has a type
            // known when they compile: type is the one type read or map always
            // answers (QV_EXPR_BOOL, QV_EXPR_INT or QV_EXPR_FLOAT; QV_EXPR_NONE:
            // no typed form). readInt (bool as 0 or 1) or readFloat reads as
            // read would; mapInt maps a bool, char or integer argument (as its
            // integer) as map would. They must be as pure as read and map: the
            // typed run may read more or fewer times than the tree evaluator,
            // and falls back to the flat form whenever a rule needs it.
            int32_t type = QV_EXPR_NONE;
            int32_t (*readInt)(void* object, const void* data) = nullptr;
            float (*readFloat)(void* object, const void* data) = nullptr;
            int32_t (*mapInt)(const void* data, int32_t arg) = nullptr;
            // The field form of an integer read: readInt answers the signed
            // integer of width bytes (1, 2 or 4) at offset in the object, so
            // the typed form reads it in place; or, with width FIELD_RATED, a
            // rated value at offset (below). width 0: no field form.
            int32_t offset = 0;
            int32_t width = 0;
            // A value kept as a 32-bit base, a 32-bit bonus and a 16-bit rate
            // in percent, at offsets 0, 4 and 8: (base + bonus) x rate / 100
            // in wrapping 32-bit arithmetic, the quotient truncated.
            static constexpr int32_t FIELD_RATED = 10;
        };
        // The base has none (every field null).
        virtual Direct GetDirect() const;

        const char* GetName() const { return m_strName.c_str(); }
        bool IsConditionText() const { return m_bConditionText; }
        void SetConditionText(bool on) { m_bConditionText = on; }

    private:
        std::string m_strName;
        bool m_bConditionText = false;
    };

    class ExprAnalyser {
    public:
        virtual ~ExprAnalyser() = default;
        // true: unknown names are compile errors (the default); false: they become variables.
        virtual void SetCallsOnly(bool callsOnly) = 0;
    };

    QvExprManager();
    virtual ~QvExprManager();
    QvExprManager(const QvExprManager&) = delete;
    QvExprManager& operator=(const QvExprManager&) = delete;

    // The value of a name that is no registered call; the base leaves the result false.
    virtual bool OnVariable(const char* name, int argc, QvExprValue** args, QvExprValue* result);
    // Display name of an operator (display codes 1..19), "" for others.
    virtual const char* GetOperatorName(int code);

    // Compiles text up to end (null: to the terminating zero). Null on failure
    // with the reason in GetErrorText. Release with ReleaseExpr.
    [[nodiscard]] QvExpr* Compile(const char* text, const char* end = nullptr);
    // Compiles the ";"-separated pieces; null (nothing kept) when one fails.
    [[nodiscard]] QvExprList* CompileList(const char* text, const char* end = nullptr);
    void ReleaseExpr(QvExpr* expr);
    void ReleaseList(QvExprList* list);
    void DeleteList(QvExprList* list);

    // Files the call under its name; false (first kept) when the name is taken.
    bool RegisterCall(ExprCall* call);
    // The call filed under name, or null.
    ExprCall* FindCall(const char* name) const;
    // Off: every evaluation runs the tree evaluator, the reference the flat
    // form agrees with (for comparing the two). On by default.
    void EnableFlatForm(bool enable);
    // Off: the flat form runs even where the typed form could (for comparing
    // the two). On by default; it has no effect while the flat form is off.
    void EnableTypedForm(bool enable);
    const char* GetErrorText() const;
    void EnableBitOperators(bool enable);
    ExprAnalyser& GetAnalyser();

    QvExprValue* Evaluate(QvExpr* expr, void* context) { return expr ? expr->Evaluate(context) : nullptr; }
    QvExprValue* EvaluateList(QvExprList* list, void* context);
    bool GetText(QvExpr* expr, char* buffer, int size);
    bool GetListText(QvExprList* list, char* buffer, int size);

private:
    qv_expr::QvExprAnalyserInst* m_pAnalyser;
};

// An expression prepared for many runs by a caller that always hands over
// the objects of the same known set (QvExpr::RunTypedKnown): the kind of the
// expression is recognised once, and a run does only what that kind needs.
// A constant answers its value; a comparison, or a chain of up to
// MAX_COMPARES comparisons (or sides tested against 0) joined by "&&" alone
// or by "||" alone, whose sides are integer literals, integer reads of the
// set's objects or such a read divided by a literal other than -1, 0 and 1,
// runs as one direct call per comparison; any other expression with a typed form whose reads all
// take the set's objects runs its typed form straight (no context, the
// manager's result slot untouched).
// None of these has effects or reads anything but the objects, so a run
// needs no frame of the caller's. The value is the one Evaluate gives; the
// forms are the ones switched on when the expression is prepared. A run
// answers null wherever the general rules must answer (an object not
// there, a case the typed form hands over, or an expression of another
// kind): the caller then runs the expression as usual.
class QvExprPrepared {
public:
    enum Kind : int32_t { KIND_NONE = 0, KIND_CONSTANT, KIND_COMPARE, KIND_TYPED };
    static constexpr int MAX_COMPARES = 4;

    // One side of a comparison: a literal, a read (its field form when it
    // has one), or a read divided by a literal (by shifting for a power of
    // two, else by a magic multiplier).
    struct Term {
        int32_t k = 0;          // literals; divisions: the divisor
        int32_t index = 0;      // reads: the object's place in the set
        int32_t offset = 0;     // reads with a field form
        int32_t width = 0;
        int32_t magic = 0;      // divisions: the multiplier, or for 2^shift the bias 2^shift - 1
        int32_t shift = 0;
        int32_t (*readInt)(void* object, const void* data) = nullptr;
        const void* data = nullptr;
    };
    // One comparison of a chain, kept in an array in the chain's order. Its
    // function answers (0 or 1) for the whole rest of the chain: while its
    // own comparison answers go, it runs the next comparison of the array in
    // its place (a jump, not a call), so a chain is one call. The chain's
    // last comparison has functions of its own that answer without reading go.
    struct Compare {
        static constexpr int32_t LAST = 2;   // go of the chain's last comparison
        int32_t (*fn)(const Compare& compare, void* const* objects) = nullptr;
        // The same reading each side at its offset from the base pointer of
        // a set with offsets (a read's offset then includes its object's).
        int32_t (*fnAt)(const Compare& compare, char* base) = nullptr;
        // The same handing the answer on, for a caller that returns right
        // after (so that it jumps here instead of calling): written to out
        // as a double, answering true; or 1 when the chain holds, else what
        // otherwise(x, y) answers (x and y first, where otherwise takes them).
        using Otherwise = int32_t (*)(void* x, void* y);
        using ElseFn = int32_t (*)(void* x, void* y, const Compare& compare, char* base, Otherwise otherwise);
        bool (*fnAtTo)(const Compare& compare, char* base, double* out) = nullptr;
        ElseFn fnAtElse = nullptr;
        // Whether the chain holds, as a bool, for a caller that itself
        // answers a bool right after (a jump needs the same return type).
        bool (*fnAtHolds)(const Compare& compare, char* base) = nullptr;
        int32_t go = LAST;   // 1 for "&&", 0 for "||"
        Term a, b;
    };

    QvExprPrepared() = default;
    // Recognises expr's kind for runs with set's objects (set must outlive
    // the runs, as for RunTypedKnown); null or an expression without a typed
    // form: KIND_NONE.
    void Prepare(QvExpr* expr, const QvExpr::KnownSet& set);
    Kind GetKind() const { return m_nKind; }
    QvExpr* GetExpr() const { return m_pExpr; }
    const QvExpr::KnownSet* GetSet() const { return m_pSet; }

    // The value (in this object, valid until its next run), or null
    // (above). A caller whose objects are never null says so with allThere.
    QvExprValue* Run(void* const* objects, bool allThere = false) {
        if (m_nKind == KIND_COMPARE) [[likely]] {
            for (int i = 0; i < m_nUsed && !allThere; ++i)
                if (!objects[m_used[i]]) return nullptr;
            m_value.i = RunChain(objects);
            return &m_value;
        }
        if (m_nKind == KIND_CONSTANT) return &m_value;
        if (m_nKind == KIND_TYPED) return RunTyped(objects);
        return nullptr;
    }
    // The value of a constant or a comparison chain (the forms an expression
    // keeps to run in place, QvExpr::GetPreparedFor) prepared with a set with
    // offsets, given the base pointer its objects lie at (not null): each
    // side is one load from it. A bool (0 or 1 in the whole word), an integer
    // or a float; a copy, so that an inline caller knows a chain's type.
    QvExprValue ValueAt(void* base) const {
        if (m_nKind == KIND_COMPARE) [[likely]] {
            QvExprValue value;
            value.type = QV_EXPR_BOOL;
            value.i = m_comparesAt[0].fnAt(m_comparesAt[0], static_cast<char*>(base));
            return value;
        }
        return m_value;
    }
    // ValueAt handed on (Compare::fnAtTo; a constant has an entry of its
    // own there too): the value as a double in out, answering true.
    bool AnswerAt(void* base, double* out) const {
        return m_comparesAt[0].fnAtTo(m_comparesAt[0], static_cast<char*>(base), out);
    }
    // Whether ValueAt's value is other than 0 (a bool, char, integer or
    // float; any other type is not), handed on (Compare::fnAtHolds; a
    // constant has an entry of its own there too, answering without a load).
    // As for ValueAt: only a constant or a chain prepared with a set with
    // offsets has the entry.
    bool HoldsAt(void* base) const {
        return m_comparesAt[0].fnAtHolds(m_comparesAt[0], static_cast<char*>(base));
    }
    // For a comparison chain (KIND_COMPARE) prepared with a set with
    // offsets: 1 when it holds at base, else otherwise(x, y)'s answer.
    int32_t HoldsAtElse(void* base, Compare::Otherwise otherwise, void* x, void* y) const {
        return m_comparesAt[0].fnAtElse(x, y, m_comparesAt[0], static_cast<char*>(base), otherwise);
    }
    // A constant's or a chain's value for objects that may be missing (null,
    // as Run), written into out (its type and whole word), which it returns.
    QvExprValue* RunInPlaceInto(void* const* objects, QvExprValue* out) {
        for (int i = 0; i < m_nUsed; ++i)
            if (!objects[m_used[i]]) return nullptr;
        out->type = m_value.type;
        out->i = m_nKind == KIND_COMPARE ? RunChain(objects) : m_value.i;
        return out;
    }

private:
    // A typed run straight from the expression's typed form (no frame of the
    // manager's: the value is this object's).
    QvExprValue* RunTyped(void* const* objects);
    // The whole chain (at least one object used is there, or none is read).
    int32_t RunChain(void* const* objects) const { return m_compares[0].fn(m_compares[0], objects); }

    Kind m_nKind = KIND_NONE;
    int32_t m_nCompares = 0;
    int32_t m_nUsed = 0;     // the places of the objects the comparisons read
    int32_t m_used[4] = {};
    Compare m_compares[MAX_COMPARES];
    // For a set with offsets, the chain again with each read's offset from
    // the base (ValueAt); runs from the caller's array keep m_compares.
    Compare m_comparesAt[MAX_COMPARES];
    // A typed run: the form, and each of its objects' place in the set.
    const qv_expr::QvExprTyped* m_pTyped = nullptr;
    int8_t m_place[4] = {};
    QvExprValue m_value;
    QvExpr* m_pExpr = nullptr;
    const QvExpr::KnownSet* m_pSet = nullptr;
};

inline QvExprValue* QvExpr::RunTypedKnown(void* context, const KnownSet& set, void* const* objects) {
    if (m_pFastSet == &set && m_pResult->type != QV_EXPR_STRING && m_pResult->type != QV_EXPR_IDENT) [[likely]] {
        if (QvExprValue* value = m_pFast->RunInPlaceInto(objects, m_pResult)) [[likely]] {
            m_pContext = context;
            return value;
        }
    }
    return m_pRunTypedKnown ? m_pRunTypedKnown(this, context, set, objects) : nullptr;
}

inline QvExprValue* QvExpr::RunKnownAt(void* context, const KnownSet& set, void* base) {
    if (m_pFastSet != &set) [[unlikely]]
        return nullptr;
    // The value first (it reads only the objects), then the slot: a caller
    // running one expression many times finds the slot already of the
    // value's type and the context already its own, so the run tests them
    // (one compare each) instead of storing them again, and stores the
    // value's word alone. A text in the slot is the general run's to release.
    // A chain's path apart from a constant's, so that its type (a bool) is
    // known where the slot is tested.
    const QvExprPrepared* const fast = m_pFast;
    if (fast->GetKind() == QvExprPrepared::KIND_COMPARE) [[likely]]
        return KeepInPlace(context, fast->ValueAt(base));
    return KeepInPlace(context, fast->ValueAt(base));
}

inline QvExprValue* QvExpr::KeepInPlace(void* context, const QvExprValue& value) {
    QvExprValue* const result = m_pResult;
    if (result->type != value.type) [[unlikely]] {
        if (result->type == QV_EXPR_STRING || result->type == QV_EXPR_IDENT) return nullptr;
        result->type = value.type;
    }
    result->i = value.i;
    if (m_pContext != context) [[unlikely]]
        m_pContext = context;
    return result;
}

inline QvExprPrepared* QvExpr::GetPreparedFor(const KnownSet& set) const {
    if (m_pFastSet != &set) return nullptr;
    if (!m_pFast) __builtin_unreachable();   // a set only with its form
    return m_pFast;
}

// Records of the shared pool in use (for leak checks).
struct QvExprPoolUse {
    int32_t values = 0;
    int32_t strings = 0;
    int32_t nodes = 0;
};
QvExprPoolUse qvExprPoolInUse();

}  // namespace qv_base
