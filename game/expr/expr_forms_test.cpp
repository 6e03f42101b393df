// The typed form of the game's expressions (reads of the caller's creature and
// its attribute record taken in place, attribute fields loaded directly,
// literal and read operands copied into their operators) against the tree
// evaluator, the reference: every operator, every operand kind, the errors,
// and every expression of the sample tables in data/.
#include "expr_test_fixture.h"
#include "game_expr_impl.h"
#include "game_prepared_expr.h"
#include "gs_item_instance.h"
#include "gs_release_skill_side.h"
#include "gs_skill_host.h"
#include "gs_skill_release_action.h"
#include "qv_expression.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace expr_test {
namespace {

using qv_base::QvExprValue;

std::string Shown(const QvExprValue* v, const char* error) {
    if (!v) return std::string("error:") + error;
    switch (v->type) {
        case qv_base::QV_EXPR_BOOL: return "bool:" + std::to_string(v->i);
        case qv_base::QV_EXPR_INT: return "int:" + std::to_string(v->i);
        case qv_base::QV_EXPR_FLOAT: {
            uint32_t bits;
            std::memcpy(&bits, &v->f, sizeof bits);
            return "float:" + std::to_string(bits);
        }
        default: return "type:" + std::to_string(v->type) + ":" + v->GetText();
    }
}

// Forms: 0 the tree evaluator, 1 the flat form alone, 2 the typed form where it applies.
void UseForm(CGameExpression* engine, int form) {
    engine->EnableFlatForm(form != 0);
    engine->EnableTypedForm(form == 2);
}

class ExprFormsTest : public ExprTest {
protected:
    void SetUp() override {
        ExprTest::SetUp();
        // Values that show a field read at the wrong width or without its sign.
        user->GetAttr().Level = 300;
        user->GetAttr().Party = -3;
        user->GetAttr().Sex = 1;
        user->GetAttr().Points = -70000;
        user->GetAttr().GodLevel = -2;
        user->GetAttr().MaxHp = {2000, 37, 95};
        user->GetAttr().Dps = {120, 30, 110};
        npc->GetAttr().Level = -5;
        npc->GetAttr().Party = 127;
        npc->GetAttr().MaxHp = {3000, 1, 101};   // no damage of the sample tables kills it
        monster->GetAttr().Level = 32767;
        monster->GetAttr().Party = -128;
        monster->GetAttr().Mp = -1;
        release.m_pCaster = npc;
        release.m_nEffectParam[0] = 8;
        release.m_nEffectParam[1] = -9;
    }

    // The outcome of each form on each target (the hit points reset before
    // every run, so a call that changes them shows the same change).
    struct Target {
        const char* name;
        SExprTarget target;
    };
    std::vector<Target> Targets() {
        return {{"user", SExprTarget::Creature(user)},
                {"npc kind 3", SExprTarget::Creature(npc, 3)},
                {"monster kind 12", SExprTarget::Creature(monster, 12)},
                {"no creature", SExprTarget::Creature(nullptr)},
                {"position kind with a creature", SExprTarget::Creature(user, SExprTarget::KIND_POS)}};
    }
    std::string RunForm(qv_base::QvExpr* e, const Target& t, int form, bool byCreature) {
        UseForm(engine, form);
        user->GetAttr().Hp = 600;
        npc->GetAttr().Hp = 300;
        monster->GetAttr().Hp = 600;
        engine->m_pRelease = &release;
        const QvExprValue* v = byCreature && t.target.m_nKind == SExprTarget::KIND_CREATURE
                                   ? engine->RunExprInstFor(e, t.target.m_pCreature, SExprTarget{}, 0)
                                   : engine->RunExprInst(e, t.target, SExprTarget{}, 0);
        std::string out = Shown(v, engine->GetErrorText());
        if (t.target.m_pCreature) out += " hp " + std::to_string(t.target.m_pCreature->GetAttr().Hp);
        UseForm(engine, 2);
        return out;
    }
    // The same run through a prepared expression (its creature as self).
    std::string RunPrepared(qv_base::QvExpr* e, CGameCreature* creature) {
        user->GetAttr().Hp = 600;
        npc->GetAttr().Hp = 300;
        monster->GetAttr().Hp = 600;
        engine->m_pRelease = &release;
        CGamePreparedExpr prepared(e, engine);
        std::string out = Shown(prepared.RunFor(creature), engine->GetErrorText());
        if (creature) out += " hp " + std::to_string(creature->GetAttr().Hp);
        engine->m_pRelease = nullptr;
        return out;
    }
    // Every form agrees on every target through both entries; the tree's outcomes.
    std::vector<std::string> Compare(const std::string& text) {
        std::vector<std::string> tree;
        qv_base::QvExpr* e = engine->Compile(text.c_str());
        EXPECT_NE(e, nullptr) << text << ": " << engine->GetErrorText();
        if (!e) return tree;
        for (const Target& t : Targets()) {
            for (const bool byCreature : {true, false}) {
                const std::string reference = RunForm(e, t, 0, byCreature);
                EXPECT_EQ(RunForm(e, t, 1, byCreature), reference) << text << " on " << t.name;
                EXPECT_EQ(RunForm(e, t, 2, byCreature), reference) << text << " on " << t.name;
                if (byCreature && t.target.m_nKind == SExprTarget::KIND_CREATURE) {
                    EXPECT_EQ(RunPrepared(e, t.target.m_pCreature), reference) << text << " prepared on " << t.name;
                }
                if (byCreature) tree.push_back(reference);
            }
        }
        engine->ReleaseExpr(e);
        return tree;
    }

    CReleaseAction release;
};

TEST_F(ExprFormsTest, EveryOperatorAndOperandKindAgreesWithTheTree) {
    struct Case {
        const char* text;
        bool typed;              // whether it gets the typed form
        const char* onUser;      // the tree's value on the user, when given
    };
    const Case cases[] = {
        // Operand kinds: literals, attribute fields of each width, reads
        // through a call, user and caster reads, maps, ordinary calls.
        {"7", true, "int:7"},
        {"2.5", true, nullptr},
        {"Level", true, "int:300"},
        {"Party", true, "int:-3"},
        {"Sex", true, "int:1"},
        {"Points", true, "int:-70000"},
        {"SelfGodLevel", true, "int:-2"},
        {"Hp + Mp", true, nullptr},
        {"MaxHp", true, "int:1935"},
        {"ActorDPS", true, "int:165"},
        {"BankMoney + Money", true, nullptr},
        {"SelfLevel + EffParam1 * EffParam2", true, nullptr},
        {"DmgMin(ActorDPS) + DmgMax(Level)", true, nullptr},
        {"Min(Level, 3) + Max(Party, 1)", false, "float:1082130432"},   // 4.0
        {"IsUser + IsNpc * 2", true, "int:1"},
        // Every operator, on fields and literals on either side.
        {"Level + 1 - Party * 2", true, "int:307"},
        {"Level / 7 + Level % 7 + Party / 2 + Party % 2", true, "int:46"},
        {"Level / -3 + Party % -2 + 1 / Level", true, "int:-101"},
        {"-Level + -Party + -IsUser", true, "int:-296"},
        {"!Level + !Party + !IsNpc", true, "int:1"},
        {"Level < 300 + Level <= 300 + Level > 299 + Level >= 301 + Level == 300 + Level != 300", true, nullptr},
        {"Party < -3 || Party <= -4 || Party > -3 || Party >= -2 || Party == -4 || Party != -3", true, "bool:0"},
        {"5 < Level && 300 <= Level && 301 > Level && 300 >= Level && 300 == Level && 299 != Level", true, "bool:1"},
        {"Level >= 10 && Hp > MaxHp / 4", true, nullptr},
        {"Level && Party || Sex && 0", true, nullptr},
        {"Level * 1.5 + Party / 2.0 - 0.25", true, nullptr},
        {"Level * 0.5 < Party * -60.0 + 1 || MaxHp / 3.0 >= Level", true, nullptr},
        {"-(Level * 0.5) + !(Party * 0.0)", true, nullptr},
        {"(DmgMin(ActorDPS) + DmgMax(ActorDPS)) / 2 + BaseDmg * 1.5", true, nullptr},
        // Errors: division by zero (integers and floats), the remainder of
        // the smallest integer by -1, a read without its object.
        {"Level / (Level - Level)", true, nullptr},
        {"Level % (Party - Party)", true, nullptr},
        {"Level / (Party - Party + 0.0)", true, nullptr},
        {"(Points - Points - 2147483647 - 1) % -1", true, nullptr},
        {"IsUser || BankMoney", true, "bool:1"},
        {"Level % 2.0", false, nullptr},
        // Calls with effects run by the general rules, reads after them see the change.
        {"Hp + AddHp(5) + Hp", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qv_base::QvExpr* e = Compile(c.text);
        EXPECT_EQ(e->HasTypedForm(), c.typed);
        const std::vector<std::string> tree = Compare(c.text);
        if (c.onUser && !tree.empty()) {
            EXPECT_EQ(tree[0].substr(0, tree[0].find(" hp ")), c.onUser);
        }
    }
}

TEST_F(ExprFormsTest, PreparedExpressionsRunWithoutTheFrameOnlyWhereNothingReadsIt) {
    // The kind each expression is prepared as, and whether a run of it
    // leaves the engine's run state alone (a prepared kind) or runs the
    // frame of RunExprInstFor (reads of the user, the caller's release or
    // the engine, and calls with effects).
    using K = qv_base::QvExprPrepared::Kind;
    struct Case {
        const char* text;
        K kind;
    };
    const Case cases[] = {
        {"1", K::KIND_CONSTANT},
        {"Level >= 10 && Hp > MaxHp / 4", K::KIND_COMPARE},
        {"IsUser || Level < 5", K::KIND_COMPARE},
        {"ActorDPS > 100", K::KIND_COMPARE},
        {"(DmgMin(ActorDPS) + DmgMax(ActorDPS)) / 2 + BaseDmg * 1.5", K::KIND_TYPED},
        {"MaxHp * 1.5 > 100", K::KIND_TYPED},
        {"BankMoney > 10", K::KIND_NONE},    // the user's read
        {"EffParam1 > 0", K::KIND_NONE},     // the caller's release
        {"AddHp(0)", K::KIND_NONE},
    };
    CReleaseAction caller;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CGamePreparedExpr prepared(Compile(c.text), engine);
        EXPECT_EQ(prepared.GetKind(), c.kind);
        engine->SetCreatureTarget(1, monster);
        (void)engine->AddCreatureDamage();
        engine->m_pRelease = &caller;
        engine->m_pSelf = user;
        EXPECT_NE(prepared.RunFor(user), nullptr) << engine->GetErrorText();
        const bool frame = c.kind == K::KIND_NONE;
        EXPECT_EQ(engine->m_pSelf, frame ? nullptr : user);
        EXPECT_EQ(engine->GetTarget_Creature().m_pCreature, frame ? user : monster);
        if (frame) {
            EXPECT_NE(engine->m_pRelease, &caller);
        } else {
            EXPECT_EQ(engine->GetDamages().size(), 1u);
        }
        engine->m_pRelease = nullptr;
        engine->m_pSelf = nullptr;
        engine->ClearDamages();
    }
    // No creature, or no expression: the general run answers (an error, or null).
    CGamePreparedExpr condition(Compile("Level > 1"), engine);
    EXPECT_EQ(condition.RunFor(nullptr), nullptr);
    CGamePreparedExpr none(nullptr, engine);
    EXPECT_EQ(none.RunFor(npc), nullptr);
    // A typed run that hands over (division by zero) gets the general rules' error.
    CGamePreparedExpr byZero(Compile("Level / (Level - Level) > 1"), engine);
    EXPECT_EQ(byZero.GetKind(), K::KIND_TYPED);
    EXPECT_EQ(byZero.RunFor(npc), nullptr);
    EXPECT_NE(std::string(engine->GetErrorText()), "");
}

TEST_F(ExprFormsTest, CompileErrorsAreTheSameWithEveryForm) {
    // Unknown names and bad texts (the bit operators are not the game's)
    // fail the compile with the same message whichever form later runs the
    // expression.
    const char* const bad[] = {"Level & 12", "~Level", "Level ^ 2", "Levle >= 10", "Level >=", "(Level", "Level 10", "Min(", "\"open", "Level >= 10 &&",
                               "DmgMin()", "Level(1, 2)", ""};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::string message;
        for (int form = 0; form < 3; ++form) {
            UseForm(engine, form);
            engine->SetLogCompileErrors(false);
            qv_base::QvExpr* e = engine->Compile(text);
            engine->SetLogCompileErrors(true);
            EXPECT_EQ(e, nullptr);
            if (e) engine->ReleaseExpr(e);
            if (form == 0)
                message = engine->GetErrorText();
            else
                EXPECT_EQ(engine->GetErrorText(), message);
        }
        EXPECT_FALSE(message.empty());
    }
    UseForm(engine, 2);
}

TEST(ExprAttrValue, IntegerFormMatchesTheRecordsOwnValue) {
    // The reads compute SAttrValue::Get without a double division.
    const int32_t values[] = {0, 1, -1, 99, -99, 100, -100, 101, 2000, -2000, 1 << 20, 21474836, -21474836,
                              2147483647, -2147483647 - 1};
    const int16_t rates[] = {0, 1, 50, 95, 100, 101, 150, 1000, -100, 32767, -32768};
    uint32_t seed = 77;
    std::vector<int32_t> adds = {0, 7, -7, 37};
    for (int k = 0; k < 40; ++k) {
        seed = seed * 1103515245u + 12345u;
        adds.push_back(int32_t(seed >> 8) - (1 << 23));
    }
    for (const int32_t base : values) {
        for (const int32_t add : adds) {
            for (const int16_t rate : rates) {
                SAttrValue v{base, add, rate};
                // Get's own int arithmetic is only defined without overflow.
                const int64_t product = (int64_t(base) + add) * rate;
                if (int64_t(base) + add != int32_t(base + int64_t(add)) || product != int32_t(product)) continue;
                ASSERT_EQ(game_expr::AttrValue(v), v.Get()) << base << " " << add << " " << rate;
            }
        }
    }
}

// Splits one line of a sample table at its commas (the tables quote nothing).
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) {
        if (!cell.empty() && cell.back() == '\r') cell.pop_back();
        cells.push_back(cell);
    }
    return cells;
}

// Every piece (between ";") of every cell of the sample tables in data/
// that has a call or an operator in it: conditions, phases, rewards and
// formulas, and some texts that are no expression.
std::set<std::string> SampleTableTexts() {
    const std::filesystem::path root = QV_DATA_DIR "/local";
    EXPECT_TRUE(std::filesystem::is_directory(root));
    std::set<std::string> texts;
    if (!std::filesystem::is_directory(root)) return texts;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".csv") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            for (std::string& cell : Cells(line)) {
                if (cell.find_first_of("()<>=&|!+-*/%") == std::string::npos) continue;
                std::stringstream pieces(cell);
                std::string piece;
                while (std::getline(pieces, piece, ';'))
                    if (!piece.empty()) texts.insert(piece);
            }
        }
    }
    return texts;
}

// Whether a run of the expression may change anything outside the engine
// (items, effects, tasks...): such texts run once per caller on the same
// creatures, so they are left out of comparisons of two runs.
bool MayHaveLastingEffects(const std::string& text, const qv_base::QvExpr* e) {
    if (e->HasTypedForm()) return false;
    const char* const lasting[] = {"Item", "Effect", "Task", "Skill", "Pet", "Script", "Model", "Exp", "Money",
                                   "Nimbus", "Credit", "Guild", "Dungeon", "God", "Ride", "Flag", "Hate", "Kill"};
    for (const char* word : lasting)
        if (text.find(word) != std::string::npos) return true;
    return false;
}

TEST_F(ExprFormsTest, EverySampleTableExpressionAgreesWithTheTree) {
    // Every cell of the sample tables that compiles as an expression with a
    // call or an operator in it: conditions, phases, rewards and formulas.
    // Calls with lasting effects elsewhere (items, effects, tasks) run once
    // per form on the same creatures, so only those without them are compared.
    const std::set<std::string> texts = SampleTableTexts();
    int compared = 0, typed = 0;
    for (const std::string& text : texts) {
        engine->SetLogCompileErrors(false);
        qv_base::QvExpr* e = engine->Compile(text.c_str());
        engine->SetLogCompileErrors(true);
        if (!e) continue;   // a name, a position list or other text that is no expression
        typed += e->HasTypedForm() ? 1 : 0;
        const bool pure = !MayHaveLastingEffects(text, e);
        engine->ReleaseExpr(e);
        if (!pure) continue;
        SCOPED_TRACE(text);
        (void)Compare(text);
        ++compared;
    }
    // The sample tables hold conditions of both kinds.
    EXPECT_GE(compared, 10);
    EXPECT_GE(typed, 3);
}

// The game's callers of a row's condition or formula (the skill host's Eval,
// the item rules' CheckCondition and RunExprFor) run a prepared form where
// the expression keeps one. Each is compared with what it did before through
// the engine's full run (RunExprInstFor with the caller's release, self and
// item): the value, the error, and the engine's state after the run, from a
// state a run must change (targets, a damage, release, self and item of
// another run, sometimes an item made by an earlier run).
class ExprCallersTest : public ExprFormsTest {
protected:
    std::string State() {
        const SExprTarget& t = engine->GetTarget_Creature();
        std::ostringstream out;
        out << " | target " << t.m_nKind << " " << Name(t.m_pCreature) << " " << t.m_fPos[0] << "," << t.m_fPos[1]
            << "," << t.m_fPos[2] << " pos " << engine->GetTarget_Pos().m_nKind << " damages "
            << engine->GetDamages().size() << " items " << engine->GetCreatedItemCount() << " release "
            << (engine->m_pRelease == &release ? "caller" : engine->m_pRelease ? "other" : "none") << " self "
            << Name(engine->m_pSelf) << " item " << (engine->m_pItem == &item ? "item" : engine->m_pItem ? "other" : "none");
        return out.str();
    }
    std::string Name(const CGameCreature* c) const {
        return c == user ? "user" : c == npc ? "npc" : c == monster ? "monster" : c ? "other" : "none";
    }
    // withDamage false: no damage entry, so that with no created item either
    // the callers run a kept prepared form.
    void Dirty(bool withCreatedItem, bool withDamage = true) {
        user->GetAttr().Hp = 600;
        npc->GetAttr().Hp = 300;
        monster->GetAttr().Hp = 600;
        engine->SetCreatureTarget(3, monster);
        engine->SetPosTarget(1, 2, 3);
        if (withDamage) (void)engine->AddCreatureDamage();
        engine->m_pRelease = &release;
        engine->m_pSelf = monster;
        engine->m_pItem = &item;
        if (withCreatedItem) {
            auto made = std::make_unique<CItemInstance>(uint16_t(1));
            made->m_RuntimeId = 4242;
            (void)engine->KeepCreatedItem(std::move(made));
        }
    }
    // The outcome, then the state the run left (in that order).
    std::string After(const std::string& outcome) { return outcome + State(); }
    static std::string Number(bool ok, double value) {
        std::ostringstream out;
        out << (ok ? "ok " : "failed ") << value;
        return out.str();
    }

    // The callers, and what each did through the full run.
    std::string Eval(qv_base::QvExpr* e, CGameCreature* c, CReleaseAction* r) {
        double value = -1;
        const bool ok = GetSkillHost().Eval(e, c, nullptr, r, &value);
        return Number(ok, value) + (ok ? "" : engine->GetErrorText());
    }
    std::string EvalByFullRun(qv_base::QvExpr* e, CGameCreature* c, CReleaseAction* r) {
        engine->m_pRelease = r;
        engine->m_pSelf = r ? r->m_pCaster : c;
        const QvExprValue* v = engine->RunExprInstFor(e, c, SExprTarget{}, 0);
        double value = -1;
        if (v) {
            value = v->type == qv_base::QV_EXPR_BOOL || v->type == qv_base::QV_EXPR_CHAR ? (v->c ? 1 : 0)
                    : v->type == qv_base::QV_EXPR_INT                                   ? v->i
                    : v->type == qv_base::QV_EXPR_FLOAT                                 ? v->f
                                                                                        : 0;
        }
        return Number(v != nullptr, value) + (v ? "" : engine->GetErrorText());
    }
    std::string Check(qv_base::QvExpr* e, CGameCreature* c, CItemInstance* i) {
        std::string error = "untouched";
        const int32_t code = GetReleaseSkillSide().CheckCondition(e, c, i, &error);
        return std::to_string(code) + " " + error;
    }
    std::string CheckByFullRun(qv_base::QvExpr* e, CGameCreature* c, CItemInstance* i) {
        engine->m_pSelf = c;
        engine->m_pItem = i;
        const QvExprValue* v = engine->RunExprInstFor(e, c, SExprTarget{}, 0);
        if (!v) return std::string("-1 ") + engine->GetErrorText();
        if (game_expr::ToInt(v) != 0) return "1 untouched";
        char text[1024] = {};
        return std::string("0 ") + (e->GetText(text, int(sizeof(text))) ? text : "");
    }
    std::string RunFor(qv_base::QvExpr* e, CGameCreature* c, CItemInstance* i, uint32_t param) {
        int32_t value = -1;
        const bool ok = GetReleaseSkillSide().RunExprFor(e, c, i, param, &value);
        return Number(ok, value);
    }
    std::string RunForByFullRun(qv_base::QvExpr* e, CGameCreature* c, CItemInstance* i, uint32_t param) {
        engine->m_pSelf = c;
        engine->m_pItem = i;
        const QvExprValue* v = engine->RunExprInstFor(e, c, SExprTarget{}, param);
        if (!v) return Number(false, 0);
        const int32_t value = v->type == qv_base::QV_EXPR_FLOAT ? SkillTruncate(v->f) : game_expr::ToInt(v);
        return Number(true, v->type == qv_base::QV_EXPR_BOOL || v->type == qv_base::QV_EXPR_CHAR ? (v->c ? 1 : 0)
                                : v->type == qv_base::QV_EXPR_INT || v->type == qv_base::QV_EXPR_FLOAT ? value
                                                                                                       : 0);
    }

    CItemInstance item;
};

TEST_F(ExprCallersTest, EveryCallerLeavesWhatTheFullRunLeftOnEverySampleCondition) {
    std::set<std::string> texts = SampleTableTexts();
    // Besides the tables' own: a chain of each comparison shape the prepared
    // form runs by its own code (fields of each width, value triples and
    // their quotients by a power of two or not, literals on either side,
    // every operator), decided by each of its comparisons on some creature.
    for (const char* text : {"Level >= 10 && Hp > MaxHp / 4", "MaxHp / 3 < Hp || 5 > Level || Party >= Sex",
                             "100 <= Level && MaxHp / -8 != Mp / 7 && Party == -3", "Hp / 2 > Level || IsUser"})
        texts.insert(text);
    CGameCreature* const creatures[] = {user, npc, monster, nullptr};
    int compared = 0, prepared = 0;
    for (const std::string& text : texts) {
        engine->SetLogCompileErrors(false);
        qv_base::QvExpr* e = engine->Compile(text.c_str());
        engine->SetLogCompileErrors(true);
        if (!e) continue;
        // Effects on hit points too: the damage entries they record depend
        // on the runs before, whichever path runs them.
        if (MayHaveLastingEffects(text, e) || text.find("AddHp") != std::string::npos) {
            engine->ReleaseExpr(e);
            continue;
        }
        SCOPED_TRACE(text);
        // Twice: the first runs prepare the expression's form, the second use it.
        for (int round = 0; round < 2; ++round) {
            for (CGameCreature* c : creatures) {
                SCOPED_TRACE(Name(c));
                // Left by earlier runs: nothing, a damage, a damage and an item.
                for (const int left : {0, 1, 2}) {
                    SCOPED_TRACE(left);
                    const bool made = left == 2, damage = left != 0;
                    for (CReleaseAction* r : {static_cast<CReleaseAction*>(nullptr), &release}) {
                        Dirty(made, damage);
                        const std::string full = After(EvalByFullRun(e, c, r));
                        Dirty(made, damage);
                        EXPECT_EQ(After(Eval(e, c, r)), full) << "Eval";
                    }
                    for (CItemInstance* i : {static_cast<CItemInstance*>(nullptr), &item}) {
                        Dirty(made, damage);
                        std::string full = After(CheckByFullRun(e, c, i));
                        Dirty(made, damage);
                        EXPECT_EQ(After(Check(e, c, i)), full) << "CheckCondition";
                        Dirty(made, damage);
                        full = After(RunForByFullRun(e, c, i, 1));
                        Dirty(made, damage);
                        EXPECT_EQ(After(RunFor(e, c, i, 1)), full) << "RunExprFor";
                    }
                    engine->FreeCreatedItems();
                }
            }
        }
        prepared += e->GetPreparedFor(CGameExpression::TargetKnownSet()) ? 1 : 0;
        ++compared;
        engine->ReleaseExpr(e);
        engine->ClearDamages();
        engine->m_pRelease = nullptr;
        engine->m_pSelf = nullptr;
        engine->m_pItem = nullptr;
    }
    EXPECT_GE(compared, 10);
    // The tables hold conditions that keep a prepared form: the comparison
    // above went through it.
    EXPECT_GE(prepared, 3);
}

TEST_F(ExprCallersTest, TheFullPathRunsWhereNoPreparedFormIsKept) {
    // The typed form switched off: no prepared form answers, and the caller
    // sees the general rules (the same values, the frame's state).
    qv_base::QvExpr* e = Compile("Level >= 10 && Hp > MaxHp / 4");
    EXPECT_EQ(Eval(e, user, nullptr), "ok 1");   // prepares
    ASSERT_NE(e->GetPreparedFor(CGameExpression::TargetKnownSet()), nullptr);
    engine->EnableTypedForm(false);
    EXPECT_EQ(e->GetPreparedFor(CGameExpression::TargetKnownSet()), nullptr);
    Dirty(false);
    const std::string full = After(EvalByFullRun(e, npc, &release));
    Dirty(false);
    EXPECT_EQ(After(Eval(e, npc, &release)), full);
    engine->EnableTypedForm(true);
    // No expression, no creature: the full run's answers.
    EXPECT_EQ(Eval(nullptr, user, nullptr).substr(0, 9), "failed -1");
    EXPECT_EQ(Check(e, nullptr, &item).substr(0, 3), "-1 ");
    int32_t value = 7;
    EXPECT_FALSE(GetReleaseSkillSide().RunExprFor(nullptr, user, nullptr, 0, &value));
    EXPECT_EQ(value, 0);
    engine->ClearDamages();
    engine->m_pRelease = nullptr;
    engine->m_pSelf = nullptr;
    engine->m_pItem = nullptr;
}


}  // namespace
}  // namespace expr_test
