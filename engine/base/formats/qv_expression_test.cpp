/*
 * Compiles small expression texts and checks what they evaluate to, what error text they leave and
 * what they take from the shared record pool. Stub calls registered with a manager supply operands
 * that do not fold and count how often they run. Most later tests run one expression through the
 * tree, the flat form and the typed form, with the tree as the reference, and then through the
 * prepared kinds with objects the caller supplies. Evaluations of one manager write to one result
 * slot, so outcomes are turned into strings before the next run. Compiled expressions are released
 * before the pool counts are compared.
 */
#include "qv_expression.h"

#include "qv_expression_impl.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

// Message texts of the compiler and evaluator (engine code page).
const std::string OK = "\xB7\xD6\xCE\xF6\xB3\xC9\xB9\xA6\n\n";
// These constants are matched byte for byte against the start of the status text, so a changed
// message in the engine has to be changed here as well.
const std::string BAD_STRING = "\xD7\xD6\xB7\xFB\xB4\xAE\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3";
const std::string BAD_CHAR = "\xD7\xD6\xB7\xFB\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3";
const std::string BAD_FLOAT = "\xB8\xA1\xB5\xE3\xCA\xFD\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3";
const std::string BAD_SYMBOL = "\xB2\xBB\xC4\xDC\xCA\xB6\xB1\xF0\xB5\xC4\xB7\xFB\xBA\xC5";
const std::string OPERAND_POS =
    "\xB2\xD9\xD7\xF7\xCA\xFD\xC7\xB0\xC3\xE6\xB1\xD8\xD0\xEB\xCA\xC7\xD4\xCB\xCB\xE3\xB7\xFB\xA1\xA2\xC0\xA8\xBA"
    "\xC5\xBB\xF2\xD5\xDF\xBF\xD5";
// The operator's own text goes between the two halves: the row "*1" expects OP_MISUSE_A, then "*",
// then OP_MISUSE_B.
const std::string OP_MISUSE_A = "\xB2\xD9\xD7\xF7\xB7\xFB '";
const std::string OP_MISUSE_B = "' \xCA\xB9\xD3\xC3\xB4\xED\xCE\xF3";
const std::string LPAREN_MISUSE = "\xC0\xA8\xBA\xC5 '(' \xCA\xB9\xD3\xC3\xB4\xED\xCE\xF3";
const std::string EXPR_ERROR = "\xB1\xED\xB4\xEF\xCA\xBD\xB4\xED\xCE\xF3";
const std::string RPAREN_MISUSE = "\xC0\xA8\xBA\xC5 ')' \xCA\xB9\xD3\xC3\xB4\xED\xCE\xF3";
const std::string BAD_ARGS = "\xBA\xAF\xCA\xFD\xB2\xCE\xCA\xFD\xB8\xF1\xCA\xBD\xB2\xBB\xD5\xFD\xC8\xB7";
const std::string RPAREN_UNMATCHED = "\xC0\xA8\xBA\xC5 ')' \xB2\xBB\xC6\xA5\xC5\xE4";
const std::string PAREN_UNMATCHED = "\xC0\xA8\xBA\xC5\xB2\xBB\xC6\xA5\xC5\xE4";
// The name that was not found follows directly, so compiling "Nope+1" is expected to end in
// "Nope".
const std::string UNKNOWN_NAME = "\xBA\xAF\xCA\xFD\xC3\xFB\xB6\xD4\xD3\xA6\xB5\xC4ID\xCE\xB4\xD5\xD2\xB5\xBD: ";
const std::string EMPTY = "\xBF\xD5\xB5\xC4\xB1\xED\xB4\xEF\xCA\xBD\xD7\xD6\xB7\xFB\xB4\xAE";
// The same text is expected from both stages: "1/0" gives it while compiling, "Five / Zero" only
// when evaluated.
const std::string DIV_ZERO = "\xB3\xFD\xC1\xE3\xB4\xED\xCE\xF3";
// The call's name goes between this and CALL_FAILED_B. Together they spell the same bytes as
// CALL_FAILED_TEXT with its %s filled in.
const std::string CALL_FAILED_A = "\xD6\xB4\xD0\xD0'";
const std::string CALL_FAILED_B = "'\xB4\xED\xCE\xF3";
// Builds the whole expected message for a binary operator that refuses its operand types. The type
// names are given left operand first, so "\"ab\"-1" expects "string" and then "integer".
std::string BinaryType(const char* op, const char* l, const char* r) {
    return std::string("\xB2\xD9\xD7\xF7\xB7\xFB '") + op + "' \xB2\xBB\xC4\xDC\xD3\xA6\xD3\xC3\xD4\xDA '" + l +
           "' \xBA\xCD '" + r + "' \xB5\xC4\xB2\xD9\xD7\xF7\xD6\xD0";
}
// The one-operand counterpart of BinaryType, with a single type name after the operator.
std::string UnaryType(const char* op, const char* t) {
    return std::string("\xB2\xD9\xD7\xF7\xB7\xFB '") + op + "' \xB2\xBB\xC4\xDC\xD3\xA6\xD3\xC3\xD4\xDA '" + t +
           "' \xB5\xC4\xB2\xD9\xD7\xF7\xD6\xD0";
}

// Answers a fixed value; records how often it ran.
class ConstCall : public QvExprManager::ExprCall {
public:
    // With ok false the call still records its run and then reports failure, which is how the Fail
    // stub is made.
    ConstCall(const char* name, QvExprValue value, bool ok = true) : ExprCall(name), m_value(value), m_ok(ok) {}
    // The run is recorded before the failure check, so a failing call is counted too. A value of
    // no type leaves the result untouched while still answering true, which lets a test see what
    // the evaluator makes of an unwritten result.
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue* result) override {
        ++calls;
        lastArgc = argc;
        lastArgs.clear();
        // An argument of another type is recorded as -999, so it cannot pass for one of the small
        // integers the tests expect.
        for (int i = 0; i < argc; ++i) lastArgs.push_back(args[i]->type == QV_EXPR_INT ? args[i]->i : -999);
        lastContext = expr->GetContext();
        if (!m_ok) return false;
        // A text goes through SetValue because m_value carries only the type here and no string.
        // The text is "txt" whatever the stub was built with.
        if (m_value.type == QV_EXPR_STRING) return expr->SetValue(QV_EXPR_STRING, result, 0, "txt");
        if (m_value.type != QV_EXPR_NONE) *result = m_value;
        return true;
    }
    bool GetActionText(char* buffer, int size, QvExpr*, int argc, QvExprValue**) override {
        // snprintf returns the length the whole text needs without its terminator, so "less than
        // size" means it fitted. "Five/0" has 6 characters and needs a size of at least 7.
        return snprintf(buffer, size_t(size), "%s/%d", GetName(), argc) < size;
    }
    bool GetConditionText(char* buffer, int size, QvExpr*, int op, QvExprValue* value) override {
        // Prints the operator number exactly as it is passed in. For ">=" that is 11, the display
        // code, and not the token code EO_GE, which is 16. The compared value is printed from its
        // integer whatever its type, so it suits integer literals.
        return snprintf(buffer, size_t(size), "[%s op%d %d]", GetName(), op, value->i) < size;
    }
    int calls = 0;
    int lastArgc = -1;
    std::vector<int> lastArgs;
    void* lastContext = nullptr;

private:
    QvExprValue m_value;
    bool m_ok;
};

// Sums its integer arguments.
class SumCall : public QvExprManager::ExprCall {
public:
    SumCall() : ExprCall("Sum") {}
    // Adds the integer of each argument without looking at its type, so callers have to pass
    // integers. With no arguments the sum would be 0.
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        result->type = QV_EXPR_INT;
        result->i = 0;
        for (int i = 0; i < argc; ++i) result->i += args[i]->i;
        return true;
    }
};

QvExprValue Int(int32_t i) {
    QvExprValue v;
    v.type = QV_EXPR_INT;
    v.i = i;
    return v;
}

// Gives a value a text with its type in front, so that int:1 and bool:true do not compare equal.
// Floats are printed with %g, which rounds to six significant digits; Outcome is the stricter
// form. An identifier falls to "none" here.
std::string Describe(const QvExprValue& v) {
    char buf[128];
    switch (v.type) {
        case QV_EXPR_BOOL: return v.c ? "bool:true" : "bool:false";
        case QV_EXPR_CHAR: snprintf(buf, sizeof buf, "char:%d", v.c); return buf;
        case QV_EXPR_INT: snprintf(buf, sizeof buf, "int:%d", v.i); return buf;
        case QV_EXPR_FLOAT: snprintf(buf, sizeof buf, "float:%g", double(v.f)); return buf;
        case QV_EXPR_STRING: return std::string("string:") + v.GetText();
        default: return "none";
    }
}

// The message part of a status text (before its two line feeds).
std::string Message(const char* status) {
    // Cuts at the first pair of line feeds, which drops the view of the text and its caret. A
    // status without that pair is returned whole.
    const char* cut = strstr(status, "\n\n");
    return cut ? std::string(status, size_t(cut - status)) : std::string(status);
}

// Holds a type and no text. It only tells ConstCall to answer with its own fixed string and is not
// a value to evaluate with.
QvExprValue StringValue() {
    QvExprValue v;
    v.type = QV_EXPR_STRING;
    return v;
}

// Each fixture has its own manager and its own call counters, so counts start at zero in every
// test. The record pool is shared, so pool counts are not reset by a new fixture.
struct Fixture {
    QvExprManager mgr;
    ConstCall zero{"Zero", Int(0)};
    ConstCall five{"Five", Int(5)};
    // Answers false on each run, so any evaluation that reaches it fails.
    ConstCall fail{"Fail", Int(0), false};
    ConstCall str{"Str", StringValue()};
    SumCall sum;
    Fixture() {
        for (QvExprManager::ExprCall* c : std::initializer_list<QvExprManager::ExprCall*>{&zero, &five, &fail, &str, &sum})
            EXPECT_TRUE(mgr.RegisterCall(c));
    }
};

}  // namespace

// Runs every row through one path: a null result from Compile is compared by message, anything
// else is evaluated and compared by value. The rows are made of literals wherever they succeed, so
// wrong operand types and division by zero already show up while folding, at compile time.
TEST(QvExprManager, CompilesAndFoldsOrRefuses) {
    struct Case {
        const char* text;
        bool bits;
        std::string expected;   // a value description or the exact error message
    };
    // Some rows pin rules that differ from C. "2 & 3 * 4" is 8 because & binds tighter: (2 & 3) *
    // 4 is 2 * 4. "1 || 0 && 0" is false, since it groups as (1 || 0) && 0. "\"012\"=12" is false
    // because the number is compared as the text "12". "3, garbage ((" gives 3, as compiling stops
    // at a comma outside parentheses.
    const Case cases[] = {
        {"1+2*3", false, "int:7"},
        {"(1+2)*3", false, "int:9"},
        {"7/2", false, "int:3"},
        {"7/2.0", false, "float:3.5"},
        {"-7/2", false, "int:-3"},
        {"-7%3", false, "int:-1"},
        {"1/0", false, DIV_ZERO},
        {"1%0", false, DIV_ZERO},
        {"1.5/0.0", false, DIV_ZERO},
        {"-5", false, "int:-5"},
        {"2*-3", false, "int:-6"},
        {"--5", false, "int:5"},
        {"- 5", false, "int:-5"},
        {"2147483647+1", false, "int:-2147483648"},
        {"-2147483648/-1", false, "int:-2147483648"},
        {"1.25", false, "float:1.25"},
        {"1.2.3", false, BAD_FLOAT},
        {"\"ab\"+1", false, "string:ab1"},
        {"\"ab\"-1", false, BinaryType("-", "string", "integer")},
        {"\"a\\\"b\"", false, "string:a\"b"},
        {"\"open", false, BAD_STRING},
        {"'x'", false, "char:120"},
        {"'\\''", false, "char:39"},
        {"'xy'", false, BAD_CHAR},
        {"\"12\"=12", false, "bool:true"},
        {"\"012\"=12", false, "bool:false"},
        {"1<2", false, "bool:true"},
        {"2<=1", false, "bool:false"},
        {"1==1", false, "bool:true"},
        {"1!=1", false, "bool:false"},
        {"1 || 0 && 0", false, "bool:false"},
        {"!0", false, "bool:true"},
        {"!1.5", false, UnaryType("!", "float")},
        {"-\"a\"", false, UnaryType("-", "string")},
        {"1.5%2", false, BinaryType("%", "float", "integer")},
        {"2 & 3", false, BAD_SYMBOL},
        {"2 & 3", true, "int:2"},
        {"2 & 3 * 4", true, "int:8"},
        {"~0", true, "int:-1"},
        {"5 ^ 1", true, "int:4"},
        {"1 2", false, OPERAND_POS},
        {"(1+2", false, PAREN_UNMATCHED},
        {"1+2)", false, RPAREN_UNMATCHED},
        {"1+", false, EXPR_ERROR},
        {"*1", false, OP_MISUSE_A + "*" + OP_MISUSE_B},
        {"1 !", false, OP_MISUSE_A + "!" + OP_MISUSE_B},
        {"1 (2)", false, LPAREN_MISUSE},
        {"()", false, RPAREN_MISUSE},
        {"Five()", false, RPAREN_MISUSE},
        {"Five(1", false, EXPR_ERROR},
        {"Five(,1)", false, BAD_ARGS},
        {"Nope+1", false, UNKNOWN_NAME + "Nope"},
        {"1 # 2", false, BAD_SYMBOL},
        {"\xD6\xD0", false, BAD_SYMBOL},
        {"", false, EMPTY},
        {"(1,2)", false, EXPR_ERROR},
        {"3, garbage ((", false, "int:3"},
    };
    // A new fixture per row keeps the bit-operator switch of one row from reaching the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Fixture f;
        // Has to be set before Compile: with the switch off, "2 & 3" is refused as an unknown
        // symbol.
        f.mgr.EnableBitOperators(c.bits);
        QvExpr* e = f.mgr.Compile(c.text);
        if (!e) {
            EXPECT_EQ(Message(f.mgr.GetErrorText()), c.expected);
            // A refused text leaves no expression behind, so there is nothing to release.
            continue;
        }
        // A successful compile writes its own status, so an error text from an earlier compile
        // does not linger.
        EXPECT_STREQ(f.mgr.GetErrorText(), OK.c_str());
        QvExprValue* v = e->Evaluate(nullptr);
        ASSERT_NE(v, nullptr) << f.mgr.GetErrorText();
        EXPECT_EQ(Describe(*v), c.expected);
        f.mgr.ReleaseExpr(e);
    }
    // Covers the refused rows too: a compile that fails halfway has to give back the nodes it had
    // already made.
    EXPECT_EQ(qvExprPoolInUse().nodes, 0);
}

// Pins the view under the message: up to 20 characters of the text with a caret below the token
// that failed.
TEST(QvExprManager, ErrorTextsShowWhereTheTextWentWrong) {
    Fixture f;
    EXPECT_EQ(f.mgr.Compile("1 + 2 3 + 4"), nullptr);
    // The offending 3 stands at index 6, so the caret follows six spaces. The text is short enough
    // to be shown whole.
    EXPECT_EQ(std::string(f.mgr.GetErrorText()), OPERAND_POS + "\n\n1 + 2 3 + 4\n      ^");
    EXPECT_EQ(f.mgr.Compile("a_long_prefix_text 9"), nullptr);   // unknown name first
    EXPECT_EQ(f.mgr.Compile("1234567890123 + 1 2 + 33333333333"), nullptr);
    // The second operand, 2, is at index 18. The view starts ten characters earlier, at index 8,
    // and runs for 20 characters, so the caret lands in column 10.
    EXPECT_EQ(std::string(f.mgr.GetErrorText()), OPERAND_POS + "\n\n90123 + 1 2 + 333333\n          ^");
    EXPECT_EQ(f.mgr.Compile("(1"), nullptr);
    // An unclosed parenthesis gives no view, only the message and its two line feeds.
    EXPECT_EQ(std::string(f.mgr.GetErrorText()), PAREN_UNMATCHED + "\n\n");
}

// Covers how arguments and the context reach a call, through both the expression's own Evaluate
// and the manager's.
TEST(QvExprManager, CallsReceiveArgumentsAndContext) {
    Fixture f;
    QvExpr* e = f.mgr.Compile("Sum(1, Five, 2*3) + Five");
    ASSERT_NE(e, nullptr) << f.mgr.GetErrorText();
    int context = 0;
    QvExprValue* v = e->Evaluate(&context);
    ASSERT_NE(v, nullptr);
    // Sum receives 1, 5 and the folded 6, which makes 12; the Five outside adds 5.
    EXPECT_EQ(Describe(*v), "int:17");
    EXPECT_EQ(f.five.lastContext, &context);
    f.mgr.ReleaseExpr(e);

    e = f.mgr.Compile("Zero(4, 5)");
    ASSERT_NE(e, nullptr);
    v = f.mgr.Evaluate(e, nullptr);
    ASSERT_NE(v, nullptr);
    // Zero takes no notice of its arguments, yet they are evaluated and handed over in order. The
    // number of arguments is not checked here at compile time, since this call has no check of its
    // own.
    EXPECT_EQ(f.zero.lastArgs, (std::vector<int>{4, 5}));
    f.mgr.ReleaseExpr(e);

    // A call that answers true without touching its result yields bool false.
    ConstCall untouched("Untouched", QvExprValue{});
    ASSERT_TRUE(f.mgr.RegisterCall(&untouched));
    e = f.mgr.Compile("Untouched");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Describe(*e->Evaluate(nullptr)), "bool:false");
    f.mgr.ReleaseExpr(e);
    // A second registration of the same call is refused and reported by the return value.
    EXPECT_FALSE(f.mgr.RegisterCall(&untouched));
}

// The operands come from calls, so nothing folds: each text compiles and the error only appears as
// a null result of Evaluate. The message is then read from the manager.
TEST(QvExprManager, RuntimeFailuresAreReported) {
    Fixture f;
    QvExpr* e = f.mgr.Compile("Five / Zero");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Evaluate(nullptr), nullptr);
    EXPECT_EQ(Message(f.mgr.GetErrorText()), DIV_ZERO);
    f.mgr.ReleaseExpr(e);

    e = f.mgr.Compile("Sum(1, Fail(2))");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Evaluate(nullptr), nullptr);
    // The message names the call that failed, Fail, and not Sum, whose argument it was.
    EXPECT_EQ(Message(f.mgr.GetErrorText()), CALL_FAILED_A + "Fail" + CALL_FAILED_B);
    f.mgr.ReleaseExpr(e);

    e = f.mgr.Compile("Str = 12");
    ASSERT_NE(e, nullptr);
    // The text "txt" is compared with 12 as text, which gives false and no type error.
    EXPECT_EQ(Describe(*e->Evaluate(nullptr)), "bool:false");
    f.mgr.ReleaseExpr(e);
    e = f.mgr.Compile("Str + Five");
    ASSERT_NE(e, nullptr);
    // Adding an integer to a text appends its digits. The joined string then stays in the result
    // slot, which is the one string still counted at the end of the test.
    EXPECT_EQ(Describe(*e->Evaluate(nullptr)), "string:txt5");
    f.mgr.ReleaseExpr(e);
    const QvExprPoolUse use = qvExprPoolInUse();
    EXPECT_EQ(use.nodes, 0);
    EXPECT_EQ(use.values, 0);
    EXPECT_EQ(use.strings, 1);   // the manager's result slot still holds "txt5"
}

// Fail counts its runs over the whole test, so a count of 0 after the first two expressions proves
// that the right side was skipped both times.
TEST(QvExprManager, LogicalOperatorsDoNotRunTheUndecidingSide) {
    Fixture f;
    QvExpr* e = f.mgr.Compile("Zero && Fail");
    ASSERT_NE(e, nullptr);
    QvExprValue* v = e->Evaluate(nullptr);
    ASSERT_NE(v, nullptr) << f.mgr.GetErrorText();
    EXPECT_EQ(Describe(*v), "bool:false");
    EXPECT_EQ(f.fail.calls, 0);
    f.mgr.ReleaseExpr(e);

    e = f.mgr.Compile("Five || Fail");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Describe(*e->Evaluate(nullptr)), "bool:true");
    EXPECT_EQ(f.fail.calls, 0);
    f.mgr.ReleaseExpr(e);

    e = f.mgr.Compile("Five && Fail");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Evaluate(nullptr), nullptr);
    // Five is true and does not decide "&&", so the right side has to run and its failure becomes
    // the failure of the whole expression.
    EXPECT_EQ(f.fail.calls, 1);
    f.mgr.ReleaseExpr(e);
}

// Evaluate answers a pointer into the manager's single result slot. A caller who needs a value
// beyond the next evaluation has to copy it first.
TEST(QvExprManager, TheResultSlotIsShared) {
    Fixture f;
    QvExpr* a = f.mgr.Compile("Five + 1");
    QvExpr* b = f.mgr.Compile("Five + 2");
    QvExprValue* first = a->Evaluate(nullptr);
    EXPECT_EQ(first->i, 6);
    QvExprValue* second = b->Evaluate(nullptr);
    EXPECT_EQ(first, second);
    // Read through the first pointer, which now shows the result of the second expression: 5 + 2.
    EXPECT_EQ(first->i, 7);
    f.mgr.ReleaseExpr(a);
    f.mgr.ReleaseExpr(b);
}

// Covers names that match no registered call: they compile to variables and are answered by the
// manager's virtual OnVariable at each evaluation.
TEST(QvExprManager, UnknownNamesCanBeVariables) {
    struct VarManager : QvExprManager {
        bool OnVariable(const char* name, int, QvExprValue**, QvExprValue* result) override {
            seen = name;
            result->type = QV_EXPR_INT;
            result->i = 40;
            return true;
        }
        std::string seen;
    } mgr;
    // Without this, an unknown name is a compile error, as the row "Nope+1" of the first test
    // shows.
    mgr.GetAnalyser().SetCallsOnly(false);
    QvExpr* e = mgr.Compile("hp + 2");
    ASSERT_NE(e, nullptr) << mgr.GetErrorText();
    // OnVariable answers 40 for "hp" and the expression adds 2.
    EXPECT_EQ(e->Evaluate(nullptr)->i, 42);
    EXPECT_EQ(mgr.seen, "hp");
    char text[64];
    EXPECT_FALSE(e->GetText(text, sizeof text));   // variables have no text
    mgr.ReleaseExpr(e);
}

// Covers the text form of an expression. A call writes its own part through GetActionText, and
// with SetConditionText on it also writes the comparison it stands in.
TEST(QvExprManager, ReadableTexts) {
    Fixture f;
    f.five.SetConditionText(true);
    char buf[128];
    QvExpr* e = f.mgr.Compile("Five >= 3");
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->GetText(buf, sizeof buf));
    // The action text "Five/0" comes first and the condition text follows. The condition text
    // replaces the operator and the literal that would otherwise be written.
    EXPECT_STREQ(buf, "Five/0[Five op11 3]");
    f.mgr.ReleaseExpr(e);

    e = f.mgr.Compile("Zero(1) >= 2.5");
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->GetText(buf, sizeof buf));
    // Without a condition text the parts are the call, the operator's text and the literal. A
    // float literal is written with two decimals, so 2.5 becomes 2.50.
    EXPECT_EQ(std::string(buf), std::string("Zero/1") + "\xB4\xF3\xD3\xDA\xB5\xC8\xD3\xDA" + "2.50");
    // The full text needs 6 + 8 + 4 bytes and a terminator, so a buffer of 8 is refused by the
    // return value.
    EXPECT_FALSE(e->GetText(buf, 8));
    f.mgr.ReleaseExpr(e);

    e = f.mgr.Compile("!Zero");
    ASSERT_TRUE(e->GetText(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), std::string("\xB7\xC7") + "Zero/0");
    f.mgr.ReleaseExpr(e);

    f.mgr.EnableBitOperators(true);
    e = f.mgr.Compile("Zero & 1");
    ASSERT_NE(e, nullptr);
    // Bit operators evaluate but have no readable text, so GetText reports failure.
    EXPECT_FALSE(e->GetText(buf, sizeof buf));
    f.mgr.ReleaseExpr(e);

    // Checks the ends of the range: 19 still has a text, while 0 and 20 answer an empty string and
    // not a null pointer.
    EXPECT_STREQ(f.mgr.GetOperatorName(19), "\xD2\xEC\xBB\xF2");
    EXPECT_STREQ(f.mgr.GetOperatorName(20), "");
    EXPECT_STREQ(f.mgr.GetOperatorName(0), "");
}

// A list holds expressions separated by semicolons. They run in order and the value of the last
// one is the answer.
TEST(QvExprManager, ListsCompileInOrderAndFailWhole) {
    Fixture f;
    QvExprList* list = f.mgr.CompileList("Five;;Zero;");
    ASSERT_NE(list, nullptr) << f.mgr.GetErrorText();
    // The empty piece between the two semicolons and the one after the last are dropped, which
    // leaves Five and Zero.
    EXPECT_EQ(list->Count(), 2);
    QvExprValue* v = f.mgr.EvaluateList(list, nullptr);
    ASSERT_NE(v, nullptr);
    // The value of Zero, the last entry. The count on the next check shows that Five ran as well.
    EXPECT_EQ(v->i, 0);
    EXPECT_EQ(f.five.calls, 1);
    char buf[64];
    ASSERT_TRUE(f.mgr.GetListText(list, buf, sizeof buf));
    EXPECT_STREQ(buf, "Five/0\nZero/0");
    f.mgr.DeleteList(list);

    // One bad entry makes the whole list fail, and the entries compiled before it are given back
    // to the pool.
    EXPECT_EQ(f.mgr.CompileList("Five;1+"), nullptr);
    EXPECT_EQ(Message(f.mgr.GetErrorText()), EXPR_ERROR);
    EXPECT_EQ(qvExprPoolInUse().nodes, 0);

    // A list text given with an end stops there even without a terminator.
    const char text[] = {'F', 'i', 'v', 'e', ';', 'Z', 'e', 'r', 'o'};
    list = f.mgr.CompileList(text, text + sizeof text);
    ASSERT_NE(list, nullptr);
    f.mgr.DeleteList(list);
}

// Checks both sides of MAX_CALL_ARGS, which is 19. The text starts with one argument and gains 18,
// which is accepted; one more is refused when compiled, before any evaluation.
TEST(QvExprManager, ManyArgumentsAreRefusedAtCompile) {
    Fixture f;
    std::string text = "Sum(1";
    for (int i = 0; i < 18; ++i) text += ",1";
    QvExpr* e = f.mgr.Compile((text + ")").c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Evaluate(nullptr)->i, 19);
    f.mgr.ReleaseExpr(e);
    EXPECT_EQ(f.mgr.Compile((text + ",1)").c_str()), nullptr);
    EXPECT_EQ(Message(f.mgr.GetErrorText()), BAD_ARGS);
}

// Runs an expression that makes temporary values and strings over and over. Any record not
// returned on each run would show up thousands of times in the final counts.
TEST(QvExprManager, PoolCountsReturnAfterManyEvaluations) {
    Fixture f;
    const QvExprPoolUse before = qvExprPoolInUse();
    QvExpr* e = f.mgr.Compile("Sum(Five, 2) * 3 + (Str + \"x\" = \"txtx\") + Zero");
    ASSERT_NE(e, nullptr) << f.mgr.GetErrorText();
    for (int i = 0; i < 5000; ++i) ASSERT_NE(e->Evaluate(nullptr), nullptr);
    // Sum gives 7, times 3 is 21, the comparison \"txtx\" = \"txtx\" is true and adds 1, and Zero
    // adds 0. The result is an integer, so the result slot holds no string when the counts are
    // compared.
    EXPECT_EQ(e->Evaluate(nullptr)->i, 22);
    f.mgr.ReleaseExpr(e);
    const QvExprPoolUse after = qvExprPoolInUse();
    EXPECT_EQ(after.values, before.values);
    EXPECT_EQ(after.nodes, before.nodes);
    EXPECT_EQ(after.strings, before.strings);
}

namespace {

// Accepts exactly one argument that is not a text literal; records what it saw.
class OneNumber final : public QvExprManager::ExprCall {
public:
    OneNumber() : ExprCall("One") {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue*) override { return true; }
    // Runs while the expression compiles, not when it is evaluated. kinds has one type per
    // argument, and the message written here becomes the start of the manager's status text. seen
    // is overwritten each time, so it shows the call that was checked last.
    bool CheckArguments(int argc, const int32_t* kinds, char* message, int size) override {
        seen.assign(kinds, kinds + argc);
        if (argc == 1 && kinds[0] != QV_EXPR_STRING) return true;
        snprintf(message, size_t(size), "One refuses %d", argc);
        return false;
    }
    std::vector<int32_t> seen;
};

// The call object is static, so it outlives the manager that holds a pointer to it.
TEST(QvExprManager, CallsCheckTheirArgumentsWhenCompiled) {
    static OneNumber one;
    QvExprManager mgr;
    mgr.RegisterCall(&one);
    struct Case {
        const char* text;
        bool compiles;
        std::vector<int32_t> kinds;   // of the last call checked
    };
    // The last row nests a bad call inside a good one. seen ends with the two kinds of the inner
    // call, which shows that no further call was checked after the refusal.
    const Case cases[] = {
        {"One(2)", true, {QV_EXPR_INT}},
        {"One(-2.5)", true, {QV_EXPR_FLOAT}},
        {"One(1 + One(3))", true, {QV_EXPR_INT}},
        {"One(\"a\")", false, {QV_EXPR_STRING}},
        {"One(1, 2)", false, {QV_EXPR_INT, QV_EXPR_INT}},
        {"One", false, {}},
        {"1 + One(One(1, 2))", false, {QV_EXPR_INT, QV_EXPR_INT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvExpr* e = mgr.Compile(c.text);
        EXPECT_EQ(e != nullptr, c.compiles);
        EXPECT_EQ(one.seen, c.kinds);
        if (e) {
            mgr.ReleaseExpr(e);
        } else {
            // rfind with position 0 tests for a prefix. Only the start is compared, because the
            // number in the message differs from row to row.
            EXPECT_EQ(std::string(mgr.GetErrorText()).rfind("One refuses", 0), 0u);
        }
    }
    EXPECT_EQ(qvExprPoolInUse().nodes, 0);
}

}  // namespace

// ---- the flat form against the tree evaluator ----

namespace {

// Id(x) answers x (a text as a new copy of the same kind); Id() answers a
// value of no type; Name() an identifier. Counts its runs.
class IdCall final : public QvExprManager::ExprCall {
public:
    explicit IdCall(const char* name = "Id") : ExprCall(name) {}
    // Passing the argument through a call hides its value from the compiler, so operators are
    // applied at run time. A text is copied through SetValue, which gives the result a string of
    // its own and leaves the argument's reference with the argument.
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue* result) override {
        ++calls;
        if (argc == 0) {
            result->type = QV_EXPR_NONE;
            return true;
        }
        const QvExprValue& v = *args[0];
        if (v.type == QV_EXPR_STRING || v.type == QV_EXPR_IDENT) return expr->SetValue(v.type, result, 0, v.GetText());
        *result = v;
        return true;
    }
    int calls = 0;
};

class NameCall final : public QvExprManager::ExprCall {
public:
    NameCall() : ExprCall("Name") {}
    // Gives the operator tables an operand of the identifier type.
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) override {
        return expr->SetValue(QV_EXPR_IDENT, result, 0, "who");
    }
};

// Everything an evaluation shows: the value (floats by their bits) or the error text.
std::string Outcome(QvExprValue* v, const char* status) {
    // A failed run is reported with its full status text, so two evaluators only agree when they
    // also fail with the same message.
    if (!v) return std::string("error:") + status;
    char buf[64];
    switch (v->type) {
        // The bits are compared because a printed number can hide a difference in the last place.
        // They are copied with memcpy, which reads them without breaking the aliasing rules. As an
        // example, 1.25 is 3fa00000.
        case QV_EXPR_FLOAT: {
            uint32_t bits;
            memcpy(&bits, &v->f, sizeof bits);
            snprintf(buf, sizeof buf, "float:%08x", bits);
            return buf;
        }
        // Handled here because Describe would report an identifier as "none".
        case QV_EXPR_IDENT: return std::string("ident:") + v->GetText();
        default: return Describe(*v);
    }
}

// Registers calls that offer no direct form, so Evaluate has to run them as ordinary call steps.
struct FlatFixture {
    QvExprManager mgr;
    IdCall id;
    NameCall name;
    ConstCall fail{"Fail", Int(0), false};
    SumCall sum;
    FlatFixture() {
        mgr.EnableBitOperators(true);
        for (QvExprManager::ExprCall* c : std::initializer_list<QvExprManager::ExprCall*>{&id, &name, &fail, &sum})
            EXPECT_TRUE(mgr.RegisterCall(c));
    }
    // Runs text with both evaluators: the two outcomes and whether it had a flat form.
    struct Both {
        // treeCalls and flatCalls count the runs of Id and Fail together, which makes a wrongly
        // skipped or repeated operand visible even when the values agree.
        std::string tree, flat;
        int treeCalls = 0, flatCalls = 0;
        bool compiled = false, flatForm = false;
    };
    // Evaluates the same expression twice, first with the tree and then through Evaluate. Each
    // result is turned into a string at once, since the second run overwrites the shared slot. A
    // text that does not compile returns with compiled false and nothing to release.
    Both Run(const std::string& text) {
        Both b;
        QvExpr* e = mgr.Compile(text.c_str());
        if (!e) return b;
        b.compiled = true;
        // The public interface has no way to ask for the tree evaluator or the flat program, so
        // the test goes to the implementing class.
        auto* inst = static_cast<qv_expr::QvExprInst*>(e);
        b.flatForm = !inst->Program().Empty();
        int before = id.calls + fail.calls;
        b.tree = Outcome(inst->EvaluateTree(nullptr), mgr.GetErrorText());
        b.treeCalls = id.calls + fail.calls - before;
        before = id.calls + fail.calls;
        b.flat = Outcome(e->Evaluate(nullptr), mgr.GetErrorText());
        b.flatCalls = id.calls + fail.calls - before;
        mgr.ReleaseExpr(e);
        return b;
    }
};

}  // namespace

// Lists no expected values: the tree evaluator is the reference, and the flat form has to give the
// same value or the same error for every pairing.
TEST(QvExprFlat, AgreesWithTheTreeOverEveryOperatorAndTypeMix) {
    // Operands come through calls so that nothing folds at compile time.
    const char* const operands[] = {
        "Id(1<2)", "Id(0>1)", "Id('a')", "Id('\\'')", "Id(0)", "Id(7)", "Id(-1)", "Id(-2147483648)",
        "Id(2147483647)", "Id(2.5)", "Id(0.0)", "Id(-0.5)", "Id(\"12\")", "Id(\"ab\")", "Id(\"\")", "Name", "Id",
    };
    // A literal on the right rides on the operator's step of the flat form.
    const char* const literals[] = {"0", "3", "-1", "2.5", "0.0", "'c'", "\"7x\""};
    // The two logical operators are in the list as well, so the call counts compared below also
    // check which right sides are skipped.
    const char* const binary[] = {"*", "/", "%", "+", "-", "<", "<=", ">", ">=", "=", "!=", "&&", "||", "&", "|", "^"};
    const char* const unary[] = {"!", "-", "~"};
    FlatFixture f;
    int runs = 0;
    for (const char* l : operands) {
        for (const char* op : unary) {
            const std::string text = std::string(op) + l;
            SCOPED_TRACE(text);
            const FlatFixture::Both b = f.Run(text);
            ASSERT_TRUE(b.compiled) << f.mgr.GetErrorText();
            EXPECT_TRUE(b.flatForm);
            EXPECT_EQ(b.flat, b.tree);
            ++runs;
        }
        std::vector<const char*> rights(std::begin(operands), std::end(operands));
        // Each left operand meets the 17 call operands and then the 7 literals on its right.
        rights.insert(rights.end(), std::begin(literals), std::end(literals));
        for (const char* op : binary) {
            for (const char* r : rights) {
                const std::string text = std::string(l) + " " + op + " " + r;
                SCOPED_TRACE(text);
                const FlatFixture::Both b = f.Run(text);
                ASSERT_TRUE(b.compiled) << f.mgr.GetErrorText();
                EXPECT_TRUE(b.flatForm);
                EXPECT_EQ(b.flat, b.tree);
                EXPECT_EQ(b.flatCalls, b.treeCalls);
                ++runs;
            }
        }
    }
    // 17 operands under 3 unary operators are 51 runs, and 17 by 16 by 24 are 6528, so 6579 in
    // all. The check notices a list that was changed without the others.
    EXPECT_EQ(runs, 17 * 3 + 17 * 16 * (17 + 7));
    EXPECT_EQ(qvExprPoolInUse().nodes, 0);
    EXPECT_EQ(qvExprPoolInUse().values, 0);
}

// Here the outcomes are written out, so a mistake shared by both evaluators is noticed too. The
// call counts show how far each run got before it was decided or failed.
TEST(QvExprFlat, AgreesWithTheTreeOnShapesAndFailures) {
    struct Case {
        const char* text;
        std::string expected;   // the outcome both evaluators must give
        int calls;              // runs of Id and Fail in one evaluation
    };
    // Errors raised during evaluation have no view of the text, so the outcome ends with the two
    // line feeds.
    const std::string divZero = "error:" + DIV_ZERO + "\n\n";
    const std::string failed = "error:" + CALL_FAILED_A + "Fail" + CALL_FAILED_B + "\n\n";
    // Integer left sides decide "&&" and "||", but the float 0.0 and the text "0" do not: Fail
    // still runs after them. Arguments run from left to right and stop at a failure, so Sum(Id(1),
    // Fail(Id(2)), Id(3)) counts 3 runs and its last Id is not reached. A negated text is read as
    // a number at run time: -Id("5x") is -5.
    const Case cases[] = {
        {"Id(7) / Id(0)", divZero, 2},
        {"Id(7) % Id(0)", divZero, 2},
        {"Id(7.0) / Id(0)", divZero, 2},
        {"Id(-2147483648) / Id(-1)", "int:-2147483648", 2},
        {"Id(-2147483648) % Id(-1)", "int:0", 2},
        {"Id(2147483647) * Id(2)", "int:-2", 2},
        {"-Id(-2147483648)", "int:-2147483648", 1},
        {"Id(0) && Fail", "bool:false", 1},
        {"Id(3) || Fail", "bool:true", 1},
        {"Id('a') && Fail", failed, 2},
        {"Id(0.0) && Fail", failed, 2},
        {"Id(\"0\") || Fail", failed, 2},
        {"Id(0) || Id(0) || Id(2)", "bool:true", 3},
        {"Id(1) && (Id(0) || Fail) && Id(5)", failed, 3},
        {"Sum(Id(1), Id(2), Sum(Id(3), 4)) * Id(2)", "int:20", 4},
        {"Sum(Id(1), Fail(Id(2)), Id(3))", failed, 3},
        {"Id(Id(Id(\"deep\"))) + Id(1.5) + Id('c')", "string:deep1.500000c", 5},
        {"Id(Name) = \"who\"", "error:" + BinaryType("=", "identifier", "string") + "\n\n", 1},
        {"Id + 1", "error:" + BinaryType("+", "none", "integer") + "\n\n", 1},
        {"!Id(\"0\") && -Id(\"5x\") = -5", "bool:true", 2},
        {"~Id(1.5)", "error:" + UnaryType("~", "float") + "\n\n", 1},
        {"Id(5) - -Id(3) * (Id(2) + 1)", "int:14", 3},
        {"Id(7) / 0", divZero, 1},
        {"Id(7) - 2 * 3 / 2 + 1", "int:5", 1},
        {"(Id(\"ab\") + \"cd\") + 1.5", "string:abcd1.500000", 1},
        {"Id(1) - \"x\"", "error:" + BinaryType("-", "integer", "string") + "\n\n", 1},
    };
    FlatFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FlatFixture::Both b = f.Run(c.text);
        ASSERT_TRUE(b.compiled) << f.mgr.GetErrorText();
        EXPECT_TRUE(b.flatForm);
        EXPECT_EQ(b.tree, c.expected);
        EXPECT_EQ(b.flat, c.expected);
        EXPECT_EQ(b.treeCalls, c.calls);
        EXPECT_EQ(b.flatCalls, c.calls);
    }
    // Strings are left out of this check, because the result slot may still hold a text from the
    // last successful run.
    const QvExprPoolUse use = qvExprPoolInUse();
    EXPECT_EQ(use.values, 0);
    EXPECT_EQ(use.nodes, 0);
}

namespace {

// Records the pool's values in use while it runs, and may evaluate another
// expression (or the running one) or throw.
class ProbeCall final : public QvExprManager::ExprCall {
public:
    ProbeCall() : ExprCall("Probe") {}
    // Notes the pool count before anything else, so it shows what the running evaluation holds at
    // that moment. The throw comes before the result is written.
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        valuesInUse = qvExprPoolInUse().values;
        if (doThrow) throw std::runtime_error("probe");
        result->type = QV_EXPR_INT;
        result->i = 10;
        // depth lets only the first run go into the inner expression. Without it, a call that
        // evaluates its own expression would recurse without end. depth is not reset, so a later
        // run does not nest again.
        if (inner && depth++ == 0) {
            QvExprValue* v = inner->Evaluate(nullptr);
            // A failed inner evaluation shows as -1, which cannot be mistaken for the values the
            // test expects.
            result->i = v ? v->i + 1 : -1;
        }
        return true;
    }
    int32_t valuesInUse = -1;
    QvExpr* inner = nullptr;
    int depth = 0;
    bool doThrow = false;
};

}  // namespace

TEST(QvExprFlat, RunsWithoutPoolRecordsAndSurvivesReentryAndThrows) {
    FlatFixture f;
    ProbeCall probe;
    ASSERT_TRUE(f.mgr.RegisterCall(&probe));
    const int32_t strings = qvExprPoolInUse().strings;
    // Id(2) * (3 + 10) is 26, and joining "s" gives "26s", so the comparison is true. Both integer
    // and string work is pending on the stack around the probe.
    QvExpr* e = f.mgr.Compile("Id(2) * (Id(3) + Probe) + Id(\"s\") = \"26s\"");
    ASSERT_NE(e, nullptr) << f.mgr.GetErrorText();
    auto* inst = static_cast<qv_expr::QvExprInst*>(e);
    ASSERT_FALSE(inst->Program().Empty());

    QvExpr* nested = f.mgr.Compile("Id(1) + Probe");
    ASSERT_NE(nested, nullptr);

    // The flat form draws no pool value; the tree draws one per node in flight.
    const int32_t idle = qvExprPoolInUse().values;   // the trees' literals
    EXPECT_EQ(Outcome(e->Evaluate(nullptr), ""), "bool:true");
    EXPECT_EQ(probe.valuesInUse, idle);
    EXPECT_EQ(Outcome(inst->EvaluateTree(nullptr), ""), "bool:true");
    EXPECT_GT(probe.valuesInUse, idle);

    // A call that runs the same expression again: the inner run takes the tree.
    probe.inner = nested;
    // The outer run is still marked as running when the probe evaluates the same expression. Its
    // value stack is in use, so the inner run must not touch it.
    QvExprValue* v = nested->Evaluate(nullptr);
    ASSERT_NE(v, nullptr) << f.mgr.GetErrorText();
    EXPECT_EQ(v->i, 13);   // 1 + (1 + 10 + 1)
    probe.inner = nullptr;

    // A throwing call leaves the stack empty and the expression runnable.
    probe.doThrow = true;
    EXPECT_THROW(e->Evaluate(nullptr), std::runtime_error);
    probe.doThrow = false;
    EXPECT_EQ(qvExprPoolInUse().values, idle);
    EXPECT_EQ(Outcome(e->Evaluate(nullptr), ""), "bool:true");
    EXPECT_EQ(probe.valuesInUse, idle);   // the flat form again, not the tree
    f.mgr.ReleaseExpr(nested);
    f.mgr.ReleaseExpr(e);
    // Taken before the first compile, so it also covers the string literals that the two trees
    // held until they were released.
    EXPECT_EQ(qvExprPoolInUse().strings, strings);
}

namespace {

// Leaves a shared text in its result, then fails or throws.
class TextThenFailCall final : public QvExprManager::ExprCall {
public:
    TextThenFailCall() : ExprCall("TextThenFail") {}
    // The text is already in the result when the call fails or throws, so releasing it falls to
    // the evaluator and not to the call.
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) override {
        expr->SetValue(QV_EXPR_STRING, result, 0, "left behind");
        if (doThrow) throw std::runtime_error("text then fail");
        return false;
    }
    bool doThrow = false;
};

}  // namespace

// Crosses three shapes with both ways of failing. The string count must return to its level after
// the compile, whichever slots were filled when the run stopped.
TEST(QvExprFlat, FailedOrThrowingCallsReleaseTheirResultAndArguments) {
    FlatFixture f;
    TextThenFailCall call;
    ASSERT_TRUE(f.mgr.RegisterCall(&call));
    const int32_t strings = qvExprPoolInUse().strings;
    // Live slots below the call (a joined text, an argument) and the call's own result slot.
    for (const char* text : {"Id(\"a\") + TextThenFail", "Id(1) + TextThenFail(Id(\"b\"), 2)", "TextThenFail"}) {
        for (const bool doThrow : {false, true}) {
            SCOPED_TRACE(std::string(text) + (doThrow ? " (throws)" : " (fails)"));
            QvExpr* e = f.mgr.Compile(text);
            ASSERT_NE(e, nullptr) << f.mgr.GetErrorText();
            ASSERT_FALSE(static_cast<qv_expr::QvExprInst*>(e)->Program().Empty());
            call.doThrow = doThrow;
            // Counted after compiling, because literals such as "a" hold strings for as long as
            // the expression lives.
            const int32_t compiled = qvExprPoolInUse().strings;
            if (doThrow) {
                EXPECT_THROW(e->Evaluate(nullptr), std::runtime_error);
            } else {
                EXPECT_EQ(e->Evaluate(nullptr), nullptr);
                // Only the name is searched for, as the rest of the message is covered by the
                // earlier failure tests.
                EXPECT_NE(std::string(f.mgr.GetErrorText()).find("TextThenFail"), std::string::npos);
            }
            EXPECT_EQ(qvExprPoolInUse().strings, compiled);
            // It runs again, and fails again without leaking.
            call.doThrow = false;
            EXPECT_EQ(e->Evaluate(nullptr), nullptr);
            EXPECT_EQ(qvExprPoolInUse().strings, compiled);
            f.mgr.ReleaseExpr(e);
        }
    }
    EXPECT_EQ(qvExprPoolInUse().strings, strings);
}

TEST(QvExprFlat, DeepTreesRunFlat) {
    // Right-nested sums: the flat form is built without recursion and its stack holds every pending left side.
    FlatFixture f;
    std::string text;
    constexpr int DEPTH = 3000;
    // Makes Id(1)+(Id(1)+(... with one more level each time, so no addition can run until the
    // innermost Id has answered.
    for (int k = 0; k < DEPTH; ++k) text += "Id(1)+(";
    text += "Id(1)";
    text.append(DEPTH, ')');
    QvExpr* e = f.mgr.Compile(text.c_str());
    ASSERT_NE(e, nullptr) << f.mgr.GetErrorText();
    ASSERT_FALSE(static_cast<qv_expr::QvExprInst*>(e)->Program().Empty());
    QvExprValue* v = e->Evaluate(nullptr);
    ASSERT_NE(v, nullptr);
    // 3000 left sides and the innermost Id(1) make 3001.
    EXPECT_EQ(v->i, DEPTH + 1);
    f.mgr.ReleaseExpr(e);
}

namespace {

// The context of the direct-form tests: the box the reads look into, which
// the ordinary call "Switch" replaces, and a count of resolutions.
struct Box {
    int32_t number = 0;
    bool flag = false;
};
// current points at one of the boxes of the same object or at nothing. A copied World would still
// point into the original's boxes, so the fixture resets its one World in place.
struct World {
    Box* current = nullptr;
    Box boxes[2];
    int32_t tick = 0;
    int resolves = 0;
};

// The evaluation context has to be a World. These calls read through it without a check, so an
// expression that runs one of them must not be evaluated with a null context.
World& WorldOf(QvExpr* expr) { return *static_cast<World*>(expr->GetContext()); }

// Counts the attempt even when there is no box. A null answer is how a read learns that its object
// is not there.
void* ResolveBox(QvExpr* expr) {
    World& w = WorldOf(expr);
    ++w.resolves;
    return w.current;
}
// Shares its counter with ResolveBox, so an expression that reads both the box and the world
// counts two resolves. It does not answer null.
void* ResolveWorld(QvExpr* expr) {
    World& w = WorldOf(expr);
    ++w.resolves;
    return &w;
}

void SetIntValue(QvExprValue* result, int32_t i) {
    result->type = QV_EXPR_INT;
    result->i = i;
}

// "Number" and "Flag" read the current box, "Tick" the world: directly in the
// flat form, through OnCall in the tree (counted).
class ReadCall final : public QvExprManager::ExprCall {
public:
    enum Field { NUMBER, FLAG, TICK };
    ReadCall(const char* name, Field field) : ExprCall(name), m_field(field) {}
    // Resolves the object itself on each run, which is why ordinary calls add to the resolve count
    // every time. It then uses the same Read as the direct form, so both routes produce the value
    // with the same code.
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) override {
        ++calls;
        void* object = m_field == TICK ? ResolveWorld(expr) : ResolveBox(expr);
        if (!object) return false;
        Read(object, this, result);
        return true;
    }
    // Gives the direct form in its member order: resolve, read, no map, and this as the data
    // handed back to Read.
    Direct GetDirect() const override { return {m_field == TICK ? ResolveWorld : ResolveBox, Read, nullptr, this}; }
    int calls = 0;

private:
    // A plain function, as the flat form calls it through a pointer. self is the data from
    // GetDirect and tells which field to read.
    static void Read(void* object, const void* self, QvExprValue* result) {
        switch (static_cast<const ReadCall*>(self)->m_field) {
            case NUMBER: SetIntValue(result, static_cast<Box*>(object)->number); break;
            case FLAG:
                result->type = QV_EXPR_BOOL;
                result->i = static_cast<Box*>(object)->flag ? 1 : 0;
                break;
            case TICK:
                result->type = QV_EXPR_FLOAT;
                // Quarters are exact in binary, so results can be compared by their bits: the
                // reset value 2 reads as 0.5.
                result->f = float(static_cast<World*>(object)->tick) / 4.0f;
                break;
        }
    }
    Field m_field;
};

// Twice its one argument (an integer); more or fewer arguments fail.
class TwiceCall final : public QvExprManager::ExprCall {
public:
    TwiceCall() : ExprCall("Twice") {}
    // Checks the argument count itself. A call with any other count is not turned into a direct
    // map, so it arrives here and fails.
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        ++calls;
        if (argc != 1) return false;
        Map(nullptr, *args[0], result);
        return true;
    }
    // Offers only a map, which needs no object, so there is nothing to resolve.
    Direct GetDirect() const override { return {nullptr, nullptr, Map, nullptr}; }
    int calls = 0;

private:
    static void Map(const void*, const QvExprValue& arg, QvExprValue* result) {
        // The doubling is done unsigned, where overflow wraps instead of being undefined.
        // -2147483647 becomes 2, and mapped again 4. ToInt gives 0 for texts and floats, so those
        // map to 0.
        SetIntValue(result, int32_t(uint32_t(qv_expr::ToInt(arg)) * 2u));
    }
};

// Points the world at the other box (or at none for "Switch(0)").
class SwitchCall final : public QvExprManager::ExprCall {
public:
    SwitchCall() : ExprCall("Switch") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue* result) override {
        World& w = WorldOf(expr);
        // An argument of 0 leaves no box. Otherwise box 0 gives way to box 1, and box 1 or no box
        // gives way to box 0.
        w.current = argc > 0 && qv_expr::ToInt(*args[0]) == 0 ? nullptr : w.current == &w.boxes[0] ? &w.boxes[1] : &w.boxes[0];
        // Makes a change of the world visible too: "Tick + Switch + Tick" reads 0.5 before and
        // 0.75 after, which with the 0 of Switch makes 1.25.
        ++w.tick;
        SetIntValue(result, 0);
        return true;
    }
};

struct DirectFixture {
    QvExprManager mgr;
    ReadCall number{"Number", ReadCall::NUMBER};
    ReadCall flag{"Flag", ReadCall::FLAG};
    ReadCall tick{"Tick", ReadCall::TICK};
    TwiceCall twice;
    SwitchCall change;
    IdCall id;
    World world;
    DirectFixture() {
        for (QvExprManager::ExprCall* c :
             std::initializer_list<QvExprManager::ExprCall*>{&number, &flag, &tick, &twice, &change, &id})
            EXPECT_TRUE(mgr.RegisterCall(c));
    }
    // Run before each evaluation, because Switch changes the world and would carry over to the
    // next run. Box 0 holds 7 and true, box 1 holds -3 and false, and the resolve count starts
    // again at 0.
    void Reset(bool box) {
        world.boxes[0] = {7, true};
        world.boxes[1] = {-3, false};
        world.current = box ? &world.boxes[0] : nullptr;
        world.tick = 2;
        world.resolves = 0;
    }
};

}  // namespace

// Compares values and also counts how the flat form got them: how many steps are direct, how often
// an object was resolved and how often OnCall ran.
TEST(QvExprFlat, DirectReadsAndMapsAgreeWithTheTree) {
    struct Case {
        const char* text;
        bool box;               // whether the world starts with a box
        std::string expected;   // both evaluators
        int reads, maps;        // direct steps of the flat form
        int resolves;           // resolutions of one flat run
        int onCalls;            // runs of OnCall of those calls in one flat run
    };
    const auto failed = [](const char* name) { return "error:" + CALL_FAILED_A + name + CALL_FAILED_B + "\n\n"; };
    // In "Number * 2 + Number - Flag", 14 + 7 - 1 is 20 and three reads share one resolve. In
    // "Number + Switch + Number" the ordinary call between the reads may have changed the world,
    // so the kept object is dropped and resolved again: 7 + 0 - 3 is 4 with two resolves. A
    // skipped read resolves nothing.
    const Case cases[] = {
        {"Number", true, "int:7", 1, 0, 1, 0},
        {"Number * 2 + Number - Flag", true, "int:20", 3, 0, 1, 0},
        {"Flag && Number > 5 && Tick = 0.5", true, "bool:true", 3, 0, 2, 0},
        {"Number + Switch + Number", true, "int:4", 2, 0, 2, 0},
        {"Number + Switch(0) + Number", true, failed("Number"), 2, 0, 2, 0},
        {"Tick + Switch + Tick", true, "float:3fa00000", 2, 0, 2, 0},
        {"Id(1) + Number", false, failed("Number"), 1, 0, 1, 0},
        {"Flag || Number", false, failed("Flag"), 2, 0, 1, 0},
        {"Id(0) && Number", false, "bool:false", 1, 0, 0, 0},
        {"Tick * 4", false, "float:40000000", 1, 0, 1, 0},
        {"Number(1) + Flag(Id(2))", true, "int:8", 0, 0, 2, 2},   // OnCall resolves for itself
        {"Twice(Number + 1)", true, "int:16", 1, 1, 1, 0},
        {"Twice(Twice(Id(-2147483647)))", true, "int:4", 0, 2, 0, 0},
        {"Twice(Id(\"ab\")) + Twice(Id(2.5))", true, "int:0", 0, 2, 0, 0},
        {"Twice(1, 2)", true, failed("Twice"), 0, 0, 0, 1},
        {"Twice", true, failed("Twice"), 0, 0, 0, 1},
    };
    DirectFixture f;
    const int32_t strings = qvExprPoolInUse().strings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvExpr* e = f.mgr.Compile(c.text);
        ASSERT_NE(e, nullptr) << f.mgr.GetErrorText();
        auto* inst = static_cast<qv_expr::QvExprInst*>(e);
        int reads = 0, maps = 0;
        for (const qv_expr::QvExprStep& step : inst->Program().Steps()) {
            // Typed and untyped reads count alike, as either one is a direct step.
            reads += step.code == qv_expr::STEP_READ || step.code == qv_expr::STEP_READ_INT || step.code == qv_expr::STEP_READ_FLOAT;
            maps += step.code == qv_expr::STEP_MAP;
        }
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(maps, c.maps);
        f.Reset(c.box);
        EXPECT_EQ(Outcome(inst->EvaluateTree(&f.world), f.mgr.GetErrorText()), c.expected);
        f.Reset(c.box);
        // The tree run has just raised these counters through OnCall, so the flat run is measured
        // as a difference.
        const int before = f.number.calls + f.flag.calls + f.tick.calls + f.twice.calls;
        EXPECT_EQ(Outcome(e->Evaluate(&f.world), f.mgr.GetErrorText()), c.expected);
        // A direct step never goes through OnCall.
        EXPECT_EQ(f.number.calls + f.flag.calls + f.tick.calls + f.twice.calls - before, c.onCalls);
        EXPECT_EQ(f.world.resolves, c.resolves);
        // A second run resolves afresh.
        f.Reset(c.box);
        EXPECT_EQ(Outcome(e->Evaluate(&f.world), f.mgr.GetErrorText()), c.expected);
        EXPECT_EQ(f.world.resolves, c.resolves);
        f.mgr.ReleaseExpr(e);
    }
    EXPECT_EQ(qvExprPoolInUse().strings, strings);
    EXPECT_EQ(qvExprPoolInUse().values, 0);
}

// The form is chosen at each evaluation, so a switch takes effect on an expression that is already
// compiled.
TEST(QvExprFlat, DirectStepsGiveWayToTheTreeWhenTheFlatFormIsOff) {
    DirectFixture f;
    EXPECT_EQ(f.mgr.FindCall("Number"), &f.number);
    EXPECT_EQ(f.mgr.FindCall("Nothing"), nullptr);
    // A null name is accepted and finds nothing.
    EXPECT_EQ(f.mgr.FindCall(nullptr), nullptr);
    QvExpr* e = f.mgr.Compile("Number + Twice(Number)");
    ASSERT_NE(e, nullptr) << f.mgr.GetErrorText();
    f.Reset(true);
    // 7 plus twice 7. No OnCall run is counted, since both reads and the map are direct.
    EXPECT_EQ(Outcome(e->Evaluate(&f.world), ""), "int:21");
    EXPECT_EQ(f.number.calls + f.twice.calls, 0);
    f.mgr.EnableFlatForm(false);
    EXPECT_EQ(Outcome(e->Evaluate(&f.world), ""), "int:21");
    // With the flat form off, the tree runs each of the two reads and the map through OnCall.
    EXPECT_EQ(f.number.calls, 2);
    EXPECT_EQ(f.twice.calls, 1);
    f.mgr.EnableFlatForm(true);
    EXPECT_EQ(Outcome(e->Evaluate(&f.world), ""), "int:21");
    EXPECT_EQ(f.number.calls, 2);
    f.mgr.ReleaseExpr(e);
}

namespace {

// Calls with only the typed direct form: "TN" the box's number, "TF" its flag,
// "TT" the world's tick in quarters, "TTwice" twice its integer argument.
class TypedCall final : public QvExprManager::ExprCall {
public:
    TypedCall(const char* name, ReadCall::Field field) : ExprCall(name), m_field(field) {}
    // Unlike ReadCall it refuses arguments. The values come from the same typed readers that
    // GetDirect hands out.
    bool OnCall(QvExpr* expr, int argc, QvExprValue**, QvExprValue* result) override {
        ++calls;
        void* object = m_field == ReadCall::TICK ? ResolveWorld(expr) : ResolveBox(expr);
        if (!object || argc != 0) return false;
        if (m_field == ReadCall::TICK) {
            result->type = QV_EXPR_FLOAT;
            result->f = ReadFloat(object, this);
        } else {
            result->type = m_field == ReadCall::FLAG ? QV_EXPR_BOOL : QV_EXPR_INT;
            result->i = ReadInt(object, this);
        }
        return true;
    }
    // Sets only the typed reader of the matching type and leaves the untyped read empty. A bool
    // goes through readInt with the type QV_EXPR_BOOL.
    Direct GetDirect() const override {
        Direct d;
        d.data = this;
        if (m_field == ReadCall::TICK) {
            d.resolve = ResolveWorld;
            d.type = QV_EXPR_FLOAT;
            d.readFloat = ReadFloat;
        } else {
            d.resolve = ResolveBox;
            d.type = m_field == ReadCall::FLAG ? QV_EXPR_BOOL : QV_EXPR_INT;
            d.readInt = ReadInt;
        }
        return d;
    }
    int calls = 0;

private:
    static int32_t ReadInt(void* object, const void* self) {
        const Box& box = *static_cast<Box*>(object);
        // The flag is converted to exactly 0 or 1, which a bool answer has to be.
        return static_cast<const TypedCall*>(self)->m_field == ReadCall::FLAG ? int32_t(box.flag) : box.number;
    }
    static float ReadFloat(void* object, const void*) { return float(static_cast<World*>(object)->tick) / 4.0f; }
    ReadCall::Field m_field;
};

class TypedTwiceCall final : public QvExprManager::ExprCall {
public:
    TypedTwiceCall() : ExprCall("TTwice") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        if (argc != 1) return false;
        Map(nullptr, *args[0], result);
        return true;
    }
    // Gives both maps: map takes a whole value for the flat form, and mapInt takes a plain integer
    // for the typed form. They have to agree on every integer. The lambda captures nothing, so it
    // converts to a function pointer.
    Direct GetDirect() const override {
        Direct d;
        d.map = Map;
        d.type = QV_EXPR_INT;
        d.mapInt = [](const void*, int32_t x) { return int32_t(uint32_t(x) * 2u); };
        return d;
    }

private:
    static void Map(const void*, const QvExprValue& arg, QvExprValue* result) {
        SetIntValue(result, int32_t(uint32_t(qv_expr::ToInt(arg)) * 2u));
    }
};

// Adds calls with typed forms to the fixture's untyped ones, so a test can mix both kinds in one
// expression.
struct TypedFixture : DirectFixture {
    TypedCall tn{"TN", ReadCall::NUMBER};
    TypedCall tf{"TF", ReadCall::FLAG};
    TypedCall tt{"TT", ReadCall::TICK};
    TypedTwiceCall ttwice;
    TypedFixture() {
        for (QvExprManager::ExprCall* c : std::initializer_list<QvExprManager::ExprCall*>{&tn, &tf, &tt, &ttwice})
            EXPECT_TRUE(mgr.RegisterCall(c));
        mgr.EnableBitOperators(true);
    }
    // The outcome of one run under the tree, the flat form alone and the typed form.
    std::array<std::string, 3> RunAll(QvExpr* e, bool box, int32_t number = 7) {
        std::array<std::string, 3> out;
        // Form 0 is the tree, 1 the flat form alone and 2 the typed form. The world is reset for
        // each, and the number is set after that because Reset writes its own.
        for (int form = 0; form < 3; ++form) {
            Reset(box);
            world.boxes[0].number = number;
            mgr.EnableFlatForm(form != 0);
            mgr.EnableTypedForm(form == 2);
            out[size_t(form)] = Outcome(e->Evaluate(&world), mgr.GetErrorText());
        }
        // Both switches go back on, so the evaluations that follow use the typed form again.
        mgr.EnableFlatForm(true);
        mgr.EnableTypedForm(true);
        return out;
    }
};

// Tells whether the form was built, not whether the next run will use it: a switch or a case it
// hands over can still lead to another form.
bool HasTypedForm(QvExpr* e) { return !static_cast<qv_expr::QvExprInst*>(e)->Typed().Empty(); }

}  // namespace

// An empty expected text means that only the agreement of the three forms is checked. The typed
// column tells whether the expression may have the typed form at all.
TEST(QvExprTyped, AgreesWithTheTreeAndHandsOverWhereItMust) {
    struct Case {
        const char* text;
        bool box;
        std::string expected;
        bool typed;   // whether the expression gets the typed form
    };
    const auto failed = [](const char* name) { return "error:" + CALL_FAILED_A + name + CALL_FAILED_B + "\n\n"; };
    // With TN 7 and TT 0.5, "TN % 3 * 10 + TN % -3 + TN / -4" is 10 + 1 - 1. The bits c1180000 are
    // -9.5, reached as -7 + 0 - 1 + 0 - 1.5, so negating the true flag still counts as 1. The bits
    // 41360000 are 11.375, from 10.5 - 0.125 + 1.
    const Case cases[] = {
        {"TN", true, "int:7", true},
        {"TN * 2 + TN - TF", true, "int:20", true},
        {"TF && TN > 5 && TT = 0.5", true, "bool:true", true},
        {"TN >= 10 || TN < 0 || !TF", true, "bool:false", true},
        {"-TN + !TF - -TF + !TT + -(TT * 3)", true, "float:c1180000", true},
        {"TN & 6 | 1 ^ ~TN", true, "int:-1", true},
        {"TN % 3 * 10 + TN % -3 + TN / -4", true, "int:10", true},
        {"TN * 1.5 - TT / 4 + 2 * TT", true, "float:41360000", true},
        {"TN / (TN - 7)", true, "", true},       // division by zero: the general rules answer
        {"TN % (TN - 7) + 1", true, "", true},
        {"TT / (TT - TT)", true, "", true},
        {"TN", false, failed("TN"), true},       // no box: the call's own error
        {"TF || TN", false, failed("TF"), true},
        {"TT * 4", false, "float:40000000", true},       // the world is always there
        {"TTwice(TN + 1) + TTwice(TF)", true, "int:18", true},
        {"TTwice(TT)", true, "int:0", false},    // a float argument: the map's own rules
        {"Id(1) + TN", true, "int:8", false},    // an ordinary call
        {"TN + Number", true, "int:14", false},  // a read without a typed form
        {"TN % 2.0", true, "", false},           // no typed rule for a float remainder
        {"TF && 2.5", true, "", false},
    };
    TypedFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvExpr* e = f.mgr.Compile(c.text);
        ASSERT_NE(e, nullptr) << f.mgr.GetErrorText();
        EXPECT_EQ(HasTypedForm(e), c.typed);
        const auto out = f.RunAll(e, c.box);
        if (!c.expected.empty()) {
            EXPECT_EQ(out[0], c.expected);
        }
        EXPECT_EQ(out[1], out[0]);
        EXPECT_EQ(out[2], out[0]);
        // A typed run reads directly: OnCall is not used, and each object is resolved once.
        f.Reset(c.box);
        f.tn.calls = f.tf.calls = f.tt.calls = 0;
        EXPECT_EQ(Outcome(e->Evaluate(&f.world), f.mgr.GetErrorText()), out[0]);
        // Rows that divide by zero are included, because the flat form that takes over also reads
        // directly. Rows without a box are left out.
        if (c.typed && c.box) {
            EXPECT_EQ(f.tn.calls + f.tf.calls + f.tt.calls, 0);
        }
        f.mgr.ReleaseExpr(e);
    }
    EXPECT_EQ(qvExprPoolInUse().values, 0);
}

// Division by a literal uses a precomputed multiplier and shift, which can be off by one near the
// limits of the range. Each divisor is therefore tried with values around zero, around multiples
// and at both ends, besides 200 mixed ones.
TEST(QvExprTyped, DivisionByLiteralsMatchesTheProcessor) {
    // Quotients and remainders by literal divisors (shifts for powers of two,
    // multiplications for the rest) against the processor's own division.
    const int32_t divisors[] = {1, 2, 3, 4, 5, 6, 7, 10, 16, 25, 100, 641, 1000, 1 << 20, 1 << 30, 2147483647,
                                -2, -3, -4, -7, -100, -1024, -65537, -2147483647};
    std::vector<int32_t> xs = {0, 1, -1, 2, -2, 3, -3, 99, -99, 100, -100, 101, -101, 2147483647, -2147483647,
                               -2147483647 - 1, 1 << 30, -(1 << 30), 65535, -65537};
    // A fixed seed gives the same values on each run. The arithmetic is unsigned and wraps, and
    // the conversion yields negative numbers as well.
    uint32_t seed = 12345;
    for (int k = 0; k < 200; ++k) {
        seed = seed * 1103515245u + 12345u;
        xs.push_back(int32_t(seed ^ (seed >> 7)));
    }
    TypedFixture f;
    for (const int32_t d : divisors) {
        for (const char* op : {"/", "%"}) {
            // The parentheses let a negative divisor fold to one literal, as in "TN / (-3)", which
            // is what the literal division needs.
            const std::string text = "TN " + std::string(op) + " (" + std::to_string(d) + ")";
            SCOPED_TRACE(text);
            QvExpr* e = f.mgr.Compile(text.c_str());
            ASSERT_NE(e, nullptr) << f.mgr.GetErrorText();
            // Without the typed form the loop would still pass, but it would not exercise the
            // division it is meant to check.
            ASSERT_TRUE(HasTypedForm(e));
            for (const int32_t x : xs) {
                f.Reset(true);
                f.world.boxes[0].number = x;
                QvExprValue* v = e->Evaluate(&f.world);
                ASSERT_NE(v, nullptr);
                ASSERT_EQ(v->type, QV_EXPR_INT);
                // Cannot overflow or divide by zero, as neither 0 nor -1 is among the divisors.
                // C++ rounds toward zero, so -101 / 100 is -1 and -101 % 100 is -1.
                const int32_t expected = op[0] == '/' ? x / d : x % d;
                ASSERT_EQ(v->i, expected) << x;
            }
            f.mgr.ReleaseExpr(e);
        }
    }
    // The smallest integer as the divisor, and by -1 (which overflows): the general rules answer.
    for (const char* text : {"TN / (-2147483647 - 1)", "TN % (-2147483647 - 1)", "TN / -1", "TN % -1"}) {
        SCOPED_TRACE(text);
        QvExpr* e = f.mgr.Compile(text);
        ASSERT_NE(e, nullptr) << f.mgr.GetErrorText();
        // The last value divided by -1 is the quotient that does not fit, where the processor's
        // division cannot serve as reference. The tree is the reference instead.
        for (const int32_t x : {0, 5, -5, 2147483647, -2147483647 - 1}) {
            const auto out = f.RunAll(e, true, x);
            EXPECT_EQ(out[1], out[0]) << x;
            EXPECT_EQ(out[2], out[0]) << x;
        }
        f.mgr.ReleaseExpr(e);
    }
}

// A tree this deep gets no typed form, whose functions call each other for nested operands. The
// flat form keeps its pending values on its own stack and still runs it.
TEST(QvExprTyped, DeepTreesKeepTheFlatForm) {
    TypedFixture f;
    std::string text;
    for (int k = 0; k < 200; ++k) text += "TN+(";
    text += "TN";
    text.append(200, ')');
    QvExpr* e = f.mgr.Compile(text.c_str());
    ASSERT_NE(e, nullptr) << f.mgr.GetErrorText();
    EXPECT_FALSE(HasTypedForm(e));
    f.Reset(true);
    QvExprValue* v = e->Evaluate(&f.world);
    ASSERT_NE(v, nullptr);
    // 200 left sides and the innermost TN, each 7, make 1407.
    EXPECT_EQ(v->i, 201 * 7);
    f.mgr.ReleaseExpr(e);
}

namespace {

// A record with fields of each width, read by calls with field forms.
struct Record {
    int8_t s8 = 0;
    int16_t s16 = 0;
    int32_t s32 = 0;
};
// The evaluation context of the record tests. A null record stands for an object that is not
// there.
struct Place {
    Record* record = nullptr;
    int resolves = 0;
};
// Every FieldCall shares this one function whatever its member, so fields of one record count as
// reads of the same object and need one resolve.
void* ResolveRecord(QvExpr* expr) {
    Place* place = static_cast<Place*>(expr->GetContext());
    ++place->resolves;
    return place->record;
}

// The member to read is a template argument, so each field has its own plain Read function without
// any data.
template <auto Member>
class FieldCall final : public QvExprManager::ExprCall {
public:
    explicit FieldCall(const char* name) : ExprCall(name) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue**, QvExprValue* result) override {
        void* record = ResolveRecord(expr);
        if (!record || argc != 0) return false;
        SetIntValue(result, Read(record, nullptr));
        return true;
    }
    Direct GetDirect() const override {
        static const Record probe;
        Direct d;
        d.resolve = ResolveRecord;
        d.type = QV_EXPR_INT;
        d.readInt = Read;
        // The offset is measured on a real object as the distance between the member and the
        // record's start. With the width, 1, 2 or 4 bytes, it allows a field to be loaded without
        // calling Read.
        d.offset = int32_t(reinterpret_cast<const char*>(&(probe.*Member)) - reinterpret_cast<const char*>(&probe));
        d.width = int32_t(sizeof(probe.*Member));
        return d;
    }

private:
    // The conversion to int32_t keeps the sign of the narrower fields, and a load by width has to
    // do the same: the byte of -5 must not read as 251.
    static int32_t Read(void* record, const void*) { return static_cast<Record*>(record)->*Member; }
};

}  // namespace

TEST(QvExprTyped, FieldFormsReadEachWidthWithItsSign) {
    QvExprManager mgr;
    FieldCall<&Record::s8> f8("F8");
    FieldCall<&Record::s16> f16("F16");
    FieldCall<&Record::s32> f32("F32");
    for (QvExprManager::ExprCall* c : std::initializer_list<QvExprManager::ExprCall*>{&f8, &f16, &f32})
        ASSERT_TRUE(mgr.RegisterCall(c));
    // Holds ordinary negative values, both limits of each width and small positives. No field is
    // 0, so "F32 / F8" has a divisor in every record.
    const Record records[] = {{-5, -300, -70000}, {127, 32767, 2147483647}, {-128, -32768, -2147483647 - 1},
                              {1, 1, 1}};
    TypedTwiceCall twice;
    ASSERT_TRUE(mgr.RegisterCall(&twice));
    const char* const texts[] = {"F8", "F16", "F32", "F8 + F16 * 2 - F32", "F8 < 0 && F16 <= -300 || F32 > 0",
                                 "-F8 + !F16", "F16 * 0.5 + F8 / 4.0", "F32 / F8", "F32 % 7 + F16 / 3",
                                 "F8 >= F16 == F32 != 1",
                                 // maps of fields, taken in place on either side and alone
                                 "TTwice(F8) + TTwice(F32)", "TTwice(F16) / 3 - F8", "-TTwice(F8)",
                                 "TTwice(F32) * 0.5", "F16 < TTwice(F8) || TTwice(F32) == 2"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        QvExpr* e = mgr.Compile(text);
        ASSERT_NE(e, nullptr) << mgr.GetErrorText();
        // Asserted for all texts, since otherwise the third run would quietly be the flat form
        // again.
        EXPECT_TRUE(e->HasTypedForm());
        // Each record is copied, because the context needs a pointer to one that is not const.
        for (Record record : records) {
            Place place{&record};
            std::string out[3];
            for (int form = 0; form < 3; ++form) {
                mgr.EnableFlatForm(form != 0);
                mgr.EnableTypedForm(form == 2);
                out[form] = Outcome(e->Evaluate(&place), mgr.GetErrorText());
            }
            // The first record gives "F8 + F16 * 2 - F32" as -5 - 600 + 70000, which is 69395 in
            // all three forms.
            EXPECT_EQ(out[1], out[0]) << int(record.s8);
            EXPECT_EQ(out[2], out[0]) << int(record.s8);
        }
        mgr.EnableFlatForm(true);
        mgr.EnableTypedForm(true);
        mgr.ReleaseExpr(e);
    }
}

// A caller that already has an object passes it along with the function that would find it.
// Matching is by that function's address.
TEST(QvExprTyped, KnownObjectsReplaceTheirResolves) {
    QvExprManager mgr;
    FieldCall<&Record::s16> f16("F16");
    FieldCall<&Record::s32> f32("F32");
    ASSERT_TRUE(mgr.RegisterCall(&f16));
    ASSERT_TRUE(mgr.RegisterCall(&f32));
    QvExpr* e = mgr.Compile("F16 * 1000 + F32");
    ASSERT_NE(e, nullptr) << mgr.GetErrorText();
    Record resolved{0, 1, 2};
    Record known{0, 3, 4};
    Place place{&resolved};
    // Without known objects the run resolves once; with one for its resolve
    // it reads that object and resolves nothing; a known object for another
    // resolve changes nothing.
    QvExprValue* v = e->RunTyped(&place);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->i, 1002);
    EXPECT_EQ(place.resolves, 1);
    // The first pair is a decoy whose resolve no call here uses, so its object is not read. The
    // second one matches.
    const QvExpr::Known pairs[2] = {{ResolveWorld, &place}, {ResolveRecord, &known}};
    v = e->RunTyped(&place, pairs, 2);
    ASSERT_NE(v, nullptr);
    // Read from the known record, 3 * 1000 + 4, while the record behind the context would give
    // 1002.
    EXPECT_EQ(v->i, 3004);
    EXPECT_EQ(place.resolves, 1);
    // Passing a count of 1 leaves only the decoy, so the run resolves through the context again
    // and the count rises to 2.
    v = e->RunTyped(&place, pairs, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->i, 1002);
    EXPECT_EQ(place.resolves, 2);
    // A known object that is not there hands the run to the general rules,
    // which give the call's own error.
    const QvExpr::Known missing[1] = {{ResolveRecord, nullptr}};
    EXPECT_EQ(e->RunTyped(&place, missing, 1), nullptr);
    place.record = nullptr;
    EXPECT_EQ(Outcome(e->Evaluate(&place), mgr.GetErrorText()).rfind("error:", 0), 0u);
    mgr.ReleaseExpr(e);
    EXPECT_EQ(qvExprPoolInUse().values, 0);
}

namespace {

// A rated value (a base, a bonus and a percent rate) read by a call with the
// rated field form; its own read computes the value in 64 bits.
struct Rated {
    int32_t base = 0;
    int32_t bonus = 0;
    int16_t rate = 100;
};
// A global and not part of the context, because the context of these tests is already a Place. It
// has to be set before any run that reads R.
Rated* g_pRated = nullptr;   // the object of the rated read's resolve
void* ResolveRated(QvExpr*) { return g_pRated; }

class RatedCall final : public QvExprManager::ExprCall {
public:
    RatedCall() : ExprCall("R") {}
    bool OnCall(QvExpr*, int argc, QvExprValue**, QvExprValue* result) override {
        if (!g_pRated || argc != 0) return false;
        SetIntValue(result, Read(g_pRated, nullptr));
        return true;
    }
    Direct GetDirect() const override {
        Direct d;
        d.resolve = ResolveRated;
        d.type = QV_EXPR_INT;
        d.readInt = Read;
        // The width holds a marker instead of a byte count here. It tells that the value is
        // computed from the fields of a rated object and not loaded from one field.
        d.width = Direct::FIELD_RATED;
        return d;
    }

private:
    static int32_t Read(void* object, const void*) {
        const Rated& r = *static_cast<Rated*>(object);
        // The first cast makes both the sum and the product 64-bit, so large fields do not
        // overflow before the division. A base of 2000, a bonus of 37 and a rate of 95 give 193515
        // / 100, which is 1935.
        return int32_t((int64_t(r.base) + r.bonus) * r.rate / 100);
    }
};

// A read of an object no caller knows.
int32_t g_nOther = 3;
void* ResolveOther(QvExpr*) { return &g_nOther; }
class OtherCall final : public QvExprManager::ExprCall {
public:
    OtherCall() : ExprCall("Other") {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        SetIntValue(result, g_nOther);
        return true;
    }
    // Its resolve is not in the caller's set below, which is what keeps an expression with this
    // call from being prepared.
    Direct GetDirect() const override {
        Direct d;
        d.resolve = ResolveOther;
        d.type = QV_EXPR_INT;
        d.readInt = [](void* object, const void*) { return *static_cast<int32_t*>(object); };
        return d;
    }
};

}  // namespace

namespace {
// Both objects of a caller that keeps them in one block: a set with offsets
// reads them from the block's address.
struct Placed {
    // Moves both objects away from the start of the block, so a read that ignored its offset would
    // land here and give a wrong answer.
    int64_t before = 0;
    Rated rated;
    Record record;
};
}  // namespace

// Checks each kind in several ways: with separate objects, with objects in one block, and through
// the calls that answer from the block's address. The tree's outcome is the reference for all of
// them.
TEST(QvExprPrepared, EveryKindAnswersAsTheTreeDoes) {
    QvExprManager mgr;
    FieldCall<&Record::s8> f8("F8");
    FieldCall<&Record::s16> f16("F16");
    FieldCall<&Record::s32> f32("F32");
    RatedCall rated;
    OtherCall other;
    TypedTwiceCall twice;
    for (QvExprManager::ExprCall* c :
         std::initializer_list<QvExprManager::ExprCall*>{&f8, &f16, &f32, &rated, &other, &twice})
        ASSERT_TRUE(mgr.RegisterCall(c));
    // The caller knows the record and the rated value, in its own order;
    // another keeps them in one block.
    static const QvExpr::Resolve resolves[2] = {ResolveRated, ResolveRecord};
    // An expression remembers a set by its address, so the set has to stay where it is as long as
    // the expression is in use.
    static const QvExpr::KnownSet set{resolves, 2};
    // In the same order as resolves: the rated object first, then the record.
    static const int32_t offsets[2] = {int32_t(offsetof(Placed, rated)), int32_t(offsetof(Placed, record))};
    static const QvExpr::KnownSet placedSet{resolves, 2, offsets};
    using K = QvExprPrepared::Kind;
    struct Case {
        const char* text;
        K kind;
    };
    // A chain has up to four comparisons joined by one kind of connective. A side can be a
    // literal, a read or a read divided by a literal, and a bare side inside a chain is tested
    // against 0. Mixed connectives, a fifth comparison or other arithmetic lead to the typed kind,
    // and an unknown object to none.
    const Case cases[] = {
        {"7", K::KIND_CONSTANT},
        {"2.5", K::KIND_CONSTANT},
        {"1 < 2", K::KIND_CONSTANT},   // folded
        {"2 < 1", K::KIND_CONSTANT},
        {"0", K::KIND_CONSTANT},
        {"0.0", K::KIND_CONSTANT},
        {"F32 > 5", K::KIND_COMPARE},
        {"F8 < F16", K::KIND_COMPARE},
        {"R <= 100", K::KIND_COMPARE},
        {"F16 >= 10 && F32 > R / 4", K::KIND_COMPARE},
        {"F8 == 1 && F16 != 1 && F32 >= -1 && R < 1", K::KIND_COMPARE},
        {"F8 == -5 || F16 == -300 || R > 50", K::KIND_COMPARE},
        {"100 > F16 && -129 < F8 && F32 / 3 >= R / 7 && R / 8 <= F16", K::KIND_COMPARE},
        {"F8 > 0 || 32767 <= F16 || 5 >= F32 / 4", K::KIND_COMPARE},
        {"F32 / 2 > F32 / -2 && F32 / 7 <= F32 / -7 && F16 / -4 != F8 / 3 && R / 1000 == F32 / 65536", K::KIND_COMPARE},
        {"F32 / -2147483648 == 0", K::KIND_COMPARE},
        {"F8 && F16 > 0", K::KIND_COMPARE},   // a side tested against 0
        {"F8 || F16 / 3 || R", K::KIND_COMPARE},
        {"F8 / 2", K::KIND_TYPED},           // a side alone is no condition
        {"F8 > 0 && F16 > 0 && F32 > 0 && R > 0 && F8 < 9", K::KIND_TYPED},   // more than four
        {"F8 > 0 && F16 > 0 || F32 > 0", K::KIND_TYPED},                       // mixed
        {"(F8 > 0) == (F16 > 0)", K::KIND_TYPED},
        {"F32 / 1 > 0", K::KIND_TYPED},
        {"F32 / 0 > 1", K::KIND_TYPED},   // the typed run hands over: division by zero
        {"F32 % 3 > 1", K::KIND_TYPED},
        {"F32 * 0.5 > 1", K::KIND_TYPED},
        {"F8 + F16 * 2 - R", K::KIND_TYPED},
        {"F32", K::KIND_TYPED},
        {"TTwice(R) - TTwice(F16) / 3 + TTwice(F8) * 1.5", K::KIND_TYPED},   // maps of fields
        {"TTwice(F32) < R", K::KIND_TYPED},
        {"Other > 1", K::KIND_NONE},   // a read of an object the caller does not know
        {"Other + F32", K::KIND_NONE},
    };
    // The last record is all zeros, so bare sides such as "F8 && F16 > 0" are also tried as false.
    Record records[] = {{-5, -300, -70000}, {127, 32767, 2147483647}, {-128, -32768, -2147483647 - 1},
                        {1, 1, 1}, {0, 0, 0}};
    // The third entry has a sum of 0 under the largest rate, and the last has a negative rate, so
    // R also takes the values 0 and -1.
    Rated rateds[] = {{2000, 37, 95}, {-2000, 0, 100}, {5, -5, 32767}, {1, 0, -100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvExpr* e = mgr.Compile(c.text);
        ASSERT_NE(e, nullptr) << mgr.GetErrorText();
        QvExprPrepared prepared;
        prepared.Prepare(e, set);
        EXPECT_EQ(prepared.GetKind(), c.kind);
        EXPECT_EQ(prepared.GetExpr(), e);
        QvExprPrepared placedPrepared;
        placedPrepared.Prepare(e, placedSet);
        EXPECT_EQ(placedPrepared.GetKind(), c.kind);
        // These two kinds need no node tree at run time and can answer straight from a block's
        // address. The others are only run through Run.
        const bool inPlace = c.kind == K::KIND_CONSTANT || c.kind == K::KIND_COMPARE;
        for (Record& record : records) {
            for (Rated& r : rateds) {
                Place place{&record};
                g_pRated = &r;
                // With the flat form off, Evaluate goes to the tree, which gives the reference
                // outcome. It is switched on again before anything prepared runs.
                mgr.EnableFlatForm(false);
                const std::string tree = Outcome(e->Evaluate(&place), mgr.GetErrorText());
                mgr.EnableFlatForm(true);
                EXPECT_EQ(Outcome(e->Evaluate(&place), mgr.GetErrorText()), tree) << record.s32 << " " << r.base;
                // The order has to follow the resolves of the set, since an object is found by its
                // place alone.
                void* const objects[2] = {&r, &record};
                QvExprValue* v = prepared.Run(objects);
                if (c.kind == K::KIND_CONSTANT || c.kind == K::KIND_COMPARE) {
                    ASSERT_NE(v, nullptr);
                }
                // Turned into text now, because the second prepared run further down may write
                // into the same result slot.
                const std::string prepared1 = v ? Outcome(v, "") : "none";
                if (v) {
                    EXPECT_EQ(prepared1, tree) << record.s32 << " " << r.base;
                } else {   // only where the general rules answer
                    // No answer is allowed for an expression that was not prepared, or where the
                    // tree itself reports an error, as "F32 / 0 > 1" does.
                    EXPECT_TRUE(c.kind == K::KIND_NONE || tree.rfind("error:", 0) == 0) << tree;
                }
                // The same objects in one block answer the same from its address.
                Placed block{-1, r, record};
                void* const placed[2] = {&block.rated, &block.record};
                QvExprValue* w = placedPrepared.Run(placed);
                EXPECT_EQ(w ? Outcome(w, "") : "none", prepared1) << record.s32 << " " << r.base;
                if (inPlace) {
                    // Answers a value of its own and not a pointer, so the manager's result slot
                    // plays no part in it.
                    QvExprValue at = placedPrepared.ValueAt(&block);
                    EXPECT_EQ(Outcome(&at, ""), tree) << record.s32 << " " << r.base;
                    // Handed on: the number as a double, and for a chain 1 or
                    // the caller's otherwise with its two words.
                    double number = -99;
                    EXPECT_TRUE(placedPrepared.AnswerAt(&block, &number));
                    EXPECT_EQ(number, at.type == QV_EXPR_FLOAT ? double(at.f) : double(at.i));
                    // As a bool: whether the value is other than 0.
                    EXPECT_EQ(placedPrepared.HoldsAt(&block), at.type == QV_EXPR_FLOAT ? at.f != 0.0f : at.i != 0)
                        << record.s32 << " " << r.base;
                    if (c.kind == K::KIND_COMPARE) {
                        // The two words add up to 42, which can only come from the fallback, as a
                        // chain that holds answers 1.
                        int x = 40, y = 2;
                        const QvExprPrepared::Compare::Otherwise otherwise = [](void* a, void* b) {
                            return *static_cast<int*>(a) + *static_cast<int*>(b);
                        };
                        EXPECT_EQ(placedPrepared.HoldsAtElse(&block, otherwise, &x, &y),
                                  tree == "bool:true" ? 1 : 42)
                            << record.s32 << " " << r.base;
                    }
                }
            }
        }
        // Without the objects a read fails: the caller's general run gives the error.
        void* const missing[2] = {nullptr, nullptr};
        // A constant reads no object and answers even when both are missing. Every other kind here
        // has at least one read and has to decline.
        if (c.kind == K::KIND_CONSTANT) {
            EXPECT_NE(prepared.Run(missing), nullptr);
            EXPECT_NE(placedPrepared.Run(missing), nullptr);
        } else {
            EXPECT_EQ(prepared.Run(missing), nullptr);
            EXPECT_EQ(placedPrepared.Run(missing), nullptr);
        }
        // With the typed form off it prepares nothing.
        mgr.EnableTypedForm(false);
        // Preparing again replaces what was prepared before, so the same object drops from its
        // earlier kind to none.
        prepared.Prepare(e, set);
        EXPECT_EQ(prepared.GetKind(), K::KIND_NONE);
        EXPECT_EQ(prepared.Run(missing), nullptr);
        mgr.EnableTypedForm(true);
        mgr.ReleaseExpr(e);
    }
    // The pointer still refers to an element of the local array, which ends with this test.
    g_pRated = nullptr;
    QvExprPrepared none;
    // A null expression is accepted and gives an empty prepared form.
    none.Prepare(nullptr, set);
    EXPECT_EQ(none.GetKind(), K::KIND_NONE);
    EXPECT_EQ(none.GetExpr(), nullptr);
}

TEST(QvExprPrepared, KnownRunsTakeTheirPreparedFormInPlaceAsTheTypedFormWould) {
    // From its second run with a set, a comparison chain or a constant runs
    // in place: the same value in the manager's result slot, the context
    // set, the typed form's switch obeyed, and a text left in the slot by an
    // earlier run released.
    QvExprManager mgr;
    FieldCall<&Record::s16> f16("F16");
    FieldCall<&Record::s32> f32("F32");
    NameCall name;
    for (QvExprManager::ExprCall* c : std::initializer_list<QvExprManager::ExprCall*>{&f16, &f32, &name})
        ASSERT_TRUE(mgr.RegisterCall(c));
    static const QvExpr::Resolve resolves[1] = {ResolveRecord};
    static const QvExpr::KnownSet set{resolves, 1};
    // With F16 at 5 the first part holds. The second depends on F32: 299 / 3 is 99 and below 100,
    // while 300 / 3 is 100 and not.
    QvExpr* chain = mgr.Compile("F16 > 2 && F32 / 3 < 100");
    QvExpr* constant = mgr.Compile("4 * 2");
    QvExpr* text = mgr.Compile("Name");
    ASSERT_TRUE(chain && constant && text);
    Record record{0, 5, 299};
    void* objects[1] = {&record};
    int context = 0;
    // Taken before the first run, while the result slot holds no text yet.
    const QvExprPoolUse before = qvExprPoolInUse();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // The middle run changes the record so that the answer flips, which shows that the kept
        // form reads the object anew each time.
        record.s32 = run == 1 ? 300 : 299;
        QvExprValue* v = chain->RunTypedKnown(&context, set, objects);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(Outcome(v, ""), run == 1 ? "bool:false" : "bool:true");
        // The context has to be set even when the prepared form needs none of it.
        EXPECT_EQ(chain->GetContext(), &context);
        QvExprValue* slot = v;
        // A text in the result slot, then the constant in place.
        EXPECT_EQ(Outcome(text->Evaluate(nullptr), ""), "ident:who");
        v = constant->RunTypedKnown(nullptr, set, objects);
        // The same address as the chain's result: both expressions belong to one manager and share
        // its slot.
        ASSERT_EQ(v, slot);
        EXPECT_EQ(Outcome(v, ""), "int:8");
        // The identifier left in the slot by the run before must have been released when the
        // integer was written over it.
        EXPECT_EQ(qvExprPoolInUse().strings, before.strings);
        // Without the record the general rules answer.
        void* missing[1] = {nullptr};
        EXPECT_EQ(chain->RunTypedKnown(&context, set, missing), nullptr);
    }
    // Switched off, the typed form leaves the run to the general rules.
    mgr.EnableTypedForm(false);
    EXPECT_EQ(chain->RunTypedKnown(&context, set, objects), nullptr);
    EXPECT_EQ(constant->RunTypedKnown(&context, set, objects), nullptr);
    mgr.EnableTypedForm(true);
    // The expression works again at once after the switch is back on, without being compiled or
    // prepared anew.
    EXPECT_NE(chain->RunTypedKnown(&context, set, objects), nullptr);
    for (QvExpr* e : {chain, constant, text}) mgr.ReleaseExpr(e);
}

TEST(QvExprPrepared, TheSwitchesDropAndRestoreEveryKeptForm) {
    // Either switch off, no expression offers its kept form; both on again,
    // each offers the one it kept, without a new run. Expressions released
    // in between, or after their manager, leave the others told.
    auto mgr = std::make_unique<QvExprManager>();
    FieldCall<&Record::s32> f32("F32");
    ASSERT_TRUE(mgr->RegisterCall(&f32));
    static const QvExpr::Resolve resolves[1] = {ResolveRecord};
    static const QvExpr::KnownSet set{resolves, 1};
    // Has the same contents as set but another address, and so counts as a different set.
    static const QvExpr::KnownSet other{resolves, 1};
    const char* texts[] = {"F32 > 1", "3", "F32 * 2", "F32 < 5 || F32 > 9", "F32 == 4"};
    std::vector<QvExpr*> exprs;
    for (const char* t : texts) exprs.push_back(mgr->Compile(t));
    Record record{0, 0, 7};
    void* objects[1] = {&record};
    for (QvExpr* e : exprs) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetPreparedFor(set), nullptr);   // none before its first run
        ASSERT_NE(e->RunTypedKnown(nullptr, set, objects), nullptr);
    }
    // Writes one character per expression: k for a kept form, - for none and a space for one
    // already released.
    const auto kept = [&] {
        std::string s;
        for (QvExpr* e : exprs) s += e ? (e->GetPreparedFor(set) ? "k" : "-") : " ";
        return s;
    };
    // "F32 * 2" runs in the typed form, but it is neither a constant nor a comparison chain, so
    // nothing is kept for it.
    EXPECT_EQ(kept(), "kk-kk");   // the typed formula keeps none to run in place
    EXPECT_EQ(exprs[0]->GetPreparedFor(other), nullptr);
    mgr->ReleaseExpr(exprs[1]);
    // The entry is cleared so that kept does not ask an expression that no longer exists.
    exprs[1] = nullptr;
    mgr->EnableTypedForm(false);
    EXPECT_EQ(kept(), "- ---");
    EXPECT_EQ(exprs[0]->RunTypedKnown(nullptr, set, objects), nullptr);
    // Released while the switch is off, so the walk that switches the forms on again must no
    // longer find it.
    mgr->ReleaseExpr(exprs[4]);
    exprs[4] = nullptr;
    mgr->EnableTypedForm(true);
    EXPECT_EQ(kept(), "k -k ");
    mgr->EnableFlatForm(false);
    EXPECT_EQ(kept(), "- -- ");
    mgr->EnableTypedForm(false);   // still off: the flat form is off too
    mgr->EnableTypedForm(true);
    // Both switches have to be on. Turning the typed form off and on restores nothing while the
    // flat form is still off.
    EXPECT_EQ(kept(), "- -- ");
    mgr->EnableFlatForm(true);
    EXPECT_EQ(kept(), "k -k ");
    QvExprValue* v = exprs[3]->RunTypedKnown(nullptr, set, objects);
    ASSERT_NE(v, nullptr);
    // F32 is 7, which is neither below 5 nor above 9.
    EXPECT_EQ(Outcome(v, ""), "bool:false");
    // A new expression joins the list the switches walk.
    QvExpr* late = mgr->Compile("F32 >= 7");
    ASSERT_NE(late, nullptr);
    // The first run with the set is what makes the expression keep its form; compiling alone does
    // not.
    ASSERT_NE(late->RunTypedKnown(nullptr, set, objects), nullptr);
    mgr->EnableTypedForm(false);
    EXPECT_EQ(late->GetPreparedFor(set), nullptr);
    mgr->EnableTypedForm(true);
    EXPECT_NE(late->GetPreparedFor(set), nullptr);
    mgr->ReleaseExpr(late);
    mgr->ReleaseExpr(exprs[0]);
    mgr->ReleaseExpr(exprs[2]);
    QvExpr* last = exprs[3];
    ASSERT_NE(last->GetPreparedFor(set), nullptr);
    // Ends the manager while one expression is still alive. That expression must be off the
    // manager's list and have lost its kept form.
    mgr.reset();
    EXPECT_EQ(last->GetPreparedFor(set), nullptr);   // its kept form wrote into the gone manager
    delete last;   // after its manager: nothing of the manager's list is touched
}
