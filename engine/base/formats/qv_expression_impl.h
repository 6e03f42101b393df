#pragma once
// Inside the expression manager: the shared record pool, compiled nodes, the
// analyser (tokenizer, operator-precedence parser, constant folding) and the
// compiled expression. Private to engine/base.
#include "qv_expression.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_base::qv_expr {

// Operator codes of tokens and nodes.
enum : int32_t {
    EO_BOTTOM = 0,
    EO_LPAREN = 1,
    EO_NOT = 2,
    EO_NEG = 3,
    EO_BITNOT = 4,
    EO_BITAND = 5,
    EO_BITOR = 6,
    EO_BITXOR = 7,
    EO_MUL = 8,
    EO_DIV = 9,
    EO_MOD = 10,
    EO_ADD = 11,
    EO_SUB = 12,
    EO_LT = 13,
    EO_LE = 14,
    EO_GT = 15,
    EO_GE = 16,
    EO_EQ = 17,
    EO_NE = 18,
    EO_AND = 19,
    EO_OR = 20,
    EO_RPAREN = 21,
    EO_END = 22,
    EO_LITERAL = 23,
    EO_CALL = 24,
    EO_NAME = 25,
    EO_ARG = 26,
    EO_MAX = 27,
};
constexpr int32_t BO_MAX = 20;
// Display-operator code of each operator code.
extern const int32_t eExprOP_BinOP_map[EO_MAX];
// Operator text used in messages.
const char* OperatorText(int32_t code);
const char* TypeName(int32_t type);

// The status of a failed call, with its name.
inline constexpr char CALL_FAILED_TEXT[] = "\xD6\xB4\xD0\xD0'%s'\xB4\xED\xCE\xF3";

constexpr int32_t VARIABLE_BIT = 0x10000000;
constexpr int MAX_CALL_ARGS = 19;
constexpr int MAX_RESOLVES = 4;   // distinct objects the direct reads of one expression resolve
constexpr int STATUS_SIZE = 120;

struct QvExprNode {
    int32_t kind = 0;
    int32_t index = 0;            // call or variable index of name and call nodes
    QvExprNode* left = nullptr;
    QvExprNode* right = nullptr;
    QvExprValue* value = nullptr;  // literal nodes
};

// Free lists of values, strings and nodes, refilled by blocks of 1000 and
// emptied only when the last analyser goes.
class QvExprPool {
public:
    static QvExprPool* Acquire();
    static void Release();
    static QvExprPool* Get();

    QvExprValue* NewValue();
    void FreeValue(QvExprValue* value);   // also drops its string reference
    QvExprString* NewString(const char* text, size_t length);
    void AddRef(QvExprString* s) { ++s->m_iRefs; }
    void FreeString(QvExprString* s);     // drops one reference
    QvExprNode* NewNode(int32_t kind);
    void FreeTree(QvExprNode* node);      // a node, its children and their values

    // Copies src into dst (dst's old string released, a string shared).
    void Assign(QvExprValue* dst, const QvExprValue& src);
    // A new value holding a copy of src (strings get a new copy of the text).
    QvExprValue* Clone(const QvExprValue& src);

    QvExprPoolUse InUse() const { return {m_values.used, m_strings.used, m_nodes.used}; }

private:
    template <class T>
    struct FreeList {
        struct Slot {
            Slot* link;
            T item;
        };
        static constexpr size_t BLOCK = 1000;
        Slot* free = nullptr;
        std::vector<Slot*> blocks;
        int32_t used = 0;
        T* Take();
        void Put(T* item);
        ~FreeList();
    };

    FreeList<QvExprValue> m_values;
    FreeList<QvExprString> m_strings;
    FreeList<QvExprNode> m_nodes;
};

// The integer of a bool, char or integer value; 0 for others.
inline int32_t ToInt(const QvExprValue& v) {
    switch (v.type) {
        case QV_EXPR_BOOL: return v.c ? 1 : 0;
        case QV_EXPR_CHAR: return v.c;
        case QV_EXPR_INT: return v.i;
        default: return 0;
    }
}

// Whether x / y and x % y have no integer answer (division by zero, or the
// quotient of the smallest integer by -1, which does not fit): the general
// rules answer those.
inline bool QuotientUndefined(int32_t x, int32_t y) {
    return y == 0 || (x == std::numeric_limits<int32_t>::min() && y == -1);
}

// Step codes of the flat form besides the operators EO_NOT..EO_OR.
enum : int32_t {
    STEP_CONST = EO_LITERAL,
    STEP_CALL = EO_CALL,
    STEP_VARIABLE = EO_NAME,
    STEP_SKIP_FALSE = EO_MAX,   // "&&" decided by a false left side
    STEP_SKIP_TRUE,             // "||" decided by a true left side
    STEP_READ,                  // a call's direct read (no arguments)
    STEP_READ_INT,              // a call's typed read of a bool or an integer
    STEP_READ_FLOAT,            // a call's typed read of a float
    STEP_MAP,                   // a call's direct map of its one argument
};

struct QvExprStep {
    int32_t code = 0;
    // Calls and variables: the argument count; skips: the step after the
    // operator; binary operators: 1 when value is their right side.
    int32_t n = 0;
    int32_t index = 0;   // variables: the name's index; reads: the slot of their resolve
    QvExprManager::ExprCall* call = nullptr;   // calls, reads and maps
    QvExprValue value;   // constants and literal right sides; a string holds one reference
    // Reads and maps: the call's direct form.
    void (*read)(void* object, const void* data, QvExprValue* result) = nullptr;
    void (*map)(const void* data, const QvExprValue& arg, QvExprValue* result) = nullptr;
    int32_t (*readInt)(void* object, const void* data) = nullptr;   // typed reads; value has their type
    float (*readFloat)(void* object, const void* data) = nullptr;
    const void* data = nullptr;
};

// The flat form of a compiled tree: its nodes in postfix order, run over a
// value stack sized when it is built, so an evaluation draws nothing from the
// pool (a joined string still makes its text). The tree stays for the texts.
class QvExprProgram {
public:
    QvExprProgram() = default;
    QvExprProgram(const QvExprProgram&) = delete;
    QvExprProgram& operator=(const QvExprProgram&) = delete;
    ~QvExprProgram();

    // False (the program stays empty) for a tree the flat form does not cover;
    // the tree evaluator then runs it.
    bool Build(const QvExprNode* root, const std::vector<QvExprManager::ExprCall*>& calls);
    bool Empty() const { return m_vecSteps.empty(); }
    const std::vector<QvExprStep>& Steps() const { return m_vecSteps; }

private:
    friend class QvExprAnalyserInst;
    void Clear();

    std::vector<QvExprStep> m_vecSteps;
    std::vector<QvExprValue> m_vecStack;
    // The distinct resolves of the reads (a read of a further one runs as an
    // ordinary call), and their objects while a run lasts (null: not resolved
    // since the run began or an ordinary call ran).
    void* (*m_resolves[MAX_RESOLVES])(QvExpr*) = {};
    void* m_objects[MAX_RESOLVES] = {};
    int m_nResolves = 0;
    bool m_bRunning = false;   // a call evaluating the same expression again runs the tree
};

// The typed form: a tree of functions over plain integers and floats, for an
// expression of literals, operators, typed direct reads and typed maps alone
// (ExprCall::Direct::type). Each node's function computes its children through
// their functions, or reads a literal or direct-read child in place. A run
// that meets a case only the general rules answer (division by zero, the
// quotient that does not fit, an object that is not there) marks itself
// bailed; the flat form then runs the expression from the start, which is
// sound because nothing in the typed form has effects.
struct QvExprTypedRun {
    void* objects[MAX_RESOLVES];
    bool bailed;
};

struct QvExprTypedNode;
// How an operator takes one of its operands: a literal, a read or a map of a
// read is copied into the operator's node and taken in place (one load less
// per operand than going through the operand's node); any other operand is
// its node, called.
struct QvExprTypedOperand {
    const QvExprTypedNode* node = nullptr;
    int32_t k = 0;          // literals
    float kf = 0.0f;
    int32_t slot = 0;       // reads: the object's slot, and the field form
    int32_t offset = 0;
    int32_t width = 0;
    int32_t (*readInt)(void*, const void*) = nullptr;
    float (*readFloat)(void*, const void*) = nullptr;
    const void* data = nullptr;
    int32_t (*mapInt)(const void*, int32_t) = nullptr;   // a map of a read: the map
    const void* mapData = nullptr;
};

struct QvExprTypedNode {
    using IntFn = int32_t (*)(const QvExprTypedNode*, QvExprTypedRun&);
    using FloatFn = float (*)(const QvExprTypedNode*, QvExprTypedRun&);
    IntFn fi = nullptr;     // BOOL, CHAR and INT nodes
    FloatFn ff = nullptr;   // FLOAT nodes
    const QvExprTypedNode* a = nullptr;   // operand, or a map's argument
    const QvExprTypedNode* b = nullptr;   // right operand
    int32_t type = QV_EXPR_NONE;          // what the node answers
    int32_t kind = 0;                     // TYPED_CONST, TYPED_READ or TYPED_OP
    int32_t k = 0;                        // constants: the integer
    float kf = 0.0f;                      // constants: the number as a float
    int32_t slot = 0;                     // reads: the object's slot
    int32_t offset = 0;                   // integer reads with a field form (Direct::width)
    int32_t width = 0;
    int32_t magic = 0;                    // division by a literal: multiplier and shift
    int32_t shift = 0;
    int32_t (*readInt)(void*, const void*) = nullptr;
    float (*readFloat)(void*, const void*) = nullptr;
    int32_t (*mapInt)(const void*, int32_t) = nullptr;
    const void* data = nullptr;
    QvExprTypedOperand self;     // the node as an operand (a literal or read node runs from it)
    QvExprTypedOperand oa, ob;   // its operands a and b
};

class QvExprTyped {
public:
    // False (the form stays empty) for a tree with any other part.
    bool Build(const QvExprNode* root, const std::vector<QvExprManager::ExprCall*>& calls);
    bool Empty() const { return m_pRoot == nullptr; }
    // Writes the value into result (a bool, integer or float: result holds no
    // string) and answers true, or answers false having written nothing when
    // the flat form has to run. The objects of the count resolves of known
    // are the caller's (QvExpr::RunTyped). Inline: it is the whole of a typed run.
    bool Run(QvExpr* expr, QvExprValue& result, const QvExpr::Known* known, int count) const {
        if (m_bConstant) {   // a literal (folded): nothing to read or call
            result.type = m_pRoot->type;
            result.i = m_pRoot->k;
            if (m_pRoot->type == QV_EXPR_FLOAT) result.f = m_pRoot->kf;
            return true;
        }
        QvExprTypedRun run;
        run.bailed = false;
        for (int s = 0; s < m_nResolves; ++s) {
            void* (*const resolve)(QvExpr*) = m_resolves[s];
            int k = 0;
            while (k < count && known[k].resolve != resolve) ++k;
            run.objects[s] = k < count ? known[k].object : resolve(expr);
            if (!run.objects[s]) return false;   // the flat form gives the call's own error
        }
        return RunRoot(run, result);
    }
    // Run with the objects of a caller's fixed set (QvExpr::RunTypedKnown):
    // each read's object comes from the set's place found on the first run
    // with that set.
    bool RunKnown(QvExpr* expr, QvExprValue& result, const QvExpr::KnownSet& set, void* const* objects) const {
        if (m_bConstant) {
            result.type = m_pRoot->type;
            result.i = m_pRoot->k;
            if (m_pRoot->type == QV_EXPR_FLOAT) result.f = m_pRoot->kf;
            return true;
        }
        if (m_pBoundSet != &set) [[unlikely]]
            Bind(set);
        QvExprTypedRun run;
        run.bailed = false;
        for (int s = 0; s < m_nResolves; ++s) {
            const int k = m_plan[s];
            run.objects[s] = k >= 0 ? objects[k] : m_resolves[s](expr);
            if (!run.objects[s]) return false;   // the flat form gives the call's own error
        }
        return RunRoot(run, result);
    }

    // The root node (constants: its type, k and kf), the resolve of a slot,
    // and the comparison chain QvExprPrepared runs (a read's index is its
    // slot, a literal's -1; no compares: the expression is no such chain).
    const QvExprTypedNode* Root() const { return m_pRoot; }
    int ResolveCount() const { return m_nResolves; }
    void* (*ResolveOf(int slot) const)(QvExpr*) { return m_resolves[slot]; }
    int CompareCount() const { return m_nCompares; }
    const QvExprPrepared::Compare& CompareAt(int i) const { return m_compares[i]; }

    // The run once the objects are in run: writes result and answers true,
    // or answers false (nothing written) when the flat form has to run.
    bool RunRoot(QvExprTypedRun& run, QvExprValue& result) const {
        if (m_nCompares > 0) {   // a comparison chain: one direct call (reads by slot)
            result.type = QV_EXPR_BOOL;
            result.i = m_compares[0].fn(m_compares[0], run.objects);
            return true;
        }
        const QvExprTypedNode* root = m_pRoot;
        if (root->type == QV_EXPR_FLOAT) {
            const float f = root->ff(root, run);
            if (run.bailed) return false;
            result.type = QV_EXPR_FLOAT;
            result.f = f;
            return true;
        }
        const int32_t v = root->fi(root, run);
        if (run.bailed) return false;
        result.type = root->type;
        result.i = v;   // a bool node answers 0 or 1
        return true;
    }

private:
    // Finds each resolve's place in set (-1: resolved on every run).
    [[gnu::noinline, gnu::cold]] void Bind(const QvExpr::KnownSet& set) const;
    // Recognises the comparison chain of a built form.
    void BuildCompares(const QvExprNode* root, const std::vector<QvExprManager::ExprCall*>& calls);

    std::vector<QvExprTypedNode> m_vecNodes;
    const QvExprTypedNode* m_pRoot = nullptr;
    void* (*m_resolves[MAX_RESOLVES])(QvExpr*) = {};
    int m_nResolves = 0;
    bool m_bConstant = false;   // the root is a literal
    QvExprPrepared::Compare m_compares[QvExprPrepared::MAX_COMPARES];
    int m_nCompares = 0;
    // The set the plan was made for, and each resolve's place in it.
    mutable const QvExpr::KnownSet* m_pBoundSet = nullptr;
    mutable int8_t m_plan[MAX_RESOLVES] = {};
};

class QvExprInst;

class QvExprAnalyserInst final : public QvExprManager::ExprAnalyser {
public:
    explicit QvExprAnalyserInst(QvExprManager* manager);
    ~QvExprAnalyserInst() override;

    void SetCallsOnly(bool callsOnly) override { m_bCallsOnly = callsOnly; }
    void EnableBitOperators(bool enable) { m_bBitOperators = enable; }

    QvExprInst* Compile(const char* text, const char* end);
    // Asks every call of a compiled tree to accept its arguments.
    bool CheckCalls(const QvExprNode* node);
    bool RegisterCall(QvExprManager::ExprCall* call);
    QvExprManager::ExprCall* FindCall(const char* name) const;
    // Both switches tell every expression compiled here whether its kept
    // prepared form may run (QvExprInst::OnTypedSwitch).
    void EnableFlatForm(bool enable);
    void EnableTypedForm(bool enable);
    bool TypedFormOn() const { return m_bTypedOn; }
    QvExprValue* ResultSlot() { return &m_result; }
    // The expressions compiled here and not yet released, told of the switches.
    void Enlist(QvExprInst* expr);

    // Status text: the message, two line feeds, and for most compile errors a
    // view of the text with a caret.
    void SetStatus(const char* message);
    [[gnu::format(printf, 2, 3)]] void SetStatusF(const char* format, ...);
    const char* GetStatus() const { return m_szStatus; }

    // The tree evaluator (the reference the flat form must agree with).
    QvExprValue* EvaluateInto(QvExprInst* expr, void* context);
    // The flat form, or the tree when the expression has none or is running.
    QvExprValue* RunProgram(QvExprInst* expr, void* context);
    // The typed form, when on: the result slot, or null when the flat form has
    // to run (QvExprTyped::Run for known).
    QvExprValue* RunTyped(QvExprInst* expr, const QvExpr::Known* known = nullptr, int count = 0);
    QvExprValue* RunTypedKnown(QvExprInst* expr, const QvExpr::KnownSet& set, void* const* objects);
    QvExprValue* RunCall(QvExprInst* expr, const QvExprStep& step, QvExprValue* top);
    bool GetText(QvExprInst* expr, char* buffer, int size);
    QvExprPool& Pool() { return *m_pPool; }
    QvExprManager* Manager() { return m_pManager; }

private:
    friend class Compiler;
    friend class Evaluator;
    [[gnu::noinline, gnu::cold]] void DropResult();   // empties the result slot of its string
    void SetTypedOn(bool on);

    QvExprInst* m_pLive = nullptr;   // the first of the expressions compiled here

    QvExprPool* m_pPool;
    QvExprManager* m_pManager;
    char m_szStatus[STATUS_SIZE] = {};
    QvExprValue m_result;
    std::vector<std::string> m_vecVariables;
    std::vector<QvExprManager::ExprCall*> m_vecCalls;
    std::unordered_map<std::string, int32_t> m_mapCalls;
    bool m_bResolveNames = true;
    bool m_bCallsOnly = true;
    bool m_bTolerateDivZero = false;
    bool m_bBitOperators = false;
    bool m_bFlatForm = true;
    bool m_bTypedForm = true;
    bool m_bTypedOn = true;   // both: what the typed runs ask
};

class QvExprInst final : public QvExpr {
public:
    QvExprInst(QvExprNode* root, QvExprAnalyserInst* analyser) : m_pRoot(root), m_pAnalyser(analyser) {}
    ~QvExprInst() override;

    QvExprValue* Evaluate(void* context) override;
    QvExprValue* EvaluateTree(void* context);
    bool GetText(char* buffer, int size) override;
    const char* GetStatusText() override;
    bool SetValue(int32_t type, QvExprValue* value, int32_t payload, const char* text) override;

    QvExprNode* Root() const { return m_pRoot; }
    QvExprAnalyserInst* Analyser() const { return m_pAnalyser; }
    QvExprProgram& Program() { return m_program; }
    QvExprTyped& Typed() { return m_typed; }
    // Keeps the prepared form of a constant or a comparison chain for set,
    // which RunTypedKnown then runs in place; other kinds keep none.
    void PrepareFast(const QvExpr::KnownSet& set);
    const QvExprPrepared* Fast() const { return m_fast.get(); }
    // Builds the flat form and, when that covers the tree, the typed form.
    void BuildForms(const std::vector<QvExprManager::ExprCall*>& calls);
    void SetContext(void* context) { m_pContext = context; }
    // The manager's typed form switched on or off: the kept prepared form
    // runs in place only while it is on.
    void OnTypedSwitch(bool on);
    QvExprInst* m_pNext = nullptr;

private:
    QvExprNode* m_pRoot;
    QvExprAnalyserInst* m_pAnalyser;
    QvExprProgram m_program;
    QvExprTyped m_typed;
    std::unique_ptr<QvExprPrepared> m_fast;   // m_pFast
    // The analyser's list of its live expressions: the next one, and the
    // link that points here (null once off the list).
    friend class QvExprAnalyserInst;
    void Unlist();
    QvExprInst* m_pNextLive = nullptr;
    QvExprInst** m_ppLive = nullptr;
};

inline QvExprValue* QvExprAnalyserInst::RunTyped(QvExprInst* expr, const QvExpr::Known* known, int count) {
    if (!m_bTypedForm || !m_bFlatForm) [[unlikely]]
        return nullptr;
    if (m_result.type == QV_EXPR_STRING || m_result.type == QV_EXPR_IDENT) [[unlikely]]
        DropResult();
    return expr->Typed().Run(expr, m_result, known, count) ? &m_result : nullptr;
}
inline QvExprValue* QvExprAnalyserInst::RunTypedKnown(QvExprInst* expr, const QvExpr::KnownSet& set,
                                                      void* const* objects) {
    if (!m_bTypedForm || !m_bFlatForm) [[unlikely]]
        return nullptr;
    if (m_result.type == QV_EXPR_STRING || m_result.type == QV_EXPR_IDENT) [[unlikely]]
        DropResult();
    return expr->Typed().RunKnown(expr, m_result, set, objects) ? &m_result : nullptr;
}

// Value rules shared by folding and both evaluators. Each writes out (a new
// value; a string with one reference) or answers false with the analyser's
// status set; the Apply forms return a new pool value or null.
bool UnaryValue(QvExprAnalyserInst& analyser, int32_t op, const QvExprValue& operand, bool folding, QvExprValue& out);
bool BinaryValue(QvExprAnalyserInst& analyser, int32_t op, const QvExprValue& left, const QvExprValue& right,
                 QvExprValue& out);
QvExprValue* ApplyUnary(QvExprAnalyserInst& analyser, int32_t op, const QvExprValue& operand, bool folding);
QvExprValue* ApplyBinary(QvExprAnalyserInst& analyser, int32_t op, const QvExprValue& left, const QvExprValue& right);

}  // namespace qv_base::qv_expr
