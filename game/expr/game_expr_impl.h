#pragma once
// Inside the game expression functions: the base class with the argument
// rules checked at compile time, the context accessors, the argument
// conversions and the text helpers. Private to game/expr.
#include "game_creature.h"
#include "game_expression.h"
#include "misc_formatter.h"
#include "res_language.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class CGameUser;

namespace game_expr {

using qv_base::QvExpr;
using qv_base::QvExprValue;

// Condition operator codes given to GetConditionText.
enum : int {
    OP_LT = 8, OP_LE = 9, OP_GT = 10, OP_GE = 11, OP_EQ = 12, OP_NE = 13,
};

constexpr int ANY_COUNT = 19;   // the most arguments a call takes

// A function of the game's expressions. minArgs..maxArgs is checked when an
// expression compiles; kinds gives one letter per argument position (n a
// number, t a text, a anything; positions past its end are "a"): a literal of
// the wrong kind fails the compile. OnCall checks the count again.
class CGameExprCall : public qv_base::QvExprManager::ExprCall {
public:
    CGameExprCall(const char* name, int minArgs, int maxArgs, const char* kinds = "", bool condition = false);
    bool CheckArguments(int argc, const int32_t* kinds, char* message, int size) override;
    int GetMinArgs() const { return m_nMin; }
    int GetMaxArgs() const { return m_nMax; }

protected:
    bool CountOk(int argc) const { return argc >= m_nMin && argc <= m_nMax; }
    // OnCall of a call whose whole work is its direct read: the object of
    // GetDirect's resolve (false when it is not there) read by its typed read,
    // so the tree evaluator and the flat and typed forms cannot disagree.
    bool CallDirectRead(QvExpr* expr, QvExprValue* result) const;

private:
    int m_nMin;
    int m_nMax;
    std::string m_strKinds;
};

// The engine instance whose functions run (the one that registered them):
// g_pCtx (game_expression.h). (Inline with its pointer: every function
// reads the context.)
inline CGameExpression& Ctx() { return g_pCtx ? *g_pCtx : *GetGameExpression(); }
// The first engine that registers the functions runs them.
void SetCtx(CGameExpression* engine);
void ForgetCtx(CGameExpression* engine);
// Makes engine the one whose context the functions read; answers the previous.
inline CGameExpression* SwapCtx(CGameExpression* engine) {
    CGameExpression* old = g_pCtx;
    g_pCtx = engine;
    return old;
}

// The creature of the creature target, or null.
inline CGameCreature* Target() { return Ctx().GetTarget_Creature().GetCreatureTarget(); }
CGameUser* AsUser(CGameCreature* creature);
inline bool Removal(QvExpr* expr) { return IsRemovalRun(expr); }
// The caster of the current release, or null.
CGameCreature* Caster();

// The objects of the functions' direct reads (QvExprManager::ExprCall::Direct):
// one function each, so reads of the same object share its resolution.
void* ResolveTarget(QvExpr* expr);   // the creature target
void* ResolveUser(QvExpr* expr);     // the creature target when it is a user
void* ResolveCaster(QvExpr* expr);   // the caster of the current release
void* ResolveEngine(QvExpr* expr);   // the running engine
void* ResolveTargetAttr(QvExpr* expr);   // the attribute record of the creature target

// The direct form of a call that reads a bool (as 0 or 1) or an integer of
// the object resolve finds.
inline qv_base::QvExprManager::ExprCall::Direct DirectRead(void* (*resolve)(QvExpr*),
                                                           int32_t (*read)(void* object, const void* data),
                                                           const void* data = nullptr,
                                                           int32_t type = qv_base::QV_EXPR_INT) {
    qv_base::QvExprManager::ExprCall::Direct direct;
    direct.resolve = resolve;
    direct.data = data;
    direct.type = type;
    direct.readInt = read;
    return direct;
}

// SAttrValue::Get in integers: (base + add) x rate / 100, truncated. The
// real quotient of a 32-bit integer by 100 is never within rounding of the
// next integer, so the truncated double and the integer quotient agree, and
// a read costs a multiplication instead of a double division.
inline int32_t AttrValue(const SAttrValue& v) {
    const int32_t scaled = int32_t((uint32_t(v.m_nBase) + uint32_t(v.m_nAdd)) * uint32_t(int32_t(v.m_sRate)));
    return scaled / 100;
}

// The direct form of a read of an integer field (or a value triple) of the
// target's attribute record. A signed field of 1, 2 or 4 bytes (or an unsigned one of 4, whose
// bits are the integer's) also gets its field form: the typed form loads it
// in place instead of calling the read.
// A value triple (SAttrValue) is read by AttrValue through the record, and
// its field form is the rated value AttrValue computes.
template <auto Member>
int32_t ReadAttrField(void* attr, const void*) {
    const auto& field = static_cast<SCreatureAttr*>(attr)->*Member;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, SAttrValue>)
        return AttrValue(field);
    else
        return int32_t(field);
}
template <auto Member>
qv_base::QvExprManager::ExprCall::Direct AttrFieldRead() {
    using Field = std::remove_cvref_t<decltype(std::declval<SCreatureAttr&>().*Member)>;
    static_assert(std::is_integral_v<Field> || std::is_same_v<Field, SAttrValue>);
    qv_base::QvExprManager::ExprCall::Direct direct = DirectRead(ResolveTargetAttr, ReadAttrField<Member>);
    // The offset of the member in a record (a real one: no arithmetic on
    // member pointers).
    static const SCreatureAttr probe{};
    const int32_t offset =
        int32_t(reinterpret_cast<const char*>(&(probe.*Member)) - reinterpret_cast<const char*>(&probe));
    if constexpr (std::is_same_v<Field, SAttrValue>) {
        static_assert(offsetof(SAttrValue, m_nBase) == 0 && offsetof(SAttrValue, m_nAdd) == 4 &&
                      offsetof(SAttrValue, m_sRate) == 8 && sizeof(SAttrValue::m_sRate) == 2);
        direct.offset = offset;
        direct.width = qv_base::QvExprManager::ExprCall::Direct::FIELD_RATED;
    } else if constexpr ((sizeof(Field) == 4 || std::is_signed_v<Field>) &&
                         (sizeof(Field) == 1 || sizeof(Field) == 2 || sizeof(Field) == 4)) {
        direct.offset = offset;
        direct.width = int32_t(sizeof(Field));
    }
    return direct;
}

// The typed read of a getter of the resolved object (a creature or a user).
template <class Object, auto Get>
int32_t ReadOf(void* object, const void*) {
    return Get(*static_cast<Object*>(object));
}

// QvExprValue::ToInt and ToFloat: bool 0/1, int, float (truncated); others 0.
int32_t ToInt(const QvExprValue* v);
float ToFloat(const QvExprValue* v);
bool IsNumber(const QvExprValue* v);
// A real narrowed to 32 bits, times 100, truncated (0.29 gives 28).
int32_t Percent(float x);

// Results are set by whole words (inline: every query ends here).
inline void SetInt(QvExprValue* result, int32_t value) {
    result->type = qv_base::QV_EXPR_INT;
    result->i = value;
}
inline void SetBool(QvExprValue* result, bool value) {
    result->type = qv_base::QV_EXPR_BOOL;
    result->i = value ? 1 : 0;   // c, with zero above it
}
inline void SetFloat(QvExprValue* result, float value) {
    result->type = qv_base::QV_EXPR_FLOAT;
    result->f = value;
}

// Writes the message text of key, filled with args; true also when it did not fit.
template <class... T>
bool WriteMsg(char* buf, int size, const char* key, const T&... args) {
    if (buf && size > 0) FormatText(buf, unsigned(size), GetMessageText(key), args...);
    return true;
}
// Writes format filled with args; the written length plus one, or -1.
template <class... T>
int WriteFmt(char* buf, int size, const char* format, const T&... args) {
    if (!buf || size <= 0) return -1;
    return FormatText(buf, unsigned(size), format, args...);
}
// Appends " (%d%%)" with the reward rate in percent behind written (the
// result of the text just written) when the rate is not 100%.
void AppendRate(char* buf, int size, int written);

// Each group adds its functions (objects made once per process).
void AddQueryCalls(std::vector<CGameExprCall*>& out);
void AddRewardCalls(std::vector<CGameExprCall*>& out);
void AddAttrCalls(std::vector<CGameExprCall*>& out);
void AddStatCalls(std::vector<CGameExprCall*>& out);
void AddEffectCalls(std::vector<CGameExprCall*>& out);

// The registered names in registration order.
const std::vector<const char*>& RegisteredNames();

}  // namespace game_expr
