// Expression manager: the shared pool, the tokenizer and the
// operator-precedence analyser with constant folding.
#include "qv_expression.h"

#include "qv_expression_impl.h"
#include "qv_log.h"
#include "qv_unicode.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qv_base {

namespace qv_expr {

namespace text {
constexpr const char OK[] = "\xB7\xD6\xCE\xF6\xB3\xC9\xB9\xA6";
constexpr const char BAD_STRING[] = "\xD7\xD6\xB7\xFB\xB4\xAE\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3";
constexpr const char BAD_CHAR[] = "\xD7\xD6\xB7\xFB\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3";
constexpr const char BAD_FLOAT[] = "\xB8\xA1\xB5\xE3\xCA\xFD\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3";
constexpr const char BAD_SYMBOL[] = "\xB2\xBB\xC4\xDC\xCA\xB6\xB1\xF0\xB5\xC4\xB7\xFB\xBA\xC5";
constexpr const char OPERAND_POS[] =
    "\xB2\xD9\xD7\xF7\xCA\xFD\xC7\xB0\xC3\xE6\xB1\xD8\xD0\xEB\xCA\xC7\xD4\xCB\xCB\xE3\xB7\xFB\xA1\xA2\xC0\xA8\xBA"
    "\xC5\xBB\xF2\xD5\xDF\xBF\xD5";
// A format rather than a finished message: Run fills its %s from OperatorText into a local buffer
// and passes the result to Fail.
constexpr const char OP_MISUSE[] = "\xB2\xD9\xD7\xF7\xB7\xFB '%s' \xCA\xB9\xD3\xC3\xB4\xED\xCE\xF3";
constexpr const char LPAREN_MISUSE[] = "\xC0\xA8\xBA\xC5 '(' \xCA\xB9\xD3\xC3\xB4\xED\xCE\xF3";
constexpr const char EXPR_ERROR[] = "\xB1\xED\xB4\xEF\xCA\xBD\xB4\xED\xCE\xF3";
constexpr const char RPAREN_MISUSE[] = "\xC0\xA8\xBA\xC5 ')' \xCA\xB9\xD3\xC3\xB4\xED\xCE\xF3";
constexpr const char BAD_ARGS[] = "\xBA\xAF\xCA\xFD\xB2\xCE\xCA\xFD\xB8\xF1\xCA\xBD\xB2\xBB\xD5\xFD\xC8\xB7";
constexpr const char RPAREN_UNMATCHED[] = "\xC0\xA8\xBA\xC5 ')' \xB2\xBB\xC6\xA5\xC5\xE4";
constexpr const char PAREN_UNMATCHED[] = "\xC0\xA8\xBA\xC5\xB2\xBB\xC6\xA5\xC5\xE4";
constexpr const char UNKNOWN_NAME[] = "\xBA\xAF\xCA\xFD\xC3\xFB\xB6\xD4\xD3\xA6\xB5\xC4ID\xCE\xB4\xD5\xD2\xB5\xBD: ";
constexpr const char EMPTY[] = "\xBF\xD5\xB5\xC4\xB1\xED\xB4\xEF\xCA\xBD\xD7\xD6\xB7\xFB\xB4\xAE";
}  // namespace text

// Indexed by EO_ code, giving the BO_ code. Slot 8, whose text in OperatorText is "*", holds 4,
// the index at which GetOperatorName keeps its word for times. Both tables follow the order of the
// EO_ values, so a new operator has to be inserted at the same place in each. The closing BO_MAX
// is a sentinel that the QvExprManager constructor asserts on.
const int32_t eExprOP_BinOP_map[EO_MAX] = {
    0, 0, 1, 2, 16, 17, 18, 19, 4, 5, 6, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, BO_MAX,
};

// Out-of-range codes give an empty string, not null, so the result can go straight to a %s. The
// logical and bitwise forms share their texts, so a message showing "&" may be about either.
const char* OperatorText(int32_t code) {
    static const char* const TEXTS[EO_MAX] = {
        "#", "(", "!", "-", "~", "&", "|", "^", "*", "/", "%", "+", "-", "<",
        "<=", ">", ">=", "=", "!=", "&", "|", ")", "$", "L", "F", "", "",
    };
    return code >= 0 && code < EO_MAX ? TEXTS[code] : "";
}

const char* TypeName(int32_t type) {
    static const char* const NAMES[] = {"none", "bool", "char", "integer", "float", "string", "identifier"};
    return type >= 0 && type <= QV_EXPR_IDENT ? NAMES[type] : "none";
}

// ---- pool ----

namespace {
// One pool serves all analysers, created by the first Acquire and deleted by the matching last
// Release. The count is a plain int with no lock, so callers on several threads have to serialise
// those two calls themselves.
QvExprPool* g_pool = nullptr;
int g_poolUsers = 0;
}  // namespace

// Hands out a freshly constructed item from the free list. When the list is empty it allocates
// BLOCK slots in one go and remembers the block, whose memory goes back to the heap in the list's
// destructor and not in Put.
template <class T>
T* QvExprPool::FreeList<T>::Take() {
    if (!free) {
        auto* block = static_cast<Slot*>(::operator new(sizeof(Slot) * BLOCK));
        blocks.push_back(block);
        // Threading from the last slot to the first leaves block[0] at the head, so a new block is
        // handed out in address order.
        for (size_t i = BLOCK; i-- > 0;) {
            block[i].link = free;
            free = &block[i];
        }
    }
    Slot* slot = free;
    free = slot->link;
    slot->link = nullptr;
    ++used;
    // Constructs over whatever the previous user left in the slot, so a recycled item starts out
    // the same as a new one.
    return new (&slot->item) T();
}

// The item must have come from Take on this same list: its address is stepped back to the
// enclosing Slot, which then becomes the head of the free list and the next one handed out.
template <class T>
void QvExprPool::FreeList<T>::Put(T* item) {
    item->~T();
    Slot* slot = reinterpret_cast<Slot*>(reinterpret_cast<char*>(item) - offsetof(Slot, item));
    slot->link = free;
    free = slot;
    --used;
}

// Drops the raw blocks without running destructors for items still in use, so pointers to nodes,
// values or strings must not be used past this point.
template <class T>
QvExprPool::FreeList<T>::~FreeList() {
    for (Slot* block : blocks) ::operator delete(block);
}

QvExprPool* QvExprPool::Acquire() {
    if (g_poolUsers++ == 0) g_pool = new QvExprPool;
    return g_pool;
}

// Calls beyond the number of Acquires are ignored. The last real one deletes the pool and clears
// the pointer, so a later Acquire starts with a new pool.
void QvExprPool::Release() {
    if (g_poolUsers > 0 && --g_poolUsers == 0) {
        delete g_pool;
        g_pool = nullptr;
    }
}

// Takes no reference, and returns null while no analyser holds the pool.
QvExprPool* QvExprPool::Get() { return g_pool; }

QvExprValue* QvExprPool::NewValue() { return m_values.Take(); }

// Gives up the value's reference to its string before recycling the slot. Null is accepted because
// FreeTree passes the value of operator nodes, which have none.
void QvExprPool::FreeValue(QvExprValue* value) {
    if (!value) return;
    if ((value->type == QV_EXPR_STRING || value->type == QV_EXPR_IDENT) && value->s) FreeString(value->s);
    m_values.Put(value);
}

// Copies length bytes and adds the terminator, so text need not end in zero. The string starts
// with one reference, which belongs to the caller and is given back through FreeString.
QvExprString* QvExprPool::NewString(const char* text, size_t length) {
    QvExprString* s = m_strings.Take();
    s->m_iRefs = 1;
    s->m_szText = static_cast<char*>(malloc(length + 1));
    if (!s->m_szText) throw std::bad_alloc();
    // memcpy from a null source is undefined even for zero bytes, so an empty string skips the
    // copy.
    if (length) memcpy(s->m_szText, text, length);
    s->m_szText[length] = 0;
    return s;
}

// Gives up one reference. The text and the slot go when the last one is dropped; until then other
// values keep using them. The argument must not be null.
void QvExprPool::FreeString(QvExprString* s) {
    if (--s->m_iRefs > 0) return;
    free(s->m_szText);
    m_strings.Put(s);
}

QvExprNode* QvExprPool::NewNode(int32_t kind) {
    QvExprNode* node = m_nodes.Take();
    node->kind = kind;
    return node;
}

void QvExprPool::FreeTree(QvExprNode* node) {
    while (node) {
        FreeTree(node->left);
        FreeValue(node->value);
        // Read before Put, which destroys the node and puts its slot on the free list.
        QvExprNode* right = node->right;
        m_nodes.Put(node);
        node = right;   // argument chains are long on the right: iterate, do not recurse
    }
}

// Copies by sharing: a string gains a reference instead of a second buffer. Clone is the variant
// that duplicates the text.
void QvExprPool::Assign(QvExprValue* dst, const QvExprValue& src) {
    const bool srcString = src.type == QV_EXPR_STRING || src.type == QV_EXPR_IDENT;
    // The new reference is taken before the old one is dropped. If both values hold the same
    // string, the reverse order could bring its count to zero and free the text about to be
    // assigned.
    if (srcString && src.s) AddRef(src.s);
    if ((dst->type == QV_EXPR_STRING || dst->type == QV_EXPR_IDENT) && dst->s) FreeString(dst->s);
    dst->type = src.type;
    dst->i = 0;
    if (srcString)
        dst->s = src.s;
    else
        dst->i = src.i;
}

// The result owns a separate copy of the text with its own count, so it does not depend on the
// source's string. Other types travel through i, which relies on the char and float members
// sharing its storage.
QvExprValue* QvExprPool::Clone(const QvExprValue& src) {
    QvExprValue* v = NewValue();
    v->type = src.type;
    if ((src.type == QV_EXPR_STRING || src.type == QV_EXPR_IDENT) && src.s)
        v->s = NewString(src.s->m_szText, strlen(src.s->m_szText));
    else
        v->i = src.i;
    return v;
}

// ---- analyser ----

QvExprAnalyserInst::QvExprAnalyserInst(QvExprManager* manager) : m_pPool(QvExprPool::Acquire()), m_pManager(manager) {}

QvExprAnalyserInst::~QvExprAnalyserInst() {
    // Expressions still compiled here no longer point into this list, and
    // their kept forms, which write into this analyser's result, stop running.
    for (QvExprInst* e = m_pLive; e;) {
        // Saved first, because the link is cleared two lines below.
        QvExprInst* next = e->m_pNextLive;
        e->OnTypedSwitch(false);
        e->m_pNextLive = nullptr;
        // With m_ppLive null, a later Unlist returns at once instead of writing through a pointer
        // into the destroyed analyser.
        e->m_ppLive = nullptr;
        e = next;
    }
    // The result's string lives in the pool, so it has to be returned before the Release below,
    // which may delete the pool.
    if ((m_result.type == QV_EXPR_STRING || m_result.type == QV_EXPR_IDENT) && m_result.s) m_pPool->FreeString(m_result.s);
    m_result.type = QV_EXPR_NONE;
    QvExprPool::Release();
}

// The typed form runs while both flags are set. Each flag is stored by itself, so switching the
// flat form off and on again brings the typed form back without another call to EnableTypedForm.
void QvExprAnalyserInst::EnableFlatForm(bool enable) {
    m_bFlatForm = enable;
    SetTypedOn(m_bTypedForm && m_bFlatForm);
}
void QvExprAnalyserInst::EnableTypedForm(bool enable) {
    m_bTypedForm = enable;
    SetTypedOn(m_bTypedForm && m_bFlatForm);
}
// Acts on a change of the combined state and passes it to each live expression, so expressions
// compiled earlier follow the switch too.
void QvExprAnalyserInst::SetTypedOn(bool on) {
    if (on == m_bTypedOn) return;
    m_bTypedOn = on;
    for (QvExprInst* e = m_pLive; e; e = e->m_pNextLive) e->OnTypedSwitch(on);
}

// Puts the expression at the head of the live list. m_ppLive holds the address of whichever
// pointer leads to it, either the list head or the previous entry's m_pNextLive, so Unlist needs
// no search. The head sits inside the analyser, which therefore must not move in memory.
void QvExprAnalyserInst::Enlist(QvExprInst* expr) {
    expr->m_pNextLive = m_pLive;
    // The old head is now reached through the new expression's link, so its back pointer must name
    // that link.
    if (m_pLive) m_pLive->m_ppLive = &expr->m_pNextLive;
    expr->m_ppLive = &m_pLive;
    m_pLive = expr;
}

// Redirects the pointer that led here to the next entry. Clearing both links afterwards makes a
// second call do nothing.
void QvExprInst::Unlist() {
    if (!m_ppLive) return;
    *m_ppLive = m_pNextLive;
    if (m_pNextLive) m_pNextLive->m_ppLive = m_ppLive;
    m_pNextLive = nullptr;
    m_ppLive = nullptr;
}

// Every message stored here ends in two newlines. The length is capped at the buffer size minus 3,
// leaving room for them and the zero, so a long message is cut rather than losing its ending. The
// message must not point into m_szStatus, since memcpy forbids overlap.
void QvExprAnalyserInst::SetStatus(const char* message) {
    const size_t length = strnlen(message, sizeof m_szStatus - 3);
    memcpy(m_szStatus, message, length);
    memcpy(m_szStatus + length, "\n\n", 3);
}

// Formats into a local buffer first, so an argument may itself be the current status text.
void QvExprAnalyserInst::SetStatusF(const char* format, ...) {
    char message[STATUS_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    SetStatus(message);
}

// A call's position in m_vecCalls is its identity: Operand stores it in the tree as the node's
// index, so entries must not be reordered or removed while expressions exist. Null and an already
// registered name return false, and the first registration stands. Names are resolved while
// compiling, so a call registered later does not change expressions compiled before it.
bool QvExprAnalyserInst::RegisterCall(QvExprManager::ExprCall* call) {
    if (!call) return false;
    // The size before the push is the index the new entry will get.
    const auto [it, added] = m_mapCalls.emplace(call->GetName(), int32_t(m_vecCalls.size()));
    if (!added) return false;
    m_vecCalls.push_back(call);
    return true;
}

QvExprManager::ExprCall* QvExprAnalyserInst::FindCall(const char* name) const {
    const auto it = m_mapCalls.find(name);
    return it == m_mapCalls.end() ? nullptr : m_vecCalls[size_t(it->second)];
}

namespace {

// TK_BOOL to TK_IDENT must keep the values of the matching QV_EXPR_ types, because Operand stores
// the token class directly as the literal's type.
enum : int { TK_NONE = 0, TK_BOOL, TK_CHAR, TK_INT, TK_FLOAT, TK_STRING, TK_IDENT, TK_OP, TK_COMMA };
// What came before the current token at this level. It separates subtraction from a sign and
// catches two operands or two binary operators in a row.
enum : int { PREV_NONE = 0, PREV_OPERAND, PREV_OPERATOR };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

// Higher binds tighter. Two points differ from C: the bitwise operators bind tighter than
// multiplication, so a * b & c groups as a * (b & c), and AND and OR share one level, so a || b &&
// c groups as (a || b) && c.
int Precedence(int32_t code) {
    switch (code) {
        case EO_NOT:
        case EO_NEG:
        case EO_BITNOT: return 7;
        case EO_BITAND:
        case EO_BITOR:
        case EO_BITXOR: return 6;
        case EO_MUL:
        case EO_DIV:
        case EO_MOD: return 5;
        case EO_ADD:
        case EO_SUB: return 4;
        case EO_LT:
        case EO_LE:
        case EO_GT:
        case EO_GE: return 3;
        case EO_EQ:
        case EO_NE: return 2;
        case EO_AND:
        case EO_OR: return 1;
        // Markers and parentheses rank below every operator, which is what stops the reducing loop
        // in Run at EO_BOTTOM or EO_LPAREN.
        default: return 0;
    }
}

bool IsUnary(int32_t code) { return code == EO_NOT || code == EO_NEG || code == EO_BITNOT; }

}  // namespace

// One compile: the token scanner and the parse stacks.
class Compiler {
public:
    Compiler(QvExprAnalyserInst& analyser, const char* text, const char* end)
        : m_a(analyser), m_pool(analyser.Pool()), m_start(text), m_pos(text), m_end(end) {}
    // Cleans up after a failed compile: whatever trees are still on the operand stack and a string
    // no node took over. After success the stack is empty, as Run has given the root away.
    ~Compiler() {
        for (QvExprNode* node : m_operands) m_pool.FreeTree(node);
        if (m_token.s) m_pool.FreeString(m_token.s);
    }

    QvExprNode* Run();

private:
    // start and length are a view into the source text. s is a reference owned by the token until
    // Operand moves it into a literal.
    struct Token {
        int cls = TK_NONE;
        int32_t op = 0;
        const char* start = nullptr;
        int length = 0;
        int8_t c = 0;
        int32_t i = 0;
        float f = 0;
        QvExprString* s = nullptr;
    };
    // Parse state for the outermost text or for one open call. parens counts plain groups open in
    // the current argument, and operands below operandBase belong to enclosing levels and must not
    // be consumed here.
    struct Level {
        int parens = 0;
        int prev = PREV_NONE;
        QvExprNode* call = nullptr;
        size_t operandBase = 0;
        int argCount = 0;
    };

    bool Next();
    bool Fail(const char* message);          // with a view of the text
    bool FailPlain(const char* message);     // message only
    bool Reduce();
    bool ReduceTo(bool stopAtParen);
    bool EndArgument();
    bool Operand();
    Level& Cur() { return m_levels.back(); }

    QvExprAnalyserInst& m_a;
    QvExprPool& m_pool;
    const char* m_start;
    const char* m_pos;
    const char* m_end;
    Token m_token;
    // Set by Operand for a name and valid for the very next token, where "(" then opens a call
    // instead of a group.
    bool m_lastWasName = false;
    // Owns the trees on it. An error path must leave each unfinished tree here so that the
    // destructor frees it.
    std::vector<QvExprNode*> m_operands;
    // Shared by all levels. An EO_BOTTOM entry marks where the current argument or the whole text
    // begins, so reducing stops there.
    std::vector<int32_t> m_ops;
    std::vector<Level> m_levels;
};

bool Compiler::FailPlain(const char* message) {
    m_a.SetStatus(message);
    return false;
}

// Stores the message, a blank line, the view and the caret line. With the token at offset 15 the
// view starts at offset 5 and the caret follows 10 blanks; at offset 4 the view starts at 0 and
// the caret follows 4.
bool Compiler::Fail(const char* message) {
    // A view of up to 20 bytes from 10 before the token, and a caret under it.
    const char* at = m_token.start ? m_token.start : m_pos;
    const char* viewStart = at - m_start > 10 ? at - 10 : m_start;
    size_t viewLength = size_t(m_end - viewStart);
    if (viewLength > 20) viewLength = 20;
    char view[21];
    memcpy(view, viewStart, viewLength);
    view[viewLength] = 0;
    // Line breaks and tabs would push the caret out from under its character, so they are shown as
    // blanks.
    for (size_t k = 0; k < viewLength; ++k)
        if (view[k] == '\n' || view[k] == '\r' || view[k] == '\t') view[k] = ' ';
    char caret[24];
    // At most 10, because the view starts no more than 10 bytes before the token, so the caret
    // line fits its buffer.
    const int blanks = int(at - viewStart);
    memset(caret, ' ', size_t(blanks));
    caret[blanks] = '^';
    caret[blanks + 1] = 0;
    snprintf(m_a.m_szStatus, sizeof m_a.m_szStatus, "%s\n\n%s\n%s", message, view, caret);
    return false;
}

// Scans one token from m_pos into m_token. The result depends on the parse state as well as the
// text, since a minus is read according to Cur().prev, so Run must update the state before asking
// for the next token.
bool Compiler::Next() {
    // Has to come before the token is reset below, which would lose the reference.
    if (m_token.s) {
        m_pool.FreeString(m_token.s);
        m_token.s = nullptr;
    }
    while (m_pos < m_end && (*m_pos == ' ' || *m_pos == '\t' || *m_pos == '\r' || *m_pos == '\n')) ++m_pos;
    Token& t = m_token;
    t = Token{};
    t.start = m_pos;
    // The end is delivered as an operator token, and repeated calls here keep returning it.
    if (m_pos >= m_end) {
        t.cls = TK_OP;
        t.op = EO_END;
        return true;
    }
    const char ch = *m_pos;
    const bool afterOperand = Cur().prev == PREV_OPERAND;

    if (ch == '"') {
        const char* p = m_pos + 1;
        std::string value;
        while (p < m_end && *p != '"') {
            // A double-byte character's trail byte may look like a quote or a backslash.
            if (qvIsLeadByte(*p) && p + 1 < m_end) {
                value.append(p, 2);
                p += 2;
            } else if (*p == '\\' && p + 1 < m_end) {
                // A backslash keeps the following byte as it stands, so \" gives a quote and \n
                // gives the letter n, not a line break.
                value += p[1];
                p += 2;
            } else {
                value += *p++;
            }
        }
        // The text ended before the closing quote.
        if (p >= m_end) return Fail(text::BAD_STRING);
        t.cls = TK_STRING;
        t.s = m_pool.NewString(value.data(), value.size());
        m_pos = p + 1;
    } else if (ch == '\'') {
        // The escaped quote is tested first. The three-byte rule below would otherwise match its
        // first three bytes as a backslash character and leave a stray quote behind.
        if (m_end - m_pos >= 4 && m_pos[1] == '\\' && m_pos[2] == '\'' && m_pos[3] == '\'') {
            t.c = '\'';
            // placeholder
            m_pos += 4;
        } else if (m_end - m_pos >= 3 && m_pos[2] == '\'' && m_pos[1] != '\'' && !qvIsLeadByte(m_pos[1])) {
            t.c = int8_t(m_pos[1]);
            m_pos += 3;
        } else {
            return Fail(text::BAD_CHAR);
        }
        // A minus joins the number when a digit follows directly and no operand came before: -5 is
        // one literal, a-5 is a subtraction, and - 5 is a negation that Reduce folds. A number has
        // to start with a digit, so .5 is not one.
        t.cls = TK_CHAR;
    } else if (IsDigit(ch) || (ch == '-' && !afterOperand && m_pos + 1 < m_end && IsDigit(m_pos[1]))) {
        const bool negative = ch == '-';
        const char* p = m_pos + (negative ? 1 : 0);
        // Unsigned, so that too many digits wrap modulo 2^32 instead of overflowing a signed type:
        // 4294967297 becomes 1.
        uint32_t whole = 0;
        while (p < m_end && IsDigit(*p)) whole = whole * 10u + uint32_t(*p++ - '0');
        if (p < m_end && *p == '.') {
            ++p;
            // For 3.25 the loop ends with fraction 25 and scale 100, giving 3 + 0.25. No digit is
            // required after the dot, so 3. is the float 3.
            double fraction = 0;
            double scale = 1;
            while (p < m_end && IsDigit(*p)) {
                fraction = fraction * 10 + (*p++ - '0');
                scale *= 10;
            }
            if (p < m_end && *p == '.') {
                m_pos = p;
                return Fail(text::BAD_FLOAT);
            }
            float value = float(double(int32_t(whole)) + fraction / scale);
            t.cls = TK_FLOAT;
            // The sign is applied to the finished value, because in -0.5 the whole part is 0 and
            // could not carry it.
            t.f = negative ? -value : value;
        } else {
            t.cls = TK_INT;
            // Negating as unsigned lets -2147483648 through: its digits do not fit a positive
            // int32_t, but the wrapped result is the right bit pattern.
            t.i = int32_t(negative ? 0u - whole : whole);
        }
        m_pos = p;
    } else if (IsNameStart(ch)) {
        const char* p = m_pos;
        while (p < m_end && IsNameChar(*p)) ++p;
        // There are no boolean keywords: a word such as true is scanned as an ordinary name.
        t.cls = TK_IDENT;
        m_pos = p;
    } else if (ch == ',') {
        t.cls = TK_COMMA;
        // A comma carries the end code too. Inside a call Run handles it as a separator first; at
        // the outermost level it ends the expression, so "a, b" compiles a and leaves the rest
        // unread.
        t.op = EO_END;
        ++m_pos;
    } else {
        // Zero at the last byte, so two-character operators are recognised without reading past
        // the end.
        const char next = m_pos + 1 < m_end ? m_pos[1] : 0;
        int32_t op = -1;
        int length = 1;
        switch (ch) {
            case '(': op = EO_LPAREN; break;
            case ')': op = EO_RPAREN; break;
            case '!':
                if (next == '=') {
                    op = EO_NE;
                    length = 2;
                } else {
                    op = EO_NOT;
                }
                break;
            case '*': op = EO_MUL; break;
            case '/': op = EO_DIV; break;
            case '%': op = EO_MOD; break;
            case '+': op = EO_ADD; break;
            case '-': op = afterOperand ? EO_SUB : EO_NEG; break;
            case '<':
                op = next == '=' ? EO_LE : EO_LT;
                length = next == '=' ? 2 : 1;
                break;
            case '>':
                op = next == '=' ? EO_GE : EO_GT;
                length = next == '=' ? 2 : 1;
                break;
            case '=':
                op = EO_EQ;
                // = and == are the same comparison.
                length = next == '=' ? 2 : 1;
                break;
            case '&':
                if (next == '&') {
                    op = EO_AND;
                    length = 2;
                } else if (m_a.m_bBitOperators) {
                    op = EO_BITAND;
                }
                break;
            case '|':
                if (next == '|') {
                    op = EO_OR;
                    length = 2;
                } else if (m_a.m_bBitOperators) {
                    op = EO_BITOR;
                }
                break;
            case '^':
                if (m_a.m_bBitOperators) op = EO_BITXOR;
                break;
            case '~':
                if (m_a.m_bBitOperators) op = EO_BITNOT;
                break;
            default: break;
        }
        if (op < 0) return Fail(text::BAD_SYMBOL);
        t.cls = TK_OP;
        t.op = op;
        m_pos += length;
    }
    t.length = int(m_pos - t.start);
    return true;
}

// Takes the top operator and replaces its operands with one result: a literal if all of them are
// literals, otherwise a new node. On failure the operands stay on the stack for the destructor to
// free.
bool Compiler::Reduce() {
    const int32_t op = m_ops.back();
    m_ops.pop_back();
    const size_t base = Cur().operandBase;
    if (IsUnary(op)) {
        if (m_operands.size() <= base) return Fail(text::EXPR_ERROR);
        QvExprNode* a = m_operands.back();
        if (a->kind == EO_LITERAL) {
            // A null result ends the compile without a message being set here. Otherwise the new
            // value replaces the old one inside the same literal node.
            QvExprValue* v = ApplyUnary(m_a, op, *a->value, true);
            if (!v) return false;
            m_pool.FreeValue(a->value);
            a->value = v;
            return true;
        }
        QvExprNode* node = m_pool.NewNode(op);
        node->left = a;
        m_operands.back() = node;
        return true;
    }
    // Counted from the level's base, so an incomplete argument cannot consume operands of the
    // surrounding expression.
    if (m_operands.size() < base + 2) return Fail(text::EXPR_ERROR);
    QvExprNode* r = m_operands.back();
    QvExprNode* l = m_operands[m_operands.size() - 2];
    // Folding sees just the two operands at hand. 2*3+x becomes 6+x, but x+2+3 stays (x+2)+3,
    // because its left operand is not a literal.
    if (l->kind == EO_LITERAL && r->kind == EO_LITERAL) {
        QvExprValue* v = ApplyBinary(m_a, op, *l->value, *r->value);
        if (!v) return false;
        // r leaves the stack before it is freed, so the stack holds no dangling pointer.
        m_operands.pop_back();
        m_pool.FreeTree(r);
        m_pool.FreeValue(l->value);
        l->value = v;
        return true;
    }
    // Allocated before the stack changes, so if this throws, both operands are still owned by the
    // stack.
    QvExprNode* node = m_pool.NewNode(op);
    node->left = l;
    node->right = r;
    m_operands.pop_back();
    m_operands.back() = node;
    return true;
}

// Reduces down to the level's EO_BOTTOM, or with stopAtParen to the nearest open parenthesis. The
// marker itself stays on the stack for the caller to remove.
bool Compiler::ReduceTo(bool stopAtParen) {
    while (m_ops.back() != EO_BOTTOM && !(stopAtParen && m_ops.back() == EO_LPAREN)) {
        // A group is still open where the argument or text should end, as at the comma in f((a,
        // b).
        if (m_ops.back() == EO_LPAREN) return Fail(text::EXPR_ERROR);
        if (!Reduce()) return false;
    }
    return true;
}

// Moves the finished argument from the operand stack to the end of the call's chain. It expects
// ReduceTo(false) to have run, so that exactly one operand lies above the call node.
bool Compiler::EndArgument() {
    Level& level = Cur();
    if (m_operands.size() != level.operandBase + 1) return Fail(text::BAD_ARGS);
    QvExprNode* argument = m_operands.back();
    m_operands.pop_back();
    if (m_operands.empty() || m_operands.back() != level.call) {
        // Returned to the stack so that the destructor still frees it.
        m_operands.push_back(argument);
        return Fail(text::BAD_ARGS);
    }
    if (level.argCount >= MAX_CALL_ARGS) {
        m_operands.push_back(argument);
        return Fail(text::BAD_ARGS);
    }
    // Arguments hang off the call's right side as EO_ARG links, in source order: for f(1, 2),
    // call->right holds 1 in its left and the link holding 2 in its right.
    QvExprNode* link = m_pool.NewNode(EO_ARG);
    link->left = argument;
    QvExprNode** tail = &level.call->right;
    while (*tail) tail = &(*tail)->right;
    *tail = link;
    ++level.argCount;
    m_ops.pop_back();   // the level's marker
    return true;
}

// Turns the current token into a name or literal node and pushes it. Two operands in a row, as in
// "a b", are rejected.
bool Compiler::Operand() {
    if (Cur().prev == PREV_OPERAND) return Fail(text::OPERAND_POS);
    QvExprNode* node = nullptr;
    if (m_token.cls == TK_IDENT) {
        const std::string name(m_token.start, size_t(m_token.length));
        int32_t index;
        // Registered calls are looked up first, so a variable cannot share a call's name.
        const auto it = m_a.m_mapCalls.find(name);
        if (it != m_a.m_mapCalls.end()) {
            index = it->second;
        } else if (m_a.m_bCallsOnly) {
            char message[STATUS_SIZE];
            snprintf(message, sizeof message, "%s%s", text::UNKNOWN_NAME, name.c_str());
            return Fail(message);
        } else {
            // Variables are numbered by first appearance in the analyser's list, so a name used
            // again gets the same number. VARIABLE_BIT keeps these numbers apart from call
            // indexes.
            size_t v = 0;
            while (v < m_a.m_vecVariables.size() && m_a.m_vecVariables[v] != name) ++v;
            if (v == m_a.m_vecVariables.size()) m_a.m_vecVariables.push_back(name);
            index = int32_t(v) | VARIABLE_BIT;
        }
        node = m_pool.NewNode(EO_NAME);
        node->index = index;
        m_lastWasName = true;
    } else {
        node = m_pool.NewNode(EO_LITERAL);
        QvExprValue* v = m_pool.NewValue();
        v->type = m_token.cls;
        switch (m_token.cls) {
            case TK_CHAR: v->c = m_token.c; break;
            case TK_INT: v->i = m_token.i; break;
            case TK_FLOAT: v->f = m_token.f; break;
            case TK_STRING:
                // The token's reference moves to the literal. Clearing the pointer keeps Next and
                // the destructor from releasing it a second time.
                v->s = m_token.s;
                m_token.s = nullptr;
                break;
            default: break;
        }
        node->value = v;
    }
    m_operands.push_back(node);
    Cur().prev = PREV_OPERAND;
    return true;
}

// Operands go to one stack, and operators wait on another until one that binds no tighter arrives.
// In 1+2*x the * does not reduce the waiting +, so at the end 2*x is built first and then added to
// 1. Returns a tree the caller owns, or null on failure.
QvExprNode* Compiler::Run() {
    m_ops.push_back(EO_BOTTOM);
    m_levels.push_back(Level{});
    for (;;) {
        const bool lastWasName = m_lastWasName;
        m_lastWasName = false;
        if (!Next()) {
            // While a group is open, a scanning error is replaced by the unmatched parenthesis
            // message.
            if (Cur().parens > 0) FailPlain(text::PAREN_UNMATCHED);
            return nullptr;
        }
        const Token& t = m_token;
        if (t.cls != TK_OP && t.cls != TK_COMMA) {
            if (!Operand()) return nullptr;
            continue;
        }
        const int32_t op = t.op;
        if (t.cls == TK_COMMA && m_levels.size() > 1) {
            if (Cur().prev != PREV_OPERAND) {
                Fail(text::BAD_ARGS);
                return nullptr;
            }
            if (!ReduceTo(false) || !EndArgument()) return nullptr;
            // The next argument starts afresh with its own marker. With prev at PREV_NONE, a
            // leading minus in it reads as a sign.
            m_ops.push_back(EO_BOTTOM);
            Cur().prev = PREV_NONE;
            Cur().parens = 0;
            continue;
        }
        if (op == EO_END) {
            if (m_levels.size() > 1) {
                Fail(text::EXPR_ERROR);
                return nullptr;
            }
            if (Cur().parens > 0) {
                if (t.cls == TK_COMMA)
                    Fail(text::EXPR_ERROR);
                else
                    FailPlain(text::PAREN_UNMATCHED);
                return nullptr;
            }
            if (!ReduceTo(false)) return nullptr;
            // Also catches text made up of blanks, which arrives here with no operand at all.
            if (m_operands.size() != 1) {
                Fail(text::EXPR_ERROR);
                return nullptr;
            }
            QvExprNode* root = m_operands.back();
            // Ownership passes to the caller, so the destructor must not find the root on the
            // stack.
            m_operands.clear();
            return root;
        }
        if (op == EO_LPAREN) {
            if (lastWasName) {
                QvExprNode* call = m_operands.back();
                // The name node becomes the call in place and stays on the operand stack just
                // below operandBase, where EndArgument looks for it.
                call->kind = EO_CALL;
                Level level;
                level.call = call;
                level.operandBase = m_operands.size();
                m_levels.push_back(level);
                m_ops.push_back(EO_BOTTOM);
            } else if (Cur().prev == PREV_OPERAND) {
                Fail(text::LPAREN_MISUSE);
                return nullptr;
            } else {
                m_ops.push_back(EO_LPAREN);
                ++Cur().parens;
                Cur().prev = PREV_OPERATOR;
            }
            continue;
        }
        if (op == EO_RPAREN) {
            // Empty parentheses end up here as well, so f() is an error and a call without
            // arguments is written as the bare name f.
            if (Cur().prev != PREV_OPERAND) {
                Fail(text::RPAREN_MISUSE);
                return nullptr;
            }
            // Groups opened inside an argument close before the call does: in f((a)) the first ")"
            // ends the group and the second ends the call.
            if (Cur().parens > 0) {
                if (!ReduceTo(true)) return nullptr;
                m_ops.pop_back();
                --Cur().parens;
            } else if (Cur().call) {
                if (!ReduceTo(false) || !EndArgument()) return nullptr;
                m_levels.pop_back();
                // Cur() is now the enclosing level, for which the whole call counts as one
                // operand.
                Cur().prev = PREV_OPERAND;
            } else {
                Fail(text::RPAREN_UNMATCHED);
                return nullptr;
            }
            continue;
        }
        if (op == EO_NOT || op == EO_BITNOT) {
            if (Cur().prev == PREV_OPERAND) {
                char message[STATUS_SIZE];
                snprintf(message, sizeof message, text::OP_MISUSE, OperatorText(op));
                Fail(message);
                return nullptr;
            }
            // A prefix operator is pushed without reducing anything, as its operand is still to
            // come. In !!a both wait and are applied from the inside out.
            m_ops.push_back(op);
            Cur().prev = PREV_OPERATOR;
            continue;
        }
        // Needs no position check, because Next yields EO_NEG just where no operand came before.
        if (op == EO_NEG) {
            m_ops.push_back(op);
            Cur().prev = PREV_OPERATOR;
            continue;
        }
        // A binary operator.
        if (Cur().prev != PREV_OPERAND) {
            char message[STATUS_SIZE];
            snprintf(message, sizeof message, text::OP_MISUSE, OperatorText(op));
            Fail(message);
            return nullptr;
        }
        // Equal precedence reduces as well, which makes operators group from the left: a-b-c is
        // (a-b)-c. Waiting prefix operators rank highest, so -a*b is (-a)*b.
        while (Precedence(m_ops.back()) >= Precedence(op))
            if (!Reduce()) return nullptr;
        m_ops.push_back(op);
        Cur().prev = PREV_OPERATOR;
    }
}

// Lets each registered call in the tree accept or refuse its arguments. It runs after folding, so
// f(1+2) reports one integer; an argument that is not a literal is reported as QV_EXPR_NONE. Bare
// names of calls are checked too, with a count of 0.
bool QvExprAnalyserInst::CheckCalls(const QvExprNode* root) {
    // Iterative: trees of long operator chains are deep.
    std::vector<const QvExprNode*> pending{root};
    while (!pending.empty()) {
        const QvExprNode* node = pending.back();
        pending.pop_back();
        // Children are pushed without a test, so null entries are expected.
        if (!node) continue;
        if ((node->kind == EO_CALL || node->kind == EO_NAME) && !(node->index & VARIABLE_BIT) &&
            size_t(node->index) < m_vecCalls.size()) {
            int32_t kinds[MAX_CALL_ARGS];
            int argc = 0;
            for (const QvExprNode* link = node->right; link && argc < MAX_CALL_ARGS; link = link->right) {
                const QvExprNode* arg = link->left;
                kinds[argc++] = arg && arg->kind == EO_LITERAL && arg->value ? arg->value->type : QV_EXPR_NONE;
            }
            char message[STATUS_SIZE] = {};
            if (!m_vecCalls[size_t(node->index)]->CheckArguments(argc, kinds, message, int(sizeof message))) {
                // Guarantees a terminator even if the call filled the whole buffer.
                message[sizeof message - 1] = 0;
                SetStatus(message);
                return false;
            }
            // Pushes the arguments themselves, skipping their links, so calls nested in arguments
            // are checked as well.
            for (const QvExprNode* link = node->right; link; link = link->right) pending.push_back(link->left);
            continue;
        }
        pending.push_back(node->right);
        pending.push_back(node->left);
    }
    return true;
}

// Returns a new expression for the caller to release, or null with the reason in the status text.
// A null end means the text is zero-terminated.
QvExprInst* QvExprAnalyserInst::Compile(const char* textStart, const char* end) {
    if (!textStart || (end ? end <= textStart : *textStart == 0)) {
        SetStatus(text::EMPTY);
        return nullptr;
    }
    // The text ends at `end` or at its terminating zero, whichever comes first.
    const char* stop = end ? static_cast<const char*>(memchr(textStart, 0, size_t(end - textStart))) : nullptr;
    if (!end)
        end = textStart + strlen(textStart);
    else if (stop)
        end = stop;
    // Possible when a range was given but its first byte is zero.
    if (end == textStart) {
        SetStatus(text::EMPTY);
        return nullptr;
    }
    Compiler compiler(*this, textStart, end);
    QvExprNode* root = compiler.Run();
    if (!root) return nullptr;
    if (!CheckCalls(root)) {
        // Run has handed the tree over, so the compiler's destructor no longer frees it.
        m_pPool->FreeTree(root);
        return nullptr;
    }
    SetStatus(text::OK);
    auto* expr = new QvExprInst(root, this);
    Enlist(expr);
    // Without a flat form (a tree it does not cover) the tree evaluator runs.
    expr->BuildForms(m_vecCalls);
    return expr;
}

}  // namespace qv_expr

// ---- manager ----

QvExprManager::ExprCall::ExprCall(const char* name) : m_strName(name ? name : "") {}

// The defaults of these three accept everything and write nothing, so a call that does not
// override CheckArguments compiles with arguments of any number and type.
bool QvExprManager::ExprCall::GetActionText(char*, int, QvExpr*, int, QvExprValue**) { return true; }
bool QvExprManager::ExprCall::GetConditionText(char*, int, QvExpr*, int, QvExprValue*) { return true; }
bool QvExprManager::ExprCall::CheckArguments(int, const int32_t*, char*, int) { return true; }
QvExprManager::ExprCall::Direct QvExprManager::ExprCall::GetDirect() const { return {}; }

QvExprManager::QvExprManager() : m_pAnalyser(new qv_expr::QvExprAnalyserInst(this)) {
    // If the table had too few initialisers, its last slot would be zero instead of BO_MAX.
    QV_ASSERT(qv_expr::eExprOP_BinOP_map[qv_expr::EO_MAX - 1] == qv_expr::BO_MAX);
}

QvExprManager::~QvExprManager() { delete m_pAnalyser; }

// By default reports success and leaves the result untouched.
bool QvExprManager::OnVariable(const char*, int, QvExprValue**, QvExprValue*) { return true; }

// Takes the numbering stored in eExprOP_BinOP_map, not EO_ codes. Codes outside 1 to 19 give an
// empty string.
const char* QvExprManager::GetOperatorName(int code) {
    static const char* const NAMES[] = {
        "",
        "\xB7\xC7",                  // not
        "\xB8\xBA",                  // negative
        "\xBC\xD3",                  // plus
        "\xB3\xCB",                  // times
        "\xB3\xFD",                  // divided by
        "\xC4\xA3",                  // modulo
        "\xBC\xF5",                  // minus
        "\xD0\xA1\xD3\xDA",          // less than
        "\xD0\xA1\xD3\xDA\xB5\xC8\xD3\xDA",
        "\xB4\xF3\xD3\xDA",          // greater than
        "\xB4\xF3\xD3\xDA\xB5\xC8\xD3\xDA",
        "\xB5\xC8\xD3\xDA",          // equals
        "\xB2\xBB\xB5\xC8\xD3\xDA",  // not equal
        "\xD3\xEB",                  // and
        "\xBB\xF2",                  // or
        "BIT\xB7\xC7",
        "BIT\xD3\xEB",
        "BIT\xBB\xF2",
        "\xD2\xEC\xBB\xF2",          // exclusive or
    };
    return code >= 1 && code <= 19 ? NAMES[code] : "";
}

QvExpr* QvExprManager::Compile(const char* text, const char* end) { return m_pAnalyser->Compile(text, end); }

// Compiles the pieces between semicolons into one list, keeping their order. Empty pieces are
// skipped, so "a;;b" gives two expressions and an empty text gives an empty list. A piece of
// blanks is not empty and fails like any other bad piece, and one failure discards the whole list.
QvExprList* QvExprManager::CompileList(const char* text, const char* end) {
    if (!text) {
        m_pAnalyser->SetStatus(qv_expr::text::EMPTY);
        return nullptr;
    }
    if (!end) end = text + strlen(text);
    auto* list = new QvExprList;
    list->analyser = m_pAnalyser;
    qv_expr::QvExprInst** tail = &list->first;
    const char* piece = text;
    // Equality is allowed for text ending in a semicolon: the last piece is then empty, no further
    // semicolon is found and the loop stops.
    while (piece <= end) {
        const char* semicolon = static_cast<const char*>(memchr(piece, ';', size_t(end - piece)));
        const char* pieceEnd = semicolon ? semicolon : end;
        if (pieceEnd > piece) {
            qv_expr::QvExprInst* expr = m_pAnalyser->Compile(piece, pieceEnd);
            if (!expr) {
                // The list's destructor frees the expressions compiled so far; the status still
                // describes the piece that failed.
                delete list;
                return nullptr;
            }
            *tail = expr;
            tail = &expr->m_pNext;
        }
        if (!semicolon) break;
        piece = semicolon + 1;
    }
    return list;
}

void QvExprManager::ReleaseExpr(QvExpr* expr) { delete expr; }

// Empties the list but keeps the object, which can be filled again.
void QvExprManager::ReleaseList(QvExprList* list) {
    if (!list) return;
    while (list->first) {
        qv_expr::QvExprInst* next = list->first->m_pNext;
        delete list->first;
        list->first = next;
    }
    // Would otherwise still point at a deleted expression.
    list->cursor = nullptr;
}

// Null is fine: ReleaseList returns at once and deleting null does nothing.
void QvExprManager::DeleteList(QvExprList* list) {
    ReleaseList(list);
    delete list;
}

QvExprList::~QvExprList() {
    while (first) {
        qv_expr::QvExprInst* next = first->m_pNext;
        delete first;
        first = next;
    }
}

// Walks the chain on each call, so the cost grows with the list.
int QvExprList::Count() const {
    int count = 0;
    for (const qv_expr::QvExprInst* e = first; e; e = e->m_pNext) ++count;
    return count;
}

bool QvExprManager::RegisterCall(ExprCall* call) { return m_pAnalyser->RegisterCall(call); }
const char* QvExprManager::GetErrorText() const { return m_pAnalyser->GetStatus(); }
void QvExprManager::EnableBitOperators(bool enable) { m_pAnalyser->EnableBitOperators(enable); }
void QvExprManager::EnableFlatForm(bool enable) { m_pAnalyser->EnableFlatForm(enable); }
void QvExprManager::EnableTypedForm(bool enable) { m_pAnalyser->EnableTypedForm(enable); }

QvExprManager::ExprCall* QvExprManager::FindCall(const char* name) const {
    // A null name is answered here and does not reach the map lookup.
    return name ? m_pAnalyser->FindCall(name) : nullptr;
}
QvExprManager::ExprAnalyser& QvExprManager::GetAnalyser() { return *m_pAnalyser; }

// Reports zero use when no analyser exists, without creating a pool.
QvExprPoolUse qvExprPoolInUse() {
    qv_expr::QvExprPool* pool = qv_expr::QvExprPool::Get();
    return pool ? pool->InUse() : QvExprPoolUse{};
}

}  // namespace qv_base
