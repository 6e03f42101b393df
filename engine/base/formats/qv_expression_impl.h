#pragma once
// Inside the expression manager: the shared record pool, compiled nodes, the
// analyser (tokenizer, operator-precedence parser, constant folding) and the
// compiled expression. Private to engine/base.
#include "qv_expression.h"

#include <cstddef>
#include <cstdint>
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

// Step codes of the flat form besides the operators EO_NOT..EO_OR.
enum : int32_t {
    STEP_CONST = EO_LITERAL,
    STEP_CALL = EO_CALL,
    STEP_VARIABLE = EO_NAME,
    STEP_SKIP_FALSE = EO_MAX,   // "&&" decided by a false left side
    STEP_SKIP_TRUE,             // "||" decided by a true left side
    STEP_READ,                  // a call's direct read (no arguments)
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
    void EnableFlatForm(bool enable) { m_bFlatForm = enable; }

    // Status text: the message, two line feeds, and for most compile errors a
    // view of the text with a caret.
    void SetStatus(const char* message);
    [[gnu::format(printf, 2, 3)]] void SetStatusF(const char* format, ...);
    const char* GetStatus() const { return m_szStatus; }

    // The tree evaluator (the reference the flat form must agree with).
    QvExprValue* EvaluateInto(QvExprInst* expr, void* context);
    // The flat form, or the tree when the expression has none or is running.
    QvExprValue* RunProgram(QvExprInst* expr, void* context);
    QvExprValue* RunCall(QvExprInst* expr, const QvExprStep& step, QvExprValue* top);
    bool GetText(QvExprInst* expr, char* buffer, int size);
    QvExprPool& Pool() { return *m_pPool; }
    QvExprManager* Manager() { return m_pManager; }

private:
    friend class Compiler;
    friend class Evaluator;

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
    QvExprProgram& Program() { return m_program; }
    void SetContext(void* context) { m_pContext = context; }
    QvExprInst* m_pNext = nullptr;

private:
    QvExprNode* m_pRoot;
    QvExprAnalyserInst* m_pAnalyser;
    QvExprProgram m_program;
};

// Value rules shared by folding and both evaluators. Each writes out (a new
// value; a string with one reference) or answers false with the analyser's
// status set; the Apply forms return a new pool value or null.
bool UnaryValue(QvExprAnalyserInst& analyser, int32_t op, const QvExprValue& operand, bool folding, QvExprValue& out);
bool BinaryValue(QvExprAnalyserInst& analyser, int32_t op, const QvExprValue& left, const QvExprValue& right,
                 QvExprValue& out);
QvExprValue* ApplyUnary(QvExprAnalyserInst& analyser, int32_t op, const QvExprValue& operand, bool folding);
QvExprValue* ApplyBinary(QvExprAnalyserInst& analyser, int32_t op, const QvExprValue& left, const QvExprValue& right);

}  // namespace qv_base::qv_expr
