// Compiles, evaluates and describes arbitrary expression texts. Each
// expression runs three times, by its typed form where it has one, by its
// flat form and by the tree evaluator: all must give the same value or the
// same error and run the same calls. "Box" and "Big" are direct reads, "Dbl"
// a direct map; "TBox", "TFlag", "TBig" and "TDbl" their typed forms; "Swap"
// an ordinary call that changes what the reads resolve to.
#include "qv_expression.h"

#include "qv_expression_impl.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {
// Answers its first argument, with a text turned into the integer 1 so that no string reference
// passes through. With no arguments the result keeps what the caller put there, which in the flat
// form is the bool false that RunCall sets first.
class Echo final : public qv_base::QvExprManager::ExprCall {
public:
    Echo() : ExprCall("Echo") {}
    bool OnCall(qv_base::QvExpr*, int argc, qv_base::QvExprValue** args, qv_base::QvExprValue* result) override {
        if (argc > 0) {
            const bool text = args[0]->type == qv_base::QV_EXPR_STRING || args[0]->type == qv_base::QV_EXPR_IDENT;
            result->type = text ? qv_base::QV_EXPR_INT : args[0]->type;
            // Copying i also carries a float, since Outcome prints a float's bits through the same
            // field.
            result->i = text ? 1 : args[0]->i;
        }
        // Three or more arguments fail only after the result was written, so the failure path
        // meets a filled result slot.
        return argc < 3;
    }
};

// Id(x) answers x (a text as a new copy of the same kind); Id() a value of no
// type; Name an identifier. Counts the calls it runs.
int g_calls = 0;
class Id final : public qv_base::QvExprManager::ExprCall {
public:
    Id() : ExprCall("Id") {}
    bool OnCall(qv_base::QvExpr* expr, int argc, qv_base::QvExprValue** args, qv_base::QvExprValue* result) override {
        ++g_calls;
        if (argc == 0) {
            result->type = qv_base::QV_EXPR_NONE;
            return true;
        }
        const qv_base::QvExprValue& v = *args[0];
        // A text needs a new copy through SetValue. A plain record copy would leave two slots
        // sharing one string reference, and RunCall drops the argument right after the call.
        if (v.type == qv_base::QV_EXPR_STRING || v.type == qv_base::QV_EXPR_IDENT)
            return expr->SetValue(v.type, result, 0, v.GetText());
        *result = v;
        // This limit applies only when the first argument is not a text; a text has already
        // returned above, whatever argc is.
        return argc < 4;
    }
};
class Name final : public qv_base::QvExprManager::ExprCall {
public:
    Name() : ExprCall("Name") {}
    bool OnCall(qv_base::QvExpr* expr, int, qv_base::QvExprValue**, qv_base::QvExprValue* result) override {
        ++g_calls;
        return expr->SetValue(qv_base::QV_EXPR_IDENT, result, 0, "who");
    }
};

// The reads' context: Swap moves between two boxes and none.
int32_t g_boxes[2] = {5, -9};
int g_box = 0;   // 0, 1, or 2 for none
// Null makes the read fail. Box, TBox and TFlag all pass this function, so Build gives them one
// slot in m_resolves, and one resolved object serves them until an ordinary call makes the run
// forget it.
void* BoxOf(qv_base::QvExpr*) { return g_box < 2 ? &g_boxes[g_box] : nullptr; }
// Swap has no effect here, and being a different function it takes its own resolve slot beside
// BoxOf.
void* Always(qv_base::QvExpr*) { return &g_boxes[1]; }
void ReadBox(void* box, const void*, qv_base::QvExprValue* result) {
    result->type = qv_base::QV_EXPR_INT;
    result->i = *static_cast<int32_t*>(box);
}
// The box from Always gives -9e30, which is finite, but Big() * Big() leaves the float range and
// becomes infinity.
void ReadBig(void* box, const void*, qv_base::QvExprValue* result) {
    result->type = qv_base::QV_EXPR_FLOAT;
    result->f = float(*static_cast<int32_t*>(box)) * 1e30f;
}
// A float stays a float and anything else becomes an integer. Doubling as unsigned wraps where
// signed arithmetic would overflow: 2147483647 gives 4294967294, stored as -2.
void MapDouble(const void*, const qv_base::QvExprValue& arg, qv_base::QvExprValue* result) {
    result->type = arg.type == qv_base::QV_EXPR_FLOAT ? qv_base::QV_EXPR_FLOAT : qv_base::QV_EXPR_INT;
    if (arg.type == qv_base::QV_EXPR_FLOAT)
        result->f = arg.f * 2;
    else
        result->i = int32_t(uint32_t(qv_base::qv_expr::ToInt(arg)) * 2u);
}

// Build turns a call without arguments into a read step that uses the two functions directly. With
// one argument it stays an ordinary call through OnCall, which resolves the box afresh; two or
// more arguments fail.
class Read final : public qv_base::QvExprManager::ExprCall {
public:
    Read(const char* name, void* (*resolve)(qv_base::QvExpr*), void (*read)(void*, const void*, qv_base::QvExprValue*))
        : ExprCall(name), m_resolve(resolve), m_read(read) {}
    bool OnCall(qv_base::QvExpr* expr, int argc, qv_base::QvExprValue**, qv_base::QvExprValue* result) override {
        void* box = m_resolve(expr);
        if (!box || argc > 1) return false;
        m_read(box, nullptr, result);
        return true;
    }
    Direct GetDirect() const override { return {m_resolve, m_read, nullptr, nullptr}; }

private:
    void* (*m_resolve)(qv_base::QvExpr*);
    void (*m_read)(void*, const void*, qv_base::QvExprValue*);
};
// The typed forms of the same reads and map (and a bool: the box's low bit).
int32_t ReadBoxInt(void* box, const void*) { return *static_cast<int32_t*>(box); }
// Must answer 0 or 1: OnCall stores the number as it is, while the flat read step stores v != 0.
// Both boxes are odd (5 & 1 and -9 & 1 are 1), so the flag is true whenever there is a box.
int32_t ReadFlagInt(void* box, const void*) { return *static_cast<int32_t*>(box) & 1; }
float ReadBigFloat(void* box, const void*) { return float(*static_cast<int32_t*>(box)) * 1e30f; }
// Takes exactly one of the two read functions, the other being null, and type has to match it:
// OnCall calls readInt whenever readFloat is null.
class TypedRead final : public qv_base::QvExprManager::ExprCall {
public:
    TypedRead(const char* name, void* (*resolve)(qv_base::QvExpr*), int32_t type, int32_t (*readInt)(void*, const void*),
              float (*readFloat)(void*, const void*))
        : ExprCall(name), m_resolve(resolve), m_type(type), m_readInt(readInt), m_readFloat(readFloat) {}
    bool OnCall(qv_base::QvExpr* expr, int argc, qv_base::QvExprValue**, qv_base::QvExprValue* result) override {
        void* box = m_resolve(expr);
        if (!box || argc > 1) return false;
        result->type = m_type;
        if (m_readFloat)
            result->f = m_readFloat(box, nullptr);
        else
            result->i = m_readInt(box, nullptr);
        return true;
    }
    // Leaves read alone, because Build prefers a general read to the typed ones and would then
    // emit STEP_READ.
    Direct GetDirect() const override {
        Direct d;
        d.resolve = m_resolve;
        d.type = m_type;
        d.readInt = m_readInt;
        d.readFloat = m_readFloat;
        return d;
    }
private:
    void* (*m_resolve)(qv_base::QvExpr*);
    int32_t m_type;
    int32_t (*m_readInt)(void*, const void*);
    float (*m_readFloat)(void*, const void*);
};
class TypedDbl final : public qv_base::QvExprManager::ExprCall {
public:
    TypedDbl() : ExprCall("TDbl") {}
    bool OnCall(qv_base::QvExpr*, int argc, qv_base::QvExprValue** args, qv_base::QvExprValue* result) override {
        if (argc != 1) return false;
        MapDouble(nullptr, *args[0], result);
        return true;
    }
    Direct GetDirect() const override {
        Direct d;
        d.map = MapDouble;
        d.type = qv_base::QV_EXPR_INT;
        // Has to agree with MapDouble on integers, wrapping included, or the forms would give
        // different values.
        d.mapInt = [](const void*, int32_t x) { return int32_t(uint32_t(x) * 2u); };
        return d;
    }
};
// Build makes a map step only for exactly one argument; other counts reach OnCall and fail there.
class Dbl final : public qv_base::QvExprManager::ExprCall {
public:
    Dbl() : ExprCall("Dbl") {}
    bool OnCall(qv_base::QvExpr*, int argc, qv_base::QvExprValue** args, qv_base::QvExprValue* result) override {
        if (argc != 1) return false;
        MapDouble(nullptr, *args[0], result);
        return true;
    }
    Direct GetDirect() const override { return {nullptr, nullptr, MapDouble, nullptr}; }
};
// Steps through box 0, box 1 and none. In Box() + Swap() + Box() the reads give 5 and -9, for a
// total of -4; a run that kept the first resolved object would read 5 twice and give 10.
class Swap final : public qv_base::QvExprManager::ExprCall {
public:
    Swap() : ExprCall("Swap") {}
    bool OnCall(qv_base::QvExpr*, int, qv_base::QvExprValue**, qv_base::QvExprValue*) override {
        ++g_calls;
        g_box = (g_box + 1) % 3;
        return true;
    }
};

// Turns a result into a string of type and value, so a difference in type alone shows too. The
// copy is needed because the next run may overwrite the value and the error text.
std::string Outcome(const qv_base::QvExprValue* v, const char* status) {
    if (!v) return std::string("error:") + status;
    char buf[48];
    if (v->type == qv_base::QV_EXPR_STRING || v->type == qv_base::QV_EXPR_IDENT)
        return std::to_string(v->type) + ":" + v->GetText();
    // Only c counts for these two types. The other non-text types print all 32 bits, so equal NaNs
    // match while 0.0 and -0.0 differ.
    if (v->type == qv_base::QV_EXPR_BOOL || v->type == qv_base::QV_EXPR_CHAR)
        snprintf(buf, sizeof buf, "%d:%d", int(v->type), v->c);
    else
        snprintf(buf, sizeof buf, "%d:%08x", int(v->type), unsigned(v->i));   // a float by its bits
    return buf;
}

// The tree's outcome is the reference for the other two runs. Swap leaves g_box moved, so it
// returns to 0 before each run; g_calls is never reset, so calls are counted as differences.
void Differ(qv_base::QvExprManager& manager, qv_base::QvExpr* e) {
    auto* inst = static_cast<qv_base::qv_expr::QvExprInst*>(e);
    int before = g_calls;
    g_box = 0;
    const std::string tree = Outcome(inst->EvaluateTree(nullptr), manager.GetErrorText());
    const int treeCalls = g_calls - before;
    for (const bool typed : {false, true}) {
        manager.EnableTypedForm(typed);
        before = g_calls;
        g_box = 0;
        const std::string flat = Outcome(e->Evaluate(nullptr), manager.GetErrorText());
        // The count catches what the value can hide: in 0 && Id(1) the skip step jumps over Id,
        // and an evaluator that ran it would still answer false, but with one call instead of
        // none.
        if (flat != tree || g_calls - before != treeCalls) {
            fprintf(stderr, "evaluators disagree: tree %s (%d calls), %s %s (%d calls)\n", tree.c_str(), treeCalls,
                    typed ? "typed" : "flat", flat.c_str(), g_calls - before);
            abort();
        }
    }
}

}  // namespace

// The calls are static because the manager and the built steps hold pointers to them. The manager
// is new for each input, so no option carries over to the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Echo echo;
    static Id id;
    static Name name;
    static Read box("Box", BoxOf, ReadBox);
    static Read big("Big", Always, ReadBig);
    static Dbl dbl;
    static Swap swap;
    static TypedRead tbox("TBox", BoxOf, qv_base::QV_EXPR_INT, ReadBoxInt, nullptr);
    static TypedRead tflag("TFlag", BoxOf, qv_base::QV_EXPR_BOOL, ReadFlagInt, nullptr);
    static TypedRead tbig("TBig", Always, qv_base::QV_EXPR_FLOAT, nullptr, ReadBigFloat);
    static TypedDbl tdbl;
    qv_base::QvExprManager manager;
    // The list type is spelled out because pointers to different classes give no common type to
    // deduce.
    for (qv_base::QvExprManager::ExprCall* call : std::initializer_list<qv_base::QvExprManager::ExprCall*>{
             &echo, &id, &name, &box, &big, &dbl, &swap, &tbox, &tflag, &tbig, &tdbl})
        manager.RegisterCall(call);
    if (size > 0) {
        // The first byte sets the options and still belongs to the text: '1' (0x31) turns on bit
        // operators, 'B' (0x42) calls only, and '(' (0x28) neither.
        manager.EnableBitOperators(data[0] & 1);
        manager.GetAnalyser().SetCallsOnly(data[0] & 2);
    }
    // The copy adds the terminating zero that CompileList needs. Compile gets the full range, zero
    // bytes included, while the list text ends at the first one.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (qv_base::QvExpr* e = manager.Compile(text.data(), text.data() + text.size())) {
        Differ(manager, e);
        char buf[64];
        e->GetText(buf, sizeof buf);
        manager.ReleaseExpr(e);
    }
    // The list run is not compared with anything. It starts with g_box and the typed form as the
    // runs above left them, and the list goes back while its manager still lives.
    if (qv_base::QvExprList* list = manager.CompileList(text.c_str())) {
        manager.EvaluateList(list, nullptr);
        manager.DeleteList(list);
    }
    return 0;
}
